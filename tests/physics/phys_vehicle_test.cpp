// Vehicle constraints: the wheel's rows (spring softness, free rolling,
// driving), its after-step measures (suspension extension speed, spin decay),
// the upright and follow rows, and sprung chassis scenes on four and six
// wheels whose ground hits the test records itself, as the game's wheel
// trace does.
#include "tests/physics/phys_rows_fixture.h"

namespace
{
const float kDown[3] = {0, 0, -1};
const float kAxle[3] = {0, 1, 0};
const float kUp[3] = {0, 0, 1};

// Rolling grip, side grip, stiffness, damping, travel, side lever, rolling lever.
const float kWheelSettings[PHYS_WHEEL_SETTINGS] = {1.0f, 1.0f, 4000.0f, 600.0f, 20.0f, 0.0f, 0.0f};

class PhysWheelRowsTest : public PhysRowsTest
{
protected:
    // A wheel of radius 10 under a car at height z, standing on the ground at z 0.
    phys_ray *Wheel(float z)
    {
        car_ = Solved(PhysTest_Pose(0, 0, z));
        phys_ray *wheel = phys_world_create_vehicle_a(car_, nullptr);
        const float origin[3] = {0, 0, -10};
        phys_ray_init(wheel, origin, kDown, kAxle, 10.0f, kWheelSettings);
        const float ground[3] = {0, 0, 0};
        phys_ray_set_hit(wheel, &world_->fixed_body, ground, kUp);
        return wheel;
    }

    phys_body *car_ = nullptr;
};
}  // namespace

TEST_F(PhysWheelRowsTest, SuspensionSpringAndFreeRolling)
{
    // The wheel's bottom is 5 below the ground.
    phys_ray *wheel = Wheel(15.0f);
    const float h = 0.05f;
    phys_wheel_prepare(wheel);
    EXPECT_FALSE(wheel->ray_flags & PHYS_RAY_BUMP_STOP);
    phys_wheel_emit_rows(wheel, &context_, h);
    std::vector<phys_contact_row *> contacts = Rows<phys_contact_row>(PHYS_ROWS_CONTACT);
    ASSERT_EQ(contacts.size(), 1u);
    EXPECT_TRUE(Rows<phys_row>(PHYS_ROWS_LINEAR).empty());  // no bump stop
    const phys_row &spring = contacts[0]->normal;
    float gamma = 1.0f / (h * h * 4000.0f + h * 600.0f);
    EXPECT_FLOAT_EQ(spring.softness, gamma);
    EXPECT_FLOAT_EQ(spring.target, 5.0f * (-h * h * 4000.0f * gamma / h));
    EXPECT_EQ(spring.hi, 0.0f);
    // Braked with no brake: free rolling, one friction row held by the side grip.
    ASSERT_NE(contacts[0]->friction[0], nullptr);
    EXPECT_EQ(contacts[0]->friction[1], nullptr);
    EXPECT_TRUE(contacts[0]->friction[0]->flags & PHYS_ROW_FRICTION);
    EXPECT_EQ(contacts[0]->friction[0]->friction, kWheelSettings[PHYS_WHEEL_SIDE_GRIP]);

    // Driven without strength rolls freely too.
    Reset(h);
    phys_ray_set_drive(wheel, 10.0f, 0.0f);
    phys_wheel_emit_rows(wheel, &context_, h);
    contacts = Rows<phys_contact_row>(PHYS_ROWS_CONTACT);
    ASSERT_EQ(contacts.size(), 1u);
    EXPECT_EQ(contacts[0]->friction[1], nullptr);

    // Driven with strength: a rolling row aiming at drive x radius along the rolling direction.
    Reset(h);
    phys_ray_set_drive(wheel, 10.0f, 1000.0f);
    phys_wheel_emit_rows(wheel, &context_, h);
    contacts = Rows<phys_contact_row>(PHYS_ROWS_CONTACT);
    ASSERT_EQ(contacts.size(), 1u);
    phys_row *rolling = contacts[0]->friction[1];
    ASSERT_NE(rolling, nullptr);
    EXPECT_FLOAT_EQ(rolling->target, 100.0f);
    EXPECT_FLOAT_EQ(rolling->softness, 100.0f / (h * 1000.0f));
    EXPECT_EQ(rolling->lo, 0.0f);
    EXPECT_EQ(rolling->hi, 10000000.0f);
    EXPECT_FLOAT_EQ(rolling->dir[0], 1.0f);
    EXPECT_EQ(contacts[0]->friction[0]->hi, 10000000.0f);

    // Near the top of its travel the bump stop joins.
    world_->bodies.live = nullptr;
    Reset(h);
    wheel = Wheel(3.0f);
    phys_wheel_prepare(wheel);
    EXPECT_TRUE(wheel->ray_flags & PHYS_RAY_BUMP_STOP);
    phys_wheel_emit_rows(wheel, &context_, h);
    EXPECT_EQ(Rows<phys_row>(PHYS_ROWS_LINEAR).size(), 1u);
}

