// The match-control built-ins called from one compiled script: team scores,
// radar and winners, player names, the vote display, map changes, kick and
// ban, entity and time queries, telefrag tests and radius damage, each with
// good and bad arguments; results and error texts are compared with a table.
#include "tests/game/g_core_fixture.h"
#include "tests/game/g_script_fixture.h"
#include "tests/game/g_script_notes.h"
#include "tests/game/g_script_rows.h"
#include "tests/server/sv_game_client_slots.h"
#include "tests/support/error_capture.h"
#include "tests/support/print_capture.h"

#include "collision/collision.h"
#include "game/g_scr_local.h"
#include "game/g_entity_local.h"
#include "game/g_level_local.h"
#include "game/g_combat_local.h"
#include "playersim/playersim.h"
#include "server/server.h"
#include "tools/writers/bsp_writer.h"
#include "universal/cmd.h"
#include "universal/info_string.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{

// testent(n): the entity of number n.  freeent(e): frees the entity.
void FreeEntBuiltin() { G_FreeEntity(G_ScriptArgEntity(0)); }

// Name resolver for the script compiler. It gives the three helpers that only the tests need and
// nullptr for a name it does not know, such as setteamscore. Setting developer to 0 marks the
// helpers as ordinary functions, so the script may call them outside its /# #/ blocks too.
void *MatchLookup(const char *name, int *developer)
{
    *developer = 0;
    if (!std::strcmp(name, "report"))
        return reinterpret_cast<void *>(&ScriptReport_Builtin);
    if (!std::strcmp(name, "testent"))
        return reinterpret_cast<void *>(&ScriptRows_EntBuiltin);
    if (!std::strcmp(name, "freeent"))
        return reinterpret_cast<void *>(&FreeEntBuiltin);
    return nullptr;
}

// Stands in for the exposure trace: whatever two points are asked about, the way between them is
// clear. Radius damage then depends on distance and not on the room's geometry. SetUp installs it
// and TearDown takes it out.
bool AllClear(const float *, const float *, int, int, int) { return true; }

// Entity numbers; those of players also index g_clients. The script below writes the same numbers
// as literals, such as testent(2) and testent(43), and the sound test builds a client mask from
// one, so a changed number must be changed there too.
constexpr int kAxisAlive = 0;
constexpr int kAxisDead = 1;
constexpr int kAllies = 2;
constexpr int kAlliesUnlinked = 3;
// Above the 8 client slots that MakeWorld sets, so this living axis player must not be counted by
// getteamplayersalive.
constexpr int kOutsideSlots = 9;
constexpr int kPlain = 40;
constexpr int kVehicle = 41;
constexpr int kActor = 42;
constexpr int kTarget = 43;

