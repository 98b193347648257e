// Actors in a flat room: spawning and its refusals, forcing a slot free,
// the think (its 50 ms rhythm, a missing model, a handler that keeps asking
// for more, a script that deletes the dog), the dog's melee spots, pain and
// death, and finishactordamage; the dog's animation scripts are stand-ins
// whose threads end after a number of frames.
#include "tests/game/g_core_fixture.h"

#include "ai/ai_local.h"
#include "tests/ai/ai_test_level.h"
#include "tests/ai/ai_node_line.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/error_capture.h"
#include "tests/support/print_capture.h"
#include "tools/writers/bsp_writer.h"
#include "universal/com_math.h"
#include "universal/dvar.h"

namespace
{
struct Thread
{
    uint32_t id;
    int function;
    int framesLeft;
};

struct ScriptWorld
{
    std::vector<Thread> threads;
    std::vector<std::pair<int, std::string>> notifies;
    uint32_t nextThread = 1;
    int framesPerScript[32] = {};  // by function: frames until the thread ends
    bool playerSeesEverything = false;
    gentity *deleteOnFrame = nullptr;  // a script pass frees this entity
};
ScriptWorld *g_script;

bool SeeAll(const float *, const float *, int, int, int) { return g_script->playerSeesEverything; }

uint32_t StartThread(gentity *, int function)
{
    const uint32_t id = g_script->nextThread++;
    g_script->threads.push_back({id, function, g_script->framesPerScript[function]});
    return id;
}

bool Alive(uint32_t id)
{
    return std::any_of(g_script->threads.begin(), g_script->threads.end(),
                       [id](const Thread &t) { return t.id == id && t.framesLeft > 0; });
}

void Release(uint32_t id)
{
    std::erase_if(g_script->threads, [id](const Thread &t) { return t.id == id; });
}

void Notify(gentity *ent, const char *name, gentity *, const float *)
{
    g_script->notifies.push_back({ent->s.number, name});
}

void Nothing() {}

void ScriptFrame()
{
    if (g_script->deleteOnFrame)
    {
        gentity *doomed = g_script->deleteOnFrame;
        g_script->deleteOnFrame = nullptr;
        G_FreeEntity(doomed);
    }
}

bool NoAnimNotify(gentity *) { return false; }

int g_killedCalls;
void Killed(gentity *, gentity *, gentity *, int, int mod, int, const float *, int, int)
{
    g_killedCalls++;
    EXPECT_EQ(mod, MOD_UNKNOWN);
}

// The dog's scripts: slot n runs function n + 1.
AnimScriptList MakeScripts()
{
    AnimScriptList list{};
    for (int slot = 0; slot < ANIMSCRIPT_SLOT_COUNT; slot++)
        list.slots[slot].func = slot + 1;
    return list;
}
const AnimScriptList s_scripts = MakeScripts();
// The game's traces, as the program starts with them (other suites put
// their own worlds in).
const AI_TraceBoxFn s_gameTraceBox = ai_traceBox;
const AI_SweepTouchesFn s_gameSweep = ai_sweepTouchesEntity;

int g_thinkCalls;
int AlwaysAgain(Actor *)
{
    g_thinkCalls++;
    return AI_THINK_AGAIN;
}

int DeletesItself(Actor *actor)
{
    g_thinkCalls++;
    G_FreeEntity(actor->ent);
    return AI_THINK_DONE;
}

class ActorTest : public GameCoreTest
{
protected:
    void SetUp() override
    {
        GameCoreTest::SetUp();
        ASSERT_TRUE(mount_.Mount("aiactor", "mp_aiactor", TestBsp_BuildFile(TestBsp_BoxRoom())));
        level.time = 10000;
        level.initializing = 0;
        TestLevel_ClearAI();
        g_script = &world_;
        ai_traceBox = s_gameTraceBox;
        ai_sweepTouchesEntity = s_gameSweep;
        saved_ = g_aiSenses;
        g_aiSenses.sightTrace = SeeAll;
        g_aiSenses.startThread = StartThread;
        g_aiSenses.threadAlive = Alive;
        g_aiSenses.releaseThread = Release;
        g_aiSenses.notify = Notify;
        g_aiSenses.rewindTime = Nothing;
        g_aiSenses.runWaitingThreads = Nothing;
        g_aiSenses.runFrame = ScriptFrame;
        g_aiSenses.processAnimNotify = NoAnimNotify;
        g_dogAnimScriptTable = &s_scripts;
        ai_actorKilled = Killed;
        g_killedCalls = 0;
        Dvar_AssignIntByName("developer", 1);
        Dvar_AssignBool(g_spawnai, true);
        Dvar_AssignBool(g_ai, true);
        Dvar_AssignBool(ai_disableSpawn, false);
        Model("dog_test", {{"tag_origin", -1, {0, 0, 0}}});
    }
    void TearDown() override
    {
        g_aiSenses = saved_;
        g_dogAnimScriptTable = nullptr;
        ai_actorKilled = G_ActorKilledCallback;
        Dvar_AssignIntByName("developer", 0);
        g_aiStateTables[0] = savedTable_;
        g_script = nullptr;
        UnlinkAllEntities();
        mount_.Unmount();
        GameCoreTest::TearDown();
    }

    // An actor map entity at the point, with a model unless told otherwise.
    gentity *SpawnDog(float x, float y, int spawnflags = 0, bool model = true)
    {
        gentity *ent = G_Spawn();
        const float origin[3] = {x, y, 0.0f};
        G_SetEntityOrigin(ent, origin);
        ent->spawnflags = spawnflags;
        if (model)
        {
            level.initializing = 1;
            GiveModel(ent, "dog_test");
            level.initializing = 0;
        }
        if (!Actor_Spawn(ent))
            return nullptr;
        Sentient_SetTeam(ent->sentient, AI_TEAM_AXIS);
        Actor_StartBaseState(ent->actor);
        return ent;
    }

