// Map entity spawning: the map's entity text becomes the level's entities.
#include "game/g_local.h"

#include "script/script.h"

void G_LoadSpawnKeyTypes() { Scr_LoadKeysFiles("mapeditor", "txt", 0); }
