// Solver rows: point-row bias, warm starting from the cache by stamp, the
// manifold clamp, a point row holding a body against gravity, and the rest
// and sleep state of an island.
#include "tests/physics/phys_test_world.h"

#include <cmath>
#include <vector>

namespace
{
// Drives the constraint solver on single bodies, without a world step, so that each row type can
// be checked against numbers worked out by hand. The fixture sets up one solver context with a
// 0.05 s substep, and each test adds a body to it and then builds rows against that body. Some
// tests inspect a row straight after its init, others run a whole substep, and others call the
// iteration alone with hand-set targets. Bodies have to be in the context before their rows,
// because rows refer to the solver body and not to the body itself.
class PhysSolverTest : public PhysWorldTest
{
protected:
    void SetUp() override
    {
        PhysWorldTest::SetUp();
        memory_.resize(65536);
        // The arena keeps a raw pointer into memory_, so the vector must not be resized after
        // this.
        phys_arena_set(&context_.scratch, memory_.data(), static_cast<uint32_t>(memory_.size()));
        context_.substep_time = 0.05f;
        // Cached impulses count only if stamped 10, and a substep writes them back stamped 11, so
        // one substep's input can be told from its output.
        context_.stamp_current = 10;
        context_.stamp_store = 11;
        context_.velocity_rounds = 8;
        context_.position_rounds = 4;
        context_.velocity_tolerance = 11.56f;
        context_.position_tolerance = 289.0f;
    }

    phys_body *SolvedBody(float x, float y, float z)
    {
        phys_body *body = Body(x, y, z);
        phys_solver_add_body(&context_, body);
        return body;
    }

    std::vector<uint8_t> memory_;
    phys_solver_context context_ = {};
};
}  // namespace

// The anchors lie 2 apart on x. At h = 0.05 the factor is 0.5 / h = 10, so the bias is 20 and
// closes 20 * 0.05 = 1, half the gap. The factor stops growing near 120: h = 0.001 gives 120 as
// well, not 500, which keeps tiny substeps from producing huge speeds.
TEST_F(PhysSolverTest, PointRowBiasClosesHalfTheGapPerSubstep)
{
    phys_body *a = SolvedBody(0, 0, 0);
    const float armA[3] = {1, 0, 0};
    const float armB[3] = {3, 0, 0};
    phys_row_cache caches[3] = {};
    struct Case
    {
        float h;
        float factor;
    };
    for (Case c : {Case{0.05f, -10.0f}, Case{0.004166667f, -119.99999f}, Case{0.001f, -119.99999f}})
    {
        phys_point_row row = {};
        phys_row_init_point(&row, a, armA, &world_->fixed_body, armB, caches, c.h);
        EXPECT_EQ(row.target[0], 0.0f);
        EXPECT_FLOAT_EQ(row.bias[0], -2.0f * c.factor) << c.h;
        EXPECT_EQ(row.bias[1], 0.0f);
        // The fixed body takes no part as a solver body, so its side of the row is null and its
        // arm stays in world space.
        EXPECT_EQ(row.body_b, nullptr);
        EXPECT_EQ(row.arm_b[0], 3.0f);  // the fixed body's world point
    }
}

TEST_F(PhysSolverTest, PointRowHoldsABodyAgainstGravity)
{
    phys_body *a = SolvedBody(0, 5, 0);
    phys_point_row *row =
        static_cast<phys_point_row *>(phys_context_add_row(&context_, PHYS_ROWS_POINT, sizeof(phys_point_row)));
    ASSERT_NE(row, nullptr);
    phys_row_cache caches[3] = {{3, 1.0f}, {3, 1.0f}, {3, 1.0f}};  // stale
    const float zero[3] = {0, 0, 0};
    // The anchor is the body's own position, so there is no gap to correct and the row has only
    // gravity to cancel.
    const float anchor[3] = {0, 5, 0};
    phys_row_init_point(row, a, zero, &world_->fixed_body, anchor, caches, 0.05f);
    phys_solver_substep(&context_);
    EXPECT_NEAR(a->velocity[1], 0.0f, 1e-5f);
    EXPECT_NEAR(a->position[1], 5.0f, 1e-5f);
    for (const phys_row_cache &cache : caches)
        EXPECT_EQ(cache.stamp, 11);
    // The cache stores force, not impulse: 0.49 over a substep of 0.05 gives 9.8 for unit mass.
    EXPECT_NEAR(caches[1].value, 9.8f, 1e-4f);  // the force that held it
    EXPECT_NEAR(caches[0].value, 0.0f, 1e-5f);
    // The velocity before the substep is kept.
    EXPECT_EQ(a->saved_velocity[1], 0.0f);
}

