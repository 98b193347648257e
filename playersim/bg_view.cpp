// View angles and lean: the command's angles become the player's view,
// limited by the pitch limits, the game's clamp range, the ladder and mantle
// caps and the prone body; leaning follows its buttons as far as a trace
// lets the eye move sideways.
#include "playersim/bg_local.h"

#include "universal/com_math.h"

#include <cmath>

namespace
{
constexpr float SHORT_TO_DEGREES = 0.0054931640625f;  // 360 / 65536
constexpr float PRONE_TURN_RATE = 55.0f;              // degrees a second of the prone body
constexpr float PRONE_HALF_WIDTH = 15.0f;
constexpr float PRONE_HEIGHT = 30.0f;
constexpr int LEAN_TRACE_MASK = 0x3818813;

float PM_CommandAngle(const InputCommand *cmd, int axis)
{
    return static_cast<float>(static_cast<int16_t>(cmd->angles[axis] & 0xFFFF)) * SHORT_TO_DEGREES;
}

// Sets a view angle and moves delta_angles by the same amount, so that the
// same command gives the same view next step.
void PM_MoveViewAngle(PlayerNetState *ps, int axis, float newAngle)
{
    const float move = Math_WrappedAngleDifference(newAngle, ps->viewangles[axis]);
    ps->viewangles[axis] = newAngle;
    ps->delta_angles[axis] += move;
}

// Keeps a view angle within range degrees of a centre; a range of 180 or more is no limit.
void PM_ClampViewAxis(PlayerNetState *ps, int axis, float centre, float range)
{
    if (range >= 180.0f)
        return;
    const float d = Math_WrappedAngleDifference(centre, ps->viewangles[axis]);
    if (d > range)
        PM_MoveViewAngle(ps, axis, Math_WrapAngle360(centre - range));
    else if (d < -range)
        PM_MoveViewAngle(ps, axis, Math_WrapAngle360(centre + range));
}

bool PM_IsProne(const PlayerNetState *ps)
{
    return ps->viewHeightTarget == VIEWHEIGHT_PRONE ||
           (ps->viewHeightTarget == VIEWHEIGHT_LAST_STAND && ps->waterLevel == 0);
}

bool PM_ProneFits(PlayerNetState *ps, uint8_t row, float yaw, float feetDistance)
{
    return BG_TestProneSpace(ps->clientNum, ps->origin, PRONE_HALF_WIDTH, PRONE_HEIGHT, yaw, &ps->fTorsoPitch,
                             &ps->fWaistPitch, true, ps->groundEntityNum != ENTITYNUM_NONE, true, row, 0, feetDistance);
}

// The prone body at yaw c, twisted by e (c less the view's yaw, wrapped):
// the feet swing out by the part of the twist that the torso does not take.
bool PM_TwistedBodyFits(PlayerNetState *ps, uint8_t row, float c, float e)
{
    const float share = std::fabs(e) / 240.0f;
    const float k = 1.0f - share;
    return PM_ProneFits(ps, row, Math_WrapAngle360(c - e * k), 50.0f * k + 45.0f * share);
}

// The prone body at yaw c while the view looks at viewYaw.
bool PM_ProneBodyFits(PlayerNetState *ps, uint8_t row, float c, float viewYaw)
{
    return PM_TwistedBodyFits(ps, row, c, Math_WrappedAngleDifference(c, viewYaw));
}

float PM_MoveAngleToward(float from, float to, float amount)
{
    const float d = Math_WrappedAngleDifference(to, from);
    if (std::fabs(d) <= amount)
        return to;
    return from + (d > 0.0f ? amount : -amount);
}

void PM_ApplyProneView(PlayerNetState *ps, float msec, const InputCommand *cmd, uint8_t row, float yawBefore,
                       float yawWanted)
{
    bool blocked = false;
    const float cap = bg_prone_yawcap->current.value - 5.0f;
    const float d = Math_WrappedAngleDifference(ps->proneDirection, ps->viewangles[1]);
    const bool moving = cmd->forwardMove != 0 || cmd->rightMove != 0;

    // The body turns after the view.
    if ((moving && d != 0.0f) || std::fabs(d) > cap)
    {
        const float turn = msec * PRONE_TURN_RATE * 0.001f;
        float c =
            std::fabs(d) < turn ? ps->viewangles[1] : PM_MoveAngleToward(ps->proneDirection, ps->viewangles[1], turn);
        bool fits = PM_ProneBodyFits(ps, row, c, ps->viewangles[1]);
        for (int tries = 0; !fits && tries < 360; tries++)
        {
            const float remaining = Math_WrappedAngleDifference(ps->proneDirection, c);
            if (std::fabs(remaining) <= 1.0f)
            {
                c = ps->proneDirection;
                blocked = true;
                fits = PM_ProneBodyFits(ps, row, c, ps->viewangles[1]);
                break;
            }
            c += remaining > 0.0f ? 1.0f : -1.0f;
            fits = PM_ProneBodyFits(ps, row, c, ps->viewangles[1]);
        }
        if (fits && PM_ProneFits(ps, row, ps->viewangles[1], 45.0f) && PM_ProneFits(ps, row, c, 45.0f))
            ps->proneDirection = Math_WrapAngle360(c);
        else
            blocked = true;
    }

    // Where the body cannot stay, the view turns toward it instead.
    if (Math_WrappedAngleDifference(ps->proneDirection, ps->viewangles[1]) != 0.0f)
    {
        float b = ps->proneDirection;
        // The test at b alone gives the same answer while b stays where it
        // is: it is run again only when b moves.  A passing test always
        // writes both pitches, so its pitches are kept and put back instead.
        bool first = false;
        bool firstKnown = false;
        // While b is the body's own yaw its twist is the remaining turn.
        bool atBody = true;
        float firstTorsoPitch = 0.0f;
        float firstWaistPitch = 0.0f;
        for (int tries = 0; tries < 360; tries++)
        {
            if (!firstKnown)
            {
                first = PM_ProneFits(ps, row, b, 45.0f);
                firstKnown = first;
                firstTorsoPitch = ps->fTorsoPitch;
                firstWaistPitch = ps->fWaistPitch;
            }
            else
            {
                ps->fTorsoPitch = firstTorsoPitch;
                ps->fWaistPitch = firstWaistPitch;
            }
            const float remaining = Math_WrappedAngleDifference(ps->proneDirection, ps->viewangles[1]);
            if (first &&
                PM_TwistedBodyFits(ps, row, b, atBody ? remaining : Math_WrappedAngleDifference(b, ps->viewangles[1])))
            {
                ps->proneDirection = Math_WrapAngle360(b);
                break;
            }
            blocked = true;
            const bool last = std::fabs(remaining) <= 1.0f;
            const float move = last ? remaining : (remaining > 0.0f ? 1.0f : -1.0f);
            PM_MoveViewAngle(ps, 1, Math_WrapAngle180(ps->viewangles[1] + move));
            if (!first)
            {
                b = ps->viewangles[1];
                atBody = false;
            }
            if (last)
                break;
        }
    }

    PM_ClampViewAxis(ps, 1, ps->proneDirection, bg_prone_yawcap->current.value);

    if (blocked)
    {
        ps->pm_flags |= PMF_STANCE_BLOCKED;
        const float back = Math_WrappedAngleDifference(yawBefore, ps->viewangles[1]);
        const float wanted = Math_WrappedAngleDifference(yawWanted, ps->viewangles[1]);
        if (std::fabs(back) <= 1.0f && back * wanted > 0.0f)
            PM_MoveViewAngle(ps, 1, Math_WrapAngle180(ps->viewangles[1] + 0.98f * back));
    }

    const float pitchFromTorso = Math_WrappedAngleDifference(ps->viewangles[0], ps->proneTorsoPitch);
    if (pitchFromTorso > 45.0f)
        PM_MoveViewAngle(ps, 0, Math_WrapAngle180(ps->proneTorsoPitch + 45.0f));
    else if (pitchFromTorso < -45.0f)
        PM_MoveViewAngle(ps, 0, Math_WrapAngle180(ps->proneTorsoPitch - 45.0f));
}
}  // namespace

