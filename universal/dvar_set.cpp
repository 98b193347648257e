// Dvar assignment: the one checked set path with its sources and protection
// flags, latched changes, the typed setters and the setters by name (which
// create external dvars), reset and saved values, and dvar lists read from
// text.
#include "universal/dvar.h"
#include "universal/dvar_local.h"

#include "universal/com_error.h"
#include "universal/com_memfile.h"
#include "universal/com_memory.h"
#include "universal/com_parse.h"
#include "universal/com_print.h"
#include "universal/com_string.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace
{
// Brings each change of a dvar's value, whether typed, given as text or given by name, to
// Dvar_SetValueChecked. There the domain is checked first, then the protection flags and latching
// for console and server sources, and only then are the current and latched slots written. Setters
// whose value does not fit the dvar's type turn it into text and let the dvar parse it, and
// setters by name create an external string dvar when the name is unknown. Strings need extra care
// throughout, because the slots of one record may share a copy. The saved-dvar stream builds on
// the same path and keeps the replaced values so that Dvar_RestoreDvars_f can put them back.
const char DVAR_EXTERNAL_DESCRIPTION[] = "External Dvar";

// Longest text a set from text takes.
constexpr int DVAR_MAX_TEXT = 32767;
// Longest text Dvar_AssignFromString gives a string dvar.
constexpr int DVAR_MAX_STRING_TEXT = 1023;

// Creates the string dvar that stands for a name nobody has declared. The external flag is added
// to whatever flags the caller asks for.
DvarRecord *Dvar_CreateExternal(const char *name, const char *text, uint16_t flags)
{
    DvarValueSlot value{};
    value.string = text;
    DvarDomain domain{};
    return Dvar_DeclareVariant(name, DVAR_TYPE_STRING, static_cast<uint16_t>(flags | DVAR_FLAG_EXTERNAL), value, domain,
                               DVAR_EXTERNAL_DESCRIPTION);
}

uint8_t Dvar_ColorByteRounded(float component)
{
    // Written as a negated comparison so that a NaN, which fails every comparison, also becomes 0
    // and does not reach the conversion to a byte.
    if (!(component >= 0.0f))
        component = 0.0f;
    if (component > 1.0f)
        component = 1.0f;
    // Adding a half before rounding down gives the nearest byte: 0.5 gives 127.5 + 0.5 = 128, and
    // 1.0 gives 255.
    return static_cast<uint8_t>(std::floor(255.0f * component + 0.5f));
}

// current := value and latched := value for a string dvar, sharing copies
// as the record's slots allow.
void Dvar_StoreCurrentString(DvarRecord *dvar, const char *text)
{
    // The text may be the latched or the reset copy itself. With "a" current and "b" latched,
    // applying "b" makes current share the latched copy, and "a" is released unless the reset
    // value still uses it. Latched is stored second, from the new current text, so both end up on
    // one copy.
    Dvar_StoreStringInSlot(dvar, &dvar->current, text, &dvar->latched, &dvar->resetValue);
    Dvar_StoreStringInSlot(dvar, &dvar->latched, dvar->current.string, &dvar->current, nullptr);
}

}  // namespace

// Returns the message format for a refusal, with one %s for the dvar's name, or null when the
// change may go on. Sources other than console and server are not held back by these flags. The
// cheat flag binds the console alone, so a change from the server passes it.
const char *Dvar_RefusedChangeFormat(const DvarRecord *dvar, int source)
{
    if (source != DVAR_SOURCE_CONSOLE && source != DVAR_SOURCE_SERVER)
        return nullptr;
    if (dvar->flags & DVAR_FLAG_READ_ONLY)
        return "%s is read only.\n";
    if (dvar->flags & DVAR_FLAG_WRITE_PROTECTED)
        return "%s is write protected.\n";
    if (source == DVAR_SOURCE_CONSOLE && (dvar->flags & DVAR_FLAG_CHEAT) && !Dvar_CheatsEnabled())
        return "%s is cheat protected.\n";
    return nullptr;
}

