// A base folder with localized folders for the localization tests: the
// minimal base, and ".str" files written below main/<language>/ before the
// file system starts (its start-up loads them).
#pragma once

#include "filesystem/fs_local.h"
#include "filesystem/loc.h"
#include "tests/support/fs_test_base.h"
#include "tests/support/server_process.h"
#include "universal/dvar.h"

#include <gtest/gtest.h>

#include <string>

class LocTest : public FsTestBase
{
protected:
    LocTest() : FsTestBase("loc") {}

    void SetUp() override
    {
        FsTestBase::SetUp();
        ASSERT_TRUE(TestFs_WriteMinimalBase(base_));
        ResetDvars();
    }

    void TearDown() override
    {
        FsTestBase::TearDown();
        ResetDvars();
    }

    // The localization dvars the tests change (fs_game and loc_language are
    // put back by the base fixture).
    static void ResetDvars()
    {
        Test_UseFastFile(false);
        Dvar_AssignStringByName("loc_forceEnglish", "0");
        Dvar_AssignStringByName("loc_translate", "1");
        Dvar_AssignStringByName("loc_warnings", "0");
        Dvar_AssignStringByName("loc_warningsAsErrors", "0");
    }

    // Writes base/main/<language>/<relative>.
    void WriteLocalized(const std::string &language, const std::string &relative, const std::string &text)
    {
        WriteWholeFile(base_ + "/main/" + language + "/" + relative, text);
    }

    static std::string Text(const char *text) { return text ? std::string(text) : std::string("<null>"); }
};

inline bool LocTest_Contains(const std::string &text, const std::string &part)
{
    return text.find(part) != std::string::npos;
}
