// Actor movement through a real BSP room: step heights standing and prone,
// walkable and too steep slopes, and a move whose collision list is full.
#include "tests/game/g_core_fixture.h"

#include "ai/ai_local.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "playersim/bg_events.h"
#include "playersim/playersim.h"
#include "tests/support/game_install.h"
#include "tests/support/print_capture.h"
#include "tools/writers/bsp_writer.h"
#include "universal/com_math.h"

namespace
{
class ActorPhysicsWorldTest : public GameCoreTest
{
protected:
    void SetUp() override
    {
        GameCoreTest::SetUp();
        base_ = MakeTempFolder("aiphysbase");
        home_ = MakeTempFolder("aiphyshome");
        ASSERT_TRUE(TestGame_WriteMapBase(base_, {{"maps/mp/mp_aiphys.mapbsp", TestBsp_FileText(Room())}}));
        {
            PrintCapture quiet;
            TestFs_Start(base_, home_);
        }
        LoadClipMap("maps/mp/mp_aiphys.mapbsp");
        level.time = 10000;
    }
    void TearDown() override
    {
        CM_ResetClipMap();
        FS_ShutdownSearchPath();
        GameCoreTest::TearDown();
    }

    // Four lanes along +x, each starting at x = 40: a 12-unit step
    // (y -200), a 20-unit step (y -80), a slope whose normal has z 0.8
    // (y 40) and one whose normal has z 0.28 (y 160).
    static TestBspMap Room()
    {
        TestBspMap room = TestBsp_BoxRoom();
        room.brushes.push_back({{40, -256, 0}, {256, -160, 12}, 0, {}, 0});
        room.brushes.push_back({{40, -120, 0}, {256, -40, 20}, 0, {}, 0});
        room.brushes.push_back({{40, 0, 0}, {256, 80, 160}, 0, {{{-0.6f, 0.0f, 0.8f}, -24.0f}}, 0});
        room.brushes.push_back({{40, 120, 0}, {256, 256, 240}, 0, {{{-0.96f, 0.0f, 0.28f}, -38.4f}}, 0});
        // A bush to walk through: foliage contents only.
        room.materials.push_back({"foliage", 0, 0x2});
        room.brushes.push_back({{-220, -60, 0}, {-100, 60, 100}, 1, {}, 0});
        return room;
    }

    // Walks a standing (or prone) actor from (0, y) along +x at 160 units a
    // second for 1.5 s; its final origin.
    static std::unique_ptr<ActorPhysicsState> Walk(float y, bool prone, int steps = 30)
    {
        auto state = std::make_unique<ActorPhysicsState>();
        ActorPhysics_Init(state.get());
        state->origin[1] = y;
        state->entityNum = 100;
        state->physicsMode = AIPHYS_NORMAL_ABSOLUTE;
        state->gravity = 800.0f;
        state->prone = prone ? 1 : 0;
        const float mins[3] = {-15.0f, -15.0f, 0.0f}, maxs[3] = {15.0f, 15.0f, prone ? 20.0f : 72.0f};
        Math_CopyVec3(mins, state->mins);
        Math_CopyVec3(maxs, state->maxs);
        for (int step = 0; step < steps; step++)
        {
            state->delta[0] = 8.0f;
            state->delta[1] = state->delta[2] = 0.0f;
            Actor_Physics(state.get());
        }
        return state;
    }

