// Slide and step moves and ground contact: steps, corners, falls and their
// damage and events, stepping onto players, escaping from solid and the
// collision list.
#include "tests/playersim/pm_test_support.h"

#include <algorithm>
#include <limits>
#include <vector>

namespace
{
using PmSlideTest = PmTest;

// The surface type sits from bit 20 up. The landing cases expect this 5 back as the offset in
// EV_LANDING_DEFAULT + 5 and EV_LANDING_PAIN_DEFAULT + 5.
constexpr int kSurfaceType5 = 5 << 20;

TEST_F(PmSlideTest, StandingStillOnFlatGroundTouchesTheGroundWithoutLanding)
{
    // Static because a lambda that becomes a plain function pointer cannot capture a local. The
    // value would outlive the test, so it is reset before use.
    static int groundedSteps;
    groundedSteps = 0;
    // The weapon update runs after the second ground trace of the step.
    bg_moveSeams.updateWeapon = [](PlayerMoveRecord *, PlayerMoveStep *step) {
        if (step->walking && step->groundPlane && step->almostOnGround && step->groundTrace.fraction < 1.0f)
            groundedSteps++;
    };
    RunCommand(50);
    EXPECT_EQ(groundedSteps, 1);
    EXPECT_EQ(ps->groundEntityNum, ENTITYNUM_WORLD);
    EXPECT_EQ(ps->eventSequence, 0);
    EXPECT_TRUE(animEvents.empty());
    EXPECT_FLOAT_EQ(ps->origin[2], 0.0f);
}

TEST_F(PmSlideTest, StepsUpTo18UnitsAreClimbedAndTenWhileProne)
{
    const struct
    {
        const char *label;
        float height;
        int viewHeight;
        bool climbs;
    } cases[] = {
        {"18 standing", 18.0f, 60, true}, {"18.25 standing", 18.25f, 60, false}, {"19 standing", 19.0f, 60, false},
        {"10 prone", 10.0f, 11, true},    {"10.25 prone", 10.25f, 11, false},    {"11 prone", 11.0f, 11, false},
    };
    for (const auto &c : cases)
    {
        // One test body runs all the cases, so the fixture is set up again for each; otherwise the
        // box and position of the previous case would carry over.
        SetUp();
        // The step's face is at x = 20 and the player's box reaches 15 units ahead of his origin,
        // so a blocked player gets no further than x = 5.
        const float mins[3] = {20.0f, -200.0f, 0.0f};
        const float maxs[3] = {400.0f, 200.0f, c.height};
        world.AddBox(mins, maxs, kSurfaceType5);
        const int buttons = SetStance(c.viewHeight);
        float highest = 0.0f;
        for (int i = 0; i < 40; i++)
        {
            RunCommand(50, 127, 0, buttons);
            highest = std::max(highest, ps->origin[2]);
        }
        if (c.climbs)
        {
            EXPECT_NEAR(highest, c.height, 0.1f) << c.label;
            EXPECT_GT(ps->origin[0], 5.0f) << c.label;
        }
        else
        {
            EXPECT_LT(highest, 0.5f) << c.label;
            EXPECT_LE(ps->origin[0], 5.0f) << c.label;
        }
    }
}

TEST_F(PmSlideTest, WalkingIntoACornerStopsAtBothWalls)
{
    const float wallXMins[3] = {100.0f, -200.0f, 0.0f};
    const float wallXMaxs[3] = {120.0f, 200.0f, 100.0f};
    const float wallYMins[3] = {-200.0f, 100.0f, 0.0f};
    const float wallYMaxs[3] = {120.0f, 120.0f, 100.0f};
    world.AddBox(wallXMins, wallXMaxs);
    world.AddBox(wallYMins, wallYMaxs);
    // The walls stand at 100 on both axes, so his 15-unit half width stops the origin at 85. Once
    // he touches both, no direction is left to slide in and the speed must vanish.
    RunFor(3000, 127, 0, 0, 45.0f);
    EXPECT_LE(ps->origin[0], 85.0f);
    EXPECT_LE(ps->origin[1], 85.0f);
    EXPECT_GT(ps->origin[0], 84.0f);
    EXPECT_GT(ps->origin[1], 84.0f);
    EXPECT_LT(HorizontalSpeed(), 1.0f);
}

TEST_F(PmSlideTest, WalkingAtAnAngleIntoAWallSlidesAlongIt)
{
    const float mins[3] = {50.0f, -2000.0f, 0.0f};
    const float maxs[3] = {60.0f, 2000.0f, 100.0f};
    world.AddBox(mins, maxs);
    // At yaw 30 half of the speed points along the wall. The x share is lost at 50 - 15 = 35,
    // while y must keep growing.
    RunFor(2000, 127, 0, 0, 30.0f);
    EXPECT_LE(ps->origin[0], 35.0f);
    EXPECT_GT(ps->origin[0], 34.0f);
    EXPECT_GT(ps->origin[1], 100.0f);
}

// A fall onto a floor at height 0 and what it must leave behind. A water height of -32768 keeps
// the water far below the floor, so the case is dry.
struct FallCase
{
    const char *label;
    float height;
    int surfaceFlags;
    float waterHeight;
    int expectedEvent;  // 0: none
    int expectedParm;
    float expectedSpeed;  // of the 100 units/s the player fell with; negative: not compared
    int expectedPmTime;
    std::vector<std::string> expectedAnims;
};

// The event and the slowdown are decided apart: SURF_NOSTEPS and untyped ground silence the event
// but still cost speed, while SURF_NODAMAGE turns a painful landing into an ordinary one.
TEST_F(PmSlideTest, FallsLandWithTheirDamageSlowdownAndEvents)
{
    // With 128 and 300 as the damage limits, 200 units is (200 - 128) / (300 - 128) = 41.9
    // percent, cut to 41; shallow water leaves 20. The timers fit 500 plus 35 for each point: 500
    // + 35 * 41 = 1935 and 500 + 35 * 20 = 1200. At 100 points no timer is expected, and he keeps
    // 67 units/s instead of 20.
    const FallCase cases[] = {
        {"6 units", 6.0f, kSurfaceType5, -32768.0f, EV_FOOTSTEP_WALK, 5, 100.0f, 0, {}},
        {"10 units", 10.0f, kSurfaceType5, -32768.0f, EV_FOOTSTEP_RUN, 5, 100.0f, 0, {}},
        {"3 units is silent", 3.0f, kSurfaceType5, -32768.0f, 0, 0, 100.0f, 0, {}},
        {"50 units", 50.0f, kSurfaceType5, -32768.0f, EV_LANDING_DEFAULT + 5, 9, 67.0f, 0, {"LAND"}},
        {"no surface sounds", 50.0f, kSurfaceType5 | SURF_NOSTEPS, -32768.0f, 0, 0, 67.0f, 0, {"LAND"}},
        {"the minimum height", 128.0f, kSurfaceType5, -32768.0f, EV_LANDING_DEFAULT + 5, 21, 67.0f, 0, {"LAND"}},
        {"200 units", 200.0f, kSurfaceType5, -32768.0f, EV_LANDING_PAIN_DEFAULT + 5, 41, 20.0f, 1935, {"LAND"}},
        {"just past the maximum",
         301.0f,
         kSurfaceType5,
         -32768.0f,
         EV_LANDING_PAIN_DEFAULT + 5,
         100,
         67.0f,
         0,
         {"LAND"}},
        {"past the maximum", 400.0f, kSurfaceType5, -32768.0f, EV_LANDING_PAIN_DEFAULT + 5, 100, 67.0f, 0, {"LAND"}},
        {"a no-damage surface",
         400.0f,
         kSurfaceType5 | SURF_NODAMAGE,
         -32768.0f,
         EV_LANDING_DEFAULT + 5,
         24,
         67.0f,
         0,
         {"LAND"}},
        // Wading slows the fall's horizontal speed too, so it is not compared.
        {"into shallow water", 200.0f, kSurfaceType5, 30.0f, EV_LANDING_PAIN_WATER, 20, -1.0f, 1200, {"LAND"}},
        {"untyped ground", 200.0f, 0, -32768.0f, 0, 0, 20.0f, 1935, {"LAND"}},
    };
    for (const FallCase &c : cases)
    {
        SetUp();
        world.SetFloor(0.0f, c.surfaceFlags);
        waterHeight = c.waterHeight;
        // Resting on the floor leaves the origin 1/32 above it.
        ps->origin[2] = c.height + 0.03125f;
        ps->velocity[0] = 100.0f;
        ps->groundEntityNum = ENTITYNUM_NONE;
        const int sequence = ps->eventSequence;
        // The bound of 200 commands, 10 seconds of movement, ends the loop if no landing comes;
        // the assertion after it then names the case.
        for (int i = 0; i < 200 && ps->groundEntityNum == ENTITYNUM_NONE; i++)
            RunCommand(50);
        ASSERT_EQ(ps->groundEntityNum, ENTITYNUM_WORLD) << c.label;
        const std::vector<PmTestEvent> events = EventsSince(sequence);
        if (c.expectedEvent)
        {
            ASSERT_EQ(events.size(), 1u) << c.label;
            EXPECT_EQ(events[0].event, c.expectedEvent) << c.label;
            EXPECT_EQ(events[0].parm, c.expectedParm) << c.label;
        }
        else
        {
            EXPECT_TRUE(events.empty()) << c.label;
        }
        if (c.expectedSpeed >= 0.0f)
        {
            EXPECT_NEAR(ps->velocity[0], c.expectedSpeed, 1.0f) << c.label;
        }
        EXPECT_EQ(ps->pm_time, c.expectedPmTime) << c.label;
        EXPECT_EQ((ps->pm_flags & PMF_LANDING_TIMER) != 0, c.expectedPmTime != 0) << c.label;
        EXPECT_EQ(animEvents, c.expectedAnims) << c.label;
    }
}

TEST_F(PmSlideTest, AFallFromRestGainsGravityTimesTimeAndFallsHalfGTSquared)
{
    // Each step moves at the mean of its start and end speed, so a fall from
    // rest covers g t^2 / 2: 100 units in 0.5 s at gravity 800.
    ps->origin[2] = 500.0f;
    ps->groundEntityNum = ENTITYNUM_NONE;
    RunCommand(50);
    // Gravity 800 over 0.05 s gives 40 units/s. The mean of 0 and 40 is 20, so the first step
    // falls 20 * 0.05 = 1 unit, to 499; moving at the end speed would fall 2.
    EXPECT_FLOAT_EQ(ps->velocity[2], -40.0f);
    EXPECT_NEAR(ps->origin[2], 499.0f, 0.001f);
    for (int i = 1; i < 10; i++)
        RunCommand(50);
    EXPECT_FLOAT_EQ(ps->velocity[2], -400.0f);
    EXPECT_NEAR(ps->origin[2], 400.0f, 0.01f);
}

TEST_F(PmSlideTest, TheSmoothedVelocityFollowsTheHorizontalSpeedByTheStepsShare)
{
    // Gliding through the air at 200 units/s: each 50 ms step moves the
    // smoothed velocity 5% of the way, so 10 steps reach 200 (1 - 0.95^10).
    ps->origin[2] = 5000.0f;
    ps->groundEntityNum = ENTITYNUM_NONE;
    ps->velocity[0] = 200.0f;
    RunCommand(50);
    EXPECT_NEAR(ps->smoothedVelocity[0], 10.0f, 0.01f);
    EXPECT_FLOAT_EQ(ps->smoothedVelocity[1], 0.0f);
    for (int i = 1; i < 10; i++)
        RunCommand(50);
    EXPECT_NEAR(ps->smoothedVelocity[0], 200.0f * (1.0f - std::pow(0.95f, 10.0f)), 0.05f);
}

TEST_F(PmSlideTest, AStuckPlayerKeepsTheSpeedHeReallyMovedNotTheOneHeWasGiven)
{
    // Inside solid the slide cannot move him: the velocity follows the
    // displacement (none) rather than the horizontal speed he had.
    const float mins[3] = {-100.0f, -100.0f, -100.0f};
    // The box reaches far beyond the player on every side, so a probe one unit away, the kind that
    // frees a player from a shallow overlap, finds solid here as well.
    const float maxs[3] = {100.0f, 100.0f, 200.0f};
    world.AddBox(mins, maxs);
    ps->origin[2] = 50.0f;
    ps->groundEntityNum = ENTITYNUM_NONE;
    ps->velocity[0] = 300.0f;
    ps->velocity[1] = -200.0f;
    RunCommand(50);
    EXPECT_FLOAT_EQ(ps->origin[0], 0.0f);
    EXPECT_FLOAT_EQ(ps->velocity[0], 0.0f);
    EXPECT_FLOAT_EQ(ps->velocity[1], 0.0f);
}

TEST_F(PmSlideTest, AnInvertedDamageRangeIsReportedAndDoesNoDamage)
{
    SetDvar("bg_fallDamageMinHeight", "300");
    SetDvar("bg_fallDamageMaxHeight", "128");
    world.SetFloor(0.0f, kSurfaceType5);
    ps->origin[2] = 400.03125f;
    ps->groundEntityNum = ENTITYNUM_NONE;
    // The capture has to exist before the fall, since the message is printed while the commands
    // run.
    PrintCapture capture;
    for (int i = 0; i < 200 && ps->groundEntityNum == ENTITYNUM_NONE; i++)
        RunCommand(50);
    const std::string printed = capture.Text();
    EXPECT_NE(printed.find("bg_fallDamageMaxHeight must be greater than bg_fallDamageMinHeight\n"), std::string::npos);
    const std::vector<PmTestEvent> events = EventsSince(0);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].event, EV_LANDING_DEFAULT + 5);
}