// One entry function, t, picks a branch by the word it is given and then falls through to
// report("end"). A missing "end" therefore shows that the branch raised an error. watch runs as a
// thread of its own on the damage target and reports attacker and means of death once damage is
// notified. The getentbynum and getentnum calls sit in /# #/ blocks, which need developer scripts
// switched on both at compile time and in Run.
const char kScript[] =
    "watch() { self waittill(\"damage\", amount, attacker, dir, point, mod); report(attacker); report(mod); }\n"
    "t(which)\n"
    "{\n"
    "    if (which == \"scores\") { setteamscore(\"allies\", 7); setteamscore(\"axis\", 3);"
    " report(getteamscore(\"allies\")); report(getteamscore(\"axis\")); }\n"
    "    if (which == \"scorenone\") getteamscore(\"none\");\n"
    "    if (which == \"setscorebad\") setteamscore(\"spectator\", 1);\n"
    "    if (which == \"alive\") { report(getteamplayersalive(\"axis\")); report(getteamplayersalive(\"allies\")); }\n"
    "    if (which == \"alivebad\") getteamplayersalive(\"free\");\n"
    "    if (which == \"radar\") { setteamradar(\"axis\", 5); setteamradar(\"none\", 1); setteamradar(\"allies\", 0);"
    " report(getteamradar(\"axis\")); report(getteamradar(\"allies\")); report(getteamradar(\"none\")); }\n"
    "    if (which == \"radarbad\") setteamradar(\"spectator\", 1);\n"
    "    if (which == \"getradarbad\") getteamradar(3);\n"
    "    if (which == \"winallies\") setwinningteam(\"allies\");\n"
    "    if (which == \"winaxis\") setwinningteam(\"axis\");\n"
    "    if (which == \"winnone\") setwinningteam(\"none\");\n"
    "    if (which == \"winplayer\") setwinningplayer(testent(2));\n"
    "    if (which == \"winbad\") setwinningteam(\"free\");\n"
    "    if (which == \"names\") { setclientnamemode(\"manual_change\"); updateclientnames(); }\n"
    "    if (which == \"namemodebad\") setclientnamemode(\"sometimes\");\n"
    "    if (which == \"namesauto\") { setclientnamemode(\"auto_change\"); updateclientnames(); }\n"
    "    if (which == \"votestring\") setvotestring(\"Kick Bob\");\n"
    "    if (which == \"votetime\") setvotetime(99);\n"
    "    if (which == \"voteyes\") setvoteyescount(3);\n"
    "    if (which == \"voteno\") setvotenocount(8);\n"
    "    if (which == \"voteempty\") { setvotestring(); setvotetime(); setvoteyescount(); setvotenocount(); }\n"
    "    if (which == \"map\") map(\"mp_matchroom\", 1);\n"
    "    if (which == \"mapunknown\") map(\"mp_nosuch\");\n"
    "    if (which == \"mapseparator\") map(\"mp_matchroom;quit\");\n"
    "    if (which == \"mapnone\") map();\n"
    "    if (which == \"mapmap\") { map(\"mp_matchroom\"); map(\"mp_matchroom\"); }\n"
    "    if (which == \"maprestart\") { map(\"mp_matchroom\"); map_restart(); }\n"
    "    if (which == \"restart\") map_restart(1);\n"
    "    if (which == \"restartexit\") { map_restart(); exitlevel(); }\n"
    "    if (which == \"restartmap\") { map_restart(); map(\"mp_matchroom\"); }\n"
    "    if (which == \"exit\") exitlevel();\n"
    "    if (which == \"exitrestart\") { exitlevel(); map_restart(); }\n"
    "    if (which == \"kick\") { kick(3); ban(5); kick(); ban(); }\n"
    "    if (which == \"kickhostile\") kick(\"0; quit\");\n"
    "    if (which == \"banhostile\") ban(\"0\\nquit\");\n"
    "    if (which == \"mapexists\") { report(mapexists(\"mp_matchroom\")); report(mapexists(\"mp_nosuch\"));"
    " report(mapexists());"
    " n = \"m\"; for (i = 0; i < 9; i++) n = n + n; report(mapexists(n)); }\n"
    "    if (which == \"testclient\") report(addtestclient());\n"
    "    if (which == \"entbynum\") { /# report(getentbynum(40)); report(getentbynum(600)); report(getentbynum(-1));"
    " report(getentbynum(1024)); #/ }\n"
    "    if (which == \"isdefined\") { report(isdefined(undefined)); report(isdefined(0)); report(isdefined(\"\"));"
    " report(isdefined(spawnstruct())); e = testent(44); freeent(e); report(isdefined(e)); }\n"
    "    if (which == \"types\") { report(isstring(\"a\")); report(isstring(5));"
    " report(isplayer(testent(0))); report(isplayer(testent(40))); report(isplayer(5));"
    " report(isai(testent(42))); report(isai(testent(0)));"
    " report(isalive(testent(0))); report(isalive(testent(1))); report(isalive(\"x\")); }\n"
    "    if (which == \"numbers\") { report(isplayernumber(-1)); report(isplayernumber(0)); report(isplayernumber(63));"
    " report(isplayernumber(64)); report(worldentnumber()); report(gettime()); report(getstarttime());"
    " report(resettimeout()); report(getassignedteam()); report(issplitscreen()); report(getmaxvehicles());"
    " report(getaitriggerflags()); }\n"
    "    if (which == \"collectors\") report(iscollectors(testent(0)));\n"
    "    if (which == \"collectorsnone\") iscollectors();\n"
    "    if (which == \"collectorsint\") iscollectors(5);\n"
    "    if (which == \"telefrag\") { report(positionwouldtelefrag((10, 0, 0)));"
    " report(positionwouldtelefrag((150, 0, 0))); report(positionwouldtelefrag((-150, -150, 0)));"
    " report(positionwouldtelefrag((0, 150, 0))); report(boundswouldtelefrag((-5, -5, 0), (5, 5, 10)));"
    " report(boundswouldtelefrag((200, -220, 0), (210, -210, 10))); }\n"
    "    if (which == \"radius\") { testent(43) thread watch(); setplayerignoreradiusdamage(1);"
    " radiusdamage((100, -150, 8), 100, 50, 50, undefined); }\n"
    "    if (which == \"radiusattacker\") { testent(43) thread watch();"
    " radiusdamage((100, -150, 8), 100, 50, 50, testent(2), \"MOD_GRENADE_SPLASH\"); }\n"
    "    if (which == \"teamsound\") testent(40) playsoundtoteam(\"alias_a\", \"axis\", testent(0));\n"
    "    if (which == \"teamsoundbad\") testent(40) playsoundtoteam(\"alias_a\", \"none\");\n"
    "    if (which == \"teamsoundnotplayer\") testent(40) playsoundtoteam(\"alias_a\", \"allies\", testent(40));\n"
    "    if (which == \"entmethods\") { /# report(testent(40) getentnum()); #/ report(testent(40) getclanname());"
    " report(testent(40) getclanid()); }\n"
    "    report(\"end\");\n"
    "}\n";

