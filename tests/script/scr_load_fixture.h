// Shared set-up of the load-pass and anim-tree tests: a file system over a
// base folder whose archive a test fills (loose files of "main" are refused,
// those of a mod folder below the home folder are read), the hunk for the
// high temporary memory that sources are read into, and the file road
// (useFastFile 0) unless a test chooses the zones.
#pragma once

#include "tests/script/scr_test_support.h"

#include "filesystem/filesystem.h"
#include "tests/support/error_capture.h"
#include "tests/support/fs_test_base.h"
#include "tests/support/print_capture.h"
#include "tests/support/server_process.h"
#include "universal/com_memory.h"
#include "universal/com_startup.h"
#include "universal/dvar.h"

#include <filesystem>
#include <string>
#include <vector>

#define LOAD_TEST_MOD "mods/loadtest"

class LoadPassTest : public ScriptTest
{
protected:
    static void SetUpTestSuite()
    {
        TestCore_DeclarePrintDvars();
        base_ = MakeTempFolder("scrloadbase");
        home_ = MakeTempFolder("scrloadhome");
        if (!com_hunk.base)
        {
            Test_UseFastFile(true);
            Hunk_CreateMain();
        }
        useFastFile_ = Dvar_DeclareBool("useFastFile", false, 0, "Enables loading data from fast files.");
        svRunning_ = Dvar_DeclareBool("sv_running", false, 0, "Server is running");
    }

    static void TearDownTestSuite()
    {
        if (FS_Initialized())
            FS_ShutdownSearchPath();
        Dvar_AssignStringByName("fs_game", "");
        RemoveTree(base_);
        RemoveTree(home_);
    }

    void SetUp() override
    {
        ScriptTest::SetUp();
        // The server's instance is set up once: its string list also holds
        // the dvars' texts.
        if (!scr_stringTable[0].initialised)
            Scr_StringListInit(0);
        if (!scr_variables[0].built)
            Scr_InitVariablePools(0);
        if (!scr_instance[0].vmInitialised)
            Scr_InitInstanceVM(0);
        Hunk_ClearAll();
        com_useFastFile = useFastFile_;
        com_svRunning = svRunning_;  // the same record as the start-up's
        Dvar_AssignBoolByName("useFastFile", false);
        Dvar_AssignBoolByName("sv_running", false);
        Dvar_AssignStringByName("fs_game", "");
        Com_SetAnimCheck(0, inst);
    }

    void TearDown() override
    {
        Scr_UnloadAllScripts(inst);
        Scr_UnloadAllScripts(0);
        ScriptTest::TearDown();
        Hunk_ClearAll();
        Dvar_AssignBoolByName("useFastFile", false);
        Dvar_AssignBoolByName("sv_running", false);
        Dvar_AssignStringByName("fs_game", "");
        com_useFastFile = nullptr;
    }

    // Starts the file system on a base archive holding the members; with a
    // mod, the mod's folder below the home folder holds the loose files.
    static void StartFs(const std::vector<ZipTestMember> &archive,
                        const std::vector<std::pair<std::string, std::string>> &modFiles = {})
    {
        std::filesystem::remove_all(home_ + "/" LOAD_TEST_MOD);
        for (const auto &[name, text] : modFiles)
            WriteWholeFile(home_ + "/" LOAD_TEST_MOD "/" + name, text);
        std::filesystem::create_directories(home_ + "/" LOAD_TEST_MOD);
        ASSERT_TRUE(TestFs_WriteMinimalBase(base_, archive));
        Dvar_AssignStringByName("fs_game", modFiles.empty() ? "" : LOAD_TEST_MOD);
        {
            PrintCapture quiet;  // the start-up's report
            TestFs_Start(base_, home_);
        }
    }

    // The text of a compile error's message as the load ends with it.
    static std::string CompileError(const std::string &message, int instance = TEST_INSTANCE)
    {
        return std::string("\025 ") + (instance == 0 ? "Server" : "Client") + " script compile error\n" + message +
               "\n";
    }

    static inline std::string base_;
    static inline std::string home_;
    static inline const DvarRecord *useFastFile_ = nullptr;
    static inline const DvarRecord *svRunning_ = nullptr;
};
