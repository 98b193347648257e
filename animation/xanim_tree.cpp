// Animation trees and the tree-node pool: one global pool of 4,096 node
// records (record 0 heads the free list), node allocation and release, the
// per-leaf bone maps, lookup by anim index, tree copies, the small queries
// and the debug print.
#include "universal/com_startup.h"
#include "animation/xanim_local.h"

#include "script/script.h"
#include "universal/com_error.h"
#include "universal/com_print.h"
#include "universal/com_string.h"
#include "universal/dvar.h"

#include <algorithm>
#include <cstring>

// Keeps the nodes of all trees in one fixed array and links them by 16-bit index, with 0 meaning
// none. XAnim_InitNodePool must run before a node is taken; after that, allocation pops a record,
// fills it and links it into its parent's child list, which is kept in ascending anim index.
// Lookups rely on that order to stop early and to find the current node of an anim first. Leaf
// nodes also hold a counted reference to an interned bone map, which ties them to the models of
// their instance. Freeing works from the children upwards, drops the string references and returns
// the records to the free list.
XAnimTreeNode xanim_nodes[XANIM_NODE_POOL_SIZE];

namespace
{
// Has to stay 256, because the probing code wraps its slot numbers with the mask 0xff.
constexpr int XANIM_BONE_HASH_SIZE = 256;
constexpr uint8_t XANIM_BONE_MISSING = 127;

// A name of 0 marks an empty slot, which is why nameless bones are never entered. The bone is
// counted over the whole instance, not within its model.
struct BoneHashSlot
{
    uint16_t name;
    uint16_t bone;
};

// The instance's bone names hashed by the low byte of their string index;
// of two equally named bones the earlier wins.
void XAnim_BuildBoneHash(const DObj *dobj, BoneHashSlot *slots)
{
    std::memset(slots, 0, sizeof(BoneHashSlot) * XANIM_BONE_HASH_SIZE);
    // The counter runs on from model to model: bone 3 of a second model behind a first one with 20
    // bones is bone 23. Nameless bones advance it too, or later bones would be numbered wrongly.
    int bone = 0;
    for (int i = 0; i < dobj->numModels; i++)
    {
        const XModel *model = dobj->models[i];
        for (int k = 0; k < model->numBones; k++, bone++)
        {
            const uint16_t name = model->boneNames[k];
            if (!name)
                continue;
            // Collisions move on to the next slot: names 0x105 and 0x205 both start at slot 5, and
            // the second lands in slot 6. The loop ends at a match or an empty slot, so an
            // instance may have at most 256 different bone names.
            for (int slot = name & 0xff;; slot = (slot + 1) & 0xff)
            {
                if (slots[slot].name == name)
                    break;
                if (!slots[slot].name)
                {
                    slots[slot] = {name, static_cast<uint16_t>(bone)};
                    break;
                }
            }
        }
    }
}

// An empty slot ends the search because entries are never removed from the table. The probe limit
// covers a full table, where no empty slot would stop it. The result is -1 for a nameless or
// unknown bone.
int XAnim_LookupBone(const BoneHashSlot *slots, uint16_t name)
{
    if (!name)
        return -1;
    for (int slot = name & 0xff, probes = 0; probes < XANIM_BONE_HASH_SIZE; slot = (slot + 1) & 0xff, probes++)
    {
        if (slots[slot].name == name)
            return slots[slot].bone;
        if (!slots[slot].name)
            return -1;
    }
    return -1;
}

// The bone map of a clip for an instance: mask, count, then one instance
// bone per clip bone (127 when missing), and a terminating zero so that
// the last index survives as part of the interned string.
uint16_t XAnim_BuildBoneMap(const BoneHashSlot *slots, const XAnimClip *clip)
{
    // The zeroed buffer supplies the terminating byte and keeps the mask bits of absent bones at
    // 0.
    char map[XANIM_BONE_MAP_HEADER + 256 + 1] = {};
    uint32_t mask[4] = {};
    const int count = clip->numBones;
    map[16] = static_cast<char>(count);
    for (int i = 0; i < count; i++)
    {
        const int bone = XAnim_LookupBone(slots, clip->boneNames[i]);
        // Bones beyond the instance limit are treated like missing ones: they get the marker and
        // no bit in the mask.
        if (bone < 0 || bone >= DOBJ_MAX_BONES)
        {
            map[XANIM_BONE_MAP_HEADER + i] = static_cast<char>(XANIM_BONE_MISSING);
            continue;
        }
        map[XANIM_BONE_MAP_HEADER + i] = static_cast<char>(bone);
        Bones_Set(mask, bone);
    }
    std::memcpy(map, mask, 16);
    // The length is passed explicitly because the data may hold zero bytes, for instance for bone
    // 0. Equal maps intern to the same string, so leaves with the same mapping share it.
    return static_cast<uint16_t>(Scr_InternStringOfSize(0, map, 0, XANIM_BONE_MAP_HEADER + count + 1));
}

// Returns a reference so that callers can change the head of the list in place. Parent 0 stands
// for the tree itself, whose root index serves as the head at the top level.
uint16_t &XAnim_FirstChildRef(XAnimTree *tree, uint16_t parent)
{
    return parent ? xanim_nodes[parent].firstChild : tree->root;
}

void XAnim_RefreshNodeBoneMaps(const BoneHashSlot *slots, uint16_t index)
{
    XAnimTreeNode &node = xanim_nodes[index];
    if (XAnim_IsLeafNode(node))
    {
        // The new map is built before the old one is released. If nothing changed, both are the
        // same string, and releasing it first could let its count fall to zero.
        const uint16_t old = node.boneMap;
        node.boneMap = XAnim_BuildBoneMap(slots, node.parts);
        Scr_StringReleaseSized(0, old, XAnim_BoneMapLength(old));
        return;
    }
    for (uint16_t child = node.firstChild; child; child = xanim_nodes[child].nextSibling)
        XAnim_RefreshNodeBoneMaps(slots, child);
}

// Record 0 acts as both ends of the list, so an empty list needs no special case. The node freed
// last is the first to be handed out again.
void XAnim_PushFreeNode(uint16_t index)
{
    XAnimTreeNode &node = xanim_nodes[index];
    const uint16_t head = xanim_nodes[0].nextSibling;
    node.nextSibling = head;
    node.prevSibling = 0;
    xanim_nodes[head].prevSibling = index;
    xanim_nodes[0].nextSibling = index;
}

void XAnim_UnlinkNode(XAnimTree *tree, uint16_t index)
{
    XAnimTreeNode &node = xanim_nodes[index];
    if (node.nextSibling)
        xanim_nodes[node.nextSibling].prevSibling = node.prevSibling;
    // Without a previous sibling the node is the head of its list, so the parent's first child, or
    // the tree's root, must move on to the next sibling. The node's parent field must still be
    // valid at this point.
    if (node.prevSibling)
        xanim_nodes[node.prevSibling].nextSibling = node.nextSibling;
    else
        XAnim_FirstChildRef(tree, node.parent) = node.nextSibling;
    node.nextSibling = 0;
    node.prevSibling = 0;
}

// A copy of a source node (and its children) under a target parent.
void XAnim_CopyNodeUnder(XAnimTree *to, uint16_t parent, uint16_t source, bool withNotify)
{
    const XAnimTreeNode &from = xanim_nodes[source];
    const uint16_t index = XAnim_PopFreeNode();
    XAnimTreeNode &node = xanim_nodes[index];
    node.animIndex = from.animIndex;
    node.parent = parent;
    node.firstChild = 0;
    node.boneMap = from.boneMap;
    // The copy shares the interned map but needs its own reference, since freeing a leaf node
    // releases one.
    if (node.boneMap)
        Scr_StringAddRef(node.boneMap, 0);
    // The clip comes from the target's set, so the anim index must mean the same entry in both
    // sets.
    node.parts = to->anims->entries[from.animIndex].parts;
    node.notifyType = from.notifyType;
    if (withNotify)
    {
        node.syncLeafAnim = from.syncLeafAnim;
        node.noteCursor = from.noteCursor;
        node.notifyName = from.notifyName;
        if (node.notifyName)
            Scr_StringAddRef(node.notifyName, 0);
    }
    else
    {
        // Without notifies the copy starts with no name to report and no note position, and so it
        // takes no string reference.
        node.syncLeafAnim = 0;
        node.noteCursor = -1;
        node.notifyName = 0;
    }
    node.time = from.time;
    node.oldTime = from.oldTime;
    node.cycles = from.cycles;
    node.oldCycles = from.oldCycles;
    node.blendTime = from.blendTime;
    node.goalWeight = from.goalWeight;
    node.weight = from.weight;
    node.rate = from.rate;
    node.weightSet = from.weightSet;
    // Siblings are copied in list order and each goes behind its equals, so several nodes of one
    // anim keep their order and the current one stays first.
    XAnim_LinkNode(to, parent, index, true);
    for (uint16_t child = from.firstChild; child; child = xanim_nodes[child].nextSibling)
        XAnim_CopyNodeUnder(to, index, child, withNotify);
}

void XAnim_CopyTree(const XAnimTree *from, XAnimTree *to, bool withNotify)
{
    // The old nodes go back to the pool before the copy draws from it. Source and target must be
    // different trees, because the reset would empty the source as well.
    XAnim_ResetTree(to);
    if (from->root)
        XAnim_CopyNodeUnder(to, 0, from->root, withNotify);
}

// Overwrites the notify name without releasing it, which suits a node just taken from the pool:
// XAnim_FreeNode has already released the name. A node in use needs XAnim_ReleaseNotify instead.
void XAnim_InitNewBlendNode(XAnimTreeNode &node)
{
    XAnim_ClearTimeAndWeights(node);
    node.notifyName = 0;
    node.noteCursor = -1;
    node.syncLeafAnim = 0;
    node.notifyType = 0;
}
}  // namespace

