// The zip reader.  Every file position of the archive is shifted by the bytes
// that precede the archive inside the file (leadingBytes).  Member data is
// never compared with its CRC-32.
#include "filesystem/fs_zip.h"

#include "filesystem/fs_os.h"

#include <zlib.h>

#include <cstdlib>
#include <cstring>

// Opens a zip archive through its end record, walks the central directory one entry at a time, and
// unpacks one member at a time as a stream. Zip_Open builds the reader and stands on the first
// entry; moving or locating reloads currentInfo and currentLocalOffset, which Zip_OpenEntry then
// uses to check the local header and set up this struct. Zip_ReadEntry draws on it until the
// uncompressed size is used up, and Zip_CloseEntry frees it. The directory code and the open
// member share one FILE, so each read seeks first, and moving between entries leaves an open
// member intact.
struct ZipOpenEntry
{
    uint8_t *buffer;  // ZIP_READ_BUFFER_SIZE bytes of compressed input
    // A stored member uses next_in and avail_in too, as its cursor into buffer, although inflate
    // never runs for it.
    z_stream stream;
    uint32_t nextCompressedPos;  // archive position of the next compressed byte
    int32_t inflateReady;        // inflateInit2 succeeded
    // An archive position like nextCompressedPos: leadingBytes is added only when seeking.
    uint32_t localExtraPos;
    uint32_t localExtraSize;
    uint32_t localExtraRead;
    uint32_t compressedLeft;    // compressed bytes not yet read from the file
    uint32_t uncompressedLeft;  // uncompressed bytes not yet produced
    uint32_t produced;          // uncompressed bytes produced so far
    // Borrowed from the reader; closing the entry must leave it open.
    FILE *file;
    // 0 for stored, 8 for deflate; Zip_OpenEntry refuses other values.
    uint32_t method;
    uint32_t leadingBytes;
};

namespace
{
constexpr uint32_t ZIP_END_SIGNATURE = 0x06054b50u;
constexpr uint32_t ZIP_CENTRAL_SIGNATURE = 0x02014b50u;
constexpr uint32_t ZIP_LOCAL_SIGNATURE = 0x04034b50u;
constexpr int ZIP_END_SEARCH_BUFFER = 1024;
constexpr uint32_t ZIP_END_SEARCH_MAX = 0xffff;

// Zip fields are little-endian. Joining single bytes works for any alignment and host byte order:
// 0x34 0x12 gives 0x1234.
inline uint32_t Zip_U16(const uint8_t *p) { return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8); }
inline uint32_t Zip_U32(const uint8_t *p) { return Zip_U16(p) | (Zip_U16(p + 2) << 16); }

bool Zip_SeekTo(FILE *file, uint32_t position)
{
    // Sys_FileSeek takes an int, so a larger position would turn negative in the cast.
    if (position > 0x7fffffffu)
        return false;
    return Sys_FileSeek(file, static_cast<int>(position), FS_SEEK_SET) == 0;
}

// A short read counts as failure, so callers never parse a partly filled record.
bool Zip_ReadExact(FILE *file, void *buffer, uint32_t length)
{
    return Sys_FileRead(buffer, static_cast<int>(length), file) == static_cast<int>(length);
}

