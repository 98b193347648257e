// Vehicles, as the server and the zone database reach them.
#pragma once

#include <cstdint>

// Once per server frame: every vehicle whose driver seat is empty gets its
// driving inputs cleared.
void VEH_ClearDriverlessInputs();
// Re-reads every loaded vehicle definition from its vehicle file.
void VEH_ReloadVehicleDefs();

struct gentity;
// --- What the game module's start, frame and entity release use ---------------------

void VEH_ResetDefinitions();
void VEH_ReRegisterDefinitionSounds();
void VEH_InitVehicleRecords();
void VEH_InitLevelVehicles();
void VEH_FreeVehicleRecord(gentity *ent);
// A player's seat: the next free one, leaving it, and the end of an enter or
// exit animation the movement asked about.
void VEH_SwitchClientToSeat(gentity *vehicle, gentity *player);
void VEH_UnlinkPlayer(gentity *player, int, const char *reason);
// The hint string of the seat the player could take in the vehicle, or -1
// when no seat is free for him.
int VEH_SeatHintStringForPlayer(const gentity *vehicle, const gentity *player);
void G_VehicleFinishedAnimating(gentity *player, int request);

// The handlers of the vehicle and helicopter rows of the game's entity handler table.
void Vehicle_FirstThink(gentity *ent);
void Scr_Vehicle_think(gentity *ent);
void Vehicle_Touch(gentity *ent, gentity *other, int touched);
void Vehicle_Use(gentity *ent, gentity *other, gentity *activator);
void Vehicle_Pain(gentity *ent, gentity *attacker, int damage, const float *point, int meansOfDeath, const float *dir,
                  int hitLoc, int weapon);
void Scr_Vehicle_Die(gentity *self, gentity *inflictor, gentity *attacker, int damage, int meansOfDeath, int weapon,
                     const float *dir, int hitLoc, int timeOffset);
void Vehicle_BoneController(const gentity *ent, int *partBits);
void Helicopter_Think(gentity *ent);
void Helicopter_Pain(gentity *ent, gentity *attacker, int damage, const float *point, int meansOfDeath,
                     const float *dir, int hitLoc, int weapon);
void Helicopter_Die(gentity *self, gentity *inflictor, gentity *attacker, int damage, int meansOfDeath, int weapon,
                    const float *dir, int hitLoc, int timeOffset);
void Helicopter_BoneController(const gentity *ent, int *partBits);
// Declares the player helicopter dvars (from the game's dvar declarations).
void Helicopter_RegisterDvars();
// The vehicle's current speed (the value getspeedmph converts).
float VEH_CurrentSpeed(const gentity *ent);
// Re-reads the vehicle's model-dependent data after its model instance was rebuilt.
void VEH_RefreshModelData(gentity *ent);
// The team of the player in the first occupied seat (0 without a vehicle
// record or occupants).
int VEH_GetOccupantTeam(const gentity *vehicle);
// Makes the vehicle inert: no think, no damage, not active, no contents, its
// physics body released and the entity unlinked.
void VEH_Deactivate(gentity *vehicle);
// Whether the entity has a vehicle record with a physics body.
bool VEH_HasPhysicsBody(const gentity *ent);

// --- Script methods of vehicles and helicopters -------------------------------------
// A handler gets the object a script called it on (entity number in the low
// 16 bits, object class above) and the local-client field.
using VehicleMethodHandler = void (*)(uint32_t entref, int client);
// The handler of the vehicle (67 rows) or helicopter (26 rows) method table
// row of that name (exact, lower case), or null.  The helicopter table shares
// 24 of its rows, handlers included, with the vehicle table.
VehicleMethodHandler G_FindVehicleMethod(const char *name);
VehicleMethodHandler G_FindHelicopterMethod(const char *name);
// The spawn function of the classname "script_vehicle" (key "vehicletype").
void SP_script_vehicle(gentity *ent);
// Makes the entity a vehicle of the vehicle type (scripts' spawnvehicle).
void G_SpawnVehicle(gentity *ent, const char *vehicleType, int flags);
// Marks a vehicle as made by a script: spawn flag 1 and contents bit 0x200000.
void G_MarkScriptVehicle(gentity *ent);
// Makes the entity a helicopter of the vehicle type and model, owned by the player.
void G_SpawnHelicopter(gentity *ent, gentity *owner, const char *vehicleType, const char *modelName);

// The damage-zone test: whether a hit came from under the vehicle.
bool VEH_DamageFromUnderneath(gentity *vehicle, gentity *attacker, gentity *inflictor, const float *point, int mod,
                              int weapon);
