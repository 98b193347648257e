// Dvar registry and values: the record pool and its name hash, declaration
// (including the adoption of dvars that a set command created before their
// owner declared them), text conversions, domains, reading by name, start-up
// and shutdown.
#include "universal/dvar.h"
#include "universal/dvar_local.h"

#include "universal/com_error.h"
#include "universal/com_memory.h"
#include "universal/com_print.h"
#include "universal/com_string.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Starts zero-initialised as a global, so lookups find empty buckets and svCheats is null until
// Dvar_Startup has run.
DvarRegistry dvar_registry;
// Collects the flags of changed dvars by OR, so a reader learns which kinds of dvar changed but
// not which dvar. Dvar_FreeStringValues clears it.
uint32_t dvar_modifiedFlags;

namespace
{
const char DVAR_EXTERNAL_DESCRIPTION[] = "External Dvar";

// Searches of the registry by name since the process started.
std::atomic<uint32_t> dvar_nameSearches;

// Changes A to Z only and does not depend on the locale, so a name hashes the same whatever the C
// locale is.
int Dvar_LowerAscii(int c) { return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c; }

// The bucket of a name: the sum of each lowered character times
// (119 + its position), folded to 8 bits.
int Dvar_HashName(const char *name)
{
    // The sum wraps at 256, so the result is an index from 0 to 255 and the hash table needs that
    // many buckets. For "ab" it is 97 * 119 + 98 * 120 = 23303, which leaves bucket 7; "AB" gives
    // the same.
    uint8_t hash = 0;
    for (int i = 0; name[i]; ++i)
        hash = static_cast<uint8_t>(hash + Dvar_LowerAscii(static_cast<unsigned char>(name[i])) * (119 + i));
    return hash;
}

DvarRecord *Dvar_FindInHash(const char *name)
{
    // Relaxed load and store, not an atomic add: a count lost to a race
    // between threads does not matter, a locked add on every search would.
    dvar_nameSearches.store(dvar_nameSearches.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    // Names in one bucket can differ, so each link of the chain is compared in full. The
    // comparison ignores case just as the hash does; if one of them became case sensitive, lookups
    // would miss existing dvars.
    for (DvarRecord *dvar = dvar_registry.hashTable[Dvar_HashName(name)]; dvar; dvar = dvar->hashNext)
    {
        if (!I_CompareCaseless(name, dvar->name))
            return dvar;
    }
    return nullptr;
}

// Lets the text functions below treat null as empty, since strcmp, strlen and sscanf need a valid
// pointer.
const char *Dvar_SafeText(const char *text) { return text ? text : ""; }

// Turns a component from 0 to 1 into a byte. The caller's rounding term is added before the floor:
// 0.5 with 0.5 gives floor(128.0) = 128, and 1.0 gives floor(255.5) = 255, so the cast stays in
// range.
uint8_t Dvar_ColorByte(float component, float rounding)
{
    // The negated test is needed because NaN fails any comparison; written as component < 0 it
    // would let NaN through to the cast.
    if (!(component >= 0.0f))  // also NaN
        component = 0.0f;
    if (component > 1.0f)
        component = 1.0f;
    return static_cast<uint8_t>(std::floor(255.0f * component + rounding));
}

// Answers 1 for any type that is not a vector, which lets the float cases below share the
// component loops.
int Dvar_VectorSize(int type)
{
    switch (type)
    {
    case DVAR_TYPE_VEC2:
        return 2;
    case DVAR_TYPE_VEC3:
        return 3;
    case DVAR_TYPE_VEC4:
        return 4;
    default:
        return 1;
    }
}

// The lower bound is tested first, so it wins if min is larger than max.
float Dvar_Clamp(float value, float min, float max)
{
    if (value < min)
        return min;
    if (value > max)
        return max;
    return value;
}

// Brings a freshly parsed value into the domain of its type: numbers are
// clamped, an enum index out of range becomes the default's index.
DvarValueSlot Dvar_ClampToDomain(int type, DvarValueSlot value, DvarDomain domain, DvarValueSlot defaultValue)
{
    switch (type)
    {
    case DVAR_TYPE_FLOAT:
    case DVAR_TYPE_VEC2:
    case DVAR_TYPE_VEC3:
    case DVAR_TYPE_VEC4:
        // A plain float runs through this loop as a vector of one component. That relies on
        // value.value and value.vector[0] sharing storage in the slot.
        for (int i = 0; i < Dvar_VectorSize(type); ++i)
            value.vector[i] = Dvar_Clamp(value.vector[i], domain.value.min, domain.value.max);
        break;
    case DVAR_TYPE_INT:
        // std::clamp needs a lower bound that is not above the upper one. The inner max ensures
        // this: with min 5 and max 3 the upper bound becomes 5 and the result is 5.
        value.integer = std::clamp(value.integer, domain.integer.min, std::max(domain.integer.min, domain.integer.max));
        break;
    case DVAR_TYPE_ENUM:
        if (value.integer < 0 || value.integer >= domain.enumeration.stringCount)
            value.integer = defaultValue.integer;
        break;
    default:
        break;
    }
    return value;
}

// Gives an existing record a new type, default and domain, keeping its
// current text when the new flags allow a value other than the default.
// The record is a string dvar when this runs for an adoption.
void Dvar_Reinitialize(DvarRecord *dvar, int type, uint16_t flags, DvarValueSlot defaultValue, DvarDomain domain)
{
    // The current text may be one of the copies released below.
    static char currentText[32768];
    // The buffer holds 32767 characters and the terminator, the most Dvar_ValueToString formats
    // for a string. Being static, it is shared by all calls, so this function must not run on two
    // threads at once.
    I_CopyBounded(currentText, Dvar_CurrentText(dvar), sizeof(currentText));

    DvarValueSlot value = defaultValue;
    // A null svCheats counts as permission here, so a cheat dvar adopted before sv_cheats exists
    // keeps its text for now. Dvar_CheatsEnabled answers the opposite for null.
    const bool cheatAllows =
        !(flags & DVAR_FLAG_CHEAT) || !dvar_registry.svCheats || dvar_registry.svCheats->current.enabled;
    // The old text is read again as the new type. If a set command left "500" and the owner
    // declares an int from 0 to 100, the dvar starts at 100. A read-only dvar ignores the text and
    // takes the default.
    if (!(flags & DVAR_FLAG_READ_ONLY) && cheatAllows)
        value = Dvar_ClampToDomain(type, Dvar_ParseValue(type, domain, currentText), domain, defaultValue);

    // Must happen while the type still says string: once the slots are overwritten with numbers,
    // the pointers to the copies are lost.
    if (dvar->type == DVAR_TYPE_STRING)
        Dvar_ReleaseStringSlots(dvar);
    dvar->type = static_cast<uint8_t>(type);
    dvar->domain = domain;

    if (type == DVAR_TYPE_STRING)
    {
        // The slots may still hold the bits of a number if the old type was not string.
        // Dvar_StoreStringInSlot reads them as pointers, so they have to be null first.
        dvar->current.string = nullptr;
        dvar->latched.string = nullptr;
        dvar->resetValue.string = nullptr;
        // The reset value is stored first so that the current value can share its copy when both
        // texts are equal. For a string dvar value.string may point into currentText, which
        // outlives the release above.
        Dvar_StoreStringInSlot(dvar, &dvar->resetValue, Dvar_SafeText(defaultValue.string), nullptr, nullptr);
        Dvar_StoreStringInSlot(dvar, &dvar->current, Dvar_SafeText(value.string), &dvar->resetValue, nullptr);
        dvar->latched.string = dvar->current.string;
    }
    else
    {
        dvar->resetValue = defaultValue;
        dvar->current = value;
        dvar->latched = value;
    }
    dvar_modifiedFlags |= flags;
}

// The owner declares a dvar that a set command (or a saved stream) created.
void Dvar_Adopt(DvarRecord *dvar, const char *name, int type, uint16_t flags, DvarValueSlot value, DvarDomain domain)
{
    // An external dvar can already have a type other than string. It is turned into a string dvar
    // first, so that Dvar_Reinitialize can read its text back in the owner's type.
    if (dvar->type != DVAR_TYPE_STRING)
    {
        // Keep the text of the value waiting to take effect.
        char latchedText[1024];
        // Copied before the slots are cleared, because the text is produced from the latched slot
        // and may lie in a temporary formatting buffer.
        I_CopyBounded(latchedText, Dvar_LatchedText(dvar), sizeof(latchedText));
        dvar->type = DVAR_TYPE_STRING;
        dvar->current.string = nullptr;
        dvar->latched.string = nullptr;
        dvar->resetValue.string = nullptr;
        // One copy serves all three slots. Dvar_ReleaseStringSlots compares the pointers, so the
        // shared copy is still released just once.
        Dvar_StoreStringInSlot(dvar, &dvar->current, latchedText, nullptr, nullptr);
        dvar->latched.string = dvar->current.string;
        dvar->resetValue.string = dvar->current.string;
    }
    // An external dvar owns a copy of its name, and that copy ends here. From now on the record
    // borrows the owner's pointer, which has to stay valid as long as the dvar exists. The names
    // are equal apart from case, so the hash bucket and the sort order still hold.
    Com_ReleaseString(dvar->name, 0);
    dvar->name = name;
    // Without this, Dvar_FreeStringValues would release the owner's name as if it were a copy. The
    // owner's other flags are added by Dvar_DeclareVariant after the adoption.
    dvar->flags = static_cast<uint16_t>(dvar->flags & ~DVAR_FLAG_EXTERNAL);
    Dvar_Reinitialize(dvar, type, flags, value, domain);
}

// Ignores case like the lookup. Since the lookup already treats names differing in case as one
// dvar, two records should not compare equal.
bool Dvar_SortBefore(const DvarRecord *a, const DvarRecord *b) { return I_CompareCaseless(a->name, b->name) < 0; }

// Appends as much as fits and keeps the buffer terminated, with *length as the running end. With
// size 10 and length 7 there is room for 2 characters, because one byte is kept for the
// terminator.
void Dvar_AppendText(char *buffer, int size, int *length, const char *text)
{
    const int room = size - 1 - *length;
    const int add = std::min(room, static_cast<int>(std::strlen(text)));
    if (add <= 0)
        return;
    std::memcpy(buffer + *length, text, static_cast<size_t>(add));
    *length += add;
    buffer[*length] = 0;
}
}  // namespace

// --- Helpers shared by the dvar sources ------------------------------------------

void Dvar_CheckName(const char *name)
{
    // Has to come before hashing, which reads the name without a test.
    if (!name)
        Com_RaiseError(ERR_DROP, "\025null name in generateHashValue");
}

// Cheats count as off until sv_cheats has been declared.
bool Dvar_CheatsEnabled() { return dvar_registry.svCheats && dvar_registry.svCheats->current.enabled; }

// Reads leading decimal digits and ignores what follows: "12abc" gives 12 and "abc" gives 0.
// Values beyond 32 bits are held at the limits, so "3000000000" gives 2147483647 instead of
// wrapping.
int32_t Dvar_TextToInt(const char *text)
{
    if (!text)
        return 0;
    errno = 0;
    const long long value = std::strtoll(text, nullptr, 10);
    if (value > INT32_MAX)
        return INT32_MAX;
    if (value < INT32_MIN)
        return INT32_MIN;
    return static_cast<int32_t>(value);
}

// Reads the leading number and ignores the rest, so text without a number gives 0.
float Dvar_TextToFloat(const char *text)
{
    if (!text)
        return 0.0f;
    return static_cast<float>(std::strtod(text, nullptr));
}

void Dvar_StoreStringInSlot(DvarRecord *dvar, DvarValueSlot *slot, const char *text, const DvarValueSlot *otherA,
                            const DvarValueSlot *otherB)
{
    // Equal text keeps the existing pointer, so setting a string to the value it already has
    // allocates nothing and leaves pointers handed out by readers valid.
    const char *old = slot->string;
    if (old && !std::strcmp(old, text))
        return;

    // The slots of one dvar may share a copy. The caller names the other slots worth checking, and
    // a new copy is made only if neither of them holds the text.
    const char *copy;
    if (otherA && otherA->string && !std::strcmp(otherA->string, text))
        copy = otherA->string;
    else if (otherB && otherB->string && !std::strcmp(otherB->string, text))
        copy = otherB->string;
    else
        copy = Com_DuplicateString(text, 0);
    // The new pointer is in place before the old one is considered for release. That order also
    // covers a text that points into the old copy, which must be duplicated while it still exists.
    slot->string = copy;

    // The old copy goes only when none of the three slots uses it any more. If current and latched
    // share "a" and current becomes "b", "a" stays for latched.
    if (old && old != dvar->current.string && old != dvar->latched.string && old != dvar->resetValue.string)
        Com_ReleaseString(old, 0);
}

void Dvar_ReleaseStringSlots(DvarRecord *dvar)
{
    // The pointers are taken out first and compared with each other, so a copy shared by two or
    // three slots is released once. Releasing slot by slot without the comparisons would free it
    // twice.
    const char *current = dvar->current.string;
    const char *latched = dvar->latched.string;
    const char *reset = dvar->resetValue.string;
    if (current)
        Com_ReleaseString(current, 0);
    if (latched && latched != current)
        Com_ReleaseString(latched, 0);
    if (reset && reset != current && reset != latched)
        Com_ReleaseString(reset, 0);
    dvar->current.string = nullptr;
    dvar->latched.string = nullptr;
    dvar->resetValue.string = nullptr;
}

// --- Start-up and shutdown ---------------------------------------------------------

void Dvar_Startup()
{
    dvar_registry.systemUp = true;
    // While this call runs, dvar_registry.svCheats is still null, so the cheat tests inside the
    // declaration are skipped or pass. Later cheat dvars are checked against the record stored
    // here.
    dvar_registry.svCheats = Dvar_DeclareBool("sv_cheats", false, DVAR_FLAG_SYSTEM_INFO | DVAR_FLAG_WRITE_PROTECTED,
                                              DVAR_EXTERNAL_DESCRIPTION);
    dvar_registry.svRestoreDvars =
        Dvar_DeclareBool("sv_restoreDvars", true, 0, "Enable to restore Dvars on entering the online-services menu");
    Dvar_DeclareCommands();
}

void Dvar_FreeStringValues()
{
    // The strings are released before the pool is wiped, because the pool holds the pointers to
    // them.
    for (int i = 0; i < dvar_registry.count; ++i)
    {
        DvarRecord *dvar = &dvar_registry.pool[i];
        if (dvar->type == DVAR_TYPE_STRING)
        {
            Dvar_ReleaseStringSlots(dvar);
            if (dvar->hasSavedValue && dvar->savedValue.string)
                Com_ReleaseString(dvar->savedValue.string, 0);
        }
        // Only an external dvar owns its name. Other names are borrowed from the declaring code
        // and must not be released.
        if ((dvar->flags & DVAR_FLAG_EXTERNAL) && dvar->name)
            Com_ReleaseString(dvar->name, 0);
    }
    // Records live inside the pool, so a DvarRecord pointer kept elsewhere now refers to a zeroed
    // record. Its owner has to declare the dvar again before using it.
    std::memset(dvar_registry.pool, 0, sizeof(dvar_registry.pool));
    std::memset(dvar_registry.hashTable, 0, sizeof(dvar_registry.hashTable));
    std::memset(dvar_registry.sorted, 0, sizeof(dvar_registry.sorted));
    dvar_registry.count = 0;
    // An empty list is in order; the next declaration clears this again.
    dvar_registry.sortedValid = true;
    dvar_registry.svCheats = nullptr;
    dvar_registry.svRestoreDvars = nullptr;
    dvar_registry.systemUp = false;
    dvar_modifiedFlags = 0;
}

bool Dvar_IsSystemUp() { return dvar_registry.systemUp; }

void Dvar_SetLoadingDefaults(bool on) { dvar_registry.loadingDefaults = on; }

// --- Declaration -------------------------------------------------------------------

DvarRecord *Dvar_DeclareVariant(const char *name, int type, uint16_t flags, DvarValueSlot value, DvarDomain domain,
                                const char *description)
{
    // All the typed declarations below end here. A new name takes the next pool record; a known
    // name keeps its record, so pointers to it stay valid, and has its type, value, flags or
    // description brought up to date.
    Dvar_CheckName(name);
    DvarRecord *dvar = Dvar_FindInHash(name);
    if (!dvar)
    {
        // The code below depends on this call not returning, since the record would otherwise be
        // taken from beyond the pool.
        if (dvar_registry.count >= DVAR_MAX_COUNT)
            Com_RaiseError(ERR_FATAL, "Can't create dvar '%s': %i dvars already exist", name, DVAR_MAX_COUNT);

        dvar = &dvar_registry.pool[dvar_registry.count];
        *dvar = DvarRecord{};
        // Appended in order of creation and only marked unsorted, so that declaring many dvars
        // costs one sort at the next sorted walk instead of one per dvar.
        dvar_registry.sorted[dvar_registry.count] = dvar;
        dvar_registry.sortedValid = false;
        ++dvar_registry.count;

        dvar->type = static_cast<uint8_t>(type);
        // A set command's name may be temporary, so an external dvar gets its own copy. An owner's
        // name is kept by pointer and must outlive the dvar.
        dvar->name = (flags & DVAR_FLAG_EXTERNAL) ? Com_DuplicateString(name, 0) : name;
        if (type == DVAR_TYPE_STRING)
        {
            // The three values start as one shared copy, so the caller's text need not outlive
            // this call.
            const char *copy = Com_DuplicateString(Dvar_SafeText(value.string), 0);
            dvar->current.string = copy;
            dvar->latched.string = copy;
            dvar->resetValue.string = copy;
        }
        else
        {
            dvar->current = value;
            dvar->latched = value;
            dvar->resetValue = value;
        }
        dvar->domain = domain;
        dvar->modified = 0;
        dvar->flags = flags;
        // Applied whatever flags were passed, so a password dvar is masked even if its declaration
        // did not ask for it.
        if (Dvar_IsSecretName(name))
            dvar->flags |= DVAR_FLAG_SECRET;
        dvar->description = description;

        // The new record goes to the front of its bucket's chain. hashNext must be set before the
        // bucket is changed, or the older records would be lost to lookups.
        const int bucket = Dvar_HashName(dvar->name);
        dvar->hashNext = dvar_registry.hashTable[bucket];
        dvar_registry.hashTable[bucket] = dvar;
        return dvar;
    }

    // Both facts are read before the branches, because an adoption clears the external flag on the
    // record.
    const bool wasExternal = (dvar->flags & DVAR_FLAG_EXTERNAL) != 0;
    const bool isExternal = (flags & DVAR_FLAG_EXTERNAL) != 0;
    if (wasExternal && !isExternal)
        Dvar_Adopt(dvar, name, type, flags, value, domain);
    else if (wasExternal && isExternal && dvar->type != type)
        Dvar_Reinitialize(dvar, type, flags, value, domain);

    dvar->flags |= flags;
    // A null description leaves the earlier one in place.
    if (description)
        dvar->description = description;

    // With cheats off, a cheat dvar is brought back to its default. The latched value is reset as
    // well, or the waiting value could still take effect later. Before sv_cheats exists this step
    // is skipped.
    if ((dvar->flags & DVAR_FLAG_CHEAT) && dvar_registry.svCheats && !dvar_registry.svCheats->current.enabled)
    {
        Dvar_SetValueChecked(dvar, dvar->resetValue, DVAR_SOURCE_INTERNAL);
        Dvar_SetLatchedValue(dvar, dvar->resetValue);
    }
    // A new declaration is the moment at which the waiting value of a latched dvar is applied. It
    // follows the cheat step, so a cheat dvar gets its default here and not the value that was
    // waiting.
    if (dvar->flags & DVAR_FLAG_LATCHED)
        Dvar_SetValueChecked(dvar, dvar->latched, DVAR_SOURCE_INTERNAL);
    return dvar;
}

DvarRecord *Dvar_DeclareBool(const char *name, bool value, uint16_t flags, const char *description)
{
    // The slot is zeroed as a whole before one member is set, so the bytes the type does not use
    // have a known value. The other declarations do the same.
    DvarValueSlot slot{};
    slot.enabled = value;
    DvarDomain domain{};
    return Dvar_DeclareVariant(name, DVAR_TYPE_BOOL, flags, slot, domain, description);
}

DvarRecord *Dvar_DeclareInt(const char *name, int32_t value, int32_t min, int32_t max, uint16_t flags,
                            const char *description)
{
    DvarValueSlot slot{};
    slot.integer = value;
    DvarDomain domain{};
    // INT32_MIN and INT32_MAX stand for an open end: Dvar_DescribeDomain then leaves that limit
    // out of its text.
    domain.integer.min = min;
    domain.integer.max = max;
    return Dvar_DeclareVariant(name, DVAR_TYPE_INT, flags, slot, domain, description);
}

DvarRecord *Dvar_DeclareFloat(const char *name, float value, float min, float max, uint16_t flags,
                              const char *description)
{
    DvarValueSlot slot{};
    slot.value = value;
    DvarDomain domain{};
    // An open end is given as -FLT_MAX or FLT_MAX, which Dvar_DescribeDomain recognises by exact
    // comparison.
    domain.value.min = min;
    domain.value.max = max;
    return Dvar_DeclareVariant(name, DVAR_TYPE_FLOAT, flags, slot, domain, description);
}

namespace
{
// A vector dvar of the count components: every component bound by min and
// max.
DvarRecord *Dvar_DeclareVector(const char *name, int type, const float *components, int count, float min, float max,
                               uint16_t flags, const char *description)
{
    // Components beyond count stay 0, so a two-component vector carries zeros in the rest of its
    // slot.
    DvarValueSlot slot{};
    for (int i = 0; i < count; i++)
        slot.vector[i] = components[i];
    DvarDomain domain{};
    domain.value.min = min;
    domain.value.max = max;
    return Dvar_DeclareVariant(name, type, flags, slot, domain, description);
}
}  // namespace

DvarRecord *Dvar_DeclareVec2(const char *name, float x, float y, float min, float max, uint16_t flags,
                             const char *description)
{
    const float components[] = {x, y};
    return Dvar_DeclareVector(name, DVAR_TYPE_VEC2, components, 2, min, max, flags, description);
}

DvarRecord *Dvar_DeclareVec3(const char *name, float x, float y, float z, float min, float max, uint16_t flags,
                             const char *description)
{
    const float components[] = {x, y, z};
    return Dvar_DeclareVector(name, DVAR_TYPE_VEC3, components, 3, min, max, flags, description);
}

DvarRecord *Dvar_DeclareVec4(const char *name, float x, float y, float z, float w, float min, float max, uint16_t flags,
                             const char *description)
{
    const float components[] = {x, y, z, w};
    return Dvar_DeclareVector(name, DVAR_TYPE_VEC4, components, 4, min, max, flags, description);
}

DvarRecord *Dvar_DeclareString(const char *name, const char *value, uint16_t flags, const char *description)
{
    DvarValueSlot slot{};
    // Holds the caller's pointer just for the call; Dvar_DeclareVariant stores copies in the
    // record.
    slot.string = Dvar_SafeText(value);
    DvarDomain domain{};
    return Dvar_DeclareVariant(name, DVAR_TYPE_STRING, flags, slot, domain, description);
}

DvarRecord *Dvar_DeclareEnum(const char *name, const char *const *valueNames, int32_t defaultIndex, uint16_t flags,
                             const char *description)
{
    DvarValueSlot slot{};
    slot.integer = defaultIndex;
    DvarDomain domain{};
    // The list must end with a null pointer. For {"off", "on", nullptr} the count is 2 and the
    // valid defaults are 0 and 1. A null or empty list has count 0, so any default is refused
    // below.
    int32_t count = 0;
    if (valueNames)
    {
        while (valueNames[count])
            ++count;
    }
    // A default that names no value would leave the dvar with no valid
    // value to fall back on.
    if (defaultIndex < 0 || defaultIndex >= count)
        Com_RaiseError(ERR_DROP, "enum dvar '%s' declared with default %i outside its %i values", name ? name : "",
                       defaultIndex, count);
    domain.enumeration.stringCount = count;
    // The list itself is not copied, so the array and its strings must live as long as the dvar
    // uses them.
    domain.enumeration.strings = valueNames;
    return Dvar_DeclareVariant(name, DVAR_TYPE_ENUM, flags, slot, domain, description);
}

DvarRecord *Dvar_DeclareColor(const char *name, float red, float green, float blue, float alpha, uint16_t flags,
                              const char *description)
{
    DvarValueSlot slot{};
    slot.color[0] = Dvar_ColorByte(red, 0.501f);
    slot.color[1] = Dvar_ColorByte(green, 0.501f);
    slot.color[2] = Dvar_ColorByte(blue, 0.501f);
    slot.color[3] = Dvar_ColorByte(alpha, 0.501f);
    DvarDomain domain{};
    return Dvar_DeclareVariant(name, DVAR_TYPE_COLOR, flags, slot, domain, description);
}

// --- Lookup and iteration -----------------------------------------------------------

uint32_t Dvar_NameSearchCount() { return dvar_nameSearches.load(std::memory_order_relaxed); }

// Returns null for an unknown name and raises an error for a null one.
DvarRecord *Dvar_Lookup(const char *name)
{
    Dvar_CheckName(name);
    return Dvar_FindInHash(name);
}

// The index follows the order of declaration, not the alphabet, and stays with its record until
// shutdown.
DvarRecord *Dvar_RecordAt(int index)
{
    if (index < 0 || index >= dvar_registry.count)
        return nullptr;
    return &dvar_registry.pool[index];
}

int Dvar_Count() { return dvar_registry.count; }

void Dvar_EnsureSorted()
{
    if (dvar_registry.sortedValid)
        return;
    // Moves pointers only. The records stay where they are in the pool, so the hash chains and the
    // pointers held by owners are unaffected.
    std::sort(dvar_registry.sorted, dvar_registry.sorted + dvar_registry.count, Dvar_SortBefore);
    dvar_registry.sortedValid = true;
}

void Dvar_ForEachSorted(void (*callback)(const DvarRecord *dvar, void *userData), void *userData)
{
    Dvar_EnsureSorted();
    // The count is read again on each pass, so a dvar that the callback declares is appended and
    // still visited, though out of order. The list is sorted again at the next walk.
    for (int i = 0; i < dvar_registry.count; ++i)
        callback(dvar_registry.sorted[i], userData);
}

void Dvar_ForEachSortedRecord(void (*callback)(const DvarRecord *dvar))
{
    Dvar_EnsureSorted();
    for (int i = 0; i < dvar_registry.count; ++i)
        callback(dvar_registry.sorted[i]);
}

bool Dvar_IsValidName(const char *text)
{
    if (!text)
        return false;
    for (; *text; ++text)
    {
        // std::isalnum is undefined for negative values, which a plain char can hold for bytes
        // above 127. An empty text passes this test, so a caller that needs a name has to check
        // for that itself.
        const unsigned char c = static_cast<unsigned char>(*text);
        if (!std::isalnum(c) && c != '_')
            return false;
    }
    return true;
}

// --- Value text and parsing ---------------------------------------------------------

const char *Dvar_ValueToString(const DvarRecord *dvar, DvarValueSlot value)
{
    // Only the type and domain are taken from the record, so the caller can format its current,
    // latched, reset or a proposed value alike. The results of Com_FormatTemp are temporary: copy
    // them if they have to last.
    switch (dvar->type)
    {
    case DVAR_TYPE_BOOL:
        return value.enabled ? "1" : "0";
    case DVAR_TYPE_FLOAT:
        // %g keeps six significant digits, so the text can differ slightly from the stored value:
        // 0.1234567 becomes "0.123457".
        return Com_FormatTemp("%g", static_cast<double>(value.value));
    case DVAR_TYPE_VEC2:
        return Com_FormatTemp("%g %g", static_cast<double>(value.vector[0]), static_cast<double>(value.vector[1]));
    case DVAR_TYPE_VEC3:
        return Com_FormatTemp("%g %g %g", static_cast<double>(value.vector[0]), static_cast<double>(value.vector[1]),
                              static_cast<double>(value.vector[2]));
    case DVAR_TYPE_VEC4:
        return Com_FormatTemp("%g %g %g %g", static_cast<double>(value.vector[0]), static_cast<double>(value.vector[1]),
                              static_cast<double>(value.vector[2]), static_cast<double>(value.vector[3]));
    case DVAR_TYPE_INT:
        return Com_FormatTemp("%i", value.integer);
    case DVAR_TYPE_ENUM:
        if (dvar->domain.enumeration.stringCount <= 0)
            return "";
        if (value.integer < 0 || value.integer >= dvar->domain.enumeration.stringCount)
            return Com_FormatTemp("%i", value.integer);  // no value has it: shown in refusal messages
        return dvar->domain.enumeration.strings[value.integer];
    case DVAR_TYPE_STRING:
        // The precision keeps an over-long text within one formatting buffer.
        return Com_FormatTemp("%.32767s", Dvar_SafeText(value.string));
    // Shown as fractions, the form Dvar_ParseColor reads. Byte 128 prints as 0.501961 and is read
    // back as 128, so the six digits lose nothing.
    case DVAR_TYPE_COLOR:
        return Com_FormatTemp("%g %g %g %g", value.color[0] / 255.0, value.color[1] / 255.0, value.color[2] / 255.0,
                              value.color[3] / 255.0);
    default:
        return "";
    }
}

const char *Dvar_CurrentText(const DvarRecord *dvar) { return Dvar_ValueToString(dvar, dvar->current); }

const char *Dvar_LatchedText(const DvarRecord *dvar) { return Dvar_ValueToString(dvar, dvar->latched); }

const char *Dvar_ResetText(const DvarRecord *dvar) { return Dvar_ValueToString(dvar, dvar->resetValue); }

const char *Dvar_DisplayText(const DvarRecord *dvar, DvarValueSlot value)
{
    // An empty secret is shown as empty, so it can still be seen that no value is set.
    const char *text = Dvar_ValueToString(dvar, value);
    if ((dvar->flags & DVAR_FLAG_SECRET) && text[0])
        return DVAR_SECRET_MASK;
    return text;
}

bool Dvar_IsSecretName(const char *name)
{
    // Looks at the end of the name only and ignores case: "my_Password" is secret, "password_hint"
    // is not. The length test comes first, or a shorter name would be read from before its start.
    static const char suffix[] = "password";
    const int suffixLength = static_cast<int>(sizeof(suffix)) - 1;
    const int length = name ? static_cast<int>(std::strlen(name)) : 0;
    return length >= suffixLength && !I_CompareCaseless(name + length - suffixLength, suffix);
}

// An index without a name gives an empty text here, while Dvar_ValueToString shows the number.
const char *Dvar_EnumValueName(const DvarRecord *dvar)
{
    const int32_t index = dvar->current.integer;
    if (dvar->domain.enumeration.stringCount <= 0 || index < 0 || index >= dvar->domain.enumeration.stringCount)
        return "";
    return dvar->domain.enumeration.strings[index];
}

// Tries a full name first, then an index, then the start of a name. With {"640x480", "1024x768"},
// "1" is index 1 and "1024", too large for an index, matches the start of the second name. "640x"
// is refused because it is neither a full name nor all digits.
int32_t Dvar_ParseEnumIndex(DvarDomain domain, const char *text)
{
    text = Dvar_SafeText(text);
    const int32_t count = domain.enumeration.stringCount;
    for (int32_t i = 0; i < count; ++i)
    {
        if (!I_CompareCaseless(text, domain.enumeration.strings[i]))
            return i;
    }
    // Empty text selects the first value unless a value is itself named by the empty text, which
    // the loop above finds.
    if (!text[0])
        return count > 0 ? 0 : DVAR_INVALID_ENUM_INDEX;
    // A minus sign is not a digit, so the number below cannot be negative and needs no lower test.
    for (const char *c = text; *c; ++c)
    {
        if (*c < '0' || *c > '9')
            return DVAR_INVALID_ENUM_INDEX;
    }
    const int32_t number = Dvar_TextToInt(text);
    if (number < count)
        return number;
    // Reached only with digits that are too large for an index. If several names start with them,
    // the first in the list wins.
    const int length = static_cast<int>(std::strlen(text));
    for (int32_t i = 0; i < count; ++i)
    {
        if (!I_CompareCaselessN(text, domain.enumeration.strings[i], length))
            return i;
    }
    return DVAR_INVALID_ENUM_INDEX;
}

void Dvar_ParseColor(const char *text, uint8_t color[4])
{
    // Components missing from the text stay 0, alpha included: "1 0.5" gives the bytes 255, 128,
    // 0, 0.
    float components[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    std::sscanf(Dvar_SafeText(text), "%g %g %g %g", &components[0], &components[1], &components[2], &components[3]);
    for (int i = 0; i < 4; ++i)
        color[i] = Dvar_ColorByte(components[i], 0.5f);
}

DvarValueSlot Dvar_ParseValue(int type, DvarDomain domain, const char *text)
{
    text = Dvar_SafeText(text);
    // The zeroed slot supplies the components that sscanf does not reach, so "1 2" read as a vec3
    // gives 1, 2, 0. The result is not checked against the domain; use Dvar_ClampToDomain or
    // Dvar_ValueInDomain for that.
    DvarValueSlot value{};
    switch (type)
    {
    case DVAR_TYPE_BOOL:
        value.enabled = Dvar_TextToInt(text) != 0;
        break;
    case DVAR_TYPE_FLOAT:
        value.value = Dvar_TextToFloat(text);
        break;
    case DVAR_TYPE_VEC2:
        std::sscanf(text, "%g %g", &value.vector[0], &value.vector[1]);
        break;
    case DVAR_TYPE_VEC3:
        // Accepts the bracketed form with commas, such as "(1, 2, 3)", besides the plain numbers
        // that Dvar_ValueToString writes.
        if (text[0] == '(')
            std::sscanf(text, "( %g, %g, %g )", &value.vector[0], &value.vector[1], &value.vector[2]);
        else
            std::sscanf(text, "%g %g %g", &value.vector[0], &value.vector[1], &value.vector[2]);
        break;
    case DVAR_TYPE_VEC4:
        std::sscanf(text, "%g %g %g %g", &value.vector[0], &value.vector[1], &value.vector[2], &value.vector[3]);
        break;
    case DVAR_TYPE_INT:
        value.integer = Dvar_TextToInt(text);
        break;
    case DVAR_TYPE_ENUM:
        // Can be DVAR_INVALID_ENUM_INDEX, which must not be used to index the list of names.
        value.integer = Dvar_ParseEnumIndex(domain, text);
        break;
    case DVAR_TYPE_STRING:
        // Not a copy: the slot points at the caller's text, which has to last until the value is
        // stored.
        value.string = text;
        break;
    case DVAR_TYPE_COLOR:
        Dvar_ParseColor(text, value.color);
        break;
    default:
        break;
    }
    return value;
}

void Dvar_ColorToFloats(const DvarRecord *dvar, float color[4])
{
    // Values of other types pass through bytes too, so the result is always a multiple of 1/255
    // from 0 to 1. A vector component of 0.5 comes back as 128 / 255, about 0.502, and one of 3
    // comes back as 1.
    uint8_t bytes[4];
    if (dvar->type == DVAR_TYPE_COLOR)
        std::memcpy(bytes, dvar->current.color, sizeof(bytes));
    else
        Dvar_ParseColor(Dvar_CurrentText(dvar), bytes);
    for (int i = 0; i < 4; ++i)
        color[i] = bytes[i] / 255.0f;
}

bool Dvar_ValueInDomain(int type, DvarValueSlot value, DvarDomain domain)
{
    switch (type)
    {
    case DVAR_TYPE_BOOL:
    case DVAR_TYPE_STRING:
    case DVAR_TYPE_COLOR:
        return true;
    case DVAR_TYPE_FLOAT:
    case DVAR_TYPE_VEC2:
    case DVAR_TYPE_VEC3:
    case DVAR_TYPE_VEC4:
        for (int i = 0; i < Dvar_VectorSize(type); ++i)
        {
            // Written as a negated range test so that NaN is refused; testing for below or above
            // the limits would accept it.
            if (!(value.vector[i] >= domain.value.min && value.vector[i] <= domain.value.max))
                return false;
        }
        return true;
    case DVAR_TYPE_INT:
        return value.integer >= domain.integer.min && value.integer <= domain.integer.max;
    case DVAR_TYPE_ENUM:
        if (value.integer >= 0 && value.integer < domain.enumeration.stringCount)
            return true;
        // An enum without any values accepts index 0, since it has no other index to hold.
        return value.integer == 0 && domain.enumeration.stringCount == 0;
    default:
        return false;
    }
}

bool Dvar_ValuesEqual(int type, DvarValueSlot a, DvarValueSlot b)
{
    switch (type)
    {
    case DVAR_TYPE_BOOL:
        return a.enabled == b.enabled;
    case DVAR_TYPE_FLOAT:
    case DVAR_TYPE_VEC2:
    case DVAR_TYPE_VEC3:
    case DVAR_TYPE_VEC4:
        for (int i = 0; i < Dvar_VectorSize(type); ++i)
        {
            // Exact comparison, without a tolerance: the smallest change counts as a new value,
            // and NaN differs even from itself.
            if (!(a.vector[i] == b.vector[i]))
                return false;
        }
        return true;
    case DVAR_TYPE_INT:
    case DVAR_TYPE_ENUM:
        return a.integer == b.integer;
    case DVAR_TYPE_COLOR:
        return !std::memcmp(a.color, b.color, sizeof(a.color));
    case DVAR_TYPE_STRING:
        // Slots that share a copy are settled by the pointer alone. Otherwise the text decides,
        // with case, and null equals empty.
        if (a.string == b.string)
            return true;
        return !std::strcmp(Dvar_SafeText(a.string), Dvar_SafeText(b.string));
    default:
        return false;
    }
}

const char *Dvar_DescribeDomain(int type, DvarDomain domain, char *buffer, int size, int *lineCountOut)
{
    // Set before the early return, so the caller can read it in any case. It counts the listed
    // enum values and stays 0 for other types.
    if (lineCountOut)
        *lineCountOut = 0;
    if (!buffer || size <= 0)
        return buffer;
    buffer[0] = 0;

    // Read for all types but used only in the float and vector cases, where these members hold the
    // limits.
    const float fmin = domain.value.min;
    const float fmax = domain.value.max;
    const bool hasFloatMin = fmin != -FLT_MAX;
    const bool hasFloatMax = fmax != FLT_MAX;
    switch (type)
    {
    case DVAR_TYPE_BOOL:
        Com_FormatBuffer(buffer, size, "Domain is 0 or 1");
        break;
    case DVAR_TYPE_FLOAT:
        if (hasFloatMin && hasFloatMax)
            Com_FormatBuffer(buffer, size, "Domain is any number from %g to %g", static_cast<double>(fmin),
                             static_cast<double>(fmax));
        else if (hasFloatMin)
            Com_FormatBuffer(buffer, size, "Domain is any number %g or bigger", static_cast<double>(fmin));
        else if (hasFloatMax)
            Com_FormatBuffer(buffer, size, "Domain is any number %g or smaller", static_cast<double>(fmax));
        else
            Com_FormatBuffer(buffer, size, "Domain is any number");
        break;
    case DVAR_TYPE_VEC2:
    case DVAR_TYPE_VEC3:
    case DVAR_TYPE_VEC4: {
        const int dimension = Dvar_VectorSize(type);
        if (hasFloatMin && hasFloatMax)
            Com_FormatBuffer(buffer, size, "Domain is any %iD vector with components from %g to %g", dimension,
                             static_cast<double>(fmin), static_cast<double>(fmax));
        else if (hasFloatMin)
            Com_FormatBuffer(buffer, size, "Domain is any %iD vector with components %g or bigger", dimension,
                             static_cast<double>(fmin));
        else if (hasFloatMax)
            Com_FormatBuffer(buffer, size, "Domain is any %iD vector with components %g or smaller", dimension,
                             static_cast<double>(fmax));
        else
            Com_FormatBuffer(buffer, size, "Domain is any %iD vector", dimension);
        break;
    }
    case DVAR_TYPE_INT: {
        const bool hasMin = domain.integer.min != INT32_MIN;
        const bool hasMax = domain.integer.max != INT32_MAX;
        if (hasMin && hasMax)
            Com_FormatBuffer(buffer, size, "Domain is any integer from %i to %i", domain.integer.min,
                             domain.integer.max);
        else if (hasMin)
            Com_FormatBuffer(buffer, size, "Domain is any integer %i or bigger", domain.integer.min);
        else if (hasMax)
            Com_FormatBuffer(buffer, size, "Domain is any integer %i or smaller", domain.integer.max);
        else
            Com_FormatBuffer(buffer, size, "Domain is any integer");
        break;
    }
    case DVAR_TYPE_ENUM: {
        int length = 0;
        Dvar_AppendText(buffer, size, &length, "Domain is one of the following:");
        for (int32_t i = 0; i < domain.enumeration.stringCount; ++i)
        {
            char line[1024];
            const int lineLength =
                Com_FormatBuffer(line, sizeof(line), "\n  %2i: %s", i, domain.enumeration.strings[i]);
            // Stops before a line that would not fit whole, so the list ends after a complete
            // entry. With size 1024 and 1000 characters used, a line of 23 still fits and one of
            // 24 does not.
            if (lineLength < 0 || lineLength >= static_cast<int>(sizeof(line)) || length + lineLength > size - 1)
                break;
            Dvar_AppendText(buffer, size, &length, line);
            if (lineCountOut)
                ++*lineCountOut;
        }
        break;
    }
    case DVAR_TYPE_STRING:
        Com_FormatBuffer(buffer, size, "Domain is any text");
        break;
    case DVAR_TYPE_COLOR:
        Com_FormatBuffer(buffer, size, "Domain is any 4-component color, in RGBA format");
        break;
    default:
        break;
    }
    // Guarantees a terminated text whatever the formatting call left in the last byte.
    buffer[size - 1] = 0;
    return buffer;
}

void Dvar_PrintDomain(int type, DvarDomain domain)
{
    char text[1024];
    Com_PrintToChannel(CON_CHANNEL_SYSTEM, "  %s\n", Dvar_DescribeDomain(type, domain, text, sizeof(text)));
}

bool Dvar_HasLatchedValue(const DvarRecord *dvar)
{
    // Compares values, not pointers, so a string latched as a separate copy of the same text does
    // not count as waiting.
    return !Dvar_ValuesEqual(dvar->type, dvar->latched, dvar->current);
}

// --- Reading by name ------------------------------------------------------------------

bool Dvar_LookupBool(const char *name)
{
    const DvarRecord *dvar = Dvar_Lookup(name);
    if (!dvar)
        return false;
    if (dvar->type == DVAR_TYPE_BOOL)
        return dvar->current.enabled;
    // Other types go through their text, of which only the leading integer counts: a float of 0.5
    // and an enum value named "on" both give false.
    return Dvar_TextToInt(Dvar_CurrentText(dvar)) != 0;
}

int32_t Dvar_LookupInt(const char *name)
{
    const DvarRecord *dvar = Dvar_Lookup(name);
    if (!dvar)
        return 0;
    // An enum answers with its index, even when its name looks like a number. A bool goes through
    // the text and gives 0 or 1.
    if (dvar->type == DVAR_TYPE_INT || dvar->type == DVAR_TYPE_ENUM)
        return dvar->current.integer;
    return Dvar_TextToInt(Dvar_CurrentText(dvar));
}

float Dvar_LookupFloat(const char *name)
{
    const DvarRecord *dvar = Dvar_Lookup(name);
    if (!dvar)
        return 0.0f;
    if (dvar->type == DVAR_TYPE_FLOAT)
        return dvar->current.value;
    // Reads the first number of the text, so a vector answers with its first component and an int
    // with its value.
    return Dvar_TextToFloat(Dvar_CurrentText(dvar));
}

const char *Dvar_LookupString(const char *name)
{
    const DvarRecord *dvar = Dvar_Lookup(name);
    if (!dvar)
        return "";
    // Returns the record's own copy, not a temporary one. It is valid until the dvar's string
    // changes, so copy it before setting the dvar.
    if (dvar->type == DVAR_TYPE_STRING)
        return Dvar_SafeText(dvar->current.string);
    if (dvar->type == DVAR_TYPE_ENUM)
        return Dvar_EnumValueName(dvar);
    return Dvar_CurrentText(dvar);
}

void Dvar_LookupColor(const char *name, float color[4])
{
    const DvarRecord *dvar = Dvar_Lookup(name);
    if (!dvar)
    {
        // An unknown dvar reads as opaque white, so something drawn with a missing colour stays
        // visible.
        color[0] = color[1] = color[2] = color[3] = 1.0f;
        return;
    }
    Dvar_ColorToFloats(dvar, color);
}

void Dvar_LookupVec3(const char *name, float vector[3])
{
    // Cleared first, so an unknown dvar or one that is not a vector gives zeros, and a vec2 leaves
    // the third component at 0. The fourth component of a vec4 is dropped.
    vector[0] = vector[1] = vector[2] = 0.0f;
    const DvarRecord *dvar = Dvar_Lookup(name);
    if (!dvar)
        return;
    if (dvar->type == DVAR_TYPE_VEC3 || dvar->type == DVAR_TYPE_VEC4)
    {
        vector[0] = dvar->current.vector[0];
        vector[1] = dvar->current.vector[1];
        vector[2] = dvar->current.vector[2];
    }
    else if (dvar->type == DVAR_TYPE_VEC2)
    {
        vector[0] = dvar->current.vector[0];
        vector[1] = dvar->current.vector[1];
    }
}

// Differs from Dvar_LookupString in the enum case: an index without a name is given as its number
// and not as an empty text.
const char *Dvar_LookupAsText(const char *name)
{
    const DvarRecord *dvar = Dvar_Lookup(name);
    if (!dvar)
        return "";
    if (dvar->type == DVAR_TYPE_STRING)
        return Dvar_SafeText(dvar->current.string);
    return Dvar_CurrentText(dvar);
}

// --- Flags and state --------------------------------------------------------------------

void Dvar_SetFlagBits(const DvarRecord *dvar, uint16_t bits) { Dvar_Mutable(dvar)->flags |= bits; }

void Dvar_ClearFlag400All()
{
    // Walks the pool, so dvars that were declared but never looked up are covered too. Their other
    // flags are kept.
    for (int i = 0; i < dvar_registry.count; ++i)
        dvar_registry.pool[i].flags &= static_cast<uint16_t>(~DVAR_FLAG_SCRIPT_SERVER_INFO);
}

void Dvar_ResetModifiedFlag(const DvarRecord *dvar) { Dvar_Mutable(dvar)->modified = 0; }

void Dvar_SetModifiedFlag(const DvarRecord *dvar) { Dvar_Mutable(dvar)->modified = 1; }

void Dvar_UpdateEnumDomain(const DvarRecord *record, const char *const *valueNames)
{
    // Meant for enum dvars; the type is not tested, and for another type this would overwrite its
    // limits. The new list is kept by pointer and must outlive its use, as in Dvar_DeclareEnum.
    DvarRecord *dvar = Dvar_Mutable(record);
    int32_t count = 0;
    if (valueNames)
    {
        while (valueNames[count])
            ++count;
    }
    dvar->domain.enumeration.stringCount = count;
    dvar->domain.enumeration.strings = valueNames;
    // An index that still fits is kept even if it now names something else: index 1 of {"a", "b"}
    // becomes "c" after a change to {"b", "c"}.
    if (dvar->current.integer < 0 || dvar->current.integer >= count)
        dvar->current.integer = dvar->resetValue.integer;
    // Drops a value that was waiting, since its index was chosen from the old list.
    dvar->latched = dvar->current;
}
