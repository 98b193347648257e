// Footsteps, the bob cycle and the legs: after a player moved, this picks
// the legs movement type of the animation script, advances the bob cycle
// (four footfalls a cycle), queues footstep events with the surface under
// the player, plays a scripted animation the game imposes, and computes
// movementDir, the direction of movement relative to the view.
#include "playersim/bg_local.h"

#include "animation/animation.h"

#include "universal/com_math.h"
#include "universal/com_print.h"
#include "universal/con_channels.h"

#include <algorithm>
#include <cmath>

namespace
{
// Legs movement types of the animation script.
constexpr int MT_IDLE = 1;
constexpr int MT_IDLECR = 2;
constexpr int MT_IDLEPRONE = 3;
constexpr int MT_CLIMBUP = 18;
constexpr int MT_CLIMBDOWN = 19;
constexpr int MT_SPRINT = 20;
// Also a base number: PM_SetIdleAnim adds the player's flinchYawAnim to it, so the directional
// flinches must follow directly after it.
constexpr int MT_FLINCH_FORWARD = 32;
constexpr int MT_STUMBLE_SPRINT_FORWARD = 42;
constexpr int MT_SWIM = 43;
constexpr int MT_SWIMBK = 44;

// Rows: stance for movement (standing, prone, crouched, then the same moving
// back); columns: run, run stumbling, walk, walk stumbling.
const int bg_moveTable[6][4] = {
    {10, 36, 4, 38}, {8, 8, 8, 8}, {12, 40, 6, 40}, {11, 37, 5, 39}, {9, 9, 9, 9}, {13, 41, 7, 41},
};
// Rows: standing, prone, crouched; columns: no turn, turning right, turning left.
const int bg_idleTable[3][3] = {{1, 14, 15}, {3, 3, 3}, {2, 16, 17}};
// Rows as the move table; columns: run, walk.
const float bg_bobFactorTable[6][2] = {
    {0.335f, 0.305f}, {0.25f, 0.24f}, {0.34f, 0.315f}, {0.36f, 0.325f}, {0.25f, 0.24f}, {0.34f, 0.315f},
};

// Asks the animation script for a legs animation of this type. Callers take a negative result to
// mean that the script has none and fall back to a plainer type.
int PM_PlayLegs(PlayerNetState *ps, int moveType) { return bg_moveSeams.animScriptAnimation(ps, 0, moveType, false); }

// Gives the row for the move and bob tables. Stance must count 0 standing, 1 prone, 2 crouched;
// moving back adds 3, so crouched and moving back is row 5.
int PM_StanceRow(const PlayerNetState *ps)
{
    return BG_GetPlayerStance(ps) + ((ps->pm_flags & PMF_MOVING_BACK) ? 3 : 0);
}

// True in the first part of a damage reaction. With a duration of 500 and a window of 200 it holds
// while the timer is above 300. If the window is longer than the duration the limit is held at 0,
// so it is true as long as any timer is left.
bool PM_InDamageWindow(const PlayerNetState *ps, int windowMsec)
{
    return ps->damageTimer > std::max(0, ps->damageDuration - windowMsec);
}

bool PM_Stumbling(const PlayerNetState *ps)
{
    return PM_InDamageWindow(ps, player_dmgtimer_stumbleTime->current.integer);
}

bool PM_Flinching(const PlayerNetState *ps)
{
    return PM_InDamageWindow(ps, player_dmgtimer_flinchTime->current.integer);
}

// Leaning counts as walking, whatever the speed, so a leaning player gets the walk legs, slower
// bob and walk footsteps.
bool PM_Walking(const PlayerNetState *ps) { return (ps->pm_flags & PMF_AIM_WALK) || ps->leanf != 0.0f; }

// The speed a full bob cycle is measured against for the input and stance.
float PM_BobReferenceSpeed(const PlayerMoveRecord *pm, bool walk, bool sprint)
{
    const PlayerNetState *ps = pm->playerState;
    const int forward = pm->command.forwardMove;
    const int right = pm->command.rightMove;
    const float strafe = player_strafeSpeedScale->current.value;
    const float back = player_backSpeedScale->current.value;
    float speed = static_cast<float>(ps->speed);
    if (forward == 0 && right != 0)
    {
        // Only three quarters of the strafe penalty applies: a scale of 0.8 gives 0.85.
        speed *= (strafe - 1.0f) * 0.75f + 1.0f;
    }
    else if (forward != 0 && right != 0)
    {
        // Moving diagonally takes the mean of full speed and the sideways factor, so a strafe
        // scale of 0.8 gives 0.925. Going backwards as well adds half the backward penalty: a back
        // scale of 0.7 multiplies by 0.85.
        speed *= ((strafe - 1.0f) * 0.75f + 2.0f) * 0.5f;
        if (forward < 0)
            speed *= (back + 1.0f) * 0.5f;
    }
    else if (forward < 0)
    {
        speed *= back;
    }
    if (walk)
        speed *= 0.4f;
    else if (sprint)
        speed *= player_sprintSpeedScale->current.value;
    const WeaponDef *weapon = PM_HeldWeaponDef(ps);
    if (weapon)
    {
        // An aiming player takes the weapon's aiming scale. So does one whose weapon has no
        // positive normal scale, and a weapon with neither leaves the speed as it is.
        if (weapon->moveSpeedScale > 0.0f && !(ps->pm_flags & PMF_AIM_WALK))
            speed *= weapon->moveSpeedScale;
        else if (weapon->adsMoveSpeedScale > 0.0f)
            speed *= weapon->adsMoveSpeedScale;
    }
    return speed;
}

bool PM_PostureStanding(const PlayerNetState *ps) { return BG_GetPlayerStance(ps) == STANCE_STAND; }

void PM_LadderFootsteps(PlayerMoveRecord *pm, PlayerMoveStep *step)
{
    PlayerNetState *ps = pm->playerState;
    // For the first 300 ms after a jump the legs and the bob cycle are left untouched. The
    // subtraction is done in 64 bits so that it can't overflow.
    if (static_cast<int64_t>(pm->command.serverTime) - ps->jumpTime < 300)
        return;
    const float vz = ps->velocity[2];
    // The rate is in cycle units per millisecond and keeps the sign of the climb. At 95.25 units a
    // second without walking it is 0.45, so a 50 ms move adds 22.5 of the 256 units in a cycle.
    const float rate = PM_Walking(ps) ? vz / 38.100002f * 0.35f : vz / 95.25f * 0.45f;
    PM_PlayLegs(ps, vz >= 0.0f ? MT_CLIMBUP : MT_CLIMBDOWN);
    const int oldCycle = ps->bobCycle & 0xFF;
    // Climbing down runs the cycle backwards and the mask wraps it: 2 with an advance of -5
    // becomes -3, then 253. That crosses into another quarter and so still counts as a footfall.
    const int newCycle = static_cast<int>(static_cast<float>(oldCycle) + rate * static_cast<float>(step->msec)) & 0xFF;
    ps->bobCycle = newCycle;
    // The climb, not the horizontal speed, drives a climber's steps.
    const bool allowed = PM_PostureStanding(ps) && !(ps->pm_flags & PMF_AIM_WALK) &&
                         std::fabs(vz) >= player_footstepsThreshhold->current.value;
    PM_FootstepEvent(pm, step, oldCycle, newCycle, allowed);
}

// A player in the air keeps legs that match his stance.
void PM_AirborneLegs(PlayerMoveRecord *pm, PlayerMoveStep *step)
{
    PlayerNetState *ps = pm->playerState;
    // With 1 the legs are corrected whenever the player is in the air, with 2 only when he is
    // almost on the ground and not walking. Any other value turns the correction off.
    const int fix = bg_bugfixStandingButLooksCrouched->current.integer;
    if (fix != 1 && fix != 2)
        return;
    if (fix == 2 && (!step->almostOnGround || step->walking))
        return;
    if ((ps->pm_flags & PMF_MANTLING) || ps->pm_type != MOVE_NORMAL)
        return;
    const int stance = BG_GetPlayerStance(ps);
    const int row = PM_StanceRow(ps);
    const int current = bg_moveSeams.clientMoveType(ps);
    const int idle = stance == STANCE_PRONE ? MT_IDLEPRONE : stance == STANCE_CROUCH ? MT_IDLECR : MT_IDLE;
    if (current == idle)
        return;
    // Any of the four movement types of this stance is accepted as a match, so legs that already
    // fit are not replaced in the air.
    for (int column = 0; column < 4; column++)
    {
        if (current == bg_moveTable[row][column])
            return;
    }
    if (pm->horizontalSpeed >= player_moveThreshhold->current.value)
        PM_SetMoveAnim(pm, PM_Walking(ps), row, false);
    else
        PM_SetIdleAnim(pm, stance, false);
}

void PM_StandStillLegs(PlayerMoveRecord *pm)
{
    PlayerNetState *ps = pm->playerState;
    // Sliding without input (ice) keeps the legs as they are.
    if (pm->horizontalSpeed > 120.0f)
        return;
    if (ps->waterLevel > 2)
    {
        // The strafing condition left from earlier movement is cleared first, since the script
        // would otherwise choose the swimming legs by it.
        BG_StoreClientAnimCondition(ps->clientNum, ANIM_COND_STRAFING, 0);
        PM_PlayLegs(ps, MT_SWIMBK);
        return;
    }
    const int stance = BG_GetPlayerStance(ps);
    // A negative result falls through to the standing types below, so the player gets some legs
    // animation even if the script lacks one for his stance.
    if (stance == STANCE_PRONE && PM_PlayLegs(ps, MT_IDLEPRONE) >= 0)
        return;
    if (stance == STANCE_CROUCH && PM_PlayLegs(ps, MT_IDLECR) >= 0)
        return;
    PM_PlayLegs(ps, PM_Flinching(ps) ? MT_FLINCH_FORWARD : MT_IDLE);
}

void PM_MovingFootsteps(PlayerMoveRecord *pm, PlayerMoveStep *step)
{
    PlayerNetState *ps = pm->playerState;
    if (pm->command.forwardMove == 0 && pm->command.rightMove == 0)
    {
        PM_StandStillLegs(pm);
        return;
    }
    const int row = PM_StanceRow(ps);
    bool walk = PM_Walking(ps);
    bool sprint = (ps->pm_flags & PMF_SPRINTING) != 0;
    if (PM_PostureStanding(ps))
    {
        // A standing player below the run threshold is shown walking even without aiming, and a
        // sprint that is still too slow is shown as a run. Other stances keep the plain flags.
        // This must come before PM_SetMoveAnim and the bob rate, which both use the results.
        if (pm->horizontalSpeed <= player_runbkThreshhold->current.value)
            walk = true;
        if (pm->horizontalSpeed < player_sprintThreshhold->current.value)
            sprint = false;
    }
    PM_SetMoveAnim(pm, walk, row, sprint);

    // The bob advances by the ratio of real speed to expected speed. At exactly the expected
    // speed, standing and running, a 50 ms move adds 0.335 * 50 = 16.75. From 50 the cycle goes to
    // 66 once the fraction is cut off, which passes 64 and so makes a footfall.
    const float reference = PM_BobReferenceSpeed(pm, walk, sprint);
    const float factor =
        row == 0 && sprint ? player_sprintCameraBob->current.value : bg_bobFactorTable[row][walk ? 1 : 0];
    const float divisor = reference * PM_StanceSpeedScale(pm);
    // A zero expected speed, such as a player speed of 0, would divide by zero; the cycle then
    // stands still.
    float advance = divisor > 0.0f ? factor * pm->horizontalSpeed / divisor * static_cast<float>(step->msec) : 0.0f;
    // Tests the flag and not the local sprint, so the weapon's scale applies even while the player
    // is too slow to be shown sprinting.
    if (ps->pm_flags & PMF_SPRINTING)
    {
        if (const WeaponDef *weapon = PM_HeldWeaponDef(ps))
            advance *= ps->viewHeightTarget == VIEWHEIGHT_CROUCH ? weapon->duckedSprintScale : weapon->sprintScale;
    }
    const int oldCycle = ps->bobCycle & 0xFF;
    const int newCycle = static_cast<int>(static_cast<float>(oldCycle) + advance) & 0xFF;
    ps->bobCycle = newCycle;

    const bool allowed = PM_PostureStanding(ps) && !(ps->pm_flags & PMF_AIM_WALK) &&
                         pm->horizontalSpeed >= player_footstepsThreshhold->current.value;
    PM_FootstepEvent(pm, step, oldCycle, newCycle, allowed);
}

int PM_SurfaceTypeOf(int surfaceFlags)
{
    // The shift is done on an unsigned value so that a set top bit is not spread into the surface
    // type.
    return static_cast<int>((static_cast<uint32_t>(surfaceFlags) & SURF_TYPE_MASK) >> SURF_TYPE_SHIFT);
}
}  // namespace

