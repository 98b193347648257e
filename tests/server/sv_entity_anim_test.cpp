// The game's model-instance services reach the animation operations: the
// weight and time passes of an entity's tree, the print of its tree, and
// the bone marks and calculated-bone queries of its skeleton.
#include "tests/server/sv_test_support.h"

#include "animation/animation.h"
#include "universal/com_memory.h"

#include <cstring>
#include <deque>
#include <vector>

namespace
{
constexpr int kEntity = 5;
constexpr int kEntitySize = 16;

class EntityAnimTest : public ServerTest
{
protected:
    void SetUp() override
    {
        ServerTest::SetUp();
        DObj_InitRegistry();
        XAnim_InitNodePool();
        if (!DObj_NoDuplicatePartsString())
            DObj_InitNoDuplicatePartsString();
        std::memset(entities_, 0, sizeof(entities_));
        SV_SetGameEntityArrays(reinterpret_cast<gentity *>(entities_), 8, kEntitySize, nullptr, 0);

        // A looping clip of no bones at one cycle a second.
        clip_.name = "cycle";
        clip_.looping = 1;
        clip_.numFrames = 30;
        clip_.frameRate = 30.0f;
        clip_.frequency = 1.0f;
        set_ = XAnimCreateAnims("entity", 2, Alloc);
        XAnimBlend(set_, 0, "root", 1, 1, 0);
        set_->entries[1].leafMark = 1;
        set_->entries[1].parts = &clip_;

        names_[0] = 0;
        names_[1] = 0;
        const uint8_t parent = 1;
        parents_[0] = parent;
        for (XModelBaseMat &mat : baseMats_)
            mat = {{0, 0, 0, 1}, {0, 0, 0}, 2};
        model_.name = "body";
        model_.numBones = 2;
        model_.numRootBones = 1;
        model_.boneNames = names_;
        model_.parentList = parents_;
        model_.baseMats = baseMats_;
        model_.numLods = 1;
        const DObjModelEntry entry = {&model_, 0, 0};
        dobj_ = DObj_CreateForServerEntity(&entry, 1, XAnim_AllocTree(set_, Alloc), kEntity);
    }

    void TearDown() override
    {
        XAnim_ResetTree(dobj_->tree);
        DObj_FreeForServerEntity(kEntity);
        SV_SetGameEntityArrays(nullptr, 0, 0, nullptr, 0);
        ServerTest::TearDown();
    }

    const gentity *Entity() const { return reinterpret_cast<const gentity *>(entities_ + kEntity * kEntitySize); }

    static void *Alloc(int size)
    {
        static std::deque<std::vector<uint8_t>> blocks;
        blocks.emplace_back(static_cast<size_t>(size), 0);
        return blocks.back().data();
    }

    uint8_t entities_[8 * kEntitySize];
    XAnimClip clip_ = {};
    XAnimSet *set_ = nullptr;
    XModel model_ = {};
    uint16_t names_[2];
    uint8_t parents_[1];
    XModelBaseMat baseMats_[2];
    DObj *dobj_ = nullptr;
};

TEST_F(EntityAnimTest, TheTreeOfAnEntityAdvancesAndPrints)
{
    XAnim_SetNodeGoalWeight(dobj_, 1, 1.0f, 0.5f, 1.0f, 0, 0, false);
    // A fade-in starts at a thousandth of its goal; the weight pass moves it
    // halfway to the goal over half the blend time, the time pass the time.
    ASSERT_FLOAT_EQ(XAnim_WeightOfAnim(dobj_->tree, 1), 0.001f);
    SV_AdvanceEntityAnimTime(Entity(), 0.25f);
    EXPECT_NEAR(XAnim_WeightOfAnim(dobj_->tree, 1), 0.001f + 0.999f * 0.5f, 1e-6);
    EXPECT_EQ(XAnim_TimeOfAnim(dobj_->tree, 1), 0.0f);
    EXPECT_EQ(SV_UpdateEntityAnimTree(Entity(), 0.25f, 0), 0);
    EXPECT_FLOAT_EQ(XAnim_TimeOfAnim(dobj_->tree, 1), 0.25f);

    PrintCapture capture;
    SV_PrintEntityAnimTree(Entity(), "ent5: ");
    EXPECT_EQ(capture.Text().rfind("ent5: ", 0), 0u) << capture.Text();
}

TEST_F(EntityAnimTest, BoneMarksAndCalculatedBonesReachTheSkeleton)
{
    BoneMatrix matrices[2] = {};
    const int frame = SV_SkeletonFrame();
    DObj_IsSkeletonCurrent(dobj_, frame);
    DObj_SetSkeletonBuffer(dobj_, matrices, frame);
    DObjPartBits bone1 = {};
    Bones_Set(bone1.words, 1);

    // A bone outside the mask is not marked; one inside is marked once.
    EXPECT_EQ(SV_MarkEntityBoneOnce(Entity(), &bone1, 0), 0);
    EXPECT_EQ(SV_MarkEntityBoneOnce(Entity(), &bone1, 1), 1);
    EXPECT_EQ(SV_MarkEntityBoneOnce(Entity(), &bone1, 1), 0);
    EXPECT_TRUE(Bones_Test(dobj_->localDoneBits, 1));
    EXPECT_FALSE(Bones_Test(dobj_->modelSpaceBits, 1));

    DObj_ClearSkeletonSets(dobj_);
    EXPECT_EQ(SV_MarkEntityBone(Entity(), &bone1, 1), 1);
    EXPECT_EQ(SV_MarkEntityBone(Entity(), &bone1, 1), 0);
    EXPECT_TRUE(Bones_Test(dobj_->modelSpaceBits, 1));

    DObj_ClearSkeletonSets(dobj_);
    EXPECT_EQ(SV_BuildEntitySkeleton(dobj_, &bone1), 0);
    EXPECT_EQ(SV_BuildEntitySkeletonForParts(dobj_, 1), 0);
    DObj_MarkBonesDone(dobj_, bone1.words);
    EXPECT_EQ(SV_BuildEntitySkeleton(dobj_, &bone1), 1);
    EXPECT_EQ(SV_BuildEntitySkeletonForParts(dobj_, 1), 1);
    EXPECT_EQ(SV_BuildEntitySkeletonForParts(dobj_, 0), 0);
}
}  // namespace
