// Ragdolls: the definition commands with their limits and messages, the
// binding of bone names, the body pool and the quaternion helpers.
#include "physobjects/phys_obj_local.h"

#include "script/script.h"
#include "tests/support/error_capture.h"
#include "tests/support/print_capture.h"
#include "universal/cmd.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace
{
// Tests drive the module as a config script would: a command line goes in as text, the printed
// message comes back from Run, and the stored result is read through Def. An empty string from Run
// therefore means the command printed nothing, not that it stored anything, so counts and fields
// are checked beside it.
class RagdollCommandTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        TestCore_DeclarePrintDvars();
        // Skipped when the command is already registered, so the commands are not set up twice in
        // one process.
        if (!Cmd_FindCommand("ragdoll_bone"))
            Ragdoll_Init();
    }
    void SetUp() override
    {
        // Definitions live outside the fixture and would carry bones over from the test before;
        // the counts below start from zero.
        Run("ragdoll_clear 0");
        Run("ragdoll_clear 1");
    }

    // Runs a command line; what it printed.
    static std::string Run(const std::string &line)
    {
        // The capture has to be alive before the command runs; its text is copied into the result
        // before it is destroyed.
        PrintCapture capture;
        Cmd_ExecuteText(line.c_str());
        return capture.Text();
    }
    // Appends a bone with fixed filler values. The order of the words is definition, name, end
    // name, radius, extra, mass, friction, parent, flip, geom and buoyancy; the defaults pass
    // validation, so a test changes just the value it wants refused.
    static std::string Bone(int def, const char *name, int parent, const char *mass = "10", const char *geom = "cap")
    {
        return Run("ragdoll_bone " + std::to_string(def) + " " + name + " none 3 0 " + mass + " 0.5 " +
                   std::to_string(parent) + " 0 " + geom + " 1");
    }
    // Refers to the live definition, so a count read through it follows later commands. The
    // pointer is not checked: pass 0 or 1, the definitions used here.
    static const RagdollDef &Def(int index) { return *Ragdoll_Definition(index); }
};

TEST_F(RagdollCommandTest, BonesAreStoredUpToFourteenWithTheirChecks)
{
    EXPECT_EQ(Run("ragdoll_bone 0 j_spine j_neck 3.5 7 20 0.25 -1 1 Capsule 0.75"), "");
    const RagdollBoneDef &bone = Def(0).bones[0];
    EXPECT_STREQ(bone.name, "j_spine");
    EXPECT_STREQ(bone.endName, "j_neck");
    EXPECT_FLOAT_EQ(bone.radius, 3.5f);
    EXPECT_FLOAT_EQ(bone.extra, 7.0f);
    // Mass is stored as a thousandth of the number typed: 20 becomes 0.02.
    EXPECT_FLOAT_EQ(bone.mass, 0.02f);
    EXPECT_FLOAT_EQ(bone.friction, 0.25f);
    EXPECT_EQ(bone.parent, -1);
    EXPECT_TRUE(bone.flip);
    EXPECT_EQ(bone.geomType, 5);
    EXPECT_FLOAT_EQ(bone.buoyancy, 0.75f);

    struct GeomCase
    {
        const char *text;
        int type;
    };
    // Five accepted bones follow the first one, which brings the count from 1 to 6. Each hangs on
    // bone 0, and the newest is read back at boneCount - 1.
    for (const GeomCase &c : {GeomCase{"box", 1}, GeomCase{"BrushModel", 2}, GeomCase{"brush", 3},
                              GeomCase{"cylinder", 4}, GeomCase{"none", 0}})
    {
        EXPECT_EQ(Bone(0, "j_a", 0, "10", c.text), "") << c.text;
        EXPECT_EQ(Def(0).bones[Def(0).boneCount - 1].geomType, c.type) << c.text;
    }
    EXPECT_EQ(Bone(0, "j_b", 0, "10", "sphere"), "Ragdoll: Unknown bone geom type sphere\n");
    // The parent given equals the count, 6, which is the index the new bone itself would get. A
    // parent must have a lower index than its child.
    EXPECT_EQ(Bone(0, "j_b", Def(0).boneCount), "Ragdoll: Child bones must come after parent bones: 6\n");
    // A mass of zero fails validation; the number in the message is the index the bone would have
    // taken.
    EXPECT_EQ(Bone(0, "j_b", 0, "0"), "Ragdoll: Bone 6 validation failed\n");
    // The three refused bones used up no entry.
    EXPECT_EQ(Def(0).boneCount, 6);
    // Fills entries 6 to 13. Def is called again on each pass, and the loop ends only because each
    // command adds a bone.
    while (Def(0).boneCount < RAGDOLL_MAX_BONES)
        EXPECT_EQ(Bone(0, "j_c", -1), "");
    EXPECT_EQ(Bone(0, "j_c", -1), "Ragdoll: Too many ragdoll bones, max 14\n");
    EXPECT_EQ(Def(0).boneCount, 14);
    // Definition 1 is its own; definition 2 and short commands do nothing.
    EXPECT_EQ(Def(1).boneCount, 0);
    EXPECT_EQ(Bone(2, "j_d", -1), "");
    // This line stops after the flip, without geom and buoyancy, and is dropped without a message.
    EXPECT_EQ(Run("ragdoll_bone 1 j_d none 3 0 10 0.5 -1 0"), "");
    EXPECT_EQ(Def(1).boneCount, 0);
    Run("ragdoll_clear 0");
    EXPECT_EQ(Def(0).boneCount, 0);
}

