// The weapon, model, animation, trace and table queries, called from one
// script file with good and bad arguments: each value they give and each
// error text they raise; then the clip-size multiplier, the console lines
// some of them print, and the level's tag cache.
#include "tests/game/g_script_calls.h"
#include "tests/game/g_weapon_table.h"

#include "database/database.h"
#include "game/g_scr_local.h"
#include "game/g_entity_local.h"
#include "tools/writers/anim_file_writer.h"
#include "tools/writers/bsp_writer.h"
#include "tools/writers/zone_writer.h"
#include "universal/com_startup.h"
#include "universal/physicalmemory.h"
#include "universal/sys_services.h"

namespace
{

// The four numbers follow one another, and LoadWorld spawns entities up to the last of them. An
// entity added after MODELLESS_ENTITY needs that bound raised too.
constexpr int CUBE_ENTITY = 160;
constexpr int BRUSH_ENTITY = 161;
constexpr int TAGGED_ENTITY = 162;
constexpr int MODELLESS_ENTITY = 163;
// The contents the cube is linked with. Traces that ask for characters stop at it and the others
// pass through, as the trace cases show.
constexpr int PLAYER_CONTENTS = 0x2000000;

// "tagorigin(ent, tag, errors)": the tag's world origin from the level's tag
// cache, or undefined when the look-up gives 0.
void TagOrigin()
{
    // Takes its arguments from the script call by position: 0 is the entity, 1 the tag's name, and
    // 2 tells the look-up whether a failure raises an error (1) or just gives 0.
    gentity *ent = G_ScriptArgEntity(0);
    const uint32_t tag = Scr_ArgStringId(1, 0);
    if (!G_GetEntityTagMatrix(ent, tag, &level.tagCache, Scr_ArgInt(2, 0)))
        return;
    // Row 3 of the cached matrix is the origin. It is read from the cache and not worked out here,
    // so a stale cache shows up directly in the script's answer.
    Scr_PushVector(level.tagCache.axisAndOrigin[3], 0);
}

// Sets up weapons for every test; the map, models and entities come from BuildWorld, which just
// the tests that need them call. Teardown has to cope with either state.
class ScriptQueriesTest : public ScriptCallTest
{
protected:
    void SetUp() override
    {
        ScriptCallTest::SetUp();
        // Anim trees keep their names (which findanimbyname and getatrloaded
        // read) only in a developer's node pool.
        developer_ = Dvar_GetInt(com_developer);
        // The setting has to be raised before the pool is built, because the pool takes its form
        // from the value it finds then.
        Dvar_AssignInt(com_developer, 1);
        XAnim_InitNodePool();
        // A multiplier of 1 leaves clip sizes as the weapon definitions give them, so "gq_rifle"
        // answers 30.
        Dvar_AssignStringByName("player_clipSizeMultiplier", "1");
        weapons_.Build();
        BuildWeapons();
        // Registered before a test compiles its script, so that the name "tagorigin" can be
        // resolved.
        g_scriptCallBuiltins["tagorigin"] = &TagOrigin;
    }

    void TearDown() override
    {
        // Entities leave the world before the clip map they were linked into is reset.
        UnlinkAllEntities();
        CM_ResetClipMap();
        weapons_.Restore();
        // The same order as in SetUp: the old value first, then a pool rebuilt to suit it for
        // whatever test comes next.
        Dvar_AssignInt(com_developer, developer_);
        XAnim_InitNodePool();
        ScriptCallTest::TearDown();
    }

