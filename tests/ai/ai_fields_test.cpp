// The actor's and the sentient's script fields through compiled scripts run
// on one dog and one player in a flat room (what each row stores and reads
// back, the read-only rows, the clamps, conversions and checks), and the
// "ai" console command: the help, the targets, list, delete, printing and
// setting fields, and the cheat and life gate of the client command.
#include "tests/game/g_core_fixture.h"
#include "tests/game/g_weapon_table.h"

#include "ai/ai_fields_local.h"
#include "tests/ai/ai_test_level.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "tests/support/error_capture.h"
#include "tests/support/print_capture.h"
#include "tools/writers/bsp_writer.h"
#include "universal/cmd.h"
#include "universal/dvar.h"

namespace
{
using Lines = std::vector<std::string>;
// A script builtin is a plain function with no access to the fixture, so its results are collected
// here. Get clears the list before each run and expects exactly one entry afterwards.
Lines g_reports;

// "report(v)": one line describing the value.
void ReportBuiltin()
{
    // A longer string is cut to fit and still terminated, because snprintf never writes past the
    // size it is given.
    char text[256];
    switch (Scr_ArgType(0, 0))
    {
    case VAR_INT:
        std::snprintf(text, sizeof(text), "int %d", Scr_ArgInt(0, 0));
        break;
    // %g keeps six significant digits and drops trailing zeros, so 2.0 reports as "float 2" and
    // 1.235 as "float 1.235". The expected texts in the tests rely on this form.
    case VAR_FLOAT:
        std::snprintf(text, sizeof(text), "float %g", Scr_ArgFloat(0, 0));
        break;
    case VAR_STRING:
        std::snprintf(text, sizeof(text), "string %s", Scr_ArgString(0, 0));
        break;
    case VAR_VECTOR: {
        float v[3];
        Scr_ArgVector(0, v, 0);
        std::snprintf(text, sizeof(text), "vector %g %g %g", v[0], v[1], v[2]);
        break;
    }
    // An unset field is reported by a word with no type prefix, so it cannot be mistaken for a
    // string field, which would read "string ...".
    case VAR_UNDEFINED:
        std::snprintf(text, sizeof(text), "undefined");
        break;
    // Objects are taken to be entities and reported by entity number, which is what the tests
    // compare with Number(ent).
    case VAR_OBJECT:
        std::snprintf(text, sizeof(text), "entity %d", Scr_ArgEntityRef(0, 0).entnum);
        break;
    default:
        std::snprintf(text, sizeof(text), "%s", Scr_ArgTypeName(0, 0));
        break;
    }
    g_reports.push_back(text);
}

// Resolves the one builtin the generated script calls. Any other name gives null, since strcmp is
// non-zero for every text but an equal one.
void *FieldsLookup(const char *name, int *developer)
{
    *developer = 0;
    return std::strcmp(name, "report") ? nullptr : reinterpret_cast<void *>(ReportBuiltin);
}

// The actor's fields and the sentient's, in table order.
const char *const ACTOR_FIELDS[] = {
    "type",
    "accuracy",
    "lookforward",
    "lookright",
    "lookup",
    "fovcosine",
    "maxsightdistsqrd",
    "ignoreclosefoliage",
    "interval",
    "damagetaken",
    "damagedir",
    "damageyaw",
    "damagelocation",
    "damageweapon",
    "damagemod",
    "proneok",
    "walkdist",
    "desiredangle",
    "pacifist",
    "pacifistwait",
    "ignoresuppression",
    "suppressionwait",
    "suppressionduration",
    "suppressionstarttime",
    "suppressionmeter",
    "aiweapon",
    "dontavoidplayer",
    "grenadeawareness",
    "grenade",
    "grenadeweapon",
    "grenadeammo",
    "grenadethrowback",
    "favoriteenemy",
    "allowpain",
    "allowdeath",
    "delayeddeath",
    "providecoveringfire",
    "ignoretriggers",
    "pushable",
    "dropweapon",
    "drawoncompass",
    "activatecrosshair",
    "groundtype",
    "scriptstate",
    "lastscriptstate",
    "statechangereason",
    "goalradius",
    "goalheight",
    "goalpos",
    "ignoreforfixednodesafecheck",
    "fixednode",
    "fixednodesaferadius",
    "pathgoalpos",
    "stopanimdistsq",
    "lastenemysightpos",
    "pathenemylookahead",
    "pathenemyfightdist",
    "meleeattackdist",
    "movemode",
    "safetochangescript",
    "keepclaimednode",
    "keepclaimednodeingoal",
    "nododgemove",
    "leanamount",
    "badplaceawareness",
    "goodshootpos",
    "goodshootposvalid",
    "flashbangimmunity",
    "lookaheaddir",
    "lookaheaddist",
    "exposedduration",
    "requestarrivalnotify",
    "finalaccuracy",
    "goalangle",
};

// FieldScript and SetUp walk this array and the actor's alike, so a name added to either gets its
// two script functions and their handles. A field used in a test but listed in neither has no
// entry in functions_, and the at() in RunThread throws for it.
const char *const SENTIENT_FIELDS[] = {
    "aiteam",
    "script_owner",
    "threatbias",
    "threatbiasgroup",
    "attacker",
    "node",
    "prevnode",
    "enemy",
    "syncedmeleetarget",
    "ignoreme",
    "ignoreall",
    "maxvisibledist",
    "attackeraccuracy",
    "ignorerandombulletdamage",
    "turretinvulnerability",
    "inmeleecharge",
};

// set_<field>(v) assigns the field; get_<field>() reports it.
std::string FieldScript()
{
    // For "accuracy" this yields set_accuracy(v) { self.accuracy = v; } and get_accuracy() {
    // report(self.accuracy); }, one per line. Read-only fields get a setter too, so that their
    // refusal can be seen when the thread runs. In each function, self is the entity handed to
    // RunThread.
    std::string text;
    auto add = [&](const char *field) {
        text += std::string("set_") + field + "(v) { self." + field + " = v; }\n";
        text += std::string("get_") + field + "() { report(self." + field + "); }\n";
    };
    for (const char *field : ACTOR_FIELDS)
        add(field);
    for (const char *field : SENTIENT_FIELDS)
        add(field);
    return text;
}

// The same path is used to write the map into the mod and to load it, so the two cannot drift
// apart.
constexpr const char *MAP_PATH = "maps/mp/mp_aifields.mapbsp";

// What a script error's recovery raises, around the setter's text.
std::string Raised(const std::string &text) { return "\x15script runtime error\n(see console for details)\n" + text; }

// The deletes the command asked for.
std::vector<int> g_deleted;
// Takes the place of the delete thread while a test runs. It only notes the entity number and
// frees nothing, so an actor that was "deleted" is still there for the next command.
void RecordDelete(gentity *ent) { g_deleted.push_back(ent->s.number); }

// Each test gets one compiled script, one axis dog and one allied player. Every script assignment
// or read goes through RunThread on an entity, while console lines go through Console, and both
// end in the same actor, sentient and entity records, which the tests then inspect directly.
class ActorFieldsTest : public GameCoreTest
{
protected:
    // The steps build on each other: the mod is mounted before files are written to it, the script
    // is written before it is compiled, and the fields are registered before a thread touches one.
    // A fatal assertion here keeps the test body from running, but TearDown still runs.
    void SetUp() override
    {
        GameCoreTest::SetUp();
        level.time = 10000;
        level.initializing = 0;
        TestLevel_ClearAI();
        g_reports.clear();
        g_deleted.clear();
        // The hook is a global, so it must be put back in TearDown or later tests would keep
        // recording instead of deleting.
        ai_startDeleteThread = RecordDelete;
        ASSERT_TRUE(mod_.Mount("aifields"));
        mod_.Write("aifields.gsc", FieldScript());
        mod_.Write(MAP_PATH, TestBsp_BoxRoomFileText());
        LoadClipMap(MAP_PATH);

        Scr_CreateLevelObjects(0);
        // The lookup has to be in place before the compile below, because every generated getter
        // calls report.
        G_SetTestBuiltinLookups(FieldsLookup, nullptr);
        Scr_BeginLoadScripts(0, 1);
        GameScriptMod::MakeClassObjects();
        G_RegisterEntityFields();
        // The script is named without its extension here and in the lookups below, although the
        // file was written as aifields.gsc. A zero result means it did not load.
        ASSERT_NE(Scr_ReadAndCompileScript(0, "aifields"), 0u);
        auto find = [&](const char *field) {
            for (const char *prefix : {"set_", "get_"})
            {
                const std::string name = std::string(prefix) + field;
                // Handles are stored under the full function name, such as "set_accuracy", which
                // is the key the setters and Get build again from the field name.
                functions_[name] = Scr_FindScriptFunction(0, "aifields", name.c_str());
                // Inside a lambda a failed assertion leaves only the lambda, so the loops go on
                // and report each function that is not found. The recorded failure still stops the
                // test body.
                ASSERT_NE(functions_[name], 0) << name;
            }
        };
        for (const char *field : ACTOR_FIELDS)
            find(field);
        for (const char *field : SENTIENT_FIELDS)
            find(field);
        GameScriptMod::EndPass();
        // This is the setting RunThread returns to after each thread. Only its third argument
        // differs while a thread runs.
        Scr_ApplyDeveloperSettings(true, false, false, 0);

        Dvar_AssignBool(g_spawnai, true);
        Dvar_AssignBool(g_ai, true);
        Dvar_AssignBool(ai_disableSpawn, false);
        Model("dog_test", {{"tag_origin", -1, {0, 0, 0}}});
        // Several tests depend on these values: the classname, the targetname "rex" and the
        // default axis team all appear in the expected listings. The dog is also the first actor
        // spawned, so it comes first in them.
        dog_ = SpawnDog(40.0f, 20.0f, "actor_dog", "rex");
        ASSERT_NE(dog_, nullptr);
        // A shortcut into the dog's record. It stays usable through the delete tests because the
        // delete hook frees nothing.
        actor_ = dog_->actor;
        player_ = StandingPlayer(0, -100.0f, 0.0f);
    }

