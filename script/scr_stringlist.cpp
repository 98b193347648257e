// The script string list: interned, reference-counted texts kept in the
// instance's memory tree and found through a 25,000-entry hash table whose
// chains live in the table itself.
#include "script/scr_local.h"

#include "universal/com_error.h"
#include "universal/com_string.h"

#include <cctype>
#include <cstdio>
#include <cstring>

ScriptStringTable scr_stringTable[SCRIPT_INSTANCE_COUNT];

namespace
{
constexpr uint32_t SL_STATE_FREE = 0;
constexpr uint32_t SL_STATE_MEMBER = 1;
constexpr uint32_t SL_STATE_HEAD = 2;
constexpr uint32_t SL_HASH_MODULUS = SL_TABLE_SIZE - 1;

uint32_t SL_Next(const StringTableEntry &e) { return e.link & 0xFFFF; }
uint32_t SL_State(const StringTableEntry &e) { return (e.link >> 16) & 3; }
void SL_SetLink(StringTableEntry &e, uint32_t next, uint32_t state) { e.link = (next & 0xFFFF) | (state << 16); }
void SL_SetNext(StringTableEntry &e, uint32_t next) { e.link = (e.link & ~0xFFFFu) | (next & 0xFFFF); }

uint32_t *SL_Word(ScriptStringRecord *record) { return reinterpret_cast<uint32_t *>(record); }

// Byte length (terminator included) of a stored string.
int SL_ByteLength(const ScriptStringRecord *record)
{
    int length = (record->lengthByte + 255) & 255;  // (length byte - 1) mod 256
    while (record->text[length])
        length += 256;
    return length + 1;
}

bool SL_Matches(int instance, uint32_t stringIndex, const char *text, int byteLength)
{
    const ScriptStringRecord *record = SL_Record(instance, stringIndex);
    return record->lengthByte == static_cast<uint8_t>(byteLength) && !std::memcmp(record->text, text, byteLength);
}

void SL_UnlinkFree(ScriptStringTable &table, uint32_t entry)
{
    StringTableEntry &e = table.entries[entry];
    const uint32_t next = SL_Next(e);
    const uint32_t prev = e.value;
    SL_SetNext(table.entries[prev], next);
    table.entries[next].value = prev;
}

// Moves member c of home slot s (p being the member before it) to the front.
void SL_MoveToFront(ScriptStringTable &table, uint32_t s, uint32_t p, uint32_t c)
{
    StringTableEntry &head = table.entries[s];
    StringTableEntry &member = table.entries[c];
    SL_SetNext(table.entries[p], SL_Next(member));
    SL_SetNext(member, SL_Next(head));
    SL_SetNext(head, c);
    const uint32_t found = member.value;
    member.value = head.value;
    head.value = found;
}

// Finds the text in the chain of home slot s (a head); moves a member match
// to the front.  0 when absent.
uint32_t SL_FindInChain(int instance, uint32_t s, const char *text, int byteLength)
{
    ScriptStringTable &table = scr_stringTable[instance];
    if (SL_Matches(instance, table.entries[s].value, text, byteLength))
        return table.entries[s].value;
    uint32_t prev = s;
    for (uint32_t c = SL_Next(table.entries[s]); c != s; c = SL_Next(table.entries[c]))
    {
        if (SL_Matches(instance, table.entries[c].value, text, byteLength))
        {
            SL_MoveToFront(table, s, prev, c);
            return table.entries[s].value;
        }
        prev = c;
    }
    return 0;
}

// Ends the map; a script run that asked for the string is left behind
// first, so that the shutdown sees no script running.
[[noreturn]] void SL_TableFull(int instance)
{
    Scr_DumpScriptThreads(0);
    Scr_AbandonRuns(instance);
    Com_RaiseError(ERR_DROP, "\025exceeded maximum number of script strings\n");
    throw ComErrorUnwind{ERR_DROP};
}

// The first free entry, for a new chain member; a full table ends the map.
uint32_t SL_FirstFreeEntry(int instance)
{
    const uint32_t t = SL_Next(scr_stringTable[instance].entries[0]);
    if (!t)
        SL_TableFull(instance);
    return t;
}

uint32_t SL_AllocRecord(int instance, const char *text, int userBits, int byteLength)
{
    const uint16_t index = MT_AllocIndex(instance, byteLength + 4);
    if (!index)
        return 0;
    ScriptStringRecord *record = SL_Record(instance, index);
    std::memcpy(record->text, text, byteLength - 1);
    record->text[byteLength - 1] = 0;
    record->users = static_cast<uint8_t>(userBits);
    record->refCount = 1;
    record->lengthByte = static_cast<uint8_t>(byteLength);
    return index;
}

// The home slots of the two strings made last.  A concatenation makes a new
// string and then releases the one it was made from, which was made just
// before it: with its slot at hand the release need not hash the text
// again.  An entry goes when its string is freed; the table's start clears
// them all.
struct RecentSlots
{
    uint32_t index[2];
    uint32_t slot[2];
    uint32_t newest;  // 0 or 1: the entry written last
};
RecentSlots sl_recentSlots[SCRIPT_INSTANCE_COUNT];

// The whole hashes (before the table's modulus) of the two joins made last,
// with their byte lengths.  The hash runs on byte by byte, so that the hash
// of a join whose left part is one of them follows from that one's hash and
// the right part alone.  An entry goes when its string is freed; the table's
// start clears them all.
struct RecentJoins
{
    uint32_t index[2];
    uint32_t hash[2];
    int32_t byteLength[2];
    uint32_t newest;  // 0 or 1: the entry written last
};
RecentJoins sl_recentJoins[SCRIPT_INSTANCE_COUNT];

// The hash runs h = h * 31 + byte; a text's hash with its terminator is the
// hash without it times 31, and 31 is odd, so multiplying by its inverse
// modulo 2^32 takes the terminator off again.
constexpr uint32_t SL_InverseOf31()
{
    uint32_t x = 31;  // right in 5 bits; each step doubles that
    for (int i = 0; i < 5; i++)
        x *= 2 - 31 * x;
    return x;
}
constexpr uint32_t SL_INVERSE_OF_31 = SL_InverseOf31();
static_assert(31u * SL_INVERSE_OF_31 == 1u);

void SL_ForgetJoin(int instance, uint32_t stringIndex)
{
    RecentJoins &recent = sl_recentJoins[instance];
    for (int i = 0; i < 2; i++)
    {
        if (recent.index[i] == stringIndex)
            recent.index[i] = 0;
    }
}

void SL_RememberSlot(int instance, uint32_t stringIndex, uint32_t s)
{
    RecentSlots &recent = sl_recentSlots[instance];
    recent.newest ^= 1;
    recent.index[recent.newest] = stringIndex;
    recent.slot[recent.newest] = s;
}

// The home slot of the string being freed: remembered, or hashed from its
// text.
uint32_t SL_TakeHomeSlot(int instance, uint32_t stringIndex, const char *text, int byteLength)
{
    RecentSlots &recent = sl_recentSlots[instance];
    for (int i = 0; i < 2; i++)
    {
        if (recent.index[i] == stringIndex)
        {
            recent.index[i] = 0;
            return recent.slot[i];
        }
    }
    return SL_HashSlot(text, byteLength);
}

// byteLength 0: measured from the record (texts without inner zero bytes).
void SL_FreeString(int instance, uint32_t stringIndex, int givenLength)
{
    ScriptStringTable &table = scr_stringTable[instance];
    ScriptStringRecord *record = SL_Record(instance, stringIndex);
    const int byteLength = givenLength > 0 ? givenLength : SL_ByteLength(record);
    const uint32_t s = SL_TakeHomeSlot(instance, stringIndex, record->text, byteLength);
    SL_ForgetJoin(instance, stringIndex);
    MT_FreeIndex(instance, stringIndex, byteLength + 4);
    uint32_t freed;
    StringTableEntry &head = table.entries[s];
    if (head.value == stringIndex)
    {
        const uint32_t second = SL_Next(head);
        if (second == s)
            freed = s;
        else
        {
            StringTableEntry &c = table.entries[second];
            SL_SetLink(head, SL_Next(c), SL_STATE_HEAD);
            head.value = c.value;
            table.refilledEntry = static_cast<int32_t>(s);
            freed = second;
        }
    }
    else
    {
        uint32_t prev = s;
        uint32_t c = SL_Next(head);
        while (table.entries[c].value != stringIndex)
        {
            prev = c;
            c = SL_Next(table.entries[c]);
        }
        SL_SetNext(table.entries[prev], SL_Next(table.entries[c]));
        freed = c;
    }
    const uint32_t first = SL_Next(table.entries[0]);
    SL_SetLink(table.entries[freed], first, SL_STATE_FREE);
    table.entries[freed].value = 0;
    table.entries[first].value = freed;
    SL_SetNext(table.entries[0], freed);
}

// Adds one reference; a count at its 16-bit limit is refused.
void SL_AddReference(int instance, uint32_t stringIndex)
{
    uint32_t *word = SL_Word(SL_Record(instance, stringIndex));
    uint32_t old = __atomic_load_n(word, __ATOMIC_RELAXED);
    for (;;)
    {
        if ((old & 0xFFFF) == VAR_MAX_REFCOUNT)
        {
            Com_RaiseError(ERR_DROP, "\025exceeded maximum references of script string '%s'",
                           SL_Record(instance, stringIndex)->text);
            return;
        }
        if (__atomic_compare_exchange_n(word, &old, old + 1, false, __ATOMIC_SEQ_CST, __ATOMIC_RELAXED))
            return;
    }
}

// Sets the user bits unless one of them is held; true when they were set.
bool SL_SetUsersIfAbsent(int instance, uint32_t stringIndex, int userBits)
{
    uint32_t *word = SL_Word(SL_Record(instance, stringIndex));
    const uint32_t bits = static_cast<uint32_t>(userBits & 0xFF) << 16;
    uint32_t old = __atomic_load_n(word, __ATOMIC_RELAXED);
    for (;;)
    {
        if (old & bits)
            return false;
        if (__atomic_compare_exchange_n(word, &old, old | bits, false, __ATOMIC_SEQ_CST, __ATOMIC_RELAXED))
            return true;
    }
}

void SL_LowerCopy(const char *text, int byteLength, char *out)
{
    for (int i = 0; i < byteLength; i++)
        out[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[i])));
}
}  // namespace

