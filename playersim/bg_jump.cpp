// Jumping: the take-off from the ground or a ladder, the height limit of a
// jump, the extra step-up near the top of the arc, and the slowdown after
// landing from a jump.
#include "playersim/bg_local.h"

#include "universal/com_math.h"

#include <cmath>

// Turns a fresh press of the jump button into upward speed, keeps the climb within jump_height of
// the take-off, and slows the player once he lands. The functions meet in the player state: the
// take-off records jumpOriginZ and sets PMF_JUMPED, the step-up functions measure against that
// height, and the landing functions keep a time in pm_time that raises friction and weakens the
// next jump. Jump_DeclareDvars has to run first, because the records are read without a null test.
const DvarRecord *jump_height;
const DvarRecord *jump_stepSize;
const DvarRecord *jump_slowdownEnable;
const DvarRecord *jump_ladderPushVel;
const DvarRecord *jump_spreadAdd;
const DvarRecord *player_push_enabled;

namespace
{
constexpr int JUMP_REPEAT_MSEC = 500;
constexpr int JUMP_SLOWDOWN_MSEC = 1800;
constexpr int JUMP_SLOWDOWN_RAMP_MSEC = 1700;

// How much the landing slowdown left in pm_time weakens a jump or raises
// friction: 1 + 1.5 x pm_time / 1700, at most 2.5.
float Jump_SlowdownFactor(int pmTime)
{
    if (!jump_slowdownEnable->current.enabled)
        return 1.0f;
    // A pm_time of 850 gives 1.75; from 1700 up to the full 1800 the factor stays at 2.5.
    if (pmTime < JUMP_SLOWDOWN_RAMP_MSEC)
        return 1.0f + static_cast<float>(pmTime) * 1.5f * 0.00058823527f;
    return 2.5f;
}
}  // namespace

void Jump_DeclareDvars()
{
    jump_height =
        Dvar_DeclareFloat("jump_height", 39.0f, 0.0f, 1000.0f, 0x180, "The maximum height of a player's jump");
    jump_stepSize =
        Dvar_DeclareFloat("jump_stepSize", 18.0f, 0.0f, 64.0f, 0x180, "The maximum step up to the top of a jump arc");
    jump_slowdownEnable = Dvar_DeclareBool("jump_slowdownEnable", true, 0x180, "Slow player movement after jumping");
    jump_ladderPushVel =
        Dvar_DeclareFloat("jump_ladderPushVel", 128.0f, 0.0f, 1024.0f, 0x180, "The velocity of a jump off of a ladder");
    jump_spreadAdd = Dvar_DeclareFloat("jump_spreadAdd", 64.0f, 0.0f, 512.0f, 0x180,
                                       "The amount of spread scale to add as a side effect of jumping");
    player_push_enabled = Dvar_DeclareBool("player_push_enabled", true, 0x80,
                                           "pushes a player 1 inch along the trace normal if startsolid flag is set");
}

bool Jump_TryStart(PlayerMoveRecord *pm, PlayerMoveStep *step)
{
    PlayerNetState *ps = pm->playerState;
    // The time since the last jump is taken in 64 bits, so that times far apart cannot overflow
    // the subtraction.
    if ((ps->pm_flags & PMF_NO_JUMP) ||
        static_cast<int64_t>(pm->command.serverTime) - ps->jumpTime < JUMP_REPEAT_MSEC ||
        (ps->pm_flags & (PMF_RESPAWN_HOLD | PMF_MANTLING)) || ps->pm_type >= MOVE_DEAD ||
        BG_GetPlayerStance(ps) != STANCE_STAND || !(pm->command.buttons & BUTTON_JUMP))
        return false;
    // Every jump needs a new press of the button.
    if (pm->previousCommand.buttons & BUTTON_JUMP)
    {
        // Whatever reads this command later in the step then sees no jump press either.
        pm->command.buttons &= ~BUTTON_JUMP;
        return false;
    }

    // The speed that just reaches height h under gravity g is sqrt(2gh); a height of 39 and a
    // gravity of 800 give about 250.
    float speedSq = 2.0f * jump_height->current.value * static_cast<float>(ps->gravity);
    // This has to read pm_time before it is zeroed below. Dividing the squared speed divides the
    // height itself, so a factor of 2.5 turns a jump of 39 into one of 15.6.
    if ((ps->pm_flags & PMF_JUMPED) && ps->pm_time <= JUMP_SLOWDOWN_MSEC)
        speedSq /= Jump_SlowdownFactor(ps->pm_time);

    step->walking = 0;
    step->groundPlane = 0;
    step->almostOnGround = 0;
    ps->groundEntityNum = ENTITYNUM_NONE;
    ps->jumpTime = pm->command.serverTime;
    ps->jumpOriginZ = ps->origin[2];
    ps->velocity[2] = std::sqrt(speedSq);

    ps->pm_flags &= ~(PMF_LANDING_TIMER | PMF_KNOCKBACK_TIMER);
    ps->pm_flags |= PMF_JUMPED;
    ps->pm_time = 0;
    ps->sprintState.sprintButtonUpRequired = 0;
    ps->aimSpreadScale += jump_spreadAdd->current.value;
    if (ps->aimSpreadScale > 255.0f)
        ps->aimSpreadScale = 255.0f;

    // The ladder flag is still needed here for the event's surface; it is cleared only after the
    // push below.
    if (ps->pm_flags & PMF_ON_LADDER)
    {
        BG_QueuePlayerEventWithParm(EV_JUMP, SURFACE_LADDER, ps);
    }
    else
    {
        const int surface = PM_GroundSurfaceType(ps, step->groundTrace.surfaceFlags);
        if (surface)
            BG_QueuePlayerEventWithParm(EV_JUMP, surface, ps);
    }

    if (ps->pm_flags & PMF_ON_LADDER)
    {
        // Three quarters of the speed leaves about 56% of the height.
        ps->velocity[2] *= 0.75f;
        float push[3] = {step->forward[0], step->forward[1], 0.0f};
        Math_NormalizeVec3(push, push);
        // Facing the ladder: push away from it instead, mirrored at its plane.
        if (Math_DotVec3(step->forward, ps->vLadderVec) < 0.0f)
        {
            // With push (1, 0) and a ladder vector of (-1, 0), d is -1 and the result is (-1, 0).
            const float d = Math_DotVec3(push, ps->vLadderVec);
            Math_MultiplyAddVec3(push, -2.0f * d, ps->vLadderVec, push);
            Math_NormalizeVec3(push, push);
        }
        ps->velocity[0] = push[0] * jump_ladderPushVel->current.value;
        ps->velocity[1] = push[1] * jump_ladderPushVel->current.value;
        ps->pm_flags &= ~PMF_ON_LADDER;
    }

    bg_moveSeams.fireAnimEvent(ps, pm->command.forwardMove < 0 ? "JUMPBK" : "JUMP", true);
    return true;
}

