// Bit-stream messages and the message-side Huffman entry points.
#include "network/msg.h"

#include "universal/com_print.h"
#include "universal/com_string.h"
#include "universal/sys_services.h"

#include <cstring>
#include <emmintrin.h>

HuffmanTree msgHuffTree;

namespace
{
bool msgHuffmanBuilt;

// 2^n - 1 for n = 0 to 32.
uint32_t MSG_BitMask(int bits) { return bits >= 32 ? 0xFFFFFFFFu : (1u << bits) - 1u; }

int MSG_ReadableSize(const MsgBuffer *msg) { return msg->cursize + msg->splitSize; }

// The byte at a read index: data below cursize, the split buffer above.
uint8_t MSG_ByteAt(const MsgBuffer *msg, int index)
{
    if (index < msg->cursize)
        return msg->data[index];
    return msg->splitData[index - msg->cursize];
}

// One bit; false when a new bit byte is needed and none is left.
bool MSG_WriteBit(MsgBuffer *msg, int value)
{
    if ((msg->bit & 7) == 0)
    {
        if (msg->cursize >= msg->maxsize)
            return false;
        msg->bit = msg->cursize * 8;
        msg->data[msg->cursize] = 0;
        msg->cursize++;
    }
    if (value)
        msg->data[msg->bit >> 3] |= static_cast<uint8_t>(1 << (msg->bit & 7));
    msg->bit++;
    return true;
}

// One bit, or -1 when a new bit byte is needed beyond the end.
int MSG_ReadBit(MsgBuffer *msg)
{
    if ((msg->bit & 7) == 0)
    {
        if (msg->readcount >= MSG_ReadableSize(msg))
            return -1;
        msg->bit = msg->readcount * 8;
        msg->readcount++;
    }
    int value = (MSG_ByteAt(msg, msg->bit >> 3) >> (msg->bit & 7)) & 1;
    msg->bit++;
    return value;
}

// Appends count bytes at the byte cursor, all or nothing.
void MSG_WriteRaw(MsgBuffer *msg, const void *bytes, int count)
{
    if (count < 0 || msg->cursize + count > msg->maxsize)
    {
        msg->overflowed = 1;
        return;
    }
    if (count > 0)
        std::memcpy(msg->data + msg->cursize, bytes, count);
    msg->cursize += count;
}

// Reads count bytes at the byte cursor; false (nothing consumed) when fewer are
// left.
bool MSG_ReadRaw(MsgBuffer *msg, uint8_t *bytes, int count)
{
    if (count < 0 || msg->readcount + count > MSG_ReadableSize(msg))
    {
        msg->overflowed = 1;
        return false;
    }
    int index = msg->readcount;
    int inData = msg->cursize - index;
    if (inData > count)
        inData = count;
    if (inData > 0)
    {
        std::memcpy(bytes, msg->data + index, inData);
        index += inData;
    }
    else
        inData = 0;
    if (count > inData)
        std::memcpy(bytes + inData, msg->splitData + (index - msg->cursize), count - inData);
    msg->readcount += count;
    return true;
}

void MSG_WriteBoundedString(MsgBuffer *msg, const char *text, int limit, const char *warning)
{
    int length = static_cast<int>(std::strlen(text));
    if (length >= limit)
    {
        Com_PrintToChannel(CON_CHANNEL_SYSTEM, "%s", warning);
        MSG_WriteUInt8(msg, 0);
        return;
    }
    char cleaned[MSG_BIG_INFO_STRING];
    for (int i = 0; i < length; i++)
        cleaned[i] = static_cast<char>(I_CleanQuoteChar(static_cast<uint8_t>(text[i])));
    cleaned[length] = 0;
    MSG_WriteBlock(msg, cleaned, length + 1);
}

enum MsgStringMode
{
    MSG_STRING_PLAIN,
    MSG_STRING_LINE,        // a line feed also ends the text; '%' becomes '.'
    MSG_STRING_NO_PERCENT,  // '%' becomes '.'
};

void MSG_ReadStringMode(MsgBuffer *msg, char *buffer, int size, MsgStringMode mode)
{
    int index = 0;
    for (;;)
    {
        int c = MSG_ReadUInt8(msg);
        if (c == -1)
            c = 0;  // the end of the message ends the text
        c = I_CleanQuoteChar(c);
        if (mode == MSG_STRING_LINE && c == '\n')
            c = 0;
        if (mode != MSG_STRING_PLAIN && c == '%')
            c = '.';
        if (index < size)
            buffer[index] = static_cast<char>(c);
        index++;
        if (c == 0)
            break;
    }
    if (size > 0)
        buffer[size - 1] = 0;
}

struct RangedFloatCoding
{
    bool raw;  // the range is too fine to compress: the raw 32 bits
    int bits;
    uint32_t range;  // the range in steps, truncated
    float steps;     // the range in steps
};

RangedFloatCoding MSG_RangedFloatCoding(float minimum, float maximum, float precision)
{
    RangedFloatCoding coding{};
    coding.steps = precision * (maximum - minimum);
    if (coding.steps > 4294967296.0f)
    {
        coding.raw = true;
        coding.bits = 32;
        return coding;
    }
    coding.range = static_cast<uint32_t>(coding.steps);
    for (uint32_t r = coding.range; r; r >>= 1)
        coding.bits++;
    return coding;
}

uint32_t MSG_QuantizeRangedFloat(const RangedFloatCoding &coding, float value, float minimum, float maximum,
                                 float precision)
{
    // Written so that a NaN (a damaged base, a bad game value) also takes the
    // minimum: converting it to an integer is undefined.
    if (!(value >= minimum))
        value = minimum;
    if (value > maximum)
        value = maximum;
    float scaled = precision * (value - minimum) + 0.5f;
    if (scaled > coding.steps)
        return coding.range;
    return static_cast<uint32_t>(scaled);
}

uint32_t MSG_FloatBits(float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof(bits));
    return bits;
}

