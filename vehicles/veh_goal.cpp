// Scripted movement: flying or driving to a goal point, hovering about it,
// following the curve of setplanegoalpos and coasting on after it.
#include "vehicles/veh_local.h"

#include "game/game.h"
#include "universal/com_error.h"
#include "universal/com_math.h"
#include "universal/curves.h"
#include "universal/math_vector.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr float HEADING_LIMIT = 30.0f;  // degrees off the desired yaw that give no forward speed
// Degrees within which the yaw counts as being on goalYaw when VEH_MoveToGoal decides about the
// goal_yaw note.
constexpr float YAW_EPSILON = 0.001f;
// BodyLean needs both pitch and roll within this many degrees, and both their rates within the
// next limit, before a hover counts as settled.
constexpr float HOVER_SETTLED_ANGLE = 5.0f;
constexpr float HOVER_SETTLED_RATE = 3.0f;
// With a hover radius set, arrival needs a speed below this as well as a position inside the
// radius.
constexpr float GOAL_HOVER_SPEED = 2.0f * VEH_MPH_TO_UNITS;

VehicleNotifyObserver veh_notifyObserver;

// The observer hears each note, even a zero one or one for a vehicle whose entity is not found;
// the entity itself is told only about nonzero notes.
void Notify(const VehicleState *veh, uint32_t note)
{
    if (veh_notifyObserver)
        veh_notifyObserver(veh->ownerEntNum, note);
    gentity *ent = G_EntityByNumber(veh->ownerEntNum);
    if (ent && note)
        G_NotifyEntity(ent, note, 0);
}

// Moves value toward target by at most step (step taken as a size).
float MoveToward(float value, float target, float step)
{
    // The sign of step is dropped, so a negative rate also moves toward the target. From 3 toward
    // 10 by 4 gives 7, and the next call stops at 10 instead of 11.
    step = std::fabs(step);
    if (value < target)
        return std::min(value + step, target);
    return std::max(value - step, target);
}

float HorizontalLength(const float v[3]) { return std::sqrt(v[0] * v[0] + v[1] * v[1]); }

// One step of an angle and its rate toward a target angle: brakes when the
// turn still to go fits into the braking distance (less the overshoot),
// otherwise accelerates toward the largest rate.
void RateStep(float *angle, float *rate, float target, float maxRate, float accel, float decel, float overshoot)
{
    // The wrapped difference makes the turn go the short way round, so from 170 to -170 the error
    // is 20 and not -340.
    const float e = Math_WrapAngle180(target - *angle);
    const float r = *rate;
    if (e == 0.0f && r == 0.0f)
        return;
    float rateTarget, step;
    // The braking distance is rate squared over twice decel. At rate 20 and decel 40 that is 5
    // degrees, and an overshoot of 0.2 shortens it to 4, so braking starts later and the angle can
    // run past the target. A rate pointing away from the target fails the sign test and is turned
    // round with accel instead.
    const bool braking = decel > 0.0f && e * r >= 0.0f &&
                         std::fabs(e) <= std::fabs(r) / 2.0f * (std::fabs(r) / decel) * (1.0f - overshoot);
    if (braking)
    {
        rateTarget = 0.0f;
        step = decel * VEH_TICK_SECONDS;
    }
    else
    {
        rateTarget = e < 0.0f ? -maxRate : maxRate;
        step = accel * VEH_TICK_SECONDS;
    }
    // Snaps to the target when this tick's step could cancel the whole rate and the target is
    // nearer than one tick of travel. Without it the angle could keep stepping back and forth
    // across the target.
    if (step > std::fabs(r) && std::fabs(e) < std::fabs(r) * VEH_TICK_SECONDS)
    {
        *angle = target;
        *rate = 0.0f;
        return;
    }
    *rate = MoveToward(r, rateTarget, step);
    *angle = Math_WrapAngle180(*angle + *rate * VEH_TICK_SECONDS);
}