// Fixture that builds a small world and compiles the script once per test. A test body then calls
// Run with a branch name and looks at g_reports, the level, the config strings or the command
// buffer.
class MatchScriptTest : public GameCoreTest
{
protected:
    void SetUp() override
    {
        GameCoreTest::SetUp();
        // Level objects are made only when script instance 0 has none yet, so a live instance is
        // not set up twice.
        if (!Scr_IsInstanceActive(0))
            Scr_CreateLevelObjects(0);
        // The buffer's storage outlives a single test, since TearDown only empties it; it is
        // started up the first time alone.
        if (!cbuf_buffers[0].data)
            Cbuf_Startup();
        g_reports.clear();
        // The script reads these two back: gettime() must report 1000 and getstarttime() 250.
        level.time = 1000;
        level.startTime = 250;
        level.initializing = 1;
        ASSERT_TRUE(mod_.Mount("gmatch"));
        // The same box room serves twice: as the collision world loaded below, and as the file
        // that lets map() and mapexists() find mp_matchroom. No file is written for mp_nosuch,
        // which makes it the unknown map.
        const Bytes bytes = TestBsp_BuildFile(TestBsp_BoxRoom());
        mod_.Write("maps/mp/mp_matchroom.mapbsp", std::string(bytes.begin(), bytes.end()));
        LoadClipMap("maps/mp/mp_matchroom.mapbsp");
        TestSlots_Prepare(level.maxclients);
        for (int i = 0; i < level.maxclients; i++)
            TestSlots_SetActive(i, true);
        // Must be in place before the script is compiled, because report, testent and freeent are
        // looked up by name at that point.
        G_SetTestBuiltinLookups(MatchLookup, nullptr);
        G_SetExposureTraceForTest(AllClear);
        // Comes after the clip map is loaded, as the players and cubes are linked into that map's
        // world.
        MakeWorld();
        mod_.Write("gmatch.gsc", kScript);
        // The developer built-ins are compiled in.
        Scr_ApplyDeveloperSettings(true, true, true, 0);
        Scr_BeginLoadScripts(0, 1);
        // A handle of 0 means the script did not compile; the assertion stops SetUp before entry_
        // is looked up.
        ASSERT_NE(Scr_ReadAndCompileScript(0, "gmatch"), 0u);
        entry_ = Scr_FindScriptFunction(0, "gmatch", "t");
        GameScriptMod::MakeClassObjects();
        GameScriptMod::EndPass();
        level.initializing = 0;
    }

