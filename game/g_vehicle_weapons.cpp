// Vehicle weapons: the main turret's shots (fireweapon), the gunner turrets'
// shots, the hull jolt a shot gives, the fire events, and which tag a seat's
// next shot leaves from.
#include "game/g_entity_local.h"
#include "game/g_combat_local.h"

#include "database/db_records.h"
#include "game/g_scr_local.h"
#include "playersim/bg_events.h"
#include "playersim/bg_weapons.h"
#include "script/script.h"
#include "server/server.h"
#include "universal/com_error.h"
#include "universal/com_math.h"
#include "universal/com_string.h"
#include "universal/dvar.h"
#include "universal/math_vector.h"
#include "vehicles/vehicles.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace
{
// Turns a vehicle's turret and gunner weapons into shots: it picks a flash tag, reads the tag's
// frame into fire parameters and hands them to the bullet, rocket, bomb or flame code for the
// weapon's type. The tag indices in the vehicle state must be filled before a shot or a seat
// query, since both read them from there. The fire records in the same state carry the barrel
// toggle, the flags and the fire time; a shot flips the toggle, and the seat queries read it to
// tell where the next shot leaves. The script commands check their input and then use the same
// functions as the game code.
constexpr int SERVER_INSTANCE = 0;
// The same bit goes into a vehicle's entity flags and into a client's eFlags, where the flame
// emitter code tests it.
constexpr int ENT_FLAG_FIRING = 0x40;
constexpr int PERK_ORDINANCE = 27;
constexpr float SHOT_JOLT = 1.3f;
constexpr float GUNNER_JOLT_SCALE = 0.2f;
constexpr float GUNNER_JOLT_RUNNING = 0.65f;

// The order is that of tagFlash: fireweapon uses one index for the stored bone and for the name in
// its error text, so the two must stay in step.
const char *const flashTagNames[VEH_FLASH_TAG_COUNT] = {"tag_flash", "tag_flash_11", "tag_flash_2", "tag_flash_22",
                                                        "tag_flash_3"};

// A read-only view; GunnerWeapon fetches the definition itself because it writes its cache there.
const VehicleTypeDef *DefOf(const gentity *vehicle) { return G_VehicleDefByIndex(vehicle->vehicle->defIndex); }

// Air vehicles skip both the hull jolt and the check for a barrel or gunner flash tag before a
// shot.
bool IsAirVehicle(const VehicleTypeDef *def) { return def->type == VEH_TYPE_PLANE || def->type == VEH_TYPE_HELICOPTER; }

int BoneOf(gentity *ent, const char *tag)
{
    // A name that is no known script string gives -1 without asking the model; callers take any
    // negative index as a missing tag.
    const uint32_t name = Scr_FindString(tag, SERVER_INSTANCE);
    return name ? SV_GetEntityBoneIndex(ent, name) : -1;
}

// The gunner's weapon index, resolved from its name on first use (0 when the name is unknown).
int GunnerWeapon(gentity *vehicle, int gunner)
{
    VehicleTypeDef *def = G_VehicleDefByIndex(vehicle->vehicle->defIndex);
    // Index 0 stands for not resolved yet, so a name that resolves to 0 is looked up again on each
    // call. The cache sits in the definition, so vehicles with the same defIndex share it, and it
    // is one byte wide, which holds indices up to 255.
    if (!def->gunnerWeaponIndex[gunner] && def->gunnerWeapon[gunner][0])
        def->gunnerWeaponIndex[gunner] = static_cast<uint8_t>(BG_LookupWeaponIndex(def->gunnerWeapon[gunner]));
    return def->gunnerWeaponIndex[gunner];
}

// The jolt of a shot leaving along the tag's forward axis.
void ShotJolt(gentity *vehicle, const float forward[3], float scale)
{
    VehicleState *veh = vehicle->vehicle;
    const VehicleTypeDef *def = DefOf(vehicle);
    // These definitions take no jolt from a shot, and a jolt already running is left as it is.
    if (def->isNitrous)
        return;
    float axis[3][3];
    Math_AnglesToAxisMatrix(veh->angles, axis);
    // The shot direction is projected on two of the hull's axes and normalised there, so the gun's
    // elevation does not weaken the jolt. A shot straight ahead gives (-1, 0), a pitch of
    // -maxBodyPitch * scale without roll; a shot along axis[1] gives (0, 1), roll alone.
    float jolt[2] = {-Math_DotVec3(axis[0], forward), Math_DotVec3(axis[1], forward)};
    Math_NormalizeVec2(jolt);
    veh->joltBodyAngles[0] = jolt[0] * def->maxBodyPitch * scale;
    veh->joltBodyAngles[1] = jolt[1] * def->maxBodyRoll * scale;
    veh->joltTime = SHOT_JOLT;
    // Clearing these keeps the new jolt from carrying on with the values of the one before.
    veh->joltPhase = 0.0f;
    veh->joltMaxSpeed = 0.0f;
    veh->joltAccel = 0.0f;
}

// Rows 0 to 2 of the orientation are the tag's axes and row 3 is its position. The weaponDef is
// left to the caller, and a caller that turns forward afterwards must copy it to gunForward again.
void FrameFromTag(gentity *vehicle, int tag, WeaponFireParams *params, float orientation[4][3])
{
    G_GetEntityTagOrientation(vehicle, tag, orientation);
    Math_CopyVec3(orientation[0], params->forward);
    Math_CopyVec3(orientation[1], params->right);
    Math_CopyVec3(orientation[2], params->up);
    Math_CopyVec3(orientation[3], params->muzzle);
    Math_CopyVec3(orientation[0], params->gunForward);
}

// Seat 0 belongs to the main turret and gunner g sits in seat g + 1. An empty seat holds
// VEH_FREE_RECORD, which must not reach the entity lookup; both firing functions then use the
// vehicle as the shooter.
gentity *Occupant(const VehicleState *veh, int seat)
{
    return veh->seatOccupant[seat] == VEH_FREE_RECORD ? nullptr : G_EntityForNumber(veh->seatOccupant[seat]);
}
}  // namespace

