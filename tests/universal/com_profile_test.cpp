// Player profiles: the start-up activation from "profiles/active.txt", the
// path builders, selecting, creating and deleting profiles, the dvar text
// replacement, and a real server run whose profile configuration executes.
#include "universal/com_profile.h"

#include "tests/support/error_capture.h"
#include "tests/support/fs_test_base.h"
#include "tests/support/print_capture.h"
#include "tests/support/server_process.h"
#include "universal/cmd.h"
#include "universal/dvar.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>

namespace
{
bool IsFolder(const std::string &path)
{
    struct stat info;
    // The order matters: when stat fails, for example on a missing path, info is not filled in and
    // must not be read.
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Uses two separate folders. The tests place prepared profiles and active.txt below the base path,
// while what the code under test creates or records is looked for below the home path, so the two
// cannot be confused.
class ProfileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TestCore_DeclarePrintDvars();
        Cbuf_Startup();
        // Commands stay registered for the whole process, so the start-up runs only for the first
        // test that finds "exec" missing.
        if (!Cmd_FindCommand("exec"))
            Cmd_Startup();
        base_ = MakeTempFolder("profbase");
        home_ = MakeTempFolder("profhome");
        ASSERT_TRUE(TestFs_WriteMinimalBase(base_));
        PrintCapture quiet;
        TestFs_Start(base_, home_);
    }

    void TearDown() override
    {
        // The dvar outlives the test, so an active profile would carry over into the next one. The
        // pointer is null as long as no profile start-up has run.
        if (com_playerProfile)
            Dvar_AssignFromString(com_playerProfile, "");
        RemoveTree(base_);
        RemoveTree(home_);
    }

    // A profile folder below the base path's "players" folder.
    void MakeProfile(const std::string &name, const std::string &config = "")
    {
        std::string folder = base_ + "/players/profiles/" + name;
        // The file is written even when the text is empty, because writing it is the only step
        // here that brings the folder into being.
        WriteWholeFile(folder + "/config_mp.cfg", config);
    }

    void WriteActive(const std::string &text) { WriteWholeFile(base_ + "/players/profiles/active.txt", text); }

    std::string RunStartup()
    {
        PrintCapture capture;
        Com_ProfileStartup(0);
        return capture.Text();
    }

    std::string base_;
    std::string home_;
};
}  // namespace

TEST_F(ProfileTest, StartupActivatesTheNamedProfileUnderItsFoldersName)
{
    // The name in active.txt differs in case from the folder: the dvar
    // keeps the name as the file writes it, while the configuration and every
    // path come from the folder under its own name.
    MakeProfile("ranger", "set proftest_ranger ran\n");
    // The blanks and the line break around the name are not part of it: the dvar is expected to
    // hold just "Ranger".
    WriteActive("  Ranger \n");
    RunStartup();
    ASSERT_NE(com_playerProfile, nullptr);
    EXPECT_STREQ(com_playerProfile->current.string, "Ranger");
    EXPECT_STREQ(Dvar_LookupString("proftest_ranger"), "ran");
    char path[128];
    Com_BuildProfilePath(path, sizeof(path), "%s", "config_mp.cfg");
    EXPECT_STREQ(path, "profiles/ranger/config_mp.cfg");
    EXPECT_TRUE(Com_HasPlayerProfile());
    EXPECT_TRUE(com_playerProfile->flags & DVAR_FLAG_READ_ONLY);

    const DvarRecord *chosen = Dvar_Lookup("ui_playerProfileAlreadyChosen");
    ASSERT_NE(chosen, nullptr);
    // The current value is 0 although the reset value is 1, so resetting this dvar would change
    // it.
    EXPECT_EQ(chosen->current.integer, 0);
    EXPECT_EQ(chosen->resetValue.integer, 1);
}

TEST_F(ProfileTest, StartupRunsTheProfileConfiguration)
{
    MakeProfile("Scout", "set proftest_marker scouting\n");
    WriteActive("Scout");
    const std::string printed = RunStartup();
    EXPECT_STREQ(com_playerProfile->current.string, "Scout");
    EXPECT_STREQ(Dvar_LookupString("proftest_marker"), "scouting") << printed;
}

TEST_F(ProfileTest, StartupWithoutAUsableProfileLeavesNoneActive)
{
    MakeProfile("ranger", "set proftest_unused 1\n");
    // Three ways to have no usable name: no active.txt at all, one with only white space, and one
    // that names a folder that does not exist.
    for (const char *active : {"", "   \n", "nobody\n"})
    {
        // The empty entry means that no file is written. It has to come first, because the file
        // from a later round stays in the base folder.
        if (active[0])
            WriteActive(active);
        RunStartup();
        EXPECT_STREQ(com_playerProfile->current.string, "") << "active.txt: '" << active << "'";
        EXPECT_FALSE(Com_HasPlayerProfile());
    }
    // The existing profile must not be used as a fallback. Its configuration would have created
    // this dvar, and the name is used nowhere else because dvars last for the whole process.
    EXPECT_EQ(Dvar_Lookup("proftest_unused"), nullptr);
}

