// The vehicle think in a box room (floor at 0, walls at +-256): the first
// think's box, the order of the per-tick steps, the status bits of time2, the
// body jolt and steering display; scripted goal, hover and curve movement
// with their notifications over seconds of ticks; and the player helicopter.
#include "tests/vehicles/veh_test_fixture.h"

#include "tests/game/g_script_rows.h"

#include "playersim/bg_weapons.h"
#include "script/script.h"
#include "tools/writers/bsp_writer.h"
#include "universal/com_math.h"
#include "universal/curves.h"
#include "universal/math_vector.h"

#include <cmath>
#include <cstring>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace
{
std::vector<std::string> g_steps;
std::vector<std::pair<int, std::string>> g_vehicleNotes;
float g_turnDuringMove;
VehicleState *g_turningVehicle;

void RecordStep(const char *step)
{
    g_steps.emplace_back(step);
    // A stand-in for a movement model that turns the vehicle this tick.
    if (!std::strcmp(step, "move") && g_turningVehicle)
        g_turningVehicle->angles[1] += g_turnDuringMove;
}

float g_atGoalOrigin[3], g_atGoalVelocity[3];

void RecordNote(int entityNum, uint32_t note)
{
    g_vehicleNotes.emplace_back(entityNum, Scr_StringText(note, 0));
    const VehicleState *veh = VEH_RecordOfEntity(entityNum);
    if (veh && g_vehicleNotes.back().second == "goal")
        for (int k = 0; k < 3; k++)
        {
            g_atGoalOrigin[k] = veh->origin[k];
            g_atGoalVelocity[k] = veh->velocity[k];
        }
}

int CountNotes(const std::string &name)
{
    int count = 0;
    for (const auto &note : g_vehicleNotes)
        count += note.second == name;
    return count;
}

const char kScript[] = "atrest() { self setplanegoalpos((0, 100, 0)); }\n"
                       "zerospeed() { self setplanegoalpos((0, 100, 0), 0); }\n"
                       "nopoint() { self setplanegoalpos(30); }\n"
                       "twopoints() { self setplanegoalpos((0, 100, 0), (200, 100, 0), 30); }\n"
                       "onepoint() { self setplanegoalpos((300, 0, 0), 30); }\n"
                       "damagestage() { self setdamagestage(2); }\n"
                       "freeheli() { self freehelicopter(); }\n"
                       "samepoint() { self setplanegoalpos((0, 0, 0), 30); }\n"
                       "speednow() { self setspeedimmediate(10, 5); }\n"
                       "nanpoint() { i = 1E30 * 1E30; self setplanegoalpos((i - i, 0, 0), 30); }\n"
                       "nanspeed() { i = 1E30 * 1E30; self setspeed(i - i, 5); }\n"
                       "infturn() { i = 1E30 * 1E30; self setyawspeed(i, 5); }\n";
const char *const kFunctions[] = {"atrest",   "zerospeed", "nopoint",  "twopoints", "onepoint", "damagestage",
                                  "freeheli", "samepoint", "speednow", "nanpoint",  "nanspeed", "infturn"};

class VehicleThink : public VehicleTest
{
protected:
    void SetUp() override
    {
        VehicleTest::SetUp();
        TestBspMap map = TestBsp_BoxRoom();
        ASSERT_TRUE(mount_.Mount("vehthink", "mp_vehthink", TestBsp_BuildFile(map)));
        const std::vector<std::pair<std::string, std::string>> vehicles = {
            {"jeep_mp", "\\type\\4 wheel\\isDrivable\\1\\numberOfSeats\\2\\numberOfGunners\\1"
                        "\\maxSpeed\\20\\accel\\10\\steerWheels\\1"},
            {"gun_mp", "\\type\\artillery\\isDrivable\\1\\numberOfSeats\\2\\numberOfGunners\\1\\steerWheels\\1"
                       "\\turretRotRate\\40"},
            {"heli_mp", "\\type\\helicopter\\isDrivable\\1\\numberOfSeats\\1\\maxSpeed\\50\\accel\\20"},
            {"defaultvehicle_mp", "\\type\\4 wheel\\isDrivable\\1\\numberOfSeats\\1"}};
        std::vector<ZipTestMember> members;
        for (const auto &[name, keys] : vehicles)
            members.push_back({"vehicles/" + name, "VEHICLEFILE\n" + keys});
        members.push_back({"vehthink.gsc", kScript});
        ASSERT_TRUE(TestFs_WriteMinimalBase(base_, members));
        {
            PrintCapture quiet;
            TestFs_Start(base_, home_);
        }
        std::vector<int> offsets;
        const std::vector<std::string> names(std::begin(kFunctions), std::end(kFunctions));
        ASSERT_NO_FATAL_FAILURE(ScriptRows_Compile("vehthink", names, ScriptRows_ReportEntLookup, &offsets));
        for (size_t i = 0; i < names.size(); i++)
            functions_[names[i]] = offsets[i];
        level.initializing = 1;
        Model("jeep", {{"tag_origin", -1, {}},
                       {"tag_body", 0, {0, 0, 20}},
                       {"tag_wheel_front_left", 0, {30, 20, 0}},
                       {"tag_wheel_front_right", 0, {30, -20, 0}},
                       {"tag_wheel_back_left", 0, {-30, 20, 0}},
                       {"tag_wheel_back_right", 0, {-30, -20, 0}},
                       {"tag_driver", 1, {0, 10, 10}},
                       {"tag_gunner1", 1, {-10, 0, 20}},
                       {"tag_barrel", 1, {10, 0, 30}},
                       {"tag_flash", 1, {40, 0, 34}}});
        G_ModelIndex("jeep");
        Helicopter_RegisterDvars();
        g_steps.clear();
        g_vehicleNotes.clear();
        g_turningVehicle = nullptr;
        g_turnDuringMove = 0.0f;
        VEH_SetNotifyObserver(RecordNote);
    }

    void TearDown() override
    {
        VEH_SetThinkTrace(nullptr);
        VEH_SetNotifyObserver(nullptr);
        UnlinkAllEntities();
        Scr_StopInstance(0, true);
        for (int classnum = 0; classnum < SCRIPT_CLASS_COUNT; classnum++)
            Scr_FreeClassObjects(0, classnum);
        Scr_UnloadAllScripts(0);
        G_SetTestBuiltinLookups(nullptr, nullptr);
        mount_.Unmount();
        VehicleTest::TearDown();
    }

    gentity *Spawn(int number, const char *type, float x = 0.0f, float y = 0.0f)
    {
        gentity *ent = Entity(number);
        G_InitEntityRecord(ent);
        ent->s.number = number;
        ent->classname = scr_const.script_vehicle;
        const float origin[3] = {x, y, 0.0f};
        G_SetEntityOrigin(ent, origin);
        G_SetEntityModel(ent, "jeep");
        PrintCapture quiet;
        const CapturedError error = Test_CaptureError([&] { G_SpawnVehicle(ent, type, 1); });
        EXPECT_FALSE(error.raised) << error.message;
        ent->health = 100;
        return ent;
    }

    static CapturedError Think(gentity *ent, int ticks = 1)
    {
        PrintCapture quiet;
        return Test_CaptureError([&] {
            for (int i = 0; i < ticks; i++)
            {
                G_EntityHandler(ent).think(ent);
                level.time += 50;
            }
        });
    }

    // Runs the script function as a thread of the vehicle: the script error
    // that ended it, if any.
    // The recovery from a script error takes the entity arrays and the
    // config strings from the server: they are put back.
    CapturedError Run(gentity *ent, const char *function)
    {
        const CapturedError error = ScriptRows_RunCaught(ent, functions_.at(function), 0);
        ScriptRows_RestoreEntityArrays();
        ScriptRows_RestoreConfigstrings();
        return error;
    }

    // Entity 100 at the origin made the owner's player helicopter of the
    // jeep type and model; the script error of a failed spawn, if any.
    CapturedError SpawnHelicopter(gentity *owner, const float origin[3], gentity **out)
    {
        gentity *ent = Entity(100);
        G_InitEntityRecord(ent);
        ent->s.number = 100;
        ent->classname = scr_const.script_vehicle;
        G_SetEntityOrigin(ent, origin);
        *out = ent;
        PrintCapture quiet;
        return Test_CaptureError([&] { VEH_SpawnPlayerHelicopter(ent, owner, "jeep_mp", "jeep"); });
    }

    std::map<std::string, int> functions_;
    MapMount mount_;
};
}  // namespace

