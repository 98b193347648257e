// Script movers: the three-phase move formulas (with the sub-millisecond
// phases folded away), the spawn functions, the mover methods and their
// errors as scripts call them, and movers run by the game frame in a small
// map: a lift that carries a standing player and notifies "movedone" on
// time, a door held by a player it cannot push (and "movedone" late by the
// time held), and a crushing door that hurts the player with MOD_CRUSH.
#include "tests/game/g_core_fixture.h"
#include "tests/game/g_script_notes.h"

#include "collision/collision.h"
#include "filesystem/filesystem.h"
#include "game/g_scr_local.h"
#include "game/g_entity_local.h"
#include "game/g_level_local.h"
#include "game/g_combat_local.h"
#include "playersim/bg_weapons.h"
#include "playersim/playersim.h"
#include "tests/support/error_capture.h"
#include "tests/support/server_process.h"
#include "tools/writers/bsp_writer.h"
#include "universal/com_math.h"

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace
{
const char *const kDogs[] = {"dog_combat", "dog_death", "dog_init", "dog_pain", "dog_move", "dog_stop", "dog_flashed"};

// What a test asks the connect callback to do with its entity (self).
struct ScriptAction
{
    const char *kind;
    const char *statement;
};
const ScriptAction kActions[] = {
    {"lift", "self moveto((0, 0, 64), 1); self waittill(\"movedone\"); note(\"movedone\", self);"},
    {"down", "self movez(-100, 0.5); self waittill(\"movedone\"); note(\"movedone\", self);"},
    {"vibratedown", "self vibrate((0, 1, 0), 0, 0.5, 5); self movez(-100, 0.5);"},
    {"turn", "self rotateyaw(90, 1);"},
    {"tiny", "self movez(10, 0.0005);"},
    {"launch", "self physicslaunch((1, 2, 3), (4, 5, 6));"},
    {"launch1", "self physicslaunch((1, 2, 3));"},
    {"fall", "self movegravity((100, 0, 0), 0.5); self waittill(\"movedone\"); note(\"movedone\", self);"},
    {"stretch", "self movez(10, 1, 0.5, 0.5000004);"},
    {"spin", "self rotatevelocity((270, -90, 0), 1); self waittill(\"rotatedone\"); note(\"rotatedone\", self);"},
    {"wrapyaw", "self rotateto((0, 10, 0), 1);"},
    {"twoturns", "self rotateyaw(720, 2);"},
    {"notsolid", "self notsolid();"},
    {"solid", "self solid();"},
    {"candamage", "self setcandamage(1);"},
    {"vibrate", "self vibrate((0, 1, 0), 5, 0.5, 1);"},
    {"zerotime", "self moveto((0, 0, 1), 0);"},
    {"negaccel", "self movez(10, 1, -1);"},
    {"negdecel", "self movez(10, 1, 0, -1);"},
    {"toolong", "self movez(10, 1, 0.6, 0.41);"},
    {"vibrate3", "self vibrate((0, 1, 0), 5, 0.5);"},
    {"vibratefast", "self vibrate((0, 1, 0), 5, 0.0005, 1);"},
    {"candamage0", "self setcandamage();"},
};

std::string CallbackSetup()
{
    std::string connect = "CodeCallback_PlayerConnect() { kind = testarg(0);";
    for (const ScriptAction &action : kActions)
        connect += std::string(" if (kind == \"") + action.kind + "\") { " + action.statement + " }";
    connect += " }\n";
    return "CodeCallback_StartGameType() {}\n" + connect +
           "CodeCallback_PlayerDisconnect() {}\n"
           "CodeCallback_PlayerDamage(a, b, c, d, e, f, g, h, i, j) { note(\"PlayerDamage\", self, a, b, c, d, e); }\n"
           "CodeCallback_PlayerKilled(a, b, c, d, e, f, g, h, i) {}\n"
           "CodeCallback_PlayerLastStand(a, b, c, d, e, f, g, h, i) {}\n"
           "CodeCallback_ActorDamage(a, b, c, d, e, f, g, h, i, j) {}\n"
           "CodeCallback_ActorKilled(a, b, c, d, e, f, g, h) {}\n"
           "CodeCallback_VehicleDamage(a, b, c, d, e, f, g, h, i, j, k, l, m) {}\n"
           "CodeCallback_VehicleRadiusDamage(a, b, c, d, e, f, g, h, i, j, k, l, m) {}\n";
}

std::string g_action;

// A note with the level time last ("@<time>").
void NoteBuiltin()
{
    ScriptNote_Builtin();
    g_notes.back() += " @" + std::to_string(level.time);
}

void TestArgBuiltin() { Scr_PushString(g_action.c_str(), 0); }

void *FunctionLookup(const char *name, int *developer)
{
    *developer = 0;
    if (!std::strcmp(name, "note"))
        return reinterpret_cast<void *>(&NoteBuiltin);
    if (!std::strcmp(name, "testarg"))
        return reinterpret_cast<void *>(&TestArgBuiltin);
    return nullptr;
}

// The box room (-256..256 across, 0..256 high) with a lift slab (*1), a
// door above the floor (*2) and the same door again (*3).
TestBspMap MoverRoom()
{
    TestBspMap room = TestBsp_BoxRoom();
    room.brushes.push_back({{100, -32, 0}, {164, 32, 8}, 0, {}, 1});
    room.brushes.push_back({{-132, -32, 100}, {-68, 32, 116}, 0, {}, 2});
    room.brushes.push_back({{-132, -32, 100}, {-68, 32, 116}, 0, {}, 3});
    room.submodelCount = 3;
    return room;
}

const char kEntities[] = "{\n\"classname\" \"worldspawn\"\n}\n"
                         "{\n\"classname\" \"script_brushmodel\"\n\"targetname\" \"lift\"\n\"model\" \"*1\"\n}\n"
                         "{\n\"classname\" \"script_brushmodel\"\n\"targetname\" \"door\"\n\"model\" \"*2\"\n}\n"
                         "{\n\"classname\" \"script_brushmodel\"\n\"targetname\" \"crusher\"\n\"model\" \"*3\"\n}\n"
                         "{\n\"classname\" \"script_brushmodel\"\n\"targetname\" \"broken\"\n\"model\" \"*9\"\n"
                         "\"origin\" \"1 2 3\"\n}\n"
                         "{\n\"classname\" \"script_origin\"\n\"targetname\" \"point\"\n\"origin\" \"0 0 50\"\n}\n"
                         "{\n\"classname\" \"script_model\"\n\"targetname\" \"model\"\n\"origin\" \"0 0 50\"\n"
                         "\"spawnflags\" \"1\"\n}\n";

class MoverTest : public GameCoreTest
{
protected:
    void SetUp() override
    {
        GameCoreTest::SetUp();
        base_ = MakeTempFolder("gmoverbase");
        home_ = MakeTempFolder("gmoverhome");
        g_notes.clear();
        savedCount_ = bg_weaponDefCount;
        std::memcpy(saved_, bg_weaponDefs, sizeof(saved_));
        slot0_ = *BG_BuildDefaultWeaponDef();
        slot0_.name = "defaultweapon_mp";
        bg_weaponDefs[0] = &slot0_;
        bg_weaponDefCount = 0;
        G_SetTestBuiltinLookups(FunctionLookup, nullptr);
        Dvar_AssignText(g_gametype, "tdm");
        Dvar_AssignInt(g_connectpaths, 0);
        mapname_ =
            Dvar_DeclareString("mapname", "", DVAR_FLAG_SERVER_INFO | DVAR_FLAG_READ_ONLY, "The current map name");
        Dvar_AssignText(mapname_, "mp_mover");
        LoadScripts();
        LoadClipMap("maps/mp/mp_mover.mapbsp");
        SV_SetGameEntityArrays(g_entities, level.num_entities, sizeof(gentity), g_clients, sizeof(GameClient));
        level.time = 10000;
        level.previousTime = 9950;
    }

    void TearDown() override
    {
        UnlinkAllEntities();
        CM_ResetClipMap();
        Scr_ApplyDeveloperSettings(false, false, false, 0);
        Scr_StopInstance(0, true);
        G_FreeClassObjects(0);
        Scr_UnloadAllScripts(0);
        Scr_InitInstanceVM(0);
        G_SetTestBuiltinLookups(nullptr, nullptr);
        G_SetEntityStringCursor(nullptr);
        Dvar_AssignText(mapname_, "");
        if (FS_Initialized())
            FS_ShutdownSearchPath();
        RemoveTree(base_);
        RemoveTree(home_);
        std::memcpy(bg_weaponDefs, saved_, sizeof(saved_));
        bg_weaponDefCount = savedCount_;
        GameCoreTest::TearDown();
    }

    void LoadScripts()
    {
        std::vector<ZipTestMember> files = {
            {"corescripts/delete.gsc", "main() {}\n"},
            {"corescripts/struct.gsc", "initstructs() {} createstruct() {}\n"},
            {"maps/mp/gametypes/tdm.gsc", "main() {}\n"},
            {"maps/mp/gametypes/tdm.txt", "\"Team Deathmatch\" team\n"},
            {"maps/mp/gametypes/_callbacksetup.gsc", CallbackSetup()},
            {"info/mp_lochit_dmgtable", "LOCDMGTABLE\n\\head\\1"},
        };
        for (const char *dog : kDogs)
            files.push_back({std::string("maps/mp/animscripts/") + dog + ".gsc", "main() {}\n"});
        TestBspMap map = MoverRoom();
        map.entities = kEntities;
        const Bytes bytes = TestBsp_BuildFile(map);
        files.push_back({"maps/mp/mp_mover.mapbsp", std::string(bytes.begin(), bytes.end())});
        ASSERT_TRUE(TestFs_WriteMinimalBase(base_, files));
        PrintCapture quiet;
        TestFs_Start(base_, home_);
        G_BuildGameTypeList();
        const CapturedError loadError = Test_CaptureError([] { G_LoadLevelScripts(0); });
        ASSERT_FALSE(loadError.raised) << loadError.message;
        Scr_CreateLevelObjects(0);
        G_LoadLocationDamageTable();
    }

    // Spawns the map's entities as a level start does; what was printed.
    static std::string SpawnMap()
    {
        SV_SetGameEntityArrays(g_entities, level.num_entities, sizeof(gentity), g_clients, sizeof(GameClient));
        level.initializing = 1;
        G_ResetEntityStringCursor();
        PrintCapture capture;
        const CapturedError raised = Test_CaptureError([] { SpawnEntities(); });
        level.initializing = 0;
        SV_SetGameEntityArrays(g_entities, level.num_entities, sizeof(gentity), g_clients, sizeof(GameClient));
        EXPECT_FALSE(raised.raised) << raised.message;
        return capture.Text();
    }

    // Runs the action on the entity with script errors raised as a
    // developer's server raises them; the error ("" for none).
    static std::string Act(gentity *ent, const char *kind)
    {
        g_action = kind;
        Scr_ApplyDeveloperSettings(true, false, true, 0);
        CapturedError error;
        {
            PrintCapture quiet;
            error = Test_CaptureError([ent] { G_RunPlayerConnectCallback(ent); });
        }
        Scr_ApplyDeveloperSettings(false, false, false, 0);
        // A drop error's recovery forgets the arrays.
        SV_SetGameEntityArrays(g_entities, level.num_entities, sizeof(gentity), g_clients, sizeof(GameClient));
        return error.raised ? error.message : "";
    }

    // A connected, playing player standing at the point.
    static gentity *Player(int number, float x, float y, float z)
    {
        gentity *ent = PlayingPlayer(number);
        Place(ent, x, y, z);
        return ent;
    }

    static void Place(gentity *ent, float x, float y, float z)
    {
        if (ent->r.linked)
            SV_RemoveEntityFromWorld(ent);
        const float origin[3] = {x, y, z};
        Math_CopyVec3(origin, ent->client->ps.origin);
        Math_CopyVec3(origin, ent->r.currentOrigin);
        ent->r.contents = 0x2000000;
        SV_AddEntityToWorld(ent);
    }

    static void StandOn(gentity *player, const gentity *ground)
    {
        player->s.groundEntityNum = ground->s.number;
        player->client->ps.groundEntityNum = ground->s.number;
    }

    // The next game frame; threads its notifications woke run at its time.
    static void NextFrame()
    {
        Frame(level.time + 50);
        Scr_RunWaitingThreads(0);
    }

    std::string base_;
    std::string home_;
    const DvarRecord *mapname_ = nullptr;
    WeaponDef slot0_{};
    WeaponDef *saved_[MAX_WEAPON_DEFS]{};
    uint32_t savedCount_ = 0;
};

// One phase as the set-up or the phase advance leaves it: its trajectory
// type, its length and where it ends (x; the move runs along x).
struct Phase
{
    int type;
    int durationMs;
    float endX;
};

TEST_F(GameCoreTest, MovePhasesFollowTheAccelerationConstantAndDecelerationFormulas)
{
    struct Case
    {
        float total, accel, decel;
        std::vector<Phase> phases;
    };
    // 300 units along x.  With accel A and decel D in total T the constant
    // speed is v = 2 * 300 / (2T - A - D); accelerating for A covers v A / 2.
    const Case cases[] = {
        // v = 200: 50 while accelerating, 200 at speed, 50 slowing down.
        {2.0f, 0.5f, 0.5f, {{6, 500, 50.0f}, {3, 1000, 250.0f}, {7, 500, 300.0f}}},
        // No constant phase: straight from accelerating (v = 300) to slowing.
        {2.0f, 1.0f, 1.0f, {{6, 1000, 150.0f}, {7, 1000, 300.0f}}},
        {2.0f, 0.0f, 0.0f, {{3, 2000, 300.0f}}},
        // Decel only: v = 600 / 3.5 = 171.4286, 1.5 s at speed.
        {2.0f, 0.0f, 0.5f, {{3, 1500, 257.1429f}, {7, 500, 300.0f}}},
        // Decel over the whole time: one decelerating phase from v = 300.
        {2.0f, 0.0f, 2.0f, {{7, 2000, 300.0f}}},
        // Phases under a millisecond are folded into the constant phase.
        {1.0f, 0.0004f, 0.0004f, {{3, 1000, 300.0f}}},
        // A constant phase under a millisecond is left out: v = 600 / 1.0004
        // = 599.76; it would have lasted 0 ms.
        {1.0f, 0.5f, 0.4996f, {{6, 500, 149.94f}, {7, 499, 299.82f}}},
        {1.0f, 0.0f, 0.9996f, {{7, 999, 299.58f}}},
        // The shortest total.
        {0.001f, 0.0f, 0.0f, {{3, 1, 300.0f}}},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.total << " " << c.accel << " " << c.decel);
        gentity *ent = Entity(100);
        std::memset(ent, 0, sizeof(*ent));
        level.time = 1000;
        const float end[3] = {300.0f, 0.0f, 0.0f};
        float start[3] = {0.0f, 0.0f, 0.0f};
        Trajectory &tr = ent->s.lerp.pos;
        const MoverPhaseSet set = ScriptMover_MoveSet(ent);
        ScriptMover_SetupMove(&tr, end, c.total, c.accel, c.decel, start, set);
        bool done = false;
        for (size_t i = 0; i < c.phases.size(); i++)
        {
            SCOPED_TRACE(i);
            ASSERT_FALSE(done);
            EXPECT_EQ(tr.trType, c.phases[i].type);
            EXPECT_EQ(tr.trTime, level.time);
            EXPECT_EQ(tr.trDuration, c.phases[i].durationMs);
            level.time = tr.trTime + tr.trDuration;
            float at[3];
            BG_EvaluateTrajectory(&tr, level.time, at);
            EXPECT_NEAR(at[0], c.phases[i].endX, 0.05f);
            EXPECT_TRUE(std::isfinite(at[0]) && std::isfinite(at[1]) && std::isfinite(at[2]));
            done = ScriptMover_AdvancePhase(&tr, set);
        }
        EXPECT_TRUE(done);
        EXPECT_EQ(tr.trType, 0);
        EXPECT_EQ(tr.trBase[0], 300.0f);
    }
}