void PM_ClampViewToRange(PlayerNetState *ps)
{
    PM_ClampViewAxis(ps, 0, ps->viewAngleClampBase[0], ps->viewAngleClampRange[0]);
    PM_ClampViewAxis(ps, 1, ps->viewAngleClampBase[1], ps->viewAngleClampRange[1]);
}

void PM_AdjustLean(PlayerNetState *ps, float msec, const InputCommand *cmd, uint8_t callbackRow)
{
    int direction = 0;
    const int lean = cmd->buttons & (BUTTON_LEAN_LEFT | BUTTON_LEAN_RIGHT);
    const bool airborne = ps->groundEntityNum == ENTITYNUM_NONE && ps->pm_type != MOVE_LINKED;
    if (ps->weaponstate != WEAPSTATE_DEPLOYING && lean && !(ps->pm_flags & PMF_FROZEN) && ps->pm_type < MOVE_DEAD &&
        !airborne)
    {
        if (lean == BUTTON_LEAN_LEFT)
            direction = -1;
        else if (lean == BUTTON_LEAN_RIGHT)
            direction = 1;
    }

    if ((ps->eFlags & 0x4000) && ps->vehiclePos >= 1 && ps->vehiclePos <= 4)
    {
        // A passenger's crouch button leans him out of the vehicle.
        const float change = msec / 400.0f;
        if (cmd->buttons & BUTTON_CROUCH)
            ps->leanf = std::fmin(ps->leanf + change, 1.0f);
        else
            ps->leanf = std::fmax(ps->leanf - change, 0.0f);
        return;
    }
    if (ps->eFlags & 0x4300)
        direction = 0;

    const float limit = PM_IsProne(ps) ? 0.25f : 0.5f;
    if (direction == 0)
    {
        const float back = limit * msec / 280.0f;
        if (ps->leanf > 0.0f)
            ps->leanf = std::fmax(ps->leanf - back, 0.0f);
        else if (ps->leanf < 0.0f)
            ps->leanf = std::fmin(ps->leanf + back, 0.0f);
    }
    else if (direction < 0)
    {
        if (ps->leanf > -limit)
            ps->leanf = std::fmax(ps->leanf - limit * msec / 350.0f, -limit);
        else
            ps->leanf = -limit;
    }
    else
    {
        if (ps->leanf < limit)
            ps->leanf = std::fmin(ps->leanf + limit * msec / 350.0f, limit);
        else
            ps->leanf = limit;
    }

    if (ps->leanf == 0.0f)
        return;
    const PlayerMoveCallbacks *callbacks = PM_Callbacks(callbackRow);
    if (!callbacks->trace)
        return;
    const float sign = ps->leanf < 0.0f ? -1.0f : 1.0f;
    const float eye[3] = {ps->origin[0], ps->origin[1], ps->origin[2] + ps->viewHeightCurrent};
    float end[3] = {eye[0], eye[1], eye[2]};
    Math_OffsetAlongRight(end, ps->viewangles[1], sign, 16.0f, 20.0f);
    const float mins[3] = {-8.0f, -8.0f, -8.0f};
    const float maxs[3] = {8.0f, 8.0f, 8.0f};
    TraceResult trace = {};
    trace.fraction = 1.0f;
    callbacks->trace(&trace, eye, mins, maxs, end, ps->clientNum, LEAN_TRACE_MASK, nullptr, 0);
    // The inverse of the lean's shape a (2 - |a|): the amount whose eye stops where the trace did.
    const float allowed = 1.0f - std::sqrt(1.0f - std::fmin(std::fmax(trace.fraction, 0.0f), 1.0f));
    if (std::fabs(ps->leanf) > allowed)
        ps->leanf = sign * allowed;
}