    void TearDown() override
    {
        // The trace hook, the developer settings and the command buffer are global, so each is put
        // back here; otherwise a later test of another fixture would run with them.
        G_SetExposureTraceForTest(nullptr);
        // Entities leave the world before the clip map they are linked into is dropped.
        UnlinkAllEntities();
        CM_ResetClipMap();
        cbuf_buffers[0].curSize = 0;
        Scr_ApplyDeveloperSettings(false, false, false, 0);
        mod_.Unmount();
        GameCoreTest::TearDown();
    }

    // Makes a playing client with the given team and health. A health of 0 or less also sets the
    // dead movement type, because the telefrag test goes by movement type while isalive and the
    // team counts need a player who is dead by health as well.
    static gentity *TeamPlayer(int number, int team, int health)
    {
        gentity *ent = PlayingPlayer(number);
        ent->health = health;
        g_clients[number].clientState.team = team;
        if (health <= 0)
            g_clients[number].ps.pm_type = MOVE_DEAD;
        return ent;
    }

    // Axis: 0 alive at (0, 0, 0), 1 dead at (150, 0, 0); allies: 2 alive at
    // (0, 150, 0), 3 alive and not linked; 9 is an alive axis player outside
    // the 8 client slots.  40 a plain entity, 41 a vehicle at (-150, -150),
    // 42 an actor, 43 a damage target at (100, -150), 44 one to free.
    void MakeWorld()
    {
        // Lower than kOutsideSlots on purpose: with 8 slots, player 9 is left out of team counts
        // and team sounds.
        level.maxclients = 8;
        const float spots[3][2] = {{0.0f, 0.0f}, {150.0f, 0.0f}, {0.0f, 150.0f}};
        const int teams[3] = {TEAM_AXIS, TEAM_AXIS, TEAM_ALLIES};
        for (int i = 0; i < 3; i++)
        {
            gentity *player = TeamPlayer(i, teams[i], i == kAxisDead ? 0 : 100);
            StandOnFloor(g_clients[i].ps, spots[i][0], spots[i][1], 0.0f, 0.0f);
            // The height is set to exactly 0 whatever StandOnFloor left there, and before the
            // link, so that the linked box matches the positions at height 0 which the script asks
            // about.
            g_clients[i].ps.origin[2] = 0.0f;
            LinkStandingPlayer(player);
        }
        // Neither this player nor number 9 is linked. The alive count for allies is still 2, which
        // shows that it goes by client and not by presence in the world.
        TeamPlayer(kAlliesUnlinked, TEAM_ALLIES, 100);
        TeamPlayer(kOutsideSlots, TEAM_AXIS, 100);
        Entity(kPlain)->s.eType = ET_GENERAL;
        gentity *vehicle = Entity(kVehicle);
        vehicle->s.eType = ET_VEHICLE;
        LinkCube(vehicle, -150.0f, -150.0f, 8.0f, 0x800000);
        // Static because the entity keeps this pointer after MakeWorld returns. The record is
        // blank storage: it exists so that isai() sees an entity with an actor.
        static char actorRecord[64];
        Entity(kActor)->actor = reinterpret_cast<Actor *>(actorRecord);
        // Sits at the centre of the script's blast at (100, -150). With 1000 health against a
        // blast of at most 100 it survives, so the watcher thread on it is still there to report.
        gentity *target = Entity(kTarget);
        target->takedamage = 1;
        target->health = 1000;
        LinkCube(target, 100.0f, -150.0f, 8.0f, 1);
        // The isdefined branch frees this one and then expects its old reference to count as
        // undefined.
        Entity(44);
    }

    // Runs t(which) on the world entity and hands back the script error, if one was raised. The
    // reports are cleared first, so afterwards g_reports holds this call's values alone.
    CapturedError Run(const char *which)
    {
        g_reports.clear();
        // An earlier error's recovery made the server forget the entity array.
        ScriptRows_RestoreEntityArrays();
        // This is the single argument announced by the count of 1 in the call below.
        Scr_PushString(which, 0);
        // Threads woken by a notification run on.
        return ScriptRows_RunCaught(&g_entities[ENTITYNUM_WORLD], entry_, 1, nullptr,
                                    {.developerScripts = true, .runWaitingThreads = true});
    }

