// The game's traces: the server's traces with the skip record of one entity.
#include "game/g_entity_local.h"

#include "collision/collision.h"
#include "server/server.h"

// Puts the game's traces into the server's terms and fixes the arguments that callers need not
// choose. The three full traces build a skip record on the stack with SV_SetupTraceSkip, hand it
// to SV_Trace and fill the caller's result, while the pass tests answer only yes or no. Point
// traces are box traces with zero mins and maxs.
void G_TraceBox(TraceResult *result, const float *start, const float *mins, const float *maxs, const float *end,
                int passEntityNum, int contentMask, int a, int b)
{
    TraceSkipInfo skip;
    SV_SetupTraceSkip(&skip, passEntityNum);
    SV_Trace(result, start, mins, maxs, end, &skip, contentMask, 0, 0, 0, a, b);
}

void G_TracePointHitModels(TraceResult *result, const float *start, const float *end, int passEntityNum,
                           int contentMask, int priority)
{
    const float zero[3] = {0.0f, 0.0f, 0.0f};
    TraceSkipInfo skip;
    SV_SetupTraceSkip(&skip, passEntityNum);
    SV_Trace(result, start, zero, zero, end, &skip, contentMask, 1, priority, 1, 0, 0);
}

void G_TracePointHitModelsNoOwnerSkip(TraceResult *result, const float *start, const float *end, int passEntityNum,
                                      int contentMask, int priority)
{
    const float zero[3] = {0.0f, 0.0f, 0.0f};
    TraceSkipInfo skip;
    SV_SetupTraceSkip(&skip, passEntityNum);
    // Comes after SV_SetupTraceSkip has filled the record, so it changes this one field and leaves
    // the rest of the setup in force.
    skip.skipChildren = 0;
    SV_Trace(result, start, zero, zero, end, &skip, contentMask, 1, priority, 1, 0, 0);
}

void G_WorldTraceBox(TraceResult *result, const float *start, const float *mins, const float *maxs, const float *end,
                     int passEntityNum, int contentMask)
{
    SV_WorldTrace(result, start, mins, maxs, end, passEntityNum, contentMask, 0, 0);
}

bool G_TraceIsUnobstructed(const float *start, const float *mins, const float *maxs, const float *end,
                           int passEntityNum, int contentMask)
{
    // Only one entity is named to be skipped here; ENTITYNUM_NONE fills the second place.
    return SV_TracePassed(start, mins, maxs, end, passEntityNum, ENTITYNUM_NONE, contentMask, 0, 0, 0) != 0;
}

bool G_LineTracePassed(const float *start, const float *end, int passEntityNum, int passEntityNum2, int contentMask,
                       int priority)
{
    const float zero[3] = {0.0f, 0.0f, 0.0f};
    return SV_TracePassed(start, zero, zero, end, passEntityNum, passEntityNum2, contentMask, 1, priority, 1) != 0;
}

bool G_SightTracePassed(int *hit, const float *start, const float *end, int passEntityNum, int contentMask)
{
    // A result of zero means a clear line here, the reverse of SV_TracePassed, so this test
    // compares with == 0 where the others use != 0.
    return SV_SightTracePoint(hit, start, end, passEntityNum, ENTITYNUM_NONE, contentMask, 0, 0) == 0;
}

// The debug-draw hook: nothing is drawn on a headless server.
void G_DebugDrawNothing() {}
