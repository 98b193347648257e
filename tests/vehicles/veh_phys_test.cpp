// Physics vehicle records: the tuning defaults, the shared pool of 20 and its
// end, the driver's command taken only from the driver seat and cleared
// without a driver, the drive limits with the perk factors and g_speed, and
// the stuck timer of goal driving.
#include "tests/vehicles/veh_test_fixture.h"

#include "universal/dvar.h"

#include <cmath>
#include <iterator>
#include <string>
#include <vector>

namespace
{
class PhysVehicleTest : public VehicleTest
{
protected:
    void SetUp() override
    {
        VehicleTest::SetUp();
        PhysVehicle_ResetPool();
    }

    void TearDown() override
    {
        PhysVehicle_ResetPool();
        Dvar_AssignInt(g_speed, 190);
        VehicleTest::TearDown();
    }
};
}  // namespace

TEST_F(PhysVehicleTest, TheDefaultTuningHoldsTheTableValues)
{
    const PhysVehicleTuning t = PhysVehicle_DefaultTuning();
    const std::pair<float, float> values[] = {
        {t.maxSpeed, 1100.0f},
        {t.accel, 300.0f},
        {t.reverseScale, 0.8f},
        {t.steerAngleMax, 0.6f},
        {t.steerSpeed, 5.0f},
        {t.wheelRadius, 15.0f},
        {t.suspSpringK, 20.0f},
        {t.suspDampK, 1.0f},
        {t.suspAdj, 10.0f},
        {t.suspHardLimit, 23.0f},
        {t.tireFricFwd, 2.5f},
        {t.tireFricSide, 2.3f},
        {t.tireFricBrake, 2.3f},
        {t.tireFricHandBrake, 0.0f},
        {t.bodyMass, 1.0f},
        {t.rollStability, 10.0f},
        {t.rollResistance, 100.0f},
        {t.uprightStrength, 50.0f},
        {t.tiltFakey, 0.25f},
        {t.peelOutMaxSpeed, 150.0f},
        {t.inertiaScaleX, 1.0f},
        {t.tireDampCoast, 10.0f},
        {t.tireDampBrake, 100.0f},
        {t.tireDampHand, 10000.0f},
        {t.massCenterOffset[2], 20.0f},
        {t.massCenterOffset[0], 0.0f},
        {t.bboxMin[0], 0.0f},
        {t.buoyancyboxMax[2], 0.0f},
    };
    for (size_t i = 0; i < std::size(values); i++)
        EXPECT_FLOAT_EQ(values[i].first, values[i].second) << i;
    EXPECT_EQ(t.tractionType, 2);
}

TEST_F(PhysVehicleTest, RecordsAreSharedByEntityAndTheTwentyFirstIsRefused)
{
    PhysVehicle *a = PhysVehicle_Acquire(100);
    PhysVehicle *again = PhysVehicle_Acquire(100);
    EXPECT_EQ(a, again);
    EXPECT_EQ(a->refCount, 2);
    EXPECT_TRUE(a->flags & PHYS_VEHICLE_RELEASED);  // no body yet
    PhysVehicle_Release(a);
    EXPECT_EQ(PhysVehicle_Count(), 1);
    EXPECT_EQ(PhysVehicle_Acquire(100), a);
    PhysVehicle_Release(a);
    PhysVehicle_Release(a);
    EXPECT_EQ(PhysVehicle_Count(), 0);

    std::vector<PhysVehicle *> taken;
    for (int i = 0; i < PHYS_VEHICLE_MAX; i++)
        taken.push_back(PhysVehicle_Acquire(200 + i));
    EXPECT_EQ(PhysVehicle_Count(), PHYS_VEHICLE_MAX);
    const CapturedError error = Test_CaptureError([] { PhysVehicle_Acquire(300); });
    EXPECT_TRUE(error.raised);
    EXPECT_EQ(error.level, ERR_DROP);
    EXPECT_EQ(error.message.rfind("\025", 0), 0u) << error.message;
    EXPECT_EQ(PhysVehicle_Count(), PHYS_VEHICLE_MAX);
    // A released record is taken again.
    PhysVehicle_Release(taken[7]);
    EXPECT_EQ(PhysVehicle_Acquire(300), taken[7]);
}

