// Vehicle entities in a box room (floor at 0, walls at +-256): spawning with
// a model whose tags sit at set positions, the fall-back to the default
// vehicle, unsafe type names, the collision map at the level start, and
// players taking, leaving and being thrown out of seats.
#include "tests/vehicles/veh_test_fixture.h"

#include "database/db_records.h"
#include "playersim/bg_weapons.h"
#include "tools/writers/bsp_writer.h"
#include "universal/math_vector.h"
#include "universal/com_math.h"

#include <cmath>
#include <cstdio>
#include <string>

namespace
{
const char *const kJeepFile = "\\type\\4 wheel\\isDrivable\\1\\numberOfSeats\\3\\numberOfGunners\\1"
                              "\\maxSpeed\\20\\accel\\10\\turretWeapon\\";
const char *const kDefaultFile = "\\type\\4 wheel\\isDrivable\\1\\numberOfSeats\\1";

class VehicleSpawn : public VehicleTest
{
protected:
    void SetUp() override
    {
        VehicleTest::SetUp();
        // The room with one brush model, *1: the jeep's collision map.
        TestBspMap map = TestBsp_BoxRoom();
        map.submodelCount = 1;
        map.brushes.push_back({{-40, -30, 0}, {40, 30, 40}, 0, {}, 1});
        ASSERT_TRUE(mount_.Mount("vehspawn", "mp_vehspawn", TestBsp_BuildFile(map)));
        WriteVehicleFiles({{"jeep_mp", kJeepFile}, {"defaultvehicle_mp", kDefaultFile}});
        level.initializing = 1;
        // The jeep: wheels at the corners, driver, gunner and passenger
        // seats on the body, exits 60 to each side and 80 behind.
        Model("jeep", {{"tag_origin", -1, {}},
                       {"tag_body", 0, {0, 0, 20}},
                       {"tag_wheel_front_left", 0, {30, 20, 0}},
                       {"tag_wheel_front_right", 0, {30, -20, 0}},
                       {"tag_wheel_back_left", 0, {-30, 20, 0}},
                       {"tag_wheel_back_right", 0, {-30, -20, 0}},
                       {"tag_driver", 1, {0, 10, 10}},
                       {"tag_gunner1", 1, {-10, 0, 20}},
                       {"tag_gunner_barrel1", 1, {-10, 0, 30}},
                       {"tag_passenger", 1, {0, -10, 10}},
                       {"tag_enter_left", 0, {0, 60, 0}},
                       {"tag_enter_right", 0, {0, -60, 0}},
                       {"tag_enter_back", 0, {-80, 0, 0}}});
        // The same body without its back right wheel.
        Model("jeep_broken", {{"tag_origin", -1, {}},
                              {"tag_body", 0, {0, 0, 20}},
                              {"tag_wheel_front_left", 0, {30, 20, 0}},
                              {"tag_wheel_front_right", 0, {30, -20, 0}},
                              {"tag_wheel_back_left", 0, {-30, 20, 0}},
                              {"tag_driver", 1, {0, 10, 10}}});
        Model("defaultvehicle", {{"tag_origin", -1, {}},
                                 {"tag_wheel_front_left", 0, {20, 16, 0}},
                                 {"tag_wheel_front_right", 0, {20, -16, 0}},
                                 {"tag_wheel_back_left", 0, {-20, 16, 0}},
                                 {"tag_wheel_back_right", 0, {-20, -16, 0}},
                                 {"tag_driver", 0, {0, 0, 20}}});
        for (const char *model : {"jeep", "jeep_broken", "defaultvehicle"})
            G_ModelIndex(model);
    }

    void TearDown() override
    {
        UnlinkAllEntities();
        mount_.Unmount();
        VehicleTest::TearDown();
    }

    gentity *VehicleEntity(int number, const char *model, float x, float y)
    {
        gentity *ent = Entity(number);
        G_InitEntityRecord(ent);
        ent->s.number = number;
        ent->classname = scr_const.script_vehicle;
        const float origin[3] = {x, y, 0.0f};
        G_SetEntityOrigin(ent, origin);
        G_SetEntityModel(ent, model);
        return ent;
    }

    static CapturedError Spawn(gentity *ent, const char *type, int fromMap, std::string *printed = nullptr)
    {
        PrintCapture capture;
        const CapturedError error = Test_CaptureError([&] { G_SpawnVehicle(ent, type, fromMap); });
        if (printed)
            *printed = capture.Text();
        return error;
    }

    MapMount mount_;
};
}  // namespace

