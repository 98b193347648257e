// The yard's ropes in the game state a joining player reads, on both roads:
// the rope section names the script entity of each rope end tied to one.
#include "tests/sample/sample_process.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace
{
constexpr int ENTITY_SCRIPT_MOVER = 6;

class SampleRopeProcess : public SampleTest
{};

struct RopePlayer : TestPlayer
{
    using TestPlayer::TestPlayer;
};
using Players = std::vector<std::unique_ptr<RopePlayer>>;
}  // namespace

// The yard's ropes in map order: one between two hooks (no end on a script
// entity, so nothing is sent for it), one from the east sign to a hook (one
// end) and one from the east sign to a ring on the west sign (two ends).
// The section is one number per such end: east, east, west; both signs are
// script brush models, which players see as script movers.
TEST_F(SampleRopeProcess, TheYardsRopeEndsArriveAsTheirSignsEntityNumbersOnBothRoads)
{
    std::vector<int32_t> numbersOnRoads[2];
    for (bool zones : {true, false})
    {
        SCOPED_TRACE(zones ? "useFastFile 1" : "useFastFile 0");
        SampleServer server(install_, zones, "mp_sample_yard");
        ServerProcess &process = server.process;
        const uint16_t port = server.WaitForGame();
        ASSERT_NE(port, 0) << process.Stderr();
        Players players;
        players.push_back(std::make_unique<RopePlayer>(port, 4621));
        TestPlayer_JoinAll(players, "Climber");
        ASSERT_FALSE(HasFatalFailure()) << process.Stderr();
        const RopePlayer &player = *players[0];
        ASSERT_EQ(player.ropeEntityNumbers.size(), 3u);
        const int32_t east = player.ropeEntityNumbers[0];
        const int32_t west = player.ropeEntityNumbers[2];
        EXPECT_EQ(player.ropeEntityNumbers[1], east);
        EXPECT_NE(east, -1);
        EXPECT_NE(west, -1);
        EXPECT_NE(east, west);

        // The yard is one open space: both signs are in every snapshot.
        for (int round = 0; round < 20 && !(player.Entity(east) && player.Entity(west)); round++)
            TestPlayer_PlayRounds(players, 1);
        for (int32_t number : {east, west})
        {
            const EntityNetState *sign = player.Entity(number);
            ASSERT_NE(sign, nullptr) << number;
            EXPECT_EQ(sign->eType, ENTITY_SCRIPT_MOVER) << number;
        }
        numbersOnRoads[zones ? 0 : 1] = player.ropeEntityNumbers;
        server.Quit(true);
    }
    EXPECT_EQ(numbersOnRoads[0], numbersOnRoads[1]);
}
