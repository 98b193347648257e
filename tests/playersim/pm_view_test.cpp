// View angles and lean: the pitch limits and the clamp range keep
// delta_angles consistent, the prone body turns after the view, leaning
// follows its buttons as far as the wall allows.
#include "tests/playersim/pm_test_support.h"
#include "universal/math_vector.h"

#include <cmath>

namespace
{
class PmViewTest : public PmTest
{
protected:
    // A command looking at the pitch and yaw (degrees).
    InputCommand Look(float pitch, float yaw, int buttons = 0)
    {
        InputCommand cmd = {};
        cmd.serverTime = ps->commandTime + 50;
        cmd.angles[0] = static_cast<int32_t>(std::lround(pitch * 65536.0f / 360.0f)) & 0xFFFF;
        cmd.angles[1] = static_cast<int32_t>(std::lround(yaw * 65536.0f / 360.0f)) & 0xFFFF;
        cmd.buttons = buttons;
        return cmd;
    }

    static float Diff(float a, float b) { return Math_WrappedAngleDifference(a, b); }
};

TEST_F(PmViewTest, ThePitchLimitMovesDeltaAnglesSoTheNextStepAgrees)
{
    InputCommand cmd = Look(-89.0f, 0.0f);
    PM_ApplyViewAngles(ps.get(), 50.0f, &cmd, 1);
    EXPECT_NEAR(ps->viewangles[0], -85.0f, 1e-3f);
    EXPECT_NEAR(ps->delta_angles[0], 4.0f, 0.01f);
    PM_ApplyViewAngles(ps.get(), 50.0f, &cmd, 1);
    EXPECT_NEAR(ps->viewangles[0], -85.0f, 1e-3f);
    EXPECT_NEAR(ps->delta_angles[0], 4.0f, 0.01f);

    cmd = Look(0.0f, 0.0f);
    ps->delta_angles[0] = 89.0f;
    PM_ApplyViewAngles(ps.get(), 50.0f, &cmd, 1);
    EXPECT_NEAR(ps->viewangles[0], 85.0f, 1e-3f) << "down";
    EXPECT_NEAR(ps->delta_angles[0], 85.0f, 1e-3f);

    // Intermission leaves the view alone.
    ps->pm_type = MOVE_INTERMISSION;
    cmd = Look(10.0f, 10.0f);
    PM_ApplyViewAngles(ps.get(), 50.0f, &cmd, 1);
    EXPECT_NEAR(ps->viewangles[0], 85.0f, 1e-3f);
}

TEST_F(PmViewTest, TheClampRangeHoldsAMountedPlayersView)
{
    const struct
    {
        const char *label;
        float range;
        float yaw;
        float expectedYaw;
    } cases[] = {
        {"inside", 30.0f, 100.0f, 100.0f},
        {"beyond the left edge", 30.0f, 150.0f, 120.0f},
        {"beyond the right edge", 30.0f, 30.0f, 60.0f},
        {"a range of 180 is no clamp", 180.0f, 270.0f, 270.0f},
    };
    for (const auto &c : cases)
    {
        SetUp();
        ps->eFlags = 0x100;  // on a turret
        ps->viewAngleClampBase[1] = 90.0f;
        ps->viewAngleClampRange[1] = c.range;
        ps->viewAngleClampRange[0] = 180.0f;
        InputCommand cmd = Look(0.0f, c.yaw);
        PM_ApplyViewAngles(ps.get(), 50.0f, &cmd, 1);
        EXPECT_NEAR(Diff(ps->viewangles[1], c.expectedYaw), 0.0f, 0.01f) << c.label;
        // The same command next step gives the same view.
        PM_ApplyViewAngles(ps.get(), 50.0f, &cmd, 1);
        EXPECT_NEAR(Diff(ps->viewangles[1], c.expectedYaw), 0.0f, 0.01f) << c.label;
    }
}

TEST_F(PmViewTest, LeaningTakes350MillisecondsOutAnd280Back)
{
    for (int t = 0; t < 300; t += 50)
        RunCommand(50, 0, 0, BUTTON_LEAN_RIGHT);
    EXPECT_NEAR(ps->leanf, 0.5f * 300.0f / 350.0f, 1e-5f);
    RunCommand(50, 0, 0, BUTTON_LEAN_RIGHT);
    EXPECT_FLOAT_EQ(ps->leanf, 0.5f);
    RunCommand(50, 0, 0, BUTTON_LEAN_RIGHT);
    EXPECT_FLOAT_EQ(ps->leanf, 0.5f);
    for (int t = 0; t < 250; t += 50)
        RunCommand(50);
    EXPECT_NEAR(ps->leanf, 0.5f - 0.5f * 250.0f / 280.0f, 1e-5f);
    RunCommand(50);
    EXPECT_EQ(ps->leanf, 0.0f);

    // Left is negative; both buttons together lean nowhere.
    RunCommand(50, 0, 0, BUTTON_LEAN_LEFT);
    EXPECT_NEAR(ps->leanf, -0.5f * 50.0f / 350.0f, 1e-5f);
    RunCommand(50, 0, 0, BUTTON_LEAN_LEFT | BUTTON_LEAN_RIGHT);
    EXPECT_EQ(ps->leanf, 0.0f);

    // Prone the limit is 0.25; a bigger lean is cut to it.
    SetStance(11);
    ps->leanf = 0.5f;
    RunCommand(50, 0, 0, BUTTON_PRONE | BUTTON_LEAN_RIGHT);
    EXPECT_FLOAT_EQ(ps->leanf, 0.25f);
    ps->leanf = -0.5f;
    RunCommand(50, 0, 0, BUTTON_PRONE | BUTTON_LEAN_LEFT);
    EXPECT_FLOAT_EQ(ps->leanf, -0.25f);
}

TEST_F(PmViewTest, AWallStopsTheLeanWhereTheEyeWouldEnterIt)
{
    // An eye high above the body, and a wall on the right (-y) that the
    // leaning eye's box meets a quarter of the way to the full lean.
    ps->viewHeightCurrent = 100.0f;
    const float sideways = 20.0f * std::cos(16.0f * 3.14159265f / 180.0f);
    const float mins[3] = {-100.0f, -60.0f, 80.0f};
    const float maxs[3] = {100.0f, -8.0f - sideways * 0.25f, 200.0f};
    world.AddBox(mins, maxs);
    InputCommand cmd = {};
    cmd.buttons = BUTTON_LEAN_RIGHT;
    for (int t = 0; t < 400; t += 50)
        PM_AdjustLean(ps.get(), 50.0f, &cmd, 1);
    // The allowed amount inverts the lean shape: 1 - sqrt(1 - 0.25).
    EXPECT_NEAR(ps->leanf, 1.0f - std::sqrt(0.75f), 0.01f);

    // In the open the same lean reaches its limit.
    world.Clear();
    world.SetFloor(0.0f);
    PM_AdjustLean(ps.get(), 350.0f, &cmd, 1);
    EXPECT_FLOAT_EQ(ps->leanf, 0.5f);
}

TEST_F(PmViewTest, APassengerPressingCrouchLeansOutOver400Milliseconds)
{
    ps->pm_type = MOVE_LINKED;
    ps->eFlags = 0x4000;
    ps->vehiclePos = 1;
    RunCommand(200, 0, 0, BUTTON_CROUCH);
    EXPECT_NEAR(ps->leanf, 0.5f, 1e-5f);
    RunCommand(200, 0, 0, BUTTON_CROUCH);
    EXPECT_FLOAT_EQ(ps->leanf, 1.0f);
    RunCommand(50, 0, 0, BUTTON_CROUCH);
    EXPECT_FLOAT_EQ(ps->leanf, 1.0f);
    RunCommand(100);
    EXPECT_NEAR(ps->leanf, 0.75f, 1e-5f);
}

TEST_F(PmViewTest, AProneBodyTurnsAfterTheViewAndCapsIt)
{
    const int buttons = SetStance(11);
    ps->proneDirection = 0.0f;
    // Turning the view 90 degrees away: the view stops bg_prone_yawcap (85)
    // from the body, and the body follows at 55 degrees a second while the
    // view is more than 80 away.
    RunCommand(50, 0, 0, buttons, 90.0f);
    EXPECT_NEAR(ps->proneDirection, 55.0f * 0.05f, 1e-3f);
    EXPECT_NEAR(Diff(ps->viewangles[1], ps->proneDirection), 85.0f, 0.01f);
    for (int i = 0; i < 9; i++)
        RunCommand(50, 0, 0, buttons, 90.0f);
    EXPECT_NEAR(ps->proneDirection, 3.0f * 2.75f, 0.01f);
    EXPECT_NEAR(ps->viewangles[1], 2.75f + 85.0f, 0.02f);

    // Standing still within the cap the body stays; moving it turns to the view.
    SetUp();
    SetStance(11);
    ps->proneDirection = 0.0f;
    RunCommand(50, 0, 0, BUTTON_PRONE, 30.0f);
    EXPECT_NEAR(ps->proneDirection, 0.0f, 1e-3f);
    EXPECT_NEAR(Diff(ps->viewangles[1], 30.0f), 0.0f, 0.01f);
    RunCommand(50, 127, 0, BUTTON_PRONE, 30.0f);
    EXPECT_NEAR(ps->proneDirection, 2.75f, 1e-3f);
    // movementDir follows the body: the body's yaw less the view's.
    EXPECT_EQ(ps->movementDir, static_cast<int>(2.75f - 30.0f));
}

TEST_F(PmViewTest, AProneBodyThatCannotTurnDragsTheViewBack)
{
    // A wall on the left: the feet would swing into it if the body turned right.
    const float mins[3] = {-80.0f, 8.0f, 0.0f};
    const float maxs[3] = {-16.0f, 60.0f, 100.0f};
    world.AddBox(mins, maxs);
    const int buttons = SetStance(11);
    ps->proneDirection = 0.0f;
    RunCommand(50, 0, 0, buttons, -120.0f);
    EXPECT_NE(ps->pm_flags & PMF_STANCE_BLOCKED, 0);
    EXPECT_NEAR(ps->proneDirection, 0.0f, 1e-3f);
    EXPECT_LE(std::fabs(Diff(ps->viewangles[1], ps->proneDirection)), 85.0f + 0.01f);
}
TEST_F(PmViewTest, AProneRevivePatientLooksFreelyAndLeavesTheBodyWhereItLies)
{
    auto anim = std::make_unique<BgAnimData>();
    std::memset(anim.get(), 0, sizeof(BgAnimData));
    bgs = anim.get();
    const int buttons = SetStance(11);
    ps->proneDirection = 0.0f;
    ps->proneTorsoPitch = 0.0f;
    BG_SetClientNeedsRevive(0, true);
    EXPECT_TRUE(BG_ClientNeedsRevive(0));
    RunCommand(50, 0, 0, buttons, 120.0f);
    EXPECT_NEAR(Diff(ps->viewangles[1], 120.0f), 0.0f, 0.01f);
    EXPECT_FLOAT_EQ(ps->proneDirection, 0.0f);
    EXPECT_EQ(ps->pm_flags & PMF_STANCE_BLOCKED, 0);

    // Without the flag the same turn is held at the prone cap.
    BG_SetClientNeedsRevive(0, false);
    RunCommand(50, 0, 0, buttons, 120.0f);
    EXPECT_NEAR(Diff(ps->viewangles[1], ps->proneDirection), 85.0f, 0.01f);
    bgs = nullptr;
    EXPECT_FALSE(BG_ClientNeedsRevive(0));
}
}  // namespace

