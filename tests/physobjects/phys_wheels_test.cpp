// The wheel probes through the server trace on a small map (ground, ice, a
// start in solid, air) with the grip of each surface and the weakening of a
// floating vehicle's drive, and the contact material of each kind of pair.
#include "physobjects/phys_obj_local.h"
#include "tests/physobjects/phys_test_records.h"

#include "collision/collision.h"
#include "tests/support/collision_maps.h"
#include "tests/support/error_capture.h"
#include "tools/writers/bsp_writer.h"
#include "universal/com_memory.h"
#include "universal/dvar.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

namespace
{
constexpr int32_t kIceFlags = 12 << 20;

void StartPhysics()
{
    static bool started = false;
    if (!started)
        Phys_Init();
    started = true;
}

class PhysWheelTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        StartPhysics();
        home_ = TestCm_StartTempMapFolder("physwheel", "mods/physwheel");
        // The box room (stone floor at z 0) with a block of ice on the floor:
        // x 100..200, y -50..50, z 0..8.
        TestBspMap map = TestBsp_BoxRoom();
        map.materials.push_back({"ice", kIceFlags, TEST_CONTENTS_SOLID});
        map.brushes.push_back({{100, -50, 0}, {200, 50, 8}, 1, {}, 0});
        const std::string path = "maps/mp/physwheel.mapbsp";
        ASSERT_TRUE(TestBsp_WriteFile(home_ + "/mods/physwheel/" + path, TestBsp_BuildFile(map)));
        ASSERT_FALSE(Test_CaptureError([&] {
                         Com_ReadBspFile(path.c_str());
                         int32_t checksum = -1;
                         CM_LoadMap(path.c_str(), &checksum);
                         CM_BuildSectorTree();
                     }).raised);

        for (int k = 0; k < 3; k++)
            body_.axes[k][k] = 1.0f;
        body_.position[2] = 50.0f;
        // Rays 40 long each way from their centre, straight down; ray 3
        // lies wholly inside the ice, 3 each way from z 4.
        const float origins[6][3] = {{0, 0, -20}, {150, 0, -20}, {0, 0, 0}, {150, 0, -46}, {-100, 0, 100}, {0, 0, 0}};
        const float down[3] = {0, 0, -1};
        const float axle[3] = {0, 1, 0};
        const float settings[PHYS_WHEEL_SETTINGS] = {};
        for (int wheel = 0; wheel < 6; wheel++)
            phys_ray_init(&rays_[wheel], origins[wheel], down, axle, wheel == 3 ? 3.0f : 40.0f, settings);
        vehicle_.wheels[0] = &rays_[0];  // on the stone floor
        vehicle_.wheels[1] = &rays_[1];  // on the ice
        vehicle_.wheels[3] = &rays_[3];  // starts inside the ice
        vehicle_.wheels[4] = &rays_[4];  // in the air
        vehicle_.frictionFront = 2.0f;   // side grip
        vehicle_.frictionRear = 3.0f;    // rolling grip
        // A vehicle with a water drive: its wheels weaken while it floats.
        tuning_.waterSpeedMax = 1.0f;
        vehicle_.entityNum = 5;
        vehicle_.tuning = &tuning_;
        for (int32_t &surface : vehicle_.wheelSurfaces)
            surface = -1;
        phys_ray_set_drive(&rays_[0], 5.0f, 10.0f);
        phys_ray_set_drive(&rays_[1], 5.0f, 10.0f);
        phys_ray_set_brake(&rays_[1], 1.0f);
        phys_ray_set_drive(&rays_[3], 5.0f, 20.0f);
        phys_ray_set_drive(&rays_[4], 5.0f, 30.0f);
        record_.body = &body_;
        record_.vehicle = &vehicle_;
        phys_test::ListTestRecord(0, &record_);
    }
    void TearDown() override
    {
        phys_test::ClearTestRecords();
        TestCm_EndTempMapFolder(home_);
    }
    float Strength(int wheel) const
    {
        float speed = 0.0f;
        float strength = 0.0f;
        phys_ray_get_drive(&rays_[wheel], &speed, &strength);
        return strength;
    }

    std::string home_;
    phys_body body_ = {};
    phys_ray rays_[6] = {};
    PhysVehicleTuning tuning_ = {};
    PhysVehicle vehicle_ = {};
    PhysBody record_ = {};
};

