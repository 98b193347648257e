// STAND-IN(vehicles): stand-in for vehicles until they are built: no vehicle exists.
#include "vehicles/vehicles.h"

void VEH_ClearDriverlessInputs() {}

void VEH_ReloadVehicleDefs() {}
