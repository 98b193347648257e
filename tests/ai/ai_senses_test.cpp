// What actors see, whom they choose as enemy, what they hear, where their
// head turns, their animation scripts and their melee, in a fake world of
// boxes (walls and foliage) with fake sentients and players.
#include "ai/ai_local.h"
#include "tests/ai/ai_test_level.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "game/game.h"
#include "playersim/bg_events.h"
#include "playersim/playersim.h"
#include "tests/support/error_capture.h"
#include "tests/support/print_capture.h"
#include "universal/com_memory.h"
#include "universal/dvar.h"

namespace
{
constexpr int CONTENTS_WALL = 0x1;
constexpr int CONTENTS_FOLIAGE = 0x2;

struct Box
{
    float mins[3];
    float maxs[3];
    int contents;
};

struct TraceCall
{
    float start[3];
    float end[3];
    int mask;
};

struct Notify
{
    int entity;
    std::string name;
    int originator;
};

// The fake world and script engine the senses run against.
struct FakeWorld
{
    std::vector<Box> boxes;
    std::vector<TraceCall> traces;
    std::vector<Notify> notifies;
    std::vector<std::string> script;  // thread starts, releases and script passes, in order
    std::vector<uint32_t> liveThreads;
    uint32_t nextThread = 1;
    int lineHit = -1;  // the entity the weapon line hits; -1 runs through
    int pendingAnimNotifies = 0;
    bool notifyTakesOver = false;  // a notify hands the entity to a script's own animation
    bool hasFlashTag = false;
    float flashForward[3] = {1.0f, 0.0f, 0.0f};
    struct
    {
        int calls = 0;
        float axis[3];
        float start[3];
        float range, width, height;
        int time;
    } melee;
};
FakeWorld *g_world;

bool SegmentHitsBox(const float *start, const float *end, const Box &box)
{
    float enter = 0.0f;
    float leave = 1.0f;
    for (int i = 0; i < 3; i++)
    {
        const float d = end[i] - start[i];
        if (std::fabs(d) < 1e-6f)
        {
            if (start[i] < box.mins[i] || start[i] > box.maxs[i])
                return false;
            continue;
        }
        float t0 = (box.mins[i] - start[i]) / d;
        float t1 = (box.maxs[i] - start[i]) / d;
        if (t0 > t1)
            std::swap(t0, t1);
        enter = std::max(enter, t0);
        leave = std::min(leave, t1);
        if (enter > leave)
            return false;
    }
    return true;
}

bool FakeSightTrace(const float *start, const float *end, int, int, int mask)
{
    TraceCall call{};
    std::memcpy(call.start, start, sizeof(call.start));
    std::memcpy(call.end, end, sizeof(call.end));
    call.mask = mask;
    g_world->traces.push_back(call);
    for (const Box &box : g_world->boxes)
    {
        if ((box.contents & mask) && SegmentHitsBox(start, end, box))
            return false;
    }
    return true;
}

bool FakeLineTrace(const float *, const float *, int, int mask, int *hit)
{
    EXPECT_EQ(mask, AI_WEAPON_LINE_MASK);
    *hit = g_world->lineHit < 0 ? ENTITYNUM_NONE : g_world->lineHit;
    return g_world->lineHit >= 0;
}

bool FakeTag(gentity *ent, uint32_t tagName, float *origin, float *forward)
{
    if (tagName != scr_const.tag_flash || !g_world->hasFlashTag)
        return false;
    std::memcpy(origin, ent->r.currentOrigin, sizeof(float) * 3);
    origin[2] += 40.0f;
    if (forward)
        std::memcpy(forward, g_world->flashForward, sizeof(float) * 3);
    return true;
}

gentity *FakeMelee(gentity *, const float (*axis)[3], const float *start, WeaponDef *, float range, float width,
                   float height, int time)
{
    auto &m = g_world->melee;
    m.calls++;
    std::memcpy(m.axis, axis[0], sizeof(m.axis));
    std::memcpy(m.start, start, sizeof(m.start));
    m.range = range;
    m.width = width;
    m.height = height;
    m.time = time;
    return nullptr;
}

uint32_t FakeStartThread(gentity *, int function)
{
    const uint32_t thread = g_world->nextThread++;
    g_world->liveThreads.push_back(thread);
    g_world->script.push_back("start " + std::to_string(function));
    return thread;
}

bool FakeThreadAlive(uint32_t thread)
{
    return std::find(g_world->liveThreads.begin(), g_world->liveThreads.end(), thread) != g_world->liveThreads.end();
}

void FakeReleaseThread(uint32_t thread) { g_world->script.push_back("release " + std::to_string(thread)); }

void FakeNotify(gentity *ent, const char *name, gentity *originator, const float *)
{
    g_world->notifies.push_back({ent->s.number, name, originator ? originator->s.number : -1});
    g_world->script.push_back(std::string("notify ") + name);
    // The running animation script ends when it is told to.
    if (!std::strcmp(name, "killanimscript") && ent->actor)
        std::erase(g_world->liveThreads, ent->actor->animScriptThread);
}

void FakeRewind() { g_world->script.push_back("rewind"); }
void FakeRunThreads() { g_world->script.push_back("run"); }
void FakeRunFrame() { g_world->script.push_back("frame"); }
bool FakeAnimNotify(gentity *ent)
{
    if (!g_world->pendingAnimNotifies)
        return false;
    g_world->pendingAnimNotifies--;
    g_world->script.push_back("animnotify");
    if (g_world->notifyTakesOver)
        ent->flags |= EF_ANIM_SCRIPTED;
    return true;
}

class AiSensesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TestLevel_Reset();
        TestLevel_ClearAI();
        scr_const.tag_eye = 101;
        scr_const.tag_flash = 102;
        g_world = &world_;
        g_aiSenses = {FakeSightTrace,    FakeLineTrace, FakeTag,    FakeMelee,      FakeStartThread, FakeThreadAlive,
                      FakeReleaseThread, FakeNotify,    FakeRewind, FakeRunThreads, FakeRunFrame,    FakeAnimNotify};
        Dvar_AssignFloat(ai_foliageSeeThroughDist, 128.0f);
        Dvar_AssignInt(ai_threatUpdateInterval, 0);
    }
    void TearDown() override
    {
        AI_UseGameSenseServices();
        scr_const = savedConst_;
        Dvar_AssignInt(ai_threatUpdateInterval, 500);
        g_world = nullptr;
    }

    gentity *Entity(int number, float x, float y, float z = 0.0f)
    {
        gentity *ent = &g_entities[number];
        ent->s.number = number;
        ent->r.inUse = 1;
        MoveTo(ent, x, y, z);
        return ent;
    }
    static void MoveTo(gentity *ent, float x, float y, float z = 0.0f)
    {
        const float origin[3] = {x, y, z};
        for (int i = 0; i < 3; i++)
        {
            ent->r.currentOrigin[i] = origin[i];
            ent->r.absmin[i] = origin[i] - (i == 2 ? 0.0f : 16.0f);
            ent->r.absmax[i] = origin[i] + (i == 2 ? 72.0f : 16.0f);
        }
    }
    // A dog of the axis looking along +x, its eye 64 units up.
    Actor *Dog(int number, float x, float y, int team = AI_TEAM_AXIS)
    {
        gentity *ent = Entity(number, x, y);
        Actor *actor = TestActor_Spawn(ent);
        actor->sentient->aiteam = team;
        actor->lookforward[0] = 1.0f;
        actor->lookright[1] = -1.0f;
        actor->lookup[2] = 1.0f;
        actor->physics.alive = 1;
        return actor;
    }
    // A sentient that is no actor: it sees from its origin.  Its eye is
    // raised to the dog's eye height.
    Sentient *Target(int number, float x, float y, int team = AI_TEAM_ALLIES)
    {
        gentity *ent = Entity(number, x, y, 64.0f);
        Sentient *sentient = Sentient_Alloc();
        sentient->ent = ent;
        sentient->aiteam = team;
        ent->sentient = sentient;
        return sentient;
    }
    // A playing player with a sentient and a node under its feet.
    Sentient *Player(int number, float x, float y, int team = AI_TEAM_ALLIES)
    {
        Sentient *sentient = Target(number, x, y, team);
        gentity *ent = sentient->ent;
        MoveTo(ent, x, y, 0.0f);
        ent->client = &g_clients[number];
        ent->health = ent->maxhealth = 100;
        nodes_[number] = pathnode{};
        nodes_[number].origin[0] = x;
        nodes_[number].origin[1] = y;
        sentient->cachedNode = &nodes_[number];
        sentient->cachedNodeValid = 1;
        std::memcpy(sentient->cachedNodePos, ent->r.currentOrigin, sizeof(float) * 3);
        return sentient;
    }
    static SentientInfo &Info(Actor *actor, Sentient *sentient) { return *Actor_SentientInfo(actor, sentient); }
    // The actor learned where the sentient is (and saw it when visible).
    static void Know(Actor *actor, Sentient *sentient, bool visible)
    {
        SentientInfo &info = Info(actor, sentient);
        info.lastKnownTime = level.time;
        std::memcpy(info.lastKnownPos, sentient->ent->r.currentOrigin, sizeof(info.lastKnownPos));
        info.visible = visible;
        info.lastVisibleTime = visible ? level.time : 0;
    }
    static gentity *Enemy(Actor *actor) { return EntHandle_Target(actor->sentient->enemy); }

    FakeWorld world_;
    pathnode nodes_[MAX_GAME_CLIENTS] = {};
    const ConstScriptStrings savedConst_ = scr_const;
};