namespace
{
// The hash of a text of up to 255 bytes, run on from h over byteLength
// more bytes.
uint32_t SL_RunHash(const char *text, int byteLength, uint32_t h)
{
    // h = h * 31 + byte, four bytes a step: h * 31^4 + b0 * 31^3 + b1 * 31^2
    // + b2 * 31 + b3 is the same sum modulo 2^32, with one multiplication
    // on the chain from step to step instead of four.
    const auto byte = [text](int i) {
        return static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(text[i])));
    };
    int i = 0;
    for (; i + 4 <= byteLength; i += 4)
        h = h * 923521u + (byte(i) * 29791u + byte(i + 1) * 961u) + (byte(i + 2) * 31u + byte(i + 3));
    for (; i < byteLength; i++)
        h = h * 31 + byte(i);
    return h;
}

uint32_t SL_SlotOfHash(uint32_t h) { return h % SL_HASH_MODULUS + 1; }
}  // namespace

uint32_t SL_HashSlot(const char *text, int byteLength)
{
    if (byteLength > 255)
        return static_cast<uint32_t>(byteLength / 4) % SL_HASH_MODULUS + 1;
    return SL_SlotOfHash(SL_RunHash(text, byteLength, 0));
}

ScriptStringRecord *SL_Record(int instance, uint32_t stringIndex)
{
    return reinterpret_cast<ScriptStringRecord *>(&MT_NodeBase[instance][stringIndex]);
}

