// Ragdoll bodies on a map: the physics build from a small skeleton, the
// placement traces, the start velocities of two poses, the road from
// building to simulating to frozen and idle, the float and fall rules, and
// the pose read back and copied into a skeleton.
#include "physobjects/phys_obj_local.h"

#include "animation/animation.h"
#include "collision/collision.h"
#include "script/script.h"
#include "tests/support/collision_maps.h"
#include "tests/support/error_capture.h"
#include "tests/support/print_capture.h"
#include "tests/support/test_model.h"
#include "tools/writers/bsp_writer.h"
#include "universal/cmd.h"
#include "universal/com_memory.h"
#include "universal/dvar.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace
{
// A figure of eight bones: the pelvis with the spine 24 above it, the neck
// and head along +x from the spine, and two legs along +x from the hips.
const std::vector<TestModelBone> kSkeleton = {
    {"j_rd_pelvis", -1, {0, 0, 0}}, {"j_rd_spine", 0, {0, 0, 24}},   {"j_rd_neck", 1, {20, 0, 0}},
    {"j_rd_head", 2, {8, 0, 0}},    {"j_rd_hip_le", 0, {0, 6, 0}},   {"j_rd_knee_le", 4, {20, 0, 0}},
    {"j_rd_hip_ri", 0, {0, -6, 0}}, {"j_rd_knee_ri", 6, {20, 0, 0}},
};

// Ragdoll bone i of the definition names skeleton bone kSkelOf[i] and ends at
// kSkelEndOf[i].
const int kSkelOf[4] = {0, 1, 4, 6};

class RagdollBodyTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        TestCore_DeclarePrintDvars();
        Phys_Init();
        if (!Cmd_FindCommand("ragdoll_bone"))
            Ragdoll_Init();
    }

    void SetUp() override
    {
        Phys_Init();
        Dvar_AssignIntByName("phys_msecstep", 0);
        Dvar_AssignBoolByName("ragdoll_enable", true);
        physGlob.lerpFraction = 1.0f;
        home_ = TestCm_StartTempMapFolder("ragdoll", "mods/ragdoll");
        const std::string path = "maps/mp/ragdoll.mapbsp";
        ASSERT_TRUE(TestBsp_WriteFile(home_ + "/mods/ragdoll/" + path, TestBsp_BuildFile(TestBsp_BoxRoom())));
        ASSERT_FALSE(Test_CaptureError([&] {
                         Com_ReadBspFile(path.c_str());
                         int32_t checksum = -1;
                         CM_LoadMap(path.c_str(), &checksum);
                     }).raised);

        TestModel_Build(model_, "ragdoll_figure", kSkeleton);
        DObjModelEntry entry = {&model_.model, 0, 0};
        DObj_BuildFromModels(&entry, 1, nullptr, &dobj_, 0);

        Ragdoll_ResetPoolFlag();
        Ragdoll_InitPool();
        Run("ragdoll_clear 0");
        Run("ragdoll_bone 0 j_rd_pelvis j_rd_spine 5 0 10 0.5 -1 0 cap 1");
        Run("ragdoll_bone 0 j_rd_spine j_rd_neck 4 0 8 0.5 0 0 cap 1");
        Run("ragdoll_bone 0 j_rd_hip_le j_rd_knee_le 3 0 6 0.5 0 0 cap 1");
        Run("ragdoll_bone 0 j_rd_hip_ri j_rd_knee_ri 3 0 6 0.5 0 0 cap 1");
        Run("ragdoll_joint 0 1 hinge");
        Run("ragdoll_joint 0 2 swivel");
        Run("ragdoll_joint 0 3 hinge");
        Run("ragdoll_limit 0 0 y 1 -30 30");
        Run("ragdoll_limit 0 1 y 2 -20 20");
        Run("ragdoll_limit 0 1 z 3 -20 20");
        Run("ragdoll_selfpair 0 2 3");
        ASSERT_EQ(Ragdoll_Definition(0)->boneCount, 4);
        ASSERT_EQ(Ragdoll_Definition(0)->jointCount, 3);

        bodiesBefore_ = Phys_BodiesInUse();
        SetOwner(0, 0, 60, 0);
    }

    void TearDown() override
    {
        for (int handle = 1; handle <= RAGDOLL_MAX_BODIES; handle++)
        {
            while (Ragdoll_GetBody(handle)->refCount > 0)
                Ragdoll_Release(handle);
        }
        EXPECT_EQ(Phys_BodiesInUse(), bodiesBefore_) << "every ragdoll body went back";
        Run("ragdoll_clear 0");
        Run("ragdoll_clear 1");
        DObj_Release(&dobj_);
        Dvar_AssignIntByName("ragdoll_max_life", 9000);
        Dvar_AssignIntByName("ragdoll_max_simulating", 16);
        TestCm_EndTempMapFolder(home_);
    }

    static std::string Run(const std::string &line)
    {
        PrintCapture capture;
        Cmd_ExecuteText(line.c_str());
        return capture.Text();
    }

    void SetOwner(float x, float y, float z, float yaw)
    {
        for (float &word : owner_)
            word = 0.0f;
        owner_[10] = x;
        owner_[11] = y;
        owner_[12] = z;
        owner_[14] = yaw;
    }

    // A ragdoll of definition 0 over the figure; it waits for poses.
    RagdollBody *Alloc(uint32_t flags = 0)
    {
        handle_ = Ragdoll_AllocBodyForModel(0, 0, owner_, &dobj_);
        EXPECT_NE(handle_, 0);
        RagdollBody *body = Ragdoll_GetBody(handle_);
        EXPECT_EQ(body->state, 2) << "the skeleton has the bones: straight on to capturing";
        Ragdoll_SetFlags(handle_, flags, true);
        return body;
    }

    // What the skeleton side captures: the base pose of the figure at the
    // owner's origin (no turn), in both pose buffers.
    void CaptureBasePose(RagdollBody *body, float dx = 0.0f)
    {
        for (RagdollPoseEntry *pose : {Ragdoll_CurrentPose(body), Ragdoll_PreviousPose(body)})
        {
            for (int i = 0; i < 4; i++)
            {
                BoneMatrix base;
                DObj_GetBoneBaseTransform(&dobj_, kSkelOf[i], &base);
                pose[i] = {{owner_[10] + base.trans[0] + dx, owner_[11] + base.trans[1], owner_[12] + base.trans[2]},
                           0.0f,
                           {0, 0, 0, 1}};
            }
        }
    }

    static PhysBody *BoneBody(const RagdollBody *body, int bone) { return Phys_BodyOfHandle(body->bones[bone].body); }

    static void OwnerPosition(const RagdollBody *body, int bone, float out[3])
    {
        float axes[3][3];
        Phys_GetBodyTransformNow(BoneBody(body, bone), out, axes);
    }

    static int GroupMembers(const RagdollBody *body)
    {
        int count = 0;
        for (bp_geom_inst *m = body->group ? body->group->members : nullptr; m;
             m = static_cast<bp_geom_inst *>(m->awake_next))
            count++;
        return count;
    }

    std::string home_;
    TestModel model_;
    DObj dobj_ = {};
    float owner_[16] = {};
    int handle_ = 0;
    int bodiesBefore_ = 0;
};

