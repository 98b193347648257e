// Operations of the client code that the client think calls, with the least
// behaviour it needs until they are built.
#include "game/g_local.h"

// SEAM(game): the use buttons act on nothing yet.
void G_PlayerUse(gentity *) {}

// SEAM(game): no cursor hint is shown yet.
void G_UpdateCursorHints(gentity *) {}

// SEAM(game): no mounted or deployed gun is near until turrets and deploying are built.
bool G_IsMountedWeaponNearby(const gentity *) { return false; }
