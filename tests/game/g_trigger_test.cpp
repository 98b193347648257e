// Triggers spawned from a small map's entity string through the real spawn
// road: what each classname becomes, the brush triggers whose model is not
// the map's, the missing keys and the hint-string limit; a player touching
// trigger_multiple, trigger_radius, trigger_disk and trigger_hurt; damage
// triggers hit through G_InflictDamage, along a path, by grenades in flight
// and by fire, with their thresholds, accumulation and means-of-death
// filters; the per-frame reset of the players' trigger marker; and
// trigger_radius spawned by a script.
#include "tests/game/g_core_fixture.h"
#include "tests/game/g_weapon_table.h"
#include "tests/game/g_level_fixture.h"
#include "tests/game/g_script_notes.h"

#include "collision/collision.h"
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
#include <cstdio>
#include <string>
#include <vector>

namespace
{
// The connect callback makes any entity watch its "trigger" and "damage"
// notifications; the delete script reports the entity it runs on.
const char kCallbackSetup[] =
    "CodeCallback_PlayerConnect() { self thread watchtrigger(); self thread watchdamage(); }\n"
    "CodeCallback_PlayerDisconnect() { if (testarg(0) == \"full\")"
    " note(\"spawned\", spawnentity(\"trigger_radius\", (10, 20, 30), 1, 48, 96));"
    " else spawnentity(\"trigger_radius\", (10, 20, 30), 1, 48); }\n"
    "CodeCallback_PlayerDamage(a, b, c, d, e, f, g, h, i, j) { note(\"PlayerDamage\", self, a, b, c, d, e); }\n"
    "watchtrigger() { for (;;) { self waittill(\"trigger\", a); note(\"trigger\", self, a); } }\n"
    "watchdamage() { for (;;) { self waittill(\"damage\", a, b, c, d, e); note(\"damage\", self, a, b, c, d, e);"
    " } }\n";

// Words the test hands to the script's testarg(n). The disconnect callback reads testarg(0) to
// pick its five-argument or its four-argument spawnentity call, so a test must fill this before it
// runs that callback; SetUp empties it.
std::vector<std::string> g_args;

// at() checks the index, so a script asking for an argument the test did not set throws
// std::out_of_range instead of reading past the vector. A negative index turns into a huge size_t
// and throws as well.
void TestArgBuiltin() { Scr_PushString(g_args.at(static_cast<size_t>(Scr_ArgInt(0, 0))).c_str(), 0); }

// spawnentity(classname, origin, spawnflags, ...): the script road of a
// spawned entity (classname, origin and flags set, then its spawn function).
void SpawnEntityBuiltin()
{
    // Arguments 0 to 2 are read here and stored on the new entity; the classname has to be in
    // place before G_CallSpawnEntity, which picks the spawn function by it. Arguments 3 and 4 are
    // not touched here: the spawn function takes the radius and height from the same script call
    // while it is still running.
    gentity *ent = G_Spawn();
    G_SetScriptStringText(&ent->classname, Scr_ArgString(0, 0));
    float origin[3];
    Scr_ArgVector(1, origin, 0);
    G_SetEntityOrigin(ent, origin);
    ent->spawnflags = Scr_ArgInt(2, 0);
    // A refused spawn pushes nothing, so the script gets no entity back from the call.
    if (G_CallSpawnEntity(ent))
        G_PushEntityToScript(ent);
}

// Resolves the names the test scripts call. The comparison is case-sensitive, each name is
// reported as a non-developer function, and a name outside these three gives null.
void *FunctionLookup(const char *name, int *developer)
{
    *developer = 0;
    if (!std::strcmp(name, "note"))
        return reinterpret_cast<void *>(&ScriptNote_Builtin);
    if (!std::strcmp(name, "testarg"))
        return reinterpret_cast<void *>(&TestArgBuiltin);
    if (!std::strcmp(name, "spawnentity"))
        return reinterpret_cast<void *>(&SpawnEntityBuiltin);
    return nullptr;
}

// The box room (-256..256 across, 0..256 high) with trigger volumes as
// submodels 1 to 9.
TestBspMap TriggerRoom()
{
    TestBspMap room = TestBsp_BoxRoom();
    room.materials.push_back({"trigger", 0, 0x40000000});
    // The material was appended last, so its index is the new size minus one. The index is taken
    // from the list and not written as a number, because the box room brings materials of its own.
    const int trigger = static_cast<int>(room.materials.size()) - 1;
    // Each row is min x, y, z and then max x, y, z. The order of the rows is the contract with the
    // entity text: row 0 is the model named "*1". Moving a row silently changes the volume of each
    // trigger that names it, and the coordinates the tests place players at would no longer match.
    const float volumes[9][6] = {
        {-240, -240, 0, -160, -160, 100},  // *1 multi_once
        {-240, 160, 0, -160, 240, 100},    // *2 multi_repeat
        {160, -240, 0, 240, -160, 100},    // *3 hurt
        {160, 160, 0, 240, 240, 100},      // *4 hurt_slow
        {-40, 160, 0, 40, 240, 100},       // *5 hurt_once
        {-40, -240, 100, 40, -160, 200},   // *6 damage triggers
        {-40, -40, 150, 40, 40, 250},      // *7 dmg_grenade
        {60, -100, 150, 100, -60, 250},    // *8 dmg_fire
        {-100, 100, 200, -60, 140, 250},   // *9 the triggers nobody touches
    };
    for (int i = 0; i < 9; i++)
    {
        const float *v = volumes[i];
        // The last value ties the brush to its submodel. It is i + 1 because submodel 0 is the
        // world itself: i = 2 gives "*3", the volume of the trigger_hurt named hurt.
        room.brushes.push_back({{v[0], v[1], v[2]}, {v[3], v[4], v[5]}, trigger, {}, i + 1});
    }
    // Has to equal the number of rows above, since the brushes refer to submodels 1 to 9.
    room.submodelCount = 9;
    return room;
}

// Writes one entity block in the map's text format, pairs in the given order, so {"model", "*9"}
// becomes the line "model" "*9". Nothing is escaped: a quote inside a key or value would end the
// string early.
std::string Block(const std::vector<std::pair<std::string, std::string>> &pairs)
{
    std::string text = "{\n";
    for (const auto &[key, value] : pairs)
        text += "\"" + key + "\" \"" + value + "\"\n";
    return text + "}\n";
}

// The entity texts in these tests begin with this block, because the map's first entity is the
// world; the triggers follow it.
const char kWorld[] = "{\n\"classname\" \"worldspawn\"\n}\n";

// The targetname of each block is the name the tests later look the trigger up by. Numbers are
// decimal text here while the tests speak of bits: "16" is 0x10, "32" is 0x20, "64" is 0x40 and
// "9" is 0x8 plus 0x1. Triggers may share a volume: three damage triggers use *6, so one bullet
// path can reach them together.
std::string TriggerEntities()
{
    std::string text = kWorld;
    const std::vector<std::vector<std::pair<std::string, std::string>>> blocks = {
        {{"classname", "trigger_multiple"}, {"targetname", "multi_once"}, {"model", "*1"}, {"wait", "-1"}},
        {{"classname", "trigger_multiple"}, {"targetname", "multi_repeat"}, {"model", "*2"}, {"wait", "0.5"}},
        {{"classname", "trigger_multiple"}, {"targetname", "multi_flags"}, {"model", "*9"}, {"spawnflags", "9"}},
        {{"classname", "trigger_once"}, {"targetname", "once"}, {"model", "*9"}},
        {{"classname", "trigger_radius"},
         {"targetname", "radius"},
         {"origin", "100 0 0"},
         {"radius", "32"},
         {"height", "64"},
         {"spawnflags", "2"}},
        {{"classname", "trigger_disk"}, {"targetname", "disk"}, {"origin", "-100 0 0"}, {"radius", "20"}},
        {{"classname", "trigger_hurt"}, {"targetname", "hurt"}, {"model", "*3"}, {"dmg", "25"}},
        {{"classname", "trigger_hurt"}, {"targetname", "hurt_slow"}, {"model", "*4"}, {"spawnflags", "16"}},
        {{"classname", "trigger_hurt"}, {"targetname", "hurt_once"}, {"model", "*5"}, {"spawnflags", "32"}},
        {{"classname", "trigger_hurt"}, {"targetname", "hurt_off"}, {"model", "*9"}, {"spawnflags", "1"}},
        {{"classname", "trigger_damage"},
         {"targetname", "dmg_threshold"},
         {"model", "*6"},
         {"threshold", "50"},
         {"wait", "1"}},
        {{"classname", "trigger_damage"},
         {"targetname", "dmg_accum"},
         {"model", "*6"},
         {"accumulate", "100"},
         {"wait", "1"}},
        {{"classname", "trigger_damage"},
         {"targetname", "dmg_splash"},
         {"model", "*6"},
         {"spawnflags", "16"},
         {"wait", "1"}},
        {{"classname", "trigger_damage"}, {"targetname", "dmg_grenade"}, {"model", "*7"}},
        {{"classname", "trigger_damage"}, {"targetname", "dmg_fire"}, {"model", "*8"}, {"wait", "2"}},
        {{"classname", "trigger_damage"},
         {"targetname", "dmg_nofire"},
         {"model", "*8"},
         {"spawnflags", "64"},
         {"wait", "2"}},
        {{"classname", "trigger_lookat"}, {"targetname", "lookat"}, {"model", "*9"}},
        {{"classname", "trigger_use"},
         {"targetname", "use_health"},
         {"model", "*9"},
         {"cursorhint", "hint_health"},
         {"hintstring", "PRESS_USE"}},
        {{"classname", "trigger_use_touch"},
         {"targetname", "use_touch"},
         {"model", "*9"},
         {"cursorhint", "HINT_NOTHING"},
         {"hintstring", "PRESS_USE"}},
        {{"classname", "trigger_use"}, {"targetname", "use_plain"}, {"model", "*9"}, {"hintstring", "press_use"}},
        {{"classname", "trigger_use"}, {"targetname", "use_bare"}, {"model", "*9"}, {"cursorhint", "HINT_INHERIT"}},
    };
    for (const auto &block : blocks)
        text += Block(block);
    return text;
}

// Prepares weapons, scripts, clip map and clock for a test but spawns nothing: a test that wants
// the map's triggers calls SpawnMap itself, and may pass its own entity text. Tests then move a
// player with Place and either call a touch or damage function directly, and look at
// level.pendingTouches, or run NextFrame, which delivers the queue to the watching scripts.
class TriggerTest : public GameCoreTest
{
protected:
    void SetUp() override
    {
        GameCoreTest::SetUp();
        g_notes.clear();
        g_args.clear();
        weapons_.Build("defaultweapon_mp");
        // The lookup is installed before LoadScripts so that the calls to note, testarg and
        // spawnentity in the scripts can find their functions.
        G_SetTestBuiltinLookups(FunctionLookup, nullptr);
        level_.Prepare("gtrigger", "mp_trigger");
        LoadScripts(MapEntities());
        LoadClipMap("maps/mp/mp_trigger.mapbsp");
        SV_SetGameEntityArrays(g_entities, level.num_entities, sizeof(gentity), g_clients, sizeof(GameClient));
        // The clock starts well above zero; the tests add to it and depend on differences, not on
        // this value.
        level.time = 10000;
    }