float MSG_BitsFloat(uint32_t bits)
{
    float value;
    std::memcpy(&value, &bits, sizeof(value));
    return value;
}
// The general bit writer: oversized counts, the last 4 bytes of the capacity,
// and bits that first fill a bit byte with raw bytes after it.
__attribute__((noinline)) void MSG_PutBitsSlow(MsgBuffer *msg, int32_t value, int bits)
{
    // 32 bits never need more than 4 new bit bytes.
    if (msg->maxsize - msg->cursize < 4)
    {
        msg->overflowed = 1;
        return;
    }
    if (static_cast<unsigned>(bits - 1) >= 32u)
    {
        if (bits <= 0)
            return;
        // Beyond 32 the sign bits follow; rare enough for the bit loop.
        for (int i = 0; i < bits; i++)
        {
            MSG_WriteBit(msg, value & 1);
            value >>= 1;
        }
        return;
    }
    uint32_t pending = static_cast<uint32_t>(value) & (0xFFFFFFFFu >> (32 - bits));  // bits is 1..32
    int bit = msg->bit;
    int shift = bit & 7;
    if (shift == 0 || (bit >> 3) == msg->cursize - 1)
    {
        // The bits continue the stream at the end of the message: one word
        // store over the bit byte in use and the new ones.  Bytes past the
        // new end that the store clears are beyond the message.
        int start = shift ? bit : msg->cursize * 8;
        uint8_t *out = msg->data + (start >> 3);
        // The bits below the cursor of the byte in use stay; with no byte in
        // use the mask keeps nothing.
        uint32_t kept = *out & (0u - static_cast<uint32_t>(shift != 0));
        if (shift + bits <= 32)
        {
            uint32_t low = (pending << shift) | kept;
            std::memcpy(out, &low, 4);
        }
        else
        {
            uint64_t word = (static_cast<uint64_t>(pending) << shift) | kept;
            uint32_t low = static_cast<uint32_t>(word);
            std::memcpy(out, &low, 4);
            out[4] = static_cast<uint8_t>(word >> 32);
        }
        msg->bit = start + bits;
        msg->cursize = (start + bits + 7) >> 3;
        return;
    }
    int left = bits;
    if (shift)
    {
        // Fill the bit byte in use first.
        int room = 8 - shift;
        msg->data[bit >> 3] |= static_cast<uint8_t>(pending << shift);
        if (left <= room)
        {
            msg->bit = bit + left;
            return;
        }
        pending >>= room;
        left -= room;
    }
    // The rest goes into new bit bytes at the end of the message, which the
    // room check above guarantees.
    uint8_t *out = msg->data + msg->cursize;
    int count = (left + 7) >> 3;
    for (int i = 0; i < count; i++)
        out[i] = static_cast<uint8_t>(pending >> (i * 8));
    msg->bit = msg->cursize * 8 + left;
    msg->cursize += count;
}

}  // namespace

