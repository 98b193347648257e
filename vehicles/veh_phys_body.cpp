// Physics vehicles in the physics world: the record's set-up, the body and
// its wheel constraints made from the tuning, release and teleport, tread and
// wheel damage, the body's pose, blasts, the follow body and the named
// tuning records.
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
// The 64 bytes are the name that NamedTuning stores behind its tuning; keep them equal to
// TUNING_NAME_SIZE.
static_assert(sizeof(PhysVehicleTuning) + 64 <= 256);

// The definition's nitrous block is a tuning record in place.
static_assert(offsetof(VehicleTypeDef, nitrousWaterTurnSpeedMax) - offsetof(VehicleTypeDef, nitrousMaxSpeed) ==
                  offsetof(PhysVehicleTuning, waterTurnSpeedMax),
              "the nitrous block has the tuning's layout");

namespace
{
constexpr float BODY_BOUNCE = 1.0f;
constexpr float BODY_FRICTION = 0.5f;
constexpr float WHEELED_MAX_ANGULAR_SPEED = 10.0f;
// The event of a blast hitting a physics vehicle.
constexpr int PHYS_VEHICLE_HIT_EVENT = 70;

// The position in this table is the wheel number used by all the per-wheel arrays of the record: 0
// and 1 front, 2 and 3 back, 4 and 5 middle, with even numbers on the left.
const char *const WHEEL_TAGS[VEH_WHEEL_COUNT] = {
    "tag_wheel_front_left", "tag_wheel_front_right", "tag_wheel_back_left",
    "tag_wheel_back_right", "tag_wheel_middle_left", "tag_wheel_middle_right",
};

// One shared copy with a fixed address, which records may point to for as long as they like. It is
// not const because ApplyTuning may write the heavier drive into it.
PhysVehicleTuning &DefaultTuning()
{
    static PhysVehicleTuning tuning = PhysVehicle_DefaultTuning();
    return tuning;
}

// Reads the wheel positions from the model's tags. A wheel without a tag keeps a zero origin and
// unit axes, and ApplyTuning takes that zero origin as a missing wheel.
void ReadWheelFrames(PhysVehicle *rec)
{
    for (int w = 0; w < VEH_WHEEL_COUNT; w++)
    {
        PhysVehicleWheelFrame &frame = rec->wheelFrames[w];
        frame = {};
        for (int k = 0; k < 3; k++)
            frame.axis[k][k] = 1.0f;
        // Every fresh read also forgets wheel damage, so a body made again starts with whole
        // wheels.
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
}  // namespace

const PhysVehicleTuning &PhysVehicle_TuningOf(const PhysVehicle *rec)
{
    return rec->tuning ? *rec->tuning : DefaultTuning();
}

phys_body *PhysVehicle_EngineBody(const PhysVehicle *rec)
{
    return rec->body ? PhysBody_SimBody(const_cast<PhysBody *>(rec->body)) : nullptr;
}

bool PhysVehicle_WheelTouching(const phys_ray *ray) { return ray && (ray->ray_flags & PHYS_RAY_HIT); }

// Refreshes the two switches of the upright constraint from the control flags and the ground
// contact. Without a constraint it does nothing.
void PhysVehicle_SetUprightFlags(PhysVehicle *rec, phys_body *body)
{
    phys_upright_constraint *upright = rec->upright;
    if (!upright)
        return;
    const uint32_t f = rec->flags;
    // The constraint is off only when the no-upright flag is set without the steer-only flag.
    upright->upright = (f & PHYS_VEHICLE_CONTROL_NO_UPRIGHT) ? ((f & PHYS_VEHICLE_CONTROL_STEER_ONLY) ? 1 : 0) : 1;
    bool anyTouching = false;
    for (const phys_ray *ray : rec->wheels)
        anyTouching = anyTouching || PhysVehicle_WheelTouching(ray);
    // One-sided only when the vehicle is fully in the air: no wheel touches and the body has no
    // contact rows. A null body counts as not in the air.
    upright->one_sided = !anyTouching && body && body->contact_rows == 0 ? 1 : 0;
}

// Returns a view into the definition, not a copy. All vehicles of one definition share it, so a
// value written through it changes them all. Null means that the vehicle has no physics tuning of
// its own.
const PhysVehicleTuning *PhysVehicle_TuningOfDef(const VehicleTypeDef *def)
{
    if (!def || !def->isNitrous)
        return nullptr;
    return reinterpret_cast<const PhysVehicleTuning *>(&def->nitrousMaxSpeed);
}

// Ties the record to an entity and resets its driving state. No body is made here: that is left to
// CreateBody, reached through Wake, Teleport or ApplyTuning.
void PhysVehicle_Init(PhysVehicle *rec, gentity *ent, const PhysVehicleTuning *tuning)
{
    // Must run before the fields below change, as it releases whatever body the record still has.
    // For a record fresh from the pool it returns at once.
    PhysVehicle_ReleaseBody(rec, false);
    rec->entity = ent;
    rec->entityNum = ent ? ent->s.number : -1;
    rec->def = ent && ent->vehicle ? G_VehicleDefByIndex(ent->vehicle->defIndex) : nullptr;
    rec->model = nullptr;
    // From here on the tuning is never null. The fallbacks for a null tuning elsewhere serve
    // records that have not been through Init.
    rec->tuning = tuning ? tuning : &DefaultTuning();
    rec->throttle = rec->brake = rec->handBrake = rec->steer = 0.0f;
    rec->forwardSpeed = 0.0f;
    rec->wheelsOnGround = 0;
    if (ent)
    {
        // The entity's present pose becomes the place where CreateBody will put the body.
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
    // A vehicle that already has a record is left alone, so a second call neither takes another
    // reference nor resets it.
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
    // The vehicle lets go of its pointer before the reference is dropped, so it never points to a
    // record already on the free list.
    veh->physVehicle = nullptr;
    PhysVehicle_Release(rec);
}

// Makes the body at the spawn pose, at rest, then lets ApplyTuning add the wheels. Returns false
// when the geometry or the body could not be made; a released record then stays released, and the
// next Wake tries again.
bool PhysVehicle_CreateBody(PhysVehicle *rec)
{
    const PhysVehicleTuning &t = PhysVehicle_TuningOf(rec);
    // The wheel tags are known once the vehicle's model data is read.
    ReadWheelFrames(rec);
    float mins[3], maxs[3];
    // A nonzero x in the tuning's lower corner means that the tuning brings its own box. Otherwise
    // the model gives the bounds, and a record without an entity gets a fixed box of 100 by 60 by
    // 40.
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
    // The lock covers both the geometry and the body made from it. It is given back before the
    // failure test, so both ways out leave it free.
    Sys_AcquireLock(CRITSECT_PHYSICS_OBJECTS);
    gjk_base_t *geometry = Phys_CreateBoundsGeometry(mins, maxs, rec->entity, 0);
    PhysBody *body =
        geometry ? Phys_CreateBodyFromPreset(0, rec->spawnPosition, quat, still, &preset, geometry, -1) : nullptr;
    Sys_ReleaseLock(CRITSECT_PHYSICS_OBJECTS);
    if (!body)
        return false;
    // The body has to be in the record before ApplyTuning runs, because ApplyTuning calls back
    // into this function when it finds none.
    rec->body = body;
    Phys_SetBodyVehicle(body, rec);
    rec->flags &= ~PHYS_VEHICLE_RELEASED;
    PhysVehicle_ApplyTuning(rec, nullptr, true);
    rec->flags |= PHYS_VEHICLE_BODY_CREATED;
    rec->controller.stuckTimer = 0.0f;
    rec->controller.lastCommand.buttons = 0;
    rec->controller.lastCommand.forwardMove = 0;
    rec->controller.lastCommand.rightMove = 0;
    // Marks the cleared command as new input.
    rec->controller.newInput = 1;
    return true;
}

// Brings body, wheels and drive state in line with the tuning; it can be called again on a living
// vehicle. A null tuning keeps the present one. With createWheels false only existing wheels are
// updated.
void PhysVehicle_ApplyTuning(PhysVehicle *rec, const PhysVehicleTuning *tuning, bool createWheels)
{
    if (tuning)
        rec->tuning = tuning;
    // The tuning may be shared, so this changes every vehicle that uses the same record, and the
    // old values are not kept.
    if (Phys_HeavyTankSwitch() && rec->tuning)
    {
        // Every tuning lives in writable storage (a definition, the
        // defaults or a named record): the heavier drive is written into it.
        PhysVehicleTuning *heavy = const_cast<PhysVehicleTuning *>(rec->tuning);
        heavy->accel = 15.0f;
        heavy->tiltFakey = 0.4f;
    }
    phys_body *body = PhysVehicle_EngineBody(rec);
    // Without a body the work goes to CreateBody, which calls back here once it has one, with
    // wheel creation on.
    if (!body)
    {
        PhysVehicle_CreateBody(rec);
        return;
    }
    const PhysVehicleTuning &t = PhysVehicle_TuningOf(rec);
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
        // At least one unit on each side, so a flat or empty box still has a volume to divide by
        // below.
        size[k] = std::max(maxs[k] - mins[k], 1.0f);
        centre[k] = (maxs[k] + mins[k]) * 0.5f;
    }
    float inertia[3], volume = 0.0f;
    phys_box_mass_properties(size, inertia, &volume);
    // Scales the inertia of the plain box by mass / volume, so it belongs to the tuning's mass
    // whatever the size of the box.
    for (float &i : inertia)
        i *= mass / volume;
    phys_body_set_inverse_inertia(body, inertia);
    phys_body_set_mass(body, mass);
    // A tank may spin no faster than its definition's turn rate, converted here from degrees to
    // radians.
    body->max_angular_speed = tank && rec->def ? rec->def->rotRate * VEH_DEG_TO_RAD : WHEELED_MAX_ANGULAR_SPEED;

    bool present[VEH_WHEEL_COUNT];
    float origins[VEH_WHEEL_COUNT][3];
    for (int w = 0; w < VEH_WHEEL_COUNT; w++)
    {
        // Wheels sit to the left or right of the middle, so a sideways offset of exactly 0 stands
        // for a tag that was not found.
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
            // A wheel whose tag is gone gives its constraint back, and the pointer is cleared so
            // ReleaseBody does not free it twice.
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
        // The tag is the wheel's place on the model. The mount is measured from the box centre and
        // raised by radius minus adjustment, which is 15 - 10 = 5 with the defaults.
        mount[2] += t.wheelRadius - t.suspAdj;
        Math_CopyVec3(mount, d.mount[w]);
        // Springs and dampers are weighted by the wheel's place along the body: for W = 120, a
        // wheel 60 from the centre gets factor 1 and a middle wheel at the centre gets 2.
        const float e = PhysVehicle_PositionFactor(mount[0], W);
        float settings[PHYS_WHEEL_SETTINGS];
        settings[PHYS_WHEEL_ROLLING_GRIP] = t.tireFricFwd;
        settings[PHYS_WHEEL_SIDE_GRIP] = t.tireFricSide;
        // Multiplied by the mass, so one tuning value gives the same ride for a light and a heavy
        // body. The torques further down are scaled for the same reason.
        settings[PHYS_WHEEL_STIFFNESS] = t.suspSpringK * e * mass;
        settings[PHYS_WHEEL_DAMPING] = e * t.suspDampK * mass;
        settings[PHYS_WHEEL_TRAVEL] = t.suspHardLimit;
        settings[PHYS_WHEEL_SIDE_LEVER] = t.rollStability;
        settings[PHYS_WHEEL_ROLLING_LEVER] = t.rollStability;
        phys_ray_init(ray, mount, down, axle, t.wheelRadius, settings);
        uint32_t flags = PHYS_RAY_GROUP_SECOND;
        // Front and middle wheels steer; on a tank the back ones do too.
        if (w == 0 || w == 1 || w == 4 || w == 5 || tank)
            flags |= PHYS_RAY_STEERED;
        if (w == 2 || w == 3)
            flags |= PHYS_RAY_GROUP_FIRST;
        // Traction type 0 drives the front wheels, 1 the back wheels and any other value all of
        // them. The middle wheels are driven only in the last case.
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
    // Measured along the body's x axis between the mounts, unlike W, which is the straight
    // distance between two tags. It is 0 when a left corner wheel is missing.
    d.wheelbase = present[0] && present[2] ? d.frontAxle[0] - rearX : 0.0f;
    d.wheelRadius = t.wheelRadius;
    d.steerAngleMax = t.steerAngleMax;
    d.steerSpeed = t.steerSpeed;
    // Taken without the leadfoot factor. A boost counts only if its flag is set at this moment.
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
        PhysVehicle_SetUprightFlags(rec, body);
    }
}

// Applies each vehicle's own tuning again, for instance after its values were edited in place. No
// wheels are added to existing bodies, but a record without a body gets one through ApplyTuning.
void PhysVehicle_ApplyAllTuning()
{
    for (int i = 0; i < VEH_MAX_VEHICLES; i++)
    {
        const VehicleState *veh = VEH_RecordAt(i);
        if (veh && veh->ownerEntNum != VEH_FREE_RECORD && veh->physVehicle)
            PhysVehicle_ApplyTuning(veh->physVehicle, nullptr, false);
    }
}

// Takes the vehicle out of the physics world and keeps the record. With keepState false the last
// pose and velocity are copied to savedBodyState first; with true that saved state is left
// untouched.
void PhysVehicle_ReleaseBody(PhysVehicle *rec, bool keepState)
{
    // Makes a second call harmless, which Init and Teleport count on.
    if (rec->flags & PHYS_VEHICLE_RELEASED)
        return;
    Sys_AcquireLock(CRITSECT_PHYSICS_OBJECTS);
    phys_body *body = PhysVehicle_EngineBody(rec);
    if (!keepState && body)
    {
        Math_CopyVec3(body->position, rec->savedBodyState.position);
        std::memcpy(rec->savedBodyState.axis, body->axes, sizeof(body->axes));
        Math_CopyVec3(body->velocity, rec->savedBodyState.velocity);
    }
    // Wheels and constraints hang on the body, so they go first and the body last.
    for (phys_ray *&ray : rec->wheels)
    {
        if (ray)
            phys_world_free_vehicle_a(ray);
        ray = nullptr;
    }
    if (rec->upright)
        phys_world_free_vehicle_b(rec->upright);
    rec->upright = nullptr;
    // The follow constraint refers to extraBody as its target, so it has to be freed before that
    // body is.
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

// Moves the vehicle by throwing the body away and making a new one at the target, which starts at
// rest. Null angles leave spawnAngles as they were, and the new body takes those.
void PhysVehicle_Teleport(PhysVehicle *rec, const float position[3], const float *angles)
{
    // Has to come first: it saves the old pose, and the lines below then write the new position
    // over it.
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

// Makes sure that the vehicle is simulated: a released record gets its body, and an existing body
// is taken out of sleep and kept from falling asleep again.
void PhysVehicle_Wake(PhysVehicle *rec)
{
    rec->flags |= PHYS_VEHICLE_UPDATED;
    if (rec->flags & PHYS_VEHICLE_RELEASED)
    {
        PhysVehicle_CreateBody(rec);
        return;
    }
    if (phys_body *body = PhysVehicle_EngineBody(rec))
    {
        body->flags |= PHYS_BODY_NO_SLEEP;
        body->flags &= ~(PHYS_BODY_ASLEEP | PHYS_BODY_RESTING);
    }
}

// Sinks one side of a tank whose tread is gone: the three wheels on that side shrink to half the
// tuning's radius, from 15 to 7.5 with the defaults.
void PhysVehicle_TreadDestroyed(PhysVehicle *rec, const char *pieceName)
{
    // Wheel numbers of each side from front to back, so the middle wheel comes second.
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
            ray->half_length = PhysVehicle_TuningOf(rec).wheelRadius * 0.5f;
}

// Shrinks a single wheel according to its damage state. The bone may be one of four joint names or
// a wheel tag; unknown bones are ignored.
void PhysVehicle_WheelJointEvent(PhysVehicle *rec, const char *bone, int state)
{
    static const char *const JOINTS[4] = {"left_wheel_01_jnt", "right_wheel_01_jnt", "left_wheel_02_jnt",
                                          "right_wheel_02_jnt"};
    if (!bone)
        return;
    int wheel = -1;
    // Joint names are tried first. Their order matches wheels 0 to 3, so the position found is the
    // wheel number.
    for (int j = 0; j < 4 && wheel < 0; j++)
        if (!I_CompareCaseless(bone, JOINTS[j]))
            wheel = j;
    for (int w = 0; w < VEH_WHEEL_COUNT && wheel < 0; w++)
        if (!I_CompareCaseless(bone, WHEEL_TAGS[w]))
            wheel = w;
    if (wheel < 0)
        return;
    const float radius = PhysVehicle_TuningOf(rec).wheelRadius;
    float scale = 1.0f;
    // For a radius of 15, state 2 leaves 9.75, while -1 or anything above 2 leaves 1.5. States 0
    // and 1 give the full radius back, and other negative states return before anything is stored.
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
    // Cleared first, so a record without a body reports the origin and zero angles rather than
    // whatever the caller's arrays held.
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
    // A released vehicle has no body and reads as standing still.
    const phys_body *body = PhysVehicle_EngineBody(rec);
    for (int k = 0; k < 3; k++)
        out[k] = body ? body->velocity[k] : 0.0f;
}

void PhysVehicle_AngularVelocity(const PhysVehicle *rec, float out[3])
{
    const phys_body *body = PhysVehicle_EngineBody(rec);
    for (int k = 0; k < 3; k++)
        out[k] = body ? body->angular_velocity[k] : 0.0f;
}
void PhysVehicle_ReleaseAll()
{
    while (PhysVehicle *rec = PhysVehicle_ListHead())
    {
        // Forces the next call to be the last reference, however many holders remain. Otherwise
        // the record would stay at the head and the loop would not end.
        rec->refCount = 1;
        PhysVehicle_Release(rec);
    }
    PhysVehicle_ResetPool();
}

// Only reports a blast to the clients through an event entity; neither the body's motion nor the
// vehicle's health changes here. Other kinds of damage return early.
void PhysVehicle_DamageEvent(PhysVehicle *rec, int damage, const float point[3], const float direction[3], int mod)
{
    // The range test depends on the order of the MOD_ values: all those from MOD_GRENADE to
    // MOD_PROJECTILE_SPLASH count as blasts.
    const bool blast = (mod >= MOD_GRENADE && mod <= MOD_PROJECTILE_SPLASH) || mod == MOD_EXPLOSIVE;
    if (!blast || !rec->body || !rec->entity)
        return;
    gentity *event = G_SpawnEventEntity(point, PHYS_VEHICLE_HIT_EVENT);
    event->s.otherEntityNum = rec->entity->s.number;
    float push[3];
    Math_CopyVec3(direction, push);
    Math_NormalizeVec3(push, push);
    // The direction is brought to unit length first, so the length of the push carries only the
    // damage: 100 gives 60, and from 300 up it stays at 180.
    Math_ScaleVec3(push, 0.6f * static_cast<float>(std::min(damage, 300)), event->s.lerp.pos.trDelta);
    // Clients place the hit on the moving vehicle: the point relative to it.
    Math_SubtractVec3(event->s.lerp.pos.trBase, rec->entity->r.currentOrigin, event->s.lerp.pos.trBase);
}

// Ties the body to a second, framed body placed at the entity's present pose. Returns false when
// there is no body to tie, when a follow body already exists or when either allocation fails.
bool PhysVehicle_SpawnFollowBody(gentity *ent)
{
    VehicleState *veh = ent ? ent->vehicle : nullptr;
    PhysVehicle *rec = veh ? veh->physVehicle : nullptr;
    phys_body *body = rec ? PhysVehicle_EngineBody(rec) : nullptr;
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
        // Nothing has been stored in the record yet, so the framed body has to be given back here
        // or nobody would free it.
        phys_world_free_framed_body(target);
        return false;
    }
    follow->target_frame = frame;
    follow->target_body = target;
    // The record now owns both, and ReleaseBody frees them together with the vehicle's body.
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
// The number of slots taken; the next new name gets the slot at this index.
std::atomic<int> veh_namedTuningTop{0};
}  // namespace

// Finds a tuning by name, ignoring case, or adds one filled with the defaults. Slots are never
// given back, so the pointer stays valid and a record may keep it as its tuning. A null name gives
// null.
PhysVehicleTuning *PhysVehicle_FindOrAddTuning(const char *name)
{
    if (!name)
        return nullptr;
    const int used = veh_namedTuningTop.load();
    for (int i = 0; i < used; i++)
        if (!I_CompareCaseless(veh_namedTunings[i].name, name))
            return &veh_namedTunings[i].tuning;
    int slot = veh_namedTuningTop.load();
    // When another thread takes the slot first, the failed exchange loads the new top into slot,
    // so the limit is tested again for each attempt.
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
