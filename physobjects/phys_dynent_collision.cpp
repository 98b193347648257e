// The dynamic entities' collision: one 2-D k-d tree per list over the map
// area, linking by box, box queries, and the traces through the trees.
#include "animation/animation.h"
#include "collision/collision.h"
#include "physobjects/phys_obj_local.h"
#include "physobjects/physobjects.h"
#include "universal/math_matrix.h"
#include "universal/math_vector.h"

#include <algorithm>
#include <cstring>

namespace
{
// Keeps the map's dynamic entities findable by place. Lists 0 and 1 are the client's and 2 and 3
// the server's, and the low bit of a list is the kind, 0 for models and 1 for brushes. Linking
// puts an entity on the chain of the node its box belongs to, and the box queries and traces walk
// the server trees from node 1, skipping branches by contents and by splitting plane. A tree must
// be cleared before anything is linked into it. The last part hands resting entities to the
// physics queries as pieces or groups.
constexpr float DYNENT_MIN_SPLIT_EXTENT = 512.0f;
// The one contents mask with which DynEnt_ClipPointTrace goes on even when the type row does not
// ask for all box traces.
constexpr int DYNENT_BOX_TRACE_MASK = 0x280e833;

// Node 0 of a tree stands for "none" and keeps zero contents, so a missing child can be read
// without a test. Node 1 is the root, and the nodes from 2 up are either in the tree or on the
// free list.
DynEntityTree dynEntTrees[4];

// The client and the server list of a kind share one array of definitions, so lists 1 and 3 both
// give kind 1.
DynEntDef *DefOf(int list, int index) { return DynEnt_GetDef(index, list & 1); }

// Client and server states are separate records, each with its own linked bit, so the list picks
// both the record and the bit.
void SetLinked(int list, int index, bool linked)
{
    uint16_t *flags =
        list < 2 ? &DynEnt_GetClientState(index, list)->flags : &DynEnt_GetServerState(index, list - 2)->flags;
    const uint16_t bit = list < 2 ? DYNENT_CLIENT_LINKED : DYNENT_SERVER_LINKED;
    *flags = static_cast<uint16_t>(linked ? *flags | bit : *flags & ~bit);
}

// Inserts the entity into the node's chain in ascending index order.
void ChainInsert(int list, DynEntityTreeNode &node, int index)
{
    DynEntityColl *coll = DynEnt_GetColl(list, index);
    // The link pointer starts at the node's head and then moves to some entity's next field, so
    // inserting at the front needs no special case. Chains hold index + 1, with 0 as the end: with
    // entities 3 and 8 on the chain, inserting 5 stops before 8 and stores 6 in entity 3's next.
    uint16_t *link = &node.firstEntity;
    while (*link && *link - 1 < index)
        link = &DynEnt_GetColl(list, *link - 1)->next;
    coll->next = *link;
    *link = static_cast<uint16_t>(index + 1);
}

// An index that is not on the chain leaves it unchanged. The removed entity's next is cleared, so
// a caller walking the chain must read next beforehand.
void ChainRemove(int list, DynEntityTreeNode &node, int index)
{
    uint16_t *link = &node.firstEntity;
    while (*link)
    {
        if (*link - 1 == index)
        {
            *link = DynEnt_GetColl(list, index)->next;
            DynEnt_GetColl(list, index)->next = 0;
            return;
        }
        link = &DynEnt_GetColl(list, *link - 1)->next;
    }
}

// Takes an entity off its node, frees the nodes this leaves empty and rebuilds the contents above.
// The entity must be linked; both callers test coll->node first, since 0 is not a real node.
void RemoveFromNode(int list, int index)
{
    DynEntityTree &tree = dynEntTrees[list];
    DynEntityColl *coll = DynEnt_GetColl(list, index);
    int node = coll->node;
    coll->node = 0;
    ChainRemove(list, tree.nodes[node], index);

    // Prune the emptied nodes upward.
    for (;;)
    {
        DynEntityTreeNode &n = tree.nodes[node];
        if (n.firstEntity || n.child[0] || n.child[1])
            break;
        n.contents = 0;
        const int parent = n.parent;
        // The root has no parent and is not freed, so node 1 stays a valid start for a walk even
        // in an empty tree.
        if (!parent)
            break;
        // A free node uses parent as its link to the next free one, which is why the real parent
        // is read first.
        n.parent = tree.freeHead;
        tree.freeHead = static_cast<uint16_t>(node);
        DynEntityTreeNode &p = tree.nodes[parent];
        if (p.child[0] == node)
            p.child[0] = 0;
        else if (p.child[1] == node)
            p.child[1] = 0;
        node = parent;
    }
    // Linking only adds contents bits, so removal has to rebuild them from the children and the
    // chain, or a bit that only this entity had would keep drawing walks into the branch. The
    // order is bottom up because a node reads its children's finished values.
    for (; node; node = tree.nodes[node].parent)
    {
        DynEntityTreeNode &n = tree.nodes[node];
        int contents = tree.nodes[n.child[0]].contents | tree.nodes[n.child[1]].contents;
        for (uint16_t e = n.firstEntity; e; e = DynEnt_GetColl(list, e - 1)->next)
            contents |= DefOf(list, e - 1)->contents;
        n.contents = contents;
    }
    SetLinked(list, index, false);
}

// The boxes are closed: two that merely share a face count as touching.
bool BoxesTouch(const float aMins[3], const float aMaxs[3], const float bMins[3], const float bMaxs[3])
{
    for (int i = 0; i < 3; i++)
        if (aMins[i] > bMaxs[i] || aMaxs[i] < bMins[i])
            return false;
    return true;
}

// The arguments and running result of one box query, shared by the whole recursion. Either output
// array may be null.
struct TreeQuery
{
    const float *mins;
    const float *maxs;
    int contentsMask;
    uint16_t *indices;
    const void **defs;
    uint16_t capacity;
    uint16_t count;
};

void QueryNode(int kind, int node, TreeQuery *query)
{
    const DynEntityTree &tree = dynEntTrees[kind + 2];
    while (node)
    {
        const DynEntityTreeNode &n = tree.nodes[node];
        // A node's contents cover its whole subtree, so a miss here drops the branch.
        if (!(n.contents & query->contentsMask))
            return;
        // A tree left from an earlier map is not walked past this map's lists.
        for (uint16_t e = n.firstEntity; e && e <= DynEnt_GetCount(kind + 2); e = DynEnt_GetColl(kind + 2, e - 1)->next)
        {
            const DynEntityColl *coll = DynEnt_GetColl(kind + 2, e - 1);
            if (!(DynEnt_GetDef(e - 1, kind)->contents & query->contentsMask))
                continue;
            if (!BoxesTouch(coll->linkMins, coll->linkMaxs, query->mins, query->maxs))
                continue;
            // A full output ends this call, and the calls still open end in turn at their next
            // match.
            if (query->count >= query->capacity)
                return;
            if (query->indices)
                query->indices[query->count] = static_cast<uint16_t>(e - 1);
            if (query->defs)
                query->defs[query->count] = DynEnt_GetDef(e - 1, kind);
            query->count++;
        }
        // Child 0 holds boxes wholly above the plane and child 1 boxes wholly below it. With dist
        // 100, a query from 50 to 90 visits child 1, one from 120 to 150 child 0, and one from 50
        // to 150 both. A flat query lying on the plane can touch neither.
        if (query->maxs[n.axis] > n.dist)
        {
            if (n.dist > query->mins[n.axis])
            {
                QueryNode(kind, n.child[0], query);
                node = n.child[1];
            }
            else
                node = n.child[0];
        }
        else if (n.dist <= query->mins[n.axis])
            return;
        else
            node = n.child[1];
    }
}

// Lets a line trace go through the brush test as a box without size.
const float zeroExtents[3] = {0.0f, 0.0f, 0.0f};

void TraceBrushAt(const DynEntDef *def, const float quat[4], const float origin[3], const float start[3],
                  const float end[3], const float mins[3], const float maxs[3], int mask, TraceResult *result)
{
    const float before = result->fraction;
    float axis[3][3];
    Math_UnitQuatToMatrix33(quat, axis);
    CM_TraceRotatedModel(result, start, end, mins, maxs, def->brushModel, mask, origin, axis);
    // The result may already hold a hit on something else, so the kind and id are written only
    // when this brush made the fraction smaller.
    if (result->fraction < before)
    {
        result->hitType = TRACE_HIT_BRUSH_DYNENT;
        result->hitId = static_cast<uint16_t>(DynEnt_IndexOfDef(def, 1));
    }
}

// The points carry the trace fraction as a fourth component, so cutting the segment at a plane
// interpolates the fraction along with the position. The segment only decides which nodes are
// visited; the entity tests use the full line in clip.
void TraceNode(int kind, int node, const float *p1, const float *p2, const LineClip *clip, TraceResult *result)
{
    const DynEntityTree &tree = dynEntTrees[kind + 2];
    float start[4], end[4];
    std::memcpy(start, p1, sizeof(start));
    std::memcpy(end, p2, sizeof(end));
    while (node)
    {
        const DynEntityTreeNode &n = tree.nodes[node];
        if (!(n.contents & clip->contentmask))
            return;
        for (uint16_t e = n.firstEntity; e && e <= DynEnt_GetCount(kind + 2); e = DynEnt_GetColl(kind + 2, e - 1)->next)
        {
            if (!(DynEnt_GetDef(e - 1, kind)->contents & clip->contentmask))
                continue;
            DynEnt_TraceOne(e - 1, kind, clip, result);
            // Nothing can be hit nearer than at fraction 0.
            if (result->fraction == 0.0f)
                return;
        }
        const float t1 = start[n.axis] - n.dist;
        const float t2 = end[n.axis] - n.dist;
        // The product is negative only when the ends lie on opposite sides. Distances 0 and -40 go
        // to child 1, while a line lying in the plane goes to child 0.
        if (t1 * t2 >= 0.0f)
        {
            node = std::min(t1, t2) >= 0.0f ? n.child[0] : n.child[1];
            continue;
        }
        // The segment begins at or beyond the nearest hit so far, so the rest of it cannot improve
        // the result.
        if (start[3] >= result->fraction)
            return;
        // Distances 30 and -10 cut the segment at 30 / 40 = 0.75. The signs differ here, so the
        // divisor is not zero.
        const float frac = t1 / (t1 - t2);
        float mid[4];
        for (int i = 0; i < 4; i++)
            mid[i] = start[i] + frac * (end[i] - start[i]);
        // The child on the start's side goes first, because a hit there lowers the fraction and
        // lets the far side stop early.
        TraceNode(kind, t2 >= 0.0f ? n.child[1] : n.child[0], start, mid, clip, result);
        if (result->fraction == 0.0f)
            return;
        node = t2 >= 0.0f ? n.child[0] : n.child[1];
        std::memcpy(start, mid, sizeof(start));
    }
}

// The counterpart of TraceNode for a box with size, over the server's brush entities. Such a box
// can reach over a plane that its centre does not cross, so the plane tests are widened by
// extentsPlusOne and the segments given to the two children overlap.
void BoxTraceNode(int node, const float *p1, const float *p2, const BoxClip *clip, TraceResult *result)
{
    const DynEntityTree &tree = dynEntTrees[3];
    float start[4], end[4];
    std::memcpy(start, p1, sizeof(start));
    std::memcpy(end, p2, sizeof(end));
    const float mins[3] = {-clip->halfExtents[0], -clip->halfExtents[1], -clip->halfExtents[2]};
    while (node)
    {
        const DynEntityTreeNode &n = tree.nodes[node];
        if (!(n.contents & clip->contentmask))
            return;
        // Each brush entity met is box-traced at its spawn pose; the result
        // only ever shortens, so a hit found earlier stays.
        for (uint16_t e = n.firstEntity; e && e <= DynEnt_GetCount(3); e = DynEnt_GetColl(3, e - 1)->next)
        {
            const DynEntDef *def = DynEnt_GetDef(e - 1, 1);
            if (!(def->contents & clip->contentmask))
                continue;
            TraceBrushAt(def, def->orientation, def->origin, clip->start, clip->end, mins, clip->halfExtents,
                         clip->contentmask, result);
            if (result->fraction == 0.0f)
                return;
        }
        const float t1 = start[n.axis] - n.dist;
        const float t2 = end[n.axis] - n.dist;
        const float offset = clip->extentsPlusOne[n.axis];
        // One child is enough when the whole segment keeps the margin from the plane. With a
        // margin of 17, distances 40 and 20 go to child 0 alone, but 40 and 10 go to both.
        if (std::min(t1, t2) >= offset)
        {
            node = n.child[0];
            continue;
        }
        if (std::max(t1, t2) <= -offset)
        {
            node = n.child[1];
            continue;
        }
        if (start[3] >= result->fraction)
            return;
        int side = 0;
        // These values stand when the segment runs parallel to the plane within the margin: both
        // children then get all of it, and no division by zero takes place.
        float frac = 1.0f;
        float frac2 = 0.0f;
        // The near part ends at frac and the far part begins at frac2. From t1 = -100 to t2 = 100
        // with a margin of 10, child 1 gets 0 to 0.55 and child 0 gets 0.45 to 1.
        if (t1 < t2)
        {
            side = 1;
            const float inverse = 1.0f / (t1 - t2);
            frac2 = (t1 + offset) * inverse;
            frac = (t1 - offset) * inverse;
        }
        else if (t1 > t2)
        {
            const float inverse = 1.0f / (t1 - t2);
            frac2 = (t1 - offset) * inverse;
            frac = (t1 + offset) * inverse;
        }
        // An end within the margin can put a cut outside the segment: t1 = 5, t2 = -95 and a
        // margin of 10 give frac2 = -0.05, which is held at 0.
        frac = std::clamp(frac, 0.0f, 1.0f);
        frac2 = std::clamp(frac2, 0.0f, 1.0f);
        float mid[4];
        for (int i = 0; i < 4; i++)
            mid[i] = start[i] + frac * (end[i] - start[i]);
        BoxTraceNode(n.child[side], start, mid, clip, result);
        if (result->fraction == 0.0f)
            return;
        // Both cuts are measured from the same start, so start moves only after the far cut is
        // computed.
        for (int i = 0; i < 4; i++)
            mid[i] = start[i] + frac2 * (end[i] - start[i]);
        std::memcpy(start, mid, sizeof(start));
        node = n.child[side ^ 1];
    }
}
}  // namespace