TEST_F(GameCoreTest, AGravityMoveStopsWhereItIsAndANewMoveStartsFromTheRunningOne)
{
    gentity *ent = Entity(100);
    std::memset(ent, 0, sizeof(*ent));
    level.time = 1000;
    const float velocity[3] = {100.0f, 0.0f, 0.0f};
    ScriptMover_MoveGravity(ent, velocity, 0.5f);
    EXPECT_EQ(ent->s.lerp.pos.trType, 5);
    EXPECT_EQ(ent->s.lerp.pos.trDuration, 500);
    level.time = 1500;
    EXPECT_TRUE(ScriptMover_AdvancePhase(&ent->s.lerp.pos, ScriptMover_MoveSet(ent)));
    // 0.5 s at 100 units/s, and 400 x 0.25 units fallen.
    EXPECT_FLOAT_EQ(ent->s.lerp.pos.trBase[0], 50.0f);
    EXPECT_FLOAT_EQ(ent->s.lerp.pos.trBase[2], -100.0f);

    // Half way through a 2 s move to x = 200 the new move starts at x = 100.
    ent->s.lerp.pos = {};
    float origin[3] = {0.0f, 0.0f, 0.0f};
    const float first[3] = {200.0f, 0.0f, 0.0f};
    ScriptMover_SetupMove(&ent->s.lerp.pos, first, 2.0f, 0.0f, 0.0f, origin, ScriptMover_MoveSet(ent));
    level.time += 1000;
    const float second[3] = {100.0f, 100.0f, 0.0f};
    ScriptMover_SetupMove(&ent->s.lerp.pos, second, 1.0f, 0.0f, 0.0f, origin, ScriptMover_MoveSet(ent));
    EXPECT_FLOAT_EQ(ent->s.lerp.pos.trBase[0], 100.0f);
}

