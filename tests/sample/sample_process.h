// What the sample's process tests share: the sample installation that
// ironmarch_sample writes once for a test program, the real server program
// started on it, and a player who joins and plays a second of moves.
#pragma once

#include "tests/support/game_install.h"
#include "tests/support/gamestate_reader.h"
#include "tests/support/server_process.h"
#include "tests/support/test_player.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

// Runs ironmarch_sample with the arguments; its exit status, and what it
// printed in *printed.
inline int RunSample(const std::string &arguments, std::string *printed)
{
    const std::string command = std::string(IRONMARCH_SAMPLE_BINARY) + " " + arguments + " 2>&1";
    FILE *pipe = popen(command.c_str(), "r");
    if (!pipe)
        return -1;
    printed->clear();
    char chunk[4096];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof(chunk), pipe)) > 0)
        printed->append(chunk, got);
    const int status = pclose(pipe);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A spawn point of a sample map as its source's entity text gives it.
struct SampleSpawnPoint
{
    float origin[3];
    std::string team;  // its "script_noteworthy" (empty: none)
};

// The entities of the class in the source of the sample map (the blocks of
// "key" "value" lines after the map's "entities" line).
inline std::vector<SampleSpawnPoint> SampleMap_SpawnPoints(const std::string &map, const std::string &classname)
{
    const std::string text = ReadWholeFile(std::string(IRONMARCH_SAMPLE_SOURCE) + "/maps/" + map + ".map");
    std::vector<SampleSpawnPoint> points;
    size_t at = text.find("\nentities\n");
    if (at == std::string::npos)
        return points;
    for (;;)
    {
        const size_t open = text.find("\n{", at);
        if (open == std::string::npos)
            return points;
        const size_t close = text.find("\n}", open);
        if (close == std::string::npos)
            return points;
        std::map<std::string, std::string> keys;
        size_t line = open + 2;
        while (line < close)
        {
            const size_t end = text.find('\n', line + 1);
            char key[64] = {}, value[256] = {};
            if (std::sscanf(text.c_str() + line + 1, "\"%63[^\"]\" \"%255[^\"]\"", key, value) == 2)
                keys[key] = value;
            line = end;
        }
        at = close + 2;
        if (keys["classname"] != classname)
            continue;
        SampleSpawnPoint point{};
        std::sscanf(keys["origin"].c_str(), "%f %f %f", &point.origin[0], &point.origin[1], &point.origin[2]);
        point.team = keys["script_noteworthy"];
        points.push_back(point);
    }
}

// One sample installation for each test suite of this fixture (or of a
// fixture derived from it).
class SampleTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // What a client knows from the yard's map: three rope ends tied to
        // its two script brush models.
        GameState_SetMapRopeEntityEnds("mp_sample_yard", 3);
        install_ = MakeTempFolder("sample");
        std::string printed;
        status_ = RunSample(install_, &printed);
        printed_ = printed;
    }
    static void TearDownTestSuite() { RemoveTree(install_); }

    void SetUp() override { ASSERT_EQ(status_, 0) << printed_; }

    static inline std::string install_;
    static inline std::string printed_;
    static inline int status_ = -1;
};

// Waits until the server's game type runs; the port it opened, 0 when it did
// not get there.
inline uint16_t SampleProcess_WaitForGame(ServerProcess &process)
{
    if (!process.WaitForStderr("callbacks: the game has started\n", 20000) ||
        !process.WaitForStderr("-----------------------------------\n", 20000))
        return 0;
    return static_cast<uint16_t>(ServerProcess_OpenedPort(process.Stderr()));
}

// Starts the server on the installation (its working folder, where the zones
// are found) and waits for the map to run.
struct SampleServer
{
    // mapCommand: "+map", or "+devmap" for a map with cheats; settings: more
    // command-line words, given before the map starts (e.g. "+set", name,
    // value).
    SampleServer(const std::string &install, bool zones, const char *map = "mp_sample", const char *mapCommand = "+map",
                 const std::vector<std::string> &settings = {})
        : port(TestProcess_FreeUdpPort()), process(Arguments(install, zones, port, map, mapCommand, settings), install)
    {}
    std::string port;
    ServerProcess process;

    // Waits until the game type runs; the port the server opened, 0 when it
    // did not get there.
    uint16_t WaitForGame() { return SampleProcess_WaitForGame(process); }

