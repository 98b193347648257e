// Animation trees and goal weights: the node pool and its limit, lookups
// of restarted copies, bone maps, tree copies, the blend-time rule, fades,
// sibling fades, raised parents, the knob walk and restarts.
#include "tests/animation/anim_tree_fixture.h"

namespace
{
// Builds one small animated object for each test and drives its animation tree through goal weight
// calls, then checks the nodes, links and free count that result. Nodes live in one shared pool
// and are named by index, with 0 for none, so a test can count free records to see what a call
// created or released. Goal calls only set targets and blend times, unless the time is 0; the
// weight pass moves the weights, and the time pass after it advances times and prunes faded nodes.
// Tests that need a new state reset the tree or set node fields by hand.
class XAnimTreeTest : public AnimTreeTest
{
protected:
    // The base fixture must be set up before its helpers build the set, model and instance. Tests
    // rely on the layout: anim 0 is the root, walk is 1, run is 2, and the blend 3 holds the wave,
    // 4.
    void SetUp() override
    {
        AnimTreeTest::SetUp();
        set_ = WalkRunWaveSet();
        // j_a is bone 1, which the bone map test relies on for its mask bit and its index byte.
        model_ = Model("body", {{"tag_origin", -1, {}, 0}, {"j_a", 0, {1, 0, 0}, 1}});
        dobj_ = Instance(model_, set_);
    }

