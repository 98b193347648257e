// The physics vehicles' per-frame drive: the driver's input (goal driving,
// the tank sticks, the heading controller, the wheeled buttons), the wheels'
// ground probes, drive torque, brakes, steering, suspension and the upright
// constraint, and the pose handed to the vehicle entity.
#include "vehicles/veh_local.h"

#include "collision/collision.h"
#include "game/game.h"
#include "game/g_world.h"
#include "physobjects/physobjects.h"
#include "playersim/playersim.h"
#include "script/script.h"
#include "server/server.h"
#include "universal/com_error.h"
#include "universal/com_string.h"
#include "universal/dvar.h"
#include "universal/math_matrix.h"
#include "universal/math_vector.h"
#include "universal/sys_services.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstring>

namespace
{
// Added to a spinning wheel's angle per second, so a 0.05 s update turns it by 2.
constexpr float PEEL_OUT_SPIN = 40.0f;

// Despite their names, the two friction fields are directions and not axles: frictionFront goes to
// the side grip and frictionRear to the rolling grip of each fitted wheel. PhysVehicle_Update sets
// both before it calls this. A wheel off the ground takes a scale of 1, so the surface recorded
// for it has no effect.
void ApplyFriction(PhysVehicle *rec)
{
    for (int w = 0; w < VEH_WHEEL_COUNT; w++)
    {
        phys_ray *ray = rec->wheels[w];
        if (!ray)
            continue;
        const float scale = PhysVehicle_WheelTouching(ray) ? Com_SurfaceTypeScale(rec->wheelSurfaces[w]) : 1.0f;
        ray->settings[PHYS_WHEEL_SIDE_GRIP] = rec->frictionFront * scale;
        ray->settings[PHYS_WHEEL_ROLLING_GRIP] = rec->frictionRear * scale;
    }
}

// Creates the constraint on first use and keeps it on the record. If creation yields null, the
// next update tries again. Damping and strength are rewritten on each call and scaled by mass, so
// tuning values act alike on light and heavy vehicles.
void EnsureUpright(PhysVehicle *rec, phys_body *body)
{
    const PhysVehicleTuning &t = PhysVehicle_TuningOf(rec);
    if (!rec->upright)
        rec->upright = phys_world_create_vehicle_b(body, phys_world_fixed_body());
    if (!rec->upright)
        return;
    rec->upright->damping = t.rollResistance * t.bodyMass;
    rec->upright->strength = t.uprightStrength * t.bodyMass;
}

// The driver's view yaw, for the heading controller: the seat-0 occupant's,
// 0 with the seat empty.
float DriverViewYaw(const PhysVehicle *rec)
{
    const PlayerNetState *driver = rec->controller.driver;
    return driver ? driver->viewangles[1] : 0.0f;
}

// Degrees from -180 to 180, taken from the forward axis flattened onto the ground plane: a forward
// axis of (0, 1) gives 90. Without a body it is 0.
float BodyYaw(const phys_body *body)
{
    return body ? std::atan2(body->axes[0][1], body->axes[0][0]) * VEH_RAD_TO_DEG : 0.0f;
}

// Squared to spare a root, so compare it with squared limits: the 100 in the stuck test of
// PhysVehicle_Update means a speed of 10.
float SpeedSq(const phys_body *body) { return body ? Math_DotVec3(body->velocity, body->velocity) : 0.0f; }

// The heading controller toward the heading (degrees) with the stick's
// magnitude and forward request, from the body's yaw and speed.
void SteerToHeading(PhysVehicle *rec, const phys_body *body, float heading, float magnitude, float request)
{
    PhysVehicleHeadingInput in{};
    in.targetHeading = heading;
    in.magnitude = magnitude;
    in.throttleRequest = request;
    in.bodyYaw = BodyYaw(body);
    in.bodySpeedSq = SpeedSq(body);
    in.tank = (rec->flags & PHYS_VEHICLE_TANK) != 0;
    in.heavyTank = Phys_HeavyTankSwitch();
    PhysVehicle_HeadingControl(rec, in);
}

// Turns the stick into a world heading relative to the view. Forward 127 gives x = -0.989, whose
// angle is 180; adding 180 more makes viewYaw + 360, straight ahead. Full right gives 90 + 180 =
// 270, a quarter turn clockwise from the view. The heading is passed on without being wrapped to
// one turn.
void HeadingFromStick(PhysVehicle *rec, phys_body *body, int forwardMove, int rightMove, float viewYaw)
{
    // Travel past the dead zone is rescaled to start from 0, so there is no jump at its edge: 40
    // gives 0, 84 gives 0.5 and 128 gives 1.
    constexpr float DEAD_ZONE = 40.0f, RANGE = 88.0f;
    auto axis = [&](int move) {
        const float size = std::fabs(static_cast<float>(move));
        if (size < DEAD_ZONE)
            return 0.0f;
        return std::min((size - DEAD_ZONE) / RANGE, 1.0f) * (move < 0 ? -1.0f : 1.0f);
    };
    float x = -axis(forwardMove), y = axis(rightMove);
    float b = std::sqrt(x * x + y * y);
    // A full diagonal would have a length of about 1.4. Scaling x and y along with b also limits
    // the forward request, which is -x, to about 0.71 there.
    if (b > 1.0f)
    {
        x /= b;
        y /= b;
        b = 1.0f;
    }
    SteerToHeading(rec, body, std::atan2(y, x) * VEH_RAD_TO_DEG + viewYaw + 180.0f, b, -x);
}

// The body box, the buoyancy box and each wheel's suspension line would go
// to the debug-draw service, which draws nothing on the server.
void DebugDrawVehicle(const PhysVehicle *) {}

// Steers toward c.goal in the ground plane, ignoring height. It picks a heading and a request,
// lets the heading controller act on them, then overrides throttle and hand brake to hold the
// speed limit and to stop at the goal. Those overrides must stay after SteerToHeading, or the
// controller could replace them.
void GoalDriving(PhysVehicle *rec, phys_body *body, float dt)
{
    PhysVehicleController &c = rec->controller;
    float position[3] = {0.0f, 0.0f, 0.0f};
    if (body)
        Math_CopyVec3(body->position, position);
    const float delta[2] = {c.goal[0] - position[0], c.goal[1] - position[1]};
    const float l = std::sqrt(delta[0] * delta[0] + delta[1] * delta[1]);
    float h = 0.0f;
    float u[2] = {delta[0], delta[1]};
    // Exactly on the goal there is no direction: h and u stay 0 and the division by zero is
    // avoided.
    if (l > 0.0f)
    {
        h = std::atan2(delta[1], delta[0]) * VEH_RAD_TO_DEG;
        if (h < 0.0f)
            h += 360.0f;
        u[0] /= l;
        u[1] /= l;
    }
    // Called ahead of the branches because it is stepped with dt and must run once per update,
    // whichever branch is then taken.
    const bool reversing = PhysVehicle_UpdateStuckTimer(rec, position, dt);
    const float *forward = body ? body->axes[0] : nullptr;
    const float *side = body ? body->axes[1] : nullptr;
    // Cosine of the angle to the goal on level ground: 1 is dead ahead, -1 directly behind.
    const float a = forward ? u[0] * forward[0] + u[1] * forward[1] : 0.0f;
    const float s = std::fabs(rec->forwardSpeed);
    float request = 0.0f;
    const bool tank = (rec->flags & PHYS_VEHICLE_TANK) != 0;
    // A goal nearer than 400 and more than about 53 degrees off the long axis (sine above 0.8)
    // makes a wheeled vehicle flip its heading and ask for reverse, whatever the stuck timer says.
    // Tanks skip this case.
    if (!tank && side && std::fabs(u[0] * side[0] + u[1] * side[1]) > 0.8f && l < 400.0f)
    {
        h += 180.0f;
        request = -1.6f;
    }
    else if (!reversing)
        request = (l > 600.0f || (s > 200.0f && a < -0.8f)) ? 1.0f : 0.0f;
    else if (a < -0.5f)
        request = l > 600.0f ? -1.6f : 1.0f;
    else
    {
        h += 180.0f;
        request = -1.6f;
    }
    SteerToHeading(rec, body, h, 1.0f, request);
    // Three times the coast torque that PhysVehicle_ControllerInput sets for a driver, so a
    // goal-driven vehicle slows harder once the throttle is cut.
    if (!tank)
        rec->driveState.coastTorque =
            3.0f * PhysVehicle_TuningOf(rec).tireDampCoast * PhysVehicle_TuningOf(rec).bodyMass;

    const float top = PhysVehicle_MaxSpeed(rec, false);
    const float f = c.speedFraction;
    // With external control the speed is merely capped at the requested fraction of top speed. The
    // return skips the arrival test, so the goal flag stays set and no notify is sent from here.
    if (rec->flags & PHYS_VEHICLE_CONTROL_EXTERNAL)
    {
        if (s > top * f)
        {
            rec->throttle = 0.0f;
            rec->handBrake = 1.0f;
        }
        return;
    }
    // The slack of 10 lets a goal with speed fraction 0 count as reached while the vehicle still
    // creeps.
    const float g = f * top + 10.0f;
    if (l >= c.radius && s > g)
    {
        // Allowed speed rises in a line from g at the goal to top at 1000 away. With top 600 and f
        // 0.5, g is 310, and at distance 500 the limit is 310 + 0.5 * 290 = 455. Above that the
        // hand brake goes on; otherwise, above 300, the throttle is cut, which also applies beyond
        // 1000.
        if (l < 1000.0f && s > g + l / 1000.0f * (top - g))
        {
            rec->throttle = 0.0f;
            rec->handBrake = 1.0f;
        }
        else if (s > 300.0f)
            rec->throttle = 0.0f;
    }
    if (l < c.radius)
    {
        if (f == 0.0f)
            rec->throttle = 0.0f;
        // Arrival needs both the radius and the speed. Clearing the flag makes the notify fire
        // once and hands later updates back to the command input. A vehicle that is too fast keeps
        // the flag, brakes and is tested again next update.
        if (s <= g)
        {
            if (rec->entity)
                G_NotifyEntity(rec->entity, scr_const.goal, 0);
            rec->flags &= ~PHYS_VEHICLE_GOAL;
        }
        else
            rec->handBrake = 1.0f;
    }
}
}  // namespace

