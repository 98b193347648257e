// The movement modes: how input becomes velocity on the ground, in the air,
// in water, on ladders and in the free-flight modes, with friction,
// acceleration, the sprint meter and the melee charge.
#include "playersim/bg_local.h"

#include "universal/com_math.h"
#include "universal/com_print.h"
#include "universal/con_channels.h"

#include <cmath>
#include <cstdlib>

namespace
{
float Max3(float a, float b, float c)
{
    float m = a > b ? a : b;
    return m > c ? m : c;
}

// The general input speed scale of ladders, water, air and free flight.
float PM_InputSpeedScale(const PlayerMoveRecord *pm, int up)
{
    const PlayerNetState *ps = pm->playerState;
    const float f = pm->command.forwardMove;
    const float s = pm->command.rightMove;
    const float u = static_cast<float>(up);
    const float m = Max3(std::fabs(f), std::fabs(s), std::fabs(u));
    // No input means no scale, which also avoids dividing by a zero length below.
    if (m == 0.0f)
        return 0.0f;
    // Divides out the length of the input so that diagonals are no faster. With speed 190 and both
    // moves at 127, the wish vector is about 179.6 long and the scale about 1.058, which gives 190
    // again. A half-pushed stick still gives about half speed.
    float scale = m * static_cast<float>(ps->speed) / (std::sqrt(f * f + s * s + u * u) * 127.0f);
    if ((ps->pm_flags & PMF_AIM_WALK) || ps->leanf != 0.0f)
        scale *= 0.4f;
    if (ps->pm_type == MOVE_NOCLIP)
        scale *= 3.0f;
    else if (ps->pm_type == MOVE_UFO)
        scale *= cg_ufo_scaler->current.value;
    else if (ps->pm_type == MOVE_SPECTATOR)
        scale *= player_spectateSpeedScale->current.value;
    return scale;
}

bool PM_ShockSlowsMovement(const PlayerNetState *ps)
{
    // The flag is tested first, so the shellshock record is looked up only while a shock is
    // active.
    return (ps->pm_flags & PMF_SHELLSHOCKED) && BG_ShellshockRecord(ps->shellshockIndex)->movement;
}

// Works like the general scale but weighs backward and sideways input, then multiplies in stance,
// water, weapon, shock and the player's own multiplier.
float PM_GroundSpeedScale(const PlayerMoveRecord *pm)
{
    const PlayerNetState *ps = pm->playerState;
    const float f = pm->command.forwardMove;
    const float s = pm->command.rightMove;
    const float scaledForward = f < 0.0f ? f * player_backSpeedScale->current.value : f;
    const float scaledRight = s * player_strafeSpeedScale->current.value;
    const float m =
        std::fabs(scaledForward) > std::fabs(scaledRight) ? std::fabs(scaledForward) : std::fabs(scaledRight);
    if (m == 0.0f)
        return 0.0f;
    // The larger input is taken after weighting, the length before it. Pure backward input of -127
    // at a back scale of 0.7 and speed 190 gives 133. On a forward diagonal, a strafe scale below
    // 1 changes nothing, because forward is the larger part.
    float scale = m * static_cast<float>(ps->speed) / (std::sqrt(f * f + s * s) * 127.0f);
    const bool prone = (ps->pm_flags & PMF_PRONE) != 0;
    const bool proneAiming = prone && ps->fWeaponPosFrac > 0.0f;
    if ((ps->pm_flags & PMF_AIM_WALK) || ps->leanf != 0.0f || proneAiming)
        scale *= 0.4f;
    // The sprint bonus needs a standing target height, so lowering the stance ends it even before
    // the flag is cleared.
    if ((ps->pm_flags & PMF_SPRINTING) && ps->viewHeightTarget == VIEWHEIGHT_STAND)
        scale *= player_sprintSpeedScale->current.value;
    scale *= PM_StanceSpeedScale(pm);
    // Wading costs about 13 percent per level: the factor is about 0.87 at level 1 and 0.73 at
    // level 2. From level 3 the player swims and this function is not used.
    if (ps->waterLevel > 0)
        scale *= 1.0f - 0.39999998f * static_cast<float>(ps->waterLevel) / 3.0f;
    if (ps->weapon)
    {
        WeaponMoveParams params;
        if (bg_moveSeams.weaponMoveParams(ps->weapon, &params))
        {
            // Aiming, or a prone player with the weapon partly raised, uses the aiming scale. A
            // scale of 0 or less is not multiplied in, so it cannot stop or reverse the player.
            if (params.moveSpeedScale > 0.0f && !(ps->pm_flags & PMF_AIM_WALK) && !proneAiming)
                scale *= params.moveSpeedScale;
            else if (params.adsMoveSpeedScale > 0.0f)
                scale *= params.adsMoveSpeedScale;
        }
    }
    if (PM_ShockSlowsMovement(ps))
        scale *= 0.4f;
    scale *= ps->moveSpeedScaleMultiplier;
    return scale;
}

// The stance class of a view height target: 0 standing, 1 prone, 2 crouched.
int PM_StanceClass(const PlayerNetState *ps) { return BG_GetPlayerStance(ps); }

// Drops the vertical part and restores unit length, so looking up or down does not weaken the
// input.
void PM_HorizontalUnit(const float in[3], float out[3])
{
    out[0] = in[0];
    out[1] = in[1];
    out[2] = 0.0f;
    Math_NormalizeVec3(out, out);
}

// The horizontal forward of the free-flight modes: world up crossed with right.
void PM_FlatForward(const PlayerMoveStep *step, float out[3])
{
    const float worldUp[3] = {0.0f, 0.0f, 1.0f};
    // For a right vector of (0, -1, 0) this gives (1, 0, 0). Unlike a flattened view direction, it
    // does not shrink to nothing when the player looks straight up or down.
    Math_CrossVec3(worldUp, step->right, out);
}

// The lean buttons act as up and down. Holding both cancels to 0.
int PM_VerticalFlightInput(const PlayerMoveRecord *pm)
{
    int up = 0;
    if (pm->command.buttons & BUTTON_LEAN_RIGHT)
        up += 127;
    if (pm->command.buttons & BUTTON_LEAN_LEFT)
        up -= 127;
    return up;
}

// Shared by both free-flight modes. With ufo set, the player stops at once when input ends and
// moves level with the world; otherwise the player glides to a stop and moves along the view.
void PM_FlightMove(PlayerMoveRecord *pm, PlayerMoveStep *step, bool ufo)
{
    PlayerNetState *ps = pm->playerState;
    const int f = pm->command.forwardMove;
    const int s = pm->command.rightMove;
    const int u = PM_VerticalFlightInput(pm);
    const bool anyInput = f || s || u;
    if (!ufo || anyInput)
    {
        const float speed = Math_LengthVec3(ps->velocity);
        if (speed < 1.0f)
        {
            ps->velocity[0] = ps->velocity[1] = ps->velocity[2] = 0.0f;
        }
        else
        {
            const float control = speed > stopspeed->current.value ? speed : stopspeed->current.value;
            // With speed 200, friction 5, a stopspeed of 100 and a 50 ms step, the loss is 200 * 5
            // * 1.5 * 0.05 = 75, leaving 125. Below stopspeed the loss no longer shrinks, so the
            // player does come to rest.
            float newSpeed = speed - control * friction->current.value * 1.5f * step->frametime;
            if (newSpeed < 0.0f)
                newSpeed = 0.0f;
            Math_ScaleVec3(ps->velocity, newSpeed / speed, ps->velocity);
        }
    }
    else
    {
        ps->velocity[0] = ps->velocity[1] = ps->velocity[2] = 0.0f;
    }

    const float scale = PM_InputSpeedScale(pm, u);
    float wish[3];
    if (ufo)
    {
        float flatForward[3];
        PM_FlatForward(step, flatForward);
        for (int i = 0; i < 3; i++)
            wish[i] = flatForward[i] * static_cast<float>(f) + step->right[i] * static_cast<float>(s);
        // Vertical input goes along the world axis here, whatever the view pitch.
        wish[2] += static_cast<float>(u);
    }
    else
    {
        for (int i = 0; i < 3; i++)
            wish[i] = step->forward[i] * static_cast<float>(f) + step->right[i] * static_cast<float>(s) +
                      step->up[i] * static_cast<float>(u);
    }
    float wishDir[3];
    const float wishSpeed = Math_NormalizeVec3(wish, wishDir);
    PM_AccelerateToward(pm, step, wishDir, wishSpeed * scale, 9.0f);
    // The origin is moved directly, without a trace, so these modes pass through the world.
    Math_MultiplyAddVec3(ps->origin, step->frametime, ps->velocity, ps->origin);
}

// A delay of 1 makes the recharge pause count before the next sprint; 0 skips it. If the button is
// still down, it must be released first, so holding it does not restart the sprint.
void PM_StopSprint(PlayerMoveRecord *pm, int now, int delay)
{
    PlayerNetState *ps = pm->playerState;
    ps->sprintState.lastSprintEnd = now;
    ps->sprintState.sprintDelay = delay;
    ps->pm_flags &= ~PMF_SPRINTING;
    if (pm->command.buttons & BUTTON_SPRINT)
        ps->sprintState.sprintButtonUpRequired = 1;
}

// Asks whether a low player has room to rise before sprinting. A standing player needs no test,
// and other players do not count as obstacles because their contents are taken out of the mask.
bool PM_SprintSpaceClear(PlayerMoveRecord *pm)
{
    PlayerNetState *ps = pm->playerState;
    const int mask = static_cast<int>(pm->traceMask & ~PLAYER_SOLID_CONTENTS);
    TraceResult trace;
    // A prone player has to pass two tests: the own box raised to 50 units, then the 30 by 30 by
    // 70 box also used for crouching.
    if (ps->pm_flags & PMF_PRONE)
    {
        const float maxs[3] = {pm->maxs[0], pm->maxs[1], 50.0f};
        PM_PlayerTrace(pm, &trace, ps->origin, pm->mins, maxs, ps->origin, ps->clientNum, mask);
        if (trace.allSolid)
            return false;
    }
    if (ps->pm_flags & (PMF_PRONE | PMF_CROUCHED))
    {
        const float mins[3] = {-15.0f, -15.0f, 0.0f};
        const float maxs[3] = {15.0f, 15.0f, 70.0f};
        PM_PlayerTrace(pm, &trace, ps->origin, mins, maxs, ps->origin, ps->clientNum, mask);
        if (trace.allSolid)
            return false;
    }
    return true;
}

int PM_SprintAvailable(const PlayerNetState *ps, int now, int maxTime)
{
    const SprintState &sprint = ps->sprintState;
    int available;
    // A start time of 0 means the player has not sprinted yet, so the meter is full.
    if (player_sprintUnlimited->current.enabled || sprint.lastSprintStart == 0)
        available = maxTime;
    else if (sprint.lastSprintEnd < sprint.lastSprintStart)
        available = sprint.sprintStartMaxLength - (now - sprint.lastSprintStart);
    else
    {
        // After a sprint the meter refills one millisecond per millisecond. A budget of 4000 with
        // 3000 used and 1500 ms of rest gives 2500; with the delay set and a pause of one second
        // it gives 1500.
        available = sprint.sprintStartMaxLength - (sprint.lastSprintEnd - sprint.lastSprintStart) +
                    (now - sprint.lastSprintEnd);
        if (sprint.sprintDelay == 1)
            available -= static_cast<int>(player_sprintRechargePause->current.value * 1000.0f);
    }
    // A pause not yet served can push the result below zero, and a long rest can push it past the
    // full meter, so both ends are clamped.
    if (available < 0)
        available = 0;
    if (available > maxTime)
        available = maxTime;
    return available;
}
}  // namespace