void PM_ApplyViewAngles(PlayerNetState *ps, float msec, InputCommand *cmd, uint8_t callbackRow)
{
    if (ps->pm_type == MOVE_INTERMISSION)
        return;
    if (ps->pm_type == MOVE_DEAD || ps->pm_type == MOVE_DEAD_LINKED)
    {
        PlayerMoveSideState *side = BG_PlayerSideState(ps->clientNum);
        if (side->deathViewYaw == 999.0f)
            side->deathViewYaw = std::trunc(Math_WrapAngle360(PM_CommandAngle(cmd, 1) + ps->delta_angles[1]));
        PM_AdjustLean(ps, msec, cmd, callbackRow);
        return;
    }

    const float yawBefore = ps->viewangles[1];
    const bool passengerLeaning =
        callbackRow == 0 && (ps->eFlags & 0x4000) && ps->vehiclePos >= 1 && ps->vehiclePos <= 4 && ps->leanf != 0.0f;
    for (int axis = 0; axis < 3; axis++)
    {
        const float commandAngle = PM_CommandAngle(cmd, axis);
        float a = Math_WrapAngle180(commandAngle + ps->delta_angles[axis]);
        if (passengerLeaning)
        {
            ps->delta_angles[axis] -= a - ps->viewangles[axis];
            continue;
        }
        if (axis == 0)
        {
            const float down = player_view_pitch_down->current.value;
            const float up = -player_view_pitch_up->current.value;
            if (a > down)
            {
                a = down;
                ps->delta_angles[0] = down - commandAngle;
            }
            else if (a < up)
            {
                a = up;
                ps->delta_angles[0] = up - commandAngle;
            }
        }
        ps->viewangles[axis] = a;
    }
    const float yawWanted = ps->viewangles[1];

    if (ps->eFlags & 0x4300)
    {
        const bool seated = (ps->eFlags & 0x4000) && ps->vehiclePos >= 0 && ps->vehiclePos <= 4;
        if (seated)
            PM_AdjustLean(ps, msec, cmd, callbackRow);
        // The game's own row leaves a seated player's view to the vehicle;
        // turrets and deployed weapons are clamped on every row.
        if (callbackRow == 1 && seated)
            return;
        PM_ClampViewToRange(ps);
        return;
    }
    if (ps->pm_flags & PMF_MANTLING)
    {
        Mantle_CapViewYaw(ps);
        return;
    }
    if ((ps->pm_flags & PMF_ON_LADDER) && ps->groundEntityNum == ENTITYNUM_NONE &&
        bg_ladder_yawcap->current.value != 0.0f)
    {
        const float ladderFacing[2] = {ps->vLadderVec[0], ps->vLadderVec[1]};
        PM_ClampViewAxis(ps, 1, Math_YawOfVec2(ladderFacing) + 180.0f, bg_ladder_yawcap->current.value);
    }
    // A prone player who needs a revive is not held by the prone body.
    if ((ps->pm_flags & PMF_PRONE) && !BG_ClientNeedsRevive(ps->clientNum))
        PM_ApplyProneView(ps, msec, cmd, callbackRow, yawBefore, yawWanted);
    if (ps->pm_type != MOVE_NOCLIP && ps->pm_type != MOVE_UFO && ps->pm_type != MOVE_SPECTATOR)
        PM_AdjustLean(ps, msec, cmd, callbackRow);
}

void PM_ApplyViewAnglesStep(PlayerMoveRecord *pm, PlayerMoveStep *step)
{
    PM_ApplyViewAngles(pm->playerState, static_cast<float>(step->msec), &pm->command, pm->callbackRow);
}
