// finishplayerdamage called by a test script on a connected player: the
// push of a hit as a table of stances, flags and damages; the health, the
// damage feedback and timer, the flinch, the "damage" notify, death and the
// fall into last stand as a second table; and the blood events of bullets.
#include "game/g_scr_local.h"
#include "game/g_combat_local.h"
#include "tests/game/g_player_method_fixture.h"
#include "tests/game/g_weapon_table.h"

#include "database/db_records.h"
#include "playersim/playersim.h"
#include "universal/dvar.h"
#include "universal/math_random.h"

#include <algorithm>
#include <cfloat>
#include <climits>
#include <functional>

namespace
{
using namespace player_method_test;

// hit passes one entity as both inflictor and attacker, while hitt takes the two apart, adds a
// time offset and reports what the method yields. The watch functions loop because a waittill
// wakes once per notify: without the loop, the rows after the first would record nothing.
const char SCRIPT[] = R"(
hit(a, d, f, m, w, p, dir, h) { self finishplayerdamage(a, a, d, f, m, w, p, dir, h); }
hitt(i, a, d, f, m, w, p, dir, h, t) { report(self finishplayerdamage(i, a, d, f, m, w, p, dir, h, t)); }
watch() { for (;;) { self waittill("damage", amount, attacker); note("damage", amount, attacker); } }
watchvehicle() { for (;;) { self waittill("vehicle_death", value); note("vehicle_death", value); } }
)";

// Names the script functions that Load looks up. A function that a test runs or SetUp starts by
// name has to be in this list as well as in SCRIPT.
const std::vector<std::string> FUNCTIONS = {"hit", "hitt", "watch", "watchvehicle"};

// The rows write this bit straight into ps.perks, so last stand is tested without going through
// the setperk method.
constexpr int PISTOL_DEATH = 1 << 8;  // specialty_pistoldeath

// Runs finishplayerdamage on player 0, with player 1 as the usual attacker. Hit starts the script
// call and then lets the watcher threads write their notifies to g_notes; the tests compare those
// lines and the client state with the expected values. The fixture is set up once per test, so
// rows within a test depend on Reset to be independent of each other.
class PlayerDamageTest : public PlayerMethodTest
{
protected:
    void SetUp() override
    {
        // Calls the core fixture's SetUp directly, passing over the one of PlayerMethodTest,
        // because this fixture loads its own script and function list on the next line.
        GameCoreTest::SetUp();
        Load("gplayerdamage", SCRIPT, FUNCTIONS);
        // The table file has to exist before G_LoadLocationDamageTable reads it.
        mod_.Write("info/mp_lochit_dmgtable", "LOCDMGTABLE\\head\\1");
        G_LoadLocationDamageTable();
        mod_.Write("maps/mp/gplayerdamage.mapbsp", TestBsp_BoxRoomFileText());
        LoadClipMap("maps/mp/gplayerdamage.mapbsp");
        // The weapon table is built first, and the test weapons are then added to it. The returned
        // indices are kept because the blood events carry the weapon as an index.
        weapons_.Build();
        rifle_ = weapons_.AddOwnSlots("rifle_mp", nullptr, [](WeaponDef &def) {
            def.weaponType = 0;
            // The rifle and the pistol share weaponType 0 and differ in this field: the blood test
            // expects the large victim event for the rifle and the small one for the pistol.
            def.rifleBullet = 1;
        });
        pistol_ = weapons_.AddOwnSlots("pistol_mp", nullptr, [](WeaponDef &def) { def.weaponType = 0; });
        // A weaponType other than 0, so that a bullet means of death with this weapon can be shown
        // to spawn no blood.
        grenade_ = weapons_.AddOwnSlots("grenade_mp", nullptr, [](WeaponDef &def) { def.weaponType = 1; });
        level.initializing = 0;
        // With 1000 the push is k x 1000 / 250 = 4k, so a standing hit of 100 damage with k = 30
        // gives a velocity of 120.
        Dvar_AssignFloat(g_knockback, 1000.0f);
        // A gunner's 100 points of splash become 100 x 0.1 = 10.
        Dvar_AssignFloat(vehGunnerSplashDamage, 0.1f);
        // Each point of damage adds 10 ms to the damage timer, up to the 500 set on the next line:
        // 40 damage gives 400, and 90 would give 900 but stops at 500.
        Dvar_AssignFloat(player_dmgtimer_timePerPoint, 10.0f);
        Dvar_AssignFloat(player_dmgtimer_maxTime, 500.0f);
        // One thread per notify waits on player 0 for the whole test. Only the handle is released
        // here; the threads keep waiting and serve every later Hit. Starting them again in Reset
        // would record each notify several times.
        for (const char *watcher : {"watch", "watchvehicle"})
            Scr_ReleaseThreadHandle(G_StartEntityThread(Entity(0), functions_.at(watcher), 0), 0);
        Reset();
    }