float PM_StanceSpeedScale(const PlayerMoveRecord *pm)
{
    const PlayerNetState *ps = pm->playerState;
    // Blends the speed over the 400 ms of a stance change instead of switching at once. Halfway
    // down to prone, k is 0.5 and the scale is 0.65 * 0.5 + 0.15 * 0.5 = 0.4.
    if (ps->viewHeightLerpTime != 0)
    {
        const float k = static_cast<float>(pm->command.serverTime - ps->viewHeightLerpTime) / 400.0f;
        if (k > 0.0f)
        {
            if (ps->viewHeightLerpTarget == VIEWHEIGHT_PRONE)
                return k > 1.0f ? 0.15f : 0.65f * (1.0f - k) + 0.15f * k;
            // Only rising to a crouch blends from prone speed. Lowering into a crouch falls
            // through to the plain crouch scale.
            if (ps->viewHeightLerpTarget == VIEWHEIGHT_CROUCH && ps->viewHeightLerpDown == 0)
                return k > 1.0f ? 0.65f : 0.15f * (1.0f - k) + 0.65f * k;
        }
    }
    switch (ps->viewHeightTarget)
    {
    case VIEWHEIGHT_PRONE:
        return 0.15f;
    case VIEWHEIGHT_CROUCH:
        return 0.65f;
    case VIEWHEIGHT_LAST_STAND:
        // In last stand, deeper water frees the player: crawling speed on dry ground, crouch speed
        // at level 1, full speed beyond.
        return ps->waterLevel == 0 ? 0.15f : ps->waterLevel == 1 ? 0.65f : 1.0f;
    default:
        return 1.0f;
    }
}