TEST_F(RagdollCommandTest, JointsLimitsAndSelfPairs)
{
    // Makes a chain: bone 0 is the root, bone 1 hangs on 0 and bone 2 on 1.
    for (int parent : {-1, 0, 1})
        Bone(0, "j_x", parent);
    // A joint is named by its child bone and ties it to its parent, so the root cannot have one.
    EXPECT_EQ(Run("ragdoll_joint 0 0 hinge"), "Ragdoll: Joint referenced bone with no parent (0)\n");
    EXPECT_EQ(Run("ragdoll_joint 0 3 hinge"), "Ragdoll: Joint referenced nonexistent bone\n");
    EXPECT_EQ(Run("ragdoll_joint 0 1 ball"), "Ragdoll: Unknown joint type ball\n");
    // The refused lines above took no entry, so this is joint 0. The next two both name bone 2 and
    // become joints 1 and 2.
    EXPECT_EQ(Run("ragdoll_joint 0 1 HINGE"), "");
    EXPECT_EQ(Run("ragdoll_joint 0 2 swivel"), "");
    EXPECT_EQ(Run("ragdoll_joint 0 2 none"), "");
    ASSERT_EQ(Def(0).jointCount, 3);
    EXPECT_EQ(Def(0).joints[1].type, 2);

    // The minus sign turns the axis round and the letter's case does not matter. Angles are typed
    // in degrees and kept in radians: -30 becomes -0.5236 and 40 becomes 0.6981.
    EXPECT_EQ(Run("ragdoll_limit 0 2 -Y 0.5 -30 40"), "");
    const RagdollJointDef &joint = Def(0).joints[2];
    ASSERT_EQ(joint.limitCount, 1);
    EXPECT_FLOAT_EQ(joint.axes[0][0], 0.0f);
    EXPECT_FLOAT_EQ(joint.axes[0][1], -1.0f);
    EXPECT_FLOAT_EQ(joint.axes[0][2], 0.0f);
    EXPECT_FLOAT_EQ(joint.frictions[0], 0.5f);
    EXPECT_NEAR(joint.minAngles[0], -0.5236f, 1e-4f);
    EXPECT_NEAR(joint.maxAngles[0], 0.6981f, 1e-4f);
    // An angle of 270 degrees is cut to 180, which is stored as pi.
    EXPECT_EQ(Run("ragdoll_limit 0 2 z 0 -10 270"), "");
    EXPECT_FLOAT_EQ(joint.maxAngles[1], 3.1415927f);
    EXPECT_EQ(Run("ragdoll_limit 0 2 -w 0 0 0"), "Ragdoll: Unknown bone axis w\n");
    // Takes the third and last limit, after -Y and z; the refused -w did not count. That is why
    // the x on the next line is one too many.
    EXPECT_EQ(Run("ragdoll_limit 0 2 n 0 0 0"), "");
    EXPECT_EQ(Run("ragdoll_limit 0 2 x 0 0 0"), "Ragdoll: Too many limit axes for joint 2, max 3\n");
    EXPECT_EQ(Run("ragdoll_limit 0 3 x 0 0 0"), "Ragdoll: Angular limit added to nonexistent joint 3\n");

    EXPECT_EQ(Run("ragdoll_selfpair 0 1 2"), "");
    EXPECT_EQ(Run("ragdoll_selfpair 0 1 3"), "Ragdoll: Bad self collision pair bone 3\n");
    EXPECT_EQ(Def(0).selfPairCount, 1);
    // The same pair is added 32 times to go from 1 to 33, so duplicates are kept as separate
    // entries.
    while (Def(0).selfPairCount < RAGDOLL_MAX_SELF_PAIRS)
        Run("ragdoll_selfpair 0 0 1");
    EXPECT_EQ(Run("ragdoll_selfpair 0 0 1"), "Ragdoll: Too many ragdoll self collision pairs, max 33\n");
    while (Def(0).jointCount < RAGDOLL_MAX_JOINTS)
        Run("ragdoll_joint 0 1 hinge");
    EXPECT_EQ(Run("ragdoll_joint 0 1 hinge"), "Ragdoll: Too many ragdoll joints, max 28\n");
}

