// Hinge joints between bodies, and constraint sets that switch their
// constraints on and off with the owner's health.
#include "physobjects/phys_obj_local.h"
#include "tests/physobjects/phys_test_start.h"

#include "database/db_records.h"
#include "script/script.h"
#include "tests/support/print_capture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
// Runs the joint and constraint-set calls against the one live physics world and reads the results
// straight from the engine's records. The base fixture remembers the bodies and joints a test
// makes, frees them afterwards and checks the world's counts, so a leak shows up in the test that
// caused it. The derived fixture works on set 1: tests define constraints in an asset it owns,
// hang bodies on the set, call the update with a health value and look at the state slots. Bodies
// hung on the set are released through the set, not through the base fixture's list.
class PhysJointTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        phys_test::StartPhysicsOnce();
        bodiesBefore_ = phys_world_body_count();
    }
    void TearDown() override
    {
        // A joint points at its two bodies, so joints go first, while both bodies still exist.
        for (phys_hinge_joint *joint : joints_)
            phys_world_free_hinge_joint(joint);
        for (phys_body *body : bodies_)
            phys_world_free_body(body);
        // Bodies are compared with the count from SetUp because the world may already hold others;
        // the joint and constraint counts must come down to zero.
        EXPECT_EQ(phys_world_body_count(), bodiesBefore_);
        EXPECT_EQ(phys_world_hinge_joint_count(), 0);
        EXPECT_EQ(phys_world_hinge_constraint_count(), 0);
        EXPECT_EQ(phys_world_point_count(), 0);
        EXPECT_EQ(phys_world_actuator_count(), 0);
    }
    // A body of mass 2 at the position, turned a quarter about z when asked.
    phys_body *Body(float x, bool turned = false, bool keep = true)
    {
        phys_body *body = phys_world_alloc_body();
        EXPECT_NE(body, nullptr);
        phys_frame pose{};
        for (int k = 0; k < 3; k++)
            pose.axes[k][k] = 1.0f;
        if (turned)
        {
            // Row k of the frame is the body's axis k in world terms: after the turn local x
            // points along world y and local y along world -x.
            pose.axes[0][0] = 0.0f;
            pose.axes[0][1] = 1.0f;
            pose.axes[1][0] = -1.0f;
            pose.axes[1][1] = 0.0f;
        }
        pose.position[0] = x;
        const float inertia[3] = {1.0f, 1.0f, 1.0f};
        const float still[3] = {};
        phys_body_init(body, 2.0f, inertia, &pose, still, still, 0);
        // With keep false the caller has to free the body, or the count in TearDown no longer
        // matches.
        if (keep)
            bodies_.push_back(body);
        return body;
    }
    phys_hinge_joint *Keep(phys_hinge_joint *joint)
    {
        // A null joint is handed back for the caller to check but not remembered, because TearDown
        // frees whatever is in the list.
        if (joint)
            joints_.push_back(joint);
        return joint;
    }
    static void ExpectVec(const float *v, float x, float y, float z, const char *what)
    {
        EXPECT_NEAR(v[0], x, 1e-5f) << what;
        EXPECT_NEAR(v[1], y, 1e-5f) << what;
        EXPECT_NEAR(v[2], z, 1e-5f) << what;
    }

    std::vector<phys_body *> bodies_;
    std::vector<phys_hinge_joint *> joints_;
    int bodiesBefore_ = 0;
};

TEST_F(PhysJointTest, HingeJointTakesItsAnchorsAndAxesInEachBody)
{
    phys_body *a = Body(0.0f);
    phys_body *b = Body(10.0f, true);
    const float anchor[3] = {5.0f, 0.0f, 0.0f};
    const float axis[3] = {0.0f, 1.0f, 0.0f};
    phys_hinge_joint *joint = Keep(Phys_CreateHingeJoint(a, b, anchor, axis, 0.5f, -0.25f, 0.75f));
    ASSERT_NE(joint, nullptr);
    EXPECT_EQ(joint->body_a, a);
    EXPECT_EQ(joint->body_b, b);
    ExpectVec(joint->anchor_a, 5.0f, 0.0f, 0.0f, "anchor in a");
    // (-5, 0, 0) from b's centre in b's turned axes.
    ExpectVec(joint->anchor_b, 0.0f, 5.0f, 0.0f, "anchor in b");
    ExpectVec(joint->axis_a, 0.0f, 1.0f, 0.0f, "axis in a");
    // World y is b's own x axis after the turn, so the same world axis reads differently in the
    // two bodies.
    ExpectVec(joint->axis_b, 1.0f, 0.0f, 0.0f, "axis in b");
    ExpectVec(joint->ref_a, 1.0f, 0.0f, 0.0f, "reference in a");
    EXPECT_TRUE(joint->flags & PHYS_JOINT_HINGE);
    // Creation stores the damping as given, while the two setters below scale it: 2.0 * 0.04 =
    // 0.08.
    EXPECT_FLOAT_EQ(joint->damping, 0.5f);

    // Damping through the ragdoll scale (0.04 by default).
    Phys_SetJointDamping(joint, 2.0f);
    EXPECT_FLOAT_EQ(joint->damping, 0.08f);
    // The pair gives 3.0 * 0.04 = 0.12; a sum of both values would give 0.16.
    Phys_SetJointDampingOfPair(joint, 1.0f, 3.0f);
    EXPECT_FLOAT_EQ(joint->damping, 0.12f);
}