// Runs before acceleration in the modes that use it, so the push of the same step can make up for
// the loss and a steady speed results.
void PM_ApplyFriction(PlayerMoveRecord *pm, PlayerMoveStep *step)
{
    PlayerNetState *ps = pm->playerState;
    float *vel = ps->velocity;
    // On the ground only horizontal speed sets the loss, though the final scaling applies to the
    // whole vector.
    float speed = step->walking ? std::sqrt(vel[0] * vel[0] + vel[1] * vel[1]) : Math_LengthVec3(vel);
    // Very slow motion is cut to zero, which also guarantees a usable divisor at the end.
    if (speed < 1.0f)
    {
        vel[0] = vel[1] = vel[2] = 0.0f;
        return;
    }
    float drop = 0.0f;
    if (ps->waterLevel < 2)
    {
        if (ps->pm_flags & PMF_MELEE_CHARGE)
        {
            // A constant deceleration, independent of speed. PM_ComputeMeleeCharge derives its
            // launch speed from the same friction value, so changing one without the other would
            // alter where a charge stops.
            drop = player_meleeChargeFriction->current.value * step->frametime;
        }
        else if (step->walking && !(step->groundTrace.surfaceFlags & SURF_SLICK) &&
                 !(ps->pm_flags & PMF_KNOCKBACK_TIMER))
        {
            // Below stopspeed the loss is computed as if at stopspeed. With stopspeed 100,
            // friction 5 and 50 ms, speeds of 100 and 50 both lose 25.
            float control = speed > stopspeed->current.value ? speed : stopspeed->current.value;
            // A fresh landing keeps more of its speed: only 0.3 of the usual friction applies, and
            // this takes precedence over the jump scale.
            if (ps->pm_flags & PMF_LANDING_TIMER)
                control *= 0.3f;
            else if (ps->pm_flags & PMF_JUMPED)
                control *= bg_moveSeams.jumpFrictionScale(ps);
            drop = friction->current.value * control * step->frametime;
        }
    }
    // Water drag grows with depth and speed: level 2 at speed 100 over 50 ms takes 10. From level
    // 2 on it replaces ground friction instead of adding to it.
    drop += speed * static_cast<float>(ps->waterLevel) * step->frametime;
    if (ps->pm_type == MOVE_SPECTATOR)
        drop += 5.0f * speed * step->frametime;
    float newSpeed = speed - drop;
    if (newSpeed < 0.0f)
        newSpeed = 0.0f;
    Math_ScaleVec3(vel, newSpeed / speed, vel);
}

