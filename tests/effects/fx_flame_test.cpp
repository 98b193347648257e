// The flamethrower simulation: the generator, pools and serials, emitter
// spawn times and interpolation, emitter slots, chunk motion, collision
// responses and burn pulses.
#include "effects/fx_local.h"

#include "collision/collision.h"
#include "game/g_world.h"
#include "universal/dvar.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

namespace
{
class FlameSimTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Flame_InitSystem();
        std::memset(&table_, 0, sizeof(table_));
        table_.name = "test";
        // A table of a few keys: a 10 ms chunk step (4 x 2.5 x 1000 / 1000),
        // one-second chunks that live up to two seconds of age.
        Set("flameVar_streamChunkSpeed", 1000.0f);
        Set("flameVar_streamChunkStartSize", 4.0f);
        Set("flameVar_streamChunkEndSize", 8.0f);
        Set("flameVar_streamChunkDistScalar", 2.5f);
        Set("flameVar_streamChunkDuration", 1.0f);
        Set("flameVar_streamChunkSpawnFireMaxLifeFrac", 2.0f);
        Set("flameVar_streamDripsChunkInterval", 100.0f);
        Set("flameVar_streamSmokeChunkInterval", 100.0f);
        Set("flameVar_collisionSpeedScale", 0.5f);
        Set("flameVar_collisionVolumeScale", 2.0f);
    }

    void Set(const char *key, float value) { table_.flameVars[FlameTable_KeyIndex(key)] = value; }

    FlameEmitterParams Input(bool firing, float yaw = 0.0f, float x = 0.0f) const
    {
        FlameEmitterParams input{};
        input.firing = firing ? 1 : 0;
        input.origin[0] = x;
        input.angles[1] = yaw;
        input.scale[0] = input.scale[1] = input.scale[2] = 1.0f;
        input.table = const_cast<FlameTable *>(&table_);
        input.damage = 12;
        input.damageDuration = 600.0f;
        input.damageInterval = 200.0f;
        return input;
    }

    static int ActiveChunks(int side = FLAME_SIDE_SERVER)
    {
        int count = 0;
        for (FlameElement *e = Flame_GetSide(side)->chunkPool.activeHead; e; e = e->poolNext)
            count++;
        return count;
    }

    FlameTable table_;
};

TEST(FlameGenerator, StepsTheSharedStateFrom12345)
{
    flameRandomState = 12345;
    // 12345 x 214013 + 2531011 = 2644521496; bits 16-30 give 7584.
    EXPECT_FLOAT_EQ(Flame_Random(), 7584.0f / 32768.0f);
    EXPECT_EQ(flameRandomState, 2644521496u);
    const uint32_t next = 2644521496u * 214013u + 2531011u;
    EXPECT_FLOAT_EQ(Flame_RandomSigned(), 2.0f * static_cast<float>((next >> 16) & 0x7FFF) / 32768.0f - 1.0f);
}

TEST(FlameHelpers, SpansRatiosAndChunkSteps)
{
    EXPECT_FLOAT_EQ(Flame_InverseSpan(100, 350), 1.0f / 250.0f);
    EXPECT_EQ(Flame_InverseSpan(100, 100), 0.0f);
    EXPECT_FLOAT_EQ(Flame_SafeRatio(1.0f, 400.0f), 1.0f / 400.0f);
    EXPECT_EQ(Flame_SafeRatio(1.0f, 0.0f), 0.0f);
    EXPECT_EQ(Flame_SafeRatio(0.0f, 3.0f), 0.0f);

    struct Case
    {
        float startSize, distScalar, speed;
        int step;
    };
    const Case cases[] = {
        {4.0f, 2.5f, 1000.0f, 10},  // (int)(4 x 2.5 x 1000 / 1000)
        {3.0f, 1.0f, 700.0f, 4},    // 4.28... truncated
        {0.1f, 1.0f, 1000.0f, 1},   // under 1 ms
        {4.0f, 2.5f, 0.0f, 1},      // no chunk speed: no division by zero
    };
    for (const Case &c : cases)
    {
        FlameTable table{};
        table.flameVars[FV_CHUNK_START_SIZE] = c.startSize;
        table.flameVars[FV_CHUNK_DIST_SCALAR] = c.distScalar;
        table.flameVars[FV_CHUNK_SPEED] = c.speed;
        EXPECT_EQ(Flame_ChunkStep(&table), c.step) << c.speed;
    }
}