int SL_UsedStringCount(int instance)
{
    int count = 0;
    for (const StringTableEntry &e : scr_stringTable[instance].entries)
        if (&e != &scr_stringTable[instance].entries[0] && SL_State(e) != SL_STATE_FREE)
            count++;
    return count;
}

void Scr_StringListInit(int instance)
{
    ScriptStringTable &table = scr_stringTable[instance];
    // A live list stays as it is: strings already handed out remain valid.
    if (table.initialised)
        return;
    MT_Init(instance);
    sl_recentSlots[instance] = {};
    sl_recentJoins[instance] = {};
    SL_SetLink(table.entries[0], 1, SL_STATE_FREE);
    table.entries[0].value = SL_TABLE_SIZE - 1;
    for (uint32_t i = 1; i < SL_TABLE_SIZE; i++)
    {
        SL_SetLink(table.entries[i], i + 1 < SL_TABLE_SIZE ? i + 1 : 0, SL_STATE_FREE);
        table.entries[i].value = i - 1;
    }
    table.refilledEntry = -1;
    table.initialised = true;
}

void Scr_StringListShutdown(int instance) { scr_stringTable[instance].initialised = false; }

const char *Scr_StringText(uint32_t stringIndex, int instance)
{
    if (!stringIndex)
        return nullptr;
    return SL_Record(instance, stringIndex)->text;
}