// --- Sight -------------------------------------------------------------------------------

TEST_F(AiSensesTest, FieldOfViewHidesWhatIsBehindUnlessItIsTheEnemy)
{
    Actor *dog = Dog(70, 0.0f, 0.0f);
    Sentient *ahead = Target(1, 300.0f, 0.0f);
    Sentient *behind = Target(2, -300.0f, 0.0f);
    EXPECT_EQ(Actor_CanSeeEntityDefault(dog, ahead->ent), 1);
    EXPECT_EQ(Actor_CanSeeEntityDefault(dog, behind->ent), 0);
    // The miss costs no trace: the field of view rejects it first.
    EXPECT_EQ(world_.traces.size(), 1u);

    EntHandle_Set(&dog->sentient->enemy, behind->ent);
    EXPECT_EQ(Actor_CanSeeEntityDefault(dog, behind->ent), 1);
    EntHandle_Set(&dog->sentient->enemy, nullptr);
    EntHandle_Set(&dog->favoriteenemy, behind->ent);
    EXPECT_EQ(Actor_CanSeeEntityDefault(dog, behind->ent), 1);
    // Without a model tag the eye is 64 units above the origin.
    EXPECT_FLOAT_EQ(dog->eyePosition[2], 64.0f);
    EXPECT_FLOAT_EQ(world_.traces[0].start[2], 64.0f);
}

TEST_F(AiSensesTest, FoliageIsSeenThroughOnlyUpClose)
{
    Actor *dog = Dog(70, 0.0f, 0.0f);
    // A bush between the dog and a target: seen through at 100 units, not
    // at 200.
    world_.boxes.push_back({{40.0f, -10.0f, 0.0f}, {60.0f, 10.0f, 128.0f}, CONTENTS_FOLIAGE});
    Sentient *target = Target(1, 100.0f, 0.0f);
    EXPECT_EQ(Actor_CanSeeEntityDefault(dog, target->ent), 1);
    EXPECT_EQ(world_.traces.back().mask, AI_SIGHT_MASK);
    MoveTo(target->ent, 200.0f, 0.0f, 64.0f);
    EXPECT_EQ(Actor_CanSeeEntityDefault(dog, target->ent), 0);
    EXPECT_EQ(world_.traces.back().mask, AI_SIGHT_MASK_FOLIAGE);
    // With a see-through distance of 256 the bush no longer hides it.
    Dvar_AssignFloat(ai_foliageSeeThroughDist, 256.0f);
    EXPECT_EQ(Actor_CanSeeEntityDefault(dog, target->ent), 1);
    MoveTo(target->ent, 100.0f, 0.0f, 64.0f);

    // A wall blocks with either mask.
    world_.boxes.push_back({{70.0f, -10.0f, 0.0f}, {80.0f, 10.0f, 128.0f}, CONTENTS_WALL});
    EXPECT_EQ(Actor_CanSeeEntityDefault(dog, target->ent), 0);
}

TEST_F(AiSensesTest, IgnoringCloseFoliageSplitsTheTraceAtTheSeeThroughDistance)
{
    Actor *dog = Dog(70, 0.0f, 0.0f);
    dog->ignoreclosefoliage = 1;
    Sentient *target = Target(1, 400.0f, 0.0f);
    // Foliage close by is ignored; foliage beyond 128 units blocks.
    world_.boxes.push_back({{40.0f, -10.0f, 0.0f}, {60.0f, 10.0f, 128.0f}, CONTENTS_FOLIAGE});
    EXPECT_EQ(Actor_CanSeeEntityDefault(dog, target->ent), 1);
    ASSERT_EQ(world_.traces.size(), 2u);
    EXPECT_FLOAT_EQ(world_.traces[0].start[0], 128.0f);
    EXPECT_EQ(world_.traces[0].mask, AI_SIGHT_MASK_FOLIAGE);
    EXPECT_FLOAT_EQ(world_.traces[1].end[0], 128.0f);
    EXPECT_EQ(world_.traces[1].mask, AI_SIGHT_MASK);
    world_.boxes.push_back({{240.0f, -10.0f, 0.0f}, {260.0f, 10.0f, 128.0f}, CONTENTS_FOLIAGE});
    EXPECT_EQ(Actor_CanSeeEntityDefault(dog, target->ent), 0);
}

TEST_F(AiSensesTest, RangeAndFogLimitSightExceptWithNoRange)
{
    Actor *dog = Dog(70, 0.0f, 0.0f);
    level.fogOpaqueDistSq = 1000.0f * 1000.0f;
    const float beyondFog[3] = {1500.0f, 0.0f, 64.0f};
    EXPECT_EQ(Actor_CanSeePointEx(dog, beyondFog, 0.01f, 8192.0f * 8192.0f, ENTITYNUM_NONE), 0);
    EXPECT_EQ(Actor_CanSeePointEx(dog, beyondFog, 0.01f, 1200.0f * 1200.0f, ENTITYNUM_NONE), 0);
    // With no range, neither range nor fog is checked.
    EXPECT_EQ(Actor_CanSeePointEx(dog, beyondFog, 0.01f, 0.0f, ENTITYNUM_NONE), 1);
    const float near[3] = {500.0f, 0.0f, 64.0f};
    EXPECT_EQ(Actor_CanSeePointEx(dog, near, 0.01f, 400.0f * 400.0f, ENTITYNUM_NONE), 0);
    EXPECT_EQ(Actor_CanSeePointEx(dog, near, 0.01f, 600.0f * 600.0f, ENTITYNUM_NONE), 1);
}

TEST_F(AiSensesTest, ASightingIsRecordedAndTheEnemyNotifiedWhenItAppears)
{
    Actor *dog = Dog(70, 0.0f, 0.0f);
    Sentient *enemy = Target(1, 300.0f, 0.0f);
    EntHandle_Set(&dog->sentient->enemy, enemy->ent);
    Info(dog, enemy).unattackableUntil = 99999;
    EXPECT_EQ(Actor_CanSeeEntityDefault(dog, enemy->ent), 1);
    const SentientInfo &info = Info(dog, enemy);
    EXPECT_EQ(info.visible, 1);
    EXPECT_EQ(info.lastSightCheckTime, 10000);
    EXPECT_EQ(info.lastVisibleTime, 10000);
    EXPECT_EQ(info.lastKnownTime, 10000);
    EXPECT_FLOAT_EQ(info.lastKnownPos[0], 300.0f);
    EXPECT_EQ(info.unattackableUntil, 0);
    ASSERT_EQ(world_.notifies.size(), 1u);
    EXPECT_EQ(world_.notifies[0].name, "enemy_visible");
    EXPECT_EQ(world_.notifies[0].entity, 70);

    // Still visible: no second notify.  Not the enemy: none either.
    level.time += 50;
    EXPECT_EQ(Actor_CanSeeEntityDefault(dog, enemy->ent), 1);
    Sentient *other = Target(2, 300.0f, 50.0f);
    EXPECT_EQ(Actor_CanSeeEntityDefault(dog, other->ent), 1);
    EXPECT_EQ(world_.notifies.size(), 1u);

    // A test laxer than the dog's own does not record a sighting.
    level.time += 50;
    Sentient *third = Target(3, 300.0f, -50.0f);
    EXPECT_EQ(Actor_CanSeeEntity(dog, third->ent, 0.0f, 8192.0f * 8192.0f), 1);
    EXPECT_EQ(Info(dog, third).lastSightCheckTime, 0);
}

