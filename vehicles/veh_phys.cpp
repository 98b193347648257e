// Physics vehicles: the tuning record and its defaults, the pool of records
// shared by entity number, the driver's command handed over by the player
// movement, the drive limits with the perk factors, and the stuck timer of
// goal driving.
#include "vehicles/veh_local.h"

#include "game/g_world.h"
#include "universal/com_error.h"
#include "universal/dvar.h"
#include "universal/math_vector.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
// SetGoal clamps its radius into this range, so a radius of 0 becomes 5 and one of 9000 becomes
// 5000.
constexpr float GOAL_RADIUS_MIN = 5.0f;
constexpr float GOAL_RADIUS_MAX = 5000.0f;
constexpr float STUCK_DISTANCE_SQ = 25.0f;  // within 5 units of the last position
constexpr float STUCK_SECONDS = 1.0f;
constexpr float REVERSE_SECONDS = 0.75f;
constexpr int FAST_PLAYER_SPEED = 190;
constexpr float FAST_PLAYER_DRIVE_SCALE = 4.0f;

// A record sits either on the list in use or on the free list, and both run through its next
// field. Slots from veh_physCarved upward have never been handed out and are on neither list.
PhysVehicle veh_physRecords[PHYS_VEHICLE_MAX];
PhysVehicle *veh_physFree;  // records released and ready again
PhysVehicle *veh_physList;  // records in use, newest first
int veh_physCarved;         // records taken from the array so far
int veh_physCount;
}  // namespace

// Builds a fresh value on each call. Fields not named here stay zero through the t{} initialiser,
// among them the body box, and a zero bboxMin[0] tells the body set-up to take the box from the
// model instead.
PhysVehicleTuning PhysVehicle_DefaultTuning()
{
    PhysVehicleTuning t{};
    t.maxSpeed = 1100.0f;
    t.accel = 300.0f;
    t.reverseScale = 0.8f;
    t.steerAngleMax = 0.6f;
    t.steerSpeed = 5.0f;
    t.wheelRadius = 15.0f;
    t.suspSpringK = 20.0f;
    t.suspDampK = 1.0f;
    t.suspAdj = 10.0f;
    t.suspHardLimit = 23.0f;
    t.tireFricFwd = 2.5f;
    t.tireFricSide = 2.3f;
    t.tireFricBrake = 2.3f;
    t.tireFricHandBrake = 0.0f;
    t.bodyMass = 1.0f;
    t.rollStability = 10.0f;
    t.rollResistance = 100.0f;
    t.uprightStrength = 50.0f;
    t.tiltFakey = 0.25f;
    t.peelOutMaxSpeed = 150.0f;
    t.inertiaScaleX = 1.0f;
    t.tireDampCoast = 10.0f;
    t.tireDampBrake = 100.0f;
    t.tireDampHand = 10000.0f;
    // Neither 0 (front wheels) nor 1 (back wheels), so ApplyTuning drives every wheel.
    t.tractionType = 2;
    t.massCenterOffset[2] = 20.0f;
    return t;
}

// Returns the record already in use under this entity number with one more reference, or takes a
// new one: first from the free list, then from the unused end of the array. Each successful call
// needs its own PhysVehicle_Release.
PhysVehicle *PhysVehicle_Acquire(int entityNum)
{
    // The number -1 means no entity. Such records are not shared, so every call with -1 takes a
    // new one.
    if (entityNum != -1)
    {
        for (PhysVehicle *rec = veh_physList; rec; rec = rec->next)
        {
            if (rec->key == entityNum)
            {
                rec->refCount++;
                return rec;
            }
        }
    }
    // The free list comes first, so released records are used again before the array is carved
    // further. The lines below write through rec and rely on the raised error not returning.
    PhysVehicle *rec = veh_physFree;
    if (rec)
        veh_physFree = rec->next;
    else if (veh_physCarved < PHYS_VEHICLE_MAX)
        rec = &veh_physRecords[veh_physCarved++];
    else
        Com_RaiseError(ERR_DROP, "\025Hit max physics vehicle count [%d]\n", PHYS_VEHICLE_MAX);
    *rec = PhysVehicle{};
    // A new record has no body yet. With this flag set, ReleaseBody returns at once and Wake knows
    // that it has to create the body.
    rec->flags = PHYS_VEHICLE_RELEASED;
    rec->tuning = nullptr;
    rec->entityNum = entityNum;
    rec->key = entityNum;
    rec->refCount = 1;
    rec->next = veh_physList;
    if (veh_physList)
        veh_physList->prev = rec;
    veh_physList = rec;
    veh_physCount++;
    return rec;
}

