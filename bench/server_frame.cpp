// The server frame's cost per active client: 64 clients in the game on the
// empty world, each due for a snapshot every frame, with a few dozen linked
// entities that move.  One measured frame is the snapshot send of a tick
// (building each client's frame, writing and coding its message, handing it
// to the net channel) and the frame's archive message.  Its median is printed
// per client and beside the 50 ms frame it has to fit in, as a ratio of
// medians; the figure is for later changes to watch.
#include "server/sv_local.h"

#include "bench/server_bench.h"
#include "game/game.h"
#include "script/script.h"
#include "universal/cmd.h"
#include "universal/com_print.h"
#include "universal/com_startup.h"
#include "universal/dvar.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace
{
constexpr int CLIENTS = 64;
constexpr int ENTITIES = 48;
constexpr int WARMUP_FRAMES = 40;
constexpr int MEASURED_FRAMES = 400;
constexpr double FRAME_BUDGET_MS = 50.0;

void StartServer()
{
    // As the start-up does: the server instance's script strings hold dvar texts.
    Scr_StringListInit(0);
    Scr_InitVariablePools(0);
    Dvar_Startup();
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
        ps->origin[0] = static_cast<float>(slot * 64);
        ps->stats[0] = 100;
    }
}

void LinkEntities()
{
    // The players' entities first, then the movers.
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
        e.r.currentOrigin[0] = static_cast<float>(n * 40);
        SV_AddEntityToWorld(reinterpret_cast<gentity *>(&bench_entities[n]));
    }
}

void MoveWorld(int frame)
{
    for (int n = 0; n < CLIENTS + ENTITIES; n++)
    {
        GameEntityHead &e = bench_entities[n].head;
        e.s.lerp.pos.trBase[0] = static_cast<float>(n * 40 + (frame % 50));
        e.s.lerp.pos.trTime = svs.time;
        e.r.currentOrigin[0] = e.s.lerp.pos.trBase[0];
        SV_AddEntityToWorld(reinterpret_cast<gentity *>(&bench_entities[n]));
    }
    for (int slot = 0; slot < CLIENTS; slot++)
    {
        PlayerNetState *ps = static_cast<PlayerNetState *>(SV_GameClientNum(slot));
        ps->commandTime = svs.time;
        ps->origin[1] = static_cast<float>(frame % 100);
        ServerClient *client = &svs.clients[slot];
        client->nextSnapshotTime = svs.time;  // due every frame
        // The client acknowledged the message before last.
        client->deltaMessage = client->netchan.outgoingSequence - 2;
        client->messageAcknowledge = client->deltaMessage;
    }
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}
}  // namespace

int main()
{
    StartServer();
    PlaceClients();
    LinkEntities();

    // Printing is left to the server's warnings only.
    std::vector<double> frameMs;
    for (int frame = 0; frame < WARMUP_FRAMES + MEASURED_FRAMES; frame++)
    {
        svs.time += 50;
        MoveWorld(frame);
        const auto start = std::chrono::steady_clock::now();
        SV_SendAllSnapshots();
        const auto end = std::chrono::steady_clock::now();
        if (frame >= WARMUP_FRAMES)
            frameMs.push_back(std::chrono::duration<double, std::milli>(end - start).count());
    }
    for (int slot = 0; slot < CLIENTS; slot++)
    {
        if (svs.clients[slot].state != CS_ACTIVE)
        {
            std::fprintf(stderr, "client %d left the game during the run\n", slot);
            return 1;
        }
    }

    const double median = Median(frameMs);
    std::printf("server frame, %d active clients, %d linked entities, %d frames\n", CLIENTS, CLIENTS + ENTITIES,
                MEASURED_FRAMES);
    std::printf("  snapshot send per frame (median): %.3f ms\n", median);
    std::printf("  per active client:                %.1f us\n", median * 1000.0 / CLIENTS);
    std::printf("  frame budget:                     %.1f ms\n", FRAME_BUDGET_MS);
    std::printf("  ratio of medians (send / budget): %.4f\n", median / FRAME_BUDGET_MS);
    return 0;
}