TEST_F(AiSensesTest, AnActorSeenBySeesBackWithoutATrace)
{
    Actor *dog = Dog(70, 0.0f, 0.0f, AI_TEAM_AXIS);
    Actor *other = Dog(71, 300.0f, 0.0f, AI_TEAM_ALLIES);
    other->lookforward[0] = -1.0f;  // facing the first dog
    other->eyeUpdateTime = level.time;
    other->eyePosition[0] = 300.0f;
    other->eyePosition[2] = 64.0f;
    other->eyeForward[0] = -1.0f;
    EXPECT_EQ(Actor_CanSeeEntityDefault(dog, other->ent), 1);
    EXPECT_EQ(world_.traces.size(), 1u);
    EXPECT_EQ(Info(other, dog->sentient).visible, 1);
    EXPECT_EQ(Info(other, dog->sentient).lastVisibleTime, 10000);
}

TEST_F(AiSensesTest, TheSightUpdateSpendsOneTracePerFrame)
{
    Actor *dog = Dog(70, 0.0f, 0.0f);
    // Closest first: one behind (rejected by the field of view, costs
    // nothing), then two ahead; a teammate is no candidate.
    Sentient *behind = Target(1, -100.0f, 0.0f);
    Sentient *aheadNear = Target(2, 200.0f, 0.0f);
    Sentient *aheadFar = Target(3, 400.0f, 0.0f);
    Target(4, 150.0f, 0.0f, AI_TEAM_AXIS);
    Actor_UpdateSight(dog);
    EXPECT_EQ(dog->sightTraceCount, 1);
    EXPECT_EQ(Info(dog, behind).lastSightCheckTime, 10000);
    EXPECT_EQ(Info(dog, aheadNear).visible, 1);
    EXPECT_EQ(Info(dog, aheadFar).lastSightCheckTime, 0);

    // Next frame the one not tested for longest goes first.
    level.time += 50;
    Actor_UpdateSight(dog);
    EXPECT_EQ(dog->sightTraceCount, 2);
    EXPECT_EQ(Info(dog, aheadFar).visible, 1);

    // Candidates already tested this frame are skipped.
    level.time += 50;
    Info(dog, aheadNear).lastSightCheckTime = level.time;
    Info(dog, aheadFar).lastSightCheckTime = level.time;
    Actor_UpdateSight(dog);
    EXPECT_EQ(dog->sightTraceCount, 2);
}

TEST_F(AiSensesTest, EnemySeenAndKnownRecentlyLookTenSecondsBack)
{
    Actor *dog = Dog(70, 0.0f, 0.0f);
    Sentient *enemy = Target(1, 300.0f, 0.0f);
    EntHandle_Set(&dog->sentient->enemy, enemy->ent);
    Know(dog, enemy, true);
    level.time += 9999;
    EXPECT_EQ(Actor_EnemySeenRecently(dog, 0), 1);
    EXPECT_EQ(Actor_EnemyKnownRecently(dog, 1), 1);
    level.time += 1;
    EXPECT_EQ(Actor_EnemySeenRecently(dog, 0), 0);
    EXPECT_EQ(Actor_EnemyKnownRecently(dog, 1), 0);
}

TEST_F(AiSensesTest, TheWeaponSeesTheEnemyUnlessSomethingOfItsOwnSideIsInTheWay)
{
    Actor *dog = Dog(70, 0.0f, 0.0f);
    Sentient *enemy = Target(1, 300.0f, 0.0f);
    Sentient *foe = Target(2, 150.0f, 0.0f);
    Sentient *mate = Target(3, 150.0f, 10.0f, AI_TEAM_AXIS);
    gentity *crate = Entity(200, 150.0f, -10.0f);
    EntHandle_Set(&dog->sentient->enemy, enemy->ent);
    // Without a flash tag the weapon sees nothing.
    EXPECT_EQ(Actor_WeaponCanSeeEnemy(dog), 0);
    world_.hasFlashTag = true;
    struct Case
    {
        int hit;
        int sees;
    };
    const Case cases[] = {
        {-1, 1},
        {enemy->ent->s.number, 1},
        {foe->ent->s.number, 1},
        {mate->ent->s.number, 0},
        {crate->s.number, 0},
        {ENTITYNUM_WORLD, 0},
    };
    for (const Case &c : cases)
    {
        world_.lineHit = c.hit;
        EXPECT_EQ(Actor_WeaponCanSeeEnemy(dog), c.sees) << "hit " << c.hit;
    }
    // Beyond the fog nothing is traced.
    world_.lineHit = -1;
    level.fogOpaqueDistSq = 200.0f * 200.0f;
    EXPECT_EQ(Actor_WeaponCanSeeEnemy(dog), 0);
}

TEST_F(AiSensesTest, EyeClampAndTheEnemySightCache)
{
    Actor *dog = Dog(70, 0.0f, 0.0f);
    float eye[3];
    Actor_GetClampedEyePosition(dog, eye);
    EXPECT_FLOAT_EQ(eye[2], 64.0f);
    // An eye more than 32 units outside the bounds (top at 72) is put at 56.
    dog->eyePosition[2] = 105.0f;
    Actor_GetClampedEyePosition(dog, eye);
    EXPECT_FLOAT_EQ(eye[2], 56.0f);
    dog->eyePosition[2] = 104.0f;
    Actor_GetClampedEyePosition(dog, eye);
    EXPECT_FLOAT_EQ(eye[2], 104.0f);
    dog->eyePosition[2] = 64.0f;

    // The enemy's last sight test stands for 250 ms.
    Sentient *enemy = Target(1, 300.0f, 0.0f);
    EntHandle_Set(&dog->sentient->enemy, enemy->ent);
    EXPECT_EQ(Actor_CanSeeEnemy(dog), 1);
    world_.boxes.push_back({{100.0f, -50.0f, 0.0f}, {110.0f, 50.0f, 200.0f}, CONTENTS_WALL});
    level.time += 250;
    dog->eyeUpdateTime = level.time;
    EXPECT_EQ(Actor_CanSeeEnemy(dog), 1);
    EXPECT_EQ(world_.traces.size(), 1u);
    level.time += 1;
    dog->eyeUpdateTime = level.time;
    EXPECT_EQ(Actor_CanSeeEnemy(dog), 0);
    EXPECT_EQ(world_.traces.size(), 2u);
    // The last place the enemy was seen is kept only for a sighting of this frame.
    Actor_UpdateLastEnemySightPos(dog);
    EXPECT_EQ(dog->lastenemysightposvalid, 0);
}

// --- Threats -------------------------------------------------------------------------------

TEST_F(AiSensesTest, TheThreatScheduleKeepsItsPhase)
{
    Dvar_AssignInt(ai_threatUpdateInterval, 500);
    Actor *dog = Dog(70, 0.0f, 0.0f);
    Sentient *player = Player(1, 300.0f, 0.0f);
    Know(dog, player, true);
    dog->nextThreatUpdateTime = 1000;
    level.time = 2600;
    Know(dog, player, true);
    Actor_UpdateThreat(dog);
    EXPECT_EQ(Enemy(dog), player->ent);
    EXPECT_EQ(dog->nextThreatUpdateTime, 3000);
    Sentient_SetEnemy(dog->sentient, nullptr, 0);
    level.time = 2950;
    Actor_UpdateThreat(dog);
    EXPECT_EQ(Enemy(dog), nullptr);
    level.time = 3000;
    Actor_UpdateThreat(dog);
    EXPECT_EQ(Enemy(dog), player->ent);
    EXPECT_EQ(dog->nextThreatUpdateTime, 3500);
}

