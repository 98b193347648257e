// Contact rows: the speculative target of a gap, the capped position push of
// a penetration and its 1/240 s divisor, the bounce and its thresholds, and a
// tangent for a point without sliding.
#include "tests/physics/phys_rows_fixture.h"

namespace
{
class PhysContactRowsTest : public PhysRowsTest
{
protected:
    // One point of a body above the fixed body's ground, normal from the body down.
    phys_manifold_point Fill(float separation, float h, float approach = 0.0f, float bounce = 0.0f,
                             float largest = 3400.0f)
    {
        world_->bodies.live = nullptr;
        Reset(h);
        phys_body *body = Solved(PhysTest_Pose(0, 0, 10));
        body->velocity[2] = -approach;
        body->saved_velocity[2] = -approach;
        // A's point 10 below its centre, the ground point separation above z = 0.
        points_a_[0][0] = points_a_[0][1] = 0.0f;
        points_a_[0][2] = -10.0f;
        points_b_[0][0] = points_b_[0][1] = 0.0f;
        points_b_[0][2] = separation;
        manifold_ = {};
        manifold_.normal[2] = -1.0f;
        manifold_.friction = 0.5f;
        manifold_.bounce = bounce;
        manifold_.max_bounce_speed = largest;
        manifold_.point_count = 1;
        manifold_.points_a = points_a_;
        manifold_.points_b = points_b_;
        manifold_.warm = warm_;
        phys_body_pair pair = {};
        pair.body_a = body;
        pair.body_b = &world_->fixed_body;
        pair.manifolds = &manifold_;
        phys_pair_emit_rows(&pair, &context_, h);
        std::vector<phys_manifold_block *> blocks = Rows<phys_manifold_block>(PHYS_ROWS_MANIFOLD);
        EXPECT_EQ(blocks.size(), 1u);
        EXPECT_EQ(pair.manifolds_previous, nullptr);
        return blocks.empty() ? phys_manifold_point{} : blocks[0]->points[0];
    }

    float points_a_[1][3] = {};
    float points_b_[1][3] = {};
    phys_contact_warm warm_[1] = {};
    phys_contact_manifold manifold_ = {};
};
}  // namespace

TEST_F(PhysContactRowsTest, GapsPenetrationsAndTheDivisor)
{
    struct Case
    {
        float separation;  // positive: the points overlap
        float h;
        float target;
        float bias;
    };
    const Case cases[] = {
        {-1.0f, 0.05f, 20.0f, 0.0f},                  // a gap of 1 may close at 20 units/s
        {100.0f, 0.05f, 0.0f, -170.0f},               // 0.3 x -2000, capped
        {1.0f, 0.05f, 0.0f, -6.0f},                   // 0.3 x -20
        {1.0f, 1.0f / 300.0f, 0.0f, 0.3f * -240.0f},  // the divisor stays 1/240 s
        {-1.0f, 1.0f / 300.0f, 240.0f, 0.0f},
    };
    for (const Case &c : cases)
    {
        phys_manifold_point point = Fill(c.separation, c.h);
        EXPECT_NEAR(point.target_n, c.target, 1e-2f) << c.separation << " " << c.h;
        EXPECT_NEAR(point.bias_n, c.bias, 1e-2f) << c.separation << " " << c.h;
        EXPECT_EQ(point.target_t, 0.0f);
        EXPECT_EQ(point.warm, &warm_[0]);
    }
}

TEST_F(PhysContactRowsTest, BounceByRestitutionAboveThreeTenthsOfGravity)
{
    // Restitution 0.5, largest bounce 2, approach 10: the bounce is 2.
    phys_manifold_point point = Fill(0.0f, 0.05f, 10.0f, 0.5f, 2.0f);
    EXPECT_NEAR(point.target_n, -2.0f, 1e-4f);
    // Approach 10 within the largest bounce speed: e x 10.
    point = Fill(0.0f, 0.05f, 10.0f, 0.5f);
    EXPECT_NEAR(point.target_n, -5.0f, 1e-4f);
    // Below 0.3 |g| (2.94 units/s under the body's gravity of 9.8): no bounce.
    point = Fill(0.0f, 0.05f, 2.9f, 0.5f);
    EXPECT_NEAR(point.target_n, 0.0f, 1e-4f);
    // A penetrating point whose push is smaller than the bounce takes the bounce instead.
    point = Fill(0.1f, 0.05f, 10.0f, 0.5f);
    EXPECT_NEAR(point.target_n, -5.0f, 1e-4f);
    EXPECT_EQ(point.bias_n, 0.0f);
    // A gap gets no bounce.
    point = Fill(-1.0f, 0.05f, 10.0f, 0.5f);
    EXPECT_NEAR(point.target_n, 20.0f, 1e-3f);
}

TEST_F(PhysContactRowsTest, ATangentWithoutSliding)
{
    phys_manifold_point point = Fill(0.0f, 0.05f);
    EXPECT_NEAR(Math_LengthVec3(point.tangent), 1.0f, 1e-5f);
    const float n[3] = {0, 0, -1};
    EXPECT_NEAR(Math_DotVec3(point.tangent, n), 0.0f, 1e-5f);
    EXPECT_GT(point.denom_t, 0.0f);
    EXPECT_FLOAT_EQ(point.denom_n, 1.0f);  // straight below the centre: only the mass
}

TEST_F(PhysRowsTest, RowMeasuresReadTheBodiesAndTheStaticSide)
{
    phys_body *a = Solved(PhysTest_Pose(0, 0, 0));
    a->velocity[0] = 3.0f;
    a->angular_velocity[2] = 1.0f;
    phys_body *b = Solved(PhysTest_Pose(5, 0, 0));
    b->velocity[0] = 1.0f;
    const float armA[3] = {2, 0, 0}, armB[3] = {-2, 0, 0}, x[3] = {1, 0, 0}, z[3] = {0, 0, 1};
    // A's point moves at (3, 2, 0), B's at (1, 0, 0).
    phys_point_row point = {};
    phys_row_init_point(&point, a, armA, b, armB, nullptr, 0.05f);
    float velocity[3], error[3];
    phys_point_row_velocity(&point, velocity);
    EXPECT_FLOAT_EQ(velocity[0], 2.0f);
    EXPECT_FLOAT_EQ(velocity[1], 2.0f);
    phys_point_row_error(&point, error);
    EXPECT_FLOAT_EQ(error[0], -1.0f);
    phys_row linear = {};
    phys_row_init_linear(&linear, a, armA, b, armB, x, nullptr, nullptr);
    EXPECT_FLOAT_EQ(phys_row_closing_velocity(&linear), 2.0f);
    // Against the fixed body its stored world point and velocities count.
    phys_row_init_point(&point, a, armA, &world_->fixed_body, armB, nullptr, 0.05f);
    phys_point_row_error(&point, error);
    EXPECT_FLOAT_EQ(error[0], 4.0f);
    phys_angular_row angular = {};
    phys_row_init_angular(&angular, a, x, &world_->fixed_body, x, z, nullptr);
    EXPECT_FLOAT_EQ(phys_angular_row_velocity(&angular), 1.0f);
}
