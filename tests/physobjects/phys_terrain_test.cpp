// The broad-phase terrain query over a small map: the static world's pieces
// in a box, the character bodies, a full scratch, and the destructible
// activation queue.
#include "physobjects/phys_obj_local.h"

#include "collision/collision.h"
#include "tests/support/collision_maps.h"
#include "tests/support/error_capture.h"
#include "tools/writers/bsp_writer.h"
#include "universal/com_memory.h"
#include "universal/dvar.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace
{
// Each test gets a freshly loaded map and an empty scratch. The collision map, the physics
// environment and the dvars are global, so whatever a test changes there has to be undone in
// TearDown or by the test.
class PhysTerrainTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Phys_Init();
        home_ = TestCm_StartTempMapFolder("physterrain", "mods/physterrain");
        // The box room (floor brush -272..272, -272..272, -16..0) with a ramp
        // and a terrain triangle at z 50 over x, y in -200..-100.
        const std::string path = "maps/mp/physterrain.mapbsp";
        // The file has to exist in the mod folder before it is read, and has to be read before
        // CM_LoadMap uses it. An engine error during loading is captured and becomes a test
        // failure.
        ASSERT_TRUE(TestBsp_WriteFile(home_ + "/mods/physterrain/" + path, TestBsp_BuildFile(TestBsp_RampRoom())));
        ASSERT_FALSE(Test_CaptureError([&] {
                         Com_ReadBspFile(path.c_str());
                         int32_t checksum = -1;
                         CM_LoadMap(path.c_str(), &checksum);
                     }).raised);
        // The pass's scratch, as the collision pass lends it.
        scratch_.assign(1 << 20, 0);
        LendScratch(static_cast<uint32_t>(scratch_.size()));
    }
    void TearDown() override
    {
        // The scratch points into this fixture's vector, which is freed with the fixture, so the
        // global must not keep it.
        std::memset(&bp_env_singleton->scratch, 0, sizeof(bp_env_singleton->scratch));
        // Restored here too, because a failed ASSERT can end a test while the dvar is still off.
        Dvar_AssignBoolByName("phys_entityCollision", true);
        TestCm_EndTempMapFolder(home_);
    }

    // Lends an empty arena whose start is moved up to a multiple of 16. Pieces of earlier queries
    // live in the same buffer and may be overwritten from now on, so they must be read before this
    // call.
    void LendScratch(uint32_t bytes)
    {
        uint8_t *start = scratch_.data();
        while (reinterpret_cast<uintptr_t>(start) % 16)
            start++;
        bp_env_singleton->scratch = {start, start + bytes, start, start};
    }

    bp_query_result Query(float x0, float y0, float z0, float x1, float y1, float z1, uint32_t flags)
    {
        bp_query_result result = {};
        // The slot is an input that selects which link chains the result's pieces; the rest starts
        // zeroed.
        result.slot = 1;
        const float mins[3] = {x0, y0, z0};
        const float maxs[3] = {x1, y1, z1};
        Phys_TerrainQuery(mins, maxs, flags, &result);
        return result;
    }

    static std::vector<bp_world_piece *> Pieces(const bp_query_result &result)
    {
        std::vector<bp_world_piece *> out;
        // A piece holds one link per slot, so the list must be walked with the slot the query was
        // made with.
        for (bp_world_piece *p = result.pieces; p; p = p->slot_next[result.slot])
            out.push_back(p);
        return out;
    }

    std::string home_;
    std::vector<uint8_t> scratch_;
};

TEST_F(PhysTerrainTest, OpenSpaceGivesEmptyLists)
{
    const bp_query_result result = Query(-10, -10, 100, 10, 10, 120, PHYS_QUERY_STATIC_WORLD);
    EXPECT_EQ(result.pieces, nullptr);
    EXPECT_EQ(result.groups, nullptr);
    EXPECT_EQ(Phys_TerrainQueryInstanceCount(&result), 0);
    EXPECT_EQ(result.mask, 0u);
    EXPECT_EQ(result.slot, 1) << "the job slot is the caller's";
}

