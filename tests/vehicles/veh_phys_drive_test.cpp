// A physics vehicle in the physics world on a box room's floor (top at z 0):
// its body and four wheel constraints, resting on its springs, and driving
// forward when its driver's command holds the throttle button, with the
// vehicle entity following the body.
#include "tests/vehicles/veh_test_fixture.h"

#include "network/net_records.h"
#include "physobjects/physobjects.h"
#include "tools/writers/bsp_writer.h"
#include "universal/math_vector.h"

#include <cmath>
#include <string>
#include <vector>

namespace
{
constexpr uint32_t THROTTLE_BUTTON = 0x80000;
constexpr float WHEEL_RADIUS = 15.0f;
constexpr float TRAVEL = 23.0f;

class PhysVehicleDrive : public VehicleTest
{
protected:
    void SetUp() override
    {
        VehicleTest::SetUp();
        PhysVehicle_ResetPool();
        ASSERT_TRUE(mount_.Mount("vehphys", "mp_vehphys", TestBsp_BuildFile(TestBsp_BoxRoom())));
        const std::string buggy = "\\type\\4 wheel\\isDrivable\\1\\numberOfSeats\\1\\isNitrous\\1"
                                  "\\maxSpeed\\40\\accel\\20\\nitrous_reverse_scale\\0.8"
                                  "\\nitrous_steer_angle_max\\0.6\\nitrous_steer_speed\\5"
                                  "\\nitrous_wheel_radius\\15\\nitrous_susp_spring_k\\20\\nitrous_susp_damp_k\\1"
                                  "\\nitrous_susp_adj\\10\\nitrous_susp_hard_limit\\23"
                                  "\\nitrous_tire_fric_fwd\\2.5\\nitrous_tire_fric_side\\2.3"
                                  "\\nitrous_tire_fric_brake\\2.3\\nitrous_body_mass\\1000"
                                  "\\nitrous_roll_stability\\10\\nitrous_roll_resistance\\100"
                                  "\\nitrous_upright_strength\\50\\nitrous_tilt_fakey\\0.25"
                                  "\\nitrous_peel_out_max_speed\\150\\nitrous_tire_damp_coast\\10"
                                  "\\nitrous_tire_damp_brake\\100\\nitrous_tire_damp_hand\\10000"
                                  "\\nitrous_bbox_min_x\\-50\\nitrous_bbox_min_y\\-30\\nitrous_bbox_min_z\\30"
                                  "\\nitrous_bbox_max_x\\50\\nitrous_bbox_max_y\\30\\nitrous_bbox_max_z\\60";
        std::vector<ZipTestMember> members = {
            {"vehicles/buggy_mp", "VEHICLEFILE\n" + buggy},
            {"vehicles/defaultvehicle_mp", "VEHICLEFILE\n\\type\\4 wheel\\isDrivable\\1\\numberOfSeats\\1"}};
        ASSERT_TRUE(TestFs_WriteMinimalBase(base_, members));
        {
            PrintCapture quiet;
            TestFs_Start(base_, home_);
        }
        level.initializing = 1;
        Model("buggy", {{"tag_origin", -1, {}},
                        {"tag_body", 0, {0, 0, 30}},
                        {"tag_wheel_front_left", 0, {40, 30, WHEEL_RADIUS}},
                        {"tag_wheel_front_right", 0, {40, -30, WHEEL_RADIUS}},
                        {"tag_wheel_back_left", 0, {-40, 30, WHEEL_RADIUS}},
                        {"tag_wheel_back_right", 0, {-40, -30, WHEEL_RADIUS}},
                        {"tag_driver", 1, {0, 10, 10}}});
        Model("buggy6", {{"tag_origin", -1, {}},
                         {"tag_wheel_front_left", 0, {40, 30, WHEEL_RADIUS}},
                         {"tag_wheel_front_right", 0, {40, -30, WHEEL_RADIUS}},
                         {"tag_wheel_back_left", 0, {-40, 30, WHEEL_RADIUS}},
                         {"tag_wheel_back_right", 0, {-40, -30, WHEEL_RADIUS}},
                         {"tag_wheel_middle_left", 0, {0, 30, WHEEL_RADIUS}},
                         {"tag_wheel_middle_right", 0, {0, -30, WHEEL_RADIUS}},
                         {"tag_driver", 0, {0, 10, 10}}});
        G_ModelIndex("buggy");
        G_ModelIndex("buggy6");
        level.initializing = 0;
        Phys_Init();
        physicsTime_ = 0;
        Phys_RunFrame(physicsTime_);
        SV_SetGameEntityArrays(g_entities, MAX_GENTITIES, sizeof(gentity), g_clients, sizeof(GameClient));
    }

