// Script fields of game objects through compiled scripts: the entity
// table's reads and setters, the routing of a field index to the client,
// actor and sentient tables, the generic access by field type on a record
// of the test's own, getent and getentarray, the argument readers, and the
// helpers that hand entities and hud elements to scripts.
#include "tests/game/g_core_fixture.h"
#include "tests/game/g_script_fixture.h"
#include "tests/game/g_script_notes.h"

#include "filesystem/filesystem.h"
#include "tests/support/server_process.h"

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace
{
using Lines = std::vector<std::string>;

// A record with one field of every generic type.
struct FieldRecord
{
    int32_t integer;
    // Sits right before byteValue so that a store wider than 16 bits would show up in the
    // neighbour.
    int16_t shortValue;
    uint8_t byteValue;
    float floatValue;
    char text[16];
    uint16_t string;
    float vector[3];
    gentity *entity;
    EntityHandle handle;
    float yaw;
    uint32_t object;
    uint16_t model;
    int32_t flags;
};
// Shared by the two record builtins and the tests, since a builtin gets nothing but script
// arguments. SetUp empties it before each test.
FieldRecord g_record;
// Bits 1 and 2. Using two bits shows that a flag field behaves as one switch: a nonzero value
// turns both on, and bits outside the mask must survive.
constexpr int FLAG_MASK = 0x6;

// Maps a field type code to the offset of the record's member of that type. The test builtins take
// the code from the script, so one pair of builtins can exercise every type.
int OffsetOf(int type)
{
    switch (type)
    {
    case F_INT:
        return offsetof(FieldRecord, integer);
    case F_SHORT:
        return offsetof(FieldRecord, shortValue);
    case F_BYTE:
        return offsetof(FieldRecord, byteValue);
    case F_FLOAT:
        return offsetof(FieldRecord, floatValue);
    case F_CSTRING:
        return offsetof(FieldRecord, text);
    case F_STRING:
        return offsetof(FieldRecord, string);
    case F_VECTOR:
        return offsetof(FieldRecord, vector);
    case F_ENTITY:
        return offsetof(FieldRecord, entity);
    case F_ENTHANDLE:
        return offsetof(FieldRecord, handle);
    case F_VECTORHACK:
        return offsetof(FieldRecord, yaw);
    case F_OBJECT:
        return offsetof(FieldRecord, object);
    case F_MODEL:
        return offsetof(FieldRecord, model);
    default:
        // Serves the flag type and also the codes that name no type. For those codes the flags
        // member is the place a wrong store would land, which is why the type test checks it once
        // more at its end.
        return offsetof(FieldRecord, flags);
    }
}

// setrecord(type, value) / getrecord(type): the generic setter and getter
// on g_record (flag fields with FLAG_MASK).
void SetRecordBuiltin()
{
    const int type = Scr_ArgInt(0, 0);
    // The 1 is the script argument that holds the value, as argument 0 is the type code. The
    // setter reads that argument itself, so conversion and type errors are the setter's and not
    // the builtin's.
    G_SetFieldFromScript(&g_record, static_cast<ScriptFieldType>(type), OffsetOf(type), 1, FLAG_MASK);
}

// Leaves the value as the builtin's result. A type that cannot be read back gives the script
// undefined, which report then shows.
void GetRecordBuiltin()
{
    const int type = Scr_ArgInt(0, 0);
    G_PushFieldToScript(&g_record, static_cast<ScriptFieldType>(type), OffsetOf(type), FLAG_MASK);
}

// The two argument readers raise a script error for a wrong argument before anything is pushed, so
// the calling script reports nothing in that case.
void ArgEntityBuiltin() { Scr_PushInt(G_EntityNumber(G_ScriptArgEntity(0)), 0); }
void ArgHudElemBuiltin() { Scr_PushInt(G_ScriptArgHudElem(0), 0); }
void MaterialIndexBuiltin() { Scr_PushInt(G_MaterialConfigIndex(Scr_ArgString(0, 0)), 0); }

// Resolves the builtin names that the test scripts use beyond the game's own. The match is exact,
// and a null result says that the name is not one of these; getent and getentarray, which the
// scripts also call, are such names.
void *FieldTestLookup(const char *name, int *developer)
{
    static const struct
    {
        const char *name;
        void (*handler)();
    } builtins[] = {
        {"report", ScriptReport_Builtin},        {"setrecord", SetRecordBuiltin}, {"getrecord", GetRecordBuiltin},
        {"hudelem", ScriptTest_HudElemBuiltin},  {"argentity", ArgEntityBuiltin}, {"arghudelem", ArgHudElemBuiltin},
        {"materialindex", MaterialIndexBuiltin},
    };
    *developer = 0;
    for (const auto &row : builtins)
    {
        if (!std::strcmp(name, row.name))
            return reinterpret_cast<void *>(row.handler);
    }
    return nullptr;
}

// Each function runs with the entity under test as self and passes its findings to report, which
// turns a value into text such as "int 5" or "vector 1 2 3". In named, the early return for
// "health" and "name" is needed because getentarray gives undefined there, which has no elements
// to count or list.
const char SCRIPT[] = R"(
readfields()
{
    report(self.classname);
    report(self.origin);
    report(self.model);
    report(self.spawnflags);
    report(self.target);
    report(self.targetname);
    report(self.script_noteworthy);
    report(self.count);
    report(self.health);
    report(self.dmg);
    report(self.angles);
    report(self.birthtime);
}
writefields()
{
    self.origin = (4, 5, 6);
    self.angles = (0, 90, 0);
    self.health = 75;
    self.count = 3;
    self.targetname = "renamed";
    self.target = undefined;
    self.script_noteworthy = 12;
}
setdmgfloat() { self.dmg = 2.5; }
setclassname() { self.classname = "x"; }
setmodel() { self.model = "x"; }
setspawnflags() { self.spawnflags = 1; }
setbirthtime() { self.birthtime = 1; }
routedclient()
{
    self.probeclient = "stored";
    report(self.probeclient);
}
routedactor()
{
    self.probeactor = "stored";
    report(self.probeactor);
}
routedsentient()
{
    self.probesentient = "stored";
    report(self.probesentient);
}
reporttotal() { report(self.total); }
record(type, value)
{
    setrecord(type, value);
    report(getrecord(type));
}
hudrecord(type, slot)
{
    setrecord(type, hudelem(slot));
    report(getrecord(type));
}
all()
{
    a = getentarray();
    for (i = 0; i < a.size; i++)
        report(a[i]);
}
named(value, key)
{
    a = getentarray(value, key);
    report(a);
    if (key == "health" || key == "name")
        return;
    report(a.size);
    for (i = 0; i < a.size; i++)
        report(a[i]);
}
one(value, key) { report(getent(value, key)); }
argentityof(slot) { report(argentity(hudelem(slot))); }
arghudelemof(value) { report(arghudelem(value)); }
selfarg() { report(argentity(self)); }
material(name) { report(materialindex(name)); }
waitnote()
{
    self waittill("ping", value);
    report(value);
}
answer(value) { return value + self.count; }
waitdeath()
{
    self.mark = 1;
    self waittill("death");
    report("dead");
}
reportmark() { report(self.mark); }
)";

