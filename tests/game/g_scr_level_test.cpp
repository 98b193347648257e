// The level presentation and world-effect built-ins, called from one script
// file with good and bad arguments: the config strings, dvars, game commands
// and event entities they leave, and their error texts.  Also the fog's
// opaque distance as the server's visibility test uses it.
#include "game/g_scr_local.h"
#include "tests/game/g_scr_case_table.h"

#include "filesystem/snd_alias.h"
#include "physobjects/physobjects.h"
#include "server/server.h"
#include "tests/server/sv_game_client_slots.h"
#include "tools/writers/bsp_writer.h"
#include "universal/dvar.h"
#include "universal/math_random.h"

#include <cfloat>
#include <cmath>

namespace
{
using Texts = std::vector<std::string>;

// Rows that count from the level time have this value in their expected text: ambientplay with a
// two second fade must leave 30000 + 2 * 1000 = 32000. Changing it means changing those literals
// as well.
constexpr int LEVEL_TIME = 30000;
// The case statements name these entities by bare number, ent(100), ent(101) and ent(102), so the
// constants and the script text have to change together. The fog test takes 103 and 104 for
// itself.
constexpr int MODEL_ENT = 100;
constexpr int BARE_ENT = 101;
constexpr int FX_ENT = 102;

// Prepares a level on which the rows can succeed: two active client slots, a clip map, one sound
// alias, a model with a tag and an effect entity. The static helpers then read back what a row
// left. Those that look at commands or events rely on BeforeRow having emptied both, so what they
// find belongs to the current row.
class LevelBuiltinsTest : public GameScriptCallTable
{
protected:
    void SetUp() override
    {
        GameScriptCallTable::SetUp();
        // The slots are prepared before any of them is made active, the same order
        // ScriptFamilyTest uses. Both clients are needed because the music and sound fade rows
        // expect the same command on each.
        TestSlots_Prepare(level.maxclients);
        for (int i = 0; i < 2; i++)
        {
            GamePlayer(i);
            TestSlots_SetActive(i, true);
        }
        level.time = LEVEL_TIME;
        // Sine 1 and cosine 0 are a north yaw of 90 degrees, the same angle BeforeRow writes to
        // the config string. North is then +y and east is +x, which the corner order and the
        // extents of the minimap rows depend on.
        level.northYawSin = 1.0f;
        level.northYawCos = 0.0f;
        // The mod folder has to be mounted before the map and the alias file can be written into
        // it, and both must be there before the loads below.
        Mount("glevel");
        const Bytes bsp = TestBsp_BuildFile(TestBsp_BoxRoom());
        mod_.Write("maps/mp/mp_glevel.mapbsp", std::string(bsp.begin(), bsp.end()));
        // Only glevel_wind is defined. The soundexists row asks for it and for glevel_rain, and
        // expects 1 and 0.
        mod_.Write("soundaliases/glevel.csv", "name,file\nglevel_wind,wind.wav\n");
        {
            PrintCapture quiet;
            LoadClipMap("maps/mp/mp_glevel.mapbsp");
            // TearDown unloads the aliases with the same number 2, so the two calls must stay in
            // step.
            Com_ReadSoundAliasFiles("maps/mp/mp_glevel.mapbsp", "all_mp", 2);
        }
        level.initializing = 1;  // models are registered on demand
        // The second bone hangs off bone 0, eight units along x. The playfxontag rows need
        // tag_flash to exist and tag_barrel to be missing, so adding a bone of that name would
        // break the refusal row.
        Model("fx_box", {{"tag_origin", -1, {0, 0, 0}}, {"tag_flash", 0, {8, 0, 0}}});
        GiveModel(Entity(MODEL_ENT), "fx_box");
        Entity(BARE_ENT);
        // The entity type is what separates this entity from BARE_ENT for triggerfx: the call on
        // 102 is accepted, while the one on 101 is refused as not made with newFx.
        Entity(FX_ENT)->s.eType = ET_FX;
        SpawnUntil(110);
    }

    // Takes down what SetUp added before handing over to the base class. Entities are unlinked
    // while the clip map is still loaded, since the fog test links two of them into the world, and
    // the map is reset after that.
    void TearDown() override
    {
        Com_UnloadSoundAliases(2);
        for (int i = 0; i < 2; i++)
            TestSlots_SetActive(i, false);
        UnlinkAllEntities();
        CM_ResetClipMap();
        GameScriptCallTable::TearDown();
    }

