// The entity sector tree: a two-dimensional tree of 1,024 nodes over the
// world's horizontal extent that holds the linked entities and the static
// models, split lazily and pruned when nodes empty.
#include "collision/cm_local.h"
#include "universal/com_math.h"

#include "animation/animation.h"
#include "universal/com_print.h"
#include "universal/con_channels.h"

#include <cstring>

// Entities and static models are pushed down from the root to the deepest existing node whose
// plane they clear, and are listed there. Linking ORs contents into each node on the way down, so
// the queries and line walks can drop a whole branch on one mask test. Unlinking returns emptied
// nodes to the pool and recomputes the masks up to the root. All of it works on this one tree, so
// CM_BuildSectorTree must run before anything is linked or queried.
SectorTree cm_sectorTree;
bool cm_sectorSkipsClosedLeaves = true;

namespace
{
// Index 0 stands for "no node" in child, parent and sector fields, so the usable nodes start at 1.
constexpr uint16_t SECTOR_ROOT = 1;

SectorNode &Node(int index) { return cm_sectorTree.nodes[index]; }

// 0 or 1 for the child that takes the bounds, -1 when they cross or touch
// the node's plane.
int CM_SectorSide(const SectorNode &node, const float mins[3], const float maxs[3])
{
    // Side 0 is the half above the plane. Both tests are strict: with dist 100, bounds of 101 to
    // 120 go to child 0, while 100 to 120 touch the plane and stay in the node.
    if (mins[node.axis] > node.dist)
        return 0;
    if (maxs[node.axis] < node.dist)
        return 1;
    return -1;
}

// Halves the longer side, y on a tie. A region 4096 by 2048 starting at the origin gives axis 0
// and dist 2048, if 4096 is above the minimum. On false, axis and dist are left unset.
bool CM_SplitRegion(const float regionMins[2], const float regionMaxs[2], uint16_t *axis, float *dist)
{
    const float sx = regionMaxs[0] - regionMins[0];
    const float sy = regionMaxs[1] - regionMins[1];
    const int a = sy >= sx ? 1 : 0;
    if ((a ? sy : sx) <= SECTOR_MIN_SPLIT_SIZE)
        return false;
    *axis = static_cast<uint16_t>(a);
    *dist = (regionMaxs[a] + regionMins[a]) * 0.5f;
    return true;
}

// Child 0 lies above the plane, so it raises the minimum; child 1 lowers the maximum.
void CM_NarrowRegion(const SectorNode &node, int side, float regionMins[2], float regionMaxs[2])
{
    if (side == 0)
        regionMins[node.axis] = node.dist;
    else
        regionMaxs[node.axis] = node.dist;
}

// A static model without a model yields 0, which keeps it out of the tree.
int CM_StaticModelContents(int index)
{
    const StaticModel &model = cm.staticModels[index];
    return model.model ? XModel_SurfaceContents(model.model) : 0;
}

// Combines the game entity's own contents with those stored at link time, the same two sources
// that linking ORs into the nodes.
int CM_EntityTreeContents(int entityNum)
{
    SvSectorLink link = SV_SvEntitySectorLink(SV_SvEntityForNum(entityNum));
    return SV_GEntityContents(entityNum) | *link.contents;
}

// Inserts into a node's list of entity numbers + 1 in ascending order.
void CM_InsertEntityInNode(int nodeIndex, int entityNum)
{
    // The slot points at either the node's head or the previous entity's link, so inserting at the
    // front needs no special case. With entities 3 and 8 listed as 4 and 9, adding 5 stops at the
    // slot holding 9 and puts 6 there.
    uint16_t *slot = &Node(nodeIndex).firstEntity;
    while (*slot && *slot - 1 < entityNum)
        slot = SV_SvEntitySectorLink(SV_SvEntityForNum(*slot - 1)).nextEntityInSector;
    // The entity must not be in this list already: the walk would stop on its own entry and its
    // link would then point to itself, an endless list.
    SvSectorLink link = SV_SvEntitySectorLink(SV_SvEntityForNum(entityNum));
    *link.nextEntityInSector = *slot;
    *slot = static_cast<uint16_t>(entityNum + 1);
}

// Unhooks the entity and clears its link; an entity that is not in the list changes nothing. The
// caller updates the entity's sector and the node masks.
void CM_RemoveEntityFromNode(int nodeIndex, int entityNum)
{
    uint16_t *slot = &Node(nodeIndex).firstEntity;
    while (*slot)
    {
        SvSectorLink link = SV_SvEntitySectorLink(SV_SvEntityForNum(*slot - 1));
        if (*slot - 1 == entityNum)
        {
            *slot = *link.nextEntityInSector;
            *link.nextEntityInSector = 0;
            return;
        }
        slot = link.nextEntityInSector;
    }
}

// Keeps the list in ascending order of index + 1, like the entity list, with the links held in the
// static models themselves. The model must not be listed here yet.
void CM_InsertStaticModelInNode(int nodeIndex, int modelIndex)
{
    uint16_t *slot = &Node(nodeIndex).firstStaticModel;
    while (*slot && *slot - 1 < modelIndex)
        slot = &cm.staticModels[*slot - 1].nextInSector;
    cm.staticModels[modelIndex].nextInSector = *slot;
    *slot = static_cast<uint16_t>(modelIndex + 1);
}

// Used to move a model to a child. The node's contents mask is left alone, since the model remains
// below this node.
void CM_RemoveStaticModelFromNode(int nodeIndex, int modelIndex)
{
    uint16_t *slot = &Node(nodeIndex).firstStaticModel;
    while (*slot)
    {
        if (*slot - 1 == modelIndex)
        {
            *slot = cm.staticModels[modelIndex].nextInSector;
            cm.staticModels[modelIndex].nextInSector = 0;
            return;
        }
        slot = &cm.staticModels[*slot - 1].nextInSector;
    }
}

// The child on a side, created when the pool and the region allow.
int CM_ChildOrCreate(int nodeIndex, int side, const float regionMins[2], const float regionMaxs[2])
{
    if (Node(nodeIndex).children[side])
        return Node(nodeIndex).children[side];
    uint16_t axis;
    float dist;
    const int child = cm_sectorTree.firstFree;
    // The region is the one the child will cover, and its split becomes the child's plane. Nothing
    // has been taken from the pool yet, so a refusal needs no undoing.
    if (!child || !CM_SplitRegion(regionMins, regionMaxs, &axis, &dist))
        return 0;
    // A free node keeps the index of the next free one in its parent field, so this must be read
    // before the memset wipes it.
    cm_sectorTree.firstFree = Node(child).parent;
    std::memset(&Node(child), 0, sizeof(SectorNode));
    Node(child).axis = axis;
    Node(child).dist = dist;
    Node(child).parent = static_cast<uint16_t>(nodeIndex);
    Node(nodeIndex).children[side] = static_cast<uint16_t>(child);
    return child;
}

// Moves the node's entities and static models down by one level where they clear its plane. The
// children are not processed in turn; their contents move further when a later insertion stops at
// them.
void CM_InsertIntoSectorTree(int nodeIndex, const float regionMins[2], const float regionMaxs[2])
{
    // A node without children takes one only when a node is free and the
    // region splits; neither changes while no child is made, so when one of
    // them fails every entity and static model of the node stays where it
    // is, and the walks below would leave everything as it is.
    if (cm_sectorSkipsClosedLeaves && !Node(nodeIndex).children[0] && !Node(nodeIndex).children[1])
    {
        uint16_t axis;
        float dist;
        if (!cm_sectorTree.firstFree || !CM_SplitRegion(regionMins, regionMaxs, &axis, &dist))
            return;
    }
    for (uint16_t next = Node(nodeIndex).firstEntity; next;)
    {
        const int entityNum = next - 1;
        SvEntity *svEntity = SV_SvEntityForNum(entityNum);
        SvSectorLink link = SV_SvEntitySectorLink(svEntity);
        // Fetched before the move, because removal clears this link and insertion rewrites it for
        // the child's list.
        next = *link.nextEntityInSector;
        // Uses the bounds stored in the link, so the caller must have stored the current ones
        // first.
        const int side = CM_SectorSide(Node(nodeIndex), link.mins, link.maxs);
        if (side < 0)
            continue;
        const int child = CM_ChildOrCreate(nodeIndex, side, regionMins, regionMaxs);
        if (!child)
            continue;
        CM_RemoveEntityFromNode(nodeIndex, entityNum);
        *link.sector = static_cast<uint16_t>(child);
        CM_InsertEntityInNode(child, entityNum);
        // Only the child's mask needs the new bits; the nodes above got them when the entity was
        // linked.
        Node(child).entityContents |= SV_GEntityContents(entityNum) | *link.contents;
    }
    for (uint16_t next = Node(nodeIndex).firstStaticModel; next;)
    {
        const int index = next - 1;
        const StaticModel &model = cm.staticModels[index];
        // Read before the model changes lists, for the same reason as with the entities.
        next = model.nextInSector;
        const int side = CM_SectorSide(Node(nodeIndex), model.absmin, model.absmax);
        if (side < 0)
            continue;
        const int child = CM_ChildOrCreate(nodeIndex, side, regionMins, regionMaxs);
        if (!child)
            continue;
        CM_RemoveStaticModelFromNode(nodeIndex, index);
        CM_InsertStaticModelInNode(child, index);
        Node(child).staticModelContents |= CM_StaticModelContents(index);
    }
}

// Descends from the root with the bounds, ORing contents on the way; returns
// the stopping node, narrows the region and tells whether the bounds stay
// because they cross or touch that node's plane.
int CM_DescendSectors(const float mins[3], const float maxs[3], int contents, bool entity, float regionMins[2],
                      float regionMaxs[2], bool *crosses)
{
    regionMins[0] = cm_sectorTree.mins[0];
    regionMins[1] = cm_sectorTree.mins[1];
    regionMaxs[0] = cm_sectorTree.maxs[0];
    regionMaxs[1] = cm_sectorTree.maxs[1];
    int nodeIndex = SECTOR_ROOT;
    *crosses = false;
    for (;;)
    {
        SectorNode &node = Node(nodeIndex);
        (entity ? node.entityContents : node.staticModelContents) |= contents;
        const int side = CM_SectorSide(node, mins, maxs);
        if (side < 0)
        {
            *crosses = true;
            return nodeIndex;
        }
        // Narrowed before the child is looked up, so when the child is missing the region handed
        // back is already the half that child would cover.
        CM_NarrowRegion(node, side, regionMins, regionMaxs);
        if (!node.children[side])
            return nodeIndex;
        nodeIndex = node.children[side];
    }
}

void CM_AreaEntitiesInNode(int nodeIndex, const float mins[3], const float maxs[3], int *list, int maxCount, int mask,
                           int *count)
{
    while (nodeIndex)
    {
        const SectorNode &node = Node(nodeIndex);
        // A node's mask includes the contents of everything below it, so no shared bit means the
        // whole branch can be dropped.
        if (!(node.entityContents & mask))
            return;
        // The server follows the node's list itself: one call per node.
        if (!SV_AreaEntitiesInNodeList(node.firstEntity, mins, maxs, mask, list, maxCount, count))
        {
            Com_PrintDeveloperToChannel(CON_CHANNEL_SYSTEM, "CM_AreaEntities: MAXCOUNT\n");
            return;
        }
        const int axis = node.axis;
        // Entities touching the plane are in this node's own list, so a query that merely touches
        // it needs one child. With dist 100, a query of 100 to 150 visits child 0 alone, as child
        // 1 holds entities that end below 100.
        if (maxs[axis] > node.dist)
        {
            if (mins[axis] < node.dist)
            {
                // Recurses for child 0 and loops on for child 1, both adding to the same list and
                // count.
                CM_AreaEntitiesInNode(node.children[0], mins, maxs, list, maxCount, mask, count);
                nodeIndex = node.children[1];
            }
            else
                nodeIndex = node.children[0];
        }
        else
        {
            // Reached with maxs at or below the plane, so this holds when the query is flat and
            // lies exactly on it; neither child can hold anything touching it.
            if (mins[axis] >= node.dist)
                return;
            nodeIndex = node.children[1];
        }
    }
}
}  // namespace

