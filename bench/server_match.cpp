// The server in a match: the real server program (ironmarch_mp) on the
// sample installation's arena mp_sample, playing the free-for-all "dm" with
// no score limit and no time limit, and 8, 16, 32 and then 64 test clients
// (a fresh server for each count) in this program that walk, turn, aim at
// the nearest player and fire now and then (TestSkirmisher).  The clients
// run in this process, the server in its own: only the server process's CPU
// time is measured (its CPU clock, every thread of it), over five spans of
// 100 server frames after 6 seconds of warm-up, the frames counted from the
// server time of the clients' snapshots.  For each count it prints the CPU
// time per server frame beside the 50 ms tick of sv_fps 20 (goal under 2 ms
// for 64 clients, 4 % of one core), the same for the server idle on the map
// before anyone joined, and the bytes the server sends each client per
// second, counted at the clients (the datagrams' payload, without the UDP
// and IP headers); then a table of the counts.
//
//   cmake --build build --target bench_server_match && build/bench/bench_server_match [quick] [count...]
//
// "quick" plays one short span only: a check that the benchmark runs, not a
// figure to read.  Counts (1 to 64) play those numbers of clients only.
#include "tests/support/game_install.h"
#include "tests/support/server_process.h"
#include "tests/support/test_player.h"

#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <iterator>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{
constexpr int CLIENT_COUNTS[] = {8, 16, 32, 64};
constexpr int MAX_CLIENT_COUNT = 64;
constexpr int SERVER_FPS = 20;
constexpr double TICK_MS = 1000.0 / SERVER_FPS;
constexpr double GOAL_MS = 2.0;

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// The CPU time so far of every thread of another process, in seconds; a
// negative value when it cannot be read.
double ProcessCpuSeconds(pid_t pid)
{
    clockid_t clock;
    timespec now{};
    if (clock_getcpuclockid(pid, &clock) != 0 || clock_gettime(clock, &now) != 0)
        return -1.0;
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

struct MatchClient : TestPlayer
{
    MatchClient(uint16_t port, int qport, unsigned seed) : TestPlayer(port, qport), skirmisher(seed) {}

    TestSkirmisher skirmisher;
    long long bytes = 0;  // of the server's datagrams
    int snapshots = 0;
    int moves = 0;
    bool disconnected = false;
    std::string error;

    // Takes what came, then sends the next move of his play.
    void Round()
    {
        NetBytes datagram;
        while (net.Peer().ReceiveDatagram(&datagram, 0))
        {
            bytes += static_cast<long long>(datagram.size());
            if (NetPeer::IsOutOfBand(datagram))
            {
                const std::string text(datagram.begin() + 4, datagram.end());
                disconnected = disconnected || text.rfind("disconnect", 0) == 0 || text.rfind("error", 0) == 0;
                continue;
            }
            if (ReadChannelDatagram(datagram, &error))
                snapshots++;
        }
        skirmisher.Steer(this);
        if (SendMoves())
            moves++;
    }
};

// What the clients and the server did over one span of play.
struct Span
{
    double cpuSeconds = 0.0;
    int frames = 0;
    double wallSeconds = 0.0;
    long long bytes = 0;
    long long snapshots = 0;
    long long moves = 0;
};

struct Totals
{
    double cpu;
    int serverTime;
    Clock::time_point wall;
    long long bytes, snapshots, moves;
};

class Match
{
public:
    Match(ServerProcess *server, std::vector<std::unique_ptr<MatchClient>> *clients)
        : server_(server), clients_(clients)
    {}

    // Plays rounds of 50 ms (on a fixed beat, so that a slow round does not
    // slow the clients down) for the seconds.
    void Play(double seconds)
    {
        const Clock::time_point start = Clock::now();
        while (SecondsSince(start) < seconds)
        {
            for (auto &client : *clients_)
                client->Round();
            server_->Stdout();  // keeps the pipes drained
            beat_ += std::chrono::milliseconds(static_cast<int>(TICK_MS));
            if (beat_ < Clock::now())
                beat_ = Clock::now();
            std::this_thread::sleep_until(beat_);
        }
    }

    // Plays for about the frames, measuring.
    Span Measure(int frames)
    {
        const Totals before = Now();
        Play(frames / static_cast<double>(SERVER_FPS));
        const Totals after = Now();
        Span span;
        span.cpuSeconds = after.cpu - before.cpu;
        span.frames = (after.serverTime - before.serverTime) / static_cast<int>(TICK_MS);
        span.wallSeconds = std::chrono::duration<double>(after.wall - before.wall).count();
        span.bytes = after.bytes - before.bytes;
        span.snapshots = after.snapshots - before.snapshots;
        span.moves = after.moves - before.moves;
        return span;
    }

private:
    // The server time is the newest any client's snapshot gave.
    Totals Now() const
    {
        Totals totals{ProcessCpuSeconds(server_->Pid()), 0, Clock::now(), 0, 0, 0};
        for (const auto &client : *clients_)
        {
            if (client->last)
                totals.serverTime = std::max(totals.serverTime, client->last->serverTime);
            totals.bytes += client->bytes;
            totals.snapshots += client->snapshots;
            totals.moves += client->moves;
        }
        return totals;
    }

    ServerProcess *server_;
    std::vector<std::unique_ptr<MatchClient>> *clients_;
    Clock::time_point beat_ = Clock::now();
};

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

int Fail(const char *what, const std::string &detail)
{
    std::fprintf(stderr, "server_match: %s\n%s\n", what, detail.c_str());
    return 1;
}

// What one match of a number of clients measured.
struct MatchFigures
{
    int clients = 0;
    double idleMs = 0.0;
    std::vector<double> frameMs;
    double bytesPerClient = 0.0, snapshotsPerClient = 0.0, movesPerClient = 0.0;
    int firing = 0, throws = 0, aimed = 0, damage = 0, kills = 0;
};

// Starts the server on a fresh installation, measures it idle, joins the
// clients, plays the warm-up and the spans, and quits it.  Returns 0 or the
// failure's exit status (printed).
int PlayMatch(int clientCount, bool quick, MatchFigures *figures)
{
    const int spans = quick ? 1 : 5;
    const int spanFrames = quick ? 40 : 100;
    const double warmupSeconds = quick ? 2.0 : 6.0;
    figures->clients = clientCount;

    const std::string install = MakeTempFolder("benchmatch");
    const std::string command = std::string(IRONMARCH_SAMPLE_BINARY) + " " + install + " >/dev/null 2>&1";
    if (install.empty() || std::system(command.c_str()) != 0)
        return Fail("could not write the sample installation", command);

    // The server runs inside the installation, where it finds the zones.
    const std::string clients = std::to_string(clientCount);
    ServerProcess server({"+set",
                          "fs_basepath",
                          install,
                          "+set",
                          "useFastFile",
                          "1",
                          "+set",
                          "dedicated",
                          "1",
                          "+set",
                          "net_port",
                          TestProcess_FreeUdpPort(),
                          "+set",
                          "ui_maxclients",
                          std::to_string(MAX_CLIENT_COUNT),
                          "+set",
                          "sv_maxclients",
                          clients,
                          "+set",
                          "sv_fps",
                          std::to_string(SERVER_FPS),
                          "+set",
                          "g_gametype",
                          "dm",
                          "+set",
                          "scr_dm_scorelimit",
                          "0",
                          "+set",
                          "scr_dm_timelimit",
                          "0",
                          "+map",
                          "mp_sample"},
                         install);
    if (!server.WaitForStderr("Server: mp_sample\n", 60000) ||
        !server.WaitForStderr("-----------------------------------\n", 60000))
        return Fail("the map did not start", server.Stderr());
    const int port = ServerProcess_OpenedPort(server.Stderr());
    if (port == 0)
        return Fail("the server opened no port", server.Stderr());

    // Idle on the map: the frames are the wall time's.
    const Clock::time_point idleStart = Clock::now();
    const double idleCpuStart = ProcessCpuSeconds(server.Pid());
    std::this_thread::sleep_for(std::chrono::milliseconds(quick ? 1000 : 3000));
    server.Stdout();
    const double idleFrames = SecondsSince(idleStart) * SERVER_FPS;
    figures->idleMs = (ProcessCpuSeconds(server.Pid()) - idleCpuStart) * 1e3 / idleFrames;

    std::vector<std::unique_ptr<MatchClient>> players;
    for (int i = 0; i < clientCount; i++)
        players.push_back(std::make_unique<MatchClient>(static_cast<uint16_t>(port), 5000 + i, 2000u + i));
    std::string failure;
    if (!TestPlayer_TryJoinAll(players, "Bench", &failure))
        return Fail(failure.c_str(), server.Stderr());

    Match match(&server, &players);
    match.Play(warmupSeconds);
    std::vector<Span> measured;
    for (int i = 0; i < spans; i++)
        measured.push_back(match.Measure(spanFrames));

    for (size_t i = 0; i < players.size(); i++)
    {
        if (!players[i]->error.empty() || players[i]->disconnected || !server.Running())
            return Fail(("client " + std::to_string(i) + " left the game: " + players[i]->error).c_str(),
                        server.Stderr());
    }
    for (const auto &player : players)
    {
        figures->firing += player->skirmisher.firingMoves;
        figures->throws += player->skirmisher.throws;
        figures->aimed += player->skirmisher.aimedMoves;
    }
    server.Send("quit\n");
    const int status = server.Wait(20000);
    TestGame_CountPlayerHits(TestGame_ReadLog(install), &figures->damage, &figures->kills);
    RemoveTree(install);
    if (status != 0)
        return Fail("the server did not quit cleanly", server.Stderr());

    std::vector<double> bytesPerClient, snapshotsPerClient, movesPerClient;
    for (const Span &span : measured)
    {
        if (span.frames <= 0 || span.cpuSeconds < 0.0)
            return Fail("a span without server frames", "");
        figures->frameMs.push_back(span.cpuSeconds * 1e3 / span.frames);
        bytesPerClient.push_back(static_cast<double>(span.bytes) / clientCount / span.wallSeconds);
        snapshotsPerClient.push_back(static_cast<double>(span.snapshots) / clientCount / span.wallSeconds);
        movesPerClient.push_back(static_cast<double>(span.moves) / clientCount / span.wallSeconds);
    }
    figures->bytesPerClient = Median(bytesPerClient);
    figures->snapshotsPerClient = Median(snapshotsPerClient);
    figures->movesPerClient = Median(movesPerClient);
    return 0;
}
}  // namespace

