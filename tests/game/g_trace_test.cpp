// The game's traces on a loaded box room: box traces meet linked entities
// and skip the given one, the pass tests skip one or two entities (the box
// and sight tests' second skip is none), the world trace sees no entity.
#include "tests/game/g_core_fixture.h"

#include "filesystem/filesystem.h"
#include "tests/support/game_install.h"
#include "tests/support/server_process.h"
#include "tools/writers/bsp_writer.h"

namespace
{
// Surfaces are reached less the trace's distance epsilon of 0.125 units.
constexpr float kEpsilon = 0.125f;

class GameTraceTest : public GameCoreTest
{
protected:
    void SetUp() override
    {
        GameCoreTest::SetUp();
        ASSERT_TRUE(mount_.Mount("gtrace", "mp_room", TestBsp_BuildFile(TestBsp_BoxRoom())));
        CM_BuildSectorTree();
    }

    void TearDown() override
    {
        UnlinkAllEntities();
        mount_.Unmount();
        GameCoreTest::TearDown();
    }

    // A solid 16-unit cube centred on the point, linked.
    static gentity *Cube(int number, float x, float y, float z)
    {
        gentity *ent = Entity(number);
        LinkCube(ent, x, y, z, 1);
        return ent;
    }

    MapMount mount_;
};

TEST_F(GameTraceTest, ABoxTraceStopsAtALinkedEntityUnlessItIsSkipped)
{
    Cube(100, 100, 0, 64);
    const float start[3] = {0, 0, 64};
    const float end[3] = {200, 0, 64};
    const float mins[3] = {-4, -4, -4};
    const float maxs[3] = {4, 4, 4};

    TraceResult hit;
    G_TraceBox(&hit, start, mins, maxs, end, ENTITYNUM_NONE, 1, 0, 0);
    EXPECT_NEAR(hit.fraction, (100 - 8 - 4 - kEpsilon) / 200, 1e-4f);
    EXPECT_EQ(CM_TraceHitEntityNum(&hit), 100);

    TraceResult skipped;
    G_TraceBox(&skipped, start, mins, maxs, end, 100, 1, 0, 0);
    EXPECT_EQ(skipped.fraction, 1.0f);

    // The world trace sees only the room.
    TraceResult world;
    G_WorldTraceBox(&world, start, mins, maxs, end, ENTITYNUM_NONE, 1);
    EXPECT_EQ(world.fraction, 1.0f);
    const float wall[3] = {400, 0, 64};
    G_WorldTraceBox(&world, start, mins, maxs, wall, ENTITYNUM_NONE, 1);
    EXPECT_LT(world.fraction, 1.0f);
    EXPECT_EQ(CM_TraceHitEntityNum(&world), ENTITYNUM_WORLD);
}

TEST_F(GameTraceTest, ThePassTestsSkipTheEntitiesTheyAreGiven)
{
    // Entity 0 stands in the path: a box test whose second skip were 0 would
    // pass through it; its second skip is none.
    Cube(100, 100, 0, 64);
    Cube(0, 150, 0, 64);
    const float start[3] = {0, 0, 64};
    const float end[3] = {200, 0, 64};
    const float mins[3] = {-2, -2, -2};
    const float maxs[3] = {2, 2, 2};
    EXPECT_FALSE(G_TraceIsUnobstructed(start, mins, maxs, end, ENTITYNUM_NONE, 1));
    EXPECT_FALSE(G_TraceIsUnobstructed(start, mins, maxs, end, 100, 1));
    EXPECT_FALSE(G_TraceIsUnobstructed(start, mins, maxs, end, 0, 1));
    const float short_[3] = {50, 0, 64};
    EXPECT_TRUE(G_TraceIsUnobstructed(start, mins, maxs, short_, ENTITYNUM_NONE, 1));

    EXPECT_FALSE(G_LineTracePassed(start, end, ENTITYNUM_NONE, ENTITYNUM_NONE, 1, 0));
    EXPECT_FALSE(G_LineTracePassed(start, end, 100, ENTITYNUM_NONE, 1, 0));
    EXPECT_FALSE(G_LineTracePassed(start, end, ENTITYNUM_NONE, 0, 1, 0));
    EXPECT_TRUE(G_LineTracePassed(start, end, 100, 0, 1, 0));
    EXPECT_TRUE(G_LineTracePassed(start, end, 0, 100, 1, 0));
    // Contents outside the mask never block.
    EXPECT_TRUE(G_LineTracePassed(start, end, ENTITYNUM_NONE, ENTITYNUM_NONE, 2, 0));

    // The sight test skips one entity only.
    int hit = 0;
    EXPECT_FALSE(G_SightTracePassed(&hit, start, end, 100, 1));
    EXPECT_FALSE(G_SightTracePassed(&hit, start, end, 0, 1));
    EXPECT_TRUE(G_SightTracePassed(&hit, start, short_, ENTITYNUM_NONE, 1));
    const float between[3] = {125, 0, 64};
    EXPECT_TRUE(G_SightTracePassed(&hit, start, between, 100, 1));
}
}  // namespace