// Empties a list's tree and fits it to the bounds of clip model 0. Without submodels the tree is
// left as it was.
void DynEnt_ClearTree(int list)
{
    if (cm.numSubModels <= 0)
        return;
    DynEntityTree &tree = dynEntTrees[list];
    std::memset(&tree, 0, sizeof(tree));
    CM_GetClipModelBounds(0, tree.mins, tree.maxs);
    // The unused nodes form the free list through parent, and the last one ends it with 0.
    for (int i = 2; i < DYNENT_TREE_NODES; i++)
        tree.nodes[i].parent = static_cast<uint16_t>(i + 1 < DYNENT_TREE_NODES ? i + 1 : 0);
    tree.freeHead = 2;
    DynEntityTreeNode &root = tree.nodes[1];
    // The root splits the longer horizontal side at its middle, or y on a tie. Bounds of 0 to 4096
    // in x and -1024 to 1024 in y give axis 0 and dist 2048.
    root.axis = (tree.maxs[1] - tree.mins[1]) >= (tree.maxs[0] - tree.mins[0]) ? 1 : 0;
    root.dist = (tree.mins[root.axis] + tree.maxs[root.axis]) * 0.5f;
}

// Links an entity by its box, or relinks it when the box has changed. The outer loop runs at most
// twice, the second time after the entity has been taken off its old node.
void DynEnt_LinkEntity(int list, int index, const float mins[3], const float maxs[3])
{
    DynEntityTree &tree = dynEntTrees[list];
    const int contents = DefOf(list, index)->contents;
    DynEntityColl *coll = DynEnt_GetColl(list, index);
    coll->contents = contents;

    for (;;)
    {
        float cellMins[2] = {tree.mins[0], tree.mins[1]};
        float cellMaxs[2] = {tree.maxs[0], tree.maxs[1]};
        int node = 1;
        for (;;)
        {
            DynEntityTreeNode &n = tree.nodes[node];
            // Added on the way down, so that a walk looking for these contents reaches the entity.
            n.contents |= contents;
            // The cell shrinks with the descent because its size decides below whether a child may
            // be made. A box that touches or straddles the plane stops here, and so does one whose
            // child does not exist.
            if (mins[n.axis] > n.dist && n.child[0])
            {
                cellMins[n.axis] = n.dist;
                node = n.child[0];
            }
            else if (mins[n.axis] <= n.dist && maxs[n.axis] < n.dist && n.child[1])
            {
                cellMaxs[n.axis] = n.dist;
                node = n.child[1];
            }
            else
                break;
        }
        // The node is still the right one, so new bounds are enough and the chain stays as it is.
        if (coll->node == node)
        {
            std::memcpy(coll->linkMins, mins, sizeof(coll->linkMins));
            std::memcpy(coll->linkMaxs, maxs, sizeof(coll->linkMaxs));
            return;
        }
        if (coll->node)
        {
            // Removal can free nodes on the path just walked and rebuilds contents, so the descent
            // must start over from the root.
            RemoveFromNode(list, index);
            continue;
        }

        DynEntityTreeNode &n = tree.nodes[node];
        ChainInsert(list, n, index);
        coll->node = static_cast<uint16_t>(node);
        std::memcpy(coll->linkMins, mins, sizeof(coll->linkMins));
        std::memcpy(coll->linkMaxs, maxs, sizeof(coll->linkMaxs));

        // Push the entities that lie wholly on one side down a level.
        uint16_t e = n.firstEntity;
        // The new entity is on this chain too and may move down at once, in which case its node is
        // changed again below.
        while (e)
        {
            const int entity = e - 1;
            DynEntityColl *c = DynEnt_GetColl(list, entity);
            // Read before the entity moves, because changing chains rewrites next.
            const uint16_t next = c->next;
            const int side = c->linkMins[n.axis] > n.dist ? 0 : c->linkMaxs[n.axis] < n.dist ? 1 : -1;
            if (side >= 0)
            {
                // A child is made only while a node is free and the cell is longer than 512 on
                // some side. Otherwise the entity stays on this chain, where it is still tested,
                // so running out of nodes costs speed but loses no entity.
                if (!n.child[side] && tree.freeHead &&
                    std::max(cellMaxs[0] - cellMins[0], cellMaxs[1] - cellMins[1]) > DYNENT_MIN_SPLIT_EXTENT)
                {
                    const uint16_t child = tree.freeHead;
                    DynEntityTreeNode &made = tree.nodes[child];
                    // The free list runs through parent, so the head must move on before the node
                    // is zeroed.
                    tree.freeHead = made.parent;
                    std::memset(&made, 0, sizeof(made));
                    made.axis = (cellMaxs[1] - cellMins[1]) >= (cellMaxs[0] - cellMins[0]) ? 1 : 0;
                    made.dist = (cellMaxs[made.axis] + cellMins[made.axis]) * 0.5f;
                    made.parent = static_cast<uint16_t>(node);
                    n.child[side] = child;
                }
                if (n.child[side])
                {
                    DynEntityTreeNode &child = tree.nodes[n.child[side]];
                    ChainRemove(list, n, entity);
                    ChainInsert(list, child, entity);
                    c->node = n.child[side];
                    // This node's contents already include the entity's bits, so only the child
                    // needs them added.
                    child.contents |= DefOf(list, entity)->contents;
                }
            }
            e = next;
        }
        SetLinked(list, index, true);
        return;
    }
}