// Both commands append to the one pins array, so they share its limit and its message when full.
TEST_F(RagdollCommandTest, PinnedAndBaseLerpBonesShareNineEntries)
{
    Bone(0, "j_x", -1);
    // Pinning looks the name up and refuses one that is not interned yet, so it has to be made
    // known first.
    Scr_InternString("j_pinned_test", 1, 0);
    EXPECT_EQ(Run("ragdoll_pin_bone 0 j_unheard_of_bone 0"),
              "Ragdoll: Couldn't find pinned bone named j_unheard_of_bone\n");
    EXPECT_EQ(Run("ragdoll_pin_bone 0 j_pinned_test -1"), "Ragdoll: Pinned bone has invalid parent index -1\n");
    EXPECT_EQ(Run("ragdoll_pin_bone 0 j_pinned_test 0"), "");
    EXPECT_EQ(Def(0).pins[0].nameId, Scr_FindString("j_pinned_test", 0));
    EXPECT_EQ(Def(0).pins[0].time, 0);
    // A time of 50 is raised to 100, the lower bound; the 9000 further down is cut to 6000, the
    // upper one.
    EXPECT_EQ(Run("ragdoll_baselerp_bone 0 j_lerp 50 2"), "");
    EXPECT_EQ(Def(0).pins[1].time, 100);
    EXPECT_EQ(Def(0).pins[1].boneIndex, 2);
    // Without the last two words the time comes from the dvar and the bone index is 0.
    EXPECT_EQ(Run("ragdoll_baselerp_bone 0 j_lerp"), "");
    EXPECT_EQ(Def(0).pins[2].time, 1000);  // ragdoll_baselerp_time
    EXPECT_EQ(Def(0).pins[2].boneIndex, 0);
    while (Def(0).pinCount < RAGDOLL_MAX_PINS)
        Run("ragdoll_baselerp_bone 0 j_lerp 9000");
    EXPECT_EQ(Def(0).pins[8].time, 6000);
    EXPECT_EQ(Run("ragdoll_baselerp_bone 0 j_lerp"), "Ragdoll: Too many base pose lerping bones, max 9\n");
    EXPECT_EQ(Run("ragdoll_pin_bone 0 j_pinned_test 0"), "Ragdoll: Too many base pose lerping bones, max 9\n");
}

