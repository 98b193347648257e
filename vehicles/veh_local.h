// Inside the vehicle subsystem: what its files and tests share and no other
// folder uses (vehicles.h is what the server, the zone database, the game
// and the physics objects reach).
#pragma once

#include "universal/com_math.h"
#include "vehicles/vehicles.h"

// The physics vehicles take their definitions' values again after a re-read.
void PhysVehicle_ApplyAllTuning();
// The first record of the physics vehicles' list (newest first).
PhysVehicle *PhysVehicle_ListHead();

// The degree conversions in single precision.
constexpr float VEH_DEG_TO_RAD = static_cast<float>(MATH_DEG2RAD);
constexpr float VEH_RAD_TO_DEG = static_cast<float>(MATH_RAD2DEG);
struct phys_body;
struct phys_ray;
// The record's tuning (the defaults without one) and its body in the
// physics engine (null without a body).
const PhysVehicleTuning &PhysVehicle_TuningOf(const PhysVehicle *rec);
phys_body *PhysVehicle_EngineBody(const PhysVehicle *rec);
// Whether the wheel's ray touched the ground in the last step.
bool PhysVehicle_WheelTouching(const phys_ray *ray);
// The upright constraint's switches from the control flags; one-sided while
// no wheel and no contact of the body touch anything.
void PhysVehicle_SetUprightFlags(PhysVehicle *rec, phys_body *body);

struct TraceResult;

// A trace of the vehicle's box (mins, maxs) that skips the vehicle's entity,
// with the vehicle clip mask unless another mask is given.
void VEH_TraceBox(TraceResult *result, const VehicleState *veh, const float start[3], const float end[3],
                  int contentMask = VEH_CLIP_MASK);
// start + (end - start) * fraction.
void VEH_TraceEnd(const float start[3], const float end[3], float fraction, float out[3]);
// The note on the vehicle's entity with two vectors (first, then second) as
// its arguments; nothing when the entity is gone.
void VEH_NotifyTwoVectors(const VehicleState *veh, uint32_t note, const float first[3], const float second[3]);

// --- Vehicle definitions (the vehicle files "vehicles/<name>") ----------------------

constexpr int VEH_MAX_DEFINITIONS = 32;
constexpr int VEH_CONFIGSTRING_FIRST = 2931;  // definition i's name in 2931 + i
constexpr int VEH_MAX_PASSENGERS = 4;

// Loads "vehicles/<name>" into the next slot: its index, or -1 when its
// fields could not be read.  A missing or malformed file, a 33rd type in one
// level, seat counts a vehicle cannot have and an unsafe name end the level.
int VEH_LoadDefinitionFile(const char *name);

// The number of loaded definitions.
int VEH_DefinitionCount();

// --- Vehicle records ----------------------------------------------------------------

// The record whose entity is entityNum, or null.
VehicleState *VEH_RecordOfEntity(int entityNum);

// --- Driving: control helpers, the plane and ground movement ------------------------

// Linear (forward, side, up) and angular (pitch, yaw, roll) accelerations of
// a ground vehicle from the three input values.
void VEH_GroundDriverInput(const VehicleState *veh, int forward, int right, int look, float viewYaw,
                           float linearAccel[3], float angularAccel[3]);

// The helicopter's hover jitter: amplitudes (pitch, yaw, roll) and the
// shortest and longest period in seconds (null: 0.5 and 1); the next frame
// picks a new offset.
void VEH_SetHoverJitter(VehicleState *veh, const float amplitude[3], const float *minSeconds, const float *maxSeconds);
float VEH_AirYawGoal(const VehicleState *veh, const float moveDir[3], const float *lookAtOrigin);

// Moves a vehicle that starts in solid to the first free spot of the 26
// neighbouring unit offsets, then down onto what is below; false when none is free.
bool VEH_UnstickFromSolid(TraceResult *trace, VehicleState *veh);

float VEH_PlaneRollInput(float stick);
float VEH_PlaneFakeLift(const float up[3]);
void VEH_RotateLocal(VehicleState *veh, float roll, float pitch, float yaw);

// Reports a hit of the move to the end point with "veh_collision"; true on a hit.
bool VEH_CheckCollision(VehicleState *veh, const float end[3]);

// Lays the velocity onto the plane (normal n) as the ground movement does.
void VEH_ClipVelocity(float velocity[3], const float normal[3]);

// The ground movement's slide along what the box touches (true when it
// was blocked) and its step up and over a low obstacle.
bool VEH_SlideMove(VehicleState *veh, bool gravity);
void VEH_StepSlideMove(VehicleState *veh, bool gravity);