TEST_F(PhysWheelRowsTest, AWheelInTheAirExtendsAtMost51UnitsASecondAndSpinsDown)
{
    struct Case
    {
        float compression;
        float brake;
        float spin;
        float expectedCompression;
        float expectedSpin;
    };
    // h = 1/20 s: the suspension extends by at most 2.55; the spin runs down at
    // 1 rad/s^2, or 1000 with a brake of 50 or more.
    for (Case c : {Case{2.0f, 0.0f, 10.0f, 0.0f, 9.95f}, Case{10.0f, 60.0f, 100.0f, 7.45f, 50.0f},
                   Case{10.0f, 60.0f, 20.0f, 7.45f, 0.0f}})
    {
        phys_ray *wheel = Wheel(15.0f);
        phys_ray_clear_hit(wheel);
        phys_ray_set_brake(wheel, c.brake);
        wheel->wheel_state[PHYS_WHEEL_COMPRESSION] = c.compression;
        wheel->wheel_state[PHYS_WHEEL_SPIN] = c.spin;
        wheel->wheel_state[PHYS_WHEEL_LOAD] = 5.0f;
        Reset(0.05f);
        phys_wheel_emit_rows(wheel, &context_, 0.05f);
        EXPECT_TRUE(Rows<phys_contact_row>(PHYS_ROWS_CONTACT).empty());
        phys_wheel_finish(wheel, 0.05f);
        EXPECT_NEAR(wheel->wheel_state[PHYS_WHEEL_COMPRESSION], c.expectedCompression, 1e-4f) << c.compression;
        EXPECT_NEAR(wheel->wheel_state[PHYS_WHEEL_SPIN], c.expectedSpin, 1e-4f) << c.spin;
        EXPECT_EQ(wheel->wheel_state[PHYS_WHEEL_LOAD], 0.0f);
    }
}

TEST_F(PhysWheelRowsTest, UprightAndFollowRows)
{
    const float h = 0.05f;
    // Tipped 0.3 rad about x; one-sided rows push one way, the second with half the limit.
    phys_frame pose = PhysTest_Pose(0, 0, 0);
    const float c = cosf(0.3f), s = sinf(0.3f);
    const float tipped[3][3] = {{1, 0, 0}, {0, c, s}, {0, -s, c}};
    std::memcpy(pose.axes, tipped, sizeof(tipped));
    phys_body *car = Solved(pose);
    phys_upright_constraint *upright = phys_world_create_vehicle_b(car, &world_->fixed_body);
    upright->upright = 1;
    upright->one_sided = 1;
    upright->damping = 0.0f;
    phys_upright_emit_rows(upright, &context_, h);
    std::vector<phys_angular_row *> rows = Rows<phys_angular_row>(PHYS_ROWS_ANGULAR);
    ASSERT_EQ(rows.size(), 2u);
    // u = |a_z| = 0 for the first row (a is level), |b_z| = sin 0.3 for the second.
    EXPECT_EQ(rows[0]->hi, 0.0f);
    EXPECT_EQ(rows[0]->lo, 0.0f);
    float limit = h * 100.0f * 100.0f * s;
    EXPECT_FLOAT_EQ(rows[1]->lo, -limit / 2.0f);
    EXPECT_EQ(rows[1]->hi, 0.0f);
    EXPECT_EQ(rows[1]->target, 0.0f);
    // Two-sided: bounds both ways and a target of error x -1/h.
    upright->one_sided = 0;
    Reset(h);
    phys_solver_add_body(&context_, car);
    phys_upright_emit_rows(upright, &context_, h);
    rows = Rows<phys_angular_row>(PHYS_ROWS_ANGULAR);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_FLOAT_EQ(rows[1]->hi, limit);
    EXPECT_FLOAT_EQ(rows[1]->target, phys_angular_row_error(rows[1]) * (-1.0f / h));

    // A follow constraint on an upright body: tether and heading, no tilt row.
    world_->bodies.live = nullptr;
    Reset(h);
    phys_body *follower = Solved(PhysTest_Pose(0, 0, 0));
    phys_frame target = PhysTest_Pose(30, 0, 0);
    phys_framed_body *leader = phys_world_alloc_framed_body();
    phys_framed_body_init(leader, &target);
    phys_follow_constraint *follow = phys_world_create_vehicle_c(follower, leader);
    phys_follow_emit_rows(follow, &context_, h);
    EXPECT_EQ(Rows<phys_row>(PHYS_ROWS_LINEAR).size(), 2u);
    EXPECT_EQ(Rows<phys_angular_row>(PHYS_ROWS_ANGULAR).size(), 1u);
    phys_row *tether = Rows<phys_row>(PHYS_ROWS_LINEAR)[0];
    float gamma = 1.0f / (h * h * 50.0f + h * 12.0f);
    EXPECT_FLOAT_EQ(tether->softness, gamma);
    EXPECT_FLOAT_EQ(tether->target, -30.0f * (-h * h * 50.0f * gamma / h));
}

// --- Sprung chassis scenes ------------------------------------------------------------------

