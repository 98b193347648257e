// Pure-server archive checks: the pure list, the referenced list, the texts
// the server publishes and the comparison with a server's lists.
#include "filesystem/fs_local.h"

#include "tests/support/error_capture.h"
#include "tests/support/fs_test_base.h"
#include "tests/support/print_capture.h"
#include "tests/support/server_process.h"
#include "universal/com_memory.h"
#include "universal/com_string.h"
#include "universal/dvar.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace
{
// Checks how archives are tied to a pure server: which are on the pure list, which count as
// referenced, what text is published about them, and what a client would have to download. Tests
// write archives, call Start(), then read files, since a read is what can mark an archive as
// referenced. Checksums are taken from the loaded records through Archive() and Sum() instead of
// being written into the tests. The pure, referenced and server lists and the two override
// variables are process-wide, so the fixture resets them around each test. Malformed lists and
// impure reads raise drop errors, which are caught with Test_CaptureError.
class FsPureTest : public FsTestBase
{
protected:
    FsPureTest() : FsTestBase("p") {}

    void SetUp() override
    {
        // The base is set up first. The lists are then emptied, so that a test starts with nothing
        // referenced and no list in force.
        FsTestBase::SetUp();
        FS_ClearReferencedList();
        FS_ClearPureList();
        fs_fakeChecksum = 0;
    }

    void TearDown() override
    {
        FS_ClearPureList();
        // The server's archive and zone lists both feed the download comparison, so leftovers
        // would change its result in a later test.
        FS_ClearServerArchiveList();
        FS_ClearServerFastFileList();
        FS_ClearReferencedList();
        fs_pureCheckSkip = 0;
        FsTestBase::TearDown();
    }

    // Finds a loaded archive by its base name, ignoring case, and returns null if there is none.
    // The record belongs to the search path and is not the caller's to free.
    static const ArchiveRecord *Archive(const char *baseName)
    {
        for (const SearchPathNode *node = fs_searchPaths; node; node = node->next)
        {
            if (node->archive && !I_CompareCaseless(node->archive->baseName, baseName))
                return node->archive;
        }
        return nullptr;
    }

    // The archive's checksum as the decimal text the lists use. For an archive that is not loaded
    // the word "missing" makes the comparison fail readably, without following a null pointer.
    static std::string Sum(const char *baseName)
    {
        const ArchiveRecord *archive = Archive(baseName);
        return archive ? std::to_string(archive->checksum) : "missing";
    }

    // Reads a file for its side effect on the referenced list and frees the contents at once. A
    // failed ASSERT leaves only this helper, so the calling test goes on.
    static void Read(const char *name)
    {
        void *buffer = nullptr;
        ASSERT_GE(FS_ReadFile(name, &buffer), 0) << name;
        FS_FreeFileBuffer(buffer);
    }

    // Returns copies of both texts, checksums first and names second, so results can be compared
    // as one pair.
    static std::pair<std::string, std::string> Referenced()
    {
        const char *sums = nullptr;
        const char *names = nullptr;
        FS_ReferencedArchiveLists(&sums, &names);
        return {sums, names};
    }
};
}  // namespace

TEST_F(FsPureTest, SettingThePureList)
{
    ASSERT_TRUE(TestFs_WriteMinimalBase(base_, {{"maps/a.gsc", "x"}}));
    Start();

    PrintCapture capture;
    // Emptying a list that is already empty reports no change and prints nothing.
    EXPECT_FALSE(FS_SetPureList("", ""));
    EXPECT_EQ(capture.Text(), "");
    EXPECT_FALSE(FS_PureListActive());

    Read("maps/a.gsc");  // zq_00 is now referenced
    std::string sum = Sum("zq_00");
    // False here does not mean failure: the list is in force afterwards. The result turns true
    // when an archive already referenced is not on the new list. 77 matches no local archive,
    // which is allowed.
    EXPECT_FALSE(FS_SetPureList((sum + " 77").c_str(), "ZQ_00 other"));
    EXPECT_TRUE(FS_ChecksumOnPureList(std::stoi(sum)));
    EXPECT_TRUE(FS_ChecksumOnPureList(77));
    // The same list again changes nothing.
    EXPECT_FALSE(FS_SetPureList(("77 " + sum).c_str(), "other zq_00"));
    EXPECT_TRUE(FS_ChecksumOnPureList(77));
    // A list without the referenced archive: true, and it replaces the list.
    EXPECT_TRUE(FS_SetPureList("5", "zq_99"));
    EXPECT_TRUE(FS_ChecksumOnPureList(5));
    EXPECT_FALSE(FS_ChecksumOnPureList(77));
    EXPECT_FALSE(FS_ArchiveIsPure(Archive("zq_00")));
    // Two empty texts clear it.
    EXPECT_FALSE(FS_SetPureList("", ""));
    EXPECT_FALSE(FS_PureListActive());
    // Without an active list each archive counts as pure, so zq_00 passes again although the last
    // list had excluded it.
    EXPECT_TRUE(FS_ArchiveIsPure(Archive("zq_00")));

    // Skipping the pure check clears the list; the switch itself needs a mod.
    FS_SetPureList("5", "zq_99");
    FS_SetPureCheckSkip(true);
    EXPECT_FALSE(FS_PureListActive());
    // No mod is set in this test, so the switch stays 0 even though the list was cleared.
    EXPECT_EQ(fs_pureCheckSkip, 0);
}