    gentity *StandingPlayer(int number, float x, float y, float yaw = 0.0f)
    {
        gentity *ent = PlayingPlayer(number);
        StandOnFloor(ent->client->ps, x, y, yaw, 0.0f);
        const float origin[3] = {x, y, 0.125f};
        G_SetEntityOrigin(ent, origin);
        ent->classname = static_cast<uint16_t>(Scr_InternString("player", 0, 0));
        ent->sentient = Sentient_Alloc();
        ent->sentient->ent = ent;
        Sentient_SetTeam(ent->sentient, AI_TEAM_ALLIES);
        return ent;
    }

    gentity *Spawner(float x, float y)
    {
        gentity *ent = G_Spawn();
        const float origin[3] = {x, y, 0.0f};
        G_SetEntityOrigin(ent, origin);
        Actor_SetupSpawner(ent);
        ent->count = 2;
        return ent;
    }

    bool Notified(int entity, const char *name) const
    {
        return std::any_of(world_.notifies.begin(), world_.notifies.end(),
                           [&](const auto &n) { return n.first == entity && n.second == name; });
    }

    MapMount mount_;
    ScriptWorld world_;
    AISenseServices saved_{};
    const AIStateHandlers *savedTable_ = g_aiStateTables[0];
};

// --- Spawning ------------------------------------------------------------------------------

TEST_F(ActorTest, ASpawnedDogIsAnActorEntity)
{
    gentity *ent = SpawnDog(40.0f, 20.0f);
    ASSERT_NE(ent, nullptr);
    ASSERT_NE(ent->actor, nullptr);
    ASSERT_NE(ent->sentient, nullptr);
    ExpectVec3Near(ent->r.mins, -15.0f, -15.0f, 0.0f, "mins");
    ExpectVec3Near(ent->r.maxs, 15.0f, 15.0f, 72.0f, "maxs");
    EXPECT_EQ(ent->r.contents, 0x8000);
    EXPECT_EQ(ent->s.eType, 17);
    EXPECT_EQ(ent->handler, ENT_HANDLER_ACTOR);
    EXPECT_EQ(ent->health, 100);
    EXPECT_EQ(ent->actor->physics.clipMask, 0x2820011);
    // Dropped to the floor of the room.
    EXPECT_NEAR(ent->r.currentOrigin[2], 0.0f, 0.2f);
    EXPECT_EQ(Actor_CurrentState(ent->actor), AIS_EXPOSED);
    EXPECT_TRUE(Actor_IsAlive(ent->actor));
}

TEST_F(ActorTest, SpawnsAreRefusedWithTheirMessages)
{
    gentity *spawner = Spawner(100.0f, 0.0f);
    {
        Dvar_AssignBool(ai_disableSpawn, true);
        PrintCapture capture;
        EXPECT_EQ(Actor_SpawnFromSpawner(spawner, 0, 1, 0), nullptr);
        EXPECT_NE(capture.Text().find("Attempted spawn prevented by ai_disableSpawn.\n"), std::string::npos);
        Dvar_AssignBool(ai_disableSpawn, false);
    }
    StandingPlayer(0, -100.0f, 0.0f);
    world_.playerSeesEverything = true;
    {
        PrintCapture capture;
        EXPECT_EQ(Actor_SpawnFromSpawner(spawner, 0, 0, 0), nullptr);
        EXPECT_NE(capture.Text().find("^3couldn't spawn from <unnamed> because player can see spawnpoint\n"),
                  std::string::npos);
    }
    // Forced, the check is skipped; the spawner counts down and is told.
    gentity *dog = Actor_SpawnFromSpawner(spawner, 0, 1, 0);
    ASSERT_NE(dog, nullptr);
    EXPECT_EQ(spawner->count, 1);
    EXPECT_EQ(dog->s.eType, 17);
    // A living actor on the spawn point would be telefragged.
    world_.playerSeesEverything = false;
    const float onSpawner[3] = {100.0f, 0.0f, 0.0f};
    G_SetEntityOrigin(dog, onSpawner);
    SV_AddEntityToWorld(dog);
    PrintCapture capture;
    EXPECT_EQ(Actor_SpawnFromSpawner(spawner, 0, 0, 0), nullptr);
    EXPECT_NE(capture.Text().find("because spawnpoint would telefrag"), std::string::npos);
}

TEST_F(ActorTest, AFullPoolDeletesTheFarthestOrRefuses)
{
    // The player stands in the north-west corner: the farthest dog from its
    // eye is the last one, in the east (from the world's origin it would be
    // the first).
    StandingPlayer(0, -230.0f, 230.0f);
    gentity *dogs[MAX_ACTORS];
    for (int i = 0; i < MAX_ACTORS; i++)
    {
        dogs[i] = SpawnDog(-200.0f + 25.0f * static_cast<float>(i), 200.0f - 25.0f * static_cast<float>(i % 4));
        ASSERT_NE(dogs[i], nullptr) << i;
    }
    {
        PrintCapture capture;
        EXPECT_EQ(SpawnDog(0.0f, -100.0f), nullptr);
        EXPECT_NE(capture.Text().find("Actor allocation failed\n"), std::string::npos);
    }
    // Spawn flag 2 forces a slot free: the dog farthest from the player's eye goes.
    const int farthest = dogs[MAX_ACTORS - 1]->s.number;
    gentity *forced = SpawnDog(0.0f, -100.0f, 2);
    ASSERT_NE(forced, nullptr);
    EXPECT_TRUE(Notified(farthest, "death"));
    EXPECT_FALSE(g_entities[farthest].r.inUse);

    for (int i = 0; i < MAX_ACTORS; i++)
    {
        Actor &actor = AI_ActorArray()[i];
        if (actor.inUse)
            actor.ent->spawnflags |= 4;
    }
    const CapturedError error = Test_CaptureError([&] { SpawnDog(0.0f, -150.0f, 2); });
    EXPECT_TRUE(error.raised);
    EXPECT_EQ(error.level, ERR_DROP);
    EXPECT_NE(error.message.find("all AI slots are used by undeletable AI"), std::string::npos);
}

TEST_F(ActorTest, MapActorsBeforeAnyPlayerStillFreeASlot)
{
    for (int i = 0; i < MAX_ACTORS; i++)
        ASSERT_NE(SpawnDog(-200.0f + 25.0f * static_cast<float>(i), 0.0f), nullptr);
    EXPECT_NE(SpawnDog(0.0f, -100.0f, 2), nullptr);
}

// --- The think -----------------------------------------------------------------------------

TEST_F(ActorTest, TheThinkRunsEveryFiftyMillisecondsAndFreezesWithoutAi)
{
    StandingPlayer(0, -150.0f, 0.0f);
    gentity *ent = SpawnDog(100.0f, 0.0f);
    ASSERT_NE(ent, nullptr);
    for (int frame = 0; frame < 4; frame++)
    {
        level.time += 50;
        Actor_Think(ent);
        ASSERT_TRUE(ent->r.inUse);
        EXPECT_EQ(ent->thinkTime, level.time + 50);
    }
    EXPECT_STREQ(ent->actor->stateName, "exposed");
    Dvar_AssignBool(g_ai, false);
    const float before[3] = {ent->r.currentOrigin[0], ent->r.currentOrigin[1], ent->r.currentOrigin[2]};
    level.time += 50;
    ent->actor->stateName = nullptr;
    Actor_Think(ent);
    EXPECT_EQ(ent->thinkTime, level.time + 50);
    EXPECT_EQ(ent->actor->stateName, nullptr);
    ExpectVec3Near(ent->r.currentOrigin, before[0], before[1], before[2], "frozen");
}

TEST_F(ActorTest, AnActorWithoutAModelIsDeleted)
{
    gentity *ent = SpawnDog(0.0f, 0.0f, 0, false);
    ASSERT_NE(ent, nullptr);
    const int number = ent->s.number;
    PrintCapture capture;
    Actor_Think(ent);
    EXPECT_NE(capture.Text().find("^3Deleting AI without a model.\n"), std::string::npos);
    EXPECT_TRUE(Notified(number, "death"));
    EXPECT_FALSE(g_entities[number].r.inUse);
    EXPECT_FALSE(AI_ActorArray()[0].inUse);
}

TEST_F(ActorTest, AFreedActorGivesBackEveryHandleItHeld)
{
    gentity *dog = SpawnDog(0.0f, 0.0f);
    gentity *other = SpawnDog(100.0f, 0.0f);
    ASSERT_NE(dog, nullptr);
    ASSERT_NE(other, nullptr);
    gentity *marker = G_Spawn();
    const int before = EntHandle_LiveCount();
    Actor *actor = dog->actor;
    EntHandle_Set(&actor->goalEntity, marker);
    EntHandle_Set(&actor->fixedNodeSafeVolume, marker);
    EntHandle_Set(&actor->favoriteenemy, other);
    EntHandle_Set(&actor->grenade, marker);
    EntHandle_Set(&actor->pushEnt, other);
    EntHandle_Set(&actor->sentient->script_owner, marker);
    EntHandle_Set(&actor->sentient->syncedmeleetarget, other);
    EntHandle_Set(&actor->sentient->enemy, other);
    EntHandle_Set(&actor->sentient->entityTarget, marker);
    EXPECT_EQ(EntHandle_LiveCount(), before + 9);

    G_FreeEntity(dog);
    EXPECT_EQ(EntHandle_LiveCount(), before);
    // The next dog takes the same slot; freeing what the old one aimed at
    // must leave the new record alone.
    gentity *next = SpawnDog(0.0f, 50.0f);
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(next->actor, actor);
    EntHandle_Set(&actor->goalEntity, other);
    G_FreeEntity(marker);
    EXPECT_EQ(EntHandle_Target(actor->goalEntity), other);
}

int DiesNow(Actor *) { return AI_THINK_DELETE; }

// --- Corpses ------------------------------------------------------------------------------

class CorpseTest : public ActorTest
{
protected:
    void SetUp() override
    {
        ActorTest::SetUp();
        table_[AIS_EXPOSED].think = DiesNow;
        g_aiStateTables[0] = table_;
        SetCorpseCount(5);
    }
    void TearDown() override
    {
        SetCorpseCount(0);
        Dvar_AssignInt(ai_corpseCount, 5);
        ActorTest::TearDown();
    }
    static void SetCorpseCount(int count)
    {
        Dvar_AssignInt(ai_corpseCount, count);
        AI_ApplyCorpseLimit();
    }
    // The dog dies at its next think; the corpse entity standing in for it.
    gentity *Kill(gentity *dog)
    {
        const int number = dog->s.number;
        level.time += 50;
        Actor_Think(dog);
        EXPECT_FALSE(g_entities[number].r.inUse);
        for (int i = 0; i < MAX_GENTITIES; i++)
        {
            gentity &ent = g_entities[i];
            if (ent.r.inUse && ent.s.eType == ET_ACTOR_CORPSE && ent.birthtime == level.time)
                return &ent;
        }
        return nullptr;
    }
    AIStateHandlers table_[AIS_COUNT] = {};
};

TEST_F(CorpseTest, ADeadDogLeavesACorpseInItsPlace)
{
    gentity *dog = SpawnDog(40.0f, 20.0f);
    ASSERT_NE(dog, nullptr);
    const int number = dog->s.number;
    gentity *corpse = Kill(dog);
    ASSERT_NE(corpse, nullptr);
    EXPECT_TRUE(Notified(number, "death"));
    EXPECT_FALSE(AI_ActorArray()[0].inUse);
    EXPECT_EQ(corpse->s.eType, 19);
    EXPECT_EQ(corpse->r.contents, 0x4004000);
    EXPECT_EQ(corpse->handler, 3);
    EXPECT_EQ(corpse->thinkTime, level.time + 300);
    EXPECT_EQ(corpse->s.groundEntityNum, ENTITYNUM_NONE);
    EXPECT_EQ(corpse->s.lerp.eFlags & 0x40010, 0x40010);
    EXPECT_EQ(corpse->s.lerp.pos.trType, 0);
    ExpectVec3Near(corpse->r.currentOrigin, 40.0f, 20.0f, 0.0f, "corpse", 0.2f);
    EXPECT_TRUE(corpse->r.linked);
    // Freeing the corpse frees its slot: five more deaths all keep corpses.
    G_FreeEntity(corpse);
    for (int i = 0; i < 5; i++)
    {
        gentity *next = SpawnDog(10.0f * static_cast<float>(i), 0.0f);
        ASSERT_NE(next, nullptr);
        EXPECT_NE(Kill(next), nullptr);
    }
}

TEST_F(CorpseTest, WithoutCorpseSlotsTheDogIsFreedCleanly)
{
    SetCorpseCount(0);
    EXPECT_EQ(Corpse_ChooseSlot(true), -1);
    gentity *dog = SpawnDog(0.0f, 0.0f);
    ASSERT_NE(dog, nullptr);
    const int number = dog->s.number;
    EXPECT_EQ(Kill(dog), nullptr);
    EXPECT_TRUE(Notified(number, "death"));
    EXPECT_FALSE(AI_ActorArray()[0].inUse);
}

TEST_F(CorpseTest, AFullTableDropsTheCorpseBehindThePlayerThenTheFarthest)
{
    StandingPlayer(0, 0.0f, 0.0f, 0.0f);  // looking along +x
    SetCorpseCount(3);
    const float spots[3][2] = {{60.0f, 0.0f}, {-40.0f, 5.0f}, {150.0f, 0.0f}};
    gentity *corpses[3];
    for (int i = 0; i < 3; i++)
    {
        corpses[i] = Kill(SpawnDog(spots[i][0], spots[i][1]));
        ASSERT_NE(corpses[i], nullptr);
    }
    const int numbers[3] = {corpses[0]->s.number, corpses[1]->s.number, corpses[2]->s.number};
    // The nearest corpse, but the only one behind the player, goes first.
    ASSERT_NE(Kill(SpawnDog(90.0f, 0.0f)), nullptr);
    EXPECT_FALSE(g_entities[numbers[1]].r.inUse);
    EXPECT_TRUE(g_entities[numbers[0]].r.inUse);
    EXPECT_TRUE(g_entities[numbers[2]].r.inUse);
    // All in front now: the farthest goes.
    ASSERT_NE(Kill(SpawnDog(30.0f, 0.0f)), nullptr);
    EXPECT_FALSE(g_entities[numbers[2]].r.inUse);
    EXPECT_TRUE(g_entities[numbers[0]].r.inUse);
}

TEST_F(CorpseTest, LoweringTheCountFreesTheHigherSlotsAtTheNextFrame)
{
    int numbers[5];
    for (int i = 0; i < 5; i++)
    {
        gentity *corpse = Kill(SpawnDog(20.0f * static_cast<float>(i), 0.0f));
        ASSERT_NE(corpse, nullptr);
        numbers[i] = corpse->s.number;
    }
    Dvar_AssignInt(ai_corpseCount, 2);
    for (int i = 0; i < 5; i++)
        EXPECT_TRUE(g_entities[numbers[i]].r.inUse);
    AI_ApplyCorpseLimit();
    for (int i = 0; i < 5; i++)
        EXPECT_EQ(g_entities[numbers[i]].r.inUse, i < 2) << i;
}

TEST_F(ActorTest, TheThinkLoopIsBoundedAndEndsWhenTheDogIsDeleted)
{
    gentity *ent = SpawnDog(0.0f, 0.0f);
    ASSERT_NE(ent, nullptr);
    AIStateHandlers table[AIS_COUNT] = {};
    table[AIS_EXPOSED].think = AlwaysAgain;
    g_aiStateTables[0] = table;
    g_thinkCalls = 0;
    level.time += 50;
    Actor_Think(ent);
    EXPECT_EQ(g_thinkCalls, AI_MAX_THINK_REPEATS);
    EXPECT_EQ(ent->thinkTime, level.time + 50);

    table[AIS_EXPOSED].think = DeletesItself;
    g_thinkCalls = 0;
    level.time += 50;
    Actor_Think(ent);
    EXPECT_EQ(g_thinkCalls, 1);
    EXPECT_FALSE(ent->r.inUse);
    EXPECT_EQ(ent->actor, nullptr);
}

TEST_F(ActorTest, AScriptDeletingTheDogDuringItsAttackEndsTheThink)
{
    gentity *player = StandingPlayer(0, 30.0f, 0.0f, 180.0f);
    gentity *ent = SpawnDog(0.0f, 0.0f);
    ASSERT_NE(ent, nullptr);
    Actor *actor = ent->actor;
    actor->meleeattackdist = 40.0f;
    Sentient_SetEnemy(actor->sentient, player, 0);
    world_.deleteOnFrame = ent;
    level.time += 50;
    Actor_Think(ent);
    EXPECT_FALSE(ent->r.inUse);
    EXPECT_FALSE(actor->inUse);
}

// --- The dog's exposed state ------------------------------------------------------------------

TEST_F(ActorTest, TwoDogsTakeDifferentSidesOfTheirEnemy)
{
    gentity *player = StandingPlayer(0, 0.0f, 0.0f);
    gentity *first = SpawnDog(-120.0f, 10.0f);
    gentity *second = SpawnDog(-150.0f, -10.0f);
    for (gentity *dog : {first, second})
    {
        dog->actor->meleeattackdist = 40.0f;
        Sentient_SetEnemy(dog->sentient, player, 0);
    }
    float spot[3];
    ASSERT_TRUE(Actor_FindMeleeSpot(first->actor, player->r.currentOrigin, spot));
    // The side facing the dog: -x.
    EXPECT_NEAR(spot[0], -40.0f, 1e-3f);
    EXPECT_NEAR(spot[1], 0.0f, 1e-3f);
    EXPECT_EQ(player->sentient->meleeAttackers[2], first->s.number);
    ASSERT_TRUE(Actor_FindMeleeSpot(second->actor, player->r.currentOrigin, spot));
    // The first dog is closer to -x: the second takes the next best side (-y).
    EXPECT_NEAR(spot[0], 0.0f, 1e-3f);
    EXPECT_NEAR(spot[1], -40.0f, 1e-3f);
    EXPECT_EQ(player->sentient->meleeAttackers[3], second->s.number);
}

TEST_F(ActorTest, ADogInReachFromItsSpotsSideAttacks)
{
    gentity *player = StandingPlayer(0, 0.0f, 0.0f);
    gentity *ent = SpawnDog(-45.0f, 0.0f);
    Actor *actor = ent->actor;
    actor->meleeattackdist = 40.0f;
    Sentient_SetEnemy(actor->sentient, player, 0);
    level.time += 50;
    Actor_Think(ent);
    ASSERT_TRUE(ent->r.inUse);
    EXPECT_EQ(actor->animScript, &s_scripts.slots[ANIMSCRIPT_DOG_COMBAT]);
}

// --- Moving along a path among others ------------------------------------------------------------

// A straight path along +x from the dog to (200, 0).
void StraightPath(Actor *actor)
{
    ActorPath &path = actor->path;
    Path_InitRecord(&path);
    path.pointCount = 2;
    path.totalPointCount = 2;
    const float *origin = actor->ent->r.currentOrigin;
    path.points[0] = {{200.0f, origin[1], 0.0f}, {1.0f, 0.0f}, 200.0f, -1};
    path.points[1] = {{origin[0], origin[1], 0.0f}, {0.0f, 0.0f}, 0.0f, -1};
    Math_CopyVec3(path.points[0].origin, path.currentPoint);
    Math_CopyVec3(path.points[0].origin, path.finalGoal);
    path.lookaheadDir[0] = 1.0f;
    path.steerDir[0] = 1.0f;
    path.lookaheadDist = 200.0f;
    path.lookaheadIndex = 0;
    path.currentSegLength = 200.0f;
}

TEST_F(ActorTest, MovingAlongAPathStopsForBlocksPushesAndCloseEnemies)
{
    gentity *ent = SpawnDog(0.0f, 0.0f);
    Actor *actor = ent->actor;
    const AnimScriptFunction *stop = &s_scripts.slots[ANIMSCRIPT_DOG_STOP];

    StraightPath(actor);
    actor->blockedUntil = level.time + 200;
    Actor_MoveAlongPath(actor, true, false, false);
    EXPECT_EQ(actor->animScript, stop);
    EXPECT_EQ(actor->blockedUntil, level.time + 200);
    EXPECT_TRUE(Actor_HasPath(actor));

    actor->blockedUntil = 0;
    gentity *other = SpawnDog(-100.0f, 100.0f);
    EntHandle_Set(&actor->pushEnt, other);
    Actor_MoveAlongPath(actor, true, false, false);
    EXPECT_EQ(actor->blockedUntil, level.time + 50);
    EntHandle_Set(&actor->pushEnt, nullptr);

    // An enemy of the opposing team 30 units ahead: the dog stops for 500 ms
    // and drops its path.
    actor->blockedUntil = 0;
    gentity *player = StandingPlayer(0, 30.0f, 0.0f);
    Sentient_SetEnemy(actor->sentient, player, 0);
    Actor_MoveAlongPath(actor, true, false, false);
    EXPECT_EQ(actor->blockedUntil, level.time + 500);
    EXPECT_FALSE(Actor_HasPath(actor));

    // With the way clear the dog runs.
    const float away[3] = {-200.0f, -200.0f, 0.125f};
    G_SetEntityOrigin(player, away);
    actor->blockedUntil = 0;
    StraightPath(actor);
    Actor_MoveAlongPath(actor, true, false, false);
    EXPECT_EQ(actor->blockedUntil, 0);
    EXPECT_NE(actor->animScript, stop);
    EXPECT_EQ(actor->movemode, AI_MOVEMODE_RUN);
}

// --- Motion ------------------------------------------------------------------------------------

float g_rootYaw;
void RootYawOnly(gentity *, int, float *translation, float *yawChange)
{
    translation[0] = translation[1] = translation[2] = 0.0f;
    *yawChange = g_rootYaw;
}

TEST_F(ActorTest, TurningIsLimitedPerThinkAndOrientDoneComesAtZero)
{
    gentity *ent = SpawnDog(0.0f, 0.0f);
    Actor *actor = ent->actor;
    const AI_RootMotionFn saved = ai_rootMotion;
    ai_rootMotion = RootYawOnly;
    g_rootYaw = 0.0f;
    actor->moveMode = 3;  // angle deltas only
    Actor_SetOrientMode(actor, AI_ORIENT_DONT_CHANGE);
    AIOrient_SetAngles(&actor->codeOrient, 0.0f, 90.0f);
    actor->orientDonePending = 1;
    for (int think = 1; think <= 6; think++)
    {
        Actor_UpdateMotion(actor);
        EXPECT_NEAR(ent->r.currentAngles[1], 15.0f * static_cast<float>(think), 1e-3f) << think;
    }
    // "orientdone" goes out on the think that finds nothing left to turn.
    EXPECT_EQ(actor->orientDonePending, 1);
    Actor_UpdateMotion(actor);
    EXPECT_EQ(actor->orientDonePending, 0);

    // The animation's own turn goes to the body and both requests.
    g_rootYaw = 10.0f;
    Actor_UpdateMotion(actor);
    EXPECT_NEAR(ent->r.currentAngles[1], 100.0f, 1e-3f);
    EXPECT_NEAR(actor->codeOrient.bodyYaw, 100.0f, 1e-3f);

    // Mode 8 neither moves nor turns.
    g_rootYaw = 0.0f;
    actor->moveMode = 8;
    AIOrient_SetAngles(&actor->codeOrient, 0.0f, 180.0f);
    Actor_MoveAndTurn(actor);
    EXPECT_NEAR(ent->r.currentAngles[1], 100.0f, 1e-3f);
    ai_rootMotion = saved;
}

TEST_F(ActorTest, ARunningPlayerMakesAYieldingDogStepAside)
{
    gentity *ent = SpawnDog(0.0f, 0.0f);
    Actor *actor = ent->actor;
    gentity *player = StandingPlayer(0, -20.0f, 0.0f);
    player->client->ps.velocity[1] = 200.0f;
    EntHandle_Set(&actor->pushEnt, player);
    actor->moveMode = 3;
    actor->physics.physicsMode = AIPHYS_NORMAL_ABSOLUTE;
    actor->physics.delta[0] = actor->physics.delta[1] = actor->physics.delta[2] = 0.0f;
    Actor_MoveWithPhysics(actor);
    // 200 units a second: 10 units a frame, across the player's course and
    // away from it.
    EXPECT_NEAR(ent->r.currentOrigin[0], 10.0f, 0.1f);
    EXPECT_NEAR(ent->r.currentOrigin[1], 0.0f, 0.1f);
}

// A dog whose running animation carries it 8 units a frame along its body.
void RunForward(gentity *, int, float *translation, float *yawChange)
{
    translation[0] = 8.0f;
    translation[1] = translation[2] = 0.0f;
    *yawChange = 0.0f;
}

class ActorPathingTest : public ActorTest
{
protected:
    void SetUp() override
    {
        ActorTest::SetUp();
        TestNodes_Reset(nodes_, summaries_);
        savedRoot_ = ai_rootMotion;
        ai_rootMotion = RunForward;
    }
    void TearDown() override
    {
        ai_rootMotion = savedRoot_;
        g_pathData = PathData{};
        g_scriptNodeCount = 0;
        Path_ForgetNetwork();
        ActorTest::TearDown();
    }

