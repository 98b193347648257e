// STAND-IN(effects): stand-in for effects, fire and water until they are built.
#include "effects/effects.h"

void Flame_InitSystem() {}

void FX_ClearLoadedEffectDefs() {}

void FX_RewindAllSystems() {}

void FX_RespawnAllMarkedEffects() {}

// STAND-IN(effects): no water is simulated.
float Water_GetSurfaceHeight(const float *) { return -32768.0f; }

// STAND-IN(effects): flame tables are not loaded yet; weapons carry none.
FlameTable *FlameTable_Load(const char *, const char *) { return nullptr; }

// STAND-IN(effects): no flame stream exists.
void Flame_RunFrame(int) {}

// STAND-IN(effects):
void Flame_ApplyEntityDamage(gentity *) {}

// STAND-IN(effects): no flame stream exists.
void Flame_UpdateEntityEmitter(int, const FlameEmitterParams *, int) {}

// STAND-IN(effects): effect definitions are not loaded yet.
FxDef *FX_FindOrLoadEffectDef(const char *) { return nullptr; }

// STAND-IN(effects): the map's water grid is not read yet: every cell lies
// outside it.
bool Water_GetGridCorners(int32_t, int32_t, const WaterGridEntry **) { return false; }

// STAND-IN(effects): see above.
float Water_GetMapGridHeight(const float *) { return -32768.0f; }

// STAND-IN(effects): ripples of the moving surface come with the water grid.
void Water_AddRipple(const float *, float, float) {}
