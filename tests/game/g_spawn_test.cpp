// Map entity spawning: the spawn-variable parser and its limits, the escapes
// of G_NewString, the world's block, the entities made from the blocks (the
// field table, the skipped and client-side classnames, brush and model
// names, names that do not fit), the destructible-definition slots, the
// script road G_CallSpawnEntity, key-type fields stored as script fields,
// and the road from a loaded map's entity string.
#include "tests/game/g_core_fixture.h"
#include "tests/game/g_script_fixture.h"

#include "filesystem/filesystem.h"
#include "tests/support/game_install.h"
#include "tests/support/server_process.h"
#include "tools/writers/bsp_writer.h"

#include <cmath>
#include <filesystem>
#include <functional>

namespace
{
// Feeds entity text to the spawner and hands back the error it raises, so that a test can compare
// level and message. Entities and config strings made by one SpawnText call stay for the next one
// in the same test, so counts and lookups there can see earlier results too.
class SpawnTest : public GameCoreTest
{
protected:
    void SetUp() override
    {
        GameCoreTest::SetUp();
        level.initializing = 1;
        G_IsPathBuildingRun();  // declares g_connectpaths
        Dvar_AssignInt(g_connectpaths, 0);
        Model("crate", {{"tag_origin", -1, {}}});
        Model("barrel", {{"tag_origin", -1, {}}});
    }

    void TearDown() override
    {
        Dvar_AssignInt(g_connectpaths, 0);
        // The cursor points into the text a test passed in, and a test's own strings are destroyed
        // before TearDown runs. Null leaves nothing pointing at that freed memory.
        G_SetEntityStringCursor(nullptr);
        GameCoreTest::TearDown();
    }

    // Spawns the entity text as the level's entity string.
    static CapturedError SpawnText(const std::string &text)
    {
        // The cursor keeps a pointer into the text and not a copy, as the position checks below
        // show. A temporary argument still works here, because spawning finishes before the call
        // returns.
        G_SetEntityStringCursor(text.c_str());
        PrintCapture quiet;
        return Test_CaptureError([] { SpawnEntities(); });
    }

    // Parses the text's first block into the set.
    static CapturedError ParseText(const std::string &text, SpawnVarSet *set, int *result)
    {
        // A test that goes on parsing after this call needs the text in a named string, since the
        // cursor still points into it.
        G_SetEntityStringCursor(text.c_str());
        return Test_CaptureError([&] { *result = G_ParseSpawnVars(set); });
    }

    static std::string Text(uint32_t id) { return id ? Scr_StringText(id, 0) : ""; }

    // The general entities in use whose classname is the text.
    static std::vector<gentity *> EntitiesOf(const char *classname)
    {
        std::vector<gentity *> found;
        for (int n = ENTITYNUM_FIRST_GENERAL; n < level.num_entities; n++)
        {
            if (g_entities[n].r.inUse && Text(g_entities[n].classname) == classname)
                found.push_back(&g_entities[n]);
        }
        return found;
    }

    static int ModelSlotOf(const char *name)
    {
        // Slot 0 is left out of the search, so that a return of 0 can mean that no slot holds the
        // name. The comparison is exact, letter case and folder included.
        for (int i = 1; i < MAX_MODELS; i++)
        {
            if (!std::strcmp(SV_ConfigstringText(CS_MODELS + i), name))
                return i;
        }
        return 0;
    }