TEST_F(PmSlideTest, SteppingDownOntoAPlayersHeadIsRefused)
{
    const struct
    {
        const char *label;
        int entityNum;
        int contents;
        bool steppedDown;
    } cases[] = {
        {"onto the world", ENTITYNUM_WORLD, 1, true},
        {"onto a player", 7, 0x2000000, false},
    };
    for (const auto &c : cases)
    {
        SetUp();
        world.SetFloor(-200.0f);
        // The player at x = 40 spans 25 to 55, so 5 units of his box still rest on the ledge that
        // ends at 30. Past x = 45 the nearest support is the lower box, 5 units down.
        const float ledgeMins[3] = {-100.0f, -100.0f, -200.0f};
        const float ledgeMaxs[3] = {30.0f, 100.0f, 0.0f};
        world.AddBox(ledgeMins, ledgeMaxs);
        const float lowerMins[3] = {30.0f, -100.0f, -200.0f};
        const float lowerMaxs[3] = {300.0f, 100.0f, -5.0f};
        world.AddBox(lowerMins, lowerMaxs, 0, c.contents, c.entityNum);
        ps->origin[0] = 40.0f;  // standing on the ledge's edge, over the lower box
        ps->origin[2] = 0.03125f;
        ps->velocity[0] = 100.0f;
        RunCommand(50, 127);
        const float expectedZ = c.steppedDown ? -5.0f + 0.03125f : 0.03125f;
        EXPECT_NEAR(ps->origin[2], expectedZ, 0.01f) << c.label;
    }
}

