// Operations of other work that the missile code calls, each with the least
// behaviour it needs until that work exists.
#include "game/g_local.h"

// SEAM(game): grenades neither bounce nor stop yet: no bounce event is due.
bool G_GrenadeBounce(gentity *, const TraceResult *) { return false; }

// SEAM(game): grenades are not picked up yet.
void G_MakeGrenadeTouchable(gentity *) {}

// SEAM(game): grenades do not stick yet.
void G_GrenadeStickOnImpact(gentity *, const TraceResult *) {}

// SEAM(game): smoke grenades do not wait for landing yet.
bool G_SmokeGrenadeAwaitsLanding(gentity *) { return false; }

// SEAM(game): guided missiles are not steered yet.
void G_MissileGuidanceStep(gentity *) {}