TEST_F(FlameSimTest, RegistersTheDvarsOnceWithTheirDefaults)
{
    const DvarRecord *hit = Dvar_Lookup("defaultHitDamage");
    ASSERT_NE(hit, nullptr);
    EXPECT_FLOAT_EQ(hit->current.value, 5.0f);
    EXPECT_FLOAT_EQ(Dvar_Lookup("defaultDamageInterval")->current.value, 300.0f);
    EXPECT_TRUE(Dvar_Lookup("flame_render")->current.enabled);
    Flame_InitSystem();  // a second start-up declares nothing new
    EXPECT_EQ(Dvar_Lookup("defaultHitDamage"), hit);
}

TEST_F(FlameSimTest, FirstCallOfABurstSpawnsOneChunkAtTheMuzzleWithSerialZero)
{
    FlameEmitterParams input = Input(true, 90.0f, 16.0f);
    Flame_UpdateEntityEmitter(3, &input, 1000);
    ASSERT_EQ(ActiveChunks(), 1);
    FlameSide *side = Flame_GetSide(FLAME_SIDE_SERVER);
    FlameElement *chunk = side->chunkPool.activeHead;
    EXPECT_EQ(chunk, &side->chunks[0].e);  // the first record of the pool
    EXPECT_EQ(chunk->flags, FLAME_KIND_CHUNK | (0u << 4));
    EXPECT_EQ(chunk->birthTime, 1000);
    EXPECT_EQ(chunk->deathTime, 2000);
    EXPECT_FLOAT_EQ(chunk->origin[0], 16.0f);
    EXPECT_NEAR(chunk->velocity[1], 1000.0f, 0.01f);  // yaw 90: along +y at the chunk speed
    ASSERT_NE(chunk->stream, nullptr);
    EXPECT_EQ(chunk->stream->entityNum, 3);
    EXPECT_EQ(chunk->stream->damage, 12);
    EXPECT_EQ(chunk->stream->chunks, chunk);

    Flame_UpdateEntityEmitter(3, &input, 1010);
    ASSERT_EQ(ActiveChunks(), 2);
    EXPECT_EQ(side->chunkPool.activeHead->flags >> 4, 1u);  // the next serial
}

TEST_F(FlameSimTest, AGapSpawnsOnlyTheTimesWithin24MsInterpolatingTheMuzzle)
{
    FlameEmitterParams input = Input(true, 350.0f, 0.0f);
    Flame_UpdateEntityEmitter(5, &input, 1000);
    ASSERT_EQ(ActiveChunks(), 1);
    // 50 ms later, 100 units on and turned to yaw 10: spawn times 1010 ... 1050,
    // of which 1030, 1040 and 1050 lie within 24 ms of the call.
    input = Input(true, 10.0f, 100.0f);
    Flame_UpdateEntityEmitter(5, &input, 1050);
    ASSERT_EQ(ActiveChunks(), 4);
    FlameSide *side = Flame_GetSide(FLAME_SIDE_SERVER);
    const int expectedTimes[3] = {1050, 1040, 1030};
    const float expectedX[3] = {100.0f, 80.0f, 60.0f};
    // Yaw 350 to 10 turns through 0: at f = 0.6 the yaw is 362 (= 2 degrees).
    const float expectedYaw[3] = {10.0f, 366.0f, 362.0f};
    FlameElement *e = side->chunkPool.activeHead;
    for (int i = 0; i < 3; i++, e = e->poolNext)
    {
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->birthTime, expectedTimes[i]);
        // Advanced to the call time along its own velocity.
        const float age = (1050 - expectedTimes[i]) * 0.001f;
        const float yaw = expectedYaw[i] * static_cast<float>(M_PI) / 180.0f;
        EXPECT_NEAR(e->origin[0], expectedX[i] + std::cos(yaw) * 1000.0f * age, 0.05f) << i;
        EXPECT_NEAR(e->origin[1], std::sin(yaw) * 1000.0f * age, 0.05f) << i;
    }
}

TEST_F(FlameSimTest, ReleasingTheTriggerDropsTheStreamAndTheChunksFlyOn)
{
    FlameEmitterParams input = Input(true);
    Flame_UpdateEntityEmitter(4, &input, 1000);
    FlameEmitter *emitter = Flame_GetServerEmitter(4);
    ASSERT_NE(emitter, nullptr);
    ASSERT_NE(emitter->stream, nullptr);
    input = Input(false);
    Flame_UpdateEntityEmitter(4, &input, 1010);
    EXPECT_EQ(emitter->stream, nullptr);
    EXPECT_EQ(ActiveChunks(), 1);
}