TEST_F(AiSensesTest, TheDistanceTermOfTheScorePicksTheEnemy)
{
    // The score of the second player is its threat bias above the first's:
    // D = floor((2500 - d)^2 * 0.0008 + 0.5), nothing from 2500 on.
    struct Case
    {
        float firstDistance;
        float secondDistance;
        int secondBias;
        bool firstWins;
    };
    const Case cases[] = {
        {0.0f, 2500.0f, 4999, true},    {0.0f, 2500.0f, 5001, false},    {1500.0f, 2500.0f, 799, true},
        {1500.0f, 2500.0f, 801, false}, {1500.0f, 3000.0f, 799, true},   {2499.0f, 2600.0f, 1, false},
        {1250.0f, 2600.0f, 1249, true}, {1250.0f, 2600.0f, 1251, false},
    };
    for (const Case &c : cases)
    {
        SetUp();
        Actor *dog = Dog(70, 0.0f, 0.0f);
        Sentient *first = Player(1, c.firstDistance, 0.0f);
        Sentient *second = Player(2, 0.0f, c.secondDistance);
        second->threatbias = c.secondBias;
        Know(dog, first, true);
        Know(dog, second, true);
        Actor_UpdateThreat(dog);
        EXPECT_EQ(Enemy(dog), c.firstWins ? first->ent : second->ent)
            << c.firstDistance << " against " << c.secondDistance << " with bias " << c.secondBias;
        TearDown();
    }
}

TEST_F(AiSensesTest, VisibilityClassesScoreThousandFiveHundredTwoFifty)
{
    Actor *dog = Dog(70, 0.0f, 0.0f);
    // Both at 2500 (D = 0): one seen (1000), one only heard (500).
    Sentient *seen = Player(1, 2500.0f, 0.0f);
    Sentient *heard = Player(2, 0.0f, 2500.0f);
    Know(dog, seen, true);
    Know(dog, heard, false);
    Info(dog, heard).lastAttackTime = level.time;  // a recent threat as well
    heard->threatbias = 499;
    Actor_UpdateThreat(dog);
    EXPECT_EQ(Enemy(dog), seen->ent);
    heard->threatbias = 501;
    Sentient_SetEnemy(dog->sentient, nullptr, 0);
    Actor_UpdateThreat(dog);
    EXPECT_EQ(Enemy(dog), heard->ent);
}

TEST_F(AiSensesTest, CandidatesThatAreNoThreatAreSkipped)
{
    Actor *dog = Dog(70, 0.0f, 0.0f);
    Sentient *unknown = Player(1, 100.0f, 0.0f);
    Actor_UpdateThreat(dog);
    EXPECT_EQ(Enemy(dog), nullptr);

    // A player targeted by two others is left alone unless already the enemy.
    Know(dog, unknown, true);
    unknown->targetedBy = 2;
    Actor_UpdateThreat(dog);
    EXPECT_EQ(Enemy(dog), nullptr);
    unknown->targetedBy = 0;
    Actor_UpdateThreat(dog);
    ASSERT_EQ(Enemy(dog), unknown->ent);
    unknown->targetedBy = 2;  // this dog and one more
    Actor_UpdateThreat(dog);
    EXPECT_EQ(Enemy(dog), unknown->ent);

    // Ignored, dead or spectating players and groups that never threaten.
    Sentient_SetEnemy(dog->sentient, nullptr, 0);
    unknown->targetedBy = 0;
    unknown->ignoreme = 1;
    Actor_UpdateThreat(dog);
    EXPECT_EQ(Enemy(dog), nullptr);
    unknown->ignoreme = 0;
    unknown->ent->client->sessionState = 1;
    Actor_UpdateThreat(dog);
    EXPECT_EQ(Enemy(dog), nullptr);
    unknown->ent->client->sessionState = 0;
    g_threatBias[0][0] = THREAT_BIAS_NEVER;
    Actor_UpdateThreat(dog);
    EXPECT_EQ(Enemy(dog), nullptr);
}

// The crowd around the current enemy costs 150 for each other attacker, at
// most 1000: with eight more on him the enemy (seen 1000, enemy 500, crowd
// -1000) still outscores a seen player biased by -600, where -1200 would not.
TEST_F(AiSensesTest, TheCrowdAroundTheEnemyCostsAtMostAThousand)
{
    Actor *dog = Dog(70, 0.0f, 0.0f);
    Sentient *enemy = Player(1, 2500.0f, 0.0f);
    Sentient *other = Player(2, 0.0f, 2500.0f);
    other->threatbias = -600;
    Know(dog, enemy, true);
    Know(dog, other, true);
    Actor_UpdateThreat(dog);
    ASSERT_EQ(Enemy(dog), enemy->ent);
    enemy->targetedBy = 9;  // this dog and eight more
    Know(dog, enemy, true);
    Know(dog, other, true);
    Actor_UpdateThreat(dog);
    EXPECT_EQ(Enemy(dog), enemy->ent);
}

TEST_F(AiSensesTest, AnEnemyOffTheGridIsKeptForSixSeconds)
{
    Actor *dog = Dog(70, 0.0f, 0.0f);
    Sentient *player = Player(1, 300.0f, 0.0f);
    Know(dog, player, true);
    Actor_UpdateThreat(dog);
    ASSERT_EQ(Enemy(dog), player->ent);
    EXPECT_EQ(dog->lastOnGridTime, 10000);
    // The player leaves its node by 250 units (its node stays cached).
    MoveTo(player->ent, 300.0f, 250.0f);
    std::memcpy(player->cachedNodePos, player->ent->r.currentOrigin, sizeof(float) * 3);
    level.time = 15999;
    Know(dog, player, true);
    Actor_UpdateThreat(dog);
    EXPECT_EQ(Enemy(dog), player->ent);
    level.time = 16000;
    Know(dog, player, true);
    Actor_UpdateThreat(dog);
    EXPECT_EQ(Enemy(dog), nullptr);
}

TEST_F(AiSensesTest, FavouriteEnemyAndEntityTargetOverrideTheScores)
{
    Actor *dog = Dog(70, 0.0f, 0.0f);
    Sentient *close = Player(1, 50.0f, 0.0f);
    Sentient *favourite = Player(2, 2400.0f, 0.0f);
    Know(dog, close, true);
    Know(dog, favourite, true);
    EntHandle_Set(&dog->favoriteenemy, favourite->ent);
    Actor_UpdateThreat(dog);
    EXPECT_EQ(Enemy(dog), favourite->ent);

    // An entity target of scale 1 is chosen before any candidate; of scale
    // 0.5 when the best score is below 3500.
    EntHandle_Set(&dog->favoriteenemy, nullptr);
    gentity *crate = Entity(200, 100.0f, 100.0f);
    EntHandle_Set(&dog->sentient->entityTarget, crate);
    dog->sentient->entityTargetThreat = 1.0f;
    Actor_UpdateThreat(dog);
    EXPECT_EQ(Enemy(dog), crate);
    dog->sentient->entityTargetThreat = 0.5f;
    Sentient_SetEnemy(dog->sentient, nullptr, 0);
    Actor_UpdateThreat(dog);  // the close player scores about 5800
    EXPECT_EQ(Enemy(dog), close->ent);
    MoveTo(close->ent, 2000.0f, 0.0f);
    Know(dog, close, true);  // 1000 + 200: below 3500
    Sentient_SetEnemy(dog->sentient, nullptr, 0);
    close->cachedNodeValid = 1;
    std::memcpy(close->cachedNodePos, close->ent->r.currentOrigin, sizeof(float) * 3);
    nodes_[1].origin[0] = 2000.0f;
    Actor_UpdateThreat(dog);
    EXPECT_EQ(Enemy(dog), crate);
}

TEST_F(AiSensesTest, ThreatGroupsStopAtSixteen)
{
    for (int i = 1; i < THREAT_GROUP_MAX; i++)
        g_threatGroupNames[i] = 0;
    g_threatGroupCount = THREAT_GROUP_MAX;
    PrintCapture capture;
    ThreatBias_CreateGroup("seventeenth");
    EXPECT_NE(capture.Text().find("Too many threat groups, can't create 'seventeenth'\n"), std::string::npos);
    EXPECT_EQ(g_threatGroupCount, THREAT_GROUP_MAX);
    ThreatBias_FillRow(3, 0x80);
    EXPECT_EQ(g_threatBias[3][15], static_cast<int32_t>(0x80808080u));
    EXPECT_EQ(g_threatBias[2][15], 0);
}

