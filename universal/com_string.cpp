// String and character helpers.
#include "universal/com_string.h"

#include "universal/com_error.h"
#include "universal/sys_main.h"
#include "universal/sys_thread.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

// --- Per-thread records -----------------------------------------------------

namespace
{
// Supplies text helpers (formatting, bounded copies, comparison, colour codes, paths) along with
// byte-order conversion and surface type lookups. Com_InitThreadLocals must run on a thread before
// Com_FormatTemp is used there, because it gives the thread its own block of formatting buffers.
// The bounded copies and buffer formatters cut text that is too long, while Com_FormatTemp and
// Com_JoinPath3 raise an error. Byte-order calls go through one shared function table that
// Com_InitByteOrder selects for the host.
ComFormatBlock com_formatBlocks[THREAD_INDEX_COUNT];
// The alignment holds for the first row; the rows of later threads keep it only while the row size
// is a multiple of 16. The same goes for the scratch rows below.
alignas(16) uint8_t com_errorJmpRecords[THREAD_INDEX_COUNT][THREAD_ERROR_JMP_SIZE];
alignas(16) uint8_t com_traceScratch[THREAD_INDEX_COUNT][THREAD_TRACE_SCRATCH_SIZE];

ComFormatBlock *Com_CurrentFormatBlock()
{
    // Null until Com_InitThreadLocals has run on the calling thread. That ends the program here,
    // since there is no buffer to fall back on.
    auto *block = static_cast<ComFormatBlock *>(Sys_ThreadLocalValue(THREAD_VALUE_VA));
    if (!block)
        Sys_Error("text formatted on a thread without formatting buffers");
    return block;
}

// Folds only A to Z, whatever the locale, whereas Com_LowerByte follows the C locale. The cast
// there is needed because tolower is undefined for negative values other than EOF, which plain
// char can produce.
inline int Com_FoldAsciiCase(int c) { return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c; }
inline int Com_LowerByte(char c) { return std::tolower(static_cast<unsigned char>(c)); }
inline bool Com_IsSeparator(char c) { return c == '/' || c == '\\'; }
}  // namespace

// Has to be called on the thread it sets up, since it stores thread-local values. The index is not
// checked and must lie in 0 to THREAD_INDEX_COUNT - 1; two threads sharing an index would share
// buffers.
void Com_InitThreadLocals(int threadIndex)
{
    Sys_StoreThreadLocal(THREAD_VALUE_VA, &com_formatBlocks[threadIndex]);
    Sys_StoreThreadLocal(THREAD_VALUE_ERROR_JMP, com_errorJmpRecords[threadIndex]);
    Sys_StoreThreadLocal(THREAD_VALUE_TRACE, com_traceScratch[threadIndex]);
}

void *Com_TraceScratchForThread(int threadIndex)
{
    if (threadIndex < 0 || threadIndex >= THREAD_INDEX_COUNT)
        return nullptr;
    return com_traceScratch[threadIndex];
}

bool Com_IsNonTemporaryText(const char *text)
{
    // A local variable's address marks the current stack position. The x86 stack grows downwards,
    // so callers' locals lie above it, and text within the next 8192 bytes counts as temporary.
    // This is an estimate by distance, not an exact test of the stack's bounds.
    volatile char marker = 0;
    const uintptr_t here = reinterpret_cast<uintptr_t>(&marker);
    const uintptr_t address = reinterpret_cast<uintptr_t>(text);
    if (address >= here && address < here + 8192)
        return false;
    // Only the calling thread's formatting block is looked at, and a thread without one just skips
    // this test instead of failing.
    const auto *block = static_cast<const ComFormatBlock *>(Sys_ThreadLocalValue(THREAD_VALUE_VA));
    if (block)
    {
        const uintptr_t start = reinterpret_cast<uintptr_t>(block);
        if (address >= start && address < start + sizeof(ComFormatBlock))
            return false;
    }
    return true;
}

// --- Formatting -----------------------------------------------------------------