TEST_F(PmSlideTest, APlayerOneUnitInsideAWallIsMovedOutByTheFirstFreeProbe)
{
    // The wall begins at 14 and his box ends at 15. Moving to x = -1 puts the edge exactly at 14,
    // which counts as free.
    const float mins[3] = {14.0f, -100.0f, 0.0f};
    const float maxs[3] = {100.0f, 100.0f, 100.0f};
    world.AddBox(mins, maxs);
    RunCommand(50);
    // (0,0,1) is still inside; (-1,0,1) is the first probe that is free.
    EXPECT_FLOAT_EQ(ps->origin[0], -1.0f);
    EXPECT_FLOAT_EQ(ps->origin[1], 0.0f);
    EXPECT_NEAR(ps->origin[2], 0.03125f, 0.01f);
    EXPECT_EQ(ps->groundEntityNum, ENTITYNUM_WORLD);
}

TEST_F(PmSlideTest, BumpedEntitiesJoinTheTouchListButTheWorldDoesNot)
{
    const float mins[3] = {20.0f, -15.0f, 0.0f};
    const float maxs[3] = {50.0f, 15.0f, 70.0f};
    world.AddBox(mins, maxs, 0, 0x2000000, 3);
    // 200 ms is enough to close the 5 units between his box and the entity. He also stands on the
    // floor, so a count of exactly 1 shows that the world was left out.
    RunCommand(200, 127);
    ASSERT_EQ(pm->touchCount, 1);
    EXPECT_EQ(pm->touchEntities[0], 3);
}

