// Checks of the links of a clip map's BSP node tree, bounding-box trees and
// brush trees, made once when a map loads (from a BSP file or a zone), so
// that every walk of them ends, visits each record once and stays shallow.
#include "collision/collision.h"

#include <vector>

namespace
{
// The links seen so far of one table of count records: children follow
// their parent, each record has one parent, and no record lies deeper than
// the limit.
struct TreeLinks
{
    std::vector<uint16_t> depth;
    std::vector<uint8_t> named;
    int64_t count;
};

TreeLinks CM_NewTreeLinks(int count)
{
    return {std::vector<uint16_t>(size_t(count), 0), std::vector<uint8_t>(size_t(count), 0), count};
}

ClipTreeFault CM_LinkTreeChild(TreeLinks *links, int parent, int64_t child)
{
    if (child <= parent || child >= links->count)
        return CLIP_TREE_BAD_CHILD;
    if (links->named[size_t(child)])
        return CLIP_TREE_SECOND_PARENT;
    links->named[size_t(child)] = 1;
    if (links->depth[size_t(parent)] + 1 > CLIP_TREE_MAX_DEPTH)
        return CLIP_TREE_TOO_DEEP;
    links->depth[size_t(child)] = static_cast<uint16_t>(links->depth[size_t(parent)] + 1);
    return CLIP_TREE_SOUND;
}
}  // namespace

ClipTreeFault CM_CheckNodeTree(const ClipNode *nodes, int numNodes, int numLeafs, int *badNode)
{
    if (!nodes || numNodes <= 0)
        return CLIP_TREE_SOUND;
    TreeLinks links = CM_NewTreeLinks(numNodes);
    for (int i = 0; i < numNodes; ++i)
    {
        for (int16_t child : nodes[i].children)
        {
            ClipTreeFault fault = CLIP_TREE_SOUND;
            if (child < 0)
                fault = -1 - child < numLeafs ? CLIP_TREE_SOUND : CLIP_TREE_BAD_CHILD;
            else
                fault = CM_LinkTreeChild(&links, i, child);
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
    TreeLinks links = CM_NewTreeLinks(numTrees);
    for (int i = 0; i < numTrees; ++i)
    {
        const CollisionAabbTree &tree = trees[i];
        ClipTreeFault fault = CLIP_TREE_SOUND;
        if (!tree.childCount)
            fault = tree.childOrPartition >= 0 && tree.childOrPartition < numPartitions ? CLIP_TREE_SOUND
                                                                                        : CLIP_TREE_BAD_CHILD;
        for (int k = 0; k < tree.childCount && fault == CLIP_TREE_SOUND; ++k)
            fault = CM_LinkTreeChild(&links, i, int64_t(tree.childOrPartition) + k);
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
    TreeLinks links = CM_NewTreeLinks(numNodes);
    for (int i = 0; i < numNodes; ++i)
    {
        const BrushNode &node = nodes[i];
        // List nodes have no children; a node without contents is never
        // descended (node 0 stands for "no brushes").
        if (node.leafBrushCount > 0 || !node.contents)
            continue;
        ClipTreeFault fault = node.axis > 2 ? CLIP_TREE_BAD_CHILD : CLIP_TREE_SOUND;
        if (fault == CLIP_TREE_SOUND && node.leafBrushCount < 0)
            fault = CM_LinkTreeChild(&links, i, int64_t(i) + 1);
        for (int side = 0; side < 2 && fault == CLIP_TREE_SOUND; ++side)
            fault = CM_LinkTreeChild(&links, i, int64_t(i) + node.childStep[side]);
        if (fault != CLIP_TREE_SOUND)
        {
            *badNode = i;
            return fault;
        }
    }
    return CLIP_TREE_SOUND;
}

bool CM_CheckAabbTreeRoots(const CollisionAabbTree *trees, int numTrees, const ClipLeaf *leafs, int numLeafs,
                           const ClipModel *models, int numModels, int *badLeaf, int *badModel)
{
    *badLeaf = -1;
    *badModel = -1;
    if (!trees || numTrees <= 0)
        return true;
    // The trees that are another tree's child; childrenBefore[i] counts
    // them among trees 0 to i - 1, so that a run is checked at once.
    std::vector<uint8_t> isChild(size_t(numTrees), 0);
    for (int i = 0; i < numTrees; ++i)
    {
        const CollisionAabbTree &tree = trees[i];
        for (int k = 0; k < tree.childCount; ++k)
        {
            const int64_t child = int64_t(tree.childOrPartition) + k;
            if (child >= 0 && child < numTrees)
                isChild[size_t(child)] = 1;
        }
    }
    std::vector<int32_t> childrenBefore(size_t(numTrees) + 1, 0);
    for (int i = 0; i < numTrees; ++i)
        childrenBefore[size_t(i) + 1] = childrenBefore[size_t(i)] + isChild[size_t(i)];
    const auto namesChild = [&](const ClipLeaf &leaf) {
        const int64_t first = leaf.firstCollAabbIndex;
        const int64_t end = first + leaf.collAabbCount;
        if (!leaf.collAabbCount || end > numTrees)
            return false;
        return childrenBefore[size_t(end)] > childrenBefore[size_t(first)];
    };
    for (int i = 0; leafs && i < numLeafs && *badLeaf < 0; ++i)
    {
        if (namesChild(leafs[i]))
            *badLeaf = i;
    }
    for (int i = 0; models && i < numModels && *badModel < 0; ++i)
    {
        if (namesChild(models[i].leaf))
            *badModel = i;
    }
    return *badLeaf < 0 && *badModel < 0;
}
