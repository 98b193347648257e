// The level start shared by the game benchmarks: the core and the server as
// the process start-up leaves them, then a map start of one BSP map on a base
// folder that holds what the game's start reads.
#pragma once

#include "bench/server_bench.h"
#include "bench/world_bench.h"
#include "game/g_world.h"

#include "server/server.h"
#include "tests/support/fs_test_base.h"
#include "tests/support/game_install.h"
#include "tests/support/print_capture.h"
#include "universal/cmd.h"
#include "universal/com_memory.h"
#include "universal/com_startup.h"

#include <cstdio>
#include <string>

// Starts an internet server of maxClients slots and the map
// "maps/mp/<map>.mapbsp" (the BSP file's bytes as text) with the game type
// "tdm".  Returns false, having said why under the benchmark's name, when
// the level did not start with those slots.
inline bool GameBench_StartLevel(const char *bench, const std::string &base, const std::string &home,
                                 const std::string &map, const std::string &bspText, int maxClients)
{
    WorldBench_StartCore();
    WorldBench_StartGameCore();
    {
        PrintCapture quiet;  // the online session's reset
        ServerBench_Start(maxClients, "2");
    }
    if (!TestGame_WriteMapBase(base, {{"maps/mp/" + map + ".mapbsp", bspText}}))
    {
        std::fprintf(stderr, "%s: could not write the base folder %s\n", bench, base.c_str());
        return false;
    }
    std::string printed;
    {
        PrintCapture quiet;
        TestFs_Start(base, home);
        Test_UseFastFile(false);
        if (!com_hunk.base)
            Hunk_CreateMain();
        ServerBench_SetDvar("g_gametype", "tdm");
        ServerBench_SetDvar("sv_mapRotation", "");
        Cmd_ExecuteLine(("map " + map).c_str());
        printed = quiet.Text();
    }
    if (!SV_IsRunning() || !level.gentities)
    {
        std::fprintf(stderr, "%s: the map did not start:\n%s", bench, printed.c_str());
        return false;
    }
    if (level.maxclients != maxClients)
    {
        std::fprintf(stderr, "%s: the level has %d client slots, not %d\n", bench, level.maxclients, maxClients);
        return false;
    }
    return true;
}
