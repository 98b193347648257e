// The entity methods of one kind of entity each: turret arcs, grenades and
// rockets, weapon items lying on the ground, ragdoll and physics launches,
// actor spawners and the cone of primary lights; and the spawn function of
// vehicle collision maps.
#include "game/g_scr_local.h"
#include "game/g_entity_local.h"
#include "game/g_combat_local.h"

#include "ai/ai.h"
#include "collision/collision.h"
#include "database/db_records.h"
#include "playersim/bg_weapons.h"
#include "playersim/playersim.h"
#include "script/script.h"
#include "server/server.h"
#include "universal/com_math.h"
#include "universal/com_string.h"
#include "vehicles/vehicles.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace
{
constexpr int SERVER_INSTANCE = 0;

// The trajectory types that mark a ragdoll: the linear, gravity and
// stationary types of the ragdoll family.
constexpr int TR_RAGDOLL = 10;
constexpr int TR_RAGDOLL_GRAVITY = 11;
constexpr int TR_RAGDOLL_INTERPOLATE = 12;

// Compared with the entry of bg_itemTable at the item entity's index.
constexpr int ITEM_TYPE_WEAPON = 1;
// Mode 0 picks an item's main ammo record and mode 1 its alternate one.
constexpr int WEAPON_ITEM_MAX_MODE = 1;

// The outer limits lie 0.001 beyond 1 and 120 degrees, so values a script computed with small
// rounding errors still pass.
constexpr float FOV_MIN_OUTER = 0.999f;
constexpr float FOV_MAX_OUTER = 120.001f;
// Serves as a tolerance in degrees when the inner angle is checked, and elsewhere as a difference
// between cosines.
constexpr float COS_EPSILON = 0.001f;

// The turret record of an arc method's entity.
TurretRecord *MethodTurret(uint32_t entref)
{
    // The arc methods test the returned pointer in their if, so for an entity without a turret the
    // error is raised and no arc is written.
    gentity *ent = G_MethodEntity(entref);
    if (!ent->turret)
    {
        Scr_RaiseError("entity is not a turret", SERVER_INSTANCE);
        return nullptr;
    }
    return ent->turret;
}

bool IsRagdollType(int type)
{
    return type == TR_RAGDOLL || type == TR_RAGDOLL_GRAVITY || type == TR_RAGDOLL_INTERPOLATE;
}

// Keeps the kind of motion while moving it into the ragdoll family: interpolated and gravity
// motion have their own counterparts, and other types become TR_RAGDOLL.
int RagdollType(int type)
{
    if (type == TR_INTERPOLATE)
        return TR_RAGDOLL_INTERPOLATE;
    if (type == TR_GRAVITY)
        return TR_RAGDOLL_GRAVITY;
    return TR_RAGDOLL;
}

// Launches are not applied to the entity here. A separate event entity carries the launch vector
// and the number of the entity it is meant for, and the caller adds its own extra data to the
// event returned.
gentity *SpawnPhysicsLaunch(gentity *ent, const float *launch)
{
    gentity *event = G_SpawnEventEntity(launch, EV_PHYS_LAUNCH);
    event->s.otherEntityNum = G_EntityNumber(ent);
    return event;
}
}  // namespace

// Scripts give the arc as a positive angle, but the right limit is stored as a negative yaw: 45
// becomes -45. A negative argument would put the limit on the wrong side of centre, so -10 is
// stored as 0.
void ScriptEntCmd_setrightarc(uint32_t entref, int)
{
    if (TurretRecord *turret = MethodTurret(entref))
        turret->arcMinYaw = std::min(-Scr_ArgFloat(0, SERVER_INSTANCE), 0.0f);
}

// The left limit is stored as a positive yaw, so the sign is kept: 45 stays 45 and -10 becomes 0.
void ScriptEntCmd_setleftarc(uint32_t entref, int)
{
    if (TurretRecord *turret = MethodTurret(entref))
        turret->arcMaxYaw = std::max(Scr_ArgFloat(0, SERVER_INSTANCE), 0.0f);
}

// Follows the sign rule of the right arc: upward pitch is negative, so 30 is stored as -30, and
// the limit never rises above 0.
void ScriptEntCmd_settoparc(uint32_t entref, int)
{
    if (TurretRecord *turret = MethodTurret(entref))
        turret->arcMinPitch = std::min(-Scr_ArgFloat(0, SERVER_INSTANCE), 0.0f);
}

