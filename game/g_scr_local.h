// The game script library's own tables and the operations its sources share:
// the built-in script functions and the entity, player, hud-element, mover,
// vehicle, helicopter and actor methods that scripts call.  Script-library
// sources are named game/g_scr_*.cpp.  Only the game folder and its tests
// include this header; it builds on the game world's game/g_local.h.
#pragma once

#include "game/g_local.h"

// --- Built-in tables and lookup -------------------------------------------------------

// Handlers of the function table built with the script fields and the
// game-type list.
void GScr_GetEnt();
void GScr_GetEntArray();
void GScr_IsValidGameType();
