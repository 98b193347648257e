// The player movement driver: cuts a command into steps and runs each step's
// input masking, view, water level, stance, ground contact, movement mode,
// weapon and velocity bookkeeping in a fixed order.
#include "playersim/bg_local.h"

#include "universal/com_math.h"
#include "universal/sys_services.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

// Brings a player from the last simulated time up to the time of a new command. BG_RunPlayerMove
// cuts that interval into short steps, and PM_RunStep masks the command in place, measures the
// step and picks a path by pm_type. Walking, swimming, climbing and falling go through
// PM_NormalMove, while linked, free-flight, spectator and intermission players take shorter paths.
// The record keeps the command and trace mask across steps, the player state holds the lasting
// result, and PlayerMoveStep lives for one step. Later calls read flags, ground contact and
// velocity written by earlier ones, so their order matters.
PlayerMoveCallbacks bg_playerMoveCallbacks[2];

namespace
{
// Longer intervals are split: a command 150 ms ahead runs as steps of 66, 66 and 18 ms.
constexpr int MAX_STEP_MSEC = 66;
// Time beyond this limit is skipped, not simulated, which bounds one call to sixteen steps:
// fifteen of 66 ms and one of 10 ms.
constexpr int MAX_BACKLOG_MSEC = 1000;

// Used for a row outside the table. Its members are null, so callers test the member they need and
// can leave the table pointer untested.
const PlayerMoveCallbacks bg_noCallbacks = {};

void PM_ClearMovementInput(PlayerMoveRecord *pm)
{
    pm->command.forwardMove = 0;
    pm->command.rightMove = 0;
}

bool PM_IsProneLike(const PlayerNetState *ps)
{
    return ps->viewHeightTarget == VIEWHEIGHT_PRONE || ps->viewHeightTarget == VIEWHEIGHT_LAST_STAND;
}

// The released flag is set only if the player really was on a ladder. It then keeps
// PM_DetectLadder from attaching again until a step with walking set clears it.
void PM_LeaveLadder(PlayerNetState *ps)
{
    if (ps->pm_flags & PMF_ON_LADDER)
    {
        ps->pm_flags &= ~PMF_ON_LADDER;
        ps->pm_flags |= PMF_LADDER_RELEASED;
    }
}

void PM_AimAndSprint(PlayerMoveRecord *pm, PlayerMoveStep *step)
{
    PlayerNetState *ps = pm->playerState;
    bg_moveSeams.updateAimDownSightButton(pm);
    PM_AdvanceSprint(pm, step);
    // The flag is rebuilt in each call, after the aim button and sprint updates have run, so it
    // cannot outlive the conditions below. The speed scales read it later in the step to slow the
    // player to 0.4.
    ps->pm_flags &= ~PMF_AIM_WALK;
    if (ps->pm_type < MOVE_DEAD && (pm->command.buttons & BUTTON_ADS) && !(ps->pm_flags & PMF_PRONE) &&
        (ps->pm_flags & PMF_AIMING) && (ps->weaponstate < 7 || ps->weaponstate > 11))
        ps->pm_flags |= PMF_AIM_WALK;
}

void PM_CountDownTimers(PlayerMoveRecord *pm, PlayerMoveStep *step)
{
    PlayerNetState *ps = pm->playerState;
    if (ps->pm_time)
    {
        // Zeroing pm_time here makes the comparison below fail, since msec is at least 1. The
        // expiry branch therefore runs in this same step and clears the other timer flags too.
        if ((ps->pm_flags & PMF_TIMER_UNTIL_WORLD) && ps->groundEntityNum == ENTITYNUM_WORLD)
        {
            ps->pm_flags &= ~PMF_TIMER_UNTIL_WORLD;
            ps->pm_time = 0;
        }
        // A timer equal to the step length counts as expired. With pm_time 100, a 66 ms step
        // leaves 34 and the next 66 ms step ends it.
        if (step->msec < ps->pm_time)
        {
            ps->pm_time -= step->msec;
        }
        else
        {
            // The seam runs while PMF_JUMPED is still set; the mask on the next line then clears
            // the flag in any case.
            if (ps->pm_flags & PMF_JUMPED)
                bg_moveSeams.jumpClearJumpedFlag(ps);
            ps->pm_flags &= ~(PMF_LANDING_TIMER | PMF_KNOCKBACK_TIMER | PMF_JUMPED | PMF_TIMER_UNTIL_WORLD);
            ps->pm_time = 0;
        }
    }
    if (ps->legsTimer > 0)
        ps->legsTimer = ps->legsTimer > step->msec ? ps->legsTimer - step->msec : 0;
    if (ps->torsoTimer > 0)
        ps->torsoTimer = ps->torsoTimer > step->msec ? ps->torsoTimer - step->msec : 0;
}

// Decides whether this step climbs. A player already attached is probed again to see that the
// ladder is still there; a new contact needs two traces, one along the view and one straight into
// the surface found.
void PM_DetectLadder(PlayerMoveRecord *pm, PlayerMoveStep *step)
{
    PlayerNetState *ps = pm->playerState;
    if (step->walking)
        ps->pm_flags &= ~PMF_LADDER_RELEASED;
    const bool onLadder = (ps->pm_flags & PMF_ON_LADDER) != 0;
    // A landing or knockback timer prevents a new attachment, but a player already on the ladder
    // is still checked.
    if (ps->pm_time && !onLadder && (ps->pm_flags & (PMF_LANDING_TIMER | PMF_KNOCKBACK_TIMER)))
        return;

    const float reach = step->walking ? 8.0f : 30.0f;
    const bool hanging = onLadder && ps->groundEntityNum == ENTITYNUM_NONE;
    float direction[3];
    // While hanging, the probe goes against the stored ladder normal instead of along the view, so
    // a player may look away without losing the ladder.
    if (hanging)
    {
        Math_ScaleVec3(ps->vLadderVec, -1.0f, direction);
    }
    else
    {
        direction[0] = step->forward[0];
        direction[1] = step->forward[1];
        direction[2] = 0.0f;
        Math_NormalizeVec3(direction, direction);
    }

    if (ps->pm_type >= MOVE_DEAD)
    {
        PM_ClearGround(ps, step);
        PM_LeaveLadder(ps);
        return;
    }

    // Last stand blocks ladders only out of water; at water level 1 or more it no longer does.
    const bool proneBlocks = ps->viewHeightTarget == VIEWHEIGHT_PRONE ||
                             (ps->viewHeightTarget == VIEWHEIGHT_LAST_STAND && ps->waterLevel < 1);
    // After a jump, ladders are ignored for 300 ms: with jumpTime 1000, time 1299 is still refused
    // and 1300 is accepted. The 64-bit difference cannot wrap.
    if ((ps->pm_flags & PMF_LADDER_RELEASED) || proneBlocks ||
        static_cast<int64_t>(pm->command.serverTime) - ps->jumpTime < 300)
    {
        PM_LeaveLadder(ps);
        return;
    }

    // The box is 6 units narrower on each side and starts 8 units above the feet. The upper bound
    // is kept at 8 or more so that a low stance cannot turn the box upside down.
    const float mins[3] = {pm->mins[0] + 6.0f, pm->mins[1] + 6.0f, 8.0f};
    const float maxs[3] = {pm->maxs[0] - 6.0f, pm->maxs[1] - 6.0f, pm->maxs[2] > 8.0f ? pm->maxs[2] : 8.0f};
    float end[3];
    Math_MultiplyAddVec3(ps->origin, reach, direction, end);
    TraceResult trace;
    PM_PlayerTrace(pm, &trace, ps->origin, mins, maxs, end, ps->clientNum, static_cast<int>(pm->traceMask));
    // A walking player has to push forward to stay on or get on, which lets someone at the foot of
    // a ladder step away.
    if (trace.fraction == 1.0f || !(trace.surfaceFlags & SURF_LADDER) || (step->walking && pm->command.forwardMove < 1))
    {
        PM_LeaveLadder(ps);
        if (hanging)
            bg_moveSeams.fireAnimEvent(ps, "JUMP", true);
        return;
    }
    // The normal stored at attachment is kept; only a new contact goes on to the second trace.
    if (onLadder)
        return;
    Math_CopyVec3(trace.normal, ps->vLadderVec);
    // The second probe runs along the negated normal, so a ladder seen at a slant counts only if
    // it is also within reach straight ahead of its surface.
    Math_MultiplyAddVec3(ps->origin, -reach, ps->vLadderVec, end);
    PM_PlayerTrace(pm, &trace, ps->origin, mins, maxs, end, ps->clientNum, static_cast<int>(pm->traceMask));
    if (trace.fraction < 1.0f && (trace.surfaceFlags & SURF_LADDER))
        ps->pm_flags |= PMF_ON_LADDER;
    else
        PM_LeaveLadder(ps);
}

void PM_UpdateFoliageSound(PlayerMoveRecord *pm)
{
    PlayerNetState *ps = pm->playerState;
    const float minSpeed = bg_foliagesnd_minspeed->current.value;
    if (pm->horizontalSpeed >= minSpeed)
    {
        // The speed span may be empty: then every audible speed counts as fast.
        const float span = bg_foliagesnd_maxspeed->current.value - minSpeed;
        float f = span > 0.0f ? (pm->horizontalSpeed - minSpeed) / span : 1.0f;
        if (f > 1.0f)
            f = 1.0f;
        const int slow = bg_foliagesnd_slowinterval->current.integer;
        const int fast = bg_foliagesnd_fastinterval->current.integer;
        // The interval slides from slow to fast with speed. With slow 500, fast 300 and f 0.5 it
        // is 400 ms.
        const int interval = static_cast<int>(static_cast<float>(slow) + f * static_cast<float>(fast - slow));
        if (ps->foliageSoundTime + interval < pm->command.serverTime)
        {
            const float mins[3] = {pm->mins[0] * 0.75f, pm->mins[1] * 0.75f, pm->mins[2] * 0.75f};
            const float maxs[3] = {pm->maxs[0] * 0.75f, pm->maxs[1] * 0.75f, pm->maxs[2] * 0.9f};
            TraceResult trace;
            // Start and end are the same point, so this asks whether the shrunken box overlaps
            // something matching the mask. The clock is set only on a hit; without one, the test
            // repeats on the next step.
            PM_TraceBox(pm, &trace, ps->origin, mins, maxs, ps->origin, ps->clientNum, 0x2);
            if (trace.startSolid)
            {
                BG_QueuePlayerEventWithParm(EV_FOLIAGE_SOUND, 0, ps);
                ps->foliageSoundTime = pm->command.serverTime;
            }
        }
    }
    else if (ps->foliageSoundTime &&
             pm->command.serverTime - ps->foliageSoundTime >= bg_foliagesnd_resetinterval->current.integer)
    {
        // Zero marks that no recent sound is remembered, and it also stops this branch from
        // running again.
        ps->foliageSoundTime = 0;
    }
}

void PM_UpdateWaterLevel(PlayerMoveRecord *pm)
{
    PlayerNetState *ps = pm->playerState;
    const PlayerMoveCallbacks *callbacks = PM_Callbacks(pm->callbackRow);
    // Without a callback the surface is placed far below the player, which gives level 0.
    const float height = callbacks->waterHeight ? callbacks->waterHeight(ps->origin) : -32768.0f;
    const float z = ps->origin[2];
    // Thresholds are heights above the origin, tested from deepest down so that the first match
    // wins. A surface 50 units up fails 60 and 54 and gives level 3, the level at which
    // PM_NormalMove starts swimming.
    if (height >= z + 60.0f)
        ps->waterLevel = 5;
    else if (height >= z + 54.0f)
        ps->waterLevel = 4;
    else if (height >= z + 45.0f)
        ps->waterLevel = 3;
    else if (height >= z + 24.0f)
        ps->waterLevel = 2;
    else if (height >= z + 3.0f)
        ps->waterLevel = 1;
    else
        ps->waterLevel = 0;
}

void PM_UseDeployedWeapon(PlayerMoveRecord *pm, PlayerMoveStep *step)
{
    PlayerNetState *ps = pm->playerState;
    PM_LeaveLadder(ps);
    PM_ClearGround(ps, step);
    ps->velocity[0] = ps->velocity[1] = ps->velocity[2] = 0.0f;
    PM_AimAndSprint(pm, step);
    // Only the change from released to pressed toggles. BG_RunPlayerMove copies the command into
    // previousCommand after each step, so a button held through several steps toggles once.
    if ((pm->command.buttons & BUTTON_NIGHTVISION) && !(pm->previousCommand.buttons & BUTTON_NIGHTVISION))
    {
        // The bit is flipped first, so the event below reports the new state.
        ps->weapFlags ^= 0x40;
        BG_QueuePlayerEventWithParm((ps->weapFlags & 0x40) ? EV_NIGHTVISION_WEAR : EV_NIGHTVISION_REMOVE, 0, ps);
    }
    PM_CountDownTimers(pm, step);
    bg_moveSeams.updateStance(pm, step);
    bg_moveSeams.updateAimDownSightFrac(pm, step);
    bg_moveSeams.updateFootsteps(pm, step);
    if (ps->weaponstate < 26 || ps->weaponstate > 28)
        bg_moveSeams.resetWeaponState(ps);
    bg_moveSeams.weaponProcessChange(pm);
}

void PM_NormalMove(PlayerMoveRecord *pm, PlayerMoveStep *step)
{
    PlayerNetState *ps = pm->playerState;
    if (ps->weaponstate == WEAPSTATE_DEPLOYING && (ps->eFlags & 0x300))
        ps->weaponstate = WEAPSTATE_DEPLOYED;
    // The 0x1000 bit is a latch: the event is queued once, when the clip runs out or the 0x300
    // bits are gone, and not again while the bit stays set.
    if (ps->weaponstate == WEAPSTATE_DEPLOYED && !(ps->weapFlags & 0x1000) &&
        (bg_moveSeams.weaponClipAmmo(ps, ps->weapon) < 1 || !(ps->eFlags & 0x300)))
    {
        ps->weapFlags |= 0x1000;
        BG_QueuePlayerEventWithParm(EV_WEAPON_BREAKING_DOWN, 0, ps);
    }

    if (ps->eFlags & 0x300)
    {
        PM_UseDeployedWeapon(pm, step);
        return;
    }

    // A player already mantling skips aim, stance and ground tracing here, because the mantle
    // branch below does its own and forces the player off the ground.
    if (!(ps->pm_flags & PMF_MANTLING))
    {
        PM_AimAndSprint(pm, step);
        bg_moveSeams.updateStance(pm, step);
        PM_TraceGround(pm, step);
    }
    bg_moveSeams.mantleCheck(pm, step);

    if (ps->pm_flags & PMF_MANTLING)
    {
        PM_LeaveLadder(ps);
        ps->groundEntityNum = ENTITYNUM_NONE;
        step->walking = 0;
        step->groundPlane = 0;
        PM_AimAndSprint(pm, step);
        bg_moveSeams.updateStance(pm, step);
        bg_moveSeams.mantleMove(pm, step);
        bg_moveSeams.updateWeapon(pm, step);
        return;
    }

    bg_moveSeams.updateScriptedAnim(pm, step);
    bg_moveSeams.smoothPronePitch(pm, step);
    PM_CountDownTimers(pm, step);

    // Removes a fixed 20 units of speed per step, keeping direction: 100 becomes 80, and anything
    // up to 20 stops. The early zero also avoids dividing by a speed of 0.
    if (ps->pm_type >= MOVE_LAST_STAND && step->walking)
    {
        const float speed = Math_LengthVec3(ps->velocity);
        if (speed <= 20.0f)
            ps->velocity[0] = ps->velocity[1] = ps->velocity[2] = 0.0f;
        else
            Math_ScaleVec3(ps->velocity, (speed - 20.0f) / speed, ps->velocity);
    }

    // Must follow the ground trace, whose walking result sets the reach of the probe, and precede
    // the choice of mode below. That choice ranks ladder over water and water over ground.
    PM_DetectLadder(pm, step);

    if (ps->pm_flags & PMF_ON_LADDER)
        PM_MoveOnLadder(pm, step);
    else if (ps->waterLevel >= 3)
        PM_MoveInWater(pm, step);
    else if (step->walking)
        PM_MoveOnGround(pm, step);
    else
        PM_MoveInAir(pm, step);

    // The move changed the origin, so contact is traced again; footsteps and weapon then see where
    // the player ended up.
    PM_TraceGround(pm, step);
    bg_moveSeams.updateFootsteps(pm, step);
    bg_moveSeams.updateWeapon(pm, step);
    PM_UpdateFoliageSound(pm);

    // Keep what really happened when the player covered less than half of
    // what the velocity promised.  The test |d|^2 / t^2 < |v|^2 / 4 is made
    // as |d|^2 * 1000^2 < |v|^2 / 4 * msec^2 in doubles: the float frametime
    // (0.05f is not 1/20) would tip the equality of a fall from rest (moved
    // half a step at the mean speed) to "less", halving its speed.
    float moved[3];
    Math_SubtractVec3(ps->origin, step->previousOrigin, moved);
    const double msec = static_cast<double>(step->msec);
    if (static_cast<double>(Math_LengthSquaredVec3(moved)) * 1000000.0 <
        static_cast<double>(Math_LengthSquaredVec3(ps->velocity)) * 0.25 * msec * msec)
        Math_ScaleVec3(moved, 1.0f / step->frametime, ps->velocity);

    // Moves the smoothed velocity a fraction of the way toward the current one. At 50 ms, a gap of
    // 100 closes by 5. PM_AccelerateToward compares against this trail to detect sharp turns.
    const float blend = step->frametime < 1.0f ? step->frametime : 1.0f;
    ps->smoothedVelocity[0] += (ps->velocity[0] - ps->smoothedVelocity[0]) * blend;
    ps->smoothedVelocity[1] += (ps->velocity[1] - ps->smoothedVelocity[1]) * blend;

    Math_RoundVec3(ps->velocity);
}

void PM_RunStep(PlayerMoveRecord *pm)
{
    PlayerNetState *ps = pm->playerState;
    InputCommand *cmd = &pm->command;

    bg_moveSeams.updateConditions(pm);
    ps->waterLevel = 0;

    // Set before the freezes below, so a frozen or held player still ends up with no forward
    // input.
    if (ps->pm_flags & PMF_MELEE_CHARGE)
        cmd->forwardMove = 127;

    // The three holds exclude one another and the first match wins. Each stops the player and
    // filters buttons with its own mask; the edits stay in the command for the remaining steps.
    if ((ps->pm_flags & PMF_FROZEN) || ps->weaponstate == WEAPSTATE_DEPLOYING)
    {
        cmd->buttons &= 0x1300;
        PM_ClearMovementInput(pm);
        ps->velocity[0] = ps->velocity[1] = ps->velocity[2] = 0.0f;
    }
    else if (ps->pm_flags & PMF_RESPAWN_HOLD)
    {
        cmd->buttons &= 0x1301;
        PM_ClearMovementInput(pm);
        ps->velocity[0] = ps->velocity[1] = ps->velocity[2] = 0.0f;
    }
    else if (PM_FiringFreezesMovement(ps))
    {
        PM_ClearMovementInput(pm);
        cmd->buttons &= ~0x4C0;
        ps->velocity[0] = ps->velocity[1] = ps->velocity[2] = 0.0f;
    }
    if (cmd->buttons & BUTTON_RESTRICTED)
    {
        cmd->buttons &= 0x8001B02;
        PM_ClearMovementInput(pm);
    }

    ps->pm_flags &= ~PMF_STANCE_BLOCKED;
    if (ps->pm_type >= MOVE_DEAD)
        pm->traceMask &= ~PLAYER_SOLID_CONTENTS;

    if (!(ps->pm_flags & PMF_PRONE) || bg_moveSeams.playerInScopeOverlay(ps) || (ps->eFlags & 0x300))
    {
        ps->pm_flags &= ~PMF_PRONE_AIM_HOLD;
    }
    else
    {
        const int forward = std::abs(static_cast<int>(cmd->forwardMove));
        const int right = std::abs(static_cast<int>(cmd->rightMove));
        const int previousForward = std::abs(static_cast<int>(pm->previousCommand.forwardMove));
        const int previousRight = std::abs(static_cast<int>(pm->previousCommand.rightMove));
        // Compares magnitudes, so going from 0 to 127 or from 0 to -127 counts as a new push,
        // while holding a direction does not. The hold is dropped only if the weapon state could
        // be reset.
        if (forward > previousForward || right > previousRight)
        {
            if (bg_moveSeams.tryResetWeaponState(ps))
            {
                ps->pm_flags &= ~PMF_PRONE_AIM_HOLD;
                bg_moveSeams.cancelAimDownSight(ps);
            }
        }
        else if (!(ps->pm_flags & PMF_AIMING) && (ps->weaponstate < 5 || ps->weaponstate == 7))
        {
            ps->pm_flags &= ~PMF_PRONE_AIM_HOLD;
        }
    }

    if (PM_IsProneLike(ps) && (ps->pm_flags & PMF_AIMING) && !bg_moveSeams.playerInScopeOverlay(ps))
        PM_ClearMovementInput(pm);

    if (cmd->buttons & BUTTON_RESTRICTED)
        ps->eFlags |= 0x200000;
    else
        ps->eFlags &= ~0x200000;
    // The bit is recomputed from nothing each step, so it drops as soon as one of the firing
    // conditions fails.
    ps->eFlags &= ~0x40;
    if (ps->pm_type != MOVE_INTERMISSION && !(ps->pm_flags & PMF_RESPAWN_HOLD) && !(ps->eFlags & 0x300) &&
        (ps->weaponstate == 0 || ps->weaponstate == WEAPSTATE_FIRING) && bg_moveSeams.playerClipAmmo(ps) &&
        bg_moveSeams.canFireHeatWeapon(ps) && !(ps->weapFlags & 0x8) &&
        ((cmd->buttons & BUTTON_ATTACK) || bg_moveSeams.playerWeaponBusy(ps)))
        ps->eFlags |= 0x40;

    if ((ps->pm_type == MOVE_INTERMISSION || ps->pm_type < MOVE_DEAD) &&
        !(cmd->buttons & (BUTTON_ATTACK | BUTTON_PRONE)))
        ps->pm_flags &= ~PMF_RESPAWN_HOLD;

    PlayerMoveStep step;
    std::memset(&step, 0, sizeof(step));
    int msec = cmd->serverTime - ps->commandTime;
    if (msec < 1)
        msec = 1;
    else if (msec > 200)
        msec = 200;
    step.msec = msec;
    // This is what advances the loop in BG_RunPlayerMove; without it the same step would repeat
    // forever.
    ps->commandTime = cmd->serverTime;
    // Taken before anything moves the player, because PM_NormalMove compares the final origin with
    // it to correct the velocity.
    Math_CopyVec3(ps->origin, step.previousOrigin);
    Math_CopyVec3(ps->velocity, step.previousVelocity);
    step.frametime = static_cast<float>(msec) * 0.001f;

    bg_moveSeams.updateAimSpreadScale(pm, &step);
    bg_moveSeams.applyViewAngles(pm, &step);

    PM_UpdateWaterLevel(pm);

    // Needs the angles just applied above; the movement modes build their directions from these
    // vectors.
    Math_AnglesToVectors(ps->viewangles, step.forward, step.right, step.up);

    // With no input at all the flag keeps its last value. It is decided before the clearing below,
    // so it follows what was asked for, not what is allowed.
    if (cmd->forwardMove < 0)
        ps->pm_flags |= PMF_MOVING_BACK;
    else if (cmd->forwardMove > 0 || cmd->rightMove != 0)
        ps->pm_flags &= ~PMF_MOVING_BACK;

    if (ps->pm_type >= MOVE_LAST_STAND)
        PM_ClearMovementInput(pm);
    if (PM_IsProneLike(ps) && (ps->pm_flags & PMF_PRONE_AIM_HOLD))
        PM_ClearMovementInput(pm);

    bg_moveSeams.mantleClearHintFlags(ps);
    // May replace the horizontal velocity, so it runs before the mode that will move the player
    // with it.
    PM_UpdateMeleeCharge(pm, &step);

    switch (ps->pm_type)
    {
    case MOVE_LINKED:
    case MOVE_DEAD_LINKED:
        PM_LeaveLadder(ps);
        PM_ClearGround(ps, &step);
        ps->velocity[0] = ps->velocity[1] = ps->velocity[2] = 0.0f;
        bg_moveSeams.updateScriptedAnim(pm, &step);
        PM_AimAndSprint(pm, &step);
        PM_CountDownTimers(pm, &step);
        bg_moveSeams.updateStance(pm, &step);
        bg_moveSeams.updateFootsteps(pm, &step);
        bg_moveSeams.updateWeapon(pm, &step);
        // A linked player in vehicle position 0 passes the command on to the vehicle instead of
        // moving.
        if ((ps->eFlags & 0x4000) && ps->vehiclePos == 0 && ps->viewlocked_entNum != ENTITYNUM_NONE)
        {
            const PlayerMoveCallbacks *callbacks = PM_Callbacks(pm->callbackRow);
            if (callbacks->vehicleInput)
                callbacks->vehicleInput(pm->vehicleInputContext, ps->viewlocked_entNum, cmd);
        }
        return;
    case MOVE_NOCLIP:
    case MOVE_UFO:
        PM_LeaveLadder(ps);
        PM_AimAndSprint(pm, &step);
        PM_CountDownTimers(pm, &step);
        ps->viewHeightTarget = VIEWHEIGHT_STAND;
        if (ps->pm_type == MOVE_NOCLIP)
            PM_MoveNoclip(pm, &step);
        else
            PM_MoveUfo(pm, &step);
        bg_moveSeams.updateAimDownSightFrac(pm, &step);
        return;
    case MOVE_SPECTATOR:
        PM_LeaveLadder(ps);
        PM_AimAndSprint(pm, &step);
        bg_moveSeams.updateStance(pm, &step);
        PM_CountDownTimers(pm, &step);
        PM_MoveSpectator(pm, &step);
        bg_moveSeams.updateAimDownSightFrac(pm, &step);
        return;
    case MOVE_INTERMISSION:
        PM_LeaveLadder(ps);
        bg_moveSeams.updateAimDownSightButton(pm);
        PM_AdvanceSprint(pm, &step);
        bg_moveSeams.updateAimDownSightFrac(pm, &step);
        return;
    case MOVE_LAST_STAND:
    case MOVE_LAST_STAND_LINKED:
        if (ps->weaponstate == WEAPSTATE_DEPLOYING)
            bg_moveSeams.resetWeaponState(ps);
        PM_LeaveLadder(ps);
        // With these bits cleared, PM_NormalMove cannot take its deployed weapon branch.
        ps->eFlags &= ~0x300;
        PM_NormalMove(pm, &step);
        return;
    default:
        PM_NormalMove(pm, &step);
        return;
    }
}
}  // namespace