// The minimal-standard generator behind a 32-entry shuffle table: a
// negative cell starts the sequence, the cell then carries it on.
TEST_F(AiSensesTest, RandomUniformFollowsTheMinimalStandardSequence)
{
    struct Step
    {
        int32_t cell;
        double value;
        int32_t next;
    };
    const Step steps[] = {
        {-1, 0.41599935685098144, 530511967},     {530511967, 0.35926497930626616, 269220094},
        {269220094, 0.8907374813643925, 6441594}, {-12345, 0.9231205717302489, 1492592912},
        {0, 0.41599935685098144, 530511967},
    };
    for (const Step &step : steps)
    {
        int32_t cell = step.cell;
        EXPECT_NEAR(Random_Uniform(&cell), step.value, 1e-6) << step.cell;
        EXPECT_EQ(cell, step.next) << step.cell;
    }
}

// --- Events --------------------------------------------------------------------------------

TEST_F(AiSensesTest, PointEventsReachActorsInTheirRadius)
{
    // Default radii: footsteps 512, light footsteps 256, gunshots 2048.
    struct Case
    {
        int kind;
        float distance;
        bool heard;
    };
    const Case cases[] = {
        {AI_EV_FOOTSTEP, 511.0f, true},       {AI_EV_FOOTSTEP, 513.0f, false}, {AI_EV_FOOTSTEP_LITE, 255.0f, true},
        {AI_EV_FOOTSTEP_LITE, 257.0f, false}, {AI_EV_GUNSHOT, 2047.0f, true},  {AI_EV_GUNSHOT, 2049.0f, false},
    };
    for (const Case &c : cases)
    {
        SetUp();
        Actor *dog = Dog(70, 0.0f, 0.0f);
        Sentient *player = Player(1, c.distance, 0.0f);
        AI_BroadcastEventAtPoint(player->ent, c.kind, 0, player->ent->r.currentOrigin, 0.0f);
        EXPECT_EQ(Info(dog, player).lastKnownTime != 0, c.heard) << c.kind << " at " << c.distance;
        TearDown();
    }
}

TEST_F(AiSensesTest, AShotWithinTwoSecondsOfTheLastNewsChangesNothing)
{
    Actor *dog = Dog(70, 0.0f, 0.0f);
    Sentient *player = Player(1, 300.0f, 0.0f);
    AI_BroadcastEventAtPoint(player->ent, AI_EV_GUNSHOT, 1 << AI_TEAM_AXIS, player->ent->r.currentOrigin, 0.0f);
    EXPECT_EQ(Info(dog, player).lastKnownTime, 10000);
    MoveTo(player->ent, 400.0f, 0.0f);
    level.time = 11999;
    AI_BroadcastEventAtPoint(player->ent, AI_EV_GUNSHOT, 1 << AI_TEAM_AXIS, player->ent->r.currentOrigin, 0.0f);
    EXPECT_EQ(Info(dog, player).lastKnownTime, 10000);
    EXPECT_FLOAT_EQ(Info(dog, player).lastKnownPos[0], 300.0f);
    level.time = 12000;
    AI_BroadcastEventAtPoint(player->ent, AI_EV_GUNSHOT, 1 << AI_TEAM_AXIS, player->ent->r.currentOrigin, 0.0f);
    EXPECT_EQ(Info(dog, player).lastKnownTime, 12000);
    EXPECT_FLOAT_EQ(Info(dog, player).lastKnownPos[0], 400.0f);

    // Mask 0 from an originator of team free addresses nobody.
    Sentient *loner = Player(2, 100.0f, 0.0f, AI_TEAM_FREE);
    AI_BroadcastEventAtPoint(loner->ent, AI_EV_FOOTSTEP, 0, loner->ent->r.currentOrigin, 0.0f);
    EXPECT_EQ(Info(dog, loner).lastKnownTime, 0);
    // A teammate's own team mask does not reach the dog.
    AI_BroadcastEventAtPoint(player->ent, AI_EV_FOOTSTEP, 1 << AI_TEAM_ALLIES, player->ent->r.currentOrigin, 0.0f);
    level.time = 20000;
    AI_BroadcastEventAtPoint(player->ent, AI_EV_FOOTSTEP, 1 << AI_TEAM_ALLIES, player->ent->r.currentOrigin, 0.0f);
    EXPECT_EQ(Info(dog, player).lastKnownTime, 12000);
}

TEST_F(AiSensesTest, BulletsAreHeardAlongTheirLine)
{
    // A bullet along +x at a height above the dog, 10 units to its side:
    // heard while |36 - height| < 45, and only from where the line starts.
    struct Case
    {
        float startX;
        float height;
        bool heard;
    };
    const Case cases[] = {
        {-500.0f, 40.0f, true}, {-500.0f, 80.0f, true},   {-500.0f, 82.0f, false},
        {-500.0f, -8.0f, true}, {-500.0f, -10.0f, false}, {20.0f, 40.0f, false},
    };
    for (const Case &c : cases)
    {
        SetUp();
        Actor *dog = Dog(70, 0.0f, 0.0f);
        Sentient *shooter = Player(1, c.startX, 10.0f);
        const float start[3] = {c.startX, 10.0f, c.height};
        const float end[3] = {c.startX + 2000.0f, 10.0f, c.height};
        AI_BroadcastEventAlongLine(shooter->ent, AI_EV_BULLET, 1 << AI_TEAM_AXIS, start, end, 0.0f);
        EXPECT_EQ(Info(dog, shooter).lastAttackTime != 0, c.heard) << c.startX << " " << c.height;
        EXPECT_EQ(Info(dog, shooter).lastKnownTime != 0, c.heard);
        TearDown();
    }
}

TEST_F(AiSensesTest, ATeammatesNewEnemyIsCopiedOnlyWhenNewer)
{
    Actor *dog = Dog(70, 0.0f, 0.0f);
    Actor *mate = Dog(71, 100.0f, 0.0f);
    Sentient *player = Player(1, 900.0f, 0.0f);
    Know(mate, player, true);
    EntHandle_Set(&mate->sentient->enemy, player->ent);
    Info(dog, player).lastAttackTime = 5;
    Sentient_BroadcastEvent(mate->sentient, AI_EV_NEW_ENEMY);
    EXPECT_EQ(Info(dog, player).lastKnownTime, 10000);
    EXPECT_FLOAT_EQ(Info(dog, player).lastKnownPos[0], 900.0f);
    EXPECT_EQ(Info(dog, player).lastAttackTime, 0);

    // The dog learned more lately itself: nothing copied.
    level.time = 11000;
    Know(dog, player, true);
    Info(dog, player).lastKnownPos[0] = 1.0f;
    Sentient_BroadcastEvent(mate->sentient, AI_EV_NEW_ENEMY);
    EXPECT_FLOAT_EQ(Info(dog, player).lastKnownPos[0], 1.0f);
}

TEST_F(AiSensesTest, ListenersAreNotifiedAndRemoved)
{
    gentity *listener = Entity(300, 100.0f, 0.0f);
    AI_AddEventListener(listener, "gunshot");
    Sentient *player = Player(1, 0.0f, 0.0f);
    AI_BroadcastEventAtPoint(player->ent, AI_EV_GUNSHOT, -1, player->ent->r.currentOrigin, 0.0f);
    ASSERT_EQ(world_.notifies.size(), 1u);
    EXPECT_EQ(world_.notifies[0].name, "gunshot");
    EXPECT_EQ(world_.notifies[0].originator, 1);

    for (int i = 1; i < AI_MAX_LISTENERS; i++)
        AI_AddEventListener(Entity(300 + i, 0.0f, 0.0f), "explode");
    EXPECT_EQ(AI_GetListenerCount(), AI_MAX_LISTENERS);
    // A 33rd entity is refused.
    const CapturedError error = Test_CaptureError([&] { AI_AddEventListener(Entity(400, 0.0f, 0.0f), "gunshot"); });
    EXPECT_TRUE(error.raised);
    EXPECT_NE(error.message.find("Max listeners exceeded; entity id: 400\n"), std::string::npos) << error.message;
    EXPECT_EQ(AI_GetListenerCount(), AI_MAX_LISTENERS);

    // Removing the last kind of an entity moves the last record into its slot.
    AI_RemoveEventListener(listener, "gunshot");
    EXPECT_EQ(AI_GetListenerCount(), AI_MAX_LISTENERS - 1);
    EXPECT_EQ(AI_ListenerEntity(0), 300 + AI_MAX_LISTENERS - 1);
}

