// The built-in tables and their look-ups: developer marks, names within each
// table, the order in which the method tables are asked, and what compiled
// scripts make of the answers (a misspelt built-in, one look-up per name and
// load pass, the object checks of the methods).
#include "tests/game/g_core_fixture.h"
#include "tests/game/g_script_fixture.h"

#include "game/g_scr_local.h"

#include "ai/ai.h"
#include "filesystem/filesystem.h"
#include "tests/support/fs_test_base.h"
#include "tests/support/server_process.h"
#include "vehicles/vehicles.h"

#include <cstring>
#include <filesystem>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace
{
// Taking the table by reference to an array lets the compiler deduce both the handler type and the
// row count, so one helper serves the function table and the method tables. The result is a set:
// the order of rows is lost and a repeated name counts once.
template <typename Handler, int Count>
std::set<std::string> DeveloperNames(const BuiltinDef<Handler> (&table)[Count])
{
    std::set<std::string> names;
    for (const auto &row : table)
    {
        if (row.developer)
            names.insert(row.name);
    }
    return names;
}

// The look-up takes the address of the name pointer because it may redirect it to the table's own
// copy. The local variable absorbs that change, so callers can pass a literal and keep their own
// pointer.
BuiltinFunctionHandler Function(const char *name, int *developer)
{
    const char *text = name;
    return G_FindScriptFunction(&text, developer);
}

// The counterpart of Function for methods, with the same local pointer. This goes through the full
// chain of method tables, unlike the finders for single tables that later tests compare it with.
BuiltinMethodHandler Method(const char *name, int *developer)
{
    const char *text = name;
    return G_FindScriptMethod(&text, developer);
}

// The function table holds the game's 267 function names, each once, in this
// order; the method tables their row counts.
TEST(BuiltinTables, TheTablesHoldTheGamesNames)
{
    // The list is compared as a sequence, so a built-in that is added, removed or merely moved in
    // the table needs the same change here, in the same position.
    const char *const functionNames[] = {"createprintchannel",
                                         "setprintchannel",
                                         "print",
                                         "println",
                                         "iprintln",
                                         "iprintlnbold",
                                         "print3d",
                                         "line",
                                         "linelist",
                                         "getreflectionlocs",
                                         "getreflectionorigin",
                                         "logstring",
                                         "bbprint",
                                         "getent",
                                         "getentarray",
                                         "getnode",
                                         "getnodearray",
                                         "getallnodes",
                                         "getatrloaded",
                                         "findanimbyname",
                                         "spawn",
                                         "spawncollision",
                                         "spawnvehicle",
                                         "spawnplane",
                                         "spawnturret",
                                         "precacheturret",
                                         "spawnstruct",
                                         "spawnhelicopter",
                                         "assert",
                                         "assertex",
                                         "assertmsg",
                                         "isdefined",
                                         "isstring",
                                         "isalive",
                                         "getdvar",
                                         "getdvarint",
                                         "getdvarfloat",
                                         "setdvar",
                                         "gettime",
                                         "getentbynum",
                                         "getweaponmodel",
                                         "getanimlength",
                                         "animhasnotetrack",
                                         "getnotetracktimes",
                                         "getbrushmodelcenter",
                                         "objective_add",
                                         "objective_delete",
                                         "objective_state",
                                         "objective_icon",
                                         "objective_position",
                                         "objective_onentity",
                                         "objective_current",
                                         "missile_createattractorent",
                                         "missile_createattractororigin",
                                         "missile_createrepulsorent",
                                         "missile_createrepulsororigin",
                                         "missile_deleteattractor",
                                         "bullettrace",
                                         "bullettracepassed",
                                         "sighttracepassed",
                                         "physicstrace",
                                         "playerphysicstrace",
                                         "getmovedelta",
                                         "getangledelta",
                                         "getnorthyaw",
                                         "randomint",
                                         "randomfloat",
                                         "randomintrange",
                                         "randomfloatrange",
                                         "sin",
                                         "cos",
                                         "tan",
                                         "asin",
                                         "acos",
                                         "atan",
                                         "int",
                                         "abs",
                                         "min",
                                         "max",
                                         "floor",
                                         "ceil",
                                         "sqrt",
                                         "vectorfromlinetopoint",
                                         "pointonsegmentnearesttopoint",
                                         "distance",
                                         "distance2d",
                                         "distancesquared",
                                         "length",
                                         "lengthsquared",
                                         "closer",
                                         "vectordot",
                                         "vectorcross",
                                         "vectornormalize",
                                         "vectortoangles",
                                         "vectorlerp",
                                         "anglestoup",
                                         "anglestoright",
                                         "anglestoforward",
                                         "combineangles",
                                         "angleclamp180",
                                         "absangleclamp180",
                                         "issubstr",
                                         "getsubstr",
                                         "tolower",
                                         "strtok",
                                         "musicplay",
                                         "musicstop",
                                         "soundfade",
                                         "ambientplay",
                                         "ambientstop",
                                         "precachemodel",
                                         "precacheshellshock",
                                         "precacheitem",
                                         "precacheshader",
                                         "precachestring",
                                         "precacherumble",
                                         "loadfx",
                                         "playfx",
                                         "playfxontag",
                                         "playloopedfx",
                                         "spawnfx",
                                         "triggerfx",
                                         "physicsexplosionsphere",
                                         "physicsexplosioncylinder",
                                         "physicsjolt",
                                         "setexpfog",
                                         "setvolfog",
                                         "setculldist",
                                         "grenadeexplosioneffect",
                                         "radiusdamage",
                                         "setplayerignoreradiusdamage",
                                         "getnumparts",
                                         "getpartname",
                                         "earthquake",
                                         "newhudelem",
                                         "newclienthudelem",
                                         "newteamhudelem",
                                         "newscorehudelem",
                                         "newsquadhudelem",
                                         "newdebughudelem",
                                         "resettimeout",
                                         "weaponfiretime",
                                         "isweaponcliponly",
                                         "isweapondetonationtimed",
                                         "weaponclipsize",
                                         "weaponissemiauto",
                                         "weaponisboltaction",
                                         "weapontype",
                                         "weaponclass",
                                         "weaponmountable",
                                         "weaponinventorytype",
                                         "weaponstartammo",
                                         "weaponmaxammo",
                                         "weaponaltweaponname",
                                         "isplayer",
                                         "isplayernumber",
                                         "setwinningplayer",
                                         "setwinningteam",
                                         "announcement",
                                         "clientannouncement",
                                         "getteamscore",
                                         "setteamscore",
                                         "setclientnamemode",
                                         "updateclientnames",
                                         "getteamplayersalive",
                                         "objective_team",
                                         "objective_squad",
                                         "clear_objective_squad",
                                         "artilleryiconlocation",
                                         "logprint",
                                         "worldentnumber",
                                         "obituary",
                                         "obituary_squad",
                                         "reviveobituary",
                                         "positionwouldtelefrag",
                                         "boundswouldtelefrag",
                                         "getstarttime",
                                         "precachemenu",
                                         "precachestatusicon",
                                         "precacheheadicon",
                                         "precachelocationselector",
                                         "map_restart",
                                         "exitlevel",
                                         "addtestclient",
                                         "makedvarserverinfo",
                                         "setarchive",
                                         "allclientsprint",
                                         "clientprint",
                                         "mapexists",
                                         "isvalidgametype",
                                         "matchend",
                                         "setplayerteamrank",
                                         "sendranks",
                                         "endparty",
                                         "setteamradar",
                                         "getteamradar",
                                         "getassignedteam",
                                         "iscollectors",
                                         "issquadleader",
                                         "getplayersquad",
                                         "getplayersquadid",
                                         "leavesquad",
                                         "createsquad",
                                         "joinsquad",
                                         "locksquad",
                                         "unlocksquad",
                                         "recordplayerstats",
                                         "setvotestring",
                                         "setvotetime",
                                         "setvoteyescount",
                                         "setvotenocount",
                                         "openfile",
                                         "closefile",
                                         "fprintln",
                                         "fprintfields",
                                         "freadln",
                                         "fgetarg",
                                         "kick",
                                         "ban",
                                         "map",
                                         "playrumbleonposition",
                                         "playrumblelooponposition",
                                         "stopallrumbles",
                                         "soundexists",
                                         "issplitscreen",
                                         "setminimap",
                                         "setmapcenter",
                                         "setgameendtime",
                                         "getarraykeys",
                                         "searchforonlinegames",
                                         "quitlobby",
                                         "quitparty",
                                         "startparty",
                                         "startprivatematch",
                                         "visionsetnaked",
                                         "visionsetnight",
                                         "tablelookup",
                                         "tablelookupistring",
                                         "endlobby",
                                         "clientsysregister",
                                         "clientsyssetstate",
                                         "isai",
                                         "getaitriggerflags",
                                         "getmaxvehicles",
                                         "disabledestructiblepieces",
                                         "enablealldestructiblepieces",
                                         "createdynentandlaunch",
                                         "collisiontestpointsinsphere",
                                         "collisiontestpointsincylinder",
                                         "collisiontestpointsinpill",
                                         "collisiontestpointsincone",
                                         "collisiontestpointsinbox",
                                         "qsortscoredspawnpointsascending",
                                         "matrix4x4transformpoints",
                                         "setspawnpointrandomvariation",
                                         "clearspawnpoints",
                                         "addspawnpoints",
                                         "getsortedspawnpoints",
                                         "clearspawnpointsbaseweight",
                                         "setspawnpointsbaseweight",
                                         "isspawnpointvisible",
                                         "addsphereinfluencer",
                                         "addcylinderinfluencer",
                                         "removeinfluencer",
                                         "enableinfluencer",
                                         "setinfluencerteammask",
                                         "setdebugsideswitch"};
    const std::vector<std::string> expected(std::begin(functionNames), std::end(functionNames));
    std::vector<std::string> held;
    // Names are copied out in table order, without sorting, so that the comparison below sees a
    // swapped pair of rows as well as a missing one.
    for (const auto &row : scriptFunctionTable)
        held.push_back(row.name);
    EXPECT_EQ(held, expected);
    // For the method tables only the sizes are fixed here. A renamed row would pass these checks,
    // while a row added or removed changes the count and must be matched by a new number.
    EXPECT_EQ(std::size(playerMethodTable), 92u);
    EXPECT_EQ(std::size(scriptMoverMethodTable), 18u);
    EXPECT_EQ(std::size(hudElemMethodTable), 23u);
    EXPECT_EQ(std::size(entityMethodTable), 135u);
}

TEST(BuiltinTables, DeveloperMarksAreThoseOfTheTables)
{
    // Compared as sets, so the order is free, but the match is exact both ways: a name that loses
    // its mark fails, and so does one that gains it.
    EXPECT_EQ(DeveloperNames(scriptFunctionTable), (std::set<std::string>{"createprintchannel",
                                                                          "setprintchannel",
                                                                          "print",
                                                                          "println",
                                                                          "print3d",
                                                                          "line",
                                                                          "linelist",
                                                                          "getreflectionlocs",
                                                                          "getreflectionorigin",
                                                                          "assert",
                                                                          "assertex",
                                                                          "assertmsg",
                                                                          "getentbynum",
                                                                          "openfile",
                                                                          "closefile",
                                                                          "fprintln",
                                                                          "fprintfields",
                                                                          "freadln",
                                                                          "fgetarg",
                                                                          "setdebugsideswitch"}));
    EXPECT_EQ(DeveloperNames(entityMethodTable), (std::set<std::string>{"getentnum"}));
    // These marks are in the table only. The method look-up reports mover methods as ordinary, so
    // devaddpitch is marked here and yet expected with developer 0 in the look-up tests below.
    EXPECT_EQ(DeveloperNames(scriptMoverMethodTable),
              (std::set<std::string>{"devaddpitch", "devaddyaw", "devaddroll"}));
    // An empty set means that no row is marked. The look-up passes on no mark from these two
    // tables, so a mark set there would have no effect on what it reports.
    EXPECT_TRUE(DeveloperNames(playerMethodTable).empty());
    EXPECT_TRUE(DeveloperNames(hudElemMethodTable).empty());
}

// Every row is the first of its name in its table, and the look-ups reach it:
// a function with its developer mark, a method of the player, mover and hud
// element tables as ordinary, an entity method with its mark.  No method
// table hides a row of a later one.
template <typename Handler, int Count>
void ExpectEveryRowReached(const BuiltinDef<Handler> (&table)[Count], bool marksReported, const char *tableName)
{
    // Collects the names seen so far in this table only; the same name in two different tables is
    // allowed and is handled by other tests.
    std::set<std::string> names;
    for (const auto &row : table)
    {
        // The second member of insert's result is false when the name was already there, so the
        // repeated row is the one reported.
        EXPECT_TRUE(names.insert(row.name).second) << tableName << " holds " << row.name << " twice";
        // Checked before the look-up, because a null handler in the row would compare equal to a
        // failed look-up and pass. The ASSERT leaves just this helper, so the caller still goes on
        // to its next table.
        ASSERT_NE(row.handler, nullptr) << row.name;
        // 7 is neither of the two values the look-ups report, so a look-up that forgets to write
        // the flag is caught below.
        int developer = 7;
        // The choice is made at compile time from the row's handler type. In a template the branch
        // not taken is discarded, so each table is compared only with the look-up that returns its
        // own kind of handler.
        if constexpr (std::is_same_v<Handler, BuiltinFunctionHandler>)
            EXPECT_EQ(Function(row.name, &developer), row.handler) << row.name;
        else
            EXPECT_EQ(Method(row.name, &developer), row.handler) << tableName << " " << row.name;
        // With marksReported false the flag must be 0 even where the row is marked. For devaddyaw
        // the row holds a mark, but the look-up has to report 0.
        EXPECT_EQ(developer, marksReported ? row.developer : 0) << tableName << " " << row.name;
    }
}

TEST(BuiltinTables, EveryRowIsReachedByItsNameWithTheMarkTheLookupReports)
{
    // The boolean records a difference in the look-ups, not in the tables: marks are passed on for
    // functions and entity methods, while player, mover and hud element methods come back as
    // ordinary. A new method table needs a line here with the value that fits its finder.
    ExpectEveryRowReached(scriptFunctionTable, true, "functions");
    ExpectEveryRowReached(playerMethodTable, false, "player");
    ExpectEveryRowReached(scriptMoverMethodTable, false, "mover");
    ExpectEveryRowReached(hudElemMethodTable, false, "hud element");
    ExpectEveryRowReached(entityMethodTable, true, "entity");
}

// Pins a sample of names to the table that must answer them. Each name is asked through the full
// look-up and through one table's finder, and both have to give the same handler.
TEST(BuiltinTables, LookupOrderOverTheMethodTables)
{
    using Finder = BuiltinMethodHandler (*)(const char *);
    // These finders take just the name and have no way to return a developer mark, which is why
    // the rows that use them expect 0. The entity finder has another signature and is therefore
    // represented by null.
    const Finder player = G_FindPlayerMethod, mover = G_FindMoverMethod, vehicle = VEH_FindScriptMethod,
                 hud = G_FindHudElemMethod, helicopter = G_FindHelicopterMethod, actor = G_FindActorMethod;
    // Some names were picked because they exist more than once: iprintln and logstring are
    // functions too, and setspeed is also a helicopter method. The developer column is what the
    // full look-up reports, not what the table row holds.
    const struct
    {
        const char *name;
        Finder table;  // null: the entity table
        int developer;
    } cases[] = {
        {"giveweapon", player, 0},
        {"finishplayerdamage", player, 0},
        {"iprintln", player, 0},
        {"moveto", mover, 0},
        {"devaddpitch", mover, 0},
        {"physicslaunch", mover, 0},
        {"setspeed", vehicle, 0},
        {"getspeedmph", vehicle, 0},
        {"finishvehicledamage", vehicle, 0},
        {"settext", hud, 0},
        {"setwargamedata", hud, 0},
        {"freehelicopter", helicopter, 0},
        {"setdamagestage", helicopter, 0},
        {"startcoverarrival", actor, 0},
        {"finishactordamage", actor, 0},
        {"getentnum", nullptr, 1},
        {"attach", nullptr, 0},
        {"launchbomb", nullptr, 0},
        {"setlightexponent", nullptr, 0},
        {"logstring", nullptr, 0},
        {"playsoundtoteam", nullptr, 0},
    };
    for (const auto &c : cases)
    {
        int developer = 7;
        const BuiltinMethodHandler handler = Method(c.name, &developer);
        // A separate flag takes the entity finder's mark, so that this second call cannot
        // overwrite the value under test in developer.
        int entityDeveloper = 0;
        // A null table picks the entity finder. For getentnum that is the path taken, and the full
        // look-up must also report its mark of 1; giveweapon goes to the player finder and expects
        // 0.
        const BuiltinMethodHandler expected = c.table ? c.table(c.name) : G_FindEntityMethod(c.name, &entityDeveloper);
        // Needed beside the next check: if both look-ups missed, two nulls would compare equal and
        // a lost name would go unnoticed.
        EXPECT_NE(handler, nullptr) << c.name;
        EXPECT_EQ(handler, expected) << c.name;
        EXPECT_EQ(developer, c.developer) << c.name;
    }
}

TEST(BuiltinTables, NamesThatSeveralTablesHold)
{
    // The helicopter names the vehicle table also holds resolve to the vehicle
    // rows, whose handlers the helicopter rows share.
    for (const char *name : {"setspeed", "setvehicleteam", "clearturrettarget"})
    {
        int developer = 0;
        // Shows which row the chain answers with when both tables know the name.
        EXPECT_EQ(Method(name, &developer), VEH_FindScriptMethod(name)) << name;
        // Both tables lead to the same handler for these names, so the order in which the two are
        // asked makes no difference to a script that calls them. Giving the helicopter rows
        // handlers of their own would break that.
        EXPECT_EQ(G_FindHelicopterMethod(name), VEH_FindScriptMethod(name)) << name;
    }
    // The six names that are a function and a method are two built-ins each.
    for (const char *name : {"iprintln", "iprintlnbold", "spawn", "radiusdamage", "clientsyssetstate", "logstring"})
    {
        int developer = 0;
        const BuiltinFunctionHandler function = Function(name, &developer);
        const BuiltinMethodHandler method = Method(name, &developer);
        // Both handlers are required before they are compared, since one null and one valid
        // pointer would differ as well and make the last check pass for the wrong reason.
        ASSERT_NE(function, nullptr) << name;
        ASSERT_NE(method, nullptr) << name;
        // The casts bring the two handlers to a common type, as functions and methods have
        // separate handler types that need not be comparable directly.
        EXPECT_NE(reinterpret_cast<void *>(function), reinterpret_cast<void *>(method)) << name;
    }
    int developer = 0;
    // The pair of checks rules out the entity table as the source of the answer: the full look-up
    // finds a handler, while the entity table by itself has none.
    EXPECT_NE(Method("iprintln", &developer), G_FindEntityMethod("iprintln", &developer));
    EXPECT_EQ(G_FindEntityMethod("iprintln", &developer), nullptr) << "a player method only";
}

TEST(BuiltinTables, AnUnknownNameHasNoHandler)
{
    // Near misses on purpose: one letter too many, a capital letter, a doubled letter, the empty
    // name and a trailing blank. They show that the look-ups match the whole name exactly and do
    // not fold case, trim blanks or accept a prefix.
    for (const char *name : {"weaponfiretimes", "Weaponfiretime", "getdvarr", "", "setspeed "})
    {
        // Preset to a value that no look-up writes, so that the checks can tell an untouched flag
        // from one set to 0.
        int developer = 7;
        EXPECT_EQ(Function(name, &developer), nullptr) << name;
        EXPECT_EQ(developer, 7) << "a function miss leaves the flag as it was";
        // Preset again, so that the method check does not depend on what the function look-up did
        // with the flag.
        developer = 7;
        EXPECT_EQ(Method(name, &developer), nullptr) << name;
        // The two look-ups differ on a miss. After a failed function look-up the caller's flag
        // still holds 7, and after a failed method look-up it holds 0, so a caller should go by
        // the null handler and not by the flag.
        EXPECT_EQ(developer, 0) << "a method miss reports an ordinary name";
    }
    // A table's copy of the name is handed back with the handler.
    char asked[] = "weaponfiretime";
    // This calls the look-up directly and not through Function, because the wrapper would hide the
    // change to the pointer.
    const char *text = asked;
    int developer = 7;
    const BuiltinFunctionHandler handler = G_FindScriptFunction(&text, &developer);
    EXPECT_NE(handler, nullptr);
    EXPECT_EQ(developer, 0);
    // Compares addresses, not characters: the caller's array and the table hold equal text, so
    // only the pointer shows which copy came back. The next check confirms that the text is still
    // the same.
    EXPECT_NE(text, asked) << "the table's own copy, not the caller's text";
    EXPECT_STREQ(text, "weaponfiretime");
}

TEST(BuiltinTables, TestLookupsAreAskedFirstAndFallBackToTheTables)
{
    // Static, so that the look-up below can use it without a capture. A lambda that captures
    // cannot be converted to the plain function pointer that is passed here.
    static void (*const testFunction)() = [] {};
    // The replacement sets the mark to 1 for whatever name it is asked, and has a handler for
    // getdvar alone. As getdvar carries no mark in the game's table, a reported 1 must have come
    // from here.
    G_SetTestBuiltinLookups(
        [](const char *name, int *developer) -> void * {
            *developer = 1;
            // strcmp yields non-zero for a different name, so the null branch is the one for names
            // that do not match.
            return std::strcmp(name, "getdvar") ? nullptr : reinterpret_cast<void *>(testFunction);
        },
        nullptr);
    int developer = 0;
    EXPECT_EQ(Function("getdvar", &developer), testFunction);
    EXPECT_EQ(developer, 1);
    developer = 0;
    // getdvarint differs from getdvar only by its ending. The test look-up declines it, and a
    // handler still comes back, so a null from the test look-up means not mine and does not end
    // the search.
    EXPECT_NE(Function("getdvarint", &developer), nullptr) << "a test miss goes on to the tables";
    // The look-ups are global state. Left in place, this one would go on answering getdvar with a
    // function that does nothing in whatever runs next.
    G_SetTestBuiltinLookups(nullptr, nullptr);
    EXPECT_NE(Function("getdvar", &developer), testFunction);
}

// --- Compiled scripts --------------------------------------------------------------

// What the scripts log ("tablelog(text)"), the look-ups the compiler made by
// name, and "testhudelem()", which yields hud element 0.
std::vector<std::string> g_tableLog;
// Counts each request by name. Reading a name that was never asked gives 0, because the map's
// operator creates the entry on the spot.
std::map<std::string, int> g_functionAsks;

// Stores the first argument as a std::string, a copy that stays valid after the script's own
// string is released.
void TableLog() { g_tableLog.emplace_back(Scr_ArgString(0, 0)); }
// Gives scripts an object that is not an ordinary entity. Hud element methods accept it, while
// entity and player methods must refuse it with "not an entity".
void TestHudElem() { Scr_PushEntity(0, 1, 0, 0); }

// Counts before it compares, so names it does not answer are counted as well. That is how requests
// for getdvar are seen even though the game's table supplies the handler.
void *CountingLookup(const char *name, int *)
{
    g_functionAsks[name]++;
    if (!std::strcmp(name, "tablelog"))
        return reinterpret_cast<void *>(&TableLog);
    if (!std::strcmp(name, "testhudelem"))
        return reinterpret_cast<void *>(&TestHudElem);
    return nullptr;
}

// Lets a test write script sources, compile them in load passes and run their functions. The
// fixture keeps track of whether a pass is open, so that passes never nest and one left open by a
// test is closed in TearDown.
class BuiltinScriptTest : public GameCoreTest
{
protected:
    void SetUp() override
    {
        GameCoreTest::SetUp();
        if (!Scr_IsInstanceActive(0))
            Scr_CreateLevelObjects(0);
        g_tableLog.clear();
        g_functionAsks.clear();
        ASSERT_TRUE(mod_.Mount("gtables"));
        G_SetTestBuiltinLookups(CountingLookup, nullptr);
    }

    void TearDown() override
    {
        // Closes a pass that the test left open, while the mod and the game state below it still
        // exist; when none is open it does nothing.
        EndPass();
        // RunOn and the compile error test switch developer settings on. They are global, so they
        // are put back here for the tests that follow.
        Scr_ApplyDeveloperSettings(false, false, false, 0);
        mod_.Unmount();
        GameCoreTest::TearDown();
    }

    // Adds the extension, so tests use the same bare name here and for Scr_ReadAndCompileScript.
    void Source(const char *name, const std::string &text) { mod_.Write(std::string(name) + ".gsc", text); }

    // Ends a pass that is still open before starting another, so a test may call this repeatedly
    // without pairing it with EndPass.
    void BeginPass()
    {
        EndPass();
        Scr_BeginLoadScripts(0, 1);
        passOpen_ = true;
    }

    void EndPass()
    {
        // Makes a second call harmless, which BeginPass and TearDown rely on, as both call this
        // without knowing the state.
        if (!passOpen_)
            return;
        // Cleared before the work is done, so that if ending the pass fails halfway TearDown does
        // not try to end the same pass again.
        passOpen_ = false;
        GameScriptMod::MakeClassObjects();
        GameScriptMod::EndPass();
    }

    // Runs the code as a thread of the entity, with script errors reported
    // (so that one ends the run with its message).
    CapturedError RunOn(int offset, int entnum)
    {
        // Run errors have to be reported here, or a failed method check would not end the run with
        // a message to compare.
        Scr_ApplyDeveloperSettings(true, false, true, 0);
        // Holds back what the run prints, so that expected script errors do not fill the test's
        // output.
        PrintCapture quiet;
        // The thread handle is released as soon as the start returns. Callers read g_tableLog
        // right after this, so the functions run through here must finish without waiting; a
        // script that waited would have logged nothing yet.
        return Test_CaptureError(
            [&] { Scr_ReleaseThreadHandle(Scr_StartEntityThread(0, entnum, 0, offset, 0, 0), 0); });
    }

    // Builds the complete text of a reported run error, not just its last line. RuntimeError("not
    // an entity") gives the header line, the console hint and then the message, which lets the
    // caller test for equality and so notice extra text.
    static std::string RuntimeError(const std::string &message)
    {
        return "\025script runtime error\n(see console for details)\n" + message;
    }

    GameScriptMod mod_;
    bool passOpen_ = false;
};

TEST_F(BuiltinScriptTest, AMisspeltBuiltinFailsTheCompileAtItsFileAndLine)
{
    Source("gtypo", "main()\n"
                    "{\n"
                    "    a = getdvarr(\"x\");\n"
                    "}\n");
    // Compile errors name their file and line while developer or logfile is on.
    Scr_ApplyDeveloperSettings(true, false, false, 0);
    BeginPass();
    // Must be alive before the compile starts, since part of the diagnosis may be printed and not
    // carried in the error.
    PrintCapture capture;
    // Both steps are inside the capture, so the test holds whether the unknown name is raised by
    // the compile or at the end of the load pass.
    const CapturedError error = Test_CaptureError([] {
        Scr_ReadAndCompileScript(0, "gtypo");
        Scr_EndScriptLoadPass(0);
    });
    const std::string printed = capture.Text();
    // The failed compile has already finished with this pass. Clearing the flag by hand keeps
    // TearDown from ending it a second time.
    passOpen_ = false;
    EXPECT_TRUE(error.raised);
    // Message and printed text are searched together, so the test does not depend on how the
    // diagnosis is divided between the two.
    EXPECT_NE((error.message + printed).find("unknown function"), std::string::npos) << error.message << printed;
    EXPECT_NE((error.message + printed).find("(file 'gtypo.gsc', line 3)"), std::string::npos)
        << error.message << printed;
}

TEST_F(BuiltinScriptTest, EachNameIsLookedUpOncePerLoadPass)
{
    // Each name occurs twice within one file, and getdvar once more in the second file, which
    // tests reuse both inside a script and between scripts of the same pass.
    Source("gonce", "main()\n"
                    "{\n"
                    "    a = getdvar(\"x\");\n"
                    "    b = getdvar(\"y\");\n"
                    "    tablelog(\"one\");\n"
                    "    tablelog(\"two\");\n"
                    "}\n");
    Source("gtwice", "main()\n"
                     "{\n"
                     "    c = getdvar(\"z\");\n"
                     "}\n");
    BeginPass();
    ASSERT_NE(Scr_ReadAndCompileScript(0, "gonce"), 0u);
    ASSERT_NE(Scr_ReadAndCompileScript(0, "gtwice"), 0u);
    // Three calls of getdvar in two files lead to a single request, so the answer is kept for the
    // whole pass and not for one file.
    EXPECT_EQ(g_functionAsks["getdvar"], 1);
    EXPECT_EQ(g_functionAsks["tablelog"], 1);
    EndPass();
    // Ending the pass is not enough: the scripts are unloaded too, so that gtwice is compiled anew
    // below and its name has to be resolved again.
    Scr_UnloadAllScripts(0);

    // The next load pass asks again.
    BeginPass();
    ASSERT_NE(Scr_ReadAndCompileScript(0, "gtwice"), 0u);
    // The counter was not reset, so 2 is the one request of the first pass plus one from this
    // pass. This pass is left open for TearDown to close.
    EXPECT_EQ(g_functionAsks["getdvar"], 2);
}

TEST_F(BuiltinScriptTest, MethodsCheckTheObjectTheyAreCalledOn)
{
    // Each function ends by logging "went on", which tells a run that got through from one that
    // was stopped. The first two call an entity method and a player method on a hud element, the
    // third a player method on self, and the last calls methods on objects of the right kind.
    Source("gchecks", "onhud()\n"
                      "{\n"
                      "    hud = testhudelem();\n"
                      "    hud getorigin();\n"
                      "    tablelog(\"went on\");\n"
                      "}\n"
                      "onplayerhud()\n"
                      "{\n"
                      "    hud = testhudelem();\n"
                      "    hud giveweapon(\"x\");\n"
                      "    tablelog(\"went on\");\n"
                      "}\n"
                      "asplayer()\n"
                      "{\n"
                      "    self giveweapon(\"x\");\n"
                      "    tablelog(\"went on\");\n"
                      "}\n"
                      "asentity()\n"
                      "{\n"
                      "    self getorigin();\n"
                      "    self setcandamage(0);\n"
                      "    hud = testhudelem();\n"
                      "    hud settext(\"x\");\n"
                      "    tablelog(\"went on\");\n"
                      "}\n");
    BeginPass();
    ASSERT_NE(Scr_ReadAndCompileScript(0, "gchecks"), 0u);
    std::map<std::string, int> offsets;
    for (const char *function : {"onhud", "onplayerhud", "asplayer", "asentity"})
    {
        // The offsets are looked up while the pass is open and kept, because the functions are run
        // only after it has ended.
        offsets[function] = Scr_FindScriptFunction(0, "gchecks", function);
        // 0 means that the function was not found; running that offset would make the later
        // failures hard to read.
        ASSERT_NE(offsets[function], 0) << function;
    }
    EndPass();
    // Fills the slots below 201, so that entity 200 exists as an ordinary entity; slot 1 is then
    // made a player, so both kinds are at hand.
    SpawnUntil(201);
    GamePlayer(1);

    // asplayer appears twice with the same code: on entity 200 it must be refused and on client 1
    // it must pass, so only the kind of entity can account for the difference. The refusals come
    // first, which also shows that good runs still work after the rebuild below.
    const struct
    {
        const char *function;
        int entnum;
        const char *error;  // null: none, and the script goes on
    } cases[] = {
        {"onhud", 200, "not an entity"},
        {"onplayerhud", 200, "not an entity"},
        {"asplayer", 200, "entity 200 is not a player"},
        {"asplayer", 1, nullptr},
        {"asentity", 200, nullptr},
    };
    for (const auto &c : cases)
    {
        // Emptied for each row, otherwise the line logged by one good run would be taken for
        // output of the next.
        g_tableLog.clear();
        const CapturedError error = RunOn(offsets[c.function], c.entnum);
        // Raised must equal expected in both directions, so an unexpected error in a good row
        // fails here as well as a missing one in a bad row.
        EXPECT_EQ(error.raised, c.error != nullptr) << c.function << " on " << c.entnum;
        if (c.error)
        {
            // Compared as a whole. For asplayer on 200 the text must end in "entity 200 is not a
            // player", so the number of the refused entity is tested too.
            EXPECT_EQ(error.message, RuntimeError(c.error)) << c.function;
            EXPECT_TRUE(g_tableLog.empty()) << "nothing after the raise runs";
            // The level's script objects went with the run; build them again.
            Scr_StopInstance(0, true);
            Scr_CreateLevelObjects(0);
            // The class objects are made again for each script class, after the level objects. The
            // scripts are not compiled again: the offsets found earlier are used for the remaining
            // rows, so this step must leave the compiled code in place.
            for (int classnum = 0; classnum < SCRIPT_CLASS_COUNT; classnum++)
                Scr_CreateClassObjects(0, classnum);
        }
        else
        {
            // Exactly one entry, so the function ran to its end once. For asentity this means that
            // both entity methods and the hud element method accepted their objects.
            EXPECT_EQ(g_tableLog, std::vector<std::string>{"went on"}) << c.function;
        }
    }
}
}  // namespace
