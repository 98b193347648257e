// Damage to vehicles: the zone multiplier of a hit (front, side, rear,
// underneath), finishvehicledamage, which the game type's vehicle damage
// callback calls once it has settled the numbers, the pain and die handlers
// of the vehicle rows, and the hull jolts of pain, death and joltbody.
#include "game/g_entity_local.h"
#include "game/g_dvars_local.h"
#include "game/g_combat_local.h"

#include "database/db_records.h"
#include "game/g_scr_local.h"
#include "physobjects/physobjects.h"
#include "playersim/bg_weapons.h"
#include "script/script.h"
#include "universal/com_math.h"
#include "universal/com_print.h"
#include "universal/con_channels.h"
#include "universal/dvar.h"
#include "universal/math_vector.h"
#include "vehicles/vehicles.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr int SERVER_INSTANCE = 0;
constexpr int EF_IN_VEHICLE = 0x4000;
// With this bit in the damage flags VEH_FinishDamage skips the destructible pieces, so the whole
// zone-scaled damage goes to the vehicle's own health.
constexpr int DAMAGE_FLAG_NO_DESTRUCTIBLE = 0x1;
// Floor for the damage that kills an occupant, so that a vehicle lost to a small last hit still
// deals its riders a deadly amount.
constexpr int DEATH_DAMAGE_MIN = 100000;
constexpr int LOWEST_HEALTH = -999;
// cos(20 degrees): within this cone around the rear axis a hit counts as rear.
constexpr float REAR_CONE_COS = 0.93969262f;
constexpr float SPLASH_BLEND = 0.7f;
constexpr int RADIUS_DAMAGE_MASK = 0x802013;

// An entity argument, or the world for one that is undefined or no entity.
gentity *ArgEntityOrWorld(int index)
{
    // The order of the tests matters: the object kind is read once the argument is known to be an
    // object, and the entity reference once it is known to be an entity.
    if (Scr_ArgType(index, SERVER_INSTANCE) == VAR_OBJECT && Scr_ArgObjectKind(index, SERVER_INSTANCE) == VAR_ENTITY &&
        Scr_ArgEntityRef(index, SERVER_INSTANCE).classnum == SCRIPT_CLASS_ENTITY)
        return G_ScriptArgEntity(index);
    return G_EntityForNumber(ENTITYNUM_WORLD);
}

bool IsJoltingWeapon(int weapon)
{
    // Both 0 and -1 stand for no weapon here and are turned away before the definition lookup.
    if (weapon == 0 || weapon == -1)
        return false;
    const WeaponDef *def = BG_GetWeaponDef(weapon);
    return def && (def->weaponType == WEAPTYPE_GRENADE || def->weaponType == WEAPTYPE_PROJECTILE ||
                   def->weaponType == WEAPTYPE_MINE);
}

// Takes the occupant out of its seat and kills it with the vehicle's death.
void KillOccupant(gentity *occupant, gentity *inflictor, gentity *attacker, int damage, int mod, int weapon,
                  const float *dir, int timeOffset, const char *reason)
{
    // The flag is pushed before the notify because the last argument of G_NotifyEntity counts the
    // values already pushed for it, here one.
    Scr_PushBool(1, SERVER_INSTANCE);
    G_NotifyEntity(occupant, scr_const.vehicle_death, 1);
    // The occupant leaves the seat first, so the death handler runs on a player who is no longer
    // linked to the vehicle.
    VEH_UnlinkPlayer(occupant, 0, reason);
    // An occupant who is already dead is taken out of the seat but not killed a second time.
    if (occupant->health > 0)
        g_vehicleDamageRoads.playerDie(occupant, inflictor, attacker, std::max(damage, DEATH_DAMAGE_MIN), mod, weapon,
                                       dir, 0, timeOffset);
}
}  // namespace

// The calls that hurt other entities go through this table: KillOccupant uses playerDie and
// finishvehicleradiusdamage uses inflictDamage, so replacing an entry redirects them.
VehicleDamageRoads g_vehicleDamageRoads = {G_InflictDamage, player_die};