    // Every row starts from the north yaw of the map and without event
    // entities or queued game commands.
    static void BeforeRow()
    {
        // The recovery from a refused call releases the config strings as a
        // map end does: the rows after it start on a fresh table that still
        // names the entity's model.
        if (ScriptRows_RestoreConfigstrings())
            SV_SetConfigstring(CS_MODELS + Entity(MODEL_ENT)->model, "fx_box");
        // Written for every row, and after the restore above, because a refused call can leave a
        // fresh table without it. The getnorthyaw row reads this string back as 90.
        SV_SetConfigstring(CS_NORTH_YAW, "90");
        // OneEvent insists on exactly one event of a kind, so an event left by the row before
        // would make the next row of the same kind fail.
        ScriptCallTable_FreeEvents();
        for (int i = 0; i < 2; i++)
            TestSlots_TakeCommands(i);
    }

    static std::string Text(int index) { return SV_ConfigstringText(index); }

    // Compares the whole list of commands taken from each client, so a second or unexpected
    // command fails the row just as a missing one does. Taking the commands also empties the slot,
    // so a row can check them only once.
    static void ExpectCommandToAll(const std::string &text)
    {
        for (int i = 0; i < 2; i++)
            EXPECT_EQ(TestSlots_TakeCommands(i), Texts{text}) << "client " << i;
    }

    // Used by the refused music rows, where the error must be raised before anything is sent to
    // either client.
    static void ExpectNoCommand()
    {
        for (int i = 0; i < 2; i++)
            EXPECT_EQ(TestSlots_TakeCommands(i), Texts{}) << "client " << i;
    }

    // The one event entity of the event, at the point.
    static gentity *OneEvent(int event, float x, float y, float z)
    {
        // The function returns a value, so it cannot use the ASSERT macros, which return without
        // one. It records a failure and gives back null instead, and callers that read further
        // fields stop on ASSERT_TRUE(e) first. The coordinates are compared exactly, so rows must
        // give the point as the event stores it.
        const std::vector<gentity *> events = ScriptCallTable_Events(event);
        EXPECT_EQ(events.size(), 1u) << "event " << event;
        if (events.size() != 1)
            return nullptr;
        EXPECT_EQ(events[0]->r.currentOrigin[0], x);
        EXPECT_EQ(events[0]->r.currentOrigin[1], y);
        EXPECT_EQ(events[0]->r.currentOrigin[2], z);
        return events[0];
    }

    static void ExpectNoEvent(int event) { EXPECT_TRUE(ScriptCallTable_Events(event).empty()) << "event " << event; }

