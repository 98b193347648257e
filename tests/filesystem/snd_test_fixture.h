// Test base folders for the text-asset and sound-alias tests: a minimal base
// whose archive holds the files a test makes, the hunk those loaders allocate
// from, and capture of what they print.
#pragma once

#include "filesystem/filesystem.h"
#include "filesystem/fs_local.h"
#include "filesystem/snd_alias.h"
#include "tests/support/fs_test_base.h"
#include "tests/support/print_capture.h"
#include "tests/support/server_process.h"
#include "universal/com_memory.h"
#include "universal/com_string.h"
#include "universal/dvar.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

// Sound globals that every alias test can rely on: buses "world" and "music",
// curves "default", "defaultmin" and "linear", speaker maps "default" and
// "wide", a reverb room and an effect named "default".
inline std::vector<ZipTestMember> SndTest_StandardGlobals()
{
    return {
        {"soundaliases/globals/reverb.csv",
         "name,room,roomHF,roomRolloffFactor,decayTime,decayHFRatio,reflections,reflectionsDelay,reverb,reverbDelay,"
         "diffusion,density,HFReference\n"
         "default,-1000,-100,0,1.5,0.8,-2000,0.01,-1500,0.02,90,90,4000\n"},
        {"soundaliases/globals/bus.csv", "name,volumeMod,maxVoices\nworld,1,32\nmusic,0.5,4\n"},
        {"soundaliases/globals/curves.csv", "default,0,1,0.5,0.5,1,0,1,0,1,0,1,0,1,0,1,0\n"
                                            "defaultmin,0,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1\n"
                                            "linear,0,0,1,1,1,1,1,1,1,1,1,1,1,1,1,1\n"},
        {"soundaliases/globals/speakermap.csv",
         "name,src_count,dst_count,src_channel,left,right,center,lfe,leftsurround,rightsurround\n"
         "default,1,2,0,0.7,0.7,0,0,0,0\n"
         "wide,2,2,0,1,0,0,0,0,0\n"},
        {"soundaliases/globals/effects.csv",
         "name,masterRingmod,reverbRingmod,masterLPRatio,masterLPDB,masterHPRatio,masterHPDB\n"
         "default,0,0,0.5,-10,0.5,-10\n"},
    };
}

class SndTest : public FsTestBase
{
protected:
    SndTest() : FsTestBase("snd") {}

    void SetUp() override
    {
        FsTestBase::SetUp();
        if (!com_hunk.base)
            Hunk_CreateMain();
        Hunk_ClearAll();
        Test_UseFastFile(false);
    }

    void TearDown() override
    {
        Com_SoundAliasIndexClear();
        Com_ClearBuildSoundAliases();
        Hunk_ClearAll();
        Test_UseFastFile(false);
        FsTestBase::TearDown();
    }

    // Writes the base archive with the members and starts the file system
    // on it.
    void StartWith(const std::vector<ZipTestMember> &members)
    {
        ASSERT_TRUE(TestFs_WriteMinimalBase(base_, members));
        Start();
    }

    // The standard globals and the extra members; the globals are loaded.
    void StartWithGlobals(std::vector<ZipTestMember> members)
    {
        std::vector<ZipTestMember> all = SndTest_StandardGlobals();
        all.insert(all.end(), members.begin(), members.end());
        StartWith(all);
        PrintCapture capture;
        Snd_LoadGlobals(&snd_globals);
        snd_loadedGlobals = &snd_globals;
        const std::string printed = capture.Text();
        ASSERT_EQ(printed, "") << "the standard globals load cleanly";
    }

    // Parses one alias file into the (emptied) build list and returns what
    // it printed.  The file's buffer stays in temporary memory as in a real
    // load; the held-file count is put back as the load does.
    static std::string ParseAliasFile(const char *fileName, const char *mapBase = "mp_test",
                                      const char *loadKind = "all_mp")
    {
        Com_ClearBuildSoundAliases();
        const int32_t loadStack = fs_loadStack;
        PrintCapture capture;
        Com_ParseSoundAliasFile(mapBase, loadKind, fileName);
        fs_loadStack = loadStack;
        return capture.Text();
    }

    // The build records in list order (newest first).
    static std::vector<const SoundAliasBuild *> BuildRecords()
    {
        std::vector<const SoundAliasBuild *> records;
        for (const SoundAliasBuild *record = snd_buildAliases; record; record = record->next)
            records.push_back(record);
        return records;
    }

    static const SoundAliasBuild *BuildRecord(const char *aliasName)
    {
        for (const SoundAliasBuild *record = snd_buildAliases; record; record = record->next)
        {
            if (!std::strcmp(record->aliasName, aliasName))
                return record;
        }
        return nullptr;
    }
};