// --- The pool --------------------------------------------------------------------------------------

int XAnim_BoneMapLength(uint16_t boneMap)
{
    const char *map = Scr_StringText(boneMap, 0);
    if (!map)
        return XANIM_BONE_MAP_HEADER + 1;
    // Mirrors the length used when the map was interned, as a sized release needs the same one.
    // The cast matters where char is signed: a count of 200 would otherwise read as -56.
    return XANIM_BONE_MAP_HEADER + static_cast<uint8_t>(map[16]) + 1;
}

void XAnim_InitNodePool()
{
    // Wipes the records of all trees at once, so a tree root kept from before no longer refers to
    // a valid node.
    std::memset(xanim_nodes, 0, sizeof(xanim_nodes));
    for (int i = 0; i < XANIM_NODE_POOL_SIZE; i++)
    {
        // The mask closes the list into a ring: the predecessor of 0 is the last record, and the
        // successor of the last is 0, which ends a walk. This needs a pool size that is a power of
        // two.
        xanim_nodes[i].prevSibling = static_cast<uint16_t>((i - 1) & (XANIM_NODE_POOL_SIZE - 1));
        xanim_nodes[i].nextSibling = static_cast<uint16_t>((i + 1) & (XANIM_NODE_POOL_SIZE - 1));
        xanim_nodes[i].noteCursor = -1;
    }
    // The old reference is dropped before the string is interned again, so repeated setups do not
    // pile up references.
    XAnim_ReleaseEndString();
    xanim_endString = static_cast<uint16_t>(Scr_InternString("end", 0, 0));
    // The developer setting is read once here; sets created later keep or omit their names by this
    // value.
    xanim_debugNamesKept = Dvar_GetInt(com_developer) != 0;
}

