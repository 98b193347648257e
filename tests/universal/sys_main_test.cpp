// Starting other programs and loading modules: argument vectors reach the
// program as they are, and code is looked for in the installation only.
#include "universal/sys_main.h"

#include "filesystem/filesystem.h"
#include "tests/support/error_capture.h"
#include "tests/support/print_capture.h"
#include "universal/dvar.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
std::string SysTest_MakeFolder()
{
    char dir[] = "/tmp/systestXXXXXX";
    return mkdtemp(dir) ? std::string(dir) : std::string();
}

bool SysTest_Exists(const std::string &path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0;
}
}  // namespace

TEST(SysProcess, ArgumentsReachTheProgramWithoutAShell)
{
    const std::string dir = SysTest_MakeFolder();
    ASSERT_NE(dir, "");
    // Every character a shell would act on is part of the one file name.
    const std::string name = dir + "/a b;touch sys_injected $(x) `y` 'q' &";
    const char *arguments[] = {"/usr/bin/touch", name.c_str(), nullptr};
    const int child = Sys_ForkProcess(arguments);
    ASSERT_GT(child, 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_TRUE(SysTest_Exists(name));
    EXPECT_FALSE(SysTest_Exists("sys_injected"));

    // A program that is not there ends its child with status 127; the path
    // is not looked up anywhere else.
    const char *missing[] = {"touch", (dir + "/never").c_str(), nullptr};
    const int other = Sys_ForkProcess(missing);
    ASSERT_GT(other, 0);
    ASSERT_EQ(waitpid(other, &status, 0), other);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 127);
    std::system(("rm -rf '" + dir + "'").c_str());
}

TEST(SysModules, ModulesAreLookedForInTheInstallationOnly)
{
    TestCore_DeclarePrintDvars();
    const std::string home = SysTest_MakeFolder();
    const std::string base = SysTest_MakeFolder();
    ASSERT_NE(home, "");
    ASSERT_NE(base, "");
    std::ofstream(home + "/planted.mp.i386.so") << "not a library";
    // The file system's paths, declared as its start-up does when it has not
    // run; the folders are this test's, and the paths go back afterwards.
    if (!fs_basepath)
    {
        fs_homepath = Dvar_DeclareString("fs_homepath", "", 0, "Game home path");
        fs_basepath = Dvar_DeclareString("fs_basepath", "", 0, "Base game path");
        fs_gameDvar = Dvar_DeclareString("fs_game", "", 0, "Game data directory.");
    }
    const std::string savedHome = Dvar_GetString(fs_homepath);
    const std::string savedBase = Dvar_GetString(fs_basepath);
    const std::string savedGame = Dvar_GetString(fs_gameDvar);
    Dvar_AssignText(fs_homepath, home.c_str());
    Dvar_AssignText(fs_basepath, base.c_str());
    Dvar_AssignText(fs_gameDvar, "");

    char path[64] = {};
    void *entry = nullptr;
    PrintCapture capture;
    EXPECT_EQ(Sys_LoadDll("planted", path, &entry, 0), nullptr);
    const std::string printed = capture.Text();
    EXPECT_NE(printed.find("Sys_LoadDll(" + base + "/planted.mp.i386.so)... failed\n"), std::string::npos) << printed;
    EXPECT_EQ(printed.find(home), std::string::npos) << printed;
    Dvar_AssignText(fs_homepath, savedHome.c_str());
    Dvar_AssignText(fs_basepath, savedBase.c_str());
    Dvar_AssignText(fs_gameDvar, savedGame.c_str());
    std::system(("rm -rf '" + home + "' '" + base + "'").c_str());
}
