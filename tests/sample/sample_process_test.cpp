// The sample installation: ironmarch_sample writes it from the sources in
// sample/, and the real server program runs its map mp_sample from it, with
// zones and without, answers status queries, puts a client into the game
// and quits cleanly.  Bad sources are refused with a message naming them.
#include "tests/sample/sample_process.h"
#include "universal/info_string.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
namespace fs = std::filesystem;
}  // namespace

TEST_F(SampleTest, TheInstallationHoldsTheArchivesAndTheZones)
{
    for (const char *file :
         {"main/zq_00.zqd", "main/localized_english_zqd00.zqd", "zone/english/code_post_gfx_mp.ff",
          "zone/english/localized_code_post_gfx_mp.ff", "zone/english/ui_mp.ff", "zone/english/localized_common_mp.ff",
          "zone/english/common_mp.ff", "zone/english/patch_mp.ff", "zone/english/mp_sample.ff",
          "zone/english/localized_mp_sample.ff", "zone/english/mp_sample_yard.ff",
          "zone/english/localized_mp_sample_yard.ff"})
        EXPECT_TRUE(fs::is_regular_file(install_ + "/" + file)) << file;
    // A zip archive names its members in plain text.
    const std::string archive = ReadWholeFile(install_ + "/main/zq_00.zqd");
    for (const char *member : {"fileSysCheck.cfg",
                               "default_mp.cfg",
                               "language.cfg",
                               "maps/mp/mp_sample.mapbsp",
                               "maps/mp/mp_sample.gsc",
                               "maps/mp/mp_sample_yard.mapbsp",
                               "maps/mp/mp_sample_yard.gsc",
                               "maps/mp/gametypes/_callbacksetup.gsc",
                               "xanim/void",
                               "xanim/void_loop",
                               "xanim/mp_mantle_up_57",
                               "xanim/german_shepherd_run",
                               "weapons/mp/rifle_mp",
                               "weapons/mp/knife_mp",
                               "weapons/mp/turret_sample_mp",
                               "info/mp_lochit_dmgtable",
                               "info/bullet_penetration_mp",
                               "xmodel/weapon_sample",
                               "xmodelparts/weapon_sample",
                               "xmodel/turret_sample",
                               "xmodelparts/turret_sample"})
        EXPECT_NE(archive.find(member), std::string::npos) << member;
    EXPECT_NE(ReadWholeFile(install_ + "/main/localized_english_zqd00.zqd").find("localizedstrings/sample_mp.str"),
              std::string::npos);
}

// With zones the map comes from its zone; without, from its BSP file in the
// archive: in both the server answers queries, lets a client in, which
// becomes active and follows its snapshots, and quits with status 0.
TEST_F(SampleTest, TheServerRunsTheSampleMapWithZonesAndWithout)
{
    for (bool zones : {true, false})
    {
        SCOPED_TRACE(zones ? "useFastFile 1" : "useFastFile 0");
        SampleServer server(install_, zones);
        ServerProcess &process = server.process;
        ASSERT_TRUE(process.WaitForStderr("Server: mp_sample\n", 20000)) << process.Stderr();
        ASSERT_TRUE(process.WaitForStderr("-----------------------------------\n", 20000)) << process.Stderr();
        const std::string startup = process.Stderr();
        if (zones)
        {
            for (const char *zone : {"code_post_gfx_mp", "localized_code_post_gfx_mp", "ui_mp", "localized_common_mp",
                                     "common_mp", "patch_mp", "localized_mp_sample", "mp_sample"})
                EXPECT_NE(startup.find("Loading fastfile '" + std::string(zone) + "'\n"), std::string::npos) << zone;
        }
        else
        {
            EXPECT_EQ(startup.find("Loading fastfile"), std::string::npos) << startup;
        }
        EXPECT_EQ(startup.find("ERROR"), std::string::npos) << startup;
        const int opened = ServerProcess_OpenedPort(startup);
        ASSERT_NE(opened, 0) << startup;

        TestPlayer player(static_cast<uint16_t>(opened), 4321);
        std::string reply;
        ASSERT_TRUE(player.net.Request("getstatus 7", &reply)) << process.Stderr();
        ASSERT_EQ(reply.rfind("statusResponse\n", 0), 0u) << reply;
        EXPECT_STREQ(Info_ValueForKey(reply.c_str() + 15, "mapname"), "mp_sample");
        EXPECT_STREQ(Info_ValueForKey(reply.c_str() + 15, "sv_hostname"), "Ironmarch sample server");
        ASSERT_TRUE(player.net.Request("getinfo 8", &reply));
        ASSERT_EQ(reply.rfind("infoResponse\n", 0), 0u) << reply;
        EXPECT_STREQ(Info_ValueForKey(reply.c_str() + 13, "mapname"), "mp_sample");

        JoinAndPlay(&player, &reply);
        ASSERT_FALSE(HasFatalFailure()) << process.Stderr();
        EXPECT_EQ(player.clientNum, 0);
        EXPECT_TRUE(process.WaitForStderr("Going from CS_CLIENTLOADING to CS_ACTIVE for Visitor\n", 5000))
            << process.Stderr();
        EXPECT_GE(player.fullSnapshots + player.deltaSnapshots, 5);
        EXPECT_GE(player.deltaSnapshots, 1);
        ASSERT_TRUE(player.last);
        EXPECT_EQ(player.last->ps.clientNum, 0);
        // Spawned by the game type, it holds the rifle of its loadout.
        const int rifle = SampleWeaponIndex(player, "rifle_mp");
        ASSERT_NE(rifle, 0);
        for (int round = 0; round < 60 && player.last->ps.weapon != rifle; round++)
        {
            ASSERT_TRUE(player.SendMoves());
            std::string error;
            player.ReceiveSnapshots(&error, 50);
        }
        EXPECT_EQ(player.last->ps.weapon, rifle) << process.Stderr();

        server.Quit(false);
    }
}

