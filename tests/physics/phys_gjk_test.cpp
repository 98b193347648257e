// The GJK query between the test shapes: distance, time of impact,
// penetration by shifting and repeating, and the warm start of the cache.
#include "tests/physics/phys_collide_world.h"

namespace
{
struct GjkCase
{
    PhysTestBox boxA{5.0f, 5.0f, 5.0f, 1};
    PhysTestBox boxB{5.0f, 5.0f, 5.0f, 2};
    phys_frame ta = PhysTest_Pose(0.0f, 0.0f, 0.0f);
    phys_frame tb = PhysTest_Pose(0.0f, 0.0f, 0.0f);
    phys_gjk_input input = {};
    phys_gjk_state state = {};

    bool Query(const phys_gjk_geom *a, const phys_gjk_geom *b, bool penetration = false)
    {
        input.shape_a = a;
        input.shape_b = b;
        input.transform_a = &ta;
        input.transform_b = &tb;
        return phys_gjk_query(&state, &input, PHYS_GJK_TOLERANCE, penetration, true);
    }
};

TEST(PhysGjk, BoxesApartByTheirGapAgainstTheReach)
{
    GjkCase c;
    c.tb = PhysTest_Pose(12.0f, 0.0f, 0.0f);  // 2 apart: beyond 1.02
    EXPECT_FALSE(c.Query(&c.boxA, &c.boxB));
    c.tb = PhysTest_Pose(11.0f, 3.0f, 0.0f);  // 1 apart
    ASSERT_TRUE(c.Query(&c.boxA, &c.boxB));
    EXPECT_NEAR(c.state.closest_a[0], 5.0f, 1e-4f);
    EXPECT_NEAR(c.state.closest_b[0], 6.0f, 1e-4f);
    EXPECT_NEAR(c.state.closest_a[1], c.state.closest_b[1], 1e-4f);
    EXPECT_NEAR(c.state.normal[0], -1.0f, 1e-5f);  // from the second towards the first
    EXPECT_FLOAT_EQ(c.state.time_of_impact, 0.0f);
}

TEST(PhysGjk, TimeOfImpactWhereTheGapShrinksToTheSweepGap)
{
    GjkCase c;
    PhysTestSphere a(1.0f, 1), b(1.0f, 2);
    c.tb = PhysTest_Pose(6.0f, 0.0f, 0.0f);  // 4 apart
    c.input.displacement_a[0] = 10.0f;
    ASSERT_TRUE(c.Query(&a, &b));
    EXPECT_NEAR(c.state.time_of_impact, (4.0f - 0.051f) / 10.0f, 1e-4f);
    EXPECT_NEAR(c.state.normal[0], -1.0f, 1e-4f);

    // Already within the sweep gap: no advance.
    c.tb = PhysTest_Pose(2.03f, 0.0f, 0.0f);
    ASSERT_TRUE(c.Query(&a, &b));
    EXPECT_FLOAT_EQ(c.state.time_of_impact, 0.0f);

    // Moving apart and farther than the reach: no contact, no advance.
    c.tb = PhysTest_Pose(7.0f, 0.0f, 0.0f);
    c.input.displacement_a[0] = -10.0f;
    EXPECT_FALSE(c.Query(&a, &b));
    EXPECT_FLOAT_EQ(c.state.time_of_impact, 0.0f);

    // Approaching, but not within the step.
    c.input.displacement_a[0] = 2.0f;
    EXPECT_FALSE(c.Query(&a, &b));
}

TEST(PhysGjk, AStaleCacheAxisDoesNotEndTheSweepEarly)
{
    // A box 3 above a slab falls 8 within the step; the pair's cache still
    // holds a sideways axis from an earlier pose, along which nothing closes
    // and which does not separate the two: the sweep finds the true axis and
    // the impact at (3 - 0.051) / 8 all the same.
    GjkCase c;
    PhysTestBox slab(50.0f, 50.0f, 5.0f, 3);
    c.tb = PhysTest_Pose(0.0f, 0.0f, 13.0f);
    c.input.displacement_b[2] = -8.0f;
    bp_gjk_cache_data cache = {};
    cache.flags = BP_CACHE_USED | BP_CACHE_AXIS;
    cache.axis[0] = 1.0f;
    c.input.cache = &cache;
    ASSERT_TRUE(c.Query(&slab, &c.boxB));
    EXPECT_NEAR(c.state.time_of_impact, (3.0f - 0.051f) / 8.0f, 1e-3f);
    EXPECT_NEAR(c.state.normal[2], -1.0f, 1e-3f);
}

TEST(PhysGjk, OverlappingCoresGiveTheLeastPenetrationAndWarmTheCache)
{
    GjkCase c;
    c.tb = PhysTest_Pose(9.0f, 1.0f, 2.0f);  // 1 deep along x, 9 along y, 8 along z
    bp_gjk_cache_data cache = {};
    c.input.cache = &cache;
    ASSERT_TRUE(c.Query(&c.boxA, &c.boxB));
    EXPECT_NEAR(c.state.normal[0], -1.0f, 1e-3f);
    EXPECT_NEAR(c.state.closest_a[0] - c.state.closest_b[0], 1.0f, 1e-3f);
    EXPECT_NEAR(c.state.closest_a[0], 5.0f, 1e-3f);
    EXPECT_TRUE(cache.flags & BP_CACHE_USED);
    ASSERT_TRUE(cache.flags & BP_CACHE_AXIS);
    EXPECT_NEAR(cache.axis[0], -1.0f, 1e-3f);

    // The second query starts from the stored axis and finds the same.
    c.state = {};
    ASSERT_TRUE(c.Query(&c.boxA, &c.boxB));
    EXPECT_NEAR(c.state.closest_a[0] - c.state.closest_b[0], 1.0f, 1e-3f);
}

TEST(PhysGjk, ProximityWithPenetrationWantedReportsContactWithinTheReach)
{
    GjkCase c;
    c.tb = PhysTest_Pose(11.0f, 0.0f, 0.0f);
    EXPECT_TRUE(c.Query(&c.boxA, &c.boxB, true));
    c.tb = PhysTest_Pose(10.0f, 0.0f, 0.0f);  // touching cores
    EXPECT_TRUE(c.Query(&c.boxA, &c.boxB, true));
    c.tb = PhysTest_Pose(11.1f, 0.0f, 0.0f);
    EXPECT_FALSE(c.Query(&c.boxA, &c.boxB, true));
}

// The penetration search starts from the icosahedron face that best faces
// the origin; for two coincident boxes every face direction is as good.
TEST(PhysGjk, PenetrationDirectionFromTheIcosahedronFaces)
{
    GjkCase c;
    c.tb = PhysTest_Pose(0.0f, 0.0f, 9.5f);
    c.input.shape_a = &c.boxA;
    c.input.shape_b = &c.boxB;
    c.input.transform_a = &c.ta;
    c.input.transform_b = &c.tb;
    phys_gjk_relative_transform(&c.state.relative, &c.ta, &c.tb);
    float u[3];
    phys_gjk_penetration_direction(&c.input, &c.state, u);
    float len = std::sqrt(Math_LengthSquaredVec3(u));
    ASSERT_GT(len, 0.0f);
    // The shallow direction is z: the chosen face's normal leans towards -z
    // (the second box sits at +z, the difference points towards -z).
    EXPECT_LT(u[2] / len, -0.5f);
}
}  // namespace