    // "gq_rifle" (1) and its alternate "gq_alt" (2); slot 0 is mountable 7.
    void BuildWeapons()
    {
        // The rifle gets world models 0 and 3 and nothing between. Asking for model 2, or for 300,
        // therefore answers with "gq_world0".
        XModel *world0 = Model("gq_world0", {{"tag_origin", -1, {}}});
        XModel *world3 = Model("gq_world3", {{"tag_origin", -1, {}}});
        // Look-ups that fail to find a name end at slot 0. The odd value 7 shows it:
        // weaponmountable("nosuch") gives 7.
        weapons_.Slot0().mountableWeapon = 7;
        int rifle = 0, alt = 0;
        // Both weapons are added before their fields are set, as the rifle needs the alternate's
        // index. The reference r is still used after the second Add, so adding a weapon must not
        // move the earlier ones.
        WeaponDef &r = weapons_.Add(&rifle);
        WeaponDef &a = weapons_.Add(&alt);
        r.name = "gq_rifle";
        // 30 gives whole results under the multipliers tested: 15 at 0.5 and 90 at 3.
        r.clipSize = 30;
        // In milliseconds, while the query answers in seconds: 100 gives 0.1 and the alternate's
        // 2500 gives 2.5.
        r.fireTime = 100;
        r.clipOnly = 1;
        r.fireType = 1;
        r.boltAction = 1;
        // These numbers choose the names that the queries return: type 1 reads "grenade", class 2
        // "smg" and inventory type 1 "offhand". The mix describes no real weapon; it keeps the
        // answers apart from one another.
        r.weaponType = 1;
        r.weaponClass = 2;
        r.inventoryType = 1;
        r.startAmmo = 60;
        r.maxAmmo = 120;
        r.mountableWeapon = 1;
        r.altWeaponIndex = alt;
        r.worldModel[0] = world0;
        r.worldModel[3] = world3;
        a.name = "gq_alt";
        // The smallest clip, for the multiplier test: half of it must not become 0.
        a.clipSize = 1;
        a.fireTime = 2500;
        a.timedDetonation = 1;
        // Index 0 means no alternate, and weaponaltweaponname then gives "none".
        a.altWeaponIndex = 0;
    }

    // The box room, the anim tree "gquery" with its clips, a player-sized
    // cube, a brush entity and a tagged model.
    void BuildWorld()
    {
        // The mod folder has to be mounted before the map, the tree and the clips are written into
        // it, and all of them are written before LoadWorld reads the map.
        Mount("gquery");
        const Bytes bytes = TestBsp_BuildFile(TestBsp_BoxRoom());
        mod_.Write("maps/mp/mp_queryroom.mapbsp", std::string(bytes.begin(), bytes.end()));

        mod_.Write("animtrees/gquery.atr", "walk\nturn\nbody\n{\n  run\n}\n");
        // "walk": 3 frames at 30 a second, "fire" at frame 1, moving 10 units
        // along x each frame.
        TestAnimFile walk = TestAnim_TwoBonesThreeFrames();
        // Three frames make two steps, so the full delta is 20 units and the first half, from time
        // 0 to 0.5, is 10.
        walk.hasDelta = true;
        walk.deltaTrans.keyCount = 3;
        walk.deltaTrans.smallKeys = true;
        // Small keys are fractions of this size in steps of 1/255. A size of 255 makes one step
        // one unit, so the keys can be read as distances.
        walk.deltaTrans.size[0] = 255.0f;
        walk.deltaTrans.keys = {{{0, 0, 0}}, {{10, 0, 0}}, {{20, 0, 0}}};
        mod_.Write("xanim/walk", walk.Build().bytes);
        // "turn": a yaw of 90 degrees over its two frame steps (z of the
        // half-angle quaternion: sin 45 degrees x 32767).
        TestAnimFile turn = TestAnim_TwoBonesThreeFrames();
        turn.hasDelta = true;
        // Keys at frames 0 and 2 alone, with nothing stored for frame 1. The query for the first
        // half has to interpolate, and gives 45 of the 90 degrees.
        turn.deltaRot.keyCount = 2;
        turn.deltaRot.frames = {0, 2};
        turn.deltaRot.keys = {{{0, 0, 0}}, {{23170, 0, 0}}};
        mod_.Write("xanim/turn", turn.Build().bytes);
        mod_.Write("xanim/run", TestAnim_TwoBonesThreeFrames().Build().bytes);
        // The clip a tree falls back on.
        mod_.Write("xanim/void", TestAnim_TwoBonesThreeFrames().Build().bytes);
        LoadWorld();
    }