    // Puts back the global state that SetUp and the tests changed, before the base fixture ends.
    // Entities are unlinked while the map they are linked into is still loaded, and cheats are
    // turned off whether or not the test turned them on.
    void TearDown() override
    {
        ai_startDeleteThread = G_StartDeleteThread;
        Dvar_AssignBool(sv_cheats, false);
        Scr_ApplyDeveloperSettings(false, false, false, 0);
        UnlinkAllEntities();
        CM_ResetClipMap();
        mod_.Unmount();
        GameCoreTest::TearDown();
    }

    // A dog on the room's floor with the classname, the targetname (none
    // for null) and the team.
    gentity *SpawnDog(float x, float y, const char *classname, const char *targetname, int team = AI_TEAM_AXIS)
    {
        // Returns null when the actor cannot be spawned, so callers assert on the result before
        // using its actor or sentient.
        gentity *ent = G_Spawn();
        const float origin[3] = {x, y, 0.0f};
        G_SetEntityOrigin(ent, origin);
        ent->classname = static_cast<uint16_t>(Str(classname));
        if (targetname)
            ent->targetname = static_cast<uint16_t>(Str(targetname));
        // The flag is raised for the model assignment alone and is back at 0 before Actor_Spawn,
        // which is the value SetUp gave it.
        level.initializing = 1;
        GiveModel(ent, "dog_test");
        level.initializing = 0;
        if (!Actor_Spawn(ent))
            return nullptr;
        // The sentient is touched only once Actor_Spawn has succeeded, which is why the team is
        // set last.
        Sentient_SetTeam(ent->sentient, team);
        return ent;
    }

    // Unlike a dog, the player never goes through Actor_Spawn. Its sentient is allocated by hand
    // and linked both ways, from entity to sentient and back. That makes an entity with a sentient
    // but no actor, which the tests use both as a handle target and to see what actor fields do
    // without an actor.
    gentity *StandingPlayer(int number, float x, float y)
    {
        gentity *ent = PlayingPlayer(number);
        StandOnFloor(ent->client->ps, x, y, 0.0f, 0.0f);
        const float origin[3] = {x, y, 0.125f};
        G_SetEntityOrigin(ent, origin);
        ent->classname = static_cast<uint16_t>(Str("player"));
        ent->sentient = Sentient_Alloc();
        ent->sentient->ent = ent;
        Sentient_SetTeam(ent->sentient, AI_TEAM_ALLIES);
        return ent;
    }

    // Runs the thread with script errors ending it; returns the error ("" none).
    std::string RunThread(gentity *ent, const std::string &function, int argCount)
    {
        // The caller must already have pushed argCount values: the setters push one, Get none. The
        // third argument is true only for the length of the thread.
        Scr_ApplyDeveloperSettings(true, false, true, 0);
        CapturedError error;
        {
            // The console text of a script error goes into this capture and not into the test's
            // output. Its block ends the capture before the settings are restored.
            PrintCapture quiet;
            // The thread handle is released at once because nobody waits on it: the generated
            // functions contain no wait and finish within the call.
            error = Test_CaptureError(
                [&] { Scr_ReleaseThreadHandle(G_StartEntityThread(ent, functions_.at(function), argCount), 0); });
        }
        Scr_ApplyDeveloperSettings(true, false, false, 0);
        // The error's recovery makes the server forget the game's arrays.
        SV_SetGameEntityArrays(g_entities, level.num_entities, sizeof(gentity), g_clients, sizeof(GameClient));
        // No error gives an empty message, so a successful assignment is tested by comparing the
        // result with "".
        return error.message;
    }