TEST_F(VehicleThink, TheFirstThinkMeasuresTheBoxAndTheTurretThenHandsOverToThePerTickThink)
{
    gentity *ent = Spawn(100, "jeep_mp");
    ASSERT_EQ(ent->handler, ENT_HANDLER_VEHICLE_INIT);
    ASSERT_FALSE(Think(ent).raised);
    const VehicleState *veh = ent->vehicle;
    // The farthest wheel is sqrt(30^2 + 20^2) from the origin; one more.
    const float r = std::sqrt(1300.0f) + 1.0f;
    EXPECT_NEAR(veh->mins[0], -r, 1e-3f);
    EXPECT_NEAR(veh->mins[1], -r, 1e-3f);
    EXPECT_NEAR(veh->mins[2], 0.0f, 1e-3f);
    EXPECT_NEAR(veh->maxs[0], r, 1e-3f);
    EXPECT_NEAR(veh->maxs[2], 2.0f * r, 1e-3f);
    // From the flash tag (40, 0, 34) to the barrel tag (10, 0, 30).
    EXPECT_NEAR(veh->turretFireDistance, std::sqrt(900.0f + 16.0f), 1e-3f);
    EXPECT_EQ(ent->handler, ENT_HANDLER_VEHICLE);
    EXPECT_EQ(ent->thinkTime, level.time);  // 50 after the think (the loop moved the clock on)
}

