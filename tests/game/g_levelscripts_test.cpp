// The level's scripts: the load pass over one-line script files that each
// test writes into a temporary game folder (every required file and function
// missing in turn, the optional map script, the path-building run), the
// traversal scripts of path nodes, the level threads and callbacks with the
// vote notifications, and the game-type list from the folder and the zone.
#include "tests/game/g_core_fixture.h"

#include "ai/ai.h"
#include "database/database.h"
#include "database/db_records.h"
#include "filesystem/filesystem.h"
#include "game/g_scr_local.h"
#include "game/g_entity_local.h"
#include "game/g_level_local.h"
#include "tests/support/server_process.h"
#include "tools/writers/zone_writer.h"
#include "universal/physicalmemory.h"
#include "universal/sys_services.h"

#include <map>
#include <string>
#include <vector>

namespace
{
// script file (without ".gsc") -> its functions, each written as "name() {}"
// on the file's one line.
using ScriptSet = std::map<std::string, std::vector<std::string>>;

// The order counts: the load-pass test pairs these names by index with the slot numbers 0, 12, 14,
// 15, 16, 18 and 20, so a name moved here must move there too.
const char *const kDogs[] = {"dog_combat", "dog_death", "dog_init", "dog_pain", "dog_move", "dog_stop", "dog_flashed"};
// The order counts here as well. Entries 0 to 2 are the callbacks the thread tests write by hand,
// their loops fill in entries 3 to 9, and the damage test expects its notes in the order of that
// tail.
const char *const kCallbacks[] = {
    "CodeCallback_StartGameType",   "CodeCallback_PlayerConnect", "CodeCallback_PlayerDisconnect",
    "CodeCallback_PlayerDamage",    "CodeCallback_PlayerKilled",  "CodeCallback_ActorDamage",
    "CodeCallback_ActorKilled",     "CodeCallback_VehicleDamage", "CodeCallback_VehicleRadiusDamage",
    "CodeCallback_PlayerLastStand",
};

// Every script the load pass requires, for the game type "tdm".
ScriptSet RequiredScripts()
{
    // The set is built anew and returned by value, so a test may erase entries from its copy or
    // add to it without touching the next case.
    ScriptSet scripts = {
        {"corescripts/delete", {"main"}},
        {"corescripts/struct", {"initstructs", "createstruct"}},
        {"maps/mp/gametypes/tdm", {"main"}},
        {"maps/mp/gametypes/_callbacksetup", std::vector<std::string>(std::begin(kCallbacks), std::end(kCallbacks))},
    };
    for (const char *dog : kDogs)
        scripts[std::string("maps/mp/animscripts/") + dog] = {"main"};
    return scripts;
}

// Joins a script's functions on one line, so "corescripts/struct" becomes "initstructs() {}
// createstruct() {} ". A script whose function list is empty still gives a file holding just a
// line end, which is what separates a missing function from a missing script.
std::vector<ZipTestMember> ScriptFiles(const ScriptSet &scripts)
{
    std::vector<ZipTestMember> files;
    for (const auto &[name, functions] : scripts)
    {
        std::string line;
        for (const std::string &function : functions)
            line += function + "() {} ";
        files.push_back({name + ".gsc", line + "\n"});
    }
    return files;
}

// What the test scripts report through the built-in "note".
std::vector<std::string> g_notes;

// Joins the arguments of one call with single spaces and stores them as one note: note("vote", v)
// with v holding "yes" gives "vote yes". An undefined argument shows up as the word "undefined",
// which the expected lists rely on.
void NoteBuiltin()
{
    std::string text;
    for (int i = 0; i < Scr_ArgCount(0); i++)
        text += std::string(i ? " " : "") + Scr_ArgDebugText(i, 0);
    g_notes.push_back(text);
}

// Resolves the built-in functions the test scripts call. The comparison is case-sensitive, and a
// name other than these two gives null. "isvalidgametype" is bound to the game's own function, so
// the scripts query the real game-type list.
void *NoteLookup(const char *name, int *developer)
{
    *developer = 0;
    if (!std::strcmp(name, "note"))
        return reinterpret_cast<void *>(&NoteBuiltin);
    if (!std::strcmp(name, "isvalidgametype"))
        return reinterpret_cast<void *>(&GScr_IsValidGameType);
    return nullptr;
}

// Holds one temporary game folder for a test, which may call Start several times to put other
// files in it. LoadPass then runs on what the last Start wrote.
class LevelScriptsTest : public GameCoreTest
{
protected:
    // The core fixture is set up first because the dvars assigned below belong to the game. The
    // notes are a global that outlives a test, so they are emptied here.
    void SetUp() override
    {
        GameCoreTest::SetUp();
        base_ = MakeTempFolder("glvlbase");
        home_ = MakeTempFolder("glvlhome");
        g_notes.clear();
        G_SetTestBuiltinLookups(NoteLookup, nullptr);
        Dvar_AssignText(g_gametype, "tdm");
        Dvar_AssignInt(g_connectpaths, 0);
        mapname_ =
            Dvar_DeclareString("mapname", "", DVAR_FLAG_SERVER_INFO | DVAR_FLAG_READ_ONLY, "The current map name");
        // The load pass derives the optional map script from this value: "mp_lvl" stands for
        // "maps/mp/mp_lvl.gsc".
        Dvar_AssignText(mapname_, "mp_lvl");
    }