    // A null ent stands for dog_, here and in the other helpers that take one. The value is pushed
    // first and RunThread is then told to expect one argument.
    std::string SetInt(const char *field, int value, gentity *ent = nullptr)
    {
        Scr_PushInt(value, 0);
        return RunThread(ent ? ent : dog_, std::string("set_") + field, 1);
    }
    // The type of the pushed value matters, because fields check it: SetFloat and SetInt are
    // separate so that a test decides what kind the script assigns.
    std::string SetFloat(const char *field, float value, gentity *ent = nullptr)
    {
        Scr_PushFloat(value, 0);
        return RunThread(ent ? ent : dog_, std::string("set_") + field, 1);
    }
    // Also used to hand a string to number fields, where the refusal itself is what is tested.
    std::string SetString(const char *field, const char *value, gentity *ent = nullptr)
    {
        Scr_PushString(value, 0);
        return RunThread(ent ? ent : dog_, std::string("set_") + field, 1);
    }
    std::string SetVector(const char *field, float x, float y, float z)
    {
        const float v[3] = {x, y, z};
        Scr_PushVector(v, 0);
        return RunThread(dog_, std::string("set_") + field, 1);
    }
    // value is the entity being assigned and ent is the one whose field receives it. Passing dog_
    // as value makes the dog refer to itself.
    std::string SetEntity(const char *field, gentity *value, gentity *ent = nullptr)
    {
        G_PushEntityToScript(value);
        return RunThread(ent ? ent : dog_, std::string("set_") + field, 1);
    }
    // Assigning undefined is how the tests clear favoriteenemy and lastenemysightpos.
    std::string SetUndefined(const char *field)
    {
        Scr_PushUndefined(0);
        return RunThread(dog_, std::string("set_") + field, 1);
    }

    // Clears old reports first, so that a single entry must come from this run. If the getter
    // fails, the result is "no report", which matches no expected value and so fails the caller's
    // comparison as well.
    std::string Get(const char *field, gentity *ent = nullptr)
    {
        g_reports.clear();
        const std::string error = RunThread(ent ? ent : dog_, std::string("get_") + field, 0);
        EXPECT_EQ(error, "") << field;
        return g_reports.size() == 1 ? g_reports[0] : "no report";
    }

    // Runs the console line as the command on the server's argument stack
    // and returns what it printed.
    static std::string Console(const std::string &line)
    {
        // The capture is opened before the command runs and read after the pop, so it holds all
        // that was printed. The push and the pop must stay paired, or the next command would find
        // these words still on the stack. The line starts with the command's own name, as typed.
        PrintCapture capture;
        Cmd_PushServerTokens(line.c_str());
        Cmd_AI_f();
        Cmd_PopServerTokens();
        return capture.Text();
    }

    static std::string Number(const gentity *ent) { return std::to_string(ent->s.number); }

    // The list line of an actor: "ent %i (%-7s) %-24s", then its targetname.
    static std::string Listed(const gentity *ent, const char *team, const char *classname, const char *targetname)
    {
        // The padding is part of the comparison: "axis" is followed by three spaces inside the
        // brackets and "allies" by one, and a classname of 9 characters is followed by 15 spaces.
        // Those spaces remain even when there is no targetname after them.
        char text[256];
        std::snprintf(text, sizeof(text), "ent %i (%-7s) %-24s", ent->s.number, team, classname);
        std::string line = text;
        if (targetname)
            line += std::string(" targetname ") + targetname;
        return line + "\n";
    }

    GameScriptMod mod_;
    // Filled once in SetUp from both field arrays. RunThread reads it with at(), so an unknown
    // name throws and no zero handle can be run by mistake.
    std::map<std::string, int> functions_;
    gentity *dog_ = nullptr;
    Actor *actor_ = nullptr;
    gentity *player_ = nullptr;
};

// --- Actor fields ----------------------------------------------------------------------

TEST_F(ActorFieldsTest, PlainRowsStoreInTheirRecordMemberAndReadBack)
{
    // isFloat picks both the setter and the text expected back. stored reads the member straight
    // from the record. A double holds every int and float exactly, so one type serves all rows and
    // the comparison needs no tolerance.
    struct Case
    {
        const char *field;
        bool isFloat;
        double value;
        double (*stored)(const Actor &);
        double expected;
    };
    // Each row uses a value of its own, so a field wired to another row's member shows up as a
    // mismatch. The float values are exact in binary, such as 0.125. For allowpain, 300 does not
    // fit in a byte and leaves 300 - 256 = 44. The goal's 96 and 120 lie above the minimums of 4
    // and 80, so they are stored unchanged.
    const Case cases[] = {
        {"ignoreclosefoliage", false, 3, [](const Actor &a) { return double(a.ignoreclosefoliage); }, 3},
        {"pacifist", false, 4, [](const Actor &a) { return double(a.pacifist); }, 4},
        {"ignoresuppression", false, 5, [](const Actor &a) { return double(a.ignoresuppression); }, 5},
        {"suppressionwait", false, 6, [](const Actor &a) { return double(a.suppressionwait); }, 6},
        {"suppressionduration", false, 7, [](const Actor &a) { return double(a.suppressionduration); }, 7},
        {"dontavoidplayer", false, 8, [](const Actor &a) { return double(a.dontavoidplayer); }, 8},
        {"grenadeammo", false, 9, [](const Actor &a) { return double(a.grenadeammo); }, 9},
        {"grenadethrowback", false, 10, [](const Actor &a) { return double(a.grenadethrowback); }, 10},
        {"dropweapon", false, 11, [](const Actor &a) { return double(a.dropweapon); }, 11},
        {"drawoncompass", false, 12, [](const Actor &a) { return double(a.drawoncompass); }, 12},
        {"activatecrosshair", false, 13, [](const Actor &a) { return double(a.activatecrosshair); }, 13},
        {"goodshootposvalid", false, 14, [](const Actor &a) { return double(a.goodshootposvalid); }, 14},
        {"flashbangimmunity", false, 15, [](const Actor &a) { return double(a.flashbangimmunity); }, 15},
        {"exposedduration", false, 16, [](const Actor &a) { return double(a.exposedduration); }, 16},
        {"requestarrivalnotify", false, 17, [](const Actor &a) { return double(a.requestarrivalnotify); }, 17},
        // Bytes keep the low eight bits.
        {"allowpain", false, 300, [](const Actor &a) { return double(a.allowpain); }, 44},
        {"allowdeath", false, 21, [](const Actor &a) { return double(a.allowdeath); }, 21},
        {"delayeddeath", false, 22, [](const Actor &a) { return double(a.delayeddeath); }, 22},
        {"providecoveringfire", false, 23, [](const Actor &a) { return double(a.providecoveringfire); }, 23},
        {"ignoretriggers", false, 24, [](const Actor &a) { return double(a.ignoretriggers); }, 24},
        {"pushable", false, 25, [](const Actor &a) { return double(a.pushable); }, 25},
        {"ignoreforfixednodesafecheck", false, 26, [](const Actor &a) { return double(a.ignoreforfixednodesafecheck); },
         26},
        {"safetochangescript", false, 27, [](const Actor &a) { return double(a.safetochangescript); }, 27},
        {"keepclaimednode", false, 28, [](const Actor &a) { return double(a.keepclaimednode); }, 28},
        {"keepclaimednodeingoal", false, 29, [](const Actor &a) { return double(a.keepclaimednodeingoal); }, 29},
        {"nododgemove", false, 30, [](const Actor &a) { return double(a.nododgemove); }, 30},
        {"maxsightdistsqrd", true, 1.5, [](const Actor &a) { return double(a.maxsightdistsqrd); }, 1.5},
        {"interval", true, 2.5, [](const Actor &a) { return double(a.interval); }, 2.5},
        {"walkdist", true, 3.5, [](const Actor &a) { return double(a.walkdist); }, 3.5},
        {"stopanimdistsq", true, 4.5, [](const Actor &a) { return double(a.stopanimdistsq); }, 4.5},
        {"pathenemylookahead", true, 5.5, [](const Actor &a) { return double(a.pathenemylookahead); }, 5.5},
        {"pathenemyfightdist", true, 6.5, [](const Actor &a) { return double(a.pathenemyfightdist); }, 6.5},
        {"meleeattackdist", true, 7.5, [](const Actor &a) { return double(a.meleeattackdist); }, 7.5},
        {"leanamount", true, 8.5, [](const Actor &a) { return double(a.leanamount); }, 8.5},
        // The clamped rows store values inside their range as they are.
        {"accuracy", true, 0.75, [](const Actor &a) { return double(a.accuracy); }, 0.75},
        {"fovcosine", true, 0.5, [](const Actor &a) { return double(a.fovcosine); }, 0.5},
        {"grenadeawareness", true, 0.25, [](const Actor &a) { return double(a.grenadeawareness); }, 0.25},
        {"badplaceawareness", true, 0.125, [](const Actor &a) { return double(a.badplaceawareness); }, 0.125},
        {"fixednodesaferadius", true, 32, [](const Actor &a) { return double(a.fixednodesaferadius); }, 32},
        {"goalradius", true, 96, [](const Actor &a) { return double(a.scriptGoal.radius); }, 96},
        {"goalheight", true, 120, [](const Actor &a) { return double(a.scriptGoal.height); }, 120},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.field);
        const std::string error =
            c.isFloat ? SetFloat(c.field, static_cast<float>(c.value)) : SetInt(c.field, static_cast<int>(c.value));
        EXPECT_EQ(error, "");
        // Checked apart from the read below: a setter and getter that shared the same wrong member
        // would agree with each other, and only the look into the record would reveal it.
        EXPECT_EQ(c.stored(*actor_), c.expected);
        char expected[64];
        if (c.isFloat)
            std::snprintf(expected, sizeof(expected), "float %g", c.expected);
        else
            std::snprintf(expected, sizeof(expected), "int %d", static_cast<int>(c.expected));
        EXPECT_EQ(Get(c.field), expected);
    }