TEST_F(VehicleSpawn, AVehicleTakesTheFirstRecordItsTagsAndTheSpawnDefaults)
{
    gentity *ent = VehicleEntity(100, "jeep", -100, 50);
    const CapturedError error = Spawn(ent, "jeep_mp", 1);
    ASSERT_FALSE(error.raised) << error.message;
    ASSERT_NE(ent->vehicle, nullptr);
    EXPECT_EQ(ent->vehicle, VEH_RecordAt(0));
    EXPECT_EQ(VEH_CountVehicles(), 1);
    const VehicleState *veh = ent->vehicle;
    EXPECT_EQ(veh->ownerEntNum, 100);
    EXPECT_STREQ(G_VehicleDefByIndex(veh->defIndex)->name, "jeep_mp");
    EXPECT_EQ(ent->s.eType, ET_VEHICLE);
    EXPECT_EQ(ent->handler, ENT_HANDLER_VEHICLE_INIT);
    EXPECT_EQ(ent->r.contents, VEH_CONTENTS);
    EXPECT_EQ(ent->thinkTime, level.time + 50);
    EXPECT_FLOAT_EQ(veh->origin[0], -100.0f);
    EXPECT_FLOAT_EQ(veh->yawSpeed, 90.0f);
    EXPECT_FLOAT_EQ(veh->yawAccel, 25.0f);
    EXPECT_FLOAT_EQ(veh->yawDecel, 15.0f);
    EXPECT_FLOAT_EQ(veh->maxPitch, 25.0f);
    EXPECT_FLOAT_EQ(veh->airResistance, 1056.0f);
    EXPECT_FLOAT_EQ(veh->hoverSpeed, 14.08f);
    EXPECT_FLOAT_EQ(veh->hoverAccel, 8.8f);
    EXPECT_EQ(veh->currentNode, -1);
    for (int seat = 0; seat < VEH_SEAT_COUNT; seat++)
        EXPECT_EQ(veh->seatOccupant[seat], VEH_FREE_RECORD) << seat;
    // The wheel tags where the model puts them; the fifth and sixth are absent.
    const float wheels[4][3] = {{30, 20, 0}, {30, -20, 0}, {-30, 20, 0}, {-30, -20, 0}};
    for (int w = 0; w < 4; w++)
    {
        EXPECT_GE(veh->tagWheel[w], 0) << w;
        for (int k = 0; k < 3; k++)
            EXPECT_NEAR(veh->wheelTagPos[w][k], wheels[w][k], 1e-4f) << w << " " << k;
    }
    EXPECT_EQ(veh->tagWheel[4], -1);
    EXPECT_GE(veh->tagSeat[0], 0);
    EXPECT_GE(veh->tagSeat[1], 0);
    EXPECT_GE(veh->tagSeat[5], 0);
    EXPECT_EQ(veh->tagSeat[2], -1);
    EXPECT_GE(veh->tagEnterBack, 0);

    // A map vehicle with no collision map of its model gets the collision-map contents at the level start.
    VEH_InitLevelVehicles();
    EXPECT_EQ(ent->r.contents, 0x800000);

    VEH_FreeVehicle(ent);
    EXPECT_EQ(ent->vehicle, nullptr);
    EXPECT_EQ(VEH_CountVehicles(), 0);
    EXPECT_EQ(ent->handler, ENT_HANDLER_VEHICLE_FREE);
}

TEST_F(VehicleSpawn, AModelMissingARequiredTagBecomesTheDefaultVehicle)
{
    gentity *ent = VehicleEntity(100, "jeep_broken", 0, 0);
    std::string printed;
    const CapturedError error = Spawn(ent, "jeep_mp", 0, &printed);
    ASSERT_FALSE(error.raised) << error.message;
    EXPECT_NE(printed.find("WARNING: vehicle model 'jeep_broken' is missing 'tag_wheel_back_right'\n"),
              std::string::npos)
        << printed;
    EXPECT_NE(
        printed.find(
            "WARNING: vehicle 'jeep_broken' is missing a required tag! switching to default vehicle model and info.\n"),
        std::string::npos)
        << printed;
    EXPECT_EQ(ent->model, G_ModelIndex("defaultvehicle"));
    EXPECT_STREQ(G_VehicleDefByIndex(ent->vehicle->defIndex)->name, "defaultvehicle_mp");
}

