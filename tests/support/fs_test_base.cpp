/*
 * Builds small base folders and starts the file system on them by way of dvars. The shared
 * per-process base and the fixture's own folders both go through TestFs_Start, which picks a first
 * start or a restart. Dvars and search path belong to the whole process, so the fixture resets
 * them before and after a test.
 */
#include "tests/support/fs_test_base.h"

#include "filesystem/filesystem.h"
#include "tests/support/server_process.h"
#include "universal/com_memory.h"
#include "universal/com_startup.h"
#include "universal/dvar.h"
#include "universal/sys_services.h"

bool TestFs_WriteMinimalBase(const std::string &base, const std::vector<ZipTestMember> &extraMembers)
{
    std::vector<ZipTestMember> members = {
        {"fileSysCheck.cfg", "// the file system found its base folder\n"},
        {"default_mp.cfg", "// defaults\n"},
    };
    members.insert(members.end(), extraMembers.begin(), extraMembers.end());
    return ZipTest_WriteFile(base + "/main/zq_00.zqd", members);
}

void Test_UseFastFile(bool enabled)
{
    // Declaring it here sets com_useFastFile even in a test that never ran the common start-up.
    com_useFastFile =
        Dvar_DeclareBool("useFastFile", true, DVAR_FLAG_WRITE_PROTECTED, "Enables loading data from fast files.");
    Dvar_AssignBool(com_useFastFile, enabled);
}

void TestFs_Start(const std::string &base, const std::string &home)
{
    // The default of fs_homepath would otherwise make a folder in the real HOME.
    Sys_SetHomePathOverride(home.c_str());
    Dvar_AssignStringByName("fs_basepath", base.c_str());
    Dvar_AssignStringByName("fs_homepath", home.c_str());
    if (FS_Initialized())
        FS_Restart(0);
    else
        FS_InitFilesystem();
}

void TestFs_StartWithHome(const std::string &home)
{
    // One base folder per test process, removed when the process ends.
    struct SharedBase
    {
        std::string path = MakeTempFolder("base");
        SharedBase() { TestFs_WriteMinimalBase(path); }
        ~SharedBase() { RemoveTree(path); }
    };
    // Built on the first call; later calls may pass another home but reuse this base.
    static SharedBase base;
    TestFs_Start(base.path, home);
}

void FsTestBase::SetUp()
{
    base_ = MakeTempFolder((tag_ + "base").c_str());
    home_ = MakeTempFolder((tag_ + "home").c_str());
    Dvar_AssignStringByName("fs_game", "");
    Dvar_AssignStringByName("loc_language", "0");
    if (FS_Initialized())
        FS_ShutdownSearchPath();
}

void FsTestBase::TearDown()
{
    // The search path goes before the folders, since it refers to files inside them.
    if (FS_Initialized())
        FS_ShutdownSearchPath();
    Dvar_AssignStringByName("fs_game", "");
    Dvar_AssignStringByName("loc_language", "0");
    RemoveTree(base_);
    RemoveTree(home_);
}

std::string FsTestBase::Start()
{
    ::testing::internal::CaptureStderr();
    TestFs_Start(base_, home_);
    return ::testing::internal::GetCapturedStderr();
}

std::string FsTestBase::ReadText(const char *name)
{
    void *buffer = nullptr;
    int length = FS_ReadFile(name, &buffer);
    // Only a negative length counts as missing: an empty file gives length 0 and returns an empty
    // string.
    if (length < 0)
        return "<missing>";
    std::string text(static_cast<const char *>(buffer), static_cast<size_t>(length));
    FS_FreeFileBuffer(buffer);
    return text;
}

void Test_ClearHunkOnFileRoad()
{
    // The hunk is made and cleared while the flag is on; only then does it go to 0 for the caller.
    Test_UseFastFile(true);
    if (!com_hunk.base)
        Hunk_CreateMain();
    Hunk_ClearAll();
    Test_UseFastFile(false);
}
