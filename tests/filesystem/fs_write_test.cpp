// Writing below the home path.
#include "filesystem/fs_local.h"

#include "tests/support/fs_test_base.h"
#include "tests/support/server_process.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>

namespace
{
// Writes files through the file system and then looks at the disk directly for their contents,
// place and permission bits. Each test gets its own temporary home folder, which SetUp hands to
// the file system and TearDown removes. This helper returns -1 for a path it cannot read, which
// equals no real mode.
int ModeOf(const std::string &path)
{
    struct stat status;
    return stat(path.c_str(), &status) == 0 ? static_cast<int>(status.st_mode & 0777) : -1;
}

class FsWriteTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The folder must exist before the file system starts with it as home.
        home_ = MakeTempFolder("whome");
        ::testing::internal::CaptureStderr();
        TestFs_StartWithHome(home_);
        ::testing::internal::GetCapturedStderr();
    }
    void TearDown() override
    {
        // Shut down first, so the search path does not outlast the folder it refers to.
        FS_ShutdownSearchPath();
        RemoveTree(home_);
    }
    std::string home_;
};
}  // namespace

TEST_F(FsWriteTest, WholeFilesGoBelowTheHomeGameFolderPrivately)
{
    EXPECT_TRUE(FS_WriteFile("a/b/c.cfg", "contents", 8));
    EXPECT_EQ(ReadWholeFile(home_ + "/main/a/b/c.cfg"), "contents");
    EXPECT_EQ(ModeOf(home_ + "/main/a/b/c.cfg"), 0600);
    EXPECT_EQ(ModeOf(home_ + "/main/a/b"), 0700);
    // The named folder lies beside "main", not inside it.
    EXPECT_TRUE(FS_WriteFileToDir("p.cfg", "players", "x", 1));
    EXPECT_EQ(ReadWholeFile(home_ + "/players/p.cfg"), "x");
    // What was written is found again through the search path.
    EXPECT_EQ(FS_ReadFile("a/b/c.cfg", nullptr), 8);
}

TEST_F(FsWriteTest, RelativePathsAreRefused)
{
    for (const char *name : {"x/../y.cfg", "../escape.cfg", "a::b.cfg"})
    {
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(FS_FOpenFileWrite(name), 0) << name;
        EXPECT_EQ(FS_FOpenFileAppend(name), 0) << name;
        EXPECT_FALSE(FS_WriteFile(name, "x", 1)) << name;
        std::string printed = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(printed.find("WARNING: refusing to create relative path"), std::string::npos) << printed;
    }
    // These are the places where the first two names would have ended up had their ".." been
    // followed.
    EXPECT_FALSE(FS_OSPathExists((home_ + "/main/y.cfg").c_str()));
    EXPECT_FALSE(FS_OSPathExists((home_ + "/escape.cfg").c_str()));
}

TEST_F(FsWriteTest, OpenTruncateAppendAndFormat)
{
    FileHandle first = FS_FOpenFileWrite("log.txt");
    ASSERT_NE(first, 0);
    EXPECT_EQ(FS_WriteBuffer("12345", 5, first), 5);
    // Without the flush the five bytes might still sit in the buffer, and an empty file below
    // would not prove that the second open cut it.
    FS_HandleFlush(first);
    FileHandle second = FS_FOpenFileWrite("log.txt");  // a second open truncates
    ASSERT_NE(second, 0);
    EXPECT_NE(second, first);
    EXPECT_EQ(ReadWholeFile(home_ + "/main/log.txt"), "");
    FS_CloseHandle(first);
    FS_CloseHandle(second);

    FileHandle append = FS_FOpenFileAppend("log.txt");
    ASSERT_NE(append, 0);
    FS_FormatToFile(append, "%s %i\n", "line", 1);
    std::string longText(5000, 'L');
    FS_FormatToFile(append, "%s", longText.c_str());
    FS_CloseHandle(append);
    // Long texts are written whole, never cut.
    EXPECT_EQ(ReadWholeFile(home_ + "/main/log.txt"), "line 1\n" + longText);
    // Handle 0 means no file: nothing is written and the count is 0.
    EXPECT_EQ(FS_WriteBuffer("x", 1, 0), 0);
    EXPECT_EQ(ModeOf(home_ + "/main/log.txt"), 0600);
}
