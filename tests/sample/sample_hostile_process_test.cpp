// Six clients on a team match of the sample arena, with developer 1 (where a
// script runtime error ends the map) and cheats (so that "kill" kills),
// sending for fifteen seconds a stream of hostile commands with extreme
// arguments (team, spectate, userinfo, kill, callvote, mr, follownext) among
// random moves, drawn from a fixed seed; now and then one leaves and comes
// back, often while he waits to spawn again.  The map keeps running and no
// game type thread meets a player without a team.
#include "tests/sample/sample_process.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

namespace
{
class SampleHostileTest : public SampleTest
{
protected:
    // Players in the game, their qports from the first and their names from the
    // prefix; a failed join is a fatal failure of the test.
    static std::vector<std::unique_ptr<TestPlayer>> Joined(uint16_t port, int count, int firstQport,
                                                           const std::string &prefix)
    {
        std::vector<std::unique_ptr<TestPlayer>> players;
        for (int i = 0; i < count; i++)
            players.push_back(std::make_unique<TestPlayer>(port, firstQport + i));
        TestPlayer_JoinAll(players, prefix);
        return players;
    }
};

const std::string kLong(1000, 'x');

// The command lines the clients send, arguments at the edges of their ranges.
const std::vector<std::string> kCommands = {
    "team allies",
    "team axis",
    "team spectator",
    "team autoassign",
    "team " + kLong,
    "team -2147483648",
    "spectate",
    "spectate 99999999999",
    "userinfo \"\\name\\" + std::string(200, 'n') + "\\rate\\99999999999\\snaps\\-5\\cl_voice\\1\"",
    "userinfo \"\\name\\\\rate\\-2147483648\\snaps\\0\"",
    "userinfo \"\\\\\\\\\\\"",
    "userinfo",
    "kill",
    "kill",
    "kill",
    "callvote map_restart",
    "callvote map mp_sample_yard",
    "callvote g_gametype dm",
    "callvote kick Hostile0",
    "callvote kick 99999999999",
    "callvote " + kLong,
    "callvote",
    "mr 2147483647 -1 disconnect",
    "mr -1 team_marinesopfor allies",
    "mr 0 " + kLong + " x",
    "mr",
    "follownext",
    "followprev",
    "disconnect",
};
}  // namespace

TEST_F(SampleHostileTest, HostileCommandsOfSixClientsDoNotEndATeamMatch)
{
    SampleServer server(install_, true, "mp_sample", "+devmap", {"+set", "g_gametype", "tdm"});
    ServerProcess &process = server.process;
    const uint16_t port = server.WaitForGame();
    ASSERT_NE(port, 0) << process.Stderr();
    std::vector<std::unique_ptr<TestPlayer>> players = Joined(port, 6, 4811, "Hostile");
    ASSERT_FALSE(HasFatalFailure()) << process.Stderr();

    std::mt19937 random(81);
    auto draw = [&](int below) { return static_cast<int>(random() % static_cast<unsigned>(below)); };
    std::vector<int> awayUntil(players.size(), -1);  // the round a client that left comes back
    int qport = 4900;
    // Fifteen seconds of 50 ms rounds; each client sends a command in about
    // one round of eight (more would mostly meet the flood protection).
    for (int round = 0; round < 300; round++)
    {
        for (size_t i = 0; i < players.size(); i++)
        {
            if (awayUntil[i] >= 0)
            {
                if (round < awayUntil[i])
                    continue;
                std::vector<std::unique_ptr<TestPlayer>> back;
                back.push_back(std::make_unique<TestPlayer>(port, qport++));
                std::string failure;
                if (TestPlayer_TryJoinAll(back, "Back", &failure))
                {
                    players[i] = std::move(back[0]);
                    awayUntil[i] = -1;
                }
                continue;
            }
            TestPlayer &player = *players[i];
            std::string error;
            player.ReceiveSnapshots(&error, 1);
            TestInput input;
            input.forward = static_cast<int8_t>(draw(255) - 127);
            input.right = static_cast<int8_t>(draw(255) - 127);
            input.viewAngles[0] = static_cast<float>(draw(180) - 90);
            input.viewAngles[1] = static_cast<float>(draw(360));
            input.buttons = draw(4) == 0 ? static_cast<int32_t>(random() & 0xffff) : 0;
            player.input = input;
            if (draw(8) == 0)
            {
                const std::string &command = kCommands[static_cast<size_t>(draw(static_cast<int>(kCommands.size())))];
                player.SendCommand(command);
                if (command == "disconnect")
                    awayUntil[i] = round + 5 + draw(40);
            }
            player.SendMoves();
        }
        usleep(50 * 1000);
        if (process.Stderr().find("script runtime error") != std::string::npos)
            break;
    }
    const std::string printed = process.Stderr();
    EXPECT_EQ(printed.find("script runtime error"), std::string::npos) << printed;
    EXPECT_EQ(printed.find("should be \"allies\", \"axis\", or \"free\""), std::string::npos) << printed;
    // Still the same match: the map never ended.
    EXPECT_EQ(printed.find("ShutdownGame"), std::string::npos) << printed;
    server.Quit(false);
}

// The path the stream found, alone: a player who dies and leaves before his
// two seconds' wait to spawn again are over.  His game type threads end with
// him; the match goes on for the others.
TEST_F(SampleHostileTest, APlayerWhoLeavesWhileWaitingToSpawnAgainLeavesNoThreadBehind)
{
    SampleServer server(install_, true, "mp_sample", "+devmap", {"+set", "g_gametype", "tdm"});
    ServerProcess &process = server.process;
    const uint16_t port = server.WaitForGame();
    ASSERT_NE(port, 0) << process.Stderr();
    std::vector<std::unique_ptr<TestPlayer>> players = Joined(port, 2, 4831, "Leaver");
    ASSERT_FALSE(HasFatalFailure()) << process.Stderr();
    TestPlayer_PlayRounds(players, 40);
    ASSERT_TRUE(players[0]->SendCommand("kill"));
    TestPlayer_PlayRounds(players, 4);
    ASSERT_TRUE(players[0]->SendCommand("disconnect"));
    ASSERT_TRUE(players[0]->SendMoves());
    const std::vector<TestPlayer *> staying = {players[1].get()};
    TestPlayer_PlayRounds(staying, 60);
    const std::string printed = process.Stderr();
    EXPECT_NE(printed.find("Leaver0 EXE_DISCONNECTED"), std::string::npos) << printed;
    EXPECT_EQ(printed.find("script runtime error"), std::string::npos) << printed;
    EXPECT_EQ(printed.find("Leaver1 EXE_DISCONNECTED"), std::string::npos) << printed;
    server.Quit(false);
}
