/*
 * Compiles small scripts from a temporary mod folder and hands the outcome to tests as error text,
 * bytecode or a run result. The file system is mounted once per suite, while the mod folder is
 * emptied and a new load pass opened for each test. A script has to be written to the folder
 * before it is loaded, and function lookups work on the tables that load filled. Compiler state
 * sits in global records indexed by `inst`, so teardown resets them before the next test.
 */
#include "tests/script/scr_compiler_fixture.h"

#include "filesystem/filesystem.h"
#include "tests/support/error_capture.h"
#include "tests/support/fs_test_base.h"
#include "tests/support/print_capture.h"
#include "tests/support/server_process.h"
#include "universal/com_memory.h"
#include "universal/com_startup.h"
#include "universal/dvar.h"

#include <algorithm>
#include <filesystem>

#define COMPILER_TEST_MOD "mods/compilertest"

std::string CompilerTest::base_;
std::string CompilerTest::home_;

void CompilerTest::SetUpTestSuite()
{
    TestCore_DeclarePrintDvars();
    base_ = MakeTempFolder("scrcompbase");
    home_ = MakeTempFolder("scrcomphome");
    // The hunk outlives a suite: one that already exists is reused, not created again.
    if (!com_hunk.base)
    {
        Test_UseFastFile(true);
        Hunk_CreateMain();
    }
    com_useFastFile = Dvar_DeclareBool("useFastFile", false, 0, "Enables loading data from fast files.");
    Dvar_AssignBoolByName("useFastFile", false);
    TestFs_WriteMinimalBase(base_);
    std::filesystem::create_directories(home_ + "/" COMPILER_TEST_MOD);
    Dvar_AssignStringByName("fs_game", COMPILER_TEST_MOD);
    {
        PrintCapture quiet;  // the start-up's report
        TestFs_Start(base_, home_);
    }
}

void CompilerTest::TearDownTestSuite()
{
    if (FS_Initialized())
        FS_ShutdownSearchPath();
    Dvar_AssignStringByName("fs_game", "");
    com_useFastFile = nullptr;
    RemoveTree(base_);
    RemoveTree(home_);
}

void CompilerTest::Source(const std::string &name, const std::string &text)
{
    WriteWholeFile(home_ + "/" COMPILER_TEST_MOD "/" + name + ".gsc", text);
}

std::vector<uint8_t> Bytes(const Code &code) { return code.bytes; }

void CompilerTest::SetUp()
{
    ScriptTest::SetUp();
    // Scripts left by the previous test go, so none can be loaded by accident; this deletes the
    // folder itself too, which is why it is made again.
    std::filesystem::remove_all(home_ + "/" COMPILER_TEST_MOD);
    std::filesystem::create_directories(home_ + "/" COMPILER_TEST_MOD);
    scr_vm[inst].callDepth = 0;
    Scr_CreateLevelObjects(inst);
    OpenPass();
}

void CompilerTest::TearDown()
{
    ClosePass();
    Scr_UnloadAllScripts(inst);
    G_SetTestBuiltinLookups(nullptr, nullptr);
    for (auto &builtin : scr_builtins[inst])
        builtin = ScriptBuiltin{};
    Scr_ShutdownAllocNode(inst);
    Scr_LexerEnd();
    scr_instance[inst].recordOnly = 0;
    scr_instance[inst].developerScript = 0;
    Scr_ClearErrorState(inst);
    ScriptTest::TearDown();
}

void CompilerTest::OpenPass()
{
    // A test may call this again midway to start over; with no pass open, the close returns at
    // once.
    ClosePass();
    ScriptInstanceRecord &record = scr_instance[inst];
    record.reportFlag = 1;
    scr_compile[inst] = CompileState{};
    scr_opcodeMarks[inst] = ScriptOpcodeWriterMarks{};
    Scr_BeginLoadScripts(inst, 1);
    record.recordOnly = 1;
    record.checksum = 0;
    passOpen_ = true;
}

void CompilerTest::ClosePass()
{
    if (!passOpen_)
        return;
    // Both halves end as at a level start; the program stays until the next
    // pass or the end of the test.
    if (scr_instance[inst].loadPassActive || scr_compileShared[inst].compiledFiles)
        Scr_EndScriptLoadPass(inst);
    // Not tied to the condition above, so the anim tree pass also ends after Run has cleared
    // loadPassActive.
    Scr_EndAnimTreeLoadPass(inst);
    passOpen_ = false;
}

