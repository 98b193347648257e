// The server frame's cost per active client: a map written by the BSP
// writer is loaded (a floor of 8,192 units with a few walls, two clusters
// that see each other), 64 clients are in the game on it, each due for a
// snapshot every frame and acknowledging the message before last (so every
// snapshot is a delta), and the players' entities and 48 others are linked
// into the world and move every frame.  One measured frame is the snapshot
// send of a tick (building each client's frame from the linked entities it
// sees, writing and coding its delta message, handing it to the net
// channel) and the frame's archive message.  A sample is a run of frames of
// at least 50 ms of thread CPU time; the median per frame is printed per
// client and beside the 50 ms frame it has to fit in, as a ratio.
#include "server/sv_local.h"

#include "bench/bench_util.h"
#include "bench/server_bench.h"
#include "bench/world_bench.h"
#include "collision/collision.h"
#include "game/game.h"
#include "script/script.h"
#include "tools/writers/bsp_writer.h"
#include "universal/cmd.h"
#include "universal/com_memory.h"
#include "universal/com_parse.h"
#include "universal/com_print.h"
#include "universal/com_startup.h"
#include "universal/dvar.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace
{
constexpr int CLIENTS = 64;
constexpr int ENTITIES = 48;
constexpr int WARMUP_FRAMES = 40;
constexpr int SAMPLES = 21;
constexpr double SAMPLE_SECONDS = 0.05;
constexpr double FRAME_BUDGET_MS = 50.0;
constexpr float FLOOR_HALF = 4096.0f;

// The map: a floor, four walls standing on it, and the world split at x = 0
// into two clusters that see each other.
void LoadMap(const std::string &root)
{
    TestBspMap map;
    map.materials = {{"stone", 0, 1}};
    map.brushes.push_back({{-FLOOR_HALF, -FLOOR_HALF, -64.0f}, {FLOOR_HALF, FLOOR_HALF, 0.0f}, 0, {}, 0});
    for (int i = 0; i < 4; i++)
    {
        const float x = -3000.0f + 2000.0f * static_cast<float>(i);
        map.brushes.push_back({{x, 400.0f, 0.0f}, {x + 200.0f, 432.0f, 128.0f}, 0, {}, 0});
    }
    map.withVisibility = true;
    map.entities = "{\n\"classname\" \"worldspawn\"\n}\n";
    const std::string path = "maps/mp/bench_frame.mapbsp";
    TestBsp_WriteFile(root + "/home/mods/bench/" + path, TestBsp_BuildFile(map));
    Hunk_CreateMain();
    // The map is read as a loose file, not from a fast file.
    Dvar_AssignBool(com_useFastFile, false);
    Com_ReadBspFile(path.c_str());
    int32_t checksum = 0;
    CM_LoadMap(path.c_str(), &checksum);
    CM_BuildSectorTree();
}

void StartServer()
{
    // As the start-up does: the script strings hold dvar texts.
    WorldBench_StartCore();
    Scr_InitVariablePools(0);
    Com_DeclareCommonDvars();
    ServerBench_SetDvar("sv_maxRate", "25000");
    ServerBench_Start(CLIENTS, "1");
    if (SV_MaxClients() != CLIENTS)
    {
        std::fprintf(stderr, "sv_maxclients is %d, not %d\n", SV_MaxClients(), CLIENTS);
        std::exit(1);
    }
    svMap.state = SS_GAME;
    svs.time = 1000;
}

struct BenchEntity
{
    GameEntityHead head;
    int32_t game[32];
};
BenchEntity bench_entities[CLIENTS + ENTITIES];

// Clients at an address nothing is sent to, so that the measure is the
// server's own work and not the socket's.  The level's entities are the
// benchmark's own; the game client records are the game's.
void PlaceClients()
{
    SV_SetGameEntityArrays(reinterpret_cast<gentity *>(bench_entities), CLIENTS + ENTITIES, sizeof(BenchEntity),
                           G_ClientRecord(0), G_ClientRecordSize());
    for (int slot = 0; slot < CLIENTS; slot++)
    {
        ServerClient *client = &svs.clients[slot];
        std::memset(static_cast<void *>(client), 0, sizeof(*client));
        NetEndpoint address{};
        address.type = ADDR_BOT;
        address.port = static_cast<uint16_t>(slot);
        Netchan_SetupChannel(NS_SERVER, &client->netchan, address, slot + 1, client->netchanSendBuffer,
                             sizeof(client->netchanSendBuffer), client->netchanFragmentBuffer,
                             sizeof(client->netchanFragmentBuffer));
        client->state = CS_ACTIVE;
        client->rate = 25000;
        client->snapshotMsec = 50;
        std::snprintf(client->name, sizeof(client->name), "bench%d", slot);
        client->gentity = SV_GentityNum(slot);
        G_ClientEnterGame(slot);
        PlayerNetState *ps = static_cast<PlayerNetState *>(SV_GameClientNum(slot));
        ps->origin[0] = static_cast<float>(slot * 100 - 3200);
        ps->origin[1] = -200.0f;
        ps->origin[2] = 1.0f;
        ps->viewHeightCurrent = 60.0f;
        ps->stats[0] = 100;
    }
}

// Where entity n stands in a frame: the players where their player states
// are, the others in rows across the floor, all moving along y.
void PlaceEntity(int n, int frame)
{
    GameEntityHead &e = bench_entities[n].head;
    const float x = n < CLIENTS ? static_cast<float>(n * 100 - 3200) : static_cast<float>((n - CLIENTS) * 120 - 2880);
    const float y = (n < CLIENTS ? -200.0f : 800.0f) + static_cast<float>(frame % 100);
    const float z = n < CLIENTS ? 1.0f : 64.0f;
    e.s.lerp.pos.trBase[0] = x;
    e.s.lerp.pos.trBase[1] = y;
    e.s.lerp.pos.trBase[2] = z;
    e.s.lerp.pos.trTime = svs.time;
    e.r.currentOrigin[0] = x;
    e.r.currentOrigin[1] = y;
    e.r.currentOrigin[2] = z;
    SV_AddEntityToWorld(reinterpret_cast<gentity *>(&bench_entities[n]));
}

// Links the players' entities and the movers; returns how many the world
// holds linked.
int LinkEntities()
{
    for (int n = 0; n < CLIENTS + ENTITIES; n++)
    {
        GameEntityHead &e = bench_entities[n].head;
        e.s.number = n;
        e.s.eType = n < CLIENTS ? ET_PLAYER : ET_GENERAL;
        e.r.contents = 1;
        for (int i = 0; i < 3; i++)
        {
            e.r.mins[i] = -16.0f;
            e.r.maxs[i] = 16.0f;
        }
        e.r.maxs[2] = n < CLIENTS ? 70.0f : 16.0f;
        PlaceEntity(n, 0);
    }
    int linked = 0;
    for (int n = 0; n < CLIENTS + ENTITIES; n++)
        linked += bench_entities[n].head.r.linked != 0;
    return linked;
}

void MoveWorld(int frame)
{
    for (int n = 0; n < CLIENTS + ENTITIES; n++)
        PlaceEntity(n, frame);
    for (int slot = 0; slot < CLIENTS; slot++)
    {
        PlayerNetState *ps = static_cast<PlayerNetState *>(SV_GameClientNum(slot));
        ps->commandTime = svs.time;
        ps->origin[1] = -200.0f + static_cast<float>(frame % 100);
        ServerClient *client = &svs.clients[slot];
        client->nextSnapshotTime = svs.time;  // due every frame
        // The client acknowledged the message before last.
        client->deltaMessage = client->netchan.outgoingSequence - 2;
        client->messageAcknowledge = client->deltaMessage;
    }
}

}  // namespace

