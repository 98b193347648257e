// Vehicles, as the server and the zone database reach them.
#pragma once

// Once per server frame: every vehicle whose driver seat is empty gets its
// driving inputs cleared.
void VEH_ClearDriverlessInputs();
// Re-reads every loaded vehicle definition from its vehicle file.
void VEH_ReloadVehicleDefs();

struct gentity;
// Re-reads the vehicle's model-dependent data after its model instance was rebuilt.
void VEH_RefreshModelData(gentity *ent);
