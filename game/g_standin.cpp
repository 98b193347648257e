// STAND-IN(game): stand-in for game notices until they are built.
#include "game/game.h"

// STAND-IN(game): damage volumes are not built yet: nothing is hurt.
void G_AddDamageVolume(const float *, float, int, float, float, int, int, int) {}
