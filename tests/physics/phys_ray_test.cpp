// Body-attached rays: set-up, drive and brake, hits, the world segment and
// the approach helper.
#include "tests/physics/phys_test_world.h"

#include <cmath>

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

namespace
{
// Four wheels of radius 5 below a chassis whose front axle runs through the
// reference point along y, the rear axle 30 behind it; the front two steer.
struct SteerCase
{
    phys_ray rays[4] = {};
    phys_ray *wheels[4] = {&rays[0], &rays[1], &rays[2], &rays[3]};
    phys_chassis chassis = {};

    SteerCase()
    {
        const float origins[4][3] = {{0, 10, 0}, {0, -10, 0}, {-30, 10, 0}, {-30, -10, 0}};
        for (int i = 0; i < 4; i++)
        {
            const float down[3] = {0, 0, -1}, axle[3] = {0, 0, 1};  // a wrong axle to overwrite
            phys_ray_init(&rays[i], origins[i], down, axle, 5.0f, kSettings);
            rays[i].ray_flags = i < 2 ? PHYS_RAY_STEERED : 0u;
        }
        chassis.wheels = wheels;
        chassis.wheel_count = 4;
        chassis.steer_max_angle = 0.5f;
        chassis.steer_max_rate = 2.0f;
        chassis.drive = 100.0f;
        chassis.length = 30.0f;
        chassis.axes[0][1] = 1.0f;  // left
        chassis.axes[1][0] = 1.0f;  // forward
    }
};
}  // namespace

TEST(PhysWheelSteerTest, StraightWheelsTakeTheAxleAndTheDriveOverTheirRadius)
{
    SteerCase c;
    c.chassis.steer_inputs[0] = 0.001f;  // angle 0.0005: within 0.005 of straight
    phys_wheel_steer(&c.chassis, 0.1f);
    EXPECT_FLOAT_EQ(c.chassis.steer_angle, 0.0005f);
    for (phys_ray &ray : c.rays)
    {
        EXPECT_EQ(ray.offset[0], 0.0f);
        EXPECT_EQ(ray.offset[1], 1.0f);
        EXPECT_EQ(ray.offset[2], 0.0f);
        EXPECT_FLOAT_EQ(ray.scale_a, 20.0f);
        EXPECT_FLOAT_EQ(ray.scale_b, 20.0f);
    }
}

TEST(PhysWheelSteerTest, TurningWheelsPointAtTheTurningCentre)
{
    for (float input : {1.0f, -1.0f})
    {
        SteerCase c;
        // Inputs add and hold to one; the angle moves at most 2 x 0.1 a call.
        c.chassis.steer_inputs[0] = input;
        c.chassis.steer_inputs[1] = 0.5f * input;
        phys_wheel_steer(&c.chassis, 0.1f);
        EXPECT_FLOAT_EQ(c.chassis.steer_angle, 0.2f * input);
        phys_wheel_steer(&c.chassis, 0.1f);
        phys_wheel_steer(&c.chassis, 0.1f);
        EXPECT_FLOAT_EQ(c.chassis.steer_angle, 0.5f * input);

        // Centre: 30 / tan 0.5 to the turning side, level with the rear axle.
        const float side = 30.0f / std::tan(0.5f * input);
        const float centre[2] = {-30.0f, side};
        const float radius = std::sqrt(30.0f * 30.0f + side * side);
        float f[4], sum = 0.0f;
        for (int i = 0; i < 4; i++)
        {
            float v[2] = {centre[0] - c.rays[i].origin[0], centre[1] - c.rays[i].origin[1]};
            float d = std::sqrt(v[0] * v[0] + v[1] * v[1]);
            f[i] = d * 100.0f / (radius * 5.0f);
            sum += f[i];
            if (i < 2)
            {
                // The steered axle points at the centre, to the left when turning left.
                EXPECT_NEAR(c.rays[i].offset[0], v[0] * input / d, 1e-5f) << i;
                EXPECT_NEAR(c.rays[i].offset[1], v[1] * input / d, 1e-5f) << i;
            }
            else
            {
                EXPECT_EQ(c.rays[i].offset[2], 1.0f) << i;  // not steered: left alone
            }
            EXPECT_NEAR(c.rays[i].scale_a, f[i], 1e-3f) << i;
        }
        for (int i = 0; i < 4; i++)
            EXPECT_NEAR(c.rays[i].scale_b, f[i] * 4.0f / sum, 1e-5f) << i;
        // The outer wheels run faster than the inner ones.
        EXPECT_GT(c.rays[input > 0 ? 1 : 0].scale_a, c.rays[input > 0 ? 0 : 1].scale_a);
    }
}
