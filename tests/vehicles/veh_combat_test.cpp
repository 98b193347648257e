// A tank in a box room (floor at 0, walls at +-256) with a main gun, one
// gunner turret with two flash tags, enter tags 60 to each side and 80
// behind: its turret turning and reporting, shots from its tags with fake
// bullet, projectile, gas and bomb weapons, damage by zone and its death with
// the crew aboard, using it and switching seats, running people over and
// pushing them out of the hull, and its script methods.
#include "tests/vehicles/veh_test_fixture.h"

#include "tests/game/g_script_rows.h"
#include "tests/game/g_weapon_table.h"

#include "database/db_records.h"
#include "playersim/bg_events.h"
#include "playersim/bg_weapons.h"
#include "tools/writers/bsp_writer.h"
#include "universal/com_math.h"
#include "universal/dvar.h"
#include "universal/math_vector.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace
{
// Drives the vehicle code on a hand-built tank and compares what it did with worked-out numbers.
// SetUp swaps the damage and weapon-fire callbacks for recorders that append to global lists; each
// test then calls Prepare, which compiles its script, builds the model and spawns the tank and
// three players. From there a test calls vehicle functions directly or runs a script function
// through Run, and reads the recorded lists, the script reports and the vehicle's fields. TearDown
// puts the callbacks and global state back.
constexpr int kTank = 100;
// A header word, then keys and values split by backslashes. Tests below depend on these numbers:
// turretRotRate 40 is 2 degrees in a 50 ms tick, and maxBodyPitch 4 is the size of a full jolt.
// With one gunner, the three seats are slots 0 (driver), 1 (gunner) and 5 (passenger).
constexpr const char *kTankFile = "VEHICLEFILE\\type\\tank\\isDrivable\\1\\numberOfSeats\\3\\numberOfGunners\\1"
                                  "\\turretWeapon\\tank_gun_mp\\turretRotRate\\40\\gunnerWeapon\\gunner_mg_mp"
                                  "\\gunnerRotRate\\90\\collisionDamage\\100\\collisionSpeed\\20"
                                  "\\maxBodyPitch\\4\\maxBodyRoll\\3";

// What the vehicle code's roads of damage and shots were asked to do.
struct Hit
{
    // The first three are entity numbers, with -1 for an absent inflictor or attacker in a damage
    // record.
    int target, inflictor, attacker, damage, mod;
};
std::vector<Hit> g_hits;
std::vector<Hit> g_deaths;
struct Shot
{
    int shooter;
    std::string kind;
    // Meaningful for bullets; projectiles and bombs are recorded with 0 because their callbacks
    // carry no spread.
    float spread;
    float muzzle[3];
};
std::vector<Shot> g_shots;

// Stands in for the damage callback. It notes the call and leaves the target's health alone, so a
// victim can be hit again in the next case.
void RecordDamage(gentity *targ, gentity *inflictor, gentity *attacker, const float *, const float *, int damage, int,
                  int mod, int, int, int, uint32_t, int)
{
    g_hits.push_back(
        {targ->s.number, inflictor ? inflictor->s.number : -1, attacker ? attacker->s.number : -1, damage, mod});
}

// Stands in for the death callback and zeroes the health, so that the caller finds the victim dead
// afterwards. Both inflictor and attacker must be set, as their numbers are read without a null
// test.
void RecordDeath(gentity *self, gentity *inflictor, gentity *attacker, int damage, int mod, int, const float *, int,
                 int)
{
    g_deaths.push_back({self->s.number, inflictor->s.number, attacker->s.number, damage, mod});
    self->health = 0;
}

void RecordShot(gentity *shooter, const char *kind, float spread, const float *muzzle)
{
    // Copies the three muzzle coordinates, because the pointer belongs to the caller and need not
    // outlive the shot.
    Shot shot{shooter->s.number, kind, spread, {muzzle[0], muzzle[1], muzzle[2]}};
    g_shots.push_back(shot);
}

void RecordBullet(gentity *shooter, float spread, const WeaponFireParams *params, gentity *, int)
{
    RecordShot(shooter, "bullet", spread, params->muzzle);
}

gentity *RecordRocket(gentity *owner, int, const float *start, const float *, const float *, gentity *, const float *)
{
    RecordShot(owner, "projectile", 0.0f, start);
    // No missile entity is spawned, so the firing code has to cope with a null result here and in
    // RecordBomb.
    return nullptr;
}

gentity *RecordBomb(gentity *owner, int, const float *start, const float *, const float *, const float *)
{
    RecordShot(owner, "bomb", 0.0f, start);
    return nullptr;
}

// Fixture for the tank tests. SetUp does not spawn anything: a test must call Prepare before it
// uses tank_, Run or Seat, because Prepare fills tank_ and the script offsets.
class VehicleCombat : public VehicleTest
{
protected:
    void SetUp() override
    {
        VehicleTest::SetUp();
        g_hits.clear();
        g_deaths.clear();
        g_shots.clear();
        g_reports.clear();
        g_notes.clear();
        // Saved before the overrides below, so TearDown can hand the original callbacks to the
        // next test.
        savedRoads_ = g_vehicleDamageRoads;
        savedFire_ = g_weaponFireServices;
        g_vehicleDamageRoads = {RecordDamage, RecordDeath};
        // Just these three callbacks are replaced. Gas weapons have no recorder, so the test that
        // fires one looks at an entity flag instead.
        g_weaponFireServices.fireBullet = RecordBullet;
        g_weaponFireServices.launchRocket = RecordRocket;
        g_weaponFireServices.launchBomb = RecordBomb;
        level.initializing = 1;
        level.time = 10000;
        TestSlots_Prepare(level.maxclients);

        weapons_.Build("defaultweapon_mp");
        // Has to stay the first weapon added: the reload test reaches this definition as Added(0)
        // and edits its reloadTime.
        tankGun_ = weapons_.AddOwnSlots("tank_gun_mp", nullptr, [](WeaponDef &def) {
            def.weaponType = WEAPTYPE_PROJECTILE;
            def.fireTime = 200;
            def.reloadTime = 100;
        });
        // Worked per 50 ms tick, firing adds 50 * 0.05 = 2.5 heat and cooling takes 20 * 0.05 = 1,
        // down to the end value 30. The two spreads differ so that a shot shows whether a player
        // or the vehicle fired it.
        gunnerGun_ = weapons_.AddOwnSlots("gunner_mg_mp", nullptr, [](WeaponDef &def) {
            def.weaponType = WEAPTYPE_BULLET;
            def.fireTime = 100;
            def.playerSpread = 2.0f;
            def.aiSpread = 5.0f;
            def.overheatWeapon = 1;
            def.overheatRate = 50.0f;
            def.cooldownRate = 20.0f;
            def.overheatEndVal = 30.0f;
            def.leftArc = def.rightArc = def.topArc = def.bottomArc = 180.0f;
        });
        flame_ = weapons_.AddOwnSlots("flame_mp", nullptr, [](WeaponDef &def) { def.weaponType = WEAPTYPE_GAS; });
        bomb_ = weapons_.AddOwnSlots("bomb_mp", nullptr, [](WeaponDef &def) {
            def.weaponType = WEAPTYPE_BOMB;
            def.fireTime = 500;
        });
        // A type that vehicles refuse to fire, used for the error case and as the grenade that
        // does not stick.
        grenade_ = weapons_.AddOwnSlots("frag_mp", nullptr, [](WeaponDef &def) { def.weaponType = WEAPTYPE_GRENADE; });

        // The mod must be mounted before the files are written into it, and the map must be
        // written before LoadClipMap reads it.
        ASSERT_TRUE(mod_.Mount("vehcombat"));
        const Bytes bsp = TestBsp_BuildFile(TestBsp_BoxRoom());
        mod_.Write("maps/mp/mp_vehcombat.mapbsp", std::string(bsp.begin(), bsp.end()));
        mod_.Write("vehicles/tank_mp", kTankFile);
        mod_.Write("vehicles/defaultvehicle_mp", "VEHICLEFILE\\type\\4 wheel\\isDrivable\\1\\numberOfSeats\\1");
        LoadClipMap("maps/mp/mp_vehcombat.mapbsp");
    }

    void TearDown() override
    {
        // Undoes SetUp and Prepare: callbacks, script entry points, the three player slots, linked
        // entities, clip map, developer settings, mod and weapon table. The base class is torn
        // down last, mirroring SetUp, which starts with it.
        g_vehicleDamageRoads = savedRoads_;
        g_weaponFireServices = savedFire_;
        g_scriptEntryPoints = LevelScriptEntryPoints{};
        for (int i = 0; i < 3; i++)
            TestSlots_SetActive(i, false);
        UnlinkAllEntities();
        CM_ResetClipMap();
        Scr_ApplyDeveloperSettings(false, false, false, 0);
        mod_.Unmount();
        weapons_.Restore();
        VehicleTest::TearDown();
    }

    // The script's functions (self the tank) with the test built-ins
    // "report" and "ent", then the tank and three players (allies, allies,
    // axis) standing 150 to its left, right and behind.
    void Prepare(const std::string &script, const std::vector<std::string> &functions)
    {
        mod_.Write("vehcombat.gsc", script);
        // Fills offsets_ in the order of the names given, so the index passed to Run is a position
        // in that list. A failure here ends Prepare, and the wrapper around the call in the test
        // ends the test too.
        ASSERT_NO_FATAL_FAILURE(ScriptRows_Compile("vehcombat", functions, ScriptRows_ReportEntLookup, &offsets_));
        Scr_ApplyDeveloperSettings(true, false, false, 0);
        // Scripts sent to a thread need a model's tag names as script strings.
        Model("tank", {{"tag_origin", -1, {}},
                       {"tag_body", 0, {0, 0, 20}},
                       {"tag_wheel_front_left", 0, {40, 30, 0}},
                       {"tag_wheel_front_right", 0, {40, -30, 0}},
                       {"tag_wheel_back_left", 0, {-40, 30, 0}},
                       {"tag_wheel_back_right", 0, {-40, -30, 0}},
                       {"tag_wheel_middle_left", 0, {0, 30, 0}},
                       {"tag_wheel_middle_right", 0, {0, -30, 0}},
                       {"tag_turret", 1, {0, 0, 30}},
                       {"tag_barrel", 8, {20, 0, 10}},
                       {"tag_flash", 9, {40, 0, 0}},
                       {"tag_driver", 1, {10, 0, 20}},
                       {"tag_gunner1", 1, {-10, 0, 30}},
                       {"tag_gunner_turret1", 1, {-10, 0, 40}},
                       {"tag_gunner_barrel1", 13, {5, 0, 0}},
                       {"tag_flash_gunner1", 14, {20, 0, 0}},
                       {"tag_flash_gunner1a", 14, {20, 5, 0}},
                       {"tag_passenger", 1, {-20, 0, 20}},
                       {"tag_enter_left", 0, {0, 60, 0}},
                       {"tag_enter_right", 0, {0, -60, 0}},
                       {"tag_enter_back", 0, {-80, 0, 0}}});
        // In the table above, the number after a tag's name is its parent's index, and offsets add
        // up along the chain. The barrel sits at body (0, 0, 20) plus turret (0, 0, 30) plus (20,
        // 0, 10), which is (20, 0, 60). The gunner's two flash tags differ by 5 in y, which tells
        // their shots apart.
        G_ModelIndex("tank");
        tank_ = Entity(kTank);
        G_InitEntityRecord(tank_);
        tank_->s.number = kTank;
        tank_->classname = scr_const.script_vehicle;
        const float origin[3] = {0, 0, 0};
        G_SetEntityOrigin(tank_, origin);
        G_SetEntityModel(tank_, "tank");
        {
            PrintCapture quiet;
            // An error raised while spawning is caught and turned into a readable test failure;
            // printed text is swallowed.
            const CapturedError error = Test_CaptureError([&] { G_SpawnVehicle(tank_, "tank_mp", 0); });
            ASSERT_FALSE(error.raised) << error.message;
        }
        ASSERT_NE(tank_->vehicle, nullptr);
        // Starting value that the pain test counts down from; the death test lowers it to 700.
        tank_->health = 1000;
        tank_->r.contents |= 0x200000;
        tank_->s.weapon = tankGun_;
        // Players 0 and 1 are on one side and 2 is the enemy. The seat, hint and running-over
        // tests rely on this split.
        const int teams[3] = {TEAM_ALLIES, TEAM_ALLIES, TEAM_AXIS};
        const float spots[3][2] = {{0, 150}, {0, -150}, {-150, 0}};
        for (int i = 0; i < 3; i++)
        {
            gentity *player = PlayingPlayer(i);
            player->classname = scr_const.player;
            player->client->clientState.team = teams[i];
            player->client->ps.origin[0] = spots[i][0];
            player->client->ps.origin[1] = spots[i][1];
            // Linked after the position is written, so that the entity stands where the player
            // state says. PlaceAt keeps the same order.
            LinkStandingPlayer(player);
            TestSlots_SetActive(i, true);
        }
    }

    // Runs function i as a thread of self; what the run printed.
    std::string Run(size_t i, gentity *self, const std::vector<ScriptRowArg> &args = {})
    {
        // Reports from earlier runs are dropped, so the list afterwards holds what came since this
        // call. A test that wants several threads to report must start them all before triggering
        // the event.
        g_reports.clear();
        ScriptRows_Push(args);
        std::string printed;
        // Errors are caught and end up in the returned text. Callers search it for "script runtime
        // error" or a specific message, so a run that fails does not fail the test by itself.
        ScriptRows_RunCaught(self, offsets_[i], static_cast<int>(args.size()), &printed, {false, true});
        // A script error's recovery takes the game's arrays and slots away.
        ScriptRows_RestoreEntityArrays();
        ScriptRows_RestoreConfigstrings();
        // Three is the number of players that Prepare activates.
        ScriptRows_ReactivateSlots(3);
        return printed;
    }

    // Links the player to the seat directly instead of going through Vehicle_Use, so he need not
    // stand near an enter tag. Tests use it to set up crews, even mixed ones.
    void Seat(int player, int seat)
    {
        PrintCapture quiet;
        const CapturedError error = Test_CaptureError([&] { VEH_LinkPlayer(tank_, &g_entities[player], seat, 1); });
        ASSERT_FALSE(error.raised) << error.message;
    }

    // Moves a player and links him again; writing the origin alone would leave the linked entity
    // at its old place.
    static void PlaceAt(gentity *ent, float x, float y, float z = 0.0f)
    {
        ent->client->ps.origin[0] = x;
        ent->client->ps.origin[1] = y;
        ent->client->ps.origin[2] = z;
        LinkStandingPlayer(ent);
    }

    // Looks the index up by text, so tests do not depend on the order in which hints were
    // registered. The -1 it starts from is also what the hint functions return for no hint.
    static int Hint(const char *text)
    {
        int slot = -1;
        G_HintStringIndex(&slot, text);
        return slot;
    }

    GameScriptMod mod_;
    GameWeaponTable weapons_;
    VehicleDamageRoads savedRoads_{};
    WeaponFireServices savedFire_{};
    std::vector<int> offsets_;
    gentity *tank_ = nullptr;
    int tankGun_ = 0, gunnerGun_ = 0, flame_ = 0, bomb_ = 0, grenade_ = 0;
};

// Each thread handles one event and then ends, giving four reports: the name and three arguments,
// "undefined" for those not sent. It has to be waiting before the event is sent, and a second
// event needs a new thread.
const char kWatchers[] =
    "watch(name) { self waittill(name, a, b, c); report(name); report(a); report(b); report(c); }\n";
}  // namespace

