// The world's layout rows, its block and placement, its settings after
// construction, and pools that grow past their counts while the block has room.
#include "tests/physics/phys_test_world.h"

// Follows one path from counts to memory: phys_world_add_layout turns the counts into rows,
// phys_layout_size turns rows into a block size, and phys_world_create places the world in the
// block that its pools then draw from. The PhysLayoutTest cases need no world and work on local
// structures. The PhysWorldTest cases start with the world that SetUp built from the game's
// counts, and some replace it, take it down or fill it up. The fixture frees whatever block_,
// world_ and scratch_ still hold, so a test that ends the world itself has to keep those members
// in step.
TEST(PhysLayoutTest, TheGameParametersGiveFifteenRowsInOrder)
{
    phys_world_params params = PhysTest_GameParams();
    phys_memory_layout layout = {};
    phys_world_add_layout(&params, &layout);
    ASSERT_EQ(layout.row_count, 15);
    struct Row
    {
        uint32_t size, alignment, count;
        uint8_t pooled;
    };
    // Rows are compared by index, so their order is part of the check. The contact memory appears
    // twice as a single item of 811008 bytes, not as a count of records, and a count of 0 still
    // gets its row.
    const Row expected[15] = {
        {sizeof(phys_world), 16, 1, 0},
        {sizeof(phys_framed_body), 16, 20, 1},
        {sizeof(phys_dynamic_body), 16, 468, 1},
        {sizeof(phys_body_pair), 4, 2304, 1},
        {811008, 1, 1, 0},
        {811008, 1, 1, 0},
        {sizeof(phys_point_constraint), 16, 36, 1},
        {sizeof(phys_hinge_constraint), 16, 32, 1},
        {sizeof(phys_attach_constraint), 16, 32, 1},
        {sizeof(phys_hinge_joint), 16, 176, 1},
        {sizeof(phys_ray), 16, 120, 1},
        {sizeof(phys_upright_constraint), 4, 20, 1},
        {sizeof(phys_follow_constraint), 16, 20, 1},
        {sizeof(phys_actuator_constraint), 16, 176, 1},
        {sizeof(phys_spare_constraint), 16, 0, 1},
    };
    for (int i = 0; i < 15; i++)
    {
        EXPECT_EQ(layout.rows[i].size, expected[i].size) << i;
        EXPECT_EQ(layout.rows[i].alignment, expected[i].alignment) << i;
        EXPECT_EQ(layout.rows[i].count, expected[i].count) << i;
        EXPECT_EQ(layout.rows[i].pooled, expected[i].pooled) << i;
    }
}

TEST(PhysLayoutTest, BlockSizeRaisesEachRowToItsAlignment)
{
    phys_memory_layout layout = {};
    layout.rows[0] = {10, 1, 1, 0};   // 0..10
    layout.rows[1] = {12, 16, 2, 1};  // 16..40
    layout.rows[2] = {3, 4, 3, 1};    // 40..49
    layout.rows[3] = {8, 32, 1, 0};   // 64..72
    layout.row_count = 4;
    uint32_t size = 0, alignment = 0;
    phys_layout_size(&layout, &size, &alignment);
    // The size is the end of the last row, 64 + 8 = 72, and is not rounded up to the block's
    // alignment of 32. That alignment is the largest of the rows'.
    EXPECT_EQ(size, 72u);
    EXPECT_EQ(alignment, 32u);
}

