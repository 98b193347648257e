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