TEST_F(MoverTest, TheSpawnFunctionsMakeMoversOfEachClassname)
{
    const std::string printed = SpawnMap();
    EXPECT_NE(printed.find("Killing script_brushmodel at (1.000000 2.000000 3.000000) because the brush model is "
                           "invalid.\n"),
              std::string::npos)
        << printed;
    EXPECT_EQ(Named("broken"), nullptr);
    struct Case
    {
        const char *name;
        int handler;
        int contents;
        int svFlags;
        int flags;
    };
    const Case cases[] = {
        {"lift", 8, 1, 0, 0x1000},
        {"point", 8, 0, 1, 0x1000},
        {"model", 9, 0x2080, 4, 0x1000 | 0x20000800},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        const gentity *ent = Named(c.name);
        ASSERT_NE(ent, nullptr);
        EXPECT_EQ(ent->s.eType, ET_SCRIPTMOVER);
        EXPECT_EQ(ent->handler, c.handler);
        EXPECT_EQ(ent->r.contents, c.contents);
        EXPECT_EQ(ent->r.svFlags, c.svFlags);
        EXPECT_EQ(ent->flags, c.flags);
        EXPECT_TRUE(ent->s.lerp.eFlags & 0x10);
        EXPECT_TRUE(ent->r.linked);
        EXPECT_EQ(ent->s.lerp.pos.trType, 0);
        EXPECT_EQ(ent->s.lerp.apos.trType, 0);
    }
    // A script_model without a model instance keeps the smallest bounds.
    const gentity *model = Named("model");
    EXPECT_EQ(model->r.mins[0], -4.0f);
    EXPECT_EQ(model->r.mins[2], 0.0f);
    EXPECT_EQ(model->r.maxs[1], 4.0f);
    EXPECT_EQ(model->r.maxs[2], 10.0f);
}