// The script functions whose handles SetUp looks up. A function added to the script must be listed
// here too before a test can start it by name.
const char *const FUNCTIONS[] = {
    "readfields",   "writefields", "setdmgfloat",    "setclassname", "setmodel", "setspawnflags", "setbirthtime",
    "routedclient", "routedactor", "routedsentient", "reporttotal",  "record",   "hudrecord",     "all",
    "named",        "one",         "argentityof",    "arghudelemof", "selfarg",  "material",      "waitnote",
    "waitdeath",    "reportmark",  "answer",
};

// Compiles the script anew for each test and starts its functions on entities. The tests push
// arguments by hand, so what they push must agree with the argument count they pass on.
class GameFieldsTest : public GameCoreTest
{
protected:
    // The order matters: the script file must be written, the builtin lookup installed and the
    // class fields registered before the compile, because the script refers to all of them. A
    // failed assertion here makes the test framework skip the test body, while TearDown still
    // runs.
    void SetUp() override
    {
        GameCoreTest::SetUp();
        g_reports.clear();
        g_record = FieldRecord{};
        ASSERT_TRUE(mod_.Mount("gfields"));
        mod_.Write("gfields.gsc", SCRIPT);
        Scr_CreateLevelObjects(0);
        G_SetTestBuiltinLookups(FieldTestLookup, nullptr);
        Scr_BeginLoadScripts(0, 1);
        GameScriptMod::MakeClassObjects();
        G_RegisterEntityFields();
        // Probes of the client table (its row 1), the actor table (its row 0) and the sentient table (its row 1).
        Scr_AddClassField(SCRIPT_CLASS_ENTITY, "probeclient", FIELD_TABLE_CLIENT + 1, 0);
        // The table constant fills the high bits of the index and the row number the low ones, so
        // their sum names one row of one table. The probe's name is the test's own and need not
        // match the row's.
        Scr_AddClassField(SCRIPT_CLASS_ENTITY, "probeactor", FIELD_TABLE_ACTOR + 0, 0);
        Scr_AddClassField(SCRIPT_CLASS_ENTITY, "probesentient", FIELD_TABLE_SENTIENT + 1, 0);
        ASSERT_NE(Scr_ReadAndCompileScript(0, "gfields"), 0u);
        for (const char *name : FUNCTIONS)
        {
            // A function that is not found gives 0, and the assertion names it, so a misspelt
            // entry stops the test here and not at its first start.
            functions_[name] = Scr_FindScriptFunction(0, "gfields", name);
            ASSERT_NE(functions_[name], 0) << name;
        }
        // The id under which the script's self.total is stored. The notify test needs it to set
        // that field from C++ and have reporttotal find it.
        totalName_ = Scr_CanonicalStringId(0, "total");
        GameScriptMod::EndPass();
        // Runtime errors are reported (on the log channel) and the script goes on.
        Scr_ApplyDeveloperSettings(true, false, false, 0);
    }

