// The search path: the order of folders and archives, archive discovery and
// checksums, fs_game, and the start-up and restart failures.
#include "filesystem/fs_local.h"

#include "tests/support/error_capture.h"
#include "tests/support/fs_test_base.h"
#include "tests/support/server_process.h"
#include "universal/com_checksum.h"
#include "universal/dvar.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace
{
// Builds search paths from temporary base and home folders and checks their order, the archives
// accepted or refused, the checksums, and what happens when a start or restart cannot find its
// files. A test lays out the files, sets the dvars and calls Start(). It then reads the linked
// list from fs_searchPaths through Describe() or Archive(), or opens a file with ReadText() to see
// which entry wins. Short() replaces the temporary folder names, so expected lists can be written
// as plain text. Failures come in two kinds: fatal ones end the process and are run in a child,
// while drop errors are captured and leave the file system usable.
class FsSearchPathTest : public FsTestBase
{
protected:
    FsSearchPathTest() : FsTestBase("") {}

    void TearDown() override
    {
        FsTestBase::TearDown();
        // The dvar outlives the fixture, and with it set a missing archive would be only a warning
        // in later tests.
        Dvar_AssignStringByName("fs_usedevdir", "0");
    }

    // The temporary folders differ from run to run, so their prefix becomes "base" or "home":
    // base_ + "/main" turns into "base/main". Other paths are returned unchanged.
    std::string Short(const std::string &path) const
    {
        if (path.compare(0, base_.size(), base_) == 0)
            return "base" + path.substr(base_.size());
        if (path.compare(0, home_.size(), home_) == 0)
            return "home" + path.substr(home_.size());
        return path;
    }

    // The search path from its head: "A <archive>" or "F <folder>", with a
    // trailing " (loc)" for localized entries.
    std::vector<std::string> Describe() const
    {
        std::vector<std::string> out;
        // An entry holds either an archive or a folder. One without an archive is taken to be a
        // folder, so the folder pointer is followed unchecked.
        for (const SearchPathNode *node = fs_searchPaths; node; node = node->next)
        {
            std::string text = node->archive ? "A " + Short(node->archive->osPath)
                                             : "F " + Short(std::string(node->folder->path) + "/" + node->folder->name);
            if (node->localized)
                text += " (loc)";
            out.push_back(text);
        }
        return out;
    }

    // Looks an archive up by its shortened path, so equal names under base and home stay distinct.
    // Returns null if it was not loaded. The pointer is good only until the search path is
    // rebuilt.
    const ArchiveRecord *Archive(const std::string &shortPath) const
    {
        for (const SearchPathNode *node = fs_searchPaths; node; node = node->next)
        {
            if (node->archive && Short(node->archive->osPath) == shortPath)
                return node->archive;
        }
        return nullptr;
    }
};

bool Contains(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }
}  // namespace