// Computes b times a, the reverse of the parameter order. The copy lets out be the same matrix as
// a. It must not be b, whose row i is still being read while row i of out is written. The fourth
// column of out is left alone.
void Phys_MultiplyMatrix3x3(float out[3][4], const float a[3][4], const float b[3][4])
{
    float copy[3][4];
    std::memcpy(copy, a, sizeof(copy));
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
            out[i][j] = b[i][0] * copy[0][j] + b[i][1] * copy[1][j] + b[i][2] * copy[2][j];
}

// The first source that applies wins: goal, steer-only, external control, tank stick, wheeled
// buttons. Each sets the steer, throttle and brake values that PhysVehicle_Update turns into wheel
// torque, so this must run before that work.
void PhysVehicle_ControllerInput(PhysVehicle *rec, float dt)
{
    phys_body *body = PhysVehicle_EngineBody(rec);
    if (rec->flags & PHYS_VEHICLE_GOAL)
    {
        GoalDriving(rec, body, dt);
        return;
    }
    PhysVehicleController &c = rec->controller;
    // Without fresh input the previous steer, throttle and brakes stay in force. Goal driving is
    // handled above this test because it needs no command.
    if (!c.newInput)
        return;
    const PhysVehicleTuning &t = PhysVehicle_TuningOf(rec);
    if (rec->flags & PHYS_VEHICLE_CONTROL_STEER_ONLY)
    {
        if ((rec->flags & PHYS_VEHICLE_RELEASED) || !rec->entity)
            return;
        // The entity's steer yaw is in degrees here. The factor 11 reaches full lock at about 5.2
        // degrees; 2 degrees gives about 0.38.
        rec->steer = std::clamp(rec->entity->s.lerp.u.vehicle.steerYaw * VEH_DEG_TO_RAD * 11.0f, -1.0f, 1.0f);
        rec->throttle = 0.0f;
        rec->handBrake = 0.0f;
        return;
    }
    // The values already on the record are kept. Without a body, control falls through to the
    // command instead.
    if ((rec->flags & PHYS_VEHICLE_CONTROL_EXTERNAL) && body)
        return;
    const InputCommand &cmd = c.lastCommand;
    if (rec->flags & PHYS_VEHICLE_TANK)
    {
        if (Dvar_GetInt(vehControlMode) != 0)
            HeadingFromStick(rec, body, cmd.forwardMove, cmd.rightMove, DriverViewYaw(rec));
        else
        {
            PhysVehicle_TankStickInput(rec, cmd.forwardMove, cmd.rightMove);
            rec->driveState.coastTorque = t.tireDampCoast * t.bodyMass;
        }
        const float top = PhysVehicle_MaxSpeed(rec, false);
        // Cuts throttle that pushes further past the limit but keeps throttle against the motion,
        // so the driver can still slow down. forwardSpeed dates from the previous update, as it is
        // recomputed after input.
        if ((rec->forwardSpeed > top && rec->throttle > 0.0f) || (rec->forwardSpeed < -top && rec->throttle < 0.0f))
            rec->throttle = 0.0f;
        return;
    }
    rec->driveState.coastTorque = t.tireDampCoast * t.bodyMass;
    // Positive steer is to the left, hence the sign: rightMove 64 gives -0.5.
    rec->steer = std::clamp(-static_cast<float>(cmd.rightMove) / 128.0f, -1.0f, 1.0f);
    // With both buttons held, forward wins.
    if (cmd.buttons & 0x80000)
        rec->throttle = 1.0f;
    else if (cmd.buttons & 0x100000)
        rec->throttle = -1.0f;
    else
        rec->throttle = 0.0f;
    rec->handBrake = (cmd.buttons & 0x200000) ? 1.0f : 0.0f;
    rec->brake = 0.0f;
}

