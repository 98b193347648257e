// The physics layer's memory block and pools, its start-up and its step.
#include "physobjects/phys_obj_local.h"
#include "tests/physobjects/phys_test_start.h"

#include "universal/com_error.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace
{

// --- Pools over a small block -----------------------------------------------------------

class PhysPoolTest : public ::testing::Test
{
protected:
    // Must run before a pool is set up on the block, since it replaces the memory that records are
    // carved from.
    void MakeBlock(uint32_t bytes)
    {
        // The 16 spare bytes leave room to move the start up to a 16-byte boundary, at most 15
        // bytes on, with the full size still behind it.
        memory_.assign(bytes + 16, 0);
        phys_memory_layout layout = {};
        layout.rows[layout.row_count++] = {bytes, 16, 1, 0};
        block_ = {};
        uint8_t *start = memory_.data();
        while (reinterpret_cast<uintptr_t>(start) % 16)
            start++;
        block_.start = start;
        block_.end = start + bytes;
        block_.library.size = bytes;
        block_.library.alignment = 16;
        block_.library.base = start;
        // The cursor begins at the block's start, so the whole block is free to carve.
        block_.library.arena = {start, start + bytes, start, start};
    }

    std::vector<uint8_t> memory_;
    PhysMemoryBlock block_ = {};
};

TEST_F(PhysPoolTest, CarvesOneRecordAtATimeAndRecyclesFreedOnes)
{
    MakeBlock(4096);
    PhysPool pool;
    PhysPool_Init(&pool, &block_, 40, 16);
    uint8_t *before = block_.library.arena.cursor;
    void *first = PhysPool_Alloc(&pool);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(first) % 16, 0u);
    // The start is aligned already, so no padding is added and the cursor moves by exactly one
    // record.
    EXPECT_EQ(block_.library.arena.cursor - before, static_cast<ptrdiff_t>(Phys_PoolRecordSize(40)));
    // No spare records are carved ahead: the free list fills only from records given back.
    EXPECT_EQ(pool.freeHead, nullptr);
    EXPECT_EQ(pool.activeCount, 1);

    PhysPool_Free(&pool, first);
    EXPECT_EQ(pool.activeCount, 0);
    uint8_t *cursor = block_.library.arena.cursor;
    EXPECT_EQ(PhysPool_Alloc(&pool), first);
    // The freed record is used again before the block is touched, so the cursor stays put.
    EXPECT_EQ(block_.library.arena.cursor, cursor);
}

TEST_F(PhysPoolTest, ActiveListUnlinksFromAnyPlace)
{
    MakeBlock(4096);
    PhysPool pool;
    PhysPool_Init(&pool, &block_, 16, 4);
    void *a = PhysPool_Alloc(&pool);
    void *b = PhysPool_Alloc(&pool);
    void *c = PhysPool_Alloc(&pool);
    ASSERT_TRUE(a && b && c);
    // New records go in at the head, so the list now runs c, b, a.
    EXPECT_EQ(pool.activeHead, c);
    PhysPool_Free(&pool, b);  // the middle
    PhysPool_Free(&pool, c);  // the head
    EXPECT_EQ(pool.activeHead, a);
    EXPECT_EQ(pool.activeCount, 1);
    // Freed records come back last freed first, with no carving.
    uint8_t *cursor = block_.library.arena.cursor;
    // b was freed before c, so c heads the free list and comes out first.
    EXPECT_EQ(PhysPool_Alloc(&pool), c);
    EXPECT_EQ(PhysPool_Alloc(&pool), b);
    EXPECT_EQ(block_.library.arena.cursor, cursor);
    EXPECT_EQ(pool.activeCount, 3);
}

