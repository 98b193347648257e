// The box trace: the query set-up, position tests and moving traces through
// the BSP tree, the leaf brush trees and single brushes, the temporary models
// of the calling thread, the slab test, and the world line trace.
#include "collision/cm_local.h"
#include "universal/com_math.h"

#include "universal/com_compiledout.h"
#include "universal/com_startup.h"
#include "universal/com_string.h"
#include "universal/dvar.h"
#include "universal/math_vector.h"
#include "universal/sys_thread.h"

#include <emmintrin.h>

#include <cfloat>
#include <cmath>
#include <cstring>

namespace
{
constexpr int POSITION_TEST_MAX_LEAFS = 1024;

// Per lane 1 / d, 0 where d is 0: a zero is replaced by 1 before the
// division and its lane cleared after it (a d that is not a number divides,
// as d != 0.0f holds for it).
inline __m128 CM_InverseLanes(__m128 d)
{
    const __m128 one = _mm_set1_ps(1.0f);
    const __m128 moving = _mm_cmpneq_ps(d, _mm_setzero_ps());
    const __m128 divisor = _mm_or_ps(_mm_and_ps(moving, d), _mm_andnot_ps(moving, one));
    return _mm_and_ps(moving, _mm_div_ps(one, divisor));
}

template <int Lane>
inline float CM_Lane(__m128 v)
{
    return _mm_cvtss_f32(_mm_shuffle_ps(v, v, _MM_SHUFFLE(Lane, Lane, Lane, Lane)));
}
// The query's values that the axial-face test below reads, in the lanes of
// three registers, loaded once for a run of brushes.
struct AxialFaceQuery
{
    __m128 start;
    __m128 end;
    __m128 offset;
};

inline AxialFaceQuery CM_AxialFaceQuery(const TraceQuery *tw)
{
    return {Math_LoadVec3Lanes(tw->ray.start), Math_LoadVec3Lanes(tw->ray.end), Math_LoadVec3Lanes(tw->axialOffset)};
}

// True when the first test that each axial face makes leaves the brush
// alone at one of the six faces: both ends of the move off the face, the end
// no nearer to it than the start or the epsilon.  The faces one by one
// (CM_ClipToAxialFaces) would then leave the brush alone at that face, if
// not before it, so the move cannot touch the brush.  The six faces are
// worked at once in the lanes of two registers, with the operations each
// face makes.
inline bool CM_MoveTurnsAwayFromAxialFace(const AxialFaceQuery &query, const ClipBrush *brush)
{
    const __m128 mins = Math_LoadVec3Lanes(brush->mins);
    const __m128 maxs = Math_LoadVec3Lanes(brush->maxs);
    const __m128 negate = _mm_set1_ps(-0.0f);
    const __m128 epsilon = _mm_set1_ps(SURFACE_CLIP_EPSILON);
    const __m128 zero = _mm_setzero_ps();
    const __m128 startOffMins = _mm_sub_ps(_mm_xor_ps(_mm_sub_ps(query.start, mins), negate), query.offset);
    const __m128 endOffMins = _mm_sub_ps(_mm_xor_ps(_mm_sub_ps(query.end, mins), negate), query.offset);
    const __m128 startOffMaxs = _mm_sub_ps(_mm_sub_ps(query.start, maxs), query.offset);
    const __m128 endOffMaxs = _mm_sub_ps(_mm_sub_ps(query.end, maxs), query.offset);
    // d1 > 0 and d2 >= (d1 < epsilon ? d1 : epsilon), as minps takes its
    // second operand unless the first is less.
    const __m128 awayMins =
        _mm_and_ps(_mm_cmpgt_ps(startOffMins, zero), _mm_cmpge_ps(endOffMins, _mm_min_ps(startOffMins, epsilon)));
    const __m128 awayMaxs =
        _mm_and_ps(_mm_cmpgt_ps(startOffMaxs, zero), _mm_cmpge_ps(endOffMaxs, _mm_min_ps(startOffMaxs, epsilon)));
    return (_mm_movemask_ps(_mm_or_ps(awayMins, awayMaxs)) & 7) != 0;
}

inline bool CM_MoveTurnsAwayFromAxialFace(const TraceQuery *tw, const ClipBrush *brush)
{
    return CM_MoveTurnsAwayFromAxialFace(CM_AxialFaceQuery(tw), brush);
}

bool CM_BoundsOverlapStrictly(const float bounds[2][3], const float mins[3], const float maxs[3])
{
    for (int k = 0; k < 3; ++k)
        if (!(bounds[1][k] > mins[k] && bounds[0][k] < maxs[k]))
            return false;
    return true;
}

// The capsule against the slanted sides of a brush whose box is known to
// overlap the swept bounds.
void CM_TestCapsuleInBrush(const TraceQuery *tw, const ClipBrush *brush, TraceResult *result)
{
    for (uint32_t i = 0; i < brush->sideCount; ++i)
    {
        const CollisionPlane &plane = *brush->sides[i].plane;
        const float s = Math_DotVec3(plane.normal, tw->ray.start) -
                        (plane.dist + tw->radius + std::fabs(plane.normal[2] * tw->coreHalfHeight));
        if (s > 0.0f)
            return;
    }
    result->startSolid = 1;
    result->allSolid = 1;
    result->fraction = 0.0f;
    result->contents = brush->contents;
    result->surfaceFlags = 0;
}

void CM_TestStartInBrushNode_r(const TraceQuery *tw, const BrushNode *node, TraceResult *result)
{
    for (;;)
    {
        if (!(node->contents & tw->contents))
            return;
        if (node->leafBrushCount > 0)
        {
            for (int i = 0; i < node->leafBrushCount; ++i)
            {
                const ClipBrush *brush = &cm.brushes[node->brushes[i]];
                if (!(brush->contents & tw->contents))
                    continue;
                if (CM_BoundsOverlapStrictly(tw->bounds, brush->mins, brush->maxs))
                    CM_TestCapsuleInBrush(tw, brush, result);
                if (result->allSolid)
                    return;
            }
            return;
        }
        if (node->leafBrushCount < 0)
        {
            CM_TestStartInBrushNode_r(tw, node + 1, result);
            if (result->allSolid)
                return;
        }
        const int axis = node->axis;
        if (tw->bounds[0][axis] > node->dist)
        {
            node += node->childStep[0];
            continue;
        }
        if (tw->bounds[1][axis] >= node->dist)
        {
            CM_TestStartInBrushNode_r(tw, node + node->childStep[0], result);
            if (result->allSolid)
                return;
        }
        node += node->childStep[1];
    }
}

void CM_TestStartInLeaf(const TraceQuery *tw, const ClipLeaf *leaf, TraceResult *result)
{
    if ((leaf->brushContentsUnion & tw->contents) && CM_BoundsOverlapStrictly(tw->bounds, leaf->mins, leaf->maxs) &&
        leaf->brushNodeIndex > 0 && leaf->brushNodeIndex < cm.numBrushNodes)
        CM_TestStartInBrushNode_r(tw, &cm.brushNodes[leaf->brushNodeIndex], result);
    if (!result->allSolid && (leaf->terrainContentsUnion & tw->contents))
        CM_TestStartInLeafTerrain(tw, leaf, result);
}

void CM_PositionTest(TraceQuery *tw, ClipHandle handle, const ClipModel *model, const TraceListEntry *list,
                     int listCount, TraceResult *result)
{
    tw->pointOnly = 0;
    tw->doubleSided = Dvar_GetBool(com_doubleSidedRaycasts) ? 1 : 0;
    if (handle == 0 && listCount <= 0)
    {
        if (result->allSolid || !cm.nodes || !CM_WorldLeavesMayHold(tw->contents))
            return;
        uint16_t leafs[POSITION_TEST_MAX_LEAFS];
        BoxLeafsQuery query{};
        query.list = leafs;
        query.maxCount = POSITION_TEST_MAX_LEAFS;
        for (int k = 0; k < 3; ++k)
        {
            query.mins[k] = tw->ray.start[k] - tw->size[k] - 1.0f;
            query.maxs[k] = tw->ray.start[k] + tw->size[k] + 1.0f;
        }
        CM_ListLeafsInBox_r(&query, 0);
        for (int i = 0; i < query.count && !result->allSolid; ++i)
            CM_TestStartInLeaf(tw, &cm.leafs[leafs[i]], result);
        return;
    }
    if (handle == 0)
    {
        for (int i = 0; i < listCount && !result->allSolid; ++i)
        {
            if (list[i].isBrush)
            {
                const auto *brush = static_cast<const ClipBrush *>(list[i].item);
                if ((brush->contents & tw->contents) && CM_BoundsOverlapStrictly(tw->bounds, brush->mins, brush->maxs))
                    CM_TestCapsuleInBrush(tw, brush, result);
            }
            else
                CM_TestStartInPartitionNode(tw, static_cast<const CollisionAabbTree *>(list[i].item), result);
        }
        return;
    }
    if (handle < static_cast<ClipHandle>(cm.numSubModels))
    {
        if (!result->allSolid)
            CM_TestStartInLeaf(tw, &model->leaf, result);
        return;
    }
    if (handle == TEMP_BOX_HANDLE)
    {
        if (tw->scratchRecord.boxBrush->contents & tw->contents)
            CM_TestCapsuleInBoxModel(tw, result);
        return;
    }
    if (handle == TEMP_COLLMAP_HANDLE)
    {
        const ModelCollmap *collmap = CM_ThreadCollmap(tw);
        if (!collmap)
            return;
        for (uint32_t i = 0; i < collmap->count && !result->allSolid; ++i)
        {
            const ClipBrush *brush = collmap->entries[i].brush;
            if (CM_BoundsOverlapStrictly(tw->bounds, brush->mins, brush->maxs))
                CM_TestCapsuleInBrush(tw, brush, result);
        }
    }
}

// The moving capsule against one brush, past the test of
// CM_MoveTurnsAwayFromAxialFace.
void CM_ClipTraceToBrushFaces(const TraceQuery *tw, const ClipBrush *brush, TraceResult *result)
{
    float enterFrac = 0.0f;
    float leaveFrac = result->fraction;
    bool getOut = true;
    // The leading face: -1 none, 0..5 an axial face (side * 3 + axis), 6 + k
    // the brush's slanted side k.
    int leadSide = -1;

    if (!CM_ClipToAxialFaces(tw->ray.start, tw->ray.end, tw->ray.inverseDelta, tw->axialOffset, brush, enterFrac,
                             leaveFrac, getOut, leadSide))
        return;

    for (uint32_t k = 0; k < brush->sideCount; ++k)
    {
        const CollisionPlane &plane = *brush->sides[k].plane;
        const float offset = tw->radius + plane.dist + std::fabs(tw->coreHalfHeight * plane.normal[2]);
        const float d1 = Math_DotVec3(plane.normal, tw->ray.start) - offset;
        const float d2 = Math_DotVec3(plane.normal, tw->ray.end) - offset;
        if (d1 > 0.0f)
        {
            if (d2 >= (d1 < SURFACE_CLIP_EPSILON ? d1 : SURFACE_CLIP_EPSILON))
                return;
            if (d2 > 0.0f)
                getOut = false;
            if (d1 - SURFACE_CLIP_EPSILON > enterFrac * (d1 - d2))
            {
                enterFrac = (d1 - SURFACE_CLIP_EPSILON) / (d1 - d2);
                if (leaveFrac <= enterFrac)
                    return;
                leadSide = 6 + static_cast<int>(k);
            }
            else if (leadSide < 0)
                leadSide = 6 + static_cast<int>(k);
        }
        else if (d2 > 0.0f)
        {
            if (d1 > leaveFrac * (d1 - d2))
            {
                leaveFrac = d1 / (d1 - d2);
                if (leaveFrac <= enterFrac)
                    return;
            }
            getOut = false;
        }
    }

    result->contents = brush->contents;
    if (leadSide < 0)
    {
        result->startSolid = 1;
        if (getOut)
        {
            result->allSolid = 1;
            result->fraction = 0.0f;
            result->surfaceFlags = 0;
        }
        return;
    }
    result->fraction = enterFrac;
    int materialNum;
    if (leadSide < 6)
    {
        const int side = leadSide / 3;
        const int axis = leadSide % 3;
        result->normal[0] = result->normal[1] = result->normal[2] = 0.0f;
        result->normal[axis] = side ? 1.0f : -1.0f;
        materialNum = brush->axialMaterialNum[side][axis];
    }
    else
    {
        const ClipBrushSide &side = brush->sides[leadSide - 6];
        std::memcpy(result->normal, side.plane->normal, sizeof(result->normal));
        materialNum = static_cast<int>(side.materialNum);
    }
    // The box brushes carry material -1, which reads the zeroed record in
    // front of the materials; a map without that record has none to read.
    if (materialNum >= 0 && materialNum < cm.numMaterials)
    {
        result->material = &cm.materials[materialNum];
        result->surfaceFlags = result->material->surfaceFlags;
    }
    else
    {
        result->material = nullptr;
        result->surfaceFlags = 0;
    }
    result->walkable = 0;
}

// The moving capsule against one brush.
void CM_ClipTraceToBrush(const TraceQuery *tw, const ClipBrush *brush, TraceResult *result)
{
    if (!CM_MoveTurnsAwayFromAxialFace(tw, brush))
        CM_ClipTraceToBrushFaces(tw, brush, result);
}

void CM_Lerp4(const float a[4], const float b[4], float f, float out[4])
{
    for (int k = 0; k < 4; ++k)
        out[k] = a[k] + (b[k] - a[k]) * f;
}

void CM_ClipTraceToBrushNode_r(const TraceQuery *tw, const BrushNode *node, const float start[4], const float end[4],
                               TraceResult *result)
{
    float p1[4] = {start[0], start[1], start[2], start[3]};
    const float *p2 = end;
    for (;;)
    {
        if (!(node->contents & tw->contents))
            return;
        if (node->leafBrushCount > 0)
        {
            // The axial test in line: most brushes of a leaf are left out by
            // it.  The query's values, the brush list and the mask are read
            // once for the run (the clip writes only the result).
            const AxialFaceQuery query = CM_AxialFaceQuery(tw);
            const ClipBrush *const brushes = cm.brushes;
            const uint16_t *const indices = node->brushes;
            const int count = node->leafBrushCount;
            const int contents = tw->contents;
            for (int i = 0; i < count; ++i)
            {
                const ClipBrush *brush = &brushes[indices[i]];
                if ((brush->contents & contents) && !CM_MoveTurnsAwayFromAxialFace(query, brush))
                    CM_ClipTraceToBrushFaces(tw, brush, result);
            }
            return;
        }
        if (node->leafBrushCount < 0)
            CM_ClipTraceToBrushNode_r(tw, node + 1, p1, p2, result);
        float t1, t2, offset;
        const int side = CM_SegmentSideOfBrushNode(tw, node, p1, p2, &t1, &t2, &offset);
        if (side == BRUSH_NODE_NEITHER_SIDE)
            return;
        if (side >= 0)
        {
            node += node->childStep[side];
            continue;
        }
        if (result->fraction <= p1[3])
            return;
        const SplitPlan plan = CM_PlanSplit(t1, t2, offset);
        float mid[4];
        CM_Lerp4(p1, p2, plan.frac, mid);
        CM_ClipTraceToBrushNode_r(tw, node + node->childStep[plan.side], p1, mid, result);
        CM_Lerp4(p1, p2, plan.frac2 > 0.0f ? plan.frac2 : 0.0f, p1);
        node += node->childStep[1 - plan.side];
    }
}

bool CM_ClipTraceToLeafBrushes(const TraceQuery *tw, const ClipLeaf *leaf, TraceResult *result)
{
    float mins[3], maxs[3];
    for (int k = 0; k < 3; ++k)
    {
        mins[k] = leaf->mins[k] - tw->size[k];
        maxs[k] = leaf->maxs[k] + tw->size[k];
    }
    if (CM_RayMissesBounds(&tw->ray, mins, maxs, result->fraction))
        return false;
    if (leaf->brushNodeIndex <= 0 || leaf->brushNodeIndex >= cm.numBrushNodes)
        return result->fraction == 0.0f;
    const float p1[4] = {tw->ray.start[0], tw->ray.start[1], tw->ray.start[2], 0.0f};
    const float p2[4] = {tw->ray.end[0], tw->ray.end[1], tw->ray.end[2], result->fraction};
    CM_ClipTraceToBrushNode_r(tw, &cm.brushNodes[leaf->brushNodeIndex], p1, p2, result);
    return result->fraction == 0.0f;
}

// The brushes and then the terrain of one leaf; true when the fraction
// reached 0.
bool CM_TraceThroughLeaf(const TraceQuery *tw, const ClipLeaf *leaf, TraceResult *result)
{
    if ((leaf->brushContentsUnion & tw->contents) && CM_ClipTraceToLeafBrushes(tw, leaf, result))
        return true;
    if ((leaf->terrainContentsUnion & tw->contents) && leaf->collAabbCount)
    {
        for (int k = 0; k < leaf->collAabbCount; ++k)
        {
            CM_ClipTraceToAabbTree(tw, &cm.aabbTrees[leaf->firstCollAabbIndex + k], result);
            if (result->fraction == 0.0f)
                return true;
        }
    }
    return false;
}

void CM_WalkTraceNodes(const TraceQuery *tw, int num, const float start[4], const float end[4], TraceResult *result)
{
    float p1[4] = {start[0], start[1], start[2], start[3]};
    const float *p2 = end;
    for (;;)
    {
        if (num < 0)
        {
            if (result->fraction == 0.0f)
                return;
            CM_TraceThroughLeaf(tw, &cm.leafs[~num], result);
            return;
        }
        const ClipNode &node = cm.nodes[num];
        float t1, t2, offset;
        const int side = CM_SegmentSideOfNode(tw, node, p1, p2, &t1, &t2, &offset);
        if (side >= 0)
        {
            num = node.children[side];
            continue;
        }
        if (result->fraction <= p1[3])
            return;
        const SplitPlan plan = CM_PlanSplit(t1, t2, offset);
        float mid[4];
        CM_Lerp4(p1, p2, plan.frac, mid);
        CM_WalkTraceNodes(tw, node.children[plan.side], p1, mid, result);
        CM_Lerp4(p1, p2, plan.frac2 > 0.0f ? plan.frac2 : 0.0f, p1);
        num = node.children[1 - plan.side];
    }
}

void CM_MovingTrace(TraceQuery *tw, ClipHandle handle, const ClipModel *model, const TraceListEntry *list,
                    int listCount, TraceResult *result)
{
    tw->pointOnly = tw->size[0] + tw->size[1] + tw->size[2] == 0.0f ? 1 : 0;
    tw->doubleSided = Dvar_GetBool(com_doubleSidedRaycasts) ? 1 : 0;
    if (tw->pointOnly)
        tw->tightSweep = 0;
    if (handle == 0 && listCount <= 0)
    {
        if (!cm.nodes || !CM_WorldLeavesMayHold(tw->contents))
            return;
        const float p1[4] = {tw->ray.start[0], tw->ray.start[1], tw->ray.start[2], 0.0f};
        const float p2[4] = {tw->ray.end[0], tw->ray.end[1], tw->ray.end[2], result->fraction};
        CM_WalkTraceNodes(tw, 0, p1, p2, result);
        return;
    }
    if (handle == 0)
    {
        if (result->fraction == 0.0f || result->allSolid)
            return;
        for (int i = 0; i < listCount; ++i)
        {
            if (!list[i].isBrush)
            {
                const auto *node = static_cast<const CollisionAabbTree *>(list[i].item);
                const ClipMaterial &material = cm.materials[node->materialNum];
                if ((material.contents & tw->contents) && !CM_NodeBoxMissesSweep(tw, node))
                {
                    const float before = result->fraction;
                    CM_ClipTraceToPartition(tw, node->childOrPartition, result);
                    if (result->fraction < before)
                    {
                        result->surfaceFlags = material.surfaceFlags;
                        result->contents = material.contents;
                        result->material = &material;
                    }
                }
            }
            else
            {
                const auto *brush = static_cast<const ClipBrush *>(list[i].item);
                if (brush->contents & tw->contents)
                    CM_ClipTraceToBrush(tw, brush, result);
            }
            if (result->fraction == 0.0f || result->allSolid)
                return;
        }
        return;
    }
    if (handle < static_cast<ClipHandle>(cm.numSubModels))
    {
        if (result->fraction != 0.0f)
            CM_TraceThroughLeaf(tw, &model->leaf, result);
        return;
    }
    if (handle == TEMP_BOX_HANDLE)
    {
        CM_TraceCapsuleThroughBoxModel(tw, result);
        return;
    }
    if (handle == TEMP_COLLMAP_HANDLE)
    {
        const ModelCollmap *collmap = CM_ThreadCollmap(tw);
        if (!collmap || result->fraction == 0.0f)
            return;
        for (uint32_t i = 0; i < collmap->count; ++i)
        {
            CM_ClipTraceToBrush(tw, collmap->entries[i].brush, result);
            if (result->fraction == 0.0f)
                return;
        }
    }
}

}  // namespace

