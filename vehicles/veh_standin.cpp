// STAND-IN(vehicles): stand-in for vehicles until they are built: no vehicle exists.
#include "vehicles/vehicles.h"

void VEH_ClearDriverlessInputs() {}

void VEH_ReloadVehicleDefs() {}

// STAND-IN(vehicles): there are no helicopter dvars until helicopters are built.
void Helicopter_RegisterDvars() {}
