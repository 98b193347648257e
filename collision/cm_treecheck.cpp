// Checks of the links of a clip map's BSP node tree, bounding-box trees and
// brush trees, made once when a map loads (from a BSP file or a zone), so
// that every walk of them ends, visits each record once and stays shallow.
#include "collision/collision.h"

#include <vector>

namespace
{
// Records one more link from parent to child: children follow their
// parent, each record has one parent, and no record lies deeper than the
// limit.  depth holds the depth of every record seen so far.
ClipTreeFault CM_LinkChild(std::vector<uint16_t> &depth, std::vector<uint8_t> &named, int parent, int64_t child,
                           int64_t count)
{
    if (child <= parent || child >= count)
        return CLIP_TREE_BAD_CHILD;
    if (named[size_t(child)])
        return CLIP_TREE_SECOND_PARENT;
    named[size_t(child)] = 1;
    if (depth[size_t(parent)] + 1 > CLIP_TREE_MAX_DEPTH)
        return CLIP_TREE_TOO_DEEP;
    depth[size_t(child)] = static_cast<uint16_t>(depth[size_t(parent)] + 1);
    return CLIP_TREE_SOUND;
}
}  // namespace

ClipTreeFault CM_CheckNodeTree(const ClipNode *nodes, int numNodes, int numLeafs, int *badNode)
{
    if (!nodes || numNodes <= 0)
        return CLIP_TREE_SOUND;
    std::vector<uint16_t> depth(size_t(numNodes), 0);
    std::vector<uint8_t> named(size_t(numNodes), 0);
    for (int i = 0; i < numNodes; ++i)
    {
        for (int16_t child : nodes[i].children)
        {
            ClipTreeFault fault = CLIP_TREE_SOUND;
            if (child < 0)
                fault = -1 - child < numLeafs ? CLIP_TREE_SOUND : CLIP_TREE_BAD_CHILD;
            else
                fault = CM_LinkChild(depth, named, i, child, numNodes);
            if (fault != CLIP_TREE_SOUND)
            {
                *badNode = i;
                return fault;
            }
        }
    }
    return CLIP_TREE_SOUND;
}

ClipTreeFault CM_CheckAabbTrees(const CollisionAabbTree *trees, int numTrees, int numPartitions, int *badTree)
{
    if (!trees || numTrees <= 0)
        return CLIP_TREE_SOUND;
    std::vector<uint16_t> depth(size_t(numTrees), 0);
    std::vector<uint8_t> named(size_t(numTrees), 0);
    for (int i = 0; i < numTrees; ++i)
    {
        const CollisionAabbTree &tree = trees[i];
        ClipTreeFault fault = CLIP_TREE_SOUND;
        if (!tree.childCount)
            fault = tree.childOrPartition >= 0 && tree.childOrPartition < numPartitions ? CLIP_TREE_SOUND
                                                                                        : CLIP_TREE_BAD_CHILD;
        for (int k = 0; k < tree.childCount && fault == CLIP_TREE_SOUND; ++k)
            fault = CM_LinkChild(depth, named, i, int64_t(tree.childOrPartition) + k, numTrees);
        if (fault != CLIP_TREE_SOUND)
        {
            *badTree = i;
            return fault;
        }
    }
    return CLIP_TREE_SOUND;
}

ClipTreeFault CM_CheckBrushTrees(const BrushNode *nodes, int numNodes, int *badNode)
{
    if (!nodes || numNodes <= 0)
        return CLIP_TREE_SOUND;
    std::vector<uint16_t> depth(size_t(numNodes), 0);
    std::vector<uint8_t> named(size_t(numNodes), 0);
    for (int i = 0; i < numNodes; ++i)
    {
        const BrushNode &node = nodes[i];
        // List nodes have no children; a node without contents is never
        // descended (node 0 stands for "no brushes").
        if (node.leafBrushCount > 0 || !node.contents)
            continue;
        ClipTreeFault fault = node.axis > 2 ? CLIP_TREE_BAD_CHILD : CLIP_TREE_SOUND;
        if (fault == CLIP_TREE_SOUND && node.leafBrushCount < 0)
            fault = CM_LinkChild(depth, named, i, int64_t(i) + 1, numNodes);
        for (int side = 0; side < 2 && fault == CLIP_TREE_SOUND; ++side)
            fault = CM_LinkChild(depth, named, i, int64_t(i) + node.childStep[side], numNodes);
        if (fault != CLIP_TREE_SOUND)
        {
            *badNode = i;
            return fault;
        }
    }
    return CLIP_TREE_SOUND;
}
