// Spawn functions of map entities that later work fills in, each with the
// least behaviour its callers need today: the entity keeps the fields, the
// origin and the angles its block gave it.
#include "game/g_local.h"

// SEAM(game): the script movers (script_model, script_origin,
// script_brushmodel) are not set up or linked yet.
void SP_script_model(gentity *) {}
void SP_script_origin(gentity *) {}
void SP_script_brushmodel(gentity *) {}

// SEAM(game): vehicle collision maps are not built yet.
void SP_script_vehicle_collmap(gentity *) {}

