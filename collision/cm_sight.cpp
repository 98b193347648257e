// Sight traces, which stop at the first blocker, and traces against placed
// (moved and rotated) clip models.
#include "collision/cm_local.h"

#include "universal/com_math.h"

#include <cmath>
#include <cstring>

// --- Sight traces ---------------------------------------------------------------
// The walks of the box trace that stop at the first blocker and return its
// identifier: brush index + 1, or numBrushes + tree index + 1 for terrain.

namespace
{
// The segment of a ray against a brush whose axial faces stand
// axialOffset(axis) out and whose slanted sides planeDist(plane) out along
// their normals: false when it misses, else the entry fraction in *enter.
template <typename AxialOffset, typename PlaneDist>
inline bool CM_SegmentEntersBrush(const TraceRay &ray, const ClipBrush *brush, AxialOffset axialOffset,
                                  PlaneDist planeDist, float *enter)
{
    // The part of the segment inside the brush is kept as the interval enterFrac to leaveFrac.
    // Each face or side can only shrink it, and the segment misses once it is empty. A segment
    // that starts inside every plane never raises enterFrac, so it counts as a hit at fraction 0.
    float enterFrac = 0.0f, leaveFrac = 1.0f;
    for (int side = 0; side < 2; ++side)
    {
        const float sign = side ? 1.0f : -1.0f;
        const float *faces = side ? brush->maxs : brush->mins;
        for (int i = 0; i < 3; ++i)
        {
            // d1 and d2 are how far the start and end lie outside the pushed-out face, negative
            // when inside. With maxs 10, an offset of 2, a start at 20 and an end at 0, they are 8
            // and -12.
            const float o = axialOffset(i);
            const float d1 = sign * (ray.start[i] - faces[i]) - o;
            const float d2 = sign * (ray.end[i] - faces[i]) - o;
            if (d1 > 0.0f && d2 > 0.0f)
                return false;
            // d1 - d2 equals sign * (start - end), so this is the crossing fraction d1 / (d1 - d2)
            // as long as inverseDelta holds the reciprocal of start minus end: 8 / 20 = 0.4 in the
            // case above. It goes unused when both ends are inside the face.
            const float f = d1 * sign * ray.inverseDelta[i];
            if (d1 > 0.0f)
            {
                // Equality is a miss, so a segment that ends exactly on a face (d2 of 0, fraction
                // 1) does not hit.
                if (f >= leaveFrac)
                    return false;
                if (f > enterFrac)
                    enterFrac = f;
            }
            else if (d2 > 0.0f)
            {
                // Likewise a segment that starts exactly on a face and moves outward leaves at
                // fraction 0 and misses.
                if (f <= enterFrac)
                    return false;
                if (f < leaveFrac)
                    leaveFrac = f;
            }
        }
    }
    for (uint32_t k = 0; k < brush->sideCount; ++k)
    {
        const CollisionPlane &plane = *brush->sides[k].plane;
        const float offset = planeDist(plane);
        const float d1 = Math_DotVec3(plane.normal, ray.start) - offset;
        const float d2 = Math_DotVec3(plane.normal, ray.end) - offset;
        if (d1 <= 0.0f && d2 > 0.0f)
        {
            // d1 - d2 is negative here, so this asks whether d1 / (d1 - d2) is below leaveFrac
            // without dividing first. With d1 = -2, d2 = 6 and leaveFrac 1, -2 > -8 holds and
            // leaveFrac becomes 0.25.
            if (d1 > leaveFrac * (d1 - d2))
            {
                leaveFrac = d1 / (d1 - d2);
                if (leaveFrac <= enterFrac)
                    return false;
            }
        }
        else if (d1 > 0.0f)
        {
            if (d2 > 0.0f)
                return false;
            // Here d1 - d2 is positive, so the same form of test asks whether the crossing comes
            // later than enterFrac. The division runs only when the interval really shrinks.
            if (d1 > enterFrac * (d1 - d2))
            {
                enterFrac = d1 / (d1 - d2);
                if (leaveFrac <= enterFrac)
                    return false;
            }
        }
    }
    *enter = enterFrac;
    return true;
}

// Returns the identifier, shifted by one so that brush 0 can be told from "no hit". The result is
// written only on a hit, and its old fraction is not compared, so a miss leaves it untouched.
int CM_SightThroughBrush(const TraceQuery *tw, const ClipBrush *brush, int brushIndex, TraceResult *result)
{
    float enterFrac;
    if (!CM_SegmentEntersBrush(
            tw->ray, brush, [tw](int axis) { return tw->axialOffset[axis]; },
            [tw](const CollisionPlane &plane) {
                // A slanted side moves out by the radius plus the reach of the upright core along
                // the side's normal. For a radius of 15, a core half height of 20 and a normal z
                // of 0.6 that is 15 + 12 = 27.
                return tw->radius + plane.dist + std::fabs(tw->coreHalfHeight * plane.normal[2]);
            },
            &enterFrac))
        return 0;
    result->contents = brush->contents;
    result->fraction = enterFrac;
    result->surfaceFlags = 0;
    return brushIndex + 1;
}

int CM_SightThroughBrushNode_r(const TraceQuery *tw, const BrushNode *node, const float start[3], const float end[3],
                               TraceResult *result)
{
    // p1 moves forward as the loop goes on to later children while p2 stays fixed, so only the
    // first part of a split needs recursion.
    float p1[3] = {start[0], start[1], start[2]};
    const float *p2 = end;
    for (;;)
    {
        if (!(node->contents & tw->contents))
            return 0;
        // The sign of the count picks the kind of node: positive is a leaf with its own brush
        // list, zero only splits, and negative has a further subtree at node + 1 to test before
        // its own split.
        if (node->leafBrushCount > 0)
        {
            for (int i = 0; i < node->leafBrushCount; ++i)
            {
                const int index = node->brushes[i];
                const ClipBrush *brush = &cm.brushes[index];
                if (!(brush->contents & tw->contents))
                    continue;
                // The whole ray is tested, not p1 to p2: the shortened segment only chooses which
                // nodes to visit. Fractions therefore always refer to the full trace, and the
                // blocker returned is the first one found, which need not be the nearest.
                if (const int hit = CM_SightThroughBrush(tw, brush, index, result))
                    return hit;
            }
            return 0;
        }
        if (node->leafBrushCount < 0)
            if (const int hit = CM_SightThroughBrushNode_r(tw, node + 1, p1, p2, result))
                return hit;
        float t1, t2, offset;
        const int side = CM_SegmentSideOfBrushNode(tw, node, p1, p2, &t1, &t2, &offset);
        // This must come before side is used, since the value does not name a child. Any other
        // negative value means the segment needs both children.
        if (side == BRUSH_NODE_NEITHER_SIDE)
            return 0;
        if (side >= 0)
        {
            // Child steps are offsets from the current node, so nodes cannot be moved in the array
            // without their subtrees.
            node += node->childStep[side];
            continue;
        }
        const SplitPlan plan = CM_PlanSplit(t1, t2, offset);
        float mid[3];
        for (int k = 0; k < 3; ++k)
            mid[k] = p1[k] + (p2[k] - p1[k]) * plan.frac;
        // The two parts may overlap around the split. On a segment from 0 to 100 with frac 0.6 and
        // frac2 0.4, this child gets 0 to 60 and the other gets 40 to 100.
        if (const int hit = CM_SightThroughBrushNode_r(tw, node + node->childStep[plan.side], p1, mid, result))
            return hit;
        // A negative frac2 would move the start back behind p1, so it is held at 0.
        const float f = plan.frac2 > 0.0f ? plan.frac2 : 0.0f;
        for (int k = 0; k < 3; ++k)
            p1[k] = p1[k] + (p2[k] - p1[k]) * f;
        node += node->childStep[1 - plan.side];
    }
}

int CM_SightThroughLeaf(const TraceQuery *tw, const ClipLeaf *leaf, TraceResult *result)
{
    if (leaf->brushContentsUnion & tw->contents)
    {
        // The leaf's bounds grow by the trace's size because the ray is only the path of the
        // moving shape's centre.
        float mins[3], maxs[3];
        for (int k = 0; k < 3; ++k)
        {
            mins[k] = leaf->mins[k] - tw->size[k];
            maxs[k] = leaf->maxs[k] + tw->size[k];
        }
        // Index 0 stands for a leaf without a brush tree, so the tree walk needs an index above
        // it.
        if (!CM_RayMissesBounds(&tw->ray, mins, maxs, 1.0f) && leaf->brushNodeIndex > 0 &&
            leaf->brushNodeIndex < cm.numBrushNodes)
            if (const int hit = CM_SightThroughBrushNode_r(tw, &cm.brushNodes[leaf->brushNodeIndex], tw->ray.start,
                                                           tw->ray.end, result))
                return hit;
    }
    if (leaf->terrainContentsUnion & tw->contents)
    {
        for (int i = 0; i < leaf->collAabbCount; ++i)
        {
            CM_ClipTraceToAabbTree(tw, &cm.aabbTrees[leaf->firstCollAabbIndex + i], result);
            // The terrain test reports only through the fraction, so callers must pass a result
            // whose fraction is 1, or the first tree would look like a hit. With 500 brushes, a
            // first tree of 20 and i = 3, the identifier is 524.
            if (result->fraction != 1.0f)
                return cm.numBrushes + leaf->firstCollAabbIndex + i + 1;
        }
    }
    return 0;
}

int CM_SightThroughTree(const TraceQuery *tw, int num, const float start[3], const float end[3], TraceResult *result)
{
    float p1[3] = {start[0], start[1], start[2]};
    const float *p2 = end;
    for (;;)
    {
        // Negative numbers name leaves by their complement: -1 is leaf 0 and -2 is leaf 1. The
        // leaf gets the whole query, as start and end serve only the descent.
        if (num < 0)
            return CM_SightThroughLeaf(tw, &cm.leafs[~num], result);
        const ClipNode &node = cm.nodes[num];
        float t1, t2, offset;
        const int side = CM_SegmentSideOfNode(tw, node, p1, p2, &t1, &t2, &offset);
        if (side >= 0)
        {
            num = node.children[side];
            continue;
        }
        const SplitPlan plan = CM_PlanSplit(t1, t2, offset);
        float mid[3];
        for (int k = 0; k < 3; ++k)
            mid[k] = p1[k] + (p2[k] - p1[k]) * plan.frac;
        // The split works as in the brush node walk: the part from p1 goes first, and the loop
        // carries on with the other child.
        if (const int hit = CM_SightThroughTree(tw, node.children[plan.side], p1, mid, result))
            return hit;
        const float f = plan.frac2 > 0.0f ? plan.frac2 : 0.0f;
        for (int k = 0; k < 3; ++k)
            p1[k] = p1[k] + (p2[k] - p1[k]) * f;
        num = node.children[1 - plan.side];
    }
}

// The bare segment against a brush: no push-out, no epsilon.
int CM_LineThroughBrush(const TraceRay *ray, const ClipBrush *brush)
{
    // The entry fraction is required by the helper but dropped, as only hit or miss matters here.
    float enterFrac;
    return CM_SegmentEntersBrush(
               *ray, brush, [](int) { return 0.0f; }, [](const CollisionPlane &plane) { return plane.dist; },
               &enterFrac)
               ? 1
               : 0;
}

// Moves a trace into the model's own frame. A null axis means the model is only moved, not
// rotated.
void CM_PlacedFrame(const float start[3], const float end[3], const float mins[3], const float maxs[3],
                    const float origin[3], const float axis[3][3], float localStart[3], float localEnd[3],
                    float localMins[3], float localMaxs[3])
{
    float s[3], e[3];
    for (int k = 0; k < 3; ++k)
    {
        // The box is made symmetric about its centre and the path shifted to match. A z range of
        // -10 to 50 gives c = 20 and h = 30, so the path rises by 20 and the box becomes -30 to
        // 30.
        const float c = (mins[k] + maxs[k]) * 0.5f;
        const float h = maxs[k] - c;
        s[k] = start[k] + c - origin[k];
        e[k] = end[k] + c - origin[k];
        localMins[k] = -h;
        localMaxs[k] = h;
    }
    for (int k = 0; k < 3; ++k)
    {
        // Dotting with the axis rows undoes the rotation, which needs them to be unit length and
        // at right angles. The half extents are not turned, so the box is swept aligned to the
        // model's axes.
        localStart[k] = axis ? Math_DotVec3(axis[k], s) : s[k];
        localEnd[k] = axis ? Math_DotVec3(axis[k], e) : e[k];
    }
}
}  // namespace

