// Buoyancy: the sampling grid over a body's box, the impulses at the sample
// points, the float-time fade, the floating hold, boats' thrust, and a body
// floating on the water grid of a map file.
#include "physobjects/phys_obj_local.h"
#include "tests/physobjects/phys_test_start.h"
#include "tests/physobjects/phys_test_records.h"

#include "collision/collision.h"
#include "effects/effects.h"
#include "tests/support/collision_maps.h"
#include "tests/support/error_capture.h"
#include "tools/writers/bsp_writer.h"
#include "universal/com_memory.h"
#include "universal/dvar.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

namespace
{
constexpr float kWater = 100.0f;
constexpr float kDt = 0.05f;
constexpr int32_t kNow = 500000;

void Identity(phys_frame *frame)
{
    std::memset(frame, 0, sizeof(*frame));
    for (int k = 0; k < 3; k++)
        frame->axes[k][k] = 1.0f;
}

// One block of water 100 high around the origin (blocks -2..1 on each axis).
void FlatWater(float height)
{
    if (!com_hunk.base)
        Hunk_CreateMain();
    const int32_t bounds[4] = {-2, -2, 2, 2};
    WaterGridEntry entries[16];
    for (WaterGridEntry &entry : entries)
        entry = {int16_t(height), 0, 0, {0, 0, 0, 0}};
    Water_SetMapGrid(bounds, entries, 16);
}

// An engine body of mass 1 and a record over a box of the given half sizes
// centred on the body.
struct FloatingBox
{
    phys_body body = {};
    gjk_aabb_t box;
    PhysBody record = {};

    FloatingBox(const float half[3], const float centre[3])
    {
        for (int k = 0; k < 3; k++)
        {
            body.axes[k][k] = 1.0f;
            body.position[k] = centre[k];
            box.halfExtents[k] = half[k];
            body.inverse_inertia[k] = 1.0f;
        }
        body.inverse_mass = 1.0f;
        box.compute_local_bounds();
        record.body = &body;
        record.geometry = &box;
        Identity(&record.localFrame);
        record.buoyancy = 880;
        record.floatStartTime = -1;
        record.nextRippleTime = -1;
        PhysBody_UpdateGeometryTransform(&record);
    }
};

class PhysBuoyancyTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Phys_RegisterDvars();
        savedTime_ = physGlob.lastStepTime;
        physGlob.lastStepTime = kNow;
        FlatWater(kWater);
    }
    void TearDown() override
    {
        physGlob.lastStepTime = savedTime_;
        Dvar_AssignBoolByName("phys_buoyancyFastComputation", false);
        Water_ClearMapGrid();
        phys_test::ClearTestRecords();
    }
    int32_t savedTime_ = 0;
};

TEST(PhysBuoyancySampling, PointsPerAxis)
{
    struct Case
    {
        float size;
        float cell;
        int32_t points;
    } cases[] = {
        {30.0f, 400.0f, 2},                                           // one division: a 30-unit cube has 8 points
        {900.0f, 400.0f, 3},                                          // two divisions along a 900-unit length
        {100.0f, 20.0f, 6},                                           // a water volume's 20-unit cells
        {400.0f, 400.0f, 2}, {800.0f, 400.0f, 3}, {0.0f, 400.0f, 0},  // a flat box gives no samples
    };
    for (const Case &c : cases)
        EXPECT_EQ(Phys_BuoyancySampleCount(c.size, c.cell), c.points) << c.size << " / " << c.cell;
}

TEST_F(PhysBuoyancyTest, ASubmergedBoxTakesItsWholeBuoyancy)
{
    const float half[3] = {15, 15, 15};
    const float centre[3] = {10, 20, 50};
    FloatingBox box(half, centre);
    EXPECT_TRUE(Phys_ApplyBuoyancy(&box.body, kDt, box.record.geometry, &box.record));
    // Eight points of 880 / 8 each, applied in full; at rest no drag.
    EXPECT_NEAR(box.body.force[2], 880.0f * kDt, 1e-3f);
    EXPECT_NEAR(box.body.force[0], 0.0f, 1e-4f);
    for (int k = 0; k < 3; k++)
        EXPECT_NEAR(box.body.torque[k], 0.0f, 1e-2f);
    EXPECT_EQ(box.body.gravity[2], -800.0f);
    // Floating began within the float-time variance before now.
    EXPECT_LE(box.record.floatStartTime, kNow);
    EXPECT_GT(box.record.floatStartTime, kNow - 30000);
    EXPECT_GE(box.record.nextRippleTime, kNow + 3000);
    EXPECT_LT(box.record.nextRippleTime, kNow + 5000);
    EXPECT_TRUE(box.body.flags & PHYS_BODY_NO_SLEEP);
}