TEST_F(PhysPoolTest, ExhaustedBlockFailsOnlyPoolsWithoutFreeRecords)
{
    // Room for three records in all: one goes to the second pool and two to the first, which then
    // finds the block empty.
    MakeBlock(3 * 64);
    PhysPool full;
    PhysPool recycled;
    PhysPool_Init(&full, &block_, 56, 16);
    PhysPool_Init(&recycled, &block_, 56, 16);
    void *kept = PhysPool_Alloc(&recycled);
    ASSERT_NE(kept, nullptr);
    // Given back to its own pool, not to the block, so the other pool cannot have it.
    PhysPool_Free(&recycled, kept);
    // More records than any count: the block's end is the only limit.
    EXPECT_NE(PhysPool_Alloc(&full), nullptr);
    EXPECT_NE(PhysPool_Alloc(&full), nullptr);
    EXPECT_EQ(PhysPool_Alloc(&full), nullptr);
    EXPECT_EQ(full.activeCount, 2);
    // An empty block does not matter to a pool that still has a freed record.
    EXPECT_EQ(PhysPool_Alloc(&recycled), kept);
}

TEST_F(PhysPoolTest, ResetEmptiesListsAndDetachesTheBlock)
{
    MakeBlock(4096);
    PhysPool pool;
    PhysPool_Init(&pool, &block_, 16, 4);
    void *a = PhysPool_Alloc(&pool);
    PhysPool_Alloc(&pool);
    // One record is freed and one left active, so the reset has something to clear in both lists.
    PhysPool_Free(&pool, a);
    PhysPool_Reset(&pool);
    EXPECT_EQ(pool.activeCount, 0);
    EXPECT_EQ(pool.activeHead, nullptr);
    EXPECT_EQ(pool.freeHead, nullptr);
    EXPECT_EQ(pool.block, nullptr);
    // The block still has plenty of room, but the pool no longer knows it: after a reset a pool
    // must be set up again before it can hand out records.
    EXPECT_EQ(PhysPool_Alloc(&pool), nullptr);
}

// --- Start-up ------------------------------------------------------------------------

TEST(PhysInitTest, LayoutHoldsPoolsThenLibraryThenScratch)
{
    const phys_world_params world = Phys_WorldParams();
    const bp_env_params broadphase = Phys_BroadphaseParams();
    phys_memory_layout layout;
    Phys_BuildLayout(&layout, &world, &broadphase);
    // Indexed by pool kind, as is the alignment table, so a new kind or a changed order needs both
    // edited. The last pool's 468 is also the world's max_bodies checked below, and the 20 its
    // max_framed_bodies.
    const uint32_t counts[PHYS_POOL_COUNT] = {1024, 1024, 1024, 1024, 1024, 1024, 12, 20, 128, 468};
    const uint32_t alignments[PHYS_POOL_COUNT] = {16, 16, 16, 16, 16, 16, 4, 16, 4, 16};
    // At least one library row must stand between the pools and the scratch; stopping here also
    // keeps the loop below within the rows that were filled.
    ASSERT_GT(layout.row_count, PHYS_POOL_COUNT + 1);
    for (int kind = 0; kind < PHYS_POOL_COUNT; kind++)
    {
        EXPECT_EQ(layout.rows[kind].count, counts[kind]) << kind;
        EXPECT_EQ(layout.rows[kind].alignment, alignments[kind]) << kind;
        EXPECT_EQ(layout.rows[kind].pooled, 1) << kind;
    }
    const phys_layout_row &scratch = layout.rows[layout.row_count - 1];
    EXPECT_EQ(scratch.size, 1924608u);
    EXPECT_EQ(scratch.alignment, 16u);
    EXPECT_EQ(scratch.count, 1u);
    EXPECT_EQ(scratch.pooled, 0);

    EXPECT_EQ(world.max_bodies, 468);
    EXPECT_EQ(world.max_framed_bodies, 20);
    EXPECT_EQ(world.contact_memory, 811008);
    EXPECT_EQ(world.max_body_pairs, 2304);
    EXPECT_EQ(broadphase.max_gjk_cache, 2048);
    EXPECT_EQ(broadphase.max_links, 528);
}

