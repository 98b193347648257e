// Joints and constraints: which limit rows a hinge joint emits and with what
// targets, the rope's length rows, the actuator's bounds, and scenes that
// step the world: a hinge and a swing cone swinging inside their limits, a
// rope at its length and shortening, and an actuator following its frame.
#include "tests/physics/phys_rows_fixture.h"

namespace
{
const float kX[3] = {1, 0, 0};
const float kY[3] = {0, 1, 0};
const float kZ[3] = {0, 0, 1};
const float kDown[3] = {0, -1, 0};
const float kZero[3] = {0, 0, 0};

// The twist of a joint about d: the angle from B's reference to A's.
float JointTwist(const phys_body *a, const float ref_a[3], const float ref_b_world[3], const float d[3])
{
    float refA[3], cross[3];
    phys_axes_apply(a->axes, ref_a, refA);
    Math_CrossVec3(ref_b_world, refA, cross);
    return atan2f(Math_DotVec3(cross, d), Math_DotVec3(ref_b_world, refA));
}

class PhysJointRowsTest : public PhysRowsTest
{
protected:
    // A hinge about z between a body turned by twist and the fixed body, with
    // twist limits min and max.
    phys_hinge_joint *Hinge(float twist, float min, float max)
    {
        body_ = Solved(PhysTest_TurnedPose(twist));
        phys_hinge_joint *joint = phys_world_create_hinge_joint(body_, &world_->fixed_body);
        phys_joint_set_anchors(joint, kZero, kZero);
        phys_joint_set_hinge(joint, kZ, kZ, kX, kX, min, max);
        return joint;
    }

    phys_body *body_ = nullptr;
};
}  // namespace

TEST_F(PhysJointRowsTest, HingeLimitRowsSwitchOnTwoAndAHalfDegreesInside)
{
    // 10 degrees inside both limits: the point row and the two axis rows only.
    phys_hinge_joint *joint = Hinge(0.0f, -10 * PHYS_TEST_DEGREE, 10 * PHYS_TEST_DEGREE);
    phys_joint_prepare(joint);
    EXPECT_FALSE(joint->flags & (PHYS_JOINT_LOWER_ACTIVE | PHYS_JOINT_UPPER_ACTIVE));
    phys_joint_emit_rows(joint, &context_, 0.05f);
    EXPECT_EQ(Rows<phys_point_row>(PHYS_ROWS_POINT).size(), 1u);
    EXPECT_EQ(Rows<phys_angular_row>(PHYS_ROWS_ANGULAR).size(), 2u);

    // 2 degrees inside the lower limit: the lower row, allowed to close the
    // remaining angle in this substep.
    world_->bodies.live = nullptr;
    Reset(0.05f);
    joint = Hinge(-8 * PHYS_TEST_DEGREE, -10 * PHYS_TEST_DEGREE, 10 * PHYS_TEST_DEGREE);
    phys_joint_prepare(joint);
    EXPECT_TRUE(joint->flags & PHYS_JOINT_LOWER_ACTIVE);
    EXPECT_FALSE(joint->flags & PHYS_JOINT_UPPER_ACTIVE);
    phys_joint_emit_rows(joint, &context_, 0.05f);
    std::vector<phys_angular_row *> rows = Rows<phys_angular_row>(PHYS_ROWS_ANGULAR);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_NEAR(rows[2]->target, sinf(2 * PHYS_TEST_DEGREE) / 0.05f, 1e-4f);
    EXPECT_EQ(rows[2]->bias, 0.0f);
    EXPECT_EQ(rows[2]->lo, -10000000.0f);
    EXPECT_EQ(rows[2]->hi, 0.0f);
    EXPECT_EQ(rows[2]->cache, &joint->caches[6]);
}

