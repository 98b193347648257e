// Bodies: initialisation, mass properties, impulses, bounds and the
// velocities that carry a frame onto another.
#include "tests/physics/phys_test_world.h"

#include <cmath>

// Each test calls one body or mass function of the physics library directly and compares the
// numbers it leaves behind with values worked out by hand. The pure calculations run on local
// arrays, frames and bodies, while the fixture tests allocate bodies from a world, because
// initialisation also reads that world's flags and substep time. Velocity, force and torque are
// checked as accumulated state on the body, and several tests rely on the sums left by an earlier
// call. Where only a direction or sign is free, the check uses a magnitude or turns the result
// back into the expected pose.
TEST(PhysMassTest, BoxAndSphere)
{
    struct Box
    {
        float size[3];
        float volume;
        float inertia[3];
    };
    // The expected values are for unit density, so mass equals volume and each inertia is volume /
    // 12 times the sum of the other two squared sides. For 2 x 3 x 4 that gives 24 / 12 * (9 + 16)
    // = 50, then 2 * (4 + 16) = 40 and 2 * (4 + 9) = 26.
    const Box boxes[] = {
        {{2, 3, 4}, 24, {50, 40, 26}},
        {{1, 1, 1}, 1, {1.0f / 6, 1.0f / 6, 1.0f / 6}},
        {{3, 3, 3}, 27, {40.5f, 40.5f, 40.5f}},
    };
    for (const Box &box : boxes)
    {
        float inertia[3], volume;
        phys_box_mass_properties(box.size, inertia, &volume);
        EXPECT_FLOAT_EQ(volume, box.volume);
        for (int k = 0; k < 3; k++)
            EXPECT_NEAR(inertia[k], box.inertia[k], 1e-4f) << box.size[0] << " " << k;
    }
    float inertia[3], volume;
    // The solid sphere has inertia 2/5 of its mass times the squared radius, here 0.4 * 4.18879 =
    // 1.675516, equal about every axis.
    phys_sphere_mass_properties(1.0f, inertia, &volume);
    EXPECT_NEAR(volume, 4.1887899f, 1e-6f);
    for (float i : inertia)
        EXPECT_NEAR(i, 1.6755160f, 1e-6f);
}

TEST(PhysMassTest, PointBoundsAndSphere)
{
    // Points are four floats apart and the fourth is padding. The 99s would show up in the bounds
    // if the stride or the component count were wrong.
    const float points[] = {1, 2, 3, 99, -1, 0, 5, 99, 3, 4, 1, 99};
    float extents[3], centre[3];
    phys_points_bounds(points, 3, extents, centre);
    // Extents are full widths, not halves: x runs from -1 to 3, giving width 4 and centre 1.
    EXPECT_EQ(extents[0], 4.0f);
    EXPECT_EQ(extents[1], 4.0f);
    EXPECT_EQ(extents[2], 4.0f);
    EXPECT_EQ(centre[0], 1.0f);
    EXPECT_EQ(centre[1], 2.0f);
    EXPECT_EQ(centre[2], 3.0f);
    // With no points the extent comes out negative, which marks the bounds as empty, while the
    // centre is still a usable zero.
    phys_points_bounds(points, 0, extents, centre);
    EXPECT_EQ(extents[0], -2e7f);
    EXPECT_EQ(centre[2], 0.0f);

    float radius;
    const float pair[] = {-2, 0, 0, 0, 2, 0, 0, 0};
    phys_points_bounding_sphere(pair, 2, &radius, centre);
    EXPECT_EQ(radius, 2.0f);
    EXPECT_EQ(centre[0], 0.0f);
    phys_points_bounding_sphere(pair, 0, &radius, centre);
    EXPECT_EQ(radius, 0.0f);
}

TEST_F(PhysWorldTest, BodyInitialisation)
{
    phys_body *body = phys_world_alloc_body();
    const float inertia[3] = {2, 4, 8};
    const float velocity[3] = {1, 2, 3};
    const float spin[3] = {0, 0.5f, 0};
    phys_frame pose = PhysTest_Pose(5, 6, 7);
    // The mass and inertias go in as they are and are stored inverted. The world is not colliding
    // here, so the predicted position stays at the pose (z = 7) although the body has a velocity
    // of 3 along z.
    phys_body_init(body, 4.0f, inertia, &pose, velocity, spin, 3);
    EXPECT_EQ(body->inverse_mass, 0.25f);
    EXPECT_EQ(body->inverse_inertia[2], 0.125f);
    EXPECT_EQ(body->gravity[1], -9.8f);
    EXPECT_EQ(body->max_angular_speed, 1000.0f);
    EXPECT_FLOAT_EQ(body->max_substep, 0.033898305f);
    EXPECT_EQ(body->motion, 1000.0f);
    EXPECT_EQ(body->rest_contact_rows, 3);
    EXPECT_EQ(body->sweep_start[1], 6.0f);
    EXPECT_EQ(body->predicted_position[2], 7.0f);
    EXPECT_EQ(body->saved_velocity[2], 3.0f);
    EXPECT_EQ(body->flags, 0u);
}

