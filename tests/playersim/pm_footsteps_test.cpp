// Footsteps, the bob cycle, the legs movement types and movementDir.
#include "tests/playersim/pm_test_support.h"

#include <algorithm>

namespace
{
// Surface type 5, stored from bit 20 upwards; footstep events report it as their parameter.
constexpr int kSurfaceType5 = 5 << 20;

// Records every legs animation the code asks for, and offers two ways in: whole commands through
// RunCommand, or direct calls with a hand-made step, where the test has to supply the state the
// driver would have prepared.
class PmFootstepsTest : public PmTest
{
protected:
    // Static because the seam lambdas capture nothing. It therefore survives from test to test and
    // is emptied in SetUp.
    static inline std::vector<int> legs;

    // Some tests call this again halfway through to start over with a fresh player and an empty
    // record.
    void SetUp() override
    {
        PmTest::SetUp();
        legs.clear();
        // The script has every animation; the legs remember what they play.
        bg_moveSeams.animScriptAnimation = [](PlayerNetState *, int, int moveType, bool) {
            legs.push_back(moveType);
            return 1;
        };
        // Answers with the last animation played, as a real client's legs would. Before the first
        // one it gives 64, a type that none of these tests expects.
        bg_moveSeams.clientMoveType = [](const PlayerNetState *) { return legs.empty() ? 64 : legs.back(); };
    }

    // A 50 ms step standing on level ground. Fields not set here stay 0, among them
    // previousOrigin, which the movementDir test fills in itself.
    PlayerMoveStep GroundStep(int surfaceFlags = kSurfaceType5)
    {
        PlayerMoveStep step = {};
        step.msec = 50;
        step.frametime = 0.05f;
        step.walking = 1;
        step.groundPlane = 1;
        step.groundTrace.surfaceFlags = surfaceFlags;
        step.groundTrace.normal[2] = 1.0f;
        return step;
    }

