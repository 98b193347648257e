// The physics layer's memory block, the ten game-side pools over it and the
// temporary records of the library's per-pass scratch.
#include "physobjects/phys_obj_local.h"

#include "universal/com_error.h"

#include <cstdlib>
#include <cstring>

// Sets up the physics memory and hands it out in three ways. Start-up describes every need as
// layout rows, takes one block big enough for them, and then pools, library and step scratch carve
// pieces from it. A pool record is a payload followed by two links, and moves between its pool's
// free and active lists without ever returning to the block. Per-pass temporaries come from the
// broadphase environment's scratch instead. A pool must be given its block by PhysPool_Init before
// its first allocation.
PhysGameState physGlob;

namespace
{
// The kinds whose records are not laid out in this folder yet reserve fixed
// payloads; each kind's own code checks its record fits.
constexpr uint32_t ShapePayload(uint32_t size) { return (size + 15u) & ~15u; }
// Rows are indexed by PhysPoolKind, so their order must match that enum. Shape payloads are
// rounded up to 16 bytes: a 100-byte shape would reserve 112.
constexpr PhysPoolLayout poolLayouts[PHYS_POOL_COUNT] = {
    {ShapePayload(sizeof(gjk_aabb_t)), 16, 1024},
    {ShapePayload(sizeof(gjk_brush_t)), 16, 1024},
    {ShapePayload(sizeof(gjk_partition_t)), 16, 1024},
    {ShapePayload(sizeof(gjk_double_sphere_t)), 16, 1024},
    {ShapePayload(sizeof(gjk_cylinder_t)), 16, 1024},
    {ShapePayload(sizeof(gjk_geom_list_t)), 16, 1024},
    {256, 4, 12},    // vehicle tuning records
    {2048, 16, 20},  // vehicle physics records
    {64, 4, 128},    // entity collision proxies
    {512, 16, 468},  // body records
};

// Rounds up to a power-of-two alignment: 0x1003 at 16 gives 0x1010. Alignment 0 leaves the address
// as it is.
uint8_t *AlignUp(uint8_t *address, uint32_t alignment)
{
    const uintptr_t value = reinterpret_cast<uintptr_t>(address);
    const uintptr_t mask = alignment ? alignment - 1 : 0;
    return reinterpret_cast<uint8_t *>((value + mask) & ~mask);
}

// The links start right after the payload, so a record must be read with the payload size of the
// pool it came from.
PhysPoolLinks *LinksOf(const PhysPool *pool, void *record)
{
    return reinterpret_cast<PhysPoolLinks *>(static_cast<uint8_t *>(record) + pool->payloadSize);
}

// Carves from a cursor up to a limit by compare-and-swap.
void *CarveCursor(uint8_t **cursor, uint8_t *limit, uint32_t size, uint32_t alignment)
{
    uint8_t *read = __atomic_load_n(cursor, __ATOMIC_ACQUIRE);
    for (;;)
    {
        uint8_t *start = AlignUp(read, alignment);
        // Testing start against the limit first keeps the subtraction from going negative and
        // wrapping to a huge unsigned size.
        if (!read || start > limit || static_cast<uint32_t>(limit - start) < size)
            return nullptr;
        // When another thread moved the cursor first, the failed exchange reloads read, and the
        // loop aligns and checks again from the new position.
        if (__atomic_compare_exchange_n(cursor, &read, start + size, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE))
            return start;
    }
}

// The pools drop their lists when the process ends; the block stays.
struct PoolsAtExit
{
    ~PoolsAtExit() { Phys_ResetPools(); }
} poolsAtExit;
}  // namespace

const PhysPoolLayout &Phys_PoolLayout(PhysPoolKind kind) { return poolLayouts[kind]; }

// Layout and allocation both take the size from here; if they differed, the block would be sized
// for other records than those carved.
uint32_t Phys_PoolRecordSize(uint32_t payloadSize) { return payloadSize + sizeof(PhysPoolLinks); }

void *Phys_CarveBlock(PhysMemoryBlock *block, uint32_t size, uint32_t alignment)
{
    return phys_memory_block_carve(&block->library, size, alignment);
}

void PhysPool_Init(PhysPool *pool, PhysMemoryBlock *block, uint32_t payloadSize, uint32_t alignment)
{
    pool->freeHead = nullptr;
    pool->activeHead = nullptr;
    pool->activeCount = 0;
    pool->block = block;
    pool->payloadSize = payloadSize;
    pool->alignment = alignment;
}

