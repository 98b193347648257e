// Memory files: a caller-supplied buffer written and read sequentially, in
// segments, either raw, run-encoded (zero-filled 8-byte units collapse) or as
// one zlib stream per segment.  The save-state writers and readers use them.
//
// Layout: a sequence of segments, each a 4-byte little-endian length (the
// segment's size including the length word) followed by its payload.
//
// Run encoding of a payload (data taken as 8-byte units, the last n mod 8
// bytes of a write forming a tail), control byte c followed by its data:
//   0x01..0x7F  c literal units (c * 8 bytes)
//   0x80..0xFE  (c - 0x80) zero units, nothing follows
//   0xFF        a tail: one byte r (1..7), then r literal bytes
//
// Once a file has failed (overflow or damage) every later operation does
// nothing; callers test `failed`.
#pragma once

#include "universal/base.h"

#include <cstring>
#include <zlib.h>

constexpr int MEMFILE_GATHER_SIZE = 32760;
// Compression parameters of compressed segments.
constexpr int MEMFILE_ZLIB_LEVEL = 1;
constexpr int MEMFILE_ZLIB_WINDOW_BITS = 14;
constexpr int MEMFILE_ZLIB_MEMORY_LEVEL = 1;

struct MemFile
{
    uint8_t *buffer;
    // Capacity; once closed for writing, the number of bytes used.
    int32_t size;
    // Offset of the next byte to write or read.
    int32_t position;
    // Bytes waiting in the gather buffer.
    int32_t pendingLength;
    // Index of the open segment, -1 when none.
    int32_t segment;
    // Offset of the open segment's length word.
    int32_t segmentStart;
    // Reading a run-encoded segment: literal bytes still to copy, zero bytes
    // still to produce.
    int32_t literalRemaining;
    int32_t zeroRemaining;
    // On overflow or damage, also raise a drop error (always set for reading).
    uint8_t errorIsFatal;
    uint8_t failed;
    uint8_t compressed;
    uint8_t runEncoded;
    uint8_t gathersWrites;
    // The zlib stream of the open segment is initialised.
    uint8_t streamOpen;
    z_stream stream;
    uint8_t gather[MEMFILE_GATHER_SIZE];
};

void MemFile_InitForWriting(MemFile *file, int size, void *buffer, bool errorIsFatal, bool compressed);
void MemFile_InitForReading(MemFile *file, int size, const void *buffer, bool compressed);
// Writing: ends the open segment, then begins segment index; -1 closes the
// file (size becomes the number of bytes used).
void MemFile_BeginSegment(MemFile *file, int index);
// Writing: finishes the open segment and stores its length word.
void MemFile_EndSegment(MemFile *file);
// Reading: moves to the start of segment index.
void MemFile_SeekSegment(MemFile *file, int index);
void MemFile_WriteData(MemFile *file, int count, const void *data);
// Writes out the gather buffer.
void MemFile_FlushBuffer(MemFile *file);
// Reads count bytes; a read that cannot be completed marks the file failed.
void MemFile_ReadData(MemFile *file, int count, void *destination);
// Reads a zero-terminated text into the gather buffer and returns it (valid
// until the next read); the empty text once the file has failed.
const char *MemFile_ReadString(MemFile *file);
void MemFile_StopRunEncoding(MemFile *file);
void MemFile_StartRunEncoding(MemFile *file);

// Small writes (integers, short texts) go into the gather buffer and are
// written out together; what does not fit goes through MemFile_WriteData.
inline void MemFile_AppendSmall(MemFile *file, int count, const void *data)
{
    if (file->failed || count <= 0)
        return;
    if (file->pendingLength + count > MEMFILE_GATHER_SIZE - 1)
        MemFile_FlushBuffer(file);
    if (file->pendingLength + count > MEMFILE_GATHER_SIZE - 1)
    {
        MemFile_WriteData(file, count, data);
        return;
    }
    std::memcpy(file->gather + file->pendingLength, data, static_cast<size_t>(count));
    file->pendingLength += count;
}

inline void MemFile_AppendInt(MemFile *file, int32_t value)
{
    uint8_t bytes[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                        static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
    MemFile_AppendSmall(file, 4, bytes);
}

// Reads a 4-byte little-endian integer (0 when the file has failed).
inline int32_t MemFile_ReadInt(MemFile *file)
{
    uint8_t bytes[4] = {};
    MemFile_ReadData(file, 4, bytes);
    if (file->failed)
        return 0;
    return static_cast<int32_t>(static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
                                static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24);
}