// The game's own player events reach actors: a running footstep is heard
// within 512 units, a walking one within 256, a crouched one not at all;
// the footsteps of a player of team 1 reach actors of the allies.
TEST_F(AiSensesTest, APlayersFootstepsReachTheActorsInRange)
{
    struct Case
    {
        const char *what;
        int event;
        bool crouched;
        float distance;
        bool heard;
    };
    const Case cases[] = {
        {"running, 500 units", EV_FOOTSTEP_RUN, false, 500.0f, true},
        {"running, 520 units", EV_FOOTSTEP_RUN, false, 520.0f, false},
        {"walking, 250 units", EV_FOOTSTEP_WALK, false, 250.0f, true},
        {"walking, 300 units", EV_FOOTSTEP_WALK, false, 300.0f, false},
        {"crouched, 100 units", EV_FOOTSTEP_RUN, true, 100.0f, false},
    };
    Sentient *player = Player(1, 0.0f, 0.0f);
    GameClient *client = player->ent->client;
    client->clientState.team = 1;
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.what);
        Actor *ally = Dog(70, c.distance, 0.0f, AI_TEAM_ALLIES);
        Actor *axis = Dog(71, 10.0f, 0.0f, AI_TEAM_AXIS);
        client->ps.pm_flags = c.crouched ? PMF_CROUCHED : 0;
        G_HandleClientEvents(&client->ps, player->ent, c.event, 0);
        EXPECT_EQ(Info(ally, player).lastKnownTime, c.heard ? level.time : 0);
        EXPECT_EQ(Info(axis, player).lastKnownTime, 0);
        for (Actor *actor : {ally, axis})
        {
            Actor_Free(actor);
            actor->ent->actor = nullptr;
        }
    }
}

// A bad-place volume warns the addressed actors whose origin touches it
// within the radius of its origin; mask 0 from an originator without a
// sentient addresses the free team.
TEST_F(AiSensesTest, AVolumeWarnsTheAddressedActorsTouchingIt)
{
    gentity *volume = Entity(200, 0.0f, 0.0f, -10.0f);
    volume->r.svFlags = SVF_CYLINDER;
    volume->r.maxs[0] = volume->r.maxs[1] = 50.0f;
    volume->r.maxs[2] = 100.0f;
    Actor *inside = Dog(70, 30.0f, 0.0f);
    Actor *outside = Dog(71, 60.0f, 0.0f);
    Actor *ally = Dog(72, -30.0f, 0.0f, AI_TEAM_ALLIES);
    Actor *free = Dog(73, 0.0f, 30.0f, AI_TEAM_FREE);
    Sentient *shooter = Player(1, 500.0f, 0.0f);
    for (Actor *dog : {inside, outside, ally, free})
        dog->badplaceawareness = 1.0f;  // every warning is taken

    AI_BroadcastEventInVolume(shooter->ent, AI_EV_BADPLACE_VOLUME, 0, volume, 256.0f);
    EXPECT_EQ(inside->fleeRequested, 1);
    EXPECT_EQ(outside->fleeRequested, 0);
    EXPECT_EQ(ally->fleeRequested, 0);
    EXPECT_EQ(free->fleeRequested, 0);

    // Inside the volume but beyond the radius of its origin.
    inside->fleeRequested = 0;
    AI_BroadcastEventInVolume(shooter->ent, AI_EV_BADPLACE_VOLUME, 0, volume, 25.0f);
    EXPECT_EQ(inside->fleeRequested, 0);

    AI_BroadcastEventInVolume(nullptr, AI_EV_BADPLACE_VOLUME, 0, volume, 256.0f);
    EXPECT_EQ(free->fleeRequested, 1);
    EXPECT_EQ(inside->fleeRequested, 0);
}

// An arc warns the actors in its sector widened by 15 units: level 1 for a
// bad place, 2 for a really bad one; equal angles warn nobody.
TEST_F(AiSensesTest, AnArcWarnsTheActorsInItsSector)
{
    const float centre[3] = {0.0f, 0.0f, 0.0f};
    struct Case
    {
        const char *what;
        float x, y;
        int kind;
        float angle1, angle2;
        int expected;
    };
    const Case cases[] = {
        {"inside", 70.7f, 70.7f, AI_EV_BADPLACE_ARC, 0.0f, 90.0f, 1},
        {"really bad", 70.7f, 70.7f, AI_EV_REALLY_BADPLACE_ARC, 0.0f, 90.0f, 2},
        {"14 units past the radius", 0.0f, 114.0f, AI_EV_BADPLACE_ARC, 0.0f, 180.0f, 1},
        {"16 units past the radius", 0.0f, 116.0f, AI_EV_BADPLACE_ARC, 0.0f, 180.0f, 0},
        {"outside the yaws", -70.7f, 70.7f, AI_EV_BADPLACE_ARC, 0.0f, 90.0f, 0},
        {"equal angles", 70.7f, 70.7f, AI_EV_BADPLACE_ARC, 90.0f, 90.0f, 0},
        {"not a bad-place kind", 70.7f, 70.7f, AI_EV_BADPLACE_LIMITED_ARC, 0.0f, 90.0f, 0},
    };
    Actor *dog = Dog(70, 0.0f, 0.0f);
    dog->badplaceawareness = 1.0f;  // every warning is taken
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.what);
        MoveTo(dog->ent, c.x, c.y);
        dog->fleeRequested = 0;
        AI_BroadcastEventInArc(nullptr, c.kind, 1 << AI_TEAM_AXIS, centre, 100.0f, c.angle1, c.angle2, 50.0f);
        EXPECT_EQ(dog->fleeRequested, c.expected);
    }
}

// --- Look-at -------------------------------------------------------------------------------

TEST_F(AiSensesTest, TheHeadTurnsWithinItsLimits)
{
    Actor *dog = Dog(70, 0.0f, 0.0f);
    Actor_SetLookAtAnimNodes(dog, 1, 2, 3);
    dog->lookAtHasTarget = 1;
    Actor_SetLookAtYawLimits(dog, 45.0f, 45.0f, 0.0f);
    EXPECT_FLOAT_EQ(dog->lookAtLeftRate, 9999.0f);

    // Straight ahead: the yaw stays 0.
    const float ahead[3] = {500.0f, 0.0f, 64.0f};
    std::memcpy(dog->lookAtPos, ahead, sizeof(ahead));
    Actor_UpdateLookAt(dog);
    EXPECT_FLOAT_EQ(dog->lookAtYaw, 0.0f);

    // 90 degrees to the side with limits of 45: the head turns to 45 and
    // stops there.
    for (float side : {1.0f, -1.0f})
    {
        dog->lookAtYaw = dog->lookAtYawSpeed = 0.0f;
        const float beside[3] = {0.0f, 500.0f * side, 64.0f};
        std::memcpy(dog->lookAtPos, beside, sizeof(beside));
        float previous = 0.0f;
        for (int frame = 0; frame < 200; frame++)
        {
            Actor_UpdateLookAt(dog);
            ASSERT_LE(std::fabs(dog->lookAtYaw), 45.0f);
            ASSERT_GE(std::fabs(dog->lookAtYaw), std::fabs(previous) - 1e-4f);
            previous = dog->lookAtYaw;
        }
        EXPECT_FLOAT_EQ(dog->lookAtYaw, -45.0f * side);
        EXPECT_FLOAT_EQ(dog->lookAtYawSpeed, 0.0f);
    }

    // The first frame accelerates by 0.05 x 120 and moves 0.05 s at that speed.
    dog->lookAtYaw = dog->lookAtYawSpeed = 0.0f;
    Actor_UpdateLookAt(dog);
    EXPECT_FLOAT_EQ(dog->lookAtYawSpeed, 6.0f);
    EXPECT_FLOAT_EQ(dog->lookAtYaw, 0.3f);

    // Within a degree of the wanted yaw it snaps there.
    dog->lookAtYaw = 44.5f;
    dog->lookAtYawSpeed = 3.0f;
    Actor_UpdateLookAt(dog);
    EXPECT_FLOAT_EQ(dog->lookAtYaw, 45.0f);
    EXPECT_FLOAT_EQ(dog->lookAtYawSpeed, 0.0f);

    // A limit of 0 brings the head back to the front.
    Actor_SetLookAtYawLimits(dog, 0.0f, 45.0f, 0.0f);
    for (int frame = 0; frame < 200; frame++)
        Actor_UpdateLookAt(dog);
    EXPECT_FLOAT_EQ(dog->lookAtYaw, 0.0f);
}