TEST_F(ProfileTest, PathBuildersCutAtTheBuffer)
{
    RunStartup();
    // No folder called abc exists here, and the path then takes the name from the dvar as it
    // stands. The dvar is flagged read-only, but this call sets it all the same.
    Dvar_AssignFromString(com_playerProfile, "abc");
    char buffer[64];
    // "profiles/" has 9 characters, "abc/" 4 and the file name 13, which makes 26 without the
    // terminator.
    EXPECT_EQ(Com_BuildProfilePath(buffer, sizeof(buffer), "%s", "config_mp.cfg"), 26);
    EXPECT_STREQ(buffer, "profiles/abc/config_mp.cfg");

    char small[10];
    // A cut path returns the buffer size instead of a length: 10 bytes hold the 9 characters of
    // "profiles/" and the terminator. A result equal to the size thus tells the caller that the
    // path is incomplete.
    EXPECT_EQ(Com_BuildProfilePath(small, sizeof(small), "config_mp.cfg"), 10);
    EXPECT_STREQ(small, "profiles/");
    char fifteen[15];
    EXPECT_EQ(Com_BuildProfilePath(fifteen, sizeof(fifteen), "config_mp.cfg"), 15);
    EXPECT_STREQ(fifteen, "profiles/abc/c");

    EXPECT_EQ(Com_BuildNamedProfilePath(buffer, sizeof(buffer), "other", "stats_%d.dat", 3), 26);
    EXPECT_STREQ(buffer, "profiles/other/stats_3.dat");
}

TEST_F(ProfileTest, ProfilePathWithoutAProfileIsFatal)
{
    // Without an active.txt the start-up leaves no profile active, which is the state the fatal
    // message needs.
    RunStartup();
    EXPECT_EXIT(
        {
            char buffer[64];
            Com_BuildProfilePath(buffer, sizeof(buffer), "config_mp.cfg");
        },
        ::testing::ExitedWithCode(1), "Tried to use a player profile before it was set.  This is probably a menu bug.");
}

TEST_F(ProfileTest, CreateAndDeleteProfiles)
{
    RunStartup();
    PrintCapture capture;
    EXPECT_TRUE(Com_CreateNewProfile("newbie"));
    EXPECT_TRUE(IsFolder(home_ + "/players/profiles/newbie"));
    EXPECT_TRUE(Com_ProfileExists("NEWBIE"));
    // The two calls differ for a name that exists in any letter case: both print that it does, but
    // this one still succeeds while Com_CreateNewProfile returns false.
    EXPECT_TRUE(Com_CreateProfile("Newbie"));
    EXPECT_FALSE(Com_CreateNewProfile("newbie"));
    EXPECT_TRUE(Com_CreateProfile("veteran"));
    std::string printed = capture.Text();
    EXPECT_NE(printed.find("Profile 'Newbie' already exists\n"), std::string::npos) << printed;
    EXPECT_NE(printed.find("Profile 'newbie' already exists\n"), std::string::npos) << printed;

    // Deleting another profile leaves the active one; deleting the active
    // one leaves none.
    Dvar_AssignFromString(com_playerProfile, "veteran");
    // Puts a file into the folder, so that the deletion has to remove contents and not just an
    // empty folder.
    WriteWholeFile(home_ + "/players/profiles/newbie/stats.dat", "x");
    EXPECT_TRUE(Com_DeleteProfile("NewBie"));  // the folder, whatever the case
    EXPECT_FALSE(IsFolder(home_ + "/players/profiles/newbie"));
    EXPECT_STREQ(com_playerProfile->current.string, "veteran");
    EXPECT_TRUE(Com_DeleteProfile("veteran"));
    EXPECT_STREQ(com_playerProfile->current.string, "");

    EXPECT_FALSE(Com_DeleteProfile("veteran"));
    EXPECT_FALSE(Com_DeleteProfile(""));
}