// Runs one vehicle's step in a fixed order: input, drive flags and torque, then wheels, steering,
// suspension, upright constraint and friction. Input and torque use the forwardSpeed of the
// previous update, which is refreshed midway. Without a body the drive state is still worked out,
// but nothing is written to wheels.
void PhysVehicle_Update(PhysVehicle *rec, float dt)
{
    rec->flags |= PHYS_VEHICLE_UPDATED;
    // The body is fetched after this call, so that one created here is used in the same update.
    if (rec->flags & PHYS_VEHICLE_RELEASED)
        PhysVehicle_CreateBody(rec);
    phys_body *body = PhysVehicle_EngineBody(rec);
    if (body)
    {
        body->flags |= PHYS_BODY_NO_SLEEP;
    }
    PhysVehicle_ControllerInput(rec, dt);

    const PhysVehicleTuning &t = PhysVehicle_TuningOf(rec);
    const float mass = t.bodyMass;
    const bool tank = (rec->flags & PHYS_VEHICLE_TANK) != 0;
    PhysVehicleDriveState &d = rec->driveState;
    d.driveFlags = 0;
    if (rec->throttle > 0.0f)
        d.driveFlags |= PHYS_DRIVE_FORWARD;
    if (rec->handBrake > 0.0f)
        d.driveFlags |= PHYS_DRIVE_HAND_BRAKE;

    float am = 0.0f, top = 0.0f;
    PhysVehicle_DriveLimits(rec, false, &am, &top);
    float g = 0.0f;
    float driveSpeed = top * rec->treadScale;
    if (tank)
    {
        int touching = 0;
        for (const phys_ray *ray : rec->wheels)
            touching += PhysVehicle_WheelTouching(ray) ? 1 : 0;
        float boost = 1.0f;
        const float angularSq = body ? Math_DotVec3(body->angular_velocity, body->angular_velocity) : 0.0f;
        const float steer = std::fabs(rec->steer);
        // Stuck means throttle with almost no motion: speed under 10 while steering little, or
        // turn rate under 0.3 while steering hard. After 0.4 s the boost climbs by 30 per second:
        // 4 at 0.5 s, and its cap of 40 at 1.7 s. Any update that fails the test resets the timer.
        if (rec->throttle > 0.2f && ((SpeedSq(body) < 100.0f && steer < 0.3f) || (angularSq < 0.09f && steer > 0.5f)))
        {
            rec->stuckTimer += dt;
            if (rec->stuckTimer > 0.4f)
                boost = std::clamp((rec->stuckTimer - 0.4f) * 30.0f + 1.0f, 1.0f, 40.0f);
        }
        else
            rec->stuckTimer = 0.0f;
        // The tank's torque is shared among the wheels on the ground, so each gets more as fewer
        // touch: with 6 down a wheel gets am times throttle and boost, with 3 twice that. The
        // floor of 2 prevents division by zero when airborne.
        g = boost * am * std::fabs(rec->throttle) * 6.0f / static_cast<float>(std::max(touching, 2));
    }
    else
    {
        g = std::fabs(rec->throttle) * am;
        if (rec->throttle < 0.0f)
        {
            g *= t.reverseScale;
            driveSpeed *= t.reverseScale;
        }
    }
    if (body)
    {
        // Hill assist: more torque while climbing.
        const float z = body->axes[0][2];
        float hill = 0.0f, u = 0.0f;
        if (!Phys_HeavyTankSwitch())
        {
            // z is the rise of the forward axis, so full assist comes at 0.4, about 24 degrees
            // nose up, and z = 0.2 gives 0.5. u serves as a test: it reaches 0 when hill drops to
            // -1, and the clamp below then uses -1.
            hill = std::min(z / 0.4f, 1.0f);
            u = -1.0f - hill;
        }
        else
        {
            // The heavy tank has a dead band of 0.1 either side of level: z = 0.05 gives no
            // assist, z = 0.3 gives (0.3 - 0.1) / 0.4 = 0.5.
            bool done = false;
            if (z > 0.0f)
            {
                hill = z - 0.1f;
                if (hill <= 0.0f)
                {
                    hill = 0.0f;
                    u = -1.0f;
                    done = true;
                }
            }
            else
            {
                hill = z + 0.1f;
                if (hill <= -1.0f)
                {
                    hill = -2.5f;
                    u = 1.5f;
                    done = true;
                }
                else
                    hill = std::min(hill, 0.0f);
            }
            if (!done)
            {
                hill = std::min(hill / 0.4f, 1.0f);
                u = -1.0f - hill;
            }
        }
        // Multiplying by the signed throttle assists reversing up a slope too, since both factors
        // are then negative, while driving downhill clamps to 0. Steering fades it: hill 0.5,
        // steer 0.2 and full throttle give 0.4.
        const float assist =
            std::clamp((u >= 0.0f ? -1.0f : hill) * (1.0f - std::fabs(rec->steer)) * rec->throttle, 0.0f, 1.0f);
        g += assist * am + (Phys_HeavyTankSwitch() ? assist * 120.0f : 0.0f);
        // More torque at low speed.
        if (std::fabs(rec->forwardSpeed) < 300.0f)
            g += g * (1.0f - std::fabs(rec->forwardSpeed) / 300.0f) * 1.5f;
    }
    d.driveTorque = std::max(g, 2.0f);
    d.driveSpeed = driveSpeed;
    // Reverse throttle sets this flag too. The wheel loop tests for reverse first, so driven
    // wheels still get their torque.
    if (!(rec->handBrake > 0.0f) && !(rec->throttle > 0.0f))
        d.driveFlags |= PHYS_DRIVE_COASTING;
    if (rec->brake > 0.0f)
        d.driveFlags |= PHYS_DRIVE_BRAKING;
    d.driveFlags &= ~PHYS_DRIVE_REVERSE;
    if (t.tractionType == 2 && (d.driveFlags & PHYS_DRIVE_HAND_BRAKE))
        d.driveTorque = std::max(2.0f * g, 2.0f);

    if (body)
    {
        rec->forwardSpeed = Math_DotVec3(body->velocity, body->axes[0]);
        // Reverse throttle brakes first while rolling forward faster than 10 with at least two
        // wheels down, then becomes reverse drive. At speed 200 it brakes, at 5 it reverses.
        // wheelsOnGround is still the previous update's count.
        if (rec->throttle < 0.0f)
            d.driveFlags |=
                rec->forwardSpeed > 10.0f && rec->wheelsOnGround > 1 ? PHYS_DRIVE_BRAKING : PHYS_DRIVE_REVERSE;
        else if (rec->throttle > 0.0f && t.peelOutMaxSpeed > 5.0f && rec->forwardSpeed < -t.peelOutMaxSpeed)
            d.driveFlags |= PHYS_DRIVE_BRAKING;
    }
    else
        rec->forwardSpeed = 0.0f;
    if (rec->externalBrake > 0.0f)
        d.driveFlags |= PHYS_DRIVE_BRAKING;
    if ((rec->flags & PHYS_VEHICLE_RELEASED) || !body)
        return;

    // Drive and brakes.
    const float radius = d.wheelRadius > 0.0f ? d.wheelRadius : 1.0f;
    // Each wheel gets one command, the first that matches, so the hand brake can hold its group
    // while the other driven wheels keep pulling. Drive speed is divided by the wheel radius to
    // give a spin rate: 600 at radius 20 is 30. A wheel with no match is braked by the coast
    // torque or by 0.
    for (phys_ray *ray : rec->wheels)
    {
        if (!ray)
            continue;
        const uint32_t f = ray->ray_flags;
        if ((d.driveFlags & PHYS_DRIVE_HAND_BRAKE) && (f & PHYS_RAY_GROUP_FIRST))
            phys_ray_set_brake(ray, d.handBrakeTorque);
        else if ((d.driveFlags & PHYS_DRIVE_BRAKING) && (f & PHYS_RAY_GROUP_SECOND))
            phys_ray_set_brake(ray, d.brakeTorque);
        else if ((d.driveFlags & PHYS_DRIVE_FORWARD) && (f & PHYS_RAY_DRIVEN))
            phys_ray_set_drive(ray, d.driveSpeed / radius, d.driveTorque);
        else if ((d.driveFlags & PHYS_DRIVE_REVERSE) && (f & PHYS_RAY_DRIVEN))
            phys_ray_set_drive(ray, -d.driveSpeed / radius, d.driveTorque);
        else
            phys_ray_set_brake(ray, (d.driveFlags & PHYS_DRIVE_COASTING) ? d.coastTorque : 0.0f);
    }

    // Ackermann steering.
    d.steerAngle = PhysVehicle_StepSteerAngle(d.steerAngle, rec->steer, d.steerAngleMax, d.steerSpeed, dt);
    // Absent wheels are marked and not skipped, so the results keep the same indices as
    // rec->wheels.
    PhysVehicleSteerGeometry geometry{};
    for (int w = 0; w < VEH_WHEEL_COUNT; w++)
    {
        const phys_ray *ray = rec->wheels[w];
        geometry.present[w] = ray != nullptr;
        geometry.steered[w] = ray && (ray->ray_flags & PHYS_RAY_STEERED);
        geometry.driven[w] = ray && (ray->ray_flags & PHYS_RAY_DRIVEN);
        Math_CopyVec3(d.mount[w], geometry.mount[w]);
    }
    Math_CopyVec3(d.frontAxle, geometry.frontAxle);
    geometry.wheelbase = d.wheelbase;
    PhysVehicleWheelSteer steer[VEH_WHEEL_COUNT];
    PhysVehicle_SteerWheels(geometry, d.steerAngle, steer);
    for (int w = 0; w < VEH_WHEEL_COUNT; w++)
    {
        if (phys_ray *ray = rec->wheels[w])
        {
            Math_CopyVec3(steer[w].axle, ray->offset);
            ray->scale_a = steer[w].speedScale;
            ray->scale_b = steer[w].driveScale;
        }
    }

    // Suspension with the fake tilt under throttle.
    float tilt = 0.0f;
    // Under throttle wheels 0 and 1 stiffen and the other two soften by the same amount; reverse
    // swaps this. With mass * suspSpringK at 1000, a position factor of 1 and tiltFakey 0.2, the
    // values are 1200 and 800.
    if (rec->throttle > 0.5f)
        tilt = mass * t.suspSpringK * t.tiltFakey;
    else if (rec->throttle < -0.5f)
        tilt = -mass * t.suspSpringK * t.tiltFakey;
    // Recounted this late, so the brake-or-reverse choice above works from the last update.
    rec->wheelsOnGround = 0;
    for (int w = 0; w < 4; w++)
    {
        phys_ray *ray = rec->wheels[w];
        if (!ray)
            continue;
        const float spring = mass * t.suspSpringK * PhysVehicle_PositionFactor(d.mount[w][0], d.wheelbase);
        ray->settings[PHYS_WHEEL_STIFFNESS] = w < 2 ? tilt + spring : spring - tilt;
        rec->wheelsOnGround += PhysVehicle_WheelTouching(ray) ? 1 : 0;
    }
    EnsureUpright(rec, body);

    // Peel-out: the driven wheels spin on a hard start.
    bool spun = false;
    if (!tank)
    {
        // Without peel-out, a wheel in the air still spins above 0.7 throttle. Either way just the
        // angle is advanced; the drive torque was set earlier and does not change.
        const bool peel = rec->throttle > 0.9f && rec->forwardSpeed < t.peelOutMaxSpeed;
        for (phys_ray *ray : rec->wheels)
        {
            if (!ray || ray->braking)
                continue;
            if ((peel && (ray->ray_flags & PHYS_RAY_DRIVEN)) ||
                (!peel && !PhysVehicle_WheelTouching(ray) && rec->throttle > 0.7f))
            {
                ray->wheel_state[PHYS_WHEEL_ANGLE] += dt * PEEL_OUT_SPIN;
                spun = true;
            }
        }
    }
    // Spinning wheels hold the target at 0.8; otherwise it is the fraction of top speed times
    // throttle. The floor of 1 guards the division against a top speed of 0.
    const float loadTarget = spun ? 0.8f
                                  : std::fabs(rec->forwardSpeed / std::max(PhysVehicle_MaxSpeed(rec, false), 1.0f)) *
                                        std::fabs(rec->throttle);
    // Closes a share of the gap per update: at dt 0.05 a quarter, so 0 toward 0.8 gives 0.2. A dt
    // above 0.2 would overshoot.
    rec->engineLoad += dt * 5.0f * (loadTarget - rec->engineLoad);

    // Tyre friction.
    if (!(rec->flags & PHYS_VEHICLE_CONTROL_STEER_ONLY))
    {
        // Hand brake grip lasts 0.3 s after release, so a slide does not end abruptly.
        rec->handBrakeTimer -= dt;
        if (rec->handBrake > 0.1f && t.tireFricHandBrake > 0.0f)
            rec->handBrakeTimer = 0.3f;
        const float upZ = body->axes[2][2];
        // Grip falls as the body tips. It drops from 1 to 0.7 when upZ passes below 0.95, is about
        // 0.37 at 0.5 and stays at 0.15 on its side or roof.
        const float k = upZ < 0.95f ? std::clamp(upZ * 0.7368421f, 0.15f, 1.0f) : 1.0f;
        if (rec->brake > 0.1f)
            rec->frictionFront = rec->frictionRear = k * t.tireFricBrake;
        else if (rec->handBrakeTimer > 0.0f)
        {
            rec->frictionFront = k * t.tireFricHandBrake;
            // With throttle applied, rolling grip keeps its normal value, so the vehicle can still
            // accelerate while its side grip is at the hand brake level.
            rec->frictionRear = std::fabs(rec->throttle) > 0.1f ? k * t.tireFricFwd : rec->frictionFront;
        }
        else
        {
            rec->frictionFront = k * t.tireFricSide;
            rec->frictionRear = k * t.tireFricFwd;
        }
        ApplyFriction(rec);
    }
    PhysVehicle_SetUprightFlags(rec, body);
}