// Position of the end record, or 0 when none was found.
uint32_t Zip_FindEndRecord(FILE *file)
{
    if (Sys_FileSeek(file, 0, FS_SEEK_END) != 0)
        return 0;
    int fileLength = Sys_FileTell(file);
    if (fileLength <= 0)
        return 0;
    uint32_t length = static_cast<uint32_t>(fileLength);
    uint32_t maxBack = length < ZIP_END_SEARCH_MAX ? length : ZIP_END_SEARCH_MAX;
    // The 4 extra bytes make neighbouring blocks overlap, so a signature lying across a block
    // border is still seen whole in one of them.
    uint8_t block[ZIP_END_SEARCH_BUFFER + 4];
    uint32_t back = 4;
    while (back < maxBack)
    {
        // back is the distance from the end of the file to the start of the block. In a 5000-byte
        // file it goes 1028, 2052, 3076, so the blocks start at 3972, 2948 and 1924, each 1028
        // bytes long.
        back = back + ZIP_END_SEARCH_BUFFER > maxBack ? maxBack : back + ZIP_END_SEARCH_BUFFER;
        uint32_t readPos = length - back;
        uint32_t readSize = length - readPos < sizeof(block) ? length - readPos : sizeof(block);
        if (!Zip_SeekTo(file, readPos) || !Zip_ReadExact(file, block, readSize))
            return 0;
        // Scanning runs from the end towards the start, so the signature nearest the end of the
        // file wins. Starting at readSize - 4 keeps block[i + 3] inside the bytes just read.
        for (int i = static_cast<int>(readSize) - 4; i >= 0; i--)
        {
            if (block[i] == 0x50 && block[i + 1] == 0x4b && block[i + 2] == 0x05 && block[i + 3] == 0x06)
                return readPos + static_cast<uint32_t>(i);
        }
    }
    return 0;
}

// Unpacks the packed DOS date, whose seconds count in steps of two and whose month is made
// zero-based. For example 0x306f63c5 gives 2004, month 2 (March), day 15, 12:30:10.
void Zip_BreakDownDate(ZipEntryInfo *info)
{
    uint32_t v = info->dosDate;
    info->second = (v & 0x1f) * 2;
    info->minute = (v >> 5) & 0x3f;
    info->hour = (v >> 11) & 0x1f;
    info->day = (v >> 16) & 0x1f;
    info->month = ((v >> 21) & 0xf) - 1;
    info->year = (v >> 25) + 1980;
}

// Reads the central record of the current position into info (and the
// reader's local-header offset); copies the name, extra field and comment
// when buffers are given.
int Zip_ReadCentralRecord(ZipReader *reader, ZipEntryInfo *info, uint32_t *localOffset, char *name, uint32_t nameSize,
                          void *extra, uint32_t extraSize, char *comment, uint32_t commentSize)
{
    // currentEntryPosition counts from the start of the archive, so leadingBytes turns it into a
    // file position.
    if (!Zip_SeekTo(reader->stream, reader->currentEntryPosition + reader->leadingBytes))
        return ZIP_ERRNO;
    uint8_t record[46];
    if (!Zip_ReadExact(reader->stream, record, sizeof(record)))
        return ZIP_ERRNO;
    if (Zip_U32(record) != ZIP_CENTRAL_SIGNATURE)
        return ZIP_BAD_ZIPFILE;

    // Filled locally and copied out only at the end, so on failure info and localOffset stay as
    // they were. The name, extra and comment buffers may already be partly written by then.
    ZipEntryInfo read;
    read.versionMadeBy = Zip_U16(record + 4);
    read.versionNeeded = Zip_U16(record + 6);
    read.flags = Zip_U16(record + 8);
    read.compressionMethod = Zip_U16(record + 10);
    read.dosDate = Zip_U32(record + 12);
    read.crc = Zip_U32(record + 16);
    read.compressedSize = Zip_U32(record + 20);
    read.uncompressedSize = Zip_U32(record + 24);
    read.nameLength = Zip_U16(record + 28);
    read.extraLength = Zip_U16(record + 30);
    read.commentLength = Zip_U16(record + 32);
    read.diskNumberStart = Zip_U16(record + 34);
    read.internalAttributes = Zip_U16(record + 36);
    read.externalAttributes = Zip_U32(record + 38);
    Zip_BreakDownDate(&read);
    uint32_t local = Zip_U32(record + 42);

    // skip holds the bytes between the stream's position and the next variable field. With a
    // 20-byte name and an 8-byte buffer, 8 bytes are read and skip becomes 12; an unwanted extra
    // field is added to it, so one seek reaches the comment.
    uint32_t skip = read.nameLength;
    if (name && nameSize)
    {
        uint32_t n = read.nameLength < nameSize ? read.nameLength : nameSize;
        if (n && !Zip_ReadExact(reader->stream, name, n))
            return ZIP_ERRNO;
        // A name that fills the buffer gets no terminator; the caller has to allow for that.
        if (read.nameLength < nameSize)
            name[read.nameLength] = 0;
        skip = read.nameLength - n;
    }
    if (extra && extraSize)
    {
        if (skip && Sys_FileSeek(reader->stream, static_cast<int>(skip), FS_SEEK_CUR) != 0)
            return ZIP_ERRNO;
        uint32_t n = read.extraLength < extraSize ? read.extraLength : extraSize;
        if (n && !Zip_ReadExact(reader->stream, extra, n))
            return ZIP_ERRNO;
        skip = read.extraLength - n;
    }
    else
    {
        skip += read.extraLength;
    }
    if (comment && commentSize)
    {
        if (skip && Sys_FileSeek(reader->stream, static_cast<int>(skip), FS_SEEK_CUR) != 0)
            return ZIP_ERRNO;
        uint32_t n = read.commentLength < commentSize ? read.commentLength : commentSize;
        if (n && !Zip_ReadExact(reader->stream, comment, n))
            return ZIP_ERRNO;
        if (read.commentLength < commentSize)
            comment[read.commentLength] = 0;
    }
    if (info)
        *info = read;
    if (localOffset)
        *localOffset = local;
    return ZIP_OK;
}

