// Operations that client connection and spawning calls and that later work
// fills in, each with the least behaviour its callers need today.
#include "game/g_local.h"

namespace
{
int g_filteredClient = -1;
}

// SEAM(game): no IP filter list is kept yet: only the slot a test names is
// filtered.
bool G_IsClientAddressFiltered(int clientNum) { return clientNum == g_filteredClient; }

void G_SeamFilterClient(int clientNum) { g_filteredClient = clientNum; }

// SEAM(game): the sentient pool is not built yet: players have none.
bool G_TakePlayerSentient(gentity *, int) { return true; }

// SEAM(game):
void G_SetSentientTeam(Sentient *, int) {}

// SEAM(game): ranks are not kept yet.
void G_RecomputeClientRanks() {}

// SEAM(game): no script gives a team radar yet.
bool G_TeamHasRadar(int) { return false; }

// SEAM(game): no turret exists yet.
void G_ClientStopUsingTurret(gentity *) {}

// SEAM(game): no hud element exists yet.
void HudSlot_FreeForClient(int) {}

// SEAM(game): the player's move is not run yet.
void G_RunClientMove(gentity *, InputCommand *) {}
