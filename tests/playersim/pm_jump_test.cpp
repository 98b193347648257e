// Jumping: the take-off speed, the repeat rules, the weaker jump during a
// landing slowdown, the slowdown itself, the jump off a ladder and the
// step-up near the top of the arc.
#include "tests/playersim/pm_test_support.h"
#include "universal/math_vector.h"

#include <algorithm>

#include <cmath>

namespace
{
constexpr int kSurfaceType5 = 5 << 20;

// Calls the jump functions directly with a hand-made step and command, so that each rule can be
// checked without the rest of the move. The last two tests run whole commands instead.
class PmJumpTest : public PmTest
{
protected:
    // A step record for a direct call, facing the yaw.
    PlayerMoveStep Step(float yaw = 0.0f)
    {
        PlayerMoveStep step = {};
        const float angles[3] = {0.0f, yaw, 0.0f};
        // The view vectors are needed for the jump off a ladder, whose push depends on where the
        // player looks.
        Math_AnglesToVectors(angles, step.forward, step.right, step.up);
        step.msec = 50;
        step.frametime = 0.05f;
        step.walking = 1;
        step.groundPlane = 1;
        step.groundTrace.surfaceFlags = kSurfaceType5;
        return step;
    }

    // A command pressing jump now and not before.
    void PressJump(int forward = 0)
    {
        std::memset(&pm->command, 0, sizeof(pm->command));
        // Without the button in the previous command the press counts as new; a held button is
        // refused.
        std::memset(&pm->previousCommand, 0, sizeof(pm->previousCommand));
        pm->command.serverTime = ps->commandTime + 50;
        pm->command.buttons = BUTTON_JUMP;
        pm->command.forwardMove = static_cast<int8_t>(forward);
        // 1000 ms ago is well past the 500 ms repeat limit. The flags, stance and velocity of the
        // player are left alone, so a test that changed them must reset them itself.
        ps->jumpTime = pm->command.serverTime - 1000;
    }
};

TEST_F(PmJumpTest, ATakeOffReachesTheJumpHeightAndReportsTheGround)
{
    PressJump();
    PlayerMoveStep step = Step();
    const int sequence = ps->eventSequence;
    // A jump adds 64 to the spread, so 10 becomes 74. Further down 250 would become 314 and is
    // held at 255.
    ps->aimSpreadScale = 10.0f;
    ASSERT_TRUE(Jump_TryStart(pm.get(), &step));
    // v = sqrt(2 x 39 x 800).
    EXPECT_FLOAT_EQ(ps->velocity[2], std::sqrt(62400.0f));
    EXPECT_NEAR(ps->velocity[2], 249.8f, 0.05f);
    EXPECT_EQ(ps->groundEntityNum, ENTITYNUM_NONE);
    // Cleared in the step as well as in the player state, so the rest of this step treats him as
    // airborne.
    EXPECT_EQ(step.walking, 0);
    EXPECT_EQ(ps->jumpTime, pm->command.serverTime);
    EXPECT_NE(ps->pm_flags & PMF_JUMPED, 0);
    EXPECT_EQ(ps->pm_time, 0);
    EXPECT_FLOAT_EQ(ps->aimSpreadScale, 74.0f);
    const auto events = EventsSince(sequence);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].event, EV_JUMP);
    EXPECT_EQ(events[0].parm, 5);
    EXPECT_EQ(animEvents, (std::vector<std::string>{"JUMP"}));

    // Backwards the animation event is JUMPBK; a ground without a surface
    // type gives no event; the spread stops at 255.
    PressJump(-127);
    // A new step, because the first jump marked the old one as no longer walking.
    step = Step();
    step.groundTrace.surfaceFlags = 0;
    ps->aimSpreadScale = 250.0f;
    const int quiet = ps->eventSequence;
    ASSERT_TRUE(Jump_TryStart(pm.get(), &step));
    EXPECT_TRUE(EventsSince(quiet).empty());
    EXPECT_EQ(animEvents.back(), "JUMPBK");
    EXPECT_FLOAT_EQ(ps->aimSpreadScale, 255.0f);
}

