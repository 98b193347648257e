// Merging trees: a target tree of the same set follows a source tree, taking
// its times, goal weights, rates and blend times, creating the nodes it
// lacks (with bone maps for its own instance) and cutting off the others.
#include "tests/animation/anim_tree_fixture.h"

namespace
{
// Both instances are built on one set, so an anim index names the same entry in each, while their
// models differ and so need different bone maps.
class XAnimMergeTest : public AnimTreeTest
{
protected:
    void SetUp() override
    {
        AnimTreeTest::SetUp();
        set_ = WalkRunWaveSet();
        source_ = Instance(Model("body", {{"tag_origin", -1, {}, 0}, {"j_a", 0, {1, 0, 0}, 1}}), set_, 7);
        // The target's model lacks the clips' bone "j_a".
        target_ = Instance(Model("other", {{"tag_origin", -1, {}, 0}, {"j_b", 0, {1, 0, 0}, 1}}), set_, 8);
    }

    // A blendTime of 0 sets the weight together with the goal; a positive one leaves the weight
    // behind, to be moved to the goal by later updates. The tests use this to tell settled nodes
    // from blending ones.
    void Goal(DObj *dobj, int anim, float goal, float blendTime, float rate = 1.0f)
    {
        XAnim_SetNodeGoalWeight(dobj, anim, goal, blendTime, rate, 0, 0, false);
    }