TEST_F(RagdollBodyTest, TheBuildMakesOneCapsuleBodyPerBoneInOneGroupWithItsJoints)
{
    SetOwner(10, 20, 60, 90);
    RagdollBody *body = Alloc();
    ASSERT_TRUE(Ragdoll_BuildPhysics(body));
    EXPECT_EQ(Phys_BodiesInUse(), bodiesBefore_ + 4);

    // Lengths from the skeleton; the root's capsule rises along z, the
    // others lie along x, bone 3's two units longer.
    const float lengths[4] = {24, 20, 20, 20};
    const float halfExtents[4][3] = {{0, 0, 12}, {10, 0, 0}, {10, 0, 0}, {12, 0, 0}};
    for (int i = 0; i < 4; i++)
    {
        EXPECT_FLOAT_EQ(body->bones[i].length, lengths[i]) << i;
        for (int k = 0; k < 3; k++)
            EXPECT_FLOAT_EQ(body->bones[i].halfExtents[k], halfExtents[i][k]) << i;
        EXPECT_EQ(body->bones[i].skelIndex, kSkelOf[i]) << i;
        EXPECT_EQ(body->bones[i].parent, i == 0 ? -1 : 0) << i;
    }
    // The left hip (0, 6, 0) turned a quarter by the owner's yaw lies at
    // (-6, 0, 0) from the owner's origin; the frame turns with it.
    float p[3];
    float q[4];
    Phys_GetBodyTransform(BoneBody(body, 2), p, q);
    EXPECT_NEAR(p[0], 4.0f, 1e-3f);
    EXPECT_NEAR(p[1], 20.0f, 1e-3f);
    EXPECT_NEAR(p[2], 60.0f, 1e-3f);
    EXPECT_NEAR(std::fabs(q[2]), std::sqrt(0.5f), 1e-4f);
    EXPECT_NEAR(std::fabs(q[3]), std::sqrt(0.5f), 1e-4f);
    const PhysBody *spine = BoneBody(body, 1);
    EXPECT_FLOAT_EQ(spine->mass, 0.008f);
    EXPECT_FLOAT_EQ(spine->friction, 0.5f);
    EXPECT_FLOAT_EQ(spine->bounce, 0.0f);

    // The bodies' instances are the group's members, the pair has its link.
    EXPECT_EQ(GroupMembers(body), 4);
    ASSERT_NE(body->group, nullptr);
    EXPECT_EQ(body->group->member_count, 4);
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(BoneBody(body, i)->broadphaseHandle, nullptr) << i;
    ASSERT_NE(body->selfPairLinks, nullptr);
    EXPECT_EQ(body->selfPairLinks->chain, nullptr);

    // Three joints; the hinge without a limit took the default one.
    for (int k = 0; k < 3; k++)
    {
        ASSERT_NE(body->joints[k].joint, nullptr) << k;
        EXPECT_EQ(body->joints[k].joint->body_a, PhysBody_SimBody(BoneBody(body, k + 1))) << k;
        EXPECT_EQ(body->joints[k].joint->body_b, PhysBody_SimBody(BoneBody(body, 0))) << k;
    }
    EXPECT_TRUE(body->joints[0].joint->flags & PHYS_JOINT_HINGE);
    EXPECT_TRUE(body->joints[1].joint->flags & PHYS_JOINT_SWING_TWIST);
    const RagdollJointDef &fallback = Ragdoll_Definition(0)->joints[2];
    ASSERT_EQ(fallback.limitCount, 1);
    EXPECT_FLOAT_EQ(fallback.axes[0][2], 1.0f);
    EXPECT_FLOAT_EQ(fallback.minAngles[0], -1.5707964f);
    EXPECT_FLOAT_EQ(fallback.maxAngles[0], 1.5707964f);
    // The first hinge's damping: friction 1 x 15 as made.
    EXPECT_FLOAT_EQ(body->joints[0].joint->damping, 15.0f);

    Ragdoll_DestroyPhysics(body);
    EXPECT_EQ(Phys_BodiesInUse(), bodiesBefore_);
    EXPECT_EQ(body->group, nullptr);
    EXPECT_EQ(body->selfPairLinks, nullptr);
}

