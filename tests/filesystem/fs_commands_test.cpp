// The file-system console commands: path, fullpath, dir, fdir and touchFile,
// run in this process and in the real program.
#include "filesystem/fs_local.h"

#include "tests/support/fs_test_base.h"
#include "tests/support/print_capture.h"
#include "tests/support/server_process.h"
#include "universal/cmd.h"
#include "universal/dvar.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace
{
// Builds a small installation on disk before each test: one archive plus loose files, some of
// which share a name or belong to a language. The tests start the file system on it themselves, so
// a test can assign dvars first, and then compare the text that a console command prints.
class FsCommandsTest : public FsTestBase
{
protected:
    FsCommandsTest() : FsTestBase("c") {}

    void SetUp() override
    {
        FsTestBase::SetUp();
        // Names ending in a slash are folder entries without content. The listing tests need them,
        // because dir shows "mp/" as an entry of maps.
        ASSERT_TRUE(TestFs_WriteMinimalBase(
            base_, {{"maps/", ""}, {"maps/mp/", ""}, {"maps/a.bsp", ""}, {"maps/b.txt", ""}, {"maps/mp/c.gsc", ""}}));
        WriteWholeFile(base_ + "/main/maps/a.bsp", "duplicate of the archive's");
        // One folder for each of two languages: path must show just the one in use, while fullpath
        // shows both.
        WriteWholeFile(base_ + "/main/english/english.txt", "e");
        WriteWholeFile(base_ + "/main/french/french.txt", "f");
    }

    // Captures the prints of a single command. The capture begins right before the line is
    // executed and ends with the call, so tests can compare the whole output with equality and see
    // nothing of the start-up.
    static std::string Run(const char *line)
    {
        PrintCapture capture;
        Cmd_ExecuteLine(line);
        return capture.Text();
    }
};

bool Contains(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }
}  // namespace

TEST_F(FsCommandsTest, DirListsOneFolderOfTheSearchPath)
{
    Start();
    std::string all = Run("dir maps");
    // Without an extension the title keeps the space that would separate it from the folder, so
    // the text has "maps " before the line break.
    EXPECT_TRUE(Contains(all, "Directory of maps \n---------------\n")) << all;
    for (const char *name : {"a.bsp\n", "b.txt\n", "mp/\n"})
        EXPECT_TRUE(Contains(all, name)) << name << all;
    // The archive and the loose folder both hold maps/a.bsp. Equal first and last positions mean
    // that the name was printed once.
    EXPECT_EQ(all.find("a.bsp"), all.rfind("a.bsp")) << "listed twice: " << all;
    // c.gsc lies one level deeper, in maps/mp, and dir does not descend.
    EXPECT_FALSE(Contains(all, "c.gsc"));

    EXPECT_EQ(Run("dir maps bsp"), "Directory of maps bsp\n---------------\na.bsp\n");
    EXPECT_EQ(Run("dir"), "usage: dir <directory> [extension]\n");
    EXPECT_EQ(Run("dir maps bsp extra"), "usage: dir <directory> [extension]\n");
}

TEST_F(FsCommandsTest, FdirListsEveryMatchSorted)
{
    Start();
    // The filter is matched against the whole path, so "*.gsc" finds a file two folders down, and
    // the path is printed in full.
    EXPECT_EQ(Run("fdir *.gsc"), "---------------\nmaps/mp/c.gsc\n1 files listed\n");
    EXPECT_EQ(Run("fdir *nothing*"), "---------------\n0 files listed\n");
    std::string usage = Run("fdir");
    EXPECT_TRUE(Contains(usage, "usage: fdir <filter>\n")) << usage;
    EXPECT_EQ(std::count(usage.begin(), usage.end(), '\n'), 2);
}

