// Seats, the control helpers and driven movement: seat validity, the
// flip-over eject, a ground driver's accelerations and body jolts, the
// plane's stick and flight, and a tank in a room with a wall, an 18-unit
// step and a ramp.
#include "tests/vehicles/veh_test_fixture.h"

#include "collision/collision.h"
#include "game/game.h"
#include "tools/writers/bsp_writer.h"
#include "universal/com_math.h"
#include "universal/dvar.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace
{
std::vector<std::pair<int, std::string>> g_ejected;

void RecordEject(int player, const char *reason) { g_ejected.emplace_back(player, reason); }

class VehicleMove : public VehicleTest
{
protected:
    void TearDown() override
    {
        VEH_SetEjectOccupantCallback(nullptr);
        if (mounted_)
            mount_.Unmount();
        VehicleTest::TearDown();
    }

    // A definition from the keys, and a record of it for entity 100 at the point.
    VehicleState *Vehicle(const std::string &keys, float x = 0.0f, float y = 0.0f, float z = 0.0f)
    {
        VEH_ResetDefinitions();
        WriteVehicleFiles({{"test_mp", keys}});
        int index = -1;
        {
            PrintCapture quiet;
            const CapturedError error = Test_CaptureError([&] { index = VEH_FindOrLoadDefinition("test_mp"); });
            EXPECT_FALSE(error.raised) << error.message;
        }
        VehicleState *veh = VEH_AllocVehicleRecord(100, index);
        veh->origin[0] = veh->prevOrigin[0] = x;
        veh->origin[1] = veh->prevOrigin[1] = y;
        veh->origin[2] = veh->prevOrigin[2] = z;
        return veh;
    }

    // The room (floor at 0, walls at +-256) with a wall across x = 100..120
    // for y < -100, an 18-unit step (or one of the given height) from x = 60
    // for -60 < y < 60 and a ramp z = x / 2 from x = 0 to 200 for y > 100.
    void MountWorld(float step = 18.0f)
    {
        TestBspMap room = TestBsp_BoxRoom();
        room.brushes.push_back({{100, -256, 0}, {120, -100, 256}, 0, {}, 0});
        room.brushes.push_back({{60, -60, 0}, {256, 60, step}, 0, {}, 0});
        const float n = 1.0f / std::sqrt(5.0f);
        room.brushes.push_back({{0, 100, 0}, {200, 256, 100}, 0, {{{-n, 0, 2 * n}, 0.0f}}, 0});
        ASSERT_TRUE(mount_.Mount("vehmove", "mp_vehroom", TestBsp_BuildFile(room)));
        mounted_ = true;
    }

    // A 48-unit cube resting on its origin (the world's traces sweep it as
    // a ball of radius 24); wheels 20 forward and back, 16 to the sides.
    static void TankBody(VehicleState *veh)
    {
        const float mins[3] = {-24, -24, 0}, maxs[3] = {24, 24, 48};
        Math_CopyVec3(mins, veh->mins);
        Math_CopyVec3(maxs, veh->maxs);
        const float wheels[VEH_WHEEL_COUNT][3] = {{20, 16, 0},   {20, -16, 0}, {-20, 16, 0},
                                                  {-20, -16, 0}, {0, 16, 0},   {0, -16, 0}};
        for (int w = 0; w < VEH_WHEEL_COUNT; w++)
        {
            Math_CopyVec3(wheels[w], veh->wheelTagPos[w]);
            veh->wheelHeight[w] = veh->origin[2];
        }
        veh->flags = VEH_FLAG_PLAYER_DRIVEN;
    }

    // One 50 ms tick of the driven tank.
    static void Tick(VehicleState *veh, const VehicleDriverInput &input)
    {
        Math_CopyVec3(veh->origin, veh->prevOrigin);
        Math_CopyVec3(veh->angles, veh->prevAngles);
        VEH_GroundMove(veh, &input);
    }

    static VehicleDriverInput Throttle(int forward)
    {
        VehicleDriverInput input{};
        input.present = true;
        input.forward = static_cast<int8_t>(forward);
        return input;
    }

    MapMount mount_;
    bool mounted_ = false;
};

const char *const kTank = "\\type\\tank\\isDrivable\\1\\numberOfSeats\\7\\numberOfGunners\\2\\maxSpeed\\20"
                          "\\accel\\40\\rotRate\\60\\rotAccel\\120\\suspensionTravel\\8\\maxBodyPitch\\10";
}  // namespace