void PM_AccelerateToward(PlayerMoveRecord *pm, PlayerMoveStep *step, const float wishDir[3], float wishSpeed,
                         float accel)
{
    PlayerNetState *ps = pm->playerState;
    // On a ladder the whole velocity is steered toward the wished one, so motion in other
    // directions is also corrected. The change is capped at the remaining gap and cannot
    // overshoot.
    if (ps->pm_flags & PMF_ON_LADDER)
    {
        float push[3];
        for (int i = 0; i < 3; i++)
            push[i] = wishDir[i] * wishSpeed - ps->velocity[i];
        const float pushLength = Math_LengthVec3(push);
        if (pushLength <= 0.0f)
            return;
        float change = accel * step->frametime * wishSpeed;
        if (change > pushLength)
            change = pushLength;
        Math_MultiplyAddVec3(ps->velocity, change / pushLength, push, ps->velocity);
        return;
    }

    // Elsewhere only the speed along the wished direction counts. Moving at 150 with a wish of 190
    // leaves 40 to add; at rate 9 and 50 ms up to 85.5 would be possible, so 40 is used. Speed in
    // other directions is left alone.
    const float add = wishSpeed - Math_DotVec3(ps->velocity, wishDir);
    if (add <= 0.0f)
        return;
    const float base = wishSpeed > stopspeed->current.value ? wishSpeed : stopspeed->current.value;
    float accelSpeed = accel * step->frametime * base;
    if (accelSpeed > add)
        accelSpeed = add;

    const float *smoothed = ps->smoothedVelocity;
    const float smoothedSq = smoothed[0] * smoothed[0] + smoothed[1] * smoothed[1];
    // Noclip is exempt, and so is a player with almost no smoothed velocity, since there is no
    // earlier direction to turn away from.
    if (ps->pm_type != MOVE_NOCLIP && accelSpeed > inertiaMax->current.value && smoothedSq >= 0.0001f)
    {
        const float next[2] = {ps->velocity[0] + wishDir[0] * accelSpeed, ps->velocity[1] + wishDir[1] * accelSpeed};
        const float nextSq = next[0] * next[0] + next[1] * next[1];
        const float dot = smoothed[0] * next[0] + smoothed[1] * next[1];
        const float limit = std::sqrt(smoothedSq * nextSq);
        // inertiaAngle acts as the cosine of the largest free turn. Comparing the dot product with
        // cosine times both lengths avoids a division that could be by zero. A sharper turn gets
        // at most inertiaMax of acceleration.
        if (dot < inertiaAngle->current.value * limit)
        {
            if (inertiaDebug->current.enabled)
            {
                Com_PrintToChannel(CON_CHANNEL_PLAYERWEAP, "angle is %f (oldVel is (%f,%f), vel is (%f, %f))\n",
                                   limit > 0.0f ? dot / limit : 0.0f, smoothed[0], smoothed[1], next[0], next[1]);
                Com_PrintToChannel(CON_CHANNEL_PLAYERWEAP, "clamping acceleration from %f to %f\n", accelSpeed,
                                   inertiaMax->current.value);
            }
            accelSpeed = inertiaMax->current.value;
        }
    }
    Math_MultiplyAddVec3(ps->velocity, accelSpeed, wishDir, ps->velocity);
}

// Tilts a velocity into the ground plane: the horizontal heading stays, the vertical part is
// chosen to fit the plane, and the result is scaled back to the old speed. For normal (-0.6, 0,
// 0.8), a velocity of (100, 0, 0) becomes (80, 0, 60), still 100 long.
void PM_ProjectVelocityOnPlane(const float velocity[3], const float normal[3], float out[3])
{
    // Copied first because callers pass the same array as input and output.
    const float vx = velocity[0];
    const float vy = velocity[1];
    const float vz = velocity[2];
    // An upright plane would divide by nearly zero, and without horizontal motion there is no
    // heading to keep.
    if (std::fabs(normal[2]) < 0.001f || (vx == 0.0f && vy == 0.0f))
    {
        Math_CopyVec3(velocity, out);
        return;
    }
    const float z = -(vx * normal[0] + vy * normal[1]) / normal[2];
    const float k = std::sqrt((vx * vx + vy * vy + vz * vz) / (vx * vx + vy * vy + z * z));
    // Otherwise the velocity stays as it is. On flat ground, (100, 0, -100) gives z 0 and k about
    // 1.41, so scaling would turn falling speed into forward speed.
    if (k < 1.0f || z < 0.0f || vz > 0.0f)
    {
        out[0] = vx * k;
        out[1] = vy * k;
        out[2] = z * k;
        return;
    }
    Math_CopyVec3(velocity, out);
}

void PM_MoveOnGround(PlayerMoveRecord *pm, PlayerMoveStep *step)
{
    PlayerNetState *ps = pm->playerState;
    if (ps->pm_flags & PMF_JUMPED)
        bg_moveSeams.jumpSlowOnLanding(ps);
    if (ps->pm_flags & PMF_SPRINTING)
        pm->command.rightMove = static_cast<int8_t>(static_cast<float>(pm->command.rightMove) *
                                                    player_sprintStrafeSpeedScale->current.value);
    // A jump hands the rest of the step to the air move. Returning here keeps the player from
    // being moved twice.
    if (bg_moveSeams.jumpTryStart(pm, step))
    {
        PM_MoveInAir(pm, step);
        return;
    }

    PM_ApplyFriction(pm, step);
    const float scale = PM_GroundSpeedScale(pm);

    float damageFactor = 1.0f;
    // The slowdown fades as the timer runs down. With a minScale of 0.5, a maxTime of 500 and 250
    // left, the factor is 0.75. The test for zero protects the division.
    if (ps->damageTimer != 0 && player_dmgtimer_maxTime->current.value != 0.0f)
        damageFactor = 1.0f - player_dmgtimer_minScale->current.value * static_cast<float>(ps->damageTimer) /
                                  player_dmgtimer_maxTime->current.value;
    ps->damageTimer -= static_cast<int>(step->frametime * 1000.0f);
    if (ps->damageTimer < 0)
        ps->damageTimer = 0;

    float forward[3];
    float right[3];
    PM_HorizontalUnit(step->forward, forward);
    PM_HorizontalUnit(step->right, right);
    const float f = pm->command.forwardMove;
    const float s = pm->command.rightMove;
    float wish[3];
    for (int i = 0; i < 3; i++)
        wish[i] = forward[i] * f + right[i] * s;
    float wishDir[3];
    const float wishSpeed = Math_NormalizeVec3(wish, wishDir);
    // The wish is tilted into the slope as well, so acceleration pushes along the ground instead
    // of into or away from it.
    PM_ProjectVelocityOnPlane(wishDir, step->groundTrace.normal, wishDir);

    // Knockback is treated like slippery ground: friction is skipped and steering is weak, so the
    // push carries the player.
    const bool slick = (step->groundTrace.surfaceFlags & SURF_SLICK) || (ps->pm_flags & PMF_KNOCKBACK_TIMER);
    float rate;
    if (slick)
        rate = 1.0f;
    else
    {
        const int stance = PM_StanceClass(ps);
        rate = stance == STANCE_PRONE ? 19.0f : stance == STANCE_CROUCH ? 12.0f : 9.0f;
        // A landing quarters the grip, so a standing rate of 9 becomes 2.25 until the timer
        // expires.
        if (ps->pm_flags & PMF_LANDING_TIMER)
            rate *= 0.25f;
    }
    PM_AccelerateToward(pm, step, wishDir, wishSpeed * scale * damageFactor, rate);

    // Gravity is added before the projection. Going downhill, the projection keeps the gained
    // speed and turns it along the slope.
    if (slick)
        ps->velocity[2] -= static_cast<float>(ps->gravity) * step->frametime;

    PM_ProjectVelocityOnPlane(ps->velocity, step->groundTrace.normal, ps->velocity);
    // A player at rest needs no slide, but the movement direction is still updated below.
    if (ps->velocity[0] != 0.0f || ps->velocity[1] != 0.0f)
        PM_SlideWithSteps(pm, step, false);
    bg_moveSeams.computeMovementDir(pm, step);
}

