// User arenas, the file-data hash of definition files loaded into the hunk,
// and the scratch stack.
#include "universal/com_startup.h"
#include "universal/com_memory.h"

#include "animation/animation.h"
#include "database/database.h"
#include "filesystem/filesystem.h"
#include "universal/com_error.h"
#include "universal/com_string.h"
#include "universal/dvar.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>

// Hands out memory in three ways: arenas that move a position through their blocks, linked records
// that find loaded file data by type and name, and one fixed stack for temporary data. An arena's
// header sits at the start of its own first block, and a growing arena chains further blocks
// behind it. File-data records come from an allocator the caller passes in, so Hunk_PruneFileData
// has to unlink those in released hunk memory before that memory is reused. Scratch users share a
// single top and must give space back in reverse order.
HunkUserArena *com_debugArena;

// --- User arenas --------------------------------------------------------------

namespace
{
constexpr int DEBUG_ARENA_CATEGORY = 0;

// Adds alignment - 1 and clears the low bits, which works only for powers of two: 0x1005 with
// alignment 16 becomes 0x1014, then 0x1010.
uint8_t *Hunk_AlignPointer(uint8_t *pointer, int alignment)
{
    if (alignment <= 1)
        return pointer;
    const uintptr_t mask = static_cast<uintptr_t>(alignment) - 1;
    return reinterpret_cast<uint8_t *>((reinterpret_cast<uintptr_t>(pointer) + mask) & ~mask);
}

// Blocks from this size up are fresh pages from the system, left untouched
// until used; smaller ones (the many short-lived file lists) come from the
// heap.
constexpr int HUNK_MAPPED_BLOCK_SIZE = 256 * 1024;

// Hunk_FreeArenaBlock repeats this size test to choose the matching release call, so the size used
// here must be the one stored in the header.
void *Hunk_AllocArenaBlock(int blockSize)
{
    if (blockSize >= HUNK_MAPPED_BLOCK_SIZE)
        return Z_MapZeroedPagesChecked(blockSize);
    return Z_MallocPageAlignedChecked(blockSize);
}

void Hunk_FreeArenaBlock(HunkUserArena *block)
{
    if (block->blockSize >= HUNK_MAPPED_BLOCK_SIZE)
        Z_UnmapPages(block, block->blockSize);
    else
        std::free(block);
}

// Points current back at the head block, since it may name a block that has just been freed.
void Hunk_ReleaseChainedBlocks(HunkUserArena *arena)
{
    HunkUserArena *block = arena->next;
    while (block)
    {
        // The link lives inside the block being freed, so it is read first.
        HunkUserArena *next = block->next;
        Hunk_FreeArenaBlock(block);
        block = next;
    }
    arena->next = nullptr;
    arena->current = arena;
}
}  // namespace

// The arena pointer is also the address of its first block, which resetting and freeing rely on.
// The name is kept as a pointer and must outlive the arena.
HunkUserArena *Hunk_CreateUserArena(int blockSize, const char *name, bool fixed, bool flag1, bool flag2, int category)
{
    if (blockSize < HUNK_USER_ARENA_DATA_OFFSET)
        blockSize = HUNK_USER_ARENA_DATA_OFFSET;
    auto *block = static_cast<uint8_t *>(Hunk_AllocArenaBlock(blockSize));
    auto *arena = reinterpret_cast<HunkUserArena *>(block);
    arena->current = arena;
    arena->next = nullptr;
    arena->blockSize = blockSize;
    arena->end = block + blockSize;
    arena->position = block + HUNK_USER_ARENA_DATA_OFFSET;
    arena->name = name;
    arena->fixed = fixed ? 1 : 0;
    arena->flag1 = flag1 ? 1 : 0;
    arena->flag2 = flag2 ? 1 : 0;
    arena->category = category;
    return arena;
}

namespace
{
// The start of a request of size bytes in the block, or null when it does not fit.
uint8_t *Hunk_FitInBlock(HunkUserArena *block, int size, int alignment)
{
    uint8_t *start = Hunk_AlignPointer(block->position, alignment);
    // The size is compared with the space left instead of being added to start, so a huge size
    // cannot wrap the pointer.
    if (size < 0 || start > block->end || size > block->end - start)
        return nullptr;
    return start;
}
}  // namespace

