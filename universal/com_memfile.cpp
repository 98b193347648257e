// Memory files: segmented sequential buffers, raw, run-encoded or zlib
// compressed.
#include "universal/com_memfile.h"

#include "universal/com_error.h"
#include "universal/com_print.h"

namespace
{
constexpr const char *MEMFILE_WRITE_CORRUPTED = "Trying to write corrupted file";
constexpr const char *MEMFILE_READ_CORRUPTED = "Trying to read corrupted file";
constexpr const char *MEMFILE_SEGMENT_FULL = "MemFile_EndSegment: Out of memory";

constexpr int MEMFILE_UNIT = 8;
// A literal control byte must stay below 0x80, so one group holds at most 127 units, or 1016
// bytes.
constexpr int MEMFILE_MAX_LITERAL_UNITS = 127;
// One less than seven bits allow: 0x80 | 127 would be 0xFF, the tail control.
constexpr int MEMFILE_MAX_ZERO_UNITS = 126;
constexpr uint8_t MEMFILE_TAIL_CONTROL = 0xFF;
constexpr uint8_t MEMFILE_ZERO_CONTROL = 0x80;

// Releases the zlib state by the direction of the file: gathersWrites is set just for writers,
// which deflate. Clearing streamOpen makes a second call harmless, so failure paths may call it
// freely.
void MemFile_EndStream(MemFile *file)
{
    if (!file->streamOpen)
        return;
    if (file->gathersWrites)
        deflateEnd(&file->stream);
    else
        inflateEnd(&file->stream);
    file->streamOpen = 0;
}

// Marks the file failed and reports it; a drop error when the file asks for
// one (which unwinds).  A failed file is not read or written again, so its
// compression state is released here.
void MemFile_Fail(MemFile *file, const char *message)
{
    // Set before anything else, because the drop error at the end does not return.
    file->failed = 1;
    MemFile_EndStream(file);
    Com_PrintToChannel(CON_CHANNEL_FILES, "%s\n", message);
    if (file->errorIsFatal)
        Com_RaiseError(ERR_DROP, "%s", message);
}

void MemFile_StoreInt(uint8_t *at, int32_t value)
{
    at[0] = static_cast<uint8_t>(value);
    at[1] = static_cast<uint8_t>(value >> 8);
    at[2] = static_cast<uint8_t>(value >> 16);
    at[3] = static_cast<uint8_t>(value >> 24);
}

int32_t MemFile_LoadInt(const uint8_t *at)
{
    // The bytes are widened to unsigned first, so shifting the top byte by 24 cannot overflow a
    // signed int.
    return static_cast<int32_t>(static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 |
                                static_cast<uint32_t>(at[2]) << 16 | static_cast<uint32_t>(at[3]) << 24);
}

// Copies bytes to the write position when they fit; otherwise the file fails.
bool MemFile_Emit(MemFile *file, const void *data, int count)
{
    if (file->failed)
        return false;
    // Compares with the space left instead of adding count to the position, which could overflow.
    // Nothing is written when the data does not fit whole.
    if (count > file->size - file->position)
    {
        MemFile_Fail(file, MEMFILE_WRITE_CORRUPTED);
        return false;
    }
    std::memcpy(file->buffer + file->position, data, static_cast<size_t>(count));
    file->position += count;
    return true;
}

bool MemFile_EmitByte(MemFile *file, uint8_t value) { return MemFile_Emit(file, &value, 1); }

bool MemFile_EmitLiterals(MemFile *file, const uint8_t *units, int unitCount)
{
    return MemFile_EmitByte(file, static_cast<uint8_t>(unitCount)) &&
           MemFile_Emit(file, units, unitCount * MEMFILE_UNIT);
}

bool MemFile_IsZeroUnit(const uint8_t *unit)
{
    uint32_t words[2];
    // Copied out because a unit may lie at any address, not just one aligned for 32-bit reads.
    std::memcpy(words, unit, sizeof(words));
    return words[0] == 0 && words[1] == 0;
}

// Splits the data into 8-byte units and writes runs of zero units as one byte and other runs as a
// control byte with the units. At most one of group and run is nonzero, since each kind writes out
// the other first. For 20 bytes made of 8 nonzero, 8 zero and 4 more, it writes 0x01 and 8 bytes,
// 0x81, then 0xFF, 4 and 4 bytes: 16 in all.
void MemFile_WriteRunEncoded(MemFile *file, int count, const uint8_t *data)
{
    const int unitCount = count / MEMFILE_UNIT;
    const int tail = count % MEMFILE_UNIT;
    const uint8_t *groupStart = nullptr;
    int group = 0;
    int run = 0;
    for (int u = 0; u < unitCount && !file->failed; u++)
    {
        const uint8_t *unit = data + u * MEMFILE_UNIT;
        if (!MemFile_IsZeroUnit(unit))
        {
            if (run)
            {
                MemFile_EmitByte(file, static_cast<uint8_t>(MEMFILE_ZERO_CONTROL | run));
                run = 0;
            }
            // The units of a group lie side by side in data, so remembering the first is enough to
            // emit them all together.
            if (!group)
                groupStart = unit;
            group++;
            if (group == MEMFILE_MAX_LITERAL_UNITS)
            {
                MemFile_EmitLiterals(file, groupStart, group);
                group = 0;
            }
        }
        else
        {
            if (group)
            {
                MemFile_EmitLiterals(file, groupStart, group);
                group = 0;
            }
            run++;
            if (run == MEMFILE_MAX_ZERO_UNITS)
            {
                MemFile_EmitByte(file, static_cast<uint8_t>(MEMFILE_ZERO_CONTROL | run));
                run = 0;
            }
        }
    }
    if (group)
        MemFile_EmitLiterals(file, groupStart, group);
    if (run)
        MemFile_EmitByte(file, static_cast<uint8_t>(MEMFILE_ZERO_CONTROL | run));
    // The 1 to 7 bytes after the last whole unit are stored as they are, even when zero, because
    // the other controls count in units of eight.
    if (tail)
    {
        const uint8_t header[2] = {MEMFILE_TAIL_CONTROL, static_cast<uint8_t>(tail)};
        if (MemFile_Emit(file, header, 2))
            MemFile_Emit(file, data + count - tail, tail);
    }
}

void MemFile_WriteCompressed(MemFile *file, int count, const uint8_t *data, int flush)
{
    file->stream.next_in = const_cast<Bytef *>(data);
    file->stream.avail_in = static_cast<uInt>(count);
    // Z_BUF_ERROR is accepted below because zlib gives it when there was nothing to do; it loses
    // no data as long as all input was taken.
    int result = deflate(&file->stream, flush);
    file->position = static_cast<int32_t>(file->stream.next_out - file->buffer);
    // Input left over means the output space is used up: the data would be
    // lost, so the file fails now rather than at the end of the segment.
    if (flush != Z_FINISH && (file->stream.avail_in != 0 || (result != Z_OK && result != Z_BUF_ERROR)))
        MemFile_Fail(file, MEMFILE_WRITE_CORRUPTED);
}

// Writes bytes at the position in the file's mode.
void MemFile_WriteBytes(MemFile *file, int count, const uint8_t *data)
{
    // A count of zero ends here, so flushing an empty gather buffer writes nothing.
    if (file->failed || count <= 0)
        return;
    // Run encoding is tested first, so raw writing needs both modes off. Compressed data is
    // sync-flushed on each call, which brings the position up to date and shows a full buffer at
    // once.
    if (file->runEncoded)
        MemFile_WriteRunEncoded(file, count, data);
    else if (file->compressed)
        MemFile_WriteCompressed(file, count, data, Z_SYNC_FLUSH);
    else
        MemFile_Emit(file, data, count);
}

// Positions the reader at the start of segment index.
void MemFile_OpenSegmentForReading(MemFile *file, int index)
{
    // Ends the stream of the segment being left, since its zlib state would otherwise be lost when
    // the structure is cleared below.
    MemFile_EndStream(file);
    file->segment = index;
    // A run cut short in the old segment must not supply bytes to the new one.
    file->literalRemaining = 0;
    file->zeroRemaining = 0;

    int32_t offset = 0;
    int32_t length = 0;
    // Walks from the start of the file, as segments are found only through the lengths before
    // them. With lengths 20 and 12, segment 1 begins at offset 20 and its data at 24. An index
    // past the last segment, or a negative one, runs out of data and fails.
    for (int i = 0;; i++)
    {
        if (offset < 0 || file->size - offset < 4)
        {
            MemFile_Fail(file, MEMFILE_READ_CORRUPTED);
            return;
        }
        length = MemFile_LoadInt(file->buffer + offset);
        // A length counts its own 4 bytes, so a smaller one is corrupt and could keep the walk
        // from moving on. The upper bound keeps the next offset within the file.
        if (length < 4 || length > file->size - offset)
        {
            MemFile_Fail(file, MEMFILE_READ_CORRUPTED);
            return;
        }
        if (i == index)
            break;
        offset += length;
    }
    file->position = offset + 4;

    if (file->compressed)
    {
        std::memset(&file->stream, 0, sizeof(file->stream));
        if (inflateInit2(&file->stream, MEMFILE_ZLIB_WINDOW_BITS) != Z_OK)
        {
            MemFile_Fail(file, MEMFILE_READ_CORRUPTED);
            return;
        }
        file->streamOpen = 1;
        file->stream.next_in = file->buffer + file->position;
        // Limits the input to this segment, so inflate cannot run on into the next one.
        file->stream.avail_in = static_cast<uInt>(length - 4);
    }
}

// Inflates straight into the destination and fails unless exactly count bytes come out. The stream
// keeps its place between calls, so reads need not match the sizes of the writes.
void MemFile_ReadCompressed(MemFile *file, int count, uint8_t *destination)
{
    if (!file->streamOpen)
    {
        MemFile_Fail(file, MEMFILE_READ_CORRUPTED);
        return;
    }
    file->stream.next_out = destination;
    file->stream.avail_out = static_cast<uInt>(count);
    int result = Z_OK;
    while (file->stream.avail_out > 0)
    {
        const uInt before = file->stream.avail_out;
        result = inflate(&file->stream, Z_SYNC_FLUSH);
        // Stops when a call produces nothing, as happens when the input is used up; otherwise the
        // loop would never end.
        if (result != Z_OK || file->stream.avail_out == before)
            break;
    }
    file->position = static_cast<int32_t>(file->stream.next_in - file->buffer);
    // The stream may end exactly on the last byte asked for, which is a good read. Any later read
    // finds it closed and fails.
    if (result == Z_STREAM_END)
        MemFile_EndStream(file);
    if (file->stream.avail_out != 0 || (result != Z_OK && result != Z_STREAM_END))
        MemFile_Fail(file, MEMFILE_READ_CORRUPTED);
}

// Serves bytes from the pending run and takes a new control byte only when both counters are 0.
// The counters stay in the file, so a run can span reads: control 0x82 stands for 16 zero bytes,
// and a read of 10 leaves 6 for the next.
void MemFile_ReadRunEncoded(MemFile *file, int count, uint8_t *destination)
{
    int produced = 0;
    while (produced < count)
    {
        if (file->literalRemaining > 0)
        {
            int take = file->literalRemaining < count - produced ? file->literalRemaining : count - produced;
            // Leaving the loop early keeps produced below count, which the check at the end turns
            // into a failure.
            if (take > file->size - file->position)
                break;
            std::memcpy(destination + produced, file->buffer + file->position, static_cast<size_t>(take));
            file->position += take;
            file->literalRemaining -= take;
            produced += take;
            continue;
        }
        if (file->zeroRemaining > 0)
        {
            int take = file->zeroRemaining < count - produced ? file->zeroRemaining : count - produced;
            std::memset(destination + produced, 0, static_cast<size_t>(take));
            file->zeroRemaining -= take;
            produced += take;
            continue;
        }
        if (file->position >= file->size)
            break;
        const uint8_t control = file->buffer[file->position++];
        // Must be tested before the zero bit, which 0xFF also has set. The byte after it counts
        // bytes, not units.
        if (control == MEMFILE_TAIL_CONTROL)
        {
            if (file->position >= file->size)
                break;
            file->literalRemaining = file->buffer[file->position++];
        }
        else if (control & MEMFILE_ZERO_CONTROL)
        {
            file->zeroRemaining = (control & 0x7F) * MEMFILE_UNIT;
        }
        else
        {
            file->literalRemaining = control * MEMFILE_UNIT;
        }
    }
    // On failure the destination may already hold the first part of the data.
    if (produced < count)
        MemFile_Fail(file, MEMFILE_READ_CORRUPTED);
}

// The state of a file before its first segment is opened; writing
// gathers small writes, reading does not.
void MemFile_Reset(MemFile *file, int size, uint8_t *buffer, bool errorIsFatal, bool compressed, bool gathersWrites)
{
    file->buffer = buffer;
    file->size = size;
    file->position = 0;
    file->pendingLength = 0;
    // -1 means that no segment is open, so the first MemFile_BeginSegment has nothing to end.
    file->segment = -1;
    file->segmentStart = 0;
    file->literalRemaining = 0;
    file->zeroRemaining = 0;
    file->errorIsFatal = errorIsFatal;
    file->failed = 0;
    file->compressed = compressed;
    // An uncompressed file starts out run-encoded; raw data needs a call to
    // MemFile_StopRunEncoding first.
    file->runEncoded = !compressed;
    file->gathersWrites = gathersWrites;
    file->streamOpen = 0;
}
}  // namespace

