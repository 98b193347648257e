// Test clients that play, in the server program over 127.0.0.1: a game type
// of the test's own spawns each player in a box room once he is in the game
// and prints each button press the game sees; the clients walk and turn with
// explicit moves, press buttons, chat and vote, and read the outcome back
// from their snapshots, their server commands and the console.
#include "tests/support/game_install.h"
#include "tests/support/game_process_fixture.h"
#include "tests/support/server_process.h"
#include "tests/support/test_player.h"
#include "tools/writers/bsp_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace
{
struct Player : TestPlayer
{
    using TestPlayer::TestPlayer;
};

// Player n spawns at (-160 + 96 n, -160, 0) looking along +y, players other
// than the first at y 160 instead (out of the first one's walks); a press of a
// button after its release sets the client dvar "play_pressed" to the
// button's name.
const char PLAY[] = R"(
play()
{
    self endon("disconnect");
    self waittill("begin");
    self.sessionstate = "playing";
    self.maxhealth = 100;
    self.health = 100;
    n = self getentitynumber();
    y = -160;
    if (n)
        y = 160;
    self spawn((-160 + 96 * n, y, 0), (0, 90, 0));
    self thread watchbuttons();
}

report(name, pressed, was)
{
    if (pressed && !was)
        self setclientdvar("play_pressed", name);
    return pressed;
}

watchbuttons()
{
    self endon("disconnect");
    use = 0;
    attack = 0;
    melee = 0;
    frag = 0;
    ads = 0;
    for (;;)
    {
        use = self report("use", self usebuttonpressed(), use);
        attack = self report("attack", self attackbuttonpressed(), attack);
        melee = self report("melee", self meleebuttonpressed(), melee);
        frag = self report("frag", self fragbuttonpressed(), frag);
        ads = self report("ads", self adsbuttonpressed(), ads);
        wait 0.05;
    }
}
)";

class PlayProcessTest : public GameProcessTest<Player>
{
protected:
    void SetUp() override
    {
        base_ = MakeTempFolder("gplaybase");
        home_ = MakeTempFolder("gplayhome");
        ASSERT_TRUE(TestGame_WriteMapBase(base_, {{"maps/mp/mp_play.mapbsp", TestBsp_BoxRoomFileText()}}));
        ASSERT_TRUE(TestGame_WriteConnectMod(base_, "mods/play", "    self thread play();\n", PLAY));

        const std::string port = TestProcess_FreeUdpPort();
        const std::vector<std::string> args{"+set", "fs_basepath", base_,       "+set", "useFastFile",     "0",
                                            "+set", "net_port",    port,        "+set", "sv_floodprotect", "0",
                                            "+set", "fs_game",     "mods/play", "+map", "mp_play"};
        StartServer(args, "mp_play");
    }

    // Joins count players named "Play0", "Play1" ..., and plays until each
    // stands at its spawn point.  Each holds still looking along +x: the
    // spawn's view along +y shows in the delta angles, which the moves take
    // off the view they want.
    void Join(int count)
    {
        for (int i = 0; i < count; i++)
        {
            players_.push_back(std::make_unique<Player>(static_cast<uint16_t>(port_), 4500 + i));
            players_.back()->input = TestInput{};
        }
        TestPlayer_JoinAll(players_, "Play");
        ASSERT_FALSE(HasFatalFailure());
        for (int round = 0; round < 100 && !AllSpawned(); round++)
            Play(1);
        ASSERT_TRUE(AllSpawned()) << server_->Stderr();
        // A second more before the test goes on: the game's first answers
        // to the spawned players come in this time.
        Play(20);
    }

    bool AllSpawned() const
    {
        for (size_t i = 0; i < players_.size(); i++)
        {
            const std::array<float, 3> origin = players_[i]->Origin();
            if (std::fabs(origin[0] - (-160.0f + 96.0f * i)) > 0.5f ||
                std::fabs(origin[1] - (i ? 160.0f : -160.0f)) > 0.5f)
                return false;
        }
        return true;
    }

    // Plays until the player has taken a server command that starts with
    // the letter and holds the text.
    bool PlayUntilCommand(Player &player, char letter, const std::string &text, int rounds = 60)
    {
        for (int round = 0; round < rounds; round++)
        {
            for (const std::string &taken : player.serverCommandTexts)
            {
                if (taken.size() > 2 && taken[0] == letter && taken[1] == ' ' && taken.find(text) != std::string::npos)
                    return true;
            }
            Play(1);
        }
        return false;
    }
};