// An entity that is not linked has node 0 and is left alone, so a second call changes nothing.
void DynEnt_UnlinkEntity(int list, int index)
{
    if (!DynEnt_GetColl(list, index)->node)
        return;
    RemoveFromNode(list, index);
}

const DynEntityTreeNode *DynEnt_GetTreeNode(int list, int node) { return &dynEntTrees[list].nodes[node]; }

// Returns the number of matches written, at most maxCount, in tree order rather than by distance.
// The limit is held to 0xffff because the counters have 16 bits; 0x10000 would become 0.
int DynEnt_BoxQuery(int kind, const float mins[3], const float maxs[3], int contentsMask, int maxCount,
                    uint16_t *indicesOut)
{
    if (maxCount <= 0 || !DynEnt_GetCount(kind + 2))
        return 0;
    TreeQuery query{mins, maxs, contentsMask, indicesOut, nullptr, static_cast<uint16_t>(std::min(maxCount, 0xffff)),
                    0};
    QueryNode(kind, 1, &query);
    return query.count;
}

// An index in range gets its bounds copied out in either case, but they describe a linked box only
// when the result is true. Out of range, the outputs are not written.
bool DynEnt_GetLinkBounds(int kind, int index, float mins[3], float maxs[3])
{
    if (index < 0 || index >= DynEnt_GetCount(kind + 2))
        return false;
    const DynEntityColl *coll = DynEnt_GetColl(kind + 2, index);
    std::memcpy(mins, coll->linkMins, sizeof(coll->linkMins));
    std::memcpy(maxs, coll->linkMaxs, sizeof(coll->linkMaxs));
    return coll->node != 0;
}