// A negative, invalid or unfilled weapon index falls back to entry 0. That entry is returned
// unchecked, so callers test for null. The sign is tested first because the cast would turn a
// negative index into a huge one.
const WeaponDef *PM_HeldWeaponDef(const PlayerNetState *ps)
{
    if (ps->weapon >= 0 && BG_IsWeaponIndexValid(static_cast<uint32_t>(ps->weapon)) && bg_weaponDefs[ps->weapon])
        return bg_weaponDefs[ps->weapon];
    return bg_weaponDefs[0];
}

void BG_QueuePlayerEvent(PlayerNetState *ps, int event) { BG_QueuePlayerEventWithParm(event, 0, ps); }

void PM_SetMoveAnim(PlayerMoveRecord *pm, bool walk, int stanceRow, bool sprint)
{
    PlayerNetState *ps = pm->playerState;
    const float forward = pm->command.forwardMove;
    const float right = pm->command.rightMove;
    const float length = std::sqrt(forward * forward + right * right);
    int strafing = 0;
    // Compares the cosine of the angle between the input and straight ahead. Pure sideways input
    // gives 0, which counts as strafing: 2 for right, 1 for left. The length test avoids dividing
    // by zero without input.
    if (length > 0.0f && std::fabs(forward / length) <= player_strafeAnimCosAngle->current.value)
        strafing = pm->command.rightMove >= 1 ? 2 : 1;
    // Stored before the legs are requested, because the script picks its animation by the
    // conditions in force at that moment.
    BG_StoreClientAnimCondition(ps->clientNum, ANIM_COND_STRAFING, strafing);

    const bool stumbling = PM_Stumbling(ps);
    // The column is 2 for walking plus 1 for stumbling: a standing player who walks and stumbles
    // gets column 3, type 38. A forward sprint then overrides the table, and deep water overrides
    // both.
    int type = bg_moveTable[stanceRow][(walk ? 2 : 0) + (stumbling ? 1 : 0)];
    if (stanceRow == 0 && sprint)
        type = stumbling ? MT_STUMBLE_SPRINT_FORWARD : MT_SPRINT;
    if (ps->waterLevel > 2)
        type = stanceRow >= 3 ? MT_SWIMBK : MT_SWIM;
    if (PM_PlayLegs(ps, type) < 0)
        PM_PlayLegs(ps, MT_IDLE);
}