TEST_F(VehicleThink, EachTickRunsItsStepsInOrderAndAScriptedGoalAddsTheWorldCollisionCheck)
{
    gentity *ent = Spawn(100, "gun_mp");
    ASSERT_FALSE(Think(ent).raised);
    VEH_SetThinkTrace(RecordStep);
    ASSERT_FALSE(Think(ent).raised);
    const std::vector<std::string> plain = {"start",    "move",        "pose",           "touch",
                                            "main_gun", "main_turret", "gunner_turrets", "gunner_firing",
                                            "jolt",     "steer",       "net_bits",       "debug_draw"};
    EXPECT_EQ(g_steps, plain);
    EXPECT_EQ(ent->thinkTime, level.time);  // the next think one tick after this one

    // An artillery piece does not move by itself, even with a velocity.
    VehicleState *veh = ent->vehicle;
    veh->velocity[0] = 100.0f;
    const float before[3] = {veh->origin[0], veh->origin[1], veh->origin[2]};
    g_steps.clear();
    veh->flags |= VEH_FLAG_GOAL_ACTIVE;
    veh->moveMode = 0;
    ASSERT_FALSE(Think(ent).raised);
    std::vector<std::string> goal = plain;
    goal.insert(goal.begin() + 3, "world_collision");
    EXPECT_EQ(g_steps, goal);
    for (int k = 0; k < 3; k++)
        EXPECT_EQ(veh->origin[k], before[k]) << k;
}

TEST_F(VehicleThink, AnArtilleryPieceStillTurnsItsTurretEachTickAndShowsOverheatInItsBits)
{
    gentity *ent = Spawn(100, "gun_mp");
    ASSERT_FALSE(Think(ent).raised);
    VehicleState *veh = ent->vehicle;
    // A target straight left of the barrel (10, 0, 30): 90 degrees of yaw to
    // turn at 40 degrees a second, 2 a tick.
    veh->turretTargetActive = 1;
    veh->turretTargetEnt = VEH_FREE_RECORD;
    const float target[3] = {10.0f, 500.0f, 30.0f};
    Math_CopyVec3(target, veh->turretTargetPos);
    veh->turretFire.flags |= VEH_FIRE_BARREL_BLOCKED;  // last tick's, cleared before the main gun
    veh->turretFire.overheated = 1;
    veh->gunnerFire[0].overheated = 1;
    ASSERT_FALSE(Think(ent).raised);
    EXPECT_NEAR(ent->s.lerp.u.vehicle.gunYaw, 2.0f, 1e-3f);
    EXPECT_EQ(veh->turretFire.flags & VEH_FIRE_BARREL_BLOCKED, 0u);
    EXPECT_EQ(veh->turretFire.rotateState, 2);
    uint32_t bits = static_cast<uint32_t>(ent->s.time2);
    EXPECT_TRUE(bits & (1u << 24));
    EXPECT_TRUE(bits & (1u << 25));
    ASSERT_FALSE(Think(ent, 4).raised);
    EXPECT_NEAR(ent->s.lerp.u.vehicle.gunYaw, 10.0f, 1e-3f);
    for (int k = 0; k < 3; k++)
        EXPECT_EQ(veh->origin[k], 0.0f) << k;  // it turns but never moves

    veh->turretFire.overheated = 0;
    veh->gunnerFire[0].overheated = 0;
    ASSERT_FALSE(Think(ent).raised);
    bits = static_cast<uint32_t>(ent->s.time2);
    EXPECT_FALSE(bits & (1u << 24));
    EXPECT_FALSE(bits & (1u << 25));
}

