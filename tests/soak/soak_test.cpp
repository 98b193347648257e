// The soak: the real server program on 127.0.0.1 with 32 test clients
// playing a match for ten minutes, over a link that loses and reorders
// datagrams both ways.  The clients walk, turn, aim at the nearest enemy and
// fire now and then (TestSkirmisher), so the game does its whole work under
// load: shots, damage, kills, respawns, grenades.  It checks that the
// server's memory does not grow once the game has settled, that every client
// stays in the game, following its snapshots, to the end, and (on the sample)
// that they played: every client walked and fired, and the game log holds
// damage and kills of one player by another.
//
// Memory is judged twice: the server's virtual size (every allocation, the
// malloc heap and every mapping, shows there) and its resident size.  The
// resident size is split in two.  The program's static data (the snapshot
// rings and caches, the client slots and the other fixed tables, some 240 MB
// reserved with the program) becomes resident page by page as the rings are
// first written: with 32 playing clients the client cache (58 MB) fills in
// about two and a half minutes, some 500 kB/s; after that only the snapshot
// archive (32 MB) is still being touched for the first time, at about
// 100 kB/s while they play (9 kB/s were they idle), until it is full after
// some six and a half minutes.  Everything else resident (the heap, the hunk
// and zone memory, the other mappings and stacks) must not grow once
// settled; from the fourth minute on the static data must grow no faster
// than the archive fills, and a run of ten minutes must see it stop.
//
// It runs on demand only (it is not part of CTest, so CI never runs it):
//   build/tests/test_soak
// against the sample installation (written by ironmarch_sample into a
// temporary folder, its map mp_sample read from its zone files), playing its
// team game type "tdm" with no score limit and no time limit, so that the
// one match lasts the whole run.
// IRONMARCH_SOAK_SECONDS sets the length (default 600);
// IRONMARCH_SOAK_BOX_ROOM=1 runs on a small base folder made here instead
// (a box room read from its ".mapbsp" and the files the game's start reads,
// no zone files).
#include "tests/support/game_install.h"
#include "tests/support/gamestate_reader.h"
#include "tests/support/server_process.h"
#include "tests/support/snapshot_reader.h"
#include "tests/support/test_client.h"
#include "tests/support/test_player.h"
#include "tools/writers/bsp_writer.h"
#include "universal/info_string.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
constexpr int CLIENT_COUNT = 32;
constexpr double LOSS = 0.05;     // of datagrams each way
constexpr double REORDER = 0.10;  // of datagrams each way held back behind the next

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// A size of a process's status ("VmSize:", "VmRSS:") in kilobytes, 0 when it
// cannot be read.
long StatusKilobytes(int pid, const char *field)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
    {
        if (line.rfind(field, 0) == 0)
            return std::atol(line.c_str() + std::strlen(field));
    }
    return 0;
}

// The resident size of a process in kilobytes, split into its static data
// (the zero-filled part of the program's writable segment, where its
// zero-initialised globals live) and the rest; with the static data's
// reserved size.  The static data's range comes from the program file's
// segment table, placed where the program is mapped; its resident pages are
// counted one by one in the page map (the memory map alone cannot tell it
// apart: the heap that follows it may merge with it).  Zeros when anything
// cannot be read.
struct ResidentParts
{
    long staticKb = 0;
    long staticSizeKb = 0;
    long otherKb = 0;
};