    XAnimSet *set_ = nullptr;
    XModel *model_ = nullptr;
    DObj *dobj_ = nullptr;
};

TEST_F(XAnimTreeTest, ThePoolHandsOutInOrderReusesFreedNodesAndEndsTheMapWhenEmpty)
{
    // Index 0 means "no node", so one record of the pool is never handed out.
    EXPECT_EQ(XAnim_FreeNodeCount(), XANIM_NODE_POOL_SIZE - 1);
    EXPECT_EQ(XAnim_GetOrCreateBlendNode(dobj_, 0), 1);
    EXPECT_EQ(XAnim_AllocNode(dobj_, 1, false), 2);
    EXPECT_EQ(XAnim_AllocNode(dobj_, 2, false), 3);
    XAnim_FreeNode(dobj_->tree, 2);
    // Index 2 comes back although 4 has not been used yet: a freed record goes out again before
    // fresh ones.
    EXPECT_EQ(XAnim_AllocNode(dobj_, 1, false), 2);

    // 4,095 records in use at most: the next allocation ends the map.
    // Releasing the tree gives every record back.
    XAnim_ResetTree(dobj_->tree);
    EXPECT_EQ(dobj_->tree->root, 0);
    EXPECT_EQ(XAnim_FreeNodeCount(), XANIM_NODE_POOL_SIZE - 1);

    // The tree is empty here, so the first call also makes the root: 4,094 copies plus the root
    // fill the 4,095 usable records.
    for (int i = 0; i < XANIM_NODE_POOL_SIZE - 2; i++)
        XAnim_AllocNode(dobj_, 2, true);
    EXPECT_EQ(XAnim_FreeNodeCount(), 0);
    const CapturedError error = Test_CaptureError([&] { XAnim_AllocNode(dobj_, 1, false); });
    EXPECT_TRUE(error.raised);
    EXPECT_EQ(error.level, ERR_DROP);
    EXPECT_EQ(error.message, "\025exceeded maximum number of anim info");
    // The recovery made a fresh pool.
    dobj_->tree->root = 0;
    // The root was cleared by hand because its index belonged to the pool from before the error.
    EXPECT_EQ(XAnim_FreeNodeCount(), XANIM_NODE_POOL_SIZE - 1);
}

TEST_F(XAnimTreeTest, LookupsSeeOnlyTheFirstCopyOfAnAnim)
{
    XAnim_SetNodeGoalWeight(dobj_, 1, 1.0f, 0.0f, 1.0f, 0, 0, false);
    const uint16_t old = XAnim_FindNodeOfAnim(dobj_->tree, 1);
    // A second allocation for the same anim does not return the existing node. It links a new copy
    // directly in front of the old one, which is how a restart keeps both.
    const uint16_t fresh = XAnim_AllocNode(dobj_, 1, false);
    // The old copy has weight 1, so reading 0.25 below proves that the lookup stopped at the new
    // copy.
    XAnim_NodeAt(fresh)->weight = 0.25f;
    EXPECT_EQ(XAnim_FindNodeOfAnim(dobj_->tree, 1), fresh);
    EXPECT_EQ(XAnim_FindNode(dobj_->tree->root, 1), fresh);
    EXPECT_EQ(Weight(dobj_, 1), 0.25f);
    EXPECT_EQ(XAnim_NodeAt(fresh)->nextSibling, old);

    // A node below the second copy of a blend cannot be found.
    XAnim_SetNodeGoalWeight(dobj_, 4, 1.0f, 0.0f, 1.0f, 0, 0, false);
    // Anim 4 hangs below the older copy of blend 3. The search enters only the first copy, which
    // has no children, so it gives 0 although the node is still in the tree.
    XAnim_AllocNode(dobj_, 3, false);
    EXPECT_EQ(XAnim_FindNodeOfAnim(dobj_->tree, 4), 0);
    EXPECT_EQ(XAnim_FindNode(dobj_->tree->root, 4), 0);
    EXPECT_EQ(XAnim_TimeOfAnim(dobj_->tree, 4), 0.0f);

    // Setters on an absent anim change nothing and create nothing.
    const int free = XAnim_FreeNodeCount();
    XAnim_ForceAnimTime(dobj_->tree, 2, 0.5f);
    XAnim_SetAnimRate(dobj_->tree, 2, 3.0f);
    EXPECT_EQ(XAnim_FreeNodeCount(), free);
    // An anim without a node counts as off.
    EXPECT_TRUE(XAnim_IsAnimOff(dobj_->tree, 2));
}

TEST_F(XAnimTreeTest, BoneMapsMarkMissingBonesAndShareOneString)
{
    TestAnimFile file;
    TestAnimBone a;
    a.name = "j_a";
    TestAnimBone missing;
    missing.name = "j_missing";
    // The missing bone comes first, so the map must keep the clip's bone order and cannot just
    // drop bones the model lacks.
    file.bones = {missing, a};
    Clip("twobones", file);
    XAnimSet *set = XAnimCreateAnims("maps", 3, XAnim_HunkAlloc);
    XAnimBlend(set, 0, "root", 1, 2, 0);
    XAnimCreate(set, 1, "twobones");
    XAnimCreate(set, 2, "twobones");
    DObj *dobj = Instance(model_, set);
    const uint16_t first = XAnim_AllocNode(dobj, 1, false);
    const uint16_t second = XAnim_AllocNode(dobj, 2, false);
    const uint16_t map = XAnim_NodeAt(first)->boneMap;
    // Both anims use the same clip on the same model, so their maps have equal bytes and one
    // string serves both.
    EXPECT_EQ(XAnim_NodeAt(second)->boneMap, map);
    // The map is binary: 16 mask bytes, a bone count, then one model bone index for each clip
    // bone. It can hold zero bytes, so it must be read by offset and not as ordinary text.
    const auto *bytes = reinterpret_cast<const uint8_t *>(Scr_StringText(map, 0));
    uint32_t mask[4];
    std::memcpy(mask, bytes, 16);
    // Bones count down from the top bit of a word, so bone 1 is bit 31 - 1 = 30, or 0x40000000.
    // The missing bone sets no bit.
    EXPECT_EQ(mask[0], 0x40000000u);  // bone 1 only
    EXPECT_EQ(mask[1] | mask[2] | mask[3], 0u);
    EXPECT_EQ(bytes[16], 2);
    EXPECT_EQ(bytes[17], 127);  // j_missing
    EXPECT_EQ(bytes[18], 1);    // j_a, the map's last byte, kept
}

TEST_F(XAnimTreeTest, ACopyFreesTheTargetFirstAndTakesReferences)
{
    const uint16_t notify = Str("anim_done");
    XAnim_SetGoalWeightRaiseParents(dobj_, 4, 0.5f, 0.2f, 2.0f, notify, 3, false);
    XAnim_SetNodeGoalWeight(dobj_, 1, 1.0f, 0.0f, 1.0f, 0, 0, false);
    XAnim_ForceAnimTime(dobj_->tree, 4, 0.25f);
    DObj *other = Instance(model_, set_);
    XAnim_SetNodeGoalWeight(other, 2, 1.0f, 0.0f, 1.0f, 0, 0, false);
    // Both trees are complete at this point: the source has the root, 3, 4 and 1, the target its
    // root and 2. The count therefore shows the copy alone.
    const int before = XAnim_FreeNodeCount();

    XAnim_CopyTreeNodes(dobj_->tree, other->tree);
    EXPECT_EQ(XAnim_FreeNodeCount(), before + 2 - 4);  // root and run freed, four copied
    EXPECT_EQ(XAnim_FindNodeOfAnim(other->tree, 2), 0);
    const XAnimTreeNode &copy = NodeOf(other, 4);
    EXPECT_EQ(copy.goalWeight, 0.5f);
    EXPECT_EQ(copy.rate, 2.0f);
    EXPECT_EQ(copy.time, 0.25f);
    EXPECT_EQ(copy.notifyType, 3);
    EXPECT_EQ(copy.notifyName, notify);
    EXPECT_EQ(copy.boneMap, NodeOf(dobj_, 4).boneMap);
    EXPECT_EQ(Weight(other, 1), 1.0f);

    // Each copy holds its own references: the source's release leaves the
    // strings alive.
    XAnim_ResetTree(dobj_->tree);
    EXPECT_EQ(Text(NodeOf(other, 4).notifyName), "anim_done");
    EXPECT_NE(Scr_StringText(NodeOf(other, 4).boneMap, 0), nullptr);
    Scr_StringRelease(0, notify);
}

// --- Goal weights -------------------------------------------------------------------------------

TEST_F(XAnimTreeTest, TheBlendTimeRule)
{
    // One row holds the state before the call, the call's goal and time, and the expected result.
    struct Case
    {
        const char *what;
        float weight, oldGoal, blendTime;  // the node before (weight -1: no node)
        float goal, time;
        float expectWeight, expectBlend;
    };
    // When the goal is unchanged, the time is scaled by the distance left: |1 - 0.5| x 0.4 = 0.2.
    // This replaces a remaining 0.1 but not a remaining 0.35, so repeated calls don't cut a
    // running blend short. With a changed goal the full time is used, as in the 0.3 and 0.4 rows.
    const Case cases[] = {
        {"new node", -1, 0, 0, 1.0f, 0.2f, 0.001f, 0.2f},
        {"toward the same goal again", 0.5f, 1.0f, 0.1f, 1.0f, 0.4f, 0.5f, 0.2f},
        {"toward the same goal, more time left", 0.5f, 1.0f, 0.35f, 1.0f, 0.4f, 0.5f, 0.35f},
        {"the old goal was on the weight's side", 0.5f, 0.0f, 0.1f, 1.0f, 0.3f, 0.5f, 0.3f},
        {"blend time 0", 0.5f, 1.0f, 0.3f, 0.25f, 0.0f, 0.25f, 0.0f},
        {"a goal below 0.001 fades to 0", 0.5f, 1.0f, 0.0f, 0.0005f, 0.4f, 0.5f, 0.4f},
    };
    for (const Case &c : cases)
    {
        // Without the reset, a node from the previous row would remain and the "no node" row would
        // not test creation.
        XAnim_ResetTree(dobj_->tree);
        if (c.weight >= 0)
        {
            XAnim_SetNodeGoalWeight(dobj_, 1, 1.0f, 0.0f, 1.0f, 0, 0, false);
            XAnimTreeNode &node = NodeOf(dobj_, 1);
            node.weight = c.weight;
            node.goalWeight = c.oldGoal;
            node.blendTime = c.blendTime;
            // Creating the node with time 0 set this flag. It is cleared so that a 1 afterwards
            // can only come from the call under test.
            node.weightSet = 0;
        }
        XAnim_SetNodeGoalWeight(dobj_, 1, c.goal, c.time, 1.0f, 0, 0, false);
        const XAnimTreeNode &node = NodeOf(dobj_, 1);
        EXPECT_FLOAT_EQ(node.weight, c.expectWeight) << c.what;
        EXPECT_FLOAT_EQ(node.blendTime, c.expectBlend) << c.what;
        EXPECT_EQ(node.goalWeight, c.goal < 0.001f ? 0.0f : c.goal) << c.what;
        EXPECT_EQ(node.weightSet, c.time == 0.0f ? 1 : 0) << c.what;
    }

    // A goal below 0.001 on a missing anim creates nothing; the root always
    // stays at goal 1, weight 1 and rate 1.
    XAnim_ResetTree(dobj_->tree);
    // Not even the root is made, so the whole tree stays empty.
    EXPECT_EQ(XAnim_SetNodeGoalWeight(dobj_, 2, 0.0005f, 0.2f, 1.0f, 0, 0, false), 0);
    EXPECT_EQ(dobj_->tree->root, 0);
    XAnim_SetNodeGoalWeight(dobj_, 1, 1.0f, 0.2f, 1.0f, 0, 0, false);
    // Goal 0 and rate 3 are asked for on purpose; neither may reach the root.
    XAnim_SetNodeGoalWeight(dobj_, 0, 0.0f, 0.5f, 3.0f, 0, 0, false);
    const XAnimTreeNode &root = NodeOf(dobj_, 0);
    EXPECT_EQ(root.goalWeight, 1.0f);
    EXPECT_EQ(root.weight, 1.0f);
    EXPECT_EQ(root.rate, 1.0f);
}

TEST_F(XAnimTreeTest, FadingSiblingsRaisingParentsAndTheWeightsAfterTheFades)
{
    XAnim_SetNodeGoalWeight(dobj_, 1, 1.0f, 0.0f, 1.0f, 0, 0, false);
    XAnim_SetGoalWeightFadeSiblings(dobj_, 2, 1.0f, 0.4f, 1.0f, 0, 0, false);
    // The largest change is the walk's weight 1 (the new run's |1 - 0|).
    EXPECT_FLOAT_EQ(NodeOf(dobj_, 1).blendTime, 0.4f);
    EXPECT_EQ(NodeOf(dobj_, 1).goalWeight, 0.0f);
    EXPECT_FLOAT_EQ(NodeOf(dobj_, 2).blendTime, 0.4f);

    XAnim_UpdateWeights(dobj_, 0.1f);
    // A quarter of the blend has passed. The new run starts at 0.001, not 0, so it gains 0.999 x
    // 0.25 and reaches 0.25075, while the walk falls from 1 to 0.75.
    EXPECT_FLOAT_EQ(Weight(dobj_, 2), 0.001f + 0.999f * 0.1f / 0.4f);
    EXPECT_FLOAT_EQ(Weight(dobj_, 1), 0.75f);
    // The step is longer than the 0.3 s left, so both weights must land exactly on their goals
    // without overshooting.
    XAnim_UpdateWeights(dobj_, 0.5f);
    EXPECT_EQ(Weight(dobj_, 2), 1.0f);
    EXPECT_EQ(Weight(dobj_, 1), 0.0f);
    // The time pass drops the faded walk.
    XAnim_UpdateTime(dobj_, 0.05f, false);
    EXPECT_EQ(XAnim_FindNodeOfAnim(dobj_->tree, 1), 0);

    // Fading siblings with nothing to change fades them at once.
    XAnim_SetNodeGoalWeight(dobj_, 1, 0.5f, 0.0f, 1.0f, 0, 0, false);
    // The run is already at weight and goal 1, and the walk now has weight 0 with goal 0.5. The
    // largest change is therefore 0, which makes the blend time 0 whatever time is passed.
    NodeOf(dobj_, 1).weight = 0.0f;
    XAnim_SetGoalWeightFadeSiblings(dobj_, 2, 1.0f, 0.3f, 1.0f, 0, 0, false);
    EXPECT_EQ(NodeOf(dobj_, 1).goalWeight, 0.0f);
    EXPECT_EQ(NodeOf(dobj_, 1).weightSet, 1);

    // Raising parents: the new wave's blend parent gets goal 1.
    XAnim_SetGoalWeightRaiseParents(dobj_, 4, 1.0f, 0.2f, 1.0f, 0, 0, false);
    EXPECT_EQ(NodeOf(dobj_, 3).goalWeight, 1.0f);
    EXPECT_FLOAT_EQ(NodeOf(dobj_, 3).blendTime, 0.2f);
    XAnim_UpdateWeights(dobj_, 0.1f);
    // Half of the 0.2 s has passed, so the blend and the wave both stand at 0.5005: raised parents
    // blend in together with the anim.
    EXPECT_NEAR(Weight(dobj_, 3), 0.001f + 0.999f * 0.5f, 1e-6);
    EXPECT_NEAR(Weight(dobj_, 4), 0.001f + 0.999f * 0.5f, 1e-6);

    // A fade of the blend fades its subtree.
    XAnim_FadeOutAnim(dobj_->tree, 3, 0.0f);
    EXPECT_EQ(Weight(dobj_, 3), 0.0f);
    EXPECT_EQ(Weight(dobj_, 4), 0.0f);
    EXPECT_EQ(NodeOf(dobj_, 4).goalWeight, 0.0f);
    // The fade only zeroes weights and goals. The nodes leave the tree in the time pass that
    // follows a weight pass.
    XAnim_UpdateWeights(dobj_, 0.05f);
    XAnim_UpdateTime(dobj_, 0.05f, false);
    EXPECT_EQ(XAnim_FindNodeOfAnim(dobj_->tree, 3), 0);
}

TEST_F(XAnimTreeTest, TheKnobWalkFadesEachLevelUpToTheRootAnim)
{
    XAnim_SetNodeGoalWeight(dobj_, 1, 1.0f, 0.0f, 1.0f, 0, 0, false);
    // The walk starts at the wave, raises blend 3 and fades its sibling, the walk anim, then meets
    // anim 0 and returns 0.
    EXPECT_EQ(XAnim_SetGoalWeightKnob(dobj_, 4, 0, 1.0f, 0.0f, 1.0f, 0, 0, false), 0);
    EXPECT_EQ(NodeOf(dobj_, 3).goalWeight, 1.0f);
    EXPECT_EQ(NodeOf(dobj_, 3).weight, 1.0f);
    EXPECT_EQ(NodeOf(dobj_, 1).goalWeight, 0.0f);  // the upper blend's sibling
    // Without meeting the root anim the walk reports 1.
    EXPECT_EQ(XAnim_SetGoalWeightKnob(dobj_, 4, 2, 1.0f, 0.0f, 1.0f, 0, 0, false), 1);
}

TEST_F(XAnimTreeTest, ARestartLeavesAFreshCopyBlendingInAndTheOldOneFadingOut)
{
    XAnim_SetNodeGoalWeight(dobj_, 1, 1.0f, 0.0f, 1.0f, 0, 0, false);
    XAnim_UpdateWeights(dobj_, 0.05f);
    // This moves the anim off time 0, so the old and the fresh copy can be told apart by their
    // times.
    XAnim_UpdateTime(dobj_, 0.2f, false);
    const uint16_t old = XAnim_FindNodeOfAnim(dobj_->tree, 1);
    EXPECT_GT(XAnim_NodeAt(old)->time, 0.0f);

    XAnim_SetNodeGoalWeight(dobj_, 1, 1.0f, 0.2f, 1.0f, 0, 0, true);
    const uint16_t fresh = XAnim_FindNodeOfAnim(dobj_->tree, 1);
    // The checks below compare two separate nodes, so the test stops here if the restart reused
    // the old one.
    ASSERT_NE(fresh, old);
    const XAnimTreeNode &f = *XAnim_NodeAt(fresh);
    const XAnimTreeNode &o = *XAnim_NodeAt(old);
    EXPECT_EQ(f.time, 0.0f);
    EXPECT_FLOAT_EQ(f.weight, 0.001f);
    EXPECT_EQ(f.goalWeight, 1.0f);
    EXPECT_EQ(o.goalWeight, 0.0f);
    EXPECT_FLOAT_EQ(o.blendTime, 0.2f);
    EXPECT_EQ(f.nextSibling, old);

    // The copy keeps the old blend time (0 here) but never less than
    // 0.999 x 0.2 from its start at 0.001.
    EXPECT_FLOAT_EQ(f.blendTime, 0.999f * 0.2f);
    // Over the blend the copies cross over; the old one is then pruned.
    XAnim_UpdateWeights(dobj_, 0.1f);
    // 0.1 s of a 0.1998 s blend gives about 0.501. The old copy has the full 0.2 s and is at 0.5.
    EXPECT_NEAR(f.weight, 0.001f + 0.999f * (0.1f / (0.999f * 0.2f)), 1e-6);
    EXPECT_NEAR(o.weight, 0.5f, 1e-6);
    XAnim_UpdateTime(dobj_, 0.1f, false);
    XAnim_UpdateWeights(dobj_, 0.2f);
    XAnim_UpdateTime(dobj_, 0.1f, false);
    EXPECT_EQ(XAnim_FindNodeOfAnim(dobj_->tree, 1), fresh);
    // The run has no node, so its lookup gives 0: the fresh copy is now the last sibling.
    EXPECT_EQ(f.nextSibling, XAnim_FindNodeOfAnim(dobj_->tree, 2));

    // An anim that wrapped in this step is not restarted; blend time 0
    // restarts in place.
    XAnimTreeNode &node = NodeOf(dobj_, 1);
    node.time = 0.1f;
    // Differing cycle counts mark a wrap in this step, so the restart request must leave the time
    // at 0.1.
    node.cycles = 1;
    node.oldCycles = 0;
    XAnim_SetNodeGoalWeight(dobj_, 1, 1.0f, 0.2f, 1.0f, 0, 0, true);
    EXPECT_EQ(XAnim_FindNodeOfAnim(dobj_->tree, 1), fresh);
    EXPECT_EQ(node.time, 0.1f);
    // With equal counts the wrap mark is gone and a restart is allowed again.
    node.oldCycles = 1;
    XAnim_SetNodeGoalWeight(dobj_, 1, 1.0f, 0.0f, 1.0f, 0, 0, true);
    EXPECT_EQ(XAnim_FindNodeOfAnim(dobj_->tree, 1), fresh);
    EXPECT_EQ(node.time, 0.0f);
    EXPECT_EQ(node.cycles, 0);
}

TEST_F(XAnimTreeTest, ASyncedBlendGivenANotifyWithoutALeafReportsTwo)
{
    PlainClip("loop_a", true, 30, 30);
    PlainClip("loop_b", true, 30, 30);
    XAnimSet *set = XAnimCreateAnims("sync", 4, XAnim_HunkAlloc);
    XAnimBlend(set, 0, "root", 1, 1, 0);
    XAnimBlend(set, 1, "group", 2, 2, XANIM_FLAG_LOOPSYNC);
    XAnimCreate(set, 2, "loop_a");
    XAnimCreate(set, 3, "loop_b");
    XAnim_SetupNodeSync(set);
    DObj *dobj = Instance(model_, set);
    const uint16_t notify = Str("sync_note");
    // Goal 0 on a missing anim creates nothing, so the group made next has no child to carry the
    // notify.
    XAnim_SetNodeGoalWeight(dobj, 2, 0.0f, 0.0f, 1.0f, 0, 0, false);
    XAnim_GetOrCreateBlendNode(dobj, 1);
    EXPECT_EQ(XAnim_SetNodeGoalWeight(dobj, 1, 1.0f, 0.0f, 1.0f, notify, 0, false), 2);
    EXPECT_EQ(NodeOf(dobj, 1).syncLeafAnim, 0);
    XAnim_SetNodeGoalWeight(dobj, 3, 0.5f, 0.0f, 1.0f, 0, 0, false);
    // The same call now succeeds: loop_b has a goal weight, and the group records it as the leaf
    // whose notetracks it reports.
    EXPECT_EQ(XAnim_SetNodeGoalWeight(dobj, 1, 1.0f, 0.0f, 1.0f, notify, 0, false), 0);
    EXPECT_EQ(NodeOf(dobj, 1).syncLeafAnim, 3);
    EXPECT_TRUE(XAnim_HasSyncNotifyLeaf(dobj->tree, 1));
    Scr_StringRelease(0, notify);
}
TEST_F(XAnimTreeTest, TheDebugPrintOfATree)
{
    char buffer[2048] = "";
    XAnim_FormatTree(dobj_, "> ", buffer, sizeof(buffer));
    EXPECT_STREQ(buffer, "");  // no root: printed on the channel instead
    const uint16_t notify = Str("done");
    XAnim_SetNodeGoalWeight(dobj_, 1, 1.0f, 0.0f, 1.0f, notify, 0, false);
    XAnim_SetNodeGoalWeight(dobj_, 2, 0.5f, 0.5f, 2.0f, 0, 0, false);
    XAnim_FormatTree(dobj_, "> ", buffer, sizeof(buffer));
    // The run's starting weight of 0.001 prints as 0.00. Only the walk was given a notify, so only
    // its line ends with a quoted name.
    EXPECT_STREQ(buffer, "> 0: (weight) 1.00 -> 1.00\n"
                         " walk: (weight) 1.00 -> 1.00, (rate) 1.00, (time) 0.00 -> 0.00, (realtimedelta) 0.00, "
                         "'done'\n"
                         " ^4run: (weight) 0.00 -> 0.50, (rate) 2.00, (time) 0.00 -> 0.00, (realtimedelta) 0.00\n"
                         "\n");
    // The zeroed object has a null tree pointer, a different case from a tree without a root: it
    // does write a line to the buffer.
    DObj untreed = {};
    buffer[0] = 0;
    XAnim_FormatTree(&untreed, "> ", buffer, sizeof(buffer));
    EXPECT_STREQ(buffer, "> NO TREE\n");
    Scr_StringRelease(0, notify);
}
}  // namespace