TEST_F(VehicleCombat, TheZoneOfAHitScalesItsDamage)
{
    ASSERT_NO_FATAL_FAILURE(Prepare(kWatchers, {"watch"}));
    // The tank faces +x; its box reaches maxs (40, 30, 40) from the spawn.
    tank_->r.maxs[1] = 30.0f;
    tank_->r.maxs[2] = 40.0f;
    // Points lie 100 away in the horizontal plane. Thirty degrees off the rear axis is (-86.6,
    // 50), which already scores the side's 1.2 and not the rear's 2.0.
    const float c30 = std::cos(30.0f * 3.14159265f / 180.0f), s30 = 0.5f;
    const float c60 = 0.5f, s60 = std::sin(60.0f * 3.14159265f / 180.0f);
    struct Case
    {
        const char *what;
        int mod;
        float point[3];
        // Expected factor on the damage. For the splash at 60 degrees, side 1.2 and front 1.0 are
        // blended by the sine: 1.2 * 0.866 + 0.134 * 1.0 = 1.173, and times 0.7 gives about 0.821.
        float scale;
        bool under;
    } cases[] = {
        {"rifle from the front", MOD_RIFLE_BULLET, {100, 0, 20}, 1.0f, false},
        {"rifle from straight behind", MOD_RIFLE_BULLET, {-100, 0, 20}, 2.0f, false},
        {"rifle 30 degrees off the rear axis", MOD_RIFLE_BULLET, {-100 * c30, 100 * s30, 20}, 1.2f, false},
        {"rifle from the side", MOD_RIFLE_BULLET, {0, -100, 20}, 1.2f, false},
        {"grenade under the hull", MOD_GRENADE_SPLASH, {0, 10, 5}, 2.25f, true},
        {"grenade beside the hull", MOD_GRENADE_SPLASH, {0, 60, 5}, 1.0f, false},
        {"projectile splash 60 degrees off the front",
         MOD_PROJECTILE_SPLASH,
         {100 * c60, 100 * s60, 20},
         (1.2f * s60 + (1.0f - s60) * 1.0f) * 0.7f,
         false},
        {"burning", MOD_BURNED, {100, 0, 20}, 0.0f, false},
    };
    for (const Case &c : cases)
    {
        // Reset for every case, so a flag raised by the grenade under the hull can't leak into the
        // next one.
        bool under = false;
        EXPECT_NEAR(VEH_GetDamageZoneScale(tank_, nullptr, nullptr, c.point, c.mod, 0, &under), c.scale, 1e-4f)
            << c.what;
        EXPECT_EQ(under, c.under) << c.what;
    }
}

