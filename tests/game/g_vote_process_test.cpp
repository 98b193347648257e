// Chat and votes in the server program with real clients over 127.0.0.1:
// chat reaches exactly the players in the game, a majority passes a
// map_restart vote whose restart follows three seconds later, hostile vote
// arguments are refused with nothing they carry run, and the game log holds
// the stamped chat lines.
#include "tests/support/game_install.h"
#include "tests/support/game_process_fixture.h"
#include "tests/support/server_process.h"
#include "tests/support/test_player.h"
#include "tools/writers/bsp_writer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <regex>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct Player : TestPlayer
{
    using TestPlayer::TestPlayer;
};

class VoteProcessTest : public GameProcessTest<Player>
{
protected:
    void SetUp() override
    {
        base_ = MakeTempFolder("gvoteprocbase");
        home_ = MakeTempFolder("gvoteprochome");
        ASSERT_TRUE(TestGame_WriteMapBase(base_, {{"maps/mp/mp_vote.mapbsp", TestBsp_BoxRoomFileText()},
                                                  {"maps/mp/mp_other.mapbsp", TestBsp_BoxRoomFileText()}}));
        const std::string port = TestProcess_FreeUdpPort();
        std::vector<std::string> args{"+set", "fs_basepath",     base_, "+set", "useFastFile", "0",
                                      "+set", "dedicated",       "1",   "+set", "net_port",    port,
                                      "+set", "sv_floodprotect", "0"};
        for (const std::string &arg : ModArgs())
            args.push_back(arg);
        args.insert(args.end(), {"+map", "mp_vote"});
        StartServer(args, "mp_vote");
    }

    // Arguments that start the server on a mod of the test's own (none here).
    virtual std::vector<std::string> ModArgs() { return {}; }

    // Joins count players named "Chat0", "Chat1" ...; each is in the game
    // after its first move.
    void Join(int count)
    {
        for (int i = 0; i < count; i++)
            players_.push_back(std::make_unique<Player>(static_cast<uint16_t>(port_), 4100 + i));
        TestPlayer_JoinAll(players_, "Chat");
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        Play(10);
    }

    bool PlayUntil(Player &player, const std::string &text, int rounds = 60)
    {
        return GameProcessTest::PlayUntil(player, text, rounds);
    }

    // The server commands of the game's letters ('e' replies, 'h' and 'i'
    // chat) that the player took, which are then forgotten.
    static std::vector<std::string> GameCommands(Player &player)
    {
        std::vector<std::string> texts;
        for (const std::string &text : player.serverCommandTexts)
        {
            if (text.size() > 2 && (text[0] == 'e' || text[0] == 'h' || text[0] == 'i') && text[1] == ' ')
                texts.push_back(text);
        }
        player.serverCommandTexts.clear();
        return texts;
    }

    std::string GameLog() const
    {
        for (const fs::directory_entry &entry : fs::recursive_directory_iterator(home_))
        {
            if (entry.is_regular_file() && entry.path().filename() == "games_mp.log")
                return ReadWholeFile(entry.path().string());
        }
        return std::string();
    }
};