TEST_F(FsCommandsTest, PathShowsTheEntriesInUse)
{
    // Assigned before Start, so that the file system comes up with French as its language.
    Dvar_AssignStringByName("loc_language", "1");
    Start();
    std::string path = Run("path");
    EXPECT_TRUE(Contains(path, "Current language: french\n")) << path;
    EXPECT_TRUE(Contains(path, "Current search path:\n"));
    // The count is two higher than the five entries that SetUp lists, so the helper that writes
    // the archive contributes the others.
    EXPECT_TRUE(Contains(path, base_ + "/main/zq_00.zqd (7 files)\n")) << path;
    EXPECT_TRUE(Contains(path, base_ + "/main/french\n    localized assets game folder for french\n")) << path;
    EXPECT_FALSE(Contains(path, "/main/english")) << path;
    EXPECT_FALSE(Contains(path, "pure list"));
    EXPECT_TRUE(Contains(path, "\nFile Handles:\n"));

    std::string full = Run("fullpath");
    EXPECT_TRUE(Contains(full, base_ + "/main/english\n    localized assets game folder for english\n")) << full;
    EXPECT_TRUE(Contains(full, base_ + "/main/french\n"));

    // While a pure list is set every archive tells whether it is on it.
    FS_SetPureList("1", "x");
    EXPECT_TRUE(Contains(Run("path"), "(7 files)\n    not on the pure list\n"));
    // The pure list outlives the command that showed it, so it is cleared before anything else
    // runs.
    FS_ClearPureList();

    EXPECT_EQ(Run("touchFile"), "Usage: touchFile <file>\n");
    // Touching a file that exists prints nothing; the usage text answers a missing argument.
    EXPECT_EQ(Run("touchFile maps/a.bsp"), "");
}

TEST(FsCommandsProcess, CommandsPrintTheirTexts)
{
    std::string home = MakeTempFolder("cproc");
    ASSERT_TRUE(TestFs_WriteMinimalBase(home, {{"maps/mp/", ""}, {"maps/mp/x.gsc", ""}, {"maps/mp/y.gsc", ""}}));
    {
        // Without zones: the made installation holds none.
        ServerProcess server({"+set", "useFastFile", "0"}, home);
        ASSERT_TRUE(server.WaitForStderr("--- Common Initialization Complete ---")) << server.Stderr();
        server.Send("dir maps/mp gsc\n");
        EXPECT_TRUE(server.WaitForStderr("Directory of maps/mp gsc\n---------------\nx.gsc\ny.gsc\n"))
            << server.Stderr();
        server.Send("fdir *y.gsc\n");
        EXPECT_TRUE(server.WaitForStderr("---------------\nmaps/mp/y.gsc\n1 files listed\n")) << server.Stderr();
        // The start-up printed the search path once already: path prints it
        // again, before the command that follows it.
        const size_t listed = server.Stderr().size();
        // dir without arguments serves as an end mark. Commands run in the order sent and no
        // earlier one printed this usage text, so once it appears the output of path is complete.
        server.Send("path\ndir\n");
        EXPECT_TRUE(server.WaitForStderr("usage: dir <directory> [extension]\n")) << server.Stderr();
        // Cuts off what was printed before the command, otherwise the search path from the
        // start-up would be found instead.
        const std::string after = server.Stderr().substr(listed);
        const size_t searchPath = after.find("Current search path:\n" + home + "/.zerura/main\n");
        const size_t handles = after.find("\nFile Handles:\n");
        const size_t usage = after.find("usage: dir <directory> [extension]\n");
        ASSERT_NE(searchPath, std::string::npos) << after;
        // A missing "File Handles" text gives npos, the largest size_t. It would pass this
        // comparison but fail the next one, so the two together also prove that the text is there.
        EXPECT_LT(searchPath, handles) << after;
        EXPECT_LT(handles, usage) << after;
        server.Send("touchFile\n");
        EXPECT_TRUE(server.WaitForStderr("Usage: touchFile <file>\n")) << server.Stderr();
        server.Send("quit\n");
        EXPECT_EQ(server.Wait(), 0);
    }
    RemoveTree(home);
}
