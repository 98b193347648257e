// Stance: the boxes and bits of each stance, the eye-height curves and their
// reversal, the forced stances of water, sprint and low ceilings, and the
// dead player's sinking eye.
#include "tests/playersim/pm_test_support.h"
#include "universal/math_vector.h"

#include <algorithm>
#include <cmath>

namespace
{
// Step returns the events of its own command and nothing older, while StanceAnimEvents reads a
// list that keeps growing, so a test clears animEvents before it checks a second change.
class PmStanceTest : public PmTest
{
protected:
    // Runs one 50 ms command and returns the events it queued.
    std::vector<PmTestEvent> Step(int buttons = 0, int forward = 0)
    {
        const int sequence = ps->eventSequence;
        RunCommand(50, forward, 0, buttons);
        return EventsSince(sequence);
    }

    static int Count(const std::vector<PmTestEvent> &events, int event, int parm = -1)
    {
        return static_cast<int>(std::count_if(events.begin(), events.end(), [&](const PmTestEvent &e) {
            return e.event == event && (parm < 0 || e.parm == parm);
        }));
    }

    // The stance-change animation events fired so far (the weapon code fires its own).
    static std::vector<std::string> StanceAnimEvents()
    {
        std::vector<std::string> stance;
        for (const std::string &name : animEvents)
        {
            if (name.find("_TO_") != std::string::npos)
                stance.push_back(name);
        }
        return stance;
    }