TEST_F(VehicleSpawn, AMapVehicleWithAnUnsafeOrNoTypeNameEndsTheLevel)
{
    for (const char *name : {"../jeep_mp", "/jeep_mp", ""})
    {
        gentity *ent = VehicleEntity(100, "jeep", 0, 0);
        level.spawnVars = SpawnVarSet{};
        level.spawnVars.spawnVarsValid = 1;
        level.spawnVars.numSpawnVars = 1;
        level.spawnVars.spawnVars[0][0] = "vehicletype";
        level.spawnVars.spawnVars[0][1] = name;
        PrintCapture quiet;
        const CapturedError error = Test_CaptureError([&] { SP_script_vehicle(ent); });
        EXPECT_TRUE(error.raised) << name;
        EXPECT_EQ(error.level, ERR_DROP) << name;
        // The same refusal as a script's spawnvehicle gets.
        EXPECT_NE(
            error.message.find(std::string("SpawnVehicle: vehicle type [") + name + "] is not a valid vehicle name"),
            std::string::npos)
            << error.message;
        EXPECT_EQ(ent->vehicle, nullptr) << name;
    }
    level.spawnVars = SpawnVarSet{};
}

TEST_F(VehicleSpawn, TheSeventeenthVehicleEndsTheLevel)
{
    for (int i = 0; i < VEH_MAX_VEHICLES; i++)
    {
        const CapturedError spawned = Spawn(VehicleEntity(100 + i, "jeep", -200.0f + 20 * i, 0), "jeep_mp", 0);
        ASSERT_FALSE(spawned.raised) << i << ": " << spawned.message;
    }
    const CapturedError error = Spawn(VehicleEntity(120, "jeep", 0, 100), "jeep_mp", 0);
    EXPECT_TRUE(error.raised);
    EXPECT_EQ(error.message, "\025Hit max vehicle count [16]\n");
}

TEST_F(VehicleSpawn, APlayerTakesASeatLeavesByTheFirstFreeExitAndIsThrownOutWhenItFlips)
{
    gentity *ent = VehicleEntity(100, "jeep", 0, 0);
    ASSERT_FALSE(Spawn(ent, "jeep_mp", 0).raised);
    gentity *player = PlayingPlayer(1);
    std::strcpy(g_clients[1].clientState.name, "Rider");
    g_clients[1].ps.origin[0] = -150.0f;
    LinkStandingPlayer(player);

    {
        PrintCapture capture;
        const CapturedError error = Test_CaptureError([&] { VEH_LinkPlayer(ent, player, 0, 1); });
        ASSERT_FALSE(error.raised) << error.message;
        EXPECT_NE(capture.Text().find("VEH_LinkPlayer: Player 1 Rider is linking. Seat 0.\n"), std::string::npos)
            << capture.Text();
    }
    const VehicleState *veh = ent->vehicle;
    EXPECT_EQ(veh->seatOccupant[0], 1);
    EXPECT_TRUE(veh->flags & VEH_FLAG_PLAYER_DRIVEN);
    EXPECT_TRUE(g_clients[1].ps.eFlags & 0x4000);
    EXPECT_EQ(g_clients[1].ps.viewlocked_entNum, 100);
    EXPECT_EQ(g_clients[1].ps.vehiclePos, 0);
    EXPECT_EQ(EntHandle_Target(player->r.ownerNum), ent);
    EXPECT_EQ(EntHandle_Target(ent->r.ownerNum), player);

    // Seat 9 and the jeep's missing second gunner seat are refused.
    for (const int seat : {9, 2, -1})
    {
        EXPECT_FALSE(VEH_UseVehicleSeat(ent, player, seat)) << seat;
        EXPECT_EQ(veh->seatOccupant[0], 1) << seat;
        EXPECT_EQ(g_clients[1].ps.vehiclePos, 0) << seat;
    }

    {
        PrintCapture capture;
        const CapturedError error = Test_CaptureError([&] { VEH_UnlinkPlayer(player, 1, "test"); });
        ASSERT_FALSE(error.raised) << error.message;
        EXPECT_NE(capture.Text().find("VEH_UnlinkPlayer: Player 1 Rider is unlinking. Seat 0. test\n"),
                  std::string::npos)
            << capture.Text();
    }
    EXPECT_EQ(veh->seatOccupant[0], VEH_FREE_RECORD);
    EXPECT_FALSE(veh->flags & VEH_FLAG_PLAYER_DRIVEN);
    EXPECT_FALSE(g_clients[1].ps.eFlags & 0x4000);
    EXPECT_EQ(g_clients[1].ps.viewlocked_entNum, ENTITYNUM_NONE);
    EXPECT_EQ(EntHandle_Target(player->r.ownerNum), nullptr);
    // Out by the left exit, 60 to the side of the jeep, on the floor.
    EXPECT_NEAR(g_clients[1].ps.origin[0], 0.0f, 1.0f);
    EXPECT_NEAR(g_clients[1].ps.origin[1], 60.0f, 1.0f);
    EXPECT_NEAR(g_clients[1].ps.origin[2], 0.0f, 2.0f);

    // Back in as the gunner, then rolled over: thrown out with the flip's reason.
    {
        PrintCapture quiet;
        ASSERT_FALSE(Test_CaptureError([&] { VEH_LinkPlayer(ent, player, 1, 1); }).raised);
    }
    ent->vehicle->angles[2] = 50.0f;
    PrintCapture capture;
    const CapturedError error = Test_CaptureError([&] { VEH_CheckFlipOver(ent->vehicle); });
    ASSERT_FALSE(error.raised) << error.message;
    EXPECT_NE(capture.Text().find("is unlinking. Seat 1. Tank has flipped over, ejecting passenger!\n"),
              std::string::npos)
        << capture.Text();
    EXPECT_EQ(veh->seatOccupant[1], VEH_FREE_RECORD);
}