uint16_t XAnim_PopFreeNode()
{
    const uint16_t index = xanim_nodes[0].nextSibling;
    // Record 0 is the list head and is never handed out, so 4,095 of the 4,096 records can be in
    // use.
    if (!index)
        Com_RaiseError(ERR_DROP, "\025exceeded maximum number of anim info");
    XAnimTreeNode &node = xanim_nodes[index];
    xanim_nodes[0].nextSibling = node.nextSibling;
    xanim_nodes[node.nextSibling].prevSibling = 0;
    // Links and first child are cleared here, but the other fields keep the values of the previous
    // use; the caller has to set them.
    node.nextSibling = 0;
    node.prevSibling = 0;
    node.firstChild = 0;
    return index;
}

int XAnim_FreeNodeCount()
{
    int count = 0;
    // The count limit ends the walk even if the links do not lead back to 0.
    for (uint16_t i = xanim_nodes[0].nextSibling; i && count < XANIM_NODE_POOL_SIZE; i = xanim_nodes[i].nextSibling)
        count++;
    return count;
}

XAnimTreeNode *XAnim_NodeAt(uint16_t index) { return &xanim_nodes[index]; }

// Keeps the list in ascending anim index; the node's own index must be set before the call. For a
// new 5 in the list 3, 5, 5, 8, afterEqual puts it just before the 8, and otherwise it goes before
// the first 5. The latter makes it the current node, because lookups take the first match.
void XAnim_LinkNode(XAnimTree *tree, uint16_t parent, uint16_t index, bool afterEqual)
{
    XAnimTreeNode &node = xanim_nodes[index];
    node.parent = parent;
    uint16_t &head = XAnim_FirstChildRef(tree, parent);
    uint16_t prev = 0;
    uint16_t next = head;
    while (next)
    {
        const uint16_t anim = xanim_nodes[next].animIndex;
        if (afterEqual ? anim > node.animIndex : anim >= node.animIndex)
            break;
        prev = next;
        next = xanim_nodes[next].nextSibling;
    }
    node.prevSibling = prev;
    node.nextSibling = next;
    if (next)
        xanim_nodes[next].prevSibling = index;
    if (prev)
        xanim_nodes[prev].nextSibling = index;
    else
        head = index;
}