    // Takes exactly curSize bytes rather than reading up to a terminator, so setting curSize to 0
    // is enough to empty the queue between calls.
    static std::string Queued() { return std::string(cbuf_buffers[0].data, cbuf_buffers[0].curSize); }

    static std::string Winner()
    {
        char info[MAX_INFO_STRING];
        SV_GetConfigstring(CS_WINNER_INFO, info, sizeof(info));
        return Info_ValueForKey(info, "winner");
    }

    GameScriptMod mod_;
    int entry_ = 0;
};

TEST_F(MatchScriptTest, EveryBuiltinAnswersGoodArgumentsAndRefusesBadOnesWithItsMessage)
{
    struct Case
    {
        const char *which;
        std::vector<std::string> reports;  // "end" is added last unless the call raises or it is listed
        // Part of the message is enough; it is searched for and not compared whole.
        const char *error;                 // nullptr: none
    };
    // Where a value is less than plain: alive gives 1 for axis because player 1 is dead and 9 lies
    // outside the slots. A radar value of 5 reads back as 1. isplayernumber accepts 0 to 63,
    // whatever maxclients is. getentbynum gives undefined both for an unused number (600) and for
    // numbers out of range (-1, 1024). Radius damage with an undefined attacker names the world,
    // entity 1022, and without a means of death uses MOD_EXPLOSIVE.
    const Case cases[] = {
        {"scores", {"int 7", "int 3"}, nullptr},
        {"scorenone", {}, "Illegal team string 'none'. Must be allies, or axis."},
        {"setscorebad", {}, "Illegal team string 'spectator'. Must be allies, or axis."},
        {"alive", {"int 1", "int 2"}, nullptr},
        {"alivebad", {}, "Illegal team string 'free'. Must be allies, or axis."},
        {"radar", {"int 1", "int 0", "int 1"}, nullptr},
        {"radarbad", {}, "Illegal team string 'spectator'. Must be allies, axis, or none."},
        {"getradarbad", {}, "Illegal team string '3'. Must be allies, axis, or none."},
        {"winbad", {}, "Illegal team string 'free'. Must be allies, axis, or none."},
        {"namemodebad", {}, "Unknown mode"},
        {"namesauto", {}, "Only works in [manual_change] mode"},
        {"mapmap", {}, "map already called"},
        {"maprestart", {}, "exitlevel already called"},
        {"restartexit", {}, "map_restart already called"},
        {"restartmap", {}, "exitlevel already called"},
        {"exitrestart", {}, "exitlevel already called"},
        {"kickhostile", {}, "type string is not an int"},
        {"banhostile", {}, "type string is not an int"},
        // A name of 512 characters names no map (and ends nothing).
        {"mapexists", {"int 1", "int 0", "undefined", "int 0"}, nullptr},
        {"entbynum", {"entity 40", "undefined", "undefined", "undefined"}, nullptr},
        {"isdefined", {"int 0", "int 1", "int 1", "int 1", "int 0"}, nullptr},
        {"types", {"int 1", "int 0", "int 1", "int 0", "int 0", "int 1", "int 0", "int 1", "int 0", "int 0"}, nullptr},
        {"numbers",
         {"int 0", "int 1", "int 1", "int 0", "int 1022", "int 1000", "int 250", "undefined", "int 0", "int 0",
          "int 16", "int 7"},
         nullptr},
        {"collectors", {"int 1"}, nullptr},
        {"collectorsnone", {}, "Usage : IsCollectors [player]"},
        {"collectorsint", {}, "IsCollectors Error: param 1 is not an entity."},
        // A living player and a vehicle are in the way; a dead player (movement
        // type 8) and empty floor are not.
        {"telefrag", {"int 1", "int 0", "int 1", "int 1", "int 1", "int 0"}, nullptr},
        // The target's watcher runs on after the call's thread ended.
        {"radius", {"string end", "entity 1022", "string MOD_EXPLOSIVE"}, nullptr},
        {"radiusattacker", {"string end", "entity 2", "string MOD_GRENADE_SPLASH"}, nullptr},
        {"teamsoundbad", {}, "Illegal team string 'none'. Must be allies, or axis."},
        {"teamsoundnotplayer", {}, "entity 40 is not a player"},
        {"entmethods", {"int 40", "string ", "string 0"}, nullptr},
    };
    // The calls that succeed run first: the recovery from a script error
    // leaves the players and the server's entity links as a map's end does.
    std::vector<const Case *> order;
    // Two passes over the table, first the rows without an error text and then those with one;
    // inside a pass the table's order is kept.
    for (const bool raises : {false, true})
    {
        for (const Case &c : cases)
        {
            if ((c.error != nullptr) == raises)
                order.push_back(&c);
        }
    }
    for (const Case *row : order)
    {
        const Case &c = *row;
        // Without this reset, a level change accepted in one row would make the next row's first
        // change fail with "already called".
        level.exitState = LEVEL_EXIT_NONE;
        level.manualNameChange = 0;
        cbuf_buffers[0].curSize = 0;
        const CapturedError error = Run(c.which);
        std::vector<std::string> expected = c.reports;
        // For a raising row the error must come before any report: its expected list is empty and
        // "end" is not added to it.
        if (c.error)
        {
            EXPECT_TRUE(error.raised) << c.which;
            EXPECT_NE(error.message.find(c.error), std::string::npos) << c.which << ": " << error.message;
        }
        else
        {
            EXPECT_FALSE(error.raised) << c.which << ": " << error.message;
            // For example, scores expects int 7, int 3, string end. The two radius rows already
            // begin with "end", because the watcher reports only after the main thread has
            // finished, so nothing is added to them.
            if (expected.empty() || expected.front() != "string end")
                expected.push_back("string end");
        }
        EXPECT_EQ(g_reports, expected) << c.which;
    }
}

