// STAND-IN(effects): stand-in for effects, fire and water until they are built.
#include "effects/effects.h"

void Flame_InitSystem() {}

// STAND-IN(effects): flame tables are not loaded yet; weapons carry none.
FlameTable *FlameTable_Load(const char *, const char *) { return nullptr; }

// STAND-IN(effects): no flame stream exists.
void Flame_RunFrame(int) {}

// STAND-IN(effects):
void Flame_ApplyEntityDamage(gentity *) {}

// STAND-IN(effects): no flame stream exists.
void Flame_UpdateEntityEmitter(int, const FlameEmitterParams *, int) {}
