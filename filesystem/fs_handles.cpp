// File-handle slots and reading: the name check, the lookup over the search
// path, and the operations on an open handle.  A slot holds either an OS
// stream or an open entry of an archive; an archive's own reader serves one
// slot at a time and every other concurrent reader gets a private copy.
#include "filesystem/fs_local.h"

#include "universal/com_error.h"
#include "universal/com_memory.h"
#include "universal/com_print.h"
#include "universal/com_string.h"
#include "universal/dvar.h"
#include "universal/sys_thread.h"

#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

// A slot is free while its file pointer is null, and closing clears the whole slot. Slot 0 is not
// handed out, so that 0 can stand for failure.
FileHandleSlot fs_handleSlots[FS_HANDLE_SLOTS];
// Number of FS_ReadFile buffers not yet returned through FS_FreeFileBuffer. It is a plain counter
// without atomic access.
int32_t fs_loadStack;

namespace
{
// Both ends are inclusive.
struct SlotRange
{
    int first;
    int last;
};

// The ranges do not overlap, so threads of different kinds cannot pick the same slot although the
// search in FS_HandleForFile takes no lock. Any kind not named here, including FS_THREAD_REQUEST,
// shares the single slot 60.
SlotRange FS_SlotRangeOf(int threadType)
{
    switch (threadType)
    {
    case FS_THREAD_MAIN:
        return {1, 49};
    case FS_THREAD_SLOT12:
        return {50, 59};
    case FS_THREAD_PARSER:
        return {61, 61};
    default:
        return {60, 60};
    }
}

// Common gate of the handle operations: zero, a number out of range and a closed handle all give
// null, which the callers turn into their own failure value.
FileHandleSlot *FS_SlotOf(FileHandle handle)
{
    if (handle <= 0 || handle >= FS_HANDLE_SLOTS || !fs_handleSlots[handle].file)
        return nullptr;
    return &fs_handleSlots[handle];
}

// Valid only when slot->archive is set; otherwise the same pointer is an OS stream.
ZipReader *FS_SlotReader(const FileHandleSlot *slot) { return static_cast<ZipReader *>(slot->file); }

bool FS_EndsWithCaseless(const char *text, const char *tail)
{
    size_t length = std::strlen(text), tailLength = std::strlen(tail);
    // The length test must come first, or the pointer would start before a text shorter than the
    // tail.
    return length >= tailLength && !I_CompareCaseless(text + length - tailLength, tail);
}

// Loose files that any folder may hold even when loose files are refused.
bool FS_IsAlwaysLooseName(const char *name)
{
    // The whole name has to match, so a ban.txt inside a subfolder is not covered.
    if (!I_CompareCaseless(name, "ban.txt"))
        return true;
    const char *dot = std::strrchr(name, '.');
    const char *slash = std::strrchr(name, '/');
    // The dot must come after the last slash: "a.cfg/b" has no extension, while "scripts/x.CFG"
    // counts as cfg.
    return dot && (!slash || dot > slash) && !I_CompareCaseless(dot + 1, "cfg");
}

// Opening a file of these kinds does not mark its archive as referenced; see FS_OpenArchiveEntry.
bool FS_IsUnreferencedExtension(const char *name)
{
    static const char *const extensions[] = {".hlsl", ".txt", ".cfg", ".levelshots", ".menu", ".arena", ".str"};
    for (const char *extension : extensions)
    {
        if (FS_EndsWithCaseless(name, extension))
            return true;
    }
    return false;
}

// Opens and closes the file through FS_OpenLooseFile, so a folder of that name does not count here
// either.
bool FS_LooseFileExists(const SearchPathNode *node, const char *name, int threadType)
{
    char osPath[FS_OS_PATH_SIZE];
    FS_BuildOSPath(node->folder->path, node->folder->name, name, osPath, threadType);
    FILE *file = FS_OpenLooseFile(osPath);
    if (!file)
        return false;
    Sys_FileClose(file);
    return true;
}

// The bucket only narrows the search, because different names can share it; FS_FilenameCompare
// returning zero decides the match.
const ArchiveEntry *FS_FindArchiveEntry(const ArchiveRecord *archive, const char *name)
{
    uint32_t bucket = FS_ArchiveNameHash(name, archive->hashSize);
    for (const ArchiveEntry *entry = archive->hashTable[bucket]; entry; entry = entry->next)
    {
        if (!FS_FilenameCompare(entry->name, name))
            return entry;
    }
    return nullptr;
}

// Two conditions must meet. Some restriction has to be in force (main folder, fs_restrict or a
// pure list), and the file must have no exemption through a localized folder, a pure-exempt folder
// or its own name. With no restriction in force, nothing is refused.
bool FS_LooseFileRefused(const SearchPathNode *node, const char *name)
{
    if (!(node->mainFolder || Dvar_GetBool(fs_restrict) || FS_PureListActive()))
        return false;
    return !node->localized && !node->pureExempt && !FS_IsAlwaysLooseName(name);
}

// Fills the slot and returns the uncompressed size, or -1 with the handle zeroed when no reader
// could be had. The caller has already found the entry and picked a free slot.
int FS_OpenArchiveEntry(SearchPathNode *node, const ArchiveEntry *entry, const char *name, FileHandle handle,
                        FileHandle *handleOut, int threadType)
{
    ArchiveRecord *archive = node->archive;
    FileHandleSlot *slot = &fs_handleSlots[handle];

    // The flag lets each archive be reported as referenced once, by its first file with a
    // qualifying extension.
    if (!archive->referenced && !FS_IsUnreferencedExtension(name))
    {
        FS_AddReferencedArchive(node);
        archive->referenced = 1;
    }

    ZipReader *reader;
    int32_t expected = 0;
    // Exactly one opener can turn inUse from 0 to 1, and that one gets the archive's own reader.
    // Anyone arriving before it is released, even the same thread opening a second file, takes the
    // other branch. The acquire pairs with the release in FS_CloseHandle, so the new owner sees
    // the reader as the last one left it.
    if (__atomic_compare_exchange_n(&archive->inUse, &expected, 1, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE))
    {
        reader = archive->reader;
        slot->privateReader = 0;
    }
    else
    {
        reader = Zip_Reopen(archive->osPath, archive->reader);
        if (!reader)
        {
            // A worker thread gets an ordinary failure it can handle; on the main thread the same
            // failure is fatal.
            if (threadType != FS_THREAD_MAIN)
            {
                std::memset(slot, 0, sizeof(*slot));
                *handleOut = 0;
                return -1;
            }
            Com_RaiseError(ERR_FATAL, "\025Couldn't reopen %s", archive->osPath);
        }
        slot->privateReader = 1;
    }
    // From here on the slot counts as taken.
    slot->file = reader;
    I_CopyBounded(slot->name, name, sizeof(slot->name));
    slot->archive = archive;

    // The slot's own reader is positioned: a private copy never moves the
    // archive's reader, which another slot may be reading through.
    Zip_SetEntryPosition(reader, entry->position);
    Zip_OpenEntry(reader);
    // Kept so that FS_SeekHandle can return to the start of the entry.
    slot->entryPosition = entry->position;

    if (Dvar_GetInt(fs_debug) && threadType == FS_THREAD_MAIN)
        Com_PrintToChannel(CON_CHANNEL_FILES, "FS_FOpenFileRead: %s (found in '%s')\n", name, archive->osPath);
    // The handle stays open in this case and must still be closed. A length of 0 is thus not proof
    // of an empty file, which is why FS_ReadFile also checks openEntry.
    if (!reader->currentEntryValid)
        return 0;
    // Sizes beyond the signed range cannot be handed to readers.
    uint32_t size = reader->currentInfo.uncompressedSize;
    return size > 0x7fffffffu ? 0x7fffffff : static_cast<int>(size);
}

// Returning -1 leaves the slot untouched, so FS_FOpenFileRead can try the same handle on the next
// node.
int FS_OpenFolderFile(const SearchPathNode *node, const char *name, FileHandle handle, int threadType)
{
    char osPath[FS_OS_PATH_SIZE];
    FS_BuildOSPath(node->folder->path, node->folder->name, name, osPath, threadType);
    FILE *file = FS_OpenLooseFile(osPath);
    if (!file)
        return -1;

    FileHandleSlot *slot = &fs_handleSlots[handle];
    if (!node->localized && !node->pureExempt && !FS_IsAlwaysLooseName(name))
        fs_fakeChecksum = std::rand() + 1;
    slot->file = file;
    // A null archive is what tells the other operations that this slot holds an OS stream.
    slot->archive = nullptr;
    slot->privateReader = 0;
    I_CopyBounded(slot->name, name, sizeof(slot->name));

    if (Dvar_GetInt(fs_debug) && threadType == FS_THREAD_MAIN)
        Com_PrintToChannel(CON_CHANNEL_FILES, "FS_FOpenFileRead: %s (found in '%s/%s')\n", name, node->folder->path,
                           node->folder->name);
    // With fs_copyfiles on, a file found under fs_cdpath is also copied to the same relative place
    // under fs_basepath.
    if (Dvar_GetBool(fs_copyfiles) && !I_CompareCaseless(node->folder->path, Dvar_GetString(fs_cdpath)))
    {
        char copyPath[FS_OS_PATH_SIZE];
        FS_BuildOSPath(Dvar_GetString(fs_basepath), node->folder->name, name, copyPath, threadType);
        if (copyPath[0])
            FS_CopyFile(osPath, copyPath);
    }
    return Sys_FileLength(file);
}

// Answers 1 or -1, not a length. Pure-list and loose-file rules are not applied, so a file can be
// reported present that a real open would refuse.
int FS_TestFileExists(const char *name, int threadType)
{
    for (SearchPathNode *node = fs_searchPaths; node; node = node->next)
    {
        if (!FS_UseSearchPath(node))
            continue;
        if (node->archive)
        {
            if (FS_FindArchiveEntry(node->archive, name))
                return 1;
        }
        else if (node->folder && FS_LooseFileExists(node, name, threadType))
        {
            return 1;
        }
    }
    return -1;
}
}  // namespace