// Drops one reference. Only the last one releases the body, unlinks the record and puts it on the
// free list. Null is ignored.
void PhysVehicle_Release(PhysVehicle *rec)
{
    // The decrement is part of the test: with two holders the first call takes the count to 1 and
    // returns, the second takes it to 0 and goes on.
    if (!rec || --rec->refCount > 0)
        return;
    // Passing true skips saving the pose and velocity, which a record on its way out no longer
    // needs.
    PhysVehicle_ReleaseBody(rec, true);
    // Without a predecessor the record is the list head, so the head itself has to move on.
    if (rec->prev)
        rec->prev->next = rec->next;
    else
        veh_physList = rec->next;
    if (rec->next)
        rec->next->prev = rec->prev;
    veh_physCount--;
    rec->prev = nullptr;
    // From here next links the free list. The neighbours above must be joined first, because they
    // still read the old value.
    rec->next = veh_physFree;
    rec->key = -1;
    veh_physFree = rec;
}

// Forgets all records without releasing their bodies or wheels, so the list has to be emptied
// first, as PhysVehicle_ReleaseAll does. Pointers still held to a record may later share it with a
// new vehicle.
void PhysVehicle_ResetPool()
{
    veh_physFree = nullptr;
    veh_physList = nullptr;
    veh_physCarved = 0;
    veh_physCount = 0;
}

int PhysVehicle_Count() { return veh_physCount; }

PhysVehicle *PhysVehicle_ListHead() { return veh_physList; }

// Stores the command for the drive to pick up later; nothing moves here. The controller keeps the
// ps pointer itself, and ClearIdleInput drops it once seat 0 is empty.
void PhysVehicle_SetInput(int vehicleEntityNum, const PlayerNetState *ps, const InputCommand *command)
{
    const VehicleState *veh = VEH_RecordOfEntity(vehicleEntityNum);
    if (!veh || !veh->physVehicle || !ps || !command)
        return;
    // Only the driver steers: a passenger's or gunner's command never
    // reaches the drive.
    if (veh->seatOccupant[0] != ps->clientNum)
        return;
    PhysVehicleController &controller = veh->physVehicle->controller;
    controller.lastCommand = *command;
    controller.driver = ps;
    controller.newInput = 1;
}

// Lets go of the controls of every record whose driver seat is empty or whose entity has no
// vehicle, so the last command of a driver who left does not keep acting.
void PhysVehicle_ClearIdleInput()
{
    for (PhysVehicle *rec = veh_physList; rec; rec = rec->next)
    {
        const VehicleState *veh = VEH_RecordOfEntity(rec->entityNum);
        if (veh && veh->seatOccupant[0] != VEH_FREE_RECORD)
            continue;
        rec->controller.lastCommand.buttons = 0;
        rec->controller.lastCommand.forwardMove = 0;
        rec->controller.lastCommand.rightMove = 0;
        rec->controller.driver = nullptr;
    }
}

float PhysVehicle_MaxSpeed(const PhysVehicle *rec, bool leadfoot)
{
    const float base = rec->tuning ? rec->tuning->maxSpeed : PhysVehicle_DefaultTuning().maxSpeed;
    float speed = base;
    if (leadfoot)
        speed *= Dvar_GetFloat(vehicle_perk_leadfoot_speed_increase);
    if (rec->flags & PHYS_VEHICLE_BOOST)
        speed *= Dvar_GetFloat(vehicle_perk_boost_speed_increase);
    return speed;
}

float PhysVehicle_Accel(const PhysVehicle *rec)
{
    const float base = rec->tuning ? rec->tuning->accel : PhysVehicle_DefaultTuning().accel;
    if (rec->flags & PHYS_VEHICLE_BOOST)
        return base * Dvar_GetFloat(vehicle_perk_boost_acceleration_multiplier);
    return base;
}