TEST_F(PhysVehicleTest, OnlyTheDriverSeatsCommandReachesTheDriveAndNoDriverClearsIt)
{
    WriteVehicleFiles({{"buggy_mp", "\\type\\4 wheel\\isDrivable\\1\\numberOfSeats\\2\\numberOfGunners\\1"
                                    "\\isNitrous\\1"}});
    int index = -1;
    {
        PrintCapture quiet;
        index = VEH_FindOrLoadDefinition("buggy_mp");
    }
    ASSERT_GE(index, 0);
    VehicleState *veh = VEH_AllocVehicleRecord(100, index);
    PhysVehicle *rec = PhysVehicle_Acquire(100);
    veh->physVehicle = rec;
    veh->seatOccupant[0] = 1;
    veh->seatOccupant[1] = 2;

    InputCommand command{};
    command.forwardMove = 127;
    command.rightMove = -40;
    command.buttons = 0x80000;
    PlayerNetState gunner{}, driver{};
    gunner.clientNum = 2;
    driver.clientNum = 1;
    PhysVehicle_SetInput(100, &gunner, &command);
    EXPECT_EQ(rec->controller.newInput, 0);
    EXPECT_EQ(rec->controller.lastCommand.forwardMove, 0);
    PhysVehicle_SetInput(100, &driver, &command);
    EXPECT_EQ(rec->controller.newInput, 1);
    EXPECT_EQ(rec->controller.lastCommand.forwardMove, 127);
    EXPECT_EQ(rec->controller.lastCommand.rightMove, -40);
    EXPECT_EQ(rec->controller.lastCommand.buttons, 0x80000);

    // With the driver aboard the frame's clearing keeps his command ...
    PhysVehicle_ClearIdleInput();
    EXPECT_EQ(rec->controller.lastCommand.forwardMove, 127);
    // ... and with the seat empty the vehicle coasts.
    veh->seatOccupant[0] = VEH_FREE_RECORD;
    PhysVehicle_ClearIdleInput();
    EXPECT_EQ(rec->controller.lastCommand.forwardMove, 0);
    EXPECT_EQ(rec->controller.lastCommand.rightMove, 0);
    EXPECT_EQ(rec->controller.lastCommand.buttons, 0);
    veh->physVehicle = nullptr;
}

TEST_F(PhysVehicleTest, ThePerkFactorsAndAFastPlayerSpeedRaiseTheDrive)
{
    PhysVehicle *rec = PhysVehicle_Acquire(100);
    PhysVehicleTuning tuning = PhysVehicle_DefaultTuning();
    tuning.bodyMass = 2.0f;
    rec->tuning = &tuning;
    struct Case
    {
        bool boost, leadfoot;
        int playerSpeed;
        float accelTimesMass, maxSpeed;
    };
    const Case cases[] = {
        {false, false, 190, 300.0f * 2.0f, 1100.0f},
        {false, true, 190, 300.0f * 2.0f, 1100.0f * 1.35f},
        {true, false, 190, 300.0f * 1.571f * 2.0f, 1100.0f * 1.878f},
        {true, true, 190, 300.0f * 1.571f * 2.0f, 1100.0f * 1.35f * 1.878f},
        {false, false, 191, 300.0f * 2.0f * 4.0f, 1100.0f * 4.0f},
    };
    for (const Case &c : cases)
    {
        PhysVehicle_SetBoost(rec, c.boost, 5000);
        Dvar_AssignInt(g_speed, c.playerSpeed);
        float accel = 0.0f, speed = 0.0f;
        PhysVehicle_DriveLimits(rec, c.leadfoot, &accel, &speed);
        EXPECT_NEAR(accel, c.accelTimesMass, 1e-2f) << c.boost << c.leadfoot << c.playerSpeed;
        EXPECT_NEAR(speed, c.maxSpeed, 1e-2f) << c.boost << c.leadfoot << c.playerSpeed;
    }
    EXPECT_EQ(rec->boostStartTime, 5000);
}

TEST_F(PhysVehicleTest, StuckForASecondMeansThreeQuartersOfASecondOfReverse)
{
    PhysVehicle *rec = PhysVehicle_Acquire(100);
    const float goal[3] = {1000.0f, 0.0f, 0.0f};
    PhysVehicle_SetGoal(rec, goal, 1.0f, 0.5f);
    EXPECT_FLOAT_EQ(rec->controller.radius, 5.0f);  // clamped to 5 .. 5000
    EXPECT_TRUE(rec->flags & PHYS_VEHICLE_GOAL);

    // Steps of a quarter second at one spot (a few units of jitter).
    const float spot[3] = {3.0f, 0.0f, 0.0f};
    std::vector<bool> reversing;
    for (int tick = 0; tick < 10; tick++)
    {
        const float p[3] = {spot[0] + (tick % 2), spot[1], spot[2]};
        reversing.push_back(PhysVehicle_UpdateStuckTimer(rec, p, 0.25f));
    }
    // Four steps reach one second (not above it), the fifth is stuck: three
    // steps (0.75 s) of reverse, then forward and counting again.
    const std::vector<bool> expected = {false, false, false, false, true, true, true, false, false, false};
    EXPECT_EQ(reversing, expected);

    // Moving on resets the timer.
    const float far[3] = {200.0f, 0.0f, 0.0f};
    EXPECT_FALSE(PhysVehicle_UpdateStuckTimer(rec, far, 0.25f));
    EXPECT_EQ(rec->controller.stuckTimer, 0.0f);
}