// Opens a regular file for reading; a folder of that name is not a file.
FILE *FS_OpenLooseFile(const char *osPath)
{
    // An empty path is how the callers of FS_BuildOSPath recognise that no usable path was built.
    if (!osPath[0])
        return nullptr;
    FILE *file = Sys_FileOpenRead(osPath);
    if (!file)
        return nullptr;
    struct stat status;
    // On POSIX systems fopen can succeed on a directory in read mode, so the type has to be
    // checked. Asking the open stream rather than the path guarantees that the answer concerns the
    // very file being returned.
    if (fstat(fileno(file), &status) != 0 || !S_ISREG(status.st_mode))
    {
        Sys_FileClose(file);
        return nullptr;
    }
    return file;
}

// Turns a caller's name into the relative form used for lookups: leading separators go,
// backslashes become slashes and runs of them shrink to one, so "\\maps\\\\mp//x.gsc" becomes
// "maps/mp/x.gsc". On false, `out` may be partly written and unterminated and must not be used.
bool FS_CleanRelativeName(const char *name, char *out)
{
    const char *in = name;
    while (*in == '/' || *in == '\\')
        in++;
    int length = 0;
    while (*in)
    {
        char c = *in;
        if (c == '.')
        {
            // Two dots in a row are refused wherever they stand, which stops a name from climbing
            // out of its folder but also rejects "a..b".
            if (in[1] == '.')
                return false;
            // A dot that ends a path component is dropped, so "notes." is looked up as "notes".
            if (!in[1] || in[1] == '/' || in[1] == '\\')
            {
                in++;
                continue;
            }
        }
        else if (c == ':' && in[1] == ':')
        {
            // Only a double colon is refused; a single one is copied like any other character.
            return false;
        }
        // Keeps one byte free for the terminator. A name that is too long fails instead of being
        // cut to a different one.
        if (length >= FS_OS_PATH_SIZE - 1)
            return false;
        if (c == '/' || c == '\\')
        {
            out[length++] = '/';
            while (*in == '/' || *in == '\\')
                in++;
            continue;
        }
        out[length++] = c;
        in++;
    }
    out[length] = 0;
    return true;
}