    void TearDown() override
    {
        // The entities leave the world while the clip map they were linked against is still there;
        // the clip map is dropped after that.
        UnlinkAllEntities();
        CM_ResetClipMap();
        // The script-spawn test turns developer settings on, and this keeps them from leaking into
        // the next test.
        Scr_ApplyDeveloperSettings(false, false, false, 0);
        // SpawnMap may have pointed the cursor into a string local to the test body. That string
        // is gone by now, so the pointer must not outlive the test.
        G_SetEntityStringCursor(nullptr);
        level_.Unload();
        weapons_.Restore();
        GameCoreTest::TearDown();
    }

    // A derived fixture can override this to bake other entities into the map. SetUp calls it, not
    // the constructor, so the override is the one that runs.
    virtual std::string MapEntities() const { return TriggerEntities(); }

    void LoadScripts(const std::string &entities)
    {
        // The second text is the script behind the "delete" notes. It stands in for the deletion
        // and merely records its entity, so a fire-once trigger stays in the world after it went
        // off and can be touched again in the same test.
        std::vector<ZipTestMember> files =
            GameLevelScripts::Files(kCallbackSetup, "main() { note(\"delete\", self); }\n");
        files.insert(files.end(), {
                                      {"info/mp_lochit_dmgtable", "LOCDMGTABLE\n\\head\\1"},
                                  });
        TestBspMap map = TriggerRoom();
        map.entities = entities;
        const Bytes bytes = TestBsp_BuildFile(map);
        // The string is built from an iterator range and not from a C string, because the map file
        // is binary and contains zero bytes.
        files.push_back({"maps/mp/mp_trigger.mapbsp", std::string(bytes.begin(), bytes.end())});
        level_.Load(files);
        // Comes after Load, which makes the info/mp_lochit_dmgtable file from the list above
        // available to read.
        G_LoadLocationDamageTable();
    }

