// The rank order of the clients, the decision of the running vote and the
// run of a passed one, and the end of the level.
#include "game/g_client_local.h"
#include "tests/game/g_core_fixture.h"

#include "filesystem/filesystem.h"
#include "server/server.h"
#include "tests/server/sv_game_client_slots.h"
#include "tests/support/fs_test_base.h"
#include "tests/support/server_process.h"
#include "universal/cmd.h"
#include "universal/com_string.h"

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace
{
using Texts = std::vector<std::string>;

// The tests share one way of seeing what the game asks the console to run: SetUp notes how full
// command buffer 0 is, Added returns what lies beyond that mark, and TearDown cuts the buffer back
// to it, so a map_rotate or fast_restart queued by one test cannot run in a later one.
class MatchTest : public GameCoreTest
{
protected:
    void SetUp() override
    {
        // The base fixture goes first because the next line already reads level.maxclients.
        GameCoreTest::SetUp();
        TestSlots_Prepare(level.maxclients);
        Dvar_AssignFloat(g_voteAbstainWeight, 0.5f);
        bufferStart_ = cbuf_buffers[0].curSize;
    }

    void TearDown() override
    {
        cbuf_buffers[0].curSize = bufferStart_;
        for (int i = 0; i < MAX_GAME_CLIENTS; i++)
            TestSlots_SetActive(i, false);
        GameCoreTest::TearDown();
    }

    // What this test added to command buffer 0.
    std::string Added() const
    {
        // The length is the growth since SetUp, so this holds only while nothing runs or empties
        // the buffer during a test. If curSize fell below bufferStart_, the negative difference
        // would turn into a huge size.
        return std::string(cbuf_buffers[0].data + bufferStart_, cbuf_buffers[0].curSize - bufferStart_);
    }

    // Writes just these four fields and leaves the rest of the record as it was. The default zeros
    // matter: a call without score and deaths also wipes values set by an earlier call.
    static GameClient &Client(int n, int connected, int team, int score = 0, int deaths = 0)
    {
        GameClient &client = g_clients[n];
        client.connected = connected;
        client.clientState.team = team;
        client.score = score;
        client.deaths = deaths;
        return client;
    }

    int bufferStart_ = 0;
};

// While the vote is open, the yes votes needed are voters / 2 + 1 in whole numbers: 6 of 10, 6 of
// 11, 1 of 0. It fails early once the no votes exceed voters minus that number, since the yes side
// can no longer get there. After time runs out, yes must beat no plus the weighted abstainers,
// rounded up. No fixture is needed because all inputs are arguments.
TEST(VoteOutcomeTest, AnOpenVoteNeedsAMajorityAndAClosedOneWeighsTheAbstainers)
{
    struct
    {
        int voters, yes, no;
        bool timeUp;
        float weight;
        int outcome;  // 1 passes, -1 fails, 0 waits
    } const cases[] = {
        {10, 6, 0, false, 0.5f, 1},                               // need 6: passes at once
        {10, 5, 5, false, 0.5f, -1},                              // 5 no > 10 - 6
        {10, 0, 5, false, 0.5f, -1}, {10, 5, 4, false, 0.5f, 0},  // waits
        {10, 1, 4, false, 0.5f, 0},  {11, 6, 0, false, 0.5f, 1},  // need 6 of 11
        {11, 5, 5, false, 0.5f, 0},                               // 5 no is not > 11 - 6
        {11, 0, 6, false, 0.5f, -1}, {0, 1, 0, false, 0.5f, 1},   // everybody left: need 1
        {1, 0, 0, false, 0.5f, 0},   {10, 3, 2, true, 0.5f, -1},  // 3 > 2 + ceil(5 x 0.5) is false
        {10, 5, 2, true, 0.5f, 1},                                // 5 > 2 + ceil(3 x 0.5)
        {10, 4, 2, true, 0.5f, -1},                               // 4 > 2 + ceil(4 x 0.5) is false
        {10, 4, 1, true, 0.5f, -1},                               // 4 > 1 + ceil(2.5): floor passes
        {10, 3, 2, true, 0.0f, 1},                                // abstainers weigh nothing
        {10, 3, 2, true, 1.0f, -1},  {10, 2, 2, true, 0.0f, -1},  // a tie fails
    };
    for (const auto &c : cases)
        EXPECT_EQ(G_VoteOutcome(c.voters, c.yes, c.no, c.timeUp, c.weight), c.outcome)
            << c.voters << " voters, " << c.yes << " yes, " << c.no << " no" << (c.timeUp ? ", time up" : "");
}

TEST_F(MatchTest, APassedVoteIsAnnouncedAndItsCommandRunsMoreThanThreeSecondsLater)
{
    for (int i = 0; i < 3; i++)
    {
        // Each voter needs both a game record that counts towards numVotingClients and an active
        // server slot whose commands can be read back. TearDown turns the slots off again.
        Client(i, CON_CONNECTED, TEAM_AXIS);
        TestSlots_SetActive(i, true);
    }
    // The vote is decided against level.numVotingClients, which is counted here, so this has to
    // come before the first G_ResolveVote. With 3 voters a majority is 2.
    G_RecomputeClientRanks();
    ASSERT_EQ(level.numVotingClients, 3);
    I_CopyBounded(level.voteString, "fast_restart", sizeof(level.voteString));
    level.time = 1000;
    level.voteTime = 31000;
    level.voteYes = 1;
    level.voteNo = 0;
    // Filled with text first, so that the empty string read after the vote passes shows it was
    // cleared.
    SV_SetConfigstring(CS_VOTE_TIME, "31000 0");
    G_ResolveVote();
    EXPECT_EQ(level.voteTime, 31000);  // 1 of 3 waits
    level.voteYes = 2;
    level.time = 1050;
    G_ResolveVote();
    EXPECT_EQ(level.voteTime, 0);
    // The moment of the decision plus three seconds: 1050 + 3000 = 4050.
    EXPECT_EQ(level.voteExecuteTime, 4050);
    char text[64];
    SV_GetConfigstring(CS_VOTE_TIME, text, sizeof(text));
    EXPECT_STREQ(text, "");
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(TestSlots_TakeCommands(i), Texts{"e \"GAME_VOTEPASSED\""}) << i;
    EXPECT_EQ(Added(), "");
    // The time 4050 itself is included because the command runs only once level.time is past
    // voteExecuteTime, not when it is equal.
    for (int time : {1100, 4000, 4050})
    {
        level.time = time;
        G_ResolveVote();
        EXPECT_EQ(Added(), "") << time;
    }
    level.time = 4100;
    G_ResolveVote();
    EXPECT_EQ(Added(), "fast_restart\n");
    // Going back to 0 is what keeps the next call from queueing the command a second time.
    EXPECT_EQ(level.voteExecuteTime, 0);
    G_ResolveVote();
    EXPECT_EQ(Added(), "fast_restart\n");  // once

    // A vote that runs out fails and nothing runs.
    level.voteTime = 5000;
    // With one yes, one no and one abstainer of 3 an open vote would still wait, as 1 no is not
    // more than 3 - 2. The failure therefore shows that time is up as soon as level.time equals
    // voteTime: 1 > 1 + ceil(1 x 0.5) is false.
    level.voteYes = 1;
    level.voteNo = 1;
    level.time = 5000;
    G_ResolveVote();
    EXPECT_EQ(level.voteTime, 0);
    EXPECT_EQ(level.voteExecuteTime, 0);
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(TestSlots_TakeCommands(i), Texts{"e \"GAME_VOTEFAILED\""}) << i;
    EXPECT_EQ(Added(), "fast_restart\n");
}

TEST_F(MatchTest, RanksPutScoreThenFewerDeathsFirstThenSpectatorsByNumberThenConnectingClients)
{
    // Client 4 is disconnected and drops out despite its 999, which leaves 7 of 8. Clients 3 and 2
    // tie at 5 points and are split by 1 against 3 deaths. The spectator with 50 and the
    // connecting client with 100 still rank below the player with -2, because state and team are
    // weighed before score.
    level.maxclients = 8;
    Client(0, CON_CONNECTING, TEAM_AXIS, 100);
    Client(1, CON_CONNECTED, TEAM_SPECTATOR, 50);
    Client(2, CON_CONNECTED, TEAM_AXIS, 5, 3);
    Client(3, CON_CONNECTED, TEAM_ALLIES, 5, 1);
    Client(4, CON_DISCONNECTED, TEAM_AXIS, 999);
    Client(5, CON_CONNECTED, TEAM_SPECTATOR, 0);
    Client(6, CON_CONNECTED, TEAM_FREE, 7, 9);
    Client(7, CON_CONNECTED, TEAM_ALLIES, -2);
    level.ranksChanged = 0;
    G_RecomputeClientRanks();
    EXPECT_EQ(level.numConnectedClients, 7);
    EXPECT_EQ(level.numVotingClients, 4);  // connected and not spectators
    EXPECT_EQ(level.ranksChanged, 1);
    const std::vector<int> order(level.sortedClients, level.sortedClients + level.numConnectedClients);
    EXPECT_EQ(order, (std::vector<int>{6, 3, 2, 7, 1, 5, 0}));
}

// The order read straight from the clients' records, as the rule states it.
int PlainRankOrder(const void *a, const void *b)
{
    const int na = *static_cast<const int32_t *>(a);
    const int nb = *static_cast<const int32_t *>(b);
    const GameClient &ca = g_clients[na];
    const GameClient &cb = g_clients[nb];
    // The connection state is tested before team and score, so those never count for a client that
    // is still connecting.
    if (ca.connected == CON_CONNECTING)
        return 1;
    if (cb.connected == CON_CONNECTING)
        return -1;
    const bool sa = ca.clientState.team == TEAM_SPECTATOR;
    const bool sb = cb.clientState.team == TEAM_SPECTATOR;
    if (sa && sb)
        return na < nb ? -1 : (na > nb ? 1 : 0);
    if (sa)
        return 1;
    if (sb)
        return -1;
    if (ca.score != cb.score)
        return ca.score > cb.score ? -1 : 1;
    if (ca.deaths != cb.deaths)
        return ca.deaths < cb.deaths ? -1 : 1;
    return 0;
}

// A full server with many equal scores and deaths: the order comes out as a
// sort of the same numbers with the rule read from the clients themselves,
// ties and all, and again after scores change between two sorts.
TEST_F(MatchTest, RanksOfAFullServerWithTiesMatchTheRuleReadFromTheClients)
{
    level.maxclients = MAX_GAME_CLIENTS;
    for (int round = 0; round < 3; round++)
    {
        for (int i = 0; i < MAX_GAME_CLIENTS; i++)
        {
            // Spreads the states over the slots: in round 0 client 0 gets kind 0 and is
            // disconnected, client 8 gets 56 % 11 = 1 and is connecting, client 5 gets 35 % 11 = 2
            // and is a spectator. The round shifts the pattern.
            const int kind = (i * 7 + round) % 11;
            const int connected = kind == 0 ? CON_DISCONNECTED : (kind == 1 ? CON_CONNECTING : CON_CONNECTED);
            const int team = kind == 2 ? TEAM_SPECTATOR : (i % 2 ? TEAM_AXIS : TEAM_ALLIES);
            // Scores run from -1 to 2, so many clients share one. As i * 3 is a multiple of 3, the
            // deaths equal the round number for every client, and players with equal scores are
            // full ties.
            Client(i, connected, team, (i * 5 + round * 3) % 4 - 1, (i * 3 + round) % 3);
        }
        G_RecomputeClientRanks();
        std::vector<int32_t> plain;
        for (int i = 0; i < MAX_GAME_CLIENTS; i++)
        {
            if (g_clients[i].connected != CON_DISCONNECTED)
                plain.push_back(i);
        }
        // The order qsort gives to equal elements is unspecified, so the tied clients match only
        // if the game's list is sorted in the same way from the same ascending start.
        std::qsort(plain.data(), plain.size(), sizeof(plain[0]), PlainRankOrder);
        ASSERT_EQ(level.numConnectedClients, static_cast<int>(plain.size())) << round;
        const std::vector<int32_t> order(level.sortedClients, level.sortedClients + level.numConnectedClients);
        EXPECT_EQ(order, plain) << round;
    }
}

TEST_F(MatchTest, ExitLevelRotatesTheMapZeroesScoresAndMakesConnectedClientsConnectAgain)
{
    const std::string base = MakeTempFolder("gmatchbase");
    const std::string home = MakeTempFolder("gmatchhome");
    ASSERT_TRUE(TestFs_WriteMinimalBase(base));
    {
        PrintCapture quiet;
        TestFs_Start(base, home);
    }
    OpenGameLog();
    // A fatal assertion inside a helper returns only from that helper, so the test has to stop
    // itself here.
    if (HasFatalFailure())
        return;
    Dvar_AssignBool(g_logTimeStampInSeconds, false);
    // 125000 ms is 125 seconds, which the log line below shows as 2:05.
    level.time = 125000;

    Client(0, CON_CONNECTED, TEAM_AXIS, 12);
    Client(1, CON_CONNECTING, TEAM_AXIS, 7);
    Client(2, CON_CONNECTED, TEAM_ALLIES, 3);
    level.teamScores[0] = 4;
    level.teamScores[1] = 9;
    ExitLevel();
    EXPECT_EQ(Added(), "map_rotate\n");
    EXPECT_EQ(level.teamScores[0], 0);
    EXPECT_EQ(level.teamScores[1], 0);
    EXPECT_EQ(g_clients[0].connected, CON_CONNECTING);
    EXPECT_EQ(g_clients[0].score, 0);
    EXPECT_EQ(g_clients[1].score, 7);  // still connecting: kept
    EXPECT_EQ(g_clients[2].connected, CON_CONNECTING);
    EXPECT_EQ(g_clients[2].score, 0);

    const std::string log = CloseGameLog(home);
    Dvar_AssignBool(g_logTimeStampInSeconds, true);
    EXPECT_EQ(log, "  2:05 ExitLevel: executed\n");
    // The log is closed and read before the file system goes down, and the folders are removed
    // last.
    FS_ShutdownSearchPath();
    RemoveTree(base);
    RemoveTree(home);
}
}  // namespace