TEST_F(MoverTest, MethodsReportBadTimesAndArgumentsAsScriptErrors)
{
    SpawnMap();
    gentity *lift = Named("lift");
    const struct
    {
        const char *kind;
        const char *error;
    } cases[] = {
        {"zerotime", "total time must be positive"},
        {"negaccel", "accel time must be nonnegative"},
        {"negdecel", "decel time must be nonnegative"},
        {"toolong", "accel time plus decel time is greater than total time"},
        {"vibrate3", "illegal call to vibrate()"},
        {"vibratefast", "period must be at least 0.001 seconds"},
        {"candamage0", "illegal call to setcandamage()"},
    };
    for (const auto &c : cases)
    {
        const std::string error = Act(lift, c.kind);
        EXPECT_NE(error.find(c.error), std::string::npos) << c.kind << ": " << error;
        // The error comes before the set-up: the lift stays at rest.
        EXPECT_EQ(lift->s.lerp.pos.trType, 0) << c.kind;
        EXPECT_EQ(lift->s.lerp.apos.trType, 0) << c.kind;
    }
    // Only movers take the moves; setcandamage takes any entity.
    gentity *player = Player(0, 0, 0, 0.125f);
    EXPECT_NE(Act(player, "tiny").find("entity 0 is not a script_brushmodel, script_model, script_origin, or light"),
              std::string::npos);
    EXPECT_EQ(Act(player, "candamage"), "");
    EXPECT_EQ(player->takedamage, 1);
}

