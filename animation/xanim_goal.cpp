// Goal weights, fades and restarts: the rule that turns a new goal weight
// into a blend time, the goal-weight operations (plain, raising parents,
// fading siblings, the knob walk), fades, and the restart of an anim whose
// old instance fades out while a fresh copy starts from time 0.
#include "animation/xanim_local.h"

#include "script/script.h"

#include <algorithm>
#include <cmath>

// Steers the weights of tree nodes: the goal-setting calls find, restart or create the node of an
// anim, give it a goal, blend time and rate, and may also fade its siblings or lift its ancestors.
// Nodes live in the shared xanim_nodes array and are linked by index, with 0 meaning none.
// Siblings are faded before the node gets its goal, because their fade time depends on the node's
// current weight. A restart can move the anim to another node, so later steps use the returned
// index or look the anim up again.
void XAnim_ResetNodeTime(uint16_t index)
{
    XAnimTreeNode &node = xanim_nodes[index];
    node.time = 0.0f;
    node.oldTime = 0.0f;
    node.cycles = 0;
    node.oldCycles = 0;
    node.noteCursor = -1;
    for (uint16_t child = node.firstChild; child; child = xanim_nodes[child].nextSibling)
        XAnim_ResetNodeTime(child);
}

namespace
{
constexpr float XANIM_MIN_GOAL = 0.001f;

float XAnim_CleanGoal(float goal) { return goal < XANIM_MIN_GOAL ? 0.0f : goal; }

// The leaf driving the notify of a synced blend: the child of greatest goal
// weight that has one.
uint16_t XAnim_FindSyncLeaf(uint16_t index)
{
    // Returns an anim index, not a node index; 0 means no leaf was found.
    const XAnimTreeNode &node = xanim_nodes[index];
    if (XAnim_IsLeafNode(node))
        return node.animIndex;
    uint16_t best = 0;
    float bestGoal = 0.0f;
    for (uint16_t child = node.firstChild; child; child = xanim_nodes[child].nextSibling)
    {
        if (xanim_nodes[child].goalWeight > bestGoal)
        {
            // The bar rises only when a leaf is found. If a child of goal 0.9 has no weighted leaf
            // below it, a sibling of goal 0.4 can still win. On equal goals the earlier child
            // stays.
            if (const uint16_t leaf = XAnim_FindSyncLeaf(child))
            {
                best = leaf;
                bestGoal = xanim_nodes[child].goalWeight;
            }
        }
    }
    return best;
}

int XAnim_SetNodeGoalWeightInternal(uint16_t index, float goal, float time, float rate, uint32_t notifyName,
                                    int notifyType)
{
    XAnimTreeNode &node = xanim_nodes[index];
    // Drops the notify of the previous goal before the fields are overwritten below.
    XAnim_ReleaseNotify(node);
    // The node of anim 0 is pinned at weight 1 and rate 1, whatever goal, time and rate the caller
    // passes.
    if (node.animIndex == 0)
    {
        goal = 1.0f;
        rate = 1.0f;
        node.weight = 1.0f;
        node.blendTime = 0.0f;
        node.weightSet = 1;
    }
    else if (time == 0.0f)
    {
        node.weight = goal;
        node.blendTime = 0.0f;
        node.weightSet = 1;
    }
    else
    {
        float w = node.weight;
        if (w == 0.0f)
        {
            // A weight of 0 marks an inactive node: start just above it.
            w = goal * 0.001f;
            node.weight = w;
        }
        // The full time applies when the weight is already at the goal, or when the old goal and
        // the weight lie on the same side of the new one: weight 0.2 fading to 0 and now sent to 1
        // starts a new blend. Otherwise the time left is kept if it is shorter.
        if (w - goal == 0.0f || (node.goalWeight - goal) * (w - goal) > 0.0f)
            node.blendTime = time;
        else
            node.blendTime = std::min(node.blendTime, time);
        if (goal != 0.0f)
        {
            // The time kept above may be too short for the change still to come, so it gets a
            // floor in proportion: from weight 0.8 to goal 0.2 the fraction is 0.75, and a time of
            // 0.4 gives at least 0.3. The divisor is the larger of the two values, so it is above
            // 0.
            const float fraction = goal < w ? (w - goal) / w : (goal - w) / goal;
            node.blendTime = std::max(node.blendTime, fraction * time);
        }
    }
    node.goalWeight = goal;
    node.rate = rate;
    node.notifyName = static_cast<uint16_t>(notifyName);
    // The node holds its own reference on the name for as long as the notify is set.
    if (notifyName)
        Scr_StringAddRef(notifyName, 0);
    node.notifyType = static_cast<uint16_t>(notifyType);
    if (notifyName && !XAnim_IsLeafNode(node) && (node.blend.flags & (XANIM_FLAG_LOOPSYNC | XANIM_FLAG_NONLOOPSYNC)))
    {
        // The leaf is chosen from the goals the children have at this moment, so later changes to
        // them do not update it here. The result is 2 when no child with a goal above 0 leads to a
        // leaf.
        const uint16_t best = XAnim_FindSyncLeaf(index);
        node.syncLeafAnim = best;
        return best ? 0 : 2;
    }
    node.syncLeafAnim = 0;
    return 0;
}

}  // namespace

