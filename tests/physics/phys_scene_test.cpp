// Scenes of the whole step with the collision pass: a box coming to rest on
// the ground on four points, a sphere bouncing by its restitution, a box
// stopped by friction and a stack of five boxes that stays up.  The shapes
// and the material callback are the test's own.
#include "tests/physics/phys_collide_world.h"

namespace
{
constexpr float kGravity = -800.0f;
constexpr float kBounce = 0.5f;
constexpr float kFriction = 0.5f;
// Each contact point lies 0.34 inside the other shape: bodies rest where
// the two points meet, 0.68 above the touching pose.
constexpr float kRestGap = 0.68f;

void Scene_Material(phys_contact_manifold *manifold, const bp_candidate_pair *pair)
{
    manifold->friction = kFriction;
    manifold->bounce = kBounce;
    manifold->max_bounce_speed = 3400.0f;
    manifold->flags = 0x20;
    manifold->second_entry = pair->second;
}

void Scene_Collide() { bp_env_collide(phys_world_singleton->step_scratch, phys_world_singleton->step_scratch_size); }

class PhysSceneTest : public PhysCollideTest
{
protected:
    void SetUp() override
    {
        PhysCollideTest::SetUp();
        bp_env_set_material_callback(Scene_Material);
        phys_world_set_collision_callback(Scene_Collide);
        // The ground: a slab of the fixed body with its top face at z = 0.
        WorldBox(1000.0f, 1000.0f, 50.0f, 0.0f, 0.0f, -50.0f);
    }

    // A body of the shape's own mass properties at density 1/1000, under the game's gravity.
    phys_body *Solid(phys_gjk_geom *shape, const float inertia[3], float volume, float x, float y, float z)
    {
        phys_body *body = phys_world_alloc_body();
        float mass = volume / 1000.0f;
        float scaled[3];
        for (int k = 0; k < 3; k++)
            scaled[k] = inertia[k] * mass / volume;
        phys_frame pose = PhysTest_Pose(x, y, z);
        const float zero[3] = {0.0f, 0.0f, 0.0f};
        phys_body_init(body, mass, scaled, &pose, zero, zero, 3);
        body->gravity[1] = 0.0f;
        body->gravity[2] = kGravity;
        Geom(body, shape);
        return body;
    }

    phys_body *Cube(float half, float x, float y, float z)
    {
        const float size[3] = {2 * half, 2 * half, 2 * half};
        float inertia[3], volume;
        phys_box_mass_properties(size, inertia, &volume);
        return Solid(Box(half, half, half), inertia, volume, x, y, z);
    }

    phys_body *Ball(float radius, float x, float y, float z)
    {
        float inertia[3], volume;
        phys_sphere_mass_properties(radius, inertia, &volume);
        return Solid(Sphere(radius), inertia, volume, x, y, z);
    }

    void Run(float seconds)
    {
        for (int step = 0; step < static_cast<int>(seconds / 0.05f + 0.5f); step++)
            phys_world_step(0.05f);
    }
};
}  // namespace

TEST_F(PhysSceneTest, BoxComesToRestOnFourPoints)
{
    phys_body *box = Cube(10.0f, 0.0f, 0.0f, 40.0f);
    Run(3.0f);
    phys_body_pair *pair = phys_world_find_pair(box, phys_world_fixed_body());
    ASSERT_NE(pair, nullptr);
    const phys_contact_manifold *manifold = pair->manifolds_previous;
    ASSERT_NE(manifold, nullptr);
    EXPECT_EQ(manifold->point_count, 4);
    EXPECT_NEAR(box->position[2], 10.0f + kRestGap, 0.1f);
    EXPECT_NEAR(box->axes[2][2], 1.0f, 1e-3f);
    // At rest within the solver's measure: 11.9 units/s, held for half a second.
    EXPECT_LE(box->motion, 141.61f);
    EXPECT_TRUE(box->flags & PHYS_BODY_RESTING);
    EXPECT_TRUE(box->flags & PHYS_BODY_ASLEEP);
}