// Allocates from the current block, which is the last one once the arena has grown. Only the
// head's current field follows the chain, so callers must pass the pointer they got from
// Hunk_CreateUserArena.
void *Hunk_UserAlloc(HunkUserArena *arena, int size, int alignment)
{
    HunkUserArena *block = arena->current;
    uint8_t *start = Hunk_FitInBlock(block, size, alignment);
    if (!start)
    {
        // A request must fit one block: a growing arena chains a new block
        // (the rest of the old one stays unused), and a request that even an
        // empty block cannot hold is as fatal as a full fixed arena.
        if (arena->fixed || size < 0 || size > arena->blockSize - HUNK_USER_ARENA_DATA_OFFSET)
            Com_RaiseError(ERR_FATAL, "\025Hunk_UserAlloc: out of memory");
        block = Hunk_CreateUserArena(arena->blockSize, arena->name, false, arena->flag1, arena->flag2, arena->category);
        // The old block is linked before current moves on; in the other order the new block would
        // link to itself and the chain would lose it.
        arena->current->next = block;
        arena->current = block;
        // Alignment padding depends on the new block's address and can still make a request too
        // big that passed the size check above.
        start = Hunk_FitInBlock(block, size, alignment);
        if (!start)
            Com_RaiseError(ERR_FATAL, "\025Hunk_UserAlloc: out of memory");
    }
    block->position = start + size;
    return start;
}

void *Hunk_UserAllocUnaligned(HunkUserArena *arena, int size) { return Hunk_UserAlloc(arena, size, 1); }

char *Hunk_CopyStringToArena(HunkUserArena *arena, const char *text)
{
    const size_t length = std::strlen(text);
    auto *copy = static_cast<char *>(Hunk_UserAlloc(arena, static_cast<int>(length + 1), 1));
    std::memcpy(copy, text, length + 1);
    return copy;
}

// Moves the head block's position only, without a range check; current and any chained blocks stay
// as they are.
void Hunk_SetUserArenaPos(HunkUserArena *arena, void *position) { arena->position = static_cast<uint8_t *>(position); }

void Hunk_ResetUserArena(HunkUserArena *arena)
{
    Hunk_ReleaseChainedBlocks(arena);
    auto *block = reinterpret_cast<uint8_t *>(arena);
    arena->position = block + HUNK_USER_ARENA_DATA_OFFSET;
    // Zeroing stops 4096 bytes into the block, header included. A larger block keeps its old
    // contents beyond that, so memory taken after a reset need not be zero.
    const int clearedEnd = arena->blockSize < 4096 ? arena->blockSize : 4096;
    std::memset(arena->position, 0, static_cast<size_t>(clearedEnd - HUNK_USER_ARENA_DATA_OFFSET));
}

void Hunk_DestroyUserArena(HunkUserArena *arena)
{
    if (!arena)
        return;
    Hunk_ReleaseChainedBlocks(arena);
    Hunk_FreeArenaBlock(arena);
}

void Hunk_InitDebugMemory()
{
    if (com_debugArena)
        return;
    com_debugArena =
        Hunk_CreateUserArena(HUNK_DEBUG_ARENA_SIZE, "Hunk_InitDebugMemory", false, false, false, DEBUG_ARENA_CATEGORY);
}

// Creates the arena on first use, and again after Hunk_ClearDebugArena has set the pointer to
// null.
void *Hunk_AllocFromDebugArena(int size)
{
    if (!com_debugArena)
        Hunk_InitDebugMemory();
    return Hunk_UserAlloc(com_debugArena, size, 4);
}

void Hunk_ResetDebugArena()
{
    if (com_debugArena)
        Hunk_ResetUserArena(com_debugArena);
}

void Hunk_ClearDebugArena()
{
    Hunk_DestroyUserArena(com_debugArena);
    com_debugArena = nullptr;
}

// --- File-data hash -------------------------------------------------------------