TEST_F(AiSensesTest, YawLimitsBlendOverTheirTime)
{
    Actor *dog = Dog(70, 0.0f, 0.0f);
    Actor_SetLookAtAnimNodes(dog, 1, 2, 3);
    dog->lookAtHasTarget = 1;
    Actor_SetLookAtYawLimits(dog, 10.0f, 10.0f, 0.0f);
    // From 10 to 90 over 2 s: 0.04 degrees per ms; half-way the limit is 50.
    Actor_SetLookAtYawLimits(dog, 90.0f, 90.0f, 2.0f);
    EXPECT_EQ(dog->lookAtBlendEndTime, 12000);
    EXPECT_NEAR(dog->lookAtRightRate, 0.04f, 1e-6f);
    level.time = 11000;
    dog->lookAtYaw = 49.5f;
    const float beside[3] = {0.0f, -500.0f, 64.0f};
    std::memcpy(dog->lookAtPos, beside, sizeof(beside));
    Actor_UpdateLookAt(dog);
    EXPECT_NEAR(dog->lookAtYaw, 50.0f, 1e-3f);
    // The same limits again change nothing.
    Actor_SetLookAtYawLimits(dog, 90.0f, 90.0f, 5.0f);
    EXPECT_EQ(dog->lookAtBlendEndTime, 12000);
}

// --- Animation scripts and melee -------------------------------------------------------------

TEST_F(AiSensesTest, AnimationScriptsSwapWithKillanimscriptAndMovemode)
{
    AnimScriptList table{};
    table.slots[ANIMSCRIPT_DOG_MOVE].func = 16000;
    table.slots[ANIMSCRIPT_DOG_STOP].func = 18000;
    const AnimScriptList *saved = g_dogAnimScriptTable;
    g_dogAnimScriptTable = &table;
    Actor *dog = Dog(70, 0.0f, 0.0f);

    Actor_SetAnimScript(dog, Actor_AnimScriptEntry(dog, ANIMSCRIPT_DOG_MOVE), AI_MOVEMODE_RUN, 1);
    EXPECT_EQ(world_.script, (std::vector<std::string>{"rewind", "run", "start 16000", "frame"}));
    EXPECT_EQ(Actor_IsAnimScriptRunning(dog), 1);
    const uint32_t first = dog->animScriptThread;

    // The same script with another movemode only notifies "movemode".
    world_.script.clear();
    Actor_SetAnimScript(dog, Actor_AnimScriptEntry(dog, ANIMSCRIPT_DOG_MOVE), AI_MOVEMODE_WALK, 1);
    EXPECT_EQ(world_.script, (std::vector<std::string>{"notify movemode"}));
    EXPECT_EQ(dog->movemode, AI_MOVEMODE_WALK);
    world_.script.clear();
    Actor_SetAnimScript(dog, Actor_AnimScriptEntry(dog, ANIMSCRIPT_DOG_MOVE), AI_MOVEMODE_WALK, 1);
    EXPECT_TRUE(world_.script.empty());

    // Another script: the running one is told "killanimscript" and ends
    // before the new thread starts, within the same frame.
    dog->runToPosValid = 1;
    // The new script then sees every pending animation notify, each
    // followed by a pass of the waiting threads.
    world_.pendingAnimNotifies = 2;
    Actor_SetAnimScript(dog, Actor_GetStopAnimScript(dog), AI_MOVEMODE_STOP_SOON, 1);
    EXPECT_EQ(world_.script,
              (std::vector<std::string>{"rewind", "notify killanimscript", "release " + std::to_string(first), "run",
                                        "start 18000", "animnotify", "run", "animnotify", "run", "frame"}));
    EXPECT_FALSE(FakeThreadAlive(first));
    EXPECT_EQ(dog->runToPosValid, 0);
    EXPECT_EQ(dog->animScript, &table.slots[ANIMSCRIPT_DOG_STOP]);

    // A thread that ended on its own is no longer running.
    world_.liveThreads.clear();
    EXPECT_EQ(Actor_IsAnimScriptRunning(dog), 0);
    Actor_StopAnimScript(dog);
    EXPECT_EQ(dog->animScriptThread, 0u);
    EXPECT_EQ(dog->animScript, nullptr);
    g_dogAnimScriptTable = saved;
}

// A new script returns the body to the code's orientation and drops what
// was kept for the old goal; an animation notify that hands the body to a
// script's own animation ends the notify pass.
TEST_F(AiSensesTest, ANewScriptResetsOrientationAndGoalAndStopsAtAScriptedBody)
{
    AnimScriptList table{};
    table.slots[ANIMSCRIPT_DOG_MOVE].func = 16000;
    const AnimScriptList *saved = g_dogAnimScriptTable;
    g_dogAnimScriptTable = &table;
    Actor *dog = Dog(70, 0.0f, 0.0f);
    Actor_SetOrientMode(dog, AI_ORIENT_GOAL);
    dog->keepclaimednode = 1;
    dog->keepclaimednodeingoal = 1;
    dog->requestarrivalnotify = 1;
    dog->animMode = 3;
    dog->ent->flags |= EF_ANIM_SCRIPTED;
    world_.pendingAnimNotifies = 3;
    world_.notifyTakesOver = true;

    Actor_SetAnimScript(dog, Actor_AnimScriptEntry(dog, ANIMSCRIPT_DOG_MOVE), AI_MOVEMODE_RUN, 1);
    EXPECT_EQ(dog->codeOrient.mode, AI_ORIENT_DONT_CHANGE);
    EXPECT_EQ(dog->keepclaimednode, 0);
    EXPECT_EQ(dog->keepclaimednodeingoal, 0);
    EXPECT_EQ(dog->requestarrivalnotify, 0);
    EXPECT_EQ(dog->animMode, 0);
    EXPECT_EQ(dog->moveMode, 1);
    EXPECT_EQ(dog->pushable, 1);
    EXPECT_EQ(world_.script, (std::vector<std::string>{"rewind", "run", "start 16000", "animnotify", "run", "frame"}));
    EXPECT_EQ(world_.pendingAnimNotifies, 2);
    g_dogAnimScriptTable = saved;
}