TEST_F(FsPureTest, SumsAndNamesMustPair)
{
    struct Case
    {
        std::function<void()> work;
        const char *message;
    };
    // Room for four entries, which is also the limit passed to the parser below.
    int32_t sums[4];
    const char *names[4] = {};
    // Two sums against three names, two against one, and sums without names at all. Two empty
    // texts are the valid way to give an empty list.
    const std::vector<Case> cases = {
        {[] { FS_SetPureList("1 2", "a b c"); }, "zqd sum/name mismatch"},
        {[] { FS_SetPureList("1 2", ""); }, "zqd sum/name mismatch"},
        {[&] { FS_ParseSumsAndNames("1 2", "a", 4, sums, names); }, "file sum/name mismatch"},
        {[&] { FS_ParseSumsAndNames("1", "", 4, sums, names); }, "file sum/name mismatch"},
    };
    for (const Case &test : cases)
    {
        CapturedError error = Test_CaptureError(test.work);
        EXPECT_TRUE(error.raised) << test.message;
        // A drop error, not a fatal one. A bad list ends the current game and leaves the process
        // running.
        EXPECT_EQ(error.level, ERR_DROP);
        EXPECT_EQ(error.message, test.message);
    }
    // The rejected texts must not leave a half-filled list in force.
    EXPECT_FALSE(FS_PureListActive());

    EXPECT_EQ(FS_ParseSumsAndNames("", "", 4, sums, names), 0);
    // Five pairs with a limit of four: the fifth is left out and the return value is the number
    // stored. Checksums are signed, so -20 is read as it stands.
    EXPECT_EQ(FS_ParseSumsAndNames("10 -20 30 40 50", "a b c d e", 4, sums, names), 4);
    EXPECT_EQ(sums[1], -20);
    EXPECT_STREQ(names[3], "d");
    // The parser hands out strings that the caller has to release. All four slots are filled by
    // the last call.
    for (const char *name : names)
        Com_ReleaseString(name, 0);
}