    void TearDown() override
    {
        // The developer settings outlive the fixture, so they are switched off here and do not
        // reach the next test. The base fixture goes last because SetUp started it first.
        Scr_ApplyDeveloperSettings(false, false, false, 0);
        mod_.Unmount();
        GameCoreTest::TearDown();
    }

    // Uses at(), which throws for a name missing from the map, where operator[] would quietly
    // insert a 0 handle.
    int Function(const char *name) { return functions_.at(name); }

    // Runs the function on the entity (pushed arguments first, last argument
    // pushed first) and returns what it reported; the printed text goes to *printed.
    std::vector<std::string> Run(gentity *ent, const char *function, int argCount = 0, std::string *printed = nullptr)
    {
        g_reports.clear();
        PrintCapture capture;
        // Releasing the handle does not end a thread that is still waiting: waitnote is started
        // this way and reports later, after its notify.
        Scr_ReleaseThreadHandle(G_StartEntityThread(ent, Function(function), argCount), 0);
        if (printed)
            *printed = capture.Text();
        // Returns a copy, so later runs may clear the shared list. What a waiting thread reports
        // afterwards must be read from g_reports directly.
        return g_reports;
    }

    // Runs the function as Run does, with script errors ending the run (as a
    // developer's server does), and returns the error it raised ("" for none)
    // and in *reports what it reported before.
    std::string RunForError(gentity *ent, const char *function, int argCount = 0, Lines *reports = nullptr)
    {
        g_reports.clear();
        // Differs from the fixture's normal setting in the third switch, which makes a script
        // error end the run instead of being logged and passed over.
        Scr_ApplyDeveloperSettings(true, false, true, 0);
        CapturedError error;
        {
            PrintCapture quiet;
            error = Test_CaptureError(
                [&] { Scr_ReleaseThreadHandle(G_StartEntityThread(ent, Function(function), argCount), 0); });
        }
        // Goes back to the setting that Run depends on. This line is reached after an error as
        // well, because the capture returns the error as a value.
        Scr_ApplyDeveloperSettings(true, false, false, 0);
        if (reports)
            *reports = g_reports;
        return error.message;
    }

    static void PushStrings(const char *first, const char *second)
    {
        // Arguments go on the stack in reverse, so the string pushed last becomes the script's
        // first argument.
        Scr_PushString(second, 0);
        Scr_PushString(first, 0);
    }

    GameScriptMod mod_;
    std::map<std::string, int> functions_;
    uint32_t totalName_ = 0;
};