// Downward pitch is positive, so the argument is stored as given and never goes below 0.
void ScriptEntCmd_setbottomarc(uint32_t entref, int)
{
    if (TurretRecord *turret = MethodTurret(entref))
        turret->arcMaxPitch = std::max(Scr_ArgFloat(0, SERVER_INSTANCE), 0.0f);
}

void ScriptEntCmd_detonate(uint32_t entref, int)
{
    gentity *ent = G_MethodEntity(entref);
    // The entity type and the weapon index are both checked before the weapon definition is
    // fetched. A failed check leaves null, which raises the same error as a weapon that is no
    // grenade.
    const WeaponDef *weapDef =
        ent->s.eType == ET_MISSILE && BG_IsWeaponIndexValid(ent->s.weapon) ? BG_GetWeaponDef(ent->s.weapon) : nullptr;
    if (!weapDef || weapDef->weaponType != WEAPTYPE_GRENADE)
    {
        Scr_RaiseError("entity is not a grenade", SERVER_INSTANCE);
        return;
    }
    // Three cases: without an argument the grenade keeps its present parent, an undefined argument
    // makes the world the parent, and an entity must be a player.
    if (Scr_ArgCount(SERVER_INSTANCE))
    {
        gentity *attacker = &g_entities[ENTITYNUM_WORLD];
        if (Scr_ArgType(0, SERVER_INSTANCE) != VAR_UNDEFINED)
        {
            attacker = G_ScriptArgEntity(0);
            if (!attacker->client)
            {
                Scr_RaiseArgError(0, "Entity is not a player", SERVER_INSTANCE);
                return;
            }
        }
        // The parent must be set before the explosion, because G_MissileExplode is given nothing
        // but the grenade.
        EntHandle_Set(&ent->missileParent, attacker);
    }
    G_MissileExplode(ent);
}

void ScriptEntCmd_ismartyrdomgrenade(uint32_t entref, int)
{
    Scr_PushBool((G_MethodEntity(entref)->flags & FL_DEATH_PERK_GRENADE) != 0, SERVER_INSTANCE);
}

void ScriptEntCmd_missile_settarget(uint32_t entref, int)
{
    gentity *ent = G_MethodEntity(entref);
    if (ent->classname != scr_const.rocket)
    {
        Scr_RaiseError(Com_FormatTemp("Entity %i is not a rocket\n", G_EntityNumber(ent)), SERVER_INSTANCE);
        return;
    }
    // An undefined argument gives a null target, which clears one set earlier.
    gentity *target = Scr_ArgType(0, SERVER_INSTANCE) != VAR_UNDEFINED ? G_ScriptArgEntity(0) : nullptr;
    EntHandle_Set(&ent->missileTarget, target);
    // The offset is written on every successful call, so an offset from an earlier target does not
    // carry over to a new one.
    if (Scr_ArgCount(SERVER_INSTANCE) >= 2)
        Scr_ArgFiniteVector(1, ent->missileTargetOffset, SERVER_INSTANCE);
    else
        ent->missileTargetOffset[0] = ent->missileTargetOffset[1] = ent->missileTargetOffset[2] = 0.0f;
}

void ScriptEntCmd_startragdoll(uint32_t entref, int)
{
    gentity *ent = G_MethodEntity(entref);
    if (Scr_ArgCount(SERVER_INSTANCE))
        Scr_ArgInt(0, SERVER_INSTANCE);
    // Position and angles each get the ragdoll counterpart of their own type. The position type is
    // the one isragdoll and launchragdoll test.
    ent->s.lerp.pos.trType = RagdollType(ent->s.lerp.pos.trType);
    ent->s.lerp.apos.trType = RagdollType(ent->s.lerp.apos.trType);
}

void ScriptEntCmd_isragdoll(uint32_t entref, int)
{
    Scr_PushInt(IsRagdollType(G_MethodEntity(entref)->s.lerp.pos.trType) ? 1 : 0, SERVER_INSTANCE);
}

void ScriptEntCmd_launchragdoll(uint32_t entref, int)
{
    gentity *ent = G_MethodEntity(entref);
    // An entity that is not a ragdoll is passed over without an error, so startragdoll has to come
    // first for a launch to take effect.
    if (!IsRagdollType(ent->s.lerp.pos.trType))
        return;
    float launch[3];
    Scr_ArgFiniteVector(0, launch, SERVER_INSTANCE);
    int hitLoc = 0;
    if (Scr_ArgCount(SERVER_INSTANCE) >= 2)
        hitLoc = G_HitLocationIndexForString(Scr_ArgLowercaseStringId(1, SERVER_INSTANCE));
    // The hit location travels in the event's parameter and is 0 when the script names none.
    SpawnPhysicsLaunch(ent, launch)->s.eventParm = hitLoc;
}

