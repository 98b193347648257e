// Delta coding of fields: the field kinds with their bit layouts, the
// unchanged test, entity and client numbers, and the framing of one record.
#include "network/msg_delta.h"

#include "network/msg.h"
#include "network/net_chan.h"
#include "network/net_fields.h"
#include "network/net_records.h"
#include "universal/com_print.h"
#include "universal/dvar.h"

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
    if (value >= -2147483648.0f && value < 2147483648.0f)
        return static_cast<int32_t>(value);
    return INT32_MIN;
}

int32_t MSG_RoundFloat(float value) { return MSG_TruncateFloat(std::floor(value + 0.5f)); }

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
    if (rec->count >= rec->capacity)
    {
        rec->full = true;
        return;
    }
    rec->writes[rec->count++] = {kind, static_cast<uint8_t>(count), value};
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
void MSG_WriteRanged(MsgBuffer *msg, float oldValue, float newValue, float minimum, float maximum, float precision)
{
    MSG_WriteRangedFloat(msg, oldValue, newValue, minimum, maximum, precision);
}

void MSG_WriteRanged(DeltaRecording *rec, float oldValue, float newValue, float minimum, float maximum, float precision)
{
    const uint32_t coded = MSG_WriteRangedFloat(nullptr, oldValue, newValue, minimum, maximum, precision);
    MSG_PutBits(rec, static_cast<int32_t>(coded), MSG_RangedFloatBitCount(minimum, maximum, precision));
}

template <class Out>
void MSG_WriteBitValue(Out *msg, bool one)
{
    if (one)
        MSG_WriteOneBit(msg);
    else
        MSG_WriteZeroBit(msg);
}

// Bits with a count of 0 write nothing (and need no room).
template <class Out>
void MSG_WriteBitsIfAny(Out *msg, uint32_t value, int bits)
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

bool MSG_IsIntegralInRange(float value, float minimum, float maximum)
{
    return value >= minimum && value <= maximum && std::trunc(value) == value;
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

const RangedKind *MSG_FindRangedKind(int bits)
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
int MSG_IntegerWidth(int bits)
{
    if (bits > 0)
        return bits > 32 ? 32 : bits;
    if (bits < 0 && bits > DELTA_RANGED_M400_400_BY_10)
        return bits < -32 ? 32 : -bits;
    return 0;
}

bool MSG_IsOriginKind(int bits) { return bits == DELTA_ORIGIN_X || bits == DELTA_ORIGIN_Y || bits == DELTA_ORIGIN_Z; }

int MSG_OriginAxis(int bits) { return bits == DELTA_ORIGIN_X ? 0 : bits == DELTA_ORIGIN_Y ? 1 : 2; }

// --- Writing by kind --------------------------------------------------------------

template <class Out>
void MSG_WriteInteger(Out *msg, int32_t newValue, int32_t oldValue, int width)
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
    for (int shift = looseBits; shift < width; shift += 8)
        MSG_WriteUInt8(msg, static_cast<int>((x >> shift) & 0xFF));
}