TEST_F(PhysWorldTest, ConstructionSettingsAndCounts)
{
    EXPECT_FLOAT_EQ(phys_world_get_max_substep(), 0.05128205f);
    int32_t n = 0;
    EXPECT_EQ(*phys_world_get_velocity_iterations(&n), 8);
    EXPECT_EQ(*phys_world_get_position_iterations(&n), 4);
    EXPECT_EQ(world_->flags, 0u);
    EXPECT_EQ(world_->solver_stamp, 0);
    EXPECT_EQ(world_->collision_callback, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(world_) % 16, 0u);
    // SetUp passes no broadphase, so the world is the first row and starts at the block's base.
    EXPECT_EQ(reinterpret_cast<uint8_t *>(world_), static_cast<uint8_t *>(block_.base));
    EXPECT_EQ(world_->contacts.end - world_->contacts.start, 811008);
    // Both contact rows have alignment 1, so no padding can separate them.
    EXPECT_EQ(world_->contacts_previous.start, world_->contacts.end);

    int32_t (*counts[12])() = {phys_world_body_count,         phys_world_framed_body_count,
                               phys_world_point_count,        phys_world_hinge_constraint_count,
                               phys_world_attach_point_count, phys_world_hinge_joint_count,
                               phys_world_vehicle_a_count,    phys_world_actuator_count,
                               phys_world_spare_count,        phys_world_body_pair_count,
                               phys_world_vehicle_b_count,    phys_world_vehicle_c_count};
    for (auto count : counts)
        EXPECT_EQ(count(), 0);

    // The fixed body exists although the body count above is 0: it is part of the world, not a
    // pool record.
    phys_body *fixed = phys_world_fixed_body();
    EXPECT_EQ(fixed->flags, PHYS_BODY_FIXED);
    EXPECT_EQ(fixed->inverse_mass, 0.0f);
    EXPECT_EQ(fixed->axes[1][1], 1.0f);
    EXPECT_FLOAT_EQ(fixed->max_substep, 0.033898305f);
}

TEST_F(PhysWorldTest, ABlockTooSmallPublishesNoWorld)
{
    phys_world_destroy();
    // Cleared so that Release does not destroy the world a second time; it still frees block_ and
    // scratch_.
    world_ = nullptr;
    uint8_t small[64];
    phys_memory_block block = {};
    // The stack buffer stays in a local block, because Release would pass block_.base to tl_free.
    block.base = small;
    phys_arena_set(&block.arena, small, sizeof(small));
    phys_world_params params = PhysTest_GameParams();
    EXPECT_FALSE(phys_world_create(&params, &block));
    EXPECT_EQ(phys_world_singleton, nullptr);
}

// Pools take from the shared block: bodies beyond max_bodies still come while
// the room counted for other kinds is free, and the end of the block is the limit.
TEST_F(PhysWorldTest, PoolsGrowPastTheirCountsUntilTheBlockEnds)
{
    phys_world_params params;
    phys_world_params_init(&params);
    params.max_bodies = 2;
    params.max_body_pairs = 40;
    // Create releases the world from SetUp before it builds this one.
    Create(params);
    int32_t made = 0;
    while (phys_world_alloc_body())
        made++;
    // Whole body records that fit behind the world. Division rounds down, and the check below
    // allows one fewer for space lost to alignment or other rows.
    uint32_t room = (block_.size - sizeof(phys_world)) / sizeof(phys_dynamic_body);
    EXPECT_GT(made, 2);
    EXPECT_LE(made, static_cast<int32_t>(room));
    EXPECT_GE(made, static_cast<int32_t>(room) - 1);
    EXPECT_EQ(phys_world_body_count(), made);
    // No framed body was ever made, yet none can be had: the bodies used up the block that both
    // pools share.
    EXPECT_EQ(phys_world_alloc_framed_body(), nullptr);
}

TEST_F(PhysWorldTest, TeardownReturnsRecordsForReuse)
{
    phys_body *a = phys_world_alloc_body();
    phys_body *b = phys_world_alloc_body();
    phys_point_constraint *point = phys_world_create_point_constraint(a, b);
    // Marks how far the block has been carved, to compare after the reuse.
    uint8_t *cursor = block_.arena.cursor;
    phys_world_teardown(world_);
    EXPECT_EQ(world_->bodies.count, 0);
    EXPECT_EQ(world_->points.count, 0);
    EXPECT_EQ(world_->bodies.block, nullptr);

    // Reattached, the pools hand out the freed records before carving.
    world_->bodies.block = &block_;
    world_->points.block = &block_;
    phys_body *again[2] = {phys_world_alloc_body(), phys_world_alloc_body()};
    // Either order of reuse passes; what counts is that both old records come back, each once.
    EXPECT_TRUE((again[0] == a && again[1] == b) || (again[0] == b && again[1] == a));
    EXPECT_EQ(phys_world_create_point_constraint(a, b), point);
    // An unmoved cursor shows that all three records came from the freed ones and none from fresh
    // block space.
    EXPECT_EQ(block_.arena.cursor, cursor);
}