TEST_F(PhysSolverTest, WarmStartReadsOnlyTheCurrentStamp)
{
    const float arm[3] = {0, 0, 0};
    const float dir[3] = {0, 1, 0};
    // No iteration rounds: only the warm start moves the body.
    context_.velocity_rounds = -1;
    // Zero would not do here, since a round count of 0 still solves once, as the cone test relies
    // on.
    context_.position_rounds = -1;
    struct Case
    {
        int32_t stamp;
        float lambda;
    };
    // A matching stamp turns the cached force 4 into an impulse of 0.05 * 4 = 0.2, so the velocity
    // ends at -0.49 + 0.2 = -0.29. Stamps 9 and -1 start from 0 and leave plain gravity, -0.49.
    for (Case c : {Case{10, 0.05f * 4.0f}, Case{9, 0.0f}, Case{-1, 0.0f}})
    {
        // Drops the previous case's body and row, which would otherwise be solved again along with
        // the new ones.
        context_.solver_bodies[0] = context_.solver_bodies[1] = nullptr;
        context_.rows[PHYS_ROWS_LINEAR] = {};
        phys_body *a = SolvedBody(0, 0, 0);
        phys_row *row = static_cast<phys_row *>(phys_context_add_row(&context_, PHYS_ROWS_LINEAR, sizeof(phys_row)));
        phys_row_cache cache = {c.stamp, 4.0f};
        phys_row_init_linear(row, a, arm, &world_->fixed_body, arm, dir, &cache, nullptr);
        // Bounds wide enough that clamping can't alter the 0.2 under test.
        row->lo = -100.0f;
        row->hi = 100.0f;
        phys_solver_substep(&context_);
        EXPECT_FLOAT_EQ(row->lambda, c.lambda) << c.stamp;
        EXPECT_FLOAT_EQ(a->velocity[1], 0.05f * -9.8f + c.lambda) << c.stamp;
        EXPECT_EQ(cache.stamp, 11);
        EXPECT_FLOAT_EQ(cache.value, c.lambda / 0.05f);
    }
}

TEST_F(PhysSolverTest, LinearRowsSwapAStaticFirstBodyAndNegate)
{
    phys_body *a = SolvedBody(0, 0, 0);
    const float arm[3] = {0, 0, 0};
    const float dir[3] = {1, 0, 0};
    phys_row row = {};
    // With the fixed body given first, the row swaps the two so that body_a is the one that moves,
    // and flips dir to keep the same meaning.
    phys_row_init_linear(&row, &world_->fixed_body, arm, a, arm, dir, nullptr, nullptr);
    EXPECT_EQ(row.body_a, a->solver_body);
    EXPECT_EQ(row.body_b, nullptr);
    EXPECT_EQ(row.dir[0], -1.0f);
    EXPECT_FLOAT_EQ(row.denom, 1.0f);
    const float lever[3] = {0, 2, 0};
    phys_row_init_linear(&row, a, lever, &world_->fixed_body, arm, dir, nullptr, nullptr);
    // 1/m + (r x d) . I^-1 (r x d) with unit inertia: 1 + 4.
    EXPECT_FLOAT_EQ(row.denom, 5.0f);
    float response[3];
    phys_row_response(&row, response);
    // A unit impulse along x changes the arm point's x velocity by 1 from the push and 4 from the
    // turn, which matches denom.
    EXPECT_FLOAT_EQ(response[0], 5.0f);
}