namespace
{
// Does the work of Dvar_SetValueChecked. The depth is 0 for a caller's own value and 1 for the
// single retry with an enum's default.
void Dvar_SetValueCheckedDepth(DvarRecord *dvar, DvarValueSlot value, int source, int depth)
{
    if (dvar->type == DVAR_TYPE_STRING && !value.string)
        value.string = "";

    // Logged before any check, so the log also shows attempts that are refused below. The line
    // goes through "%s" because a percent sign in a value must not be read as a format.
    if (Com_IsLogFileOpen())
    {
        char line[1024];
        Com_FormatBuffer(line, sizeof(line), "      dvar set %s %s\n", dvar->name, Dvar_DisplayText(dvar, value));
        Com_PrintToChannel(CON_CHANNEL_LOGFILEONLY, "%s", line);
    }

    // The domain binds every source, internal ones included. Apart from the enum's retry, a value
    // outside it leaves the dvar unchanged.
    if (!Dvar_ValueInDomain(dvar->type, value, dvar->domain))
    {
        Com_PrintToChannel(CON_CHANNEL_ERROR, "'%s' is not a valid value for dvar '%s'\n",
                           Dvar_DisplayText(dvar, value), dvar->name);
        Dvar_PrintDomain(dvar->type, dvar->domain);
        // An invalid enum falls back to its default, unless the default
        // itself is out of the domain (the declaration stores it unchecked):
        // trying it again would never end.
        if (dvar->type == DVAR_TYPE_ENUM && depth == 0 && !Dvar_ValuesEqual(DVAR_TYPE_ENUM, value, dvar->resetValue))
            Dvar_SetValueCheckedDepth(dvar, dvar->resetValue, source, depth + 1);
        return;
    }

    if (source == DVAR_SOURCE_CONSOLE || source == DVAR_SOURCE_SERVER)
    {
        if (const char *refusal = Dvar_RefusedChangeFormat(dvar, source))
        {
            Com_PrintToChannel(CON_CHANNEL_ERROR, refusal, dvar->name);
            return;
        }
        // For the console and the server, a latched dvar changes only its latched slot, and
        // current stays as it is. Setting it back to its current value makes the two equal again,
        // which cancels the waiting change, and then no message is printed.
        if (dvar->flags & DVAR_FLAG_LATCHED)
        {
            Dvar_SetLatchedValue(dvar, value);
            if (Dvar_HasLatchedValue(dvar))
                Com_PrintToChannel(CON_CHANNEL_SYSTEM, "%s will be changed upon restarting.\n", dvar->name);
            return;
        }
    }

    // Nothing changes, so neither the modified mark nor the global flags are touched. A different
    // latched value is dropped all the same, because this set is the newer one.
    if (Dvar_ValuesEqual(dvar->type, value, dvar->current))
    {
        Dvar_SetLatchedValue(dvar, dvar->current);
        return;
    }

    // Collects the flags of all changed dvars, so code that watches one kind, such as archived
    // dvars, can test a single word instead of walking the registry.
    dvar_modifiedFlags |= dvar->flags;
    if (dvar->type == DVAR_TYPE_STRING)
    {
        Dvar_StoreCurrentString(dvar, value.string);
    }
    else
    {
        // Both slots are written, so that no older latched value is left waiting after a direct
        // change.
        dvar->current = value;
        dvar->latched = value;
    }
    dvar->modified = 1;
}
}  // namespace

// --- The set path --------------------------------------------------------------------

void Dvar_SetValueChecked(const DvarRecord *dvar, DvarValueSlot value, int source)
{
    Dvar_SetValueCheckedDepth(Dvar_Mutable(dvar), value, source, 0);
}

// --- Setting a record ------------------------------------------------------------------

void Dvar_AssignBoolWithSource(const DvarRecord *dvar, bool value, int source)
{
    // A dvar of another type gets "1" or "0" and parses it by its own rules.
    if (dvar->type != DVAR_TYPE_BOOL)
    {
        Dvar_AssignTextWithSource(dvar, value ? "1" : "0", source);
        return;
    }
    DvarValueSlot slot{};
    slot.enabled = value;
    Dvar_SetValueChecked(dvar, slot, source);
}

void Dvar_AssignBool(const DvarRecord *dvar, bool value)
{
    Dvar_AssignBoolWithSource(dvar, value, DVAR_SOURCE_INTERNAL);
}

void Dvar_AssignIntWithSource(const DvarRecord *dvar, int32_t value, int source)
{
    // An enum is set by its index, so it takes the integer directly, and the set path checks it
    // against the list of values.
    if (dvar->type != DVAR_TYPE_INT && dvar->type != DVAR_TYPE_ENUM)
    {
        Dvar_AssignTextWithSource(dvar, Com_FormatTemp("%i", value), source);
        return;
    }
    DvarValueSlot slot{};
    slot.integer = value;
    Dvar_SetValueChecked(dvar, slot, source);
}

