// Small operations of the vehicle think and the flight models: a ground
// driver's input as accelerations, body jolts, the yaw an air vehicle turns
// to and freeing a vehicle stuck in solid.
#include "vehicles/veh_local.h"

#include "collision/collision.h"
#include "universal/com_math.h"
#include "universal/math_vector.h"

#include <algorithm>
#include <cmath>

namespace
{
// The limit must not be negative, since std::clamp needs its lower bound at or below its upper
// one.
float Clamp(float value, float limit) { return std::clamp(value, -limit, limit); }

// The stick fraction scales the whole speed, not just the gain. With a speed of 100 and a gain of
// 10 per tick, input 127 aims at 110, input 64 at about 55 and input -127 at 90, so a half-pushed
// stick slows a fast vehicle.
float ForwardTarget(float current, float accel, int input)
{
    const float fraction = std::fabs(static_cast<float>(input)) / 127.0f;
    if (input >= 1)
        return fraction * (current + accel * VEH_TICK_SECONDS);
    if (input == 0)
        return 0.0f;
    return fraction * (current - accel * VEH_TICK_SECONDS);
}
}  // namespace

void VEH_GroundDriverInput(const VehicleState *veh, int forward, int right, int look, float viewYaw,
                           float linearAccel[3], float angularAccel[3])
{
    // The index must name a loaded definition, because the lookup returns null for others and the
    // result is used directly.
    const VehicleTypeDef *def = G_VehicleDefByIndex(veh->defIndex);
    float topSpeed;
    float accel;
    // While a jolt runs, its own speed and acceleration limits replace those of the definition and
    // the override.
    if (veh->joltTime > 0.0f)
    {
        topSpeed = veh->joltMaxSpeed;
        accel = veh->joltAccel;
    }
    else
    {
        topSpeed = veh->maxSpeedOverride > 0.0f ? veh->maxSpeedOverride : def->maxSpeed;
        accel = def->accel;
    }

    const float speed = veh->localVelocity[0];
    const float target = ForwardTarget(speed, accel, forward);
    // The target is capped first, then the change needed within one tick is turned into an
    // acceleration and capped too. With no input the target is 0, so the vehicle brakes at up to
    // accel.
    linearAccel[0] = Clamp((Clamp(target, topSpeed) - speed) / VEH_TICK_SECONDS, accel);
    // Sideways speed is always driven towards zero.
    linearAccel[1] = Clamp(-veh->localVelocity[1] / VEH_TICK_SECONDS, accel);
    const float up = veh->localVelocity[2];
    // Vertical speed is left alone within the top speed: the difference is then 0, and only the
    // excess is taken off.
    linearAccel[2] = Clamp((Clamp(up, topSpeed) - up) / VEH_TICK_SECONDS, accel);

    const float yawRate = veh->angularVelocity[1];
    if (look < 1)
    {
        const float fraction = std::fabs(static_cast<float>(right)) / 127.0f;
        float targetRate = 0.0f;
        // A positive right input lowers the yaw rate and a negative one raises it; zero brings the
        // rate back to 0.
        if (right < 0)
            targetRate = fraction * (yawRate + def->rotAccel * VEH_TICK_SECONDS);
        else if (right > 0)
            targetRate = fraction * (yawRate - def->rotAccel * VEH_TICK_SECONDS);
        angularAccel[1] = Clamp((Clamp(targetRate, def->rotRate) - yawRate) / VEH_TICK_SECONDS, def->rotAccel);
    }
    else
    {
        // The rate that would reach the view yaw in a single tick, measured from the previous
        // angles. It is capped by rotRate, but the acceleration that follows is not capped by
        // rotAccel, unlike in the steering branch.
        const float turn = Math_WrapAngle180(viewYaw - veh->prevAngles[1]) / VEH_TICK_SECONDS;
        angularAccel[1] = (Clamp(turn, def->rotRate) - yawRate) / VEH_TICK_SECONDS;
    }
    angularAccel[0] = Clamp(-veh->angularVelocity[0] / VEH_TICK_SECONDS, def->rotAccel);
    angularAccel[2] = Clamp(-veh->angularVelocity[2] / VEH_TICK_SECONDS, def->rotAccel);
}

void VEH_JoltFromDirection(VehicleState *veh, const float direction[3], float scale, float speedFactor, float accel)
{
    const VehicleTypeDef *def = G_VehicleDefByIndex(veh->defIndex);
    if (def->isNitrous)
        return;
    float axis[3][3];
    Math_AnglesToAxisMatrix(veh->angles, axis);
    float jolt[2] = {Math_DotVec3(direction, axis[0]), -Math_DotVec3(direction, axis[1])};
    // Only the direction within the body's forward and side axes counts; normalising it leaves the
    // strength to amount alone.
    Math_NormalizeVec2(jolt);
    const float amount = std::clamp(scale, 0.0f, 1.0f);
    veh->joltBodyAngles[0] = jolt[0] * amount * def->maxBodyPitch;
    veh->joltBodyAngles[1] = jolt[1] * amount * def->maxBodyRoll;
    veh->joltTime = 1.3f;
    veh->joltPhase = 0.0f;
    // The cap is relative to the speed at the moment of the jolt: a factor of 0.5 at speed 400
    // holds VEH_GroundDriverInput to 200 while joltTime is above zero.
    veh->joltMaxSpeed = speedFactor * veh->speed;
    veh->joltAccel = accel;
}