TEST_F(FsSearchPathTest, DefaultOrderArchivesBeforeTheirFolder)
{
    ASSERT_TRUE(TestFs_WriteMinimalBase(base_, {{"x.txt", "from zq_00"}}));
    ASSERT_TRUE(ZipTest_WriteFile(base_ + "/main/zq_01.zqd", {{"x.txt", "from zq_01", true}}));
    // In the base folder an archive outside the naming scheme is refused with a warning, while
    // extra.zqd in the home folder below is accepted.
    ASSERT_TRUE(ZipTest_WriteFile(base_ + "/main/patch.zqd", {{"x.txt", "from patch"}}));
    ASSERT_TRUE(ZipTest_WriteFile(home_ + "/main/extra.zqd", {{"y.txt", "from home"}}));

    // The counter goes on growing for the whole process, so only the difference says something
    // about this start.
    int countBefore = fs_archiveEntryCount;
    std::string printed = Start();
    ASSERT_TRUE(FS_Initialized());

    // Home stands before base, and a folder's archives stand before its loose files. Among the
    // archives the higher number comes first, so zq_01 overrides zq_00.
    const std::vector<std::string> expected = {
        "A home/main/extra.zqd", "F home/main",           "F home/main_shared",
        "A base/main/zq_01.zqd", "A base/main/zq_00.zqd", "F base/main",
        "F base/main_shared",    "F home/players",        "F base/players",
    };
    EXPECT_EQ(Describe(), expected);
    EXPECT_EQ(ReadText("x.txt"), "from zq_01");
    // Lookups ignore case: the entry was written as "y.txt".
    EXPECT_EQ(ReadText("Y.TXT"), "from home");
    EXPECT_STREQ(FS_GameFolder(), "main");

    // Every archive opened counts its entries, the one refused does not.
    EXPECT_EQ(fs_archiveEntryCount - countBefore, 3 + 1 + 1);
    size_t startup = printed.find("----- FS_Startup -----\n");
    size_t warning = printed.find("WARNING: Invalid ZQD patch.zqd in \\main.\n");
    size_t path = printed.find("Current search path:\n");
    size_t rule = printed.find("----------------------\n");
    size_t count = printed.find(std::to_string(fs_archiveEntryCount) + " files in zqd files\n");
    // A text that is not found has the position npos, the largest value. The chain of comparisons
    // would fail at the following step, and the last position is tested separately, so together
    // they show that each text was printed and in this order.
    ASSERT_NE(startup, std::string::npos) << printed;
    EXPECT_LT(startup, warning);
    EXPECT_LT(warning, path);
    EXPECT_LT(path, rule);
    EXPECT_LT(rule, count);
    EXPECT_NE(count, std::string::npos) << printed;
    EXPECT_TRUE(Contains(printed, "Current language: english\n"));
    EXPECT_TRUE(Contains(printed, base_ + "/main/zq_00.zqd (3 files)\n"));
    EXPECT_TRUE(Contains(printed, base_ + "/main\n"));
}

TEST_F(FsSearchPathTest, EntriesCountAcrossRestarts)
{
    ASSERT_TRUE(TestFs_WriteMinimalBase(base_));
    Start();
    int afterFirst = fs_archiveEntryCount;
    std::string printed = Start();  // the file system is up: this restarts it
    // The minimal base has two entries. They are counted again on a restart because the counter is
    // not reset.
    EXPECT_EQ(fs_archiveEntryCount, afterFirst + 2);
    EXPECT_TRUE(Contains(printed, std::to_string(afterFirst + 2) + " files in zqd files\n"));
}

TEST_F(FsSearchPathTest, ArchiveChecksumsIgnoreNamesFoldersAndEmptyMembers)
{
    ASSERT_TRUE(TestFs_WriteMinimalBase(base_));
    ASSERT_TRUE(ZipTest_WriteFile(base_ + "/main/zq_10.zqd", {{"a.txt", "AAA"}, {"b.txt", "BBB", true}}));
    // The same two contents as zq_10 in the same order, plus a folder entry and an empty file that
    // must not affect the checksum.
    ASSERT_TRUE(ZipTest_WriteFile(base_ + "/main/zq_11.zqd",
                                  {{"maps/", ""}, {"a.txt", "AAA", true}, {"empty.txt", ""}, {"b.txt", "BBB"}}));
    std::vector<ZipTestMember> ten;
    for (int i = 0; i < 10; i++)
        ten.push_back({"m" + std::to_string(i) + ".txt", std::to_string(i)});
    ASSERT_TRUE(ZipTest_WriteFile(base_ + "/main/zq_12.zqd", ten));
    Start();

    const ArchiveRecord *first = Archive("base/main/zq_10.zqd");
    const ArchiveRecord *second = Archive("base/main/zq_11.zqd");
    const ArchiveRecord *tenEntries = Archive("base/main/zq_12.zqd");
    ASSERT_TRUE(first && second && tenEntries);
    EXPECT_EQ(first->checksum, second->checksum);
    EXPECT_EQ(first->pureChecksum, first->checksum);  // no checksum feed yet
    // The archive checksum is a CRC over the CRCs of its members that have contents. Two of them
    // make 8 bytes, taken in memory order with a start value of 0.
    uint32_t crcs[2] = {static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef *>("AAA"), 3)),
                        static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef *>("BBB"), 3))};
    EXPECT_EQ(static_cast<uint32_t>(first->checksum), Com_Crc32(reinterpret_cast<const uint8_t *>(crcs), 8, 0));
    EXPECT_STREQ(first->baseName, "zq_10");
    EXPECT_STREQ(first->gameFolder, "main");
    // The folder and the empty file are left out of the checksum but still count as entries.
    EXPECT_EQ(second->entryCount, 4);
    // Ten entries get 16 buckets, the next power of two above the count.
    EXPECT_EQ(tenEntries->hashSize, 16u);

    // A restart with a checksum feed mixes it into the pure checksums only.
    FS_Restart(1234);
    // The restart has rebuilt the search path, so the earlier record pointers must not be used any
    // more.
    first = Archive("base/main/zq_10.zqd");
    ASSERT_NE(first, nullptr);
    // The feed takes the place of the start value 0, so the same archive gives another pure
    // checksum for each feed.
    EXPECT_EQ(static_cast<uint32_t>(first->pureChecksum), Com_Crc32(reinterpret_cast<const uint8_t *>(crcs), 8, 1234));
    EXPECT_EQ(static_cast<uint32_t>(first->checksum), Com_Crc32(reinterpret_cast<const uint8_t *>(crcs), 8, 0));
    // Puts the feed back to 0, since later tests compare pure checksums without one.
    FS_Restart(0);
}