void Dvar_AssignInt(const DvarRecord *dvar, int32_t value)
{
    Dvar_AssignIntWithSource(dvar, value, DVAR_SOURCE_INTERNAL);
}

void Dvar_AssignFloatWithSource(const DvarRecord *dvar, float value, int source)
{
    if (dvar->type != DVAR_TYPE_FLOAT)
    {
        // The "%g" format keeps six significant digits, so 0.1234567 reaches a dvar of another
        // type as 0.123457.
        Dvar_AssignTextWithSource(dvar, Com_FormatTemp("%g", static_cast<double>(value)), source);
        return;
    }
    DvarValueSlot slot{};
    slot.value = value;
    Dvar_SetValueChecked(dvar, slot, source);
}

void Dvar_AssignFloat(const DvarRecord *dvar, float value)
{
    Dvar_AssignFloatWithSource(dvar, value, DVAR_SOURCE_INTERNAL);
}

namespace
{
// The components as a dvar's text: "%g" each, one space between.
struct DvarComponentsText
{
    // A float printed with "%g" takes at most 12 characters, as in -1.17549e-38. Four of them with
    // three blanks and the terminator need 52 of the 64 bytes.
    char text[4 * 16];

    DvarComponentsText(const float *components, int count)
    {
        int used = 0;
        text[0] = 0;
        for (int i = 0; i < count; i++)
            used += std::snprintf(text + used, sizeof(text) - static_cast<size_t>(used), i ? " %g" : "%g",
                                  static_cast<double>(components[i]));
    }
};

// Sets the count components of a vector dvar of that type; a dvar of another
// type takes them as text and parses them as its own.
void Dvar_AssignVectorWithSource(const DvarRecord *dvar, int type, const float *components, int count, int source)
{
    if (dvar->type != type)
    {
        // The temporary lives until the end of the full expression, so its text stays valid for
        // the whole call.
        Dvar_AssignTextWithSource(dvar, DvarComponentsText(components, count).text, source);
        return;
    }
    // Cleared first, so components past count are zero and not leftover bytes.
    DvarValueSlot slot{};
    for (int i = 0; i < count; i++)
        slot.vector[i] = components[i];
    Dvar_SetValueChecked(dvar, slot, source);
}
}  // namespace

void Dvar_AssignVec2WithSource(const DvarRecord *dvar, float x, float y, int source)
{
    const float components[] = {x, y};
    Dvar_AssignVectorWithSource(dvar, DVAR_TYPE_VEC2, components, 2, source);
}

void Dvar_AssignVec2(const DvarRecord *dvar, float x, float y)
{
    Dvar_AssignVec2WithSource(dvar, x, y, DVAR_SOURCE_INTERNAL);
}

void Dvar_AssignVec3WithSource(const DvarRecord *dvar, float x, float y, float z, int source)
{
    const float components[] = {x, y, z};
    Dvar_AssignVectorWithSource(dvar, DVAR_TYPE_VEC3, components, 3, source);
}

void Dvar_AssignVec3(const DvarRecord *dvar, float x, float y, float z)
{
    Dvar_AssignVec3WithSource(dvar, x, y, z, DVAR_SOURCE_INTERNAL);
}

void Dvar_AssignVec4WithSource(const DvarRecord *dvar, float x, float y, float z, float w, int source)
{
    const float components[] = {x, y, z, w};
    Dvar_AssignVectorWithSource(dvar, DVAR_TYPE_VEC4, components, 4, source);
}

void Dvar_AssignVec4(const DvarRecord *dvar, float x, float y, float z, float w)
{
    Dvar_AssignVec4WithSource(dvar, x, y, z, w, DVAR_SOURCE_INTERNAL);
}

void Dvar_AssignColorWithSource(const DvarRecord *dvar, float red, float green, float blue, float alpha, int source)
{
    // Colors do not go through the vector setter because they are stored as bytes. Another type
    // gets the four components as text, neither clamped nor rounded.
    if (dvar->type != DVAR_TYPE_COLOR)
    {
        const float components[] = {red, green, blue, alpha};
        Dvar_AssignTextWithSource(dvar, DvarComponentsText(components, 4).text, source);
        return;
    }
    DvarValueSlot slot{};
    slot.color[0] = Dvar_ColorByteRounded(red);
    slot.color[1] = Dvar_ColorByteRounded(green);
    slot.color[2] = Dvar_ColorByteRounded(blue);
    slot.color[3] = Dvar_ColorByteRounded(alpha);
    Dvar_SetValueChecked(dvar, slot, source);
}