// Leaves the bone map, the links and the notify fields alone; resetting those is up to the caller.
void XAnim_ClearTimeAndWeights(XAnimTreeNode &node)
{
    node.time = 0.0f;
    node.oldTime = 0.0f;
    node.cycles = 0;
    node.oldCycles = 0;
    node.blendTime = 0.0f;
    node.goalWeight = 0.0f;
    node.weight = 0.0f;
    node.rate = 0.0f;
    node.weightSet = 0;
}

void XAnim_ReleaseNotify(XAnimTreeNode &node)
{
    if (node.notifyName)
        Scr_StringRelease(0, node.notifyName);
    // The cleared name makes a repeated release harmless.
    node.notifyName = 0;
    node.noteCursor = -1;
}

// --- Trees -----------------------------------------------------------------------------------------

XAnimTree *XAnim_AllocTree(XAnimSet *animSet, void *(*alloc)(int size))
{
    auto *tree = static_cast<XAnimTree *>(alloc(sizeof(XAnimTree)));
    // The tree keeps a pointer to the set and does not own it, so the set has to outlive the tree.
    tree->anims = animSet;
    tree->root = 0;
    return tree;
}

void XAnim_ReleaseTree(XAnimTree *tree, void (*freeFn)(void *tree, int size, int user), int user)
{
    if (!tree)
        return;
    // Nodes live in the shared pool and not in the tree's memory, so they have to be returned
    // before that memory goes.
    if (tree->root)
        XAnim_FreeNode(tree, tree->root);
    if (freeFn)
        freeFn(tree, sizeof(XAnimTree), user);
}

void XAnim_ResetTree(XAnimTree *tree)
{
    // The tree stays usable with its set: unlinking the root node also sets the tree's root to 0.
    if (tree && tree->root)
        XAnim_FreeNode(tree, tree->root);
}

void XAnim_FreeNode(XAnimTree *tree, uint16_t index)
{
    XAnimTreeNode &node = xanim_nodes[index];
    if (XAnim_IsLeafNode(node))
    {
        Scr_StringReleaseSized(0, node.boneMap, XAnim_BoneMapLength(node.boneMap));
        node.boneMap = 0;
    }
    else
    {
        // Each pass frees the first child, and unlinking it moves the next sibling into its place,
        // so the loop ends when the list is empty.
        while (node.firstChild)
            XAnim_FreeNode(tree, node.firstChild);
    }
    // The order counts: unlinking needs the parent and sibling links, while pushing onto the free
    // list reuses the sibling links. The parent is therefore cleared after the first step, and the
    // push comes last.
    XAnim_UnlinkNode(tree, index);
    XAnim_ReleaseNotify(node);
    node.parent = 0;
    XAnim_PushFreeNode(index);
}

