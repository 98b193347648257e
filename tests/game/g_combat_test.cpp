// Damage and death: the values each damage and kill callback receives, in
// order; what reaches a generic entity's "damage" notification; the player
// path's gates and hit-location scaling; the exposure samples on scripted
// traces; radius damage and flashbangs in a box room; a player's death; the
// means-of-death names and launchbomb's errors.
#include "tests/game/g_core_fixture.h"
#include "tests/game/g_weapon_table.h"
#include "tests/game/g_level_fixture.h"
#include "tests/game/g_script_notes.h"

#include "database/db_records.h"
#include "filesystem/filesystem.h"
#include "game/g_scr_local.h"
#include "game/g_entity_local.h"
#include "game/g_level_local.h"
#include "game/g_combat_local.h"
#include "playersim/bg_weapons.h"
#include "playersim/playersim.h"
#include "tests/support/server_process.h"
#include "tools/writers/bsp_writer.h"
#include "universal/com_math.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <deque>
#include <string>
#include <vector>

namespace
{
// Every callback records self and its values through "note"; an entity that
// connects watches its own notifications.
const char kCallbackSetup[] =
    "CodeCallback_PlayerConnect() { self thread watchdamage(); self thread watchdeath(); self thread watchflash();"
    " self thread watchgassed(); }\n"
    "CodeCallback_PlayerDisconnect() { kind = testarg(0); if (kind == \"mod\") note(\"mod\","
    " meansofdeath(testarg(1))); else if (kind == \"bomb\") self launchbomb(testarg(1), (0, 0, 0), (0, 0, 1));"
    " else self launchbomb(testarg(1), (0, 0, 0)); }\n"
    "CodeCallback_PlayerDamage(a, b, c, d, e, f, g, h, i, j) { note(\"PlayerDamage\", self, a, b, c, d, e, f, g, h,"
    " i, j); }\n"
    "CodeCallback_ActorDamage(a, b, c, d, e, f, g, h, i, j) { note(\"ActorDamage\", self, a, b, c, d, e, f, g, h, i,"
    " j); }\n"
    "CodeCallback_PlayerKilled(a, b, c, d, e, f, g, h, i) { note(\"PlayerKilled\", self, a, b, c, d, e, f, g, h,"
    " i); }\n"
    "CodeCallback_PlayerLastStand(a, b, c, d, e, f, g, h, i) { note(\"PlayerLastStand\", self, a, b, c, d, e, f, g,"
    " h, i); }\n"
    "CodeCallback_ActorKilled(a, b, c, d, e, f, g, h) { note(\"ActorKilled\", self, a, b, c, d, e, f, g, h); }\n"
    "CodeCallback_VehicleDamage(a, b, c, d, e, f, g, h, i, j, k, l, m) { note(\"VehicleDamage\", self, a, b, c, d,"
    " e, f, g, h, i, j, k, l, m); }\n"
    "CodeCallback_VehicleRadiusDamage(a, b, c, d, e, f, g, h, i, j, k, l, m) { note(\"VehicleRadiusDamage\", self,"
    " a, b, c, d, e, f, g, h, i, j, k, l, m); }\n"
    "watchdamage() { for (;;) { self waittill(\"damage\", a, b, c, d, e, f, g, h, i);"
    " note(\"damage\", a, b, c, d, e, f, g, h, i); } }\n"
    "watchdeath() { for (;;) { self waittill(\"death\", a); note(\"death\", a); } }\n"
    "watchflash() { for (;;) { self waittill(\"flashbang\", a, b, c, d); note(\"flashbang\", a, b, c, d); } }\n"
    "watchgassed() { for (;;) { self waittill(\"flared_or_gassed_death\", a, b, c);"
    " note(\"flared_or_gassed_death\", a, b, c); } }\n";

// Goes from name to number: script argument 0 is read as a means of death and its index is pushed
// back to the script. An unknown name raises a script error inside G_ScriptArgMeansOfDeath, so
// nothing is pushed for it.
void MeansOfDeathBuiltin() { Scr_PushInt(G_ScriptArgMeansOfDeath(0), 0); }

// What the disconnect callback does: "mod" <name>, "bomb" <weapon> (three
// arguments) or "bombtwo" <weapon> (two).
std::vector<std::string> g_args;
// Script argument 0 is an index into g_args, which a test must fill before it runs the disconnect
// callback. The bounds-checked at() throws for an index past the end instead of reading stray
// memory.
void TestArgBuiltin() { Scr_PushString(g_args.at(static_cast<size_t>(Scr_ArgInt(0, 0))).c_str(), 0); }

// Resolves the free functions that kCallbackSetup calls; names outside these three give null. The
// developer flag is cleared first, so it is set whichever way the lookup ends.
void *FunctionLookup(const char *name, int *developer)
{
    *developer = 0;
    if (!std::strcmp(name, "note"))
        return reinterpret_cast<void *>(&ScriptNote_Builtin);
    if (!std::strcmp(name, "testarg"))
        return reinterpret_cast<void *>(&TestArgBuiltin);
    if (!std::strcmp(name, "meansofdeath"))
        return reinterpret_cast<void *>(&MeansOfDeathBuiltin);
    return nullptr;
}

// Kept apart from FunctionLookup because the scripts call launchbomb on an entity ("self
// launchbomb"), not as a free function.
void *MethodLookup(const char *name, int *developer)
{
    *developer = 0;
    if (!std::strcmp(name, "launchbomb"))
        return reinterpret_cast<void *>(&ScriptEntCmd_launchbomb);
    return nullptr;
}

// The exposure test's traces: which samples (by call order) pass, and what was asked.
struct ScriptedTrace
{
    // Indexed by call order. A call past the end counts as blocked, so an empty list blocks every
    // trace.
    std::vector<bool> clear;
    // One entry per trace. Its size is also the call counter, so a test that fills clear again
    // must reset the whole struct, not just this list.
    std::vector<std::array<float, 3>> ends;
    std::vector<std::array<int, 3>> passes;  // entity, second entity, contents
};
ScriptedTrace g_trace;

// Answers from g_trace instead of the world, and logs the question. With clear = {false, false,
// true} the third call has index 2 and passes; a fourth call is blocked.
bool TraceScript(const float *, const float *end, int pass1, int pass2, int contentMask)
{
    // Taken before the push below, so that the first call gets index 0.
    const size_t call = g_trace.ends.size();
    g_trace.ends.push_back({end[0], end[1], end[2]});
    g_trace.passes.push_back({pass1, pass2, contentMask});
    return call < g_trace.clear.size() && g_trace.clear[call];
}

// Every trace passes.
bool TraceAllClear(const float *, const float *, int, int, int) { return true; }

// Entity numbers, which reappear in the recorded notes as e3, e1, e80 and e90. The player number
// also indexes g_clients.
constexpr int kPlayer = 3;
constexpr int kAttacker = 1;
constexpr int kInflictor = 80;
constexpr int kTarget = 90;

// Shared setup for the damage and death tests: three weapons with neutral multipliers, the
// callback scripts, the hit-location table and a box room that is loaded only on request. Tests
// drive the game functions and then compare g_notes, the text the scripts recorded, so stale notes
// have to be cleared between steps.
class CombatTest : public GameCoreTest
{
protected:
    // The order matters. The default weapon is built first and takes slot 0, then the rifle gets
    // slot 1 and the rocket slot 2, numbers the scaling test writes out literally. The lookups
    // must be in place before LoadScripts, because the scripts call those builtins by name.
    void SetUp() override
    {
        GameCoreTest::SetUp();
        g_notes.clear();
        g_trace = {};
        weapons_.Build("defaultweapon_mp");
        rifle_ = AddWeapon("rifle_mp", WEAPTYPE_BULLET);
        rocket_ = AddWeapon("rocket_mp", WEAPTYPE_PROJECTILE);
        grenade_ = AddWeapon("frag_mp", WEAPTYPE_GRENADE);
        G_SetTestBuiltinLookups(FunctionLookup, MethodLookup);
        level_.Prepare("gcombat", "mp_combat");
        LoadScripts();
    }