TEST_F(FsSearchPathTest, DamagedArchivesAreSkippedSilently)
{
    ASSERT_TRUE(TestFs_WriteMinimalBase(base_));
    std::string good = ZipTest_Build({{"z.txt", "zzz"}});
    // Three kinds of damage: bytes that form no archive, an archive cut in half, which loses the
    // directory a zip file keeps at its end, and an empty file.
    ASSERT_TRUE(ZipTest_WriteRaw(base_ + "/main/zq_05.zqd", std::string(3000, '\x50')));
    ASSERT_TRUE(ZipTest_WriteRaw(base_ + "/main/zq_06.zqd", good.substr(0, good.size() / 2)));
    ASSERT_TRUE(ZipTest_WriteRaw(base_ + "/main/zq_07.zqd", ""));
    std::string printed = Start();
    EXPECT_EQ(Archive("base/main/zq_05.zqd"), nullptr);
    EXPECT_EQ(Archive("base/main/zq_06.zqd"), nullptr);
    EXPECT_EQ(Archive("base/main/zq_07.zqd"), nullptr);
    EXPECT_NE(Archive("base/main/zq_00.zqd"), nullptr);
    // Unlike a badly named archive, a damaged one leaves no message.
    EXPECT_FALSE(Contains(printed, "zq_05"));
    // The first half of the cut archive may still hold the file's data, but without a directory it
    // cannot be found.
    EXPECT_EQ(ReadText("z.txt"), "<missing>");
}