// Angles compared modulo a full turn.
float AngleDifference(float a, float b)
{
    float d = std::fmod(a - b, 360.0f);
    if (d > 180.0f)
        d -= 360.0f;
    if (d < -180.0f)
        d += 360.0f;
    return d;
}

TEST_F(PlayProcessTest, TheClientTurnsAndWalksWhereItLooks)
{
    Join(2);
    ASSERT_FALSE(HasFatalFailure());
    Player &player = *players_[0];
    EXPECT_NEAR(AngleDifference(player.State().delta_angles[1], 90.0f), 0.0f, 0.1f);
    EXPECT_NEAR(AngleDifference(player.ViewAngles()[1], 0.0f), 0.0f, 0.1f);
    EXPECT_EQ(player.Health(), 100);

    struct Step
    {
        const char *what;
        float pitch, yaw;
        int8_t forward, right;
        float dx, dy;  // the direction of the walk (zero: no walk)
    };
    // From (-160, -160) round a square inside the room.  The right of a
    // view along +x is -y.
    const Step steps[] = {
        {"turn to +y", 0.0f, 90.0f, 0, 0, 0.0f, 0.0f},
        {"walk along +y", 0.0f, 90.0f, 127, 0, 0.0f, 1.0f},
        {"look up and back", -30.0f, 180.0f, 0, 0, 0.0f, 0.0f},
        {"walk backwards along +x", -30.0f, 180.0f, -127, 0, 1.0f, 0.0f},
        {"turn to +x", 0.0f, 0.0f, 0, 0, 0.0f, 0.0f},
        {"strafe right along -y", 0.0f, 0.0f, 0, 127, 0.0f, -1.0f},
        {"turn to -x", 0.0f, 180.0f, 0, 0, 0.0f, 0.0f},
        {"walk along -x", 0.0f, 180.0f, 127, 0, -1.0f, 0.0f},
    };
    for (const Step &step : steps)
    {
        SCOPED_TRACE(step.what);
        // Stand still first so that the walk starts from rest.
        player.input->forward = 0;
        player.input->right = 0;
        Play(10);
        const float start[2] = {player.Origin()[0], player.Origin()[1]};
        player.input->viewAngles[0] = step.pitch;
        player.input->viewAngles[1] = step.yaw;
        player.input->forward = step.forward;
        player.input->right = step.right;
        Play(16);
        ASSERT_NO_FATAL_FAILURE();
        EXPECT_NEAR(AngleDifference(player.ViewAngles()[0], step.pitch), 0.0f, 0.1f);
        EXPECT_NEAR(AngleDifference(player.ViewAngles()[1], step.yaw), 0.0f, 0.1f);
        // The other player sees the turn: the entity faces the view's yaw.
        const EntityNetState *seen = players_[1]->Entity(player.clientNum);
        ASSERT_NE(seen, nullptr);
        EXPECT_NEAR(AngleDifference(seen->lerp.apos.trBase[1], step.yaw), 0.0f, 0.1f);
        const float moved[2] = {player.Origin()[0] - start[0], player.Origin()[1] - start[1]};
        if (step.dx == 0.0f && step.dy == 0.0f)
        {
            EXPECT_NEAR(moved[0], 0.0f, 0.5f);
            EXPECT_NEAR(moved[1], 0.0f, 0.5f);
            continue;
        }
        // At least 50 units in the walk's direction, little across it.
        const float along = moved[0] * step.dx + moved[1] * step.dy;
        const float across = moved[0] * step.dy - moved[1] * step.dx;
        EXPECT_GT(along, 50.0f) << moved[0] << " " << moved[1];
        EXPECT_LT(std::fabs(across), 2.0f) << moved[0] << " " << moved[1];
    }
}

