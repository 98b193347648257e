// The static world for physics: the world brushes and terrain triangle
// groups of the loaded clip map that lie in a box (or that a sphere swept
// along a segment may touch), handed one by one to a collision-geometry
// visitor.
#include "physobjects/phys_obj_local.h"

#include "universal/com_math.h"

#include <algorithm>
#include <cmath>

namespace
{
// The lists of both queries are fixed stack arrays in the two entry points, and each cap is handed
// to its leaf walk as maxCount.
constexpr int32_t PHYS_MAX_BOX_LEAFS = 1024;
constexpr int32_t PHYS_MAX_SEGMENT_LEAFS = 256;
// Added to the sphere's radius at the brush tree's split planes.
constexpr float PHYS_SEGMENT_SPLIT_SLACK = 0.125f;
// Start and end distances from a plane that differ by no more than this are not divided by, and
// both children then get the whole segment.
constexpr float PHYS_SEGMENT_PARALLEL = 1.0f / 2097152.0f;  // 2^-21

// In a segment query mins and maxs bound only the path of the sphere's centre; the radius is added
// to the tested boxes instead.
struct StaticWorldQuery
{
    colgeom_visitor_t *visitor;
    float mins[3];
    float maxs[3];
    int32_t mask;
    // Shared by every leaf of one query, so that a partition reached through several leaves is
    // handed over once.
    TraceScratch stamp;
    // A segment query: a sphere of radius swept from start by delta.
    bool segment;
    float start[3];
    float delta[3];
    float radius;
};

// Boxes that only touch count as overlapping: a maximum of 10 against a minimum of 10 passes.
bool BoxesOverlap(const float aMins[3], const float aMaxs[3], const float bMins[3], const float bMaxs[3])
{
    for (int j = 0; j < 3; j++)
    {
        if (aMaxs[j] < bMins[j] || bMaxs[j] < aMins[j])
            return false;
    }
    return true;
}

// Whether a world box may meet the query: it overlaps the box, and for a
// segment query the box grown by the radius also passes two separating-axis
// tests with the segment's direction.
bool Reaches(const StaticWorldQuery &q, const float mins[3], const float maxs[3])
{
    if (!q.segment)
        return BoxesOverlap(mins, maxs, q.mins, q.maxs);
    float c[3], h[3], grownMins[3], grownMaxs[3];
    for (int j = 0; j < 3; j++)
    {
        grownMins[j] = mins[j] - q.radius;
        grownMaxs[j] = maxs[j] + q.radius;
        c[j] = (grownMins[j] + grownMaxs[j]) * 0.5f;
        h[j] = (grownMaxs[j] - grownMins[j]) * 0.5f;
    }
    if (!BoxesOverlap(grownMins, grownMaxs, q.mins, q.maxs))
        return false;
    const float *s = q.start;
    const float *d = q.delta;
    // The path's bounds alone are too coarse for a diagonal. With start (0,0), delta (10,10) and a
    // grown box centred at (8,2) with half size 1, the boxes overlap, but 60 > 20 rejects it. With
    // a zero delta both sides are 0, so the overlap test alone decides. The x/z pair is not
    // tested, so true means only that the box may be touched.
    if (std::fabs(d[1] * (s[0] - c[0]) - d[0] * (s[1] - c[1])) > h[0] * std::fabs(d[1]) + h[1] * std::fabs(d[0]))
        return false;
    return std::fabs(d[2] * (s[1] - c[1]) - d[1] * (s[2] - c[2])) <= h[1] * std::fabs(d[2]) + h[2] * std::fabs(d[1]);
}

// Brushes carry no visit stamp, so one listed in several leaves reaches the visitor once for each;
// the visitor has to cope with repeats.
void VisitLeafBrushes(const StaticWorldQuery &q, const BrushNode *node)
{
    for (int i = 0; i < node->leafBrushCount; i++)
    {
        const uint16_t index = node->brushes[i];
        if (index >= cm.numBrushes)
            continue;
        const ClipBrush *brush = &cm.brushes[index];
        if ((brush->contents & q.mask) && Reaches(q, brush->mins, brush->maxs))
            q.visitor->visit_brush(brush);
    }
}

// What a brush-tree node is before its split: false when the walk ends at
// it (no matching contents, or a leaf list, whose brushes are visited).
bool ReachesSplit(const StaticWorldQuery &q, const BrushNode *node)
{
    if (!(node->contents & q.mask))
        return false;
    // A positive count marks a leaf list, while zero or less marks a split. A negative count also
    // means that a further subtree starts at the next node, which the callers must walk before
    // they step away.
    if (node->leafBrushCount <= 0)
        return true;
    VisitLeafBrushes(q, node);
    return false;
}

// Recurses into one child and loops on to the other. Child steps are offsets from the current
// node, not indices into the node array.
void WalkBrushTree(const StaticWorldQuery &q, const BrushNode *node)
{
    while (ReachesSplit(q, node))
    {
        if (node->leafBrushCount < 0)
            WalkBrushTree(q, node + 1);
        const int axis = node->axis;
        // With a split at 64, a box from 65 to 100 takes child 0 alone, one from 0 to 50 takes
        // child 1 alone, and one from 64 to 100 takes both.
        if (q.mins[axis] > node->dist)
        {
            node += node->childStep[0];
            continue;
        }
        if (node->dist <= q.maxs[axis])
            WalkBrushTree(q, node + node->childStep[0]);
        node += node->childStep[1];
    }
}

void WalkAabbTree(const StaticWorldQuery &q, const CollisionAabbTree *tree)
{
    float mins[3];
    float maxs[3];
    for (int j = 0; j < 3; j++)
    {
        mins[j] = tree->origin[j] - tree->halfExtents[j];
        maxs[j] = tree->origin[j] + tree->halfExtents[j];
    }
    if (!Reaches(q, mins, maxs))
        return;
    // The field childOrPartition has two meanings: the index of the first of childCount adjacent
    // trees, or, without children, a partition index.
    if (tree->childCount)
    {
        for (int i = 0; i < tree->childCount; i++)
        {
            const int32_t child = tree->childOrPartition + i;
            if (child >= 0 && child < cm.numAabbTrees)
                WalkAabbTree(q, &cm.aabbTrees[child]);
        }
        return;
    }
    const int32_t partition = tree->childOrPartition;
    if (partition < 0 || partition >= cm.numPartitions)
        return;
    // Stamped only after the bounds test has passed, so a rejected tree does not hide the
    // partition from another tree that shares it.
    int32_t &visited = q.stamp.partitionVisitStamps[partition];
    if (visited == q.stamp.visitCount)
        return;
    visited = q.stamp.visitCount;
    q.visitor->visit_triangle_group(tree);
}

// A point of a sub-segment: its position and its fraction along the segment.
struct SegmentPoint
{
    float v[4];
};

// The fraction is interpolated along with the position, so it stays relative to the whole segment:
// halfway between 0.5 and 1 gives 0.75.
SegmentPoint PointAt(const SegmentPoint &a, const SegmentPoint &b, float f)
{
    SegmentPoint p;
    for (int j = 0; j < 4; j++)
        p.v[j] = a.v[j] + f * (b.v[j] - a.v[j]);
    return p;
}

// Takes start by value because the loop moves it forward as the near parts are dealt with.
void WalkBrushTreeAlongSegment(const StaticWorldQuery &q, const BrushNode *node, SegmentPoint start,
                               const SegmentPoint &end)
{
    while (ReachesSplit(q, node))
    {
        if (node->leafBrushCount < 0)
            WalkBrushTreeAlongSegment(q, node + 1, start, end);
        const int axis = node->axis;
        const float d1 = start.v[axis] - node->dist;
        const float d2 = end.v[axis] - node->dist;
        // Half-width of the band around the plane in which the sphere may concern both children;
        // the node's clearance narrows it.
        const float w = q.radius + PHYS_SEGMENT_SPLIT_SLACK - node->clearance;
        if (std::min(d1, d2) >= w)
        {
            node += node->childStep[0];
            continue;
        }
        if (std::max(d1, d2) <= -w)
        {
            node += node->childStep[1];
            continue;
        }
        if (start.v[3] >= 1.0f)
            return;
        int nearChild = 0;
        float nearFraction = 1.0f;
        float farFraction = 0.0f;
        if (std::fabs(d1 - d2) > PHYS_SEGMENT_PARALLEL)
        {
            const float inverse = 1.0f / (d1 - d2);
            nearChild = d1 > d2 ? 0 : 1;
            // The two parts overlap across the band. With d1 = 30, d2 = -10 and w = 4, the near
            // child gets fractions 0 to 0.85 and the far child 0.65 to 1, which are the points at
            // distance -4 and 4.
            nearFraction = (d1 > d2 ? d1 + w : d1 - w) * inverse;
            farFraction = (d1 > d2 ? d1 - w : d1 + w) * inverse;
        }
        // An end inside the band can push the near fraction above 1, and a start inside it can
        // push the far one below 0; the clamps keep both parts within the segment.
        nearFraction = std::min(nearFraction, 1.0f);
        farFraction = std::max(farFraction, 0.0f);
        // Must run before start and node are changed below, as it needs the old values of both.
        WalkBrushTreeAlongSegment(q, node + node->childStep[nearChild], start, PointAt(start, end, nearFraction));
        start = PointAt(start, end, farFraction);
        node += node->childStep[1 - nearChild];
    }
}

// One leaf of either query: its brush tree, then its terrain's AABB trees.
void VisitLeaf(const StaticWorldQuery &q, const ClipLeaf &leaf)
{
    // Index 0 counts as having no brush tree. The leaf's bounds gate only the brushes; terrain
    // trees test their own bounds.
    if ((leaf.brushContentsUnion & q.mask) && leaf.brushNodeIndex > 0 && leaf.brushNodeIndex < cm.numBrushNodes &&
        Reaches(q, leaf.mins, leaf.maxs))
    {
        const BrushNode *root = &cm.brushNodes[leaf.brushNodeIndex];
        if (q.segment)
        {
            SegmentPoint start = {{q.start[0], q.start[1], q.start[2], 0.0f}};
            SegmentPoint end = {{q.start[0] + q.delta[0], q.start[1] + q.delta[1], q.start[2] + q.delta[2], 1.0f}};
            WalkBrushTreeAlongSegment(q, root, start, end);
        }
        else
        {
            WalkBrushTree(q, root);
        }
    }
    if (!(leaf.terrainContentsUnion & q.mask))
        return;
    for (int k = 0; k < leaf.collAabbCount; k++)
    {
        const int index = leaf.firstCollAabbIndex + k;
        if (index >= cm.numAabbTrees)
            break;
        const CollisionAabbTree *tree = &cm.aabbTrees[index];
        // The material is checked on the listed tree only, and its children are walked without
        // another contents test.
        if (tree->materialNum < cm.numMaterials && (cm.materials[tree->materialNum].contents & q.mask))
            WalkAabbTree(q, tree);
    }
}

bool HasWorld() { return cm.leafs && cm.numLeafs && cm.nodes && cm.numNodes; }
}  // namespace