void XAnim_CopyTreeNodes(const XAnimTree *from, XAnimTree *to) { XAnim_CopyTree(from, to, true); }

void XAnim_CloneTreeNoNotify(const XAnimTree *from, XAnimTree *to) { XAnim_CopyTree(from, to, false); }

// --- Nodes -----------------------------------------------------------------------------------------

uint16_t XAnim_FindNode(uint16_t index, int animIndex)
{
    if (!index)
        return 0;
    const XAnimTreeNode &node = xanim_nodes[index];
    if (node.animIndex == animIndex)
        return index;
    // Nodes of one anim are neighbours in the sorted list, so remembering a single index is enough
    // to skip all but the first of them. The subtrees of the later ones are not searched.
    uint16_t previousAnim = 0;
    for (uint16_t child = node.firstChild; child; child = xanim_nodes[child].nextSibling)
    {
        const uint16_t anim = xanim_nodes[child].animIndex;
        if (anim == previousAnim)
            continue;
        previousAnim = anim;
        if (const uint16_t found = XAnim_FindNode(child, animIndex))
            return found;
    }
    return 0;
}

uint16_t XAnim_FindNodeOfAnim(const XAnimTree *tree, int animIndex)
{
    if (!tree || !tree->root)
        return 0;
    // Ends the climb through the set's parent entries. For entry 7 under 3 under 0, the root is
    // taken first, then 3 is sought among its children and 7 among those of 3.
    if (animIndex == 0)
        return tree->root;
    if (animIndex < 0 || static_cast<uint32_t>(animIndex) >= tree->anims->count)
        return 0;
    // A node of an entry lies among the children of the current node of
    // the entry's parent: the first of them with that anim index.
    const uint16_t parent = XAnim_FindNodeOfAnim(tree, tree->anims->entries[animIndex].parent);
    if (!parent)
        return 0;
    for (uint16_t child = xanim_nodes[parent].firstChild; child; child = xanim_nodes[child].nextSibling)
    {
        const uint16_t anim = xanim_nodes[child].animIndex;
        if (anim == animIndex)
            return child;
        // The list ascends, so nothing beyond a larger index can match.
        if (anim > animIndex)
            break;
    }
    return 0;
}

uint16_t XAnim_GetOrCreateBlendNode(DObj *dobj, int animIndex)
{
    XAnimTree *tree = dobj->tree;
    const XAnimEntry &entry = tree->anims->entries[animIndex];
    if (animIndex == 0)
    {
        if (tree->root)
            return tree->root;
        const uint16_t index = XAnim_PopFreeNode();
        XAnimTreeNode &node = xanim_nodes[index];
        node.animIndex = 0;
        node.boneMap = 0;
        node.parts = entry.parts;
        XAnim_InitNewBlendNode(node);
        // The root starts at full weight and rate 1, unlike the other blend nodes made below,
        // which start with weight, goal and rate 0.
        node.goalWeight = 1.0f;
        node.weight = 1.0f;
        node.blendTime = 0.0f;
        node.rate = 1.0f;
        XAnim_LinkNode(tree, 0, index, false);
        return index;
    }
    // The recursion creates missing ancestors from the root downwards, so the parent exists before
    // the child is linked. The index should name a blend entry, since no bone map is built here.
    const uint16_t parent = XAnim_GetOrCreateBlendNode(dobj, entry.parent);
    for (uint16_t child = xanim_nodes[parent].firstChild; child; child = xanim_nodes[child].nextSibling)
    {
        if (xanim_nodes[child].animIndex == animIndex)
            return child;
        if (xanim_nodes[child].animIndex > animIndex)
            break;
    }
    const uint16_t index = XAnim_PopFreeNode();
    XAnimTreeNode &node = xanim_nodes[index];
    node.animIndex = static_cast<uint16_t>(animIndex);
    node.boneMap = 0;
    node.parts = entry.parts;
    XAnim_InitNewBlendNode(node);
    XAnim_LinkNode(tree, parent, index, false);
    return index;
}