TEST(PhysInitTest, DeclaresTheDvarsWithTheirDefaults)
{
    phys_test::StartPhysicsOnce();
    struct Expected
    {
        const char *name;
        const char *value;
    };
    // These are compared with the current text, not a stored default, so a test that changes one
    // of these dvars has to put it back, as the step fixture does with phys_msecstep.
    const Expected table[] = {
        {"phys_gravity", "-800"},
        {"phys_msecstep", "0"},
        {"phys_bulletUpBias", "0.5"},
        {"phys_vehicleFriction", "0.1"},
        {"phys_dragLinear", "0.03"},
        {"phys_waterDragAngular", "-2"},
        {"phys_maxFloatTime", "180000"},
        {"phys_terrain_collision", "1"},
        {"phys_heavyTankSwitch", "0"},
        {"debug_trace", "0"},
        {"phys_impact_silence_window", "0.3"},
        {"phys_reeval_frequency", "5"},
        {"phys_impact_max_sfx_per_frame", "10"},
        {"phys_impact_fx", "1"},
    };
    for (const Expected &e : table)
    {
        const DvarRecord *dvar = Dvar_Lookup(e.name);
        ASSERT_NE(dvar, nullptr) << e.name;
        EXPECT_STREQ(Dvar_CurrentText(dvar), e.value) << e.name;
    }
}

TEST(PhysInitTest, BuildsTheWorldInOneBlockWithItsScratch)
{
    phys_test::StartPhysicsOnce();
    ASSERT_NE(phys_world_singleton, nullptr);
    ASSERT_NE(bp_env_singleton, nullptr);
    ASSERT_NE(physGlob.stepScratch, nullptr);
    auto *scratch = static_cast<uint8_t *>(physGlob.stepScratch);
    EXPECT_GE(scratch, physGlob.block.start);
    // The scratch must fit in the block whole, not just start in it.
    EXPECT_LE(scratch + PHYS_STEP_SCRATCH_SIZE, physGlob.block.end);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(scratch) % 16, 0u);
    EXPECT_FLOAT_EQ(phys_world_get_max_substep(), 1.0f);
    int32_t iterations = 0;
    phys_world_get_velocity_iterations(&iterations);
    EXPECT_EQ(iterations, 8);
    for (PhysPool &pool : physGlob.pools)
        EXPECT_EQ(pool.block, &physGlob.block);
}

TEST(PhysInitTest, WritesTheSurfacePairTable)
{
    phys_test::StartPhysicsOnce();
    struct Pair
    {
        int a, b;
        float friction, bounce;
        uint32_t value;
        uint8_t flag;
    };
    // Each row needs a <= b for the index below. The pairs made of 31 and 32 alone carry value 0
    // and flag 1, the mixed ones value 1 and flag 0.
    const Pair table[] = {
        {31, 31, 0.4f, 0.1f, 0, 1}, {31, 32, 0.5f, 0.1f, 0, 1}, {32, 32, 0.5f, 0.1f, 0, 1}, {0, 31, 1.0f, 1.0f, 1, 0},
        {14, 31, 0.7f, 0.1f, 1, 0}, {19, 32, 0.5f, 0.2f, 1, 0}, {12, 31, 0.4f, 1.0f, 1, 0}, {30, 32, 1.0f, 1.0f, 1, 0},
    };
    for (const Pair &p : table)
    {
        // The entry of {s, t}, s <= t, is number t (t + 1) / 2 + s.
        const bp_material_pair &entry = bp_env_singleton->materials[p.b * (p.b + 1) / 2 + p.a];
        EXPECT_FLOAT_EQ(entry.friction, p.friction) << p.a << "," << p.b;
        EXPECT_FLOAT_EQ(entry.bounce, p.bounce) << p.a << "," << p.b;
        EXPECT_EQ(entry.value, p.value) << p.a << "," << p.b;
        EXPECT_EQ(entry.flag, p.flag) << p.a << "," << p.b;
    }
}

