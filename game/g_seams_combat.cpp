// Operations of other work that the combat code calls, each with the least
// behaviour it needs until that work exists.
#include "game/g_local.h"

#include "playersim/playersim.h"

// SEAM(game): no turret exists yet.
void G_ClientStopUsingTurret(gentity *) {}

// SEAM(game): grenades are not launched yet.
gentity *G_LaunchGrenade(gentity *, const float *, const float *, int, int, int, int) { return nullptr; }

// SEAM(game): bombs are not launched yet.
gentity *G_LaunchBomb(gentity *, int, const float *, const float *, const float *, const float *) { return nullptr; }
