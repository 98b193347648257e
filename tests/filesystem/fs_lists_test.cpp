// File lists over archives and loose folders, the packed file list, the mod
// list, and file completion of console commands.
#include "filesystem/fs_local.h"

#include "tests/support/fs_test_base.h"
#include "tests/support/server_process.h"
#include "universal/cmd.h"
#include "universal/dvar.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace
{
// Lists files through the file system and compares the names with those put into archives and
// loose folders beforehand. Tests write their archives and files first, then call Start(), because
// the search path is built from what is on disk by then. List() asks for one folder and extension
// and hands the raw array to Take(), which turns it into a vector and releases it. Tests that call
// other listing functions pass their arrays to Take() themselves, or expect null with a count of
// 0. The pure list and fs_restrict are shared by the whole process, so TearDown() undoes them.
class FsListsTest : public FsTestBase
{
protected:
    FsListsTest() : FsTestBase("l") {}

    void TearDown() override
    {
        // Both settings outlive the fixture. Left in place, they would hide loose files or
        // archives from the next test.
        FS_ClearPureList();
        Dvar_AssignStringByName("fs_restrict", "0");
        FsTestBase::TearDown();
    }

    // The list as a vector, released.
    static std::vector<std::string> Take(char **list, int count, bool sort = false)
    {
        // The array is sorted in place, so this has to come before the names are copied. Tests
        // compare against alphabetical lists.
        if (sort)
            FS_SortFileList(list, count);
        std::vector<std::string> names;
        for (int i = 0; i < count; i++)
            names.emplace_back(list[i]);
        if (list)
        {
            // Besides the count, a list carries a null entry after its last name, so list[count]
            // is readable.
            EXPECT_EQ(list[count], nullptr);
        }
        // Reached for a null list too, which is how an empty result arrives. The names were copied
        // above, so the vector stays valid after the release.
        FS_ReleaseFileList(list);
        return names;
    }

    static std::vector<std::string> List(const char *folder, const char *extension, bool allowLoose = false,
                                         bool sort = true)
    {
        // Starting at -1 shows whether the call writes the count: a null list with the count still
        // at -1 fails the check below.
        int count = -1;
        char **list = FS_ListFilesByExtension(folder, extension, allowLoose, &count);
        // An empty result has to be a null list and a zero count together, not an allocated list
        // without names.
        EXPECT_EQ(list == nullptr, count == 0);
        return Take(list, count, sort);
    }
};

using Names = std::vector<std::string>;
}  // namespace

TEST_F(FsListsTest, NamesAreMergedOverArchivesAndFoldersOnce)
{
    ASSERT_TRUE(TestFs_WriteMinimalBase(base_, {{"sound/a.csv", "0"}, {"sound/deep/x.csv", "0"}}));
    ASSERT_TRUE(ZipTest_WriteFile(base_ + "/main/zq_01.zqd", {{"sound/a.csv", "1", true}, {"sound/c.txt", "1"}}));
    // The same path as in both archives apart from case. The expected lists hold a single a.csv,
    // so duplicates are folded without regard to case.
    WriteWholeFile(base_ + "/main/sound/A.CSV", "loose");
    WriteWholeFile(base_ + "/main/sound/b.csv", "loose");
    WriteWholeFile(home_ + "/main/sound/h.csv", "home");
    Start();

    // The newest archive is searched first and supplies the spelling.
    EXPECT_EQ(List("sound", "csv"), (Names{"a.csv", "b.csv", "h.csv"}));
    EXPECT_EQ(List("/sound/", "CSV"), (Names{"a.csv", "b.csv", "h.csv"}));
    // An empty extension matches any file, which brings in c.txt. The file in sound/deep stays out
    // because only the folder's own files are listed.
    EXPECT_EQ(List("sound", ""), (Names{"a.csv", "b.csv", "c.txt", "h.csv"}));
    EXPECT_EQ(List("sound/deep", "csv"), (Names{"x.csv"}));
    // The extension has to match whole: "cs" does not find the .csv files.
    EXPECT_EQ(List("sound", "cs"), Names{});
    EXPECT_EQ(List("nothing", "csv"), Names{});
    // A folder that climbs out is refused.
    EXPECT_EQ(List("../sound", "csv"), Names{});
    int count = -1;
    EXPECT_EQ(FS_ListFilesByExtension(nullptr, "csv", false, &count), nullptr);
    // A null folder still sets the count, so a caller may loop up to it without testing the list
    // first.
    EXPECT_EQ(count, 0);
}

