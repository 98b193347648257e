// The typed bit buffer of the kit beyond the session's writers: 64-bit values
// and texts, and the reader the game's records deserialise with.
#include "online/live_local.h"

#include "universal/com_print.h"

#include <cstring>

// Adds 64-bit values and texts to the typed bit stream and reads such streams back. A value is
// preceded by an 8-bit type tag, which the reader compares with the type asked for. The reader
// borrows the written buffer, so that buffer must outlive it, and keeps its own bit position. Its
// failure flag stays set once raised: later reads then return false, so values must be read in the
// order they were written.
void qbBitBuffer_WriteInt64(qbBitBuffer *buffer, int64_t value)
{
    qbBitBuffer_WriteBits(buffer, QB_TYPE_INT64, 8);
    // The low half goes first, as qbBitReader_Word64 expects: 0x100000002 is written as 2, then 1.
    qbBitBuffer_WriteBits(buffer, static_cast<uint32_t>(value), 32);
    qbBitBuffer_WriteBits(buffer, static_cast<uint32_t>(static_cast<uint64_t>(value) >> 32), 32);
}

void qbBitBuffer_WriteUInt64(qbBitBuffer *buffer, uint64_t value)
{
    qbBitBuffer_WriteBits(buffer, QB_TYPE_UINT64, 8);
    qbBitBuffer_WriteBits(buffer, static_cast<uint32_t>(value), 32);
    qbBitBuffer_WriteBits(buffer, static_cast<uint32_t>(value >> 32), 32);
}

void qbBitBuffer_WriteString(qbBitBuffer *buffer, const char *text, int size)
{
    qbBitBuffer_WriteBits(buffer, QB_TYPE_STRING, 8);
    // The size is tested before the character, so a text without a terminator is not read past
    // size.
    for (int i = 0; i < size && text[i]; i++)
        qbBitBuffer_WriteBits(buffer, static_cast<uint8_t>(text[i]), 8);
    // The reader finds the end of a text by this zero byte; no length is stored.
    qbBitBuffer_WriteBits(buffer, 0, 8);
}

void qbBitReader_Init(qbBitReader *reader, const qbBitBuffer *buffer)
{
    reader->buffer = buffer;
    reader->bit = 0;
    // A write that did not fit was dropped whole while shorter later ones may have fitted, so the
    // positions after it cannot be relied on.
    reader->failed = buffer->overflowed != 0;
}

namespace
{
bool qbBitReader_Bits(qbBitReader *reader, int bits, uint32_t *value)
{
    // The whole width is checked before a bit is taken; on failure neither the position nor the
    // caller's value changes.
    if (reader->failed || reader->bit + bits > reader->buffer->bitCount)
    {
        reader->failed = true;
        return false;
    }
    uint32_t result = 0;
    for (int i = 0; i < bits; i++, reader->bit++)
    {
        // Lowest bit first, as qbBitBuffer_WriteBits stores them: position 13 is byte 1, mask
        // 0x20.
        if (reader->buffer->data[reader->bit >> 3] & (1u << (reader->bit & 7)))
            result |= 1u << i;
    }
    *value = result;
    return true;
}

bool qbBitReader_Type(qbBitReader *reader, int type)
{
    uint32_t read = 0;
    if (!qbBitReader_Bits(reader, 8, &read))
        return false;
    // The tag is already consumed here, so a mismatch fails the reader for good instead of letting
    // the caller try another type.
    if (static_cast<int>(read) != type)
        reader->failed = true;
    return !reader->failed;
}

bool qbBitReader_Word64(qbBitReader *reader, int type, uint64_t *value)
{
    uint32_t low = 0;
    uint32_t high = 0;
    if (!qbBitReader_Type(reader, type) || !qbBitReader_Bits(reader, 32, &low) || !qbBitReader_Bits(reader, 32, &high))
        return false;
    *value = (static_cast<uint64_t>(high) << 32) | low;
    return true;
}
}  // namespace

bool qbBitReader_ReadInt32(qbBitReader *reader, int32_t *value)
{
    uint32_t read = 0;
    if (!qbBitReader_Type(reader, QB_TYPE_INT32) || !qbBitReader_Bits(reader, 32, &read))
        return false;
    *value = static_cast<int32_t>(read);
    return true;
}

bool qbBitReader_ReadUInt32(qbBitReader *reader, uint32_t *value)
{
    uint32_t read = 0;
    if (!qbBitReader_Type(reader, QB_TYPE_UINT32) || !qbBitReader_Bits(reader, 32, &read))
        return false;
    *value = read;
    return true;
}

bool qbBitReader_ReadInt64(qbBitReader *reader, int64_t *value)
{
    uint64_t read = 0;
    if (!qbBitReader_Word64(reader, QB_TYPE_INT64, &read))
        return false;
    *value = static_cast<int64_t>(read);
    return true;
}

bool qbBitReader_ReadUInt64(qbBitReader *reader, uint64_t *value)
{
    return qbBitReader_Word64(reader, QB_TYPE_UINT64, value);
}

bool qbBitReader_ReadString(qbBitReader *reader, char *buffer, int size)
{
    if (!qbBitReader_Type(reader, QB_TYPE_STRING))
        return false;
    uint32_t length = 0;
    for (;;)
    {
        uint32_t c = 0;
        // A text with no zero byte ends here in failure, and the characters stored so far have no
        // terminator.
        if (!qbBitReader_Bits(reader, 8, &c))
            return false;
        if (!c)
            break;
        // Characters that do not fit are still consumed, so that the next value starts at the
        // right bit.
        if (static_cast<int>(length) < size - 1)
            buffer[length] = static_cast<char>(c);
        length++;
    }
    // With size 4, "abcdef" is stored as "abc" and the terminator goes to index 3.
    if (size > 0)
        buffer[static_cast<int>(length) < size - 1 ? static_cast<int>(length) : size - 1] = 0;
    if (static_cast<int>(length) + 1 > size)
        Com_PrintWarningToChannel(CON_CHANNEL_SYSTEM, "Reading STRING (%u bytes) buffer to small (%u bytes).\n",
                                  length + 1, static_cast<unsigned>(size));
    return true;
}

bool qbBitReader_ReadBlob(qbBitReader *reader, void *buffer, int size)
{
    uint32_t length = 0;
    // The length is a typed value with a tag of its own, after the blob's tag.
    if (!qbBitReader_Type(reader, QB_TYPE_BLOB) || !qbBitReader_ReadUInt32(reader, &length))
        return false;
    uint8_t *bytes = static_cast<uint8_t *>(buffer);
    for (uint32_t i = 0; i < length; i++)
    {
        uint32_t c = 0;
        if (!qbBitReader_Bits(reader, 8, &c))
            return false;
        // A longer blob is cut but read to its end; a shorter one leaves the rest of the buffer as
        // it was.
        if (static_cast<int>(i) < size)
            bytes[i] = static_cast<uint8_t>(c);
    }
    if (static_cast<int>(length) > size)
        Com_PrintWarningToChannel(CON_CHANNEL_SYSTEM, "Reading BLOB (%u bytes) buffer too small (%u bytes).\n", length,
                                  static_cast<unsigned>(size));
    return true;
}
