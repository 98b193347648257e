// Sound-alias lists: duplicates and variants resolved, lists and sound-file
// records built, the name index and the lookups, and a whole load as a map
// start without zones makes it.
#include "filesystem/snd_alias.h"

#include "database/database.h"
#include "tests/filesystem/snd_test_fixture.h"
#include "universal/com_startup.h"
#include "universal/com_utils.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace
{
// Build fills the shared build list and slot 2, and RecordsNamed then reads that same list.
// RecordsNamed therefore has to run after Build and before the next Build, which clears the list.
class SndAliasListsTest : public SndTest
{
protected:
    // Parses the files into one build list and builds slot 2 from it;
    // returns what was printed.
    static std::string Build(const std::vector<const char *> &files)
    {
        // Records left by an earlier Build would otherwise join this one, because parsing adds to
        // a list shared by the whole module.
        Com_ClearBuildSoundAliases();
        // The count is saved before the first parse and put back only after the lists are built,
        // so one Build leaves no held files on the stack for the next test step.
        const int32_t loadStack = fs_loadStack;
        PrintCapture capture;
        for (const char *file : files)
            Com_ParseSoundAliasFile("mp_test", "all_mp", file);
        // The capture is still open here, so the returned text holds the messages of parsing and
        // of list building, in that order.
        Com_BuildSoundAliasLists(&snd_aliasSlots[2], &snd_fileSlots[2]);
        fs_loadStack = loadStack;
        return capture.Text();
    }

    // The final build record of an alias list's n-th alias.
    static std::vector<const SoundAliasBuild *> RecordsNamed(const char *name)
    {
        // Names match without regard to case, and an empty result means that no record survived.
        // The pointers lead into the build list itself, so they must not be used after it is
        // cleared.
        std::vector<const SoundAliasBuild *> records;
        for (const SoundAliasBuild *record = snd_buildAliases; record; record = record->next)
        {
            if (!I_CompareCaseless(record->aliasName, name))
                records.push_back(record);
        }
        return records;
    }
};

TEST_F(SndAliasListsTest, DuplicatesInOneFileAndInTwo)
{
    StartWithGlobals({
        {"soundaliases/one.csv", "name,file\ntwice,a.wav\ntwice,b.wav\nkeep,k.wav\n"},
        {"soundaliases/d1.csv", "name,file\nshared,from_d1.wav\n"},
        {"soundaliases/d2.csv", "name,file\nSHARED,from_d2.wav\n"},
    });
    // d2.csv is parsed before d1.csv on purpose: the file parsed first wins a name, whatever the
    // alphabetical order of the files. A duplicate across two files is settled without a message,
    // while one inside a single file is reported.
    const std::string printed = Build({"one.csv", "d2.csv", "d1.csv"});
    EXPECT_EQ(printed, "^1ERROR: sound alias file one.csv: duplicate alias 'twice'\n");
    // A name repeated within one file loses all its rows, so neither a.wav nor b.wav can be
    // reached.
    EXPECT_EQ(Com_FindSoundAliasList("twice"), nullptr);
    ASSERT_NE(Com_FindSoundAliasList("keep"), nullptr);
    SoundAliasList *shared = Com_FindSoundAliasList("shared");
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(shared->count, 1);
    const std::vector<const SoundAliasBuild *> kept = RecordsNamed("shared");
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_STREQ(kept[0]->fileName, "from_d2.wav");
    // Five rows were read. Both "twice" rows and the d1 row of "shared" are gone, which leaves
    // "keep" and "shared".
    EXPECT_EQ(snd_aliasSlots[2].count, 2);
}

TEST_F(SndAliasListsTest, VariantsAndTheExplicitRowOfOne)
{
    // A "##" row stands for every numbered file in a folder named after the part before the
    // underscore: "w/shot_##.wav" takes shot_01 to shot_03 from sound/w/shot.
    StartWithGlobals({
        {"sound/w/shot/shot_01.wav", "RIFF"},
        {"sound/w/shot/shot_02.wav", "RIFF"},
        {"sound/w/shot/shot_03.wav", "RIFF"},
        {"sound/w/bang/bang_01.wav", "RIFF"},
        {"sound/w/bang/bang_02.wav", "RIFF"},
        {"soundaliases/shots.csv", "name,file,sequence\n"
                                   "shot,w/shot_##.wav,\n"
                                   "bang,w/bang/bang_02.wav,7\n"
                                   "bang,w/bang_##.wav,\n"},
    });
    int count = 0;
    // A variant's sequence is its position in the directory listing, and the test does not assume
    // an order for that listing. It asks for the position of bang_02.wav here, 0 or 1, and expects
    // the same number below.
    char **listed = FS_ListFilesByExtension("sound/w/bang", "", false, &count);
    ASSERT_EQ(count, 2);
    const int bang02 = std::string(listed[0]) == "bang_02.wav" ? 0 : 1;
    // The names belong to the list, so the position has to be worked out before the release.
    FS_ReleaseFileList(listed);

    EXPECT_EQ(Build({"shots.csv"}), "");
    SoundAliasList *shot = Com_FindSoundAliasList("shot");
    ASSERT_NE(shot, nullptr);
    EXPECT_EQ(shot->count, 3);

    SoundAliasList *bang = Com_FindSoundAliasList("bang");
    ASSERT_NE(bang, nullptr);
    // The explicit row and the two variants make three candidates. Two of them name bang_02.wav,
    // so one gives way and two aliases remain.
    EXPECT_EQ(bang->count, 2);
    const std::vector<const SoundAliasBuild *> bangs = RecordsNamed("bang");
    ASSERT_EQ(bangs.size(), 2u);
    // The explicit row stays in place of the variant of its file and takes
    // the variant's sequence.
    const SoundAliasBuild *explicitRow = bangs[0]->isVariant ? bangs[1] : bangs[0];
    EXPECT_EQ(explicitRow->isVariant, 0);
    EXPECT_STREQ(explicitRow->fileName, "w/bang/bang_02.wav");
    // The row's own sequence of 7 is overwritten by the listing position.
    EXPECT_EQ(explicitRow->sequence, bang02);

    // The lists' records are consecutive, grouped by name in name order.
    uint8_t *aliases = reinterpret_cast<uint8_t *>(snd_aliasSlots[2].aliases);
    EXPECT_EQ(snd_aliasSlots[2].count, 5);
    EXPECT_EQ(reinterpret_cast<uint8_t *>(bang->head), aliases);
    EXPECT_EQ(reinterpret_cast<uint8_t *>(shot->head), aliases + 2 * SND_ALIAS_RECORD_SIZE);
    EXPECT_EQ(snd_fileSlots[2].count, 5);
}

TEST_F(SndAliasListsTest, SoundFilesAreSharedByFileAndLoadType)
{
    StartWithGlobals({
        {"sound/misc/primed.wav", std::string(200, 'p')},
        {"soundaliases/files.csv", "name,file,type\n"
                                   "first,misc/same.wav,loaded\n"
                                   "second,MISC/SAME.WAV,loaded\n"
                                   "third,misc/same.wav,streamed\n"
                                   "primed,misc/primed.wav,primed\n"
                                   "absent,misc/absent.wav,primed\n"},
    });
    // Neither same.wav nor absent.wav exists, yet only absent.wav is reported: building the lists
    // opens the file of a primed alias, but not that of a loaded or streamed one.
    EXPECT_EQ(Build({"files.csv"}), "Sound file 'sound/misc/absent.wav' could not be opened.\n");
    // Five rows give four records. "first" and "second" differ only in the case of the path and
    // share one; "third" names the same file but is streamed, so it gets its own.
    EXPECT_EQ(snd_fileSlots[2].count, 4);
    const SoundFile *first = RecordsNamed("first")[0]->soundFile;
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(RecordsNamed("second")[0]->soundFile, first);
    EXPECT_NE(RecordsNamed("third")[0]->soundFile, first);
    EXPECT_EQ(first->kind, 1);
    ASSERT_NE(first->loaded, nullptr);
    EXPECT_EQ(I_CompareCaseless(first->loaded->name, "misc/same.wav"), 0);
    EXPECT_EQ(RecordsNamed("third")[0]->soundFile->kind, 2);

    const SoundFile *primed = RecordsNamed("primed")[0]->soundFile;
    ASSERT_NE(primed, nullptr);
    EXPECT_EQ(primed->kind, 3);
    EXPECT_STREQ(primed->folder, "misc");
    EXPECT_STREQ(primed->name, "primed.wav");
    ASSERT_NE(primed->primed, nullptr);
    EXPECT_EQ(primed->primed->size, 200);
    EXPECT_EQ(primed->primed->buffer[199], 'p');
    // A primed file that can't be opened still has its sound-file record, with a null primed
    // pointer, so code that uses the buffer must test for that.
    EXPECT_EQ(RecordsNamed("absent")[0]->soundFile->primed, nullptr);

    char text[64];
    // For a primed file the display name joins folder and name with a backslash, while a loaded
    // one gives its name as written, with the forward slash. The second check ignores case because
    // the shared record could carry either row's spelling.
    Com_SoundFileDisplayName(primed, text, sizeof(text));
    EXPECT_STREQ(text, "misc\\primed.wav");
    Com_SoundFileDisplayName(first, text, sizeof(text));
    EXPECT_EQ(I_CompareCaseless(text, "misc/same.wav"), 0);
}

TEST_F(SndAliasListsTest, NameIndex)
{
    // A lookup before the index has been set up has to answer null.
    EXPECT_EQ(Com_FindSoundAliasList("anything"), nullptr);
    // The index gets more room than asked for: 1 gives 2 and 10 gives 15. The second call replaces
    // the first index.
    Com_SoundAliasIndexInit(1);
    EXPECT_EQ(Com_SoundAliasIndexSize(), 2);
    Com_SoundAliasIndexInit(10);
    EXPECT_EQ(Com_SoundAliasIndexSize(), 15);
    SoundAliasList lists[3] = {{"Alpha", nullptr, 1}, {"beta", nullptr, 1}, {"ALPHA", nullptr, 1}};
    EXPECT_TRUE(Com_SoundAliasIndexAdd("Alpha", &lists[0]));
    EXPECT_TRUE(Com_SoundAliasIndexAdd("beta", &lists[1]));
    // A name that differs only in case counts as taken. The add returns false and the first list
    // stays, as the lookup of "alpha" confirms.
    EXPECT_FALSE(Com_SoundAliasIndexAdd("ALPHA", &lists[2]));
    EXPECT_EQ(Com_FindSoundAliasList("alpha"), &lists[0]);
    EXPECT_EQ(Com_FindSoundAliasList("BETA"), &lists[1]);
    EXPECT_EQ(Com_FindSoundAliasList("gamma"), nullptr);
    Com_SoundAliasIndexClear();
    EXPECT_EQ(Com_FindSoundAliasList("alpha"), nullptr);

    // Without zones the chooser answers from the index; with them from the
    // zones, which hold no sound here.
    EXPECT_EQ(Com_FindSoundAliasAnySource("alpha"), nullptr);
    Test_UseFastFile(true);
    EXPECT_EQ(Com_FindSoundAliasAnySource("alpha"), nullptr);
    EXPECT_EQ(Com_FindSoundAliasAsset("alpha"), nullptr);
}

TEST_F(SndAliasListsTest, MapStartWithoutZonesReadsTheAliasFiles)
{
    // StartWith is used here so that the load itself has to read the globals from disk. The
    // indices depend on the order of SndTest_StandardGlobals: reverb, bus, curves, speaker map,
    // effects.
    StartWith({
        {"soundaliases/globals/reverb.csv", SndTest_StandardGlobals()[0].data},
        {"soundaliases/globals/bus.csv", SndTest_StandardGlobals()[1].data},
        {"soundaliases/globals/curves.csv", SndTest_StandardGlobals()[2].data},
        {"soundaliases/globals/speakermap.csv", SndTest_StandardGlobals()[3].data},
        {"soundaliases/globals/effects.csv", SndTest_StandardGlobals()[4].data},
        {"soundaliases/weapons.csv", "name,file,bus,loadspec\n"
                                     "rifle_fire,weapons/rifle.wav,world,\n"
                                     "test_only,maps/test.wav,world,mp_test\n"
                                     "other_only,maps/other.wav,world,mp_other\n"
                                     "sp_only,sp.wav,world,all_sp\n"},
        {"soundaliases/ambient.csv", "name,file\nWind,ambient/wind.wav\n"},
    });
    // Cleared first, so that the check after the loop proves that the load has set it.
    snd_loadedGlobals = nullptr;
    const int held = FS_LoadStack();
    const int lowPermanent = Hunk_LowPermanentUsed();
    // Two starts in a row show memory or held files that one load would leave behind for the next.
    for (int start = 0; start < 2; start++)
    {
        PrintCapture capture;
        // The mixed-case path still has to match the loadspec "mp_test", so the map name is taken
        // from the path and compared without regard to case.
        Com_ReadSoundAliasFiles("maps/mp/MP_Test.mapbsp", "all_mp", 2);
        EXPECT_EQ(capture.Text(), "");
        // The held-file count and the low hunk are as before every start.
        EXPECT_EQ(FS_LoadStack(), held);
        EXPECT_EQ(Hunk_LowPermanentUsed(), lowPermanent);
        EXPECT_EQ(com_hunk.lowTemp, com_hunk.lowPermanent);
    }
    EXPECT_EQ(snd_loadedGlobals, &snd_globals);
    EXPECT_TRUE(Com_SoundAliasSlotLoaded(2));
    EXPECT_NE(Com_FindSoundAlias("rifle_fire"), nullptr);
    EXPECT_NE(Com_FindSoundAlias("TEST_ONLY"), nullptr);
    EXPECT_NE(Com_FindSoundAlias("wind"), nullptr);
    EXPECT_EQ(Com_FindSoundAlias("other_only"), nullptr);
    EXPECT_EQ(Com_FindSoundAlias("sp_only"), nullptr);
    // Five rows are read and three stay: "other_only" belongs to another map and "sp_only" to
    // another group, while rows with an empty or absent loadspec load on any map.
    EXPECT_EQ(snd_aliasSlots[2].count, 3);
    // The build records went with the temporary memory.
    EXPECT_EQ(snd_buildAliases, nullptr);

    // A running server's slot 1 takes the lists of slot 2 without reading.
    if (!com_svRunning)
        com_svRunning = Dvar_DeclareBool("sv_running", false, DVAR_FLAG_READ_ONLY, "Server is running");
    Dvar_AssignBool(com_svRunning, true);
    Com_ReadSoundAliasFiles("maps/mp/mp_test.mapbsp", "all_mp", 1);
    Dvar_AssignBool(com_svRunning, false);
    EXPECT_TRUE(Com_SoundAliasSlotLoaded(1));
    // Slot 1 holds the same pointer as slot 2, not a copy. That is why unloading slot 2 has to
    // empty slot 1 as well.
    EXPECT_EQ(snd_aliasSlots[1].aliases, snd_aliasSlots[2].aliases);
    EXPECT_EQ(snd_aliasSlots[1].count, 3);

    // Unloading the map's set goes through the same table: the set, the
    // slot that took it over and the name index are gone.
    Com_UnloadSoundAliases(2);
    EXPECT_FALSE(Com_SoundAliasSlotLoaded(2));
    EXPECT_FALSE(Com_SoundAliasSlotLoaded(1));
    EXPECT_EQ(snd_aliasSlots[2].count, 0);
    EXPECT_EQ(Com_FindSoundAlias("rifle_fire"), nullptr);
    Com_UnloadSoundAliases(2);  // nothing left to unload
}

TEST_F(SndAliasListsTest, MapStartWithoutAliasFiles)
{
    StartWithGlobals({{"soundaliases/only.csv", "name,file\nonly,only.wav\n"}});
    Com_ReadSoundAliasFiles("maps/mp/mp_test.mapbsp", "all_mp", 2);
    ASSERT_NE(Com_FindSoundAliasList("only"), nullptr);

    // The next map's base holds no alias file: the old index is not kept.
    FS_ShutdownSearchPath();
    RemoveTree(base_);
    base_ = MakeTempFolder("sndbase");
    StartWith({});
    PrintCapture capture;
    Com_ReadSoundAliasFiles("maps/mp/mp_next.mapbsp", "all_mp", 2);
    EXPECT_EQ(capture.Text(), "^3WARNING: can't find any sound alias files (soundaliases/*.csv)\n");
    EXPECT_EQ(Com_FindSoundAliasList("only"), nullptr);
}
}  // namespace
