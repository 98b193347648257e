// Delta coding of fields: the field kinds with their bit layouts, the
// unchanged test, entity and client numbers, and the framing of one record.
#include "network/msg_delta.h"

#include "network/msg.h"
#include "network/net_chan.h"
#include "network/net_fields.h"
#include "network/net_records.h"
#include "universal/com_print.h"
#include "universal/dvar.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <emmintrin.h>

DeltaCodecState msgDelta;

void MSG_SetDeltaCodecState(const float mapCenter[3], int clientArchive)
{
    for (int i = 0; i < 3; i++)
        msgDelta.mapCenter[i] = mapCenter ? mapCenter[i] : 0.0f;
    msgDelta.clientArchive = clientArchive;
}

// The writers' steps are forced inline in the optimised build: out of line,
// a call takes the bit writer's address and its word and counters live in
// memory, one store and reload a put.  The sanitizer build checks and is
// not timed: there the compiler chooses, since the forced copies, every
// one instrumented, take many minutes to compile.
#if defined(__SANITIZE_ADDRESS__)
#define MSG_HOT_INLINE inline
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define MSG_HOT_INLINE inline
#endif
#endif
#ifndef MSG_HOT_INLINE
#define MSG_HOT_INLINE inline __attribute__((always_inline))
#endif

namespace
{
constexpr float ANGLE16_FACTOR = 182.04445f;

int32_t MSG_LoadWord(const void *record, int offset)
{
    int32_t value;
    std::memcpy(&value, static_cast<const uint8_t *>(record) + offset, 4);
    return value;
}

void MSG_StoreWord(void *record, int offset, int32_t value)
{
    std::memcpy(static_cast<uint8_t *>(record) + offset, &value, 4);
}

float MSG_WordFloat(int32_t word)
{
    float value;
    std::memcpy(&value, &word, 4);
    return value;
}

int32_t MSG_FloatWord(float value)
{
    int32_t word;
    std::memcpy(&word, &value, 4);
    return word;
}

// Truncation toward zero as the processor does it: a value out of range, or
// not a number, gives the lowest integer.
int32_t MSG_TruncateFloat(float value)
{
    // The processor's conversion gives the lowest integer for those itself.
    return _mm_cvttss_si32(_mm_set_ss(value));
}

// Rounds half up: value + 0.5, rounded down, converted as MSG_TruncateFloat
// converts.  Done without a call to floor: truncation takes a negative
// fraction one step up.  The comparison is exact: below 2^24 a float holds
// every integer, and from 2^23 on every float is whole (whole is half).
int32_t MSG_RoundFloat(float value)
{
    // The lowest integer, which is whole below -2^31 too, is never stepped
    // down.
    const float half = value + 0.5f;
    const int32_t whole = MSG_TruncateFloat(half);
    return whole - ((half < static_cast<float>(whole)) & (whole != INT32_MIN));
}

int32_t MSG_Angle16Units(float degrees) { return MSG_TruncateFloat(degrees * ANGLE16_FACTOR) & 0xFFFF; }

uint32_t MSG_LowMask(int bits) { return bits >= 32 ? 0xFFFFFFFFu : (1u << bits) - 1u; }

int MSG_CenterComponent(int axis) { return MSG_TruncateFloat(msgDelta.mapCenter[axis] + 0.5f); }

// The writes of a recording, by the names of the message writes they stand
// for, so that one writer template serves both.
}  // namespace

namespace
{
void MSG_Record(DeltaRecording *rec, uint8_t kind, uint32_t value, int count)
{
    if (rec->packed)
    {
        // The packed form no longer holds every write.
        rec->count = rec->recorded;
        rec->packed = 0;
    }
    if (rec->count >= rec->capacity)
    {
        rec->full = true;
        return;
    }
    rec->writes[rec->count++] = {kind, static_cast<uint8_t>(count), value};
    rec->recorded = rec->count;
    (kind == DELTA_WRITE_RAW ? rec->rawBytes : rec->bits) += count;
}

}  // namespace

void MSG_WriteZeroBit(DeltaRecording *rec) { MSG_Record(rec, DELTA_WRITE_BIT, 0, 1); }
void MSG_WriteOneBit(DeltaRecording *rec) { MSG_Record(rec, DELTA_WRITE_BIT, 1, 1); }
void MSG_WriteZeroBits(DeltaRecording *rec, int count) { MSG_Record(rec, DELTA_WRITE_ZEROS, 0, count); }
void MSG_PutBits(DeltaRecording *rec, int32_t value, int bits)
{
    if (bits <= 0 || bits > 32)
    {
        rec->full = true;  // no field codes such a count
        return;
    }
    MSG_Record(rec, DELTA_WRITE_BITS, static_cast<uint32_t>(value) & MSG_LowMask(bits), bits);
}
void MSG_WriteUInt8(DeltaRecording *rec, int value) { MSG_Record(rec, DELTA_WRITE_RAW, value & 0xFF, 1); }
void MSG_WriteInt16(DeltaRecording *rec, int value) { MSG_Record(rec, DELTA_WRITE_RAW, value & 0xFFFF, 2); }
void MSG_WriteInt32(DeltaRecording *rec, int32_t value)
{
    MSG_Record(rec, DELTA_WRITE_RAW, static_cast<uint32_t>(value), 4);
}

