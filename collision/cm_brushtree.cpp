// Leaf brush trees: each leaf's (and brush model's) brush list sorted into a
// small two-way tree along axis-aligned split planes.
#include "collision/cm_local.h"

#include "universal/com_error.h"
#include "universal/com_memory.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <vector>

namespace
{
// The nodes of every tree of the map being loaded; record 0 stands for "no
// tree", so the first node taken has index 1.
std::vector<BrushNode> cm_brushNodePool;
constexpr int BRUSH_NODE_POOL_LIMIT = 4194304 / int(sizeof(BrushNode));

// The split of a list of brushes: for axis 0, 1, 2 and every brush in
// order, its mins then its maxs on the axis is a candidate d.  The brushes
// wholly above d (mins >= d) and wholly below it (maxs <= d) score
// (the smaller group's size - 1) times the smaller of the gaps between the
// groups and the node's bounds; the first best score above 0 wins, split
// halfway between the groups.  The groups' sizes and nearest faces come from
// the faces sorted per axis, so a list costs n log n per axis rather than
// n squared (a leaf may hold 32,767 brushes).
void CMod_ChooseSplit(const uint16_t *list, int count, const float mins[3], const float maxs[3], float *bestScore,
                      int *bestAxis, float *bestDist)
{
    std::vector<float> lowFaces, highFaces;
    lowFaces.reserve(size_t(count));
    highFaces.reserve(size_t(count));
    for (int axis = 0; axis < 3; ++axis)
    {
        // A face that is not a number is in neither group of any candidate.
        lowFaces.clear();
        highFaces.clear();
        for (int j = 0; j < count; ++j)
        {
            const ClipBrush &brush = cm.brushes[list[j]];
            if (!std::isnan(brush.mins[axis]))
                lowFaces.push_back(brush.mins[axis]);
            if (!std::isnan(brush.maxs[axis]))
                highFaces.push_back(brush.maxs[axis]);
        }
        std::sort(lowFaces.begin(), lowFaces.end());
        std::sort(highFaces.begin(), highFaces.end());
        for (int i = 0; i < count; ++i)
        {
            const ClipBrush &candidate = cm.brushes[list[i]];
            for (int pass = 0; pass < 2; ++pass)
            {
                const float d = pass ? candidate.maxs[axis] : candidate.mins[axis];
                if (std::isnan(d))
                    continue;
                const auto above = std::lower_bound(lowFaces.begin(), lowFaces.end(), d);
                const auto belowEnd = std::upper_bound(highFaces.begin(), highFaces.end(), d);
                const int upper = static_cast<int>(lowFaces.end() - above);
                const int lower = static_cast<int>(belowEnd - highFaces.begin());
                const float lowAbove = upper ? *above : FLT_MAX;
                const float highBelow = lower ? *(belowEnd - 1) : -FLT_MAX;
                const int n = (upper < lower ? upper : lower) - 1;
                float score = 0.0f;
                if (n >= 1)
                {
                    const float a = lowAbove - mins[axis];
                    const float b = maxs[axis] - highBelow;
                    score = float(n) * (a < b ? a : b);
                }
                if (score > *bestScore)
                {
                    *bestScore = score;
                    *bestAxis = axis;
                    *bestDist = (highBelow + lowAbove) * 0.5f;
                }
            }
        }
    }
}

int CMod_PartionLeafBrushes_r(uint16_t *list, int count, const float mins[3], const float maxs[3], int depth = 0)
{
    // Splits that do not separate anything (brushes with coordinates that
    // are not finite, or that meet in one plane) would recurse without end.
    if (depth > CLIP_TREE_MAX_DEPTH)
        Com_RaiseError(ERR_DROP, "\025CMod_PartionLeafBrushes_r: brush tree too deep");
    const int nodeIndex = CMod_TakeBrushNode();
    CMod_BrushNodeAt(nodeIndex)->dist = -FLT_MAX;

    float bestScore = 0.0f;
    int bestAxis = -1;
    float bestDist = 0.0f;
    CMod_ChooseSplit(list, count, mins, maxs, &bestScore, &bestAxis, &bestDist);

    if (bestAxis == -1)
    {
        if (count > 0x7fff)
            Com_RaiseError(ERR_DROP, "\025CMod_PartionLeafBrushes_r: leafBrushCount exceeded");
        BrushNode *node = CMod_BrushNodeAt(nodeIndex);
        node->leafBrushCount = static_cast<int16_t>(count);
        int contents = 0;
        for (int i = 0; i < count; ++i)
            contents |= cm.brushes[list[i]].contents;
        node->contents = contents;
        node->brushes = list;
        return nodeIndex;
    }

    const std::vector<uint16_t> copy(list, list + count);
    const int axis = bestAxis;
    const float dist = bestDist;

    int written = 0;
    for (uint16_t b : copy)
        if (cm.brushes[b].mins[axis] < dist && dist < cm.brushes[b].maxs[axis])
            list[written++] = b;
    if (written > 0)
    {
        const int crossing = CMod_PartionLeafBrushes_r(list, written, mins, maxs, depth + 1);
        BrushNode *node = CMod_BrushNodeAt(nodeIndex);
        node->leafBrushCount = -1;
        node->contents = CMod_BrushNodeAt(crossing)->contents;
        list += written;
    }
    {
        BrushNode *node = CMod_BrushNodeAt(nodeIndex);
        node->axis = static_cast<uint8_t>(axis);
        node->dist = dist;
    }
    float gap = FLT_MAX;

    for (int side = 0; side < 2; ++side)
    {
        written = 0;
        for (uint16_t b : copy)
        {
            const ClipBrush &brush = cm.brushes[b];
            if (side == 0 ? brush.mins[axis] >= dist : (brush.mins[axis] < dist && brush.maxs[axis] <= dist))
            {
                list[written++] = b;
                const float g = side == 0 ? brush.mins[axis] - dist : dist - brush.maxs[axis];
                if (g < gap)
                    gap = g;
            }
        }
        float childMins[3] = {mins[0], mins[1], mins[2]};
        float childMaxs[3] = {maxs[0], maxs[1], maxs[2]};
        if (side == 0)
            childMins[axis] = dist + gap;
        else
            childMaxs[axis] = dist - gap;
        const int child = CMod_PartionLeafBrushes_r(list, written, childMins, childMaxs, depth + 1);
        if (child - nodeIndex > 0xffff)
            Com_RaiseError(ERR_DROP, "\025CMod_PartionLeafBrushes_r: child exceeded");
        BrushNode *node = CMod_BrushNodeAt(nodeIndex);
        node->childStep[side] = static_cast<uint16_t>(child - nodeIndex);
        node->contents |= CMod_BrushNodeAt(child)->contents;
        list += written;
    }
    CMod_BrushNodeAt(nodeIndex)->clearance = gap;
    return nodeIndex;
}
}  // namespace

