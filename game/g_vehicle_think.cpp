// The vehicle think of every server tick: the first think that measures a
// new vehicle, the per-tick order of movement, pose hand-over, turrets,
// jolt and steering display and the networked status bits; the player
// helicopter's spawning, think, pain and die; and the scripted curve and
// immediate-speed methods.
#include "game/g_entity_local.h"

#include "animation/animation.h"
#include "game/g_scr_local.h"
#include "playersim/bg_weapons.h"
#include "script/script.h"
#include "server/server.h"
#include "universal/com_gamedata.h"
#include "universal/com_math.h"
#include "universal/com_string.h"
#include "universal/math_vector.h"
#include "vehicles/vehicles.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace
{
// Moves a vehicle once per server tick and publishes the result through ent->s. Vehicle_FirstThink
// sizes the hull and schedules the regular think. Scr_Vehicle_think then saves the old pose,
// moves, publishes the new pose and only afterwards runs touches, turrets, display and status
// bits, because touches and steering compare the new pose with prevOrigin and prevAngles.
// VehicleState carries the data from step to step. The player helicopter runs the same think
// behind its own handler, while the curve and speed script methods set state that a later
// MoveVehicle works from.
constexpr int SERVER_INSTANCE = 0;
// Milliseconds, added to level.time. It has to agree with VEH_TICK_SECONDS, which the jolt counts
// down by once per think.
constexpr int THINK_PERIOD = 50;
constexpr int EF_GAS_FIRING = 0x40;
constexpr int PM_FLAGS_NO_VEHICLE_INPUT = 0x400 | 0x800;
constexpr int BUTTON_FREE_LOOK = 0x800;
// Raw command angle units; a change of exactly 4 still counts as no change.
constexpr int ANGLE_CHANGE_UNITS = 4;
constexpr float STEER_DISPLAY_SCALE = 10.0f;
// Reached when the vehicle turns 4.5 degrees in one tick, since the turn is multiplied by 10
// first.
constexpr float STEER_DISPLAY_LIMIT = 45.0f;
constexpr float JOLT_DURATION = 1.3f;
// Degrees per tick, so the rocking repeats every ten ticks.
constexpr float JOLT_PHASE_STEP = 36.0f;
constexpr float JOLT_RESIDUE = 1e-4f;
constexpr int SVF_HELICOPTER = 0x10;
constexpr int HELICOPTER_HEALTH = 99999;
constexpr float HELICOPTER_HALF_SIZE = 50.0f;
constexpr int MAX_PLANE_GOAL_POINTS = 10;
constexpr uint8_t BONE_CACHE_UNKNOWN = 254;  // a bone index cache not yet looked up

// One hook shared by all vehicles; null means that no steps are reported.
VehicleThinkTrace veh_thinkTrace;

void Step(const char *name)
{
    if (veh_thinkTrace)
        veh_thinkTrace(name);
}

int BoneOf(gentity *ent, const char *tag)
{
    // A name of 0 means the string was not found, so the answer is -1 without asking for a bone.
    // Callers treat a negative index as a missing tag.
    const uint32_t name = Scr_FindString(tag, SERVER_INSTANCE);
    return name ? SV_GetEntityBoneIndex(ent, name) : -1;
}

// The client in the seat, or null.
GameClient *SeatClient(const VehicleState *veh, int seat)
{
    const int occupant = veh->seatOccupant[seat];
    // The range test keeps a free seat's marker, or any other number outside the table, from
    // indexing g_entities. An occupant that is not a client also gives null, through its client
    // field.
    if (occupant < 0 || occupant >= MAX_GENTITIES)
        return nullptr;
    return g_entities[occupant].client;
}

// Copies the driver's command into a neutral form for the plane and ground movers. Without a
// client in seat 0 the result stays zeroed with present false, so the movers can tell an empty
// seat from a driver who touches nothing.
VehicleDriverInput DriverInput(const VehicleState *veh)
{
    VehicleDriverInput input{};
    const GameClient *client = SeatClient(veh, 0);
    if (!client)
        return input;
    input.present = true;
    // Only marks the lock: the stick values below are still filled in, and it is left to the mover
    // to honour the flag.
    input.movementLocked = (client->ps.pm_flags & PM_FLAGS_NO_VEHICLE_INPUT) != 0;
    input.forward = client->cmd.forwardMove;
    input.right = client->cmd.rightMove;
    input.up = client->cmd.selectedLocation[1];
    input.freeLook = (client->cmd.buttons & BUTTON_FREE_LOOK) != 0;
    input.viewYaw = client->ps.viewangles[1];
    return input;
}

// The origin of the entity the vehicle faces, or null.
const float *LookAtOrigin(const VehicleState *veh)
{
    // An entity number can outlive its entity, so the slot must also be in use. The returned
    // pointer refers to the live entity's origin and is not a copy.
    if (veh->lookAtEnt < 0 || veh->lookAtEnt >= MAX_GENTITIES || !g_entities[veh->lookAtEnt].r.inUse)
        return nullptr;
    return g_entities[veh->lookAtEnt].r.currentOrigin;
}

// A health fraction times 63 for the status bits: 0 when not above 0.
uint32_t HealthBits(float fraction)
{
    // Written as a negated test so that NaN also ends up as 0.
    if (!(fraction > 0.0f))
        return 0;
    // The product is truncated: 0.5 gives 31 and 1.0 gives 63. A fraction below 1/63 gives 0
    // although some health is left.
    return static_cast<uint32_t>(std::min(fraction, 1.0f) * 63.0f) & 0x3f;
}

// Tells whether the client turned its view on one axis between its last two commands. It feeds the
// turning bits of VEH_UpdateNetStateBits.
bool CommandAngleChanged(const GameClient *client, int axis)
{
    // The cast to 16 bits wraps the difference the short way round: a step from 2 to 65535 gives
    // 65533, which becomes -3 and not a nearly full turn.
    const int16_t change = static_cast<int16_t>(client->cmd.angles[axis] - client->oldcmd.angles[axis]);
    return std::abs(static_cast<int>(change)) > ANGLE_CHANGE_UNITS;
}

// Picks exactly one mover, and the order of the tests is the priority. Artillery does not move at
// all, an active script goal overrides the driver and the vehicle type, and whatever is neither
// plane nor helicopter moves on the ground.
void MoveVehicle(gentity *ent, VehicleState *veh, const VehicleTypeDef *def)
{
    if (def->type == VEH_TYPE_ARTILLERY)
        return;
    if (veh->flags & VEH_FLAG_GOAL_ACTIVE)
    {
        VEH_ScriptedMoveStep(veh, LookAtOrigin(veh), G_RandomFloatInRange);
        return;
    }
    const VehicleDriverInput driver = DriverInput(veh);
    if (def->type == VEH_TYPE_PLANE)
    {
        // The plane mover reports free look through this variable; the value is not used here.
        int freeLook = 0;
        VEH_PlaneFly(veh, &driver, &freeLook);
        return;
    }
    if (def->type == VEH_TYPE_HELICOPTER)
    {
        // Takes no driver input; it gets the time and the random sources instead.
        VEH_HelicopterFly(veh, level.time, G_RandomIntInRange, G_RandomFloatInRange);
        return;
    }
    (void)ent;
    VEH_GroundMove(veh, &driver);
}

// Rocks the displayed body after a hit: a sine wave that fades linearly as joltTime runs down.
// Only the networked fields change, never the vehicle's real angles.
void JoltDisplay(gentity *ent, VehicleState *veh)
{
    if (!(veh->joltTime > 0.0f))
        return;
    // With 0.65 seconds left the second factor is 0.5, so the body swings half as far as at the
    // start. The time is lowered only after this use, so the first tick has the full factor of 1.
    const float s = std::sin(veh->joltPhase * static_cast<float>(M_PI / 180.0)) * (veh->joltTime / JOLT_DURATION);
    ent->s.lerp.u.vehicle.throttle = veh->joltBodyAngles[0] * s;
    ent->s.lerp.u.vehicle.bodyRoll = veh->joltBodyAngles[1] * s;
    veh->joltTime -= VEH_TICK_SECONDS;
    // Steps of 0.05 leave a rounding residue: the jolt ends on its 26th tick.
    if (veh->joltTime < JOLT_RESIDUE)
        veh->joltTime = 0.0f;
    veh->joltPhase += JOLT_PHASE_STEP;
}

// Derives the shown steering angle from how far the vehicle really turned this tick. It must
// therefore run after the move and before the next think overwrites prevAngles.
void SteerDisplay(gentity *ent, const VehicleState *veh, const VehicleTypeDef *def)
{
    if (!def->steerWheels)
    {
        ent->s.lerp.u.vehicle.steerYaw = 0.0f;
        return;
    }
    float forward[3];
    Math_AnglesToVectors(veh->angles, forward, nullptr, nullptr);
    const bool moving = veh->velocity[0] != 0.0f || veh->velocity[1] != 0.0f || veh->velocity[2] != 0.0f;
    // In reverse the same wheel position turns the hull the other way, so the sign is flipped
    // below.
    const bool reversing = moving && Math_DotVec3(veh->velocity, forward) < 0.0f;
    // Wrapping keeps a turn across north small: from 359 to 2 degrees is 3, not -357, and shows as
    // 30 after scaling.
    const float turned = Math_WrapAngle180(veh->angles[1] - veh->prevAngles[1]);
    const float scale = reversing ? -STEER_DISPLAY_SCALE : STEER_DISPLAY_SCALE;
    ent->s.lerp.u.vehicle.steerYaw = std::clamp(turned * scale, -STEER_DISPLAY_LIMIT, STEER_DISPLAY_LIMIT);
}

// The world position of a tag of the vehicle's model.
bool TagWorldPosition(gentity *ent, int bone, float out[3])
{
    // On a missing bone or matrix the method returns false and leaves out untouched, so a caller
    // must not read it then.
    const BoneMatrix *matrix = bone >= 0 ? G_EntityBoneMatrix(ent, bone) : nullptr;
    if (!matrix)
        return false;
    float axis[3][3];
    Math_AnglesToAxisMatrix(ent->vehicle->angles, axis);
    // Rotates the tag's model offset by the vehicle's axes and adds the origin. It reads the pose
    // in VehicleState, not the entity's r.currentOrigin, so it is right even before the entity
    // transform is updated.
    for (int k = 0; k < 3; k++)
        out[k] = ent->vehicle->origin[k] + matrix->trans[0] * axis[0][k] + matrix->trans[1] * axis[1][k] +
                 matrix->trans[2] * axis[2][k];
    return true;
}

// Stores the world height of every wheel tag that is found; a wheel without a tag keeps its former
// value.
void WheelHeights(gentity *ent, VehicleState *veh)
{
    for (int w = 0; w < VEH_WHEEL_COUNT; w++)
    {
        float position[3];
        if (TagWorldPosition(ent, veh->tagWheel[w], position))
            veh->wheelHeight[w] = position[2];
    }
}

}  // namespace