void PM_SetIdleAnim(PlayerMoveRecord *pm, int stance, bool flinchAllowed)
{
    PlayerNetState *ps = pm->playerState;
    // Standing still restarts the cycle, so the next walk begins in the first quarter.
    if (pm->horizontalSpeed < 1.0f)
        ps->bobCycle = 0;

    int turn = 0;
    BgLegsTurnView view = {};
    PlayerMoveSideState *side = BG_PlayerSideState(ps->clientNum);
    // The call that fills view comes last, so it is skipped when turning is off or can't apply.
    // The pointers in view stay null then, and may be followed only if turning is true.
    const bool turning = ps->clientNum >= 0 && ps->clientNum < 64 && player_turnAnims->current.enabled &&
                         stance != STANCE_PRONE && bg_moveSeams.legsTurnView(ps->clientNum, &view);
    if (turning)
    {
        if (side->legsTurnState && side->legsTurnEndTime)
            Com_PrintDeveloperToChannel(CON_CHANNEL_PLAYERWEAP, "turn anim end time is %i, time is %i\n",
                                        side->legsTurnEndTime, view.animTime);
        if (*view.legsYawing)
        {
            // The two yaws have to be compared before the legs are set to the torso's yaw below,
            // or the direction would be lost.
            turn = *view.legsYaw > *view.torsoYaw ? 14 : 15;
            side->legsTurnState = turn;
        }
        *view.legsYaw = *view.torsoYaw;
        // Once the recorded end has passed it is cleared, which lets the next turn record its own.
        if (side->legsTurnEndTime && side->legsTurnEndTime < view.animTime)
            side->legsTurnEndTime = 0;
    }

    const int row = stance == STANCE_PRONE ? 1 : stance == STANCE_CROUCH ? 2 : 0;
    // 14 and 15 serve as codes for the two directions and happen to be the standing types. The
    // table turns them into the type for the stance: code 14 while crouched gives row 2, column 1,
    // type 16.
    const int type = bg_idleTable[row][turn == 14 ? 1 : turn == 15 ? 2 : 0];
    if (ps->waterLevel > 2)
    {
        PM_PlayLegs(ps, MT_SWIMBK);
        return;
    }
    const bool flinch = flinchAllowed && PM_Flinching(ps);
    int result;
    if (turn == 0)
    {
        // The directional flinch is used only for a standing player who isn't turning. It returns
        // without the fallback below.
        if (ps->viewHeightTarget == VIEWHEIGHT_STAND && flinch)
        {
            PM_PlayLegs(ps, MT_FLINCH_FORWARD + ps->flinchYawAnim);
            return;
        }
        result = PM_PlayLegs(ps, type);
    }
    else
    {
        result = PM_PlayLegs(ps, type);
        // The end time is noted only when none is pending, so calls during the same turn don't
        // push it back.
        if (result > 0 && !side->legsTurnEndTime && view.legsAnimDuration)
            side->legsTurnEndTime = view.legsAnimDuration(ps->clientNum) + view.animTime;
    }
    if (result < 0)
    {
        if (ps->viewHeightTarget == VIEWHEIGHT_CROUCH)
            PM_PlayLegs(ps, MT_IDLECR);
        else
            PM_PlayLegs(ps, flinch ? MT_FLINCH_FORWARD : MT_IDLE);
    }
}