TEST_F(RagdollBodyTest, ABoneWithoutAnEndHasNoLengthButBoneThreeKeepsItsTwoUnits)
{
    Run("ragdoll_clear 0");
    Run("ragdoll_bone 0 j_rd_pelvis none 5 0 10 0.5 -1 0 cap 1");
    Run("ragdoll_bone 0 j_rd_spine none 4 0 8 0.5 0 0 cap 1");
    Run("ragdoll_bone 0 j_rd_hip_le j_rd_knee_le 3 0 6 0.5 0 0 cap 1");
    Run("ragdoll_bone 0 j_rd_hip_ri none 3 0 6 0.5 0 0 cap 1");
    RagdollBody *body = Alloc();
    ASSERT_TRUE(Ragdoll_BuildPhysics(body));
    const float halfExtents[4][3] = {{0, 0, 0}, {0, 0, 0}, {10, 0, 0}, {2, 0, 0}};
    const int endIndex[4] = {0, 0, 5, 0};  // 0: no end name
    for (int i = 0; i < 4; i++)
    {
        EXPECT_EQ(body->bones[i].skelEndIndex, endIndex[i]) << i;
        EXPECT_NE(BoneBody(body, i), nullptr) << i;
        for (int k = 0; k < 3; k++)
            EXPECT_FLOAT_EQ(body->bones[i].halfExtents[k], halfExtents[i][k]) << i;
    }
    EXPECT_FLOAT_EQ(body->bones[3].length, 0.0f);
    Ragdoll_DestroyPhysics(body);
}