    // Nodes 50 apart along +x from -200 to 200, linked to their neighbours.
    void Line() { TestNodes_Line(nodes_, summaries_); }

    std::vector<pathnode> nodes_;
    std::vector<PathNodeSummary> summaries_;
    AI_RootMotionFn savedRoot_ = nullptr;
};

TEST_F(ActorPathingTest, ADogRunsAlongItsPathToItsGoalAndHearsGoal)
{
    Line();
    StandingPlayer(0, -200.0f, -200.0f);
    gentity *ent = SpawnDog(-200.0f, 0.0f);
    ASSERT_NE(ent, nullptr);
    Actor *actor = ent->actor;
    const float goal[3] = {200.0f, 0.0f, 0.0f};
    Math_CopyVec3(goal, actor->scriptGoal.pos);
    AIGoal_SetRadius(&actor->scriptGoal, 16.0f);
    bool moved = false;
    for (int frame = 0; frame < 120 && !Notified(ent->s.number, "goal"); frame++)
    {
        level.time += 50;
        Actor_Think(ent);
        ASSERT_TRUE(ent->r.inUse);
        if (Actor_HasPath(actor))
            moved = true;
        // Never faster than the animation carries it.
        EXPECT_LE(std::fabs(ent->r.currentOrigin[1]), 20.0f);
    }
    EXPECT_TRUE(moved);
    EXPECT_TRUE(Notified(ent->s.number, "goal"));
    // 400 units at 8 a frame (less on the first frames) take about 50 thinks.
    EXPECT_GE(level.time - 10000, 50 * 45);
    EXPECT_NEAR(ent->r.currentOrigin[0], 200.0f, 16.0f);
}

TEST_F(ActorTest, AStandingDogAheadIsPassedOnTheRight)
{
    gentity *runner = SpawnDog(0.0f, 0.0f);
    gentity *stander = SpawnDog(60.0f, 0.0f);
    Actor *actor = runner->actor;
    ActorPath &path = actor->path;
    StraightPath(actor);
    // Three points: the goal, one on the way, the start.
    path.pointCount = path.totalPointCount = 3;
    path.points[2] = path.points[1];
    path.points[1] = {{150.0f, 0.0f, 0.0f}, {1.0f, 0.0f}, 150.0f, -1};
    path.points[0].length = 50.0f;
    path.lookaheadIndex = 1;
    path.lookaheadDist = 150.0f;
    actor->nododgemove = 0;
    Actor_MoveAlongPath(actor, true, false, false);
    EXPECT_EQ(path.sideStepEntNum, stander->s.number);
    ASSERT_GT(path.sideStepPoints, 0);
    // The right detour: 37.5 before and 37.5 to the right of the dog ahead.
    bool found = false;
    for (int k = 0; k < path.pointCount; k++)
        found = found || (std::fabs(path.points[k].origin[0] - 22.5f) < 0.5f &&
                          std::fabs(path.points[k].origin[1] + 37.5f) < 0.5f);
    EXPECT_TRUE(found);
    EXPECT_EQ(actor->avoidUntil, level.time + 1000);
}

// --- Pain and death -------------------------------------------------------------------------------

TEST_F(ActorTest, PainPushesAndPopsOnALaterFrame)
{
    gentity *player = StandingPlayer(0, -100.0f, 0.0f);
    gentity *ent = SpawnDog(0.0f, 0.0f);
    Actor *actor = ent->actor;
    world_.framesPerScript[ANIMSCRIPT_DOG_PAIN + 1] = 0;  // the pain script is over at once
    const float dir[3] = {1.0f, 0.0f, 0.0f};
    Actor_Pain(ent, player, 10, ent->r.currentOrigin, MOD_RIFLE_BULLET, dir, 0, 0);
    EXPECT_EQ(actor->damagetaken, 10);
    EXPECT_EQ(actor->sentient->attacker, player);
    level.time += 50;
    Actor_Think(ent);
    // Started in this frame: the pop waits for a later one.
    EXPECT_EQ(Actor_CurrentState(actor), AIS_PAIN);
    EXPECT_TRUE(Notified(ent->s.number, "pain"));
    level.time += 50;
    Actor_Think(ent);
    EXPECT_EQ(Actor_CurrentState(actor), AIS_EXPOSED);

    // Without allowpain the damage is recorded and no pain follows.
    actor->allowpain = 0;
    Actor_Pain(ent, player, 7, ent->r.currentOrigin, MOD_RIFLE_BULLET, dir, 0, 0);
    EXPECT_EQ(actor->damagetaken, 7);
    EXPECT_FALSE(Actor_IsStateQueued(actor, AIS_PAIN));
}

TEST_F(ActorTest, DeathSendsItsEventByEightHundredMillisecondsAndEnds)
{
    gentity *ent = SpawnDog(0.0f, 0.0f);
    Actor *actor = ent->actor;
    const int number = ent->s.number;
    world_.framesPerScript[ANIMSCRIPT_DOG_DEATH + 1] = 1000;
    Actor_Die(ent, nullptr, nullptr, 150, -1, 0, nullptr, 0, 0);
    EXPECT_FALSE(Actor_IsAlive(actor));
    // A means of death of -1 is recorded as an unknown one.
    EXPECT_STREQ(Scr_StringText(actor->damagemod, 0), "MOD_UNKNOWN");
    const int start = level.time + 50;
    int ended = 0;
    for (int t = start; t <= start + 1000 && !ended; t += 50)
    {
        level.time = t;
        Actor_Think(ent);
        if (t == start && g_entities[number].r.inUse)
        {
            // A second death of the dying dog changes nothing.
            Actor_Die(ent, nullptr, nullptr, 150, MOD_UNKNOWN, 0, nullptr, 0, 0);
            EXPECT_EQ(g_killedCalls, 1);
            EXPECT_EQ(actor->transitionCount, 0);
        }
        if (!g_entities[number].r.inUse)
        {
            ended = t;
        }
        else
        {
            // The death event goes out once more than 799 ms have passed.
            EXPECT_EQ(actor->eSubState[actor->stateLevel], t - start <= 799 ? 200 : 201) << t - start;
            if (t - start == 500)
            {
                EXPECT_EQ(ent->r.contents, 0x4002000);
            }
        }
        // The death script ends after 20 frames.
        for (Thread &thread : world_.threads)
            thread.framesLeft = t - start >= 950 ? 0 : thread.framesLeft;
    }
    EXPECT_GT(ended, 0);
}

TEST_F(ActorTest, FinishActorDamageKeepsADemiGodAlive)
{
    gentity *ent = SpawnDog(0.0f, 0.0f);
    ent->health = 10;
    ent->flags |= FL_DEMI_GODMODE;
    EXPECT_EQ(Actor_FinishDamage(ent, nullptr, nullptr, 0, MOD_RIFLE_BULLET, 0, nullptr, nullptr, 0, 0), 0);
    EXPECT_EQ(ent->health, 10);
    EXPECT_EQ(Actor_FinishDamage(ent, nullptr, nullptr, 50, MOD_RIFLE_BULLET, 0, nullptr, nullptr, 0, 0), 9);
    EXPECT_EQ(ent->health, 1);
    EXPECT_TRUE(Actor_IsAlive(ent->actor));
}
}  // namespace

