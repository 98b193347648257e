// Files addressed below the home path: overwriting, renaming, deleting and
// testing files, and the operations that bypass the search path.
#include "filesystem/fs_local.h"

#include "tests/support/error_capture.h"
#include "tests/support/fs_test_base.h"
#include "tests/support/server_process.h"
#include "universal/dvar.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>

namespace
{
// Sets up a base path with one packed and one loose file, and a further folder that a test can use
// as the CD path. The tests write through the file system and then read the result straight from
// disk, which shows the real folder a file ended up in.
class FsHomeTest : public FsTestBase
{
protected:
    FsHomeTest() : FsTestBase("h") {}

    void SetUp() override
    {
        FsTestBase::SetUp();
        cd_ = MakeTempFolder("hcd");
        ASSERT_TRUE(TestFs_WriteMinimalBase(base_, {{"packed.cfg", "in the archive"}}));
        WriteWholeFile(base_ + "/main/loose.cfg", "base copy");
        Start();
        // Kept as a string of its own, because the dvar is assigned a new value during a test and
        // TearDown needs the old one.
        savedCdPath_ = Dvar_LookupString("fs_cdpath");
    }

    void TearDown() override
    {
        // Dvars outlive a single test, so the old path is put back before the folder it named is
        // removed.
        Dvar_AssignStringByName("fs_cdpath", savedCdPath_.c_str());
        FsTestBase::TearDown();
        RemoveTree(cd_);
    }

    // Reads exactly the given length and closes the handle, so a handle can be passed here just
    // once.
    static std::string ReadHandle(FileHandle handle, int length)
    {
        std::string text(static_cast<size_t>(length), '\0');
        EXPECT_EQ(FS_Read(text.data(), length, handle), length);
        FS_CloseHandle(handle);
        return text;
    }

    std::string cd_;
    std::string savedCdPath_;
};
}  // namespace

TEST_F(FsHomeTest, OverwritingAFileOfTheBasePathWritesItsHomeCopy)
{
    // The name is looked up first, because only a file that already exists loose can be
    // overwritten. The handle returned belongs to a copy below the home path.
    FileHandle handle = FS_FOpenFileOverWrite("loose.cfg");
    ASSERT_NE(handle, 0);
    EXPECT_EQ(FS_WriteBuffer("new", 3, handle), 3);
    FS_CloseHandle(handle);
    // The base path is never written; the home copy comes first in the search.
    EXPECT_EQ(ReadWholeFile(base_ + "/main/loose.cfg"), "base copy");
    EXPECT_EQ(ReadWholeFile(home_ + "/main/loose.cfg"), "new");
    EXPECT_EQ(ReadText("loose.cfg"), "new");

    // A second overwrite replaces the home copy in place.
    handle = FS_FOpenFileOverWrite("loose.cfg");
    ASSERT_NE(handle, 0);
    EXPECT_EQ(FS_WriteBuffer("v2", 2, handle), 2);
    FS_CloseHandle(handle);
    // "v2" is shorter than "new", so a file that was not cut to zero length would read "v2w".
    EXPECT_EQ(ReadWholeFile(home_ + "/main/loose.cfg"), "v2");

    // Three different reasons, one error: packed.cfg exists only in the archive, absent.cfg
    // nowhere, and the last name climbs out of its folder.
    for (const char *name : {"packed.cfg", "absent.cfg", "../main/loose.cfg"})
    {
        CapturedError error = Test_CaptureError([&] { FS_FOpenFileOverWrite(name); });
        EXPECT_TRUE(error.raised) << name;
        EXPECT_EQ(error.level, ERR_DROP);
        EXPECT_EQ(error.message, "FS_FOpenFileOverWrite: Failed to open " + std::string(name) +
                                     " for writing.  It either does not exist or is in a zqd file.");
    }
}

TEST_F(FsHomeTest, LooseFilesAreFoundInFolderEntriesOnly)
{
    char osPath[FS_OS_PATH_SIZE];
    EXPECT_EQ(FS_FindLooseFile("loose.cfg", osPath), 0);
    EXPECT_EQ(std::string(osPath), base_ + "/main/loose.cfg");
    // Gives the path from the game folder on, without the base path, and null where the other
    // function gives -1.
    EXPECT_STREQ(FS_FindLooseFileFolder("loose.cfg"), "main/loose.cfg");
    // The file exists, but in the archive, and these lookups pass over archives.
    EXPECT_EQ(FS_FindLooseFile("packed.cfg", osPath), -1);
    EXPECT_EQ(FS_FindLooseFileFolder("packed.cfg"), nullptr);
    EXPECT_EQ(FS_FindLooseFile("../main/loose.cfg", osPath), -1);
}

