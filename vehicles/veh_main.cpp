// Stand-in for vehicles until they are built: no vehicle exists.
#include "vehicles/veh_public.h"

void VEH_ClearDriverlessInputs() {}

void VEH_ReloadVehicleDefs() {}