    // A ceiling over the player from the height up.
    void Ceiling(float z)
    {
        const float mins[3] = {-100.0f, -100.0f, z};
        const float maxs[3] = {100.0f, 100.0f, z + 50.0f};
        world.AddBox(mins, maxs);
    }
};

TEST_F(PmStanceTest, TheCurvesGiveTheirHeightsAndInterpolateBetween)
{
    // Percent is the share of the change that has passed. At 60 the prone curve is 5 of the 15
    // points from height 16 at 55 to height 18 at 70, so about 16.67. The curve is not monotone:
    // 15 at 50, 17 at 90, 11 at the end. Target 40 has two curves, and the down flag chooses
    // between them.
    const struct
    {
        const char *curve;
        int target;
        bool down;
        int percent;
        float height;
    } cases[] = {
        {"prone", 11, true, 0, 40.0f},        {"prone", 11, true, 11, 38.0f},
        {"prone", 11, true, 50, 15.0f},       {"prone", 11, true, 60, 16.0f + 2.0f * 5.0f / 15.0f},
        {"prone", 11, true, 90, 17.0f},       {"prone", 11, true, 100, 11.0f},
        {"crouch down", 40, true, 1, 59.5f},  {"crouch down", 40, true, 25, 58.5f - 2.5f * 21.0f / 26.0f},
        {"crouch down", 40, true, 80, 44.0f}, {"crouch up", 40, false, 5, 10.0f},
        {"crouch up", 40, false, 40, 23.0f},  {"crouch up", 40, false, 83, 34.0f},
        {"stand up", 60, false, 10, 41.5f},   {"stand up", 60, false, 45, 50.0f},
        {"stand up", 60, false, 99, 59.5f},   {"stand up", 60, false, 100, 60.0f},
    };
    for (const auto &c : cases)
        EXPECT_FLOAT_EQ(PM_ViewHeightCurveValue(c.target, c.down, c.percent), c.height) << c.curve << " " << c.percent;
}

TEST_F(PmStanceTest, StandingToProneGoesThroughTheCrouchAndDipsToFifteen)
{
    // First the target drops to the crouch: 200 ms on the down-to-crouch curve.
    Step(BUTTON_PRONE);
    // The step that changes the target starts the timer, so the eye is still at 60 after it and
    // the n-th step shows (n - 1) * 50 ms. The box does not wait for the eye: maxs[2] is 50 at
    // once.
    EXPECT_EQ(ps->viewHeightTarget, 40);
    EXPECT_FLOAT_EQ(ps->viewHeightCurrent, 60.0f);
    EXPECT_EQ(ps->viewHeightLerpDown, 1);
    EXPECT_FLOAT_EQ(pm->maxs[2], 50.0f);
    EXPECT_NE(ps->eFlags & 0x4, 0);
    Step(BUTTON_PRONE);  // 50 of 200 ms: 25 %
    EXPECT_FLOAT_EQ(ps->viewHeightCurrent, 58.5f - 2.5f * 21.0f / 26.0f);
    Step(BUTTON_PRONE);
    Step(BUTTON_PRONE);
    Step(BUTTON_PRONE);  // 200 ms: at the crouch
    EXPECT_FLOAT_EQ(ps->viewHeightCurrent, 40.0f);
    // A lerp time of 0 marks the change as finished; until then the held prone button has not
    // moved the target on to 11.
    EXPECT_EQ(ps->viewHeightLerpTime, 0);

    // Then down to prone along the 400 ms prone curve.
    Step(BUTTON_PRONE);
    EXPECT_EQ(ps->viewHeightTarget, 11);
    EXPECT_EQ(pm->proneChanged, 1);
    EXPECT_FLOAT_EQ(pm->maxs[2], 30.0f);
    EXPECT_NE(ps->pm_flags & PMF_PRONE, 0);
    EXPECT_EQ(ps->pm_flags & PMF_CROUCHED, 0);
    // 0x4 belongs to the crouch and 0x8 to prone; comparing under the mask 0xC also proves that
    // the crouch bit is gone.
    EXPECT_EQ(ps->eFlags & 0xC, 0x8);
    EXPECT_FLOAT_EQ(ps->proneDirection, ps->viewangles[1]);
    // Going prone starts the landing slowdown.
    EXPECT_NE(ps->pm_flags & PMF_JUMPED, 0);
    for (int i = 0; i < 4; i++)
        Step(BUTTON_PRONE);  // 200 of 400 ms
    EXPECT_FLOAT_EQ(ps->viewHeightCurrent, 15.0f);
    for (int i = 0; i < 4; i++)
        Step(BUTTON_PRONE);
    EXPECT_FLOAT_EQ(ps->viewHeightCurrent, 11.0f);
}

TEST_F(PmStanceTest, CrouchingAndStandingFireTheirAnimationEventsAndSetTheBox)
{
    Step(BUTTON_CROUCH);
    EXPECT_EQ(ps->viewHeightTarget, 40);
    EXPECT_FLOAT_EQ(pm->maxs[2], 50.0f);
    EXPECT_NE(ps->pm_flags & PMF_CROUCHED, 0);
    EXPECT_EQ(StanceAnimEvents(), (std::vector<std::string>{"STAND_TO_CROUCH"}));
    for (int i = 0; i < 4; i++)
        Step(BUTTON_CROUCH);
    EXPECT_FLOAT_EQ(ps->viewHeightCurrent, 40.0f);

    animEvents.clear();
    Step();
    EXPECT_EQ(StanceAnimEvents(), (std::vector<std::string>{"CROUCH_TO_STAND"}));
    EXPECT_EQ(ps->viewHeightTarget, 60);
    EXPECT_FLOAT_EQ(pm->maxs[2], 70.0f);
    EXPECT_EQ(ps->eFlags & 0xC, 0);
    EXPECT_EQ(ps->viewHeightLerpDown, 0);
    EXPECT_EQ(ps->viewHeightLerpTarget, 60);

    // From prone, the crouch button crouches and releasing it stands.
    const int buttons = SetStance(11);
    Step(buttons);
    animEvents.clear();
    Step(BUTTON_CROUCH);
    EXPECT_EQ(StanceAnimEvents(), (std::vector<std::string>{"PRONE_TO_CROUCH"}));
    EXPECT_EQ(ps->viewHeightTarget, 40);
    // The crouch has the same target height from above and from below, so the down flag tells the
    // two apart: here the eye rises from 11 and the flag must be 0.
    EXPECT_EQ(ps->viewHeightLerpTarget, 40);
    EXPECT_EQ(ps->viewHeightLerpDown, 0) << "up to the crouch";
}

TEST_F(PmStanceTest, ALowCeilingKeepsTheStanceAndTellsTheClient)
{
    // Under 40 units neither the crouch box of 50 nor the standing box of 70 fits, while the prone
    // box of 30 does.
    Ceiling(40.0f);
    int buttons = SetStance(11);
    Step(buttons);
    auto events = Step();
    // The event's parameter tells what was asked for: 1 with no stance button, which means
    // standing, and 2 with the crouch button.
    EXPECT_EQ(Count(events, EV_STANCE_FORCE_PRONE, 1), 1);
    EXPECT_EQ(ps->viewHeightTarget, 11);
    EXPECT_NE(ps->pm_flags & PMF_PRONE, 0);
    events = Step(BUTTON_CROUCH);
    EXPECT_EQ(Count(events, EV_STANCE_FORCE_PRONE, 2), 1);
    events = Step(BUTTON_NO_STANCE_EVENT);
    EXPECT_TRUE(events.empty()) << "button 0x1000 holds the event back";
    EXPECT_NE(ps->pm_flags & PMF_PRONE, 0);

    // Crouched under a 60-unit ceiling: standing up is refused.
    SetUp();
    // 60 units leave room for the crouch box of 50 but not for the standing 70.
    Ceiling(60.0f);
    buttons = SetStance(40);
    Step(buttons);
    events = Step();
    EXPECT_EQ(Count(events, EV_STANCE_FORCE_CROUCH, 1), 1);
    EXPECT_EQ(ps->viewHeightTarget, 40);
    EXPECT_FLOAT_EQ(pm->maxs[2], 50.0f);

    // Prone under a 60-unit ceiling: no room to stand, but room to crouch.
    SetUp();
    Ceiling(60.0f);
    buttons = SetStance(11);
    Step(buttons);
    animEvents.clear();
    events = Step();
    EXPECT_TRUE(StanceAnimEvents().empty()) << "the crouch from prone has no animation event";
    EXPECT_EQ(ps->viewHeightTarget, 40);
}

TEST_F(PmStanceTest, ProneIsRefusedWithoutRoomForTheBody)
{
    // A wall just behind the player: the body cannot lie down.
    const float mins[3] = {-30.0f, -100.0f, 0.0f};
    // The wall ends 5 units behind his standing box, whose back is at -15, so standing is
    // unhindered and it is the longer lying body that finds no room.
    const float maxs[3] = {-20.0f, 100.0f, 100.0f};
    world.AddBox(mins, maxs);
    auto events = Step(BUTTON_PRONE);
    EXPECT_EQ(Count(events, EV_STANCE_FORCE_STAND), 1);
    EXPECT_NE(ps->pm_flags & PMF_STANCE_BLOCKED, 0);
    EXPECT_EQ(ps->viewHeightTarget, 60);
    events = Step(BUTTON_PRONE | BUTTON_NO_STANCE_EVENT);
    EXPECT_TRUE(events.empty());

    // A crouched player asking for prone is told to stay crouched.
    SetStance(40);
    // The wall is still there, since the fixture was not set up again. The event names the stance
    // he keeps: the crouch here, the stand in the first half.
    events = Step(BUTTON_PRONE);
    EXPECT_EQ(Count(events, EV_STANCE_FORCE_CROUCH), 1);
}

TEST_F(PmStanceTest, ReleasingProneHalfWayDownWaitsForTheEyeThenRises)
{
    // From the crouch the first prone step goes straight to target 11; from standing it would go
    // to 40 first.
    SetStance(40);
    Step(BUTTON_PRONE);
    ASSERT_EQ(ps->viewHeightTarget, 11);
    for (int i = 0; i < 3; i++)
        Step(BUTTON_PRONE);
    animEvents.clear();
    Step();  // released with 200 of 400 ms gone
    EXPECT_EQ(ps->viewHeightTarget, 11);
    EXPECT_NE(ps->pm_flags & PMF_PRONE, 0);
    EXPECT_FLOAT_EQ(ps->viewHeightCurrent, 15.0f);
    // Releasing the button does not turn the curve around: the remaining 200 ms run on to 11, and
    // the step that arrives there still reports prone.
    for (int i = 0; i < 4; i++)
        Step();
    EXPECT_FLOAT_EQ(ps->viewHeightCurrent, 11.0f);
    EXPECT_EQ(ps->viewHeightTarget, 11);
    Step();  // the eye arrived: now he gets up through the crouch
    EXPECT_EQ(ps->viewHeightTarget, 40);
    EXPECT_EQ(pm->proneChanged, 1);
}

TEST_F(PmStanceTest, WaterForcesProneToCrouchAndDeepWaterToStand)
{
    int buttons = SetStance(11);
    Step(buttons);
    waterHeight = 10.0f;  // level 1
    auto events = Step(buttons);
    EXPECT_EQ(Count(events, EV_STANCE_FORCE_CROUCH), 1);
    EXPECT_EQ(ps->viewHeightTarget, 40);
    EXPECT_NE(ps->pm_flags & PMF_STANCE_BLOCKED, 0);
    EXPECT_FLOAT_EQ(pm->maxs[2], 50.0f) << "the crouch box in the same step";
    EXPECT_EQ(ps->pm_flags & (PMF_PRONE | PMF_CROUCHED), PMF_CROUCHED);

    SetUp();
    buttons = SetStance(11);
    Step(buttons);
    waterHeight = 50.0f;  // level 3
    events = Step(buttons);
    // Both events come from one command, which takes him from prone past the crouch to the stand.
    EXPECT_EQ(Count(events, EV_STANCE_FORCE_CROUCH), 1);
    EXPECT_EQ(Count(events, EV_STANCE_FORCE_STAND), 1);
    EXPECT_EQ(ps->viewHeightTarget, 60);
    EXPECT_EQ(ps->pm_flags & (PMF_PRONE | PMF_CROUCHED), 0);
}

TEST_F(PmStanceTest, WaterHalfWayDownToProneReversesIntoTheCrouchCurve)
{
    int buttons = SetStance(11);
    Step(buttons);
    // 30 % of the way down the prone curve when the water comes.
    ps->viewHeightLerpTime = ps->commandTime + 50 - 120;
    ps->viewHeightLerpTarget = 11;
    ps->viewHeightLerpDown = 1;
    waterHeight = 10.0f;
    const int now = ps->commandTime + 50;
    Step(buttons);
    // 30 lies 8 of the 12 points from height 33 at 22 to height 25 at 34, so 33 - 5.33 = 27.67.
    // This step still shows the down curve; the way up then starts at the mirrored share, 100 - 30
    // = 70 percent.
    EXPECT_FLOAT_EQ(ps->viewHeightCurrent, 33.0f - 8.0f * 8.0f / 12.0f);
    EXPECT_EQ(ps->viewHeightLerpTarget, 40);
    EXPECT_EQ(ps->viewHeightLerpDown, 0);
    // 70 % of the 400 ms up-to-crouch curve already behind.
    EXPECT_EQ(ps->viewHeightLerpTime, now - 280);
    Step(buttons);  // 330 of 400 ms: 82 %
    // 330 of 400 is 82.5 percent, cut to 82; rounding up to 83 would give 34 instead of 33.81.
    EXPECT_FLOAT_EQ(ps->viewHeightCurrent, 31.0f + 3.0f * 15.0f / 16.0f);
}

TEST_F(PmStanceTest, SprintingForcesTheStandInEveryStep)
{
    // PM_UpdateStance is called directly, so the step's times and the command's server time are
    // set by hand.
    PlayerMoveStep step = {};
    step.msec = 50;
    step.frametime = 0.05f;
    pm->command.serverTime = ps->commandTime + 50;
    ps->pm_flags = PMF_SPRINTING | PMF_CROUCHED;
    ps->eFlags = 0x4;
    const int sequence = ps->eventSequence;
    PM_UpdateStance(pm.get(), &step);
    // The second call finds him standing already and must still queue the event.
    PM_UpdateStance(pm.get(), &step);
    const auto events = EventsSince(sequence);
    EXPECT_EQ(Count(events, EV_STANCE_FORCE_STAND), 2);
    EXPECT_EQ(ps->eFlags & 0xC, 0);
    EXPECT_EQ(ps->pm_flags & PMF_CROUCHED, 0);
    EXPECT_EQ(ps->viewHeightTarget, 60);
}

TEST_F(PmStanceTest, ADeadPlayersEyeSinksAtAFixedRate)
{
    ps->pm_type = MOVE_DEAD;
    // 18 units in 100 ms is 180 units/s. The 52 units from 60 to 8 take about 289 ms, so after 350
    // ms the eye must have stopped at 8.
    RunCommand(100);
    EXPECT_FLOAT_EQ(ps->viewHeightCurrent, 60.0f - 18.0f);
    EXPECT_EQ(ps->viewHeightTarget, 8);
    RunCommand(250);
    EXPECT_FLOAT_EQ(ps->viewHeightCurrent, 8.0f);
    EXPECT_FLOAT_EQ(pm->maxs[2], 70.0f);
}

TEST_F(PmStanceTest, SpectatorsHaveTheSmallBoxAndNoProne)
{
    // The spectator box reaches 8 units below the origin and would stick into a floor at height 0,
    // so the floor is taken away.
    world.ClearFloor();
    ps->pm_type = MOVE_SPECTATOR;
    const int sequence = ps->eventSequence;
    RunCommand(50, 0, 0, BUTTON_PRONE);
    EXPECT_FLOAT_EQ(pm->mins[2], -8.0f);
    EXPECT_FLOAT_EQ(pm->maxs[0], 8.0f);
    EXPECT_FLOAT_EQ(pm->maxs[2], 16.0f);
    EXPECT_EQ(ps->viewHeightTarget, 0);
    EXPECT_EQ(ps->viewHeightCurrent, 0.0f);
    const auto events = EventsSince(sequence);
    EXPECT_EQ(Count(events, EV_STANCE_FORCE_STAND), 1);
}

TEST_F(PmStanceTest, LastStandLiesLowOnDryGround)
{
    // The eye height of 22 lies between the prone 11 and the crouch 40, yet the box and the flag
    // are those of prone.
    ps->pm_type = MOVE_LAST_STAND;
    RunCommand(50);
    EXPECT_EQ(ps->viewHeightTarget, 22);
    EXPECT_FLOAT_EQ(pm->maxs[2], 30.0f);
    EXPECT_NE(ps->pm_flags & PMF_PRONE, 0);
    // Water forces the prone body up to the crouch.
    waterHeight = 10.0f;
    RunCommand(50);
    EXPECT_FLOAT_EQ(pm->maxs[2], 50.0f);
    EXPECT_NE(ps->pm_flags & PMF_CROUCHED, 0);
}
}  // namespace

