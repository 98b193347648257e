// Shared set-up of the zone tests: a temporary install folder that zone files
// are written to, the registry emptied before and after each test, and
// helpers that load lists and capture their prints and errors.
#pragma once

#include "database/db_local.h"
#include "tests/support/error_capture.h"
#include "tests/support/fs_install.h"
#include "tests/support/print_capture.h"
#include "tests/support/server_process.h"
#include "tools/writers/zone_writer.h"
#include "universal/dvar.h"
#include "universal/physicalmemory.h"
#include "universal/sys_services.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

class ZoneTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        TestCore_DeclarePrintDvars();
        home_ = TestFs_StartWithFreshHome("dbhome");
        install_ = MakeTempFolder("dbinstall");
    }

    void SetUp() override
    {
        Sys_SetInstallDirectory(install_.c_str());
        Dvar_AssignStringByName("fs_game", "");
        Dvar_AssignIntByName("developer", 0);
        DB_UnloadAllZones();
        PMem_Startup();
        freeBytes_ = PMem_FreeBytes();
    }

    void TearDown() override
    {
        DB_UnloadAllZones();
        Dvar_AssignStringByName("fs_game", "");
        Dvar_AssignIntByName("developer", 0);
        // Every zone's memory went back to the stacks.
        EXPECT_EQ(PMem_FreeBytes(), freeBytes_);
    }

    // Writes a zone of the zone folder.
    static void WriteZone(const std::string &name, const ZoneTestWriter &zone)
    {
        ASSERT_TRUE(ZoneTest_WriteFile(ZoneTest_ZonePath(install_, name), zone.BuildFile()));
    }
    static void WriteZoneBytes(const std::string &name, const std::string &bytes)
    {
        ASSERT_TRUE(ZoneTest_WriteFile(ZoneTest_ZonePath(install_, name), bytes));
    }

    // Loads a list under an error trap; returns the error (raised or not) and
    // keeps what was printed in printed_.
    CapturedError Load(const std::vector<XZoneInfo> &zones, int sync = 0)
    {
        PrintCapture capture;
        CapturedError error =
            Test_CaptureError([&] { DB_LoadZoneList(zones.data(), static_cast<int>(zones.size()), sync); });
        printed_ = capture.Text();
        return error;
    }
    CapturedError LoadOne(const char *name, int allocFlags, int freeFlags = 0)
    {
        return Load({{name, allocFlags, freeFlags}});
    }

    static RawFile *FindRawFile(const char *name)
    {
        return DB_LookupXAssetHeader(ASSET_TYPE_RAWFILE, name, false).rawfile;
    }

public:
    static inline std::string home_;
    static inline std::string install_;

protected:
    std::string printed_;
    int freeBytes_ = 0;
};
