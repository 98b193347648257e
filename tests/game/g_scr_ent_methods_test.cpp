// The entity methods of scripts, one table per family: attachment, linking
// and parts; position, geometry and queries; sounds; damage, health,
// deletion and models; visibility and targeting flags.  Each table is a
// script the test writes (one function a row) and runs row by row on real
// players of server slots and on script entities of a small room, with good
// and bad arguments; a row compares what the script reported and the error
// raised, and may look at the records afterwards.
#include "tests/game/g_core_fixture.h"
#include "tests/game/g_script_fixture.h"
#include "tests/game/g_script_notes.h"
#include "tests/game/g_script_rows.h"

#include "game/g_scr_local.h"
#include "game/g_entity_local.h"
#include "game/g_level_local.h"
#include "game/g_combat_local.h"
#include "game/g_hud_local.h"
#include "playersim/bg_events.h"
#include "playersim/playersim.h"
#include "server/server.h"
#include "tests/server/sv_game_client_slots.h"
#include "tests/support/error_capture.h"
#include "tools/writers/bsp_writer.h"
#include "universal/com_math.h"
#include "universal/com_print.h"
#include "universal/dvar.h"
#include "vehicles/vehicles.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace
{
using Lines = std::vector<std::string>;

// The entities the rows call methods on (or pass as arguments).
enum Who
{
    P0,       // player 0: allies, standing at the room's centre
    P1,       // player 1: axis, standing inside the brush
    P2,       // player 2: spectator
    MODEL,    // entity 100: a script model of "body" at (50, 60, 10), yaw 90
    BONES,    // entity 101: an entity of the 40-bone model
    GENERAL,  // entity 102: a general entity without a model at (10, 20, 100)
    FLAT,     // entity 103: a wide flat box at (120, 0, 50) with contents 5
    BRUSH,    // entity 104: the brush model *1, x 100..140, y -20..20, z 0..40
    SPAWN,    // entity 105: floating at (-100, 0, 50)
    WHO_COUNT,
};
// Indexed by Who, so the order must match the enum. The first three are client slots and double as
// the indexes of g_clients; the rest are fixed places among the general entities, which is why
// rows can expect texts such as "entity 100" or "int 100".
const int kNumbers[WHO_COUNT] = {0, 1, 2, 100, 101, 102, 103, 104, 105};
// The vehicle the attachment table seats player 1 in.
constexpr int kCar = 110;

using Arg = ScriptRowArg;
// The value travels as a double, which holds every 32-bit int exactly; the INT kind is what marks
// it as an int for the script.
Arg I(int v) { return {Arg::INT, double(v)}; }
// NAN and INFINITY pass through unchanged, and the rows that expect "not finite" errors depend on
// that.
Arg F(float v) { return {Arg::FLOAT, v}; }
// Keeps only the pointer, so the text must outlive the table; the rows pass string literals, which
// do.
Arg S(const char *v) { return {Arg::STRING, 0, v}; }
Arg V(float x, float y, float z) { return {Arg::VECTOR, 0, "", nullptr, {x, y, z}}; }
// Takes the address of the entity's slot while the table is being built, before Prepare has made
// the entity. That works because only the place matters here; the record is filled in before the
// argument is pushed.
Arg E(Who who) { return {Arg::ENTITY, 0, "", &g_entities[kNumbers[who]]}; }

// One call of a table: the statement runs with self the entity `on` and the
// arguments as a, b, c, ...; what it reported, the error it raised (a part
// of it; null: none), and a look at the records afterwards.
struct Row
{
    // The enum value, not a pointer: Run turns it into the entity through Ent when the row starts.
    Who on;
    // Becomes the whole body of a script function. It may hold several statements, and an error
    // ends it at the statement that raised it, so reports made earlier in the row still count.
    std::string call;
    // The position gives the name: the first argument is a, the second b. Their number also
    // decides how many parameters the row's function gets.
    std::vector<Arg> args;
    // One line for each report() call, in order, as the type and the value, for example "int 1" or
    // "vector 50 60 10". The comparison is exact, so a row that expects an error but lists nothing
    // also proves that nothing was reported first.
    Lines reports;
    // A part is enough, because the logged report also holds text around the message. Null is a
    // demand too: the row fails if any script runtime error was logged.
    const char *error = nullptr;
    // Runs after the comparisons. Some checks also prepare the state a later row needs, so rows
    // can't be reordered or dropped without reading the checks before them.
    std::function<void()> check = {};
    // Needed where the reports come from threads that wake only inside the check, or where just
    // some of the reported lines matter.
    bool reportsInCheck = false;  // the check looks at what was reported
};

// Resolves the names the test itself adds to the script language. It serves both the compile in
// Prepare and the game's own test lookup set in SetUp.
void *Lookup(const char *name, int *developer)
{
    *developer = 0;
    if (!std::strcmp(name, "report"))
        return reinterpret_cast<void *>(ScriptReport_Builtin);
    // Null says the name is not one of the test's, so the methods under test are not answered from
    // here.
    return nullptr;
}

// The functions every table's script has besides its rows: the player
// damage callback reports what a hit brought, a watcher reports "death".
const char kHelpers[] = "watchdeath() { self waittill(\"death\"); report(\"dead\"); }\n"
                        "watchexit() { self waittill(\"exit_vehicle\", a, b); report(a); report(b); }\n"
                        "watchenter() { self waittill(\"enter_vehicle\", a, b); report(a); report(b); }\n"
                        "playerdamage(inflictor, attacker, damage, dflags, mod, weapon, point, dir, hitloc, offset)\n"
                        "{ report(inflictor); report(attacker); report(damage); report(dflags); report(mod);\n"
                        "  report(point); report(dir); report(hitloc); }\n";

// A test builds its table and calls RunTable, which compiles one script for all rows, makes the
// entities once and runs the rows in order. Entities are not reset between rows, so each row
// starts from what the earlier ones left behind.
class EntityMethodTest : public GameCoreTest
{
protected:
    void SetUp() override
    {
        // The base fixture comes first, since the lines below change the level and game state it
        // sets up.
        GameCoreTest::SetUp();
        std::memset(g_hudElems, 0, sizeof(g_hudElems));
        // The report list is a global shared by all tests, so lines of an earlier test must not be
        // left in it.
        g_reports.clear();
        level.initializing = 1;  // models and sounds are registered on demand
        // A fixed clock gives the rows exact times to expect: shootup starts its trajectory at
        // 5000, and a loop sound stopped with a fade is broadcast until 5300.
        level.time = 5000;
        TestSlots_Prepare(level.maxclients);
        // The mod directory has to be mounted before the files below are written into it and the
        // map is loaded from it.
        ASSERT_TRUE(mod_.Mount("gentmethods"));
        TestBspMap room = TestBsp_BoxRoom();
        // The box the BRUSH entity takes its shape from. The last value assigns it to submodel 1
        // instead of the world, so it is solid only through the entity that uses "*1".
        room.brushes.push_back({{100, -20, 0}, {140, 20, 40}, 0, {}, 1});
        room.submodelCount = 1;
        const Bytes bsp = TestBsp_BuildFile(room);
        mod_.Write("maps/mp/mp_ents.mapbsp", std::string(bsp.begin(), bsp.end()));
        // The head has the factor 1, so the damage rows that hit the head expect the same number
        // they passed in, such as 30 for 30.7 cut to an int.
        mod_.Write("info/mp_lochit_dmgtable", "LOCDMGTABLE\n\\head\\1");
        LoadClipMap("maps/mp/mp_ents.mapbsp");
        G_LoadLocationDamageTable();
        // The compile is given Lookup directly in Prepare; this sets it for the game's own lookup
        // as well.
        G_SetTestBuiltinLookups(Lookup, nullptr);
        // The log keeps every line at once; the developer's prints show models and bones.
        Dvar_AssignIntByName("logfile", 2);
        // The rows that look for "Current attachments:" or for bone names in printed_ depend on
        // this setting.
        Dvar_AssignIntByName("developer", 1);
    }

    void TearDown() override
    {
        // Prepare stored the offset of this table's playerdamage here. It means nothing once
        // another script is compiled, so a later test must not find it.
        g_scriptEntryPoints = LevelScriptEntryPoints{};
        for (int i = 0; i < 3; i++)
            TestSlots_SetActive(i, false);
        // Some rows create HUD elements just to call an entity method on the wrong kind of object;
        // they are released here.
        HudSlot_FreeAll();
        // The entities leave the world before the clip map they were linked into is reset.
        UnlinkAllEntities();
        CM_ResetClipMap();
        Scr_ApplyDeveloperSettings(false, false, false, 0);
        // The log file lies under the mod's home directory, so it is closed before that is
        // unmounted.
        Com_CloseLogFile();
        Dvar_AssignIntByName("logfile", 0);
        Dvar_AssignIntByName("developer", 0);
        mod_.Unmount();
        GameCoreTest::TearDown();
    }

    // Compiles the table's script (one function a row) and makes the
    // entities; the models first, their bone names being script strings.
    void Prepare(const std::vector<Row> &rows)
    {
        // The helpers come first in the text, but the rows are found by name, so their place in
        // the script does not matter.
        std::string script = kHelpers;
        for (size_t i = 0; i < rows.size(); i++)
        {
            // Builds the parameter list from the number of arguments: three arguments give "a, b,
            // c". A row at index 4 with these becomes "r4(a, b, c) { ... }", and one without
            // arguments gets "()".
            std::string params;
            for (size_t k = 0; k < rows[i].args.size(); k++)
                params += std::string(k ? ", " : "") + char('a' + k);
            script += "r" + std::to_string(i) + "(" + params + ") { " + rows[i].call + " }\n";
        }
        mod_.Write("gentmethods.gsc", script);
        std::vector<std::string> names;
        for (size_t i = 0; i < rows.size(); i++)
            names.push_back("r" + std::to_string(i));
        // The helpers go behind the rows, so that once their two offsets are popped off again
        // offsets_[i] is exactly row i.
        names.insert(names.end(), {"playerdamage", "watchdeath"});
        ASSERT_NO_FATAL_FAILURE(ScriptRows_Compile("gentmethods", names, Lookup, &offsets_, HudSlot_RegisterFields));
        // The offsets come back in the order of the names, so they are popped in reverse:
        // watchdeath first, then playerdamage. A helper added to the list above needs its own pop
        // in the matching place.
        watchDeath_ = offsets_.back();
        offsets_.pop_back();
        // From here on a hit on a player calls the script's playerdamage, whose reports the damage
        // rows compare.
        g_scriptEntryPoints.playerDamage = offsets_.back();
        offsets_.pop_back();
        Scr_ApplyDeveloperSettings(true, false, false, 0);
        MakeEntities();
    }

    void MakeEntities()
    {
        // The hand sits at (4, 0, 40) from the root. On the entity MODEL, at (50, 60, 10) with yaw
        // 90, the 4 forward turns into +y, which gives the (50, 64, 50) that the gettagorigin row
        // expects.
        Model("body", {{"tag_origin", -1, {}}, {"tag_hand", 0, {4, 0, 40}}});
        Model("hat", {{"tag_hat", -1, {}}});
        // Static, because the bone list holds bare pointers into these strings. All 40 names are
        // added before the first pointer is taken, since growing the vector would move the strings
        // and leave earlier pointers dangling.
        static std::vector<std::string> boneNames;
        boneNames.clear();
        for (int b = 0; b < 40; b++)
            boneNames.push_back("b" + std::to_string(b));
        std::vector<GameTestBone> bones;
        // A single chain: b0 has parent -1 and is the root, and every later bone hangs on the one
        // before it. Forty bones are enough to need a second 32-bit word of part bits.
        for (int b = 0; b < 40; b++)
            bones.push_back({boneNames[b].c_str(), b - 1, {1, 0, 0}});
        Model("bones40", bones);

        const int teams[3] = {TEAM_ALLIES, TEAM_AXIS, TEAM_SPECTATOR};
        // The x of each player: 0 is the free centre of the room, 120 is the middle of the brush,
        // and -150 is on the far side, away from both.
        const float xs[3] = {0, 120, -150};
        for (int i = 0; i < 3; i++)
        {
            gentity *player = PlayingPlayer(i);
            player->classname = scr_const.player;
            player->client->clientState.team = teams[i];
            // The base for a player's normal health: 0.555 of 100 is 55.5, which the rows expect
            // as 56.
            player->client->maxhealth = 100;
            StandOnFloor(player->client->ps, xs[i], 0, 0, 0);
            // Linked only once the position is set, so that the world holds the player where the
            // touch, trace and blast rows look for it.
            LinkStandingPlayer(player);
            TestSlots_SetActive(i, true);
        }

        gentity *model = Entity(kNumbers[MODEL]);
        model->classname = scr_const.script_model;
        const float modelOrigin[3] = {50, 60, 10}, yaw90[3] = {0, 90, 0};
        G_SetEntityOrigin(model, modelOrigin);
        G_SetEntityAngles(model, yaw90);
        G_SetEntityModel(model, "body");
        // The spawn function runs last, with class, place and model already set. GENERAL gets no
        // such call, and the linking rows expect the difference: linkto refuses GENERAL until
        // enablelinkto, while MODEL counts as enabled from the start.
        SP_script_model(model);

        gentity *bonesEnt = Entity(kNumbers[BONES]);
        bonesEnt->classname = scr_const.script_model;
        GiveModel(bonesEnt, "bones40");

        gentity *general = Entity(kNumbers[GENERAL]);
        general->classname = scr_const.script_origin;
        const float generalOrigin[3] = {10, 20, 100};
        G_SetEntityOrigin(general, generalOrigin);

        gentity *flat = Entity(kNumbers[FLAT]);
        flat->classname = scr_const.script_origin;
        // The box is 40 wide and only 2 high, so its middle is at z 51, the height the
        // getshootatpos row expects. Its bottom at 50 is above the brush's top at 40, so it
        // touches the brush only if its height is extended.
        const float flatMins[3] = {-20, -20, 0}, flatMaxs[3] = {20, 20, 2}, flatOrigin[3] = {120, 0, 50};
        Math_CopyVec3(flatMins, flat->r.mins);
        Math_CopyVec3(flatMaxs, flat->r.maxs);
        G_SetEntityOrigin(flat, flatOrigin);
        // A value the setcontents row can recognise: the first call returns this 5, the second the
        // 0 that was just set.
        flat->r.contents = 5;
        SV_AddEntityToWorld(flat);

        gentity *brush = Entity(kNumbers[BRUSH]);
        brush->classname = scr_const.script_brushmodel;
        // Selects submodel 1 of the map, the brush added in SetUp; without that submodel the next
        // step could not succeed.
        brush->s.index = 1;
        ASSERT_EQ(SV_ApplyBrushModel(brush), 1);

        gentity *spawn = Entity(kNumbers[SPAWN]);
        spawn->classname = scr_const.script_origin;
        const float spawnOrigin[3] = {-100, 0, 50};
        G_SetEntityOrigin(spawn, spawnOrigin);
        // Handed over last, when level.num_entities covers every entity made above, so the server
        // side sees them all.
        SV_SetGameEntityArrays(g_entities, level.num_entities, sizeof(gentity), g_clients, sizeof(GameClient));
    }

    // Looks the slot up on every call, so checks may use it freely after entities have changed or
    // been freed.
    static gentity *Ent(Who who) { return &g_entities[kNumbers[who]]; }

    // What the console log holds (the log is flushed after every line).
    std::string ConsoleLog() const
    {
        // Searches the whole tree under the mod's home, so the test need not know which
        // subdirectory the log is written to.
        for (const auto &entry : std::filesystem::recursive_directory_iterator(mod_.Home()))
        {
            if (entry.path().filename() == "console_mp.log")
                return ReadWholeFile(entry.path().string());
        }
        // Before the first line is logged there is no file; the empty text makes the starting
        // length 0, and Run then takes the whole log as the row's output.
        return "";
    }

    // Runs row i as a dedicated server runs a script: an error ends the
    // row's thread and its report goes to the console log only (no print
    // capture may run, as it would swallow the log-only lines).  What the
    // row printed goes to printed_; the error report is returned ("" for
    // none).
    std::string Run(size_t i, const Row &row)
    {
        // Cleared before each row, so what a check reads in g_reports was reported by its own row,
        // including threads the check itself wakes.
        g_reports.clear();
        ScriptRows_Push(row.args);
        // The log only grows, so its length before the call marks where this row's text begins.
        const size_t logged = ConsoleLog().size();
        // The thread runs straight away, until it ends or waits, so its output is in the log when
        // this returns. The count must equal the number of values pushed above. Threads a row
        // leaves waiting go on only when something runs them, as some checks do.
        Scr_ReleaseThreadHandle(G_StartEntityThread(Ent(row.on), offsets_[i], int(row.args.size())), 0);
        printed_ = ConsoleLog().substr(logged);
        // Only the text from the banner on is returned as the error. Ordinary prints, such as the
        // "Cannot setnormalhealth" line, stay in printed_ and do not make a row without an
        // expected error fail.
        const size_t at = printed_.find("******* script runtime error *******\n");
        return at == std::string::npos ? "" : printed_.substr(at);
    }

    // Compiles and makes the entities, runs the set-up of the test, then the rows.
    void RunTable(const std::vector<Row> &rows, const std::function<void()> &before = {})
    {
        // The entities must exist before the set-up step, because that step changes their fields.
        Prepare(rows);
        if (before)
            before();
        for (size_t i = 0; i < rows.size(); i++)
        {
            const Row &row = rows[i];
            // Names the row in every failure below, including those raised inside its check.
            SCOPED_TRACE("row " + std::to_string(i) + ": " + row.call);
            const std::string error = Run(i, row);
            if (row.error)
            {
                EXPECT_NE(error.find(row.error), std::string::npos) << "error: " << error << "\nprinted: " << printed_;
            }
            else
            {
                // The whole error text is shown on failure, since a row without an expected error
                // must log none at all.
                EXPECT_EQ(error, "");
            }
            if (!row.reportsInCheck)
            {
                EXPECT_EQ(g_reports, row.reports);
            }
            // Comes after the comparisons, as a check may wake threads that add to g_reports or
            // may change the entities for a later row.
            if (row.check)
                row.check();
        }
    }

    // The newest event entity of the type, or null.
    static gentity *NewestEvent(int event)
    {
        // Walks down from the highest number in use and takes the first match, so "newest" means
        // the highest-numbered event entity. It stops before the client slots, which hold no event
        // entities.
        for (int n = level.num_entities - 1; n >= ENTITYNUM_FIRST_GENERAL; n--)
        {
            // An event entity carries its event in the type itself, as ET_EVENTS plus the number.
            // The inUse test skips freed slots that still hold an old type.
            if (g_entities[n].r.inUse && g_entities[n].s.eType == ET_EVENTS + event)
                return &g_entities[n];
        }
        return nullptr;
    }

    static int SoundIndex(const char *alias) { return G_SoundConfigIndex(alias); }

    // Holds the script, map and table files of the test and also the console log that ConsoleLog
    // reads.
    GameScriptMod mod_;
    // After Prepare, entry i is the start of row i; while it compiles, the two helpers are at the
    // end as well.
    std::vector<int> offsets_;
    int watchDeath_ = 0;
    // Everything the latest row logged, the error report included. Run overwrites it each time, so
    // only that row's check can use it.
    std::string printed_;
};

// --- Attachment, linking and parts ---------------------------------------------------------

TEST_F(EntityMethodTest, AttachmentLinkingAndPartMethods)
{
    // Counts up to the first empty slot straight from the entity record, so it checks the
    // attachments without relying on getattachsize. It depends on attachments being packed with no
    // gaps, which the detach row below covers.
    auto size = [] {
        int used = 0;
        while (used < MAX_ATTACHED_MODELS && Ent(MODEL)->attachedModels[used])
            used++;
        return used;
    };
    // Compares the same bits in two places: the entity state and the server's model object, which
    // must agree. Bone 33 is 32 + 1, so it is word 1 and 0x80000000 >> 1, that is 0x40000000.
    auto parts = [](Who who, uint32_t w0, uint32_t w1) {
        EXPECT_EQ(static_cast<uint32_t>(Ent(who)->s.partBits[0]), w0);
        EXPECT_EQ(static_cast<uint32_t>(Ent(who)->s.partBits[1]), w1);
        uint32_t hidden[4] = {};
        DObj_GetHiddenBones(DObj_FindForServerEntity(kNumbers[who]), hidden);
        EXPECT_EQ(hidden[0], w0);
        EXPECT_EQ(hidden[1], w1);
    };
    // The MODEL rows build one running list. After the refused second attach it is empty; then
    // hat, body and hat again make three, and detaching the first leaves body at 0 and hat at 1.
    // The index and detach errors that follow count on these two.
    const std::vector<Row> rows = {
        {MODEL,
         "self attach(a, b); report(self getattachsize());",
         {S("hat"), S("TAG_Hand")},
         {"int 1"},
         nullptr,
         [] { EXPECT_STREQ(Scr_StringText(Ent(MODEL)->attachedTags[0], 0), "tag_hand"); }},
        // Attaching what is already there takes it off and raises.
        {MODEL,
         "self attach(a, b);",
         {S("hat"), S("tag_hand")},
         {},
         "model 'hat' already attached to tag 'tag_hand'",
         [&] { EXPECT_EQ(size(), 0); }},
        {MODEL, "self attach(a, b);", {S("hat"), S("tag_hand")}, {}},
        {MODEL, "self attach(a);", {S("body")}, {}},
        {MODEL, "self attach(a, b, c); report(self getattachsize());", {S("hat"), S("tag_origin"), I(1)}, {"int 3"}},
        {MODEL,
         "report(self getattachmodelname(a)); report(self getattachtagname(a)); "
         "report(self getattachignorecollision(a)); report(self getattachignorecollision(0));",
         {I(2)},
         {"string hat", "string tag_origin", "int 1", "int 0"}},
        // Slot 0 of three goes: the others move down with their bits.
        {MODEL,
         "self detach(a, b); report(self getattachsize()); report(self getattachmodelname(0)); "
         "report(self getattachtagname(0)); report(self getattachmodelname(1)); "
         "report(self getattachignorecollision(1));",
         {S("hat"), S("tag_hand")},
         {"int 2", "string body", "string ", "string hat", "int 1"}},
        {MODEL, "self getattachmodelname(a);", {I(-1)}, {}, "bad index"},
        {MODEL, "self getattachtagname(a);", {I(19)}, {}, "bad index"},
        {MODEL, "self getattachignorecollision(a);", {I(2)}, {}, "bad index"},
        {MODEL,
         "self detach(a, b);",
         {S("hat"), S("tag_nothing")},
         {},
         "failed to detach model 'hat' from tag 'tag_nothing'",
         [this] {
             // The failed detach prints what is attached before it raises. The list shows the two
             // models that are left, in slot order, so it also proves that the failure removed
             // nothing.
             EXPECT_NE(printed_.find("Current attachments:\nmodel: 'body', tag: ''\nmodel: 'hat', tag: 'tag_origin'\n"),
                       std::string::npos)
                 << printed_;
         }},
        {MODEL,
         "self detachall(); report(self getattachsize()); "
         "for (i = 0; i < 19; i++) self attach(a, \"tag_\" + i); report(self getattachsize()); "
         "self attach(a, \"tag_last\");",
         {S("hat")},
         {"int 0", "int 19"},
         "failed to attach model 'hat' to tag 'tag_last'"},
        {MODEL, "self detachall();", {}, {}, nullptr, [&] { EXPECT_EQ(size(), 0); }},

        // Parts: bone b is bit 0x80000000 >> (b mod 32) of word b / 32.
        {BONES, "self hidepart(a);", {S("B33")}, {}, nullptr, [&] { parts(BONES, 0, 0x40000000u); }},
        {BONES,
         "self hidepart(a, b);",
         {S("b0"), S("bones40")},
         {},
         nullptr,
         [&] { parts(BONES, 0x80000000u, 0x40000000u); }},
        {BONES, "self hidepart(a, b);", {S("b0"), S("hat")}, {}, "cannot find part 'b0' in entity model 'hat'"},
        {BONES, "self showpart(a);", {S("tag_none")}, {}, "cannot find part 'tag_none' in entity model"},
        {BONES, "self showpart(a);", {S("b33")}, {}, nullptr, [&] { parts(BONES, 0x80000000u, 0); }},
        {BONES, "self hidepart(a); self showallparts();", {S("b39")}, {}, nullptr, [&] { parts(BONES, 0, 0); }},
        {GENERAL, "self hidepart(a);", {S("b0")}, {}, "entity has no model"},
        {GENERAL, "self showallparts();", {}, {}, "entity has no model"},

        // Linking.
        {GENERAL,
         "self linkto(a);",
         {E(MODEL)},
         {},
         "entity (classname: 'script_origin') does not currently support linkTo"},
        {GENERAL, "self enablelinkto();", {}, {}, nullptr, [] { EXPECT_TRUE(Ent(GENERAL)->flags & 0x1000); }},
        {GENERAL, "self enablelinkto();", {}, {}, "entity already has linkTo enabled"},
        {MODEL, "self enablelinkto();", {}, {}, "entity already has linkTo enabled"},
        {P0, "self enablelinkto();", {}, {}, "entity (classname: 'player') does not currently support enableLinkTo"},
        {GENERAL, "self linkto(a);", {I(5)}, {}, "not an entity"},
        {GENERAL,
         "self linkto(a, b);",
         {E(MODEL), S("TAG_HAND")},
         {},
         nullptr,
         [] {
             // An ASSERT, since the next lines read through the pointer. It leaves only this
             // check; the rows after it still run.
             ASSERT_NE(Ent(GENERAL)->tagLink, nullptr);
             EXPECT_EQ(Ent(GENERAL)->tagLink->parent, Ent(MODEL));
             // tag_hand is the second bone of "body", hence 1. It was asked for as TAG_HAND, so
             // the row also proves that the case of the name does not matter.
             EXPECT_EQ(Ent(GENERAL)->tagLink->tagIndex, 1);
         }},
        {GENERAL, "self unlink(); self unlink();", {}, {}, nullptr, [] { EXPECT_EQ(Ent(GENERAL)->tagLink, nullptr); }},
        {GENERAL,
         "self linkto(a, b);",
         {E(MODEL), S("tag_foot")},
         {},
         "failed to link entity since tag 'tag_foot' does not exist in parent model 'body'",
         [this] {
             // A refused link must leave the entity free, as the next row links it again. The log
             // is expected to name the tags the model does have, here tag_hand.
             EXPECT_EQ(Ent(GENERAL)->tagLink, nullptr);
             EXPECT_NE(printed_.find("tag_hand"), std::string::npos) << printed_;
         }},
        {GENERAL,
         "self linkto(a, b, c, d);",
         {E(MODEL), S(""), V(1, 2, 3), V(0, 90, 0)},
         {},
         nullptr,
         [] {
             ASSERT_NE(Ent(GENERAL)->tagLink, nullptr);
             EXPECT_EQ(Ent(GENERAL)->tagLink->tagName, 0);
             EXPECT_EQ(Ent(GENERAL)->tagLink->parent, Ent(MODEL));
         }},
        {GENERAL,
         "self unlink(); self linkto(a, b);",
         {E(SPAWN), S("tag_hand")},
         {},
         "failed to link entity since parent has no model"},
        // A seat the vehicle does not have is refused.
        {P0,
         "a usevehicle(self, 3);",
         {{Arg::ENTITY, 0, "", &g_entities[kCar]}},
         {},
         "usevehicle: seat 3 is not a seat of vehicle type [seatcar_mp]",
         [] { EXPECT_FALSE(Ent(P0)->client->ps.eFlags & 0x4000); }},
        // Taking a seat tells the player and the vehicle "enter_vehicle"
        // with the seat and the other one.
        {P0,
         "self thread watchenter(); a thread watchenter(); a usevehicle(self, 5);",
         {{Arg::ENTITY, 0, "", &g_entities[kCar]}},
         {},
         nullptr,
         [] {
             // The notify only marks the watchers as ready; they report when the waiting threads
             // are run here. That is why the reports are compared in the check and not by
             // RunTable.
             Scr_RunWaitingThreads(0);
             std::vector<std::string> reports = g_reports;
             // Two watchers wake, and their order is not part of the test, so the lines are sorted
             // before they are compared.
             std::sort(reports.begin(), reports.end());
             // The player's watcher is told of the vehicle (entity 110) and the vehicle's of the
             // player (entity 0), each with seat 5.
             const std::vector<std::string> told = {"entity 0", "entity 110", "int 5", "int 5"};
             EXPECT_EQ(reports, told);
             // The 0 is the number of player 0 and not an empty seat; a free seat holds
             // VEH_FREE_RECORD.
             EXPECT_EQ(g_entities[kCar].vehicle->seatOccupant[5], 0);
         },
         true},
        // A player in a vehicle leaves the vehicle: its seat empties, it no
        // longer hangs on the seat's tag, and the player and the vehicle
        // are told "exit_vehicle" with the seat and the other one.
        {P1,
         "self thread watchexit(); a thread watchexit(); self unlink();",
         {{Arg::ENTITY, 0, "", &g_entities[kCar]}},
         {},
         nullptr,
         [] {
             // As with entering, the watchers report only once the waiting threads are run. Seat 0
             // is the one the set-up step linked player 1 to.
             Scr_RunWaitingThreads(0);
             std::vector<std::string> reports = g_reports;
             std::sort(reports.begin(), reports.end());
             const std::vector<std::string> told = {"entity 1", "entity 110", "int 0", "int 0"};
             EXPECT_EQ(reports, told);
             const gentity *car = &g_entities[kCar];
             EXPECT_EQ(car->vehicle->seatOccupant[0], VEH_FREE_RECORD);
             EXPECT_FALSE(Ent(P1)->client->ps.eFlags & 0x4000);
             // Both ties to the car must be gone: the tag link that moved the player with the
             // seat, and the owner handle that named the vehicle.
             EXPECT_EQ(Ent(P1)->tagLink, nullptr);
             EXPECT_EQ(EntHandle_Target(Ent(P1)->r.ownerNum), nullptr);
             // The car's record and definition are dropped here, after the last look at them. The
             // row has to stay the last to use the car, since seatOccupant is read through that
             // record.
             VEH_InitVehicleRecords();
             VEH_ResetDefinitions();
         },
         true},
    };
    // The player of the last row sits at the wheel of a real vehicle.
    RunTable(rows, [this] {
        // The files are written before the definitions are reset and the car is spawned, so the
        // type name "seatcar_mp" finds its file.
        mod_.Write("vehicles/seatcar_mp", "VEHICLEFILE\\type\\plane\\isDrivable\\1\\numberOfSeats\\2");
        mod_.Write("vehicles/defaultvehicle_mp", "VEHICLEFILE\\type\\plane");
        VEH_ResetDefinitions();
        VEH_InitVehicleRecords();
        // The model carries the seat tags a player can be linked to; it must be on the car before
        // the vehicle is spawned.
        Model("car", {{"tag_origin", -1, {}}, {"tag_driver", 0, {0, 0, 20}}, {"tag_passenger", 0, {0, -10, 20}}});
        gentity *car = Entity(kCar);
        car->classname = scr_const.script_vehicle;
        const float origin[3] = {200, 0, 0};
        G_SetEntityOrigin(car, origin);
        const int initializing = level.initializing;
        level.initializing = 1;
        G_SetEntityModel(car, "car");
        // An error raised by game code is caught and handed back as a value, so the test can fail
        // with its message instead of being torn out of the set-up.
        const CapturedError spawned = Test_CaptureError([&] { G_SpawnVehicle(car, "seatcar_mp", 0); });
        // Put back before the assertion below, which may leave the set-up early.
        level.initializing = initializing;
        ASSERT_FALSE(spawned.raised) << spawned.message;
        // Puts player 1 in seat 0 without a script call, so the unlink row starts from a seated
        // player.
        const CapturedError linked = Test_CaptureError([&] { VEH_LinkPlayer(car, Ent(P1), 0, 1); });
        ASSERT_FALSE(linked.raised) << linked.message;
        // Without this the last row could pass for nothing: its check that the flag is clear
        // proves something only if the flag was set before.
        ASSERT_TRUE(Ent(P1)->client->ps.eFlags & 0x4000);
    });
}

// --- Position, geometry and queries ---------------------------------------------------------

TEST_F(EntityMethodTest, PositionGeometryAndQueryMethods)
{
    // Most rows only read. In localtoworldcoords the point (10, 2, 5) turned by yaw 90 becomes
    // (-2, 10, 5), and the origin (50, 60, 10) brings it to (48, 70, 15).
    const std::vector<Row> rows = {
        {MODEL, "report(self getorigin()); report(self getangles());", {}, {"vector 50 60 10", "vector 0 90 0"}},
        {P0, "report(self getmins()); report(self getmaxs());", {}, {"vector -15 -15 0", "vector 15 15 70"}},
        {FLAT, "report(self getabsmins()); report(self getabsmaxs());", {}, {"vector 1 2 3", "vector 4 5 6"}},
        {GENERAL, "report(self geteye()); report(self geteyeapprox());", {}, {"vector 10 20 140", "vector 10 20 140"}},
        // The box always comes from the entity that is no brush: a player's
        // box against the brush, either way round; a flat box grows in
        // height to its width (z 31 to 71 reaches the brush's top at 40).
        {P0, "report(self istouching(a));", {E(BRUSH)}, {"int 0"}},
        {P1, "report(self istouching(a));", {E(BRUSH)}, {"int 1"}},
        {BRUSH, "report(self istouching(a));", {E(P1)}, {"int 1"}},
        {BRUSH, "report(self istouching(a));", {E(FLAT)}, {"int 1"}},
        {FLAT, "report(self istouching(a));", {E(BRUSH)}, {"int 1"}},
        {BRUSH, "self istouching(a);", {E(GENERAL)}, {}, "istouching cannot be called on 2 brush/cylinder entities"},
        {FLAT,
         "report(self setcontents(a)); report(self setcontents(a));",
         {I(0)},
         {"int 5", "int 0"},
         nullptr,
         [] {
             // Clearing the contents must not take the entity out of the world, so the link is
             // checked along with the value.
             EXPECT_EQ(Ent(FLAT)->r.contents, 0);
             EXPECT_EQ(Ent(FLAT)->r.linked, 1);
         }},
        {P0, "report(self getstance());", {}, {"string stand"}},
        {P1, "report(self getstance());", {}, {"string prone"}},
        {P2, "report(self getstance());", {}, {"string crouch"}},
        {MODEL, "self getstance();", {}, {}, "GetStance is only defined for players."},
        {MODEL,
         "report(self gettagorigin(a)); v = self gettagangles(a); report(v[1]);",
         {S("TAG_HAND")},
         {"vector 50 64 50", "float 90"}},
        {MODEL,
         "self gettagorigin(a);",
         {S("tag_foot")},
         {},
         "tag 'tag_foot' does not exist in model 'body' (or any attached submodels)"},
        {GENERAL,
         "self gettagangles(a);",
         {S("tag_hand")},
         {},
         "entity has no model defined (classname 'script_origin')"},
        {GENERAL, "report(self depthinwater());", {}, {"float 0"}},
        {P0, "report(self depthofplayerinwater());", {}, {"int 2"}},
        // A non-player has no water level to read: the player check refuses it.
        {MODEL, "self depthofplayerinwater();", {}, {}, "entity 100 is not a player"},
        {MODEL, "report(self localtoworldcoords(a));", {V(10, 2, 5)}, {"vector 48 70 15"}},
        {MODEL, "report(self getentitynumber());", {}, {"int 100"}},
        {P0, "report(self getteam());", {}, {"string allies"}},
        {P1, "report(self getteam());", {}, {"string axis"}},
        {P2, "report(self getteam());", {}, {"string spectator"}},
        {FLAT, "report(self getteam());", {}, {"string axis"}},
        {MODEL, "report(self getteam());", {}, {"undefined"}},
        {MODEL, "report(self getvelocity());", {}, {"vector 0 0 0"}},
        {FLAT, "report(self getshootatpos());", {}, {"vector 120 0 51"}},
        {P0, "report(self isonladder()); report(self ismantling());", {}, {"int 1", "int 0"}},
        {P1, "report(self isonladder()); report(self ismantling());", {}, {"int 0", "int 1"}},
        {MODEL, "self isonladder();", {}, {}, "isonladder is only defined for players"},
        {MODEL, "self ismantling();", {}, {}, "ismantling is only defined for players"},
        // Without a cone the whole entity counts; a cone turned away reaches none of it.
        {MODEL,
         "report(self sightconetrace(a)); report(self damageconetrace(a));",
         {V(50, 0, 30)},
         {"float 1", "float 1"}},
        {MODEL, "report(self sightconetrace(a, b, c));", {V(50, 0, 30), E(P0), V(0, 1, 0)}, {"float 1"}},
        {MODEL, "report(self damageconetrace(a, b, c, d));", {V(50, 0, 30), E(P0), V(0, -1, 0), F(10)}, {"float 0"}},
        {GENERAL,
         "self shootup(a);",
         {F(200)},
         {},
         nullptr,
         [] {
             // shootup turns the entity into a falling body: the trajectory starts now, at
             // level.time, from the entity's place at z 100, with a purely vertical speed of 200.
             const Trajectory &tr = Ent(GENERAL)->s.lerp.pos;
             EXPECT_EQ(tr.trType, TR_GRAVITY);
             EXPECT_EQ(tr.trTime, 5000);
             EXPECT_EQ(tr.trDuration, 1000000);
             EXPECT_EQ(tr.trBase[2], 100.0f);
             EXPECT_EQ(tr.trDelta[0], 0.0f);
             EXPECT_EQ(tr.trDelta[2], 200.0f);
             // Only the trajectory is set by the call; the entity itself has not moved yet.
             EXPECT_EQ(Ent(GENERAL)->r.currentOrigin[2], 100.0f);
             // The next row's spawn point stands inside the brush.
             const float inside[3] = {120, 0, 10};
             // (120, 0, 10) is within the brush's x 100..140, y -20..20 and z 0..40. The
             // placespawnpoint row of GENERAL needs this place, and its warning repeats the three
             // numbers.
             G_SetEntityOrigin(Ent(GENERAL), inside);
         }},
        {SPAWN,
         "self placespawnpoint();",
         {},
         {},
         nullptr,
         [this] {
             // The entity starts at z 50 and must come down to the floor at 0. Less than one unit
             // above it is accepted, so the check does not depend on the exact gap a trace leaves.
             EXPECT_GE(Ent(SPAWN)->r.currentOrigin[2], 0.0f);
             EXPECT_LT(Ent(SPAWN)->r.currentOrigin[2], 1.0f);
             EXPECT_EQ(Ent(SPAWN)->r.currentOrigin[0], -100.0f);
             // The world is recorded as the ground the point rests on, and the next line expects
             // the world entity to carry a flag for it.
             EXPECT_EQ(Ent(SPAWN)->s.groundEntityNum, ENTITYNUM_WORLD);
             EXPECT_TRUE(g_entities[ENTITYNUM_WORLD].flags & 0x100000);
             // The counterpart of the next row: a point in the open must not bring the warning.
             EXPECT_EQ(printed_.find("WARNING"), std::string::npos) << printed_;
         }},
        {GENERAL,
         "self placespawnpoint();",
         {},
         {},
         nullptr,
         [this] {
             // Being in solid is only printed and does not end the script, so the row expects no
             // error and looks for the text in printed_.
             EXPECT_NE(printed_.find("WARNING: Spawn point entity 102 is in solid at (120, 0, 10)\n"),
                       std::string::npos)
                 << printed_;
         }},
        {MODEL, "h = newhudelem(); h getorigin();", {}, {}, "not an entity"},
    };
    RunTable(rows, [] {
        // No prone or crouch bit is set, so the same player also serves as the one whose stance is
        // "stand".
        Ent(P0)->client->ps.pm_flags = PMF_ON_LADDER;
        Ent(P0)->client->ps.waterLevel = 2;
        // Both stance bits are set on purpose: the row expects "prone", which shows that prone is
        // tested before crouch.
        Ent(P1)->client->ps.pm_flags = PMF_PRONE | PMF_CROUCHED | PMF_MANTLING;
        Ent(P2)->client->ps.pm_flags = PMF_CROUCHED;
        // Made-up bounds that no box at (120, 0, 50) could have, so the getabsmins row proves that
        // the stored values are read. The istouching rows expect FLAT to reach the brush all the
        // same, so they can't rest on these bounds.
        const float absmin[3] = {1, 2, 3}, absmax[3] = {4, 5, 6};
        Math_CopyVec3(absmin, Ent(FLAT)->r.absmin);
        Math_CopyVec3(absmax, Ent(FLAT)->r.absmax);
        // As a missile, FLAT takes its team from missileTeam, which the getteam row sees as
        // "axis"; MODEL has no such source and reports undefined.
        Ent(FLAT)->s.eType = ET_MISSILE;
        Ent(FLAT)->missileTeam = TEAM_AXIS;
        // This makes GENERAL count as a brush or cylinder for istouching, which refuses to compare
        // it with BRUSH.
        Ent(GENERAL)->r.svFlags = 0x20;  // a cylinder
    });
}

// --- Sounds -----------------------------------------------------------------------------------

TEST_F(EntityMethodTest, SoundMethods)
{
    // The newest sound event of the type, its alias, and who may not receive it.
    auto alias = [](int index) { return std::string(SV_ConfigstringText(CS_SOUND_ALIASES + index)); };
    // A set bit in the mask means that client does not get the event. Two zero words send it to
    // everyone; ~(1u << 1) with a full second word leaves only player 1.
    auto event = [&](int type, const char *name, uint32_t mask0, uint32_t mask1) {
        const gentity *ev = NewestEvent(type);
        // Stops this helper before the event is read when none was made.
        ASSERT_NE(ev, nullptr);
        EXPECT_EQ(alias(ev->s.eventParm), name);
        EXPECT_TRUE(ev->r.svFlags & 0x8);
        EXPECT_EQ(ev->r.clientMask[0], mask0);
        EXPECT_EQ(ev->r.clientMask[1], mask1);
        // The event must stand where MODEL does, at (50, 60), as a sound is heard from its event
        // entity.
        EXPECT_EQ(ev->r.currentOrigin[0], 50.0f);
        EXPECT_EQ(ev->r.currentOrigin[1], 60.0f);
    };
    // The entity number of the last good battle chatter. The two rows with bad arguments compare
    // with it to prove that no newer event was made. It lives outside the table because one row's
    // check sets it and later ones read it.
    int chatter = -1;
    // One word holds two values: the alias index in the low 16 bits and the fade in milliseconds
    // in the high 16. The shift keeps the sign, so a fade-out reads as a negative number.
    auto loop = [&](const char *name, int fade) {
        const int word = Ent(GENERAL)->s.loopSound;
        EXPECT_EQ(alias(word & 0xFFFF), name);
        EXPECT_EQ(word >> 16, fade);
    };
    // Later rows lean on earlier ones: a refused call is shown to change nothing by finding the
    // previous sound still there, as with "snd_d" after the bad playsoundtoplayer and "loop_b"
    // after the fade of 33.
    const std::vector<Row> rows = {
        {MODEL, "self playsound(a);", {S("snd_a")}, {}, nullptr, [&] { event(EV_SOUND_ALIAS, "snd_a", 0, 0); }},
        // The sound plays before the count is refused.
        {MODEL,
         "self playsound(a, b);",
         {S("snd_b"), I(1)},
         {},
         "playsound has 2 parameters.  There should be exactly one.",
         [&] { event(EV_SOUND_ALIAS, "snd_b", 0, 0); }},
        {MODEL,
         "self playsoundasmaster(a);",
         {S("snd_c")},
         {},
         nullptr,
         [&] { event(EV_SOUND_ALIAS_AS_MASTER, "snd_c", 0, 0); }},
        {MODEL,
         "self playsoundasmaster(a, b, c);",
         {S("snd_c"), I(1), I(2)},
         {},
         "playsoundasmaster has 3 parameters.  There should be exactly one."},
        {MODEL,
         "self playbattlechattertoteam(a, b, c);",
         {S("chat_1"), S("chat_2"), S("axis")},
         {},
         nullptr,
         [&] {
             // Player 1 is the only one on the axis side, so only bit 1 is clear; the allies row
             // below clears only bit 0 for player 0.
             event(EV_SOUND_BATTLECHAT_ALIAS, "chat_1", ~(1u << 1), UINT32_MAX);
             EXPECT_EQ(alias(NewestEvent(EV_SOUND_BATTLECHAT_ALIAS)->s.un1.secondSoundAlias), "chat_2");
         }},
        {MODEL,
         "self playbattlechattertoteam(a, b, c, d);",
         {S("chat_3"), S("chat_2"), S("allies"), E(P0)},
         {},
         nullptr,
         [&] {
             event(EV_SOUND_BATTLECHAT_ALIAS, "chat_3", ~(1u << 0), UINT32_MAX);
             // Remembered for the two rows below, whose calls must leave this the newest chatter
             // event.
             chatter = NewestEvent(EV_SOUND_BATTLECHAT_ALIAS)->s.number;
         }},
        // Bad calls make no event.
        {MODEL,
         "self playbattlechattertoteam(a, b, c);",
         {S("chat_4"), S("chat_2"), S("none")},
         {},
         "Illegal team string 'none'. Must be allies, or axis.",
         [&] { EXPECT_EQ(NewestEvent(EV_SOUND_BATTLECHAT_ALIAS)->s.number, chatter); }},
        {MODEL,
         "self playbattlechattertoteam(a, b, c, d);",
         {S("chat_4"), S("chat_2"), S("axis"), E(MODEL)},
         {},
         "entity 100 is not a player",
         [&] { EXPECT_EQ(NewestEvent(EV_SOUND_BATTLECHAT_ALIAS)->s.number, chatter); }},
        {MODEL,
         "self playsoundtoplayer(a, b);",
         {S("snd_d"), E(P2)},
         {},
         nullptr,
         [&] { event(EV_SOUND_ALIAS, "snd_d", ~(1u << 2), UINT32_MAX); }},
        {MODEL,
         "self playsoundtoplayer(a, b);",
         {S("snd_e"), E(MODEL)},
         {},
         "entity 100 is not a player",
         [&] { event(EV_SOUND_ALIAS, "snd_d", ~(1u << 2), UINT32_MAX); }},
        {GENERAL,
         "self playloopsound(a);",
         {S("loop_a")},
         {},
         nullptr,
         [&] {
             // No fade was given, so the high half is 0 and the word is just the alias index.
             loop("loop_a", 0);
             EXPECT_EQ(Ent(GENERAL)->r.broadcastTime, -1);
         }},
        {GENERAL, "self playloopsound(a, b);", {S("loop_b"), F(2.5f)}, {}, nullptr, [&] { loop("loop_b", 2500); }},
        {GENERAL,
         "self playloopsound(a, b);",
         {S("loop_a"), I(33)},
         {},
         "playloopsound: invalid fade value 33.000000. it must be between 0 and 32 seconds.",
         [&] { loop("loop_b", 2500); }},
        {GENERAL,
         "self stoploopsound(a);",
         {I(1)},
         {},
         nullptr,
         [&] {
             // Stopping with a fade keeps the alias and stores one second as -1000. The entity
             // stays broadcast for 300 ms past the current 5000; the later stop without a fade
             // clears the word at once.
             loop("loop_b", -1000);
             EXPECT_EQ(Ent(GENERAL)->r.broadcastTime, 5300);
         }},
        {GENERAL,
         "self stoploopsound(a);",
         {F(40)},
         {},
         "stoploopsound: invalid fade value 40.000000. it must be between 0 and 32 seconds."},
        {GENERAL, "self stoploopsound();", {}, {}, nullptr, [] { EXPECT_EQ(Ent(GENERAL)->s.loopSound, 0); }},
        {MODEL, "h = newhudelem(); h playsound(a);", {S("snd_a")}, {}, "not an entity"},
    };
    RunTable(rows);
}

// --- Damage, health, deletion and models ------------------------------------------------------

TEST_F(EntityMethodTest, DamageHealthDeletionAndModelMethods)
{
    // Takes the commands waiting for player 0 out of the slot, so each check sees only what was
    // sent since the last call.
    auto commands = [] { return TestSlots_TakeCommands(0); };
    auto modelName = [](int index) { return std::string(SV_ConfigstringText(CS_MODELS + index)); };
    // What a hit on player 1 from (120, -100, 0.125) reports: the point itself and the unit
    // direction to the victim. Source and player share x 120 and differ in y, so the direction is
    // exactly (0, 1, 0).
    const Lines fromTheSouth = {"vector 120 -100 0.125", "vector 0 1 0"};
    // Filled in by the set-up step and read by the last row; it is declared here so that both can
    // reach it.
    int healthBefore = 0;
    const std::vector<Row> rows = {
        {P0, "report(self getnormalhealth());", {}, {"float 0"}},
        {P1, "report(self getnormalhealth());", {}, {"float 0.5"}},
        {MODEL, "report(self getnormalhealth());", {}, {"float 50"}},
        {P0,
         "self setnormalhealth(a);",
         {F(2)},
         {},
         nullptr,
         [&] {
             // The 2 is held to 1, so the health becomes the full 100 and not 200. The row also
             // lifts the player from 0, which the next row needs.
             EXPECT_EQ(Ent(P0)->health, 100);
             EXPECT_EQ(commands(), Lines{"J \"0\""});
         }},
        // Refused below 1 (printed, no script error), after the command went.
        {P0,
         "self setnormalhealth(a);",
         {F(0.004f)},
         {},
         nullptr,
         [&] {
             // 0.004 of 100 is 0.4, below one point, so the health stays at the 100 of the row
             // before. The refusal is only printed, which is why no script error is expected.
             EXPECT_EQ(Ent(P0)->health, 100);
             EXPECT_EQ(commands(), Lines{"J \"0\""});
             EXPECT_NE(printed_.find("ERROR: Cannot setnormalhealth to 0 or below.\n"), std::string::npos) << printed_;
         }},
        {P0, "self setnormalhealth(a);", {F(0.555f)}, {}, nullptr, [] { EXPECT_EQ(Ent(P0)->health, 56); }},
        {MODEL, "self setnormalhealth(a);", {F(0.555f)}, {}, nullptr, [] { EXPECT_EQ(Ent(MODEL)->health, 111); }},
        {GENERAL,
         "self setnormalhealth(a);",
         {F(0.5f)},
         {},
         nullptr,
         [this] {
             // GENERAL was given no maximum health, so the fraction itself is the new health: 0.5
             // is refused and the 7 stays. In the next row the 3 is held to 1 and accepted.
             EXPECT_EQ(Ent(GENERAL)->health, 7);
             EXPECT_NE(printed_.find("Cannot setnormalhealth to 0 or below."), std::string::npos) << printed_;
         }},
        {GENERAL, "self setnormalhealth(a);", {F(3)}, {}, nullptr, [] { EXPECT_EQ(Ent(GENERAL)->health, 1); }},
        {MODEL,
         "self setenemymodel(a);",
         {S("hat")},
         {},
         nullptr,
         [&] { EXPECT_EQ(modelName(Ent(MODEL)->s.un3), "hat"); }},
        {MODEL, "self setenemymodel(a);", {S("")}, {}, nullptr, [] { EXPECT_EQ(Ent(MODEL)->s.un3, 0); }},
        {FLAT,
         "self setmodel(a);",
         {S("hat")},
         {},
         nullptr,
         [&] {
             // Setting a model must do more than store its index: the server's model object has to
             // exist and the entity has to be in the world still.
             EXPECT_EQ(modelName(Ent(FLAT)->model), "hat");
             EXPECT_NE(DObj_FindForServerEntity(kNumbers[FLAT]), nullptr);
             EXPECT_EQ(Ent(FLAT)->r.linked, 1);
         }},
        {P0,
         "self delete();",
         {},
         {},
         "Cannot delete a client entity",
         [] { level.currentEntityThink = kNumbers[SPAWN]; }},
        {SPAWN,
         "self delete();",
         {},
         {},
         "Cannot delete entity during its think",
         [] {
             // The row before set level.currentEntityThink to this entity, so the delete was
             // refused and the entity must still be there.
             EXPECT_TRUE(Ent(SPAWN)->r.inUse);
             // Ends the pretended think; otherwise the next row could not delete the entity
             // either.
             level.currentEntityThink = -1;
         }},
        {SPAWN,
         "self thread watchdeath(); self delete();",
         {},
         {},
         nullptr,
         [] {
             // The watcher was waiting when the entity was deleted and reports only when the
             // threads run here, so the "death" notify must reach it although the entity is gone.
             Scr_RunWaitingThreads(0);
             EXPECT_EQ(g_reports, Lines{"string dead"});
             EXPECT_FALSE(Ent(SPAWN)->r.inUse);
         },
         true},
        // The argument count is checked before the object.
        {MODEL,
         "self dodamage(a);",
         {I(50)},
         {},
         "Usage: doDamage( <health>, <source position>, <attacker>, <inflictor>, <mod> )\n"},
        {MODEL, "h = newhudelem(); h dodamage(a);", {I(5)}, {}, "Usage: doDamage("},
        {MODEL, "self dodamage(1, (0, 0, 0), a, a, 0, \"MOD_FALLING\", 0, 0);", {E(P0)}, {}, "Usage: doDamage("},
        {MODEL, "h = newhudelem(); h dodamage(a, b);", {I(5), V(0, 0, 0)}, {}, "not an entity"},
        {P1,
         "self dodamage(a, b);",
         {I(5), V(INFINITY, 0, 0)},
         {},
         "Source Damage vector is invalid : inf 0.000000 0.000000"},
        // A damage, radius or blast origin that is not finite is an error.
        {P1, "self dodamage(a, b);", {F(NAN), V(0, 0, 0)}, {}, "the number is not finite"},
        {MODEL,
         "self radiusdamage(a, b, c, d);",
         {V(30, 40, 20), F(INFINITY), F(NAN), F(INFINITY)},
         {},
         "the number is not finite"},
        {MODEL,
         "self radiusdamage(a, b, c, d);",
         {V(30, 40, 20), F(60), F(100), F(-INFINITY)},
         {},
         "the number is not finite"},
        {MODEL,
         "radiusdamage(a, b, c, d);",
         {V(NAN, 0, 0), F(60), F(100), F(50)},
         {},
         "a component of the vector is not finite"},
        // Two arguments: no attacker or inflictor, the head, MOD_UNKNOWN.
        {P1,
         "self dodamage(a, b);",
         {F(30.7f), V(120, -100, 0.125f)},
         Lines{"undefined", "undefined", "int 30", "int 0", "string MOD_UNKNOWN", fromTheSouth[0], fromTheSouth[1],
               "string head"}},
        {P1,
         "self dodamage(a, b, c, d, e);",
         {I(10), V(120, -100, 0.125f), E(P0), E(MODEL), I(0)},
         Lines{"entity 100", "entity 0", "int 10", "int 0", "string MOD_UNKNOWN", fromTheSouth[0], fromTheSouth[1],
               "string none"}},
        {P1,
         "self dodamage(a, b, c, d, e, f, g);",
         {I(10), V(120, -100, 0.125f), E(P0), E(P0), I(1), S("MOD_FALLING"), I(4)},
         Lines{"entity 0", "entity 0", "int 10", "int 4", "string MOD_FALLING", fromTheSouth[0], fromTheSouth[1],
               "string head"}},
        {FLAT, "self dodamage(a, b);", {I(10), V(0, 0, 0)}, {}, nullptr, [] { EXPECT_EQ(Ent(FLAT)->health, 90); }},
        // A damage past the int range is held, not wrapped round to a scratch of 1.
        {FLAT, "self dodamage(a, b);", {F(1e38f), V(0, 0, 0)}, {}, nullptr, [] { EXPECT_EQ(Ent(FLAT)->health, -999); }},
        // The blast spares the entity it comes from and hurts the player beside it.
        {MODEL,
         "self radiusdamage(a, b, c, d);",
         {V(30, 40, 20), F(60), F(100), F(50)},
         {},
         nullptr,
         [&] {
             // MODEL takes damage and the blast goes off right beside it, so unchanged health
             // means that the caller was left out.
             EXPECT_EQ(Ent(MODEL)->health, healthBefore);
             // Guards the two reads below. Only the inflictor and attacker are compared. The
             // victim is player 0: its box edge is 15 and 25 units from the blast, about 29 in all
             // and inside the radius of 60, while player 1's box begins 75 away along x.
             ASSERT_GE(g_reports.size(), 2u);
             EXPECT_EQ(g_reports[0], "entity 100");
             EXPECT_EQ(g_reports[1], "entity 1022");
         },
         true},
    };
    RunTable(rows, [&] {
        // Drops what making and activating the players may have queued, so the first check sees
        // only the command of its own row.
        commands();
        Ent(P0)->health = 0;
        Ent(P1)->health = 50;
        Ent(MODEL)->health = 50;
        // A maximum other than 100 shows which base is used: 0.555 of 200 is 111, where a base of
        // 100 would give 56.
        Ent(MODEL)->maxhealth = 200;
        // MODEL must be open to damage, or the last row's check that the blast spared it would
        // prove nothing.
        Ent(MODEL)->takedamage = 1;
        // The health MODEL has after the setnormalhealth row, 0.555 of 200, and not the 50 it
        // starts with. A row that changes MODEL's health or maximum must change this too.
        healthBefore = 111;
        Ent(GENERAL)->health = 7;
        Ent(FLAT)->takedamage = 1;
        // The base for two rows: a hit of 10 leaves 90, and the oversized one then has to end at
        // -999.
        Ent(FLAT)->health = 100;
    });
}

// --- Visibility and targeting flags ----------------------------------------------------------

TEST_F(EntityMethodTest, VisibilityAndTargetingFlagMethods)
{
    // The flag means "do not draw", so drawn is its absence. It is separate from the client mask,
    // which decides who is sent the entity.
    auto drawn = [](Who who) { return !(Ent(who)->s.lerp.eFlags & 0x20); };
    // As with the sounds, a set bit keeps the entity from that client: all ones hide it from
    // everybody, zeros send it to everybody.
    auto mask = [](Who who, uint32_t w0, uint32_t w1) {
        EXPECT_EQ(Ent(who)->r.clientMask[0], w0);
        EXPECT_EQ(Ent(who)->r.clientMask[1], w1);
    };
    // The squad is made before the table, because its number is an argument and is fixed when the
    // rows are built.
    Squad_Init();
    // Client 1 is the only member, so showing something to this squad must clear bit 1 and nothing
    // else.
    Squad_CreateForClient(1, TEAM_AXIS);
    const int squad = Squad_GetClientSquadState(1);
    // 0 would mean that client 1 is in no squad, and the squad rows would then test nothing.
    ASSERT_NE(squad, 0);
    // The MODEL rows form a chain: hide, show to one, show, ghost, squad, show. Each starts from
    // the flag and mask the one before left, so a show between two cases is part of the test.
    const std::vector<Row> rows = {
        // Hidden, then shown to one player only.
        {MODEL,
         "self hide();",
         {},
         {},
         nullptr,
         [&] {
             // Hiding does both things at once: it sets the flag and masks out every client.
             EXPECT_FALSE(drawn(MODEL));
             mask(MODEL, UINT32_MAX, UINT32_MAX);
         }},
        {MODEL,
         "self showtoplayer(a);",
         {E(P1)},
         {},
         nullptr,
         [&] {
             // Showing to one player undoes the flag but opens only that player's bit, so the
             // others still don't get the entity.
             EXPECT_TRUE(drawn(MODEL));
             mask(MODEL, ~(1u << 1), UINT32_MAX);
         }},
        {MODEL, "self showtoplayer(a);", {E(GENERAL)}, {}, "showToClient error: param must be a client entity\n"},
        {MODEL, "self show();", {}, {}, nullptr, [&] { mask(MODEL, 0, 0); }},
        // A ghost is sent but not drawn.
        {MODEL,
         "self ghost();",
         {},
         {},
         nullptr,
         [&] {
             // The mask is the difference from hide: the entity still goes to all clients, only
             // its drawing is off.
             EXPECT_FALSE(drawn(MODEL));
             mask(MODEL, 0, 0);
         }},
        {MODEL,
         "self setvisibletosquad(a);",
         {I(squad)},
         {},
         nullptr,
         [&] {
             // Called on a ghost that everybody was being sent; now only the squad's one member is
             // left. The following show has to bring back both the drawing and the open mask.
             mask(MODEL, ~(1u << 1), UINT32_MAX);
             EXPECT_TRUE(Ent(MODEL)->r.svFlags & 0x80);
         }},
        {MODEL,
         "self show();",
         {},
         {},
         nullptr,
         [&] {
             EXPECT_TRUE(drawn(MODEL));
             mask(MODEL, 0, 0);
         }},
        {MODEL,
         "self setvisibletosquad(a);",
         {I(squad + 1)},
         {},
         nullptr,
         [&] { mask(MODEL, UINT32_MAX, UINT32_MAX); }},
        {MODEL, "self setvisibletosquad();", {}, {}, "setvisibletosquad requires squad number as parameter. "},
        {MODEL,
         "self setvisibletosquad(a, a);",
         {I(squad)},
         {},
         "setvisibletosquad requires squad number as parameter. "},
        // A player's own state follows hide, show and ghost, not showtoplayer.
        {P0,
         "self hide();",
         {},
         {},
         nullptr,
         [&] {
             // A player has the flag twice, in the entity state others see and in its own player
             // state, and hide must set both.
             EXPECT_FALSE(drawn(P0));
             EXPECT_TRUE(Ent(P0)->client->ps.eFlags & 0x20);
         }},
        {P0,
         "self showtoplayer(a);",
         {E(P0)},
         {},
         nullptr,
         [&] {
             // Only the entity state is opened again; the player state keeps the flag until the
             // show row below clears it.
             EXPECT_TRUE(drawn(P0));
             EXPECT_TRUE(Ent(P0)->client->ps.eFlags & 0x20);
             mask(P0, ~1u, UINT32_MAX);
         }},
        {P0, "self show();", {}, {}, nullptr, [] { EXPECT_FALSE(Ent(P0)->client->ps.eFlags & 0x20); }},
        {P0,
         "self ghost();",
         {},
         {},
         nullptr,
         [&] {
             // The row before cleared the flag in the player state, so finding it set here proves
             // that ghost set it.
             EXPECT_FALSE(drawn(P0));
             EXPECT_TRUE(Ent(P0)->client->ps.eFlags & 0x20);
             mask(P0, 0, 0);
         }},
        {P0, "self setstablemissile(a);", {I(1)}, {}, nullptr, [] { EXPECT_TRUE(Ent(P0)->flags & 0x20000); }},
        {P0, "self setstablemissile(a);", {I(0)}, {}, nullptr, [] { EXPECT_FALSE(Ent(P0)->flags & 0x20000); }},
        {MODEL, "self setstablemissile(a);", {I(1)}, {}, "Type should be a player"},
        {MODEL, "self setstablemissile();", {}, {}, "does not exist"},
        {BRUSH, "self enableaimassist();", {}, {}, nullptr, [] { EXPECT_TRUE(Ent(BRUSH)->s.lerp.eFlags & 0x800); }},
        {BRUSH, "self disableaimassist();", {}, {}, nullptr, [] { EXPECT_FALSE(Ent(BRUSH)->s.lerp.eFlags & 0x800); }},
        {MODEL, "self enableaimassist();", {}, {}, "Currently only supported on entities with brush models"},
        {MODEL, "self disableaimassist();", {}, {}, "Currently only supported on entities with brush models"},
        {MODEL, "h = newhudelem(); h hide();", {}, {}, "not an entity"},
    };
    // No set-up step is needed, as the first rows start from the entities just as MakeEntities
    // leaves them.
    RunTable(rows);
}

}  // namespace