TEST_F(VehicleThink, TheStatusBitsCarryHealthSeatsAimChangesAndKeepTheTopBits)
{
    gentity *ent = Spawn(100, "jeep_mp");
    struct Case
    {
        int health, maxHealth;
        int expectedMax;
        uint32_t healthBits;
    };
    const Case cases[] = {
        {100, 0, 100, 63},                        // no maximum yet: the health becomes it
        {50, 100, 100, 31},                       // 0.5 * 63 truncated
        {200, 100, 200, 63},                      // a maximum below the health is raised
        {0, 100, 100, 0},    {-20, 100, 100, 0},  // never a negative fraction
        {1, 100, 100, 0},                         // 0.63 truncated
    };
    for (const Case &c : cases)
    {
        ent->health = c.health;
        ent->maxhealth = c.maxHealth;
        ent->s.time2 = static_cast<int32_t>(0xa8000000u | 0x3ffffffu);  // stale low bits, kept top bits
        VEH_UpdateNetStateBits(ent);
        const uint32_t bits = static_cast<uint32_t>(ent->s.time2);
        EXPECT_EQ(ent->maxhealth, c.expectedMax) << c.health;
        EXPECT_EQ(bits & 0x3f, c.healthBits) << c.health;
        // Without a destructible the treads show the vehicle's own health.
        EXPECT_EQ((bits >> 6) & 0x3f, c.healthBits) << c.health;
        EXPECT_EQ((bits >> 12) & 0x3f, c.healthBits) << c.health;
        EXPECT_EQ(bits & 0x3fc0000u, 0u) << c.health;  // seats empty, nothing aimed or overheated
        EXPECT_EQ(bits & 0xfc000000u, 0xa8000000u) << c.health;
    }

    // A driver who turned 5 units and pitched 4 since his previous command.
    gentity *driver = PlayingPlayer(1);
    driver->client->cmd.angles[1] = 1005;
    driver->client->oldcmd.angles[1] = 1000;
    driver->client->cmd.angles[0] = 4;
    driver->client->oldcmd.angles[0] = 0;
    ent->vehicle->seatOccupant[0] = 1;
    ent->health = ent->maxhealth = 100;
    VEH_UpdateNetStateBits(ent);
    uint32_t bits = static_cast<uint32_t>(ent->s.time2);
    EXPECT_TRUE(bits & (1u << 18));
    EXPECT_FALSE(bits & (1u << 19));
    EXPECT_TRUE(bits & (1u << 20));
    EXPECT_FALSE(bits & (1u << 21));
    EXPECT_FALSE(bits & ((1u << 22) | (1u << 23)));

    // A gunner whose pitch wrapped around the 16-bit angle by 6 units.
    gentity *gunner = PlayingPlayer(2);
    gunner->client->cmd.angles[0] = 65536 + 2;
    gunner->client->oldcmd.angles[0] = 65532;
    ent->vehicle->seatOccupant[1] = 2;
    VEH_UpdateNetStateBits(ent);
    bits = static_cast<uint32_t>(ent->s.time2);
    EXPECT_TRUE(bits & (1u << 19));
    EXPECT_FALSE(bits & (1u << 22));
    EXPECT_TRUE(bits & (1u << 23));
}

TEST_F(VehicleThink, AJoltSwingsTheBodyFor26TicksOnceEvery10)
{
    gentity *ent = Spawn(100, "gun_mp");
    ASSERT_FALSE(Think(ent).raised);
    VehicleState *veh = ent->vehicle;
    veh->joltBodyAngles[0] = 10.0f;
    veh->joltBodyAngles[1] = -4.0f;
    veh->joltTime = 1.3f;
    veh->joltPhase = 0.0f;
    int shown = 0;
    for (int tick = 0; tick < 40; tick++)
    {
        const bool running = veh->joltTime > 0.0f;
        const float phase = veh->joltPhase, left = veh->joltTime;
        ASSERT_FALSE(Think(ent).raised);
        if (!running)
            continue;
        shown++;
        const float s = std::sin(phase * static_cast<float>(M_PI / 180.0)) * (left / 1.3f);
        EXPECT_NEAR(ent->s.lerp.u.vehicle.throttle, 10.0f * s, 1e-4f) << tick;
        EXPECT_NEAR(ent->s.lerp.u.vehicle.bodyRoll, -4.0f * s, 1e-4f) << tick;
        EXPECT_NEAR(veh->joltPhase, phase + 36.0f, 1e-4f);
    }
    EXPECT_EQ(shown, 26);
}

TEST_F(VehicleThink, TheSteeringDisplayIsTenTimesTheTurnClampedAndReversedWhenBacking)
{
    gentity *ent = Spawn(100, "gun_mp");
    ASSERT_FALSE(Think(ent).raised);
    VehicleState *veh = ent->vehicle;
    g_turningVehicle = veh;
    VEH_SetThinkTrace(RecordStep);
    struct Case
    {
        float turn;
        float velocityX;  // the vehicle faces +x
        float expected;
    };
    const Case cases[] = {
        {0.0f, 100.0f, 0.0f},   {2.0f, 100.0f, 20.0f},  {5.0f, 100.0f, 45.0f},  {-3.0f, 0.0f, -30.0f},
        {2.0f, -50.0f, -20.0f}, {5.0f, -50.0f, -45.0f}, {-5.0f, -50.0f, 45.0f},
    };
    for (const Case &c : cases)
    {
        veh->angles[1] = 0.0f;
        veh->velocity[0] = c.velocityX;
        g_turnDuringMove = c.turn;
        ASSERT_FALSE(Think(ent).raised);
        EXPECT_NEAR(ent->s.lerp.u.vehicle.steerYaw, c.expected, 1e-3f) << c.turn << " " << c.velocityX;
    }
    // A definition without steering wheels always shows 0.
    G_VehicleDefByIndex(veh->defIndex)->steerWheels = 0;
    veh->angles[1] = 0.0f;
    g_turnDuringMove = 3.0f;
    ASSERT_FALSE(Think(ent).raised);
    EXPECT_EQ(ent->s.lerp.u.vehicle.steerYaw, 0.0f);
}

