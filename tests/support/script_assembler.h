// A small assembler for script byte code, for tests that run the
// interpreter before the compiler exists.  Code is written into one fixed
// buffer, so that the absolute code positions in it stay valid; labels are
// patched when the program is finished.
#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

class ScriptAssembler
{
public:
    using Label = int;

    explicit ScriptAssembler(size_t capacity = 1 << 16) : code_(new uint8_t[capacity]()), capacity_(capacity) {}
    ~ScriptAssembler() { delete[] code_; }
    ScriptAssembler(const ScriptAssembler &) = delete;
    ScriptAssembler &operator=(const ScriptAssembler &) = delete;

    Label NewLabel()
    {
        labels_.push_back(-1);
        return static_cast<Label>(labels_.size() - 1);
    }
    // Binds the label to the current position.
    void Bind(Label label) { labels_[label] = static_cast<int>(size_); }

    ScriptAssembler &Op(uint8_t opcode) { return U8(opcode); }
    ScriptAssembler &U8(uint8_t v) { return Bytes(&v, 1); }
    ScriptAssembler &U16(uint16_t v) { return Bytes(&v, 2); }
    ScriptAssembler &I32(int32_t v) { return Bytes(&v, 4); }
    ScriptAssembler &U32(uint32_t v) { return Bytes(&v, 4); }
    ScriptAssembler &F32(float v) { return Bytes(&v, 4); }

    // Operands that refer to labels.
    ScriptAssembler &CodePos(Label label) { return Fixup(label, FixupKind::Absolute, 4); }
    ScriptAssembler &Forward16(Label label) { return Fixup(label, FixupKind::Forward16, 2); }
    ScriptAssembler &Back16(Label label) { return Fixup(label, FixupKind::Back16, 2); }
    ScriptAssembler &Rel32(Label label) { return Fixup(label, FixupKind::Rel32, 4); }

    // A function prologue: one parameter per name, then the frame mark.
    ScriptAssembler &Params(std::initializer_list<uint16_t> names)
    {
        for (uint16_t name : names)
            Op(0x30).U16(name);
        return Op(0x35);
    }

    // Patches every label and returns the program.
    const uint8_t *Finish()
    {
        for (const Patch &p : patches_)
        {
            const int target = labels_[p.label];
            uint8_t *at = code_ + p.at;
            const int after = static_cast<int>(p.at) + p.width;
            switch (p.kind)
            {
            case FixupKind::Absolute: {
                const uint8_t *address = code_ + target;
                std::memcpy(at, &address, 4);
                break;
            }
            case FixupKind::Forward16: {
                const uint16_t offset = static_cast<uint16_t>(target - after);
                std::memcpy(at, &offset, 2);
                break;
            }
            case FixupKind::Back16: {
                const uint16_t offset = static_cast<uint16_t>(after - target);
                std::memcpy(at, &offset, 2);
                break;
            }
            case FixupKind::Rel32: {
                const int32_t offset = target - after;
                std::memcpy(at, &offset, 4);
                break;
            }
            }
        }
        return code_;
    }

    const uint8_t *Start() const { return code_; }
    size_t Size() const { return size_; }
    int Offset(Label label) const { return labels_[label]; }
    const uint8_t *Address(Label label) const { return code_ + labels_[label]; }

private:
    enum class FixupKind
    {
        Absolute,
        Forward16,
        Back16,
        Rel32,
    };
    struct Patch
    {
        size_t at;
        Label label;
        FixupKind kind;
        int width;
    };

    ScriptAssembler &Bytes(const void *data, size_t n)
    {
        if (size_ + n <= capacity_)
            std::memcpy(code_ + size_, data, n);
        size_ += n;
        return *this;
    }
    ScriptAssembler &Fixup(Label label, FixupKind kind, int width)
    {
        patches_.push_back({size_, label, kind, width});
        const uint32_t zero = 0;
        return Bytes(&zero, static_cast<size_t>(width));
    }

    uint8_t *code_;
    size_t capacity_;
    size_t size_ = 0;
    std::vector<int> labels_;
    std::vector<Patch> patches_;
};
