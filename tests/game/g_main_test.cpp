// What the server reads of the game (scores, teams, deaths, archive times,
// the client records and the player state copy), the fog setter and the
// game log's lines and time stamps.
#include "tests/game/g_core_fixture.h"

#include "filesystem/filesystem.h"
#include "tests/support/server_process.h"

#include <cfloat>
#include <ctime>
#include <filesystem>
#include <string>

namespace
{
using GameMainTest = GameCoreTest;

TEST_F(GameMainTest, TheServerReadsTheClientRecordsThroughTheAccessors)
{
    GameClient &client = g_clients[5];
    client.score = 12;
    client.deaths = 3;
    client.clientState.team = TEAM_ALLIES;
    client.archivetime = 250;
    level.time = 4321;
    EXPECT_EQ(G_LevelTime(), 4321);
    EXPECT_EQ(G_ScoreOfClient(5), 12);
    EXPECT_EQ(G_TeamOfClient(5), TEAM_ALLIES);
    EXPECT_EQ(G_DeathsOfClient(5), 3);
    EXPECT_EQ(G_ClientArchiveTime(5), 250);
    G_SetClientArchiveTime(5, 900);
    EXPECT_EQ(client.archivetime, 900);
    EXPECT_EQ(G_ClientStateRecord(5), &client.clientState);
    EXPECT_EQ(G_ClientRecord(5), &client);
    EXPECT_EQ(G_ClientRecord(6), &g_clients[6]);
    EXPECT_EQ(G_ClientRecordSize(), 15464);

    G_SetKeepPersistentData(true);
    EXPECT_TRUE(G_GetKeepPersistentData());
    G_SetKeepPersistentData(false);
    EXPECT_FALSE(G_GetKeepPersistentData());

    // Numbers outside the 64 slots read as nothing.
    for (int n : {-1, MAX_GAME_CLIENTS})
    {
        EXPECT_EQ(G_ScoreOfClient(n), 0) << n;
        EXPECT_EQ(G_TeamOfClient(n), 0) << n;
        EXPECT_EQ(G_DeathsOfClient(n), 0) << n;
        EXPECT_EQ(G_ClientArchiveTime(n), 0) << n;
        G_SetClientArchiveTime(n, 1);
        EXPECT_EQ(G_ClientStateRecord(n), nullptr) << n;
        EXPECT_EQ(G_ClientRecord(n), nullptr) << n;
    }
}

TEST_F(GameMainTest, ThePlayerStateIsCopiedOnlyWhileThePlayerControlsItsBody)
{
    GameClient &client = g_clients[2];
    client.ps.commandTime = 777;
    client.ps.hudCurrent[0].type = 1;
    client.ps.hudCurrent[1].type = 2;
    client.ps.hudCurrent[1].x = 5.0f;
    client.ps.hudCurrent[3].type = 1;
    client.ps.hudCurrent[3].x = 7.0f;

    PlayerNetState ps;
    std::memset(&ps, 0xAB, sizeof(ps));
    EXPECT_FALSE(G_GetClientPlayerState(2, &ps));
    PlayerNetState zero = {};
    EXPECT_EQ(std::memcmp(&ps, &zero, sizeof(ps)), 0);

    client.ps.otherFlags = 0x4;
    ASSERT_TRUE(G_GetClientPlayerState(2, &ps));
    EXPECT_EQ(ps.commandTime, 777);
    EXPECT_EQ(ps.otherFlags, 0x4);
    // The leading elements in use are cleared up to the first free one.
    EXPECT_EQ(ps.hudCurrent[0].type, 0);
    EXPECT_EQ(ps.hudCurrent[1].type, 0);
    EXPECT_EQ(ps.hudCurrent[1].x, 0.0f);
    EXPECT_EQ(ps.hudCurrent[3].type, 1);
    EXPECT_EQ(ps.hudCurrent[3].x, 7.0f);
    // The game's own record is left alone.
    EXPECT_EQ(client.ps.hudCurrent[1].type, 2);

    EXPECT_FALSE(G_GetClientPlayerState(-1, &ps));
    EXPECT_FALSE(G_GetClientPlayerState(MAX_GAME_CLIENTS, &ps));
}

// The fog text holds start, density, height density, base height, red,
// green, blue and the transition in ms.  Even fog (height density 0) is
// opaque eight halvings (8 / density) beyond its start; fog that thins with
// height, malformed texts and no fog hide nothing.
TEST_F(GameMainTest, TheFogTextGivesAnOpaqueDistanceOnlyForEvenFog)
{
    struct
    {
        const char *text;
        float dist;
    } const cases[] = {
        {"0", FLT_MAX},
        {"100 0.0625 0 0 0.5 0.5 0.5 0", 228.0f},
        {"0 0.5 0 0 1 1 1 2500", 16.0f},
        {"100 0.0625 1 0 0.5 0.5 0.5 0", FLT_MAX},  // thins with height
        {"100 0 0 0 0.5 0.5 0.5 0", FLT_MAX},       // no density
        {"100 2000 1 0.5 0.5 0.5 0", FLT_MAX},      // seven numbers
        {"0 1e-30 0 0 0 0 0 0", FLT_MAX},           // opaque beyond any distance
        {"", FLT_MAX},
    };
    for (const auto &c : cases)
    {
        level.fogOpaqueDist = 1.0f;
        level.fogOpaqueDistSq = 1.0f;
        G_SetFog(c.text);
        EXPECT_STREQ(SV_ConfigstringText(CS_FOGVARS), c.text) << c.text;
        EXPECT_EQ(level.fogOpaqueDist, c.dist) << c.text;
        EXPECT_EQ(level.fogOpaqueDistSq, c.dist == FLT_MAX ? FLT_MAX : c.dist * c.dist) << c.text;
        EXPECT_EQ(G_FogOpaqueDistanceSq(), level.fogOpaqueDistSq) << c.text;
    }
}

class GameLogTest : public GameCoreTest
{
protected:
    void SetUp() override
    {
        GameCoreTest::SetUp();
        base_ = MakeTempFolder("gamelogbase");
        home_ = MakeTempFolder("gamelog");
        ASSERT_TRUE(TestFs_WriteMinimalBase(base_));
        PrintCapture quiet;
        TestFs_Start(base_, home_);
    }

