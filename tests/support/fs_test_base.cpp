#include "tests/support/fs_test_base.h"

#include "filesystem/fs.h"
#include "tests/support/server_process.h"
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
    static std::string base;
    if (base.empty())
    {
        base = MakeTempFolder("base");
        TestFs_WriteMinimalBase(base);
    }
    TestFs_Start(base, home);
}