TEST_F(GameFieldsTest, EveryEntityFieldReadsGenericallyAndTheModelByItsConfigString)
{
    gentity *ent = Entity(120);
    ent->classname = static_cast<uint16_t>(Str("script_model"));
    ent->targetname = static_cast<uint16_t>(Str("door"));
    const float origin[3] = {1, 2, 3};
    const float angles[3] = {0, 45, 10};
    G_SetEntityOrigin(ent, origin);
    G_SetEntityAngles(ent, angles);
    // The field holds an index and the script sees a name: index 300 is read through config string
    // CS_MODELS + 300, hence "tank_body". The target and script_noteworthy fields are left unset,
    // so they read as undefined.
    ent->model = 300;
    SV_SetConfigstring(CS_MODELS + 300, "tank_body");
    ent->spawnflags = 5;
    ent->count = 7;
    ent->health = 90;
    ent->dmg = 11;
    ent->birthtime = 2500;
    EXPECT_EQ(Run(ent, "readfields"),
              (Lines{"string script_model", "vector 1 2 3", "string tank_body", "int 5", "undefined", "string door",
                     "undefined", "int 7", "int 90", "int 11", "vector 0 45 10", "int 2500"}));
}

TEST_F(GameFieldsTest, AssignmentsGoThroughTheRowsSetters)
{
    gentity *ent = Entity(121);
    // The two strings are held by these fields alone. Once writefields has replaced one and
    // cleared the other, a lookup of either text must find nothing.
    ent->target = static_cast<uint16_t>(Str("gone"));
    ent->targetname = static_cast<uint16_t>(Str("before"));
    // A nonzero trajectory type to start from, so that the 0 expected later proves that the origin
    // setter resets it.
    ent->s.lerp.pos.trType = 2;
    // Linked at the world's origin (sent to no client: no map's leafs are
    // needed): the new origin links it again there.
    SV_SetGameEntityArrays(g_entities, level.num_entities, sizeof(gentity), g_clients, sizeof(GameClient));
    ent->r.svFlags = SVF_NOCLIENT;
    for (int k = 0; k < 3; k++)
    {
        // Bounds symmetric about the origin make the centre of the linked box equal the origin,
        // even if linking widens the box evenly. With x at 4 the box runs from -4 to 12, and its
        // centre is 4 again.
        ent->r.mins[k] = -8.0f;
        ent->r.maxs[k] = 8.0f;
    }
    SV_AddEntityToWorld(ent);
    ASSERT_TRUE(ent->r.linked);
    Run(ent, "writefields");
    ExpectVec3Near(ent->r.currentOrigin, 4, 5, 6, "origin");
    ExpectVec3Near(ent->s.lerp.pos.trBase, 4, 5, 6, "trajectory");
    const float linkedCentre[3] = {(ent->r.absmin[0] + ent->r.absmax[0]) / 2, (ent->r.absmin[1] + ent->r.absmax[1]) / 2,
                                   (ent->r.absmin[2] + ent->r.absmax[2]) / 2};
    ExpectVec3Near(linkedCentre, 4, 5, 6, "the bounds it is linked with");
    EXPECT_EQ(ent->s.lerp.pos.trType, 0);
    ExpectVec3Near(ent->r.currentAngles, 0, 90, 0, "angles");
    EXPECT_EQ(ent->health, 75);
    EXPECT_EQ(ent->maxhealth, 75) << "an entity without a client takes it as its maximum health";
    EXPECT_STREQ(Scr_StringText(ent->targetname, 0), "renamed");
    EXPECT_EQ(Scr_FindString("before", 0), 0) << "the old string is released";
    EXPECT_EQ(ent->target, 0) << "undefined clears a script-string field";
    EXPECT_EQ(Scr_FindString("gone", 0), 0);
    // The script assigns the integer 12, and a script-string field keeps it as the text "12".
    EXPECT_STREQ(Scr_StringText(ent->script_noteworthy, 0), "12");
    EXPECT_EQ(ent->count, 3);
    // The generic setter reads the argument of the field's type.
    EXPECT_NE(RunForError(ent, "setdmgfloat").find("type float is not an int"), std::string::npos);
    // The error comes before the store, so the field still has its initial 0 and not a truncated
    // 2.
    EXPECT_EQ(ent->dmg, 0);

    // A player keeps its maximum health and gets the health statistic.
    gentity *player = GamePlayer(2);
    // Set apart from the 75 that the script assigns, so that a maximum overwritten by the health
    // setter would be noticed.
    player->maxhealth = 100;
    Run(player, "writefields");
    EXPECT_EQ(player->health, 75);
    EXPECT_EQ(player->client->ps.stats[0], 75);
    EXPECT_EQ(player->maxhealth, 100);
}