void Dvar_AssignColor(const DvarRecord *dvar, float red, float green, float blue, float alpha)
{
    Dvar_AssignColorWithSource(dvar, red, green, blue, alpha, DVAR_SOURCE_INTERNAL);
}

namespace
{
// The text cut to size - 1 bytes and terminated; only the bytes of the text
// are written (a set must not pay for clearing the whole buffer).
void Dvar_CopyText(char *copy, const char *text, int size)
{
    const size_t length = strnlen(text, static_cast<size_t>(size - 1));
    std::memcpy(copy, text, length);
    copy[length] = 0;
}
}  // namespace

void Dvar_AssignTextWithSource(const DvarRecord *dvar, const char *text, int source)
{
    // The text may sit in a rotating formatting buffer that the set path's
    // own formatting would overwrite.
    static char copy[DVAR_MAX_TEXT + 1];
    // The static buffer keeps 32 KB off the stack, but all calls share it, so the function must
    // not be entered again or from a second thread while a set is under way. A null text counts as
    // empty, and longer text is cut at 32767 bytes.
    Dvar_CopyText(copy, text ? text : "", sizeof(copy));

    DvarValueSlot value = Dvar_ParseValue(dvar->type, dvar->domain, copy);
    // An unknown enum name is reported here with the text as typed and then replaced by the
    // default, which still has to pass the protection checks of the set path.
    if (dvar->type == DVAR_TYPE_ENUM && value.integer == DVAR_INVALID_ENUM_INDEX)
    {
        Com_PrintToChannel(CON_CHANNEL_SYSTEM, "'%s' is not a valid value for dvar '%s'\n", copy, dvar->name);
        Dvar_PrintDomain(dvar->type, dvar->domain);
        value = dvar->resetValue;
    }
    Dvar_SetValueChecked(dvar, value, source);
}

void Dvar_AssignText(const DvarRecord *dvar, const char *text)
{
    Dvar_AssignTextWithSource(dvar, text, DVAR_SOURCE_INTERNAL);
}

void Dvar_AssignFromString(const DvarRecord *dvar, const char *text)
{
    if (!text)
        text = "";
    if (dvar->type == DVAR_TYPE_STRING)
    {
        // A local buffer is enough, since the set path takes a copy of its own for any string it
        // does not already hold. Text beyond 1023 bytes is cut.
        char copy[DVAR_MAX_STRING_TEXT + 1];
        Dvar_CopyText(copy, text, sizeof(copy));
        DvarValueSlot value{};
        value.string = copy;
        Dvar_SetValueChecked(dvar, value, DVAR_SOURCE_INTERNAL);
        return;
    }
    if (dvar->type != DVAR_TYPE_ENUM)
    {
        // Only an enum's domain holds value names; any other type parses the
        // text as its own kind of value.
        Dvar_AssignText(dvar, text);
        return;
    }
    DvarValueSlot value{};
    // An index outside the domain is not handled here: the set path reports it and falls back to
    // the default.
    value.integer = Dvar_ParseEnumIndex(dvar->domain, text);
    Dvar_SetValueChecked(dvar, value, DVAR_SOURCE_INTERNAL);
}

// --- Setting by name ---------------------------------------------------------------------

DvarRecord *Dvar_AssignTextByName(const char *name, const char *text)
{
    // A new dvar holds the text as it is, while an existing one parses it by its own type. The
    // other setters by name follow the same pattern.
    DvarRecord *dvar = Dvar_Lookup(name);
    if (!dvar)
        return Dvar_CreateExternal(name, text ? text : "", 0);
    Dvar_AssignText(dvar, text);
    return dvar;
}

// The creation flags count only when the dvar is created, and an existing one keeps its flags. The
// source, in turn, matters only for an existing dvar, since creating one meets no protection
// check.
DvarRecord *Dvar_AssignTextByNameWithSource(const char *name, const char *text, int source, uint16_t creationFlags)
{
    DvarRecord *dvar = Dvar_Lookup(name);
    if (!dvar)
        return Dvar_CreateExternal(name, text ? text : "", creationFlags);
    Dvar_AssignTextWithSource(dvar, text, source);
    return dvar;
}