TEST_F(MatchScriptTest, ScoresRadarAndRadiusDamageLeaveTheirMarksOnTheLevel)
{
    // Throws away commands sent to client 0 during set-up, so that the check further down sees
    // only what the score calls send.
    TestSlots_TakeCommands(0);
    ASSERT_FALSE(Run("scores").raised);
    // The array holds axis first and allies second, while the script sets allies first. That is
    // why the commands below arrive as H 7 and then G 3.
    EXPECT_EQ(level.teamScores[0], 3) << "axis";
    EXPECT_EQ(level.teamScores[1], 7) << "allies";
    EXPECT_EQ(level.teamScoresChanged, 1);
    EXPECT_EQ(TestSlots_TakeCommands(0), (std::vector<std::string>{"H 7", "G 3"}));

    ASSERT_FALSE(Run("radar").raised);
    EXPECT_TRUE(G_TeamHasRadar(TEAM_AXIS));
    EXPECT_FALSE(G_TeamHasRadar(TEAM_ALLIES));
    // The script did switch on radar for "none", yet spectators do not get it: the two are
    // separate cases.
    EXPECT_FALSE(G_TeamHasRadar(TEAM_SPECTATOR));

    // Players are spared while the script asks for it, for the call only.
    ASSERT_FALSE(Run("radius").raised);
    // Only a loss of health is asserted, not its amount, which leaves the falloff with distance
    // out of this test.
    EXPECT_LT(g_entities[kTarget].health, 1000);
    // Two fields with similar names: this one is the script's lasting wish, the next one is the
    // working flag that is set during a call and must be 0 again afterwards.
    EXPECT_EQ(level.ignorePlayersRadiusDamage, 1);
    EXPECT_EQ(level.playerIgnoreRadiusDamage, 0);
}

