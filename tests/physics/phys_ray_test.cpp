// Body-attached rays: set-up, drive and brake, hits, the world segment and
// the approach helper.
#include "tests/physics/phys_test_world.h"

namespace
{
const float kSettings[PHYS_WHEEL_SETTINGS] = {1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 7.0f};
}

TEST_F(PhysWorldTest, RayInitDriveBrakeAndHits)
{
    phys_body *car = Body(0, 0, 0);
    phys_ray *ray = phys_world_create_vehicle_a(car, nullptr);
    ASSERT_NE(ray, nullptr);
    ray->wheel_state[PHYS_WHEEL_LOAD] = 9.0f;
    const float origin[3] = {1, 2, 3}, down[3] = {0, 0, -1}, axle[3] = {0, 1, 0};
    phys_ray_init(ray, origin, down, axle, 0.5f, kSettings);
    EXPECT_EQ(ray->origin[2], 3.0f);
    EXPECT_EQ(ray->settings[6], 7.0f);
    EXPECT_EQ(ray->scale_a, 1.0f);
    EXPECT_EQ(ray->scale_b, 1.0f);
    EXPECT_EQ(ray->braking, 1);
    EXPECT_EQ(ray->ray_flags, 0u);
    EXPECT_EQ(ray->wheel_state[PHYS_WHEEL_LOAD], 9.0f);  // only the first four words clear

    // Drive after a brake switches to driving and keeps the old brake value.
    phys_ray_set_brake(ray, 30.0f);
    phys_ray_set_drive(ray, 12.0f, 40.0f);
    float speed = 0.0f, strength = 0.0f;
    phys_ray_get_drive(ray, &speed, &strength);
    EXPECT_EQ(speed, 12.0f);
    EXPECT_EQ(strength, 40.0f);
    EXPECT_EQ(ray->braking, 0);
    EXPECT_EQ(ray->brake, 30.0f);

    // A hit on a body makes it the constraint's second body; clearing leaves none.
    phys_body *ground = Body(0, 0, -10);
    const float point[3] = {1, 2, 0}, up[3] = {0, 0, 1};
    phys_ray_set_hit(ray, ground, point, up);
    EXPECT_EQ(ray->body_b, ground);
    EXPECT_TRUE(ray->ray_flags & PHYS_RAY_HIT);
    phys_ray_clear_hit(ray);
    EXPECT_EQ(ray->body_b, nullptr);
    EXPECT_FALSE(ray->ray_flags & PHYS_RAY_HIT);
}

TEST_F(PhysWorldTest, RayWorldSegmentRunsAcrossTheWheel)
{
    phys_ray *ray = phys_world_create_vehicle_a(Body(), nullptr);
    const float origin[3] = {1, 0, 0}, down[3] = {0, 0, -1}, axle[3] = {0, 1, 0};
    // The pose turns local x onto world y and sits at (10, 0, 5).
    phys_frame pose = PhysTest_Pose(10, 0, 5);
    const float axes[3][3] = {{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}};
    std::memcpy(pose.axes, axes, sizeof(axes));
    struct Case
    {
        float half;
        float startZ;
        float endZ;
    };
    for (Case c : {Case{2.0f, 7.0f, 3.0f}, Case{0.0f, 5.0f, 5.0f}})
    {
        phys_ray_init(ray, origin, down, axle, c.half, kSettings);
        float start[3], end[3];
        phys_ray_world_segment(ray, &pose, start, end);
        EXPECT_FLOAT_EQ(start[0], 10.0f);
        EXPECT_FLOAT_EQ(start[1], 1.0f);
        EXPECT_FLOAT_EQ(start[2], c.startZ) << c.half;
        EXPECT_FLOAT_EQ(end[2], c.endZ) << c.half;
    }
}

TEST(PhysApproachTest, StepsTowardsTheTargetUnlessCloseOrOvershooting)
{
    struct Case
    {
        float target, current, rate, time, expected;
    };
    for (Case c : {Case{1.0f, 0.97f, 10.0f, 1.0f, 1.0f}, Case{1.0f, 0.0f, 0.25f, 1.0f, 0.25f},
                   Case{1.0f, 0.0f, 2.0f, 1.0f, 1.0f}, Case{-1.0f, 0.0f, 0.25f, 1.0f, -0.25f}})
        EXPECT_FLOAT_EQ(phys_approach(c.target, c.current, c.rate, c.time), c.expected) << c.current << " " << c.rate;
}
