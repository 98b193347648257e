// Player events: falling damage, a grenade suicide and throw-back, the
// notifications of the event table, the touches of one move, the inactivity
// timer, the spectate-team test, the impacts of fast physics objects and the
// placement of a vehicle gunner.
#include "game/g_client_local.h"
#include "tests/game/g_core_fixture.h"
#include "animation/animation.h"
#include "database/db_records.h"
#include "physobjects/physobjects.h"
#include "universal/com_gamedata.h"
#include "tests/game/g_script_fixture.h"
#include "tools/writers/bsp_writer.h"
#include "tools/writers/anim_file_writer.h"
#include "tests/support/error_capture.h"
#include "tests/support/print_capture.h"

#include "playersim/bg_anim.h"
#include "playersim/playersim.h"
#include "playersim/playersim.h"
#include "playersim/bg_weapons.h"
#include "playersim/playersim.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace
{
// One call of the damage service as the event code made it. The entity pointers are kept only to
// compare identities; the vectors are copied, since the caller's arrays may not outlive the call.
struct DamageCall
{
    gentity *targ;
    gentity *inflictor;
    gentity *attacker;
    // Null and a zero vector would look alike in dir and point, which hold zeros for null. These
    // two flags keep the cases apart.
    bool hasDir;
    bool hasPoint;
    int damage;
    int dflags;
    int mod;
    int weapon;
    float dir[3];
    float point[3];
};
// The services are plain functions without a context argument, so the recorders have to write to
// lists at namespace scope. SetUp empties them, or calls would leak from one test into the next.
std::vector<DamageCall> g_damageCalls;

// Only records; no health is taken off. The unnamed parameters are not checked by these tests.
void RecordDamage(gentity *targ, gentity *inflictor, gentity *attacker, const float *dir, const float *point,
                  int damage, int dflags, int mod, int weapon, int, int, uint32_t, int)
{
    DamageCall call{targ, inflictor, attacker, dir != nullptr, point != nullptr, damage, dflags, mod, weapon, {}, {}};
    for (int k = 0; k < 3; k++)
    {
        call.dir[k] = dir ? dir[k] : 0.0f;
        call.point[k] = point ? point[k] : 0.0f;
    }
    g_damageCalls.push_back(call);
}

struct DeathCall
{
    gentity *self;
    gentity *inflictor;
    gentity *attacker;
    int damage;
    int mod;
    int weapon;
};
std::vector<DeathCall> g_deathCalls;

// Does nothing to the victim, so a health of 0 seen after a suicide was written by the event
// handler and not by the death service.
void RecordDeath(gentity *self, gentity *inflictor, gentity *attacker, int damage, int mod, int weapon, const float *,
                 int, int)
{
    g_deathCalls.push_back({self, inflictor, attacker, damage, mod, weapon});
}

// The events that fire, with the time they were given.
std::vector<std::pair<std::string, int>> g_fireCalls;

void RecordFire(gentity *, int fireTime) { g_fireCalls.emplace_back("fire", fireTime); }

// Shares one list with RecordFire, so the order of shots and melee attacks among each other can be
// checked too.
gentity *RecordMelee(gentity *, int fireTime)
{
    g_fireCalls.emplace_back("melee", fireTime);
    return nullptr;
}

// Puts recorders in place of the services that player events call, and a frag grenade in weapon
// slot 1. Both are global, so TearDown has to put the old values back in the reverse order of
// SetUp.
class PlayerEventTest : public GameCoreTest
{
protected:
    void SetUp() override
    {
        GameCoreTest::SetUp();
        saved_ = g_playerEventServices;
        // The initializer is positional: damage, death, fire, melee, in the order of the members.
        g_playerEventServices = {RecordDamage, RecordDeath, RecordFire, RecordMelee};
        g_fireCalls.clear();
        g_damageCalls.clear();
        g_deathCalls.clear();
        savedDef_ = bg_weaponDefs[1];
        // A copy of the default definition, so that the name and class set below do not change the
        // shared default.
        frag_ = *BG_BuildDefaultWeaponDef();
        frag_.name = "frag_grenade_mp";
        frag_.offhandClass = 1;
        // The global table now points into this fixture object. TearDown must replace the pointer
        // before the object is destroyed, or the table would dangle.
        bg_weaponDefs[1] = &frag_;
    }

    void TearDown() override
    {
        bg_weaponDefs[1] = savedDef_;
        g_playerEventServices = saved_;
        GameCoreTest::TearDown();
    }

    PlayerEventServices saved_{};
    WeaponDef *savedDef_ = nullptr;
    WeaponDef frag_{};
};

TEST_F(PlayerEventTest, ALandingHurtsByItsParameterAsAShareOfTheMaximumHealth)
{
    gentity *player = GamePlayer(0);
    PlayerNetState &ps = player->client->ps;
    // The maximum health the damage is a share of. A value other than 100 keeps the percentage and
    // the resulting points apart.
    ps.stats[2] = 150;
    struct Case
    {
        int event;
        int parm;
        int damage;  // 0: no damage at all
    };
    // Below 100 the parameter is a percentage, rounded down: 150 * 50 / 100 = 75, and 99 percent
    // is 148.5, so 148. From 100 on the damage is fixed at 110 percent, 165, so a parameter of 255
    // does not hurt more.
    const Case cases[] = {
        {EV_LANDING_PAIN_DEFAULT, 0, 0},     {EV_LANDING_PAIN_DEFAULT, 50, 75},   {EV_LANDING_PAIN_TALLGRASS, 99, 148},
        {EV_LANDING_PAIN_DEFAULT, 100, 165}, {EV_LANDING_PAIN_DEFAULT, 255, 165},
    };
    for (const Case &c : cases)
    {
        g_damageCalls.clear();
        G_HandleClientEvents(&ps, player, c.event, c.parm);
        if (!c.damage)
        {
            EXPECT_TRUE(g_damageCalls.empty()) << c.parm;
            continue;
        }
        ASSERT_EQ(g_damageCalls.size(), 1u) << c.parm;
        const DamageCall &call = g_damageCalls[0];
        EXPECT_EQ(call.targ, player);
        // A fall has no inflictor or attacker, no direction and no point, and the weapon is -1
        // because 0 would be an index into the weapon table.
        EXPECT_EQ(call.inflictor, nullptr);
        EXPECT_EQ(call.attacker, nullptr);
        EXPECT_FALSE(call.hasDir);
        EXPECT_FALSE(call.hasPoint);
        EXPECT_EQ(call.damage, c.damage) << c.parm;
        EXPECT_EQ(call.dflags, 0);
        EXPECT_EQ(call.mod, MOD_FALLING);
        EXPECT_EQ(call.weapon, -1);
    }

    // Only players take falling damage; a plain landing is not a painful one.
    g_damageCalls.clear();
    // The same event and parameter gave 75 points above, so the entity type alone decides here. It
    // is put back before the plain landing, which would otherwise be ignored for the wrong reason.
    player->s.eType = ET_GENERAL;
    G_HandleClientEvents(&ps, player, EV_LANDING_PAIN_DEFAULT, 50);
    player->s.eType = ET_PLAYER;
    G_HandleClientEvents(&ps, player, EV_LANDING_DEFAULT, 50);
    EXPECT_TRUE(g_damageCalls.empty());
}

TEST_F(PlayerEventTest, FiringUsesTheCommandsServerTimeWithAntilagElseTheLevelTime)
{
    gentity *player = GamePlayer(0);
    PlayerNetState &ps = player->client->ps;
    // The two clocks differ, so the recorded time tells which one was used: 950 is the command's,
    // 1000 the level's.
    player->client->lastServerTime = 950;
    level.time = 1000;
    Dvar_AssignBool(g_antilag, true);
    for (int event : {EV_FIRE_WEAPON, EV_FIRE_WEAPON_LASTSHOT, EV_FIRE_WEAPON_MOUNTED_MG, EV_FIRE_MELEE})
        G_HandleClientEvents(&ps, player, event, 0);
    Dvar_AssignBool(g_antilag, false);
    G_HandleClientEvents(&ps, player, EV_FIRE_WEAPON, 0);
    G_HandleClientEvents(&ps, player, EV_FIRE_MELEE, 0);
    // Neighbouring events fire nothing.
    for (int event : {EV_RECHAMBER_WEAPON, EV_MELEE_SWIPE, EV_WEAPON_DEPLOYING})
        G_HandleClientEvents(&ps, player, event, 0);
    // The complete list is compared, so a shot fired by one of the three neighbouring events would
    // show as an extra entry.
    EXPECT_EQ(g_fireCalls,
              (std::vector<std::pair<std::string, int>>{
                  {"fire", 950}, {"fire", 950}, {"fire", 950}, {"melee", 950}, {"fire", 1000}, {"melee", 1000}}));
}

TEST_F(PlayerEventTest, AGrenadeSuicideKillsByOnesOwnGrenadeOrTheThrowersUnlessGodMode)
{
    gentity *player = GamePlayer(0);
    gentity *thrower = GamePlayer(3);
    PlayerNetState &ps = player->client->ps;
    // Runs one suicide event from a known state. Health is kept twice, in the entity and in the
    // player state, and both copies are refilled because a kill sets them to 0. The event
    // parameter 1 is the weapon index that reaches the death call.
    auto suicide = [&](int owner) {
        g_deathCalls.clear();
        player->health = 80;
        ps.stats[0] = 80;
        ps.throwBackGrenadeOwner = owner;
        G_HandleClientEvents(&ps, player, EV_GRENADE_SUICIDE, 1);
    };

    suicide(ENTITYNUM_NONE);
    ASSERT_EQ(g_deathCalls.size(), 1u);
    EXPECT_EQ(player->health, 0);
    EXPECT_EQ(ps.stats[0], 0);
    EXPECT_EQ(g_deathCalls[0].self, player);
    EXPECT_EQ(g_deathCalls[0].inflictor, player);
    EXPECT_EQ(g_deathCalls[0].attacker, player);
    EXPECT_EQ(g_deathCalls[0].damage, 100000);
    EXPECT_EQ(g_deathCalls[0].mod, MOD_SUICIDE);
    EXPECT_EQ(g_deathCalls[0].weapon, 1);

    // With a player recorded as the grenade's owner, that player becomes both inflictor and
    // attacker, and the means of death changes from suicide to grenade.
    suicide(3);
    ASSERT_EQ(g_deathCalls.size(), 1u);
    EXPECT_EQ(g_deathCalls[0].inflictor, thrower);
    EXPECT_EQ(g_deathCalls[0].attacker, thrower);
    EXPECT_EQ(g_deathCalls[0].mod, MOD_GRENADE);

    // The flags are tried one at a time, as either must be enough. The handler has to test them
    // before it touches the health, which is why both copies must still be 80.
    for (int godFlag : {FL_GODMODE, FL_DEMI_GODMODE})
    {
        player->flags = godFlag;
        suicide(ENTITYNUM_NONE);
        EXPECT_TRUE(g_deathCalls.empty());
        EXPECT_EQ(player->health, 80);
        EXPECT_EQ(ps.stats[0], 80);
    }
}

TEST_F(PlayerEventTest, AThrownBackGrenadeTakesItsOwnerAndTheLongerTimerWithThePerk)
{
    gentity *player = GamePlayer(0);
    gentity *thrower = GamePlayer(3);
    PlayerNetState &ps = player->client->ps;
    gentity *grenade = Entity(200);
    grenade->s.eType = ET_MISSILE;
    grenade->s.weapon = 1;
    grenade->handler = ENT_HANDLER_GRENADE;
    // The thrower is looked up through this handle on the grenade, and the grenade through the
    // player's cursor hint set below.
    EntHandle_Set(&grenade->missileParent, thrower);
    ps.cursorHintEntIndex = 200;
    Dvar_AssignInt(perk_grenadeTossBackTimer, 2500);
    // Owner and timer start from values that a catch overwrites, ENTITYNUM_NONE and 0, so an
    // untouched player state afterwards means that nothing was caught.
    auto throwBack = [&](int weapon, int perks) {
        ps.perks = perks;
        ps.throwBackGrenadeTimeLeft = 1500;
        ps.throwBackGrenadeOwner = ENTITYNUM_NONE;
        ps.grenadeTimeLeft = 0;
        G_HandleClientEvents(&ps, player, EV_SWITCH_OFFHAND, weapon);
    };

    throwBack(1, 0);
    EXPECT_EQ(ps.throwBackGrenadeOwner, 3);
    EXPECT_EQ(ps.grenadeTimeLeft, 1500);
    // With this perk bit the 1500 ms that were left give way to the 2500 ms of the dvar.
    throwBack(1, 0x200000);
    EXPECT_EQ(ps.grenadeTimeLeft, 2500);

    // A grenade nobody threw is owned by the world.
    EntHandle_Set(&grenade->missileParent, nullptr);
    throwBack(1, 0);
    // The world is an owner in its own right here. ENTITYNUM_NONE is what the refused cases below
    // leave in place, so the two must not be mixed up.
    EXPECT_EQ(ps.throwBackGrenadeOwner, ENTITYNUM_WORLD);

    // A weapon that is no frag grenade, a hinted entity that is no missile or
    // has no touch handler: nothing is caught.
    throwBack(0, 0);
    EXPECT_EQ(ps.throwBackGrenadeOwner, ENTITYNUM_NONE);
    grenade->handler = ENT_HANDLER_NULL;
    throwBack(1, 0);
    EXPECT_EQ(ps.throwBackGrenadeOwner, ENTITYNUM_NONE);
    // The handler is put back before the type is changed, so that each refusal has a single cause.
    grenade->handler = ENT_HANDLER_GRENADE;
    grenade->s.eType = ET_GENERAL;
    throwBack(1, 0);
    EXPECT_EQ(ps.throwBackGrenadeOwner, ENTITYNUM_NONE);
    EXPECT_EQ(ps.grenadeTimeLeft, 0);
}

// The test follows one deadline, inactivityTime. Input moves it ahead and clears the warning,
// nearness to it sets the warning, and passing it returns 0, which means drop the client.
TEST_F(PlayerEventTest, InactivityWarnsOnceInTheLastTenSecondsAndDropsOnlyRemoteClients)
{
    GameClient &client = g_clients[0];
    level.time = 1000;
    client.inactivityWarning = 1;
    // With the limit off, the deadline is still pushed a minute ahead, 1000 + 60000 = 61000, and a
    // pending warning is cleared. Switching the limit on later therefore does not drop a player at
    // once.
    Dvar_AssignInt(g_inactivity, 0);
    EXPECT_EQ(G_CheckClientInactivity(&client), 1);
    EXPECT_EQ(client.inactivityTime, 61000);
    EXPECT_EQ(client.inactivityWarning, 0);

    Dvar_AssignInt(g_inactivity, 60);
    // Movement counts as activity: the deadline is 1000 + 60 * 1000 = 61000. The input is then
    // taken away, so the checks that follow run against that deadline.
    client.cmd.forwardMove = 127;
    EXPECT_EQ(G_CheckClientInactivity(&client), 1);
    EXPECT_EQ(client.inactivityTime, 61000);
    client.cmd.forwardMove = 0;

    level.time = 50000;  // 49 s idle: not yet warned
    EXPECT_EQ(G_CheckClientInactivity(&client), 1);
    EXPECT_EQ(client.inactivityWarning, 0);
    // 61000 - 51500 leaves 9500 ms, under the ten seconds. At 50000 there were still 11000 ms.
    level.time = 51500;
    EXPECT_EQ(G_CheckClientInactivity(&client), 1);
    EXPECT_EQ(client.inactivityWarning, 1);

    // Pressing attack resets the timer and the warning.
    client.cmd.buttons = 0x1;
    EXPECT_EQ(G_CheckClientInactivity(&client), 1);
    // Counted from now: 51500 + 60000.
    EXPECT_EQ(client.inactivityTime, 111500);
    EXPECT_EQ(client.inactivityWarning, 0);
    client.cmd.buttons = 0;

    // One millisecond past the deadline. The local client's call must leave the deadline as it is,
    // because the remote call after it depends on its having passed.
    level.time = 111501;
    client.localClient = 1;
    EXPECT_EQ(G_CheckClientInactivity(&client), 1);
    client.localClient = 0;
    EXPECT_EQ(G_CheckClientInactivity(&client), 0);
}

TEST_F(PlayerEventTest, ASpectateTeamIsForbiddenByItsBitOfTheMask)
{
    GameClient &client = g_clients[0];
    client.noSpectateMask = 1u << TEAM_AXIS;
    EXPECT_TRUE(G_IsSpectateTeamForbidden(&client, TEAM_AXIS));
    EXPECT_FALSE(G_IsSpectateTeamForbidden(&client, TEAM_ALLIES));
    EXPECT_FALSE(G_IsSpectateTeamForbidden(&client, TEAM_FREE));
    // A team below 0 has no bit in the mask, and shifting by a negative count is undefined in C++,
    // so the answer here has to be a plain false.
    EXPECT_FALSE(G_IsSpectateTeamForbidden(&client, -1));
}

TEST_F(PlayerEventTest, ThePlayerControllerTurnsOnlyTheNamedBonesTheModelHas)
{
    // The instance is built as for any model entity; the player code builds its own.
    gentity *player = Entity(0);
    Model("body",
          {{"tag_origin", -1, {}}, {"pelvis", 0, {0, 0, 40}}, {"spine", 1, {0, 0, 10}}, {"neck", 2, {0, 0, 10}}});
    level.initializing = 1;
    GiveModel(player, "body");
    level.initializing = 0;
    GamePlayer(0);
    DObj *dobj = DObj_FindForServerEntity(0);
    ASSERT_NE(dobj, nullptr);
    // No time passes: the angles stay where they are.
    level.frameTime = 0;
    ClientAnimInfo &ci = level_bgs.clientAnimInfo[0];
    // The record is shared level state. It is copied before the angles are overwritten and written
    // back straight after the call, before the checks.
    const ClientAnimInfo saved = ci;
    std::memset(ci.controllerAngles, 0, sizeof(ci.controllerAngles));
    std::memset(ci.legsControllerAngles, 0, sizeof(ci.legsControllerAngles));
    std::memset(ci.modelOffset, 0, sizeof(ci.modelOffset));
    // One controller gets an angle while the leg angles and the offset stay zero. The pelvis and
    // the neck must be marked as set all the same, but the root must not.
    ci.controllerAngles[3][0] = 10.0f;
    // -1 sets all bits of the four words, so no bone is left out by this mask and the result
    // depends only on the bone names.
    int bones[4] = {-1, -1, -1, -1};
    G_PlayerBoneControllers(player, bones);
    ci = saved;
    // The done bits show which bones were given a transform. Their indices follow the order of the
    // model's list: tag_origin 0, pelvis 1, spine 2, neck 3.
    uint32_t done[4];
    DObj_GetLocalDoneBits(dobj, done);
    EXPECT_TRUE(Bones_Test(done, 1));   // pelvis
    EXPECT_FALSE(Bones_Test(done, 2));  // spine is no controlled bone
    EXPECT_TRUE(Bones_Test(done, 3));   // neck
    // The root moves only with a leg angle or an offset.
    EXPECT_FALSE(Bones_Test(done, 0));
}

TEST_F(PlayerEventTest, AGunnerIsNotPlacedWithoutTheBarrelTagNorByANodeWithoutChildren)
{
    // A player in gunner seat 1 playing a turret animation.
    Model("body", {{"tag_origin", -1, {}}, {"pelvis", 0, {0, 0, 40}}});
    // This vehicle has the seat tag but lacks the barrel tag, so the placement gets past the first
    // and stops at the second. The tank below has both and gets as far as the animation node.
    Model("veh_notag", {{"tag_origin", -1, {}}, {"tag_gunner1", 0, {0, 0, 60}}});
    Model("veh_mediumtank",
          {{"tag_origin", -1, {}}, {"tag_gunner1", 0, {0, 0, 60}}, {"tag_gunner_barrel1", 0, {20, 0, 50}}});
    level.initializing = 1;
    gentity *player = Entity(0);
    GiveModel(player, "body");
    gentity *plain = Entity(100);
    GiveModel(plain, "veh_notag");
    gentity *tank = Entity(101);
    GiveModel(tank, "veh_mediumtank");
    level.initializing = 0;
    GamePlayer(0);
    player->client->ps.vehiclePos = 1;
    // A marker value: the origin must still be 7 after the aborted placement.
    player->client->ps.origin[0] = 7.0f;

    // The node is a leaf of the set: it has no height children.
    XAnimSet set{};
    // The set has a single node, index 0, matching the player animation at index 0 of
    // level_bgs.anims.
    set.count = 1;
    set.entries[0].leafMark = 1;
    // The following lines overwrite shared animation state, each after saving it. The checks from
    // here on are EXPECTs, which do not leave the test, so the restoring lines at the end are
    // reached even after a failed one.
    BgAnimData *savedBgs = bgs;
    bgs = &level_bgs;
    XAnimSet *savedSet = level_bgs.animSet;
    level_bgs.animSet = &set;
    PlayerAnim &anim = level_bgs.anims[0];
    const PlayerAnim savedAnim = anim;
    std::strcpy(anim.name, "pb_gunner");
    anim.flags = ANIMFL_BLEND | ANIMFL_TURRET;
    ClientAnimInfo &ci = level_bgs.clientAnimInfo[0];
    const ClientAnimInfo savedCi = ci;
    ci.legs.animation = &anim;
    XAnimTree tree{};
    ci.tree = &tree;

    {
        PrintCapture capture;
        G_PositionVehicleGunner(player, plain);
        EXPECT_NE(capture.Text().find(
                      "WARNING: aborting player positioning on turret since 'tag_gunner_barrel1' does not exist\n"),
                  std::string::npos);
    }
    EXPECT_EQ(player->client->ps.origin[0], 7.0f);

    const CapturedError error = Test_CaptureError([&] { G_PositionVehicleGunner(player, tank); });
    // The raised error cuts the placement short at an arbitrary point, so the pointer is set again
    // before the next call relies on it.
    bgs = &level_bgs;
    EXPECT_TRUE(error.raised);
    EXPECT_EQ(error.level, ERR_DROP);
    EXPECT_NE(error.message.find("Player anim 'pb_gunner' has no children"), std::string::npos) << error.message;

    // Without the turret flag the node does not allow the placement at all.
    anim.flags = ANIMFL_BLEND;
    {
        PrintCapture capture;
        // The same vehicle printed the warning above. Silence now shows that the animation's flag
        // is tested before the barrel tag is looked up.
        G_PositionVehicleGunner(player, plain);
        EXPECT_EQ(capture.Text().find("WARNING"), std::string::npos);
    }

    ci = savedCi;
    anim = savedAnim;
    level_bgs.animSet = savedSet;
    bgs = savedBgs;
}

// --- What the scripts hear ------------------------------------------------------------

std::vector<std::string> g_eventLog;

void EventLogBuiltin() { g_eventLog.push_back(Scr_ArgString(0, 0)); }

// Logs the entity as its number, so a touch by entity 200 reads "touch 200" and can be compared as
// text.
void EventLogEntityBuiltin()
{
    g_eventLog.push_back(std::string(Scr_ArgString(0, 0)) + " " + std::to_string(Scr_ArgEntityRef(1, 0).entnum));
}

void EventLogStringBuiltin() { g_eventLog.push_back(std::string(Scr_ArgString(0, 0)) + " " + Scr_ArgString(1, 0)); }

// Finds the script functions of these tests by name. Null says that the name is not one of them.
void *EventLogLookup(const char *name, int *developer)
{
    *developer = 0;
    if (!std::strcmp(name, "eventlog"))
        return reinterpret_cast<void *>(&EventLogBuiltin);
    if (!std::strcmp(name, "eventlogentity"))
        return reinterpret_cast<void *>(&EventLogEntityBuiltin);
    if (!std::strcmp(name, "eventlogstring"))
        return reinterpret_cast<void *>(&EventLogStringBuiltin);
    return nullptr;
}

// Adds compiled scripts whose threads wait for a notify and write it to g_eventLog, so the tests
// see what a script would hear. A thread hears a notify only while it is waiting and has to run
// before it waits again.
class PlayerEventScriptTest : public PlayerEventTest
{
protected:
    void SetUp() override
    {
        PlayerEventTest::SetUp();
        g_eventLog.clear();
        if (!Scr_IsInstanceActive(0))
            Scr_CreateLevelObjects(0);
        ASSERT_TRUE(mod_.Mount("gevents"));
        mod_.Write("gevents.gsc", "note(name)\n"
                                  "{\n"
                                  "    for (;;)\n"
                                  "    {\n"
                                  "        self waittill(name);\n"
                                  "        eventlog(name);\n"
                                  "    }\n"
                                  "}\n"
                                  "touched()\n"
                                  "{\n"
                                  "    for (;;)\n"
                                  "    {\n"
                                  "        self waittill(\"touch\", other);\n"
                                  "        eventlogentity(\"touch\", other);\n"
                                  "    }\n"
                                  "}\n"
                                  "pullback()\n"
                                  "{\n"
                                  "    for (;;)\n"
                                  "    {\n"
                                  "        self waittill(\"grenade_pullback\", weapon);\n"
                                  "        eventlogstring(\"grenade_pullback\", weapon);\n"
                                  "    }\n"
                                  "}\n");
        // The lookup is in place before the script is compiled, so the names of the three logging
        // functions can be resolved.
        G_SetTestBuiltinLookups(EventLogLookup, nullptr);
        Scr_BeginLoadScripts(0, 1);
        ASSERT_NE(Scr_ReadAndCompileScript(0, "gevents"), 0u);
        // Functions are referred to by these handles from now on. They belong to this compilation,
        // so each test fetches them anew.
        note_ = Scr_FindScriptFunction(0, "gevents", "note");
        touched_ = Scr_FindScriptFunction(0, "gevents", "touched");
        pullback_ = Scr_FindScriptFunction(0, "gevents", "pullback");
        ASSERT_NE(touched_, 0);
        GameScriptMod::MakeClassObjects();
        GameScriptMod::EndPass();
    }

    void TearDown() override
    {
        // The script instance is stopped before the base class puts the services and the weapon
        // table back.
        mod_.Unmount();
        Scr_StopInstance(0, true);
        PlayerEventTest::TearDown();
    }

    // Starts a script function on an entity. The argument count passed has to match the pushes, so
    // a null arg means no push and a count of 0. The handle is released at once, because the tests
    // reach the thread only through notifies.
    void Thread(gentity *ent, int function, const char *arg)
    {
        if (arg)
            Scr_PushString(arg, 0);
        Scr_ReleaseThreadHandle(Scr_StartEntityThread(0, G_EntityNumber(ent), 0, function, arg ? 1 : 0, 0), 0);
    }

    GameScriptMod mod_;
    int note_ = 0;
    int touched_ = 0;
    int pullback_ = 0;
};

TEST_F(PlayerEventScriptTest, EventsOfTheTableNotifyThePlayer)
{
    gentity *player = GamePlayer(0);
    PlayerNetState &ps = player->client->ps;
    // One thread for each name: a notify nobody waits for would leave no trace in the log.
    for (const char *name : {"force crouch", "reload_start", "reload", "detonate"})
        Thread(player, note_, name);
    Thread(player, pullback_, nullptr);
    // A waiting thread hears one notify per run: the threads run after each event.
    for (int event : {EV_STANCE_FORCE_CROUCH, EV_RELOAD_START_NOTIFY, EV_RELOAD_ADDAMMO, EV_DETONATE, EV_RELOAD,
                      EV_PULLBACK_WEAPON, EV_PREP_OFFHAND})
    {
        G_HandleClientEvents(&ps, player, event, 1);
        Scr_RunWaitingThreads(0);
    }
    // Seven events give six lines. EV_RELOAD_ADDAMMO is the one heard as "reload"; EV_RELOAD
    // itself notifies nothing. The two grenade events share a notify, and the weapon index 1
    // reaches the script as the weapon's name.
    EXPECT_EQ(g_eventLog,
              (std::vector<std::string>{"force crouch", "reload_start", "reload", "detonate",
                                        "grenade_pullback frag_grenade_mp", "grenade_pullback frag_grenade_mp"}));
}

TEST_F(PlayerEventScriptTest, EachEntityOfAMoveHearsOfThePlayerAndThePlayerOfIt)
{
    gentity *player = GamePlayer(0);
    gentity *first = Entity(200);
    gentity *second = Entity(201);
    Thread(player, touched_, nullptr);
    Thread(first, touched_, nullptr);
    Thread(second, touched_, nullptr);
    auto *pm = new PlayerMoveRecord{};
    pm->playerState = &player->client->ps;
    // Entity 200 is listed twice and 201 once, so the list holds a duplicate as well as a second
    // entity.
    pm->touchCount = 3;
    pm->touchEntities[0] = 200;
    pm->touchEntities[1] = 200;
    pm->touchEntities[2] = 201;
    G_RunPlayerTriggerTouches(player, pm);
    delete pm;
    Scr_RunWaitingThreads(0);
    // A waiting thread hears the first notify of its run: the player the
    // first entity of the list, each entity the player.
    std::sort(g_eventLog.begin(), g_eventLog.end());
    // Sorted, since the order in which the waiting threads run is not what is tested. The two
    // "touch 0" lines come from entities 200 and 201, and "touch 200" from the player.
    EXPECT_EQ(g_eventLog, (std::vector<std::string>{"touch 0", "touch 0", "touch 200"}));
}
// The touches of an entity standing in a box room.
class EntityTouchTest : public PlayerEventScriptTest
{
protected:
    void SetUp() override
    {
        // The base class comes first because it mounts the mod folder that the map is written
        // into.
        PlayerEventScriptTest::SetUp();
        const Bytes bytes = TestBsp_BuildFile(TestBsp_BoxRoom());
        mod_.Write("maps/mp/mp_room.mapbsp", std::string(bytes.begin(), bytes.end()));
        LoadClipMap("maps/mp/mp_room.mapbsp");
    }

    void TearDown() override
    {
        // Entities are taken out of the world before the map they are linked into is reset.
        UnlinkAllEntities();
        CM_ResetClipMap();
        PlayerEventScriptTest::TearDown();
    }

    // A linked entity of the contents with a box of half size 'half' at the point.
    static gentity *Place(gentity *ent, int contents, float half, const float *origin)
    {
        // Repeated at every placement, because level.num_entities grows as the tests create
        // entities and the server works with the count it was last given.
        SV_SetGameEntityArrays(g_entities, level.num_entities, sizeof(gentity), g_clients, sizeof(GameClient));
        ent->r.contents = contents;
        for (int k = 0; k < 3; k++)
        {
            ent->r.mins[k] = -half;
            ent->r.maxs[k] = half;
        }
        // Contents, box and origin are complete before the entity is linked. To move a linked
        // entity the tests remove it from the world first and then place it again.
        G_SetEntityOrigin(ent, origin);
        SV_AddEntityToWorld(ent);
        return ent;
    }
};

TEST_F(EntityTouchTest, AnItemIsTouchedOnlyWithinReachHoweverLargeItsBox)
{
    gentity *player = GamePlayer(0);
    const float origin[3] = {0, 0, 64};
    for (int k = 0; k < 3; k++)
        player->client->ps.origin[k] = origin[k];
    // The player's position is held twice, in the player state and in the entity, and both are set
    // to the same point.
    Place(player, 0x2000000, 16.0f, origin);
    gentity *item = Entity(200);
    item->s.eType = ET_ITEM;
    item->handler = ENT_HANDLER_ITEM;
    Thread(item, touched_, nullptr);

    // 40 units away the large box overlaps the player's, but the item is out of reach.
    const float far[3] = {40, 0, 64};
    // The half sizes add up to 16 + 60 = 76, well over the 40 units between them, so a test of the
    // boxes alone would report a touch.
    Place(item, 0x40000000, 60.0f, far);
    G_TouchEntityTriggers(player);
    Scr_RunWaitingThreads(0);
    EXPECT_TRUE(g_eventLog.empty());

    SV_RemoveEntityFromWorld(item);
    const float near[3] = {30, 0, 64};
    // The same box 10 units closer is touched, so the reach along x lies between 30 and 40.
    Place(item, 0x40000000, 60.0f, near);
    G_TouchEntityTriggers(player);
    Scr_RunWaitingThreads(0);
    EXPECT_EQ(g_eventLog, (std::vector<std::string>{"touch 0"}));

    // A player in another movement type touches nothing.
    g_eventLog.clear();
    // The item is still linked 30 units away and was touched a moment ago, so only the movement
    // type can stop the touch.
    player->client->ps.pm_type = 2;
    G_TouchEntityTriggers(player);
    Scr_RunWaitingThreads(0);
    EXPECT_TRUE(g_eventLog.empty());
}

TEST_F(EntityTouchTest, AFastPhysicsObjectAboutToStrikeHurtsTheEntity)
{
    // The struck entity stands at (0, 0, 64); the object, a 20-unit cube with a
    // body, lies 60 units along x and 30 up, inside the search box but clear
    // of the entity's (-25, -25, 0) to (25, 25, 70) box until it moves.
    const float origin[3] = {0, 0, 64};
    const float objectOrigin[3] = {60, 0, 94};
    gentity *actor = Entity(201);
    gentity *object = Entity(200);
    Phys_Init();
    PhysPreset preset{};
    preset.mass = 1.0f;
    const float cubeMins[3] = {-10, -10, -10};
    const float cubeMaxs[3] = {10, 10, 10};
    const float still[3] = {0, 0, 0};
    const float unit[4] = {0, 0, 0, 1};
    PhysBody *body = Phys_CreateBodyFromPreset(0, objectOrigin, unit, still, &preset,
                                               Phys_CreateBoundsGeometry(cubeMins, cubeMaxs, object, 0), -1);
    ASSERT_NE(body, nullptr);
    // The entity stores a handle and not the pointer. The test keeps the pointer to set velocities
    // and to release the body at the end.
    object->physicsBody = Phys_HandleOfBody(body);
    Place(object, 0x1, 10.0f, objectOrigin);
    struct Case
    {
        float speedX;
        bool hits;
    };
    // 300 u/s reaches x 15 within 0.15 s, well into the box; 100 u/s is fast enough but stops at x 45, short of the box;
    // moving away never hits.
    const Case cases[] = {{-300.0f, true}, {-100.0f, false}, {200.0f, false}};
    for (const Case &c : cases)
    {
        // Set again for each case, because a hit changes both trajectory types.
        G_SetEntityOrigin(actor, origin);
        actor->s.lerp.pos.trType = TR_LINEAR;
        actor->s.lerp.apos.trType = TR_LINEAR;
        const float velocity[3] = {c.speedX, 0, 0};
        Phys_SetBodyLinearVelocity(body, velocity);
        g_damageCalls.clear();
        G_CheckPhysicsObjectImpacts(actor);
        if (!c.hits)
        {
            EXPECT_TRUE(g_damageCalls.empty()) << c.speedX;
            EXPECT_EQ(actor->s.lerp.pos.trType, TR_LINEAR) << c.speedX;
            continue;
        }
        ASSERT_EQ(g_damageCalls.size(), 1u) << c.speedX;
        const DamageCall &call = g_damageCalls[0];
        EXPECT_EQ(call.targ, actor);
        EXPECT_EQ(call.inflictor, object);
        EXPECT_EQ(call.attacker, object);
        EXPECT_EQ(call.damage, 500);
        EXPECT_EQ(call.dflags, 0);
        EXPECT_EQ(call.mod, MOD_HIT_BY_OBJECT);
        EXPECT_EQ(call.weapon, -1);
        // From the object at (60, 0, 94) towards the entity.
        EXPECT_NEAR(call.dir[0], -2.0f / std::sqrt(5.0f), 1e-5f);
        EXPECT_NEAR(call.dir[1], 0.0f, 1e-5f);
        EXPECT_NEAR(call.dir[2], -1.0f / std::sqrt(5.0f), 1e-5f);
        // The point of the damage is the object's own origin, not a contact point on the entity's
        // box.
        EXPECT_EQ(call.point[0], 60.0f);
        EXPECT_EQ(call.point[2], 94.0f);
        // A struck entity that is no player is handed to physics.
        EXPECT_EQ(actor->s.lerp.pos.trType, 10);
        EXPECT_EQ(actor->s.lerp.apos.trType, 10);
    }

    // Lying against the entity, an object hurts only above 88 units per second.
    SV_RemoveEntityFromWorld(object);
    // At x = 20 the cube spans 10 to 30 and so starts inside the entity's box, which ends at 25.
    // How far it moves no longer matters, which leaves the speed limit as the only condition.
    const float close[3] = {20, 0, 94};
    Place(object, 0x1, 10.0f, close);
    // One unit on either side of the limit of 88, both moving towards the entity.
    for (const Case &c : {Case{-87.0f, false}, Case{-89.0f, true}})
    {
        const float velocity[3] = {c.speedX, 0, 0};
        Phys_SetBodyLinearVelocity(body, velocity);
        g_damageCalls.clear();
        G_CheckPhysicsObjectImpacts(actor);
        EXPECT_EQ(g_damageCalls.size(), c.hits ? 1u : 0u) << c.speedX;
    }

    // A player is hurt but keeps its trajectories; an object without a body is no danger.
    gentity *player = GamePlayer(0);
    // The player takes the struck entity's place, and the body still has the -89 of the last case,
    // so a hit is due without setting the velocity again.
    G_SetEntityOrigin(player, origin);
    player->s.lerp.pos.trType = TR_LINEAR;
    g_damageCalls.clear();
    G_CheckPhysicsObjectImpacts(player);
    ASSERT_EQ(g_damageCalls.size(), 1u);
    EXPECT_EQ(g_damageCalls[0].targ, player);
    EXPECT_EQ(player->s.lerp.pos.trType, TR_LINEAR);
    // A handle of 0 stands for no body. Speed and position are unchanged, so the missing body
    // alone ends the damage.
    object->physicsBody = 0;
    g_damageCalls.clear();
    G_CheckPhysicsObjectImpacts(player);
    EXPECT_TRUE(g_damageCalls.empty());

    Phys_ReleaseBody(0, body);
}

// Two poses of known height and forward motion make the blend computable by hand. The test checks
// both results of the placement: the goal weights in the animation tree and the player's origin
// and box.
TEST_F(PlayerEventScriptTest, AGunnerStandsBesideTheBarrelByTheBlendOfTheTwoHeightsAroundTheNeed)
{
    // Poses of one frame whose root motion rises to a height and moves forward.
    auto pose = [&](const char *name, float forward, float height) {
        // The pose is written into the mounted mod folder and loaded by name, so it has to exist
        // before XAnimCreate refers to it.
        mod_.Write(std::string("xanim/") + name, TestAnim_RootMotionPose(forward, height).Build().bytes);
        ASSERT_NE(XAnim_FindPartsOrDefault(name, XAnim_HunkAlloc), nullptr);
    };
    pose("p_high", 8.0f, 50.0f);
    pose("p_low", 4.0f, 10.0f);
    // 0 root -> 1 the vehicle node -> 2 high, 3 low, each with one pose.
    XAnimSet *set = XAnimCreateAnims("gunner", 6, XAnim_HunkAlloc);
    // The numbers after the name are the first child and the count of children. Children of a node
    // have consecutive indices: node 1 has 2 and 3, and the poses 4 and 5 hang one under each
    // height node.
    XAnimBlend(set, 0, "root", 1, 1, 0);
    XAnimBlend(set, 1, "pb_gunner", 2, 2, 0);
    XAnimBlend(set, 2, "h_high", 4, 1, 0);
    XAnimBlend(set, 3, "h_low", 5, 1, 0);
    XAnimCreate(set, 4, "p_high");
    XAnimCreate(set, 5, "p_low");
    XAnim_SetupNodeSync(set);

    // The seat stands 60 above the vehicle's origin, the barrel 20 ahead and 40 up:
    // the player needs 20, between the low child (10) and the high one (50).
    XModel *body = Model("body", {{"tag_origin", -1, {}}, {"pelvis", 0, {0, 0, 40}}});
    Model("veh_apc", {{"tag_origin", -1, {}}, {"tag_gunner1", 0, {0, 0, 60}}, {"tag_gunner_barrel1", 0, {20, 0, 40}}});
    level.initializing = 1;
    gentity *vehicle = Entity(100);
    GiveModel(vehicle, "veh_apc");
    level.initializing = 0;
    const float vehicleOrigin[3] = {100, 0, 0};
    G_SetEntityOrigin(vehicle, vehicleOrigin);
    gentity *player = GamePlayer(0);
    // Seat 1 selects tag_gunner1 and tag_gunner_barrel1 on the vehicle.
    player->client->ps.vehiclePos = 1;
    XAnimTree *tree = XAnim_AllocTree(set, XAnim_HunkAlloc);
    DObjModelEntry entry = {body, 0, 0};
    // The player's model is bound to the tree that ci.tree is given below, so weights set through
    // the one can be read through the other.
    ASSERT_NE(DObj_CreateForServerEntity(&entry, 1, tree, 0), nullptr);

    BgAnimData *savedBgs = bgs;
    bgs = &level_bgs;
    XAnimSet *savedSet = level_bgs.animSet;
    level_bgs.animSet = set;
    // Index 1, because the player animation and its node in the set share an index, and pb_gunner
    // is node 1.
    PlayerAnim &anim = level_bgs.anims[1];
    const PlayerAnim savedAnim = anim;
    std::strcpy(anim.name, "pb_gunner");
    anim.flags = ANIMFL_BLEND | ANIMFL_TURRET;
    ClientAnimInfo &ci = level_bgs.clientAnimInfo[0];
    const ClientAnimInfo savedCi = ci;
    ci.legs.animation = &anim;
    ci.tree = tree;

    G_PositionVehicleGunner(player, vehicle);

    // The high child takes (20 - 10) / (50 - 10) = 0.25, the low one the rest.
    float rotation[2];
    float translation[3];
    // Reads the motion of node 1 from the goal weights, so the blend can be checked without
    // letting time pass.
    XAnim_CalcTreeGoalDelta(DObj_FindForServerEntity(0), 1, rotation, translation);
    // 12.5 + 7.5 = 20, exactly the height needed between the seat and the barrel.
    EXPECT_NEAR(translation[2], 0.25f * 50.0f + 0.75f * 10.0f, 1e-3f);
    // Beside the barrel by the blended forward motion, at the seat's height.
    ExpectVec3Near(player->client->ps.origin, 100.0f + 20.0f + 0.25f * 8.0f + 0.75f * 4.0f, 0.0f, 60.0f, "origin");
    // The placement also gives the player a box of its own, 60 units wide and 90 high, standing on
    // the origin.
    ExpectVec3Near(player->r.mins, -30.0f, -30.0f, 0.0f, "mins");
    ExpectVec3Near(player->r.maxs, 30.0f, 30.0f, 90.0f, "maxs");

    ci = savedCi;
    anim = savedAnim;
    level_bgs.animSet = savedSet;
    bgs = savedBgs;
}
}  // namespace