TEST_F(VehicleMove, SeatsAreValidByTheDriverGunnerAndPassengerCounts)
{
    struct Case
    {
        const char *keys;
        std::vector<int> valid;
    };
    const Case cases[] = {
        {"\\isDrivable\\0\\numberOfGunners\\2\\numberOfSeats\\4", {1, 2, 5, 6}},
        {"\\isDrivable\\1\\numberOfGunners\\0\\numberOfSeats\\1", {0}},
        {"\\isDrivable\\1\\numberOfGunners\\4\\numberOfSeats\\9", {0, 1, 2, 3, 4, 5, 6, 7, 8}},
        {"\\isDrivable\\1\\numberOfGunners\\1\\numberOfSeats\\3", {0, 1, 5}},
    };
    for (const Case &c : cases)
    {
        const VehicleState *veh = Vehicle(std::string("\\type\\tank") + c.keys);
        const VehicleTypeDef *def = G_VehicleDefByIndex(veh->defIndex);
        std::vector<int> valid;
        for (int seat = -1; seat <= VEH_SEAT_COUNT; seat++)
            if (VEH_IsSeatValid(def, seat))
                valid.push_back(seat);
        EXPECT_EQ(valid, c.valid) << c.keys;
        VEH_InitVehicleRecords();
    }
}

TEST_F(VehicleMove, SeventeenthVehicleEndsTheLevelAndAFreedRecordIsCountedOut)
{
    Vehicle("\\type\\plane");
    for (int i = 1; i < VEH_MAX_VEHICLES; i++)
        VEH_AllocVehicleRecord(100 + i, 0);
    EXPECT_EQ(VEH_CountVehicles(), 16);
    const CapturedError error = Test_CaptureError([] { VEH_AllocVehicleRecord(200, 0); });
    EXPECT_TRUE(error.raised);
    EXPECT_EQ(error.message, "\025Hit max vehicle count [16]\n");
    VEH_FreeVehicleRecordOf(VEH_RecordOfEntity(105));
    EXPECT_EQ(VEH_CountVehicles(), 15);
    EXPECT_EQ(VEH_AllocVehicleRecord(200, 0), VEH_RecordAt(5));  // the lowest free record
}

TEST_F(VehicleMove, ATankRolledOrPitchedPastFortyFiveDegreesThrowsOutEveryOccupant)
{
    VEH_SetEjectOccupantCallback(RecordEject);
    struct Case
    {
        float pitch, roll;
        bool ejects;
    };
    const Case cases[] = {{0, 44, false}, {0, 46, true}, {0, -46, true}, {46, 0, true}, {320, 0, false}};
    for (const Case &c : cases)
    {
        VehicleState *veh = Vehicle(kTank);
        veh->seatOccupant[0] = 1;
        veh->seatOccupant[2] = 2;
        veh->seatOccupant[5] = 3;
        veh->seatOccupant[8] = 4;  // not a seat of this tank (4 passengers from seat 5 to 8? no: 7-2-1 = 4)
        veh->angles[0] = c.pitch;
        veh->angles[2] = c.roll;
        g_ejected.clear();
        VEH_CheckFlipOver(veh);
        if (!c.ejects)
        {
            EXPECT_TRUE(g_ejected.empty()) << c.pitch << " " << c.roll;
            continue;
        }
        ASSERT_EQ(g_ejected.size(), 4u) << c.pitch << " " << c.roll;
        const int order[] = {1, 2, 3, 4};
        for (size_t i = 0; i < 4; i++)
        {
            EXPECT_EQ(g_ejected[i].first, order[i]);
            EXPECT_EQ(g_ejected[i].second, "Tank has flipped over, ejecting passenger!");
        }
        VEH_InitVehicleRecords();
    }
}

