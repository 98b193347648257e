// STAND-IN(effects): stand-in for effects, fire and water until they are built.
#include "effects/effects.h"

void Water_AllocGrids() {}

void Water_RegisterDvars() {}

// STAND-IN(effects): the world-fire variables come with the fire system.
void Fire_RegisterDvars() {}