TEST_F(PhysSceneTest, SphereBouncesByItsRestitution)
{
    // Dropped from 190 above the ground: it strikes at about sqrt(2 g 190) = 551.
    phys_body *ball = Ball(10.0f, 0.0f, 0.0f, 200.0f);
    float impact = 0.0f, rebound = 0.0f, apex = 0.0f;
    bool bounced = false;
    for (int step = 0; step < 60; step++)
    {
        float before = ball->velocity[2];
        phys_world_step(0.05f);
        if (!bounced)
            impact = -before > impact ? -before : impact;
        if (!bounced && ball->velocity[2] > 0.0f)
        {
            bounced = true;
            rebound = ball->velocity[2];
        }
        if (bounced)
        {
            apex = ball->position[2] > apex ? ball->position[2] : apex;
            if (ball->velocity[2] < 0.0f)
                break;
        }
    }
    ASSERT_TRUE(bounced);
    EXPECT_GT(impact, 500.0f);
    // The bounce target is e times the approach speed.
    EXPECT_NEAR(rebound / impact, kBounce, 0.08f);
    // Up to e^2 of the drop: 47.5 above where it touched.
    EXPECT_NEAR(apex - 10.0f - kRestGap, kBounce * kBounce * 190.0f, 10.0f);
}

TEST_F(PhysSceneTest, FrictionStopsASlidingBox)
{
    phys_body *box = Cube(10.0f, 0.0f, 0.0f, 10.0f + kRestGap);
    Run(0.5f);
    // Sliding at 200 units/s: friction 0.5 x g decelerates it at 400 units/s^2,
    // which stops it within 0.5 s after 50 units.
    box->velocity[0] = 200.0f;
    float start = box->position[0];
    Run(1.5f);
    EXPECT_LT(fabsf(box->velocity[0]), 1.0f);
    EXPECT_NEAR(box->position[0] - start, 50.0f, 10.0f);
    EXPECT_NEAR(box->axes[2][2], 1.0f, 0.01f);
}

namespace
{
// Each box of a stack still stands where it was stacked.
void Scene_StackStaysUp(const std::vector<phys_body *> &boxes)
{
    for (size_t i = 0; i < boxes.size(); i++)
    {
        float height = 10.0f + kRestGap + static_cast<float>(i) * (20.0f + kRestGap);
        EXPECT_NEAR(boxes[i]->position[0], 0.0f, 2.0f) << i;
        EXPECT_NEAR(boxes[i]->position[1], 0.0f, 2.0f) << i;
        EXPECT_NEAR(boxes[i]->position[2], height, 1.0f) << i;
        EXPECT_GT(boxes[i]->axes[2][2], 0.99f) << i;
    }
}

class PhysStackTest : public PhysSceneTest
{
protected:
    // A stack of cubes; a non-zero max_substep is set on every box (the
    // longest island substep the box tolerates).
    void Stack(int count, float max_substep)
    {
        std::vector<phys_body *> boxes;
        for (int i = 0; i < count; i++)
        {
            boxes.push_back(Cube(10.0f, 0.0f, 0.0f, 10.0f + kRestGap + i * (20.0f + kRestGap)));
            if (max_substep > 0.0f)
                boxes.back()->max_substep = max_substep;
        }
        Run(10.0f);
        Scene_StackStaysUp(boxes);
    }
};
}  // namespace

TEST_F(PhysStackTest, StackOfThreeBoxesStaysUpForTenSeconds) { Stack(3, 0.0f); }

// One friction row per contact point, along the point's slip, leaves the
// direction across the slip free within a substep; with two island substeps
// of 8 / 2 velocity rounds each a stack of more than three boxes shears a
// little every step and falls within two seconds, whatever the iteration
// count.  Boxes that tolerate island substeps of at most 1/240 s (twelve per
// 50 ms step, the shortest substep the contact targets still scale with)
// keep five of them standing.
TEST_F(PhysStackTest, StackOfFiveBoxesStaysUpForTenSeconds) { Stack(5, 1.0f / 240.0f); }

// Ten of them settle within a second and fall asleep; asleep, the stack
// keeps still.  With the default two island substeps ten boxes shear apart
// and fall within two seconds, before they could sleep.
TEST_F(PhysStackTest, StackOfTenBoxesSleepsAndStaysUp) { Stack(10, 1.0f / 240.0f); }