TEST_F(RagdollBodyTest, TheStartVelocitiesComeFromTheTwoPosesWithTheirCaps)
{
    RagdollBody *body = Alloc(RAGDOLL_FLAG_QUICK_CAPTURE);
    CaptureBasePose(body);
    // One millisecond between the poses (the quick capture): bone 0 moved
    // 0.2 along x (200 u/s), bone 1 0.8 (800, capped to 600), bone 2 rose
    // 0.2 (200, capped to 50); bone 3, lying turned a quarter about x, turned
    // 0.001 rad about the world's z (1 rad/s about world z).
    RagdollPoseEntry *previous = Ragdoll_PreviousPose(body);
    previous[0].trans[0] -= 0.2f;
    previous[1].trans[0] -= 0.8f;
    previous[2].trans[2] -= 0.2f;
    const float h = std::sqrt(0.5f);
    const float quarterX[4] = {h, 0, 0, h};
    const float turnZ[4] = {0, 0, std::sin(0.0005f), std::cos(0.0005f)};
    float unturn[4];
    Ragdoll_QuatConjugate(turnZ, unturn);
    std::memcpy(Ragdoll_CurrentPose(body)[3].quat, quarterX, sizeof(quarterX));
    Ragdoll_QuatMultiply(unturn, quarterX, previous[3].quat);
    Ragdoll_UpdateBody(50, body);
    ASSERT_EQ(body->state, 4);
    EXPECT_EQ(body->poseDeltaMs, 1);

    struct Expected
    {
        float linear[3];
        float angular[3];
    };
    const Expected expected[4] = {
        {{200, 0, 0}, {0, 0, 0}},
        {{600, 0, 0}, {0, 0, 0}},
        {{0, 0, 50}, {0, 0, 0}},
        {{0, 0, 0}, {0, 0, 1}},
    };
    for (int i = 0; i < 4; i++)
    {
        float linear[3];
        float angular[3];
        Phys_GetBodyVelocity(BoneBody(body, i), linear, angular);
        for (int k = 0; k < 3; k++)
        {
            EXPECT_NEAR(linear[k], expected[i].linear[k], 0.5f) << "bone " << i << " axis " << k;
            EXPECT_NEAR(angular[k], expected[i].angular[k], 0.01f) << "bone " << i << " axis " << k;
        }
    }
}

