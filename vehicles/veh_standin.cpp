// STAND-IN(vehicles): stand-in for vehicles until they are built: no vehicle exists.
#include "vehicles/vehicles.h"

void VEH_ClearDriverlessInputs() {}

void VEH_ReloadVehicleDefs() {}

// STAND-IN(vehicles): no vehicle keeps model-dependent data yet.
void VEH_RefreshModelData(gentity *) {}