ResidentParts ResidentKilobytes(int pid)
{
    ResidentParts parts;
    const std::string proc = "/proc/" + std::to_string(pid);
    char program[4096];
    const ssize_t length = readlink((proc + "/exe").c_str(), program, sizeof(program) - 1);
    if (length <= 0)
        return parts;
    program[length] = 0;

    // The 32-bit program's segment table: the zero-filled tail of a loaded
    // segment is what its memory size holds beyond its file size.
    const std::string image = ReadWholeFile(program);
    auto word = [&](size_t at) -> uint32_t {
        uint32_t value = 0;
        if (at + 4 <= image.size())
            std::memcpy(&value, image.data() + at, 4);
        return value;
    };
    auto half = [&](size_t at) -> uint32_t { return word(at) & 0xFFFF; };
    if (image.size() < 52 ||
        image.compare(0, 4,
                      "\x7f"
                      "ELF") != 0 ||
        image[4] != 1)
        return parts;
    const uint32_t tableAt = word(28), entrySize = half(42), entryCount = half(44);
    uint64_t lowest = UINT64_MAX, zeroStart = 0, zeroEnd = 0;
    for (uint32_t i = 0; i < entryCount; i++)
    {
        const size_t entry = tableAt + static_cast<size_t>(i) * entrySize;
        if (word(entry) != 1)  // a loaded segment
            continue;
        const uint64_t address = word(entry + 8), fileSize = word(entry + 16), memorySize = word(entry + 20);
        lowest = std::min<uint64_t>(lowest, address & ~uint64_t{0xFFF});
        if (memorySize > fileSize && memorySize - fileSize > zeroEnd - zeroStart)
        {
            zeroStart = address + fileSize;
            zeroEnd = address + memorySize;
        }
    }
    // Where the program is mapped: its lowest mapping of the file.
    uint64_t mappedAt = UINT64_MAX;
    std::ifstream maps(proc + "/maps");
    std::string line;
    while (std::getline(maps, line))
    {
        unsigned long start = 0;
        char path[4096] = "";
        if (std::sscanf(line.c_str(), "%lx-%*x %*s %*s %*s %*s %4095s", &start, path) == 2 &&
            program == std::string(path))
            mappedAt = std::min<uint64_t>(mappedAt, start);
    }
    if (zeroEnd == 0 || mappedAt == UINT64_MAX || lowest == UINT64_MAX)
        return parts;
    const uint64_t bias = mappedAt - lowest;
    const uint64_t firstPage = (bias + zeroStart + 0xFFF) / 4096, endPage = (bias + zeroEnd) / 4096;

    FILE *pageMap = std::fopen((proc + "/pagemap").c_str(), "rb");
    if (!pageMap)
        return parts;
    long present = 0;
    std::vector<uint64_t> entries(endPage > firstPage ? endPage - firstPage : 0);
    if (std::fseek(pageMap, static_cast<long>(firstPage * 8), SEEK_SET) == 0 &&
        std::fread(entries.data(), 8, entries.size(), pageMap) == entries.size())
    {
        for (uint64_t entry : entries)
            present += static_cast<long>(entry >> 63);
    }
    std::fclose(pageMap);
    parts.staticKb = present * 4;
    parts.staticSizeKb = static_cast<long>(entries.size() * 4);
    parts.otherKb = std::max(0L, StatusKilobytes(pid, "VmRSS:") - parts.staticKb);
    return parts;
}

// A client in the game (see TestPlayer) with its end of the lossy link.
struct SoakClient : TestPlayer
{
    SoakClient(uint16_t port, int qport, unsigned seed) : TestPlayer(port, qport), random(seed), skirmisher(seed) {}

    std::mt19937 random;
    TestSkirmisher skirmisher;
    // How far he walked: the steps between snapshots short of a jump to a
    // spawn point.
    float walked = 0.0f;
    std::array<float, 3> lastOrigin{};
    bool lossy = false;
    std::vector<NetBytes> heldOut;  // outgoing datagrams held back
    NetBytes heldIn;                // an incoming datagram held back
    bool holdingIn = false;
    int snapshots = 0;
    int snapshotsInWindow = 0;
    int droppedIn = 0, droppedOut = 0, reorderedIn = 0, reorderedOut = 0;
    bool disconnected = false;
    std::string error;

    bool Chance(double p) { return std::uniform_real_distribution<double>(0.0, 1.0)(random) < p; }

    // Sends the datagrams of one message through the link: some are lost,
    // some are held back and go after the next message's.  False when a
    // datagram could not be sent.
    bool Transmit(const NetBytes &message)
    {
        const std::vector<NetBytes> packets = net.Peer().BuildChannelPackets(message);
        if (lossy && Chance(LOSS))
        {
            droppedOut++;
            return true;
        }
        if (lossy && heldOut.empty() && Chance(REORDER))
        {
            reorderedOut++;
            heldOut = packets;
            return true;
        }
        bool sent = true;
        for (const NetBytes &packet : packets)
            sent = net.Peer().SendDatagram(packet) && sent;
        for (const NetBytes &packet : heldOut)
            sent = net.Peer().SendDatagram(packet) && sent;
        heldOut.clear();
        return sent;
    }

    // One move of his play, through the link.
    bool SendMoves()
    {
        skirmisher.Steer(this);
        return Transmit(net.BuildMessage(BuildMoves()));
    }