// --- Initialisation and position ---------------------------------------------

void MSG_InitHuffman()
{
    if (msgHuffmanBuilt)
        return;
    msgHuffmanBuilt = true;
    int start = Sys_ElapsedMilliseconds();
    Huff_BuildFixedTree(&msgHuffTree);
    Com_PrintToChannel(CON_CHANNEL_SYSTEM, "Huffman Took %d Milliseconds\n", Sys_ElapsedMilliseconds() - start);
}

void MSG_InitBuffer(MsgBuffer *msg, uint8_t *data, int length)
{
    MSG_InitHuffman();
    std::memset(msg, 0, sizeof(*msg));
    msg->data = data;
    msg->maxsize = length;
}

void MSG_InitForReading(MsgBuffer *msg, uint8_t *data, int length)
{
    MSG_InitHuffman();
    msg->readOnly = 1;
    msg->data = data;
    msg->maxsize = length;
    msg->cursize = length;
    msg->splitData = nullptr;
    msg->splitSize = 0;
}

void MSG_InitForReadingSplit(MsgBuffer *msg, uint8_t *data, int length, uint8_t *split, int splitLength)
{
    MSG_InitHuffman();
    msg->readOnly = 1;
    msg->data = data;
    msg->cursize = length;
    msg->splitData = split;
    msg->splitSize = splitLength;
    msg->maxsize = length + splitLength;
}

void MSG_StartReading(MsgBuffer *msg)
{
    msg->overflowed = 0;
    msg->readcount = 0;
    msg->bit = 0;
}

void MSG_Discard(MsgBuffer *msg)
{
    msg->overflowed = 1;
    msg->cursize = msg->readcount;
    msg->splitSize = 0;
}

void MSG_ResetEntityRef(MsgBuffer *msg) { msg->lastEntityRef = -1; }

int MSG_GetUsedBitCount(const MsgBuffer *msg) { return (msg->cursize + msg->splitSize) * 8 - ((8 - msg->bit) & 7); }

void MSG_SaveWriteState(const MsgBuffer *msg, MsgWriteState *state)
{
    state->overflowed = msg->overflowed;
    state->cursize = msg->cursize;
    state->bit = msg->bit;
    state->lastEntityRef = msg->lastEntityRef;
    state->readcount = msg->readcount;
    int index = msg->bit >> 3;
    state->bitByte = index < msg->maxsize ? msg->data[index] : 0;
}

void MSG_RestoreWriteState(MsgBuffer *msg, const MsgWriteState *state)
{
    msg->overflowed = state->overflowed;
    msg->cursize = state->cursize;
    msg->bit = state->bit;
    msg->lastEntityRef = state->lastEntityRef;
    msg->readcount = state->readcount;
    int index = msg->bit >> 3;
    if (index < msg->maxsize)
        msg->data[index] = state->bitByte;
}

// --- Bits ---------------------------------------------------------------------

