// The world's damage volumes: what a volume stores, the first free slot,
// expiry and the 512-slot table.
#include "tests/game/g_core_fixture.h"

#include "game/g_combat_local.h"
#include "game/game.h"

#include <gtest/gtest.h>

namespace
{
// Every test starts from an empty table with the clock at 1000, so end times follow from the call:
// a life of 8 seconds ends at 1000 + 8000 = 9000.
class DamageVolumeTest : public GameCoreTest
{
protected:
    void SetUp() override
    {
        GameCoreTest::SetUp();
        G_ClearDamageVolumes();
        level.time = 1000;
    }
};

TEST_F(DamageVolumeTest, StoresTheVolumeInMillisecondsAndSquaredRadius)
{
    const float point[3] = {10, 20, 30};
    // The radius is stored squared (24 * 24 = 576) and 0.25 seconds as 250 ms. The last two
    // arguments land in valueB and then valueA, in that order.
    G_AddDamageVolume(point, 24.0f, 20, 0.25f, 8.0f, 17, 5, 6);
    int high = -1;
    const GameDamageVolume *v = G_DamageVolumes(&high);
    EXPECT_EQ(high, 1);
    EXPECT_FLOAT_EQ(v[0].origin[0], 10);
    EXPECT_FLOAT_EQ(v[0].origin[2], 30);
    EXPECT_FLOAT_EQ(v[0].radiusSquared, 576);
    EXPECT_EQ(v[0].damage, 20);
    EXPECT_EQ(v[0].intervalMs, 250);
    EXPECT_EQ(v[0].endTime, 9000);
    EXPECT_EQ(v[0].kind, 17);
    EXPECT_EQ(v[0].valueB, 5);
    EXPECT_EQ(v[0].valueA, 6);
}

TEST_F(DamageVolumeTest, TakesTheFirstExpiredSlotAndNothingWhenAllAreLiveOrTheServerIsDown)
{
    const float point[3] = {};
    G_AddDamageVolume(point, 1, 1, 1, 1.0f, 0, 0, 0);  // ends at 2000
    G_AddDamageVolume(point, 1, 2, 1, 9.0f, 0, 0, 0);  // ends at 10000
    // An end time equal to the clock already counts as expired, so slot 0 is free at exactly 2000.
    level.time = 2000;
    G_AddDamageVolume(point, 1, 3, 1, 9.0f, 0, 0, 0);  // slot 0 has ended
    int high = 0;
    const GameDamageVolume *v = G_DamageVolumes(&high);
    EXPECT_EQ(v[0].damage, 3);
    EXPECT_EQ(v[1].damage, 2);
    // The count is one past the highest used slot, so reusing slot 0 leaves it at 2.
    EXPECT_EQ(high, 2);

    for (int i = 2; i < MAX_DAMAGE_VOLUMES; ++i)
        G_AddDamageVolume(point, 1, 4, 1, 9.0f, 0, 0, 0);
    G_DamageVolumes(&high);
    EXPECT_EQ(high, MAX_DAMAGE_VOLUMES);
    G_AddDamageVolume(point, 1, 99, 1, 9.0f, 0, 0, 0);  // the table is full
    for (int i = 0; i < MAX_DAMAGE_VOLUMES; ++i)
        EXPECT_NE(v[i].damage, 99);

    G_ClearDamageVolumes();
    Dvar_AssignBool(com_svRunning, false);
    G_AddDamageVolume(point, 1, 5, 1, 9.0f, 0, 0, 0);
    // high still holds 512 from above, so reading 0 shows the count was written.
    G_DamageVolumes(&high);
    EXPECT_EQ(high, 0);
}
}  // namespace
