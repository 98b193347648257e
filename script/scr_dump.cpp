// The thread usage dump: every suspended thread grouped by call chain, with
// an estimate of the variable records it keeps alive.
#include "script/scr_local.h"

#include "universal/com_memory.h"
#include "universal/com_print.h"
#include "universal/con_channels.h"

#include <cstdlib>
#include <cstring>

namespace
{
// A call chain deeper than this is cut, so two threads that differ only beyond 32 positions print
// as one group.
constexpr int USAGE_MAX_POSITIONS = 32;
constexpr const char *USAGE_RULE = "********************************\n";

// The record of one suspended thread. Only the first count positions are meaningful, and they
// point into the byte code without owning it.
struct ThreadUsage
{
    const char *positions[USAGE_MAX_POSITIONS];
    int count;
    // Fractional, because an array is split among its holders.
    float varUsage;
    float endonUsage;
};

const uint8_t *SavedBlock(const ScriptValue &v) { return reinterpret_cast<const uint8_t *>(v.u.stackValue); }

// The saved block is packed: resume position at byte 0, 16-bit entry count at 4, id of the local
// variables' object at 8, entries from 13 on. Four bytes are copied, so this relies on 32-bit
// pointers.
const char *SavedResume(const uint8_t *b)
{
    const char *p;
    std::memcpy(&p, b, 4);
    return p;
}

// An entry takes five bytes, a type and then its value: entry 2 has its type at byte 23 and its
// value at 24 to 27. The value may be unaligned, hence the memcpy. The copy takes no reference, so
// it must not be released.
ScriptValue SavedEntry(const uint8_t *b, int i)
{
    ScriptValue v;
    v.type = b[13 + 5 * i];
    std::memcpy(&v.u.rawValue, b + 13 + 5 * i + 1, 4);
    return v;
}

bool HoldsArray(int instance, const ScriptValue &v)
{
    return v.type == VAR_OBJECT && Scr_ObjectType(instance, v.u.objectId) == VAR_ARRAY;
}

// Charges one holder its part of an array. With a usage of 4 and a reference count of 1 the part
// is 2; the added 1 also keeps the divisor above zero.
float SharedArrayUsage(int instance, uint32_t array)
{
    return Scr_ObjectUsage(instance, array) / static_cast<float>(Scr_ObjectRefCount(instance, array) + 1);
}

// Looks the frame's object up by its id as the key in the wait registrations. A frame without an
// entry there costs 0.
float RegistrationUsage(int instance, uint32_t function)
{
    const uint32_t registrations = scr_instance[instance].waitRegistrations;
    if (!registrations)
        return 0.0f;
    const uint32_t entry = Scr_FindObjectKeyedChild(instance, registrations, function);
    if (!entry)
        return 0.0f;
    const ScriptValue v = Scr_ChildScriptValue(instance, entry);
    return v.type == VAR_OBJECT ? Scr_ObjectUsage(instance, v.u.objectId) : 0.0f;
}

// Orders by the first differing position, then by length, so a chain comes before a longer one
// that starts with it. Threads with the same chain become neighbours, which the grouping in
// Scr_DumpScriptThreads needs.
int CompareUsage(const void *a, const void *b)
{
    const ThreadUsage *x = static_cast<const ThreadUsage *>(a);
    const ThreadUsage *y = static_cast<const ThreadUsage *>(b);
    const int shorter = x->count < y->count ? x->count : y->count;
    for (int i = 0; i < shorter; i++)
    {
        if (x->positions[i] != y->positions[i])
            return x->positions[i] < y->positions[i] ? -1 : 1;
    }
    return x->count - y->count;
}

bool SamePositions(const ThreadUsage &x, const ThreadUsage &y)
{
    // The counts are compared first, so memcmp stays within the positions both records have
    // filled.
    return x.count == y.count && !std::memcmp(x.positions, y.positions, sizeof(x.positions[0]) * x.count);
}
}  // namespace

// Counts 1 for the object, 1 per child, and a share of each array a child holds. With three
// children, one an array of two plain elements and reference count 2, that is 1 + 3 + 3/3 = 5.
// Child objects of other types are not followed, only their child record counts.
float Scr_ObjectUsage(int instance, uint32_t object)
{
    float usage = 1.0f;
    for (uint32_t c = Scr_NewestChild(instance, object); c; c = Scr_OlderSibling(instance, c))
    {
        const ScriptValue v = Scr_ChildScriptValue(instance, c);
        usage += 1.0f;
        if (HoldsArray(instance, v))
            usage += SharedArrayUsage(instance, v.u.objectId);
    }
    return usage;
}

