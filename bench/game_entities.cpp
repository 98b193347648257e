// The game's entity records on a level started as the server starts one (the
// map start runs the game's own start on a small temporary installation):
//
// 1. Spawn and free churn: G_Spawn/G_FreeEntity on a working set of a few
//    hundred live entities with random frees and spawns while the level clock
//    runs (freed records wait out the reuse delay, so the array grows as well
//    as reusing records), then the array filled, where a freed record comes
//    back at once.  The peer is a plain intrusive free list over records of
//    the same size with the same first-in first-out order, reuse delay and
//    zeroing on release.  Both run the same sequence of operations.
// 2. Handle churn: EntHandle_Set re-pointing and clearing handles, and
//    EntHandle_ClearAll on targets that several handles point at, beside a
//    peer that keeps per-target doubly linked lists of nodes of the same shape
//    (handle, next, previous, target) with the same checks.
// 3. G_RunFrame with 1,000 entities that think every frame, against the
//    50 ms tick; the goal is under 1 ms.
//
// Times are the thread's CPU time; pieces are taken in turn and the figures
// are ratios of medians.
//
//   cmake --build build --target bench_game_entities && build/bench/bench_game_entities
#include "bench/bench_util.h"
#include "bench/game_bench.h"
#include "bench/server_bench.h"
#include "bench/world_bench.h"
#include "game/g_entity_local.h"

