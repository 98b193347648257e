// Dvars: the engine's named, typed configuration variables.
//
// A subsystem declares each dvar it owns once at start-up (or again when it
// restarts), keeps the returned record pointer and reads the current value
// straight from the record.  Commands, configuration files, scripts and the
// server change values by name; every change goes through one checked set
// path that knows who asked for it (the set source).
//
// Records live in a fixed pool and never move, so the pointers stay valid for
// the life of the process.  The dvar system is used from the main thread only.
#pragma once

#include "universal/base.h"

constexpr int DVAR_MAX_COUNT = 4096;
constexpr int DVAR_HASH_SIZE = 256;

// --- Types ------------------------------------------------------------------

constexpr int DVAR_TYPE_BOOL = 0;    // "1" or "0"
constexpr int DVAR_TYPE_FLOAT = 1;   // "%g"
constexpr int DVAR_TYPE_VEC2 = 2;    // "%g %g"
constexpr int DVAR_TYPE_VEC3 = 3;    // "%g %g %g"
constexpr int DVAR_TYPE_VEC4 = 4;    // "%g %g %g %g"
constexpr int DVAR_TYPE_INT = 5;     // "%i"
constexpr int DVAR_TYPE_ENUM = 6;    // the selected value name
constexpr int DVAR_TYPE_STRING = 7;  // the text
constexpr int DVAR_TYPE_COLOR = 8;   // "%g %g %g %g" of each byte / 255
constexpr int DVAR_TYPE_COUNT = 9;

// --- Flags --------------------------------------------------------------------

constexpr uint16_t DVAR_FLAG_NONE = 0x0000;
constexpr uint16_t DVAR_FLAG_ARCHIVE = 0x0001;             // saved as a "seta" line
constexpr uint16_t DVAR_FLAG_USER_INFO = 0x0002;           // user information ("setu")
constexpr uint16_t DVAR_FLAG_SERVER_INFO = 0x0004;         // server information, config string 0 ("sets")
constexpr uint16_t DVAR_FLAG_SYSTEM_INFO = 0x0008;         // system information, config string 1
constexpr uint16_t DVAR_FLAG_WRITE_PROTECTED = 0x0010;     // only code changes it
constexpr uint16_t DVAR_FLAG_LATCHED = 0x0020;             // changes wait for the next declaration
constexpr uint16_t DVAR_FLAG_READ_ONLY = 0x0040;           // console and server changes refused
constexpr uint16_t DVAR_FLAG_CHEAT = 0x0080;               // console changes need sv_cheats
constexpr uint16_t DVAR_FLAG_CONFIG_STRING = 0x0100;       // published into config strings 21..148
constexpr uint16_t DVAR_FLAG_SCRIPT_SERVER_INFO = 0x0400;  // server information marked by a script
constexpr uint16_t DVAR_FLAG_SECRET = 0x0800;              // a password: its value is never echoed
constexpr uint16_t DVAR_FLAG_EXTERNAL = 0x4000;            // created before (or without) its owner's declaration
constexpr uint16_t DVAR_FLAG_DEFAULT_SET = 0x8000;         // set while loading defaults

// --- Set sources ----------------------------------------------------------------

constexpr int DVAR_SOURCE_INTERNAL = 0;  // code: domain check only
constexpr int DVAR_SOURCE_CONSOLE = 1;   // commands and configuration files: every check
constexpr int DVAR_SOURCE_SERVER = 2;    // the server: every check but the cheat check

// The value given by Dvar_ParseValue for an enum text that names no value.
constexpr int32_t DVAR_INVALID_ENUM_INDEX = -1337;

// --- Records ------------------------------------------------------------------

// One value; the record's type says which member is meant.  Bytes beyond the
// type's value are not read.
union DvarValueSlot
{
    bool enabled;
    float value;
    float vector[4];
    int32_t integer;
    const char *string;
    uint8_t color[4];  // red, green, blue, alpha, each 0..255
};
static_assert(sizeof(DvarValueSlot) == 16);

// The allowed values.  Float and vector dvars bound every component with
// value.min and value.max; an enum's names belong to the declarer and end with
// a null entry.  Booleans, strings and colours have no domain.
union DvarDomain
{
    struct
    {
        int32_t min;
        int32_t max;
    } integer;
    struct
    {
        float min;
        float max;
    } value;
    struct
    {
        int32_t stringCount;
        const char *const *strings;
    } enumeration;
};
static_assert(sizeof(DvarDomain) == 8);