void PM_FootstepEvent(PlayerMoveRecord *pm, PlayerMoveStep *step, int oldBobCycle, int newBobCycle,
                      bool footstepsAllowed)
{
    PlayerNetState *ps = pm->playerState;
    // The cycle has four quarters of 64 units and a footfall is due when the quarter changes: 63
    // to 64 makes a step, 64 to 100 does not. A jump over several quarters still makes a single
    // event.
    if (((oldBobCycle & 0xFF) >> 6) == ((newBobCycle & 0xFF) >> 6) || !footstepsAllowed)
        return;
    if (ps->groundEntityNum == ENTITYNUM_NONE)
    {
        if (!(ps->pm_flags & PMF_ON_LADDER))
            return;
        // The box is 6 units narrower on each side and starts 8 units up, so it doesn't catch on
        // the floor or on walls beside the ladder. The max keeps its top from falling below its
        // bottom for a low player box.
        const float mins[3] = {pm->mins[0] + 6.0f, pm->mins[1] + 6.0f, 8.0f};
        const float maxs[3] = {pm->maxs[0] - 6.0f, pm->maxs[1] - 6.0f, std::max(8.0f, pm->maxs[2])};
        float end[3];
        // The trace goes 31 units against vLadderVec, toward the ladder, to find what it is made
        // of. If nothing is hit or the surface has no type, the general ladder surface is used.
        Math_MultiplyAddVec3(ps->origin, -31.0f, ps->vLadderVec, end);
        TraceResult trace;
        PM_PlayerTrace(pm, &trace, ps->origin, mins, maxs, end, ps->clientNum,
                       static_cast<int>(pm->traceMask & 0xFDFE7FFFu));
        int surface = trace.fraction < 1.0f ? PM_SurfaceTypeOf(trace.surfaceFlags) : 0;
        if (surface == 0)
            surface = SURFACE_LADDER;
        BG_QueuePlayerEventWithParm(EV_FOOTSTEP_RUN, surface, ps);
        return;
    }
    if (step->groundTrace.surfaceFlags & SURF_NOSTEPS)
        return;
    const int surface = PM_GroundSurfaceType(ps, step->groundTrace.surfaceFlags);
    // Type 0 means no known surface, and no event is queued for it.
    if (surface == 0)
        return;
    int event;
    // The order sets the priority: prone wins over walking, and walking over sprinting. A sprint
    // is still running if its start is later than its last end.
    if (BG_GetPlayerStance(ps) == STANCE_PRONE)
        event = EV_FOOTSTEP_PRONE;
    else if (PM_Walking(ps))
        event = EV_FOOTSTEP_WALK;
    else if (ps->sprintState.lastSprintStart && ps->sprintState.lastSprintStart > ps->sprintState.lastSprintEnd)
        event = EV_FOOTSTEP_SPRINT;
    else
        event = EV_FOOTSTEP_RUN;
    BG_QueuePlayerEventWithParm(event, surface, ps);
}

