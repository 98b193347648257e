// Vehicles, as the server, the zone database and the game module reach them.
#pragma once

#include "network/msg.h"
#include "physics/physics.h"

#include <cstdint>

struct TraceResult;

// Once per server frame: every physics vehicle whose driver seat is empty
// gets its driver's command words cleared, so that it coasts.
void PhysVehicle_ClearIdleInput();

// --- Vehicle definitions (the vehicle files "vehicles/<name>") ----------------------

constexpr int VEH_SOUND_COUNT = 20;
constexpr int VEH_MAX_GUNNERS = 4;
constexpr int VEH_NAME_SIZE = 64;  // definition names, text fields: 63 characters
constexpr float VEH_MPH_TO_UNITS = 17.6f;
constexpr const char *VEH_DEFAULT_DEFINITION = "defaultvehicle_mp";

enum VehicleType : int32_t
{
    VEH_TYPE_4_WHEEL = 0,
    VEH_TYPE_TANK = 1,
    VEH_TYPE_PLANE = 2,
    VEH_TYPE_BOAT = 3,
    VEH_TYPE_ARTILLERY = 4,
    VEH_TYPE_HELICOPTER = 5,
};

// One vehicle type as its vehicle file gives it, shared by every vehicle of
// the type.  Speeds are in units per second, the mantle angles are stored as
// the cosine of half the file's angle.
struct VehicleTypeDef
{
    char name[VEH_NAME_SIZE];
    int32_t type;
    int32_t steerWheels, texureScroll, quadBarrel;
    int32_t bulletDamage, armorPiercingDamage, grenadeDamage, projectileDamage, projectileSplashDamage,
        heavyExplosiveDamage;
    int32_t isDrivable;
    int32_t numberOfSeats, numberOfGunners;
    int32_t noSwitchToDriver;
    int32_t driverControlledGunPos;
    float texureScrollScale, wheelRotRate, extraWheelRotScale;
    float maxSpeed, accel;
    float rotRate, rotAccel;
    float maxBodyPitch, maxBodyRoll;
    float collisionDamage;
    float collisionSpeed;
    float suspensionTravel;
    char turretWeapon[VEH_NAME_SIZE];
    float turretHorizSpanLeft, turretHorizSpanRight, turretVertSpanUp, turretVertSpanDown, turretRotRate;
    int32_t turretClampPlayerView;
    char gunnerWeapon[VEH_MAX_GUNNERS][VEH_NAME_SIZE];
    uint8_t gunnerWeaponIndex[VEH_MAX_GUNNERS];
    float gunnerRotRate;
    float gunnerBarrelAngles[VEH_MAX_GUNNERS][2];  // pitch, yaw
    char sounds[VEH_SOUND_COUNT][VEH_NAME_SIZE];
    int16_t soundIndex[VEH_SOUND_COUNT];
    float engineSndSpeed;
    int32_t numWheelMtrlSndSoft, numWheelMtrlSndHard;
    float engineModLoopNaturalRPMs, idleRPMs, gear1MinRPMs, gear1MaxRPMs, gearChangeMPH, gear2MinRPMs, gear2MaxRPMs,
        engineModLoopModRate, engineModLoopAttenuation, engineModLoopCrossfadeLoadScale,
        engineModLoopCrossfadeDamageScale;
    int32_t trackLengthInches;
    float clacksCurveDamageStart, clacksCurveDamageEnd, clacksCurveMaxOmitted, treadGrindAttenuation,
        treadDamageLoopHealthRatio;
    int32_t animType;
    char animSet[VEH_NAME_SIZE];
    float mantleAngleFront, mantleAngleBack, mantleAngleLeft, mantleAngleRight;
    uint32_t extraWheelLeft1, extraWheelRight1, extraWheelLeft2, extraWheelRight2;
    int32_t isNitrous;
    float nitrousMaxSpeed, nitrousAccel;
    float nitrousReverseScale, nitrousSteerAngleMax, nitrousSteerSpeed, nitrousWheelRadius, nitrousSuspSpringK,
        nitrousSuspDampK, nitrousSuspAdj, nitrousSuspHardLimit, nitrousTireFricFwd, nitrousTireFricSide,
        nitrousTireFricBrake, nitrousTireFricHandBrake;
    float nitrousBodyMass;
    float nitrousRollStability, nitrousRollResistance, nitrousUprightStrength, nitrousTiltFakey, nitrousPeelOutMaxSpeed,
        nitrousInertiaScaleX, nitrousTireDampCoast, nitrousTireDampBrake, nitrousTireDampHand;
    int32_t nitrousTractionType;
    float nitrousBboxMin[3], nitrousBboxMax[3], nitrousMassCenterOffset[3], nitrousBuoyancyboxMin[3],
        nitrousBuoyancyboxMax[3];
    float nitrousWaterSpeedMax, nitrousWaterAccelMax, nitrousWaterTurnAccel, nitrousWaterTurnSpeedMax;
};

