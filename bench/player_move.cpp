// Player movement throughput: 64 players each running 20 commands of 16 ms
// (a 60 Hz client) on a box world of a few hundred boxes, timed per round of
// 1,280 commands.  Each scenario prints its commands per second on one core
// and its median round time against the 50 ms server tick, as a ratio of
// medians (below 1: one core keeps up with a full server at that load).
//
// Scenarios: walking and turning over steps and walls, sprinting, prone
// crawling (the prone-space test runs on every step move), falling from
// ledges, swimming, and the worst cases of the prone view turn: prone
// players beside walls flicking the view past the body's reach (84 degrees,
// or right round) on every command.
// Times are the thread's CPU time.
#include "bench/bench_util.h"
#include "bench/world_bench.h"
#include "playersim/playersim.h"
#include "script/script.h"
#include "tests/support/box_world.h"
#include "universal/com_parse.h"
#include "universal/dvar.h"
#include "universal/sys_services.h"
#include "universal/sys_thread.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace
{
constexpr int PLAYERS = 64;
constexpr int COMMANDS = 20;
constexpr int COMMAND_MSEC = 16;
constexpr int ROUNDS = 15;
constexpr double TICK_MS = 50.0;

BoxWorld world;
float waterHeight = -32768.0f;

struct Player
{
    std::unique_ptr<PlayerNetState> ps;
    std::unique_ptr<PlayerMoveRecord> pm;
    float yaw;
};

void BuildWorld()
{
    BoxWorld_Scatter(world, 1234, 300);
    boxWorld_active = &world;
}

void SetUpPlayers(std::vector<Player> &players, int viewHeight, float startZ)
{
    players.clear();
    for (int i = 0; i < PLAYERS; i++)
    {
        Player player;
        player.ps = std::make_unique<PlayerNetState>();
        std::memset(player.ps.get(), 0, sizeof(PlayerNetState));
        PlayerNetState *ps = player.ps.get();
        ps->commandTime = 100000;
        ps->gravity = 800;
        ps->speed = 190;
        ps->viewHeightTarget = viewHeight;
        ps->viewHeightCurrent = static_cast<float>(viewHeight);
        ps->groundEntityNum = startZ > 0.0f ? ENTITYNUM_NONE : ENTITYNUM_WORLD;
        ps->moveSpeedScaleMultiplier = 1.0f;
        ps->clientNum = i;
        ps->origin[0] = -1500.0f + 375.0f * static_cast<float>(i % 8);
        ps->origin[1] = -1500.0f + 375.0f * static_cast<float>(i / 8);
        ps->origin[2] = startZ;
        player.pm = std::make_unique<PlayerMoveRecord>();
        player.pm->playerState = ps;
        player.yaw = static_cast<float>(i) * 37.0f;
        players.push_back(std::move(player));
    }
}

// flick: 0, or how far right of the prone body each command turns the view.
void RunCommand(Player &player, int forward, int buttons, float flick)
{
    PlayerMoveRecord *pm = player.pm.get();
    PlayerNetState *ps = player.ps.get();
    pm->touchCount = 0;
    pm->horizontalSpeed = 0.0f;
    pm->proneChanged = 0;
    pm->stepChangeTime = 0;
    pm->stepChange = 0.0f;
    std::memset(&pm->command, 0, sizeof(pm->command));
    // The view turns 3 degrees a command, or flicks away from the prone body.
    player.yaw = flick != 0.0f ? ps->proneDirection - flick - ps->delta_angles[1] : player.yaw + 3.0f;
    pm->command.serverTime = ps->commandTime + COMMAND_MSEC;
    pm->command.forwardMove = static_cast<int8_t>(forward);
    pm->command.buttons = buttons;
    pm->command.angles[1] = static_cast<int32_t>(player.yaw * 65536.0f / 360.0f) & 0xFFFF;
    pm->traceMask = 0x2818011;
    pm->callbackRow = 1;
    pm->vehicleInputContext = -1;
    BG_RunPlayerMove(pm);
}

struct Scenario
{
    const char *name;
    int viewHeight;
    float startZ;
    int forward;
    int buttons;
    float water;
    float proneFlick;  // 0, or the view flick of the prone-turn worst case
};

// The prone view turn at its worst: each player lies beside a wall that his
// feet would swing into, and every command flicks the view to that side,
// beyond the body's reach (84 degrees, or 179: right round).  The body
// cannot follow, so the view is walked back toward the body degree by
// degree, with a prone-space test a degree, on every command.
void AddProneTurnWalls(const std::vector<Player> &players)
{
    for (const Player &player : players)
    {
        const float *o = player.ps->origin;
        const float mins[3] = {o[0] - 80.0f, o[1] + 8.0f, o[2]};
        const float maxs[3] = {o[0] - 16.0f, o[1] + 60.0f, o[2] + 100.0f};
        world.AddBox(mins, maxs, 3 << 20);
    }
}

void SetProne(Player &player)
{
    PlayerNetState *ps = player.ps.get();
    ps->pm_flags |= PMF_PRONE;
    ps->eFlags |= 0x8;
    ps->proneDirection = 0.0f;
    player.yaw = 0.0f;
}

void RunScenario(const Scenario &scenario)
{
    std::vector<Player> players;
    SetUpPlayers(players, scenario.viewHeight, scenario.startZ);
    const size_t boxCount = world.boxes.size();
    if (scenario.proneFlick != 0.0f)
        AddProneTurnWalls(players);
    if (scenario.viewHeight == 11)
    {
        for (Player &player : players)
            SetProne(player);
    }
    waterHeight = scenario.water;
    std::vector<double> rounds;
    const int tracesBefore = world.traceCount;
    for (int round = 0; round < ROUNDS; round++)
    {
        if (scenario.startZ > 0.0f)
            SetUpPlayers(players, scenario.viewHeight, scenario.startZ);
        const double start = Bench_CpuSeconds();
        for (int command = 0; command < COMMANDS; command++)
        {
            for (Player &player : players)
            {
                RunCommand(player, scenario.forward, scenario.buttons, scenario.proneFlick);
            }
        }
        rounds.push_back((Bench_CpuSeconds() - start) * 1000.0);
    }
    const double median = Bench_Median(rounds);
    const double commandsPerSecond = PLAYERS * COMMANDS / (median / 1000.0);
    const double traces = static_cast<double>(world.traceCount - tracesBefore) / (ROUNDS * PLAYERS * COMMANDS);
    std::printf("player_move %-9s %9.0f commands/s per core  %6.1f traces/command  round median %7.3f ms  "
                "vs 50 ms tick: ratio %.3f\n",
                scenario.name, commandsPerSecond, traces, median, median / TICK_MS);
    world.boxes.resize(boxCount);
}
}  // namespace