TEST_F(VehicleSpawn, SeatsAVehicleDoesNotHaveAreRefusedAndTheOwnerPassesToWhoStays)
{
    gentity *ent = VehicleEntity(100, "jeep", 0, 0);
    ASSERT_FALSE(Spawn(ent, "jeep_mp", 0).raised);
    gentity *driver = PlayingPlayer(1);
    gentity *gunner = PlayingPlayer(2);
    LinkStandingPlayer(driver);
    LinkStandingPlayer(gunner);
    const VehicleState *veh = ent->vehicle;

    PrintCapture quiet;
    ASSERT_FALSE(Test_CaptureError([&] { VEH_LinkPlayer(ent, driver, 0, 1); }).raised);
    ASSERT_FALSE(Test_CaptureError([&] { VEH_LinkPlayer(ent, gunner, 1, 1); }).raised);
    // Linking into the seat he holds changes nothing.
    ASSERT_FALSE(Test_CaptureError([&] { VEH_LinkPlayer(ent, driver, 0, 1); }).raised);
    EXPECT_EQ(veh->seatOccupant[0], 1);

    // The driver leaves: the gunner becomes the owner for a moment, then the
    // vehicle is left without one and no longer player driven.
    ASSERT_FALSE(Test_CaptureError([&] { VEH_UnlinkPlayer(driver, 1, "test"); }).raised);
    EXPECT_EQ(EntHandle_Target(ent->r.ownerNum), nullptr);
    EXPECT_FALSE(veh->flags & VEH_FLAG_PLAYER_DRIVEN);
    EXPECT_EQ(veh->seatOccupant[1], 2);

    // Back at the wheel, and the gunner leaves: the driver is the owner.
    ASSERT_FALSE(Test_CaptureError([&] { VEH_LinkPlayer(ent, driver, 0, 1); }).raised);
    ASSERT_FALSE(Test_CaptureError([&] { VEH_UnlinkPlayer(gunner, 1, "test"); }).raised);
    EXPECT_EQ(EntHandle_Target(ent->r.ownerNum), driver);
    EXPECT_TRUE(veh->flags & VEH_FLAG_PLAYER_DRIVEN);

    gentity *rider = PlayingPlayer(3);
    LinkStandingPlayer(rider);
    // The jeep has seats 0, 1 and 5: 9 lies beyond the nine, 2 is a gunner it lacks.
    for (const int seat : {9, 2, 6, -1})
    {
        const CapturedError error = Test_CaptureError([&] { VEH_LinkPlayer(ent, rider, seat, 1); });
        EXPECT_TRUE(error.raised) << seat;
        EXPECT_EQ(error.message, "\025VEH_LinkPlayer: No valid seat to attach player too\n") << seat;
        EXPECT_FALSE(g_clients[3].ps.eFlags & 0x4000) << seat;
    }
}