// The movement and combat choices: which script, movemode and default
// move mode each takes, by push, motion and the approach to the path's end.
TEST_F(AiSensesTest, MoveAndCombatChoicesTakeTheirScriptAndMovemode)
{
    AnimScriptList table{};
    table.slots[ANIMSCRIPT_DOG_COMBAT].func = 100;
    table.slots[ANIMSCRIPT_DOG_MOVE].func = 1600;
    table.slots[ANIMSCRIPT_DOG_STOP].func = 1800;
    const AnimScriptList *saved = g_dogAnimScriptTable;
    g_dogAnimScriptTable = &table;
    const AnimScriptFunction *combat = &table.slots[ANIMSCRIPT_DOG_COMBAT];
    const AnimScriptFunction *move = &table.slots[ANIMSCRIPT_DOG_MOVE];
    const AnimScriptFunction *stop = &table.slots[ANIMSCRIPT_DOG_STOP];

    enum Call
    {
        WALK,
        RUN,
        STOP_OR_RUN,
        STOP_OR_WALK,
        MOVE_OR_STOP,
        COMBAT
    };
    enum Push
    {
        NONE,
        STANDING,
        MOVING
    };
    struct Case
    {
        const char *what;
        Call call;
        const AnimScriptFunction *given;
        Push push;
        int arrivalIn;  // ms ahead of now; 0: no timer
        const AnimScriptFunction *script;
        int movemode;
        int moveMode;
    };
    const Case cases[] = {
        {"walk", WALK, nullptr, NONE, 0, move, AI_MOVEMODE_WALK, 1},
        {"walk, arriving in 199 ms", WALK, nullptr, NONE, 199, stop, AI_MOVEMODE_STOP_SOON, 1},
        {"walk, arriving in 200 ms", WALK, nullptr, NONE, 200, move, AI_MOVEMODE_WALK, 1},
        {"run, arriving in 200 ms", RUN, nullptr, NONE, 200, stop, AI_MOVEMODE_STOP_SOON, 1},
        {"run, arriving in 201 ms", RUN, nullptr, NONE, 201, move, AI_MOVEMODE_RUN, 1},
        {"walk, pushed while standing", WALK, nullptr, STANDING, 0, stop, AI_MOVEMODE_STOP_SOON, 1},
        {"run, pushed while moving", RUN, nullptr, MOVING, 0, move, AI_MOVEMODE_WALK, 1},
        {"stop or run, arriving", STOP_OR_RUN, combat, NONE, 100, combat, AI_MOVEMODE_STOP_SOON, 1},
        {"stop or run", STOP_OR_RUN, combat, NONE, 0, move, AI_MOVEMODE_RUN, 1},
        {"stop or walk", STOP_OR_WALK, combat, NONE, 300, move, AI_MOVEMODE_WALK, 1},
        {"move or stop", MOVE_OR_STOP, stop, NONE, 0, stop, AI_MOVEMODE_STOP, 1},
        {"move or stop, pushed while standing", MOVE_OR_STOP, combat, STANDING, 0, combat, AI_MOVEMODE_STOP_SOON, 1},
        {"move or stop, pushed while moving", MOVE_OR_STOP, combat, MOVING, 0, move, AI_MOVEMODE_WALK, 1},
        {"combat", COMBAT, nullptr, NONE, 0, combat, AI_MOVEMODE_STOP, 4},
        {"combat, pushed", COMBAT, nullptr, STANDING, 0, combat, AI_MOVEMODE_STOP, 1},
    };
    gentity *pusher = Entity(71, 20.0f, 0.0f);
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.what);
        Actor *dog = Dog(70, 0.0f, 0.0f);
        dog->animDeltaFlag = 1;
        dog->followActor = dog;
        dog->path.arrivalTimer = c.arrivalIn ? level.time + c.arrivalIn : 0;
        if (c.push != NONE)
            EntHandle_Set(&dog->pushEnt, pusher);
        dog->physics.delta[0] = c.push == MOVING ? 1.0f : 0.7f;
        dog->physics.delta[1] = c.push == MOVING ? 0.0f : 0.7f;
        switch (c.call)
        {
        case WALK:
            Actor_AnimMoveWalk(dog);
            break;
        case RUN:
            Actor_AnimMoveRun(dog);
            break;
        case STOP_OR_RUN:
            Actor_AnimStopOrRun(dog, c.given);
            break;
        case STOP_OR_WALK:
            Actor_AnimStopOrWalk(dog, c.given);
            break;
        case MOVE_OR_STOP:
            Actor_AnimMoveOrStop(dog, c.given);
            break;
        case COMBAT:
            Actor_AnimCombat(dog);
            break;
        }
        EXPECT_EQ(dog->animScript, c.script);
        EXPECT_EQ(dog->movemode, c.movemode);
        EXPECT_EQ(dog->moveMode, c.moveMode);
        EXPECT_EQ(dog->animDeltaFlag, 0);
        if (c.call == COMBAT)
        {
            EXPECT_EQ(dog->followActor, nullptr);
        }
        Actor_StopAnimScript(dog);
        EntHandle_Set(&dog->pushEnt, nullptr);
        Actor_Free(dog);
        g_entities[70].actor = nullptr;
        g_entities[70].sentient = nullptr;
    }
    g_dogAnimScriptTable = saved;
}

// Whom an actor keeps yielding to, and when the fixed-node check time moves.
TEST_F(AiSensesTest, ThePushAsideCheckLetsGoOutOfReachAndMovingAway)
{
    Actor *dog = Dog(70, 0.0f, 0.0f);
    Actor *other = Dog(71, 40.0f, 0.0f);
    // 40 units away: both let go of each other.
    EntHandle_Set(&dog->pushEnt, other->ent);
    EntHandle_Set(&other->pushEnt, dog->ent);
    Actor_CheckPushAside(dog);
    EXPECT_EQ(EntHandle_Target(dog->pushEnt), nullptr);
    EXPECT_EQ(EntHandle_Target(other->pushEnt), nullptr);

    // Close, but the other follows this one: no yielding to a follower.
    MoveTo(other->ent, 20.0f, 0.0f);
    EntHandle_Set(&dog->pushEnt, other->ent);
    other->followEnt = dog->ent;
    Actor_CheckPushAside(dog);
    EXPECT_EQ(EntHandle_Target(dog->pushEnt), nullptr);
    other->followEnt = nullptr;

    // 33 units away with a code-driven path: given up when the path leads
    // away from the pusher, kept when it leads towards it.
    MoveTo(other->ent, -33.0f, 0.0f);
    dog->moveMode = 1;
    dog->path.pointCount = 2;
    for (float dir : {-1.0f, 1.0f})
    {
        EntHandle_Set(&dog->pushEnt, other->ent);
        dog->path.lookaheadDir[0] = dir;
        Actor_CheckPushAside(dog);
        EXPECT_EQ(EntHandle_Target(dog->pushEnt) == nullptr, dir > 0.0f) << dir;
    }
    // 29 units away it is kept whatever the path.
    MoveTo(other->ent, -29.0f, 0.0f);
    EntHandle_Set(&dog->pushEnt, other->ent);
    Actor_CheckPushAside(dog);
    EXPECT_EQ(EntHandle_Target(dog->pushEnt), other->ent);
    EntHandle_Set(&dog->pushEnt, nullptr);

    // The fixed-node check time moves only after 2000 ms and off the
    // combat script.
    AnimScriptList table{};
    table.slots[ANIMSCRIPT_DOG_COMBAT].func = 100;
    const AnimScriptList *saved = g_dogAnimScriptTable;
    g_dogAnimScriptTable = &table;
    dog->fixednode = 1;
    dog->fixedNodeCheckTime = level.time - 2000;
    Actor_AnimCombat(dog);
    EXPECT_EQ(dog->fixedNodeCheckTime, level.time - 2000);
    Actor_StopAnimScript(dog);
    dog->fixedNodeCheckTime = level.time - 2001;
    Actor_AnimCombat(dog);
    EXPECT_EQ(dog->fixedNodeCheckTime, level.time);
    dog->fixedNodeCheckTime = level.time - 3000;
    Actor_AnimCombat(dog);
    EXPECT_EQ(dog->fixedNodeCheckTime, level.time - 3000);
    g_dogAnimScriptTable = saved;
}

TEST_F(AiSensesTest, MeleeSwingsOncePerFrameWithItsReach)
{
    Actor *dog = Dog(70, 0.0f, 0.0f);
    Actor_Melee(dog, nullptr);
    EXPECT_EQ(world_.melee.calls, 1);
    EXPECT_FLOAT_EQ(world_.melee.range, 64.0f);
    EXPECT_FLOAT_EQ(world_.melee.width, 20.0f);
    EXPECT_FLOAT_EQ(world_.melee.height, 10.0f);
    EXPECT_EQ(world_.melee.time, 10000);
    EXPECT_FLOAT_EQ(world_.melee.start[2], 64.0f);
    EXPECT_EQ(Actor_Melee(dog, nullptr), nullptr);
    EXPECT_EQ(world_.melee.calls, 1);

    // An enemy higher up, swung at along a given direction: the height
    // difference stays, the horizontal part follows the direction.
    level.time += 50;
    Actor *enemy = Dog(71, 30.0f, 40.0f, AI_TEAM_ALLIES);
    enemy->ent->r.currentOrigin[2] = 50.0f;  // its eye at 114: 50 above the dog's
    EntHandle_Set(&dog->sentient->enemy, enemy->ent);
    const float direction[3] = {0.0f, 2.0f, 0.0f};
    Actor_Melee(dog, direction);
    EXPECT_EQ(world_.melee.calls, 2);
    // Horizontal length 50 turned to +y, height 50: (0, 1, 1) / sqrt 2.
    EXPECT_NEAR(world_.melee.axis[0], 0.0f, 1e-5f);
    EXPECT_NEAR(world_.melee.axis[1], 0.70710678f, 1e-5f);
    EXPECT_NEAR(world_.melee.axis[2], 0.70710678f, 1e-5f);

    // Without an enemy the direction itself is the swing.
    level.time += 50;
    EntHandle_Set(&dog->sentient->enemy, nullptr);
    const float side[3] = {0.0f, -3.0f, 4.0f};
    Actor_Melee(dog, side);
    EXPECT_NEAR(world_.melee.axis[1], -0.6f, 1e-5f);
    EXPECT_NEAR(world_.melee.axis[2], 0.8f, 1e-5f);
}
}  // namespace
