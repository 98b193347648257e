#include "tests/support/fs_install.h"

#include "tests/support/zip_writer.h"
#include "universal/dvar.h"
#include "universal/sys_services.h"
#include "filesystem/fs.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/stat.h>

namespace
{
std::string TestFs_MakeFolder(const char *tag)
{
    std::string pattern = std::string("/tmp/") + tag + "XXXXXX";
    char *made = mkdtemp(pattern.data());
    return made ? std::string(made) : std::string();
}
} // namespace

std::string TestFs_StartWithFreshHome(const char *tag)
{
    if (!FS_Initialized())
    {
        std::string install = TestFs_MakeFolder("fsinstall");
        ZipTest_WriteFile(install + "/main/install.zqd", {{"fileSysCheck.cfg", "// present\n"}});
        ZipTest_WriteRaw(install + "/main/fileSysCheck.cfg", "// present\n");
        Sys_SetHomePathOverride(install.c_str());
        Dvar_AssignTextByName("fs_basepath", install.c_str());
        Dvar_AssignTextByName("fs_homepath", install.c_str());
        ::testing::internal::CaptureStderr();
        FS_InitFilesystem();
        ::testing::internal::GetCapturedStderr();
    }
    std::string home = TestFs_MakeFolder(tag);
    Dvar_AssignTextByName("fs_homepath", home.c_str());
    return home;
}