TEST_F(FsPureTest, PublishedListsOfLoadedAndReferencedArchives)
{
    ASSERT_TRUE(TestFs_WriteMinimalBase(base_, {{"maps/a.gsc", "x"}, {"a.cfg", "x"}}));
    ASSERT_TRUE(ZipTest_WriteFile(base_ + "/main/zq_01.zqd", {{"other.txt", "y"}}));
    ASSERT_TRUE(ZipTest_WriteFile(base_ + "/main/localized_english_zq00.zqd", {{"loc.txt", "z"}}));
    Start();

    const char *sums = nullptr;
    const char *names = nullptr;
    FS_LoadedArchiveLists(&sums, &names);
    // The higher numbered archive comes first and the localized one is left out. The sums end in a
    // space, the names do not.
    EXPECT_EQ(std::string(sums), Sum("zq_01") + " " + Sum("zq_00") + " ");
    EXPECT_STREQ(names, "zq_01 zq_00");
    EXPECT_EQ(std::string(FS_LoadedPureChecksumText()), std::to_string(Archive("zq_01")->pureChecksum) + " " +
                                                            std::to_string(Archive("zq_00")->pureChecksum) + " ");

    // Configuration files do not make an archive referenced; scripts do.
    Read("a.cfg");
    EXPECT_EQ(Referenced(), std::make_pair(std::string(), std::string()));
    Read("maps/a.gsc");
    // Referenced names carry their game folder, as in "main/zq_00", unlike the loaded names above.
    EXPECT_EQ(Referenced(), std::make_pair(Sum("zq_00") + " ", std::string("main/zq_00")));

    int32_t pure = Archive("zq_00")->pureChecksum;
    // After the "@" come the pure checksums of the referenced archives and then a closing number
    // mixed from the feed and those checksums. With feed 0 and a pure checksum of 12 it would be 0
    // ^ 12 ^ 1 = 13.
    EXPECT_EQ(std::string(FS_ReferencedPureChecksumText()),
              "@ " + std::to_string(pure) + " " + std::to_string((fs_checksumFeed ^ pure) ^ 1) + " ");
    // A nonzero fake checksum is inserted before the closing number but not mixed into it. At 0 it
    // is left out of the text.
    fs_fakeChecksum = 9;
    EXPECT_EQ(std::string(FS_ReferencedPureChecksumText()),
              "@ " + std::to_string(pure) + " 9 " + std::to_string((fs_checksumFeed ^ pure) ^ 1) + " ");
    fs_fakeChecksum = 0;
}

TEST_F(FsPureTest, AModsArchivesAreAlwaysReferenced)
{
    ASSERT_TRUE(TestFs_WriteMinimalBase(base_, {{"maps/a.gsc", "x"}}));
    ASSERT_TRUE(ZipTest_WriteFile(base_ + "/mods/x/zq_mod.zqd", {{"mod.txt", "m"}}));
    // Has to be set before Start(), which builds the search path from it.
    Dvar_AssignStringByName("fs_game", "mods/x");
    Start();
    std::string mod = Sum("zq_mod");
    // Nothing has been read yet, and still the mod's archive is listed.
    EXPECT_EQ(Referenced(), std::make_pair(mod + " ", std::string("mods/x/zq_mod")));
    Read("maps/a.gsc");
    EXPECT_EQ(Referenced(), std::make_pair(Sum("zq_00") + " " + mod + " ", std::string("main/zq_00 mods/x/zq_mod")));

    // The comparison with a server's lists: a missing mod archive can be
    // fetched, a missing base archive cannot.
    std::string serverSums = Sum("zq_00") + " 4242";
    // The return value is the number of entries parsed. 4242 stands for an archive that is not
    // present locally.
    ASSERT_EQ(FS_SetServerArchiveList(serverSums.c_str(), "main/zq_00 mods/x/zq_new"), 2);
    char out[512];
    // The result is 0 when nothing is needed, 1 when the missing files can be fetched and 2 when
    // one of them cannot.
    EXPECT_EQ(FS_ComputeNeededDownloads(out, sizeof(out), false), 1);
    EXPECT_STREQ(out, "mods/x/zq_new.zqd\n");
    EXPECT_EQ(FS_ComputeNeededDownloads(out, sizeof(out), true), 1);
    // With the last argument true, each file is written as "@" plus the remote name and "@" plus
    // the local name, in place of one name per line.
    EXPECT_STREQ(out, "@mods/x/zq_new.zqd@mods/x/zq_new.zqd");
    ASSERT_EQ(FS_SetServerArchiveList("4242 4343", "mods/x/zq_new main/zq_05"), 2);
    EXPECT_EQ(FS_ComputeNeededDownloads(out, sizeof(out), false), 2);
    // Once a base archive is missing, the text names only that one. The mod archive, which could
    // be fetched, is left out.
    EXPECT_STREQ(out, "main/zq_05.zqd");

    // Zones: a mod zone of another size is fetched, a base zone is not.
    FS_ClearServerArchiveList();
    ASSERT_EQ(FS_SetServerFastFileList("5", "mods/x/mod"), 1);
    EXPECT_EQ(FS_ComputeNeededDownloads(out, sizeof(out), false), 1);
    EXPECT_STREQ(out, "mods/x/mod.ff\n");
    ASSERT_EQ(FS_SetServerFastFileList("5 100", "mods/x/mod common_mp"), 2);
    EXPECT_EQ(FS_ComputeNeededDownloads(out, sizeof(out), false), 2);
    // "common_mp" has no mod folder in its name, so it counts as a base zone and is reported in
    // the same way as a missing base archive.
    EXPECT_STREQ(out, "common_mp.ff");
}

