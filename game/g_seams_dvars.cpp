// Dvar declarations of game parts that are not built yet, called from
// G_RegisterGameDvars at their place in the order.
#include "game/g_local.h"

// SEAM(game): the grenade dvars, declared by the grenade code once it exists;
// until then grenades have no dvars to declare.
void Grenade_RegisterDvars() {}