TEST_F(MoverTest, MoveTimesAreClampedAndStretchedAndRotationsTakeTheirWay)
{
    SpawnMap();
    gentity *lift = Named("lift");
    // A total under a millisecond is one millisecond.
    ASSERT_EQ(Act(lift, "tiny"), "");
    EXPECT_EQ(lift->s.lerp.pos.trType, 3);
    EXPECT_EQ(lift->s.lerp.pos.trDuration, 1);
    EXPECT_FLOAT_EQ(lift->s.lerp.pos.trDelta[2], 10000.0f);

    // Accel plus decel over the total by less than the stretch is allowed.
    // The stretched total leaves no constant phase of negative length.
    ASSERT_EQ(Act(lift, "stretch"), "");
    EXPECT_EQ(lift->s.lerp.pos.trType, 6);
    EXPECT_EQ(lift->s.lerp.pos.trDuration, 500);
    EXPECT_GE(lift->moverMidTime, 0.0f);

    // From yaw 350 to yaw 10 forward through 360; rotateyaw does not wrap.
    gentity *point = Named("point");
    point->r.currentAngles[1] = 350.0f;
    ASSERT_EQ(Act(point, "wrapyaw"), "");
    EXPECT_FLOAT_EQ(point->rotatorPos3[1], 370.0f);
    point->s.lerp.apos = {};
    point->r.currentAngles[1] = 0.0f;
    ASSERT_EQ(Act(point, "twoturns"), "");
    EXPECT_FLOAT_EQ(point->rotatorPos3[1], 720.0f);

    // vibrate: a sine rotation of the whole time plus a period, not relinked.
    point->s.lerp.apos = {};
    point->r.currentAngles[1] = 0.0f;
    ASSERT_EQ(Act(point, "vibrate"), "");
    EXPECT_EQ(point->s.lerp.apos.trType, 4);
    EXPECT_EQ(point->s.lerp.apos.trDuration, 500);
    EXPECT_EQ(point->s.lerp.apos.trTime, level.time + 1000);
    // Direction y is the left axis at yaw 0: the roll swings by -5.
    EXPECT_NEAR(point->s.lerp.apos.trDelta[0], 0.0f, 1e-5f);
    EXPECT_NEAR(point->s.lerp.apos.trDelta[2], -5.0f, 1e-5f);
}