    void TearDown() override
    {
        for (gentity *ent : spawned_)
            VEH_FreeVehicle(ent);
        PhysVehicle_ResetPool();
        UnlinkAllEntities();
        mount_.Unmount();
        VehicleTest::TearDown();
    }

    gentity *Spawn(int number, float x, float y, float z, const char *model = "buggy")
    {
        gentity *ent = Entity(number);
        G_InitEntityRecord(ent);
        ent->s.number = number;
        ent->classname = scr_const.script_vehicle;
        const float origin[3] = {x, y, z};
        G_SetEntityOrigin(ent, origin);
        G_SetEntityModel(ent, model);
        PrintCapture quiet;
        const CapturedError error = Test_CaptureError([&] { G_SpawnVehicle(ent, "buggy_mp", 1); });
        EXPECT_FALSE(error.raised) << error.message;
        ent->health = 100;
        spawned_.push_back(ent);
        return ent;
    }

    // One server frame: the driver's command (when there is a driver), the
    // physics step, then the vehicle's think.
    void Frame(gentity *ent, const InputCommand *command)
    {
        if (command)
            PhysVehicle_SetInput(ent->s.number, &driver_, command);
        level.time += 50;
        physicsTime_ += 50;
        Phys_RunFrame(physicsTime_);
        PrintCapture quiet;
        const CapturedError error = Test_CaptureError([&] { G_EntityHandler(ent).think(ent); });
        ASSERT_FALSE(error.raised) << error.message;
    }

    static float BodySpeed(const PhysVehicle *rec)
    {
        float v[3];
        PhysVehicle_Velocity(rec, v);
        return Math_LengthVec3(v);
    }

    MapMount mount_;
    int physicsTime_ = 0;
    PlayerNetState driver_{};
    std::vector<gentity *> spawned_;
};
}  // namespace

// The spawn makes the record; the first update makes the body with one
// wheel constraint per wheel tag (no middle tags: four), the front wheels
// steered and driven (traction type 0), the rear ones in the hand-brake
// group. Left alone the vehicle settles on its springs: at rest, all four
// wheels on the floor, compressed within their travel, and the vehicle
// entity where the body is.
TEST_F(PhysVehicleDrive, APhysicsVehicleRestsOnItsSpringsOnTheFloor)
{
    gentity *ent = Spawn(100, 0.0f, 0.0f, 10.0f);
    VehicleState *veh = ent->vehicle;
    ASSERT_NE(veh, nullptr);
    PhysVehicle *rec = veh->physVehicle;
    ASSERT_NE(rec, nullptr);
    EXPECT_TRUE(rec->flags & PHYS_VEHICLE_RELEASED);
    EXPECT_FLOAT_EQ(rec->tuning->wheelRadius, WHEEL_RADIUS);
    EXPECT_FLOAT_EQ(rec->tuning->bodyMass, 1.0f);

    Frame(ent, nullptr);  // the first think
    ASSERT_NE(rec->body, nullptr);
    EXPECT_FALSE(rec->flags & PHYS_VEHICLE_RELEASED);
    EXPECT_TRUE(rec->flags & PHYS_VEHICLE_BODY_CREATED);
    for (int w = 0; w < 4; w++)
    {
        ASSERT_NE(rec->wheels[w], nullptr) << w;
        const uint32_t f = rec->wheels[w]->ray_flags;
        EXPECT_EQ((f & PHYS_RAY_STEERED) != 0, w < 2) << w;
        EXPECT_EQ((f & PHYS_RAY_DRIVEN) != 0, w < 2) << w;
        EXPECT_EQ((f & PHYS_RAY_GROUP_FIRST) != 0, w >= 2) << w;
        EXPECT_TRUE(f & PHYS_RAY_GROUP_SECOND) << w;
    }
    EXPECT_EQ(rec->wheels[4], nullptr);
    EXPECT_EQ(rec->wheels[5], nullptr);

    for (int i = 0; i < 80; i++)
        Frame(ent, nullptr);
    EXPECT_LT(BodySpeed(rec), 5.0f);
    EXPECT_EQ(rec->wheelsOnGround, 4);
    for (int w = 0; w < 4; w++)
    {
        const float compression = rec->wheels[w]->wheel_state[PHYS_WHEEL_COMPRESSION];
        // Each spring (stiffness 20 x mass 1 x position factor 1, the wheels
        // half the wheelbase from the centre) carries a quarter of the
        // weight (800 x 1): compressed 800 / 4 / 20 = 10, within the travel.
        EXPECT_NEAR(compression, 10.0f, 0.5f) << w;
        EXPECT_LT(compression, TRAVEL) << w;
    }
    float position[3], angles[3];
    PhysVehicle_BodyPose(rec, position, angles);
    EXPECT_NEAR(position[0], 0.0f, 2.0f);
    EXPECT_NEAR(position[1], 0.0f, 2.0f);
    // The wheels' lowest points (tag z 15, raised by the radius and lowered
    // by the adjustment 10, then the radius down: z 5 of the model) sit 10
    // below the floor: the origin at z -15, the body box (z 30 to 60) clear
    // of the floor.
    EXPECT_NEAR(position[2], -15.0f, 1.0f);
    EXPECT_NEAR(std::remainder(angles[0], 360.0f), 0.0f, 3.0f);
    EXPECT_NEAR(std::remainder(angles[2], 360.0f), 0.0f, 3.0f);
    EXPECT_NEAR(ent->r.currentOrigin[0], position[0], 0.01f);
    EXPECT_NEAR(ent->r.currentOrigin[2], position[2], 0.01f);
    EXPECT_NEAR(veh->origin[2], position[2], 0.01f);
}