void MemFile_InitForWriting(MemFile *file, int size, void *buffer, bool errorIsFatal, bool compressed)
{
    MemFile_Reset(file, size, static_cast<uint8_t *>(buffer), errorIsFatal, compressed, true);
    MemFile_BeginSegment(file, 0);
}

void MemFile_InitForReading(MemFile *file, int size, const void *buffer, bool compressed)
{
    // The const is cast away only to share the structure with writing; the read functions do not
    // change the buffer. A failed read raises a drop error, since errorIsFatal is set here.
    MemFile_Reset(file, size, static_cast<uint8_t *>(const_cast<void *>(buffer)), true, compressed, false);
    MemFile_OpenSegmentForReading(file, 0);
}

// Closes the open segment and starts another, or finishes the file when index is -1. The index is
// not stored in the data: a reader counts segments from the start, so they must be begun in the
// order 0, 1, 2 to be found by the same numbers.
void MemFile_BeginSegment(MemFile *file, int index)
{
    if (file->segment != -1)
        MemFile_EndSegment(file);
    if (file->failed)
        return;
    if (index == -1)
    {
        // Cuts the size from the buffer's capacity down to the bytes written, which is the length
        // a reader needs.
        file->size = file->position;
        return;
    }
    file->segment = index;
    file->segmentStart = file->position;
    if (file->size - file->position < 4)
    {
        MemFile_Fail(file, MEMFILE_WRITE_CORRUPTED);
        return;
    }
    // Leaves room for the length word, which MemFile_EndSegment fills in once the length is known.
    file->position += 4;
    if (file->compressed)
    {
        std::memset(&file->stream, 0, sizeof(file->stream));
        if (deflateInit2(&file->stream, MEMFILE_ZLIB_LEVEL, Z_DEFLATED, MEMFILE_ZLIB_WINDOW_BITS,
                         MEMFILE_ZLIB_MEMORY_LEVEL, Z_DEFAULT_STRATEGY) != Z_OK)
        {
            MemFile_Fail(file, MEMFILE_SEGMENT_FULL);
            return;
        }
        file->streamOpen = 1;
        file->stream.next_out = file->buffer + file->position;
        file->stream.avail_out = static_cast<uInt>(file->size - file->position);
    }
}