TEST_F(VehicleCombat, DeathKillsAndEjectsTheCrewAndCreditsTheAttackerOnce)
{
    // The script starts its three watchers, on the tank, the attacker and entity 0, before it
    // deals the damage, because an event reaches just the threads already waiting for it.
    ASSERT_NO_FATAL_FAILURE(Prepare(std::string(kWatchers) +
                                        "kill(attacker) { self thread watch(\"death\"); attacker thread "
                                        "watch(\"destroyed_vehicle\"); ent(0) thread watch(\"vehicle_death\");\n"
                                        "  self finishvehicledamage(attacker, attacker, 400, 0, \"MOD_RIFLE_BULLET\", "
                                        "\"tank_gun_mp\", (-100, 0, 20), (1, 0, 0), \"none\", 0, 0, 0, 0, 0); }\n",
                                    {"watch", "kill"}));
    // Driver and passenger, both allies, while the attacker is the enemy player 2.
    Seat(0, 0);
    Seat(1, 5);
    tank_->health = 700;
    // A hit from behind counts twice: 800 of 700 left.
    const std::string printed = Run(1, tank_, {{ScriptRowArg::ENTITY, 0, "", &g_entities[2]}});
    EXPECT_EQ(printed.find("script runtime error"), std::string::npos) << printed;
    EXPECT_EQ(tank_->health, -100);
    // One death per crew member. The damage is far above any player's health, and the credit goes
    // to the tank's attacker instead of the tank.
    ASSERT_EQ(g_deaths.size(), 2u);
    for (const Hit &death : g_deaths)
    {
        EXPECT_GE(death.damage, 100000);
        EXPECT_EQ(death.attacker, 2);
    }
    // An empty seat holds this marker and not 0, since 0 is a valid player number.
    EXPECT_EQ(tank_->vehicle->seatOccupant[0], VEH_FREE_RECORD);
    EXPECT_EQ(tank_->vehicle->seatOccupant[5], VEH_FREE_RECORD);
    EXPECT_FALSE(g_clients[0].ps.eFlags & 0x4000);
    EXPECT_FALSE(g_clients[1].ps.eFlags & 0x4000);
    // "death" with the weapon, the under flag and the attacker; one
    // "destroyed_vehicle" naming the last occupant handled and the weapon;
    // "vehicle_death" with true.
    const std::vector<std::string> expected = {
        "string death", "entity 2",  "int 0",     "string tank_gun_mp",       "string vehicle_death",
        "int 1",        "undefined", "undefined", "string destroyed_vehicle", "string tank_gun_mp",
        "entity 1",     "undefined"};
    std::vector<std::string> reports = g_reports;
    // Three watchers with four reports each make twelve. The order in which they wake is left
    // open, so the size is compared first and each line is then looked up by itself.
    EXPECT_EQ(reports.size(), expected.size());
    for (const std::string &line : expected)
        EXPECT_NE(std::find(reports.begin(), reports.end(), line), reports.end()) << line;
}