// Fills every field of the query but the contents mask and the mode flags.
// The three axes are worked in the lanes of one register: each lane makes
// the operations a loop over the axes makes, in the same order, so every
// field holds the same bits.  A zero path length on an axis is replaced by
// 1 before the division (whose lane is then cleared), so that no division
// by zero is ever made.
void CM_SetupTraceQuery(TraceQuery *tw, const float start[3], const float end[3], const float mins[3],
                        const float maxs[3])
{
    const __m128 half = _mm_set1_ps(0.5f);
    const __m128 vmins = Math_LoadVec3Lanes(mins);
    const __m128 vmaxs = Math_LoadVec3Lanes(maxs);
    const __m128 c = _mm_mul_ps(_mm_add_ps(vmins, vmaxs), half);
    const __m128 rayStart = _mm_add_ps(Math_LoadVec3Lanes(start), c);
    const __m128 rayEnd = _mm_add_ps(Math_LoadVec3Lanes(end), c);
    const __m128 delta = _mm_sub_ps(rayEnd, rayStart);
    const __m128 halfMove = _mm_mul_ps(delta, half);
    const __m128 size = _mm_sub_ps(vmaxs, c);
    Math_StoreVec3Lanes(tw->delta, delta);
    Math_StoreVec3Lanes(tw->midpoint, _mm_mul_ps(_mm_add_ps(rayStart, rayEnd), half));
    Math_StoreVec3Lanes(tw->halfMove, halfMove);
    Math_StoreVec3Lanes(tw->halfMoveAbs, _mm_andnot_ps(_mm_set1_ps(-0.0f), halfMove));
    Math_StoreVec3Lanes(tw->size, size);
    Math_StoreVec3Lanes(tw->ray.start, rayStart);
    Math_StoreVec3Lanes(tw->ray.end, rayEnd);
    Math_StoreVec3Lanes(tw->ray.inverseDelta, CM_InverseLanes(_mm_sub_ps(rayStart, rayEnd)));
    // The single values from the lanes, not from the fields just stored.
    const float d0 = CM_Lane<0>(delta), d1 = CM_Lane<1>(delta), d2 = CM_Lane<2>(delta);
    const float s0 = CM_Lane<0>(size), s1 = CM_Lane<1>(size), s2 = CM_Lane<2>(size);
    const float moveLengthSq = d0 * d0 + d1 * d1 + d2 * d2;
    const float moveLength = std::sqrt(moveLengthSq);
    const float radius = s0 < s2 ? s0 : s2;
    const float coreHalfHeight = s2 - radius;
    const float axialUp = coreHalfHeight + radius;
    tw->moveLengthSq = moveLengthSq;
    tw->moveLength = moveLength;
    tw->radius = radius;
    tw->coreHalfHeight = coreHalfHeight;
    tw->sizeLen = std::sqrt(s0 * s0 + s1 * s1 + s2 * s2);
    tw->axialOffset[0] = radius;
    tw->axialOffset[1] = radius;
    tw->axialOffset[2] = axialUp;
    // The swept bounds: the lower end (start < end ? start : end, as minps
    // takes its second operand unless the first is less) and the upper end
    // (start < end ? end : start), grown by the axial offsets (the radius
    // across, the core half height and radius up).
    const __m128 grow = _mm_setr_ps(radius, radius, axialUp, 0.0f);
    const __m128 low = _mm_sub_ps(_mm_min_ps(rayStart, rayEnd), grow);
    const __m128 high = _mm_add_ps(_mm_max_ps(rayEnd, rayStart), grow);
    Math_StoreVec3Lanes(tw->bounds[0], low);
    Math_StoreVec3Lanes(tw->bounds[1], high);
    const __m128 extent = _mm_sub_ps(high, low);
    const float volume = CM_Lane<0>(extent) * CM_Lane<1>(extent) * CM_Lane<2>(extent);
    tw->tightSweep = volume < 16.0f * s0 * s1 * s2 * moveLength ? 1 : 0;
    tw->pointOnly = 0;
    tw->doubleSided = 0;
}