TEST_F(RagdollBodyTest, ARagdollFallsOntoTheFloorComesToRestFreezesAndGoesIdle)
{
    Dvar_AssignIntByName("ragdoll_max_life", 3000);
    RagdollBody *body = Alloc();
    CaptureBasePose(body);
    Ragdoll_Update(50);  // first capture
    EXPECT_EQ(body->state, 2);
    Ragdoll_Update(50);  // second capture, build, checks
    ASSERT_EQ(body->state, 4);
    EXPECT_EQ(body->poseDeltaMs, 50);
    EXPECT_TRUE(Ragdoll_IsSimulating(handle_));
    EXPECT_TRUE(Ragdoll_IsActive(handle_));
    EXPECT_EQ(Ragdoll_CountSimulating(), 1);
    EXPECT_EQ(Ragdoll_InUseAtLastUpdate(), 1);
    // The owner's origin is the pelvis: no offset to the root.
    for (float word : body->rootOffset)
        EXPECT_FLOAT_EQ(word, 0.0f);
    EXPECT_TRUE(body->group->flags & BP_ENTRY_COMPOSE);

    int time = physGlob.lastStepTime;
    float lowest = 1e9f;
    float lastSpeed = 1e9f;
    RagdollPoseEntry lastPose[4] = {};
    for (int frame = 0; frame < 200 && body->state == 4; frame++)
    {
        time += 50;
        Phys_RunFrame(time);
        Ragdoll_Update(50);
        if (body->state != 4)
            break;
        // The pose read back is the bodies' transforms.
        for (int i = 0; i < 4; i++)
        {
            float p[3];
            float q[4];
            Phys_GetBodyTransform(BoneBody(body, i), p, q);
            for (int k = 0; k < 3; k++)
                ASSERT_FLOAT_EQ(Ragdoll_CurrentPose(body)[i].trans[k], p[k]) << i;
            for (int k = 0; k < 4; k++)
                ASSERT_FLOAT_EQ(Ragdoll_CurrentPose(body)[i].quat[k], q[k]) << i;
            lowest = std::fmin(lowest, p[2]);
            lastPose[i] = Ragdoll_CurrentPose(body)[i];
        }
        lastSpeed = 0.0f;
        for (int i = 0; i < 4; i++)
        {
            float v[3];
            Phys_GetBodyVelocity(BoneBody(body, i), v, nullptr);
            lastSpeed = std::fmax(lastSpeed, std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]));
        }
    }
    // Out of water it freezes once its life is over, lying on the floor
    // (top at z 0) and still.
    ASSERT_EQ(body->state, 5);
    EXPECT_LT(lastSpeed, 20.0f);
    EXPECT_GT(lowest, -16.0f) << "nothing fell through the floor";
    EXPECT_LT(lastPose[0].trans[2], 20.0f) << "the root came down from 60";
    for (int i = 2; i < 4; i++)
        EXPECT_NEAR(lastPose[i].trans[2], 3.0f, 1.5f) << "leg " << i << " lies on the floor at its radius";
    // Frozen: the physics is gone, the pose stays as last read back.
    EXPECT_EQ(Phys_BodiesInUse(), bodiesBefore_);
    EXPECT_EQ(body->group, nullptr);
    for (int k = 0; k < 3; k++)
        EXPECT_EQ(body->joints[k].joint, nullptr);
    for (int i = 0; i < 4; i++)
        for (int k = 0; k < 3; k++)
            EXPECT_FLOAT_EQ(Ragdoll_CurrentPose(body)[i].trans[k], lastPose[i].trans[k]);
    float origin[3] = {};
    Ragdoll_GetOrigin(handle_, origin);
    EXPECT_FLOAT_EQ(origin[2], lastPose[0].trans[2]);
    EXPECT_TRUE(Ragdoll_IsSimulating(handle_));
    EXPECT_FALSE(Ragdoll_IsActive(handle_));

    Ragdoll_Release(handle_);
    EXPECT_EQ(body->state, 0);
    EXPECT_EQ(body->refCount, 0);
}