// The index of the definition of that name (case ignored), loaded when
// needed; an unreadable one falls back to "defaultvehicle_mp".  -1 for an
// empty name.
int VEH_FindOrLoadDefinition(const char *name);
// Re-reads every loaded definition's file over its record (after zones load).
void VEH_ReloadDefinitions();
// Registers the sounds of every loaded definition again (a map restart that
// keeps the definitions).
void VEH_RegisterDefinitionSounds();
VehicleTypeDef *G_VehicleDefByIndex(int index);
// A definition name that may become a file path: not empty, at most 63
// characters, no "..", no leading slash or backslash and no drive letter.
bool VEH_IsDefinitionNameSafe(const char *name);
// The animSet of the vehicle the entity drives, rides or is, as a script
// string (0 when the entity is in no vehicle).
uint32_t G_VehicleAnimSetString(int entityNum);

// --- Vehicle records ----------------------------------------------------------------

constexpr int VEH_MAX_VEHICLES = 16;
constexpr int VEH_SEAT_COUNT = 9;   // 0 driver, 1..4 gunners, 5..8 passengers
constexpr int VEH_WHEEL_COUNT = 6;  // front l/r, back l/r, middle l/r
constexpr int VEH_FREE_RECORD = 1023;
constexpr int VEH_CONTENTS = 0x12080;
constexpr int VEH_CONTENTS_USABLE = 0x212080;
constexpr int VEH_CLIP_MASK = 0x810211;
constexpr int VEH_FLAG_PLAYER_DRIVEN = 0x1;
constexpr int VEH_FLAG_GOAL_ACTIVE = 0x2;
constexpr float VEH_TICK_SECONDS = 0.05f;

struct PhysVehicle;

// The helicopter's hover jitter: periods in milliseconds, the next change
// time, and per axis (pitch, yaw, roll) the amplitude, step, target offset and
// current jitter.
struct VehicleHoverJitter
{
    int32_t minPeriod, maxPeriod, nextChangeTime;
    float amplitude[3], step[3], targetOffset[3], current[3];
};
constexpr uint32_t VEH_FLAG_FIRING = 0x40;
constexpr uint32_t VEH_FLAG_PLAYER_HELICOPTER = 0x80;

// Pieces of the static world a vehicle keeps for its wheel traces.
constexpr int VEH_WORLD_CACHE_PIECES = 200;

// --- Turret and gunner records ---------------------------------------------------------

constexpr int VEH_FLASH_TAG_COUNT = 5;
// Firing-record flags.
constexpr uint32_t VEH_FIRE_BARREL_BLOCKED = 0x1;  // main turret: line of fire blocked this tick
constexpr uint32_t VEH_FIRE_ALTERNATE = 0x2;       // a second flash tag: the barrels alternate
constexpr uint32_t VEH_FIRE_NO_SECOND_SHOT = 0x4;
constexpr uint32_t VEH_FIRE_DISABLED = 0x8;  // firing disabled by script

// The firing state of the main turret or of one gunner turret.
struct VehicleFireRecord
{
    int32_t fireTime;  // milliseconds until the next shot
    int32_t barrelToggle;
    uint32_t flags;
    float heat;  // 0..100
    int32_t overheated;
    int32_t rotateState;  // 2 turning, 1 just stopped, 0 idle
};

struct VehicleGunnerTarget
{
    int32_t active;
    int32_t targetEnt;  // 1023 none
    float targetPos[3];
    float targetOffset[3];
};

// Bone indices of one gunner's tags, -1 when absent.
struct VehicleGunnerTags
{
    int32_t turret, barrel, flash, flash2;
};

// What the wheels' ground plane was last worked out from, and what it gave:
// a call with the very same inputs (bit for bit) and an unchanged world list
// takes the remembered result instead of tracing the wheels again. Every
// field is 4 bytes wide, so the inputs compare as bytes.
struct VehicleGroundPlaneInputs
{
    int32_t airborneWheels;
    int32_t wheelCount;
    int32_t playerDriven;
    float suspensionTravel;
    float originXY[2];
    float prevOriginZ;
    float angles[3];
    float prevAngles[3];
    float wheelTagPos[VEH_WHEEL_COUNT][3];
    float wheelHeight[VEH_WHEEL_COUNT];
    float wheelFallSpeed[VEH_WHEEL_COUNT];
    int32_t wheelTraceBrush[VEH_WHEEL_COUNT];
    int32_t listCount;
    int32_t listMask;
    float listBounds[2][3];
};

