// Starting other programs and loading modules: argument vectors reach the
// program as they are, and code is looked for in the installation only.
#include "universal/sys_main.h"

#include "filesystem/filesystem.h"
#include "tests/support/error_capture.h"
#include "tests/support/print_capture.h"
#include "universal/dvar.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <cstdint>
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

namespace
{
// The floating-point state that decides results: the x87 control and status
// words and the SSE control and status register.
struct FloatState
{
    uint16_t control;
    uint16_t status;
    uint32_t media;
    bool operator==(const FloatState &) const = default;
};

// The 28-byte x87 environment: the control word at byte 0, the status word
// at byte 4.
struct X87Environment
{
    uint16_t control;
    uint16_t unused1;
    uint16_t status;
    uint16_t unused2;
    uint32_t rest[5];
};

FloatState SysTest_ReadFloatState()
{
    FloatState state{};
    __asm__ volatile("fnstcw %0" : "=m"(state.control));
    __asm__ volatile("fnstsw %0" : "=m"(state.status));
    __asm__ volatile("stmxcsr %0" : "=m"(state.media));
    return state;
}

void SysTest_WriteFloatState(const FloatState &state)
{
    X87Environment environment;
    __asm__ volatile("fnstenv %0" : "=m"(environment));
    environment.control = state.control;
    environment.status = state.status;
    __asm__ volatile("fldenv %0" : : "m"(environment) : "memory");
    __asm__ volatile("ldmxcsr %0" : : "m"(state.media) : "memory");
}
}  // namespace

TEST(SysMain, FloatStateRestoreLeavesWhatTheLibraryDefaultLeaves)
{
    // Each state is restored once by the C library's default environment and
    // once by the restore before a frame: the two must leave the same words.
    const FloatState starts[] = {
        {0x037F, 0x0000, 0x1F80},  // the default itself
        {0x037F, 0x0020, 0x1FA0},  // inexact raised on both units, as a frame leaves them
        {0x037F, 0x003F, 0x1F80},  // every x87 flag
        {0x037F, 0x0000, 0x1FBF},  // every SSE flag
        {0x037F, 0x0041, 0x1F80},  // an x87 stack fault
        {0x0F7F, 0x0020, 0x1F80},  // x87 rounding toward zero
        {0x027F, 0x0000, 0x1F80},  // x87 double precision
        {0x007F, 0x0001, 0x1F81},  // x87 single precision, invalid raised
        {0x1372, 0x0000, 0x1F80},  // x87 exceptions unmasked, infinity control set
        {0x037F, 0x0000, 0x3F80},  // SSE rounding down
        {0x037F, 0x0000, 0x9FC0},  // SSE flush to zero and denormals are zero
        {0x037F, 0x0000, 0x1E80},  // SSE invalid unmasked
        {0x077F, 0x0020, 0x5FA0},  // both units rounding up, flags raised
    };
    const FloatState saved = SysTest_ReadFloatState();
    for (const FloatState &start : starts)
    {
        SysTest_WriteFloatState(start);
        std::fesetenv(FE_DFL_ENV);
        const FloatState expected = SysTest_ReadFloatState();
        SysTest_WriteFloatState(start);
        Sys_RestoreDefaultFloatState();
        const FloatState restored = SysTest_ReadFloatState();
        const bool nearest = std::fegetround() == FE_TONEAREST;
        const bool clear = std::fetestexcept(FE_ALL_EXCEPT) == 0;
        SysTest_WriteFloatState(saved);
        EXPECT_EQ(restored.control, expected.control) << std::hex << start.control << " " << start.media;
        EXPECT_EQ(restored.status, expected.status) << std::hex << start.control << " " << start.status;
        EXPECT_EQ(restored.media, expected.media) << std::hex << start.media;
        EXPECT_EQ(restored.control & 0x0F3F, 0x033F) << std::hex << start.control;
        EXPECT_EQ(restored.media & 0xFFFF, 0x1F80u) << std::hex << start.media;
        EXPECT_TRUE(nearest);
        EXPECT_TRUE(clear);
    }
}
