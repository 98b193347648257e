// The world step: substep lengths, prediction with its angle limit, stale
// pairs and pair order, framed bodies on their frames, cleared impulses, a
// falling body, sleeping, and the same results with and without workers.
#include "tests/physics/phys_test_world.h"

#include "tests/support/error_capture.h"
#include "universal/com_startup.h"
#include "universal/com_worker.h"
#include "universal/dvar.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

namespace
{
std::function<void()> stepTest_callback;
void StepTest_Collide()
{
    if (stepTest_callback)
        stepTest_callback();
}

class PhysStepTest : public PhysWorldTest
{
protected:
    void SetUp() override
    {
        PhysWorldTest::SetUp();
        phys_world_set_collision_callback(StepTest_Collide);
    }
    void TearDown() override
    {
        stepTest_callback = nullptr;
        PhysWorldTest::TearDown();
    }

    phys_body_pair *Pair(phys_body *a, phys_body *b, int32_t kind, phys_contact_manifold *manifold)
    {
        phys_body_pair *pair = phys_world_find_or_add_pair(a, b);
        pair->kind = kind;
        pair->manifolds = manifold;
        return pair;
    }

    std::vector<int32_t> PairKinds()
    {
        std::vector<int32_t> kinds;
        for (phys_body_pair *p = static_cast<phys_body_pair *>(world_->body_pairs.live); p; p = p->next)
            kinds.push_back(p->kind);
        return kinds;
    }
};
}  // namespace

TEST_F(PhysStepTest, StepTimeSplitsIntoSubsteps)
{
    struct Case
    {
        float maxSubstep, T;
        int calls;
        float h;
    };
    for (Case c : {Case{PHYS_WORLD_MAX_SUBSTEP, 0.1f, 2, 0.05f}, Case{1.0f, 0.05f, 1, 0.05f},
                   Case{PHYS_WORLD_MAX_SUBSTEP, 0.05f, 1, 0.05f}, Case{0.03f, 0.1f, 4, 0.025f}})
    {
        phys_world_set_max_substep(c.maxSubstep);
        std::vector<float> substeps;
        stepTest_callback = [&] {
            substeps.push_back(world_->substep_time);
            EXPECT_TRUE(world_->flags & PHYS_WORLD_COLLIDING);
        };
        phys_world_step(c.T);
        ASSERT_EQ(static_cast<int>(substeps.size()), c.calls) << c.T << " " << c.maxSubstep;
        for (float h : substeps)
            EXPECT_FLOAT_EQ(h, c.h);
        EXPECT_FALSE(world_->flags & PHYS_WORLD_COLLIDING);
    }
}

TEST_F(PhysStepTest, PredictionLimitsTheTurn)
{
    struct Case
    {
        float spin;
        float angle;
    };
    for (Case c : {Case{100.0f, 0.6108652f}, Case{2.0f, 0.1f}, Case{0.000005f, 0.0f}})
    {
        phys_world_clear_all();
        phys_body *body = Body();
        body->angular_velocity[2] = c.spin;
        body->velocity[0] = 2.0f;
        phys_world_set_max_substep(1.0f);
        bool seen = false;
        stepTest_callback = [&] {
            seen = true;
            float turned = std::atan2(body->predicted_axes[0][1], body->predicted_axes[0][0]);
            EXPECT_NEAR(turned, c.angle, 1e-5f) << c.spin;
            if (c.angle == 0.0f)
            {
                EXPECT_EQ(std::memcmp(body->predicted_axes, body->axes, sizeof(body->axes)), 0);
            }
            EXPECT_FLOAT_EQ(body->predicted_position[0], 0.1f);
            EXPECT_FLOAT_EQ(body->sweep_delta[0], 0.1f);
            EXPECT_EQ(body->sweep_fraction, 1.0f);
            EXPECT_TRUE(body->flags & PHYS_BODY_UNSOLVED);
        };
        phys_world_step(0.05f);
        EXPECT_TRUE(seen);
        EXPECT_FALSE(body->flags & PHYS_BODY_UNSOLVED);
    }
}