TEST_F(FsSearchPathTest, LocalizedArchivesAndFolders)
{
    ASSERT_TRUE(TestFs_WriteMinimalBase(base_));
    ASSERT_TRUE(ZipTest_WriteFile(base_ + "/main/localized_english_zq00.zqd", {{"loc.txt", "en"}}));
    ASSERT_TRUE(ZipTest_WriteFile(base_ + "/main/localized_french_zq00.zqd", {{"loc.txt", "fr"}}));
    // An unknown language and, below it, a missing one. Both archives are refused, each with its
    // own message.
    ASSERT_TRUE(ZipTest_WriteFile(base_ + "/main/localized_klingon_zq00.zqd", {{"loc.txt", "kl"}}));
    ASSERT_TRUE(ZipTest_WriteFile(base_ + "/main/localized_.zqd", {{"loc.txt", "none"}}));
    WriteWholeFile(base_ + "/players/english/p.cfg", "// english player file\n");
    mkdir((base_ + "/main_shared").c_str(), 0700);
    mkdir((base_ + "/main_shared/french").c_str(), 0700);  // empty: not added
    std::string printed = Start();

    std::vector<std::string> list = Describe();
    // Every non-localized entry stands before every localized one.
    bool seenLocalized = false;
    for (const std::string &entry : list)
    {
        // 6 is the length of " (loc)". The size test comes first because the subtraction would
        // wrap around for a shorter entry.
        bool localized = entry.size() > 6 && entry.compare(entry.size() - 6, 6, " (loc)") == 0;
        // Fails on the first plain entry that follows a localized one.
        EXPECT_FALSE(seenLocalized && !localized) << entry;
        seenLocalized = seenLocalized || localized;
    }
    auto has = [&](const std::string &entry) { return std::find(list.begin(), list.end(), entry) != list.end(); };
    EXPECT_TRUE(has("A base/main/localized_english_zq00.zqd (loc)"));
    EXPECT_TRUE(has("A base/main/localized_french_zq00.zqd (loc)"));
    EXPECT_TRUE(has("F base/players/english (loc)"));
    EXPECT_FALSE(has("F base/main_shared/french (loc)"));
    EXPECT_FALSE(has("A base/main/localized_klingon_zq00.zqd (loc)"));
    // Languages are given by index: 0 is english and 1 is french, as the loc_language switch below
    // confirms. Both have entries on the path, 2 has none.
    EXPECT_TRUE(FS_LanguageHasAssets(0));
    EXPECT_TRUE(FS_LanguageHasAssets(1));
    EXPECT_FALSE(FS_LanguageHasAssets(2));

    EXPECT_TRUE(Contains(printed, "localized_klingon_zq00.zqd has invalid name (bad language name specified)"));
    EXPECT_TRUE(Contains(printed, "localized_.zqd has invalid name (no language specified)"));
    EXPECT_TRUE(Contains(printed, "    localized assets zqd file for english\n"));
    EXPECT_FALSE(Contains(printed, "localized assets zqd file for french"));  // "path" shows entries in use

    // Only the current language's entries take part in lookups.
    EXPECT_EQ(ReadText("loc.txt"), "en");
    EXPECT_EQ(ReadText("p.cfg"), "// english player file\n");
    // Takes effect on the next lookup without a restart, because entries of the other languages
    // are on the path already and are only skipped.
    Dvar_AssignStringByName("loc_language", "1");
    EXPECT_EQ(ReadText("loc.txt"), "fr");
    EXPECT_EQ(ReadText("p.cfg"), "<missing>");
    // Leaves out the localized entries whatever the language, so even the french file is no longer
    // found.
    Dvar_AssignBoolByName("fs_ignoreLocalized", true);
    EXPECT_EQ(ReadText("loc.txt"), "<missing>");
    // Set back because the dvar keeps its value after this test.
    Dvar_AssignBoolByName("fs_ignoreLocalized", false);
}

TEST_F(FsSearchPathTest, ModFolderJoinsAtTheHead)
{
    ASSERT_TRUE(TestFs_WriteMinimalBase(base_));
    WriteWholeFile(base_ + "/mods/x/mod.cfg", "// base mod\n");
    WriteWholeFile(home_ + "/mods/x/english/loc.cfg", "// home mod english\n");
    Dvar_AssignStringByName("fs_game", "mods/x");
    Start();
    // The mod folder comes first, home before base, then the base's usermaps and mods folders, and
    // only then the normal order.
    const std::vector<std::string> head = {"F home/mods/x", "F base/mods/x", "F base/usermaps", "F base/mods",
                                           "F home/main"};
    std::vector<std::string> list = Describe();
    // Asserted because the next line takes five entries from the start of the list.
    ASSERT_GE(list.size(), head.size());
    EXPECT_EQ(std::vector<std::string>(list.begin(), list.begin() + 5), head);
    // A language folder inside the mod does not join at the head. It goes behind the plain entries
    // like other localized folders.
    EXPECT_EQ(list.back(), "F home/mods/x/english (loc)");
    EXPECT_STREQ(FS_GameFolder(), "mods/x");
    EXPECT_EQ(ReadText("mod.cfg"), "// base mod\n");
    EXPECT_EQ(ReadText("loc.cfg"), "// home mod english\n");
}