// Creates a node even if the anim already has one; afterEqual then decides which of them lookups
// find. Missing ancestors are made on the way, and entry 0 has no parent to look for.
uint16_t XAnim_AllocNode(DObj *dobj, int animIndex, bool afterEqual)
{
    XAnimTree *tree = dobj->tree;
    const XAnimEntry &entry = tree->anims->entries[animIndex];
    const uint16_t parent = animIndex ? XAnim_GetOrCreateBlendNode(dobj, entry.parent) : 0;
    return XAnim_AllocNodeUnder(dobj, tree, parent, animIndex, afterEqual);
}

uint16_t XAnim_AllocNodeUnder(const DObj *dobj, XAnimTree *tree, uint16_t parent, int animIndex, bool afterEqual)
{
    const XAnimEntry &entry = tree->anims->entries[animIndex];
    const uint16_t index = XAnim_PopFreeNode();
    XAnimTreeNode &node = xanim_nodes[index];
    node.animIndex = static_cast<uint16_t>(animIndex);
    node.firstChild = 0;
    node.parts = entry.parts;
    node.boneMap = 0;
    // A leaf needs a bone map for the instance's present models, while a blend keeps 0. Times,
    // weights and notify fields are not set here, so the caller must do it before the node is
    // used.
    if (entry.childCount == 0)
    {
        BoneHashSlot slots[XANIM_BONE_HASH_SIZE];
        XAnim_BuildBoneHash(dobj, slots);
        node.boneMap = XAnim_BuildBoneMap(slots, entry.parts);
    }
    XAnim_LinkNode(tree, parent, index, afterEqual);
    return index;
}

// The pointer leads into the fixed pool and does not move, but once the node is freed the record
// may be given to another anim.
XAnimTreeNode *XAnim_AllocNodePtr(DObj *dobj, int animIndex, bool afterEqual)
{
    return &xanim_nodes[XAnim_AllocNode(dobj, animIndex, afterEqual)];
}

void XAnim_RefreshLeafBoneMaps(DObj *dobj, uint16_t rootNode)
{
    if (!rootNode)
        return;
    // One table serves all leaves below the node. The maps hold bone numbers of the whole
    // instance, so they no longer fit once its models change.
    BoneHashSlot slots[XANIM_BONE_HASH_SIZE];
    XAnim_BuildBoneHash(dobj, slots);
    XAnim_RefreshNodeBoneMaps(slots, rootNode);
}

// --- Queries ---------------------------------------------------------------------------------------

float XAnim_WeightOfAnim(const XAnimTree *tree, int animIndex)
{
    const uint16_t node = XAnim_FindNodeOfAnim(tree, animIndex);
    // An anim without a node gives the same answer as one whose node has weight 0.
    return node ? xanim_nodes[node].weight : 0.0f;
}

float XAnim_TimeOfAnim(const XAnimTree *tree, int animIndex)
{
    const uint16_t node = XAnim_FindNodeOfAnim(tree, animIndex);
    return node ? xanim_nodes[node].time : 0.0f;
}

void XAnim_ForceAnimTime(XAnimTree *tree, int animIndex, float time)
{
    const uint16_t index = XAnim_FindNodeOfAnim(tree, animIndex);
    if (!index)
        return;
    XAnimTreeNode &node = xanim_nodes[index];
    node.time = time;
    // Old and new time are made equal, with both cycle counts 0, so the jump does not look like a
    // wrap to XAnim_HasAnimWrapped unless the time is exactly 1.
    node.oldTime = time;
    node.cycles = 0;
    node.oldCycles = 0;
    node.noteCursor = -1;
}

void XAnim_SetAnimRate(XAnimTree *tree, int animIndex, float rate)
{
    if (const uint16_t index = XAnim_FindNodeOfAnim(tree, animIndex))
        xanim_nodes[index].rate = rate;
}