TEST_F(RagdollBodyTest, ThePlacementTracesRefuseARootThroughAWallAndPullALimbBack)
{
    // The +x wall of the box room is solid from x 256 to 272.
    auto place = [&](RagdollBody *body, float rootX, float limbX) {
        for (RagdollPoseEntry *pose : {Ragdoll_CurrentPose(body), Ragdoll_PreviousPose(body)})
        {
            pose[0] = {{rootX, 0, 60}, 0, {0, 0, 0, 1}};
            pose[1] = {{limbX, 0, 60}, 0, {0, 0, 0, 1}};
            pose[2] = {{rootX, 6, 60}, 0, {0, 0, 0, 1}};
            pose[3] = {{rootX, -6, 60}, 0, {0, 0, 0, 1}};
        }
    };
    {
        // The root from 250 to 274 along x crosses the wall both ways.
        RagdollBody *body = Alloc(RAGDOLL_FLAG_QUICK_CAPTURE);
        place(body, 250, 250);
        Ragdoll_UpdateBody(50, body);
        EXPECT_EQ(body->state, 0);
        EXPECT_EQ(Phys_BodiesInUse(), bodiesBefore_);
        Ragdoll_Release(handle_);
    }
    {
        // The spine's middle at x 260 is behind the wall: its body goes to
        // 0.8 of the clear way from the root (200) to the wall (256).
        RagdollBody *body = Alloc(RAGDOLL_FLAG_QUICK_CAPTURE);
        place(body, 200, 250);
        Ragdoll_UpdateBody(50, body);
        ASSERT_EQ(body->state, 4);
        // The move places the engine body at the point plus the body's
        // unrotated centre offset.
        const PhysBody *spine = BoneBody(body, 1);
        EXPECT_NEAR(spine->body->position[0], 200.0f + 0.8f * 56.0f + spine->localFrame.position[0], 0.5f);
        EXPECT_NEAR(spine->body->position[1], 0.0f, 1e-3f);
        EXPECT_NEAR(spine->body->position[2], 60.0f, 1e-3f);
        // A clear limb stays where the pose put it.
        float p[3];
        OwnerPosition(body, 2, p);
        EXPECT_NEAR(p[0], 200.0f, 1e-3f);
        EXPECT_NEAR(p[1], 6.0f, 1e-3f);
    }
}

TEST_F(RagdollBodyTest, FloatingKeepsItSimulatingWithLooseJointsAndAFastFallFreezesIt)
{
    RagdollBody *body = Alloc(RAGDOLL_FLAG_QUICK_CAPTURE);
    CaptureBasePose(body);
    Ragdoll_UpdateBody(50, body);
    ASSERT_EQ(body->state, 4);

    // Just built: the joint friction as defined (x the ragdoll damp scale 0.04).
    body->timeInState = 0;
    Ragdoll_UpdateJointFriction(body);
    EXPECT_FLOAT_EQ(body->joints[0].joint->damping, 1.0f * 0.04f);
    EXPECT_FLOAT_EQ(body->joints[1].joint->damping, 3.0f * 0.04f) << "the larger of the swivel's two";
    // Half the joint-lerp time (3000 ms) in: factor 1.5.
    body->timeInState = 1500;
    Ragdoll_UpdateJointFriction(body);
    EXPECT_FLOAT_EQ(body->joints[0].joint->damping, 1.5f * 0.04f);

    // In water past its life: it stays, its timers restart, friction 1 %.
    for (int i = 0; i < 4; i++)
    {
        BoneBody(body, i)->floatCounter = 1;
        BoneBody(body, i)->floatStartTime = 100 + i;
    }
    body->timeInState = 100000;
    Ragdoll_SetFlags(handle_, RAGDOLL_FLAG_FLOAT_RESTART, false);
    Ragdoll_UpdateBody(50, body);
    EXPECT_EQ(body->state, 4);
    EXPECT_TRUE(body->flags & RAGDOLL_FLAG_FLOATING);
    EXPECT_EQ(body->timeInState, 50) << "reset, then this update's time";
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(BoneBody(body, i)->floatStartTime, 103) << "the latest start for all";
    EXPECT_FLOAT_EQ(body->joints[0].joint->damping, 0.01f * 0.04f);

    // Out of the water and falling faster than 1600 u/s on average.
    for (int i = 0; i < 4; i++)
    {
        BoneBody(body, i)->floatCounter = 0;
        const float down[3] = {0, 0, -2000};
        Phys_SetBodyLinearVelocity(BoneBody(body, i), down);
    }
    Ragdoll_UpdateBody(50, body);
    EXPECT_EQ(body->state, 5);
    EXPECT_EQ(Phys_BodiesInUse(), bodiesBefore_);
}