TEST_F(FlameSimTest, EmitterSlotsRunOutAndComeBackWithTheirEntity)
{
    FlameEmitterParams input = Input(true);
    for (int entity = 0; entity < FLAME_EMITTERS_PER_SIDE; entity++)
        Flame_UpdateEntityEmitter(entity, &input, 1000);
    EXPECT_EQ(ActiveChunks(), 32);
    // The 33rd user finds no slot: nothing is spawned for it.
    Flame_UpdateEntityEmitter(40, &input, 1000);
    EXPECT_EQ(Flame_GetServerEmitter(40), nullptr);
    EXPECT_EQ(ActiveChunks(), 32);
    // Freeing an entity gives its slot back.
    Flame_FreeEntityEmitter(7);
    EXPECT_EQ(Flame_GetServerEmitter(7), nullptr);
    Flame_UpdateEntityEmitter(40, &input, 1000);
    ASSERT_NE(Flame_GetServerEmitter(40), nullptr);
    EXPECT_EQ(ActiveChunks(), 33);
}

TEST_F(FlameSimTest, The801stChunkOfASideIsNotCreated)
{
    FlameChunkSpawn spawn{};
    spawn.duration = 1000;
    spawn.speed = 100.0f;
    for (int i = 0; i < FLAME_CHUNKS_PER_SIDE; i++)
        ASSERT_NE(Flame_SpawnChunk(FLAME_SIDE_SERVER, &spawn, nullptr, nullptr, &table_), nullptr);
    EXPECT_EQ(Flame_SpawnChunk(FLAME_SIDE_SERVER, &spawn, nullptr, nullptr, &table_), nullptr);
    EXPECT_NE(Flame_SpawnChunk(FLAME_SIDE_CLIENT, &spawn, nullptr, nullptr, &table_), nullptr);
}

TEST_F(FlameSimTest, ChunkMoveDragsFallsAndStopsDeadUnderStrongDeceleration)
{
    Set("flameVar_streamChunkDecel", 20.0f);  // x 0.1 s = 2: k = 0
    Set("flameVar_streamChunkGravityStart", 100.0f);
    Set("flameVar_streamChunkGravityEnd", 100.0f);
    FlameStream stream{};
    stream.flameTable = &table_;
    FlameChunkSpawn spawn{};
    spawn.time = 0;
    spawn.duration = 1000;
    spawn.speed = 0.0f;  // invStartSpeed 0
    FlameChunk *chunk = Flame_SpawnChunk(FLAME_SIDE_SERVER, &spawn, &stream.chunks, nullptr, &table_);
    ASSERT_NE(chunk, nullptr);
    chunk->e.stream = &stream;
    EXPECT_EQ(chunk->e.invStartSpeed, 0.0f);
    chunk->e.velocity[0] = 50.0f;
    FlameCollisionList list{};
    Flame_MoveChunk(chunk, 100, &list);
    EXPECT_EQ(chunk->e.time, 100);
    EXPECT_EQ(chunk->e.velocity[0], 0.0f);
    EXPECT_FLOAT_EQ(chunk->e.velocity[2], -10.0f);  // 100 x 0.1
    EXPECT_FLOAT_EQ(chunk->e.nextOrigin[2], -1.0f);
    EXPECT_EQ(list.count, 1);
    // At the end of its life it no longer moves nor is queued.
    Flame_MoveChunk(chunk, 1000, &list);
    EXPECT_EQ(chunk->e.time, 1000);
    EXPECT_EQ(list.count, 1);
}