    XAnimSet *set_ = nullptr;
    DObj *source_ = nullptr;
    DObj *target_ = nullptr;
};

TEST_F(XAnimMergeTest, AnEmptyTargetGetsTheSourcesNodesWithItsOwnBoneMaps)
{
    Goal(source_, 1, 0.75f, 0.0f, 1.5f);  // weight set at once
    Goal(source_, 4, 1.0f, 0.4f, 0.5f);   // still blending
    XAnimTreeNode &walk = NodeOf(source_, 1);
    // oldTime and time differ, as do the two cycle counts, so the checks below can tell which of
    // each pair the merge reads.
    walk.oldTime = 0.25f;
    walk.time = 0.5f;
    walk.oldCycles = 2;
    walk.cycles = 3;

    XAnim_MergeTreeUpdate(source_->tree, target_, 0.0f);

    // Index 0 means no node. The test stops here in that case, since the lines below read the
    // node's record.
    ASSERT_NE(XAnim_FindNodeOfAnim(target_->tree, 1), 0);
    const XAnimTreeNode &t = NodeOf(target_, 1);
    EXPECT_EQ(t.time, 0.25f) << "the source's time at the start of its step";
    EXPECT_EQ(t.cycles, 2);
    EXPECT_EQ(t.goalWeight, 0.75f);
    EXPECT_EQ(t.weight, 0.75f) << "set directly in the source";
    EXPECT_EQ(t.rate, 1.5f);
    EXPECT_EQ(t.noteCursor, -1);
    EXPECT_EQ(t.notifyName, 0);

    const XAnimTreeNode &wave = NodeOf(target_, 4);
    // Goal 1.0, blend time 0.4 and weight 0 together let the target fade the clip in by its own
    // updates rather than jump to where the source is.
    EXPECT_EQ(wave.goalWeight, 1.0f);
    EXPECT_EQ(wave.blendTime, 0.4f);
    EXPECT_EQ(wave.rate, 0.5f);
    EXPECT_EQ(wave.weight, 0.0f) << "a blending weight is not copied";
    // Goals were given for entries 1 and 4 only; entry 3 has a node because a node needs those of
    // the entries above it.
    EXPECT_NE(XAnim_FindNodeOfAnim(target_->tree, 3), 0) << "the blend above it";
    EXPECT_EQ(XAnim_FindNodeOfAnim(target_->tree, 2), 0) << "nothing the source lacks";

    // The leaf's map is the target's: the clip's bone is missing there.
    const uint8_t *map = reinterpret_cast<const uint8_t *>(Scr_StringText(t.boneMap, 0));
    EXPECT_EQ(map[16], 1);
    // 127 marks a clip bone that the model does not have.
    EXPECT_EQ(map[17], 127);
    // With the source's map the clip's "j_a" would drive bone 1, which is "j_b" in the target's
    // model.
    EXPECT_NE(t.boneMap, NodeOf(source_, 1).boneMap);
}

TEST_F(XAnimMergeTest, TargetNodesTheSourceLacksAreCutOffForTheUpdateToFree)
{
    Goal(target_, 2, 1.0f, 0.0f);
    Goal(target_, 4, 1.0f, 0.0f);
    Goal(source_, 1, 1.0f, 0.0f);
    // The pool indices are noted before the merge, so that the same records are checked after it
    // and not whatever a new search finds.
    const uint16_t run = XAnim_FindNodeOfAnim(target_->tree, 2);
    const uint16_t wave = XAnim_FindNodeOfAnim(target_->tree, 4);

    XAnim_MergeTreeUpdate(source_->tree, target_, 0.0f);
    for (uint16_t cut : {run, wave})
    {
        const XAnimTreeNode &node = *XAnim_NodeAt(cut);
        // Goal, weight and blend time all go to 0 at once, so nothing fades out. The merge does
        // not free the nodes: the records can still be read here.
        EXPECT_EQ(node.goalWeight, 0.0f);
        EXPECT_EQ(node.weight, 0.0f);
        EXPECT_EQ(node.blendTime, 0.0f);
        EXPECT_EQ(node.weightSet, 1);
    }
    EXPECT_EQ(NodeOf(target_, 1).weight, 1.0f);

    // The time pass of the target's update frees what was cut off.
    XAnim_UpdateTime(target_, 0.05f, false);
    EXPECT_EQ(XAnim_FindNodeOfAnim(target_->tree, 2), 0);
    EXPECT_EQ(XAnim_FindNodeOfAnim(target_->tree, 4), 0);
    EXPECT_NE(XAnim_FindNodeOfAnim(target_->tree, 1), 0);

    // An empty source cuts off the target's root.
    XAnim_ResetTree(source_->tree);
    XAnim_MergeTreeUpdate(source_->tree, target_, 0.0f);
    EXPECT_EQ(NodeOf(target_, 0).weight, 0.0f);
    // The cut reaches below the root as well. Both nodes can still be read because no update has
    // run since the merge.
    EXPECT_EQ(NodeOf(target_, 1).goalWeight, 0.0f);
}

TEST_F(XAnimMergeTest, RestartedCopiesKeepTheirOrder)
{
    Goal(source_, 1, 1.0f, 0.0f);
    const uint16_t older = XAnim_FindNodeOfAnim(source_->tree, 1);
    XAnim_NodeAt(older)->oldTime = 0.5f;
    // This gives entry 1 a second node beside the first, as a restart does: two siblings with the
    // same anim index, told apart here by oldTime, 0.125 against 0.5.
    const uint16_t newer = XAnim_AllocNode(source_, 1, false);
    XAnim_ClearTimeAndWeights(*XAnim_NodeAt(newer));
    XAnim_NodeAt(newer)->oldTime = 0.125f;
    XAnim_NodeAt(newer)->goalWeight = 1.0f;
    // The target starts with one copy against the source's two, so the merge has to end with
    // exactly two.
    Goal(target_, 1, 1.0f, 0.0f);

    XAnim_MergeTreeUpdate(source_->tree, target_, 0.0f);
    const uint16_t first = XAnim_FindNodeOfAnim(target_->tree, 1);
    ASSERT_NE(first, 0);
    const uint16_t second = XAnim_NodeAt(first)->nextSibling;
    ASSERT_NE(second, 0);
    EXPECT_EQ(XAnim_NodeAt(second)->animIndex, 1);
    EXPECT_EQ(XAnim_NodeAt(first)->time, 0.125f) << "the current copy first";
    EXPECT_EQ(XAnim_NodeAt(second)->time, 0.5f);
    // A sibling index of 0 ends the list, so no third copy is left behind the two.
    EXPECT_EQ(XAnim_NodeAt(second)->nextSibling, 0);
}

TEST_F(XAnimMergeTest, MergeTreeTakesTheHiddenBonesAndTreesOfOtherSetsAreLeftAlone)
{
    Goal(source_, 1, 1.0f, 0.0f);
    // Bits are set in the first and the third word, so a copy of the first word alone would fail
    // the comparison.
    const uint32_t hidden[4] = {0x40000000u, 0, 1, 0};
    DObj_StoreHiddenBoneBits(source_, hidden);
    // This call takes both objects, not just the source's tree, as the hidden bones are stored
    // with the object.
    XAnim_MergeTree(source_, target_, 0.0f);
    uint32_t out[4];
    DObj_GetHiddenBones(target_, out);
    EXPECT_EQ(std::vector<uint32_t>(out, out + 4), std::vector<uint32_t>(hidden, hidden + 4));
    EXPECT_EQ(NodeOf(target_, 1).weight, 1.0f);

    XAnimSet *other = XAnimCreateAnims("other", 2, XAnim_HunkAlloc);
    XAnimBlend(other, 0, "root", 1, 1, 0);
    XAnimCreate(other, 1, "run");
    XAnim_SetupNodeSync(other);
    DObj *stranger = Instance(&LastModel().model, other, 9);
    XAnim_MergeTreeUpdate(source_->tree, stranger, 0.0f);
    // Index 1 is "walk" in one set and "run" in the other, so following by index would play the
    // wrong clip. A root of 0 shows that no node was made.
    EXPECT_EQ(stranger->tree->root, 0);
}

TEST_F(XAnimMergeTest, AMergeThatExhaustsThePoolEndsTheMap)
{
    Goal(source_, 4, 1.0f, 0.0f);
    Goal(source_, 1, 1.0f, 0.0f);
    // Leave two free records: root and walk fit, the rest does not.
    std::vector<uint16_t> held;
    while (XAnim_FreeNodeCount() > 2)
        held.push_back(XAnim_AllocNode(source_, 2, true));
    // The source's tree needs four records: the root, entry 1, entry 3 and entry 4 below it. With
    // two free, the third request finds the pool empty.
    const CapturedError error = Test_CaptureError([&] { XAnim_MergeTreeUpdate(source_->tree, target_, 0.0f); });
    EXPECT_TRUE(error.raised);
    EXPECT_EQ(error.level, ERR_DROP);
    EXPECT_EQ(error.message, "\025exceeded maximum number of anim info");
    // The error left the merge part way through, so both trees are emptied by hand.
    source_->tree->root = 0;
    target_->tree->root = 0;
}
}  // namespace
