// Writing files: every file the server writes lies below fs_homepath, in the
// current game folder unless a folder is given.  Write handles use the same
// slots as reads, with no archive.
#include "filesystem/fs_local.h"

#include "universal/com_error.h"
#include "universal/com_print.h"
#include "universal/com_string.h"
#include "universal/dvar.h"
#include "universal/sys_thread.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>
#include <sys/stat.h>

namespace
{
// Builds home/folder/name; false (with a warning) when the path is refused or
// there is no home path to write into.
bool FS_BuildHomeWritePath(const char *name, const char *folder, char *osPath, int quiet, const char *debugText)
{
    const char *home = Dvar_GetString(fs_homepath);
    if (!home[0] || !name || !name[0])
    {
        Com_PrintWarningToChannel(CON_CHANNEL_FILES, "WARNING: no home path to write \"%s\" into\n", name ? name : "");
        return false;
    }
    FS_BuildOSPath(home, folder, name, osPath, quiet);
    if (!osPath[0])
        return false;
    if (Dvar_GetInt(fs_debug))
        Com_PrintToChannel(CON_CHANNEL_FILES, debugText, osPath);
    if (FS_RefuseRelativePath(osPath))
        return false;
    return FS_MakeParentDirs(osPath) == 0;
}

FileHandle FS_StoreWriteStream(FileHandle handle, FILE *file, const char *name)
{
    FileHandleSlot *slot = &fs_handleSlots[handle];
    std::memset(slot, 0, sizeof(*slot));
    slot->file = file;
    I_CopyBounded(slot->name, name, sizeof(slot->name));
    return handle;
}

// The write loop: a write of 0 bytes is retried once; false when a second
// one writes nothing.
bool FS_WriteAll(FILE *file, const void *data, int length)
{
    const char *bytes = static_cast<const char *>(data);
    int done = 0;
    bool retried = false;
    while (done < length)
    {
        int count = Sys_FileWrite(bytes + done, length - done, file);
        if (count <= 0)
        {
            if (retried)
                return false;
            retried = true;
            continue;
        }
        done += count;
    }
    return true;
}

FileHandleSlot *FS_WriteSlotOf(FileHandle handle)
{
    if (handle <= 0 || handle >= FS_HANDLE_SLOTS)
        return nullptr;
    FileHandleSlot *slot = &fs_handleSlots[handle];
    return slot->file && !slot->archive ? slot : nullptr;
}

int FS_ThreadTypeOfCaller()
{
    if (Sys_OnMainThread())
        return FS_THREAD_MAIN;
    if (Sys_OnThreadSlot12())
        return FS_THREAD_SLOT12;
    if (Sys_OnParserThread())
        return FS_THREAD_PARSER;
    return -1;
}

// home/folder/name (folder null: the current game folder) for the
// operations that address one file below the home path; false (nothing
// built) when there is no home path or the path climbs out of it.
bool FS_BuildHomeFilePath(const char *name, const char *folder, char *osPath)
{
    const char *home = Dvar_GetString(fs_homepath);
    osPath[0] = 0;
    if (!home[0] || !name || !name[0])
        return false;
    FS_BuildOSPath(home, folder ? folder : fs_gamedir, name, osPath, 0);
    return osPath[0] && !FS_RefuseRelativePath(osPath);
}

// home/name with no game folder and without a final '/' (the SV operations
// address paths directly below the home path).
bool FS_BuildSVPath(const char *base, const char *name, char *osPath)
{
    osPath[0] = 0;
    if (!base[0] || !name || !name[0])
        return false;
    // The name takes the game folder's place, so that it is not replaced by
    // the current game folder.
    FS_BuildOSPath(base, name, "", osPath, 1);
    size_t length = std::strlen(osPath);
    if (!length)
        return false;
    if (osPath[length - 1] == '/')
        osPath[length - 1] = 0;
    return true;
}

bool FS_RegularFileExists(const char *osPath)
{
    FILE *file = FS_OpenLooseFile(osPath);
    if (!file)
        return false;
    Sys_FileClose(file);
    return true;
}

// The first folder entry in use whose OS file of the name opens; null when
// none does or the name is refused.
const SearchPathNode *FS_FindLooseFileNode(const char *name, char *cleanName, char *osPath)
{
    if (!name || !FS_CleanRelativeName(name, cleanName))
        return nullptr;
    for (const SearchPathNode *node = fs_searchPaths; node; node = node->next)
    {
        if (!node->folder || !FS_UseSearchPath(node))
            continue;
        FS_BuildOSPath(node->folder->path, node->folder->name, cleanName, osPath, 1);
        if (osPath[0] && FS_RegularFileExists(osPath))
            return node;
    }
    return nullptr;
}

// Renames, or (when the target cannot be replaced) copies and deletes; the
// source stays when the copy fails.  False when nothing was moved.
bool FS_RenameOSPath(const char *from, const char *to, bool retryAfterRemove)
{
    if (std::rename(from, to) == 0)
        return true;
    if (retryAfterRemove)
    {
        FS_RemoveOSPath(to);
        if (std::rename(from, to) == 0)
            return true;
    }
    if (!FS_CopyFile(from, to))
        return false;
    FS_RemoveOSPath(from);
    return true;
}

// Opens name below the home path's game folder with open and gives the
// stream a handle of the thread type; 0 when the path is refused, no handle
// is free or the file does not open.  debugText traces the path for fs_debug.
FileHandle FS_OpenGameFolderStream(const char *name, int threadType, FILE *(*open)(const char *), const char *debugText)
{
    char osPath[FS_OS_PATH_SIZE];
    if (!FS_BuildHomeWritePath(name, fs_gamedir, osPath, 0, debugText))
        return 0;
    FileHandle handle = FS_HandleForFile(threadType);
    if (!handle)
        return 0;
    FILE *file = open(osPath);
    if (!file)
        return 0;
    return FS_StoreWriteStream(handle, file, name);
}
}  // namespace

