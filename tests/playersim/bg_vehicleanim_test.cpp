// Player vehicle animations: the staging records, the stage played from the
// vehicle events with its conditions, and the advance to the next stage.
#include "tests/playersim/anim_test_support.h"

namespace
{
const char *const kVehicleScript = R"(#ADD_VEHICLE jeep default drivers 1 passengers 1
events
VEHICLE_ENTRY
{
	vehicle_name jeep, vehicle_anim_stage 1, vehicle_entry_pos side_right
	{
		both pb_enter_jeep attach tag_driver
	}
}
VEHICLE_CHANGE_SEAT
{
	vehicle_seat_from passenger1
	{
		both pb_walk
	}
}
VEHICLE_EXIT
{
	vehicle_anim_stage 2
	{
		both pb_jump
	}
}
)";

class VehicleAnimTest : public PlayerAnimTest
{
protected:
    void SetUp() override
    {
        PlayerAnimTest::SetUp();
        Install(kVehicleScript);
        const CapturedError error = Init();
        ASSERT_FALSE(error.raised) << error.message;
        VehAnim_ClearTables();
        jeep() = static_cast<uint16_t>(Scr_InternString("jeep", 0, 0));
        bg_playerMoveCallbacks[1] = PlayerMoveCallbacks{};
        bg_playerMoveCallbacks[1].vehicleAnimIndex = [](int, int entity) -> uint16_t {
            return entity == 300 ? jeep() : 0;
        };
        ps = PlayerNetState{};
        ps.clientNum = 2;
        ps.viewlocked_entNum = 300;
        ps.eFlags = 0x4000 | 0x10000;
        ps.vehiclePos = -1;
        ps.vehicleEntryPoint = 1;
        pm = PlayerMoveRecord{};
        pm.playerState = &ps;
        pm.callbackRow = 1;
    }

    void TearDown() override
    {
        bg_playerMoveCallbacks[1] = PlayerMoveCallbacks{};
        PlayerAnimTest::TearDown();
    }

    static uint16_t &jeep()
    {
        static uint16_t name;
        return name;
    }

    PlayerNetState ps{};
    PlayerMoveRecord pm{};
};

TEST_F(VehicleAnimTest, EntriesPerClientAndASpare)
{
    EXPECT_EQ(VehAnim_GetState(&pm, 2), VehAnim_GetState(&pm, 2));
    EXPECT_NE(VehAnim_GetState(&pm, 2), VehAnim_GetState(&pm, 3));
    EXPECT_EQ(VehAnim_GetState(nullptr, 2), VehAnim_GetState(nullptr, 7));
    EXPECT_NE(VehAnim_GetState(nullptr, 2), VehAnim_GetState(&pm, 2));
    EXPECT_EQ(BG_VehicleIndexForName(jeep()), 0);
    EXPECT_EQ(BG_VehicleIndexForName(static_cast<uint16_t>(Scr_InternString("tank", 0, 0))), -1);
}

TEST_F(VehicleAnimTest, StagesPlayTheVehicleEvents)
{
    // Entering: stage 1, no seat to come from.
    ps.vehicleAnimStage = 1;
    EXPECT_EQ(VehAnim_Move(&pm), 0);
    const VehAnimState *state = VehAnim_GetState(&pm, 2);
    EXPECT_EQ(state->stage, 1);
    EXPECT_EQ(ps.legsAnim & ~ANIM_TOGGLEBIT, TreeIndex("pb_enter_jeep"));
    EXPECT_EQ(state->legsAnim, TreeIndex("pb_enter_jeep"));
    EXPECT_STREQ(Scr_StringText(VehAnim_GetTag(false, 2), 0), "tag_driver");
    EXPECT_EQ(VehAnim_GetTag(true, 2), 0);
    const uint64_t *c = bgs->clientAnimInfo[2].conditions;
    EXPECT_EQ(c[ANIM_COND_VEHICLE_NAME], 0u);
    EXPECT_EQ(c[ANIM_COND_VEHICLE_ANIM_STAGE], 1u);
    EXPECT_EQ(c[ANIM_COND_VEHICLE_ENTRY_POS], 1u);
    EXPECT_EQ(c[ANIM_COND_VEHICLE_SEAT_FROM], 0u);

    // While the stage plays nothing moves on; once both timers are down to
    // 199 ms the next stage is asked for, and this script has no stage 2 of
    // entering: the request fails.
    ASSERT_GT(ps.legsTimer, 199);
    EXPECT_EQ(VehAnim_Move(&pm), 0);
    EXPECT_EQ(ps.vehicleAnimStage, 1);
    ps.legsTimer = ps.torsoTimer = 199;
    EXPECT_EQ(VehAnim_Move(&pm), 2);
    EXPECT_EQ(ps.vehicleAnimStage, 2);
    EXPECT_EQ(pm.vehicleAnimRequest, 2);

    // Changing seats comes from the seat held; leaving counts stages from 8.
    ps.vehiclePos = 5;
    ps.vehicleAnimStage = 3;
    ps.legsTimer = ps.torsoTimer = 0;
    EXPECT_EQ(VehAnim_Move(&pm), 0);
    EXPECT_EQ(ps.legsAnim & ~ANIM_TOGGLEBIT, TreeIndex("pb_walk"));
    EXPECT_EQ(c[ANIM_COND_VEHICLE_SEAT_FROM], uint64_t{1} << 5);
    ps.vehicleAnimStage = 9;
    ps.legsTimer = ps.torsoTimer = 0;
    EXPECT_EQ(VehAnim_Move(&pm), 0);
    EXPECT_EQ(ps.legsAnim & ~ANIM_TOGGLEBIT, TreeIndex("pb_jump"));
    EXPECT_EQ(c[ANIM_COND_VEHICLE_ANIM_STAGE], 2u);

    // Out of the vehicle the entry starts over.
    ps.eFlags = 0;
    EXPECT_EQ(VehAnim_Move(&pm), 0);
    EXPECT_EQ(ps.vehicleAnimStage, 0);
    EXPECT_EQ(state->stage, 0);
    EXPECT_EQ(state->seatFrom, -1);
}

TEST_F(VehicleAnimTest, OnlyTheGamesRowWithTheVariableOn)
{
    ps.vehicleAnimStage = 1;
    pm.callbackRow = 0;
    EXPECT_EQ(VehAnim_Move(&pm), 0);
    EXPECT_EQ(ps.legsAnim, 0);
    pm.callbackRow = 1;
    Dvar_AssignBoolByName("vehanim_enable", false);
    EXPECT_EQ(VehAnim_Move(&pm), 0);
    EXPECT_EQ(ps.legsAnim, 0);
    EXPECT_EQ(VehAnim_GetTag(false, 2), 0);
    Dvar_AssignBoolByName("vehanim_enable", true);
    // An unknown vehicle plays nothing.
    ps.viewlocked_entNum = 301;
    EXPECT_EQ(VehAnim_Move(&pm), 2);
    EXPECT_EQ(ps.legsAnim, 0);
}
}  // namespace