namespace
{
class PmViewCapTest : public PmTest
{};

TEST_F(PmViewCapTest, AClimberOnALadderLooksAtMostTheLadderCapAway)
{
    // The ladder's normal points at the player (-x): he faces +x, yaw 0.
    ps->pm_flags = PMF_ON_LADDER;
    ps->groundEntityNum = ENTITYNUM_NONE;
    ps->vLadderVec[0] = -1.0f;
    InputCommand cmd = {};
    cmd.angles[1] = static_cast<int32_t>(150.0f * 65536.0f / 360.0f);
    PM_ApplyViewAngles(ps.get(), 50.0f, &cmd, 1);
    EXPECT_NEAR(Math_WrappedAngleDifference(ps->viewangles[1], 100.0f), 0.0f, 0.01f);
    // Standing at the foot of the ladder the view is free.
    ps->groundEntityNum = ENTITYNUM_WORLD;
    ps->delta_angles[1] = 0.0f;
    PM_ApplyViewAngles(ps.get(), 50.0f, &cmd, 1);
    EXPECT_NEAR(Math_WrappedAngleDifference(ps->viewangles[1], 150.0f), 0.0f, 0.01f);
}

TEST_F(PmViewCapTest, ADeadPlayersDeathYawIsFixedOnce)
{
    ps->pm_type = MOVE_DEAD;
    BG_PlayerSideState(0)->deathViewYaw = 999.0f;
    InputCommand cmd = {};
    cmd.angles[1] = static_cast<int32_t>(-30.5f * 65536.0f / 360.0f) & 0xFFFF;
    ps->delta_angles[1] = 0.0f;
    PM_ApplyViewAngles(ps.get(), 50.0f, &cmd, 1);
    EXPECT_FLOAT_EQ(BG_PlayerSideState(0)->deathViewYaw, 329.0f);
    cmd.angles[1] = 0;
    PM_ApplyViewAngles(ps.get(), 50.0f, &cmd, 1);
    EXPECT_FLOAT_EQ(BG_PlayerSideState(0)->deathViewYaw, 329.0f);
    BG_PlayerSideState(0)->deathViewYaw = 0.0f;
}
}  // namespace