// With a pure list in place, files come from the archives on it: a file that
// only an archive off the list holds is refused with the impure-client drop
// error, and a server whose archives are all present locally needs nothing.
TEST_F(FsPureTest, ArchivesOnThePureListPassTheCheck)
{
    ASSERT_TRUE(TestFs_WriteMinimalBase(base_, {{"maps/a.gsc", "from zq_00"}}));
    ASSERT_TRUE(ZipTest_WriteFile(base_ + "/main/zq_01.zqd", {{"maps/b.gsc", "from zq_01"}}));
    Start();
    const std::string sums = Sum("zq_00") + " " + Sum("zq_01");
    FS_SetPureList(sums.c_str(), "zq_00 zq_01");
    ASSERT_TRUE(FS_PureListActive());
    for (const char *name : {"maps/a.gsc", "maps/b.gsc"})
    {
        SCOPED_TRACE(name);
        void *buffer = nullptr;
        CapturedError error;
        int length = -1;
        // The read runs inside the capture, so an impure-client error would be reported as a test
        // failure with its message.
        error = Test_CaptureError([&] { length = FS_ReadFile(name, &buffer); });
        ASSERT_FALSE(error.raised) << error.message;
        ASSERT_GE(length, 0);
        // Index 5 is the first character after "maps/", which tells the two files apart. The
        // buffer is compared by length.
        EXPECT_EQ(std::string(static_cast<const char *>(buffer), static_cast<size_t>(length)),
                  name[5] == 'a' ? "from zq_00" : "from zq_01");
        FS_FreeFileBuffer(buffer);
    }
    EXPECT_TRUE(FS_ArchiveIsPure(Archive("zq_01")));

    // The server's lists name exactly the local archives: nothing to fetch.
    ASSERT_EQ(FS_SetServerArchiveList(sums.c_str(), "main/zq_00 main/zq_01"), 2);
    // Filled beforehand to show that the call writes an empty string when nothing is needed, and
    // does not just leave the buffer alone.
    char out[256] = "untouched";
    EXPECT_EQ(FS_ComputeNeededDownloads(out, sizeof(out), false), 0);
    EXPECT_STREQ(out, "");

    // Only zq_00 on the list: zq_01's file is refused, zq_00's still read.
    FS_SetPureList(Sum("zq_00").c_str(), "zq_00");
    EXPECT_FALSE(FS_ArchiveIsPure(Archive("zq_01")));
    void *buffer = nullptr;
    const CapturedError error = Test_CaptureError([&] { FS_ReadFile("maps/b.gsc", &buffer); });
    EXPECT_EQ(error.level, ERR_DROP);
    // The message ends with the full path of the archive that holds the file, so the player can
    // see which one is at fault.
    EXPECT_EQ(error.message,
              std::string("Impure client detected. Invalid .ZQD files referenced!\n") + Archive("zq_01")->osPath);
    // The refusal does not disturb the file system: a file from a listed archive can still be
    // read.
    Read("maps/a.gsc");
}

TEST(FsPureNames, BaseAndServerOnlyArchiveNames)
{
    struct Case
    {
        const char *name;
        const char *folder;
        bool expected;
    };
    // Base archives are numbered 00 to 31, so zq_31 passes and zq_32 does not. Case and slash
    // direction are ignored, the folder has to be the given one, and a localized name needs its
    // number as well.
    const std::vector<Case> cases = {
        {"main/zq_07", "main", true},
        {"MAIN\\ZQ_31", "main", true},
        {"main/localized_english_zq03", "main", true},
        {"main/localized_French_ZQ00", "main", true},
        {"main/zq_32", "main", false},
        {"mods/x/zq_00", "main", false},
        {"mods/x/localized_english_zq00", "main", false},
        {"main/localized_english", "main", false},
    };
    for (const Case &test : cases)
        EXPECT_EQ(FS_IsBaseArchiveName(test.name, test.folder), test.expected) << test.name;
    // The marker is "_svr_" within the name, in any case. "zq_server" does not contain it.
    EXPECT_TRUE(FS_IsServerOnlyArchive("mods/x/zq_SVR_data"));
    EXPECT_FALSE(FS_IsServerOnlyArchive("mods/x/zq_server"));
}