char *Com_FormatTemp(const char *fmt, ...)
{
    ComFormatBlock *block = Com_CurrentFormatBlock();
    // The buffers are used in rotation, so a returned text stays valid until the same thread has
    // made COM_FORMAT_BUFFER_COUNT more calls. Keep a copy of anything needed for longer.
    const int index = block->next;
    block->next = (index + 1) % COM_FORMAT_BUFFER_COUNT;
    char *buffer = block->buffers[index];

    va_list args;
    va_start(args, fmt);
    const int length = std::vsnprintf(buffer, COM_FORMAT_BUFFER_SIZE, fmt, args);
    va_end(args);
    buffer[COM_FORMAT_BUFFER_SIZE - 1] = 0;
    // vsnprintf returns the length the full text needed, so a result of COM_FORMAT_BUFFER_SIZE - 1
    // just fits beside the terminator and anything longer was cut.
    if (length < 0 || length > COM_FORMAT_BUFFER_SIZE - 1)
        Com_RaiseError(ERR_DROP, "\025Attempted to overrun string in call to va()");
    return buffer;
}

int Com_FormatBufferV(char *buf, int size, const char *fmt, va_list args)
{
    // With no room, nothing is written and buf may be null; the result is still the length the
    // text would need, so this can be used to measure.
    if (size <= 0)
        return std::vsnprintf(nullptr, 0, fmt, args);
    const int length = std::vsnprintf(buf, static_cast<size_t>(size), fmt, args);
    buf[size - 1] = 0;
    return length;
}

int Com_FormatBuffer(char *buf, int size, const char *fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    const int length = Com_FormatBufferV(buf, size, fmt, args);
    va_end(args);
    return length;
}

int Com_AppendFormat(char *buf, int size, int *pos, const char *fmt, ...)
{
    // Position size - 1 is where the terminator goes, so nothing more fits. With size 8 and
    // position 5 there are 3 bytes of room: appending "abcd" stores "ab", returns 4 and moves the
    // position to 7, and the next call returns -1 here.
    if (*pos >= size - 1)
        return -1;
    const int room = size - *pos;
    va_list args;
    va_start(args, fmt);
    const int result = std::vsnprintf(buf + *pos, static_cast<size_t>(room), fmt, args);
    va_end(args);
    buf[size - 1] = 0;
    // A cut text leaves the position at the terminator, so that the position
    // never points past the buffer and the next append reports it is full.
    if (result < 0 || result >= room)
        *pos = size - 1;
    else
        *pos += result;
    return result;
}

// --- Bounded copies -----------------------------------------------------------

void I_CopyBounded(char *dst, const char *src, int size)
{
    // The size must be at least 1, since size - 1 is converted to an unsigned count. strncpy also
    // fills the rest of the destination with zeros, so all size bytes are written even for a short
    // text.
    std::strncpy(dst, src, static_cast<size_t>(size - 1));
    dst[size - 1] = 0;
}

void I_CopyBoundedTail(char *dst, const char *src, int size)
{
    // Keeps the end of a long text rather than its start: "abcdef" into 4 bytes skips 6 - 3 = 3
    // characters and stores "def".
    const size_t length = std::strlen(src);
    if (length >= static_cast<size_t>(size))
        src += length - static_cast<size_t>(size - 1);
    I_CopyBounded(dst, src, size);
}

void I_strncat(char *dst, int size, const char *src)
{
    // The scan is limited to size, so a destination without a terminator is caught as an error
    // instead of being read past its end. Otherwise at least one byte is left, which I_CopyBounded
    // requires, and a source that is too long is cut silently.
    const size_t length = strnlen(dst, static_cast<size_t>(size));
    if (length >= static_cast<size_t>(size))
        Com_RaiseError(ERR_FATAL, "\025I_strncat: already overflowed");
    I_CopyBounded(dst + length, src, size - static_cast<int>(length));
}

// --- Comparison -----------------------------------------------------------------

int I_CompareN(const char *a, const char *b, int n)
{
    for (; n > 0; --n)
    {
        // Compared as signed, so bytes from 0x80 up sort before all ASCII characters.
        // I_CompareCaselessN compares unsigned and puts them after, so a list sorted with one must
        // not be searched with the other.
        const signed char c1 = static_cast<signed char>(*a++);
        const signed char c2 = static_cast<signed char>(*b++);
        if (c1 != c2)
            return c1 < c2 ? -1 : 1;
        if (!c1)
            return 0;
    }
    return 0;
}

int I_Compare(const char *a, const char *b) { return I_CompareN(a, b, 0x7FFFFFFF); }