// Stores bone indices so that a shot needs no lookup by name. A missing tag is stored as -1
// without an error; the error comes later, when a shot needs that tag.
void VEH_FindWeaponTags(gentity *ent)
{
    VehicleState *veh = ent->vehicle;
    if (!veh)
        return;
    veh->tagTurretBase = BoneOf(ent, "tag_turret_base");
    for (int i = 0; i < VEH_FLASH_TAG_COUNT; i++)
        veh->tagFlash[i] = BoneOf(ent, flashTagNames[i]);
    for (int g = 0; g < VEH_MAX_GUNNERS; g++)
    {
        char name[32];
        VehicleGunnerTags &tags = veh->gunnerTags[g];
        // Tag names count from 1 and gunners from 0: gunner 0 has tag_flash_gunner1, and
        // tag_flash_gunner1a as its second muzzle.
        std::snprintf(name, sizeof(name), "tag_gunner_turret%d", g + 1);
        tags.turret = BoneOf(ent, name);
        std::snprintf(name, sizeof(name), "tag_gunner_barrel%d", g + 1);
        tags.barrel = BoneOf(ent, name);
        std::snprintf(name, sizeof(name), "tag_flash_gunner%d", g + 1);
        tags.flash = BoneOf(ent, name);
        std::snprintf(name, sizeof(name), "tag_flash_gunner%da", g + 1);
        tags.flash2 = BoneOf(ent, name);
        // Having a second muzzle is what makes a gunner alternate. The bit is added to the flags,
        // so others such as VEH_FIRE_DISABLED stay.
        if (tags.flash2 >= 0)
            veh->gunnerFire[g].flags |= VEH_FIRE_ALTERNATE;
    }
}

int VEH_SeatWeaponIndex(gentity *vehicle, int seat)
{
    const VehicleTypeDef *def = DefOf(vehicle);
    if (!VEH_IsSeatValid(def, seat))
        return 0;
    int weapon = 0;
    // Seats from 1 up map to gunner seat - 1, bounded by the definition's gunner count and by the
    // array size. Seats beyond that keep 0, which callers read as no weapon.
    if (seat == 0)
        weapon = def->turretWeapon[0] ? BG_LookupWeaponIndex(def->turretWeapon) : 0;
    else if (seat <= def->numberOfGunners && seat <= VEH_MAX_GUNNERS)
        weapon = GunnerWeapon(vehicle, seat - 1);
    return weapon > 0 ? weapon : 0;
}