struct DvarRecord
{
    const char *name;  // the declarer's text (a shared copy for external dvars)
    const char *description;
    uint16_t flags;
    uint8_t type;
    uint8_t modified;          // 1 after a change through the set path; owners clear it
    uint8_t hasSavedValue;     // 1 while savedValue holds a value to give back
    DvarValueSlot current;     // the value in force
    DvarValueSlot latched;     // takes effect at the next declaration; equals current otherwise
    DvarValueSlot resetValue;  // the default
    DvarValueSlot savedValue;
    DvarDomain domain;
    DvarRecord *hashNext;
};

// The flags of every dvar whose current value changed are added here; the
// parts that react to a kind of change clear the bits they have handled.
extern uint32_t dvar_modifiedFlags;

// --- Start-up and shutdown ----------------------------------------------------

// The first dvar operation of the process: declares sv_cheats and
// sv_restoreDvars and registers the dvar commands.  Prints nothing.
void Dvar_Startup();
// At quit: releases every string copy and empties the pool.
void Dvar_FreeStringValues();
bool Dvar_IsSystemUp();
// While on, console assignments also become the dvars' defaults.
void Dvar_SetLoadingDefaults(bool on);

// --- Declaration ----------------------------------------------------------------
// The name and the description are not copied: they must live as long as the
// process.  Declaring an existing name again only adds flags (and applies a
// latched value, or the default of a cheat dvar while cheats are off).

DvarRecord *Dvar_DeclareBool(const char *name, bool value, uint16_t flags, const char *description);
DvarRecord *Dvar_DeclareInt(const char *name, int32_t value, int32_t min, int32_t max, uint16_t flags,
                            const char *description);
DvarRecord *Dvar_DeclareFloat(const char *name, float value, float min, float max, uint16_t flags,
                              const char *description);
DvarRecord *Dvar_DeclareVec2(const char *name, float x, float y, float min, float max, uint16_t flags,
                             const char *description);
DvarRecord *Dvar_DeclareVec3(const char *name, float x, float y, float z, float min, float max, uint16_t flags,
                             const char *description);
DvarRecord *Dvar_DeclareVec4(const char *name, float x, float y, float z, float w, float min, float max, uint16_t flags,
                             const char *description);
// The value text is copied.
DvarRecord *Dvar_DeclareString(const char *name, const char *value, uint16_t flags, const char *description);
// valueNames ends with a null entry; defaultIndex selects the default.
DvarRecord *Dvar_DeclareEnum(const char *name, const char *const *valueNames, int32_t defaultIndex, uint16_t flags,
                             const char *description);
// Components 0..1, each stored as a byte.
DvarRecord *Dvar_DeclareColor(const char *name, float red, float green, float blue, float alpha, uint16_t flags,
                              const char *description);
DvarRecord *Dvar_DeclareVariant(const char *name, int type, uint16_t flags, DvarValueSlot value, DvarDomain domain,
                                const char *description);

// --- Lookup and iteration -------------------------------------------------------

// Case-insensitive; null when no dvar has the name.  A null name is a drop error.
DvarRecord *Dvar_Lookup(const char *name);
// Searches by name so far (every lookup, by-name read or set, declaration):
// code that runs every frame reads the records it keeps instead, which a test
// checks by this count standing still over frames.
uint32_t Dvar_NameSearchCount();
DvarRecord *Dvar_RecordAt(int index);
int Dvar_Count();
void Dvar_EnsureSorted();
// Calls back for every dvar in name order.
void Dvar_ForEachSorted(void (*callback)(const DvarRecord *dvar, void *userData), void *userData);
void Dvar_ForEachSortedRecord(void (*callback)(const DvarRecord *dvar));
// Letters, digits and '_' only; the empty text is valid, null is not.
bool Dvar_IsValidName(const char *text);

// --- Value text and parsing -----------------------------------------------------

// The value's text; numbers use the rotating Com_FormatTemp buffers, so use
// the text at once.
const char *Dvar_ValueToString(const DvarRecord *dvar, DvarValueSlot value);
const char *Dvar_CurrentText(const DvarRecord *dvar);
const char *Dvar_LatchedText(const DvarRecord *dvar);
const char *Dvar_ResetText(const DvarRecord *dvar);
const char *Dvar_EnumValueName(const DvarRecord *dvar);
// The text of value as listings, echoes and logs show it: a secret dvar's
// non-empty value is shown as DVAR_SECRET_MASK.
constexpr const char DVAR_SECRET_MASK[] = "********";
const char *Dvar_DisplayText(const DvarRecord *dvar, DvarValueSlot value);
// Whether a dvar of this name holds a password (its name ends in "password",
// in any letter case); such dvars get DVAR_FLAG_SECRET when they are made,
// also when a set command makes them before their owner declares them.
bool Dvar_IsSecretName(const char *name);
DvarValueSlot Dvar_ParseValue(int type, DvarDomain domain, const char *text);
void Dvar_ParseColor(const char *text, uint8_t color[4]);
void Dvar_ColorToFloats(const DvarRecord *dvar, float color[4]);
bool Dvar_ValueInDomain(int type, DvarValueSlot value, DvarDomain domain);
bool Dvar_ValuesEqual(int type, DvarValueSlot a, DvarValueSlot b);
// Writes the domain text (terminated within size); for enums lineCountOut
// receives the number of value lines written.  Returns buffer.
const char *Dvar_DescribeDomain(int type, DvarDomain domain, char *buffer, int size, int *lineCountOut = nullptr);
// Prints "  <domain text>" on the system channel.
void Dvar_PrintDomain(int type, DvarDomain domain);
bool Dvar_HasLatchedValue(const DvarRecord *dvar);

