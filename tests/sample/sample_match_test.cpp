// A whole team match on the sample installation, played over UDP by four
// test clients against the real server program: they spawn at their teams'
// spawn points, one climbs the stairs to the upper floor, one shoots another
// until the score limit ends the match, and the rotation's next map starts
// with all four in it again.
#include "tests/sample/sample_process.h"
#include "universal/info_string.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace
{
class SampleMatchTest : public SampleTest
{};

constexpr float kRadToDeg = 57.2957795f;
constexpr int kMoveDead = 8;  // pm_type of a dead player

// The player's team as his client state gives it: 1 axis, 2 allies.
std::string TeamOf(const TestPlayer &player)
{
    if (!player.last || !player.last->clients.count(player.clientNum))
        return std::string();
    switch (player.last->clients.at(player.clientNum).team)
    {
    case 1:
        return "axis";
    case 2:
        return "allies";
    default:
        return std::string();
    }
}

// On foot and not dead.
bool Living(const TestPlayer &player)
{
    return player.last && player.last->ps.pm_type == 0 && player.last->ps.stats[0] > 0;
}

// Living with full health, as a spawn leaves him.
bool Alive(const TestPlayer &player) { return Living(player) && player.last->ps.stats[0] == 100; }

bool Dead(const TestPlayer &player)
{
    return player.last && player.last->ps.pm_type == kMoveDead && player.last->ps.stats[0] == 0;
}

// The index of the spawn point of the player's team in the map where he
// stands (dropped from the point's height onto the floor), or -1.
int TeamSpawnPoint(const TestPlayer &player, const std::string &map)
{
    if (!player.last)
        return -1;
    const float *at = player.last->ps.origin;
    const std::vector<SampleSpawnPoint> points = SampleMap_SpawnPoints(map, "mp_tdm_spawn");
    for (size_t i = 0; i < points.size(); i++)
    {
        const SampleSpawnPoint &point = points[i];
        if (point.team == TeamOf(player) && std::hypot(at[0] - point.origin[0], at[1] - point.origin[1]) < 1.0f &&
            at[2] >= -0.5f && at[2] <= point.origin[2] + 0.5f)
            return static_cast<int>(i);
    }
    return -1;
}

float Distance2D(const TestPlayer &a, const TestPlayer &b)
{
    return std::hypot(a.last->ps.origin[0] - b.last->ps.origin[0], a.last->ps.origin[1] - b.last->ps.origin[1]);
}

// Turns the player's wanted view towards the point (x, y).
void Steer(TestPlayer *player, float x, float y)
{
    const float *at = player->last->ps.origin;
    player->input->viewAngles[1] = std::atan2(y - at[1], x - at[0]) * kRadToDeg;
}

// Points the shooter's view from his eye at the upper torso of the target
// (the sample body's torso spans 38 to 62 units above the feet).
void Aim(TestPlayer *shooter, const TestPlayer &target)
{
    const PlayerNetState &from = shooter->last->ps;
    const PlayerNetState &to = target.last->ps;
    const float dx = to.origin[0] - from.origin[0];
    const float dy = to.origin[1] - from.origin[1];
    const float dz = to.origin[2] + 50.0f - (from.origin[2] + from.viewHeightCurrent);
    shooter->input->viewAngles[0] = -std::atan2(dz, std::hypot(dx, dy)) * kRadToDeg;
    shooter->input->viewAngles[1] = std::atan2(dy, dx) * kRadToDeg;
}

// The scoreboard: "b", the line count, the axis and the allies score, the
// score limit, then per client its number, score, ping, deaths, status
// icon, kills and assists.
struct ScoreLine
{
    int client, score, ping, deaths, statusIcon, kills, assists;
};
struct Scoreboard
{
    int axis = -1, allies = -1, limit = -1;
    std::vector<ScoreLine> lines;
};

bool ReadScoreboard(const std::string &text, Scoreboard *board)
{
    int count = 0, used = 0;
    if (std::sscanf(text.c_str(), "b %d %d %d %d%n", &count, &board->axis, &board->allies, &board->limit, &used) != 4)
        return false;
    board->lines.clear();
    const char *rest = text.c_str() + used;
    for (int i = 0; i < count; i++)
    {
        ScoreLine line{};
        int length = 0;
        if (std::sscanf(rest, " %d %d %d %d %d %d %d%n", &line.client, &line.score, &line.ping, &line.deaths,
                        &line.statusIcon, &line.kills, &line.assists, &length) != 7)
            return false;
        board->lines.push_back(line);
        rest += length;
    }
    return *rest == '\0';
}

const ScoreLine *LineOf(const Scoreboard &board, int client)
{
    for (const ScoreLine &line : board.lines)
    {
        if (line.client == client)
            return &line;
    }
    return nullptr;
}

// The server's command line on the sample installation with zones: the
// dvars set, then the commands.
std::vector<std::string> ServerArguments(const std::string &install, const std::string &port,
                                         const std::vector<std::pair<std::string, std::string>> &dvars,
                                         const std::vector<std::string> &commands)
{
    std::vector<std::string> args = {"+set", "fs_basepath", install, "+set", "useFastFile", "1",
                                     "+set", "net_port",    port,    "+set", "developer",   "1"};
    for (const auto &[name, value] : dvars)
        args.insert(args.end(), {"+set", name, value});
    args.insert(args.end(), commands.begin(), commands.end());
    return args;
}

// The lines of the game log that begin (after the time stamp) with the text.
std::vector<std::string> LogLines(const std::string &log, const std::string &begin)
{
    std::vector<std::string> lines;
    for (size_t at = log.find(" " + begin); at != std::string::npos; at = log.find(" " + begin, at + 1))
        lines.push_back(log.substr(at + 1, log.find('\n', at) - at - 1));
    return lines;
}
}  // namespace