// Returns 0 for a clear path, the blocker's identifier for the world or an inline model, and -1
// for a hit on a temporary model, which has no lasting identifier.
int CM_WorldSightTest(int hint, const float start[3], const float end[3], const float mins[3], const float maxs[3],
                      ClipHandle handle, int contentMask)
{
    const ClipModel *model = CM_ModelForClipHandle(handle);
    TraceQuery tw;
    CM_SetupTraceQuery(&tw, start, end, mins, maxs);
    tw.contents = contentMask;
    tw.pointOnly = tw.size[0] + tw.size[1] + tw.size[2] == 0.0f ? 1 : 0;
    if (tw.pointOnly)
        tw.tightSweep = 0;
    tw.doubleSided = 0;
    CM_TakeTraceStamp(&tw);
    TraceResult result{};
    result.fraction = 1.0f;
    if (handle == 0)
    {
        // The caller's earlier blocker is tried first, since a path blocked a moment ago is often
        // still blocked by the same brush. Terrain identifiers lie above numBrushes and so skip
        // this shortcut.
        if (hint > 0 && hint <= cm.numBrushes && CM_SightThroughBrush(&tw, &cm.brushes[hint - 1], hint - 1, &result))
            return hint;
        return cm.nodes ? CM_SightThroughTree(&tw, 0, tw.ray.start, tw.ray.end, &result) : 0;
    }
    if (handle == TEMP_COLLMAP_HANDLE)
    {
        const ModelCollmap *collmap = CM_ThreadCollmap(&tw);
        if (!collmap)
            return 0;
        // The 0 is only a placeholder index, as the value returned for a hit is replaced by -1.
        for (uint32_t i = 0; i < collmap->count; ++i)
            if (CM_SightThroughBrush(&tw, collmap->entries[i].brush, 0, &result))
                return -1;
        return 0;
    }
    if (handle == TEMP_BOX_HANDLE)
        return CM_SightCapsuleThroughBoxModel(&tw, &result) ? -1 : 0;
    // An inline model is a single leaf, so no node walk is needed.
    if (handle < static_cast<ClipHandle>(cm.numSubModels))
        return CM_SightThroughLeaf(&tw, &model->leaf, &result);
    return 0;
}