// Wraps RateStep for yaw and keeps the overshoot state between ticks. VEH_MoveToGoal sets
// yawOvershooting when the yaw rate changes sign.
void YawStep(VehicleState *veh, float desiredYaw, bool allowOvershoot)
{
    // A changed desired yaw starts a fresh turn at full rates, so the flag from the previous turn
    // must not carry over.
    if (desiredYaw != veh->yawGoalPrev)
    {
        veh->yawOvershooting = 0;
        veh->yawGoalPrev = desiredYaw;
    }
    // Once past the target the turn back uses a fifth of both rates, so a yawAccel of 60 acts as
    // 12 and the swing back is gentle.
    const float scale = veh->yawOvershooting ? 0.2f : 1.0f;
    const float overshoot = allowOvershoot && (veh->goalYawActive || veh->targetYawActive) ? veh->yawOvershoot : 0.0f;
    RateStep(&veh->angles[1], &veh->angularVelocity[1], desiredYaw, veh->yawSpeed, veh->yawAccel * scale,
             veh->yawDecel * scale, overshoot);
}

// Pitch and roll lean into the acceleration and the air drag.
void BodyLean(VehicleState *veh, bool hovering)
{
    const VehicleTypeDef *def = G_VehicleDefByIndex(veh->defIndex);
    const float horizontalSpeed = HorizontalLength(veh->velocity);
    float drag[3] = {0.0f, 0.0f, 0.0f};
    if (horizontalSpeed > 0.0f && veh->airResistance > 0.0f)
    {
        const float v = std::min(horizontalSpeed, veh->airResistance);
        // Drag grows with the square of the speed and tops out at 5 once the speed reaches
        // airResistance; at half of airResistance it is 1.25.
        const float size = 5.0f * (v / veh->airResistance) * (v / veh->airResistance);
        drag[0] = veh->velocity[0] / horizontalSpeed * size;
        drag[1] = veh->velocity[1] / horizontalSpeed * size;
    }
    float g[3];
    Math_AddVec3(veh->linearAccel, drag, g);
    // linearAccel holds a velocity change per tick, so dividing by the tick length makes it
    // comparable with the per-second accel of the definition.
    const float G = HorizontalLength(g) / VEH_TICK_SECONDS;
    float n[3];
    Math_NormalizeVec3(g, n);

    const float defAccel = def->accel;
    const float F = defAccel > 0.0f ? std::clamp(G, 0.0f, defAccel) / defAccel : 0.0f;
    float response = 1.0f;
    // horizontalSpeed / G is about the seconds left until standstill. The lean fades once that
    // falls below a limit that runs from 3.5 at F = 0 to 2.5 at F = 1; with F = 1 and 1.25 seconds
    // left the response is 0.5. This brings the body level as the stop completes.
    if (veh->stopping && G > 0.0f)
        response = std::min(1.0f, (horizontalSpeed / G) / ((1.0f - F) * 3.5f + F * 2.5f));
    const float leanScale = (1.0f - F) * 0.1f + F;

    // hoverSettled is a latch: once the body has been calm it stays set through later lean, and
    // only leaving the hover clears it. Until then the lean still uses the travelling accel, so
    // the body can level out quickly on arrival.
    if (!hovering)
        veh->hoverSettled = 0;
    else if (std::fabs(veh->angles[0]) <= HOVER_SETTLED_ANGLE && std::fabs(veh->angles[2]) <= HOVER_SETTLED_ANGLE &&
             std::fabs(veh->angularVelocity[0]) <= HOVER_SETTLED_RATE &&
             std::fabs(veh->angularVelocity[2]) <= HOVER_SETTLED_RATE)
        veh->hoverSettled = 1;
    const float budget = hovering && veh->hoverSettled ? veh->hoverAccel : veh->accel;
    const float P = defAccel > 0.0f ? std::clamp(budget / defAccel, 0.0f, 1.0f) : 0.0f;
    // The angular acceleration runs from 1 at P = 0 to 45 at P = 1, so P = 0.5 gives 23. It does
    // not reach zero, so the body can level out even without any accel budget.
    const float Q = 45.0f * P + (1.0f - P);

    const float yaw = veh->angles[1] * static_cast<float>(M_PI / 180.0);
    const float sinYaw = std::sin(yaw), cosYaw = std::cos(yaw);
    // Splits the lean direction by heading: the part along the nose drives pitch, the part across
    // it drives roll. At yaw 0 a pull along +x is all pitch and a pull along +y is all negative
    // roll.
    const float pitchTarget = (n[1] * sinYaw + n[0] * cosYaw) * response * veh->maxPitch * leanScale;
    const float rollTarget = (n[0] * sinYaw - n[1] * cosYaw) * response * veh->maxRoll * leanScale;
    RateStep(&veh->angles[0], &veh->angularVelocity[0], pitchTarget, veh->pitchSpeed, Q, 0.4f * Q, 0.0f);
    RateStep(&veh->angles[2], &veh->angularVelocity[2], rollTarget, veh->rollSpeed, Q, 0.4f * Q, 0.0f);
}

