// Operations of other work that the missile code calls, each with the least
// behaviour it needs until that work exists.
#include "game/g_local.h"

// SEAM(game): no napalm blob is launched yet.
void G_SpawnNapalmBlobs(gentity *, int) {}

// SEAM(game): damage triggers are not told yet.
void G_GrenadeTouchDamageTriggers(gentity *, const float *, const float *, int, int) {}
void G_DamageTriggersAlongPath(gentity *, const float *, const float *, int, int) {}

// SEAM(game): guided missiles are not steered yet.
void G_MissileGuidanceStep(gentity *) {}