// A seat turns the view along the vehicle and limits it: all round for a
// passenger, the gun's arcs around the barrel's rest direction for a
// gunner, the turret's spans for a driver whose turret clamps the view.
TEST_F(VehicleSpawn, ASeatTurnsAndLimitsTheViewAndAGunnerLeavesLookingAlongHisGun)
{
    gentity *ent = VehicleEntity(100, "jeep", 0, 0);
    ent->r.currentAngles[1] = 60.0f;
    ASSERT_FALSE(Spawn(ent, "jeep_mp", 0).raised);
    VehicleTypeDef *def = G_VehicleDefByIndex(ent->vehicle->defIndex);
    def->turretClampPlayerView = 1;
    def->turretVertSpanUp = 10.0f;
    def->turretVertSpanDown = 20.0f;
    def->turretHorizSpanRight = 40.0f;
    def->turretHorizSpanLeft = 30.0f;
    def->gunnerBarrelAngles[0][0] = 5.0f;
    def->gunnerBarrelAngles[0][1] = 10.0f;
    WeaponDef gun = *BG_BuildDefaultWeaponDef();
    gun.topArc = 10.0f;
    gun.bottomArc = 20.0f;
    gun.rightArc = 40.0f;
    gun.leftArc = 30.0f;
    WeaponDef *savedDef = bg_weaponDefs[1];
    bg_weaponDefs[1] = &gun;
    def->gunnerWeaponIndex[0] = 1;

    struct Case
    {
        int seat;
        float base[2], range[2];  // pitch, yaw
    } const cases[] = {
        {0, {5.0f, 55.0f}, {15.0f, 35.0f}},   // -10..20 and -40..30 around the vehicle's yaw 60
        {1, {10.0f, 65.0f}, {15.0f, 35.0f}},  // -5..25 and -30..40 around the barrel's (5, 10)
        {5, {0.0f, 60.0f}, {180.0f, 180.0f}},
    };
    PrintCapture quiet;
    for (const Case &c : cases)
    {
        gentity *player = PlayingPlayer(1 + c.seat);
        LinkStandingPlayer(player);
        const CapturedError error = Test_CaptureError([&] { VEH_LinkPlayer(ent, player, c.seat, 1); });
        ASSERT_FALSE(error.raised) << c.seat << error.message;
        const PlayerNetState &ps = player->client->ps;
        EXPECT_NEAR(Math_WrapAngle180(ps.viewangles[1] - 60.0f), 0.0f, 0.01f) << c.seat;
        EXPECT_NEAR(ps.viewangles[0], 0.0f, 0.01f) << c.seat;
        for (int axis = 0; axis < 2; axis++)
        {
            EXPECT_NEAR(Math_WrapAngle180(ps.viewAngleClampBase[axis] - c.base[axis]), 0.0f, 0.01f)
                << c.seat << " " << axis;
            EXPECT_NEAR(ps.viewAngleClampRange[axis], c.range[axis], 0.01f) << c.seat << " " << axis;
        }
    }

    // The gunner leaves looking along his barrel (the vehicle's yaw), the
    // driver keeps the view he had.
    for (const int number : {1, 2})
    {
        PlayerNetState &ps = g_clients[number].ps;
        ps.viewangles[0] = 30.0f;
        ps.viewangles[1] = 200.0f;
        const CapturedError error = Test_CaptureError([&] { VEH_UnlinkPlayer(Entity(number), 1, "test"); });
        ASSERT_FALSE(error.raised) << number << error.message;
        const float yaw = number == 2 ? 60.0f : 200.0f;
        EXPECT_NEAR(Math_WrapAngle180(ps.viewangles[1] - yaw), 0.0f, 0.01f) << number;
        EXPECT_NEAR(ps.viewangles[0], number == 2 ? 0.0f : 30.0f, 0.01f) << number;
    }

    // A player in second chance is refused with a warning.
    gentity *downed = PlayingPlayer(4);
    LinkStandingPlayer(downed);
    g_clients[4].lastStand = 1;
    {
        PrintCapture capture;
        ASSERT_FALSE(Test_CaptureError([&] { VEH_LinkPlayer(ent, downed, 0, 1); }).raised);
        EXPECT_NE(capture.Text().find("Attempted to link a player in second chance to a vehicle!\n"), std::string::npos)
            << capture.Text();
    }
    EXPECT_EQ(ent->vehicle->seatOccupant[0], VEH_FREE_RECORD);
    EXPECT_FALSE(g_clients[4].ps.eFlags & 0x4000);
    bg_weaponDefs[1] = savedDef;
}

// The exit search measures the vehicle by its model's physics pieces: a box
// 80 long and 60 wide on a vehicle turned to yaw 90.
TEST_F(VehicleSpawn, ThePhysicsPiecesOfTheModelMakeTheBoxAnExitIsPushedOutOf)
{
    gentity *ent = VehicleEntity(100, "jeep", 0, 0);
    ent->r.currentAngles[1] = 90.0f;
    ASSERT_FALSE(Spawn(ent, "jeep_mp", 0).raised);
    PhysCollisionShape piece{};
    piece.type = PHYS_SHAPE_BOX;
    for (int k = 0; k < 3; k++)
        piece.axes[k][k] = 1.0f;
    piece.origin[2] = 20.0f;
    piece.halfExtents[0] = 40.0f;
    piece.halfExtents[1] = 30.0f;
    piece.halfExtents[2] = 20.0f;
    PhysCollisionShapeList pieces{1, &piece, {}};
    XModel *model = G_CachedModelForIndex(ent->model);
    ASSERT_NE(model, nullptr);
    model->physCollmap = &pieces;

    float mins[3], maxs[3];
    VEH_ModelPhysicsBounds(ent, mins, maxs);
    const float wantMins[3] = {-40.0f, -30.0f, 0.0f}, wantMaxs[3] = {40.0f, 30.0f, 40.0f};
    for (int k = 0; k < 3; k++)
    {
        EXPECT_FLOAT_EQ(mins[k], wantMins[k]) << k;
        EXPECT_FLOAT_EQ(maxs[k], wantMaxs[k]) << k;
    }

    struct Case
    {
        float point[3];
        bool outside;
        float out[3];
    } const cases[] = {
        // Inside: 25 from the model's -y side (world +x), 30 from its front: onto that side.
        {{5, 10, 10}, false, {30, 10, 10}},
        // Beyond the front (world +y): clamped onto it.
        {{0, 60, 10}, true, {0, 40, 10}},
        // Above the box and within its extent: still moved to the nearer side.
        {{0, -35, 90}, false, {0, -40, 40}},
    };
    for (const Case &c : cases)
    {
        float out[3];
        EXPECT_EQ(VEH_PushPointOutOfBox(ent, c.point, out), c.outside) << c.point[0] << " " << c.point[1];
        for (int k = 0; k < 3; k++)
            EXPECT_NEAR(out[k], c.out[k], 0.01f) << c.point[0] << " " << c.point[1] << " " << k;
    }
    model->physCollmap = nullptr;
}