namespace
{
// --- The word writer ------------------------------------------------------------------
//
// Writes into a message with its cursors held in registers and the bits
// gathered in a 32-bit word, which goes out in one store when it fills or a
// raw value comes.  The layout is the message's own: bits fill the bit byte
// in use and then take new bytes at the byte cursor, raw values go at the
// byte cursor.  It runs only where a room check has shown that no write of
// the record can fail (the caller's bound, and 8 bytes more for the stores,
// which may clear bytes past the end of the message).  The gathered bits
// stay in a 32-bit register: a 64-bit one would live in register pairs and
// stack slots on this target.
struct MsgWordWriter
{
    uint8_t *data;
    int cursize;
    int bit;           // the bit cursor of the bits put out
    uint32_t pending;  // bits not yet put out, the next one lowest
    int count;         // their number, at most 32
};

inline void MSG_StartWords(MsgWordWriter *w, const MsgBuffer *msg)
{
    w->data = msg->data;
    w->cursize = msg->cursize;
    w->bit = msg->bit;
    w->pending = 0;
    w->count = 0;
}

// Puts out the gathered bits as the bit writer of the message would.
inline void MSG_FlushWords(MsgWordWriter *w)
{
    if (!w->count)
        return;
    int shift = w->bit & 7;
    if (shift == 0)
    {
        w->bit = w->cursize * 8;  // no bit byte in use: new ones at the byte cursor
    }
    else if ((w->bit >> 3) != w->cursize - 1)
    {
        // Raw bytes follow the bit byte in use: its room first, the rest at
        // the byte cursor.
        const int room = 8 - shift;
        w->data[w->bit >> 3] |= static_cast<uint8_t>(w->pending << shift);
        if (w->count <= room)
        {
            w->bit += w->count;
            w->pending = 0;
            w->count = 0;
            return;
        }
        w->pending >>= room;
        w->count -= room;
        w->bit = w->cursize * 8;
        shift = 0;
    }
    // One 64-bit store (an SSE2 word: no register pair shifts) over the bit
    // byte in use, whose bits below the cursor stay, and the new bytes.
    uint8_t *out = w->data + (w->bit >> 3);
    const uint32_t kept = shift ? *out & ((1u << shift) - 1u) : 0u;
    __m128i word = _mm_sll_epi64(_mm_cvtsi32_si128(static_cast<int>(w->pending)), _mm_cvtsi32_si128(shift));
    word = _mm_or_si128(word, _mm_cvtsi32_si128(static_cast<int>(kept)));
    _mm_storel_epi64(reinterpret_cast<__m128i *>(out), word);
    w->bit += w->count;
    w->cursize = (w->bit + 7) >> 3;
    w->pending = 0;
    w->count = 0;
}

inline void MSG_FinishWords(MsgWordWriter *w, MsgBuffer *msg)
{
    MSG_FlushWords(w);
    msg->cursize = w->cursize;
    msg->bit = w->bit;
}

// value holds no bits above the count (1 to 32).
inline void MSG_GatherBits(MsgWordWriter *w, uint32_t value, int bits)
{
    if (w->count + bits > 32)
        MSG_FlushWords(w);
    w->pending |= value << w->count;  // the count is below 32 here
    w->count += bits;
}

inline void MSG_WriteRawWord(MsgWordWriter *w, uint32_t value, int bytes)
{
    MSG_FlushWords(w);
    std::memcpy(w->data + w->cursize, &value, 4);
    w->cursize += bytes;
}

// The writes of the word writer, by the names of the message writes.
inline void MSG_WriteZeroBit(MsgWordWriter *w)
{
    if (w->count == 32)
        MSG_FlushWords(w);
    w->count++;
}
inline void MSG_WriteOneBit(MsgWordWriter *w) { MSG_GatherBits(w, 1, 1); }
inline void MSG_WriteZeroBits(MsgWordWriter *w, int count)
{
    if (count <= 0)
        return;
    if (w->count + count > 32)
    {
        // The word's room first, then whole words of zeros.
        count -= 32 - w->count;
        w->count = 32;
        MSG_FlushWords(w);
        for (; count > 32; count -= 32)
        {
            w->count = 32;
            MSG_FlushWords(w);
        }
    }
    w->count += count;
}
// 0 to 32 bits: the writers leave longer counts to the message's own writer.
inline void MSG_PutBits(MsgWordWriter *w, int32_t value, int bits)
{
    if (bits > 0)
        MSG_GatherBits(w, static_cast<uint32_t>(value) & MSG_LowMask(bits), bits);
}
inline void MSG_WriteUInt8(MsgWordWriter *w, int value) { MSG_WriteRawWord(w, static_cast<uint32_t>(value), 1); }
inline void MSG_WriteInt16(MsgWordWriter *w, int value) { MSG_WriteRawWord(w, static_cast<uint32_t>(value), 2); }
inline void MSG_WriteInt32(MsgWordWriter *w, int32_t value) { MSG_WriteRawWord(w, static_cast<uint32_t>(value), 4); }

// The first bits of a record gathered in a register, the first lowest, for
// the word writer to take in one step: the caller knows they are at most 32.
struct MsgHeadBits
{
    uint32_t value;
    int count;
};

inline void MSG_WriteZeroBit(MsgHeadBits *h) { h->count++; }
inline void MSG_WriteOneBit(MsgHeadBits *h)
{
    h->value |= 1u << h->count;
    h->count++;
}
inline void MSG_PutBits(MsgHeadBits *h, int32_t value, int bits)
{
    if (bits <= 0)
        return;
    h->value |= (static_cast<uint32_t>(value) & MSG_LowMask(bits)) << h->count;
    h->count += bits;
}

// count raw bytes of value, lowest first, each a write of its own.
template <class Out>
inline void MSG_WriteRawBytes(Out *msg, uint32_t value, int count)
{
    for (int i = 0; i < count; i++)
        MSG_WriteUInt8(msg, static_cast<int>((value >> (i * 8)) & 0xFF));
}

// Room is known: one store.
inline void MSG_WriteRawBytes(MsgWordWriter *w, uint32_t value, int count)
{
    if (count > 0)
        MSG_WriteRawWord(w, value, count);
}

// Zero bits one at a time on a message, as the row walk writes them.
void MSG_WriteZeroBits(MsgBuffer *msg, int count)
{
    for (int i = 0; i < count; i++)
        MSG_WriteZeroBit(msg);
}

// A ranged value written into a message prints when it codes 0; the other
// writers only code it (a row that is coded as changed never codes 0).
void MSG_WriteRanged(MsgBuffer *msg, float oldValue, float newValue, float minimum, float maximum, float precision, int)
{
    MSG_WriteRangedFloat(msg, oldValue, newValue, minimum, maximum, precision);
}

template <class Out>
inline void MSG_WriteRanged(Out *out, float oldValue, float newValue, float minimum, float maximum, float precision,
                            int bits)
{
    const uint32_t coded = MSG_WriteRangedFloat(nullptr, oldValue, newValue, minimum, maximum, precision);
    MSG_PutBits(out, static_cast<int32_t>(coded), bits);
}

template <class Out>
inline void MSG_WriteBitValue(Out *msg, bool one)
{
    if (one)
        MSG_WriteOneBit(msg);
    else
        MSG_WriteZeroBit(msg);
}

// Bits with a count of 0 write nothing (and need no room).
template <class Out>
inline void MSG_WriteBitsIfAny(Out *msg, uint32_t value, int bits)
{
    if (bits > 0)
        MSG_PutBits(msg, static_cast<int32_t>(value), bits);
}

uint32_t MSG_ReadBitsIfAny(MsgBuffer *msg, int bits)
{
    if (bits <= 0)
        return 0;
    return static_cast<uint32_t>(MSG_GetBits(msg, bits));
}

// The bounds lie within the int range, so the value converts exactly once
// it is known to lie between them.
bool MSG_IsIntegralInRange(float value, float minimum, float maximum)
{
    return value >= minimum && value <= maximum && static_cast<float>(static_cast<int32_t>(value)) == value;
}

bool MSG_IntegerPartInRange(float value, int minimum, int maximum)
{
    int32_t whole = MSG_TruncateFloat(value);
    return whole >= minimum && whole <= maximum;
}

struct RangedKind
{
    int32_t code;
    float minimum;
    float maximum;
    float precision;
};

constexpr RangedKind msgRangedKinds[] = {
    {DELTA_RANGED_0_1_BY_100, 0.0f, 1.0f, 100.0f},     {DELTA_RANGED_0_1_BY_1000, 0.0f, 1.0f, 1000.0f},
    {DELTA_RANGED_M1_1_BY_100, -1.0f, 1.0f, 100.0f},   {DELTA_RANGED_M1_1_BY_10, -1.0f, 1.0f, 10.0f},
    {DELTA_RANGED_M90_90_BY_10, -90.0f, 90.0f, 10.0f}, {DELTA_RANGED_M180_180_BY_10, -180.0f, 180.0f, 10.0f},
    {DELTA_RANGED_M6_6_BY_10, -6.0f, 6.0f, 10.0f},     {DELTA_RANGED_M400_400_BY_10, -400.0f, 400.0f, 10.0f},
};

constexpr const RangedKind *MSG_FindRangedKind(int bits)
{
    for (const RangedKind &kind : msgRangedKinds)
    {
        if (kind.code == bits)
            return &kind;
    }
    return nullptr;
}

// The width of an integer kind, 0 for the other kinds.  Codes that would
// name more than 32 bits (no table has them) code the whole word.
constexpr int MSG_IntegerWidth(int bits)
{
    if (bits > 0)
        return bits > 32 ? 32 : bits;
    if (bits < 0 && bits > DELTA_RANGED_M400_400_BY_10)
        return bits < -32 ? 32 : -bits;
    return 0;
}

constexpr bool MSG_IsOriginKind(int bits)
{
    return bits == DELTA_ORIGIN_X || bits == DELTA_ORIGIN_Y || bits == DELTA_ORIGIN_Z;
}

constexpr int MSG_OriginAxis(int bits) { return bits == DELTA_ORIGIN_X ? 0 : bits == DELTA_ORIGIN_Y ? 1 : 2; }

// --- Writing by kind --------------------------------------------------------------

template <class Out>
inline void MSG_WriteInteger(Out *msg, int32_t newValue, int32_t oldValue, int width)
{
    if (newValue == 0)
    {
        MSG_WriteZeroBit(msg);
        return;
    }
    MSG_WriteOneBit(msg);
    uint32_t x = static_cast<uint32_t>(newValue ^ oldValue);
    int looseBits = width & 7;
    MSG_WriteBitsIfAny(msg, x & MSG_LowMask(looseBits), looseBits);
    MSG_WriteRawBytes(msg, x >> looseBits, (width - looseBits) >> 3);
}

// The 13-bit form of floats and the 12-bit form of hud coordinates: a whole
// number with bias coded as low bits and one raw byte.
template <class Out>
inline void MSG_WriteSmallWhole(Out *msg, float newValue, float oldValue, int bias, int looseBits)
{
    uint32_t x = static_cast<uint32_t>((MSG_TruncateFloat(newValue) + bias) ^ (MSG_TruncateFloat(oldValue) + bias));
    MSG_PutBits(msg, static_cast<int32_t>(x & MSG_LowMask(looseBits)), looseBits);
    MSG_WriteUInt8(msg, static_cast<int>((x >> looseBits) & 0xFF));
}

float MSG_ReadSmallWhole(MsgBuffer *msg, float oldValue, int bias, int looseBits)
{
    uint32_t x = static_cast<uint32_t>(MSG_GetBits(msg, looseBits)) & MSG_LowMask(looseBits);
    x |= static_cast<uint32_t>(MSG_ReadUInt8(msg) & 0xFF) << looseBits;
    int32_t oldBiased = static_cast<int32_t>(static_cast<uint32_t>(MSG_TruncateFloat(oldValue)) + bias);
    return static_cast<float>(static_cast<int32_t>((x ^ static_cast<uint32_t>(oldBiased)) - bias));
}

bool MSG_FitsSmallWhole(float newValue, float oldValue, int limit)
{
    return MSG_IsIntegralInRange(newValue, static_cast<float>(-limit), static_cast<float>(limit - 1)) &&
           MSG_IntegerPartInRange(oldValue, -limit, limit - 1);
}

template <class Out>
inline void MSG_WriteFloatKind(Out *msg, int32_t newWord, int32_t oldWord)
{
    float newValue = MSG_WordFloat(newWord);
    float oldValue = MSG_WordFloat(oldWord);
    if (newWord == 0 || static_cast<uint32_t>(newWord) == 0x80000000u)
    {
        MSG_WriteZeroBit(msg);
        MSG_WriteBitValue(msg, newWord != 0);
        return;
    }
    MSG_WriteOneBit(msg);
    if (MSG_FitsSmallWhole(newValue, oldValue, 4096))
    {
        MSG_WriteZeroBit(msg);
        MSG_WriteSmallWhole(msg, newValue, oldValue, 4096, 5);
        return;
    }
    MSG_WriteOneBit(msg);
    MSG_WriteInt32(msg, newWord ^ oldWord);
}

template <class Out>
MSG_HOT_INLINE void MSG_WriteOriginRounded(Out *msg, int axis, int32_t roundedNew, int32_t roundedOld)
{
    // The difference in 32 bits, which wrap: a rounded value is the lowest
    // integer or lies within 2^31 - 128 of 0 (the floats next to 2^31 are
    // 128 apart), so no two differ by less than 65 from a multiple of 2^32
    // other than 0.
    const uint32_t biased = static_cast<uint32_t>(roundedNew) - static_cast<uint32_t>(roundedOld) + 64u;
    if (biased < 128u)
    {
        MSG_WriteZeroBit(msg);
        MSG_PutBits(msg, static_cast<int32_t>(biased), 7);
        return;
    }
    MSG_WriteOneBit(msg);
    bool isZ = axis == 2;
    uint32_t bias = isZ ? 0x10000u : 0x8000u;
    int width = isZ ? 17 : 16;
    uint32_t center = static_cast<uint32_t>(MSG_CenterComponent(axis));
    uint32_t x =
        (static_cast<uint32_t>(roundedNew) - center + bias) ^ (static_cast<uint32_t>(roundedOld) - center + bias);
    MSG_PutBits(msg, static_cast<int32_t>(x & MSG_LowMask(width)), width);
}

// A changed origin: its changed bit and its value, which are bits alone (at
// most 19), gathered for the word writer in one step.
template <class Out>
MSG_HOT_INLINE void MSG_WriteChangedOrigin(Out *msg, int axis, int32_t roundedNew, int32_t roundedOld)
{
    MSG_WriteOneBit(msg);
    MSG_WriteOriginRounded(msg, axis, roundedNew, roundedOld);
}

MSG_HOT_INLINE void MSG_WriteChangedOrigin(MsgWordWriter *w, int axis, int32_t roundedNew, int32_t roundedOld)
{
    MsgHeadBits bits{0, 0};
    MSG_WriteChangedOrigin(&bits, axis, roundedNew, roundedOld);
    MSG_GatherBits(w, bits.value, bits.count);
}

template <class Out>
inline void MSG_WriteOrigin(Out *msg, int axis, float newValue, float oldValue)
{
    MSG_WriteOriginRounded(msg, axis, MSG_RoundFloat(newValue), MSG_RoundFloat(oldValue));
}

float MSG_ReadOrigin(MsgBuffer *msg, int bits, float oldValue)
{
    if (!MSG_ReadSingleBit(msg))
    {
        int32_t v = MSG_GetBits(msg, 7);
        return oldValue + static_cast<float>(v - 64);
    }
    bool isZ = bits == DELTA_ORIGIN_Z;
    uint32_t bias = isZ ? 0x10000u : 0x8000u;
    int width = isZ ? 17 : 16;
    uint32_t center = static_cast<uint32_t>(MSG_CenterComponent(MSG_OriginAxis(bits)));
    uint32_t v = static_cast<uint32_t>(MSG_GetBits(msg, width)) & MSG_LowMask(width);
    uint32_t oldBiased = static_cast<uint32_t>(MSG_TruncateFloat(oldValue)) - center + bias;
    return static_cast<float>(static_cast<int32_t>((v ^ oldBiased) + center - bias));
}

template <class Out>
inline void MSG_WriteColor(Out *msg, int32_t newWord, int32_t oldWord)
{
    uint8_t newColor[4];
    uint8_t oldColor[4];
    std::memcpy(newColor, &newWord, 4);
    std::memcpy(oldColor, &oldWord, 4);
    bool rgbSame = std::memcmp(newColor, oldColor, 3) == 0;
    bool alphaFlips = (oldColor[3] == 0 && newColor[3] == 255) || (oldColor[3] == 255 && newColor[3] == 0);
    if (rgbSame && alphaFlips)
    {
        MSG_WriteOneBit(msg);
        return;
    }
    MSG_WriteZeroBit(msg);
    if (rgbSame)
    {
        MSG_WriteOneBit(msg);
    }
    else
    {
        MSG_WriteZeroBit(msg);
        for (int i = 0; i < 3; i++)
            MSG_WriteUInt8(msg, newColor[i]);
    }
    MSG_PutBits(msg, newColor[3] >> 3, 5);
}

int32_t MSG_ReadColor(MsgBuffer *msg, int32_t oldWord)
{
    uint8_t color[4];
    std::memcpy(color, &oldWord, 4);
    if (MSG_ReadSingleBit(msg) == 1)
    {
        color[3] = color[3] == 0 ? 255 : 0;
    }
    else
    {
        if (MSG_ReadSingleBit(msg) != 1)
        {
            for (int i = 0; i < 3; i++)
                color[i] = static_cast<uint8_t>(MSG_ReadUInt8(msg));
        }
        int alpha5 = MSG_GetBits(msg, 5) & 31;
        color[3] = static_cast<uint8_t>((alpha5 << 3) | (alpha5 >> 2));
    }
    int32_t word;
    std::memcpy(&word, color, 4);
    return word;
}

// --- Rows by their kind ---------------------------------------------------------------
//
// A table row made ready for the writers: its kind as one code with the
// width or range it needs, found once per table instead of once per field.
enum DeltaRowCode : uint8_t
{
    ROW_INTEGER,  // width: the integer's bits
    ROW_FLOAT,
    ROW_RAW_FLOAT,
    ROW_SMALL_INTEGRAL_FLOAT,
    ROW_HUD_COORD,
    ROW_FLAG_WORD,
    ROW_TIME,
    ROW_GROUND_ENTITY,
    ROW_HUNDREDTHS,
    ROW_BYTE,  // events and their parameters
    ROW_ANGLE16,
    ROW_ANGLE16_OR_ZERO,
    ROW_FONT_SCALE,
    ROW_COLOR,
    ROW_RANGED,  // width: the coded bits; index: the range in msgRangedKinds
    ROW_ORIGIN,  // index: the axis
};

struct DeltaRow
{
    int32_t offset;
    uint8_t code;
    uint8_t width;
    uint8_t index;
    bool always;     // no changed bit
    bool valueRule;  // other bytes may still be the same value
};

// The row of a kind but for the width of a ranged kind (the coding's, found
// at run time), as a constant.
constexpr DeltaRow MSG_RowShapeOfKind(int bits)
{
    DeltaRow row{};
    if (const int width = MSG_IntegerWidth(bits))
    {
        row.code = ROW_INTEGER;
        row.width = static_cast<uint8_t>(width);
        return row;
    }
    if (const RangedKind *ranged = MSG_FindRangedKind(bits))
    {
        row.code = ROW_RANGED;
        row.index = static_cast<uint8_t>(ranged - msgRangedKinds);
        row.valueRule = true;
        return row;
    }
    if (MSG_IsOriginKind(bits))
    {
        row.code = ROW_ORIGIN;
        row.index = static_cast<uint8_t>(MSG_OriginAxis(bits));
        row.valueRule = true;
        return row;
    }
    switch (bits)
    {
    case DELTA_FLOAT:
        row.code = ROW_FLOAT;
        break;
    case DELTA_RAW_FLOAT:
        row.code = ROW_RAW_FLOAT;
        break;
    case DELTA_SMALL_INTEGRAL_FLOAT:
        row.code = ROW_SMALL_INTEGRAL_FLOAT;
        break;
    case DELTA_HUD_COORD:
        row.code = ROW_HUD_COORD;
        break;
    case DELTA_FLAG_WORD:
        row.code = ROW_FLAG_WORD;
        break;
    case DELTA_TIME:
        row.code = ROW_TIME;
        break;
    case DELTA_GROUND_ENTITY:
        row.code = ROW_GROUND_ENTITY;
        break;
    case DELTA_HUNDREDTHS:
        row.code = ROW_HUNDREDTHS;
        row.valueRule = true;
        break;
    case DELTA_EVENT:
    case DELTA_EVENT_PARM:
        row.code = ROW_BYTE;
        break;
    case DELTA_ANGLE16:
        row.code = ROW_ANGLE16;
        row.valueRule = true;
        break;
    case DELTA_ANGLE16_OR_ZERO:
        row.code = ROW_ANGLE16_OR_ZERO;
        row.valueRule = true;
        break;
    case DELTA_FONT_SCALE:
        row.code = ROW_FONT_SCALE;
        break;
    case DELTA_COLOR:
        row.code = ROW_COLOR;
        break;
    default:
        // Codes no table uses: coded as plain 32-bit words.
        row.code = ROW_INTEGER;
        row.width = 32;
        break;
    }
    return row;
}

// The coded bits of a ranged kind.
int MSG_RangedWidth(int index)
{
    const RangedKind &ranged = msgRangedKinds[index];
    return MSG_RangedFloatBitCount(ranged.minimum, ranged.maximum, ranged.precision);
}

DeltaRow MSG_RowOfKind(int bits)
{
    DeltaRow row = MSG_RowShapeOfKind(bits);
    if (row.code == ROW_RANGED)
        row.width = static_cast<uint8_t>(MSG_RangedWidth(row.index));
    return row;
}

constexpr DeltaRow MSG_RowShapeOfField(const DeltaFieldDef &field)
{
    DeltaRow row = MSG_RowShapeOfKind(field.bits);
    row.offset = field.offset;
    row.always = field.changeHint == DELTA_HINT_ALWAYS;
    return row;
}

DeltaRow MSG_RowOfField(const DeltaFieldDef &field)
{
    DeltaRow row = MSG_RowOfKind(field.bits);
    row.offset = field.offset;
    row.always = field.changeHint == DELTA_HINT_ALWAYS;
    return row;
}

// Whether two different words of the row are still coded as unchanged.
inline bool MSG_RowValuesEqual(const DeltaRow &row, int32_t fromWord, int32_t toWord)
{
    const float fromValue = MSG_WordFloat(fromWord);
    const float toValue = MSG_WordFloat(toWord);
    switch (row.code)
    {
    case ROW_ANGLE16:
    case ROW_ANGLE16_OR_ZERO:
        return MSG_Angle16Units(fromValue) == MSG_Angle16Units(toValue);
    case ROW_HUNDREDTHS:
        return fromWord / 100 == toWord / 100;
    case ROW_ORIGIN:
        return MSG_RoundFloat(fromValue) == MSG_RoundFloat(toValue);
    case ROW_RANGED: {
        const RangedKind &ranged = msgRangedKinds[row.index];
        return MSG_WriteRangedFloat(nullptr, fromValue, toValue, ranged.minimum, ranged.maximum, ranged.precision) == 0;
    }
    default:
        return false;
    }
}

// Codes the value after the changed bit.
template <class Out>
MSG_HOT_INLINE void MSG_WriteRowValue(Out *msg, int time, const DeltaRow &row, int32_t newWord, int32_t oldWord)
{
    float newValue = MSG_WordFloat(newWord);
    float oldValue = MSG_WordFloat(oldWord);
    switch (row.code)
    {
    case ROW_INTEGER:
        MSG_WriteInteger(msg, newWord, oldWord, row.width);
        break;
    case ROW_RANGED: {
        const RangedKind &ranged = msgRangedKinds[row.index];
        MSG_WriteRanged(msg, oldValue, newValue, ranged.minimum, ranged.maximum, ranged.precision, row.width);
        break;
    }
    case ROW_ORIGIN:
        MSG_WriteOrigin(msg, row.index, newValue, oldValue);
        break;
    case ROW_FLOAT:
        MSG_WriteFloatKind(msg, newWord, oldWord);
        break;
    case ROW_RAW_FLOAT:
        MSG_WriteInt32(msg, newWord ^ oldWord);
        break;
    case ROW_SMALL_INTEGRAL_FLOAT:
        if (static_cast<uint32_t>(newWord) != 0x80000000u && MSG_FitsSmallWhole(newValue, oldValue, 4096))
        {
            MSG_WriteZeroBit(msg);
            MSG_WriteSmallWhole(msg, newValue, oldValue, 4096, 5);
        }
        else
        {
            MSG_WriteOneBit(msg);
            MSG_WriteInt32(msg, newWord ^ oldWord);
        }
        break;
    case ROW_HUD_COORD:
        if (newWord == 0)
        {
            MSG_WriteZeroBit(msg);
            break;
        }
        MSG_WriteOneBit(msg);
        if (static_cast<uint32_t>(newWord) != 0x80000000u && MSG_FitsSmallWhole(newValue, oldValue, 2048))
        {
            MSG_WriteZeroBit(msg);
            MSG_WriteSmallWhole(msg, newValue, oldValue, 2048, 4);
        }
        else
        {
            MSG_WriteOneBit(msg);
            MSG_WriteInt32(msg, newWord ^ oldWord);
        }
        break;
    case ROW_FLAG_WORD: {
        uint32_t difference = static_cast<uint32_t>(newWord ^ oldWord);
        if (difference && !(difference & (difference - 1)))
        {
            MSG_WriteZeroBit(msg);
            int index = 0;
            while (!(difference & (1u << index)))
                index++;
            MSG_PutBits(msg, index, 5);
        }
        else
        {
            MSG_WriteOneBit(msg);
            MSG_WriteRawBytes(msg, static_cast<uint32_t>(newWord), 3);
        }
        break;
    }
    case ROW_TIME: {
        int64_t before = static_cast<int64_t>(time) - newWord;
        if (before >= 0 && before <= 255)
        {
            MSG_WriteZeroBit(msg);
            MSG_PutBits(msg, static_cast<int32_t>(before), 8);
        }
        else
        {
            MSG_WriteOneBit(msg);
            MSG_WriteInt32(msg, newWord);
        }
        break;
    }
    case ROW_GROUND_ENTITY:
        if (newWord == ENTITYNUM_WORLD)
        {
            MSG_WriteOneBit(msg);
        }
        else if (newWord == 0)
        {
            MSG_WriteZeroBit(msg);
            MSG_WriteOneBit(msg);
        }
        else
        {
            MSG_WriteZeroBit(msg);
            MSG_WriteZeroBit(msg);
            MSG_PutBits(msg, newWord & 3, 2);
            MSG_WriteUInt8(msg, (newWord >> 2) & 0xFF);
        }
        break;
    case ROW_HUNDREDTHS:
        MSG_PutBits(msg, newWord / 100, 7);
        break;
    case ROW_BYTE:
        MSG_WriteUInt8(msg, newWord & 0xFF);
        break;
    case ROW_ANGLE16:
        MSG_WriteInt16(msg, MSG_Angle16Units(newValue));
        break;
    case ROW_ANGLE16_OR_ZERO:
        if (newWord == 0)
        {
            MSG_WriteZeroBit(msg);
        }
        else
        {
            MSG_WriteOneBit(msg);
            MSG_WriteInt16(msg, MSG_Angle16Units(newValue));
        }
        break;
    case ROW_FONT_SCALE:
        MSG_PutBits(msg, MSG_TruncateFloat(std::floor((newValue - 1.0f) * 10.0f + 0.5f)) & 63, 6);
        break;
    case ROW_COLOR:
        MSG_WriteColor(msg, newWord, oldWord);
        break;
    }
}

template <class Out>
void MSG_WriteFieldValue(Out *msg, int time, int bits, int32_t newWord, int32_t oldWord)
{
    MSG_WriteRowValue(msg, time, MSG_RowOfKind(bits), newWord, oldWord);
}

int32_t MSG_ReadInteger(MsgBuffer *msg, int32_t oldWord, int width, bool isSigned)
{
    if (MSG_ReadSingleBit(msg) != 1)
        return 0;
    int looseBits = width & 7;
    uint32_t x = MSG_ReadBitsIfAny(msg, looseBits) & MSG_LowMask(looseBits);
    for (int shift = looseBits; shift < width; shift += 8)
        x |= static_cast<uint32_t>(MSG_ReadUInt8(msg) & 0xFF) << shift;
    uint32_t value = (x ^ static_cast<uint32_t>(oldWord)) & MSG_LowMask(width);
    if (isSigned && width < 32 && (value & (1u << (width - 1))))
        value |= ~MSG_LowMask(width);
    return static_cast<int32_t>(value);
}

int32_t MSG_ReadFieldValue(MsgBuffer *msg, int time, int bits, int32_t oldWord)
{
    float oldValue = MSG_WordFloat(oldWord);
    if (MSG_IntegerWidth(bits))
        return MSG_ReadInteger(msg, oldWord, MSG_IntegerWidth(bits), bits < 0);
    if (const RangedKind *ranged = MSG_FindRangedKind(bits))
        return MSG_FloatWord(MSG_ReadRangedFloat(msg, oldValue, ranged->minimum, ranged->maximum, ranged->precision));
    if (MSG_IsOriginKind(bits))
        return MSG_FloatWord(MSG_ReadOrigin(msg, bits, oldValue));
    switch (bits)
    {
    case DELTA_FLOAT:
        if (MSG_ReadSingleBit(msg) != 1)
            return MSG_ReadSingleBit(msg) == 1 ? static_cast<int32_t>(0x80000000u) : 0;
        if (MSG_ReadSingleBit(msg) != 1)
            return MSG_FloatWord(MSG_ReadSmallWhole(msg, oldValue, 4096, 5));
        return MSG_ReadInt32(msg) ^ oldWord;
    case DELTA_RAW_FLOAT:
        return MSG_ReadInt32(msg) ^ oldWord;
    case DELTA_SMALL_INTEGRAL_FLOAT:
        if (MSG_ReadSingleBit(msg) != 1)
            return MSG_FloatWord(MSG_ReadSmallWhole(msg, oldValue, 4096, 5));
        return MSG_ReadInt32(msg) ^ oldWord;
    case DELTA_HUD_COORD:
        if (MSG_ReadSingleBit(msg) != 1)
            return 0;
        if (MSG_ReadSingleBit(msg) != 1)
            return MSG_FloatWord(MSG_ReadSmallWhole(msg, oldValue, 2048, 4));
        return MSG_ReadInt32(msg) ^ oldWord;
    case DELTA_FLAG_WORD:
        if (MSG_ReadSingleBit(msg) != 1)
            return static_cast<int32_t>(static_cast<uint32_t>(oldWord) ^ (1u << (MSG_GetBits(msg, 5) & 31)));
        else
        {
            uint32_t value = 0;
            for (int shift = 0; shift < 24; shift += 8)
                value |= static_cast<uint32_t>(MSG_ReadUInt8(msg) & 0xFF) << shift;
            return static_cast<int32_t>(value);
        }
    case DELTA_TIME:
        if (MSG_ReadSingleBit(msg) != 1)
            return static_cast<int32_t>(static_cast<uint32_t>(time) -
                                        (static_cast<uint32_t>(MSG_GetBits(msg, 8)) & 0xFF));
        return MSG_ReadInt32(msg);
    case DELTA_GROUND_ENTITY:
        if (MSG_ReadSingleBit(msg) == 1)
            return ENTITYNUM_WORLD;
        if (MSG_ReadSingleBit(msg) == 1)
            return 0;
        {
            int32_t low = MSG_GetBits(msg, 2) & 3;
            return low + 4 * (MSG_ReadUInt8(msg) & 0xFF);
        }
    case DELTA_HUNDREDTHS:
        return (MSG_GetBits(msg, 7) & 127) * 100;
    case DELTA_EVENT:
    case DELTA_EVENT_PARM:
        return MSG_ReadUInt8(msg) & 0xFF;
    case DELTA_ANGLE16:
        return MSG_FloatWord(MSG_ReadAngle16(msg));
    case DELTA_ANGLE16_OR_ZERO:
        if (MSG_ReadSingleBit(msg) != 1)
            return 0;
        return MSG_FloatWord(MSG_ReadAngle16(msg));
    case DELTA_FONT_SCALE:
        return MSG_FloatWord(static_cast<float>(MSG_GetBits(msg, 6) & 63) / 10.0f + 1.0f);
    case DELTA_COLOR:
        return MSG_ReadColor(msg, oldWord);
    default:
        return MSG_ReadInteger(msg, oldWord, 32, false);
    }
}

bool MSG_PrintEntityNums() { return Dvar_GetBool(msg_printEntityNums); }
}  // namespace

