// Small shared routines: quit-on-error, half floats and packers, the bounded
// string hash, memory helpers, local time, wildcard filters, the comment
// stripper, free lists and the sound-alias helpers that sit with them.
#include "universal/com_utils.h"

#include "filesystem/snd_alias.h"

#include "universal/com_math.h"
#include "universal/com_startup.h"
#include "universal/dvar.h"
#include "database/database.h"
#include "filesystem/filesystem.h"

#include <cfloat>
#include <cmath>
#include <cstring>
#include <ctime>

// --- Error recovery ---------------------------------------------------------

namespace
{

// Starts false and keeps its last value between updates, so there is still an answer while the
// dvar system is down.
bool comQuitOnError;

}  // namespace

void Com_UpdateQuitOnError()
{
    if (!Dvar_IsSystemUp())
        return;
    // by name: read on a drop error only; nothing here declares these two.
    comQuitOnError = Dvar_LookupBool("QuitOnError") || Dvar_LookupInt("r_vc_compile") == 2;
}

// Refreshes first, so a change to either dvar counts at once.
bool Com_QuitOnErrorSet()
{
    Com_UpdateQuitOnError();
    return comQuitOnError;
}

bool Com_IsLoopCheckForced() { return false; }

void Com_BbPrint() {}

// --- Half floats and packed vectors ---------------------------------------

namespace
{

// memcpy reinterprets the bits without breaking the aliasing rules, as a pointer cast would.
uint32_t FloatBits(float f)
{
    uint32_t bits;
    memcpy(&bits, &f, sizeof(bits));
    return bits;
}

float BitsToFloat(uint32_t bits)
{
    float f;
    memcpy(&f, &bits, sizeof(f));
    return f;
}

float HalfToFloat(uint32_t half)
{
    // Zero needs its own case: the exponent offset below would turn it into 2^-15.
    if (half == 0)
        return 0.0f;
    // The offset moves the exponent bias from 15 to 127 (112 << 23 is 0x38000000), so 0x3C00
    // becomes 0x3F800000, which is 1.0. The top exponent is an ordinary number here, not infinity
    // or NaN.
    return BitsToFloat(((half & 0x8000u) << 16) | (((half & 0x7FFFu) << 13) + 0x38000000u));
}

// Cuts the mantissa to ten bits without rounding. Magnitudes too large for the format clamp to
// 0x7FFF, which HalfToFloat reads as 131008; those up to 2^-15 keep only their sign.
uint32_t FloatToHalf(float f)
{
    const uint32_t bits = FloatBits(f);
    // The exponent less 128 above the top ten mantissa bits.
    const int32_t t = static_cast<int32_t>((bits << 1) - 0x80000000u) >> 14;
    uint32_t magnitude;
    if (t > 0x3FFE)
        magnitude = 0x3FFF;
    else if (t <= -0x4000)
        magnitude = 0;
    else
        magnitude = static_cast<uint32_t>(t) & 0x3FFFu;
    // Bit 14 comes straight from the float's top exponent bit, not from t. 1.0 gives t = -1024,
    // whose low 14 bits are 0x3C00; 2.0 gives t = 0 and gets its 0x4000 here.
    return magnitude | ((bits >> 16) & 0xC000u);
}

}  // namespace

void Com_HalfPairToFloats(uint32_t pair, float out[2])
{
    out[0] = HalfToFloat(pair >> 16);
    out[1] = HalfToFloat(pair & 0xFFFFu);
}

uint32_t Com_FloatsToHalfPair(const float in[2]) { return (FloatToHalf(in[0]) << 16) | FloatToHalf(in[1]); }

// The top byte is a scale shared by the three components, x in the lowest byte, each stored with a
// bias of 127. For 0x3F7F7FFE the scale is (63 + 192) / 32385 = 1/127 and the bytes 254, 127, 127
// give (1, 0, 0).
void Com_UnpackUnitVec(uint32_t packed, float out[3])
{
    const float w = static_cast<float>((packed >> 24) + 192u) / 32385.0f;
    for (int k = 0; k < 3; ++k)
    {
        const int32_t byte = static_cast<int32_t>((packed >> (8 * k)) & 0xFFu);
        out[k] = static_cast<float>(byte - 127) * w;
    }
}