TEST_F(VehicleCombat, PainFromAProjectileJoltsTheHullAndSmallDamageIsIgnored)
{
    ASSERT_NO_FATAL_FAILURE(Prepare(kWatchers, {"watch"}));
    gentity *attacker = &g_entities[2];
    const float point[3] = {-100, 0, 20}, dir[3] = {1, 0, 0};
    // Zero damage must leave the health untouched. The next call deals 50 from straight behind,
    // which the rear factor doubles to 100, hence 900.
    VEH_FinishDamage(tank_, attacker, attacker, 0, 0, MOD_PROJECTILE, tankGun_, point, dir, 0, 0, false, 0, 0, false);
    EXPECT_EQ(tank_->health, 1000);
    VEH_FinishDamage(tank_, attacker, attacker, 50, 0, MOD_PROJECTILE, tankGun_, point, dir, 0, 0, false, 0, 0, false);
    EXPECT_EQ(tank_->health, 900);
    // Hit from behind along +x: the jolt pitches the hull by its full maxBodyPitch.
    EXPECT_FLOAT_EQ(tank_->vehicle->joltBodyAngles[0], 4.0f);
    // The push runs exactly along the hull's axis, so it has no sideways part and the second angle
    // stays near zero.
    EXPECT_NEAR(tank_->vehicle->joltBodyAngles[1], 0.0f, 1e-5f);
    EXPECT_FLOAT_EQ(tank_->vehicle->joltTime, 1.3f);
}

TEST_F(VehicleCombat, RunningAPersonOverAtFourHundredDeals88)
{
    ASSERT_NO_FATAL_FAILURE(Prepare(kWatchers, {"watch"}));
    gentity *victim = &g_entities[2];
    // Straight ahead of the tank, which is given a velocity along +x.
    PlaceAt(victim, 100, 0);
    VehicleState *veh = tank_->vehicle;
    // Velocity and speed are both written by hand, because no movement code runs here to keep them
    // in step.
    veh->velocity[0] = 400.0f;
    veh->speed = 400.0f;
    VEH_Touch(tank_, victim, 1);
    ASSERT_EQ(g_hits.size(), 1u);
    EXPECT_EQ(g_hits[0].damage, 88);
    EXPECT_EQ(g_hits[0].mod, MOD_CRUSH);
    EXPECT_EQ(g_hits[0].inflictor, kTank);
    // The driver's seat is empty, so the tank is its own attacker as well as the inflictor.
    EXPECT_EQ(g_hits[0].attacker, kTank);

    struct Case
    {
        const char *what;
        float x, y, speed;
        int prone;
        // The second row moves at 80 / 17.6 = 4.5 miles an hour. The third stands at the first
        // row's spot and is slower still, 50 / 17.6 = 2.8, yet lying down makes the hit deadly:
        // neither the side test nor the speed test spares him.
        int expected;  // -1 none
    } cases[] = {
        {"off to the side", 0, 100, 400, 0, -1},
        {"below 5 miles an hour", 100, 0, 80, 0, -1},
        {"lying in the way", 0, 100, 50, 1, 999999},
    };
    for (const Case &c : cases)
    {
        // The hit list is emptied per case, so the count below belongs to this touch alone.
        g_hits.clear();
        PlaceAt(victim, c.x, c.y);
        victim->client->ps.pm_flags = c.prone;
        veh->velocity[0] = c.speed;
        veh->speed = c.speed;
        VEH_Touch(tank_, victim, 1);
        if (c.expected < 0)
            EXPECT_TRUE(g_hits.empty()) << c.what;
        else
        {
            ASSERT_EQ(g_hits.size(), 1u) << c.what;
            EXPECT_EQ(g_hits[0].damage, c.expected) << c.what;
        }
    }
    // A driver does not run over his own team.
    g_hits.clear();
    Seat(0, 0);
    gentity *friendMate = &g_entities[1];
    // The same place and speed that cost the enemy 88 above. With a teammate driving and the
    // victim not lying down, the result must be no hit at all.
    PlaceAt(friendMate, 100, 0);
    friendMate->client->ps.pm_flags = 0;
    veh->velocity[0] = 400.0f;
    veh->speed = 400.0f;
    VEH_Touch(tank_, friendMate, 1);
    EXPECT_TRUE(g_hits.empty());
}