// --- Fields --------------------------------------------------------------------------

bool MSG_ValuesAreEqual(int bits, const void *from, const void *to)
{
    const int32_t fromWord = MSG_LoadWord(from, 0);
    const int32_t toWord = MSG_LoadWord(to, 0);
    return fromWord == toWord || MSG_RowValuesEqual(MSG_RowOfKind(bits), fromWord, toWord);
}

namespace
{
template <class Out>
void MSG_WriteField(Out *msg, int time, const void *from, const void *to, const DeltaFieldDef *field, bool force)
{
    const uint8_t *fromField = static_cast<const uint8_t *>(from) + field->offset;
    const uint8_t *toField = static_cast<const uint8_t *>(to) + field->offset;
    if (field->changeHint != DELTA_HINT_ALWAYS)
    {
        if (!force && (MSG_SameWord(fromField, toField) || MSG_ValuesAreEqual(field->bits, fromField, toField)))
        {
            MSG_WriteZeroBit(msg);
            return;
        }
        MSG_WriteOneBit(msg);
    }
    int32_t oldWord = force ? 0 : MSG_LoadWord(from, field->offset);
    MSG_WriteFieldValue(msg, time, field->bits, MSG_LoadWord(to, field->offset), oldWord);
}
}  // namespace

void MSG_WriteDeltaField(const DeltaWriteContext *, MsgBuffer *msg, int time, const void *from, const void *to,
                         const DeltaFieldDef *field, bool force)
{
    MSG_WriteField(msg, time, from, to, field, force);
}

void MSG_RecordDeltaField(DeltaRecording *rec, int time, const void *from, const void *to, const DeltaFieldDef *field)
{
    MSG_WriteField(rec, time, from, to, field, false);
}

void MSG_ReadDeltaField(MsgBuffer *msg, int time, const void *from, void *to, const DeltaFieldDef *field, bool force)
{
    int32_t oldWord = force ? 0 : MSG_LoadWord(from, field->offset);
    if (field->changeHint != DELTA_HINT_ALWAYS && MSG_ReadSingleBit(msg) != 1)
    {
        MSG_StoreWord(to, field->offset, oldWord);
        return;
    }
    MSG_StoreWord(to, field->offset, MSG_ReadFieldValue(msg, time, field->bits, oldWord));
}

// --- Entity and client numbers ----------------------------------------------------------

namespace
{
template <class Out>
MSG_HOT_INLINE void MSG_WriteNumberAgainst(Out *msg, int lastNumber, int number, int indexBits)
{
    // In 64 bits: numbers far apart (never in a list) take the full form
    // rather than overflow.
    const int64_t difference = static_cast<int64_t>(number) - lastNumber;
    if (difference == 1)
    {
        MSG_WriteOneBit(msg);
        return;
    }
    MSG_WriteZeroBit(msg);
    if (indexBits == ENTITY_INDEX_BITS)
    {
        // A number below the last one (never in a rising list) takes the
        // full form, which the reader decodes without the last number.
        if (difference >= 0 && difference < 16)
        {
            MSG_WriteZeroBit(msg);
            MSG_PutBits(msg, static_cast<int32_t>(difference), 4);
        }
        else
        {
            MSG_WriteOneBit(msg);
            MSG_PutBits(msg, number, ENTITY_INDEX_BITS);
        }
    }
    else
    {
        MSG_PutBits(msg, number, indexBits);
    }
}
}  // namespace

void MSG_WriteEntityNumberDelta(MsgBuffer *msg, int number, int indexBits)
{
    if (static_cast<int64_t>(number) - msg->lastEntityRef == 1)
    {
        MSG_WriteOneBit(msg);  // the next number: one bit
    }
    else if (msg->maxsize - msg->cursize >= 8 && static_cast<unsigned>(indexBits) <= 30u)
    {
        // With room for every bit (at most indexBits + 2) no write can fail:
        // the bits go in one write.
        MsgHeadBits head{0, 0};
        MSG_WriteNumberAgainst(&head, msg->lastEntityRef, number, indexBits);
        MsgWordWriter w;
        MSG_StartWords(&w, msg);
        MSG_GatherBits(&w, head.value, head.count);
        MSG_FinishWords(&w, msg);
    }
    else
    {
        MSG_WriteNumberAgainst(msg, msg->lastEntityRef, number, indexBits);
    }
    msg->lastEntityRef = number;
}

int MSG_ReadEntityNumber(MsgBuffer *msg, int indexBits)
{
    int number;
    if (MSG_ReadSingleBit(msg) == 1)
    {
        number = msg->lastEntityRef + 1;
        if (MSG_PrintEntityNums())
            Com_PrintToChannel(CON_CHANNEL_SYSTEM, "Entity num: 1 bit (inc)\n");
    }
    else if (indexBits == ENTITY_INDEX_BITS && MSG_ReadSingleBit(msg) != 1)
    {
        number = msg->lastEntityRef + (MSG_GetBits(msg, 4) & 15);
        if (MSG_PrintEntityNums())
            Com_PrintToChannel(CON_CHANNEL_SYSTEM, "Entity num: %i bits (delta)\n", 6);
    }
    else
    {
        number = static_cast<int>(static_cast<uint32_t>(MSG_GetBits(msg, indexBits)) & MSG_LowMask(indexBits));
        if (MSG_PrintEntityNums())
            Com_PrintToChannel(CON_CHANNEL_SYSTEM, "Entity num: %i bits (full)\n",
                               indexBits == ENTITY_INDEX_BITS ? indexBits + 2 : indexBits + 1);
    }
    if (MSG_PrintEntityNums())
        Com_PrintToChannel(CON_CHANNEL_SYSTEM, "Read entity num %i\n", number);
    msg->lastEntityRef = number;
    return number;
}

// --- Whole records ---------------------------------------------------------------------

int MSG_SignificantBits(uint32_t value) { return value ? 32 - __builtin_clz(value) : 0; }