// A negative curveSlot means that no curve is held. Resetting it after the free makes a second
// call harmless to the slot.
void ReleaseCurve(VehicleState *veh)
{
    if (veh->curveSlot >= 0)
        Curve_FreeSlot(veh->curveSlot);
    veh->curveSlot = -1;
}

// Moves along the curve by distance instead of by time: it finds the curve fraction that matches
// this tick's travel, places the vehicle there and takes heading and velocity from a sample
// slightly further on. Needs a valid curveSlot, which VEH_ScriptedMoveStep checks.
void CurveStep(VehicleState *veh)
{
    float newSpeed = veh->stopping ? MoveToward(veh->speed, 0.0f, veh->decel * VEH_TICK_SECONDS)
                                   : MoveToward(veh->speed, veh->goalSpeed, veh->accel * VEH_TICK_SECONDS);
    const float d = newSpeed * VEH_TICK_SECONDS;

    const float t0 = veh->curveProgress;
    float t = t0, sum = 0.0f;
    float previous[3];
    Math_CopyVec3(veh->origin, previous);
    // Adds up chords between samples until they cover the distance d or the curve ends. The test
    // on curveStep prevents an endless loop, since t would not advance with a step of zero.
    while (sum < d && t < 1.0f && veh->curveStep > 0.0f)
    {
        t = std::min(t + veh->curveStep, 1.0f);
        float point[3];
        Curve_EvaluateAtFraction(veh->curveSlot, t, point);
        sum += Math_DistanceVec3(point, previous);
        Math_CopyVec3(point, previous);
    }
    // Takes the share of the sampled stretch that d covers. From t0 = 0.30 with a curveStep of
    // 0.01, chords of 10 and d = 15, two samples give sum = 20 and t = 0.32, so progress becomes
    // 0.30 + 0.75 * 0.02 = 0.315.
    if (d > 0.0f && sum > 0.0f)
        veh->curveProgress = t0 + (d / sum) * (t - t0);
    bool ended = false;
    // Progress is held one curveStep short of the end so that the look-ahead sample below stays at
    // or under fraction 1 and differs from the origin sample.
    if (veh->curveProgress + veh->curveStep > 1.0f)
    {
        veh->curveProgress = 1.0f - veh->curveStep;
        ended = true;
    }

    float ahead[3], direction[3], angles[3];
    Curve_EvaluateAtFraction(veh->curveSlot, veh->curveProgress, veh->origin);
    Curve_EvaluateAtFraction(veh->curveSlot, veh->curveProgress + veh->curveStep, ahead);
    // The old angles must be saved before they are overwritten, as the banking below compares the
    // old and new yaw.
    Math_CopyVec3(veh->angles, veh->prevAngles);
    Math_SubtractVec3(ahead, veh->origin, direction);
    Math_NormalizeVec3(direction, direction);
    Math_DirectionToAngles(direction, angles);
    veh->angles[0] = angles[0];
    veh->angles[1] = angles[1];

    // Banks one degree per tick in the direction of the turn, after the first fifth of the curve.
    // A steady turn of 3 degrees per tick aims at 6, and starting from 0 the roll stops at 4,
    // where the gap is no longer above 2.
    if (!veh->barrelRollActive && veh->curveProgress > 0.2f)
    {
        const float turned = veh->prevAngles[1] - veh->angles[1];
        float &roll = veh->angles[2];
        if (turned > 0.0f && roll <= veh->maxRoll && std::fabs(2.0f * turned - roll) > 2.0f)
            roll += 1.0f;
        else if (turned < 0.0f && roll >= -veh->maxRoll && std::fabs(2.0f * turned - roll) > 2.0f)
            roll -= 1.0f;
    }
    if (veh->barrelRollActive)
    {
        if (G_VehicleDefByIndex(veh->defIndex)->type != VEH_TYPE_PLANE)
            Com_RaiseError(ERR_DROP, "\025Vehicle type has to be plane to set Roll. \n");
        if (!(veh->flags & VEH_FLAG_GOAL_ACTIVE) || (veh->moveMode != 3 && veh->moveMode != 4))
            Com_RaiseError(ERR_DROP, "\025Can not set roll on non moving plane. \n");
        veh->barrelRollTime += VEH_TICK_SECONDS;
        // The phase runs from 0 to 90 degrees over the duration, so the roll starts fast and eases
        // into barrelRollAngle. Halfway through, an angle of 360 has reached about 255. A duration
        // of zero uses 90 at once, avoiding the division.
        const float phase =
            veh->barrelRollDuration > 0.0f ? veh->barrelRollTime * 90.0f / veh->barrelRollDuration : 90.0f;
        veh->angles[2] = Math_WrapAngle360(veh->barrelRollAngle * std::sin(phase * static_cast<float>(M_PI / 180.0)));
        if (veh->barrelRollTime >= veh->barrelRollDuration)
            veh->barrelRollActive = 0.0f;
    }

    veh->speed = newSpeed;
    // This velocity is also what mode 4 coasts on with after the curve has ended.
    Math_ScaleVec3(direction, newSpeed, veh->velocity);

    if (veh->curveProgress + veh->curveStep >= 1.0f || ended)
    {
        // The mode changes and the slot is freed before the note goes out, so an observer reacting
        // to curve_end already sees the coasting state.
        veh->moveMode = 4;
        ReleaseCurve(veh);
        veh->curveProgress = 0.0f;
        Notify(veh, scr_const.curve_end);
    }
}
}  // namespace