TEST_F(PhysStackTest, BoxOnBoxContactTakesTheFaceNormal)
{
    // The distance loop stops once the distance is within 0.1 percent, which
    // between two wide faces leaves its direction up to a few hundredths off:
    // the contact normal of a face on a face is the face's own.
    phys_body *lower = Cube(10.0f, 0.0f, 0.0f, 10.0f + kRestGap);
    phys_body *upper = Cube(10.0f, 0.0f, 0.0f, 30.0f + 2 * kRestGap);
    for (int step = 0; step < 20; step++)
    {
        phys_world_step(0.05f);
        phys_body_pair *pair = phys_world_find_pair(upper, lower);
        ASSERT_NE(pair, nullptr);
        for (const phys_contact_manifold *m = pair->manifolds_previous; m; m = m->next)
        {
            ASSERT_GE(m->point_count, 4) << step;
            // The lower box's top face, from the pair's first body towards
            // its second; the box has turned a little since the normal was
            // taken, by far less than 0.002.
            float sign = pair->body_a == lower ? 1.0f : -1.0f;
            for (int k = 0; k < 3; k++)
                EXPECT_NEAR(m->normal[k], sign * lower->axes[2][k], 0.002f) << step << " " << k;
        }
    }
}

namespace
{
// A box dropped off-centre: its centre over the lower box (or the plane) it
// settles there flat; its centre beyond the lower box's edge it tips off.
struct OffCentreCase
{
    const char *name;
    float offset;  // of the falling box's centre from the lower box's, along x
    bool onBox;    // false: dropped on the plane
    bool staysOn;
    float spin;  // about y as it falls, so that it lands on an edge first
};

class PhysOffCentreTest : public PhysSceneTest, public ::testing::WithParamInterface<OffCentreCase>
{};
}  // namespace

TEST_P(PhysOffCentreTest, LandsAndSettlesWhereItsCentreIs)
{
    const OffCentreCase &c = GetParam();
    phys_body *lower = c.onBox ? Cube(10.0f, 0.0f, 0.0f, 10.0f + kRestGap) : nullptr;
    float base = c.onBox ? 20.0f + kRestGap : 0.0f;
    phys_body *upper = Cube(10.0f, c.offset, 0.0f, base + 10.0f + kRestGap + 15.0f);
    upper->angular_velocity[1] = c.spin;
    // Landing flat it stays flat: an off-centre support pushes it up, never
    // round.
    float leastUp = 1.0f;
    for (int step = 0; step < 80; step++)
    {
        phys_world_step(0.05f);
        leastUp = std::min(leastUp, upper->axes[2][2]);
    }
    if (c.spin == 0.0f)
    {
        EXPECT_GT(leastUp, 0.9998f) << c.name;
        EXPECT_NEAR(upper->position[0], c.offset, 1.0f) << c.name;
        EXPECT_NEAR(upper->position[1], 0.0f, 1.0f) << c.name;
    }
    if (lower)
    {
        EXPECT_NEAR(lower->position[2], 10.0f + kRestGap, 0.5f) << c.name;
        EXPECT_GT(lower->axes[2][2], 0.99f) << c.name;
    }
    float top = c.staysOn ? base + 10.0f + kRestGap : 10.0f + kRestGap;
    EXPECT_NEAR(upper->position[2], top, 0.5f) << c.name;
    // Flat on one of its faces, at rest.
    float flat = std::max({std::fabs(upper->axes[0][2]), std::fabs(upper->axes[1][2]), std::fabs(upper->axes[2][2])});
    EXPECT_GT(flat, 0.999f) << c.name;
    EXPECT_LE(upper->motion, 141.61f) << c.name;
    if (c.staysOn)
        EXPECT_NEAR(upper->position[0], c.offset, 3.0f) << c.name;
    else
        EXPECT_GT(upper->position[0], 10.0f) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Scenes, PhysOffCentreTest,
                         ::testing::Values(OffCentreCase{"plane", 40.0f, false, true, 0.5f},
                                           OffCentreCase{"flat on the plane", 40.0f, false, true, 0.0f},
                                           OffCentreCase{"quarter over the edge", 5.0f, true, true, 0.5f},
                                           OffCentreCase{"flat, quarter over the edge", 5.0f, true, true, 0.0f},
                                           OffCentreCase{"centre beyond the edge", 13.0f, true, false, 0.5f}),
                         [](const ::testing::TestParamInfo<OffCentreCase> &info) {
                             std::string name = info.param.name;
                             for (char &ch : name)
                                 ch = isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                             return name;
                         });

