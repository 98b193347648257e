// The sample's rules as players meet them over UDP.  The team game type
// shares players out between the teams: players who come in together (all
// connected before any of them is in the game, so none is a "player" entity
// yet) end up half on each side, and a newcomer joins the side that someone
// left.  A rifle shot at an enemy takes a share of his health that its
// damage and the part of the body it hits give.
#include "tests/sample/sample_process.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace
{
namespace fs = std::filesystem;

class SampleRulesTest : public SampleTest
{};

constexpr int AXIS = 1;
constexpr int ALLIES = 2;

// The team of every client the player's last snapshot shows, by client number.
std::map<int, int> Teams(const TestPlayer &player)
{
    std::map<int, int> teams;
    if (player.last)
    {
        for (const auto &[number, info] : player.last->clients)
            teams[number] = info.team;
    }
    return teams;
}
}  // namespace

TEST_F(SampleRulesTest, PlayersWhoComeTogetherAreSharedOutAndANewcomerFillsTheGap)
{
    SampleServer server(install_, true);
    ServerProcess &process = server.process;
    const uint16_t port = server.WaitForGame();
    ASSERT_NE(port, 0) << process.Stderr();

    std::vector<std::unique_ptr<TestPlayer>> together;
    for (int i = 0; i < 4; i++)
    {
        together.push_back(std::make_unique<TestPlayer>(port, 4601 + i));
        together.back()->standStill = true;
    }
    TestPlayer_JoinAll(together, "Together");
    ASSERT_FALSE(HasFatalFailure()) << process.Stderr();
    std::vector<TestPlayer *> playing;
    for (auto &player : together)
        playing.push_back(player.get());
    const TestPlayer &watcher = *together[0];
    auto teamSize = [&](int team) {
        int count = 0;
        for (const auto &[number, side] : Teams(watcher))
            count += side == team;
        return count;
    };
    for (int round = 0; round < 100 && !(teamSize(AXIS) == 2 && teamSize(ALLIES) == 2); round++)
        TestPlayer_PlayRounds(playing, 1);
    ASSERT_EQ(Teams(watcher).size(), 4u) << process.Stderr();
    EXPECT_EQ(teamSize(AXIS), 2);
    EXPECT_EQ(teamSize(ALLIES), 2);

    // An axis player leaves (the first one after the watcher), and the next
    // to come joins the axis.
    int leaver = -1;
    for (const auto &[number, side] : Teams(watcher))
    {
        if (leaver < 0 && number != watcher.clientNum && side == AXIS)
            leaver = number;
    }
    ASSERT_GE(leaver, 0);
    TestPlayer *leaving = nullptr;
    for (auto &player : together)
        leaving = player->clientNum == leaver ? player.get() : leaving;
    ASSERT_NE(leaving, nullptr);
    ASSERT_TRUE(leaving->SendCommand("disconnect"));
    ASSERT_TRUE(leaving->SendMoves());
    std::erase(playing, leaving);
    for (int round = 0; round < 100 && Teams(watcher).count(leaver); round++)
        TestPlayer_PlayRounds(playing, 1);
    ASSERT_EQ(Teams(watcher).count(leaver), 0u) << process.Stderr();

    std::vector<std::unique_ptr<TestPlayer>> later;
    later.push_back(std::make_unique<TestPlayer>(port, 4611));
    later[0]->standStill = true;
    TestPlayer_JoinAll(later, "Newcomer");
    ASSERT_FALSE(HasFatalFailure()) << process.Stderr();
    playing.push_back(later[0].get());
    const int newcomer = later[0]->clientNum;
    for (int round = 0; round < 100 && Teams(watcher)[newcomer] == 0; round++)
        TestPlayer_PlayRounds(playing, 1);
    EXPECT_EQ(Teams(watcher)[newcomer], AXIS) << process.Stderr();
    EXPECT_EQ(teamSize(AXIS), 2);
    EXPECT_EQ(teamSize(ALLIES), 2);

    server.Quit(false);
}