TEST_F(VehicleMove, AGroundDriverAcceleratesAtMostAccelAndAForwardHitJoltsOnlyThePitch)
{
    VehicleState *veh = Vehicle(kTank);
    const VehicleTypeDef *def = G_VehicleDefByIndex(veh->defIndex);
    float linear[3], angular[3];
    VEH_GroundDriverInput(veh, 127, 0, 0, 0.0f, linear, angular);
    EXPECT_FLOAT_EQ(linear[0], def->accel);  // 40 mph a second is 704 units per second squared
    EXPECT_FLOAT_EQ(linear[0], 704.0f);
    EXPECT_FLOAT_EQ(angular[1], 0.0f);

    veh->localVelocity[0] = 300.0f;
    veh->localVelocity[1] = 10.0f;
    VEH_GroundDriverInput(veh, 0, -127, 0, 0.0f, linear, angular);
    EXPECT_FLOAT_EQ(linear[0], -704.0f);  // no throttle: brakes towards 0 at most accel
    EXPECT_FLOAT_EQ(linear[1], -200.0f);  // side speed removed in one tick
    EXPECT_FLOAT_EQ(angular[1], 120.0f);  // steering left: rotAccel

    veh->angles[1] = 90.0f;
    const float forward[3] = {0.0f, 1.0f, 0.0f};
    veh->speed = 100.0f;
    VEH_JoltFromDirection(veh, forward, 0.5f, 0.5f, 30.0f);
    EXPECT_FLOAT_EQ(veh->joltBodyAngles[0], 5.0f);
    EXPECT_NEAR(veh->joltBodyAngles[1], 0.0f, 1e-5f);
    EXPECT_FLOAT_EQ(veh->joltTime, 1.3f);
    EXPECT_FLOAT_EQ(veh->joltMaxSpeed, 50.0f);
    EXPECT_FLOAT_EQ(veh->joltAccel, 30.0f);
}

TEST_F(VehicleMove, ThePlaneStickHasADeadZoneAndAPlaneFliesAtNoLessThanItsLowSpeed)
{
    Dvar_AssignFloat(vehPlaneRollDeadZone, 0.15f);
    EXPECT_FLOAT_EQ(VEH_PlaneRollInput(127.0f / 128.0f), (127.0f / 128.0f - 0.15f) / 0.85f);
    EXPECT_FLOAT_EQ(VEH_PlaneRollInput(0.1f), 0.0f);
    EXPECT_FLOAT_EQ(VEH_PlaneRollInput(-0.5f), (-0.5f + 0.15f) / 0.85f);

    MountWorld();
    VehicleState *plane =
        Vehicle("\\type\\plane\\maxSpeed\\20\\accel\\10\\rotRate\\30\\maxBodyPitch\\20", -150, 0, 128);
    const float box[3] = {8, 8, 8};
    Math_ScaleVec3(box, -1.0f, plane->mins);
    Math_CopyVec3(box, plane->maxs);
    int freeLook = -1;
    VEH_PlaneFly(plane, nullptr, &freeLook);  // no driver: nothing happens
    EXPECT_FLOAT_EQ(plane->origin[0], -150.0f);
    EXPECT_EQ(freeLook, -1);

    Dvar_AssignFloat(vehPlaneLowSpeed, 100.0f);
    VehicleDriverInput driver{};
    driver.present = true;
    for (int frame = 0; frame < 60; frame++)  // three seconds
        VEH_PlaneFly(plane, &driver, &freeLook);
    EXPECT_EQ(freeLook, 0);
    EXPECT_FLOAT_EQ(plane->speed, 100.0f);
    EXPECT_NEAR(plane->origin[0], 150.0f, 0.01f);
    EXPECT_NEAR(plane->origin[2], 128.0f, 0.01f);

    driver.up = -128;  // full throttle: accel (10 mph) x 0.05 more a frame, up to maxSpeed
    VEH_PlaneFly(plane, &driver, &freeLook);
    EXPECT_FLOAT_EQ(plane->speed, 100.0f + 176.0f * 0.05f);
    for (int frame = 0; frame < 40; frame++)
        VEH_PlaneFly(plane, &driver, &freeLook);
    EXPECT_FLOAT_EQ(plane->speed, 352.0f);
    Dvar_AssignFloat(vehPlaneLowSpeed, 1500.0f);
}