// The first rule that applies wins: a look-at point, the goal yaw near a stop, the target yaw, the
// direction of movement and last the present yaw.
float VEH_AirYawGoal(const VehicleState *veh, const float moveDir[3], const float *lookAtOrigin)
{
    if (lookAtOrigin)
    {
        const float toward[2] = {lookAtOrigin[0] - veh->origin[0], lookAtOrigin[1] - veh->origin[1]};
        return Math_YawOfVec2(toward);
    }
    if (veh->goalYawActive && (veh->stopping || veh->moveMode == 2))
    {
        // Turns to the goal yaw only once the turn needs at least the time left to stop. With
        // yawSpeed 90 and yawAccel 90, turnTime is 2 s and covers 90 degrees; 150 degrees left
        // need about 2.67 s. At speed 300 and decel 100 the stop takes 3 s, so it is too early; at
        // speed 250 it takes 2.5 s and the goal yaw is returned.
        const float timeToStop = veh->speed / veh->decel;
        const float turnTime = veh->yawSpeed / veh->yawAccel * 2.0f;
        float wanted = turnTime;
        if (timeToStop > turnTime)
        {
            const float turned = turnTime * veh->yawSpeed / 2.0f;
            const float left = std::fabs(Math_WrapAngle180(veh->goalYaw - veh->angles[1]));
            if (turned < left)
                wanted = turnTime + (left - turned) / veh->yawSpeed;
        }
        if (wanted >= timeToStop)
            return veh->goalYaw;
    }
    if (veh->targetYawActive)
        return veh->targetYaw;
    if (veh->moveMode != 2)
        return Math_YawOfVec2(moveDir);
    return veh->angles[1];
}

// On failure neither the origin nor trace is changed.
bool VEH_UnstickFromSolid(TraceResult *trace, VehicleState *veh)
{
    static const int8_t offsets[26][3] = {
        {0, 0, 1},   {-1, 0, 1},   {0, -1, 1},  {1, 0, 1},   {0, 1, 1},   {-1, 0, 0}, {0, -1, 0},
        {1, 0, 0},   {0, 1, 0},    {0, 0, -1},  {-1, 0, -1}, {0, -1, -1}, {1, 0, -1}, {0, 1, -1},
        {-1, -1, 1}, {1, -1, 1},   {1, 1, 1},   {-1, 1, 1},  {-1, -1, 0}, {1, -1, 0}, {1, 1, 0},
        {-1, 1, 0},  {-1, -1, -1}, {1, -1, -1}, {1, 1, -1},  {-1, 1, -1},
    };
    // The table holds the 26 neighbours one unit away, and the first free one wins, so straight up
    // is tried before any other.
    for (const int8_t *offset : offsets)
    {
        float candidate[3];
        for (int k = 0; k < 3; k++)
            candidate[k] = veh->origin[k] + offset[k];
        TraceResult probe;
        // Start and end are the same point, so the trace only tells whether the box overlaps
        // something there.
        VEH_TraceBox(&probe, veh, candidate, candidate);
        if (probe.startSolid)
            continue;
        Math_CopyVec3(candidate, veh->origin);
        // Lets the vehicle settle by up to one unit from the free spot, stopping where the trace
        // does.
        const float below[3] = {candidate[0], candidate[1], candidate[2] - 1.0f};
        VEH_TraceBox(trace, veh, candidate, below);
        VEH_TraceEnd(candidate, below, trace->fraction, veh->origin);
        return true;
    }
    return false;
}

namespace
{
// A jitter period in milliseconds from seconds; a missing or non-finite
// value takes the default, and a period stays within an hour.
int32_t JitterPeriodMs(const float *seconds, int32_t defaultMs)
{
    if (!seconds || !std::isfinite(*seconds))
        return defaultMs;
    // Clamping before the conversion keeps the result between 0 and 3600000: 2.5 seconds give 2500
    // and a negative value gives 0.
    return static_cast<int32_t>(std::clamp(*seconds, 0.0f, 3600.0f) * 1000.0f);
}
}  // namespace

void VEH_SetHoverJitter(VehicleState *veh, const float amplitude[3], const float *minSeconds, const float *maxSeconds)
{
    VehicleHoverJitter &jitter = veh->hoverJitter;
    for (int k = 0; k < 3; k++)
        jitter.amplitude[k] = std::isfinite(amplitude[k]) ? amplitude[k] : 0.0f;
    jitter.minPeriod = JitterPeriodMs(minSeconds, 500);
    jitter.maxPeriod = JitterPeriodMs(maxSeconds, 1000);
    jitter.nextChangeTime = 0;
}