int MSG_LastChangedField(const void *from, const void *to, const DeltaFieldDef *table, int count)
{
    for (int i = count - 1; i >= 0; i--)
    {
        const uint8_t *fromField = static_cast<const uint8_t *>(from) + table[i].offset;
        const uint8_t *toField = static_cast<const uint8_t *>(to) + table[i].offset;
        if (!MSG_SameWord(fromField, toField) && !MSG_ValuesAreEqual(table[i].bits, fromField, toField))
            return i + 1;
    }
    return 0;
}

namespace
{
// --- The tables' walk ---------------------------------------------------------------------
//
// A record is compared with its base sixteen bytes at a time; only the rows
// in the words that differ are looked at, and of those only the kinds with
// a value rule (angles, origins, hundredths, ranges) by their values: other
// bytes are another value for every other kind.  A plan of each table holds
// its row at each word of the record and its rows made ready for the
// writers.  A table whose rows do not each own a word is walked row by row.

constexpr int PLAN_MAX_WORDS = 1024;
constexpr int PLAN_MAX_TABLES = 64;
constexpr int ROW_WORDS = DELTA_MAX_ROWS / 32;
constexpr int ENTITY_WORDS = sizeof(EntityNetState) / 4;

static_assert(ENTITY_WORDS > 64 && ENTITY_WORDS <= 72 && ENTITY_WORDS <= PLAN_MAX_WORDS);

// The record writers compiled for one table: one with MSG_WriteDeltaStruct's
// arguments (its count width is the table's own, a constant) and one with
// MSG_WriteDeltaFields', so that the public writers pass their arguments on
// as they are, in a jump.
using CompiledStructWriter = int (*)(const DeltaWriteContext *ctx, MsgBuffer *msg, int time, const void *from,
                                     const void *to, bool force, const DeltaFieldDef *table, int count, int indexBits,
                                     bool leadingBit);
using CompiledFieldsWriter = int (*)(MsgBuffer *msg, int time, const void *from, const void *to, bool force,
                                     const DeltaFieldDef *table, int count, int countBits, int indexBits,
                                     bool leadingBit);
using CompiledFieldsRecorder = bool (*)(DeltaRecording *rec, int time, const void *from, const void *to, bool force,
                                        int countBits);
struct CompiledWriter
{
    CompiledStructWriter writeStruct;
    CompiledFieldsWriter writeFields;
    CompiledFieldsRecorder recordFields;  // countBits 1 to 32
};
CompiledWriter MSG_FindCompiledWriter(const DeltaFieldDef *table, int count);

struct DeltaFieldPlan
{
    const DeltaFieldDef *table;
    int count;
    CompiledWriter compiled;  // nulls: the table has none
    int words;                // the record's words up to its last row
    int rowWords;             // the words of the row bit sets that hold rows
    bool usable;
    bool entityRecord;                  // the table codes entity states: records of ENTITY_WORDS words
    int16_t rowOfWord[PLAN_MAX_WORDS];  // -1 none
    bool anyAlways;                     // a row without a changed bit
    uint32_t always[ROW_WORDS];
    uint32_t valueRule[ROW_WORDS];
    DeltaRow rows[DELTA_MAX_ROWS];
    // The whole blocks of four words below words & ~3 that hold a row: the
    // compare skips the others (the arrays between a table's rows).
    int blockCount;
    int16_t blocks[PLAN_MAX_WORDS / 4];
    // The 64-byte stretches of the record (by offset / 64) that hold a row.
    int lineCount;
    int16_t lines[PLAN_MAX_WORDS / 16];
};

struct DeltaFieldPlans
{
    DeltaFieldPlan plans[PLAN_MAX_TABLES];
    int count;
};

void MSG_BuildPlan(DeltaFieldPlan *plan, const DeltaFieldDef *table, int count)
{
    std::memset(plan, 0, sizeof(*plan));
    std::memset(plan->rowOfWord, 0xFF, sizeof(plan->rowOfWord));
    plan->table = table;
    plan->count = count;
    plan->compiled = MSG_FindCompiledWriter(table, count);
    plan->usable = count <= DELTA_MAX_ROWS;
    plan->rowWords = (count + 31) / 32;
    for (int i = 0; plan->usable && i < count; i++)
    {
        const int offset = table[i].offset;
        const int word = offset / 4;
        if (offset < 0 || offset % 4 || word >= PLAN_MAX_WORDS || plan->rowOfWord[word] >= 0)
        {
            plan->usable = false;
            break;
        }
        plan->rowOfWord[word] = static_cast<int16_t>(i);
        if (word + 1 > plan->words)
            plan->words = word + 1;
        plan->rows[i] = MSG_RowOfField(table[i]);
        if (plan->rows[i].always)
        {
            plan->always[i >> 5] |= 1u << (i & 31);
            plan->anyAlways = true;
        }
        if (plan->rows[i].valueRule)
            plan->valueRule[i >> 5] |= 1u << (i & 31);
    }
    for (int line = 0; plan->usable && line * 16 < plan->words; line++)
    {
        for (int word = line * 16; word < line * 16 + 16 && word < plan->words; word++)
        {
            if (plan->rowOfWord[word] >= 0)
            {
                plan->lines[plan->lineCount++] = static_cast<int16_t>(line);
                break;
            }
        }
    }
    for (int block = 0; plan->usable && block * 4 + 4 <= plan->words; block++)
    {
        const int16_t *row = &plan->rowOfWord[block * 4];
        if (row[0] >= 0 || row[1] >= 0 || row[2] >= 0 || row[3] >= 0)
            plan->blocks[plan->blockCount++] = static_cast<int16_t>(block);
    }
}

// The plans of the protocol's tables, made once.
const DeltaFieldPlan *MSG_SearchPlan(const DeltaFieldDef *table, int count)
{
    static const DeltaFieldPlans *plans = [] {
        static DeltaFieldPlans built;
        auto add = [](const DeltaFieldList &list) {
            for (int i = 0; i < built.count; i++)
            {
                if (built.plans[i].table == list.fields && built.plans[i].count == list.count)
                    return;
            }
            if (built.count < PLAN_MAX_TABLES)
                MSG_BuildPlan(&built.plans[built.count++], list.fields, list.count);
        };
        for (const DeltaFieldList &list : entityStateFieldLists)
        {
            add(list);
            for (int i = 0; i < built.count; i++)
            {
                if (built.plans[i].table == list.fields)
                    built.plans[i].entityRecord = built.plans[i].words <= ENTITY_WORDS;
            }
        }
        add(clientStateFieldList);
        add(playerStateFieldList);
        add(archivedEntityFieldList);
        add(objectiveFieldList);
        add(hudElemFieldList);
        return &built;
    }();
    for (int i = 0; i < plans->count; i++)
    {
        const DeltaFieldPlan &plan = plans->plans[i];
        if (plan.table == table && plan.count == count)
            return plan.usable ? &plan : nullptr;
    }
    return nullptr;
}

// The plan last found for a table is tried first, from a slot chosen by the
// table's address: the writers take turns between a few tables.  A slot is
// one pointer, and the plan it points to says whose plan it is.
std::atomic<const DeltaFieldPlan *> msgRecentPlans[16];

inline std::atomic<const DeltaFieldPlan *> &MSG_RecentPlanSlot(const DeltaFieldDef *table)
{
    return msgRecentPlans[(reinterpret_cast<uintptr_t>(table) >> 6) & 15];
}

// The plan in the table's slot when it is the table's; null otherwise.
MSG_HOT_INLINE const DeltaFieldPlan *MSG_RecentPlan(const DeltaFieldDef *table, int count)
{
    const DeltaFieldPlan *plan = MSG_RecentPlanSlot(table).load(std::memory_order_acquire);
    return plan && plan->table == table && plan->count == count ? plan : nullptr;
}

MSG_HOT_INLINE const DeltaFieldPlan *MSG_FindPlan(const DeltaFieldDef *table, int count)
{
    if (const DeltaFieldPlan *recent = MSG_RecentPlan(table, count))
        return recent;
    std::atomic<const DeltaFieldPlan *> &slot = MSG_RecentPlanSlot(table);
    const DeltaFieldPlan *plan = MSG_SearchPlan(table, count);
    if (plan)
        slot.store(plan, std::memory_order_release);
    return plan;
}

// The words of two entity records that differ, as bits by word index in
// three words (words 0-31, 32-63, then the rest).  Sixteen bytes are compared
// at a time, and the results of four compares are packed into one byte mask
// of sixteen words; the last compare overlaps the one before it.  False
// when no word differs.
MSG_HOT_INLINE bool MSG_EntityDifferingWords(const uint8_t *a, const uint8_t *b, uint32_t differ[3])
{
    auto same4 = [a, b](int word) {
        return _mm_cmpeq_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(a + word * 4)),
                               _mm_loadu_si128(reinterpret_cast<const __m128i *>(b + word * 4)));
    };
    auto same16 = [&same4](int word) {
        const __m128i low = _mm_packs_epi32(same4(word), same4(word + 4));
        const __m128i high = _mm_packs_epi32(same4(word + 8), same4(word + 12));
        return static_cast<uint32_t>(_mm_movemask_epi8(_mm_packs_epi16(low, high)));
    };
    differ[0] = ~(same16(0) | same16(16) << 16);
    differ[1] = ~(same16(32) | same16(48) << 16);
    // Words 64 to 67 and the last four, which share word 67 when there are 71.
    const __m128i tail = _mm_packs_epi32(same4(64), same4(ENTITY_WORDS - 4));
    const uint32_t tailSame = static_cast<uint32_t>(_mm_movemask_epi8(_mm_packs_epi16(tail, tail)));
    const int overlap = 68 - (ENTITY_WORDS - 4);
    differ[2] = ~((tailSame & 15) | ((tailSame >> (4 + overlap)) << 4)) & ((1u << (ENTITY_WORDS - 64)) - 1u);
    return (differ[0] | differ[1] | differ[2]) != 0;
}

// Sets the rows of the differing words in bits (differ, first word 0) in
// differing; returns the highest such row + 1, 0 for none.
template <int WORD_SETS>
MSG_HOT_INLINE int MSG_MapDifferingWords(const DeltaFieldPlan &plan, const uint32_t *differ, int words,
                                         uint32_t differing[ROW_WORDS])
{
    int top = 0;
    for (int set = 0; set < (WORD_SETS ? WORD_SETS : (words + 31) / 32); set++)
    {
        for (uint32_t bits = differ[set]; bits; bits &= bits - 1)
        {
            const int row = plan.rowOfWord[set * 32 + __builtin_ctz(bits)];
            if (row >= 0)
            {
                differing[row >> 5] |= 1u << (row & 31);
                top = row + 1 > top ? row + 1 : top;
            }
        }
    }
    return top;
}

// The rows whose words differ, as bits by row index.  Returns the highest
// differing row + 1, 0 (nothing set) when no row's words differ.
inline int MSG_PlanDifferingRows(const DeltaFieldPlan &plan, const void *from, const void *to,
                                 uint32_t differing[ROW_WORDS])
{
    const uint8_t *a = static_cast<const uint8_t *>(from);
    const uint8_t *b = static_cast<const uint8_t *>(to);
    std::memset(differing, 0, sizeof(uint32_t) * ROW_WORDS);
    uint32_t differ[PLAN_MAX_WORDS / 32];
    if (plan.entityRecord)
    {
        if (!MSG_EntityDifferingWords(a, b, differ))
            return 0;
        return MSG_MapDifferingWords<3>(plan, differ, ENTITY_WORDS, differing);
    }
    const int words = plan.words;
    std::memset(differ, 0, sizeof(uint32_t) * ((words + 31) / 32));
    for (int i = 0; i < plan.blockCount; i++)
    {
        const int word = plan.blocks[i] * 4;
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(a + word * 4));
        const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i *>(b + word * 4));
        differ[word >> 5] |= (static_cast<uint32_t>(_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(x, y)))) ^ 15u)
                             << (word & 31);
    }
    for (int word = words & ~3; word < words; word++)
        differ[word >> 5] |= static_cast<uint32_t>(!MSG_SameWord(a + word * 4, b + word * 4)) << (word & 31);
    return MSG_MapDifferingWords<0>(plan, differ, words, differing);
}

// The count up to the last changed row: the highest differing row (below
// top, the highest one + 1) that is not the same value by its kind's rule.
// The rows found the same on the way leave differing.
inline int MSG_PlanLastChanged(const DeltaFieldPlan &plan, const void *from, const void *to,
                               uint32_t differing[ROW_WORDS], int top)
{
    // The highest row decides at once unless its kind has a value rule.
    if (!((plan.valueRule[(top - 1) >> 5] >> ((top - 1) & 31)) & 1u))
        return top;
    for (int w = (top - 1) >> 5; w >= 0; w--)
    {
        while (differing[w])
        {
            const int high = 31 - __builtin_clz(differing[w]);
            const DeltaRow &row = plan.rows[w * 32 + high];
            if (!((plan.valueRule[w] >> high) & 1u) ||
                !MSG_RowValuesEqual(row, MSG_LoadWord(from, row.offset), MSG_LoadWord(to, row.offset)))
                return w * 32 + high + 1;
            differing[w] &= ~(1u << high);
        }
    }
    return 0;
}

// The rows a delta may write through their kind into written (those whose
// words differ, which the walk tests by their value rule, and those without
// a changed bit); returns the count up to the last changed row.
inline int MSG_PlanWrites(const DeltaFieldPlan &plan, const void *from, const void *to, uint32_t written[ROW_WORDS])
{
    const int top = MSG_PlanDifferingRows(plan, from, to, written);
    const int lastChanged = top ? MSG_PlanLastChanged(plan, from, to, written, top) : 0;
    if (plan.anyAlways)
    {
        for (int w = 0; w < plan.rowWords; w++)
            written[w] |= plan.always[w];
    }
    return lastChanged;
}

// MSG_PlanWrites with the value rules applied to every row.
int MSG_PlanChanges(const DeltaFieldPlan &plan, const void *from, const void *to, uint32_t written[ROW_WORDS])
{
    const int lastChanged = MSG_PlanWrites(plan, from, to, written);
    for (int w = 0; w < plan.rowWords; w++)
    {
        for (uint32_t bits = written[w] & plan.valueRule[w] & ~plan.always[w]; bits; bits &= bits - 1)
        {
            const int row = w * 32 + __builtin_ctz(bits);
            const DeltaRow &def = plan.rows[row];
            if (MSG_RowValuesEqual(def, MSG_LoadWord(from, def.offset), MSG_LoadWord(to, def.offset)))
                written[w] &= ~(1u << (row & 31));
        }
    }
    return lastChanged;
}