void Phys_VisitStaticWorldInBox(colgeom_visitor_t *visitor, const float mins[3], const float maxs[3],
                                int32_t contentMask)
{
    if (!HasWorld())
        return;
    // Zeroing leaves segment false, which selects the plain box test and the box walk.
    StaticWorldQuery q = {};
    q.visitor = visitor;
    Math_CopyVec3(mins, q.mins);
    Math_CopyVec3(maxs, q.maxs);
    q.mask = contentMask;

    uint16_t leafs[PHYS_MAX_BOX_LEAFS];
    BoxLeafsQuery leafQuery = {};
    leafQuery.maxCount = PHYS_MAX_BOX_LEAFS;
    leafQuery.list = leafs;
    Math_CopyVec3(mins, leafQuery.mins);
    Math_CopyVec3(maxs, leafQuery.maxs);
    leafQuery.lastLeaf = 0;
    CM_ListLeafsInBox_r(&leafQuery, 0);
    if (!leafQuery.count)
        return;
    CM_NewTraceStamp(&q.stamp);
    // The terrain walk writes through this array, so it cannot go on without it. With no
    // partitions the walk returns before it touches the array, and brushes can still be visited.
    if (!q.stamp.partitionVisitStamps && cm.numPartitions > 0)
        return;

    for (int i = 0; i < leafQuery.count; i++)
    {
        if (leafs[i] < cm.numLeafs)
            VisitLeaf(q, cm.leafs[leafs[i]]);
    }
}