TEST_F(PhysVehicleTest, TheWheelbaseAndPositionFactorAreGuardedWithoutWheelFrames)
{
    float frames[VEH_WHEEL_COUNT][3] = {{30, 20, 0}, {30, -20, 0}, {-30, 20, 0}, {-30, -20, 0}, {0, 0, 0}, {0, 0, 0}};
    bool present[VEH_WHEEL_COUNT] = {true, true, true, true, false, false};
    EXPECT_FLOAT_EQ(PhysVehicle_WheelbaseReference(frames, present), 60.0f);
    present[2] = false;
    EXPECT_EQ(PhysVehicle_WheelbaseReference(frames, present), 0.0f);
    present[2] = true;
    frames[2][0] = 30.0f;  // on top of wheel 0
    EXPECT_EQ(PhysVehicle_WheelbaseReference(frames, present), 0.0f);

    const struct
    {
        float x, wheelbase, factor;
    } cases[] = {{30, 60, 1}, {-30, 60, 1}, {0, 60, 2}, {90, 60, 0}, {30, 0, 2}, {30, -1, 2}};
    for (const auto &c : cases)
        EXPECT_FLOAT_EQ(PhysVehicle_PositionFactor(c.x, c.wheelbase), c.factor) << c.x << " " << c.wheelbase;
}

TEST_F(PhysVehicleTest, AckermannSteeringTurnsTheFrontAxlesTowardTheTurnCentreOnTheRearAxle)
{
    PhysVehicleSteerGeometry g{};
    const float mounts[4][3] = {{30, 20, 0}, {30, -20, 0}, {-30, 20, 0}, {-30, -20, 0}};
    for (int w = 0; w < 4; w++)
    {
        for (int k = 0; k < 3; k++)
            g.mount[w][k] = mounts[w][k];
        g.present[w] = true;
        g.steered[w] = w < 2;
        g.driven[w] = w >= 2;  // traction type 1: the back wheels
    }
    g.frontAxle[0] = 30.0f;
    g.wheelbase = 60.0f;
    PhysVehicleWheelSteer out[VEH_WHEEL_COUNT];

    // Barely turned: straight axles and scales of 1.
    PhysVehicle_SteerWheels(g, 0.004f, out);
    for (int w = 0; w < VEH_WHEEL_COUNT; w++)
    {
        EXPECT_EQ(out[w].axle[0], 0.0f) << w;
        EXPECT_EQ(out[w].axle[1], 1.0f) << w;
        EXPECT_EQ(out[w].speedScale, 1.0f) << w;
        EXPECT_EQ(out[w].driveScale, 1.0f) << w;
    }

    // A left turn of 0.3 rad: the centre lies 60 / tan(0.3) to the left of the rear axle.
    PhysVehicle_SteerWheels(g, 0.3f, out);
    const float cy = 60.0f / std::tan(0.3f);
    const float toFrontLeft[2] = {-60.0f, cy - 20.0f};
    const float length = std::hypot(toFrontLeft[0], toFrontLeft[1]);
    EXPECT_NEAR(out[0].axle[0], toFrontLeft[0] / length, 1e-4f);
    EXPECT_NEAR(out[0].axle[1], toFrontLeft[1] / length, 1e-4f);
    EXPECT_EQ(out[0].speedScale, 0.0f);  // front wheels are not driven here
    const float R = std::hypot(60.0f, cy);
    EXPECT_NEAR(out[2].speedScale, (cy - 20.0f) / R, 1e-4f);  // the inner back wheel
    EXPECT_NEAR(out[3].speedScale, (cy + 20.0f) / R, 1e-4f);
    EXPECT_NEAR(out[2].driveScale + out[3].driveScale, 2.0f, 1e-4f);
    EXPECT_LT(out[2].driveScale, out[3].driveScale);
    for (int k = 0; k < 2; k++)
        EXPECT_EQ(out[2].axle[k], k == 1 ? 1.0f : 0.0f);  // unsteered wheels keep their axle

    // Without a wheelbase there is no turn centre: straight, no division by it.
    g.wheelbase = 0.0f;
    PhysVehicle_SteerWheels(g, 0.3f, out);
    for (int w = 0; w < VEH_WHEEL_COUNT; w++)
    {
        EXPECT_EQ(out[w].axle[1], 1.0f) << w;
        EXPECT_EQ(out[w].speedScale, 1.0f) << w;
    }

    // The angle follows the stick at the steering speed, up to its maximum.
    EXPECT_FLOAT_EQ(PhysVehicle_StepSteerAngle(0.0f, 1.0f, 0.6f, 5.0f, 0.05f), 0.25f);
    EXPECT_FLOAT_EQ(PhysVehicle_StepSteerAngle(0.5f, 2.0f, 0.6f, 5.0f, 0.05f), 0.6f);
    EXPECT_FLOAT_EQ(PhysVehicle_StepSteerAngle(0.0f, -1.0f, 0.6f, 5.0f, 0.05f), -0.25f);
}