// Vehicles aiming their turret at an entity marked as a turret target forget
// it; an unmarked entity leaves the aims alone.
TEST_F(VehicleSpawn, AMarkedTurretTargetIsForgottenByEveryVehicleAimingAtIt)
{
    gentity *a = VehicleEntity(100, "jeep", 0, 0);
    gentity *b = VehicleEntity(101, "jeep", 100, 0);
    ASSERT_FALSE(Spawn(a, "jeep_mp", 0).raised);
    ASSERT_FALSE(Spawn(b, "jeep_mp", 0).raised);
    gentity *target = PlayingPlayer(5);
    for (gentity *v : {a, b})
    {
        v->vehicle->turretTargetEnt = 5;
        v->vehicle->turretTargetActive = 1;
    }
    VEH_ForgetTurretTarget(target);
    EXPECT_EQ(a->vehicle->turretTargetEnt, 5);
    target->flags |= 0x80000;
    VEH_ForgetTurretTarget(target);
    for (gentity *v : {a, b})
    {
        EXPECT_EQ(v->vehicle->turretTargetEnt, VEH_FREE_RECORD);
        EXPECT_EQ(v->vehicle->turretTargetActive, 0);
    }
}

// The damage flags of the definition decide which means of death hurt it.
TEST_F(VehicleSpawn, TheDefinitionsDamageFlagsDecideWhichMeansOfDeathCannotHurtIt)
{
    gentity *ent = VehicleEntity(100, "jeep", 0, 0);
    ASSERT_FALSE(Spawn(ent, "jeep_mp", 0).raised);
    VehicleTypeDef *def = G_VehicleDefByIndex(ent->vehicle->defIndex);
    def->bulletDamage = 0;
    def->armorPiercingDamage = 1;
    def->grenadeDamage = 1;
    def->projectileDamage = 0;
    def->projectileSplashDamage = 1;
    def->heavyExplosiveDamage = 0;
    WeaponDef grenade = *BG_BuildDefaultWeaponDef();
    WeaponDef *savedDef = bg_weaponDefs[1];
    bg_weaponDefs[1] = &grenade;

    struct Case
    {
        int mod, dflags, explosionType;
        bool immune;
    } const cases[] = {
        {MOD_RIFLE_BULLET, 0, 0, true},        // no bullet damage
        {MOD_PISTOL_BULLET, 0x2, 0, false},    // armour piercing gets through
        {MOD_GRENADE, 0, 0, false},            // grenade damage
        {MOD_GRENADE_SPLASH, 0x2, 6, true},    // heavy explosive: only its own flag counts
        {MOD_PROJECTILE, 0, 0, true},          // no projectile damage
        {MOD_PROJECTILE, 0x2, 0, false},       // unless armour piercing
        {MOD_PROJECTILE_SPLASH, 0, 0, false},  // splash damage
        {MOD_EXPLOSIVE, 0, 0, false},          // always
        {MOD_MELEE, 0, 0, true},               // anything else never
    };
    for (const Case &c : cases)
    {
        grenade.projExplosionType = c.explosionType;
        EXPECT_EQ(G_VehicleImmuneToMeansOfDeath(ent, c.mod, c.dflags, 1), c.immune)
            << c.mod << " " << c.dflags << " " << c.explosionType;
    }
    bg_weaponDefs[1] = savedDef;
}

