// Numbers that are not finite or past their type's range, given to the
// server program from a map script, a playing client's commands and the
// console: each is refused or held, the server goes on answering its player
// and loads the next map afterwards.
#include "tests/support/game_install.h"
#include "tests/support/game_process_fixture.h"
#include "tests/support/server_process.h"
#include "tests/support/test_player.h"
#include "tools/writers/bsp_writer.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace
{
namespace fs = std::filesystem;

struct Player : TestPlayer
{
    using TestPlayer::TestPlayer;
};

// The hostile calls, each in a thread of its own a second into the level;
// a dedicated server without developer logs each script error and goes on.
const char MAP_SCRIPT[] = R"(
main()
{
    thread objective();
    thread blast();
    wait 1.5;
    setdvar("numbers_done", "yes");
}

objective()
{
    wait 1;
    i = 1E30 * 1E30;
    objective_add(0, "active", (0, 0, 0));
    objective_position(0, (i, i - i, 0));
}

blast()
{
    wait 1;
    i = 1E30 * 1E30;
    radiusdamage((0, 0, 0), i, i - i, i);
}
)";

// The player spawns in the room once he is in the game.
const char PLAY[] = R"(
play()
{
    self endon("disconnect");
    self waittill("begin");
    self.sessionstate = "playing";
    self.maxhealth = 100;
    self.health = 100;
    self spawn((0, 0, 0), (0, 90, 0));
}
)";

class OutsideNumbersProcessTest : public GameProcessTest<Player>
{
protected:
    void SetUp() override
    {
        base_ = MakeTempFolder("gnumbersbase");
        home_ = MakeTempFolder("gnumbershome");
        ASSERT_TRUE(TestGame_WriteMapBase(base_, {{"maps/mp/mp_numbers.mapbsp", TestBsp_BoxRoomFileText()},
                                                  {"maps/mp/mp_numbers.gsc", MAP_SCRIPT},
                                                  {"maps/mp/mp_after.mapbsp", TestBsp_BoxRoomFileText()}}));
        ASSERT_TRUE(TestGame_WriteConnectMod(base_, "mods/numbers", "    self thread play();\n", PLAY));

        const std::string port = TestProcess_FreeUdpPort();
        const std::vector<std::string> args{
            "+set",    "fs_basepath", base_,          "+set", "useFastFile",     "0", "+set", "net_port", port,

            "+set",    "fs_game",     "mods/numbers", "+set", "sv_floodprotect", "0", "+set", "logfile",  "2",
            "+devmap", "mp_numbers"};
        StartServer(args, "mp_numbers");
    }

    // What the server wrote to its console log (logfile 2 writes every line at once).
    std::string ConsoleLog() const
    {
        std::string log;
        for (const std::string &folder : {home_, base_})
        {
            for (const fs::directory_entry &entry : fs::recursive_directory_iterator(folder))
            {
                if (entry.is_regular_file() && entry.path().filename() == "console_mp.log")
                    log += ReadWholeFile(entry.path().string());
            }
        }
        return log;
    }

    // Plays until the player's snapshot shows the health (true), or the
    // rounds run out.
    bool PlayUntilHealth(int health)
    {
        for (int round = 0; round < 60; round++)
        {
            if (players_[0]->Health() == health)
                return true;
            Play(1);
        }
        return players_[0]->Health() == health;
    }
};

TEST_F(OutsideNumbersProcessTest, TheServerRefusesOrHoldsEachAndLoadsTheNextMap)
{
    // The map script's threads have run.
    bool done = false;
    for (int attempt = 0; attempt < 100 && !done; attempt++)
    {
        server_->Send("numbers_done\n");
        done = server_->WaitForStderr("\"numbers_done\" is: \"yes^7\"", 200);
    }
    ASSERT_TRUE(done) << server_->Stderr();

    players_.push_back(std::make_unique<Player>(static_cast<uint16_t>(port_), 4700));
    players_[0]->input = TestInput{};
    TestPlayer_JoinAll(players_, "Numbers");
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(PlayUntilHealth(100)) << server_->Stderr();

    const std::string usage = "e \"GAME_USAGE\x15: setviewpos x y z yaw\"";
    for (const char *command : {"setviewpos nan nan nan", "setviewpos 0 0 40 nan"})
    {
        players_[0]->serverCommandTexts.clear();
        ASSERT_TRUE(players_[0]->SendCommand(command));
        ASSERT_TRUE(PlayUntil(*players_[0], usage, 60)) << command << "\n" << server_->Stderr();
    }
    // Far out: the player stands at the world's edge, his view in range.
    ASSERT_TRUE(players_[0]->SendCommand("setviewpos 1e30 -1e30 1e30 1e30"));
    Play(20);
    const std::array<float, 3> origin = players_[0]->Origin();
    EXPECT_LE(std::fabs(origin[0]), 131072.0f);
    EXPECT_LE(std::fabs(origin[1]), 131072.0f);
    EXPECT_LE(std::fabs(origin[2]), 131072.0f);
    ASSERT_TRUE(players_[0]->SendCommand("setviewpos 0 0 60 90"));
    Play(10);

    // The health saturates at the int's end (the snapshot carries only its
    // low 16 bits), so that taking as much again leaves 1.
    ASSERT_TRUE(players_[0]->SendCommand("give health 2147483647"));
    Play(10);
    ASSERT_TRUE(players_[0]->SendCommand("take health 2147483647"));
    EXPECT_TRUE(PlayUntilHealth(1)) << server_->Stderr();
    ASSERT_TRUE(players_[0]->SendCommand("take health -2147483648"));
    Play(10);
    ASSERT_TRUE(players_[0]->SendCommand("give health -2147483647"));
    EXPECT_TRUE(PlayUntilHealth(1)) << server_->Stderr();
    ASSERT_TRUE(players_[0]->SendCommand("give health 41"));
    EXPECT_TRUE(PlayUntilHealth(42)) << server_->Stderr();

    server_->Send("ai all goalradius nan\n");
    server_->Send("map mp_after\n");
    ASSERT_TRUE(server_->WaitForStderr("Server: mp_after\n", 20000)) << server_->Stderr();
    ASSERT_TRUE(server_->Running());
    // The script errors went to the console log (a dedicated server without
    // developer shows them there only).
    const std::string log = ConsoleLog();
    EXPECT_NE(log.find("a component of the vector is not finite: (file 'maps/mp/mp_numbers.gsc', line 15)"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("the number is not finite: (file 'maps/mp/mp_numbers.gsc', line 22)"), std::string::npos) << log;
}
}  // namespace
