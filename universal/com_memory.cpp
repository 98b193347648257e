// The hunk and its temporary memory, the system heap and the shared string
// copies.
#include "universal/com_startup.h"
#include "universal/com_memory.h"

#include "filesystem/filesystem.h"
#include "script/script.h"
#include "universal/cmd.h"
#include "universal/com_error.h"
#include "universal/com_print.h"
#include "universal/dvar.h"
#include "universal/physicalmemory.h"
#include "universal/sys_main.h"
#include "universal/sys_services.h"

#include <cstdlib>
#include <cstring>

#include <sys/mman.h>

// Serves memory from one mapped block used from both ends, with fallback and general allocations
// from the system heap. The four marks in com_hunk are byte counts measured from their own end, so
// an allocation is a bounds check against the other end's temporary mark followed by a mark move.
// Permanent blocks go only by moving marks back, while low temporary blocks carry a header that
// lets them be released one by one, newest first. Hunk_CreateMain must run before the permanent
// allocators; until then low temporary requests go to the heap. The string functions at the end
// keep no state here and work on the script string pool.
HunkState com_hunk;

namespace
{
constexpr const char *MEMORY_SOURCE_TAG = "universal/com_memory";
// Passed to Sys_OutOfMemory with the tag to tell failing requests apart. The plain heap functions
// share one number, and the two checked page functions share another.
constexpr int OOM_LINE_HUNK = 1433;
constexpr int OOM_LINE_MALLOC = 551;
constexpr int OOM_LINE_PAGE_ALIGNED = 1022;
constexpr int BYTES_PER_MB = 1024 * 1024;

// Static storage, so the addresses handed to Cmd_AddCommand stay valid for the whole run.
CommandNode hunk_memInfoCommand;
CommandNode hunk_pmemInfoCommand;

// Whole megabytes of a byte count, truncated toward zero.
int Hunk_Megabytes(int64_t bytes) { return static_cast<int>(bytes / BYTES_PER_MB); }

// The mask works only for a power of two: 33 at alignment 32 gives (33 + 31) & ~31 = 64, and 64
// stays 64. The 64-bit result lets callers compare an oversized request with the total before
// narrowing it.
int64_t Hunk_AlignUp(int64_t value, int alignment)
{
    if (alignment <= 1)
        return value;
    return (value + alignment - 1) & ~static_cast<int64_t>(alignment - 1);
}

// Fresh pages from the system: they read as zeros and take memory only once
// they are touched.  Null when the system has none.
void *Z_MapPages(int size)
{
    if (size < 0)
        return nullptr;
    // mmap refuses a length of zero, so an empty request still maps one page. Z_UnmapPages makes
    // the same substitution.
    void *block = mmap(nullptr, size > 0 ? static_cast<size_t>(size) : 1, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return block == MAP_FAILED ? nullptr : block;
}

// The temporary low blocks of the heap fallback, and Z_Malloc's failure path.
void *Z_MallocOrStop(int size, int line)
{
    // calloc may return null for zero bytes; asking for at least one keeps null as a sign of
    // failure alone. A negative size takes the failure path too.
    void *block = size >= 0 ? std::calloc(1, size > 0 ? static_cast<size_t>(size) : 1) : nullptr;
    if (!block)
    {
        Com_PrintErrorToChannel(CON_CHANNEL_SYSTEM, "Failed to Z_Malloc %i bytes\n", size);
        Sys_OutOfMemory(MEMORY_SOURCE_TAG, line);
    }
    return block;
}
}  // namespace

// --- Hunk ---------------------------------------------------------------------

void Hunk_CreateMain()
{
    if (FS_LoadStack() != 0)
        Com_RaiseError(ERR_FATAL, "\025Hunk initialization failed. File system load stack not zero");

    // A second creation replaces the block instead of leaking it.
    if (com_hunk.allocation)
        Hunk_Shutdown();

    const int32_t total = Com_UsingFastFiles() ? HUNK_SIZE_FASTFILE : HUNK_SIZE_NO_FASTFILE;
    // Page-aligned (HUNK_BLOCK_ALIGNMENT) and zero from the system: nothing is
    // written here, so the block costs memory only as far as it is used.
    static_assert(HUNK_BLOCK_ALIGNMENT <= 4096);
    void *block = Z_MapPages(total);
    if (!block)
        Sys_OutOfMemory(MEMORY_SOURCE_TAG, OOM_LINE_HUNK);

    com_hunk.base = static_cast<uint8_t *>(block);
    com_hunk.allocation = block;
    com_hunk.total = total;
    // The marks are zeroed before the prune, which judges entries by what the hunk still holds.
    com_hunk.lowPermanent = 0;
    com_hunk.lowTemp = 0;
    com_hunk.highPermanent = 0;
    com_hunk.highTemp = 0;
    Hunk_PruneFileData();

    Cmd_AddCommand("meminfo", Hunk_MemInfo_f, &hunk_memInfoCommand);
    Cmd_AddCommand("pmeminfo", Hunk_PMemInfo_f, &hunk_pmemInfoCommand);
}

void Hunk_Shutdown()
{
    // Entries can lie in hunk memory, so they are forgotten while the block is still mapped.
    Hunk_ClearFileData();
    if (com_hunk.allocation)
        Z_UnmapPages(com_hunk.allocation, com_hunk.total);
    // Base becomes null again, which sends later temporary requests back to the heap.
    com_hunk = HunkState{};
}

// The marks move only once the request is known to fit, so a failed request
// leaves the hunk as it was; the message still quotes the marks the request
// would have made.
void *Hunk_AllocLowAlign(int size, int alignment)
{
    // Temporary low blocks sit right above the permanent mark: a permanent
    // block now would be laid over a block that is still in use.
    if (com_hunk.lowTemp != com_hunk.lowPermanent)
        Com_RaiseError(ERR_DROP,
                       "\025Hunk_AllocLowAlign: %i bytes asked while %i bytes of temporary low memory are in use", size,
                       com_hunk.lowTemp - com_hunk.lowPermanent);
    // The offset is aligned, not the address; the page-aligned base makes the two agree for
    // alignments up to 4096. With the mark at 100, alignment 32 and size 50, the block starts at
    // 128 and the new mark is 178.
    const int64_t start = Hunk_AlignUp(com_hunk.lowPermanent, alignment);
    const int64_t newLow = start + size;
    if (size < 0 || newLow + com_hunk.highTemp > com_hunk.total)
        Com_RaiseError(ERR_DROP, "\025Hunk_AllocLowAlign failed on %i bytes (total %i MB, low %i MB, high %i MB)", size,
                       Hunk_Megabytes(com_hunk.total), Hunk_Megabytes(newLow), Hunk_Megabytes(com_hunk.highTemp));

    com_hunk.lowPermanent = static_cast<int32_t>(newLow);
    // Both marks move together, so the next permanent request passes the check above.
    com_hunk.lowTemp = com_hunk.lowPermanent;
    uint8_t *address = com_hunk.base + start;
    if (size > 0)
        std::memset(address, 0, static_cast<size_t>(size));
    return address;
}

void *Hunk_AllocLowBlock(int size) { return Hunk_AllocLowAlign(size, 32); }

// The high end grows downward, so size and padding are rounded together and the block starts at
// the new mark. In a 10,485,760-byte hunk with nothing used, 100 bytes at alignment 32 move the
// mark to 128 and return base + 10,485,632. High temporary memory is not refused as at the low
// end: the check ignores it, the temporary mark falls back to the permanent one, and the new block
// may lie over it.
void *Hunk_AllocAlign(int size, int alignment)
{
    const int64_t newHigh = Hunk_AlignUp(static_cast<int64_t>(com_hunk.highPermanent) + size, alignment);
    if (size < 0 || newHigh + com_hunk.lowTemp > com_hunk.total)
        Com_RaiseError(ERR_DROP, "\025Hunk_AllocAlign failed on %i bytes (total %i MB, low %i MB, high %i MB)", size,
                       Hunk_Megabytes(com_hunk.total), Hunk_Megabytes(com_hunk.lowTemp), Hunk_Megabytes(newHigh));

    com_hunk.highPermanent = static_cast<int32_t>(newHigh);
    com_hunk.highTemp = com_hunk.highPermanent;
    uint8_t *address = com_hunk.base + com_hunk.total - com_hunk.highPermanent;
    if (size > 0)
        std::memset(address, 0, static_cast<size_t>(size));
    return address;
}

void *Hunk_Alloc(int size) { return Hunk_AllocAlign(size, 32); }

void *Hunk_AllocateTempMemoryHigh(int size)
{
    // Counts on top of the temporary mark, so consecutive blocks stack downward. They have no
    // header and can't be released singly.
    const int64_t newHigh = Hunk_AlignUp(static_cast<int64_t>(com_hunk.highTemp) + size, 16);
    if (size < 0 || newHigh + com_hunk.lowTemp > com_hunk.total)
        Com_RaiseError(ERR_DROP,
                       "\025Hunk_AllocateTempMemoryHigh: failed on %i bytes (total %i MB, low %i MB, high %i MB)", size,
                       Hunk_Megabytes(com_hunk.total), Hunk_Megabytes(com_hunk.lowTemp), Hunk_Megabytes(newHigh));

    com_hunk.highTemp = static_cast<int32_t>(newHigh);
    return com_hunk.base + com_hunk.total - com_hunk.highTemp;
}

void *Hunk_AllocateTempMemory(int size)
{
    // Heap or hunk is decided by base alone, here and in Hunk_FreeTempMemory, so a block must be
    // released in the same state in which it was taken.
    if (!com_hunk.base)
        return Z_MallocOrStop(size, OOM_LINE_MALLOC);

    const int32_t old = com_hunk.lowTemp;
    const int64_t start = Hunk_AlignUp(old, 16);
    // All in 64 bits: a size near the 32-bit limit must give a plain
    // failure message, not an overflowed one.
    const int64_t withHeader = static_cast<int64_t>(size) + static_cast<int64_t>(sizeof(HunkTempHeader));
    const int64_t newLow = start + withHeader;
    if (size < 0 || newLow + com_hunk.highTemp > com_hunk.total)
        Com_RaiseError(
            ERR_DROP,
            "\025Hunk_AllocateTempMemory: failed on %lld bytes (total %i MB, low %i MB, high %i MB), needs %lld more hunk bytes",
            static_cast<long long>(withHeader), Hunk_Megabytes(com_hunk.total), Hunk_Megabytes(newLow),
            Hunk_Megabytes(com_hunk.highTemp), static_cast<long long>(newLow + com_hunk.highTemp - com_hunk.total));

    com_hunk.lowTemp = static_cast<int32_t>(newLow);
    auto *header = reinterpret_cast<HunkTempHeader *>(com_hunk.base + start);
    header->magic = HUNK_TEMP_MAGIC;
    // The size runs from the old mark, so releasing also returns the alignment skip. With the mark
    // at 100 and 20 bytes asked, start is 112, the new mark 148 and the stored size 48; the caller
    // gets offset 128, and release brings the mark back to 100.
    header->size = com_hunk.lowTemp - old;
    return header + 1;
}

void Hunk_FreeTempMemory(void *address)
{
    if (!address)
        return;
    if (!com_hunk.base)
    {
        std::free(address);
        return;
    }
    auto *header = static_cast<HunkTempHeader *>(address) - 1;
    if (header->magic != HUNK_TEMP_MAGIC)
        Com_RaiseError(ERR_FATAL, "\025Hunk_FreeTempMemory: bad magic");
    // A second release of the same address now fails the magic check, as long as the header has
    // not been overwritten.
    header->magic = HUNK_TEMP_MAGIC_FREED;
    // Right only for the newest block: the mark drops by this block's size, wherever the block
    // lies.
    com_hunk.lowTemp -= header->size;
}

// Blocks dropped this way must not go to Hunk_FreeTempMemory later, which would subtract their
// size again.
void Hunk_ResetTempLow() { com_hunk.lowTemp = com_hunk.lowPermanent; }

void Hunk_ResetTempHigh() { com_hunk.highTemp = com_hunk.highPermanent; }

// Makes the two low marks equal, so Hunk_AllocLowAlign accepts requests while the temporary blocks
// below stay intact.
int Hunk_KeepLowTemp()
{
    const int previous = com_hunk.lowPermanent;
    com_hunk.lowPermanent = com_hunk.lowTemp;
    return previous;
}

// Leaves lowTemp alone, so everything above the mark counts as temporary again until it is freed
// or reset. Marks 100 and 148 become 148 and 148 when kept; a permanent block raising both to 200
// leaves 100 and 200 after the restore.
void Hunk_RestoreLowMark(int mark) { com_hunk.lowPermanent = mark; }

// Protects the high temporary blocks from the next Hunk_AllocAlign, which starts from the
// permanent mark.
int Hunk_KeepHighTemp()
{
    const int previous = com_hunk.highPermanent;
    com_hunk.highPermanent = com_hunk.highTemp;
    return previous;
}

void Hunk_RestoreHighMark(int mark) { com_hunk.highPermanent = mark; }

int Hunk_LowPermanentUsed() { return com_hunk.lowPermanent; }

int Hunk_HighPermanentUsed() { return com_hunk.highPermanent; }

int Hunk_PermanentUsed() { return com_hunk.lowPermanent + com_hunk.highPermanent; }

// Both marks must be back before the prune, or entries in the released range would still look
// live.
void Hunk_ResetLowTo(int mark)
{
    com_hunk.lowPermanent = mark;
    com_hunk.lowTemp = mark;
    Hunk_PruneFileData();
}

void Hunk_ResetHighTo(int mark)
{
    com_hunk.highPermanent = mark;
    com_hunk.highTemp = mark;
    Hunk_PruneFileData();
}

// Empties both ends but keeps the mapping, so the hunk is usable at once.
void Hunk_ClearAll()
{
    com_hunk.lowPermanent = 0;
    com_hunk.lowTemp = 0;
    com_hunk.highPermanent = 0;
    com_hunk.highTemp = 0;
    Hunk_PruneFileData();
}

// Tests the whole block, the free middle included, so true does not mean the address is allocated.
// Without a hunk, base and total are zero and the answer is false.
bool Hunk_ContainsPointer(const void *address)
{
    const auto value = reinterpret_cast<uintptr_t>(address);
    const auto base = reinterpret_cast<uintptr_t>(com_hunk.base);
    return value >= base && value < base + static_cast<uint32_t>(com_hunk.total);
}

void Hunk_MemInfo_f()
{
    Com_PrintToChannel(CON_CHANNEL_DONTFILTER, "%8i bytes total hunk\n", com_hunk.total);
    Com_PrintToChannel(CON_CHANNEL_DONTFILTER, "\n");
    Com_PrintToChannel(CON_CHANNEL_DONTFILTER, "%8i low permanent\n", com_hunk.lowPermanent);
    // The temporary figures are measured from the end of the hunk and so include the permanent
    // bytes. The closing total counts permanent memory only.
    if (com_hunk.lowTemp != com_hunk.lowPermanent)
        Com_PrintToChannel(CON_CHANNEL_DONTFILTER, "%8i low temp\n", com_hunk.lowTemp);
    Com_PrintToChannel(CON_CHANNEL_DONTFILTER, "\n");
    Com_PrintToChannel(CON_CHANNEL_DONTFILTER, "%8i high permanent\n", com_hunk.highPermanent);
    if (com_hunk.highTemp != com_hunk.highPermanent)
        Com_PrintToChannel(CON_CHANNEL_DONTFILTER, "%8i high temp\n", com_hunk.highTemp);
    Com_PrintToChannel(CON_CHANNEL_DONTFILTER, "\n");
    Com_PrintToChannel(CON_CHANNEL_DONTFILTER, "%8i total hunk in use\n",
                       com_hunk.highPermanent + com_hunk.lowPermanent);
    if (Com_UsingFastFiles())
        PMem_PrintUsage();
    Com_PrintToChannel(CON_CHANNEL_DONTFILTER, "\n");
}

void Hunk_PMemInfo_f() {}

void Com_TouchMemory()
{
    const int32_t startTime = Sys_ElapsedMilliseconds();
    int32_t sum = 0;
    if (com_hunk.base)
    {
        // The volatile read keeps the compiler from dropping the load. A step of 256 reaches each
        // 4096-byte page of the range, and the + 4 bound keeps the last word inside it.
        for (int32_t offset = 0; offset + 4 <= com_hunk.lowPermanent; offset += 256)
            sum += *reinterpret_cast<const volatile int32_t *>(com_hunk.base + offset);
        for (int32_t offset = com_hunk.total - com_hunk.highPermanent; offset + 4 <= com_hunk.total; offset += 256)
            sum += *reinterpret_cast<const volatile int32_t *>(com_hunk.base + offset);
    }
    Com_PrintToChannel(CON_CHANNEL_SYSTEM, "Com_TouchMemory: %i msec. Using sum: %d\n",
                       Sys_ElapsedMilliseconds() - startTime, sum);
}

// --- System heap --------------------------------------------------------------

void *Z_Malloc(int size) { return Z_MallocOrStop(size, OOM_LINE_MALLOC); }

// Same failure path as Z_Malloc, but the contents are indeterminate, so the caller must fill the
// block before reading it.
void *Z_MallocUncleared(int size)
{
    void *block = size >= 0 ? std::malloc(size > 0 ? static_cast<size_t>(size) : 1) : nullptr;
    if (!block)
    {
        Com_PrintErrorToChannel(CON_CHANNEL_SYSTEM, "Failed to Z_Malloc %i bytes\n", size);
        Sys_OutOfMemory(MEMORY_SOURCE_TAG, OOM_LINE_MALLOC);
    }
    return block;
}

void *Z_TryMalloc(int size)
{
    if (size < 0)
        return nullptr;
    return std::calloc(1, size > 0 ? static_cast<size_t>(size) : 1);
}

// Null when the heap has no such block (nothing is cleared then).
void *Z_MallocPageAligned(int size)
{
    if (size < 0)
        return nullptr;
    void *block = nullptr;
    if (posix_memalign(&block, 4096, size > 0 ? static_cast<size_t>(size) : 1) != 0)
        return nullptr;
    // Aligned heap memory comes uncleared. Clearing it touches its pages at once, unlike
    // Z_MapPages, where they cost nothing until used.
    std::memset(block, 0, static_cast<size_t>(size));
    return block;
}

void *Z_MallocPageAlignedChecked(int size)
{
    void *block = Z_MallocPageAligned(size);
    if (!block)
        Sys_OutOfMemory(MEMORY_SOURCE_TAG, OOM_LINE_PAGE_ALIGNED);
    return block;
}

void *Z_MapZeroedPagesChecked(int size)
{
    void *block = Z_MapPages(size);
    if (!block)
        Sys_OutOfMemory(MEMORY_SOURCE_TAG, OOM_LINE_PAGE_ALIGNED);
    return block;
}

// The size must be the one used for mapping, since munmap works on the range it is told and keeps
// no record of the block.
void Z_UnmapPages(void *address, int size)
{
    if (address)
        munmap(address, size > 0 ? static_cast<size_t>(size) : 1);
}

// For heap blocks only; mapped pages go back through Z_UnmapPages.
void Z_FreeBlock(void *address) { std::free(address); }

void Com_FreeBuffer(void *address) { std::free(address); }

// --- Shared strings -------------------------------------------------------------

namespace
{
constexpr int SHARED_STRING_USER = 0;
constexpr int SHARED_STRING_TYPE = 22;
}  // namespace

// The text belongs to the pool: callers give it back with Com_ReleaseString and never free it.
const char *Com_DuplicateString(const char *text, int instance)
{
    const uint32_t index = Scr_InternStringForUser(instance, text, SHARED_STRING_USER, SHARED_STRING_TYPE);
    return Scr_StringText(index, instance);
}

void Com_ReleaseString(const char *text, int instance)
{
    if (!text)
        return;
    const uint32_t index = Scr_FindString(text, instance);
    // Index 0 means the pool has no such text, and nothing is released.
    if (index)
        Scr_StringRelease(instance, index);
}

void Com_ReplaceString(const char **slot, const char *text, int instance)
{
    // The new reference is taken before the old one is dropped, because text may be the slot's own
    // string and the release could remove its last reference. For equal texts the count goes up
    // and down by one. The slot must hold null or a pooled string.
    const char *copy = Com_DuplicateString(text, instance);
    if (*slot)
        Com_ReleaseString(*slot, instance);
    *slot = copy;
}