TEST_F(VehicleCombat, ASeatIsTakenWithinEightyUnitsOfAnEnterTagAndTheHintNamesIt)
{
    ASSERT_NO_FATAL_FAILURE(Prepare(kWatchers, {"watch"}));
    gentity *player = &g_entities[0];
    struct Case
    {
        const char *what;
        float x, y, z;
        // Expected seat, -1 for none. The left tag is at (0, 60), so (10, 90) is 31.6 away; the
        // back tag is at (-80, 0), so (-140, 30) is 67.1 away. The third row is 85 from the left
        // tag and farther from the others.
        int seat;
    } cases[] = {
        {"by the left enter tag", 10, 90, 0, 0},
        {"by the back enter tag", -140, 30, 0, 0},
        {"85 from every enter tag", 0, 145, 0, -1},
        {"on the roof", 0, 60, 41, -1},
    };
    // Sets the roof height. The last row stands right over the left tag, but at z 41 he is above
    // 40, so closeness alone does not give him a seat.
    tank_->r.maxs[2] = 40.0f;
    for (const Case &c : cases)
    {
        PlaceAt(player, c.x, c.y, c.z);
        EXPECT_EQ(VEH_FindSeatForPlayer(tank_, player, false, nullptr), c.seat) << c.what;
    }
    PlaceAt(player, 0, 70);
    EXPECT_EQ(VEH_GetUseHintString(tank_, player), Hint("PLATFORM_USEVEHICLE"));
    // Changes the text of the hint instead of hiding it: he is told that he may not use the
    // vehicle.
    player->client->disallowvehicleusage = 1;
    EXPECT_EQ(VEH_GetUseHintString(tank_, player), Hint("GAME_CANNOTUSEVEHICLE"));
    player->client->disallowvehicleusage = 0;
    // A teammate at the wheel leaves the gunner seat; an enemy aboard hides every hint.
    Seat(1, 0);
    EXPECT_EQ(VEH_GetUseHintString(tank_, player), Hint("PLATFORM_USEVEHICLEGUNNER"));
    Seat(2, 1);
    EXPECT_EQ(VEH_GetUseHintString(tank_, player), -1);
    EXPECT_EQ(VEH_SeatHintStringForPlayer(tank_, player), -1);

    // The use handler takes the seat the team rule and the distance allow:
    // the first occupied seat (a teammate at the wheel) lets an ally in.
    Vehicle_Use(tank_, player, player);
    // Here 0 is player number 0, not an empty seat. Seats 0 and 1 are held by players 1 and 2,
    // which leaves the passenger seat.
    EXPECT_EQ(tank_->vehicle->seatOccupant[5], 0);
}

TEST_F(VehicleCombat, ASeatSwitchMovesOnToTheNextFreeSeatAndWaitsHalfASecond)
{
    ASSERT_NO_FATAL_FAILURE(Prepare(kWatchers, {"watch"}));
    gentity *player = &g_entities[0];
    Seat(0, 0);
    // The player and the vehicle hear "change_seat" with the new seat, the old one and the other one.
    ScriptRowArg changeSeat{ScriptRowArg::STRING, 0, "change_seat"};
    // Both watchers must be waiting before the switch below. Each run clears the reports, which
    // loses nothing, as the threads have not reported yet.
    Run(0, player, {changeSeat});
    Run(0, tank_, {changeSeat});
    PrintCapture quiet;
    VEH_SwitchClientToSeat(tank_, player);
    // The event makes the watchers ready; they run, and report, when waiting threads are run here.
    Scr_RunWaitingThreads(0);
    std::vector<std::string> told = g_reports;
    // Sorted because the order in which player and tank are told is not part of the check. Both
    // report new seat 1 and old seat 0; the player then gets the tank (entity 100), and the tank
    // gets the player (entity 0).
    std::sort(told.begin(), told.end());
    const std::vector<std::string> expected = {
        "entity 0", "entity 100", "int 0", "int 0", "int 1", "int 1", "string change_seat", "string change_seat"};
    EXPECT_EQ(told, expected);
    EXPECT_EQ(tank_->vehicle->seatOccupant[1], 0);
    EXPECT_EQ(g_clients[0].ps.vehiclePos, 1);
    // 400 ms after the switch the next one is refused and he stays in seat 1. Another 200 make
    // 600, past the half second, and he moves on. With one gunner, slots 2 to 4 are passed over,
    // so seat 5 follows seat 1.
    level.time += 400;
    VEH_SwitchClientToSeat(tank_, player);
    EXPECT_EQ(g_clients[0].ps.vehiclePos, 1);
    level.time += 200;
    VEH_SwitchClientToSeat(tank_, player);
    EXPECT_EQ(g_clients[0].ps.vehiclePos, 5);
    // From the last seat the search wraps round to the driver's.
    level.time += 600;
    VEH_SwitchClientToSeat(tank_, player);
    EXPECT_EQ(g_clients[0].ps.vehiclePos, 0);
    EXPECT_EQ(tank_->vehicle->seatOccupant[0], 0);
}

// Each pass of the loop is one game tick: start a watcher, turn the turret, run the waiting
// threads. The first tick is checked for the step size and the last for the delay of the report.
TEST_F(VehicleCombat, TheTurretTurnsAtItsRateAndReportsStoppingTwoTicksLater)
{
    ASSERT_NO_FATAL_FAILURE(
        Prepare(std::string(kWatchers) + "aim(p) { self setturrettargetvec(p); }\n", {"watch", "aim"}));
    // A target 90 degrees to the left of the barrel (at (20, 0, 60)): at 40
    // degrees a second the turret needs 45 ticks.
    const std::string printed = Run(1, tank_, {{ScriptRowArg::VECTOR, 0, "", nullptr, {20, 500, 60}}});
    EXPECT_EQ(printed.find("script runtime error"), std::string::npos) << printed;
    int stoppedAt = -1;
    // Needs 47 ticks; the limit of 50 makes a missing report fail the final check instead of
    // looping on.
    for (int tick = 1; tick <= 50 && stoppedAt < 0; tick++)
    {
        g_reports.clear();
        ScriptRowArg name{ScriptRowArg::STRING, 0, "turret_rotate_stopped"};
        // Started afresh every tick because Run clears the reports. Watchers from earlier ticks
        // still wait, so the event may produce many reports; the test asks just whether there are
        // some.
        Run(0, tank_, {name});
        VEH_UpdateMainTurret(tank_);
        Scr_RunWaitingThreads(0);
        if (tick == 1)
        {
            EXPECT_NEAR(tank_->s.lerp.u.vehicle.gunYaw, 2.0f, 1e-4f);
        }
        if (!g_reports.empty())
            stoppedAt = tick;
    }
    // Half a degree of slack covers the final approach, while the first tick has to match 40 *
    // 0.05 = 2 degrees closely.
    EXPECT_NEAR(tank_->s.lerp.u.vehicle.gunYaw, 90.0f, 0.5f);
    // Reaching the target on tick 45: 1 on the next tick, stopped on the one after.
    EXPECT_EQ(stoppedAt, 47);
}