#include "network/net_chan.h"
#include "script/script.h"
#include "server/server.h"
#include "tests/support/fs_test_base.h"
#include "tests/support/game_install.h"
#include "tests/support/print_capture.h"
#include "tests/support/server_process.h"
#include "tools/writers/bsp_writer.h"
#include "universal/cmd.h"
#include "universal/com_memory.h"
#include "universal/com_parse.h"
#include "universal/com_startup.h"
#include "universal/dvar.h"
#include "universal/sys_services.h"
#include "universal/sys_thread.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace
{
constexpr int REPEATS = 21;
constexpr int BENCH_MAXCLIENTS = 8;

// --- 1. Spawn and free churn ---------------------------------------------------------------

constexpr int CHURN_LIVE = 300;           // the working set
constexpr int CHURN_STEADY_PAIRS = 6000;  // pairs while the clock runs
constexpr int CHURN_FULL_PAIRS = 2000;    // pairs with the array full
constexpr int CHURN_ROUNDS = 10;          // runs of the whole sequence per sample

// One step of the sequence: the level time, then a spawn (freeAt < 0) or the
// release of the live entity at that place of the live list.
struct ChurnOp
{
    int32_t time;
    int32_t freeAt;
};

uint32_t churnRandom = 12345;
uint32_t ChurnRand()
{
    churnRandom = churnRandom * 1664525u + 1013904223u;
    return churnRandom >> 8;
}

// The sequence: the working set spawned; pairs at about two every three
// milliseconds with bursts of a few dozen at one time (so that more records
// wait out the delay than the array held before, and it grows again); the
// array filled; pairs with the clock standing; everything freed.
std::vector<ChurnOp> BuildChurnSequence(int *pairs, size_t *steadyEnd)
{
    std::vector<ChurnOp> ops;
    int live = 0;
    int time = 0;
    auto spawn = [&] {
        ops.push_back({time, -1});
        live++;
    };
    auto release = [&] {
        ops.push_back({time, static_cast<int32_t>(ChurnRand() % static_cast<uint32_t>(live))});
        live--;
    };
    for (int i = 0; i < CHURN_LIVE; i++)
        spawn();
    for (int i = 0; i < CHURN_STEADY_PAIRS; i++)
    {
        if (ChurnRand() % 200 == 0)
        {
            for (int burst = 20 + static_cast<int>(ChurnRand() % 40); burst > 0; burst--)
            {
                release();
                spawn();
            }
        }
        time += static_cast<int>(ChurnRand() % 4);  // 0..3 ms
        release();
        spawn();
    }
    *steadyEnd = ops.size();
    // Filled: every general slot live (the clock stands, so no freed record
    // is old enough; the array grows to its end, then reuses at once).
    time += 1;
    const int general = MAX_SPAWNED_ENTITIES - ENTITYNUM_FIRST_GENERAL;
    while (live < general)
        spawn();
    for (int i = 0; i < CHURN_FULL_PAIRS; i++)
    {
        release();
        spawn();
    }
    while (live > 0)
        release();
    int spawns = 0;
    for (const ChurnOp &op : ops)
        spawns += op.freeAt < 0;
    *pairs = spawns;
    return ops;
}

// The peer's record: the fields its free list reads and writes, padded to
// the size of the game's record.
struct PeerHead
{
    PeerHead *nextFree;
    int32_t inUse;
    int32_t number;
    int32_t lastEventTime;
    int32_t birthtime;
    int32_t releaseAfterEvent;
    int32_t useCount;
    uint16_t classname;
};
struct PeerRecord : PeerHead
{
    uint8_t rest[sizeof(gentity) - sizeof(PeerHead)];
};
static_assert(sizeof(PeerRecord) == sizeof(gentity));

struct PeerArray
{
    PeerRecord records[MAX_GENTITIES];
    PeerRecord *firstFree;
    PeerRecord *lastFree;
    int numEntities;
    int time;
    int classnameRefs;
    int grown;
    int reused;
};
PeerArray peer;

PeerRecord *Peer_Spawn()
{
    PeerRecord *ent = peer.firstFree;
    if (ent && (peer.time - ent->lastEventTime >= ENTITY_REUSE_DELAY_MS || peer.numEntities >= MAX_SPAWNED_ENTITIES))
    {
        peer.firstFree = static_cast<PeerRecord *>(ent->nextFree);
        if (!peer.firstFree)
            peer.lastFree = nullptr;
        peer.reused++;
    }
    else
    {
        if (peer.numEntities >= MAX_SPAWNED_ENTITIES)
            std::abort();
        ent = &peer.records[peer.numEntities++];
        peer.grown++;
    }
    ent->nextFree = nullptr;
    ent->inUse = 1;
    peer.classnameRefs++;
    ent->classname = 1;
    ent->number = static_cast<int32_t>(ent - peer.records);
    ent->lastEventTime = 0;
    ent->birthtime = peer.time;
    ent->releaseAfterEvent = 0;
    return ent;
}

void Peer_Free(PeerRecord *ent)
{
    const int number = static_cast<int>(ent - peer.records);
    if (ent->classname)
        peer.classnameRefs--;
    const int useCount = ent->useCount;
    std::memset(static_cast<void *>(ent), 0, sizeof(*ent));
    ent->lastEventTime = peer.time;
    if (number >= ENTITYNUM_FIRST_GENERAL)
    {
        if (peer.lastFree)
            peer.lastFree->nextFree = ent;
        else
            peer.firstFree = ent;
        peer.lastFree = ent;
    }
    ent->useCount = useCount + 1;
}

void Peer_ResetArray()
{
    peer.numEntities = ENTITYNUM_FIRST_GENERAL;
    peer.firstFree = nullptr;
    peer.lastFree = nullptr;
}

// Runs the sequence once from an array holding nothing above the fixed
// slots; the live list is kept the same way on both sides.
template <typename Record, typename Spawn, typename Free, typename SetTime>
void RunChurn(const std::vector<ChurnOp> &ops, int timeBase, std::vector<Record *> &live, Spawn spawn, Free release,
              SetTime setTime)
{
    live.clear();
    for (const ChurnOp &op : ops)
    {
        setTime(timeBase + op.time);
        if (op.freeAt < 0)
            live.push_back(spawn());
        else
        {
            Record *ent = live[static_cast<size_t>(op.freeAt)];
            live[static_cast<size_t>(op.freeAt)] = live.back();
            live.pop_back();
            release(ent);
        }
    }
}

void BenchSpawnFree()
{
    int pairs = 0;
    size_t steadyEnd = 0;
    const std::vector<ChurnOp> ops = BuildChurnSequence(&pairs, &steadyEnd);
    const int span = ops.back().time + 1000;  // the last freed records are old by the next run

    const int baseEntities = level.num_entities;
    if (baseEntities != ENTITYNUM_FIRST_GENERAL || level.firstFreeEntity)
    {
        std::fprintf(stderr, "game_entities: the level holds %d entities and a free list; the churn needs none\n",
                     baseEntities);
        std::exit(1);
    }
    std::vector<gentity *> gameLive;
    std::vector<PeerRecord *> peerLive;
    gameLive.reserve(MAX_GENTITIES);
    peerLive.reserve(MAX_GENTITIES);
    int gameTime = level.time + 1000;
    peer.time = gameTime;
    int peerTime = gameTime;

    // Which way the spawns of each part of the sequence went, counted on a
    // run of the peer outside the measure.
    std::vector<PeerRecord *> peerCountLive;
    Peer_ResetArray();
    peer.grown = peer.reused = 0;
    RunChurn(
        std::vector<ChurnOp>(ops.begin(), ops.begin() + static_cast<std::ptrdiff_t>(steadyEnd)), peerTime,
        peerCountLive, [] { return Peer_Spawn(); }, [](PeerRecord *ent) { Peer_Free(ent); },
        [](int time) { peer.time = time; });
    const int steadyGrown = peer.grown;
    const int steadyReused = peer.reused;
    const int steadyHighWater = peer.numEntities;
    peerTime += span;

    int grownPerRun = 0;
    int reusedPerRun = 0;
    int gameHighWater = 0;
    const auto medians = Bench_MedianSecondsInTurn(
        REPEATS,
        [&] {
            for (int round = 0; round < CHURN_ROUNDS; round++)
            {
                level.num_entities = ENTITYNUM_FIRST_GENERAL;
                level.firstFreeEntity = nullptr;
                level.lastFreeEntity = nullptr;
                RunChurn(
                    ops, gameTime, gameLive, [] { return G_Spawn(); }, [](gentity *ent) { G_FreeEntity(ent); },
                    [](int time) { level.time = time; });
                gameHighWater = level.num_entities;
                gameTime += span;
            }
        },
        [&] {
            for (int round = 0; round < CHURN_ROUNDS; round++)
            {
                Peer_ResetArray();
                peer.grown = 0;
                peer.reused = 0;
                RunChurn(
                    ops, peerTime, peerLive, [] { return Peer_Spawn(); }, [](PeerRecord *ent) { Peer_Free(ent); },
                    [](int time) { peer.time = time; });
                peerTime += span;
                grownPerRun = peer.grown;
                reusedPerRun = peer.reused;
            }
        });
    if (gameHighWater != peer.numEntities)
    {
        std::fprintf(stderr, "game_entities: the game's array grew to %d records, the peer's to %d\n", gameHighWater,
                     peer.numEntities);
        std::exit(1);
    }
    // The level as the map start left it: nothing above the fixed slots.
    level.num_entities = ENTITYNUM_FIRST_GENERAL;
    level.firstFreeEntity = nullptr;
    level.lastFreeEntity = nullptr;
    SV_SetGameEntityArrays(g_entities, level.num_entities, sizeof(gentity), g_clients, sizeof(GameClient));

    const double gameNs = medians[0] * 1e9 / (static_cast<double>(pairs) * CHURN_ROUNDS);
    const double peerNs = medians[1] * 1e9 / (static_cast<double>(pairs) * CHURN_ROUNDS);
    std::printf("spawn/free churn: %d pairs per run (working set %d, then the array full), %d runs per sample\n", pairs,
                CHURN_LIVE, CHURN_ROUNDS);
    std::printf("  working set: %d spawns grew the array (to %d records), %d reused a record\n", steadyGrown,
                steadyHighWater, steadyReused);
    std::printf("  whole run:   %d spawns grew the array (to %d records), %d reused a record\n", grownPerRun,
                gameHighWater, reusedPerRun);
    std::printf("  G_Spawn + G_FreeEntity:       %8.1f ns per pair\n", gameNs);
    std::printf("  intrusive free list (peer):   %8.1f ns per pair\n", peerNs);
    std::printf("  ratio of medians (game/peer): %8.2f\n", medians[0] / medians[1]);
}

// --- 2. Handle churn -------------------------------------------------------------------------

constexpr int HANDLES = 1024;
constexpr int HANDLE_TARGETS = 256;  // entities 80..335: four handles each on average
constexpr int HANDLE_OPS = 200000;

enum HandleOpKind : uint8_t
{
    HANDLE_POINT,      // point the handle at the target
    HANDLE_CLEAR,      // clear the handle
    HANDLE_CLEAR_ALL,  // clear every handle that points at the target
};

struct HandleOp
{
    uint8_t kind;
    uint16_t handle;
    uint16_t target;
};

std::vector<HandleOp> BuildHandleSequence(int *clearAlls)
{
    std::vector<HandleOp> ops;
    *clearAlls = 0;
    for (int i = 0; i < HANDLE_OPS; i++)
    {
        const uint32_t roll = ChurnRand() % 100;
        HandleOp op{};
        op.kind = roll < 80 ? HANDLE_POINT : roll < 92 ? HANDLE_CLEAR : HANDLE_CLEAR_ALL;
        op.handle = static_cast<uint16_t>(ChurnRand() % HANDLES);
        op.target = static_cast<uint16_t>(ENTITYNUM_FIRST_GENERAL + ChurnRand() % HANDLE_TARGETS);
        *clearAlls += op.kind == HANDLE_CLEAR_ALL;
        ops.push_back(op);
    }
    return ops;
}

// The peer's registry: a pool of nodes (handle, next, previous, target) and
// one list head per target; lists end in node 0, which is never handed out.
struct PeerHandleNode
{
    EntityHandle *handle;
    uint16_t next;
    uint16_t prev;
    uint16_t target;
};

struct PeerHandleRegistry
{
    PeerHandleNode nodes[ENT_HANDLE_NODE_COUNT];
    uint16_t freeHead;
    uint16_t heads[MAX_GENTITIES];
    int liveCount;
};
PeerHandleRegistry peerHandles;
PeerRecord peerTargets[MAX_GENTITIES];

void PeerHandle_Init()
{
    std::memset(&peerHandles, 0, sizeof(peerHandles));
    for (int i = 1; i < ENT_HANDLE_NODE_COUNT - 1; i++)
        peerHandles.nodes[i].next = static_cast<uint16_t>(i + 1);
    peerHandles.freeHead = 1;
}

void PeerHandle_Release(EntityHandle *handle)
{
    const int nodeIndex = handle->infoIndex;
    if (nodeIndex >= ENT_HANDLE_NODE_COUNT)
        std::abort();
    PeerHandleNode &node = peerHandles.nodes[nodeIndex];
    if (node.handle != handle || handle->number == 0 || node.target != handle->number - 1)
        std::abort();
    if (node.prev)
        peerHandles.nodes[node.prev].next = node.next;
    else
        peerHandles.heads[node.target] = node.next;
    if (node.next)
        peerHandles.nodes[node.next].prev = node.prev;
    node.handle = nullptr;
    node.next = peerHandles.freeHead;
    peerHandles.freeHead = static_cast<uint16_t>(nodeIndex);
    peerHandles.liveCount--;
    handle->number = 0;
    handle->infoIndex = 0;
}

void PeerHandle_Set(EntityHandle *handle, PeerRecord *targetRecord)
{
    int target = -1;
    if (targetRecord)
    {
        if (targetRecord < peerTargets || targetRecord >= peerTargets + MAX_GENTITIES)
            std::abort();
        target = static_cast<int>(targetRecord - peerTargets);
    }
    if (target >= 0 && handle->number == target + 1)
        return;
    if (handle->infoIndex != 0)
        PeerHandle_Release(handle);
    if (target < 0)
    {
        handle->number = 0;
        handle->infoIndex = 0;
        return;
    }
    const uint16_t nodeIndex = peerHandles.freeHead;
    if (nodeIndex == 0)
        std::abort();
    PeerHandleNode &node = peerHandles.nodes[nodeIndex];
    peerHandles.freeHead = node.next;
    peerHandles.liveCount++;
    node.handle = handle;
    node.target = static_cast<uint16_t>(target);
    node.prev = 0;
    node.next = peerHandles.heads[target];
    if (node.next)
        peerHandles.nodes[node.next].prev = nodeIndex;
    peerHandles.heads[target] = nodeIndex;
    handle->infoIndex = nodeIndex;
    handle->number = static_cast<uint16_t>(target + 1);
}

void PeerHandle_ClearAll(PeerRecord *targetRecord)
{
    if (targetRecord < peerTargets || targetRecord >= peerTargets + MAX_GENTITIES)
        std::abort();
    const int target = static_cast<int>(targetRecord - peerTargets);
    uint16_t nodeIndex = peerHandles.heads[target];
    peerHandles.heads[target] = 0;
    while (nodeIndex)
    {
        PeerHandleNode &node = peerHandles.nodes[nodeIndex];
        node.handle->number = 0;
        node.handle->infoIndex = 0;
        node.handle = nullptr;
        const uint16_t next = node.next;
        node.next = peerHandles.freeHead;
        peerHandles.freeHead = nodeIndex;
        peerHandles.liveCount--;
        nodeIndex = next;
    }
}

EntityHandle gameHandles[HANDLES];
EntityHandle peerHandleSlots[HANDLES];

void BenchHandles()
{
    int clearAlls = 0;
    const std::vector<HandleOp> ops = BuildHandleSequence(&clearAlls);
    PeerHandle_Init();
    const int liveBefore = EntHandle_LiveCount();

    const auto medians = Bench_MedianSecondsInTurn(
        REPEATS,
        [&] {
            for (const HandleOp &op : ops)
            {
                EntityHandle *handle = &gameHandles[op.handle];
                gentity *target = &g_entities[op.target];
                if (op.kind == HANDLE_POINT)
                    EntHandle_Set(handle, target);
                else if (op.kind == HANDLE_CLEAR)
                    EntHandle_Set(handle, nullptr);
                else
                    EntHandle_ClearAll(target);
            }
        },
        [&] {
            for (const HandleOp &op : ops)
            {
                EntityHandle *handle = &peerHandleSlots[op.handle];
                PeerRecord *target = &peerTargets[op.target];
                if (op.kind == HANDLE_POINT)
                    PeerHandle_Set(handle, target);
                else if (op.kind == HANDLE_CLEAR)
                    PeerHandle_Set(handle, nullptr);
                else
                    PeerHandle_ClearAll(target);
            }
        });

    // Both sides ended in the same state.
    const int gameLive = EntHandle_LiveCount() - liveBefore;
    if (gameLive != peerHandles.liveCount)
    {
        std::fprintf(stderr, "game_entities: the handle sides differ (%d and %d live)\n", gameLive,
                     peerHandles.liveCount);
        std::exit(1);
    }
    for (int i = 0; i < HANDLES; i++)
    {
        if (gameHandles[i].number != peerHandleSlots[i].number)
        {
            std::fprintf(stderr, "game_entities: handle %d points at %d and %d\n", i, gameHandles[i].number,
                         peerHandleSlots[i].number);
            std::exit(1);
        }
    }
    for (int n = 0; n < HANDLE_TARGETS; n++)
        EntHandle_ClearAll(&g_entities[ENTITYNUM_FIRST_GENERAL + n]);

    const double gameNs = medians[0] * 1e9 / HANDLE_OPS;
    const double peerNs = medians[1] * 1e9 / HANDLE_OPS;
    std::printf("handle churn: %d handles over %d targets, %d operations (%d clear-alls), %d live at the end\n",
                HANDLES, HANDLE_TARGETS, HANDLE_OPS, clearAlls, gameLive);
    std::printf("  EntHandle_Set / ClearAll:     %8.1f ns per operation\n", gameNs);
    std::printf("  per-target lists (peer):      %8.1f ns per operation\n", peerNs);
    std::printf("  ratio of medians (game/peer): %8.2f\n", medians[0] / medians[1]);
}

// --- 3. The frame with 1,000 thinking entities -----------------------------------------------

constexpr int THINKERS = 1000;
constexpr int FRAME_MS = 50;
constexpr double FRAME_GOAL_MS = 1.0;
constexpr int WARMUP_FRAMES = 40;
constexpr int MEASURED_FRAMES = 400;

// An entity of the general kind whose think (the timed-object row: it clears
// a flag) is due next frame.
void MakeThinker(gentity *ent)
{
    ent->s.eType = ET_GENERAL;
    ent->handler = ENT_HANDLER_TIMED_OBJECT;
    ent->s.lerp.eFlags |= 0x10;
    ent->thinkTime = level.time + FRAME_MS;
}

// Median CPU milliseconds of G_RunFrame over the measured frames; the
// thinkers are re-armed between frames (outside the measure) and each must
// have thought in every frame.
double MeasureFrames(const std::vector<gentity *> &thinkers)
{
    std::vector<double> times;
    for (int frame = 0; frame < WARMUP_FRAMES + MEASURED_FRAMES; frame++)
    {
        for (gentity *ent : thinkers)
        {
            ent->s.lerp.eFlags |= 0x10;
            ent->thinkTime = level.time + FRAME_MS;
        }
        const double start = Bench_CpuSeconds();
        G_RunFrame(level.time + FRAME_MS);
        const double seconds = Bench_CpuSeconds() - start;
        if (frame >= WARMUP_FRAMES)
            times.push_back(seconds);
        for (gentity *ent : thinkers)
        {
            if (!ent->r.inUse || ent->thinkTime != 0 || (ent->s.lerp.eFlags & 0x10))
            {
                std::fprintf(stderr, "game_entities: entity %d did not think in frame %d\n", G_EntityNumber(ent),
                             frame);
                std::exit(1);
            }
        }
    }
    return Bench_Median(times) * 1e3;
}

void BenchFrame()
{
    const double emptyMs = MeasureFrames({});

    // G_Spawn hands out the general slots (942 of them); the rest of the
    // thousand take the two reserved rings and client slots above the
    // level's client count, set up as G_Spawn sets a record up.
    std::vector<gentity *> thinkers;
    const int general = MAX_SPAWNED_ENTITIES - ENTITYNUM_FIRST_GENERAL;
    for (int i = 0; i < general && static_cast<int>(thinkers.size()) < THINKERS; i++)
        thinkers.push_back(G_Spawn());
    for (int i = 0; i < ENTITY_RING_SIZE && static_cast<int>(thinkers.size()) < THINKERS; i++)
        thinkers.push_back(G_SpawnCloneRingEntity());
    for (int i = 0; i < ENTITY_RING_SIZE && static_cast<int>(thinkers.size()) < THINKERS; i++)
        thinkers.push_back(G_SpawnCorpseRingEntity());
    for (int n = level.maxclients; n < ENTITYNUM_CLONE_RING && static_cast<int>(thinkers.size()) < THINKERS; n++)
    {
        gentity *ent = &g_entities[n];
        G_InitEntityRecord(ent);
        thinkers.push_back(ent);
    }
    if (static_cast<int>(thinkers.size()) != THINKERS)
    {
        std::fprintf(stderr, "game_entities: only %zu thinking entities found room\n", thinkers.size());
        std::exit(1);
    }
    for (gentity *ent : thinkers)
        MakeThinker(ent);

    const double frameMs = MeasureFrames(thinkers);
    std::printf("G_RunFrame: %d thinking entities (%d level slots in use), no clients, %d frames\n", THINKERS,
                level.num_entities, MEASURED_FRAMES);
    std::printf("  empty level, per frame (median): %8.4f ms\n", emptyMs);
    std::printf("  per frame (median):              %8.4f ms\n", frameMs);
    std::printf("  per thinking entity:             %8.1f ns\n", (frameMs - emptyMs) * 1e6 / THINKERS);
    std::printf("  tick:                            %8.1f ms\n", static_cast<double>(FRAME_MS));
    std::printf("  ratio of medians (frame/tick):   %8.4f\n", frameMs / FRAME_MS);
    std::printf("  goal under %.0f ms:               %s\n", FRAME_GOAL_MS, frameMs < FRAME_GOAL_MS ? "met" : "NOT met");

    for (gentity *ent : thinkers)
        G_FreeEntity(ent);
}
}  // namespace

int main()
{
    Bench_StayOnThisCpu();
    const std::string base = MakeTempFolder("gbenchbase");
    const std::string home = MakeTempFolder("gbenchhome");
    const bool started =
        GameBench_StartLevel("game_entities", base, home, "mp_bench", TestBsp_BoxRoomFileText(), BENCH_MAXCLIENTS);
    if (started)
    {
        BenchSpawnFree();
        BenchHandles();
        BenchFrame();
        PrintCapture quiet;
        SV_ShutdownServer("EXE_SERVERQUIT");
    }
    RemoveTree(base);
    RemoveTree(home);
    return started ? 0 : 1;
}