float VEH_GetDamageZoneScale(const gentity *vehicle, gentity *, gentity *, const float *point, int mod, int,
                             bool *under)
{
    if (mod == MOD_BURNED)
        return 0.0f;
    const float front = Dvar_GetFloat(vehicle_damage_zone_front);
    const float side = Dvar_GetFloat(vehicle_damage_zone_side);
    const float rear = Dvar_GetFloat(vehicle_damage_zone_rear);
    const float bottom = Dvar_GetFloat(vehicle_damage_zone_under);
    const float *origin = vehicle->r.currentOrigin;
    // Grenade splash knows two outcomes, underneath or a plain 1. With maxs of 60 sideways and 80
    // up, the burst must lie within 48 units of the origin and less than 50 above it to count as
    // underneath.
    if (mod == MOD_GRENADE_SPLASH)
    {
        if (!point)
            return 1.0f;
        float delta[3];
        Math_SubtractVec3(point, origin, delta);
        const float reach = 0.8f * vehicle->r.maxs[1];
        if (point[2] - 10.0f < origin[2] + 0.5f * vehicle->r.maxs[2] && Math_LengthSquaredVec3(delta) < reach * reach)
        {
            if (under)
                *under = true;
            return bottom;
        }
        return 1.0f;
    }
    // A hit without a point cannot be placed, so it takes the front multiplier.
    if (!point)
        return front;
    float dir[2] = {point[0] - origin[0], point[1] - origin[1]};
    Math_NormalizeVec2(dir);
    float axis[3][3];
    Math_AnglesToAxisMatrix(vehicle->r.currentAngles, axis);
    // f is the part of the hit direction along the vehicle's forward axis and l the part along its
    // sideways axis, both measured in the ground plane. The larger one decides between an end and
    // a side.
    const float f = dir[0] * axis[0][0] + dir[1] * axis[0][1];
    const float l = dir[0] * axis[1][0] + dir[1] * axis[1][1];
    const float endZone = f >= 0.0f ? front : rear;
    if (std::fabs(l) <= std::fabs(f))
    {
        // Splash blends the two nearest zones by direction. With front 1.0, side 0.5 and f at 0.8
        // the result is (0.8 + 0.2 * 0.5) * 0.7 = 0.63.
        if (mod == MOD_PROJECTILE_SPLASH)
            return (endZone * std::fabs(f) + (1.0f - std::fabs(f)) * side) * SPLASH_BLEND;
        if (f >= 0.0f)
            return front;
        // The rear multiplier needs a hit well inside the cone: f at -0.95 gives rear, while f at
        // -0.8 still counts as side although the hit came from behind.
        return -f >= REAR_CONE_COS ? rear : side;
    }
    if (mod == MOD_PROJECTILE_SPLASH)
        return (side * std::fabs(l) + (1.0f - std::fabs(l)) * endZone) * SPLASH_BLEND;
    return side;
}

bool VEH_DamageFromUnderneath(gentity *vehicle, gentity *attacker, gentity *inflictor, const float *point, int mod,
                              int weapon)
{
    bool under = false;
    // The multiplier is thrown away, as the call is made for the flag. The flag is raised by
    // grenade splash alone, so other means of death give false.
    if (vehicle && vehicle->vehicle)
        VEH_GetDamageZoneScale(vehicle, attacker, inflictor, point, mod, weapon, &under);
    return under;
}

float VEH_RadiusDamageScale(gentity *vehicle, gentity *inflictor, const float *point, float radius)
{
    // A radius of zero or less is turned away before it becomes the divisor below.
    if (radius <= 0.0f)
        return 0.0f;
    float delta[3];
    Math_SubtractVec3(vehicle->r.currentOrigin, point, delta);
    // The falloff is linear from 1 at the origin to 0 at the radius: at distance 50 with radius
    // 200 it is 0.75. Beyond the radius the exposure test is skipped.
    const float falloff = 1.0f - std::sqrt(Math_LengthSquaredVec3(delta)) / radius;
    if (falloff <= 0.0f)
        return 0.0f;
    return falloff * G_RadiusDamageExposure(vehicle, inflictor, point, -1.0f, nullptr, RADIUS_DAMAGE_MASK);
}

