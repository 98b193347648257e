// The player helicopter's flight model: a local-frame velocity controller
// with separate forward, side and vertical limits, a yaw-rate controller, a
// two-axis tilt spring with momentum, the hover jitter, soft collisions and
// the collision notifications; and its dvars.
#include "vehicles/veh_local.h"

#include "game/game.h"
#include "script/script.h"
#include "universal/com_math.h"
#include "universal/dvar.h"
#include "universal/math_vector.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace
{
constexpr uint16_t HELI_DVAR_FLAGS = 0x80;

// These pointers start out null and are filled by Helicopter_RegisterDvars, which has to run
// before the functions below that read them.
const DvarRecord *vehHelicopterMaxSpeed;
const DvarRecord *vehHelicopterMaxSpeedVertical;
const DvarRecord *vehHelicopterMaxAccel;
const DvarRecord *vehHelicopterMaxAccelVertical;
const DvarRecord *vehHelicopterMaxYawRate;
const DvarRecord *vehHelicopterMaxYawAccel;
const DvarRecord *vehHelicopterMaxPitch;
const DvarRecord *vehHelicopterMaxRoll;
const DvarRecord *vehHelicopterLookaheadTime;
const DvarRecord *vehHelicopterHoverSpeedThreshold;
const DvarRecord *vehHelicopterRightStickDeadzone;
const DvarRecord *vehHelicopterStrafeDeadzone;
const DvarRecord *vehHelicopterScaleMovement;
const DvarRecord *vehHelicopterSoftCollisions;
const DvarRecord *vehHelicopterDecelerationFwd;
const DvarRecord *vehHelicopterDecelerationSide;
const DvarRecord *vehHelicopterInvertUpDown;
const DvarRecord *vehHelicopterYawOnLeftStick;
const DvarRecord *vehHelicopterTiltSpeed;
const DvarRecord *vehHelicopterTiltFromAcceleration;
const DvarRecord *vehHelicopterTiltFromDeceleration;
const DvarRecord *vehHelicopterTiltFromVelocity;
const DvarRecord *vehHelicopterTiltFromControllerAxes;
const DvarRecord *vehHelicopterTiltFromFwdAndYaw;
const DvarRecord *vehHelicopterTiltFromFwdAndYaw_VelAtMaxTilt;
const DvarRecord *vehHelicopterJitterJerkyness;
const DvarRecord *vehHelicopterHeadSwayDontSwayTheTurret;
const DvarRecord *vehHelicopterTiltMomentum;
const DvarRecord *vehHelicopterYawAltitudeControls;

float F(const DvarRecord *dvar) { return Dvar_GetFloat(dvar); }

// The pilot's sticks: forward and side of the left stick, vertical, and the
// right stick's yaw axis.  Nothing feeds a stick on this server.
struct HelicopterSticks
{
    float forward, side, vertical, yaw;
};

// Applies the dead zones and the movement scaling to the raw axes.
HelicopterSticks ShapeSticks(float leftX, float leftY, float vertical, float rightX)
{
    HelicopterSticks sticks{leftY, leftX, vertical, rightX};
    const float length = std::sqrt(leftX * leftX + leftY * leftY);
    const float larger = std::max(std::fabs(leftX), std::fabs(leftY));
    if (length > 0.0f && larger > 0.0f)
    {
        // Rescales the pair so that its length equals the larger raw axis. A full diagonal of 1
        // and 1 becomes about 0.71 and 0.71, so flying diagonally asks for no more than full
        // speed.
        sticks.forward = leftY / length * larger;
        sticks.side = leftX / length * larger;
    }
    if (std::fabs(sticks.side) < F(vehHelicopterStrafeDeadzone))
        sticks.side = 0.0f;
    // Favours the dominant axis: 0.8 forward with 0.4 to the side differ by 0.4, so the side drops
    // to 0.24. Equal axes have no difference and stay as they are.
    if (Dvar_GetBool(vehHelicopterScaleMovement))
    {
        const float difference = std::fabs(std::fabs(sticks.forward) - std::fabs(sticks.side));
        if (std::fabs(sticks.forward) < std::fabs(sticks.side))
            sticks.forward *= 1.0f - difference;
        else
            sticks.side *= 1.0f - difference;
    }
    // Vertical and yaw share one dead zone but are tested separately, so a small drift on one does
    // not disturb the other.
    if (std::fabs(sticks.vertical) < F(vehHelicopterRightStickDeadzone))
        sticks.vertical = 0.0f;
    if (std::fabs(sticks.yaw) < F(vehHelicopterRightStickDeadzone))
        sticks.yaw = 0.0f;
    return sticks;
}

// The rows of axis are the helicopter's local axes in world coordinates. Pitch and roll are left
// at zero, so leaning the body does not turn horizontal acceleration into climb.
void YawFrame(float yaw, float axis[3][3])
{
    const float angles[3] = {0.0f, yaw, 0.0f};
    Math_AnglesToAxisMatrix(angles, axis);
}

// Advances the hover jitter one frame; adds nothing while its periods are unset.
void UpdateJitter(VehicleState *veh, int levelTime, int (*randomInt)(int, int), float (*randomFloat)(float, float))
{
    VehicleHoverJitter &jitter = veh->hoverJitter;
    // The lower bound also keeps 50 / period at or below 1 for periods of at least minPeriod, so
    // one step does not jump past its target.
    if (jitter.minPeriod < 50)
        jitter.minPeriod = 50;
    if (levelTime >= jitter.nextChangeTime)
    {
        // The inner maximum handles a maxPeriod below minPeriod, and the outer one keeps the
        // division below away from zero.
        const int period = std::max(randomInt(jitter.minPeriod, std::max(jitter.minPeriod, jitter.maxPeriod)), 1);
        jitter.nextChangeTime = levelTime + period;
        for (int k = 0; k < 3; k++)
        {
            const float target = randomFloat(-jitter.amplitude[k], jitter.amplitude[k]);
            // Spreads the way to the new target over the period in slices of 50. From 1 to 3 with
            // a period of 500 the step is 0.2, so ten calls reach the target.
            jitter.step[k] = (target - jitter.targetOffset[k]) * 50.0f / static_cast<float>(period);
        }
    }
    for (int k = 0; k < 3; k++)
    {
        jitter.targetOffset[k] += jitter.step[k];
        jitter.current[k] = Math_DecayTowards(jitter.targetOffset[k], jitter.current[k],
                                              F(vehHelicopterJitterJerkyness), VEH_TICK_SECONDS);
    }
}

}  // namespace

