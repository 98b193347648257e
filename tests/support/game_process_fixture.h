// A dedicated server in another process, started by the test on folders of
// its own (base_ and home_, removed at the end), and the players the test
// joins to it over 127.0.0.1.
#pragma once

#include "tests/support/server_process.h"
#include "tests/support/test_player.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

template <class Player>
class GameProcessTest : public ::testing::Test
{
protected:
    // Starts the server program on the arguments; it is up once it has
    // loaded the map and printed the line that ends its start, and its port
    // is in port_.
    void StartServer(const std::vector<std::string> &args, const std::string &map)
    {
        server_ = std::make_unique<ServerProcess>(args, home_);
        ASSERT_TRUE(server_->WaitForStderr("Server: " + map + "\n", 20000)) << server_->Stderr();
        ASSERT_TRUE(server_->WaitForStderr("-----------------------------------\n", 20000)) << server_->Stderr();
        port_ = ServerProcess_OpenedPort(server_->Stderr());
        ASSERT_NE(port_, 0) << server_->Stderr();
    }

    void TearDown() override
    {
        if (server_ && server_->Running())
        {
            server_->Send("quit\n");
            server_->Wait(20000);
        }
        server_.reset();
        RemoveTree(base_);
        RemoveTree(home_);
    }

    // About 50 ms per round: every player reads what came and moves.
    void Play(int rounds) { TestPlayer_PlayRounds(players_, rounds); }

    // Plays until the player has a server command with the text (true), or
    // the rounds run out.
    bool PlayUntil(Player &player, const std::string &text, int rounds)
    {
        return TestPlayer_PlayUntil(players_, player, text, rounds);
    }

    std::string base_;
    std::string home_;
    std::unique_ptr<ServerProcess> server_;
    int port_ = 0;
    std::vector<std::unique_ptr<Player>> players_;
};