    // Undoes SetUp from the inside out: the scripts end while the file system and the core fixture
    // still stand, the folders go once the search path is closed, and the core fixture comes last.
    void TearDown() override
    {
        Unload();
        G_SetTestBuiltinLookups(nullptr, nullptr);
        Dvar_AssignText(mapname_, "");
        Dvar_AssignInt(g_connectpaths, 0);
        // The file system may be down at this point: when writing the base fails, the assertion in
        // Start leaves that function before starting it.
        if (FS_Initialized())
            FS_ShutdownSearchPath();
        RemoveTree(base_);
        RemoveTree(home_);
        GameCoreTest::TearDown();
    }

    // Replaces whatever an earlier call left: scripts unloaded, strings registered again, search
    // path closed, base written, file system started. A failed assertion in here ends only this
    // function, not the test that called it.
    void Start(const std::vector<ZipTestMember> &files)
    {
        Unload();
        // The game's strings go with the unload: they are registered again,
        // as every game start does before its load pass.
        G_RegisterConstStrings();
        if (FS_Initialized())
            FS_ShutdownSearchPath();
        ASSERT_TRUE(TestFs_WriteMinimalBase(base_, files));
        PrintCapture quiet;
        TestFs_Start(base_, home_);
    }

    // Stops the running threads before the objects and scripts they use are released, then
    // initializes the instance so that another load can follow. Start calls it before the first
    // load too, so it must also work with nothing loaded.
    static void Unload()
    {
        Scr_StopInstance(0, true);
        G_FreeClassObjects(0);
        Scr_UnloadAllScripts(0);
        Scr_InitInstanceVM(0);
    }

    // Hands a raised error back as a value, so a test can compare its text, and keeps the prints
    // out of the test output. It neither builds the game-type list nor creates the level objects;
    // tests that run threads do the first before this call and the second after it.
    static CapturedError LoadPass()
    {
        PrintCapture quiet;
        return Test_CaptureError([] { G_LoadLevelScripts(0); });
    }

    std::string base_;
    std::string home_;
    // Set in SetUp. The test of bad names takes the address of this member to treat it like the
    // global game-type dvar.
    const DvarRecord *mapname_ = nullptr;
};

TEST_F(LevelScriptsTest, EachMissingRequiredScriptOrFunctionEndsTheMapWithItsText)
{
    struct Case
    {
        std::string file;
        std::string function;  // empty: the whole file is missing
        std::string message;
    };
    // The cases come from the required set itself, so a script added there is tested without
    // further work. Its 11 files and their 21 functions give 32 cases.
    std::vector<Case> cases;
    for (const auto &[file, functions] : RequiredScripts())
    {
        // The octal escape at the front is a single byte of the message and takes part in the
        // comparison.
        cases.push_back({file, "", "\025Could not find script '" + file + "'"});
        for (const std::string &function : functions)
            cases.push_back({file, function, "\025Could not find label '" + function + "' in script '" + file + "'"});
    }
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.file + " " + c.function);
        ScriptSet scripts = RequiredScripts();
        // Erasing the map entry removes the file, while erasing the function leaves the file in
        // place without it. The two must end in different messages, "script" and "label".
        if (c.function.empty())
            scripts.erase(c.file);
        else
            std::erase(scripts[c.file], c.function);
        Start(ScriptFiles(scripts));
        const CapturedError error = LoadPass();
        EXPECT_TRUE(error.raised);
        EXPECT_EQ(error.level, ERR_DROP);
        EXPECT_EQ(error.message, c.message);
    }
}