    // Entities are unlinked while the clip map they were linked into is still loaded, and the base
    // fixture is torn down last.
    void TearDown() override
    {
        weapons_.Restore();
        UnlinkAllEntities();
        CM_ResetClipMap();
        PlayerMethodTest::TearDown();
    }

    // The victim as each row starts: standing on the world, 1,000 health,
    // no flags, perks, push or damage; the level at 5 s.
    static void Reset()
    {
        // Dvars, the victim's owner and entity 90 are not touched here, so a row that changes one
        // of them has to put it back itself.
        gentity *ent = Entity(0);
        GameClient &client = g_clients[0];
        PlayerNetState &ps = client.ps;
        ent->health = 1000;
        ent->flags = 0;
        // Needed after a row that removed the handler, since a hit on a player without one prints
        // a message about the missing die function.
        ent->handler = ENT_HANDLER_CLIENT;
        // Standing on the world is what lets a surviving player be pushed; with ENTITYNUM_NONE the
        // velocity would stay 0.
        ent->s.groundEntityNum = ENTITYNUM_WORLD;
        ps.pm_type = MOVE_NORMAL;
        ps.pm_flags = 0;
        ps.pm_time = 0;
        ps.eFlags = 0;
        ps.perks = 0;
        ps.waterLevel = 0;
        ps.vehiclePos = 0;
        ps.weaponstate = 0;
        ps.viewlocked_entNum = ENTITYNUM_NONE;
        // With a view yaw of 0 the flinch depends on the yaw of the hit direction alone.
        ps.viewangles[1] = 0.0f;
        ps.damageTimer = 0;
        ps.damageDuration = 0;
        ps.flinchYawAnim = 0;
        // Health is held twice, in the entity and in the player state's stats, so both copies
        // start at the same value.
        ps.stats[STAT_HEALTH] = 1000;
        for (int k = 0; k < 3; k++)
        {
            ps.velocity[k] = 0.0f;
            client.damageDir[k] = 0.0f;
        }
        // Two different values other than zero, so that the row without a direction can tell that
        // damageDir received the victim's position and not zeros.
        ent->r.currentOrigin[0] = 64.0f;
        ent->r.currentOrigin[1] = 32.0f;
        ent->r.currentOrigin[2] = 0.0f;
        client.damageTaken = 0;
        client.damageNoDir = 0;
        client.lastStand = 0;
        client.clientState.lastStandStartTime = 0;
        // The last stand rows count from this time: going down at 5000 stores 5500.
        level.time = 5000;
        // Drops the notes of the previous row, so that a comparison sees the notifies of one hit.
        g_notes.clear();
    }

    // A hit from player 1 along the direction (none when null).
    std::string Hit(int damage, const float *dir = nullptr, int dflags = 0, const char *mod = "MOD_UNKNOWN",
                    const char *weapon = "none", const char *hitLoc = "torso_upper")
    {
        // A null pointer becomes an undefined script argument, which is how a script leaves the
        // direction out; it is not the same as a zero vector.
        const Arg direction = dir ? V(dir[0], dir[1], dir[2]) : U();
        const std::string error =
            Run(Entity(0), "hit",
                {E(Entity(1)), I(damage), I(dflags), S(mod), S(weapon), V(70, 40, 50), direction, S(hitLoc)});
        // The notify only makes the watchers ready to run. Without this step g_notes would still
        // be empty when the test compares it. The returned text is empty when the script raised no
        // error.
        Scr_RunWaitingThreads(0);
        return error;
    }

    // The event entities of the event, newest last.
    static std::vector<gentity *> Events(int event)
    {
        // Finds events by scanning the general entities, past the player slots, for an entity type
        // of ET_EVENTS plus the event number. Freed entities are passed over by their inUse flag,
        // which is why the tests free what they have checked before the next hit.
        std::vector<gentity *> found;
        for (int n = ENTITYNUM_FIRST_GENERAL; n < level.num_entities; n++)
        {
            if (g_entities[n].r.inUse && g_entities[n].s.eType == ET_EVENTS + event)
                found.push_back(&g_entities[n]);
        }
        return found;
    }

