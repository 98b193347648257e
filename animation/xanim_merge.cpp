// Merging one animation tree into another of the same set: the target's
// nodes take the source's times, goal weights, rates and blend times (and
// its weights where they were set directly); entries the source does not
// play are cut off at once.  Nothing on the server merges trees; an object
// that mirrors another's animation would.
#include "animation/xanim_local.h"

namespace
{
// Cuts a target node off: goal and weight 0 at once, its notify released,
// its subtree faded out with blend time 0.  The next weight update frees it.
void XAnim_CutOff(uint16_t index) { XAnim_FadeOutNodeRecursive(index, true, 0.0f); }

uint16_t XAnim_LastChild(uint16_t parent)
{
    uint16_t child = xanim_nodes[parent].firstChild;
    if (!child)
        return 0;
    while (xanim_nodes[child].nextSibling)
        child = xanim_nodes[child].nextSibling;
    return child;
}

uint16_t XAnim_MergeNodeInto(const DObj *target, XAnimTree *tree, uint16_t targetNode, uint16_t targetParent,
                             uint16_t sourceNode)
{
    const XAnimTreeNode &source = xanim_nodes[sourceNode];
    if (!targetNode || xanim_nodes[targetNode].animIndex < source.animIndex)
    {
        targetNode = XAnim_AllocNodeUnder(target, tree, targetParent, source.animIndex, false);
        XAnimTreeNode &created = xanim_nodes[targetNode];
        XAnim_ClearTimeAndWeights(created);
        created.notifyName = 0;
        created.notifyType = 0;
        created.syncLeafAnim = 0;
        created.noteCursor = -1;
    }
    XAnimTreeNode &node = xanim_nodes[targetNode];
    node.time = source.oldTime;
    node.cycles = source.oldCycles;
    node.goalWeight = source.goalWeight;
    node.rate = source.rate;
    node.blendTime = source.blendTime;
    node.noteCursor = -1;
    if (source.weightSet)
        node.weight = source.weight;

    // Both child lists are in ascending anim index; they are matched from
    // their ends, so that every source child finds the target child of its
    // index (or gets one) and target children the source lacks are cut off.
    uint16_t targetChild = XAnim_LastChild(targetNode);
    for (uint16_t sourceChild = XAnim_LastChild(sourceNode); sourceChild;
         sourceChild = xanim_nodes[sourceChild].prevSibling)
    {
        const uint16_t anim = xanim_nodes[sourceChild].animIndex;
        while (targetChild && xanim_nodes[targetChild].animIndex > anim)
        {
            XAnim_CutOff(targetChild);
            targetChild = xanim_nodes[targetChild].prevSibling;
        }
        const uint16_t merged = XAnim_MergeNodeInto(target, tree, targetChild, targetNode, sourceChild);
        if (merged == targetChild)
            targetChild = xanim_nodes[targetChild].prevSibling;
    }
    for (; targetChild; targetChild = xanim_nodes[targetChild].prevSibling)
        XAnim_CutOff(targetChild);
    return targetNode;
}
}  // namespace

uint16_t XAnim_MergeNode(const DObj *target, uint16_t targetNode, uint16_t targetParent, uint16_t sourceNode)
{
    return XAnim_MergeNodeInto(target, target->tree, targetNode, targetParent, sourceNode);
}

void XAnim_MergeTreeUpdate(const XAnimTree *source, DObj *target, float seconds)
{
    XAnimTree *tree = target->tree;
    if (!tree)
        return;
    XAnim_UpdateWeights(target, seconds);
    // Node indices only correspond between trees of one set.
    if (source && source->anims != tree->anims)
        return;
    if (!source || !source->root)
    {
        if (tree->root)
            XAnim_CutOff(tree->root);
        return;
    }
    XAnim_MergeNode(target, tree->root, 0, source->root);
}

void XAnim_MergeTree(const DObj *source, DObj *target, float seconds)
{
    XAnim_MergeTreeUpdate(source->tree, target, seconds);
    for (int i = 0; i < 4; i++)
        target->hiddenBones[i] = source->hiddenBones[i];
}