    // What the level's hunk holds: the clip map, the models and the
    // entities on them.  An error that ends the map takes them away.
    void LoadWorld()
    {
        // The clip map comes first, because linking the cube puts it into that world. The function
        // is called again after such an error, so it must not count on anything left from its last
        // call.
        LoadClipMap("maps/mp/mp_queryroom.mapbsp");

        // Spawning up to one past the highest number makes entities 160 to 163 exist.
        SpawnUntil(MODELLESS_ENTITY + 1);
        LinkCube(Entity(CUBE_ENTITY), 50.0f, 0.0f, 50.0f, PLAYER_CONTENTS);
        gentity *brush = Entity(BRUSH_ENTITY);
        // Written straight into the entity's bounds, with no brush model behind them. The centre
        // that the query must give is halfway along each axis: (-10 + 30) / 2 = 10, (0 + 40) / 2 =
        // 20 and (0 + 8) / 2 = 4.
        const float absmin[3] = {-10.0f, 0.0f, 0.0f}, absmax[3] = {30.0f, 40.0f, 8.0f};
        for (int k = 0; k < 3; k++)
        {
            brush->r.absmin[k] = absmin[k];
            brush->r.absmax[k] = absmax[k];
        }
        // Three bones, so valid part numbers are 0 to 2. The offsets are added to the entity's
        // origin in the tag tests: "tag_barrel" lies 10 along x and 5 up.
        Model("gq_body", {{"tag_origin", -1, {}}, {"tag_flash", 0, {0, 0, 20}}, {"tag_barrel", 0, {10, 0, 5}}});
        // A model whose second bone lost its name.
        XModel *broken = Model("gq_broken", {{"tag_origin", -1, {}}, {"tag_lost", 0, {1, 0, 0}}});
        // The names are reached as read-only data, hence the cast. A zero name makes getpartname
        // raise "bad model" for part 1, while part 0 of the same model still answers.
        const_cast<uint16_t *>(XModel_BoneNames(broken))[1] = 0;
        gentity *tagged = Entity(TAGGED_ENTITY);
        // The flag is up just while the model is given and is lowered at once, so that the scripts
        // run as they would after the level's start.
        level.initializing = 1;
        GiveModel(tagged, "gq_body");
        level.initializing = 0;
        const float origin[3] = {100.0f, 0.0f, 0.0f};
        // At x 100 the barrel's tag is at 110 0 5 and the flash's tag at 100 0 20.
        G_SetEntityOrigin(tagged, origin);
        gentity *modelless = Entity(MODELLESS_ENTITY);
        // The error for an entity without a model quotes the class name, so it needs a known one.
        modelless->classname = static_cast<uint16_t>(Str("script_origin"));
    }