void Phys_VisitStaticWorldAlongSegment(colgeom_visitor_t *visitor, const float start[3], const float end[3],
                                       float radius, int32_t contentMask)
{
    if (!HasWorld())
        return;
    int32_t leafs[PHYS_MAX_SEGMENT_LEAFS];
    SegmentLeafsQuery leafQuery = {};
    leafQuery.maxCount = PHYS_MAX_SEGMENT_LEAFS;
    leafQuery.list = leafs;
    CM_SegmentLeafnums_r(start, end, radius, 0, &leafQuery);
    if (!leafQuery.count)
        return;
    StaticWorldQuery q = {};
    q.visitor = visitor;
    q.mask = contentMask;
    CM_NewTraceStamp(&q.stamp);
    if (!q.stamp.partitionVisitStamps && cm.numPartitions > 0)
        return;
    q.segment = true;
    q.radius = radius;
    for (int j = 0; j < 3; j++)
    {
        // Left without the radius on purpose: Reaches grows each box by it, and adding it here
        // would count it twice.
        q.mins[j] = std::min(start[j], end[j]);
        q.maxs[j] = std::max(start[j], end[j]);
        q.start[j] = start[j];
        q.delta[j] = end[j] - start[j];
    }
    for (int i = 0; i < leafQuery.count; i++)
    {
        if (leafs[i] >= 0 && leafs[i] < cm.numLeafs)
            VisitLeaf(q, cm.leafs[leafs[i]]);
    }
}