// The game's own notify road on a name the scripts hold (a script constant is
// a game-owned string): notifying must leave the scripts' reference alone, or
// the name is freed while compiled scripts still use it.
TEST_F(ActorTest, NotifiesKeepTheScriptsReferenceToTheirName)
{
    gentity *ent = SpawnDog(0.0f, 0.0f);
    ASSERT_NE(ent, nullptr);
    const ScriptString held = Scr_InternString("killanimscript", 1, 0);
    for (int i = 0; i < 3; i++)
        saved_.notify(ent, "killanimscript", nullptr, nullptr);
    // A string of the same size would take the block of a freed name.
    const ScriptString filler = Scr_InternString("fillerscript01", 0, 0);
    EXPECT_NE(filler, held);
    EXPECT_STREQ(Scr_StringText(held, 0), "killanimscript");
    const ScriptString again = Scr_InternString("killanimscript", 0, 0);
    EXPECT_EQ(again, held);
    Scr_StringRelease(0, again);
    Scr_StringRelease(0, filler);
}

// Only the rows marked as script strings are released and cleared; a row of
// another kind keeps its value.
TEST_F(ActorTest, StringFieldsListedAsScriptStringsAreReleasedAndCleared)
{
    struct Record
    {
        uint16_t name;
        uint16_t count;
        uint16_t unset;
        uint16_t other;
    };
    Record record{};
    record.name = static_cast<uint16_t>(Scr_InternString("releasedname", 0, 0));
    record.count = 7;
    record.other = static_cast<uint16_t>(Scr_InternString("othername", 0, 0));
    const RecordFieldKind fields[] = {
        {static_cast<int32_t>(offsetof(Record, name)), RECORD_FIELD_SCRIPT_STRING},
        {static_cast<int32_t>(offsetof(Record, count)), 0},
        {static_cast<int32_t>(offsetof(Record, unset)), RECORD_FIELD_SCRIPT_STRING},
    };
    Actor_ReleaseStringFields(&record, fields, 3);
    EXPECT_EQ(record.name, 0);
    EXPECT_EQ(record.count, 7);
    EXPECT_EQ(record.unset, 0);
    EXPECT_STREQ(Scr_StringText(record.other, 0), "othername");
    Scr_StringRelease(0, record.other);
}