TEST_F(RagdollCommandTest, BindingLooksTheNamesUpAndBodiesNeedABoundDefinition)
{
    EXPECT_FALSE(Ragdoll_BindDefinition(1));  // no bones
    // Handle 0 means that no body was given.
    EXPECT_EQ(Ragdoll_AllocBody(0, 5, false, false), 0);
    Scr_InternString("j_bind_root", 1, 0);
    Scr_InternString("j_bind_end", 1, 0);
    Run("ragdoll_bone 1 j_bind_root j_bind_end 3 0 10 0.5 -1 0 cap 1");
    Run("ragdoll_bone 1 j_bind_never_interned none 3 0 10 0.5 0 0 cap 1");
    // One name that cannot be found fails the whole definition, though both names of the first
    // bone are interned.
    EXPECT_FALSE(Ragdoll_BindDefinition(1));
    EXPECT_FALSE(Def(1).bound);
    Run("ragdoll_clear 1");
    Run("ragdoll_bone 1 j_bind_root j_bind_end 3 0 10 0.5 -1 0 cap 1");
    Run("ragdoll_baselerp_bone 1 j_bind_end");
    ASSERT_TRUE(Ragdoll_BindDefinition(1));
    EXPECT_EQ(Def(1).bones[0].nameId, Scr_FindString("j_bind_root", 0));
    EXPECT_EQ(Def(1).bones[0].endNameId, Scr_FindString("j_bind_end", 0));
    EXPECT_EQ(Def(1).pins[0].boneIndex, 0);  // found by the end name of bone 0

    // Without a skeleton the body times out in the waiting state.
    Ragdoll_InitPool();
    const int handle = Ragdoll_AllocBody(0, 7, false, false);
    ASSERT_NE(handle, 0);
    EXPECT_TRUE(Ragdoll_IsActive(handle));
    EXPECT_FALSE(Ragdoll_IsSimulating(handle));
    // The second request adds a reference instead of taking a new record, hence the two releases
    // below.
    EXPECT_EQ(Ragdoll_AllocBody(0, 7, false, true), handle);  // shared by object number
    std::string printed;
    {
        PrintCapture capture;
        // Five updates of 50 add up to 250, enough to pass the waiting limit.
        for (int frame = 0; frame < 5; frame++)
            Ragdoll_UpdateBody(50, Ragdoll_GetBody(handle));
        printed = capture.Text();
    }
    EXPECT_NE(printed.find("Ragdoll activation timed out waiting for dobj 0x0"), std::string::npos);
    // Timing out resets the state but leaves both references with their holders.
    EXPECT_EQ(Ragdoll_GetBody(handle)->state, 0);
    Ragdoll_Release(handle);
    EXPECT_EQ(Ragdoll_GetBody(handle)->refCount, 1);
    Ragdoll_Release(handle);
    EXPECT_EQ(Ragdoll_GetBody(handle)->refCount, 0);

    // Thirty-two records, then the message with the object number.
    for (int i = 0; i < RAGDOLL_MAX_BODIES; i++)
        ASSERT_NE(Ragdoll_AllocBody(0, 100 + i, false, false), 0);
    {
        // The loop above used object numbers 100 to 131, so no record was shared and the pool is
        // full; 200 is new as well.
        PrintCapture capture;
        EXPECT_EQ(Ragdoll_AllocBody(0, 200, false, false), 0);
        EXPECT_NE(capture.Text().find("Ragdoll allocation failed, out of ragdoll bodies (obj 200)"), std::string::npos);
    }
    // Handles run from 1 to 32, and one release empties each record, since each was asked for
    // once.
    for (int handleOf = 1; handleOf <= RAGDOLL_MAX_BODIES; handleOf++)
        Ragdoll_Release(handleOf);
}

