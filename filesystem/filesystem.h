// The file system: the search path over the base, home, cd, mod and
// development folders with their ".zqd" archives, the file-handle slots and
// the operations that read and write through them.
//
// Every read goes through the search path by relative name; every write goes
// below fs_homepath.  Names that climb out of their folder ("..", "::") are
// refused.
#pragma once

#include "universal/base.h"
#include "filesystem/fs_os.h"
#include "filesystem/fs_zip.h"

// FileHandle (universal/base.h): a signed index of one of the file-handle
// slots 1 to 61; 0 means no file.

struct DvarRecord;
struct SearchPathNode;

// Thread types: which range of handle slots a thread may take.
constexpr int FS_THREAD_MAIN = 0;     // slots 1 to 49
constexpr int FS_THREAD_SLOT12 = 1;   // slots 50 to 59
constexpr int FS_THREAD_REQUEST = 2;  // slot 60
constexpr int FS_THREAD_PARSER = 3;   // slot 61

// --- Search path and start-up ---------------------------------------------------

bool FS_Initialized();
void FS_InitFilesystem();
// Declared by the start-up: "fs_game", the mod folder ("" for none);
// "fs_basepath", the installation; "fs_homepath", the folder the server writes
// below; "fs_restrict", file access restricted (a demo server).
extern const DvarRecord *fs_gameDvar;
extern const DvarRecord *fs_basepath;
extern const DvarRecord *fs_homepath;
extern const DvarRecord *fs_restrict;
void FS_Startup(const char *gameName);
void FS_Restart(int32_t checksumFeed);
bool FS_ConditionalRestart(int32_t checksumFeed);
bool FS_NeedRestart(int32_t checksumFeed);
void FS_ShutdownSearchPath();
// Quit: the search path and the archive lists.
void FS_Shutdown();
void FS_AddGameFolder(const char *base, const char *folderName, int localized, int language);
void FS_AddArchivesOfFolderOnce(const char *folderName);
bool FS_UseSearchPath(const SearchPathNode *node);
bool FS_LanguageHasAssets(int language);
void FS_FreeSearchPath(SearchPathNode *list);
void FS_RegisterCommands();
void FS_RemoveCommands();
// The name of the current game folder (the last non-localized folder added).
const char *FS_GameFolder();
// True when value may be used as fs_game: empty, or a path below the base
// folder without "..", ':', '\\' or a leading '/'.
bool FS_IsSafeGameFolder(const char *value);

// --- Handles and reading ------------------------------------------------------------

FileHandle FS_HandleForFile(int threadType);
// Opens a file by relative name over the search path.  Returns its length,
// -1 when it is not found or the name is refused, -2 for a loose file that
// must come from an archive.  With a null handleOut only tests existence
// (1 or -1).
int FS_FOpenFileRead(const char *name, FileHandle *handleOut, int threadType);
int FS_FOpenFileReadMain(const char *name, FileHandle *handleOut);
int FS_FOpenFileReadForType1(const char *name, FileHandle *handleOut);
int FS_FOpenFileReadForType2(const char *name, FileHandle *handleOut);
int FS_FOpenFileReadCurrentThread(const char *name, FileHandle *handleOut);
bool FS_FileExists(const char *name);
bool FS_FileSysCheckExists();
int FS_Read(void *buffer, int length, FileHandle handle);
// Origins FS_SEEK_CUR, FS_SEEK_END, FS_SEEK_SET; 0 on success.
int FS_SeekHandle(FileHandle handle, int offset, int origin);
int FS_HandleTell(FileHandle handle);
int FS_HandleLength(FileHandle handle);
void FS_HandleFlush(FileHandle handle);
FILE *FS_HandleFile(FileHandle handle);
void FS_CloseHandle(FileHandle handle);
void FS_CloseFileHandle(FileHandle handle);
// The name a slot was opened with ("" for a free slot).
const char *FS_HandleName(FileHandle handle);