// Writes rows 0 to lastChanged - 1: those in written by their kind (a row
// with a value rule as unchanged when its value is the same; a row in forced
// against a base of 0, its changed bit 1), the others as zero bits (a run of
// them at once).  CHOSEN: the rows were chosen by a writer's own rules, and
// forced holds rows; else the last row is known to have changed, and forced
// is null.
template <bool CHOSEN, class Out>
void MSG_WriteRows(Out *out, int time, const void *from, const void *to, const DeltaRow *rows, int lastChanged,
                   const uint32_t written[ROW_WORDS], const uint32_t *forced)
{
    int next = 0;  // the first row not yet written
    for (int w = 0; w * 32 < lastChanged; w++)
    {
        uint32_t bits = written[w];
        if (lastChanged - w * 32 < 32)
            bits &= (1u << (lastChanged - w * 32)) - 1u;
        for (; bits; bits &= bits - 1)
        {
            const int i = w * 32 + __builtin_ctz(bits);
            if (i > next)
                MSG_WriteZeroBits(out, i - next);
            next = i + 1;
            const DeltaRow &row = rows[i];
            const int32_t newWord = MSG_LoadWord(to, row.offset);
            if (CHOSEN && ((forced[w] >> (i & 31)) & 1u))
            {
                if (!row.always)
                    MSG_WriteOneBit(out);
                MSG_WriteRowValue(out, time, row, newWord, 0);
                continue;
            }
            const int32_t oldWord = MSG_LoadWord(from, row.offset);
            if (!row.always && row.code == ROW_ORIGIN)
            {
                // The rounded values both decide and code the row.
                const int32_t roundedNew = MSG_RoundFloat(MSG_WordFloat(newWord));
                const int32_t roundedOld = MSG_RoundFloat(MSG_WordFloat(oldWord));
                if (roundedNew == roundedOld)
                {
                    MSG_WriteZeroBit(out);
                    continue;
                }
                MSG_WriteChangedOrigin(out, row.index, roundedNew, roundedOld);
                continue;
            }
            if (!row.always)
            {
                if ((CHOSEN || i + 1 < lastChanged) &&
                    (newWord == oldWord || (row.valueRule && MSG_RowValuesEqual(row, oldWord, newWord))))
                {
                    MSG_WriteZeroBit(out);
                    continue;
                }
                MSG_WriteOneBit(out);
            }
            MSG_WriteRowValue(out, time, row, newWord, oldWord);
        }
    }
    if (lastChanged > next)
        MSG_WriteZeroBits(out, lastChanged - next);
}

// After the record's number: not removed, then unchanged, or the count and
// the rows.
template <class Out>
inline void MSG_WriteRecordHead(Out *out, int countBits, int lastChanged)
{
    MSG_WriteZeroBit(out);
    if (!lastChanged)
    {
        MSG_WriteZeroBit(out);
        return;
    }
    MSG_WriteOneBit(out);
    MSG_PutBits(out, lastChanged, countBits);
}

template <class Out>
void MSG_WriteRecordBody(Out *out, int time, const void *from, const void *to, const DeltaRow *rows, int countBits,
                         int lastChanged, const uint32_t written[ROW_WORDS])
{
    MSG_WriteRecordHead(out, countBits, lastChanged);
    if (lastChanged)
        MSG_WriteRows<false>(out, time, from, to, rows, lastChanged, written, nullptr);
}

// The bytes a record of count rows may take at most, with the word writer's
// margin: no row codes more than 20 bits and 4 raw bytes.
int MSG_RecordRoom(int count) { return count * 8 + 32; }
}  // namespace

int MSG_ChangedFields(const void *from, const void *to, const DeltaFieldDef *table, int count,
                      uint32_t written[DELTA_MAX_ROWS / 32])
{
    if (const DeltaFieldPlan *plan = MSG_FindPlan(table, count))
        return MSG_PlanChanges(*plan, from, to, written);
    std::memset(written, 0, sizeof(uint32_t) * ROW_WORDS);
    for (int i = 0; i < count && i < DELTA_MAX_ROWS; i++)
    {
        const uint8_t *fromField = static_cast<const uint8_t *>(from) + table[i].offset;
        const uint8_t *toField = static_cast<const uint8_t *>(to) + table[i].offset;
        if (table[i].changeHint == DELTA_HINT_ALWAYS ||
            !(MSG_SameWord(fromField, toField) || MSG_ValuesAreEqual(table[i].bits, fromField, toField)))
            written[i >> 5] |= 1u << (i & 31);
    }
    return MSG_LastChangedField(from, to, table, count);
}

void MSG_PrefetchRows(const void *record, const DeltaFieldDef *table, int count)
{
    const DeltaFieldPlan *plan = MSG_FindPlan(table, count);
    if (!plan)
        return;
    // A stretch of 64 bytes of the record lies in at most two lines.
    const char *base = static_cast<const char *>(record);
    for (int i = 0; i < plan->lineCount; i++)
    {
        _mm_prefetch(base + plan->lines[i] * 64, _MM_HINT_T0);
        _mm_prefetch(base + plan->lines[i] * 64 + 63, _MM_HINT_T0);
    }
}

bool MSG_DifferingRows(const void *from, const void *to, const DeltaFieldDef *table, int count,
                       uint32_t differing[DELTA_MAX_ROWS / 32])
{
    const DeltaFieldPlan *plan = MSG_FindPlan(table, count);
    if (!plan)
        return false;
    MSG_PlanDifferingRows(*plan, from, to, differing);
    return true;
}

void MSG_RecordChangedFields(DeltaRecording *rec, int time, const void *from, const void *to,
                             const DeltaFieldDef *table, int lastChanged, const uint32_t written[DELTA_MAX_ROWS / 32])
{
    int unchanged = 0;  // the run of unchanged rows not yet written
    for (int i = 0; i < lastChanged; i++)
    {
        if (i < DELTA_MAX_ROWS && !(written[i >> 5] & (1u << (i & 31))))
        {
            unchanged++;
            continue;
        }
        if (unchanged)
            MSG_WriteZeroBits(rec, unchanged);
        unchanged = 0;
        MSG_RecordDeltaField(rec, time, from, to, &table[i]);
    }
}

namespace
{
// MSG_GetUsedBitCount, in line.
inline int MSG_UsedBits(const MsgBuffer *msg) { return (msg->cursize + msg->splitSize) * 8 - ((8 - msg->bit) & 7); }

MSG_HOT_INLINE int MSG_WriteRecord(MsgBuffer *msg, int time, const void *from, const void *to, bool force,
                                   const DeltaFieldDef *table, int count, int countBits, int indexBits, bool leadingBit)
{
    const int startBits = MSG_UsedBits(msg);
    const int number = MSG_LoadWord(to, 0);
    const DeltaFieldPlan *plan = MSG_FindPlan(table, count);
    if (!plan)
    {
        // A table without a plan: row by row.
        const int lastChanged = MSG_LastChangedField(from, to, table, count);
        if (!lastChanged && !force)
            return 0;
        if (leadingBit)
            MSG_WriteOneBit(msg);
        MSG_WriteEntityNumberDelta(msg, number, indexBits);
        MSG_WriteZeroBit(msg);
        if (!lastChanged)
        {
            MSG_WriteZeroBit(msg);
            return MSG_UsedBits(msg) - startBits;
        }
        MSG_WriteOneBit(msg);
        MSG_PutBits(msg, lastChanged, countBits);
        for (int i = 0; i < lastChanged; i++)
            MSG_WriteDeltaField(nullptr, msg, time, from, to, &table[i], false);
        return MSG_UsedBits(msg) - startBits;
    }
    uint32_t written[ROW_WORDS];
    const int lastChanged = MSG_PlanWrites(*plan, from, to, written);
    if (!lastChanged && !force)
        return 0;
    // (Counts and numbers of more than 32 bits, which no table has, go the
    // long way.)
    if (msg->maxsize - msg->cursize >= MSG_RecordRoom(count) && indexBits <= 32 && countBits <= 32)
    {
        MsgWordWriter w;
        MSG_StartWords(&w, msg);
        if (indexBits + countBits <= 27)
        {
            // The leading bit, the number (at most indexBits + 2 bits) and
            // the record's head (at most countBits + 2) in one step.
            MsgHeadBits head{0, 0};
            if (leadingBit)
                MSG_WriteOneBit(&head);
            MSG_WriteNumberAgainst(&head, msg->lastEntityRef, number, indexBits);
            MSG_WriteRecordHead(&head, countBits, lastChanged);
            MSG_GatherBits(&w, head.value, head.count);
            if (lastChanged)
                MSG_WriteRows<false>(&w, time, from, to, plan->rows, lastChanged, written, nullptr);
        }
        else
        {
            if (leadingBit)
                MSG_WriteOneBit(&w);
            MSG_WriteNumberAgainst(&w, msg->lastEntityRef, number, indexBits);
            MSG_WriteRecordBody(&w, time, from, to, plan->rows, countBits, lastChanged, written);
        }
        MSG_FinishWords(&w, msg);
        msg->lastEntityRef = number;
    }
    else
    {
        // Near the end of the message every write goes on its own, so that
        // the message overflows where it would.
        if (leadingBit)
            MSG_WriteOneBit(msg);
        MSG_WriteEntityNumberDelta(msg, number, indexBits);
        MSG_WriteRecordBody(msg, time, from, to, plan->rows, countBits, lastChanged, written);
    }
    return MSG_UsedBits(msg) - startBits;
}

}  // namespace

// A table with a compiled writer goes straight to it.  The public writers
// call nothing before the jump to the compiled writer (so that its
// arguments stay where they are): a table not in its slot goes through a
// second function, which finds its plan.
namespace
{
__attribute__((noinline)) int MSG_WriteDeltaFieldsFound(MsgBuffer *msg, int time, const void *from, const void *to,
                                                        bool force, const DeltaFieldDef *table, int count,
                                                        int countBits, int indexBits, bool leadingBit)
{
    const DeltaFieldPlan *plan = MSG_FindPlan(table, count);
    if (plan && plan->compiled.writeFields)
        return plan->compiled.writeFields(msg, time, from, to, force, table, count, countBits, indexBits, leadingBit);
    return MSG_WriteDeltaFieldsGeneral(msg, time, from, to, force, table, count, countBits, indexBits, leadingBit);
}

__attribute__((noinline)) int MSG_WriteDeltaStructFound(const DeltaWriteContext *ctx, MsgBuffer *msg, int time,
                                                        const void *from, const void *to, bool force,
                                                        const DeltaFieldDef *table, int count, int indexBits,
                                                        bool leadingBit)
{
    const DeltaFieldPlan *plan = MSG_FindPlan(table, count);
    if (plan && plan->compiled.writeStruct)
        return plan->compiled.writeStruct(ctx, msg, time, from, to, force, table, count, indexBits, leadingBit);
    return MSG_WriteRecord(msg, time, from, to, force, table, count, MSG_SignificantBits(static_cast<uint32_t>(count)),
                           indexBits, leadingBit);
}
}  // namespace

namespace
{
// The writer for a table's records: its compiled one when the table is in
// its slot and has one, else the function that finds the plan.
__attribute__((regparm(2), used)) CompiledFieldsWriter MSG_FieldsWriterFor(const DeltaFieldDef *table,
                                                                           int count) asm("msg_fields_writer_for");
CompiledFieldsWriter MSG_FieldsWriterFor(const DeltaFieldDef *table, int count)
{
    const DeltaFieldPlan *plan = MSG_RecentPlan(table, count);
    if (plan && plan->compiled.writeFields) [[likely]]
        return plan->compiled.writeFields;
    return &MSG_WriteDeltaFieldsFound;
}

__attribute__((regparm(2), used)) CompiledStructWriter MSG_StructWriterFor(const DeltaFieldDef *table,
                                                                           int count) asm("msg_struct_writer_for");
CompiledStructWriter MSG_StructWriterFor(const DeltaFieldDef *table, int count)
{
    const DeltaFieldPlan *plan = MSG_RecentPlan(table, count);
    if (plan && plan->compiled.writeStruct) [[likely]]
        return plan->compiled.writeStruct;
    return &MSG_WriteDeltaStructFound;
}
}  // namespace

// The two public writers find the writer for the table and jump to it, with
// the caller's arguments left on the stack as they are: the arguments of
// every writer they jump to are theirs.  (A call from C++ would copy all ten
// of them.)  The table and the count are the arguments after the sixth and
// the seventh (MSG_WriteDeltaFields) or the seventh and the eighth.  They
// are written in assembly as a whole, under their C++ names, so that no
// compiler adds code of its own to them; a change of their declarations in
// the header shows as a missing symbol when linking.  Each keeps the stack
// 16-byte aligned for the call it makes (12 bytes below its return address)
// and describes its frame for the unwinder.
static_assert(sizeof(void *) == 4, "the writers' jumps read the 32-bit stack arguments");
__asm__(".pushsection .text\n"
        ".p2align 4\n"
        ".globl _Z20MSG_WriteDeltaFieldsP9MsgBufferiPKvS2_bPK13DeltaFieldDefiiib\n"
        ".type _Z20MSG_WriteDeltaFieldsP9MsgBufferiPKvS2_bPK13DeltaFieldDefiiib, @function\n"
        "_Z20MSG_WriteDeltaFieldsP9MsgBufferiPKvS2_bPK13DeltaFieldDefiiib:\n"
        "    .cfi_startproc\n"
        "    subl $12, %esp\n"
        "    .cfi_adjust_cfa_offset 12\n"
        "    movl 36(%esp), %eax\n"
        "    movl 40(%esp), %edx\n"
        "    call msg_fields_writer_for\n"
        "    addl $12, %esp\n"
        "    .cfi_adjust_cfa_offset -12\n"
        "    jmp *%eax\n"
        "    .cfi_endproc\n"
        ".size _Z20MSG_WriteDeltaFieldsP9MsgBufferiPKvS2_bPK13DeltaFieldDefiiib, "
        ".-_Z20MSG_WriteDeltaFieldsP9MsgBufferiPKvS2_bPK13DeltaFieldDefiiib\n"
        ".p2align 4\n"
        ".globl _Z20MSG_WriteDeltaStructPK17DeltaWriteContextP9MsgBufferiPKvS5_bPK13DeltaFieldDefiib\n"
        ".type _Z20MSG_WriteDeltaStructPK17DeltaWriteContextP9MsgBufferiPKvS5_bPK13DeltaFieldDefiib, @function\n"
        "_Z20MSG_WriteDeltaStructPK17DeltaWriteContextP9MsgBufferiPKvS5_bPK13DeltaFieldDefiib:\n"
        "    .cfi_startproc\n"
        "    subl $12, %esp\n"
        "    .cfi_adjust_cfa_offset 12\n"
        "    movl 40(%esp), %eax\n"
        "    movl 44(%esp), %edx\n"
        "    call msg_struct_writer_for\n"
        "    addl $12, %esp\n"
        "    .cfi_adjust_cfa_offset -12\n"
        "    jmp *%eax\n"
        "    .cfi_endproc\n"
        ".size _Z20MSG_WriteDeltaStructPK17DeltaWriteContextP9MsgBufferiPKvS5_bPK13DeltaFieldDefiib, "
        ".-_Z20MSG_WriteDeltaStructPK17DeltaWriteContextP9MsgBufferiPKvS5_bPK13DeltaFieldDefiib\n"
        ".popsection\n");