TEST_F(PhysSolverTest, ManifoldPointsNeverPull)
{
    phys_body *a = SolvedBody(0, 0, 0);
    // The normal points from A toward B (+y); A moves away from B and slides along x.
    a->velocity[1] = -1.0f;
    a->velocity[0] = 3.0f;
    phys_manifold_block *block =
        static_cast<phys_manifold_block *>(phys_context_add_row(&context_, PHYS_ROWS_MANIFOLD, sizeof(*block)));
    phys_manifold_point point = {};
    phys_contact_warm warm = {};
    point.warm = &warm;
    point.tangent[0] = 1.0f;
    point.denom_n = 1.0f;
    point.denom_t = 1.0f;
    point.target_n = 0.0f;
    block->normal[1] = 1.0f;
    block->mu = 1.0f;
    block->body_a = a->solver_body;
    // The block only points at the local point, which must outlive both iterate calls.
    block->points = &point;
    block->point_count = 1;
    // With A separating (relative normal velocity negative), the normal impulse
    // would be positive: it is held at 0, and so is friction.
    point.target_n = 1.0f;
    point.target_t = -3.0f;
    phys_solver_iterate(&context_, 4, 11.56f);
    EXPECT_EQ(point.lambda_n, 0.0f);
    EXPECT_EQ(point.lambda_t, 0.0f);
    EXPECT_EQ(a->solver_body->delta_velocity[0], 0.0f);
    // Approaching, the normal impulse pushes and friction acts within mu.
    point.target_n = -2.0f;
    phys_solver_iterate(&context_, 4, 11.56f);
    EXPECT_LT(point.lambda_n, 0.0f);
    EXPECT_LE(std::fabs(point.lambda_t), std::fabs(point.lambda_n) + 1e-6f);
    EXPECT_NE(point.lambda_t, 0.0f);
}

TEST_F(PhysSolverTest, ConeProjectionKeepsFrictionInsideTheCone)
{
    phys_body *a = SolvedBody(0, 0, 0);
    const float arm[3] = {0, 0, 0};
    const float up[3] = {0, 1, 0};
    const float x[3] = {1, 0, 0};
    const float z[3] = {0, 0, 1};
    phys_contact_row *contact =
        static_cast<phys_contact_row *>(phys_context_add_row(&context_, PHYS_ROWS_CONTACT, sizeof(phys_contact_row)));
    phys_row frictions[2] = {};
    phys_row_init_linear(&contact->normal, a, arm, &world_->fixed_body, arm, up, nullptr, nullptr);
    contact->normal.lo = 0.0f;
    contact->normal.hi = 1000.0f;
    contact->normal.target = 1.0f;  // pushes with an impulse of 1
    for (int i = 0; i < 2; i++)
    {
        phys_row_init_linear(&frictions[i], a, arm, &world_->fixed_body, arm, i == 0 ? x : z, nullptr, nullptr);
        frictions[i].flags = PHYS_ROW_FRICTION;
        frictions[i].friction = 0.5f;
        // The friction limit follows the impulse the normal row has reached: 0.5 * 1 = 0.5.
        frictions[i].normal_row = &contact->normal;
        frictions[i].target = 10.0f;  // asks for far more than friction allows
        contact->friction[i] = &frictions[i];
    }
    phys_solver_iterate(&context_, 0, 1e-9f);
    float n = contact->normal.lambda;
    EXPECT_FLOAT_EQ(n, 1.0f);
    // Scaled by that limit, the cone is the unit circle. Clamping each direction separately would
    // allow 1 and 1, a squared length of 2; the pair has to come out at 1.
    float f1 = frictions[0].lambda / (0.5f * n);
    float f2 = frictions[1].lambda / (0.5f * n);
    EXPECT_NEAR(f1 * f1 + f2 * f2, 1.0f, 1e-4f);
    // The flags were set to PHYS_ROW_FRICTION alone above, so it is the iteration that adds this
    // mark.
    EXPECT_TRUE(frictions[1].flags & PHYS_ROW_CONE);
}