// Clears the tree, chains the free nodes and inserts the static models. The sector numbers in the
// entities' links are not reset here.
void CM_BuildSectorTree()
{
    std::memset(&cm_sectorTree, 0, sizeof(cm_sectorTree));
    CM_GetClipModelBounds(0, cm_sectorTree.mins, cm_sectorTree.maxs);
    // Node 0 means none and node 1 is the root, so the free chain runs from 2 to the last node,
    // each parent field naming the next and 0 ending it.
    cm_sectorTree.firstFree = 2;
    for (int i = 2; i < SECTOR_NODE_COUNT - 1; ++i)
        Node(i).parent = static_cast<uint16_t>(i + 1);
    Node(SECTOR_NODE_COUNT - 1).parent = 0;
    SectorNode &root = Node(SECTOR_ROOT);
    const float sx = cm_sectorTree.maxs[0] - cm_sectorTree.mins[0];
    const float sy = cm_sectorTree.maxs[1] - cm_sectorTree.mins[1];
    // The root gets its plane without the minimum size test, so even a small world has a valid one
    // to compare against.
    root.axis = sy >= sx ? 1 : 0;
    root.dist = (cm_sectorTree.maxs[root.axis] + cm_sectorTree.mins[root.axis]) * 0.5f;
    for (int i = 0; i < cm.numStaticModels; ++i)
    {
        // Models without contents could never match a mask, so they take no place in the tree.
        const int contents = CM_StaticModelContents(i);
        if (!contents)
            continue;
        cm.staticModels[i].nextInSector = 0;
        float regionMins[2], regionMaxs[2];
        bool crosses;
        const int node = CM_DescendSectors(cm.staticModels[i].absmin, cm.staticModels[i].absmax, contents, false,
                                           regionMins, regionMaxs, &crosses);
        CM_InsertStaticModelInNode(node, i);
        CM_InsertIntoSectorTree(node, regionMins, regionMaxs);
    }
}