void MSG_PutBits(MsgBuffer *msg, int32_t value, int bits)
{
    int cursize = msg->cursize;
    int bit = msg->bit;
    // The common case: 1 to 32 bits continuing the stream at the end of the
    // message (the bit byte in use is the last byte, or a byte boundary sits
    // at the end), with room for one 8-byte store from the bit byte.
    if (msg->maxsize - cursize >= 8 && static_cast<unsigned>(bits - 1) < 32u && ((bit + 7) >> 3) == cursize) [[likely]]
    {
        uint8_t *out = msg->data + (bit >> 3);
        // The cursors first: fewer values stay live, so the call saves fewer
        // registers.
        const int end = bit + bits;
        msg->bit = end;
        msg->cursize = (end + 7) >> 3;
        const int shift = bit & 7;
        const __m128i count = _mm_cvtsi32_si128(shift);
        uint32_t pending = static_cast<uint32_t>(value) << (32 - bits) >> (32 - bits);
        // The bits below the cursor of the bit byte in use stay; with no byte
        // in use (shift 0: out is the first byte past the end) none do.  The
        // byte is loaded and masked in an SSE2 register, where the previous
        // call stored it: the bits stored last go straight back in.
        const __m128i above = _mm_sll_epi64(_mm_set1_epi32(-1), count);
        const __m128i kept = _mm_andnot_si128(above, _mm_loadu_si32(out));
        // The value shifted into place as one 64-bit SSE2 word: no register
        // pair shifts on this 32-bit target.  The store clears bytes past the
        // new end, which lie beyond the message inside its capacity.
        __m128i word = _mm_sll_epi64(_mm_cvtsi32_si128(static_cast<int>(pending)), count);
        word = _mm_or_si128(word, kept);
        _mm_storel_epi64(reinterpret_cast<__m128i *>(out), word);
        return;
    }
    MSG_PutBitsSlow(msg, value, bits);
}

void MSG_WriteKeyedBits(MsgBuffer *msg, int32_t value, int32_t key, int bits) { MSG_PutBits(msg, value ^ key, bits); }

int32_t MSG_GetBits(MsgBuffer *msg, int bits)
{
    if (bits <= 0)
        return 0;
    int bit = msg->bit;
    int shift = bit & 7;
    int inByte = shift ? 8 - shift : 0;  // bits left in the bit byte in use
    int fresh = bits > inByte ? (bits - inByte + 7) >> 3 : 0;
    if (bits > 32 || msg->readcount + fresh > MSG_ReadableSize(msg))
    {
        // The message ends inside the value (or the value is oversized): the
        // bit loop consumes what there is before it fails.
        uint32_t value = 0;
        for (int i = 0; i < bits; i++)
        {
            int next = MSG_ReadBit(msg);
            if (next < 0)
            {
                msg->overflowed = 1;
                return -1;
            }
            if (i < 32)
                value |= static_cast<uint32_t>(next) << i;
        }
        return static_cast<int32_t>(value);
    }
    if ((shift == 0 || (bit >> 3) == msg->readcount - 1))
    {
        int start = shift ? bit : msg->readcount * 8;
        if ((start >> 3) + 5 <= msg->cursize)
        {
            // The value lies in the first buffer, in step with the raw
            // cursor: one word load.
            const uint8_t *in = msg->data + (start >> 3);
            uint32_t low;
            std::memcpy(&low, in, 4);
            uint64_t word = low | (static_cast<uint64_t>(in[4]) << 32);
            msg->bit = start + bits;
            msg->readcount = (start + bits + 7) >> 3;
            return static_cast<int32_t>(static_cast<uint32_t>(word >> shift) & MSG_BitMask(bits));
        }
    }
    uint32_t value = 0;
    int got = 0;
    if (shift)
    {
        value = static_cast<uint32_t>(MSG_ByteAt(msg, bit >> 3)) >> shift;
        got = inByte;
        if (bits <= inByte)
        {
            msg->bit = bit + bits;
            return static_cast<int32_t>(value & MSG_BitMask(bits));
        }
    }
    // The rest comes from new bit bytes at the raw cursor.
    int start = msg->readcount;
    if (start + fresh <= msg->cursize)
    {
        const uint8_t *in = msg->data + start;
        for (int i = 0; i < fresh; i++, got += 8)
            value |= static_cast<uint32_t>(in[i]) << got;
    }
    else
    {
        for (int i = 0; i < fresh; i++, got += 8)
            value |= static_cast<uint32_t>(MSG_ByteAt(msg, start + i)) << got;
    }
    int taken = bits - inByte;  // bits from the new bytes
    msg->readcount = start + fresh;
    msg->bit = start * 8 + taken;
    return static_cast<int32_t>(value & MSG_BitMask(bits));
}