// Gives definitions instead of indices. The mask of -1 accepts any contents bit, though an entity
// with contents 0 still fails the test.
int32_t DynEnt_QueryTreeBox(int32_t kind, const float *mins, const float *maxs, const void **list, int32_t capacity)
{
    if (capacity <= 0 || !DynEnt_GetCount(kind + 2))
        return 0;
    TreeQuery query{mins, maxs, -1, nullptr, list, static_cast<uint16_t>(std::min(capacity, 0xffff)), 0};
    QueryNode(kind, 1, &query);
    return query.count;
}

// The squared distance from a point to the entity's link box over the first
// axes (3, or 2 for the horizontal plane).
static float LinkBoxDistanceSq(const DynEntityColl *coll, const float point[3], int axes)
{
    float d2 = 0.0f;
    for (int i = 0; i < axes; i++)
    {
        // An axis on which the point lies within the box adds nothing. For a box from 0 to 10 on
        // each axis, the point (13, 14, 5) gives 9 + 16 + 0 = 25.
        float gap = 0.0f;
        if (point[i] < coll->linkMins[i])
            gap = coll->linkMins[i] - point[i];
        else if (point[i] > coll->linkMaxs[i])
            gap = point[i] - coll->linkMaxs[i];
        d2 += gap * gap;
    }
    return d2;
}