TEST_F(VehicleThink, AGoalWithAStopIsReachedOverSecondsWithNearGoalOnTheWayAndGoalOnce)
{
    gentity *ent = Spawn(100, "heli_mp", -200.0f, 0.0f);
    ASSERT_FALSE(Think(ent).raised);
    VehicleState *veh = ent->vehicle;
    veh->goalPos[0] = 100.0f;
    veh->goalPos[1] = 0.0f;
    veh->goalPos[2] = 0.0f;
    veh->goalSpeed = 20.0f * VEH_MPH_TO_UNITS;
    veh->accel = veh->decel = 10.0f * VEH_MPH_TO_UNITS;
    veh->stopAtGoal = 1;
    veh->hoverRadius = 0.0f;
    veh->nearGoalNotifyDist = 50.0f;
    veh->flags |= VEH_FLAG_GOAL_ACTIVE;
    veh->moveMode = 1;
    ASSERT_FALSE(Think(ent, 200).raised);  // ten seconds
    EXPECT_EQ(CountNotes("goal"), 1);
    EXPECT_GT(CountNotes("near_goal"), 1);  // every tick inside 50 units until the stop
    // "near_goal" comes only before "goal": the stopped vehicle hovers.
    EXPECT_EQ(g_vehicleNotes.back().second, "goal");
    EXPECT_EQ(g_vehicleNotes.back().first, 100);
    EXPECT_EQ(veh->moveMode, 2);
    // Stopped on the goal when it was told, and held there since.
    EXPECT_NEAR(g_atGoalOrigin[0], 100.0f, 1.0f);
    EXPECT_NEAR(g_atGoalOrigin[1], 0.0f, 1.0f);
    for (int k = 0; k < 3; k++)
        EXPECT_EQ(g_atGoalVelocity[k], 0.0f) << k;
    EXPECT_NEAR(veh->origin[0], 100.0f, 1.0f);
    EXPECT_NEAR(veh->origin[1], 0.0f, 1.0f);
    EXPECT_NEAR(ent->r.currentOrigin[0], veh->origin[0], 1e-3f);
}

TEST_F(VehicleThink, AVehicleFacingAwayFromTheGoalGetsNoForwardSpeedUntilItHasTurned)
{
    gentity *ent = Spawn(100, "heli_mp");
    ASSERT_FALSE(Think(ent).raised);
    VehicleState *veh = ent->vehicle;
    veh->goalPos[0] = 0.0f;
    veh->goalPos[1] = 200.0f;  // 90 degrees to the left of the vehicle's yaw 0
    veh->goalSpeed = 20.0f * VEH_MPH_TO_UNITS;
    veh->accel = veh->decel = 10.0f * VEH_MPH_TO_UNITS;
    veh->flags |= VEH_FLAG_GOAL_ACTIVE;
    veh->moveMode = 1;
    ASSERT_FALSE(Think(ent).raised);
    EXPECT_EQ(veh->speed, 0.0f);
    EXPECT_GT(veh->angles[1], 0.0f);  // turning toward the goal
    ASSERT_FALSE(Think(ent, 100).raised);
    EXPECT_GT(veh->speed, 0.0f);
    EXPECT_GT(CountNotes("goal"), 0);  // passing the goal without a stop
}

// Off the goal's heading by less than 30 degrees the vehicle gains speed in
// proportion: 15 degrees off, its first tick from rest gains half of the
// tick's acceleration (1 - 15 / 30).
TEST_F(VehicleThink, AGoalFifteenDegreesOffGivesHalfTheTicksAcceleration)
{
    gentity *ent = Spawn(100, "heli_mp");
    ASSERT_FALSE(Think(ent).raised);
    VehicleState *veh = ent->vehicle;
    const float off = 15.0f * static_cast<float>(M_PI) / 180.0f;
    veh->goalPos[0] = 1000.0f * std::cos(off);
    veh->goalPos[1] = 1000.0f * std::sin(off);
    veh->goalSpeed = 20.0f * VEH_MPH_TO_UNITS;
    veh->accel = veh->decel = 10.0f * VEH_MPH_TO_UNITS;
    veh->flags |= VEH_FLAG_GOAL_ACTIVE;
    veh->moveMode = 1;
    ASSERT_EQ(veh->speed, 0.0f);
    ASSERT_FALSE(Think(ent).raised);
    EXPECT_NEAR(veh->speed, 0.5f * veh->accel * VEH_TICK_SECONDS, 0.05f);
}