bool VEH_SeatHasWeapon(gentity *vehicle, int seat) { return VEH_SeatWeaponIndex(vehicle, seat) > 0; }

// The gunner counts from 0 and is used as an array index without a check, so callers must keep it
// below VEH_MAX_GUNNERS. A null shooter means the occupant of seat gunner + 1, or the vehicle
// itself when that seat is empty.
void VEH_FireGunnerWeapon(gentity *vehicle, int gunner, gentity *shooter)
{
    VehicleState *veh = vehicle->vehicle;
    const VehicleTypeDef *def = DefOf(vehicle);
    if (vehicle->health <= 0)
        Com_RaiseError(ERR_DROP, "\025Vehicle must have health to control the turret");
    const int weapon = GunnerWeapon(vehicle, gunner);
    // ERR_DROP leaves this function, so the code below can count on a weapon index that is not 0.
    if (!weapon)
        Com_RaiseError(ERR_DROP, "\025Invalid gunner weapon specified for [%s] gunner [%d][%s]\n", def->name, gunner,
                       def->gunnerWeapon[gunner]);
    VehicleFireRecord &fire = veh->gunnerFire[gunner];
    if (fire.flags & VEH_FIRE_DISABLED)
        return;
    WeaponDef *weapDef = BG_GetWeaponDef(weapon);
    if (weapDef->weaponType != WEAPTYPE_BULLET && weapDef->weaponType != WEAPTYPE_PROJECTILE &&
        weapDef->weaponType != WEAPTYPE_GAS)
        Com_RaiseError(ERR_DROP, "\025Vehicle gunners only support bullet weapons and projectile weapons\n");
    const VehicleGunnerTags &tags = veh->gunnerTags[gunner];
    float orientation[4][3];
    if (!IsAirVehicle(def))
    {
        // A ground vehicle needs this tag. An air vehicle without it still fires, from its own
        // origin along its own angles.
        if (tags.flash < 0)
        {
            Scr_RaiseError(Com_FormatTemp("Missing tag_flash_gunner%i for [%s]\n", gunner + 1, def->name),
                           SERVER_INSTANCE);
            return;
        }
        // A jolt at 0.65 or more is left to run, so rapid gunner fire does not keep restarting it,
        // and the full jolt of a main turret shot, which starts at 1.3, is not replaced at once by
        // the gunner's weaker one.
        if (veh->joltTime == 0.0f || veh->joltTime < GUNNER_JOLT_RUNNING)
        {
            G_GetEntityTagOrientation(vehicle, tags.flash, orientation);
            ShotJolt(vehicle, orientation[0], GUNNER_JOLT_SCALE);
        }
    }
    bool alternate;
    if (fire.flags & VEH_FIRE_ALTERNATE)
    {
        // Toggle 0 fires from the second muzzle and becomes 1, toggle 1 fires from the first and
        // becomes 0. VEH_GetSeatFiringOrientation makes the same test before a shot, so a change
        // here must be made there too.
        alternate = fire.barrelToggle == 0;
        fire.barrelToggle = !fire.barrelToggle;
    }
    else
        alternate = fire.barrelToggle == 1;
    const int tag = alternate && tags.flash2 >= 0 ? tags.flash2 : tags.flash;
    WeaponFireParams params{};
    params.weaponDef = weapDef;
    if (tag >= 0)
        FrameFromTag(vehicle, tag, &params, orientation);
    else
    {
        Math_AnglesToVectors(vehicle->r.currentAngles, params.forward, params.right, params.up);
        Math_CopyVec3(vehicle->r.currentOrigin, params.muzzle);
        Math_CopyVec3(params.forward, params.gunForward);
    }
    if (!shooter)
        shooter = Occupant(veh, gunner + 1);
    if (!shooter)
        shooter = vehicle;
    float spread = weapDef->aiSpread;
    if (shooter->client)
    {
        spread = weapDef->playerSpread;
        const PlayerNetState &ps = shooter->client->ps;
        // The shot then starts at the player's eye but keeps the direction of the tag.
        if (ps.vehiclePos != 0)
            G_PlayerEyePosition(&ps, params.muzzle);
        if (ps.vehiclePos >= 1 && ps.vehiclePos <= VEH_MAX_GUNNERS && ps.leanf > 0.0f)
            return;
    }
    switch (weapDef->weaponType)
    {
    case WEAPTYPE_BULLET:
        g_weaponFireServices.fireBullet(shooter, spread, &params, vehicle, level.time);
        break;
    case WEAPTYPE_PROJECTILE:
        G_FireRocketWeapon(shooter, weapon, spread, &params, vehicle->s.lerp.pos.trDelta, nullptr, nullptr);
        break;
    default:
        // For a client the bit must be set before the emitter update, which reads it from eFlags
        // to decide whether the stream burns.
        if (shooter->client)
            shooter->client->ps.eFlags |= ENT_FLAG_FIRING;
        vehicle->flags |= ENT_FLAG_FIRING;
        G_UpdateFlameEmitter(shooter, &params);
        break;
    }
    // Gunner 2 at the first muzzle queues EV_FIRE_GUNNER_1 + 2, so the events of each muzzle must
    // stay consecutive and in gunner order.
    const int event = (alternate ? EV_FIRE_GUNNER_1A : EV_FIRE_GUNNER_1) + gunner;
    G_QueueEntityEvent(vehicle, event, shooter->s.number);
    fire.fireTime = weapDef->fireTime;
}

