// The OS file wrappers and the OS path helpers.
#include "filesystem/fs_local.h"

#include "tests/support/server_process.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <sys/stat.h>

namespace
{
// Checks the thin layer between the file system and the OS: seeking, building paths, creating
// folders, copying and comparing files, and the text helpers for paths and archive name hashes.
// The tests need no running file system. Those that touch the disk work in a temporary folder of
// their own and remove it at the end, and the two helpers here look at the result through stat()
// rather than through the code under test. Calls that end the process are run with EXPECT_EXIT, in
// a child process.
bool IsDirectory(const std::string &path)
{
    struct stat status;
    return stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// Returns the permission bits alone, or -1 when the path cannot be examined, which equals no real
// mode and so fails a comparison.
int ModeOf(const std::string &path)
{
    struct stat status;
    return stat(path.c_str(), &status) == 0 ? static_cast<int>(status.st_mode & 0777) : -1;
}
}  // namespace

TEST(FsOs, SeekOriginsAndLength)
{
    std::string folder = MakeTempFolder("fsos");
    std::string path = folder + "/f.bin";
    WriteWholeFile(path, "0123456789abcdefghij");
    FILE *file = Sys_FileOpenRead(path.c_str());
    ASSERT_NE(file, nullptr);

    EXPECT_EQ(Sys_FileSeek(file, 10, FS_SEEK_SET), 0);
    // Asked from the middle of the file, so that a length found by seeking to the end would show
    // up in the position checked next.
    EXPECT_EQ(Sys_FileLength(file), 20);
    EXPECT_EQ(Sys_FileTell(file), 10);  // the length leaves the position alone
    EXPECT_EQ(Sys_FileSeek(file, 2, FS_SEEK_CUR), 0);
    EXPECT_EQ(Sys_FileTell(file), 12);
    EXPECT_EQ(Sys_FileSeek(file, 0, FS_SEEK_END), 0);
    EXPECT_EQ(Sys_FileTell(file), 20);
    EXPECT_EQ(Sys_FileSeek(file, 5, 3), 0);  // no such origin: nothing moves
    EXPECT_EQ(Sys_FileTell(file), 20);
    Sys_FileClose(file);
    RemoveTree(folder);
}

TEST(FsOs, BuildOSPathJoinsAndLimits)
{
    char out[FS_OS_PATH_SIZE];
    // Slashes at the ends of the parts are not doubled, backslashes are turned and inner runs are
    // collapsed.
    FS_BuildOSPath("/a/", "\\main\\", "x//y", out, 0);
    EXPECT_STREQ(out, "/a/main/x/y");
    FS_BuildOSPath("/b", "main", "", out, 0);
    // An empty name leaves the slash after the game folder in place.
    EXPECT_STREQ(out, "/b/main/");

    std::string base(100, 'b'), game(100, 'g');
    // 100 + 1 + 100 + 1 + 53 = 255 characters, the longest path accepted. One more in the name
    // makes 256.
    FS_BuildOSPath(base.c_str(), game.c_str(), std::string(53, 'n').c_str(), out, 1);
    EXPECT_EQ(std::strlen(out), 255u);
    FS_BuildOSPath(base.c_str(), game.c_str(), std::string(54, 'n').c_str(), out, 1);
    // The last argument chooses what a too long path does: 1 gives an empty string to the caller,
    // 0 ends the process with an error.
    EXPECT_STREQ(out, "");
    EXPECT_EXIT(FS_BuildOSPath(base.c_str(), game.c_str(), std::string(54, 'n').c_str(), out, 0),
                ::testing::ExitedWithCode(1), "FS_BuildOSPath: os path length exceeded");
}

TEST(FsOs, MakeParentDirsCreatesPrivateFoldersAndRefusesRelativePaths)
{
    std::string root = MakeTempFolder("fsdirs");
    std::string h = root + "/h";
    // Not even h exists yet, so the whole chain of folders is created. The last component is taken
    // as a file name and not created.
    EXPECT_EQ(FS_MakeParentDirs((h + "/main/a/b.cfg").c_str()), 0);
    EXPECT_TRUE(IsDirectory(h + "/main/a"));
    EXPECT_FALSE(IsDirectory(h + "/main/a/b.cfg"));
    EXPECT_EQ(ModeOf(h + "/main/a"), 0700);

    ::testing::internal::CaptureStderr();
    // Refusal is reported by returning 1. Both ".." and "::" in a path count as relative.
    EXPECT_EQ(FS_MakeParentDirs((h + "/../x/y").c_str()), 1);
    EXPECT_EQ(FS_MakeParentDirs((h + "/a::b/y").c_str()), 1);
    std::string printed = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(printed.find("WARNING: refusing to create relative path"), std::string::npos);
    // Where the ".." path would have led: nothing was created outside h.
    EXPECT_FALSE(IsDirectory(root + "/x"));
    RemoveTree(root);
}

TEST(FsOs, CopyAndCompareFiles)
{
    std::string root = MakeTempFolder("fscopy");
    std::string from = root + "/from.txt", to = root + "/deep/er/to.txt";
    WriteWholeFile(from, "copied contents");
    // The folders deep/er do not exist beforehand, so the copy creates them.
    EXPECT_TRUE(FS_CopyFile(from.c_str(), to.c_str()));
    EXPECT_EQ(ReadWholeFile(to), "copied contents");
    // A newly created copy is readable and writable by its owner only.
    EXPECT_EQ(ModeOf(to), 0600);
    EXPECT_TRUE(FS_FileCompare(from.c_str(), to.c_str()));
    // Same length with a different last byte, so comparing sizes would not be enough.
    WriteWholeFile(to, "copied contentz");
    EXPECT_FALSE(FS_FileCompare(from.c_str(), to.c_str()));
    EXPECT_FALSE(FS_FileCompare(from.c_str(), (root + "/none").c_str()));
    EXPECT_FALSE(FS_CopyFile((root + "/none").c_str(), (root + "/other").c_str()));
    // A missing source must not leave an empty destination behind.
    EXPECT_FALSE(FS_OSPathExists((root + "/other").c_str()));
    EXPECT_EQ(FS_RemoveOSPath(to.c_str()), 0);
    EXPECT_FALSE(FS_OSPathExists(to.c_str()));
    RemoveTree(root);
}

// A copy that cannot be made says so and leaves both sides as they were: a
// folder as the source (it opens, but gives no bytes) or as the destination.
// A replaced file keeps its mode, and no temporary file stays behind.
TEST(FsOs, ACopyThatCannotBeMadeFailsAndChangesNothing)
{
    std::string root = MakeTempFolder("fscopyfail");
    const std::string file = root + "/file.txt", folder = root + "/folder", kept = root + "/kept.txt";
    WriteWholeFile(file, "contents");
    WriteWholeFile(kept, "old");
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    // Something inside the folder shows that the failed copy neither replaced nor emptied it.
    WriteWholeFile(folder + "/inside", "x");
    EXPECT_FALSE(FS_CopyFile(folder.c_str(), kept.c_str()));
    EXPECT_EQ(ReadWholeFile(kept), "old");
    EXPECT_FALSE(FS_CopyFile(file.c_str(), folder.c_str()));
    EXPECT_TRUE(IsDirectory(folder));
    EXPECT_EQ(ReadWholeFile(folder + "/inside"), "x");
    // The temporary file is named after the destination with ".tmp" added. It must be gone after a
    // failure as well as after a success.
    EXPECT_FALSE(FS_OSPathExists((folder + ".tmp").c_str()));

    // 0640 differs from the 0600 a new copy gets, so the check below can tell a kept mode from a
    // fresh one.
    ASSERT_EQ(chmod(kept.c_str(), 0640), 0);
    EXPECT_TRUE(FS_CopyFile(file.c_str(), kept.c_str()));
    EXPECT_EQ(ReadWholeFile(kept), "contents");
    EXPECT_EQ(ModeOf(kept), 0640);
    EXPECT_FALSE(FS_OSPathExists((kept + ".tmp").c_str()));
    RemoveTree(root);
}

TEST(FsOs, PathFoldingAndMapNames)
{
    // Case is ignored, and backslash, colon and slash count as the same character.
    EXPECT_EQ(FS_PathCompare("maps\\MP:x", "MAPS/mp/X"), 0);
    EXPECT_EQ(FS_PathCompare("a", "b"), -1);
    EXPECT_EQ(FS_PathCompare("b", "A"), 1);
    EXPECT_EQ(FS_PathCompare("ab", "a"), 1);
    EXPECT_EQ(FS_FilenameCompare("Dir\\File", "dir/file"), 0);
    // The sign is the reverse of FS_PathCompare's: "b" against "a" gives -1 here and 1 there. The
    // two cannot be swapped in a sort.
    EXPECT_EQ(FS_FilenameCompare("b", "a"), -1);

    char text[] = "a\\b:c//d\\\\e";
    // Replaces characters one for one, so the length stays and doubled separators remain.
    // Collapsing them is the separate step below.
    FS_NormalizeSlashes(text);
    EXPECT_STREQ(text, "a/b/c//d//e");
    FS_CollapseSlashes(text);
    EXPECT_STREQ(text, "a/b/c/d/e");

    // The folder and the extension are dropped and '%' becomes '_'.
    EXPECT_STREQ(FS_MapNameFromPath("maps/mp/mp_x%1.mapbsp"), "mp_x_1");
    EXPECT_STREQ(FS_MapNameFromPath("MAPS/MP/mp_y"), "mp_y");
    // Longer names are cut to 63 characters.
    EXPECT_EQ(std::strlen(FS_MapNameFromPath(std::string(300, 'm').c_str())), 63u);
    char bsp[32];
    FS_FormatBspPath(bsp, sizeof(bsp), "mp_airfield");
    EXPECT_STREQ(bsp, "maps/mp/mp_airfield.mapbsp");
    // The size includes the terminator, so 12 bytes keep the first 11 characters.
    FS_FormatBspPath(bsp, 12, "mp_airfield");
    EXPECT_STREQ(bsp, "maps/mp/mp_");

    EXPECT_STREQ(FS_ShiftString("abc", 1), "bcd");
    const char *text2 = "xx-bcd-yy";
    // The search looks for the needle after shifting: "abc" moved by 1 is "bcd", which starts at
    // offset 3.
    EXPECT_EQ(FS_FindShifted(text2, "abc", 1), text2 + 3);
    EXPECT_EQ(FS_FindShifted(text2, "zzz", 1), nullptr);
}

TEST(FsOs, ArchiveNameHashAndTableSizes)
{
    // Size 1 is the extreme case: with a single bucket the hash can only be 0.
    for (uint32_t size : {1u, 16u, 2048u})
    {
        EXPECT_EQ(FS_ArchiveNameHash("Maps/MP/X.gsc", size), FS_ArchiveNameHash("maps/mp/x.gsc", size));
        EXPECT_EQ(FS_ArchiveNameHash("maps\\mp\\x.gsc", size), FS_ArchiveNameHash("maps/mp/x.gsc", size));
        // Hashing stops at the '.', so files that differ only in extension share a bucket.
        EXPECT_EQ(FS_ArchiveNameHash("x.gsc", size), FS_ArchiveNameHash("x.anything", size));
        EXPECT_LT(FS_ArchiveNameHash("no_extension_at_all", size), size);
    }
    EXPECT_EQ(FS_ArchiveNameHash("", 2048), 0u);
    // 'a' (97) times 119, folded: the whole formula on one character.
    int32_t h = 97 * 119;
    // 97 * 119 = 11543. Shifted by 10 it is 11, by 20 it is 0, and 11543 ^ 11 = 11548. Masked with
    // 2047 that gives bucket 1308.
    h = h ^ (h >> 10) ^ (h >> 20);
    EXPECT_EQ(FS_ArchiveNameHash("A", 2048), static_cast<uint32_t>(h) & 2047u);
    // Without a '.', the whole name counts.
    EXPECT_NE(FS_ArchiveNameHash("ab", 2048), FS_ArchiveNameHash("a", 2048));

    // The size is the smallest power of two above the entry count, at most 2048. So 511 gives 512
    // but 512 already gives 1024, and 5000 stays at 2048.
    const std::pair<int, uint32_t> sizes[] = {{0, 1},     {1, 2},      {2, 4},       {3, 4},       {10, 16},
                                              {511, 512}, {512, 1024}, {1023, 1024}, {1024, 2048}, {5000, 2048}};
    for (auto [entries, buckets] : sizes)
        EXPECT_EQ(FS_ArchiveHashSize(entries), buckets) << entries;
}