TEST_F(MatchScriptTest, WinnersAreWrittenOnlyWhenTheyChange)
{
    struct Case
    {
        const char *which;
        const char *winner;
    };
    // The stored number is -2 for allies, -1 for axis and 0 for nobody. A player is stored as
    // client number plus one, so player 2 gives 3 and client 0 cannot be mistaken for no winner.
    for (const Case &c : {Case{"winallies", "-2"}, Case{"winaxis", "-1"}, Case{"winnone", "0"}, Case{"winplayer", "3"}})
    {
        // Cleared for each row, so a winner left by the row before cannot satisfy the check.
        SV_SetConfigstring(CS_WINNER_INFO, "");
        ASSERT_FALSE(Run(c.which).raised) << c.which;
        EXPECT_EQ(Winner(), c.winner) << c.which;
    }
    // The same winner again leaves the info string as it is (a rewrite
    // would move the key behind the others).
    SV_SetConfigstring(CS_WINNER_INFO, "\\winner\\-2\\round\\1");
    ASSERT_FALSE(Run("winallies").raised);
    // The whole string is compared, not only the winner key, since the order of the keys is what
    // would give a rewrite away.
    EXPECT_STREQ(SV_ConfigstringText(CS_WINNER_INFO), "\\winner\\-2\\round\\1");
    ASSERT_FALSE(Run("winaxis").raised);
    EXPECT_EQ(Winner(), "-1");
}

TEST_F(MatchScriptTest, VotesWriteTheirConfigStringsFromTheArgumentAndTheLevel)
{
    // Three distinct numbers, so a config string shows whether it was filled from the call's
    // argument or from the level.
    level.voteTime = 1234;
    level.voteYes = 2;
    level.voteNo = 5;
    struct Case
    {
        const char *which;
        const char *time;
        const char *text;
        const char *yes;
        const char *no;
    };
    // A "-" means the string was not written. Setting the vote text also writes the time and both
    // counts from the level; setting the time also writes both counts; setting the yes count also
    // writes the no count; setting the no count writes only itself. Calls without an argument
    // write nothing.
    const Case cases[] = {
        {"votestring", "1234", "Kick Bob", "2", "5"},
        {"votetime", "99", "-", "2", "5"},
        {"voteyes", "-", "-", "3", "5"},
        {"voteno", "-", "-", "-", "8"},
        {"voteempty", "-", "-", "-", "-"},
    };
    for (const Case &c : cases)
    {
        // The four vote strings are filled with the marker again before each row, so writes by an
        // earlier row do not show.
        for (int index = 13; index <= 16; index++)
            SV_SetConfigstring(index, "-");
        ASSERT_FALSE(Run(c.which).raised) << c.which;
        EXPECT_STREQ(SV_ConfigstringText(13), c.time) << c.which;
        EXPECT_STREQ(SV_ConfigstringText(14), c.text) << c.which;
        EXPECT_STREQ(SV_ConfigstringText(15), c.yes) << c.which;
        EXPECT_STREQ(SV_ConfigstringText(16), c.no) << c.which;
    }
}

TEST_F(MatchScriptTest, LevelChangesQueueTheirCommandOnceAndKeepThePersistenceFlag)
{
    struct Case
    {
        const char *which;
        // An empty string here is a real expectation: nothing was queued.
        const char *queued;  // nullptr: a refused call's error recovery empties the buffer
        int exitState;
        int persist;
    };
    // The flag comes from the call's argument: map(name, 1) and map_restart(1) set it, the other
    // calls leave it at 0. An unknown name, a name with a semicolon and a missing name queue
    // nothing and leave the exit state alone, so the level can still be changed afterwards.
    const Case cases[] = {
        {"map", "map mp_matchroom\n", LEVEL_EXIT_MAP, 1},
        {"mapunknown", "", LEVEL_EXIT_NONE, 0},
        {"mapseparator", "", LEVEL_EXIT_NONE, 0},
        {"mapnone", "", LEVEL_EXIT_NONE, 0},
        {"restart", "fast_restart\n", LEVEL_EXIT_RESTART, 1},
        {"exit", "map_rotate\n", LEVEL_EXIT_LEVEL, 0},
        // The refused second change changes nothing.
        {"mapmap", nullptr, LEVEL_EXIT_MAP, 0},
        {"restartexit", nullptr, LEVEL_EXIT_RESTART, 0},
    };
    for (const Case &c : cases)
    {
        level.exitState = LEVEL_EXIT_NONE;
        level.keepPersistentData = 0;
        cbuf_buffers[0].curSize = 0;
        // The result is not looked at, because the table mixes calls that raise with calls that do
        // not; the error texts are checked in the first test.
        Run(c.which);
        if (c.queued)
        {
            EXPECT_EQ(Queued(), c.queued) << c.which;
        }
        // After a refused second change the state is still that of the first: map_restart followed
        // by exitlevel stays a restart.
        EXPECT_EQ(level.exitState, c.exitState) << c.which;
        EXPECT_EQ(level.keepPersistentData, c.persist) << c.which;
    }
}