int lastListCount;

TEST_F(PmSlideTest, AFullCollisionListIsEmptiedBeforeTheTrace)
{
    // The wrapper notes how many list entries the trace is given and passes the call on, so the
    // player still moves through the box world.
    bg_playerMoveCallbacks[1].trace = [](TraceResult *result, const float *start, const float *mins, const float *maxs,
                                         const float *end, int pass, int mask, const TraceListEntry *list, int count) {
        lastListCount = count;
        BoxWorld_TraceCallback(result, start, mins, maxs, end, pass, mask, list, count);
    };
    PlayerCollisionList &list = pm->collisionList;
    for (int axis = 0; axis < 3; axis++)
    {
        // Bounds this wide enclose the whole move, and the mask below contains every bit of
        // 0x2818011, so neither gives a reason to set the list aside. What remains is its count,
        // which equals the capacity.
        list.bounds[0][axis] = -10000.0f;
        list.bounds[1][axis] = 10000.0f;
    }
    list.contentMask = 0x3818813;
    list.count = PLAYER_COLLISION_LIST_SIZE;
    // -1 is no possible count, so the check for 0 fails if the callback never ran.
    lastListCount = -1;
    RunCommand(50, 127);
    EXPECT_EQ(lastListCount, 0);
    EXPECT_EQ(list.count, 0);
}
}  // namespace