TEST_F(PlayProcessTest, EachButtonPressedReachesTheGame)
{
    Join(1);
    ASSERT_FALSE(HasFatalFailure());
    Player &player = *players_[0];
    struct Press
    {
        const char *button;  // the name the game type prints
        std::function<void(Player &)> press;
    };
    const Press presses[] = {
        {"use", [](Player &p) { p.Use(4); }},
        {"use", [](Player &p) { p.Press(TestButton::USE_RELOAD, 4); }},
        {"melee", [](Player &p) { p.Melee(4); }},
        {"frag", [](Player &p) { p.Throw(4); }},
        {"ads", [](Player &p) { p.Press(TestButton::ADS, 4); }},
        {"attack", [](Player &p) { p.Fire(4); }},
    };
    for (const Press &press : presses)
    {
        SCOPED_TRACE(press.button);
        player.serverCommandTexts.clear();
        press.press(player);
        const std::string line = std::string("v play_pressed \"") + press.button + "\"";
        EXPECT_TRUE(PlayUntil(player, line, 40)) << ::testing::PrintToString(player.serverCommandTexts);
        // The button is let go again: nothing else was seen pressed.
        Play(10);
        for (const std::string &text : player.serverCommandTexts)
        {
            if (text.rfind("v play_pressed ", 0) == 0)
            {
                EXPECT_EQ(text, line);
            }
        }
    }
}

// Held stance buttons show in the player state's entity flags (0x4
// crouched, 0x8 prone); a jump lifts the player off the floor; let go, he
// stands on the floor again.
TEST_F(PlayProcessTest, StanceButtonsCrouchProneAndJump)
{
    Join(1);
    ASSERT_FALSE(HasFatalFailure());
    Player &player = *players_[0];
    struct Stance
    {
        const char *what;
        int32_t button;
        int32_t eFlags;     // the flag the stance sets (0: none)
        float riseAtLeast;  // the height the player reaches (0: stays down)
    };
    const Stance stances[] = {
        {"crouch", TestButton::CROUCH, 0x4, 0.0f},
        {"prone", TestButton::PRONE, 0x8, 0.0f},
        {"jump", TestButton::JUMP, 0, 10.0f},
    };
    for (const Stance &stance : stances)
    {
        SCOPED_TRACE(stance.what);
        player.input->buttons = stance.button;
        bool flagged = false;
        float highest = 0.0f;
        for (int round = 0; round < 30; round++)
        {
            Play(1);
            flagged = flagged || (player.State().eFlags & 0xC) == stance.eFlags;
            highest = std::max(highest, player.Origin()[2]);
        }
        // A held stance stays; a held jump lands again.
        EXPECT_EQ(player.State().eFlags & 0xC, stance.eFlags);
        EXPECT_TRUE(flagged);
        if (stance.riseAtLeast > 0.0f)
        {
            EXPECT_GT(highest, stance.riseAtLeast);
        }
        else
        {
            EXPECT_LT(highest, 0.5f);
        }
        player.input->buttons = 0;
        Play(40);
        EXPECT_EQ(player.State().eFlags & 0xC, 0);
        EXPECT_NEAR(player.Origin()[2], 0.0f, 0.5f);
    }
}

TEST_F(PlayProcessTest, ChatReachesTheOthersAndAVoteIsCountedTillItPasses)
{
    Join(3);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(players_[0]->Say("hello all"));
    EXPECT_TRUE(PlayUntilCommand(*players_[2], 'h', "Play0^7: ^7hello all")) << server_->Stderr();
    // A team message of a player without a team goes to all.
    ASSERT_TRUE(players_[1]->SayTeam("to my team"));
    EXPECT_TRUE(PlayUntilCommand(*players_[0], 'h', "Play1^7: ^7to my team")) << server_->Stderr();

    // Three voters need two yes; the caller's own vote is one, a no waits.
    ASSERT_TRUE(players_[0]->CallVote("map_restart"));
    ASSERT_TRUE(PlayUntilCommand(*players_[2], 'e', "\"GAME_CALLEDAVOTE\x15Play0\"")) << server_->Stderr();
    ASSERT_TRUE(players_[1]->Vote("no"));
    ASSERT_TRUE(PlayUntilCommand(*players_[1], 'e', "\"GAME_VOTECAST\"")) << server_->Stderr();
    Play(5);
    EXPECT_FALSE(PlayUntilCommand(*players_[2], 'e', "\"GAME_VOTEPASSED\"", 1));
    EXPECT_FALSE(PlayUntilCommand(*players_[2], 'e', "\"GAME_VOTEFAILED\"", 1));
    ASSERT_TRUE(players_[2]->Vote("yes"));
    EXPECT_TRUE(PlayUntilCommand(*players_[0], 'e', "\"GAME_VOTEPASSED\"")) << server_->Stderr();
    EXPECT_FALSE(PlayUntilCommand(*players_[0], 'e', "\"GAME_VOTEFAILED\"", 1));
}
}  // namespace