TEST_F(PhysStepTest, PairsWithoutPointsGoAndMoreThanThreeAreSorted)
{
    phys_body *bodies[6];
    for (phys_body *&body : bodies)
        body = Body();
    phys_contact_manifold none = {};
    phys_contact_manifold one = {};
    one.point_count = 1;
    std::vector<phys_contact_manifold> manifolds(8, one);
    // Each substep the collision pass files the manifolds again.
    std::vector<phys_body_pair *> pairs;
    stepTest_callback = [&] {
        for (size_t i = 0; i < pairs.size(); i++)
            pairs[i]->manifolds = &manifolds[i];
    };
    phys_world_set_max_substep(1.0f);

    // Three pairs (newest first in the list) of kinds 2, 1, 0 keep their order.
    pairs = {Pair(bodies[0], bodies[1], 0, nullptr), Pair(bodies[1], bodies[2], 1, nullptr),
             Pair(bodies[2], bodies[3], 2, nullptr)};
    Pair(bodies[4], bodies[5], 0, &none);
    phys_world_step(0.05f);
    EXPECT_EQ(phys_world_find_pair(bodies[4], bodies[5]), nullptr);
    EXPECT_EQ(PairKinds(), (std::vector<int32_t>{2, 1, 0}));

    // Four pairs of kinds 2, 1, 0, 1 end 0, 1, 1, 2; the two of kind 1 keep their order.
    phys_body_pair *later = Pair(bodies[3], bodies[4], 1, nullptr);
    pairs.push_back(later);
    phys_body_pair *earlier = pairs[1];
    std::vector<phys_body_pair *> listed;
    for (phys_body_pair *p = static_cast<phys_body_pair *>(world_->body_pairs.live); p; p = p->next)
        listed.push_back(p);
    ASSERT_EQ(listed.size(), 4u);
    EXPECT_EQ(listed[0], later);  // list order before: 1 (later), 2, 1 (earlier), 0
    phys_world_step(0.05f);
    EXPECT_EQ(PairKinds(), (std::vector<int32_t>{0, 1, 1, 2}));
    phys_body_pair *second = static_cast<phys_body_pair *>(world_->body_pairs.live)->next;
    EXPECT_EQ(second, later);
    EXPECT_EQ(second->next, earlier);
    EXPECT_EQ(static_cast<phys_body_pair *>(world_->body_pairs.live)->prev, nullptr);
    // Solved pairs keep their manifolds as the previous ones.
    EXPECT_EQ(later->manifolds, nullptr);
    EXPECT_EQ(later->manifolds_previous, &manifolds[3]);
}

TEST(PhysSortPairsTest, StableByKind)
{
    phys_body_pair records[7] = {};
    const int32_t kinds[7] = {3, 1, 2, 1, 0, 3, 1};
    phys_body_pair *pairs[7];
    for (int i = 0; i < 7; i++)
    {
        records[i].kind = kinds[i];
        pairs[i] = &records[i];
    }
    phys_sort_pairs(pairs, 7);
    const int expected[7] = {4, 1, 3, 6, 2, 0, 5};
    for (int i = 0; i < 7; i++)
        EXPECT_EQ(pairs[i], &records[expected[i]]) << i;
}

TEST_F(PhysStepTest, FramedBodiesEndOnTheirFrames)
{
    phys_frame frame = PhysTest_Pose(0, 0, 0);
    phys_framed_body *framed = phys_world_alloc_framed_body();
    phys_framed_body_init(framed, &frame);
    // The frame moves and turns by more than the step's velocities reach in
    // the first substep.
    frame.position[0] = 3.0f;
    const float up[3] = {0, 1, 0};
    phys_rotate_axes(frame.axes, up, 2.0f, frame.axes);
    std::vector<float> midway;
    stepTest_callback = [&] { midway.push_back(framed->position[0]); };
    phys_world_step(0.1f);
    ASSERT_EQ(midway.size(), 2u);
    EXPECT_FLOAT_EQ(midway[1], 1.5f);  // the first substep took the predicted pose
    EXPECT_FLOAT_EQ(framed->velocity[0], 30.0f);
    EXPECT_EQ(std::memcmp(framed->axes, frame.axes, sizeof(frame.axes)), 0);
    EXPECT_EQ(std::memcmp(framed->position, frame.position, sizeof(frame.position)), 0);
    EXPECT_FALSE(framed->flags & PHYS_BODY_UNSOLVED);
}

TEST_F(PhysStepTest, ImpulsesActForOneStepThenClear)
{
    phys_body *body = Body();
    body->gravity[1] = 0.0f;
    const float impulse[3] = {2, 0, 0};
    const float point[3] = {0, 1, 0};
    phys_body_apply_impulse(body, impulse, point, 1.0f);
    phys_world_step(0.1f);
    // The impulse over the step: velocity 2 / mass 1 at the end of the step.
    EXPECT_NEAR(body->velocity[0], 2.0f, 1e-5f);
    EXPECT_NEAR(body->angular_velocity[2], -2.0f, 1e-4f);
    for (int k = 0; k < 3; k++)
    {
        EXPECT_EQ(body->force[k], 0.0f);
        EXPECT_EQ(body->torque[k], 0.0f);
    }
    phys_world_step(0.1f);
    EXPECT_NEAR(body->velocity[0], 2.0f, 1e-5f);
}

