// Operations of other work that the combat code calls, each with the least
// behaviour it needs until that work exists.
#include "game/g_local.h"

#include "playersim/playersim.h"

// SEAM(game): no turret exists yet.
void G_ClientStopUsingTurret(gentity *) {}