TEST_F(VehicleCombat, TheMainGunCountsDownItsReloadWithBothEventsInOrder)
{
    ASSERT_NO_FATAL_FAILURE(Prepare(kWatchers, {"watch"}));
    VehicleState *veh = tank_->vehicle;
    // A reference to the definition in use, so changing reloadTime in the loop takes effect on the
    // next update.
    WeaponDef &gun = weapons_.Added(0);
    struct Case
    {
        // One update takes 50 off. 120 to 70 passes the reload time 100 and starts the reload; 40
        // to -10 passes zero and ends it. With a reload time of 20 that step passes both, and
        // start must come before end. 300 to 250 passes neither.
        int fireTime, reloadTime, left;
        std::vector<int> events;
    } cases[] = {
        {120, 100, 70, {EV_RELOAD_START}},
        {40, 100, -10, {EV_RELOAD_END}},
        {40, 20, -10, {EV_RELOAD_START, EV_RELOAD_END}},
        {300, 100, 250, {}},
    };
    for (const Case &c : cases)
    {
        veh->turretFire.fireTime = c.fireTime;
        gun.reloadTime = c.reloadTime;
        // Events keep accumulating on the same tank, so each case counts from the sequence number
        // it finds.
        const int seq = tank_->s.eventSequence;
        VEH_UpdateTurrets(tank_);
        EXPECT_EQ(veh->turretFire.fireTime, c.left) << c.fireTime;
        ASSERT_EQ(tank_->s.eventSequence, seq + static_cast<int>(c.events.size())) << c.fireTime;
        for (size_t k = 0; k < c.events.size(); k++)
        {
            // The events live in a ring of four entries, so the sequence number is masked with 3
            // to find the slot.
            EXPECT_EQ(tank_->s.events[(seq + k) & 3], c.events[k]) << c.fireTime;
            EXPECT_EQ(tank_->s.eventParms[(seq + k) & 3], 0) << c.fireTime;
        }
    }
}

TEST_F(VehicleCombat, AGunnerHeatsWhileFiringOverheatsAndCoolsDown)
{
    ASSERT_NO_FATAL_FAILURE(Prepare(kWatchers, {"watch"}));
    Seat(1, 1);
    // Rates are given per second and scaled by this, so the tick counts below hold for 50 ms
    // frames.
    level.frameTime = 50;
    g_clients[1].buttons = 0x1;
    VehicleState *veh = tank_->vehicle;
    // 50 heat a second: 2.5 a tick, full after 40 ticks of firing.
    int ticks = 0;
    // The limit of 100 ends the loop if the gun does not overheat; the count of 40 below would
    // then fail.
    while (!veh->gunnerFire[0].overheated && ticks < 100)
    {
        VEH_UpdateTurrets(tank_);
        ticks++;
    }
    EXPECT_EQ(ticks, 40);
    EXPECT_FLOAT_EQ(veh->gunnerFire[0].heat, 100.0f);
    // Firing every other tick (fireTime 100) from alternating barrels,
    // two shots a trigger: the alternate barrel first.
    ASSERT_FALSE(g_shots.empty());
    EXPECT_EQ(g_shots[0].kind, "bullet");
    EXPECT_EQ(g_shots[0].shooter, 1);
    // The player spread, because a player sits in the seat; an empty seat gives 5 in the next
    // test.
    EXPECT_FLOAT_EQ(g_shots[0].spread, 2.0f);
    // The trigger is still held during the next update, so an unchanged count shows that
    // overheating is what stops the fire.
    const size_t shots = g_shots.size();
    VEH_UpdateTurrets(tank_);
    EXPECT_EQ(g_shots.size(), shots);
    // Overheated it cools (one a tick) even with the trigger held; released,
    // it stays overheated until the heat is down to 30.
    EXPECT_NEAR(veh->gunnerFire[0].heat, 99.0f, 0.01f);
    g_clients[1].buttons = 0;
    // From 99, 68 ticks of cooling leave 31, still above the end value. One more reaches 30 and
    // clears the state, which pins the limit to the exact tick.
    for (int i = 0; i < 68; i++)
        VEH_UpdateTurrets(tank_);
    EXPECT_EQ(veh->gunnerFire[0].overheated, 1);
    VEH_UpdateTurrets(tank_);
    EXPECT_EQ(veh->gunnerFire[0].overheated, 0);
    EXPECT_NEAR(veh->gunnerFire[0].heat, 30.0f, 0.01f);
    // With no health nothing fires or changes.
    tank_->health = 0;
    g_clients[1].buttons = 0x1;
    g_shots.clear();
    // A tank without health must not fire, and must not cool either, so the heat has to stay as it
    // was through five updates.
    const float heat = veh->gunnerFire[0].heat;
    for (int i = 0; i < 5; i++)
        VEH_UpdateTurrets(tank_);
    EXPECT_TRUE(g_shots.empty());
    EXPECT_FLOAT_EQ(veh->gunnerFire[0].heat, heat);
}