    // Direct call of the legs and bob update for a player moving at the
    // velocity with the input.
    void UpdateFootsteps(float vx, float vy, int forward, int right, PlayerMoveStep *step)
    {
        // Starts from an empty command so that no button or movement of an earlier call leaks in.
        pm->command = InputCommand{};
        pm->command.serverTime = ps->commandTime + step->msec;
        pm->command.forwardMove = static_cast<int8_t>(forward);
        pm->command.rightMove = static_cast<int8_t>(right);
        ps->velocity[0] = vx;
        ps->velocity[1] = vy;
        // The direct call expects this flag to be in place already. It is only added here, so a
        // test that turns from backward to forward has to reset pm_flags itself.
        if (forward < 0)
            ps->pm_flags |= PMF_MOVING_BACK;
        PM_UpdateFootsteps(pm.get(), step);
    }
};

// The cycle runs from 0 to 255 in quarters of 64. From 60 to 70 goes from quarter 0 to 1, 70 and
// 120 both lie in quarter 1, and 250 to 4 goes from quarter 3 to 0, so the quarters are compared
// and not the size of the advance.
TEST_F(PmFootstepsTest, AFootfallHappensWhenTheBobCycleEntersANewQuarter)
{
    const struct
    {
        const char *label;
        int from;
        int to;
        int surfaceFlags;
        int waterLevel;
        int event;  // 0: none
        // The surface type the step is heard on. Water puts 20 in place of the ground's own type.
        int parm;
    } cases[] = {
        {"60 to 70 crosses a quarter", 60, 70, kSurfaceType5, 0, EV_FOOTSTEP_RUN, 5},
        {"70 to 120 stays in it", 70, 120, kSurfaceType5, 0, 0, 0},
        {"250 to 4 wraps into quarter 0", 250, 4, kSurfaceType5, 0, EV_FOOTSTEP_RUN, 5},
        {"surface type 0 is silent", 60, 70, 0, 0, 0, 0},
        {"no-steps surface is silent", 60, 70, kSurfaceType5 | 0x2000, 0, 0, 0},
        {"in water the surface is 20", 60, 70, kSurfaceType5, 1, EV_FOOTSTEP_RUN, 20},
    };
    for (const auto &c : cases)
    {
        ps->waterLevel = c.waterLevel;
        PlayerMoveStep step = GroundStep(c.surfaceFlags);
        // Taken before the call, so that only events queued by this row are read back.
        const int sequence = ps->eventSequence;
        PM_FootstepEvent(pm.get(), &step, c.from, c.to, true);
        const auto events = EventsSince(sequence);
        if (!c.event)
        {
            EXPECT_TRUE(events.empty()) << c.label;
            continue;
        }
        ASSERT_EQ(events.size(), 1u) << c.label;
        EXPECT_EQ(events[0].event, c.event) << c.label;
        EXPECT_EQ(events[0].parm, c.parm) << c.label;
    }
    PlayerMoveStep step = GroundStep();
    const int sequence = ps->eventSequence;
    // The same crossing that gave an event in the first row, so only the last argument can be what
    // silences it.
    PM_FootstepEvent(pm.get(), &step, 60, 70, false);
    EXPECT_TRUE(EventsSince(sequence).empty()) << "footsteps not allowed";
}

TEST_F(PmFootstepsTest, TheFootstepKindFollowsPostureWalkAndSprint)
{
    const struct
    {
        const char *label;
        int viewHeight;
        int flags;
        float leanf;
        bool sprinting;
        int event;
    } cases[] = {
        {"running", 60, 0, 0.0f, false, EV_FOOTSTEP_RUN},
        {"prone", 11, 0, 0.0f, false, EV_FOOTSTEP_PRONE},
        {"aiming walk", 60, PMF_AIM_WALK, 0.0f, false, EV_FOOTSTEP_WALK},
        {"leaning", 60, 0, 0.2f, false, EV_FOOTSTEP_WALK},
        {"sprinting", 60, 0, 0.0f, true, EV_FOOTSTEP_SPRINT},
    };
    for (const auto &c : cases)
    {
        ps->viewHeightTarget = c.viewHeight;
        ps->pm_flags = c.flags;
        ps->leanf = c.leanf;
        // A sprint counts as running while its start is later than its end: 2000 against 1000
        // sprints, 0 against 1000 does not.
        ps->sprintState.lastSprintStart = c.sprinting ? 2000 : 0;
        ps->sprintState.lastSprintEnd = 1000;
        PlayerMoveStep step = GroundStep();
        const int sequence = ps->eventSequence;
        // 64 is the first value of quarter 1, so the crossing happens in every row and only the
        // kind of step differs.
        PM_FootstepEvent(pm.get(), &step, 0, 64, true);
        const auto events = EventsSince(sequence);
        ASSERT_EQ(events.size(), 1u) << c.label;
        EXPECT_EQ(events[0].event, c.event) << c.label;
    }
}

TEST_F(PmFootstepsTest, RunningOnTheFloorQueuesFootstepsWithItsSurface)
{
    world.SetFloor(0.0f, kSurfaceType5);
    std::vector<PmTestEvent> steps;
    for (int i = 0; i < 40; i++)
    {
        const int sequence = ps->eventSequence;
        RunCommand(50, 127);
        for (const PmTestEvent &e : EventsSince(sequence))
        {
            // Relies on the footstep events being numbered in one run from SPRINT to PRONE. A kind
            // numbered outside that run would be missed here and in the silent half below.
            if (e.event >= EV_FOOTSTEP_SPRINT && e.event <= EV_FOOTSTEP_PRONE)
                steps.push_back(e);
        }
    }
    // Four footfalls a cycle: two seconds of running give several.
    ASSERT_GE(steps.size(), 4u);
    // At full speed a 50 ms step adds about 16 to the cycle, so 40 steps cover some 640, or ten
    // quarters. Asking for four leaves room for getting up to speed.
    for (const PmTestEvent &e : steps)
    {
        EXPECT_EQ(e.event, EV_FOOTSTEP_RUN);
        EXPECT_EQ(e.parm, 5);
    }
    EXPECT_EQ(legs.back(), 10) << "RUN";

    // The same run on a floor without a surface type is silent.
    SetUp();
    // Only the surface flags differ from the run above, so the silence comes from the missing type
    // and not from the way the player moves.
    world.SetFloor(0.0f, 0);
    int footsteps = 0;
    for (int i = 0; i < 40; i++)
    {
        const int sequence = ps->eventSequence;
        RunCommand(50, 127);
        for (const PmTestEvent &e : EventsSince(sequence))
            footsteps += e.event >= EV_FOOTSTEP_SPRINT && e.event <= EV_FOOTSTEP_PRONE;
    }
    EXPECT_EQ(footsteps, 0);
}

// Direct calls with one stance, speed and input per row. Speed matters as well as flags: backwards
// is a walk at 50 but a run at 120, and the sprint flag alone gives RUN at 100. Water level 3
// makes the legs swim although the step still says the player is walking.
TEST_F(PmFootstepsTest, TheLegsMovementTypeFollowsStanceDirectionAndDamage)
{
    const struct
    {
        const char *label;
        int viewHeight;
        float speed;
        int forward;
        int right;
        int flags;
        bool damaged;
        int waterLevel;
        int moveType;
    } cases[] = {
        {"standing backwards at 50: WALKBK", 60, 50.0f, -127, 0, 0, false, 0, 5},
        {"damaged: STUMBLE_WALK_BACKWARD", 60, 50.0f, -127, 0, 0, true, 0, 39},
        {"standing forward at 190: RUN", 60, 190.0f, 127, 0, 0, false, 0, 10},
        {"running backwards: RUNBK", 60, 120.0f, -127, 0, 0, false, 0, 11},
        {"crouched forward: RUNCR", 40, 100.0f, 127, 0, 0, false, 0, 12},
        {"crouched aiming walk: WALKCR", 40, 100.0f, 127, 0, PMF_AIM_WALK, false, 0, 6},
        {"prone: WALKPRONE", 11, 20.0f, 127, 0, 0, false, 0, 8},
        {"sprinting: SPRINT", 60, 250.0f, 127, 0, PMF_SPRINTING, false, 0, 20},
        {"sprinting damaged: STUMBLE_SPRINT_FORWARD", 60, 250.0f, 127, 0, PMF_SPRINTING, true, 0, 42},
        {"too slow to sprint: RUN", 60, 100.0f, 127, 0, PMF_SPRINTING, false, 0, 10},
        {"swimming: SWIM", 60, 100.0f, 127, 0, 0, false, 3, 43},
        {"swimming back: SWIMBK", 60, 100.0f, -127, 0, 0, false, 3, 44},
    };
    for (const auto &c : cases)
    {
        // A complete new set-up per row, because the damage timers and the recorded legs of one
        // row would otherwise decide the next.
        SetUp();
        ps->viewHeightTarget = c.viewHeight;
        ps->pm_flags = c.flags;
        ps->waterLevel = c.waterLevel;
        if (c.damaged)
        {
            // A timer of 900 within a duration of 1000 puts the player inside the damage window.
            ps->damageDuration = 1000;
            ps->damageTimer = 900;
        }
        PlayerMoveStep step = GroundStep();
        // The velocity takes the sign of the input, so the player really moves the way he pushes.
        UpdateFootsteps(c.forward < 0 ? -c.speed : c.speed, 0.0f, c.forward, c.right, &step);
        ASSERT_FALSE(legs.empty()) << c.label;
        EXPECT_EQ(legs.back(), c.moveType) << c.label;
    }
}

TEST_F(PmFootstepsTest, WithoutInputTheLegsIdleOrKeepSliding)
{
    PlayerMoveStep step = GroundStep();
    // 150 without input is above the limit of 120, so no animation is asked for and the legs keep
    // what they were playing.
    UpdateFootsteps(150.0f, 0.0f, 0, 0, &step);
    EXPECT_TRUE(legs.empty()) << "sliding on ice above 120 keeps the legs";

    UpdateFootsteps(50.0f, 0.0f, 0, 0, &step);
    EXPECT_EQ(legs, (std::vector<int>{1})) << "IDLE";

    legs.clear();
    // The target height picks the idle: 60 gave type 1, and 40 gives the crouched type 2.
    ps->viewHeightTarget = 40;
    UpdateFootsteps(0.0f, 0.0f, 0, 0, &step);
    EXPECT_EQ(legs, (std::vector<int>{2})) << "IDLECR";

    // Standing inside the flinch window: FLINCH_FORWARD plus the flinch direction.
    legs.clear();
    ps->viewHeightTarget = 60;
    ps->damageDuration = 1000;
    ps->damageTimer = 900;
    // The direction is added to the first flinch type: 32 + 2 = 34.
    ps->flinchYawAnim = 2;
    // Any value other than 0 will do; it makes the reset visible.
    ps->bobCycle = 77;
    UpdateFootsteps(0.0f, 0.0f, 0, 0, &step);
    EXPECT_EQ(legs, (std::vector<int>{34}));
    EXPECT_EQ(ps->bobCycle, 0) << "a standing player's bob cycle starts again";

    // On a turret the legs take the stance's idle.
    legs.clear();
    ps->eFlags = 0x100;
    // The target height is still 60 and the damage timers are still set, so the prone idle comes
    // from this flag and the turret goes ahead of the flinch.
    ps->pm_flags = PMF_PRONE;
    UpdateFootsteps(0.0f, 0.0f, 0, 0, &step);
    EXPECT_EQ(legs, (std::vector<int>{3}));
}

TEST_F(PmFootstepsTest, TheBobCycleAdvancesWithSpeedOverReferenceSpeed)
{
    // Standing forward at the full speed of 190: factor 0.335, so 50 ms
    // advance the cycle by 0.335 x 50.
    WeaponDef *held = bg_weaponDefs[0];
    const float moveScale = held->moveSpeedScale;
    held->moveSpeedScale = 1.0f;
    PlayerMoveStep step = GroundStep();
    ps->bobCycle = 10;
    UpdateFootsteps(190.0f, 0.0f, 127, 0, &step);
    // 0.335 x 50 = 16.75 and the cycle keeps whole numbers, so 10 becomes 26.
    EXPECT_EQ(ps->bobCycle, 10 + static_cast<int>(0.335f * 50.0f));
    // At half the speed, half as fast.
    ps->bobCycle = 10;
    UpdateFootsteps(95.0f, 0.0f, 127, 0, &step);
    // 95 / 190 halves the advance to 8.375, so 10 becomes 18.
    EXPECT_EQ(ps->bobCycle, 10 + static_cast<int>(0.335f * 0.5f * 50.0f));
    // A weapon that slows its carrier shortens the reference speed.
    held->moveSpeedScale = 0.5f;
    ps->bobCycle = 10;
    UpdateFootsteps(95.0f, 0.0f, 127, 0, &step);
    // The reference is now 190 x 0.5 = 95, so the same 95 units/s count as full speed and give 26
    // again.
    EXPECT_EQ(ps->bobCycle, 10 + static_cast<int>(0.335f * 50.0f));
    held->moveSpeedScale = moveScale;
}

TEST_F(PmFootstepsTest, LegsLeftBehindByTheTorsoTurnInPlace)
{
    // Static because the view hands out pointers to them and the lambda captures nothing. They
    // keep their values between runs, hence the assignments below.
    static float legsYaw;
    static int32_t legsYawing;
    static float torsoYaw;
    static int32_t animTime;
    legsYaw = 30.0f;
    legsYawing = 1;
    torsoYaw = 0.0f;
    animTime = 5000;
    bg_moveSeams.legsTurnView = [](int, BgLegsTurnView *view) {
        // A pointer and not a copy: the turn writes the new legs yaw back through it, which the
        // check for 0 below depends on.
        view->legsYaw = &legsYaw;
        view->legsYawing = &legsYawing;
        view->torsoYaw = &torsoYaw;
        view->animTime = animTime;
        view->legsAnimDuration = [](int) { return 400; };
        return true;
    };
    // Kept outside the fixture, so it is cleared both before the test and after it.
    PlayerMoveSideState *side = BG_PlayerSideState(0);
    *side = PlayerMoveSideState{};
    PlayerMoveStep step = GroundStep();

    // Off by default: no turning.
    UpdateFootsteps(0.0f, 0.0f, 0, 0, &step);
    EXPECT_EQ(legs.back(), 1);

    SetDvar("player_turnAnims", "1");
    UpdateFootsteps(0.0f, 0.0f, 0, 0, &step);
    EXPECT_EQ(legs.back(), 14) << "TURNRIGHT";
    // The legs yaw has been brought from 30 to the torso's 0 while the animation plays.
    EXPECT_EQ(legsYaw, 0.0f);
    EXPECT_EQ(side->legsTurnState, 14);
    // The start time of 5000 plus the 400 ms the duration callback reports.
    EXPECT_EQ(side->legsTurnEndTime, 5400);

    // Now the legs are on the other side of the torso, and the crouched height asks for the
    // crouched turn. The time is still 5000, so the first turn has not ended.
    legsYaw = -20.0f;
    ps->viewHeightTarget = 40;
    UpdateFootsteps(0.0f, 0.0f, 0, 0, &step);
    EXPECT_EQ(legs.back(), 17) << "TURNLEFTCR";
    EXPECT_EQ(side->legsTurnEndTime, 5400) << "a running turn keeps its end time";

    // Once the legs stop and the end time passes, the idle comes back.
    legsYawing = 0;
    // 100 ms past the end time of 5400. Both conditions are needed, so the legs have stopped
    // yawing as well.
    animTime = 5500;
    ps->viewHeightTarget = 60;
    UpdateFootsteps(0.0f, 0.0f, 0, 0, &step);
    EXPECT_EQ(legs.back(), 1);
    EXPECT_EQ(side->legsTurnEndTime, 0);
    *side = PlayerMoveSideState{};
}

// A ladder with a surface type of its own is heard as that type, and one without is heard as 21.
TEST_F(PmFootstepsTest, AClimberStepsOnTheLadderItself)
{
    const struct
    {
        int surfaceFlags;
        int parm;
    } cases[] = {{0, 21}, {7 << 20, 7}};
    for (const auto &c : cases)
    {
        SetUp();
        // The near face at 16 is one unit beyond the 15 of the player's box set below, so the
        // climber is beside the ladder without touching it.
        const float mins[3] = {16.0f, -20.0f, 0.0f};
        const float maxs[3] = {20.0f, 20.0f, 200.0f};
        world.AddBox(mins, maxs, c.surfaceFlags | SURF_LADDER);
        ps->pm_flags = PMF_ON_LADDER;
        ps->groundEntityNum = ENTITYNUM_NONE;
        ps->vLadderVec[0] = -1.0f;
        ps->velocity[2] = 100.0f;
        // From 60 the cycle gains 23.6 and stops at 83, which passes 64 and so gives exactly one
        // footfall.
        ps->bobCycle = 60;
        pm->traceMask = 0x2818011u;
        pm->callbackRow = 1;
        pm->mins[0] = pm->mins[1] = -15.0f;
        pm->maxs[0] = pm->maxs[1] = 15.0f;
        pm->maxs[2] = 70.0f;
        pm->command = InputCommand{};
        pm->command.serverTime = ps->commandTime + 50;
        // This ground has surface type 5. Neither row expects 5, which shows that the ladder is
        // asked and not the ground trace.
        PlayerMoveStep step = GroundStep();
        const int sequence = ps->eventSequence;
        PM_UpdateFootsteps(pm.get(), &step);
        // Climbing at 100 a second: 100 / 95.25 x 0.45 of the cycle per millisecond.
        EXPECT_EQ(ps->bobCycle, static_cast<int>(60.0f + 100.0f / 95.25f * 0.45f * 50.0f));
        EXPECT_EQ(legs.back(), 18) << "CLIMBUP";
        const auto events = EventsSince(sequence);
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].event, EV_FOOTSTEP_RUN);
        EXPECT_EQ(events[0].parm, c.parm);
    }
}