struct VehicleGroundPlaneMemo
{
    int32_t valid;
    uint32_t reuses;  // calls answered from the memo (read by tests)
    VehicleGroundPlaneInputs inputs;
    float pitch, roll;
    int32_t originZSet;  // 0 when the body height was left as it was
    float originZ;
    float angularVelocity[3];
    float wheelHeight[VEH_WHEEL_COUNT];
    float wheelFallSpeed[VEH_WHEEL_COUNT];
    int32_t wheelSurfaceType[VEH_WHEEL_COUNT];
    int32_t wheelTraceBrush[VEH_WHEEL_COUNT];
};

// One vehicle's simulation state: free while ownerEntNum is 1023.
struct VehicleState
{
    float origin[3];
    float prevOrigin[3];
    float angles[3];
    float prevAngles[3];
    float pitchSpeed, yawSpeed, rollSpeed, yawAccel, yawDecel;
    float mins[3], maxs[3];
    float velocity[3];
    float localVelocity[3];    // forward, side, up
    float angularVelocity[3];  // pitch, yaw, roll rates
    float linearAccel[3];
    float maxPitch, maxRoll;
    float wheelFallSpeed[VEH_WHEEL_COUNT];
    float wheelHeight[VEH_WHEEL_COUNT];
    int32_t wheelSurfaceType[VEH_WHEEL_COUNT];
    int32_t ownerEntNum;
    int16_t defIndex;
    uint32_t flags;
    int32_t team;
    int32_t moveMode;
    int16_t currentNode;
    float waitSpeed;
    float turretRotRateScale;
    float hoverRadius, hoverSpeed, hoverAccel;
    float goalSpeed;
    float accel, decel;
    float speed;
    float maxSpeedOverride;
    float airResistance;
    float turningAbility;
    int32_t turretTargetActive;
    int32_t targetYawActive, goalYawActive;
    int32_t stopAtGoal;
    int32_t stopping;
    int32_t turretTargetEnt;
    int32_t lookAtEnt;  // entity number the vehicle turns to face; 1023 none
    float targetYaw;
    float goalPos[3];
    float goalYaw;
    float yawGoalPrev;
    float yawOvershoot;
    float joltBodyAngles[2];
    float joltTime, joltPhase;
    float joltMaxSpeed, joltAccel;
    int32_t tagBarrel;                         // the main turret's barrel, -1 when absent
    int32_t tagGunnerBarrel[VEH_MAX_GUNNERS];  // "tag_gunner_barrel1".."4"
    int32_t tagWheel[VEH_WHEEL_COUNT];
    int32_t tagSeat[VEH_SEAT_COUNT];
    int32_t tagEnterLeft, tagEnterRight, tagEnterBack;
    int32_t seatOccupant[VEH_SEAT_COUNT];
    PhysVehicle *physVehicle;
    float wheelTraceDist[VEH_WHEEL_COUNT];
    int32_t wheelTraceBrush[VEH_WHEEL_COUNT];
    // The static world around the wheels, queried again only when the
    // wheels' segments leave the box it was gathered for.
    colgeom_visitor_inlined_t<VEH_WORLD_CACHE_PIECES> collisionVisitor;
    // The wheel tags' positions in the model frame, read by VEH_FindTags.
    float wheelTagPos[VEH_WHEEL_COUNT][3];

    // --- Scripted curves, hovering, the player helicopter and the think ---
    float tilt[3], tiltVelocity[3];  // helicopter tilt (z stays 0) and its rate
    float curveLength;
    int32_t curveSlot;  // -1 none
    float curveProgress, curveStep;
    VehicleHoverJitter hoverJitter;
    float hoverOffset[3];
    int32_t hoverSettled;
    int32_t yawOvershooting;
    int32_t speedSet;
    float barrelRollActive, barrelRollAngle, barrelRollDuration, barrelRollTime;
    int32_t barrelRollCount;
    float nearGoalNotifyDist;  // 0 off
    float turretFireDistance;  // from the flash tag to the barrel tag

