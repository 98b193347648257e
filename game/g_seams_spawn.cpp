// Spawn functions of map entities that later work fills in, each with the
// least behaviour its callers need today: the entity keeps the fields, the
// origin and the angles its block gave it.
#include "game/g_local.h"

// SEAM(game): vehicle collision maps are not built yet.
void SP_script_vehicle_collmap(gentity *) {}
