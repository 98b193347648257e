// The physics library's system layer: host callbacks with C-library
// fallbacks, counted allocation, the shared scratch block, whole-file loading,
// error texts, the clock and the profiling hooks.
#include "physics/phys_local.h"

#include "universal/com_error.h"
#include "universal/com_memory.h"
#include "universal/com_print.h"
#include "universal/con_channels.h"
#include "universal/sys_services.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <malloc.h>
#include <sys/time.h>

namespace
{
// Null entries select the C-library fallback for allocation, reallocation, freeing and file
// handling; a null error entry drops the message.
tl_callbacks tl_table = {};
int32_t tl_liveCount = 0;
void *tl_scratchBlock = nullptr;
int32_t tl_scratchRefs = 0;
const char tl_basePath[1] = "";
tl_module *tl_moduleList = nullptr;
int32_t tl_reserved[2] = {};
HunkUserArena *tl_engineArena = nullptr;

// Blocks of the C-library path carry a header just below the address handed
// out: the offset back to the real allocation and the usable size, so that a
// reallocation never copies more than the old block holds.
struct tl_block_header
{
    // Distance from the start of the real allocation to the address handed out, equal to the room
    // chosen by TL_HeaderRoom.
    uint32_t offset;
    uint32_t size;
};
static_assert(sizeof(tl_block_header) == 8);

// Doubles from 8 until the alignment fits, so the block stays aligned behind its header. An
// alignment of 64 gives 64 bytes of room, with the header in the last 8.
uint32_t TL_HeaderRoom(uint32_t alignment)
{
    uint32_t room = sizeof(tl_block_header);
    while (room < alignment)
        room <<= 1;
    return room;
}

// Rounds up to a power of two no smaller than a pointer, as memalign needs: 0 gives the pointer
// size, 24 gives 32.
uint32_t TL_SystemAlignment(uint32_t alignment)
{
    uint32_t power = sizeof(void *);
    while (power < alignment)
        power <<= 1;
    return power;
}

tl_block_header *TL_Header(void *block) { return static_cast<tl_block_header *>(block) - 1; }

void *TL_SystemAlloc(int32_t size, int32_t alignment)
{
    if (size < 0)
        return nullptr;
    uint32_t align = TL_SystemAlignment(static_cast<uint32_t>(alignment));
    uint32_t room = TL_HeaderRoom(align);
    // Tested by subtraction so that room plus size cannot wrap before it reaches memalign.
    if (static_cast<uint32_t>(size) > 0x7fffffffu - room)
        return nullptr;
    uint8_t *base = static_cast<uint8_t *>(memalign(align, room + static_cast<uint32_t>(size)));
    if (!base)
        return nullptr;
    uint8_t *block = base + room;
    *TL_Header(block) = tl_block_header{room, static_cast<uint32_t>(size)};
    return block;
}

void TL_SystemFree(void *block)
{
    if (!block)
        return;
    // The block address lies inside the allocation, so free needs the stored offset to get back to
    // its start.
    free(static_cast<uint8_t *>(block) - TL_Header(block)->offset);
}

void *TL_SystemRealloc(void *block, int32_t size, int32_t alignment)
{
    if (!block)
        return TL_SystemAlloc(size, alignment);
    if (size < 0)
        return nullptr;
    // With no alignment requested, realloc can carry header and contents along together. The
    // offset is at least 8, so even a size of 0 never asks realloc for zero bytes.
    if (alignment == 0)
    {
        // Copied out first because the old block may no longer exist once realloc returns.
        tl_block_header header = *TL_Header(block);
        if (static_cast<uint32_t>(size) > 0x7fffffffu - header.offset)
            return nullptr;
        uint8_t *base = static_cast<uint8_t *>(
            realloc(static_cast<uint8_t *>(block) - header.offset, header.offset + static_cast<uint32_t>(size)));
        if (!base)
            return nullptr;
        uint8_t *moved = base + header.offset;
        TL_Header(moved)->size = static_cast<uint32_t>(size);
        return moved;
    }
    // The new block is obtained before the old one is freed, so on failure the caller still owns
    // the old block intact.
    void *moved = TL_SystemAlloc(size, alignment);
    if (!moved)
        return nullptr;
    uint32_t old = TL_Header(block)->size;
    // Copies the smaller of the two sizes: 100 bytes shrunk to 40 copies 40, and 40 grown to 100
    // copies 40 and leaves the rest uninitialised.
    std::memcpy(moved, block, old < static_cast<uint32_t>(size) ? old : static_cast<uint32_t>(size));
    TL_SystemFree(block);
    return moved;
}

// Sizes that are multiples of 16 get at least 16-byte alignment: size 32 with alignment 4 gives
// 16, while size 20 keeps 4. A size of 0 counts as a multiple.
int32_t TL_EffectiveAlignment(int32_t size, int32_t alignment)
{
    if ((size & 15) == 0 && alignment <= 15)
        return 16;
    return alignment;
}

void *TL_AllocCounted(int32_t size, int32_t alignment, uint32_t flags)
{
    int32_t effective = TL_EffectiveAlignment(size, alignment);
    tl_liveCount++;
    void *block = tl_table.alloc ? tl_table.alloc(size, effective, flags) : TL_SystemAlloc(size, effective);
    // The quiet flag only suppresses the message. tl_error returns, so callers must check for null
    // either way.
    if (!block && !(flags & TL_ALLOC_QUIET))
        tl_error("Memory allocation failed. %d bytes, %d align", size, effective);
    return block;
}

void TL_FreeCounted(void *block)
{
    tl_liveCount--;
    if (tl_table.free)
        tl_table.free(block);
    else
        TL_SystemFree(block);
}

// The engine's installer: allocation from a shared user arena.
uint8_t TL_EngineLoadFile(const char *, tl_file *, int32_t, uint32_t)
{
    Com_RaiseError(ERR_FATAL, "no implementation");
    return 0;
}

void TL_EngineReleaseFile(tl_file *) { Com_RaiseError(ERR_FATAL, "no implementation"); }

// Does nothing, yet being installed makes tl_report_error return 0 instead of 1.
void TL_EngineError(const char *) {}

void TL_EngineWarning(const char *message)
{
    Com_PrintWarningToChannel(CON_CHANNEL_CLIENT, "TL Warning: %s\n", message);
}

void TL_EnginePrint(const char *message) { Com_PrintToChannel(CON_CHANNEL_CLIENT, "%s", message); }

void *TL_EngineAlloc(int32_t size, int32_t alignment, uint32_t)
{
    // The lock serialises allocations from the one arena that all callers share.
    Sys_AcquireLock(CRITSECT_PHYSICS_ALLOC);
    void *block = Hunk_UserAlloc(tl_engineArena, size, alignment);
    Sys_ReleaseLock(CRITSECT_PHYSICS_ALLOC);
    return block;
}

void *TL_EngineRealloc(void *, int32_t, int32_t, uint32_t)
{
    Com_RaiseError(ERR_FATAL, "no implementation");
    return nullptr;
}

// With the engine table installed, tl_free and the last tl_release_scratch both end up here and
// raise the fatal error.
void TL_EngineFree(void *) { Com_RaiseError(ERR_FATAL, "no implementation"); }
}  // namespace