TEST_F(SampleMatchTest, FourPlayersPlayATeamMatchToTheScoreLimitAndGoOnToTheNextMap)
{
    const std::string port = TestProcess_FreeUdpPort();
    // map_rotate starts the rotation's first map, mp_sample; the end of the
    // match moves on to its second, mp_sample_yard.
    ServerProcess process(
        ServerArguments(
            install_, port,
            {{"g_gametype", "tdm"}, {"scr_tdm_scorelimit", "2"}, {"g_log", "match_mp.log"}, {"g_logSync", "1"}},
            {"+map_rotate"}),
        install_);
    ASSERT_TRUE(process.WaitForStderr("Server: mp_sample\n", 20000)) << process.Stderr();
    const uint16_t opened = SampleProcess_WaitForGame(process);
    ASSERT_NE(opened, 0) << process.Stderr();
    auto gameLog = [&]() { return TestGame_ReadLog(install_, "match_mp.log"); };

    std::vector<std::unique_ptr<TestPlayer>> players;
    for (int i = 0; i < 4; i++)
    {
        players.push_back(std::make_unique<TestPlayer>(opened, 4601 + i));
        players.back()->input = TestInput{};
    }
    TestPlayer_JoinAll(players, "Fighter");
    ASSERT_FALSE(HasFatalFailure()) << process.Stderr();
    auto play = [&](int rounds) { TestPlayer_PlayRounds(players, rounds); };
    auto playUntil = [&](auto done, int rounds) {
        for (int round = 0; round < rounds && !done(); round++)
        {
            play(1);
            if (HasFatalFailure())
                return false;
        }
        return done();
    };

    // Each spawns at a spawn point of his team, no two on one point; the
    // teams are even.
    auto allSpawned = [&]() {
        for (const auto &player : players)
        {
            if (!Alive(*player) || TeamSpawnPoint(*player, "mp_sample") < 0)
                return false;
        }
        return true;
    };
    ASSERT_TRUE(playUntil(allSpawned, 100)) << process.Stderr();
    std::vector<TestPlayer *> allies, axis;
    std::vector<int> taken;
    for (const auto &player : players)
    {
        (TeamOf(*player) == "allies" ? allies : axis).push_back(player.get());
        const int point = TeamSpawnPoint(*player, "mp_sample");
        EXPECT_EQ(std::count(taken.begin(), taken.end(), point), 0) << "two players on spawn point " << point;
        taken.push_back(point);
    }
    ASSERT_EQ(allies.size(), 2u);
    ASSERT_EQ(axis.size(), 2u);

    // The allied and the axis player nearest each other fight (the map's
    // spawn points give them a clear line of fire); the other allied player
    // climbs the stairs, the other axis player stands.
    TestPlayer *shooter = nullptr;
    TestPlayer *target = nullptr;
    for (TestPlayer *a : allies)
    {
        for (TestPlayer *b : axis)
        {
            if (!shooter || Distance2D(*a, *b) < Distance2D(*shooter, *target))
            {
                shooter = a;
                target = b;
            }
        }
    }
    TestPlayer *climber = allies[0] == shooter ? allies[1] : allies[0];
    const int targetNum = target->clientNum;
    const int shooterNum = shooter->clientNum;

    // The climber walks to the foot of the stairs (x -448 to -320, rising
    // northwards from y = 128 to the upper floor at y = 256, z = 64), then up
    // them; the steps show on the way.
    const float waypoints[][2] = {{-400.0f, -250.0f}, {-400.0f, 100.0f}, {-400.0f, 400.0f}};
    size_t waypoint = 0;
    bool onAStep = false;
    bool upstairs = false;
    auto walkClimber = [&]() {
        const float *at = climber->last->ps.origin;
        if (at[0] > -448.0f && at[0] < -320.0f && at[1] > 128.0f && at[1] < 256.0f && at[2] > 8.0f && at[2] < 56.0f)
            onAStep = true;
        if (at[1] > 280.0f && std::fabs(at[2] - 64.0f) < 0.5f && at[0] > -448.0f && at[0] < -320.0f)
            upstairs = true;
        while (waypoint + 1 < std::size(waypoints) &&
               std::hypot(at[0] - waypoints[waypoint][0], at[1] - waypoints[waypoint][1]) < 24.0f)
            waypoint++;
        Steer(climber, waypoints[waypoint][0], waypoints[waypoint][1]);
        climber->input->forward = upstairs ? 0 : 127;
    };

    // The shooter aims down his sights at the target and pulls the trigger
    // every sixth move (the rifle fires one shot a pull, four a second).
    int moves = 0;
    auto fight = [&]() {
        walkClimber();
        shooter->input->buttons = TestButton::ADS;
        if (Living(*target))
        {
            Aim(shooter, *target);
            if (++moves % 6 == 0)
                shooter->Fire(1);
        }
    };
    auto fightUntil = [&](auto done, int rounds) {
        for (int round = 0; round < rounds && !done(); round++)
        {
            fight();
            play(1);
            if (HasFatalFailure())
                return false;
        }
        return done();
    };

    // The first kill.
    ASSERT_TRUE(fightUntil([&]() { return Dead(*target); }, 200)) << gameLog();
    // The team score rides to every client with the snapshots: the allies
    // have 1 ('H').
    for (const auto &player : players)
    {
        const bool got = TestPlayer_PlayUntil(players, *player, "H 1", 40);
        EXPECT_TRUE(got) << player->clientNum;
    }
    // The scoreboard the "score" command answers: the axis' and the allies'
    // score, the limit of 2, and the shooter first with his kill; the target
    // has died once.
    {
        const size_t before = climber->serverCommandTexts.size();
        ASSERT_TRUE(climber->SendCommand("score"));
        Scoreboard board;
        bool answered = false;
        for (int round = 0; round < 40 && !answered; round++)
        {
            fight();
            play(1);
            for (size_t i = before; i < climber->serverCommandTexts.size() && !answered; i++)
                answered = climber->serverCommandTexts[i].rfind("b ", 0) == 0 &&
                           ReadScoreboard(climber->serverCommandTexts[i], &board);
        }
        ASSERT_TRUE(answered);
        EXPECT_EQ(board.axis, 0);
        EXPECT_EQ(board.allies, 1);
        EXPECT_EQ(board.limit, 2);
        ASSERT_EQ(board.lines.size(), 4u);
        EXPECT_EQ(board.lines[0].client, shooterNum);
        const ScoreLine *shot = LineOf(board, shooterNum);
        const ScoreLine *killed = LineOf(board, targetNum);
        ASSERT_TRUE(shot && killed);
        EXPECT_EQ(shot->score, 1);
        EXPECT_EQ(shot->kills, 1);
        EXPECT_EQ(shot->deaths, 0);
        EXPECT_EQ(killed->score, 0);
        EXPECT_EQ(killed->kills, 0);
        EXPECT_EQ(killed->deaths, 1);
    }
    // The game log: the hits ("D;" victim, attacker, weapon, damage, means
    // of death, hit location) and the kill ("K;", the same fields).
    {
        const std::string log = gameLog();
        const std::string who = std::to_string(targetNum) + ";Fighter" + std::to_string(targetNum) + ";" +
                                std::to_string(shooterNum) + ";Fighter" + std::to_string(shooterNum) + ";rifle_mp;";
        const std::vector<std::string> hits = LogLines(log, "D;" + who);
        const std::vector<std::string> kills = LogLines(log, "K;" + who);
        ASSERT_GE(hits.size(), 1u) << log;
        ASSERT_EQ(kills.size(), 1u) << log;
        // Well inside the rifle's full-damage range each hit does its 50,
        // half as much again on the head or the helmet (the rifle's
        // multipliers): two to kill from full health.
        auto damageIsRight = [](const std::string &line) {
            char damage[16] = {}, means[32] = {}, location[32] = {};
            const size_t at = line.find("rifle_mp;");
            if (at == std::string::npos ||
                std::sscanf(line.c_str() + at + 9, "%15[^;];%31[^;];%31s", damage, means, location) != 3)
                return false;
            const bool head = !std::strcmp(location, "head") || !std::strcmp(location, "helmet");
            return !std::strcmp(means, "MOD_RIFLE_BULLET") && std::atoi(damage) == (head ? 75 : 50);
        };
        EXPECT_LE(hits.size(), 2u) << log;
        for (const std::string &line : hits)
            EXPECT_TRUE(damageIsRight(line)) << line;
        EXPECT_TRUE(damageIsRight(kills[0])) << kills[0];
        EXPECT_EQ(kills[0].substr(1), hits.back().substr(1)) << "the kill names the last hit";
        // The killing hit is logged before the kill it causes.
        EXPECT_LT(log.rfind(" " + hits.back()), log.find(" " + kills[0])) << log;
    }
    // A server browser's status query shows the scores too: a player line
    // is the score, the ping and the quoted name.
    {
        TestPlayer browser(opened, 4699);
        std::string reply;
        ASSERT_TRUE(browser.net.Request("getstatus 5", &reply));
        auto scoreOf = [&](int client) {
            const std::string name = "\"Fighter" + std::to_string(client) + "\"\n";
            const size_t end = reply.find(name);
            if (end == std::string::npos)
                return -99;
            const size_t start = reply.rfind('\n', end) + 1;
            return std::atoi(reply.c_str() + start);
        };
        EXPECT_EQ(scoreOf(shooterNum), 1) << reply;
        EXPECT_EQ(scoreOf(targetNum), 0) << reply;
    }

    // The target spawns again at a spawn point of his team, with full
    // health.
    ASSERT_TRUE(fightUntil([&]() { return Alive(*target) && TeamSpawnPoint(*target, "mp_sample") >= 0; }, 100))
        << process.Stderr();

    // The second kill reaches the score limit: the allies win, the log says
    // so, and the match ends.
    ASSERT_TRUE(fightUntil([&]() { return Dead(*target); }, 200)) << process.Stderr();
    for (const auto &player : players)
    {
        const bool got = TestPlayer_PlayUntil(players, *player, "H 2", 40);
        EXPECT_TRUE(got) << player->clientNum;
    }
    EXPECT_TRUE(upstairs || fightUntil([&]() { return upstairs; }, 200)) << "the climber did not reach the upper floor";
    EXPECT_TRUE(onAStep);
    shooter->input->buttons = 0;
    // Everyone is shown the allies' win.
    for (const auto &player : players)
    {
        const auto &texts = player->serverCommandTexts;
        EXPECT_TRUE(std::any_of(texts.begin(), texts.end(), [](const std::string &text) {
            return text.rfind("g \"SAMPLE_MP_TEAM_WINS", 0) == 0;
        })) << player->clientNum;
    }
    {
        const std::string log = gameLog();
        EXPECT_EQ(LogLines(log, "K;" + std::to_string(targetNum) + ";").size(), 2u) << log;
        EXPECT_EQ(LogLines(log, "W;allies").size(), 1u) << log;
    }

    // The next map of the rotation: every client is sent its game state and
    // plays in it, spawned at a spawn point of his team.
    auto allInYard = [&]() {
        for (const auto &player : players)
        {
            if (player->configstrings.empty() ||
                std::string(Info_ValueForKey(player->configstrings[0].c_str(), "mapname")) != "mp_sample_yard" ||
                !Alive(*player) || TeamSpawnPoint(*player, "mp_sample_yard") < 0)
                return false;
        }
        return true;
    };
    ASSERT_TRUE(playUntil(allInYard, 300)) << process.Stderr();
    for (const auto &player : players)
        EXPECT_GE(player->gameStates, 1) << player->clientNum;
    EXPECT_NE(process.Stderr().find("Server: mp_sample_yard\n"), std::string::npos);
    // And walks there: the climber's moves carry him off his spawn point.
    const std::array<float, 3> start = climber->Origin();
    climber->input->forward = 127;
    EXPECT_TRUE(playUntil(
        [&]() {
            const std::array<float, 3> now = climber->Origin();
            return std::hypot(now[0] - start[0], now[1] - start[1]) > 32.0f;
        },
        40));

    process.Send("quit\n");
    EXPECT_EQ(process.Wait(20000), 0) << process.Stderr();
    EXPECT_EQ(process.Stderr().find("ERROR"), std::string::npos) << process.Stderr();
}