// Ten steps of 0.1 s: two world substeps of 0.05 s, each solved in two island
// substeps of 0.025 s; each adds h g to the velocity, then h v to the position.
TEST_F(PhysStepTest, AFallingBodyFollowsTheIntegration)
{
    phys_body *body = Body(0, 100, 0);
    body->velocity[0] = 1.0f;
    const float h = 0.025f;
    float y = 100.0f, vy = 0.0f, x = 0.0f;
    for (int step = 1; step <= 10; step++)
    {
        phys_world_step(0.1f);
        for (int i = 0; i < 4; i++)
        {
            vy = vy + h * -9.8f;
            y = y + h * vy;
            x = x + h * 1.0f;
        }
        EXPECT_FLOAT_EQ(body->position[1], y) << step;
        EXPECT_FLOAT_EQ(body->velocity[1], vy) << step;
        EXPECT_FLOAT_EQ(body->position[0], x) << step;
        EXPECT_EQ(body->position[2], 0.0f);
    }
    EXPECT_NEAR(vy, -9.8f, 1e-4f);
    EXPECT_NEAR(y, 100.0f - 0.5f * 9.8f - 0.5f * 9.8f * 0.025f, 1e-3f);
    // The sweep starts the next step where the body was predicted to end.
    EXPECT_EQ(world_->solver_stamp, 2 * 10 * 2);
}

TEST_F(PhysStepTest, AnIslandAtRestSleepsAfterHalfASecondUnlessKeptAwake)
{
    phys_body *a = Body(0, 0, 0);
    phys_body *b = Body(5, 0, 0);
    phys_body *lone = Body(9, 0, 0);
    // The link holds the two bodies where they are: its anchors meet midway.
    const float anchorA[3] = {2.5f, 0.0f, 0.0f}, anchorB[3] = {-2.5f, 0.0f, 0.0f};
    phys_point_set_anchors(phys_world_create_point_constraint(a, b), anchorA, anchorB);
    for (phys_body *body : {a, b, lone})
        body->gravity[1] = 0.0f;
    lone->flags |= PHYS_BODY_NO_SLEEP;
    phys_world_set_max_substep(1.0f);
    // Steps of 0.05 s: two island substeps of 0.025 s each.
    for (int step = 0; step < 9; step++)
        phys_world_step(0.05f);
    EXPECT_FALSE(a->flags & PHYS_BODY_RESTING);
    EXPECT_FALSE(a->flags & PHYS_BODY_ASLEEP);
    for (int step = 0; step < 2; step++)
        phys_world_step(0.05f);
    EXPECT_TRUE(a->flags & PHYS_BODY_RESTING);
    EXPECT_TRUE(a->flags & PHYS_BODY_ASLEEP);
    EXPECT_TRUE(b->flags & PHYS_BODY_ASLEEP);
    EXPECT_TRUE(lone->flags & PHYS_BODY_RESTING);
    EXPECT_FALSE(lone->flags & PHYS_BODY_ASLEEP);

    // Too fast to rest: the island wakes (the link shares the speed with a).
    b->velocity[0] = 30.0f;
    phys_world_step(0.05f);
    EXPECT_FALSE(b->flags & PHYS_BODY_RESTING);
    EXPECT_FALSE(a->flags & PHYS_BODY_ASLEEP);
    EXPECT_EQ(b->rest_timer, 0.0f);
    // A body short of its contact points never rests.
    phys_world_clear_all();
    phys_body *unsupported = Body(0, 0, 0, 3);
    unsupported->gravity[1] = 0.0f;
    for (int step = 0; step < 20; step++)
        phys_world_step(0.05f);
    EXPECT_FALSE(unsupported->flags & PHYS_BODY_RESTING);
    EXPECT_GE(unsupported->rest_timer, 0.5f);
}