// Finds a free slot in the thread's range but does not reserve it; the slot becomes taken only
// when the open stores a file in it. A second call before that returns the same number.
FileHandle FS_HandleForFile(int threadType)
{
    SlotRange range = FS_SlotRangeOf(threadType);
    for (int i = range.first; i <= range.last; i++)
    {
        if (!fs_handleSlots[i].file)
            return i;
    }
    // Running out on the main thread lists every slot, to show which files were left open, and
    // then raises an error. Other threads get a warning and 0.
    if (threadType == FS_THREAD_MAIN)
    {
        for (int i = 1; i < FS_HANDLE_SLOTS; i++)
            Com_PrintToChannel(CON_CHANNEL_FILES, "FILE %2i: '%s' 0x%x\n", i, fs_handleSlots[i].name,
                               static_cast<unsigned>(reinterpret_cast<uintptr_t>(fs_handleSlots[i].file)));
        Com_RaiseError(ERR_DROP, "\025FS_HandleForFile: none free");
    }
    Com_PrintWarningToChannel(CON_CHANNEL_FILES, "FILE %2i: '%s' 0x%x\n", range.first, fs_handleSlots[range.first].name,
                              static_cast<unsigned>(reinterpret_cast<uintptr_t>(fs_handleSlots[range.first].file)));
    Com_PrintWarningToChannel(CON_CHANNEL_FILES, "FS_HandleForFile: none free (%d)\n", threadType);
    return 0;
}