int32_t MSG_ReadSingleBit(MsgBuffer *msg)
{
    int bit = MSG_ReadBit(msg);
    if (bit < 0)
        msg->overflowed = 1;
    return bit;
}

int32_t MSG_ReadKeyedBits(MsgBuffer *msg, int32_t key, int bits)
{
    return MSG_GetBits(msg, bits) ^ static_cast<int32_t>(static_cast<uint32_t>(key) & MSG_BitMask(bits));
}

// --- Raw values ------------------------------------------------------------------

void MSG_WriteUInt8(MsgBuffer *msg, int value)
{
    uint8_t byte = static_cast<uint8_t>(value);
    MSG_WriteRaw(msg, &byte, 1);
}

void MSG_WriteInt16(MsgBuffer *msg, int value)
{
    uint8_t bytes[2] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)};
    MSG_WriteRaw(msg, bytes, 2);
}

void MSG_WriteInt32(MsgBuffer *msg, int32_t value)
{
    uint32_t v = static_cast<uint32_t>(value);
    uint8_t bytes[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
                        static_cast<uint8_t>(v >> 24)};
    MSG_WriteRaw(msg, bytes, 4);
}

void MSG_WriteInt64(MsgBuffer *msg, int64_t value)
{
    int64_t little = Com_LittleEndianInt64(value);
    MSG_WriteRaw(msg, &little, 8);
}

void MSG_WriteBlock(MsgBuffer *msg, const void *data, int length) { MSG_WriteRaw(msg, data, length); }

namespace
{
// Whether count bytes at the read cursor lie in the first buffer (where
// MSG_ReadRaw would read them from): then a value is read there in place.
inline bool MSG_ReadIsInData(const MsgBuffer *msg, int count)
{
    return msg->readcount >= 0 && msg->readcount <= msg->cursize - count && msg->splitSize >= 0;
}
}  // namespace

int32_t MSG_ReadUInt8(MsgBuffer *msg)
{
    if (MSG_ReadIsInData(msg, 1))
        return msg->data[msg->readcount++];
    uint8_t byte;
    if (!MSG_ReadRaw(msg, &byte, 1))
        return -1;
    return byte;
}

int32_t MSG_ReadInt16(MsgBuffer *msg)
{
    if (MSG_ReadIsInData(msg, 2))
    {
        const uint8_t *bytes = msg->data + msg->readcount;
        msg->readcount += 2;
        return static_cast<int16_t>(bytes[0] | (bytes[1] << 8));
    }
    uint8_t bytes[2];
    if (!MSG_ReadRaw(msg, bytes, 2))
        return -1;
    return static_cast<int16_t>(bytes[0] | (bytes[1] << 8));
}

int32_t MSG_ReadInt32(MsgBuffer *msg)
{
    if (MSG_ReadIsInData(msg, 4))
    {
        const uint8_t *bytes = msg->data + msg->readcount;
        msg->readcount += 4;
        return static_cast<int32_t>(static_cast<uint32_t>(bytes[0]) | (static_cast<uint32_t>(bytes[1]) << 8) |
                                    (static_cast<uint32_t>(bytes[2]) << 16) | (static_cast<uint32_t>(bytes[3]) << 24));
    }
    uint8_t bytes[4];
    if (!MSG_ReadRaw(msg, bytes, 4))
        return -1;
    return static_cast<int32_t>(static_cast<uint32_t>(bytes[0]) | (static_cast<uint32_t>(bytes[1]) << 8) |
                                (static_cast<uint32_t>(bytes[2]) << 16) | (static_cast<uint32_t>(bytes[3]) << 24));
}