// In free-for-all the players spawn at the map's "mp_dm_spawn" points, not
// at the team points: two who join together stand on two of them.
TEST_F(SampleMatchTest, InFreeForAllPlayersSpawnAtTheDeathmatchPoints)
{
    const std::string port = TestProcess_FreeUdpPort();
    ServerProcess process(ServerArguments(install_, port, {{"g_gametype", "dm"}}, {"+map", "mp_sample"}), install_);
    const uint16_t opened = SampleProcess_WaitForGame(process);
    ASSERT_NE(opened, 0) << process.Stderr();

    std::vector<std::unique_ptr<TestPlayer>> players;
    for (int i = 0; i < 2; i++)
    {
        players.push_back(std::make_unique<TestPlayer>(opened, 4611 + i));
        players.back()->standStill = true;
    }
    TestPlayer_JoinAll(players, "Loner");
    ASSERT_FALSE(HasFatalFailure()) << process.Stderr();
    const std::vector<SampleSpawnPoint> points = SampleMap_SpawnPoints("mp_sample", "mp_dm_spawn");
    auto pointOf = [&](const TestPlayer &player) {
        if (!Alive(player))
            return -1;
        for (size_t i = 0; i < points.size(); i++)
        {
            if (std::hypot(player.last->ps.origin[0] - points[i].origin[0],
                           player.last->ps.origin[1] - points[i].origin[1]) < 1.0f)
                return static_cast<int>(i);
        }
        return -1;
    };
    for (int round = 0; round < 100 && (pointOf(*players[0]) < 0 || pointOf(*players[1]) < 0); round++)
        TestPlayer_PlayRounds(players, 1);
    EXPECT_GE(pointOf(*players[0]), 0) << process.Stderr();
    EXPECT_GE(pointOf(*players[1]), 0);
    EXPECT_NE(pointOf(*players[0]), pointOf(*players[1]));
    EXPECT_EQ(TeamOf(*players[0]), "");

    process.Send("quit\n");
    EXPECT_EQ(process.Wait(20000), 0) << process.Stderr();
}