FileHandle FS_FOpenFileWrite(const char *name)
{
    return FS_OpenGameFolderStream(name, FS_THREAD_MAIN, Sys_FileOpenWriteText, "FS_FOpenFileWrite: %s\n");
}

FileHandle FS_FOpenFileAppend(const char *name)
{
    const int threadType = Sys_OnMainThread() ? FS_THREAD_MAIN : FS_THREAD_PARSER;
    return FS_OpenGameFolderStream(name, threadType, Sys_FileOpenAppend, "FS_FOpenFileAppend: %s\n");
}

FileHandle FS_FOpenFileWriteToDirForThread(const char *name, const char *folder, int threadType)
{
    char osPath[FS_OS_PATH_SIZE];
    if (!FS_BuildHomeWritePath(name, folder, osPath, threadType, "FS_FOpenFileWriteToDirForThread: %s\n"))
        return 0;
    FILE *file = Sys_FileOpenWrite(osPath);
    if (!file)
        return 0;
    FileHandle handle = FS_HandleForFile(threadType);
    if (!handle)
    {
        // No slot keeps the stream: it is closed rather than lost.
        Sys_FileClose(file);
        return 0;
    }
    return FS_StoreWriteStream(handle, file, name);
}

FileHandle FS_FOpenFileWriteCurrentThread(const char *name)
{
    int threadType = FS_ThreadTypeOfCaller();
    if (threadType < 0)
    {
        Com_PrintErrorToChannel(CON_CHANNEL_ERROR, "FS_FOpenFileWriteCurrentThread for an unknown thread\n");
        return 0;
    }
    return FS_FOpenFileWriteToDirForThread(name, fs_gamedir, threadType);
}

FileHandle FS_OpenWriteInGameDir(const char *name)
{
    return FS_FOpenFileWriteToDirForThread(name, fs_gamedir, FS_THREAD_MAIN);
}

FileHandle FS_FOpenFileWriteToDir(const char *name, const char *folder)
{
    return FS_FOpenFileWriteToDirForThread(name, folder, FS_THREAD_MAIN);
}

int FS_WriteBuffer(const void *data, int length, FileHandle handle)
{
    FileHandleSlot *slot = FS_WriteSlotOf(handle);
    if (!slot || length <= 0)
        return 0;
    FILE *file = static_cast<FILE *>(slot->file);
    if (!FS_WriteAll(file, data, length))
        return 0;
    if (slot->sync)
        std::fflush(file);
    return length;
}

int FS_WriteLogData(const void *data, int length, FileHandle handle) { return FS_WriteBuffer(data, length, handle); }

void FS_FormatToFile(FileHandle handle, const char *fmt, ...)
{
    FileHandleSlot *slot = FS_WriteSlotOf(handle);
    if (!slot)
        return;
    // The whole text is written: a cut line would lose its end (a closing
    // quote, a line break) and change what the file says.
    va_list args;
    va_start(args, fmt);
    va_list again;
    va_copy(again, args);
    char small[4096];
    const int length = std::vsnprintf(small, sizeof(small), fmt, args);
    va_end(args);
    FILE *file = static_cast<FILE *>(slot->file);
    if (length >= static_cast<int>(sizeof(small)))
    {
        std::vector<char> large(static_cast<size_t>(length) + 1);
        std::vsnprintf(large.data(), large.size(), fmt, again);
        FS_WriteAll(file, large.data(), length);
    }
    else if (length > 0)
    {
        FS_WriteAll(file, small, length);
    }
    va_end(again);
    if (slot->sync)
        std::fflush(file);
}