TEST_F(GameFieldsTest, TheReadOnlyFieldsRaiseAndKeepTheirValues)
{
    gentity *ent = Entity(122);
    ent->classname = static_cast<uint16_t>(Str("script_origin"));
    ent->model = 4;
    // The starting values differ from what the scripts assign: 2 and 50 here against 1 there. A
    // store that slipped past the refusal would therefore be seen.
    ent->spawnflags = 2;
    ent->birthtime = 50;
    for (const char *function : {"setclassname", "setmodel", "setspawnflags", "setbirthtime"})
    {
        const std::string error = RunForError(ent, function);
        EXPECT_NE(error.find("Tried to set a read only entity field"), std::string::npos) << function << error;
    }
    EXPECT_STREQ(Scr_StringText(ent->classname, 0), "script_origin");
    EXPECT_EQ(ent->model, 4);
    EXPECT_EQ(ent->spawnflags, 2);
    EXPECT_EQ(ent->birthtime, 50);
}

// An entity without the record of a field's table keeps the value as an
// ordinary variable; one with it hands the field to the table.  The client
// probe is the row "sessionteam", which refuses "stored" and reads the
// client's team; the actor probe is the row "type", which refuses "stored"
// and reads "dog"; the sentient probe is the read-only row "script_owner",
// which reads the record's empty handle as undefined.
TEST_F(GameFieldsTest, AFieldIndexGoesToTheTableOfItsTopBits)
{
    // Zeroed bytes stand in for the real records, as the probes read little from them: a zero type
    // reads as "dog" and a zero handle as undefined.
    uint8_t actorRecord[64] = {};
    uint8_t sentientRecord[64] = {};
    g_clients[5].clientState.team = TEAM_ALLIES;
    const struct
    {
        const char *function;
        bool withRecord;
        const char *expected;
    } cases[] = {
        {"routedclient", false, "string stored"},   {"routedclient", true, "string allies"},
        {"routedactor", false, "string stored"},    {"routedactor", true, "string dog"},
        {"routedsentient", false, "string stored"}, {"routedsentient", true, "undefined"},
    };
    int number = 130;
    for (const auto &c : cases)
    {
        // A fresh entity for each case, so a variable stored by the case without a record cannot
        // be mistaken for the table's answer in the next one.
        gentity *ent = Entity(number++);
        if (c.withRecord)
        {
            // Each entity carries only the record of the table under test.
            if (!std::strcmp(c.function, "routedclient"))
                ent->client = &g_clients[5];
            else if (!std::strcmp(c.function, "routedactor"))
                ent->actor = reinterpret_cast<Actor *>(actorRecord);
            else
                ent->sentient = reinterpret_cast<Sentient *>(sentientRecord);
        }
        // With a record, the assignment raises an error. Run's settings log it and let the script
        // go on to the read, so the expected text is what the table returns and not "stored".
        EXPECT_EQ(Run(ent, c.function), Lines{c.expected}) << c.function << " " << c.withRecord;
        // The pointers lead to this function's local buffers and to a shared client, so they are
        // taken off the entity before the fixture tears it down.
        ent->client = nullptr;
        ent->actor = nullptr;
        ent->sentient = nullptr;
    }
}

