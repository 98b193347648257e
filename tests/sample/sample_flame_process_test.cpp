// A flamethrower in the running server: two players spawn with the sample's
// flamethrower, walk apart, and one holds the trigger on the other.  The
// flame's chunks reach him and burn him: his health drops in the snapshots
// and he dies of it.
#include "tests/sample/sample_process.h"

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

constexpr int kMoveDead = 8;  // pm_type of a dead player

TEST(SampleFlame, APlayerBurnsAnotherWithTheFlamethrower)
{
    const std::string source = MakeTempFolder("sampleflamesrc");
    const std::string install = MakeTempFolder("sampleflame");
    fs::copy(IRONMARCH_SAMPLE_SOURCE, source, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    // Both players spawn on one point of the team game and hold the
    // flamethrower.
    std::string map = ReadWholeFile(source + "/maps/mp_sample.map");
    for (const char *from : {"\"origin\" \"-400 -400 16\"", "\"origin\" \"-250 0 16\"", "\"origin\" \"400 400 16\"",
                             "\"origin\" \"400 -150 16\""})
    {
        const std::string key = std::string("\"classname\" \"mp_tdm_spawn\"\n") + from;
        const size_t at = map.find(key);
        ASSERT_NE(at, std::string::npos) << key;
        map.replace(at, key.size(), "\"classname\" \"mp_tdm_spawn\"\n\"origin\" \"0 -330 16\"");
    }
    WriteWholeFile(source + "/maps/mp_sample.map", map);
    const std::string rules = source + "/raw/maps/mp/gametypes/_sample.gsc";
    std::string script = ReadWholeFile(rules);
    for (const std::string from : {"level.spawnWeapon = \"rifle_mp\";", "level.loadout[0] = \"rifle_mp\";"})
    {
        const size_t at = script.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        std::string to = from;
        to.replace(to.find("rifle_mp"), 8, "flamethrower_mp");
        script.replace(at, from.size(), to);
    }
    WriteWholeFile(rules, script);
    std::string printed;
    ASSERT_EQ(RunSample(install + " " + source, &printed), 0) << printed;
    {
        // The flame tables are files: the weapon loads without zones.
        SampleServer server(install, false);
        ServerProcess &process = server.process;
        const uint16_t port = server.WaitForGame();
        ASSERT_NE(port, 0) << process.Stderr();
        std::vector<std::unique_ptr<TestPlayer>> players;
        for (int i = 0; i < 2; i++)
        {
            players.push_back(std::make_unique<TestPlayer>(port, 4721 + i));
            players.back()->input = TestInput{};
        }
        TestPlayer_JoinAll(players, "Burn");
        ASSERT_FALSE(HasFatalFailure()) << process.Stderr();
        TestPlayer &shooter = *players[0];
        TestPlayer &victim = *players[1];
        const std::vector<TestPlayer *> playing = {&shooter, &victim};
        const int flamethrower = SampleWeaponIndex(shooter, "flamethrower_mp");
        ASSERT_NE(flamethrower, 0);
        auto spawned = [&](const TestPlayer &player) {
            return player.last && player.last->ps.pm_type == 0 && player.Health() == 100 &&
                   player.Weapon() == flamethrower;
        };
        for (int round = 0; round < 100 && !(spawned(shooter) && spawned(victim)); round++)
            TestPlayer_PlayRounds(playing, 1);
        ASSERT_TRUE(spawned(shooter) && spawned(victim)) << process.Stderr();

        // They walk apart, west and east, to about 120 units.
        for (int round = 0; round < 60 && std::fabs(shooter.Origin()[0] - victim.Origin()[0]) < 120.0f; round++)
        {
            for (TestPlayer *player : playing)
            {
                player->input->forward = 127;
                player->input->viewAngles[1] = player == &shooter ? 180.0f : 0.0f;
            }
            TestPlayer_PlayRounds(playing, 1);
        }
        for (TestPlayer *player : playing)
            player->input->forward = 0;
        ASSERT_GE(std::fabs(shooter.Origin()[0] - victim.Origin()[0]), 120.0f);
        ASSERT_EQ(victim.Health(), 100);

        // The trigger held on his chest: the burns take his health, in
        // steps, until he is dead.
        int lowest = 100;
        bool died = false;
        for (int round = 0; round < 200 && !died; round++)
        {
            const std::array<float, 3> at = victim.Origin();
            const float chest[3] = {at[0], at[1], at[2] + 40.0f};
            const std::array<float, 2> aim = TestPlayer_AimAt(shooter, chest);
            shooter.input->viewAngles[0] = aim[0];
            shooter.input->viewAngles[1] = aim[1];
            shooter.input->buttons = TestButton::ATTACK;
            TestPlayer_PlayRounds(playing, 1);
            if (victim.last && victim.last->ps.pm_type == 0 && victim.Health() < lowest)
                lowest = victim.Health();
            died = victim.last && victim.last->ps.pm_type == kMoveDead && victim.Health() == 0;
        }
        EXPECT_LT(lowest, 100) << process.Stderr();
        EXPECT_TRUE(died) << "lowest health " << lowest << "\n" << process.Stderr();
        // The shooter never burns himself.
        EXPECT_EQ(shooter.Health(), 100);
        server.Quit(false);
    }
    RemoveTree(source);
    RemoveTree(install);
}
}  // namespace