TEST_F(LevelScriptsTest, TheLoadPassKeepsTheEntryPointsAndTheMapScriptIsOptional)
{
    struct Case
    {
        const char *label;
        std::vector<std::string> mapFunctions;  // empty: no map script at all
        bool levelMain;
    };
    // A missing map script and one without "main" both leave levelMain at 0 and raise no error,
    // unlike the required scripts.
    const Case cases[] = {
        {"no map script", {}, false},
        {"a map script without main", {"other"}, false},
        {"a map script with main", {"main"}, true},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.label);
        ScriptSet scripts = RequiredScripts();
        // The entry is added only when there are functions, as an empty list would still write a
        // file.
        if (!c.mapFunctions.empty())
            scripts["maps/mp/mp_lvl"] = c.mapFunctions;
        Start(ScriptFiles(scripts));
        const CapturedError error = LoadPass();
        ASSERT_FALSE(error.raised) << error.message;
        const LevelScriptEntryPoints &points = g_scriptEntryPoints;
        EXPECT_EQ(points.levelMain != 0, c.levelMain);
        const int32_t required[] = {points.deleteMain,          points.initStructs,    points.createStruct,
                                    points.gametypeMain,        points.startGameType,  points.playerConnect,
                                    points.playerDisconnect,    points.playerDamage,   points.playerKilled,
                                    points.actorDamage,         points.actorKilled,    points.vehicleDamage,
                                    points.vehicleRadiusDamage, points.playerLastStand};
        // Compares each of the 14 entry points with those before it, 91 pairs in all. This catches
        // a field filled from another function's name, which a test against 0 alone would let
        // through.
        for (size_t i = 0; i < std::size(required); i++)
        {
            EXPECT_NE(required[i], 0) << i;
            for (size_t j = 0; j < i; j++)
                EXPECT_NE(required[i], required[j]) << i << " " << j;
        }
        EXPECT_EQ(G_DeleteScriptEntryPoint(), points.deleteMain);
        // The dog behaviour's table: seven slots, each with its name.
        ASSERT_EQ(g_dogAnimScriptTable, &g_dogAnimScripts);
        // Slot numbers in the order of kDogs: "dog_combat" sits in slot 0, "dog_death" in 12,
        // "dog_init" in 14. The slots are not consecutive, and slot 1 is checked below as a sample
        // of an unused one.
        const int slots[] = {0, 12, 14, 15, 16, 18, 20};
        for (int i = 0; i < 7; i++)
        {
            const AnimScriptFunction &entry = g_dogAnimScripts.slots[slots[i]];
            EXPECT_NE(entry.func, 0) << kDogs[i];
            EXPECT_STREQ(Scr_StringText(entry.name, 0), kDogs[i]);
        }
        EXPECT_EQ(g_dogAnimScripts.slots[1].func, 0);
    }
}

TEST_F(LevelScriptsTest, APathBuildingRunLoadsNoScriptAndStartsNothing)
{
    // With the required scripts absent, an ordinary load pass would raise an error, so a pass
    // without one shows that no script was asked for.
    Start({});  // not even the required scripts
    Dvar_AssignInt(g_connectpaths, 2);
    const CapturedError error = LoadPass();
    ASSERT_FALSE(error.raised) << error.message;
    // The whole structure is compared as bytes with a zeroed one, so an entry point added later is
    // covered as well.
    const LevelScriptEntryPoints none = {};
    EXPECT_EQ(std::memcmp(&g_scriptEntryPoints, &none, sizeof(none)), 0);
    // A direct request gives 0 too and raises nothing, although the script does not exist.
    EXPECT_EQ(G_LoadScriptFunction(0, "corescripts/delete", "main", true), 0);
}

TEST_F(LevelScriptsTest, NamesThatWouldBeCutOrLeaveTheScriptFoldersEndTheMap)
{
    const std::string longName(50, 'n');  // "maps/mp/gametypes/" + 50 > 63
    struct Case
    {
        const char *label;
        // A pointer to the dvar pointer, so one table can name both the global game type and the
        // fixture's map name.
        const DvarRecord *const *dvar;
        std::string value;
        std::string message;
    };
    // The long map name has 50 + 6 = 56 characters, which with the 8 of "maps/mp/" makes 64, just
    // one over the limit. The long game type gives 18 + 50 = 68.
    const Case cases[] = {
        {"game type climbing out", &g_gametype, "../../corescripts/delete",
         "\025Script name '../../corescripts/delete' is not a relative path"},
        {"game type with a drive", &g_gametype, "c:tdm", "\025Script name 'c:tdm' is not a relative path"},
        {"game type with a backslash", &g_gametype, "sub\\tdm", "\025Script name 'sub\\tdm' is not a relative path"},
        {"game type too long", &g_gametype, longName,
         "\025Script path 'maps/mp/gametypes/" + longName + "' is longer than 63 characters"},
        {"map from the root", &mapname_, "/mp_lvl", "\025Script name '/mp_lvl' is not a relative path"},
        {"map too long", &mapname_, longName + "xxxxxx",
         "\025Script path 'maps/mp/" + longName + "xxxxxx' is longer than 63 characters"},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.label);
        Start(ScriptFiles(RequiredScripts()));
        // Both names are put back first, because the previous case left a bad value in one of
        // them. Only the name under test then differs from a working load.
        Dvar_AssignText(g_gametype, "tdm");
        Dvar_AssignText(mapname_, "mp_lvl");
        Dvar_AssignText(*c.dvar, c.value.c_str());
        const CapturedError error = LoadPass();
        EXPECT_TRUE(error.raised);
        EXPECT_EQ(error.message, c.message);
    }
    // A name of exactly 63 characters in all is taken.
    Dvar_AssignText(g_gametype, "tdm");
    // "maps/mp/" takes 8 of the 63 characters, which leaves 55 for the map name. No such map
    // script exists, but it is optional, so the pass still succeeds.
    Dvar_AssignText(mapname_, std::string(63 - 8, 'm').c_str());
    Start(ScriptFiles(RequiredScripts()));
    EXPECT_FALSE(LoadPass().raised);
}