TEST_F(VehicleThink, SetPlaneGoalPosFollowsTheCurveToItsEndThenCoasts)
{
    gentity *ent = Spawn(100, "heli_mp", -200.0f, 0.0f);
    ASSERT_FALSE(Think(ent).raised);
    VehicleState *veh = ent->vehicle;

    // At rest and given no speed: refused.
    CapturedError error = Run(ent, "atrest");
    EXPECT_TRUE(error.raised);
    EXPECT_NE(error.message.find("entity 100 is at rest ( speed of 0 ), new speed is needed to make plane move."),
              std::string::npos)
        << error.message;
    EXPECT_EQ(veh->curveSlot, -1);
    // A speed of 0 or below is refused as well, and so is a call without a point.
    error = Run(ent, "zerospeed");
    EXPECT_TRUE(error.raised);
    error = Run(ent, "nopoint");
    EXPECT_TRUE(error.raised);
    EXPECT_EQ(veh->curveSlot, -1);

    // Two points at 30 mph, speeding up from rest.
    error = Run(ent, "twopoints");
    ASSERT_FALSE(error.raised) << error.message;
    EXPECT_GE(veh->curveSlot, 0);
    EXPECT_EQ(veh->moveMode, 3);
    EXPECT_TRUE(veh->flags & VEH_FLAG_GOAL_ACTIVE);
    EXPECT_FLOAT_EQ(veh->goalSpeed, 30.0f * VEH_MPH_TO_UNITS);
    EXPECT_FLOAT_EQ(veh->goalPos[0], 200.0f);
    ASSERT_GT(veh->curveLength, 0.0f);
    EXPECT_FLOAT_EQ(veh->curveStep, 40.0f / veh->curveLength);
    // From rest to the goal speed over the curve: accel = D / T with T the
    // length over the mean speed.
    const float T = veh->curveLength / (30.0f * VEH_MPH_TO_UNITS / 2.0f);
    EXPECT_NEAR(veh->accel, 30.0f * VEH_MPH_TO_UNITS / T, 1e-2f);

    const CapturedError thinkError = Think(ent, 200);
    ASSERT_FALSE(thinkError.raised) << thinkError.message;
    EXPECT_EQ(CountNotes("curve_end"), 1);
    EXPECT_EQ(veh->moveMode, 4);
    EXPECT_EQ(veh->curveSlot, -1);
    EXPECT_EQ(Curve_IsInUse(0), 0);
    // Coasting on: moving at the last speed along the last heading.
    const float x = veh->origin[0];
    ASSERT_FALSE(Think(ent).raised);
    EXPECT_NE(veh->origin[0], x);
    EXPECT_GT(veh->speed, 0.0f);
}

TEST_F(VehicleThink, SetPlaneGoalPosWithNoFreeCurveSlotOrACurveWithoutLengthIsAScriptError)
{
    gentity *ent = Spawn(100, "heli_mp");
    ASSERT_FALSE(Think(ent).raised);
    std::vector<int> taken;
    for (int i = 0; i < CURVE_SLOT_COUNT; i++)
        taken.push_back(Curve_AllocSlot());
    const CapturedError error = Run(ent, "onepoint");
    EXPECT_NE(error.message.find("no curve slot"), std::string::npos) << error.message;
    EXPECT_EQ(ent->vehicle->curveSlot, -1);
    EXPECT_NE(ent->vehicle->moveMode, 3);
    for (int slot : taken)
        Curve_FreeSlot(slot);

    // A curve to where the vehicle already is has no length: refused, and
    // its slot goes back.
    const CapturedError still = Run(ent, "samepoint");
    EXPECT_NE(still.message.find("no length"), std::string::npos) << still.message;
    EXPECT_EQ(ent->vehicle->curveSlot, -1);
    EXPECT_NE(ent->vehicle->moveMode, 3);
    EXPECT_EQ(Curve_IsInUse(0), 0);
}

TEST_F(VehicleThink, AGoalPositionOrSpeedThatIsNotFiniteIsAScriptErrorAndLeavesTheVehicle)
{
    gentity *ent = Spawn(100, "heli_mp");
    ASSERT_FALSE(Think(ent).raised);
    const float goalSpeed = ent->vehicle->goalSpeed;
    const float yawSpeed = ent->vehicle->yawSpeed;
    const struct
    {
        const char *function;
        const char *error;
    } cases[] = {
        {"nanpoint", "a component of the vector is not finite"},
        {"nanspeed", "the number is not finite"},
        {"infturn", "the number is not finite"},
    };
    for (const auto &c : cases)
    {
        const CapturedError error = Run(ent, c.function);
        EXPECT_NE(error.message.find(c.error), std::string::npos) << c.function << ": " << error.message;
    }
    EXPECT_EQ(ent->vehicle->curveSlot, -1);
    EXPECT_EQ(ent->vehicle->goalSpeed, goalSpeed);
    EXPECT_EQ(ent->vehicle->yawSpeed, yawSpeed);
}

TEST_F(VehicleThink, AHoverRadiusPicksNewPointsAroundTheGoalOnceClose)
{
    gentity *ent = Spawn(100, "heli_mp");
    ASSERT_FALSE(Think(ent).raised);
    VehicleState *veh = ent->vehicle;
    veh->moveMode = 2;
    veh->flags |= VEH_FLAG_GOAL_ACTIVE;
    veh->hoverRadius = 40.0f;
    veh->hoverOffset[0] = 4.0f;  // within a quarter of the radius already
    veh->accel = veh->decel = 10.0f * VEH_MPH_TO_UNITS;
    ASSERT_FALSE(Think(ent).raised);
    // -0.5 times the old offset plus a value within the radius.
    EXPECT_LE(std::fabs(veh->hoverOffset[0] + 2.0f), 40.0f);
    EXPECT_NE(veh->hoverOffset[0], 4.0f);
    for (int k = 0; k < 3; k++)
        EXPECT_LE(std::fabs(veh->hoverOffset[k]), 42.0f) << k;

    // Without a radius the offset is 0 and the vehicle stays on the goal.
    veh->hoverRadius = 0.0f;
    ASSERT_FALSE(Think(ent).raised);
    for (int k = 0; k < 3; k++)
        EXPECT_EQ(veh->hoverOffset[k], 0.0f) << k;
}