// Searches the path in order and opens the first acceptable match. Returns the length, -1 when
// nothing was found or opened, or -2 when only a refused loose file exists. On failure the handle
// is set to 0. A null handleOut turns the call into an existence test that returns 1 or -1.
int FS_FOpenFileRead(const char *name, FileHandle *handleOut, int threadType)
{
    char cleanName[FS_OS_PATH_SIZE];
    if (!name || !FS_CleanRelativeName(name, cleanName))
    {
        if (handleOut)
            *handleOut = 0;
        return -1;
    }
    if (!handleOut)
        return FS_TestFileExists(cleanName, threadType);

    FileHandle handle = FS_HandleForFile(threadType);
    *handleOut = handle;
    if (!handle)
        return -1;

    const ArchiveRecord *impureArchive = nullptr;
    bool refusedExists = false;
    for (SearchPathNode *node = fs_searchPaths; node; node = node->next)
    {
        if (!FS_UseSearchPath(node))
            continue;
        if (node->archive)
        {
            const ArchiveEntry *entry = FS_FindArchiveEntry(node->archive, cleanName);
            if (!entry)
                continue;
            // An unlisted archive is passed over, not treated as an error yet: a later node may
            // still supply the file. Localized archives are exempt from the check.
            if (!node->localized && !fs_pureCheckSkip && FS_PureListActive() &&
                !FS_ChecksumOnPureList(node->archive->checksum))
            {
                impureArchive = node->archive;
                continue;
            }
            return FS_OpenArchiveEntry(node, entry, cleanName, handle, handleOut, threadType);
        }
        if (!node->folder)
            continue;
        if (FS_LooseFileRefused(node, cleanName))
        {
            // Remembered so that the caller hears why the file was not opened;
            // once one refused folder holds it, no other is tested.
            if (!refusedExists)
                refusedExists = FS_LooseFileExists(node, cleanName, threadType);
            continue;
        }
        // A folder without the file returns -1 and the search goes on; a length of 0 is a
        // successful open of an empty file.
        int length = FS_OpenFolderFile(node, cleanName, handle, threadType);
        if (length >= 0)
            return length;
    }

    if (Dvar_GetInt(fs_debug) && threadType == FS_THREAD_MAIN)
        Com_PrintToChannel(CON_CHANNEL_FILES, "Can't find %s\n", name);
    *handleOut = 0;
    // Reached only after the whole path failed to supply the file, so an unlisted copy does no
    // harm when an acceptable one exists.
    if (impureArchive)
        Com_RaiseError(ERR_DROP, "%s\n%s", "Impure client detected. Invalid .ZQD files referenced!",
                       impureArchive->osPath);
    if (refusedExists)
    {
        if (FS_PureListActive() || Dvar_GetBool(fs_restrict))
            Com_PrintErrorToChannel(CON_CHANNEL_FILES, "Error: %s must be in an ZQD\n", name);
        else
            Com_PrintErrorToChannel(CON_CHANNEL_FILES, "Error: %s must be in an ZQD or not in the main directory\n",
                                    name);
        return -2;
    }
    return -1;
}

int FS_FOpenFileReadMain(const char *name, FileHandle *handleOut)
{
    return FS_FOpenFileRead(name, handleOut, FS_THREAD_MAIN);
}

int FS_FOpenFileReadForType1(const char *name, FileHandle *handleOut)
{
    return FS_FOpenFileRead(name, handleOut, FS_THREAD_SLOT12);
}

