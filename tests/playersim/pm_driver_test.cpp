// The movement driver: command stepping, input masking, water levels, the
// firing flag and ladder grabs.
#include "tests/playersim/pm_test_support.h"

#include <vector>

namespace
{
using PmDriverTest = PmTest;

// Needs static storage because the lambdas put into the seam capture nothing and could not reach a
// local. It outlives each test, so a test clears it before use.
std::vector<int> stepLengths;

TEST_F(PmDriverTest, ABacklogIsCutToOneSecondInStepsOf66Milliseconds)
{
    stepLengths.clear();
    bg_moveSeams.applyViewAngles = [](PlayerMoveRecord *, PlayerMoveStep *step) { stepLengths.push_back(step->msec); };
    RunCommand(2500);
    // The 1000 ms that are kept split into 15 x 66 = 990 and a last step of 10. Asserted, since
    // the indexing below needs all 16 entries.
    ASSERT_EQ(stepLengths.size(), 16u);
    for (int i = 0; i < 15; i++)
        EXPECT_EQ(stepLengths[i], 66) << i;
    EXPECT_EQ(stepLengths[15], 10);
    // The clock still covers the full 2500 ms from 10000, so the 1500 ms that were cut are dropped
    // and not left for a later command.
    EXPECT_EQ(ps->commandTime, 12500);
    EXPECT_EQ(pm->previousCommand.serverTime, 12500);
}

TEST_F(PmDriverTest, ACommandOfTheSameTimeOnlyClearsTheTouchList)
{
    stepLengths.clear();
    bg_moveSeams.applyViewAngles = [](PlayerMoveRecord *, PlayerMoveStep *step) { stepLengths.push_back(step->msec); };
    pm->callbackRow = 1;
    pm->touchCount = 5;
    // A value no command here carries, so copying the command into previousCommand would show.
    pm->previousCommand.serverTime = 777;
    pm->command.serverTime = ps->commandTime;
    pm->command.forwardMove = 127;
    BG_RunPlayerMove(pm.get());
    EXPECT_EQ(pm->touchCount, 0);
    EXPECT_EQ(pm->previousCommand.serverTime, 777);
    EXPECT_TRUE(stepLengths.empty());

    // An older command changes nothing at all.
    pm->touchCount = 5;
    // Older by 10 ms rather than equal: now even the touch list keeps its 5.
    pm->command.serverTime = ps->commandTime - 10;
    BG_RunPlayerMove(pm.get());
    EXPECT_EQ(pm->touchCount, 5);
    EXPECT_EQ(ps->commandTime, 10000);
}

TEST_F(PmDriverTest, AFrozenPlayerKeepsOnlyTheStanceButtonsAndStaysPut)
{
    ps->pm_flags |= PMF_FROZEN;
    ps->velocity[0] = 100.0f;
    // Sets the low 27 button bits along with full forward and right input, so what survives is
    // exactly what the mask lets through.
    RunCommand(50, 127, 127, 0x7FFFFFF);
    EXPECT_EQ(pm->command.buttons & ~0x1300, 0);
    EXPECT_EQ(pm->command.buttons, 0x1300);
    // Unfrozen, 100 units/s would carry the player 5 units in these 50 ms.
    EXPECT_FLOAT_EQ(ps->origin[0], 0.0f);
    EXPECT_FLOAT_EQ(ps->origin[1], 0.0f);
    EXPECT_FLOAT_EQ(ps->velocity[0], 0.0f);
}

TEST_F(PmDriverTest, WaterLevelFollowsTheSurfaceHeightAboveTheOrigin)
{
    const struct
    {
        float height;
        int level;
    } cases[] = {{-32768.0f, 0}, {2.9f, 0},  {3.0f, 1},  {23.9f, 1}, {24.0f, 2}, {44.9f, 2},
                 {45.0f, 3},     {50.0f, 3}, {54.0f, 4}, {59.9f, 4}, {60.0f, 5}, {500.0f, 5}};
    for (const auto &c : cases)
    {
        // The surface is a world height, so the origin goes back to 0 for each row to make it the
        // height above the origin too. The thresholds 3, 24, 45, 54 and 60 belong to the upper
        // level.
        waterHeight = c.height;
        ps->origin[2] = 0.0f;
        ps->velocity[2] = 0.0f;
        RunCommand(50);
        EXPECT_EQ(ps->waterLevel, c.level) << c.height;
    }
}

TEST_F(PmDriverTest, TheFiringFlagNeedsAmmunitionAndIsNeverSetInIntermission)
{
    bg_moveSeams.playerClipAmmo = [](const PlayerNetState *) { return 5; };
    const struct
    {
        int pmType;
        int buttons;
        bool firing;
    } cases[] = {
        {MOVE_NORMAL, BUTTON_ATTACK, true},
        {MOVE_NORMAL, 0, false},
        {MOVE_INTERMISSION, BUTTON_ATTACK, false},
    };
    for (const auto &c : cases)
    {
        ps->pm_type = c.pmType;
        // Set beforehand, so the two false rows pass only if the command takes the flag away.
        ps->eFlags |= 0x40;
        RunCommand(50, 0, 0, c.buttons);
        EXPECT_EQ((ps->eFlags & 0x40) != 0, c.firing) << c.pmType << " " << c.buttons;
    }
}

TEST_F(PmDriverTest, TheRestrictedInputButtonMasksInputAndIsMirroredInTheEntityFlags)
{
    RunCommand(50, 127, 0, BUTTON_RESTRICTED | BUTTON_JUMP | BUTTON_ATTACK | BUTTON_ADS);
    EXPECT_EQ(pm->command.buttons, BUTTON_RESTRICTED | BUTTON_ADS);
    EXPECT_EQ(pm->command.forwardMove, 0);
    EXPECT_NE(ps->eFlags & 0x200000, 0);
    // The flag follows the current command, so one without the button drops it again.
    RunCommand(50);
    EXPECT_EQ(ps->eFlags & 0x200000, 0);
}

// Puts a ladder in front of the player: its near face is at x = 15, facing back along -x, and it
// rises from the floor to 300.
class PmLadderTest : public PmTest
{
protected:
    void SetUp() override
    {
        PmTest::SetUp();
        const float mins[3] = {15.0f, -40.0f, 0.0f};
        const float maxs[3] = {25.0f, 40.0f, 300.0f};
        world.AddBox(mins, maxs, SURF_LADDER);
    }
};

TEST_F(PmLadderTest, WalkingIntoALadderGrabsIt)
{
    RunCommand(50, 127);
    EXPECT_NE(ps->pm_flags & PMF_ON_LADDER, 0);
    EXPECT_FLOAT_EQ(ps->vLadderVec[0], -1.0f);
    // Climbing: looking level at the ladder and pushing forward moves up at
    // 127 x clamp((0 + 0.25) x 2.5) x 0.5 x (190 / 127) = 59.375 units/s,
    // gaining 9 x 0.05 x 59.375 = 26.72 a step and kept in whole units
    // between steps: 26.72 (then 27), 53.72 (then 54), then 59.375 each step,
    // so 0.55 s climb 1.336 + 2.686 + 9 x 2.969 = 30.74 units.
    RunFor(500, 127);
    const float climbed = ps->origin[2];
    EXPECT_NEAR(climbed, 30.74f, 0.01f);
    RunFor(500, 127);
    // The climb is steady by now: ten steps of 2.969 give 29.69, without the two slower steps at
    // the start.
    EXPECT_NEAR(ps->origin[2] - climbed, 59.375f * 0.5f, 0.05f);
    EXPECT_FLOAT_EQ(ps->velocity[2], 59.0f);  // whole units after the step
    EXPECT_LE(ps->origin[0], 0.0f + 0.01f);
}

TEST_F(PmLadderTest, NoGrabSoonAfterAJumpNorWhileProneNorAfterLettingGo)
{
    const struct
    {
        const char *label;
        int jumpAgo;
        int viewHeight;
        int flags;
        bool grabs;
    } cases[] = {
        {"jumped 200 ms ago", 200, 60, 0, false},
        {"jumped 300 ms ago", 300, 60, 0, true},
        {"prone", 5000, 11, 0, false},
        {"released", 5000, 60, PMF_LADDER_RELEASED, true},  // walking clears the release first
    };
    for (const auto &c : cases)
    {
        ps->pm_flags = c.flags;
        const int buttons = SetStance(c.viewHeight);
        // Measured from the time the coming command will carry. From 10000 with 300 ms, the jump
        // is put at 9750 and the command runs at 10050.
        ps->jumpTime = ps->commandTime + 50 - c.jumpAgo;
        RunCommand(50, 127, 0, buttons);
        EXPECT_EQ((ps->pm_flags & PMF_ON_LADDER) != 0, c.grabs) << c.label;
        // A row that grabbed must not hand its ladder flag, height or speed to the next one.
        ps->pm_flags &= ~PMF_ON_LADDER;
        ps->origin[0] = ps->origin[1] = ps->origin[2] = 0.0f;
        ps->velocity[0] = ps->velocity[1] = ps->velocity[2] = 0.0f;
        ps->groundEntityNum = ENTITYNUM_WORLD;
    }
}

TEST_F(PmLadderTest, ALetGoLadderIsNotGrabbedAgainInTheAir)
{
    // Hanging in the air beside the ladder after letting go of it.
    world.ClearFloor();
    // Nobody walks here, so the release is not cleared as it is in the walking row of the test
    // above.
    ps->groundEntityNum = ENTITYNUM_NONE;
    ps->pm_flags = PMF_LADDER_RELEASED;
    // Within the ladder's 0 to 300, so it is the release flag that prevents the grab and not a
    // lack of ladder.
    ps->origin[2] = 100.0f;
    RunCommand(50, 127);
    EXPECT_EQ(ps->pm_flags & PMF_ON_LADDER, 0);
    EXPECT_NE(ps->pm_flags & PMF_LADDER_RELEASED, 0);
}
}  // namespace