TEST(PhysInitTest, ASecondStartUpOnlyResetsTheClock)
{
    phys_test::StartPhysicsOnce();
    phys_world *world = phys_world_singleton;
    // Nonzero times make the reset visible; the unchanged world pointer then shows that nothing
    // was built again.
    physGlob.lastStepTime = 500;
    physGlob.prevStepTime = 450;
    Phys_Init();
    EXPECT_EQ(Phys_GetTime(), 0);
    EXPECT_EQ(physGlob.prevStepTime, 0);
    EXPECT_EQ(phys_world_singleton, world);
}

// A block the allocator refuses, and one too small for the step scratch,
// stop the start-up with a clear fatal error.
void *RefuseAllocation(int32_t, int32_t, uint32_t) { return nullptr; }

TEST(PhysInitTest, MissingBlockOrScratchIsFatal)
{
    phys_memory_layout layout = {};
    // Four records of 1024 bytes make the 4096 in the first message, and a block far too small for
    // the scratch in the second case.
    layout.rows[layout.row_count++] = {1024, 16, 4, 1};
    // The statement runs in a child process, so the swapped callbacks and the exit do not reach
    // the other tests. Exit code 7 means the fatal error never ended the process, and fails the
    // check for code 1.
    EXPECT_EXIT(
        {
            tl_callbacks refusing = *tl_get_callbacks();
            refusing.alloc = RefuseAllocation;
            tl_set_callbacks(&refusing);
            PhysMemoryBlock block = {};
            if (Com_RunTrapped([&] { Phys_AllocMemoryBlock(&block, &layout); }))
                Com_RecoverFromError();
            exit(7);
        },
        ::testing::ExitedWithCode(1),
        "Sys_Error: Phys_Init: could not allocate the physics memory block of 4096 bytes");
    // Here the allocation itself succeeds, and only taking the scratch is run under the trap.
    EXPECT_EXIT(
        {
            PhysMemoryBlock block = {};
            Phys_AllocMemoryBlock(&block, &layout);
            if (Com_RunTrapped([&] { Phys_TakeStepScratch(&block); }))
                Com_RecoverFromError();
            exit(7);
        },
        ::testing::ExitedWithCode(1), "Sys_Error: Phys_Init: .*no room for the 1924608-byte step scratch");
}

// --- The step ----------------------------------------------------------------------------

class PhysRunFrameTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        phys_test::StartPhysicsOnce();
        // Zero selects steps of variable length. The dvar outlives the test, so it is set again in
        // TearDown.
        Dvar_AssignInt(physGlob.dvars.msecStep, 0);
    }
    void TearDown() override { Dvar_AssignInt(physGlob.dvars.msecStep, 0); }

    void Start(int prev, int last)
    {
        physGlob.prevStepTime = prev;
        physGlob.lastStepTime = last;
        physGlob.lerpFraction = 0.0f;
        // The world's step counter keeps running across tests, so a test counts from the value
        // noted here and must call this before each frame it measures.
        steps_ = physGlob.worldSteps;
    }
    int StepsTaken() const { return physGlob.worldSteps - steps_; }

    int steps_ = 0;
};

TEST_F(PhysRunFrameTest, VariableStepsFollowTheGameTime)
{
    struct Case
    {
        int last;
        int time;
        int steps;
        float seconds;
    };
    // The step is held between 0.001 and 0.1 s, but the clock takes the game time as it is: after
    // the 250 ms gap it reads 1250 and the missing 150 ms are never simulated, and 995 moves it
    // back by 5.
    const Case cases[] = {
        {1000, 1050, 1, 0.05f},  // frames 50 ms apart
        {1000, 1250, 1, 0.1f},   // a long gap is one 0.1 s step
        {1000, 1100, 1, 0.1f},   // 100 ms
        {1000, 1099, 1, 0.099f}, {1000, 1002, 1, 0.002f},
        {1000, 1001, 1, 0.001f}, {1000, 995, 1, 0.001f},  // the game time behind the physics time
        {1000, 1000, 0, 0.0f},                            // the same time twice
    };
    for (const Case &c : cases)
    {
        Start(900, c.last);
        // Cleared so that a value left by the case before cannot pass for this one.
        physGlob.lastStepRequested = 0.0f;
        Phys_RunFrame(c.time);
        EXPECT_EQ(StepsTaken(), c.steps) << c.time;
        if (c.steps)
        {
            EXPECT_FLOAT_EQ(physGlob.lastStepRequested, c.seconds) << c.time;
        }
        EXPECT_EQ(Phys_GetTime(), c.steps ? c.time : c.last) << c.time;
        // The previous time moves up to the last time even when no step is taken.
        EXPECT_EQ(physGlob.prevStepTime, c.last) << c.time;
        EXPECT_FLOAT_EQ(physGlob.lerpFraction, 1.0f) << c.time;
    }
}