// The team spawn points of a copy of the sources stand on two spots 200 units
// apart on open floor, south of the pool; the shooter, on the other team, looks at
// the victim's chest and pulls the trigger every eighth move until the victim
// is hit.  The rifle does 50 at that range; the parts of the body scale it
// by 1 (the body) to 1.5 (the head), so the first hit takes 50 to 75.
TEST_F(SampleRulesTest, ARifleHitTakesItsDamageScaledByThePartOfTheBody)
{
    const std::string source = MakeTempFolder("samplerulessrc");
    const std::string install = MakeTempFolder("samplerules");
    fs::copy(IRONMARCH_SAMPLE_SOURCE, source, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    std::string map = ReadWholeFile(source + "/maps/mp_sample.map");
    for (const auto &[from, to] :
         {std::pair<std::string, std::string>{"\"classname\" \"mp_tdm_spawn\"\n\"origin\" \"-400 -400 16\"",
                                              "\"classname\" \"mp_tdm_spawn\"\n\"origin\" \"-100 -330 16\""},
          {"\"classname\" \"mp_tdm_spawn\"\n\"origin\" \"-250 0 16\"",
           "\"classname\" \"mp_tdm_spawn\"\n\"origin\" \"-100 -330 16\""},
          {"\"classname\" \"mp_tdm_spawn\"\n\"origin\" \"400 400 16\"",
           "\"classname\" \"mp_tdm_spawn\"\n\"origin\" \"100 -330 16\""},
          {"\"classname\" \"mp_tdm_spawn\"\n\"origin\" \"400 -150 16\"",
           "\"classname\" \"mp_tdm_spawn\"\n\"origin\" \"100 -330 16\""}})
    {
        const size_t at = map.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        map.replace(at, from.size(), to);
    }
    WriteWholeFile(source + "/maps/mp_sample.map", map);
    std::string printed;
    ASSERT_EQ(RunSample(install + " " + source, &printed), 0) << printed;
    {
        SampleServer server(install, true);
        ServerProcess &process = server.process;
        const uint16_t port = server.WaitForGame();
        ASSERT_NE(port, 0) << process.Stderr();
        std::vector<std::unique_ptr<TestPlayer>> players;
        for (int i = 0; i < 2; i++)
        {
            players.push_back(std::make_unique<TestPlayer>(port, 4621 + i));
            players.back()->input = TestInput{};
        }
        TestPlayer_JoinAll(players, "Duel");
        ASSERT_FALSE(HasFatalFailure()) << process.Stderr();
        TestPlayer &shooter = *players[0];
        TestPlayer &victim = *players[1];
        const std::vector<TestPlayer *> playing = {&shooter, &victim};
        auto spawned = [](const TestPlayer &player) {
            return player.last && player.last->ps.pm_type == 0 && player.Health() == 100 &&
                   std::fabs(player.Origin()[1] + 330.0f) < 1.0f;
        };
        for (int round = 0; round < 100 && !(spawned(shooter) && spawned(victim)); round++)
            TestPlayer_PlayRounds(playing, 1);
        ASSERT_TRUE(spawned(shooter) && spawned(victim)) << process.Stderr();

        // Spawned on the same point, they first walk apart, west and east.
        for (int round = 0; round < 60 && std::fabs(shooter.Origin()[0] - victim.Origin()[0]) < 100.0f; round++)
        {
            for (TestPlayer *player : playing)
            {
                const bool west = player == &shooter;
                player->input->forward = 127;
                player->input->viewAngles[1] = west ? 180.0f : 0.0f;
            }
            TestPlayer_PlayRounds(playing, 1);
        }
        for (TestPlayer *player : playing)
            player->input->forward = 0;
        ASSERT_GE(std::fabs(shooter.Origin()[0] - victim.Origin()[0]), 100.0f);

        for (int round = 0; round < 120 && victim.Health() == 100; round++)
        {
            const std::array<float, 3> at = victim.Origin();
            const float chest[3] = {at[0], at[1], at[2] + 40.0f};
            const std::array<float, 2> aim = TestPlayer_AimAt(shooter, chest);
            shooter.input->viewAngles[0] = aim[0];
            shooter.input->viewAngles[1] = aim[1];
            if (round % 8 == 7)
                shooter.Fire(1);
            TestPlayer_PlayRounds(playing, 1);
        }
        const int taken = 100 - victim.Health();
        EXPECT_GE(taken, 50) << process.Stderr();
        EXPECT_LE(taken, 75);
        server.Quit(false);
    }
    RemoveTree(source);
    RemoveTree(install);
}