void ScriptEntCmd_launchvehicle(uint32_t entref, int)
{
    gentity *ent = G_MethodEntity(entref);
    if (!VEH_HasPhysicsBody(ent))
        return;
    float launch[3];
    Scr_ArgFiniteVector(0, launch, SERVER_INSTANCE);
    // The push point is sent relative to the vehicle's origin. For a point at (110, 0, 50) and an
    // origin of (100, 0, 40) the offset is (10, 0, 10); without a point it stays zero, which means
    // the origin itself.
    float offset[3] = {0.0f, 0.0f, 0.0f};
    if (Scr_ArgCount(SERVER_INSTANCE) >= 2)
    {
        float point[3];
        Scr_ArgFiniteVector(1, point, SERVER_INSTANCE);
        Math_SubtractVec3(point, ent->r.currentOrigin, offset);
    }
    gentity *event = SpawnPhysicsLaunch(ent, launch);
    Math_CopyVec3(offset, event->s.lerp.pos.trDelta);
}

void ScriptEntCmd_itemweaponsetammo(uint32_t entref, int)
{
    gentity *ent = G_MethodEntity(entref);
    if (ent->s.eType != ET_ITEM)
    {
        Scr_RaiseError("Entity is not an item.", SERVER_INSTANCE);
        return;
    }
    // The range test must come before the table read, since the index comes from the entity state
    // and is used directly as a subscript.
    if (ent->s.index < 0 || ent->s.index >= ITEM_TABLE_SIZE || bg_itemTable[ent->s.index] != ITEM_TYPE_WEAPON)
    {
        Scr_RaiseError("Item entity is not a weapon.", SERVER_INSTANCE);
        return;
    }
    const int clip = Scr_ArgInt(0, SERVER_INSTANCE);
    const int stock = Scr_ArgInt(1, SERVER_INSTANCE);
    const int mode = Scr_ArgCount(SERVER_INSTANCE) >= 3 ? Scr_ArgInt(2, SERVER_INSTANCE) : 0;
    if (clip < 0)
    {
        Scr_RaiseArgError(0, "Ammo count must not be negative", SERVER_INSTANCE);
        return;
    }
    if (stock < 0)
    {
        Scr_RaiseArgError(1, "Ammo count must not be negative", SERVER_INSTANCE);
        return;
    }
    if (mode < 0 || mode > WEAPON_ITEM_MAX_MODE)
    {
        Scr_RaiseArgError(2, Com_FormatTemp("Value out of range.  Allowed values: 0 to %i", WEAPON_ITEM_MAX_MODE),
                          SERVER_INSTANCE);
        return;
    }
    WeaponItemAmmo &record = mode ? ent->itemAltAmmo : ent->itemAmmo;
    // A record without a weapon has no ammo to set. The call ends quietly, for example for mode 1
    // on an item with no alternate weapon.
    if (record.weapon <= 0)
        return;
    // Only the low eight bits are used as the weapon index.
    const int weapon = std::abs(record.weapon) & 0xFF;
    const WeaponDef *weapDef = BG_IsWeaponIndexValid(weapon) ? BG_GetWeaponDef(weapon) : nullptr;
    if (!weapDef)
        return;
    record.stock = stock;
    // The clip is capped at the weapon's scaled clip size, so 50 for a clip of 30 stores 30. The
    // stock is stored as given.
    record.clip = std::min(clip, BG_ScaledClipSize(weapDef));
}

