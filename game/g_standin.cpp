// STAND-IN(game): stand-in for game notices until they are built.
#include "game/game.h"

// STAND-IN(game): the rope's map constraint keeps no physics attachment yet.
void G_RopeBroken(int) {}

// STAND-IN(game): damage volumes are not built yet: nothing is hurt.
void G_AddDamageVolume(const float *, float, int, float, float, int, int, int) {}
