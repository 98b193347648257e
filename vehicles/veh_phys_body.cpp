// Physics vehicles in the physics world: the body and its wheel constraints
// made from the tuning, release and teleport, tread and wheel damage, the
// wheels' ground probes, the per-frame drive (input, drive torque, brakes,
// steering, suspension, upright constraint) and the pose handed to the
// vehicle entity.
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

// A record fits the physics memory's vehicle record (2048 bytes), a named
// tuning its tuning record (256 bytes).
static_assert(sizeof(PhysVehicle) <= 2048);
static_assert(sizeof(PhysVehicleTuning) + 64 <= 256);

// The definition's nitrous block is a tuning record in place.
static_assert(offsetof(VehicleTypeDef, nitrousWaterTurnSpeedMax) - offsetof(VehicleTypeDef, nitrousMaxSpeed) ==
                  offsetof(PhysVehicleTuning, waterTurnSpeedMax),
              "the nitrous block has the tuning's layout");

namespace
{
constexpr float DEG_TO_RAD = 0.017453292f;
constexpr float RAD_TO_DEG = 57.29578f;
constexpr float BODY_BOUNCE = 1.0f;
constexpr float BODY_FRICTION = 0.5f;
constexpr float WHEELED_MAX_ANGULAR_SPEED = 10.0f;
constexpr float PEEL_OUT_SPIN = 40.0f;
// The event of a blast hitting a physics vehicle.
constexpr int PHYS_VEHICLE_HIT_EVENT = 70;

const char *const WHEEL_TAGS[VEH_WHEEL_COUNT] = {
    "tag_wheel_front_left", "tag_wheel_front_right", "tag_wheel_back_left",
    "tag_wheel_back_right", "tag_wheel_middle_left", "tag_wheel_middle_right",
};

PhysVehicleTuning &DefaultTuning()
{
    static PhysVehicleTuning tuning = PhysVehicle_DefaultTuning();
    return tuning;
}

const PhysVehicleTuning &Tuning(const PhysVehicle *rec) { return rec->tuning ? *rec->tuning : DefaultTuning(); }

phys_body *EngineBody(const PhysVehicle *rec)
{
    return rec->body ? PhysBody_SimBody(const_cast<PhysBody *>(rec->body)) : nullptr;
}

bool HeavyTank() { return Phys_HeavyTankSwitch(); }

float PositionFactor(float mountX, float wheelbase)
{
    if (!(wheelbase > 0.0f))
        return 2.0f;
    const float ratio = std::fabs(mountX) / wheelbase;
    return ratio == 0.0f ? 2.0f : 2.0f * (1.0f - std::min(ratio, 1.0f));
}

bool Touching(const phys_ray *ray) { return ray && (ray->ray_flags & PHYS_RAY_HIT); }

void ReadWheelFrames(PhysVehicle *rec)
{
    for (int w = 0; w < VEH_WHEEL_COUNT; w++)
    {
        PhysVehicleWheelFrame &frame = rec->wheelFrames[w];
        frame = {};
        for (int k = 0; k < 3; k++)
            frame.axis[k][k] = 1.0f;
        rec->wheelJointState[w] = 0;
        gentity *ent = rec->entity;
        const VehicleState *veh = ent ? ent->vehicle : nullptr;
        if (!veh || veh->tagWheel[w] < 0)
            continue;
        float quat[4];
        VEH_GetWheelTagPosition(ent, w, frame.origin, quat);
        Math_UnitQuatToMatrix33(quat, frame.axis);
    }
}

void ApplyFriction(PhysVehicle *rec)
{
    for (int w = 0; w < VEH_WHEEL_COUNT; w++)
    {
        phys_ray *ray = rec->wheels[w];
        if (!ray)
            continue;
        const float scale = Touching(ray) ? Com_SurfaceTypeScale(rec->wheelSurfaces[w]) : 1.0f;
        ray->settings[PHYS_WHEEL_SIDE_GRIP] = rec->frictionFront * scale;
        ray->settings[PHYS_WHEEL_ROLLING_GRIP] = rec->frictionRear * scale;
    }
}

void SetUprightBytes(PhysVehicle *rec, phys_body *body)
{
    phys_upright_constraint *upright = rec->upright;
    if (!upright)
        return;
    const uint32_t f = rec->flags;
    upright->upright = (f & PHYS_VEHICLE_CONTROL_NO_UPRIGHT) ? ((f & PHYS_VEHICLE_CONTROL_STEER_ONLY) ? 1 : 0) : 1;
    bool anyTouching = false;
    for (const phys_ray *ray : rec->wheels)
        anyTouching = anyTouching || Touching(ray);
    upright->one_sided = !anyTouching && body && body->contact_rows == 0 ? 1 : 0;
}

void EnsureUpright(PhysVehicle *rec, phys_body *body)
{
    const PhysVehicleTuning &t = Tuning(rec);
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

float BodyYaw(const phys_body *body)
{
    return body ? std::atan2(body->axes[0][1], body->axes[0][0]) * RAD_TO_DEG : 0.0f;
}

float SpeedSq(const phys_body *body) { return body ? Math_DotVec3(body->velocity, body->velocity) : 0.0f; }

void HeadingFromStick(PhysVehicle *rec, phys_body *body, int forwardMove, int rightMove, float viewYaw)
{
    constexpr float DEAD_ZONE = 40.0f, RANGE = 88.0f;
    auto axis = [&](int move) {
        const float size = std::fabs(static_cast<float>(move));
        if (size < DEAD_ZONE)
            return 0.0f;
        return std::min((size - DEAD_ZONE) / RANGE, 1.0f) * (move < 0 ? -1.0f : 1.0f);
    };
    float x = -axis(forwardMove), y = axis(rightMove);
    float b = std::sqrt(x * x + y * y);
    if (b > 1.0f)
    {
        x /= b;
        y /= b;
        b = 1.0f;
    }
    PhysVehicleHeadingInput in{};
    in.targetHeading = std::atan2(y, x) * RAD_TO_DEG + viewYaw + 180.0f;
    in.magnitude = b;
    in.throttleRequest = -x;
    in.bodyYaw = BodyYaw(body);
    in.bodySpeedSq = SpeedSq(body);
    in.tank = (rec->flags & PHYS_VEHICLE_TANK) != 0;
    in.heavyTank = HeavyTank();
    PhysVehicle_HeadingControl(rec, in);
}

// The body box, the buoyancy box and each wheel's suspension line would go
// to the debug-draw service, which draws nothing on the server.
void DebugDrawVehicle(const PhysVehicle *) {}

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
    if (l > 0.0f)
    {
        h = std::atan2(delta[1], delta[0]) * RAD_TO_DEG;
        if (h < 0.0f)
            h += 360.0f;
        u[0] /= l;
        u[1] /= l;
    }
    const bool reversing = PhysVehicle_UpdateStuckTimer(rec, position, dt);
    const float *forward = body ? body->axes[0] : nullptr;
    const float *side = body ? body->axes[1] : nullptr;
    const float a = forward ? u[0] * forward[0] + u[1] * forward[1] : 0.0f;
    const float s = std::fabs(rec->forwardSpeed);
    float request = 0.0f;
    const bool tank = (rec->flags & PHYS_VEHICLE_TANK) != 0;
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
    PhysVehicleHeadingInput in{};
    in.targetHeading = h;
    in.magnitude = 1.0f;
    in.throttleRequest = request;
    in.bodyYaw = BodyYaw(body);
    in.bodySpeedSq = SpeedSq(body);
    in.tank = tank;
    in.heavyTank = HeavyTank();
    PhysVehicle_HeadingControl(rec, in);
    if (!tank)
        rec->driveState.coastTorque = 3.0f * Tuning(rec).tireDampCoast * Tuning(rec).bodyMass;

    const float top = PhysVehicle_MaxSpeed(rec, false);
    const float f = c.speedFraction;
    if (rec->flags & PHYS_VEHICLE_CONTROL_EXTERNAL)
    {
        if (s > top * f)
        {
            rec->throttle = 0.0f;
            rec->handBrake = 1.0f;
        }
        return;
    }
    const float g = f * top + 10.0f;
    if (l >= c.radius && s > g)
    {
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

const PhysVehicleTuning *PhysVehicle_TuningOfDef(const VehicleTypeDef *def)
{
    if (!def || !def->isNitrous)
        return nullptr;
    return reinterpret_cast<const PhysVehicleTuning *>(&def->nitrousMaxSpeed);
}

void PhysVehicle_Init(PhysVehicle *rec, gentity *ent, const PhysVehicleTuning *tuning)
{
    PhysVehicle_ReleaseBody(rec, false);
    rec->entity = ent;
    rec->entityNum = ent ? ent->s.number : -1;
    rec->def = ent && ent->vehicle ? G_VehicleDefByIndex(ent->vehicle->defIndex) : nullptr;
    rec->model = nullptr;
    rec->tuning = tuning ? tuning : &DefaultTuning();
    rec->throttle = rec->brake = rec->handBrake = rec->steer = 0.0f;
    rec->forwardSpeed = 0.0f;
    rec->wheelsOnGround = 0;
    if (ent)
    {
        Math_CopyVec3(ent->r.currentOrigin, rec->spawnPosition);
        Math_CopyVec3(ent->r.currentAngles, rec->spawnAngles);
    }
    std::memset(rec->teleportDelta, 0, sizeof(rec->teleportDelta));
    rec->treadScale = 1.0f;
    rec->boostStartTime = 0;
    ReadWheelFrames(rec);
    if (rec->def && rec->def->type == VEH_TYPE_TANK)
        rec->flags |= PHYS_VEHICLE_TANK;
    for (int32_t &flag : rec->updateFlags)
        flag = 1;
}

void PhysVehicle_InitForVehicle(gentity *ent, VehicleState *veh)
{
    const VehicleTypeDef *def = G_VehicleDefByIndex(veh->defIndex);
    if (!def || !def->isNitrous || veh->physVehicle)
        return;
    // A full pool ends the level here, before the vehicle exists.
    veh->physVehicle = PhysVehicle_Acquire(ent->s.number);
    PhysVehicle_Init(veh->physVehicle, ent, PhysVehicle_TuningOfDef(def));
}

void PhysVehicle_ReleaseOf(VehicleState *veh)
{
    if (!veh || !veh->physVehicle)
        return;
    PhysVehicle *rec = veh->physVehicle;
    veh->physVehicle = nullptr;
    PhysVehicle_Release(rec);
}

bool PhysVehicle_CreateBody(PhysVehicle *rec)
{
    const PhysVehicleTuning &t = Tuning(rec);
    // The wheel tags are known once the vehicle's model data is read.
    ReadWheelFrames(rec);
    float mins[3], maxs[3];
    if (t.bboxMin[0] != 0.0f)
    {
        Math_CopyVec3(t.bboxMin, mins);
        Math_CopyVec3(t.bboxMax, maxs);
    }
    else if (rec->entity)
        VEH_ModelPhysicsBounds(rec->entity, mins, maxs);
    else
    {
        const float m[3] = {-50.0f, -30.0f, 20.0f}, x[3] = {50.0f, 30.0f, 60.0f};
        Math_CopyVec3(m, mins);
        Math_CopyVec3(x, maxs);
    }
    PhysPreset preset{};
    preset.mass = t.bodyMass;
    preset.bounce = BODY_BOUNCE;
    preset.friction = BODY_FRICTION;
    preset.canFloat = t.buoyancyboxMin[0] != 0.0f ? 1 : 0;
    float quat[4];
    Math_QuatFromAngles(rec->spawnAngles, quat);
    const float still[3] = {0.0f, 0.0f, 0.0f};
    Sys_AcquireLock(CRITSECT_PHYSICS_OBJECTS);
    gjk_base_t *geometry = Phys_CreateBoundsGeometry(mins, maxs, rec->entity, 0);
    PhysBody *body =
        geometry ? Phys_CreateBodyFromPreset(0, rec->spawnPosition, quat, still, &preset, geometry, -1) : nullptr;
    Sys_ReleaseLock(CRITSECT_PHYSICS_OBJECTS);
    if (!body)
        return false;
    rec->body = body;
    Phys_SetBodyVehicle(body, rec);
    rec->flags &= ~PHYS_VEHICLE_RELEASED;
    PhysVehicle_ApplyTuning(rec, nullptr, true);
    rec->flags |= PHYS_VEHICLE_BODY_CREATED;
    rec->controller.stuckTimer = 0.0f;
    rec->controller.lastCommand.buttons = 0;
    rec->controller.lastCommand.forwardMove = 0;
    rec->controller.lastCommand.rightMove = 0;
    rec->controller.newInput = 1;
    return true;
}

void PhysVehicle_ApplyTuning(PhysVehicle *rec, const PhysVehicleTuning *tuning, bool createWheels)
{
    if (tuning)
        rec->tuning = tuning;
    if (HeavyTank() && rec->tuning)
    {
        // Every tuning lives in writable storage (a definition, the
        // defaults or a named record): the heavier drive is written into it.
        PhysVehicleTuning *heavy = const_cast<PhysVehicleTuning *>(rec->tuning);
        heavy->accel = 15.0f;
        heavy->tiltFakey = 0.4f;
    }
    phys_body *body = EngineBody(rec);
    if (!body)
    {
        PhysVehicle_CreateBody(rec);
        return;
    }
    const PhysVehicleTuning &t = Tuning(rec);
    const float mass = t.bodyMass > 0.0f ? t.bodyMass : 1.0f;
    const bool tank = (rec->flags & PHYS_VEHICLE_TANK) != 0;

    // Mass and inertia of the body box; the body's frame sits at its centre.
    float mins[3], maxs[3];
    if (t.bboxMin[0] != 0.0f)
    {
        Math_CopyVec3(t.bboxMin, mins);
        Math_CopyVec3(t.bboxMax, maxs);
    }
    else if (rec->entity)
        VEH_ModelPhysicsBounds(rec->entity, mins, maxs);
    else
        std::memset(mins, 0, sizeof(mins)), std::memset(maxs, 0, sizeof(maxs));
    float size[3], centre[3];
    for (int k = 0; k < 3; k++)
    {
        size[k] = std::max(maxs[k] - mins[k], 1.0f);
        centre[k] = (maxs[k] + mins[k]) * 0.5f;
    }
    float inertia[3], volume = 0.0f;
    phys_box_mass_properties(size, inertia, &volume);
    for (float &i : inertia)
        i *= mass / volume;
    phys_body_set_inverse_inertia(body, inertia);
    phys_body_set_mass(body, mass);
    body->max_angular_speed = tank && rec->def ? rec->def->rotRate * DEG_TO_RAD : WHEELED_MAX_ANGULAR_SPEED;

    bool present[VEH_WHEEL_COUNT];
    float origins[VEH_WHEEL_COUNT][3];
    for (int w = 0; w < VEH_WHEEL_COUNT; w++)
    {
        present[w] = rec->wheelFrames[w].origin[1] != 0.0f;
        Math_CopyVec3(rec->wheelFrames[w].origin, origins[w]);
    }
    const float W = PhysVehicle_WheelbaseReference(origins, present);
    const float down[3] = {0.0f, 0.0f, -1.0f}, axle[3] = {0.0f, 1.0f, 0.0f};
    PhysVehicleDriveState &d = rec->driveState;
    for (int w = 0; w < VEH_WHEEL_COUNT; w++)
    {
        phys_ray *&ray = rec->wheels[w];
        if (!present[w])
        {
            if (ray)
                phys_world_free_vehicle_a(ray);
            ray = nullptr;
            continue;
        }
        if (!ray && createWheels)
            ray = phys_world_create_vehicle_a(body, nullptr);
        if (!ray)
            continue;
        float mount[3];
        Math_SubtractVec3(rec->wheelFrames[w].origin, centre, mount);
        mount[2] += t.wheelRadius - t.suspAdj;
        Math_CopyVec3(mount, d.mount[w]);
        const float e = PositionFactor(mount[0], W);
        float settings[PHYS_WHEEL_SETTINGS];
        settings[PHYS_WHEEL_ROLLING_GRIP] = t.tireFricFwd;
        settings[PHYS_WHEEL_SIDE_GRIP] = t.tireFricSide;
        settings[PHYS_WHEEL_STIFFNESS] = t.suspSpringK * e * mass;
        settings[PHYS_WHEEL_DAMPING] = e * t.suspDampK * mass;
        settings[PHYS_WHEEL_TRAVEL] = t.suspHardLimit;
        settings[PHYS_WHEEL_SIDE_LEVER] = t.rollStability;
        settings[PHYS_WHEEL_ROLLING_LEVER] = t.rollStability;
        phys_ray_init(ray, mount, down, axle, t.wheelRadius, settings);
        uint32_t flags = PHYS_RAY_GROUP_SECOND;
        if (w == 0 || w == 1 || w == 4 || w == 5 || tank)
            flags |= PHYS_RAY_STEERED;
        if (w == 2 || w == 3)
            flags |= PHYS_RAY_GROUP_FIRST;
        const bool driven =
            t.tractionType == 0 ? (w == 0 || w == 1) : (t.tractionType == 1 ? (w == 2 || w == 3) : true);
        if (driven)
            flags |= PHYS_RAY_DRIVEN;
        ray->ray_flags = flags;
    }

    // The drive's geometry from the four corner wheels.
    for (int k = 0; k < 3; k++)
        d.frontAxle[k] = (d.mount[0][k] + d.mount[1][k]) * 0.5f;
    const float rearX = (d.mount[2][0] + d.mount[3][0]) * 0.5f;
    d.wheelbase = present[0] && present[2] ? d.frontAxle[0] - rearX : 0.0f;
    d.wheelRadius = t.wheelRadius;
    d.steerAngleMax = t.steerAngleMax;
    d.steerSpeed = t.steerSpeed;
    d.driveSpeed = PhysVehicle_MaxSpeed(rec, false);
    d.driveTorque = PhysVehicle_Accel(rec) * mass;
    d.handBrakeTorque = t.tireDampHand * mass;
    d.brakeTorque = t.tireDampBrake * mass;
    d.coastTorque = t.tireDampCoast * mass;

    rec->throttle = rec->brake = rec->handBrake = rec->steer = 0.0f;
    if (rec->upright)
    {
        rec->upright->damping = t.rollResistance * mass;
        rec->upright->strength = t.uprightStrength * mass;
        SetUprightBytes(rec, body);
    }
}

void PhysVehicle_ApplyAllTuning()
{
    for (int i = 0; i < VEH_MAX_VEHICLES; i++)
    {
        const VehicleState *veh = VEH_RecordAt(i);
        if (veh && veh->ownerEntNum != VEH_FREE_RECORD && veh->physVehicle)
            PhysVehicle_ApplyTuning(veh->physVehicle, nullptr, false);
    }
}

void PhysVehicle_ReleaseBody(PhysVehicle *rec, bool keepState)
{
    if (rec->flags & PHYS_VEHICLE_RELEASED)
        return;
    Sys_AcquireLock(CRITSECT_PHYSICS_OBJECTS);
    phys_body *body = EngineBody(rec);
    if (!keepState && body)
    {
        Math_CopyVec3(body->position, rec->savedBodyState.position);
        std::memcpy(rec->savedBodyState.axis, body->axes, sizeof(body->axes));
        Math_CopyVec3(body->velocity, rec->savedBodyState.velocity);
    }
    for (phys_ray *&ray : rec->wheels)
    {
        if (ray)
            phys_world_free_vehicle_a(ray);
        ray = nullptr;
    }
    if (rec->upright)
        phys_world_free_vehicle_b(rec->upright);
    rec->upright = nullptr;
    if (rec->follow)
        phys_world_free_vehicle_c(rec->follow);
    rec->follow = nullptr;
    if (rec->extraBody)
        phys_world_free_framed_body(rec->extraBody);
    rec->extraBody = nullptr;
    rec->flags |= PHYS_VEHICLE_RELEASED;
    if (rec->body)
        Phys_ReleaseBody(0, rec->body);
    rec->body = nullptr;
    Sys_ReleaseLock(CRITSECT_PHYSICS_OBJECTS);
}

void PhysVehicle_Teleport(PhysVehicle *rec, const float position[3], const float *angles)
{
    PhysVehicle_ReleaseBody(rec, false);
    Math_CopyVec3(position, rec->spawnPosition);
    Math_CopyVec3(position, rec->savedBodyState.position);
    if (angles)
    {
        Math_CopyVec3(angles, rec->spawnAngles);
        Math_AnglesToAxisMatrix(angles, rec->savedBodyState.axis);
    }
    PhysVehicle_CreateBody(rec);
}

void PhysVehicle_Wake(PhysVehicle *rec)
{
    rec->flags |= PHYS_VEHICLE_UPDATED;
    if (rec->flags & PHYS_VEHICLE_RELEASED)
    {
        PhysVehicle_CreateBody(rec);
        return;
    }
    if (phys_body *body = EngineBody(rec))
    {
        body->flags |= PHYS_BODY_NO_SLEEP;
        body->flags &= ~(PHYS_BODY_ASLEEP | PHYS_BODY_RESTING);
    }
}

void PhysVehicle_TreadDestroyed(PhysVehicle *rec, const char *pieceName)
{
    static const int LEFT[3] = {0, 4, 2}, RIGHT[3] = {1, 5, 3};
    const int *side = nullptr;
    if (pieceName && !I_CompareCaseless(pieceName, "left_tread_destroyed"))
        side = LEFT;
    else if (pieceName && !I_CompareCaseless(pieceName, "right_tread_destroyed"))
        side = RIGHT;
    if (!side)
    {
        if (rec->treadScale < 0.0f)
            rec->treadScale = 1.0f;
        return;
    }
    rec->treadScale = 0.0f;
    for (int i = 0; i < 3; i++)
        if (phys_ray *ray = rec->wheels[side[i]])
            ray->half_length = Tuning(rec).wheelRadius * 0.5f;
}

void PhysVehicle_WheelJointEvent(PhysVehicle *rec, const char *bone, int state)
{
    static const char *const JOINTS[4] = {"left_wheel_01_jnt", "right_wheel_01_jnt", "left_wheel_02_jnt",
                                          "right_wheel_02_jnt"};
    if (!bone)
        return;
    int wheel = -1;
    for (int j = 0; j < 4 && wheel < 0; j++)
        if (!I_CompareCaseless(bone, JOINTS[j]))
            wheel = j;
    for (int w = 0; w < VEH_WHEEL_COUNT && wheel < 0; w++)
        if (!I_CompareCaseless(bone, WHEEL_TAGS[w]))
            wheel = w;
    if (wheel < 0)
        return;
    const float radius = Tuning(rec).wheelRadius;
    float scale = 1.0f;
    if (state == 2)
        scale = 0.65f;
    else if (state > 2 || state == -1)
        scale = 0.1f;
    else if (state != 0 && state != 1)
        return;
    rec->wheelJointState[wheel] = state;
    if (phys_ray *ray = rec->wheels[wheel])
        ray->half_length = radius * scale;
}

void PhysVehicle_BodyPose(const PhysVehicle *rec, float position[3], float angles[3])
{
    for (int k = 0; k < 3; k++)
        position[k] = angles[k] = 0.0f;
    if (!rec->body)
        return;
    float quat[4];
    Phys_GetBodyTransform(const_cast<PhysBody *>(rec->body), position, quat);
    Math_AnglesFromQuat(quat, angles);
}

void PhysVehicle_Velocity(const PhysVehicle *rec, float out[3])
{
    const phys_body *body = EngineBody(rec);
    for (int k = 0; k < 3; k++)
        out[k] = body ? body->velocity[k] : 0.0f;
}

void PhysVehicle_AngularVelocity(const PhysVehicle *rec, float out[3])
{
    const phys_body *body = EngineBody(rec);
    for (int k = 0; k < 3; k++)
        out[k] = body ? body->angular_velocity[k] : 0.0f;
}

void Phys_MultiplyMatrix3x3(float out[3][4], const float a[3][4], const float b[3][4])
{
    float copy[3][4];
    std::memcpy(copy, a, sizeof(copy));
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
            out[i][j] = b[i][0] * copy[0][j] + b[i][1] * copy[1][j] + b[i][2] * copy[2][j];
}

void PhysVehicle_ControllerInput(PhysVehicle *rec, float dt)
{
    phys_body *body = EngineBody(rec);
    if (rec->flags & PHYS_VEHICLE_GOAL)
    {
        GoalDriving(rec, body, dt);
        return;
    }
    PhysVehicleController &c = rec->controller;
    if (!c.newInput)
        return;
    const PhysVehicleTuning &t = Tuning(rec);
    if (rec->flags & PHYS_VEHICLE_CONTROL_STEER_ONLY)
    {
        if ((rec->flags & PHYS_VEHICLE_RELEASED) || !rec->entity)
            return;
        rec->steer = std::clamp(rec->entity->s.lerp.u.vehicle.steerYaw * DEG_TO_RAD * 11.0f, -1.0f, 1.0f);
        rec->throttle = 0.0f;
        rec->handBrake = 0.0f;
        return;
    }
    if ((rec->flags & PHYS_VEHICLE_CONTROL_EXTERNAL) && body)
        return;
    const InputCommand &cmd = c.lastCommand;
    if (rec->flags & PHYS_VEHICLE_TANK)
    {
        if (!vehControlMode || Dvar_GetInt(vehControlMode) != 0)
            HeadingFromStick(rec, body, cmd.forwardMove, cmd.rightMove, DriverViewYaw(rec));
        else
        {
            PhysVehicle_TankStickInput(rec, cmd.forwardMove, cmd.rightMove);
            rec->driveState.coastTorque = t.tireDampCoast * t.bodyMass;
        }
        const float top = PhysVehicle_MaxSpeed(rec, false);
        if ((rec->forwardSpeed > top && rec->throttle > 0.0f) || (rec->forwardSpeed < -top && rec->throttle < 0.0f))
            rec->throttle = 0.0f;
        return;
    }
    rec->driveState.coastTorque = t.tireDampCoast * t.bodyMass;
    rec->steer = std::clamp(-static_cast<float>(cmd.rightMove) / 128.0f, -1.0f, 1.0f);
    if (cmd.buttons & 0x80000)
        rec->throttle = 1.0f;
    else if (cmd.buttons & 0x100000)
        rec->throttle = -1.0f;
    else
        rec->throttle = 0.0f;
    rec->handBrake = (cmd.buttons & 0x200000) ? 1.0f : 0.0f;
    rec->brake = 0.0f;
}

void PhysVehicle_Update(PhysVehicle *rec, float dt)
{
    rec->flags |= PHYS_VEHICLE_UPDATED;
    if (rec->flags & PHYS_VEHICLE_RELEASED)
        PhysVehicle_CreateBody(rec);
    phys_body *body = EngineBody(rec);
    if (body)
    {
        body->flags |= PHYS_BODY_NO_SLEEP;
    }
    PhysVehicle_ControllerInput(rec, dt);

    const PhysVehicleTuning &t = Tuning(rec);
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
            touching += Touching(ray) ? 1 : 0;
        float boost = 1.0f;
        const float angularSq = body ? Math_DotVec3(body->angular_velocity, body->angular_velocity) : 0.0f;
        const float steer = std::fabs(rec->steer);
        if (rec->throttle > 0.2f && ((SpeedSq(body) < 100.0f && steer < 0.3f) || (angularSq < 0.09f && steer > 0.5f)))
        {
            rec->stuckTimer += dt;
            if (rec->stuckTimer > 0.4f)
                boost = std::clamp((rec->stuckTimer - 0.4f) * 30.0f + 1.0f, 1.0f, 40.0f);
        }
        else
            rec->stuckTimer = 0.0f;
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
        if (!HeavyTank())
        {
            hill = std::min(z / 0.4f, 1.0f);
            u = -1.0f - hill;
        }
        else
        {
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
        const float assist =
            std::clamp((u >= 0.0f ? -1.0f : hill) * (1.0f - std::fabs(rec->steer)) * rec->throttle, 0.0f, 1.0f);
        g += assist * am + (HeavyTank() ? assist * 120.0f : 0.0f);
        // More torque at low speed.
        if (std::fabs(rec->forwardSpeed) < 300.0f)
            g += g * (1.0f - std::fabs(rec->forwardSpeed) / 300.0f) * 1.5f;
    }
    d.driveTorque = std::max(g, 2.0f);
    d.driveSpeed = driveSpeed;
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
    if (rec->throttle > 0.5f)
        tilt = mass * t.suspSpringK * t.tiltFakey;
    else if (rec->throttle < -0.5f)
        tilt = -mass * t.suspSpringK * t.tiltFakey;
    rec->wheelsOnGround = 0;
    for (int w = 0; w < 4; w++)
    {
        phys_ray *ray = rec->wheels[w];
        if (!ray)
            continue;
        const float spring = mass * t.suspSpringK * PositionFactor(d.mount[w][0], d.wheelbase);
        ray->settings[PHYS_WHEEL_STIFFNESS] = w < 2 ? tilt + spring : spring - tilt;
        rec->wheelsOnGround += Touching(ray) ? 1 : 0;
    }
    EnsureUpright(rec, body);

    // Peel-out: the driven wheels spin on a hard start.
    bool spun = false;
    if (!tank)
    {
        const bool peel = rec->throttle > 0.9f && rec->forwardSpeed < t.peelOutMaxSpeed;
        for (phys_ray *ray : rec->wheels)
        {
            if (!ray || ray->braking)
                continue;
            if ((peel && (ray->ray_flags & PHYS_RAY_DRIVEN)) || (!peel && !Touching(ray) && rec->throttle > 0.7f))
            {
                ray->wheel_state[PHYS_WHEEL_ANGLE] += dt * PEEL_OUT_SPIN;
                spun = true;
            }
        }
    }
    const float loadTarget = spun ? 0.8f
                                  : std::fabs(rec->forwardSpeed / std::max(PhysVehicle_MaxSpeed(rec, false), 1.0f)) *
                                        std::fabs(rec->throttle);
    rec->engineLoad += dt * 5.0f * (loadTarget - rec->engineLoad);

    // Tyre friction.
    if (!(rec->flags & PHYS_VEHICLE_CONTROL_STEER_ONLY))
    {
        rec->handBrakeTimer -= dt;
        if (rec->handBrake > 0.1f && t.tireFricHandBrake > 0.0f)
            rec->handBrakeTimer = 0.3f;
        const float upZ = body->axes[2][2];
        const float k = upZ < 0.95f ? std::clamp(upZ * 0.7368421f, 0.15f, 1.0f) : 1.0f;
        if (rec->brake > 0.1f)
            rec->frictionFront = rec->frictionRear = k * t.tireFricBrake;
        else if (rec->handBrakeTimer > 0.0f)
        {
            rec->frictionFront = k * t.tireFricHandBrake;
            rec->frictionRear = std::fabs(rec->throttle) > 0.1f ? k * t.tireFricFwd : rec->frictionFront;
        }
        else
        {
            rec->frictionFront = k * t.tireFricSide;
            rec->frictionRear = k * t.tireFricFwd;
        }
        ApplyFriction(rec);
    }
    SetUprightBytes(rec, body);
}

void PhysVehicle_UpdateAll(float dt)
{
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

bool VEH_PhysicsPoseHandOver(gentity *ent, VehicleState *veh)
{
    PhysVehicle *rec = veh->physVehicle;
    if (!rec || !rec->body)
        return false;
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
        ent->s.lerp.u.vehicle.steerYaw =
            def && def->type == VEH_TYPE_4_WHEEL ? def->nitrousSteerAngleMax * RAD_TO_DEG * rec->steer : 0.0f;
        VEH_UpdateEntityTransform(ent, veh, veh->velocity);
        return true;
    }
    ent->s.lerp.u.vehicle.throttle = rec->throttle;
    ent->s.lerp.u.vehicle.steerYaw = rec->steer;
    Math_CopyVec3(veh->origin, ent->s.lerp.pos.trBase);
    Math_CopyVec3(veh->angles, ent->s.lerp.apos.trBase);
    Math_CopyVec3(veh->angles, ent->r.currentAngles);
    for (float &k : ent->s.lerp.pos.trDelta)
        k = 0.0f;
    Math_CopyVec3(veh->origin, ent->r.currentOrigin);
    if (Math_DotVec3(spin, spin) < 0.001f)
        for (float &k : ent->s.lerp.apos.trDelta)
            k = 0.0f;
    SV_AddEntityToWorld(ent);
    return true;
}

void PhysVehicle_ReleaseAll()
{
    while (PhysVehicle *rec = PhysVehicle_ListHead())
    {
        rec->refCount = 1;
        PhysVehicle_Release(rec);
    }
    PhysVehicle_ResetPool();
}

void PhysVehicle_DamageEvent(PhysVehicle *rec, int damage, const float point[3], const float direction[3], int mod)
{
    const bool blast = (mod >= MOD_GRENADE && mod <= MOD_PROJECTILE_SPLASH) || mod == MOD_EXPLOSIVE;
    if (!blast || !rec->body || !rec->entity)
        return;
    gentity *event = G_SpawnEventEntity(point, PHYS_VEHICLE_HIT_EVENT);
    event->s.otherEntityNum = rec->entity->s.number;
    float push[3];
    Math_CopyVec3(direction, push);
    Math_NormalizeVec3(push, push);
    Math_ScaleVec3(push, 0.6f * static_cast<float>(std::min(damage, 300)), event->s.lerp.pos.trDelta);
    // Clients place the hit on the moving vehicle: the point relative to it.
    Math_SubtractVec3(event->s.lerp.pos.trBase, rec->entity->r.currentOrigin, event->s.lerp.pos.trBase);
}

bool PhysVehicle_SpawnFollowBody(gentity *ent)
{
    VehicleState *veh = ent ? ent->vehicle : nullptr;
    PhysVehicle *rec = veh ? veh->physVehicle : nullptr;
    phys_body *body = rec ? EngineBody(rec) : nullptr;
    if (!body || rec->extraBody)
        return false;
    phys_framed_body *target = phys_world_alloc_framed_body();
    if (!target)
        return false;
    // The framed body keeps a pointer to its pose: the pose lives in the record.
    phys_frame &frame = rec->extraBodyFrame;
    Math_AnglesToAxisMatrix(ent->r.currentAngles, frame.axes);
    Math_CopyVec3(ent->r.currentOrigin, frame.position);
    phys_framed_body_init(target, &frame);
    phys_follow_constraint *follow = phys_world_create_vehicle_c(body, target);
    if (!follow)
    {
        phys_world_free_framed_body(target);
        return false;
    }
    follow->target_frame = frame;
    follow->target_body = target;
    rec->extraBody = target;
    rec->follow = follow;
    return true;
}

namespace
{
// The physics memory's layout holds 12 tuning records.
constexpr int NAMED_TUNING_MAX = 12;
constexpr int TUNING_NAME_SIZE = 64;

struct NamedTuning
{
    PhysVehicleTuning tuning;
    char name[TUNING_NAME_SIZE];
};

// The bump region of named tuning records: taken by a compare-and-swap on
// its top, never given back.
NamedTuning veh_namedTunings[NAMED_TUNING_MAX];
std::atomic<int> veh_namedTuningTop{0};
}  // namespace

PhysVehicleTuning *PhysVehicle_FindOrAddTuning(const char *name)
{
    if (!name)
        return nullptr;
    const int used = veh_namedTuningTop.load();
    for (int i = 0; i < used; i++)
        if (!I_CompareCaseless(veh_namedTunings[i].name, name))
            return &veh_namedTunings[i].tuning;
    int slot = veh_namedTuningTop.load();
    do
    {
        if (slot >= NAMED_TUNING_MAX)
            Com_RaiseError(ERR_DROP, "\025Hit max physics vehicle tuning count [%d]\n", NAMED_TUNING_MAX);
    } while (!veh_namedTuningTop.compare_exchange_weak(slot, slot + 1));
    NamedTuning &record = veh_namedTunings[slot];
    record.tuning = PhysVehicle_DefaultTuning();
    I_CopyBounded(record.name, name, TUNING_NAME_SIZE);
    return &record.tuning;
}