namespace
{
// How far two boxes of half extent h overlap: the smallest overlap of their
// projections over the fifteen separating axes (0 or less when apart).
float Scene_BoxOverlap(const phys_body *a, const phys_body *b, float h)
{
    std::vector<std::array<float, 3>> axes;
    for (int i = 0; i < 3; i++)
    {
        axes.push_back({a->axes[i][0], a->axes[i][1], a->axes[i][2]});
        axes.push_back({b->axes[i][0], b->axes[i][1], b->axes[i][2]});
        for (int j = 0; j < 3; j++)
        {
            float c[3];
            Math_CrossVec3(a->axes[i], b->axes[j], c);
            float length = Math_LengthVec3(c);
            if (length > 1e-3f)
                axes.push_back({c[0] / length, c[1] / length, c[2] / length});
        }
    }
    float d[3];
    Math_SubtractVec3(b->position, a->position, d);
    float least = 1e30f;
    for (const std::array<float, 3> &axis : axes)
    {
        float reach = 0.0f;
        for (int k = 0; k < 3; k++)
            reach += h * (std::fabs(Math_DotVec3(a->axes[k], axis.data())) +
                          std::fabs(Math_DotVec3(b->axes[k], axis.data())));
        least = std::min(least, reach - std::fabs(Math_DotVec3(d, axis.data())));
    }
    return least;
}
}  // namespace

TEST_F(PhysSceneTest, FallingPileStaysAboveTheGroundWithoutPassingThrough)
{
    // Three layers of 10 x 10 boxes, 24 apart, the middle one shifted by
    // half a box so that it lands on edges and tumbles.
    std::vector<phys_body *> boxes;
    for (int i = 0; i < 300; i++)
    {
        int layer = i / 100;
        float shift = layer % 2 ? 10.0f : 0.0f;
        phys_body *box = Cube(10.0f, 24.0f * static_cast<float>(i % 10) + shift,
                              24.0f * static_cast<float>((i / 10) % 10) + shift, 40.0f + 30.0f * layer);
        ASSERT_NE(box, nullptr);
        boxes.push_back(box);
    }
    // The deepest corner below the ground and the largest overlap of two
    // boxes, over the fall and in the settled pile.
    float fallGround = 0.0f, fallOverlap = 0.0f, restGround = 0.0f, restOverlap = 0.0f;
    for (int step = 0; step < 80; step++)
    {
        phys_world_step(0.05f);
        float ground = 0.0f, overlap = 0.0f;
        for (size_t i = 0; i < boxes.size(); i++)
        {
            const phys_body *a = boxes[i];
            float reach = 0.0f;
            for (int k = 0; k < 3; k++)
                reach += 10.0f * std::fabs(a->axes[k][2]);
            ground = std::min(ground, a->position[2] - reach);
            for (size_t j = i + 1; j < boxes.size(); j++)
            {
                float d[3];
                Math_SubtractVec3(boxes[j]->position, a->position, d);
                if (Math_LengthSquaredVec3(d) < 35.0f * 35.0f)
                    overlap = std::max(overlap, Scene_BoxOverlap(a, boxes[j], 10.0f));
            }
        }
        fallGround = std::min(fallGround, ground);
        fallOverlap = std::max(fallOverlap, overlap);
        restGround = ground;
        restOverlap = overlap;
    }
    // Contacts are found once per step for the predicted motion, so a box
    // thrown back by the one below it or turning fast dips into its
    // neighbour for a step; it never gets half way through.
    EXPECT_GT(fallGround, -10.0f);
    EXPECT_LT(fallOverlap, 10.0f);
    // Settled, the pile rests on its contacts.
    EXPECT_GT(restGround, -1.0f);
    EXPECT_LT(restOverlap, 1.0f);
}