TEST_F(GameFieldsTest, TheGenericSetterAndGetterByType)
{
    gentity *self = Entity(140);
    gentity *other = Entity(141);
    // Pushes the value first and the type code last, which makes the type argument 0. Run then
    // starts record with both, and its single report is the value as read back.
    const auto record = [&](int type, auto push) {
        push();
        Scr_PushInt(type, 0);
        return Run(self, "record", 2);
    };
    // The inner lambda copies v, because it is called after the outer one has returned.
    const auto integer = [](int v) { return [v] { Scr_PushInt(v, 0); }; };

    // Too large for 16 bits, so the result shows that the whole 32-bit integer is stored and read.
    EXPECT_EQ(record(F_INT, integer(-70000)), Lines{"int -70000"});
    g_record.byteValue = 0x5A;
    // 70000 - 65536 = 4464 is what the low 16 bits hold.
    EXPECT_EQ(record(F_SHORT, integer(70000)), Lines{"int 4464"}) << "truncated to 16 bits";
    EXPECT_EQ(g_record.byteValue, 0x5A) << "the field after the 16 bits keeps its value";
    // 300 - 256 = 44 remains in the low 8 bits.
    EXPECT_EQ(record(F_BYTE, integer(300)), Lines{"int 44"}) << "truncated to 8 bits";
    EXPECT_EQ(record(F_FLOAT, integer(3)), Lines{"float 3"}) << "an integer is taken as a float";
    EXPECT_EQ(record(F_VECTOR,
                     [] {
                         const float v[3] = {1, 2, 3};
                         Scr_PushVector(v, 0);
                     }),
              Lines{"vector 1 2 3"});
    // The field is a single float: the setter keeps the middle component, 20, and the getter
    // builds a vector around it with zeros on both sides.
    EXPECT_EQ(record(F_VECTORHACK,
                     [] {
                         const float v[3] = {10, 20, 30};
                         Scr_PushVector(v, 0);
                     }),
              Lines{"vector 0 20 0"});
    EXPECT_FLOAT_EQ(g_record.yaw, 20);
    EXPECT_EQ(record(F_STRING, [] { Scr_PushString("kept", 0); }), Lines{"string kept"});
    EXPECT_EQ(record(F_STRING, [] { Scr_PushUndefined(0); }), Lines{"undefined"});
    EXPECT_EQ(g_record.string, 0);

    // Flags: only the row's mask bits move.
    g_record.flags = 0x9;
    // 0x9 is binary 1001 and the mask 0110. The nonzero 5 sets both mask bits, giving 1111 or 0xF,
    // and the getter answers 1 for a set flag, not 5. Assigning 0 then clears both bits and leaves
    // 1001.
    EXPECT_EQ(record(F_FLAGS, integer(5)), Lines{"int 1"});
    EXPECT_EQ(g_record.flags, 0xF);
    EXPECT_EQ(record(F_FLAGS, integer(0)), Lines{"int 0"});
    EXPECT_EQ(g_record.flags, 0x9);

    // Entity pointers and handles: an entity is stored, anything else is null.
    EXPECT_EQ(record(F_ENTITY, [&] { G_PushEntityToScript(other); }), Lines{"entity 141"});
    EXPECT_EQ(g_record.entity, other);
    EXPECT_EQ(record(F_ENTITY, integer(1)), Lines{"undefined"});
    EXPECT_EQ(g_record.entity, nullptr);
    // Stored again first, so that the null found afterwards must have been written by the setter.
    g_record.entity = other;
    // The script's hudelem turns slot 7 into an object, so the setter receives an object of the
    // wrong class and not a plain integer as above.
    Scr_PushInt(7, 0);
    Scr_PushInt(F_ENTITY, 0);
    EXPECT_EQ(Run(self, "hudrecord", 2), Lines{"undefined"}) << "a hud element is not an entity";
    EXPECT_EQ(g_record.entity, nullptr);
    EXPECT_EQ(record(F_ENTHANDLE, [&] { G_PushEntityToScript(other); }), Lines{"entity 141"});
    EXPECT_EQ(EntHandle_Target(g_record.handle), other);
    EXPECT_EQ(record(F_ENTHANDLE, [] { Scr_PushString("x", 0); }), Lines{"undefined"});
    EXPECT_EQ(g_record.handle.number, 0);

    // Not settable: the character array, the object and the model index.
    std::strcpy(g_record.text, "inside");
    // The setter leaves the array alone, so the getter still finds the text put there from C++.
    EXPECT_EQ(record(F_CSTRING, integer(1)), Lines{"string inside"});
    g_record.model = 2;
    SV_SetConfigstring(CS_MODELS + 2, "crate");
    EXPECT_EQ(record(F_MODEL, integer(1)), Lines{"string crate"});
    EXPECT_EQ(record(F_OBJECT, integer(1)), Lines{"undefined"});
    // Codes 12 and 14 name no type.
    for (int code : {12, 14})
        EXPECT_EQ(record(code, integer(1)), Lines{"undefined"}) << code;
    EXPECT_EQ(g_record.flags, 0x9);
}

TEST_F(GameFieldsTest, GetEntArrayWithoutArgumentsListsEveryEntityInUse)
{
    GamePlayer(0);
    GamePlayer(3);
    Entity(90);
    Entity(150);
    // Below the entity count but not in use, so the search must skip it. Entity 300 is the
    // opposite case: in use, but beyond the count.
    g_entities[151].r.inUse = 0;
    level.num_entities = 200;
    g_entities[300].r.inUse = 1;  // at or above the entity count: not searched
    EXPECT_EQ(Run(g_entities + 90, "all"), (Lines{"entity 0", "entity 3", "entity 90", "entity 150"}));
}