int FS_FOpenFileReadForType2(const char *name, FileHandle *handleOut)
{
    return FS_FOpenFileRead(name, handleOut, FS_THREAD_REQUEST);
}

// Picks the slot range from the calling thread. An unrecognised thread fails outright, because
// borrowing another thread's range could lead two threads to the same slot.
int FS_FOpenFileReadCurrentThread(const char *name, FileHandle *handleOut)
{
    if (Sys_OnMainThread())
        return FS_FOpenFileRead(name, handleOut, FS_THREAD_MAIN);
    if (Sys_OnThreadSlot12())
        return FS_FOpenFileRead(name, handleOut, FS_THREAD_SLOT12);
    if (Sys_OnParserThread())
        return FS_FOpenFileRead(name, handleOut, FS_THREAD_PARSER);
    Com_PrintErrorToChannel(CON_CHANNEL_ERROR, "FS_FOpenFileReadCurrentThread for an unknown thread\n");
    if (handleOut)
        *handleOut = 0;
    return -1;
}

bool FS_FileExists(const char *name) { return FS_FOpenFileRead(name, nullptr, FS_THREAD_MAIN) != -1; }

// True only when the file can be opened and has content. The handle needs no initial value, since
// FS_FOpenFileRead writes it on its failure paths too.
bool FS_FileSysCheckExists()
{
    FileHandle handle;
    int length = FS_FOpenFileRead("fileSysCheck.cfg", &handle, FS_THREAD_MAIN);
    if (handle)
        FS_CloseHandle(handle);
    return handle && length > 0;
}

// Returns the number of bytes delivered, which can be less than asked; a closed handle or a length
// of zero or less gives 0. Archive entries are read with a single call whose result is passed on
// as it is.
int FS_Read(void *buffer, int length, FileHandle handle)
{
    FileHandleSlot *slot = FS_SlotOf(handle);
    if (!slot || length <= 0)
        return 0;
    if (slot->archive)
        return Zip_ReadEntry(FS_SlotReader(slot), buffer, static_cast<uint32_t>(length));

    FILE *file = static_cast<FILE *>(slot->file);
    char *out = static_cast<char *>(buffer);
    int done = 0;
    bool retried = false;
    while (done < length)
    {
        int count = Sys_FileRead(out + done, length - done, file);
        if (count == 0)
        {
            // One empty read is forgiven per call, a second ends it. For 100 bytes, reads of 60, 0
            // and 40 return 100, while 60, 0 and 0 return 60.
            if (retried)
                return done;
            retried = true;
            continue;
        }
        // An error from the stream is not passed on; the caller sees only a short count.
        if (count < 0)
            return done;
        done += count;
    }
    return length;
}

// Returns 0 on success for archive entries and -1 on failure. An entry can only be read forwards,
// so moving ahead means reading and discarding, and moving back means reopening it and reading up
// to the target. Backward seeks in large entries are therefore costly.
int FS_SeekHandle(FileHandle handle, int offset, int origin)
{
    FileHandleSlot *slot = FS_SlotOf(handle);
    if (!slot)
        return -1;
    if (!slot->archive)
        return Sys_FileSeek(static_cast<FILE *>(slot->file), offset, origin);

    ZipReader *reader = FS_SlotReader(slot);
    // Selects the entry again by its saved position and starts it from the first byte.
    auto reopen = [&]() {
        Zip_SetEntryPosition(reader, slot->entryPosition);
        return Zip_OpenEntry(reader);
    };
    if (origin == FS_SEEK_SET && offset == 0)
        return reopen();
    if (origin == FS_SEEK_CUR && offset == 0)
        return 0;

    int64_t current = Zip_Tell(reader);
    int64_t size = reader->currentEntryValid ? reader->currentInfo.uncompressedSize : 0;
    int64_t target;
    switch (origin)
    {
    case FS_SEEK_CUR:
        target = current + offset;
        break;
    case FS_SEEK_END:
        // The offset is added, as with fseek, so a place before the end needs a negative one: size
        // 1000 with offset -10 aims at 990.
        target = size + offset;
        break;
    case FS_SEEK_SET:
        target = offset;
        break;
    default:
        return -1;
    }
    // Before the start of the entry is no position.
    if (target < 0)
        return -1;
    int64_t skip;
    // At 600, a move of -100 aims at 500, so the entry is reopened and 500 bytes are skipped. A
    // move of +100 aims at 700 and just skips 100. An unknown current position also forces the
    // reopen.
    if (current < 0 || target < current)
    {
        if (reopen() != ZIP_OK)
            return -1;
        skip = target;
    }
    else
    {
        skip = target - current;
    }
    if (skip == 0)
        return 0;
    if (skip > 0x7fffffff)
        skip = 0x7fffffff;
    // The null buffer makes this a skip: the data is consumed but not stored.
    int read = Zip_ReadEntry(reader, nullptr, static_cast<uint32_t>(skip));
    return read > 0 ? 0 : -1;
}