void PM_MoveInAir(PlayerMoveRecord *pm, PlayerMoveStep *step)
{
    PlayerNetState *ps = pm->playerState;
    PM_ApplyFriction(pm, step);
    const float scale = PM_InputSpeedScale(pm, 0);
    float forward[3];
    float right[3];
    PM_HorizontalUnit(step->forward, forward);
    PM_HorizontalUnit(step->right, right);
    float wish[3];
    for (int i = 0; i < 2; i++)
        wish[i] = forward[i] * pm->command.forwardMove + right[i] * pm->command.rightMove;
    wish[2] = 0.0f;
    float wishDir[3];
    const float wishSpeed = Math_NormalizeVec3(wish, wishDir);
    // The rate of 1 gives little steering in the air, compared with 9 for standing on the ground.
    PM_AccelerateToward(pm, step, wishDir, scale * wishSpeed, 1.0f);
    // The push just added may point into the touched surface, so that part is taken out before
    // sliding.
    if (step->groundPlane)
        PM_ClipVelocity(ps->velocity, step->groundTrace.normal, ps->velocity);
    PM_SlideWithSteps(pm, step, true);
    bg_moveSeams.computeMovementDir(pm, step);
}

void PM_MoveInWater(PlayerMoveRecord *pm, PlayerMoveStep *step)
{
    PlayerNetState *ps = pm->playerState;
    PM_ApplyFriction(pm, step);
    const float scale = PM_InputSpeedScale(pm, 0);
    const float f = pm->command.forwardMove;
    const float s = pm->command.rightMove;
    float wish[3];
    for (int i = 0; i < 3; i++)
        wish[i] = step->forward[i] * f + step->right[i] * s;
    // At level 3 looking up does not lift the swimmer; upward swimming starts at level 4.
    if (ps->waterLevel == 3 && wish[2] > 0.0f)
        wish[2] = 0.0f;
    float wishDir[3];
    const float wishSpeed = Math_NormalizeVec3(wish, wishDir);

    const float multiplier = ps->moveSpeedScaleMultiplier;
    float buoyancy;
    // The target drift follows the player's speed multiplier: 0.5 or less gives -5, 0.75 gives 0,
    // 1 gives 5 and 1.2 gives 12. Values above 1.5 count as 1.5 and give 15.
    if (multiplier <= 0.5f)
        buoyancy = -5.0f;
    else
    {
        const float m = multiplier < 1.5f ? multiplier : 1.5f;
        buoyancy = m > 1.0f ? 10.0f * m : 5.0f - 20.0f * (1.0f - m);
    }
    // Drift applies only to a deeply submerged player without input, so it does not compete with
    // swimming.
    if (ps->waterLevel > 3 && f == 0.0f && s == 0.0f)
    {
        const float up[3] = {0.0f, 0.0f, 1.0f};
        PM_AccelerateToward(pm, step, up, buoyancy, 2.0f);
    }
    PM_AccelerateToward(pm, step, wishDir, scale * player_waterSpeedScale->current.value * wishSpeed, 2.0f);

    // The server keeps no special water volumes, so there is no downward pull
    // inside one to apply here.
    step->walking = 0;
    step->groundPlane = 0;
    PM_SlideWithSteps(pm, step, false);
    bg_moveSeams.computeMovementDir(pm, step);
}