// One tick of horizontal travel toward goal, used for both modes 1 and 2; goal[2] is not read. The
// order is yaw, wanted speed, limited velocity change w, corrections to w, position, lean and
// finally the notes. Distances in the notes are those from before the move.
void VEH_MoveToGoal(VehicleState *veh, const float goal[3], const float *lookAtOrigin)
{
    const VehicleTypeDef *def = G_VehicleDefByIndex(veh->defIndex);
    const bool tank = def->type == VEH_TYPE_TANK;
    const bool hovering = veh->moveMode == 2;

    const float dx = goal[0] - veh->origin[0], dy = goal[1] - veh->origin[1];
    const float dist = std::sqrt(dx * dx + dy * dy);
    float u[3] = {0.0f, 0.0f, 0.0f};
    if (dist > 0.0f)
    {
        u[0] = dx / dist;
        u[1] = dy / dist;
    }
    // Ends here because u has no direction at distance zero and the code below divides by dist.
    if (dist == 0.0f)
    {
        veh->velocity[0] = veh->velocity[1] = veh->velocity[2] = 0.0f;
        if (tank)
            VEH_UpdateGroundPlane(veh, true);
        return;
    }
    const float desiredYaw = VEH_AirYawGoal(veh, u, lookAtOrigin);
    YawStep(veh, desiredYaw, !tank);

    // Braking for a stop at the goal: h is the part of the tick spent under power.
    float h = VEH_TICK_SECONDS;
    if (veh->stopAtGoal)
    {
        const float next = MoveToward(veh->speed, veh->goalSpeed, veh->accel * VEH_TICK_SECONDS);
        // Stopping distance is speed squared over twice decel, so 100 units per second with a
        // decel of 50 needs 100 units.
        const float brakeDist = veh->decel > 0.0f ? next * next / (2.0f * veh->decel) : 0.0f;
        // The test looks one tick ahead, so that braking begins in the tick in which the braking
        // point is crossed. A vehicle at rest is never marked as stopping, otherwise it could not
        // set off.
        if (brakeDist < dist - VEH_TICK_SECONDS * next || veh->speed <= 0.0f)
            veh->stopping = 0;
        else
        {
            veh->stopping = 1;
            // Time before the braking point is spent at the old velocity and only the remainder is
            // braked. With dist 102, brakeDist 100 and speed 100, the first 0.02 seconds are taken
            // off h.
            if (brakeDist < dist)
                h = std::clamp(VEH_TICK_SECONDS - (dist - brakeDist) / veh->speed, 0.0f, VEH_TICK_SECONDS);
        }
    }

    const float yawError = Math_WrapAngle180(desiredYaw - veh->angles[1]);
    // Wanted speed falls off linearly with the heading error left after the yaw step: 15 degrees
    // off gives 0.5, and 30 or more gives 0.
    const float k = std::fabs(yawError) < HEADING_LIMIT ? 1.0f - std::fabs(yawError) / HEADING_LIMIT : 0.0f;

    float speedGoal = veh->goalSpeed, a = veh->accel, r = veh->decel;
    if (hovering)
    {
        speedGoal = veh->hoverSpeed;
        a = veh->hoverAccel;
        r = veh->hoverAccel / 2.0f;
    }
    float s;
    if (!veh->stopping)
        s = MoveToward(veh->speed, speedGoal, a * h);
    else
    {
        s = MoveToward(veh->speed, 0.0f, r * h);
        // The limit on w further down uses a, so it has to hold the braking rate while stopping.
        a = r;
    }
    s *= k;

    float w[3];
    for (int i = 0; i < 3; i++)
        w[i] = s * u[i] - veh->velocity[i];
    const float horizontalSpeed = HorizontalLength(veh->velocity);
    // While the vehicle is still below its goal speed, a change of direction should not cost
    // speed, so the part of w against the current velocity is removed. With velocity (10, 0) and a
    // wanted (6, 8), w goes from (-4, 8) to (0, 8).
    if (!veh->stopping && veh->speed <= veh->goalSpeed && s * Math_DotVec3(u, veh->velocity) > 0.0f &&
        Math_DotVec3(w, veh->velocity) < 0.0f && horizontalSpeed > 0.0f)
    {
        const float along[2] = {veh->velocity[0] / horizontalSpeed, veh->velocity[1] / horizontalSpeed};
        const float part = w[0] * along[0] + w[1] * along[1];
        w[0] -= part * along[0];
        w[1] -= part * along[1];
    }
    // The largest velocity change allowed in the powered part of the tick. With k = 0 this cuts w
    // to nothing, although the corrections below can still alter it.
    const float limit = k * a * h;
    const float wLength = Math_LengthVec3(w);
    if (wLength > limit)
        Math_ScaleVec3(w, wLength > 0.0f ? limit / wLength : 0.0f, w);

    if (!hovering && dist >= 1.0f)
    {
        const float v = horizontalSpeed;
        const float sum[2] = {veh->velocity[0] + w[0], veh->velocity[1] + w[1]};
        const float m = std::sqrt(sum[0] * sum[0] + sum[1] * sum[1]);
        if (veh->stopAtGoal && m > 0.0f)
        {
            // The speed lost in one tick by the constant braking that would stop exactly at the
            // goal: v = 100 at 500 units is 10 per second. It replaces the computed change when
            // that change in speed is smaller.
            const float slowing = v * v / (2.0f * dist) * VEH_TICK_SECONDS;
            if (std::fabs(m - v) < slowing)
            {
                const float scale = (v - slowing) / m;
                w[0] = sum[0] * scale - veh->velocity[0];
                w[1] = sum[1] * scale - veh->velocity[1];
            }
        }
        else if (v > 0.0f)
        {
            const float cross = std::fabs(dx * veh->velocity[1] - dy * veh->velocity[0]);
            // Dividing both sides by dist shows the meaning: the velocity across the line to the
            // goal must exceed 1 unit per second before the turn is checked.
            if (cross > dist)
            {
                const float q = cross / v;
                const float p = (dx * veh->velocity[0] + dy * veh->velocity[1]) / v;
                // Radius of the circle that touches the current course and passes through the
                // goal, with p the distance ahead and q the distance to the side. For p = 30 and q
                // = 10 it is 1000 / 20 = 50.
                const float radius = (p * p + q * q) / (2.0f * q);
                // Holding that circle takes an acceleration of v * v / radius. If the available k
                // * a is less, the vehicle would miss the goal, so it loses speed along its
                // course, capped at v per second before turningAbility is applied.
                if (radius > 1.0f && k * a * radius < v * v)
                {
                    const float z = std::min(v * v / radius, v);
                    const float c = -(z / v) * VEH_TICK_SECONDS * (veh->stopAtGoal ? 1.0f : veh->turningAbility);
                    w[0] += veh->velocity[0] * c;
                    w[1] += veh->velocity[1] * c;
                }
            }
        }
    }

    float oldVelocity[3];
    // The position update needs the velocity from before the change, both for the unpowered part
    // of the tick and for the average.
    Math_CopyVec3(veh->velocity, oldVelocity);
    Math_AddVec3(veh->velocity, w, veh->velocity);
    veh->speed = Math_LengthVec3(veh->velocity);
    if (tank)
    {
        float forward[3];
        Math_AnglesToVectors(veh->angles, forward, nullptr, nullptr);
        // A tank moves only where it points: the speed is kept but the direction is replaced by
        // its facing, so it cannot slide sideways.
        Math_ScaleVec3(forward, veh->speed, veh->velocity);
    }

    // Averages each new change half and half with the previous value, which keeps single-tick
    // jumps out of the lean computed by BodyLean.
    for (int i = 0; i < 3; i++)
        veh->linearAccel[i] += (w[i] - veh->linearAccel[i]) * 0.5f;
    const float accelLength = Math_LengthVec3(veh->linearAccel);
    if (!veh->stopAtGoal && accelLength > limit)
        Math_ScaleVec3(veh->linearAccel, accelLength > 0.0f ? limit / accelLength : 0.0f, veh->linearAccel);

    // The part of the tick before braking runs at the old velocity; the rest, below, uses the mean
    // of the old and new velocity.
    if (h < VEH_TICK_SECONDS)
        Math_MultiplyAddVec3(veh->origin, VEH_TICK_SECONDS - h, oldVelocity, veh->origin);
    for (int i = 0; i < 3; i++)
        veh->origin[i] += (oldVelocity[i] + veh->velocity[i]) * 0.5f * h;

    if (!tank)
    {
        const float yawBefore = veh->angles[1];
        const float rateBefore = veh->angularVelocity[1];
        YawStep(veh, VEH_AirYawGoal(veh, u, lookAtOrigin), true);
        if (veh->goalYawActive)
        {
            // A sign change of the rate means the yaw went past and is coming back, which is what
            // switches YawStep to its slower rates.
            if (rateBefore * veh->angularVelocity[1] < 0.0f)
                veh->yawOvershooting = 1;
            const float before = Math_WrapAngle180(yawBefore - veh->goalYaw);
            const float now = Math_WrapAngle180(veh->angles[1] - veh->goalYaw);
            // Sends the note on crossing goalYaw or on landing within YAW_EPSILON of it, for
            // example from 2 degrees on one side to 1 on the other. A yaw already there before the
            // step sends nothing, so holding the angle does not repeat the note.
            if (std::fabs(before) > YAW_EPSILON && (before * now < 0.0f || std::fabs(now) <= YAW_EPSILON))
                Notify(veh, scr_const.goal_yaw);
        }
        BodyLean(veh, hovering);
    }
    else
        VEH_UpdateGroundPlane(veh, true);

    // Arrival was already reported on the change to mode 2, so hovering must not reach the goal
    // notes again.
    if (hovering)
        return;
    if (veh->nearGoalNotifyDist != 0.0f && dist < veh->nearGoalNotifyDist)
        Notify(veh, scr_const.near_goal);
    if (!veh->stopAtGoal)
    {
        // A fly-through reports the goal when one tick at the new speed covers the distance; the
        // mode is left alone and the vehicle keeps moving.
        if (veh->speed * VEH_TICK_SECONDS >= dist)
            Notify(veh, scr_const.goal);
    }
    else if (veh->hoverRadius == 0.0f)
    {
        // With no hover radius, arrival waits for a speed of exactly zero.
        if ((!veh->stopping && dist != 0.0f) || veh->speed != 0.0f)
            return;
        veh->moveMode = 2;
        veh->linearAccel[0] = veh->linearAccel[1] = veh->linearAccel[2] = 0.0f;
        veh->velocity[0] = veh->velocity[1] = veh->velocity[2] = 0.0f;
        Notify(veh, scr_const.goal);
    }
    else if (dist <= veh->hoverRadius && veh->speed < GOAL_HOVER_SPEED)
    {
        // Arriving within a radius keeps the remaining velocity, so the hover takes over from a
        // slow drift.
        veh->moveMode = 2;
        Notify(veh, scr_const.goal);
    }
}

