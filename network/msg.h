// Bit-stream messages: packed bits (least significant first) and raw
// little-endian values interleaved in one byte array, read back in the same
// order, optionally continuing from a first buffer into a second one.  No
// operation raises an error: whatever does not fit, or reads past the end,
// sets the overflow flag, which the message's owner tests when done.
#pragma once

#include "universal/base.h"
#include "network/huffman.h"

struct MsgBuffer
{
    int32_t overflowed;
    int32_t readOnly;
    uint8_t *data;
    uint8_t *splitData;  // reads continue here after data; null when absent
    int32_t maxsize;     // writing: capacity; reading: cursize + splitSize
    int32_t cursize;     // writing: bytes used; reading: length of data
    int32_t splitSize;
    int32_t readcount;  // the next raw byte to read, over data then splitData
    int32_t bit;        // absolute bit cursor
    int32_t lastEntityRef;
};
static_assert(sizeof(MsgBuffer) == 40);

// A saved write position.
struct MsgWriteState
{
    int32_t overflowed;
    int32_t cursize;
    int32_t bit;
    int32_t lastEntityRef;
    int32_t readcount;
    uint8_t bitByte;  // the byte the bit cursor points into
};

constexpr int MSG_MAX_STRING_CHARS = 1024;
constexpr int MSG_BIG_INFO_STRING = 8192;

// The tree every message codes with; built by the first initialiser.
extern HuffmanTree msgHuffTree;

// --- Initialisation and position ---------------------------------------------

void MSG_InitBuffer(MsgBuffer *msg, uint8_t *data, int length);
void MSG_InitForReading(MsgBuffer *msg, uint8_t *data, int length);
void MSG_InitForReadingSplit(MsgBuffer *msg, uint8_t *data, int length, uint8_t *split, int splitLength);
void MSG_StartReading(MsgBuffer *msg);
void MSG_Discard(MsgBuffer *msg);
void MSG_ResetEntityRef(MsgBuffer *msg);
int MSG_GetUsedBitCount(const MsgBuffer *msg);
void MSG_SaveWriteState(const MsgBuffer *msg, MsgWriteState *state);
void MSG_RestoreWriteState(MsgBuffer *msg, const MsgWriteState *state);

// --- Bits ---------------------------------------------------------------------

// Appends the low bits of value; needs 4 free bytes before it starts.
void MSG_PutBits(MsgBuffer *msg, int32_t value, int bits);
// Room for one more bit: a new bit byte at the end when the one in use is
// full, or the overflow flag (and false) when there is none.  The one-bit
// writers are in line: the delta writers call them for most of their bits.
inline bool MSG_RoomForBit(MsgBuffer *msg)
{
    if ((msg->bit & 7) == 0)
    {
        if (msg->cursize >= msg->maxsize)
        {
            msg->overflowed = 1;
            return false;
        }
        msg->bit = msg->cursize * 8;
        msg->data[msg->cursize] = 0;
        msg->cursize++;
    }
    return true;
}
inline void MSG_WriteZeroBit(MsgBuffer *msg)
{
    if (MSG_RoomForBit(msg))
        msg->bit++;
}
inline void MSG_WriteOneBit(MsgBuffer *msg)
{
    if (!MSG_RoomForBit(msg))
        return;
    msg->data[msg->bit >> 3] |= static_cast<uint8_t>(1 << (msg->bit & 7));
    msg->bit++;
}
void MSG_WriteKeyedBits(MsgBuffer *msg, int32_t value, int32_t key, int bits);
// -1 (and the overflow flag) when the message ends first.
int32_t MSG_GetBits(MsgBuffer *msg, int bits);
int32_t MSG_ReadSingleBit(MsgBuffer *msg);
int32_t MSG_ReadKeyedBits(MsgBuffer *msg, int32_t key, int bits);

// --- Raw values at the byte cursor ---------------------------------------------

void MSG_WriteUInt8(MsgBuffer *msg, int value);
void MSG_WriteInt16(MsgBuffer *msg, int value);
void MSG_WriteInt32(MsgBuffer *msg, int32_t value);
void MSG_WriteInt64(MsgBuffer *msg, int64_t value);
void MSG_WriteBlock(MsgBuffer *msg, const void *data, int length);
int32_t MSG_ReadUInt8(MsgBuffer *msg);  // -1 past the end
int32_t MSG_ReadInt16(MsgBuffer *msg);  // sign-extended; -1 past the end
int32_t MSG_ReadInt32(MsgBuffer *msg);  // -1 past the end
int64_t MSG_ReadInt64(MsgBuffer *msg);  // 0 past the end
// Past the end: fills the destination with 0xFF and leaves the cursor.
void MSG_ReadBlock(MsgBuffer *msg, void *data, int length);