namespace
{
// Two nodes 600 apart, at (-300, 0) and (300, 0), linked straight to each
// other, in a room of 1024 by 1024, with a low wall (x -16 to 16, 32 high)
// across the link when asked for.  Midway the dog is more than 192 from
// either node, so its nearest node is only approximate.
class ActorLongLinkTest : public ActorPathingTest
{
protected:
    void Build(bool wall)
    {
        UnlinkAllEntities();
        mount_.Unmount();
        TestBspMap room = TestBsp_BoxRoom();
        room.brushes.clear();
        auto add = [&room](float x0, float y0, float z0, float x1, float y1, float z1) {
            room.brushes.push_back({{x0, y0, z0}, {x1, y1, z1}, 0, {}, 0});
        };
        add(-528, -528, -16, 528, 528, 0);
        add(-528, -528, 256, 528, 528, 272);
        add(-528, -528, 0, -512, 528, 256);
        add(512, -528, 0, 528, 528, 256);
        add(-512, -528, 0, 512, -512, 256);
        add(-512, 512, 0, 512, 528, 256);
        if (wall)
            add(-16, -512, 0, 16, 256, 32);
        ASSERT_TRUE(mount_.Mount("aiactorlink", "mp_aiactorlink", TestBsp_BuildFile(room)));

        std::vector<PathLink> links;
        for (int i = 0; i < 2; i++)
        {
            pathnode &node = nodes_[i];
            node.type = NODE_PATHNODE;
            node.origin[0] = summaries_[i].origin[0] = i == 0 ? -300.0f : 300.0f;
            node.overlapNodes[0] = node.overlapNodes[1] = -1;
            summaries_[i].typeBits = 1u << NODE_PATHNODE;
            PathLink link{};
            link.nodeNum = static_cast<uint16_t>(1 - i);
            link.dist = 600.0f;
            links.push_back(link);
            node.totalLinkCount = node.usableLinkCount = 1;
        }
        g_pathData.nodeCount = g_scriptNodeCount = 2;
        std::vector<uint8_t> vis(Path_VisBytes(2) + 1, 0xff);
        Path_InstallNetwork(links.data(), static_cast<uint32_t>(links.size()), vis.data(), Path_VisBytes(2));
    }