// Advances the vehicle by one tick according to moveMode: 1 travels to goalPos, 2 hovers about it,
// 3 follows the curve and 4 coasts straight on. Other modes leave the vehicle alone.
void VEH_ScriptedMoveStep(VehicleState *veh, const float *lookAtOrigin, float (*randomRange)(float, float))
{
    switch (veh->moveMode)
    {
    case 1:
        VEH_MoveToGoal(veh, veh->goalPos, lookAtOrigin);
        break;
    case 2: {
        float target[3];
        Math_AddVec3(veh->goalPos, veh->hoverOffset, target);
        VEH_MoveToGoal(veh, target, lookAtOrigin);
        const float away[2] = {target[0] - veh->origin[0], target[1] - veh->origin[1]};
        // A new hover offset is picked once the vehicle is within a quarter of the radius of the
        // current one. The -0.5 term pulls back across the goal: with radius 100 and offset 60 the
        // next lies between -130 and 70.
        if (std::sqrt(away[0] * away[0] + away[1] * away[1]) < veh->hoverRadius / 4.0f || veh->hoverRadius == 0.0f)
        {
            for (float &offset : veh->hoverOffset)
                offset =
                    veh->hoverRadius == 0.0f ? 0.0f : -0.5f * offset + randomRange(-veh->hoverRadius, veh->hoverRadius);
        }
        break;
    }
    case 3:
        if (veh->curveSlot >= 0)
            CurveStep(veh);
        break;
    case 4: {
        float direction[3];
        Math_NormalizeVec3(veh->velocity, direction);
        // Coasting leaves speed and velocity unchanged, so the vehicle continues in a straight
        // line until the mode is changed elsewhere.
        Math_MultiplyAddVec3(veh->origin, veh->speed * VEH_TICK_SECONDS, direction, veh->origin);
        break;
    }
    default:
        break;
    }
}