float DynEnt_BoxDistanceSq(const DynEntityColl *coll, const float point[3])
{
    return LinkBoxDistanceSq(coll, point, 3);
}

// The definition must be an element of this kind's array, since the index is a pointer difference;
// a copy gives no usable index.
int DynEnt_IndexOfDef(const DynEntDef *def, int kind) { return static_cast<int>(def - cm.dynEntDefs[kind & 1]); }

void DynEnt_TraceBrush(const DynEntDef *def, const DynEntityPose *pose, const LineClip *clip, TraceResult *result)
{
    TraceBrushAt(def, pose->quat, pose->origin, clip->ray.start, clip->ray.end, zeroExtents, zeroExtents,
                 clip->contentmask, result);
}

// Traces in the model's own space: the ray is moved into it and the hit normal is turned back. The
// fraction needs no change, as turning and shifting a line keep its proportions.
void DynEnt_TraceModel(const DynEntDef *def, const DynEntityPose *pose, const LineClip *clip, TraceResult *result)
{
    if (!clip->models || !def->model)
        return;
    // Three rows of axes and then the origin, so the first nine floats can be filled as a 3x3
    // matrix.
    float frame[4][3];
    Math_UnitQuatToMatrix33(pose->quat, *reinterpret_cast<float(*)[3][3]>(frame));
    std::memcpy(frame[3], pose->origin, sizeof(float) * 3);
    float start[3], end[3];
    Math_InverseTransformPoint43(clip->ray.start, frame, start);
    Math_InverseTransformPoint43(clip->ray.end, frame, end);
    const float before = result->fraction;
    XModel_TraceLine(def->model, result, start, end, clip->contentmask);
    // Any shortening is a hit on this entity, whatever value the surface
    // carries, so the fraction never stands without its hit kind.
    if (result->fraction < before)
    {
        // Summing the axis rows weighted by the normal turns it into world space; the origin plays
        // no part for a direction.
        const float n[3] = {result->normal[0], result->normal[1], result->normal[2]};
        float world[3];
        for (int k = 0; k < 3; k++)
            world[k] = frame[0][k] * n[0] + frame[1][k] * n[1] + frame[2][k] * n[2];
        Math_NormalizeVec3(world, result->normal);
        result->hitType = TRACE_HIT_MODEL_DYNENT;
        result->hitId = static_cast<uint16_t>(DynEnt_IndexOfDef(def, 0));
    }
}