// Clears the counts only; the remembered box and mask, which decide whether query_box gathers
// again, keep their values.
void static_colgeom_visitor_t::reset()
{
    groupCount = 0;
    brushCount = 0;
}

// Needs no search for duplicates, since the walk's partition stamps already prevent them. Groups
// beyond the capacity are dropped.
void static_colgeom_visitor_t::visit_triangle_group(const void *group)
{
    if (groupCount < PHYS_STATIC_VISITOR_CAPACITY)
        groups[groupCount++] = group;
}

// Searches the list first because the same brush can arrive from several leaves.
void static_colgeom_visitor_t::visit_brush(const void *brush)
{
    if (brushCount >= PHYS_STATIC_VISITOR_CAPACITY)
        return;
    for (int i = 0; i < brushCount; i++)
    {
        if (brushes[i] == brush)
            return;
    }
    brushes[brushCount++] = brush;
}

// Gathers for a box widened by extents and keeps the result while later boxes stay strictly inside
// it with the same mask. A box from 0 to 10 with extents 5 stores -5 to 15: 3 to 13 then reuses
// the lists, 3 to 15 gathers again. The lists can therefore hold items outside the requested box.
void static_colgeom_visitor_t::query_box(const float mins[3], const float maxs[3], int32_t mask, const float extents[3])
{
    bool inside = mask == contentMask;
    for (int j = 0; inside && j < 3; j++)
        inside = boxMins[j] < mins[j] && maxs[j] < boxMaxs[j];
    if (inside)
        return;
    for (int j = 0; j < 3; j++)
    {
        boxMins[j] = mins[j] - extents[j];
        boxMaxs[j] = maxs[j] + extents[j];
    }
    contentMask = mask;
    // The visits below append, so the old entries must go first.
    reset();
    Phys_VisitStaticWorldInBox(this, boxMins, boxMaxs, mask);
}
