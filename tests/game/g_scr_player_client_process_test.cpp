// The player methods that command the client, in the server program with a
// real client over 127.0.0.1: a game-type script calls them on the player
// once it is in the game, and the client reads back the texts of the server
// commands they sent, in the order they were sent.
#include "tests/support/game_install.h"
#include "tests/support/game_process_fixture.h"
#include "tests/support/server_process.h"
#include "tests/support/test_player.h"
#include "tools/writers/bsp_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
struct Player : TestPlayer
{
    using TestPlayer::TestPlayer;
};

// The connect callback starts a thread that waits until the player is in
// the game and then calls the methods; the last sends the team scores.
const char COMMANDS[] = R"(
commandtheclient()
{
    wait 1;
    self setclientdvar("ui_motd", "say \"hi\"");
    self setclientdvars("cg_a", 1, "cg_b", "two words");
    self closemenu();
    self closeingamemenu();
    self setreverb("snd_enveffectsprio_level", "hangar", 0.75, 0.25, 2);
    self deactivatereverb("snd_enveffectsprio_shellshock", 1.5);
    self setchannelvolumes("snd_busvolprio_pain", "never_precached");
    self deactivatechannelvolumes("snd_busvolprio_holdbreath");
    self updatescores();
}
)";

class PlayerClientProcessTest : public GameProcessTest<Player>
{
protected:
    void SetUp() override
    {
        base_ = MakeTempFolder("gplayercmdbase");
        home_ = MakeTempFolder("gplayercmdhome");
        ASSERT_TRUE(TestGame_WriteMapBase(base_, {{"maps/mp/mp_cmds.mapbsp", TestBsp_BoxRoomFileText()}}));
        ASSERT_TRUE(
            TestGame_WriteConnectMod(base_, "mods/playercmds", "    self thread commandtheclient();\n", COMMANDS));

        const std::string port = TestProcess_FreeUdpPort();
        const std::vector<std::string> args{
            "+set",     "fs_basepath", base_,  "+set",    "useFastFile",     "0",    "+set",   "dedicated", "1", "+set",
            "net_port", port,          "+set", "fs_game", "mods/playercmds", "+map", "mp_cmds"};
        StartServer(args, "mp_cmds");
    }

    bool PlayUntil(Player &player, const std::string &text, int rounds = 100)
    {
        return GameProcessTest::PlayUntil(player, text, rounds);
    }
};

TEST_F(PlayerClientProcessTest, TheClientReadsBackTheCommandsTheMethodsSent)
{
    players_.push_back(std::make_unique<Player>(static_cast<uint16_t>(port_), 4300));
    TestPlayer_JoinAll(players_, "Cmd");
    ASSERT_FALSE(HasFatalFailure());
    Player &player = *players_[0];
    const std::vector<std::string> expected = {
        "v ui_motd \"say 'hi'\"",
        "v cg_a \"1\" cg_b \"two words\"",
        "u",
        "L",
        "r 1 \"hangar\" 0.75 0.25 2",
        "D 2 1.5",
        "E 2 0 0",
        "F 1 0",
        "H 0",
        "G 0",
    };
    ASSERT_TRUE(PlayUntil(player, "G 0")) << server_->Stderr();
    std::vector<std::string> got;
    for (const std::string &text : player.serverCommandTexts)
    {
        if (std::find(expected.begin(), expected.end(), text) != expected.end())
            got.push_back(text);
    }
    EXPECT_EQ(got, expected);
}
}  // namespace