TEST_F(PhysJointRowsTest, LimitBiasFloorsAndAxisBiasFactors)
{
    // 70 degrees beyond the lower limit: a position push of 0.3 s, floored at -5 rad/s.
    phys_hinge_joint *joint = Hinge(-80 * PHYS_TEST_DEGREE, -10 * PHYS_TEST_DEGREE, 10 * PHYS_TEST_DEGREE);
    phys_joint_prepare(joint);
    phys_joint_emit_rows(joint, &context_, 0.05f);
    std::vector<phys_angular_row *> rows = Rows<phys_angular_row>(PHYS_ROWS_ANGULAR);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[2]->target, 0.0f);
    EXPECT_EQ(rows[2]->bias, -5.0f);

    // Axis rows: error x -0.5/h, and x -119.99999 at h of 1/240 s or less.
    for (float h : {0.05f, 1.0f / 300.0f})
    {
        world_->bodies.live = nullptr;
        Reset(h);
        joint = Hinge(0.0f, -1.0f, 1.0f);
        const float tilted[3] = {0.0f, 0.1f, 1.0f};
        phys_joint_set_hinge(joint, tilted, kZ, kX, kX, -1.0f, 1.0f);
        phys_joint_emit_rows(joint, &context_, h);
        rows = Rows<phys_angular_row>(PHYS_ROWS_ANGULAR);
        ASSERT_EQ(rows.size(), 2u);
        float factor = h > 1.0f / 240.0f ? -0.5f / h : -119.99999f;
        float error = phys_angular_row_error(rows[1]);
        EXPECT_NE(error, 0.0f);
        EXPECT_FLOAT_EQ(rows[1]->bias, error * factor) << h;
    }
}

TEST_F(PhysJointRowsTest, SwingConeWakesAtTwoAndAHalfDegreesInsideAndDampingRow)
{
    phys_cone cone;
    phys_cone_init(&cone, kDown, 30 * PHYS_TEST_DEGREE);
    EXPECT_NEAR(cone.cos_inner, cosf(27.5f * PHYS_TEST_DEGREE), 1e-6f);
    phys_cone_set_angle(&cone, 2 * PHYS_TEST_DEGREE);
    EXPECT_EQ(cone.cos_inner, 1.0f);

    for (float swing : {27.0f, 28.0f})
    {
        world_->bodies.live = nullptr;
        Reset(0.05f);
        phys_body *body = Solved(PhysTest_TurnedPose(swing * PHYS_TEST_DEGREE));
        phys_hinge_joint *joint = phys_world_create_hinge_joint(&world_->fixed_body, body);
        phys_joint_set_swing_twist(joint, kDown, kDown, kX, kX, -2.0f, 2.0f);
        EXPECT_TRUE(phys_joint_add_cone(joint, kDown, 30 * PHYS_TEST_DEGREE));
        phys_joint_set_damping(joint, 0.0f);
        EXPECT_FALSE(joint->flags & PHYS_JOINT_DAMPED);
        phys_joint_prepare(joint);
        EXPECT_EQ((joint->flags & PHYS_JOINT_CONE0) != 0, swing > 27.5f) << swing;
        phys_joint_emit_rows(joint, &context_, 0.05f);
        EXPECT_EQ(Rows<phys_angular_row>(PHYS_ROWS_ANGULAR).size(), swing > 27.5f ? 1u : 0u) << swing;
    }
    // A third cone does not fit; damping adds its dry-friction row.
    phys_hinge_joint *joint = phys_world_create_hinge_joint(&world_->fixed_body, Solved(PhysTest_Pose(0, 0, 0)));
    EXPECT_TRUE(phys_joint_add_cone(joint, kDown, 1.0f));
    EXPECT_TRUE(phys_joint_add_cone(joint, kX, 1.0f));
    EXPECT_FALSE(phys_joint_add_cone(joint, kY, 1.0f));
    phys_joint_set_damping(joint, 4.0f);
    EXPECT_TRUE(joint->flags & PHYS_JOINT_DAMPED);
    Reset(0.05f);
    joint->body_b = Solved(PhysTest_Pose(0, 0, 0));
    phys_joint_emit_rows(joint, &context_, 0.05f);
    std::vector<phys_angular_row *> rows = Rows<phys_angular_row>(PHYS_ROWS_ANGULAR);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_FLOAT_EQ(rows[0]->hi, 0.05f * 4.0f);
    EXPECT_FLOAT_EQ(rows[0]->lo, -0.05f * 4.0f);
}