void VEH_SetThinkTrace(VehicleThinkTrace trace) { veh_thinkTrace = trace; }

// The server has no debug display: g_vehicleDebug shows nothing here.
void VEH_DebugDraw(gentity *) {}

// Packs the status into s.time2: vehicle, left tread and right tread health in bits 0-5, 6-11 and
// 12-17, seats taken in 18-19, driver and gunner turning in 20-23, overheating in 24-25. Any
// reader of the field depends on this layout.
void VEH_UpdateNetStateBits(gentity *ent)
{
    VehicleState *veh = ent->vehicle;
    if (!veh)
        return;
    // Lifts maxhealth to the current health when it is unset or too low, so the fraction does not
    // exceed 1.
    if (ent->maxhealth <= 0 || ent->maxhealth < ent->health)
        ent->maxhealth = ent->health;
    const float health =
        ent->maxhealth > 0 ? static_cast<float>(ent->health) / static_cast<float>(ent->maxhealth) : 0.0f;
    // The top six bits belong to something else and are carried over; the lower 26 are rebuilt
    // from zero on each call.
    uint32_t bits = static_cast<uint32_t>(ent->s.time2) & 0xfc000000u;
    bits |= HealthBits(health);
    bits |= HealthBits(VEH_PieceHealthFraction(ent->destructible, "left_tread", health)) << 6;
    bits |= HealthBits(VEH_PieceHealthFraction(ent->destructible, "right_tread", health)) << 12;
    const GameClient *driver = SeatClient(veh, 0);
    const GameClient *gunner = SeatClient(veh, 1);
    // Tests the seat and not the client, so an occupant without a client still marks the seat as
    // taken.
    if (veh->seatOccupant[0] != VEH_FREE_RECORD)
        bits |= 1u << 18;
    if (veh->seatOccupant[1] != VEH_FREE_RECORD)
        bits |= 1u << 19;
    if (driver && CommandAngleChanged(driver, 1))
        bits |= 1u << 20;
    if (driver && CommandAngleChanged(driver, 0))
        bits |= 1u << 21;
    if (gunner && CommandAngleChanged(gunner, 1))
        bits |= 1u << 22;
    if (gunner && CommandAngleChanged(gunner, 0))
        bits |= 1u << 23;
    if (VEH_MainTurretOverheated(veh))
        bits |= 1u << 24;
    if (VEH_GunnerOverheated(veh, 0))
        bits |= 1u << 25;
    ent->s.time2 = static_cast<int32_t>(bits);
}

