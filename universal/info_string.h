// Info strings: a flat key/value list in one line of text, each pair written
// as "\key\value".  Server, system and user information and the dvar
// summaries are built and read as info strings, and the asset definition
// files store their fields as one info string read into a record through a
// field table.
#pragma once

#include "universal/base.h"

constexpr int MAX_INFO_STRING = 1024;  // at most 1,023 characters
constexpr int BIG_INFO_STRING = 8192;  // at most 8,191 characters
constexpr int MAX_INFO_KEY = 8192;     // a key or value of this length is refused
constexpr int MAX_INFO_VALUE = 8192;

// The value of the first key equal to key with letters A to Z folded; "" when
// absent.  The result lives in one of two rotating buffers (one pair for the
// main thread, one for the others): it survives exactly one further call.
const char *Info_ValueForKey(const char *info, const char *key);
// Removes the first pair whose key equals key exactly.
void Info_RemoveKey(char *info, const char *key);
void Info_RemoveKey_Big(char *info, const char *key);
// Replaces (moves to the end) or adds the pair; backslashes, semicolons and
// double quotes are removed from the value, and an empty value only removes
// the key.  Refusals are printed on the "system" channel, never raised.
void Info_SetValueForKey(char *info, const char *key, const char *value);
void Info_SetValueForKeyLarge(char *info, const char *key, const char *value);
// Reads the pair at *cursor into keyOut and valueOut (each must hold a whole
// key or value) and leaves *cursor on the backslash of the next pair or the end.
void Info_NextPair(const char **cursor, char *keyOut, char *valueOut);

// --- Field tables -------------------------------------------------------------

enum InfoFieldType : int32_t
{
    IFT_HANDLER = 0,        // handed to the caller's type-0 handler
    IFT_STRING_1024 = 1,    // 1,024-byte text field
    IFT_STRING_64 = 2,      // 64-byte text field
    IFT_STRING_256 = 3,     // 256-byte text field
    IFT_INT = 4,            // 32-bit integer
    IFT_BOOL = 5,           // 32-bit 0 or 1
    IFT_FLOAT = 6,          // 32-bit float
    IFT_MILLISECONDS = 7,   // seconds in the text, 32-bit milliseconds stored
    IFT_EFFECT = 8,         // effects are not loaded on the server: ignored
    IFT_MODEL = 9,          // XModel pointer
    IFT_MATERIAL = 10,      // materials are not loaded on the server: ignored
    IFT_SOUND = 11,         // sound-alias handle
    IFT_CUSTOM_FIRST = 12,  // caller-defined types start here
};

struct InfoFieldDef
{
    const char *name;
    int32_t offset;  // byte offset of the destination inside the record
    int32_t type;    // InfoFieldType, or a caller-defined type from 12
};
static_assert(sizeof(InfoFieldDef) == 12);

// Handles one field of a caller-defined type; false fails the whole read.
typedef bool (*InfoCustomParser)(void *record, const char *value, int type, int offset);
typedef void (*InfoTypeZeroHandler)(void *destination, const char *value);

// Fills the record from the info string through fieldCount rows of fields.
// Absent keys and empty values leave their fields as they were.  Returns false
// when a custom parser refused or a model could not be found.
bool Info_ReadFieldsIntoRecord(void *record, const InfoFieldDef *fields, int fieldCount, const char *info,
                               int customLimit, InfoCustomParser customParser, InfoTypeZeroHandler typeZeroHandler);
bool Info_ReadFields(void *record, const InfoFieldDef *fields, int fieldCount, const char *info, int customLimit,
                     InfoCustomParser customParser, InfoTypeZeroHandler typeZeroHandler);