TEST_F(PhysTerrainTest, ABoxOnTheFloorGetsTheFloorBrushAsOneStaticPiece)
{
    // The box spans z -1..1 and so straddles the floor's top at 0.
    const bp_query_result result = Query(-100, -100, -1, -90, -90, 1, PHYS_QUERY_STATIC_WORLD);
    const std::vector<bp_world_piece *> pieces = Pieces(result);
    ASSERT_EQ(pieces.size(), 1u);
    EXPECT_EQ(Phys_TerrainQueryInstanceCount(&result), 1);
    EXPECT_EQ(result.mask, 1u);
    const bp_world_piece *floor = pieces[0];
    EXPECT_EQ(floor->mask, 1u);
    EXPECT_EQ(floor->flags, 4u);
    EXPECT_EQ(floor->owner, phys_world_fixed_body());
    EXPECT_EQ(floor->callback, nullptr);
    // The brush's extent enlarged by 0.51.
    const float mins[3] = {-272.51f, -272.51f, -16.51f};
    const float maxs[3] = {272.51f, 272.51f, 0.51f};
    for (int j = 0; j < 3; j++)
    {
        EXPECT_NEAR(floor->mins[j], mins[j], 1e-3f) << j;
        EXPECT_NEAR(floor->maxs[j], maxs[j], 1e-3f) << j;
    }
    ASSERT_NE(floor->shape, nullptr);
    const auto *shape = static_cast<const gjk_base_t *>(floor->shape);
    EXPECT_EQ(shape->shape_type(), GJK_SHAPE_BRUSH);
    EXPECT_EQ(static_cast<const gjk_brush_t *>(shape)->sourceBrush, &cm.brushes[0]);
    // The shape is taken from the scratch like its piece, so it lasts only until the scratch is
    // rewound.
    EXPECT_TRUE(shape->temporary);
}

TEST_F(PhysTerrainTest, ATerrainTriangleGroupBecomesAPartitionPiece)
{
    const bp_query_result result = Query(-190, -190, 45, -180, -180, 55, PHYS_QUERY_STATIC_WORLD);
    const std::vector<bp_world_piece *> pieces = Pieces(result);
    ASSERT_EQ(pieces.size(), 1u);
    const auto *shape = static_cast<const gjk_base_t *>(pieces[0]->shape);
    ASSERT_EQ(shape->shape_type(), GJK_SHAPE_PARTITION);
    // Three indices are a single triangle.
    EXPECT_EQ(static_cast<const gjk_partition_t *>(shape)->indexCount, 3);
    // The triangle is flat, so the whole height of the piece, 49.49 to 50.51, comes from the
    // enlargement.
    EXPECT_NEAR(pieces[0]->mins[2], 50.0f - 0.51f, 1e-3f);
    EXPECT_NEAR(pieces[0]->maxs[2], 50.0f + 0.51f, 1e-3f);
}

// In a world step the broadphase hands a falling body's box to the query:
// a cube dropped over the terrain triangle comes to rest on it, its centre
// 10 above z 50, not on the floor below.
TEST_F(PhysTerrainTest, ABodyDroppedOverTheTerrainTriangleRestsOnIt)
{
    // Takes back the fixture's loan, so that the world step does not work in this buffer.
    std::memset(&bp_env_singleton->scratch, 0, sizeof(bp_env_singleton->scratch));
    Dvar_AssignIntByName("phys_msecstep", 0);
    physGlob.lerpFraction = 1.0f;
    PhysPreset preset{};
    preset.mass = 0.02f;
    preset.friction = 0.7f;
    const float position[3] = {-170, -170, 120}, quat[4] = {0, 0, 0, 1}, still[3] = {0, 0, 0};
    const float mins[3] = {-10, -10, -10}, maxs[3] = {10, 10, 10};
    PhysBody *body = Phys_CreateBodyFromPreset(0, position, quat, still, &preset,
                                               Phys_CreateBoxGeomFromBounds(mins, maxs, nullptr, 0, false), -1);
    ASSERT_NE(body, nullptr);
    // Phys_RunFrame takes an absolute time, so the count continues from the last step, wherever
    // earlier tests left the clock.
    int time = physGlob.lastStepTime;
    // Stops at rest or after 200 frames of 50 ms, ten seconds of game time; the check after the
    // loop tells the two apart.
    for (int frame = 0; frame < 200 && !Phys_BodyIsAtRest(body); frame++)
    {
        time += 50;
        Phys_RunFrame(time);
    }
    EXPECT_TRUE(Phys_BodyIsAtRest(body));
    float p[3], q[4];
    Phys_GetBodyTransform(body, p, q);
    // Triangle height 50 plus half the cube, 10, is 60. Lying on the floor the centre would be
    // near 10, far outside the tolerance.
    EXPECT_NEAR(p[2], 60.0f, 1.0f);
    Phys_ReleaseBody(0, body);
}

