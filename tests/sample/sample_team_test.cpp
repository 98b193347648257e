// The team game type shares players out between the teams: players who come
// in together (all connected before any of them is in the game, so none is a
// "player" entity yet) end up half on each side, and a newcomer joins the
// side that someone left.
#include "tests/sample/sample_process.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace
{
class SampleTeamTest : public SampleTest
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

TEST_F(SampleTeamTest, PlayersWhoComeTogetherAreSharedOutAndANewcomerFillsTheGap)
{
    SampleServer server(install_, true);
    ServerProcess &process = server.process;
    ASSERT_TRUE(process.WaitForStderr("callbacks: the game has started\n", 20000)) << process.Stderr();
    ASSERT_TRUE(process.WaitForStderr("-----------------------------------\n", 20000)) << process.Stderr();
    const uint16_t port = static_cast<uint16_t>(ServerProcess_OpenedPort(process.Stderr()));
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

    process.Send("quit\n");
    EXPECT_EQ(process.Wait(20000), 0) << process.Stderr();
}