// Leaves out the stance and speed conditions that the other callers apply. The cycle still has to
// enter a new quarter.
void PM_StepFootstepEvent(PlayerMoveRecord *pm, PlayerMoveStep *step, int oldBobCycle, int newBobCycle)
{
    PM_FootstepEvent(pm, step, oldBobCycle, newBobCycle, true);
}

void PM_UpdateFootsteps(PlayerMoveRecord *pm, PlayerMoveStep *step)
{
    PlayerNetState *ps = pm->playerState;
    // Relies on the move types being ordered so that MOVE_DEAD and all after it need no legs or
    // footsteps.
    if (ps->pm_type >= MOVE_DEAD)
        return;
    // Set before anything else because the helpers read the speed from pm and don't compute it
    // themselves. The vertical part is left out, so falling doesn't count as running.
    pm->horizontalSpeed = std::sqrt(ps->velocity[0] * ps->velocity[0] + ps->velocity[1] * ps->velocity[1]);

    if (ps->eFlags & 0x300)
    {
        PM_PlayLegs(ps, (ps->pm_flags & PMF_PRONE)      ? MT_IDLEPRONE
                        : (ps->pm_flags & PMF_CROUCHED) ? MT_IDLECR
                                                        : MT_IDLE);
        return;
    }
    // Only a player who is neither linked nor in water is handled as airborne. A swimmer without
    // ground goes on to the moving or idle branch, where the swimming legs are chosen.
    if (ps->groundEntityNum == ENTITYNUM_NONE && ps->pm_type != MOVE_LINKED && ps->waterLevel == 0)
    {
        if (ps->pm_flags & PMF_ON_LADDER)
            PM_LadderFootsteps(pm, step);
        else
            PM_AirborneLegs(pm, step);
        return;
    }
    if (pm->horizontalSpeed >= player_moveThreshhold->current.value && ps->pm_type != MOVE_LINKED)
    {
        PM_MovingFootsteps(pm, step);
        return;
    }
    PM_SetIdleAnim(pm, BG_GetPlayerStance(ps), true);
}

