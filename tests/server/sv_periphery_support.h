// A server running a real map (the box room) from a made base folder, and
// clients that join it over 127.0.0.1 as the protocol has it: challenge,
// connect, statistics, game state, then (when asked) the pure check and a
// first move to enter the game.
#pragma once

#include "tests/server/sv_test_support.h"
#include "tests/support/snapshot_reader.h"
#include "tests/support/test_player.h"
#include "tools/writers/zip_writer.h"

#include <functional>
#include <string>
#include <vector>

class MapServerTest : public ServerTest
{
protected:
    void SetUp() override;
    void TearDown() override;

    // What the base folder holds besides the main archive with the map;
    // fs_game while the map runs ("" none).  Set by a derived SetUp before
    // calling this one.
    std::vector<std::pair<std::string, std::string>> baseFiles_;
    std::string game_;
    // Runs just before the map starts.
    std::function<void()> beforeMap_;

    std::string base_;
    std::string home_;
};

// A zip archive of exactly size bytes (one stored member, padded with the
// archive comment).
std::string PeripheryTest_ArchiveOfSize(int size, int seed);

struct JoinedClient : TestPlayer
{
    JoinedClient(ServerTest *test, int qport)
        : TestPlayer([test, qport] { return test->MakeClient(qport); }), test_(test)
    {}

    // Connects and waits for the game state: the slot is then loading.
    bool Join(const std::string &name, const UserinfoPairs &extra = {});
    // The pure check and one move: the slot is then active.
    bool EnterGame();
    // Reads every waiting server message (waiting at most waitMs for the
    // first); takes their server commands; returns them.
    std::vector<ServerMessageReading> ReceiveAll(int waitMs = 50);
    // Sends a reliable command (see TestClient) and lets the server read it.
    bool Command(const std::string &text, bool lose = false);

private:
    ServerTest *test_;
};