void XAnim_FadeOutNodeRecursive(uint16_t index, bool forced, float time)
{
    XAnimTreeNode &node = xanim_nodes[index];
    // Unless forced, a node already heading for 0 keeps its remaining time if that is shorter, so
    // a repeated fade cannot prolong it.
    if (node.goalWeight != 0.0f || forced)
        node.blendTime = time;
    else
        node.blendTime = std::min(node.blendTime, time);
    node.goalWeight = 0.0f;
    if (time == 0.0f)
    {
        node.weight = 0.0f;
        node.weightSet = 1;
    }
    XAnim_ReleaseNotify(node);
    uint16_t previousAnim = 0;
    for (uint16_t child = node.firstChild; child; child = xanim_nodes[child].nextSibling)
    {
        const uint16_t anim = xanim_nodes[child].animIndex;
        // Neighbouring children with the same anim are copies left by restarts. Only the first of
        // a run is forced: for anims 5, 5, 7 the second 5 keeps a shorter fade that is already
        // running.
        XAnim_FadeOutNodeRecursive(child, forced && anim != previousAnim, time);
        previousAnim = anim;
    }
}

namespace
{

// The fade step of one node without touching its subtree.
void XAnim_ClearNodeGoal(uint16_t index, float time)
{
    XAnimTreeNode &node = xanim_nodes[index];
    // Reads the old goal, so it must come before the goal is zeroed on the next line.
    node.blendTime = node.goalWeight != 0.0f ? time : std::min(node.blendTime, time);
    node.goalWeight = 0.0f;
    if (time == 0.0f)
    {
        node.weight = 0.0f;
        node.weightSet = 1;
    }
    XAnim_ReleaseNotify(node);
}

void XAnim_FadeSiblings(const XAnimTree *tree, uint16_t index, float goal, float blendTime)
{
    const XAnimTreeNode &node = xanim_nodes[index];
    // Top-level nodes have no parent, so their sibling list starts at the tree root.
    const uint16_t first = node.parent ? xanim_nodes[node.parent].firstChild : tree->root;
    float maxChange = std::fabs(goal - node.weight);
    for (uint16_t sibling = first; sibling; sibling = xanim_nodes[sibling].nextSibling)
    {
        if (sibling != index)
            maxChange = std::max(maxChange, xanim_nodes[sibling].weight);
    }
    // The fade time shrinks with the largest weight change in the group. With goal 1, own weight
    // 0.6 and one sibling at 0.3, the largest change is 0.4, so a blend time of 0.5 fades siblings
    // over 0.2.
    const float fadeTime = maxChange * blendTime;
    for (uint16_t sibling = first; sibling; sibling = xanim_nodes[sibling].nextSibling)
    {
        if (sibling == index)
            continue;
        XAnimTreeNode &other = xanim_nodes[sibling];
        // A sibling already fading, such as the old copy after a restart, is never slowed down.
        // Nodes below the siblings are left as they are.
        other.blendTime = other.goalWeight == 0.0f ? std::min(other.blendTime, fadeTime) : fadeTime;
        other.goalWeight = 0.0f;
        if (fadeTime == 0.0f)
        {
            other.weight = 0.0f;
            other.weightSet = 1;
        }
        XAnim_ReleaseNotify(other);
    }
}

uint16_t XAnim_CloneNodeForRestart(XAnimTree *tree, uint16_t source, uint16_t parent)
{
    const uint16_t index = XAnim_PopFreeNode();
    const XAnimTreeNode &from = xanim_nodes[source];
    XAnimTreeNode &node = xanim_nodes[index];
    node.animIndex = from.animIndex;
    node.boneMap = from.boneMap;
    // The source keeps its references on the bone map and the notify name, so the copy takes its
    // own.
    if (node.boneMap)
        Scr_StringAddRef(node.boneMap, 0);
    node.parts = tree->anims->entries[from.animIndex].parts;
    node.blendTime = from.blendTime;
    node.goalWeight = from.goalWeight;
    node.rate = from.rate;
    node.syncLeafAnim = from.syncLeafAnim;
    node.notifyName = from.notifyName;
    if (node.notifyName)
        Scr_StringAddRef(node.notifyName, 0);
    node.notifyType = from.notifyType;
    node.time = 0.0f;
    node.oldTime = 0.0f;
    node.cycles = 0;
    node.oldCycles = 0;
    node.noteCursor = -1;
    // The copy starts at weight 0 but keeps the goal and blend time of the source, so it can fade
    // in while the source fades out.
    node.weight = 0.0f;
    node.weightSet = 1;
    // Linked before the children are copied, since they attach to this node as their parent.
    XAnim_LinkNode(tree, parent, index, false);
    for (uint16_t child = from.firstChild; child; child = xanim_nodes[child].nextSibling)
        XAnim_CloneNodeForRestart(tree, child, index);
    return index;
}

bool XAnim_CanRestart(const XAnimTreeNode &node)
{
    // A node still at its start has nothing to restart, and one whose cycle count changed over the
    // last step is refused too.
    return (node.time != 0.0f || node.cycles != 0) && node.cycles == node.oldCycles;
}

// Starts the anim of a node again from time 0; returns the node that now
// stands for the anim (a fresh copy when the old one fades out).
uint16_t XAnim_RestartNode(XAnimTree *tree, uint16_t index, float blendTime)
{
    // Looks for the nearest sync master, starting with the node itself; a synced blend restarts as
    // a whole, not one member at a time.
    uint16_t master = index;
    while (master && !XAnim_IsSyncMasterEntry(tree->anims, xanim_nodes[master].animIndex))
        master = xanim_nodes[master].parent;
    const uint16_t anim = xanim_nodes[index].animIndex;
    if (master)
    {
        XAnimTreeNode &m = xanim_nodes[master];
        if (XAnim_CanRestart(m))
        {
            // With no blend time, or no weight to fade out, the times are reset in place and no
            // copy is needed.
            if (blendTime == 0.0f || m.weight == 0.0f)
            {
                XAnim_ResetNodeTime(master);
            }
            else
            {
                // Copy first, fade second: the fade zeroes the goals and releases the notifies
                // that the copy has to take over.
                XAnim_CloneNodeForRestart(tree, master, m.parent);
                XAnim_FadeOutNodeRecursive(master, true, blendTime);
            }
        }
        // The old index may now belong to the fading copy, so the anim is looked up again.
        return XAnim_FindNodeOfAnim(tree, anim);
    }
    XAnimTreeNode &node = xanim_nodes[index];
    // Outside a synced blend only leaves restart; a plain blend node is returned unchanged.
    if (!XAnim_IsLeafNode(node) || !XAnim_CanRestart(node))
        return index;
    if (blendTime == 0.0f || node.weight == 0.0f)
    {
        XAnim_ResetNodeTime(index);
        return index;
    }
    const uint16_t clone = XAnim_CloneNodeForRestart(tree, index, node.parent);
    XAnim_FadeOutNodeRecursive(index, true, blendTime);
    return clone;
}

// The node an operation works on: the current copy (restarted when asked),
// or a new node when create is set.
uint16_t XAnim_NodeForGoal(DObj *dobj, int animIndex, float blendTime, bool restart, bool create)
{
    XAnimTree *tree = dobj->tree;
    uint16_t index = XAnim_FindNodeOfAnim(tree, animIndex);
    if (index)
        return restart ? XAnim_RestartNode(tree, index, blendTime) : index;
    if (!create)
        return 0;
    index = XAnim_AllocNode(dobj, animIndex, false);
    XAnimTreeNode &node = xanim_nodes[index];
    XAnim_ClearTimeAndWeights(node);
    // The notify fields are zeroed directly rather than released, so the new node must not hold a
    // notify reference at this point.
    node.notifyName = 0;
    node.noteCursor = -1;
    node.syncLeafAnim = 0;
    node.notifyType = 0;
    return index;
}

void XAnim_RaiseParents(uint16_t index, float blendTime)
{
    for (uint16_t parent = xanim_nodes[index].parent; parent; parent = xanim_nodes[parent].parent)
    {
        // Ancestors that already have a goal keep it. The walk goes on to the top of the tree,
        // since an inactive node may sit above an active one.
        if (xanim_nodes[parent].goalWeight == 0.0f)
            XAnim_SetNodeGoalWeightInternal(parent, 1.0f, blendTime, 1.0f, 0, 0);
    }
}
}  // namespace