int CM_LineSightTraceWithHint(int hint, const float start[3], const float end[3], int contentMask,
                              const TraceListEntry *list, int listCount)
{
    TraceRay ray;
    for (int k = 0; k < 3; ++k)
    {
        ray.start[k] = start[k];
        ray.end[k] = end[k];
    }
    // The brush test below reads the inverse delta, so it must be computed first.
    CM_ComputeRayInverseDelta(&ray);
    if (hint > 0 && hint <= cm.numBrushes && CM_LineThroughBrush(&ray, &cm.brushes[hint - 1]))
        return hint;
    TraceQuery tw;
    CM_SetupPointQuery(&tw, start, end, contentMask);
    TraceResult result{};
    result.fraction = 1.0f;
    // Without a list the whole world is walked. With one, only its entries are tested, so the list
    // must already hold everything the segment could meet.
    if (listCount <= 0)
        return cm.nodes ? CM_SightThroughTree(&tw, 0, tw.ray.start, tw.ray.end, &result) : 0;
    for (int i = 0; i < listCount; ++i)
    {
        if (!list[i].isBrush)
        {
            const auto *node = static_cast<const CollisionAabbTree *>(list[i].item);
            if (!(cm.materials[node->materialNum].contents & contentMask))
                continue;
            bool overlaps = true;
            for (int k = 0; k < 3; ++k)
            {
                // The segment's own bounds on this axis, whichever way it runs: from 10 to -5
                // gives lo = -5 and hi = 10. Merely touching the tree's box counts as overlap.
                const float lo = start[k] < end[k] ? start[k] : end[k];
                const float hi = start[k] < end[k] ? end[k] : start[k];
                if (node->origin[k] + node->halfExtents[k] < lo || node->origin[k] - node->halfExtents[k] > hi)
                    overlaps = false;
            }
            if (!overlaps)
                continue;
            CM_ClipTraceToAabbTree(&tw, node, &result);
            if (result.fraction < 1.0f)
                return cm.numBrushes + 1;
        }
        else
        {
            const auto *brush = static_cast<const ClipBrush *>(list[i].item);
            if (!(brush->contents & contentMask))
                continue;
            // The index comes from pointer subtraction, so a brush in the list must point into
            // cm.brushes.
            if (const int hit = CM_SightThroughBrush(&tw, brush, static_cast<int>(brush - cm.brushes), &result))
                return hit;
        }
    }
    return 0;
}