// Has to run once before flight, since it fills the pointers read by VEH_HelicopterFly,
// VEH_PredictCollision and VEH_HelicopterTiltFromAngles.
void Helicopter_RegisterDvars()
{
    // Shortens the float declarations: flags default to HELI_DVAR_FLAGS and the upper bound to
    // FLT_MAX, and only the dead zones pass a bound of their own.
    auto num = [](const char *name, float value, float min, const char *description, uint16_t flags = HELI_DVAR_FLAGS,
                  float max = FLT_MAX) { return Dvar_DeclareFloat(name, value, min, max, flags, description); };
    // Speeds and accelerations are entered in MPH and converted with VEH_MPH_TO_UNITS where they
    // are read. The floor of 0.01 matters because the flight code divides by the maximum speed.
    vehHelicopterMaxSpeed =
        num("vehHelicopterMaxSpeed", 150.0f, 0.01f, "Maximum horizontal speed of the player helicopter (in MPH)");
    vehHelicopterMaxSpeedVertical =
        num("vehHelicopterMaxSpeedVertical", 65.0f, 0.01f, "Maximum vertical speed of the player helicopter (in MPH)");
    vehHelicopterMaxAccel = num("vehHelicopterMaxAccel", 45.0f, 0.01f,
                                "Maximum horizontal acceleration of the player helicopter (in MPH per second)");
    vehHelicopterMaxAccelVertical = num("vehHelicopterMaxAccelVertical", 30.0f, 0.01f,
                                        "Maximum vertical acceleration of the player helicopter (in MPH per second)");
    vehHelicopterMaxYawRate =
        num("vehHelicopterMaxYawRate", 120.0f, 0.01f, "Maximum yaw speed of the player helicopter");
    vehHelicopterMaxYawAccel =
        num("vehHelicopterMaxYawAccel", 90.0f, 0.01f, "Maximum yaw acceleration of the player helicopter");
    vehHelicopterMaxPitch = num("vehHelicopterMaxPitch", 35.0f, 0.01f, "Maximum pitch of the player helicopter");
    vehHelicopterMaxRoll = num("vehHelicopterMaxRoll", 35.0f, 0.01f, "Maximum roll of the player helicopter");
    vehHelicopterLookaheadTime =
        num("vehHelicopterLookaheadTime", 1.0f, 0.01f,
            "How far ahead (in seconds) the player helicopter looks ahead, to avoid hard collisions.  (Like driving "
            "down the highway, you should keep 2 seconds distance between you and the vehicle in front of you)");
    // Unlike the maximum speeds this is compared directly with the velocity, so it is in world
    // units per second and not in MPH.
    vehHelicopterHoverSpeedThreshold =
        num("vehHelicopterHoverSpeedThreshold", 400.0f, 0.01f,
            "The speed below which the player helicopter begins to jitter the tilt, for hovering");
    // The axis is compared by size, so the bound of 1 already silences everything short of full
    // deflection.
    vehHelicopterRightStickDeadzone =
        num("vehHelicopterRightStickDeadzone", 0.3f, 0.01f,
            "Dead-zone for the axes of the right thumbstick.  This helps to better control the two axes separately.",
            HELI_DVAR_FLAGS, 1.0f);
    vehHelicopterStrafeDeadzone =
        num("vehHelicopterStrafeDeadzone", 0.3f, 0.01f,
            "Dead-zone so that you can fly straight forward easily without accidentally strafing (and thus rolling).",
            HELI_DVAR_FLAGS, 1.0f);
    vehHelicopterScaleMovement = Dvar_DeclareBool("vehHelicopterScaleMovement", true, HELI_DVAR_FLAGS,
                                                  "Scales down the smaller of the left stick axes.");
    vehHelicopterSoftCollisions =
        Dvar_DeclareBool("vehHelicopterSoftCollisions", false, HELI_DVAR_FLAGS,
                         "Player helicopters have soft collisions (slow down before they collide).");
    // Multiplies the forward approach rate: with the default limits 45 / 150 = 0.3, and 0.5 of
    // that gives 0.15 per second for slowing down.
    vehHelicopterDecelerationFwd =
        num("vehHelicopterDecelerationFwd", 0.5f, 0.0f,
            "Set the deceleration of the player helicopter (as a fraction of acceleration) in the direction the "
            "chopper is facing.  So 1.0 makes it equal to the acceleration.");
    vehHelicopterDecelerationSide = num("vehHelicopterDecelerationSide", 1.0f, 0.0f,
                                        "Set the side-to-side deceleration of the player helicopter (as a fraction of "
                                        "acceleration).  So 1.0 makes it equal to the acceleration.");
    vehHelicopterInvertUpDown = Dvar_DeclareBool("vehHelicopterInvertUpDown", false, HELI_DVAR_FLAGS,
                                                 "Invert the altitude control on the player helicopter.");
    vehHelicopterYawOnLeftStick = num("vehHelicopterYawOnLeftStick", 5.0f, 0.0f,
                                      "The yaw speed created by the left stick when pushing the stick diagonally "
                                      "(e.g., moving forward and strafing slightly).");
    vehHelicopterTiltSpeed =
        num("vehHelicopterTiltSpeed", 1.2f, 0.01f, "The rate at which the player helicopter's tilt responds");
    vehHelicopterTiltFromAcceleration =
        num("vehHelicopterTiltFromAcceleration", 2.0f, 0.01f, "The amount of tilt caused by acceleration");
    // Zero is allowed here, as for the other tilt weights below, and takes that term out of the
    // tilt sum.
    vehHelicopterTiltFromDeceleration =
        num("vehHelicopterTiltFromDeceleration", 2.0f, 0.0f, "The amount of tilt caused by deceleration");
    vehHelicopterTiltFromVelocity =
        num("vehHelicopterTiltFromVelocity", 1.0f, 0.0f, "The amount of tilt caused by the current velocity");
    vehHelicopterTiltFromControllerAxes =
        num("vehHelicopterTiltFromControllerAxes", 0.0f, 0.0f,
            "The amount of tilt caused by the desired velocity (i.e., the amount of controller stick deflection)");
    vehHelicopterTiltFromFwdAndYaw =
        num("vehHelicopterTiltFromFwdAndYaw", 0.0f, 0.0f, "The amount of roll caused by yawing while moving forward.");
    // Zero is accepted, but the guarded division then yields 0, so the roll from yawing
    // disappears.
    vehHelicopterTiltFromFwdAndYaw_VelAtMaxTilt =
        num("vehHelicopterTiltFromFwdAndYaw_VelAtMaxTilt", 1.0f, 0.0f,
            "The forward speed (as a fraction of top speed) at which the tilt due to yaw reaches is maximum value.");
    vehHelicopterJitterJerkyness =
        num("vehHelicopterJitterJerkyness", 0.3f, 0.0001f, "Specifies how jerky the tilt jitter should be", 0);
    vehHelicopterHeadSwayDontSwayTheTurret =
        Dvar_DeclareBool("vehHelicopterHeadSwayDontSwayTheTurret", true, 0,
                         "If set, the turret will not fire through the crosshairs, but straight ahead of the vehicle, "
                         "when the player is not freelooking.");
    // The flight code divides by this value for both the spring and the damping, hence a floor
    // above zero.
    vehHelicopterTiltMomentum = num("vehHelicopterTiltMomentum", 0.4f, 0.0001f,
                                    "The amount of rotational momentum the helicopter has with regards to tilting.");
    // The null entry marks the end of the list. The array is static, so it stays valid after this
    // function returns.
    static const char *const yawAltitudeControls[] = {"Altitude and yaw are both controlled by the thumbstick",
                                                      "Altitude: thumbstick         Yaw: bumper buttons",
                                                      "Altitude: bumper buttons     Yaw: thumbstick", nullptr};
    vehHelicopterYawAltitudeControls = Dvar_DeclareEnum("vehHelicopterYawAltitudeControls", yawAltitudeControls, 0,
                                                        HELI_DVAR_FLAGS, "Determines how to control yaw and altitude");
}