    // Vectors, strings and handles cannot be expressed as the table's double, so they are checked
    // one by one.
    EXPECT_EQ(SetVector("goodshootpos", 1, 2, 3), "");
    ExpectVec3Near(actor_->goodshootpos, 1, 2, 3, "goodshootpos");
    EXPECT_EQ(Get("goodshootpos"), "vector 1 2 3");
    EXPECT_EQ(SetString("aiweapon", "dog_bite_mp"), "");
    // The member holds a string handle and not the characters, so its text is looked up before
    // comparing.
    EXPECT_STREQ(Scr_StringText(actor_->aiweapon, 0), "dog_bite_mp");
    EXPECT_EQ(Get("aiweapon"), "string dog_bite_mp");
    // A sentient handle: the player's sentient, the dog's own, then none.
    EXPECT_EQ(SetEntity("favoriteenemy", player_), "");
    EXPECT_EQ(Get("favoriteenemy"), "entity " + Number(player_));
    EXPECT_EQ(SetEntity("favoriteenemy", dog_), "");
    EXPECT_EQ(Get("favoriteenemy"), "entity " + Number(dog_));
    EXPECT_EQ(SetUndefined("favoriteenemy"), "");
    EXPECT_EQ(Get("favoriteenemy"), "undefined");
    // A cleared handle has number 0, so the record is checked as well as the script's view of it.
    EXPECT_EQ(actor_->favoriteenemy.number, 0);
}

TEST_F(ActorFieldsTest, ReadOnlyRowsRefuseWritesAndReadTheRecord)
{
    const char *const readOnly[] = {
        "lookforward",      "lookright",    "lookup",     "damagetaken",  "damagedir",       "damageyaw",
        "damagelocation",   "damageweapon", "damagemod",  "proneok",      "desiredangle",    "suppressionstarttime",
        "suppressionmeter", "grenade",      "groundtype", "scriptstate",  "lastscriptstate", "statechangereason",
        "goalpos",          "pathgoalpos",  "movemode",   "lookaheaddir", "lookaheaddist",   "finalaccuracy",
        "goalangle",
    };
    // The loop below assigns 1 to every field, so a planted 33 would show if a write got through
    // in spite of the error.
    actor_->damagetaken = 33;
    for (const char *field : readOnly)
    {
        // The int 1 is the wrong kind for fields such as goalpos, a vector, yet the error is still
        // the read-only one. The refusal therefore comes before any check of the value's type.
        EXPECT_EQ(SetInt(field, 1), Raised(std::string("actor field ") + field + " is read-only")) << field;
        // An error in the setter must leave the actor alive. The rest of the test uses its record,
        // so this check is fatal.
        ASSERT_TRUE(actor_->inUse);
    }
    EXPECT_EQ(actor_->damagetaken, 33);
    EXPECT_EQ(Get("damagetaken"), "int 33");
    // A new actor's final accuracy is not computed yet.
    EXPECT_EQ(Get("finalaccuracy"), "float -6969");
    // Two goal records are involved: goalpos reads the actor's goal, while goalangle, tested
    // below, reads scriptGoal, where goalradius and goalheight are stored too.
    actor_->goal.pos[0] = 1.0f;
    actor_->goal.pos[1] = 2.0f;
    actor_->goal.pos[2] = 3.0f;
    EXPECT_EQ(Get("goalpos"), "vector 1 2 3");
    actor_->desiredangle = 45.0f;
    EXPECT_EQ(Get("desiredangle"), "float 45");
    actor_->path.lookaheadDist = 12.0f;
    EXPECT_EQ(Get("lookaheaddist"), "float 12");
    actor_->scriptGoal.angles[1] = 90.0f;
    EXPECT_EQ(Get("goalangle"), "vector 0 90 0");
    EXPECT_EQ(Get("scriptstate"), "undefined");
}