TEST_F(GameFieldsTest, GetEntArrayAndGetEntSearchAScriptStringField)
{
    const uint16_t door = static_cast<uint16_t>(Str("door"));
    gentity *a = Entity(95);
    gentity *b = Entity(110);
    gentity *c = Entity(111);
    a->targetname = door;
    b->targetname = door;
    // Differs from the other name by case alone. Values are compared exactly, so "Door" finds just
    // this entity, while the field name is matched without regard to case, as "TargetName" shows.
    c->targetname = static_cast<uint16_t>(Str("Door"));
    c->classname = static_cast<uint16_t>(Str("script_model"));
    // Makes the search for "1" in health meaningful: an entity with that value exists, yet the
    // result is undefined because the field holds no script string.
    a->health = 1;
    g_entities[112].targetname = door;  // not in use

    const struct
    {
        const char *value;
        const char *key;
        Lines expected;
    } arrays[] = {
        {"door", "targetname", {"array", "int 2", "entity 95", "entity 110"}},
        {"door", "TargetName", {"array", "int 2", "entity 95", "entity 110"}},
        {"Door", "targetname", {"array", "int 1", "entity 111"}},
        {"script_model", "classname", {"array", "int 1", "entity 111"}},
        {"nothing", "target", {"array", "int 0"}},
        {"1", "health", {"undefined"}},
        {"door", "name", {"undefined"}},
    };
    for (const auto &t : arrays)
    {
        PushStrings(t.value, t.key);
        EXPECT_EQ(Run(a, "named", 2), t.expected) << t.value << " " << t.key;
    }

    PushStrings("Door", "targetname");
    EXPECT_EQ(Run(a, "one", 2), Lines{"entity 111"});
    PushStrings("window", "targetname");
    EXPECT_EQ(Run(a, "one", 2), Lines{"undefined"});
    PushStrings("door", "health");
    EXPECT_EQ(Run(a, "one", 2), Lines{"undefined"});
    PushStrings("door", "targetname");
    Lines reports;
    // Entities 95 and 110 both match, and getent raises an error instead of choosing one. The run
    // ends before report is reached, so the report list must be empty.
    const std::string error = RunForError(a, "one", 2, &reports);
    EXPECT_NE(error.find("getent used with more than one entity"), std::string::npos) << error;
    EXPECT_EQ(reports, Lines{});
}

TEST_F(GameFieldsTest, TheArgumentReadersRefuseTheOtherClass)
{
    gentity *ent = Entity(100);
    EXPECT_EQ(Run(ent, "selfarg"), Lines{"int 100"});
    // The slot of a hud element, which the script turns into an object before handing it to the
    // entity reader. The error is about the class of the object; the plain integer further down
    // fails on its type instead.
    Scr_PushInt(3, 0);
    EXPECT_NE(RunForError(ent, "argentityof", 1).find("not an entity"), std::string::npos);
    G_PushEntityToScript(ent);
    EXPECT_NE(RunForError(ent, "arghudelemof", 1).find("not a hudelem"), std::string::npos);
    Scr_PushInt(4, 0);
    EXPECT_NE(RunForError(ent, "arghudelemof", 1).find("type int is not an entity"), std::string::npos);
}

// A material name longer than the 63 characters its working copy holds is
// the calling script's error, as is an unknown name after the level started.
TEST_F(GameFieldsTest, MaterialNamesTheTableCannotHoldAreScriptErrors)
{
    gentity *ent = Entity(103);
    // While the level is initializing, an unknown material is given a new index. This first one
    // gets 1, and the same name must still give 1 after the phase is over.
    level.initializing = 1;
    const std::string longest(63, 'q');
    Scr_PushString(longest.c_str(), 0);
    EXPECT_EQ(Run(ent, "material", 1), Lines{"int 1"});
    level.initializing = 0;
    Scr_PushString(longest.c_str(), 0);
    EXPECT_EQ(Run(ent, "material", 1), Lines{"int 1"});

    // One character over the limit. The message quotes the first 63 and adds "...", which is why
    // the expected text is built from the longest valid name.
    const std::string tooLong(64, 'q');
    Scr_PushString(tooLong.c_str(), 0);
    Lines reports;
    const std::string error = RunForError(ent, "material", 1, &reports);
    EXPECT_NE(error.find("material name '" + longest + "...' is longer than 63 characters"), std::string::npos)
        << error;
    EXPECT_EQ(reports, Lines{});
    Scr_PushString("Unknown_Shader", 0);
    // The message has the name in lower case although the script passed capitals, so the name is
    // lowered before it is looked up.
    EXPECT_NE(RunForError(ent, "material", 1).find("material \"unknown_shader\" not precached"), std::string::npos);
}

