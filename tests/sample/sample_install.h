// The start and the end the sample tests share: the sample is built into a
// fresh install folder and the file system started over it; the end unloads
// every zone, puts useFastFile back and removes the folders.
#pragma once

#include "database/database.h"
#include "tests/support/error_capture.h"
#include "tests/support/fs_test_base.h"
#include "tests/support/print_capture.h"
#include "tests/support/server_process.h"
#include "universal/com_startup.h"
#include "universal/dvar.h"
#include "universal/sys_services.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

class SampleInstallTest : public ::testing::Test
{
protected:
    explicit SampleInstallTest(const char *tag) : tag_(tag) {}

    void SetUp() override
    {
        install = MakeTempFolder(tag_);
        home = MakeTempFolder((std::string(tag_) + "home").c_str());
        const std::string command = std::string(IRONMARCH_SAMPLE_BINARY) + " " + install + " >/dev/null 2>&1";
        ASSERT_EQ(std::system(command.c_str()), 0);
        TestCore_DeclarePrintDvars();  // useFastFile among them
        fastFileWas = Com_UsingFastFiles();
        started_ = true;
        PrintCapture quiet;
        TestFs_Start(install, home);
    }

    void TearDown() override
    {
        if (started_)
        {
            {
                PrintCapture quiet;
                DB_UnloadAllZones();
            }
            Sys_SetInstallDirectory("");
            Test_UseFastFile(fastFileWas);
        }
        RemoveTree(install);
        RemoveTree(home);
    }

    std::string install;
    std::string home;
    bool fastFileWas = false;

private:
    const char *tag_;
    bool started_ = false;
};