    // Restored in TearDown, as the weapons are added to a table that outlives the test.
    GameWeaponTable weapons_;
    int rifle_ = 0;
    int pistol_ = 0;
    int grenade_ = 0;
};

// Points along a view yaw of 0, so a hit in this direction pushes along x alone and gives flinch
// 0.
const float EAST[3] = {1, 0, 0};

// The push of a hit of damage D from the east-pointing direction: k = trunc(D
// x s), s 0.02 prone, 0.15 crouched, 0.3 standing, at most 60; the velocity
// gains k x g_knockback / 250 and an idle knockback timer becomes 2k within
// 50..200 with pm_flags 0x100.
TEST_F(PlayerDamageTest, TheKnockbackOfAHitFollowsStanceDamageFlagsAndTheDvar)
{
    // The first group of fields is the state before the hit, the last three what it must leave
    // behind.
    struct Case
    {
        const char *name;
        int damage;
        int pmFlags;
        int pmTime;
        int eFlags;
        int entFlags;
        int dflags;
        float knockbackDvar;
        float velocity;  // the x velocity after the hit
        int pmTimeAfter;
        bool timerFlag;
    };
    // Worked rows: crouched 100 x 0.15 = 15 gives velocity 60, and the timer of 30 is raised to
    // 50. Prone 100 x 0.02 = 2 gives velocity 8. For 300 the product 90 is cut to 60, so 240 and a
    // timer of 120. 167 x 0.3 = 50.1 is truncated to 50, so 200. 3 x 0.3 = 0.9 is truncated to 0,
    // which leaves velocity, timer and flag alone.
    const Case cases[] = {
        {"standing", 100, 0, 0, 0, 0, 0, 1000, 120, 60, true},
        {"crouched", 100, PMF_CROUCHED, 0, 0, 0, 0, 1000, 60, 50, true},
        {"prone", 100, PMF_PRONE, 0, 0, 0, 0, 1000, 8, 50, true},
        {"prone beats crouched", 100, PMF_PRONE | PMF_CROUCHED, 0, 0, 0, 0, 1000, 8, 50, true},
        {"capped at 60", 300, 0, 0, 0, 0, 0, 1000, 240, 120, true},
        {"k of 50 times two", 167, 0, 0, 0, 0, 0, 1000, 200, 100, true},
        {"too small to push", 3, 0, 0, 0, 0, 0, 1000, 0, 0, false},
        {"a running timer stays", 100, 0, 75, 0, 0, 0, 1000, 120, 75, false},
        {"half the dvar", 100, 0, 0, 0, 0, 0, 500, 60, 60, true},
        {"no-knockback damage flag", 100, 0, 0, 0, 0, DAMAGE_FLAG_NO_KNOCKBACK, 1000, 0, 0, false},
        {"no-knockback entity flag", 100, 0, 0, 0, FL_NO_KNOCKBACK, 0, 1000, 0, 0, false},
        {"on a turret", 100, 0, 0, 0x100, 0, 0, 1000, 0, 0, false},
        {"on a turret, other bit", 100, 0, 0, 0x200, 0, 0, 1000, 0, 0, false},
        {"jumping survivor", 100, PMF_JUMPED, 0, 0, 0, 0, 1000, 0, 0, false},
        {"god mode is pushed", 100, 0, 0, 0, FL_GODMODE, 0, 1000, 120, 60, true},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        Reset();
        PlayerNetState &ps = g_clients[0].ps;
        // The row's state is written after Reset, which would otherwise clear it again.
        ps.pm_flags = c.pmFlags;
        ps.pm_time = c.pmTime;
        ps.eFlags = c.eFlags;
        Entity(0)->flags = c.entFlags;
        Dvar_AssignFloat(g_knockback, c.knockbackDvar);
        ASSERT_EQ(Hit(c.damage, EAST, c.dflags), "");
        EXPECT_FLOAT_EQ(ps.velocity[0], c.velocity);
        // The direction has no y part, so any sideways speed would mean that the push had left the
        // direction of the hit.
        EXPECT_EQ(ps.velocity[1], 0.0f);
        EXPECT_EQ(ps.pm_time, c.pmTimeAfter);
        // The flag is set together with a newly started timer. In the row where a timer of 75 is
        // already running, the push happens but neither the timer nor the flag changes.
        EXPECT_EQ((ps.pm_flags & PMF_KNOCKBACK_TIMER) != 0, c.timerFlag);
    }
    // Reset leaves dvars alone, so the value of the last row would otherwise carry on into the
    // checks below.
    Dvar_AssignFloat(g_knockback, 1000.0f);

    // A survivor in the air is not pushed; a player killed in the air is.
    Reset();
    Entity(0)->s.groundEntityNum = ENTITYNUM_NONE;
    ASSERT_EQ(Hit(100, EAST), "");
    EXPECT_EQ(g_clients[0].ps.velocity[0], 0.0f);
    // There is no Reset in between, so the player is still in the air and 150 damage against 100
    // health kills. k is 150 x 0.3 = 45, below the cap of 60, and the velocity was still 0, so the
    // result is the 180 of this one push.
    Entity(0)->health = 100;
    ASSERT_EQ(Hit(150, EAST), "");
    EXPECT_FLOAT_EQ(g_clients[0].ps.velocity[0], 45 * 1000 / 250.0f);
}