// The driver holds the throttle button: the vehicle drives forward along
// its heading (x) and the entity goes with it; a passenger's command is
// not taken, and letting go makes it coast to a stop.
TEST_F(PhysVehicleDrive, ThePhysicsVehicleDrivesForwardOnItsDriversCommand)
{
    gentity *ent = Spawn(100, -150.0f, 0.0f, 10.0f);
    VehicleState *veh = ent->vehicle;
    PhysVehicle *rec = veh->physVehicle;
    for (int i = 0; i < 60; i++)
        Frame(ent, nullptr);
    float start[3], angles[3];
    PhysVehicle_BodyPose(rec, start, angles);

    InputCommand throttle{};
    throttle.buttons = THROTTLE_BUTTON;
    // Not the driver yet: the command does not reach the drive.
    driver_.clientNum = 3;
    for (int i = 0; i < 5; i++)
        Frame(ent, &throttle);
    EXPECT_FLOAT_EQ(rec->throttle, 0.0f);

    veh->seatOccupant[0] = 3;
    for (int i = 0; i < 20; i++)
        Frame(ent, &throttle);
    EXPECT_FLOAT_EQ(rec->throttle, 1.0f);
    EXPECT_TRUE(rec->driveState.driveFlags & PHYS_DRIVE_FORWARD);
    float here[3];
    PhysVehicle_BodyPose(rec, here, angles);
    EXPECT_GT(here[0] - start[0], 40.0f) << "moved " << here[0] - start[0];
    EXPECT_NEAR(here[1], start[1], 10.0f);
    EXPECT_GT(rec->forwardSpeed, 50.0f);
    EXPECT_NEAR(std::remainder(angles[1], 360.0f), 0.0f, 5.0f);
    EXPECT_NEAR(ent->r.currentOrigin[0], here[0], 0.01f);
    EXPECT_GT(ent->s.lerp.pos.trBase[0] - start[0], 40.0f);

    InputCommand idle{};
    for (int i = 0; i < 80; i++)
        Frame(ent, &idle);
    EXPECT_FLOAT_EQ(rec->throttle, 0.0f);
    EXPECT_TRUE(rec->driveState.driveFlags & PHYS_DRIVE_COASTING);
    EXPECT_LT(std::fabs(rec->forwardSpeed), 10.0f);
}

// With the pool of 20 physics vehicle records taken, the spawn of an
// isNitrous vehicle is refused with the pool's drop error.
TEST_F(PhysVehicleDrive, ASpawnWithThePhysicsVehiclePoolTakenIsRefused)
{
    for (int i = 0; i < PHYS_VEHICLE_MAX; i++)
        PhysVehicle_Acquire(500 + i);
    gentity *ent = Entity(100);
    G_InitEntityRecord(ent);
    ent->s.number = 100;
    ent->classname = scr_const.script_vehicle;
    G_SetEntityModel(ent, "buggy");
    PrintCapture quiet;
    const CapturedError error = Test_CaptureError([&] { G_SpawnVehicle(ent, "buggy_mp", 1); });
    EXPECT_TRUE(error.raised);
    EXPECT_EQ(error.message, "\025Hit max physics vehicle count [20]\n");
}