    // --- Turrets, weapons, use and script settings -------------------------------
    VehicleFireRecord turretFire;  // the main turret: fireTime is turretFireTime, flags miscFlags
    float turretTargetPos[3];
    float turretTargetOffset[3];
    int32_t turretSightBlocked;
    VehicleFireRecord gunnerFire[VEH_MAX_GUNNERS];
    VehicleGunnerTarget gunnerTarget[VEH_MAX_GUNNERS];
    int32_t tagTurretBase;
    int32_t tagFlash[VEH_FLASH_TAG_COUNT];  // "tag_flash", "tag_flash_11", "tag_flash_2", "tag_flash_22", "tag_flash_3"
    VehicleGunnerTags gunnerTags[VEH_MAX_GUNNERS];
    int32_t speedMode;  // 1 script speed, 2 resume the path's speed
    float forcedMaterialSpeed;
    uint16_t lookAtText;
    uint16_t lookAtLocText;

    VehicleGroundPlaneMemo groundPlaneMemo;
};

void VEH_InitVehicleRecords();
// The first free record set up for the entity with the definition (every
// seat empty, the spawn defaults); a 17th vehicle ends the level.
VehicleState *VEH_AllocVehicleRecord(int entityNum, int defIndex);
void VEH_FreeVehicleRecordOf(VehicleState *veh);
int VEH_CountVehicles();
VehicleState *VEH_RecordAt(int index);

// --- Seats: occupants, entering and leaving, use hints ------------------------------

// Seat 0 is valid when the type is drivable; gunner seats 1 up to
// numberOfGunners; passenger seats count from 5 whatever the gunners.
bool VEH_IsSeatValid(const VehicleTypeDef *def, int seat);
// The seat of the entity among the valid seats, or -1.
int VEH_SeatOfOccupant(const VehicleState *veh, int entityNum);

struct gentity;
// A player's seat: the next free one, leaving it, and the end of an enter or
// exit animation the movement asked about.
void VEH_SwitchClientToSeat(gentity *vehicle, gentity *player);
void VEH_UnlinkPlayer(gentity *player, int quiet, const char *reason);
void VEH_LinkPlayer(gentity *vehicle, gentity *player, int seat, int quiet);
// The occupant of the seat (null when empty or no seat 0..8); a script error
// for an entity that is not a vehicle.
gentity *VEH_GetSeat(gentity *vehicle, int seat);
// Stores the seat's occupant (1023 empty) and returns the previous one; 1023
// after the script error for a non-vehicle or a seat outside 0..8.
int VEH_SetSeatOccupantEntNum(gentity *vehicle, int seat, int entityNum);
// Whether someone sits in the seat; false for a non-vehicle, and a seat
// outside 0..8 ends the level.
bool G_IsVehicleSeatOccupied(const gentity *vehicle, int seat);
// The entity's seat among the vehicle's valid seats; -1 when it has none or
// the first entity is no vehicle.
int G_VehicleSeatOfEntity(const gentity *vehicle, const gentity *ent);
// usevehicle: false (nothing done; the method raises a script error) for a
// seat that is not 0..8 or not one of the vehicle's.
bool VEH_UseVehicleSeat(gentity *vehicle, gentity *player, int seat);
// The free spot beside exit tag 0 (left), 1 (right) or 2 (back); false when blocked or absent.
bool VEH_FindExitPoint(gentity *vehicle, gentity *player, int which, float out[3]);
// The hint string of the seat the player could take in the vehicle, or -1
// when no seat is free for him.
int VEH_SeatHintStringForPlayer(const gentity *vehicle, const gentity *player);
void G_VehicleFinishedAnimating(gentity *player, int request);
// The seat the player may take (-1 none); *enterTag gets the enter tag used (0 left, 1 right, 2 back).
int VEH_FindSeatForPlayer(gentity *vehicle, gentity *player, bool ignoreDistance, int *enterTag);
// The hint string index to show the player looking at the vehicle, -1 for none.
int VEH_GetUseHintString(gentity *vehicle, gentity *player);
int VEH_FindNextFreeSeat(gentity *player);
bool VEH_AllSeatsOccupied(const gentity *vehicle);
bool VEH_AnySeatOccupied(const gentity *vehicle);

// --- Driving: control helpers, the plane and ground movement ------------------------

// The driver's move of this tick, as the vehicle think hands it over.
struct VehicleDriverInput
{
    bool present;         // a player sits in seat 0
    bool movementLocked;  // his movement flags hold 0x400 or 0x800
    int8_t forward;       // forward move
    int8_t right;         // right move
    int8_t up;            // vertical move
    bool freeLook;        // button 0x800
    float viewYaw;        // the driver's view yaw (steering by view)
};

void VEH_JoltFromDirection(VehicleState *veh, const float direction[3], float scale, float speedFactor, float accel);

