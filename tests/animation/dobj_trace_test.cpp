// Hit traces against a three-bone model with hit boxes and one collision
// triangle: priorities and the part class of priority-1 bones, equal
// priorities, boxes entered from inside, the radius limit, hidden and
// ignored bones, the triangle's front side, gap and edge slack, the posed
// geometry trace and the bone sets of both traces.
#include "tests/animation/anim_tree_fixture.h"

#include "collision/collision.h"

#include <array>
#include <cstring>

namespace
{
class DObjTraceTest : public AnimTreeTest
{
protected:
    void SetUp() override
    {
        AnimTreeTest::SetUp();
        model_ =
            Model("target", {{"tag_origin", -1, {}, 0}, {"j_torso", 0, {0, 0, 40}, 1}, {"j_head", 1, {0, 0, 20}, 2}});
        TreeTestModel &m = LastModel();
        m.bounds[1] = {{-8, -8, -10}, {8, 8, 10}, {0, 0, 0}, 8 * 8 + 8 * 8 + 10 * 10};
        m.bounds[2] = {{-4, -4, -4}, {4, 4, 4}, {0, 0, 0}, 48};
        // One triangle on the torso, facing up at z = 50: (0, 0), (10, 0), (0, 10).
        const float tri[12] = {0, 0, 1, 50, 0.1f, 0, 0, 0, 0, 0.1f, 0, 0};
        std::memcpy(&triangle_, tri, sizeof(tri));
        surface_.tris = &triangle_;
        surface_.numTris = 1;
        surface_.mins[0] = surface_.mins[1] = -0.001f;
        surface_.mins[2] = 50 - 0.001f;
        surface_.maxs[0] = surface_.maxs[1] = 10.001f;
        surface_.maxs[2] = 50.001f;
        surface_.boneIdx = 1;
        surface_.contents = 1;
        surface_.surfFlags = 0x40;
        model_->collSurfs = &surface_;
        model_->numCollSurfs = 1;
        model_->collisionLod = 0;
        model_->contents = 1;
        priorities_.fill(0);
        priorities_[0] = 1;
        priorities_[1] = 3;
        priorities_[2] = 4;
        dobj_ = Instance(model_, nullptr);
        Pose(dobj_, &bones_);
    }

    DObjTrace Trace(const std::array<float, 3> &start, const std::array<float, 3> &end, float fraction = 1.0f)
    {
        DObjTrace hit = {};
        hit.fraction = fraction;
        DObj_TraceLine(dobj_, start.data(), end.data(), priorities_.data(), &hit);
        return hit;
    }

    static TraceResult FreshResult()
    {
        TraceResult result = {};
        result.fraction = 1.0f;
        return result;
    }