void Jump_ClearJumpedFlag(PlayerNetState *ps)
{
    ps->pm_flags &= ~PMF_JUMPED;
    ps->jumpOriginZ = 0.0f;
}

// Limits a step-up in mid-jump to what is left below the top of the arc. At 30 above the take-off
// with a height of 39, a step of 18 shrinks to 9. On false stepHeight is left unwritten.
bool Jump_ComputeStepUp(PlayerNetState *ps, const float start[3], float *stepHeight)
{
    const float top = ps->jumpOriginZ + jump_height->current.value;
    if (top <= start[2])
        return false;
    *stepHeight = jump_stepSize->current.value;
    if (start[2] + *stepHeight > top)
        *stepHeight = top - start[2];
    return true;
}

bool Jump_HasPassedMaxHeight(const PlayerNetState *ps)
{
    return ps->origin[2] >= ps->jumpOriginZ + jump_height->current.value;
}

void Jump_CapStepUpVelocity(PlayerNetState *ps, const float originBeforeStep[3])
{
    if (ps->origin[2] - originBeforeStep[2] <= 0.0f)
        return;
    const float room = ps->jumpOriginZ + jump_height->current.value - ps->origin[2];
    // This also catches a player already above the limit, whose negative room must not reach the
    // square root.
    if (room < 0.1f)
    {
        ps->velocity[2] = 0.0f;
        return;
    }
    // The take-off formula applied to the remaining room, so that a step-up does not add to the
    // height of the jump.
    const float cap = std::sqrt(2.0f * room * static_cast<float>(ps->gravity));
    if (ps->velocity[2] > cap)
        ps->velocity[2] = cap;
}

void Jump_SlowOnLanding(PlayerNetState *ps)
{
    float factor;
    if (ps->pm_time > JUMP_SLOWDOWN_MSEC)
    {
        Jump_ClearJumpedFlag(ps);
        factor = 0.65f;
    }
    else if (ps->pm_time > 0)
    {
        // A slowdown is already running, so the speed is not cut a second time.
        factor = 1.0f;
    }
    else if (ps->origin[2] < ps->jumpOriginZ + 18.0f)
    {
        ps->pm_time = JUMP_SLOWDOWN_MSEC;
        factor = 0.65f;
    }
    else
    {
        // A landing 18 or more above the take-off costs more speed at once but gets a shorter
        // time.
        ps->pm_time = 1200;
        factor = 0.5f;
    }
    if (jump_slowdownEnable->current.enabled)
        Math_ScaleVec3(ps->velocity, factor, ps->velocity);
}

float Jump_FrictionScale(PlayerNetState *ps)
{
    // The slowdowns started here never exceed 1800, so a larger value ends the jumped state
    // instead of scaling friction.
    if (ps->pm_time > JUMP_SLOWDOWN_MSEC)
    {
        Jump_ClearJumpedFlag(ps);
        return 1.0f;
    }
    return Jump_SlowdownFactor(ps->pm_time);
}

void Jump_BeginLandingSlowdown(PlayerNetState *ps)
{
    // A time already running in pm_time is left alone.
    if (ps->pm_time == 0)
    {
        ps->pm_flags |= PMF_JUMPED;
        ps->pm_time = JUMP_SLOWDOWN_MSEC;
    }
}