TEST_F(MoverTest, PhysicslaunchHandsBothTrajectoriesToThePhysicsStep)
{
    SpawnMap();
    gentity *point = Named("point");
    EXPECT_NE(Act(point, "launch1"), "");
    EXPECT_EQ(point->s.lerp.pos.trType, 0);
    for (int launch = 0; launch < 2; launch++)
    {
        ASSERT_EQ(Act(point, "launch"), "");
        EXPECT_EQ(point->s.lerp.pos.trType, 8);
        EXPECT_EQ(point->s.lerp.apos.trType, 8);
        // A second launch before the physics step took the first is counted.
        EXPECT_EQ(point->s.lerp.pos.trDuration, launch);
        EXPECT_EQ(point->s.lerp.pos.trTime, level.time);
        EXPECT_EQ(point->s.lerp.pos.trDelta[2], 3.0f);
        EXPECT_EQ(point->s.lerp.apos.trDelta[0], 4.0f);
        EXPECT_EQ(point->s.lerp.pos.trBase[2], 50.0f);
    }
    // The next frame's mover run hands the launched entity to the physics
    // step, which tries to make its body (a script origin has no model to
    // make one of, so it is marked as failed and not tried again).
    EXPECT_EQ(point->physicsBody, 0);
    NextFrame();
    EXPECT_EQ(point->physicsBody, -1);
}

TEST_F(MoverTest, AGravityMoveFallsAndStopsWhereItIsWithMovedone)
{
    SpawnMap();
    gentity *point = Named("point");
    ASSERT_EQ(Act(point, "fall"), "");
    const int start = level.time;
    for (int frame = 0; frame < 11; frame++)
        NextFrame();
    // 0.5 s at 100 units/s across, 400 x 0.25 units down.
    EXPECT_EQ(ScriptNotes_StartingWith("movedone"),
              std::vector<std::string>{"movedone " + ScriptNote_Entity(point) + " @" + std::to_string(start + 500)});
    EXPECT_FLOAT_EQ(point->r.currentOrigin[0], 50.0f);
    EXPECT_FLOAT_EQ(point->r.currentOrigin[2], -50.0f);
    EXPECT_EQ(point->s.lerp.pos.trType, 0);
}

TEST_F(MoverTest, SolidAndNotsolidSetTheContentsByClassname)
{
    SpawnMap();
    gentity *model = Named("model");
    gentity *lift = Named("lift");
    gentity *point = Named("point");
    ASSERT_EQ(Act(model, "notsolid"), "");
    EXPECT_EQ(model->r.contents, 0);
    EXPECT_TRUE(model->s.lerp.eFlags & 1);
    ASSERT_EQ(Act(model, "solid"), "");
    EXPECT_EQ(model->r.contents, 0x2080);
    EXPECT_FALSE(model->s.lerp.eFlags & 1);
    ASSERT_EQ(Act(lift, "notsolid"), "");
    ASSERT_EQ(Act(lift, "solid"), "");
    EXPECT_EQ(lift->r.contents, 1);
    // A script_origin stays as it is.
    ASSERT_EQ(Act(point, "solid"), "");
    EXPECT_EQ(point->r.contents, 0);
}

TEST_F(MoverTest, ALiftCarriesItsStandingPlayerAndNotifiesMovedoneOnTime)
{
    SpawnMap();
    gentity *lift = Named("lift");
    gentity *player = Player(0, 132, 0, 8.125f);
    StandOn(player, lift);
    ASSERT_EQ(Act(lift, "lift"), "");
    const int start = level.time;
    // 64 units/s: 3.2 units a frame, the player with it.
    for (int frame = 1; frame <= 20; frame++)
    {
        NextFrame();
        EXPECT_NEAR(lift->r.currentOrigin[2], 3.2f * frame, 0.01f) << frame;
        EXPECT_NEAR(player->r.currentOrigin[2], 8.125f + 3.2f * frame, 0.01f) << frame;
        EXPECT_NEAR(player->client->ps.origin[2], 8.125f + 3.2f * frame, 0.01f) << frame;
    }
    NextFrame();
    EXPECT_FLOAT_EQ(lift->r.currentOrigin[2], 64.0f);
    EXPECT_EQ(lift->s.lerp.pos.trType, 0);
    EXPECT_EQ(ScriptNotes_StartingWith("movedone"),
              std::vector<std::string>{"movedone " + ScriptNote_Entity(lift) + " @" + std::to_string(start + 1000)});
}