    std::string base_;
    std::string home_;
};

TEST_F(ActorPhysicsWorldTest, StandingActorsStepEighteenUnitsAndProneOnesTen)
{
    const auto standing = Walk(-208.0f, false);
    EXPECT_GT(standing->origin[0], 150.0f);
    EXPECT_NEAR(standing->origin[2], 12.0f, 0.5f);
    const auto prone = Walk(-208.0f, true);
    EXPECT_LT(prone->origin[0], 40.0f);
    EXPECT_NEAR(prone->origin[2], 0.0f, 0.5f);
    const auto high = Walk(-80.0f, false);
    EXPECT_LT(high->origin[0], 40.0f);
    EXPECT_NEAR(high->origin[2], 0.0f, 0.5f);
}

TEST_F(ActorPhysicsWorldTest, SlopesWhoseNormalIsBelowPointThreeAreNotWalkedUp)
{
    const auto gentle = Walk(40.0f, false);
    EXPECT_GT(gentle->origin[0], 100.0f);
    EXPECT_GT(gentle->origin[2], 20.0f);
    EXPECT_EQ(gentle->walking, 1);
    const auto steep = Walk(190.0f, false, 80);
    EXPECT_LT(steep->origin[0], 80.0f);
    EXPECT_LT(steep->origin[2], 20.0f) << steep->origin[0];
}

// A cached list that already holds 200 pieces is reported and emptied, and
// the trace still meets the world: the 20-unit step stops the actor.
TEST_F(ActorPhysicsWorldTest, AFullCollisionListIsReportedAndTheWorldIsStillTraced)
{
    auto state = std::make_unique<ActorPhysicsState>();
    ActorPhysics_Init(state.get());
    state->origin[0] = 20.0f;
    state->origin[1] = -80.0f;
    state->entityNum = 100;
    state->physicsMode = AIPHYS_NORMAL_ABSOLUTE;
    state->gravity = 800.0f;
    const float mins[3] = {-15.0f, -15.0f, 0.0f}, maxs[3] = {15.0f, 15.0f, 72.0f};
    Math_CopyVec3(mins, state->mins);
    Math_CopyVec3(maxs, state->maxs);
    state->visitor.contentMask = 0x2838013;
    for (int axis = 0; axis < 3; axis++)
    {
        state->visitor.bounds[0][axis] = -10000.0f;
        state->visitor.bounds[1][axis] = 10000.0f;
    }
    state->visitor.count = ACTOR_COLLISION_LIST_SIZE;
    state->delta[0] = 16.0f;
    std::string text;
    {
        PrintCapture capture;
        Actor_Physics(state.get());
        text = capture.Text();
    }
    EXPECT_NE(text.find("code_warning_collision"), std::string::npos) << text;
    EXPECT_LT(state->origin[0], 25.0f);
    EXPECT_NEAR(state->origin[2], 0.0f, 0.5f);
}

// Foliage sounds of an actor moving at a speed, one think every 50 ms from
// level time 10000 for the given time; how many sounds it made.
int FoliageSounds(ActorPhysicsState *state, float speed, int milliseconds)
{
    int sounds = 0;
    gentity &ent = g_entities[state->entityNum];
    for (int t = 0; t < milliseconds; t += 50)
    {
        state->velocity[0] = speed;
        const int sequence = ent.s.eventSequence;
        Actor_PostPhysics(state);
        if (ent.s.eventSequence != sequence)
        {
            EXPECT_EQ(ent.s.events[sequence & 3], EV_FOLIAGE_SOUND);
            sounds++;
        }
        level.time += 50;
    }
    return sounds;
}

TEST_F(ActorPhysicsWorldTest, FoliageRustlesFasterTheFasterTheActorMoves)
{
    BG_RegisterSharedDvars();
    auto state = std::make_unique<ActorPhysicsState>();
    ActorPhysics_Init(state.get());
    state->entityNum = 100;
    state->physicsMode = AIPHYS_NORMAL_ABSOLUTE;
    const float mins[3] = {-15.0f, -15.0f, 0.0f}, maxs[3] = {15.0f, 15.0f, 72.0f};
    Math_CopyVec3(mins, state->mins);
    Math_CopyVec3(maxs, state->maxs);
    state->origin[0] = -160.0f;
    // At 180 a sound once more than 500 ms have passed: 10000, 10550, ... 12750.
    EXPECT_EQ(FoliageSounds(state.get(), 180.0f, 3000), 6);
    // At 40 once more than 1500 ms have passed since 12750: 14300 and 15850.
    EXPECT_EQ(FoliageSounds(state.get(), 40.0f, 3000), 2);
    // Standing still for more than 500 ms forgets the last sound; moving
    // again rustles at once.
    level.time = 20000;
    state->lastFoliageSoundTime = 19900;
    EXPECT_EQ(FoliageSounds(state.get(), 0.0f, 700), 0);
    EXPECT_EQ(state->lastFoliageSoundTime, 0);
    EXPECT_EQ(FoliageSounds(state.get(), 180.0f, 50), 1);
    // Still for less than that, the interval still runs.
    EXPECT_EQ(FoliageSounds(state.get(), 0.0f, 300), 0);
    EXPECT_EQ(FoliageSounds(state.get(), 180.0f, 50), 0);
    // Outside the bush nothing rustles.
    state->origin[0] = 0.0f;
    level.time = 30000;
    EXPECT_EQ(FoliageSounds(state.get(), 180.0f, 1000), 0);
}
}  // namespace
