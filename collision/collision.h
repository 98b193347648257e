// World collision, as the engine core reaches it.
#pragma once

#include "universal/base.h"

void CM_RecoveryHook();
void CM_ResetClipMap();
// Warn when the collision map or the common world is unloaded while in use.
void CM_CheckCollisionNotInUse();
void Com_CheckWorldNotInUse();
void Com_ClearWorldInUse();
void Com_FreeBspFile();

// The map's clip map, from the zone's clip-map asset or the BSP file; the
// map checksum comes back in checksum.
void CM_LoadMap(const char *bspPath, int32_t *checksum);
// The map's entity text.
const char *CM_EntityString();
// Rebuilds the entity sector tree from the world bounds.
void CM_BuildSectorTree();
// The map's world data (its primary lights).
void Com_LoadWorld(const char *bspPath);
// Reads the whole BSP file (used without zones only).
void Com_ReadBspFile(const char *bspPath);