// Sweeps the vehicle's box along its current velocity and sends a note if something is in the way.
// At 300 units per second and a look-ahead of 1 second the sweep is 300 units long. The note
// repeats on each call while the course stays blocked.
void VEH_PredictCollision(VehicleState *veh)
{
    const float lookahead = F(vehHelicopterLookaheadTime);
    // Without a look-ahead time or any velocity, the sweep would have no length, so there is
    // nothing to predict.
    if (lookahead == 0.0f || (veh->velocity[0] == 0.0f && veh->velocity[1] == 0.0f && veh->velocity[2] == 0.0f))
        return;
    float end[3];
    Math_MultiplyAddVec3(veh->origin, lookahead, veh->velocity, end);
    TraceResult trace;
    VEH_TraceBox(&trace, veh, veh->origin, end);
    if (trace.fraction < 1.0f)
        VEH_NotifyTwoVectors(veh, scr_const.veh_predictedcollision, trace.normal, veh->velocity);
}

// Advances the flight by one tick. Expects prevAngles to hold the angles the frame starts from,
// and localVelocity, tilt, tiltVelocity and the yaw rate to be those left by the previous call.
// The accelerations are worked out in the yaw-only local frame, turned into the world after the
// new yaw is known, and applied by VEH_SlideMove.
void VEH_HelicopterFly(VehicleState *veh, int levelTime, int (*randomInt)(int, int), float (*randomFloat)(float, float))
{
    // 1. Limits and rates.
    float maxSpeed[3], maxAccel[3];
    // During a jolt a single speed and a single acceleration apply to all three axes in place of
    // the dvars.
    if (veh->joltTime > 0.0f)
    {
        for (int k = 0; k < 3; k++)
        {
            maxSpeed[k] = veh->joltMaxSpeed;
            maxAccel[k] = veh->joltAccel;
        }
    }
    else
    {
        maxSpeed[0] = maxSpeed[1] = F(vehHelicopterMaxSpeed) * VEH_MPH_TO_UNITS;
        maxSpeed[2] = F(vehHelicopterMaxSpeedVertical) * VEH_MPH_TO_UNITS;
        maxAccel[0] = maxAccel[1] = F(vehHelicopterMaxAccel) * VEH_MPH_TO_UNITS;
        maxAccel[2] = F(vehHelicopterMaxAccelVertical) * VEH_MPH_TO_UNITS;
    }
    // Acceleration over top speed gives the rate, per second, at which velocity closes in on its
    // target: 45 / 150 = 0.3 horizontally with the defaults. A jolt speed of zero falls back to 1
    // to avoid dividing by zero.
    float rate[3];
    for (int k = 0; k < 3; k++)
        rate[k] = maxSpeed[k] != 0.0f ? maxAccel[k] / maxSpeed[k] : 1.0f;

    // 2. and 3. The sticks (all zero here) and the local velocity they ask for.
    const HelicopterSticks sticks = ShapeSticks(0.0f, 0.0f, 0.0f, 0.0f);
    float desired[3] = {sticks.forward * maxSpeed[0], sticks.side * maxSpeed[1], 0.0f};
    {
        // Vertical input pushes along the tilted up axis, so climbing while leaning also moves the
        // helicopter sideways. The yaw is zero because desired is in the local frame.
        const float tiltAngles[3] = {veh->prevAngles[0], 0.0f, veh->prevAngles[2]};
        float up[3], unused[3], unused2[3];
        Math_AnglesToVectors(tiltAngles, unused, unused2, up);
        Math_MultiplyAddVec3(desired, sticks.vertical * maxSpeed[2], up, desired);
    }
    const float n = Math_LengthVec3(desired);

    // 4. The part of the local velocity along the wanted direction and the
    // rest.  With no wanted direction the whole velocity is the rest and
    // decays.
    float along[3] = {0.0f, 0.0f, 0.0f}, rest[3];
    float c = 0.0f;
    // Dividing by n is only possible with a wanted direction; otherwise along stays zero and the
    // entire velocity falls into rest.
    if (n > 0.0f)
    {
        float dir[3];
        Math_ScaleVec3(desired, 1.0f / n, dir);
        const float dot = Math_DotVec3(veh->localVelocity, dir);
        Math_ScaleVec3(dir, dot, along);
        // Only the size is kept, so it can be compared with the wanted speed n.
        c = std::fabs(dot);
    }
    Math_SubtractVec3(veh->localVelocity, along, rest);

    float accel[3], accelerating[2] = {0.0f, 0.0f}, decelerating[2] = {0.0f, 0.0f};
    const float decelFraction[2] = {F(vehHelicopterDecelerationFwd), F(vehHelicopterDecelerationSide)};
    for (int k = 0; k < 2; k++)
    {
        // Index 0 is forward and 1 is the side, so each axis can slow down at its own fraction of
        // the acceleration rate.
        const float decelRate = decelFraction[k] * rate[k];
        // Math_DecayTowards returns the velocity after the tick; subtracting the current one and
        // dividing by the tick length turns that into an acceleration that can be clamped.
        const float restDecel =
            (Math_DecayTowards(0.0f, rest[k], decelRate, VEH_TICK_SECONDS) - rest[k]) / VEH_TICK_SECONDS;
        // Below the wanted speed the part along the wanted direction gains speed at the full rate;
        // at or above it the slower deceleration rate applies.
        const float alongRate = c < n ? rate[k] : decelRate;
        const float alongChange =
            (Math_DecayTowards(desired[k], along[k], alongRate, VEH_TICK_SECONDS) - along[k]) / VEH_TICK_SECONDS;
        // The two causes are recorded separately because the tilt gives each its own weight. These
        // values are not clamped, unlike the acceleration that moves the helicopter.
        decelerating[k] = restDecel;
        if (c < n)
            accelerating[k] = alongChange;
        else
            decelerating[k] += alongChange;
        accel[k] = std::clamp(restDecel + alongChange, -maxAccel[k], maxAccel[k]);
    }
    // Vertical motion has no deceleration fraction: it speeds up and slows down at the same rate.
    accel[2] = std::clamp(
        (Math_DecayTowards(desired[2], veh->localVelocity[2], rate[2], VEH_TICK_SECONDS) - veh->localVelocity[2]) /
            VEH_TICK_SECONDS,
        -maxAccel[2], maxAccel[2]);

    // 5. Yaw.
    const float maxYawRate = F(vehHelicopterMaxYawRate), maxYawAccel = F(vehHelicopterMaxYawAccel);
    // A diagonal push on the left stick adds yaw: 0.5 forward and 0.5 sideways with a setting of 5
    // gives -1.25. With either axis at zero the product vanishes.
    const float yawTarget =
        std::clamp(maxYawRate * sticks.yaw - sticks.forward * sticks.side * F(vehHelicopterYawOnLeftStick), -maxYawRate,
                   maxYawRate);
    const float yawRate = veh->angularVelocity[1];
    // The same scheme as for speed: 90 / 120 = 0.75 per second with the default yaw limits.
    const float yawDecayRate = maxYawRate > 0.0f ? maxYawAccel / maxYawRate : 1.0f;
    const float yawAccel =
        std::clamp((Math_DecayTowards(yawTarget, yawRate, yawDecayRate, VEH_TICK_SECONDS) - yawRate) / VEH_TICK_SECONDS,
                   -maxYawAccel, maxYawAccel);

    // 6. The tilt the motion asks for, in the yaw-only frame.
    for (int k = 0; k < 2; k++)
    {
        // Jolt limits may be zero, and the tilt fractions below divide by these values. The
        // accelerations above are already finished, so replacing the limits here affects the tilt
        // alone.
        if (!(maxSpeed[k] > 0.0f))
            maxSpeed[k] = F(vehHelicopterMaxSpeed) * VEH_MPH_TO_UNITS;
        if (!(maxAccel[k] > 0.0f))
            maxAccel[k] = F(vehHelicopterMaxAccel) * VEH_MPH_TO_UNITS;
    }
    auto safeDiv = [](float a, float b) { return b != 0.0f ? a / b : 0.0f; };
    float tiltTarget[2];
    for (int k = 0; k < 2; k++)
    {
        // Sums four fractions of their limits, each with its weight, where 1 stands for full tilt.
        // Half of top speed at weight 1 gives 0.5, and braking at a tenth of the limit at weight 2
        // takes off 0.2, leaving 0.3.
        tiltTarget[k] = safeDiv(veh->localVelocity[k], maxSpeed[k]) * F(vehHelicopterTiltFromVelocity) +
                        safeDiv(desired[k], maxSpeed[k]) * F(vehHelicopterTiltFromControllerAxes) +
                        safeDiv(accelerating[k], maxAccel[k]) * F(vehHelicopterTiltFromAcceleration) +
                        safeDiv(decelerating[k], maxAccel[k]) * F(vehHelicopterTiltFromDeceleration);
        tiltTarget[k] = std::clamp(tiltTarget[k], -1.0f, 1.0f);
    }
    if (veh->localVelocity[0] > 0.0f && yawRate != 0.0f)
    {
        const float atMax = F(vehHelicopterTiltFromFwdAndYaw_VelAtMaxTilt);
        // The effect grows with forward speed until atMax of top speed is reached and then stays
        // level. At full effect, a yaw rate of 60 out of 120 with a weight of 1 shifts the roll
        // target by -0.5.
        const float forwardFraction = std::min(safeDiv(safeDiv(veh->localVelocity[0], maxSpeed[0]), atMax), 1.0f);
        tiltTarget[1] -= safeDiv(yawRate, maxYawRate) * forwardFraction * F(vehHelicopterTiltFromFwdAndYaw);
        tiltTarget[1] = std::clamp(tiltTarget[1], -1.0f, 1.0f);
    }

    // 7. The tilt spring, in the world's horizontal plane.
    float frame[3][3];
    // This frame still has the yaw from before the yaw update further down; it serves both the
    // tilt spring and the angles derived from it.
    YawFrame(veh->angles[1], frame);
    // The tilt is stored along world axes, so when the helicopter turns, the lean keeps its world
    // direction and is divided anew between pitch and roll.
    const float worldTarget[2] = {tiltTarget[0] * frame[0][0] + tiltTarget[1] * frame[1][0],
                                  tiltTarget[0] * frame[0][1] + tiltTarget[1] * frame[1][1]};
    const float momentum = F(vehHelicopterTiltMomentum);
    // With the defaults the spring is 1.2 / 0.4 = 3 and the damping -1 / 0.4 = -2.5, so more
    // momentum weakens both and the tilt responds more sluggishly.
    const float spring = safeDiv(F(vehHelicopterTiltSpeed), momentum);
    const float damping = momentum != 0.0f ? -1.0f / momentum : 0.0f;
    for (int k = 0; k < 2; k++)
    {
        const float old = veh->tiltVelocity[k];
        const float next = old + (spring * (worldTarget[k] - veh->tilt[k]) + damping * old) * VEH_TICK_SECONDS;
        // Uses the mean of the old and new tilt velocity for the position, then keeps the new one
        // for the next tick.
        veh->tilt[k] += (old + next) * 0.5f * VEH_TICK_SECONDS;
        veh->tiltVelocity[k] = next;
        if (veh->tilt[k] >= 1.0f)
        {
            veh->tilt[k] = 1.0f;
            // At the stop only outward velocity is cleared. Velocity leading back from the limit
            // is kept, so the tilt can leave it at once.
            if (next > 0.0f)
                veh->tiltVelocity[k] = 0.0f;
        }
        else if (veh->tilt[k] <= -1.0f)
        {
            veh->tilt[k] = -1.0f;
            if (next < 0.0f)
                veh->tiltVelocity[k] = 0.0f;
        }
    }
    veh->tilt[2] = veh->tiltVelocity[2] = 0.0f;

    // 8. The angles from the tilt, the hover jitter and the yaw.
    veh->angles[0] = (veh->tilt[0] * frame[0][0] + veh->tilt[1] * frame[0][1]) * F(vehHelicopterMaxPitch);
    // The dot product with the second local axis gives the roll share, as the first axis does for
    // pitch; a full tilt of 1 gives the maximum angle.
    veh->angles[2] = (veh->tilt[0] * frame[1][0] + veh->tilt[1] * frame[1][1]) * F(vehHelicopterMaxRoll);
    const float hoverThreshold = F(vehHelicopterHoverSpeedThreshold);
    const float horizontalSpeed = std::sqrt(veh->velocity[0] * veh->velocity[0] + veh->velocity[1] * veh->velocity[1]);
    // Checking the periods here matters, because UpdateJitter raises minPeriod to 50 and would
    // make an unset jitter active.
    if (horizontalSpeed < hoverThreshold && (veh->hoverJitter.minPeriod || veh->hoverJitter.maxPeriod))
    {
        UpdateJitter(veh, levelTime, randomInt, randomFloat);
        // Fades the jitter out with speed: at a threshold of 400 and a speed of 100 it acts at
        // 0.75, and it reaches zero at the threshold, so there is no jump there.
        const float scale = (hoverThreshold - horizontalSpeed) / hoverThreshold;
        veh->angles[0] += veh->hoverJitter.current[0] * scale;
        veh->angles[2] += veh->hoverJitter.current[2] * scale;
    }
    // Yaw is advanced from prevAngles, so whatever angles[1] held during the frame does not add to
    // the turn.
    veh->angularVelocity[1] = yawRate + yawAccel * VEH_TICK_SECONDS;
    veh->angles[1] = Math_WrapAngle180(veh->prevAngles[1] + veh->angularVelocity[1] * VEH_TICK_SECONDS);

    // 9. The acceleration in the world.
    YawFrame(veh->angles[1], frame);
    float worldAccel[3];
    for (int k = 0; k < 3; k++)
        worldAccel[k] = accel[0] * frame[0][k] + accel[1] * frame[1][k] + accel[2] * frame[2][k];

    // 10. Soft collisions: a trial move over the look-ahead time steers away.
    const bool moving = veh->velocity[0] != 0.0f || veh->velocity[1] != 0.0f || veh->velocity[2] != 0.0f;
    const float lookahead = F(vehHelicopterLookaheadTime);
    // The look-ahead must be above zero because the correction below divides by it.
    if (Dvar_GetBool(vehHelicopterSoftCollisions) && moving && lookahead > 0.0f)
    {
        float savedOrigin[3], savedVelocity[3], unblocked[3];
        Math_CopyVec3(veh->origin, savedOrigin);
        Math_CopyVec3(veh->velocity, savedVelocity);
        Math_MultiplyAddVec3(veh->origin, lookahead, veh->velocity, unblocked);
        // VEH_SlideMove covers one tick of velocity, so the velocity is scaled up to make that
        // single tick span the whole look-ahead.
        Math_ScaleVec3(veh->velocity, lookahead / VEH_TICK_SECONDS, veh->velocity);
        const bool blocked = VEH_SlideMove(veh, false);
        float trialEnd[3];
        Math_CopyVec3(veh->origin, trialEnd);
        // The trial has to leave no trace: origin and velocity are put back before anything else
        // uses them, including the correction below, which measures from the real origin.
        Math_CopyVec3(savedOrigin, veh->origin);
        Math_CopyVec3(savedVelocity, veh->velocity);
        float lost[3];
        // The travel that obstacles took away; its direction points into whatever blocked the
        // trial move.
        Math_SubtractVec3(unblocked, trialEnd, lost);
        const float lostLength = Math_LengthVec3(lost);
        // Losses under one unit are ignored, which also keeps the normalisation away from a length
        // near zero.
        if (blocked && lostLength >= 1.0f)
        {
            Math_ScaleVec3(lost, 1.0f / lostLength, lost);
            const float into = Math_DotVec3(worldAccel, lost);
            // Removes only acceleration leading into the obstacle; acceleration along it or away
            // from it stays.
            if (into > 0.0f)
                Math_MultiplyAddVec3(worldAccel, -into, lost, worldAccel);
            // Steers toward the mean velocity of the trial path. If the helicopter flies at 300
            // and the trial gets 200 units in 1 second, the difference of -100 becomes an
            // acceleration of -2000. This is added after the clamps, so it can exceed maxAccel.
            for (int k = 0; k < 3; k++)
                worldAccel[k] += ((trialEnd[k] - veh->origin[k]) / lookahead - veh->velocity[k]) * 20.0f;
        }
    }

    // 11. The move.
    Math_MultiplyAddVec3(veh->velocity, VEH_TICK_SECONDS, worldAccel, veh->velocity);
    if (veh->velocity[0] != 0.0f || veh->velocity[1] != 0.0f || veh->velocity[2] != 0.0f)
    {
        VEH_InvalidateGroundContact();
        float before[3], end[3];
        // The note has to carry the velocity from before the impact, so it is saved ahead of the
        // slide move.
        Math_CopyVec3(veh->velocity, before);
        Math_MultiplyAddVec3(veh->origin, VEH_TICK_SECONDS, veh->velocity, end);
        if (VEH_SlideMove(veh, false))
        {
            float back[3];
            // Points from where the helicopter would have ended up unhindered to where it really
            // is, which is the direction in which the obstacle pushed it back.
            Math_SubtractVec3(veh->origin, end, back);
            Math_NormalizeVec3(back, back);
            VEH_NotifyTwoVectors(veh, scr_const.veh_collision, back, before);
        }
    }

    // 12.
    VEH_PredictCollision(veh);
    // The rows of frame are the local axes, so the dot products give the velocity in local terms.
    // This is the starting point for the next call, and it already includes both the turn and the
    // effect of collisions.
    for (int k = 0; k < 3; k++)
        veh->localVelocity[k] = Math_DotVec3(veh->velocity, frame[k]);
    veh->speed = Math_LengthVec3(veh->velocity);
}

// Goes the opposite way to step 8 of VEH_HelicopterFly, deriving the stored world tilt from the
// present pitch and roll so that the spring starts from the current attitude. At yaw 0 with a
// maximum pitch of 35, a pitch of 17.5 gives a tilt of 0.5 on the first axis, and step 8 turns
// that back into 17.5.
void VEH_HelicopterTiltFromAngles(VehicleState *veh)
{
    float frame[3][3];
    YawFrame(veh->angles[1], frame);
    const float maxPitch = F(vehHelicopterMaxPitch), maxRoll = F(vehHelicopterMaxRoll);
    const float pitch = veh->angles[0] / (veh->angles[0] < maxPitch ? maxPitch : 1.0f);
    const float roll = veh->angles[2] / (veh->angles[2] < maxRoll ? maxRoll : 1.0f);
    for (int k = 0; k < 3; k++)
    {
        veh->tilt[k] = pitch * frame[0][k] + roll * frame[1][k];
        // The spring starts at rest, so no earlier swing carries over into the new tilt.
        veh->tiltVelocity[k] = 0.0f;
    }
    veh->tilt[2] = 0.0f;
}