void PM_MoveOnLadder(PlayerMoveRecord *pm, PlayerMoveStep *step)
{
    PlayerNetState *ps = pm->playerState;
    if (bg_moveSeams.jumpTryStart(pm, step))
    {
        PM_MoveInAir(pm, step);
        return;
    }

    // Turns view pitch into climbing. Looking level gives 0.625 and a forward z of 0.15 already
    // gives full speed up. Below -0.25 pushing forward climbs down, reaching full speed at -0.65.
    float climb = (step->forward[2] + 0.25f) * 2.5f;
    if (climb < -1.0f)
        climb = -1.0f;
    else if (climb > 1.0f)
        climb = 1.0f;
    float forward[3];
    float right[3];
    PM_HorizontalUnit(step->forward, forward);
    PM_HorizontalUnit(step->right, right);
    const float along = Math_DotVec3(right, ps->vLadderVec);
    // Takes the part of right that points into or away from the ladder out, so strafing runs along
    // its surface.
    Math_MultiplyAddVec3(right, -along, ps->vLadderVec, right);

    const float scale = PM_InputSpeedScale(pm, 0);
    const int f = pm->command.forwardMove;
    const int s = pm->command.rightMove;
    float wish[3] = {0.0f, 0.0f, 0.0f};
    // Climbing runs at half speed. With speed 190, full forward input and climb 1, the wish is 95
    // units upward. Sideways motion gets only 0.2.
    if (f)
        wish[2] = static_cast<float>(f) * climb * 0.5f * scale;
    if (s)
        Math_MultiplyAddVec3(wish, static_cast<float>(s) * scale * 0.2f, right, wish);
    float wishDir[3];
    const float wishSpeed = Math_NormalizeVec3(wish, wishDir);
    PM_AccelerateToward(pm, step, wishDir, wishSpeed, 9.0f);

    // Without climbing input, vertical speed decays toward zero from either side and never crosses
    // it. With gravity 800 and 50 ms, 60 becomes 20 and -30 becomes 0, so the player hangs instead
    // of falling.
    if (!f)
    {
        const float fall = static_cast<float>(ps->gravity) * step->frametime;
        if (ps->velocity[2] > 0.0f)
            ps->velocity[2] = ps->velocity[2] > fall ? ps->velocity[2] - fall : 0.0f;
        else if (ps->velocity[2] < 0.0f)
            ps->velocity[2] = ps->velocity[2] < -fall ? ps->velocity[2] + fall : 0.0f;
    }
    if (!s)
    {
        float sideways[3];
        PM_HorizontalUnit(right, sideways);
        // The sideways speed is taken out completely, then the part that survives damping is added
        // back. At 50 ms the damping is 0.8 of it; from 62.5 ms on nothing is added back.
        const float c = ps->velocity[0] * sideways[0] + ps->velocity[1] * sideways[1];
        ps->velocity[0] -= sideways[0] * c;
        ps->velocity[1] -= sideways[1] * c;
        float r = step->frametime * c * 16.0f;
        if (std::fabs(r) < std::fabs(c))
        {
            if (std::fabs(r) < 1.0f)
                r = r < 0.0f ? -1.0f : 1.0f;
            const float keep = c - r;
            ps->velocity[0] += sideways[0] * keep;
            ps->velocity[1] += sideways[1] * keep;
        }
    }

    if (!step->walking)
    {
        // Removes motion into or away from the ladder, so only climbing and sideways motion
        // remain.
        const float into = ps->velocity[0] * ps->vLadderVec[0] + ps->velocity[1] * ps->vLadderVec[1];
        ps->velocity[0] -= ps->vLadderVec[0] * into;
        ps->velocity[1] -= ps->vLadderVec[1] * into;
        const bool moving = ps->velocity[0] != 0.0f || ps->velocity[1] != 0.0f || ps->velocity[2] != 0.0f;
        const float horizontalSq = ps->velocity[0] * ps->velocity[0] + ps->velocity[1] * ps->velocity[1];
        // A mainly vertical climb also gets a push of 50 against the normal, toward the ladder,
        // which holds contact. A player hanging still gets none.
        if (moving && horizontalSq <= ps->velocity[2] * ps->velocity[2])
        {
            ps->velocity[0] += ps->vLadderVec[0] * -50.0f;
            ps->velocity[1] += ps->vLadderVec[1] * -50.0f;
        }
    }

    PM_SlideWithSteps(pm, step, false);

    // The normal points away from the ladder, so adding 180 gives the yaw that faces it. The
    // result is the view's offset from that yaw, limited to 75 degrees either way.
    const float ladderYaw = Math_YawOfVec2(ps->vLadderVec) + 180.0f;
    int dir = static_cast<int>(Math_WrappedAngleDifference(ladderYaw, ps->viewangles[1]));
    if (dir > 75)
        dir = 75;
    else if (dir < -75)
        dir = -75;
    ps->movementDir = dir;
}

void PM_MoveNoclip(PlayerMoveRecord *pm, PlayerMoveStep *step) { PM_FlightMove(pm, step, false); }

void PM_MoveUfo(PlayerMoveRecord *pm, PlayerMoveStep *step) { PM_FlightMove(pm, step, true); }

void PM_MoveSpectator(PlayerMoveRecord *pm, PlayerMoveStep *step)
{
    PlayerNetState *ps = pm->playerState;
    PM_ApplyFriction(pm, step);
    const float scale = PM_InputSpeedScale(pm, 0);
    float flatForward[3];
    PM_FlatForward(step, flatForward);
    const float f = pm->command.forwardMove;
    const float s = pm->command.rightMove;
    float wish[3];
    // The scale goes into the vector itself, because the vertical part added below brings its own.
    // The speed passed to PM_AccelerateToward is therefore already final.
    for (int i = 0; i < 3; i++)
        wish[i] = (flatForward[i] * f + step->right[i] * s) * scale;
    if (ps->speed != 0)
    {
        // The vertical input gets the same aim, lean and mode factors as the
        // general scale.
        float vertical = static_cast<float>(PM_VerticalFlightInput(pm)) * static_cast<float>(ps->speed) / 127.0f;
        if ((ps->pm_flags & PMF_AIM_WALK) || ps->leanf != 0.0f)
            vertical *= 0.4f;
        vertical *= player_spectateSpeedScale->current.value;
        wish[2] += vertical;
    }
    float wishDir[3];
    const float wishSpeed = Math_NormalizeVec3(wish, wishDir);
    PM_AccelerateToward(pm, step, wishDir, wishSpeed, 8.0f);
    // Spectators slide against obstacles, unlike the other free-flight modes, which write the
    // origin directly.
    PM_SlideWithSteps(pm, step, false);
}

// --- Sprint --------------------------------------------------------------------------