TEST_F(ActorFieldsTest, NamedRowsReadTheirNamesAndNothingWithoutOne)
{
    EXPECT_EQ(Get("type"), "string dog");
    // The index is the stored move mode, so 0 reads "stop" and 3 reads "run".
    const char *const modes[] = {"stop", "stop_soon", "walk", "run"};
    for (int mode = 0; mode < 4; mode++)
    {
        actor_->movemode = static_cast<uint8_t>(mode);
        EXPECT_EQ(Get("movemode"), std::string("string ") + modes[mode]);
    }
    // No ground surface reads undefined.
    actor_->physics.groundSurfaceType = 0;
    EXPECT_EQ(Get("groundtype"), "undefined");
    // No path reads undefined; a path reads its goal end.
    EXPECT_EQ(Get("pathgoalpos"), "undefined");
    // The goal end of a path is its first point, points[0], not its last. With two points set and
    // only the first filled in, reading the other end would not give 7 8 9.
    actor_->path.pointCount = 2;
    actor_->path.points[0].origin[0] = 7.0f;
    actor_->path.points[0].origin[1] = 8.0f;
    actor_->path.points[0].origin[2] = 9.0f;
    EXPECT_EQ(Get("pathgoalpos"), "vector 7 8 9");
    // The path was made up by hand, so it is removed again before the actor is torn down.
    actor_->path.pointCount = 0;
}

TEST_F(ActorFieldsTest, ClampedRowsRaiseNamingTheClampAndKeepTheOldValue)
{
    // The error names the clamped value, but nothing is stored: fovcosine set to 1.5 reports a
    // clamp to 1 and keeps what it had. goalradius has a message of its own for negative numbers,
    // and numbers that are not finite share one text across all fields.
    const struct
    {
        const char *field;
        float value;
        const char *error;
    } cases[] = {
        {"fovcosine", 1.5f, "actor field fovcosine clamped from 1.5 to 1\n"},
        {"fovcosine", -0.5f, "actor field fovcosine clamped from -0.5 to 0\n"},
        {"grenadeawareness", 2.0f, "actor field grenadeawareness clamped from 2 to 1\n"},
        {"badplaceawareness", -1.0f, "actor field badplaceawareness clamped from -1 to 0\n"},
        {"accuracy", -1.0f, "actor field accuracy clamped from -1 to 0\n"},
        {"fixednodesaferadius", -3.0f, "actor field fixednodesaferadius clamped from -3 to 0\n"},
        {"goalradius", -1.0f, "radius must be >= 0"},
        // Numbers that are not finite are refused by the setters and the generic write alike.
        {"goalradius", NAN, "the number is not finite"},
        {"goalheight", INFINITY, "the number is not finite"},
        {"accuracy", INFINITY, "the number is not finite"},
        {"fovcosine", NAN, "the number is not finite"},
        {"walkdist", -INFINITY, "the number is not finite"},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.field);
        g_reports.clear();
        // The old value is read through the script and kept as text, so the same comparison works
        // for whichever field the row names.
        const std::string before = Get(c.field);
        EXPECT_EQ(SetFloat(c.field, c.value), Raised(c.error));
        EXPECT_EQ(Get(c.field), before);
    }
    // A value of the wrong kind is refused by the generic write and the setters alike.
    for (const char *field : {"walkdist", "accuracy", "pacifistwait", "goalradius"})
    {
        // Only the common start of the message is searched for, because its end depends on the
        // type the field expects.
        const std::string before = Get(field);
        EXPECT_NE(SetString(field, "far").find("type string is not a"), std::string::npos) << field;
        EXPECT_EQ(Get(field), before) << field;
    }
    EXPECT_NE(SetInt("goodshootpos", 3).find("type int is not a vector"), std::string::npos);
    const std::string position = Get("goodshootpos");
    // One component that is not finite is enough to refuse the vector, and the position reads as
    // it did before.
    EXPECT_EQ(SetVector("goodshootpos", 0.0f, NAN, 0.0f), Raised("a component of the vector is not finite"));
    EXPECT_EQ(Get("goodshootpos"), position);
}

TEST_F(ActorFieldsTest, ConvertedAndCheckedRows)
{
    // Seconds in, milliseconds kept, rounded to nearest.
    EXPECT_EQ(SetFloat("pacifistwait", 1.2345f), "");
    // 1.2345 seconds is about 1234.5 milliseconds, which becomes 1235, where cutting off the
    // fraction would give 1234. The read divides again and gives 1.235, so a script does not get
    // back exactly what it wrote.
    EXPECT_EQ(actor_->pacifistwait, 1235);
    EXPECT_EQ(Get("pacifistwait"), "float 1.235");

    // The goal record keeps its minimum radius and height.
    EXPECT_EQ(SetFloat("goalradius", 2.0f), "");
    // A radius of 2 is raised to 4 and a height of 10 to 80 without an error. This differs from a
    // negative radius, which is refused and leaves the old value.
    EXPECT_EQ(actor_->scriptGoal.radius, 4.0f);
    EXPECT_EQ(SetFloat("goalheight", 10.0f), "");
    EXPECT_EQ(actor_->scriptGoal.height, 80.0f);

    // Any non-zero value sets the fixed node and makes its check due.
    actor_->fixedNodeCheckTime = 5000;
    // 5 is stored as 1, not as given. The check time was set to 5000 just before so that its
    // change can be seen, and INT32_MIN lies before any level time, which makes the check due at
    // once.
    EXPECT_EQ(SetInt("fixednode", 5), "");
    EXPECT_EQ(actor_->fixednode, 1);
    EXPECT_EQ(actor_->fixedNodeCheckTime, INT32_MIN);
    EXPECT_EQ(SetInt("fixednode", 0), "");
    EXPECT_EQ(actor_->fixednode, 0);

    // A last sighting until it is cleared.
    EXPECT_EQ(Get("lastenemysightpos"), "undefined");
    EXPECT_EQ(SetVector("lastenemysightpos", 4, 5, 6), "");
    // Writing the position also sets a separate valid flag, and the getter goes by that flag.
    // Assigning undefined drops the flag, after which the field reads undefined.
    EXPECT_EQ(actor_->lastenemysightposvalid, 1);
    EXPECT_EQ(Get("lastenemysightpos"), "vector 4 5 6");
    EXPECT_EQ(SetUndefined("lastenemysightpos"), "");
    EXPECT_EQ(actor_->lastenemysightposvalid, 0);
    EXPECT_EQ(Get("lastenemysightpos"), "undefined");

    // The one AI type.
    dog_->s.lerp.u.actor.species = 7;
    // The setter writes two places: the actor's type and the species in the entity's state. The 7
    // planted above shows that the second is really written and was not just 0 already.
    EXPECT_EQ(SetString("type", "dog"), "");
    EXPECT_EQ(actor_->type, AI_TYPE_DOG);
    EXPECT_EQ(dog_->s.lerp.u.actor.species, 0);
    EXPECT_EQ(SetString("type", "human"), Raised("unknown type 'human', should be human, dog\n"));
}