TEST_F(VoteProcessTest, ChatReachesThePlayersInTheGameAndIsLoggedWithItsTimeStamp)
{
    Join(3);
    ASSERT_FALSE(HasFatalFailure());
    // A fourth client takes its game state but never moves: it is still
    // connecting and hears nothing.
    Player late(static_cast<uint16_t>(port_), 4200);
    std::string reply;
    ASSERT_TRUE(late.net.GetChallenge());
    ASSERT_TRUE(late.net.Connect({{"name", "Late"}}, &reply));
    ASSERT_TRUE(GameState_SendStatsAtOnce(&late.net));
    for (int answer = 0; answer < 7; answer++)
        ASSERT_TRUE(late.net.Peer().ReceiveOutOfBandText(&reply));
    late.net.serverId = 0;
    ASSERT_TRUE(late.net.SendMessage(TestClient::BuildClientCommands({})));
    ServerMessage message;
    bool joined = false;
    while (!joined && late.net.ReceiveMessage(&message, 3000))
        joined = late.TakeGameState(message);
    ASSERT_TRUE(joined);
    for (auto &player : players_)
        GameCommands(*player);

    ASSERT_TRUE(players_[0]->SendCommand("say hello all"));
    // Players who entered are spectators of no team: the line carries the
    // dead tag, and a team message of a player without a team goes to all.
    const std::string line = "h \"\x15\x15(\x14GAME_DEAD\x15)Chat0^7: ^7hello all\"";
    ASSERT_TRUE(PlayUntil(*players_[2], line)) << server_->Stderr();
    ASSERT_TRUE(players_[1]->SendCommand("say_team to my team"));
    const std::string team = "h \"\x15\x15(\x14GAME_DEAD\x15)Chat1^7: ^7to my team\"";
    ASSERT_TRUE(PlayUntil(*players_[0], team)) << server_->Stderr();
    Play(10);
    for (size_t i = 0; i < players_.size(); i++)
        EXPECT_EQ(GameCommands(*players_[i]), (std::vector<std::string>{line, team})) << i;
    std::string error;
    late.ReceiveSnapshots(&error, 20);
    for (const std::string &text : late.serverCommandTexts)
        EXPECT_TRUE(text[0] != 'h' && text[0] != 'i') << text;

    // The log: "%d %s" with the seconds since 1970 by default.
    server_->Send("quit\n");
    EXPECT_EQ(server_->Wait(20000), 0) << server_->Stderr();
    const std::string log = GameLog();
    const std::regex said("(^|\n)([0-9]+) say;-?[0-9]+;0;Chat0;hello all\n");
    std::smatch match;
    ASSERT_TRUE(std::regex_search(log, match, said)) << log;
    const long stamp = std::stol(match[2].str());
    const long now = static_cast<long>(std::time(nullptr));
    EXPECT_LE(stamp, now);
    EXPECT_GT(stamp, now - 600);
    EXPECT_TRUE(std::regex_search(log, std::regex("\n[0-9]+ say;-?[0-9]+;1;Chat1;to my team\n"))) << log;
    EXPECT_TRUE(std::regex_search(log, std::regex("(^|\n)[0-9]+ InitGame: "))) << log;
    EXPECT_TRUE(std::regex_search(log, std::regex("\n[0-9]+ ShutdownGame:\n[0-9]+ -{60}\n"))) << log;
}

// The base's game callbacks with a connect callback that puts the players
// on teams by their names: Chat0 and Chat2 axis, Chat1 and Chat3 allies.
class TeamChatProcessTest : public VoteProcessTest
{
protected:
    std::vector<std::string> ModArgs() override
    {
        EXPECT_TRUE(TestGame_WriteConnectMod(base_, "mods/teamchat",
                                             "    if (self.name == \"Chat1\" || self.name == \"Chat3\")\n"
                                             "        self.sessionteam = \"allies\";\n"
                                             "    else\n        self.sessionteam = \"axis\";\n",
                                             ""));
        return {"+set", "fs_game", "mods/teamchat"};
    }
};

TEST_F(TeamChatProcessTest, ATeamMessageReachesExactlyTheSendersTeammates)
{
    Join(4);
    ASSERT_FALSE(HasFatalFailure());
    for (auto &player : players_)
        GameCommands(*player);

    // Players who entered are spectators (not playing) on their teams: the
    // dead tag after the team colour, the team label, the team text colour.
    ASSERT_TRUE(players_[0]->SendCommand("say_team hello axis"));
    const std::string axis = "i \"\x15\x15^8(\x14GAME_DEAD\x15)(\x14GAME_AXIS\x15)Chat0^7: ^5hello axis\"";
    ASSERT_TRUE(PlayUntil(*players_[2], axis)) << server_->Stderr();
    ASSERT_TRUE(players_[3]->SendCommand("say_team hello allies"));
    const std::string allies = "i \"\x15\x15^8(\x14GAME_DEAD\x15)(\x14GAME_ALLIES\x15)Chat3^7: ^5hello allies\"";
    ASSERT_TRUE(PlayUntil(*players_[1], allies)) << server_->Stderr();
    // A message to all carries the receiver's colour of the sender's team.
    ASSERT_TRUE(players_[0]->SendCommand("say hello all"));
    const std::string sameTeam = "h \"\x15\x15^8(\x14GAME_DEAD\x15)Chat0^7: ^7hello all\"";
    const std::string otherTeam = "h \"\x15\x15^9(\x14GAME_DEAD\x15)Chat0^7: ^7hello all\"";
    ASSERT_TRUE(PlayUntil(*players_[3], otherTeam)) << server_->Stderr();
    Play(10);
    EXPECT_EQ(GameCommands(*players_[0]), (std::vector<std::string>{axis, sameTeam}));
    EXPECT_EQ(GameCommands(*players_[1]), (std::vector<std::string>{allies, otherTeam}));
    EXPECT_EQ(GameCommands(*players_[2]), (std::vector<std::string>{axis, sameTeam}));
    EXPECT_EQ(GameCommands(*players_[3]), (std::vector<std::string>{allies, otherTeam}));

    server_->Send("quit\n");
    EXPECT_EQ(server_->Wait(20000), 0) << server_->Stderr();
    const std::string log = GameLog();
    EXPECT_TRUE(std::regex_search(log, std::regex("\n[0-9]+ sayteam;-?[0-9]+;0;Chat0;hello axis\n"))) << log;
    EXPECT_TRUE(std::regex_search(log, std::regex("\n[0-9]+ sayteam;-?[0-9]+;3;Chat3;hello allies\n"))) << log;
}

