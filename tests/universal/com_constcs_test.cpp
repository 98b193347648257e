// The constant config-string table: lookups by text with the case rule of
// each range, reserved indexes and the hash.
#include "universal/com_constcs.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
class ConstantConfigStringTest : public ::testing::Test
{
protected:
    // The lookups need the table to be set up first. The hash tests further down use no fixture
    // because they work on the text alone.
    void SetUp() override { Com_InitConstantConfigStrings(); }
};
}  // namespace

TEST_F(ConstantConfigStringTest, LookupsFollowTheCaseRuleOfTheirRange)
{
    // A row of -1 means the text is not found; its index is then not compared.
    struct Case
    {
        const char *text;
        int row;
        int index;
    };
    // Rows run on without gaps while indexes jump between ranges: row 89 has index 110, and row 90
    // has index 278.
    const Case cases[] = {
        {"bg_aimSpreadMoveSpeedThreshold", 0, 21},
        {"bg_bobMax", 5, 26},
        {"BG_BOBMAX", -1, -1},  // matched with letter case below 1,341
        {"stopspeed", 89, 110},
        {"PLATFORM_HOLD_TO_DROP", 90, 278},
        {"PERKS_UAV_JAMMER", 92, 310},
        {"perks_uav_jammer", -1, -1},
        {"PLATFORM_COWARDS_WAY_OUT", 202, 420},
        {"w_mp_skin_a_tempest_flash", 203, 1352},
        {"W_MP_Skin_A_TEMPEST_Flash", 203, 1352},  // ignoring case from 1,341 on
        {"weapon_mp_squall_lmg_flash", 442, 1591},
        {"default", 443, 2587},
        {"white", 455, 2628},
        {"compass_squad_attack", 574, 2747},
        {"hud_status_dead", 575, 2876},
        {"HUD_STATUS_DEAD", 575, 2876},
        {"hud_status_connecting", 576, 2877},
        {"", -1, -1},
        {"not_a_constant_string", -1, -1},
    };
    for (const Case &c : cases)
    {
        const int row = Com_FindConstantConfigString(c.text);
        EXPECT_EQ(row, c.row) << c.text;
        if (row >= 0)
        {
            EXPECT_EQ(Com_ConstantConfigStringIndex(row), c.index) << c.text;
        }
    }
    // The count is one past the last row, and -1 is what a failed lookup returns, so passing on a
    // failed lookup gives -1 again.
    EXPECT_EQ(Com_ConstantConfigStringIndex(COM_CONSTANT_CONFIG_STRING_COUNT), -1);
    EXPECT_EQ(Com_ConstantConfigStringIndex(-1), -1);
}

TEST_F(ConstantConfigStringTest, EveryRowIsFoundAtItsOwnIndex)
{
    int reserved = 0;
    for (int index = 0; index < 3056; index++)
        reserved += Com_IsConstantConfigString(index) ? 1 : 0;
    // Two rows sharing an index would make this count too small, and a reserved index without a
    // row would make it too large. The loop below then checks the other direction, from row to
    // index.
    EXPECT_EQ(reserved, COM_CONSTANT_CONFIG_STRING_COUNT);
    for (int row = 0; row < COM_CONSTANT_CONFIG_STRING_COUNT; row++)
        ASSERT_TRUE(Com_IsConstantConfigString(Com_ConstantConfigStringIndex(row))) << row;
}

TEST_F(ConstantConfigStringTest, ReservedIndexBoundaries)
{
    // These include both ends of each reserved run, such as 21 and 110 or 310 and 420. The list
    // after it holds the neighbours just outside, such as 20 and 111.
    for (int index : {21, 110, 278, 279, 310, 420, 1352, 1591, 2587, 2598, 2628, 2747, 2876, 2877})
        EXPECT_TRUE(Com_IsConstantConfigString(index)) << index;
    for (int index : {0, 20, 111, 277, 280, 309, 421, 1351, 1592, 2586, 2599, 2627, 2748, 2875, 2878, 3055})
        EXPECT_FALSE(Com_IsConstantConfigString(index)) << index;
}

TEST(ConstantConfigStringHash, HashRules)
{
    EXPECT_EQ(Com_HashConstantString(""), 1);
    // The sum is multiplied by 31 before each character is added, and the final 1 keeps the result
    // above zero: "ab" gives 97 * 31 + 98 + 1 = 3106.
    EXPECT_EQ(Com_HashConstantString("a"), 97 + 1);
    EXPECT_EQ(Com_HashConstantString("ab"), 97 * 31 + 98 + 1);
    EXPECT_EQ(Com_HashConstantStringLower("AB"), Com_HashConstantString("ab"));
    EXPECT_NE(Com_HashConstantString("AB"), Com_HashConstantString("ab"));
    // For these long texts the expected value is a quarter of the length plus one: 300 / 4 + 1 =
    // 76 and 256 / 4 + 1 = 65.
    EXPECT_EQ(Com_HashConstantString(std::string(300, 'x').c_str()), 76);
    EXPECT_EQ(Com_HashConstantString(std::string(256, 'x').c_str()), 65);
    // A byte above 127 counts as a negative value.
    EXPECT_EQ(Com_HashConstantString("\xff"), static_cast<int>(0xFFFFFFFFu % 2147483646u) + 1);
    // Long sums wrap in 32 bits before the modulo.
    uint32_t h = 0;
    // The sum is repeated here in unsigned arithmetic, where overflow is defined to wrap.
    for (char c : std::string("weapon_mp_sparrow_rifle_bayonet"))
        h = h * 31 + static_cast<uint32_t>(c);
    EXPECT_EQ(Com_HashConstantString("weapon_mp_sparrow_rifle_bayonet"), static_cast<int>(h % 2147483646u) + 1);
}