// Measures the vehicle from its model's tags, settles a ground vehicle on its ground plane and
// hands the entity over to the regular vehicle handler.
void Vehicle_FirstThink(gentity *ent)
{
    VehicleState *veh = ent->vehicle;
    if (!veh)
        return;
    const VehicleTypeDef *def = G_VehicleDefByIndex(veh->defIndex);
    if (def->type == VEH_TYPE_4_WHEEL || def->type == VEH_TYPE_TANK)
    {
        // A four-wheeled vehicle uses only the first four wheel slots, a tank all of them.
        const int wheels = def->type == VEH_TYPE_4_WHEEL ? 4 : VEH_WHEEL_COUNT;
        float reach = 0.0f;
        for (int w = 0; w < wheels; w++)
        {
            float position[3];
            VEH_GetWheelTagPosition(ent, w, position, nullptr);
            reach = std::max(reach, Math_LengthVec3(position));
        }
        // The farthest wheel plus one unit sets the size. A reach of 99 gives a box from -100 to
        // 100 sideways and 0 to 200 in height, standing on the origin.
        const float r = reach + 1.0f;
        const float mins[3] = {-r, -r, 0.0f}, maxs[3] = {r, r, 2.0f * r};
        Math_CopyVec3(mins, veh->mins);
        Math_CopyVec3(maxs, veh->maxs);
    }
    else if (def->type == VEH_TYPE_HELICOPTER)
    {
        float reach = 0.0f;
        for (int w = 0; w < VEH_WHEEL_COUNT; w++)
        {
            // Helicopters may lack wheel tags. If none is found, reach stays 0 and the bounds set
            // earlier are kept.
            if (veh->tagWheel[w] < 0)
                continue;
            float position[3];
            VEH_GetWheelTagPosition(ent, w, position, nullptr);
            reach = std::max(reach, Math_LengthVec3(position));
        }
        if (reach > 0.0f)
        {
            const float r = reach + 1.0f;
            for (int k = 0; k < 3; k++)
            {
                // Centred on the origin on all three axes, unlike the ground vehicles' box.
                veh->mins[k] = -r;
                veh->maxs[k] = r;
            }
        }
    }
    WheelHeights(ent, veh);
    const int flash = BoneOf(ent, "tag_flash"), barrel = BoneOf(ent, "tag_barrel");
    float flashPos[3], barrelPos[3];
    // Distance from barrel to muzzle; it keeps its earlier value unless the model has both tags.
    if (TagWorldPosition(ent, flash, flashPos) && TagWorldPosition(ent, barrel, barrelPos))
        veh->turretFireDistance = Math_DistanceVec3(flashPos, barrelPos);
    if (def->type == VEH_TYPE_4_WHEEL || def->type == VEH_TYPE_TANK)
        VEH_UpdateGroundPlane(veh, false);
    VEH_UpdateEntityTransform(ent, veh, veh->velocity);
    // Seeds the previous pose after the ground plane and transform updates, so nothing done while
    // settling counts as movement.
    Math_CopyVec3(veh->origin, veh->prevOrigin);
    Math_CopyVec3(veh->angles, veh->prevAngles);
    ent->handler = ENT_HANDLER_VEHICLE;
    ent->thinkTime = level.time + THINK_PERIOD;
}