TEST_F(PhysBuoyancyTest, PointsAboveTheSurfaceTakeAPart)
{
    // A 30-unit cube with its lower four points under water; the upper four
    // lie above the surface by the given height.
    struct Case
    {
        float above;
        float eighths;
    } cases[] = {{2.5f, 4 + 4 * 0.75f}, {5.0f, 4 + 4 * 0.5f}, {10.0f, 4 + 4 * 0.5f}, {26.0f, 4 + 4 * 0.5f}};
    for (const Case &c : cases)
    {
        const float half[3] = {15, 15, 15};
        const float centre[3] = {0, 0, kWater + c.above - 15.0f};
        FloatingBox box(half, centre);
        EXPECT_TRUE(Phys_ApplyBuoyancy(&box.body, kDt, box.record.geometry, &box.record));
        EXPECT_NEAR(box.body.force[2], 110.0f * c.eighths * kDt, 1e-3f) << c.above;
    }
}

TEST_F(PhysBuoyancyTest, TheFloatTimeFadesTheLift)
{
    const float half[3] = {15, 15, 15};
    const float centre[3] = {0, 0, 50};
    struct Case
    {
        int32_t past;  // ms since the float time ran out
        float lift;
        bool inWater;
    } cases[] = {
        {0, 1.0f, true}, {5000, 0.5f, true}, {9999, 0.0001f, true}, {10000, 0.0f, false}, {20000, 0.0f, false}};
    for (const Case &c : cases)
    {
        FloatingBox box(half, centre);
        box.record.floatStartTime = kNow - 180000 - c.past;
        EXPECT_EQ(Phys_ApplyBuoyancy(&box.body, kDt, box.record.geometry, &box.record), c.inWater) << c.past;
        EXPECT_NEAR(box.body.force[2], 880.0f * c.lift * kDt, 1e-3f) << c.past;
        EXPECT_EQ(PhysBody_FloatTimeExpired(&box.record), c.past > 0);
    }
}

TEST_F(PhysBuoyancyTest, AFloatingBodyIsHeldAndDamped)
{
    const float half[3] = {15, 15, 15};
    const float centre[3] = {0, 0, 500};  // far above the water: the counter decides
    FloatingBox box(half, centre);
    box.record.floatCounter = 3;
    box.body.velocity[2] = -40.0f;
    box.body.angular_velocity[0] = 2.0f;
    box.body.inverse_inertia[0] = 0.5f;
    box.body.gravity[2] = -800.0f;
    EXPECT_TRUE(Phys_ApplyBuoyancy(&box.body, kDt, box.record.geometry, &box.record));
    EXPECT_EQ(box.body.gravity[2], 0.0f);
    EXPECT_FLOAT_EQ(box.body.force[2], -10.0f * kDt * -40.0f);
    EXPECT_FLOAT_EQ(box.body.torque[0], -10.0f * kDt * (2.0f / 0.5f));
    EXPECT_TRUE(PhysBody_IsFloating(&box.record));
}

TEST_F(PhysBuoyancyTest, WaterDragCountsTheVerticalVelocityTwice)
{
    const float half[3] = {15, 15, 15};
    const float centre[3] = {0, 0, 50};
    FloatingBox box(half, centre);
    box.body.velocity[0] = 10.0f;
    box.body.velocity[2] = 4.0f;
    Phys_ApplyBuoyancy(&box.body, kDt, box.record.geometry, &box.record);
    // phys_waterDragLinear -1.
    EXPECT_NEAR(box.body.force[0], -kDt * 10.0f, 1e-4f);
    EXPECT_NEAR(box.body.force[2], 880.0f * kDt - kDt * 8.0f, 1e-3f);
}

TEST_F(PhysBuoyancyTest, TheCounterRisesInWaterAndFallsOutOfIt)
{
    const float half[3] = {15, 15, 15};
    const float centre[3] = {0, 0, 50};
    FloatingBox box(half, centre);
    for (int i = 0; i < 12; i++)
        Phys_UpdateBodyBuoyancy(&box.body, kDt, &box.record);
    EXPECT_EQ(box.record.floatCounter, 10);
    // Out of the water a body that is no longer floating loses the count.
    box.record.floatCounter = 0;
    box.body.position[2] = 1000.0f;
    Phys_UpdateBodyBuoyancy(&box.body, kDt, &box.record);
    EXPECT_EQ(box.record.floatCounter, 0);
    EXPECT_FALSE(PhysBody_IsFloating(&box.record));
    PhysBody_ResetFloatState(&box.record);
    EXPECT_EQ(box.record.floatStartTime, 1);
}