void CM_TraceRotatedModel(TraceResult *result, const float start[3], const float end[3], const float mins[3],
                          const float maxs[3], ClipHandle handle, int contentMask, const float origin[3],
                          const float axis[3][3])
{
    float ls[3], le[3], lmins[3], lmaxs[3];
    CM_PlacedFrame(start, end, mins, maxs, origin, axis, ls, le, lmins, lmaxs);
    // The result may already hold a nearer hit from another model. Only a hit that shortens the
    // trace here has a normal in the model's frame. Turning an older one would spoil it.
    const float before = result->fraction;
    CM_Trace(result, ls, le, lmins, lmaxs, handle, contentMask);
    if (result->fraction < before)
    {
        // The copy is needed because the loop overwrites the normal while still reading all three
        // components.
        const float n[3] = {result->normal[0], result->normal[1], result->normal[2]};
        // Turns the normal back to world space by weighting the axis rows. With axis[0] = (0, 1,
        // 0), a local normal of (1, 0, 0) becomes (0, 1, 0).
        for (int k = 0; k < 3; ++k)
            result->normal[k] = axis[0][k] * n[0] + axis[1][k] * n[1] + axis[2][k] * n[2];
    }
}

void CM_TraceAgainstPlacedModel(TraceResult *result, const float start[3], const float end[3], const float mins[3],
                                const float maxs[3], ClipHandle handle, int contentMask, const float origin[3],
                                const float angles[3])
{
    // An unrotated model needs no matrix, and its normal is already right for the world. The
    // caller must have set up the result, since its fraction is the limit to beat.
    if (angles[0] == 0.0f && angles[1] == 0.0f && angles[2] == 0.0f)
    {
        float ls[3], le[3], lmins[3], lmaxs[3];
        CM_PlacedFrame(start, end, mins, maxs, origin, nullptr, ls, le, lmins, lmaxs);
        CM_Trace(result, ls, le, lmins, lmaxs, handle, contentMask);
        return;
    }
    float axis[3][3];
    Math_AnglesToAxisMatrix(angles, axis);
    CM_TraceRotatedModel(result, start, end, mins, maxs, handle, contentMask, origin, axis);
}

