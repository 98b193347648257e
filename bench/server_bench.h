// The server start shared by the benchmarks that run the server: its dvars
// set as from the command line, then the server's own start.
#pragma once

#include "network/net_chan.h"
#include "server/server.h"
#include "universal/cmd.h"
#include "universal/dvar.h"

#include <string>

// The server's start (declared in its private header, which a game
// benchmark cannot include beside the game's).
void SV_Startup();

inline void ServerBench_SetDvar(const char *name, const char *value)
{
    if (const DvarRecord *dvar = Dvar_Lookup(name))
        Dvar_AssignText(dvar, value);
    else
        Dvar_AssignTextByName(name, value);
}

// The net channel and the command buffer, then the server with that many
// client slots, as a dedicated server of the given kind ("1" LAN, "2"
// internet) at 20 frames a second.
inline void ServerBench_Start(int maxClients, const char *dedicated)
{
    Netchan_Init(0);
    Cbuf_Startup();
    // As from the command line: before the server declares them.
    ServerBench_SetDvar("ui_maxclients", "64");
    ServerBench_SetDvar("sv_maxclients", std::to_string(maxClients).c_str());
    SV_RegisterDvars();
    ServerBench_SetDvar("dedicated", dedicated);
    ServerBench_SetDvar("developer", "0");
    ServerBench_SetDvar("sv_fps", "20");
    SV_Startup();
}