TEST_F(PhysJointRowsTest, RopeRows)
{
    struct Case
    {
        float stretch;  // distance beyond the rope's length
        float target;
        float bias;
    };
    // Over-stretched by 100 at h = 1/20 s: 0.3 x (-2000); by 1000: floored at -1700.
    for (Case c : {Case{100.0f, 0.0f, -600.0f}, Case{1000.0f, 0.0f, -1700.0f}, Case{-5.0f, 100.0f, 0.0f}})
    {
        world_->bodies.live = nullptr;
        Reset(0.05f);
        phys_body *body = Solved(PhysTest_Pose(50.0f + c.stretch, 0, 0));
        phys_attach_constraint *rope = phys_world_create_attach_constraint(body, &world_->fixed_body);
        EXPECT_EQ(phys_attach_init(rope, kZero, kZero, 0.0f, 50.0f), 0);
        phys_attach_emit_rows(rope, &context_, 0.05f);
        std::vector<phys_row *> rows = Rows<phys_row>(PHYS_ROWS_LINEAR);
        ASSERT_EQ(rows.size(), 1u) << c.stretch;
        EXPECT_NEAR(rows[0]->target, c.target, 1e-3f) << c.stretch;
        EXPECT_NEAR(rows[0]->bias, c.bias, 1e-3f) << c.stretch;
        EXPECT_EQ(rows[0]->hi, 0.0f);
    }

    // A target length 10 shorter within 0.05 s: the rate -200 joins the target.
    world_->bodies.live = nullptr;
    Reset(0.05f);
    phys_body *body = Solved(PhysTest_Pose(45, 0, 0));
    phys_attach_constraint *rope = phys_world_create_attach_constraint(body, &world_->fixed_body);
    phys_attach_init(rope, kZero, kZero, 20.0f, 50.0f);
    rope->target_length = 40.0f;
    phys_attach_begin_step(rope, 0.05f);
    EXPECT_FLOAT_EQ(rope->length_rate, -200.0f);
    rope->side_damping = 1.0f;  // slack by 5: no side damping
    phys_attach_emit_rows(rope, &context_, 0.05f);
    std::vector<phys_row *> rows = Rows<phys_row>(PHYS_ROWS_LINEAR);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_NEAR(rows[0]->target, 5.0f / 0.05f - 200.0f, 1e-3f);
    EXPECT_NEAR(rows[1]->target, 25.0f / 0.05f, 1e-3f);  // 25 above the minimum length
    phys_attach_advance(rope, 0.025f);
    EXPECT_FLOAT_EQ(rope->length, 45.0f);
    phys_attach_end_step(rope);
    EXPECT_FLOAT_EQ(rope->length, 40.0f);

    // Coinciding anchors emit nothing.
    Reset(0.05f);
    phys_body *onPoint = Solved(PhysTest_Pose(0, 0, 0));
    rope = phys_world_create_attach_constraint(onPoint, &world_->fixed_body);
    phys_attach_init(rope, kZero, kZero, 0.0f, 50.0f);
    phys_attach_emit_rows(rope, &context_, 0.05f);
    EXPECT_TRUE(Rows<phys_row>(PHYS_ROWS_LINEAR).empty());
}

TEST_F(PhysJointRowsTest, ActuatorWithoutStrengthNeverPushes)
{
    phys_body *body = Solved(PhysTest_TurnedPose(0.5f));
    phys_actuator_constraint *servo = phys_world_create_actuator_constraint(&world_->fixed_body, body);
    phys_frame frame = PhysTest_Pose(0, 0, 0);
    EXPECT_EQ(phys_actuator_init(servo, 80.0f, &frame), 0);
    EXPECT_EQ(servo->strength_scale, 1.0f);
    servo->strength_scale = 0.0f;
    phys_actuator_emit_rows(servo, &context_, 0.05f);
    std::vector<phys_angular_row *> rows = Rows<phys_angular_row>(PHYS_ROWS_ANGULAR);
    ASSERT_EQ(rows.size(), 3u);
    for (phys_angular_row *row : rows)
    {
        EXPECT_EQ(row->lo, 0.0f);
        EXPECT_EQ(row->hi, 0.0f);
    }
}