TEST_F(VehicleMove, ATankDrivesUntilTheWallClimbsTheStepAndStandsStillWithoutInput)
{
    MountWorld();
    struct Case
    {
        float y;
        float expectX;  // where its front stops or how far it gets
        float expectZ;
    };
    {
        // No input at rest: no probe, no fall.
        VehicleState *veh = Vehicle(kTank, -150, -180, 40);
        TankBody(veh);
        Tick(veh, Throttle(0));
        EXPECT_FLOAT_EQ(veh->origin[2], 40.0f);
        VEH_InitVehicleRecords();
    }
    {
        // The wall at x = 100: the front stops against it.
        VehicleState *veh = Vehicle(kTank, -150, -180, 0);
        TankBody(veh);
        for (int tick = 0; tick < 60; tick++)
        {
            Tick(veh, Throttle(127));
        }
        EXPECT_NEAR(veh->origin[0] + veh->maxs[0], 100.0f, 0.5f);
        EXPECT_NEAR(veh->origin[2], 0.0f, 0.5f);
        VEH_InitVehicleRecords();
    }
    {
        // The 18-unit step from x = 60: it climbs and drives on at z 18.
        VehicleState *veh = Vehicle(kTank, -150, 0, 0);
        TankBody(veh);
        for (int tick = 0; tick < 40; tick++)
            Tick(veh, Throttle(127));
        EXPECT_GT(veh->origin[0], 100.0f);
        EXPECT_NEAR(veh->origin[2], 18.0f, 0.5f);
        VEH_InitVehicleRecords();
    }
}

// A step one unit above the 18 a tank climbs stops it: its front stays at
// the step's face and it stays on the floor.
TEST_F(VehicleMove, AStepOfNineteenUnitsStopsTheTank)
{
    MountWorld(19.0f);
    VehicleState *veh = Vehicle(kTank, -150, 0, 0);
    TankBody(veh);
    for (int tick = 0; tick < 40; tick++)
        Tick(veh, Throttle(127));
    EXPECT_NEAR(veh->origin[0] + veh->maxs[0], 60.0f, 0.5f);
    EXPECT_NEAR(veh->origin[2], 0.0f, 0.5f);
}

// A velocity meeting a plane: on a walkable one (normal z at least 0.7) it is
// laid along the plane keeping its heading; on a steeper one its part into
// the plane is taken away 1.01 times over.
TEST(VehicleClipVelocity, WalkablePlanesKeepTheHeadingAndSteeperOnesClipWithOverclip)
{
    struct Case
    {
        float nx, nz;  // the plane's normal (nx, 0, nz), unit length
        float out[3];  // the velocity (100, 0, 0) after
    };
    const float walkable = 0.71f, steep = 0.69f;
    const float wx = -std::sqrt(1.0f - walkable * walkable), sx = -std::sqrt(1.0f - steep * steep);
    const float d = 100.0f * sx * 1.01f;  // the part into the steep plane, overclipped
    const Case cases[] = {
        {wx, walkable, {100.0f * walkable, 0.0f, -100.0f * wx}},
        {sx, steep, {100.0f - sx * d, 0.0f, -steep * d}},
    };
    for (const Case &c : cases)
    {
        float velocity[3] = {100.0f, 0.0f, 0.0f};
        const float normal[3] = {c.nx, 0.0f, c.nz};
        VEH_ClipVelocity(velocity, normal);
        for (int k = 0; k < 3; k++)
            EXPECT_NEAR(velocity[k], c.out[k], 0.01f) << c.nz << " axis " << k;
    }
}