void VehCmd_firegunnerweapon(uint32_t entref, int)
{
    gentity *vehicle = VEH_ScriptEntity(entref);
    if (!vehicle)
        return;
    const int gunner = Scr_ArgCount(SERVER_INSTANCE) > 0 ? Scr_ArgInt(0, SERVER_INSTANCE) : 0;
    if (gunner < 0 || gunner >= VEH_MAX_GUNNERS)
    {
        Scr_RaiseError("Invalid gunner index set in FireGunnerWeapon", SERVER_INSTANCE);
        return;
    }
    VEH_FireGunnerWeapon(vehicle, gunner, nullptr);
}

// The script arguments are all optional: a tag name to fire from, a target entity and an offset
// vector. A launched rocket or bomb is pushed back to the script; bullets and flames push nothing.
void VehCmd_fireweapon(uint32_t entref, int)
{
    gentity *vehicle = VEH_ScriptEntity(entref);
    if (!vehicle)
        return;
    VehicleState *veh = vehicle->vehicle;
    const VehicleTypeDef *def = DefOf(vehicle);
    const char *name = G_ScriptStringText(vehicle->targetname);
    if (vehicle->health <= 0)
    {
        Scr_RaiseError("Vehicle must have health to control the turret", SERVER_INSTANCE);
        return;
    }
    WeaponDef *weapDef = vehicle->s.weapon ? BG_GetWeaponDef(vehicle->s.weapon) : nullptr;
    if (!weapDef)
    {
        Scr_RaiseError(Com_FormatTemp("Invalid weapon specified for [%s]\n", name), SERVER_INSTANCE);
        return;
    }
    const int kind = weapDef->weaponType;
    if (kind != WEAPTYPE_BULLET && kind != WEAPTYPE_PROJECTILE && kind != WEAPTYPE_BOMB && kind != WEAPTYPE_GAS)
    {
        Scr_RaiseError("Vehicles only support bullet, bomb, gas and projectile weapons\n", SERVER_INSTANCE);
        return;
    }
    float orientation[4][3];
    if (!IsAirVehicle(def))
    {
        if (veh->tagBarrel < 0)
        {
            Scr_RaiseError(Com_FormatTemp("No tag_barrel for [%s]\n", name), SERVER_INSTANCE);
            return;
        }
        // The jolt follows the barrel tag and not the flash tag, so a shot from a named tag rocks
        // the hull the same way.
        G_GetEntityTagOrientation(vehicle, veh->tagBarrel, orientation);
        ShotJolt(vehicle, orientation[0], 1.0f);
    }
    const int args = Scr_ArgCount(SERVER_INSTANCE);
    int shots = 1, start = 0;
    if (args == 0 && def->quadBarrel)
    {
        // One call then fires two shots: from tagFlash 0 and 1 at toggle 0, from 2 and 3 at toggle
        // 1. Passing any argument gives a single shot.
        shots = 2;
        start = veh->turretFire.barrelToggle == 0 ? 0 : 2;
    }
    // An undefined second argument lets a script pass an offset without a target.
    gentity *target = args > 1 && Scr_ArgType(1, SERVER_INSTANCE) != VAR_UNDEFINED ? G_ScriptArgEntity(1) : nullptr;
    float offset[3] = {0.0f, 0.0f, 0.0f};
    if (args > 2 && Scr_ArgType(2, SERVER_INSTANCE) != VAR_UNDEFINED)
        Scr_ArgFiniteVector(2, offset, SERVER_INSTANCE);
    // A tag named by the first argument when it is a string that is not empty.
    const bool namedTag =
        args > 0 && Scr_ArgType(0, SERVER_INSTANCE) == VAR_STRING && Scr_ArgString(0, SERVER_INSTANCE)[0] != '\0';
    // The owner decides the aim help, the perk and the number in the event; the shooter, who is
    // the occupant of seat 0 or else the vehicle, is passed to the weapon code.
    gentity *owner = EntHandle_Target(vehicle->r.ownerNum);
    gentity *shooter = Occupant(veh, 0);
    if (!shooter)
        shooter = vehicle;
    const bool blocked = (veh->turretFire.flags & VEH_FIRE_BARREL_BLOCKED) != 0;
    bool aimHelped = false;
    gentity *result = nullptr;
    for (int k = 0; k < shots; k++)
    {
        int tag;
        if (namedTag)
        {
            const char *tagText = Scr_ArgString(0, SERVER_INSTANCE);
            const uint32_t tagName = Scr_ArgLowercaseStringId(0, SERVER_INSTANCE);
            tag = SV_GetEntityBoneIndex(vehicle, tagName);
            if (tag < 0)
            {
                Scr_RaiseError(Com_FormatTemp("No tag %s for [%s]\n", tagText, name), SERVER_INSTANCE);
                return;
            }
        }
        else
        {
            tag = veh->tagFlash[start + k];
            if (tag < 0)
            {
                Scr_RaiseError(Com_FormatTemp("No %s for [%s]\n", flashTagNames[start + k], name), SERVER_INSTANCE);
                return;
            }
        }
        WeaponFireParams params{};
        params.weaponDef = weapDef;
        FrameFromTag(vehicle, tag, &params, orientation);
        if (owner && shots == 1 && !blocked && veh->turretTargetEnt == VEH_FREE_RECORD)
        {
            // Turn the muzzle toward the aim point by at most aimPadding degrees each way.
            float want[3], wantAngles[3], tagAngles[3];
            Math_SubtractVec3(veh->turretTargetPos, params.muzzle, want);
            Math_DirectionToAngles(want, wantAngles);
            Math_DirectionToAngles(params.forward, tagAngles);
            for (int a = 0; a < 2; a++)
            {
                // Wrapping before the clamp keeps the turn short across the 180 degree seam: 179
                // wanted and -179 at the tag differ by 358, which wraps to -2, and an aimPadding
                // of 1 limits that to -1. The padding must not be negative, as std::clamp needs
                // its bounds in order.
                const float delta = Math_WrapAngle180(wantAngles[a] - tagAngles[a]);
                tagAngles[a] += std::clamp(delta, -weapDef->aimPadding, weapDef->aimPadding);
            }
            tagAngles[2] = 0.0f;
            Math_AnglesToVectors(tagAngles, params.forward, params.right, params.up);
            Math_CopyVec3(params.forward, params.gunForward);
            aimHelped = true;
        }
        // Pulling the muzzle back along the shot keeps it from starting beyond whatever blocks the
        // barrel.
        if (blocked)
            Math_MultiplyAddVec3(params.muzzle, -veh->turretFireDistance, params.forward, params.muzzle);
        switch (kind)
        {
        case WEAPTYPE_BULLET:
            g_weaponFireServices.fireBullet(shooter, 0.0f, &params, vehicle, level.time);
            break;
        case WEAPTYPE_BOMB:
            result = G_FireBombWeapon(shooter, vehicle->s.weapon, weapDef->adsSpread, &params,
                                      vehicle->s.lerp.pos.trDelta, target, offset);
            break;
        case WEAPTYPE_GAS:
            veh->flags |= VEH_FLAG_FIRING;
            vehicle->flags |= ENT_FLAG_FIRING;
            if (shooter->client)
                shooter->client->ps.eFlags |= ENT_FLAG_FIRING;
            G_UpdateFlameEmitter(shooter, &params);
            break;
        default:
            result = G_FireRocketWeapon(shooter, vehicle->s.weapon, weapDef->adsSpread, &params,
                                        vehicle->s.lerp.pos.trDelta, target, offset);
            break;
        }
    }
    // The event, the notify, the fire time and the toggle flip come once per call, even when two
    // barrels fired.
    G_QueueEntityEvent(vehicle, EV_FIRE_VEHICLE_TURRET, owner ? owner->s.number : -1);
    G_NotifyEntity(vehicle, scr_const.weapon_fired, 0);
    int fireTime = weapDef->fireTime;
    // The dvar is a factor on the fire time: 2000 with 0.5 gives 1000. It counts only when the aim
    // help was used in this call.
    if (aimHelped && owner && owner->client && (owner->client->ps.perks & (1 << PERK_ORDINANCE)))
        fireTime = Math_TruncateToInt(static_cast<float>(fireTime) * Dvar_GetFloat(perk_vehicleReloadReduction));
    veh->turretFire.fireTime = fireTime;
    veh->turretFire.barrelToggle = !veh->turretFire.barrelToggle;
    if (result)
        G_PushEntityToScript(result);
}

