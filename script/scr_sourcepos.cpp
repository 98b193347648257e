// Source buffers and the opcode lookup: for every opcode the compiler writes,
// the byte offsets in its file's text it was compiled from, so that reports
// can name file, line and column of a byte-code position.
#include "script/scr_local.h"

#include <string>
#include <vector>

// Records source positions while byte code is written and later answers which position and which
// source buffer a code address belongs to. Each opcode entry refers to a run in one shared
// position array, so additions and removals work at the end of both arrays. Both lookups rely on
// entries and buffers having been added in ascending code order. Some positions are stored as
// placeholders and patched once the real offset is known.
ScriptOpcodeWriterMarks scr_opcodeMarks[SCRIPT_INSTANCE_COUNT];

namespace
{
// An opcode's run of positions: first 10 and count 3 cover indices 10 to 12.
struct OpcodePosEntry
{
    const char *codePos;
    int first;
    int count;
};
struct SourcePos
{
    // A byte offset, or -1 or -2 while the real one is still pending.
    int32_t position;
    int flags;
};
struct SourceBuffer
{
    const char *codePos;
    std::string fileName;
    std::string text;  // line breaks as zero bytes
    bool hasText;
    // Length of the given text without the added final zero, or -1 when there is no text.
    int length;
};

// Growing arrays on the heap: released for real when the scripts are
// unloaded, so repeated level starts do not pile up copies.
struct OpcodeLookup
{
    bool active = false;
    std::vector<OpcodePosEntry> entries;
    std::vector<SourcePos> positions;
    std::vector<SourceBuffer> buffers;
    const char *lastCodePos = nullptr;
    int currentCount = 0;
    // Indices into positions of the placeholders awaiting their offset; -1 means none.
    int pendingFunctionStart = -1;
    int pendingDelayed = -1;
};
OpcodeLookup scr_lookup[SCRIPT_INSTANCE_COUNT];

bool Recording(int instance)
{
    return scr_instance[instance].reportFlag && scr_lookup[instance].active &&
           scr_opcodeMarks[instance].developerState != 2;
}
}  // namespace

void Scr_InitOpcodeLookup(int instance)
{
    OpcodeLookup &l = scr_lookup[instance];
    // Reset before the flag test, so an instance without reporting ends up empty and inactive.
    l = OpcodeLookup{};
    if (!scr_instance[instance].reportFlag)
        return;
    l.active = true;
    l.entries.reserve(instance == 0 ? 262144 : 16384);
    l.positions.reserve(instance == 0 ? 393216 : 16);
    l.buffers.reserve(instance == 0 ? 256 : 16);
}

void Scr_ShutdownOpcodeLookup(int instance)
{
    // Assigning a fresh object gives up the vectors' storage, where clear() would keep their
    // capacity.
    scr_lookup[instance] = OpcodeLookup{};
    Scr_SetCurrentSource(instance, nullptr, nullptr);
}

void Scr_AddSourceBuffer(int instance, const char *fileName, const char *codePos, const char *text, int length)
{
    OpcodeLookup &l = scr_lookup[instance];
    if (!l.active)
    {
        Scr_SetCurrentSource(instance, nullptr, nullptr);
        return;
    }
    SourceBuffer buffer{codePos, fileName ? fileName : "", "", text != nullptr, text ? length : -1};
    if (text)
    {
        for (int i = 0; i < length; i++)
        {
            const char c = text[i];
            // Every character yields exactly one, so offsets stay valid. In a CR LF pair only the
            // LF becomes zero, so the pair counts as one line break; a lone CR becomes zero
            // itself.
            buffer.text.push_back(c == '\n' || (c == '\r' && (i + 1 >= length || text[i + 1] != '\n')) ? '\0' : c);
        }
        buffer.text.push_back('\0');
        Scr_SetCurrentSource(instance, fileName, text);
    }
    l.buffers.push_back(std::move(buffer));
}