// A wheel over a hole finds no ground within its 256-unit trace; a plane
// through that wheel would set the body half that drop down (-128 at the
// origin), but the plane is raised to lie within the suspension travel (8)
// of the highest wheel, so the tilted body stays well above that.
TEST_F(VehicleMove, AWheelOverAHoleDoesNotDragTheBodyPlaneDown)
{
    TestBspMap room = TestBsp_BoxRoom();
    room.brushes.erase(room.brushes.begin());  // the floor, given again around a pit at x 12..28, y 8..24
    room.brushes.push_back({{-272, -272, -16}, {12, 272, 0}, 0, {}, 0});
    room.brushes.push_back({{28, -272, -16}, {272, 272, 0}, 0, {}, 0});
    room.brushes.push_back({{12, -272, -16}, {28, 8, 0}, 0, {}, 0});
    room.brushes.push_back({{12, 24, -16}, {28, 272, 0}, 0, {}, 0});
    ASSERT_TRUE(mount_.Mount("vehpit", "mp_vehpit", TestBsp_BuildFile(room)));
    mounted_ = true;
    VehicleState *veh = Vehicle(kTank, 0, 0, 0);
    TankBody(veh);
    veh->flags = 0;  // not player driven: the body sits on the plane
    Math_CopyVec3(veh->angles, veh->prevAngles);
    VEH_UpdateGroundPlane(veh, false);
    EXPECT_LT(veh->wheelHeight[0], -200.0f) << "the front left wheel hangs over the pit";
    EXPECT_LT(veh->origin[2], 0.0f);
    EXPECT_GT(veh->origin[2], -64.0f);
}

TEST_F(VehicleMove, OnTheRampTheBodyPitchFollowsTheSlopeByThirtyPercentATick)
{
    MountWorld();
    VehicleState *veh = Vehicle(kTank, 100, 180, 50);
    TankBody(veh);
    veh->flags = 0;  // not player driven: the body sits on the plane
    // The ramp rises along +x by one in two: pitch -atan(1/2) (nose up).
    const float slope = -std::atan(0.5f) * 180.0f / static_cast<float>(M_PI);
    float previous = 0.0f;
    for (int tick = 0; tick < 3; tick++)
    {
        Math_CopyVec3(veh->angles, veh->prevAngles);
        VEH_UpdateGroundPlane(veh, false);
        EXPECT_NEAR(veh->angles[0], previous + (slope - previous) * 0.3f, 0.05f) << tick;
        previous = veh->angles[0];
    }
    EXPECT_NEAR(veh->origin[2], 50.0f, 0.5f);  // on the plane under its origin
}

// The ground-clipped move lays a velocity rising off the floor onto it: the
// tank slides along the floor instead of lifting off.
TEST_F(VehicleMove, TheGroundClippedMoveKeepsARisingTankOnTheFloor)
{
    MountWorld();
    VehicleState *veh = Vehicle(kTank, -150, -180, 0);
    TankBody(veh);
    Tick(veh, Throttle(127));  // the probe finds the floor
    ASSERT_NEAR(veh->origin[2], 0.0f, 0.5f);
    const float startX = veh->origin[0], startZ = veh->origin[2];
    veh->velocity[0] = 100.0f;
    veh->velocity[1] = 0.0f;
    veh->velocity[2] = 60.0f;
    VEH_GroundClipStepSlideMove(veh, false);
    EXPECT_NEAR(veh->velocity[2], 0.0f, 0.001f);
    EXPECT_NEAR(veh->origin[0] - startX, 5.0f, 0.01f);
    EXPECT_NEAR(veh->origin[2], startZ, 0.01f);
}