void VEH_FinishDamage(gentity *vehicle, gentity *inflictor, gentity *attacker, int damage, int dflags, int mod,
                      int weapon, const float *point, const float *dirArg, int hitLoc, int timeOffset, bool under,
                      int pieceValue1, int pieceValue2, bool ejectTeammates)
{
    if (damage <= 0)
        return;
    // The zone call can raise the caller's under flag but does not lower it. A multiplier of 0, as
    // for burning, leaves damage at 0, yet a living vehicle still gets its damage notify and pain
    // call.
    damage = Math_DamageToInt(VEH_GetDamageZoneScale(vehicle, attacker, inflictor, point, mod, weapon, &under) *
                              static_cast<float>(damage));
    // Without a direction the handlers receive a zero vector, not a null pointer.
    float dir[3] = {0.0f, 0.0f, 0.0f};
    if (dirArg)
        Math_NormalizeVec3(dirArg, dir);
    // The pieces take their share first, and what Destructible_Damage returns is what the
    // vehicle's own health loses.
    if (damage != 0 && !(dflags & DAMAGE_FLAG_NO_DESTRUCTIBLE) && vehicle->destructible)
    {
        const float *at = point ? point : vehicle->r.currentOrigin;
        damage = Destructible_Damage(vehicle, attacker, dir, at, damage, mod, pieceValue1, pieceValue2);
    }
    // This comes after the pieces so that a wreck can still lose them, while its health, notifies
    // and handlers stay untouched and death is reported once.
    if (vehicle->health <= 0)
        return;
    if (Dvar_GetBool(g_debugDamage))
        Com_PrintToChannel(CON_CHANNEL_GAMENOTIFY, "target:%i health:%i damage:%i\n", vehicle->s.number,
                           vehicle->health, damage);
    vehicle->health -= damage;
    VehicleState *veh = vehicle->vehicle;
    // This has to run before the die handler, which kills whoever still holds a seat. The attacker
    // is passed over and so shares the vehicle's fate.
    if (ejectTeammates && vehicle->health < 1)
    {
        for (int seat = 0; seat < VEH_SEAT_COUNT; seat++)
        {
            const int occupant = veh->seatOccupant[seat];
            if (occupant != VEH_FREE_RECORD && occupant != attacker->s.number)
                VEH_UnlinkPlayer(G_EntityForNumber(occupant), 0, "Ejecting teammates");
        }
    }
    G_PushEntityToScript(attacker);
    Scr_PushInt(damage, SERVER_INSTANCE);
    G_NotifyEntity(vehicle, scr_const.damage, 2);
    const EntityHandler &handler = entityHandlers[vehicle->handler];
    if (vehicle->health < 1)
    {
        // Health is held at the floor: 100 health minus 100000 damage is stored as -999. The
        // handler still receives the full damage.
        if (vehicle->health < LOWEST_HEALTH)
            vehicle->health = LOWEST_HEALTH;
        Scr_PushString(weapon > 0 ? BG_GetWeaponDef(weapon)->name : "none", SERVER_INSTANCE);
        Scr_PushBool(under, SERVER_INSTANCE);
        G_PushEntityToScript(attacker);
        // Scripts are told of the death before the die handler empties the seats.
        G_NotifyEntity(vehicle, scr_const.death, 3);
        if (handler.die)
            handler.die(vehicle, inflictor, attacker, damage, mod, weapon, dir, hitLoc, timeOffset);
    }
    else if (handler.pain)
        handler.pain(vehicle, attacker, damage, point, mod, dir, hitLoc, weapon);
}

void VehCmd_finishvehicledamage(uint32_t entref, int)
{
    gentity *vehicle = VEH_ScriptEntity(entref);
    if (!vehicle)
        return;
    // Damage is read ahead of its turn so that a call with nothing to deal ends before a weapon is
    // looked up or registered.
    const int damage = Scr_ArgInt(2, SERVER_INSTANCE);
    if (damage <= 0)
        return;
    gentity *inflictor = ArgEntityOrWorld(0);
    gentity *attacker = ArgEntityOrWorld(1);
    const int dflags = Scr_ArgInt(3, SERVER_INSTANCE);
    const int mod = G_ScriptArgMeansOfDeath(4);
    const int weapon = G_FindOrRegisterWeapon(Scr_ArgString(5, SERVER_INSTANCE));
    float pointValue[3], dirValue[3];
    const float *point = nullptr, *dir = nullptr;
    // An undefined point or direction is passed on as null, which VEH_FinishDamage answers with
    // the front zone, the vehicle's origin or a zero direction.
    if (Scr_ArgType(6, SERVER_INSTANCE) != VAR_UNDEFINED)
    {
        Scr_ArgFiniteVector(6, pointValue, SERVER_INSTANCE);
        point = pointValue;
    }
    if (Scr_ArgType(7, SERVER_INSTANCE) != VAR_UNDEFINED)
    {
        Scr_ArgFiniteVector(7, dirValue, SERVER_INSTANCE);
        dir = dirValue;
    }
    const int hitLoc = G_HitLocationIndexForString(Scr_ArgStringId(8, SERVER_INSTANCE));
    const int timeOffset = Scr_ArgInt(9, SERVER_INSTANCE);
    const bool under = Scr_ArgInt(10, SERVER_INSTANCE) != 0;
    const int piece1 = Scr_ArgInt(11, SERVER_INSTANCE);
    const int piece2 = Scr_ArgInt(12, SERVER_INSTANCE);
    const bool eject = Scr_ArgInt(13, SERVER_INSTANCE) != 0;
    VEH_FinishDamage(vehicle, inflictor, attacker, damage, dflags, mod, weapon, point, dir, hitLoc, timeOffset, under,
                     piece1, piece2, eject);
}