int Scr_StringLength(int instance, uint32_t stringIndex) { return SL_ByteLength(SL_Record(instance, stringIndex)) - 1; }

ScriptString Scr_StringFromText(int instance, const char *text)
{
    const char *base = reinterpret_cast<const char *>(MT_NodeBase[instance]);
    return static_cast<ScriptString>((text - base - 4) / MT_NODE_SIZE);
}

void Scr_StringAddRef(uint32_t stringIndex, int instance) { SL_AddReference(instance, stringIndex); }

namespace
{
void SL_Release(int instance, uint32_t stringIndex, int byteLength)
{
    if (!stringIndex)
        return;
    uint32_t *word = SL_Word(SL_Record(instance, stringIndex));
    uint32_t old = __atomic_load_n(word, __ATOMIC_RELAXED);
    do
    {
        // A count already at 0 would borrow from the user bits.
        if (!(old & 0xFFFF))
            return;
    } while (!__atomic_compare_exchange_n(word, &old, old - 1, false, __ATOMIC_SEQ_CST, __ATOMIC_RELAXED));
    if (!((old - 1) & 0xFFFF))
        SL_FreeString(instance, stringIndex, byteLength);
}
}  // namespace

void Scr_StringRelease(int instance, uint32_t stringIndex) { SL_Release(instance, stringIndex, 0); }

// Binary records may hold zero bytes, so that only the caller knows where
// they end.
void Scr_StringReleaseSized(int instance, uint32_t stringIndex, int byteLength)
{
    SL_Release(instance, stringIndex, byteLength);
}