// The angle of the distance covered, less the view yaw. Backward input turns it by half a circle:
// back and left moves towards 135, which becomes -45. In the slow row the angle would be 45 - 90 =
// -45, but a move of 0.14 units is too short to count.
TEST_F(PmFootstepsTest, MovementDirIsTheMoveRelativeToTheView)
{
    const struct
    {
        const char *label;
        float dx;
        float dy;
        int forward;
        int right;
        float viewYaw;
        int expected;
    } cases[] = {
        {"forward", 10.0f, 0.0f, 127, 0, 0.0f, 0},
        {"strafing right", 0.0f, -10.0f, 0, 127, 0.0f, -90},
        {"diagonal left", 10.0f, 10.0f, 127, -127, 0.0f, 45},
        {"backwards counts as forward", -10.0f, 0.0f, -127, 0, 0.0f, 0},
        {"back and left", -10.0f, 10.0f, -127, -127, 0.0f, -45},
        {"no input", 10.0f, 0.0f, 0, 0, 0.0f, 0},
        {"too slow", 0.1f, 0.1f, 127, 0, 90.0f, 0},
    };
    for (const auto &c : cases)
    {
        PlayerMoveStep step = GroundStep();
        // Starting away from 0 shows that the move is measured from the previous origin.
        step.previousOrigin[0] = 100.0f;
        step.previousOrigin[1] = 100.0f;
        ps->origin[0] = 100.0f + c.dx;
        ps->origin[1] = 100.0f + c.dy;
        ps->viewangles[1] = c.viewYaw;
        // Outside the range of -90 to 90, so a row that expects 0 passes only if 0 was written.
        ps->movementDir = 99;
        pm->command.forwardMove = static_cast<int8_t>(c.forward);
        pm->command.rightMove = static_cast<int8_t>(c.right);
        PM_ComputeMovementDir(pm.get(), &step);
        EXPECT_EQ(ps->movementDir, c.expected) << c.label;
    }

    // Prone: the body's direction, limited to 90 either way.
    ps->pm_flags = PMF_PRONE;
    ps->viewangles[1] = 0.0f;
    ps->proneDirection = 30.0f;
    PlayerMoveStep step = GroundStep();
    PM_ComputeMovementDir(pm.get(), &step);
    EXPECT_EQ(ps->movementDir, 30);
    // 240 is the same as -120, which the limit brings to -90.
    ps->proneDirection = 240.0f;  // -120 from the view
    PM_ComputeMovementDir(pm.get(), &step);
    EXPECT_EQ(ps->movementDir, -90);

    // On a ladder: the ladder's facing.
    ps->pm_flags = PMF_ON_LADDER;
    ps->vLadderVec[0] = -1.0f;
    // The ladder's normal points along 180, so facing it is 0. Less the view's 20.5 that is -20.5,
    // stored as -20.
    ps->viewangles[1] = 20.5f;
    PM_ComputeMovementDir(pm.get(), &step);
    EXPECT_EQ(ps->movementDir, -20);
}