    // Spawns the map's entity string (or the text) as a level start does;
    // what was printed.  Without an error record a raised error fails the test.
    static std::string SpawnMap(CapturedError *error = nullptr, const std::string *text = nullptr)
    {
        // The server is given the entity count along with the arrays. Spawning raises
        // level.num_entities, so the call is made again afterwards; otherwise the server would go
        // on with the count from before the triggers existed.
        SV_SetGameEntityArrays(g_entities, level.num_entities, sizeof(gentity), g_clients, sizeof(GameClient));
        level.initializing = 1;
        // The cursor keeps a pointer into the caller's text, so the string has to live as long as
        // the cursor is read. Without a text the cursor goes back to the start of the loaded map's
        // own entity string.
        if (text)
            G_SetEntityStringCursor(text->c_str());
        else
            G_ResetEntityStringCursor();
        PrintCapture capture;
        const CapturedError raised = Test_CaptureError([] { SpawnEntities(); });
        // Runs even after a raised error, since the error was captured above, so a failed spawn
        // does not leave the level marked as initializing.
        level.initializing = 0;
        SV_SetGameEntityArrays(g_entities, level.num_entities, sizeof(gentity), g_clients, sizeof(GameClient));
        if (error)
            *error = raised;
        else
            EXPECT_FALSE(raised.raised) << raised.message;
        return capture.Text();
    }

    // A named trigger that watches its notifications.
    static gentity *Watched(const char *name)
    {
        // The player-connect callback is run on a trigger because all it does is start the two
        // watching threads on its entity. Each call starts another pair, so watching the same
        // trigger twice would double its notes. A missing trigger is reported with EXPECT, as a
        // gtest ASSERT cannot be used in a function that returns a value, and null is returned.
        gentity *ent = Named(name);
        EXPECT_NE(ent, nullptr) << name;
        if (ent)
            G_RunPlayerConnectCallback(ent);
        return ent;
    }

    // A connected, playing player that takes damage, standing at the point.
    static gentity *Player(int number, float x, float y, float z = 0.125f)
    {
        gentity *ent = PlayingPlayer(number);
        Place(ent, x, y, z);
        return ent;
    }

    // Moves a player. The position is held both in the player state and in the entity, and both
    // must change together. Linking comes last because the world files the entity by its box at
    // the current origin; without it, area queries would still find the player at the old spot.
    static void Place(gentity *ent, float x, float y, float z = 0.125f)
    {
        const float origin[3] = {x, y, z};
        Math_CopyVec3(origin, ent->client->ps.origin);
        Math_CopyVec3(origin, ent->r.currentOrigin);
        ent->r.contents = 0x2000000;
        SV_AddEntityToWorld(ent);
    }

    // The next game frame: it touches the players' triggers and delivers
    // the queued notifications.
    static void NextFrame()
    {
        // The 50 ms step equals the shortest interval of a trigger_hurt, so one that has just hurt
        // a player may hurt him again in the very next frame.
        level.time += 50;
        Frame(level.time);
    }