namespace
{
struct SceneBody
{
    float position[3];
    float axes[3][3];
    float velocity[3];
    float angular_velocity[3];
};

// A scene of islands of several sizes, spinning and moving, stepped 20 times.
std::vector<SceneBody> RunScene()
{
    std::vector<phys_body *> bodies;
    const float inertia[3] = {1.0f, 2.0f, 3.5f};
    for (int i = 0; i < 60; i++)
    {
        phys_body *body = phys_world_alloc_body();
        phys_frame pose = PhysTest_Pose(static_cast<float>(i), 10.0f, static_cast<float>(i % 7));
        const float velocity[3] = {0.1f * i, 1.0f, -0.3f * (i % 5)};
        const float spin[3] = {0.5f + 0.01f * i, 0.2f * (i % 3), 3.0f};
        phys_body_init(body, 1.0f + 0.1f * i, inertia, &pose, velocity, spin, 3);
        if (i % 4 != 0)
            phys_world_create_point_constraint(bodies.back(), body);
        bodies.push_back(body);
    }
    for (int step = 0; step < 20; step++)
    {
        const float impulse[3] = {0.5f, 0.0f, 0.25f};
        const float point[3] = {0.0f, 11.0f, 0.0f};
        phys_body_apply_impulse(bodies[step % 60], impulse, point, 1.0f);
        phys_world_step(0.1f);
    }
    std::vector<SceneBody> result;
    for (phys_body *body : bodies)
    {
        SceneBody copy;
        std::memcpy(copy.position, body->position, sizeof(copy.position));
        std::memcpy(copy.axes, body->axes, sizeof(copy.axes));
        std::memcpy(copy.velocity, body->velocity, sizeof(copy.velocity));
        std::memcpy(copy.angular_velocity, body->angular_velocity, sizeof(copy.angular_velocity));
        result.push_back(copy);
    }
    return result;
}
}  // namespace

TEST_F(PhysStepTest, WorkerThreadsAndInlineGiveIdenticalResults)
{
    std::vector<SceneBody> inlineRun = RunScene();

    TestCore_DeclarePrintDvars();
    Dvar_AssignBool(com_smpAllowed, true);
    if (!WorkerCmd_ThreadsStarted())
        WorkerCmd_Init();
    ASSERT_TRUE(WorkerCmd_ThreadsStarted());
    Dvar_AssignBoolByName("r_smp_worker", true);
    int32_t taken = WorkerCmd_QueueState(WRKCMD_ZIDE_PHYSICS)->readIndex;
    Create(PhysTest_GameParams());
    std::vector<SceneBody> workerRun = RunScene();
    int32_t takenAfter = WorkerCmd_QueueState(WRKCMD_ZIDE_PHYSICS)->readIndex;
    Dvar_AssignBoolByName("r_smp_worker", false);

    // The solver jobs went through the queue.
    EXPECT_GT(takenAfter, taken);
    ASSERT_EQ(inlineRun.size(), workerRun.size());
    EXPECT_EQ(std::memcmp(inlineRun.data(), workerRun.data(), inlineRun.size() * sizeof(SceneBody)), 0);
    // The scene moved: the bodies fell and turned.
    EXPECT_LT(workerRun[5].position[1], 10.0f);
    EXPECT_NE(workerRun[5].axes[0][0], 1.0f);
}

// The island solve works on private copies of the framed bodies its
// constraints touch: one copy per framed body, however many constraints
// touch it, and every constraint slot points at the framed body again after.
TEST_F(PhysStepTest, IslandSolveSharesOnePrivateCopyPerFramedBody)
{
    phys_frame frames[2] = {PhysTest_Pose(0, 0, 0), PhysTest_Pose(4, 0, 0)};
    phys_framed_body *framed[2];
    for (int i = 0; i < 2; i++)
    {
        framed[i] = phys_world_alloc_framed_body();
        phys_framed_body_init(framed[i], &frames[i]);
        framed[i]->velocity[0] = 5.0f;
    }
    phys_body *a = Body(1, 0, 0);
    // Carves the island's copies and returns how many bytes they took.
    auto copyBytes = [&](std::vector<phys_constraint *> constraints) {
        int32_t largest = 0;
        for (phys_solver_context &context : world_->solver_contexts)
            context = {};
        phys_world_build_islands(world_, world_->solver_contexts, &largest, 0.05f);
        phys_solver_context &context = world_->solver_contexts[0];
        phys_arena_set(&context.scratch, static_cast<uint8_t *>(scratch_), 65536);
        phys_solve_island(&context, a->island_root);
        for (phys_constraint *constraint : constraints)
        {
            EXPECT_TRUE(constraint->body_a == a || constraint->body_a == framed[0] || constraint->body_a == framed[1]);
            EXPECT_TRUE(constraint->body_b == a || constraint->body_b == framed[0] || constraint->body_b == framed[1]);
        }
        return static_cast<int32_t>(context.scratch.mark - context.scratch.start);
    };
    EXPECT_EQ(copyBytes({}), 0);
    phys_constraint *first = phys_world_create_point_constraint(a, framed[0]);
    int32_t one = copyBytes({first});
    EXPECT_GT(one, 0);
    // A second constraint on the same framed body adds only its undo entry.
    phys_constraint *second = phys_world_create_hinge_joint(framed[0], a);
    int32_t shared = copyBytes({first, second});
    EXPECT_GT(shared, one);
    EXPECT_LE(shared - one, 16);
    // Another framed body takes a copy of its own.
    phys_constraint *third = phys_world_create_actuator_constraint(a, framed[1]);
    EXPECT_GT(copyBytes({first, second, third}) - shared, 16);
    EXPECT_EQ(first->body_b, framed[0]);
    EXPECT_EQ(second->body_a, framed[0]);
    EXPECT_EQ(third->body_b, framed[1]);
    // The copies moved; the framed bodies did not.
    EXPECT_EQ(framed[0]->position[0], 0.0f);
    EXPECT_EQ(framed[1]->position[0], 4.0f);
}