int Zip_ReadCurrent(ZipReader *reader)
{
    int result = Zip_ReadCentralRecord(reader, &reader->currentInfo, &reader->currentLocalOffset, nullptr, 0, nullptr,
                                       0, nullptr, 0);
    // Moving on and opening depend on this flag, because after a failed read currentInfo still
    // describes an earlier entry.
    reader->currentEntryValid = result == ZIP_OK;
    return result;
}

// Folds ASCII letters only, whatever the locale; other bytes pass unchanged.
inline int Zip_FoldCase(int c) { return c >= 'a' && c <= 'z' ? c - ('a' - 'A') : c; }
}  // namespace

ZipReader *Zip_Open(const char *osPath)
{
    if (!osPath)
        return nullptr;
    FILE *file = Sys_FileOpenRead(osPath);
    if (!file)
        return nullptr;

    uint32_t endPos = Zip_FindEndRecord(file);
    uint8_t record[22];
    if (!endPos || !Zip_SeekTo(file, endPos) || !Zip_ReadExact(file, record, sizeof(record)))
    {
        Sys_FileClose(file);
        return nullptr;
    }
    uint32_t disk = Zip_U16(record + 4);
    uint32_t centralDisk = Zip_U16(record + 6);
    uint32_t entriesHere = Zip_U16(record + 8);
    uint32_t entriesTotal = Zip_U16(record + 10);
    uint32_t centralSize = Zip_U32(record + 12);
    uint32_t centralOffset = Zip_U32(record + 16);
    uint32_t commentLength = Zip_U16(record + 20);
    // Only single-disk archives are accepted, and the directory must end at or before the end
    // record. The sum is made in 64 bits so that large values cannot wrap and pass; this also
    // keeps the leadingBytes subtraction below from going under zero.
    if (disk != 0 || centralDisk != 0 || entriesHere != entriesTotal ||
        static_cast<uint64_t>(endPos) < static_cast<uint64_t>(centralOffset) + centralSize)
    {
        Sys_FileClose(file);
        return nullptr;
    }

    // Zeroed memory matters: openEntry must start as null, since Zip_OpenEntry and Zip_Close test
    // it.
    ZipReader *reader = static_cast<ZipReader *>(std::calloc(1, sizeof(ZipReader)));
    if (!reader)
    {
        Sys_FileClose(file);
        return nullptr;
    }
    reader->stream = file;
    reader->entryCount = entriesHere;
    reader->commentLength = commentLength;
    // The directory is taken to end right where the end record begins, so any surplus is data in
    // front of the archive. With endPos 1500, centralOffset 1000 and centralSize 300 it is 200,
    // and the directory is read from file position 1200.
    reader->leadingBytes = endPos - (centralOffset + centralSize);
    reader->endRecordPosition = endPos;
    reader->centralSize = centralSize;
    reader->centralOffset = centralOffset;
    // The result is not passed on: an archive without entries still opens, with currentEntryValid
    // false.
    Zip_GoToFirstEntry(reader);
    return reader;
}