    GameLevelScripts level_;
    GameWeaponTable weapons_;
};

TEST_F(TriggerTest, EachClassnameGetsItsVolumeContentsFlagsAndHandlerRow)
{
    SpawnMap();
    struct Case
    {
        const char *name;
        int handler;
        int contents;
        int svFlags;
        int spawnflags;
    };
    // Two rows show how the spawn flags choose the contents. Flags 9 (8 + 1) on multi_flags give
    // 0x40000 alone, while the script-spawned radius with flag 1 has 0x40000 and 0x40000000, so it
    // is bit 8 that leaves out 0x40000000. The wait key shows in the flags too: "-1" adds 0x10 on
    // a trigger_multiple, and a trigger_damage without the key gets 0x200.
    const Case cases[] = {
        {"multi_once", 4, 0x40000000, 0x1, 0x10},
        {"multi_repeat", 4, 0x40000000, 0x1, 0},
        {"multi_flags", 4, 0x40000, 0x1, 9},
        {"once", 4, 0x40000000, 0x1, 0x10},
        {"radius", 4, 0x40000000 | 0x80000 | 0x200000, 0x21, 2},
        {"disk", 4, 0x40000000, 0x41, 0},
        {"hurt", 6, 0x405c0008, 0x1, 0},
        {"hurt_off", 5, 0x405c0008, 0x1, 1},
        {"dmg_threshold", 7, 0x405c0008, 0x1, 0},
        {"dmg_grenade", 7, 0x405c0008, 0x1, 0x200},
        {"lookat", 0, 0x20000000, 0x1, 0},
        {"use_health", 22, 0x200000, 0x1, 0},
        {"use_touch", 22, 0x200000, 0x1, 0},
    };
    for (const Case &c : cases)
    {
        const gentity *ent = Named(c.name);
        // Stops the test at a trigger that did not spawn, before the lines below read through the
        // pointer.
        ASSERT_NE(ent, nullptr) << c.name;
        EXPECT_EQ(ent->handler, c.handler) << c.name;
        EXPECT_EQ(ent->r.contents, c.contents) << c.name;
        EXPECT_EQ(ent->r.svFlags, c.svFlags) << c.name;
        EXPECT_EQ(ent->spawnflags, c.spawnflags) << c.name;
        EXPECT_TRUE(ent->r.linked) << c.name;
    }

    // Brush triggers take their model's box and are hidden; without a model
    // index they carry the no-model flag too.
    const gentity *multi = Named("multi_once");
    EXPECT_EQ(multi->r.bmodel, 1);
    // The tolerance of one unit leaves room for a model box that is slightly larger than its
    // brush.
    EXPECT_NEAR(multi->r.mins[0], -240.0f, 1.0f);
    EXPECT_NEAR(multi->r.maxs[2], 100.0f, 1.0f);
    EXPECT_EQ(multi->s.lerp.eFlags & 0x21, 0x21);

    const gentity *radius = Named("radius");
    // The box of a trigger_radius stands on its origin: radius 32 gives -32 to 32 across, and
    // height 64 gives 0 to 64 upwards, not 32 to either side.
    EXPECT_EQ(radius->r.mins[0], -32.0f);
    EXPECT_EQ(radius->r.mins[1], -32.0f);
    EXPECT_EQ(radius->r.mins[2], 0.0f);
    EXPECT_EQ(radius->r.maxs[0], 32.0f);
    EXPECT_EQ(radius->r.maxs[2], 64.0f);
    EXPECT_EQ(radius->claimant, ENTITYNUM_NONE);
    EXPECT_EQ(radius->s.un3, 0);
    // 255 means that no hint string is set, the same value a trigger_use without a hintstring key
    // has.
    EXPECT_EQ(radius->s.un1.hintStringSlot, 255);

    const gentity *disk = Named("disk");
    // The box is wider than the disc: radius 20 gives 20 + 64 = 84 to each side. It is just the
    // coarse bound; whether a player touches is decided by the radius, which the cylinder and disc
    // test checks at a point inside this box.
    EXPECT_EQ(disk->r.mins[0], -84.0f);
    EXPECT_EQ(disk->r.maxs[1], 84.0f);
    EXPECT_EQ(disk->r.mins[2], -100000.0f);
    EXPECT_EQ(disk->r.maxs[2], 100000.0f);

    // dmg defaults to 5; damage triggers hold 32000 and take damage.
    EXPECT_EQ(Named("hurt")->dmg, 25);
    EXPECT_EQ(Named("hurt_slow")->dmg, 5);
    const gentity *damage = Named("dmg_threshold");
    EXPECT_EQ(damage->health, 32000);
    EXPECT_EQ(damage->takedamage, 1);
    EXPECT_EQ(damage->damageThreshold, 50);
    EXPECT_EQ(Named("dmg_accum")->accumulate, 100);
}

TEST_F(TriggerTest, UseTriggersTakeTheirCursorHintAndShareHintStringSlotsByExactText)
{
    SpawnMap();
    struct Case
    {
        const char *name;
        int hint;
        int slot;
    };
    // "hint_health" in any case is 4; an unknown name and no key are 3.
    // "PRESS_USE" twice shares slot 0; "press_use" differs by case.
    const Case cases[] = {
        {"use_health", 4, 0},
        {"use_touch", 3, 0},
        {"use_plain", 3, 1},
        {"use_bare", -1, 255},
    };
    for (const Case &c : cases)
    {
        const gentity *ent = Named(c.name);
        ASSERT_NE(ent, nullptr) << c.name;
        EXPECT_EQ(ent->s.un3, c.hint) << c.name;
        EXPECT_EQ(ent->s.un1.hintStringSlot, c.slot) << c.name;
        EXPECT_EQ(ent->claimant, ENTITYNUM_NONE) << c.name;
        EXPECT_EQ(ent->s.lerp.pos.trType, TR_STATIONARY) << c.name;
    }
    // Slot n lives in configstring 277 + n. The three triggers with a hint string hold two
    // distinct texts, so 277 and 278 are filled and 279 is still empty.
    EXPECT_STREQ(SV_ConfigstringText(277), "PRESS_USE");
    EXPECT_STREQ(SV_ConfigstringText(278), "press_use");
    EXPECT_STREQ(SV_ConfigstringText(279), "");

    // The cursor-hint names of the hint methods: the empty text is 0.
    const std::pair<const char *, int> hints[] = {
        {"", 0},
        {"HINT_NOICON", 1},
        {"hint_seat", 2},
        {"HINT_ACTIVATE", 3},
        {"HINT_HEALTH", 4},
        {"Hint_Friendly", 5},
        {"HINT_SPECTATOR", 6},
        {"hint_inherit", HINT_INHERIT},
        {"HINT_BOGUS", HINT_UNKNOWN},
    };
    for (const auto &[name, value] : hints)
        EXPECT_EQ(G_CursorHintForName(name), value) << name;
}

TEST_F(TriggerTest, TheThirtyThirdDistinctHintStringEndsTheMap)
{
    std::string text = kWorld;
    // The texts HINT_0 to HINT_31 fill the 32 slots, and HINT_32 is the first with no slot left.
    // These are hint strings, not cursor-hint names, in spite of the prefix.
    for (int i = 0; i < 33; i++)
        text += Block({{"classname", "trigger_use"}, {"model", "*9"}, {"hintstring", "HINT_" + std::to_string(i)}});
    CapturedError error;
    // With an error record passed in, SpawnMap hands the raised error over instead of failing the
    // test.
    SpawnMap(&error, &text);
    EXPECT_TRUE(error.raised);
    EXPECT_EQ(error.level, ERR_DROP);
    EXPECT_EQ(
        error.message,
        "\025Too many different hintstring key values on trigger_use entities. Max allowed is 32 different strings");
}

TEST_F(TriggerTest, HintStringSlotsAreFoundByExactTextOrTakenWhileAnyIsEmpty)
{
    // Starts at a value that is no slot, so the checks below show what the call itself wrote. The
    // function returns 1 with the slot when the text is found or stored, and 0 with -1 when it is
    // neither.
    int slot = -1;
    SV_SetConfigstring(277, "ALPHA");
    SV_SetConfigstring(278, "BETA");
    EXPECT_EQ(G_HintStringIndex(&slot, "BETA"), 1);
    EXPECT_EQ(slot, 1);
    // "ALPHA" in slot 0 does not match because the comparison is by exact case, so "alpha" is
    // stored in slot 2, the first empty one.
    EXPECT_EQ(G_HintStringIndex(&slot, "alpha"), 1);
    EXPECT_EQ(slot, 2);
    EXPECT_STREQ(SV_ConfigstringText(279), "alpha");
    // Slots 0 to 2 are taken by the calls above, so filling 3 to 31 leaves none empty. A text
    // already stored is still found in a full table; a new one is refused.
    for (int i = 3; i < 32; i++)
        SV_SetConfigstring(277 + i, ("TEXT_" + std::to_string(i)).c_str());
    EXPECT_EQ(G_HintStringIndex(&slot, "TEXT_31"), 1);
    EXPECT_EQ(slot, 31);
    EXPECT_EQ(G_HintStringIndex(&slot, "GAMMA"), 0);
    EXPECT_EQ(slot, -1);
    // 309 - 1 = 308 = 277 + 31 is the last slot, which must still hold its own text after "GAMMA"
    // was refused.
    EXPECT_STREQ(SV_ConfigstringText(309 - 1), "TEXT_31") << "nothing past the range is written";
}

TEST_F(TriggerTest, ABadBrushModelKillsTheTriggerAndMissingRadiusKeysEndTheMap)
{
    std::string text =
        std::string(kWorld) +
        Block({{"classname", "trigger_multiple"}, {"targetname", "bad1"}, {"model", "*99"}, {"origin", "1 2 3"}}) +
        Block({{"classname", "trigger_lookat"}, {"targetname", "bad2"}, {"origin", "4 5 6"}}) +
        Block({{"classname", "trigger_use_touch"}, {"targetname", "bad3"}, {"model", "*0"}}) +
        Block({{"classname", "trigger_damage"}, {"targetname", "good"}, {"model", "*6"}});
    // Three ways to have no usable brush model: an index the map does not have, no model key at
    // all, and "*0", which is the world. Each costs the map that one trigger, with a printed line
    // and no raised error, and the trigger after them still spawns.
    const std::string printed = SpawnMap(nullptr, &text);
    for (const char *line : {
             "Killing trigger at (1.000000 2.000000 3.000000) because the brush model is invalid.\n",
             "Killing trigger_lookat at (4.000000 5.000000 6.000000) because the brush model is invalid.\n",
             "Killing trigger_use_shared at (0.000000 0.000000 0.000000) because the brush model is invalid.\n",
         })
        EXPECT_NE(printed.find(line), std::string::npos) << line << printed;
    EXPECT_EQ(Named("bad1"), nullptr);
    EXPECT_EQ(Named("bad2"), nullptr);
    EXPECT_EQ(Named("bad3"), nullptr);
    EXPECT_NE(Named("good"), nullptr);

    struct Case
    {
        std::vector<std::pair<std::string, std::string>> block;
        const char *message;
    };
    const Case cases[] = {
        {{{"classname", "trigger_radius"}, {"origin", "1 2 3.5"}, {"height", "10"}},
         "\025radius not specified for trigger_radius at (1 2 3.5)"},
        {{{"classname", "trigger_radius"}, {"origin", "1 2 3.5"}, {"radius", "10"}},
         "\025height not specified for trigger_radius at (1 2 3.5)"},
        {{{"classname", "trigger_disk"}, {"origin", "-7 0 2"}}, "(-7 0 2)"},
    };
    // A missing radius or height, unlike a bad model, drops the whole map. The expected text is
    // searched for inside the message and not compared as a whole, so the trigger_disk row can
    // check just the origin it prints.
    for (const Case &c : cases)
    {
        const std::string blocks = std::string(kWorld) + Block(c.block);
        CapturedError error;
        SpawnMap(&error, &blocks);
        EXPECT_TRUE(error.raised) << c.message;
        EXPECT_EQ(error.level, ERR_DROP) << c.message;
        EXPECT_NE(error.message.find(c.message), std::string::npos) << error.message;
    }
}

TEST_F(TriggerTest, APlayerInATriggerMultipleSetsItOffOnceOrOnEveryTouchByItsWait)
{
    SpawnMap();
    gentity *once = Watched("multi_once");
    gentity *repeat = Watched("multi_repeat");
    gentity *player = Player(0, -200, -200);

    // A touch is queued with both entities' use counts; wait -1 starts the
    // delete thread at the touch.
    G_TouchEntityTriggers(player);
    // The use counts stored with the touch identify which use of each entity slot was meant, so
    // they are compared with the counts of the two entities now.
    ASSERT_EQ(level.numPendingTouches, 1);
    EXPECT_EQ(level.pendingTouches[0].entityNum, once->s.number);
    EXPECT_EQ(level.pendingTouches[0].otherNum, 0);
    EXPECT_EQ(level.pendingTouches[0].entityUseCount, once->useCount);
    EXPECT_EQ(level.pendingTouches[0].otherUseCount, player->useCount);
    EXPECT_EQ(g_notes, std::vector<std::string>{"delete " + ScriptNote_Entity(once)});
    // The queue is emptied by hand. The frame below touches the trigger again, and with this first
    // touch still queued "trigger" would be noted twice.
    level.numPendingTouches = 0;

    // The frame touches the player's triggers and delivers "trigger" with him.
    g_notes.clear();
    NextFrame();
    EXPECT_EQ(ScriptNotes_StartingWith("trigger"),
              std::vector<std::string>{"trigger " + ScriptNote_Entity(once) + " e0"});
    EXPECT_EQ(ScriptNotes_StartingWith("delete"), std::vector<std::string>{"delete " + ScriptNote_Entity(once)});

    // wait 0.5 keeps firing on every touch, with no delay and no delete.
    g_notes.clear();
    Place(player, -200, 200);
    // Two frames are 50 ms apart, far less than the wait of 0.5 seconds, and still each one fires:
    // above zero the wait is not used as a delay between touches.
    NextFrame();
    NextFrame();
    const std::string fired = "trigger " + ScriptNote_Entity(repeat) + " e0";
    EXPECT_EQ(ScriptNotes_StartingWith("trigger"), (std::vector<std::string>{fired, fired}));
    EXPECT_TRUE(ScriptNotes_StartingWith("delete").empty());

    // Away from both volumes nothing fires.
    g_notes.clear();
    Place(player, 0, 0);
    NextFrame();
    EXPECT_TRUE(g_notes.empty());
}

TEST_F(TriggerTest, TriggerRadiusIsACylinderAndTriggerDiskADiscAtAnyHeight)
{
    SpawnMap();
    gentity *radius = Watched("radius");
    gentity *disk = Watched("disk");
    // Starts 100 units from both axes, out of reach of either trigger.
    gentity *player = Player(0, 0, 0);
    struct Case
    {
        float x, y, z;
        const gentity *fired;  // null: none
    };
    // The player box is 15 units from its centre across: the cylinder
    // (radius 32, height 64 from z 0) reaches 47 units from its axis; the
    // disc (radius 20) 35 at any height.
    const Case cases[] = {
        {100, 0, 0.125f, radius}, {100, 40, 0.125f, radius}, {100, 50, 0.125f, nullptr},
        {100, 0, 60, radius},     {100, 0, 70, nullptr},     {-100, 0, 0.125f, disk},
        {-100, 0, 180, disk},     {-100, 30, 0.125f, disk},  {-100, 40, 0.125f, nullptr},
    };
    // Across, the limit is the trigger's radius plus the 15 of the player box: 40 is within 32 +
    // 15 = 47 and 50 is not; for the disc 30 is within 20 + 15 = 35 and 40 is not. At 40 the
    // player is still inside the disc's 84-unit box, so that row proves that the round test
    // decides. Upwards, feet at 60 are below the cylinder's top at 64, and at 70 above it.
    for (const Case &c : cases)
    {
        g_notes.clear();
        Place(player, c.x, c.y, c.z);
        NextFrame();
        const std::vector<std::string> expected =
            c.fired ? std::vector<std::string>{"trigger " + ScriptNote_Entity(c.fired) + " e0"}
                    : std::vector<std::string>{};
        EXPECT_EQ(ScriptNotes_StartingWith("trigger"), expected) << c.x << " " << c.y << " " << c.z;
    }
    // Neither fires only once.
    EXPECT_TRUE(ScriptNotes_StartingWith("delete").empty());
}

TEST_F(TriggerTest, TriggerHurtDamagesAPlayerAtItsIntervalAndTurnsOffOrOnByUse)
{
    SpawnMap();
    gentity *hurt = Watched("hurt");
    gentity *slow = Watched("hurt_slow");
    gentity *onceHurt = Watched("hurt_once");
    gentity *player = Player(0, 200, -200);
    // Builds the note of the damage callback: the player hurt, then the trigger twice, as
    // inflictor and as attacker, then the damage, the damage flags 0 and the means of death.
    const auto damageNote = [](const gentity *trigger, int damage) {
        return "PlayerDamage e0 " + ScriptNote_Entity(trigger) + " " + ScriptNote_Entity(trigger) + " " +
               std::to_string(damage) + " 0 'MOD_TRIGGER_HURT'";
    };

    struct Step
    {
        gentity *trigger;
        float x, y;
        int advance;  // ms before the touch
        bool hurts;
    };
    // Without flags at most once per 50 ms; with 0x10 once per second.
    const Step steps[] = {
        {hurt, 200, -200, 0, true}, {hurt, 200, -200, 20, false}, {hurt, 200, -200, 30, true},
        {slow, 200, 200, 0, true},  {slow, 200, 200, 950, false}, {slow, 200, 200, 50, true},
    };
    for (const Step &s : steps)
    {
        g_notes.clear();
        level.time += s.advance;
        Place(player, s.x, s.y);
        G_TouchEntityTriggers(player);
        const std::vector<std::string> expected =
            s.hurts ? std::vector<std::string>{damageNote(s.trigger, s.trigger->dmg)} : std::vector<std::string>{};
        EXPECT_EQ(ScriptNotes_StartingWith("PlayerDamage"), expected)
            << ScriptNote_Entity(s.trigger) << " +" << s.advance;
        // A touch that does no damage queues no "trigger" either. The queue is then cleared so
        // that the next step counts just its own touch.
        EXPECT_EQ(level.numPendingTouches, s.hurts ? 1 : 0);
        level.numPendingTouches = 0;
    }

    // In the frame: a hurt trigger's "trigger" names the player it hurt.
    g_notes.clear();
    level.time += 100;
    Place(player, 200, -200);
    NextFrame();
    EXPECT_EQ(ScriptNotes_StartingWith("trigger"),
              std::vector<std::string>{"trigger " + ScriptNote_Entity(hurt) + " e0"});
    EXPECT_EQ(ScriptNotes_StartingWith("PlayerDamage"), std::vector<std::string>{damageNote(hurt, 25)});

    // 0x20: once, then off until it is used again.
    g_notes.clear();
    Place(player, 0, 200);
    G_TouchEntityTriggers(player);
    EXPECT_EQ(ScriptNotes_StartingWith("PlayerDamage").size(), 1u);
    EXPECT_EQ(onceHurt->handler, ENT_HANDLER_TRIGGER_HURT);
    // Two seconds is longer than either interval, so the second touch is refused because the
    // trigger is off and not because it came too soon. The notes are not cleared in between, so
    // the count stays at 1 and rises to 2 after the use.
    level.time += 2000;
    G_TouchEntityTriggers(player);
    EXPECT_EQ(ScriptNotes_StartingWith("PlayerDamage").size(), 1u);
    G_EntityHandler(onceHurt).use(onceHurt, player, player);
    EXPECT_EQ(onceHurt->handler, ENT_HANDLER_TRIGGER_HURT_TOUCH);
    G_TouchEntityTriggers(player);
    EXPECT_EQ(ScriptNotes_StartingWith("PlayerDamage").size(), 2u);
    level.numPendingTouches = 0;

    // A toucher that takes no damage is left alone, trigger and all.
    g_notes.clear();
    // Time moves on first, so the interval cannot be what keeps the trigger quiet; the toucher's
    // takedamage is the one reason left.
    level.time += 2000;
    player->takedamage = 0;
    Place(player, 200, -200);
    G_TouchEntityTriggers(player);
    EXPECT_TRUE(g_notes.empty());
    EXPECT_EQ(level.numPendingTouches, 0);
}

TEST_F(TriggerTest, DamageTriggersFireByThresholdAccumulationAndMeansOfDeath)
{
    SpawnMap();
    gentity *threshold = Watched("dmg_threshold");
    gentity *accum = Watched("dmg_accum");
    gentity *splash = Watched("dmg_splash");
    gentity *attacker = Player(1, 0, 0);
    struct Hit
    {
        gentity *trigger;
        int damage;
        int mod;
        bool fires;
        int healthAfter;
    };
    // threshold 50: 49 is ignored, 50 fires.  accumulate 100: 60 then 40
    // fires on the total and counts from zero again.  0x10 ignores splash
    // but not a direct grenade hit.
    const Hit hits[] = {
        {threshold, 49, MOD_RIFLE_BULLET, false, 32000}, {threshold, 50, MOD_RIFLE_BULLET, true, 32000},
        {accum, 60, MOD_RIFLE_BULLET, false, 31940},     {accum, 40, MOD_RIFLE_BULLET, true, 32000},
        {accum, 60, MOD_RIFLE_BULLET, false, 31940},     {splash, 30, MOD_GRENADE_SPLASH, false, 32000},
        {splash, 30, MOD_GRENADE, true, 32000},
    };
    // Damage triggers keep their running total in health, as 32000 minus what they have taken. For
    // accumulate 100, a hit of 60 leaves 31940; the next 40 makes 100, which fires and puts health
    // back to 32000. A hit below the plain threshold is not carried over, so 49 also ends at
    // 32000. NextFrame empties the queue, which the next row's count relies on.
    for (const Hit &h : hits)
    {
        g_notes.clear();
        G_InflictDamage(h.trigger, attacker, attacker, nullptr, nullptr, h.damage, 0, h.mod, 0, 0, 0, 0, 0);
        EXPECT_EQ(h.trigger->health, h.healthAfter) << ScriptNote_Entity(h.trigger) << " " << h.damage;
        ASSERT_EQ(level.numPendingTouches, h.fires ? 1 : 0) << ScriptNote_Entity(h.trigger) << " " << h.damage;
        NextFrame();
        const std::vector<std::string> expected =
            h.fires ? std::vector<std::string>{"trigger " + ScriptNote_Entity(h.trigger) + " e1"}
                    : std::vector<std::string>{};
        EXPECT_EQ(ScriptNotes_StartingWith("trigger"), expected) << ScriptNote_Entity(h.trigger) << " " << h.damage;
        EXPECT_TRUE(ScriptNotes_StartingWith("delete").empty()) << "a wait above 0 fires again";
    }

    // Using a damage trigger never notifies; it goes through the same
    // tests, so an accumulating one short of its amount keeps its count, and
    // one that fires once starts its delete thread.
    G_InflictDamage(accum, attacker, attacker, nullptr, nullptr, 30, 0, MOD_RIFLE_BULLET, 0, 0, 0, 0, 0);
    EXPECT_EQ(accum->health, 31910);
    g_notes.clear();
    G_EntityHandler(accum).use(accum, attacker, attacker);
    EXPECT_EQ(accum->health, 31910);
    gentity *once = Named("dmg_grenade");
    // Lowered by hand so that the return to 32000 shows that the use really went through the
    // firing path.
    once->health = 31000;
    G_EntityHandler(once).use(once, attacker, attacker);
    EXPECT_EQ(once->health, 32000);
    EXPECT_EQ(g_notes, std::vector<std::string>{"delete " + ScriptNote_Entity(once)});
    EXPECT_EQ(level.numPendingTouches, 0);
}

TEST_F(TriggerTest, TheMeansOfDeathFiltersOfTheSpawnFlags)
{
    SpawnMap();
    gentity *trigger = Named("dmg_threshold");
    ASSERT_NE(trigger, nullptr);
    // The trigger normally ignores damage below 50. With no threshold, the 10 points used below
    // pass, and the spawn flags alone decide whether it fires.
    trigger->damageThreshold = 0;
    gentity *attacker = Player(1, 0, 0);
    struct Case
    {
        int spawnflags;
        int mod;
        bool fires;
    };
    const Case cases[] = {
        {0x1, MOD_PISTOL_BULLET, false},
        {0x1, MOD_RIFLE_BULLET, true},
        {0x2, MOD_RIFLE_BULLET, false},
        {0x4, MOD_GRENADE, false},
        {0x4, MOD_PROJECTILE_SPLASH, false},
        {0x4, MOD_EXPLOSIVE, true},
        {0x8, MOD_PROJECTILE, false},
        {0x8, MOD_EXPLOSIVE, false},
        {0x8, MOD_MELEE, true},
        {0x10, MOD_PROJECTILE_SPLASH, false},
        {0x10, MOD_PROJECTILE, true},
        {0x20, MOD_MELEE, false},
        {0x100, MOD_UNKNOWN, false},
        {0x100, MOD_CRUSH, false},
        {0x100, MOD_TELEFRAG, false},
        {0x100, MOD_FALLING, false},
        {0x100, MOD_SUICIDE, false},
        {0x100, MOD_TRIGGER_HURT, false},
        {0x100, MOD_BURNED, true},
        {0x1ff, DAMAGE_TRIGGER_NO_MOD, true},
        {0, MOD_UNKNOWN, true},
    };
    for (const Case &c : cases)
    {
        // One trigger serves all rows, as its flags are read at each hit and its wait of 1 lets it
        // fire again. The queue is reset per row because the hits are not followed by a frame that
        // would drain it.
        trigger->spawnflags = c.spawnflags;
        level.numPendingTouches = 0;
        EXPECT_EQ(G_DamageTriggerHit(trigger, attacker, 10, c.mod), c.fires) << c.spawnflags << " " << c.mod;
        // No means of death never notifies.
        const bool notified = c.fires && c.mod != DAMAGE_TRIGGER_NO_MOD;
        EXPECT_EQ(level.numPendingTouches, notified ? 1 : 0) << c.spawnflags << " " << c.mod;
    }
    level.numPendingTouches = 0;
}

TEST_F(TriggerTest, PathsGrenadesAndFireNotifyDamageWithTheirFiveValues)
{
    SpawnMap();
    gentity *threshold = Watched("dmg_threshold");
    gentity *accum = Watched("dmg_accum");
    gentity *splash = Watched("dmg_splash");
    gentity *grenade = Watched("dmg_grenade");
    gentity *fire = Watched("dmg_fire");
    gentity *noFire = Watched("dmg_nofire");
    gentity *attacker = Player(1, 0, 0);

    // A bullet along +y through the *6 volume: all three of its triggers get
    // "damage" (damage, attacker, unit direction, zero point, means of
    // death); only the threshold trigger's threshold is met.
    const float start[3] = {0, -250, 150};
    const float end[3] = {0, -100, 150};
    G_DamageTriggersAlongPath(attacker, start, end, 60, MOD_RIFLE_BULLET);
    // The notifications are seen by script threads waiting in watchdamage, so those must run
    // before the notes are read.
    Scr_RunWaitingThreads(0);
    std::vector<std::string> damage = ScriptNotes_StartingWith("damage");
    // The order in which the path meets three triggers sharing one volume is not part of what is
    // tested, so both lists are sorted before they are compared.
    std::sort(damage.begin(), damage.end());
    std::vector<std::string> expected;
    for (const gentity *t : {threshold, accum, splash})
        expected.push_back("damage " + ScriptNote_Entity(t) + " 60 e1 (0 1 0) (0 0 0) 'MOD_RIFLE_BULLET'");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(damage, expected);
    // The path does not lower health: the accumulating trigger has taken nothing.
    EXPECT_EQ(accum->health, 32000);
    // 60 meets the threshold of 50; the splash trigger has no threshold and a rifle bullet is not
    // splash; the accumulating one needs 100 and stays quiet.
    EXPECT_EQ(level.numPendingTouches, 2);  // threshold and splash fire
    level.numPendingTouches = 0;

    // A path that passes beside the volume reaches nothing.
    g_notes.clear();
    const float besideStart[3] = {100, -250, 150};
    const float besideEnd[3] = {100, -100, 150};
    G_DamageTriggersAlongPath(attacker, besideStart, besideEnd, 60, MOD_RIFLE_BULLET);
    Scr_RunWaitingThreads(0);
    EXPECT_TRUE(g_notes.empty());

    // Grenades in flight reach only triggers that answer them.
    const float downStart[3] = {0, 0, 260};
    const float downEnd[3] = {0, 0, 140};
    G_GrenadeTouchDamageTriggers(attacker, downStart, downEnd, 40, MOD_GRENADE);
    Scr_RunWaitingThreads(0);
    EXPECT_TRUE(g_notes.empty());
    grenade->flags |= FL_GRENADE_TOUCH_DAMAGE;
    G_GrenadeTouchDamageTriggers(attacker, downStart, downEnd, 40, MOD_GRENADE);
    Scr_RunWaitingThreads(0);
    EXPECT_EQ(ScriptNotes_StartingWith("damage"), std::vector<std::string>{"damage " + ScriptNote_Entity(grenade) +
                                                                           " 40 e1 (0 0 -1) (0 0 0) 'MOD_GRENADE'"});
    // Without a wait it fires once: the delete thread starts.
    EXPECT_EQ(ScriptNotes_StartingWith("delete"), std::vector<std::string>{"delete " + ScriptNote_Entity(grenade)});
    level.numPendingTouches = 0;

    // Fire gives its point and direction; spawn flag 0x40 refuses fire, and
    // fire on anything but a damage trigger does nothing.
    g_notes.clear();
    const float point[3] = {80, -80, 200};
    const float dir[3] = {0, 0, 1};
    G_FireDamageTrigger(fire, attacker, 7, point, MOD_BURNED, dir);
    G_FireDamageTrigger(noFire, attacker, 7, point, MOD_BURNED, dir);
    G_FireDamageTrigger(Named("hurt"), attacker, 7, point, MOD_BURNED, dir);
    Scr_RunWaitingThreads(0);
    EXPECT_EQ(g_notes, std::vector<std::string>{"damage " + ScriptNote_Entity(fire) +
                                                " 7 e1 (0 0 1) (80 -80 200) 'MOD_BURNED'"});
    // One of the three calls got through: dmg_nofire refused it by flag and hurt is not a damage
    // trigger. The wait of 2 on dmg_fire is why no "delete" note stands beside its damage note.
    EXPECT_EQ(level.numPendingTouches, 1);
    EXPECT_EQ(fire->health, 32000);
    level.numPendingTouches = 0;
}

TEST_F(TriggerTest, ThePlayersTriggerMarkerIsResetOncePerLevelTime)
{
    struct Case
    {
        int number;
        bool inUse;
        int otherFlags;
        bool reset;
    };
    // Puts player 4 just past the limit, so that the last row tests the bound itself. The row with
    // flag 0x4 shows that it is bit 2 alone, and not any flag, that keeps the marker.
    level.maxclients = 4;
    // Out of use, flagged with bit 2, and at or past sv_maxclients: kept.
    const Case cases[] = {
        {0, true, 0, true}, {1, false, 0, false}, {2, true, 0x2, false}, {3, true, 0x4, true}, {4, true, 0, false},
    };
    // Each marker starts at 7, a value the reset does not write, so 7 afterwards means it was left
    // alone and -1 means it was reset.
    for (const Case &c : cases)
    {
        gentity *ent = GamePlayer(c.number);
        ent->r.inUse = c.inUse;
        g_clients[c.number].ps.otherFlags = c.otherFlags;
        g_clients[c.number].ps.stats[STAT_TRIGGER_MARKER] = 7;
    }
    level.time = 500;
    // One less than the current time, so the first call is due. The function stores the time it
    // ran at, and a second call at 500 does nothing until the clock reaches 501.
    level.lastTriggerResetTime = 499;
    G_ResetPlayerTriggerMarkers();
    EXPECT_EQ(level.lastTriggerResetTime, 500);
    for (const Case &c : cases)
        EXPECT_EQ(g_clients[c.number].ps.stats[STAT_TRIGGER_MARKER], c.reset ? -1 : 7) << c.number;

    // Not again at the same level time.
    g_clients[0].ps.stats[STAT_TRIGGER_MARKER] = 7;
    G_ResetPlayerTriggerMarkers();
    EXPECT_EQ(g_clients[0].ps.stats[STAT_TRIGGER_MARKER], 7);
    level.time = 501;
    G_ResetPlayerTriggerMarkers();
    EXPECT_EQ(g_clients[0].ps.stats[STAT_TRIGGER_MARKER], -1);
}

TEST_F(TriggerTest, AScriptSpawnsTriggerRadiusFromItsArgumentsOrRaisesTheUsage)
{
    // The disconnect callback is borrowed as a way to run spawnentity from script; the entity it
    // runs on plays no part in the spawn.
    gentity *caller = Entity(2);
    g_args = {"full"};
    {
        PrintCapture quiet;
        ASSERT_FALSE(Test_CaptureError([&] { G_RunPlayerDisconnectCallback(caller); }).raised);
    }
    const std::vector<std::string> spawned = ScriptNotes_StartingWith("spawned");
    ASSERT_EQ(spawned.size(), 1u);
    // The note reads like "spawned e70"; cutting off the text up to and including the "e" leaves
    // the entity number.
    const gentity *ent = G_EntityForNumber(std::stoi(spawned[0].substr(std::strlen("spawned e"))));
    EXPECT_EQ(ent->r.mins[0], -48.0f);
    EXPECT_EQ(ent->r.maxs[1], 48.0f);
    EXPECT_EQ(ent->r.maxs[2], 96.0f);
    // Spawn flag 1 adds 0x40000 where the map's radius trigger, with flag 2, has 0x80000; the
    // other two bits are common to both.
    EXPECT_EQ(ent->r.contents, 0x40000 | 0x40000000 | 0x200000);
    EXPECT_EQ(ent->r.svFlags, 0x21);
    EXPECT_EQ(ent->handler, ENT_HANDLER_TRIGGER_MULTIPLE);
    EXPECT_EQ(ent->spawnflags, 1) << "no wait key is read outside a map block";

    // Takes the script branch that passes a radius but no height, so the spawn function finds one
    // argument too few and raises its usage text.
    g_args = {"short"};
    Scr_ApplyDeveloperSettings(true, false, true, 0);
    PrintCapture quiet;
    const CapturedError error = Test_CaptureError([&] { G_RunPlayerDisconnectCallback(caller); });
    EXPECT_TRUE(error.raised);
    EXPECT_NE(error.message.find("USAGE: spawn( \"trigger_radius\", <origin>, <spawnflags>, <radius>, <height> )"),
              std::string::npos)
        << error.message;
}
}  // namespace