namespace
{
// Interns the text, whose home slot is s.
ScriptString SL_InternAtSlot(int instance, const char *text, int userBits, int byteLength, uint32_t s)
{
    ScriptStringTable &table = scr_stringTable[instance];
    StringTableEntry &home = table.entries[s];
    uint32_t index;
    if (SL_State(home) == SL_STATE_HEAD)
    {
        index = SL_FindInChain(instance, s, text, byteLength);
        if (index)
        {
            if (!userBits)
                SL_AddReference(instance, index);
            else if (SL_SetUsersIfAbsent(instance, index, userBits))
                SL_AddReference(instance, index);
            return static_cast<ScriptString>(index);
        }
        const uint32_t t = SL_FirstFreeEntry(instance);
        index = SL_AllocRecord(instance, text, userBits, byteLength);
        if (!index)
            return 0;
        SL_UnlinkFree(table, t);
        SL_SetLink(table.entries[t], SL_Next(home), SL_STATE_MEMBER);
        table.entries[t].value = home.value;
        SL_SetNext(home, t);
        home.value = index;
        SL_RememberSlot(instance, index, s);
        return static_cast<ScriptString>(index);
    }
    if (SL_State(home) == SL_STATE_FREE)
    {
        index = SL_AllocRecord(instance, text, userBits, byteLength);
        if (!index)
            return 0;
        SL_UnlinkFree(table, s);
        SL_SetLink(home, s, SL_STATE_HEAD);
        home.value = index;
        SL_RememberSlot(instance, index, s);
        return static_cast<ScriptString>(index);
    }
    // The home slot is borrowed by a member of another chain: move it away.
    const uint32_t t = SL_FirstFreeEntry(instance);
    index = SL_AllocRecord(instance, text, userBits, byteLength);
    if (!index)
        return 0;
    uint32_t q = SL_Next(home);
    while (SL_Next(table.entries[q]) != s)
        q = SL_Next(table.entries[q]);
    SL_UnlinkFree(table, t);
    SL_SetNext(table.entries[q], t);
    SL_SetLink(table.entries[t], SL_Next(home), SL_STATE_MEMBER);
    table.entries[t].value = home.value;
    SL_SetLink(home, s, SL_STATE_HEAD);
    home.value = index;
    SL_RememberSlot(instance, index, s);
    return static_cast<ScriptString>(index);
}

}  // namespace

ScriptString Scr_InternStringOfSize(int instance, const char *text, int userBits, int byteLength)
{
    return SL_InternAtSlot(instance, text, userBits, byteLength, SL_HashSlot(text, byteLength));
}

ScriptString SL_InternJoinedString(int instance, uint32_t left, const char *text, int leftLength, int byteLength)
{
    if (byteLength > 255)
        return Scr_InternStringOfSize(instance, text, 0, byteLength);
    RecentJoins &recent = sl_recentJoins[instance];
    const int known = left && recent.index[0] == left ? 0 : left && recent.index[1] == left ? 1 : -1;
    const uint32_t hash =
        known >= 0 && recent.byteLength[known] == leftLength + 1
            ? SL_RunHash(text + leftLength, byteLength - leftLength, recent.hash[known] * SL_INVERSE_OF_31)
            : SL_RunHash(text, byteLength, 0);
    const ScriptString joined = SL_InternAtSlot(instance, text, 0, byteLength, SL_SlotOfHash(hash));
    if (joined)
    {
        recent.newest ^= 1;
        recent.index[recent.newest] = joined;
        recent.hash[recent.newest] = hash;
        recent.byteLength[recent.newest] = byteLength;
    }
    return joined;
}

ScriptString Scr_InternString(const char *text, int userBits, int instance)
{
    return Scr_InternStringOfSize(instance, text, userBits, static_cast<int>(std::strlen(text)) + 1);
}

ScriptString Scr_InternStringForUser(int instance, const char *text, int userBits, int)
{
    return Scr_InternString(text, userBits, instance);
}

ScriptString Scr_InternGameString(const char *text, int instance) { return Scr_InternString(text, 1, instance); }

ScriptString Scr_InternLowercaseString(const char *text, int userBits, int instance)
{
    const int byteLength = static_cast<int>(std::strlen(text)) + 1;
    if (byteLength > SL_MAX_LOWERCASE)
    {
        Com_RaiseError(ERR_DROP, "max string length exceeded: \"%s\"", text);
        return 0;
    }
    char lower[SL_MAX_LOWERCASE];
    SL_LowerCopy(text, byteLength, lower);
    return Scr_InternStringOfSize(instance, lower, userBits, byteLength);
}