void Scr_DumpScriptThreads(int instance)
{
    int stacks = 0;
    // The first pass only counts, to size the buffer; the second repeats the same test and fills
    // it.
    for (uint32_t id = 1; id <= VAR_CHILD_LAST; id++)
    {
        const ScriptVariable &v = Var_Child(instance, id);
        if (Var_StatusOf(v) != VAR_STAT_FREE && Var_TypeOf(v) == VAR_STACK)
            stacks++;
    }
    if (!stacks)
        return;
    ThreadUsage *records = static_cast<ThreadUsage *>(Z_TryMalloc(stacks * static_cast<int>(sizeof(ThreadUsage))));
    if (!records)
    {
        Com_PrintToChannel(CON_CHANNEL_PARSERSCRIPT, "Cannot dump script threads: out of memory\n");
        return;
    }
    // The fill below appends with count++, so count must start at 0.
    std::memset(records, 0, sizeof(ThreadUsage) * stacks);
    int n = 0;
    for (uint32_t id = 1; id <= VAR_CHILD_LAST && n < stacks; id++)
    {
        const ScriptVariable &var = Var_Child(instance, id);
        if (Var_StatusOf(var) == VAR_STAT_FREE || Var_TypeOf(var) != VAR_STACK)
            continue;
        const uint8_t *block = SavedBlock(Scr_ChildScriptValue(instance, id));
        ThreadUsage &record = records[n++];
        uint16_t count;
        std::memcpy(&count, block + 4, 2);
        uint32_t locals;
        std::memcpy(&locals, block + 8, 4);
        // Position 0 is the resume position, position i the i-th frame mark
        // from the top.
        record.positions[record.count++] = SavedResume(block);
        // The last entry is the top of the saved stack, so walking down gives the innermost caller
        // first.
        for (int i = count - 1; i >= 0 && record.count < USAGE_MAX_POSITIONS; i--)
        {
            const ScriptValue entry = SavedEntry(block, i);
            if (entry.type == VAR_CODEPOS)
                record.positions[record.count++] = entry.u.codePosValue;
        }
        record.varUsage = Scr_ObjectUsage(instance, locals);
        record.endonUsage = RegistrationUsage(instance, locals);
        uint32_t frame = locals;
        // This second walk has no limit on positions, so frames beyond the 32 kept still add to
        // the usage. At a frame mark it moves on to the caller's variables; arrays lying on the
        // saved stack are charged by share.
        for (int i = count - 1; i >= 0; i--)
        {
            const ScriptValue entry = SavedEntry(block, i);
            if (entry.type == VAR_CODEPOS)
            {
                frame = Scr_ParentFrame(instance, frame);
                if (frame)
                {
                    record.varUsage += Scr_ObjectUsage(instance, frame);
                    record.endonUsage += RegistrationUsage(instance, frame);
                }
            }
            else if (HoldsArray(instance, entry))
                record.varUsage += SharedArrayUsage(instance, entry.u.objectId);
        }
    }
    std::qsort(records, static_cast<size_t>(n), sizeof(ThreadUsage), CompareUsage);
    Com_PrintToChannel(CON_CHANNEL_PARSERSCRIPT, "%s", USAGE_RULE);
    float totalVar = 0.0f;
    float totalEndon = 0.0f;
    for (int i = 0; i < n;)
    {
        int j = i;
        float var = 0.0f;
        float endon = 0.0f;
        // The first comparison is of a record with itself, so j moves at least one on and the
        // outer loop ends. If records 0 to 2 share a chain, the count is 3 and i continues at 3.
        while (j < n && SamePositions(records[i], records[j]))
        {
            var += records[j].varUsage;
            endon += records[j].endonUsage;
            j++;
        }
        Com_PrintToChannel(CON_CHANNEL_PARSERSCRIPT, "count: %d, var usage: %d, endon usage: %d\n", j - i,
                           static_cast<int>(var), static_cast<int>(endon));
        Scr_PrintCodePos(instance, CON_CHANNEL_PARSERSCRIPT, records[i].positions[0], 0);
        for (int k = 1; k < records[i].count; k++)
        {
            Com_PrintToChannel(CON_CHANNEL_PARSERSCRIPT, "called from:\n");
            Scr_PrintCodePos(instance, CON_CHANNEL_PARSERSCRIPT, records[i].positions[k], 0);
        }
        // The totals add the unrounded sums, so they can exceed the printed lines: two groups of
        // 2.5 print as 2 and 2, but total 5.
        totalVar += var;
        totalEndon += endon;
        i = j;
    }
    Com_FreeBuffer(records);
    Com_PrintToChannel(CON_CHANNEL_PARSERSCRIPT, "%s", USAGE_RULE);
    Com_PrintToChannel(CON_CHANNEL_PARSERSCRIPT, "var usage: %d, endon usage: %d\n", static_cast<int>(totalVar),
                       static_cast<int>(totalEndon));
    Com_PrintToChannel(CON_CHANNEL_PARSERSCRIPT, "\n");
    for (int c = 0; c < SCRIPT_CLASS_COUNT; c++)
    {
        const ScriptClassEntry &entry = scr_instance[instance].classes[c];
        if (!entry.entityTable)
            continue;
        int count = 0;
        float usage = 0.0f;
        // Every entry is counted, but only one that holds an object adds usage; the table's own
        // records are left out.
        for (uint32_t e = Scr_NewestChild(instance, entry.entityTable); e; e = Scr_OlderSibling(instance, e))
        {
            count++;
            const ScriptValue v = Scr_ChildScriptValue(instance, e);
            if (v.type == VAR_OBJECT)
                usage += Scr_ObjectUsage(instance, v.u.objectId);
        }
        Com_PrintToChannel(CON_CHANNEL_PARSERSCRIPT, "ent type '%s'... count: %d, var usage: %d\n", entry.name, count,
                           static_cast<int>(usage));
    }
    Com_PrintToChannel(CON_CHANNEL_PARSERSCRIPT, "%s", USAGE_RULE);
}