void *PhysPool_Alloc(PhysPool *pool)
{
    if (!pool->freeHead)
    {
        if (!pool->block)
            return nullptr;
        void *carved = Phys_CarveBlock(pool->block, Phys_PoolRecordSize(pool->payloadSize), pool->alignment);
        if (!carved)
            return nullptr;
        // A new record goes through the free list as its only entry, so both cases share the
        // unlinking below. The payload is not cleared: a reused record still holds its old bytes.
        LinksOf(pool, carved)->next = nullptr;
        pool->freeHead = carved;
    }
    void *record = pool->freeHead;
    PhysPoolLinks *links = LinksOf(pool, record);
    pool->freeHead = links->next;
    links->next = pool->activeHead;
    links->previous = nullptr;
    if (pool->activeHead)
        LinksOf(pool, pool->activeHead)->previous = record;
    pool->activeHead = record;
    pool->activeCount++;
    return record;
}

// The record must be active in this pool, as nothing checks it. With active C, B, A, freeing B
// joins C to A, and B is the next record handed out.
void PhysPool_Free(PhysPool *pool, void *record)
{
    PhysPoolLinks *links = LinksOf(pool, record);
    pool->activeCount--;
    if (links->previous)
        LinksOf(pool, links->previous)->next = links->next;
    else
        pool->activeHead = links->next;
    if (links->next)
        LinksOf(pool, links->next)->previous = links->previous;
    // Only now may the links be reused: the neighbours above were joined through their old values.
    links->next = pool->freeHead;
    links->previous = nullptr;
    pool->freeHead = record;
}

void PhysPool_Reset(PhysPool *pool)
{
    pool->activeCount = 0;
    while (pool->activeHead)
    {
        void *record = pool->activeHead;
        PhysPoolLinks *links = LinksOf(pool, record);
        pool->activeHead = links->next;
        links->next = pool->freeHead;
        pool->freeHead = record;
    }
    pool->freeHead = nullptr;
    // With no block and no free list, PhysPool_Alloc returns null until the pool is initialised
    // again.
    pool->block = nullptr;
}

PhysPool *Phys_GetPool(PhysPoolKind kind) { return &physGlob.pools[kind]; }

void Phys_ResetPools()
{
    for (PhysPool &pool : physGlob.pools)
        PhysPool_Reset(&pool);
}

void *Phys_ScratchAlloc(int32_t size)
{
    bp_env *env = bp_env_singleton;
    if (!env || size < 0)
        return nullptr;
    return CarveCursor(&env->scratch.cursor, env->scratch.end, static_cast<uint32_t>(size), 16);
}

void Phys_BuildLayout(phys_memory_layout *layout, const phys_world_params *world, const bp_env_params *broadphase)
{
    // Clearing also sets row_count to 0, from where the pool rows are appended.
    std::memset(layout, 0, sizeof(*layout));
    for (const PhysPoolLayout &pool : poolLayouts)
        layout->rows[layout->row_count++] = {Phys_PoolRecordSize(pool.payloadSize), pool.alignment, pool.count, 1};
    bp_env_add_layout(broadphase, layout);
    phys_world_add_layout(world, layout);
    if (layout->row_count < PHYS_LAYOUT_MAX_ROWS)
        layout->rows[layout->row_count++] = {static_cast<uint32_t>(PHYS_STEP_SCRATCH_SIZE), 16, 1, 0};
}

void Phys_AllocMemoryBlock(PhysMemoryBlock *block, const phys_memory_layout *layout)
{
    if (!phys_memory_block_init(&block->library, layout))
        Com_RaiseError(ERR_FATAL, "Phys_Init: could not allocate the physics memory block of %u bytes",
                       block->library.size);
    block->start = static_cast<uint8_t *>(block->library.base);
    block->end = block->start + block->library.size;
}

void *Phys_TakeStepScratch(PhysMemoryBlock *block)
{
    // Size and alignment repeat the last row of Phys_BuildLayout, which reserves this room; change
    // them together.
    void *scratch = Phys_CarveBlock(block, PHYS_STEP_SCRATCH_SIZE, 16);
    if (!scratch)
        Com_RaiseError(ERR_FATAL, "Phys_Init: the physics memory block has no room for the %i-byte step scratch",
                       PHYS_STEP_SCRATCH_SIZE);
    return scratch;
}