// Tries each of the 256 scales, decodes the candidate with Com_UnpackUnitVec and keeps the one
// nearest in direction. Any change to the decoder must be mirrored here. The result stays 0 if no
// candidate passes the length test.
uint32_t Com_PackUnitVec(const float vector[3])
{
    float n[3];
    Math_NormalizeVec3(vector, n);
    float bestDot = FLT_MAX;
    float bestLength = FLT_MAX;
    uint32_t result = 0;
    for (uint32_t s = 0; s < 256; ++s)
    {
        const float g = 32385.0f / static_cast<float>(s + 192);
        uint32_t candidate = s << 24;
        for (int k = 0; k < 3; ++k)
        {
            // 127 is the bias and 0.5 rounds to nearest. A component too large for a small scale
            // wraps in the mask; the error shows up in the decoded vector measured below.
            const uint32_t byte = static_cast<uint32_t>(static_cast<int32_t>(n[k] * g + 127.5f)) & 0xFFu;
            candidate |= byte << (8 * k);
        }
        float d[3];
        Com_UnpackUnitVec(candidate, d);
        const float length = Math_LengthVec3(d);
        const float lengthError = fabsf(length - 1.0f);
        // Written as a negated "less than" so that a NaN length is rejected too.
        if (!(lengthError < 0.001f))
            continue;
        const float inverse = length > 0.0f ? 1.0f / length : 1.0f;
        const float dotError = fabsf(Math_DotVec3(d, n) * inverse - 1.0f);
        // Direction decides; length only breaks exact ties.
        if (dotError < bestDot || (dotError == bestDot && lengthError < bestLength))
        {
            result = candidate;
            if (lengthError + dotError == 0.0f)
                break;
            bestDot = dotError;
            bestLength = lengthError;
        }
    }
    return result;
}

// Stores the smaller component divided by the larger as a signed 14-bit number. Bit 14 says that x
// is the larger (also on a tie) and bit 15 that the larger is negative. (3, -3) has ratio -1 and
// packs to 0x6001.
uint16_t Com_PackDir2(const float vector[2])
{
    float v[2];
    Math_NormalizeVec2To(vector, v);
    const bool xMajor = fabsf(v[0]) >= fabsf(v[1]);
    const float major = xMajor ? v[0] : v[1];
    const float minor = xMajor ? v[1] : v[0];
    const float ratio = minor / major;
    // Quantises through the float format: ratio 0 gives exactly 3.0, whose low mantissa bits are
    // zero, and one mantissa step there equals 1/8191 of ratio. The low 14 bits are thus a two's
    // complement count: 1 gives 0x1FFF, -1 gives 0x2001.
    const uint32_t q = FloatBits((ratio + 1536.1875f) / 512.0625f);
    uint32_t result = q & 0x3FFFu;
    if (major < 0.0f)
        result |= 0x8000u;
    if (xMajor)
        result |= 0x4000u;
    return static_cast<uint16_t>(result);
}

namespace
{

// The normalised quaternion's largest component (ties: lower index) and the
// other three in cyclic order after it.
struct QuatPackParts
{
    int largest;
    float h;
    float a;
    float b;
    float c;
};

QuatPackParts SplitQuatForPacking(const float quat[4])
{
    float q[4] = {quat[0], quat[1], quat[2], quat[3]};
    Math_NormalizeQuat(q);
    int largest = 0;
    for (int k = 1; k < 4; ++k)
        if (fabsf(q[k]) > fabsf(q[largest]))
            largest = k;
    // The mask wraps the index, so for largest = 2 the others are q[3], q[0] and q[1]. A decoder
    // must use the same cyclic order.
    return {largest, q[largest], q[(largest + 1) & 3], q[(largest + 2) & 3], q[(largest + 3) & 3]};
}

}  // namespace