// One 50 ms step of a driven plane; the driver's free-look value is written
// to *freeLook (0 or 1).
void VEH_PlaneFly(VehicleState *veh, const VehicleDriverInput *driver, int *freeLook);

// One tick of driven ground movement for "4 wheel", "tank" and "boat".
void VEH_GroundMove(VehicleState *veh, const VehicleDriverInput *driver);
void VEH_UpdateGroundPlane(VehicleState *veh, bool airborneWheels);

// --- The vehicle entity: spawning, tags, collision, the handlers -----------------

void VEH_ResetDefinitions();
void VEH_InitLevelVehicles();
void VEH_FreeVehicle(gentity *ent);
// Whether the vehicle's type has an animation set (enter and exit animations).
bool VEH_HasAnimSet(const gentity *vehicle);
// The tags the definition's type (wheels) and valid seats need; the first
// missing one is named in a warning and fails the check.
bool VEH_CheckRequiredTags(gentity *ent, int defIndex);
// Gives the vehicle the brush model of the map's script_vehicle_collmap named
// after its model, with the collision-map contents.
void VEH_LinkCollmap(gentity *ent);
// The point clamped into the vehicle's box; false (and moved onto the nearest
// side face) when it lies within the box's horizontal extent.
bool VEH_PushPointOutOfBox(const gentity *vehicle, const float point[3], float out[3]);
// The box in the vehicle's model space that holds its model's physics
// pieces; the model's own bounds when it has none.
void VEH_ModelPhysicsBounds(const gentity *vehicle, float mins[3], float maxs[3]);
// The record's motion on its entity: only the velocity while it stands where
// the entity is, else the new position and angles relinked.
void VEH_UpdateEntityTransform(gentity *ent, const VehicleState *veh, const float velocity[3]);
// The wheel tag's position in the model frame (its rotation too when asked);
// a player-driven vehicle's wheels farther out than maxs x come in to maxs
// x - 2.  A missing wheel tag ends the level.
void VEH_GetWheelTagPosition(gentity *ent, int wheel, float pos[3], float quat[4]);
// The script function precacheVehicle: loads a definition while the level
// initialises and registers its turret weapon.
void GScr_precacheVehicle();
// Vehicles whose main turret aims at the entity forget it.
void VEH_ForgetTurretTarget(gentity *ent);
// Whether the means of death cannot hurt the vehicle by its definition's
// damage flags (armour-piercing hits are damage flag 0x2).
bool G_VehicleImmuneToMeansOfDeath(const gentity *vehicle, int mod, int dflags, int weapon);

// The handlers of the vehicle and helicopter rows of the game's entity handler table.
void Vehicle_FirstThink(gentity *ent);
void Scr_Vehicle_think(gentity *ent);
void VEH_Touch(gentity *ent, gentity *other, int touched);
void Vehicle_Use(gentity *ent, gentity *other, gentity *activator);
void Vehicle_Pain(gentity *ent, gentity *attacker, int damage, const float *point, int meansOfDeath, const float *dir,
                  int hitLoc, int weapon);
void Scr_Vehicle_Die(gentity *self, gentity *inflictor, gentity *attacker, int damage, int meansOfDeath, int weapon,
                     const float *dir, int hitLoc, int timeOffset);
void VEH_BoneController(const gentity *ent, int *partBits);
void VEH_HelicopterThink(gentity *ent);
void VEH_HelicopterPain(gentity *ent, gentity *attacker, int damage, const float *point, int meansOfDeath,
                        const float *dir, int hitLoc, int weapon);
void VEH_HelicopterDie(gentity *self, gentity *inflictor, gentity *attacker, int damage, int meansOfDeath, int weapon,
                       const float *dir, int hitLoc, int timeOffset);
void VEH_HelicopterBoneController(const gentity *ent, int *partBits);
// Declares the player helicopter dvars (from the game's dvar declarations).
void Helicopter_RegisterDvars();
// The vehicle's current speed (the value getspeedmph converts).
float VEH_CurrentSpeed(const gentity *ent);
// Re-reads the vehicle's model-dependent data after its model instance was rebuilt.
void VEH_RefreshModelData(gentity *ent);
// The team of the player in the first occupied seat (0 without a vehicle
// record or occupants).
int G_VehicleDriverTeam(const gentity *vehicle);
// Makes the vehicle inert: no think, no damage, not active, no contents, its
// physics body released and the entity unlinked.
void VEH_HideVehicle(gentity *vehicle);
// Whether the entity has a vehicle record with a physics body.
bool VEH_HasPhysicsBody(const gentity *ent);