bool FS_WriteFileToDir(const char *name, const char *folder, const void *data, int length)
{
    FileHandle handle = FS_FOpenFileWriteToDirForThread(name, folder, FS_THREAD_MAIN);
    if (!handle)
    {
        Com_PrintToChannel(CON_CHANNEL_FILES, "Failed to open %s\n", name ? name : "");
        return false;
    }
    FileHandleSlot *slot = &fs_handleSlots[handle];
    FILE *file = static_cast<FILE *>(slot->file);
    bool complete = length <= 0 || FS_WriteAll(file, data, length);
    if (complete)
    {
        if (slot->sync)
            std::fflush(file);
        FS_CloseHandle(handle);
        return true;
    }
    FS_CloseHandle(handle);
    char osPath[FS_OS_PATH_SIZE];
    FS_BuildOSPath(Dvar_GetString(fs_homepath), folder, name, osPath, 1);
    if (osPath[0])
        FS_RemoveOSPath(osPath);
    return false;
}

bool FS_ReplaceFileInDir(const char *name, const char *folder, const void *data, int length)
{
    char osPath[FS_OS_PATH_SIZE];
    if (!FS_BuildHomeWritePath(name, folder, osPath, 1, "FS_ReplaceFileInDir: %s\n"))
    {
        Com_PrintToChannel(CON_CHANNEL_FILES, "Failed to open %s\n", name ? name : "");
        return false;
    }
    return FS_ReplaceOSFile(osPath, data, length);
}

bool FS_WriteFile(const char *name, const void *data, int length)
{
    return FS_WriteFileToDir(name, fs_gamedir, data, length);
}

FileHandle FS_FOpenFileOverWrite(const char *name)
{
    char cleanName[FS_OS_PATH_SIZE];
    char foundPath[FS_OS_PATH_SIZE];
    const SearchPathNode *node = FS_FindLooseFileNode(name, cleanName, foundPath);
    if (!node)
        Com_RaiseError(
            ERR_DROP,
            "FS_FOpenFileOverWrite: Failed to open %s for writing.  It either does not exist or is in a zqd file.",
            name ? name : "");

    // The replacement goes below the home path, into the game folder where
    // the file was found: the home folders come first in the search path, so
    // it takes the old file's place without the base or cd path being
    // written.
    char osPath[FS_OS_PATH_SIZE];
    if (!FS_BuildHomeFilePath(cleanName, node->folder->name, osPath))
        return 0;
    if (Dvar_GetInt(fs_debug))
        Com_PrintToChannel(CON_CHANNEL_FILES, "FS_FOpenFileOverWrite: %s\n", osPath);
    FileHandle handle = FS_HandleForFile(FS_THREAD_MAIN);
    if (!handle)
        return 0;
    FS_RemoveOSPath(osPath);
    if (FS_MakeParentDirs(osPath))
        return 0;
    FILE *file = Sys_FileOpenWrite(osPath);
    if (!file)
        return 0;
    return FS_StoreWriteStream(handle, file, cleanName);
}

bool FS_Rename(const char *from, const char *fromFolder, const char *to, const char *toFolder)
{
    char fromPath[FS_OS_PATH_SIZE];
    char toPath[FS_OS_PATH_SIZE];
    if (!FS_BuildHomeFilePath(from, fromFolder, fromPath) || !FS_BuildHomeFilePath(to, toFolder, toPath))
        return false;
    if (Dvar_GetInt(fs_debug))
        Com_PrintToChannel(CON_CHANNEL_FILES, "FS_Rename: %s --> %s\n", fromPath, toPath);
    return FS_RenameOSPath(fromPath, toPath, true);
}

bool FS_RemoveHomeFile(const char *name, const char *folder)
{
    char osPath[FS_OS_PATH_SIZE];
    if (!FS_BuildHomeFilePath(name, folder, osPath))
        return false;
    return FS_RemoveOSPath(osPath) == 0;
}

bool FS_RemoveGameFile(const char *name) { return FS_RemoveHomeFile(name, fs_gamedir); }

bool FS_HomeFileExists(const char *name)
{
    char osPath[FS_OS_PATH_SIZE];
    return FS_BuildHomeFilePath(name, fs_gamedir, osPath) && FS_OSPathExists(osPath);
}

int FS_FindLooseFile(const char *name, char *osPathOut)
{
    char cleanName[FS_OS_PATH_SIZE];
    char osPath[FS_OS_PATH_SIZE];
    if (!FS_FindLooseFileNode(name, cleanName, osPath))
        return -1;
    if (osPathOut)
        I_CopyBounded(osPathOut, osPath, FS_OS_PATH_SIZE);
    return 0;
}