// The start time is written only when the boost is switched on. Switching it off keeps the old
// time, and switching it on again while it runs restarts the time.
void PhysVehicle_SetBoost(PhysVehicle *rec, bool on, int levelTime)
{
    if (on)
    {
        rec->flags |= PHYS_VEHICLE_BOOST;
        rec->boostStartTime = levelTime;
    }
    else
        rec->flags &= ~PHYS_VEHICLE_BOOST;
}

// Returns the acceleration already multiplied by the body mass, and the top speed in plain units.
// Both pointers are written without a null check.
void PhysVehicle_DriveLimits(const PhysVehicle *rec, bool leadfoot, float *accelTimesMass, float *maxSpeed)
{
    const float mass = rec->tuning ? rec->tuning->bodyMass : PhysVehicle_DefaultTuning().bodyMass;
    *accelTimesMass = PhysVehicle_Accel(rec) * mass;
    *maxSpeed = PhysVehicle_MaxSpeed(rec, leadfoot);
    // Above the threshold both limits grow fourfold. The default tuning then gives 300 * 1 * 4 =
    // 1200 and 1100 * 4 = 4400; at exactly 190 nothing is scaled.
    if (Dvar_GetInt(g_speed) > FAST_PLAYER_SPEED)
    {
        *accelTimesMass *= FAST_PLAYER_DRIVE_SCALE;
        *maxSpeed *= FAST_PLAYER_DRIVE_SCALE;
    }
}

void PhysVehicle_SetGoal(PhysVehicle *rec, const float position[3], float radius, float speedFraction)
{
    for (int k = 0; k < 3; k++)
        rec->controller.goal[k] = position[k];
    rec->controller.radius = std::clamp(radius, GOAL_RADIUS_MIN, GOAL_RADIUS_MAX);
    rec->controller.speedFraction = speedFraction;
    rec->flags |= PHYS_VEHICLE_GOAL;
}

// Returns true while the vehicle should back out. The timer counts up while the vehicle stays
// within 5 units of the remembered position; past one second it jumps to -0.75 and counts back to
// zero. With dt 0.25 the fifth step reaches 1.25 and becomes -0.75, so that call and the next two
// return true and the one after returns false.
bool PhysVehicle_UpdateStuckTimer(PhysVehicle *rec, const float position[3], float dt)
{
    PhysVehicleController &c = rec->controller;
    const float dx = position[0] - c.lastPosition[0], dy = position[1] - c.lastPosition[1],
                dz = position[2] - c.lastPosition[2];
    // A negative timer keeps counting whatever the distance, so backing away by more than 5 units
    // does not cut the reversing short.
    if (dx * dx + dy * dy + dz * dz < STUCK_DISTANCE_SQ || c.stuckTimer < 0.0f)
    {
        c.stuckTimer += dt;
        if (c.stuckTimer > STUCK_SECONDS)
            c.stuckTimer = -REVERSE_SECONDS;
    }
    else
    {
        // The reference point moves only after a real move. Updating it on every call would make a
        // slow but steady vehicle look stuck.
        for (int k = 0; k < 3; k++)
            c.lastPosition[k] = position[k];
        c.stuckTimer = 0.0f;
    }
    return c.stuckTimer < 0.0f;
}