// Tests the entity where its definition places it, not at its current pose.
void DynEnt_TraceOne(int index, int kind, const LineClip *clip, TraceResult *result)
{
    const DynEntDef *def = DynEnt_GetDef(index, kind);
    // The definition's orientation and origin lie as a pose does.
    DynEntityPose spawn{};
    std::memcpy(spawn.quat, def->orientation, sizeof(spawn.quat));
    std::memcpy(spawn.origin, def->origin, sizeof(spawn.origin));
    if (kind)
        DynEnt_TraceBrush(def, &spawn, clip, result);
    else
        DynEnt_TraceModel(def, &spawn, clip, result);
}

// Adds the dynamic entities to a trace that may already have hit something. Brushes go before
// models, and the models are skipped once the fraction is 0.
void DynEnt_ClipTrace(const LineClip *clip, TraceResult *result)
{
    if (result->fraction <= 0.0f)
        return;
    if (result->fraction > 1.0f)
        result->fraction = 1.0f;
    const float start[4] = {clip->ray.start[0], clip->ray.start[1], clip->ray.start[2], 0.0f};
    const float end[4] = {clip->ray.end[0], clip->ray.end[1], clip->ray.end[2], result->fraction};
    if (DynEnt_GetCount(3))
        TraceNode(1, 1, start, end, clip, result);
    if (result->fraction != 0.0f && DynEnt_GetCount(2))
        TraceNode(0, 1, start, end, clip, result);
}