TEST_F(FlameSimTest, CollisionResponsesMoveStrikeOrSlide)
{
    FlameStream stream{};
    stream.flameTable = &table_;
    FlameChunk chunk{};
    chunk.e.stream = &stream;
    chunk.e.nextOrigin[0] = 10.0f;
    TraceResult clear{};
    clear.fraction = 1.0f;
    Flame_ResolveCollision(FLAME_SIDE_SERVER, &clear, &chunk.e);
    EXPECT_FLOAT_EQ(chunk.e.origin[0], 10.0f);

    std::srand(7);
    int struck = 0;
    int slid = 0;
    for (int i = 0; i < 1000; i++)
    {
        FlameChunk c{};
        c.e.stream = &stream;
        c.e.nextOrigin[0] = 10.0f;
        c.e.velocity[0] = 100.0f;
        c.e.velocity[1] = 40.0f;
        TraceResult wall{};
        wall.fraction = 0.5f;
        wall.normal[0] = -1.0f;
        Flame_ResolveCollision(FLAME_SIDE_SERVER, &wall, &c.e);
        if (c.e.flags & FLAME_FLAG_STRUCK)
        {
            struck++;
            continue;
        }
        slid++;
        // d = -100: the velocity keeps 0.001 x 100 away from the wall, then x 0.5.
        EXPECT_NEAR(c.e.velocity[0], -0.05f, 1e-4f);
        EXPECT_FLOAT_EQ(c.e.velocity[1], 20.0f);
        EXPECT_FLOAT_EQ(c.e.origin[0], 5.0f - 0.001f);
    }
    EXPECT_GT(struck, 640);
    EXPECT_LT(struck, 760);
    EXPECT_EQ(struck + slid, 1000);
}

class FlameBurnTest : public FlameSimTest
{
protected:
    void SetUp() override
    {
        FlameSimTest::SetUp();
        std::memset(g_entities, 0, sizeof(gentity) * 4);
        level.time = 1000;
    }
};

TEST_F(FlameBurnTest, PulsesOncePerIntervalUntilTheEndAndFreesTheRecord)
{
    gentity *target = &g_entities[2];
    gentity *attacker = &g_entities[1];
    target->health = 100;
    FlameBurn &burn = target->flameBurns[0];
    // Armed at 1000 for 300 ms every 300 ms with no base damage: one pulse at
    // 1300 adding 0 - 1, so no damage; freed at the first pass after 1300.
    burn = FlameBurn{attacker, 0, 300.0f, 300.0f, 1000, 1300, 0};
    level.time = 1300;
    Flame_ApplyEntityDamage(target);
    EXPECT_EQ(burn.lastPulseTime, 1300);
    EXPECT_EQ(burn.startTime, 1000);
    level.time = 1301;
    Flame_ApplyEntityDamage(target);
    EXPECT_EQ(burn.startTime, 0);
    EXPECT_EQ(burn.rearmTime, 0);
    EXPECT_EQ(target->health, 100);
}

TEST_F(FlameBurnTest, AnIntervalUnderOneMillisecondStillAdvances)
{
    gentity *target = &g_entities[2];
    target->health = -5;  // dead: the pulses are counted but deal nothing
    FlameBurn &burn = target->flameBurns[0];
    burn = FlameBurn{&g_entities[1], 0, 5.0f, 0.0f, 1000, 1000, 0};
    level.time = 1010;
    Flame_ApplyEntityDamage(target);  // returns: no endless loop, no division by zero
    EXPECT_EQ(burn.startTime, 0);
    burn = FlameBurn{&g_entities[1], 0, 5.0f, 0.4f, 1000, 1000, 0};
    level.time = 1003;
    Flame_ApplyEntityDamage(target);
    EXPECT_EQ(burn.lastPulseTime, 1003);
}
TEST_F(FlameBurnTest, ContactArmsRecordZeroOncePerIntervalWithTheStreamsOrDefaultDamage)
{
    gentity *target = &g_entities[2];
    target->classname = 1;  // not a damage trigger
    FlameStream stream{};
    stream.flameTable = &table_;
    stream.entityNum = 1;  // not in use: no hit damage is dealt, only the record armed
    FlameChunk chunk{};
    chunk.e.stream = &stream;
    TraceResult hit{};
    hit.hitType = 1;
    hit.hitId = 2;
    hit.fraction = 0.5f;

    // Damage 0 takes defaultHitDamage (5); duration and interval their defaults (300).
    Flame_DamageOnContact(FLAME_SIDE_SERVER, &chunk.e, &hit);
    FlameBurn &burn = target->flameBurns[0];
    EXPECT_EQ(burn.attacker, &g_entities[1]);
    EXPECT_EQ(burn.damage, 5);
    EXPECT_EQ(burn.startTime, 1000);
    EXPECT_EQ(burn.rearmTime, 1300);

    // A second touch 100 ms later, inside the interval, arms nothing.
    stream.damage = 40;
    level.time = 1100;
    Flame_DamageOnContact(FLAME_SIDE_SERVER, &chunk.e, &hit);
    EXPECT_EQ(burn.startTime, 1000);
    EXPECT_EQ(burn.damage, 5);
    level.time = 1301;
    Flame_DamageOnContact(FLAME_SIDE_SERVER, &chunk.e, &hit);
    EXPECT_EQ(burn.startTime, 1301);
    EXPECT_EQ(burn.damage, 40);

    // The firing entity and the world are never burned.
    TraceResult self = hit;
    self.hitId = 1;
    Flame_DamageOnContact(FLAME_SIDE_SERVER, &chunk.e, &self);
    EXPECT_EQ(g_entities[1].flameBurns[0].startTime, 0);
    // The client side burns nothing.
    g_entities[3].classname = 1;
    TraceResult other = hit;
    other.hitId = 3;
    Flame_DamageOnContact(FLAME_SIDE_CLIENT, &chunk.e, &other);
    EXPECT_EQ(g_entities[3].flameBurns[0].startTime, 0);
}