    void TearDown() override
    {
        // The hook is global, so it is given null here to keep a scripted trace from leaking into
        // the next test.
        G_SetExposureTraceForTest(nullptr);
        UnlinkAllEntities();
        if (roomLoaded_)
            CM_ResetClipMap();
        // The error tests switch developer settings on and leave them so; they are put back here
        // because this also runs when an assertion ends a test early.
        Scr_ApplyDeveloperSettings(false, false, false, 0);
        level_.Unload();
        weapons_.Restore();
        GameCoreTest::TearDown();
    }

    // Adds a weapon and returns its slot. Each of its own location multipliers is 1, so a bullet
    // hit keeps its damage unless a test changes one.
    int AddWeapon(const char *name, int type)
    {
        int index = 0;
        WeaponDef &def = weapons_.Add(&index);
        def.name = name;
        def.weaponType = type;
        // Set to 1 while the table says 3 for the head, so the result shows which source was used:
        // 10 stays 10 with the weapon's own value and becomes 30 with the table's.
        for (float &multiplier : def.locationDamageMultipliers)
            multiplier = 1.0f;
        return index;
    }

    // The level scripts, the hit-location table (head 3, torso_upper 0.5) and the box room.
    void LoadScripts()
    {
        std::vector<ZipTestMember> files = GameLevelScripts::Files(kCallbackSetup);
        files.insert(files.end(), {
                                      {"info/mp_lochit_dmgtable", "LOCDMGTABLE\n\\head\\3\\torso_upper\\0.5"},
                                  });
        // The room travels with the scripts as one more file, under the same path that LoadRoom
        // opens later.
        const Bytes room = TestBsp_BuildFile(TestBsp_BoxRoom());
        files.push_back({"maps/mp/mp_combat.mapbsp", std::string(room.begin(), room.end())});
        // Must come before the location table is loaded, since that table is read from one of
        // these files.
        level_.Load(files);
        G_LoadLocationDamageTable();
    }

    // Needed by each test that links entities into the world. The flag tells TearDown that there
    // is a clip map to reset.
    void LoadRoom()
    {
        LoadClipMap("maps/mp/mp_combat.mapbsp");
        roomLoaded_ = true;
    }

    static gentity *Player(int number) { return DamageablePlayer(number); }

    // An entity that watches its notifications (the connect callback starts the watchers).
    static gentity *Watched(int number)
    {
        gentity *ent = Entity(number);
        // The watchers hear only notifications sent after they began to wait, so this must run
        // before the entity is hurt. Each one loops, so it goes on recording until its thread
        // ends.
        G_RunPlayerConnectCallback(ent);
        return ent;
    }

