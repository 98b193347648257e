// A load pass opened on the test instance the way the game opens one: the
// 1 MB program arena, the pass objects and the opcode lookup, with script
// sources taken from strings.  Compiles files through the load entry and
// reads back their functions' byte code.
#pragma once

#include "tests/script/scr_test_support.h"

#include "game/game.h"
#include "script/scr_opcodes.h"

#include <cstring>
#include <map>
#include <string>
#include <vector>

// Expected byte code, written by hand.
struct Code
{
    std::vector<uint8_t> bytes;
    Code &op(int opcode) { return u8(opcode); }
    Code &u8(int v)
    {
        bytes.push_back(static_cast<uint8_t>(v));
        return *this;
    }
    Code &u16(uint32_t v) { return raw(&v, 2); }
    Code &u32(uint32_t v) { return raw(&v, 4); }
    Code &i32(int32_t v) { return raw(&v, 4); }
    Code &f32(float v) { return raw(&v, 4); }
    Code &pos(const uint8_t *codePos)
    {
        const uint32_t v = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(codePos));
        return u32(v);
    }
    Code &raw(const void *p, size_t n)
    {
        const auto *b = static_cast<const uint8_t *>(p);
        bytes.insert(bytes.end(), b, b + n);
        return *this;
    }
};

class CompilerTest : public ScriptTest
{
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;
    void TearDown() override;

    // Opens a fresh load pass (the previous one's program is dropped).
    void OpenPass();
    void ClosePass();

    // Writes the file's source into the test's mod folder, where the load
    // pass reads it.
    void Source(const std::string &name, const std::string &text);
    // Loads name through the load entry; the functions object or 0.
    uint32_t Load(const std::string &name);
    // Compiles text as the file "test"; returns the first compile error ("").
    std::string Compile(const std::string &text);
    std::string Error() const;

    // Code position of a function of a file (null when absent).
    const uint8_t *Function(const char *name, const char *file = "test");
    // The bytes from the function's code position to the next function or
    // the end of the program.
    std::vector<uint8_t> Body(const char *name, const char *file = "test");
    uint16_t Id(const char *name) const;
    uint16_t Str(const char *text) const;
    int ProgramSize() const { return scr_compileShared[inst].programSize; }
    uint32_t Checksum() const { return scr_instance[inst].checksum; }

    // Ends the pass and runs a function on the level object with int
    // arguments (first argument first); returns its result.
    ScriptValue Run(const char *name, std::initializer_list<int> args = {}, const char *file = "test");

    static uint32_t Fold(uint32_t sum, std::initializer_list<int> opcodes)
    {
        for (int op : opcodes)
            sum = sum * 31u + static_cast<uint32_t>(op);
        return sum;
    }

    PrecacheEntry precache_[MAX_PRECACHE_ENTRIES]{};
    bool passOpen_ = false;
    static std::string base_;
    static std::string home_;
};

std::vector<uint8_t> Bytes(const Code &code);
