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

#include "game/g_scr_local.h"
#include "playersim/bg_events.h"
#include "playersim/playersim.h"
#include "server/server.h"
#include "tests/server/sv_game_client_slots.h"
#include "tests/support/error_capture.h"
#include "tools/writers/bsp_writer.h"
#include "universal/com_math.h"
#include "universal/com_print.h"
#include "universal/dvar.h"

#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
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
const int kNumbers[WHO_COUNT] = {0, 1, 2, 100, 101, 102, 103, 104, 105};

struct Arg
{
    enum Kind
    {
        INT,
        FLOAT,
        STRING,
        VECTOR,
        ENTITY,
    } kind;
    float v[3] = {};
    std::string text;
    Who who = P0;
};
Arg I(int v) { return {Arg::INT, {float(v)}, "", P0}; }
Arg F(float v) { return {Arg::FLOAT, {v}, "", P0}; }
Arg S(const char *v) { return {Arg::STRING, {}, v, P0}; }
Arg V(float x, float y, float z) { return {Arg::VECTOR, {x, y, z}, "", P0}; }
Arg E(Who who) { return {Arg::ENTITY, {}, "", who}; }

// One call of a table: the statement runs with self the entity `on` and the
// arguments as a, b, c, ...; what it reported, the error it raised (a part
// of it; null: none), and a look at the records afterwards.
struct Row
{
    Who on;
    std::string call;
    std::vector<Arg> args;
    Lines reports;
    const char *error = nullptr;
    std::function<void()> check = {};
};

void *Lookup(const char *name, int *developer)
{
    *developer = 0;
    if (!std::strcmp(name, "report"))
        return reinterpret_cast<void *>(ScriptReport_Builtin);
    return nullptr;
}

// The functions every table's script has besides its rows: the player
// damage callback reports what a hit brought, a watcher reports "death".
const char kHelpers[] = "watchdeath() { self waittill(\"death\"); report(\"dead\"); }\n"
                        "playerdamage(inflictor, attacker, damage, dflags, mod, weapon, point, dir, hitloc, offset)\n"
                        "{ report(inflictor); report(attacker); report(damage); report(dflags); report(mod);\n"
                        "  report(point); report(dir); report(hitloc); }\n";

class EntityMethodTest : public GameCoreTest
{
protected:
    void SetUp() override
    {
        GameCoreTest::SetUp();
        std::memset(g_hudElems, 0, sizeof(g_hudElems));
        g_reports.clear();
        level.initializing = 1;  // models and sounds are registered on demand
        level.time = 5000;
        TestSlots_Prepare(level.maxclients);
        ASSERT_TRUE(mod_.Mount("gentmethods"));
        TestBspMap room = TestBsp_BoxRoom();
        room.brushes.push_back({{100, -20, 0}, {140, 20, 40}, 0, {}, 1});
        room.submodelCount = 1;
        const Bytes bsp = TestBsp_BuildFile(room);
        mod_.Write("maps/mp/mp_ents.mapbsp", std::string(bsp.begin(), bsp.end()));
        mod_.Write("info/mp_lochit_dmgtable", "LOCDMGTABLE\n\\head\\1");
        LoadClipMap("maps/mp/mp_ents.mapbsp");
        G_LoadLocationDamageTable();
        G_SetTestBuiltinLookups(Lookup, nullptr);
        // The log keeps every line at once; the developer's prints show models and bones.
        Dvar_AssignIntByName("logfile", 2);
        Dvar_AssignIntByName("developer", 1);
    }