// Each map's script main() greets the console (sample/raw/maps/mp/<map>.gsc),
// from the map zone and from the archive alike, through the developer
// built-in println; the arena's script finds its two weapon items, its
// turret, its door and the door's trigger among the entities the map
// spawned.  Its own script goes with each map's zone: the yard's greeting is
// not the arena's.
TEST_F(SampleTest, EachMapRunsAndItsScriptPrintsItsLines)
{
    struct MapCase
    {
        const char *map;
        std::vector<std::string> lines;
    };
    const MapCase maps[] = {
        {"mp_sample",
         {"mp_sample: the map script is running\n", "mp_sample: 2 weapons lie on the ground\n",
          "mp_sample: the turret (misc_turret) is in place\n",
          "mp_sample: the door (script_brushmodel) and its trigger (trigger_radius) are in place\n"}},
        {"mp_sample_yard", {"mp_sample_yard: the map script is running\n"}},
    };
    for (const MapCase &c : maps)
    {
        for (bool zones : {true, false})
        {
            SCOPED_TRACE(std::string(c.map) + (zones ? " useFastFile 1" : " useFastFile 0"));
            SampleServer server(install_, zones, c.map);
            ServerProcess &process = server.process;
            EXPECT_TRUE(process.WaitForStderr("Server: " + std::string(c.map) + "\n", 20000)) << process.Stderr();
            for (const std::string &line : c.lines)
                EXPECT_TRUE(process.WaitForStderr(line, 20000)) << process.Stderr();
            server.Quit(true);
            EXPECT_EQ(process.Stderr().find("Killing"), std::string::npos) << process.Stderr();
            // An item whose weapon does not load is not spawned at all.
            EXPECT_EQ(process.Stderr().find("Could not load weapon file"), std::string::npos) << process.Stderr();
            if (std::string(c.map) == "mp_sample_yard")
            {
                EXPECT_EQ(process.Stderr().find("mp_sample: "), std::string::npos) << process.Stderr();
            }
        }
    }
}