// Each row breaks one rule and leaves the others satisfied. The limit for a repeat lies between
// 499 ms, which is refused, and 500 ms, which is allowed at the end.
TEST_F(PmJumpTest, JumpsAreRefusedInTheseStates)
{
    const struct
    {
        const char *label;
        int viewHeight;
        int flags;
        int pmType;
        int sinceLastJump;
        bool heldBefore;
    } cases[] = {
        {"499 ms after the last jump", 60, 0, MOVE_NORMAL, 499, false},
        {"button held since the last command", 60, 0, MOVE_NORMAL, 1000, true},
        {"crouched", 40, 0, MOVE_NORMAL, 1000, false},
        {"prone", 11, 0, MOVE_NORMAL, 1000, false},
        {"no-jump flag", 60, PMF_NO_JUMP, MOVE_NORMAL, 1000, false},
        {"mantling", 60, PMF_MANTLING, MOVE_NORMAL, 1000, false},
        {"respawn hold", 60, PMF_RESPAWN_HOLD, MOVE_NORMAL, 1000, false},
        {"dead", 60, 0, MOVE_DEAD, 1000, false},
    };
    for (const auto &c : cases)
    {
        PressJump();
        ps->viewHeightTarget = c.viewHeight;
        ps->pm_flags = c.flags;
        ps->pm_type = c.pmType;
        ps->jumpTime = pm->command.serverTime - c.sinceLastJump;
        if (c.heldBefore)
            pm->previousCommand.buttons = BUTTON_JUMP;
        // Put back to 0 so that any upward speed found afterwards comes from this row's call.
        ps->velocity[2] = 0.0f;
        PlayerMoveStep step = Step();
        EXPECT_FALSE(Jump_TryStart(pm.get(), &step)) << c.label;
        EXPECT_EQ(ps->velocity[2], 0.0f) << c.label;
        // A held button is taken out of the command: it needs a new press.
        EXPECT_EQ((pm->command.buttons & BUTTON_JUMP) == 0, c.heldBefore) << c.label;
    }
    PressJump();
    // The last row left the player dead, so stance, flags and type are made valid again before the
    // one jump that has to succeed.
    ps->viewHeightTarget = 60;
    ps->pm_flags = 0;
    ps->pm_type = MOVE_NORMAL;
    ps->jumpTime = pm->command.serverTime - 500;
    PlayerMoveStep step = Step();
    EXPECT_TRUE(Jump_TryStart(pm.get(), &step)) << "500 ms after the last jump";
}

// The jump height is divided by 1 + 1.5 x time left / 1700, at most 2.5. With 170 ms left that is
// 1.15. With 1700 left the speed falls to sqrt(62400 / 2.5) = 158, a jump of 15.6 units instead of
// 39.
TEST_F(PmJumpTest, ALandingSlowdownWeakensTheNextJump)
{
    const struct
    {
        const char *label;
        bool jumped;
        // The slowdown time still left, which counts only up to 1800. At 1801 the jump has its
        // full strength again.
        int pmTime;
        bool slowdownEnabled;
        float divisor;
    } cases[] = {
        {"no slowdown", false, 0, true, 1.0f},         {"100 ms into 1800 ms", true, 1700, true, 2.5f},
        {"170 ms left", true, 170, true, 1.15f},       {"slowdown flag with no time", true, 0, true, 1.0f},
        {"past the slowdown", true, 1801, true, 1.0f}, {"slowdown disabled", true, 1700, false, 1.0f},
    };
    for (const auto &c : cases)
    {
        // Set in every row, since the value stays in force until it is changed.
        SetDvar("jump_slowdownEnable", c.slowdownEnabled ? "1" : "0");
        PressJump();
        ps->pm_flags = c.jumped ? PMF_JUMPED : 0;
        ps->pm_time = c.pmTime;
        PlayerMoveStep step = Step();
        ASSERT_TRUE(Jump_TryStart(pm.get(), &step)) << c.label;
        EXPECT_NEAR(ps->velocity[2], std::sqrt(62400.0f / c.divisor), 0.01f) << c.label;
    }
}

// The first landing cuts the speed and starts the timer. A landing while the timer already runs,
// as with 900, costs no more speed and does not restart it.
TEST_F(PmJumpTest, LandingSlowsByTheHeightOfTheLanding)
{
    const struct
    {
        const char *label;
        int pmTime;
        float landingHeight;  // above the take-off
        float factor;
        int pmTimeAfter;
        bool jumpedAfter;
    } cases[] = {
        {"20 above the take-off", 0, 20.0f, 0.5f, 1200, true},
        {"at the take-off height", 0, 0.0f, 0.65f, 1800, true},
        {"already slowed", 900, 0.0f, 1.0f, 900, true},
        {"slowdown over", 1801, 0.0f, 0.65f, 1801, false},
    };
    for (const auto &c : cases)
    {
        ps->pm_flags = PMF_JUMPED;
        ps->pm_time = c.pmTime;
        // Landing height is measured from this take-off height, so 120 counts as 20 above it and
        // 100 as level.
        ps->jumpOriginZ = 100.0f;
        ps->origin[2] = 100.0f + c.landingHeight;
        ps->velocity[0] = 200.0f;
        Jump_SlowOnLanding(ps.get());
        EXPECT_FLOAT_EQ(ps->velocity[0], 200.0f * c.factor) << c.label;
        EXPECT_EQ(ps->pm_time, c.pmTimeAfter) << c.label;
        EXPECT_EQ((ps->pm_flags & PMF_JUMPED) != 0, c.jumpedAfter) << c.label;
    }

    SetDvar("jump_slowdownEnable", "0");
    ps->pm_flags = PMF_JUMPED;
    ps->pm_time = 0;
    ps->origin[2] = ps->jumpOriginZ = 0.0f;
    ps->velocity[0] = 200.0f;
    Jump_SlowOnLanding(ps.get());
    EXPECT_FLOAT_EQ(ps->velocity[0], 200.0f) << "disabled: the timer runs, the speed stays";
    EXPECT_EQ(ps->pm_time, 1800);
}