void PM_ComputeMovementDir(PlayerMoveRecord *pm, PlayerMoveStep *step)
{
    PlayerNetState *ps = pm->playerState;
    float d;
    if ((ps->pm_flags & PMF_PRONE) && !(ps->eFlags & 0x300))
    {
        d = Math_WrappedAngleDifference(ps->proneDirection, ps->viewangles[1]);
    }
    else if (ps->pm_flags & PMF_ON_LADDER)
    {
        const float facing[2] = {ps->vLadderVec[0], ps->vLadderVec[1]};
        // The ladder vector points away from the ladder, so the half turn gives the direction in
        // which a climber faces it.
        d = Math_WrappedAngleDifference(Math_YawOfVec2(facing) + 180.0f, ps->viewangles[1]);
    }
    else
    {
        float moved[3];
        Math_SubtractVec3(ps->origin, step->previousOrigin, moved);
        const float length = Math_LengthVec3(moved);
        // The real displacement is used, not the velocity, so a player pushing against a wall gets
        // 0. The limit is 5 units a second: a 50 ms move has to cover more than 0.25 units.
        if ((pm->command.forwardMove == 0 && pm->command.rightMove == 0) || ps->groundEntityNum == ENTITYNUM_NONE ||
            length <= 5.0f * step->frametime)
        {
            ps->movementDir = 0;
            return;
        }
        const float horizontal[2] = {moved[0], moved[1]};
        d = std::trunc(Math_WrappedAngleDifference(Math_YawOfVec2(horizontal), ps->viewangles[1]));
        // When moving back the angle is mirrored, so the legs face forward while stepping
        // backwards: straight back, 180, becomes 0, and 135 becomes -45.
        if (pm->command.forwardMove < 0)
            d = Math_WrappedAngleDifference(d + 180.0f, 0.0f);
    }
    // The limit of 90 degrees either way also keeps the value within the signed byte it is stored
    // in.
    if (d > 90.0f)
        d = 90.0f;
    else if (d < -90.0f)
        d = -90.0f;
    ps->movementDir = static_cast<int8_t>(static_cast<int>(d));
}