namespace
{
using PmMaskTest = PmTest;

// The other player's box starts at x = 10 and overlaps his own by 5 units. The contact must be
// recorded although the bits 0x2008000 leave the trace mask, turning 0x2818011 into 0x810011.
TEST_F(PmMaskTest, StartingInsideAPlayerTouchesItAndDropsPlayerContentsForTheCommand)
{
    const float mins[3] = {10.0f, -15.0f, 0.0f};
    const float maxs[3] = {40.0f, 15.0f, 70.0f};
    world.AddBox(mins, maxs, 0, 0x2000000, 9);
    RunCommand(50, 127);
    ASSERT_GE(pm->touchCount, 1);
    EXPECT_EQ(pm->touchEntities[0], 9);
    EXPECT_EQ(pm->traceMask & 0x2008000u, 0u);
    EXPECT_EQ(pm->traceMask, 0x2818011u & ~0x2008000u);
    // Free of the other player's contents, the player walks on through him.
    RunFor(500, 127);
    EXPECT_GT(ps->origin[0], 40.0f);
}

TEST_F(PmMaskTest, DeadPlayersNeverCollideWithPlayers)
{
    const float mins[3] = {20.0f, -15.0f, 0.0f};
    const float maxs[3] = {50.0f, 15.0f, 70.0f};
    world.AddBox(mins, maxs, 0, 0x2000000, 9);
    ps->pm_type = MOVE_DEAD;
    // 300 units/s covers up to 15 units in 50 ms, more than the 5 units to the other box, so a
    // touch count of 0 means that he was ignored rather than not reached.
    ps->velocity[0] = 300.0f;
    RunCommand(50);
    // 0x810011 contains neither of the removed bits, so a dead player traces with the same mask as
    // a living one who started inside another.
    EXPECT_EQ(pm->traceMask, 0x810011u & ~0x2008000u);
    EXPECT_EQ(pm->touchCount, 0);
}
}  // namespace