// The arena's door opens when a player comes into its trigger, rises, closes
// again after its wait and opens once more while the player stays: the map
// script's line shows twice only after both of the door's moves ended.  The
// test clients do not walk yet, so in a copy of the sources the trigger is
// widened over both spawn points, (-400, -400) and (400, 400).
TEST_F(SampleTest, TheDoorOpensAndClosesForAPlayerInItsTrigger)
{
    const std::string source = MakeTempFolder("sampledoorsrc");
    const std::string install = MakeTempFolder("sampledoor");
    fs::copy(IRONMARCH_SAMPLE_SOURCE, source, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    std::string map = ReadWholeFile(source + "/maps/mp_sample.map");
    const std::string trigger = "\"origin\" \"224 -200 0\"\n\"radius\" \"64\"";
    const size_t at = map.find(trigger);
    ASSERT_NE(at, std::string::npos);
    map.replace(at, trigger.size(), "\"origin\" \"0 0 0\"\n\"radius\" \"600\"");
    WriteWholeFile(source + "/maps/mp_sample.map", map);
    std::string printed;
    ASSERT_EQ(RunSample(install + " " + source, &printed), 0) << printed;

    const std::string opens = "mp_sample: the door opens\n";
    auto openedTwice = [&](const std::string &err) {
        const size_t first = err.find(opens);
        return first != std::string::npos && err.find(opens, first + 1) != std::string::npos;
    };
    {
        SampleServer server(install, true);
        ServerProcess &process = server.process;
        const uint16_t port = server.WaitForGame();
        ASSERT_NE(port, 0) << process.Stderr();
        EXPECT_EQ(process.Stderr().find(opens), std::string::npos) << "the door opened before anyone came";
        std::vector<std::unique_ptr<TestPlayer>> players;
        players.push_back(std::make_unique<TestPlayer>(port, 4501));
        players[0]->standStill = true;
        TestPlayer_JoinAll(players, "Opener");
        ASSERT_FALSE(HasFatalFailure()) << process.Stderr();
        const std::vector<TestPlayer *> playing = {players[0].get()};
        // Up in 1 s, open for 3 s, down in 1 s: well under 12 s of rounds.
        for (int round = 0; round < 240 && !openedTwice(process.Stderr()); round++)
            TestPlayer_PlayRounds(playing, 1);
        EXPECT_TRUE(openedTwice(process.Stderr())) << process.Stderr();
        server.Quit(true);
    }
    RemoveTree(source);
    RemoveTree(install);
}

// The sample game type (sample/raw/maps/mp/gametypes/_sample.gsc) plays a
// match: it greets a player who joins to those already in and tells him the
// team scores, spawns each at one of the map's spawn points, shows the end of
// the match when the time limit the operator set runs out, writes its lines
// to the game log, and then the server goes on to the next map of its
// rotation.
struct MatchPlayer : TestPlayer
{
    using TestPlayer::TestPlayer;
};

// Whether the player's last snapshot puts him at one of the team spawn
// points of mp_sample.
bool AtSpawnPoint(const MatchPlayer &player)
{
    if (!player.last)
        return false;
    const float x = player.last->ps.origin[0];
    const float y = player.last->ps.origin[1];
    for (const SampleSpawnPoint &point : SampleMap_SpawnPoints("mp_sample", "mp_tdm_spawn"))
    {
        if (std::hypot(x - point.origin[0], y - point.origin[1]) < 1.0f)
            return true;
    }
    return false;
}

TEST_F(SampleTest, TheGameTypeGreetsSpawnsScoresAndGoesOnToTheNextMap)
{
    SampleServer server(install_, true);
    ServerProcess &process = server.process;
    const uint16_t port = server.WaitForGame();
    ASSERT_NE(port, 0) << process.Stderr();

    std::vector<std::unique_ptr<MatchPlayer>> first, second;
    first.push_back(std::make_unique<MatchPlayer>(port, 4401));
    second.push_back(std::make_unique<MatchPlayer>(port, 4402));
    MatchPlayer &visitor = *first[0];
    MatchPlayer &guest = *second[0];
    // They stand where the game type puts them.
    visitor.standStill = true;
    guest.standStill = true;
    std::vector<MatchPlayer *> playing;
    // About 50 ms per round: every player in the game reads and moves.
    auto play = [&](int rounds) { TestPlayer_PlayRounds(playing, rounds); };
    auto received = [](const MatchPlayer &player, const std::string &text) {
        return TestPlayer_Received(player, text);
    };
    auto playUntil = [&](const MatchPlayer &player, const std::string &text) {
        return TestPlayer_PlayUntil(playing, player, text, 160);
    };
    auto gameLog = [&]() { return TestGame_ReadLog(install_); };

    TestPlayer_JoinAll(first, "Visitor");
    ASSERT_FALSE(HasFatalFailure()) << process.Stderr();
    playing.push_back(&visitor);
    play(20);
    TestPlayer_JoinAll(second, "Guest");
    ASSERT_FALSE(HasFatalFailure()) << process.Stderr();
    playing.push_back(&guest);

    // The greeting: the key, then the player's name as literal text; the
    // newcomer is told the team scores.
    EXPECT_TRUE(playUntil(visitor, "f \"SAMPLE_MP_JOINED\025Guest0^7\"")) << process.Stderr();
    EXPECT_TRUE(playUntil(guest, "G 0")) << process.Stderr();
    EXPECT_TRUE(received(guest, "H 0"));
    // Each stands at one of the spawn points of mp_sample.
    for (int round = 0; round < 60 && !(AtSpawnPoint(visitor) && AtSpawnPoint(guest)); round++)
        play(1);
    EXPECT_TRUE(AtSpawnPoint(visitor));
    EXPECT_TRUE(AtSpawnPoint(guest));

    // The loadout: weapons are numbered as they register, from 1: the
    // default weapon of the items the map spawns first, the weapon of the
    // map's turret, then the five the game type precaches in its order
    // (rifle, shotgun, rocket launcher, knife, frag grenade).  Each given
    // weapon tells the client so ('J'), the rifle is selected ('a') and held.
    ASSERT_GT(visitor.configstrings.size(), size_t(2874));
    EXPECT_EQ(visitor.configstrings[2874],
              "defaultweapon_mp turret_sample_mp rifle_mp shotgun_mp rocket_mp knife_mp frag_grenade_mp");
    const int rifle = 3;
    for (const MatchPlayer *player : {&visitor, &guest})
    {
        ASSERT_TRUE(player->last);
        const PlayerNetState &ps = player->last->ps;
        EXPECT_EQ(ps.weapon, rifle) << process.Stderr();
        for (int weapon = rifle; weapon <= rifle + 4; weapon++)
            EXPECT_NE(ps.weapons[weapon >> 5] & (1 << (weapon & 31)), 0) << weapon;
        EXPECT_EQ(ps.weapons[0] & ~0xf8, 0) << "weapons beyond the loadout";
        EXPECT_TRUE(received(*player, "J \"1\""));
        EXPECT_TRUE(received(*player, "a " + std::to_string(rifle)));
    }

    // The operator shortens the time limit: the end shows to everyone, then
    // the rotation's next map (mp_sample again) starts.
    process.Send("set scr_tdm_timelimit 0.001\n");
    EXPECT_TRUE(playUntil(guest, "g \"SAMPLE_MP_TIME_LIMIT\"")) << process.Stderr();
    EXPECT_TRUE(playUntil(visitor, "g \"SAMPLE_MP_TIME_LIMIT\""));
    bool rotated = false;
    for (int round = 0; round < 200 && !rotated; round++)
    {
        play(1);
        const std::string &err = process.Stderr();
        const size_t firstStart = err.find("Server: mp_sample\n");
        rotated =
            firstStart != std::string::npos && err.find("Server: mp_sample\n", firstStart + 1) != std::string::npos;
    }
    EXPECT_TRUE(rotated) << process.Stderr();
    const std::string log = gameLog();
    EXPECT_NE(log.find("W;time\n"), std::string::npos) << log;
    EXPECT_NE(log.find("ExitLevel: executed\n"), std::string::npos) << log;
    EXPECT_NE(log.find(" J;0;Visitor0\n"), std::string::npos) << log;
    EXPECT_NE(log.find(" J;1;Guest0\n"), std::string::npos) << log;

    server.Quit(false);
}

// A suicide ("kill", a cheat, so the map runs under devmap) kills a player
// who wears the sample body: the game type logs the kill with no attacker and
// takes a point off his score, which the scoreboard shows, and he spawns
// again at a spawn point after the game type's wait of two seconds.
TEST_F(SampleTest, ASuicideKillsThePlayerWhoLosesAPointAndSpawnsAgain)
{
    SampleServer server(install_, true, "mp_sample", "+devmap");
    ServerProcess &process = server.process;
    const uint16_t port = server.WaitForGame();
    ASSERT_NE(port, 0) << process.Stderr();

    std::vector<std::unique_ptr<MatchPlayer>> players;
    players.push_back(std::make_unique<MatchPlayer>(port, 4411));
    MatchPlayer &visitor = *players[0];
    visitor.standStill = true;
    TestPlayer_JoinAll(players, "Visitor");
    ASSERT_FALSE(HasFatalFailure()) << process.Stderr();
    std::vector<MatchPlayer *> playing = {&visitor};
    auto play = [&](int rounds) { TestPlayer_PlayRounds(playing, rounds); };
    // Health is the player's first statistic; pm_type 0 is a normal player
    // on foot and 8 a dead one.
    auto alive = [&]() {
        return visitor.last && visitor.last->ps.pm_type == 0 && visitor.last->ps.stats[0] == 100 &&
               AtSpawnPoint(visitor);
    };
    auto dead = [&]() { return visitor.last && visitor.last->ps.pm_type == 8 && visitor.last->ps.stats[0] == 0; };
    // The scoreboard's line of client 0: number, score, ping, deaths, ...
    auto scoreOnBoard = [&](int *score) {
        const size_t sent = visitor.serverCommandTexts.size();
        if (!visitor.SendCommand("score"))
            return false;
        for (int round = 0; round < 40; round++)
        {
            play(1);
            for (size_t i = sent; i < visitor.serverCommandTexts.size(); i++)
            {
                int count, axis, allies, limit, number;
                const std::string &text = visitor.serverCommandTexts[i];
                const int read =
                    std::sscanf(text.c_str(), "b %d %d %d %d %d %d", &count, &axis, &allies, &limit, &number, score);
                if (read == 6 && count == 1 && number == 0)
                    return true;
            }
        }
        return false;
    };

    for (int round = 0; round < 60 && !alive(); round++)
        play(1);
    ASSERT_TRUE(alive()) << process.Stderr();
    // He wears the sample body: his client state's model is the model
    // config string (from 1350 on) of "body_mp_sample".
    ASSERT_EQ(visitor.last->clients.count(0), 1u);
    const int model = visitor.last->clients.at(0).modelindex;
    ASSERT_GT(model, 0);
    ASSERT_LT(1350u + model, visitor.configstrings.size());
    EXPECT_EQ(visitor.configstrings[1350 + model], "body_mp_sample");
    int score = 99;
    ASSERT_TRUE(scoreOnBoard(&score));
    EXPECT_EQ(score, 0);

    ASSERT_TRUE(visitor.SendCommand("kill"));
    for (int round = 0; round < 20 && !dead(); round++)
        play(1);
    EXPECT_TRUE(dead()) << process.Stderr();
    EXPECT_TRUE(scoreOnBoard(&score));
    EXPECT_EQ(score, -1);

    // Still dead a second after (the wait is two seconds), then back at a
    // spawn point with full health.
    play(10);
    EXPECT_TRUE(dead());
    for (int round = 0; round < 80 && !alive(); round++)
        play(1);
    EXPECT_TRUE(alive()) << process.Stderr();

    server.Quit(false);
    // The kill line: victim 0 "Visitor0", no attacker (-1 and no name), the
    // weapon, the damage of "kill", the means of death and no hit location.
    const std::string log = TestGame_ReadLog(install_);
    const size_t kill = log.find(" K;0;Visitor0;-1;;");
    ASSERT_NE(kill, std::string::npos) << log;
    const std::string line = log.substr(kill, log.find('\n', kill) - kill);
    EXPECT_NE(line.find(";100000;MOD_SUICIDE;none"), std::string::npos) << line;
}

// Sources with a fault are refused with the file and line, and nothing is
// reported as written.
TEST(SampleSources, BadSourcesAreRefusedWithTheirPlace)
{
    struct Case
    {
        const char *label;
        const char *file;      // relative to the source folder; null: removed
        const char *contents;  // written over the file; null: the file is removed
        const char *message;
    };
    const Case cases[] = {
        {"no language.cfg", "main/language.cfg", nullptr, "the sample sources lack main/language.cfg"},
        {"unknown keyword", "maps/mp_sample.map", "material stone 0 1\nbrick stone 0 0 0 1 1 1\n",
         "maps/mp_sample.map:2: unknown keyword \"brick\""},
        {"unknown material", "maps/mp_sample.map", "material stone 0 1\nbrush wood 0 0 0 1 1 1\n",
         "maps/mp_sample.map:2: unknown material \"wood\""},
        {"inside-out brush", "maps/mp_sample.map", "material stone 0 1\nbrush stone 0 0 0 1 -1 1\n",
         "maps/mp_sample.map:2: a brush's minimum must lie below its maximum on every axis"},
        {"bad number", "maps/mp_sample.map", "material stone 0 1\nbrush stone 0 0 0 1 x 1\n",
         "maps/mp_sample.map:2: \"x\" is not a number"},
        {"unknown word after a brush", "maps/mp_sample.map", "material stone 0 1\nbrush stone 0 0 0 1 1 1 modle 1\n",
         "maps/mp_sample.map:2: after a brush's box come only \"model <n>\" and \"cut <a> <b> <c> <d>\""},
        {"model 0", "maps/mp_sample.map", "material stone 0 1\nbrush stone 0 0 0 1 1 1 model 0\n",
         "maps/mp_sample.map:2: a brush's model number must lie from 1 to 64"},
        {"cut short of its plane", "maps/mp_sample.map", "material stone 0 1\nbrush stone 0 0 0 1 1 1 cut 1 0 2\n",
         "maps/mp_sample.map:2: after a brush's box come only"},
        {"cut without a normal", "maps/mp_sample.map", "material stone 0 1\nbrush stone 0 0 0 1 1 1 cut 0 0 0 5\n",
         "maps/mp_sample.map:2: a cut's normal must not be 0 0 0"},
        {"gap in the model numbers", "maps/mp_sample.map",
         "material stone 0 1\nbrush stone 0 0 0 1 1 1\nbrush stone 0 0 0 1 1 1 model 2\nentities\n"
         "{\n\"classname\" \"worldspawn\"\n}\n",
         "maps/mp_sample.map:4: model 1 has no brush (models are numbered from 1 without gaps)"},
        {"no entities", "maps/mp_sample.map", "material stone 0 1\nbrush stone 0 0 0 1 1 1\n",
         "maps/mp_sample.map:2: the map has no \"entities\" section"},
        {"bad map name", "maps/mp.bad.map", "material stone 0 1\n", "maps/mp.bad.map: a map's name has 1 to 63"},
        {"string file without end", "localizedstrings/sample_mp.str",
         "VERSION \"1\"\nREFERENCE A\nLANG_ENGLISH \"a\"\n",
         "localizedstrings/sample_mp.str:3: no ENDMARKER at the end"},
        {"translation before a reference", "localizedstrings/sample_mp.str", "LANG_ENGLISH \"a\"\nENDMARKER\n",
         "localizedstrings/sample_mp.str:1: a translation before any REFERENCE"},
        {"not a weapon file", "raw/weapons/mp/rifle_mp", "\\displayName\\Rifle",
         "weapons/mp/rifle_mp: not a weapon file the server loads"},
        {"unknown weapon type", "raw/weapons/mp/rifle_mp", "WEAPONFILE\\weaponType\\laser",
         "Unknown weapon type \"laser\" in \"rifle_mp\""},
        {"a model the zone lacks", "raw/weapons/mp/rifle_mp", "WEAPONFILE\\gunModel\\crate",
         "weapon rifle_mp: a model it names has no model file"},
        {"a hide tag", "raw/weapons/mp/rifle_mp", "WEAPONFILE\\gunModel\\weapon_sample\\hideTags\\tag_clip",
         "weapon rifle_mp: sample weapons have no hide tags"},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.label);
        const std::string source = MakeTempFolder("samplesrc");
        const std::string out = MakeTempFolder("sampleout");
        fs::copy(IRONMARCH_SAMPLE_SOURCE, source, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        const std::string path = source + "/" + c.file;
        if (c.contents)
            WriteWholeFile(path, c.contents);
        else
            fs::remove(path);
        std::string printed;
        EXPECT_EQ(RunSample(out + " " + source, &printed), 1) << printed;
        EXPECT_NE(printed.find(c.message), std::string::npos) << printed;
        EXPECT_EQ(printed.find("wrote the sample installation"), std::string::npos) << printed;
        RemoveTree(source);
        RemoveTree(out);
    }
    // Another folder's files are never replaced; an earlier sample is.
    const std::string other = MakeTempFolder("sampleother");
    WriteWholeFile(other + "/main/zq_00.zqd", "someone's archive");
    std::string printed;
    EXPECT_EQ(RunSample(other, &printed), 1);
    EXPECT_NE(printed.find("is not empty and holds no earlier sample installation"), std::string::npos) << printed;
    EXPECT_EQ(ReadWholeFile(other + "/main/zq_00.zqd"), "someone's archive");
    RemoveTree(other);
    const std::string again = MakeTempFolder("sampleagain");
    EXPECT_EQ(RunSample(again, &printed), 0) << printed;
    EXPECT_EQ(RunSample(again, &printed), 0) << printed;
    RemoveTree(again);

    EXPECT_EQ(RunSample("", &printed), 2);
    EXPECT_NE(printed.find("usage: "), std::string::npos) << printed;
}
