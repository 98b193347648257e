// Articulated body groups: the shared rest state, pins that share a framed
// body, pushes and wake-ups, and a jointed group thrown through a point.
#include "tests/physics/phys_test_world.h"

namespace
{
class PhysGroupTest : public PhysWorldTest
{
protected:
    // count bodies in a row along x, 2 apart; with joints, each joined to the one before.
    void Build(int count, bool joints)
    {
        group_ = {};
        ASSERT_TRUE(phys_group_add_slots(&group_, count));
        const float inertia[3] = {1, 1, 1}, zero[3] = {0, 0, 0};
        for (int i = 0; i < count; i++)
        {
            phys_body *body = phys_group_create_body(&group_, i);
            ASSERT_NE(body, nullptr);
            phys_frame pose = PhysTest_Pose(2.0f * i, 0, 0);
            phys_body_init(body, 1.0f, inertia, &pose, zero, zero, 0);
            if (joints && i > 0)
            {
                phys_hinge_joint *joint = phys_group_add_joint(&group_, i - 1, i);
                ASSERT_NE(joint, nullptr);
                const float before[3] = {1, 0, 0}, after[3] = {-1, 0, 0};
                phys_joint_set_anchors(joint, before, after);
            }
        }
    }

    phys_body_group group_ = {};
};
}  // namespace

TEST_F(PhysGroupTest, RestsOnceFourFifthsOfItsBodiesRest)
{
    struct Case
    {
        int resting;
        bool accumulates;
    };
    for (Case c : {Case{8, true}, Case{7, false}, Case{10, true}})
    {
        world_->bodies.live = nullptr;
        Build(10, false);
        for (int i = 0; i < c.resting; i++)
            group_.bodies.slots[i]->flags |= PHYS_BODY_RESTING;
        group_.rest_time = 0.1f;
        phys_group_update_rest(&group_, 0.05f);
        EXPECT_EQ(group_.resting_count, c.resting);
        EXPECT_FLOAT_EQ(group_.resting_share, c.resting / 10.0f);
        EXPECT_FLOAT_EQ(group_.rest_time, c.accumulates ? 0.15f : 0.0f) << c.resting;
        EXPECT_EQ(group_.all_resting, c.resting == 10);
        // Asleep at 0.25 s of rest, or at once when every body rests.
        EXPECT_EQ(group_.asleep, c.resting == 10) << c.resting;
        phys_group_update_rest(&group_, 0.1f);
        EXPECT_EQ(group_.asleep, c.accumulates) << c.resting;
    }
    // Pushing with no velocity changes nothing and keeps the group asleep;
    // a damping wakes it.
    phys_group_push_towards(&group_, PHYS_ZERO_VECTOR);
    EXPECT_EQ(group_.asleep, 1);
    const float factors[3] = {0.5f, 0.5f, 0.5f};
    group_.bodies.slots[0]->velocity[0] = 4.0f;
    phys_group_damp_linear(&group_, 0, factors);
    EXPECT_EQ(group_.asleep, 0);
    EXPECT_EQ(group_.mean_motion, 1000.0f);
    EXPECT_FLOAT_EQ(group_.bodies.slots[0]->force[0], -2.0f);
    EXPECT_FALSE(phys_group_add_slots(&group_, 1));  // ten is the most
}

TEST_F(PhysGroupTest, PinsShareTheFramedBodyOfAFrame)
{
    Build(2, true);
    phys_frame frame = PhysTest_Pose(0, 10, 0);
    const float onFrame[3] = {0, -10, 0}, onBody[3] = {0, 0, 0};
    phys_point_constraint *first = phys_group_pin(&group_, &frame, 0, onFrame, onBody);
    const float worldPoint[3] = {2, 0, 0};
    phys_point_constraint *second = phys_group_pin_at(&group_, &frame, 1, worldPoint);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(first->body_b, second->body_b);
    EXPECT_EQ(group_.anchors.count, 1);
    EXPECT_EQ(group_.pins.count, 2);
    EXPECT_FLOAT_EQ(second->anchor_b[1], -10.0f);  // the world point in the frame's coordinates
    EXPECT_EQ(phys_world_framed_body_count(), 1);
    phys_group_release_anchors(&group_);
    EXPECT_EQ(phys_world_framed_body_count(), 0);
    EXPECT_EQ(phys_world_point_count(), 0);
    EXPECT_EQ(group_.pins.count, 0);
    // Freeing a body clears the joint that touched it.
    phys_group_free_body(&group_, 1);
    EXPECT_EQ(group_.bodies.slots[1], nullptr);
    EXPECT_EQ(group_.joints.slots[1], nullptr);
    EXPECT_EQ(phys_world_hinge_joint_count(), 0);
}

TEST_F(PhysGroupTest, ThrownThroughItsTargetWithItsJointsHolding)
{
    // Three jointed bodies thrown at a point 20 ahead on their level.
    Build(3, true);
    const float target[3] = {22, 0, 0};
    phys_group_set_target(&group_, target);
    EXPECT_EQ(group_.throws_left, 2);
    phys_group_throw(&group_);
    EXPECT_EQ(group_.throws_left, 1);
    float centre[3], momentum[3], mass;
    float closest = 1e9f;
    for (int step = 0; step < 80; step++)
    {
        phys_world_step(0.05f);
        phys_group_mass_centre(&group_, centre, momentum, &mass);
        float d[3];
        Math_SubtractVec3(target, centre, d);
        closest = Math_LengthVec3(d) < closest ? Math_LengthVec3(d) : closest;
    }
    EXPECT_FLOAT_EQ(mass, 3.0f);
    EXPECT_LT(closest, 1.0f);
    // The joints kept the bodies 2 apart in flight.
    for (int i = 1; i < 3; i++)
        EXPECT_NEAR(Math_DistanceVec3(group_.bodies.slots[i]->position, group_.bodies.slots[i - 1]->position), 2.0f,
                    0.1f);
    phys_group_stop_throwing(&group_);
    EXPECT_EQ(group_.throws_left, 0);
}