void PM_AdvanceSprint(PlayerMoveRecord *pm, PlayerMoveStep *)
{
    PlayerNetState *ps = pm->playerState;
    SprintState &sprint = ps->sprintState;
    const int now = pm->command.serverTime;
    const int buttons = pm->command.buttons;
    // Letting go of the button lifts the lock set by PM_StopSprint.
    if (!(buttons & BUTTON_SPRINT))
        sprint.sprintButtonUpRequired = 0;

    const int maxTime = BG_GetMaxSprintTime(ps);
    // Other movement types, or a player without sprint time, end a running sprint and cannot begin
    // one.
    if ((ps->pm_type != MOVE_NORMAL && ps->pm_type != MOVE_LINKED) || maxTime <= 0)
    {
        if (ps->pm_flags & PMF_SPRINTING)
            PM_StopSprint(pm, now, 0);
        return;
    }

    if (ps->pm_flags & PMF_SPRINTING)
    {
        // Running out of budget is the one ending that passes a delay of 1 and so incurs the
        // recharge pause.
        if (!player_sprintUnlimited->current.enabled && now - sprint.lastSprintStart >= sprint.sprintStartMaxLength)
        {
            PM_StopSprint(pm, now, 1);
        }
        else if (ps->waterLevel > 1 || (ps->pm_flags & 0x10018) ||
                 pm->command.forwardMove <= player_sprintForwardMinimum->current.integer || (buttons & 0xC735) ||
                 ps->leanf != 0.0f || (ps->weaponstate >= 13 && ps->weaponstate <= 21))
        {
            PM_StopSprint(pm, now, 0);
            // Moving the end 800 ms later makes the sprint look longer and the rest shorter, so a
            // jump costs 1600 ms of meter. With a budget of 4000 and a stop after 1000 ms, 1400 is
            // available at once instead of 3000.
            if (buttons & BUTTON_JUMP)
                sprint.lastSprintEnd += 800;
        }
        return;
    }

    const int rechargePause = static_cast<int>(player_sprintRechargePause->current.value * 1000.0f);
    if (sprint.sprintDelay != 0 && now - sprint.lastSprintEnd < rechargePause)
        return;
    if (!(buttons & BUTTON_SPRINT) || (ps->pm_flags & PMF_NO_SPRINT) || sprint.sprintButtonUpRequired)
        return;
    if ((ps->pm_flags & PMF_ON_LADDER) || ps->waterLevel >= 2)
        return;
    if (pm->command.forwardMove <= player_sprintForwardMinimum->current.integer || (buttons & 0xC435) ||
        ps->leanf != 0.0f || (ps->pm_flags & 0x1001C))
        return;
    // These weapon states block a new sprint, except for a player who has jumped and whose pm_time
    // has run out.
    if (ps->weaponstate >= 13 && ps->weaponstate <= 21 && !((ps->pm_flags & PMF_JUMPED) && ps->pm_time == 0))
        return;
    // The traces come after the plain flag and input checks, so they run only when a sprint could
    // otherwise start.
    if (!PM_SprintSpaceClear(pm))
        return;

    const int available = PM_SprintAvailable(ps, now, maxTime);
    // Demands more than the minimum time, so a nearly empty meter does not give very short bursts.
    if (static_cast<float>(available) > player_sprintMinTime->current.value * 1000.0f)
    {
        // The remaining meter becomes this sprint's budget, which makes several sprints in quick
        // succession draw on the same reserve.
        sprint.sprintStartMaxLength = available;
        sprint.lastSprintStart = now;
        ps->pm_flags |= PMF_SPRINTING;
    }
}

// Gives what was left when the last sprint stopped, without any recharge since. A budget of 4000
// and a run of 3000 gives 1000 however long ago that was. BG_SprintTimeLeft includes the recharge.
int BG_SprintTimeAtEnd(const PlayerNetState *ps)
{
    const int maxTime = BG_GetMaxSprintTime(ps);
    if (player_sprintUnlimited->current.enabled)
        return maxTime;
    int left = ps->sprintState.sprintStartMaxLength - (ps->sprintState.lastSprintEnd - ps->sprintState.lastSprintStart);
    if (left < 0)
        left = 0;
    return left > maxTime ? maxTime : left;
}

int BG_SprintTimeLeft(const PlayerNetState *ps, int time)
{
    return PM_SprintAvailable(ps, time, BG_GetMaxSprintTime(ps));
}

// --- Melee charge ----------------------------------------------------------------------

void PM_VerifyMeleeChargeTarget(PlayerMoveRecord *pm)
{
    InputCommand *cmd = &pm->command;
    if (cmd->meleeChargeDist == 0)
        return;
    PlayerNetState *ps = pm->playerState;
    const PlayerMoveCallbacks *callbacks = PM_Callbacks(pm->callbackRow);
    // Not-a-number has to be caught here, because the angle comparison below would be false for it
    // and let it through.
    if (!std::isfinite(cmd->meleeChargeYaw) || !callbacks->trace)
    {
        cmd->meleeChargeYaw = 0.0f;
        // A distance of 0 is the refusal: PM_ComputeMeleeCharge then returns a time of -1 and the
        // charge ends in the same step.
        cmd->meleeChargeDist = 0;
        return;
    }
    // A target is a player found along the claimed yaw with nothing in
    // between, no farther than the claimed distance; the charge may only
    // launch as far as that player really stands.  The claimed yaw must also
    // lie in front of the view the server holds: a client cannot launch its
    // player sideways or backwards at someone it does not face.
    if (std::fabs(Math_WrappedAngleDifference(cmd->meleeChargeYaw, ps->viewangles[1])) > MELEE_CHARGE_MAX_YAW_OFFSET)
    {
        cmd->meleeChargeYaw = 0.0f;
        cmd->meleeChargeDist = 0;
        return;
    }
    float direction[3];
    Math_YawToVectors(cmd->meleeChargeYaw, direction, nullptr);
    // The probe is a thin box at the height every stance of a target
    // overlaps; it reaches past the claimed distance by a player's half width.
    const float reach = static_cast<float>(cmd->meleeChargeDist) + 16.0f;
    const float mins[3] = {-4.0f, -4.0f, 8.0f};
    const float maxs[3] = {4.0f, 4.0f, 24.0f};
    float end[3];
    Math_MultiplyAddVec3(ps->origin, reach, direction, end);
    TraceResult trace;
    // Players are looked for even when this command stopped colliding with them.
    PM_TraceBox(pm, &trace, ps->origin, mins, maxs, end, ps->clientNum, static_cast<int>(pm->traceMask | 0x2000000u));
    const int hit = trace.fraction < 1.0f ? CM_TraceHitEntityNum(&trace) : ENTITYNUM_NONE;
    // Accepts only entity numbers 0 to 63 other than the player's own. A probe that starts inside
    // something is refused too, since its fraction tells nothing about distance.
    if (hit < 0 || hit >= 64 || hit == ps->clientNum || trace.startSolid)
    {
        cmd->meleeChargeDist = 0;
        cmd->meleeChargeYaw = 0.0f;
        return;
    }
    // The trace gives a first estimate along the probe; the horizontal distance between the two
    // origins replaces it when the callback can supply one.
    float found = reach * trace.fraction;
    float targetOrigin[3];
    if (callbacks->entityOrigin && callbacks->entityOrigin(0, hit, targetOrigin))
    {
        const float dx = targetOrigin[0] - ps->origin[0];
        const float dy = targetOrigin[1] - ps->origin[1];
        found = std::sqrt(dx * dx + dy * dy);
    }
    // The claim is only ever shortened. A claim of 200 with a target 150.3 away becomes 151, and
    // since the result never exceeds the claim it fits the byte.
    if (found < static_cast<float>(cmd->meleeChargeDist))
        cmd->meleeChargeDist = static_cast<uint8_t>(std::ceil(found));
}

