// String and character helpers: rotating per-thread formatting buffers,
// bounded copies and appends, comparisons, wildcard matching, character
// classes, colour codes, path pieces, byte order and surface-type names.
#pragma once

#include "universal/base.h"

#include <cstdarg>

// --- Formatting ---------------------------------------------------------------

constexpr int COM_FORMAT_BUFFER_COUNT = 16;
constexpr int COM_FORMAT_BUFFER_SIZE = 32768;

// One per thread index, found through thread-local slot THREAD_VALUE_VA.
struct ComFormatBlock
{
    char buffers[COM_FORMAT_BUFFER_COUNT][COM_FORMAT_BUFFER_SIZE];
    int32_t next;  // the buffer the next Com_FormatTemp call uses
};
static_assert(sizeof(ComFormatBlock) == COM_FORMAT_BUFFER_COUNT * COM_FORMAT_BUFFER_SIZE + 4);

// Formats into the calling thread's next buffer; valid for 16 further calls on
// the same thread.  Output longer than 32,767 characters is a drop error.
char *Com_FormatTemp(const char *fmt, ...) ATTR_PRINTF(1, 2);
// Formats into buf (size bytes, always terminated at buf[size - 1]); returns
// the length of the complete text.
int Com_FormatBuffer(char *buf, int size, const char *fmt, ...) ATTR_PRINTF(3, 4);
int Com_FormatBufferV(char *buf, int size, const char *fmt, va_list args);
// Formats at buf + *pos and advances *pos; -1 when buf is already full.
int Com_AppendFormat(char *buf, int size, int *pos, const char *fmt, ...) ATTR_PRINTF(4, 5);

// Points slots 1 to 3 of the calling thread at the static records of
// threadIndex.
void Com_InitThreadLocals(int threadIndex);
// The trace scratch record (THREAD_TRACE_SCRATCH_SIZE bytes) of a thread index.
void *Com_TraceScratchForThread(int threadIndex);
// False when text lies on the caller's stack (8,192 bytes from here) or in the
// calling thread's formatting buffers.
bool Com_IsNonTemporaryText(const char *text);

// --- Bounded copies -----------------------------------------------------------

void I_CopyBounded(char *dst, const char *src, int size);
// Keeps the last size - 1 characters of a longer source.
void I_CopyBoundedTail(char *dst, const char *src, int size);
// Appends within size bytes; a destination already size long is fatal.
void I_strncat(char *dst, int size, const char *src);

// --- Comparison (results -1, 0, 1) ----------------------------------------

int I_Compare(const char *a, const char *b);
int I_CompareN(const char *a, const char *b, int n);
int I_CompareCaseless(const char *a, const char *b);
int I_CompareCaselessN(const char *a, const char *b, int n);
const char *I_FindCaseless(const char *text, const char *part);
// 0 when text matches pattern ('*' any run, '?' any one character).
int I_CompareWildcard(const char *pattern, const char *text);

// --- Case and character classes (ASCII) ------------------------------------

char *I_UpperCase(char *s);
char *I_LowerCase(char *s);
bool I_IsPrintable(int c);
bool I_IsLowerLetter(int c);
bool I_IsUpperLetter(int c);
bool I_IsLetter(int c);
bool I_IsDigit(int c);
bool I_IsLetterOrDigit(int c);
bool I_IsIdentChar(int c);
bool I_IsIdentOrDashChar(int c);

// Blanks, one class per rule the text readers follow.
// The space or the tab.
inline bool I_IsSpaceOrTab(int c) { return c == ' ' || c == '\t'; }
// The six blanks of the C locale: the space, '\t', '\n', '\v', '\f' and '\r'.
inline bool I_IsWhiteSpace(int c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
// What the token parsers skip: every byte up to the space (the terminating
// zero too) and, read as a signed char, every byte from 0x80.
inline bool I_IsParseBlank(char c) { return static_cast<signed char>(c) <= ' '; }
// What separates command arguments: every byte up to the space except 0x14
// to 0x16, which mark localized text segments and stay inside an argument.
inline bool I_IsCommandBlank(uint8_t c) { return c <= ' ' && (c < 0x14 || c > 0x16); }

// --- Colour codes ('^' and a digit) --------------------------------------------

int I_ColorIndexOf(int c);
int I_PrintableLength(const char *s);
char *I_RemoveColorCodes(char *s);
int I_CleanQuoteChar(int c);

// --- Paths ('/' and '\\' separate components) -------------------------------

const char *Com_FileNameOf(const char *path);
const char *Com_ExtensionOf(const char *path);
void Com_CopyWithoutExtension(const char *path, char *out);
void Com_CopyFolderPart(const char *path, char *out);
void Com_DefaultExtension(char *path, int size, const char *ext);
void Com_JoinPath3(const char *a, const char *b, const char *c, char *out, int size);
bool Com_HasModelFolderPrefix(const char *name);
bool Com_IsSafeValueText(const char *s);

// --- Byte order -----------------------------------------------------------------

struct ComByteOrderTable
{
    int32_t (*bigShort)(int16_t value);
    int32_t (*littleShort)(int16_t value);
    int32_t (*bigInt)(int32_t value);
    int32_t (*littleInt)(int32_t value);
    int64_t (*littleInt64)(int64_t value);
    float (*littleFloat)(float value);
    uint32_t (*littleUInt)(uint32_t value);
};
extern ComByteOrderTable com_byteOrder;

void Com_InitByteOrder();
void Com_InitLittleEndianSwaps();
void Com_InitBigEndianSwaps();
int32_t Com_BigEndianShort(int16_t value);
int32_t Com_LittleEndianShort(int16_t value);
int32_t Com_BigEndianInt(int32_t value);
int32_t Com_LittleEndianInt(int32_t value);
int64_t Com_LittleEndianInt64(int64_t value);
float Com_LittleEndianFloat(float value);
uint32_t Com_LittleEndianUInt(uint32_t value);

// --- Surface types --------------------------------------------------------------

constexpr int SURF_TYPE_DEFAULT = 0;
constexpr int SURF_TYPE_COUNT = 31;  // 0 "default" and the named types 1 to 30
constexpr int SURF_TYPE_SHIFT = 20;
constexpr uint32_t SURF_TYPE_MASK = 0x1Fu << SURF_TYPE_SHIFT;

struct SurfaceTypeEntry
{
    const char *name;
    uint32_t surfaceFlags;  // bits 20 to 24 hold the type
};
// Rows for types 1 to 30 (index 0 is type 1).
extern const SurfaceTypeEntry com_surfaceTypes[SURF_TYPE_COUNT - 1];

const char *Com_SurfaceTypeName(int type);
// 0 for "default", the first matching type, or -1.
int Com_SurfaceTypeFromName(const char *name);
float Com_SurfaceTypeScale(int type);
float Com_SurfaceTypeSecondScale(int type);
float Com_SurfaceTypeMassScale(int type);
bool Com_SurfaceTypePresetFlag(int type);
bool Com_SurfaceTypeIsListed(int type);

// A hash of at most the first n characters of a text: the sum of each
// (signed) character times (119 + its position), folded with its shifts by
// 10 and 20 bits.
int32_t Com_HashKeyString(const char *text, int n);