int FS_HandleTell(FileHandle handle)
{
    FileHandleSlot *slot = FS_SlotOf(handle);
    if (!slot)
        return -1;
    if (slot->archive)
        return Zip_Tell(FS_SlotReader(slot));
    return Sys_FileTell(static_cast<FILE *>(slot->file));
}

// A handle that is not open gives -1, while an archive entry whose record could not be read gives
// 0.
int FS_HandleLength(FileHandle handle)
{
    FileHandleSlot *slot = FS_SlotOf(handle);
    if (!slot)
        return -1;
    if (slot->archive)
    {
        const ZipReader *reader = FS_SlotReader(slot);
        return reader->currentEntryValid ? static_cast<int>(reader->currentInfo.uncompressedSize) : 0;
    }
    return Sys_FileLength(static_cast<FILE *>(slot->file));
}

void FS_HandleFlush(FileHandle handle)
{
    FileHandleSlot *slot = FS_SlotOf(handle);
    // Archive entries are only read, so there is nothing to flush for them.
    if (slot && !slot->archive)
        std::fflush(static_cast<FILE *>(slot->file));
}

// Null for archive entries as well as for closed handles. The slot still owns the stream, so it
// must be closed through FS_CloseHandle.
FILE *FS_HandleFile(FileHandle handle)
{
    FileHandleSlot *slot = FS_SlotOf(handle);
    return slot && !slot->archive ? static_cast<FILE *>(slot->file) : nullptr;
}

// Points into the slot, so the text is gone once the handle is closed. An invalid handle gives an
// empty string rather than null.
const char *FS_HandleName(FileHandle handle)
{
    FileHandleSlot *slot = FS_SlotOf(handle);
    return slot ? slot->name : "";
}

// Calling it on a handle that is 0 or already closed does nothing.
void FS_CloseHandle(FileHandle handle)
{
    FileHandleSlot *slot = FS_SlotOf(handle);
    if (!slot)
        return;
    if (slot->archive)
    {
        ZipReader *reader = FS_SlotReader(slot);
        // The entry must be closed before inUse is released below, since another thread may claim
        // the shared reader the moment the flag drops. A private copy belongs to this slot alone
        // and is closed altogether.
        Zip_CloseEntry(reader);
        if (slot->privateReader)
            Zip_Close(reader);
        else
            __atomic_store_n(&slot->archive->inUse, 0, __ATOMIC_RELEASE);
    }
    else
    {
        Sys_FileClose(static_cast<FILE *>(slot->file));
    }
    // Clearing comes last because the steps above still need the fields. It frees the slot and
    // also removes its keptOpen mark.
    std::memset(slot, 0, sizeof(*slot));
}

void FS_CloseFileHandle(FileHandle handle) { FS_CloseHandle(handle); }

void FS_CloseAllHandles()
{
    for (FileHandle handle = 1; handle < FS_HANDLE_SLOTS; handle++)
    {
        // Free slots pass this test too, but FS_CloseHandle ignores them.
        if (!fs_handleSlots[handle].keptOpen)
            FS_CloseHandle(handle);
    }
}

// Protects the handle from FS_CloseAllHandles only; a direct FS_CloseHandle still closes it.
void FS_KeepOpenAcrossRestarts(FileHandle handle)
{
    if (handle > 0 && handle < FS_HANDLE_SLOTS && fs_handleSlots[handle].file)
        fs_handleSlots[handle].keptOpen = 1;
}