int main()
{
    Bench_StayOnThisCpu();
    WorldBench_StartCore();
    BG_RegisterSharedDvars();
    bg_playerMoveCallbacks[1].trace = BoxWorld_TraceCallback;
    bg_playerMoveCallbacks[1].waterHeight = [](const float *) { return waterHeight; };
    BuildWorld();

    std::printf("player_move: %d players x %d commands of %d ms, %zu boxes, %d rounds\n", PLAYERS, COMMANDS,
                COMMAND_MSEC, world.boxes.size(), ROUNDS);
    const Scenario scenarios[] = {
        {"walk", 60, 0.0f, 127, 0, -32768.0f, 0.0f},
        {"sprint", 60, 0.0f, 127, BUTTON_SPRINT, -32768.0f, 0.0f},
        {"prone", 11, 0.0f, 127, BUTTON_PRONE, -32768.0f, 0.0f},
        {"fall", 60, 300.0f, 127, 0, -32768.0f, 0.0f},
        {"swim", 60, 0.0f, 127, 0, 100.0f, 0.0f},
        {"proneturn", 11, 0.0f, 0, BUTTON_PRONE, -32768.0f, 84.0f},
        {"proneflip", 11, 0.0f, 0, BUTTON_PRONE, -32768.0f, 179.0f},
    };
    for (const Scenario &scenario : scenarios)
        RunScenario(scenario);

    return 0;
}