int I_CompareCaselessN(const char *a, const char *b, int n)
{
    for (; n > 0; --n)
    {
        const unsigned char r1 = static_cast<unsigned char>(*a++);
        const unsigned char r2 = static_cast<unsigned char>(*b++);
        // Equal bytes fold alike: only a difference needs the folding (and
        // folding leaves only the NUL at zero).
        if (r1 == r2)
        {
            if (!r1)
                return 0;
            continue;
        }
        // Letters are ordered by their lower-case value: "Z" against "_" compares 122 with 95 and
        // gives 1, where I_Compare has 90 against 95 and gives -1.
        const int c1 = Com_FoldAsciiCase(r1);
        const int c2 = Com_FoldAsciiCase(r2);
        if (c1 != c2)
            return c1 < c2 ? -1 : 1;
    }
    return 0;
}

int I_CompareCaseless(const char *a, const char *b) { return I_CompareCaselessN(a, b, 0x7FFFFFFF); }

const char *I_FindCaseless(const char *text, const char *part)
{
    // An empty text has no match, even for an empty part; in any other text an empty part matches
    // at the start.
    if (!*text)
        return nullptr;
    for (const char *start = text; *start; ++start)
    {
        const char *t = start;
        const char *p = part;
        while (*p && *t && Com_LowerByte(*t) == Com_LowerByte(*p))
        {
            ++t;
            ++p;
        }
        if (!*p)
            return start;
    }
    return nullptr;
}

namespace
{
// Returns 0 for a match. The order of a mismatch matters only to the outermost call; the recursive
// calls just need to know whether the rest matched, so they return a plain 1.
int I_MatchWildcard(const char *pattern, const char *text, bool outermost)
{
    for (;;)
    {
        if (*pattern == '*')
        {
            if (!pattern[1])
                return 0;
            // Lets the star take one more character and tries again with the star still in place;
            // if that fails, the star is dropped and matching goes on from here. For "*.cfg" and
            // "a.cfg" the star takes the "a", and ".cfg" then matches by itself. The recursion can
            // go as deep as the text is long.
            if (*text && I_MatchWildcard(pattern, text + 1, false) == 0)
                return 0;
            ++pattern;
            continue;
        }
        const char c = *pattern;
        const char t = *text;
        // A question mark needs a character to match, so it fails at the end of the text. Equal
        // terminators also pass this test, and the next line turns that into a full match.
        if (c == t || (c == '?' && t) || Com_LowerByte(c) == Com_LowerByte(t))
        {
            if (!c)
                return 0;
            ++pattern;
            ++text;
            continue;
        }
        if (!outermost)
            return 1;
        return Com_LowerByte(c) < Com_LowerByte(t) ? -1 : 1;
    }
}
}  // namespace

int I_CompareWildcard(const char *pattern, const char *text) { return I_MatchWildcard(pattern, text, true); }

// --- Case and character classes ------------------------------------------------

char *I_UpperCase(char *s)
{
    // Works in place and changes only ASCII letters; bytes from 0x80 up are left alone, as they
    // are in I_LowerCase.
    for (char *c = s; *c; ++c)
    {
        if (*c >= 'a' && *c <= 'z')
            *c = static_cast<char>(*c - ('a' - 'A'));
    }
    return s;
}

char *I_LowerCase(char *s)
{
    for (char *c = s; *c; ++c)
    {
        if (*c >= 'A' && *c <= 'Z')
            *c = static_cast<char>(*c + ('a' - 'A'));
    }
    return s;
}

// A byte from 0x80 up fails this and the following class tests whether it arrives as a negative
// number or as one above 127, so callers need no cast.
bool I_IsPrintable(int c) { return c >= 0x20 && c <= 0x7E; }
bool I_IsLowerLetter(int c) { return c >= 'a' && c <= 'z'; }
bool I_IsUpperLetter(int c) { return c >= 'A' && c <= 'Z'; }
bool I_IsLetter(int c) { return I_IsLowerLetter(c) || I_IsUpperLetter(c); }
bool I_IsDigit(int c) { return c >= '0' && c <= '9'; }
bool I_IsLetterOrDigit(int c) { return I_IsLetter(c) || I_IsDigit(c); }
bool I_IsIdentChar(int c) { return I_IsLetterOrDigit(c) || c == '_'; }
bool I_IsIdentOrDashChar(int c) { return I_IsIdentChar(c) || c == '-'; }

// --- Colour codes -----------------------------------------------------------------

int I_ColorIndexOf(int c) { return I_IsDigit(c) ? c - '0' : 7; }