// Six wheel tags make six wheel constraints: the front and middle wheels
// steered; traction type 1 drives only the back wheels 2 and 3.
TEST_F(PhysVehicleDrive, SixWheelTagsMakeSixWheelsAndRearTractionDrivesOnlyTheBackWheels)
{
    gentity *ent = Spawn(100, 0.0f, 0.0f, 10.0f, "buggy6");
    G_VehicleDefByIndex(ent->vehicle->defIndex)->nitrousTractionType = 1;
    Frame(ent, nullptr);
    const PhysVehicle *rec = ent->vehicle->physVehicle;
    for (int w = 0; w < VEH_WHEEL_COUNT; w++)
    {
        ASSERT_NE(rec->wheels[w], nullptr) << w;
        const uint32_t f = rec->wheels[w]->ray_flags;
        EXPECT_EQ((f & PHYS_RAY_STEERED) != 0, w != 2 && w != 3) << w;
        EXPECT_EQ((f & PHYS_RAY_DRIVEN) != 0, w == 2 || w == 3) << w;
    }
}

// A destroyed tread halves the radius of the wheels on its side and stops
// the drive (tread scale 0); wheel joint states shrink one wheel (to 0.65
// for state 2, 0.1 above it) and states 0 and 1 restore it.
TEST_F(PhysVehicleDrive, ADestroyedTreadAndWheelJointStatesShrinkTheirWheels)
{
    gentity *ent = Spawn(100, 0.0f, 0.0f, 10.0f, "buggy6");
    Frame(ent, nullptr);
    PhysVehicle *rec = ent->vehicle->physVehicle;
    PhysVehicle_TreadDestroyed(rec, "left_tread_destroyed");
    EXPECT_FLOAT_EQ(rec->treadScale, 0.0f);
    for (int w = 0; w < VEH_WHEEL_COUNT; w++)
    {
        const bool left = w == 0 || w == 2 || w == 4;
        EXPECT_FLOAT_EQ(rec->wheels[w]->half_length, left ? 7.5f : WHEEL_RADIUS) << w;
    }
    PhysVehicle_TreadDestroyed(rec, "turret_destroyed");
    EXPECT_FLOAT_EQ(rec->treadScale, 0.0f);  // only a negative scale is restored

    struct Case
    {
        const char *bone;
        int state;
        int wheel;
        float radius;
    };
    const Case cases[] = {
        {"right_wheel_01_jnt", 2, 1, WHEEL_RADIUS * 0.65f},
        {"right_wheel_01_jnt", 3, 1, WHEEL_RADIUS * 0.1f},
        {"right_wheel_01_jnt", 1, 1, WHEEL_RADIUS},
        {"right_wheel_02_jnt", -1, 3, WHEEL_RADIUS * 0.1f},
        {"tag_wheel_middle_right", 2, 5, WHEEL_RADIUS * 0.65f},
        {"tag_wheel_middle_right", 0, 5, WHEEL_RADIUS},
    };
    for (const Case &c : cases)
    {
        PhysVehicle_WheelJointEvent(rec, c.bone, c.state);
        EXPECT_EQ(rec->wheelJointState[c.wheel], c.state) << c.bone << " " << c.state;
        EXPECT_FLOAT_EQ(rec->wheels[c.wheel]->half_length, c.radius) << c.bone << " " << c.state;
    }
}

// A new level releases the last level's physics vehicles: their bodies,
// wheels, upright and follow constraints and follow targets leave the
// physics world, and the pool is empty again.
TEST_F(PhysVehicleDrive, ALevelStartReleasesTheLastLevelsPhysicsVehicles)
{
    const int bodies = phys_world_body_count(), framed = phys_world_framed_body_count();
    const int wheels = phys_world_vehicle_a_count(), uprights = phys_world_vehicle_b_count();
    const int follows = phys_world_vehicle_c_count();
    gentity *ent = Spawn(100, 0.0f, 0.0f, 10.0f);
    Frame(ent, nullptr);
    ASSERT_TRUE(PhysVehicle_SpawnFollowBody(ent));
    EXPECT_EQ(phys_world_body_count(), bodies + 1);
    EXPECT_EQ(phys_world_vehicle_a_count(), wheels + 4);
    EXPECT_EQ(phys_world_vehicle_b_count(), uprights + 1);
    EXPECT_EQ(phys_world_vehicle_c_count(), follows + 1);
    EXPECT_EQ(phys_world_framed_body_count(), framed + 1);
    Frame(ent, nullptr);  // the follow constraint steps with the body

    VEH_InitVehicleRecords();
    spawned_.clear();
    EXPECT_EQ(PhysVehicle_Count(), 0);
    EXPECT_EQ(phys_world_body_count(), bodies);
    EXPECT_EQ(phys_world_vehicle_a_count(), wheels);
    EXPECT_EQ(phys_world_vehicle_b_count(), uprights);
    EXPECT_EQ(phys_world_vehicle_c_count(), follows);
    EXPECT_EQ(phys_world_framed_body_count(), framed);
}