// Works in two climbs: the first frees nodes left empty, the second recomputes the masks from the
// first surviving node up. An entity that is not linked is left as it is.
void CM_UnlinkEntityFromSectors(SvEntity *svEntity)
{
    SvSectorLink link = SV_SvEntitySectorLink(svEntity);
    int nodeIndex = *link.sector;
    if (!nodeIndex)
        return;
    const int entityNum = SV_SvEntityNum(svEntity);
    *link.sector = 0;
    CM_RemoveEntityFromNode(nodeIndex, entityNum);
    for (;;)
    {
        SectorNode &node = Node(nodeIndex);
        // Static models only ever move down, so a node with one in it or below it is never freed.
        // The root is never freed either.
        if (node.firstEntity || node.firstStaticModel || node.children[0] || node.children[1])
            break;
        node.entityContents = 0;
        if (nodeIndex == SECTOR_ROOT)
            break;
        // Saved first, as the parent field is about to become the free chain's link.
        const int parent = node.parent;
        node.parent = cm_sectorTree.firstFree;
        cm_sectorTree.firstFree = static_cast<uint16_t>(nodeIndex);
        SectorNode &p = Node(parent);
        if (p.children[0] == nodeIndex)
            p.children[0] = 0;
        else
            p.children[1] = 0;
        nodeIndex = parent;
    }
    // Bits cannot simply be cleared, since another entity may share them, so each mask is rebuilt
    // from the children and the node's own list. Going upwards means the child's mask is already
    // right when its parent reads it.
    for (; nodeIndex; nodeIndex = nodeIndex == SECTOR_ROOT ? 0 : Node(nodeIndex).parent)
    {
        SectorNode &node = Node(nodeIndex);
        // A missing child reads node 0, which is never handed out and keeps a mask of 0.
        int contents = Node(node.children[0]).entityContents | Node(node.children[1]).entityContents;
        for (uint16_t next = node.firstEntity; next;)
        {
            contents |= CM_EntityTreeContents(next - 1);
            next = *SV_SvEntitySectorLink(SV_SvEntityForNum(next - 1)).nextEntityInSector;
        }
        node.entityContents = contents;
    }
}