TEST_F(ActorFieldsTest, TheGrenadeWeaponIsWrittenByNameAndMustBeRegistered)
{
    // The weapon table replaces the current one until Restore. The checks in between are
    // non-fatal, so a failure among them still reaches the Restore at the end.
    GameWeaponTable weapons;
    weapons.Build("none");
    int frag = 0;
    // Add hands back the new weapon's slot number in frag, and that number is what the field
    // stores for the name.
    weapons.Add(&frag).name = "frag_grenade_mp";
    EXPECT_EQ(SetString("grenadeweapon", "frag_grenade_mp"), "");
    EXPECT_EQ(actor_->grenadeweapon, frag);
    EXPECT_EQ(Get("grenadeweapon"), "string frag_grenade_mp");
    EXPECT_EQ(SetString("grenadeweapon", "nosuch_mp"),
              Raised("Can't find weapon [nosuch_mp].  It probably needs to be precached."));
    // A name that is not found leaves the previous weapon in place.
    EXPECT_EQ(actor_->grenadeweapon, frag);
    // A number no weapon slot holds reads undefined.
    actor_->grenadeweapon = 200;
    EXPECT_EQ(Get("grenadeweapon"), "undefined");
    weapons.Restore();
}

TEST_F(ActorFieldsTest, ActorRowsOnAnEntityWithoutAnActorAreOrdinaryVariables)
{
    // The clamp would refuse -5 on an actor. The player has no actor, so the name is just a script
    // variable that keeps any value, and one that was never assigned reads undefined.
    EXPECT_EQ(SetFloat("accuracy", -5.0f, player_), "");
    EXPECT_EQ(Get("accuracy", player_), "float -5");
    EXPECT_EQ(Get("pacifistwait", player_), "undefined");
}

// --- Sentient fields --------------------------------------------------------------------

TEST_F(ActorFieldsTest, SentientRowsStoreReadAndRefuse)
{
    Sentient *sentient = dog_->sentient;
    // Works like the actor's table, with stored reading the sentient's record. The loop checks
    // only that record; reading back through the script is sampled below with one float and one
    // int.
    const struct
    {
        const char *field;
        bool isFloat;
        double value;
        double (*stored)(const Sentient &);
        double expected;
    } cases[] = {
        {"threatbias", false, 250, [](const Sentient &s) { return double(s.threatbias); }, 250},
        {"ignoreme", false, 1, [](const Sentient &s) { return double(s.ignoreme); }, 1},
        {"ignoreall", false, 2, [](const Sentient &s) { return double(s.ignoreall); }, 2},
        {"maxvisibledist", true, 512, [](const Sentient &s) { return double(s.maxvisibledist); }, 512},
        {"attackeraccuracy", true, 0.5, [](const Sentient &s) { return double(s.attackeraccuracy); }, 0.5},
        {"ignorerandombulletdamage", false, 3, [](const Sentient &s) { return double(s.ignorerandombulletdamage); }, 3},
        {"turretinvulnerability", false, 4, [](const Sentient &s) { return double(s.turretinvulnerability); }, 4},
        {"inmeleecharge", false, 5, [](const Sentient &s) { return double(s.inmeleecharge); }, 5},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.field);
        EXPECT_EQ(c.isFloat ? SetFloat(c.field, static_cast<float>(c.value)) : SetInt(c.field, int(c.value)), "");
        EXPECT_EQ(c.stored(*sentient), c.expected);
    }
    EXPECT_EQ(Get("maxvisibledist"), "float 512");
    EXPECT_EQ(Get("threatbias"), "int 250");

    // An entity handle moves from one entity to another and is cleared.
    EXPECT_EQ(SetEntity("syncedmeleetarget", player_), "");
    EXPECT_EQ(Get("syncedmeleetarget"), "entity " + Number(player_));
    EXPECT_EQ(SetEntity("syncedmeleetarget", dog_), "");
    EXPECT_EQ(Get("syncedmeleetarget"), "entity " + Number(dog_));
    // The integer 0 also clears an entity handle, so undefined is not the only way for a script to
    // do it.
    EXPECT_EQ(SetInt("syncedmeleetarget", 0), "");
    EXPECT_EQ(Get("syncedmeleetarget"), "undefined");

    // The sentient's refusal is worded differently from the actor's, so the message shows which of
    // the two tables answered.
    for (const char *field : {"script_owner", "threatbiasgroup", "attacker", "node", "prevnode", "enemy"})
        EXPECT_EQ(SetInt(field, 1), Raised(std::string("sentient property '") + field + "' is read-only")) << field;

    // Team names, letter case ignored; "neutral" is no team name.
    EXPECT_EQ(Get("aiteam"), "string axis");
    // The name is turned into a team number and not kept as text, which is why "Allies" reads back
    // as "allies".
    EXPECT_EQ(SetString("aiteam", "Allies"), "");
    EXPECT_EQ(sentient->aiteam, AI_TEAM_ALLIES);
    EXPECT_EQ(Get("aiteam"), "string allies");
    EXPECT_EQ(SetString("aiteam", "neutral"), Raised("unknown team 'neutral', should be axis, allies, or neutral\n"));
    EXPECT_EQ(sentient->aiteam, AI_TEAM_ALLIES);
    // A player's sentient answers too.
    EXPECT_EQ(Get("aiteam", player_), "string allies");
}

// --- The ai command ------------------------------------------------------------------------

TEST_F(ActorFieldsTest, TheHelpListsEveryFieldWithItsType)
{
    // A target without a field gets the same help as no arguments at all.
    for (const std::string line : {"", "all"})
    {
        const std::string text = Console(("ai " + line).c_str());
        // rfind with position 0 can match only at the very start, so a result of 0 means the text
        // begins with this block, up to the first two rows of the actor's fields.
        EXPECT_EQ(text.rfind("^5USAGE: ai (!)target field (value), or ai (!) target [list/delete]\n"
                             "^5target can be an entity number, a targetname, an entity classname,\n"
                             "    'all', 'axis', 'allies', or 'neutral'\n"
                             "^5if ! immediately precedes target, it uses AI that don't match target\n"
                             "^5field can be one of:\n"
                             "^5  type                : int\n"
                             "^5  accuracy            : float\n",
                             0),
                  0u)
            << text;
        // Samples rows of different types and from all three groups: node belongs to the
        // sentient's fields, while model and takedamage belong to the entity's.
        for (const char *row : {"^5  damagelocation      : string\n", "^5  lookforward         : vector\n",
                                "^5  grenade             : entnum\n", "^5  favoriteenemy       : sentient\n",
                                "^5  allowpain           : byte\n", "^5  node                : pathnode\n",
                                "^5  model               : string\n", "^5  takedamage          : byte\n"})
            EXPECT_NE(text.find(row), std::string::npos) << row;
        // The help ends with the entity part's last row.
        const std::string last = "^5  takedamage          : byte\n";
        // Without this fatal check a shorter text would make the unsigned subtraction below wrap
        // round, and substr would throw.
        ASSERT_GE(text.size(), last.size());
        EXPECT_EQ(text.substr(text.size() - last.size()), last);
    }
}