void PM_UpdateScriptedAnim(PlayerMoveRecord *pm)
{
    PlayerNetState *ps = pm->playerState;
    if (!(ps->pm_flags & PMF_SCRIPTED_ANIM))
        return;
    PlayerMoveSideState *side = BG_PlayerSideState(ps->clientNum);
    const int now = pm->command.serverTime;
    // Zero means the animation hasn't begun. The first call stores the event condition, fires the
    // event and uses its result as the length: at time 1000 a result of 800 gives an end of 1800.
    if (side->scriptedAnimEndTime == 0)
    {
        BG_StoreClientAnimCondition(ps->clientNum, ANIM_COND_EVENT, ps->scriptedAnim);
        side->scriptedAnimEndTime = now + bg_moveSeams.fireAnimEventIndex(ps, ANIM_ET_SCRIPTEVENT, false, true);
    }
    else if (now < side->scriptedAnimEndTime)
    {
        // While it lasts, the condition is stored and the event fired again on every move, with
        // the two last arguments swapped, and the end time is left alone.
        BG_StoreClientAnimCondition(ps->clientNum, ANIM_COND_EVENT, ps->scriptedAnim);
        bg_moveSeams.fireAnimEventIndex(ps, ANIM_ET_SCRIPTEVENT, true, false);
    }
    else
    {
        // Clearing the end time makes the next scripted animation start from the first branch.
        // Dropping the flag stops this function, and zeroing both timers frees the legs and torso
        // for normal animations.
        side->scriptedAnimEndTime = 0;
        if (pm->callbackRow == 0)
            ps->scriptedAnim = 0;
        ps->pm_flags &= ~PMF_SCRIPTED_ANIM;
        ps->legsTimer = 0;
        ps->torsoTimer = 0;
    }
}

void PM_UpdateScriptedAnimStep(PlayerMoveRecord *pm, PlayerMoveStep *) { PM_UpdateScriptedAnim(pm); }

void BG_ApplyPlayerControllerAngles(const float angles[3], const float offset[3], DObj *dobj, const uint32_t *bones)
{
    const bool turned = angles[0] != 0.0f || angles[1] != 0.0f || angles[2] != 0.0f;
    const bool moved = offset[0] != 0.0f || offset[1] != 0.0f || offset[2] != 0.0f;
    // The bones are overridden only if there is a rotation or an offset to apply; if just one of
    // them is non-zero, both are still passed on.
    if (turned || moved)
        DObj_OverrideBoneMatrix(dobj, bones, 0, offset, angles);
}