int I_PrintableLength(const char *s)
{
    int length = 0;
    while (*s)
    {
        // A caret counts as a character unless a digit follows, so "^1Hi" has length 2 and "^x"
        // has length 2. Reading s[1] is within the string because s[0] is not the terminator.
        if (s[0] == '^' && I_IsDigit(s[1]))
        {
            s += 2;
            continue;
        }
        ++length;
        ++s;
    }
    return length;
}

char *I_RemoveColorCodes(char *s)
{
    bool removedCode;
    // Taking out a code can join a caret and a digit that were apart, so passes repeat until one
    // removes nothing. "^^11a" becomes "^1a" and then "a". Writing in place works because the
    // write position never gets ahead of the read position.
    do
    {
        removedCode = false;
        char *write = s;
        const char *read = s;
        while (*read)
        {
            if (read[0] == '^' && I_IsDigit(read[1]))
            {
                read += 2;
                removedCode = true;
                continue;
            }
            if (I_IsPrintable(static_cast<unsigned char>(*read)))
                *write++ = *read;
            ++read;
        }
        *write = 0;
    } while (removedCode);
    return s;
}

// 0x92 arrives as 146 from unsigned and as -110 from signed characters.
int I_CleanQuoteChar(int c) { return (c == 0x92 || c == static_cast<signed char>(0x92)) ? '\'' : c; }

// --- Paths ------------------------------------------------------------------------

const char *Com_FileNameOf(const char *path)
{
    // A path without a separator is its own file name, and one that ends in a separator gives an
    // empty name, never null.
    const char *name = path;
    for (const char *c = path; *c; ++c)
    {
        if (Com_IsSeparator(*c))
            name = c + 1;
    }
    return name;
}

const char *Com_ExtensionOf(const char *path)
{
    // Searching only the file name keeps a dot in a folder from counting: "maps.v2/foo" has no
    // extension. The result is then the terminator of the path, never null, so callers may
    // subtract path from it.
    const char *name = Com_FileNameOf(path);
    const char *dot = std::strrchr(name, '.');
    return dot ? dot : name + std::strlen(name);
}

void Com_CopyWithoutExtension(const char *path, char *out)
{
    const size_t length = static_cast<size_t>(Com_ExtensionOf(path) - path);
    // memmove allows out to be path itself. No size is passed, so out needs room for length + 1
    // bytes: "maps/a.bsp" gives "maps/a" and takes 7.
    std::memmove(out, path, length);
    out[length] = 0;
}

void Com_CopyFolderPart(const char *path, char *out)
{
    // The separator stays on the folder: "maps/a.bsp" gives "maps/", and a bare file name gives an
    // empty string.
    const size_t length = static_cast<size_t>(Com_FileNameOf(path) - path);
    std::memmove(out, path, length);
    out[length] = 0;
}

void Com_DefaultExtension(char *path, int size, const char *ext)
{
    // The first character is never taken as the dot.
    for (int i = static_cast<int>(std::strlen(path)) - 1; i >= 1; --i)
    {
        // Reaching a separator before a dot means the file name has no extension, so dots in
        // folder names must not be looked at.
        if (Com_IsSeparator(path[i]))
            break;
        if (path[i] == '.')
            return;
    }
    // The copy is needed because the formatted result overwrites path while it is being read. A
    // result longer than size - 1 is cut.
    const std::string work(path);
    Com_FormatBuffer(path, size, "%s%s", work.c_str(), ext);
}

void Com_JoinPath3(const char *a, const char *b, const char *c, char *out, int size)
{
    const size_t la = std::strlen(a);
    const size_t lb = std::strlen(b);
    const size_t lc = std::strlen(c);
    // The test leaves a byte for the terminator: with size 8, seven characters fit and eight raise
    // the error. The parts are joined as they are, with no separator added, and none may overlap
    // out because of the memcpy calls below.
    if (la + lb + lc >= static_cast<size_t>(size))
        Com_RaiseError(ERR_DROP, "filepath '%s%s%s' is longer than %i characters", a, b, c, size - 1);
    std::memcpy(out, a, la);
    std::memcpy(out + la, b, lb);
    std::memcpy(out + la + lb, c, lc);
    out[la + lb + lc] = 0;
}

// name[6] is read only after six characters matched, so shorter names are not read past their end.
// The slash has to be a forward one.
bool Com_HasModelFolderPrefix(const char *name) { return I_CompareCaselessN(name, "xmodel", 6) == 0 && name[6] == '/'; }