TEST_F(FsHomeTest, RenameRemoveAndExistenceBelowTheHomePath)
{
    ASSERT_TRUE(FS_WriteFile("a.txt", "A", 1));
    EXPECT_TRUE(FS_HomeFileExists("a.txt"));
    // Each name is followed by its folder, first for the source and then for the target, so a file
    // can move from main to players.
    FS_Rename("a.txt", "main", "moved/b.txt", "players");
    EXPECT_FALSE(FS_HomeFileExists("a.txt"));
    // The target folder did not exist: the file was copied there.
    EXPECT_EQ(ReadWholeFile(home_ + "/players/moved/b.txt"), "A");

    // Renaming onto an existing file replaces it.
    ASSERT_TRUE(FS_WriteFileToDir("c.txt", "players", "C", 1));
    EXPECT_TRUE(FS_Rename("c.txt", "players", "moved/b.txt", "players"));
    EXPECT_EQ(ReadWholeFile(home_ + "/players/moved/b.txt"), "C");

    // A target that can be neither replaced nor written (a folder that is
    // not empty) leaves the source where it was.
    ASSERT_TRUE(FS_WriteFileToDir("d.txt", "players", "D", 1));
    WriteWholeFile(home_ + "/players/full/inside.txt", "I");
    ::testing::internal::CaptureStderr();
    // The target is a folder with a file in it. Neither a rename nor a copy can put a file in its
    // place, and the source may be deleted only after one of them has worked.
    EXPECT_FALSE(FS_Rename("d.txt", "players", "full", "players"));
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(ReadWholeFile(home_ + "/players/d.txt"), "D");
    EXPECT_EQ(ReadWholeFile(home_ + "/players/full/inside.txt"), "I");

    EXPECT_TRUE(FS_RemoveHomeFile("moved/b.txt", "players"));
    // The file went with the first call, so removing it again reports failure, as does an empty
    // name.
    EXPECT_FALSE(FS_RemoveHomeFile("moved/b.txt", "players"));
    EXPECT_FALSE(FS_RemoveHomeFile("", "players"));
    ASSERT_TRUE(FS_WriteFile("g.txt", "G", 1));
    EXPECT_TRUE(FS_RemoveGameFile("g.txt"));
    EXPECT_FALSE(FS_HomeFileExists("g.txt"));

    // Names that climb out of the home path are refused and leave files alone.
    WriteWholeFile(base_ + "/victim.txt", "keep");
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(FS_RemoveHomeFile(("../../" + base_ + "/victim.txt").c_str(), "main"));
    FS_Rename("../../victim.txt", "main", "stolen.txt", "main");
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(ReadWholeFile(base_ + "/victim.txt"), "keep");

    ASSERT_TRUE(FS_WriteFile("r.txt", "R", 1));
    std::string path = home_ + "/main/r.txt";
    // The flag works the other way round from the name: true takes the owner's read permission
    // away and false gives it back. 0400 is that permission bit, and stat can still look at a file
    // that may not be read.
    EXPECT_TRUE(FS_SetOwnerReadBit("r.txt", true));
    struct stat status;
    ASSERT_EQ(stat(path.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0400, 0u);
    EXPECT_TRUE(FS_SetOwnerReadBit("r.txt", false));
    ASSERT_EQ(stat(path.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0400, 0400u);
    EXPECT_FALSE(FS_SetOwnerReadBit("none.txt", false));
}

TEST_F(FsHomeTest, DirectPathsBelowTheHomeBaseAndCdPaths)
{
    // These names start at the root of each path, without main, and the file system's search path
    // plays no part.
    WriteWholeFile(cd_ + "/only/cd.txt", "from cd");
    WriteWholeFile(base_ + "/both/x.txt", "from base");
    WriteWholeFile(home_ + "/both/x.txt", "from home!");
    // Assigned after Start and still honoured by the next open, so the CD path is looked up when a
    // file is opened.
    Dvar_AssignStringByName("fs_cdpath", cd_.c_str());

    FileHandle handle = -1;
    int length = FS_SV_FOpenFileRead("only/cd.txt", &handle);
    ASSERT_NE(handle, 0);
    EXPECT_EQ(ReadHandle(handle, length), "from cd");
    // The file is in both home and base, and home wins. The texts have 10 and 9 characters, so the
    // length would also give away the wrong file.
    length = FS_SV_FOpenFileRead("both/x.txt", &handle);
    ASSERT_NE(handle, 0);
    EXPECT_EQ(ReadHandle(handle, length), "from home!");

    // Missing files, folders and names that climb out are not opened.
    WriteWholeFile(home_ + "/secret.txt", "s");
    for (const char *name : {"none.txt", "both", "", "../hhome/secret.txt", "only/../../secret.txt"})
    {
        // Here a failed open returns 0, the same as the length of an empty file, so callers must
        // test the handle to tell the two apart.
        EXPECT_EQ(FS_SV_FOpenFileRead(name, &handle), 0) << name;
        EXPECT_EQ(handle, 0) << name;
    }

    // Nothing in this test made the sv folder before, so opening for writing creates it.
    handle = FS_SV_FOpenFileWrite("sv/out.txt");
    ASSERT_NE(handle, 0);
    EXPECT_EQ(FS_WriteBuffer("out", 3, handle), 3);
    FS_CloseHandle(handle);
    EXPECT_EQ(ReadWholeFile(home_ + "/sv/out.txt"), "out");
    EXPECT_TRUE(FS_SV_FileExists("sv/out.txt"));
    FS_SV_Rename("sv/out.txt", "sv/renamed.txt");
    EXPECT_FALSE(FS_SV_FileExists("sv/out.txt"));
    EXPECT_EQ(ReadWholeFile(home_ + "/sv/renamed.txt"), "out");
    ::testing::internal::CaptureStderr();
    // For writing, the handle itself is the result, and 0 tells that a name leading out of the
    // home path was refused.
    EXPECT_EQ(FS_SV_FOpenFileWrite("../escape.txt"), 0);
    ::testing::internal::GetCapturedStderr();
}