// World collision is tested only while a script goal drives the vehicle, and before the touches,
// so scripts get that notification first.
void VEH_UpdateTouches(gentity *ent)
{
    VehicleState *veh = ent->vehicle;
    if (!veh)
        return;
    if (veh->flags & VEH_FLAG_GOAL_ACTIVE)
    {
        Step("world_collision");
        VEH_ThinkWorldCollision(ent);
    }
    Step("touch");
    VEH_ThinkTouchEntities(ent);
}

void VEH_UpdateTurrets(gentity *ent)
{
    VehicleState *veh = ent->vehicle;
    if (!veh)
        return;
    // Cleared before aiming on every tick, so a blocked barrel must be found anew and does not
    // linger from an earlier tick.
    veh->turretFire.flags &= ~VEH_FIRE_BARREL_BLOCKED;
    Step("main_gun");
    VEH_ThinkMainGunAndDriverAim(ent);
    Step("main_turret");
    VEH_UpdateMainTurret(ent);
    Step("gunner_turrets");
    VEH_ThinkGunnerTurrets(ent);
    Step("gunner_firing");
    VEH_ThinkGunnerFiring(ent);
}

// Runs one regular tick. The order matters: the old pose is saved before the move, the new pose is
// published before touches and turrets look at the entity, and the status bits come after the
// turrets, whose overheating they report.
void Scr_Vehicle_think(gentity *ent)
{
    VehicleState *veh = ent->vehicle;
    if (!veh)
        return;
    const VehicleTypeDef *def = G_VehicleDefByIndex(veh->defIndex);

    Step("start");
    // Must precede the move; touches and steering take this tick's movement as the difference from
    // these copies.
    Math_CopyVec3(veh->origin, veh->prevOrigin);
    Math_CopyVec3(veh->angles, veh->prevAngles);
    VEH_ClearGroundContact();
    // A dead owner is taken off its parent tag before the vehicle moves, so it is not carried
    // along.
    gentity *owner = EntHandle_Target(ent->r.ownerNum);
    if (owner && owner->health <= 0)
        G_DetachFromParentTag(owner);
    // The entity flag follows the vehicle's firing flag downwards only: here it is cleared, never
    // set.
    if (!(veh->flags & VEH_FLAG_FIRING))
        ent->s.lerp.eFlags &= ~EF_GAS_FIRING;

    Step("move");
    MoveVehicle(ent, veh, def);

    Step("pose");
    // A physics vehicle's pose comes from its body.
    if (!VEH_PhysicsPoseHandOver(ent, veh))
        VEH_UpdateEntityTransform(ent, veh, veh->velocity);

    VEH_UpdateTouches(ent);
    VEH_UpdateTurrets(ent);
    // Jolt and steering display are written only for vehicles without a physics body.
    if (!veh->physVehicle)
    {
        Step("jolt");
        JoltDisplay(ent, veh);
        Step("steer");
        SteerDisplay(ent, veh, def);
    }
    Step("net_bits");
    VEH_UpdateNetStateBits(ent);
    ent->thinkTime = level.time + THINK_PERIOD;
    Step("debug_draw");
    VEH_DebugDraw(ent);
}

