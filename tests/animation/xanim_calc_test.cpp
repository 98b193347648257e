// Evaluation and the skeleton: the final matrices of a two-clip blend with
// a controller override against values worked out by hand, additive
// blends, the calculation-buffer limit, model-space bones, zero rotations,
// and root motion over trees with the key-interval lookup.
#include "tests/animation/anim_tree_fixture.h"

#include "universal/math_matrix.h"

#include <array>
#include <cmath>
#include <cstring>

namespace
{
constexpr float KEY_UNIT = 1.0f / 32767.0f;

// Hamilton product a (x) b, (x, y, z, w).
std::array<float, 4> Mul(const float *a, const float *b)
{
    return {
        a[3] * b[0] + b[3] * a[0] + a[1] * b[2] - a[2] * b[1], a[3] * b[1] + b[3] * a[1] + a[2] * b[0] - a[0] * b[2],
        a[3] * b[2] + b[3] * a[2] + a[0] * b[1] - a[1] * b[0], a[3] * b[3] - a[0] * b[0] - a[1] * b[1] - a[2] * b[2]};
}

void ExpectQuat(const float *q, float x, float y, float z, float w, const char *what)
{
    EXPECT_NEAR(q[0], x, 1e-5) << what;
    EXPECT_NEAR(q[1], y, 1e-5) << what;
    EXPECT_NEAR(q[2], z, 1e-5) << what;
    EXPECT_NEAR(q[3], w, 1e-5) << what;
}

void ExpectVec(const float *v, float x, float y, float z, const char *what)
{
    EXPECT_NEAR(v[0], x, 1e-4) << what;
    EXPECT_NEAR(v[1], y, 1e-4) << what;
    EXPECT_NEAR(v[2], z, 1e-4) << what;
}

class XAnimCalcTest : public AnimTreeTest
{
protected:
    void SetUp() override
    {
        AnimTreeTest::SetUp();
        // "turn": j_a turned 90 degrees about z by one stored key (z = 23170,
        // w derived 23170) and moved (2, 0, 0); "still": j_a with neither.
        TestAnimFile turn;
        turn.frames = 2;
        TestAnimBone a;
        a.name = "j_a";
        a.rot.keyCount = 1;
        a.rot.keys = {{{0, 0, 23170}}};
        a.trans.keyCount = 1;
        a.trans.single[0] = 2.0f;
        turn.bones = {a};
        Clip("turn", turn);
        TestAnimFile still = turn;
        still.bones[0].rot.keyCount = 0;
        still.bones[0].rot.keys.clear();
        still.bones[0].trans.keyCount = 0;
        Clip("still", still);
        model_ = Model("body", {{"tag_origin", -1, {}, 0}, {"j_a", 0, {10, 0, 0}, 1}, {"j_b", 1, {0, 5, 0}, 2}});
    }

    // An instance of model playing clip alone at full weight at time, with
    // the local matrices of bones calculated into matrices.
    DObj *PlayOneClip(XModel *model, const char *setName, const char *clip, float time, const uint32_t *bones,
                      std::vector<BoneMatrix> &matrices)
    {
        XAnimSet *set = XAnimCreateAnims(setName, 2, XAnim_HunkAlloc);
        XAnimBlend(set, 0, "root", 1, 1, 0);
        XAnimCreate(set, 1, clip);
        DObj *dobj = Instance(model, set);
        XAnim_SetNodeGoalWeight(dobj, 1, 1.0f, 0.0f, 1.0f, 0, 0, false);
        XAnim_ForceAnimTime(dobj->tree, 1, time);
        DObj_SetSkeletonBuffer(dobj, matrices.data(), 1);
        DObj_CalcAnimation(dobj, bones);
        return dobj;
    }