// An axis-aligned solid brush, as the world's brush list holds one.
ClipBrush CubeBrush(float x0, float y0, float z0, float x1, float y1, float z1)
{
    ClipBrush brush{};
    const float mins[3] = {x0, y0, z0};
    const float maxs[3] = {x1, y1, z1};
    std::memcpy(brush.mins, mins, sizeof(mins));
    std::memcpy(brush.maxs, maxs, sizeof(maxs));
    brush.contents = 1;
    return brush;
}

TEST(FlameSweep, TheFlameSphereRoundsTheEdgesAndCornersOfABrush)
{
    const ClipBrush cube = CubeBrush(0, 0, 0, 100, 100, 100);
    const TraceListEntry list[1] = {{1, &cube}};
    const float r3 = 1.0f / std::sqrt(3.0f);
    struct Case
    {
        const char *what;
        float start[3];
        float end[3];
        float fraction;
        float normal[3];
    };
    const Case cases[] = {
        // Straight at a face: the sphere of radius 5 stops 5 short of it.
        {"face", {-50, 50, 50}, {50, 50, 50}, 0.45f, {-1, 0, 0}},
        // Along a face 4 off it: the vertical edge is touched when the centre
        // is 5 from it, at x = -3 (a box of half-size 5 would stop at x = -5).
        {"edge", {-50, -4, 50}, {50, -4, 50}, 0.47f, {-0.6f, -0.8f, 0}},
        // Diagonally past that edge 6 away: a box of half-size 5 would clip
        // the corner of the brush; the sphere misses it.
        {"graze", {-32.5269f, 24.0416f, 50}, {24.0416f, -32.5269f, 50}, 1.0f, {0, 0, 0}},
        // Straight at a corner: stopped 5 from it along the diagonal.
        {"corner", {-20, -20, -20}, {10, 10, 10}, (20.0f - 5.0f * r3) / 30.0f, {-r3, -r3, -r3}},
        // Leaving a face from within the radius, and starting inside.
        {"leaving", {-3, 50, 50}, {-50, 50, 50}, 1.0f, {0, 0, 0}},
        {"inside", {50, 50, 50}, {60, 50, 50}, 0.0f, {0, 0, 0}},
    };
    for (const Case &c : cases)
    {
        TraceResult trace{};
        Flame_SweepGeometry(&trace, c.start, c.end, 5.0f, list, 1);
        EXPECT_NEAR(trace.fraction, c.fraction, 1e-4f) << c.what;
        if (c.fraction < 1.0f)
        {
            EXPECT_EQ(trace.hitType, 1) << c.what;
            EXPECT_EQ(trace.hitId, 1022) << c.what;
        }
        else
            EXPECT_EQ(trace.hitType, 0) << c.what;
        if (c.fraction > 0.0f && c.fraction < 1.0f)
        {
            for (int k = 0; k < 3; k++)
                EXPECT_NEAR(trace.normal[k], c.normal[k], 1e-3f) << c.what << " axis " << k;
        }
    }
}