// --- The player helicopter ---------------------------------------------------------------

void VEH_SpawnPlayerHelicopter(gentity *ent, gentity *owner, const char *vehicleType, const char *modelName)
{
    G_SetEntityModel(ent, modelName);
    // Creates the vehicle record that every line below uses through ent->vehicle.
    G_SpawnVehicle(ent, vehicleType, 1);
    VehicleState *veh = ent->vehicle;
    ent->s.eType = ET_HELICOPTER;
    // Written into the definition itself, so every vehicle with this defIndex is now handled as a
    // helicopter. It is done before the init calls, which receive the same index.
    G_VehicleDefByIndex(veh->defIndex)->type = VEH_TYPE_HELICOPTER;
    veh->turretTargetEnt = VEH_FREE_RECORD;
    VEH_InitVehicleEntity(ent, veh, veh->defIndex);
    VEH_InitVehicleState(ent, veh);
    // Set again after the init calls, so the type holds whatever they wrote.
    ent->s.eType = ET_HELICOPTER;
    for (int k = 0; k < 3; k++)
    {
        // A fixed cube takes the place of bounds measured from wheel tags; Vehicle_FirstThink is
        // not used on this path.
        veh->mins[k] = -HELICOPTER_HALF_SIZE;
        veh->maxs[k] = HELICOPTER_HALF_SIZE;
    }
    const int ownerClient = owner && owner->client ? owner->client->ps.clientNum : 0;
    const int ownerTeam = owner && owner->client ? owner->client->clientState.team : 0;
    // Client and team share one number: client 5 on team 2 gives 22, and 22 / 4 and 22 % 4 give
    // them back. Teams must stay in 0 to 3. Without an owning client the value is 0, the same as
    // client 0 on team 0.
    ent->s.lerp.u.vehicle.teamAndOwnerIndex = ownerClient * 4 + ownerTeam;
    ent->handler = ENT_HANDLER_HELICOPTER;
    ent->thinkTime = level.time + THINK_PERIOD;
    ent->r.svFlags |= SVF_HELICOPTER;
    WheelHeights(ent, veh);
    VEH_UpdateEntityTransform(ent, veh, veh->velocity);
    Math_CopyVec3(veh->origin, veh->prevOrigin);
    Math_CopyVec3(veh->angles, veh->prevAngles);
    ent->health = HELICOPTER_HEALTH;
    // A plain assignment that drops all other flags, among them an active goal, so MoveVehicle
    // goes on to the helicopter mover.
    veh->flags = VEH_FLAG_PLAYER_HELICOPTER;
}

