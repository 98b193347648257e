// The hit-location damage table: its defaults, a file that overrides some
// locations, values that keep their default, and the files that end the map.
#include "game/g_combat_local.h"

#include "database/db_records.h"
#include "playersim/bg_weapons.h"
#include "script/script.h"
#include "tests/support/error_capture.h"
#include "tests/support/fs_test_base.h"
#include "tests/support/print_capture.h"
#include "universal/math_vector.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
// The index is the hit location number, so the order must follow the HITLOC values. The tests
// below use bare indices into it: 2 is head, 4 is torso_upper, 18 is gun.
const char *const kLocationNames[HITLOC_COUNT] = {"none",
                                                  "helmet",
                                                  "head",
                                                  "neck",
                                                  "torso_upper",
                                                  "torso_lower",
                                                  "right_arm_upper",
                                                  "left_arm_upper",
                                                  "right_arm_lower",
                                                  "left_arm_lower",
                                                  "right_hand",
                                                  "left_hand",
                                                  "right_leg_upper",
                                                  "left_leg_upper",
                                                  "right_leg_lower",
                                                  "left_leg_lower",
                                                  "right_foot",
                                                  "left_foot",
                                                  "gun"};

class HitLocationTable : public FsTestBase
{
protected:
    HitLocationTable() : FsTestBase("hitloc") {}

    void SetUp() override
    {
        FsTestBase::SetUp();
        Test_UseFastFile(false);
    }

    // Starts the file system with the table file (none when text is null)
    // and loads it.
    CapturedError LoadWith(const char *text)
    {
        // Left empty when text is null. The base files are still written and the file system still
        // starts, so the table is the one thing absent in that case.
        std::vector<ZipTestMember> members;
        if (text)
            members.push_back({"info/mp_lochit_dmgtable", text});
        // EXPECT is used because gtest's ASSERT macros need a function that returns void. The
        // write has to come before Start, so that the file exists when the file system comes up.
        EXPECT_TRUE(TestFs_WriteMinimalBase(base_, members));
        Start();
        PrintCapture quiet;
        // A drop error is turned into a value with raised, level and message, so a failed load can
        // be checked instead of ending the test run.
        return Test_CaptureError([] { G_LoadLocationDamageTable(); });
    }
};
}  // namespace

TEST_F(HitLocationTable, DefaultsAreOneButTheGunAndTheNamesAreInterned)
{
    const CapturedError error = LoadWith("LOCDMGTABLE\n");
    ASSERT_FALSE(error.raised) << error.message;
    for (int i = 0; i < HITLOC_COUNT; i++)
    {
        EXPECT_FLOAT_EQ(locDamageTable[i], i == HITLOC_GUN ? 0.0f : 1.0f) << kLocationNames[i];
        // Checked with ASSERT because 0 stands for no string, and the next line looks the number
        // up as a string.
        ASSERT_NE(G_HitLocationNameString(i), 0u);
        EXPECT_STREQ(Scr_StringText(G_HitLocationNameString(i), 0), kLocationNames[i]);
    }
    // The two nearest numbers outside the range, one on each side, give 0 instead of reading past
    // the names.
    EXPECT_EQ(G_HitLocationNameString(-1), 0u);
    EXPECT_EQ(G_HitLocationNameString(HITLOC_COUNT), 0u);
}

TEST_F(HitLocationTable, TheFileSetsItsKeysAndMissingOrEmptyValuesKeepTheDefault)
{
    // Pairs are key, backslash, value. The two backslashes after neck enclose an empty value, so
    // neck stays at 1, and unknown_key with its 9 raises no error.
    const CapturedError error =
        LoadWith("LOCDMGTABLE\n\\head\\4\\torso_upper\\1.5\\neck\\\\gun\\0.25\\left_foot\\0.5\\unknown_key\\9");
    ASSERT_FALSE(error.raised) << error.message;
    const struct
    {
        int location;
        float multiplier;
    } cases[] = {{2, 4.0f}, {4, 1.5f}, {3, 1.0f}, {18, 0.25f}, {17, 0.5f}, {0, 1.0f}, {1, 1.0f}, {16, 1.0f}};
    for (const auto &c : cases)
        EXPECT_FLOAT_EQ(locDamageTable[c.location], c.multiplier) << kLocationNames[c.location];

    // A second start reads the table anew from its defaults.
    const CapturedError again = LoadWith("LOCDMGTABLE\\helmet\\2");
    ASSERT_FALSE(again.raised) << again.message;
    EXPECT_FLOAT_EQ(locDamageTable[1], 2.0f);
    // The first load set head to 4 and gun to 0.25. Both are back at 1 and 0 here, so nothing
    // carries over from one load to the next.
    EXPECT_FLOAT_EQ(locDamageTable[2], 1.0f);
    EXPECT_FLOAT_EQ(locDamageTable[HITLOC_GUN], 0.0f);
}