bool XAnim_IsAnimOff(const XAnimTree *tree, int animIndex)
{
    const uint16_t index = XAnim_FindNodeOfAnim(tree, animIndex);
    if (!index)
        return true;
    // Both values must be near 0: a node fading out with goal 0 and weight 0.4 is not off yet, and
    // neither is one about to fade in.
    return xanim_nodes[index].goalWeight < 0.001f && xanim_nodes[index].weight < 0.001f;
}

bool XAnim_IsAnimGoalOff(const XAnimTree *tree, int animIndex)
{
    uint16_t index = XAnim_FindNodeOfAnim(tree, animIndex);
    if (!index)
        return true;
    // One ancestor with a goal near 0 is enough: a leaf with goal 1 under a blend with goal 0
    // counts as going off. Current weights are not looked at.
    for (; index; index = xanim_nodes[index].parent)
    {
        if (xanim_nodes[index].goalWeight < 0.001f)
            return true;
    }
    return false;
}

bool XAnim_HasAnimWrapped(const XAnimTree *tree, int animIndex)
{
    const uint16_t index = XAnim_FindNodeOfAnim(tree, animIndex);
    if (!index)
        return true;
    const XAnimTreeNode &node = xanim_nodes[index];
    // A time falling from 0.9 to 0.1 shows a wrap, and so does a higher cycle count when the time
    // itself rose, as from 0.2 to 0.3 after a full round. A time of exactly 1 counts as well.
    return node.time == 1.0f || node.oldTime > node.time || node.oldCycles < node.cycles;
}

bool XAnim_HasSyncNotifyLeaf(const XAnimTree *tree, int animIndex)
{
    const uint16_t index = XAnim_FindNodeOfAnim(tree, animIndex);
    return index && xanim_nodes[index].syncLeafAnim != 0;
}

bool XAnim_IsAnimUnder(const XAnimTree *tree, int animIndex, int ancestorIndex)
{
    uint16_t index = XAnim_FindNodeOfAnim(tree, animIndex);
    const uint16_t ancestor = XAnim_FindNodeOfAnim(tree, ancestorIndex);
    if (!index || !ancestor)
        return false;
    // The climb begins at the node itself, so an anim that is playing counts as being under
    // itself.
    for (; index; index = xanim_nodes[index].parent)
    {
        if (index == ancestor)
            return true;
    }
    return false;
}

void XAnim_StartTimeFromMs(DObj *dobj, int animIndex, int ms)
{
    const uint16_t index = XAnim_FindNodeOfAnim(dobj->tree, animIndex);
    if (!index)
        return;
    XAnimTreeNode &node = xanim_nodes[index];
    // An anim that has already moved away from time 0 keeps its position.
    if (node.time != 0.0f)
        return;
    const float frequency = XAnim_IsLeafNode(node) ? node.parts->frequency : XAnim_AverageFrequency(index);
    // Turns milliseconds into a fraction of the animation: frequency 0.5, 500 ms and rate 1 give
    // 0.25. With 3000 ms the result would be 1.5 and is held at 0.999, below the value 1 that
    // XAnim_HasAnimWrapped takes as an end.
    const float time = std::clamp(frequency * static_cast<float>(ms) * 0.001f * node.rate, 0.0f, 0.999f);
    node.time = time;
    node.oldTime = time;
}

// --- Debug print -------------------------------------------------------------------------------------

