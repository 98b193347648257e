// Operations that client connection and spawning calls and that later work
// fills in, each with the least behaviour its callers need today.
#include "game/g_local.h"

// SEAM(game): no IP filter is kept yet: every address is admitted.
bool G_IsClientAddressFiltered(int) { return false; }

// SEAM(game): the sentient pool is not built yet: players have none.
bool G_TakePlayerSentient(gentity *, int) { return true; }

// SEAM(game):
void G_SetSentientTeam(Sentient *, int) {}

// SEAM(game): ranks are not kept yet.
void G_RecomputeClientRanks() {}

// SEAM(game): no turret exists yet.
void G_ClientStopUsingTurret(gentity *) {}

// SEAM(game): no hud element exists yet.
void HudSlot_FreeForClient(int) {}

// SEAM(game): the player's move is not run yet.
void G_RunClientMove(gentity *, InputCommand *) {}