ScriptString Scr_InternLowercaseStringTagged(const char *text, int userBits, int, int instance)
{
    return Scr_InternLowercaseString(text, userBits, instance);
}

ScriptString Scr_FindString(const char *text, int instance)
{
    const int byteLength = static_cast<int>(std::strlen(text)) + 1;
    const uint32_t s = SL_HashSlot(text, byteLength);
    if (SL_State(scr_stringTable[instance].entries[s]) != SL_STATE_HEAD)
        return 0;
    return static_cast<ScriptString>(SL_FindInChain(instance, s, text, byteLength));
}

ScriptString Scr_FindLowercaseString(const char *text, int instance)
{
    const int byteLength = static_cast<int>(std::strlen(text)) + 1;
    if (byteLength > SL_MAX_LOWERCASE)
        return 0;
    char lower[SL_MAX_LOWERCASE];
    SL_LowerCopy(text, byteLength, lower);
    return Scr_FindString(lower, instance);
}

ScriptString Scr_StringToLowercase(int instance, uint32_t stringIndex, int userBits)
{
    const char *text = Scr_StringText(stringIndex, instance);
    const int byteLength = Scr_StringLength(instance, stringIndex) + 1;
    if (byteLength > SL_MAX_LOWERCASE)
        return static_cast<ScriptString>(stringIndex);
    char lower[SL_MAX_LOWERCASE];
    SL_LowerCopy(text, byteLength, lower);
    const ScriptString result = Scr_InternStringOfSize(instance, lower, userBits, byteLength);
    Scr_StringRelease(instance, stringIndex);
    return result;
}

void Scr_StringSlotAssign(uint16_t *slot, uint32_t stringIndex, int instance)
{
    if (stringIndex)
        Scr_StringAddRef(stringIndex, instance);
    if (*slot)
        Scr_StringRelease(instance, *slot);
    *slot = static_cast<uint16_t>(stringIndex);
}

void Scr_StringSlotAssignText(uint16_t *slot, const char *text)
{
    if (*slot)
        Scr_StringRelease(0, *slot);
    *slot = Scr_InternString(text, 0, 0);
}

void Scr_StringAddUser(uint32_t stringIndex, int userBits, int instance)
{
    if (SL_SetUsersIfAbsent(instance, stringIndex, userBits))
        SL_AddReference(instance, stringIndex);
}

void Scr_StringGiveToUser(int instance, uint32_t stringIndex, int userBits)
{
    if (!SL_SetUsersIfAbsent(instance, stringIndex, userBits))
        __atomic_sub_fetch(SL_Word(SL_Record(instance, stringIndex)), 1, __ATOMIC_SEQ_CST);
}

void Scr_StringListTransferUser(int fromUserBits, int toUserBits, int instance)
{
    ScriptStringTable &table = scr_stringTable[instance];
    const uint32_t from = static_cast<uint32_t>(fromUserBits & 0xFF) << 16;
    const uint32_t to = static_cast<uint32_t>(toUserBits & 0xFF) << 16;
    for (uint32_t i = 1; i < SL_TABLE_SIZE; i++)
    {
        if (SL_State(table.entries[i]) == SL_STATE_FREE)
            continue;
        uint32_t *word = SL_Word(SL_Record(instance, table.entries[i].value));
        uint32_t old = __atomic_load_n(word, __ATOMIC_RELAXED);
        while ((old & from) &&
               !__atomic_compare_exchange_n(word, &old, (old & ~from) | to, false, __ATOMIC_SEQ_CST, __ATOMIC_RELAXED))
        {}
    }
}