TEST_F(MoverTest, ADoorHeldByAPlayerStopsAndItsMovedoneComesLateByTheTimeHeld)
{
    SpawnMap();
    gentity *door = Named("door");
    gentity *player = Player(0, -100, 0, 0.125f);
    ASSERT_EQ(Act(door, "down"), "");
    const int start = level.time;
    // 200 units/s: after two frames the door's underside is at 80; the
    // third would reach into the player's head at 70.125.
    NextFrame();
    NextFrame();
    EXPECT_FLOAT_EQ(door->r.currentOrigin[2], -20.0f);
    // Held for three frames of 50 ms and three of 100 ms: the door's timing
    // slides by each frame's real length.
    const int frameLengths[] = {50, 50, 50, 100, 100, 100};
    for (int length : frameLengths)
    {
        Frame(level.time + length);
        Scr_RunWaitingThreads(0);
        EXPECT_FLOAT_EQ(door->r.currentOrigin[2], -20.0f) << level.time;
        EXPECT_NEAR(player->r.currentOrigin[2], 0.125f, 1e-4f);
    }
    EXPECT_TRUE(ScriptNotes_StartingWith("PlayerDamage").empty());
    EXPECT_TRUE(ScriptNotes_StartingWith("movedone").empty());
    // Once the player leaves, the door goes on where it stopped: 400 ms to go.
    Place(player, 0, 0, 0.125f);
    for (int frame = 0; frame < 12; frame++)
        NextFrame();
    EXPECT_FLOAT_EQ(door->r.currentOrigin[2], -100.0f);
    EXPECT_EQ(ScriptNotes_StartingWith("movedone"), std::vector<std::string>{"movedone " + ScriptNote_Entity(door) +
                                                                             " @" + std::to_string(start + 500 + 450)});
}

TEST_F(MoverTest, ACrushingDoorHurtsThePlayerWithMODCrushAndStillStopsThatFrame)
{
    SpawnMap();
    gentity *door = Named("crusher");
    door->flags |= FL_MOVER_CRUSHES;
    Player(0, -100, 0, 0.125f);
    ASSERT_EQ(Act(door, "down"), "");
    NextFrame();
    NextFrame();
    EXPECT_TRUE(ScriptNotes_StartingWith("PlayerDamage").empty());
    NextFrame();
    const std::string hit = "PlayerDamage e0 " + ScriptNote_Entity(door) + " " + ScriptNote_Entity(door) +
                            " 99999 0 'MOD_CRUSH' @" + std::to_string(level.time);
    EXPECT_EQ(ScriptNotes_StartingWith("PlayerDamage"), std::vector<std::string>{hit});
    EXPECT_FLOAT_EQ(door->r.currentOrigin[2], -20.0f);
}

TEST_F(MoverTest, AVibratingDoorCrushesWhatItCannotPushAndCarriesOn)
{
    SpawnMap();
    gentity *door = Named("door");
    gentity *player = Player(0, -100, 0, 0.125f);
    ASSERT_EQ(Act(door, "vibratedown"), "");
    NextFrame();
    NextFrame();
    NextFrame();
    const std::string hit = "PlayerDamage e0 " + ScriptNote_Entity(door) + " " + ScriptNote_Entity(door) +
                            " 99999 0 'MOD_CRUSH' @" + std::to_string(level.time);
    EXPECT_EQ(ScriptNotes_StartingWith("PlayerDamage"), std::vector<std::string>{hit});
    EXPECT_FLOAT_EQ(door->r.currentOrigin[2], -30.0f);
    EXPECT_NEAR(player->r.currentOrigin[2], 0.125f, 1e-4f);
}

TEST_F(MoverTest, APlayerOnATurningPlatformTurnsWithIt)
{
    SpawnMap();
    gentity *lift = Named("lift");
    gentity *player = Player(0, 132, 0, 8.125f);
    StandOn(player, lift);
    ASSERT_EQ(Act(lift, "turn"), "");
    for (int frame = 0; frame < 21; frame++)
        NextFrame();
    // A quarter turn about the platform's origin, and the view turns along.
    EXPECT_FLOAT_EQ(lift->r.currentAngles[1], 90.0f);
    EXPECT_NEAR(player->r.currentOrigin[0], 0.0f, 0.05f);
    EXPECT_NEAR(player->r.currentOrigin[1], 132.0f, 0.05f);
    EXPECT_NEAR(player->client->ps.delta_angles[1], 90.0f, 1e-3f);
}