// --- Script methods of vehicles and helicopters -------------------------------------
// A handler gets the object a script called it on (entity number in the low
// 16 bits, object class above) and the local-client field.
using VehicleMethodHandler = void (*)(uint32_t entref, int client);
// The handler of the vehicle (67 rows) or helicopter (26 rows) method table
// row of that name (exact, lower case), or null.  The helicopter table shares
// 24 of its rows, handlers included, with the vehicle table.
VehicleMethodHandler VEH_FindScriptMethod(const char *name);
VehicleMethodHandler G_FindHelicopterMethod(const char *name);
// The method usevehicle (player, seat), built with the seats.
void VehCmd_usevehicle(uint32_t entref, int client);
// The spawn function of the classname "script_vehicle" (key "vehicletype").
void SP_script_vehicle(gentity *ent);
// Makes the entity a vehicle of the vehicle type (scripts' spawnvehicle with
// fromMap 0).  The one check of the type's name: an unsafe one is a script
// error with fromMap 0 and ends the level otherwise.
void G_SpawnVehicle(gentity *ent, const char *vehicleType, int fromMap);
// Marks a vehicle as made by a script: spawn flag 1 and contents bit 0x200000.
void G_MarkScriptVehicle(gentity *ent);
// Makes the entity a helicopter of the vehicle type and model, owned by the player.
void VEH_SpawnPlayerHelicopter(gentity *ent, gentity *owner, const char *vehicleType, const char *modelName);

// --- The vehicle think, scripted goal and curve movement, the player helicopter ------

// Rewrites the status bits of the vehicle entity's time2 (bits 26-31 kept);
// repairs a maxhealth of 0 or below health first.
void VEH_UpdateNetStateBits(gentity *ent);
// The scripted movement step of the vehicle's moveMode (1 goal, 2 hover,
// 3 curve, 4 coast after the curve); randomRange gives a value in [min, max]
// for the next hover offset.
void VEH_ScriptedMoveStep(VehicleState *veh, const float *lookAtOrigin, float (*randomRange)(float, float));
// Builds the curve followed in move mode 3 from the vehicle through the
// points; false (no curve) when no curve slot is free.
bool VEH_BuildPlaneGoalCurve(VehicleState *veh, const float (*points)[3], int count);
// Releases the vehicle's curve slot, if it holds one.
void VEH_ReleaseCurve(VehicleState *veh);
// One 50 ms step of the player helicopter's flight model; the random
// functions give the hover jitter's periods and offsets.
void VEH_HelicopterFly(VehicleState *veh, int levelTime, int (*randomInt)(int, int),
                       float (*randomFloat)(float, float));
void HeliCmd_freehelicopter(uint32_t entref, int client);
void HeliCmd_setdamagestage(uint32_t entref, int client);

// The ground-contact record of the ground movement: cleared by the think at
// the start of every vehicle's tick; the helicopter drops its ground flag.
void VEH_ClearGroundContact();
// The named piece's health over its definition's health; the default without
// an instance or such a piece.
struct DestructibleState;
float VEH_PieceHealthFraction(const DestructibleState *instance, const char *pieceName, float defaultFraction);
// The setspeed arguments (speed, [accel], [decel], miles per hour) applied
// to the vehicle; false after a script error for a bad argument.
bool VEH_SetSpeed(gentity *vehicle);
// Debug display under g_vehicleDebug (the server draws nothing).
void VEH_DebugDraw(gentity *vehicle);
// The think's steps after the move, in this order each 50 ms tick:
// VEH_UpdateTouches runs the world-collision notify (scripted goal movement
// only) and the touches, carried riders and pushed people; VEH_UpdateTurrets
// clears the barrel-blocked bit, then runs the main gun countdown and driver
// aim, the main turret, the gunner turrets (gunners 0 to 3) and the gunner
// heat and triggers.
void VEH_UpdateTouches(gentity *vehicle);
void VEH_UpdateTurrets(gentity *vehicle);
void VEH_ThinkWorldCollision(gentity *vehicle);
void VEH_ThinkTouchEntities(gentity *vehicle);
void VEH_ThinkMainGunAndDriverAim(gentity *vehicle);
void VEH_UpdateMainTurret(gentity *vehicle);
void VEH_ThinkGunnerTurrets(gentity *vehicle);
void VEH_ThinkGunnerFiring(gentity *vehicle);
// Whether the main turret or the gunner's weapon is overheated.
bool VEH_MainTurretOverheated(const VehicleState *veh);
bool VEH_GunnerOverheated(const VehicleState *veh, int gunner);
// The think's hook for tests: called with the name of each step as it runs.
using VehicleThinkTrace = void (*)(const char *step);
void VEH_SetThinkTrace(VehicleThinkTrace trace);