TEST_F(PmFootstepsTest, AScriptedAnimationRunsUntilItsEndTime)
{
    static std::vector<std::pair<bool, bool>> fired;  // continuing, forced
    fired.clear();
    bg_moveSeams.fireAnimEventIndex = [](PlayerNetState *, int event, bool continuing, bool forced) {
        EXPECT_EQ(event, 24) << "SCRIPTEVENT";
        fired.emplace_back(continuing, forced);
        // The length of the animation in ms: started at 1000 it ends at 1120. The continuing call
        // at 1100 gets 120 as well but must not move the end, or the call at 1120 would not finish
        // it.
        return 120;
    };
    BG_PlayerSideState(ps->clientNum)->scriptedAnimEndTime = 0;
    ps->pm_flags = PMF_SCRIPTED_ANIM;
    ps->scriptedAnim = 7;
    // Long enough not to have run out by 1120, so the zeros at the end come from the finish
    // itself.
    ps->legsTimer = 500;
    ps->torsoTimer = 500;
    pm->callbackRow = 0;
    pm->command.serverTime = 1000;
    PM_UpdateScriptedAnim(pm.get());
    EXPECT_EQ(BG_PlayerSideState(ps->clientNum)->scriptedAnimEndTime, 1120);
    pm->command.serverTime = 1100;
    PM_UpdateScriptedAnim(pm.get());
    ASSERT_EQ(fired.size(), 2u);
    EXPECT_EQ(fired[0], std::make_pair(false, true)) << "the start is forced";
    EXPECT_EQ(fired[1], std::make_pair(true, false)) << "then it continues";
    EXPECT_NE(ps->pm_flags & PMF_SCRIPTED_ANIM, 0);

    // Exactly the end time already counts as over, and the event is not fired a third time.
    pm->command.serverTime = 1120;
    PM_UpdateScriptedAnim(pm.get());
    EXPECT_EQ(ps->pm_flags & PMF_SCRIPTED_ANIM, 0);
    EXPECT_EQ(BG_PlayerSideState(ps->clientNum)->scriptedAnimEndTime, 0);
    EXPECT_EQ(ps->scriptedAnim, 0);
    EXPECT_EQ(ps->legsTimer, 0);
    EXPECT_EQ(ps->torsoTimer, 0);
    EXPECT_EQ(fired.size(), 2u);
}
}  // namespace