TEST_F(LevelScriptsTest, TraversalNodesShareOneCompiledScriptAndANodeWithoutOneIsTakenOut)
{
    ScriptSet scripts = RequiredScripts();
    scripts["maps/mp/animscripts/traverse/jump"] = {"main"};
    scripts["maps/mp/animscripts/traverse/mantle"] = {"main"};
    scripts["maps/mp/animscripts/traverse/nomain"] = {"other"};
    Start(ScriptFiles(scripts));
    // The nodes are loaded here without a load pass around them, so the test opens the script
    // loading itself.
    Scr_BeginLoadScripts(0, 1);

    pathnode jump1 = {}, jump2 = {}, mantle = {}, unnamed = {}, plain = {}, cached = {};
    // "plain" is left out on purpose: its type is set below to one that starts no traversal.
    for (pathnode *node : {&jump1, &jump2, &mantle, &unnamed, &cached})
        node->type = NODE_TYPE_BEGIN;
    jump1.animscript = static_cast<uint16_t>(Scr_InternGameString("jump", 0));
    // The same name in capitals must end in the handle of "jump" and not compile the script a
    // second time.
    jump2.animscript = static_cast<uint16_t>(Scr_InternGameString("JUMP", 0));
    mantle.animscript = static_cast<uint16_t>(Scr_InternGameString("mantle", 0));
    plain.type = 1;  // not the start of a traversal: its name is never read
    plain.animscript = static_cast<uint16_t>(Scr_InternGameString("absent", 0));
    // A name the level's file data already holds is not loaded again.
    cached.animscript = static_cast<uint16_t>(Scr_InternGameString("cached", 0));
    // The number 4321 is a marker stored in place of a real handle. No script file named "cached"
    // exists, so an attempt to load it would raise an error instead of returning the marker.
    Hunk_StoreFileData(FILEDATA_TRAVERSE_SCRIPT, "cached", reinterpret_cast<void *>(intptr_t{4321}),
                       Hunk_AllocLowBlock);
    // The position is printed in the error line, and these values show its format: a fraction is
    // kept, while whole numbers appear without decimals, as "1.5 -2 64".
    unnamed.origin[0] = 1.5f;
    unnamed.origin[1] = -2.0f;
    unnamed.origin[2] = 64.0f;

    PrintCapture capture;
    for (pathnode *node : {&jump1, &jump2, &mantle, &unnamed, &plain, &cached})
        G_LoadTraverseAnimScript(0, node);
    const std::string printed = capture.Text();
    EXPECT_NE(jump1.animscriptHandle, 0);
    EXPECT_EQ(jump2.animscriptHandle, jump1.animscriptHandle);
    EXPECT_NE(mantle.animscriptHandle, 0);
    EXPECT_NE(mantle.animscriptHandle, jump1.animscriptHandle);
    // The level's file data keeps the handle itself as the pointer value, filed under the script
    // name. This is how a second node finds it.
    EXPECT_EQ(reinterpret_cast<intptr_t>(Hunk_LookupFileData(FILEDATA_TRAVERSE_SCRIPT, "jump")),
              jump1.animscriptHandle);
    EXPECT_EQ(cached.animscriptHandle, 4321);
    EXPECT_EQ(plain.type, 1);
    EXPECT_EQ(plain.animscriptHandle, 0);
    // A node without a name is only reported and turned into a bad node, and loading goes on. A
    // name whose script is missing ends the map, as the cases below show.
    EXPECT_EQ(unnamed.type, NODE_TYPE_BAD);
    EXPECT_EQ(unnamed.animscriptHandle, 0);
    EXPECT_NE(printed.find("ERROR: Pathnode (Begin) at (1.5 -2 64) has no animscript specified\n"), std::string::npos)
        << printed;
    EXPECT_EQ(jump1.type, NODE_TYPE_BEGIN);

    // Missing scripts and functions, and names that are no script names.
    const std::string longName(40, 'x');
    // The third name would lead to the game type's script, which exists and has a "main", so its
    // refusal comes from the name and not from a missing file. The last path has 29 + 40 = 69
    // characters.
    const struct
    {
        std::string name;
        std::string message;
    } bad[] = {
        {"absent", "\025Could not find script 'maps/mp/animscripts/traverse/absent'"},
        {"nomain", "\025Could not find label 'main' in script 'maps/mp/animscripts/traverse/nomain'"},
        {"../../gametypes/tdm", "\025Script name '../../gametypes/tdm' is not a relative path"},
        {longName, "\025Script path 'maps/mp/animscripts/traverse/" + longName + "' is longer than 63 characters"},
    };
    for (const auto &c : bad)
    {
        SCOPED_TRACE(c.name);
        pathnode node = {};
        node.type = NODE_TYPE_BEGIN;
        node.animscript = static_cast<uint16_t>(Scr_InternGameString(c.name.c_str(), 0));
        const CapturedError error = Test_CaptureError([&] { G_LoadTraverseAnimScript(0, &node); });
        EXPECT_TRUE(error.raised);
        EXPECT_EQ(error.message, c.message);
    }
}

