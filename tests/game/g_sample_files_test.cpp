// What the game start reads from the sample installation: the bullet
// penetration table, the hit-location damage table and the default weapon,
// each through its own loader, from the loose files of the archive and from
// the zones.
#include "tests/sample/sample_install.h"
#include "universal/com_startup.h"

#include "database/db_records.h"
#include "game/g_combat_local.h"
#include "playersim/playersim.h"
#include "universal/com_gamedata.h"
#include "universal/com_memory.h"
#include "universal/physicalmemory.h"

#include <cstring>

namespace
{
// Runs the loads of a game start in their order, penetration table, hit-location table, default
// weapon, once per parameter value: false reads loose files, true reads the start-up zones. SetUp
// puts the global weapon table aside and clears the hunk, the test body switches to zones before
// the first load when asked to, and TearDown puts the globals back. The weapon table, the level
// and the hunk are shared by the whole process, so each step of SetUp needs its counterpart in
// TearDown.
class SampleWeapons : public SampleInstallTest, public ::testing::WithParamInterface<bool>
{
protected:
    SampleWeapons() : SampleInstallTest("sampleweapons") {}

    void SetUp() override
    {
        SampleInstallTest::SetUp();
        if (HasFatalFailure())
            return;
        // Only the count and the pointers are copied, not the weapons they point to. Both are
        // taken before the count is zeroed.
        savedCount_ = bg_weaponDefCount;
        std::memcpy(savedDefs_, bg_weaponDefs, sizeof(savedDefs_));
        bg_weaponDefCount = 0;
        Test_UseFastFile(true);
        // The hunk is created only when it has no base yet, so a later test of the same process
        // reuses it and just clears it.
        if (!com_hunk.base)
            Hunk_CreateMain();
        Hunk_ClearAll();
        Test_UseFastFile(false);
        BG_ClearBulletPenetrationTable();
    }
    void TearDown() override
    {
        BG_ClearBulletPenetrationTable();
        Com_SetWeaponDefsOwner(0);
        std::memcpy(bg_weaponDefs, savedDefs_, sizeof(savedDefs_));
        bg_weaponDefCount = savedCount_;
        // Also drops the initializing flag and the dirty flags the test body leaves set.
        std::memset(&level, 0, sizeof(level));
        SampleInstallTest::TearDown();
    }

    // With zones: the start-up zones, as the start-up loads them.
    void UseZones()
    {
        Sys_SetInstallDirectory(install.c_str());
        PMem_Startup();
        Test_UseFastFile(true);
        PrintCapture quiet;
        const CapturedError error = Test_CaptureError([&] { Com_LoadStartupZones(); });
        ASSERT_FALSE(error.raised) << error.message;
    }

    WeaponDef *savedDefs_[MAX_WEAPON_DEFS]{};
    uint32_t savedCount_ = 0;
};
}  // namespace

TEST_P(SampleWeapons, TheGameStartLoadsTheTablesAndTheDefaultWeapon)
{
    const bool zones = GetParam();
    if (zones)
    {
        UseZones();
        // An ASSERT inside UseZones returns from that helper alone, so the test has to look for
        // the failure itself.
        if (HasFatalFailure())
            return;
    }
    SCOPED_TRACE(zones ? "zones" : "loose files");

    PrintCapture quiet;
    CapturedError error = Test_CaptureError([] { BG_LoadBulletPenetrationTable(); });
    ASSERT_FALSE(error.raised) << error.message;
    WeaponDef probe{};
    // The rows vary one key at a time: types 1 and 2 differ on surface 21 (4 and 8), and type 3
    // differs between surfaces 13 and 7 (1.5 and 18).
    const struct
    {
        int penetrateType;
        int surface;
        float depth;
    } depths[] = {{1, 21, 4.0f}, {2, 21, 8.0f}, {3, 13, 1.5f}, {3, 7, 18.0f}};
    for (const auto &d : depths)
    {
        probe.penetrateType = d.penetrateType;
        EXPECT_FLOAT_EQ(BG_PenetrationDepthForSurface(&probe, d.surface), d.depth)
            << d.penetrateType << " " << d.surface;
    }

    error = Test_CaptureError([] { G_LoadLocationDamageTable(); });
    ASSERT_FALSE(error.raised) << error.message;
    EXPECT_FLOAT_EQ(locDamageTable[2], 3.0f);   // head
    EXPECT_FLOAT_EQ(locDamageTable[4], 1.2f);   // torso_upper
    EXPECT_FLOAT_EQ(locDamageTable[16], 0.6f);  // right_foot
    EXPECT_FLOAT_EQ(locDamageTable[HITLOC_GUN], 0.0f);

    level.initializing = 1;
    error = Test_CaptureError([] { G_SetupWeaponDef(); });
    ASSERT_FALSE(error.raised) << error.message;
    // Index 0 holds no loaded weapon: with a count of 1 the default weapon sits at index 1.
    ASSERT_EQ(bg_weaponDefCount, 1u);
    ASSERT_NE(bg_weaponDefs[1], nullptr);
    EXPECT_STREQ(bg_weaponDefs[1]->name, "defaultweapon_mp");
    if (!zones)
    {
        EXPECT_STREQ(bg_weaponDefs[1]->displayName, "Default Weapon");
        EXPECT_EQ(bg_weaponDefs[1]->clipSize, 10);
        EXPECT_EQ(bg_weaponDefs[1]->fireTime, 200);
        EXPECT_STREQ(bg_weaponDefs[1]->ammoName, "defaultweapon");
    }
    // Asking for the loaded name must give index 1 again, not a second entry.
    EXPECT_EQ(G_FindOrRegisterWeapon("defaultweapon_mp"), 1);
    EXPECT_EQ(itemRegistered[1], 1);
    EXPECT_EQ(level.weaponListDirty, 1);
    EXPECT_EQ(level.weaponBitsDirty, 1);
    EXPECT_EQ(Com_WeaponDefsOwner(), WEAPON_DEFS_OWNER_GAME);
}

INSTANTIATE_TEST_SUITE_P(LooseFilesAndZones, SampleWeapons, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &info) {
                             return info.param ? "Zones" : "LooseFiles";
                         });
