// Operations of other game code that the weapon code calls, each with the
// least behaviour it needs until that code exists.
#include "game/g_local.h"

// SEAM(game): no script-spawned turret exists yet.
gentity *G_SpawnTurretEntity(uint16_t, const float *, const char *) { return nullptr; }

// SEAM(game): turrets keep no stance yet.
void G_SetTurretStance(gentity *, int) {}

// SEAM(game):
void G_SetEntityModelAndRelink(gentity *ent, const char *modelName) { G_SetEntityModel(ent, modelName); }