namespace
{
// New records go to the front of their bucket, so a lookup meets the latest one for a type and
// name while older duplicates stay behind it.
HunkFileData *hunk_fileDataHash[HUNK_FILE_DATA_HASH_SIZE];
HunkAnonymousFileData *hunk_anonymousFileData;

// Bytes of an unnamed entry: its data, next and type fields.
constexpr int ANONYMOUS_ENTRY_SIZE = static_cast<int>(offsetof(HunkAnonymousFileData, type) + 1);
// Two 4-byte pointers and the type byte make 9 bytes, so these checks tie the layout to 32-bit
// pointers.
static_assert(ANONYMOUS_ENTRY_SIZE == 9);
static_assert(offsetof(HunkFileData, name) == 9);

// The stored type is a single byte compared with a full int, so a type above 255 would never
// match.
bool Hunk_FileDataMatches(const HunkFileData *entry, int type, const char *name)
{
    return entry->type == type && !I_CompareCaseless(entry->name, name);
}

HunkFileData *Hunk_FindFileData(int type, const char *name)
{
    for (HunkFileData *entry = hunk_fileDataHash[FS_ArchiveNameHash(name, HUNK_FILE_DATA_HASH_SIZE)]; entry;
         entry = entry->next)
    {
        if (Hunk_FileDataMatches(entry, type, name))
            return entry;
    }
    return nullptr;
}

// Whether an entry's record lies in hunk memory that no permanent mark holds.
bool Hunk_FileDataReleased(const void *entry, const uint8_t *lowEnd, const uint8_t *highStart)
{
    const auto *address = static_cast<const uint8_t *>(entry);
    return address >= lowEnd && address < highStart;
}

// The data is cast according to the type stored beside it, so that type must describe what the
// pointer really refers to.
void Hunk_ReleasePrunedData(int type, void *data)
{
    switch (type)
    {
    case FILEDATA_MODEL_PARTS:
        XModelParts_ReleaseBoneNames(static_cast<XModelParts *>(data));
        break;
    case FILEDATA_ANIMATION:
        XAnim_ReleaseClipStrings(static_cast<XAnimClip *>(data), 0);
        break;
    case FILEDATA_ANIM_SET:
        XAnim_FreeSetDebugNames(static_cast<XAnimSet *>(data));
        break;
    default:
        break;
    }
}

// Unlinks and releases the entries of one list (a hash bucket or the
// anonymous list) whose records lie in released hunk memory.
template <typename Entry>
void Hunk_PruneList(Entry **link, const uint8_t *lowEnd, const uint8_t *highStart)
{
    // The link is the pointer that leads to the entry, either the list head or the previous next
    // field, so removing the first entry needs no special case. After a removal it stays put,
    // because it already leads to the following entry.
    while (Entry *entry = *link)
    {
        if (!Hunk_FileDataReleased(entry, lowEnd, highStart))
        {
            link = &entry->next;
            continue;
        }
        *link = entry->next;
        // The entry is still read after it is unlinked, so its memory must not have been
        // overwritten yet.
        Hunk_ReleasePrunedData(entry->type, entry->data);
    }
}

struct FileDataListing
{
    XAssetHeader *list;
    int capacity;
    int count;
};

// Assets beyond the capacity are dropped silently, so a count equal to the capacity may mean the
// list is incomplete.
void Hunk_AppendListedAsset(XAssetHeader header, void *context)
{
    auto *listing = static_cast<FileDataListing *>(context);
    if (listing->count < listing->capacity)
        listing->list[listing->count++] = header;
}
}  // namespace

const char *Hunk_StoreFileData(int type, const char *name, void *data, HunkFileDataAlloc alloc)
{
    const size_t length = std::strlen(name);
    // Nine bytes of fields, the name and its terminator: "ab" takes 12. The allocator decides
    // where the record lies, and so whether a later prune drops it.
    auto *entry = static_cast<HunkFileData *>(alloc(static_cast<int>(length + 10)));
    entry->data = data;
    entry->type = static_cast<uint8_t>(type);
    std::memcpy(entry->name, name, length + 1);
    HunkFileData **bucket = &hunk_fileDataHash[FS_ArchiveNameHash(name, HUNK_FILE_DATA_HASH_SIZE)];
    entry->next = *bucket;
    *bucket = entry;
    return entry->name;
}

void *Hunk_LookupFileData(int type, const char *name)
{
    HunkFileData *entry = Hunk_FindFileData(type, name);
    return entry ? entry->data : nullptr;
}

// Changes only the newest match and does nothing when there is none.
void Hunk_ReplaceFileData(int type, const char *name, void *data)
{
    if (HunkFileData *entry = Hunk_FindFileData(type, name))
        entry->data = data;
}

void Hunk_AddAnonymousFileData(int type, void *data, HunkFileDataAlloc alloc)
{
    auto *entry = static_cast<HunkAnonymousFileData *>(alloc(ANONYMOUS_ENTRY_SIZE));
    entry->data = data;
    entry->type = static_cast<uint8_t>(type);
    entry->next = hunk_anonymousFileData;
    hunk_anonymousFileData = entry;
}

