// Vehicles, as the server and the zone database reach them.
#pragma once

// Once per server frame: every vehicle whose driver seat is empty gets its
// driving inputs cleared.
void VEH_ClearDriverlessInputs();
// Re-reads every loaded vehicle definition from its vehicle file.
void VEH_ReloadVehicleDefs();
// Declares the player helicopter dvars (from the game's dvar declarations).
void Helicopter_RegisterDvars();