// Links or relinks an entity with its new bounds. A clip model without contents unlinks it
// instead.
void CM_LinkEntityToSectors(SvEntity *svEntity, const float absmin[3], const float absmax[3], ClipHandle handle)
{
    const int modelContents = CM_ClipModelContents(handle);
    const int entityNum = SV_SvEntityNum(svEntity);
    const int entityContents = SV_GEntityContents(entityNum);
    if (!modelContents)
    {
        CM_UnlinkEntityFromSectors(svEntity);
        return;
    }
    SvSectorLink link = SV_SvEntitySectorLink(svEntity);
    float regionMins[2], regionMaxs[2];
    int nodeIndex;
    // Takes at most two passes: after an unlink the sector is 0, so the next pass inserts and
    // leaves the loop.
    for (;;)
    {
        bool crosses;
        nodeIndex =
            CM_DescendSectors(absmin, absmax, entityContents | modelContents, true, regionMins, regionMaxs, &crosses);
        // New bits are added by the descent, but lost ones need the masks rebuilt by an unlink.
        // Stored contents 3 against new contents 1 leave bit 2, so the entity cannot stay linked
        // as it is.
        const bool keepsContents = !(*link.contents & ~modelContents);
        // An entity that still crosses the plane of its own node cannot move down, so updating its
        // link is enough.
        if (crosses && nodeIndex == *link.sector && keepsContents)
        {
            *link.contents = modelContents;
            for (int k = 0; k < 3; ++k)
            {
                link.mins[k] = absmin[k];
                link.maxs[k] = absmax[k];
            }
            return;
        }
        if (!*link.sector)
        {
            *link.sector = static_cast<uint16_t>(nodeIndex);
            CM_InsertEntityInNode(nodeIndex, entityNum);
            break;
        }
        // Already in the right list, but clear of the plane: it may move down now if a child can
        // be made.
        if (nodeIndex == *link.sector && keepsContents)
            break;
        // Unlinking may free nodes on the path just found and rebuilds masks, so the descent has
        // to be repeated.
        CM_UnlinkEntityFromSectors(svEntity);
    }
    *link.contents = modelContents;
    // Must come before the call below, which reads the bounds and contents from the link and may
    // move the entity to a child.
    for (int k = 0; k < 3; ++k)
    {
        link.mins[k] = absmin[k];
        link.maxs[k] = absmax[k];
    }
    CM_InsertIntoSectorTree(nodeIndex, regionMins, regionMaxs);
}

