/*
 * Sets up the folders and the file system only while the caller's base string is empty; later
 * calls with it filled just make sure that a hunk exists.
 */
#include "tests/support/mod_folder_fs.h"

#include "tests/support/fs_test_base.h"
#include "tests/support/server_process.h"
#include "universal/com_memory.h"
#include "universal/dvar.h"

#include <gtest/gtest.h>

bool TestFs_StartModFolderOnce(const char *tag, const char *modFolder, std::string &base, std::string &home)
{
    if (base.empty())
    {
        base = MakeTempFolder((std::string(tag) + "base").c_str());
        if (!TestFs_WriteMinimalBase(base))
            return false;
        ::testing::internal::CaptureStderr();
        home = MakeTempFolder((std::string(tag) + "home").c_str());
        // Set ahead of TestFs_Start, so that the mod folder is already chosen when the file system
        // comes up.
        Dvar_AssignStringByName("fs_game", modFolder);
        TestFs_Start(base, home);
        ::testing::internal::GetCapturedStderr();
    }
    if (!com_hunk.base)
    {
        Test_UseFastFile(true);
        Hunk_CreateMain();
    }
    return true;
}
