// The zip reader behind ".zqd" resource archives: finds the end record,
// walks the central directory, and reads stored and deflated members with
// zlib's raw inflation.  A reader serves one user at a time; Zip_Reopen makes
// a private copy with its own stream for a second concurrent reader.
#pragma once

#include "universal/base.h"

#include <cstdio>

// Results of the reader's operations.
constexpr int ZIP_OK = 0;
constexpr int ZIP_ERRNO = -1;             // seek or read error
constexpr int ZIP_END_OF_LIST = -100;     // no more entries, or no valid current entry
constexpr int ZIP_PARAM_ERROR = -102;     // bad argument, or no entry open
constexpr int ZIP_BAD_ZIPFILE = -103;     // bad zip data
constexpr int ZIP_INTERNAL_ERROR = -104;  // out of memory

constexpr int ZIP_READ_BUFFER_SIZE = 16384;
constexpr int ZIP_MAX_NAME = 256;

struct ZipGlobalInfo
{
    uint32_t entryCount;
    uint32_t commentLength;
};

// One central-directory record, each field widened to 32 bits, then the DOS
// time-date broken down.
struct ZipEntryInfo
{
    uint32_t versionMadeBy;
    uint32_t versionNeeded;
    uint32_t flags;
    uint32_t compressionMethod;
    uint32_t dosDate;  // time in the low 16 bits, date in the high 16 bits
    uint32_t crc;
    uint32_t compressedSize;
    uint32_t uncompressedSize;
    uint32_t nameLength;
    uint32_t extraLength;
    uint32_t commentLength;
    uint32_t diskNumberStart;
    uint32_t internalAttributes;
    uint32_t externalAttributes;
    uint32_t second;
    uint32_t minute;
    uint32_t hour;
    uint32_t day;
    uint32_t month;  // 0..11
    uint32_t year;
};
static_assert(sizeof(ZipEntryInfo) == 80);

struct ZipOpenEntry;

struct ZipReader
{
    FILE *stream;
    uint32_t entryCount;
    uint32_t commentLength;
    uint32_t leadingBytes;  // bytes before the archive inside the file
    uint32_t currentEntryNumber;
    uint32_t currentEntryPosition;  // central-directory record position, without the leading bytes
    int32_t currentEntryValid;      // the current record was read without error
    uint32_t endRecordPosition;
    uint32_t centralSize;
    uint32_t centralOffset;
    ZipEntryInfo currentInfo;
    uint32_t currentLocalOffset;
    ZipOpenEntry *openEntry;
};
static_assert(sizeof(ZipReader) == 128);

ZipReader *Zip_Open(const char *osPath);
void Zip_Close(ZipReader *reader);
ZipReader *Zip_Reopen(const char *osPath, const ZipReader *reader);
int Zip_GetGlobalInfo(const ZipReader *reader, ZipGlobalInfo *out);
int Zip_GoToFirstEntry(ZipReader *reader);
int Zip_GoToNextEntry(ZipReader *reader);
int Zip_GetEntryPosition(const ZipReader *reader, uint32_t *out);
int Zip_SetEntryPosition(ZipReader *reader, uint32_t position);
int Zip_GetEntryInfo(ZipReader *reader, ZipEntryInfo *info, char *name, uint32_t nameSize, void *extra,
                     uint32_t extraSize, char *comment, uint32_t commentSize);
int Zip_LocateEntry(ZipReader *reader, const char *name, int caseMode);
int Zip_CompareNames(const char *a, const char *b, int caseMode);
int Zip_OpenEntry(ZipReader *reader);
// Reads up to length bytes of the open entry; a null destination discards
// them.  Returns the count, or a negative result.
int Zip_ReadEntry(ZipReader *reader, void *destination, uint32_t length);
int Zip_CloseEntry(ZipReader *reader);
int Zip_Tell(const ZipReader *reader);
int Zip_AtEnd(const ZipReader *reader);
int Zip_GetComment(ZipReader *reader, char *buffer, uint32_t size);
int Zip_GetLocalExtra(ZipReader *reader, void *buffer, uint32_t size);