TEST_F(LevelScriptsTest, TheLevelThreadsRunInOrderAndTheCallbacksHearTheVotes)
{
    ScriptSet scripts = RequiredScripts();
    std::vector<ZipTestMember> files = ScriptFiles(scripts);
    for (ZipTestMember &file : files)
    {
        if (file.name == "maps/mp/gametypes/tdm.gsc")
        {
            // The list holds "tdm" only; without a name the answer is undefined.
            file.data = "main() { note(\"gametype main\", isvalidgametype(\"TDM\"), isvalidgametype(\"ctf\"),"
                        " isvalidgametype()); }\n";
        }
        if (file.name == "maps/mp/gametypes/_callbacksetup.gsc")
        {
            // The connect callback starts a thread that waits on the player for "vote" and only
            // afterwards for "call_vote". The second notification is heard only if the thread has
            // been woken and has reached its second wait.
            file.data = "CodeCallback_StartGameType() { note(\"start callback\"); }\n"
                        "CodeCallback_PlayerConnect() { note(\"connect\"); self thread votes(); }\n"
                        "CodeCallback_PlayerDisconnect() { note(\"disconnect\"); }\n"
                        "votes() { self waittill(\"vote\", v); note(\"vote\", v);"
                        " self waittill(\"call_vote\", a, b, c); note(\"call_vote\", a, b, c); }\n";
            // Each remaining callback notes its own name, so that starting an entry point later
            // tells which function it really holds.
            for (int i = 3; i < 10; i++)
                file.data += std::string(kCallbacks[i]) + "() { note(\"" + kCallbacks[i] + "\"); }\n";
        }
    }
    files.push_back({"maps/mp/mp_lvl.gsc", "main() { note(\"map main\"); }\n"});
    files.push_back({"maps/mp/gametypes/tdm.txt", "\"Team Deathmatch\" team\n"});
    Start(files);
    // The list is read from the files Start has just written and must stand before the game type's
    // main runs, as that asks isvalidgametype.
    G_BuildGameTypeList();
    ASSERT_FALSE(LoadPass().raised);
    Scr_CreateLevelObjects(0);

    // The order under test: game type main, map main, start callback, and only then a player. The
    // notes are compared as one list, so a swap or a thread run twice fails.
    G_RunGameTypeMain();
    G_RunLevelMain();
    G_RunStartGameTypeCallback();
    gentity *player = GamePlayer(3);
    G_RunPlayerConnectCallback(player);
    // The woken thread goes on with the waiting threads of the frame.
    G_NotifyVote(player, "yes");
    Scr_RunWaitingThreads(0);
    G_NotifyCallVote(player, "map", "mp_other", "Map mp_other");
    Scr_RunWaitingThreads(0);
    G_RunPlayerDisconnectCallback(player);
    const std::vector<std::string> expected = {
        "gametype main 1 0 undefined",         "map main",   "start callback", "connect", "vote yes",
        "call_vote map mp_other Map mp_other", "disconnect",
    };
    EXPECT_EQ(g_notes, expected);

    // The damage, kill and last-stand callbacks each keep their own function.
    g_notes.clear();
    // The entry points below are listed in the order of kCallbacks from index 3 on, because the
    // notes are compared with that tail. The caller owns the handle of a started thread and
    // releases it at once.
    const LevelScriptEntryPoints &points = g_scriptEntryPoints;
    for (int32_t callback : {points.playerDamage, points.playerKilled, points.actorDamage, points.actorKilled,
                             points.vehicleDamage, points.vehicleRadiusDamage, points.playerLastStand})
        Scr_ReleaseThreadHandle(Scr_StartLevelThread(0, callback, 0), 0);
    EXPECT_EQ(g_notes, std::vector<std::string>(std::begin(kCallbacks) + 3, std::end(kCallbacks)));
}