// Returns how many entity numbers were written to the list, starting from its first element.
int CM_AreaEntities(const float mins[3], const float maxs[3], int *list, int maxCount, int contentMask)
{
    int count = 0;
    CM_AreaEntitiesInNode(SECTOR_ROOT, mins, maxs, list, maxCount, contentMask, &count);
    return count;
}

void CM_GetSectorTreeBounds(float mins[3], float maxs[3])
{
    for (int k = 0; k < 3; ++k)
    {
        mins[k] = cm_sectorTree.mins[k];
        maxs[k] = cm_sectorTree.maxs[k];
    }
}

// --- Static models along a line -----------------------------------------------------

namespace
{
struct StaticModelWalk
{
    // The last part of the ray starts as zeros and is filled by CM_ComputeRayInverseDelta, which
    // must run before the walk.
    TraceRay ray;
    int contentMask;
    TraceResult *result;  // null for the sight walk
};

// Tests the node's static models; false when one blocks the sight line.
bool CM_StaticModelsOfNode(const StaticModelWalk &walk, const SectorNode &node)
{
    for (uint16_t next = node.firstStaticModel; next;)
    {
        const StaticModel &model = cm.staticModels[next - 1];
        next = model.nextInSector;
        if (!(CM_StaticModelContents(int(&model - cm.staticModels)) & walk.contentMask))
            continue;
        // Read again for each model, so once a hit lowers the fraction, models the ray enters
        // beyond it are skipped.
        const float limit = walk.result ? walk.result->fraction : 1.0f;
        if (CM_RayMissesBounds(&walk.ray, model.absmin, model.absmax, limit))
            continue;
        if (walk.result)
            CM_TraceStaticModel(&model, walk.result, walk.ray.start, walk.ray.end, walk.contentMask);
        else if (!CM_SightTraceStaticModel(&model, walk.ray.start, walk.ray.end, walk.contentMask))
            return false;
    }
    return true;
}

// The point descent; p1 and p2 carry a position and its trace fraction.
bool CM_StaticModelWalk_r(const StaticModelWalk &walk, int nodeIndex, const float start[4], const float end[4])
{
    // A copy, because the start moves to the crossing point when the loop goes on into the far
    // half.
    float p1[4] = {start[0], start[1], start[2], start[3]};
    const float *p2 = end;
    while (nodeIndex)
    {
        const SectorNode &node = Node(nodeIndex);
        if (!(node.staticModelContents & walk.contentMask))
            return true;
        if (!CM_StaticModelsOfNode(walk, node))
            return false;
        const float t1 = p1[node.axis] - node.dist;
        const float t2 = p2[node.axis] - node.dist;
        // Same side, or an end on the plane: one child is enough, since models touching the plane
        // are in this node's list. Distances 0 and -5 have minimum -5 and go to child 1; 0 and 5
        // go to child 0.
        if (t1 * t2 >= 0.0f)
        {
            nodeIndex = node.children[(t1 < t2 ? t1 : t2) >= 0.0f ? 0 : 1];
            continue;
        }
        // This stretch begins at or past the nearest hit, so nothing further along can improve the
        // result.
        if (walk.result && p1[3] >= walk.result->fraction)
            return true;
        // The signs differ here, so the divisor is not zero. Distances 30 and -10 give 30 / 40 =
        // 0.75, and the fraction in the fourth element is interpolated like the position.
        const float f = t1 / (t1 - t2);
        float mid[4];
        for (int k = 0; k < 4; ++k)
            mid[k] = p1[k] + f * (p2[k] - p1[k]);
        // The near child is the one on the start's side. Visiting it first lets a hit there
        // shorten or end the work in the far half.
        const int nearChild = t2 >= 0.0f ? 1 : 0;
        if (!CM_StaticModelWalk_r(walk, node.children[nearChild], p1, mid))
            return false;
        for (int k = 0; k < 4; ++k)
            p1[k] = mid[k];
        nodeIndex = node.children[1 - nearChild];
    }
    return true;
}
}  // namespace