void CMod_BeginBrushNodePool()
{
    cm_brushNodePool.clear();
    cm_brushNodePool.push_back(BrushNode{});
}

BrushNode *CMod_BrushNodeAt(int index) { return &cm_brushNodePool[size_t(index)]; }

int CMod_BrushNodePoolCount() { return static_cast<int>(cm_brushNodePool.size()); }

int CMod_TakeBrushNode()
{
    if (static_cast<int>(cm_brushNodePool.size()) >= BRUSH_NODE_POOL_LIMIT)
        Com_RaiseError(ERR_DROP, "\025CMod_LoadBrushRelated: out of brush tree nodes");
    cm_brushNodePool.push_back(BrushNode{});
    return static_cast<int>(cm_brushNodePool.size()) - 1;
}

void CMod_FinishBrushNodePool()
{
    cm.numBrushNodes = static_cast<int>(cm_brushNodePool.size());
    cm.brushNodes = static_cast<BrushNode *>(Hunk_AllocAlign(cm.numBrushNodes * int(sizeof(BrushNode)), 32));
    std::memcpy(cm.brushNodes, cm_brushNodePool.data(), cm_brushNodePool.size() * sizeof(BrushNode));
    std::memset(&cm.brushNodes[0], 0, sizeof(BrushNode));
    CMod_AbandonBrushNodePool();
}

void CMod_AbandonBrushNodePool()
{
    cm_brushNodePool.clear();
    cm_brushNodePool.shrink_to_fit();
}

void CMod_PartitionLeafBrushes(uint16_t *list, int count, ClipLeaf *leaf)
{
    if (count <= 0)
        return;
    float mins[3] = {FLT_MAX, FLT_MAX, FLT_MAX};
    float maxs[3] = {-FLT_MAX, -FLT_MAX, -FLT_MAX};
    for (int i = 0; i < count; ++i)
    {
        const ClipBrush &brush = cm.brushes[list[i]];
        for (int k = 0; k < 3; ++k)
        {
            if (brush.mins[k] < mins[k])
                mins[k] = brush.mins[k];
            if (brush.maxs[k] > maxs[k])
                maxs[k] = brush.maxs[k];
        }
    }
    for (int k = 0; k < 3; ++k)
    {
        leaf->mins[k] = mins[k] - SURFACE_CLIP_EPSILON;
        leaf->maxs[k] = maxs[k] + SURFACE_CLIP_EPSILON;
    }
    leaf->brushNodeIndex = CMod_PartionLeafBrushes_r(list, count, mins, maxs);
}