// A field of the level object set by one callback is read by the next: the
// count the start callback defines and each connect raises (written both as
// "++" and as a read then a store) and a field the first connect defines
// alone. A field no callback set reads as undefined: undefined + 1 is a
// runtime error which, with "developer" off, leaves undefined and lets the
// thread go on, so a count never started stays undefined for every player.
TEST_F(LevelScriptsTest, ALevelFieldSetByOneCallbackIsReadByTheNext)
{
    std::vector<ZipTestMember> files = ScriptFiles(RequiredScripts());
    for (ZipTestMember &file : files)
    {
        if (file.name == "maps/mp/gametypes/_callbacksetup.gsc")
        {
            file.data =
                "CodeCallback_StartGameType() { level.joined = 0; level.total = 10; }\n"
                "CodeCallback_PlayerConnect() { level.joined++; level.total = level.total + 1;"
                " if (level.joined == 1) level.first = level.total;"
                " level.missing = level.missing + 1; note(level.joined, level.total, level.first, level.missing); }\n"
                "CodeCallback_PlayerDisconnect() {}\n";
            // The other callbacks must be defined even when empty, since the load pass ends the
            // map over a missing one.
            for (int i = 3; i < 10; i++)
                file.data += std::string(kCallbacks[i]) + "() {}\n";
        }
    }
    files.push_back({"maps/mp/gametypes/tdm.txt", "\"Team Deathmatch\" team\n"});
    Start(files);
    G_BuildGameTypeList();
    ASSERT_FALSE(LoadPass().raised);
    Scr_CreateLevelObjects(0);

    G_RunStartGameTypeCallback();
    {
        PrintCapture quiet;
        // The client numbers are neither consecutive nor ascending, so a count taken from the
        // client number would not give 1, 2, 3.
        for (int clientNum : {3, 5, 1})
        {
            G_RunPlayerConnectCallback(GamePlayer(clientNum));
            Scr_RunFrame(0);
        }
    }
    // The start callback sets joined to 0 and total to 10. The first connect makes them 1 and 11
    // and stores 11 in "first"; the later ones raise them to 2 and 12, then 3 and 13, while
    // "first" stays 11.
    EXPECT_EQ(g_notes, (std::vector<std::string>{"1 11 11 undefined", "2 12 11 undefined", "3 13 11 undefined"}));
}

// --- The game-type list ---

// The list's entries as "name|description|teamBased".
std::vector<std::string> ListedGameTypes()
{
    // Reads only the entries below the count, in list order, and writes teamBased as a number, as
    // in "ctf|Capture the Flag|1".
    std::vector<std::string> entries;
    for (int i = 0; i < g_gameTypes.count; i++)
    {
        const GameTypeInfo &info = g_gameTypes.list[i];
        entries.push_back(std::string(info.name) + "|" + info.description + "|" + std::to_string(info.teamBased));
    }
    return entries;
}

// The search goes on one character after each hit, so overlapping matches count separately: "aa"
// occurs twice in "aaa".
size_t Occurrences(const std::string &text, const std::string &piece)
{
    size_t count = 0;
    for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1))
        count++;
    return count;
}

const std::string kTooMany = "Too many game type scripts found! Only loading the first 32\n";