    void ReadDatagram(const NetBytes &datagram)
    {
        if (NetPeer::IsOutOfBand(datagram))
        {
            const std::string text(datagram.begin() + 4, datagram.end());
            if (text.rfind("disconnect", 0) == 0 || text.rfind("error", 0) == 0)
                disconnected = true;
            return;
        }
        if (ReadChannelDatagram(datagram, &error))
        {
            snapshots++;
            snapshotsInWindow++;
            const std::array<float, 3> origin = Origin();
            const float step = std::hypot(origin[0] - lastOrigin[0], origin[1] - lastOrigin[1]);
            if (snapshots > 1 && step < 64.0f)
                walked += step;
            lastOrigin = origin;
        }
    }

    // Takes every datagram that came, through the lossy link.
    void Receive()
    {
        NetBytes datagram;
        while (net.Peer().ReceiveDatagram(&datagram, 0))
        {
            if (lossy && Chance(LOSS))
            {
                droppedIn++;
                continue;
            }
            if (lossy && !holdingIn && Chance(REORDER))
            {
                reorderedIn++;
                heldIn = datagram;
                holdingIn = true;
                continue;
            }
            ReadDatagram(datagram);
            if (holdingIn)
            {
                holdingIn = false;
                ReadDatagram(heldIn);
            }
        }
    }
};
}  // namespace