TEST_F(MatchScriptTest, KickAndBanQueueOnlyAFixedCommandWithTheClientNumber)
{
    ASSERT_FALSE(Run("kick").raised);
    // The branch makes four calls but only two commands appear, since kick and ban without an
    // argument queue nothing.
    EXPECT_EQ(Queued(), "tempBanClient 3\nbanClient 5\n");
    // Both strings begin with a digit. They must be refused for their type and not read as client
    // 0, otherwise the text after the digit might reach the command buffer.
    for (const char *which : {"kickhostile", "banhostile"})
    {
        cbuf_buffers[0].curSize = 0;
        EXPECT_TRUE(Run(which).raised) << which;
        EXPECT_EQ(Queued(), "") << which;
    }
}

TEST_F(MatchScriptTest, AddTestClientGivesUndefinedWhenNoSlotIsFree)
{
    // Fills the slots up to MAX_GAME_CLIENTS and not just the 8 in play, so there is none left for
    // a test client. The call then answers undefined instead of raising.
    for (int i = 0; i < MAX_GAME_CLIENTS; i++)
        TestSlots_SetActive(i, true);
    ASSERT_FALSE(Run("testclient").raised);
    EXPECT_EQ(g_reports, (std::vector<std::string>{"undefined", "string end"}));
}

TEST_F(MatchScriptTest, ManualNamesWaitForUpdateClientNames)
{
    // A name change in waiting: "Old" is the name in use and "Newbie" the one asked for. In manual
    // mode updateclientnames() is the step that copies the second over the first.
    I_CopyBounded(g_clients[kAllies].clientState.name, "Old", sizeof(g_clients[kAllies].clientState.name));
    I_CopyBounded(g_clients[kAllies].newName, "Newbie", sizeof(g_clients[kAllies].newName));
    ASSERT_FALSE(Run("names").raised);
    EXPECT_EQ(level.manualNameChange, 1);
    EXPECT_STREQ(g_clients[kAllies].clientState.name, "Newbie");
}

TEST_F(MatchScriptTest, TeamSoundReachesTheTeamButThePlayerLeftOut)
{
    const int before = level.num_entities;
    ASSERT_FALSE(Run("teamsound").raised);
    gentity *event = nullptr;
    // The search starts one entity below the old count and stops at the first match; the check for
    // n >= 0 covers a count of 0.
    for (int n = before - 1; n < level.num_entities && !event; n++)
    {
        // An event entity carries its event number added to ET_EVENTS in its type, hence the sum.
        if (n >= 0 && g_entities[n].r.inUse && g_entities[n].s.eType == static_cast<int>(ET_EVENTS) + EV_SOUND_ALIAS)
            event = &g_entities[n];
    }
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(event->s.eventParm, G_SoundConfigIndex("alias_a"));
    // Broadcast sends the event regardless of where a client is, which leaves the client mask as
    // the only thing that decides who hears it.
    EXPECT_TRUE(event->r.svFlags & SVF_BROADCAST);
    // Hidden from everyone but axis player 1 (0 is left out; 9 is outside
    // the client slots).
    EXPECT_EQ(event->r.clientMask[0], ~(1u << kAxisDead));
    EXPECT_EQ(event->r.clientMask[1], 0xFFFFFFFFu);
    // A refused call takes no event entity.
    const int count = level.num_entities;
    EXPECT_TRUE(Run("teamsoundbad").raised);
    // The team name has to be checked before an event entity is taken, or repeated refused calls
    // would use up entities.
    EXPECT_EQ(level.num_entities, count);
}

}  // namespace