int64_t MSG_ReadInt64(MsgBuffer *msg)
{
    int64_t little;
    if (!MSG_ReadRaw(msg, reinterpret_cast<uint8_t *>(&little), 8))
        return 0;
    return Com_LittleEndianInt64(little);
}

void MSG_ReadBlock(MsgBuffer *msg, void *data, int length)
{
    if (!MSG_ReadRaw(msg, static_cast<uint8_t *>(data), length) && length > 0)
        std::memset(data, 0xFF, length);
}

// --- Strings ------------------------------------------------------------------

void MSG_WriteString(MsgBuffer *msg, const char *text)
{
    MSG_WriteBoundedString(msg, text, MSG_MAX_STRING_CHARS, "MSG_WriteString: MAX_STRING_CHARS");
}

void MSG_WriteLongString(MsgBuffer *msg, const char *text)
{
    MSG_WriteBoundedString(msg, text, MSG_BIG_INFO_STRING, "MSG_WriteString: BIG_INFO_STRING");
}

void MSG_ReadStringToBuffer(MsgBuffer *msg, char *buffer, int size)
{
    MSG_ReadStringMode(msg, buffer, size, MSG_STRING_PLAIN);
}

void MSG_ReadStringLine(MsgBuffer *msg, char *buffer, int size)
{
    MSG_ReadStringMode(msg, buffer, size, MSG_STRING_LINE);
}

char *MSG_ReadLongString(MsgBuffer *msg)
{
    static char text[MSG_BIG_INFO_STRING];
    MSG_ReadStringMode(msg, text, sizeof(text), MSG_STRING_NO_PERCENT);
    return text;
}

void MSG_CopyReliableCommand(const char *source, char *destination, int size)
{
    if (size <= 0)
        return;
    int length = static_cast<int>(std::strlen(source));
    if (length >= size)
        Com_PrintToChannel(CON_CHANNEL_SYSTEM,
                           "WARNING: Reliable command is too long (%i/%i) and will be truncated: '%s'\n", length, size,
                           source);
    if (length == 0)
        Com_PrintToChannel(CON_CHANNEL_SYSTEM, "WARNING: Empty reliable command\n");
    int i = 0;
    for (; i < size && source[i]; i++)
    {
        int c = I_CleanQuoteChar(static_cast<uint8_t>(source[i]));
        destination[i] = static_cast<char>(c == '%' ? '.' : c);
    }
    destination[i < size ? i : size - 1] = 0;
}

// --- Angles and ranged floats ----------------------------------------------------

void MSG_WriteAngle8(MsgBuffer *msg, float degrees)
{
    MSG_WriteUInt8(msg, static_cast<int>(degrees * 256.0f / 360.0f) & 255);
}

void MSG_WriteAngle16(MsgBuffer *msg, float degrees)
{
    MSG_WriteInt16(msg, static_cast<int>(degrees * 182.04445f) & 0xFFFF);
}

float MSG_ReadAngle16(MsgBuffer *msg) { return static_cast<float>(MSG_ReadInt16(msg)) * (360.0f / 65536.0f); }

uint32_t MSG_WriteRangedFloat(MsgBuffer *msg, float oldValue, float newValue, float minimum, float maximum,
                              float precision)
{
    RangedFloatCoding coding = MSG_RangedFloatCoding(minimum, maximum, precision);
    if (coding.raw)
    {
        Com_PrintToChannel(
            CON_CHANNEL_SERVER,
            "The numerical space defined by range/precision combination is too large. No compression performed.\n");
        uint32_t coded = MSG_FloatBits(oldValue) ^ MSG_FloatBits(newValue);
        if (msg)
        {
            if (!coded)
                Com_PrintToChannel(CON_CHANNEL_SERVER, "MSG_WriteRangedFloat writing 0.\n");
            MSG_PutBits(msg, static_cast<int32_t>(coded), 32);
        }
        return coded;
    }
    uint32_t coded = MSG_QuantizeRangedFloat(coding, newValue, minimum, maximum, precision) ^
                     MSG_QuantizeRangedFloat(coding, oldValue, minimum, maximum, precision);
    if (msg)
    {
        if (!coded)
            Com_PrintToChannel(CON_CHANNEL_SERVER, "MSG_WriteRangedFloat writing %d bits of 0.\n", coding.bits);
        MSG_PutBits(msg, static_cast<int32_t>(coded), coding.bits);
    }
    return coded;
}