TEST_F(PhysJointRowsTest, LockHoldsTheCentresAndTurnsUpToItsLimits)
{
    phys_body *a = Solved(PhysTest_TurnedPose(0.3f, 5.0f, 0.0f, 0.0f));
    phys_body *b = Solved(PhysTest_Pose(0.0f, 7.0f, 2.0f));
    phys_lock_record lock = {a, b, 100.0f, 30.0f, {}};
    phys_lock_emit_rows(&lock, &context_, 0.05f);
    std::vector<phys_row *> linear = Rows<phys_row>(PHYS_ROWS_LINEAR);
    std::vector<phys_angular_row *> angular = Rows<phys_angular_row>(PHYS_ROWS_ANGULAR);
    ASSERT_EQ(linear.size(), 3u);
    ASSERT_EQ(angular.size(), 3u);
    const float worldAxes[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    for (int k = 0; k < 3; k++)
    {
        // Centre to centre on the world axes: two unit masses, no lever.
        phys_row *row = linear[k];
        bool found = false;
        for (int j = 0; j < 3; j++)
            found = found || (row->dir[0] == worldAxes[j][0] && row->dir[1] == worldAxes[j][1] &&
                              row->dir[2] == worldAxes[j][2]);
        EXPECT_TRUE(found) << k;
        EXPECT_NEAR(row->denom, 2.0f, 1e-5f);
        EXPECT_FLOAT_EQ(row->hi, 0.05f * 100.0f);
        EXPECT_FLOAT_EQ(row->lo, -0.05f * 100.0f);
        EXPECT_EQ(row->target, 0.0f);
        EXPECT_EQ(row->bias, 0.0f);
        EXPECT_EQ(row->softness, 0.0f);
        EXPECT_EQ(row->cache, &lock.caches[k]);
        phys_angular_row *turn = angular[k];
        EXPECT_NEAR(turn->denom, 2.0f, 1e-5f);
        EXPECT_FLOAT_EQ(turn->hi, 0.05f * 30.0f);
        EXPECT_FLOAT_EQ(turn->lo, -0.05f * 30.0f);
        EXPECT_EQ(turn->target, 0.0f);
        EXPECT_EQ(turn->softness, 0.0f);
        EXPECT_EQ(turn->cache, &lock.caches[3 + k]);
    }
}

TEST_F(PhysJointRowsTest, MotorTurnsAboutItsAxisSoftenedByItsStrength)
{
    phys_body *a = Solved(PhysTest_TurnedPose(0.5f));
    phys_body *b = Solved(PhysTest_Pose(0.0f, 0.0f, 3.0f));
    phys_motor_record motor = {a, b, {1.0f, 0.0f, 0.0f}, 3.0f, 40.0f, 0, {}};
    phys_motor_emit_rows(&motor, &context_, 0.05f);
    EXPECT_TRUE(Rows<phys_angular_row>(PHYS_ROWS_ANGULAR).empty());  // switched off

    motor.enabled = 1;
    phys_motor_emit_rows(&motor, &context_, 0.05f);
    std::vector<phys_angular_row *> rows = Rows<phys_angular_row>(PHYS_ROWS_ANGULAR);
    ASSERT_EQ(rows.size(), 1u);
    phys_angular_row *row = rows[0];
    // A's x axis in the world, turned 0.5 about z.
    EXPECT_NEAR(row->axis[0], cosf(0.5f), 1e-5f);
    EXPECT_NEAR(row->axis[1], sinf(0.5f), 1e-5f);
    EXPECT_NEAR(row->axis[2], 0.0f, 1e-6f);
    EXPECT_FLOAT_EQ(row->target, 3.0f);
    EXPECT_FLOAT_EQ(row->softness, 1.0f / (0.05f * 40.0f));
    EXPECT_NEAR(row->denom, 2.0f + 0.5f, 1e-5f);  // two unit inertias and the softness
    EXPECT_EQ(row->bias, 0.0f);
    EXPECT_FLOAT_EQ(row->hi, 10000000.0f);
    EXPECT_FLOAT_EQ(row->lo, -10000000.0f);
    EXPECT_EQ(row->cache, &motor.cache);
}

// --- Scenes -----------------------------------------------------------------------------

namespace
{
class PhysJointSceneTest : public PhysWorldTest
{
protected:
    // A pendulum body 10 below the pivot at the origin, swinging about z at spin rad/s.
    phys_body *Pendulum(float spin)
    {
        phys_body *body = Body(0, -10, 0);
        body->angular_velocity[2] = spin;
        body->velocity[0] = spin * 10.0f;
        return body;
    }
};
}  // namespace

TEST_F(PhysJointSceneTest, HingeSwingsInsideItsTwistLimits)
{
    // Without limits the kick would carry the pendulum about 75 degrees up.
    phys_body *body = Pendulum(1.2f);
    phys_hinge_joint *joint = phys_world_create_hinge_joint(body, &world_->fixed_body);
    const float pivot[3] = {0, 10, 0};
    phys_joint_set_anchors(joint, pivot, kZero);
    phys_joint_set_hinge(joint, kZ, kZ, kX, kX, -30 * PHYS_TEST_DEGREE, 30 * PHYS_TEST_DEGREE);
    float lowest = 0.0f, highest = 0.0f, drift = 0.0f;
    for (int step = 0; step < 80; step++)
    {
        phys_world_step(0.05f);
        float twist = JointTwist(body, kX, kX, kZ);
        lowest = twist < lowest ? twist : lowest;
        highest = twist > highest ? twist : highest;
        float anchor[3];
        phys_axes_apply(body->axes, pivot, anchor);
        Math_AddVec3(anchor, body->position, anchor);
        drift = Math_LengthVec3(anchor) > drift ? Math_LengthVec3(anchor) : drift;
        EXPECT_NEAR(body->axes[2][2], 1.0f, 1e-3f);  // the axis holds
    }
    EXPECT_GT(highest, 25 * PHYS_TEST_DEGREE);
    EXPECT_LT(highest, 33 * PHYS_TEST_DEGREE);
    EXPECT_LT(lowest, -25 * PHYS_TEST_DEGREE);
    EXPECT_GT(lowest, -33 * PHYS_TEST_DEGREE);
    // The stop at a limit strains the pivot for a few steps; it pulls back together.
    EXPECT_LT(drift, 1.5f);
    float anchor[3];
    phys_axes_apply(body->axes, pivot, anchor);
    Math_AddVec3(anchor, body->position, anchor);
    EXPECT_LT(Math_LengthVec3(anchor), 0.7f);
}

TEST_F(PhysJointSceneTest, SwingConeHoldsTheSwing)
{
    // The cone is fixed in the world (the joint's first body); the pendulum's
    // axis swings inside 30 degrees of straight down.
    phys_body *body = Pendulum(1.2f);
    phys_hinge_joint *joint = phys_world_create_hinge_joint(&world_->fixed_body, body);
    const float pivot[3] = {0, 10, 0};
    phys_joint_set_anchors(joint, kZero, pivot);
    phys_joint_set_swing_twist(joint, kDown, kDown, kX, kX, -2.0f, 2.0f);
    phys_joint_add_cone(joint, kDown, 30 * PHYS_TEST_DEGREE);
    float widest = 0.0f;
    for (int step = 0; step < 80; step++)
    {
        phys_world_step(0.05f);
        float axis[3];
        phys_axes_apply(body->axes, kDown, axis);
        float swing = acosf(-axis[1] > 1.0f ? 1.0f : -axis[1]);
        widest = swing > widest ? swing : widest;
    }
    EXPECT_GT(widest, 25 * PHYS_TEST_DEGREE);
    EXPECT_LT(widest, 33 * PHYS_TEST_DEGREE);
}

TEST_F(PhysJointSceneTest, RopeHoldsItsLengthAndShortens)
{
    // Released taut and level, the body swings on a rope of 10.
    phys_body *body = Body(10, 0, 0);
    phys_attach_constraint *rope = phys_world_create_attach_constraint(body, &world_->fixed_body);
    phys_attach_init(rope, kZero, kZero, 0.0f, 10.0f);
    float longest = 0.0f;
    for (int step = 0; step < 40; step++)
    {
        phys_world_step(0.05f);
        float length = Math_LengthVec3(body->position);
        longest = length > longest ? length : longest;
    }
    EXPECT_GT(longest, 9.8f);
    EXPECT_LT(longest, 10.3f);

    // Hauled in to 5: the length follows at the rope's rate and the body with it.
    rope->target_length = 5.0f;
    for (int step = 0; step < 30; step++)
    {
        phys_world_step(0.05f);
        EXPECT_FLOAT_EQ(rope->length, 5.0f);
    }
    EXPECT_LT(Math_LengthVec3(body->position), 5.3f);
}

TEST_F(PhysJointSceneTest, ActuatorTurnsTheBodyOntoItsFrame)
{
    phys_body *body = Body(0, 0, 0);
    body->gravity[1] = 0.0f;
    phys_point_set_anchors(phys_world_create_point_constraint(body, &world_->fixed_body), kZero, kZero);
    phys_actuator_constraint *servo = phys_world_create_actuator_constraint(&world_->fixed_body, body);
    phys_frame frame = PhysTest_Pose(0, 0, 0);
    phys_actuator_init(servo, 200.0f, &frame);
    servo->target = PhysTest_TurnedPose(90 * PHYS_TEST_DEGREE);
    for (int step = 0; step < 40; step++)
        phys_world_step(0.05f);
    EXPECT_NEAR(body->axes[0][0], 0.0f, 0.02f);
    EXPECT_NEAR(body->axes[0][1], 1.0f, 0.02f);
    EXPECT_NEAR(body->axes[2][2], 1.0f, 0.02f);
    EXPECT_NEAR(Math_LengthVec3(body->angular_velocity), 0.0f, 0.05f);
}

// A bob 50 from its pivot, released level under the game's gravity, whose own
// inertia is small against m L^2 = 2500: the hinge's angular rows turn it
// about the pivot, so the hinge holds its length as the ball joint does, also
// where a twist limit stops the swing.
TEST_F(PhysJointSceneTest, HingeHoldsABobOfSmallInertia)
{
    struct BobCase
    {
        float inertia;
        float limit;  // twist limits +-limit (radians); 0 for a ball joint
    };
    const BobCase cases[] = {{0.1f, 0.5f}, {1.0f, 0.5f}, {0.1f, 1.5f}, {100.0f, 0.5f}, {0.1f, 0.0f}};
    for (const BobCase &c : cases)
    {
        phys_world_clear_all();
        phys_body *body = phys_world_alloc_body();
        const float inertia[3] = {c.inertia, c.inertia, c.inertia};
        phys_frame pose = PhysTest_Pose(50, 0, 0);
        phys_body_init(body, 1.0f, inertia, &pose, kZero, kZero, 0);
        body->gravity[1] = -800.0f;
        const float pivot[3] = {-50, 0, 0};
        phys_hinge_joint *joint = phys_world_create_hinge_joint(body, &world_->fixed_body);
        phys_joint_set_anchors(joint, pivot, kZero);
        if (c.limit > 0.0f)
            phys_joint_set_hinge(joint, kZ, kZ, kX, kX, -c.limit, c.limit);
        float longest = 0.0f;
        for (int step = 0; step < 60; step++)
        {
            phys_world_step(0.05f);
            longest = std::max(longest, Math_LengthVec3(body->position));
        }
        EXPECT_LT(longest, 50.0f * 1.03f) << c.inertia << " " << c.limit;
        EXPECT_NEAR(Math_LengthVec3(body->position), 50.0f, 0.5f) << c.inertia << " " << c.limit;
    }
}