// What a hit does to the player, row by row from the same start.
TEST_F(PlayerDamageTest, HealthFeedbackNotifyDeathAndLastStandFollowTheHit)
{
    // setup changes the state that Reset left, and check looks at what goes beyond health and
    // notes; either may be null. A check also undoes whatever its setup changed outside Reset's
    // reach.
    struct Case
    {
        const char *name;
        std::function<void()> setup;
        int damage;
        const float *dir;
        const char *mod;
        int health;
        Lines notes;
        std::function<void()> check;
    };
    // The lengths differ from 1 on purpose: the row that hits along west expects damageDir[0] to
    // be -1, so the direction must be normalized before it is stored.
    const float west[3] = {-2, 0, 0};
    // Against a view yaw of 0 this travels at yaw 90, to the player's left, which is flinch 2.
    const float north[3] = {0, 3, 0};
    // Yaw 270, which is flinch 3 for a view yaw of 0. With a view yaw of -90 the difference is a
    // full turn, so the same hit counts as travelling along the view and gives 0.
    const float south[3] = {0, -1, 0};
    GameClient &client = g_clients[0];
    PlayerNetState &ps = client.ps;
    gentity *ent = Entity(0);
    // The owner counts as a vehicle by its vehicle record alone.
    alignas(8) static unsigned char vehicleRecord[64];
    // The bytes are zero from static initialization. Rows that attach this record to entity 90
    // detach it in their check.
    VehicleState *vehicle = reinterpret_cast<VehicleState *>(vehicleRecord);
    const Case cases[] = {
        {"a plain hit",
         nullptr,
         40,
         EAST,
         "MOD_UNKNOWN",
         960,
         {"damage 40 e1"},
         [&] {
             EXPECT_EQ(client.damageTaken, 40);
             EXPECT_EQ(client.damageNoDir, 0);
             EXPECT_EQ(client.damageDir[0], 1.0f);
             EXPECT_EQ(ps.damageTimer, 400);
             EXPECT_EQ(ps.damageDuration, 400);
             EXPECT_EQ(ps.stats[STAT_HEALTH], 960);
             EXPECT_EQ(ps.flinchYawAnim, 0);
         }},
        {"no direction",
         nullptr,
         20,
         nullptr,
         "MOD_UNKNOWN",
         980,
         {"damage 20 e1"},
         [&] {
             // With no direction given, the flag is set and damageDir holds the victim's own
             // position, 64 and 32 from Reset.
             EXPECT_EQ(client.damageNoDir, 1);
             EXPECT_EQ(client.damageDir[0], 64.0f);
             EXPECT_EQ(client.damageDir[1], 32.0f);
             EXPECT_EQ(ps.flinchYawAnim, 0);
         }},
        {"the damage timer is capped",
         nullptr,
         90,
         EAST,
         "MOD_UNKNOWN",
         910,
         {"damage 90 e1"},
         [&] {
             // 90 points x 10 would be 900; both the timer and the duration stop at the 500 of the
             // dvar.
             EXPECT_EQ(ps.damageTimer, 500);
             EXPECT_EQ(ps.damageDuration, 500);
         }},
        {"a timer near the int's end with dvars at the float's end stops at the maximum",
         [&] {
             Dvar_AssignFloat(player_dmgtimer_timePerPoint, FLT_MAX);
             Dvar_AssignFloat(player_dmgtimer_maxTime, FLT_MAX);
             // Only 5 below the largest int, so adding any larger amount would overflow. The sum
             // has to stop at INT_MAX and not wrap to a negative timer.
             ps.damageTimer = INT_MAX - 5;
         },
         40,
         EAST,
         "MOD_UNKNOWN",
         960,
         {"damage 40 e1"},
         [&] {
             EXPECT_EQ(ps.damageTimer, INT_MAX);
             EXPECT_EQ(ps.damageDuration, INT_MAX);
             // Put back here because Reset does not set dvars and the later rows would run with
             // FLT_MAX.
             Dvar_AssignFloat(player_dmgtimer_timePerPoint, 10.0f);
             Dvar_AssignFloat(player_dmgtimer_maxTime, 500.0f);
         }},
        {"no damage does nothing",
         nullptr,
         0,
         EAST,
         "MOD_UNKNOWN",
         1000,
         {},
         [&] {
             EXPECT_EQ(client.damageTaken, 0);
             EXPECT_EQ(ps.velocity[0], 0.0f);
         }},
        {"negative damage does nothing", nullptr, -5, EAST, "MOD_UNKNOWN", 1000, {}, nullptr},
        {"god mode: only the push",
         [&] { ent->flags = FL_GODMODE; },
         40,
         EAST,
         "MOD_UNKNOWN",
         1000,
         {},
         [&] {
             // The feedback fields and the notify are left out for a god mode player, yet the
             // velocity still changes, so the push is applied independently of whether health is
             // lost.
             EXPECT_EQ(client.damageTaken, 0);
             EXPECT_EQ(ps.damageTimer, 0);
             EXPECT_GT(ps.velocity[0], 0.0f);
         }},
        {"demi-god keeps one health",
         [&] {
             // From 10 health down to the floor of 1 is a loss of 9. The notify carries these 9,
             // while damageTaken keeps the full 50 of the hit.
             ent->flags = FL_DEMI_GODMODE;
             ent->health = 10;
         },
         50,
         EAST,
         "MOD_UNKNOWN",
         1,
         {"damage 9 e1"},
         [&] { EXPECT_EQ(client.damageTaken, 50); }},
        {"already dead",
         [&] { ps.pm_type = MOVE_DEAD; },
         40,
         EAST,
         "MOD_UNKNOWN",
         1000,
         {},
         [&] { EXPECT_EQ(client.damageTaken, 0); }},
        // Flinch by the yaw of the hit's travel against the view.
        {"travel along the view",
         nullptr,
         10,
         EAST,
         "MOD_UNKNOWN",
         990,
         {"damage 10 e1"},
         [&] { EXPECT_EQ(ps.flinchYawAnim, 0); }},
        {"travel against the view",
         nullptr,
         10,
         west,
         "MOD_UNKNOWN",
         990,
         {"damage 10 e1"},
         [&] {
             EXPECT_EQ(ps.flinchYawAnim, 1);
             EXPECT_EQ(client.damageDir[0], -1.0f);
         }},
        {"travel to the left",
         nullptr,
         10,
         north,
         "MOD_UNKNOWN",
         990,
         {"damage 10 e1"},
         [&] { EXPECT_EQ(ps.flinchYawAnim, 2); }},
        {"travel to the right",
         nullptr,
         10,
         south,
         "MOD_UNKNOWN",
         990,
         {"damage 10 e1"},
         [&] { EXPECT_EQ(ps.flinchYawAnim, 3); }},
        {"a view yaw below zero",
         [&] { ps.viewangles[1] = -90.0f; },
         10,
         south,
         "MOD_UNKNOWN",
         990,
         {"damage 10 e1"},
         [&] { EXPECT_EQ(ps.flinchYawAnim, 0); }},
        // 0 - 45 + 360 = 315 with the yaw truncated (314.5 without).
        {"the view yaw truncated",
         [&] { ps.viewangles[1] = 45.5f; },
         10,
         EAST,
         "MOD_UNKNOWN",
         990,
         {"damage 10 e1"},
         [&] { EXPECT_EQ(ps.flinchYawAnim, 0); }},
        // Gunners in vehicles take a share of splash damage.
        {"gunner splash",
         [&] {
             // The flag together with a vehiclePos other than 0 makes a gunner. The driver row
             // sets the same flag but keeps position 0 from Reset, and takes the full 100.
             ps.eFlags = 0x4000;
             ps.vehiclePos = 2;
         },
         100,
         EAST,
         "MOD_GRENADE_SPLASH",
         990,
         {"damage 10 e1"},
         nullptr},
        {"driver splash",
         [&] { ps.eFlags = 0x4000; },
         100,
         EAST,
         "MOD_PROJECTILE_SPLASH",
         900,
         {"damage 100 e1"},
         nullptr},
        {"gunner bullet",
         [&] {
             // Also a gunner seat, but the means of death is a bullet, so the splash share does
             // not apply and the health falls from 1000 to 900.
             ps.eFlags = 0x4000;
             ps.vehiclePos = 4;
         },
         100,
         EAST,
         "MOD_RIFLE_BULLET",
         900,
         {"damage 100 e1"},
         nullptr},
        // Death: exactly 0 or below -999 becomes -999.
        {"killed to exactly 0",
         [&] { ent->health = 50; },
         50,
         EAST,
         "MOD_UNKNOWN",
         -999,
         {"damage 50 e1"},
         [&] {
             // The stat follows the adjusted health: 50 - 50 = 0 is stored as -999 in both places.
             // In the next rows 50 - 60 = -10 is kept, and 50 - 1500 = -1450 is raised to -999.
             EXPECT_EQ(ps.stats[STAT_HEALTH], -999);
             EXPECT_EQ(client.lastStand, 0);
         }},
        {"killed to -10", [&] { ent->health = 50; }, 60, EAST, "MOD_UNKNOWN", -10, {"damage 60 e1"}, nullptr},
        {"killed far below", [&] { ent->health = 50; }, 1500, EAST, "MOD_UNKNOWN", -999, {"damage 1500 e1"}, nullptr},
        {"killed in water despite the perk",
         [&] {
             ent->health = 50;
             ps.perks = PISTOL_DEATH;
             // Any water level above 0 would do to rule out last stand here; the perk alone is not
             // enough, so the hit kills as usual.
             ps.waterLevel = 1;
         },
         60,
         EAST,
         "MOD_UNKNOWN",
         -10,
         {"damage 60 e1"},
         [&] { EXPECT_EQ(client.lastStand, 0); }},
        // A gunner killed in his vehicle hears it first.
        {"killed in a gunner seat",
         [&] {
             ent->health = 50;
             ps.eFlags = 0x4000;
             ps.vehiclePos = 1;
             Entity(90)->vehicle = vehicle;
             // The seat finds its vehicle through the player's owner handle, so the owner has to
             // be set as well as the vehicle record of entity 90.
             EntHandle_Set(&ent->r.ownerNum, Entity(90));
         },
         60,
         EAST,
         "MOD_UNKNOWN",
         -10,
         {"damage 60 e1", "vehicle_death 0"},
         [&] {
             // Reset clears neither the owner nor the vehicle record, so both are taken back here
             // before the next row runs.
             EntHandle_Set(&ent->r.ownerNum, nullptr);
             Entity(90)->vehicle = nullptr;
         }},
        {"killed in a driver seat",
         [&] {
             ent->health = 50;
             // vehiclePos stays 0, the driver's seat. The vehicle is attached just as for the
             // gunner, so the missing vehicle_death notify comes from the seat alone.
             ps.eFlags = 0x4000;
             Entity(90)->vehicle = vehicle;
             EntHandle_Set(&ent->r.ownerNum, Entity(90));
         },
         60,
         EAST,
         "MOD_UNKNOWN",
         -10,
         {"damage 60 e1"},
         [&] {
             EntHandle_Set(&ent->r.ownerNum, nullptr);
             Entity(90)->vehicle = nullptr;
         }},
        // Last stand instead of death.
        {"down into last stand",
         [&] {
             ent->health = 50;
             ps.perks = PISTOL_DEATH;
             // A value other than 0, so that the check can see the weapon state being cleared when
             // the player goes down.
             ps.weaponstate = 27;
             ps.velocity[0] = 0.0f;
         },
         60,
         EAST,
         "MOD_UNKNOWN",
         -10,
         {"damage 60 e1"},
         [&] {
             EXPECT_EQ(client.lastStand, 1);
             // The stored time is the level time plus 500, 5000 + 500, and so marks the end of the
             // protected period.
             EXPECT_EQ(client.clientState.lastStandStartTime, 5500);
             EXPECT_EQ(ps.weaponstate, 0);
             EXPECT_EQ(ps.stats[STAT_HEALTH], -10);
             EXPECT_EQ(ps.velocity[0], 0.0f);  // going down pushes nothing
         }},
        {"the first 500 ms of last stand",
         [&] {
             ent->health = -10;
             client.lastStand = 1;
             // Later than the level time of 5000, so the hit is ignored: no feedback, no notify,
             // and the health of -10 is brought up to 1.
             client.clientState.lastStandStartTime = 5200;
         },
         60,
         EAST,
         "MOD_UNKNOWN",
         1,
         {},
         [&] { EXPECT_EQ(client.damageTaken, 0); }},
        {"a later hit in last stand kills",
         [&] {
             ent->health = 1;
             ps.perks = PISTOL_DEATH;
             client.lastStand = 1;
             // Equal to the level time, which already counts as past the protected period. The hit
             // is taken in full, 1 - 60 = -59, and having the perk does not start a second last
             // stand.
             client.clientState.lastStandStartTime = 5000;
         },
         60,
         EAST,
         "MOD_UNKNOWN",
         -59,
         {"damage 60 e1"},
         [&] { EXPECT_EQ(client.lastStand, 1); }},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        Reset();
        // Runs between Reset and the hit, so that its changes are neither wiped nor too late.
        if (c.setup)
            c.setup();
        ASSERT_EQ(Hit(c.damage, c.dir, 0, c.mod), "");
        EXPECT_EQ(ent->health, c.health);
        // The watching threads run in the scheduler's order, not the notifies'.
        Lines notes = c.notes;
        // Both lists are sorted, so a row with two notifies passes in either order; the comparison
        // still catches a missing, extra or altered line.
        std::sort(notes.begin(), notes.end());
        std::sort(g_notes.begin(), g_notes.end());
        EXPECT_EQ(g_notes, notes);
        if (c.check)
            c.check();
    }

    // The already-dead message; the handler row without a die function.
    Reset();
    ps.pm_type = MOVE_DEAD;
    ASSERT_EQ(Hit(10, EAST), "");
    EXPECT_NE(printed_.find("Trying to do damage to a client that is already dead"), std::string::npos);
    Reset();
    // The 10 points leave the player alive at 990 health, so the message appears without a death,
    // and the hit raises no script error.
    ent->handler = ENT_HANDLER_NULL;
    ASSERT_EQ(Hit(10, EAST), "");
    EXPECT_NE(printed_.find("No die handler for player entity type 0"), std::string::npos) << printed_;
}