TEST_F(PhysStepTest, OnlyContextsWithIslandsSubmitJobs)
{
    TestCore_DeclarePrintDvars();
    Dvar_AssignBool(com_smpAllowed, true);
    if (!WorkerCmd_ThreadsStarted())
        WorkerCmd_Init();
    ASSERT_TRUE(WorkerCmd_ThreadsStarted());
    Dvar_AssignBoolByName("r_smp_worker", true);
    auto jobsOfOneStep = [] {
        int32_t before = WorkerCmd_QueueState(WRKCMD_ZIDE_PHYSICS)->readIndex;
        phys_world_step(0.05f);
        return WorkerCmd_QueueState(WRKCMD_ZIDE_PHYSICS)->readIndex - before;
    };
    EXPECT_EQ(jobsOfOneStep(), 0);
    Body();
    EXPECT_EQ(jobsOfOneStep(), 1);
    Body();
    EXPECT_EQ(jobsOfOneStep(), 2);
    Body();
    Body();
    EXPECT_EQ(jobsOfOneStep(), 3);
    Dvar_AssignBoolByName("r_smp_worker", false);
    EXPECT_EQ(jobsOfOneStep(), 0);
}

// Without a lent step scratch no island can be dealt: bodies keep their pose
// rather than the sweep start that prediction exchanged with it.  A step of
// no time leaves everything as it was.
TEST_F(PhysStepTest, StepsWithoutScratchOrTimeLeaveBodiesInPlace)
{
    phys_body *body = Body(1, 2, 3);
    body->velocity[0] = 4.0f;
    phys_world_step(0.05f);  // the sweep start now differs from the position
    float position[3];
    Math_CopyVec3(body->position, position);
    phys_world_clear_step_scratch();
    for (int step = 0; step < 3; step++)
    {
        phys_world_step(0.05f);
        for (int k = 0; k < 3; k++)
            EXPECT_EQ(body->position[k], position[k]) << step << " " << k;
        EXPECT_FALSE(body->flags & PHYS_BODY_UNSOLVED);
    }
    phys_world_set_step_scratch(scratch_, PHYS_TEST_STEP_SCRATCH);
    const float impulse[3] = {1, 0, 0};
    phys_body_apply_impulse(body, impulse, body->position, 1.0f);
    phys_world_step(0.0f);
    EXPECT_EQ(body->position[0], position[0]);
    EXPECT_EQ(body->force[0], 1.0f);
    phys_world_step(0.05f);
    EXPECT_TRUE(std::isfinite(body->velocity[0]));
    EXPECT_NEAR(body->velocity[0], 5.0f, 1e-5f);
}

// The world's 8 velocity and 4 position iterations are shared out over an
// island's substeps, at least one round each.
TEST_F(PhysStepTest, SolverRoundsAreSharedOverTheIslandSubsteps)
{
    struct RoundsCase
    {
        float maxSubstep;  // of the island's body, for a world substep of 0.05 s
        int32_t substeps;
        int32_t velocityRounds;
        int32_t positionRounds;
    };
    const RoundsCase cases[] = {
        {0.05f, 1, 8, 4},
        {0.03f, 2, 4, 2},
        {0.0063f, 8, 1, 1},
    };
    phys_world_set_max_substep(1.0f);
    for (const RoundsCase &c : cases)
    {
        phys_world_clear_all();
        phys_body *body = Body();
        body->max_substep = c.maxSubstep;
        phys_world_step(0.05f);
        const phys_solver_context &context = world_->solver_contexts[0];
        ASSERT_EQ(body->island_substeps, c.substeps) << c.maxSubstep;
        EXPECT_EQ(context.velocity_rounds, c.velocityRounds) << c.substeps;
        EXPECT_EQ(context.position_rounds, c.positionRounds) << c.substeps;
    }
}
