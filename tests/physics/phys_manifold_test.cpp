// The collision pass over test shapes: manifolds filed under body pairs,
// their points, normal, material and warm starts.
#include "tests/physics/phys_collide_world.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace
{
class PhysManifoldTest : public PhysCollideTest
{
protected:
    // A 20 x 20 x 2 slab of the fixed body with its top face at z = 0.
    phys_body *Ground()
    {
        WorldBox(10.0f, 10.0f, 1.0f, 0.0f, 0.0f, -1.0f);
        return phys_world_fixed_body();
    }
};

// Sorted world points of one body of a manifold filed under the pair.
std::vector<std::array<float, 3>> WorldPoints(const phys_contact_manifold *m, const phys_body_pair *pair,
                                              phys_body *body)
{
    std::vector<std::array<float, 3>> out;
    for (int32_t i = 0; i < m->point_count; i++)
    {
        const float *p = pair->body_a == body ? m->points_a[i] : m->points_b[i];
        std::array<float, 3> w;
        for (int j = 0; j < 3; j++)
            w[j] = p[0] * body->axes[0][j] + p[1] * body->axes[1][j] + p[2] * body->axes[2][j] + body->position[j];
        out.push_back(w);
    }
    std::sort(out.begin(), out.end());
    return out;
}

// The manifold normal as seen from body: from it towards the other.
float NormalZFrom(const phys_contact_manifold *m, const phys_body_pair *pair, phys_body *body)
{
    return pair->body_a == body ? m->normal[2] : -m->normal[2];
}

TEST_F(PhysManifoldTest, BoxRestingFlatOnTheGroundGivesFourCornerPoints)
{
    phys_body *ground = Ground();
    phys_body *box = Body(0.0f, 0.0f, 1.0f);  // a 2-unit cube standing on z = 0
    Geom(box, Box(1.0f, 1.0f, 1.0f));
    Collide();
    std::vector<phys_contact_manifold *> manifolds = Manifolds(box, ground);
    ASSERT_EQ(manifolds.size(), 1u);
    const phys_contact_manifold *m = manifolds[0];
    ASSERT_EQ(m->point_count, 4);
    EXPECT_EQ(physTestMaterialLog.calls, 1);
    EXPECT_FLOAT_EQ(m->friction, 0.5f);
    EXPECT_FLOAT_EQ(m->max_bounce_speed, 3400.0f);
    phys_body_pair *pair = phys_world_find_pair(box, ground);
    EXPECT_EQ(pair->kind, 0x20 & 7);
    // The normal points from the pair's first body towards its second.
    EXPECT_NEAR(NormalZFrom(m, pair, box), -1.0f, 1e-4f);
    // Each point lies 0.34 beyond its own surface, inside the other shape.
    std::vector<std::array<float, 3>> onBox = WorldPoints(m, pair, box);
    const float corners[4][2] = {{-1, -1}, {-1, 1}, {1, -1}, {1, 1}};
    for (int i = 0; i < 4; i++)
    {
        EXPECT_NEAR(onBox[i][0], corners[i][0], 1e-3f);
        EXPECT_NEAR(onBox[i][1], corners[i][1], 1e-3f);
        EXPECT_NEAR(onBox[i][2], -0.34f, 1e-3f);
    }
    std::vector<std::array<float, 3>> onGround = WorldPoints(m, pair, ground);
    for (int i = 0; i < 4; i++)
        EXPECT_NEAR(onGround[i][2], 0.34f, 1e-3f);
    EXPECT_FLOAT_EQ(m->closing_fraction, 1.0f);
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(m->warm[i].caches[0].stamp, -1);
}

TEST_F(PhysManifoldTest, SphereOnTheGroundGivesOnePoint)
{
    phys_body *ground = Ground();
    phys_body *ball = Body(2.0f, 3.0f, 1.5f);
    Geom(ball, Sphere(1.0f));
    Collide();
    std::vector<phys_contact_manifold *> manifolds = Manifolds(ball, ground);
    ASSERT_EQ(manifolds.size(), 1u);
    ASSERT_EQ(manifolds[0]->point_count, 1);
    phys_body_pair *pair = phys_world_find_pair(ball, ground);
    std::vector<std::array<float, 3>> onBall = WorldPoints(manifolds[0], pair, ball);
    // The distance loop stops within its relative tolerance 0.001: on a
    // round core that leaves the point a little off the lowest one.
    EXPECT_NEAR(onBall[0][0], 2.0f, 0.02f);
    EXPECT_NEAR(onBall[0][1], 3.0f, 0.02f);
    EXPECT_NEAR(onBall[0][2], 0.5f - 0.34f, 1e-3f);
    std::vector<std::array<float, 3>> onGround = WorldPoints(manifolds[0], pair, ground);
    EXPECT_NEAR(onGround[0][2], 0.34f, 1e-3f);
}

TEST_F(PhysManifoldTest, CrossedEdgesGiveOnePointAtTheClosestPoints)
{
    // A box turned 45 degrees about x, its lowest edge along x, on a box
    // turned 45 degrees about y, its highest edge along y.
    const float c = std::sqrt(0.5f);
    phys_body *lower = Body(0.0f, 0.0f, 0.0f);
    phys_body *upper = Body(0.0f, 0.0f, 4.0f * std::sqrt(2.0f) + 0.5f);
    const float aboutY[3][3] = {{c, 0, -c}, {0, 1, 0}, {c, 0, c}};
    const float aboutX[3][3] = {{1, 0, 0}, {0, c, c}, {0, -c, c}};
    std::memcpy(lower->axes, aboutY, sizeof(aboutY));
    std::memcpy(upper->axes, aboutX, sizeof(aboutX));
    Geom(upper, Box(2.0f, 2.0f, 2.0f));
    Geom(lower, Box(2.0f, 2.0f, 2.0f));
    Collide();
    std::vector<phys_contact_manifold *> manifolds = Manifolds(upper, lower);
    ASSERT_EQ(manifolds.size(), 1u);
    ASSERT_EQ(manifolds[0]->point_count, 1);
    phys_body_pair *pair = phys_world_find_pair(upper, lower);
    float top = std::sqrt(2.0f) * 2.0f;  // the lower box's edge height
    float zUpper = WorldPoints(manifolds[0], pair, upper)[0][2];
    float zLower = WorldPoints(manifolds[0], pair, lower)[0][2];
    EXPECT_NEAR(zUpper, top + 0.5f - 0.34f, 1e-3f);
    EXPECT_NEAR(zLower, top + 0.34f, 1e-3f);
}

// A hexagonal prism tipped 1 degree about y on the ground: six corners
// touch, five are kept, and the lowest one is among them.
TEST_F(PhysManifoldTest, HexagonalFaceIsReducedToFivePointsKeepingTheDeepest)
{
    phys_body *ground = Ground();
    std::vector<std::array<float, 3>> points;
    for (int k = 0; k < 6; k++)
    {
        float angle = static_cast<float>(k) * 3.14159265f / 3.0f + 0.5f;
        for (float z : {-1.0f, 1.0f})
            points.push_back({3.0f * std::cos(angle), 3.0f * std::sin(angle), z});
    }
    const float tilt = 1.0f * 3.14159265f / 180.0f;
    phys_body *prism = Body(0.0f, 0.0f, 1.0f);
    const float axes[3][3] = {{std::cos(tilt), 0, -std::sin(tilt)}, {0, 1, 0}, {std::sin(tilt), 0, std::cos(tilt)}};
    std::memcpy(prism->axes, axes, sizeof(axes));
    // The lowest bottom corner in the world, and the body's height over it.
    float lowest[3] = {0.0f, 0.0f, 1e30f};
    for (const std::array<float, 3> &p : points)
    {
        float w[3];
        for (int j = 0; j < 3; j++)
            w[j] = p[0] * axes[0][j] + p[1] * axes[1][j] + p[2] * axes[2][j];
        if (w[2] < lowest[2])
            Math_CopyVec3(w, lowest);
    }
    prism->position[2] = -lowest[2];  // the lowest corner on z = 0
    Geom(prism, Hull(points));
    Collide();
    std::vector<phys_contact_manifold *> manifolds = Manifolds(prism, ground);
    ASSERT_EQ(manifolds.size(), 1u);
    ASSERT_EQ(manifolds[0]->point_count, 5);
    phys_body_pair *pair = phys_world_find_pair(prism, ground);
    bool deepestKept = false;
    for (const std::array<float, 3> &p : WorldPoints(manifolds[0], pair, prism))
        deepestKept = deepestKept || (std::fabs(p[0] - lowest[0]) < 0.01f && std::fabs(p[1] - lowest[1]) < 0.01f);
    EXPECT_TRUE(deepestKept);
}

// The first feature gathering widens with the depth: radius 1.7 + 5.1 t and
// angle tolerance sin^2 10 degrees + 0.4698463 t, t the separation (between
// the points moved 0.34 inwards) over -10.2, clamped to [0, 1].
TEST_F(PhysManifoldTest, FeatureGatheringWidensWithTheDepth)
{
    const struct
    {
        float x;  // of the second box; both 20 wide
        float radius, tolerance;
    } cases[] = {
        {21.0f, 1.7f, 0.03015369f},                                                          // 1 apart
        {19.0f, 1.7f + 5.1f * (1.68f / 10.2f), 0.03015369f + 0.4698463f * (1.68f / 10.2f)},  // 1 deep
        {8.0f, 6.8f, 0.5f},                                                                  // 12 deep
    };
    for (const auto &c : cases)
    {
        Create(PhysTest_GameParams(), PhysTest_BroadphaseParams());
        PhysTestBox *a = Box(10.0f, 10.0f, 10.0f);
        PhysTestBox *b = Box(10.0f, 10.0f, 10.0f);
        phys_body *ba = Body(0.0f, 0.0f, 0.0f);
        phys_body *bb = Body(c.x, 0.0f, 0.0f);
        Geom(ba, a);
        Geom(bb, b);
        Collide();
        ASSERT_EQ(Manifolds(ba, bb).size(), 1u) << c.x;
        for (const PhysTestBox *box : {a, b})
        {
            EXPECT_NEAR(box->lastRadius, c.radius, 2e-3f) << c.x;
            EXPECT_NEAR(box->lastTolerance, c.tolerance, 2e-3f) << c.x;
        }
    }
}

TEST_F(PhysManifoldTest, WarmStartsCarryOverFromThePreviousSubstep)
{
    phys_body *ground = Ground();
    phys_body *box = Body(0.0f, 0.0f, 1.0f);
    Geom(box, Box(1.0f, 1.0f, 1.0f));
    Collide();
    phys_body_pair *pair = phys_world_find_pair(box, ground);
    ASSERT_NE(pair, nullptr);
    phys_contact_manifold *old = pair->manifolds;
    ASSERT_EQ(old->point_count, 4);
    for (int i = 0; i < 4; i++)
        old->warm[i].caches[0] = {7, 1.0f + i};
    Collide();
    ASSERT_NE(pair->manifolds, nullptr);
    const phys_contact_manifold *now = pair->manifolds;
    ASSERT_EQ(now->point_count, 4);
    EXPECT_EQ(now->matched_pair, pair);
    for (int i = 0; i < 4; i++)
    {
        int j = 0;
        while (j < 4 && std::memcmp(now->points_a[i], old->points_a[j], sizeof(float[3])) != 0)
            j++;
        ASSERT_LT(j, 4);
        EXPECT_EQ(now->warm[i].caches[0].stamp, 7);
        EXPECT_FLOAT_EQ(now->warm[i].caches[0].value, 1.0f + j);
    }
}

TEST_F(PhysManifoldTest, BodyPairStoredTheOtherWayRoundFlipsNormalAndPoints)
{
    phys_body *ground = Ground();
    phys_body *box = Body(0.0f, 0.0f, 1.0f);
    Geom(box, Box(1.0f, 1.0f, 1.0f));
    phys_body_pair *pair = phys_world_find_or_add_pair(ground, box);
    ASSERT_NE(pair, nullptr);
    Collide();
    ASSERT_NE(pair->manifolds, nullptr);
    const phys_contact_manifold *m = pair->manifolds;
    EXPECT_EQ(m->matched_pair, pair);
    EXPECT_NEAR(m->normal[2], 1.0f, 1e-4f);  // now from the ground towards the box
    std::vector<std::array<float, 3>> onGround = WorldPoints(m, pair, ground);
    std::vector<std::array<float, 3>> onBox = WorldPoints(m, pair, box);
    ASSERT_EQ(m->point_count, 4);
    EXPECT_NEAR(onGround[0][2], 0.34f, 1e-3f);
    EXPECT_NEAR(onBox[0][2], -0.34f, 1e-3f);
}
}  // namespace