// Reads the fire record without changing it, so asking does not move the toggle. On false, origin
// and angles are left unwritten.
bool VEH_GetSeatFiringOrientation(gentity *vehicle, int seat, float origin[3], float angles[3])
{
    if (!VEH_SeatHasWeapon(vehicle, seat))
        return false;
    VehicleState *veh = vehicle->vehicle;
    // The weapon check above lets through only seat 0 and gunner seats, so seat - 1 stays inside
    // gunnerFire.
    const VehicleFireRecord &fire = seat == 0 ? veh->turretFire : veh->gunnerFire[seat - 1];
    const bool alternate = (fire.flags & VEH_FIRE_ALTERNATE) && fire.barrelToggle == 0;
    int tag;
    if (seat == 0)
        tag = veh->tagFlash[alternate ? 1 : 0];
    else
        tag = alternate ? veh->gunnerTags[seat - 1].flash2 : veh->gunnerTags[seat - 1].flash;
    if (tag < 0)
        return false;
    float orientation[4][3];
    G_GetEntityTagOrientation(vehicle, tag, orientation);
    Math_CopyVec3(orientation[3], origin);
    Math_DirectionToAngles(orientation[0], angles);
    return true;
}

void VehCmd_seathasweapon(uint32_t entref, int)
{
    gentity *vehicle = VEH_ScriptEntity(entref);
    if (!vehicle)
        return;
    Scr_PushInt(VEH_SeatHasWeapon(vehicle, Scr_ArgInt(0, SERVER_INSTANCE)) ? 1 : 0, SERVER_INSTANCE);
}

namespace
{
// Pushes where (or which way) the seat's next shot leaves; a script error for
// a seat without a weapon.
void PushSeatFiring(uint32_t entref, bool wantAngles)
{
    gentity *vehicle = VEH_ScriptEntity(entref);
    if (!vehicle)
        return;
    float origin[3], angles[3];
    if (!VEH_GetSeatFiringOrientation(vehicle, Scr_ArgInt(0, SERVER_INSTANCE), origin, angles))
    {
        Scr_RaiseError(wantAngles ? "Can't get firing angles for a seat that has no weapon."
                                  : "Can't get firing origin for a seat that has no weapon.",
                       SERVER_INSTANCE);
        return;
    }
    Scr_PushVector(wantAngles ? angles : origin, SERVER_INSTANCE);
}
}  // namespace

void VehCmd_getseatfiringorigin(uint32_t entref, int) { PushSeatFiring(entref, false); }

void VehCmd_getseatfiringangles(uint32_t entref, int) { PushSeatFiring(entref, true); }