class FlameReachTest : public FlameSimTest
{
protected:
    void SetUp() override
    {
        FlameSimTest::SetUp();
        std::memset(g_entities, 0, sizeof(gentity) * 4);
        stream_.flameTable = &table_;
        stream_.entityNum = 1;
        chunk_.e.stream = &stream_;
        chunk_.e.size = 5.0f;  // reach 5 x collisionVolumeScale 2 = 10
        // The firing player stands on the path; the other stands 3 beside its end.
        Place(1, 0, -10, -30, 20, 10, 30);
        Place(2, 90, 3, -30, 110, 20, 30);
    }
    void Place(int number, float x0, float y0, float z0, float x1, float y1, float z1)
    {
        gentity &ent = g_entities[number];
        ent.client = reinterpret_cast<decltype(ent.client)>(&clientStandIn_);
        const float mins[3] = {x0, y0, z0};
        const float maxs[3] = {x1, y1, z1};
        std::memcpy(ent.r.absmin, mins, sizeof(mins));
        std::memcpy(ent.r.absmax, maxs, sizeof(maxs));
    }
    FlameTouches Sweep(const TraceListEntry *geometry, int geometryCount, TraceResult *trace)
    {
        const int entities[2] = {1, 2};
        FlameSweepLists lists{};
        lists.geometry = geometry;
        lists.geometryCount = geometryCount;
        lists.entities = entities;
        lists.entityCount = 2;
        FlameTouches touches{};
        const float start[3] = {0, 0, 0};
        const float end[3] = {100, 0, 0};
        *trace = TraceResult{};
        Flame_SweepElement(trace, &chunk_.e, start, end, &lists, &touches);
        return touches;
    }

    FlameStream stream_{};
    FlameChunk chunk_{};
    alignas(16) unsigned char clientStandIn_[16] = {};
};

TEST_F(FlameReachTest, PlayersWithinReachBurnWithoutStoppingTheFlameUnlessAWallHidesThem)
{
    TraceResult trace;
    FlameTouches touches = Sweep(nullptr, 0, &trace);
    EXPECT_FLOAT_EQ(trace.fraction, 1.0f);
    ASSERT_EQ(touches.playerCount, 1);  // the firing player is never listed
    EXPECT_EQ(touches.players[0], 2);

    // A wall 7 beside the path (out of the sphere's way) between the start
    // and the centre of the other player's box.
    const ClipBrush wall = CubeBrush(60, 7, -50, 65, 50, 50);
    const TraceListEntry list[1] = {{1, &wall}};
    touches = Sweep(list, 1, &trace);
    EXPECT_FLOAT_EQ(trace.fraction, 1.0f);
    EXPECT_EQ(touches.playerCount, 0);

    // Out of reach: 11 beside the end.
    Place(2, 90, 11, -30, 110, 20, 30);
    EXPECT_EQ(Sweep(nullptr, 0, &trace).playerCount, 0);
}

TEST_F(FlameSimTest, ChunkEventsSpawnFireAndSmokeOnTheClientSideOnly)
{
    Set("flameVar_fireLife", 2.0f);
    Set("flameVar_fireStartSizeScale", 1.0f);
    Set("flameVar_fireEndSizeScale", 100.0f);  // a rate far above the cap
    Set("flameVar_smokeLife", 1.0f);
    Set("flameVar_smokeStartSizeAdd", 2.0f);
    FlameOwner owner{};
    for (int side : {FLAME_SIDE_SERVER, FLAME_SIDE_CLIENT})
    {
        FlameStream stream{};
        stream.flameTable = &table_;
        stream.owner = side == FLAME_SIDE_CLIENT ? &owner : nullptr;
        FlameChunkSpawn spawn{};
        spawn.time = 1000;
        spawn.duration = 1000;
        spawn.startSize = 4.0f;
        spawn.speed = 100.0f;
        FlameChunk *chunk = Flame_SpawnChunk(side, &spawn, &stream.chunks, nullptr, &table_);
        ASSERT_NE(chunk, nullptr);
        chunk->e.stream = &stream;
        chunk->e.time = 1500;  // half its life
        FlameFire *fire = Flame_SpawnFire(side, chunk, 1500, 0.0f);
        if (side == FLAME_SIDE_SERVER)
        {
            EXPECT_EQ(fire, nullptr);
            // The server asks for no smoke: a pending smoke age stays pending.
            chunk->smokeAge = 100;
            Flame_RunChunkEvents(side, 1500, chunk);
            EXPECT_EQ(Flame_SmokePool()->activeHead, nullptr);
            EXPECT_EQ(chunk->smokeAge, 100);
            continue;
        }
        ASSERT_NE(fire, nullptr);
        // Born as old as the chunk: half of its own 2 s life has passed.
        EXPECT_EQ(fire->e.birthTime, 500);
        EXPECT_EQ(fire->e.deathTime, 2500);
        EXPECT_FLOAT_EQ(fire->e.sizeRate, 70.0f);
        EXPECT_EQ(fire->e.flags & FLAME_FLAG_KIND_MASK, FLAME_KIND_FIRE);
        EXPECT_EQ(fire->e.flags >> 4, chunk->e.flags >> 4);  // the chunk's serial
        EXPECT_EQ(owner.fire, &fire->e);
        chunk->smokeAge = 100;
        Flame_RunChunkEvents(side, 1500, chunk);
        auto *smoke = reinterpret_cast<FlameSmoke *>(Flame_SmokePool()->activeHead);
        ASSERT_NE(smoke, nullptr);
        EXPECT_EQ(chunk->smokeAge, 0);
        EXPECT_EQ(smoke->e.birthTime, 1500);
        EXPECT_EQ(smoke->e.deathTime, 2500);
        EXPECT_FLOAT_EQ(smoke->e.size, 6.0f);
        // Fire outlives its update only until its death time, then leaves
        // its owner's list.
        Flame_UpdateFire(side, 2600);
        EXPECT_EQ(Flame_FirePool()->activeHead, nullptr);
        EXPECT_EQ(owner.fire, nullptr);
    }
}