void PM_UpdateMeleeCharge(PlayerMoveRecord *pm, PlayerMoveStep *step)
{
    PlayerNetState *ps = pm->playerState;
    if (ps->pm_flags & PMF_MELEE_CHARGE)
        PM_VerifyMeleeChargeTarget(pm);
    if (player_bayonetLaunchDebugging->current.enabled && (pm->command.buttons & BUTTON_MELEE))
    {
        pm->command.meleeChargeDist = 250;
        pm->command.meleeChargeYaw = ps->viewangles[1];
    }

    // Also true when no charge is running, so PM_EndMeleeCharge is called on those steps as well.
    bool ending = !(ps->pm_flags & PMF_MELEE_CHARGE) || ps->pm_type != MOVE_NORMAL || (ps->eFlags & 0x300) ||
                  (ps->pm_flags & (PMF_MANTLING | PMF_ON_LADDER));
    if (!ending)
    {
        int time = 0;
        // Starts from the present velocity, because PM_ComputeMeleeCharge leaves it untouched when
        // the distance is 0.
        float velocity[2] = {ps->velocity[0], ps->velocity[1]};
        // With a bayonet, aim and launch speed are taken from the command anew each step, so the
        // charge follows its target. Without one they are computed once, when no charge time is
        // set, and friction does the rest.
        if (bg_moveSeams.weaponHasBayonet(ps))
        {
            ps->meleeChargeYaw = pm->command.meleeChargeYaw;
            ps->meleeChargeDist = pm->command.meleeChargeDist;
            PM_ComputeMeleeCharge(ps, &time, velocity);
            ps->meleeChargeTime = time;
            ps->velocity[0] = velocity[0];
            ps->velocity[1] = velocity[1];
        }
        else if (ps->meleeChargeTime == 0)
        {
            PM_ComputeMeleeCharge(ps, &time, velocity);
            ps->meleeChargeTime = time;
            ps->velocity[0] = velocity[0];
            ps->velocity[1] = velocity[1];
        }
        ps->meleeChargeTime -= step->msec;

        if (player_bayonetLaunchProof->current.enabled)
        {
            const float cap = player_bayonetLaunchZCap->current.value;
            const float horizontal = std::sqrt(ps->velocity[0] * ps->velocity[0] + ps->velocity[1] * ps->velocity[1]);
            // Limits how far a charge can throw the player upward: first by the fixed cap, then by
            // the horizontal speed. Reaching either limit ends the charge.
            if (ps->velocity[2] > cap)
            {
                ps->velocity[2] = cap;
                ending = true;
            }
            else if (ps->velocity[2] > horizontal)
            {
                ps->velocity[2] = horizontal;
                ending = true;
            }
        }
        if (ps->meleeChargeTime <= 0)
            ending = true;
    }
    if (!ending)
        return;
    PM_EndMeleeCharge(ps);
}

void PM_ComputeMeleeCharge(PlayerNetState *ps, int *time, float velocity[2])
{
    float distance = static_cast<float>(ps->meleeChargeDist);
    if (ps->meleeChargeDist == 0)
    {
        *time = -1;
        return;
    }
    // Stops short of the target by the bayonet distance. A target nearer than that makes the
    // distance negative.
    if (bg_moveSeams.weaponHasBayonet(ps))
        distance -= static_cast<float>(player_bayonetTargetDist->current.integer);
    const float frictionRate = player_meleeChargeFriction->current.value;
    // The speed from which constant friction stops the player after exactly this distance. With
    // friction 1200 and distance 150, it is the root of 360000, or 600, lasting 500 ms. A negative
    // distance gives a backward speed instead of the root of a negative number.
    const float speed =
        distance >= 0.0f ? std::sqrt(2.0f * frictionRate * distance) : -std::sqrt(-2.0f * frictionRate * distance);
    // A zero friction would make the charge endless: it then takes no time.
    *time = frictionRate > 0.0f ? static_cast<int>(std::fabs(speed) / frictionRate * 1000.0f) : 0;
    float forward[3];
    Math_YawToVectors(ps->meleeChargeYaw, forward, nullptr);
    velocity[0] = forward[0] * speed;
    velocity[1] = forward[1] * speed;
}