DvarRecord *Dvar_AssignStringByName(const char *name, const char *text)
{
    DvarRecord *dvar = Dvar_Lookup(name);
    // Unlike an existing dvar, a new one is not held to the 1023-byte limit here.
    if (!dvar)
        return Dvar_CreateExternal(name, text ? text : "", 0);
    Dvar_AssignFromString(dvar, text);
    return dvar;
}

DvarRecord *Dvar_AssignBoolByName(const char *name, bool value)
{
    DvarRecord *dvar = Dvar_Lookup(name);
    // The number or truth value is kept as text, because an unknown name becomes a string dvar:
    // true is stored as "1".
    if (!dvar)
        return Dvar_CreateExternal(name, value ? "1" : "0", 0);
    Dvar_AssignBool(dvar, value);
    return dvar;
}

DvarRecord *Dvar_AssignIntByName(const char *name, int32_t value)
{
    DvarRecord *dvar = Dvar_Lookup(name);
    if (!dvar)
        return Dvar_CreateExternal(name, Com_FormatTemp("%i", value), 0);
    Dvar_AssignInt(dvar, value);
    return dvar;
}

DvarRecord *Dvar_AssignFloatByName(const char *name, float value)
{
    DvarRecord *dvar = Dvar_Lookup(name);
    if (!dvar)
        return Dvar_CreateExternal(name, Com_FormatTemp("%g", static_cast<double>(value)), 0);
    Dvar_AssignFloat(dvar, value);
    return dvar;
}

DvarRecord *Dvar_AssignVec2ByName(const char *name, float x, float y)
{
    DvarRecord *dvar = Dvar_Lookup(name);
    if (!dvar)
        return Dvar_CreateExternal(name, Com_FormatTemp("%g %g", static_cast<double>(x), static_cast<double>(y)), 0);
    Dvar_AssignVec2(dvar, x, y);
    return dvar;
}

DvarRecord *Dvar_AssignVec3ByName(const char *name, float x, float y, float z)
{
    DvarRecord *dvar = Dvar_Lookup(name);
    // The components are written in the form the typed setter uses for dvars of another type,
    // separated by single blanks.
    if (!dvar)
        return Dvar_CreateExternal(
            name, Com_FormatTemp("%g %g %g", static_cast<double>(x), static_cast<double>(y), static_cast<double>(z)),
            0);
    Dvar_AssignVec3(dvar, x, y, z);
    return dvar;
}

DvarRecord *Dvar_AssignVec4ByName(const char *name, float x, float y, float z, float w)
{
    DvarRecord *dvar = Dvar_Lookup(name);
    if (!dvar)
        return Dvar_CreateExternal(name,
                                   Com_FormatTemp("%g %g %g %g", static_cast<double>(x), static_cast<double>(y),
                                                  static_cast<double>(z), static_cast<double>(w)),
                                   0);
    Dvar_AssignVec4(dvar, x, y, z, w);
    return dvar;
}

DvarRecord *Dvar_AssignColorByName(const char *name, float red, float green, float blue, float alpha)
{
    DvarRecord *dvar = Dvar_Lookup(name);
    if (!dvar)
        return Dvar_CreateExternal(name,
                                   Com_FormatTemp("%g %g %g %g", static_cast<double>(red), static_cast<double>(green),
                                                  static_cast<double>(blue), static_cast<double>(alpha)),
                                   0);
    Dvar_AssignColor(dvar, red, green, blue, alpha);
    return dvar;
}

DvarRecord *Dvar_AssignFromConsole(const char *name, const char *text)
{
    DvarRecord *dvar = Dvar_Lookup(name);
    if (dvar)
        Dvar_AssignTextWithSource(dvar, text, DVAR_SOURCE_CONSOLE);
    else
        dvar = Dvar_CreateExternal(name, text ? text : "", 0);

    // While the defaults are being loaded, the value just set also becomes the reset value, so a
    // later reset returns to it and not to the declared default. The current slot is used, not the
    // text, so the reset value is one that has been parsed and accepted.
    if (dvar_registry.loadingDefaults)
    {
        dvar->flags |= DVAR_FLAG_DEFAULT_SET;
        Dvar_SetResetValue(dvar, dvar->current);
    }
    return dvar;
}

// --- Latched, reset and saved values ----------------------------------------------

