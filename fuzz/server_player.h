// A client that joined the server of the harness for real (challenge,
// connect, statistics, game state, first move) and whose messages the
// server targets build: its keys are taken from the server's own record of
// it before each message, as a client that read every server message would
// have them.
#pragma once

#include "fuzz/server_harness.h"

#include "tests/support/gamestate_reader.h"
#include "tests/support/snapshot_reader.h"
#include "tests/support/test_player.h"

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

struct FuzzJoinedClient
{
    std::unique_ptr<TestPlayer> player;
    PlayerNetState lastState{};
    int qport = 3000;
    int slot = 0;
};

// Takes the keys of the next messages from the server's record of the
// client and drops what the server sent.
inline void FuzzClient_SyncKeys(FuzzJoinedClient &joined)
{
    TestClient &net = joined.player->net;
    const ServerClient &client = svs.clients[joined.slot];
    if (client.state >= CS_CONNECTED)
    {
        net.reliableAcknowledge = client.reliableSequence;
        net.lastServerCommandText = client.reliableCommands[client.reliableSequence & (MAX_RELIABLE_COMMANDS - 1)].text;
        net.messageAcknowledge = client.netchan.outgoingSequence - 1;
        joined.lastState = client.frames[net.messageAcknowledge & (PACKET_BACKUP - 1)].ps;
    }
    FuzzServer_Drain(&net);
}

// User commands coded with the right key against the player state's base.
inline NetBytes FuzzClient_Moves(FuzzJoinedClient &joined, const std::vector<InputCommand> &commands, bool delta)
{
    TestClient &net = joined.player->net;
    InputCommand base;
    MSG_UsercmdBaseFromPlayerState(&joined.lastState, &base);
    const int32_t key =
        Snapshot_MoveKey(joined.player->checksumFeed, net.messageAcknowledge, net.lastServerCommandText);
    return Snapshot_BuildMoves(commands, base, key, delta);
}

// Frames, codes and scrambles a message body as a real client does and
// hands its packets to the server.
inline void FuzzClient_SendMessage(FuzzJoinedClient &joined, const NetBytes &payload)
{
    TestClient &net = joined.player->net;
    const NetEndpoint from = net.Peer().Address();
    for (const NetBytes &packet : net.Peer().BuildChannelPackets(net.BuildMessage(payload)))
        FuzzServer_Deliver(from, packet.data(), packet.size());
}

// Sends one reliable command with the next sequence number.
inline void FuzzClient_SendCommand(FuzzJoinedClient &joined, const std::string &text)
{
    TestClient &net = joined.player->net;
    FuzzClient_SendMessage(joined, TestClient::BuildClientCommands({{net.nextCommandSequence, text}}));
    net.nextCommandSequence++;
    net.lastClientCommandText = text;
}

// Joins a new client: challenge, connect, statistics, then the game state,
// which the server sends on the client's first message and which may come
// in many fragments (the config strings grow over a long run), one a frame
// as the client's rate allows.  The kernel hands loopback datagrams over in
// its own time, which on a loaded machine (every core fuzzing) can be long:
// the wait is by the wall clock, up to ten seconds, and ends as soon as the
// game state is whole.  False, with why, when it did not come.
inline bool FuzzClient_TryJoin(FuzzJoinedClient &joined, const char *name, std::string *why)
{
    FuzzServer &server = FuzzServer_Get();
    joined.player = std::make_unique<TestPlayer>([&] { return server.MakeClient(joined.qport); });
    joined.player->commandTime = svs.time;
    std::memset(&joined.lastState, 0, sizeof(joined.lastState));
    TestClient &net = joined.player->net;
    if (!server.ConnectClient(&net, name))
    {
        *why = "the client could not connect";
        return false;
    }
    joined.slot = 0;
    for (int slot = 0; slot < SV_MaxClients(); slot++)
    {
        if (svs.clients[slot].state >= CS_CONNECTED && svs.clients[slot].netchan.qport == joined.qport)
            joined.slot = slot;
    }
    if (!GameState_SendStats(&net))
    {
        *why = "the statistics could not be sent";
        return false;
    }
    std::string seen;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline)
    {
        // A message with no server id yet gets the server to send the game
        // state (again, at most once a second).
        net.SendMessage(TestClient::BuildClientCommands({}));
        server.PumpServer(20);
        ServerMessage message;
        while (net.ReceiveMessage(&message, 20))
        {
            if (!joined.player->ReadGameState(message))
            {
                seen += " [message " + std::to_string(message.sequence) + " of " + std::to_string(message.body.size()) +
                        " bytes: " + GameState_Read(message.body).error + "]";
                continue;
            }
            net.messageAcknowledge = message.sequence;
            net.SendClientCommand("cp @ " + std::to_string(joined.player->checksumFeed));
            server.PumpServer(200);
            InputCommand move{};
            move.serverTime = svs.time;
            net.SendMessage(FuzzClient_Moves(joined, {move}, true));
            server.PumpServer(200);
            return true;
        }
        server.RunFrames(1, 250);
    }
    *why = "no game state came" + seen;
    return false;
}

// What the server holds, for a finding: the map's state and every slot in
// use (state, qport, port).
inline std::string FuzzServer_Summary()
{
    std::string text = "map state " + std::to_string(static_cast<int>(svMap.state)) + ", server id " +
                       std::to_string(sv_serverId) + ", time " + std::to_string(svs.time) + "; slots";
    for (int slot = 0; slot < SV_MaxClients(); slot++)
    {
        const ServerClient &client = svs.clients[slot];
        if (client.state != CS_FREE)
            text += " " + std::to_string(slot) + ":" + std::to_string(client.state) + "/q" +
                    std::to_string(client.netchan.qport) + "/p" + std::to_string(client.netchan.remoteAddress.port);
    }
    return text;
}

// Makes sure the client is in the game before an input: a map that ended
// between two inputs (a recovered error, a guard that shuts the server down
// and leaves its restart to the command buffer, which nothing here runs)
// starts again, a dropped client joins again, and when it cannot, the map
// starts once more (what a long run left behind, config strings and slots,
// goes with it) and the client tries again; failing that is a finding.
// startMap starts the target's map; mapStarted is false before the first.
inline void FuzzClient_Join(FuzzJoinedClient &joined, bool &mapStarted, void (*startMap)())
{
    FuzzServer &server = FuzzServer_Get();
    if (!mapStarted || svMap.state != SS_GAME)
    {
        mapStarted = true;
        startMap();
    }
    if (joined.player && svs.clients[joined.slot].state >= CS_CONNECTED)
        return;
    // The slot of a dropped client is free again once its zombie time is
    // over; a client that rejoins sooner takes its zombie slot back.
    if (joined.player)
        server.RunFrames(3, 1000);
    std::string why;
    if (FuzzClient_TryJoin(joined, "Fuzzer", &why))
        return;
    const std::string before = FuzzServer_Summary();
    startMap();
    std::string again;
    if (!FuzzClient_TryJoin(joined, "Fuzzer", &again))
        Fuzz_Finding("%s (%s), and again on a fresh map: %s (%s)", why.c_str(), before.c_str(), again.c_str(),
                     FuzzServer_Summary().c_str());
}