// The 13-bit form of floats and the 12-bit form of hud coordinates: a whole
// number with bias coded as low bits and one raw byte.
template <class Out>
void MSG_WriteSmallWhole(Out *msg, float newValue, float oldValue, int bias, int looseBits)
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
void MSG_WriteFloatKind(Out *msg, int32_t newWord, int32_t oldWord)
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
void MSG_WriteOrigin(Out *msg, int bits, float newValue, float oldValue)
{
    int32_t roundedNew = MSG_RoundFloat(newValue);
    int32_t roundedOld = MSG_RoundFloat(oldValue);
    int64_t difference = static_cast<int64_t>(roundedNew) - roundedOld;
    if (difference >= -64 && difference <= 63)
    {
        MSG_WriteZeroBit(msg);
        MSG_PutBits(msg, static_cast<int32_t>(difference + 64), 7);
        return;
    }
    MSG_WriteOneBit(msg);
    bool isZ = bits == DELTA_ORIGIN_Z;
    uint32_t bias = isZ ? 0x10000u : 0x8000u;
    int width = isZ ? 17 : 16;
    uint32_t center = static_cast<uint32_t>(MSG_CenterComponent(MSG_OriginAxis(bits)));
    uint32_t x =
        (static_cast<uint32_t>(roundedNew) - center + bias) ^ (static_cast<uint32_t>(roundedOld) - center + bias);
    MSG_PutBits(msg, static_cast<int32_t>(x & MSG_LowMask(width)), width);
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
void MSG_WriteColor(Out *msg, int32_t newWord, int32_t oldWord)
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

// Codes the value after the changed bit.
template <class Out>
void MSG_WriteFieldValue(Out *msg, int time, int bits, int32_t newWord, int32_t oldWord)
{
    float newValue = MSG_WordFloat(newWord);
    float oldValue = MSG_WordFloat(oldWord);
    if (MSG_IntegerWidth(bits))
    {
        MSG_WriteInteger(msg, newWord, oldWord, MSG_IntegerWidth(bits));
        return;
    }
    if (const RangedKind *ranged = MSG_FindRangedKind(bits))
    {
        MSG_WriteRanged(msg, oldValue, newValue, ranged->minimum, ranged->maximum, ranged->precision);
        return;
    }
    if (MSG_IsOriginKind(bits))
    {
        MSG_WriteOrigin(msg, bits, newValue, oldValue);
        return;
    }
    switch (bits)
    {
    case DELTA_FLOAT:
        MSG_WriteFloatKind(msg, newWord, oldWord);
        break;
    case DELTA_RAW_FLOAT:
        MSG_WriteInt32(msg, newWord ^ oldWord);
        break;
    case DELTA_SMALL_INTEGRAL_FLOAT:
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
    case DELTA_HUD_COORD:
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
    case DELTA_FLAG_WORD: {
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
            for (int shift = 0; shift < 24; shift += 8)
                MSG_WriteUInt8(msg, static_cast<int>((static_cast<uint32_t>(newWord) >> shift) & 0xFF));
        }
        break;
    }
    case DELTA_TIME: {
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
    case DELTA_GROUND_ENTITY:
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
    case DELTA_HUNDREDTHS:
        MSG_PutBits(msg, newWord / 100, 7);
        break;
    case DELTA_EVENT:
    case DELTA_EVENT_PARM:
        MSG_WriteUInt8(msg, newWord & 0xFF);
        break;
    case DELTA_ANGLE16:
        MSG_WriteInt16(msg, MSG_Angle16Units(newValue));
        break;
    case DELTA_ANGLE16_OR_ZERO:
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
    case DELTA_FONT_SCALE:
        MSG_PutBits(msg, MSG_TruncateFloat(std::floor((newValue - 1.0f) * 10.0f + 0.5f)) & 63, 6);
        break;
    case DELTA_COLOR:
        MSG_WriteColor(msg, newWord, oldWord);
        break;
    default:
        // Codes no table uses: coded as plain 32-bit words.
        MSG_WriteInteger(msg, newWord, oldWord, 32);
        break;
    }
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
    int32_t fromWord;
    int32_t toWord;
    std::memcpy(&fromWord, from, 4);
    std::memcpy(&toWord, to, 4);
    if (fromWord == toWord)
        return true;
    float fromValue = MSG_WordFloat(fromWord);
    float toValue = MSG_WordFloat(toWord);
    if (bits == DELTA_ANGLE16 || bits == DELTA_ANGLE16_OR_ZERO)
        return MSG_Angle16Units(fromValue) == MSG_Angle16Units(toValue);
    if (bits == DELTA_HUNDREDTHS)
        return fromWord / 100 == toWord / 100;
    if (MSG_IsOriginKind(bits))
        return MSG_RoundFloat(fromValue) == MSG_RoundFloat(toValue);
    if (const RangedKind *ranged = MSG_FindRangedKind(bits))
        return MSG_WriteRangedFloat(nullptr, fromValue, toValue, ranged->minimum, ranged->maximum, ranged->precision) ==
               0;
    return false;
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

void MSG_WriteEntityNumberDelta(MsgBuffer *msg, int number, int indexBits)
{
    int difference = number - msg->lastEntityRef;
    if (difference == 1)
    {
        MSG_WriteOneBit(msg);
    }
    else
    {
        MSG_WriteZeroBit(msg);
        if (indexBits == ENTITY_INDEX_BITS)
        {
            // A number below the last one (never in a rising list) takes the
            // full form, which the reader decodes without the last number.
            if (difference >= 0 && difference < 16)
            {
                MSG_WriteZeroBit(msg);
                MSG_PutBits(msg, difference, 4);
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

int MSG_SignificantBits(uint32_t value)
{
    int bits = 0;
    while (value)
    {
        bits++;
        value >>= 1;
    }
    return bits;
}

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
// in the words that differ are compared by their kind, through a plan of
// each table: its row at each word of the record.  A table whose rows do not
// each own a word is walked row by row.

constexpr int PLAN_MAX_WORDS = 1024;
constexpr int PLAN_MAX_TABLES = 64;

struct DeltaFieldPlan
{
    const DeltaFieldDef *table;
    int count;
    int words;  // the record's words up to its last row
    bool usable;
    int16_t rowOfWord[PLAN_MAX_WORDS];  // -1 none
    uint32_t always[DELTA_MAX_ROWS / 32];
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
    plan->usable = count <= DELTA_MAX_ROWS;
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
        if (table[i].changeHint == DELTA_HINT_ALWAYS)
            plan->always[i >> 5] |= 1u << (i & 31);
    }
}

// The plans of the protocol's tables, made once.
const DeltaFieldPlan *MSG_FindPlan(const DeltaFieldDef *table, int count)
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
            add(list);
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

// The words in which the records differ, as bits by word index.
void MSG_DifferingWords(const void *from, const void *to, int words, uint32_t differing[PLAN_MAX_WORDS / 32])
{
    const uint8_t *a = static_cast<const uint8_t *>(from);
    const uint8_t *b = static_cast<const uint8_t *>(to);
    std::memset(differing, 0, sizeof(uint32_t) * ((words + 31) / 32));
    int word = 0;
    for (; word + 4 <= words; word += 4)
    {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(a + word * 4));
        const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i *>(b + word * 4));
        const uint32_t same = static_cast<uint32_t>(_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(x, y))));
        differing[word >> 5] |= (~same & 15u) << (word & 31);
    }
    for (; word < words; word++)
    {
        if (!MSG_SameWord(a + word * 4, b + word * 4))
            differing[word >> 5] |= 1u << (word & 31);
    }
}
}  // namespace