TEST_F(FsListsTest, FoldersAndDepth)
{
    ASSERT_TRUE(TestFs_WriteMinimalBase(
        base_, {{"maps/", ""}, {"maps/mp/", ""}, {"maps/mp/x.bsp", "x"}, {"maps/top.bsp", "t"}}));
    WriteWholeFile(base_ + "/main/maps/loose/y.bsp", "y");
    Start();
    // The extension "/" asks for subfolders instead of files. "mp" comes from the archive's
    // entries and "loose" exists only on disk, so both sources are merged here as well.
    EXPECT_EQ(List("maps", "/"), (Names{"loose", "mp"}));
    // maps/mp/x.bsp and maps/loose/y.bsp lie one level deeper and are left out.
    EXPECT_EQ(List("maps", "bsp"), (Names{"top.bsp"}));
    EXPECT_EQ(List("maps/mp", "bsp"), (Names{"x.bsp"}));
    EXPECT_EQ(List("", "/"), (Names{"maps"}));
    // Archive entry names are indexed in lower case.
    EXPECT_EQ(List("", "cfg"), (Names{"default_mp.cfg", "filesyscheck.cfg"}));
}

TEST_F(FsListsTest, FiltersMatchWholePathsIgnoringCase)
{
    ASSERT_TRUE(TestFs_WriteMinimalBase(
        base_, {{"maps/mp/gametypes/dm.gsc", ""}, {"maps/mp/a.gsc", ""}, {"maps/mp/a.txt", ""}}));
    Start();
    int count = 0;
    // With a filter, names come back as whole paths and the star also spans slashes: "*.GSC"
    // reaches both maps/mp/a.gsc and maps/mp/gametypes/dm.gsc.
    char **list = FS_ListFilteredFiles(fs_searchPaths, "", "", "*.GSC", false, &count);
    EXPECT_EQ(Take(list, count, true), (Names{"maps/mp/a.gsc", "maps/mp/gametypes/dm.gsc"}));
    list = FS_ListFilteredFiles(fs_searchPaths, "", "", "*nomatch*", false, &count);
    EXPECT_EQ(list, nullptr);
    EXPECT_EQ(count, 0);
}

TEST_F(FsListsTest, LooseFoldersOnlyWithoutRestriction)
{
    ASSERT_TRUE(TestFs_WriteMinimalBase(base_, {{"cfg/a.cfg", ""}}));
    WriteWholeFile(base_ + "/main/cfg/loose.cfg", "x");
    Start();
    EXPECT_EQ(List("cfg", "cfg"), (Names{"a.cfg", "loose.cfg"}));

    // A pure list holding the archive: loose folders drop out unless allowed.
    const ArchiveRecord *archive = nullptr;
    // No break is needed: the base written above holds a single archive, so the last match is also
    // the only one.
    for (const SearchPathNode *node = fs_searchPaths; node; node = node->next)
        if (node->archive)
            archive = node->archive;
    ASSERT_NE(archive, nullptr);
    // The pure list takes checksums as decimal text, so the archive's own sum is what puts it on
    // the list.
    std::string sums = std::to_string(archive->checksum);
    FS_SetPureList(sums.c_str(), "zq_00");
    EXPECT_EQ(List("cfg", "cfg"), (Names{"a.cfg"}));
    EXPECT_EQ(List("cfg", "cfg", true), (Names{"a.cfg", "loose.cfg"}));
    // An archive off the pure list is not listed either.
    FS_SetPureList("12345", "other");
    // The list is still active, so the loose file stays hidden too and nothing is left.
    EXPECT_EQ(List("cfg", "cfg"), Names{});
    // Cleared so that the next result comes from fs_restrict alone.
    FS_ClearPureList();

    Dvar_AssignStringByName("fs_restrict", "1");
    EXPECT_EQ(List("cfg", "cfg"), (Names{"a.cfg"}));
}