TEST_F(GameFieldsTest, NotifyCallScriptFieldsCopyAndRelease)
{
    gentity *ent = Entity(101);
    ent->count = 4;
    EXPECT_EQ(Run(ent, "waitnote"), Lines{});
    // The notify's argument is pushed before the notify and counted by its last parameter. It
    // reaches the script as the value of waittill, and the report is read from g_reports because
    // Run would clear the list.
    Scr_PushInt(9, 0);
    G_NotifyEntity(ent, Str("ping"), 1);
    Scr_RunWaitingThreads(0);
    EXPECT_EQ(g_reports, Lines{"int 9"});

    // A call leaves its result on the stack; a script field takes the top value.
    Scr_PushInt(10, 0);
    // The function adds self.count to its argument, 10 + 4 = 14. The next line must follow
    // directly, since it takes its value from the top of the stack.
    G_CallEntityFunction(ent, Function("answer"), 1);
    G_SetEntityScriptField(ent, totalName_);
    EXPECT_EQ(Run(ent, "reporttotal"), Lines{"int 14"});

    // A spawner's field values and script fields go to what it spawns.
    gentity *copy = Entity(102);
    ent->classname = static_cast<uint16_t>(Str("spawner"));
    ent->model = 6;
    const float origin[3] = {7, 8, 9};
    G_SetEntityOrigin(ent, origin);
    copy->targetname = static_cast<uint16_t>(Str("old"));
    // Copies the fields of the entity table, empty ones included, so the copy's "old" name is
    // overwritten by the spawner's missing one. Variables such as total live on the script object
    // and need the separate call after this.
    G_CopyEntityFieldValues(copy, ent);
    G_CopyEntityScriptFields(copy, ent);
    EXPECT_EQ(copy->classname, ent->classname);
    EXPECT_EQ(copy->targetname, 0);
    EXPECT_EQ(Scr_FindString("old", 0), 0) << "the overwritten string is released";
    EXPECT_EQ(copy->count, 4);
    EXPECT_EQ(copy->model, 6);
    ExpectVec3Near(copy->r.currentOrigin, 7, 8, 9, "origin");
    EXPECT_EQ(Run(copy, "reporttotal"), Lines{"int 14"});

    // Releasing the spawner keeps the copy's references.
    ent->attachedModels[3] = 5;
    ent->attachedTags[3] = static_cast<uint16_t>(Str("tag_released"));
    G_ReleaseEntityScriptState(ent);
    EXPECT_EQ(ent->classname, 0);
    EXPECT_EQ(ent->attachedModels[3], 0);
    EXPECT_EQ(ent->attachedTags[3], 0);
    EXPECT_EQ(Scr_FindString("tag_released", 0), 0);
    // The copy holds its own reference to the string, so the text outlives the spawner's release.
    EXPECT_STREQ(Scr_StringText(copy->classname, 0), "spawner");
    EXPECT_EQ(Run(ent, "reporttotal"), Lines{"undefined"}) << "the entity has a new script object";
}
TEST_F(GameFieldsTest, AFreedHudElementHearsDeathAndLosesItsObject)
{
    const int slot = 12;
    g_reports.clear();
    // A hud element is not a gentity, so its thread is started by slot number and class and not
    // through Run. The thread sets mark on the object and then waits for "death".
    Scr_ReleaseThreadHandle(Scr_StartEntityThread(0, slot, SCRIPT_CLASS_HUDELEM, Function("waitdeath"), 0, 0), 0);
    EXPECT_EQ(g_reports, Lines{});
    // Freeing the object notifies "death", and the waiting thread must still get to report after
    // the object has been taken from the slot.
    G_FreeHudElemScriptObject(slot);
    Scr_RunWaitingThreads(0);
    EXPECT_EQ(g_reports, Lines{"string dead"});
    g_reports.clear();
    // Starting a thread on the same slot needs a script object again. Reading mark as undefined
    // shows that it is a new one.
    Scr_ReleaseThreadHandle(Scr_StartEntityThread(0, slot, SCRIPT_CLASS_HUDELEM, Function("reportmark"), 0, 0), 0);
    EXPECT_EQ(g_reports, Lines{"undefined"}) << "a new object without the old one's fields";
}
}  // namespace