void MemFile_EndSegment(MemFile *file)
{
    if (file->failed)
        return;
    if (!file->compressed)
    {
        // The gathered bytes still belong to this segment and must be written before its length is
        // worked out.
        MemFile_FlushBuffer(file);
        if (file->failed)
            return;
    }
    else if (file->streamOpen)
    {
        // The gathered bytes go in as the last input, so one call both compresses them and closes
        // the stream.
        file->stream.next_in = file->gather;
        file->stream.avail_in = static_cast<uInt>(file->pendingLength);
        int result = deflate(&file->stream, Z_FINISH);
        file->position = static_cast<int32_t>(file->stream.next_out - file->buffer);
        file->pendingLength = 0;
        // Any other result means the stream's end was not written, usually for lack of room, and
        // the segment could not be read back in full.
        if (result != Z_STREAM_END)
        {
            MemFile_EndStream(file);
            MemFile_Fail(file, MEMFILE_SEGMENT_FULL);
            return;
        }
        MemFile_EndStream(file);
    }
    file->segment = -1;
    // The stored length includes its own word: a segment begun at 100 with 30 bytes of data ends
    // at 134 and stores 34.
    MemFile_StoreInt(file->buffer + file->segmentStart, file->position - file->segmentStart);
}

void MemFile_SeekSegment(MemFile *file, int index)
{
    // A failed file stays failed: moving to another segment does not revive it.
    if (file->failed)
        return;
    MemFile_OpenSegmentForReading(file, index);
}