namespace
{
constexpr float kGravity = -800.0f;
constexpr float kCarMass = 100.0f;
constexpr float kStartHeight = 20.0f;  // wheel bottoms on the ground, springs relaxed

class PhysChassisTest : public PhysWorldTest
{
protected:
    void Build(int wheels)
    {
        const float size[3] = {100, 60, 20};
        float inertia[3], volume;
        phys_box_mass_properties(size, inertia, &volume);
        for (float &moment : inertia)
            moment *= kCarMass / volume;
        car_ = phys_world_alloc_body();
        phys_frame pose = PhysTest_Pose(0, 0, kStartHeight);
        const float zero[3] = {0, 0, 0};
        phys_body_init(car_, kCarMass, inertia, &pose, zero, zero, 3);
        car_->gravity[1] = 0.0f;
        car_->gravity[2] = kGravity;
        const float xs[3] = {40.0f, -40.0f, 0.0f};
        for (int i = 0; i < wheels; i++)
        {
            const float origin[3] = {xs[i / 2], i % 2 ? -30.0f : 30.0f, -10.0f};
            phys_ray *wheel = phys_world_create_vehicle_a(car_, nullptr);
            ASSERT_NE(wheel, nullptr);
            phys_ray_init(wheel, origin, kDown, kAxle, 10.0f, kWheelSettings);
            wheels_.push_back(wheel);
        }
    }

    // The wheel trace: each wheel whose segment crosses the ground at z 0
    // stands on the fixed body there.
    void TraceWheels()
    {
        phys_frame pose;
        std::memcpy(pose.axes, car_->axes, sizeof(pose.axes));
        Math_CopyVec3(car_->position, pose.position);
        for (phys_ray *wheel : wheels_)
        {
            float start[3], end[3];
            phys_ray_world_segment(wheel, &pose, start, end);
            if (start[2] < 0.0f || end[2] > 0.0f || start[2] == end[2])
            {
                phys_ray_clear_hit(wheel);
                continue;
            }
            float f = start[2] / (start[2] - end[2]);
            const float point[3] = {start[0] + f * (end[0] - start[0]), start[1] + f * (end[1] - start[1]), 0.0f};
            phys_ray_set_hit(wheel, &world_->fixed_body, point, kUp);
        }
    }

    void Run(float seconds)
    {
        for (int step = 0; step < static_cast<int>(seconds / 0.05f + 0.5f); step++)
        {
            TraceWheels();
            phys_world_step(0.05f);
        }
    }

    phys_body *car_ = nullptr;
    std::vector<phys_ray *> wheels_;
};
}  // namespace

TEST_F(PhysChassisTest, RestsOnItsSprings)
{
    struct Case
    {
        int wheels;
    };
    for (Case c : {Case{4}, Case{6}})
    {
        wheels_.clear();
        phys_world_clear_all();
        Build(c.wheels);
        Run(3.0f);
        // Each spring carries its share of the weight: k x compression = m g / wheels.
        float share = kCarMass * -kGravity / static_cast<float>(c.wheels);
        float compression = share / kWheelSettings[PHYS_WHEEL_STIFFNESS];
        EXPECT_NEAR(car_->position[2], kStartHeight - compression, 0.3f) << c.wheels;
        EXPECT_LT(Math_LengthVec3(car_->velocity), 1.0f) << c.wheels;
        EXPECT_NEAR(car_->axes[2][2], 1.0f, 1e-3f) << c.wheels;
        for (phys_ray *wheel : wheels_)
        {
            EXPECT_TRUE(wheel->ray_flags & PHYS_RAY_HIT);
            EXPECT_NEAR(wheel->wheel_state[PHYS_WHEEL_COMPRESSION], compression, 0.3f) << c.wheels;
            EXPECT_NEAR(wheel->wheel_state[PHYS_WHEEL_LOAD], -share, 0.05f * share) << c.wheels;
        }
    }
}

TEST_F(PhysChassisTest, DrivesForwardCoastsAndBrakes)
{
    Build(4);
    Run(1.0f);
    // Driven at 10 rad/s on wheels of radius 10: towards 100 units/s along +x.
    for (phys_ray *wheel : wheels_)
        phys_ray_set_drive(wheel, 10.0f, 1000000.0f);
    Run(2.0f);
    EXPECT_NEAR(car_->velocity[0], 100.0f, 10.0f);
    EXPECT_GT(car_->position[0], 120.0f);
    EXPECT_NEAR(car_->velocity[1], 0.0f, 1.0f);
    for (phys_ray *wheel : wheels_)
    {
        EXPECT_NEAR(wheel->wheel_state[PHYS_WHEEL_SPIN], 10.0f, 1.5f);
        EXPECT_NE(wheel->wheel_state[PHYS_WHEEL_ANGLE], 0.0f);
    }
    // Released, it rolls on.
    for (phys_ray *wheel : wheels_)
        phys_ray_set_brake(wheel, 0.0f);
    Run(0.5f);
    EXPECT_GT(car_->velocity[0], 85.0f);
    // Braked hard, friction stops it.
    for (phys_ray *wheel : wheels_)
        phys_ray_set_brake(wheel, 1000000.0f);
    Run(1.0f);
    EXPECT_LT(fabsf(car_->velocity[0]), 5.0f);
}