// From the low end: 9 bits of a, 10 of b, 10 of c, two bits of 3 - largest, then the sign of the
// largest. The quaternion (0, 0, 0, 1) packs to 0 and (1, 0, 0, 0) to 0x60000000.
uint32_t Com_PackQuat32(const float quat[4])
{
    const QuatPackParts parts = SplitQuatForPacking(quat);
    // The same rounding near 3.0 as in Com_PackDir2. These divisors make one step 1/255 for a and
    // 1/511 for b and c, so ratios from -1 to 1 fit in 9 and 10 signed bits.
    const uint32_t a = FloatBits((parts.a / parts.h + 49344.7578125f) / 16448.251953125f) & 0x1FFu;
    const uint32_t b = FloatBits((parts.b / parts.h + 24624.09375f) / 8208.03125f) & 0x3FFu;
    const uint32_t c = FloatBits((parts.c / parts.h + 24624.09375f) / 8208.03125f) & 0x3FFu;
    uint32_t result = a | (b << 9) | (c << 19) | (static_cast<uint32_t>(3 - parts.largest) << 29);
    if (parts.h < 0.0f)
        result |= 0x80000000u;
    return result;
}

// As Com_PackQuat32, but with 15 bits for each ratio in steps of 1/16383. The return value repeats
// only the first two words; the low bits of b and all of a are in out[2] alone.
uint32_t Com_PackQuat48(const float quat[4], uint16_t out[3])
{
    const QuatPackParts parts = SplitQuatForPacking(quat);
    const uint32_t a = FloatBits((parts.a / parts.h + 768.046875f) / 256.015625f) & 0x7FFFu;
    const uint32_t b = FloatBits((parts.b / parts.h + 768.046875f) / 256.015625f) & 0x7FFFu;
    const uint32_t c = FloatBits((parts.c / parts.h + 768.046875f) / 256.015625f) & 0x7FFFu;
    // c straddles two words: its low two bits go on top of b here, its upper 13 into word0.
    const uint32_t e = a | (b << 15) | ((c & 3u) << 30);
    uint32_t word0 = (static_cast<uint32_t>(3 - parts.largest) << 13) | ((c >> 2) & 0x1FFFu);
    if (parts.h < 0.0f)
        word0 |= 0x8000u;
    out[0] = static_cast<uint16_t>(word0);
    out[1] = static_cast<uint16_t>(e >> 16);
    out[2] = static_cast<uint16_t>(e & 0xFFFFu);
    return (static_cast<uint32_t>(out[0]) << 16) | out[1];
}

// --- Hashing and memory -----------------------------------------------------

int32_t Com_HashStringN(const char *text, int n)
{
    if (n <= 0 || !text || !text[0])
        return 0;
    int32_t hash = 0;
    // The signed cast makes bytes from 0x80 count as negative on every platform. "ab" sums to 97 *
    // 119 + 98 * 120 = 23303 and folds to 23313.
    for (int i = 0; i < n && text[i]; ++i)
        hash += static_cast<int32_t>(static_cast<signed char>(text[i])) * (119 + i);
    return hash ^ (hash >> 10) ^ (hash >> 20);
}

void Com_FillBytes(void *address, int value, int count)
{
    // A negative count would become a huge size_t, so it must not reach memset.
    if (count > 0)
        memset(address, value, static_cast<size_t>(count));
}

void Com_CopyBytes(void *destination, const void *source, int count)
{
    // memmove allows the two ranges to overlap.
    if (count > 0)
        memmove(destination, source, static_cast<size_t>(count));
}

// --- Time -------------------------------------------------------------------

int32_t Com_RealTime(ComTime *out)
{
    const time_t now = time(nullptr);
    if (out)
    {
        struct tm local;
        // If the conversion fails, *out is left untouched, while the return value is still the
        // current time.
        if (localtime_r(&now, &local))
        {
            out->second = local.tm_sec;
            out->minute = local.tm_min;
            out->hour = local.tm_hour;
            out->dayOfMonth = local.tm_mday;
            // Months count from 0 and years from 1900, so January 2024 is stored as 0 and 124.
            out->month = local.tm_mon;
            out->year = local.tm_year;
            out->weekday = local.tm_wday;
            out->dayOfYear = local.tm_yday;
            out->daylight = local.tm_isdst;
        }
    }
    return static_cast<int32_t>(now);
}