TEST_F(PhysWheelTest, WheelsTouchTheGroundStrictlyInsideTheirSegment)
{
    Phys_RunBodyProbes();
    // The floor under wheel 0: stone (surface type 5, scale 1).
    EXPECT_TRUE(rays_[0].ray_flags & PHYS_RAY_HIT);
    EXPECT_EQ(rays_[0].body_b, phys_world_fixed_body());
    EXPECT_NEAR(rays_[0].hit_point[2], 0.0f, 0.2f);
    EXPECT_FLOAT_EQ(rays_[0].hit_normal[2], 1.0f);
    EXPECT_FLOAT_EQ(rays_[0].settings[PHYS_WHEEL_ROLLING_GRIP], 3.0f);
    EXPECT_FLOAT_EQ(rays_[0].settings[PHYS_WHEEL_SIDE_GRIP], 2.0f);
    // The ice under wheel 1: 0.4 of the vehicle's grip.
    EXPECT_TRUE(rays_[1].ray_flags & PHYS_RAY_HIT);
    EXPECT_NEAR(rays_[1].hit_point[2], 8.0f, 0.2f);
    EXPECT_FLOAT_EQ(rays_[1].settings[PHYS_WHEEL_ROLLING_GRIP], 0.4f * 3.0f);
    EXPECT_FLOAT_EQ(rays_[1].settings[PHYS_WHEEL_SIDE_GRIP], 0.4f * 2.0f);
    // A start inside the ice and a ray in the air touch nothing.
    EXPECT_FALSE(rays_[3].ray_flags & PHYS_RAY_HIT);
    EXPECT_EQ(rays_[3].body_b, nullptr);
    EXPECT_FALSE(rays_[4].ray_flags & PHYS_RAY_HIT);
    const int32_t surfaces[6] = {5, 12, -1, 0, 0, -1};
    for (int wheel = 0; wheel < 6; wheel++)
        EXPECT_EQ(vehicle_.wheelSurfaces[wheel], surfaces[wheel]) << wheel;
    // Not floating: the drive stays.
    EXPECT_FLOAT_EQ(Strength(0), 10.0f);
}

TEST_F(PhysWheelTest, AFloatingVehicleWithTwoWheelsDownDrivesWeakerEveryPass)
{
    record_.floatCounter = 1;
    Phys_RunBodyProbes();
    EXPECT_FLOAT_EQ(Strength(0), 1.0f);
    EXPECT_FLOAT_EQ(Strength(1), 10.0f);  // braked: left alone
    EXPECT_FLOAT_EQ(Strength(3), 2.0f);
    EXPECT_FLOAT_EQ(Strength(4), 3.0f);
    Phys_RunBodyProbes();
    EXPECT_FLOAT_EQ(Strength(0), 0.1f);
    // Without a water drive the drive is not weakened.
    tuning_.waterSpeedMax = 0.0f;
    Phys_RunBodyProbes();
    EXPECT_FLOAT_EQ(Strength(0), 0.1f);
}

TEST_F(PhysWheelTest, BodiesWithoutProbesAreSkipped)
{
    body_.flags |= PHYS_ENGINE_NO_PROBES;
    Phys_RunBodyProbes();
    EXPECT_FALSE(rays_[0].ray_flags & PHYS_RAY_HIT);
    EXPECT_EQ(vehicle_.wheelSurfaces[0], -1);
    body_.flags = 0;
    record_.vehicle = nullptr;
    Phys_ProbeVehicleWheels(&record_);
    EXPECT_EQ(vehicle_.wheelSurfaces[0], -1);
}

// --- Contact materials ------------------------------------------------------------------

TEST(PhysContactMaterialTest, EachKindOfPair)
{
    StartPhysics();
    phys_body bodyA = {};
    phys_body bodyB = {};
    PhysVehicle vehicle = {};
    PhysBody a = {};
    a.body = &bodyA;
    a.friction = 0.2f;
    a.bounce = 0.3f;
    PhysBody b = {};
    b.body = &bodyB;
    b.friction = 0.6f;
    b.bounce = 0.5f;
    phys_test::ListTestRecord(0, &a);
    phys_test::ListTestRecord(0, &b);
    bp_geom_inst first = {};
    first.owner = &bodyA;
    first.material = 31;
    bp_geom_inst second = {};
    second.owner = &bodyB;
    second.material = 31;
    bp_geom_inst world = {};
    world.owner = phys_world_fixed_body();
    world.material = 19;  // snow: friction 0.5, restitution 0.2
    struct Case
    {
        const char *name;
        bool vehicle;
        bp_geom_inst *other;
        float friction;
        float bounce;
        uint32_t flags;
    } cases[] = {
        {"two bodies", false, &second, 0.4f, 0.4f, 0x20},
        {"a body on snow", false, &world, 0.2f * 0.5f, 0.3f * 0.2f, 0x20},
        {"a vehicle on a body", true, &second, 0.1f, 0.5f, 0x21},
        {"a vehicle on snow", true, &world, 0.1f, 0.5f, 0x21},
    };
    for (const Case &c : cases)
    {
        a.vehicle = c.vehicle ? &vehicle : nullptr;
        bp_candidate_pair pair = {};
        pair.first = &first;
        pair.second = c.other;
        phys_contact_manifold manifold = {};
        Phys_ContactMaterial(&manifold, &pair);
        EXPECT_FLOAT_EQ(manifold.friction, c.friction) << c.name;
        EXPECT_FLOAT_EQ(manifold.bounce, c.bounce) << c.name;
        EXPECT_EQ(manifold.flags, c.flags) << c.name;
        EXPECT_EQ(manifold.max_bounce_speed, 3400.0f) << c.name;
        EXPECT_EQ(manifold.second_entry, c.other) << c.name;
    }
    phys_test::ClearTestRecords();
}
}  // namespace
