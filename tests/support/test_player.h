// A client in the game as the protocol has it, on top of TestClient: what it
// learnt from the game state, its snapshot ring and its moves.  Used by the
// tests that put clients into a running map, in this process or another.
#pragma once

#include "network/net_records.h"
#include "tests/support/gamestate_reader.h"
#include "tests/support/snapshot_reader.h"
#include "tests/support/test_client.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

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
    int dropEvery = 0;        // drop every n-th server datagram (0: none)
    bool standStill = false;  // moves without walking or turning
    // The texts of the client commands sent, by sequence: a server message is
    // scrambled with the text of the command its first word names.
    std::map<int32_t, std::string> sentCommands;
    int datagramCount = 0;
    // The texts of the server commands taken, in order.
    std::vector<std::string> serverCommandTexts;
    // The config strings as the last game state gave them.
    std::vector<std::string> configstrings;

    // Reads a game state message: its commands, the checksum feed, the
    // client number, the baselines and the map's server id from the system
    // information.
    bool ReadGameState(const ServerMessage &message);
    // ReadGameState, then answers the pure check.
    bool TakeGameState(const ServerMessage &message);
    void TakeCommand(const ClientCommandText &command);
    // Sends a reliable client command, kept for the scramble of the answers.
    bool SendCommand(const std::string &text);
    // The message of one move (or a batch) with times after the last one,
    // as it goes into the channel.
    NetBytes BuildMoves(int count = 1, bool delta = true);
    // Sends BuildMoves' message.
    bool SendMoves(int count = 1, bool delta = true);
    // Reads one sequenced server datagram: once it completes a message, the
    // message is unscrambled and decoded, and its commands and its snapshot
    // are taken.  True when it carried a snapshot; a message that does not
    // read leaves its error in *error.
    bool ReadChannelDatagram(const NetBytes &datagram, std::string *error);
    // Reads every waiting server message; returns the number of snapshots.
    int ReceiveSnapshots(std::string *error, int waitMs = 50);
};

// Joins players to a server in another process, each step for all of them
// before the next: the challenge, the connect (as namePrefix and the
// player's number), the statistics, the game state, the first move.  A
// failed step is a fatal failure of the calling test (HasFatalFailure).
template <class Player>
void TestPlayer_JoinAll(std::vector<std::unique_ptr<Player>> &players, const std::string &namePrefix)
{
    std::string reply;
    for (size_t i = 0; i < players.size(); i++)
    {
        TestClient &net = players[i]->net;
        ASSERT_TRUE(net.GetChallenge()) << i;
        ASSERT_TRUE(net.Connect({{"name", namePrefix + std::to_string(i)}}, &reply)) << i;
        ASSERT_EQ(reply.rfind("connectResponse", 0), 0u) << reply;
        ASSERT_TRUE(GameState_SendStatsAtOnce(&net));
    }
    for (auto &player : players)
    {
        for (int answer = 0; answer < 7; answer++)
            ASSERT_TRUE(player->net.Peer().ReceiveOutOfBandText(&reply));
        player->net.serverId = 0;  // packets of no map: the game state comes
        ASSERT_TRUE(player->net.SendMessage(TestClient::BuildClientCommands({})));
    }
    for (size_t i = 0; i < players.size(); i++)
    {
        Player &player = *players[i];
        bool joined = false;
        ServerMessage message;
        while (!joined && player.net.ReceiveMessage(&message, 3000))
            joined = player.TakeGameState(message);
        ASSERT_TRUE(joined) << i;
        ASSERT_TRUE(player.SendMoves());
    }
}

// Plays rounds of about 50 ms: in each, every player reads what came and
// moves.  A read error or a failed send is a fatal failure of the calling
// test.  Players holds pointers (plain or owning) to the players.
template <class Players>
void TestPlayer_PlayRounds(const Players &players, int rounds)
{
    for (int round = 0; round < rounds; round++)
    {
        for (const auto &player : players)
        {
            std::string error;
            player->ReceiveSnapshots(&error, 1);
            ASSERT_EQ(error, "");
            ASSERT_TRUE(player->SendMoves());
        }
        usleep(50 * 1000);
    }
}

// Whether the player has taken a server command of exactly the text.
inline bool TestPlayer_Received(const TestPlayer &player, const std::string &text)
{
    const auto &texts = player.serverCommandTexts;
    return std::find(texts.begin(), texts.end(), text) != texts.end();
}

// Plays rounds until the player has taken the command (true) or the rounds
// run out.
template <class Players>
bool TestPlayer_PlayUntil(const Players &players, const TestPlayer &player, const std::string &text, int rounds)
{
    for (int round = 0; round < rounds && !TestPlayer_Received(player, text); round++)
        TestPlayer_PlayRounds(players, 1);
    return TestPlayer_Received(player, text);
}