TEST_F(PhysJointTest, LimitedHingeClampsItsFirstAxisAndConesTheOthers)
{
    phys_body *a = Body(0.0f);
    phys_body *b = Body(10.0f);
    const float anchor[3] = {5.0f, 0.0f, 0.0f};
    const float axes[3][3] = {{0, 0, 1}, {0, 1, 0}, {1, 0, 0}};
    const float wideLower[3] = {-2.0f, -0.5f, -0.1f};
    const float wideUpper[3] = {3.0f, 0.3f, 0.5f};
    // Three axes give one hinge axis and two cones. A cone's angle is half the width of its axis's
    // range: (0.3 + 0.5) / 2 = 0.4 for the second axis and (0.5 + 0.1) / 2 = 0.3 for the third.
    phys_hinge_joint *wide = Keep(Phys_CreateLimitedHingeJoint(a, b, anchor, 3, axes, wideLower, wideUpper));
    ASSERT_NE(wide, nullptr);
    ExpectVec(wide->axis_a, 0.0f, 0.0f, 1.0f, "hinge axis");
    ExpectVec(wide->ref_a, 0.0f, -1.0f, 0.0f, "reference: the second axis negated");
    ASSERT_EQ(wide->cone_count, 2);
    ExpectVec(wide->cones[0].axis, 0.0f, 0.0f, 1.0f, "cone axis");
    EXPECT_NEAR(wide->cones[0].cos_angle, std::cos(0.4f), 1e-6f);
    EXPECT_NEAR(wide->cones[1].cos_angle, std::cos(0.3f), 1e-6f);

    // -2 and 3 on the first axis are the same limits as -1.2 and 1.2.
    const float lower[1] = {-1.2f};
    const float upper[1] = {1.2f};
    // Built from the same first axis but with limits already at the clamp, so its twist references
    // serve as the expected values for the wide joint.
    phys_hinge_joint *same = Keep(Phys_CreateLimitedHingeJoint(a, b, anchor, 1, axes, lower, upper));
    ASSERT_NE(same, nullptr);
    EXPECT_EQ(same->cone_count, 0);
    ExpectVec(wide->twist_min_ref_b, same->twist_min_ref_b[0], same->twist_min_ref_b[1], same->twist_min_ref_b[2],
              "lower limit");
    ExpectVec(wide->twist_max_ref_b, same->twist_max_ref_b[0], same->twist_max_ref_b[1], same->twist_max_ref_b[2],
              "upper limit");
    const float narrowLower[1] = {-1.0f};
    phys_hinge_joint *narrow = Keep(Phys_CreateLimitedHingeJoint(a, b, anchor, 1, axes, narrowLower, upper));
    ASSERT_NE(narrow, nullptr);
    // A tighter lower limit must move the reference, which shows that the equality above is not
    // just a field left constant. The hinge axis is z, so the difference lies in x and y.
    EXPECT_GT(std::fabs(narrow->twist_min_ref_b[0] - same->twist_min_ref_b[0]) +
                  std::fabs(narrow->twist_min_ref_b[1] - same->twist_min_ref_b[1]),
              1e-3f);
}

TEST_F(PhysJointTest, EmptyJointPoolWarns)
{
    phys_body *a = Body(0.0f);
    phys_body *b = Body(10.0f);
    const float anchor[3] = {};
    const float axis[3] = {0, 0, 1};
    // A pool with nothing free over a used-up block.
    phys_pool &pool = phys_world_singleton->hinge_joints;
    // This is the live world's pool, so all of it is copied and later put back, including anything
    // the failed call may have changed.
    const phys_pool saved = pool;
    phys_memory_block empty = {};
    pool.free = nullptr;
    pool.block = &empty;
    PrintCapture capture;
    phys_hinge_joint *none = Phys_CreateHingeJoint(a, b, anchor, axis, 0.0f, 0.0f, 0.0f);
    const std::string text = capture.Text();
    // Restored before any check, because the pool must not keep pointing at the local block once
    // the test returns, and TearDown counts the world's joints.
    pool = saved;
    EXPECT_EQ(none, nullptr);
    EXPECT_NE(text.find("Physics: Out of hinge joints (256 max)\n"), std::string::npos) << text;
}