    // The dog at the west node, sent to the east one.
    gentity *Runner()
    {
        StandingPlayer(0, -400.0f, -400.0f);
        gentity *ent = SpawnDog(-300.0f, 0.0f);
        if (!ent)
            return nullptr;
        const float goal[3] = {300.0f, 0.0f, 0.0f};
        Math_CopyVec3(goal, ent->actor->scriptGoal.pos);
        AIGoal_SetRadius(&ent->actor->scriptGoal, 16.0f);
        return ent;
    }
};

TEST_F(ActorLongLinkTest, AlongALongStraightLinkTheDogKeepsItsHeightOverTheFloor)
{
    Build(false);
    gentity *ent = Runner();
    ASSERT_NE(ent, nullptr);
    level.time += 50;
    Actor_Think(ent);
    const float standing = ent->r.currentOrigin[2];
    EXPECT_NEAR(standing, 0.0f, 0.2f);
    for (int frame = 0; frame < 120 && !Notified(ent->s.number, "goal"); frame++)
    {
        level.time += 50;
        Actor_Think(ent);
        ASSERT_NEAR(ent->r.currentOrigin[2], standing, 0.01f) << "at x " << ent->r.currentOrigin[0];
    }
    EXPECT_TRUE(Notified(ent->s.number, "goal"));
    EXPECT_NEAR(ent->r.currentOrigin[0], 300.0f, 16.0f);
}

TEST_F(ActorLongLinkTest, ALinkThroughALowWallDoesNotTakeTheDogThroughIt)
{
    // On the floor, and pushed 1 unit into it beside the wall.
    for (const bool sunk : {false, true})
    {
        Build(true);
        gentity *ent = Runner();
        ASSERT_NE(ent, nullptr) << sunk;
        for (int frame = 0; frame < 120; frame++)
        {
            if (sunk && ent->r.currentOrigin[0] > -70.0f && ent->r.currentOrigin[2] > -0.5f)
            {
                const float into[3] = {ent->r.currentOrigin[0], ent->r.currentOrigin[1], -1.0f};
                G_SetEntityOrigin(ent, into);
            }
            level.time += 50;
            Actor_Think(ent);
            // The dog's box (15 to each side) stays west of the wall's face.
            ASSERT_LE(ent->r.currentOrigin[0] + 15.0f, -16.0f + 0.2f) << "frame " << frame << " sunk " << sunk;
        }
        UnlinkAllEntities();
        Actor_ResetAll();
        Sentient_ClearPool();
    }
}
}  // namespace