// Only models are reported, including older duplicates of a name; any other type returns without a
// call.
void Hunk_ForEachFileData(int type, ComAssetCallback callback, void *context)
{
    if (type != FILEDATA_MODEL)
        return;
    for (HunkFileData *bucket : hunk_fileDataHash)
    {
        // The next field is read after the callback returns, so the callback must not free the
        // record.
        for (HunkFileData *entry = bucket; entry; entry = entry->next)
        {
            if (entry->type != FILEDATA_MODEL)
                continue;
            XAssetHeader header;
            header.data = entry->data;
            callback(header, context);
        }
    }
}

// Stops at the list's capacity.
int Hunk_ListFileData(int type, XAssetHeader *list, int capacity)
{
    FileDataListing listing{list, capacity, 0};
    Hunk_ForEachFileData(type, Hunk_AppendListedAsset, &listing);
    return listing.count;
}

void Hunk_PruneFileData()
{
    if (!com_hunk.base)
        return;  // no hunk: no entry can lie in released hunk memory
    // Permanent memory lies at both ends of the hunk. With total 1000, lowPermanent 200 and
    // highPermanent 100, records at offsets 200 to 899 are dropped, while those at 199 or 900
    // stay.
    const uint8_t *lowEnd = com_hunk.base + com_hunk.lowPermanent;
    const uint8_t *highStart = com_hunk.base + com_hunk.total - com_hunk.highPermanent;

    for (HunkFileData *&bucket : hunk_fileDataHash)
        Hunk_PruneList(&bucket, lowEnd, highStart);
    Hunk_PruneList(&hunk_anonymousFileData, lowEnd, highStart);
}

// Forgets the records without reading them or calling Hunk_ReleasePrunedData.
void Hunk_ClearFileData()
{
    for (HunkFileData *&bucket : hunk_fileDataHash)
        bucket = nullptr;
    hunk_anonymousFileData = nullptr;
}

// The hash has no notion of overridden assets, so includeOverridden matters only with fast files.
void Com_ForEachAsset(int type, ComAssetCallback callback, void *context, bool includeOverridden)
{
    if (Com_UsingFastFiles())
        DB_ForEachXAsset(static_cast<XAssetType>(type), callback, context, includeOverridden);
    else
        Hunk_ForEachFileData(type, callback, context);
}

int Com_ListAssetsOfType(int type, XAssetHeader *list, int capacity)
{
    if (Com_UsingFastFiles())
        return DB_ListXAssetsOfType(static_cast<XAssetType>(type), list, capacity);
    return Hunk_ListFileData(type, list, capacity);
}

// --- Scratch stack ------------------------------------------------------------

namespace
{
alignas(16) uint8_t com_scratchBuffer[COM_SCRATCH_SIZE];
int32_t com_scratchTop;

// The new top of a request, or a fatal error when the stack cannot hold it.
int32_t Com_ScratchRaise(int size)
{
    // Sizes round up to a multiple of 4, so 5 takes 8 bytes. The sum is done in 64 bits because a
    // size near the int limit would overflow in 32.
    const int64_t rounded = (static_cast<int64_t>(size) + 3) & ~static_cast<int64_t>(3);
    if (size < 0 || com_scratchTop + rounded > COM_SCRATCH_SIZE)
        Com_RaiseError(ERR_FATAL, "\025Com_ScratchPush: %i bytes do not fit the scratch stack (%i of %i in use)", size,
                       com_scratchTop, COM_SCRATCH_SIZE);
    return static_cast<int32_t>(com_scratchTop + rounded);
}
}  // namespace

// The new top is checked first, so the block is filled in only for a request that fits.
void Com_ScratchPush(ComScratchBlock *block, int size)
{
    const int32_t top = Com_ScratchRaise(size);
    block->offset = com_scratchTop;
    block->size = size;
    com_scratchTop = top;
}

void *Com_ScratchPointer(const ComScratchBlock *block) { return com_scratchBuffer + block->offset; }

// Also drops whatever was pushed after this block; the bytes are not cleared.
void Com_ScratchPop(const ComScratchBlock *block) { com_scratchTop = block->offset; }

// The returned offset is the old top, so passing it to Com_ScratchSetTop later releases the
// allocation.
int Com_ScratchAlloc(int size)
{
    const int32_t top = Com_ScratchRaise(size);
    const int32_t offset = com_scratchTop;
    com_scratchTop = top;
    return offset;
}

void *Com_ScratchAddress(int offset) { return com_scratchBuffer + offset; }

void Com_ScratchSetTop(int offset) { com_scratchTop = offset; }

int Com_ScratchTop() { return com_scratchTop; }

void Com_ScratchReset() { com_scratchTop = 0; }

void Com_EmptyTempHook() {}