TEST_F(PhysVehicleTest, TheTankSticksHaveADeadZoneAndTheHeadingControllerBacksUpToFarHeadings)
{
    PhysVehicle *rec = PhysVehicle_Acquire(100);
    rec->flags = 0;  // a body exists
    // Inside the dead zone nothing moves; full forward is nearly full throttle.
    PhysVehicle_TankStickInput(rec, 30, 0);
    EXPECT_EQ(rec->throttle, 0.0f);
    EXPECT_EQ(rec->steer, 0.0f);
    PhysVehicle_TankStickInput(rec, 127, 0);
    EXPECT_NEAR(rec->throttle, (87.0f / 88.0f * 128.0f) / 129.0f, 1e-4f);
    EXPECT_EQ(rec->steer, 0.0f);
    EXPECT_EQ(rec->brake, 0.0f);

    // At rest, no forward request, the heading 120 degrees off: backwards,
    // the turn left is -60 and the steering mirrored (0.6 for a tank).
    PhysVehicleHeadingInput in{};
    in.targetHeading = 120.0f;
    in.magnitude = 0.8f;
    in.tank = true;
    rec->forwardSpeed = 0.0f;
    PhysVehicle_HeadingControl(rec, in);
    EXPECT_FLOAT_EQ(rec->throttle, -0.8f);
    EXPECT_NEAR(rec->steer, 0.6f, 1e-5f);
    EXPECT_EQ(rec->brake, 0.0f);
    EXPECT_EQ(rec->handBrake, 0.0f);

    // 90 degrees off drives forwards; a wheeled vehicle steers fully at 30.
    in.targetHeading = 90.0f;
    in.tank = false;
    PhysVehicle_HeadingControl(rec, in);
    EXPECT_FLOAT_EQ(rec->throttle, 0.8f);
    EXPECT_FLOAT_EQ(rec->steer, 1.0f);
    // Rolling backwards fast while asked forwards brakes; fast and far off
    // the heading pulls the hand brake.
    rec->forwardSpeed = -50.0f;
    in.bodySpeedSq = 250.0f * 250.0f;
    PhysVehicle_HeadingControl(rec, in);
    EXPECT_EQ(rec->brake, 1.0f);
    EXPECT_EQ(rec->handBrake, 1.0f);
}

// out = B A over rows of four floats (the fourth float of a row is left
// alone), with A allowed as the output.
TEST_F(PhysVehicleTest, TheMatrixProductIsBTimesAAndMayOverwriteA)
{
    float a[3][4] = {{1, 2, 0, 9}, {0, 1, 3, 9}, {4, 0, 1, 9}};
    const float b[3][4] = {{0, 1, 0, 7}, {1, 0, 0, 7}, {0, 0, 2, 7}};
    // B swaps the first two rows of A and doubles the third.
    const float expected[3][3] = {{0, 1, 3}, {1, 2, 0}, {8, 0, 2}};
    float out[3][4] = {{5, 5, 5, 5}, {5, 5, 5, 5}, {5, 5, 5, 5}};
    Phys_MultiplyMatrix3x3(out, a, b);
    for (int i = 0; i < 3; i++)
    {
        for (int j = 0; j < 3; j++)
            EXPECT_FLOAT_EQ(out[i][j], expected[i][j]) << i << j;
        EXPECT_FLOAT_EQ(out[i][3], 5.0f);
    }
    Phys_MultiplyMatrix3x3(a, a, b);
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
            EXPECT_FLOAT_EQ(a[i][j], expected[i][j]) << i << j;
}

// A named tuning record starts with the default values and is found again
// by its name in any case.
TEST_F(PhysVehicleTest, NamedTuningRecordsStartWithTheDefaultsAndAreFoundIgnoringCase)
{
    PhysVehicleTuning *jeep = PhysVehicle_FindOrAddTuning("TestJeepTuning");
    ASSERT_NE(jeep, nullptr);
    EXPECT_FLOAT_EQ(jeep->maxSpeed, 1100.0f);
    EXPECT_FLOAT_EQ(jeep->massCenterOffset[2], 20.0f);
    jeep->maxSpeed = 500.0f;
    EXPECT_EQ(PhysVehicle_FindOrAddTuning("testjeeptuning"), jeep);
    PhysVehicleTuning *tank = PhysVehicle_FindOrAddTuning("TestTankTuning");
    EXPECT_NE(tank, jeep);
    EXPECT_FLOAT_EQ(tank->maxSpeed, 1100.0f);
}