void Zip_Close(ZipReader *reader)
{
    if (!reader)
        return;
    // The entry goes first, since it is reached only through the reader and would leak with its
    // inflate state.
    if (reader->openEntry)
        Zip_CloseEntry(reader);
    if (reader->stream)
        Sys_FileClose(reader->stream);
    std::free(reader);
}

// Clones a reader onto a stream of its own without searching or parsing the archive again. The
// path must name the same archive, as all offsets and the current entry are taken over unchecked.
ZipReader *Zip_Reopen(const char *osPath, const ZipReader *reader)
{
    if (!osPath || !reader)
        return nullptr;
    FILE *file = Sys_FileOpenRead(osPath);
    if (!file)
        return nullptr;
    ZipReader *copy = static_cast<ZipReader *>(std::malloc(sizeof(ZipReader)));
    if (!copy)
    {
        Sys_FileClose(file);
        return nullptr;
    }
    *copy = *reader;
    copy->stream = file;
    // The open member belongs to the original; sharing it would free it twice.
    copy->openEntry = nullptr;
    return copy;
}

int Zip_GetGlobalInfo(const ZipReader *reader, ZipGlobalInfo *out)
{
    if (!reader || !out)
        return ZIP_PARAM_ERROR;
    out->entryCount = reader->entryCount;
    out->commentLength = reader->commentLength;
    return ZIP_OK;
}

int Zip_GoToFirstEntry(ZipReader *reader)
{
    if (!reader)
        return ZIP_PARAM_ERROR;
    reader->currentEntryPosition = reader->centralOffset;
    reader->currentEntryNumber = 0;
    return Zip_ReadCurrent(reader);
}

int Zip_GoToNextEntry(ZipReader *reader)
{
    if (!reader)
        return ZIP_PARAM_ERROR;
    // At the last entry nothing is changed, so the reader stays on it. An entry that failed to
    // load also ends the list, because its lengths cannot be used to find the next record.
    if (!reader->currentEntryValid || reader->currentEntryNumber + 1 >= reader->entryCount)
        return ZIP_END_OF_LIST;
    // A central record is 46 fixed bytes plus three variable fields: a 10-byte name with no extra
    // field or comment moves on by 56.
    reader->currentEntryPosition +=
        46 + reader->currentInfo.nameLength + reader->currentInfo.extraLength + reader->currentInfo.commentLength;
    reader->currentEntryNumber++;
    return Zip_ReadCurrent(reader);
}

int Zip_GetEntryPosition(const ZipReader *reader, uint32_t *out)
{
    if (!reader || !out)
        return ZIP_PARAM_ERROR;
    *out = reader->currentEntryPosition;
    return ZIP_OK;
}

int Zip_SetEntryPosition(ZipReader *reader, uint32_t position)
{
    if (!reader)
        return ZIP_PARAM_ERROR;
    reader->currentEntryPosition = position;
    // A position that holds no central record is not reported here; it clears currentEntryValid,
    // and Zip_OpenEntry then refuses.
    Zip_ReadCurrent(reader);
    return ZIP_OK;
}

