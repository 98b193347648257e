// The arena's destructible crate in the running server.  With its files
// changed so that any damage counts, it breaks stage by stage under a
// script's damage, the map script hears "broken" with each stage's notify
// text, and a client joining afterwards finds its piece health in the game
// state.  As the sample ships it, with zones, it breaks under a player's
// rockets: the snapshots carry an explosion-hit event for each stage it
// enters, with the stage masks, and the game state shows its health.
#include "tests/sample/sample_process.h"
#include "tests/support/test_player.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <algorithm>
#include <cmath>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace
{
namespace fs = std::filesystem;

// The sample's sources copied to the folder, with folders for destructibles.
void CopySampleSources(const std::string &source)
{
    fs::copy(IRONMARCH_SAMPLE_SOURCE, source, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    fs::create_directories(source + "/raw/destructibledef");
    fs::create_directories(source + "/raw/destructiblepiece");
}

// Map entities added after the last one of mp_sample.
void AddSampleEntities(const std::string &source, const std::string &entities)
{
    std::string map = ReadWholeFile(source + "/maps/mp_sample.map");
    const size_t last = map.rfind('}');
    ASSERT_NE(last, std::string::npos);
    map.insert(last + 1, entities);
    WriteWholeFile(source + "/maps/mp_sample.map", map);
}

// mp_sample's map script starts the thread (a call) and gains the functions.
void AddSampleThread(const std::string &source, const std::string &call, const std::string &functions)
{
    std::string script = ReadWholeFile(source + "/raw/maps/mp/mp_sample.gsc");
    const std::string mainStart = "main()\n{\n";
    const size_t at = script.find(mainStart);
    ASSERT_NE(at, std::string::npos);
    script.insert(at + mainStart.size(), "    thread " + call + ";\n");
    WriteWholeFile(source + "/raw/maps/mp/mp_sample.gsc", script + functions);
}

TEST(SampleDestructible, ACrateBreaksStageByStageUnderScriptDamageAndTheGameStateShowsIt)
{
    const std::string source = MakeTempFolder("sampledestsrc");
    const std::string install = MakeTempFolder("sampledest");
    CopySampleSources(source);
    WriteWholeFile(source + "/raw/destructibledef/sample_crate",
                   "DESTRUCTIBLEDEF\\piece0\\sample_crate_body\\piece0Health\\100"
                   "\\bulletDamageScale0\\1\\explosiveDamageScale0\\1");
    WriteWholeFile(source + "/raw/destructiblepiece/sample_crate_body",
                   "DESTRUCTIBLEPIECE\\model\\weapon_sample\\breakHealth\\100\\breakNotify\\crate_cracked"
                   "\\modelD1\\weapon_sample\\breakHealthD1\\50\\breakNotifyD1\\crate_broken"
                   "\\modelD2\\weapon_sample\\breakHealthD2\\0");
    ASSERT_NO_FATAL_FAILURE(AddSampleThread(
        source, "hitTheCrate()",
        "\nhitTheCrate()\n{\n    crate = getent(\"sample_crate\", \"targetname\");\n"
        "    wait 1;\n"
        "    for (i = 0; i < 3; i++)\n    {\n        crate dodamage(30, crate.origin);\n        wait 0.5;\n    }\n"
        "    println(\"mp_sample: the crate was hit\");\n}\n"));
    std::string printed;
    ASSERT_EQ(RunSample(install + " " + source, &printed), 0) << printed;
    {
        SampleServer server(install, false);
        ServerProcess &process = server.process;
        const uint16_t port = server.WaitForGame();
        ASSERT_NE(port, 0) << process.Stderr();
        ASSERT_TRUE(process.WaitForStderr("mp_sample: the crate was hit", 20000)) << process.Stderr();
        const std::string err = process.Stderr();
        const size_t cracked = err.find("mp_sample: the crate broke: crate_cracked");
        const size_t broken = err.find("mp_sample: the crate broke: crate_broken");
        EXPECT_NE(cracked, std::string::npos) << err;
        EXPECT_NE(broken, std::string::npos) << err;
        EXPECT_LT(cracked, broken) << err;

        TestPlayer player(port, 4321);
        std::string reply;
        JoinAndPlay(&player, &reply);
        ASSERT_EQ(player.destructibles.size(), 1u);
        ASSERT_EQ(player.destructibles[0].health.size(), 1u);
        EXPECT_LT(player.destructibles[0].health[0], 50);
        const EntityNetState *crate = player.Entity(player.destructibles[0].entity);
        ASSERT_NE(crate, nullptr);
        EXPECT_NE(crate->lerp.eFlags & 0x20000, 0);
        server.Quit(false);
    }
    RemoveTree(source);
    RemoveTree(install);
}

constexpr int kEventEntity = 20;  // eType of an event entity: 20 + the event
constexpr int kExplosionHitEvent = 51;
constexpr int kProjectileSplash = 6;

// The crate of the sample (piece 0 of 600, only blasts count): a rocket
// bursting d units from it takes 50 + (250 - 50)(1 - d / 220), some 200 near
// it, into stage 1 (at or above 300); the second takes it into stage 2.  The
// shooter fires from (100, -330), east of it over open floor and more than
// the blast's radius away.
class SampleCrate : public SampleTest
{
protected:
    // Runs the player along the points of the floor, each reached within 4
    // units; false when the rounds run out.
    static bool Walk(std::vector<std::unique_ptr<TestPlayer>> &players, TestPlayer &player,
                     const std::vector<std::array<float, 2>> &points)
    {
        for (const std::array<float, 2> &point : points)
        {
            int round = 0;
            for (; round < 300; round++)
            {
                const std::array<float, 3> o = player.Origin();
                const float distance = std::hypot(point[0] - o[0], point[1] - o[1]);
                if (distance < 4.0f)
                    break;
                player.input->viewAngles[0] = 0.0f;
                player.input->viewAngles[1] = std::atan2(point[1] - o[1], point[0] - o[0]) * 57.2957795f;
                player.input->forward = static_cast<int8_t>(std::clamp(distance * 3.0f, 24.0f, 127.0f));
                TestPlayer_PlayRounds(players, 1);
            }
            player.input->forward = 0;
            if (round == 300)
                return false;
        }
        TestPlayer_PlayRounds(players, 10);
        return true;
    }
};

TEST_F(SampleCrate, TheArenasCrateBreaksUnderAPlayersRocketsAndTheSnapshotsShowEachStage)
{
    {
        SampleServer server(install_, true);
        ServerProcess &process = server.process;
        const uint16_t port = server.WaitForGame();
        ASSERT_NE(port, 0) << process.Stderr();
        std::vector<std::unique_ptr<TestPlayer>> players;
        players.push_back(std::make_unique<TestPlayer>(port, 4821));
        players.back()->input = TestInput{};
        TestPlayer_JoinAll(players, "Shooter");
        ASSERT_FALSE(HasFatalFailure()) << process.Stderr();
        TestPlayer &shooter = *players[0];
        for (int round = 0; round < 100 && !(shooter.last && shooter.Health() > 0); round++)
            TestPlayer_PlayRounds(players, 1);
        // From either of the allies' spawn points, round the crate.
        const bool south = shooter.Origin()[1] < -200.0f;
        ASSERT_TRUE(Walk(players, shooter,
                         south ? std::vector<std::array<float, 2>>{{-100, -450}, {100, -330}}
                               : std::vector<std::array<float, 2>>{{0, -140}, {100, -330}}))
            << "stuck at " << shooter.Origin()[0] << " " << shooter.Origin()[1] << process.Stderr();
        const int rocket = SampleWeaponIndex(shooter, "rocket_mp");
        ASSERT_NE(rocket, 0);
        shooter.input->weapon = rocket;
        // Crouched, the launcher does not spread: the rocket goes where he
        // looks.
        shooter.input->buttons = TestButton::CROUCH;
        for (int round = 0; round < 100 && !(shooter.last && shooter.last->ps.pm_type == 0 && shooter.Health() > 0 &&
                                             shooter.Weapon() == rocket);
             round++)
            TestPlayer_PlayRounds(players, 1);
        ASSERT_EQ(shooter.Weapon(), rocket) << process.Stderr();
        int crateNumber = -1;
        for (const auto &[number, entity] : shooter.last->entities)
        {
            if (entity.lerp.eFlags & 0x20000)
                crateNumber = number;
        }
        ASSERT_GE(crateNumber, 0) << "the crate is not in the snapshot";

        TestPlayer_PlayRounds(players, 30);  // down in the crouch
        // Rockets at the crate's foot (they fly through its model, which has
        // no collision, and burst on the floor by it); its explosion-hit
        // events.  An event entity lives a few
        // snapshots and its number comes back for a later event: an event is
        // new when its number was not in the snapshot before.
        std::vector<EntityNetState> hits;
        std::set<int> present;
        const float floor[3] = {-150.0f, -330.0f, 0.0f};
        for (int round = 0; round < 240 && hits.size() < 2; round++)
        {
            const std::array<float, 2> aim = TestPlayer_AimAt(shooter, floor);
            shooter.input->viewAngles[0] = aim[0];
            shooter.input->viewAngles[1] = aim[1];
            if (round % 10 == 9)
                shooter.Fire(1);
            TestPlayer_PlayRounds(players, 1);
            std::set<int> now;
            for (const auto &[number, entity] : shooter.last->entities)
            {
                if (entity.eType != kEventEntity + kExplosionHitEvent || entity.otherEntityNum != crateNumber)
                    continue;
                now.insert(number);
                if (!present.count(number))
                    hits.push_back(entity);
            }
            present = now;
        }
        ASSERT_EQ(hits.size(), 2u) << process.Stderr();
        // Stage 1 after the first rocket, stage 2 after the second: the mask
        // of the piece's stage holds bit 0 (piece 0), the others nothing.
        std::vector<int> stages;
        for (const EntityNetState &hit : hits)
        {
            const int32_t *masks = hit.lerp.u.anonymous.data;
            int stage = -1;
            for (int s = 0; s < 5; s++)
            {
                if (masks[s] == 1)
                    stage = s;
                else
                    EXPECT_EQ(masks[s], 0) << "stage " << s;
            }
            stages.push_back(stage);
            EXPECT_EQ(hit.un1.meansOfDeath & 0xff, kProjectileSplash);
            // At the burst, by the crate's foot, without a direction.
            EXPECT_LE(std::hypot(hit.lerp.pos.trBase[0] - floor[0], hit.lerp.pos.trBase[1] - floor[1]), 24.0f);
            EXPECT_NEAR(hit.lerp.pos.trBase[2], floor[2], 16.0f);
            for (float d : hit.lerp.pos.trDelta)
                EXPECT_EQ(d, 0.0f);
        }
        std::sort(stages.begin(), stages.end());
        EXPECT_EQ(stages, (std::vector<int>{1, 2}));
        // The map script hears each stage's notify text.
        ASSERT_TRUE(process.WaitForStderr("mp_sample: the crate broke: crate_broken", 5000)) << process.Stderr();
        EXPECT_LT(process.Stderr().find("mp_sample: the crate broke: crate_cracked"),
                  process.Stderr().find("mp_sample: the crate broke: crate_broken"));

        // A client who joins now learns the crate's health from the game state.
        TestPlayer visitor(port, 4822);
        std::string reply;
        JoinAndPlay(&visitor, &reply);
        ASSERT_EQ(visitor.destructibles.size(), 1u);
        EXPECT_EQ(visitor.destructibles[0].entity, crateNumber);
        ASSERT_EQ(visitor.destructibles[0].health.size(), 1u);
        EXPECT_LT(visitor.destructibles[0].health[0], 300);
        server.Quit(false);
    }
}

// Hostile numbers in the content the server reads without zones: a crate
// whose scale is not a number is no destructible (an error names it), one
// with shares and scales past every range is held, and both take a script's
// damage; a rifle whose damage and head factor are past every range is
// held.  The server answers a player afterwards and loads the next map.
TEST(SampleDestructible, HostileNumbersInCratesAndWeaponsLeaveTheServerPlayingAndTheNextMapLoads)
{
    const std::string source = MakeTempFolder("samplehostilesrc");
    const std::string install = MakeTempFolder("samplehostile");
    CopySampleSources(source);
    WriteWholeFile(source + "/raw/destructiblepiece/hostile_crate_body",
                   "DESTRUCTIBLEPIECE\\model\\weapon_sample\\breakHealth\\100"
                   "\\modelD1\\weapon_sample\\breakHealthD1\\50");
    WriteWholeFile(source + "/raw/destructibledef/crate_huge",
                   "DESTRUCTIBLEDEF\\piece0\\hostile_crate_body\\piece0Health\\100"
                   "\\bulletDamageScale0\\1e30\\explosiveDamageScale0\\1e30\\damageEntity0\\99999999999");
    {
        // The first value of a key counts: the hostile ones go first.
        const std::string path = source + "/raw/weapons/mp/rifle_mp";
        const std::string text = ReadWholeFile(path);
        WriteWholeFile(path, text.substr(0, 10) + "\\damage\\99999999999\\minDamage\\99999999999\\locHead\\1e30" +
                                 text.substr(10));
    }
    ASSERT_NO_FATAL_FAILURE(AddSampleEntities(source,
                                              "\n{\n\"classname\" \"script_model\"\n\"model\" \"weapon_sample\"\n"
                                              "\"destructibledef\" \"crate_nan\"\n\"origin\" \"-250 -400 0\"\n"
                                              "\"targetname\" \"hostile_crate\"\n}\n"
                                              "{\n\"classname\" \"script_model\"\n\"model\" \"weapon_sample\"\n"
                                              "\"destructibledef\" \"crate_huge\"\n\"origin\" \"-250 -300 0\"\n"
                                              "\"targetname\" \"hostile_crate\"\n}\n"));
    ASSERT_NO_FATAL_FAILURE(AddSampleThread(
        source, "hitTheCrates()",
        "\nhitTheCrates()\n{\n    crates = getentarray(\"hostile_crate\", \"targetname\");\n    wait 1;\n"
        "    for (i = 0; i < crates.size; i++)\n    {\n        crates[i] dodamage(150, crates[i].origin);\n"
        "        crates[i] dodamage(150.0 * 1000000.0 * 1000000.0 * 1000000.0 * 1000000.0 * 1000000.0 * 1000000.0, crates[i].origin);\n    }\n"
        "    println(\"mp_sample: the crates were hit\");\n}\n"));
    std::string printed;
    ASSERT_EQ(RunSample(install + " " + source, &printed), 0) << printed;
    // The sample writer refuses a file the server would not load, so the
    // crate whose scale is no number comes from a mod folder the server reads.
    fs::create_directories(install + "/mods/hostile/destructibledef");
    WriteWholeFile(install + "/mods/hostile/destructibledef/crate_nan",
                   "DESTRUCTIBLEDEF\\piece0\\hostile_crate_body\\piece0Health\\100"
                   "\\bulletDamageScale0\\1\\explosiveDamageScale0\\nan");
    {
        SampleServer server(install, false, "mp_sample", "+map", {"+set", "fs_game", "mods/hostile"});
        ServerProcess &process = server.process;
        const uint16_t port = server.WaitForGame();
        ASSERT_NE(port, 0) << process.Stderr();
        ASSERT_TRUE(process.WaitForStderr("mp_sample: the crates were hit", 20000)) << process.Stderr();
        const std::string err = process.Stderr();
        EXPECT_NE(err.find("ERROR: destructible 'crate_nan': explosiveDamageScale of piece 0 is not a finite number"),
                  std::string::npos)
            << err;

        TestPlayer player(port, 4323);
        std::string reply;
        JoinAndPlay(&player, &reply);
        ASSERT_FALSE(testing::Test::HasFatalFailure()) << process.Stderr();
        // Only the held crate has lost health (the arena's own is untouched).
        ASSERT_EQ(player.destructibles.size(), 1u);
        EXPECT_LT(player.destructibles[0].health[0], 50);

        process.Send("map mp_sample_yard\n");
        EXPECT_TRUE(process.WaitForStderr("mp_sample_yard: the map script is running", 20000)) << process.Stderr();
        server.Quit(false);
    }
    RemoveTree(source);
    RemoveTree(install);
}
}  // namespace