int MSG_ChangedFields(const void *from, const void *to, const DeltaFieldDef *table, int count,
                      uint32_t written[DELTA_MAX_ROWS / 32])
{
    std::memset(written, 0, sizeof(uint32_t) * (DELTA_MAX_ROWS / 32));
    int lastChanged = 0;
    const DeltaFieldPlan *plan = MSG_FindPlan(table, count);
    if (!plan)
    {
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
    uint32_t differing[PLAN_MAX_WORDS / 32];
    MSG_DifferingWords(from, to, plan->words, differing);
    for (int w = 0; w < (plan->words + 31) / 32; w++)
    {
        for (uint32_t bits = differing[w]; bits; bits &= bits - 1)
        {
            const int row = plan->rowOfWord[w * 32 + __builtin_ctz(bits)];
            if (row < 0)
                continue;
            const DeltaFieldDef &def = table[row];
            if (MSG_ValuesAreEqual(def.bits, static_cast<const uint8_t *>(from) + def.offset,
                                   static_cast<const uint8_t *>(to) + def.offset))
                continue;
            written[row >> 5] |= 1u << (row & 31);
            if (row + 1 > lastChanged)
                lastChanged = row + 1;
        }
    }
    for (int i = 0; i < DELTA_MAX_ROWS / 32; i++)
        written[i] |= plan->always[i];
    return lastChanged;
}

bool MSG_DifferingRows(const void *from, const void *to, const DeltaFieldDef *table, int count,
                       uint32_t differing[DELTA_MAX_ROWS / 32])
{
    const DeltaFieldPlan *plan = MSG_FindPlan(table, count);
    if (!plan)
        return false;
    std::memset(differing, 0, sizeof(uint32_t) * (DELTA_MAX_ROWS / 32));
    uint32_t words[PLAN_MAX_WORDS / 32];
    MSG_DifferingWords(from, to, plan->words, words);
    for (int w = 0; w < (plan->words + 31) / 32; w++)
    {
        for (uint32_t bits = words[w]; bits; bits &= bits - 1)
        {
            const int row = plan->rowOfWord[w * 32 + __builtin_ctz(bits)];
            if (row >= 0)
                differing[row >> 5] |= 1u << (row & 31);
        }
    }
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

int MSG_WriteDeltaStruct(const DeltaWriteContext *ctx, MsgBuffer *msg, int time, const void *from, const void *to,
                         bool force, const DeltaFieldDef *table, int count, int indexBits, bool leadingBit)
{
    const int startBits = MSG_GetUsedBitCount(msg);
    // Coded as its writes, then written: the bits between raw bytes go out
    // as words.
    DeltaRecordedWrite writes[DELTA_MAX_RECORD_WRITES];
    DeltaRecording rec;
    MSG_StartRecording(&rec, writes, DELTA_MAX_RECORD_WRITES);
    if (!MSG_RecordDeltaStruct(&rec, time, from, to, force, table, count))
        return 0;
    if (leadingBit)
        MSG_WriteOneBit(msg);
    MSG_WriteEntityNumberDelta(msg, MSG_LoadWord(to, 0), indexBits);
    if (!rec.full)
    {
        MSG_ReplayRecording(msg, &rec);
        return MSG_GetUsedBitCount(msg) - startBits;
    }
    // A table too long for the recording: row by row.
    const int lastChanged = MSG_LastChangedField(from, to, table, count);
    MSG_WriteZeroBit(msg);
    if (lastChanged == 0)
    {
        MSG_WriteZeroBit(msg);
        return MSG_GetUsedBitCount(msg) - startBits;
    }
    MSG_WriteOneBit(msg);
    MSG_PutBits(msg, lastChanged, MSG_SignificantBits(static_cast<uint32_t>(count)));
    for (int i = 0; i < lastChanged; i++)
        MSG_WriteDeltaField(ctx, msg, time, from, to, &table[i], false);
    return MSG_GetUsedBitCount(msg) - startBits;
}

bool MSG_RecordDeltaStruct(DeltaRecording *rec, int time, const void *from, const void *to, bool force,
                           const DeltaFieldDef *table, int count)
{
    uint32_t written[DELTA_MAX_ROWS / 32];
    const int lastChanged = MSG_ChangedFields(from, to, table, count, written);
    if (lastChanged == 0 && !force)
        return false;
    MSG_WriteZeroBit(rec);
    if (lastChanged == 0)
    {
        MSG_WriteZeroBit(rec);
        return true;
    }
    MSG_WriteOneBit(rec);
    MSG_PutBits(rec, lastChanged, MSG_SignificantBits(static_cast<uint32_t>(count)));
    MSG_RecordChangedFields(rec, time, from, to, table, lastChanged, written);
    return true;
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

void MSG_ReplayRecording(MsgBuffer *msg, const DeltaRecording *rec)
{
    // With room for every write and the bit writer's margin, no write can
    // overflow: the bits between two raw writes then go out in words of up
    // to 32, which lay them out as the single writes would.
    if (msg->maxsize - msg->cursize >= rec->rawBytes + (rec->bits >> 3) + 16)
    {
        uint64_t pending = 0;
        int pendingBits = 0;
        for (int i = 0; i < rec->count; i++)
        {
            const DeltaRecordedWrite &write = rec->writes[i];
            if (write.kind == DELTA_WRITE_RAW)
            {
                if (pendingBits)
                    MSG_PutBits(msg, static_cast<int32_t>(pending), pendingBits);
                pending = 0;
                pendingBits = 0;
                MSG_ReplayRaw(msg, write);
                continue;
            }
            if (write.kind == DELTA_WRITE_ZEROS)
            {
                for (int left = write.count; left > 0; left -= 32)
                {
                    pendingBits += left < 32 ? left : 32;
                    if (pendingBits >= 32)
                    {
                        MSG_PutBits(msg, static_cast<int32_t>(pending), 32);
                        pending >>= 32;
                        pendingBits -= 32;
                    }
                }
                continue;
            }
            pending |= static_cast<uint64_t>(write.value) << pendingBits;
            pendingBits += write.count;
            if (pendingBits >= 32)
            {
                MSG_PutBits(msg, static_cast<int32_t>(pending), 32);
                pending >>= 32;
                pendingBits -= 32;
            }
        }
        if (pendingBits)
            MSG_PutBits(msg, static_cast<int32_t>(pending), pendingBits);
        return;
    }
    // Near the end of the message every write goes as the writer made it,
    // so that the message overflows where it would have.
    for (int i = 0; i < rec->count; i++)
    {
        const DeltaRecordedWrite &write = rec->writes[i];
        if (write.kind == DELTA_WRITE_RAW)
            MSG_ReplayRaw(msg, write);
        else if (write.kind == DELTA_WRITE_BITS)
            MSG_PutBits(msg, static_cast<int32_t>(write.value), write.count);
        else if (write.kind == DELTA_WRITE_ZEROS)
        {
            for (int bit = 0; bit < write.count; bit++)
                MSG_WriteZeroBit(msg);
        }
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