void VEH_HelicopterThink(gentity *ent)
{
    Scr_Vehicle_think(ent);
    // Scr_Vehicle_think returns early without a vehicle record and then schedules nothing; setting
    // the time here keeps the entity thinking in that case too.
    ent->thinkTime = level.time + THINK_PERIOD;
}

namespace
{
// Rocks the helicopter only for grenades and projectiles. Other weapon types, an unknown weapon
// index or a hit without a direction have no effect.
void HelicopterDamageJolt(gentity *ent, const float *dir, int weapon)
{
    if (!ent->vehicle || !dir)
        return;
    const WeaponDef *def = weapon > 0 && weapon < MAX_WEAPON_DEFS ? bg_weaponDefs[weapon] : nullptr;
    if (!def || (def->weaponType != WEAPTYPE_GRENADE && def->weaponType != WEAPTYPE_PROJECTILE))
        return;
    VEH_JoltFromDirection(ent->vehicle, dir, 1.0f, 0.0f, 0.0f);
}
}  // namespace

void VEH_HelicopterPain(gentity *ent, gentity *, int, const float *, int, const float *dir, int, int weapon)
{
    HelicopterDamageJolt(ent, dir, weapon);
}

// Death only jolts the helicopter. The vehicle record stays until it is freed, for example by
// HeliCmd_freehelicopter.
void VEH_HelicopterDie(gentity *self, gentity *, gentity *, int, int, int weapon, const float *dir, int, int)
{
    HelicopterDamageJolt(self, dir, weapon);
}

// Poses the body, turret and barrel bones from the networked fields, so the server's skeleton
// follows the values clients receive, including the body roll written by JoltDisplay.
void VEH_HelicopterBoneController(const gentity *ent, int *partBits)
{
    DObj *dobj = DObj_FindForServerEntity(ent->s.number);
    if (!dobj)
        return;
    const auto &vehicle = ent->s.lerp.u.vehicle;
    const float body[3] = {vehicle.bodyPitch, 0.0f, vehicle.bodyRoll};
    const float turret[3] = {0.0f, vehicle.gunYaw, 0.0f};
    const float barrel[3] = {vehicle.gunPitch, 0.0f, 0.0f};
    const struct
    {
        uint32_t tag;
        const float *angles;
    } rows[] = {{scr_const.tag_body, body}, {scr_const.tag_turret, turret}, {scr_const.tag_barrel, barrel}};
    const auto *bones = reinterpret_cast<const uint32_t *>(partBits);
    for (const auto &row : rows)
    {
        // Reset for each row, so one tag's bone index is never reused for the next. A tag the
        // model lacks is skipped.
        uint8_t bone = BONE_CACHE_UNKNOWN;
        if (DObj_FindBoneIndexCached(dobj, row.tag, &bone))
            DObj_OverrideBoneRotation(dobj, bones, bone, row.angles);
    }
}

void HeliCmd_freehelicopter(uint32_t entref, int)
{
    gentity *ent = G_MethodEntity(entref);
    if (ent->vehicle)
        VEH_FreeVehicle(ent);
}

void HeliCmd_setdamagestage(uint32_t entref, int)
{
    gentity *ent = G_MethodEntity(entref);
    ent->s.un1.helicopterStage = Scr_ArgInt(0, SERVER_INSTANCE);
}

// --- Scripted curves and the immediate speed ---------------------------------------------

