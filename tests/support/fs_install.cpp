/*
 * Combines the helpers for folders, archives and start-up zones into installations that a test can
 * write to or hand to a server process.
 */
#include "tests/support/fs_install.h"

#include "tests/support/fs_test_base.h"
#include "tests/support/server_process.h"
#include "universal/dvar.h"
#include "filesystem/filesystem.h"
#include "tools/writers/zone_writer.h"

#include <gtest/gtest.h>

std::string TestFs_StartWithFreshHome(const char *tag)
{
    std::string home = MakeTempFolder(tag);
    if (!FS_Initialized())
    {
        ::testing::internal::CaptureStderr();
        TestFs_StartWithHome(home);
        ::testing::internal::GetCapturedStderr();
    }
    // When the file system is already up, nothing above has moved it to the new folder; this
    // assignment alone does.
    Dvar_AssignTextByName("fs_homepath", home.c_str());
    return home;
}

std::string ZoneTest_MakeInstallation(const char *tag)
{
    const std::string home = MakeTempFolder(tag);
    if (!TestFs_WriteMinimalBase(home) || !ZoneTest_WriteStartupZones(home))
        return std::string();
    return home;
}