// Only blasts (grenade, grenade splash, projectile, projectile splash,
// explosive) on a vehicle with a body spawn the hit event, at the point
// relative to the vehicle, pushed along the direction by 0.6 x the damage
// (at most 300).
TEST_F(PhysVehicleDrive, OnlyBlastsOnAVehicleWithABodySpawnTheHitEvent)
{
    gentity *ent = Spawn(100, 0.0f, 0.0f, 10.0f);
    PhysVehicle *rec = ent->vehicle->physVehicle;
    const float point[3] = {20.0f, 0.0f, 30.0f}, dir[3] = {0.0f, 0.0f, 2.0f};
    auto events = [] {
        int count = 0;
        for (int i = 0; i < level.num_entities; i++)
            count += g_entities[i].r.inUse && g_entities[i].s.eType == ET_EVENTS + 70;
        return count;
    };
    PhysVehicle_DamageEvent(rec, 100, point, dir, MOD_GRENADE);
    EXPECT_EQ(events(), 0) << "no body yet";
    Frame(ent, nullptr);
    struct Case
    {
        int mod;
        bool event;
    };
    const Case cases[] = {{MOD_GRENADE, true},           {MOD_GRENADE_SPLASH, true}, {MOD_PROJECTILE, true},
                          {MOD_PROJECTILE_SPLASH, true}, {MOD_EXPLOSIVE, true},      {MOD_PISTOL_BULLET, false},
                          {MOD_RIFLE_BULLET, false},     {MOD_MELEE, false}};
    int expected = 0;
    for (const Case &c : cases)
    {
        PhysVehicle_DamageEvent(rec, 500, point, dir, c.mod);
        expected += c.event;
        EXPECT_EQ(events(), expected) << c.mod;
    }
    const gentity *last = nullptr;
    for (int i = 0; i < level.num_entities; i++)
        if (g_entities[i].r.inUse && g_entities[i].s.eType == ET_EVENTS + 70)
            last = &g_entities[i];
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->s.otherEntityNum, 100);
    EXPECT_FLOAT_EQ(last->s.lerp.pos.trDelta[2], 0.6f * 300.0f);
    EXPECT_NEAR(last->s.lerp.pos.trBase[0], point[0] - ent->r.currentOrigin[0], 1.0f);
    EXPECT_NEAR(last->s.lerp.pos.trBase[2], point[2] - ent->r.currentOrigin[2], 1.0f);
}

// Goal driving: the vehicle heads for a goal off its heading on its own and,
// once inside the arrival radius (slow enough), ends goal driving there.
TEST_F(PhysVehicleDrive, AGoalDrivingVehicleReachesItsGoalAndStopsGoalDriving)
{
    gentity *ent = Spawn(100, -150.0f, 0.0f, 10.0f);
    PhysVehicle *rec = ent->vehicle->physVehicle;
    for (int i = 0; i < 40; i++)
        Frame(ent, nullptr);
    const float goal[3] = {100.0f, 60.0f, 0.0f};
    PhysVehicle_SetGoal(rec, goal, 40.0f, 0.2f);
    int frames = 0;
    while ((rec->flags & PHYS_VEHICLE_GOAL) && frames++ < 400)
        Frame(ent, nullptr);
    ASSERT_FALSE(rec->flags & PHYS_VEHICLE_GOAL) << "still driving after " << frames << " frames";
    float here[3], angles[3];
    PhysVehicle_BodyPose(rec, here, angles);
    EXPECT_LT(std::hypot(here[0] - goal[0], here[1] - goal[1]), 40.0f + 5.0f);
}

// Hiding a vehicle makes it inert and gives its physics vehicle back.
TEST_F(PhysVehicleDrive, AHiddenVehicleLetsGoOfItsPhysicsVehicle)
{
    gentity *ent = Spawn(100, 0, 0, 0);
    ASSERT_NE(ent->vehicle->physVehicle, nullptr);
    const int before = PhysVehicle_Count();
    VEH_HideVehicle(ent);
    EXPECT_EQ(ent->vehicle->physVehicle, nullptr);
    EXPECT_EQ(PhysVehicle_Count(), before - 1);
    EXPECT_EQ(ent->thinkTime, 0);
    EXPECT_EQ(ent->takedamage, 0);
    EXPECT_EQ(ent->r.contents, 0);
    EXPECT_EQ(ent->vehicle->lookAtEnt, VEH_FREE_RECORD);
    EXPECT_FALSE(ent->r.linked);
}
