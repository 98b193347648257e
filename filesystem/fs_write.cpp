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
#include <cstring>

namespace
{
// Builds home/folder/name; false (with a warning) when the path is refused or
// there is no home path to write into.
bool FS_BuildHomeWritePath(const char *name, const char *folder, char *osPath, int quiet, const char *debugText)
{
    const char *home = FS_DvarText(fs_homepath);
    if (!home[0] || !name || !name[0])
    {
        Com_PrintWarningToChannel(CON_CHANNEL_FILES, "WARNING: no home path to write \"%s\" into\n",
                                  name ? name : "");
        return false;
    }
    FS_BuildOSPath(home, folder, name, osPath, quiet);
    if (!osPath[0])
        return false;
    if (FS_DvarInt(fs_debug))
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
} // namespace

FileHandle FS_FOpenFileWrite(const char *name)
{
    char osPath[FS_OS_PATH_SIZE];
    if (!FS_BuildHomeWritePath(name, fs_gamedir, osPath, 0, "FS_FOpenFileWrite: %s\n"))
        return 0;
    FileHandle handle = FS_HandleForFile(FS_THREAD_MAIN);
    if (!handle)
        return 0;
    FILE *file = Sys_FileOpenWriteText(osPath);
    if (!file)
        return 0;
    return FS_StoreWriteStream(handle, file, name);
}

FileHandle FS_FOpenFileAppend(const char *name)
{
    char osPath[FS_OS_PATH_SIZE];
    if (!FS_BuildHomeWritePath(name, fs_gamedir, osPath, 0, "FS_FOpenFileAppend: %s\n"))
        return 0;
    int threadType = Sys_OnMainThread() ? FS_THREAD_MAIN : FS_THREAD_PARSER;
    FileHandle handle = FS_HandleForFile(threadType);
    if (!handle)
        return 0;
    FILE *file = Sys_FileOpenAppend(osPath);
    if (!file)
        return 0;
    return FS_StoreWriteStream(handle, file, name);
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
    char text[4096];
    va_list args;
    va_start(args, fmt);
    Com_FormatBufferV(text, sizeof(text), fmt, args);
    va_end(args);
    FileHandleSlot *slot = FS_WriteSlotOf(handle);
    if (!slot)
        return;
    FILE *file = static_cast<FILE *>(slot->file);
    FS_WriteAll(file, text, static_cast<int>(std::strlen(text)));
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
    FS_BuildOSPath(FS_DvarText(fs_homepath), folder, name, osPath, 1);
    if (osPath[0])
        FS_RemoveOSPath(osPath);
    return false;
}

bool FS_WriteFile(const char *name, const void *data, int length)
{
    return FS_WriteFileToDir(name, fs_gamedir, data, length);
}