namespace
{
class PmPronePitchTest : public PmTest
{};

TEST_F(PmPronePitchTest, TheProneBodyTiltsTowardTheSlopeAt70DegreesASecond)
{
    SetStance(11);
    // The body lies along yaw 0, on the slope, while the view points to yaw 90, where the ground
    // is level. That separates the two pitches: the body's must move and the torso's must stay at
    // 0.
    ps->proneDirection = 0.0f;
    ps->viewangles[1] = 90.0f;
    PlayerMoveStep step = {};
    step.msec = 50;
    step.frametime = 0.05f;
    step.groundPlane = 1;
    // Ground rising 20 degrees along +x: steep along the body, level across it.
    const float slope = 20.0f * 3.14159265f / 180.0f;
    step.groundTrace.normal[0] = -std::sin(slope);
    step.groundTrace.normal[2] = std::cos(slope);
    step.groundTrace.walkable = 1;
    pm->maxs[0] = 15.0f;
    const float goal = Math_SlopePitchAlongYaw(0.0f, step.groundTrace.normal);
    ASSERT_NEAR(std::fabs(goal), 20.0f, 0.01f);
    PM_SmoothPronePitch(pm.get(), &step);
    // 70 degrees a second over 0.05 s is 3.5 degrees, with the sign of the goal.
    EXPECT_NEAR(ps->proneDirectionPitch, goal > 0.0f ? 3.5f : -3.5f, 1e-4f);
    EXPECT_NEAR(ps->proneTorsoPitch, 0.0f, 1e-4f);
    // Eleven steps could turn 38.5 degrees, so ending at 20 shows that the pitch stops at the goal
    // instead of passing it.
    for (int i = 0; i < 10; i++)
        PM_SmoothPronePitch(pm.get(), &step);
    EXPECT_NEAR(ps->proneDirectionPitch, goal, 1e-3f);

    // Ground too steep to walk on tells the client to crouch.
    step.groundTrace.walkable = 0;
    const int sequence = ps->eventSequence;
    PM_SmoothPronePitch(pm.get(), &step);
    const auto events = EventsSince(sequence);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].event, EV_STANCE_FORCE_CROUCH);
}
}  // namespace