TEST_F(FsSearchPathTest, UnsafeGameFoldersAreRefused)
{
    ASSERT_TRUE(TestFs_WriteMinimalBase(base_));
    // Climbing out with "..", an absolute path, a backslash and a colon are each refused, also
    // when ".." is in the middle.
    for (const char *value : {"../x", "mods/../../x", "/etc", "mods\\x", "c:x", ".."})
    {
        Dvar_AssignStringByName("fs_game", value);
        std::string printed = Start();
        EXPECT_TRUE(Contains(printed, "refused")) << value;
        // The refused value is cleared, so the start goes on as if no mod had been set.
        EXPECT_STREQ(Dvar_LookupString("fs_game"), "") << value;
        for (const std::string &entry : Describe())
            EXPECT_EQ(entry.find("mods"), std::string::npos) << value << ": " << entry;
    }
    // Empty means no mod and has to pass, otherwise a plain start would be refused.
    EXPECT_TRUE(FS_IsSafeGameFolder(""));
    EXPECT_TRUE(FS_IsSafeGameFolder("mods/my_mod"));
}

TEST_F(FsSearchPathTest, DuplicateFoldersAreAddedOnce)
{
    ASSERT_TRUE(TestFs_WriteMinimalBase(base_));
    WriteWholeFile(base_ + "/main/english/e.cfg", "// e\n");
    Start();
    // Taken after Start(), which has added main and, because it holds a file, main/english as a
    // localized folder.
    size_t entries = Describe().size();
    ::testing::internal::CaptureStderr();
    FS_AddGameFolder(base_.c_str(), "main", 0, 0);
    std::string upper = base_;
    // Differs only in the case of the folder name, which still makes it the same folder.
    FS_AddGameFolder(upper.c_str(), "MAIN", 0, 0);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(Describe().size(), entries);

    ::testing::internal::CaptureStderr();
    FS_AddGameFolder(base_.c_str(), "main/english", 0, 0);
    std::string printed = ::testing::internal::GetCapturedStderr();
    // The folder is on the path as localized and is now added as a plain one. The conflict is
    // reported, the existing entry stays and the count does not change.
    EXPECT_TRUE(Contains(printed, "added as both localized & non-localized. Using folder as localized")) << printed;
    EXPECT_EQ(Describe().size(), entries);
}

TEST_F(FsSearchPathTest, EmptyOrSharedBasePathAddsNothingTwice)
{
    ASSERT_TRUE(TestFs_WriteMinimalBase(base_));
    Start();
    // FS_Startup is called directly below, so the old search path has to be taken down first.
    FS_ShutdownSearchPath();

    Dvar_AssignStringByName("fs_basepath", "");
    ::testing::internal::CaptureStderr();
    FS_Startup("main");
    ::testing::internal::GetCapturedStderr();
    // Without a base path nothing is added, not even the home folders, and the file system does
    // not count as started.
    EXPECT_TRUE(Describe().empty());
    EXPECT_FALSE(FS_Initialized());

    // A home path equal to the base path (ignoring case) adds nothing below it.
    std::string upperBase = base_;
    for (char &c : upperBase)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    Dvar_AssignStringByName("fs_basepath", base_.c_str());
    Dvar_AssignStringByName("fs_homepath", upperBase.c_str());
    ::testing::internal::CaptureStderr();
    FS_Startup("main");
    ::testing::internal::GetCapturedStderr();
    // Not one home entry: the same folder under two spellings would otherwise be searched twice.
    const std::vector<std::string> expected = {"A base/main/zq_00.zqd", "F base/main", "F base/main_shared",
                                               "F base/players"};
    EXPECT_EQ(Describe(), expected);
}

TEST_F(FsSearchPathTest, StartupFailuresAreFatal)
{
    // No archive in the main folder.
    mkdir((base_ + "/main").c_str(), 0700);
    // The start runs in a child process, so its exit leaves this process without a started file
    // system and the second case begins fresh.
    EXPECT_EXIT(TestFs_Start(base_, home_), ::testing::ExitedWithCode(1), "No ZQD files found in /main");

    // An archive but no fileSysCheck.cfg.
    ASSERT_TRUE(ZipTest_WriteFile(base_ + "/main/zq_00.zqd", {{"other.txt", "x"}}));
    EXPECT_EXIT(TestFs_Start(base_, home_), ::testing::ExitedWithCode(1),
                "Couldn't load fileSysCheck.cfg.  Make sure Ironmarch is run from the correct folder.");
}

