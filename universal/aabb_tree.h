// Builds a tree of axis-aligned bounding boxes over items that each have a
// box, for fast spatial queries.  The model code builds the collision trees of
// its surfaces with it (2-byte triangle indices as items).  Split planes come
// from a sweep over the sorted box bounds; the items are sorted into the order
// of the tree's leaves and the tree is written as a flat array of nodes whose
// children are contiguous.  Nodes hold no boxes: the caller computes them
// from the reordered item boxes.
#pragma once

#include "universal/base.h"

struct AabbTreeNode
{
    int32_t firstItem;  // index into the reordered items
    int32_t itemCount;
    int32_t firstChild;  // index into the nodes
    int32_t childCount;  // 0 for a leaf, else 2 to 9
};
static_assert(sizeof(AabbTreeNode) == 16);

// The caller fills it; the builder writes the nodes and reorders the arrays.
struct AabbTreeBuild
{
    void *items;  // any record type
    int32_t itemCount;
    int32_t itemSize;       // bytes per item
    int32_t permuteBounds;  // reorder mins and maxs together with the items
    float (*mins)[3];       // lower corner of each item's box
    float (*maxs)[3];       // upper corner of each item's box
    AabbTreeNode *nodes;
    int32_t maxNodes;
    // A split whose low, straddling or high part holds fewer items than this
    // has its straddling items redistributed.
    int32_t minPartCount;
    // A node with this many items or fewer is a leaf.
    int32_t maxLeafItems;
};

// Returns the number of nodes used (at least 1).  Needing more than maxNodes
// raises a drop error; the caller's storage is then left partly written.
// One build at a time.
int AABB_BuildTree(AabbTreeBuild *build);
void AABB_SplitNode(AabbTreeNode *node, AabbTreeBuild *build, int32_t *order);
void AABB_AddChildNodes(AabbTreeNode *parent, AabbTreeBuild *build, int32_t *order, int start, int count);
// Chooses a split of order[0 .. count-1] and partitions it: order[0 .. k-1]
// lies below the plane, order[k .. j-1] straddles it, order[j ..] lies above.
bool AABB_FindSplit(int count, AabbTreeBuild *build, int32_t *order, int *k, int *j);
int AABB_CompareFloats(const void *a, const void *b);
