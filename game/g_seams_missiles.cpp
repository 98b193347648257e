// Operations of other work that the missile code calls, each with the least
// behaviour it needs until that work exists.
#include "game/g_local.h"

// SEAM(game): guided missiles are not steered yet.
void G_MissileGuidanceStep(gentity *) {}
