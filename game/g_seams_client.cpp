// Operations that client connection and spawning calls and that later work
// fills in, each with the least behaviour its callers need today.
#include "game/g_local.h"

// SEAM(game): the sentient pool is not built yet: players have none.
bool G_TakePlayerSentient(gentity *, int) { return true; }

// SEAM(game):
void G_SetSentientTeam(Sentient *, int) {}