void Vehicle_Pain(gentity *ent, gentity *, int damage, const float *point, int meansOfDeath, const float *dir, int,
                  int weapon)
{
    VehicleState *veh = ent->vehicle;
    if (!veh)
        return;
    // Explosive weapons alone rock the hull; the two zeros leave the speed fraction and
    // deceleration of the jolt unused.
    if (IsJoltingWeapon(weapon) && dir)
        VEH_JoltFromDirection(veh, dir, 1.0f, 0.0f, 0.0f);
    if (veh->physVehicle)
        PhysVehicle_DamageEvent(veh->physVehicle, damage, point ? point : ent->r.currentOrigin, dir, meansOfDeath);
}

void Scr_Vehicle_Die(gentity *self, gentity *inflictor, gentity *attacker, int damage, int meansOfDeath, int weapon,
                     const float *dir, int, int timeOffset)
{
    VehicleState *veh = self->vehicle;
    if (!veh)
        return;
    gentity *last = nullptr;
    // The owner is handled apart from the seats and must be a player. An owner who still holds a
    // seat afterwards is met again by the loop, where the health test prevents a second kill.
    if (gentity *owner = EntHandle_Target(self->r.ownerNum); owner && owner->client)
    {
        KillOccupant(owner, inflictor, attacker, damage, meansOfDeath, weapon, dir, timeOffset, "Scr_Vehicle_Die A");
        last = owner;
    }
    for (int seat = 0; seat < VEH_SEAT_COUNT; seat++)
    {
        if (veh->seatOccupant[seat] == VEH_FREE_RECORD)
            continue;
        gentity *occupant = G_EntityForNumber(veh->seatOccupant[seat]);
        KillOccupant(occupant, inflictor, attacker, damage, meansOfDeath, weapon, dir, timeOffset, "Scr_Vehicle_Die B");
        last = occupant;
    }
    if (attacker)
    {
        if (IsJoltingWeapon(weapon) && dir)
            VEH_JoltFromDirection(veh, dir, 1.0f, 0.0f, 0.0f);
        // The attacker gets one notify however many died, naming the last occupant handled. An
        // empty vehicle or an attacker who is no player gives none.
        if (last && attacker->client)
        {
            G_PushEntityToScript(last);
            if (attacker->client->ps.eFlags & EF_IN_VEHICLE)
                Scr_PushString("tankGun", SERVER_INSTANCE);
            else if (weapon == 0 || weapon == -1)
                Scr_PushString("none", SERVER_INSTANCE);
            else
                Scr_PushString(BG_GetWeaponDef(weapon)->name, SERVER_INSTANCE);
            G_NotifyEntity(attacker, scr_const.destroyed_vehicle, 2);
        }
    }
    // This runs even without an attacker. The die handler gets no hit point, so the physics event
    // is placed at the origin.
    if (veh->physVehicle)
        PhysVehicle_DamageEvent(veh->physVehicle, damage, self->r.currentOrigin, dir, meansOfDeath);
}

void VehCmd_joltbody(uint32_t entref, int)
{
    gentity *vehicle = VEH_ScriptEntity(entref);
    if (!vehicle)
        return;
    VehicleState *veh = vehicle->vehicle;
    float point[3], dir[3];
    Scr_ArgFiniteVector(0, point, SERVER_INSTANCE);
    // The jolt points from the given point towards the vehicle: a point at 0 and a vehicle at 100
    // along x give the direction (1, 0, 0), away from the point.
    Math_SubtractVec3(vehicle->r.currentOrigin, point, dir);
    Math_NormalizeVec3(dir, dir);
    const float intensity = std::clamp(Scr_ArgFiniteFloat(1, SERVER_INSTANCE), 0.0f, 1.0f);
    float speedFraction = 0.0f, decel = 0.0f;
    // The speed fraction and the deceleration belong together: a third argument makes the method
    // read the fourth as well.
    if (Scr_ArgCount(SERVER_INSTANCE) > 2)
    {
        speedFraction = Scr_ArgFiniteFloat(2, SERVER_INSTANCE);
        decel = Scr_ArgFiniteFloat(3, SERVER_INSTANCE) * VEH_MPH_TO_UNITS;
        if (speedFraction < 0.0f || speedFraction > 1.0f)
        {
            Scr_RaiseArgError(2, "Speed fraction must be between [0,1]", SERVER_INSTANCE);
            // The return is needed because a raised error may only be recorded, and execution
            // would then go on to the jolt.
            return;
        }
        if (decel < 0.0f)
        {
            Scr_RaiseArgError(3, "Deceleration can't be negative", SERVER_INSTANCE);
            return;
        }
    }
    VEH_JoltFromDirection(veh, dir, intensity, speedFraction, decel);
}