// A wheel's tag gives its place on the model; a player-driven vehicle pulls a
// wheel beyond the front of its box in to 2 inside it; a wheel the model
// lacks ends the level naming the vehicle and the tag.
TEST_F(VehicleSpawn, AWheelTagIsPulledInOnAPlayerDrivenVehicleAndAMissingOneEndsTheLevel)
{
    gentity *ent = VehicleEntity(100, "jeep", 0, 0);
    ASSERT_FALSE(Spawn(ent, "jeep_mp", 0).raised);
    ent->targetname = static_cast<uint16_t>(Str("jeep1"));
    VehicleState *veh = ent->vehicle;
    veh->maxs[0] = 32.0f;
    float pos[3];
    VEH_GetWheelTagPosition(ent, 0, pos, nullptr);
    EXPECT_NEAR(pos[0], 30.0f, 0.01f);
    EXPECT_NEAR(pos[1], 20.0f, 0.01f);
    veh->flags |= VEH_FLAG_PLAYER_DRIVEN;
    float quat[4];
    VEH_GetWheelTagPosition(ent, 0, pos, quat);
    const float scale = 30.0f / std::sqrt(30.0f * 30.0f + 20.0f * 20.0f);  // in to maxs x - 2
    EXPECT_NEAR(pos[0], 30.0f * scale, 0.01f);
    EXPECT_NEAR(pos[1], 20.0f * scale, 0.01f);
    EXPECT_NEAR(quat[3], 1.0f, 0.001f);

    const CapturedError error = Test_CaptureError([&] { VEH_GetWheelTagPosition(ent, 4, pos, nullptr); });
    EXPECT_TRUE(error.raised);
    EXPECT_EQ(error.message, "\025Script vehicle [jeep1] needs [tag_wheel_middle_left]\n");
}

// The record's motion reaches the entity: a vehicle standing where its entity
// is only passes its velocity, a moved one its place and angles as well.
TEST_F(VehicleSpawn, TheRecordsMotionReachesItsEntity)
{
    gentity *ent = VehicleEntity(100, "jeep", 0, 0);
    ASSERT_FALSE(Spawn(ent, "jeep_mp", 0).raised);
    VehicleState *veh = ent->vehicle;
    Math_CopyVec3(ent->r.currentOrigin, ent->s.lerp.pos.trBase);
    Math_CopyVec3(ent->r.currentAngles, ent->s.lerp.apos.trBase);
    ent->s.lerp.pos.trType = 0;
    const float velocity[3] = {10.0f, 0.0f, 0.0f};
    VEH_UpdateEntityTransform(ent, veh, velocity);
    EXPECT_EQ(ent->s.lerp.pos.trDelta[0], 10.0f);
    EXPECT_EQ(ent->s.lerp.pos.trType, 0);

    veh->origin[0] = 50.0f;
    veh->angles[1] = 30.0f;
    const float faster[3] = {20.0f, 0.0f, 0.0f};
    VEH_UpdateEntityTransform(ent, veh, faster);
    EXPECT_EQ(ent->r.currentOrigin[0], 50.0f);
    EXPECT_EQ(ent->s.lerp.pos.trBase[0], 50.0f);
    EXPECT_EQ(ent->r.currentAngles[1], 30.0f);
    EXPECT_EQ(ent->s.lerp.apos.trBase[1], 30.0f);
    EXPECT_EQ(ent->s.lerp.pos.trType, 1);
    EXPECT_EQ(ent->s.lerp.apos.trType, 1);
    EXPECT_EQ(ent->s.lerp.pos.trDelta[0], 20.0f);
}

// A vehicle spawned by a script takes the brush model of the collision-map
// entity named after its model ("xmodel/" and letter case aside); one
// without a brush model is refused with a warning.
TEST_F(VehicleSpawn, AScriptVehicleTakesTheBrushModelOfTheCollisionMapNamedAfterItsModel)
{
    gentity *collmap = Entity(120);
    G_InitEntityRecord(collmap);
    collmap->s.number = 120;
    collmap->classname = scr_const.script_vehicle_collmap;
    collmap->targetname = static_cast<uint16_t>(Str("xmodel/JEEP"));
    collmap->s.index = 1;
    ASSERT_EQ(SV_ApplyBrushModel(collmap), 1);
    SV_RemoveEntityFromWorld(collmap);

    gentity *ent = VehicleEntity(100, "jeep", 0, 0);
    ASSERT_FALSE(Spawn(ent, "jeep_mp", 0).raised);
    EXPECT_TRUE(ent->r.bmodel);
    EXPECT_EQ(ent->s.index, 1);
    EXPECT_EQ(ent->r.contents, 0x800000);
    // The brush model's bounds, not the model's.
    for (int k = 0; k < 3; k++)
    {
        EXPECT_EQ(ent->r.mins[k], collmap->r.mins[k]) << k;
        EXPECT_EQ(ent->r.maxs[k], collmap->r.maxs[k]) << k;
    }
    EXPECT_LT(ent->r.mins[0], -39.0f);

    collmap->r.bmodel = 0;
    gentity *other = VehicleEntity(101, "jeep", 100, 0);
    std::string printed;
    ASSERT_FALSE(Spawn(other, "jeep_mp", 0, &printed).raised);
    EXPECT_NE(printed.find("WARNING: Cannot use empty vehicle collmap for [jeep]\n"), std::string::npos) << printed;
    EXPECT_FALSE(other->r.bmodel);
    EXPECT_EQ(other->r.contents, 0x800000);
}