    // Quits the server, which must end with status 0 and, when clean, must
    // have printed no "ERROR".
    void Quit(bool clean)
    {
        process.Send("quit\n");
        EXPECT_EQ(process.Wait(20000), 0) << process.Stderr();
        if (clean)
        {
            EXPECT_EQ(process.Stderr().find("ERROR"), std::string::npos) << process.Stderr();
        }
    }

private:
    static std::vector<std::string> Arguments(const std::string &install, bool zones, const std::string &port,
                                              const char *map, const char *mapCommand,
                                              const std::vector<std::string> &settings)
    {
        std::vector<std::string> arguments = {
            "+set", "fs_basepath", install,     "+set", "useFastFile", zones ? "1" : "0",  "+set", "net_port",
            port,   "+set",        "developer", "1",    "+set",        "developer_script", "1"};
        arguments.insert(arguments.end(), settings.begin(), settings.end());
        arguments.push_back(mapCommand);
        arguments.push_back(map);
        return arguments;
    }
};

// Plays rounds until the condition holds (true) or the rounds run out.
template <class PlayerList>
bool SampleProcess_PlayUntil(const PlayerList &players, int rounds, const std::function<bool()> &condition)
{
    for (int round = 0; round < rounds && !condition(); round++)
        TestPlayer_PlayRounds(players, 1);
    return condition();
}

// The player has spawned: full health and a weapon in the last snapshot.
inline bool SampleProcess_Spawned(const TestPlayer &player)
{
    return player.last && player.Health() == 100 && player.Weapon() != 0;
}

// The number of the first entity of the type in the player's last snapshot,
// -1 when there is none.
inline int SampleProcess_EntityOfType(const TestPlayer &player, int type)
{
    if (!player.last)
        return -1;
    for (const auto &[number, entity] : player.last->entities)
    {
        if (entity.eType == type)
            return number;
    }
    return -1;
}

// Two players who stand still, each joined alone under a name of its own,
// the first before the second, and played together.
template <class Player>
struct SampleStandingPair
{
    SampleStandingPair(uint16_t port, int firstQport, int secondQport)
    {
        first.push_back(std::make_unique<Player>(port, firstQport));
        second.push_back(std::make_unique<Player>(port, secondQport));
        first[0]->standStill = true;
        second[0]->standStill = true;
        playing = {first[0].get(), second[0].get()};
    }
    // Joins both and plays until both have spawned; a fatal failure (with
    // the server's output) when one does not.
    void JoinAndSpawn(ServerProcess &process, const char *firstName, const char *secondName)
    {
        TestPlayer_JoinAll(first, firstName);
        ASSERT_FALSE(::testing::Test::HasFatalFailure()) << process.Stderr();
        TestPlayer_JoinAll(second, secondName);
        ASSERT_FALSE(::testing::Test::HasFatalFailure()) << process.Stderr();
        ASSERT_TRUE(SampleProcess_PlayUntil(playing, 80, [&] {
            return SampleProcess_Spawned(*first[0]) && SampleProcess_Spawned(*second[0]);
        })) << process.Stderr();
    }

    std::vector<std::unique_ptr<Player>> first, second;
    std::vector<Player *> playing;
};

// Connects, sends the statistics and reads the game state; then plays about a
// second of moves and reads the snapshots that come back.
inline void JoinAndPlay(TestPlayer *player, std::string *reply)
{
    ASSERT_TRUE(player->net.GetChallenge());
    ASSERT_TRUE(player->net.Connect({{"name", "Visitor"}}, reply));
    ASSERT_EQ(reply->rfind("connectResponse", 0), 0u) << *reply;
    ASSERT_TRUE(GameState_SendStats(&player->net));
    // Packets for no map (server id 0) ask for the game state.
    player->net.serverId = 0;
    ASSERT_TRUE(player->net.SendMessage(TestClient::BuildClientCommands({})));
    bool joined = false;
    ServerMessage message;
    for (int i = 0; i < 40 && !joined && player->net.ReceiveMessage(&message, 3000); i++)
        joined = player->TakeGameState(message);
    ASSERT_TRUE(joined) << "no game state";
    for (int round = 0; round < 20; round++)
    {
        ASSERT_TRUE(player->SendMoves());
        std::string error;
        player->ReceiveSnapshots(&error, 50);
        ASSERT_EQ(error, "");
    }
}

// A weapon's number by its name, from the game state's config string of the
// weapon names (2874: the names of weapons 1 upward, separated by blanks);
// 0 when the name is not there.
inline int SampleWeaponIndex(const TestPlayer &player, const std::string &name)
{
    constexpr size_t WEAPON_NAMES = 2874;
    if (player.configstrings.size() <= WEAPON_NAMES)
        return 0;
    std::istringstream names(player.configstrings[WEAPON_NAMES]);
    std::string word;
    for (int index = 1; names >> word; index++)
    {
        if (word == name)
            return index;
    }
    return 0;
}