    GameWeaponTable weapons_;
    int developer_ = 0;
};

// Some queries raise this for an unknown weapon and others answer with a default, such as 0,
// "none" or an empty string. The table below pins which does which.
const char *const UNKNOWN =
    "Unknown weapon name \"nosuch\": script may need to call PreCacheItem(\"nosuch\") during level init.\n";
const char *const NOT_VALID = "Weapon name \"none\" is not valid.\n";

// Compiles all the expressions into one script, runs them one after another and compares the typed
// value or the error text. The letter before a value is its type: s string, i integer, f float, v
// vector, l localized string, a animation.
TEST_F(ScriptQueriesTest, EveryQueryGivesItsValueOrItsError)
{
    BuildWorld();
    const std::string cube = "testent(" + std::to_string(CUBE_ENTITY) + ")";
    // The line from x 0 to x 100 crosses the cube at x 50. The flag 1 alone makes the trace stop
    // there and answer 0; with the cube as the entity to ignore, it passes and answers 1.
    const std::string cubeAcross1 = "(0, 0, 50), (100, 0, 50), 1, " + cube;
    // Holds the built-up expressions for as long as the cases use them, since a case stores a
    // pointer and not a copy. Declared before the cases and const, so the text never moves.
    const std::vector<std::string> owned = {
        "bullettracepassed(" + cubeAcross1 + ")",
        "sighttracepassed(" + cubeAcross1 + ")",
        "getbrushmodelcenter(testent(" + std::to_string(BRUSH_ENTITY) + "))",
    };
    // Trace results follow from the room. The point trace towards +x ends at 256 - 0.125 =
    // 255.875, and the player's box towards -x ends 15 units earlier, its half-width, at -240.875.
    // Animation times are fractions of the clip: "fire" at frame 1 of 2 steps is 0.5, and "end"
    // answers at 1 although no clip here adds it. Where the expected value is null, the third text
    // is the error to find.
    const std::vector<ScriptCallCase> cases = {
        // Weapons.
        {"getweaponmodel(\"gq_rifle\")", "s gq_world0"},
        {"getweaponmodel(\"gq_rifle\", 3)", "s gq_world3"},
        {"getweaponmodel(\"gq_rifle\", 2)", "s gq_world0"},
        {"getweaponmodel(\"gq_rifle\", 300)", "s gq_world0"},
        {"getweaponmodel(\"none\")", "s "},
        {"getweaponmodel(\"nosuch\")", "s "},
        {"isweapondetonationtimed(\"gq_alt\")", "i 1"},
        {"isweapondetonationtimed(\"gq_rifle\")", "i 0"},
        {"isweapondetonationtimed(\"nosuch\")", "i 0"},
        {"weaponfiretime(\"gq_rifle\")", "f 0.1"},
        {"weaponfiretime(\"gq_alt\")", "f 2.5"},
        {"weaponfiretime(\"nosuch\")", "f 0"},
        {"isweaponcliponly(\"gq_rifle\")", "i 1"},
        {"isweaponcliponly(\"nosuch\")", "i 0"},
        {"weaponclipsize(\"gq_rifle\")", "i 30"},
        {"weaponclipsize(\"nosuch\")", nullptr, UNKNOWN},
        {"weaponclipsize(\"none\")", nullptr, NOT_VALID},
        {"weaponissemiauto(\"gq_rifle\")", "i 1"},
        {"weaponissemiauto(\"gq_alt\")", "i 0"},
        {"weaponissemiauto(\"nosuch\")", nullptr, UNKNOWN},
        {"weaponisboltaction(\"gq_rifle\")", "i 1"},
        {"weaponisboltaction(\"nosuch\")", nullptr, UNKNOWN},
        {"weapontype(\"gq_rifle\")", "s grenade"},
        {"weapontype(\"nosuch\")", nullptr, UNKNOWN},
        {"weaponclass(\"gq_rifle\")", "s smg"},
        {"weaponclass(\"nosuch\")", "s none"},
        {"weaponmountable(\"gq_rifle\")", "i 1"},
        {"weaponmountable(\"nosuch\")", "i 7"},
        {"weaponinventorytype(\"gq_rifle\")", "s offhand"},
        {"weaponinventorytype(\"nosuch\")", nullptr, UNKNOWN},
        {"weaponstartammo(\"gq_rifle\")", "i 60"},
        {"weaponstartammo(\"none\")", nullptr, NOT_VALID},
        {"weaponmaxammo(\"gq_rifle\")", "i 120"},
        {"weaponmaxammo(\"nosuch\")", nullptr, UNKNOWN},
        {"weaponaltweaponname(\"gq_rifle\")", "s gq_alt"},
        {"weaponaltweaponname(\"gq_alt\")", "s none"},
        {"weaponaltweaponname(\"nosuch\")", nullptr, UNKNOWN},
        // Models.
        {"getnumparts(\"gq_body\")", "i 3"},
        {"getpartname(\"gq_body\", 2)", "s tag_barrel"},
        {"getpartname(\"gq_body\", 3)", nullptr, "index out of range (0 - 2)"},
        {"getpartname(\"gq_body\", -1)", nullptr, "index out of range (0 - 2)"},
        {"getpartname(\"gq_broken\", 0)", "s tag_origin"},
        {"getpartname(\"gq_broken\", 1)", nullptr, "bad model"},
        {owned[2].c_str(), "v 10 20 4"},
        // Animations: "walk" lasts 2 frame steps at 30 a second.
        {"getanimlength(%walk)", "f 0.06666667"},
        {"getanimlength(%body)", nullptr, "non-primitive animation has no concept of length"},
        {"animhasnotetrack(%walk, \"fire\")", "i 1"},
        {"animhasnotetrack(%walk, \"end\")", "i 1"},
        {"animhasnotetrack(%walk, \"reload\")", "i 0"},
        {"getnotetracktimes(%walk, \"fire\")", "[f 0.5]"},
        {"getnotetracktimes(%walk, \"end\")", "[f 1]"},
        {"getnotetracktimes(%walk, \"reload\")", "[]"},
        {"getmovedelta(%walk)", "v 20 0 0"},
        {"getmovedelta(%walk, 0, 0.5)", "v 10 0 0"},
        {"getmovedelta(%walk, 1.2)", nullptr, "start time must be between 0 and 1"},
        {"getmovedelta(%walk, 0, -0.5)", nullptr, "end time must be between 0 and 1"},
        {"getangledelta(%turn)", "f 90"},
        {"getangledelta(%turn, 0, 0.5)", "f 45"},
        {"getangledelta(%turn, 0, 2)", nullptr, "end time must be between 0 and 1"},
        {"findanimbyname(\"gquery\", \"run\")", "a 65540"},
        {"findanimbyname(\"\", \"run\")", "undefined"},
        {"findanimbyname(\"gquery\", \"\")", "undefined"},
        {"findanimbyname(\"gquery\", \"jump\")", nullptr, "Couldn't find anim jump in animtree gquery\n"},
        {"findanimbyname(\"nosuch\", \"run\")", nullptr, "Couldn't find animtree nosuch\n"},
        {"getatrloaded()", "[s gquery]"},
        // Traces in the room (floor at 0, walls at +-256) past the cube at x 50;
        // a trace stops 0.125 units short of the surface it meets.
        {"bullettracepassed((0, 0, 50), (0, 0, 200), 0)", "i 1"},
        {"bullettracepassed((0, 0, 50), (0, 0, -50), 0)", "i 0"},
        {"bullettracepassed((0, 0, 50), (100, 0, 50), 1)", "i 0"},
        {"bullettracepassed((0, 0, 50), (100, 0, 50), 0)", "i 1"},
        {owned[0].c_str(), "i 1"},
        {"sighttracepassed((0, 0, 50), (0, 0, -50), 0)", "i 0"},
        {"sighttracepassed((0, 0, 50), (100, 0, 50), 1)", "i 0"},
        {"sighttracepassed((0, 0, 50), (100, 0, 50), 0)", "i 1"},
        {owned[1].c_str(), "i 1"},
        {"physicstrace((0, 0, 50), (0, 0, -50))", "v 0 0 0.125"},
        {"physicstrace((0, 0, 50), (300, 0, 50))", "v 255.875 0 50"},
        {"playerphysicstrace((0, 0, 100), (0, 0, -50))", "v 0 0 0.125"},
        {"playerphysicstrace((0, 0, 50), (-300, 0, 50))", "v -240.875 0 50"},
        // Tables: this server reads no fast files here.
        {"tablelookup(\"mp/t.csv\", 0, \"a\", 1)", "s "},
        {"tablelookupistring(\"mp/t.csv\", 0, \"a\", 1)", "l "},
    };
    // A tree keeps the animations the scripts name: "run" too.
    const std::string header = "#using_animtree(\"gquery\");\nrun()\n{\n    return %run;\n}\n";
    Compile(cases, header);
    // The callback rebuilds what an error took away. The world comes before the script, as the
    // expressions name entities that have to exist again, and the same header is needed to keep
    // "run" in the tree.
    RunAll(cases, [&] {
        LoadWorld();
        Compile(cases, header);
    });
}

TEST_F(ScriptQueriesTest, ClipSizesFollowTheMultiplierButNeverDropBelowOne)
{
    Mount("gclip");
    // The expected values are null because they change with the multiplier; the rows below hold
    // them and the test compares them itself.
    const std::vector<ScriptCallCase> cases = {{"weaponclipsize(\"gq_rifle\")", nullptr},
                                               {"weaponclipsize(\"gq_alt\")", nullptr}};
    // One compile serves all the rows, so a changed answer shows that the multiplier is read at
    // the call.
    Compile(cases);
    // For the rifle 30 x 0.5 = 15 and 30 x 3 = 90, while 30 x 0.01 = 0.3 is raised to 1. The
    // alternate's clip of 1 stays 1 in all three rows, so it is not scaled up to 3 either.
    const struct
    {
        const char *multiplier;
        const char *rifle;
        const char *alt;
    } rows[] = {{"0.5", "i 15", "i 1"}, {"3", "i 90", "i 1"}, {"0.01", "i 1", "i 1"}};
    for (const auto &row : rows)
    {
        Dvar_AssignStringByName("player_clipSizeMultiplier", row.multiplier);
        EXPECT_FALSE(Run(0).raised);
        EXPECT_EQ(ScriptCall_Join(g_scriptCallLog), row.rifle) << row.multiplier;
        EXPECT_FALSE(Run(1).raised);
        EXPECT_EQ(ScriptCall_Join(g_scriptCallLog), row.alt) << row.multiplier;
    }
}

// An unknown weapon's model is named on the console unless the name is empty
// or "none"; a table look-up without fast files says so at every call.
TEST_F(ScriptQueriesTest, UnknownWeaponModelsAndTableLookupsWithoutFastFilesAreReported)
{
    Mount("gprint");
    // The runs below pick these cases by position, 0 to 3. The last one logs two values, to show
    // two calls in one run.
    const std::vector<ScriptCallCase> cases = {
        {"getweaponmodel(\"nosuch\")", nullptr},
        {"getweaponmodel(\"NONE\")", nullptr},
        {"getweaponmodel(\"\")", nullptr},
        {"log(tablelookup(\"mp/t.csv\", 0, \"a\", 1)); log(tablelookupistring(\"mp/t.csv\", 0, \"a\", 1));", nullptr},
    };
    Compile(cases);
    // Just the start of the message, so a report that quotes any weapon name would be caught in
    // the quiet cases.
    const std::string unknown = "unknown weapon '";
    std::string printed;
    ASSERT_FALSE(Run(0, &printed).raised);
    EXPECT_NE(printed.find("unknown weapon 'nosuch' in getWeaponModel\n"), std::string::npos) << printed;
    for (size_t i : {1u, 2u})
    {
        // "NONE" in capitals is as quiet as the empty name, so the comparison ignores case. Both
        // still answer with an empty string.
        ASSERT_FALSE(Run(i, &printed).raised);
        EXPECT_EQ(printed.find(unknown), std::string::npos) << printed;
        EXPECT_EQ(ScriptCall_Join(g_scriptCallLog), "s ");
    }
    ASSERT_FALSE(Run(3, &printed).raised);
    const std::string line = "You cannot do table lookups without fastfiles.\n";
    // The second search begins after the end of the first match, so one printed line cannot count
    // for both calls.
    const size_t first = printed.find(line);
    ASSERT_NE(first, std::string::npos) << printed;
    EXPECT_NE(printed.find(line, first + line.size()), std::string::npos) << "once per call: " << printed;
    // The log joins its entries with " | ": an empty string from the first call and an empty
    // localized string from the second.
    EXPECT_EQ(ScriptCall_Join(g_scriptCallLog), "s  | l ");
}

// With fast files a table look-up reads the string table of the zones.
TEST_F(ScriptQueriesTest, TableLookupsReadTheZonesStringTables)
{
    Mount("gtable");
    ZoneTestWriter zone;
    // Three columns and two rows, listed row by row: "a", "first", "1" and then "b", "second",
    // "2". Columns count from 0.
    zone.AddStringTable("mp/gq.csv", 3, 2, {"a", "first", "1", "b", "second", "2"});
    // What a missing table reads instead.
    zone.AddStringTable("mp/defaultStringTable.csv", 2, 1, {"default", ""});
    const std::string install = MakeTempFolder("gqtable");
    // Set before the zone is loaded, because the file is written to a zone path below this folder
    // and is loaded by name alone.
    Sys_SetInstallDirectory(install.c_str());
    PMem_Startup();
    ASSERT_TRUE(ZoneTest_WriteFile(ZoneTest_ZonePath(install, "gqtable"), zone.BuildFile()));
    const XZoneInfo info = {"gqtable", 8, 0};
    // A load that raises is caught and fails the test here, before any look-up runs against a
    // missing zone.
    ASSERT_FALSE(Test_CaptureError([&] { DB_LoadZoneList(&info, 1, 0); }).raised);
    // Turned on after the zone is in place. From here look-ups go to the loaded tables, so it must
    // be off again before the zones are unloaded.
    Test_UseFastFile(true);

    // Searching column 0 for "b" finds row 1, whose column 1 is "second"; searching column 1 for
    // "first" finds row 0, whose column 2 is "1". A value that is not there, a column past the
    // last one and an unknown table all give an empty string, while too few arguments raise the
    // usage text.
    const std::vector<ScriptCallCase> cases = {
        {"tablelookup(\"mp/gq.csv\", 0, \"b\", 1)", "s second"},
        {"tablelookup(\"mp/gq.csv\", 1, \"first\", 2)", "s 1"},
        {"tablelookup(\"mp/gq.csv\", 0, \"zzz\", 1)", "s "},
        {"tablelookup(\"mp/gq.csv\", 0, \"b\", 7)", "s "},
        {"tablelookup(\"mp/nothing.csv\", 0, \"b\", 1)", "s "},
        {"tablelookupistring(\"mp/gq.csv\", 0, \"a\", 1)", "l first"},
        {"tablelookup(\"mp/gq.csv\", 0)", nullptr,
         "USAGE: tableLookup( filename, searchColumnNum, searchValue, returnValueColumnNum )\n"},
        {"tablelookupistring(\"mp/gq.csv\", 0)", nullptr,
         "USAGE: tableLookupIString( filename, searchColumnNum, searchValue, returnValueColumnNum )\n"},
    };
    Compile(cases);
    // No callback to rebuild the level: these cases use no map, model or entity.
    RunAll(cases);
    // Undone from the inside out: look-ups stop using the zones, the zones are unloaded, the
    // install folder is forgotten, and then the files are removed.
    Test_UseFastFile(false);
    DB_UnloadAllZones();
    Sys_SetInstallDirectory("");
    RemoveTree(install);
}

// Follows one cache through its life: filled by a look-up, reused within a frame, replaced at a
// new time or for another tag, kept after failures and emptied at the end. The steps build on one
// another, so their order is part of the test.
TEST_F(ScriptQueriesTest, TheTagCacheAnswersTheSameTagInTheSameFrameOnce)
{
    BuildWorld();
    const std::string tagged = "testent(" + std::to_string(TAGGED_ENTITY) + ")";
    const std::string modelless = "testent(" + std::to_string(MODELLESS_ENTITY) + ")";
    // Run by position: 0 the barrel, 1 the flash, 2 and 3 a missing tag without and with errors, 4
    // and 5 an entity without a model in the same two ways.
    const std::vector<std::string> codes = {
        "tagorigin(" + tagged + ", \"tag_barrel\", 1)",    "tagorigin(" + tagged + ", \"tag_flash\", 1)",
        "tagorigin(" + tagged + ", \"tag_nothing\", 0)",   "tagorigin(" + tagged + ", \"tag_nothing\", 1)",
        "tagorigin(" + modelless + ", \"tag_barrel\", 0)", "tagorigin(" + modelless + ", \"tag_barrel\", 1)",
    };
    // The cases point into codes, which therefore has to stay unchanged until the last run.
    std::vector<ScriptCallCase> cases;
    for (const std::string &code : codes)
        cases.push_back({code.c_str(), nullptr});
    Compile(cases);
    // The cache remembers the time of its answer, so the test sets the clock itself and moves it
    // by hand.
    level.time = 1000;
    gentity *ent = G_EntityForNumber(TAGGED_ENTITY);

    ASSERT_FALSE(Run(0).raised);
    EXPECT_TRUE(ScriptCall_Matches("v 110 0 5", ScriptCall_Join(g_scriptCallLog))) << ScriptCall_Join(g_scriptCallLog);
    // Moved within the frame: the same tag is answered from the cache.
    const float moved[3] = {200.0f, 0.0f, 0.0f};
    // The tag is now really at x 210, yet the next run must still give 110, as the level's time
    // has not changed.
    G_SetEntityOrigin(ent, moved);
    ASSERT_FALSE(Run(0).raised);
    EXPECT_TRUE(ScriptCall_Matches("v 110 0 5", ScriptCall_Join(g_scriptCallLog))) << ScriptCall_Join(g_scriptCallLog);
    // The next frame, or another tag, is looked up again.
    level.time = 1050;
    // At the new time the entity's present origin counts: 200 + 10 = 210.
    ASSERT_FALSE(Run(0).raised);
    EXPECT_TRUE(ScriptCall_Matches("v 210 0 5", ScriptCall_Join(g_scriptCallLog))) << ScriptCall_Join(g_scriptCallLog);
    // Time and entity are the same as in the run before; the other tag name alone forces a new
    // look-up.
    ASSERT_FALSE(Run(1).raised);
    EXPECT_TRUE(ScriptCall_Matches("v 200 0 20", ScriptCall_Join(g_scriptCallLog))) << ScriptCall_Join(g_scriptCallLog);
    // Asks for the barrel once more so that the cache holds its name, which the checks after the
    // failed look-ups rely on.
    ASSERT_FALSE(Run(0).raised);
    EXPECT_STREQ(Scr_StringText(level.tagCache.name, 0), "tag_barrel");

    // Missing tags and models: 0 quietly, or the errors.
    ASSERT_FALSE(Run(2).raised);
    // The built-in returned without pushing a value, which the script sees as undefined.
    EXPECT_EQ(ScriptCall_Join(g_scriptCallLog), "undefined");
    CapturedError error = Run(3);
    EXPECT_NE(error.message.find("tag 'tag_nothing' does not exist in model 'gq_body' (or any attached submodels)"),
              std::string::npos)
        << error.message;
    ASSERT_FALSE(Run(4).raised);
    EXPECT_EQ(ScriptCall_Join(g_scriptCallLog), "undefined");
    // The error flag is the one difference from the run before, and the message now names the
    // class given in LoadWorld.
    error = Run(5);
    EXPECT_NE(error.message.find("entity has no model defined (classname 'script_origin')"), std::string::npos)
        << error.message;
    // A failed look-up keeps the last answer.
    EXPECT_STREQ(Scr_StringText(level.tagCache.name, 0), "tag_barrel");

    // Quitting releases the tag name the cache holds.
    G_ReleaseLevelString();
    EXPECT_EQ(level.tagCache.name, 0);
    // A second release finds the name already 0 and must leave it so, rather than release the
    // string twice.
    G_ReleaseLevelString();
    EXPECT_EQ(level.tagCache.name, 0);
}

}  // namespace