    // SP_worldspawn refuses a map whose first block has another classname, so texts about other
    // entities start with this block.
    static constexpr const char *kWorld = "{\n\"classname\" \"worldspawn\"\n}\n";
};

// "{ classname worldspawn, k1 v, ... }" with count pairs.
std::string PairsBlock(int count)
{
    std::string text = "{\n\"classname\" \"worldspawn\"\n";
    // The classname is the first pair, so the loop starts at 1 and adds count - 1 more: for 64 it
    // writes k1 to k63.
    for (int i = 1; i < count; i++)
        text += "\"k" + std::to_string(i) + "\" \"v\"\n";
    return text + "}\n";
}

// A pair of 1,000 and 1,000 characters and the pair "a" with a value of
// length v: 2,005 + v characters with the terminators.
std::string TwoPairsBlock(size_t v)
{
    // Long strings keep the pair count at two, so that the character limit is reached and not the
    // limit on pairs. At 1,000 characters a token is still short enough not to be cut, which would
    // spoil the sum.
    return "{\n\"" + std::string(1000, 'k') + "\" \"" + std::string(1000, 'v') + "\"\n\"a\" \"" + std::string(v, 'w') +
           "\"\n}\n";
}

TEST_F(SpawnTest, TheParserHoldsABlockWithinItsLimitsAndRefusesMalformedText)
{
    // The rows stand on both sides of each limit: 64 pairs parse and 65 do not; values of 43 and
    // 44 characters give 2,005 + 43 = 2,048 and 2,049 characters, of which the first still fits.
    // In the rows that expect a message the pair count is not read.
    const struct
    {
        std::string text;
        int pairs;            // expected pairs when the block parses
        const char *message;  // null: the text parses
    } cases[] = {
        {PairsBlock(64), 64, nullptr},
        {PairsBlock(65), 0, "\025G_ParseSpawnVars: MAX_SPAWN_VARS"},
        {TwoPairsBlock(43), 2, nullptr},
        {TwoPairsBlock(44), 0, "\025G_AddSpawnVarToken: MAX_SPAWN_VARS"},
        {"\"classname\" \"worldspawn\"\n}\n", 0, "\025G_ParseSpawnVars: found classname when expecting {"},
        {"{\n\"classname\" \"worldspawn\"\n", 0, "\025G_ParseSpawnVars: EOF without closing brace"},
        {"{\n\"classname\"", 0, "\025G_ParseSpawnVars: EOF without closing brace"},
        {"{\n\"classname\"\n}\n", 0, "\025G_ParseSpawnVars: closing brace without data"},
    };
    for (const auto &c : cases)
    {
        SpawnVarSet set{};
        int result = -1;
        const CapturedError error = ParseText(c.text, &set, &result);
        if (c.message)
        {
            EXPECT_TRUE(error.raised) << c.text.substr(0, 40);
            EXPECT_EQ(error.level, ERR_DROP) << c.text.substr(0, 40);
            EXPECT_EQ(error.message, c.message) << c.text.substr(0, 40);
            continue;
        }
        ASSERT_FALSE(error.raised) << c.text.substr(0, 40) << ": " << error.message;
        EXPECT_EQ(result, 1);
        EXPECT_EQ(set.spawnVarsValid, 1);
        EXPECT_EQ(set.numSpawnVars, c.pairs);
    }
    // Text without a block is the end of the entities.
    for (const char *text : {"", "  \n\t// only a comment\n"})
    {
        SpawnVarSet set{};
        // Set to 1 first, so the 0 expected below must have been written by the parser.
        set.spawnVarsValid = 1;
        int result = -1;
        ASSERT_FALSE(ParseText(text, &set, &result).raised);
        EXPECT_EQ(result, 0) << text;
        EXPECT_EQ(set.spawnVarsValid, 0);
        EXPECT_EQ(set.numSpawnVars, 0);
    }
}

TEST_F(SpawnTest, TokensAreCutAndTheLookupFindsTheFirstKeyInAnyCase)
{
    // The first block has three pairs: one with a key of 1,100 characters, which is cut without an
    // error, and two whose keys differ just in letter case. The second block has a value that is
    // cut in the same way.
    const std::string text = "{\n\"" + std::string(1100, 'k') +
                             "\" \"1\"\n\"Target\" \"first\"\n\"TARGET\" \"second\"\n}\n{\n\"next\" \"" +
                             std::string(1100, 'v') + "\"\n}\n";
    SpawnVarSet set{};
    int result = 0;
    ASSERT_FALSE(ParseText(text, &set, &result).raised);
    ASSERT_EQ(set.numSpawnVars, 3);
    // In the sum below, the cut key is followed by the value 1 with 2 characters, Target with 7,
    // first with 6, TARGET with 7 and second with 7, terminators included. Repeated keys are thus
    // stored separately.
    EXPECT_EQ(std::string(set.spawnVars[0][0]), std::string(MAX_SPAWN_TOKEN_CHARS, 'k'));
    // The pool holds each key and value with its terminator.
    EXPECT_EQ(set.numSpawnVarChars, MAX_SPAWN_TOKEN_CHARS + 1 + 2 + 7 + 6 + 7 + 7);
    // The cursor stands just past the block's closing brace.
    EXPECT_EQ(G_EntityStringLastPosition(), text.c_str() + text.find("}\n{") + 1);

    const char *value = nullptr;
    // The pairs are searched in order without regard to letter case, so target finds Target before
    // TARGET. A missing key still sets the value to the default, null included; the return value
    // is what tells a found key from a default.
    EXPECT_EQ(G_LookupSpawnVar(&set, "target", "none", &value), 1);
    EXPECT_STREQ(value, "first");
    EXPECT_EQ(G_LookupSpawnVar(&set, "missing", "none", &value), 0);
    EXPECT_STREQ(value, "none");
    EXPECT_EQ(G_LookupSpawnVar(&set, "missing", nullptr, &value), 0);
    EXPECT_EQ(value, nullptr);
    // The converting readers take a missing default as the empty text.
    level.spawnVars = set;
    // Neither starts at zero, so the zeros expected below show that the readers write a result
    // even when the key is missing.
    int number = 7;
    float vector[3] = {1, 2, 3};
    EXPECT_EQ(G_LevelSpawnVarInt("missing", nullptr, &number), 0);
    EXPECT_EQ(number, 0);
    EXPECT_EQ(G_LevelSpawnVarVector("missing", nullptr, vector), 0);
    EXPECT_EQ(vector[0] + vector[1] + vector[2], 0.0f);

    // The next block, then the end; the token reader says when the text was
    // already exhausted.
    ASSERT_EQ(G_ParseSpawnVars(&set), 1);
    EXPECT_EQ(G_LookupSpawnVar(&set, "next", nullptr, &value), 1);
    EXPECT_EQ(std::string(value), std::string(MAX_SPAWN_TOKEN_CHARS, 'v'));
    EXPECT_EQ(G_ParseSpawnVars(&set), 0);
    char token[8];
    EXPECT_EQ(G_NextEntityToken(token, sizeof(token)), 0);
    // The end is reported one call late: after { and abc, the call that meets the end of the text
    // still returns 1 with an empty token, and the next one returns 0. A return of 1 is therefore
    // no proof that a token was read.
    G_SetEntityStringCursor("{ abc");
    EXPECT_EQ(G_NextEntityToken(token, sizeof(token)), 1);
    EXPECT_STREQ(token, "{");
    EXPECT_EQ(G_NextEntityToken(token, sizeof(token)), 1);
    EXPECT_STREQ(token, "abc");
    EXPECT_EQ(G_NextEntityToken(token, sizeof(token)), 1);  // reaches the end
    EXPECT_STREQ(token, "");
    EXPECT_EQ(G_NextEntityToken(token, sizeof(token)), 0);
}

TEST_F(SpawnTest, NewStringResolvesItsEscapesAndRefusesAnOversizedText)
{
    // The texts hold real backslashes: the second row is the four characters a, \, q, b and
    // becomes a, \, b. A backslash and the character after it are read as one unit, which is why a
    // doubled backslash before n leaves \n as two characters and no line break.
    const struct
    {
        const char *text;
        const char *expected;
    } cases[] = {
        {"line\\nbreak", "line\nbreak"},
        {"a\\qb", "a\\b"},  // the character after the backslash goes
        {"ends\\", "ends\\"},
        {"ends\\n", "ends\n"},  // an escape in the last two characters
        {"\\\\n", "\\n"},       // the first backslash takes the second
        {"plain", "plain"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Text(G_NewString(c.text)), c.expected) << c.text;

    // The limit counts the terminator: 16,383 characters pass, while 16,384 make a length of
    // 16,385, the number the message reports.
    const std::string fits(MAX_SPAWN_STRING_CHARS - 1, 'x');
    EXPECT_EQ(Text(G_NewString(fits.c_str())), fits);
    const std::string over(MAX_SPAWN_STRING_CHARS, 'x');
    const CapturedError error = Test_CaptureError([&] { G_NewString(over.c_str()); });
    EXPECT_EQ(error.level, ERR_DROP);
    EXPECT_EQ(error.message, "\025G_NewString: len = 16385 > 16384");
}

TEST_F(SpawnTest, IntVectorsAreFormattedTowardZeroInRotatingBuffers)
{
    const float v[3] = {1.9f, -2.7f, 3.0f};
    const char *first = G_FormatIntVector(v);
    EXPECT_STREQ(first, "(1 -2 3)");
    // Values beyond the int range stop at its ends and NaN gives 0. A bare cast of such a float to
    // int is undefined in C++, so these results need a range test before the conversion.
    const float huge[3] = {1e20f, -1e20f, NAN};
    EXPECT_STREQ(G_FormatIntVector(huge), "(2147483647 -2147483648 0)");
    // The expectation above and these six calls make seven after the first, so eight results exist
    // at once. The call after the loop is the ninth and takes the first one's buffer again: a
    // returned pointer is good for seven further calls.
    for (int i = 0; i < 6; i++)
        G_FormatIntVector(huge);
    EXPECT_STREQ(first, "(1 -2 3)");  // the eighth call after it still left it
    G_FormatIntVector(huge);
    EXPECT_STRNE(first, "(1 -2 3)");
}

TEST_F(SpawnTest, TheWorldComesFirst)
{
    EXPECT_EQ(SpawnText("").message, "\025SpawnEntities: no entities");
    // The check looks at the first block alone: a worldspawn later in the text does not help. A
    // block without a classname gets the same message as one with the wrong classname.
    EXPECT_EQ(SpawnText("{\n\"classname\" \"info_notnull\"\n}\n" + std::string(kWorld)).message,
              "\025SP_worldspawn: The first entity isn't 'worldspawn'");
    EXPECT_EQ(SpawnText("{\n\"origin\" \"0 0 0\"\n}\n").message,
              "\025SP_worldspawn: The first entity isn't 'worldspawn'");
    EXPECT_FALSE(SpawnText("{\n\"classname\" \"WorldSpawn\"\n}\n").raised);
}

TEST_F(SpawnTest, TheWorldsBlockFillsItsConfigStringsAndTheWorldEntity)
{
    Dvar_AssignStringByName("g_motd", "welcome");
    // The bare block shows the defaults. The second pass below runs in the same level and replaces
    // those the map can set.
    ASSERT_FALSE(SpawnText(kWorld).raised);
    EXPECT_STREQ(SV_ConfigstringText(CS_GAME_NAME), "qel");
    EXPECT_STREQ(SV_ConfigstringText(CS_MAP_MESSAGE), "");
    EXPECT_STREQ(SV_ConfigstringText(CS_MOTD), "welcome");
    EXPECT_STREQ(SV_ConfigstringText(CS_AMBIENT_TRACK), "");
    EXPECT_STREQ(SV_ConfigstringText(CS_NORTH_YAW), "0");
    EXPECT_EQ(level.northYawCos, 1.0f);
    EXPECT_EQ(level.northYawSin, 0.0f);
    EXPECT_EQ(Dvar_GetFloat(g_gravity), 800.0f);
    const gentity &world = g_entities[ENTITYNUM_WORLD];
    EXPECT_TRUE(world.r.inUse);
    EXPECT_EQ(world.s.number, ENTITYNUM_WORLD);
    EXPECT_EQ(world.classname, scr_const.worldspawn);
    EXPECT_EQ(world.spawnflags, 0);

    ASSERT_FALSE(SpawnText("{\n\"classname\" \"worldspawn\"\n\"message\" \"MP_YARD\"\n\"ambienttrack\" \"yard_amb\"\n"
                           "\"northyaw\" \"90\"\n\"gravity\" \"600\"\n\"spawnflags\" \"5\"\n}\n")
                     .raised);
    EXPECT_STREQ(SV_ConfigstringText(CS_MAP_MESSAGE), "MP_YARD");
    // The track is stored as the key n and its value, split by a backslash. Without a track the
    // config string is empty and has no n either.
    EXPECT_STREQ(SV_ConfigstringText(CS_AMBIENT_TRACK), "n\\yard_amb");
    EXPECT_STREQ(SV_ConfigstringText(CS_NORTH_YAW), "90");
    EXPECT_NEAR(level.northYawCos, 0.0f, 1e-6f);
    EXPECT_NEAR(level.northYawSin, 1.0f, 1e-6f);
    EXPECT_EQ(Dvar_GetFloat(g_gravity), 600.0f);
    EXPECT_EQ(world.spawnflags, 5);
    EXPECT_EQ(world.classname, scr_const.worldspawn);
}

TEST_F(SpawnTest, BlocksBecomeEntitiesThroughTheFieldTable)
{
    // The first block after the world mixes vectors, strings and integers with a key given twice
    // in different letter case and a key the table lacks. The other three cover the forms of a
    // model name: a brush number, a name with its folder and a bare name.
    const std::string text = std::string(kWorld) +
                             "{\n\"classname\" \"mp_tdm_spawn\"\n\"origin\" \"1 2 3\"\n\"angles\" \"0 90\"\n"
                             "\"targetname\" \"first\"\n\"TargetName\" \"second\"\n\"spawnflags\" \"6\"\n"
                             "\"count\" \"4\"\n\"health\" \"250\"\n\"dmg\" \"12\"\n\"target\" \"a\\\\nb\"\n"
                             "\"script_noteworthy\" \"note\"\n\"unknownkey\" \"x\"\n}\n"
                             "{\n\"classname\" \"info_notnull\"\n\"model\" \"*3\"\n}\n"
                             "{\n\"classname\" \"info_notnull_big\"\n\"model\" \"XMODEL/crate\"\n}\n"
                             "{\n\"classname\" \"script_origin\"\n\"model\" \"crate\"\n}\n";
    ASSERT_FALSE(SpawnText(text).raised);

    const std::vector<gentity *> spawns = EntitiesOf("mp_tdm_spawn");
    ASSERT_EQ(spawns.size(), 1u);
    const gentity &spawn = *spawns[0];
    ExpectVec3Near(spawn.r.currentOrigin, 1, 2, 3, "origin");
    ExpectVec3Near(spawn.s.lerp.pos.trBase, 1, 2, 3, "stationary at the origin");
    EXPECT_EQ(spawn.s.lerp.pos.trType, 0);
    ExpectVec3Near(spawn.r.currentAngles, 0, 90, 0, "angles, the missing component 0");
    ExpectVec3Near(spawn.s.lerp.apos.trBase, 0, 90, 0, "stationary at the angles");
    // Every occurrence of a key is applied in order: the last one stays.
    EXPECT_EQ(Text(spawn.targetname), "second");
    EXPECT_EQ(spawn.spawnflags, 6);
    EXPECT_EQ(spawn.count, 4);
    EXPECT_EQ(spawn.health, 250);
    EXPECT_EQ(spawn.dmg, 12);
    // The map text has two backslashes before the n. G_NewString alone would turn them into a
    // backslash and an n; the line break shows that a doubled backslash has already become one
    // when the value reaches it.
    EXPECT_EQ(Text(spawn.target), "a\nb");
    EXPECT_EQ(Text(spawn.script_noteworthy), "note");
    EXPECT_EQ(spawn.model, 0);

    // A brush model by number, without a model index.
    const std::vector<gentity *> brush = EntitiesOf("info_notnull");
    ASSERT_EQ(brush.size(), 1u);
    EXPECT_EQ(brush[0]->s.index, 3);
    EXPECT_EQ(brush[0]->model, 0);
    // A model name with and without its folder is one model.
    const int crate = ModelSlotOf("crate");
    ASSERT_NE(crate, 0);
    // The folder is stripped in any letter case before the name is registered, so the slot holds
    // crate and the full name is not found.
    EXPECT_EQ(ModelSlotOf("XMODEL/crate"), 0);
    ASSERT_EQ(EntitiesOf("info_notnull_big").size(), 1u);
    EXPECT_EQ(EntitiesOf("info_notnull_big")[0]->model, crate);
    ASSERT_EQ(EntitiesOf("script_origin").size(), 1u);
    EXPECT_EQ(EntitiesOf("script_origin")[0]->model, crate);
}

TEST_F(SpawnTest, SomeBlocksNeverBecomeServerEntities)
{
    Dvar_AssignInt(g_connectpaths, 1);
    // Twelve blocks follow the world and two of them become entities: the script_model with
    // clientside 0.5 and the weapon. The clientside value is compared as a number, so 1.0 counts
    // as 1. Spawnflags is tested for the bit 2 and not for the whole value, since 3 is left out as
    // well as 2.
    const std::string text = std::string(kWorld) +
                             "{\n\"classname\" \"script_model\"\n\"clientside\" \"1\"\n\"model\" \"xmodel/barrel\"\n}\n"
                             "{\n\"classname\" \"script_model\"\n\"spawnflags\" \"2\"\n\"model\" \"crate\"\n}\n"
                             "{\n\"classname\" \"script_model\"\n\"clientside\" \"0.5\"\n}\n"
                             "{\n\"classname\" \"script_origin\"\n\"clientside\" \"1.0\"\n}\n"
                             "{\n\"classname\" \"script_origin\"\n\"spawnflags\" \"3\"\n}\n"
                             "{\n\"classname\" \"script_struct\"\n\"targetname\" \"s\"\n}\n"
                             "{\n\"classname\" \"dyn_model\"\n}\n"
                             "{\n\"classname\" \"node_pathnode\"\n}\n"
                             "{\n\"classname\" \"rope\"\n}\n"
                             "{\n\"classname\" \"occlusion_override\"\n}\n"
                             "{\n\"classname\" \"undertow_volume\"\n}\n"
                             "{\n\"classname\" \"weapon_m1garand_mp\"\n\"origin\" \"5 0 0\"\n}\n";
    const int before = level.num_entities;
    ASSERT_FALSE(SpawnText(text).raised);
    // The client-side models are still registered for the clients.
    EXPECT_NE(ModelSlotOf("barrel"), 0);
    // Barrel is named in the clientside block alone and crate in the spawnflags block alone, so
    // the two checks cover one road each.
    EXPECT_NE(ModelSlotOf("crate"), 0);
    // A clientside value other than 1 leaves a server entity.
    EXPECT_EQ(EntitiesOf("script_model").size(), 1u);
    EXPECT_TRUE(EntitiesOf("script_origin").empty());
    EXPECT_TRUE(EntitiesOf("script_struct").empty());
    // With g_connectpaths set a weapon block is a plain entity.
    const std::vector<gentity *> weapons = EntitiesOf("weapon_m1garand_mp");
    ASSERT_EQ(weapons.size(), 1u);
    ExpectVec3Near(weapons[0]->r.currentOrigin, 5, 0, 0, "weapon origin");
    EXPECT_EQ(weapons[0]->s.eType, ET_GENERAL);
    EXPECT_EQ(level.num_entities, before + 2);
}

TEST_F(SpawnTest, NamesThatWouldNotFitOrLeaveTheirFolderEndTheMap)
{
    // One character past the limit, 64 in all; the string below has 63. Models, destructible
    // definitions, weapons and tracks share this limit, so one long name serves for all of them.
    const std::string longName(MAX_SPAWN_NAME_CHARS + 1, 'm');
    const std::string fits(MAX_SPAWN_NAME_CHARS, 'm');
    auto block = [](const std::string &pairs) {
        return std::string(kWorld) + "{\n\"classname\" \"script_model\"\n" + pairs + "}\n";
    };
    // A name of 63 characters is taken whole.
    Model(fits.c_str(), {{"tag_origin", -1, {}}});
    ASSERT_FALSE(SpawnText(block("\"model\" \"" + fits + "\"\n")).raised);
    EXPECT_NE(ModelSlotOf(fits.c_str()), 0);

    // Names are refused for their length or for a form that could lead out of their folder: a
    // parent step, a leading slash, a drive colon or a backslash. For weapons the part after
    // weapon_ is checked, and the clientside row shows that a model is checked even when its block
    // makes no server entity.
    const struct
    {
        std::string text;
        const char *message;  // the start of the error
    } cases[] = {
        {block("\"model\" \"" + longName + "\"\n"),
         "\025G_ApplySpawnVar: the model of a 'script_model' entity is 64 characters long"},
        {block("\"model\" \"../crate\"\n"), "\025G_ApplySpawnVar: the model '../crate' of a 'script_model' entity"},
        {block("\"model\" \"/crate\"\n"), "\025G_ApplySpawnVar: the model '/crate'"},
        {block("\"model\" \"c:crate\"\n"), "\025G_ApplySpawnVar: the model 'c:crate'"},
        {block("\"clientside\" \"1\"\n\"model\" \"a\\\\crate\"\n"), "\025G_ApplySpawnVar: the model 'a\\crate'"},
        {block("\"destructibledef\" \"" + longName + "\"\n"),
         "\025G_CallSpawn: the destructibledef of a 'script_model' entity is 64 characters long"},
        {block("\"destructibledef\" \"../d\"\n"), "\025G_CallSpawn: the destructibledef '../d'"},
        {std::string(kWorld) + "{\n\"classname\" \"weapon_../x\"\n}\n",
         "\025G_CallSpawn: the weapon name '../x' of a 'weapon_../x' entity"},
        {std::string(kWorld) + "{\n\"classname\" \"weapon_" + longName + "\"\n}\n",
         "\025G_CallSpawn: the weapon name of a 'weapon_"},
        {"{\n\"classname\" \"worldspawn\"\n\"ambienttrack\" \"../amb\"\n}\n",
         "\025SP_worldspawn: the ambienttrack '../amb' of a 'worldspawn' entity"},
        {"{\n\"classname\" \"worldspawn\"\n\"ambienttrack\" \"" + longName + "\"\n}\n",
         "\025SP_worldspawn: the ambienttrack of a 'worldspawn' entity is 64 characters long"},
        {"{\n\"classname\" \"worldspawn\"\n\"northyaw\" \"" + std::string(64, '1') + "\"\n}\n",
         "\025SP_worldspawn: the northyaw of a 'worldspawn' entity is 64 characters long"},
    };
    for (const auto &c : cases)
    {
        const CapturedError error = SpawnText(c.text);
        EXPECT_EQ(error.level, ERR_DROP) << c.text;
        // A search backwards from position 0 can match just at the start, so this tests for a
        // prefix; the rest of the message is not compared.
        EXPECT_EQ(error.message.rfind(c.message, 0), 0u) << error.message;
    }
}

// A number of a key that is NaN or infinite (or beyond a float) ends the map
// naming the classname, the key and the value; finite values, however large,
// are taken as they are.
TEST_F(SpawnTest, KeysOfNoFiniteNumberEndTheMapNamingClassnameKeyAndValue)
{
    auto block = [](const char *classname, const std::string &pairs) {
        return std::string(kWorld) + "{\n\"classname\" \"" + classname + "\"\n" + pairs + "}\n";
    };
    const std::string radiusPairs = "\"radius\" \"64\"\n\"height\" \"32\"\n";
    // One bad component refuses the whole vector, and the message quotes the value as the map gave
    // it. 1e39 is written as a finite number but lies above the largest float, about 3.4e38, so it
    // is refused like an infinite one. The rows for the world show that its own keys are checked
    // too.
    const struct
    {
        std::string text;
        const char *message;
    } cases[] = {
        {block("trigger_radius", "\"origin\" \"nan inf -inf\"\n" + radiusPairs),
         "\025Map entity 'trigger_radius': the origin 'nan inf -inf' is not a finite number"},
        {block("info_notnull", "\"origin\" \"1 2 1e39\"\n"),
         "\025Map entity 'info_notnull': the origin '1 2 1e39' is not a finite number"},
        {block("script_origin", "\"angles\" \"0 inf\"\n"),
         "\025Map entity 'script_origin': the angles '0 inf' is not a finite number"},
        {block("trigger_radius", "\"radius\" \"nan\"\n\"height\" \"32\"\n"),
         "\025Map entity 'trigger_radius': the radius 'nan' is not a finite number"},
        {block("trigger_radius", "\"radius\" \"64\"\n\"height\" \"-inf\"\n"),
         "\025Map entity 'trigger_radius': the height '-inf' is not a finite number"},
        {block("trigger_disk", "\"radius\" \"INF\"\n"),
         "\025Map entity 'trigger_disk': the radius 'INF' is not a finite number"},
        {"{\n\"classname\" \"worldspawn\"\n\"gravity\" \"nan\"\n}\n",
         "\025Map entity 'worldspawn': the gravity 'nan' is not a finite number"},
        {"{\n\"classname\" \"worldspawn\"\n\"northyaw\" \"inf\"\n}\n",
         "\025Map entity 'worldspawn': the northyaw 'inf' is not a finite number"},
    };
    for (const auto &c : cases)
    {
        const CapturedError error = SpawnText(c.text);
        EXPECT_EQ(error.level, ERR_DROP) << c.text;
        EXPECT_EQ(error.message, c.message);
    }

    // 3e38 lies just below the float limit, and the negative height shows that the sign is not
    // judged either. Radius and height reappear below as maxs[0] and maxs[2].
    ASSERT_FALSE(SpawnText(block("trigger_radius", "\"origin\" \"1e30 -1e30 3e38\"\n\"radius\" \"1e30\"\n"
                                                   "\"height\" \"-1e30\"\n"))
                     .raised);
    // The last one made (the refused blocks above may have left theirs).
    const std::vector<gentity *> found = EntitiesOf("trigger_radius");
    ASSERT_FALSE(found.empty());
    EXPECT_EQ(found.back()->r.currentOrigin[0], 1e30f);
    EXPECT_EQ(found.back()->r.currentOrigin[2], 3e38f);
    EXPECT_EQ(found.back()->r.maxs[0], 1e30f);
    EXPECT_EQ(found.back()->r.maxs[2], -1e30f);
}

// The config strings hold the slot table: a known name gives its slot again, and a new one takes
// the next free slot. A slot is not given back when an entity changes its definition, so a single
// entity can fill the table.
TEST_F(SpawnTest, DestructibleDefinitionsTakeOneSlotPerNameUntilTheTableIsFull)
{
    gentity *first = Entity(100);
    EXPECT_EQ(G_AssignDestructibleIndex(first, "barrel_red"), 0);
    EXPECT_STREQ(SV_ConfigstringText(CS_DESTRUCTIBLES), "barrel_red");
    // Index 0 is a real slot and also the value of an entity without a definition, as the refused
    // one below shows. The flag bit is what tells the two apart.
    EXPECT_EQ(first->s.un1.destructibleIndex, 0);
    EXPECT_EQ(first->s.lerp.eFlags & 0x20000, 0x20000);
    gentity *again = Entity(101);
    EXPECT_EQ(G_AssignDestructibleIndex(again, "BARREL_RED"), 0);  // letter case ignored
    // Slot 0 holds barrel_red, so the 63 names def1 to def63 fill the rest, each in the slot of
    // its own number.
    for (int slot = 1; slot < MAX_DESTRUCTIBLE_DEFS; slot++)
        EXPECT_EQ(G_AssignDestructibleIndex(again, ("def" + std::to_string(slot)).c_str()), slot);
    EXPECT_STREQ(SV_ConfigstringText(CS_DESTRUCTIBLES + 63), "def63");

    // A 65th name gets no slot, and the entity is left as it was.
    gentity *full = Entity(102);
    EXPECT_EQ(G_AssignDestructibleIndex(full, "one_more"), DESTRUCTIBLE_SLOTS_FULL);
    EXPECT_EQ(full->s.lerp.eFlags, 0);
    EXPECT_EQ(full->s.un1.destructibleIndex, 0);
    // A full table stops new names and not known ones. The 64-character name is reported as too
    // long although the table is full as well.
    EXPECT_EQ(G_AssignDestructibleIndex(full, "def7"), 7);
    EXPECT_EQ(G_AssignDestructibleIndex(full, std::string(64, 'd').c_str()), DESTRUCTIBLE_NAME_TOO_LONG);
    EXPECT_STREQ(G_DestructibleSlotFailureText(DESTRUCTIBLE_SLOTS_FULL),
                 "all 64 destructible definition slots hold other names");
    EXPECT_STREQ(G_DestructibleSlotFailureText(DESTRUCTIBLE_NAME_TOO_LONG), "the name is longer than 63 characters");

    // From the map a full table ends the map; a known name still spawns.
    ASSERT_FALSE(
        SpawnText(std::string(kWorld) + "{\n\"classname\" \"info_notnull\"\n\"destructibledef\" \"def9\"\n}\n").raised);
    ASSERT_EQ(EntitiesOf("info_notnull").size(), 1u);
    EXPECT_EQ(EntitiesOf("info_notnull")[0]->s.un1.destructibleIndex, 9);
    // G_AssignDestructibleIndex itself just returns a failure code; the map road turns that into
    // an error and adds the text for the code.
    const CapturedError error =
        SpawnText(std::string(kWorld) + "{\n\"classname\" \"script_brushmodel\"\n\"destructibledef\" \"new_def\"\n}\n");
    EXPECT_EQ(error.level, ERR_DROP);
    EXPECT_EQ(error.message, "\025G_CallSpawn: the destructibledef 'new_def' of a 'script_brushmodel' entity gets no "
                             "slot: all 64 destructible definition slots hold other names");
}

TEST_F(SpawnTest, ScriptsSpawnOnlyTheScriptSpawnableClassnames)
{
    gentity *ent = G_Spawn();
    Scr_StringSlotAssign(&ent->classname, 0, 0);
    {
        PrintCapture capture;
        // Refusals on the script road are a printed line and a return of 0, where a bad map block
        // raises an error.
        EXPECT_EQ(G_CallSpawnEntity(ent), 0);
        EXPECT_EQ(capture.Text(), "G_CallSpawnEntity: NULL classname\n");
    }
    Scr_StringSlotAssign(&ent->classname, Str("trigger_use"), 0);
    {
        PrintCapture capture;
        EXPECT_EQ(G_CallSpawnEntity(ent), 0);
        EXPECT_EQ(capture.Text(), "trigger_use cannot be spawned dynamically\n");
    }
    // Classnames match exactly, letter case included.
    Scr_StringSlotAssign(&ent->classname, Str("Script_Origin"), 0);
    {
        PrintCapture capture;
        EXPECT_EQ(G_CallSpawnEntity(ent), 0);
        EXPECT_EQ(capture.Text(), "Script_Origin cannot be spawned dynamically\n");
    }
    EXPECT_TRUE(ent->r.inUse);  // the caller decides what becomes of it
    Scr_StringSlotAssign(&ent->classname, Str("script_origin"), 0);
    {
        PrintCapture capture;
        EXPECT_EQ(G_CallSpawnEntity(ent), 1);
        EXPECT_EQ(capture.Text(), "");
    }
}

// Key-type fields: a keys file of the "mapeditor" folder types keys that the
// field table lacks; a script reads them back as the entity's fields.
class SpawnKeyFieldTest : public SpawnTest
{
protected:
    void SetUp() override
    {
        // The order matters: the mod is mounted before its files are written, the script is
        // compiled before its functions are looked up, and the key types are loaded once keys.txt
        // exists.
        SpawnTest::SetUp();
        Scr_CreateLevelObjects(0);
        ASSERT_TRUE(mod_.Mount("gspawn"));
        mod_.Write("mapeditor/keys.txt", "float speed\nvector offset\nint level_id\nstring label\n");
        // The readers return one field each, so a test sees the value and its type as a script
        // would. Since createstruct hands back the level object, later structs overwrite the
        // fields of earlier ones, and the counter is what tells how many were made.
        mod_.Write("gspawn.gsc", "speed()\n{\n    return self.speed;\n}\n"
                                 "offset()\n{\n    return self.offset;\n}\n"
                                 "level_id()\n{\n    return self.level_id;\n}\n"
                                 "label()\n{\n    return self.label;\n}\n"
                                 "other()\n{\n    return self.unknownkey;\n}\n"
                                 // The struct script: every struct is the level
                                 // object here, counted.
                                 "initstructs()\n{\n    level.structs = 0;\n}\n"
                                 "createstruct()\n{\n"
                                 "    level.structs = level.structs + 1;\n"
                                 "    return level;\n}\n"
                                 "structs()\n{\n    return level.structs;\n}\n"
                                 "structlabel()\n{\n    return level.label;\n}\n"
                                 "structname()\n{\n    return level.targetname;\n}\n");
        Scr_BeginLoadScripts(0, 1);
        ASSERT_NE(Scr_ReadAndCompileScript(0, "gspawn"), 0u);
        // The order of this list is the numbering the tests use: 0 speed, 1 offset, 2 level_id, 3
        // label, 4 other, 5 structs, 6 structlabel, 7 structname. A new reader belongs at the end,
        // or those numbers shift.
        for (const char *name :
             {"speed", "offset", "level_id", "label", "other", "structs", "structlabel", "structname"})
            functions_.push_back(Scr_FindScriptFunction(0, "gspawn", name));
        g_scriptEntryPoints.initStructs = Scr_FindScriptFunction(0, "gspawn", "initstructs");
        g_scriptEntryPoints.createStruct = Scr_FindScriptFunction(0, "gspawn", "createstruct");
        G_LoadSpawnKeyTypes();
        GameScriptMod::MakeClassObjects();
        GameScriptMod::EndPass();
    }

    void TearDown() override
    {
        // The entry points are global and refer to this fixture's script. Cleared, they leave the
        // struct pass of later tests without a script to call, which SpawnMapTest counts on.
        g_scriptEntryPoints = LevelScriptEntryPoints{};
        mod_.Unmount();
        SpawnTest::TearDown();
    }

    // Runs the reader function with the level as self; the result is argument 0.
    void ReadLevel(int function) { Scr_CallLevelFunction(0, functions_[function], 0); }

    // Runs the reader function with the entity as self; the result is argument 0.
    void Read(gentity *ent, int function)
    {
        // The result stays in the argument list after the call, so a test reads it and then clears
        // the list before the next call.
        Scr_CallEntityFunction(0, G_EntityNumber(ent), 0, functions_[function], 0);
    }

    GameScriptMod mod_;
    std::vector<int> functions_;
};

TEST_F(SpawnKeyFieldTest, KeysOfTheKeyTypeFilesBecomeScriptFieldsOfTheirType)
{
    // Speed with a capital is stored as the field speed, so map keys match the keys file in any
    // letter case.
    ASSERT_FALSE(SpawnText(std::string(kWorld) +
                           "{\n\"classname\" \"info_notnull\"\n\"Speed\" \"2.5\"\n\"offset\" \"1 2\"\n"
                           "\"level_id\" \"42\"\n\"label\" \"gate\"\n\"unknownkey\" \"7\"\n}\n")
                     .raised);
    const std::vector<gentity *> found = EntitiesOf("info_notnull");
    ASSERT_EQ(found.size(), 1u);
    gentity *ent = found[0];
    Read(ent, 0);
    EXPECT_EQ(Scr_ArgType(0, 0), VAR_FLOAT);
    EXPECT_EQ(Scr_ArgFloat(0, 0), 2.5f);
    Scr_ClearArgs(0);
    Read(ent, 1);
    float offset[3];
    Scr_ArgVector(0, offset, 0);
    ExpectVec3Near(offset, 1, 2, 0, "vector field, the missing component 0");
    Scr_ClearArgs(0);
    Read(ent, 2);
    EXPECT_EQ(Scr_ArgType(0, 0), VAR_INT);
    EXPECT_EQ(Scr_ArgInt(0, 0), 42);
    Scr_ClearArgs(0);
    Read(ent, 3);
    EXPECT_STREQ(Scr_ArgString(0, 0), "gate");
    Scr_ClearArgs(0);
    // A key neither the field table nor the keys files know is left out.
    Read(ent, 4);
    EXPECT_EQ(Scr_ArgType(0, 0), VAR_UNDEFINED);
    Scr_ClearArgs(0);
}

TEST_F(SpawnKeyFieldTest, TypedKeysOfNoFiniteNumberEndTheMap)
{
    // Entities and structs are made by separate passes, SpawnEntities here and
    // G_SpawnScriptStructs below, and both check typed keys for finite numbers.
    const CapturedError error =
        SpawnText(std::string(kWorld) + "{\n\"classname\" \"info_notnull\"\n\"offset\" \"1 nan 2\"\n}\n");
    EXPECT_EQ(error.level, ERR_DROP);
    EXPECT_EQ(error.message, "\025Map entity 'info_notnull': the offset '1 nan 2' is not a finite number");
    const std::string structs = std::string(kWorld) + "{\n\"classname\" \"script_struct\"\n\"speed\" \"-inf\"\n}\n";
    G_SetEntityStringCursor(structs.c_str());
    PrintCapture quiet;
    const CapturedError structError = Test_CaptureError([] { G_SpawnScriptStructs(); });
    EXPECT_EQ(structError.level, ERR_DROP);
    EXPECT_EQ(structError.message, "\025Map entity 'script_struct': the speed '-inf' is not a finite number");
}

TEST_F(SpawnKeyFieldTest, StructBlocksBecomeScriptStructsWithTheirTypedKeys)
{
    // Of the five struct blocks, the three with a script_label of LOOPER, random or line_emitter
    // make no struct, and info_notnull is not one, so createstruct is called twice.
    const std::string text = std::string(kWorld) +
                             "{\n\"classname\" \"script_struct\"\n\"label\" \"first\"\n}\n"
                             "{\n\"classname\" \"script_struct\"\n\"script_label\" \"LOOPER\"\n\"label\" \"loop\"\n}\n"
                             "{\n\"classname\" \"script_struct\"\n\"script_label\" \"random\"\n}\n"
                             "{\n\"classname\" \"script_struct\"\n\"script_label\" \"line_emitter\"\n}\n"
                             "{\n\"classname\" \"info_notnull\"\n\"label\" \"entity\"\n}\n"
                             "{\n\"classname\" \"script_struct\"\n\"label\" \"last\"\n\"targetname\" \"t\"\n}\n";
    G_SetEntityStringCursor(text.c_str());
    {
        PrintCapture quiet;
        ASSERT_FALSE(Test_CaptureError([] { G_SpawnScriptStructs(); }).raised);
    }
    // The generators' structs and the other classnames are left out.
    ReadLevel(5);
    // The count is the proof that blocks were left out. The label alone would not show it: the
    // structs share the level object, so a stored loop or entity would be overwritten by last.
    EXPECT_EQ(Scr_ArgInt(0, 0), 2);
    Scr_ClearArgs(0);
    ReadLevel(6);
    EXPECT_STREQ(Scr_ArgString(0, 0), "last");
    Scr_ClearArgs(0);
    // Only keys the keys files type are stored.
    ReadLevel(7);
    // For an entity this same key goes through the field table; a struct has just the typed keys,
    // and keys.txt does not list targetname.
    EXPECT_EQ(Scr_ArgType(0, 0), VAR_UNDEFINED);
    Scr_ClearArgs(0);
    // The pass ends with the cursor at the game's entity string.
    EXPECT_EQ(G_EntityStringLastPosition(), CM_EntityString());
}

// The road from a loaded map: the clip-map loader keeps the blocks the game
// spawns, and the server's cursor reset points the game at them.
class SpawnMapTest : public SpawnTest
{
protected:
    void SetUp() override
    {
        SpawnTest::SetUp();
        // The box room supplies the rest of the map, and its entity text is replaced. The text
        // reaches the spawner through the map file and the clip map here, not through SpawnText.
        TestBspMap map = TestBsp_BoxRoom();
        map.entities = std::string(kWorld) +
                       "{\n\"classname\" \"misc_model\"\n\"model\" \"crate\"\n}\n"
                       "{\n\"classname\" \"script_origin\"\n\"targetname\" \"door\"\n\"origin\" \"8 0 0\"\n}\n"
                       "{\n\"classname\" \"info_null\"\n}\n";
        ASSERT_TRUE(mount_.Mount("gspawnmap", "mp_spawn", TestBsp_BuildFile(map)));
    }

    void TearDown() override
    {
        mount_.Unmount();
        SpawnTest::TearDown();
    }

    MapMount mount_;
};

// SpawnEntities and G_SpawnScriptStructs both read the entity string from its start, so a pass
// that left the cursor at the end would give the next one no blocks.
TEST_F(SpawnMapTest, TheMapsEntityStringIsSpawnedOnceAndTheCursorIsResetAfterEachPass)
{
    G_ResetEntityStringCursor();
    {
        PrintCapture quiet;
        ASSERT_FALSE(Test_CaptureError([] { SpawnEntities(); }).raised);
    }
    // misc_model and info_null are the clip map's alone.
    const int before = level.num_entities;
    EXPECT_EQ(EntitiesOf("misc_model").size(), 0u);
    EXPECT_EQ(EntitiesOf("info_null").size(), 0u);
    const std::vector<gentity *> doors = EntitiesOf("script_origin");
    ASSERT_EQ(doors.size(), 1u);
    EXPECT_EQ(Text(doors[0]->targetname), "door");
    // The pass ended with the cursor at the start again; so does the struct
    // pass (here without a struct script).
    EXPECT_EQ(G_EntityStringLastPosition(), CM_EntityString());
    G_SpawnScriptStructs();
    EXPECT_EQ(G_EntityStringLastPosition(), CM_EntityString());
    // The count was taken after spawning and must not move in the struct pass, which reads the
    // same blocks again but makes no entities.
    EXPECT_EQ(level.num_entities, before);
}
}  // namespace