TEST(Soak, ThirtyTwoClientsOnALossyLinkForTenMinutes)
{
    const char *secondsText = std::getenv("IRONMARCH_SOAK_SECONDS");
    const double seconds = secondsText ? std::atof(secondsText) : 600.0;
    // Memory is sampled every ten seconds: a shorter run than a minute leaves
    // no sample in the settled window to judge growth against.
    ASSERT_GE(seconds, 60.0) << "IRONMARCH_SOAK_SECONDS must be at least 60";
    const bool boxRoom = std::getenv("IRONMARCH_SOAK_BOX_ROOM") && std::atoi(std::getenv("IRONMARCH_SOAK_BOX_ROOM"));

    std::string base = MakeTempFolder("soakbase");
    std::string home;
    std::string map;
    std::string useFastFile;
    if (boxRoom)
    {
        ASSERT_TRUE(TestGame_WriteMapBase(base, {{"maps/mp/mp_soak.mapbsp", TestBsp_BoxRoomFileText()}}));
        home = MakeTempFolder("soakhome");
        map = "mp_soak";
        useFastFile = "0";
    }
    else
    {
        // The server finds the zone files below its working folder, which is
        // its home: it runs inside the installation.
        const std::string command = std::string(IRONMARCH_SAMPLE_BINARY) + " " + base + " >/dev/null 2>&1";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        home = base;
        map = "mp_sample";
        useFastFile = "1";
    }
    const std::string port = std::to_string(40000 + (getpid() + 11) % 20000);
    std::vector<std::string> arguments{"+set", "fs_basepath",   base,
                                       "+set", "useFastFile",   useFastFile,
                                       "+set", "dedicated",     "1",
                                       "+set", "net_port",      port,
                                       "+set", "ui_maxclients", std::to_string(CLIENT_COUNT),
                                       "+set", "sv_maxclients", std::to_string(CLIENT_COUNT)};
    if (!boxRoom)
    {
        // One match for the whole run.
        for (const char *name : {"scr_tdm_scorelimit", "scr_tdm_timelimit"})
            arguments.insert(arguments.end(), {"+set", name, "0"});
        arguments.insert(arguments.end(), {"+set", "g_gametype", "tdm"});
    }
    arguments.push_back("+map");
    arguments.push_back(map);
    ServerProcess server(arguments, home);
    ASSERT_TRUE(server.WaitForStderr("Server: " + map + "\n", 60000)) << server.Stderr();
    ASSERT_TRUE(server.WaitForStderr("-----------------------------------\n", 60000)) << server.Stderr();
    const int opened = ServerProcess_OpenedPort(server.Stderr());
    ASSERT_NE(opened, 0) << server.Stderr();

    std::vector<std::unique_ptr<SoakClient>> clients;
    for (int i = 0; i < CLIENT_COUNT; i++)
        clients.push_back(std::make_unique<SoakClient>(static_cast<uint16_t>(opened), 4000 + i, 1000u + i));
    TestPlayer_JoinAll(clients, "Soak");
    ASSERT_FALSE(HasFatalFailure()) << server.Stderr();
    for (auto &client : clients)
        client->lossy = true;

    // Memory is sampled every ten seconds; the game counts as settled after
    // a minute (or a sixth of a shorter run).
    const double settle = std::min(60.0, seconds / 6.0);
    const double window = 10.0;
    struct Sample
    {
        double time;
        long virtualKb;
        ResidentParts resident;
    };
    std::vector<Sample> samples;
    const Clock::time_point start = Clock::now();
    double nextSample = 0.0;
    int inactiveWindows = 0;
    while (SecondsSince(start) < seconds)
    {
        for (auto &client : clients)
        {
            client->Receive();
            client->SendMoves();
        }
        server.Stdout();  // keeps the pipes drained
        usleep(50 * 1000);
        const double now = SecondsSince(start);
        if (now >= nextSample)
        {
            samples.push_back({now, StatusKilobytes(server.Pid(), "VmSize:"), ResidentKilobytes(server.Pid())});
            if (nextSample > 0.0)
            {
                for (size_t i = 0; i < clients.size(); i++)
                {
                    if (clients[i]->snapshotsInWindow == 0)
                    {
                        inactiveWindows++;
                        ADD_FAILURE() << "client " << i << " had no snapshot between " << now - window << " and " << now
                                      << " s";
                    }
                }
            }
            for (auto &client : clients)
                client->snapshotsInWindow = 0;
            nextSample += window;
            if (!server.Running())
            {
                const int status = server.Wait(0);
                FAIL() << "the server ended with status " << status << "; its output:\n"
                       << server.Stdout() << "\nits errors:\n"
                       << server.Stderr();
            }
        }
    }

    // What ran, for the record.
    int minSnapshots = 1 << 30, maxSnapshots = 0, droppedIn = 0, droppedOut = 0, reorderedIn = 0, reorderedOut = 0;
    for (size_t i = 0; i < clients.size(); i++)
    {
        SoakClient &client = *clients[i];
        SCOPED_TRACE("client " + std::to_string(i));
        EXPECT_EQ(client.error, "");
        EXPECT_FALSE(client.disconnected);
        ASSERT_TRUE(client.last);
        EXPECT_EQ(client.last->ps.clientNum, static_cast<int>(i));
        EXPECT_EQ(client.last->clients.size(), static_cast<size_t>(CLIENT_COUNT));
        minSnapshots = std::min(minSnapshots, client.snapshots);
        maxSnapshots = std::max(maxSnapshots, client.snapshots);
        droppedIn += client.droppedIn;
        droppedOut += client.droppedOut;
        reorderedIn += client.reorderedIn;
        reorderedOut += client.reorderedOut;
        if (!boxRoom)
        {
            // He played: walked a good way and fired.
            EXPECT_GT(client.walked, 200.0f);
            EXPECT_GT(client.skirmisher.firingMoves, 0);
        }
    }
    float minWalked = 1e9f;
    int firingMoves = 0, throws = 0, aimedMoves = 0;
    for (const auto &client : clients)
    {
        minWalked = std::min(minWalked, client->walked);
        firingMoves += client->skirmisher.firingMoves;
        throws += client->skirmisher.throws;
        aimedMoves += client->skirmisher.aimedMoves;
    }
    std::printf("soak: play: each client walked at least %.0f units; %d moves aimed at an enemy, %d with the trigger "
                "held, %d grenades thrown\n",
                minWalked, aimedMoves, firingMoves, throws);
    std::printf("soak: %.0f s, %d clients; snapshots per client %d to %d; link: %d in and %d out lost, %d in and %d "
                "out reordered; %d inactive windows\n",
                SecondsSince(start), CLIENT_COUNT, minSnapshots, maxSnapshots, droppedIn, droppedOut, reorderedIn,
                reorderedOut, inactiveWindows);
    std::printf("soak: server virtual size / resident static data + other resident (kB) by time (s):");
    for (const Sample &sample : samples)
        std::printf(" %.0f:%ld/%ld+%ld", sample.time, sample.virtualKb, sample.resident.staticKb,
                    sample.resident.otherKb);
    std::printf("\n");

    // No growth once settled: the largest virtual size, and the largest
    // resident size outside the static data, of the last third are at most
    // the largest of the settled start plus 1 MB of slack.
    long settled = 0, end = 0, settledOther = 0, endOther = 0;
    const double endFrom = settle + (seconds - settle) * 2.0 / 3.0;
    for (const Sample &sample : samples)
    {
        if (sample.time >= settle && sample.time < settle + (seconds - settle) / 3.0)
        {
            settled = std::max(settled, sample.virtualKb);
            settledOther = std::max(settledOther, sample.resident.otherKb);
        }
        if (sample.time >= endFrom)
        {
            end = std::max(end, sample.virtualKb);
            endOther = std::max(endOther, sample.resident.otherKb);
        }
    }
    ASSERT_GT(settled, 0);
    ASSERT_GT(end, 0);
    ASSERT_GT(settledOther, 0);
    ASSERT_GT(samples.back().resident.staticSizeKb, 0) << "the static data was not found in the memory map";
    // Where the static data levelled off: the first sample after which it
    // grew by less than 256 kB (25 kB/s) in every window.
    constexpr long LEVEL_KB_PER_WINDOW = 256;
    double levelledAt = -1.0;
    for (size_t i = 0; i + 1 < samples.size() && levelledAt < 0.0; i++)
    {
        bool flat = true;
        for (size_t j = i + 1; j < samples.size(); j++)
            flat = flat && samples[j].resident.staticKb - samples[j - 1].resident.staticKb < LEVEL_KB_PER_WINDOW;
        if (flat)
            levelledAt = samples[i].time;
    }
    const Sample &last = samples.back();
    const Sample &before = samples[samples.size() >= 2 ? samples.size() - 2 : 0];
    const double lastRate =
        last.time > before.time ? (last.resident.staticKb - before.resident.staticKb) / (last.time - before.time) : 0.0;
    std::printf("soak: virtual size settled %ld kB, end %ld kB; resident outside the static data settled %ld kB, "
                "end %ld kB\n",
                settled, end, settledOther, endOther);
    std::printf("soak: resident static data (snapshot rings, caches, client slots) %ld of %ld kB reserved at the end, "
                "rising %.1f kB/s over the last window; levelled off %s\n",
                last.resident.staticKb, last.resident.staticSizeKb, lastRate,
                levelledAt < 0.0 ? "not yet" : ("at " + std::to_string(static_cast<int>(levelledAt)) + " s").c_str());
    EXPECT_LE(end, settled + 1024) << "the server's memory grew from " << settled << " kB to " << end << " kB";
    // From the fourth minute on only the snapshot archive is still filling,
    // at about 1 MB a window (the client cache before it filled at 5 MB).
    constexpr long ARCHIVE_KB_PER_WINDOW = 2048;
    if (seconds >= 300.0)
    {
        for (size_t j = 1; j < samples.size(); j++)
        {
            const long grown = samples[j].resident.staticKb - samples[j - 1].resident.staticKb;
            if (samples[j - 1].time >= 180.0)
            {
                EXPECT_LT(grown, ARCHIVE_KB_PER_WINDOW) << "the server's static data grew by " << grown
                                                        << " kB in the window to " << samples[j].time << " s";
            }
        }
    }
    // Every ring is written through within ten minutes.
    if (seconds >= 600.0)
    {
        EXPECT_GE(levelledAt, 0.0) << "the server's static data was still growing at the end";
    }
    EXPECT_LE(endOther, settledOther + 1024) << "the server's resident memory outside its static data grew from "
                                             << settledOther << " kB to " << endOther << " kB";

    server.Send("quit\n");
    EXPECT_EQ(server.Wait(20000), 0) << server.Stderr();
    if (!boxRoom)
    {
        // The game type's lines of damage and kills ("D;" and "K;" with the
        // victim's number and name, then the attacker's): some of one player
        // by another, not only by himself (an attacker of -1).
        const std::string log = TestGame_ReadLog(home);
        int damage = 0, kills = 0;
        TestGame_CountPlayerHits(log, &damage, &kills);
        std::printf("soak: the game log holds %d damage lines and %d kills by another player\n", damage, kills);
        EXPECT_GT(damage, 0) << log.substr(0, 4096);
        EXPECT_GT(kills, 0) << log.substr(0, 4096);
    }
    RemoveTree(base);
    if (home != base)
        RemoveTree(home);
}