    void TearDown() override
    {
        g_scriptEntryPoints = LevelScriptEntryPoints{};
        for (int i = 0; i < 3; i++)
            TestSlots_SetActive(i, false);
        HudSlot_FreeAll();
        UnlinkAllEntities();
        CM_ResetClipMap();
        Scr_ApplyDeveloperSettings(false, false, false, 0);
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
        std::string script = kHelpers;
        for (size_t i = 0; i < rows.size(); i++)
        {
            std::string params;
            for (size_t k = 0; k < rows[i].args.size(); k++)
                params += std::string(k ? ", " : "") + char('a' + k);
            script += "r" + std::to_string(i) + "(" + params + ") { " + rows[i].call + " }\n";
        }
        mod_.Write("gentmethods.gsc", script);
        Scr_CreateLevelObjects(0);
        Scr_BeginLoadScripts(0, 1);
        GameScriptMod::MakeClassObjects();
        HudSlot_RegisterFields();
        ASSERT_NE(Scr_ReadAndCompileScript(0, "gentmethods"), 0u);
        for (size_t i = 0; i < rows.size(); i++)
        {
            offsets_.push_back(Scr_FindScriptFunction(0, "gentmethods", ("r" + std::to_string(i)).c_str()));
            ASSERT_NE(offsets_.back(), 0) << rows[i].call;
        }
        g_scriptEntryPoints.playerDamage = Scr_FindScriptFunction(0, "gentmethods", "playerdamage");
        watchDeath_ = Scr_FindScriptFunction(0, "gentmethods", "watchdeath");
        GameScriptMod::EndPass();
        Scr_ApplyDeveloperSettings(true, false, false, 0);
        MakeEntities();
    }

    void MakeEntities()
    {
        Model("body", {{"tag_origin", -1, {}}, {"tag_hand", 0, {4, 0, 40}}});
        Model("hat", {{"tag_hat", -1, {}}});
        static std::vector<std::string> boneNames;
        boneNames.clear();
        for (int b = 0; b < 40; b++)
            boneNames.push_back("b" + std::to_string(b));
        std::vector<GameTestBone> bones;
        for (int b = 0; b < 40; b++)
            bones.push_back({boneNames[b].c_str(), b - 1, {1, 0, 0}});
        Model("bones40", bones);

        const int teams[3] = {TEAM_ALLIES, TEAM_AXIS, TEAM_SPECTATOR};
        const float xs[3] = {0, 120, -150};
        for (int i = 0; i < 3; i++)
        {
            gentity *player = PlayingPlayer(i);
            player->classname = scr_const.player;
            player->client->clientState.team = teams[i];
            player->client->maxhealth = 100;
            StandOnFloor(player->client->ps, xs[i], 0, 0, 0);
            LinkStandingPlayer(player);
            TestSlots_SetActive(i, true);
        }

        gentity *model = Entity(kNumbers[MODEL]);
        model->classname = scr_const.script_model;
        const float modelOrigin[3] = {50, 60, 10}, yaw90[3] = {0, 90, 0};
        G_SetEntityOrigin(model, modelOrigin);
        G_SetEntityAngles(model, yaw90);
        G_SetEntityModel(model, "body");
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
        const float flatMins[3] = {-20, -20, 0}, flatMaxs[3] = {20, 20, 2}, flatOrigin[3] = {120, 0, 50};
        Math_CopyVec3(flatMins, flat->r.mins);
        Math_CopyVec3(flatMaxs, flat->r.maxs);
        G_SetEntityOrigin(flat, flatOrigin);
        flat->r.contents = 5;
        SV_AddEntityToWorld(flat);

        gentity *brush = Entity(kNumbers[BRUSH]);
        brush->classname = scr_const.script_brushmodel;
        brush->s.index = 1;
        ASSERT_EQ(SV_ApplyBrushModel(brush), 1);

        gentity *spawn = Entity(kNumbers[SPAWN]);
        spawn->classname = scr_const.script_origin;
        const float spawnOrigin[3] = {-100, 0, 50};
        G_SetEntityOrigin(spawn, spawnOrigin);
        SV_SetGameEntityArrays(g_entities, level.num_entities, sizeof(gentity), g_clients, sizeof(GameClient));
    }

    static gentity *Ent(Who who) { return &g_entities[kNumbers[who]]; }

    static void Push(const std::vector<Arg> &args)
    {
        for (auto it = args.rbegin(); it != args.rend(); ++it)
        {
            switch (it->kind)
            {
            case Arg::INT:
                Scr_PushInt(static_cast<int>(it->v[0]), 0);
                break;
            case Arg::FLOAT:
                Scr_PushFloat(it->v[0], 0);
                break;
            case Arg::STRING:
                Scr_PushString(it->text.c_str(), 0);
                break;
            case Arg::VECTOR:
                Scr_PushVector(it->v, 0);
                break;
            case Arg::ENTITY:
                G_PushEntityToScript(Ent(it->who));
                break;
            }
        }
    }