void CM_TakeTraceStamp(TraceQuery *tw) { CM_NewTraceStamp(&tw->scratchRecord); }

void CM_SetupPointQuery(TraceQuery *tw, const float start[3], const float end[3], int contentMask)
{
    static const float zero[3] = {0.0f, 0.0f, 0.0f};
    CM_SetupTraceQuery(tw, start, end, zero, zero);
    tw->contents = contentMask;
    tw->pointOnly = 1;
    tw->tightSweep = 0;
    tw->doubleSided = 0;
    CM_TakeTraceStamp(tw);
}

const ModelCollmap *CM_ThreadCollmap(const TraceQuery *tw)
{
    return tw->scratchRecord.collmapSlot ? static_cast<const ModelCollmap *>(*tw->scratchRecord.collmapSlot) : nullptr;
}

TraceScratch *CM_ThreadScratch()
{
    auto *scratch = static_cast<TraceScratch *>(Sys_ThreadLocalValue(THREAD_VALUE_TRACE));
    // Threads outside the eleven trace records share the main thread's.
    if (!scratch || !scratch->boxModel)
        scratch = CM_ScratchForThread(0);
    if (!scratch->boxModel)
        CM_InitThreadTraceRecords();
    return scratch;
}

void CM_NewTraceStamp(TraceScratch *out)
{
    TraceScratch *scratch = CM_ThreadScratch();
    ++scratch->visitCount;
    *out = *scratch;
}