TEST_F(RagdollBodyTest, AChangedDefinitionRebuildsTheRagdollFromItsNewPairsWithoutItsOldBodies)
{
    RagdollBody *body = Alloc(RAGDOLL_FLAG_QUICK_CAPTURE);
    CaptureBasePose(body);
    Ragdoll_UpdateBody(50, body);
    ASSERT_EQ(body->state, 4);
    ASSERT_EQ(Phys_BodiesInUse(), bodiesBefore_ + 4);

    // A new self-collision pair sends it back to waiting; its skeleton is
    // there, so it captures and builds again.
    EXPECT_EQ(Run("ragdoll_selfpair 0 1 3"), "");
    EXPECT_EQ(body->state, 2);
    Ragdoll_UpdateBody(50, body);
    ASSERT_EQ(body->state, 4);
    EXPECT_EQ(Phys_BodiesInUse(), bodiesBefore_ + 4) << "the first build's bodies were let go";
    int links = 0;
    for (bp_link *link = body->selfPairLinks; link; link = link->chain)
        links++;
    EXPECT_EQ(links, 2);
    EXPECT_EQ(GroupMembers(body), 4);
}

TEST_F(RagdollBodyTest, LimitsOnSimulatingRagdollsAndTheWaitForASkeleton)
{
    // No room for a simulating ragdoll: the build goes straight to frozen.
    Dvar_AssignIntByName("ragdoll_max_simulating", 1);
    RagdollBody *first = Alloc(RAGDOLL_FLAG_QUICK_CAPTURE);
    const int firstHandle = handle_;
    CaptureBasePose(first);
    Ragdoll_UpdateBody(50, first);
    ASSERT_EQ(first->state, 4);
    RagdollBody *second = Alloc(RAGDOLL_FLAG_QUICK_CAPTURE);
    CaptureBasePose(second, 40.0f);
    Ragdoll_UpdateBody(50, second);
    EXPECT_EQ(second->state, 5);
    // A frozen ragdoll does not come back while the limit is taken.
    EXPECT_FALSE(Ragdoll_SetState(second, 4));
    EXPECT_EQ(second->state, 5);
    Ragdoll_Release(firstHandle);
    EXPECT_TRUE(Ragdoll_SetState(second, 4));
    EXPECT_EQ(Phys_BodiesInUse(), bodiesBefore_ + 4);
    Ragdoll_Release(handle_);

    // With the limit at 0 no ragdoll is allocated by object number.
    Dvar_AssignIntByName("ragdoll_max_simulating", 0);
    Run("ragdoll_clear 1");
    Run("ragdoll_bone 1 j_rd_pelvis j_rd_spine 5 0 10 0.5 -1 0 cap 1");
    EXPECT_EQ(Ragdoll_AllocBody(0, 3, false, false), 0);
    Dvar_AssignIntByName("ragdoll_max_simulating", 16);

    // A skeleton without bone 2's name: four updates of waiting, then idle.
    Run("ragdoll_clear 0");
    Run("ragdoll_bone 0 j_rd_pelvis j_rd_spine 5 0 10 0.5 -1 0 cap 1");
    Run("ragdoll_bone 0 j_rd_spine j_rd_neck 4 0 8 0.5 0 0 cap 1");
    Scr_InternString("j_rd_tail", 1, 0);
    Run("ragdoll_bone 0 j_rd_tail none 3 0 6 0.5 0 0 cap 1");
    const int waiting = Ragdoll_AllocBodyForModel(0, 0, owner_, &dobj_);
    ASSERT_NE(waiting, 0);
    RagdollBody *body = Ragdoll_GetBody(waiting);
    EXPECT_EQ(body->state, 1);
    std::string printed;
    {
        PrintCapture capture;
        for (int frame = 0; frame < 4; frame++)
            Ragdoll_UpdateBody(50, body);
        EXPECT_EQ(body->state, 1);
        Ragdoll_UpdateBody(50, body);
        printed = capture.Text();
    }
    EXPECT_EQ(body->state, 0);
    EXPECT_NE(printed.find("Ragdoll activation timed out waiting for dobj 0x"), std::string::npos);
    Ragdoll_Release(waiting);
}