// The scale grows with the time left as 1 + 1.5 x time / 1700: 850 gives 1.75, and from 1700
// upwards it stays at 2.5.
TEST_F(PmJumpTest, FrictionRisesWithTheSlowdownLeft)
{
    const struct
    {
        int pmTime;
        float scale;
    } cases[] = {{0, 1.0f}, {850, 1.75f}, {1699, 1.0f + 1.5f * 1699.0f / 1700.0f}, {1700, 2.5f}, {1800, 2.5f}};
    for (const auto &c : cases)
    {
        ps->pm_flags = PMF_JUMPED;
        ps->pm_time = c.pmTime;
        EXPECT_NEAR(Jump_FrictionScale(ps.get()), c.scale, 1e-4f) << c.pmTime;
    }
    // One past the 1800 ms the slowdown lasts. Asking for the scale then also ends the jump state,
    // so this call changes the player and is not a plain query.
    ps->pm_time = 1801;
    ps->jumpOriginZ = 5.0f;
    EXPECT_EQ(Jump_FrictionScale(ps.get()), 1.0f);
    EXPECT_EQ(ps->pm_flags & PMF_JUMPED, 0);
    EXPECT_EQ(ps->jumpOriginZ, 0.0f);

    // Going prone starts the slowdown only when none runs.
    ps->pm_flags = 0;
    ps->pm_time = 0;
    Jump_BeginLandingSlowdown(ps.get());
    EXPECT_EQ(ps->pm_time, 1800);
    EXPECT_NE(ps->pm_flags & PMF_JUMPED, 0);
    // A second call must not stretch a slowdown that is already running, so 300 stays 300.
    ps->pm_time = 300;
    Jump_BeginLandingSlowdown(ps.get());
    EXPECT_EQ(ps->pm_time, 300);
}

TEST_F(PmJumpTest, AJumpOffALadderPushesAwayFromIt)
{
    // The ladder faces -x (its normal); the player looks at it, along +x.
    PressJump();
    ps->pm_flags = PMF_ON_LADDER;
    ps->vLadderVec[0] = -1.0f;
    PlayerMoveStep step = Step(0.0f);
    const int sequence = ps->eventSequence;
    ASSERT_TRUE(Jump_TryStart(pm.get(), &step));
    // He looks along +x into the ladder, so the view direction is turned round and he is pushed
    // off at 128 along -x.
    EXPECT_NEAR(ps->velocity[0], -128.0f, 1e-3f);
    EXPECT_NEAR(ps->velocity[1], 0.0f, 1e-3f);
    // Three quarters of the normal take-off speed: 249.8 x 0.75 = 187.35.
    EXPECT_FLOAT_EQ(ps->velocity[2], std::sqrt(62400.0f) * 0.75f);
    EXPECT_EQ(ps->pm_flags & PMF_ON_LADDER, 0);
    const auto events = EventsSince(sequence);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].event, EV_JUMP);
    // The step's ground has type 5, but a jump off a ladder reports 21.
    EXPECT_EQ(events[0].parm, 21);

    // Looking away from the ladder, the push follows the view.
    PressJump();
    // The first jump cleared the flag, so the player is put back on the ladder. Its normal is
    // still the one set above.
    ps->pm_flags = PMF_ON_LADDER;
    step = Step(180.0f);
    ASSERT_TRUE(Jump_TryStart(pm.get(), &step));
    // Still -128 although the first jump had already left -128 there: the push replaces the
    // sideways speed and does not add to it.
    EXPECT_NEAR(ps->velocity[0], -128.0f, 1e-3f);
}