// The velocity laid onto the ground this tick's probe found, then the step-slide move.
void VEH_GroundClipStepSlideMove(VehicleState *veh, bool gravity);

// The flip-over test: a vehicle rolled or pitched past 45 degrees throws out
// every occupant (VEH_UnlinkPlayer, not quiet).
void VEH_CheckFlipOver(VehicleState *veh);

// Tests watch the ejections through this instead (null: VEH_UnlinkPlayer).
using VehicleEjectOccupant = void (*)(int playerEntNum, const char *reason);
void VEH_SetEjectOccupantCallback(VehicleEjectOccupant eject);

// --- The vehicle think, scripted goal and curve movement, the player helicopter ------

// One tick of goal movement (move modes 1 and 2) toward the goal point.
// lookAtOrigin: the origin of the entity the vehicle faces, or null.
void VEH_MoveToGoal(VehicleState *veh, const float goal[3], const float *lookAtOrigin);

// Tests see the goal and curve notifications through this (null: none).
using VehicleNotifyObserver = void (*)(int entityNum, uint32_t note);
void VEH_SetNotifyObserver(VehicleNotifyObserver observer);

// Rebuilds the helicopter's tilt from its angles (zero tilt rate).
void VEH_HelicopterTiltFromAngles(VehicleState *veh);

// The look-ahead collision report "veh_predictedcollision" (normal, velocity).
void VEH_PredictCollision(VehicleState *veh);

// Drops the ground-contact record's ground flag (the helicopter's tick).
void VEH_InvalidateGroundContact();

// --- Physics vehicles -------------------------------------------------------------------

constexpr int PHYS_VEHICLE_MAX = 20;
constexpr uint32_t PHYS_VEHICLE_RELEASED = 0x1;
constexpr uint32_t PHYS_VEHICLE_BODY_CREATED = 0x2;
constexpr uint32_t PHYS_VEHICLE_GOAL = 0x4;
constexpr uint32_t PHYS_VEHICLE_DEBUG_DRAW = 0x8;
constexpr uint32_t PHYS_VEHICLE_TANK = 0x10;
constexpr uint32_t PHYS_VEHICLE_UPDATED = 0x40;
constexpr uint32_t PHYS_VEHICLE_CONTROL_STEER_ONLY = 0x80;
constexpr uint32_t PHYS_VEHICLE_CONTROL_EXTERNAL = 0x100;
constexpr uint32_t PHYS_VEHICLE_CONTROL_NO_UPRIGHT = 0x200;
constexpr uint32_t PHYS_VEHICLE_BOOST = 0x400;

// The drive's flags.
constexpr uint32_t PHYS_DRIVE_HAND_BRAKE = 0x1;
constexpr uint32_t PHYS_DRIVE_BRAKING = 0x2;
constexpr uint32_t PHYS_DRIVE_FORWARD = 0x4;
constexpr uint32_t PHYS_DRIVE_REVERSE = 0x8;
constexpr uint32_t PHYS_DRIVE_COASTING = 0x10;

// The tuning a vehicle without a nitrous block drives by.
PhysVehicleTuning PhysVehicle_DefaultTuning();

// The record shared under the entity number with one more reference, or a
// new one; the 21st record ends the level.
PhysVehicle *PhysVehicle_Acquire(int entityNum);

// Drops a reference; the last one returns the record to the pool.
void PhysVehicle_Release(PhysVehicle *rec);
void PhysVehicle_ResetPool();
int PhysVehicle_Count();

// The tuning's maximum speed and acceleration with the perk factors: the
// leadfoot perk of the driver, the boost while flags 0x400.
float PhysVehicle_MaxSpeed(const PhysVehicle *rec, bool leadfoot);
float PhysVehicle_Accel(const PhysVehicle *rec);
void PhysVehicle_SetBoost(PhysVehicle *rec, bool on, int levelTime);

// The drive's acceleration times body mass and its top speed, both times 4
// while g_speed is above 190.
void PhysVehicle_DriveLimits(const PhysVehicle *rec, bool leadfoot, float *accelTimesMass, float *maxSpeed);
void PhysVehicle_SetGoal(PhysVehicle *rec, const float position[3], float radius, float speedFraction);

// Goal driving's stuck timer at the body's position: true while reversing
// out (0.75 s after a second within 5 units of the same spot).
bool PhysVehicle_UpdateStuckTimer(PhysVehicle *rec, const float position[3], float dt);

// The wheel geometry: the distance between wheel frames 0 and 2 (0 when
// either is missing), and a wheel's suspension position factor
// 2 (1 - min(|x| / wheelbase, 1)), 2 without a wheelbase.
float PhysVehicle_WheelbaseReference(const float frameOrigins[VEH_WHEEL_COUNT][3], const bool present[VEH_WHEEL_COUNT]);
float PhysVehicle_PositionFactor(float mountX, float wheelbase);