    XModel *model_ = nullptr;
};

TEST_F(XAnimCalcTest, TheFinalMatricesOfATwoClipBlendWithAControllerOverride)
{
    XAnimSet *set = XAnimCreateAnims("blend", 3, XAnim_HunkAlloc);
    XAnimBlend(set, 0, "root", 1, 2, 0);
    XAnimCreate(set, 1, "turn");
    XAnimCreate(set, 2, "still");
    DObj *dobj = Instance(model_, set);
    XAnim_SetNodeGoalWeight(dobj, 1, 0.5f, 0.0f, 1.0f, 0, 0, false);
    XAnim_SetNodeGoalWeight(dobj, 2, 0.5f, 0.0f, 1.0f, 0, 0, false);

    std::vector<BoneMatrix> bones(DOBJ_MAX_BONES);
    DObj_SetSkeletonBuffer(dobj, bones.data(), 1);
    const uint32_t all[4] = {0xe0000000u, 0, 0, 0};
    const float up[3] = {0, 0, 4};
    const float yaw90[3] = {0, 90, 0};
    DObj_OverrideBoneMatrix(dobj, all, 2, up, yaw90);
    DObj_CalcBoneMatrices(dobj, all);

    // By hand: the root divides the weighted sums by the weight that
    // reached the bone (0.5 + 0.5), so j_a's local rotation is the mean of
    // (0, 0, k, k) and (0, 0, 0, 1) and its translation half of (2, 0, 0).
    const float k = 23170.0f * KEY_UNIT;
    const float qa[4] = {0, 0, 0.5f * k, 0.5f * k + 0.5f};
    const float lenA = qa[2] * qa[2] + qa[3] * qa[3];
    ExpectQuat(bones[0].quat, 0, 0, 0, 1, "root");
    EXPECT_FLOAT_EQ(bones[0].transScale, 2.0f);
    ExpectQuat(bones[1].quat, qa[0], qa[1], qa[2], qa[3], "j_a");
    ExpectVec(bones[1].trans, 11, 0, 0, "j_a");  // base offset 10 + 1
    EXPECT_NEAR(bones[1].transScale, 2.0f / lenA, 1e-5);

    // j_b: the controller's yaw of 90 and offset (0, 0, 4) on its base
    // offset (0, 5, 0), composed on j_a: a turn of theta about z, with
    // sin theta = 2zw / |q|^2 and cos theta = (w^2 - z^2) / |q|^2.
    const float s45 = std::sin(3.14159265f / 4.0f);
    const float qb[4] = {0, 0, s45, s45};
    const auto q = Mul(qa, qb);
    ExpectQuat(bones[2].quat, q[0], q[1], q[2], q[3], "j_b");
    const float sinT = 2.0f * qa[2] * qa[3] / lenA;
    const float cosT = (qa[3] * qa[3] - qa[2] * qa[2]) / lenA;
    ExpectVec(bones[2].trans, 11.0f - 5.0f * sinT, 5.0f * cosT, 4.0f, "j_b");
    EXPECT_NEAR(sinT, s45, 1e-4);  // a 45-degree turn

    // A second request of the same bones changes nothing.
    const BoneMatrix before = bones[2];
    bones[2].trans[0] = 99.0f;
    DObj_CalcBoneMatrices(dobj, all);
    EXPECT_EQ(bones[2].trans[0], 99.0f);
    bones[2] = before;

    // Next frame: a controller on j_a beats the animation.
    DObj_IsSkeletonCurrent(dobj, 2);
    DObj_SetSkeletonBuffer(dobj, bones.data(), 2);
    const float none[3] = {0, 0, 0};
    DObj_OverrideBoneMatrix(dobj, all, 1, none, nullptr);
    DObj_CalcBoneMatrices(dobj, all);
    ExpectQuat(bones[1].quat, 0, 0, 0, 1, "j_a overridden");
    ExpectVec(bones[1].trans, 10, 0, 0, "j_a overridden");
    // Bones 254 and 255 are refused.
    DObj_OverrideBoneMatrix(dobj, all, 254, none, nullptr);
    DObj_OverrideBoneRotation(dobj, all, 255, nullptr);
}

TEST_F(XAnimCalcTest, AWeightThatReachesABoneAloneActsAtFullStrength)
{
    XAnimSet *set = XAnimCreateAnims("single", 3, XAnim_HunkAlloc);
    XAnimBlend(set, 0, "root", 1, 2, 0);
    XAnimCreate(set, 1, "turn");
    XAnimCreate(set, 2, "still");
    DObj *dobj = Instance(model_, set);
    XAnim_SetNodeGoalWeight(dobj, 1, 0.25f, 0.0f, 1.0f, 0, 0, false);
    ASSERT_FLOAT_EQ(Weight(dobj, 1), 0.25f);
    // A second leaf that drives other bones only: the unknown name maps to 127.
    std::vector<BoneMatrix> bones;
    Pose(dobj, &bones);
    const float k = 23170.0f * KEY_UNIT;
    ExpectQuat(bones[1].quat, 0, 0, k, k, "j_a");
    ExpectVec(bones[1].trans, 12, 0, 0, "j_a");
    // j_b is driven by nothing: its base pose on j_a turned 90 degrees.
    ExpectVec(bones[2].trans, 12.0f - 5.0f, 0.0f, 0.0f, "j_b");
}

TEST_F(XAnimCalcTest, AdditivesTurnOnTopAndAnAdditiveFirstContributesNothing)
{
    XAnimSet *set = XAnimCreateAnims("additive", 4, XAnim_HunkAlloc);
    XAnimBlend(set, 0, "root", 1, 2, 0);
    XAnimCreate(set, 1, "turn");
    XAnimBlend(set, 2, "add", 3, 1, XANIM_FLAG_ADDITIVE);
    XAnimCreate(set, 3, "turn");
    DObj *dobj = Instance(model_, set);
    XAnim_SetNodeGoalWeight(dobj, 1, 1.0f, 0.0f, 1.0f, 0, 0, false);
    XAnim_SetGoalWeightRaiseParents(dobj, 3, 1.0f, 0.0f, 1.0f, 0, 0, false);
    std::vector<BoneMatrix> bones;
    Pose(dobj, &bones);
    // Two quarter turns make a half turn about z: (0, 0, 2k^2, 0) with k
    // the stored component, the additive's unit rotation at full weight.
    const float k = 23170.0f * KEY_UNIT;
    const float n = std::sqrt(2.0f * k * k);
    const float turnA[4] = {0, 0, k, k};
    const float additive[4] = {0, 0, k, k / n * n + 1.0f - n};
    const auto q = Mul(turnA, additive);
    ExpectQuat(bones[1].quat, q[0], q[1], q[2], q[3], "j_a");
    EXPECT_NEAR(q[2], 1.0f, 1e-3);
    EXPECT_NEAR(q[3], 0.0f, 1e-3);
    // The turn's (2, 0, 0), the additive's (2, 0, 0) at weight 1, the base 10.
    ExpectVec(bones[1].trans, 14, 0, 0, "j_a");
}

TEST_F(XAnimCalcTest, TheCalculationBufferHoldsSixAreasOf128Bones)
{
    std::vector<TreeTestBone> chain;
    static std::vector<std::string> names;
    names.clear();
    for (int i = 0; i < DOBJ_MAX_BONES; i++)
        names.push_back("b" + std::to_string(i));
    for (int i = 0; i < DOBJ_MAX_BONES; i++)
        chain.push_back({names[static_cast<size_t>(i)].c_str(), i - 1, {1, 0, 0}, 0});
    XModel *big = Model("big", chain);
    TestAnimFile file;
    file.frames = 2;
    TestAnimBone bone;
    bone.name = "b5";
    bone.rot.keyCount = 1;
    bone.rot.keys = {{{0, 0, 23170}}};
    file.bones = {bone};
    Clip("b5turn", file);
    // root -> leaf, blend -> leaf, blend -> ... seven nested blends, each
    // of which but the first child needs an area of its own.
    const int blends = 8;
    XAnimSet *set = XAnimCreateAnims("deep", 2 * blends + 1, XAnim_HunkAlloc);
    for (int i = 0; i < blends; i++)
    {
        XAnimBlend(set, 2 * i, "blend", 2 * i + 1, 2, 0);
        XAnimCreate(set, 2 * i + 1, "b5turn");
    }
    XAnimCreate(set, 2 * blends, "b5turn");
    DObj *dobj = Instance(big, set);
    for (int i = 0; i < blends; i++)
        XAnim_SetGoalWeightRaiseParents(dobj, 2 * i + 1, 1.0f, 0.0f, 1.0f, 0, 0, false);
    XAnim_SetGoalWeightRaiseParents(dobj, 2 * blends, 1.0f, 0.0f, 1.0f, 0, 0, false);
    std::vector<BoneMatrix> bones;
    const std::string printed = AnimTest_Printed([&] { Pose(dobj, &bones); });
    size_t count = 0;
    for (size_t at = printed.find("max calculation buffer exceeded\n"); at != std::string::npos;
         at = printed.find("max calculation buffer exceeded\n", at + 1))
        count++;
    EXPECT_EQ(count, 1u) << printed;
    // The rest of the tree still turns b5.
    const float k = 23170.0f * KEY_UNIT;
    EXPECT_NEAR(bones[5].quat[2] / bones[5].quat[3], 1.0f, 1e-4);
    EXPECT_NEAR(bones[5].quat[3] * bones[5].quat[3] + bones[5].quat[2] * bones[5].quat[2], 2 * k * k, 1e-2);
    // The bones after b5 run along y from (5, 0, 0).
    EXPECT_NEAR(bones[127].trans[0], 5.0f, 1e-2);
    EXPECT_NEAR(bones[127].trans[1], 122.0f, 1e-2);
}

TEST_F(XAnimCalcTest, ModelSpaceBonesZeroRotationsAndFinalClaims)
{
    DObj *dobj = Instance(model_, nullptr);
    std::vector<BoneMatrix> bones(DOBJ_MAX_BONES);
    DObj_SetSkeletonBuffer(dobj, bones.data(), 1);
    const uint32_t all[4] = {0xe0000000u, 0, 0, 0};
    const float yaw45[3] = {0, 45, 0};
    const float pitch90[3] = {90, 0, 0};
    const float none[3] = {0, 0, 0};
    DObj_OverrideBoneMatrix(dobj, all, 1, none, yaw45);
    DObj_OverrideBoneRotation(dobj, all, 2, pitch90);
    EXPECT_TRUE(Bones_Test(dobj->modelSpaceBits, 2));
    // The root's rotation has no length: it becomes w = 1, transScale 2.
    EXPECT_TRUE(DObj_ClaimLocalBone(dobj, all, 0));
    EXPECT_FALSE(DObj_ClaimLocalBone(dobj, all, 0));
    std::memset(&bones[0], 0, sizeof(BoneMatrix));
    DObj_CalcBoneMatrices(dobj, all);
    ExpectQuat(bones[0].quat, 0, 0, 0, 1, "root");
    EXPECT_EQ(bones[0].transScale, 2.0f);
    // Bone 0 has the identity: the model-space rotation is L (x) P.
    float l[4];
    float p[4];
    Math_QuatFromAngles(pitch90, l);
    Math_QuatFromAngles(yaw45, p);
    const auto q = Mul(l, p);
    ExpectQuat(bones[2].quat, q[0], q[1], q[2], q[3], "j_b");
    // j_b's offset (0, 5, 0) turned by j_a's 45 degrees about z.
    const float s45 = std::sin(3.14159265f / 4.0f);
    ExpectVec(bones[2].trans, 10.0f - 5.0f * s45, 5.0f * s45, 0.0f, "j_b");

    // A final claim writes nothing but marks the bone done.
    DObj_IsSkeletonCurrent(dobj, 2);
    DObj_SetSkeletonBuffer(dobj, bones.data(), 2);
    EXPECT_TRUE(DObj_ClaimFinalBone(dobj, all, 1));
    EXPECT_TRUE(DObj_AreBonesFinal(dobj, std::array<uint32_t, 4>{0x40000000u, 0, 0, 0}.data()));
    EXPECT_FALSE(DObj_ClaimFinalBone(dobj, all, 1));
    EXPECT_FALSE(DObj_ClaimFinalBone(dobj, all, 3));  // past the last bone
    EXPECT_TRUE(DObj_IsSkeletonCurrent(dobj, 2));
    EXPECT_FALSE(DObj_IsSkeletonCurrent(dobj, 3));
    EXPECT_EQ(DObj_GetSkeletonMatrices(dobj), nullptr);
    EXPECT_EQ(DObj_GetSkeletonSize(dobj), 96);
}

// A bone whose composed rotation has no length becomes w = 1 with
// transScale 2, as the root does, and keeps the translation its parent
// gives it; its child is then attached to that identity.
TEST_F(XAnimCalcTest, AChildWithoutRotationBecomesTheIdentity)
{
    DObj *dobj = Instance(model_, nullptr);
    std::vector<BoneMatrix> bones(DOBJ_MAX_BONES);
    DObj_SetSkeletonBuffer(dobj, bones.data(), 1);
    const uint32_t all[4] = {0xe0000000u, 0, 0, 0};
    ASSERT_TRUE(DObj_ClaimLocalBone(dobj, all, 0));
    ASSERT_TRUE(DObj_ClaimLocalBone(dobj, all, 1));
    std::memset(&bones[0], 0, 2 * sizeof(BoneMatrix));
    bones[0].trans[0] = 4.0f;
    bones[1].trans[0] = 1.0f;
    bones[1].trans[1] = 2.0f;
    bones[1].trans[2] = 3.0f;
    DObj_CalcBoneMatrices(dobj, all);
    // The root: the identity at (4, 0, 0).  j_a: no rotation, moved by
    // (1, 2, 3) and its base offset (10, 0, 0) from the root.
    ExpectQuat(bones[1].quat, 0, 0, 0, 1, "j_a");
    EXPECT_EQ(bones[1].quat[3], 1.0f);
    EXPECT_EQ(bones[1].transScale, 2.0f);
    EXPECT_EQ(bones[1].trans[0], 15.0f);
    EXPECT_EQ(bones[1].trans[1], 2.0f);
    EXPECT_EQ(bones[1].trans[2], 3.0f);
    // j_b, unanimated, has the base pose on top: (0, 5, 0) further on.
    EXPECT_EQ(bones[2].transScale, 2.0f);
    EXPECT_EQ(bones[2].trans[0], 15.0f);
    EXPECT_EQ(bones[2].trans[1], 7.0f);
    EXPECT_EQ(bones[2].trans[2], 3.0f);
}

// The composition along the hierarchy is evaluated four lanes at a time;
// every lane must round as the scalar formulas do, so the final matrices of
// a turned root, a turned and moved child and a model-space grandchild are
// compared bit for bit with those formulas worked one float at a time.
TEST_F(XAnimCalcTest, TheComposedMatricesAreTheScalarFormulasBitForBit)
{
    DObj *dobj = Instance(model_, nullptr);
    std::vector<BoneMatrix> bones(DOBJ_MAX_BONES);
    DObj_SetSkeletonBuffer(dobj, bones.data(), 1);
    const uint32_t all[4] = {0xe0000000u, 0, 0, 0};
    const float rootMove[3] = {1.0f, -2.5f, 3.25f};
    const float rootTurn[3] = {10.0f, 20.0f, 30.0f};
    const float childMove[3] = {0.5f, -0.25f, 2.0f};
    const float childTurn[3] = {33.0f, -47.0f, 71.0f};
    const float grandchildTurn[3] = {-12.0f, 84.0f, 5.0f};
    DObj_OverrideBoneMatrix(dobj, all, 0, rootMove, rootTurn);
    DObj_OverrideBoneMatrix(dobj, all, 1, childMove, childTurn);
    DObj_OverrideBoneRotation(dobj, all, 2, grandchildTurn);
    DObj_CalcBoneMatrices(dobj, all);

    BoneMatrix expected[3];
    const float *turns[3] = {rootTurn, childTurn, grandchildTurn};
    const float moves[3][3] = {{rootMove[0], rootMove[1], rootMove[2]},
                               {childMove[0] + 10.0f, childMove[1], childMove[2]},
                               {0.0f, 5.0f, 0.0f}};
    // The product with w as a3 b3 - ((a0 b0 + a1 b1) + a2 b2).
    const auto product = [](const float *a, const float *b) {
        std::array<float, 4> q = Mul(a, b);
        q[3] = a[3] * b[3] - (a[0] * b[0] + a[1] * b[1] + a[2] * b[2]);
        return q;
    };
    const auto setTransScale = [](BoneMatrix &m) {
        const float lengthSq =
            m.quat[0] * m.quat[0] + m.quat[1] * m.quat[1] + m.quat[2] * m.quat[2] + m.quat[3] * m.quat[3];
        m.transScale = 2.0f / lengthSq;
    };
    for (int b = 0; b < 3; b++)
    {
        Math_QuatFromAngles(turns[b], expected[b].quat);
        for (int c = 0; c < 3; c++)
            expected[b].trans[c] = moves[b][c];
    }
    setTransScale(expected[0]);
    for (int b = 1; b < 3; b++)
    {
        const BoneMatrix &p = expected[b - 1];
        BoneMatrix &m = expected[b];
        std::array<float, 4> q = product(p.quat, m.quat);
        if (b == 2)
        {
            // Model space: the turn about bone 0's axes, then the parent.
            const float *r = expected[0].quat;
            const float conj[4] = {-r[0], -r[1], -r[2], r[3]};
            const std::array<float, 4> a = product(r, m.quat);
            const std::array<float, 4> c = product(a.data(), conj);
            q = product(c.data(), p.quat);
        }
        const float s = p.transScale;
        const float x = p.quat[0], y = p.quat[1], z = p.quat[2], w = p.quat[3];
        const float r0[3] = {1.0f - s * (y * y + z * z), s * (x * y - z * w), s * (x * z + y * w)};
        const float r1[3] = {s * (x * y + z * w), 1.0f - s * (x * x + z * z), s * (y * z - x * w)};
        const float r2[3] = {s * (x * z - y * w), s * (y * z + x * w), 1.0f - s * (x * x + y * y)};
        const float *v = m.trans;
        const float t[3] = {p.trans[0] + r0[0] * v[0] + r0[1] * v[1] + r0[2] * v[2],
                            p.trans[1] + r1[0] * v[0] + r1[1] * v[1] + r1[2] * v[2],
                            p.trans[2] + r2[0] * v[0] + r2[1] * v[1] + r2[2] * v[2]};
        std::memcpy(m.quat, q.data(), sizeof(m.quat));
        std::memcpy(m.trans, t, sizeof(t));
        setTransScale(m);
    }
    for (int b = 0; b < 3; b++)
    {
        const float *want = expected[b].quat;
        const float *got = bones[b].quat;
        for (int f = 0; f < 8; f++)
            EXPECT_EQ(std::memcmp(&got[f], &want[f], 4), 0)
                << "bone " << b << " float " << f << ": " << got[f] << " against " << want[f];
    }
}

TEST_F(XAnimCalcTest, DependentBonesAndTheBaseSkeletonOfAnAttachedModel)
{
    XModel *hat = Model("hat", {{"tag_hat", -1, {}, 0}, {"j_feather", 0, {0, 0, 3}, 0}});
    dobjs_.emplace_back();
    DObj *dobj = &dobjs_.back();
    const DObjModelEntry entries[2] = {{model_, 0, 0}, {hat, Str("j_b"), 0}};
    DObj_BuildFromModels(entries, 2, nullptr, dobj, 1);
    uint32_t set[4] = {};
    Bones_Set(set, 4);  // j_feather
    DObj_AddDependentBones(dobj, set);
    EXPECT_EQ(set[0], 0xf8000000u);  // every bone from the root to the feather
    BoneMatrix mat;
    DObj_GetBoneBaseTransform(dobj, 4, &mat);
    ExpectVec(mat.trans, 10, 5, 3, "j_feather");
}

TEST_F(XAnimCalcTest, LeavesDecodeEveryTrackKindAtTheirTime)
{
    // The two-bone fixture at t = 0.25 (frame 0.5 of 2).
    Clip("fixture", TestAnim_TwoBonesThreeFrames());
    XModel *model = Model("spine", {{"tag_origin", -1, {}, 0}, {"j_spine", 0, {}, 1}, {"j_head", 1, {}, 2}});
    std::vector<BoneMatrix> bones(DOBJ_MAX_BONES);
    const uint32_t all[4] = {0xe0000000u, 0, 0, 0};
    DObj *dobj = PlayOneClip(model, "one", "fixture", 0.25f, all, bones);
    // j_spine: halfway from (0, 0, 0, 32767) to (0, 0, 23170, 23170).
    ExpectQuat(bones[1].quat, 0, 0, 11585.0f * KEY_UNIT, 27968.5f * KEY_UNIT, "j_spine");
    ExpectVec(bones[1].trans, 1.5f, -2.0f, 0.25f, "j_spine");
    // j_head: its one flipped 2D key; small keys at frames 0 and 2, a
    // quarter of the way: -1 + 255 / 4.
    ExpectQuat(bones[2].quat, 0, 0, -12000.0f * KEY_UNIT, -30491.0f * KEY_UNIT, "j_head");
    ExpectVec(bones[2].trans, 0, 0, -1.0f + 255.0f * 0.25f, "j_head");
    EXPECT_EQ(bones[2].transScale, 1.0f);
    // At t = 1 every track takes its last key.
    XAnim_ForceAnimTime(dobj->tree, 1, 1.0f);
    DObj_ClearSkeletonSets(dobj);
    DObj_CalcAnimation(dobj, all);
    ExpectQuat(bones[1].quat, 0, 0, 1, 0, "j_spine at 1");
    ExpectVec(bones[2].trans, 0, 0, 254, "j_head at 1");

    // Sixteen-bit indices: a long track through its coarse table, a short
    // one from its own list, and 16-bit translation keys.
    TestAnimFile file;
    file.frames = 400;
    file.looping = true;  // frame count 400
    TestAnimBone longTrack;
    longTrack.name = "j_spine";
    longTrack.is2D = true;
    for (int f = 0; f < 299; f++)
        longTrack.rot.frames.push_back(static_cast<uint16_t>(f));
    longTrack.rot.frames.push_back(400);
    for (uint16_t f : longTrack.rot.frames)
        longTrack.rot.keys.push_back({{static_cast<int16_t>(f * 10), 0, 0}});
    longTrack.rot.keyCount = static_cast<int>(longTrack.rot.frames.size());
    longTrack.trans.keyCount = 2;
    longTrack.trans.frames = {0, 400};
    longTrack.trans.size[0] = 65535.0f;
    longTrack.trans.keys = {{{0, 0, 0}}, {{400, 0, 0}}};
    TestAnimBone shortTrack;
    shortTrack.name = "j_head";
    shortTrack.is2D = true;
    shortTrack.rot.frames = {0, 100, 200, 300, 400};
    for (uint16_t f : shortTrack.rot.frames)
        shortTrack.rot.keys.push_back({{static_cast<int16_t>(f * 10), 0, 0}});
    shortTrack.rot.keyCount = 5;
    file.bones = {longTrack, shortTrack};
    Clip("long", file);
    XAnimSet *longSet = XAnimCreateAnims("long", 2, XAnim_HunkAlloc);
    XAnimBlend(longSet, 0, "root", 1, 1, 0);
    XAnimCreate(longSet, 1, "long");
    DObj *longDObj = Instance(model, longSet);
    XAnim_SetNodeGoalWeight(longDObj, 1, 1.0f, 0.0f, 1.0f, 0, 0, false);
    DObj_SetSkeletonBuffer(longDObj, bones.data(), 1);
    auto w = [](float z) { return static_cast<float>(XAnim_QuatW(static_cast<int64_t>(z) * static_cast<int64_t>(z))); };
    struct Case
    {
        float frame;
        float longZ, longW;  // raw key units
        float shortZ, shortW;
    };
    const Case cases[] = {
        {350.0f, 3500.0f, w(2980) + (w(4000) - w(2980)) * (52.0f / 102.0f), 3500.0f, 0.5f * (w(3000) + w(4000))},
        {260.0f, 2600.0f, w(2600), 2600.0f, 0.4f * w(2000) + 0.6f * w(3000)},
        {100.5f, 1005.0f, 0.5f * (w(1000) + w(1010)), 1005.0f, 0.995f * w(1000) + 0.005f * w(2000)},
    };
    for (const Case &c : cases)
    {
        XAnim_ForceAnimTime(longDObj->tree, 1, c.frame / 400.0f);
        DObj_ClearSkeletonSets(longDObj);
        DObj_CalcAnimation(longDObj, all);
        EXPECT_NEAR(bones[1].quat[2], c.longZ * KEY_UNIT, 2e-5) << c.frame;
        EXPECT_NEAR(bones[1].quat[3], c.longW * KEY_UNIT, 2e-5) << c.frame;
        EXPECT_NEAR(bones[2].quat[2], c.shortZ * KEY_UNIT, 2e-5) << c.frame;
        EXPECT_NEAR(bones[2].quat[3], c.shortW * KEY_UNIT, 2e-5) << c.frame;
        EXPECT_NEAR(bones[1].trans[0], c.frame, 1e-3) << c.frame;
    }
}

// Tracks with as many keys as the one before them but other key frames
// (here the same first frame and another second one) take their own key
// interval and fraction; a track that repeats the frames of the one before
// it takes the same.  At frame 4.5 of 10 (z keys in raw units):
TEST_F(XAnimCalcTest, EachTrackFindsItsOwnIntervalAmongTracksOfEqualKeyCount)
{
    TestAnimFile file;
    file.frames = 11;  // frame count 10
    const auto bone = [](const char *name, std::vector<uint16_t> frames, std::vector<int16_t> z) {
        TestAnimBone b;
        b.name = name;
        b.rot.frames = frames;
        for (int16_t k : z)
            b.rot.keys.push_back({{0, 0, k}});
        b.rot.keyCount = static_cast<int>(frames.size());
        b.trans.keyCount = static_cast<int>(frames.size());
        b.trans.frames = frames;
        b.trans.size[0] = 65535.0f;
        for (int16_t k : z)
            b.trans.keys.push_back({{static_cast<uint16_t>(k), 0, 0}});
        return b;
    };
    file.bones = {bone("j_a", {0, 4, 6, 10}, {0, 1000, 3000, 5000}), bone("j_b", {0, 4, 8, 10}, {0, 1000, 3000, 5000}),
                  bone("j_c", {0, 4, 6, 10}, {0, 2000, 6000, 8000}), bone("j_d", {0, 4, 6, 10}, {0, 100, 300, 500})};
    Clip("intervals", file);
    XModel *model =
        Model("four",
              {{"tag_origin", -1, {}, 0}, {"j_a", 0, {}, 1}, {"j_b", 0, {}, 1}, {"j_c", 0, {}, 1}, {"j_d", 0, {}, 1}});
    std::vector<BoneMatrix> bones(DOBJ_MAX_BONES);
    const uint32_t all[4] = {0xf8000000u, 0, 0, 0};
    PlayOneClip(model, "intervals", "intervals", 0.45f, all, bones);
    struct Case
    {
        const char *bone;
        float z;  // raw key units, also the translation in units of 65535 / 65535
    };
    const Case cases[] = {
        {"j_a", 1000.0f + 0.25f * 2000.0f},        // frames 4 to 6, a quarter of the way
        {"j_b", 1000.0f + 2000.0f * 0.5f / 4.0f},  // frames 4 to 8
        {"j_c", 2000.0f + 0.25f * 4000.0f},        // frames 4 to 6 again, other keys
        {"j_d", 100.0f + 0.25f * 200.0f},          // the frames of j_c
    };
    for (int i = 0; i < 4; i++)
    {
        EXPECT_NEAR(bones[i + 1].quat[2], cases[i].z * KEY_UNIT, 1e-6) << cases[i].bone;
        EXPECT_NEAR(bones[i + 1].trans[0], cases[i].z, 2e-2) << cases[i].bone;
    }
}

// --- Root motion -------------------------------------------------------------------------------

class XAnimDeltaTest : public AnimTreeTest
{
protected:
    // A 3-frame clip whose root moves x by 0, step, 2 x step at its frames.
    static void MoveClip(const char *name, uint16_t step)
    {
        TestAnimFile file;
        file.frames = 3;
        file.hasDelta = true;
        file.deltaTrans.keyCount = 3;  // frame count + 1: no indices stored
        file.deltaTrans.smallKeys = true;
        file.deltaTrans.size[0] = 255.0f;  // one unit per key step
        file.deltaTrans.keys = {{{0, 0, 0}}, {{step, 0, 0}}, {{static_cast<uint16_t>(2 * step), 0, 0}}};
        TestAnimBone bone;
        bone.name = "j_a";
        file.bones = {bone};
        Clip(name, file);
    }
};

TEST_F(XAnimDeltaTest, TreeDeltasWeightTheirLeaves)
{
    MoveClip("move4", 4);
    MoveClip("move8", 8);
    XAnimSet *set = XAnimCreateAnims("moves", 3, XAnim_HunkAlloc);
    XAnimBlend(set, 0, "root", 1, 2, 0);
    XAnimCreate(set, 1, "move4");
    XAnimCreate(set, 2, "move8");
    XModel *model = Model("body", {{"tag_origin", -1, {}, 0}, {"j_a", 0, {1, 0, 0}, 1}});
    DObj *dobj = Instance(model, set);
    XAnim_SetNodeGoalWeight(dobj, 1, 0.25f, 0.0f, 1.0f, 0, 0, false);
    XAnim_SetNodeGoalWeight(dobj, 2, 0.75f, 0.0f, 1.0f, 0, 0, false);
    XAnim_ForceAnimTime(dobj->tree, 1, 0.5f);
    XAnim_ForceAnimTime(dobj->tree, 2, 0.5f);

    float rot[2];
    float trans[3];
    XAnim_CalcTreeGoalDelta(dobj, 0, rot, trans);
    EXPECT_FLOAT_EQ(trans[0], 0.25f * 4 + 0.75f * 8);
    EXPECT_FLOAT_EQ(rot[0], 0.0f);
    EXPECT_FLOAT_EQ(rot[1], 1.0f);
    // One active child passes through unchanged.
    XAnim_CalcTreeGoalDelta(dobj, 1, rot, trans);
    EXPECT_FLOAT_EQ(trans[0], 4.0f);

    // Over the last step (0 -> 0.5), by current weights or by goals.
    NodeOf(dobj, 1).oldTime = 0.0f;
    NodeOf(dobj, 2).oldTime = 0.0f;
    NodeOf(dobj, 1).weight = 0.5f;
    NodeOf(dobj, 2).weight = 0.5f;
    XAnim_CalcTreeNodeDelta(dobj, 0, rot, trans, false);
    EXPECT_FLOAT_EQ(trans[0], 0.5f * 4 + 0.5f * 8);
    XAnim_CalcTreeNodeDelta(dobj, 0, rot, trans, true);
    EXPECT_FLOAT_EQ(trans[0], 7.0f);

    // A full frame of the update moves the tree by the clips' motion.
    XAnim_ForceAnimTime(dobj->tree, 1, 0.0f);
    XAnim_ForceAnimTime(dobj->tree, 2, 0.0f);
    XAnim_UpdateWeights(dobj, 0.05f);
    XAnim_UpdateTime(dobj, 0.05f, false);  // frequency 15: 0 -> 0.75
    XAnim_CalcTreeNodeDelta(dobj, 0, rot, trans, false);
    EXPECT_NEAR(trans[0], 0.25f * 6 + 0.75f * 12, 1e-4);

    // Anims without a node, clips without motion and blend entries give none.
    XAnim_CalcTreeGoalDelta(dobj, 2, rot, trans);
    EXPECT_NEAR(trans[0], 12.0f, 1e-4);
    XAnim_ResetTree(dobj->tree);
    XAnim_CalcTreeGoalDelta(dobj, 1, rot, trans);
    EXPECT_EQ(rot[1], 1.0f);
    EXPECT_EQ(trans[0], 0.0f);
    XAnim_CalcDeltaAtTime(set, 0, 0.5f, rot, trans);
    EXPECT_EQ(rot[1], 1.0f);
    EXPECT_EQ(trans[0], 0.0f);
    XAnim_CalcDeltaAtTime(set, 2, 1.0f, rot, trans);
    EXPECT_EQ(trans[0], 16.0f);
}

TEST_F(XAnimDeltaTest, TheKeyIntervalOfAFramePosition)
{
    const uint16_t keys[4] = {0, 5, 9, 20};
    struct Case
    {
        float time;
        int index;
        float fraction;
    };
    const Case cases[] = {{0.5f, 2, 1.0f / 11.0f},
                          {0.1f, 0, 2.0f / 5.0f},
                          {0.3f, 1, 1.0f / 4.0f},
                          {0.95f, 2, 10.0f / 11.0f},
                          {0.0f, 0, 0.0f}};
    for (const Case &c : cases)
    {
        XAnimFramePos pos;
        XAnim_MakeFramePos(c.time, 20, &pos);
        int index;
        float fraction;
        XAnim_FindKeyInterval(&pos, keys, 3, &index, &fraction);
        EXPECT_EQ(index, c.index) << c.time;
        EXPECT_FLOAT_EQ(fraction, c.fraction) << c.time;
    }
}
}  // namespace
