// The file system's own records and globals, shared by its sources.  Other
// subsystems use filesystem/filesystem.h.
#pragma once

#include "filesystem/filesystem.h"

struct DvarRecord;
struct ZipReader;

constexpr int FS_MAX_ZQD_FILES = 1024;
constexpr int FS_MAX_ARCHIVE_HASH = 2048;
constexpr int FS_LANGUAGE_COUNT = 15;

struct ArchiveEntry
{
    uint32_t position;   // central-directory position, for Zip_SetEntryPosition
    const char *name;    // lower-case, in the name area after the entry array
    ArchiveEntry *next;  // next entry of the same bucket
};
static_assert(sizeof(ArchiveEntry) == 12);

struct ArchiveRecord
{
    char osPath[FS_OS_PATH_SIZE];
    char baseName[FS_OS_PATH_SIZE];
    char gameFolder[FS_OS_PATH_SIZE];
    ZipReader *reader;
    int32_t checksum;
    int32_t pureChecksum;
    volatile int32_t inUse;  // 1 while a handle reads through reader
    int32_t entryCount;
    uint8_t referenced;
    uint32_t hashSize;
    ArchiveEntry **hashTable;  // hashSize buckets, right after the record
    ArchiveEntry *entries;
};

struct GameFolder
{
    char path[FS_OS_PATH_SIZE];
    char name[FS_OS_PATH_SIZE];
};

struct SearchPathNode
{
    SearchPathNode *next;
    ArchiveRecord *archive;
    GameFolder *folder;
    int32_t localized;
    int32_t mainFolder;
    int32_t pureExempt;
    int32_t language;
};
static_assert(sizeof(SearchPathNode) == 28);

struct FileHandleSlot
{
    void *file;  // FILE * of an OS file, or the ZipReader of an archive entry
    int32_t privateReader;
    int32_t sync;
    int32_t fileSize;
    uint32_t entryPosition;
    ArchiveRecord *archive;
    int32_t streamed;
    int32_t keptOpen;  // survives FS_CloseAllHandles; only its owner closes it
    char name[FS_OS_PATH_SIZE];
};

constexpr int FS_HANDLE_SLOTS = 62;

// --- Globals ------------------------------------------------------------------

extern SearchPathNode *fs_searchPaths;
extern char fs_gamedir[FS_OS_PATH_SIZE];
extern int32_t fs_checksumFeed;
extern int32_t fs_archiveEntryCount;
extern char fs_lastValidBase[FS_OS_PATH_SIZE];
extern char fs_lastValidGame[FS_OS_PATH_SIZE];
extern FileHandleSlot fs_handleSlots[FS_HANDLE_SLOTS];
extern int32_t fs_loadStack;
extern int32_t fs_fakeChecksum;
extern int32_t fs_pureCount;
// When set, reads from archives skip the pure check.
extern uint8_t fs_pureCheckSkip;

extern const DvarRecord *fs_debug;
extern const DvarRecord *fs_copyfiles;
extern const DvarRecord *fs_cdpath;
extern const DvarRecord *fs_basegame;
extern const DvarRecord *fs_ignoreLocalized;
extern const DvarRecord *fs_usedevdir;

// --- Shared helpers -------------------------------------------------------------

// Checks and cleans a relative name (leading separators dropped, separators
// unified, "." components dropped); false when the name is refused.
bool FS_CleanRelativeName(const char *name, char *out);
// The bucket of a name in an archive's table of hashSize buckets.
uint32_t FS_ArchiveNameHash(const char *name, uint32_t hashSize);
// The smallest power of two above entryCount, at most 2,048.
uint32_t FS_ArchiveHashSize(int entryCount);
const char *FS_LanguageOfArchiveName(const char *name);

void FS_InsertSearchPathNode(SearchPathNode *node);
void FS_AddArchivesOfFolder(const char *base, const char *folderName);
void FS_CloseAllHandles();
// Opens a regular file for reading; null for a folder, a missing file or an
// empty path.
FILE *FS_OpenLooseFile(const char *osPath);
void FS_PrintSearchPath(int activeOnly);
bool FS_ChecksumOnPureList(int32_t checksum);
bool FS_ArchiveIsPure(const ArchiveRecord *archive);
void FS_AddReferencedArchive(SearchPathNode *node);