// --- Constraint sets -----------------------------------------------------------------------------

class PhysConstraintSetTest : public PhysJointTest
{
protected:
    void SetUp() override
    {
        // The base goes first: it starts physics and takes the body count before the set gets any
        // bodies.
        PhysJointTest::SetUp();
        asset_ = {};
        set_ = PhysConstraintSet_Get(1);
        ASSERT_NE(set_, nullptr);
        *set_ = {};
        set_->inUse = 1;
        // The set points at the fixture's asset, so constraints a test defines after SetUp are
        // seen by the next update.
        set_->constraints = &asset_;
    }
    void TearDown() override
    {
        // The set's bodies are not in the base's list, so they must go before the base compares
        // counts. A test may already have freed the set, so a second call has to do no harm.
        PhysConstraintSet_FreeAll(1);
        PhysJointTest::TearDown();
    }
    PhysConstraint &Define(int32_t type, const char *bone1, const char *bone2, int32_t minHealth, int32_t maxHealth)
    {
        // The order of definition is the index: the first constraint defined answers to state slot
        // 0. The returned reference lets a test fill in further fields.
        PhysConstraint &c = asset_.constraints[asset_.count++];
        c.type = type;
        c.bone1_name = bone1;
        c.bone2_name = bone2;
        c.min_health = minHealth;
        c.max_health = maxHealth;
        return c;
    }
    // A body record of mass 2 at the position, released with the set.
    PhysBody *Record(float x)
    {
        PhysBodyParams params{};
        params.position[0] = x;
        for (int k = 0; k < 3; k++)
            params.axes[k][k] = 1.0f;
        params.mass = 2.0f;
        params.id = -1;
        // The caller must hang the record on the set, as a named or main body, or nothing releases
        // it.
        PhysBody *record = Phys_AcquireBody(PHYS_WORLD_LIST_SET_BODIES, &params, nullptr);
        EXPECT_NE(record, nullptr);
        return record;
    }
    // A named body of the set, released with it.
    phys_body *Named(const char *name, float x)
    {
        PhysBody *record = Record(x);
        // The name is interned in lower case, so bone names in the constraints should be written
        // that way too.
        set_->bodies[set_->bodyCount++] = {0, Scr_InternLowercaseString(name, 1, 0), record};
        return PhysBody_SimBody(record);
    }
    bool Active(int i) const { return set_->states[i].engineConstraint != nullptr; }

    PhysConstraints asset_{};
    PhysConstraintSet *set_ = nullptr;
};

TEST_F(PhysConstraintSetTest, HealthWindowSwitchesAHingeOnAndOff)
{
    PhysConstraint &hinge = Define(PHYS_CONSTRAINT_HINGE, "j_door", "parent", 0, 100);
    hinge.offsetX = 1.0f;
    hinge.min_angle = -90.0f;
    hinge.max_angle = 90.0f;
    phys_body *door = Named("j_door", 0.0f);

    struct Step
    {
        int32_t health;
        bool active;
    };
    // Kept while min <= health < max; made while min < health <= max.
    const Step steps[] = {{50, true},   {0, true},   {-1, false},  {0, false},  {1, true},
                          {100, false}, {100, true}, {100, false}, {101, false}};
    for (const Step &step : steps)
    {
        SCOPED_TRACE(step.health);
        PhysConstraintSet_Update(1, step.health);
        EXPECT_EQ(Active(0), step.active);
        EXPECT_EQ(phys_world_hinge_constraint_count(), step.active ? 1 : 0);
    }
    PhysConstraintSet_Update(1, 50);
    ASSERT_TRUE(Active(0));
    EXPECT_EQ(set_->states[0].type, PHYS_CONSTRAINT_HINGE);
    EXPECT_EQ(set_->states[0].elapsed, 0);
    // The slot stores an untyped pointer, so the cast is right only for the type checked just
    // above.
    auto *engine = static_cast<phys_hinge_constraint *>(set_->states[0].engineConstraint);
    EXPECT_EQ(engine->body_a, door);
    EXPECT_EQ(engine->body_b, phys_world_fixed_body());
    ExpectVec(engine->anchor_a, 1.0f, 0.0f, 0.0f, "anchor on the door");
    ExpectVec(engine->anchor_b, 1.0f, 0.0f, 0.0f, "anchor in the world");
    ExpectVec(engine->axis_a, 0.0f, 0.0f, 1.0f, "the owner's third axis");
    ExpectVec(engine->ref_a, 0.0f, 1.0f, 0.0f, "the owner's second axis");
}