// A body made from the collision callback is predicted at once.
TEST_F(PhysWorldTest, BodyMadeWhileCollidingIsPredicted)
{
    // Both the flag and the substep time must be set before the body is initialised, since the
    // prediction is made inside that call: 10 units/s * 0.05 s = 0.5.
    world_->flags |= PHYS_WORLD_COLLIDING;
    world_->substep_time = 0.05f;
    phys_body *body = phys_world_alloc_body();
    const float inertia[3] = {1, 1, 1};
    const float velocity[3] = {10, 0, 0};
    const float spin[3] = {0, 0, 0};
    phys_frame pose = PhysTest_Pose(0, 0, 0);
    phys_body_init(body, 1.0f, inertia, &pose, velocity, spin, 3);
    EXPECT_TRUE(body->flags & PHYS_BODY_UNSOLVED);
    EXPECT_FLOAT_EQ(body->predicted_position[0], 0.5f);
    EXPECT_FLOAT_EQ(body->sweep_delta[0], 0.5f);
    EXPECT_EQ(body->sweep_fraction, 1.0f);

    phys_framed_body *framed = phys_world_alloc_framed_body();
    phys_frame frame = PhysTest_Pose(1, 2, 3);
    // A framed body gets the unsolved flag too, but its sweep fraction starts at 0 where the
    // ordinary body's is 1.
    phys_framed_body_init(framed, &frame);
    EXPECT_TRUE(framed->flags & PHYS_BODY_FRAMED);
    EXPECT_TRUE(framed->flags & PHYS_BODY_UNSOLVED);
    EXPECT_EQ(framed->sweep_fraction, 0.0f);
    EXPECT_EQ(framed->position[1], 2.0f);
    // Takes the colliding flag off again, so nothing that runs after the test body finds the world
    // in the middle of a collision pass.
    world_->flags = 0;
}

TEST_F(PhysWorldTest, ImpulsesAccumulateForceAndTorque)
{
    phys_body *body = Body(1, 0, 0);
    const float impulse[3] = {0, 2, 0};
    const float centre[3] = {1, 0, 0};
    const float offset[3] = {2, 0, 0};
    // The impulse acts at the body's own centre, so the arm is zero and only the force changes.
    phys_body_apply_impulse(body, impulse, centre, 1.0f);
    EXPECT_EQ(body->force[1], 2.0f);
    EXPECT_EQ(body->torque[0], 0.0f);
    EXPECT_EQ(body->torque[2], 0.0f);
    // The last argument scales the torque alone: at 0 the force still grows by the full impulse,
    // from 2 to 4.
    phys_body_apply_impulse(body, impulse, offset, 0.0f);
    EXPECT_EQ(body->force[1], 4.0f);
    EXPECT_EQ(body->torque[2], 0.0f);
    float *torque = phys_body_apply_impulse(body, impulse, offset, 0.5f);
    EXPECT_EQ(torque, body->torque);
    EXPECT_EQ(body->torque[2], 1.0f);  // 0.5 * ((1,0,0) x (0,2,0))
}

// Inverse mass 0.5 and limit 10: an impulse of magnitude 0.95 * 10 / 0.5 =
// 19 or more counts once, whichever of the three and however many reach it.
TEST(PhysOverloadTest, AnImpulseReachingTheShareOfTheLimitCountsOnce)
{
    phys_body body = {};
    body.inverse_mass = 0.5f;
    struct Case
    {
        float impulses[3];
        int32_t count;
    } cases[] = {
        {{18.99f, -18.99f, 0}, 0},
        {{0, 0, 19}, 1},
        {{0, -19, 0}, 1},
        {{19, 19, 40}, 1},
    };
    for (const Case &c : cases)
    {
        // The three impulses are compared one by one and by absolute value. In the first case
        // their combined length would be about 26.9, above 19, yet the count stays 0.
        phys_overload_record record = {&body, 10.0f, 0, {c.impulses[0], c.impulses[1], c.impulses[2]}};
        phys_count_overload(&record);
        EXPECT_EQ(record.count, c.count) << c.impulses[0] << " " << c.impulses[1] << " " << c.impulses[2];
    }
    // A body of infinite mass is never overloaded.
    body.inverse_mass = 0.0f;
    // The count starts at 3 to show that the call leaves an existing count alone, even for a huge
    // impulse.
    phys_overload_record record = {&body, 10.0f, 3, {1e30f, 0, 0}};
    phys_count_overload(&record);
    EXPECT_EQ(record.count, 3);
}

