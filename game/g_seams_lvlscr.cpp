// Operations of the game module that later work fills in, each with the
// least behaviour the level's load pass needs today.
#include "game/g_local.h"

// SEAM(game): the script fields of hud elements; none is registered yet.
void HudSlot_RegisterFields() {}