void Scr_StringListReleaseUser(int instance, int userBits)
{
    ScriptStringTable &table = scr_stringTable[instance];
    const uint32_t bits = static_cast<uint32_t>(userBits & 0xFF) << 16;
    for (uint32_t i = 1; i < SL_TABLE_SIZE; i++)
    {
        for (;;)
        {
            if (SL_State(table.entries[i]) == SL_STATE_FREE)
                break;
            const uint32_t stringIndex = table.entries[i].value;
            uint32_t *word = SL_Word(SL_Record(instance, stringIndex));
            uint32_t old = __atomic_load_n(word, __ATOMIC_RELAXED);
            if (!(old & bits))
                break;
            while (!__atomic_compare_exchange_n(word, &old, old & ~bits, false, __ATOMIC_SEQ_CST, __ATOMIC_RELAXED))
            {}
            table.refilledEntry = -1;
            Scr_StringRelease(instance, stringIndex);
            if (table.refilledEntry != static_cast<int32_t>(i))
                break;
        }
    }
}

ScriptString Scr_CanonicalFileName(int instance, const char *name)
{
    char buffer[SL_FILENAME_SIZE];
    int length = 0;
    bool refused =
        name[0] == '/' || name[0] == '\\' || (std::isalpha(static_cast<unsigned char>(name[0])) && name[1] == ':');
    const char *in = name;
    auto skipSlashes = [&in, &refused, &length]() {
        const char *start = in;
        while (*in == '/' || *in == '\\')
            in++;
        // More than one separator in a row leaves an empty component.
        if (length && in - start > 0)
            refused = true;
    };
    while (*in == '/' || *in == '\\')
        in++;
    for (;;)
    {
        const unsigned char c = static_cast<unsigned char>(*in);
        if (!c)
            break;
        if (c < 32)
        {
            in++;
            while (*in == '/' || *in == '\\')
                in++;
            continue;
        }
        if (length == SL_FILENAME_SIZE - 1)
        {
            Com_RaiseError(ERR_DROP, "\025Filename '%s' exceeds maximum length of %d", name, SL_FILENAME_SIZE);
            return 0;
        }
        in++;
        if (c == '/' || (c == '\\' && length))
        {
            buffer[length++] = '/';
            skipSlashes();
            continue;
        }
        buffer[length++] = static_cast<char>(std::tolower(c));
    }
    buffer[length] = 0;
    // Reject what would leave the game folders: parent components, empty
    // components and absolute names.
    if (!length || buffer[length - 1] == '/')
        refused = true;
    for (const char *p = buffer; *p && !refused;)
    {
        const char *end = std::strchr(p, '/');
        const int componentLength = end ? static_cast<int>(end - p) : static_cast<int>(std::strlen(p));
        if (componentLength == 2 && p[0] == '.' && p[1] == '.')
            refused = true;
        p = end ? end + 1 : p + componentLength;
    }
    if (refused)
    {
        Com_RaiseError(ERR_DROP, "\025Filename '%s' is not a relative path inside the game folders", name);
        return 0;
    }
    return Scr_InternStringOfSize(instance, buffer, 0, length + 1);
}

ScriptString Scr_InternVectorText(int instance, const float *vector)
{
    const ScriptVec3 v = Scr_VectorComponents(vector);
    char text[128];
    std::snprintf(text, sizeof(text), "(%g, %g, %g)", static_cast<double>(v.x), static_cast<double>(v.y),
                  static_cast<double>(v.z));
    return Scr_InternString(text, 0, instance);
}

ScriptString Scr_InternIntText(int instance, int value)
{
    // The decimal digits, written from the end of the buffer: the text that
    // "%i" gives, without the formatter's cost (ints turn into text on every
    // concatenation with a string).
    char text[16];
    char *at = text + sizeof(text) - 1;
    *at = 0;
    // The magnitude in unsigned arithmetic, so that the lowest int has one.
    uint32_t magnitude = value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
    do
    {
        *--at = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude);
    if (value < 0)
        *--at = '-';
    return Scr_InternStringOfSize(instance, at, 0, static_cast<int>(text + sizeof(text) - at));
}

ScriptString Scr_InternFloatText(float value, int instance)
{
    char text[64];
    std::snprintf(text, sizeof(text), "%g", static_cast<double>(value));
    return Scr_InternString(text, 0, instance);
}