TEST_F(PhysBuoyancyTest, FastComputationUsesTheEightCorners)
{
    // A 900-unit long box over water 100 high except in its last block
    // column (x 400..800), which has the height 0.  Points take the height of
    // their quadrant's corner: those at x >= 0 lie far above the low corner
    // and take half.  Full sampling has 3 x 2 x 2 points, 8 of them at
    // x >= 0; the fast computation takes the 8 corners, 4 of them there.
    const int32_t bounds[4] = {-2, -2, 2, 2};
    WaterGridEntry entries[16];
    for (int i = 0; i < 16; i++)
        entries[i] = {int16_t(i % 4 == 3 ? 0 : 100), 0, 0, {0, 0, 0, 0}};
    Water_SetMapGrid(bounds, entries, 16);
    const float half[3] = {450, 15, 15};
    const float centre[3] = {0, 0, 75};
    for (bool fast : {false, true})
    {
        Dvar_AssignBoolByName("phys_buoyancyFastComputation", fast);
        FloatingBox box(half, centre);
        EXPECT_TRUE(Phys_ApplyBuoyancy(&box.body, kDt, box.record.geometry, &box.record));
        const float lift = fast ? (4 + 4 * 0.5f) / 8.0f : (4 + 8 * 0.5f) / 12.0f;
        EXPECT_NEAR(box.body.force[2], 880.0f * lift * kDt, 1e-3f) << fast;
    }
}

TEST_F(PhysBuoyancyTest, GravityAndBuoyancyScales)
{
    const float half[3] = {15, 15, 15};
    const float centre[3] = {0, 0, 500};
    FloatingBox box(half, centre);
    PhysBody_SetGravityScale(&box.record, 0.5f);
    EXPECT_EQ(box.body.gravity[2], -400.0f);
    PhysBody_SetBuoyancyScale(&box.record, 1.1f);
    EXPECT_EQ(box.record.buoyancy, 880);
    PhysBody_SetFloatStartTime(&box.record, -1);
    EXPECT_FALSE(PhysBody_FloatTimeExpired(&box.record));
    EXPECT_EQ(PhysBody_GetFloatStartTime(&box.record), -1);
}

TEST_F(PhysBuoyancyTest, BoatsDriveOnWaterBelowTheirTopSpeed)
{
    PhysVehicleTuning tuning = {};
    const float boxMin[3] = {-50, -20, -10};
    const float boxMax[3] = {50, 20, 10};
    for (int k = 0; k < 3; k++)
    {
        tuning.buoyancyboxMin[k] = boxMin[k];
        tuning.buoyancyboxMax[k] = boxMax[k];
    }
    tuning.waterSpeedMax = 400.0f;
    tuning.waterAccelMax = 30.0f;
    tuning.waterTurnAccel = 8.0f;
    const float half[3] = {50, 20, 10};
    const float centre[3] = {0, 0, kWater - 20.0f};  // under water
    struct Case
    {
        float speed;
        float thrust;  // the share of the largest acceleration
    } cases[] = {{0.0f, 1.0f}, {100.0f, 0.75f}, {400.0f, 0.0f}, {-400.0f, 0.0f}, {800.0f, 0.0f}};
    for (const Case &c : cases)
    {
        FloatingBox boat(half, centre);
        PhysVehicle vehicle = {};
        vehicle.tuning = &tuning;
        vehicle.throttle = 1.0f;
        vehicle.steer = 0.5f;
        vehicle.forwardSpeed = c.speed;
        boat.record.vehicle = &vehicle;
        phys_test::ListTestRecord(0, &boat.record);
        Phys_ApplyVehicleBuoyancy(&boat.body, kDt, tuning.buoyancyboxMin, tuning.buoyancyboxMax);
        // Submerged, the lift is the whole buoyancy; the thrust runs along
        // the first axis and the turning couple spins about z.
        EXPECT_NEAR(boat.body.force[2], 880.0f * kDt, 1e-2f) << c.speed;
        EXPECT_NEAR(boat.body.force[0], 30.0f * c.thrust, 1e-3f) << c.speed;
        const float u = 0.5f * c.thrust * 8.0f * 0.5f;
        EXPECT_NEAR(boat.body.torque[2], 2.0f * u * 20.0f, 1e-3f) << c.speed;
        EXPECT_EQ(boat.record.floatCounter, 1);
        phys_test::ClearTestRecords();
    }
}