// The top of the arc is 100 + 39 = 139. The step is the room left below it, at most 18: from 100
// there are 39 and 18 is given, from 125 there are 14, and from 139 there is nothing.
TEST_F(PmJumpTest, TheStepUpNearTheTopOfTheArcStopsAtTheJumpHeight)
{
    ps->jumpOriginZ = 100.0f;
    const struct
    {
        float startZ;
        bool granted;
        float height;
    } cases[] = {{100.0f, true, 18.0f}, {125.0f, true, 14.0f}, {139.0f, false, 0.0f}, {150.0f, false, 0.0f}};
    for (const auto &c : cases)
    {
        const float start[3] = {0.0f, 0.0f, c.startZ};
        float height = 0.0f;
        EXPECT_EQ(Jump_ComputeStepUp(ps.get(), start, &height), c.granted) << c.startZ;
        // After a refusal the height has no meaning and is not checked.
        if (c.granted)
        {
            EXPECT_FLOAT_EQ(height, c.height) << c.startZ;
        }
    }

    ps->origin[2] = 138.95f;
    EXPECT_FALSE(Jump_HasPassedMaxHeight(ps.get()));
    ps->origin[2] = 139.0f;
    EXPECT_TRUE(Jump_HasPassedMaxHeight(ps.get()));

    // After a step that raised the player the upward speed is what is left
    // of the arc: sqrt(2 x room x gravity), nothing within 0.1 of the top.
    const float before[3] = {0.0f, 0.0f, 120.0f};
    // 8 units remain to 139, which leaves sqrt(2 x 8 x 800) = 113.1 of the 300.
    ps->origin[2] = 131.0f;
    ps->velocity[2] = 300.0f;
    Jump_CapStepUpVelocity(ps.get(), before);
    EXPECT_FLOAT_EQ(ps->velocity[2], std::sqrt(2.0f * 8.0f * 800.0f));
    // Only 0.05 below the top, so the whole upward speed is taken away.
    ps->origin[2] = 138.95f;
    Jump_CapStepUpVelocity(ps.get(), before);
    EXPECT_EQ(ps->velocity[2], 0.0f);
    // This start lies above the present 138.95, so the step counts as not having raised the
    // player.
    const float above[3] = {0.0f, 0.0f, 140.0f};
    ps->velocity[2] = 300.0f;
    Jump_CapStepUpVelocity(ps.get(), above);
    EXPECT_EQ(ps->velocity[2], 300.0f) << "a step that did not raise the player changes nothing";
}

TEST_F(PmJumpTest, AJumpFromTheFloorPeaksAtTheJumpHeightAndLandsWithTheSlowdown)
{
    world.SetFloor(0.0f, kSurfaceType5);
    // A first command without input lets the player find the floor and its surface type before he
    // jumps.
    RunCommand(50);
    const int sequence = ps->eventSequence;
    RunCommand(50, 0, 0, BUTTON_JUMP);
    ASSERT_NE(ps->pm_flags & PMF_JUMPED, 0);
    const auto events = EventsSince(sequence);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events[0].event, EV_JUMP);
    EXPECT_EQ(events[0].parm, 5);

    float highest = ps->origin[2];
    // The flight takes 2 x 249.8 / 800 = 0.62 s, about 13 steps. The limit of 30 only keeps a
    // player who never lands from looping forever.
    for (int i = 0; i < 30 && ps->groundEntityNum == ENTITYNUM_NONE; i++)
    {
        RunCommand(50, 0, 0, BUTTON_JUMP);  // held: no second jump
        highest = std::max(highest, ps->origin[2]);
    }
    ASSERT_EQ(ps->groundEntityNum, ENTITYNUM_WORLD);
    // Steps of 50 ms sample the arc: the peak lies within a step's climb of 39.
    EXPECT_LE(highest, 39.0f + 0.5f);
    EXPECT_GT(highest, 39.0f - 3.0f);
    // The landing at the take-off height starts the 1800 ms slowdown.
    RunCommand(50);
    EXPECT_NE(ps->pm_flags & PMF_JUMPED, 0);
    // From 1800 one 50 ms command leaves 1750, so anything above 1700 shows a slowdown that has
    // just begun.
    EXPECT_GT(ps->pm_time, 1700);
}

TEST_F(PmJumpTest, AJumpIntoALedgeStepsUpOntoItNearTheTopOfTheArc)
{
    const float mins[3] = {20.0f, -200.0f, 0.0f};
    // The ledge is 30 high, more than the largest step of 18 but less than the jump height of 39.
    // The player can only get onto it by stepping up from at least 12 units into the jump.
    const float maxs[3] = {400.0f, 200.0f, 30.0f};
    world.AddBox(mins, maxs);
    RunCommand(50);
    RunCommand(50, 127, 0, BUTTON_JUMP);
    // 1.5 s of running forward is enough to finish the jump and settle on the ledge, which reaches
    // to x = 400 and so is still under him at the end.
    for (int i = 0; i < 30; i++)
        RunCommand(50, 127);
    EXPECT_NEAR(ps->origin[2], 30.0f, 0.2f);
    EXPECT_GT(ps->origin[0], 20.0f);
}
}  // namespace
