// STAND-IN(game): stand-in for game notices until they are built.
#include "game/game.h"

// STAND-IN(game): the rope's map constraint keeps no physics attachment yet.
void G_RopeBroken(int) {}