TEST_F(VehicleCombat, GunnerShotsLeaveTheirTagsWithTheirEventsAndTheKindsAreChecked)
{
    ASSERT_NO_FATAL_FAILURE(Prepare(std::string(kWatchers) + "fire(g) { self firegunnerweapon(g); }\n"
                                                             "main() { self fireweapon(); }\n"
                                                             "named(t) { self fireweapon(t); }\n",
                                    {"watch", "fire", "main", "named"}));
    VehicleState *veh = tank_->vehicle;
    // The gunner has a second flash tag, which is what makes him alternate; the tag must also have
    // been found in the model.
    EXPECT_TRUE(veh->gunnerFire[0].flags & VEH_FIRE_ALTERNATE);
    ASSERT_GE(veh->gunnerTags[0].flash2, 0);
    // Two shots: the alternate barrel ("A" event) first, then the plain one.
    const int seq = tank_->s.eventSequence;
    EXPECT_EQ(Run(1, tank_, {{ScriptRowArg::INT, 0}}).find("script runtime error"), std::string::npos);
    // The first shot left a delay of 100 here. Clearing it by hand spares the ticks in between, so
    // that the delay can't hold back the second shot.
    veh->gunnerFire[0].fireTime = 0;
    EXPECT_EQ(Run(1, tank_, {{ScriptRowArg::INT, 0}}).find("script runtime error"), std::string::npos);
    ASSERT_EQ(g_shots.size(), 2u);
    EXPECT_EQ(tank_->s.events[seq & 3], EV_FIRE_GUNNER_1A);
    EXPECT_EQ(tank_->s.events[(seq + 1) & 3], EV_FIRE_GUNNER_1);
    // No one in the seat: the vehicle shoots with the AI spread.
    EXPECT_EQ(g_shots[0].shooter, kTank);
    EXPECT_FLOAT_EQ(g_shots[0].spread, 5.0f);
    // y 5 is tag_flash_gunner1a and y 0 is tag_flash_gunner1, so the muzzle confirms the order
    // that the events show.
    EXPECT_NEAR(g_shots[0].muzzle[1], 5.0f, 1e-3f);
    EXPECT_NEAR(g_shots[1].muzzle[1], 0.0f, 1e-3f);
    EXPECT_EQ(veh->gunnerFire[0].fireTime, 100);

    // The main gun: its projectile from tag_flash, the turret event with
    // the owner (none: -1), the reload time; a bomb and a gas weapon pass,
    // a grenade does not.
    g_shots.clear();
    // Read again, because the two gunner shots have moved the sequence on.
    const int mainSeq = tank_->s.eventSequence;
    const std::string mainPrinted = Run(2, tank_);
    EXPECT_EQ(mainPrinted.find("script runtime error"), std::string::npos) << mainPrinted;
    ASSERT_EQ(g_shots.size(), 1u) << mainPrinted;
    EXPECT_EQ(g_shots[0].kind, "projectile");
    EXPECT_EQ(tank_->s.events[mainSeq & 3], EV_FIRE_VEHICLE_TURRET);
    EXPECT_EQ(tank_->s.eventParms[mainSeq & 3], -1);
    EXPECT_EQ(veh->turretFire.fireTime, 200);
    // fireweapon fires whatever weapon the entity carries, so swapping it is enough. The 200 left
    // by the previous shot is not ticked down here, yet the bomb must leave: the script call does
    // not wait for the countdown.
    tank_->s.weapon = bomb_;
    EXPECT_EQ(Run(2, tank_).find("script runtime error"), std::string::npos);
    EXPECT_EQ(g_shots.back().kind, "bomb");
    tank_->s.weapon = flame_;
    EXPECT_EQ(Run(2, tank_).find("script runtime error"), std::string::npos);
    // The gas weapon adds no entry to g_shots, so this flag on the tank is the sign that it fired.
    EXPECT_TRUE(tank_->flags & 0x40);
    // A tag named by the script: the shot leaves from it; a tag the model lacks is an error.
    g_shots.clear();
    tank_->s.weapon = tankGun_;
    // Upper case on purpose: the model's tag is in lower case and must still be found. Its y of 5
    // tells it from the default tag_flash.
    ScriptRowArg flashName{ScriptRowArg::STRING, 0, "TAG_FLASH_GUNNER1A"};
    EXPECT_EQ(Run(3, tank_, {flashName}).find("script runtime error"), std::string::npos);
    ASSERT_EQ(g_shots.size(), 1u);
    EXPECT_NEAR(g_shots[0].muzzle[1], 5.0f, 1e-3f);
    ScriptRowArg missing{ScriptRowArg::STRING, 0, "tag_nothing"};
    EXPECT_NE(Run(3, tank_, {missing}).find("No tag tag_nothing for"), std::string::npos);
    tank_->s.weapon = grenade_;
    EXPECT_NE(Run(2, tank_).find("Vehicles only support bullet, bomb, gas and projectile weapons"), std::string::npos);
    // Gunner 4 is no gunner.
    EXPECT_NE(Run(1, tank_, {{ScriptRowArg::INT, 4}}).find("Invalid gunner index set in FireGunnerWeapon"),
              std::string::npos);
}

TEST_F(VehicleCombat, TheMethodsCheckTheirEntityAndTheirIndices)
{
    const std::string script = std::string(kWatchers) +
                               "occ(s) { report(self getseatoccupant(s)); }\n"
                               "firing(g) { report(self isgunnerfiring(g)); }\n"
                               "disable(g) { self disablegunnerfiring(g, 1); }\n"
                               "speed() { self setspeed(10, 20); report(self getgoalspeedmph()); self setspeed(5); }\n"
                               "pitch() { self setmaxpitchroll(10, 10); }\n"
                               "target(g) { self setgunnertargetvec((1, 2, 3), g); }\n"
                               "notveh() { ent(1) getspeed(); }\n"
                               "mph() { report(self getspeedmph()); }\n"
                               "lookundefined() { self setlookatent(undefined); }\n"
                               "looknumber() { self setlookatent(3); }\n";
    ASSERT_NO_FATAL_FAILURE(Prepare(script, {"watch", "occ", "firing", "disable", "speed", "pitch", "target", "notveh",
                                             "mph", "lookundefined", "looknumber"}));
    Seat(1, 5);
    struct Case
    {
        // Position in the name list given to Prepare: 1 is occ, 2 firing, and so on. Function 8,
        // mph, is left out of the table because it needs a speed set first, and runs at the end.
        size_t function;
        std::vector<ScriptRowArg> args;
        const char *error;  // null: none
        std::vector<std::string> reports;
    } cases[] = {
        {1, {{ScriptRowArg::INT, 5}}, nullptr, {"entity 1"}},
        {1, {{ScriptRowArg::INT, 0}}, nullptr, {"undefined"}},
        {1, {{ScriptRowArg::INT, 9}}, "Invalid seat index 9", {}},
        {1, {{ScriptRowArg::INT, -1}}, "Invalid seat index -1", {}},
        {2, {{ScriptRowArg::INT, 0}}, nullptr, {"int 0"}},
        {2, {{ScriptRowArg::INT, 4}}, "Invalid gunner index 4", {}},
        {3, {{ScriptRowArg::INT, 4}}, "Invalid gunner index 4", {}},
        {3, {{ScriptRowArg::INT, 0}}, nullptr, {}},
        {4, {}, nullptr, {"float 10"}},
        {5, {}, "Max Pitch Roll only valid for helicopters and planes.", {}},
        {6, {{ScriptRowArg::INT, 4}}, "Invalid gunner index set in SetGunnerTargetVec", {}},
        {7, {}, "entity 1 is not a script_vehicle", {}},
        {9, {}, "Invalid entity", {}},
        {10, {}, "Invalid entity", {}},
    };
    for (const Case &c : cases)
    {
        const std::string printed = Run(c.function, tank_, c.args);
        SCOPED_TRACE(std::to_string(c.function) + " " + printed);
        if (c.error)
            EXPECT_NE(printed.find(c.error), std::string::npos);
        else
            EXPECT_EQ(printed.find("script runtime error"), std::string::npos);
        // Cases that expect an error list no reports, since the error has to stop the script
        // before report is reached.
        EXPECT_EQ(g_reports, c.reports);
    }
    VehicleState *veh = tank_->vehicle;
    // Left over from the disable row with gunner 0; the row with gunner 4 must have been refused
    // without touching this one.
    EXPECT_TRUE(veh->gunnerFire[0].flags & VEH_FIRE_DISABLED);
    // setspeed with one argument keeps the acceleration and halves it for the deceleration.
    EXPECT_FLOAT_EQ(veh->accel, 20.0f * 17.6f);
    EXPECT_FLOAT_EQ(veh->decel, 10.0f * 17.6f);
    // 176 units a second divided by 17.6 is 10 miles an hour.
    veh->speed = 176.0f;
    Run(8, tank_);
    EXPECT_EQ(g_reports, std::vector<std::string>{"float 10"});
    // The lookup is case sensitive: the name in lower case is found, the mixed-case spelling gives
    // null.
    EXPECT_NE(VEH_FindScriptMethod("finishvehicledamage"), nullptr);
    EXPECT_EQ(VEH_FindScriptMethod("FinishVehicleDamage"), nullptr);
}