TEST_F(VoteProcessTest, AMajorityPassesAMapRestartVoteAndTheRestartFollowsThreeSecondsLater)
{
    Join(3);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(players_[0]->SendCommand("callvote map_restart"));
    ASSERT_TRUE(PlayUntil(*players_[2], "e \"GAME_CALLEDAVOTE\x15"
                                        "Chat0\""))
        << server_->Stderr();
    // One yes of three waits; the second passes.
    Play(5);
    EXPECT_FALSE(PlayUntil(*players_[2], "e \"GAME_VOTEPASSED\"", 1));
    ASSERT_TRUE(players_[1]->SendCommand("vote yes"));
    ASSERT_TRUE(PlayUntil(*players_[1], "e \"GAME_VOTECAST\"")) << server_->Stderr();
    ASSERT_TRUE(PlayUntil(*players_[2], "e \"GAME_VOTEPASSED\"")) << server_->Stderr();
    const Clock::time_point passed = Clock::now();
    EXPECT_EQ(server_->Stderr().find("==== ShutdownGame"), std::string::npos);
    for (int round = 0; round < 200 && server_->Stderr().find("==== ShutdownGame (0) ====") == std::string::npos;
         round++)
        Play(1);
    const double waited = std::chrono::duration<double>(Clock::now() - passed).count();
    ASSERT_NE(server_->Stderr().find("==== ShutdownGame (0) ===="), std::string::npos) << server_->Stderr();
    EXPECT_GE(waited, 2.5);
    EXPECT_LE(waited, 6.0);
}

TEST_F(VoteProcessTest, HostileVoteArgumentsAreRefusedAndNothingTheyCarryRuns)
{
    Join(2);
    ASSERT_FALSE(HasFatalFailure());
    const std::vector<std::string> hostile = {
        "callvote map \"mp_vote;quit\"",          "callvote map \"mp_vote\nquit\"",
        "callvote map \"mp_vote\\\";quit\"",      "callvote \"map_restart;quit\"",
        "callvote typemap tdm \"mp_other;quit\"", "callvote kick \"Chat1;quit\"",
        "callvote g_gametype \"tdm\\\"\"",
    };
    for (const std::string &command : hostile)
    {
        GameCommands(*players_[0]);
        ASSERT_TRUE(players_[0]->SendCommand(command));
        ASSERT_TRUE(PlayUntil(*players_[0], "e \"GAME_INVALIDVOTESTRING\"")) << command << "\n" << server_->Stderr();
    }
    // No vote was called, nothing was restarted or quit, and the map the
    // arguments named was never started.
    Play(80);
    EXPECT_TRUE(server_->Running());
    for (const std::string &text : GameCommands(*players_[1]))
        EXPECT_EQ(text.find("GAME_CALLEDAVOTE"), std::string::npos) << text;
    EXPECT_EQ(server_->Stderr().find("==== ShutdownGame"), std::string::npos) << server_->Stderr();
    EXPECT_EQ(server_->Stderr().find("mp_other"), std::string::npos) << server_->Stderr();
    // A sound vote still runs after them.
    ASSERT_TRUE(players_[0]->SendCommand("callvote map mp_other"));
    ASSERT_TRUE(PlayUntil(*players_[1], "e \"GAME_CALLEDAVOTE\x15"
                                        "Chat0\""))
        << server_->Stderr();
    ASSERT_TRUE(players_[1]->SendCommand("vote 1"));
    ASSERT_TRUE(PlayUntil(*players_[1], "e \"GAME_VOTEPASSED\"")) << server_->Stderr();
    for (int round = 0; round < 200 && server_->Stderr().find("Server: mp_other") == std::string::npos; round++)
        Play(1);
    EXPECT_NE(server_->Stderr().find("Server: mp_other"), std::string::npos) << server_->Stderr();
}
}  // namespace
