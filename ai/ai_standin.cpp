// STAND-IN(ai): AI actors are not built yet; weapons carry no accuracy graphs.
#include "ai/ai.h"

// STAND-IN(ai): the graphs are not read, and a weapon loads without them.
bool AI_LoadWeaponAccuracyFile(WeaponDef *) { return true; }