// --- Strings ------------------------------------------------------------------

void MSG_WriteString(MsgBuffer *msg, const char *text);
void MSG_WriteLongString(MsgBuffer *msg, const char *text);
void MSG_ReadStringToBuffer(MsgBuffer *msg, char *buffer, int size);
void MSG_ReadStringLine(MsgBuffer *msg, char *buffer, int size);
// Returns one static 8,192-byte buffer that the next call overwrites.
char *MSG_ReadLongString(MsgBuffer *msg);
void MSG_CopyReliableCommand(const char *source, char *destination, int size);

// --- Angles and ranged floats ----------------------------------------------------

void MSG_WriteAngle8(MsgBuffer *msg, float degrees);
void MSG_WriteAngle16(MsgBuffer *msg, float degrees);
float MSG_ReadAngle16(MsgBuffer *msg);
// Codes newValue against oldValue over [minimum, maximum] in steps of
// 1 / precision and returns the coded value; a null msg only computes it.
uint32_t MSG_WriteRangedFloat(MsgBuffer *msg, float oldValue, float newValue, float minimum, float maximum,
                              float precision);
// The bits MSG_WriteRangedFloat writes for the range and precision.
int MSG_RangedFloatBitCount(float minimum, float maximum, float precision);
float MSG_ReadRangedFloat(MsgBuffer *msg, float oldValue, float minimum, float maximum, float precision);

// --- Keyed deltas (the changed flag is a plain bit) ---------------------------

void MSG_WriteDeltaKeyInt16(MsgBuffer *msg, int32_t key, int32_t oldValue, int32_t newValue);
void MSG_WriteDeltaKeyUInt8(MsgBuffer *msg, int32_t key, int32_t oldValue, int32_t newValue);
void MSG_WriteDeltaKeyBits(MsgBuffer *msg, int32_t key, int32_t oldValue, int32_t newValue, int bits);
int32_t MSG_ReadDeltaKeyInt16(MsgBuffer *msg, int32_t key, int32_t oldValue);
int32_t MSG_ReadDeltaKeyUInt8(MsgBuffer *msg, int32_t key, int32_t oldValue);
int32_t MSG_ReadDeltaKeyBits(MsgBuffer *msg, int32_t key, int32_t oldValue, int bits);

// --- Huffman coding of whole byte ranges ------------------------------------------

void MSG_InitHuffman();
// Codes length bytes into destination (capacity bytes) and returns the coded
// length in bytes, or -1, with nothing written beyond capacity, when the code
// would not fit.  Huff_MaxCodedSize(length) bytes always suffice.
int MSG_HuffmanEncodeBuffer(const uint8_t *source, uint8_t *destination, int length, int capacity);
// Decodes the code in length bytes of source into destination and returns the
// number of bytes decoded (0 for a length of 0 or less), or -1 when the code
// would decode to more than capacity bytes: the caller then marks its message
// overflowed and drops it.  Nothing is written beyond capacity.
int MSG_HuffmanDecodeBuffer(const uint8_t *source, uint8_t *destination, int length, int capacity);

// --- User commands ------------------------------------------------------------

// One player input command, as a client sends it (delta-coded and keyed).
struct InputCommand
{
    int32_t serverTime;
    int32_t buttons;
    int32_t angles[3];
    int32_t reserved0;  // not sent; keeps the base value
    float meleeChargeYaw;
    uint8_t meleeChargeDist;
    uint8_t pad0[3];
    int32_t reserved1;  // not sent; keeps the base value
    uint8_t weapon;
    uint8_t offHandIndex;
    int8_t forwardMove;
    int8_t rightMove;
    int8_t selectedLocation[2];
    uint8_t pad1[2];
};
static_assert(sizeof(InputCommand) == 44);

struct PlayerNetState;
// The base the first command of a packet is coded against.
void MSG_UsercmdBaseFromPlayerState(const PlayerNetState *ps, InputCommand *cmd);
// Codes to against from with the connection's key (the peer side's writer).
void MSG_WriteUsercmdDelta(MsgBuffer *msg, int32_t key, const InputCommand *from, const InputCommand *to);
// Reads one command into to against from; reads past the end leave the
// message overflowed, and the caller judges the message by that.
void MSG_ReadUsercmdDelta(MsgBuffer *msg, int32_t key, const InputCommand *from, InputCommand *to);
