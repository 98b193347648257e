// The BSP map file: the one loaded copy, its lump directory, single lumps read
// straight from disk and the rewrite with one lump replaced.
#include "collision/cm_local.h"

#include "filesystem/filesystem.h"
#include "filesystem/fs_os.h"
#include "universal/com_checksum.h"
#include "universal/com_error.h"
#include "universal/com_memory.h"
#include "universal/com_string.h"

#include <cstring>

namespace
{
// Lump counts of the fixed directory, indexed by version.
constexpr int BSP_LUMP_COUNTS[BSP_VERSION + 1] = {
    -1, 0,  0,  0,  0,  0,  41, 41, 42, 43, 43, 43, 43, 44, 44, 44,
    46, 46, 47, 47, 47, 47, 47, 47, 47, 47, 47, 47, 47, 47, 47, 47,
};
// Up to this version the file has a table of length and offset pairs indexed by lump id. Above it,
// the file stores an entry count and then id and length pairs, and a lump's offset is the running
// sum of the lengths before it.
constexpr int BSP_LAST_FIXED_DIRECTORY_VERSION = 18;
// The largest count in BSP_LUMP_COUNTS up to version 18. It sizes alignedLumps, so it must grow if
// a fixed version with more lumps is added.
constexpr int BSP_MAX_FIXED_LUMPS = 47;

// A non-null buffer is the one sign that a map is loaded. Freeing leaves size and checksum as they
// were, so size means something only while buffer is set.
struct BspFileState
{
    char name[64];
    uint8_t *buffer;
    uint32_t size;
    int32_t checksum;
    int32_t lastLumpId;
    const void *lastLumpData;
    // Aligned copies of the fixed directory's lumps that start off their
    // elements' alignment, made on first use and freed with the buffer.
    uint8_t *alignedLumps[BSP_MAX_FIXED_LUMPS];
};
BspFileState com_bsp;

// Copies the bytes instead of casting the pointer, so p needs no alignment. The value is taken in
// the machine's own byte order.
uint32_t Bsp_ReadU32(const uint8_t *p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// Needs a loaded buffer; the callers test com_bsp.buffer first.
int Bsp_Version() { return static_cast<int>(Bsp_ReadU32(com_bsp.buffer + 4)); }

// Rounds up to a multiple of 4: 5 gives 8 and 8 stays 8. In 64 bits a length of 0xffffffff becomes
// 0x100000000 instead of wrapping to 0.
uint64_t Bsp_Align4(uint64_t n) { return (n + 3) & ~uint64_t(3); }

// Header size of the loaded buffer's directory form; 0 when the version is
// outside the accepted range.  Computed in 64 bits so that no count wraps.
uint64_t Bsp_HeaderSize(const uint8_t *buffer, uint32_t size)
{
    // The size test comes first, so that the ident and the version word are read only when both
    // are present.
    if (size < 8 || std::memcmp(buffer, "ZBSP", 4) != 0)
        return 0;
    const uint32_t version = Bsp_ReadU32(buffer + 4);
    // This range also keeps the version a valid index into BSP_LUMP_COUNTS.
    if (version < BSP_VERSION_MIN || version > BSP_VERSION)
        return 0;
    if (version <= BSP_LAST_FIXED_DIRECTORY_VERSION)
        return 8 + 8 * uint64_t(BSP_LUMP_COUNTS[version]);
    // The entry count itself is cut off. The huge value is larger than any file size, so
    // Com_IsBspHeaderInvalid rejects the buffer.
    if (size < 12)
        return UINT64_MAX;
    return 12 + 8 * uint64_t(Bsp_ReadU32(buffer + 8));
}

// Ends the life of every lump pointer handed out from this buffer, aligned copies included.
void Bsp_FreeBuffer()
{
    if (com_bsp.buffer)
        Z_FreeBlock(com_bsp.buffer);
    com_bsp.buffer = nullptr;
    // The loop takes references so that the nulls land in the array. A pointer left behind would
    // be freed twice, or returned as the next map's lump with that id.
    for (uint8_t *&copy : com_bsp.alignedLumps)
    {
        if (copy)
            Z_FreeBlock(copy);
        copy = nullptr;
    }
    com_bsp.name[0] = 0;
}

// Sets *count only after both checks pass: 48 bytes of 12-byte elements give 4. The offset is
// 64-bit, so adding the length cannot wrap past the size test.
const void *Bsp_CheckedLump(int id, uint64_t offset, uint64_t length, int elementSize, int *count)
{
    if (offset + length > com_bsp.size)
        Com_RaiseError(ERR_DROP, "\025LoadMap: lump %i extends past end of file", id);
    if (elementSize <= 0 || length % uint64_t(elementSize) != 0)
        Com_RaiseError(ERR_DROP, "\025LoadMap: lump %i has funny size", id);
    // The loaders read the elements in place, so a lump must start on its
    // elements' alignment (the largest power of two dividing their size, at
    // most 4).  The directory form places every lump at a multiple of 4; a
    // fixed directory may name any offset, and such a lump is read from an
    // aligned copy of its bytes.
    const uint64_t alignment = elementSize % 4 == 0 ? 4 : elementSize % 2 == 0 ? 2 : 1;
    *count = static_cast<int>(length / uint64_t(elementSize));
    // With 12-byte elements an offset of 1026 needs a copy (1026 % 4 is 2), while 2-byte elements
    // at the same offset are read in place. The id test keeps the index inside alignedLumps.
    if (offset % alignment != 0 && id >= 0 && id < BSP_MAX_FIXED_LUMPS)
    {
        uint8_t *&copy = com_bsp.alignedLumps[id];
        // The copy holds the whole lump whatever the element size, so later calls for the same id
        // can share it.
        if (!copy)
        {
            copy = static_cast<uint8_t *>(Z_MallocUncleared(static_cast<int>(length)));
            std::memcpy(copy, com_bsp.buffer + offset, size_t(length));
        }
        return copy;
    }
    return com_bsp.buffer + offset;
}

// A map name that may be rewritten: "maps/mp/<name>.mapbsp" where the name
// holds only letters, digits, '_' and '-'.
bool Bsp_IsSafeMapPath(const char *path)
{
    const char *prefix = "maps/mp/";
    const char *suffix = ".mapbsp";
    const size_t len = std::strlen(path);
    const size_t plen = std::strlen(prefix);
    const size_t slen = std::strlen(suffix);
    // Requires at least one character between prefix and suffix: they take 8 and 7, so 15
    // characters fail and 16 can pass. It also keeps len - slen from going below zero.
    if (len <= plen + slen || I_CompareCaselessN(path, prefix, static_cast<int>(plen)) != 0 ||
        I_CompareCaseless(path + len - slen, suffix) != 0)
        return false;
    // With no '/', '\\' or '.' accepted here, the name cannot step into another folder.
    for (size_t i = plen; i < len - slen; ++i)
    {
        const char c = path[i];
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-'))
            return false;
    }
    return true;
}

// A length of 0 writes nothing and succeeds, which empty padding relies on. On a short write the
// handle is closed before the error is raised, as the caller gets no chance to do it.
void Bsp_WriteChecked(FileHandle handle, const void *data, int length, const char *name)
{
    if (length > 0 && FS_WriteBuffer(data, length, handle) != length)
    {
        FS_CloseHandle(handle);
        Com_RaiseError(ERR_DROP, "Failed to open file %s for writing", name);
    }
}
}  // namespace

bool Com_IsBspLoaded() { return com_bsp.buffer != nullptr; }

// Version 0 is inside the range and returns the table's -1; versions outside it return 0.
int Com_BspLumpCountForVersion(int version)
{
    if (version < 0 || version > BSP_VERSION)
        return 0;
    return BSP_LUMP_COUNTS[version];
}

// Covers a bad ident or version (size 0) and a file shorter than its own directory. A version 18
// file needs at least 8 + 8 * 47 = 384 bytes.
bool Com_IsBspHeaderInvalid()
{
    if (!com_bsp.buffer)
        return true;
    const uint64_t header = Bsp_HeaderSize(com_bsp.buffer, com_bsp.size);
    return header == 0 || header > com_bsp.size;
}

void Com_ReadBspFile(const char *bspPath)
{
    FileHandle handle = 0;
    const int length = FS_FOpenFileReadMain(bspPath, &handle);
    if (length < 0 || !handle)
    {
        if (handle)
            FS_CloseHandle(handle);
        Com_RaiseError(ERR_DROP, "EXE_ERR_COULDNT_LOAD\025%s", bspPath);
    }
    // The previous map is dropped only once the new file has opened, so a missing file does not
    // reach this point.
    if (com_bsp.buffer)
        Bsp_FreeBuffer();
    com_bsp.size = static_cast<uint32_t>(length);
    // An empty file still gets one byte, so buffer is non-null and the header check below reports
    // it as a wrong version.
    com_bsp.buffer = static_cast<uint8_t *>(Z_MallocUncleared(length > 0 ? length : 1));
    const int got = length > 0 ? FS_Read(com_bsp.buffer, length, handle) : 0;
    FS_CloseHandle(handle);
    if (got != length)
    {
        Bsp_FreeBuffer();
        Com_RaiseError(ERR_DROP, "EXE_ERR_COULDNT_LOAD\025%s", bspPath);
    }
    com_bsp.checksum = static_cast<int32_t>(Com_Crc32(com_bsp.buffer, length, 0));
    // Com_FindBspLump indexes the directory and the lump count table without checking them again,
    // so no buffer may stay loaded that fails here.
    if (Com_IsBspHeaderInvalid())
    {
        Bsp_FreeBuffer();
        Com_RaiseError(ERR_DROP, "EXE_ERR_WRONG_MAP_VERSION_NUM\025%s", bspPath);
    }
    // The name is stored last, so it is set only for an accepted map; Bsp_FreeBuffer leaves it
    // empty on the failing paths.
    I_CopyBounded(com_bsp.name, bspPath, sizeof(com_bsp.name));
}

void Com_UnloadBsp() { Bsp_FreeBuffer(); }

void Com_FreeBspFile() { Com_ClearBspOnError(); }

void Com_ClearBspOnError()
{
    com_bsp.lastLumpData = nullptr;
    if (com_bsp.buffer)
        Bsp_FreeBuffer();
}

// Returns null with *count 0 when no map is loaded or the lump is missing or empty; a lump with a
// bad size or range raises an error instead. The result points into memory owned by com_bsp and
// must not be freed by the caller.
const void *Com_FindBspLump(int id, int elementSize, int *count)
{
    *count = 0;
    if (!com_bsp.buffer)
        return nullptr;
    const int version = Bsp_Version();
    if (version > BSP_LAST_FIXED_DIRECTORY_VERSION)
    {
        const uint32_t entries = Bsp_ReadU32(com_bsp.buffer + 8);
        // Lump data starts right after the directory. With 2 entries that is byte 28, and if the
        // first lump is 5 bytes long the second starts at 36.
        uint64_t offset = 12 + 8 * uint64_t(entries);
        for (uint32_t i = 0; i < entries; ++i)
        {
            const uint8_t *entry = com_bsp.buffer + 12 + 8 * i;
            const uint32_t entryId = Bsp_ReadU32(entry);
            const uint32_t length = Bsp_ReadU32(entry + 4);
            if (entryId == static_cast<uint32_t>(id))
            {
                if (length == 0)
                    return nullptr;
                return Bsp_CheckedLump(id, offset, length, elementSize, count);
            }
            // Entries that don't match must still be added, padding included, or the offsets of
            // all later lumps would be wrong.
            offset += Bsp_Align4(length);
        }
        return nullptr;
    }
    if (id < 0 || id >= BSP_LUMP_COUNTS[version])
        return nullptr;
    // Here the length comes before the offset. Id 39 has its entry at 8 + 8 * 39 = 320, with the
    // length at 320 and the offset at 324.
    const uint8_t *entry = com_bsp.buffer + 8 + 8 * id;
    const uint32_t length = Bsp_ReadU32(entry);
    const uint32_t offset = Bsp_ReadU32(entry + 4);
    if (length == 0)
        return nullptr;
    return Bsp_CheckedLump(id, offset, length, elementSize, count);
}

// An element size of 1 divides any length, so the size check cannot raise an error here.
bool Com_BspHasLump(int id)
{
    int count = 0;
    return Com_FindBspLump(id, 1, &count) != nullptr && count > 0;
}

// The length is the stored byte count, 0 when the result is null; length itself may be null.
const char *Com_GetBspEntityString(int *length)
{
    int count = 0;
    const char *text = static_cast<const char *>(Com_FindBspLump(39, 1, &count));
    if (length)
        *length = count;
    return text;
}

int Com_GetBspVersion() { return com_bsp.buffer ? Bsp_Version() : 0; }

// Still gives the last read file's checksum after the map is unloaded.
int Com_GetBspChecksum() { return com_bsp.checksum; }

namespace
{
// The handle stays open on every return, null or not, and the caller closes it. Only the error
// path closes it here, because the caller's close is then not reached.
const void *Bsp_ReadLumpFromFile(FileHandle handle, int id, uint32_t offset, uint32_t length, int elementSize,
                                 int *count)
{
    if (length == 0)
        return nullptr;
    if (elementSize <= 0 || length % uint32_t(elementSize) != 0)
    {
        FS_CloseHandle(handle);
        Com_RaiseError(ERR_DROP, "\025LoadMap: lump %i has funny size", id);
    }
    if (length > 0x7fffffffu || FS_SeekHandle(handle, static_cast<int>(offset), FS_SEEK_SET) != 0)
        return nullptr;
    // The range is checked against the file before allocating, so a corrupt length cannot ask for
    // a block larger than the file.
    const int fileLength = FS_HandleLength(handle);
    if (fileLength < 0 || uint64_t(offset) + length > uint64_t(fileLength))
        return nullptr;
    void *block = Hunk_AllocateTempMemoryHigh(static_cast<int>(length));
    if (FS_Read(block, static_cast<int>(length), handle) != static_cast<int>(length))
        return nullptr;
    *count = static_cast<int>(length / uint32_t(elementSize));
    return block;
}

// Each call moves the file position on by 4, so calls must follow the order of the words in the
// file.
bool Bsp_ReadFileWord(FileHandle handle, uint32_t *value)
{
    uint8_t bytes[4];
    if (FS_Read(bytes, 4, handle) != 4)
        return false;
    *value = Bsp_ReadU32(bytes);
    return true;
}
}  // namespace

// With a map loaded, mapName is ignored and the lump comes from the loaded buffer. Otherwise the
// file is opened and only this lump is read into temporary high hunk memory. Either way the caller
// finishes with Com_FreeBspLump.
const void *Com_LoadBspLump(const char *mapName, int id, int elementSize, int *count)
{
    if (com_bsp.buffer)
    {
        const void *data = Com_FindBspLump(id, elementSize, count);
        com_bsp.lastLumpData = data;
        com_bsp.lastLumpId = id;
        return data;
    }
    *count = 0;
    char path[64];
    FS_FormatBspPath(path, sizeof(path), mapName);
    FileHandle handle = 0;
    if (FS_FOpenFileReadMain(path, &handle) < 0 || !handle)
    {
        if (handle)
            FS_CloseHandle(handle);
        return nullptr;
    }
    const void *data = nullptr;
    char ident[4];
    uint32_t version = 0;
    // The order of these tests matters: after them the file position is 8, where both directory
    // forms continue.
    if (FS_Read(ident, 4, handle) == 4 && std::memcmp(ident, "ZBSP", 4) == 0 && Bsp_ReadFileWord(handle, &version))
    {
        if (version > BSP_LAST_FIXED_DIRECTORY_VERSION)
        {
            uint32_t entries = 0;
            if (Bsp_ReadFileWord(handle, &entries))
            {
                uint64_t offset = 12 + 8 * uint64_t(entries);
                for (uint32_t i = 0; i < entries; ++i)
                {
                    uint32_t entryId = 0, length = 0;
                    // A directory cut short ends the search here, so a false entry count cannot
                    // keep the loop going past the end of the file.
                    if (!Bsp_ReadFileWord(handle, &entryId) || !Bsp_ReadFileWord(handle, &length))
                        break;
                    if (entryId == static_cast<uint32_t>(id))
                    {
                        // FS_SeekHandle takes an int, so a lump starting beyond that range is
                        // treated as not found.
                        if (offset <= 0x7fffffff)
                            data = Bsp_ReadLumpFromFile(handle, id, static_cast<uint32_t>(offset), length, elementSize,
                                                        count);
                        break;
                    }
                    offset += Bsp_Align4(length);
                }
            }
        }
        else if (version < uint32_t(BSP_VERSION_MIN))
        {
            // Versions below the accepted range have no directory to read.
        }
        else if (id >= 0 && id < BSP_LUMP_COUNTS[version])
        {
            uint32_t length = 0, offset = 0;
            // The seek is relative to position 8, just after the version, so it lands on the entry
            // at 8 + 8 * id.
            if (FS_SeekHandle(handle, 8 * id, FS_SEEK_CUR) == 0 && Bsp_ReadFileWord(handle, &length) &&
                Bsp_ReadFileWord(handle, &offset))
                data = Bsp_ReadLumpFromFile(handle, id, offset, length, elementSize, count);
        }
    }
    if (!data)
        *count = 0;
    FS_CloseHandle(handle);
    com_bsp.lastLumpData = data;
    com_bsp.lastLumpId = id;
    return data;
}

void Com_FreeBspLump()
{
    // A lump from the loaded buffer belongs to that buffer and is not freed here. The test looks
    // at the present state, so a map must not be loaded or unloaded between Com_LoadBspLump and
    // this call.
    if (!com_bsp.buffer)
        Hunk_ResetTempHigh();
    com_bsp.lastLumpData = nullptr;
}

// Replaces the lump with this id, appends it if there is none, or removes it when length is 0. All
// checks on the map and its lumps come before any file is opened for writing.
void Com_SaveBspLump(int id, const void *data, int length, bool reload)
{
    if (!com_bsp.buffer)
        Com_RaiseError(ERR_DROP, "Com_SaveBspLump: no BSP file is loaded");
    if (Bsp_Version() <= BSP_LAST_FIXED_DIRECTORY_VERSION)
        Com_RaiseError(ERR_DROP, "Com_SaveBspLump: %s uses the fixed lump directory of version %i", com_bsp.name,
                       Bsp_Version());
    if (length < 0)
        Com_RaiseError(ERR_DROP, "Com_SaveBspLump: bad length %i for lump %i", length, id);
    if (!Bsp_IsSafeMapPath(com_bsp.name))
        Com_RaiseError(ERR_DROP, "Com_SaveBspLump: refusing to write %s", com_bsp.name);

    // data is borrowed, either from the loaded buffer or from the caller, so both must stay valid
    // until the file is written.
    struct SavedLump
    {
        uint32_t id;
        uint32_t length;
        const uint8_t *data;
    };
    SavedLump lumps[BSP_MAX_SAVED_LUMPS];
    int lumpCount = 0;
    bool replaced = false;

    const uint32_t entries = Bsp_ReadU32(com_bsp.buffer + 8);
    uint64_t offset = 12 + 8 * uint64_t(entries);
    for (uint32_t i = 0; i < entries; ++i)
    {
        const uint8_t *entry = com_bsp.buffer + 12 + 8 * i;
        SavedLump lump{Bsp_ReadU32(entry), Bsp_ReadU32(entry + 4), nullptr};
        if (offset + lump.length > com_bsp.size)
            Com_RaiseError(ERR_DROP, "\025LoadMap: lump %i extends past end of file", static_cast<int>(lump.id));
        lump.data = com_bsp.buffer + offset;
        // Must use the old length, so it comes before lump.length is replaced below; otherwise the
        // lumps after it would be taken from the wrong place.
        offset += Bsp_Align4(lump.length);
        // Only the first entry with the id is replaced, the same one Com_FindBspLump returns.
        // Later entries with that id are copied unchanged.
        if (lump.id == static_cast<uint32_t>(id) && !replaced)
        {
            replaced = true;
            if (length == 0)
                continue;
            lump.length = static_cast<uint32_t>(length);
            lump.data = static_cast<const uint8_t *>(data);
        }
        if (lumpCount == BSP_MAX_SAVED_LUMPS)
            Com_RaiseError(ERR_DROP, "Com_SaveBspLump: more than %i lumps in %s", BSP_MAX_SAVED_LUMPS, com_bsp.name);
        lumps[lumpCount++] = lump;
    }
    if (!replaced && length > 0)
    {
        if (lumpCount == BSP_MAX_SAVED_LUMPS)
            Com_RaiseError(ERR_DROP, "Com_SaveBspLump: more than %i lumps in %s", BSP_MAX_SAVED_LUMPS, com_bsp.name);
        lumps[lumpCount++] = {static_cast<uint32_t>(id), static_cast<uint32_t>(length),
                              static_cast<const uint8_t *>(data)};
    }

    // The new file is written next to the old one under a temporary name in
    // the home game folder that holds it, then renamed over it, so that a
    // failed write never leaves a half-written map.
    char name[64];
    // A local copy is needed because Bsp_FreeBuffer empties com_bsp.name before the reload at the
    // end.
    I_CopyBounded(name, com_bsp.name, sizeof(name));
    const char *found = FS_FindLooseFileFolder(name);
    if (!found)
        Com_RaiseError(ERR_DROP, "Failed to open file %s for writing", name);
    // found is "<game folder>/<name>".
    char folder[256];
    I_CopyBounded(folder, found, sizeof(folder));
    const size_t foundLength = std::strlen(folder);
    const size_t nameLength = std::strlen(name);
    // The length test keeps the index below from wrapping and demands a non-empty folder. For
    // "main/maps/mp/a.mapbsp" the lengths are 21 and 16, so the '/' is at index 4 and cutting
    // there leaves "main".
    if (foundLength <= nameLength + 1 || folder[foundLength - nameLength - 1] != '/')
        Com_RaiseError(ERR_DROP, "Failed to open file %s for writing", name);
    folder[foundLength - nameLength - 1] = 0;
    char tempName[80];
    Com_FormatBuffer(tempName, sizeof(tempName), "%s.tmp", name);
    FileHandle handle = FS_FOpenFileWriteToDir(tempName, folder);
    if (!handle)
        Com_RaiseError(ERR_DROP, "Failed to open file %s for writing", name);

    uint8_t header[12];
    std::memcpy(header, "ZBSP", 4);
    const uint32_t version = BSP_VERSION;
    const uint32_t count = static_cast<uint32_t>(lumpCount);
    std::memcpy(header + 4, &version, 4);
    std::memcpy(header + 8, &count, 4);
    Bsp_WriteChecked(handle, header, 12, name);
    // No offsets are stored, so the data below must follow in exactly this order.
    for (int i = 0; i < lumpCount; ++i)
    {
        uint32_t entry[2] = {lumps[i].id, lumps[i].length};
        Bsp_WriteChecked(handle, entry, 8, name);
    }
    static const uint8_t zeros[4] = {};
    for (int i = 0; i < lumpCount; ++i)
    {
        Bsp_WriteChecked(handle, lumps[i].data, static_cast<int>(lumps[i].length), name);
        // A 5-byte lump gets 3 zero bytes and an 8-byte one none. Readers add the same padding
        // when they sum the offsets.
        const int pad = static_cast<int>(Bsp_Align4(lumps[i].length) - lumps[i].length);
        Bsp_WriteChecked(handle, zeros, pad, name);
    }
    // Closed before the rename, so that the file is complete when it takes the old map's place.
    FS_CloseHandle(handle);
    FS_Rename(tempName, folder, name, folder);

    // The buffer no longer matches the disk, and it can go only now that its lumps are written.
    // Without reload no map is loaded afterwards; in both cases earlier lump pointers are dead.
    Bsp_FreeBuffer();
    if (reload)
        Com_ReadBspFile(name);
}

char *Com_HunkCopyString(const char *text)
{
    // text must not be null. The extra byte is for the terminating zero, so an empty string still
    // takes one byte.
    const int len = static_cast<int>(std::strlen(text));
    char *copy = static_cast<char *>(Hunk_AllocAlign(len + 1, 1));
    std::memcpy(copy, text, len + 1);
    return copy;
}