// Returns 1 when no static model with matching contents blocks the line, 0 at the first that does.
int CM_SightTraceStaticModels(const float start[3], const float end[3], int contentMask)
{
    StaticModelWalk walk{{{start[0], start[1], start[2]}, {end[0], end[1], end[2]}, {}}, contentMask, nullptr};
    CM_ComputeRayInverseDelta(&walk.ray);
    const float p1[4] = {start[0], start[1], start[2], 0.0f};
    const float p2[4] = {end[0], end[1], end[2], 1.0f};
    return CM_StaticModelWalk_r(walk, SECTOR_ROOT, p1, p2) ? 1 : 0;
}

int CM_SightTestStaticModels(const float start[3], const float end[3], int contentMask)
{
    return CM_SightTraceStaticModels(start, end, contentMask);
}

void CM_LineTraceStaticModels(TraceResult *result, const float start[3], const float end[3], int contentMask)
{
    StaticModelWalk walk{{{start[0], start[1], start[2]}, {end[0], end[1], end[2]}, {}}, contentMask, result};
    CM_ComputeRayInverseDelta(&walk.ray);
    const float p1[4] = {start[0], start[1], start[2], 0.0f};
    const float p2[4] = {end[0], end[1], end[2], result->fraction};
    // The return value matters only to the sight walk; with a result set, the walk never reports a
    // block.
    CM_StaticModelWalk_r(walk, SECTOR_ROOT, p1, p2);
}

// Measures from the centre to the nearest point of the segment up to maxFraction. From the origin
// to (10, 0, 0) with centre (4, 3, 0), t is 40 / 100 = 0.4 and the squared distance 9, so radius 3
// counts as a miss and radius 4 does not.
int CM_SphereMissesSegment(const float start[3], const float end[3], const float centre[3], float radius,
                           float maxFraction)
{
    const float v[3] = {end[0] - start[0], end[1] - start[1], end[2] - start[2]};
    float lengthSq = Math_DotVec3(v, v);
    // A segment of no length would divide by zero; with 1 instead, t becomes 0 and the test is
    // against the start point.
    if (!(lengthSq > 0.0f))
        lengthSq = 1.0f;
    const float rel[3] = {centre[0] - start[0], centre[1] - start[1], centre[2] - start[2]};
    float t = Math_DotVec3(rel, v) / lengthSq;
    if (t < 0.0f)
        t = 0.0f;
    if (t > maxFraction)
        t = maxFraction;
    float distSq = 0.0f;
    for (int k = 0; k < 3; ++k)
    {
        const float d = centre[k] - (start[k] + t * v[k]);
        distSq += d * d;
    }
    return distSq >= radius * radius ? 1 : 0;
}

// Narrows the range passed in through enter and leave. It works on copies, so on a miss, reported
// as 1, the caller's values are unchanged.
int CM_ClipRayToBounds(const TraceRay *ray, const float mins[3], const float maxs[3], float *enter, float *leave)
{
    float tmin = *enter, tmax = *leave;
    if (CM_ClipRaySlabs(ray, mins, maxs, tmin, tmax))
        return 1;
    *enter = tmin;
    *leave = tmax;
    return 0;
}
