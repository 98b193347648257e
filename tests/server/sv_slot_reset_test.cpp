// A connection that takes a client slot starts with none of the movement
// state the slot's last player left behind.
#include "tests/server/sv_test_support.h"

#include "playersim/playersim.h"

#include <cstring>

namespace
{
using SlotResetTest = ServerTest;

TEST_F(SlotResetTest, ABotTakingAFreedSlotInheritsNoMovementSideState)
{
    static int32_t entities[MAX_CLIENTS * 4];
    std::memset(entities, 0xFF, sizeof(entities));
    SV_SetGameEntityArrays(reinterpret_cast<gentity *>(entities), MAX_CLIENTS, 16, nullptr, 0);
    PlayerMoveSideState *side = BG_PlayerSideState(0);
    side->scriptedAnimEndTime = 12000;
    side->deathViewYaw = 45.0f;
    side->mountAvailable = 1;
    side->legsTurnState = 15;
    ASSERT_NE(SV_ConnectBot(), nullptr);
    EXPECT_EQ(side->scriptedAnimEndTime, 0);
    EXPECT_FLOAT_EQ(side->deathViewYaw, 0.0f);
    EXPECT_EQ(side->mountAvailable, 0);
    EXPECT_EQ(side->legsTurnState, 0);
    SV_SetGameEntityArrays(nullptr, 0, 0, nullptr, 0);
}
}  // namespace