// The steering angle moved toward steer (clamped to +-1) times its maximum
// by at most dt times the steering speed.
float PhysVehicle_StepSteerAngle(float steerAngle, float steer, float steerAngleMax, float steerSpeed, float dt);
struct PhysVehicleSteerGeometry
{
    float mount[VEH_WHEEL_COUNT][3];
    bool present[VEH_WHEEL_COUNT], steered[VEH_WHEEL_COUNT], driven[VEH_WHEEL_COUNT];
    float frontAxle[3];
    float wheelbase;  // front axle x - rear axle x
};
struct PhysVehicleWheelSteer
{
    float axle[3];
    float speedScale, driveScale;
};

// Ackermann steering: each wheel's axle and its speed and drive scales for
// the steering angle (radians); straight axles and scales of 1 for an angle
// of at most 0.005 or a vehicle without a wheelbase.
void PhysVehicle_SteerWheels(const PhysVehicleSteerGeometry &geometry, float steerAngle,
                             PhysVehicleWheelSteer out[VEH_WHEEL_COUNT]);

// The tank stick mapping: forward and right moves (dead zone 40) to steer
// and throttle, the steering mirrored while the vehicle rolls against the
// throttle; no brakes.
void PhysVehicle_TankStickInput(PhysVehicle *rec, int forwardMove, int rightMove);

// The view-relative heading controller's inputs: the heading wanted, the
// stick's magnitude (0 to 1) and forward request, and the body's yaw and
// squared speed.
struct PhysVehicleHeadingInput
{
    float targetHeading, magnitude, throttleRequest;
    float bodyYaw, bodySpeedSq;
    bool tank, heavyTank;
};

// Throttle, brake, steer and hand brake toward the heading, driving
// backwards when it lies more than 100 degrees (plus 35 times the request)
// behind.
void PhysVehicle_HeadingControl(PhysVehicle *rec, const PhysVehicleHeadingInput &in);

// Set-up of the record of a vehicle entity: its tuning (the definition's
// nitrous block, else the defaults), its spawn pose and its wheel frames;
// the body is made on the first update.
void PhysVehicle_Init(PhysVehicle *rec, gentity *ent, const PhysVehicleTuning *tuning);

// The definition's nitrous block read as a tuning record.
const PhysVehicleTuning *PhysVehicle_TuningOfDef(const VehicleTypeDef *def);

// The body with its box, mass and wheels; false when no body could be made.
bool PhysVehicle_CreateBody(PhysVehicle *rec);
void PhysVehicle_ApplyTuning(PhysVehicle *rec, const PhysVehicleTuning *tuning, bool createWheels);

// Releases the wheels, the upright constraint and the body; without
// keepState the body's pose and velocity are saved first.
void PhysVehicle_ReleaseBody(PhysVehicle *rec, bool keepState);
void PhysVehicle_Teleport(PhysVehicle *rec, const float position[3], const float *angles);
void PhysVehicle_Wake(PhysVehicle *rec);
void PhysVehicle_TreadDestroyed(PhysVehicle *rec, const char *pieceName);
void PhysVehicle_WheelJointEvent(PhysVehicle *rec, const char *bone, int state);

// The body's pose (angles in degrees) and velocities; zero without a body.
void PhysVehicle_BodyPose(const PhysVehicle *rec, float position[3], float angles[3]);
void PhysVehicle_Velocity(const PhysVehicle *rec, float out[3]);
void PhysVehicle_AngularVelocity(const PhysVehicle *rec, float out[3]);

// out = B A for 3x3 matrices stored as rows of four floats; out may be A.
void Phys_MultiplyMatrix3x3(float out[3][4], const float a[3][4], const float b[3][4]);

// The driver's input (goal driving, the tank sticks or the heading
// controller, the wheeled buttons) turned into throttle, brake and steer.
void PhysVehicle_ControllerInput(PhysVehicle *rec, float dt);

// One physics frame of a vehicle: the wheel ground probes, the input, the
// drive, brakes, steering, suspension and upright constraint.
void PhysVehicle_Update(PhysVehicle *rec, float dt);

// Releases every physics vehicle with its body (a new level starts).
void PhysVehicle_ReleaseAll();

// A framed body at the vehicle entity's pose that the vehicle's body
// follows; false without a body or when the pools are full.
bool PhysVehicle_SpawnFollowBody(gentity *ent);

// Named tuning records: the one of the name (case ignored), made with the
// default values on first use; the region's end is a drop error.
PhysVehicleTuning *PhysVehicle_FindOrAddTuning(const char *name);