// Builds the curve and sets curveSlot and curveLength only; moveMode, curveProgress and curveStep
// are left to the caller. Returns false for an empty list or when no slot is available.
bool VEH_BuildPlaneGoalCurve(VehicleState *veh, const float (*points)[3], int count)
{
    if (count <= 0)
        return false;
    const int slot = Curve_AllocSlot();
    // Overwrites curveSlot, so a curve still held has to be released with VEH_ReleaseCurve
    // beforehand.
    veh->curveSlot = slot;
    if (slot < 0)
        return false;
    const float L = Math_DistanceVec3(veh->origin, points[0]);
    float forward[3], c1[3], c2[3];
    Math_AnglesToVectors(veh->angles, forward, nullptr, nullptr);
    // Two lead-in points straight ahead of the nose, at 5 and 10 percent of the distance to the
    // first goal point, make the curve leave along the current heading. For a distance of 1000
    // they lie 50 and 100 units ahead.
    Math_MultiplyAddVec3(veh->origin, 0.05f * L, forward, c1);
    Math_MultiplyAddVec3(veh->origin, 0.1f * L, forward, c2);
    Curve_AddTimedPoint(slot, veh->origin, 0.0f);
    Curve_AddTimedPoint(slot, c1, 0.1f);
    Curve_AddTimedPoint(slot, c2, 0.1f);
    const float *previous = c2;
    for (int i = 0; i < count; i++)
    {
        // Time is taken from the previous point, which for the first goal point is the second
        // lead-in point: 900 units at a goalSpeed of 300 give 2.7. A goalSpeed of zero gives 0
        // instead of a division by zero.
        const float time =
            veh->goalSpeed > 0.0f ? 0.9f * Math_DistanceVec3(previous, points[i]) / veh->goalSpeed : 0.0f;
        Curve_AddTimedPoint(slot, points[i], time);
        previous = points[i];
    }
    Curve_Finish(slot);
    // The length is read only after Curve_Finish, when all the points are in.
    veh->curveLength = Curve_GetLength(slot);
    return true;
}

void VEH_ReleaseCurve(VehicleState *veh) { ReleaseCurve(veh); }

// There is one observer for all vehicles; setting another replaces it, and an empty one switches
// the calls off.
void VEH_SetNotifyObserver(VehicleNotifyObserver observer) { veh_notifyObserver = observer; }