// The wheels trace the static world gathered around their segments (64 above
// to 256 below each wheel, grown by 30): it is gathered again only when the
// segments leave that box or the content mask changes, and each wheel keeps
// the brush its trace hit.
TEST_F(VehicleMove, TheWheelsTraceACachedPieceOfTheWorldAndKeepTheBrushTheyHit)
{
    MountWorld();
    VehicleState *veh = Vehicle(kTank, -150, 0, 0);
    TankBody(veh);
    veh->flags = 0;  // content mask 0x211
    EXPECT_EQ(veh->collisionVisitor.count, 0);
    VEH_UpdateGroundPlane(veh, false);
    // Wheels at x -170..-130, y -16..16: segments from z -256 to 64.
    EXPECT_FLOAT_EQ(veh->collisionVisitor.bounds[0][0], -170.0f - 30.0f);
    EXPECT_FLOAT_EQ(veh->collisionVisitor.bounds[1][0], -130.0f + 30.0f);
    EXPECT_FLOAT_EQ(veh->collisionVisitor.bounds[0][1], -16.0f - 30.0f);
    EXPECT_FLOAT_EQ(veh->collisionVisitor.bounds[1][1], 16.0f + 30.0f);
    EXPECT_FLOAT_EQ(veh->collisionVisitor.bounds[0][2], -256.0f - 30.0f);
    EXPECT_FLOAT_EQ(veh->collisionVisitor.bounds[1][2], 64.0f + 30.0f);
    EXPECT_EQ(veh->collisionVisitor.contentMask, 0x211);
    ASSERT_GT(veh->collisionVisitor.count, 0);
    for (int w = 0; w < VEH_WHEEL_COUNT; w++)
    {
        EXPECT_GE(veh->wheelTraceBrush[w], 0) << w;         // the floor
        EXPECT_NEAR(veh->wheelHeight[w], 0.0f, 0.2f) << w;  // the trace stops its epsilon short
    }

    // Ten units on: still inside the gathered box, nothing is gathered again.
    veh->origin[0] = veh->prevOrigin[0] = -140.0f;
    const int gathered = veh->collisionVisitor.count;
    veh->collisionVisitor.count = 0;  // a marker a new query would overwrite
    VEH_UpdateGroundPlane(veh, false);
    EXPECT_EQ(veh->collisionVisitor.count, 0);
    EXPECT_FLOAT_EQ(veh->collisionVisitor.bounds[0][0], -200.0f);

    // Another content mask (player driven: 0x10211) gathers again.
    veh->flags = VEH_FLAG_PLAYER_DRIVEN;
    VEH_UpdateGroundPlane(veh, false);
    EXPECT_EQ(veh->collisionVisitor.contentMask, 0x10211);
    EXPECT_EQ(veh->collisionVisitor.count, gathered);
    EXPECT_FLOAT_EQ(veh->collisionVisitor.bounds[0][0], -160.0f - 30.0f);

    // Onto the step at x 60..256: the wheels land on it at 18.
    veh->origin[0] = veh->prevOrigin[0] = 150.0f;
    veh->origin[2] = veh->prevOrigin[2] = 18.0f;
    VEH_UpdateGroundPlane(veh, false);
    EXPECT_FLOAT_EQ(veh->collisionVisitor.bounds[0][0], 130.0f - 30.0f);
    for (int w = 0; w < VEH_WHEEL_COUNT; w++)
        EXPECT_NEAR(veh->wheelHeight[w], 18.0f, 0.2f) << w;
}