    GameLevelScripts level_;
    bool roomLoaded_ = false;
    GameWeaponTable weapons_;
    // Weapon slots as returned by AddWeapon; they are handed to the damage functions and show up
    // in the notes as weapon names.
    int rifle_ = 0;
    int rocket_ = 0;
    int grenade_ = 0;
};

// The first two calls go through the whole player damage path, the others straight to the callback
// functions. Each callback notes its values before the call returns, so g_notes follows the order
// of the calls without running waiting threads.
TEST_F(CombatTest, EachCallbackReceivesItsValuesInItsOrder)
{
    gentity *player = Player(kPlayer);
    gentity *attacker = Player(kAttacker);
    gentity *inflictor = Entity(kInflictor);
    gentity *vehicle = Entity(kTarget);
    const float point[3] = {1, 2, 3};
    const float dir[3] = {0, 0, -2};

    // The player path scales by the bullet weapon's own multiplier (2.5 for
    // the head), and hands on the direction as the caller gave it.
    weapons_.Added(0).locationDamageMultipliers[2] = 2.5f;
    // 10 * 2.5 = 25 reaches the script; the table's 3 for the head would have given 30. The
    // direction keeps its length of 2, and the closing 7 comes back as the last value.
    G_InflictDamage(player, inflictor, attacker, dir, point, 10, 2, MOD_RIFLE_BULLET, rifle_, 2, 0, 0, 7);
    // No point and no direction; a means of death past the table; weapon -1
    // with neither inflictor nor attacker is slot 0.
    G_InflictDamage(player, nullptr, nullptr, nullptr, nullptr, 4, 0, 25, -1, 0, 0, 0, 0);
    // Called directly, the callback does no scaling: 9 stays 9 although the table holds 0.5 for
    // torso_upper, which is location 4.
    G_ActorDamageCallback(vehicle, inflictor, attacker, 9, 8, MOD_MELEE, rocket_, point, dir, 4, 11);
    G_PlayerKilledCallback(player, inflictor, attacker, 50, MOD_HEAD_SHOT, rifle_, dir, 2, 13, 1234);
    // The null direction arrives as undefined ("u"). The note ends in a 0 that is not among the
    // arguments here: the script's last value is 0 for last stand, where the killed callback
    // passes its 1234.
    G_PlayerLastStandCallback(player, inflictor, attacker, 60, MOD_PISTOL_BULLET, rifle_, nullptr, 5, 14);
    G_ActorKilledCallback(vehicle, nullptr, attacker, 70, MOD_EXPLOSIVE, rocket_, dir, 18, 15);
    // Location 0 is named 'none', and the bool arrives in the script as the integer 1.
    G_VehicleDamageCallback(vehicle, inflictor, attacker, 80, 1, MOD_PROJECTILE, rocket_, point, dir, 0, 16, true, 2,
                            77);
    // The amounts that are floats stay floats, which the notes mark with a trailing f. Weapon -1
    // reads as the default weapon here too, although an inflictor and an attacker are given.
    G_VehicleRadiusDamageCallback(vehicle, inflictor, attacker, 90, 150.5f, 20.25f, 5, MOD_GRENADE_SPLASH, -1, point,
                                  256, -1, nullptr, 0);
    // In a note, e<number> is an entity, u is undefined, quotes enclose a string and brackets a
    // vector. The first entry after the callback's name is self.
    const std::vector<std::string> expected = {
        "PlayerDamage e3 e80 e1 25 2 'MOD_RIFLE_BULLET' 'rifle_mp' (1 2 3) (0 0 -2) 'head' 7",
        "PlayerDamage e3 u u 4 0 'badMOD' 'defaultweapon_mp' u u 'none' 0",
        "ActorDamage e90 e80 e1 9 8 'MOD_MELEE' 'rocket_mp' (1 2 3) (0 0 -2) 'torso_upper' 11",
        "PlayerKilled e3 e80 e1 50 'MOD_HEAD_SHOT' 'rifle_mp' (0 0 -2) 'head' 13 1234",
        "PlayerLastStand e3 e80 e1 60 'MOD_PISTOL_BULLET' 'rifle_mp' u 'torso_lower' 14 0",
        "ActorKilled e90 u e1 70 'MOD_EXPLOSIVE' 'rocket_mp' (0 0 -2) 'gun' 15",
        "VehicleDamage e90 e80 e1 80 1 'MOD_PROJECTILE' 'rocket_mp' (1 2 3) (0 0 -2) 'none' 16 1 2 77",
        "VehicleRadiusDamage e90 e80 e1 90 150.5f 20.25f 5 'MOD_GRENADE_SPLASH' 'defaultweapon_mp' (1 2 3) 256f -1f u "
        "0",
    };
    EXPECT_EQ(g_notes, expected);
}

TEST_F(CombatTest, ThePlayerPathScalesByHitLocationAndIgnoresPlayersThatCannotBeHurt)
{
    gentity *player = Player(kPlayer);
    // damage, means of death, weapon, hit location -> the damage the script sees.
    struct Scaling
    {
        int damage, mod, weapon, hitLoc, expected;
    };
    // Weapon 1 is the rifle and 2 the rocket, as added in SetUp. A scaled hit never drops to
    // nothing: 1 * 0.5 = 0.5 is cut to 0 and then raised to 1.
    const Scaling cases[] = {
        {10, MOD_RIFLE_BULLET, 1, 2, 10},  // a bullet weapon's own multiplier (1) beats the table (3)
        {10, MOD_PROJECTILE, 2, 2, 30},    // other weapons use the table
        {10, MOD_UNKNOWN, 0, 2, 30},       // and so does no weapon
        {10, MOD_MELEE, 2, 2, 10},         // melee is never scaled
        {1, MOD_PROJECTILE, 2, 4, 1},      // 0.5 truncates to 0 and becomes 1
        {10, MOD_PROJECTILE, 2, 18, 1},    // the gun's 0 also becomes 1
        {7, MOD_PROJECTILE, 2, 3, 7},      // a key the file leaves out keeps 1
    };
    for (const Scaling &c : cases)
    {
        g_notes.clear();
        G_InflictDamage(player, nullptr, nullptr, nullptr, nullptr, c.damage, 0, c.mod, c.weapon, c.hitLoc, 0, 0, 0);
        // Stops the test when there is no note, because the next check reads g_notes[0].
        ASSERT_EQ(g_notes.size(), 1u);
        // Cuts the note just before the damage flags, which are 0 in these cases. "PlayerDamage e3
        // u u 30 0 'MOD_PROJECTILE' ..." becomes "PlayerDamage e3 u u 30".
        EXPECT_EQ(g_notes[0].substr(0, g_notes[0].find(" 0 '")), "PlayerDamage e3 u u " + std::to_string(c.expected))
            << c.mod << " " << c.hitLoc;
    }

    // Nothing reaches the script for these players, nor for no damage.
    struct Gate
    {
        const char *what;
        void (*set)(gentity *);
        int damage;
    };
    // Each entry spoils one condition of a player who could otherwise be hurt, so a silent script
    // points to that gate alone. The pm_type of 8 is the value player_die leaves on a dead player.
    const Gate gates[] = {
        {"no takedamage", [](gentity *e) { e->takedamage = 0; }, 10},
        {"no damage", [](gentity *) {}, 0},
        {"noclip", [](gentity *e) { e->client->noclip = 1; }, 10},
        {"ufo", [](gentity *e) { e->client->ufo = 1; }, 10},
        {"connecting", [](gentity *e) { e->client->connected = CON_CONNECTING; }, 10},
        {"dead", [](gentity *e) { e->client->ps.pm_type = 8; }, 10},
    };
    for (const Gate &gate : gates)
    {
        g_notes.clear();
        // Fetched again for every gate, because the previous pass changed the entity or its
        // client.
        gentity *target = Player(kPlayer);
        gate.set(target);
        G_InflictDamage(target, nullptr, nullptr, nullptr, nullptr, gate.damage, 0, MOD_UNKNOWN, 0, 0, 0, 0, 0);
        EXPECT_TRUE(g_notes.empty()) << gate.what;
        *target->client = GameClient{};
    }
}

// Unlike the player path, which hands the damage to a script callback, this path changes the
// health itself and then notifies the entity. Zero damage differs as well: it becomes 1 here but
// stops at once for a player.
TEST_F(CombatTest, AGenericEntityLosesHealthAndHearsDamageAndDeath)
{
    // Only the address counts, as a non-null destructible pointer. There is no real state behind
    // it, so a new case must not lead the damage code to read one.
    static int fakeDestructible;
    struct Case
    {
        const char *what;
        int health, flags, damage, dflags, mod;
        bool destructible;
        int expectedHealth;
        std::vector<std::string> notes;
    };
    // A demi-god loses at most what leaves 1 health, and the notification carries that reduced
    // amount: at 40 health a hit of 40 is reported as 39, at 1 health as 0. The floor at -999
    // works the other way: 100 - 5000 is held at -999, yet the full 5000 is reported. God mode
    // sends no notification at all.
    const Case cases[] = {
        {"plain hit",
         100,
         0,
         30,
         8,
         MOD_PISTOL_BULLET,
         false,
         70,
         {"damage 30 e1 (0 3 4) (5 6 7) 'MOD_PISTOL_BULLET' '' '' '' 8"}},
        {"no damage does 1",
         100,
         0,
         0,
         0,
         MOD_CRUSH,
         false,
         99,
         {"damage 1 e1 (0 3 4) (5 6 7) 'MOD_CRUSH' '' '' '' 0"}},
        {"a means of death past the table",
         100,
         0,
         5,
         0,
         20,
         false,
         95,
         {"damage 5 e1 (0 3 4) (5 6 7) 'badMOD' '' '' '' 0"}},
        {"demi-god keeps 1",
         1,
         FL_DEMI_GODMODE,
         40,
         0,
         MOD_FALLING,
         false,
         1,
         {"damage 0 e1 (0 3 4) (5 6 7) 'MOD_FALLING' '' '' '' 0"}},
        {"demi-god at damage equal to its health keeps 1",
         40,
         FL_DEMI_GODMODE,
         40,
         0,
         MOD_FALLING,
         false,
         1,
         {"damage 39 e1 (0 3 4) (5 6 7) 'MOD_FALLING' '' '' '' 0"}},
        {"god mode", 100, FL_GODMODE, 40, 0, MOD_FALLING, false, 100, {}},
        {"a killing blow stops at -999",
         100,
         0,
         5000,
         0,
         MOD_EXPLOSIVE,
         false,
         -999,
         {"damage 5000 e1 (0 3 4) (5 6 7) 'MOD_EXPLOSIVE' '' '' '' 0", "death e1"}},
        {"melee never touches a destructible", 500, 0, 40, 0, MOD_MELEE, true, 500, {}},
        {"a weak destructible takes nothing",
         150,
         0,
         40,
         0,
         MOD_RIFLE_BULLET,
         true,
         150,
         {"damage 0 e1 (0 3 4) (5 6 7) 'MOD_RIFLE_BULLET' '' '' '' 0"}},
        {"splash skips the destructible parts",
         150,
         0,
         40,
         1,
         MOD_GRENADE_SPLASH,
         true,
         110,
         {"damage 40 e1 (0 3 4) (5 6 7) 'MOD_GRENADE_SPLASH' '' '' '' 1"}},
    };
    // Its length is 5, and the expected notes repeat it unchanged, which shows that the direction
    // is not normalised on the way.
    const float dir[3] = {0, 3, 4};
    const float point[3] = {5, 6, 7};
    for (const Case &c : cases)
    {
        g_notes.clear();
        gentity *target = Watched(kTarget);
        target->takedamage = 1;
        target->health = c.health;
        target->flags = c.flags;
        target->destructible = c.destructible ? reinterpret_cast<DestructibleState *>(&fakeDestructible) : nullptr;
        // The hit has an attacker but no inflictor. Zeros for location, model and bone give the
        // three empty strings in the expected notes.
        G_InflictDamage(target, nullptr, Entity(kAttacker), dir, point, c.damage, c.dflags, c.mod, 0, 0, 0, 0, 0);
        // A notification only wakes the watcher threads; they record nothing until the waiting
        // threads are run.
        Scr_RunWaitingThreads(0);
        EXPECT_EQ(target->health, c.expectedHealth) << c.what;
        // The watchers wake in the script engine's order, not the notifications'.
        std::vector<std::string> expected = c.notes;
        std::sort(expected.begin(), expected.end());
        std::sort(g_notes.begin(), g_notes.end());
        EXPECT_EQ(g_notes, expected) << c.what;
        // Cleared before the entity is freed, so that freeing it does not meet a pointer with no
        // destructible behind it.
        target->destructible = nullptr;
        // Watched starts a new set of watchers on every pass. Sets left running on the same entity
        // would note one hit several times.
        G_FreeEntity(target);
    }

    // The attached model hit and the bone's name; no direction or point gives zero vectors.
    g_notes.clear();
    gentity *target = Watched(kTarget);
    target->takedamage = 1;
    target->health = 100;
    // A model's name is found through its configstring, so index 5 stored in attachedModels below
    // reads back as 'prop_crate'.
    SV_SetConfigstring(CS_MODELS + 5, "prop_crate");
    target->attachedModels[1] = 5;
    target->attachedTags[1] = static_cast<uint16_t>(Str("tag_lid"));
    // The model argument is one above the attached slot: 2 selects slot 1, while the 0 in the
    // cases above gave empty names. Without an attacker the world entity, e1022, is reported,
    // where the player callback gets undefined.
    G_InflictDamage(target, nullptr, nullptr, nullptr, nullptr, 3, 0, MOD_IMPACT, 0, 0, 2, Str("j_hinge"), 0);
    Scr_RunWaitingThreads(0);
    EXPECT_EQ(g_notes, std::vector<std::string>{
                           "damage 3 e1022 (0 0 0) (0 0 0) 'MOD_IMPACT' 'prop_crate' 'tag_lid' 'j_hinge' 0"});
}

// For a player each clear sample is worth a third, capped at 1, so three clear samples already
// count as fully exposed.
TEST_F(CombatTest, APlayersExposureCountsItsFiveSamples)
{
    G_SetExposureTraceForTest(TraceScript);
    gentity *player = Player(kPlayer);
    player->r.currentOrigin[0] = 0;
    player->client->ps.viewHeightCurrent = 60.0f;
    const float origin[3] = {100, 0, 30};
    // clear samples -> fraction
    const float fractions[6] = {0.0f, 1.0f / 3.0f, 2.0f / 3.0f, 1.0f, 1.0f, 1.0f};
    for (int clear = 0; clear <= 5; clear++)
    {
        g_trace = {};
        g_trace.clear.assign(5, false);
        // Opens samples from the last one backwards. With two clear, indexes 4 and 3 pass, so the
        // right fraction comes out only if tracing goes on past the blocked ones.
        for (int i = 0; i < clear; i++)
            g_trace.clear[4 - i] = true;
        // A cone value of -1 with no direction sets no limit on the angle. The contents mask must
        // reach each trace unchanged, which is checked at the end.
        EXPECT_FLOAT_EQ(G_RadiusDamageExposure(player, nullptr, origin, -1.0f, nullptr, 0x802013), fractions[clear])
            << clear;
    }
    // The centre between the feet and the eye, then the four corners 15 units
    // to each side and half the eye height up and down; the target and the
    // missing inflictor (1023) are skipped.
    float eye[3];
    G_PlayerEyePosition(&player->client->ps, eye);
    const float half = eye[2] * 0.5f;
    // g_trace still holds the last pass, where every sample was clear. Five ends show that a
    // player's samples are all traced, even after three have settled the result.
    ASSERT_EQ(g_trace.ends.size(), 5u);
    const float expected[5][3] = {
        {eye[0] * 0.5f, eye[1] * 0.5f, half},          {eye[0] * 0.5f, eye[1] * 0.5f + 15, 2 * half},
        {eye[0] * 0.5f, eye[1] * 0.5f - 15, 2 * half}, {eye[0] * 0.5f, eye[1] * 0.5f + 15, 0},
        {eye[0] * 0.5f, eye[1] * 0.5f - 15, 0},
    };
    for (int i = 0; i < 5; i++)
    {
        for (int k = 0; k < 3; k++)
            EXPECT_NEAR(g_trace.ends[i][k], expected[i][k], 1e-3f) << i << " " << k;
        EXPECT_EQ(g_trace.passes[i], (std::array<int, 3>{kPlayer, ENTITYNUM_NONE, 0x802013}));
    }
}

// Other entities get all or nothing: a single clear sample gives 1, with no thirds as for a
// player.
TEST_F(CombatTest, AnEntitysExposureIsItsFirstClearSampleWithinTheCone)
{
    G_SetExposureTraceForTest(TraceScript);
    gentity *box = Entity(kTarget);
    const float absmin[3] = {-10, -20, -30};
    const float absmax[3] = {10, 20, 30};
    // The bounds are written directly because the box is never linked into the world here. They
    // are centred on zero, so the first sample is the origin.
    Math_CopyVec3(absmin, box->r.absmin);
    Math_CopyVec3(absmax, box->r.absmax);
    gentity *inflictor = Entity(kInflictor);

    // From the side and from straight above the frame is side = y, up = z:
    // half-width 20, half-height 30.
    const std::vector<std::array<float, 3>> corners = {
        {0, 0, 0}, {0, 20, 30}, {0, -20, 30}, {0, 20, -30}, {0, -20, -30}};
    for (const std::array<float, 3> &from : {std::array<float, 3>{100, 0, 0}, std::array<float, 3>{0, 0, 100}})
    {
        // An empty clear list blocks every sample, which forces all five to be traced and logged.
        g_trace = {};
        EXPECT_EQ(G_RadiusDamageExposure(box, inflictor, from.data(), -1.0f, nullptr, 0x801), 0.0f);
        EXPECT_EQ(g_trace.ends, corners);
        EXPECT_EQ(g_trace.passes[0], (std::array<int, 3>{kTarget, kInflictor, 0x801}));
    }

    // The third sample passes: tracing stops there with 1.
    g_trace = {};
    // The entries after the third would pass too; the count of three ends below shows they are
    // never asked for.
    g_trace.clear = {false, false, true, true, true};
    const float side[3] = {100, 0, 0};
    EXPECT_EQ(G_RadiusDamageExposure(box, inflictor, side, -1.0f, nullptr, 0x801), 1.0f);
    EXPECT_EQ(g_trace.ends.size(), 3u);

    // A cone pointing away from the box skips every sample without a trace.
    g_trace = {};
    // All samples would pass if traced, so a result of 0 can come only from the cone.
    g_trace.clear.assign(5, true);
    // The blast is at x = 100 and the box around 0, so the box lies along -x. Towards its centre
    // the cosine is -1, and towards the corners about -0.94, all below the limit of 0.5.
    const float away[3] = {1, 0, 0};
    EXPECT_EQ(G_RadiusDamageExposure(box, inflictor, side, 0.5f, away, 0x801), 0.0f);
    EXPECT_TRUE(g_trace.ends.empty());
}

TEST_F(CombatTest, RadiusDamageFallsOffWithDistanceAndReachesVehiclesThroughTheirCallback)
{
    LoadRoom();
    // With every trace clear the exposure is 1, which leaves distance as the only thing that
    // changes the damage.
    G_SetExposureTraceForTest(TraceAllClear);
    gentity *attacker = Entity(kAttacker);
    const float origin[3] = {0, 0, 64};
    // distance -> damage for 100 .. 20 over radius 100 (the target is a point: its origin).
    struct Case
    {
        float x;
        int expectedHealth;
    };
    // The damage is 20 + 80 * (1 - distance / 100), cut to an integer. At 50 that is 60, so 940
    // health is left; at 99.5 it is 20.4, cut to 20. The radius itself is already outside, so 100
    // changes nothing.
    const Case cases[] = {{0, 900}, {50, 940}, {99.5f, 980}, {100, 1000}, {150, 1000}};
    for (const Case &c : cases)
    {
        gentity *target = Entity(kTarget);
        target->takedamage = 1;
        target->health = 1000;
        LinkCube(target, c.x, 0, 64, 1);
        // The result stays 0 although the target is hurt: damage to an ordinary entity is not
        // reported as an enemy hit.
        EXPECT_EQ(G_DamageInRadius(origin, nullptr, attacker, 100, 20, 100, -1, nullptr, nullptr, MOD_EXPLOSIVE, 0), 0);
        EXPECT_EQ(target->health, c.expectedHealth) << c.x;
        SV_RemoveEntityFromWorld(target);
    }

    // A blast past the int range kills (health held at its floor) instead of
    // wrapping round to a scratch of 1.
    for (const float huge : {1.0e30f, INFINITY})
    {
        gentity *target = Entity(kTarget);
        target->takedamage = 1;
        target->health = 1000;
        LinkCube(target, 50, 0, 64, 1);
        // At half the radius 1e30 falls to 5e29, far above the int maximum of 2147483647.
        // Converting such a float to int is undefined in C++, so the value has to be limited
        // before the conversion.
        G_DamageInRadius(origin, nullptr, attacker, huge, 0, 100, -1, nullptr, nullptr, MOD_EXPLOSIVE, 0);
        EXPECT_EQ(target->health, -999) << huge;
        SV_RemoveEntityFromWorld(target);
    }

    // A radius of 0.5 acts as 1; the ignored entity and no attacker do nothing.
    gentity *target = Entity(kTarget);
    target->takedamage = 1;
    target->health = 1000;
    // At 0.75 the target is outside a radius of 0.5 but inside 1. The damage is 100 * (1 - 0.75) =
    // 25, which leaves 975.
    LinkCube(target, 0.75f, 0, 64, 1);
    G_DamageInRadius(origin, nullptr, attacker, 100, 0, 0.5f, -1, nullptr, nullptr, MOD_EXPLOSIVE, 0);
    EXPECT_EQ(target->health, 975);
    // The target is well inside this radius of 10, so only its being passed as the ignored entity
    // keeps its health at 975.
    G_DamageInRadius(origin, nullptr, attacker, 100, 0, 10, -1, nullptr, target, MOD_EXPLOSIVE, 0);
    G_DamageInRadius(origin, nullptr, nullptr, 100, 0, 10, -1, nullptr, nullptr, MOD_EXPLOSIVE, 0);
    EXPECT_EQ(target->health, 975);

    // A vehicle gets its callback with the fallen-off damage, not the damage.
    static int fakeVehicle;
    // As with the destructible above, only a non-null pointer is wanted. It is set back to null
    // right after the blast.
    target->vehicle = reinterpret_cast<VehicleState *>(&fakeVehicle);
    target->health = 1000;
    // Taken out of the world before it is linked again at its new distance of 50.
    SV_RemoveEntityFromWorld(target);
    LinkCube(target, 50, 0, 64, 1);
    G_DamageInRadius(origin, Entity(kInflictor), attacker, 100, 20, 100, -1, nullptr, nullptr, MOD_GRENADE_SPLASH, -1);
    target->vehicle = nullptr;
    // The engine leaves a vehicle's health alone on this path; the script decides what the 60
    // points do.
    EXPECT_EQ(target->health, 1000);
    EXPECT_EQ(g_notes, std::vector<std::string>{"VehicleRadiusDamage e90 e80 e1 60 100f 20f 5 'MOD_GRENADE_SPLASH' "
                                                "'defaultweapon_mp' (0 0 64) 100f -1f u 0"});
}

TEST_F(CombatTest, RadiusDamageOnPlayersGoesThroughThePlayerPathAndReportsEnemyHits)
{
    LoadRoom();
    G_SetExposureTraceForTest(TraceScript);
    gentity *attacker = Player(kAttacker);
    attacker->client->clientState.team = 1;
    gentity *enemy = Player(kPlayer);
    enemy->client->clientState.team = 2;
    enemy->client->ps.viewHeightCurrent = 60.0f;
    LinkCube(enemy, 0, 0, 0, 1);
    const float origin[3] = {0, 0, 0};
    // Two of five samples clear: two thirds of the full 90, as splash with no knockback.
    g_trace.clear = {true, false, false, false, true};
    // The blast is at the player's feet, so distance takes nothing off: 90 * 2/3 = 60. The result
    // is 1 because the two teams differ. The noted direction is target minus blast, here zero,
    // with 24 added upwards.
    EXPECT_EQ(
        G_DamageInRadius(origin, nullptr, attacker, 90, 0, 100, -1, nullptr, nullptr, MOD_GRENADE_SPLASH, grenade_), 1);
    EXPECT_EQ(g_notes, std::vector<std::string>{"PlayerDamage e3 u e1 60 5 'MOD_GRENADE_SPLASH' 'frag_mp' (0 0 0) "
                                                "(0 0 24) 'none' 0"});

    // A teammate is hurt but is no enemy hit; "radiusdamage" can make players immune.
    g_notes.clear();
    enemy->client->clientState.team = 1;
    // The first blast already logged five traces. Without this reset the next calls would start at
    // index 5, past the end of clear, and all count as blocked.
    g_trace = {};
    g_trace.clear.assign(5, true);
    EXPECT_EQ(G_DamageInRadius(origin, nullptr, attacker, 90, 0, 100, -1, nullptr, nullptr, MOD_GRENADE_SPLASH, 0), 0);
    // The note proves that the teammate was hurt, so the 0 above concerns only the enemy-hit
    // report.
    EXPECT_EQ(g_notes.size(), 1u);
    g_notes.clear();
    level.playerIgnoreRadiusDamage = 1;
    G_DamageInRadius(origin, nullptr, attacker, 90, 0, 100, -1, nullptr, nullptr, MOD_GRENADE_SPLASH, 0);
    level.playerIgnoreRadiusDamage = 0;
    EXPECT_TRUE(g_notes.empty());
}

TEST_F(CombatTest, AFlashbangTellsPlayersHowCloseAndHowFacingTheyAre)
{
    LoadRoom();
    G_SetExposureTraceForTest(TraceAllClear);
    gentity *player = Player(kPlayer);
    // Starts watchflash on the player; without it the notification would go unheard.
    G_RunPlayerConnectCallback(player);
    // Looking along +x at eye height 60, the flash 150 units ahead at eye height.
    player->client->ps.viewHeightCurrent = 60.0f;
    LinkCube(player, 0, 0, 0, 1);
    const float ahead[3] = {150, 0, 60};
    gentity *attacker = Entity(kAttacker);
    G_FlashbangNotify(ahead, 200, 100, attacker, 2);
    Scr_RunWaitingThreads(0);
    // Distance 161.55 between 100 and 200; facing it: angle scale 1.
    const float distance = std::sqrt(150.0f * 150.0f + 60.0f * 60.0f);
    // Distance is measured from the player's origin, not the eye, hence the 60 in height: 1 -
    // 61.55 / 100 is about 0.38. ScriptNote_Number writes it, so that the text matches how the
    // note prints the same float.
    const std::string scale = ScriptNote_Number(1.0f - (distance - 100.0f) / 100.0f);
    EXPECT_EQ(g_notes, std::vector<std::string>{"flashbang " + scale + "f 1f e1 'allies'"});

    // Behind the player, within the inner radius, with no attacker and an unknown team.
    g_notes.clear();
    // sqrt(50 * 50 + 60 * 60) is about 78.1, below the inner radius of 100, so closeness is a full
    // 1, while facing away gives 0.
    const float behind[3] = {-50, 0, 60};
    {
        PrintCapture capture;
        // Here the outer radius is 0.5 and the inner 0. The player, 78.1 away, is out of reach, so
        // no notification is sent.
        G_FlashbangNotify(behind, 0.5f, 0, nullptr, 7);
        Scr_RunWaitingThreads(0);
        EXPECT_TRUE(g_notes.empty()) << "the outer radius rises only to the inner one";
        G_FlashbangNotify(behind, 200, 100, nullptr, 7);
        Scr_RunWaitingThreads(0);
        EXPECT_NE(capture.Text().find("AddScrTeamName(): Unhandled team name 7.\n"), std::string::npos);
    }
    // Both the missing attacker and the unknown team arrive as undefined; the bad team number only
    // prints a message and does not stop the notification.
    EXPECT_EQ(g_notes, std::vector<std::string>{"flashbang 1f 0f u u"});
}

TEST_F(CombatTest, ADyingPlayerHearsItsDeathStartsTheKilledCallbackAndBecomesACorpse)
{
    LoadRoom();
    Model("body", {{"tag_origin", -1, {0, 0, 0}}});
    // A global that is set for the deaths below and put back to null once the watchers have run.
    bgs = &level_bgs;
    gentity *player = Player(kPlayer);
    G_RunPlayerConnectCallback(player);
    LinkCube(player, 0, 0, 0, 1);
    // Starts tall, so that the drop to 30 at the end is visible as a change made by the death.
    player->r.maxs[2] = 70.0f;
    player->handler = ENT_HANDLER_CLIENT;
    player->client->ps.visionSetLerpRatio = 0.5f;

    // Without a model instance nothing happens.
    player_die(player, nullptr, nullptr, 10, MOD_SUICIDE, 0, nullptr, 0, 0);
    EXPECT_TRUE(g_notes.empty());
    EXPECT_EQ(player->client->ps.pm_type, 0);

    // The model instance, built as for a general entity.
    level.initializing = 1;
    // The player has to pass for a general entity while GiveModel runs, so its client is taken
    // away and its type changed. Both must be restored afterwards, since player_die works on the
    // client.
    player->client = nullptr;
    player->s.eType = ET_GENERAL;
    GiveModel(player, "body");
    player->client = &g_clients[kPlayer];
    player->s.eType = ET_PLAYER;
    level.initializing = 0;
    // A precondition for the rest: as shown above, player_die does nothing for a player without a
    // model instance.
    ASSERT_NE(DObj_FindForServerEntity(kPlayer), nullptr);
    gentity *turret = Entity(kInflictor);
    turret->s.eType = ET_MOUNTED_MG;
    gentity *owner = Player(kAttacker);
    owner->r.currentOrigin[1] = 100.0f;  // due north of the victim: yaw 90
    // The turret is passed as both inflictor and attacker. This handle is what lets the death be
    // credited to its owner, e1, while the inflictor stays e80.
    EntHandle_Set(&turret->r.ownerNum, owner);
    const float dir[3] = {0, 1, 0};
    // Following another player, the player does not die.
    player->client->ps.otherFlags = 0x2;
    player_die(player, turret, turret, 40, MOD_RIFLE_BULLET, rifle_, dir, 2, 5);
    EXPECT_TRUE(g_notes.empty());
    // Must be cleared again, or the real death below would be ignored as well.
    player->client->ps.otherFlags = 0;

    player_die(player, turret, turret, 40, MOD_RIFLE_BULLET, rifle_, dir, 2, 5);
    Scr_RunWaitingThreads(0);
    bgs = nullptr;
    // The turret's owner is credited everywhere.
    ASSERT_EQ(g_notes.size(), 3u);
    // rfind with position 0 tests only for a prefix; the note's last value is left open.
    EXPECT_EQ(g_notes[0].rfind("PlayerKilled e3 e80 e1 40 'MOD_RIFLE_BULLET' 'rifle_mp' (0 1 0) 'head' 5 ", 0), 0u)
        << g_notes[0];
    // The killed callback runs inside player_die and so comes first. The other two notes come from
    // woken watchers, whose order is up to the script engine, so they are sorted before the
    // comparison.
    std::vector<std::string> heard(g_notes.begin() + 1, g_notes.end());
    std::sort(heard.begin(), heard.end());
    EXPECT_EQ(heard, (std::vector<std::string>{"death e1", "flared_or_gassed_death e1 1 0"}));
    const PlayerNetState &ps = player->client->ps;
    EXPECT_EQ(ps.pm_type, 8);
    EXPECT_EQ(ps.stats[0], 0);
    // The yaw towards the killer, who stands at y = 100 while the victim is at the origin: 90
    // degrees.
    EXPECT_EQ(ps.stats[1], 90);
    EXPECT_EQ(player->health, 0);
    EXPECT_EQ(player->handler, ENT_HANDLER_CLIENT_DEAD);
    EXPECT_EQ(player->r.contents, 0x4000000);
    // Stays on for the corpse. It is the pm_type of 8 that keeps further damage from reaching the
    // player callback, as the gate test shows.
    EXPECT_EQ(player->takedamage, 1);
    EXPECT_EQ(player->r.maxs[2], 30.0f);
    EXPECT_TRUE(player->r.linked);

    // A dead player does not die again.
    g_notes.clear();
    player_die(player, nullptr, nullptr, 10, MOD_SUICIDE, 0, nullptr, 0, 0);
    EXPECT_TRUE(g_notes.empty());
}

TEST_F(CombatTest, MeansOfDeathNamesAreReadFromScriptsAndAnUnknownNameIsAnError)
{
    gentity *ent = Entity(kTarget);
    // Listed in the order of the enum, because the loop uses the position as the means of death.
    const char *const names[MOD_COUNT] = {
        "MOD_UNKNOWN",           "MOD_PISTOL_BULLET",  "MOD_RIFLE_BULLET",
        "MOD_GRENADE",           "MOD_GRENADE_SPLASH", "MOD_PROJECTILE",
        "MOD_PROJECTILE_SPLASH", "MOD_MELEE",          "MOD_BAYONET",
        "MOD_HEAD_SHOT",         "MOD_CRUSH",          "MOD_TELEFRAG",
        "MOD_FALLING",           "MOD_SUICIDE",        "MOD_TRIGGER_HURT",
        "MOD_EXPLOSIVE",         "MOD_IMPACT",         "MOD_BURNED",
        "MOD_HIT_BY_OBJECT",     "MOD_DROWN",
    };
    for (int mod = 0; mod < MOD_COUNT; mod++)
    {
        // Checks both directions for every entry: from number to name here, then from name back to
        // number through the script.
        EXPECT_STREQ(Scr_StringText(G_MeansOfDeathNameString(mod), 0), names[mod]);
        g_notes.clear();
        g_args = {"mod", names[mod]};
        // The disconnect callback serves only as a way into the script; g_args, set just before,
        // picks the branch it takes.
        G_RunPlayerDisconnectCallback(ent);
        EXPECT_EQ(g_notes, std::vector<std::string>{"mod " + std::to_string(mod)});
    }
    // Past the table there is no string, so the result is 0. The 'badMOD' that scripts see is put
    // in by the callers of this lookup.
    EXPECT_EQ(G_MeansOfDeathNameString(MOD_COUNT), 0u);

    // Names are compared exactly.
    Scr_ApplyDeveloperSettings(true, false, true, 0);
    PrintCapture quiet;
    g_args = {"mod", "mod_unknown"};
    // The script error is caught here, so that its message can be checked and the test can go on.
    const CapturedError error = Test_CaptureError([&] { G_RunPlayerDisconnectCallback(ent); });
    EXPECT_TRUE(error.raised);
    EXPECT_NE(error.message.find("Unknown means of death \"mod_unknown\"\n"), std::string::npos) << error.message;
}

TEST_F(CombatTest, LaunchBombRefusesWhatItCannotLaunch)
{
    gentity *player = Player(kPlayer);
    gentity *other = Entity(kTarget);
    struct Case
    {
        gentity *self;
        const char *weapon;
        const char *function;
        const char *message;
    };
    // Each row fails a different check: self has no client, an argument is missing, the weapon is
    // a grenade, or the name matches no weapon.
    const Case cases[] = {
        {other, "rocket_mp", "bomb", "LaunchBomb: entity must be a player entity"},
        {player, "rocket_mp", "bombtwo", "illegal call to LaunchBomb(<weapon>, <position>, <velocity>)"},
        {player, "frag_mp", "bomb", "LaunchBomb only support bullet, bomb, gas and projectile weapons\n"},
        {player, "", "bomb", "Invalid weapon name"},
        {player, "nothing_mp", "bomb", "Invalid weapon name nothing_mp"},
    };
    for (const Case &c : cases)
    {
        Scr_ApplyDeveloperSettings(true, false, true, 0);
        PrintCapture quiet;
        // The first argument picks the script branch, the second is the weapon. Any word other
        // than "mod" and "bomb" takes the two-argument call, which is how "bombtwo" gets there.
        g_args = {c.function, c.weapon};
        const CapturedError error = Test_CaptureError([&] { G_RunPlayerDisconnectCallback(c.self); });
        EXPECT_TRUE(error.raised) << c.message;
        // Looks for the text anywhere in the message, so whatever the script engine adds around it
        // does not matter.
        EXPECT_NE(error.message.find(c.message), std::string::npos) << error.message;
    }
}
}  // namespace
