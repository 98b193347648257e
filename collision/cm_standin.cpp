// STAND-IN(collision): stand-in for world collision until the clip map is built: no map is held.
#include "collision/collision.h"

void CM_RecoveryHook() {}

void CM_ResetClipMap() {}

void Com_ClearWorldInUse() {}

void Com_FreeBspFile() {}

void CM_CheckCollisionNotInUse() {}

void Com_CheckWorldNotInUse() {}

// An empty world: no clip map, no entities, no lights.
void CM_LoadMap(const char *, int32_t *checksum)
{
    if (checksum)
        *checksum = 0;
}

const char *CM_EntityString() { return ""; }

void CM_BuildSectorTree() {}

void Com_LoadWorld(const char *) {}

void Com_ReadBspFile(const char *) {}

// STAND-IN(collision): the hit entity of a trace result, from its hit kind.
int CM_TraceHitEntityNum(const TraceResult *trace)
{
    if (trace->hitType == 1)
        return trace->hitId;
    if (trace->hitType == 2 || trace->hitType == 3)
        return 1022;
    return 1023;
}

// --- The world the server links into and traces through ------------------------
// STAND-IN(collision): an empty world: one leaf in one cluster that sees
// everything, nothing is ever hit and every point is empty.

#include "server/server.h"

#include <cstring>

namespace
{
// STAND-IN(collision): the calling thread's temporary box model.
thread_local float cm_boxMins[3];
thread_local float cm_boxMaxs[3];
thread_local int cm_boxContents;
const uint8_t cm_allVisible[1] = {0xFF};

void CM_ClearTraceResult(TraceResult *result)
{
    std::memset(result, 0, sizeof(*result));
    result->fraction = 1.0f;
    result->partIndex = TRACE_PART_CLEARED;
}
} // namespace

// STAND-IN(collision):
int CM_AreaEntities(const float *, const float *, int *, int, int) { return 0; }

// STAND-IN(collision): only the thread box model has contents.
int CM_ClipModelContents(int handle) { return handle == CLIPHANDLE_THREAD_BOX ? cm_boxContents : 0; }

// STAND-IN(collision): the one leaf is in cluster 0.
int CM_ClusterOfLeaf(int leaf) { return leaf == 0 ? 0 : -1; }

// STAND-IN(collision):
void CM_ComputeRayInverseDelta(TraceRay *ray)
{
    for (int i = 0; i < 3; i++)
    {
        const float delta = ray->end[i] - ray->start[i];
        ray->invDelta[i] = delta != 0.0f ? 1.0f / delta : 0.0f;
    }
}

// STAND-IN(collision):
int CM_ContentsAtPoint(const float *, int) { return 0; }

// STAND-IN(collision): inline models have no extent.
void CM_GetClipModelBounds(int, float *mins, float *maxs)
{
    for (int i = 0; i < 3; i++)
        mins[i] = maxs[i] = 0.0f;
}

// STAND-IN(collision): every cluster sees every other.
const uint8_t *CM_GetClusterVisibility(int) { return cm_allVisible; }

// STAND-IN(collision):
int CM_LeafForPoint(const float *) { return 0; }

// STAND-IN(collision):
int CM_LineSightTraceWithHint(int, const float *, const float *, int, int, int) { return 0; }

// STAND-IN(collision): no entity is in any sector, so no entity test runs.
void CM_LineTraceLinkedEntities(const LineClip *, TraceResult *) {}

// STAND-IN(collision):
void CM_BoxTraceLinkedEntities(const BoxClip *, TraceResult *) {}

// STAND-IN(collision):
void CM_LineTraceStaticModels(TraceResult *, const float *, const float *, int) {}

// STAND-IN(collision): the entity is recorded as linked into the one node.
void CM_LinkEntityToSectors(SvEntity *svEntity, const float *mins, const float *maxs, int handle)
{
    svEntity->sector = 1;
    svEntity->nextEntityInSector = 0;
    svEntity->linkContents = CM_ClipModelContents(handle);
    for (int i = 0; i < 3; i++)
    {
        svEntity->linkMins[i] = mins[i];
        svEntity->linkMaxs[i] = maxs[i];
    }
}

// STAND-IN(collision):
void CM_UnlinkEntityFromSectors(SvEntity *svEntity) { svEntity->sector = 0; }

// STAND-IN(collision): every box touches the one leaf.
int CM_ListLeafsInBox(const float *, const float *, uint16_t *list, int maxCount, int *lastLeaf)
{
    if (lastLeaf)
        *lastLeaf = 0;
    if (maxCount < 1)
        return 0;
    list[0] = 0;
    return 1;
}

// STAND-IN(collision): the slab test of a ray against a box within a fraction.
int CM_RayHitsBounds(const TraceRay *ray, const float *mins, const float *maxs, float fraction)
{
    float enter = 0.0f;
    float leave = fraction;
    for (int i = 0; i < 3; i++)
    {
        const float delta = ray->end[i] - ray->start[i];
        if (delta == 0.0f)
        {
            if (ray->start[i] < mins[i] || ray->start[i] > maxs[i])
                return 1;
            continue;
        }
        float t0 = (mins[i] - ray->start[i]) * ray->invDelta[i];
        float t1 = (maxs[i] - ray->start[i]) * ray->invDelta[i];
        if (t0 > t1)
        {
            const float swap = t0;
            t0 = t1;
            t1 = swap;
        }
        if (t0 > enter)
            enter = t0;
        if (t1 < leave)
            leave = t1;
        if (enter > leave)
            return 1;
    }
    return 0;
}

// STAND-IN(collision):
int CM_SetThreadBoxModel(const float *mins, const float *maxs, int contents)
{
    for (int i = 0; i < 3; i++)
    {
        cm_boxMins[i] = mins[i];
        cm_boxMaxs[i] = maxs[i];
    }
    cm_boxContents = contents;
    return CLIPHANDLE_THREAD_BOX;
}

// STAND-IN(collision):
int CM_SightTestStaticModels(const float *, const float *, int) { return 1; }

// STAND-IN(collision):
int CM_SightTraceAgainstPlacedModel(const float *, const float *, const float *, const float *, int, int,
                                    const float *, const float *)
{
    return 0;
}

// STAND-IN(collision):
int CM_SightTraceEntitySectors(const SightClip *) { return 0; }

// STAND-IN(collision):
int CM_SightTraceBoxEntitySectors(const SightClip *) { return 0; }

// STAND-IN(collision):
void CM_TraceAgainstPlacedModel(TraceResult *, const TraceRay *, const float *, const float *, const float *, int,
                                int, const float *, const float *)
{
}

// STAND-IN(collision):
void CM_TraceBox(TraceResult *result, const float *, const float *, const float *, const float *, int, int, int, int)
{
    CM_ClearTraceResult(result);
}

// STAND-IN(collision):
int CM_WorldLineTrace(const float *, const float *, int, int, float *, float *fraction)
{
    if (fraction)
        *fraction = 1.0f;
    return 0;
}

// STAND-IN(collision):
int CM_WorldSightTest(int, const float *, const float *, const float *, const float *, int, int) { return 0; }

// STAND-IN(collision): there is no map file to rewrite.
void CM_WriteMapWithLump(int, const void *, int, int) {}

// STAND-IN(collision):
int CM_TempCollmapModelHandle(PhysCollisionShapeList *) { return CLIPHANDLE_TEMP_COLLMAP; }

// STAND-IN(collision):
int CM_PlacedModelContents(const float *, int, const float *, const float *) { return 0; }