int Zip_GetEntryInfo(ZipReader *reader, ZipEntryInfo *info, char *name, uint32_t nameSize, void *extra,
                     uint32_t extraSize, char *comment, uint32_t commentSize)
{
    if (!reader)
        return ZIP_PARAM_ERROR;
    return Zip_ReadCentralRecord(reader, info, nullptr, name, nameSize, extra, extraSize, comment, commentSize);
}

// Modes 0 and 1 compare exactly, any other mode ignores ASCII case: "Maps/A" equals "maps/a" in
// mode 2 but not in mode 1. Bytes are compared unsigned, so those from 0x80 up sort after ASCII.
int Zip_CompareNames(const char *a, const char *b, int caseMode)
{
    bool exact = caseMode == 0 || caseMode == 1;
    for (;;)
    {
        int ca = static_cast<unsigned char>(*a++);
        int cb = static_cast<unsigned char>(*b++);
        if (!exact)
        {
            ca = Zip_FoldCase(ca);
            cb = Zip_FoldCase(cb);
        }
        if (ca != cb)
            return ca < cb ? -1 : 1;
        if (!ca)
            return 0;
    }
}

// Scans the directory from the start, reading each record again to get its name, so the cost grows
// with the entry count. The first match wins among duplicates and becomes the current entry.
int Zip_LocateEntry(ZipReader *reader, const char *name, int caseMode)
{
    if (!reader || !name || std::strlen(name) >= ZIP_MAX_NAME)
        return ZIP_PARAM_ERROR;
    uint32_t savedNumber = reader->currentEntryNumber;
    uint32_t savedPosition = reader->currentEntryPosition;
    for (int result = Zip_GoToFirstEntry(reader); result == ZIP_OK; result = Zip_GoToNextEntry(reader))
    {
        char current[ZIP_MAX_NAME + 1];
        if (Zip_GetEntryInfo(reader, nullptr, current, ZIP_MAX_NAME, nullptr, 0, nullptr, 0) != ZIP_OK)
            break;
        // A name of ZIP_MAX_NAME bytes or more arrives without a terminator.
        current[ZIP_MAX_NAME] = 0;
        if (!Zip_CompareNames(current, name, caseMode))
            return ZIP_OK;
    }
    // On a miss the caller's place is restored. The record must be read again, because the scan
    // has overwritten currentInfo and currentLocalOffset.
    reader->currentEntryNumber = savedNumber;
    reader->currentEntryPosition = savedPosition;
    Zip_ReadCurrent(reader);
    return ZIP_END_OF_LIST;
}