void PhysVehicle_UpdateAll(float dt)
{
    // The next link is read after the update returns, so an update must not free its own record.
    for (PhysVehicle *rec = PhysVehicle_ListHead(); rec; rec = rec->next)
        PhysVehicle_Update(rec, dt);
}

void PhysVehicle_DebugDrawAll()
{
    const bool all = Phys_DrawNitrousVehicle();
    for (PhysVehicle *rec = PhysVehicle_ListHead(); rec; rec = rec->next)
        if (all || (rec->flags & PHYS_VEHICLE_DEBUG_DRAW))
            DebugDrawVehicle(rec);
}

// Copies the physics pose into the vehicle state and then the entity. It returns false without a
// body, leaving both untouched.
bool VEH_PhysicsPoseHandOver(gentity *ent, VehicleState *veh)
{
    PhysVehicle *rec = veh->physVehicle;
    if (!rec || !rec->body)
        return false;
    // One lock spans all the reads, so position, angles, velocity and spin belong to the same
    // physics state.
    Sys_AcquireLock(CRITSECT_PHYSICS);
    PhysVehicle_BodyPose(rec, veh->origin, veh->angles);
    PhysVehicle_Velocity(rec, veh->velocity);
    float spin[3];
    PhysVehicle_AngularVelocity(rec, spin);
    Sys_ReleaseLock(CRITSECT_PHYSICS);
    veh->speed = rec->forwardSpeed;
    const VehicleTypeDef *def = G_VehicleDefByIndex(veh->defIndex);
    if (!Dvar_GetBool(sv_clientSideVehicles))
    {
        // Here the field carries degrees: a limit of 0.6 radians at half steer gives about 17.2.
        // Other vehicle types, or a missing definition, send 0. In the client-side mode below it
        // carries the raw steer from -1 to 1.
        ent->s.lerp.u.vehicle.steerYaw =
            def && def->type == VEH_TYPE_4_WHEEL ? def->nitrousSteerAngleMax * VEH_RAD_TO_DEG * rec->steer : 0.0f;
        VEH_UpdateEntityTransform(ent, veh, veh->velocity);
        return true;
    }
    ent->s.lerp.u.vehicle.throttle = rec->throttle;
    ent->s.lerp.u.vehicle.steerYaw = rec->steer;
    Math_CopyVec3(veh->origin, ent->s.lerp.pos.trBase);
    Math_CopyVec3(veh->angles, ent->s.lerp.apos.trBase);
    Math_CopyVec3(veh->angles, ent->r.currentAngles);
    // With zero deltas the position is not extrapolated from its base.
    for (float &k : ent->s.lerp.pos.trDelta)
        k = 0.0f;
    Math_CopyVec3(veh->origin, ent->r.currentOrigin);
    // Clears the angular delta when the body is nearly still, below a spin of about 0.03;
    // otherwise the existing delta is kept.
    if (Math_DotVec3(spin, spin) < 0.001f)
        for (float &k : ent->s.lerp.apos.trDelta)
            k = 0.0f;
    // Comes after currentOrigin and currentAngles are written, so the entity is linked at its new
    // pose.
    SV_AddEntityToWorld(ent);
    return true;
}
