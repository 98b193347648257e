// The game world's own records and the operations its sources share: the
// level and its entities, clients from connect to disconnect, damage, items,
// missiles, turrets, hud elements, spawning, triggers, events and the game
// log.  Game-world sources are named game/g_*.cpp.  Only the game folder and
// its tests include this header; other subsystems use game/game.h, and the
// game script library has its own game/g_scr_local.h.
#pragma once

#include "game/game.h"
