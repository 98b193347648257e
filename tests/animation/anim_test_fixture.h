// Shared set-up of the model and animation tests: a file system whose home
// folder receives the loose files a test writes, the hunk the loaders
// allocate from (emptied around every test), the file road (useFastFile 0),
// and capture of what the code prints.
#pragma once

#include "animation/xanim_local.h"
#include "script/script.h"
#include "tools/writers/anim_file_writer.h"
#include "tests/support/error_capture.h"
#include "tests/support/fs_test_base.h"
#include "tests/support/mod_folder_fs.h"
#include "tests/support/print_capture.h"
#include "tests/support/server_process.h"
#include "filesystem/filesystem.h"
#include "universal/com_memory.h"
#include "universal/dvar.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#define ANIM_TEST_GAME "mods/animtest"

class AnimTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        TestCore_DeclarePrintDvars();
        // The small hunk of the zone road is plenty for these files.
        ASSERT_TRUE(TestFs_StartModFolderOnce("anim", ANIM_TEST_GAME, base_, home_));
    }

    void SetUp() override
    {
        Hunk_ClearAll();
        Test_UseFastFile(false);
        Dvar_AssignIntByName("developer", 0);
        if (!DObj_NoDuplicatePartsString())
            DObj_InitNoDuplicatePartsString();
    }

    void TearDown() override
    {
        Hunk_ClearAll();
        Test_UseFastFile(false);
        Dvar_AssignIntByName("developer", 0);
    }

    // A loose file of the test's mod folder below the home folder.
    static void WriteFile(const std::string &name, const std::string &bytes)
    {
        WriteWholeFile(home_ + "/" ANIM_TEST_GAME "/" + name, bytes);
    }

    // A one-bone clip file ("j_a", without motion) of frames file frames at
    // a rate, with notes at file frames.
    static TestAnimFile PlainClipFile(bool looping, uint16_t frames, int16_t rate,
                                      const std::vector<std::pair<std::string, uint16_t>> &notes = {})
    {
        TestAnimFile file;
        file.frames = frames;
        file.looping = looping;
        file.frameRate = rate;
        TestAnimBone bone;
        bone.name = "j_a";
        file.bones = {bone};
        file.notes = notes;
        return file;
    }

    // Zeroed permanent hunk memory (a loader's allocator); the hunk is
    // emptied after every test, and file-data entries in it go with it.
    static void *Alloc(int size) { return Hunk_AllocAlign(size, 32); }

    static inline std::string base_;
    static inline std::string home_;

    static uint16_t Str(const char *text) { return static_cast<uint16_t>(Scr_InternString(text, 0, 0)); }
    static std::string Text(uint32_t name)
    {
        const char *text = Scr_StringText(name, 0);
        return text ? text : "<none>";
    }
};

// Runs work with prints captured; returns what was printed.
template <class F>
std::string AnimTest_Printed(F &&work)
{
    PrintCapture capture;
    work();
    return capture.Text();
}