int XAnim_SetNodeGoalWeight(DObj *dobj, int animIndex, float goalWeight, float blendTime, float rate,
                            uint32_t notifyName, int notifyType, bool restart)
{
    goalWeight = XAnim_CleanGoal(goalWeight);
    // The goal is cleaned first because it decides on creation: 0.0005 becomes 0, and an anim
    // without a node then needs none.
    const uint16_t index = XAnim_NodeForGoal(dobj, animIndex, blendTime, restart, goalWeight != 0.0f);
    if (!index)
        return 0;
    return XAnim_SetNodeGoalWeightInternal(index, goalWeight, blendTime, rate, notifyName, notifyType);
}

int XAnim_SetGoalWeightRaiseParents(DObj *dobj, int animIndex, float goalWeight, float blendTime, float rate,
                                    uint32_t notifyName, int notifyType, bool restart)
{
    goalWeight = XAnim_CleanGoal(goalWeight);
    // Unlike the plain call, this creates the node even for goal 0, and its ancestors are raised
    // in that case too.
    const uint16_t index = XAnim_NodeForGoal(dobj, animIndex, blendTime, restart, true);
    const int result = XAnim_SetNodeGoalWeightInternal(index, goalWeight, blendTime, rate, notifyName, notifyType);
    XAnim_RaiseParents(index, blendTime);
    return result;
}