ClipHandle CM_SetThreadBoxModel(const float mins[3], const float maxs[3], int contents)
{
    TraceScratch *scratch = CM_ThreadScratch();
    for (int k = 0; k < 3; ++k)
    {
        scratch->boxModel->mins[k] = mins[k];
        scratch->boxModel->maxs[k] = maxs[k];
        scratch->boxBrush->mins[k] = mins[k];
        scratch->boxBrush->maxs[k] = maxs[k];
    }
    scratch->boxBrush->contents = contents;
    return TEMP_BOX_HANDLE;
}

ClipHandle CM_TempCollmapModelHandle(const ModelCollmap *collmap)
{
    *CM_ThreadScratch()->collmapSlot = const_cast<ModelCollmap *>(collmap);
    return TEMP_COLLMAP_HANDLE;
}

ClipModel *CM_ModelForClipHandle(ClipHandle handle)
{
    if (handle < static_cast<ClipHandle>(cm.numSubModels))
        return &cm.subModels[handle];
    return CM_ThreadScratch()->boxModel;
}

int CM_ClipModelContents(ClipHandle handle)
{
    const ClipModel *model = CM_ModelForClipHandle(handle);
    return model->leaf.brushContentsUnion | model->leaf.terrainContentsUnion;
}

float CM_ClipModelRadius(ClipHandle handle) { return CM_ModelForClipHandle(handle)->radius; }

