// The set-up of the vehicle tests: the game's level record, entity array and
// config strings (from the game tests' fixture), and a file system on a base
// folder holding the test's vehicle files.
#pragma once

#include "tests/game/g_core_fixture.h"

#include "tests/support/error_capture.h"
#include "tests/support/fs_test_base.h"
#include "tests/support/print_capture.h"
#include "tests/support/server_process.h"
#include "vehicles/veh_local.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

class VehicleTest : public GameCoreTest
{
protected:
    void SetUp() override
    {
        GameCoreTest::SetUp();
        base_ = MakeTempFolder("vehbase");
        home_ = MakeTempFolder("vehhome");
        VEH_ResetDefinitions();
        VEH_InitVehicleRecords();
    }

    void TearDown() override
    {
        VEH_ResetDefinitions();
        VEH_InitVehicleRecords();
        FS_ShutdownSearchPath();
        RemoveTree(base_);
        RemoveTree(home_);
        GameCoreTest::TearDown();
    }

    // Writes the vehicle files ("vehicles/<name>", header added) and starts
    // the file system on them.
    void WriteVehicleFiles(const std::vector<std::pair<std::string, std::string>> &files)
    {
        std::vector<ZipTestMember> members;
        for (const auto &[name, keys] : files)
            members.push_back({"vehicles/" + name, "VEHICLEFILE\n" + keys});
        ASSERT_TRUE(TestFs_WriteMinimalBase(base_, members));
        PrintCapture quiet;
        TestFs_Start(base_, home_);
    }

    std::string base_;
    std::string home_;
};
