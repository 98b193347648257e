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

// --- Trace results ------------------------------------------------------------------

struct ClipMaterial;

// What every collision trace reports.
struct TraceResult
{
    float normal[3];     // toward the tracer; untouched when nothing was hit
    float fraction;      // part of the move completed: 1.0 nothing hit
    int32_t surfaceFlags;  // surface type in bits 20..24
    int32_t contents;
    const ClipMaterial *material;
    int32_t hitType;     // 0 nothing, 1 an entity (the world is 1022), 2 model and 3 brush dynamic entity
    uint16_t hitId;
    uint16_t modelIndex;
    uint16_t partName;
    uint16_t partIndex;  // 254: no part
    uint16_t boneIndex;
    uint8_t allSolid;
    uint8_t startSolid;
    uint8_t walkable;
};

// One piece of a caller-gathered list of world geometry.
struct TraceListEntry
{
    int32_t isBrush;   // non-zero: a clip brush; 0: a collision-tree leaf
    const void *item;
};

// The entity a trace hit: the entity number for entity hits, 1022 (the world)
// for dynamic models and brushes, 1023 for nothing.
int CM_TraceHitEntityNum(const TraceResult *trace);