void CM_NewTraceAgainstPlacedModel(TraceResult *result, const float start[3], const float end[3], const float mins[3],
                                   const float maxs[3], ClipHandle handle, int contentMask, const float origin[3],
                                   const float angles[3])
{
    std::memset(result, 0, sizeof(*result));
    // A fraction left at 0 by the clearing would mean blocked at the start, so it is set to the
    // full length before tracing.
    result->fraction = 1.0f;
    CM_TraceAgainstPlacedModel(result, start, end, mins, maxs, handle, contentMask, origin, angles);
}

int CM_SightTraceAgainstPlacedModel(int hint, const float start[3], const float end[3], const float mins[3],
                                    const float maxs[3], ClipHandle handle, int contentMask, const float origin[3],
                                    const float angles[3])
{
    float ls[3], le[3], lmins[3], lmaxs[3];
    if (angles[0] == 0.0f && angles[1] == 0.0f && angles[2] == 0.0f)
        CM_PlacedFrame(start, end, mins, maxs, origin, nullptr, ls, le, lmins, lmaxs);
    else
    {
        float axis[3][3];
        Math_AnglesToAxisMatrix(angles, axis);
        CM_PlacedFrame(start, end, mins, maxs, origin, axis, ls, le, lmins, lmaxs);
    }
    // No normal is reported, so nothing has to be turned back. The hint passes through unchanged
    // and is used only when the handle is 0.
    return CM_WorldSightTest(hint, ls, le, lmins, lmaxs, handle, contentMask);
}
