// The delta writers' shared steps, private to the network's delta files: the
// word helpers, the field kinds' writers, the rows made ready for the
// writers, and the writers compiled per entity table with their bit writer.
// The compiled writers are instantiated in files of a few tables each
// (msg_delta_writers_*.cpp), so that no one file takes long to compile; the
// general walk, the plans and the recordings are in msg_delta.cpp.
#pragma once

#include "network/msg.h"
#include "network/msg_delta.h"
#include "network/net_fields.h"
#include "network/net_records.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <emmintrin.h>
#include <iterator>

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

// A table's compiled writers.
struct CompiledEntry
{
    const DeltaFieldDef *table;
    int count;
    CompiledWriter write;
};

// The compiled writers of a group of tables, one group per file.
struct CompiledEntries
{
    const CompiledEntry *entries;
    int count;
};

extern const CompiledEntries msgCompiledPlayerWriters;
extern const CompiledEntries msgCompiledItemWriters;
extern const CompiledEntries msgCompiledEffectWriters;
extern const CompiledEntries msgCompiledVehicleWriters;
extern const CompiledEntries msgCompiledAircraftWriters;
extern const CompiledEntries msgCompiledActorWriters;
extern const CompiledEntries msgCompiledArchiveWriters;

// Whether the record compares take their 256-bit form: set from
// Sys_HasAvx2() when the program starts.  Both forms give the same results;
// tests set it to run each.
extern bool msgDeltaWide;

// Whether the numbered replay of a packed form with image slots copies the
// bytes it made at the same bit position before (on by default).  Both ways
// give the same bytes; tests clear it to compare them.
extern bool msgReplayImages;

// An image slot of a packed form: this head, then the bytes the form adds at
// the message's end when replayed at the slot's bit position.  bit is the
// cursor after the writes on a message that starts with the bit byte in use
// (position 0: none), bitByte the bits put in that byte above the position.
struct ReplayImageHead
{
    uint16_t bit;  // REPLAY_IMAGE_NOT_MADE until the image is made
    uint8_t length;
    uint8_t bitByte;
};
constexpr int REPLAY_IMAGE_HEAD_BYTES = sizeof(ReplayImageHead);
constexpr uint16_t REPLAY_IMAGE_NOT_MADE = 0xFFFF;
// Larger forms get no slots: eight images of them would take much room.
constexpr int REPLAY_IMAGE_MAX_BYTES = 120;

// The bytes a packed form adds at the message's end at any bit position, at
// most: its raw bytes and the bytes its bits start.
inline int MSG_ReplayImageMostBytes(const DeltaRecording *rec) { return rec->rawBytes + (rec->bits >> 3) + 2; }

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

