// Field tables of game records that later work builds: the player's rows
// of the entity class.
#include "game/g_local.h"

// SEAM(game): the client field table has no rows yet: nothing is
// registered, a read gives undefined and a write stores nothing.
void G_RegisterClientFields() {}
void G_GetClientField(GameClient *, int) {}
void G_SetClientField(GameClient *, int) {}