TEST(PhysFrameVelocityTest, IdenticalFramesAndAHalfTurn)
{
    phys_frame current = PhysTest_Pose(1, 2, 3);
    float linear[3], angular[3];
    phys_frame_velocity(&current, &current, 0.5f, linear, angular);
    for (int k = 0; k < 3; k++)
    {
        EXPECT_EQ(linear[k], 0.0f);
        EXPECT_EQ(angular[k], 0.0f);
    }
    phys_frame target = PhysTest_Pose(2, 2, 5);
    target.axes[0][0] = -1.0f;
    target.axes[1][1] = -1.0f;  // half a turn about z
    // The linear part is the offset over the time, (1, 0, 2) / 0.5 = (2, 0, 4).
    phys_frame_velocity(&current, &target, 0.5f, linear, angular);
    EXPECT_FLOAT_EQ(linear[0], 2.0f);
    EXPECT_FLOAT_EQ(linear[2], 4.0f);
    // Half a turn can be made either way round, so only the size of the rate is fixed.
    EXPECT_NEAR(std::fabs(angular[2]), 3.14159265f / 0.5f, 1e-4f);
    EXPECT_NEAR(angular[0], 0.0f, 1e-5f);
}

// The angular velocity turns the current axes onto the target's the way the
// substep turns velocities into rotations.
TEST(PhysFrameVelocityTest, AngularVelocityReachesTheTargetAxes)
{
    const float axes[][3] = {{0, 0, 1}, {1, 0, 0}, {0.6f, 0, 0.8f}, {0, -0.6f, 0.8f}};
    // All angles stay below pi, where the shortest turn is the one that was applied. A larger
    // angle would come back as a turn the other way and fail the speed check.
    const float angles[] = {0.3f, 1.2f, 2.5f, 3.0f};
    phys_frame current = PhysTest_Pose(0, 0, 0);
    // Tilts the starting axes first, so that a mix-up between world and body axes cannot pass
    // unnoticed as it could with identity axes. The call writes over its own input.
    phys_rotate_axes(current.axes, axes[3], 0.7f, current.axes);
    for (int c = 0; c < 4; c++)
    {
        phys_frame target = current;
        phys_rotate_axes(current.axes, axes[c], angles[c], target.axes);
        float linear[3], angular[3];
        phys_frame_velocity(&current, &target, 2.0f, linear, angular);
        float speed = Math_LengthVec3(angular);
        EXPECT_NEAR(speed * 2.0f, angles[c], 1e-3f) << c;
        float axis[3];
        Math_ScaleVec3(angular, 1.0f / speed, axis);
        float turned[3][3];
        phys_rotate_axes(current.axes, axis, speed * 2.0f, turned);
        for (int r = 0; r < 3; r++)
            for (int k = 0; k < 3; k++)
                EXPECT_NEAR(turned[r][k], target.axes[r][k], 1e-4f) << c << " " << r << " " << k;
    }
}

TEST_F(PhysWorldTest, MassCentreAndLaunch)
{
    phys_body *a = Body(0, 0, 0);
    phys_body *b = Body(2, 0, 0);
    phys_body_set_mass(b, 3.0f);
    // The null entry in the middle must be skipped. Masses 1 and 3 at x = 0 and 2 then put the
    // centre at 6 / 4 = 1.5.
    phys_body *bodies[3] = {a, nullptr, b};
    float centre[3], momentum[3], mass;
    phys_bodies_mass_centre(bodies, 3, centre, momentum, &mass);
    EXPECT_FLOAT_EQ(mass, 4.0f);
    EXPECT_FLOAT_EQ(centre[0], 1.5f);

    // Straight above the group: nothing changes.
    const float above[3] = {1.5f, 10.0f, 0.0f};
    float distance;
    phys_bodies_launch_to_point(bodies, 3, above, &distance);
    // The distance reported is squared: the target is 10 above the centre, giving 100.
    EXPECT_FLOAT_EQ(distance, 100.0f);
    EXPECT_EQ(a->force[1], 0.0f);
    EXPECT_EQ(b->force[0], 0.0f);

    // Otherwise each body takes an impulse in proportion to its squared mass,
    // toward the target and upward against gravity.
    const float target[3] = {11.5f, 0.0f, 0.0f};
    phys_bodies_launch_to_point(bodies, 3, target, &distance);
    EXPECT_GT(a->force[0], 0.0f);
    EXPECT_GT(a->force[1], 0.0f);
    EXPECT_EQ(a->force[2], 0.0f);
    // With masses 1 and 3 the squared masses are 1 and 9, so b takes nine times a's impulse.
    EXPECT_NEAR(b->force[0], 9.0f * a->force[0], 1e-3f);
    EXPECT_NEAR(b->force[1], 9.0f * a->force[1], 1e-3f);
    // On the arc through the target: flight time h / vx, height gained 0.
    float vx = (a->force[0] + b->force[0]) / mass;
    // Total impulse over total mass is the launch velocity of the group's centre, as both bodies
    // start at rest. The target lies 10 along x from the centre at 1.5 and at the same height, so
    // the rise and fall over the flight must cancel.
    float vy = (a->force[1] + b->force[1]) / mass;
    float time = 10.0f / vx;
    EXPECT_NEAR(vy * time - 0.5f * 9.8f * time * time, 0.0f, 1e-2f);
}