// The steps are local to each file that includes them (as they were to the one
// file that held them): the compiler may call them in registers.
namespace
{
constexpr float ANGLE16_FACTOR = 182.04445f;

inline int32_t MSG_LoadWord(const void *record, int offset)
{
    int32_t value;
    std::memcpy(&value, static_cast<const uint8_t *>(record) + offset, 4);
    return value;
}

inline void MSG_StoreWord(void *record, int offset, int32_t value)
{
    std::memcpy(static_cast<uint8_t *>(record) + offset, &value, 4);
}

inline float MSG_WordFloat(int32_t word)
{
    float value;
    std::memcpy(&value, &word, 4);
    return value;
}

inline int32_t MSG_FloatWord(float value)
{
    int32_t word;
    std::memcpy(&word, &value, 4);
    return word;
}

// Truncation toward zero as the processor does it: a value out of range, or
// not a number, gives the lowest integer.
inline int32_t MSG_TruncateFloat(float value)
{
    // The processor's conversion gives the lowest integer for those itself.
    return _mm_cvttss_si32(_mm_set_ss(value));
}

// Rounds half up: value + 0.5, rounded down, converted as MSG_TruncateFloat
// converts.  Done without a call to floor: truncation takes a negative
// fraction one step up.  The comparison is exact: below 2^24 a float holds
// every integer, and from 2^23 on every float is whole (whole is half).
inline int32_t MSG_RoundFloat(float value)
{
    // The lowest integer, which is whole below -2^31 too, is never stepped
    // down.
    const float half = value + 0.5f;
    const int32_t whole = MSG_TruncateFloat(half);
    return whole - ((half < static_cast<float>(whole)) & (whole != INT32_MIN));
}

inline int32_t MSG_Angle16Units(float degrees) { return MSG_TruncateFloat(degrees * ANGLE16_FACTOR) & 0xFFFF; }

inline uint32_t MSG_LowMask(int bits) { return bits >= 32 ? 0xFFFFFFFFu : (1u << bits) - 1u; }

inline int MSG_CenterComponent(int axis) { return MSG_TruncateFloat(msgDelta.mapCenter[axis] + 0.5f); }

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
MSG_HOT_INLINE void MSG_WriteRawBytes(Out *msg, uint32_t value, int count)
{
    for (int i = 0; i < count; i++)
        MSG_WriteUInt8(msg, static_cast<int>((value >> (i * 8)) & 0xFF));
}

// Zero bits one at a time on a message, as the row walk writes them.
inline void MSG_WriteZeroBits(MsgBuffer *msg, int count)
{
    for (int i = 0; i < count; i++)
        MSG_WriteZeroBit(msg);
}

// A ranged value written into a message prints when it codes 0; the other
// writers only code it (a row that is coded as changed never codes 0).
inline void MSG_WriteRanged(MsgBuffer *msg, float oldValue, float newValue, float minimum, float maximum,
                            float precision, int)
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
MSG_HOT_INLINE void MSG_WriteBitValue(Out *msg, bool one)
{
    if (one)
        MSG_WriteOneBit(msg);
    else
        MSG_WriteZeroBit(msg);
}

// Bits with a count of 0 write nothing (and need no room).
template <class Out>
MSG_HOT_INLINE void MSG_WriteBitsIfAny(Out *msg, uint32_t value, int bits)
{
    if (bits > 0)
        MSG_PutBits(msg, static_cast<int32_t>(value), bits);
}

// The bounds lie within the int range, so the value converts exactly once
// it is known to lie between them.
inline bool MSG_IsIntegralInRange(float value, float minimum, float maximum)
{
    return value >= minimum && value <= maximum && static_cast<float>(static_cast<int32_t>(value)) == value;
}

inline bool MSG_IntegerPartInRange(float value, int minimum, int maximum)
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
MSG_HOT_INLINE void MSG_WriteInteger(Out *msg, int32_t newValue, int32_t oldValue, int width)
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
MSG_HOT_INLINE void MSG_WriteSmallWhole(Out *msg, float newValue, float oldValue, int bias, int looseBits)
{
    uint32_t x = static_cast<uint32_t>((MSG_TruncateFloat(newValue) + bias) ^ (MSG_TruncateFloat(oldValue) + bias));
    MSG_PutBits(msg, static_cast<int32_t>(x & MSG_LowMask(looseBits)), looseBits);
    MSG_WriteUInt8(msg, static_cast<int>((x >> looseBits) & 0xFF));
}

inline bool MSG_FitsSmallWhole(float newValue, float oldValue, int limit)
{
    return MSG_IsIntegralInRange(newValue, static_cast<float>(-limit), static_cast<float>(limit - 1)) &&
           MSG_IntegerPartInRange(oldValue, -limit, limit - 1);
}

// A whole number within the limit of the old one's whole part as a cleared
// bit and its small form; any other value (the bits of -0.0 among them) as a
// set bit and the difference of the two words.
template <class Out>
MSG_HOT_INLINE void MSG_WriteSmallWholeOrWord(Out *msg, int32_t newWord, int32_t oldWord, int limit, int looseBits)
{
    const float newValue = MSG_WordFloat(newWord);
    const float oldValue = MSG_WordFloat(oldWord);
    if (static_cast<uint32_t>(newWord) != 0x80000000u && MSG_FitsSmallWhole(newValue, oldValue, limit))
    {
        MSG_WriteZeroBit(msg);
        MSG_WriteSmallWhole(msg, newValue, oldValue, limit, looseBits);
        return;
    }
    MSG_WriteOneBit(msg);
    MSG_WriteInt32(msg, newWord ^ oldWord);
}

template <class Out>
MSG_HOT_INLINE void MSG_WriteFloatKind(Out *msg, int32_t newWord, int32_t oldWord)
{
    if (newWord == 0 || static_cast<uint32_t>(newWord) == 0x80000000u)
    {
        MSG_WriteZeroBit(msg);
        MSG_WriteBitValue(msg, newWord != 0);
        return;
    }
    MSG_WriteOneBit(msg);
    MSG_WriteSmallWholeOrWord(msg, newWord, oldWord, 4096, 5);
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

template <class Out>
inline void MSG_WriteOrigin(Out *msg, int axis, float newValue, float oldValue)
{
    MSG_WriteOriginRounded(msg, axis, MSG_RoundFloat(newValue), MSG_RoundFloat(oldValue));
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
inline int MSG_RangedWidth(int index)
{
    const RangedKind &ranged = msgRangedKinds[index];
    return MSG_RangedFloatBitCount(ranged.minimum, ranged.maximum, ranged.precision);
}

constexpr DeltaRow MSG_RowShapeOfField(const DeltaFieldDef &field)
{
    DeltaRow row = MSG_RowShapeOfKind(field.bits);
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
        MSG_WriteSmallWholeOrWord(msg, newWord, oldWord, 4096, 5);
        break;
    case ROW_HUD_COORD:
        if (newWord == 0)
        {
            MSG_WriteZeroBit(msg);
            break;
        }
        MSG_WriteOneBit(msg);
        MSG_WriteSmallWholeOrWord(msg, newWord, oldWord, 2048, 4);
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
        // A time not after the message's time differs from it by the 32-bit
        // difference: no 64-bit arithmetic, which takes register pairs here.
        const uint32_t before = static_cast<uint32_t>(time) - static_cast<uint32_t>(newWord);
        if (newWord <= time && before <= 255u)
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
MSG_HOT_INLINE void MSG_WriteNumberAgainst(Out *msg, int lastNumber, int number, int indexBits)
{
    // A number not below the last one differs from it by the 32-bit
    // difference; numbers far apart (never in a list) take the full form
    // rather than wrap.
    const uint32_t difference = static_cast<uint32_t>(number) - static_cast<uint32_t>(lastNumber);
    const bool notBelow = number >= lastNumber;
    if (notBelow && difference == 1)
    {
        MSG_WriteOneBit(msg);
        return;
    }
    MSG_WriteZeroBit(msg);
    if (indexBits == ENTITY_INDEX_BITS)
    {
        // A number below the last one (never in a rising list) takes the
        // full form, which the reader decodes without the last number.
        if (notBelow && difference < 16u)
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

constexpr int ROW_WORDS = DELTA_MAX_ROWS / 32;
constexpr int ENTITY_WORDS = sizeof(EntityNetState) / 4;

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

// MSG_SignificantBits, as a constant where the value is one.
constexpr int MSG_SignificantBitsOf(uint32_t value) { return value ? 32 - __builtin_clz(value) : 0; }

// The bytes a record of count rows may take at most, with the word writer's
// margin: no row codes more than 20 bits and 4 raw bytes.
inline int MSG_RecordRoom(int count) { return count * 8 + 32; }

// MSG_GetUsedBitCount, in line.
inline int MSG_UsedBits(const MsgBuffer *msg) { return (msg->cursize + msg->splitSize) * 8 - ((8 - msg->bit) & 7); }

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
    int skip;         // raw bytes after the byte at out, which holds fewer than 8 bits
    uint8_t *bitEnd;  // while no bits are gathered, the message's bit cursor as the
                      // byte it stands before (the cursor is a whole byte then)
};

MSG_HOT_INLINE void MSG_StartCompiledBits(MsgCompiledBits *w, const MsgBuffer *msg)
{
    w->bitEnd = msg->data + (msg->bit >> 3);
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
    w->bitEnd = w->out + 1;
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
    w->bitEnd = w->out;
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
        w->bitEnd = w->out;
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
        w->bitEnd = raw;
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
        msg->bit = static_cast<int>(w->out - msg->data) * 8 + w->count;
        msg->cursize = static_cast<int>(w->out - msg->data) + 1 + w->skip;
        return;
    }
    _mm_storel_epi64(reinterpret_cast<__m128i *>(w->out), w->word);
    const int at = static_cast<int>(w->out - msg->data);
    if (w->count)
    {
        msg->bit = at * 8 + w->count;
        msg->cursize = (msg->bit + 7) >> 3;
    }
    else
    {
        msg->bit = static_cast<int>(w->bitEnd - msg->data) * 8;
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

// The words of two entity records that differ, as bits by word index in
// three words (words 0-31, 32-63, then the rest); false when no word
// differs.  The records are only 4-byte aligned.  Each form is written out
// as the processor runs it: the compiler, short of registers on this
// target, moved the compare's vectors through the stack.
//
// The SSE2 form: groups of sixteen words, four 16-byte compares packed into
// one byte mask; then words 64 to 67 and the last four, which share word 67.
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
MSG_HOT_INLINE bool MSG_CompiledDifferingWordsNarrow(const uint8_t *a, const uint8_t *b, uint32_t differ[3])
{
    // The masks gather in the results' registers, with one more: five in
    // all with the records' addresses.
    uint32_t d0;
    uint32_t d1;
    uint32_t low;
    __asm__(MSG_SAME16(0) "pmovmskb %%xmm0, %[d0]\n\t"  //
            MSG_SAME16(64) "pmovmskb %%xmm0, %[low]\n\t"
                           "shll $16, %[low]\n\t"
                           "orl %[low], %[d0]\n\t"
                           "notl %[d0]\n\t"               //
            MSG_SAME16(128) "pmovmskb %%xmm0, %[d1]\n\t"  //
            MSG_SAME16(192) "pmovmskb %%xmm0, %[low]\n\t"
                            "shll $16, %[low]\n\t"
                            "orl %[low], %[d1]\n\t"
                            "notl %[d1]\n\t"
                            "movdqu 256(%[a]), %%xmm0\n\t"
                            "movdqu 256(%[b]), %%xmm1\n\t"
                            "pcmpeqd %%xmm1, %%xmm0\n\t"
                            "movdqu 268(%[a]), %%xmm1\n\t"
                            "movdqu 268(%[b]), %%xmm2\n\t"
                            "pcmpeqd %%xmm2, %%xmm1\n\t"
                            // Words 68-70 after 64-67, and a last lane of 0
                            // (word 67 a second time taken out).
                            "psrldq $4, %%xmm1\n\t"
                            "packssdw %%xmm1, %%xmm0\n\t"
                            "packsswb %%xmm0, %%xmm0\n\t"
                            "pmovmskb %%xmm0, %[low]\n\t"
                            "notl %[low]\n\t"
                            "andl $127, %[low]\n\t"
            : [d0] "=&r"(d0), [d1] "=&r"(d1), [low] "=&r"(low)
            : [a] "r"(a), [b] "r"(b), "m"(*reinterpret_cast<const uint8_t(*)[ENTITY_WORDS * 4]>(a)),
              "m"(*reinterpret_cast<const uint8_t(*)[ENTITY_WORDS * 4]>(b))
            : "xmm0", "xmm1", "xmm2", "xmm3", "cc");
    differ[0] = d0;
    differ[1] = d1;
    differ[2] = low;
    return (d0 | d1 | low) != 0;
}
#undef MSG_SAME16

// The wide form: eight words a 256-bit compare, each compare's mask of
// eight bits put at its place; words 64 to 70 are the last eight's compare
// (from word 63) shifted by one.  The wide registers' upper halves are
// cleared at the end, for the SSE code that follows.
#define MSG_SAME8_WIDE(offset, mask)                                                                                   \
    "vmovdqu " #offset "(%[a]), %%ymm0\n\t"                                                                            \
    "vpcmpeqd " #offset "(%[b]), %%ymm0, %%ymm0\n\t"                                                                   \
    "vmovmskps %%ymm0, " mask "\n\t"
#define MSG_SAME8_WIDE_AT(offset, shift, mask)                                                                         \
    "vmovdqu " #offset "(%[a]), %%ymm1\n\t"                                                                            \
    "vpcmpeqd " #offset "(%[b]), %%ymm1, %%ymm1\n\t"                                                                   \
    "vmovmskps %%ymm1, %[low]\n\t"                                                                                     \
    "shll $" #shift ", %[low]\n\t"                                                                                     \
    "orl %[low], " mask "\n\t"
// Words 0 to 63: the differing words' bits into d0 and d1.
#define MSG_DIFFER64_WIDE                                                                                              \
    MSG_SAME8_WIDE(0, "%[d0]")                                                                                         \
    MSG_SAME8_WIDE_AT(32, 8, "%[d0]")                                                                                  \
    MSG_SAME8_WIDE_AT(64, 16, "%[d0]")                                                                                 \
    MSG_SAME8_WIDE_AT(96, 24, "%[d0]")                                                                                 \
    "notl %[d0]\n\t" MSG_SAME8_WIDE(128, "%[d1]") MSG_SAME8_WIDE_AT(160, 8, "%[d1]")                                   \
        MSG_SAME8_WIDE_AT(192, 16, "%[d1]") MSG_SAME8_WIDE_AT(224, 24, "%[d1]") "notl %[d1]\n\t"
MSG_HOT_INLINE bool MSG_CompiledDifferingWordsWide(const uint8_t *a, const uint8_t *b, uint32_t differ[3])
{
    // As in the SSE2 form, five registers.
    uint32_t d0;
    uint32_t d1;
    uint32_t low;
    __asm__(MSG_DIFFER64_WIDE  //
                MSG_SAME8_WIDE(252, "%[low]") "vzeroupper\n\t"
                                              "shrl $1, %[low]\n\t"
                                              "xorl $127, %[low]\n\t"
            : [d0] "=&r"(d0), [d1] "=&r"(d1), [low] "=&r"(low)
            : [a] "r"(a), [b] "r"(b), "m"(*reinterpret_cast<const uint8_t(*)[ENTITY_WORDS * 4]>(a)),
              "m"(*reinterpret_cast<const uint8_t(*)[ENTITY_WORDS * 4]>(b))
            : "xmm0", "xmm1", "cc");
    differ[0] = d0;
    differ[1] = d1;
    differ[2] = low;
    return (d0 | d1 | low) != 0;
}

// The wide form for records of 80 words (the archived entities'): words 0
// to 63 as above, then words 64 to 79 in two compares packed to 16-bit and
// 8-bit lanes, with the 64-bit lanes put in order between the packs, so
// that the tail needs no register of its own.
constexpr int ARCHIVED_WORDS = 80;
static_assert(sizeof(EntitySnapshotRecord) == ARCHIVED_WORDS * 4);
MSG_HOT_INLINE bool MSG_CompiledDifferingWords80Wide(const uint8_t *a, const uint8_t *b, uint32_t differ[3])
{
    uint32_t d0;
    uint32_t d1;
    uint32_t low;
    __asm__(MSG_DIFFER64_WIDE "vmovdqu 256(%[a]), %%ymm0\n\t"
                              "vpcmpeqd 256(%[b]), %%ymm0, %%ymm0\n\t"
                              "vmovdqu 288(%[a]), %%ymm1\n\t"
                              "vpcmpeqd 288(%[b]), %%ymm1, %%ymm1\n\t"
                              "vpackssdw %%ymm1, %%ymm0, %%ymm0\n\t"
                              "vpermq $0xD8, %%ymm0, %%ymm0\n\t"
                              "vextracti128 $1, %%ymm0, %%xmm1\n\t"
                              "vpacksswb %%xmm1, %%xmm0, %%xmm0\n\t"
                              "vpmovmskb %%xmm0, %[low]\n\t"
                              "vzeroupper\n\t"
                              "xorl $0xFFFF, %[low]\n\t"
            : [d0] "=&r"(d0), [d1] "=&r"(d1), [low] "=&r"(low)
            : [a] "r"(a), [b] "r"(b), "m"(*reinterpret_cast<const uint8_t(*)[ARCHIVED_WORDS * 4]>(a)),
              "m"(*reinterpret_cast<const uint8_t(*)[ARCHIVED_WORDS * 4]>(b))
            : "xmm0", "xmm1", "cc");
    differ[0] = d0;
    differ[1] = d1;
    differ[2] = low;
    return (d0 | d1 | low) != 0;
}
#undef MSG_DIFFER64_WIDE
#undef MSG_SAME8_WIDE_AT
#undef MSG_SAME8_WIDE

// The entity compare in the form chosen for this processor.
MSG_HOT_INLINE bool MSG_CompiledDifferingWords(const uint8_t *a, const uint8_t *b, uint32_t differ[3])
{
    if (msgDeltaWide)
        return MSG_CompiledDifferingWordsWide(a, b, differ);
    return MSG_CompiledDifferingWordsNarrow(a, b, differ);
}

// The words of two records of WORDS words (a multiple of 4, at least 16)
// that differ, as bits by word index: groups of sixteen words as in
// MSG_CompiledDifferingWords, then blocks of four (80 words have a wide form
// too).
template <int WORDS>
MSG_HOT_INLINE bool MSG_CompiledDifferingWordsOf(const uint8_t *a, const uint8_t *b, uint32_t differ[3])
{
    if constexpr (WORDS == ENTITY_WORDS)
    {
        return MSG_CompiledDifferingWords(a, b, differ);
    }
    else
    {
        if constexpr (WORDS == ARCHIVED_WORDS)
        {
            if (msgDeltaWide)
                return MSG_CompiledDifferingWords80Wide(a, b, differ);
        }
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

    // Whether row I's values differ by its rule (the row has one).
    template <int I>
    static MSG_HOT_INLINE bool RowValuesDiffer(const uint8_t *from, const uint8_t *to)
    {
        constexpr DeltaRow ROW = info.rows[I];
        return !MSG_RowValuesEqual(ROW, MSG_LoadWord(from, ROW.offset), MSG_LoadWord(to, ROW.offset));
    }
#define MSG_VALUE_ROW(n)                                                                                               \
    case n:                                                                                                            \
        if constexpr (SET * 32 + (n) < COUNT && ((info.valueRule[SET] >> (n)) & 1u))                                   \
            differ = RowValuesDiffer<SET * 32 + (n)>(from, to);                                                        \
        else                                                                                                           \
            __builtin_unreachable();                                                                                   \
        break;
// clang-format off
#define MSG_VALUE_ROWS8(n)                                                                                             \
    MSG_VALUE_ROW(n) MSG_VALUE_ROW(n + 1) MSG_VALUE_ROW(n + 2) MSG_VALUE_ROW(n + 3)                                    \
    MSG_VALUE_ROW(n + 4) MSG_VALUE_ROW(n + 5) MSG_VALUE_ROW(n + 6) MSG_VALUE_ROW(n + 7)
    // clang-format on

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
            // The row's rule and place as constants: a jump to the row's
            // own test rather than reads of its entry and a switch on its
            // kind.
            bool differ = false;
            switch (high)
            {
                MSG_VALUE_ROWS8(0)
                MSG_VALUE_ROWS8(8)
                MSG_VALUE_ROWS8(16)
                MSG_VALUE_ROWS8(24)
            default:
                __builtin_unreachable();
            }
            if (differ)
            {
                lastChanged = i + 1;
                return true;
            }
            bits &= ~(1u << high);
        }
        return false;
    }
#undef MSG_VALUE_ROWS8
#undef MSG_VALUE_ROW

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

#define MSG_WORD_ROW(n)                                                                                                \
    case n:                                                                                                            \
        if constexpr (((info.wordHasRow[SET] >> (n)) & 1u) != 0)                                                       \
        {                                                                                                              \
            rows0 |= info.rowSetsOfWord[SET * 32 + (n)][0];                                                            \
            rows1 |= info.rowSetsOfWord[SET * 32 + (n)][1];                                                            \
            rows2 |= info.rowSetsOfWord[SET * 32 + (n)][2];                                                            \
        }                                                                                                              \
        else                                                                                                           \
        {                                                                                                              \
            __builtin_unreachable();                                                                                   \
        }                                                                                                              \
        break;
// clang-format off
#define MSG_WORD_ROWS8(n)                                                                                              \
    MSG_WORD_ROW(n) MSG_WORD_ROW(n + 1) MSG_WORD_ROW(n + 2) MSG_WORD_ROW(n + 3)                                        \
    MSG_WORD_ROW(n + 4) MSG_WORD_ROW(n + 5) MSG_WORD_ROW(n + 6) MSG_WORD_ROW(n + 7)
    // clang-format on

    // The rows of the words in differ (set SET) into the three row sets.
    template <int SET>
    static MSG_HOT_INLINE void GatherRows(uint32_t differ, uint32_t &rows0, uint32_t &rows1, uint32_t &rows2)
    {
        // Each word's rows as constants, reached by a jump on the word.
        for (uint32_t bits = differ & info.wordHasRow[SET]; bits; bits &= bits - 1)
        {
            switch (__builtin_ctz(bits))
            {
                MSG_WORD_ROWS8(0)
                MSG_WORD_ROWS8(8)
                MSG_WORD_ROWS8(16)
                MSG_WORD_ROWS8(24)
            default:
                __builtin_unreachable();
            }
        }
    }
#undef MSG_WORD_ROWS8
#undef MSG_WORD_ROW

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
            countBits = MSG_SignificantBitsOf(static_cast<uint32_t>(COUNT));
        if (msg->maxsize - msg->cursize < MSG_RecordRoom(COUNT) || static_cast<unsigned>(indexBits) > 27u ||
            static_cast<unsigned>(countBits) > 27u - static_cast<unsigned>(indexBits))
            return MSG_WriteDeltaFieldsGeneral(msg, time, from, to, force, TABLE, COUNT, countBits, indexBits,
                                               leadingBit);
        // The bits used so far but for the split part, which writing leaves
        // as it is.
        const int startBits = msg->cursize * 8 - ((8 - msg->bit) & 7);
        const int number = MSG_LoadWord(to, 0);
        // The leading bit, the number (at most indexBits + 2 bits) and the
        // record's head (at most countBits + 2) in one step.
        const uint32_t lead = leadingBit ? 1u : 0u;
        MsgHeadBits head{lead, static_cast<int>(lead)};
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
        return msg->cursize * 8 - ((8 - msg->bit) & 7) - startBits;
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
}  // namespace