int Zip_OpenEntry(ZipReader *reader)
{
    if (!reader || !reader->currentEntryValid)
        return ZIP_PARAM_ERROR;
    // Done before the header checks, so a failed open leaves no member open at all.
    if (reader->openEntry)
        Zip_CloseEntry(reader);

    const ZipEntryInfo &info = reader->currentInfo;
    uint8_t header[30];
    if (!Zip_SeekTo(reader->stream, reader->currentLocalOffset + reader->leadingBytes) ||
        !Zip_ReadExact(reader->stream, header, sizeof(header)))
        return ZIP_BAD_ZIPFILE;
    uint32_t flags = Zip_U16(header + 6);
    uint32_t method = Zip_U16(header + 8);
    // With flag bit 3 set, the CRC and sizes come after the data and the local fields may be zero.
    // They are then not compared, and the central record's values are used.
    bool sizesFollow = (flags & 8) != 0;
    if (Zip_U32(header) != ZIP_LOCAL_SIGNATURE || method != info.compressionMethod || (method != 0 && method != 8) ||
        (!sizesFollow && (Zip_U32(header + 14) != info.crc || Zip_U32(header + 18) != info.compressedSize ||
                          Zip_U32(header + 22) != info.uncompressedSize)) ||
        Zip_U16(header + 26) != info.nameLength)
        return ZIP_BAD_ZIPFILE;
    uint32_t localExtraLength = Zip_U16(header + 28);

    // zlib needs zalloc, zfree, opaque and the input fields set before inflateInit2; zeroing
    // selects its default allocator and no input.
    ZipOpenEntry *entry = static_cast<ZipOpenEntry *>(std::calloc(1, sizeof(ZipOpenEntry)));
    if (!entry)
        return ZIP_INTERNAL_ERROR;
    entry->buffer = static_cast<uint8_t *>(std::malloc(ZIP_READ_BUFFER_SIZE));
    if (!entry->buffer)
    {
        std::free(entry);
        return ZIP_INTERNAL_ERROR;
    }
    entry->method = method;
    if (method == 8)
    {
        // Negative window bits select raw deflate, as zip members carry no zlib header. If this
        // fails the entry still opens, but reading from it returns ZIP_INTERNAL_ERROR.
        if (inflateInit2(&entry->stream, -MAX_WBITS) == Z_OK)
            entry->inflateReady = 1;
    }
    entry->compressedLeft = info.compressedSize;
    entry->uncompressedLeft = info.uncompressedSize;
    entry->localExtraPos = reader->currentLocalOffset + 30 + info.nameLength;
    entry->localExtraSize = localExtraLength;
    entry->localExtraRead = 0;
    // The local extra field may differ in length from the central one, so the local length must be
    // used. With local offset 100, a 10-byte name and 8 extra bytes, the extra field is at 140 and
    // the data at 148.
    entry->nextCompressedPos = reader->currentLocalOffset + 30 + info.nameLength + localExtraLength;
    entry->file = reader->stream;
    entry->leadingBytes = reader->leadingBytes;
    entry->stream.avail_in = 0;
    reader->openEntry = entry;
    return ZIP_OK;
}

// Returns the number of bytes produced, 0 once the member is used up, or an error code. A null
// destination skips ahead by unpacking into scratch. For a stored member of 10 bytes, reads of 4
// and then 20 return 4 and 6, and the next returns 0.
int Zip_ReadEntry(ZipReader *reader, void *destination, uint32_t length)
{
    if (!reader || !reader->openEntry)
        return ZIP_PARAM_ERROR;
    ZipOpenEntry *entry = reader->openEntry;
    if (length == 0)
        return 0;
    if (entry->method == 8 && !entry->inflateReady)
        return ZIP_INTERNAL_ERROR;

    uint8_t scratch[4096];
    uint8_t *out = static_cast<uint8_t *>(destination);
    uint32_t room = length < entry->uncompressedLeft ? length : entry->uncompressedLeft;
    uint32_t count = 0;
    while (room > 0)
    {
        // Refilled only when empty, since next_in goes back to the start of buffer. Having no
        // input left is not yet an error for deflate, as inflate may still hold output.
        if (entry->stream.avail_in == 0 && entry->compressedLeft > 0)
        {
            uint32_t n = entry->compressedLeft < ZIP_READ_BUFFER_SIZE ? entry->compressedLeft : ZIP_READ_BUFFER_SIZE;
            if (!Zip_SeekTo(entry->file, entry->nextCompressedPos + entry->leadingBytes) ||
                !Zip_ReadExact(entry->file, entry->buffer, n))
                return ZIP_ERRNO;
            entry->nextCompressedPos += n;
            entry->compressedLeft -= n;
            entry->stream.next_in = entry->buffer;
            entry->stream.avail_in = n;
        }

        // Without a destination each pass is held to the size of scratch, and the loop repeats
        // until the skip is complete.
        uint32_t chunk = destination ? room : (room < sizeof(scratch) ? room : sizeof(scratch));
        uint8_t *target = destination ? out + count : scratch;

        if (entry->method == 0)
        {
            // A stored member whose compressed size is smaller than its
            // uncompressed size runs out of input here: the sizes disagree.
            if (entry->stream.avail_in == 0)
                return ZIP_BAD_ZIPFILE;
            uint32_t n = chunk < entry->stream.avail_in ? chunk : entry->stream.avail_in;
            if (destination)
                std::memcpy(target, entry->stream.next_in, n);
            entry->stream.next_in += n;
            entry->stream.avail_in -= n;
            entry->uncompressedLeft -= n;
            entry->produced += n;
            count += n;
            room -= n;
            continue;
        }

        entry->stream.next_out = target;
        entry->stream.avail_out = chunk;
        int status = inflate(&entry->stream, Z_SYNC_FLUSH);
        // inflate may stop before filling the chunk, for lack of input, so the progress is taken
        // from what is left of avail_out.
        uint32_t made = chunk - entry->stream.avail_out;
        entry->uncompressedLeft -= made;
        entry->produced += made;
        count += made;
        room -= made;
        // The stream may end before the stated size; the call then returns fewer bytes and
        // uncompressedLeft stays above zero.
        if (status == Z_STREAM_END)
            return static_cast<int>(count);
        // This also ends the loop for a cut-off stream: with no input left and no progress
        // possible, inflate returns Z_BUF_ERROR. Bytes made earlier in the call remain counted in
        // produced.
        if (status != Z_OK)
            return status;
    }
    return static_cast<int>(count);
}