TEST_F(VehicleThink, APlayerHelicopterSpawnsOwnedAndAtRestStaysAtRest)
{
    gentity *owner = PlayingPlayer(3);
    owner->client->clientState.team = 2;
    owner->client->ps.clientNum = 3;
    const float origin[3] = {0.0f, 0.0f, 100.0f};
    gentity *ent = nullptr;
    const CapturedError spawn = SpawnHelicopter(owner, origin, &ent);
    ASSERT_FALSE(spawn.raised) << spawn.message;
    VehicleState *veh = ent->vehicle;
    ASSERT_NE(veh, nullptr);
    EXPECT_EQ(ent->s.eType, 12);
    EXPECT_EQ(ent->handler, ENT_HANDLER_HELICOPTER);
    EXPECT_EQ(G_VehicleDefByIndex(veh->defIndex)->type, VEH_TYPE_HELICOPTER);
    EXPECT_EQ(ent->s.lerp.u.vehicle.teamAndOwnerIndex, 3 * 4 + 2);
    EXPECT_EQ(ent->health, 99999);
    EXPECT_EQ(veh->flags, VEH_FLAG_PLAYER_HELICOPTER);
    EXPECT_TRUE(ent->r.svFlags & 0x10);
    EXPECT_EQ(veh->mins[0], -50.0f);
    EXPECT_EQ(veh->maxs[2], 50.0f);
    EXPECT_EQ(veh->turretTargetEnt, VEH_FREE_RECORD);

    ASSERT_FALSE(Think(ent, 40).raised);
    for (int k = 0; k < 3; k++)
    {
        EXPECT_EQ(veh->velocity[k], 0.0f) << k;
        EXPECT_EQ(veh->origin[k], origin[k]) << k;
        EXPECT_EQ(veh->angles[k], 0.0f) << k;
        EXPECT_EQ(veh->tilt[k], 0.0f) << k;
    }
    EXPECT_EQ(ent->handler, ENT_HANDLER_HELICOPTER);
    EXPECT_EQ(ent->thinkTime, level.time);

    // The methods of its table: the damage stage and freeing it.
    CapturedError error = Run(ent, "damagestage");
    EXPECT_FALSE(error.raised) << error.message;
    EXPECT_EQ(ent->s.un1.helicopterStage, 2);
    error = Run(ent, "freeheli");
    EXPECT_FALSE(error.raised) << error.message;
    EXPECT_EQ(ent->vehicle, nullptr);
}

TEST_F(VehicleThink, AMovingHelicopterWithNoInputSlowsByTheForwardDecelerationWithinItsTilt)
{
    gentity *owner = PlayingPlayer(3);
    const float origin[3] = {-200.0f, 0.0f, 100.0f};
    gentity *ent = nullptr;
    ASSERT_FALSE(SpawnHelicopter(owner, origin, &ent).raised);
    VehicleState *veh = ent->vehicle;
    veh->velocity[0] = 300.0f;
    veh->localVelocity[0] = 300.0f;
    // The forward rate k is 45 / 150 per second, the decay 0.5 k of the speed.
    const float k = 45.0f / 150.0f;
    float expected = 300.0f;
    for (int tick = 0; tick < 20; tick++)
    {
        ASSERT_FALSE(Think(ent).raised);
        expected += (0.0f - expected) * 0.5f * k * 0.05f;
        EXPECT_NEAR(veh->velocity[0], expected, 0.05f) << tick;
        EXPECT_LE(std::fabs(veh->tilt[0]), 1.0f);
        EXPECT_LE(std::fabs(veh->angles[0]), 35.0f);
        EXPECT_NEAR(veh->velocity[1], 0.0f, 1e-3f);
    }
    EXPECT_LT(veh->origin[0], -200.0f + 300.0f);
    EXPECT_GT(veh->origin[0], -200.0f);
}