namespace
{
// What the ground plane leaves in the record, as bits.
std::vector<uint32_t> GroundPlaneBits(const VehicleState *veh)
{
    std::vector<uint32_t> bits;
    auto add = [&bits](const void *data, size_t size) {
        const size_t at = bits.size();
        bits.resize(at + size / 4);
        std::memcpy(bits.data() + at, data, size);
    };
    add(veh->origin, sizeof(veh->origin));
    add(veh->angles, sizeof(veh->angles));
    add(veh->angularVelocity, sizeof(veh->angularVelocity));
    add(veh->wheelHeight, sizeof(veh->wheelHeight));
    add(veh->wheelFallSpeed, sizeof(veh->wheelFallSpeed));
    add(veh->wheelSurfaceType, sizeof(veh->wheelSurfaceType));
    add(veh->wheelTraceBrush, sizeof(veh->wheelTraceBrush));
    add(&veh->collisionVisitor.count, sizeof(veh->collisionVisitor.count));
    add(veh->collisionVisitor.bounds, sizeof(veh->collisionVisitor.bounds));
    return bits;
}
}  // namespace

// A resting vehicle's ground plane is taken from the last call when its
// inputs repeat; tick by tick it must leave the very bits that working it out
// again gives, while it settles, rests, and after a nudge.
TEST_F(VehicleMove, ARememberedGroundPlaneMatchesWorkingItOutAgain)
{
    MountWorld();
    struct Case
    {
        const char *name;
        const char *keys;
        float x, y, z;
        uint32_t flags;
        bool airborneWheels;
        bool rests;    // settles within the ticks: its inputs repeat (a tilt creeps on for long)
        float nudgeX;  // a move along x half-way (from the floor onto the step's edge)
    };
    const std::string fourWheel = std::string(kTank).replace(std::string(kTank).find("tank"), 4, "4 wheel");
    const Case cases[] = {
        {"floor", kTank, -150, 0, 0, 0, false, true, 200},
        {"floor, falling wheels", kTank, -150, 0, 0, 0, true, true, 200},
        {"driven on the floor", kTank, -150, 0, 0, VEH_FLAG_PLAYER_DRIVEN, true, true, 200},
        {"ramp", kTank, 100, 180, 50, 0, false, false, 20},
        {"ramp, falling wheels", kTank, 100, 180, 60, 0, true, false, 20},
        {"edge of the step", kTank, 60, 0, 18, 0, true, false, -30},
        {"four wheels on the ramp", fourWheel.c_str(), 100, 180, 50, 0, true, false, 20},
    };
    constexpr int TICKS = 60;
    constexpr int LIFT = 20;  // the body alone is raised (as a slide move would): its height is set again
    constexpr int NUDGE = 30;
    for (const Case &c : cases)
    {
        std::vector<std::vector<uint32_t>> runs[2];
        uint32_t reuses[2] = {};
        for (int run = 0; run < 2; run++)
        {
            VehicleState *veh = Vehicle(c.keys, c.x, c.y, c.z);
            TankBody(veh);
            veh->flags = c.flags;
            for (int tick = 0; tick < TICKS; tick++)
            {
                if (tick == NUDGE)
                    veh->origin[0] += c.nudgeX;
                Math_CopyVec3(veh->origin, veh->prevOrigin);
                Math_CopyVec3(veh->angles, veh->prevAngles);
                if (tick == LIFT)
                    veh->origin[2] += 1.0f;
                if (run == 1)
                    veh->groundPlaneMemo.valid = 0;  // worked out every time
                VEH_UpdateGroundPlane(veh, c.airborneWheels);
                runs[run].push_back(GroundPlaneBits(veh));
            }
            reuses[run] = veh->groundPlaneMemo.reuses;
            VEH_FreeVehicleRecordOf(veh);
        }
        if (c.rests)
        {
            EXPECT_GT(reuses[0], 0u) << c.name << ": the resting vehicle repeats its inputs";
        }
        EXPECT_EQ(reuses[1], 0u) << c.name;
        for (int tick = 0; tick < TICKS; tick++)
            EXPECT_EQ(runs[0][tick], runs[1][tick]) << c.name << " tick " << tick;
    }
}