int MSG_WriteDeltaFieldsGeneral(MsgBuffer *msg, int time, const void *from, const void *to, bool force,
                                const DeltaFieldDef *table, int count, int countBits, int indexBits, bool leadingBit)
{
    return MSG_WriteRecord(msg, time, from, to, force, table, count, countBits, indexBits, leadingBit);
}

namespace
{
// --- Writers compiled per entity table ------------------------------------------------
//
// The entity field tables are constants (network/net_fields.h), so a writer
// instantiated per table knows each row's offset, kind and width: the
// differing words map to rows through a constant table, each row that goes
// out is straight-line code for its kind, reached by one jump on its index,
// and the run of zero bits before a row only advances the gathered bits'
// count.  It writes only where no write can fail and the head fits one
// step; elsewhere the general walk writes.

constexpr int COMPILED_SETS = 3;  // row bit sets of an entity table: at most 96 rows
static_assert(ENTITY_WORDS <= COMPILED_SETS * 32);

struct CompiledTableInfo
{
    DeltaRow rows[COMPILED_SETS * 32];
    int8_t rowOfWord[COMPILED_SETS * 32];  // -1: no row
    // The row of each word as its bit in the row bit set of each set (0: no
    // row), so that the sets are gathered in registers.
    uint32_t rowSetsOfWord[COMPILED_SETS * 32][COMPILED_SETS];
    uint32_t wordHasRow[COMPILED_SETS];
    uint32_t valueRule[COMPILED_SETS];
    uint32_t always[COMPILED_SETS];
    bool anyAlways;
    bool usable;  // every row a word of its own inside the record
};

constexpr CompiledTableInfo MSG_CompileTable(const DeltaFieldDef *table, int count, int words)
{
    CompiledTableInfo info{};
    for (int word = 0; word < COMPILED_SETS * 32; word++)
        info.rowOfWord[word] = -1;
    info.usable = count > 0 && count <= COMPILED_SETS * 32;
    for (int i = 0; info.usable && i < count; i++)
    {
        const int offset = table[i].offset;
        const int word = offset / 4;
        if (offset < 0 || offset % 4 || word >= words || info.rowOfWord[word] >= 0)
        {
            info.usable = false;
            break;
        }
        info.rowOfWord[word] = static_cast<int8_t>(i);
        info.rowSetsOfWord[word][i >> 5] = 1u << (i & 31);
        info.wordHasRow[word >> 5] |= 1u << (word & 31);
        info.rows[i] = MSG_RowShapeOfField(table[i]);
        if (info.rows[i].always)
        {
            info.always[i >> 5] |= 1u << (i & 31);
            info.anyAlways = true;
        }
        if (info.rows[i].valueRule)
            info.valueRule[i >> 5] |= 1u << (i & 31);
    }
    return info;
}

// The compiled writers' bit writer.  The bits not yet stored gather in a
// 64-bit SSE2 word whose first bit is the first bit of the byte at out, so
// that a full word goes out as one 4-byte store.  Raw bytes go after the
// bytes the gathered bits touch; when the last of those is not full, the bits
// that follow fill it and then go on after the raw bytes: skip counts the raw
// bytes between that byte (the first of the gathered ones) and the next.  The
// callers keep at most 64 bits gathered: a row settles the word down to
// fewer than 32 before its bits (at most 33 of them).
struct MsgCompiledBits
{
    __m128i word;  // the gathered bits, the first lowest
    int count;     // their number
    uint8_t *out;
    int skip;    // raw bytes after the byte at out, which holds fewer than 8 bits
    int bitEnd;  // the message's bit cursor while no bits are gathered
    uint8_t *data;
};

MSG_HOT_INLINE void MSG_StartCompiledBits(MsgCompiledBits *w, const MsgBuffer *msg)
{
    w->data = msg->data;
    w->bitEnd = msg->bit;
    const int shift = msg->bit & 7;
    if (shift == 0)
    {
        // No bit byte in use: new ones at the byte cursor.
        w->out = msg->data + msg->cursize;
        w->word = _mm_setzero_si128();
        w->count = 0;
        w->skip = 0;
        return;
    }
    const int byte = msg->bit >> 3;
    w->out = msg->data + byte;
    w->word = _mm_cvtsi32_si128(msg->data[byte] & ((1 << shift) - 1));
    w->count = shift;
    w->skip = msg->cursize - byte - 1;
}

// value holds no bits above the count; the word keeps room for them.
MSG_HOT_INLINE void MSG_CompiledPut(MsgCompiledBits *w, uint32_t value, int bits)
{
    w->word =
        _mm_or_si128(w->word, _mm_sll_epi64(_mm_cvtsi32_si128(static_cast<int>(value)), _mm_cvtsi32_si128(w->count)));
    w->count += bits;
}

// Stores the byte at out, which the gathered bits have filled, and goes on
// after the raw bytes that follow it.
MSG_HOT_INLINE void MSG_CompiledSettleByte(MsgCompiledBits *w)
{
    *w->out = static_cast<uint8_t>(_mm_cvtsi128_si32(w->word));
    w->bitEnd = static_cast<int>(w->out - w->data + 1) * 8;
    w->word = _mm_srli_epi64(w->word, 8);
    w->count -= 8;
    w->out += 1 + w->skip;
    w->skip = 0;
}

// Stores the first 32 gathered bits (or the first byte when raw bytes
// follow it).
MSG_HOT_INLINE void MSG_CompiledStoreWord(MsgCompiledBits *w)
{
    if (w->skip)
    {
        MSG_CompiledSettleByte(w);
        return;
    }
    const int low = _mm_cvtsi128_si32(w->word);
    std::memcpy(w->out, &low, 4);
    w->word = _mm_srli_epi64(w->word, 32);
    w->count -= 32;
    w->out += 4;
    w->bitEnd = static_cast<int>(w->out - w->data) * 8;
}

// zeros zero bits, then fewer than 32 bits gathered.
MSG_HOT_INLINE void MSG_CompiledZerosAndSettle(MsgCompiledBits *w, int zeros)
{
    w->count += zeros;
    if (w->count < 32) [[likely]]
        return;
    if (!w->skip && w->count < 64)
    {
        // One word out, in line.
        const int low = _mm_cvtsi128_si32(w->word);
        std::memcpy(w->out, &low, 4);
        w->word = _mm_srli_epi64(w->word, 32);
        w->count -= 32;
        w->out += 4;
        w->bitEnd = static_cast<int>(w->out - w->data) * 8;
        return;
    }
    while (w->count >= 32)
        MSG_CompiledStoreWord(w);
}

// MSG_RoundFloat of two words at once, exactly as it rounds each.
MSG_HOT_INLINE void MSG_RoundFloatPair(int32_t wordA, int32_t wordB, int32_t *a, int32_t *b)
{
    const __m128 values = _mm_castsi128_ps(_mm_unpacklo_epi32(_mm_cvtsi32_si128(wordA), _mm_cvtsi32_si128(wordB)));
    const __m128 half = _mm_add_ps(values, _mm_set1_ps(0.5f));
    const __m128i whole = _mm_cvttps_epi32(half);
    const __m128i below = _mm_castps_si128(_mm_cmplt_ps(half, _mm_cvtepi32_ps(whole)));
    const __m128i lowest = _mm_cmpeq_epi32(whole, _mm_set1_epi32(INT32_MIN));
    const __m128i rounded = _mm_add_epi32(whole, _mm_andnot_si128(lowest, below));
    *a = _mm_cvtsi128_si32(rounded);
    *b = _mm_cvtsi128_si32(_mm_srli_si128(rounded, 4));
}

// bytes (1 to 4) raw bytes of value, low first.
MSG_HOT_INLINE void MSG_CompiledRaw(MsgCompiledBits *w, uint32_t value, int bytes)
{
    if (w->skip)
    {
        if (w->count < 8)
        {
            // The byte at out still has room: more raw bytes after those.
            std::memcpy(w->out + 1 + w->skip, &value, 4);
            w->skip += bytes;
            return;
        }
        MSG_CompiledSettleByte(w);
    }
    _mm_storel_epi64(reinterpret_cast<__m128i *>(w->out), w->word);
    const int full = w->count >> 3;
    const int partial = w->count & 7;
    uint8_t *raw = w->out + full + (partial != 0);
    std::memcpy(raw, &value, 4);
    if (partial)
    {
        // The bits that follow fill the last byte first.
        w->word = _mm_srl_epi64(w->word, _mm_cvtsi32_si128(full * 8));
        w->out += full;
        w->count = partial;
        w->skip = bytes;
        return;
    }
    if (w->count)
        w->bitEnd = static_cast<int>(raw - w->data) * 8;
    w->word = _mm_setzero_si128();
    w->count = 0;
    w->out = raw + bytes;
}

MSG_HOT_INLINE void MSG_FinishCompiledBits(MsgCompiledBits *w, MsgBuffer *msg)
{
    while (w->count >= 32 || (w->skip && w->count >= 8))
        MSG_CompiledStoreWord(w);
    if (w->skip)
    {
        *w->out = static_cast<uint8_t>(_mm_cvtsi128_si32(w->word));
        msg->bit = static_cast<int>(w->out - w->data) * 8 + w->count;
        msg->cursize = static_cast<int>(w->out - w->data) + 1 + w->skip;
        return;
    }
    _mm_storel_epi64(reinterpret_cast<__m128i *>(w->out), w->word);
    const int at = static_cast<int>(w->out - w->data);
    if (w->count)
    {
        msg->bit = at * 8 + w->count;
        msg->cursize = (msg->bit + 7) >> 3;
    }
    else
    {
        msg->bit = w->bitEnd;
        msg->cursize = at;
    }
}

// The writes of the compiled writers, by the names of the message writes.
MSG_HOT_INLINE void MSG_WriteZeroBit(MsgCompiledBits *w) { w->count++; }
MSG_HOT_INLINE void MSG_WriteOneBit(MsgCompiledBits *w) { MSG_CompiledPut(w, 1, 1); }
MSG_HOT_INLINE void MSG_PutBits(MsgCompiledBits *w, int32_t value, int bits)
{
    if (bits > 0)
        MSG_CompiledPut(w, static_cast<uint32_t>(value) & MSG_LowMask(bits), bits);
}
MSG_HOT_INLINE void MSG_WriteUInt8(MsgCompiledBits *w, int value)
{
    MSG_CompiledRaw(w, static_cast<uint32_t>(value), 1);
}
MSG_HOT_INLINE void MSG_WriteInt16(MsgCompiledBits *w, int value)
{
    MSG_CompiledRaw(w, static_cast<uint32_t>(value), 2);
}
MSG_HOT_INLINE void MSG_WriteInt32(MsgCompiledBits *w, int32_t value)
{
    MSG_CompiledRaw(w, static_cast<uint32_t>(value), 4);
}
MSG_HOT_INLINE void MSG_WriteRawBytes(MsgCompiledBits *w, uint32_t value, int count)
{
    if (count > 0)
        MSG_CompiledRaw(w, value, count);
}

// MSG_EntityDifferingWords written out as the processor runs it: the
// compiler, short of registers on this target, moved the compare's vectors
// through the stack.  Groups of sixteen words: four 16-byte compares packed
// into one byte mask; then words 64 to 67 and the last four, which share
// word 67.
static_assert(ENTITY_WORDS == 71, "the compare's tail covers words 64 to 70");
#define MSG_SAME16(offset)                                                                                             \
    "movdqu " #offset "(%[a]), %%xmm0\n\t"                                                                             \
    "movdqu " #offset "(%[b]), %%xmm1\n\t"                                                                             \
    "pcmpeqd %%xmm1, %%xmm0\n\t"                                                                                       \
    "movdqu " #offset "+16(%[a]), %%xmm1\n\t"                                                                          \
    "movdqu " #offset "+16(%[b]), %%xmm2\n\t"                                                                          \
    "pcmpeqd %%xmm2, %%xmm1\n\t"                                                                                       \
    "packssdw %%xmm1, %%xmm0\n\t"                                                                                      \
    "movdqu " #offset "+32(%[a]), %%xmm1\n\t"                                                                          \
    "movdqu " #offset "+32(%[b]), %%xmm2\n\t"                                                                          \
    "pcmpeqd %%xmm2, %%xmm1\n\t"                                                                                       \
    "movdqu " #offset "+48(%[a]), %%xmm2\n\t"                                                                          \
    "movdqu " #offset "+48(%[b]), %%xmm3\n\t"                                                                          \
    "pcmpeqd %%xmm3, %%xmm2\n\t"                                                                                       \
    "packssdw %%xmm2, %%xmm1\n\t"                                                                                      \
    "packsswb %%xmm1, %%xmm0\n\t"
MSG_HOT_INLINE bool MSG_CompiledDifferingWords(const uint8_t *a, const uint8_t *b, uint32_t differ[3])
{
    uint32_t low;
    uint32_t high;
    __asm__(MSG_SAME16(0) "pmovmskb %%xmm0, %[low]\n\t"  //
            MSG_SAME16(64) "pmovmskb %%xmm0, %[high]\n\t"
                           "shll $16, %[high]\n\t"
                           "orl %[high], %[low]\n\t"
                           "notl %[low]\n\t"
                           "movl %[low], %[d0]\n\t"        //
            MSG_SAME16(128) "pmovmskb %%xmm0, %[low]\n\t"  //
            MSG_SAME16(192) "pmovmskb %%xmm0, %[high]\n\t"
                            "shll $16, %[high]\n\t"
                            "orl %[high], %[low]\n\t"
                            "notl %[low]\n\t"
                            "movl %[low], %[d1]\n\t"
                            "movdqu 256(%[a]), %%xmm0\n\t"
                            "movdqu 256(%[b]), %%xmm1\n\t"
                            "pcmpeqd %%xmm1, %%xmm0\n\t"
                            "movdqu 268(%[a]), %%xmm1\n\t"
                            "movdqu 268(%[b]), %%xmm2\n\t"
                            "pcmpeqd %%xmm2, %%xmm1\n\t"
                            "packssdw %%xmm1, %%xmm0\n\t"
                            "packsswb %%xmm0, %%xmm0\n\t"
                            "pmovmskb %%xmm0, %[low]\n\t"
                            // Words 64-67 from bytes 0-3, words 68-70 from bytes 5-7.
                            "movl %[low], %[high]\n\t"
                            "andl $15, %[low]\n\t"
                            "shrl $5, %[high]\n\t"
                            "shll $4, %[high]\n\t"
                            "orl %[high], %[low]\n\t"
                            "notl %[low]\n\t"
                            "andl $127, %[low]\n\t"
                            "movl %[low], %[d2]\n\t"
            : [d0] "=m"(differ[0]), [d1] "=m"(differ[1]), [d2] "=m"(differ[2]), [low] "=&r"(low), [high] "=&r"(high)
            : [a] "r"(a), [b] "r"(b), "m"(*reinterpret_cast<const uint8_t(*)[ENTITY_WORDS * 4]>(a)),
              "m"(*reinterpret_cast<const uint8_t(*)[ENTITY_WORDS * 4]>(b))
            : "xmm0", "xmm1", "xmm2", "xmm3", "cc");
    return (differ[0] | differ[1] | low) != 0;
}
#undef MSG_SAME16

// The words of two records of WORDS words (a multiple of 4, at least 16)
// that differ, as bits by word index: groups of sixteen words as in
// MSG_CompiledDifferingWords, then blocks of four.
template <int WORDS>
MSG_HOT_INLINE bool MSG_CompiledDifferingWordsOf(const uint8_t *a, const uint8_t *b, uint32_t differ[3])
{
    if constexpr (WORDS == ENTITY_WORDS)
    {
        return MSG_CompiledDifferingWords(a, b, differ);
    }
    else
    {
        static_assert(WORDS % 4 == 0 && WORDS >= 16 && WORDS <= 96);
        auto same4 = [a, b](int word) {
            return _mm_cmpeq_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(a + word * 4)),
                                   _mm_loadu_si128(reinterpret_cast<const __m128i *>(b + word * 4)));
        };
        uint32_t same[3] = {0, 0, 0};
        int word = 0;
        for (; word + 16 <= WORDS; word += 16)
        {
            const __m128i low = _mm_packs_epi32(same4(word), same4(word + 4));
            const __m128i high = _mm_packs_epi32(same4(word + 8), same4(word + 12));
            same[word >> 5] |= static_cast<uint32_t>(_mm_movemask_epi8(_mm_packs_epi16(low, high))) << (word & 31);
        }
        for (; word < WORDS; word += 4)
            same[word >> 5] |= static_cast<uint32_t>(_mm_movemask_ps(_mm_castsi128_ps(same4(word)))) << (word & 31);
        uint32_t any = 0;
        for (int set = 0; set < 3; set++)
        {
            const int inSet = WORDS - set * 32;
            const uint32_t valid = inSet >= 32 ? ~0u : inSet > 0 ? (1u << inSet) - 1u : 0u;
            differ[set] = ~same[set] & valid;
            any |= differ[set];
        }
        return any != 0;
    }
}