bool Com_IsSafeValueText(const char *s) { return !std::strchr(s, '"') && !std::strchr(s, ';'); }

// --- Byte order -------------------------------------------------------------------

namespace
{
// The shift works on an int, so the high byte is still there until the cast drops it: 0x1234 gives
// 0x123412 and then 0x3412.
uint16_t Com_Swap16(uint16_t v) { return static_cast<uint16_t>((v >> 8) | (v << 8)); }
uint32_t Com_Swap32(uint32_t v) { return __builtin_bswap32(v); }

// Narrowed to 16 signed bits before widening, so the sign follows the swapped value: 0x00FF
// becomes 0xFF00, which is returned as -256.
int32_t Com_SwapShort(int16_t v) { return static_cast<int16_t>(Com_Swap16(static_cast<uint16_t>(v))); }
int32_t Com_KeepShort(int16_t v) { return v; }
int32_t Com_SwapInt(int32_t v) { return static_cast<int32_t>(Com_Swap32(static_cast<uint32_t>(v))); }
int32_t Com_KeepInt(int32_t v) { return v; }
int64_t Com_SwapInt64(int64_t v) { return static_cast<int64_t>(__builtin_bswap64(static_cast<uint64_t>(v))); }
int64_t Com_KeepInt64(int64_t v) { return v; }
float Com_SwapFloat(float v)
{
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    bits = Com_Swap32(bits);
    std::memcpy(&v, &bits, 4);
    return v;
}
float Com_KeepFloat(float v) { return v; }
uint32_t Com_SwapUInt(uint32_t v) { return Com_Swap32(v); }
uint32_t Com_KeepUInt(uint32_t v) { return v; }

// The entries are positional and must follow the field order of ComByteOrderTable. On this host
// the big-endian conversions swap and the little-endian ones return their input; the next table is
// the reverse.
constexpr ComByteOrderTable com_littleEndianHost = {Com_SwapShort, Com_KeepShort, Com_SwapInt, Com_KeepInt,
                                                    Com_KeepInt64, Com_KeepFloat, Com_KeepUInt};
constexpr ComByteOrderTable com_bigEndianHost = {Com_KeepShort, Com_SwapShort, Com_KeepInt, Com_SwapInt,
                                                 Com_SwapInt64, Com_SwapFloat, Com_SwapUInt};
}  // namespace

// Filled for the x86 host from the start, so nothing converts through an empty
// table; Com_InitByteOrder still checks the host at run time.
ComByteOrderTable com_byteOrder = com_littleEndianHost;

void Com_InitByteOrder()
{
    // The bytes 1, 0 read as a 16-bit number give 1 on a little-endian host and 256 on a
    // big-endian one.
    const uint8_t probe[2] = {1, 0};
    uint16_t value;
    std::memcpy(&value, probe, 2);
    if (value == 1)
        Com_InitLittleEndianSwaps();
    else
        Com_InitBigEndianSwaps();
}

void Com_InitLittleEndianSwaps() { com_byteOrder = com_littleEndianHost; }
void Com_InitBigEndianSwaps() { com_byteOrder = com_bigEndianHost; }

// Swapping twice restores a value, so the same call converts from file order to host order and
// back.
int32_t Com_BigEndianShort(int16_t value) { return com_byteOrder.bigShort(value); }
int32_t Com_LittleEndianShort(int16_t value) { return com_byteOrder.littleShort(value); }
int32_t Com_BigEndianInt(int32_t value) { return com_byteOrder.bigInt(value); }
int32_t Com_LittleEndianInt(int32_t value) { return com_byteOrder.littleInt(value); }
int64_t Com_LittleEndianInt64(int64_t value) { return com_byteOrder.littleInt64(value); }
float Com_LittleEndianFloat(float value) { return com_byteOrder.littleFloat(value); }
uint32_t Com_LittleEndianUInt(uint32_t value) { return com_byteOrder.littleUInt(value); }

// --- Surface types -------------------------------------------------------------

#define SURF_ROW(type, name)                                                                                           \
    {                                                                                                                  \
        name, static_cast<uint32_t>(type) << SURF_TYPE_SHIFT                                                           \
    }