// --- Reading a record ------------------------------------------------------------
// The shared null-safe readers of the current value, for every folder.  A
// null record (a dvar whose owner has not declared it yet) reads as false, 0,
// 0.0f or the empty text: a dvar's default is written only in its
// declaration, never again where it is read.

inline bool Dvar_GetBool(const DvarRecord *dvar) { return dvar && dvar->current.enabled; }
inline int32_t Dvar_GetInt(const DvarRecord *dvar) { return dvar ? dvar->current.integer : 0; }
inline float Dvar_GetFloat(const DvarRecord *dvar) { return dvar ? dvar->current.value : 0.0f; }
inline const char *Dvar_GetString(const DvarRecord *dvar)
{
    return dvar && dvar->current.string ? dvar->current.string : "";
}
// The first count components of a vector dvar (count at most 4).
inline void Dvar_GetVector(const DvarRecord *dvar, float *out, int count)
{
    for (int i = 0; i < count; i++)
        out[i] = dvar ? dvar->current.vector[i] : 0.0f;
}

// --- Reading by name (an unknown name gives false, 0 or the empty text) -----

bool Dvar_LookupBool(const char *name);
int32_t Dvar_LookupInt(const char *name);
float Dvar_LookupFloat(const char *name);
const char *Dvar_LookupString(const char *name);
void Dvar_LookupColor(const char *name, float color[4]);  // 1, 1, 1, 1 when unknown
void Dvar_LookupVec3(const char *name, float vector[3]);
const char *Dvar_LookupAsText(const char *name);

// --- Flags and state ----------------------------------------------------------

void Dvar_SetFlagBits(const DvarRecord *dvar, uint16_t bits);
void Dvar_ClearFlag400All();
void Dvar_ResetModifiedFlag(const DvarRecord *dvar);
void Dvar_SetModifiedFlag(const DvarRecord *dvar);
void Dvar_UpdateEnumDomain(const DvarRecord *dvar, const char *const *valueNames);

// --- Assignment -----------------------------------------------------------------
// Setters of a record use DVAR_SOURCE_INTERNAL unless they take a source.  A
// value of another type than the record's is given as its text, which only
// string dvars are meant to receive.

// The checked assignment behind every setter.
void Dvar_SetValueChecked(const DvarRecord *dvar, DvarValueSlot value, int source);
// Why a change of the dvar from the console or the server is refused: the
// message format naming the dvar ("%s is read only.\n", "%s is write
// protected.\n", "%s is cheat protected.\n"; the cheat check is the
// console's alone), or null when the source may change it.  Changes by the
// code itself are never refused.
const char *Dvar_RefusedChangeFormat(const DvarRecord *dvar, int source);

void Dvar_AssignBool(const DvarRecord *dvar, bool value);
void Dvar_AssignBoolWithSource(const DvarRecord *dvar, bool value, int source);
void Dvar_AssignInt(const DvarRecord *dvar, int32_t value);
void Dvar_AssignIntWithSource(const DvarRecord *dvar, int32_t value, int source);
void Dvar_AssignFloat(const DvarRecord *dvar, float value);
void Dvar_AssignFloatWithSource(const DvarRecord *dvar, float value, int source);
void Dvar_AssignVec2(const DvarRecord *dvar, float x, float y);
void Dvar_AssignVec2WithSource(const DvarRecord *dvar, float x, float y, int source);
void Dvar_AssignVec3(const DvarRecord *dvar, float x, float y, float z);
void Dvar_AssignVec3WithSource(const DvarRecord *dvar, float x, float y, float z, int source);
void Dvar_AssignVec4(const DvarRecord *dvar, float x, float y, float z, float w);
void Dvar_AssignVec4WithSource(const DvarRecord *dvar, float x, float y, float z, float w, int source);
void Dvar_AssignColor(const DvarRecord *dvar, float red, float green, float blue, float alpha);
void Dvar_AssignColorWithSource(const DvarRecord *dvar, float red, float green, float blue, float alpha, int source);
// Parses the text for the record's type and domain.
void Dvar_AssignText(const DvarRecord *dvar, const char *text);
void Dvar_AssignTextWithSource(const DvarRecord *dvar, const char *text, int source);
// String and enum dvars only: the text, or the enum index it names.
void Dvar_AssignFromString(const DvarRecord *dvar, const char *text);