TEST_F(PhysRunFrameTest, FixedStepsRunAheadInWholeIncrements)
{
    struct Case
    {
        int increment;
        int prev;
        int last;
        int time;
        int steps;
        float requested;
        float taken;
        int newPrev;
        int newLast;
        float lerp;
    };
    // At 1050 the clock is 50 ms short, so two increments of 30 are taken as one step of 60 ms,
    // ending at 1060, and the game stands 50/60 of the way through. With an increment of 200 the
    // clock moves the full 200 ms although only 0.1 s is simulated. A time inside the current span
    // takes no step and moves just the fraction: 1040 lies 40/60 into 1000 to 1060.
    const Case cases[] = {
        {30, 900, 1000, 1050, 1, 0.06f, 0.06f, 1000, 1060, 50.0f / 60.0f},
        {30, 970, 1000, 1000, 0, 0.0f, 0.0f, 970, 1000, 1.0f},    // at the end of the last span
        {200, 900, 1000, 1060, 1, 0.2f, 0.1f, 1000, 1200, 0.3f},  // clamped to 0.1 s
        {30, 1000, 1060, 1040, 0, 0.0f, 0.0f, 1000, 1060, 40.0f / 60.0f},
    };
    for (const Case &c : cases)
    {
        Dvar_AssignInt(physGlob.dvars.msecStep, c.increment);
        Start(c.prev, c.last);
        Phys_RunFrame(c.time);
        EXPECT_EQ(StepsTaken(), c.steps) << c.time;
        if (c.steps)
        {
            EXPECT_FLOAT_EQ(physGlob.lastStepRequested, c.requested) << c.time;
            EXPECT_FLOAT_EQ(physGlob.lastStepTaken, c.taken) << c.time;
        }
        // Unlike with variable steps, a frame without a step leaves both ends of the span alone,
        // since the fraction is measured between them.
        EXPECT_EQ(physGlob.prevStepTime, c.newPrev) << c.time;
        EXPECT_EQ(Phys_GetTime(), c.newLast) << c.time;
        EXPECT_NEAR(physGlob.lerpFraction, c.lerp, 1e-6f) << c.time;
    }
}

TEST_F(PhysRunFrameTest, StepLendsTheScratchOnlyForTheStep)
{
    Start(0, 0);
    Phys_RunFrame(50);
    EXPECT_EQ(StepsTaken(), 1);
    // The world must not keep the pointer between steps; the scratch is lent again for the next
    // one.
    EXPECT_EQ(phys_world_singleton->step_scratch, nullptr);
}
}  // namespace

namespace
{
TEST_F(PhysRunFrameTest, StepEndReleasesUnusedCacheNodes)
{
    Start(0, 0);
    const int32_t before = bp_env_gjk_cache_count();
    bp_geom_inst first = {};
    bp_geom_inst second = {};
    first.shape_id = 7001;
    second.shape_id = 7002;
    // The lookup adds a node when the pair has none, which the count confirms; the two ids must
    // therefore not be in the cache already.
    ASSERT_NE(bp_env_find_gjk_cache(&first, &second), nullptr);
    ASSERT_EQ(bp_env_gjk_cache_count(), before + 1);
    Phys_RunFrame(50);
    // Neither shape was added to the world, so the step never asks for their node and drops it at
    // its end.
    EXPECT_EQ(bp_env_gjk_cache_count(), before);
}
}  // namespace
