// A client in the game as the protocol has it, on top of TestClient: what it
// learnt from the game state, its snapshot ring and its moves.  Used by the
// tests that put clients into a running map, in this process or another.
#pragma once

#include "network/net_records.h"
#include "tests/support/snapshot_reader.h"
#include "tests/support/test_client.h"

#include <map>
#include <memory>
#include <string>

struct TestPlayer
{
    // make() returns the client (TestClient is neither copied nor moved).
    template <class MakeClient>
    explicit TestPlayer(MakeClient make) : net(make())
    {}
    TestPlayer(uint16_t port, int qport) : net(port, qport) {}

    TestClient net;
    SnapshotReader reader;
    int32_t checksumFeed = 0;
    int clientNum = -1;
    int commandTime = 0;
    int lastSnapshotTime = 0;
    std::shared_ptr<SnapshotView> last;
    int fullSnapshots = 0;
    int deltaSnapshots = 0;
    int dropEvery = 0;  // drop every n-th server datagram (0: none)
    // The texts of the client commands sent, by sequence: a server message is
    // scrambled with the text of the command its first word names.
    std::map<int32_t, std::string> sentCommands;
    int datagramCount = 0;

    // Reads a game state message: its commands, the checksum feed, the
    // client number, the baselines and the map's server id from the system
    // information.
    bool ReadGameState(const ServerMessage &message);
    // ReadGameState, then answers the pure check.
    bool TakeGameState(const ServerMessage &message);
    void TakeCommand(const ClientCommandText &command);
    // Sends one move (or a batch) with times after the last one.
    bool SendMoves(int count = 1, bool delta = true);
    // Reads every waiting server message; returns the number of snapshots.
    int ReceiveSnapshots(std::string *error, int waitMs = 50);
};