void Dvar_SetLatchedValue(const DvarRecord *record, DvarValueSlot value)
{
    DvarRecord *dvar = Dvar_Mutable(record);
    // The slot must go through the string store, because a plain copy of the pointer would lose
    // track of which slots share a copy. A null string is stored as an empty one.
    if (dvar->type == DVAR_TYPE_STRING)
        Dvar_StoreStringInSlot(dvar, &dvar->latched, value.string ? value.string : "", &dvar->current,
                               &dvar->resetValue);
    else
        dvar->latched = value;
}

void Dvar_SetResetValue(const DvarRecord *record, DvarValueSlot value)
{
    DvarRecord *dvar = Dvar_Mutable(record);
    // Current and latched are offered for sharing, so a reset value equal to one of them costs no
    // new copy.
    if (dvar->type == DVAR_TYPE_STRING)
        Dvar_StoreStringInSlot(dvar, &dvar->resetValue, value.string ? value.string : "", &dvar->current,
                               &dvar->latched);
    else
        dvar->resetValue = value;
}

// Uses the internal source, since a console source would only latch the value again. Without a
// waiting change the two slots are equal and nothing is marked as modified.
void Dvar_ApplyLatchedValue(const DvarRecord *dvar) { Dvar_SetValueChecked(dvar, dvar->latched, DVAR_SOURCE_INTERNAL); }

void Dvar_ClearLatchedValue(const DvarRecord *dvar)
{
    if (Dvar_HasLatchedValue(dvar))
        Dvar_SetLatchedValue(dvar, dvar->current);
}

// Takes the ordinary set path, so with a console source a protected dvar refuses the reset and a
// latched one only latches it.
void Dvar_ResetToDefault(const DvarRecord *dvar, int source) { Dvar_SetValueChecked(dvar, dvar->resetValue, source); }

void Dvar_ResetFlagged(uint32_t flagMask, int source)
{
    for (int i = 0; i < dvar_registry.count; ++i)
    {
        DvarRecord *dvar = &dvar_registry.pool[i];
        // One matching bit of the mask is enough.
        if (dvar->flags & flagMask)
            Dvar_ResetToDefault(dvar, source);
    }
}

void Dvar_ResetCheatDvars()
{
    for (int i = 0; i < dvar_registry.count; ++i)
    {
        DvarRecord *dvar = &dvar_registry.pool[i];
        // The internal source matters here: from the console, the reset of a cheat dvar would be
        // refused as soon as cheats are off.
        if (dvar->flags & DVAR_FLAG_CHEAT)
            Dvar_ResetToDefault(dvar, DVAR_SOURCE_INTERNAL);
    }
}

// Puts back the values that Dvar_ReadFromSaveStream set aside. It does nothing unless the
// registry's restore dvar exists and is true. Dvars without a saved value are passed over, so a
// second call in a row changes nothing.
void Dvar_RestoreDvars_f()
{
    const DvarRecord *restore = dvar_registry.svRestoreDvars;
    if (!restore || !restore->current.enabled)
        return;
    for (int bucket = 0; bucket < DVAR_HASH_SIZE; ++bucket)
    {
        for (DvarRecord *dvar = dvar_registry.hashTable[bucket]; dvar; dvar = dvar->hashNext)
        {
            if (!dvar->hasSavedValue)
                continue;
            dvar->hasSavedValue = 0;
            Dvar_SetValueChecked(dvar, dvar->savedValue, DVAR_SOURCE_INTERNAL);
            if (dvar->type == DVAR_TYPE_STRING)
            {
                // Released only after the set, which still reads this text. The pointer is cleared
                // so that the copy cannot be released twice.
                if (dvar->savedValue.string)
                    Com_ReleaseString(dvar->savedValue.string, 0);
                dvar->savedValue.string = nullptr;
            }
        }
    }
}

// Compares current values only, so a change that is still latched does not count.
bool Dvar_AnyDiffersFromReset()
{
    for (int i = 0; i < dvar_registry.count; ++i)
    {
        const DvarRecord *dvar = &dvar_registry.pool[i];
        if (!Dvar_ValuesEqual(dvar->type, dvar->current, dvar->resetValue))
            return true;
    }
    return false;
}

// --- Lists ----------------------------------------------------------------------------------

