// Entities that scripts spawn at run time: plain entities of the classnames
// that may be spawned dynamically, collision models, vehicles, planes,
// helicopters and turrets, and empty script structs.  A spawn that is
// refused leaves no entity behind: what can be checked is checked before an
// entity is taken, and an entity whose setup fails is freed before the
// script error is raised, so that no script loop uses up the entity array.
#include "game/g_scr_local.h"
#include "game/g_entity_local.h"
#include "game/g_combat_local.h"

#include "script/script.h"
#include "universal/com_error.h"
#include "universal/com_math.h"
#include "universal/com_string.h"
#include "vehicles/vehicles.h"

namespace
{

constexpr int SERVER_INSTANCE = 0;
// The owner word of a plane: the owner's team in the low two bits, its
// client number above them.
constexpr int PLANE_OWNER_WORD = 6;
constexpr int PLANE_OWNER_CLIENT_SHIFT = 2;

// Runs a step of a spawn's setup; a script error raised inside it frees
// the entity before the error goes on.  An error that ends the map goes on
// untouched: the map's end frees every entity.
template <class Step>
void RunSpawnStep(gentity *ent, Step &&step)
{
    try
    {
        step();
    }
    catch (const ComErrorUnwind &)
    {
        throw;
    }
    catch (...)
    {
        G_FreeEntity(ent);
        throw;
    }
}

// Frees the entity of a failed spawn, then raises the error.
void FailSpawn(gentity *ent, const char *message)
{
    G_FreeEntity(ent);
    Scr_RaiseError(message, SERVER_INSTANCE);
}

const char *UnableToSpawnText(const gentity *ent)
{
    return Com_FormatTemp("unable to spawn \"%s\" entity", Scr_StringText(ent->classname, SERVER_INSTANCE));
}

// A new entity of the classname at the origin.
gentity *SpawnAt(uint32_t classname, const float *origin)
{
    gentity *ent = G_Spawn();
    Scr_StringSlotAssign(&ent->classname, classname, SERVER_INSTANCE);
    Math_CopyVec3(origin, ent->r.currentOrigin);
    return ent;
}

// The model index of a model-name argument; a name without a model is the
// argument's error.  Read before an entity is taken.
int ArgModelIndex(int argIndex, const char *format)
{
    const char *name = Scr_ArgString(argIndex, SERVER_INSTANCE);
    const int modelIndex = G_ModelIndex(name);
    if (!modelIndex)
        Scr_RaiseArgError(argIndex, Com_FormatTemp(format, name), SERVER_INSTANCE);
    return modelIndex;
}

// An owner argument that must be a player.
gentity *ArgOwnerPlayer(int argIndex)
{
    gentity *owner = G_ScriptArgEntity(argIndex);
    if (!owner->client)
    {
        Scr_RaiseArgError(argIndex, "Owner entity is not a player", SERVER_INSTANCE);
        return nullptr;
    }
    return owner;
}

}  // namespace

void GScr_Spawn()
{
    const uint32_t classname = Scr_ArgStringId(0, SERVER_INSTANCE);
    float origin[3];
    Scr_ArgFiniteVector(1, origin, SERVER_INSTANCE);
    const int spawnflags = Scr_ArgCount(SERVER_INSTANCE) > 2 ? Scr_ArgInt(2, SERVER_INSTANCE) : 0;
    gentity *ent = SpawnAt(classname, origin);
    ent->spawnflags = spawnflags;
    int spawned = 0;
    RunSpawnStep(ent, [&] { spawned = G_CallSpawnEntity(ent); });
    if (!spawned)
    {
        FailSpawn(ent, UnableToSpawnText(ent));
        return;
    }
    G_PushEntityToScript(ent);
}

void GScr_SpawnCollision()
{
    const int modelIndex = ArgModelIndex(0, "SpawnCollision: Collision model name %s is not valid.");
    if (!modelIndex)
        return;
    const char *modelName = Scr_ArgString(0, SERVER_INSTANCE);
    const uint32_t targetname = Scr_ArgStringId(1, SERVER_INSTANCE);
    float origin[3];
    float angles[3];
    Scr_ArgFiniteVector(2, origin, SERVER_INSTANCE);
    Scr_ArgFiniteVector(3, angles, SERVER_INSTANCE);
    gentity *ent = SpawnAt(scr_const.script_model, origin);
    G_SetEntityModel(ent, modelName);
    Scr_StringSlotAssign(&ent->targetname, targetname, SERVER_INSTANCE);
    Math_CopyVec3(angles, ent->r.currentAngles);
    RunSpawnStep(ent, [&] { G_CallSpawnEntity(ent); });
    ent->s.lerp.eFlags |= EF_SCRIPT_COLLISION;
    G_PushEntityToScript(ent);
}