int XAnim_SetGoalWeightFadeSiblings(DObj *dobj, int animIndex, float goalWeight, float blendTime, float rate,
                                    uint32_t notifyName, int notifyType, bool restart)
{
    goalWeight = XAnim_CleanGoal(goalWeight);
    const uint16_t index = XAnim_NodeForGoal(dobj, animIndex, blendTime, restart, true);
    // Must run before the goal is set, which can already change the weight that the fade time is
    // worked out from.
    XAnim_FadeSiblings(dobj->tree, index, goalWeight, blendTime);
    return XAnim_SetNodeGoalWeightInternal(index, goalWeight, blendTime, rate, notifyName, notifyType);
}

int XAnim_SetGoalWeightFadeSiblingsRaiseParents(DObj *dobj, int animIndex, float goalWeight, float blendTime,
                                                float rate, uint32_t notifyName, int notifyType, bool restart)
{
    goalWeight = XAnim_CleanGoal(goalWeight);
    const uint16_t index = XAnim_NodeForGoal(dobj, animIndex, blendTime, restart, true);
    XAnim_FadeSiblings(dobj->tree, index, goalWeight, blendTime);
    const int result = XAnim_SetNodeGoalWeightInternal(index, goalWeight, blendTime, rate, notifyName, notifyType);
    XAnim_RaiseParents(index, blendTime);
    return result;
}

namespace
{
// One level of the knob walk: the ancestor goes to goal 1 with its own
// siblings faded; returns the ancestor's node (a fresh copy on restart).
uint16_t XAnim_KnobLevel(XAnimTree *tree, uint16_t ancestor, float blendTime, bool restart)
{
    // The restart may return a different node, and the fade and the new goal have to land on that
    // one.
    if (restart)
        ancestor = XAnim_RestartNode(tree, ancestor, blendTime);
    XAnim_FadeSiblings(tree, ancestor, 1.0f, blendTime);
    XAnim_SetNodeGoalWeightInternal(ancestor, 1.0f, blendTime, 1.0f, 0, 0);
    return ancestor;
}
}  // namespace

