// The hit-location damage table: its defaults, a file that overrides some
// locations, values that keep their default, and the files that end the map.
#include "game/g_local.h"

#include "script/script.h"
#include "tests/support/error_capture.h"
#include "tests/support/fs_test_base.h"
#include "tests/support/print_capture.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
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
        std::vector<ZipTestMember> members;
        if (text)
            members.push_back({"info/mp_lochit_dmgtable", text});
        EXPECT_TRUE(TestFs_WriteMinimalBase(base_, members));
        Start();
        PrintCapture quiet;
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
        ASSERT_NE(G_HitLocationNameString(i), 0u);
        EXPECT_STREQ(Scr_StringText(G_HitLocationNameString(i), 0), kLocationNames[i]);
    }
    EXPECT_EQ(G_HitLocationNameString(-1), 0u);
    EXPECT_EQ(G_HitLocationNameString(HITLOC_COUNT), 0u);
}

TEST_F(HitLocationTable, TheFileSetsItsKeysAndMissingOrEmptyValuesKeepTheDefault)
{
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
    EXPECT_FLOAT_EQ(locDamageTable[2], 1.0f);
    EXPECT_FLOAT_EQ(locDamageTable[HITLOC_GUN], 0.0f);
}

TEST_F(HitLocationTable, BadTablesAreDropErrors)
{
    const struct
    {
        const char *text;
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