int Dvar_CompareWithFile(const char *const *names, const bool *optional, int count, const char *text,
                         const char *fileName)
{
    // A negative count would turn into a huge size when it is cast for the vector below.
    if (count < 0)
        count = 0;
    // Every listed dvar starts from its default, so a name the file leaves
    // out does not keep a value from an earlier file.  A listed name that no
    // dvar has is passed over.
    for (int i = 0; i < count; ++i)
    {
        if (const DvarRecord *dvar = Dvar_Lookup(names[i]))
            Dvar_ResetToDefault(dvar, DVAR_SOURCE_INTERNAL);
    }

    std::vector<uint8_t> seen(static_cast<size_t>(count), 0);
    // The parse session is opened and closed once around the loop, so the loop must be left by
    // break and not by return.
    Com_BeginParseSession(fileName);
    const char *cursor = text;
    for (;;)
    {
        const char *token = Com_ReadToken(&cursor);
        if (!token[0])
            break;
        int match = -1;
        for (int i = 0; i < count; ++i)
        {
            // Names are compared without regard to case, and the first listed match is taken.
            if (!I_CompareCaseless(token, names[i]))
            {
                match = i;
                break;
            }
        }
        if (match >= 0)
        {
            // The value is read from the name's own line, so a name without a value does not
            // swallow the next line. If a name appears twice in the file, the later line wins.
            const char *value = Com_ReadTokenOnLine(&cursor);
            if (const DvarRecord *dvar = Dvar_Lookup(names[match]))
                Dvar_AssignTextWithSource(dvar, value, DVAR_SOURCE_INTERNAL);
            // Marked even if no dvar has this name: the check below asks what the file specified,
            // not what was set.
            seen[static_cast<size_t>(match)] = 1;
        }
        else
        {
            Com_PrintWarningToChannel(CON_CHANNEL_SYSTEM, "WARNING: unknown dvar '%s' in file '%s'\n", token, fileName);
        }
        // Whatever else stands on the line is dropped, so each line gives one name and one value.
        Com_SkipToLineEnd(&cursor);
    }
    Com_EndParseSession();

    // Without the optional array no name is required, and the result is 1 whatever the file left
    // out.
    if (!optional)
        return 1;
    bool complete = true;
    for (int i = 0; i < count; ++i)
    {
        if (seen[static_cast<size_t>(i)] || optional[i])
            continue;
        // The heading is printed once, before the first absent name, and complete then turns
        // false.
        if (complete)
            Com_PrintErrorToChannel(CON_CHANNEL_SYSTEM, "ERROR: the following dvars were not specified in file '%s'\n",
                                    fileName);
        complete = false;
        Com_PrintErrorToChannel(CON_CHANNEL_SYSTEM, "  %s\n", names[i]);
    }
    return complete ? 1 : 0;
}

// Writes one line with name and quoted value for each listed dvar. Returns 1 only if all of them
// were found and fitted. On failure the buffer still holds the whole lines written before.
int Dvar_DumpValuesToBuffer(const char *const *names, int count, char *buffer, int size)
{
    if (!buffer || size <= 0)
        return 0;
    buffer[0] = 0;
    int used = 0;
    for (int i = 0; i < count; ++i)
    {
        const DvarRecord *dvar = Dvar_Lookup(names[i]);
        if (!dvar)
            return 0;
        const int length =
            Com_FormatBuffer(buffer + used, size - used, "%s \"%s\"\n", dvar->name, Dvar_CurrentText(dvar));
        // The terminator needs a byte too: fov "80" with its line break has 9 characters and needs
        // 10 bytes, so with 9 left it fails. The partial line is then cut off again.
        if (length < 0 || length >= size - used)
        {
            buffer[used] = 0;
            return 0;
        }
        used += length;
    }
    return 1;
}

// --- Saved-dvar stream ------------------------------------------------------------------

namespace
{
constexpr int32_t DVAR_SAVE_STRING_MAX = 32767;

// Writes the length and then the bytes without a terminator, so the reader has to add its own.
void Dvar_WriteSaveText(MemFile *file, const char *text, int32_t length)
{
    MemFile_AppendInt(file, length);
    MemFile_AppendSmall(file, length, text);
}

// Reads one length of the stream; a length above the limit is damage.
int32_t Dvar_ReadSaveLength(MemFile *file)
{
    const int32_t length = MemFile_ReadInt(file);
    // Tested before anything is read with this length, because the reader's buffers hold just this
    // many bytes plus a terminator. A negative length is passed back, as it marks the end of the
    // stream.
    if (length > DVAR_SAVE_STRING_MAX)
        Com_RaiseError(ERR_DROP, "SAVE_STRING_MAX_SIZE exceeded in save game");
    return length;
}
}  // namespace