int XAnim_SetGoalWeightKnob(DObj *dobj, int animIndex, int rootAnim, float goalWeight, float blendTime, float rate,
                            uint32_t notifyName, int notifyType, bool restart)
{
    XAnimTree *tree = dobj->tree;
    const int result =
        XAnim_SetGoalWeightFadeSiblings(dobj, animIndex, goalWeight, blendTime, rate, notifyName, notifyType, restart);
    // Looked up again because the call above may have restarted or created the node.
    const uint16_t index = XAnim_FindNodeOfAnim(tree, animIndex);
    for (uint16_t ancestor = index ? xanim_nodes[index].parent : 0; ancestor;)
    {
        // The walk stops below rootAnim, whose node is left alone. If no ancestor carries
        // rootAnim, every level up to the top has been changed and the result is 1.
        if (xanim_nodes[ancestor].animIndex == rootAnim)
            return result;
        ancestor = XAnim_KnobLevel(tree, ancestor, blendTime, restart);
        ancestor = xanim_nodes[ancestor].parent;
    }
    return 1;
}

int XAnim_SetGoalWeightKnobOnce(DObj *dobj, int animIndex, int rootAnim, float goalWeight, float blendTime, float rate,
                                uint32_t notifyName, int notifyType, bool restart)
{
    XAnimTree *tree = dobj->tree;
    const int result =
        XAnim_SetGoalWeightFadeSiblings(dobj, animIndex, goalWeight, blendTime, rate, notifyName, notifyType, restart);
    const uint16_t index = XAnim_FindNodeOfAnim(tree, animIndex);
    uint16_t parent = index ? xanim_nodes[index].parent : 0;
    if (!parent)
        return 1;
    if (xanim_nodes[parent].animIndex == rootAnim)
        return result;
    parent = XAnim_KnobLevel(tree, parent, blendTime, restart);
    // Only the direct parent has its siblings faded. Higher ancestors are merely raised where
    // their goal is 0, and this does not stop at rootAnim.
    XAnim_RaiseParents(parent, blendTime);
    return result;
}

void XAnim_FadeOutAnim(XAnimTree *tree, int animIndex, float blendTime)
{
    const uint16_t index = XAnim_FindNodeOfAnim(tree, animIndex);
    if (!index)
        return;
    // Forced, so even a node already fading takes the new blend time. The node stays linked in the
    // tree.
    XAnim_FadeOutNodeRecursive(index, true, blendTime);
}

namespace
{
template <typename F>
void XAnim_ForEachChildEntryNode(XAnimTree *tree, int animIndex, F &&work)
{
    if (!tree || !tree->root)
        return;
    const XAnimEntry &entry = tree->anims->entries[animIndex];
    // Goes by the entries of the anim set, not by node links: firstChild 12 with childCount 3
    // visits anims 12, 13 and 14. Anims without a node are skipped, and an entry without children
    // does nothing.
    for (int i = 0; i < entry.childCount; i++)
    {
        if (const uint16_t index = XAnim_FindNodeOfAnim(tree, entry.blend.firstChild + i))
            work(index);
    }
}
}  // namespace

void XAnim_FadeOutChildren(XAnimTree *tree, int animIndex, float blendTime)
{
    // Fades the whole subtree below each child.
    XAnim_ForEachChildEntryNode(tree, animIndex,
                                [&](uint16_t index) { XAnim_FadeOutNodeRecursive(index, true, blendTime); });
}

void XAnim_ClearGoalWeight(XAnimTree *tree, int animIndex, float blendTime)
{
    // Only this node loses its goal; nodes below it keep their goals and notifies.
    if (const uint16_t index = XAnim_FindNodeOfAnim(tree, animIndex))
        XAnim_ClearNodeGoal(index, blendTime);
}

void XAnim_ClearGoalWeightChildren(XAnimTree *tree, int animIndex, float blendTime)
{
    XAnim_ForEachChildEntryNode(tree, animIndex, [&](uint16_t index) { XAnim_ClearNodeGoal(index, blendTime); });
}