// Loads a whole file into temporary memory, adds a zero byte after it and returns the length
// without that byte. The caller owns the buffer and gives it back with FS_FreeFileBuffer. Failure
// returns -1 and sets a given buffer pointer to null. With a null bufferOut only the length is
// returned and nothing is allocated.
int FS_ReadFile(const char *name, void **bufferOut)
{
    if (!name || !name[0])
        Com_RaiseError(ERR_FATAL, "\025FS_ReadFile with empty name\n");

    FileHandle handle;
    int length = FS_FOpenFileRead(name, &handle, FS_THREAD_MAIN);
    if (!handle)
    {
        if (bufferOut)
            *bufferOut = nullptr;
        return -1;
    }
    if (!bufferOut)
    {
        FS_CloseHandle(handle);
        return length;
    }

    const FileHandleSlot *slot = &fs_handleSlots[handle];
    // Tells an entry that failed to open from a truly empty one, as both can show a length of 0.
    bool entryUnreadable = slot->archive && !FS_SlotReader(slot)->openEntry;
    // 0x7fffffff is the value FS_OpenArchiveEntry uses for sizes it had to cap, and length + 1
    // below would overflow with it.
    if (length < 0 || length == 0x7fffffff || entryUnreadable)
    {
        // A damaged archive entry (or a size no buffer can hold) is reported,
        // not handed out as an empty file.
        Com_PrintWarningToChannel(CON_CHANNEL_FILES, "WARNING: could not read %s\n", name);
        FS_CloseHandle(handle);
        *bufferOut = nullptr;
        return -1;
    }

    fs_loadStack++;
    // The additional byte holds the terminator, so even an empty file gets a valid buffer
    // containing "".
    char *buffer = static_cast<char *>(Hunk_AllocateTempMemory(length + 1));
    int read = FS_Read(buffer, length, handle);
    FS_CloseHandle(handle);
    if (read != length)
    {
        // A file that cannot be read whole is not handed out as if it were.
        Com_PrintWarningToChannel(CON_CHANNEL_FILES, "WARNING: could not read all of %s (%i of %i bytes)\n", name,
                                  read < 0 ? 0 : read, length);
        Hunk_FreeTempMemory(buffer);
        // Undoes the increment above, as the caller receives no buffer to give back.
        fs_loadStack--;
        *bufferOut = nullptr;
        return -1;
    }
    buffer[length] = 0;
    *bufferOut = buffer;
    return length;
}

// Must be called once for each buffer from FS_ReadFile, or the load count drifts. Null is ignored
// and does not change the count.
void FS_FreeFileBuffer(void *buffer)
{
    if (!buffer)
        return;
    fs_loadStack--;
    Hunk_FreeTempMemory(buffer);
}

int FS_LoadStack() { return fs_loadStack; }

// Only the count is reset; buffers still held are not freed.
void FS_ResetLoadStack() { fs_loadStack = 0; }

// One entry point for several modes: 0 reads, 1 writes into fs_gamedir, 2 and 3 append. Reading
// returns the result of FS_FOpenFileRead, while the other modes return 0 on success and -1 on
// failure.
int FSH_FOpenFile(const char *name, FileHandle *handleOut, int mode)
{
    int result = -1;
    FileHandle handle = 0;
    switch (mode)
    {
    case 0:
        result = FS_FOpenFileRead(name, handleOut, FS_THREAD_MAIN);
        // Without a place for the handle, mode 0 was just an existence test, so there is no slot
        // to fill in.
        if (!handleOut)
            return result;
        handle = *handleOut;
        break;
    case 1:
        handle = FS_FOpenFileWriteToDirForThread(name, fs_gamedir, FS_THREAD_MAIN);
        result = handle ? 0 : -1;
        break;
    case 2:
    case 3:
        handle = FS_FOpenFileAppend(name);
        result = handle ? 0 : -1;
        break;
    default:
        Com_RaiseError(ERR_FATAL, "\025FSH_FOpenFile: bad mode");
        return -1;
    }
    if (mode != 0 && handleOut)
        *handleOut = handle;
    if (handle)
    {
        // Holds the file length in read mode but 0 for files opened to write or append, whatever
        // their size on disk.
        fs_handleSlots[handle].fileSize = result;
        fs_handleSlots[handle].streamed = 0;
        // The only difference between modes 2 and 3: the file is opened the same way, but 3 marks
        // the slot with sync.
        fs_handleSlots[handle].sync = mode == 3 ? 1 : 0;
    }
    return result;
}