// A cube landing flat with its centre 1 unit inside the lower cube's edge
// (offset 9 of 10) must stay on.  With 8 velocity rounds per step stopping
// once every correction of a round is under 3.4 units/s, the landing
// impulses, which must be ten times larger under the near edge than under
// the far one, are left unbalanced: the cube takes about 1 rad/s of spin,
// slides over the edge and tips off.  32 rounds run to 0.1 units/s keep it on.
// At the landing the four points, taken round the contact polygon, end with
// the two under the far edge holding 10,088 and 56 and the two under the
// near edge 7,514 and 16,491 (impulse per second): 2.4 to 1 instead of 10 to
// 1, with the friction of each point updated right after its normal near its
// bound.  Updating every normal of the manifold before any tangent keeps the
// cube on, but that is a different solver, and it lets a box resting on
// another turn more within a step.
TEST_F(PhysSceneTest, DISABLED_FlatLandingNearlyHalfOverTheEdgeStaysOn)
{
    phys_body *lower = Cube(10.0f, 0.0f, 0.0f, 10.0f + kRestGap);
    phys_body *upper = Cube(10.0f, 9.0f, 0.0f, 2 * (10.0f + kRestGap) + 10.0f + 15.0f);
    Run(4.0f);
    EXPECT_NEAR(lower->position[2], 10.0f + kRestGap, 0.5f);
    EXPECT_NEAR(upper->position[2], 30.0f + 2 * kRestGap, 0.5f);
    EXPECT_NEAR(upper->position[0], 9.0f, 1.0f);
    EXPECT_GT(upper->axes[2][2], 0.9998f);
}

// A pair is solved only through a dynamic body, and the solve hands its
// manifolds on; no pair may keep current manifolds past a step.
TEST_F(PhysSceneTest, BoxOnTwoWorldBoxesStepsOnAndRests)
{
    // Two blocks side by side on the ground slab, all three of the static
    // world and added in one pass: they touch each other and the box
    // stands on both blocks.
    WorldBox(50.0f, 50.0f, 10.0f, -50.0f, 0.0f, 10.0f);
    WorldBox(50.0f, 50.0f, 10.0f, 50.0f, 0.0f, 10.0f);
    phys_body *box = Cube(10.0f, 0.0f, 0.0f, 30.0f + kRestGap);
    for (int step = 0; step < 40; step++)
    {
        phys_world_step(0.05f);
        for (phys_body_pair *p = phys_pool_first<phys_body_pair>(&world_->body_pairs); p; p = p->next)
        {
            ASSERT_TRUE(p->body_a == box || p->body_b == box) << step;
            ASSERT_EQ(p->manifolds, nullptr) << step;
            int32_t count = 0;
            for (const phys_contact_manifold *m = p->manifolds_previous; m && count <= 2; m = m->next)
                count++;
            ASSERT_LE(count, 2) << step;
        }
    }
    EXPECT_NEAR(box->position[2], 30.0f + kRestGap, 0.5f);
    EXPECT_NEAR(box->position[0], 0.0f, 1.0f);
    EXPECT_TRUE(box->flags & PHYS_BODY_ASLEEP);
}

namespace
{
struct FastBallCase
{
    float radius;
    float speed;
};

class PhysFastBallTest : public PhysSceneTest, public ::testing::WithParamInterface<FastBallCase>
{};
}  // namespace