namespace
{
void XAnim_FormatNode(const XAnimTree *tree, uint16_t index, int depth, char *buffer, int size, int *position)
{
    const XAnimTreeNode &node = xanim_nodes[index];
    for (int i = 0; i < depth; i++)
        Com_AppendFormat(buffer, size, position, " ");
    const char *name = XAnim_DisplayNameOfEntry(tree->anims, node.animIndex);
    const char *colour = "";
    // Weight 0 is tested first, so a node that is about to rise from 0 still gets the first
    // colour. The other two tell rising weights from falling ones, and a settled weight has no
    // colour.
    if (node.weight == 0.0f)
        colour = "^0";
    else if (node.weight < node.goalWeight)
        colour = "^4";
    else if (node.weight > node.goalWeight)
        colour = "^1";
    const char *notify = node.notifyName ? Scr_StringText(node.notifyName, 0) : nullptr;
    if (XAnim_IsLeafNode(node))
    {
        const float frequency = node.parts->frequency;
        float change = node.time - node.oldTime;
        // A negative step is taken as one wrap: from 0.9 to 0.1 is -0.8, which becomes 0.2.
        // Divided by a frequency of 0.5 that is 0.4 seconds.
        if (change < 0.0f)
            change += 1.0f;
        const float realDelta = frequency != 0.0f ? change / frequency : 0.0f;
        if (notify)
            Com_AppendFormat(
                buffer, size, position,
                "%s%s: (weight) %.2f -> %.2f, (rate) %.2f, (time) %.2f -> %.2f, (realtimedelta) %.2f, '%s'\n", colour,
                name, node.weight, node.goalWeight, node.rate, node.oldTime, node.time, realDelta, notify);
        else
            Com_AppendFormat(buffer, size, position,
                             "%s%s: (weight) %.2f -> %.2f, (rate) %.2f, (time) %.2f -> %.2f, (realtimedelta) %.2f\n",
                             colour, name, node.weight, node.goalWeight, node.rate, node.oldTime, node.time, realDelta);
        return;
    }
    const XAnimEntry &entry = tree->anims->entries[node.animIndex];
    // Rate and times are printed for synced blends and for blends without child nodes; other
    // blends show their weights, and their children follow with times of their own.
    const bool synced = (entry.blend.flags & (XANIM_FLAG_LOOPSYNC | XANIM_FLAG_NONLOOPSYNC)) || !node.firstChild;
    if (synced)
    {
        if (notify)
            Com_AppendFormat(buffer, size, position,
                             "%s%s: (weight) %.2f -> %.2f, (rate) %.2f, (time) %.2f -> %.2f, '%s'\n", colour, name,
                             node.weight, node.goalWeight, node.rate, node.oldTime, node.time, notify);
        else
            Com_AppendFormat(buffer, size, position, "%s%s: (weight) %.2f -> %.2f, (rate) %.2f, (time) %.2f -> %.2f\n",
                             colour, name, node.weight, node.goalWeight, node.rate, node.oldTime, node.time);
    }
    else if (notify)
    {
        Com_AppendFormat(buffer, size, position, "%s%s: (weight) %.2f -> %.2f, '%s'\n", colour, name, node.weight,
                         node.goalWeight, notify);
    }
    else
    {
        Com_AppendFormat(buffer, size, position, "%s%s: (weight) %.2f -> %.2f\n", colour, name, node.weight,
                         node.goalWeight);
    }
    for (uint16_t child = node.firstChild; child; child = xanim_nodes[child].nextSibling)
        XAnim_FormatNode(tree, child, depth + 1, buffer, size, position);
}
}  // namespace

void XAnim_FormatTree(const DObj *dobj, const char *prefix, char *buffer, int size)
{
    // Text is added behind what the buffer already holds, so it must be a terminated string on
    // entry, even if an empty one.
    int position = static_cast<int>(std::strlen(buffer));
    const XAnimTree *tree = dobj->tree;
    if (!tree)
    {
        Com_AppendFormat(buffer, size, &position, "%sNO TREE\n", prefix);
        return;
    }
    if (!tree->root)
    {
        Com_PrintToChannel(CON_CHANNEL_ANIM, "%sNO TREE CHILDREN\n", prefix);
        return;
    }
    Com_AppendFormat(buffer, size, &position, "%s", prefix);
    XAnim_FormatNode(tree, tree->root, 0, buffer, size, &position);
    Com_AppendFormat(buffer, size, &position, "\n");
}

void XAnim_PrintTree(const DObj *dobj, const char *prefix)
{
    // Zeroed because XAnim_FormatTree measures the existing text first.
    char buffer[2048] = {};
    XAnim_FormatTree(dobj, prefix, buffer, sizeof(buffer));
    // Passed as an argument and not as the format, so a percent sign in a name is printed as it
    // stands.
    Com_PrintToChannel(CON_CHANNEL_ANIM, "%s", buffer);
}