TEST_F(RagdollBodyTest, ThePoseGoesIntoTheSkeletonsBoneMatricesOfTheMask)
{
    RagdollBody *body = Alloc(RAGDOLL_FLAG_QUICK_CAPTURE);
    CaptureBasePose(body);
    Ragdoll_UpdateBody(50, body);
    ASSERT_EQ(body->state, 4);

    // The bones a script asks for by their end names.
    EXPECT_EQ(Ragdoll_GetBoneBody(-1, Scr_FindString("j_rd_knee_le", 0)), body->bones[2].body);
    EXPECT_EQ(Ragdoll_GetBoneBody(-1, Scr_FindString("j_rd_pelvis", 0)), 0);
    EXPECT_EQ(Ragdoll_GetBoneBody(5, Scr_FindString("j_rd_knee_le", 0)), 0);
    EXPECT_FALSE(Ragdoll_IsRootFloatingTooLong(body));
    EXPECT_TRUE(Ragdoll_RebindBones(handle_));

    RagdollPoseEntry *pose = Ragdoll_CurrentPose(body);
    pose[0] = {{1, 2, 3}, 0, {0, 0, 0, 2}};  // |q|^2 = 4: scale 0.5
    pose[1] = {{4, 5, 6}, 0, {0, 0, 0, 0}};  // no rotation: w 1, scale 2
    pose[2] = {{7, 8, 9}, 0, {0, 0, 1, 0}};  // left out of the mask
    std::vector<BoneMatrix> matrices(kSkeleton.size(), BoneMatrix{{9, 9, 9, 9}, {9, 9, 9}, 9});
    dobj_.boneMatrices = matrices.data();
    uint32_t mask[4] = {};
    Bones_Set(mask, kSkelOf[0]);
    Bones_Set(mask, kSkelOf[1]);
    Bones_Set(mask, kSkelOf[3]);
    RagdollOwner owner = {true, {0, handle_}};
    Ragdoll_CopyPoseToSkeleton(&owner, &dobj_, mask);
    dobj_.boneMatrices = nullptr;

    struct Expected
    {
        int bone;
        float quat[4];
        float trans[3];
        float scale;
    };
    const Expected expected[] = {
        {kSkelOf[0], {0, 0, 0, 2}, {1, 2, 3}, 0.5f},
        {kSkelOf[1], {0, 0, 0, 1}, {4, 5, 6}, 2.0f},
        {kSkelOf[2], {9, 9, 9, 9}, {9, 9, 9}, 9.0f},
    };
    for (const Expected &e : expected)
    {
        const BoneMatrix &m = matrices[static_cast<size_t>(e.bone)];
        for (int k = 0; k < 4; k++)
            EXPECT_FLOAT_EQ(m.quat[k], e.quat[k]) << e.bone;
        for (int k = 0; k < 3; k++)
            EXPECT_FLOAT_EQ(m.trans[k], e.trans[k]) << e.bone;
        EXPECT_FLOAT_EQ(m.transScale, e.scale) << e.bone;
    }
    // Bone 3 is in the mask: its pose (the base pose) was written.
    EXPECT_FLOAT_EQ(matrices[static_cast<size_t>(kSkelOf[3])].transScale, 2.0f);

    // Attached to an entity, then let go by it: only that entity's ragdolls.
    Ragdoll_AttachToEntity(handle_, 12, nullptr);
    Ragdoll_FreeEntityBodies(11);
    EXPECT_EQ(body->attachedEntity, 13);
    body->timeInState = 700;
    Ragdoll_FreeEntityBodies(12);
    EXPECT_EQ(body->attachedEntity, 0);
    EXPECT_EQ(body->timeInState, 0);
}
}  // namespace