    static void ExpectFogDvars(float red, float green, float blue, float start, float half)
    {
        // Reads the colour and both distances back from the read-only dvars. A component such as
        // 0.25 is 63.75 in steps of 1/255 and cannot be kept exactly, hence the tolerance of one
        // step; alpha is expected to be exactly 1.
        float color[4];
        Dvar_ColorToFloats(g_fogColorReadOnly, color);
        // Colours are kept as bytes.
        EXPECT_NEAR(color[0], red, 1.0f / 255.0f);
        EXPECT_NEAR(color[1], green, 1.0f / 255.0f);
        EXPECT_NEAR(color[2], blue, 1.0f / 255.0f);
        EXPECT_EQ(color[3], 1.0f);
        EXPECT_FLOAT_EQ(Dvar_GetFloat(g_fogStartDistReadOnly), start);
        EXPECT_FLOAT_EQ(Dvar_GetFloat(g_fogHalfDistReadOnly), half);
    }
};

// Every built-in of the family with good and bad arguments.
TEST_F(LevelBuiltinsTest, EachBuiltinWritesWhatItShouldAndRefusesBadArguments)
{
    const char *const expUsage =
        "Incorrect number of parameters\nUSAGE: setExpFog(<startDist>, <halfwayDist>, <red>, <green>, <blue>, <transition time>)\n";
    const char *const volUsage =
        "Incorrect number of parameters\nUSAGE: setVolFog(<startDist>, <halfwayDist>, <halfwayHeight>, <baseHeight>, <red>, <green>, <blue>, <transition time>)\n";
    const char *const nakedUsage = "USAGE: VisionSetNaked( <visionset name>, <transition time> )\n";
    const char *const nightUsage = "USAGE: VisionSetNight( <visionset name>, <transition time> )\n";
    const char *const dynEntUsage =
        "CreateDynEntAndLaunch called with invalid params. CreateDynEntAndLaunch( <model>, <pos>, <angles>, <hitpos>, <force>, <fx> )";
    const char *const cornerError =
        "lower-right X and Y coordinates must be both south and east of upper-left X and Y coordinates in terms of the northyaw";
    // These are the values of the first setexpfog row, so that row has to run before the others
    // that use this check. It shows that refused calls leave the dvars alone, and that an accepted
    // setvolfog changes the config string but not these dvars.
    const auto fogUnchanged = [] { ExpectFogDvars(0.25f, 0.5f, 0.75f, 100.0f, 500.0f); };
    // Works for the refused playfxontag rows only because the accepted row before them sets the
    // event sequence back to 0 once it has been checked.
    const auto noFx = [] { EXPECT_EQ(Entity(MODEL_ENT)->s.eventSequence, 0); };

    // Each row holds the statements, the expected error text (empty for success) and an optional
    // check. Order matters, as some rows build on the one before. The end time rows are an
    // example: 90400 must leave the 90000 already stored, while 90501 replaces it. A refused row
    // put between them would make BeforeRow start a fresh config string table and lose the stored
    // value.
    const std::vector<ScriptStatementCase> cases = {
        // Fog
        {"setexpfog(100, 500, 0.25, 0.5, 0.75, 2);", "",
         [&] {
             // The halfway distance is sent as its reciprocal, 1 / 500 = 0.002, and the transition
             // as milliseconds, 2 * 1000 = 2000. The two zeros stand where setvolfog puts its
             // height values.
             EXPECT_EQ(Text(CS_FOGVARS), "100 0.002 0 0 0.25 0.5 0.75 2000");
             fogUnchanged();
         }},
        {"setexpfog(100, 500, 1, 1, 1);", expUsage, fogUnchanged},
        {"setexpfog(-1, 500, 1, 1, 1, 0);", "setExpFog: startDist must be greater or equal to 0", fogUnchanged},
        {"setexpfog(0, 0, 1, 1, 1, 0);", "setExpFog: halfwayDist must be greater than 0", fogUnchanged},
        {"setexpfog(0, 500, 1.5, 1, 1, 0);", "setExpFog: red/green/blue color components must be in the range [0, 1]",
         fogUnchanged},
        {"setexpfog(0, 500, 1, 1, 1, -1);", "setExpFog: transition time must be >= 0 seconds", fogUnchanged},
        {"setvolfog(10, 1000, 4, 50, 0.5, 0.5, 0.5, 0.25);", "",
         [&] {
             // Here the distance gives 1 / 1000 = 0.001, the halfway height 1 / 4 = 0.25, and the
             // base height 50 goes out unchanged. The next row has a halfway height of 0.5 and
             // expects 0 in that place rather than 1 / 0.5 = 2.
             EXPECT_EQ(Text(CS_FOGVARS), "10 0.001 0.25 50 0.5 0.5 0.5 250");
             fogUnchanged();
         }},
        {"setvolfog(10, 1000, 0.5, 50, 0.5, 0.5, 0.5, 1);", "",
         [] { EXPECT_EQ(Text(CS_FOGVARS), "10 0.001 0 50 0.5 0.5 0.5 1000"); }},
        {"setvolfog(10, 1000, 1, 50, 0.5, 0.5, 0.5);", volUsage, nullptr},
        {"setvolfog(-1, 1000, 1, 50, 0.5, 0.5, 0.5, 0);", "setVolFog: near distance must be >= 0", nullptr},
        {"setvolfog(0, 0, 1, 50, 0.5, 0.5, 0.5, 0);", "setVolFog: halfwayDist must be greater than 0", nullptr},
        {"setvolfog(0, 1000, -1, 50, 0.5, 0.5, 0.5, 0);", "setVolFog: halfwayHeight must be greater or equal to 0",
         nullptr},
        {"setvolfog(0, 1000, 1, 50, 0.5, -0.1, 0.5, 0);",
         "setVolFog: red/green/blue color components must be in the range [0, 1]", nullptr},
        // Draw distance and vision sets
        {"setculldist(1500.5);", "", [] { EXPECT_EQ(Text(6), "1500.5"); }},
        {"setculldist();", "Incorrect number of parameters\n", nullptr},
        {"visionsetnaked(\"mp_dusk\");", "", [] { EXPECT_EQ(Text(1344), "\"mp_dusk\" 1000"); }},
        {"visionsetnaked(\"mp_dusk\", 0.25);", "", [] { EXPECT_EQ(Text(1344), "\"mp_dusk\" 250"); }},
        {"visionsetnaked(\"mp_dusk\", 0.0004);", "", [] { EXPECT_EQ(Text(1344), "\"mp_dusk\" 0"); }},
        {"visionsetnaked();", nakedUsage, nullptr},
        {"visionsetnaked(\"a\", 1, 2);", nakedUsage, nullptr},
        {"visionsetnight(\"mp_night\", 2);", "", [] { EXPECT_EQ(Text(1345), "\"mp_night\" 2000"); }},
        {"visionsetnight();", nightUsage, nullptr},
        // Ambient sound and music
        {"ambientplay(\"amb_wind\");", "", [] { EXPECT_EQ(Text(1341), "n\\amb_wind\\t\\30000"); }},
        {"ambientplay(\"amb_wind\", 2);", "", [] { EXPECT_EQ(Text(1341), "n\\amb_wind\\t\\32000"); }},
        {"ambientplay();", "USAGE: ambientPlay(alias_name, <fadetime>);\n", nullptr},
        {"ambientplay(\"\");", "ambientPlay: alias name cannot be the empty string... use stop or fade version\n",
         nullptr},
        {"ambientplay(\"amb_wind\", -1);", "ambientPlay: fade time must be >= 0\n", nullptr},
        {"ambientstop(2);", "", [] { EXPECT_EQ(Text(1341), "t\\32000"); }},
        {"ambientstop();", "", [] { EXPECT_EQ(Text(1341), "t\\30000"); }},
        // A fade beyond the int range ends at the last level time there is.
        {"ambientstop(3000000);", "", [] { EXPECT_EQ(Text(1341), "t\\2147483647"); }},
        {"ambientplay(\"rain\", 3000000);", "", [] { EXPECT_EQ(Text(1341), "n\\rain\\t\\2147483647"); }},
        {"ambientstop(1, 2);", "USAGE: ambientStop(<fadetime>);\n", nullptr},
        {"ambientstop(-1);", "ambientStop: fade time must be >= 0\n", nullptr},
        {"musicplay(\"mus_intro\");", "", [] { ExpectCommandToAll("o mus_intro 1"); }},
        {"musicstop(1.5);", "", [] { ExpectCommandToAll("p 1500"); }},
        {"musicstop();", "", [] { ExpectCommandToAll("p 0"); }},
        {"musicstop(1, 2);", "USAGE: musicStop([fadetime]);\n", ExpectNoCommand},
        {"musicstop(-1);", "musicStop: fade time must be >= 0\n", ExpectNoCommand},
        {"soundfade(0.5, 2.0009);", "", [] { ExpectCommandToAll("q 0.500000 2000\n"); }},
        {"soundfade(1);", "", [] { ExpectCommandToAll("q 1.000000 0\n"); }},
        {"report(soundexists(\"glevel_wind\")); report(soundexists(\"glevel_rain\"));", "",
         [] {
             // Reports are compared as one ordered list, so this also checks that the two calls
             // ran in the order written.
             EXPECT_EQ(g_reports, (Texts{"int 1", "int 0"}));
         }},
        // The overhead map, north, the map centre and the end time
        {"setminimap(\"compass_map\", -1000, 2000, 3000, -500);", "",
         [] {
             EXPECT_EQ(Text(1343), "\"compass_map\" -1000.000000 2000.000000 3000.000000 -500.000000");
             EXPECT_EQ(level.minimap.upperLeft[0], -1000.0f);
             EXPECT_EQ(level.minimap.upperLeft[1], 2000.0f);
             // The extents are the distances between the corners along east and north: 3000 -
             // (-1000) = 4000 and 2000 - (-500) = 2500. The next row puts the lower right corner
             // at y 2500, north of the upper left one at 2000. It must be refused and leave this
             // 2500 in place.
             EXPECT_NEAR(level.minimap.extent[0], 4000.0f, 0.01f);
             EXPECT_NEAR(level.minimap.extent[1], 2500.0f, 0.01f);
         }},
        {"setminimap(\"compass_map\", -1000, 2000, 3000, 2500);", cornerError,
         [] { EXPECT_NEAR(level.minimap.extent[1], 2500.0f, 0.01f); }},
        {"setminimap(\"compass_map\", -1000, 2000, 3000);", "Expecting 5 arguments", nullptr},
        {"report(getnorthyaw());", "", [] { EXPECT_EQ(g_reports, Texts{"float 90"}); }},
        {"setmapcenter((1, 2, 3));", "",
         [] {
             // The centre is read from the server and not from a config string, unlike most of the
             // level values around it.
             EXPECT_EQ(SV_GetMapCenter()[0], 1.0f);
             EXPECT_EQ(SV_GetMapCenter()[1], 2.0f);
             EXPECT_EQ(SV_GetMapCenter()[2], 3.0f);
         }},
        {"setmapcenter();", "Expected 1 argument to setMapCenter()", nullptr},
        {"setgameendtime(90000);", "", [] { EXPECT_EQ(Text(11), "90000"); }},
        {"setgameendtime(90400);", "", [] { EXPECT_EQ(Text(11), "90000"); }},
        {"setgameendtime(90501);", "", [] { EXPECT_EQ(Text(11), "90501"); }},
        {"setgameendtime();", "Expected 1 argument to setGameEndTime()", nullptr},
        // Earthquakes and grenade explosions
        {"earthquake(0.5, 2, (10.7, 20, -30.5), 500);", "",
         [] {
             // Event positions lose their fraction towards zero: 10.7 becomes 10 and -30.5 becomes
             // -30, not -31.
             const gentity *e = OneEvent(EV_EARTHQUAKE, 10, 20, -30);
             ASSERT_TRUE(e);
             EXPECT_EQ(ScriptCallTable_DataFloat(e, 0), 0.5f);
             EXPECT_EQ(ScriptCallTable_DataFloat(e, 1), 500.0f);
             // The duration is a whole number of milliseconds, while the scale and radius beside
             // it are floats. This is why a later row with 0.0004 seconds is refused: 0.4 ms comes
             // down to 0, which is not greater than 0.
             EXPECT_EQ(e->s.lerp.u.anonymous.data[2], 2000);
         }},
        {"earthquake(0.5, 2, (0, 0, 0), 500, ent(1));", "", [] { OneEvent(EV_EARTHQUAKE, 0, 0, 0); }},
        {"earthquake(0, 2, (0, 0, 0), 500);", "Scale must be greater than 0", [] { ExpectNoEvent(EV_EARTHQUAKE); }},
        {"earthquake(0.5, 0.0004, (0, 0, 0), 500);", "duration must be greater than 0",
         [] { ExpectNoEvent(EV_EARTHQUAKE); }},
        {"earthquake(0.5, 2, (0, 0, 0), 0);", "Radius must be greater than 0", [] { ExpectNoEvent(EV_EARTHQUAKE); }},
        {"earthquake(0.5, 2, (0, 0, 0), 500, 7);", "type int is not an entity", [] { ExpectNoEvent(EV_EARTHQUAKE); }},
        {"grenadeexplosioneffect((10, 20, 5));", "",
         [] {
             // The event is expected one unit above the point given, so z 5 becomes 6.
             const gentity *e = OneEvent(EV_GRENADE_EXPLODE, 10, 20, 6);
             ASSERT_TRUE(e);
             const float up[3] = {0.0f, 0.0f, 1.0f};
             // The direction travels as a byte index, so the expected value is made with the same
             // conversion instead of being written as a number.
             EXPECT_EQ(e->s.eventParm, Math_DirectionToByteIndex(up));
             EXPECT_EQ(e->s.surfType, TEST_SURFACE_FLAGS_STONE >> 20);
         }},
        // Physics explosions and jolts
        {"physicsexplosionsphere((1, 2, 3), 100, 25, 3.5);", "",
         [] {
             // The outer radius goes into the event parameter, and the inner radius and the
             // strength into the float data. The rows use different numbers for the three, so a
             // mix-up would show.
             const gentity *e = OneEvent(EV_PHYS_EXPLOSION_SPHERE, 1, 2, 3);
             ASSERT_TRUE(e);
             EXPECT_EQ(e->s.eventParm, 100);
             EXPECT_EQ(ScriptCallTable_DataFloat(e, 0), 25.0f);
             EXPECT_EQ(ScriptCallTable_DataFloat(e, 1), 3.5f);
         }},
        {"physicsexplosioncylinder((1, 2, 3), 100, 100, 2);", "",
         [] {
             // Inner and outer radius are both 100 here, which is the limit that must still be
             // accepted; the later row with 150 inside 100 is refused.
             const gentity *e = OneEvent(EV_PHYS_EXPLOSION_CYLINDER, 1, 2, 3);
             ASSERT_TRUE(e);
             EXPECT_EQ(e->s.eventParm, 100);
             EXPECT_EQ(ScriptCallTable_DataFloat(e, 0), 100.0f);
             EXPECT_EQ(ScriptCallTable_DataFloat(e, 1), 2.0f);
         }},
        {"physicsexplosionsphere((1, 2, 3), 100, 25);", "Incorrect number of parameters",
         [] { ExpectNoEvent(EV_PHYS_EXPLOSION_SPHERE); }},
        {"physicsexplosionsphere((1, 2, 3), 100, -1, 2);", "Radius is negative",
         [] { ExpectNoEvent(EV_PHYS_EXPLOSION_SPHERE); }},
        {"physicsexplosioncylinder((1, 2, 3), 100, 150, 2);", "Inner radius is outside the outer radius",
         [] { ExpectNoEvent(EV_PHYS_EXPLOSION_CYLINDER); }},
        {"physicsjolt((1, 2, 3), 100, 25, (0, 0, 0));", "",
         [] {
             const gentity *e = OneEvent(EV_PHYS_EXPLOSION_JOLT, 1, 2, 3);
             ASSERT_TRUE(e);
             EXPECT_EQ(e->s.eventParm, 100);
             EXPECT_EQ(ScriptCallTable_DataFloat(e, 0), 25.0f);
             // A jolt with no force at all carries the smallest normal float in its first
             // component instead of 0. The next row, with a force of (0, 0, -4), keeps a plain 0
             // there, so the substitution is not made merely because x is 0.
             EXPECT_EQ(ScriptCallTable_DataFloat(e, 1), 1.1754944e-38f);
             EXPECT_EQ(ScriptCallTable_DataFloat(e, 2), 0.0f);
             EXPECT_EQ(ScriptCallTable_DataFloat(e, 3), 0.0f);
         }},
        {"physicsjolt((1, 2, 3), 100, 25, (0, 0, -4));", "",
         [] {
             const gentity *e = OneEvent(EV_PHYS_EXPLOSION_JOLT, 1, 2, 3);
             ASSERT_TRUE(e);
             EXPECT_EQ(ScriptCallTable_DataFloat(e, 1), 0.0f);
             EXPECT_EQ(ScriptCallTable_DataFloat(e, 3), -4.0f);
         }},
        {"physicsjolt((1, 2, 3), 100, 125, (0, 0, 1));", "Inner radius is outside the outer radius",
         [] { ExpectNoEvent(EV_PHYS_EXPLOSION_JOLT); }},
        // Dynamic entities and destructible pieces
        {"createdynentandlaunch(\"fx_box\", (1, 2, 3), (0, 90, 0), (4, 5, 6), (7, 8, 9), 12);", "",
         [] {
             const gentity *e = OneEvent(EV_CREATE_DYNENT, 1, 2, 3);
             ASSERT_TRUE(e);
             // The event borrows movement fields for its arguments: the hit position is in the
             // position delta, the angles in the angular base and the force in the angular delta.
             // Code that reads this event must not treat them as motion.
             EXPECT_EQ(e->s.lerp.pos.trDelta[0], 4.0f);
             EXPECT_EQ(e->s.lerp.pos.trDelta[2], 6.0f);
             EXPECT_EQ(e->s.lerp.apos.trBase[1], 90.0f);
             EXPECT_EQ(e->s.lerp.apos.trDelta[0], 7.0f);
             EXPECT_EQ(e->s.lerp.apos.trDelta[2], 9.0f);
             // Entity 100 was given the same model name, so both must have the same model index.
             EXPECT_EQ(e->s.index, Entity(MODEL_ENT)->model);
             EXPECT_EQ(e->s.un1.dynEntEffect, 12);
         }},
        {"createdynentandlaunch(\"fx_box\", (1, 2, 3), (0, 90, 0), (4, 5, 6), (7, 8, 9));", "",
         [] {
             const gentity *e = OneEvent(EV_CREATE_DYNENT, 1, 2, 3);
             ASSERT_TRUE(e);
             // Leaving out the last argument counts as effect 0, while leaving out the force as
             // well is refused with the usage text.
             EXPECT_EQ(e->s.un1.dynEntEffect, 0);
         }},
        {"createdynentandlaunch(\"fx_box\", (1, 2, 3), (0, 90, 0), (4, 5, 6));", dynEntUsage,
         [] { ExpectNoEvent(EV_CREATE_DYNENT); }},
        {"disabledestructiblepieces(\"piece_door\"); disabledestructiblepieces(\"piece_door\");", "",
         [] {
             const std::vector<gentity *> events = ScriptCallTable_Events(EV_DESTRUCTIBLE_DISABLE_PIECES);
             // Disabling the same label twice still makes two events. The size is asserted because
             // the lines below index the list.
             ASSERT_EQ(events.size(), 2u);
             // The event parameter is the number of a script string, so the label is looked up
             // through the string table.
             EXPECT_STREQ(Scr_StringText(static_cast<uint32_t>(events[0]->s.eventParm), 0), "piece_door");
             EXPECT_TRUE(Destructible_IsLabelDisabled(static_cast<uint32_t>(events[0]->s.eventParm)));
         }},
        {"enablealldestructiblepieces();", "",
         [] {
             const gentity *e = OneEvent(EV_DESTRUCTIBLE_DISABLE_PIECES, 0, 0, 0);
             ASSERT_TRUE(e);
             // Enabling everything uses the same kind of event as disabling, with parameter 0 in
             // place of a label. The two events of the row before are already freed, which is why
             // exactly one is found.
             EXPECT_EQ(e->s.eventParm, 0);
             // Means something only after the row above has disabled piece_door; on its own it
             // would not show that a label was enabled again.
             EXPECT_FALSE(Destructible_IsLabelDisabled(Scr_FindString("piece_door", 0)));
         }},
        // Effects on a tag and triggered effects
        {"playfxontag(3, ent(100), \"TAG_FLASH\");", "",
         [] {
             const gentity *e = Entity(MODEL_ENT);
             ASSERT_EQ(e->s.eventSequence, 1);
             EXPECT_EQ(e->s.events[0], EV_PLAY_FX_ON_TAG);
             // The event parameter is an offset into the effect tag strings. The string there
             // joins the effect id, padded to three digits, and the tag name in lower case: 3 and
             // TAG_FLASH give 003tag_flash.
             EXPECT_EQ(Text(CS_FX_TAGS + e->s.eventParms[0]), "003tag_flash");
             // Clears the event so that noFx can expect 0 in the refused rows that follow.
             Entity(MODEL_ENT)->s.eventSequence = 0;
         }},
        {"playfxontag(3, ent(100));", "Incorrect number of parameters", noFx},
        {"playfxontag(0, ent(100), \"tag_flash\");", "effect id 0 is invalid\n", noFx},
        {"playfxontag(196, ent(100), \"tag_flash\");", "effect id 196 is invalid\n", noFx},
        {"playfxontag(3, ent(101), \"tag_flash\");", "cannot play fx on entity with no model", noFx},
        {"playfxontag(3, ent(100), \"tag\\\"flash\");", "cannot use \" characters in tag names\n", noFx},
        {"playfxontag(3, ent(100), \"tag_barrel\");", "tag 'tag_barrel' does not exist on entity with model 'fx_box'",
         noFx},
        {"triggerfx(ent(102));", "", [] { EXPECT_EQ(Entity(FX_ENT)->s.time2, LEVEL_TIME); }},
        {"triggerfx(ent(102), 2.5);", "", [] { EXPECT_EQ(Entity(FX_ENT)->s.time2, 2500); }},
        {"triggerfx(ent(101));", "entity wasn't created with 'newFx'", nullptr},
        {"triggerfx();", "Incorrect number of parameters", nullptr},
    };
    Compile("glevel", cases);
    // BeforeRow is handed over as the step that runs ahead of each row, which gives every check an
    // empty set of events and commands.
    RunTable(cases, BeforeRow);
}

// The lower-right corner of the overhead map is (1, 1), the upper-left one
// (0, 0); points beyond the map are clamped to it.
TEST_F(LevelBuiltinsTest, TheMinimapCornersMapToZeroAndOne)
{
    // One accepted call is enough to set the corners in the level; the points below are then
    // converted directly, without the script.
    const std::vector<ScriptStatementCase> cases = {
        {"setminimap(\"compass_map\", -1000, 2000, 3000, -500);", "", nullptr},
    };
    Compile("glevel", cases);
    RunTable(cases, BeforeRow);
    struct
    {
        // World x and y, then the expected map coordinates. The point (1000, 750) gives (1000 +
        // 1000) / 4000 = 0.5 across and (2000 - 750) / 2500 = 0.5 down. For (5000, -4000) the same
        // sums give 1.5 and 2.4, both held to 1, and for (-3000, 2500) they give -0.5 and -0.2,
        // both held to 0.
        float x, y, u, v;
    } const points[] = {
        {-1000, 2000, 0, 0}, {3000, -500, 1, 1}, {1000, 750, 0.5f, 0.5f}, {5000, -4000, 1, 1}, {-3000, 2500, 0, 0},
    };
    for (const auto &p : points)
    {
        const float point[3] = {p.x, p.y, 0.0f};
        // Starts outside the range from 0 to 1, so an output that is never written cannot pass as
        // a corner value.
        float u = -1.0f, v = -1.0f;
        G_MinimapCoordinates(point, &u, &v);
        EXPECT_NEAR(u, p.u, 1e-5f) << p.x << " " << p.y;
        EXPECT_NEAR(v, p.v, 1e-5f) << p.x << " " << p.y;
    }
}

// An entity at 200 units stays visible through volumetric fog with a
// halfway height of 1; even fog with a halfway distance of 10 hides it (it is
// opaque at 80 units) but not one at 40.
TEST_F(LevelBuiltinsTest, FogHidesOnlyWhatLiesBeyondItsOpaqueDistance)
{
    // The rows are run by index below, so their order here is the order of the two fog settings
    // being tested.
    const std::vector<ScriptStatementCase> cases = {
        {"setvolfog(0, 1000, 1, 0, 0.5, 0.5, 0.5, 0);", "", nullptr},
        {"setexpfog(0, 10, 0.5, 0.5, 0.5, 0);", "", nullptr},
    };
    Compile("glevel", cases);
    gentity *near = Entity(103);
    gentity *far = Entity(104);
    // Both cubes lie straight ahead of the eye at its own height, so their x values are their
    // distances: 40 and 200.
    LinkCube(near, 40, 0, 64, 0);
    LinkCube(far, 200, 0, 64, 0);
    const float eye[3] = {0.0f, 0.0f, 64.0f};
    G_SetFog("0");  // as the game starts
    // The far entity has to be visible without fog, or finding it hidden later would prove nothing
    // about the fog. The test stops here if it is not.
    ASSERT_EQ(SV_EntityVisibleFromPoint(eye, G_EntityNumber(far)), 1) << "seen without fog";

    EXPECT_EQ(RunRow(0), "");
    // The limit is kept as a squared distance, and the largest float means that nothing is too far
    // away to be seen.
    EXPECT_EQ(G_FogOpaqueDistanceSq(), FLT_MAX);
    EXPECT_EQ(SV_EntityVisibleFromPoint(eye, G_EntityNumber(far)), 1);
    EXPECT_EQ(SV_EntityVisibleFromPoint(eye, G_EntityNumber(near)), 1);

    EXPECT_EQ(RunRow(1), "");
    // This one is the plain distance, not its square. Squared it is 6400, which lies between 40 *
    // 40 = 1600 for the near entity and 200 * 200 = 40000 for the far one.
    EXPECT_FLOAT_EQ(level.fogOpaqueDist, 80.0f);
    EXPECT_EQ(SV_EntityVisibleFromPoint(eye, G_EntityNumber(far)), 0);
    EXPECT_EQ(SV_EntityVisibleFromPoint(eye, G_EntityNumber(near)), 1);
}

// The world collision's detach event: an event entity at the origin that
// carries the number of the entity let go of.
TEST_F(LevelBuiltinsTest, TheDetachEventCarriesTheEntityNumber)
{
    // No table is run in this test, so BeforeRow does not clear the events and it has to be done
    // by hand before counting them.
    ScriptCallTable_FreeEvents();
    G_DetachEntityEvent(345);
    const gentity *e = OneEvent(EV_DETACH_ENTITY, 0, 0, 0);
    ASSERT_TRUE(e);
    // The number travels in the position's time field. The test sets up no entity 345, so the
    // value is simply passed through.
    EXPECT_EQ(e->s.lerp.pos.trTime, 345);
}
}  // namespace