void DynEnt_ClipPointTrace(const BoxClip *clip, TraceResult *result)
{
    if (result->fraction == 0.0f)
        return;
    // The mask must match exactly; one bit more or less does not count.
    if (!DynEnt_GetTypeRow(1)->clipsAllBoxTraces && clip->contentmask != DYNENT_BOX_TRACE_MASK)
        return;
    if (!DynEnt_GetCount(3))
        return;
    const float start[4] = {clip->start[0], clip->start[1], clip->start[2], 0.0f};
    const float end[4] = {clip->end[0], clip->end[1], clip->end[2], std::min(result->fraction, 1.0f)};
    BoxTraceNode(1, start, end, clip, result);
}

float DynEnt_BoxDistanceSq2D(const DynEntityColl *coll, const float point[3])
{
    return LinkBoxDistanceSq(coll, point, 2);
}

void DynEnt_SphereBox(const float centre[3], float radius, float mins[3], float maxs[3])
{
    for (int i = 0; i < 3; i++)
    {
        mins[i] = centre[i] - radius;
        maxs[i] = centre[i] + radius;
    }
}

// Tests one brush entity at a given pose. The box overlap comes first, so the brush trace runs
// only for an entity that the moving box could reach.
void DynEnt_TraceBrushBox(const DynEntDef *def, const DynEntityPose *pose, const BoxClip *clip, TraceResult *result)
{
    if (!(clip->contentmask & def->contents) || !DynEnt_GetTypeRow(def->type)->clipsAllBoxTraces)
        return;
    // The segment's box, widened by the trace's box, against the entity's.
    float local[2][3];
    DynEnt_GetLocalBounds(def, local[0], local[1]);
    float axis[3][3];
    Math_UnitQuatToMatrix33(pose->quat, axis);
    for (int i = 0; i < 3; i++)
    {
        float lo = pose->origin[i], hi = pose->origin[i];
        for (int k = 0; k < 3; k++)
        {
            // The sign of the matrix entry decides which local bound gives the low end. With m =
            // -1 and a local range of -2 to 10, lo gets -10 and hi gets 2.
            const float m = axis[k][i];
            lo += m * (m >= 0.0f ? local[0][k] : local[1][k]);
            hi += m * (m >= 0.0f ? local[1][k] : local[0][k]);
        }
        const float segLo = std::min(clip->start[i], clip->end[i]) - clip->extentsPlusOne[i];
        const float segHi = std::max(clip->start[i], clip->end[i]) + clip->extentsPlusOne[i];
        if (segHi < lo || segLo > hi)
            return;
    }
    const float mins[3] = {-clip->halfExtents[0], -clip->halfExtents[1], -clip->halfExtents[2]};
    TraceBrushAt(def, pose->quat, pose->origin, clip->start, clip->end, mins, clip->halfExtents, clip->contentmask,
                 result);
}

namespace
{
constexpr uint32_t DYNENT_PIECE_FLAGS = 0x4;
constexpr uint32_t DYNENT_PIECE_MASK = 4;
constexpr uint32_t DYNENT_DEF_RESTING_COLLIDES = 0x2;

// Relative placements of the resting pieces: the identity.
const phys_frame dynEntIdentity = {{{1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f}}, {0.0f, 0.0f, 0.0f}};

// The link is kept per slot, so a cached piece can be on the lists of results with different slots
// at once. The pointer field user[0] serves as a plain counter of pieces.
void LinkPiece(bp_query_result *result, bp_world_piece *piece)
{
    piece->slot_next[result->slot] = result->pieces;
    result->pieces = piece;
    result->user[0] = reinterpret_cast<void *>(reinterpret_cast<uintptr_t>(result->user[0]) + 1);
    result->mask |= piece->mask;
}

// Works as LinkPiece does, with the groups counted in user[1].
void LinkGroup(bp_query_result *result, bp_group *group)
{
    group->slot_next[result->slot] = result->groups;
    result->groups = group;
    result->user[1] = reinterpret_cast<void *>(reinterpret_cast<uintptr_t>(result->user[1]) + 1);
    result->mask |= group->mask;
}

// One transform serves as pose and world while local is the identity, so the shape sits at the
// entity's pose. Only the pointer is stored, so the transform must live as long as the instance.
void PlaceRestingInstance(bp_geom_inst *instance, gjk_base_t *shape, phys_frame *transform)
{
    instance->owner = phys_world_fixed_body();
    instance->pose = transform;
    instance->world = transform;
    instance->local = &dynEntIdentity;
    // A shape gets its id when first placed and keeps it afterwards.
    if (!shape->id)
        shape->id = Phys_NewShapeId();
    instance->shape = shape;
    instance->shape_id = shape->id;
    instance->material = shape->surfaceType;
    instance->mask = DYNENT_PIECE_MASK;
    Phys_UpdateInstanceBounds(instance);
}
}  // namespace