// The entry for type t sits at index t - 1, because "default" has no row and is handled by the
// lookup functions. Rows must stay in type order: Com_SurfaceTypeFromName returns a position plus
// one, not the stored flags.
const SurfaceTypeEntry com_surfaceTypes[SURF_TYPE_COUNT - 1] = {
    SURF_ROW(1, "bark"),     SURF_ROW(2, "brick"),      SURF_ROW(3, "carpet"),   SURF_ROW(4, "cloth"),
    SURF_ROW(5, "concrete"), SURF_ROW(6, "dirt"),       SURF_ROW(7, "flesh"),    SURF_ROW(8, "foliage"),
    SURF_ROW(9, "glass"),    SURF_ROW(10, "grass"),     SURF_ROW(11, "gravel"),  SURF_ROW(12, "ice"),
    SURF_ROW(13, "metal"),   SURF_ROW(14, "mud"),       SURF_ROW(15, "paper"),   SURF_ROW(16, "plaster"),
    SURF_ROW(17, "rock"),    SURF_ROW(18, "sand"),      SURF_ROW(19, "snow"),    SURF_ROW(20, "water"),
    SURF_ROW(21, "wood"),    SURF_ROW(22, "asphalt"),   SURF_ROW(23, "ceramic"), SURF_ROW(24, "plastic"),
    SURF_ROW(25, "rubber"),  SURF_ROW(26, "cushion"),   SURF_ROW(27, "fruit"),   SURF_ROW(28, "paintedmetal"),
    SURF_ROW(29, "player"),  SURF_ROW(30, "tallgrass"),
};
#undef SURF_ROW

const char *Com_SurfaceTypeName(int type)
{
    // Every number outside the table, negative ones included, is named "default", so the result is
    // never null.
    if (type >= 1 && type < SURF_TYPE_COUNT)
        return com_surfaceTypes[type - 1].name;
    return "default";
}

int Com_SurfaceTypeFromName(const char *name)
{
    if (!I_CompareCaseless(name, "default"))
        return SURF_TYPE_DEFAULT;
    for (int type = 1; type < SURF_TYPE_COUNT; ++type)
    {
        if (!I_CompareCaseless(name, com_surfaceTypes[type - 1].name))
            return type;
    }
    // An unknown name gives -1, which callers can tell from the default type.
    return -1;
}

// By the table above, the reduced types are ice (0.4), mud (0.7) and snow (0.5).
float Com_SurfaceTypeScale(int type)
{
    switch (type)
    {
    case 12:
        return 0.4f;
    case 14:
        return 0.7f;
    case 19:
        return 0.5f;
    default:
        return 1.0f;
    }
}

float Com_SurfaceTypeSecondScale(int type)
{
    switch (type)
    {
    case 14:
        return 0.1f;
    case 19:
        return 0.2f;
    default:
        return 1.0f;
    }
}

// The reduced types are plaster, wood, plastic, rubber, cushion and fruit.
// Com_SurfaceTypePresetFlag is true for the same types apart from plaster.
float Com_SurfaceTypeMassScale(int type)
{
    switch (type)
    {
    case 16:
        return 0.3f;
    case 21:
        return 0.5f;
    case 24:
        return 0.25f;
    case 25:
        return 0.6f;
    case 26:
        return 0.2f;
    case 27:
        return 0.15f;
    default:
        return 1.0f;
    }
}

bool Com_SurfaceTypePresetFlag(int type) { return type == 21 || type == 24 || type == 25 || type == 26 || type == 27; }

bool Com_SurfaceTypeIsListed(int type)
{
    // Bark, carpet, cloth, flesh, foliage, grass, paper, wood, ceramic, plastic and rubber. The
    // numbers are written out, so renumbering the table means changing these cases too.
    switch (type)
    {
    case 1:
    case 3:
    case 4:
    case 7:
    case 8:
    case 10:
    case 15:
    case 21:
    case 23:
    case 24:
    case 25:
        return true;
    default:
        return false;
    }
}

int32_t Com_HashKeyString(const char *text, int n)
{
    // Unsigned, so a long text wraps around instead of overflowing. Each character is weighted by
    // 119 plus its position, which makes order matter. For "ab" the sum is 97 * 119 + 98 * 120 =
    // 23303; shifted right by 10 that is 22, by 20 it is 0, and the result is 23303 ^ 22 = 23313.
    // Case counts, and hashing stops at n characters or the terminator.
    uint32_t sum = 0;
    for (int i = 0; i < n && text[i]; i++)
        sum += static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(text[i])) * (119 + i));
    const int32_t h = static_cast<int32_t>(sum);
    return h ^ (h >> 10) ^ (h >> 20);
}