TEST_F(FsListsTest, LocationsSelectEntriesByGameFolder)
{
    ASSERT_TRUE(TestFs_WriteMinimalBase(base_, {{"doc/main.txt", ""}}));
    WriteWholeFile(base_ + "/players/doc/player.txt", "x");
    Start();
    int count = 0;
    // The last argument selects the locations. With 63 both files are found, with 1 only the one
    // under main, and with 2 neither.
    char **list = FS_ListFilesInLocation("doc", "txt", false, &count, 63);
    EXPECT_EQ(Take(list, count, true), (Names{"main.txt", "player.txt"}));
    list = FS_ListFilesInLocation("doc", "txt", false, &count, 1);
    EXPECT_EQ(Take(list, count, true), (Names{"main.txt"}));
    EXPECT_EQ(FS_ListFilesInLocation("doc", "txt", false, &count, 2), nullptr);
    EXPECT_EQ(count, 0);
}

TEST_F(FsListsTest, PackedFileListAndModList)
{
    ASSERT_TRUE(TestFs_WriteMinimalBase(base_, {{"p/a.cfg", ""}, {"p/b.cfg", ""}}));
    WriteWholeFile(base_ + "/mods/first/description.txt",
                   "The first mod, with a description of more than forty-eight bytes");
    WriteWholeFile(base_ + "/mods/second/zq_mod.zqd", "");
    Start();

    char buffer[64];
    // Names are packed with their terminators. "a.cfg" takes 6 of the 10 bytes, the second name
    // would need 12 in total, so only one is stored and counted.
    EXPECT_EQ(FS_GetFileList("p", "cfg", false, buffer, 10), 1);
    EXPECT_EQ(std::string(buffer), "a.cfg");
    EXPECT_EQ(FS_GetFileList("p", "cfg", false, buffer, sizeof(buffer)), 2);
    // The length is given on both sides because a plain C string would end at the first
    // terminator. Two names of 5 characters and their terminators make 12 bytes.
    EXPECT_EQ(std::string(buffer, 12), std::string("a.cfg\0b.cfg\0", 12));

    char mods[256];
    // "$MODLIST" is a special folder name: it returns a name and a description for each mod
    // folder, so two mods give four strings.
    int modCount = FS_GetFileList("$MODLIST", nullptr, false, mods, sizeof(mods));
    ASSERT_EQ(modCount, 2);
    std::vector<std::string> fields;
    // Steps from one terminator to the next. It reads four strings, which is only valid because
    // the count of 2 was asserted above.
    for (const char *field = mods; fields.size() < 4; field += std::strlen(field) + 1)
        fields.emplace_back(field);
    // Folder order is the OS's: compare as pairs.
    std::vector<std::pair<std::string, std::string>> pairs = {{fields[0], fields[1]}, {fields[2], fields[3]}};
    std::sort(pairs.begin(), pairs.end());
    EXPECT_EQ(pairs[0].first, "first");
    // The description is cut to its first 48 characters.
    EXPECT_EQ(pairs[0].second,
              std::string("The first mod, with a description of more than forty-eight bytes").substr(0, 48));
    EXPECT_EQ(pairs[1].first, "second");
    // This mod has no description.txt, yet its empty string is still stored, which keeps the
    // fields in pairs.
    EXPECT_EQ(pairs[1].second, "");
    // Eight bytes are too few: the pair for "first" alone needs 6 + 49 = 55.
    EXPECT_EQ(FS_GetModList(mods, 8), 0);
}

TEST_F(FsListsTest, CommandArgumentsCompleteFromTheirFolder)
{
    ASSERT_TRUE(TestFs_WriteMinimalBase(base_, {{"maps/mp/a.gsc", ""}, {"maps/mp/b.gsc", ""}, {"maps/mp/c.txt", ""}}));
    Start();
    // Static because the command system is given its address, which must stay valid while the
    // command is registered.
    static CommandNode node;
    Cmd_AddCommand("fs_lists_complete", nullptr, &node);
    int count = -1;
    // A command without a completion folder gives no list, but still sets the count.
    EXPECT_EQ(Cmd_CompleteFileArgument("fs_lists_complete", &count, 0), nullptr);
    EXPECT_EQ(count, 0);
    Cmd_SetCompletion("fs_lists_complete", "maps/mp", "gsc");
    char **list = Cmd_CompleteFileArgument("fs_lists_complete", &count, 0);
    EXPECT_EQ(Take(list, count, true), (Names{"a.gsc", "b.gsc"}));
    // Commands are registered for the whole process, so the test removes its own.
    Cmd_DeleteCommand("fs_lists_complete");
}