// Offers one resting entity to a physics query. Nothing is linked if it has no shape or scratch
// memory runs out, because records are cached and linked only once complete.
void Phys_QueryAddDynEnt(int32_t kind, const void *dynEnt, uint32_t flags, bp_query_result *result)
{
    const auto *def = static_cast<const DynEntDef *>(dynEnt);
    const int index = DynEnt_IndexOfDef(def, kind);
    if (!(flags & PHYS_QUERY_WIDE) && !(def->flags & DYNENT_DEF_RESTING_COLLIDES))
        return;
    // An entity with a body of its own simulates itself.
    if (!cm.dynEntPhysicsStates[kind & 1] || DynEnt_GetClientState(index, kind)->body)
        return;
    // Another query of this pass may have made the entity's records.
    if (bp_world_piece *cached = Phys_FindCachedQueryPiece(def))
    {
        LinkPiece(result, cached);
        return;
    }
    if (bp_group *cached = Phys_FindCachedQueryGroup(def))
    {
        LinkGroup(result, cached);
        return;
    }
    const DynEntityPose *pose = DynEnt_GetPose(index, kind);

    float mins[3], maxs[3];
    DynEnt_GetLocalBounds(def, mins, maxs);
    gjk_base_t *shape = Phys_BuildDynEntGeometry(def, const_cast<DynEntDef *>(def), mins, maxs, true);
    if (!shape)
        return;
    auto *transform = static_cast<phys_frame *>(Phys_ScratchAlloc(sizeof(phys_frame)));
    if (!transform)
        return;
    Math_UnitQuatToMatrix33(pose->quat, transform->axes);
    std::memcpy(transform->position, pose->origin, sizeof(transform->position));

    gjk_base_t *single = shape;
    if (shape->shape_type() == GJK_SHAPE_GEOM_LIST)
    {
        auto *list = static_cast<gjk_geom_list_t *>(shape);
        const int32_t count = Phys_GeomListCount(list);
        if (count == 0)
            return;
        // A list of one is handled as the shape itself; null means several shapes, which need a
        // group.
        single = count == 1 ? list->firstChild : nullptr;
    }

    if (single)
    {
        auto *piece = static_cast<bp_world_piece *>(Phys_ScratchAlloc(sizeof(bp_world_piece)));
        if (!piece)
            return;
        std::memset(static_cast<void *>(piece), 0, sizeof(*piece));
        PlaceRestingInstance(piece, single, transform);
        piece->flags = BP_ENTRY_TRIGGER | DYNENT_PIECE_FLAGS;
        piece->callback_argument = const_cast<DynEntDef *>(def);
        piece->callback = Phys_DynEntActivation();
        Phys_CacheQueryPiece(def, piece);
        LinkPiece(result, piece);
        return;
    }

    auto *group = static_cast<bp_group *>(Phys_ScratchAlloc(sizeof(bp_group)));
    if (!group)
        return;
    std::memset(static_cast<void *>(group), 0, sizeof(*group));
    // Points at the field that takes the next member, so the members keep the order of the shape's
    // children.
    bp_geom_inst **tail = &group->members;
    bool first = true;
    for (gjk_base_t *child = static_cast<gjk_geom_list_t *>(shape)->firstChild; child; child = child->next)
    {
        auto *member = static_cast<bp_geom_inst *>(Phys_ScratchAlloc(sizeof(bp_geom_inst)));
        if (!member)
            return;
        std::memset(static_cast<void *>(member), 0, sizeof(*member));
        PlaceRestingInstance(member, child, transform);
        member->flags = BP_ENTRY_MEMBER | DYNENT_PIECE_FLAGS;
        for (int i = 0; i < 3; i++)
        {
            // The group was zeroed, so the first member sets the bounds outright. Taking the
            // minimum with 0 would stretch a group lying at 100 to 120 down to 0.
            group->mins[i] = first ? member->mins[i] : std::min(group->mins[i], member->mins[i]);
            group->maxs[i] = first ? member->maxs[i] : std::max(group->maxs[i], member->maxs[i]);
        }
        first = false;
        group->mask |= member->mask;
        *tail = member;
        tail = reinterpret_cast<bp_geom_inst **>(&member->awake_next);
    }
    group->flags = BP_GROUP_ASLEEP | 0x8;
    group->callback_argument = const_cast<DynEntDef *>(def);
    group->callback = Phys_DynEntActivation();
    Phys_CacheQueryGroup(def, group);
    LinkGroup(result, group);
}