// Appends a position to the latest opcode, opening a new entry when the opcode address has
// changed. With 10 positions stored, a new opcode gets first 10; its two calls fill indices 10 and
// 11 and leave count 2.
void AddOpcodePos(int instance, int32_t sourcePos, int flags)
{
    if (!Recording(instance))
        return;
    OpcodeLookup &l = scr_lookup[instance];
    const ScriptOpcodeWriterMarks &marks = scr_opcodeMarks[instance];
    if (l.entries.empty() || marks.lastOpcodeAt != l.lastCodePos)
    {
        l.currentCount = 0;
        l.lastCodePos = marks.lastOpcodeAt;
        l.entries.push_back({marks.lastOpcodeAt, static_cast<int>(l.positions.size()), 0});
    }
    OpcodePosEntry &entry = l.entries.back();
    const int index = entry.first + l.currentCount;
    // Bit 1 survives only at the start of a statement, and only such a position can settle a
    // delayed one below.
    if (!marks.statementStart)
        flags &= ~1;
    if (static_cast<int>(l.positions.size()) <= index)
        l.positions.resize(index + 1, SourcePos{0, 0});
    SourcePos &pos = l.positions[index];
    pos.position = sourcePos;
    // Remember where the placeholder sits. A -1 is patched by the next real position carrying bit
    // 1, a -2 by AddFunctionStartOpcodePos.
    if (sourcePos == -1)
        l.pendingDelayed = index;
    else if (sourcePos == -2)
        l.pendingFunctionStart = index;
    else if ((flags & 1) && l.pendingDelayed >= 0)
    {
        l.positions[l.pendingDelayed].position = sourcePos;
        l.pendingDelayed = -1;
    }
    pos.flags |= flags;
    l.currentCount++;
    entry.count++;
}

// Undoes the latest addition, never reaching past the latest opcode: once its count is zero,
// further calls do nothing.
void RemoveOpcodePos(int instance)
{
    if (!Recording(instance))
        return;
    OpcodeLookup &l = scr_lookup[instance];
    if (l.positions.empty() || l.currentCount == 0)
        return;
    l.positions.pop_back();
    l.currentCount--;
    l.entries.back().count = l.currentCount;
    if (l.currentCount == 0)
    {
        l.entries.pop_back();
        // With no last address, the next addition opens a new entry even for the same opcode.
        l.lastCodePos = nullptr;
    }
}

void AddFunctionStartOpcodePos(int instance, int32_t sourcePos)
{
    if (!Recording(instance))
        return;
    OpcodeLookup &l = scr_lookup[instance];
    if (l.pendingFunctionStart < 0)
        return;
    // Replaces the flags as well as the placeholder position.
    l.positions[l.pendingFunctionStart] = {sourcePos, 4};
    l.pendingFunctionStart = -1;
}

// Scans backwards for the last buffer starting at or before the address. With starts 100, 500 and
// 900, address 600 gives 1. Index 0 is the fallback, even when there are no buffers, so the result
// still needs the range check in Scr_SourceBufferOf.
int Scr_FindSourceBufferIndex(int instance, const char *codePos)
{
    const OpcodeLookup &l = scr_lookup[instance];
    for (int i = static_cast<int>(l.buffers.size()) - 1; i >= 1; i--)
    {
        if (l.buffers[i].codePos && l.buffers[i].codePos <= codePos)
            return i;
    }
    return 0;
}

bool Scr_SourcePosOfCodePos(int instance, const char *codePos, int k, int32_t *pos)
{
    const OpcodeLookup &l = scr_lookup[instance];
    if (l.entries.empty() || codePos < l.entries.front().codePos)
        return false;
    // The entry at lo always starts at or before codePos, and hi is exclusive. With entries at
    // 100, 108 and 120, address 110 ends on 108, so an address inside an opcode finds that opcode.
    size_t lo = 0, hi = l.entries.size();
    while (hi - lo > 1)
    {
        const size_t mid = (lo + hi) / 2;
        if (l.entries[mid].codePos <= codePos)
            lo = mid;
        else
            hi = mid;
    }
    const size_t index = static_cast<size_t>(l.entries[lo].first + k);
    if (k < 0 || index >= l.positions.size())
        return false;
    *pos = l.positions[index].position;
    return true;
}

// The returned pointers lead into the stored strings, so they hold only until a buffer is added or
// the lookup is reset. The text is null for a buffer added without one.
bool Scr_SourceBufferOf(int instance, int index, const char **fileName, const char **text)
{
    const OpcodeLookup &l = scr_lookup[instance];
    if (index < 0 || index >= static_cast<int>(l.buffers.size()))
        return false;
    *fileName = l.buffers[index].fileName.c_str();
    *text = l.buffers[index].hasText ? l.buffers[index].text.c_str() : nullptr;
    return true;
}