TEST_F(ActorFieldsTest, BadTargetsAndFieldsPrintTheHelpAndWhy)
{
    const std::string usage = "^5USAGE: ai (!)target field (value), or ai (!) target [list/delete]\n";
    const std::string dog = Number(dog_);
    // 1023 is accepted as a number but holds no actor, while 1024 is already out of range.
    // 4294967296 is 2 to the 32nd, which would turn into 0 if it were cut to 32 bits, and it must
    // be refused as written. Its message leaves out the leading "!".
    const struct
    {
        std::string line;
        std::string why;
    } cases[] = {
        {"ai all nosuchfield", "nosuchfield is not an actor or entity field\n"},
        {"ai 2000 accuracy", "2000 is not a valid entity number\n"},
        {"ai 1024 list", "1024 is not a valid entity number\n"},
        {"ai -1 list", "-1 is not a valid entity number\n"},
        {"ai !4294967296 list", "4294967296 is not a valid entity number\n"},
        {"ai " + Number(player_) + " list", "entity number " + Number(player_) + " is not an actor\n"},
        {"ai 1023 list", "entity number 1023 is not an actor\n"},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.line);
        const std::string text = Console(c.line);
        EXPECT_EQ(text.rfind(usage, 0), 0u) << text;
        ASSERT_GE(text.size(), c.why.size());
        // The reason comes after the whole help text, so it is compared with the end of the
        // output.
        EXPECT_EQ(text.substr(text.size() - c.why.size()), c.why);
    }
    // Field names ignore letter case; the number is this dog.
    EXPECT_EQ(Console("ai " + dog + " ACCURACY"), "ent " + dog + ": accuracy = 0.2\n");
}

TEST_F(ActorFieldsTest, TargetsChooseActorsByNumberNameTeamAndTheirInverse)
{
    // The three dogs differ in just enough ways to tell the selectors apart: the second has no
    // targetname and is the only ally, and the third shares the first one's classname and team but
    // is named "neutral".
    gentity *second = SpawnDog(-40.0f, 20.0f, "actor_dog_b", nullptr, AI_TEAM_ALLIES);
    gentity *third = SpawnDog(-40.0f, -60.0f, "actor_dog", "neutral", AI_TEAM_AXIS);
    ASSERT_NE(second, nullptr);
    ASSERT_NE(third, nullptr);
    const std::string a = Number(dog_);
    const std::string lineA = Listed(dog_, "axis", "actor_dog", "rex");
    const std::string lineB = Listed(second, "allies", "actor_dog_b", nullptr);
    const std::string lineC = Listed(third, "axis", "actor_dog", "neutral");
    // Listings follow spawn order. A "!" gives the exact complement, so "!all" is empty and "!rex"
    // includes the dog without a targetname. Classnames are compared with their letter case, so
    // "ACTOR_dog_b" finds nothing.
    const struct
    {
        std::string target;
        std::string listed;
    } cases[] = {
        {"all", lineA + lineB + lineC},
        {"!all", ""},
        {a, lineA},
        {"!" + a, lineB + lineC},
        {"axis", lineA + lineC},
        {"!axis", lineB},
        {"allies", lineB},
        {"!allies", lineA + lineC},
        {"rex", lineA},
        {"!rex", lineB + lineC},
        // "neutral" is a targetname like any other.
        {"neutral", lineC},
        // A word beginning with "actor_" names a classname.
        {"actor_dog", lineA + lineC},
        {"ACTOR_dog_b", ""},
        {"actor_dog_b", lineB},
        {"!actor_dog", lineB},
        {"nobody", ""},
    };
    // The whole output is compared, so an actor too many fails just as one too few does.
    for (const auto &t : cases)
        EXPECT_EQ(Console("ai " + t.target + " list"), t.listed) << t.target;
}

TEST_F(ActorFieldsTest, DeleteStartsTheDeleteScriptOnEachChosenActor)
{
    gentity *second = SpawnDog(-40.0f, 20.0f, "actor_dog", nullptr, AI_TEAM_ALLIES);
    ASSERT_NE(second, nullptr);
    // The second dog has no targetname at all, and "!rex" must still choose it. The command itself
    // prints nothing.
    EXPECT_EQ(Console("ai !rex delete"), "");
    EXPECT_EQ(g_deleted, std::vector<int>{second->s.number});
    g_deleted.clear();
    // Both dogs are still present, because the hook only recorded the first request.
    Console("ai all delete");
    EXPECT_EQ(g_deleted, (std::vector<int>{dog_->s.number, second->s.number}));
}

