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

// --- The services the server's world linking, traces and snapshots use -------
// (added with the server's world and snapshot code; to be merged with the
// clip map's own declarations)

struct SvEntity;

constexpr int TRACE_HITTYPE_NONE = 0;
constexpr int TRACE_HITTYPE_ENTITY = 1;
constexpr uint16_t TRACE_PART_CLEARED = 254;
constexpr int CLIPHANDLE_THREAD_BOX = 0x3FFF;
constexpr int CLIPHANDLE_TEMP_COLLMAP = 0x4000;

// A ray for the slab tests: start, end and the inverse per-axis deltas.
struct TraceRay
{
    float start[3];
    float end[3];
    float invDelta[3];
};

// The pass-entity record of a server trace.
struct TraceSkipInfo
{
    int32_t passEntityNum;  // 1023: none
    int32_t passOwnerNum;   // -1: none
    uint8_t skipSelf;
    uint8_t skipOwner;
    uint8_t skipSiblings;
    uint8_t skipChildren;
};
static_assert(sizeof(TraceSkipInfo) == 12);

// What a line trace hands to the per-entity test of each entity it reaches.
struct LineClip
{
    TraceRay ray;
    const TraceSkipInfo *skip;  // null: no entity is skipped
    int32_t contentmask;
    uint8_t models;    // test model instances
    uint8_t hitBoxes;  // and their bone hit boxes
};

// What a box trace hands to the per-entity test of each entity it reaches.
struct BoxClip
{
    float halfExtents[3];
    float extentsPlusOne[3];
    float start[3];  // the centre path
    float end[3];
    TraceRay ray;
    int32_t passEntityNum;
    int32_t passOwnerNum;
    int32_t contentmask;
};

// What a sight trace hands to the per-entity sight test.
struct SightClip
{
    TraceRay ray;
    float halfExtents[3];
    float extentsPlusOne[3];
    int32_t passEntityNum[2];
    int32_t contentmask;
    uint8_t models;
    uint8_t hitBoxes;
};

// The server's per-entity tests that the sector walks call back.
void SV_PointTraceToEntity(const LineClip *clip, SvEntity *svEntity, TraceResult *result);
void SV_ClipMoveToEntity(const BoxClip *clip, SvEntity *svEntity, TraceResult *result);
int SV_SightTraceToEntity(const SightClip *clip, SvEntity *svEntity);
int SV_SightTraceBoxToEntity(const SightClip *clip, SvEntity *svEntity);

int CM_AreaEntities(const float *mins, const float *maxs, int *list, int maxCount, int contentmask);
int CM_ClipModelContents(int handle);
int CM_ClusterOfLeaf(int leaf);
void CM_ComputeRayInverseDelta(TraceRay *ray);
int CM_ContentsAtPoint(const float *point, int model);
void CM_GetClipModelBounds(int handle, float *mins, float *maxs);
// One bit per cluster (bit c in byte c >> 3); every cluster visible without
// visibility data.
const uint8_t *CM_GetClusterVisibility(int cluster);
int CM_LeafForPoint(const float *point);
int CM_LineSightTraceWithHint(int hint, const float *start, const float *end, int contentmask, int a, int b);
void CM_LineTraceLinkedEntities(const LineClip *clip, TraceResult *result);
void CM_BoxTraceLinkedEntities(const BoxClip *clip, TraceResult *result);
void CM_LineTraceStaticModels(TraceResult *result, const float *start, const float *end, int contentmask);
void CM_LinkEntityToSectors(SvEntity *svEntity, const float *mins, const float *maxs, int handle);
void CM_UnlinkEntityFromSectors(SvEntity *svEntity);
int CM_ListLeafsInBox(const float *mins, const float *maxs, uint16_t *list, int maxCount, int *lastLeaf);
// Non-zero when the ray misses the box within the fraction.
int CM_RayHitsBounds(const TraceRay *ray, const float *mins, const float *maxs, float fraction);
int CM_SetThreadBoxModel(const float *mins, const float *maxs, int contents);
int CM_SightTestStaticModels(const float *start, const float *end, int contentmask);
int CM_SightTraceAgainstPlacedModel(const float *start, const float *end, const float *mins, const float *maxs,
                                    int handle, int contentmask, const float *origin, const float *angles);
int CM_SightTraceEntitySectors(const SightClip *clip);
int CM_SightTraceBoxEntitySectors(const SightClip *clip);
void CM_TraceAgainstPlacedModel(TraceResult *result, const TraceRay *ray, const float *start, const float *mins,
                                const float *maxs, int handle, int contentmask, const float *origin,
                                const float *angles);
void CM_TraceBox(TraceResult *result, const float *start, const float *end, const float *mins, const float *maxs,
                 int model, int contentmask, int a, int b);
int CM_WorldLineTrace(const float *start, const float *end, int contents, int surfaceMask, float *hitPosition,
                      float *fraction);
int CM_WorldSightTest(int hint, const float *start, const float *end, const float *mins, const float *maxs,
                      int model, int contentmask);
// The contents of a point inside a clip model placed at an origin and angles.
int CM_PlacedModelContents(const float *point, int handle, const float *origin, const float *angles);
struct PhysCollisionShapeList;
// Puts a model's physics collision map in the calling thread's temporary slot.
int CM_TempCollmapModelHandle(PhysCollisionShapeList *collmap);
void CM_WriteMapWithLump(int lump, const void *data, int size, int compress);
// --- end of the server's block -------------------------------------------------