// In a team match team mates do not hurt each other: rifle shots at a team
// mate leave his health whole and write no hit to the log, where the same
// shots at an enemy standing on the same spot hurt him.
TEST_F(SampleMatchTest, InATeamMatchShotsAtATeamMateDoNotHurtHim)
{
    SampleServer server(install_, true, "mp_sample", "+devmap",
                        {"+set", "g_gametype", "tdm", "+set", "g_log", "mates_mp.log", "+set", "g_logSync", "1"});
    ServerProcess &process = server.process;
    const uint16_t opened = server.WaitForGame();
    ASSERT_NE(opened, 0) << process.Stderr();
    std::vector<std::unique_ptr<TestPlayer>> players;
    for (int i = 0; i < 3; i++)
    {
        players.push_back(std::make_unique<TestPlayer>(opened, 4621 + i));
        players.back()->input = TestInput{};
    }
    TestPlayer_JoinAll(players, "Mate");
    ASSERT_FALSE(HasFatalFailure()) << process.Stderr();
    auto allAlive = [&]() {
        for (const auto &player : players)
            if (!Alive(*player) || TeamOf(*player).empty())
                return false;
        return true;
    };
    for (int round = 0; round < 100 && !allAlive(); round++)
        TestPlayer_PlayRounds(players, 1);
    ASSERT_TRUE(allAlive()) << process.Stderr();
    // The first and the third join the allies, the second the axis.
    TestPlayer &shooter = *players[0];
    TestPlayer &mate = *players[2];
    TestPlayer &enemy = *players[1];
    ASSERT_EQ(TeamOf(shooter), TeamOf(mate));
    ASSERT_NE(TeamOf(shooter), TeamOf(enemy));

    // The target stands 150 east of the shooter on the open ground in the
    // west; the shooter aims down his sights at him and fires eight shots.
    auto shootAt = [&](TestPlayer &target, TestPlayer &away) {
        EXPECT_TRUE(shooter.SendCommand("setviewpos -450 -30 60 0"));
        EXPECT_TRUE(target.SendCommand("setviewpos -300 -30 60 180"));
        EXPECT_TRUE(away.SendCommand("setviewpos -450 -400 60 0"));
        EXPECT_TRUE(shooter.SendCommand("give ammo"));
        TestPlayer_PlayRounds(players, 20);
        int lowest = target.Health();
        for (int shot = 0; shot < 8 && lowest > 0; shot++)
        {
            Aim(&shooter, target);
            shooter.input->buttons = TestButton::ADS;
            TestPlayer_PlayRounds(players, 5);
            shooter.Fire(1);
            TestPlayer_PlayRounds(players, 1);
            if (target.Health() > 0)
                lowest = std::min(lowest, target.Health());
        }
        shooter.input->buttons = 0;
        TestPlayer_PlayRounds(players, 4);
        if (target.Health() > 0)
            lowest = std::min(lowest, target.Health());
        return Dead(target) ? 0 : lowest;
    };
    EXPECT_EQ(shootAt(mate, enemy), 100);
    const std::string mateHit = "D;" + std::to_string(mate.clientNum) + ";";
    EXPECT_TRUE(LogLines(TestGame_ReadLog(install_, "mates_mp.log"), mateHit).empty());
    EXPECT_LT(shootAt(enemy, mate), 100) << "the shots do reach a player standing there";

    server.Quit(false);
}