uint32_t CompilerTest::Load(const std::string &name)
{
    return Scr_LoadAndCompileFile(inst, name.c_str(), precache_, 0);
}

// Returns an empty string on success. Each call overwrites the same test.gsc, and a recorded error
// wins over a raised one.
std::string CompilerTest::Compile(const std::string &text)
{
    Source("test", text);
    // Errors found at link time end the load even in the record-only mode:
    // their message is the raised text's second line.
    const CapturedError raised = Test_CaptureError([&] { Load("test"); });
    if (raised.raised && Error().empty())
    {
        const size_t first = raised.message.find('\n');
        // For "a\nb\nc" the breaks are at 1 and 3, so substr(2, 1) gives "b". Without a second
        // break the length is huge and substr stops at the end of the text.
        const size_t second = raised.message.find('\n', first + 1);
        return first == std::string::npos ? raised.message : raised.message.substr(first + 1, second - first - 1);
    }
    return Error();
}

std::string CompilerTest::Error() const
{
    const char *m = scr_instance[inst].errorMessage;
    return m ? m : "";
}

const uint8_t *CompilerTest::Function(const char *name, const char *file)
{
    const CompileSharedState &shared = scr_compileShared[inst];
    const ScriptString fileName = Scr_FindString(file, inst);
    const ScriptString functionName = Scr_FindString(name, inst);
    if (!fileName || !functionName)
        return nullptr;
    const uint32_t table = Scr_FindChild(inst, shared.fileFunctionTables, fileName);
    if (!table)
        return nullptr;
    const uint32_t child = Scr_FindChild(inst, Scr_ChildValue(inst, table), functionName);
    if (!child)
        return nullptr;
    // The child's value is the code address itself, held in 32 bits and widened here to a pointer.
    return reinterpret_cast<const uint8_t *>(static_cast<uintptr_t>(Scr_ChildValue(inst, child)));
}

std::vector<uint8_t> CompilerTest::Body(const char *name, const char *file)
{
    const uint8_t *start = Function(name, file);
    EXPECT_NE(start, nullptr) << name;
    if (!start)
        return {};
    const auto *end = reinterpret_cast<const uint8_t *>(scr_instance[inst].programStart) + ProgramSize();
    // The next function of any file starts where this one ends.
    const CompileSharedState &shared = scr_compileShared[inst];
    // Sibling order says nothing about addresses, so every function is checked and the nearest
    // start above this one wins. With starts at 10, 40 and 25 and the program ending at 60, the
    // body at 10 is 10 to 25 and the one at 40 runs to 60.
    for (uint32_t t = Scr_NewestChild(inst, shared.fileFunctionTables); t; t = Scr_OlderSibling(inst, t))
    {
        const uint32_t functions = Scr_ChildValue(inst, t);
        for (uint32_t f = Scr_NewestChild(inst, functions); f; f = Scr_OlderSibling(inst, f))
        {
            const auto *at = reinterpret_cast<const uint8_t *>(static_cast<uintptr_t>(Scr_ChildValue(inst, f)));
            if (at > start && at < end)
                end = at;
        }
    }
    return std::vector<uint8_t>(start, end);
}

// Gives 0 for a name that was never interned, without indexing canonicalIds.
uint16_t CompilerTest::Id(const char *name) const
{
    const ScriptString s = Scr_FindString(name, inst);
    return s ? scr_instance[inst].canonicalIds[s] : 0;
}

uint16_t CompilerTest::Str(const char *text) const { return Scr_FindString(text, inst); }

ScriptValue CompilerTest::Run(const char *name, std::initializer_list<int> args, const char *file)
{
    const uint8_t *code = Function(name, file);
    EXPECT_NE(code, nullptr) << name;
    ScriptInstanceRecord &record = scr_instance[inst];
    // Leaves load mode, so errors during the run are no longer just recorded.
    record.loadPassActive = 0;
    record.recordOnly = 0;
    std::vector<int> list(args);
    // Pushed last to first, so the first argument ends on top: {1, 2} pushes 2, then 1.
    for (auto it = list.rbegin(); it != list.rend(); ++it)
        Scr_PushInt(*it, inst);
    Scr_CallLevelFunction(inst, static_cast<int>(reinterpret_cast<const char *>(code) - record.programStart),
                          static_cast<int>(list.size()));
    const ScriptValue result = *scr_vm[inst].stackTop;
    // The result takes its own reference before the stack is cleared; the caller then holds that
    // reference.
    Scr_AddScriptValueRef(inst, &result);
    Scr_ClearArgs(inst);
    return result;
}
