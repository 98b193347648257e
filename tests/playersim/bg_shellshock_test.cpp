// Shellshock files: complete and incomplete files, the default fallback,
// refused names, and the records built from the shock variables; and the
// wind.
#include "tests/playersim/pm_test_support.h"
#include "tests/support/fs_test_base.h"
#include "tests/support/print_capture.h"

#include <string>
#include <vector>

namespace
{
// The loader refuses a file in which a variable is missing, so this list has to hold every name it
// asks for. A new shock variable must be added here too, or the tests that expect a load to
// succeed will fail.
const char *const kShockNames[] = {
    "bg_shock_screenType",
    "bg_shock_screenBlurBlendTime",
    "bg_shock_screenBlurBlendFadeTime",
    "bg_shock_screenFlashWhiteFadeTime",
    "bg_shock_screenFlashShotFadeTime",
    "bg_shock_viewKickPeriod",
    "bg_shock_viewKickRadius",
    "bg_shock_viewKickFadeTime",
    "bg_shock_soundLoop",
    "bg_shock_soundLoopSilent",
    "bg_shock_soundEnd",
    "bg_shock_soundEndAbort",
    "bg_shock_sound",
    "bg_shock_soundFadeInTime",
    "bg_shock_soundFadeOutTime",
    "bg_shock_soundLoopFadeTime",
    "bg_shock_soundLoopEndDelay",
    "bg_shock_soundRoomType",
    "bg_shock_soundDryLevel",
    "bg_shock_soundWetLevel",
    "bg_shock_soundModEndDelay",
    "bg_shock_lookControl",
    "bg_shock_lookControl_maxpitchspeed",
    "bg_shock_lookControl_maxyawspeed",
    "bg_shock_lookControl_mousesensitivityscale",
    "bg_shock_lookControl_fadeTime",
    "bg_shock_movement",
};

// A shock file naming every variable, with its values; skip leaves one out.
std::string ShockFile(const char *skip = nullptr, bool capitals = false)
{
    std::string text;
    for (const char *name : kShockNames)
    {
        if (skip && std::string(name) == skip)
            continue;
        std::string line = name;
        // Only the name is put in capitals; the value keeps its case. The cast to unsigned char is
        // needed because toupper is undefined for negative values.
        if (capitals)
            for (char &c : line)
                c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        // The value is chosen by the original name, so a file in capitals gets the same values.
        // Names starting with "bg_shock_sound" that are not times, levels or delays get an alias
        // made from what follows those 14 characters: bg_shock_soundRoomType becomes
        // "alias_RoomType". bg_shock_sound itself keeps the plain 1.
        const std::string lower = name;
        std::string value = "1";
        if (lower == "bg_shock_screenType")
            value = "flashed";
        else if (lower == "bg_shock_screenBlurBlendTime")
            value = "0.4";
        else if (lower == "bg_shock_soundLoopEndDelay")
            value = "-3";
        else if (lower == "bg_shock_viewKickPeriod")
            value = "0.75";
        else if (lower.find("bg_shock_sound") == 0 && lower != "bg_shock_sound" &&
                 lower.find("Time") == std::string::npos && lower.find("Level") == std::string::npos &&
                 lower.find("Delay") == std::string::npos)
            value = "\"alias_" + lower.substr(14) + "\"";
        text += line + " " + value + "\n";
    }
    return text;
}

class ShellshockTest : public FsTestBase
{
protected:
    ShellshockTest() : FsTestBase("shock") {}

    void SetUp() override
    {
        FsTestBase::SetUp();
        PmTest_RegisterDvars();
        Test_UseFastFile(false);
    }

    void StartWith(const std::vector<ZipTestMember> &members)
    {
        // The files are written before Start. A failed ASSERT leaves only this method, so the test
        // body would run on without Start having been called.
        ASSERT_TRUE(TestFs_WriteMinimalBase(base_, members));
        Start();
    }