// Reads a whole file found by its relative name into a new zero-terminated
// buffer (temporary hunk memory, released with FS_FreeFileBuffer in the
// reverse order of reading).  Returns the length, or -1 when the file does
// not exist or cannot be read whole.  With a null bufferOut only the length
// is given.
int FS_ReadFile(const char *name, void **bufferOut);
void FS_FreeFileBuffer(void *buffer);
int FS_LoadStack();
void FS_ResetLoadStack();
// The archive-name hash: bucket of name in a table of hashSize (a power of two).
uint32_t FS_ArchiveNameHash(const char *name, uint32_t hashSize);
// Mode 0 read, 1 write, 2 append, 3 append with a flush after every write.
int FSH_FOpenFile(const char *name, FileHandle *handleOut, int mode);

// --- Writing below the home path ----------------------------------------------------

FileHandle FS_FOpenFileWrite(const char *name);
FileHandle FS_FOpenFileAppend(const char *name);
// Marks an open write handle (the console log's) to stay open when the file
// system restarts or shuts down: its owner closes it.
void FS_KeepOpenAcrossRestarts(FileHandle handle);
FileHandle FS_FOpenFileWriteToDirForThread(const char *name, const char *folder, int threadType);
FileHandle FS_FOpenFileWriteCurrentThread(const char *name);
FileHandle FS_OpenWriteInGameDir(const char *name);
FileHandle FS_FOpenFileWriteToDir(const char *name, const char *folder);
int FS_WriteBuffer(const void *data, int length, FileHandle handle);
int FS_WriteLogData(const void *data, int length, FileHandle handle);
void FS_FormatToFile(FileHandle handle, const char *fmt, ...) ATTR_PRINTF(2, 3);
bool FS_WriteFile(const char *name, const void *data, int length);
bool FS_WriteFileToDir(const char *name, const char *folder, const void *data, int length);
// Replaces home/folder/name whole (FS_ReplaceOSFile): a write that fails or
// is cut short leaves the old file as it was.
bool FS_ReplaceFileInDir(const char *name, const char *folder, const void *data, int length);
// Replaces a loose file that the search path holds.  The new file is written
// below the home path, in the game folder where the old one was found, so
// that it takes the old one's place in the search path; the base and cd
// folders are never written.  A name held only in an archive, or nowhere, is
// a drop error.
FileHandle FS_FOpenFileOverWrite(const char *name);
// Renames home/fromFolder/from to home/toFolder/to (copying, then deleting
// the source, when a rename is impossible); false, with the source kept,
// when nothing was moved.
bool FS_Rename(const char *from, const char *fromFolder, const char *to, const char *toFolder);
// Deletes home/folder/name; false for an empty name or a failed removal.
bool FS_RemoveHomeFile(const char *name, const char *folder);
bool FS_RemoveGameFile(const char *name);
// True when home/current game folder/name opens for reading.
bool FS_HomeFileExists(const char *name);
// The OS path of the first folder entry in use that holds the name: 0, or -1
// when none does (or the name is refused).
int FS_FindLooseFile(const char *name, char *osPathOut);
// "folder/name" of the first folder entry in use holding the name, or null.
const char *FS_FindLooseFileFolder(const char *name);
// Clears (clear set) or sets the owner-read bit of home/current game
// folder/name; false when the file's status cannot be read or changed.
bool FS_SetOwnerReadBit(const char *name, bool clear);
// Opens a file by its path directly below the home, base or cd path (in that
// order, bypassing the search path).  Returns its length and the handle, or 0
// and handle 0.  Names that climb out of those paths are refused.
int FS_SV_FOpenFileRead(const char *name, FileHandle *handleOut);
FileHandle FS_SV_FOpenFileWrite(const char *name);
void FS_SV_Rename(const char *from, const char *to);
bool FS_SV_FileExists(const char *name);
void FS_AssertInitialized();

