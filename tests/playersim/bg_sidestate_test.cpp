// What movement keeps of a client slot beside the player state is cleared
// for the next player who takes the slot.
#include "tests/playersim/pm_test_support.h"

#include <cstring>
#include <memory>

namespace
{
TEST(ClientSlotTest, ANewPlayerInTheSlotInheritsNothingOfTheLastOne)
{
    auto anim = std::make_unique<BgAnimData>();
    std::memset(anim.get(), 0, sizeof(BgAnimData));
    bgs = anim.get();
    for (int clientNum : {3, 4})
    {
        PlayerMoveSideState *side = BG_PlayerSideState(clientNum);
        side->scriptedAnimEndTime = 12000;
        side->deathViewYaw = 123.0f;
        side->mountAvailable = 1;
        side->mountOrigin[2] = 64.0f;
        side->mountYaw = 90.0f;
        side->legsTurnState = 14;
        side->legsTurnEndTime = 15000;
        BG_SetClientNeedsRevive(clientNum, true);
    }

    BG_ResetClientSlot(3);

    const PlayerMoveSideState *reset = BG_PlayerSideState(3);
    EXPECT_EQ(reset->scriptedAnimEndTime, 0);
    EXPECT_FLOAT_EQ(reset->deathViewYaw, 0.0f);
    EXPECT_EQ(reset->mountAvailable, 0);
    EXPECT_FLOAT_EQ(reset->mountOrigin[2], 0.0f);
    EXPECT_FLOAT_EQ(reset->mountYaw, 0.0f);
    EXPECT_EQ(reset->legsTurnState, 0);
    EXPECT_EQ(reset->legsTurnEndTime, 0);
    EXPECT_FALSE(BG_ClientNeedsRevive(3));

    // The neighbouring slot keeps its own.
    const PlayerMoveSideState *other = BG_PlayerSideState(4);
    EXPECT_EQ(other->scriptedAnimEndTime, 12000);
    EXPECT_EQ(other->legsTurnState, 14);
    EXPECT_TRUE(BG_ClientNeedsRevive(4));

    BG_ResetClientSlot(4);
    // Numbers outside the slots reach the shared scratch record, not a slot.
    BG_ResetClientSlot(-1);
    BG_ResetClientSlot(64);
    bgs = nullptr;
}
}  // namespace