TEST_F(HitLocationTable, BadTablesAreDropErrors)
{
    const struct
    {
        const char *text;
        // Matched as a substring of the message. The first two rows pin the whole parse error; the
        // wrong header and the absent file need only mention the table.
        const char *expected;
    } cases[] = {
        // A multiplier that is no finite number cannot be used for damage.
        {"LOCDMGTABLE\\head\\nan", "Error parsing hitloc damage table info/mp_lochit_dmgtable\n"},
        {"LOCDMGTABLE\\torso_lower\\inf", "Error parsing hitloc damage table info/mp_lochit_dmgtable\n"},
        {"BULLET_PEN_TABLE\\head\\2", "hitloc damage table"},
        {nullptr, "hitloc damage table"},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.text ? c.text : "(no file)");
        const CapturedError error = LoadWith(c.text);
        EXPECT_TRUE(error.raised);
        EXPECT_EQ(error.level, ERR_DROP);
        EXPECT_NE(error.message.find(c.expected), std::string::npos) << error.message;
    }
}

// A bullet weapon brings its own multipliers; any other weapon, none, or one
// beyond the registry takes the level's table; a location outside the table
// scales by 1.
TEST(HitLocationMultiplier, ABulletWeaponsOwnElseTheTable)
{
    // This test has no fixture, so it saves the three globals it changes and puts them back at the
    // end. The checks between are EXPECTs, because a failing ASSERT would return before the
    // restore.
    const float savedHead = locDamageTable[2];
    WeaponDef *const savedDef = bg_weaponDefs[1];
    const uint32_t savedCount = bg_weaponDefCount;
    locDamageTable[2] = 3.0f;
    WeaponDef weapon{};
    // 5 for the weapon against 3 for the table shows which source supplied the result.
    weapon.locationDamageMultipliers[2] = 5.0f;
    bg_weaponDefs[1] = &weapon;
    // A count of 1 still admits weapon 1. In the rows, weapon 0 is none and weapon 2 lies beyond
    // the registry, and both fall back to the table's 3.
    bg_weaponDefCount = 1;
    const struct
    {
        int type;
        int weapon;
        int hitLoc;
        float multiplier;
    } rows[] = {{WEAPTYPE_BULLET, 1, 2, 5.0f},           {WEAPTYPE_GRENADE, 1, 2, 3.0f},
                {WEAPTYPE_PROJECTILE, 1, 2, 3.0f},       {WEAPTYPE_BULLET, 0, 2, 3.0f},
                {WEAPTYPE_BULLET, 2, 2, 3.0f},           {WEAPTYPE_BULLET, 1, -1, 1.0f},
                {WEAPTYPE_BULLET, 1, HITLOC_COUNT, 1.0f}};
    for (const auto &row : rows)
    {
        // The registry holds the address of this local, so the new type takes effect at once. That
        // is also why the old pointer must return before the function ends.
        weapon.weaponType = row.type;
        EXPECT_FLOAT_EQ(G_HitLocationMultiplier(row.hitLoc, row.weapon), row.multiplier)
            << row.type << " " << row.weapon << " " << row.hitLoc;
    }
    bg_weaponDefCount = savedCount;
    bg_weaponDefs[1] = savedDef;
    locDamageTable[2] = savedHead;
}

// The distance is to a brush model's box (0 inside) and to any other
// entity's origin, and it must be below the radius.
TEST(PointWithinEntityRadius, BrushModelsByTheirBoxOthersByTheirOrigin)
{
    gentity ent{};
    // The origin lies far from the box around zero, so measuring to the wrong one changes the
    // answer.
    const float far[3] = {1000.0f, 0.0f, 0.0f};
    Math_CopyVec3(far, ent.r.currentOrigin);
    const float absmin[3] = {-5.0f, -5.0f, -5.0f};
    const float absmax[3] = {5.0f, 5.0f, 5.0f};
    Math_CopyVec3(absmin, ent.r.absmin);
    Math_CopyVec3(absmax, ent.r.absmax);
    const float inside[3] = {1.0f, 2.0f, 3.0f};
    // The box ends at x = 5, so this point is 3 away and the squared distance is 9. A squared
    // radius of 9 fails and 9.01 passes.
    const float beside[3] = {8.0f, 0.0f, 0.0f};
    // It is 10 from the origin, 100 squared, but 985 from the box. With 100.01 it counts as within
    // only when the entity is no brush model.
    const float nearOrigin[3] = {990.0f, 0.0f, 0.0f};
    const struct
    {
        bool bmodel;
        const float *point;
        float radiusSquared;
        bool within;
    } rows[] = {{true, inside, 0.01f, true},        {true, inside, 0.0f, false},
                {true, beside, 9.0f, false},        {true, beside, 9.01f, true},
                {true, nearOrigin, 100.0f, false},  {false, nearOrigin, 100.0f, false},
                {false, nearOrigin, 100.01f, true}, {false, inside, 900.0f, false}};
    for (const auto &row : rows)
    {
        ent.r.bmodel = row.bmodel ? 1 : 0;
        EXPECT_EQ(G_PointWithinEntityRadius(row.point, row.radiusSquared, &ent), row.within)
            << row.bmodel << " " << row.point[0] << " " << row.radiusSquared;
    }
}