// --- File lists -------------------------------------------------------------------------
// A file list is a null-terminated array of names, released as a whole with
// FS_ReleaseFileList.  Names are relative to the listed folder; each name
// appears once (letters compared ignoring case).  With allowLoose set loose
// folders are listed even while fs_restrict is on or a pure list is set.

constexpr int FS_MAX_LISTED_FILES = 8191;

// Lists folder over searchPath (null: the whole search path) with the
// extension ("/" lists sub-folders; null or "" any), or, with a filter, every
// name of the search path that passes it.  Null and count 0 when nothing is
// found or the folder is refused.
char **FS_ListFilteredFiles(SearchPathNode *searchPath, const char *folder, const char *extension, const char *filter,
                            bool allowLoose, int *countOut);
char **FS_ListFilesByExtension(const char *folder, const char *extension, bool allowLoose, int *countOut);
// Locations: bit 1 "main", 2 "dev", 4 "temp", 8 "raw", 16 "raw_shared", 32
// "devraw" (prefixes of the entries' game folders); 63 keeps every entry.
char **FS_ListFilteredFilesInLocation(const char *folder, const char *extension, const char *filter, bool allowLoose,
                                      int *countOut, int locations);
char **FS_ListFilesInLocation(const char *folder, const char *extension, bool allowLoose, int *countOut, int locations);
void FS_ReleaseFileList(char **list);
void FS_SortFileList(char **list, int count);
// Names packed into buffer, each followed by a 0 byte; the folder "$modlist"
// gives the mod list.  Returns the number of names.
int FS_GetFileList(const char *folder, const char *extension, bool allowLoose, char *buffer, int bufferSize);
// Pairs of mod name and description (each followed by a 0 byte) of the
// folders under fs_basepath/mods.  Returns the number of mods.
int FS_GetModList(char *buffer, int bufferSize);

// --- Pure lists -----------------------------------------------------------------------

// Sets the pure list from blank-separated checksums and names; true when an
// archive read from since the last restart is not on the new list.  Two
// empty texts clear it.
bool FS_SetPureList(const char *sumsText, const char *namesText);
int FS_ParseSumsAndNames(const char *sumsText, const char *namesText, int limit, int32_t *sumsOut,
                         const char **namesOut);
void FS_ClearPureList();
int FS_SetServerArchiveList(const char *sumsText, const char *namesText);
int FS_SetServerFastFileList(const char *sizesText, const char *namesText);
void FS_ClearServerArchiveList();
void FS_ClearServerFastFileList();
void FS_SetPureCheckSkip(bool skip);
void FS_ClearReferencedList();
void FS_ClearArchiveReferences();
// The texts the server publishes (valid until the next call of the same
// operation): checksums as "%i " each, names separated by blanks.
void FS_LoadedArchiveLists(const char **sumsOut, const char **namesOut);
void FS_ReferencedArchiveLists(const char **sumsOut, const char **namesOut);
const char *FS_LoadedPureChecksumText();
const char *FS_ReferencedPureChecksumText();
bool FS_IsBaseArchiveName(const char *name, const char *folder);
// True while a pure list from a server restricts the archives searched.
bool FS_PureListActive();
bool FS_IsServerOnlyArchive(const char *name);
// Compares the lists received from a server with the local archives and
// zones: 0 nothing needed, 1 out lists what to fetch, 2 out names a file that
// cannot be fetched.
int FS_ComputeNeededDownloads(char *out, int size, bool forDownload);

// --- Sound-alias lists ------------------------------------------------------------------

struct SoundAliasList;
// The alias list of that name read from the alias files (null for an unknown
// name or when no alias file was read).
SoundAliasList *Com_FindSoundAliasList(const char *name);
// The zone's sound asset of that name; null when it is missing or a default
// copy, or when no default sound asset is loaded.
SoundAliasList *Com_FindSoundAliasAsset(const char *name);