// By name: an unknown name creates an external string dvar holding the text.
DvarRecord *Dvar_AssignTextByName(const char *name, const char *text);
DvarRecord *Dvar_AssignTextByNameWithSource(const char *name, const char *text, int source, uint16_t creationFlags);
DvarRecord *Dvar_AssignStringByName(const char *name, const char *text);
DvarRecord *Dvar_AssignBoolByName(const char *name, bool value);
DvarRecord *Dvar_AssignIntByName(const char *name, int32_t value);
DvarRecord *Dvar_AssignFloatByName(const char *name, float value);
DvarRecord *Dvar_AssignVec2ByName(const char *name, float x, float y);
DvarRecord *Dvar_AssignVec3ByName(const char *name, float x, float y, float z);
DvarRecord *Dvar_AssignVec4ByName(const char *name, float x, float y, float z, float w);
DvarRecord *Dvar_AssignColorByName(const char *name, float red, float green, float blue, float alpha);
// Every console assignment ends here (DVAR_SOURCE_CONSOLE).
DvarRecord *Dvar_AssignFromConsole(const char *name, const char *text);

// --- Latched, reset and saved values -----------------------------------------

void Dvar_SetLatchedValue(const DvarRecord *dvar, DvarValueSlot value);
void Dvar_SetResetValue(const DvarRecord *dvar, DvarValueSlot value);
void Dvar_ApplyLatchedValue(const DvarRecord *dvar);
void Dvar_ClearLatchedValue(const DvarRecord *dvar);
void Dvar_ResetToDefault(const DvarRecord *dvar, int source);
void Dvar_ResetFlagged(uint32_t flagMask, int source);
void Dvar_ResetCheatDvars();
bool Dvar_AnyDiffersFromReset();

// --- Lists ----------------------------------------------------------

// Resets the listed dvars and sets them from the lines "name value" of text.
// With optional (one flag per name) a listed dvar that is neither set nor
// optional makes the result 0.
int Dvar_CompareWithFile(const char *const *names, const bool *optional, int count, const char *text,
                         const char *fileName);
// One line "name \"value\"" per listed dvar; 0 when a line does not fit.
int Dvar_DumpValuesToBuffer(const char *const *names, int count, char *buffer, int size);

// The saved-dvar stream of a save game: per dvar whose flags share a bit with
// the mask, its name and current value text (each a 4-byte length and the
// bytes, at most 32,767), ended by the length -1.  Reading keeps each dvar's
// value as its saved value (given back by "restoreDvars") and sets the read
// one; unknown names become external string dvars.
struct MemFile;
void Dvar_WriteToSaveStream(MemFile *file, uint32_t flagMask);
void Dvar_ReadFromSaveStream(MemFile *file);

// --- Console commands, listings and publishing --------------------------------

void Dvar_DeclareCommands();
// A console line whose first argument names a dvar: shows or sets it.  True
// when the line was taken.
bool Dvar_ConsoleCommand();
// The body of "toggle" and "togglep"; true when the dvar was changed.
bool Dvar_Toggle();
// Prints every dvar (passing the filter, when given) on the channel.
void Dvar_Dump(int channel, const char *filter);
// The "seta" lines of archived dvars, and the "set" lines of the defaults.
void Dvar_WriteArchived(FileHandle file);
void Dvar_WriteDefaults(FileHandle file);
// Info strings of the dvars whose flags share a bit with flagMask, in name
// order; each builder returns one static buffer that its next call overwrites.
const char *Dvar_BuildInfoString(uint32_t flagMask);
const char *Dvar_BuildLargeInfoString(uint32_t flagMask);
// SV_SetConfigValueForKey for every such dvar, in name order.
void Dvar_PublishFlaggedToServer(int firstIndex, int count, uint32_t flagMask);
// The name of the first dvar whose value its domain rejects, or "".
void Dvar_FindFirstOutOfDomain(char *output, int size);

// Command handlers.
void Dvar_Toggle_f();
void Dvar_TogglePrint_f();
void Dvar_Set_f();
void Dvar_SetS_f();
void Dvar_SetA_f();
void Dvar_SetU_f();
void Dvar_SetFromDvar_f();
void Dvar_SetFromLocString_f();
void Dvar_SetToTime_f();
void Dvar_Reset_f();
void Dvar_List_f();
void Dvar_Dump_f();
void Dvar_DeclareBool_f();
void Dvar_DeclareInt_f();
void Dvar_DeclareFloat_f();
void Dvar_RestoreDvars_f();