TEST(FlameHelpers, DurationScaleRegistryAndViewKick)
{
    FlameTable table{};
    table.flameVars[FlameTable_KeyIndex("flameVar_streamChunkDurationScaleMaxVel")] = 2.0f;
    table.flameVars[FlameTable_KeyIndex("flameVar_streamChunkDurationVelScalar")] = 0.5f;
    const float velocity[3] = {0.0f, 300.0f, 0.0f};
    // d = 300 / 200 = 1.5: 1 - 0.5 x 1.5 / 2; d above the maximum counts as it.
    EXPECT_FLOAT_EQ(Flame_ChunkDurationScale(velocity, &table, 200.0f), 0.625f);
    EXPECT_FLOAT_EQ(Flame_ChunkDurationScale(velocity, &table, 100.0f), 0.5f);
    EXPECT_FLOAT_EQ(Flame_ChunkDurationScale(velocity, &table, 0.0f), 1.0f);

    Flame_ClearTableNames();
    FlameTableName *first = Flame_RegisterTableName("ft_a");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(Flame_RegisterTableName("ft_a"), first);
    for (int i = 1; i < FLAME_TABLE_NAME_MAX; i++)
        EXPECT_NE(Flame_RegisterTableName(("ft_" + std::to_string(i)).c_str()), nullptr);
    EXPECT_EQ(Flame_RegisterTableName("ft_17th"), nullptr);
    EXPECT_EQ(Flame_RegisterTableName(std::string(136, 'x').c_str()), nullptr);
    EXPECT_EQ(Flame_TableNameCount(), FLAME_TABLE_NAME_MAX);
    Flame_ClearTableNames();

    // Kick (-5, 0, 0) at speed 1 for 0.6 s reaches -3; a further 0.6 s stops
    // at -5; recovering at speed 3 for 1 s would overshoot 0 and stops there.
    Flame_InitSystem();
    FlameViewKick view{};
    view.axis[0][0] = view.axis[1][1] = view.axis[2][2] = 1.0f;
    view.firing = true;
    view.frameMsec = 600;
    Flame_ApplyViewKick(&view);
    EXPECT_FLOAT_EQ(view.offset[0], -3.0f);
    EXPECT_FLOAT_EQ(view.origin[0], -3.0f);
    Flame_ApplyViewKick(&view);
    EXPECT_FLOAT_EQ(view.offset[0], -5.0f);
    view.firing = false;
    view.frameMsec = 1000;
    Flame_ApplyViewKick(&view);
    EXPECT_FLOAT_EQ(view.offset[0], 0.0f);
}

TEST(FlameHelpers, RenderCallsAHookPerPoolAndPerNameWhileRenderingIsOn)
{
    Flame_InitSystem();
    Flame_ClearTableNames();
    Flame_RegisterTableName("ft_a");
    Flame_RegisterTableName("ft_b");
    Dvar_AssignBool(flame_render, true);
    EXPECT_EQ(Flame_Render(), 4);  // fire, smoke and the two names
    Dvar_AssignBool(flame_render, false);
    EXPECT_EQ(Flame_Render(), 0);
    Dvar_AssignBool(flame_render, true);
    Flame_ClearTableNames();
}
}  // namespace