void CM_GetClipModelBounds(ClipHandle handle, float mins[3], float maxs[3])
{
    const ClipModel *model = CM_ModelForClipHandle(handle);
    for (int k = 0; k < 3; ++k)
    {
        mins[k] = model->mins[k];
        maxs[k] = model->maxs[k];
    }
}

// Per axis 1 / (start - end), 0 where the two are equal, the three axes in
// the lanes of one register.
void CM_ComputeRayInverseDelta(TraceRay *ray)
{
    const __m128 d = _mm_sub_ps(Math_LoadVec3Lanes(ray->start), Math_LoadVec3Lanes(ray->end));
    Math_StoreVec3Lanes(ray->inverseDelta, CM_InverseLanes(d));
}

void CM_Trace(TraceResult *result, const float start[3], const float end[3], const float mins[3], const float maxs[3],
              ClipHandle handle, int contentMask, const TraceListEntry *list, int listCount)
{
    Com_ProfileMark(0, "CM_Trace");
    const ClipModel *model = CM_ModelForClipHandle(handle);
    TraceQuery tw;
    CM_SetupTraceQuery(&tw, start, end, mins, maxs);
    tw.contents = contentMask;
    CM_TakeTraceStamp(&tw);
    if (tw.ray.start[0] == tw.ray.end[0] && tw.ray.start[1] == tw.ray.end[1] && tw.ray.start[2] == tw.ray.end[2])
    {
        tw.tightSweep = 0;
        CM_PositionTest(&tw, handle, model, list, listCount, result);
    }
    else
        CM_MovingTrace(&tw, handle, model, list, listCount, result);
    if (!result->walkable && !result->startSolid)
        result->walkable = result->normal[2] >= WALKABLE_NORMAL_Z ? 1 : 0;
}

