// STAND-IN(vehicles): stand-in for vehicles until they are built: no vehicle exists.
#include "vehicles/vehicles.h"

void VEH_ClearDriverlessInputs() {}

void VEH_ReloadVehicleDefs() {}

// STAND-IN(vehicles): no vehicle definition or record exists.
void VEH_ResetDefinitions() {}
void VEH_ReRegisterDefinitionSounds() {}
void VEH_InitVehicleRecords() {}
void VEH_InitLevelVehicles() {}
void VEH_FreeVehicleRecord(gentity *) {}

// STAND-IN(vehicles): no vehicle entity exists to run them.
void Vehicle_FirstThink(gentity *) {}
void Scr_Vehicle_think(gentity *) {}
void Vehicle_Touch(gentity *, gentity *, int) {}
void Vehicle_Use(gentity *, gentity *, gentity *) {}
void Vehicle_Pain(gentity *, gentity *, int, const float *, int, const float *, int, int) {}
void Scr_Vehicle_Die(gentity *, gentity *, gentity *, int, int, int, const float *, int, int) {}
void Vehicle_BoneController(const gentity *, int *) {}
void Helicopter_Think(gentity *) {}
void Helicopter_Pain(gentity *, gentity *, int, const float *, int, const float *, int, int) {}
void Helicopter_Die(gentity *, gentity *, gentity *, int, int, int, const float *, int, int) {}
void Helicopter_BoneController(const gentity *, int *) {}
// STAND-IN(vehicles): there are no helicopter dvars until helicopters are built.
void Helicopter_RegisterDvars() {}
// STAND-IN(vehicles): no vehicle keeps model-dependent data yet.
void VEH_RefreshModelData(gentity *) {}

// STAND-IN(vehicles): no vehicle is made: the entity stays as its block made it.
void SP_script_vehicle(gentity *) {}