// Sets the light's cone from full angles in degrees, while the light stores cosines of half
// angles. A wider cone therefore has a smaller cosine, and the comparisons below look reversed.
// Both values are stored only after all checks, so a refused call leaves the light as it was.
void ScriptEntCmd_setlightfovrange(uint32_t entref, int)
{
    gentity *ent = G_MethodLight(entref);
    if (!ent)
        return;
    const PrimaryLight &compiled = G_PrimaryLightRecord(ent);
    auto &light = ent->s.lerp.u.primaryLight;
    const float outer = Scr_ArgFloat(0, SERVER_INSTANCE);
    if (outer < FOV_MIN_OUTER || outer >= FOV_MAX_OUTER)
    {
        Scr_RaiseArgError(0, "outer fov must be in the range of 1 to 120", SERVER_INSTANCE);
        return;
    }
    // Dividing by 360 instead of 180 halves the angle while turning it into radians: 120 degrees
    // gives cos(60 degrees) = 0.5.
    const float cosOuter = std::cos(outer * static_cast<float>(M_PI) / 360.0f);
    // A cosine below the compiled one means a wider cone than the map was built with. A difference
    // of up to 0.001 is let through as rounding.
    if (compiled.cosOuter - COS_EPSILON > cosOuter)
    {
        Scr_RaiseArgError(0, "outer fov cannot be larger than the fov when the map was compiled", SERVER_INSTANCE);
        return;
    }
    // A cone let through by that tolerance is brought back to the compiled width, so the stored
    // cone is never wider than the compiled one.
    const float storedOuter = compiled.cosOuter >= cosOuter ? compiled.cosOuter : std::min(cosOuter, 1.0f);
    float storedInner;
    if (Scr_ArgCount(SERVER_INSTANCE) == 2)
    {
        const float inner = Scr_ArgFloat(1, SERVER_INSTANCE);
        if (inner < -COS_EPSILON || inner >= outer + COS_EPSILON)
        {
            Scr_RaiseArgError(1, "inner fov must be in the range of 0 to outer fov", SERVER_INSTANCE);
            return;
        }
        const float cosInner = std::min(std::cos(inner * static_cast<float>(M_PI) / 360.0f), 1.0f);
        // The inner cosine is kept at least 0.001 above the outer one, so the two never coincide.
        // With 60 for both angles, the outer is about 0.866 and the inner is stored as about
        // 0.867.
        storedInner = std::max(cosInner, storedOuter + COS_EPSILON);
    }
    else
    {
        storedInner = std::min(compiled.cosInner, storedOuter + COS_EPSILON);
    }
    light.cosHalfFovOuter = storedOuter;
    light.cosHalfFovInner = storedInner;
}

void ScriptEntCmd_spawnactor(uint32_t entref, int)
{
    gentity *spawner = G_MethodEntity(entref);
    if (spawner->s.eType != ET_ACTOR_SPAWNER)
    {
        const float *at = spawner->r.currentOrigin;
        Scr_RaiseError(
            Com_FormatTemp(
                "dospawn can only be called on actor spawners\nattempted to call dospawn on entity with name '%s' of type '%s' at (%.0f %.0f %.0f)\n",
                spawner->targetname ? Scr_StringText(spawner->targetname, SERVER_INSTANCE) : "<unnamed>",
                Scr_StringText(spawner->classname, SERVER_INSTANCE), at[0], at[1], at[2]),
            SERVER_INSTANCE);
    }
    const int count = Scr_ArgCount(SERVER_INSTANCE);
    // The first argument asks for a checked spawn and is off by default. The spawn function takes
    // the opposite sense, hence the negation in the call.
    const bool checked = count >= 1 && Scr_ArgInt(0, SERVER_INSTANCE) != 0;
    const uint32_t targetName = count >= 2 ? Scr_ArgStringId(1, SERVER_INSTANCE) : 0;
    gentity *actor = Actor_SpawnFromSpawner(spawner, targetName, 1, !checked);
    // Nothing is pushed to the script when the spawn gives no actor.
    if (actor)
        G_PushEntityToScript(actor);
}

void ScriptEntCmd_makegrenadedud(uint32_t entref, int)
{
    gentity *ent = G_MethodEntity(entref);
    if (ent->s.eType != ET_MISSILE)
    {
        Scr_RaiseError("MakeGrenadeDud: entity must be a grenade entity", SERVER_INSTANCE);
        return;
    }
    // The method takes no arguments, and a call with any raises an error before the dud mark is
    // set.
    if (Scr_ArgCount(SERVER_INSTANCE))
    {
        Scr_RaiseError("illegal call to MakeGrenadeDud()", SERVER_INSTANCE);
        return;
    }
    ent->missileIsDud = 1;
}

void SP_script_vehicle_collmap(gentity *ent)
{
    // It holds the brush model the vehicles of its name take; itself it
    // blocks nothing and is not in the world.
    if (SV_ApplyBrushModel(ent))
        SV_RemoveEntityFromWorld(ent);
    // Cleared after the brush model has been applied, so contents left by that step do not remain
    // and the entity blocks nothing.
    ent->r.contents = 0;
    ent->s.eType = ET_VEHICLE_COLLMAP;
}