TEST_F(PhysConstraintSetTest, ParentOfASetWithAMainBodyIsTheMainBody)
{
    PhysConstraint &point = Define(PHYS_CONSTRAINT_POINT, "j_arm", "parent", 0, 100);
    point.offsetX = 1.0f;
    PhysConstraint &actuator = Define(PHYS_CONSTRAINT_ACTUATOR, "j_arm", "j_hand", 0, 100);
    actuator.power = 3.0f;
    Define(PHYS_CONSTRAINT_HINGE, "j_arm", "j_nobody", 0, 100);
    Define(PHYS_CONSTRAINT_LAUNCH, "j_arm", "parent", 0, 100);
    phys_body *arm = Named("j_arm", 0.0f);
    phys_body *hand = Named("j_hand", 2.0f);
    set_->mainBody = Record(5.0f);
    phys_body *main = PhysBody_SimBody(set_->mainBody);

    PhysConstraintSet_Update(1, 10);
    ASSERT_TRUE(Active(0));
    auto *pin = static_cast<phys_point_constraint *>(set_->states[0].engineConstraint);
    EXPECT_EQ(pin->body_a, arm);
    EXPECT_EQ(pin->body_b, main);
    ExpectVec(pin->anchor_a, 1.0f, 0.0f, 0.0f, "anchor on the arm");
    // Both anchors mark the same world point, x = 1; seen from the main body at x = 5 that is -4.
    ExpectVec(pin->anchor_b, -4.0f, 0.0f, 0.0f, "anchor on the main body");
    ASSERT_TRUE(Active(1));
    auto *servo = static_cast<phys_actuator_constraint *>(set_->states[1].engineConstraint);
    EXPECT_EQ(servo->body_b, hand);
    // Power over the arm's inverse mass (mass 2).
    EXPECT_FLOAT_EQ(servo->strength, 6.0f);
    // A bone that names no body, and a type without an engine constraint.
    EXPECT_FALSE(Active(2));
    EXPECT_FALSE(Active(3));
    EXPECT_EQ(phys_world_point_count(), 1);
    EXPECT_EQ(phys_world_actuator_count(), 1);

    // Pushing the set pushes each named body (impulses reach the engine in
    // its units, a thousandth of the game's).
    const float at[3] = {0.0f, 0.0f, 0.0f};
    const float impulse[3] = {0.0f, 0.0f, 4000.0f};
    PhysConstraintSet_ApplyImpulse(1, at, impulse);
    EXPECT_FLOAT_EQ(arm->force[2], 4.0f);
    EXPECT_FLOAT_EQ(hand->force[2], 4.0f);
    // The main body hangs on the set outside the named list, so the push passes it by; the arm and
    // the hand each get the full impulse, not a share.
    EXPECT_FLOAT_EQ(main->force[2], 0.0f);

    // Freeing the set frees its bodies and with them their constraints.
    const int bodies = phys_world_body_count();
    PhysConstraintSet_FreeAll(1);
    // The arm, the hand and the main body.
    EXPECT_EQ(phys_world_body_count(), bodies - 3);
    EXPECT_EQ(set_->inUse, 0);
    EXPECT_EQ(set_->mainBody, nullptr);
    EXPECT_EQ(set_->bodies[0].body, nullptr);
    EXPECT_EQ(phys_world_point_count(), 0);
    EXPECT_EQ(phys_world_actuator_count(), 0);
}

TEST_F(PhysConstraintSetTest, TimeoutBlocksOnlyOnceElapsedAndSetZeroIsNoSet)
{
    PhysConstraint &timed = Define(PHYS_CONSTRAINT_POINT, "j_a", "parent", 0, 100);
    timed.timeout = 2;
    Named("j_a", 0.0f);
    // The timeout is in seconds and the elapsed time in milliseconds: 1999 is still short of 2 *
    // 1000, so the constraint is made and its clock restarts at 0.
    set_->states[0].elapsed = 1999;
    PhysConstraintSet_Update(1, 50);
    EXPECT_TRUE(Active(0));
    EXPECT_EQ(set_->states[0].elapsed, 0);
    PhysConstraintSet_Update(1, -5);
    EXPECT_FALSE(Active(0));
    // Health 50 would allow the constraint, but at exactly 2000 the timeout blocks it.
    set_->states[0].elapsed = 2000;
    PhysConstraintSet_Update(1, 50);
    EXPECT_FALSE(Active(0));

    // Set 0 is no set: nothing happens.
    const int bodies = phys_world_body_count();
    PhysConstraintSet_FreeAll(0);
    PhysConstraintSet_Update(0, 50);
    EXPECT_EQ(phys_world_body_count(), bodies);
    EXPECT_EQ(PhysConstraintSet_Get(0), nullptr);
    // Set 1 and its body are still there, so the calls with 0 did not fall through to another set.
    EXPECT_EQ(set_->inUse, 1);
}
}  // namespace