// The steps of a row that differ between the compiled writers' bit writer
// and a recording: the zero bits before a row (and of a row found the
// same), the changed bit, and a changed origin after its zeros.
MSG_HOT_INLINE void MSG_RowZeros(MsgCompiledBits *w, int zeros) { MSG_CompiledZerosAndSettle(w, zeros); }
inline void MSG_RowZeros(DeltaRecording *rec, int zeros)
{
    if (zeros > 0)
        MSG_WriteZeroBits(rec, zeros);
}
MSG_HOT_INLINE void MSG_RowChangedBit(MsgCompiledBits *w) { MSG_CompiledPut(w, 1, 1); }
inline void MSG_RowChangedBit(DeltaRecording *rec) { MSG_WriteOneBit(rec); }
MSG_HOT_INLINE void MSG_RowChangedOrigin(MsgCompiledBits *w, int zeros, int axis, int32_t roundedNew,
                                         int32_t roundedOld)
{
    // Its changed bit and value are bits alone (at most 19): one step.
    MsgHeadBits bits{0, 0};
    MSG_WriteChangedOrigin(&bits, axis, roundedNew, roundedOld);
    MSG_CompiledZerosAndSettle(w, zeros);
    MSG_CompiledPut(w, bits.value, bits.count);
}
inline void MSG_RowChangedOrigin(DeltaRecording *rec, int zeros, int axis, int32_t roundedNew, int32_t roundedOld)
{
    MSG_RowZeros(rec, zeros);
    MSG_WriteChangedOrigin(rec, axis, roundedNew, roundedOld);
}

template <const DeltaFieldDef *TABLE, int COUNT, int WORDS>
struct DeltaCompiledWriter
{
    static constexpr CompiledTableInfo info = MSG_CompileTable(TABLE, COUNT, WORDS);
    static_assert(info.usable, "a compiled table's rows are words of their own");

    // Row I after zeros zero bits; lastChanged tells whether it is the last
    // row counted, which is known to have changed.
    template <int I, class Out>
    static MSG_HOT_INLINE void WriteRow(Out *w, int time, const uint8_t *from, const uint8_t *to, int zeros,
                                        int lastChanged)
    {
        constexpr DeltaRow ROW = info.rows[I];
        const int32_t newWord = MSG_LoadWord(to, ROW.offset);
        const int32_t oldWord = MSG_LoadWord(from, ROW.offset);
        if constexpr (ROW.always)
        {
            MSG_RowZeros(w, zeros);
            WriteValue<ROW>(w, time, newWord, oldWord);
        }
        else if constexpr (ROW.code == ROW_ORIGIN)
        {
            // The rounded values both decide and code the row.
            int32_t roundedNew;
            int32_t roundedOld;
            MSG_RoundFloatPair(newWord, oldWord, &roundedNew, &roundedOld);
            if (roundedNew == roundedOld)
            {
                MSG_RowZeros(w, zeros + 1);
                return;
            }
            MSG_RowChangedOrigin(w, zeros, ROW.index, roundedNew, roundedOld);
        }
        else
        {
            // The words differ: only a value rule can still find the row
            // unchanged.
            if constexpr (ROW.valueRule)
            {
                if (I + 1 != lastChanged && MSG_RowValuesEqual(ROW, oldWord, newWord))
                {
                    MSG_RowZeros(w, zeros + 1);
                    return;
                }
            }
            MSG_RowZeros(w, zeros);
            MSG_RowChangedBit(w);
            WriteValue<ROW>(w, time, newWord, oldWord);
        }
    }

    template <DeltaRow ROW, class Out>
    static MSG_HOT_INLINE void WriteValue(Out *w, int time, int32_t newWord, int32_t oldWord)
    {
        if constexpr (ROW.code == ROW_RANGED)
        {
            DeltaRow row = ROW;
            row.width = static_cast<uint8_t>(MSG_RangedWidth(ROW.index));
            MSG_WriteRowValue(w, time, row, newWord, oldWord);
        }
        else
        {
            MSG_WriteRowValue(w, time, ROW, newWord, oldWord);
        }
    }

#define MSG_COMPILED_ROW(n)                                                                                            \
    case n:                                                                                                            \
        if constexpr (SET * 32 + n < COUNT)                                                                            \
            WriteRow<SET * 32 + n>(w, time, from, to, zeros, lastChanged);                                             \
        break;
// clang-format off
#define MSG_COMPILED_ROWS8(n)                                                                                          \
    MSG_COMPILED_ROW(n) MSG_COMPILED_ROW(n + 1) MSG_COMPILED_ROW(n + 2) MSG_COMPILED_ROW(n + 3)                        \
    MSG_COMPILED_ROW(n + 4) MSG_COMPILED_ROW(n + 5) MSG_COMPILED_ROW(n + 6) MSG_COMPILED_ROW(n + 7)
    // clang-format on

    // The rows of set SET in bits, in order; next is the first row not yet
    // written.
    template <int SET, class Out>
    static MSG_HOT_INLINE int WriteSet(Out *w, int time, const uint8_t *from, const uint8_t *to, uint32_t bits,
                                       int lastChanged, int next)
    {
        for (; bits; bits &= bits - 1)
        {
            const int index = __builtin_ctz(bits);
            const int zeros = SET * 32 + index - next;
            next = SET * 32 + index + 1;
            switch (index)
            {
                MSG_COMPILED_ROWS8(0)
                MSG_COMPILED_ROWS8(8)
                MSG_COMPILED_ROWS8(16)
                MSG_COMPILED_ROWS8(24)
            default:
                __builtin_unreachable();
            }
        }
        return next;
    }
#undef MSG_COMPILED_ROWS8
#undef MSG_COMPILED_ROW

    // The highest row of set SET in bits that changed: a row without a value
    // rule, or one whose values differ by its rule; the rows found the same
    // on the way leave bits.  Sets the count (the row + 1) and returns true,
    // or false when none of the set changed.
    template <int SET>
    static MSG_HOT_INLINE bool LastChangedIn(const uint8_t *from, const uint8_t *to, uint32_t &bits, int &lastChanged)
    {
        while (bits)
        {
            const int high = 31 - __builtin_clz(bits);
            const int i = SET * 32 + high;
            if (!((info.valueRule[SET] >> high) & 1u))
            {
                lastChanged = i + 1;
                return true;
            }
            const DeltaRow &row = info.rows[i];
            if (!MSG_RowValuesEqual(row, MSG_LoadWord(from, row.offset), MSG_LoadWord(to, row.offset)))
            {
                lastChanged = i + 1;
                return true;
            }
            bits &= ~(1u << high);
        }
        return false;
    }

    // The count up to the last changed row, with the rows found the same on
    // the way taken out of written (which holds the rows whose words differ).
    static MSG_HOT_INLINE int LastChanged(const uint8_t *from, const uint8_t *to, uint32_t written[COMPILED_SETS])
    {
        static_assert(COMPILED_SETS == 3);
        int lastChanged = 0;
        if (LastChangedIn<2>(from, to, written[2], lastChanged) ||
            LastChangedIn<1>(from, to, written[1], lastChanged) || LastChangedIn<0>(from, to, written[0], lastChanged))
            return lastChanged;
        return 0;
    }

    // The rows of the words in differ (set SET) into the three row sets.
    template <int SET>
    static MSG_HOT_INLINE void GatherRows(uint32_t differ, uint32_t &rows0, uint32_t &rows1, uint32_t &rows2)
    {
        for (uint32_t bits = differ & info.wordHasRow[SET]; bits; bits &= bits - 1)
        {
            const uint32_t *sets = info.rowSetsOfWord[SET * 32 + __builtin_ctz(bits)];
            rows0 |= sets[0];
            rows1 |= sets[1];
            rows2 |= sets[2];
        }
    }

    // The rows whose words differ into written (zeros before), with those
    // found the same on the way to the count taken out; returns the count.
    static MSG_HOT_INLINE int Changes(const uint8_t *from, const uint8_t *to, uint32_t written[COMPILED_SETS])
    {
        uint32_t differ[COMPILED_SETS];
        if (!MSG_CompiledDifferingWordsOf<WORDS>(from, to, differ))
            return 0;
        uint32_t rows0 = 0;
        uint32_t rows1 = 0;
        uint32_t rows2 = 0;
        GatherRows<0>(differ[0], rows0, rows1, rows2);
        GatherRows<1>(differ[1], rows0, rows1, rows2);
        GatherRows<2>(differ[2], rows0, rows1, rows2);
        written[0] = rows0;
        written[1] = rows1;
        written[2] = rows2;
        return LastChanged(from, to, written);
    }

    // The rows without a changed bit below the count join written.
    static MSG_HOT_INLINE void AddAlwaysRows(uint32_t written[COMPILED_SETS], int lastChanged)
    {
        if constexpr (info.anyAlways)
        {
            for (int set = 0; set < COMPILED_SETS; set++)
            {
                const int below = lastChanged - set * 32;
                const uint32_t mask = below >= 32 ? ~0u : below > 0 ? (1u << below) - 1u : 0u;
                written[set] |= info.always[set] & mask;
            }
        }
    }

    // MSG_RecordDeltaFields of the table, with the same writes recorded as
    // the general walk records (a run of zero bits and the zero bit of a
    // row found the same are one run here: they replay alike).  countBits
    // is 1 to 32.
    static bool Record(DeltaRecording *rec, int time, const void *fromRecord, const void *toRecord, bool force,
                       int countBits)
    {
        const uint8_t *from = static_cast<const uint8_t *>(fromRecord);
        const uint8_t *to = static_cast<const uint8_t *>(toRecord);
        uint32_t written[COMPILED_SETS] = {0, 0, 0};
        const int lastChanged = Changes(from, to, written);
        if (!lastChanged && !force)
            return false;
        MSG_WriteZeroBit(rec);
        if (!lastChanged)
        {
            MSG_WriteZeroBit(rec);
        }
        else
        {
            MSG_WriteOneBit(rec);
            MSG_PutBits(rec, lastChanged, countBits);
            AddAlwaysRows(written, lastChanged);
            int next = WriteSet<0>(rec, time, from, to, written[0], lastChanged, 0);
            next = WriteSet<1>(rec, time, from, to, written[1], lastChanged, next);
            if constexpr (COUNT > 64)
                next = WriteSet<2>(rec, time, from, to, written[2], lastChanged, next);
            MSG_RowZeros(rec, lastChanged - next);
        }
        MSG_PackRecording(rec);
        return true;
    }

    // countBits: the count's width, or below 0 for the table's own (a
    // constant).
    static MSG_HOT_INLINE int Write(MsgBuffer *msg, const void *fromRecord, const void *toRecord, int time, bool force,
                                    int countBits, int indexBits, bool leadingBit)
    {
        const uint8_t *from = static_cast<const uint8_t *>(fromRecord);
        const uint8_t *to = static_cast<const uint8_t *>(toRecord);
        uint32_t written[COMPILED_SETS] = {0, 0, 0};
        int lastChanged = Changes(from, to, written);
        if (!lastChanged && !force)
            return 0;
        if (countBits < 0)
            countBits = MSG_SignificantBits(static_cast<uint32_t>(COUNT));
        if (msg->maxsize - msg->cursize < MSG_RecordRoom(COUNT) || static_cast<unsigned>(indexBits) > 27u ||
            static_cast<unsigned>(countBits) > 27u - static_cast<unsigned>(indexBits))
            return MSG_WriteDeltaFieldsGeneral(msg, time, from, to, force, TABLE, COUNT, countBits, indexBits,
                                               leadingBit);
        const int startBits = MSG_UsedBits(msg);
        const int number = MSG_LoadWord(to, 0);
        // The leading bit, the number (at most indexBits + 2 bits) and the
        // record's head (at most countBits + 2) in one step.
        MsgHeadBits head{0, 0};
        if (leadingBit)
            MSG_WriteOneBit(&head);
        MSG_WriteNumberAgainst(&head, msg->lastEntityRef, number, indexBits);
        MSG_WriteRecordHead(&head, countBits, lastChanged);
        MsgCompiledBits w;
        MSG_StartCompiledBits(&w, msg);
        MSG_CompiledPut(&w, head.value, head.count);
        if (lastChanged)
        {
            AddAlwaysRows(written, lastChanged);
            int next = WriteSet<0>(&w, time, from, to, written[0], lastChanged, 0);
            next = WriteSet<1>(&w, time, from, to, written[1], lastChanged, next);
            if constexpr (COUNT > 64)
                next = WriteSet<2>(&w, time, from, to, written[2], lastChanged, next);
            if (lastChanged > next)
                MSG_CompiledZerosAndSettle(&w, lastChanged - next);
        }
        MSG_FinishCompiledBits(&w, msg);
        msg->lastEntityRef = number;
        return MSG_UsedBits(msg) - startBits;
    }
};