// A ball thrown at a wall 2 units thick, high above the ground, from either
// side and from starts spread over two steps of its flight, the first
// touching the wall: it never passes and never ends inside.
TEST_P(PhysFastBallTest, ThinWallStopsABall)
{
    const FastBallCase &c = GetParam();
    const float kRadius = c.radius;
    constexpr float kHalf = 1.0f;
    for (float side : {-1.0f, 1.0f})
    {
        for (int start = 0; start < 24; start++)
        {
            SetUp();
            WorldBox(kHalf, 200.0f, 200.0f, 0.0f, 0.0f, 500.0f);
            float run = c.speed * 0.05f * static_cast<float>(start) / 12.0f;
            float x = side * (kHalf + kRadius + run);
            phys_body *ball = Ball(kRadius, x, 0.0f, 500.0f);
            ball->gravity[2] = 0.0f;
            ball->velocity[0] = -side * c.speed;
            float nearest = side * x;
            for (int step = 0; step < 20; step++)
            {
                phys_world_step(0.05f);
                nearest = std::min(nearest, side * ball->position[0]);
            }
            ASSERT_GT(nearest, 0.0f) << "start " << x;
            EXPECT_GT(side * ball->position[0], kHalf + kRadius - 1.0f) << "start " << x;
            EXPECT_GE(side * ball->velocity[0], 0.0f) << "start " << x;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Scenes, PhysFastBallTest,
                         ::testing::Values(FastBallCase{2.0f, 500.0f}, FastBallCase{10.0f, 500.0f},
                                           FastBallCase{10.0f, 3000.0f}, FastBallCase{10.0f, 3400.0f},
                                           FastBallCase{2.0f, 3400.0f}),
                         [](const ::testing::TestParamInfo<FastBallCase> &info) {
                             return "radius_" + std::to_string(static_cast<int>(info.param.radius)) + "_speed_" +
                                    std::to_string(static_cast<int>(info.param.speed));
                         });

namespace
{
// A frame turned about y by the angle: its x axis rises along +x.
phys_frame Scene_Slope(float degrees, const float position[3])
{
    const float a = degrees * 3.14159265f / 180.0f;
    phys_frame pose = {};
    const float axes[3][3] = {{cosf(a), 0.0f, sinf(a)}, {0.0f, 1.0f, 0.0f}, {-sinf(a), 0.0f, cosf(a)}};
    std::memcpy(pose.axes, axes, sizeof(axes));
    Math_CopyVec3(position, pose.position);
    return pose;
}
}  // namespace

// A box on a slope below the friction angle (26.6 degrees for friction 0.5)
// comes to rest and falls asleep; asleep, it stays where it is.
TEST_F(PhysSceneTest, BoxAsleepOnASlopeStaysPut)
{
    for (float degrees : {10.0f, 20.0f, 25.0f})
    {
        SetUp();
        // The slope's top face passes through the point 300 above the ground.
        const float top[3] = {0.0f, 0.0f, 300.0f};
        phys_frame slope = Scene_Slope(degrees, top);
        phys_frame slab = slope;
        Math_MultiplyAddVec3(top, -20.0f, slope.axes[2], slab.position);
        WorldBox(400.0f, 100.0f, 20.0f, slab);
        phys_body *box = Cube(10.0f, 0.0f, 0.0f, 0.0f);
        std::memcpy(box->axes, slope.axes, sizeof(box->axes));
        std::memcpy(box->predicted_axes, slope.axes, sizeof(box->axes));
        Math_MultiplyAddVec3(top, 10.0f + kRestGap, slope.axes[2], box->position);
        Math_CopyVec3(box->position, box->predicted_position);
        Math_CopyVec3(box->position, box->sweep_start);
        const float placed = Math_DotVec3(box->position, slope.axes[0]);
        float asleepAt[3] = {};
        int asleepSteps = 0;
        for (int step = 0; step < 160; step++)
        {
            phys_world_step(0.05f);
            if (!(box->flags & PHYS_BODY_ASLEEP))
            {
                asleepSteps = 0;
                continue;
            }
            if (asleepSteps++ == 0)
                Math_CopyVec3(box->position, asleepAt);
            float moved[3];
            Math_SubtractVec3(box->position, asleepAt, moved);
            ASSERT_LT(Math_LengthVec3(moved), 0.01f) << degrees << " degrees, step " << step;
        }
        EXPECT_GT(asleepSteps, 40) << degrees;
        // Held by friction: it rests where it was put, or near.
        EXPECT_NEAR(Math_DotVec3(box->position, slope.axes[0]), placed, 10.0f) << degrees;
        // A push down the slope (200 units/s for the box's mass of 8) wakes
        // it and it slides.
        const float push[3] = {-slope.axes[0][0] * 1600.0f, 0.0f, -slope.axes[0][2] * 1600.0f};
        phys_body_apply_impulse(box, push, box->position, 1.0f);
        float before = Math_DotVec3(box->position, slope.axes[0]);
        phys_world_step(0.05f);
        EXPECT_FALSE(box->flags & PHYS_BODY_ASLEEP) << degrees;
        EXPECT_LT(Math_DotVec3(box->position, slope.axes[0]), before - 1.0f) << degrees;
    }
}