// Straight distance between the front left and back left wheel frames, or 0 when either is
// missing. PositionFactor takes that 0 as having no wheelbase.
float PhysVehicle_WheelbaseReference(const float frameOrigins[VEH_WHEEL_COUNT][3], const bool present[VEH_WHEEL_COUNT])
{
    if (!present[0] || !present[2])
        return 0.0f;
    const float dx = frameOrigins[0][0] - frameOrigins[2][0], dy = frameOrigins[0][1] - frameOrigins[2][1],
                dz = frameOrigins[0][2] - frameOrigins[2][2];
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

float PhysVehicle_PositionFactor(float mountX, float wheelbase)
{
    // Without a wheelbase (wheel frames missing or on one spot) the wheel
    // counts as at the centre.
    if (!(wheelbase > 0.0f))
        return 2.0f;
    // Falls from 2 at the centre to 0 one full wheelbase away. With a wheelbase of 120, a mount at
    // 60 gives 1 and one at 30 gives 1.5. The min keeps the factor from going negative farther
    // out.
    return 2.0f * (1.0f - std::min(std::fabs(mountX) / wheelbase, 1.0f));
}

// Moves the angle towards its target by at most dt * steerSpeed and never past it. With the
// default limit 0.6 and speed 5, steps of 0.05 seconds at full steer go 0, 0.25, 0.5, 0.6.
float PhysVehicle_StepSteerAngle(float steerAngle, float steer, float steerAngleMax, float steerSpeed, float dt)
{
    const float target = std::clamp(steer, -1.0f, 1.0f) * steerAngleMax;
    const float step = dt * steerSpeed;
    if (steerAngle < target)
        return std::min(steerAngle + step, target);
    return std::max(steerAngle - step, target);
}

// Puts the axles of the steered wheels on lines through one common turn centre, so the wheels roll
// round it without scrubbing. Every entry of out is written, also for wheels that are not present.
void PhysVehicle_SteerWheels(const PhysVehicleSteerGeometry &geometry, float steerAngle,
                             PhysVehicleWheelSteer out[VEH_WHEEL_COUNT])
{
    auto straight = [&] {
        for (int w = 0; w < VEH_WHEEL_COUNT; w++)
            out[w] = {{0.0f, 1.0f, 0.0f}, 1.0f, 1.0f};
    };
    const float L = geometry.wheelbase;
    // A steering angle this small, or a vehicle without a wheelbase, has no
    // turn centre: every wheel rolls straight.
    if (std::fabs(steerAngle) <= 0.005f || !(L > 0.0f))
    {
        straight();
        return;
    }
    bool allSteered = true;
    for (int w = 0; w < VEH_WHEEL_COUNT; w++)
        if (geometry.present[w] && !geometry.steered[w])
            allSteered = false;
    // With fixed wheels the centre lies level with the back axle, a full wheelbase behind the
    // front one. When all present wheels steer it lies level with the middle, which halves the
    // reach and tightens the turn.
    const float reach = allSteered ? L / 2.0f : L;
    // For a wheelbase of 100 and an angle whose tangent is 0.5, the centre is 100 behind the front
    // axle and 200 to its positive y side, so R is about 223.6. A negative angle puts it on the
    // other side.
    const float centre[2] = {geometry.frontAxle[0] - reach, geometry.frontAxle[1] + reach / std::tan(steerAngle)};
    const float R = std::hypot(geometry.frontAxle[0] - centre[0], geometry.frontAxle[1] - centre[1]);
    if (!(R > 0.0f))
    {
        straight();
        return;
    }
    // For a negative angle the centre lies on the negative y side. The sign flips the axle back,
    // so it points to positive y as on a straight wheel and the rolling direction does not
    // reverse.
    const float side = steerAngle < 0.0f ? -1.0f : 1.0f;
    float ratioSum = 0.0f;
    int driven = 0;
    float ratio[VEH_WHEEL_COUNT] = {};
    for (int w = 0; w < VEH_WHEEL_COUNT; w++)
    {
        // A wheel that is not driven keeps both scales at 0, and one that is not steered keeps the
        // straight axle.
        out[w] = {{0.0f, 1.0f, 0.0f}, 0.0f, 0.0f};
        if (!geometry.present[w])
            continue;
        const float toward[2] = {centre[0] - geometry.mount[w][0], centre[1] - geometry.mount[w][1]};
        const float d = std::hypot(toward[0], toward[1]);
        if (geometry.steered[w] && d > 0.001f)
        {
            out[w].axle[0] = toward[0] / d * side;
            out[w].axle[1] = toward[1] / d * side;
        }
        if (geometry.driven[w])
        {
            ratio[w] = d / R;
            ratioSum += ratio[w];
            driven++;
        }
    }
    for (int w = 0; w < VEH_WHEEL_COUNT; w++)
    {
        if (!geometry.present[w] || !geometry.driven[w])
            continue;
        out[w].speedScale = ratio[w];
        // Shares the drive by distance from the turn centre while the scales still add up to the
        // number of driven wheels. Ratios 0.8 and 1.0 give 0.8 * 2 / 1.8 = 0.89 and 1.11, together
        // 2.
        out[w].driveScale = ratioSum > 0.0f ? ratio[w] * (static_cast<float>(driven) / ratioSum) : 1.0f;
    }
}

// Turns the two stick axes into throttle and steer for a tank, and clears both brakes.
void PhysVehicle_TankStickInput(PhysVehicle *rec, int forwardMove, int rightMove)
{
    constexpr float DEAD_ZONE = 40.0f, RANGE = 88.0f, FULL = 128.0f;
    auto axis = [&](int move, float sign) {
        const float size = std::fabs(static_cast<float>(move));
        // Removes the dead zone and stretches the rest, so the value starts from 0 at its edge
        // instead of jumping: 40 gives 0, 84 gives 64 and 128 gives 128.
        return size < DEAD_ZONE ? 0.0f : (size - DEAD_ZONE) / RANGE * FULL * sign;
    };
    const float e = axis(forwardMove, forwardMove > 0 ? -1.0f : 1.0f);
    const float g = axis(rightMove, rightMove < 0 ? -1.0f : 1.0f);
    const float h = std::sqrt(e * e + g * g);
    const float o = h > 0.0f ? g / h : 0.0f;
    // The squared share of the sideways axis, with its sign turned. An even diagonal has o = 0.707
    // and m = -0.5, halved below to -0.25; a purely sideways stick gives -1 and keeps full steer.
    float m = o >= 0.0f ? -o * o : o * o;
    if (std::fabs(m) < 0.98f)
        m *= 0.5f;
    // The sideways axis adds a quarter of its size, so a turn with no forward input still gets
    // some throttle.
    const float c = std::sqrt((e / 129.0f) * (e / 129.0f) + (g * o / 129.0f * 0.25f) * (g * o / 129.0f * 0.25f));
    const float v = e > 0.0f ? -c : c;
    // While the tank still rolls against the requested direction at more than 20, the steer is
    // reversed.
    if (std::fabs(rec->forwardSpeed) > 20.0f && rec->forwardSpeed * v < 0.0f)
        m = -m;
    rec->steer = std::clamp(m, -1.0f, 1.0f);
    rec->throttle = v;
    rec->handBrake = 0.0f;
    rec->brake = 0.0f;
}

// Steers the body towards a wanted heading, in degrees, and picks forward or reverse by which
// needs the smaller turn. With magnitude 0 the error stays 0, and so do throttle, steer and both
// brakes.
void PhysVehicle_HeadingControl(PhysVehicle *rec, const PhysVehicleHeadingInput &in)
{
    float v = 0.0f;
    if (in.magnitude != 0.0f && !(rec->flags & PHYS_VEHICLE_RELEASED))
        v = Math_WrapAngle180(in.targetHeading - in.bodyYaw);
    float sign = 1.0f;
    // A target far behind is reached in reverse. With a throttle request of 1 the limit is 135
    // degrees: an error of 150 becomes -30 with sign -1, so the vehicle backs up with its tail
    // towards the target.
    if (std::fabs(v) > in.throttleRequest * 35.0f + 100.0f)
    {
        sign = -1.0f;
        v += v >= 0.0f ? -180.0f : 180.0f;
    }
    rec->throttle = sign * in.magnitude;
    const bool against = sign < 0.0f ? rec->forwardSpeed > 5.0f : rec->forwardSpeed < -5.0f;
    if (in.magnitude != 0.0f && against)
    {
        rec->brake = 1.0f;
        // Still rolling the wrong way: brake, and steer for the present direction of travel. Above
        // a speed of 400 (160000 squared) the wheels are held straight instead.
        v = in.bodySpeedSq <= 160000.0f ? -v : 0.0f;
    }
    else
        rec->brake = 0.0f;
    // The error in degrees that gives full steer; 15 degrees steer a wheeled vehicle by 0.5 and a
    // tank by 0.15.
    const float q = in.tank ? 100.0f : 30.0f;
    const float turn = v > 0.0f ? 1.0f : (v < 0.0f ? -1.0f : 0.0f);
    rec->steer = turn * std::min(std::fabs(v) / q, 1.0f) * sign;
    if (in.heavyTank && in.magnitude != 0.0f && rec->steer != 0.0f)
    {
        const float s = std::fabs(rec->steer);
        // A heavy tank loses throttle as it turns: none at steer 0, a quarter at 0.15 and half
        // from 0.3 up. Both branches meet at 0.5, so there is no jump.
        const float w = s > 0.3f ? 0.5f : (1.0f - s / 0.3f) * 0.5f + 0.5f;
        rec->throttle = std::clamp(rec->throttle * w, -1.0f, 1.0f);
    }
    rec->handBrake = std::fabs(v) > 60.0f && in.bodySpeedSq > 40000.0f ? 1.0f : 0.0f;
}
