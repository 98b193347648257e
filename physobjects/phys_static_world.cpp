// The static world for physics: the world brushes and terrain triangle
// groups of the loaded clip map that lie in a box, handed one by one to a
// collision-geometry visitor.
#include "physobjects/phys_obj_local.h"

#include "universal/com_math.h"

namespace
{
constexpr int32_t PHYS_MAX_BOX_LEAFS = 1024;

struct StaticWorldQuery
{
    colgeom_visitor_t *visitor;
    float mins[3];
    float maxs[3];
    int32_t mask;
    TraceScratch stamp;
};

bool BoxesOverlap(const float aMins[3], const float aMaxs[3], const float bMins[3], const float bMaxs[3])
{
    for (int j = 0; j < 3; j++)
    {
        if (aMaxs[j] < bMins[j] || bMaxs[j] < aMins[j])
            return false;
    }
    return true;
}

void WalkBrushTree(const StaticWorldQuery &q, const BrushNode *node)
{
    for (;;)
    {
        if (!(node->contents & q.mask))
            return;
        if (node->leafBrushCount > 0)
        {
            for (int i = 0; i < node->leafBrushCount; i++)
            {
                const uint16_t index = node->brushes[i];
                if (index >= cm.numBrushes)
                    continue;
                const ClipBrush *brush = &cm.brushes[index];
                if ((brush->contents & q.mask) && BoxesOverlap(brush->mins, brush->maxs, q.mins, q.maxs))
                    q.visitor->visit_brush(brush);
            }
            return;
        }
        if (node->leafBrushCount < 0)
            WalkBrushTree(q, node + 1);
        const int axis = node->axis;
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
    if (!BoxesOverlap(mins, maxs, q.mins, q.maxs))
        return;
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
    int32_t &visited = q.stamp.partitionVisitStamps[partition];
    if (visited == q.stamp.visitCount)
        return;
    visited = q.stamp.visitCount;
    q.visitor->visit_triangle_group(tree);
}
}  // namespace

void Phys_VisitStaticWorldInBox(colgeom_visitor_t *visitor, const float mins[3], const float maxs[3],
                                int32_t contentMask)
{
    if (!cm.leafs || !cm.numLeafs || !cm.nodes || !cm.numNodes)
        return;
    StaticWorldQuery q;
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
    if (!q.stamp.partitionVisitStamps && cm.numPartitions > 0)
        return;

    for (int i = 0; i < leafQuery.count; i++)
    {
        if (leafs[i] >= cm.numLeafs)
            continue;
        const ClipLeaf &leaf = cm.leafs[leafs[i]];
        if ((leaf.brushContentsUnion & contentMask) && leaf.brushNodeIndex > 0 &&
            leaf.brushNodeIndex < cm.numBrushNodes && BoxesOverlap(leaf.mins, leaf.maxs, mins, maxs))
            WalkBrushTree(q, &cm.brushNodes[leaf.brushNodeIndex]);
        if (!(leaf.terrainContentsUnion & contentMask))
            continue;
        for (int k = 0; k < leaf.collAabbCount; k++)
        {
            const int index = leaf.firstCollAabbIndex + k;
            if (index >= cm.numAabbTrees)
                break;
            const CollisionAabbTree *tree = &cm.aabbTrees[index];
            if (tree->materialNum < cm.numMaterials && (cm.materials[tree->materialNum].contents & contentMask))
                WalkAabbTree(q, tree);
        }
    }
}

void static_colgeom_visitor_t::reset()
{
    groupCount = 0;
    brushCount = 0;
}

void static_colgeom_visitor_t::visit_triangle_group(const void *group)
{
    if (groupCount < PHYS_STATIC_VISITOR_CAPACITY)
        groups[groupCount++] = group;
}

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
    reset();
    Phys_VisitStaticWorldInBox(this, boxMins, boxMaxs, mask);
}