void MemFile_FlushBuffer(MemFile *file)
{
    const int count = file->pendingLength;
    // Emptied before the write, so an error that unwinds out of it cannot leave the same bytes to
    // be written again.
    file->pendingLength = 0;
    MemFile_WriteBytes(file, count, file->gather);
}

void MemFile_WriteData(MemFile *file, int count, const void *data)
{
    // Gathered bytes came first and must reach the file first, or the reader would get them out of
    // order.
    MemFile_FlushBuffer(file);
    if (file->failed)
        return;
    MemFile_WriteBytes(file, count, static_cast<const uint8_t *>(data));
}

void MemFile_ReadData(MemFile *file, int count, void *destination)
{
    if (count <= 0 || file->failed)
        return;
    uint8_t *out = static_cast<uint8_t *>(destination);
    if (file->runEncoded)
    {
        MemFile_ReadRunEncoded(file, count, out);
    }
    else if (file->compressed)
    {
        MemFile_ReadCompressed(file, count, out);
    }
    else
    {
        if (count > file->size - file->position)
        {
            MemFile_Fail(file, MEMFILE_READ_CORRUPTED);
            return;
        }
        std::memcpy(out, file->buffer + file->position, static_cast<size_t>(count));
        file->position += count;
    }
}

// Reads one byte at a time so that it stops right after the terminating zero. The result points
// into the file's gather buffer and lasts only until that buffer is used again, so a caller must
// copy what it wants to keep. A failure gives an empty string.
const char *MemFile_ReadString(MemFile *file)
{
    if (file->failed)
        return "";
    for (int length = 0;; length++)
    {
        // The buffer is full and no zero has been read, so the longest string accepted is
        // MEMFILE_GATHER_SIZE - 1 characters.
        if (length == MEMFILE_GATHER_SIZE)
        {
            file->gather[MEMFILE_GATHER_SIZE - 1] = 0;
            MemFile_Fail(file, MEMFILE_READ_CORRUPTED);
            return "";
        }
        MemFile_ReadData(file, 1, file->gather + length);
        if (file->failed)
            return "";
        if (!file->gather[length])
            return reinterpret_cast<const char *>(file->gather);
    }
}

// Bytes already gathered are written in the old mode before the switch. The data holds no mark of
// the change, so a reader must switch at the same point.
void MemFile_StopRunEncoding(MemFile *file)
{
    if (file->gathersWrites)
        MemFile_FlushBuffer(file);
    file->runEncoded = 0;
}

void MemFile_StartRunEncoding(MemFile *file)
{
    // Gathered bytes go out raw first, since they were added before run encoding began.
    if (file->gathersWrites)
        MemFile_FlushBuffer(file);
    // Compressed segments are one zlib stream: the run encoding never
    // applies to them.
    file->runEncoded = !file->compressed;
}