    void TearDown() override
    {
        if (level.logFile)
            FS_CloseHandle(level.logFile);
        level.logFile = 0;
        FS_ShutdownSearchPath();
        RemoveTree(base_);
        RemoveTree(home_);
        Dvar_AssignBool(g_logTimeStampInSeconds, true);
        GameCoreTest::TearDown();
    }

    std::string base_;
    std::string home_;
};

TEST_F(GameLogTest, WithoutALogNothingIsWritten) { EXPECT_EQ(G_WriteGameLog("say;%d;%d;%s;%s\n", 1, 2, "a", "b"), 0); }

TEST_F(GameLogTest, LevelTimeStampsAreMinutesTensAndSeconds)
{
    Dvar_AssignBool(g_logTimeStampInSeconds, false);
    OpenGameLog();
    struct
    {
        int time;
        const char *line;
    } const cases[] = {
        {125000, "  2:05 Weapon;1;2;x;y\n"},
        {3723000, " 62:03 Weapon;1;2;x;y\n"},
        {59999, "  0:59 Weapon;1;2;x;y\n"},
        {0, "  0:00 Weapon;1;2;x;y\n"},
    };
    std::string expected;
    for (const auto &c : cases)
    {
        level.time = c.time;
        EXPECT_EQ(G_WriteGameLog("Weapon;%d;%d;%s;%s\n", 1, 2, "x", "y"), static_cast<int>(strlen(c.line))) << c.time;
        expected += c.line;
    }
    // A message longer than the line is cut, not overrun.
    const std::string longText(3000, 'w');
    const int written = G_WriteGameLog("%s", longText.c_str());
    EXPECT_GT(written, 1000);
    EXPECT_LT(written, 1024);
    const std::string text = CloseGameLog(home_);
    EXPECT_EQ(text.substr(0, expected.size()), expected);
    EXPECT_EQ(text.size(), expected.size() + static_cast<size_t>(written));
}

TEST_F(GameLogTest, SecondStampsAreTheCalendarTime)
{
    OpenGameLog();
    const long before = static_cast<long>(std::time(nullptr));
    const int written = G_WriteGameLog("ExitLevel: executed\n");
    const long after = static_cast<long>(std::time(nullptr));
    const std::string text = CloseGameLog(home_);
    EXPECT_EQ(written, static_cast<int>(text.size()));
    const size_t blank = text.find(' ');
    ASSERT_NE(blank, std::string::npos) << text;
    const long stamp = std::stol(text.substr(0, blank));
    EXPECT_GE(stamp, before);
    EXPECT_LE(stamp, after);
    EXPECT_EQ(text.substr(blank), " ExitLevel: executed\n");
}
}  // namespace