    // What the console log holds (the log is flushed after every line).
    std::string ConsoleLog() const
    {
        for (const auto &entry : std::filesystem::recursive_directory_iterator(mod_.Home()))
        {
            if (entry.path().filename() == "console_mp.log")
                return ReadWholeFile(entry.path().string());
        }
        return "";
    }

    // Runs row i as a dedicated server runs a script: an error ends the
    // row's thread and its report goes to the console log only (no print
    // capture may run, as it would swallow the log-only lines).  What the
    // row printed goes to printed_; the error report is returned ("" for
    // none).
    std::string Run(size_t i, const Row &row)
    {
        g_reports.clear();
        Push(row.args);
        const size_t logged = ConsoleLog().size();
        Scr_ReleaseThreadHandle(G_StartEntityThread(Ent(row.on), offsets_[i], int(row.args.size())), 0);
        printed_ = ConsoleLog().substr(logged);
        const size_t at = printed_.find("******* script runtime error *******\n");
        return at == std::string::npos ? "" : printed_.substr(at);
    }

    // Compiles and makes the entities, runs the set-up of the test, then the rows.
    void RunTable(const std::vector<Row> &rows, const std::function<void()> &before = {})
    {
        Prepare(rows);
        if (before)
            before();
        for (size_t i = 0; i < rows.size(); i++)
        {
            const Row &row = rows[i];
            SCOPED_TRACE("row " + std::to_string(i) + ": " + row.call);
            const std::string error = Run(i, row);
            if (row.error)
                EXPECT_NE(error.find(row.error), std::string::npos) << "error: " << error << "\nprinted: " << printed_;
            else
                EXPECT_EQ(error, "");
            EXPECT_EQ(g_reports, row.reports);
            if (row.check)
                row.check();
        }
    }

    // The newest event entity of the type, or null.
    static gentity *NewestEvent(int event)
    {
        for (int n = level.num_entities - 1; n >= ENTITYNUM_FIRST_GENERAL; n--)
        {
            if (g_entities[n].r.inUse && g_entities[n].s.eType == ET_EVENTS + event)
                return &g_entities[n];
        }
        return nullptr;
    }

    static int SoundIndex(const char *alias) { return G_SoundConfigIndex(alias); }

    GameScriptMod mod_;
    std::vector<int> offsets_;
    int watchDeath_ = 0;
    std::string printed_;
};

// --- Attachment, linking and parts ---------------------------------------------------------