phys_profile_hooks phys_profile = {};

// The table is copied, so the caller's may be a local. Blocks still live are freed through the new
// table, so allocator and free must match across a change.
void tl_set_callbacks(const tl_callbacks *table) { tl_table = *table; }

const tl_callbacks *tl_get_callbacks() { return &tl_table; }

void *tl_alloc(int32_t size, int32_t alignment, uint32_t flags) { return TL_AllocCounted(size, alignment, flags); }

void *tl_realloc(void *block, int32_t size, int32_t alignment, uint32_t flags)
{
    void *moved =
        tl_table.realloc ? tl_table.realloc(block, size, alignment, flags) : TL_SystemRealloc(block, size, alignment);
    if (!moved && !(flags & TL_ALLOC_QUIET))
        tl_error("Memory reallocation failed.");
    return moved;
}

void tl_free(void *block) { TL_FreeCounted(block); }

void tl_error(const char *format, ...)
{
    char text[TL_ERROR_TEXT_MAX + 1];
    va_list args;
    va_start(args, format);
    // Longer messages are cut to TL_ERROR_TEXT_MAX characters plus the terminator.
    vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    if (tl_table.error)
        tl_table.error(text);
}

int tl_report_error(const char *message)
{
    if (!tl_table.error)
        return 1;
    tl_table.error(message);
    return 0;
}