bool PM_FiringFreezesMovement(const PlayerNetState *ps)
{
    if (ps->weaponstate != WEAPSTATE_FIRING || !ps->weapon)
        return false;
    WeaponMoveParams params;
    // If the weapon's parameters cannot be fetched, movement stays free.
    return bg_moveSeams.weaponMoveParams(ps->weapon, &params) && params.freezeMovementWhenFiring;
}

const PlayerMoveCallbacks *PM_Callbacks(uint8_t row)
{
    return row < ARRAY_COUNT(bg_playerMoveCallbacks) ? &bg_playerMoveCallbacks[row] : &bg_noCallbacks;
}

void BG_RunPlayerMove(PlayerMoveRecord *pm)
{
    PlayerNetState *ps = pm->playerState;
    const int finalTime = pm->command.serverTime;
    // A command older than the state is dropped whole. One with an equal time still resets
    // touchCount but runs no step.
    if (finalTime < ps->commandTime)
        return;
    // Measured in 64 bits: a command time near the end of the range must not
    // wrap around.
    if (static_cast<int64_t>(finalTime) - ps->commandTime > MAX_BACKLOG_MSEC)
        ps->commandTime = finalTime - MAX_BACKLOG_MSEC;
    // Reset once per call, not per step, so contacts from all steps can gather in one list.
    pm->touchCount = 0;
    // The moves range over -127..127: -128, which a byte can hold, would be
    // one step faster backwards or to the left than full input.
    if (pm->command.forwardMove < -127)
        pm->command.forwardMove = -127;
    if (pm->command.rightMove < -127)
        pm->command.rightMove = -127;
    while (ps->commandTime != finalTime)
    {
        int msec = finalTime - ps->commandTime;
        if (msec > MAX_STEP_MSEC)
            msec = MAX_STEP_MSEC;
        pm->command.serverTime = ps->commandTime + msec;
        PM_RunStep(pm);
        // Stores the command as the step left it, with its masking, so the next step detects
        // changes against what was really used.
        pm->previousCommand = pm->command;
    }
}

float BG_PlayerHorizontalSpeed(const PlayerNetState *ps, int time)
{
    // On a ladder the climbing speed stands in, and it is negative on the way down. Within 500 ms
    // of a jump it reads as 0.
    if (ps->pm_flags & PMF_ON_LADDER)
    {
        if (time - ps->jumpTime < 500)
            return 0.0f;
        return ps->velocity[2];
    }
    return std::sqrt(ps->velocity[0] * ps->velocity[0] + ps->velocity[1] * ps->velocity[1]);
}