const char *FS_FindLooseFileFolder(const char *name)
{
    static char folderAndName[FS_OS_PATH_SIZE];
    char cleanName[FS_OS_PATH_SIZE];
    char osPath[FS_OS_PATH_SIZE];
    const SearchPathNode *node = FS_FindLooseFileNode(name, cleanName, osPath);
    if (!node)
        return nullptr;
    Com_FormatBuffer(folderAndName, sizeof(folderAndName), "%s/%s", node->folder->name, name);
    return folderAndName;
}

bool FS_SetOwnerReadBit(const char *name, bool clear)
{
    char osPath[FS_OS_PATH_SIZE];
    if (!FS_BuildHomeFilePath(name, fs_gamedir, osPath))
        return false;
    struct stat status;
    if (stat(osPath, &status) != 0)
        return false;
    mode_t mode = status.st_mode & 07777;
    mode = clear ? (mode & ~static_cast<mode_t>(0400)) : (mode | 0400);
    return chmod(osPath, mode) == 0;
}

void FS_AssertInitialized() {}

int FS_SV_FOpenFileRead(const char *name, FileHandle *handleOut)
{
    FS_AssertInitialized();
    *handleOut = 0;
    // The name may come from a client (downloads): one that could climb out
    // of the home, base or cd path is not looked up.
    char cleanName[FS_OS_PATH_SIZE];
    if (!name || !name[0] || !FS_CleanRelativeName(name, cleanName) || !cleanName[0])
        return 0;

    FileHandle handle = FS_HandleForFile(FS_THREAD_MAIN);
    if (!handle)
        return 0;
    FileHandleSlot *slot = &fs_handleSlots[handle];
    std::memset(slot, 0, sizeof(*slot));

    const char *home = Dvar_GetString(fs_homepath);
    const char *base = Dvar_GetString(fs_basepath);
    struct Attempt
    {
        const char *path;
        const char *debugText;
    };
    const Attempt attempts[] = {
        {home, "FS_SV_FOpenFileRead (fs_homepath): %s\n"},
        {I_CompareCaseless(base, home) ? base : "", "FS_SV_FOpenFileRead (fs_basepath): %s\n"},
        {Dvar_GetString(fs_cdpath), "FS_SV_FOpenFileRead (fs_cdpath) : %s\n"},
    };
    for (const Attempt &attempt : attempts)
    {
        char osPath[FS_OS_PATH_SIZE];
        if (!FS_BuildSVPath(attempt.path, cleanName, osPath))
            continue;
        if (Dvar_GetInt(fs_debug))
            Com_PrintToChannel(CON_CHANNEL_FILES, attempt.debugText, osPath);
        FILE *file = FS_OpenLooseFile(osPath);
        slot->sync = 0;
        if (!file)
            continue;
        slot->file = file;
        I_CopyBounded(slot->name, cleanName, sizeof(slot->name));
        *handleOut = handle;
        return Sys_FileLength(file);
    }
    return 0;
}

FileHandle FS_SV_FOpenFileWrite(const char *name)
{
    FS_AssertInitialized();
    char osPath[FS_OS_PATH_SIZE];
    if (!FS_BuildSVPath(Dvar_GetString(fs_homepath), name, osPath))
        return 0;
    FileHandle handle = FS_HandleForFile(FS_THREAD_MAIN);
    if (!handle)
        return 0;
    if (Dvar_GetInt(fs_debug))
        Com_PrintToChannel(CON_CHANNEL_FILES, "FS_SV_FOpenFileWrite: %s\n", osPath);
    if (FS_MakeParentDirs(osPath))
        return 0;
    Com_PrintDeveloperToChannel(CON_CHANNEL_FILES, "writing to: %s\n", osPath);
    FILE *file = Sys_FileOpenWrite(osPath);
    if (!file)
        return 0;
    return FS_StoreWriteStream(handle, file, name);
}

void FS_SV_Rename(const char *from, const char *to)
{
    FS_AssertInitialized();
    char fromPath[FS_OS_PATH_SIZE];
    char toPath[FS_OS_PATH_SIZE];
    const char *home = Dvar_GetString(fs_homepath);
    if (!FS_BuildSVPath(home, from, fromPath) || !FS_BuildSVPath(home, to, toPath))
        return;
    if (Dvar_GetInt(fs_debug))
        Com_PrintToChannel(CON_CHANNEL_FILES, "FS_SV_Rename: %s --> %s\n", fromPath, toPath);
    if (FS_RefuseRelativePath(fromPath) || FS_RefuseRelativePath(toPath))
        return;
    FS_RenameOSPath(fromPath, toPath, false);
}

bool FS_SV_FileExists(const char *name)
{
    FS_AssertInitialized();
    char osPath[FS_OS_PATH_SIZE];
    return FS_BuildSVPath(Dvar_GetString(fs_homepath), name, osPath) && !FS_RefuseRelativePath(osPath) &&
           FS_OSPathExists(osPath);
}