template <const DeltaFieldDef *TABLE, int COUNT, int WORDS>
int MSG_CompiledWriteStruct(const DeltaWriteContext *, MsgBuffer *msg, int time, const void *from, const void *to,
                            bool force, const DeltaFieldDef *, int, int indexBits, bool leadingBit)
{
    return DeltaCompiledWriter<TABLE, COUNT, WORDS>::Write(msg, from, to, time, force, -1, indexBits, leadingBit);
}

template <const DeltaFieldDef *TABLE, int COUNT, int WORDS>
int MSG_CompiledWriteFields(MsgBuffer *msg, int time, const void *from, const void *to, bool force,
                            const DeltaFieldDef *, int, int countBits, int indexBits, bool leadingBit)
{
    // A count width below 0 is the general walk's to code.
    if (countBits < 0)
        return MSG_WriteDeltaFieldsGeneral(msg, time, from, to, force, TABLE, COUNT, countBits, indexBits, leadingBit);
    return DeltaCompiledWriter<TABLE, COUNT, WORDS>::Write(msg, from, to, time, force, countBits, indexBits,
                                                           leadingBit);
}

template <const DeltaFieldDef *TABLE, int COUNT, int WORDS>
bool MSG_CompiledRecordFields(DeltaRecording *rec, int time, const void *from, const void *to, bool force,
                              int countBits)
{
    return DeltaCompiledWriter<TABLE, COUNT, WORDS>::Record(rec, time, from, to, force, countBits);
}

struct CompiledEntry
{
    const DeltaFieldDef *table;
    int count;
    CompiledWriter write;
};

template <const DeltaFieldDef *TABLE, int COUNT, int WORDS>
constexpr CompiledEntry MSG_CompiledEntry()
{
    return {TABLE,
            COUNT,
            {&MSG_CompiledWriteStruct<TABLE, COUNT, WORDS>, &MSG_CompiledWriteFields<TABLE, COUNT, WORDS>,
             &MSG_CompiledRecordFields<TABLE, COUNT, WORDS>}};
}

#define MSG_COMPILED_RECORD_TABLE(table, record)                                                                       \
    MSG_CompiledEntry<table, static_cast<int>(sizeof(table) / sizeof(table[0])), static_cast<int>(sizeof(record) / 4)>()
#define MSG_COMPILED_TABLE(table) MSG_COMPILED_RECORD_TABLE(table, EntityNetState)

// Every table of entityStateFieldLists.
const CompiledEntry msgCompiledWriters[] = {
    MSG_COMPILED_TABLE(entityStateFieldsGeneral),
    MSG_COMPILED_TABLE(entityStateFieldsPlayer),
    MSG_COMPILED_TABLE(entityStateFieldsPlayerCorpse),
    MSG_COMPILED_TABLE(entityStateFieldsItem),
    MSG_COMPILED_TABLE(entityStateFieldsMissile),
    MSG_COMPILED_TABLE(entityStateFieldsScriptMover),
    MSG_COMPILED_TABLE(entityStateFieldsSoundBlend),
    MSG_COMPILED_TABLE(entityStateFieldsFx),
    MSG_COMPILED_TABLE(entityStateFieldsLoopFx),
    MSG_COMPILED_TABLE(entityStateFieldsMountedMg),
    MSG_COMPILED_TABLE(entityStateFieldsHelicopter),
    MSG_COMPILED_TABLE(entityStateFieldsPlane),
    MSG_COMPILED_TABLE(entityStateFieldsVehicle),
    MSG_COMPILED_TABLE(entityStateFieldsActor),
    MSG_COMPILED_TABLE(entityStateFieldsEvent),
    // The server's archived entities, which it codes as often.
    MSG_COMPILED_RECORD_TABLE(archivedEntityFields, EntitySnapshotRecord),
};
#undef MSG_COMPILED_TABLE
#undef MSG_COMPILED_RECORD_TABLE

CompiledWriter MSG_FindCompiledWriter(const DeltaFieldDef *table, int count)
{
    for (const CompiledEntry &entry : msgCompiledWriters)
    {
        if (entry.table == table && entry.count == count)
            return entry.write;
    }
    return {nullptr, nullptr, nullptr};
}
}  // namespace

void MSG_WriteDeltaRows(MsgBuffer *msg, int time, const void *from, const void *to, const DeltaFieldDef *table,
                        int count, int lastChanged, const uint32_t written[DELTA_MAX_ROWS / 32],
                        const uint32_t forced[DELTA_MAX_ROWS / 32])
{
    const DeltaFieldPlan *plan = MSG_FindPlan(table, count);
    if (!plan)
    {
        for (int i = 0; i < lastChanged; i++)
        {
            if (i < DELTA_MAX_ROWS && ((written[i >> 5] >> (i & 31)) & 1u))
                MSG_WriteDeltaField(nullptr, msg, time, from, to, &table[i], (forced[i >> 5] >> (i & 31)) & 1u);
            else
                MSG_WriteZeroBit(msg);
        }
        return;
    }
    if (msg->maxsize - msg->cursize >= MSG_RecordRoom(count))
    {
        MsgWordWriter w;
        MSG_StartWords(&w, msg);
        MSG_WriteRows<true>(&w, time, from, to, plan->rows, lastChanged, written, forced);
        MSG_FinishWords(&w, msg);
    }
    else
    {
        MSG_WriteRows<true>(msg, time, from, to, plan->rows, lastChanged, written, forced);
    }
}

bool MSG_RecordDeltaFields(DeltaRecording *rec, int time, const void *from, const void *to, bool force,
                           const DeltaFieldDef *table, int count, int countBits)
{
    uint32_t written[ROW_WORDS];
    const DeltaFieldPlan *plan = MSG_FindPlan(table, count);
    if (plan && plan->compiled.recordFields && static_cast<unsigned>(countBits - 1) < 32u)
        return plan->compiled.recordFields(rec, time, from, to, force, countBits);
    const int lastChanged =
        plan ? MSG_PlanWrites(*plan, from, to, written) : MSG_ChangedFields(from, to, table, count, written);
    if (lastChanged == 0 && !force)
        return false;
    if (plan)
    {
        MSG_WriteRecordBody(rec, time, from, to, plan->rows, countBits, lastChanged, written);
    }
    else
    {
        MSG_WriteZeroBit(rec);
        if (lastChanged == 0)
        {
            MSG_WriteZeroBit(rec);
        }
        else
        {
            MSG_WriteOneBit(rec);
            MSG_PutBits(rec, lastChanged, countBits);
            MSG_RecordChangedFields(rec, time, from, to, table, lastChanged, written);
        }
    }
    MSG_PackRecording(rec);
    return true;
}

bool MSG_RecordDeltaStruct(DeltaRecording *rec, int time, const void *from, const void *to, bool force,
                           const DeltaFieldDef *table, int count)
{
    return MSG_RecordDeltaFields(rec, time, from, to, force, table, count,
                                 MSG_SignificantBits(static_cast<uint32_t>(count)));
}

// --- Recorded deltas -------------------------------------------------------------------

void MSG_StartRecording(DeltaRecording *rec, DeltaRecordedWrite *writes, int capacity)
{
    rec->writes = writes;
    rec->capacity = capacity;
    rec->count = 0;
    rec->bits = 0;
    rec->rawBytes = 0;
    rec->full = false;
    rec->recorded = 0;
    rec->packed = 0;
}

void MSG_PackRecording(DeltaRecording *rec)
{
    if (rec->full || rec->packed)
        return;
    const int recorded = rec->recorded;
    int out = recorded;
    bool room = true;
    uint32_t value = 0;  // the bits of the run not yet put out, the first lowest
    int bits = 0;
    auto put = [rec, &out, &room](uint8_t kind, int count, uint32_t v) {
        if (out >= rec->capacity || out - rec->recorded >= rec->recorded)
        {
            room = false;  // no room, or no shorter than the writes themselves
            return;
        }
        rec->writes[out++] = {kind, static_cast<uint8_t>(count), v};
    };
    auto putRun = [&] {
        if (bits)
            put(DELTA_WRITE_BITS, bits, value);
        value = 0;
        bits = 0;
    };
    for (int i = 0; i < recorded && room; i++)
    {
        const DeltaRecordedWrite &write = rec->writes[i];
        if (write.kind == DELTA_WRITE_RAW)
        {
            putRun();
            put(DELTA_WRITE_RAW, write.count, write.value);
        }
        else if (write.kind == DELTA_WRITE_ZEROS)
        {
            for (int left = write.count; left > 0;)
            {
                if (bits == 32)
                    putRun();
                const int take = left < 32 - bits ? left : 32 - bits;
                bits += take;
                left -= take;
            }
        }
        else
        {
            // One bit or up to 32, recorded with no bits above the count.
            if (bits + write.count > 32)
                putRun();
            value |= write.value << bits;  // bits is below 32 here
            bits += write.count;
        }
    }
    if (room)
        putRun();
    if (!room)
        return;
    rec->packed = out - recorded;
    rec->count = out;
}

namespace
{
void MSG_ReplayRaw(MsgBuffer *msg, const DeltaRecordedWrite &write)
{
    if (write.count == 1)
        MSG_WriteUInt8(msg, static_cast<int>(write.value));
    else if (write.count == 2)
        MSG_WriteInt16(msg, static_cast<int>(write.value));
    else
        MSG_WriteInt32(msg, static_cast<int32_t>(write.value));
}
}  // namespace

namespace
{
// The packed writes of a recording through the compiled writers' bit
// writer: the message's bit position is taken once, each run of bits is one
// shift into the gathered word, and a word goes out whole when it fills.
MSG_HOT_INLINE void MSG_ReplayPacked(MsgCompiledBits *w, const DeltaRecording *rec)
{
    const DeltaRecordedWrite *write = rec->writes + rec->recorded;
    const DeltaRecordedWrite *end = write + rec->packed;
    for (; write < end; write++)
    {
        if (write->kind == DELTA_WRITE_RAW)
        {
            MSG_CompiledRaw(w, write->value, write->count);
            continue;
        }
        // Fewer than 32 gathered, then at most 32 more.
        MSG_CompiledZerosAndSettle(w, 0);
        MSG_CompiledPut(w, write->value, write->count);
    }
}
}  // namespace

void MSG_ReplayNumberedRecording(MsgBuffer *msg, bool leadingBit, int number, int indexBits, const DeltaRecording *rec)
{
    // With room for the number's bits (at most indexBits + 3), every write
    // and the bit writer's margin, no write can fail: one pass of the bit
    // writer.
    if (rec->packed && static_cast<unsigned>(indexBits) <= 29u &&
        msg->maxsize - msg->cursize >= rec->rawBytes + (rec->bits >> 3) + 24)
    {
        MsgHeadBits head{0, 0};
        if (leadingBit)
            MSG_WriteOneBit(&head);
        MSG_WriteNumberAgainst(&head, msg->lastEntityRef, number, indexBits);
        msg->lastEntityRef = number;
        MsgCompiledBits w;
        MSG_StartCompiledBits(&w, msg);
        MSG_CompiledPut(&w, head.value, head.count);  // at most 7 + 32 bits
        MSG_ReplayPacked(&w, rec);
        MSG_FinishCompiledBits(&w, msg);
        return;
    }
    if (leadingBit)
        MSG_WriteOneBit(msg);
    MSG_WriteEntityNumberDelta(msg, number, indexBits);
    MSG_ReplayRecording(msg, rec);
}

void MSG_ReplayRecording(MsgBuffer *msg, const DeltaRecording *rec)
{
    // With room for every write and the word writer's margin, no write can
    // fail: the writes go through the word writer.
    if (msg->maxsize - msg->cursize >= rec->rawBytes + (rec->bits >> 3) + 16)
    {
        if (rec->packed)
        {
            // Runs of up to 32 bits and raw writes.
            MsgCompiledBits bits;
            MSG_StartCompiledBits(&bits, msg);
            MSG_ReplayPacked(&bits, rec);
            MSG_FinishCompiledBits(&bits, msg);
            return;
        }
        MsgWordWriter w;
        MSG_StartWords(&w, msg);
        for (int i = 0; i < rec->recorded; i++)
        {
            const DeltaRecordedWrite &write = rec->writes[i];
            if (write.kind == DELTA_WRITE_RAW)
                MSG_WriteRawWord(&w, write.value, write.count);
            else if (write.kind == DELTA_WRITE_ZEROS)
                MSG_WriteZeroBits(&w, write.count);
            else
                MSG_GatherBits(&w, write.value, write.count);  // recorded with no bits above the count
        }
        MSG_FinishWords(&w, msg);
        return;
    }
    // Near the end of the message every write goes as the writer made it,
    // so that the message overflows where it would have.
    for (int i = 0; i < rec->recorded; i++)
    {
        const DeltaRecordedWrite &write = rec->writes[i];
        if (write.kind == DELTA_WRITE_RAW)
            MSG_ReplayRaw(msg, write);
        else if (write.kind == DELTA_WRITE_BITS)
            MSG_PutBits(msg, static_cast<int32_t>(write.value), write.count);
        else if (write.kind == DELTA_WRITE_ZEROS)
            MSG_WriteZeroBits(msg, write.count);
        else if (write.value)
            MSG_WriteOneBit(msg);
        else
            MSG_WriteZeroBit(msg);
    }
}

int MSG_ReadDeltaStruct(MsgBuffer *msg, int time, const void *from, void *to, int number, const DeltaFieldDef *table,
                        int count, int size)
{
    if (MSG_ReadSingleBit(msg) == 1)
        return 1;
    if (MSG_ReadSingleBit(msg) != 1)
    {
        std::memmove(to, from, static_cast<size_t>(size));
        // The number is not a table row: the base may carry another one.
        MSG_StoreWord(to, 0, number);
        return 0;
    }
    int lastChanged = MSG_GetBits(msg, MSG_SignificantBits(static_cast<uint32_t>(count)));
    if (lastChanged < 0 || lastChanged > count)
    {
        msg->overflowed = 1;
        return 0;
    }
    MSG_StoreWord(to, 0, number);
    for (int i = 0; i < lastChanged; i++)
        MSG_ReadDeltaField(msg, time, from, to, &table[i], false);
    for (int i = lastChanged; i < count; i++)
        MSG_StoreWord(to, table[i].offset, MSG_LoadWord(from, table[i].offset));
    return 0;
}