    XModel *model_ = nullptr;
    DObj *dobj_ = nullptr;
    std::vector<BoneMatrix> bones_;
    XModelCollisionTriangle triangle_ = {};
    XModelCollisionSurface surface_ = {};
    std::array<uint8_t, 256> priorities_ = {};
};

TEST_F(DObjTraceTest, TheHigherPriorityBoneWinsEvenWhenFarther)
{
    const DObjTrace hit = Trace({0, 0, 0}, {0, 0, 100});
    EXPECT_FLOAT_EQ(hit.fraction, 0.56f);
    EXPECT_EQ(hit.hitBone, 2);
    EXPECT_EQ(Text(hit.boneName), "j_head");
    EXPECT_EQ(hit.partClass, 2);
    EXPECT_EQ(hit.modelIndex, 0);
    EXPECT_EQ(hit.surfaceFlags, 0);
    EXPECT_FLOAT_EQ(hit.normal[2], -1.0f);

    // Equal priorities: the nearer entry wins.
    priorities_[2] = 3;
    const DObjTrace nearer = Trace({0, 0, 0}, {0, 0, 100});
    EXPECT_FLOAT_EQ(nearer.fraction, 0.30f);
    EXPECT_EQ(nearer.hitBone, 1);
    EXPECT_FLOAT_EQ(nearer.normal[2], -1.0f);

    // Hits at or beyond the caller's fraction are not taken.
    priorities_[2] = 4;
    const DObjTrace bounded = Trace({0, 0, 0}, {0, 0, 100}, 0.5f);
    EXPECT_FLOAT_EQ(bounded.fraction, 0.30f);
    EXPECT_EQ(bounded.hitBone, 1);
    const DObjTrace none = Trace({0, 0, 0}, {0, 0, 100}, 0.2f);
    EXPECT_FLOAT_EQ(none.fraction, 0.2f);
    EXPECT_EQ(none.hitBone, DOBJ_TRACE_NO_BONE);

    // A side hit: the normal is the box face's axis.
    const DObjTrace side = Trace({-100, 0, 58}, {100, 0, 58});
    EXPECT_FLOAT_EQ(side.fraction, 96.0f / 200.0f);
    EXPECT_EQ(side.hitBone, 2);
    EXPECT_FLOAT_EQ(side.normal[0], -1.0f);
}

TEST_F(DObjTraceTest, PriorityOneTakesTheParentsClass)
{
    LastModel().classes[2] = 0;  // the head: priority 1, the torso's class
    const DObjTrace hit = Trace({0, 0, 100}, {0, 0, 0});
    EXPECT_EQ(hit.hitBone, 2);
    EXPECT_EQ(hit.partClass, 1);
    EXPECT_FLOAT_EQ(hit.fraction, 0.36f);
    // The root of the root model with priority 1 takes class 0: never hit,
    // even with a box.
    LastModel().bounds[0] = {{-100, -100, -100}, {100, 100, 100}, {0, 0, 0}, 30000};
    priorities_[1] = 0;
    const DObjTrace root = Trace({0, 0, 300}, {0, 0, -300});
    EXPECT_EQ(root.hitBone, DOBJ_TRACE_NO_BONE);
}

TEST_F(DObjTraceTest, SegmentsStartingInsideABox)
{
    // Wholly inside, heading for the vertical axis: fraction 0, a
    // horizontal normal.
    const DObjTrace in = Trace({3, 4, 40}, {-3, 0, 41});
    EXPECT_EQ(in.fraction, 0.0f);
    EXPECT_EQ(in.hitBone, 1);
    EXPECT_FLOAT_EQ(in.normal[0], 0.6f);
    EXPECT_FLOAT_EQ(in.normal[1], 0.8f);
    EXPECT_EQ(in.normal[2], 0.0f);
    // Heading away, or leaving the box: no hit of that box.
    EXPECT_EQ(Trace({1, 0, 40}, {3, 0, 40}).hitBone, DOBJ_TRACE_NO_BONE);
    EXPECT_EQ(Trace({0, 0, 40}, {20, 0, 40}).hitBone, DOBJ_TRACE_NO_BONE);
    // Leaving the torso upward still enters the head.
    EXPECT_EQ(Trace({0, 0, 40}, {0, 0, 100}).hitBone, 2);
    // A zero-length segment never hits.
    const DObjTrace point = Trace({0, 0, 40}, {0, 0, 40}, 0.7f);
    EXPECT_EQ(point.hitBone, DOBJ_TRACE_NO_BONE);
    EXPECT_EQ(point.fraction, 0.7f);
}

TEST_F(DObjTraceTest, TheRadiusLimitHiddenAndIgnoredBones)
{
    XModelBoneBounds &head = LastModel().bounds[2];
    head = {{-1, -1, -1}, {1, 1, 1}, {0, 0, 0}, 4.0f};
    EXPECT_EQ(Trace({-10, 0, 60}, {10, 0, 60}).hitBone, 2);
    head.radiusSquared = 3.99f;
    EXPECT_EQ(Trace({-10, 0, 60}, {10, 0, 60}).hitBone, DOBJ_TRACE_NO_BONE);
    head = {{-4, -4, -4}, {4, 4, 4}, {0, 0, 0}, 48};

    uint32_t set[4];
    DObj_GetTraceableBones(dobj_, set);
    EXPECT_EQ(set[0], 0xe0000000u);
    const uint32_t hidden[4] = {0x20000000u, 0, 0, 0};  // the head
    DObj_StoreHiddenBoneBits(dobj_, hidden);
    EXPECT_EQ(Trace({0, 0, 0}, {0, 0, 100}).hitBone, 1);
    DObj_GetTraceableBones(dobj_, set);
    EXPECT_EQ(set[0], 0xc0000000u);

    // A model built to take no part in hit traces is never hit.
    dobjs_.emplace_back();
    DObj *ignored = &dobjs_.back();
    const DObjModelEntry entry = {model_, 0, 1};
    DObj_BuildFromModels(&entry, 1, nullptr, ignored, 1);
    std::vector<BoneMatrix> bones;
    Pose(ignored, &bones);
    DObjTrace hit = {};
    hit.fraction = 1.0f;
    const float start[3] = {0, 0, 0};
    const float end[3] = {0, 0, 100};
    DObj_TraceLine(ignored, start, end, priorities_.data(), &hit);
    EXPECT_EQ(hit.hitBone, DOBJ_TRACE_NO_BONE);
    DObj_GetTraceableBones(ignored, set);
    EXPECT_EQ(set[0], 0x80000000u);  // bone 0 only
}

TEST_F(DObjTraceTest, TheKeptTraceableSetFollowsEveryChangeOfItsInputs)
{
    // Each step changes one thing the set is made from, on the same
    // instance storage; the set asked for twice (the second may be the kept
    // one) matches the plain form and the bones expected of the step.
    const auto expect = [&](const char *what, uint32_t bones) {
        uint32_t plain[4];
        uint32_t first[4];
        uint32_t again[4];
        dobj_traceableBonesKept = false;
        DObj_GetTraceableBones(dobj_, plain);
        dobj_traceableBonesKept = true;
        DObj_GetTraceableBones(dobj_, first);
        DObj_GetTraceableBones(dobj_, again);
        EXPECT_EQ(plain[0], bones) << what;
        EXPECT_EQ(std::memcmp(first, plain, 16), 0) << what;
        EXPECT_EQ(std::memcmp(again, plain, 16), 0) << what;
    };
    const auto rebuild = [&](uint8_t ignoreCollision) {
        DObj_Release(dobj_);
        const DObjModelEntry entry = {model_, 0, ignoreCollision};
        DObj_BuildFromModels(&entry, 1, nullptr, dobj_, 8);
    };
    expect("every bone with a box", 0xe0000000u);
    const uint32_t hidden[4] = {0x20000000u, 0, 0, 0};  // the head
    DObj_StoreHiddenBoneBits(dobj_, hidden);
    expect("the head hidden", 0xc0000000u);
    const uint32_t none[4] = {};
    DObj_StoreHiddenBoneBits(dobj_, none);
    expect("the head shown again", 0xe0000000u);
    dobj_->ignoreCollisionBits = 1;
    expect("the model ignored", 0x80000000u);
    dobj_->ignoreCollisionBits = 0;
    expect("the model traced again", 0xe0000000u);
    // A model whose head loses its box, rebuilt in the same storage with
    // everything else as before.
    LastModel().bounds[2].radiusSquared = 0.0f;
    rebuild(0);
    expect("rebuilt without the head's box", 0xc0000000u);
    rebuild(1);
    expect("rebuilt as ignored", 0x80000000u);
    DObj_Release(dobj_);
    expect("released", 0x80000000u);
}

TEST_F(DObjTraceTest, TheTriangleIsHitFromTheFrontShortOfTheSurface)
{
    struct Case
    {
        const char *what;
        std::array<float, 3> start, end;
        int mask;
        int bone;
        float fraction;
    };
    const Case cases[] = {
        {"from above", {2, 2, 60}, {2, 2, 40}, 1, 1, (10 - 0.125f) / 20},
        {"from below", {2, 2, 40}, {2, 2, 60}, 1, -1, 1.0f},
        {"starting just above", {2, 2, 50.05f}, {2, 2, 40}, 1, 1, 0.0f},
        {"within the edge slack", {5.004f, 5.004f, 60}, {5.004f, 5.004f, 40}, 1, 1, (10 - 0.125f) / 20},
        {"past the edge slack", {5.01f, 5.01f, 60}, {5.01f, 5.01f, 40}, 1, -1, 1.0f},
        {"other contents", {2, 2, 60}, {2, 2, 40}, 2, -1, 1.0f},
    };
    for (const Case &c : cases)
    {
        TraceResult result = FreshResult();
        EXPECT_EQ(XModel_TraceLine(model_, &result, c.start.data(), c.end.data(), c.mask), c.bone) << c.what;
        EXPECT_FLOAT_EQ(result.fraction, c.fraction) << c.what;
        if (c.bone >= 0)
        {
            EXPECT_EQ(result.normal[2], 1.0f) << c.what;
            EXPECT_EQ(result.surfaceFlags, 0x40) << c.what;
            EXPECT_EQ(result.contents, 1) << c.what;
        }
    }
    // A nearer hit already found is kept; a model without collision is
    // never hit.
    TraceResult result = FreshResult();
    result.fraction = 0.3f;
    const float start[3] = {2, 2, 60};
    const float end[3] = {2, 2, 40};
    EXPECT_EQ(XModel_TraceLine(model_, &result, start, end, 1), -1);
    EXPECT_EQ(result.fraction, 0.3f);
    model_->collisionLod = -1;
    result = FreshResult();
    EXPECT_EQ(XModel_TraceLine(model_, &result, start, end, 1), -1);
    EXPECT_EQ(result.fraction, 1.0f);
}

TEST_F(DObjTraceTest, TheGeometryTraceFollowsThePose)
{
    // In the base pose the triangle sits where the model has it.
    DObjTrace hit = {};
    hit.fraction = 1.0f;
    const float start[3] = {2, 2, 80};
    const float end[3] = {2, 2, 0};
    DObj_GeomTraceLine(dobj_, start, end, 1, &hit);
    EXPECT_EQ(hit.hitBone, 1);
    EXPECT_EQ(Text(hit.boneName), "j_torso");
    EXPECT_FLOAT_EQ(hit.fraction, (30 - 0.125f) / 80);
    EXPECT_EQ(hit.surfaceFlags, 0x40);
    EXPECT_EQ(hit.normal[2], 1.0f);

    // The torso moved 20 along x: the triangle goes with it.
    DObj_IsSkeletonCurrent(dobj_, -5);
    DObj_SetSkeletonBuffer(dobj_, bones_.data(), 7);
    const uint32_t all[4] = {0xe0000000u, 0, 0, 0};
    const float moved[3] = {20, 0, 0};
    DObj_OverrideBoneMatrix(dobj_, all, 1, moved, nullptr);
    DObj_CalcBoneMatrices(dobj_, all);
    hit = {};
    hit.fraction = 1.0f;
    DObj_GeomTraceLine(dobj_, start, end, 1, &hit);
    EXPECT_EQ(hit.hitBone, DOBJ_TRACE_NO_BONE);
    EXPECT_EQ(hit.fraction, 1.0f);
    const float movedStart[3] = {22, 2, 80};
    const float movedEnd[3] = {22, 2, 0};
    DObj_GeomTraceLine(dobj_, movedStart, movedEnd, 1, &hit);
    EXPECT_EQ(hit.hitBone, 1);
    EXPECT_NEAR(hit.fraction, (30 - 0.125f) / 80, 1e-5);

    // A hidden bone's surfaces are skipped; the contents bone sets.
    uint32_t set[4];
    DObj_GetBonesForContents(dobj_, 1, set);
    EXPECT_EQ(set[0], 0xc0000000u);
    DObj_GetBonesForContents(dobj_, 2, set);
    EXPECT_EQ(set[0], 0x80000000u);
    const uint32_t hidden[4] = {0x40000000u, 0, 0, 0};
    DObj_StoreHiddenBoneBits(dobj_, hidden);
    hit = {};
    hit.fraction = 1.0f;
    DObj_GeomTraceLine(dobj_, movedStart, movedEnd, 1, &hit);
    EXPECT_EQ(hit.hitBone, DOBJ_TRACE_NO_BONE);
    DObj_GetBonesForContents(dobj_, 1, set);
    EXPECT_EQ(set[0], 0x80000000u);
}

// The classes of priority-1 bones come from bones traced before them: the
// source of a bone melded by name, the bone a model hangs on and a bone's
// parent.  The trace that reads only the classes it has written gives what
// the trace over a cleared table gives, byte for byte, over a grid of
// segments through three models and two priority tables.
TEST_F(DObjTraceTest, ReadingOnlyWrittenClassesGivesWhatTheClearedTableGives)
{
    // Melded by name onto the torso, with a pack hung behind it.
    XModel *gear = Model("gear", {{"j_torso", -1, {}, 0}, {"j_pack", 0, {-12, 0, 0}, 0}});
    LastModel().bounds[0] = {{-9, -9, -9}, {9, 9, 9}, {0, 0, 0}, 243};
    LastModel().bounds[1] = {{-4, -4, -4}, {4, 4, 4}, {0, 0, 0}, 48};
    // Hung on the head, with a plume above it.
    XModel *hat = Model("hat", {{"tag_hat", -1, {}, 0}, {"j_plume", 0, {0, 0, 8}, 0}});
    LastModel().bounds[0] = {{-5, -5, -3}, {5, 5, 3}, {0, 0, 0}, 59};
    LastModel().bounds[1] = {{-2, -2, -2}, {2, 2, 2}, {0, 0, 0}, 12};
    dobjs_.emplace_back();
    DObj *dressed = &dobjs_.back();
    const DObjModelEntry entries[3] = {{model_, 0, 0}, {gear, 0, 0}, {hat, Str("j_head"), 0}};
    DObj_BuildFromModels(entries, 3, nullptr, dressed, 1);
    std::vector<BoneMatrix> bones;
    Pose(dressed, &bones);

    std::array<uint8_t, 256> chained = priorities_;
    chained[1] = 1;  // the torso's class takes its parent's too
    const std::array<uint8_t, 256> *tables[] = {&priorities_, &chained};
    const bool saved = dobj_traceReadsWrittenClasses;
    int hits = 0;
    bool packTookTheTorsosClass = false;
    bool hatTookTheHeadsClass = false;
    for (const std::array<uint8_t, 256> *table : tables)
    {
        for (float z = 18; z <= 84; z += 1.5f)
        {
            for (float y = -10; y <= 10; y += 2.5f)
            {
                const float segments[3][2][3] = {
                    {{-40, y, z}, {40, y, z}}, {{40, y, z}, {-40, y, z + 6}}, {{y, -40, z}, {y * 0.5f, 40, 100 - z}}};
                for (const auto &segment : segments)
                {
                    DObjTrace forms[2];
                    for (int fast = 0; fast < 2; fast++)
                    {
                        dobj_traceReadsWrittenClasses = fast != 0;
                        std::memset(&forms[fast], 0xA5, sizeof(DObjTrace));
                        forms[fast].fraction = 1.0f;
                        DObj_TraceLine(dressed, segment[0], segment[1], table->data(), &forms[fast]);
                    }
                    ASSERT_EQ(std::memcmp(&forms[0], &forms[1], sizeof(DObjTrace)), 0)
                        << "z " << z << " y " << y << " from " << segment[0][0];
                    if (forms[1].hitBone == DOBJ_TRACE_NO_BONE)
                        continue;
                    hits++;
                    if (table == &priorities_ && forms[1].modelIndex == 1 && forms[1].hitBone == 1)
                        packTookTheTorsosClass |= forms[1].partClass == 1;
                    if (table == &priorities_ && forms[1].modelIndex == 2 && forms[1].hitBone == 0)
                        hatTookTheHeadsClass |= forms[1].partClass == 2;
                }
            }
        }
    }
    dobj_traceReadsWrittenClasses = saved;
    EXPECT_GT(hits, 300);
    EXPECT_TRUE(packTookTheTorsosClass);
    EXPECT_TRUE(hatTookTheHeadsClass);
}
}  // namespace