TEST_F(VehicleCombat, PeopleBesideAMovingHullAreShovedOutAndInsideOnesStepOut)
{
    ASSERT_NO_FATAL_FAILURE(Prepare(kWatchers, {"watch"}));
    // The hull's box: x -40..40, y -30..30, z 0..40 (the model has none of its own).
    tank_->model = 0;
    const float boxMin[3] = {-40, -30, 0}, boxMax[3] = {40, 30, 40};
    Math_CopyVec3(boxMin, tank_->r.mins);
    Math_CopyVec3(boxMax, tank_->r.maxs);
    gentity *player = &g_entities[0];
    struct Case
    {
        const char *what;
        // Start position, with x fixed at 0; x1 and y1 are where the player must end up. The last
        // row starts at z 60, above the hull's top of 40, and is left where he is.
        float y, z;
        bool stationary;
        float x1, y1;
    } cases[] = {
        // 15 beside a stationary hull (whose box grows by half the player, 15): not pushed.
        {"15 beside a stationary hull", 60, 0, true, 0, 60},
        // 15 beside a moving one: out to 20 and 45 degrees off, (5, 5) further.
        {"15 beside a moving hull", 45, 0, false, 5, 50},
        // Inside the lower half: one unit toward the nearest side.
        {"inside the lower half", 25, 0, true, 0, 26},
        {"in the upper half", 25, 60, true, 0, 25},
    };
    for (const Case &c : cases)
    {
        PlaceAt(player, 0, c.y, c.z);
        VEH_PushEntityOut(tank_, player, c.stationary);
        EXPECT_NEAR(player->r.currentOrigin[0], c.x1, 0.2f) << c.what;
        EXPECT_NEAR(player->r.currentOrigin[1], c.y1, 0.2f) << c.what;
        // The player state must move together with the entity, or the two would disagree about
        // where he stands.
        EXPECT_FLOAT_EQ(g_clients[0].ps.origin[1], player->r.currentOrigin[1]) << c.what;
    }
}

TEST_F(VehicleCombat, AStickyGrenadeOnATurningTankTurnsWithItAndANonStickyDeadOneStays)
{
    ASSERT_NO_FATAL_FAILURE(Prepare(kWatchers, {"watch"}));
    // Added after Prepare, so its index is known at run time and is put into the first case
    // further down.
    const int sticky = weapons_.AddOwnSlots("sticky_mp", nullptr, [](WeaponDef &def) {
        def.weaponType = WEAPTYPE_GRENADE;
        def.stickiness = STICKINESS_ALL;
    });
    VehicleState *veh = tank_->vehicle;
    // The tank turns 90 degrees to the left and moves 10 along x this tick.
    const float before[3] = {0, 0, 0}, after[3] = {10, 0, 0};
    // Old and new placement are both filled in by hand, and agree with the move and turn passed to
    // the call: 10 along x and 90 degrees of yaw.
    Math_CopyVec3(before, veh->prevOrigin);
    Math_CopyVec3(after, veh->origin);
    veh->prevAngles[1] = 0.0f;
    veh->angles[1] = 90.0f;
    const float move[3] = {10, 0, 0}, turn[3] = {0, 90, 0};
    struct Case
    {
        int weapon, health;
        // Expected result. The first grenade is (20, 0) from the old origin; turned 90 degrees
        // left that is (0, 20), and adding the new origin (10, 0) gives (10, 20). The second stays
        // at its start, (20, 0) with yaw 0.
        float x, y, yaw;
    } cases[] = {
        // 20 ahead of the old origin: 20 to the left of the new one, turned with it.
        {0, 0, 10, 20, 90},
        // Not sticky and without health: neither carried nor pushed.
        {grenade_, 0, 20, 0, 0},
    };
    cases[0].weapon = sticky;
    for (const Case &c : cases)
    {
        // Both cases use the same entity number. The record is set up anew each time, so the
        // second does not inherit the first one's position or angles.
        gentity *grenade = Entity(120);
        G_InitEntityRecord(grenade);
        grenade->s.number = 120;
        grenade->s.eType = ET_MISSILE;
        grenade->s.weapon = c.weapon;
        grenade->health = c.health;
        // Marks the grenade as resting on the tank, in both cases, so the difference in outcome
        // comes from the weapon's stickiness.
        grenade->s.groundEntityNum = kTank;
        const float at[3] = {20, 0, 40}, flat[3] = {0, 0, 0};
        G_SetEntityOrigin(grenade, at);
        G_SetEntityAngles(grenade, flat);
        VEH_MoveTouchedEntity(tank_, grenade, move, turn);
        EXPECT_NEAR(grenade->r.currentOrigin[0], c.x, 1e-3f) << c.weapon;
        EXPECT_NEAR(grenade->r.currentOrigin[1], c.y, 1e-3f) << c.weapon;
        EXPECT_NEAR(grenade->r.currentOrigin[2], 40.0f, 1e-3f) << c.weapon;
        EXPECT_NEAR(grenade->r.currentAngles[1], c.yaw, 1e-3f) << c.weapon;
        // The trajectory's base has to follow as well; a base left at the old place would no
        // longer match the entity's current origin.
        EXPECT_NEAR(grenade->s.lerp.pos.trBase[1], c.y, 1e-3f) << c.weapon;
    }
}
