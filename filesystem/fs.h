// The file system: the search path over the base, home, cd, mod and
// development folders with their ".zqd" archives, the file-handle slots and
// the operations that read and write through them.
//
// Every read goes through the search path by relative name; every write goes
// below fs_homepath.  Names that climb out of their folder ("..", "::") are
// refused.
#pragma once

#include "universal/q_shared.h"
#include "filesystem/fs_os.h"
#include "filesystem/fs_zip.h"

// A signed index of one of the file-handle slots 1 to 61; 0 means no file.
typedef int32_t FileHandle;

struct SearchPathNode;

// Thread types: which range of handle slots a thread may take.
constexpr int FS_THREAD_MAIN = 0;      // slots 1 to 49
constexpr int FS_THREAD_SLOT12 = 1;    // slots 50 to 59
constexpr int FS_THREAD_REQUEST = 2;   // slot 60
constexpr int FS_THREAD_PARSER = 3;    // slot 61

// --- Search path and start-up ---------------------------------------------------

bool FS_Initialized();
void FS_InitFilesystem();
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
FileHandle FS_FOpenFileWriteToDirForThread(const char *name, const char *folder, int threadType);
FileHandle FS_FOpenFileWriteCurrentThread(const char *name);
FileHandle FS_OpenWriteInGameDir(const char *name);
FileHandle FS_FOpenFileWriteToDir(const char *name, const char *folder);
int FS_WriteBuffer(const void *data, int length, FileHandle handle);
int FS_WriteLogData(const void *data, int length, FileHandle handle);
void FS_FormatToFile(FileHandle handle, const char *fmt, ...) ATTR_PRINTF(2, 3);
bool FS_WriteFile(const char *name, const void *data, int length);
bool FS_WriteFileToDir(const char *name, const char *folder, const void *data, int length);

// --- Pure lists -----------------------------------------------------------------------

void FS_SetPureList(const char *sumsText, const char *namesText);
void FS_ClearPureList();
void FS_ClearReferencedList();
void FS_ClearArchiveReferences();

// --- Sound-alias lists ------------------------------------------------------------------

struct SoundAliasList;
// The alias list of that name read from the alias files (null for an unknown
// name or when no alias file was read).
SoundAliasList *Com_FindSoundAliasList(const char *name);
// The zone's sound asset of that name; null when it is missing or a default
// copy, or when no default sound asset is loaded.
SoundAliasList *Com_FindSoundAliasAsset(const char *name);
