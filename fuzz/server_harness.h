// The server inside a fuzz program: the engine socket on 127.0.0.1, the
// server's dvars and a running server, as the server tests set it up, and a
// test client on its own socket whose address the fuzzed packets come from.
#pragma once

#include "fuzz/fuzz.h"
#include "server/sv_local.h"
#include "tests/server/sv_test_support.h"
#include "tests/support/fs_test_base.h"
#include "tests/support/game_install.h"
#include "tests/support/server_process.h"
#include "universal/cmd.h"
#include "universal/com_error.h"
#include "universal/com_memory.h"
#include "universal/dvar.h"

#include <cstring>
#include <string>
#include <vector>

class FuzzServer : public ServerTest
{
public:
    void TestBody() override {}
    void Start() { SetUp(); }
};

// The one server of the process, started on first use.
inline FuzzServer &FuzzServer_Get()
{
    static FuzzServer *server;
    if (!server)
    {
        Fuzz_InitCore();
        server = new FuzzServer;
        server->Start();
        if (!server->enginePort_)
            Fuzz_Finding("the engine socket could not be opened");
    }
    return *server;
}

// Hands one datagram to the server as the packet pump does.  Nothing a peer
// sends may raise an error (that would take the map down): a raise is a
// finding.
inline void FuzzServer_Deliver(const NetEndpoint &from, const uint8_t *data, size_t size)
{
    static uint8_t buffer[MAX_MSGLEN];
    if (size > sizeof(buffer))
        size = sizeof(buffer);
    std::memcpy(buffer, data, size);
    MsgBuffer msg;
    MSG_InitBuffer(&msg, buffer, MAX_MSGLEN);
    msg.cursize = static_cast<int32_t>(size);
    bool raised = Com_RunTrapped([&] { SV_ProcessPacket(from, &msg); });
    if (raised)
        Fuzz_Finding("a datagram from a peer raised an error: %s", Com_ErrorMessage());
}

// Drops every datagram the server sent to the client so far.
inline void FuzzServer_Drain(TestClient *client)
{
    NetBytes datagram;
    while (client->Peer().ReceiveDatagram(&datagram, 0))
    {}
}

// Starts a map on the harness's folders: the server goes down first, and
// every start points the file system at the folders again (the other
// targets of a test program point it elsewhere); the read mode and hunk are
// those of a server without fast files.  The game type and the map command
// ("map <name>" or "devmap <name>") are the caller's; a map that does not
// start is a finding.
inline void FuzzServer_StartMap(const std::string &base, const std::string &home, const char *gameFolder,
                                const char *gameType, const char *mapCommand)
{
    FuzzServer &server = FuzzServer_Get();
    SV_ShutdownServer("EXE_SERVERQUIT");
    Dvar_AssignStringByName("fs_game", gameFolder);
    TestFs_Start(base, home);
    Fuzz_UseFastFile(false);
    if (!com_hunk.base)
        Hunk_CreateMain();
    server.SetDvar("g_gametype", gameType);
    server.SetDvar("sv_mapRotation", "");
    sv_serverId = 0;
    Cmd_ExecuteLine(mapCommand);
    if (svMap.state != SS_GAME)
        Fuzz_Finding("the map did not start (%s)", mapCommand);
}

// A base for a map start that plays the sample's own game types: the map
// and what the game's start reads (whose game types are quiet ones), then
// the sample's game type scripts named and the map's script (for the map
// of that name) as loose files of the mod folder, which come first.
inline void FuzzServer_WriteSampleGameBase(const std::string &base, const char *gameFolder, const char *mapName,
                                           const std::string &mapFile, const std::vector<const char *> &gameTypes,
                                           const std::string &mapScript)
{
    const std::string map = std::string("maps/mp/") + mapName;
    if (!TestGame_WriteMapBase(base, {{map + ".mapbsp", mapFile}}))
        Fuzz_Finding("the base folder could not be written");
    const std::string mod = base + "/" + gameFolder + "/";
    for (const char *name : gameTypes)
    {
        const std::string text = ReadWholeFile(std::string(IRONMARCH_SAMPLE_SOURCE) + "/raw/maps/mp/gametypes/" + name);
        if (text.empty())
            Fuzz_Finding("the sample has no game type script %s", name);
        Fuzz_WriteFile(mod + "maps/mp/gametypes/" + name, text.data(), text.size());
    }
    Fuzz_WriteFile(mod + map + ".gsc", mapScript.data(), mapScript.size());
}

// Makes a server target's base and home folders ("<tag>base", "<tag>home")
// when they are not made yet; true when this call made them, and the caller
// then writes what the map start reads.
inline bool FuzzServer_MakeFolders(FuzzFolders *folders, const char *tag)
{
    if (!folders->base.empty())
        return false;
    folders->base = MakeTempFolder((std::string(tag) + "base").c_str());
    folders->home = MakeTempFolder((std::string(tag) + "home").c_str());
    return true;
}

inline bool FuzzServer_AnySlotTaken()
{
    for (int slot = 0; slot < SV_MaxClients(); slot++)
    {
        if (svs.clients[slot].state != CS_FREE)
            return true;
    }
    return false;
}