TEST_F(PlayerDamageTest, ArgumentsReadAsTheMethodReadsThem)
{
    // Undefined inflictor and attacker are the world; the time offset is the
    // tenth argument; the method yields nothing.
    gentity *ent = Entity(0);
    // hitt is run directly and not through Hit, so the waiting threads have to be run by hand on
    // the next line before the note can be compared.
    ASSERT_EQ(Run(ent, "hitt", {U(), U(), I(10), I(0), S("MOD_UNKNOWN"), S("none"), U(), U(), S("none"), I(25)}), "");
    Scr_RunWaitingThreads(0);
    EXPECT_EQ(g_reports, Lines{"undefined"});
    // The attacker was undefined, and 1022 is the entity number of the world that takes its place.
    EXPECT_EQ(g_notes, Lines{"damage 10 e1022"});
    EXPECT_EQ(ent->health, 990);
    // A means of death the game lacks is an error on its argument.
    EXPECT_NE(Run(ent, "hitt", {U(), U(), I(10), I(0), S("MOD_NOTHING"), S("none"), U(), U(), S("none"), I(0)})
                  .find("Unknown means of death \"MOD_NOTHING\"\n"),
              std::string::npos);
    // Initialized but without a client, which is enough to reach the check that the method's
    // target is a player.
    gentity *other = Entity(100);
    G_InitEntityRecord(other);
    EXPECT_NE(Run(other, "hit", {U(), I(10), I(0), S("MOD_UNKNOWN"), S("none"), U(), U(), S("none")})
                  .find("entity 100 is not a player"),
              std::string::npos);
}