TEST_F(LevelScriptsTest, TheFolderScanReadsEachScriptsDescriptionAndSkipsUnderscoreNames)
{
    const std::string longName(46, 'l');
    // The padding sets the size limit: "Big team" and 1016 spaces make 1024 bytes, which is
    // refused, while "Edge team" and 1014 spaces make 1023, which is still read. "big", "bare" and
    // "empty" get no description from a file and fall back on their own names.
    std::vector<ZipTestMember> files = {
        {"maps/mp/gametypes/_callbacksetup.gsc", "x() {}\n"},
        {"maps/mp/gametypes/_hidden.gsc", "main() {}\n"},
        {"maps/mp/gametypes/CTF.gsc", "main() {}\n"},
        {"maps/mp/gametypes/CTF.txt", "\"Capture the Flag\" TEAM\n"},
        {"maps/mp/gametypes/dm.gsc", "main() {}\n"},
        {"maps/mp/gametypes/dm.txt", "Deathmatch\n"},
        {"maps/mp/gametypes/big.gsc", "main() {}\n"},
        {"maps/mp/gametypes/big.txt", "Big team" + std::string(1024 - 8, ' ')},
        {"maps/mp/gametypes/edge.gsc", "main() {}\n"},
        {"maps/mp/gametypes/edge.txt", "Edge team" + std::string(1023 - 9, ' ')},
        {"maps/mp/gametypes/bare.gsc", "main() {}\n"},
        {"maps/mp/gametypes/empty.gsc", "main() {}\n"},
        {"maps/mp/gametypes/empty.txt", ""},
        {"maps/mp/gametypes/" + longName + ".gsc", "main() {}\n"},
    };
    Start(files);
    // Makes the list come from the game folder rather than from a zone.
    Test_UseFastFile(false);
    PrintCapture capture;
    G_BuildGameTypeList();
    const std::string printed = capture.Text();

    // The listing's order, with the names beginning with '_' and the name
    // that would not fit left out.
    char listing[4096];
    // The expected order is taken from the same kind of listing instead of being assumed. The
    // names lie one after another in the buffer, each ended by a zero, so the loop below steps by
    // the length plus one.
    const int listed = FS_GetFileList("maps/mp/gametypes", "gsc", false, listing, sizeof(listing));
    // The keys are in lower case because "CTF.gsc" is listed as "ctf.gsc". Files absent from this
    // table are the ones the scan must leave out.
    const std::map<std::string, std::string> entryOf = {
        {"ctf.gsc", "ctf|Capture the Flag|1"}, {"dm.gsc", "dm|Deathmatch|0"}, {"big.gsc", "big|big|0"},
        {"edge.gsc", "edge|Edge|1"},           {"bare.gsc", "bare|bare|0"},   {"empty.gsc", "empty|empty|0"},
    };
    std::vector<std::string> expected;
    std::string names;
    const char *name = listing;
    for (int i = 0; i < listed; i++, name += std::strlen(name) + 1)
    {
        names += std::string(name) + " ";
        if (entryOf.count(name))
            expected.push_back(entryOf.at(name));
    }
    // All six names must turn up in the listing; otherwise a short listing would shorten the
    // expectation with it and hide the loss.
    ASSERT_EQ(expected.size(), entryOf.size()) << names;
    EXPECT_EQ(ListedGameTypes(), expected) << printed;

    EXPECT_NE(printed.find("WARNING: GameType description file maps/mp/gametypes/big.txt is too big to load.\n"),
              std::string::npos)
        << printed;
    for (const char *name : {"bare", "empty"})
    {
        EXPECT_NE(printed.find(std::string("WARNING: Could not load GameType description file maps/mp/gametypes/") +
                               name + ".txt for gametype " + name + "\n"),
                  std::string::npos)
            << printed;
    }
    EXPECT_NE(printed.find("WARNING: Game type name " + longName + " is longer than 45 characters: it is left out\n"),
              std::string::npos)
        << printed;
    // Names that begin with '_' are skipped silently, unlike a name that is too long, which gets a
    // warning.
    EXPECT_EQ(printed.find("_hidden"), std::string::npos);

    // Names compare ignoring case, in the accessors and in the script function.
    EXPECT_TRUE(G_IsGameTypeKnown("ctf"));
    EXPECT_TRUE(G_IsGameTypeKnown("DM"));
    EXPECT_FALSE(G_IsGameTypeKnown("_hidden"));
    EXPECT_FALSE(G_IsGameTypeKnown("tdm"));
    EXPECT_STREQ(G_GameTypeDescription("Ctf"), "Capture the Flag");
    EXPECT_EQ(G_GameTypeDescription("sd"), nullptr);
}

TEST_F(LevelScriptsTest, ThirtyThreeGameTypesGiveThirtyTwoEntriesAndOneLine)
{
    // The same 33 game types go into the folder and into a zone, so one set of checks can serve
    // both sources.
    std::vector<ZipTestMember> folder;
    std::string zoneList;
    ZoneTestWriter zone;
    for (int i = 0; i < 33; i++)
    {
        char name[8];
        std::snprintf(name, sizeof(name), "gt%02d", i);
        folder.push_back({std::string("maps/mp/gametypes/") + name + ".gsc", "main() {}\n"});
        folder.push_back({std::string("maps/mp/gametypes/") + name + ".txt", std::string("Type") + name + "\n"});
        zone.AddRawFile(std::string("maps/mp/gametypes/") + name + ".txt", std::string("Type") + name + "\n");
        zoneList += std::string(name) + "\n";
    }
    zone.AddRawFile("maps/mp/gametypes/_gametypes.txt", zoneList);
    Start(folder);
    const std::string install = MakeTempFolder("glvlzone");
    // The zone file is written below this folder and looked up there, so the install directory is
    // set before the zones are loaded.
    Sys_SetInstallDirectory(install.c_str());
    PMem_Startup();
    ASSERT_TRUE(ZoneTest_WriteFile(ZoneTest_ZonePath(install, "gtzone"), zone.BuildFile()));
    const XZoneInfo info = {"gtzone", 8, 0};
    ASSERT_FALSE(Test_CaptureError([&] { DB_LoadZoneList(&info, 1, 0); }).raised);

    for (bool zones : {false, true})
    {
        SCOPED_TRACE(zones ? "zone" : "folder");
        Test_UseFastFile(zones);
        PrintCapture capture;
        G_BuildGameTypeList();
        const std::string printed = capture.Text();
        // The line is printed once and the list stops at 32, so "gt31" is the last entry and
        // "gt32" is unknown.
        EXPECT_EQ(Occurrences(printed, kTooMany), 1u) << printed;
        ASSERT_EQ(g_gameTypes.count, 32);
        EXPECT_STREQ(g_gameTypes.list[0].name, "gt00");
        EXPECT_STREQ(g_gameTypes.list[0].description, "Typegt00");
        EXPECT_STREQ(g_gameTypes.list[31].name, "gt31");
        EXPECT_FALSE(G_IsGameTypeKnown("gt32"));
    }
    // The fixture's TearDown knows nothing of zones, the install directory or this folder, so the
    // test puts them back itself.
    Test_UseFastFile(false);
    DB_UnloadAllZones();
    Sys_SetInstallDirectory("");
    RemoveTree(install);
}