TEST_F(VehicleThink, AGrenadeOrProjectileJoltsAHelicopterAndABulletDoesNot)
{
    gentity *owner = PlayingPlayer(3);
    const float origin[3] = {0.0f, 0.0f, 100.0f};
    gentity *ent = nullptr;
    ASSERT_FALSE(SpawnHelicopter(owner, origin, &ent).raised);
    const float dir[3] = {1.0f, 0.0f, 0.0f};
    // Weapons of three kinds in spare slots of the weapon table.
    constexpr int GRENADE = MAX_WEAPON_DEFS - 3, ROCKET = MAX_WEAPON_DEFS - 2, RIFLE = MAX_WEAPON_DEFS - 1;
    WeaponDef *saved[3] = {bg_weaponDefs[GRENADE], bg_weaponDefs[ROCKET], bg_weaponDefs[RIFLE]};
    static WeaponDef kinds[3];
    kinds[0].weaponType = WEAPTYPE_GRENADE;
    kinds[1].weaponType = WEAPTYPE_PROJECTILE;
    kinds[2].weaponType = WEAPTYPE_BULLET;
    bg_weaponDefs[GRENADE] = &kinds[0];
    bg_weaponDefs[ROCKET] = &kinds[1];
    bg_weaponDefs[RIFLE] = &kinds[2];
    VehicleState *veh = ent->vehicle;
    VEH_HelicopterPain(ent, owner, 10, origin, 0, dir, 0, RIFLE);
    EXPECT_EQ(veh->joltTime, 0.0f);
    VEH_HelicopterPain(ent, owner, 10, origin, 0, dir, 0, 0);
    EXPECT_EQ(veh->joltTime, 0.0f);
    VEH_HelicopterPain(ent, owner, 10, origin, 0, dir, 0, GRENADE);
    EXPECT_FLOAT_EQ(veh->joltTime, 1.3f);
    veh->joltTime = 0.0f;
    VEH_HelicopterDie(ent, owner, owner, 10, 0, ROCKET, dir, 0, 0);
    EXPECT_FLOAT_EQ(veh->joltTime, 1.3f);
    // Along the helicopter's forward axis: a pure pitch jolt.
    EXPECT_NEAR(veh->joltBodyAngles[1], 0.0f, 1e-4f);
    bg_weaponDefs[GRENADE] = saved[0];
    bg_weaponDefs[ROCKET] = saved[1];
    bg_weaponDefs[RIFLE] = saved[2];
}

TEST_F(VehicleThink, SetSpeedImmediateMovesAtTheSpeedAtOnceTowardTheGoalOrAlongTheHeading)
{
    gentity *ent = Spawn(100, "heli_mp");
    ASSERT_FALSE(Think(ent).raised);
    VehicleState *veh = ent->vehicle;
    // At rest without a goal: along the entity's heading (yaw 90).
    ent->r.currentAngles[1] = 90.0f;
    CapturedError error = Run(ent, "speednow");
    ASSERT_FALSE(error.raised) << error.message;
    EXPECT_FLOAT_EQ(veh->speed, 10.0f * VEH_MPH_TO_UNITS);
    EXPECT_FLOAT_EQ(veh->localVelocity[0], 10.0f * VEH_MPH_TO_UNITS);
    EXPECT_NEAR(veh->velocity[0], 0.0f, 1e-3f);
    EXPECT_NEAR(veh->velocity[1], 10.0f * VEH_MPH_TO_UNITS, 1e-3f);

    // With a goal: straight toward it from the entity's origin.
    veh->goalPos[0] = 0.0f;
    veh->goalPos[1] = -100.0f;
    veh->goalPos[2] = 0.0f;
    error = Run(ent, "speednow");
    ASSERT_FALSE(error.raised) << error.message;
    EXPECT_NEAR(veh->velocity[0], 0.0f, 1e-3f);
    EXPECT_NEAR(veh->velocity[1], -10.0f * VEH_MPH_TO_UNITS, 1e-3f);
}

// The hover jitter takes periods in seconds (0.5 and 1 when absent) and
// picks its next offset on the next frame.
TEST(HoverJitter, PeriodsComeInSecondsWithTheirDefaults)
{
    const float nan = std::nanf("");
    const float huge = 1e30f;
    const float quarter = 0.25f, two = 2.0f;
    const struct
    {
        const float *minSeconds;
        const float *maxSeconds;
        int minPeriod;
        int maxPeriod;
    } rows[] = {{nullptr, nullptr, 500, 1000}, {&quarter, &two, 250, 2000}, {&nan, &huge, 500, 3600000}};
    for (const auto &row : rows)
    {
        VehicleState veh{};
        veh.hoverJitter.nextChangeTime = 1234;
        const float amplitude[3] = {1.0f, nan, 3.0f};
        VEH_SetHoverJitter(&veh, amplitude, row.minSeconds, row.maxSeconds);
        EXPECT_EQ(veh.hoverJitter.minPeriod, row.minPeriod);
        EXPECT_EQ(veh.hoverJitter.maxPeriod, row.maxPeriod);
        EXPECT_EQ(veh.hoverJitter.nextChangeTime, 0);
        EXPECT_FLOAT_EQ(veh.hoverJitter.amplitude[0], 1.0f);
        EXPECT_FLOAT_EQ(veh.hoverJitter.amplitude[1], 0.0f);
        EXPECT_FLOAT_EQ(veh.hoverJitter.amplitude[2], 3.0f);
    }
}