void *tl_acquire_scratch()
{
    // Only the first holder allocates; nested holders get the same block and therefore see each
    // other's writes.
    if (tl_scratchRefs++ == 0)
        tl_scratchBlock = TL_AllocCounted(TL_SCRATCH_SIZE, TL_SCRATCH_ALIGN, 0);
    return tl_scratchBlock;
}

void tl_release_scratch()
{
    if (tl_scratchRefs <= 0)
        return;
    if (--tl_scratchRefs == 0)
    {
        TL_FreeCounted(tl_scratchBlock);
        tl_scratchBlock = nullptr;
    }
}

// On the C-library path, the file record is written only after a complete read; the data then
// belongs to the caller until tl_release_file.
bool tl_load_file(const char *name, tl_file *file, int32_t alignment, uint32_t flags)
{
    char path[TL_PATH_MAX + 1];
    snprintf(path, sizeof(path), "%s%s", tl_basePath, name);
    if (tl_table.load_file)
        return tl_table.load_file(path, file, alignment, flags) != 0;
    FILE *handle = fopen(path, "rb");
    if (!handle)
        return false;
    // Stays -1 if the seek fails, so the range test below covers that case as well as a failing
    // ftell.
    long size = -1;
    if (fseek(handle, 0, SEEK_END) == 0)
        size = ftell(handle);
    if (size < 0 || size > 0x7fffffff || fseek(handle, 0, SEEK_SET) != 0)
    {
        fclose(handle);
        return false;
    }
    void *data = TL_AllocCounted(static_cast<int32_t>(size), alignment, 0);
    if (!data)
    {
        fclose(handle);
        return false;
    }
    size_t read = fread(data, 1, static_cast<size_t>(size), handle);
    fclose(handle);
    if (read != static_cast<size_t>(size))
    {
        TL_FreeCounted(data);
        return false;
    }
    file->data = data;
    file->size = static_cast<int32_t>(size);
    return true;
}

void tl_release_file(tl_file *file)
{
    if (tl_table.release_file)
    {
        tl_table.release_file(file);
        return;
    }
    if (file->data)
        TL_FreeCounted(file->data);
    // Clearing the pointer means a second release finds null and frees nothing.
    file->data = nullptr;
    file->size = 0;
    file->reserved = 0;
}

int32_t tl_version() { return TL_VERSION; }

int32_t tl_status() { return 0; }

void tl_reset_reserved()
{
    tl_reserved[0] = 0;
    tl_reserved[1] = 0;
}

void tl_add_module(tl_module *module)
{
    // Links the caller's object at the head without copying, so it must outlive the list and the
    // newest module is notified first. Adding the current head again would point it at itself and
    // tl_notify_modules would never end.
    module->next = tl_moduleList;
    tl_moduleList = module;
}

void tl_notify_modules()
{
    for (tl_module *module = tl_moduleList; module; module = module->next)
        module->notify();
}

int64_t tl_time_usec()
{
    timeval now;
    gettimeofday(&now, nullptr);
    // Widened before multiplying so the product is computed in 64 bits: 2 s and 5 us give 2000005.
    // This is wall-clock time, so it can jump when the system clock is set.
    return static_cast<int64_t>(now.tv_sec) * 1000000 + now.tv_usec;
}

int32_t tl_live_allocations() { return tl_liveCount; }

void phys_set_profile_hooks(const phys_profile_hooks *hooks) { phys_profile = *hooks; }

void TL_InstallEngineCallbacks(int32_t arenaSize)
{
    // Created before the table is installed, because TL_EngineAlloc draws on this arena from the
    // first tl_alloc onwards.
    tl_engineArena = Hunk_CreateUserArena(arenaSize, "TL_MemAlloc support", true, false, false, 39);
    tl_callbacks table = {TL_EngineLoadFile, TL_EngineReleaseFile, TL_EngineError,   TL_EngineWarning,
                          TL_EnginePrint,    TL_EngineAlloc,       TL_EngineRealloc, TL_EngineFree};
    tl_set_callbacks(&table);
}