TEST_F(PlayerDamageTest, BulletsInFleshSpawnTheTwoBloodEventsAndAKillMarksTheFirst)
{
    const float dir[3] = {0, 0, -1};
    // A head hit that the player survives, 1000 - 30, so the flags of the first event show the
    // head bit without the killing one.
    ASSERT_EQ(Hit(30, dir, 0, "MOD_HEAD_SHOT", "rifle_mp", "head"), "");
    std::vector<gentity *> hits = Events(EV_BULLET_HIT);
    std::vector<gentity *> own = Events(EV_BULLET_HIT_CLIENT_LARGE);
    ASSERT_EQ(hits.size(), 1u);
    ASSERT_EQ(own.size(), 1u);
    EXPECT_TRUE(Events(EV_BULLET_HIT_CLIENT_SMALL).empty());
    const EntityNetState &hit = hits[0]->s;
    EXPECT_EQ(hit.weapon, rifle_);
    // The direction travels in the event as one byte, so the expected value is encoded by the same
    // function and not compared as a vector.
    EXPECT_EQ(hit.eventParm, Math_DirectionToByteIndex(dir));
    EXPECT_EQ(hit.un1.bulletHitFlags, 1);  // the head
    EXPECT_EQ(hit.surfType, 7);
    // The number of player 1, the attacker that Hit always passes.
    EXPECT_EQ(hit.otherEntityNum, 1);
    EXPECT_EQ(hit.index, BULLET_NO_HIT_PART);
    EXPECT_EQ(hit.groundEntityNum, 0);
    // A set bit hides the event from that client. Bit 0 is player 0, the victim, and the second
    // word covers the higher client numbers.
    EXPECT_EQ(hits[0]->r.clientMask[0], 1u);  // hidden from the victim only
    EXPECT_EQ(hits[0]->r.clientMask[1], 0u);
    // The x of the hit point that Hit passes, not of the victim, who stands at 64.
    EXPECT_EQ(hits[0]->r.currentOrigin[0], 70.0f);
    EXPECT_EQ(own[0]->s.weapon, rifle_);
    EXPECT_EQ(own[0]->s.surfType, 7);
    EXPECT_EQ(own[0]->s.otherEntityNum, 1);
    EXPECT_EQ(own[0]->s.clientNum, 0);
    // The reverse of the first event's mask: each bit but the victim's is set. Together the masks
    // give the victim one event and the others the other.
    EXPECT_EQ(own[0]->r.clientMask[0], ~1u);  // seen by the victim only
    EXPECT_EQ(own[0]->r.clientMask[1], ~0u);
    // Freed so that the counts after the next hit cover new events alone.
    for (gentity *event : {hits[0], own[0]})
        G_FreeEntity(event);

    // A pistol bullet elsewhere that kills: the small event, and the first
    // event marked as the killing hit.
    Reset();
    Entity(0)->health = 20;
    ASSERT_EQ(Hit(30, dir, 0, "MOD_PISTOL_BULLET", "pistol_mp", "torso_upper"), "");
    hits = Events(EV_BULLET_HIT);
    ASSERT_EQ(hits.size(), 1u);
    // 30 damage against 20 health kills, which sets 0x2. The head bit 1 is absent because the hit
    // was on the torso.
    EXPECT_EQ(hits[0]->s.un1.bulletHitFlags, 0x2);
    EXPECT_EQ(Events(EV_BULLET_HIT_CLIENT_SMALL).size(), 1u);
    // The loop below expects no events at all, so these must be gone first.
    for (gentity *event : {hits[0], Events(EV_BULLET_HIT_CLIENT_SMALL)[0]})
        G_FreeEntity(event);

    // No blood for other deaths, other weapon types or no weapon.
    struct NoBlood
    {
        const char *mod;
        const char *weapon;
    };
    // Each pair breaks one condition: a means of death that is no bullet with a bullet weapon,
    // then a bullet with a weapon of another type, then a bullet with no weapon.
    for (const NoBlood &c : {NoBlood{"MOD_MELEE", "rifle_mp"}, NoBlood{"MOD_RIFLE_BULLET", "grenade_mp"},
                             NoBlood{"MOD_RIFLE_BULLET", "none"}})
    {
        Reset();
        ASSERT_EQ(Hit(10, dir, 0, c.mod, c.weapon), "");
        EXPECT_TRUE(Events(EV_BULLET_HIT).empty()) << c.mod << " " << c.weapon;
        EXPECT_TRUE(Events(EV_BULLET_HIT_CLIENT_SMALL).empty());
        EXPECT_TRUE(Events(EV_BULLET_HIT_CLIENT_LARGE).empty());
    }
}
}  // namespace