// Compares x, y, z, w with their signs, so q and -q count as different here although they are the
// same rotation.
void ExpectQuat(const float q[4], float x, float y, float z, float w)
{
    EXPECT_NEAR(q[0], x, 1e-5f);
    EXPECT_NEAR(q[1], y, 1e-5f);
    EXPECT_NEAR(q[2], z, 1e-5f);
    EXPECT_NEAR(q[3], w, 1e-5f);
}

TEST(RagdollPoseMaths, MatricesRotationVectorsAndInverses)
{
    const RagdollBoneTransform identity = {{0, 0, 0, 1}, {1, 2, 3}, 2.0f};
    float m[4][3];
    // Rows 0 to 2 hold the rotation and row 3 the position.
    Ragdoll_BoneTransformToMatrix(&identity, m);
    const float expected[4][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 2, 3}};
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 3; c++)
            EXPECT_FLOAT_EQ(m[r][c], expected[r][c]);

    // A quarter turn about z: x goes to y.
    const float h = std::sqrt(0.5f);
    const RagdollBoneTransform turn = {{0, 0, h, h}, {0, 0, 0}, 2.0f};
    Ragdoll_BoneTransformToMatrix(&turn, m);
    // Row 0 is where x lands, (0, 1, 0), and row 1 where y lands, (-1, 0, 0).
    EXPECT_NEAR(m[0][1], 1.0f, 1e-6f);
    EXPECT_NEAR(m[1][0], -1.0f, 1e-6f);
    float q[4];
    const float rows[3][3] = {{m[0][0], m[0][1], m[0][2]}, {m[1][0], m[1][1], m[1][2]}, {m[2][0], m[2][1], m[2][2]}};
    Ragdoll_QuatFromMatrix(rows, q);
    // The rows are the images of the axes: the columns' convention gives the
    // conjugate turn.
    EXPECT_NEAR(std::fabs(q[2]), h, 1e-5f);
    EXPECT_NEAR(q[3], h, 1e-5f);

    const float zero[3] = {0, 0, 0};
    // A zero vector gives four zeros, w included, not the unit quaternion; the unit quaternion
    // does give a zero vector in the other direction.
    Ragdoll_QuatFromRotationVector(zero, q);
    ExpectQuat(q, 0, 0, 0, 0);
    const float unit[4] = {0, 0, 0, 1};
    float v[3];
    Ragdoll_QuatToRotationVector(unit, v);
    EXPECT_FLOAT_EQ(v[0], 0.0f);
    EXPECT_FLOAT_EQ(v[2], 0.0f);
    const float quarter[4] = {0, 0, h, h};
    Ragdoll_QuatToRotationVector(quarter, v);
    // The vector points along the axis and its length is the angle, here pi / 2.
    EXPECT_NEAR(v[2], 1.5707963f, 1e-5f);

    Ragdoll_QuatInverse(quarter, q);
    ExpectQuat(q, 0, 0, -h, h);
    float product[4];
    // Two quarter turns make a half turn: z = 2 * h * h = 1 and w = h * h - h * h = 0.
    Ragdoll_QuatMultiply(quarter, quarter, product);
    ExpectQuat(product, 0, 0, 1, 0);
    Ragdoll_QuatMultiplyConjugate(quarter, quarter, product);
    ExpectQuat(product, 0, 0, 0, 1);
    EXPECT_TRUE(Ragdoll_QuatNearlyEqual(product, unit));
    const float x[3] = {1, 0, 0};
    // Turning x back by a quarter puts it on the y axis; either direction is accepted.
    Ragdoll_RotateVectorInverse(x, quarter, v);
    EXPECT_NEAR(v[0], 0.0f, 1e-6f);
    EXPECT_NEAR(std::fabs(v[1]), 1.0f, 1e-6f);
}
}  // namespace