int main()
{
    Bench_StayOnThisCpu();
    StartServer();
    const std::string root = WorldBench_StartFileSystem("svframe");
    LoadMap(root);
    PlaceClients();
    const int linked = LinkEntities();
    if (linked != CLIENTS + ENTITIES)
    {
        std::fprintf(stderr, "only %d of %d entities are linked into the world\n", linked, CLIENTS + ENTITIES);
        return 1;
    }

    // Printing is left to the server's warnings only.
    int frame = 0;
    for (; frame < WARMUP_FRAMES; frame++)
    {
        svs.time += 50;
        MoveWorld(frame);
        SV_SendAllSnapshots();
    }
    std::vector<double> frameMs;
    long sentEntities = 0;
    long deltaSnapshots = 0;
    long snapshots = 0;
    long fragmented = 0;
    int measuredFrames = 0;
    for (int sample = 0; sample < SAMPLES; sample++)
    {
        double spent = 0.0;
        int frames = 0;
        while (spent < SAMPLE_SECONDS)
        {
            svs.time += 50;
            MoveWorld(frame++);
            // A snapshot is a delta when the acknowledged frame (two
            // messages old) carried a snapshot whose entities are still in
            // the ring.
            for (int slot = 0; slot < CLIENTS; slot++)
            {
                const ServerClient &client = svs.clients[slot];
                const ClientSnapshotFrame &base = client.frames[client.deltaMessage & (PACKET_BACKUP - 1)];
                deltaSnapshots +=
                    base.serverTime > 0 && base.first_entity >= svs.nextSnapshotEntities - svs.numSnapshotEntities;
            }
            const double start = Bench_CpuSeconds();
            SV_SendAllSnapshots();
            spent += Bench_CpuSeconds() - start;
            frames++;
            for (int slot = 0; slot < CLIENTS; slot++)
            {
                const ServerClient &client = svs.clients[slot];
                const ClientSnapshotFrame &sent =
                    client.frames[(client.netchan.outgoingSequence - 1) & (PACKET_BACKUP - 1)];
                sentEntities += sent.num_entities;
                fragmented += client.netchan.sendingFragments != 0;
                snapshots++;
            }
        }
        frameMs.push_back(spent * 1000.0 / frames);
        measuredFrames += frames;
    }
    for (int slot = 0; slot < CLIENTS; slot++)
    {
        if (svs.clients[slot].state != CS_ACTIVE)
        {
            std::fprintf(stderr, "client %d left the game during the run\n", slot);
            return 1;
        }
    }

    const double median = Bench_Median(frameMs);
    std::printf("server frame on a loaded map, %d active clients, %d linked entities (%d players, %d movers), "
                "%d frames in %d samples\n",
                CLIENTS, linked, CLIENTS, ENTITIES, measuredFrames, SAMPLES);
    std::printf("  entities per snapshot (mean):     %.1f, delta snapshots %ld of %ld, sent in fragments %ld\n",
                static_cast<double>(sentEntities) / static_cast<double>(snapshots), deltaSnapshots, snapshots,
                fragmented);
    std::printf("  snapshot send per frame (median): %.3f ms CPU\n", median);
    std::printf("  per active client:                %.1f us\n", median * 1000.0 / CLIENTS);
    std::printf("  frame budget:                     %.1f ms\n", FRAME_BUDGET_MS);
    std::printf("  ratio of medians (send / budget): %.4f\n", median / FRAME_BUDGET_MS);
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
    return 0;
}
