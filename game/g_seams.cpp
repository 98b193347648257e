// Operations of the game module that later work fills in, each with the
// least behaviour its callers need today: squad obituaries.
#include "game/g_local.h"

// SEAM(game): no squad obituary reaches a client yet.
void G_SquadObituaryToClient(int, int, int) {}

// SEAM(game):
void G_SquadObituaryToSquad(int, int, int) {}