int MSG_RangedFloatBitCount(float minimum, float maximum, float precision)
{
    return MSG_RangedFloatCoding(minimum, maximum, precision).bits;
}

float MSG_ReadRangedFloat(MsgBuffer *msg, float oldValue, float minimum, float maximum, float precision)
{
    RangedFloatCoding coding = MSG_RangedFloatCoding(minimum, maximum, precision);
    uint32_t value = static_cast<uint32_t>(MSG_GetBits(msg, coding.bits));
    if (coding.raw)
        return MSG_BitsFloat(value ^ MSG_FloatBits(oldValue));
    uint32_t old = MSG_QuantizeRangedFloat(coding, oldValue, minimum, maximum, precision);
    return minimum + static_cast<float>(value ^ old) / precision;
}

// --- Keyed deltas -------------------------------------------------------------

void MSG_WriteDeltaKeyInt16(MsgBuffer *msg, int32_t key, int32_t oldValue, int32_t newValue)
{
    if ((oldValue & 0xFFFF) == (newValue & 0xFFFF))
    {
        MSG_WriteZeroBit(msg);
        return;
    }
    MSG_WriteOneBit(msg);
    MSG_WriteInt16(msg, newValue ^ key);
}

void MSG_WriteDeltaKeyUInt8(MsgBuffer *msg, int32_t key, int32_t oldValue, int32_t newValue)
{
    if ((oldValue & 0xFF) == (newValue & 0xFF))
    {
        MSG_WriteZeroBit(msg);
        return;
    }
    MSG_WriteOneBit(msg);
    MSG_WriteUInt8(msg, newValue ^ key);
}

void MSG_WriteDeltaKeyBits(MsgBuffer *msg, int32_t key, int32_t oldValue, int32_t newValue, int bits)
{
    if (oldValue == newValue)
    {
        MSG_WriteZeroBit(msg);
        return;
    }
    MSG_WriteOneBit(msg);
    MSG_PutBits(msg, newValue ^ key, bits);
}

int32_t MSG_ReadDeltaKeyInt16(MsgBuffer *msg, int32_t key, int32_t oldValue)
{
    if (!MSG_ReadSingleBit(msg))
        return oldValue;
    return static_cast<int16_t>(MSG_ReadInt16(msg) ^ key);
}

int32_t MSG_ReadDeltaKeyUInt8(MsgBuffer *msg, int32_t key, int32_t oldValue)
{
    if (!MSG_ReadSingleBit(msg))
        return oldValue;
    return MSG_ReadUInt8(msg) ^ (key & 0xFF);
}

int32_t MSG_ReadDeltaKeyBits(MsgBuffer *msg, int32_t key, int32_t oldValue, int bits)
{
    if (!MSG_ReadSingleBit(msg))
        return oldValue;
    return MSG_ReadKeyedBits(msg, key, bits);
}

// --- Huffman coding of byte ranges ------------------------------------------------

int MSG_HuffmanEncodeBuffer(const uint8_t *source, uint8_t *destination, int length, int capacity)
{
    MSG_InitHuffman();
    return Huff_EncodeBuffer(&msgHuffTree, source, destination, length, capacity);
}

int MSG_HuffmanDecodeBuffer(const uint8_t *source, uint8_t *destination, int length, int capacity)
{
    if (length <= 0)
        return 0;
    MSG_InitHuffman();
    return Huff_DecodeBuffer(&msgHuffTree, source, destination, length, capacity);
}