namespace
{
using PmZeroTest = PmTest;

TEST_F(PmZeroTest, ZeroGravityAndZeroSpeedStayFinite)
{
    ps->gravity = 0;
    ps->origin[2] = 50.0f;
    // Without gravity nothing pulls him down, so the speed is given: 50 units at 400 units/s take
    // 0.125 s, well within the 500 ms.
    ps->velocity[2] = -400.0f;
    ps->groundEntityNum = ENTITYNUM_NONE;
    RunFor(500, 127);
    EXPECT_EQ(ps->groundEntityNum, ENTITYNUM_WORLD);
    EXPECT_EQ(ps->eventSequence, 0);  // no landing is measured without gravity
    for (float v : ps->velocity)
        EXPECT_TRUE(std::isfinite(v));

    // Full forward and side input now meets a speed of 0; a division by that zero would show up
    // below as infinity or not-a-number.
    ps->speed = 0;
    RunFor(500, 127, 127);
    for (float v : ps->velocity)
        EXPECT_TRUE(std::isfinite(v));
    for (float v : ps->origin)
        EXPECT_TRUE(std::isfinite(v));
}
}  // namespace

namespace
{
// The slide's planes go in ascending order of their dots, planes of equal
// dots (+0 and -0 among them) in the order they came in; with a
// not-a-number dot the order is the library's stable sort's.
TEST(PmPlaneOrder, PlanesSortByTheirDotsAndKeepTheOrderOfEqualOnes)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case
    {
        std::vector<float> dots;
        std::vector<int> expected;
    };
    // In the sixth case the -2 dots sit at 1, 3 and 6, the 0.5 dots at 4 and 7 and the 1 dots at
    // 0, 2 and 5; each group must keep that order.
    const Case cases[] = {
        {{0.5f, -1.0f}, {1, 0}},
        {{-1.0f, 0.5f}, {0, 1}},
        {{0.2f, 0.2f, -0.3f, 0.2f}, {2, 0, 1, 3}},
        {{0.0f, -0.0f, 0.0f}, {0, 1, 2}},
        {{3.0f, 2.0f, 1.0f, 0.0f, -1.0f, -2.0f, -3.0f, -4.0f}, {7, 6, 5, 4, 3, 2, 1, 0}},
        {{1.0f, -2.0f, 1.0f, -2.0f, 0.5f, 1.0f, -2.0f, 0.5f}, {1, 3, 6, 4, 7, 0, 2, 5}},
        {{0.7f}, {0}},
    };
    for (const Case &c : cases)
    {
        const int count = static_cast<int>(c.dots.size());
        // The sort permutes indices and leaves the dots in place. The longest case has 8 dots,
        // which is also the size of this array.
        int order[8];
        for (int i = 0; i < count; i++)
            order[i] = i;
        PM_StableSortPlanes(order, c.dots.data(), count);
        EXPECT_EQ(std::vector<int>(order, order + count), c.expected) << "first dot " << c.dots[0];
    }

    const std::vector<std::vector<float>> unordered = {
        {nan, 1.0f, -1.0f}, {1.0f, nan, -1.0f, 0.5f, -2.0f}, {2.0f, 1.0f, 0.0f, nan, -1.0f, -2.0f, nan, 3.0f}};
    for (const auto &dots : unordered)
    {
        const int count = static_cast<int>(dots.size());
        int order[8];
        int plain[8];
        for (int i = 0; i < count; i++)
            order[i] = plain[i] = i;
        PM_StableSortPlanes(order, dots.data(), count);
        // A less-than test with not-a-number is false both ways, so such a dot looks equal to all
        // others and no single sorted order exists. The expected result is therefore computed with
        // the same comparison instead of being written out.
        std::stable_sort(plain, plain + count, [&](int a, int b) { return dots[a] < dots[b]; });
        EXPECT_EQ(std::vector<int>(order, order + count), std::vector<int>(plain, plain + count)) << count;
    }
}
}  // namespace