void GScr_SpawnVehicle()
{
    const int modelIndex = ArgModelIndex(0, "SpawnVehicle: Vehicle model name %s is not valid.");
    if (!modelIndex)
        return;
    const char *modelName = Scr_ArgString(0, SERVER_INSTANCE);
    const uint32_t targetname = Scr_ArgStringId(1, SERVER_INSTANCE);
    const char *vehicleType = Scr_ArgString(2, SERVER_INSTANCE);
    float origin[3];
    float angles[3];
    Scr_ArgFiniteVector(3, origin, SERVER_INSTANCE);
    Scr_ArgFiniteVector(4, angles, SERVER_INSTANCE);
    const char *destructible = Scr_ArgCount(SERVER_INSTANCE) > 5 ? Scr_ArgString(5, SERVER_INSTANCE) : nullptr;
    gentity *ent = SpawnAt(scr_const.script_vehicle, origin);
    G_SetEntityModel(ent, modelName);
    Scr_StringSlotAssign(&ent->targetname, targetname, SERVER_INSTANCE);
    Math_CopyVec3(angles, ent->r.currentAngles);
    if (destructible)
    {
        const int slot = G_AssignDestructibleIndex(ent, destructible);
        if (slot < 0)
        {
            G_FreeEntity(ent);
            Scr_RaiseArgError(5, G_DestructibleSlotFailureText(slot), SERVER_INSTANCE);
            return;
        }
    }
    RunSpawnStep(ent, [&] {
        G_SpawnVehicle(ent, vehicleType, 0);
        G_MarkScriptVehicle(ent);
    });
    G_PushEntityToScript(ent);
}

void GScr_SpawnPlane()
{
    gentity *owner = ArgOwnerPlayer(0);
    if (!owner)
        return;
    const uint32_t classname = Scr_ArgStringId(1, SERVER_INSTANCE);
    float origin[3];
    Scr_ArgFiniteVector(2, origin, SERVER_INSTANCE);
    const int spawnflags = Scr_ArgCount(SERVER_INSTANCE) > 3 ? Scr_ArgInt(3, SERVER_INSTANCE) : 0;
    gentity *ent = SpawnAt(classname, origin);
    ent->spawnflags = spawnflags;
    int spawned = 0;
    RunSpawnStep(ent, [&] { spawned = G_CallSpawnEntity(ent); });
    ent->s.eType = ET_PLANE;
    ent->s.lerp.u.anonymous.data[PLANE_OWNER_WORD] =
        owner->client->clientState.team | (G_EntityNumber(owner) << PLANE_OWNER_CLIENT_SHIFT);
    if (!spawned)
    {
        FailSpawn(ent, UnableToSpawnText(ent));
        return;
    }
    G_PushEntityToScript(ent);
}

void GScr_SpawnHelicopter()
{
    gentity *owner = ArgOwnerPlayer(0);
    if (!owner)
        return;
    float origin[3];
    float angles[3];
    Scr_ArgFiniteVector(1, origin, SERVER_INSTANCE);
    Scr_ArgFiniteVector(2, angles, SERVER_INSTANCE);
    const char *vehicleType = Scr_ArgString(3, SERVER_INSTANCE);
    const char *modelName = Scr_ArgString(4, SERVER_INSTANCE);
    gentity *ent = SpawnAt(scr_const.script_vehicle, origin);
    Math_CopyVec3(angles, ent->r.currentAngles);
    RunSpawnStep(ent, [&] { VEH_SpawnPlayerHelicopter(ent, owner, vehicleType, modelName); });
    G_PushEntityToScript(ent);
}

void GScr_SpawnTurret()
{
    const uint32_t classname = Scr_ArgStringId(0, SERVER_INSTANCE);
    float origin[3];
    Scr_ArgFiniteVector(1, origin, SERVER_INSTANCE);
    const char *weaponName = Scr_ArgString(2, SERVER_INSTANCE);
    // A weapon that may not be a turret's is refused before an entity is
    // taken; an unknown weapon or no free turret record ends the map.
    if (const int weapon = G_FindOrRegisterWeapon(weaponName))
    {
        if (const char *refusal = G_TurretWeaponRefusal(weapon, weaponName))
        {
            Scr_RaiseError(refusal, SERVER_INSTANCE);
            return;
        }
    }
    gentity *ent = SpawnAt(classname, origin);
    RunSpawnStep(ent, [&] { G_SpawnTurret(ent, weaponName); });
    G_PushEntityToScript(ent);
}

void GScr_SpawnStruct() { Scr_PushNewStruct(SERVER_INSTANCE); }