void Com_CopyTime(const ComTime *source, ComTime *destination) { *destination = *source; }

// --- Filters and text -------------------------------------------------------

namespace
{

constexpr int FILTER_RUN_MAX = 1023;
constexpr int FILTER_PATH_MAX = 63;

char FoldCase(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool CharsEqual(char a, char b, bool caseSensitive) { return caseSensitive ? a == b : FoldCase(a) == FoldCase(b); }

// The first place where text occurs in name, or null.
const char *FindRun(const char *name, const char *text, int length, bool caseSensitive)
{
    // An empty name finds nothing, as the loop never runs.
    for (; *name; ++name)
    {
        int k = 0;
        while (k < length && name[k] && CharsEqual(name[k], text[k], caseSensitive))
            ++k;
        if (k == length)
            return name;
    }
    return nullptr;
}

bool InRange(char c, char low, char high, bool caseSensitive)
{
    if (!caseSensitive)
    {
        c = FoldCase(c);
        low = FoldCase(low);
        high = FoldCase(high);
    }
    return c >= low && c <= high;
}

// Matches one character against the class that starts at *filter (just past
// its '[') and moves *filter past the class's closing ']'.
bool MatchClass(const char **filterIo, char c, bool caseSensitive)
{
    const char *f = *filterIo;
    bool matched = false;
    while (*f && !matched)
    {
        if (f[0] == ']')
        {
            if (f[1] != ']')
                break;           // the end of the class
            matched = c == ']';  // "]]" stands for a literal ']'
            f += 2;
            continue;
        }
        // A '-' just before the closing bracket is an ordinary member: "[a-]" holds 'a' and '-'.
        // In "[a-]]]" the doubled bracket is the range's upper end, hence the step of 4 below.
        if (f[1] == '-' && f[2] && !(f[2] == ']' && f[3] != ']'))
        {
            matched = InRange(c, f[0], f[2], caseSensitive);
            f += f[2] == ']' ? 4 : 3;
            continue;
        }
        matched = CharsEqual(c, f[0], caseSensitive);
        ++f;
    }
    // Skip the rest of the class.
    while (*f)
    {
        // A match can stop in mid-class, so the closing bracket is still to be found. Doubled
        // brackets remain members: after matching 'a' in "[a]]x]" the skip runs to the last one.
        if (f[0] == ']')
        {
            if (f[1] == ']' && f[2])
            {
                f += 2;
                continue;
            }
            f += f[1] == ']' ? 2 : 1;
            break;
        }
        ++f;
    }
    *filterIo = f;
    return matched;
}

}  // namespace

// Walks both texts once and never backtracks: the text after a '*' is tied to its first
// occurrence. "*ab?d" therefore fails on "abxxabcd".
bool Com_FilterMatch(const char *filter, const char *name, bool caseSensitive)
{
    while (*filter)
    {
        if (*filter == '*')
        {
            ++filter;
            int length = 0;
            while (length < FILTER_RUN_MAX && filter[length] && filter[length] != '*' && filter[length] != '?')
                ++length;
            if (length == 0)
                continue;
            const char *found = FindRun(name, filter, length, caseSensitive);
            if (!found)
                return false;
            name = found + length;
            filter += length;
        }
        else if (*filter == '?')
        {
            // A '?' needs a character: the end of the name does not match.
            if (!*name)
                return false;
            ++filter;
            ++name;
        }
        else if (*filter == '[')
        {
            ++filter;
            if (*filter == '[')
            {
                ++filter;
                continue;
            }
            if (!*name)
                return false;
            if (!MatchClass(&filter, *name, caseSensitive))
                return false;
            ++name;
        }
        else
        {
            // At the end of the name this compares with the terminating zero, which no filter
            // character equals, so name never runs past its end.
            if (!CharsEqual(*filter, *name, caseSensitive))
                return false;
            ++filter;
            ++name;
        }
    }
    // Only the filter has to be used up; "abc" also accepts "abcd".
    return true;
}

// Treats ':', '\\' and '/' as the same separator. Only the first 63 characters of either text take
// part.
bool Com_FilterPath(const char *filter, const char *path, bool caseSensitive)
{
    char filterCopy[FILTER_PATH_MAX + 1];
    char pathCopy[FILTER_PATH_MAX + 1];
    const char *sources[2] = {filter, path};
    char *copies[2] = {filterCopy, pathCopy};
    for (int k = 0; k < 2; ++k)
    {
        int i = 0;
        for (; i < FILTER_PATH_MAX && sources[k][i]; ++i)
        {
            const char c = sources[k][i];
            copies[k][i] = (c == ':' || c == '\\') ? '/' : c;
        }
        copies[k][i] = 0;
    }
    return Com_FilterMatch(filterCopy, pathCopy, caseSensitive);
}

int Com_StripComments(char *text)
{
    char *out = text;
    const char *in = text;
    while (*in)
    {
        if (in[0] == '/' && in[1] == '/')
        {
            in += 2;
            while (*in && *in != '\n')
                ++in;
            continue;
        }
        if (in[0] == '/' && in[1] == '*')
        {
            // The comment ends at the first "*/" counting from its opening
            // star, so "/*/" is a whole comment; its line breaks stay.
            const char *p = in + 1;
            while (*p && !(p[0] == '*' && p[1] == '/'))
            {
                if (*p == '\n')
                    *out++ = '\n';
                ++p;
            }
            // An unclosed block comment drops the rest of the text, except its line breaks.
            if (!*p)
                break;
            in = p + 2;
            continue;
        }
        *out++ = *in++;
    }
    *out = 0;
    return static_cast<int>(out - text);
}

// --- Free lists -------------------------------------------------------------

void Com_InitFreeList(void *items, ComFreeList *list, int stride, int count)
{
    list->inUse = 0;
    if (count <= 0)
    {
        list->head = nullptr;
        return;
    }
    unsigned char *bytes = static_cast<unsigned char *>(items);
    for (int i = 0; i < count; ++i)
    {
        // Each free item holds the link to the next in its own first bytes, so stride must be at
        // least the size of a pointer. With stride 16 and count 3 the links are 16, 32 and null.
        void *next = i + 1 < count ? bytes + static_cast<ptrdiff_t>(i + 1) * stride : nullptr;
        memcpy(bytes + static_cast<ptrdiff_t>(i) * stride, &next, sizeof(next));
    }
    list->head = items;
}

// An empty list returns null and leaves inUse alone. The item's first bytes still hold the old
// link, so the caller must initialise them.
void *Com_FreeListPop(ComFreeList *list)
{
    void *item = list->head;
    if (!item)
        return nullptr;
    memcpy(&list->head, item, sizeof(list->head));
    ++list->inUse;
    return item;
}

void Com_FreeListPush(ComFreeList *list, void *item)
{
    // The link must be stored before head changes, or the rest of the list is lost. It overwrites
    // the item's first bytes, and the item is the next one popped.
    memcpy(item, &list->head, sizeof(list->head));
    list->head = item;
    --list->inUse;
}

// Counts the free items, not those in use, by walking every link.
int Com_ListLength(const ComFreeList *list)
{
    int count = 0;
    for (void *item = list->head; item; memcpy(&item, item, sizeof(item)))
        ++count;
    return count;
}

// --- Sound aliases ----------------------------------------------------------

SoundAliasList *Com_FindSoundAlias(const char *name)
{
    // The dvar is read on each call, so it decides the source of every lookup anew.
    if (Dvar_GetBool(com_useFastFile))
        return Com_FindSoundAliasAsset(name);
    return Com_FindSoundAliasList(name);
}

int Com_NoAssetHandle(const char *) { return 0; }
