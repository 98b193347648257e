// Movement modes: ground speeds by stance and direction, free flight,
// spectators, swimming, the inertia clamp, sprint and the melee charge.
#include "tests/playersim/pm_test_support.h"

#include <cmath>

namespace
{
using PmModesTest = PmTest;

TEST_F(PmModesTest, GroundSpeedFollowsStanceAndDirection)
{
    // The full speed is 190, and stance and direction scale it: 123.5 crouched, 28.5 prone, 133
    // backward and 152 sideways. Input counts as a share of 127, so 64 gives about 95.7. Two full
    // inputs together still give 190.
    const struct
    {
        const char *label;
        int viewHeight;
        int forward;
        int right;
        float expected;
    } cases[] = {
        {"standing forward", 60, 127, 0, 190.0f},
        {"crouched forward", 40, 127, 0, 190.0f * 0.65f},
        {"prone forward", 11, 127, 0, 190.0f * 0.15f},
        {"backward", 60, -127, 0, 190.0f * 0.7f},
        {"strafing", 60, 0, 127, 190.0f * 0.8f},
        {"diagonal is not faster", 60, 127, 127, 190.0f},
        {"half input", 60, 64, 0, 190.0f * 64.0f / 127.0f},
    };
    for (const auto &c : cases)
    {
        SetUp();
        // SetStance returns the buttons that belong to the stance, and they are passed on to each
        // command of the run.
        const int buttons = SetStance(c.viewHeight);
        // Two seconds are enough for the speed to settle, so the last step shows the steady value
        // and not the acceleration.
        RunFor(2000, c.forward, c.right, buttons);
        EXPECT_NEAR(HorizontalSpeed(), c.expected, 1.0f) << c.label;
        EXPECT_NEAR(ps->origin[2], 0.0f, 0.1f) << c.label;
    }
}

TEST_F(PmModesTest, AMoveOfMinus128IsReadAsMinus127)
{
    // The moves range over -127..127: -128 gives the full backward speed of
    // 190 x 0.7 = 133 and the full left strafe of 190 x 0.8 = 152, no more.
    const struct
    {
        int forward;
        int right;
        float expected;
    } cases[] = {{-128, 0, 133.0f}, {0, -128, 152.0f}};
    for (const auto &c : cases)
    {
        SetUp();
        RunFor(2000, c.forward, c.right);
        // Compared without the tolerance of 1 used above. Taken as it stands, -128 would scale 133
        // by 128/127 to about 134.05.
        EXPECT_FLOAT_EQ(HorizontalSpeed(), c.expected) << c.forward << " " << c.right;
    }
}

TEST_F(PmModesTest, FrictionStopsAPlayerWithoutInput)
{
    ps->velocity[0] = 190.0f;
    RunFor(1000);
    // Exactly 0 is expected. Friction that only took away a share of the speed in each step would
    // come close to 0 without reaching it.
    EXPECT_EQ(ps->velocity[0], 0.0f);
    EXPECT_GT(ps->origin[0], 5.0f);
}

TEST_F(PmModesTest, NoclipFliesThroughWallsAndUfoStopsWithoutInput)
{
    // The wall stands across the path from x = 50 to 60 and is 200 high. The player passes x =
    // 100, and the lean button lifts him at the same time.
    const float mins[3] = {50.0f, -100.0f, -10.0f};
    const float maxs[3] = {60.0f, 100.0f, 200.0f};
    world.AddBox(mins, maxs);
    ps->pm_type = MOVE_NOCLIP;
    RunFor(1000, 127, 0, BUTTON_LEAN_RIGHT);
    EXPECT_GT(ps->origin[0], 100.0f);
    EXPECT_GT(ps->origin[2], 100.0f);

    ps->pm_type = MOVE_UFO;
    // The player still has his noclip speed here, and a single command without input must remove
    // all of it.
    RunCommand(50);
    EXPECT_EQ(ps->velocity[0], 0.0f);
    EXPECT_EQ(ps->velocity[2], 0.0f);
}

TEST_F(PmModesTest, ASpectatorLosesFiveTimesItsSpeedPerSecondWithoutInput)
{
    // Without a floor the spectator hangs in the air and no ground friction can add to the loss
    // that is measured.
    world.ClearFloor();
    ps->pm_type = MOVE_SPECTATOR;
    ps->origin[2] = 100.0f;
    ps->velocity[0] = 200.0f;
    RunCommand(50);
    // 200 - 5 x 200 x 0.05: the spectator is never walking, so only that term applies.
    EXPECT_NEAR(ps->velocity[0], 150.0f, 0.01f);
    EXPECT_FLOAT_EQ(pm->maxs[2], 16.0f);
}

TEST_F(PmModesTest, TheInertiaClampAppliesOnlyAboveItsLimitAndNeverInNoclip)
{
    SetDvar("inertiaAngle", "0.5");
    // One step gains 9 x 0.05 x 190 = 85.5 when nothing limits it, as the noclip row shows. The
    // same push in normal movement is cut to 50, and a wish speed of 40 is not raised to that
    // limit.
    const struct
    {
        const char *label;
        int pmType;
        float wishSpeed;
        float expected;
    } cases[] = {
        {"clamped to inertiaMax", MOVE_NORMAL, 190.0f, 50.0f},
        {"noclip", MOVE_NOCLIP, 190.0f, 85.5f},
        {"at most inertiaMax", MOVE_NORMAL, 40.0f, 40.0f},
    };
    for (const auto &c : cases)
    {
        ps->pm_type = c.pmType;
        // The velocity starts at 0, so what is read afterwards is the gain of this one call.
        ps->velocity[0] = ps->velocity[1] = ps->velocity[2] = 0.0f;
        ps->smoothedVelocity[0] = 100.0f;
        ps->smoothedVelocity[1] = 0.0f;
        PlayerMoveStep step{};
        step.frametime = 0.05f;
        // At a right angle to the smoothed velocity, which points along x, so the push is a sharp
        // change of direction.
        const float sideways[3] = {0.0f, 1.0f, 0.0f};
        PM_AccelerateToward(pm.get(), &step, sideways, c.wishSpeed, 9.0f);
        EXPECT_NEAR(ps->velocity[1], c.expected, 0.01f) << c.label;
    }
}

TEST_F(PmModesTest, SwimmingHasNoGravityAndWadingIsSlowed)
{
    // Wading at level 1 leaves about 164.7 of the 190 and level 2 about 139.3. The speed of 0 in
    // the floating rows is a filler that is not compared.
    const struct
    {
        float waterHeight;
        int level;
        bool floating;
        float expectedSpeed;  // horizontal, for the waders
    } cases[] = {
        {10.0f, 1, false, 190.0f * (1.0f - 0.4f / 3.0f)},
        {30.0f, 2, false, 190.0f * (1.0f - 0.8f / 3.0f)},
        {50.0f, 3, true, 0.0f},
        {56.0f, 4, true, 0.0f},
        {100.0f, 5, true, 0.0f},
    };
    for (const auto &c : cases)
    {
        SetUp();
        waterHeight = c.waterHeight;
        if (c.floating)
        {
            // From level 3 on the player swims. The floor and the ground entity are both removed
            // so that he does not start the run as a walker.
            world.ClearFloor();
            ps->groundEntityNum = ENTITYNUM_NONE;
        }
        RunFor(1000, 127);
        EXPECT_EQ(ps->waterLevel, c.level) << c.waterHeight;
        if (c.floating)
        {
            // Looking level and swimming forward neither sinks nor climbs.
            EXPECT_NEAR(ps->origin[2], 0.0f, 1.0f) << c.level;
            EXPECT_GT(ps->origin[0], 50.0f) << c.level;
        }
        else
        {
            EXPECT_NEAR(HorizontalSpeed(), c.expectedSpeed, 1.0f) << c.level;
        }
    }
}

TEST_F(PmModesTest, DeepUnderWaterWithoutInputThePlayerFloatsUp)
{
    world.ClearFloor();
    ps->groundEntityNum = ENTITYNUM_NONE;
    // The surface is far above the player for the whole second, so he is still at level 5 at the
    // end and the rise cannot come from reaching the top.
    waterHeight = 1000.0f;
    RunFor(1000);
    EXPECT_EQ(ps->waterLevel, 5);
    EXPECT_GT(ps->origin[2], 0.5f);
}

TEST_F(PmModesTest, SprintRunsFasterUntilTheMeterIsEmpty)
{
    RunFor(1000, 127, 0, BUTTON_SPRINT);
    EXPECT_NE(ps->pm_flags & PMF_SPRINTING, 0);
    // Sprinting multiplies the walking speed by 1.5, to 285.
    EXPECT_NEAR(HorizontalSpeed(), 190.0f * 1.5f, 1.0f);

    // player_sprintTime is 4 s: the meter runs out and the held button must
    // be released before another sprint.
    RunFor(3500, 127, 0, BUTTON_SPRINT);
    EXPECT_EQ(ps->pm_flags & PMF_SPRINTING, 0);
    EXPECT_EQ(ps->sprintState.sprintButtonUpRequired, 1);
    EXPECT_EQ(ps->sprintState.sprintDelay, 1);
    // The button has been held all along, so the required release has not happened and no new
    // sprint may begin.
    RunFor(500, 127, 0, BUTTON_SPRINT);
    EXPECT_EQ(ps->pm_flags & PMF_SPRINTING, 0);
}

TEST_F(PmModesTest, AfterAnEmptyMeterTheRechargePauseHoldsTheNextSprint)
{
    SetDvar("player_sprintRechargePause", "1");
    RunFor(4500, 127, 0, BUTTON_SPRINT);
    ASSERT_EQ(ps->pm_flags & PMF_SPRINTING, 0);
    const int end = ps->sprintState.lastSprintEnd;
    // One command without the button meets the need for a release. After that only the pause can
    // hold the sprint back.
    RunCommand(50, 127);  // release the button
    // The sprint must be refused in every command that starts less than 1900 ms after the last one
    // ended, although the pause is set to 1.
    while (ps->commandTime < end + 1900)
    {
        RunCommand(50, 127, 0, BUTTON_SPRINT);
        ASSERT_EQ(ps->pm_flags & PMF_SPRINTING, 0) << ps->commandTime - end;
    }
    // Within these further 300 ms the sprint has to begin, which bounds the wait from above.
    RunFor(300, 127, 0, BUTTON_SPRINT);
    EXPECT_NE(ps->pm_flags & PMF_SPRINTING, 0);
}

TEST_F(PmModesTest, AMeleeChargeOf100UnitsLaunchesAt490UnitsPerSecondFor408Milliseconds)
{
    ps->meleeChargeDist = 100;
    ps->meleeChargeYaw = 90.0f;
    int time = 0;
    float velocity[2] = {};
    PM_ComputeMeleeCharge(ps.get(), &time, velocity);
    EXPECT_EQ(time, 408);
    EXPECT_NEAR(velocity[0], 0.0f, 0.01f);
    // The square root of 240000 is about 489.9. Covering 100 units while slowing evenly from that
    // speed to 0 takes 2 x 100 / 489.9 = 0.408 s, the 408 ms expected above. Yaw 90 puts all of it
    // on y.
    EXPECT_NEAR(velocity[1], std::sqrt(240000.0f), 0.01f);

    ps->meleeChargeDist = 0;
    PM_ComputeMeleeCharge(ps.get(), &time, velocity);
    // Without a charge distance there is no charge, and a time of -1 says so.
    EXPECT_EQ(time, -1);
}

// The client names the charge target; the server clamps it to a player
// really standing along the claimed yaw, in sight.
TEST_F(PmModesTest, AClientNamedMeleeTargetIsCheckedAgainstTheWorld)
{
    bg_moveSeams.weaponHasBayonet = [](const PlayerNetState *) { return true; };
    // The target stands 80 units along yaw 0 and the client always claims 200. An accepted charge
    // is cut to 80, and a refused one must set the distance to 0 and clear the charge flag.
    const struct
    {
        const char *label;
        float yaw;
        bool target;
        bool wall;
        int expectedDist;  // 0: the charge is refused
        // Rows that leave this out look along yaw 0, straight at the target. Of the others, a view
        // 40 degrees aside is accepted, while 60 and 180 are refused.
        float viewYaw = 0.0f;
    } cases[] = {
        {"target nearer than claimed", 0.0f, true, false, 80},
        {"no target along the yaw", 180.0f, true, false, 0},
        {"no target at all", 0.0f, false, false, 0},
        {"a wall in between", 0.0f, true, true, 0},
        {"not a number", std::nanf(""), true, false, 0},
        // The server's own view decides what the player faces.
        {"the target behind the view", 0.0f, true, false, 0, 180.0f},
        {"the target beside the view", 0.0f, true, false, 0, -60.0f},
        {"the target within the view's reach", 0.0f, true, false, 80, 40.0f},
    };
    for (const auto &c : cases)
    {
        SetUp();
        // Set again after SetUp, so that no case depends on what SetUp leaves in this seam.
        bg_moveSeams.weaponHasBayonet = [](const PlayerNetState *) { return true; };
        if (c.target)
        {
            const float mins[3] = {65.0f, -15.0f, 0.0f};
            const float maxs[3] = {95.0f, 15.0f, 70.0f};
            // The box is entity 5 with contents that are part of the trace mask below. It is
            // centred on x = 80, and entityOrigins must name the same place: the expected 80 is
            // the distance to the origin, not to the near face at 65.
            world.AddBox(mins, maxs, 0, 0x2000000, 5);
            entityOrigins[5][0] = 80.0f;
        }
        if (c.wall)
        {
            const float mins[3] = {30.0f, -50.0f, 0.0f};
            const float maxs[3] = {40.0f, 50.0f, 100.0f};
            world.AddBox(mins, maxs);
        }
        ps->viewangles[1] = c.viewYaw;
        // The player is already charging before the call, so a refusal has to take the flag away
        // and not merely leave it unset.
        ps->pm_flags |= PMF_MELEE_CHARGE;
        pm->command.meleeChargeDist = 200;
        pm->command.meleeChargeYaw = c.yaw;
        pm->command.serverTime = ps->commandTime + 50;
        pm->traceMask = 0x2818011;
        pm->callbackRow = 1;
        PlayerMoveStep step{};
        step.msec = 50;
        step.frametime = 0.05f;
        PM_UpdateMeleeCharge(pm.get(), &step);
        EXPECT_EQ(pm->command.meleeChargeDist, c.expectedDist) << c.label;
        if (c.expectedDist)
        {
            EXPECT_EQ(ps->meleeChargeDist, c.expectedDist) << c.label;
            EXPECT_NE(ps->pm_flags & PMF_MELEE_CHARGE, 0) << c.label;
        }
        else
        {
            EXPECT_EQ(ps->pm_flags & PMF_MELEE_CHARGE, 0) << c.label;
        }
    }
}
}  // namespace
