// Start-up time and resident memory of the real server program.  Start-up is
// the wall time from launch until "--- Common Initialization Complete ---" is
// printed, beside the time to launch and reap a program that does nothing
// (/bin/true), the floor of any start-up; page faults and resident memory are
// read from /proc at that moment.  Resident memory idle on a map is read once
// a map is up and the server has run idle for a while.
//
//   cmake --build build --target bench_startup && build/bench/bench_startup
#include "bench/bench_util.h"
#include "tools/writers/bsp_writer.h"
#include "tests/support/fs_test_base.h"
#include "tests/support/game_install.h"
#include "tests/support/server_process.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

extern char **environ;

namespace
{
constexpr int REPEATS = 7;

double WallSeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// VmRSS of a process in kB, or -1.
long ResidentKb(int pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::atol(line.c_str() + 6);
    return -1;
}

// Minor plus major page faults of a process so far (fields 10 and 12 of its
// stat), or -1.
long PageFaults(int pid)
{
    const long minor = TestProcess_StatField(pid, 10), major = TestProcess_StatField(pid, 12);
    return minor < 0 || major < 0 ? -1 : minor + major;
}

double TrueSeconds()
{
    double start = WallSeconds();
    pid_t pid;
    char name[] = "/bin/true";
    char *argv[] = {name, nullptr};
    if (posix_spawn(&pid, name, nullptr, nullptr, argv, environ) != 0)
        return -1;
    int status;
    waitpid(pid, &status, 0);
    return WallSeconds() - start;
}
}  // namespace

int main()
{
    std::vector<double> starts, floors;
    std::vector<double> faults, resident;
    for (int i = 0; i < REPEATS; i++)
    {
        // A fresh least installation for each launch, written before the
        // clock starts: the time is the server's alone.
        const std::string home = MakeTempFolder("benchstartup");
        if (!TestFs_WriteMinimalBase(home))
        {
            std::fprintf(stderr, "startup: could not write the installation\n");
            return 1;
        }
        double start = WallSeconds();
        ServerProcess server({}, home);
        if (!server.WaitForStderr("--- Common Initialization Complete ---", 20000))
        {
            std::fprintf(stderr, "startup: the server did not start:\n%s\n", server.Stderr().c_str());
            return 1;
        }
        starts.push_back(WallSeconds() - start);
        faults.push_back(static_cast<double>(PageFaults(server.Pid())));
        resident.push_back(static_cast<double>(ResidentKb(server.Pid())));
        server.Send("quit\n");
        server.Wait(20000);
        RemoveTree(home);
        floors.push_back(TrueSeconds());
    }

    // Idle on a map: a box room from a minimal installation with the files a
    // map start needs.
    const std::string base = MakeTempFolder("benchstartbase");
    const std::string home = MakeTempFolder("benchstarthome");
    if (!TestGame_WriteMapBase(base, {{"maps/mp/mp_bench.mapbsp", TestBsp_BoxRoomFileText()}}))
    {
        std::fprintf(stderr, "startup: could not write the installation\n");
        return 1;
    }
    const std::string port = std::to_string(41000 + getpid() % 20000);
    long mapResident = -1;
    {
        ServerProcess server({"+set", "fs_basepath", base, "+set", "useFastFile", "0", "+set", "dedicated", "1", "+set",
                              "net_port", port, "+map", "mp_bench"},
                             home);
        if (!server.WaitForStderr("Server: mp_bench\n", 20000) ||
            !server.WaitForStderr("-----------------------------------\n", 20000))
        {
            std::fprintf(stderr, "startup: the map did not start:\n%s\n", server.Stderr().c_str());
            return 1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        mapResident = ResidentKb(server.Pid());
        server.Send("quit\n");
        server.Wait(20000);
    }
    RemoveTree(base);
    RemoveTree(home);

    const double start = Bench_Median(starts);
    const double floor = Bench_Median(floors);
    std::printf("startup: to \"--- Common Initialization Complete ---\" %.1f ms, launching /bin/true %.1f ms, "
                "ratio %.1f (wall time, medians of %d; goal under 20 ms)\n",
                start * 1e3, floor * 1e3, start / floor, REPEATS);
    std::printf("startup: %.0f page faults, %.1f MB resident at that point\n", Bench_Median(faults),
                Bench_Median(resident) / 1024.0);
    std::printf("startup: %.1f MB resident idle on a map (goal under 20 MB)\n", mapResident / 1024.0);
    return 0;
}