TEST_F(PhysBuoyancyTest, FramedBodiesCountTheirTimeInWater)
{
    const float half[3] = {15, 15, 15};
    const float centre[3] = {0, 0, kWater + 19.0f};  // bottom 4 above the water
    FloatingBox box(half, centre);
    phys_test::ListTestRecord(2, &box.record);
    Phys_UpdateKinematicFloat(&box.body);
    EXPECT_EQ(box.record.floatCounter, 1);
    box.body.position[2] = kWater + 21.0f;
    Phys_UpdateKinematicFloat(&box.body);
    EXPECT_EQ(box.record.floatCounter, 0);
}

// --- A boat on the water grid of a map file -----------------------------------------------

class PhysFloatOnMapTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        phys_test::StartPhysicsOnce();
        home_ = TestCm_StartTempMapFolder("physfloat", "mods/physfloat");
    }
    void TearDown() override
    {
        Com_ClearWorldInUse();
        TestCm_EndTempMapFolder(home_);
    }
    void LoadMap(const TestBspMap &map)
    {
        const std::string path = "maps/mp/physfloat.mapbsp";
        ASSERT_TRUE(TestBsp_WriteFile(home_ + "/mods/physfloat/" + path, TestBsp_BuildFile(map)));
        ASSERT_FALSE(Test_CaptureError([&] {
                         Com_ReadBspFile(path.c_str());
                         int32_t checksum = -1;
                         CM_LoadMap(path.c_str(), &checksum);
                         Com_LoadWorld(path.c_str());
                     }).raised);
    }
    // Drops a 30-unit crate of a floating preset from 20 units above z 64
    // and runs the world for three seconds; the body record as it was then.
    PhysBody Drop(float *finalZ, float *finalSpeed)
    {
        PhysPreset preset = {};
        preset.mass = 0.05f;  // 50 units of preset mass
        preset.friction = 0.5f;
        preset.bounce = 0.1f;
        preset.canFloat = 1;
        const float mins[3] = {-15, -15, -15};
        const float maxs[3] = {15, 15, 15};
        const float position[3] = {0, 0, 64.0f + 20.0f + 15.0f};
        const float unit[4] = {0, 0, 0, 1};
        const float still[3] = {0, 0, 0};
        gjk_aabb_t *box = Phys_CreateBoxGeomFromBounds(mins, maxs, nullptr, 0, false);
        PhysBody *record = Phys_CreateBodyFromPreset(0, position, unit, still, &preset, box, -1);
        EXPECT_NE(record, nullptr);
        if (!record)
            return {};
        EXPECT_EQ(record->buoyancy, 880);
        // The server's frames: the world steps and every body's update
        // floats it.
        int32_t time = physGlob.lastStepTime;
        for (int frame = 0; frame < 60; frame++)
        {
            time += 50;
            Phys_RunFrame(time);
        }
        const phys_body *body = record->body;
        *finalZ = body->position[2];
        *finalSpeed = std::sqrt(body->velocity[0] * body->velocity[0] + body->velocity[1] * body->velocity[1] +
                                body->velocity[2] * body->velocity[2]);
        const PhysBody copy = *record;
        Phys_ReleaseBody(0, record);
        return copy;
    }
    std::string home_;
};

TEST_F(PhysFloatOnMapTest, ACrateFloatsAtTheHeightOfTheMapFilesWater)
{
    TestBspMap wet = TestBsp_BoxRoom();
    wet.waterBounds = {-1, -1, 1, 1};  // 800 x 800 units of water at 64
    wet.waterHeights = {64, 64, 64, 64};
    LoadMap(wet);
    ASSERT_EQ(Water_GetSurfaceHeight(std::array<float, 3>{0, 0, 0}.data()), 64.0f);
    float z = 0.0f;
    float speed = 0.0f;
    const PhysBody record = Drop(&z, &speed);
    EXPECT_TRUE(PhysBody_IsFloating(&record));
    // It came to rest in the water's surface, its centre within its own
    // height of the water, and stays there.
    EXPECT_NEAR(z, 64.0f, 20.0f);
    EXPECT_LT(speed, 1.0f);
}

TEST_F(PhysFloatOnMapTest, WithoutAWaterGridTheCrateFalls)
{
    LoadMap(TestBsp_BoxRoom());
    float z = 0.0f;
    float speed = 0.0f;
    const PhysBody record = Drop(&z, &speed);
    EXPECT_FALSE(PhysBody_IsFloating(&record));
    // It falls through z 64 and comes to rest on the floor (top at z 0).
    EXPECT_NEAR(z, 15.0f, 1.0f);
    EXPECT_LT(speed, 1.0f);
}
}  // namespace