// The cases show what the bits do: 0x1 asks for the static world and 0x8 leaves character bodies
// out. Static pieces carry mask 1 and characters mask 2, and the result's mask joins those of its
// pieces, so both together give 3.
TEST_F(PhysTerrainTest, CharacterBodiesAreListedUnlessWideOrEntityCollisionIsOff)
{
    // The middle of the queried box on x and y, with the feet on the floor, so that the box
    // reaches the floor and the body alike.
    const float feet[3] = {-95, -95, 0};
    PhysBody *character = Phys_CreateCharacterBody(feet, 555);
    ASSERT_NE(character, nullptr);
    struct Case
    {
        uint32_t flags;
        bool entityCollision;
        size_t pieces;
        uint32_t mask;
    };
    const Case cases[] = {
        {0x7, true, 2, 3},   // the floor and the character body
        {0x7, false, 1, 1},  // static world only
        {0xf, true, 1, 1},   // widened: no character bodies
        {0x6, true, 1, 2},   // no static world
    };
    for (const Case &c : cases)
    {
        Dvar_AssignBoolByName("phys_entityCollision", c.entityCollision);
        const bp_query_result result = Query(-100, -100, -1, -90, -90, 1, c.flags);
        EXPECT_EQ(Pieces(result).size(), c.pieces) << c.flags << " " << c.entityCollision;
        EXPECT_EQ(result.mask, c.mask) << c.flags << " " << c.entityCollision;
    }
    Dvar_AssignBoolByName("phys_entityCollision", true);
    const bp_query_result result = Query(-100, -100, -1, -90, -90, 1, 0x6);
    ASSERT_EQ(Pieces(result).size(), 1u);
    const bp_world_piece *piece = Pieces(result)[0];
    // Unlike a static piece, a character's piece refers to the body's own geometry and transform
    // instead of a temporary shape, so the body must outlive the use of the result.
    EXPECT_EQ(piece->shape, character->geometry);
    EXPECT_EQ(piece->owner, character->body);
    EXPECT_EQ(piece->world, &character->geometryTransform);
    Phys_ReleaseBody(0, character);
}

TEST_F(PhysTerrainTest, AFullScratchLeavesThePiecesThatDoNotFitOut)
{
    // In the corner of the floor and the -x wall: two box brushes.
    EXPECT_EQ(Pieces(Query(-260, -10, -1, -250, 10, 5, PHYS_QUERY_STATIC_WORLD)).size(), 2u);
    // Room for one piece and its shape, not for the second.
    const uint32_t one = ((sizeof(bp_world_piece) + 15u) & ~15u) + ((sizeof(gjk_brush_t) + 15u) & ~15u);
    LendScratch(one + 16);
    const bp_query_result result = Query(-260, -10, -1, -250, 10, 5, PHYS_QUERY_STATIC_WORLD);
    ASSERT_EQ(Pieces(result).size(), 1u);
    // The count agrees with the list: a piece that did not fit is not counted.
    EXPECT_EQ(Phys_TerrainQueryInstanceCount(&result), 1);
    EXPECT_NE(Pieces(result)[0]->shape, nullptr);
    // Start and end coincide, so even the first piece fails and the list is null.
    LendScratch(0);
    EXPECT_EQ(Query(-260, -10, -1, -250, 10, 5, PHYS_QUERY_STATIC_WORLD).pieces, nullptr);
}

TEST(PhysActivationTest, TheDestructibleQueueKeepsTenUntilTheStepEnds)
{
    Phys_Init();
    // The queue is global, so entries queued before this test are dropped first.
    Phys_ResetActivationQueue();
    // One more than the queue holds. The array outlives the step below, since activate receives
    // the addresses of its elements.
    int32_t numbers[11];
    for (int i = 0; i < 11; i++)
    {
        // The values 100 to 110 are all different, so the count of 10 comes from the limit and not
        // from repeated entries.
        numbers[i] = 100 + i;
        Phys_DestructibleActivation()->activate(nullptr, &numbers[i]);
    }
    EXPECT_EQ(Phys_ActivationQueueCount(), 10);
    Phys_DynEntActivation()->activate(nullptr, &numbers[0]);
    EXPECT_EQ(Phys_ActivationQueueCount(), 10);
    // A step empties the queue even though this test has created no body.
    Phys_StepWorld(0.05f);
    EXPECT_EQ(Phys_ActivationQueueCount(), 0);
}
}  // namespace