// --- Physics vehicles -------------------------------------------------------------------

struct PlayerNetState;

// The nitrous block of a definition, in its order.
struct PhysVehicleTuning
{
    float maxSpeed, accel;
    float reverseScale, steerAngleMax, steerSpeed, wheelRadius, suspSpringK, suspDampK, suspAdj, suspHardLimit,
        tireFricFwd, tireFricSide, tireFricBrake, tireFricHandBrake;
    float bodyMass;
    float rollStability, rollResistance, uprightStrength, tiltFakey, peelOutMaxSpeed, inertiaScaleX, tireDampCoast,
        tireDampBrake, tireDampHand;
    int32_t tractionType;
    float bboxMin[3], bboxMax[3], massCenterOffset[3], buoyancyboxMin[3], buoyancyboxMax[3];
    float waterSpeedMax, waterAccelMax, waterTurnAccel, waterTurnSpeedMax;
};

// The input side of a physics vehicle: the goal of goal driving and the
// driver's last command.
struct PhysVehicleController
{
    float goal[3];
    float radius;         // 5 to 5000
    float speedFraction;  // of the maximum speed
    float stuckTimer;     // seconds; negative while reversing out
    float lastPosition[3];
    InputCommand lastCommand;
    const PlayerNetState *driver;
    int32_t newInput;
};

// The base pose of a wheel tag in the model (zero origin without the tag).
struct PhysVehicleWheelFrame
{
    float axis[3][3];
    float origin[3];
};

// The drive's working values of one update.
struct PhysVehicleDriveState
{
    uint32_t driveFlags;
    float driveSpeed, driveTorque, handBrakeTorque, brakeTorque, coastTorque;
    float wheelRadius, steerAngle, steerAngleMax, steerSpeed;
    float frontAxle[3];
    float wheelbase;
    float mount[VEH_WHEEL_COUNT][3];  // each wheel's mount in the body's frame
};

struct PhysBody;
struct gentity;
struct VehicleTypeDef;
struct XModel;

// The rigid-body vehicle of an isNitrous definition.
struct PhysVehicle
{
    int32_t updateFlags[4];
    PhysVehicleWheelFrame wheelFrames[VEH_WHEEL_COUNT];
    int32_t wheelJointState[VEH_WHEEL_COUNT];
    const PhysVehicleTuning *tuning;
    float throttle, brake, handBrake, externalBrake, steer, forwardSpeed;
    float handBrakeTimer;
    gentity *entity;
    int32_t entityNum;
    const VehicleTypeDef *def;
    PhysBody *body;
    const XModel *model;
    float spawnPosition[3], spawnAngles[3];
    uint32_t flags;
    phys_upright_constraint *upright;
    phys_framed_body *extraBody;  // the target of the follow constraint
    phys_frame extraBodyFrame;    // its pose, which the framed body reads for as long as it lives
    phys_follow_constraint *follow;
    struct
    {
        float position[3];
        float axis[3][3];
        float velocity[3];
    } savedBodyState;
    PhysVehicleController controller;
    float engineLoad;
    int32_t wheelsOnGround;
    float frictionFront, frictionRear;
    float stuckTimer;
    float teleportDelta[6];
    float treadScale;
    int32_t boostStartTime;
    int32_t key;  // the entity number the record is shared under
    int32_t refCount;
    phys_ray *wheels[VEH_WHEEL_COUNT];  // null for missing wheels
    int32_t wheelSurfaces[VEH_WHEEL_COUNT];
    PhysVehicleDriveState driveState;
    PhysVehicle *prev, *next;
};

// The player movement's hand-over of a command: taken only from the
// vehicle's seat-0 occupant.
void PhysVehicle_SetInput(int vehicleEntityNum, const PlayerNetState *ps, const InputCommand *command);

// The record of an isNitrous vehicle (none for other definitions); the 21st
// record refuses the spawn with a drop error.
void PhysVehicle_InitForVehicle(gentity *ent, VehicleState *veh);
// Drops the vehicle's record.
void PhysVehicle_ReleaseOf(VehicleState *veh);
// Every physics vehicle's update, before the physics world steps.
void PhysVehicle_UpdateAll(float dt);
// After the world step: the debug display of the physics vehicles (nothing
// is drawn on the server).
void PhysVehicle_DebugDrawAll();
// A blast (grenade to projectile splash, explosive) on a vehicle with a
// body: an event entity at the point, pushed along the direction.
void PhysVehicle_DamageEvent(PhysVehicle *rec, int damage, const float point[3], const float direction[3], int mod);