TEST_F(ProfileTest, SelectProfileSwitchesAndRecordsTheChoice)
{
    // Both configurations set the same dvar, so its value tells which one ran last.
    MakeProfile("alpha", "set proftest_select alpha\n");
    MakeProfile("bravo", "set proftest_select bravo\n");
    WriteActive("alpha");
    RunStartup();
    ASSERT_STREQ(com_playerProfile->current.string, "alpha");
    EXPECT_STREQ(Dvar_LookupString("proftest_select"), "alpha");

    // The active name in any letter case, an empty name and an unknown one
    // change nothing.
    const std::string activeFile = home_ + "/players/profiles/active.txt";
    {
        PrintCapture quiet;
        Com_SelectProfile(0, "ALPHA");
        Com_SelectProfile(0, "");
        Com_SelectProfile(0, "charlie");
    }
    EXPECT_STREQ(com_playerProfile->current.string, "alpha");
    // The start-up read the copy in the base folder. None of the three ignored choices may write a
    // name into the one below home, so it reads as empty here.
    EXPECT_EQ(ReadWholeFile(activeFile), "");

    {
        PrintCapture quiet;
        Com_SelectProfile(0, "bravo");
    }
    EXPECT_STREQ(com_playerProfile->current.string, "bravo");
    EXPECT_STREQ(Dvar_LookupString("proftest_select"), "bravo");
    // The name is written without a line break, and a new choice replaces the old text instead of
    // being added to it.
    EXPECT_EQ(ReadWholeFile(activeFile), "bravo");

    // A name typed in another case is kept as typed; the configuration and
    // the paths come from the folder under its own name.
    {
        PrintCapture quiet;
        Com_SelectProfile(0, "ALPHA");
    }
    EXPECT_STREQ(com_playerProfile->current.string, "ALPHA");
    EXPECT_STREQ(Dvar_LookupString("proftest_select"), "alpha");
    EXPECT_EQ(ReadWholeFile(activeFile), "ALPHA");
    char path[128];
    Com_BuildProfilePath(path, sizeof(path), "%s", "stats.dat");
    EXPECT_STREQ(path, "profiles/alpha/stats.dat");
    Cbuf_Startup();
}

TEST_F(ProfileTest, ReplaceInDvarString)
{
    struct Case
    {
        std::string value;
        const char *pattern;
        const char *replacement;
        std::string expected;
    };
    // "x" and 250 characters leave room for a replacement of 5, since 5 + 250 = 255. With 6 the
    // result would be 256, and the dvar keeps its old text rather than a cut one.
    const std::string long250(250, 'y');
    // All occurrences are replaced, an empty replacement removes the pattern, and a pattern that
    // is not found changes nothing.
    const Case cases[] = {
        {"one two one", "one", "three", "three two one"},
        {"one two", "four", "x", "one two"},
        {"abc", "b", "", "ac"},
        // 255 characters fit; one more is refused and leaves the text.
        {"x" + long250, "x", "zzzzz", "zzzzz" + long250},
        {"x" + long250, "x", "zzzzzz", "x" + long250},
    };
    for (const Case &c : cases)
    {
        Dvar_AssignStringByName("proftest_replace", c.value.c_str());
        PrintCapture quiet;
        Com_ReplaceInDvarString("proftest_replace", c.pattern, c.replacement);
        quiet.Text();
        EXPECT_EQ(std::string(Dvar_LookupString("proftest_replace")), c.expected) << c.value;
    }
    // A dvar that does not exist is not created.
    Com_ReplaceInDvarString("proftest_missing", "a", "b");
    EXPECT_EQ(Dvar_Lookup("proftest_missing"), nullptr);
}

TEST(ProfileProcess, ProfileConfigurationRunsAtStartup)
{
    std::string home = MakeTempFolder("profproc");
    // The server gets a single folder here, so the game files, active.txt and the profile all lie
    // below home.
    ASSERT_TRUE(TestFs_WriteMinimalBase(home));
    WriteWholeFile(home + "/players/profiles/active.txt", "Ranger\n");
    WriteWholeFile(home + "/players/profiles/Ranger/config_mp.cfg", "seta proftest_marker fromprofile\n");
    {
        ServerProcess server({}, home);
        // The commands are sent only after the initialisation message, so the answers show the
        // state that the start-up left behind.
        ASSERT_TRUE(server.WaitForStderr("--- Common Initialization Complete ---")) << server.Stderr();
        server.Send("com_playerProfile\nproftest_marker\n");
        // Typing a dvar's name prints its value, and the print puts ^7 after it, so that code is
        // not part of the profile name.
        EXPECT_TRUE(server.WaitForStderr("\"com_playerProfile\" is: \"Ranger^7\"")) << server.Stderr();
        EXPECT_TRUE(server.WaitForStderr("\"proftest_marker\" is: \"fromprofile^7\"")) << server.Stderr();
        EXPECT_NE(server.Stderr().find("profiles/Ranger/config_mp.cfg"), std::string::npos) << server.Stderr();
        server.Send("quit\n");
        EXPECT_EQ(server.Wait(), 0);
    }
    // The server object has gone out of scope by now, so its process no longer uses the folder
    // that is removed.
    RemoveTree(home);
}