TEST_F(ActorFieldsTest, PrintingAFieldFollowsItsType)
{
    const std::string n = Number(dog_);
    const std::string p = Number(player_);
    // Builds the expected line for this dog, in the form "ent N: field = value".
    auto line = [&](const std::string &field, const std::string &value) {
        return "ent " + n + ": " + field + " = " + value + "\n";
    };
    // Stored in milliseconds and printed in seconds, so 1500 appears as 1.5.
    actor_->pacifistwait = 1500;
    actor_->movemode = 3;
    actor_->goal.pos[0] = 40.0f;
    actor_->goal.pos[1] = -20.5f;
    actor_->goal.pos[2] = 0.0f;
    // grenade is read-only to scripts, so the handle is set directly in the record.
    EntHandle_Set(&actor_->grenade, player_);
    SentientHandle_Set(&actor_->favoriteenemy, player_->sentient, Sentient_IndexOf(player_->sentient));
    player_->targetname = static_cast<uint16_t>(Str("hero"));
    // Rows for values not set above, such as exposedduration 5000, maxvisibledist 8192 and
    // accuracy 0.2, rest on what a newly spawned dog holds, so a change to those defaults has to
    // be made here too.
    const struct
    {
        const char *field;
        std::string printed;
    } cases[] = {
        {"accuracy", line("accuracy", "0.2")},
        {"pacifistwait", line("pacifistwait", "1.5")},
        {"allowpain", line("allowpain", "1")},
        {"exposedduration", line("exposedduration", "5000")},
        {"goalpos", line("goalpos", "40 -20.5 0")},
        {"scriptstate", line("scriptstate", "<undefined>")},
        {"movemode", line("movemode", "run")},
        {"grenade", line("grenade", p + " (targetname hero)")},
        {"favoriteenemy", line("favoriteenemy", p + " (targetname hero)")},
        {"enemy", line("enemy", "(null)")},
        {"node", line("node", "(null)")},
        {"maxvisibledist", line("maxvisibledist", "8192")},
        {"health", line("health", "100")},
        {"targetname", line("targetname", "rex")},
        {"classname", line("classname", "actor_dog")},
        {"model", line("model", "dog_test")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Console("ai " + n + " " + c.field), c.printed) << c.field;
    // A handle to an entity without a targetname still prints its number, followed by
    // "<undefined>". This is not the same as an empty handle, which prints "(null)".
    player_->targetname = 0;
    EXPECT_EQ(Console("ai " + n + " grenade"), line("grenade", p + " (targetname <undefined>)"));
}

TEST_F(ActorFieldsTest, SettingAFieldFromTheConsole)
{
    // A second actor is needed to show that "!" spares the named one and that "all" reaches both.
    gentity *second = SpawnDog(-40.0f, 20.0f, "actor_dog", nullptr, AI_TEAM_ALLIES);
    ASSERT_NE(second, nullptr);
    Actor *other = second->actor;
    const std::string n = Number(dog_);

    // Every actor but the one named.
    EXPECT_EQ(Console("ai !" + n + " accuracy 0.5"), "");
    EXPECT_EQ(other->accuracy, 0.5f);
    EXPECT_EQ(actor_->accuracy, 0.2f);

    // The console applies the same rules as the script setters: the radius 2 becomes 4, 1.2345
    // seconds becomes 1235 milliseconds, and 300 in a byte becomes 44.
    EXPECT_EQ(Console("ai all goalradius 2"), "");
    EXPECT_EQ(actor_->scriptGoal.radius, 4.0f);
    EXPECT_EQ(other->scriptGoal.radius, 4.0f);
    EXPECT_EQ(Console("ai all pacifistwait 1.2345"), "");
    EXPECT_EQ(actor_->pacifistwait, 1235);
    EXPECT_EQ(Console("ai " + n + " allowpain 300"), "");
    EXPECT_EQ(actor_->allowpain, 44);
    EXPECT_EQ(Console("ai " + n + " goodshootpos 1 -2 3.5"), "");
    ExpectVec3Near(actor_->goodshootpos, 1.0f, -2.0f, 3.5f, "goodshootpos");
    // This value lands in the sentient and the next one, health, in the entity itself, so one
    // command reaches all three records.
    EXPECT_EQ(Console("ai " + n + " threatbias -40"), "");
    EXPECT_EQ(dog_->sentient->threatbias, -40);
    EXPECT_EQ(Console("ai " + n + " health 55"), "");
    EXPECT_EQ(dog_->health, 55);

    // goalpos is refused twice because "all" chooses two actors and each prints its own line.
    // There are two kinds of refusal: read-only fields, and fields such as favoriteenemy and type
    // that a script may write but the console may not.
    const struct
    {
        std::string line;
        std::string printed;
    } refusals[] = {
        {"ai all goalpos 1 2 3", "goalpos is read-only\ngoalpos is read-only\n"},
        {"ai " + n + " model dog_other", "model is read-only\n"},
        {"ai " + n + " enemy 3", "enemy is read-only\n"},
        {"ai " + n + " targetname fido", "cannot set from console\n"},
        {"ai " + n + " favoriteenemy 0", "cannot set from console\n"},
        // The AI type changes only through its script field.
        {"ai " + n + " type 7", "cannot set from console\n"},
    };
    for (const auto &r : refusals)
        EXPECT_EQ(Console(r.line), r.printed) << r.line;
    EXPECT_STREQ(Scr_StringText(dog_->targetname, 0), "rex");
    EXPECT_EQ(actor_->type, AI_TYPE_DOG);

    // A word count the type does not take prints the help and stores nothing.
    for (const std::string &line : {"ai " + n + " goodshootpos 1 2", "ai " + n + " accuracy 1 2"})
    {
        // A vector takes three words and a number takes one, so two words fit neither.
        const std::string text = Console(line);
        EXPECT_EQ(text.rfind("^5USAGE: ai", 0), 0u) << line;
    }
    ExpectVec3Near(actor_->goodshootpos, 1.0f, -2.0f, 3.5f, "goodshootpos");
    EXPECT_EQ(actor_->accuracy, 0.2f);

    // A number that is not finite (or past the float range) is refused and
    // the field keeps its value, whatever the field's type.
    const struct
    {
        std::string line;
        std::string word;
    } notFinite[] = {
        {"ai " + n + " goalradius nan", "nan"},   {"ai " + n + " goalradius inf", "inf"},
        {"ai " + n + " accuracy -inf", "-inf"},   {"ai " + n + " accuracy 1e39", "1e39"},
        {"ai " + n + " pacifistwait nan", "nan"}, {"ai " + n + " goodshootpos 1 nan 3", "nan"},
    };
    for (const auto &r : notFinite)
        EXPECT_EQ(Console(r.line), r.word + " is not a finite number\n") << r.line;
    // These are the values left by the earlier commands in this test, so any partial write by a
    // refused line would show.
    EXPECT_EQ(actor_->scriptGoal.radius, 4.0f);
    EXPECT_EQ(actor_->accuracy, 0.2f);
    EXPECT_EQ(actor_->pacifistwait, 1235);
    ExpectVec3Near(actor_->goodshootpos, 1.0f, -2.0f, 3.5f, "goodshootpos");
}

TEST_F(ActorFieldsTest, TheClientCommandNeedsCheatsAndALivingPlayer)
{
    // Goes in through the client's command dispatch for client 0, which is player_, and not
    // straight to the command as Console does. The cheat and life checks are therefore part of
    // what runs.
    auto dispatch = [&](const char *line) {
        PrintCapture capture;
        Cmd_PushServerTokens(line);
        G_DispatchClientCommand(0);
        Cmd_PopServerTokens();
        return capture.Text();
    };
    const std::string listed = Listed(dog_, "axis", "actor_dog", "rex");
    Dvar_AssignBool(sv_cheats, false);
    // Looks for the absence of a listing line rather than for empty output, since a refusal may
    // print something of its own.
    EXPECT_EQ(dispatch("ai all list").find("ent "), std::string::npos);
    Dvar_AssignBool(sv_cheats, true);
    // Cheats are already on here, so only the zero health can be what stops the command.
    player_->health = 0;
    EXPECT_EQ(dispatch("ai all list").find("ent "), std::string::npos);
    player_->health = 100;
    // With cheats on and the player alive, the same line now lists the dog, which shows that both
    // earlier refusals came from the gate and not from a faulty command.
    EXPECT_NE(dispatch("ai all list").find(listed), std::string::npos);
}
}  // namespace