// The think's pose hand-over from a physics vehicle's body; false when the
// vehicle has none.
bool VEH_PhysicsPoseHandOver(gentity *ent, VehicleState *veh);

// The damage-zone test: whether a hit came from under the vehicle.
bool VEH_DamageFromUnderneath(gentity *vehicle, gentity *attacker, gentity *inflictor, const float *point, int mod,
                              int weapon);

// --- Turrets, weapons, damage, touching and the vehicle methods ---------------------

// Looks up the turret, flash and gunner tags of the vehicle's model.
void VEH_FindWeaponTags(gentity *ent);
void VEH_FireGunnerWeapon(gentity *vehicle, int gunner, gentity *shooter);
bool VEH_SeatHasWeapon(gentity *vehicle, int seat);
// The weapon index the seat fires (the turret weapon for seat 0, a gunner's
// own for seats 1 up to the gunners); 0 for passengers and seats the vehicle
// does not have.
int VEH_SeatWeaponIndex(gentity *vehicle, int seat);
// The origin and angles of the tag the seat's next shot leaves from; false
// when the seat has no weapon or the tag is missing.
bool VEH_GetSeatFiringOrientation(gentity *vehicle, int seat, float origin[3], float angles[3]);
// The damage multiplier of a hit at the point (null: the front); sets *under
// for a grenade bursting under the hull.
float VEH_GetDamageZoneScale(const gentity *vehicle, gentity *attacker, gentity *inflictor, const float *point, int mod,
                             int weapon, bool *under);
// The share of radius damage the vehicle takes from a blast at the point.
float VEH_RadiusDamageScale(gentity *vehicle, gentity *inflictor, const float *point, float radius);
// finishvehicledamage with its arguments read (point and dir may be null).
void VEH_FinishDamage(gentity *vehicle, gentity *inflictor, gentity *attacker, int damage, int dflags, int mod,
                      int weapon, const float *point, const float *dir, int hitLoc, int timeOffset, bool under,
                      int pieceValue1, int pieceValue2, bool ejectTeammates);
// The roads by which vehicle code hurts and kills (tests point them at recorders).
struct VehicleDamageRoads
{
    void (*inflictDamage)(gentity *targ, gentity *inflictor, gentity *attacker, const float *dir, const float *point,
                          int damage, int dflags, int mod, int weapon, int hitLoc, int attachIndex, uint32_t partName,
                          int timeOffset);
    void (*playerDie)(gentity *self, gentity *inflictor, gentity *attacker, int damage, int meansOfDeath, int weapon,
                      const float *dir, int hitLoc, int timeOffset);
};
extern VehicleDamageRoads g_vehicleDamageRoads;
// 0 front, 1 back, 2 left, 3 right, 4 none.
int VEH_GetMantleSide(const gentity *vehicle, const gentity *other);
void VEH_MoveTouchedEntity(gentity *vehicle, gentity *other, const float move[3], const float turn[3]);
void VEH_PushEntityOut(gentity *vehicle, gentity *other, bool stationary);
// The common check of the vehicle methods: the entity of a script_vehicle
// with its record, else a script error (null when the raise returns).
gentity *VEH_ScriptEntity(uint32_t entref);

using VehicleMethod = void(uint32_t entref, int client);
VehicleMethod VehCmd_setspeed, VehCmd_setspeedimmediate, VehCmd_getspeed, VehCmd_getspeedmph, VehCmd_resumespeed,
    VehCmd_setyawspeed, VehCmd_setmaxpitchroll, VehCmd_setturningability, VehCmd_setairresistance,
    VehCmd_sethoverparams, VehCmd_setneargoalnotifydist, VehCmd_setvehgoalpos, VehCmd_setplanegoalpos,
    VehCmd_setgoalyaw, VehCmd_cleargoalyaw, VehCmd_settargetyaw, VehCmd_cleartargetyaw, VehCmd_setlookatent,
    VehCmd_clearlookatent, VehCmd_setvehweapon, VehCmd_fireweapon, VehCmd_firegunnerweapon, VehCmd_stopfireweapon,
    VehCmd_setturrettargetvec, VehCmd_setturrettargetent, VehCmd_clearturrettarget, VehCmd_setvehicleteam,
    VehCmd_joltbody, VehCmd_finishvehicledamage, VehCmd_seathasweapon, VehCmd_getseatfiringorigin,
    VehCmd_getseatfiringangles;