int main(int argc, char **argv)
{
    // "quick" plays one short span of each count; a number plays only that
    // many clients.
    bool quick = false;
    std::vector<int> counts;
    for (int i = 1; i < argc; i++)
    {
        const std::string arg = argv[i];
        if (arg == "quick")
            quick = true;
        else if (const int count = std::atoi(arg.c_str()); count >= 1 && count <= MAX_CLIENT_COUNT)
            counts.push_back(count);
    }
    if (counts.empty())
        counts.assign(std::begin(CLIENT_COUNTS), std::end(CLIENT_COUNTS));

    std::vector<MatchFigures> results;
    for (int count : counts)
    {
        MatchFigures figures;
        if (const int status = PlayMatch(count, quick, &figures))
            return status;
        results.push_back(figures);
        const double frame = Median(figures.frameMs);
        std::printf("server_match: %d playing clients on mp_sample (dm): %.3f ms of server CPU time per frame, %.2f %% "
                    "of the %.0f ms tick (median of %zu spans; goal under %.0f ms for 64)\n",
                    count, frame, frame / TICK_MS * 100.0, TICK_MS, figures.frameMs.size(), GOAL_MS);
        std::printf("server_match:   idle on the map before anyone joined: %.3f ms per frame\n", figures.idleMs);
        std::printf("server_match:   the server sent %.0f bytes per client per second (%.1f snapshots); each client "
                    "sent %.1f moves per second\n",
                    figures.bytesPerClient, figures.snapshotsPerClient, figures.movesPerClient);
        std::printf("server_match:   the play: %d moves aimed at a player, %d with the trigger held, %d grenades "
                    "thrown; the game log holds %d damage lines and %d kills of one player by another\n",
                    figures.aimed, figures.firing, figures.throws, figures.damage, figures.kills);
        std::printf("server_match:   frame time by span (ms):");
        for (double ms : figures.frameMs)
            std::printf(" %.3f", ms);
        std::printf("\n");
        std::fflush(stdout);
    }
    std::printf("server_match: clients | ms per frame | %% of tick | us per client | bytes per client per second\n");
    for (const MatchFigures &figures : results)
    {
        const double frame = Median(figures.frameMs);
        std::printf("server_match: %7d | %12.3f | %9.2f | %13.1f | %.0f\n", figures.clients, frame,
                    frame / TICK_MS * 100.0, frame * 1e3 / figures.clients, figures.bytesPerClient);
    }
    return 0;
}