// Writes a name and a value for each dvar that has a bit of the mask. A dvar g_x with value 1
// becomes 3, g_x, 1, 1, and a final -1 ends the stream. Dvar_ReadFromSaveStream expects exactly
// this order.
void Dvar_WriteToSaveStream(MemFile *file, uint32_t flagMask)
{
    for (int bucket = 0; bucket < DVAR_HASH_SIZE; ++bucket)
    {
        for (DvarRecord *dvar = dvar_registry.hashTable[bucket]; dvar; dvar = dvar->hashNext)
        {
            if (!(dvar->flags & flagMask))
                continue;
            int32_t nameLength = static_cast<int32_t>(std::strlen(dvar->name));
            if (nameLength > DVAR_SAVE_STRING_MAX)
            {
                Com_PrintErrorToChannel(CON_CHANNEL_SYSTEM, "ERROR: Truncating dvar name '%s' in save game\n",
                                        dvar->name);
                nameLength = DVAR_SAVE_STRING_MAX;
            }
            Dvar_WriteSaveText(file, dvar->name, nameLength);

            const char *value = Dvar_CurrentText(dvar);
            int32_t valueLength = static_cast<int32_t>(std::strlen(value));
            // Cut to the limit that the reader enforces, since a longer entry would make the whole
            // stream fail to load.
            if (valueLength > DVAR_SAVE_STRING_MAX)
            {
                Com_PrintErrorToChannel(CON_CHANNEL_SYSTEM,
                                        "ERROR: Truncating dvar value '%s' for dvar '%s' in save game\n", value,
                                        dvar->name);
                valueLength = DVAR_SAVE_STRING_MAX;
            }
            Dvar_WriteSaveText(file, value, valueLength);
        }
    }
    MemFile_AppendInt(file, -1);
}

void Dvar_ReadFromSaveStream(MemFile *file)
{
    // Values set aside by an earlier read are put back first, so that the ones saved below are
    // those from before any load and not those of the previous stream.
    const DvarRecord *restore = dvar_registry.svRestoreDvars;
    if (restore && restore->current.enabled)
        Dvar_RestoreDvars_f();

    std::vector<char> name(DVAR_SAVE_STRING_MAX + 1);
    std::vector<char> value(DVAR_SAVE_STRING_MAX + 1);
    for (;;)
    {
        const int32_t nameLength = Dvar_ReadSaveLength(file);
        // A negative length in place of a name is the regular end. A failed read stops here as
        // well.
        if (file->failed || nameLength < 0)
            return;
        MemFile_ReadData(file, nameLength, name.data());
        name[nameLength] = 0;
        const int32_t valueLength = Dvar_ReadSaveLength(file);
        // The end mark may stand only where a name is due, so a negative length for a value means
        // damage.
        if (valueLength < 0)
            Com_RaiseError(ERR_DROP, "SAVE_STRING_MAX_SIZE exceeded in save game");
        MemFile_ReadData(file, valueLength, value.data());
        // Checked before the lookup, so an entry whose value was cut short changes no dvar.
        if (file->failed)
            return;
        value[valueLength] = 0;

        DvarRecord *dvar = Dvar_Lookup(name.data());
        // An unknown name becomes an external string dvar. It has no earlier value to save, so a
        // later restore leaves it as it is.
        if (!dvar)
        {
            Dvar_CreateExternal(name.data(), value.data(), 0);
            continue;
        }
        // This dvar decides whether saved values are given back, so the stream must not change it.
        if (dvar == dvar_registry.svRestoreDvars)
            continue;
        // A value saved by an earlier read and not given back yet is replaced.
        if (dvar->hasSavedValue && dvar->type == DVAR_TYPE_STRING && dvar->savedValue.string)
            Com_ReleaseString(dvar->savedValue.string, 0);
        dvar->hasSavedValue = 1;
        dvar->savedValue = dvar->current;
        // The saved string needs a copy of its own, because the set below may release the one that
        // current holds.
        if (dvar->type == DVAR_TYPE_STRING)
            dvar->savedValue.string = Com_DuplicateString(dvar->current.string ? dvar->current.string : "", 0);
        // The internal source lets the value through to protected and latched dvars, while the
        // domain check still applies.
        Dvar_SetValueChecked(dvar, Dvar_ParseValue(dvar->type, dvar->domain, value.data()), DVAR_SOURCE_INTERNAL);
    }
}