namespace
{
// Connecting the paths links nodes that an actor walks between within 256
// units: on the open floor of the room, two nodes 256 apart are linked both
// ways, two 257 apart are not.
TEST_F(ActorPathingTest, ConnectingPathsLinksNodesUpToTwoHundredFiftySixApart)
{
    const float points[4][2] = {{-200.0f, -100.0f}, {56.0f, -100.0f}, {-200.0f, 100.0f}, {57.0f, 100.0f}};
    for (int i = 0; i < 4; i++)
    {
        pathnode &node = nodes_[i];
        node.type = NODE_PATHNODE;
        node.origin[0] = summaries_[i].origin[0] = points[i][0];
        node.origin[1] = summaries_[i].origin[1] = points[i][1];
        node.overlapNodes[0] = node.overlapNodes[1] = -1;
        summaries_[i].typeBits = 1u << NODE_PATHNODE;
    }
    g_pathData.nodeCount = g_scriptNodeCount = 4;
    Path_ForgetBuiltLinks();
    {
        PrintCapture quiet;
        Path_ConnectPaths();
    }
    auto linked = [&](int from, int to) {
        for (int k = 0; k < nodes_[from].totalLinkCount; k++)
            if (nodes_[from].links[k].nodeNum == to)
                return true;
        return false;
    };
    EXPECT_TRUE(linked(0, 1));
    EXPECT_TRUE(linked(1, 0));
    EXPECT_FALSE(linked(2, 3));
    EXPECT_FALSE(linked(3, 2));
    EXPECT_TRUE(linked(0, 2)) << "200 apart across the room";
    Path_ForgetBuiltLinks();
}
}  // namespace