// The last valid folders themselves lose their defaults (an archive of
// theirs replaced by a damaged one): each restart ends the map, never the
// server, and those folders stay the ones to go back to.
TEST_F(FsSearchPathTest, LastValidFoldersThatNoLongerLoadEndTheMapEachTime)
{
    ASSERT_TRUE(TestFs_WriteMinimalBase(base_));
    Start();
    // Replaces the archive with one that still has the check file but lacks default_mp.cfg, so the
    // restart gets past the first test and fails on the second.
    ASSERT_TRUE(ZipTest_WriteFile(base_ + "/main/zq_00.zqd", {{"fileSysCheck.cfg", "// check\n"}}));
    // The second round shows that the first failure has not used up the folders to go back to. If
    // it had, that restart would be fatal.
    for (int attempt = 0; attempt < 2; attempt++)
    {
        ::testing::internal::CaptureStderr();
        CapturedError error = Test_CaptureError([] { FS_Restart(0); });
        ::testing::internal::GetCapturedStderr();
        EXPECT_TRUE(error.raised) << attempt;
        EXPECT_EQ(error.level, 1) << attempt;
        EXPECT_NE(error.message.find("Invalid game folder"), std::string::npos) << error.message;
        EXPECT_STREQ(fs_lastValidBase, base_.c_str()) << attempt;
    }
    // With the files put back, a restart works again in the same process.
    ASSERT_TRUE(TestFs_WriteMinimalBase(base_));
    FS_Restart(0);
    EXPECT_NE(ReadText("default_mp.cfg"), "<missing>");
}

TEST_F(FsSearchPathTest, DevelopmentFoldersTurnTheMissingArchiveIntoAWarning)
{
    WriteWholeFile(base_ + "/main/fileSysCheck.cfg", "// loose check file\n");
    WriteWholeFile(base_ + "/raw/r.cfg", "// raw\n");
    // Set before Start(), because the missing archive is judged during start-up.
    Dvar_AssignStringByName("fs_usedevdir", "1");
    std::string printed = Start();
    EXPECT_TRUE(Contains(printed, "ERROR: No ZQD files found in /main, please fix before shipping the game\n"));
    EXPECT_EQ(ReadText("r.cfg"), "// raw\n");
    // Development folders open loose files anywhere.
    WriteWholeFile(base_ + "/main/s.gsc", "// script\n");
    EXPECT_EQ(ReadText("s.gsc"), "// script\n");
}

TEST_F(FsSearchPathTest, RestartWithoutDefaultsFallsBackToTheLastValidFolders)
{
    ASSERT_TRUE(TestFs_WriteMinimalBase(base_));
    Start();
    std::string other = MakeTempFolder("base2");
    // Has the check file but no default_mp.cfg, so the folder is accepted at first and fails only
    // when the defaults are looked for.
    ASSERT_TRUE(ZipTest_WriteFile(other + "/main/zq_00.zqd", {{"fileSysCheck.cfg", "// check\n"}}));

    Dvar_AssignStringByName("fs_basepath", other.c_str());
    ::testing::internal::CaptureStderr();
    CapturedError error = Test_CaptureError([] { FS_Restart(0); });
    ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(error.raised);
    EXPECT_EQ(error.level, 1);
    EXPECT_NE(error.message.find("Invalid game folder"), std::string::npos) << error.message;
    // The dvar is back at the old folder and the file system is up on it before the error reaches
    // the caller.
    EXPECT_STREQ(Dvar_LookupString("fs_basepath"), base_.c_str());
    EXPECT_TRUE(FS_Initialized());
    EXPECT_NE(ReadText("default_mp.cfg"), "<missing>");

    // With no earlier valid folders, a restart that finds no defaults is fatal.
    Dvar_AssignStringByName("fs_basepath", other.c_str());
    // The block runs in a child process, so clearing the remembered folder there does not affect
    // the rest of this process.
    EXPECT_EXIT(
        {
            fs_lastValidBase[0] = 0;
            FS_Restart(0);
        },
        ::testing::ExitedWithCode(1), "Couldn't load default_mp.cfg");
    // Points the dvar away from the temporary folder before that is deleted.
    Dvar_AssignStringByName("fs_basepath", base_.c_str());
    RemoveTree(other);
}