void VehCmd_setplanegoalpos(uint32_t entref, int)
{
    gentity *ent = VEH_ScriptEntity(entref);
    if (!ent)
        return;
    VehicleState *veh = ent->vehicle;
    const int argCount = Scr_ArgCount(SERVER_INSTANCE);
    float points[MAX_PLANE_GOAL_POINTS][3];
    int count = 0;
    // Leading vectors are the points, up to ten; the first argument of another type ends the list
    // and may be the speed.
    while (count < MAX_PLANE_GOAL_POINTS && count < argCount && Scr_ArgType(count, SERVER_INSTANCE) == VAR_VECTOR)
    {
        Scr_ArgFiniteVector(count, points[count], SERVER_INSTANCE);
        count++;
    }
    if (count == 0)
    {
        Scr_RaiseError("setplanegoalpos: needs at least one point", SERVER_INSTANCE);
        return;
    }
    const int speedType = count < argCount ? Scr_ArgType(count, SERVER_INSTANCE) : -1;
    float goalSpeed;
    if (argCount >= 2 && (speedType == VAR_FLOAT || speedType == VAR_INT))
        goalSpeed = Scr_ArgFiniteFloat(count, SERVER_INSTANCE) * VEH_MPH_TO_UNITS;
    else
        goalSpeed = veh->speed;
    // A speed that is not above 0 would leave the curve without timing and
    // the vehicle without motion along it.
    if (!(goalSpeed > 0.0f))
    {
        Scr_RaiseError(Com_FormatTemp("entity %i is at rest ( speed of 0 ), new speed is needed to make plane move.",
                                      veh->ownerEntNum),
                       SERVER_INSTANCE);
        return;
    }
    Math_CopyVec3(points[count - 1], veh->goalPos);
    veh->goalYawActive = 0;
    veh->goalSpeed = goalSpeed;
    if (veh->moveMode == 3)
    {
        // The old curve goes back before the new one is built, so its slot is not lost and can
        // serve the new curve.
        VEH_ReleaseCurve(veh);
        veh->curveLength = 0.0f;
        veh->curveProgress = 0.0f;
    }
    if (!VEH_BuildPlaneGoalCurve(veh, points, count))
    {
        Scr_RaiseError("setplanegoalpos: no curve slot is free", SERVER_INSTANCE);
        return;
    }
    if (!(veh->curveLength > 0.0f))
    {
        VEH_ReleaseCurve(veh);
        veh->curveLength = 0.0f;
        Scr_RaiseError("setplanegoalpos: the curve to the points has no length", SERVER_INSTANCE);
        return;
    }
    veh->speedSet = 1;
    // Travel time is length over average speed. For 2000 units from speed 100 to 300, T is 10 and
    // D is 200, so accel becomes 20. Slowing from 300 to 100 stores -20 in decel, sign included.
    const float T = veh->curveLength / ((veh->goalSpeed + veh->speed) / 2.0f);
    const float D = veh->goalSpeed - veh->speed;
    if (D < 0.0f)
        veh->decel = D / T;
    else
        veh->accel = D / T;
    // A share of the whole curve: 40 units on a length of 2000 give 0.02. The length was checked
    // above 0 before this division.
    veh->curveStep = 40.0f / veh->curveLength;
    veh->curveProgress = 0.0f;
    veh->flags |= VEH_FLAG_GOAL_ACTIVE;
    veh->moveMode = 3;
    veh->stopping = 0;
}

// Sets speed and velocity at once instead of ramping towards goalSpeed. VEH_SetSpeed runs first,
// and nothing changes here if it fails.
void VehCmd_setspeedimmediate(uint32_t entref, int)
{
    gentity *ent = VEH_ScriptEntity(entref);
    if (!ent || !VEH_SetSpeed(ent))
        return;
    VehicleState *veh = ent->vehicle;
    float u[3] = {0.0f, 0.0f, 0.0f};
    // An all-zero goal on a vehicle at rest is taken as no goal, which leaves u at zero.
    const bool zeroGoal = veh->goalPos[0] == 0.0f && veh->goalPos[1] == 0.0f && veh->goalPos[2] == 0.0f;
    if (!(veh->speed <= 0.0f && zeroGoal))
    {
        float toward[3];
        Math_SubtractVec3(veh->goalPos, ent->r.currentOrigin, toward);
        Math_NormalizeVec3(toward, u);
    }
    // With no direction to a goal, the vehicle's facing is used.
    if (u[0] == 0.0f && u[1] == 0.0f && u[2] == 0.0f)
        Math_AnglesToVectors(ent->r.currentAngles, u, nullptr, nullptr);
    veh->speed = veh->goalSpeed;
    veh->localVelocity[0] = veh->goalSpeed;
    Math_ScaleVec3(u, veh->goalSpeed, veh->velocity);
}