int Zip_CloseEntry(ZipReader *reader)
{
    if (!reader || !reader->openEntry)
        return ZIP_PARAM_ERROR;
    ZipOpenEntry *entry = reader->openEntry;
    // inflateEnd may run only on a stream that inflateInit2 has set up.
    if (entry->inflateReady)
        inflateEnd(&entry->stream);
    std::free(entry->buffer);
    std::free(entry);
    reader->openEntry = nullptr;
    return ZIP_OK;
}

int Zip_Tell(const ZipReader *reader)
{
    if (!reader || !reader->openEntry)
        return ZIP_PARAM_ERROR;
    // Counts uncompressed bytes, including those skipped with a null destination.
    return static_cast<int>(reader->openEntry->produced);
}

int Zip_AtEnd(const ZipReader *reader)
{
    if (!reader || !reader->openEntry)
        return ZIP_PARAM_ERROR;
    // Judged by the size in the central record, so an empty member is at its end as soon as it is
    // opened.
    return reader->openEntry->uncompressedLeft == 0;
}

int Zip_GetComment(ZipReader *reader, char *buffer, uint32_t size)
{
    if (!reader || !buffer)
        return ZIP_PARAM_ERROR;
    uint32_t n = reader->commentLength < size ? reader->commentLength : size;
    // endRecordPosition is already a real file position, so leadingBytes is not added here. The
    // comment follows the 22 fixed bytes.
    if (!Zip_SeekTo(reader->stream, reader->endRecordPosition + 22))
        return ZIP_ERRNO;
    if (n && !Zip_ReadExact(reader->stream, buffer, n))
        return ZIP_ERRNO;
    // A comment that fills the buffer is left unterminated; the returned length is then the only
    // guide to its end.
    if (n < size)
        buffer[n] = 0;
    return static_cast<int>(n);
}

// Hands out the open member's local extra field in pieces; a null buffer asks how many bytes
// remain. With 12 bytes and a buffer of 8, successive calls return 8, 4 and 0.
int Zip_GetLocalExtra(ZipReader *reader, void *buffer, uint32_t size)
{
    if (!reader || !reader->openEntry)
        return ZIP_PARAM_ERROR;
    ZipOpenEntry *entry = reader->openEntry;
    uint32_t left = entry->localExtraSize - entry->localExtraRead;
    if (!buffer)
        return static_cast<int>(left);
    uint32_t n = size < left ? size : left;
    if (n == 0)
        return 0;
    if (!Zip_SeekTo(entry->file, entry->localExtraPos + entry->localExtraRead + entry->leadingBytes) ||
        !Zip_ReadExact(entry->file, buffer, n))
        return ZIP_ERRNO;
    // Advanced only after a successful read, so a failed call can be repeated from the same place.
    entry->localExtraRead += n;
    return static_cast<int>(n);
}
