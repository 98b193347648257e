// Physics vehicle records: the tuning defaults, the shared pool of 20 and its
// end, the driver's command taken only from the driver seat and cleared
// without a driver, the drive limits with the perk factors and g_speed, and
// the stuck timer of goal driving.
#include "tests/vehicles/veh_test_fixture.h"

#include "universal/dvar.h"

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
    VEH_ClearDriverlessInputs();
    EXPECT_EQ(rec->controller.lastCommand.forwardMove, 127);
    // ... and with the seat empty the vehicle coasts.
    veh->seatOccupant[0] = VEH_FREE_RECORD;
    VEH_ClearDriverlessInputs();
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
