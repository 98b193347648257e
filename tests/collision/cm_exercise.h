// Every query a game makes of a loaded clip map, run once over it: box and
// line traces along fixed paths, a leaf list, each leaf's cluster
// visibility row, submodel flags, static-model traces and the entity text.
// A damaged map that loads must answer all of them without reading outside
// what it holds.  The limits bound the work per map where that matters (a
// fuzz run); the tests walk everything.  False when an answer is out of its
// range: a fraction outside [0, 1], a leaf list longer than asked for or
// naming a leaf the map does not have.
#pragma once

#include "collision/cm_local.h"

#include <cstdint>

inline bool TestCm_ExerciseClipMap(int maxLeafs = INT32_MAX, int maxStaticModels = INT32_MAX)
{
    bool sane = true;
    auto fractionInRange = [&sane](const TraceResult &r) { sane = sane && r.fraction >= 0.0f && r.fraction <= 1.0f; };
    const float zero[3] = {0, 0, 0};
    const float player[2][3] = {{-16, -16, 0}, {16, 16, 72}};
    const float paths[][2][3] = {
        {{-100, -100, 100}, {-100, -100, -100}}, {{-180, -180, 100}, {-180, -180, 0}},  {{64, 0, 200}, {64, 0, 0}},
        {{-250, 0, 64}, {250, 0, 64}},           {{-300, -300, -300}, {300, 300, 300}}, {{10, 10, 10}, {10, 10, 10}},
    };
    for (const auto &path : paths)
    {
        TraceResult r;
        CM_TraceBox(&r, path[0], path[1], zero, zero, 0, -1);
        fractionInRange(r);
        CM_TraceBox(&r, path[0], path[1], player[0], player[1], 0, -1);
        fractionInRange(r);
        for (ClipHandle h = 1; h < ClipHandle(cm.numSubModels) && h < 4; ++h)
        {
            CM_TraceBox(&r, path[0], path[1], player[0], player[1], h, -1);
            fractionInRange(r);
        }
        float hit[3];
        CM_WorldLineTrace(path[0], path[1], -1, -1, hit, nullptr);
    }
    uint16_t leafs[16];
    BoxLeafsQuery query{};
    query.list = leafs;
    query.maxCount = 16;
    query.mins[0] = query.mins[1] = query.mins[2] = -1000;
    query.maxs[0] = query.maxs[1] = query.maxs[2] = 1000;
    CM_ListLeafsInBox_r(&query, 0);
    sane = sane && query.count >= 0 && query.count <= query.maxCount;
    for (int i = 0; i < query.count; ++i)
        sane = sane && leafs[i] < cm.numLeafs;
    for (int i = 0; i < cm.numLeafs && i < maxLeafs; ++i)
    {
        const uint8_t *row = CM_GetClusterVisibility(CM_ClusterOfLeaf(i));
        if (row && cm.bytesPerCluster > 0)
        {
            [[maybe_unused]] volatile uint8_t last = row[cm.bytesPerCluster - 1];
        }
    }
    for (int i = 0; i < cm.numSubModels && i < 4; ++i)
        CM_GetSubmodelSurfaceFlags(ClipHandle(i));
    for (int i = 0; i < cm.numStaticModels && i < maxStaticModels; ++i)
    {
        TraceResult r{};
        r.fraction = 1.0f;
        CM_TraceStaticModel(&cm.staticModels[i], &r, paths[3][0], paths[3][1], -1);
        fractionInRange(r);
    }
    return sane && CM_GetEntityString() != nullptr;
}