TEST_F(LevelScriptsTest, TheZoneListKeepsItsOrderAndLeavesOutNamesThatAreNoFileNames)
{
    // "maps/mp/gametypes/" and a name of 45 characters make a script path of 63.
    const std::string longestName(45, 'n');
    const std::string longName(46, 'l');
    ZoneTestWriter zone;
    // Names are separated by spaces as well as line ends, and a quoted empty name counts as a name
    // and is refused. Of the nine names, four are kept: war, SD, koth and the one of 45
    // characters.
    zone.AddRawFile("maps/mp/gametypes/_gametypes.txt",
                    "war SD\n../evil\n" + longName + "\nkoth c:odd\n\"\"\nsub\\name\n" + longestName + "\n");
    // The word after the description marks a team game whatever its case, and the word following
    // it is ignored. "SD" has no second word and so is not team based.
    zone.AddRawFile("maps/mp/gametypes/war.txt", "\"Team War\" Team extra\n");
    zone.AddRawFile("maps/mp/gametypes/SD.txt", "\"Search and Destroy\"\n");
    // This description has no name in the list file, so it must not produce an entry.
    zone.AddRawFile("maps/mp/gametypes/big.txt", std::string(1024, 'b'));
    // The folder holds no game type, so the entries found below can come only from the zone.
    Start({});
    const std::string install = MakeTempFolder("glvlzone");
    Sys_SetInstallDirectory(install.c_str());
    PMem_Startup();
    ASSERT_TRUE(ZoneTest_WriteFile(ZoneTest_ZonePath(install, "gtlist"), zone.BuildFile()));
    const XZoneInfo info = {"gtlist", 8, 0};
    ASSERT_FALSE(Test_CaptureError([&] { DB_LoadZoneList(&info, 1, 0); }).raised);

    Test_UseFastFile(true);
    PrintCapture capture;
    G_BuildGameTypeList();
    const std::string printed = capture.Text();
    const std::vector<std::string> expected = {"war|Team War|1", "sd|Search and Destroy|0", "koth|koth|0",
                                               longestName + "|" + longestName + "|0"};
    EXPECT_EQ(ListedGameTypes(), expected) << printed;
    EXPECT_NE(printed.find("WARNING: Could not load GameType description file maps/mp/gametypes/koth.txt for "
                           "gametype koth\n"),
              std::string::npos)
        << printed;
    for (const char *name : {"../evil", "c:odd", "", "sub\\name"})
    {
        EXPECT_NE(printed.find(std::string("WARNING: Game type name '") + name +
                               "' is not a safe file name: it is left out\n"),
                  std::string::npos)
            << name << "\n"
            << printed;
    }
    EXPECT_NE(printed.find("WARNING: Game type name " + longName + " is longer than 45 characters: it is left out\n"),
              std::string::npos);
    // Entries past the count stay zero.
    EXPECT_EQ(g_gameTypes.list[4].name[0], 0);

    // A too-big description and a list without _gametypes.txt.
    ZoneTestWriter second;
    second.AddRawFile("maps/mp/gametypes/_gametypes.txt", "big\n");
    second.AddRawFile("maps/mp/gametypes/big.txt", std::string(1024, 'b'));
    // The first zone has to go, or its own _gametypes.txt would still be loaded beside the new
    // one.
    DB_UnloadAllZones();
    ASSERT_TRUE(ZoneTest_WriteFile(ZoneTest_ZonePath(install, "gtbig"), second.BuildFile()));
    const XZoneInfo bigInfo = {"gtbig", 8, 0};
    ASSERT_FALSE(Test_CaptureError([&] { DB_LoadZoneList(&bigInfo, 1, 0); }).raised);
    {
        PrintCapture big;
        G_BuildGameTypeList();
        EXPECT_NE(big.Text().find("WARNING: GameType description file maps/mp/gametypes/big.txt is too big to load.\n"),
                  std::string::npos);
    }
    // The list is built from scratch each time: the four entries of the first zone are gone, and
    // the description of 1024 bytes gives way to the name.
    EXPECT_EQ(ListedGameTypes(), std::vector<std::string>{"big|big|0"});
    DB_UnloadAllZones();
    {
        PrintCapture quiet;
        G_BuildGameTypeList();
    }
    // Without a list file the count falls to 0 and "big" does not linger from the previous build.
    EXPECT_EQ(g_gameTypes.count, 0);
    Test_UseFastFile(false);
    Sys_SetInstallDirectory("");
    RemoveTree(install);
}
}  // namespace