TEST_F(EntityMethodTest, AttachmentLinkingAndPartMethods)
{
    auto size = [] {
        int used = 0;
        while (used < MAX_ATTACHED_MODELS && Ent(MODEL)->attachedModels[used])
            used++;
        return used;
    };
    auto parts = [](Who who, uint32_t w0, uint32_t w1) {
        EXPECT_EQ(static_cast<uint32_t>(Ent(who)->s.partBits[0]), w0);
        EXPECT_EQ(static_cast<uint32_t>(Ent(who)->s.partBits[1]), w1);
        uint32_t hidden[4] = {};
        DObj_GetHiddenBones(DObj_FindForServerEntity(kNumbers[who]), hidden);
        EXPECT_EQ(hidden[0], w0);
        EXPECT_EQ(hidden[1], w1);
    };
    const std::vector<Row> rows = {
        {MODEL, "self attach(a, b); report(self getattachsize());", {S("hat"), S("TAG_Hand")}, {"int 1"}, nullptr,
         [] { EXPECT_STREQ(Scr_StringText(Ent(MODEL)->attachedTags[0], 0), "tag_hand"); }},
        // Attaching what is already there takes it off and raises.
        {MODEL, "self attach(a, b);", {S("hat"), S("tag_hand")}, {}, "model 'hat' already attached to tag 'tag_hand'",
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
        {MODEL, "self detach(a, b);", {S("hat"), S("tag_nothing")}, {},
         "failed to detach model 'hat' from tag 'tag_nothing'",
         [this] {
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
        {BONES, "self hidepart(a, b);", {S("b0"), S("bones40")}, {}, nullptr,
         [&] { parts(BONES, 0x80000000u, 0x40000000u); }},
        {BONES, "self hidepart(a, b);", {S("b0"), S("hat")}, {}, "cannot find part 'b0' in entity model 'hat'"},
        {BONES, "self showpart(a);", {S("tag_none")}, {}, "cannot find part 'tag_none' in entity model"},
        {BONES, "self showpart(a);", {S("b33")}, {}, nullptr, [&] { parts(BONES, 0x80000000u, 0); }},
        {BONES, "self hidepart(a); self showallparts();", {S("b39")}, {}, nullptr, [&] { parts(BONES, 0, 0); }},
        {GENERAL, "self hidepart(a);", {S("b0")}, {}, "entity has no model"},
        {GENERAL, "self showallparts();", {}, {}, "entity has no model"},

        // Linking.
        {GENERAL, "self linkto(a);", {E(MODEL)}, {},
         "entity (classname: 'script_origin') does not currently support linkTo"},
        {GENERAL, "self enablelinkto();", {}, {}, nullptr, [] { EXPECT_TRUE(Ent(GENERAL)->flags & 0x1000); }},
        {GENERAL, "self enablelinkto();", {}, {}, "entity already has linkTo enabled"},
        {MODEL, "self enablelinkto();", {}, {}, "entity already has linkTo enabled"},
        {P0, "self enablelinkto();", {}, {}, "entity (classname: 'player') does not currently support enableLinkTo"},
        {GENERAL, "self linkto(a);", {I(5)}, {}, "not an entity"},
        {GENERAL, "self linkto(a, b);", {E(MODEL), S("TAG_HAND")}, {}, nullptr,
         [] {
             ASSERT_NE(Ent(GENERAL)->tagLink, nullptr);
             EXPECT_EQ(Ent(GENERAL)->tagLink->parent, Ent(MODEL));
             EXPECT_EQ(Ent(GENERAL)->tagLink->tagIndex, 1);
         }},
        {GENERAL, "self unlink(); self unlink();", {}, {}, nullptr, [] { EXPECT_EQ(Ent(GENERAL)->tagLink, nullptr); }},
        {GENERAL, "self linkto(a, b);", {E(MODEL), S("tag_foot")}, {},
         "failed to link entity since tag 'tag_foot' does not exist in parent model 'body'",
         [this] {
             EXPECT_EQ(Ent(GENERAL)->tagLink, nullptr);
             EXPECT_NE(printed_.find("tag_hand"), std::string::npos) << printed_;
         }},
        {GENERAL, "self linkto(a, b, c, d);", {E(MODEL), S(""), V(1, 2, 3), V(0, 90, 0)}, {}, nullptr,
         [] {
             ASSERT_NE(Ent(GENERAL)->tagLink, nullptr);
             EXPECT_EQ(Ent(GENERAL)->tagLink->tagName, 0);
             EXPECT_EQ(Ent(GENERAL)->tagLink->parent, Ent(MODEL));
         }},
        {GENERAL, "self unlink(); self linkto(a, b);", {E(SPAWN), S("tag_hand")}, {},
         "failed to link entity since parent has no model"},
        // A player in a vehicle leaves the vehicle rather than its tag.
        {P1, "self unlink();", {}, {}, nullptr,
         [] {
             EXPECT_NE(Ent(P1)->tagLink, nullptr);
             Ent(P1)->client->ps.eFlags &= ~0x4000;
             G_DetachFromParentTag(Ent(P1));
         }},
    };
    // The player of the last row hangs on the model as a vehicle's seat would hold it.
    RunTable(rows, [] {
        ASSERT_EQ(G_AttachEntityToTag(Ent(P1), Ent(MODEL), 0), 1);
        Ent(P1)->client->ps.eFlags |= 0x4000;
    });
}

}  // namespace