TEST_F(MoverTest, ARotationRestsWithNormalisedAnglesAfterRotatedone)
{
    SpawnMap();
    gentity *point = Named("point");
    ASSERT_EQ(Act(point, "spin"), "");
    const int start = level.time;
    for (int frame = 0; frame < 25; frame++)
        NextFrame();
    EXPECT_EQ(ScriptNotes_StartingWith("rotatedone"),
              std::vector<std::string>{"rotatedone " + ScriptNote_Entity(point) + " @" + std::to_string(start + 1000)});
    // Pitch 270 reads -90 and yaw -90 reads 270.
    EXPECT_NEAR(point->r.currentAngles[0], -90.0f, 1e-3f);
    EXPECT_NEAR(point->r.currentAngles[1], 270.0f, 1e-3f);
}
}  // namespace

namespace
{
TEST_F(MoverTest, APlayerThatCannotBePushedToTheSpotTakesTheFirstFreeOffset)
{
    SpawnMap();
    gentity *pusher = Named("point");
    gentity *player = Player(0, 238, 0, 0.125f);
    const float mins[3] = {-16, -16, 0}, maxs[3] = {16, 16, 70};
    Math_CopyVec3(mins, player->r.mins);
    Math_CopyVec3(maxs, player->r.maxs);
    Place(player, 238, 0, 0.125f);
    SV_RemoveEntityFromWorld(player);
    // Pushed 4 units into the wall at x = 256: the search starts at x - 4, y - 4.
    const float move[3] = {4, 0, 0}, still[3] = {0, 0, 0};
    EXPECT_TRUE(G_TryPushEntity(player, pusher, move, still));
    EXPECT_FLOAT_EQ(player->r.currentOrigin[0], 238.0f);
    EXPECT_FLOAT_EQ(player->r.currentOrigin[1], -4.0f);
    EXPECT_FLOAT_EQ(player->r.currentOrigin[2], 0.125f);
    EXPECT_EQ(player->s.groundEntityNum, ENTITYNUM_NONE);

    // Stuck in the wall with nowhere free: it cannot be pushed.
    Place(player, 250, 0, 0.125f);
    SV_RemoveEntityFromWorld(player);
    EXPECT_FALSE(G_TryPushEntity(player, pusher, move, still));
    EXPECT_FLOAT_EQ(player->r.currentOrigin[0], 250.0f);
}
}  // namespace

// The push turns a vector by the angles with the transpose of their forward,
// left, up axis: a yaw of 90 takes +x to +y and +y to -x.
TEST(MoverAxes, TheTransposedLeftAxisTurnsAVectorByTheAngles)
{
    const float angles[3] = {0.0f, 90.0f, 0.0f};
    float axis[3][3];
    Math_AnglesToAxisLeft(angles, axis);
    const float expected[3][3] = {{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}};
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
            EXPECT_NEAR(axis[i][j], expected[i][j], 1e-6f) << i << " " << j;
    Math_TransposeAxis(axis, axis);
    float x[3] = {1.0f, 0.0f, 0.0f};
    float y[3] = {0.0f, 1.0f, 0.0f};
    float z[3] = {0.0f, 0.0f, 2.0f};
    Math_RotateByAxis(x, axis);
    Math_RotateByAxis(y, axis);
    Math_RotateByAxis(z, axis);
    const float turned[3][3] = {{0, 1, 0}, {-1, 0, 0}, {0, 0, 2}};
    for (int k = 0; k < 3; k++)
    {
        EXPECT_NEAR(x[k], turned[0][k], 1e-6f) << k;
        EXPECT_NEAR(y[k], turned[1][k], 1e-6f) << k;
        EXPECT_NEAR(z[k], turned[2][k], 1e-6f) << k;
    }
}

// A chain c on b on a: a and b are c's ancestors, nobody is its own, and a
// child is no ancestor of its parent.
TEST(MoverLinks, AnAncestorIsAnyTagParentUpTheChain)
{
    gentity a{}, b{}, c{}, d{};
    TagLink bOnA{}, cOnB{};
    bOnA.parent = &a;
    cOnB.parent = &b;
    b.tagLink = &bOnA;
    c.tagLink = &cOnB;
    const struct
    {
        const char *pair;
        const gentity *ent;
        const gentity *other;
        bool ancestor;
    } rows[] = {{"ac", &a, &c, true},  {"bc", &b, &c, true},  {"ab", &a, &b, true},  {"ca", &c, &a, false},
                {"cb", &c, &b, false}, {"cc", &c, &c, false}, {"dc", &d, &c, false}, {"ad", &a, &d, false}};
    for (const auto &row : rows)
        EXPECT_EQ(G_IsLinkAncestor(row.ent, row.other), row.ancestor) << row.pair;
}
