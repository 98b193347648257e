// Spawn functions of map entities that later work fills in, each with the
// least behaviour its callers need today: the entity keeps the fields, the
// origin and the angles its block gave it.
#include "game/g_local.h"

// SEAM(game): info_notnull and info_notnull_big stay at the origin their
// block gave them (already set when the spawn function runs).
void SP_info_notnull(gentity *) {}

// SEAM(game): vehicle collision maps are not built yet.
void SP_script_vehicle_collmap(gentity *) {}

// SEAM(game): primary lights are not built yet.
void SP_light(gentity *) {}

// SEAM(game): turrets are not built yet.
void SP_turret(gentity *) {}