    int Load(const char *name, std::string *printed)
    {
        // The capture must surround the load, and its text is fetched while it still exists.
        PrintCapture capture;
        const int result = BG_LoadShellshockFile(name);
        *printed = capture.Text();
        return result;
    }
};

TEST_F(ShellshockTest, ACompleteFileLoadsAndFillsTheRecord)
{
    StartWith({{"shock/blast.shock", ShockFile()}});
    std::string printed;
    EXPECT_EQ(Load("blast", &printed), 1) << printed;
    ShellshockParams *params = BG_ShellshockRecord(3);
    // Loading only sets the shock variables; the record is filled from them here, so the load has
    // to come first.
    BG_ParseShellshockParams(params);
    EXPECT_EQ(params->screenType, 1);
    // Seconds in the file become milliseconds in the record: 0.4 gives 400 and -3 gives -3000, so
    // a delay may be negative. The view kick period is stored as a rate per millisecond, 0.001 /
    // 0.75.
    EXPECT_EQ(params->screenBlurBlendTime, 400);
    EXPECT_EQ(params->screenBlurFadeTime, 1000);
    EXPECT_EQ(params->soundLoopEndDelay, -3000);
    EXPECT_FLOAT_EQ(params->viewKickRate, 0.001f / 0.75f);
    EXPECT_EQ(params->screenFixedTime, 3000);
    EXPECT_EQ(params->movement, 1);
    EXPECT_STREQ(params->soundRoomType, "alias_RoomType");
    // An index outside the table gives record 0 and not null, so whoever writes through it changes
    // that record.
    EXPECT_EQ(BG_ShellshockRecord(99), BG_ShellshockRecord(0));
}

TEST_F(ShellshockTest, NamesMatchIgnoringCase)
{
    StartWith({{"shock/caps.shock", ShockFile(nullptr, true)}});
    std::string printed;
    EXPECT_EQ(Load("caps", &printed), 1) << printed;
}

TEST_F(ShellshockTest, AFileThatLeavesAVariableOutFails)
{
    StartWith({{"shock/short.shock", ShockFile("bg_shock_movement")}});
    std::string printed;
    EXPECT_EQ(Load("short", &printed), 0);
    EXPECT_NE(printed.find("ERROR: the following dvars were not specified in file 'shock/short.shock'\n"),
              std::string::npos)
        << printed;
    // Each missing variable is listed by name after the error line. No default shock exists here
    // that could turn the result into 1.
    EXPECT_NE(printed.find("  bg_shock_movement\n"), std::string::npos) << printed;
}

TEST_F(ShellshockTest, AMissingFileFallsBackToTheDefaultShock)
{
    StartWith({{"shock/default.shock", ShockFile()}});
    std::string printed;
    // The result is 1 although the file asked for does not exist; only the printed line tells the
    // difference.
    EXPECT_EQ(Load("missing", &printed), 1);
    EXPECT_NE(printed.find("couldn't open 'shock/missing.shock'.\n"), std::string::npos) << printed;
}

TEST_F(ShellshockTest, WithoutADefaultShockTheLoadFails)
{
    StartWith({});
    std::string printed;
    EXPECT_EQ(Load("missing", &printed), 0);
    EXPECT_NE(printed.find("couldn't open 'shock/default.shock'. This is a default shock file that you should have.\n"),
              std::string::npos)
        << printed;
}

TEST_F(ShellshockTest, UnsafeOrTooLongNamesAreRefusedWithoutAFallback)
{
    // The default shock is present and would load, so a result of 0 shows that a refused name does
    // not fall back to it. The missing "couldn't open" shows that the refusal comes before any
    // attempt to open a file.
    StartWith({{"shock/default.shock", ShockFile()}});
    // 64 characters is the shortest length refused, as the 63 tried at the end are still accepted.
    const std::string longName(64, 'a');
    const struct
    {
        std::string name;
        const char *message;
    } cases[] = {
        {"../default", "invalid shellshock name"},
        {"/etc/default", "invalid shellshock name"},
        {"sub\\default", "invalid shellshock name"},
        {"c:default", "invalid shellshock name"},
        {longName, "filename too long"},
    };
    for (const auto &c : cases)
    {
        std::string printed;
        EXPECT_EQ(Load(c.name.c_str(), &printed), 0) << c.name;
        EXPECT_NE(printed.find(c.message), std::string::npos) << printed;
        EXPECT_EQ(printed.find("couldn't open"), std::string::npos) << printed;
    }
    // 63 characters fit: the missing file falls back to the default.
    std::string printed;
    EXPECT_EQ(Load(std::string(63, 'a').c_str(), &printed), 1) << printed;
}

TEST(BgWindTest, SamplesStayZeroWithoutAnInitialisation)
{
    PmTest_RegisterDvars();
    for (int i = 0; i < WIND_SAMPLE_COUNT; i++)
    {
        // Starting from 9 shows that the zeros are written by the call and not merely left over.
        float vector[3] = {9, 9, 9};
        BG_WindSampleVector(i, vector);
        EXPECT_EQ(vector[0], 0.0f);
        EXPECT_EQ(vector[1], 0.0f);
        EXPECT_EQ(vector[2], 0.0f);
    }
    float global[3];
    BG_GetGlobalWindVector(global);
    // The global vector does not share the zeros of the samples: registering the variables is
    // enough to give it (1, 0, 0).
    EXPECT_EQ(global[0], 1.0f);
    EXPECT_EQ(global[1], 0.0f);
    EXPECT_FLOAT_EQ(wind_global_vector->domain.value.min, -1000.0f);
    EXPECT_FLOAT_EQ(wind_global_vector->domain.value.max, 1000.0f);
}
}  // namespace