// The jeep's seats are 0, 1 and 5: the accessors read and write any of the
// nine slots, the seat of an entity counts the valid ones only.
TEST_F(VehicleSpawn, SeatAccessorsKeepTheOccupantsAndFindAnEntitysValidSeat)
{
    gentity *ent = VehicleEntity(100, "jeep", 0, 0);
    ASSERT_FALSE(Spawn(ent, "jeep_mp", 1).raised);
    EXPECT_EQ(VEH_GetSeat(ent, 1), nullptr);
    EXPECT_FALSE(G_IsVehicleSeatOccupied(ent, 1));
    EXPECT_EQ(VEH_SetSeatOccupantEntNum(ent, 1, 7), VEH_FREE_RECORD);
    EXPECT_EQ(VEH_SetSeatOccupantEntNum(ent, 1, 8), 7);
    EXPECT_EQ(VEH_GetSeat(ent, 1), Entity(8));
    EXPECT_TRUE(G_IsVehicleSeatOccupied(ent, 1));
    EXPECT_EQ(G_VehicleSeatOfEntity(ent, Entity(8)), 1);
    // Seat 2 is no jeep seat: its occupant is kept but has no seat.
    EXPECT_EQ(VEH_SetSeatOccupantEntNum(ent, 2, 9), VEH_FREE_RECORD);
    EXPECT_TRUE(G_IsVehicleSeatOccupied(ent, 2));
    EXPECT_EQ(G_VehicleSeatOfEntity(ent, Entity(9)), -1);
    EXPECT_EQ(VEH_GetSeat(ent, -1), nullptr);
    EXPECT_EQ(VEH_GetSeat(ent, VEH_SEAT_COUNT), nullptr);
    // Another entity is no vehicle.
    gentity *plain = Entity(50);
    G_InitEntityRecord(plain);
    EXPECT_FALSE(G_IsVehicleSeatOccupied(plain, 1));
    EXPECT_EQ(G_VehicleSeatOfEntity(plain, Entity(8)), -1);
    for (const int seat : {-1, VEH_SEAT_COUNT})
    {
        const CapturedError error = Test_CaptureError([&] { G_IsVehicleSeatOccupied(ent, seat); });
        EXPECT_TRUE(error.raised) << seat;
        EXPECT_EQ(error.level, ERR_DROP) << seat;
        EXPECT_EQ(error.message, "\025G_IsVehicleSeatOccupied() called on invalid seat position\n") << seat;
    }
    VEH_SetSeatOccupantEntNum(ent, 1, VEH_FREE_RECORD);
    VEH_SetSeatOccupantEntNum(ent, 2, VEH_FREE_RECORD);
}

// The jeep has no turret weapon and one gunner: only seat 1 fires, even when
// the definition holds a weapon for a second gunner it does not have.
TEST_F(VehicleSpawn, SeatWeaponsAndTheAnimationSetComeFromTheDefinition)
{
    gentity *ent = VehicleEntity(100, "jeep", 0, 0);
    ASSERT_FALSE(Spawn(ent, "jeep_mp", 1).raised);
    VehicleTypeDef *def = G_VehicleDefByIndex(ent->vehicle->defIndex);
    def->gunnerWeaponIndex[0] = 5;
    def->gunnerWeaponIndex[1] = 6;
    const struct
    {
        int seat;
        int weapon;
    } rows[] = {{0, 0}, {1, 5}, {2, 0}, {5, 0}, {6, 0}, {-1, 0}, {VEH_SEAT_COUNT, 0}};
    for (const auto &row : rows)
    {
        EXPECT_EQ(VEH_SeatWeaponIndex(ent, row.seat), row.weapon) << row.seat;
        EXPECT_EQ(VEH_SeatHasWeapon(ent, row.seat), row.weapon != 0) << row.seat;
    }
    EXPECT_FALSE(VEH_HasAnimSet(ent));
    std::snprintf(def->animSet, sizeof(def->animSet), "%s", "jeep_anims");
    EXPECT_TRUE(VEH_HasAnimSet(ent));
    gentity *plain = Entity(50);
    G_InitEntityRecord(plain);
    EXPECT_FALSE(VEH_HasAnimSet(plain));
}