void CM_TraceBox(TraceResult *result, const float start[3], const float end[3], const float mins[3],
                 const float maxs[3], ClipHandle handle, int contentMask, const TraceListEntry *list, int listCount)
{
    std::memset(result, 0, sizeof(*result));
    result->fraction = 1.0f;
    result->partIndex = NO_PART_INDEX;
    CM_Trace(result, start, end, mins, maxs, handle, contentMask, list, listCount);
}

void CM_TraceMeetingNothing(TraceResult *result)
{
    std::memset(result, 0, sizeof(*result));
    result->fraction = 1.0f;
    result->partIndex = NO_PART_INDEX;
    // The stamp CM_Trace takes: the thread's visit count moves on by one.
    ++CM_ThreadScratch()->visitCount;
    result->walkable = result->normal[2] >= WALKABLE_NORMAL_Z ? 1 : 0;
}

bool CM_WorldMayHold(int contentMask) { return cm.nodes && CM_WorldLeavesMayHold(contentMask); }

void CM_PassTraceStamp() { ++CM_ThreadScratch()->visitCount; }

int CM_WorldLineTrace(const float start[3], const float end[3], int contentMask, int surfaceMask, float hitPoint[3],
                      float *fractionOut)
{
    if (!cm.nodes || !CM_WorldLeavesMayHold(contentMask))
    {
        // No leaf can stop the ray: the walk would be skipped and the
        // fraction stay 1, so only the query's stamp is taken.
        ++CM_ThreadScratch()->visitCount;
        if (fractionOut)
            *fractionOut = 1.0f;
        return 0;
    }
    TraceResult result;
    std::memset(&result, 0, sizeof(result));
    result.fraction = 1.0f;
    TraceQuery tw;
    CM_SetupPointQuery(&tw, start, end, contentMask);
    const float p1[4] = {tw.ray.start[0], tw.ray.start[1], tw.ray.start[2], 0.0f};
    const float p2[4] = {tw.ray.end[0], tw.ray.end[1], tw.ray.end[2], 1.0f};
    CM_WalkTraceNodes(&tw, 0, p1, p2, &result);
    if (fractionOut)
        *fractionOut = result.fraction;
    if (result.fraction < 1.0f && (result.surfaceFlags & surfaceMask))
    {
        for (int k = 0; k < 3; ++k)
            hitPoint[k] = start[k] + (end[k] - start[k]) * result.fraction;
        return result.surfaceFlags;
    }
    return 0;
}
