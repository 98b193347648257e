// The sound globals: the five tables read from "soundaliases/globals", their
// defaults and failure messages, curves and channel matrices.
#include "filesystem/snd_alias.h"

#include "tests/filesystem/snd_test_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace
{
// Load fills globals_, and Curve and SpeakerMap search that same record, so both are of use only
// after a load. Each load reads the files under the current base_.
class SndGlobalsTest : public SndTest
{
protected:
    // Starts on the standard globals with some files replaced, loads them
    // into a test record and returns what was printed.
    std::string Load(const std::vector<ZipTestMember> &replaced)
    {
        std::vector<ZipTestMember> members;
        for (const ZipTestMember &member : SndTest_StandardGlobals())
        {
            // Files are matched by their exact path. A replaced file drops the standard one, so
            // the folder never gets two members of the same name.
            const bool isReplaced = std::any_of(replaced.begin(), replaced.end(),
                                                [&](const ZipTestMember &r) { return r.name == member.name; });
            if (!isReplaced)
                members.push_back(member);
        }
        members.insert(members.end(), replaced.begin(), replaced.end());
        StartWith(members);
        // The capture opens after the file system has started, so the text holds only what the
        // globals loader prints and can be compared as a whole.
        PrintCapture capture;
        Snd_LoadGlobals(&globals_);
        return capture.Text();
    }

    static bool Contains(const std::string &text, const std::string &part)
    {
        return text.find(part) != std::string::npos;
    }

    const SndCurve *Curve(const char *name) const
    {
        for (const SndCurve &curve : globals_.curves)
        {
            // The comparison is case-sensitive, and null means that no entry has that name, so
            // callers assert on the result before using it.
            if (!std::strcmp(curve.name, name))
                return &curve;
        }
        return nullptr;
    }

    const SndSpeakerMap *SpeakerMap(const char *name) const
    {
        for (const SndSpeakerMap &map : globals_.speakerMaps)
        {
            if (!std::strcmp(map.name, name))
                return &map;
        }
        return nullptr;
    }

    SoundGlobals globals_;
};

const char *const kReverbHeader =
    "name,room,roomHF,roomRolloffFactor,decayTime,decayHFRatio,reflections,reflectionsDelay,reverb,reverbDelay,"
    "diffusion,density,HFReference\n";

TEST_F(SndGlobalsTest, StandardGlobalsLoadWithTheirValues)
{
    EXPECT_EQ(Load({}), "");
    EXPECT_STREQ(globals_.name, "singleton");
    EXPECT_STREQ(globals_.reverbs[0].name, "default");
    EXPECT_FLOAT_EQ(globals_.reverbs[0].decayTime, 1.5f);
    // Only one room is in the standard file. The entry after it has an empty name but still
    // carries default values.
    EXPECT_STREQ(globals_.reverbs[1].name, "");
    EXPECT_FLOAT_EQ(globals_.reverbs[1].HFReference, 5000.0f);

    // Buses keep their file order and take defaults for absent columns.
    EXPECT_STREQ(globals_.buses[0].name, "world");
    EXPECT_EQ(globals_.buses[0].maxVoices, 32);
    EXPECT_STREQ(globals_.buses[1].name, "music");
    EXPECT_FLOAT_EQ(globals_.buses[1].volumeMod, 0.5f);
    EXPECT_EQ(globals_.buses[1].pausable, 1);
    // The third bus entry shows the default of 70 voices, against the 32 that "world" sets for
    // itself.
    EXPECT_EQ(globals_.buses[2].maxVoices, 70);

    ASSERT_NE(Curve("default"), nullptr);
    EXPECT_EQ(Curve("default")->pointCount, 3);
    EXPECT_STREQ(globals_.curves[0].name, "default");  // sorted
    EXPECT_STREQ(globals_.effects[0].name, "default");
    EXPECT_FLOAT_EQ(globals_.effects[0].masterLPDB, -10.0f);

    const SndSpeakerMap *map = SpeakerMap("default");
    ASSERT_NE(map, nullptr);
    // The first matrix is the one from 1 source to 2 destinations, so its two gains are left and
    // right.
    EXPECT_FLOAT_EQ(map->matrices[0].gains[0], 0.7f);
    EXPECT_FLOAT_EQ(map->matrices[0].gains[1], 0.7f);
    // The gains of matrices no row names keep their defaults.
    EXPECT_FLOAT_EQ(map->matrices[1].gains[0], 1.0f);
    // Gains lie source by source. In the matrix from 2 to 2, index 3 is 1 * 2 + 1, source 1 to
    // destination 1, so the default passes each channel straight through.
    EXPECT_FLOAT_EQ(map->matrices[1].gains[3], 1.0f);
}

TEST_F(SndGlobalsTest, TooManyRoomsAndNoDefaultRoom)
{
    std::string reverb = kReverbHeader;
    // Starting at 100 keeps all numbers at three digits, so the order by name equals the order by
    // number. The 70 rows are room100 to room169, and the 64 that fit end at room163.
    for (int i = 0; i < 70; i++)
        reverb += "room" + std::to_string(100 + i) + ",-1000,0,0,1,0.5,-1000,0.02,-1000,0.04,100,100,5000\n";
    // Having too many rooms only cuts the table short; the missing "default" is what makes the
    // reverb table count as failed. Both messages appear in the one load.
    const std::string printed = Load({{"soundaliases/globals/reverb.csv", reverb}});
    EXPECT_TRUE(
        Contains(printed, "^1ERROR: Too many rooms in soundaliases/globals/reverb.csv. found 70, maximum is 64\n"))
        << printed;
    EXPECT_TRUE(Contains(printed, "^1ERROR: soundaliases/globals/reverb.csv does not have a patch called 'default'\n"
                                  "^1ERROR: reverb failed to load\n"))
        << printed;
    // The first 64 rows are loaded and sorted.
    EXPECT_STREQ(globals_.reverbs[0].name, "room100");
    EXPECT_STREQ(globals_.reverbs[63].name, "room163");
}

TEST_F(SndGlobalsTest, TableFailuresKeepDefaults)
{
    struct Case
    {
        const char *file;
        const char *data;
        const char *printed;
    };
    // A curve row needs 17 cells, a name and eight x,y pairs, and the speaker map header needs 10
    // fixed columns. The curve cases go from an empty file to one that lacks only "defaultmin", so
    // each gets past the check that stopped the one before.
    const Case cases[] = {
        {"soundaliases/globals/curves.csv", "",
         "^1ERROR: empty csv soundaliases/globals/curves.csv.\n^1ERROR: curves failed to load\n"},
        {"soundaliases/globals/curves.csv", "default,0,1\n",
         "^1ERROR: curve csv soundaliases/globals/curves.csv should have 17 cols had 3.\n"
         "^1ERROR: curves failed to load\n"},
        {"soundaliases/globals/curves.csv", "linear,0,0,1,1,1,1,1,1,1,1,1,1,1,1,1,1\n",
         "^1ERROR: soundaliases/globals/curves.csv does not have a curve called 'default'\n"
         "^1ERROR: curves failed to load\n"},
        {"soundaliases/globals/curves.csv", "default,0,0,1,1,1,1,1,1,1,1,1,1,1,1,1,1\n",
         "^1ERROR: soundaliases/globals/curves.csv does not have a curve called 'defaultmin' (default min curve)\n"
         "^1ERROR: curves failed to load\n"},
        {"soundaliases/globals/speakermap.csv", "name,a,b,c,d,e,f,g,h,i\n",
         "^1ERROR: csv soundaliases/globals/speakermap.csv col 1 must be src_count not a\n"
         "^1ERROR: speaker maps failed to load\n"},
        {"soundaliases/globals/speakermap.csv", "name,src_count\n",
         "^1ERROR: csv soundaliases/globals/speakermap.csv should have 10 cols had 2.\n"
         "^1ERROR: speaker maps failed to load\n"},
        {"soundaliases/globals/speakermap.csv",
         "name,src_count,dst_count,src_channel,left,right,center,lfe,leftsurround,rightsurround\n"
         "other,1,2,0,1,1,0,0,0,0\n",
         "^1ERROR: soundaliases/globals/speakermap.csv must have a default entry\n"
         "^1ERROR: speaker maps failed to load\n"},
        {"soundaliases/globals/effects.csv",
         "name,masterRingmod,reverbRingmod,masterLPRatio,masterLPDB,masterHPRatio,masterHPDB\nfx,0,0,0\n",
         "^1ERROR: Parse error row 2 column 5 of soundaliases/globals/effects.csv\n"
         "^1ERROR: effects failed to load\n"},
        {"soundaliases/globals/bus.csv", "name,volumeMod\nloud,2\n",
         "^1ERROR: soundaliases/globals/bus.csv invalid value 2 [0.000000, 1.000000] col 'volumeMod' row 1\n"},
    };
    for (const Case &test : cases)
    {
        SCOPED_TRACE(test.data);
        // The whole text is compared, so a fault in one table must not draw a message from the
        // other four, which load from their standard files.
        EXPECT_EQ(Load({{test.file, test.data}}), test.printed);
        // Curves and speaker maps that failed keep the defaults of their entries.
        EXPECT_EQ(globals_.curves[31].pointCount, 8);
        // Index 7 in the matrix from 2 to 6 is 1 * 6 + 1, source 1 to destination 1, which is 1 by
        // default.
        EXPECT_FLOAT_EQ(globals_.speakerMaps[31].matrices[3].gains[7], 1.0f);
        // Each case gets a folder of its own, so no file of one case can be found by the next. The
        // search path goes first, as it was built on that folder.
        FS_ShutdownSearchPath();
        RemoveTree(base_);
        base_ = MakeTempFolder("sndbase");
    }
}

TEST_F(SndGlobalsTest, MissingFilesAreReported)
{
    StartWith({});
    PrintCapture capture;
    Snd_LoadGlobals(&globals_);
    const std::string printed = capture.Text();
    EXPECT_TRUE(Contains(printed, "^1ERROR: unable to load file 'soundaliases/globals/reverb.csv'\n"
                                  "^1ERROR: reverb failed to load\n"))
        << printed;
    EXPECT_TRUE(Contains(printed, "^1ERROR: unable to load file 'soundaliases/globals/effects.csv'\n"
                                  "^1ERROR: effects failed to load\n"))
        << printed;
    // With no file at all the entries still hold usable defaults: a room value of -10000 and 70
    // voices.
    EXPECT_FLOAT_EQ(globals_.reverbs[0].room, -10000.0f);
    EXPECT_EQ(globals_.buses[0].maxVoices, 70);
}

TEST_F(SndGlobalsTest, CurveRows)
{
    const std::string printed =
        Load({{"soundaliases/globals/curves.csv", "default,0,1,0.5,0.5,1,0,1,0,1,0,1,0,1,0,1,0\n"
                                                  "defaultmin,0,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1\n"
                                                  "repeat,0,1,0.5,1,0.5,1,0.7,1,0.8,1,0.9,1,1.0,1,1.1,1\n"
                                                  "back,0,1,0.5,1,0.25,1,0.7,1,0.8,1,0.9,1,1.0,1,1.1,1\n"}});
    // Only "back" is reported, and the table as a whole still loads, since no "curves failed to
    // load" line follows.
    EXPECT_EQ(printed, "^1ERROR: csv soundaliases/globals/curves.csv curve back must have increasing x values\n");
    // A repeated x ends the curve. The x values are 0, 0.5, 0.5, so the points stop after the
    // second one and the rest of the row is ignored. Rows with fewer than eight points are padded
    // this way.
    EXPECT_EQ(Curve("repeat")->pointCount, 2);
    // An x that falls, from 0.5 to 0.25, is reported but doesn't end the curve: all eight points
    // are kept in file order.
    EXPECT_EQ(Curve("back")->pointCount, 8);
    EXPECT_FLOAT_EQ(Curve("back")->points[2][0], 0.25f);
}

TEST(SndCurves, EvaluateTheDefaultCurve)
{
    SndCurve curve;
    Snd_InitCurveDefaults(&curve);
    EXPECT_EQ(curve.pointCount, 8);
    // The expected value is 40/49, which is 1 - (3/7)^2. An input of 0.5 lies midway between 3/7
    // and 4/7, so the result is the mean of 40/49 and 33/49, which is 0.744898.
    EXPECT_NEAR(curve.points[3][1], 0.816327f, 1e-5f);
    EXPECT_NEAR(Snd_EvaluateCurve(&curve, 0.5f), 0.744898f, 1e-5f);
    // Inputs below the first x give the first point's value and inputs above the last x give the
    // last one's.
    EXPECT_FLOAT_EQ(Snd_EvaluateCurve(&curve, -1.0f), 1.0f);
    EXPECT_FLOAT_EQ(Snd_EvaluateCurve(&curve, 2.0f), 0.0f);
    // 150 lies halfway between 100 and 200 and so becomes 0.5, the same input as above. 500 lies
    // past the range and gives the end of the curve.
    EXPECT_NEAR(Snd_EvaluateCurveNormalized(&curve, 150.0f, 100.0f, 200.0f), 0.744898f, 1e-5f);
    EXPECT_FLOAT_EQ(Snd_EvaluateCurveNormalized(&curve, 500.0f, 100.0f, 200.0f), 0.0f);
    // The points are 50 apart, a 30-40-50 triangle, and 50 in a range of 0 to 100 is again 0.5.
    const float a[3] = {0, 0, 0};
    const float b[3] = {30, 40, 0};
    EXPECT_NEAR(Snd_EvaluateCurveByDistance(&curve, a, b, 0.0f, 100.0f), 0.744898f, 1e-5f);

    // A value no segment holds gives the last point after a message.
    std::strcpy(curve.name, "bad");
    PrintCapture capture;
    // NaN compares false with every bound, so neither the end checks nor a segment can take it.
    // The curve is named first because the message quotes the name.
    EXPECT_FLOAT_EQ(Snd_EvaluateCurve(&curve, std::nanf("")), 0.0f);
    EXPECT_EQ(capture.Text(), "invalid curve data in curve 'bad'\n");
}

// The mixed case shows that the column names are compared without regard to case.
const char *const kSpeakerHeader =
    "name,SRC_COUNT,dst_count,src_channel,LEFT,right,center,lfe,leftsurround,rightsurround\n";

TEST_F(SndGlobalsTest, SpeakerMapRowsFillTheirMatrices)
{
    const std::string printed =
        Load({{"soundaliases/globals/speakermap.csv", std::string(kSpeakerHeader) + "default,2,2,0,0.9,0.1,0,0,0,0\n"
                                                                                    "mono,1,1,0,0.4,0,0,0,0,0\n"
                                                                                    "default,2,2,1,0.2,0.8,0,0,0,0\n"
                                                                                    "default,1,6,0,1,2,3,4,5,6\n"}});
    EXPECT_EQ(printed, "");
    const SndSpeakerMap *map = SpeakerMap("default");
    ASSERT_NE(map, nullptr);
    const SndChannelMatrix &stereo = map->matrices[1];
    EXPECT_FLOAT_EQ(Snd_MatrixGet(&stereo, 0, 0), 0.9f);
    EXPECT_FLOAT_EQ(Snd_MatrixGet(&stereo, 0, 1), 0.1f);
    EXPECT_FLOAT_EQ(Snd_MatrixGet(&stereo, 1, 0), 0.2f);
    EXPECT_FLOAT_EQ(Snd_MatrixGet(&stereo, 1, 1), 0.8f);
    // The row from 1 to 6 uses all six value columns, and the sixth value, 6, ends up in the last
    // gain.
    EXPECT_FLOAT_EQ(map->matrices[2].gains[5], 6.0f);
    // One destination writes into the first column of the 1 -> 2 matrix.
    const SndSpeakerMap *mono = SpeakerMap("mono");
    ASSERT_NE(mono, nullptr);
    EXPECT_FLOAT_EQ(mono->matrices[0].gains[0], 0.4f);
    // A row with one destination supplies only the first gain, so the second keeps its default of
    // 1 although the file has 0 in that column.
    EXPECT_FLOAT_EQ(mono->matrices[0].gains[1], 1.0f);
    EXPECT_STREQ(globals_.speakerMaps[0].name, "default");
}

TEST_F(SndGlobalsTest, SpeakerMapRowsThatFitNoMatrixAreSkipped)
{
    // The rows fail in turn on an unknown source count, a channel too high, a negative channel and
    // an unknown destination count. Row numbers count the header, so the first data row is row 2.
    const std::string printed =
        Load({{"soundaliases/globals/speakermap.csv", std::string(kSpeakerHeader) + "default,3,2,0,9,9,9,9,9,9\n"
                                                                                    "default,1,2,5,9,9,9,9,9,9\n"
                                                                                    "default,2,6,-1,9,9,9,9,9,9\n"
                                                                                    "default,2,8,0,9,9,9,9,9,9\n"}});
    const char *const path = "soundaliases/globals/speakermap.csv";
    EXPECT_EQ(printed,
              std::string("^1ERROR: csv ") + path +
                  " speaker map default row 2: no channel matrix for 3 sources and 2 destinations; row skipped\n"
                  "^1ERROR: csv " +
                  path +
                  " speaker map default row 3: source channel 5 is not below 1; row skipped\n"
                  "^1ERROR: csv " +
                  path +
                  " speaker map default row 4: source channel -1 is not below 2; row skipped\n"
                  "^1ERROR: csv " +
                  path +
                  " speaker map default row 5: no channel matrix for 2 sources and 8 destinations; row "
                  "skipped\n");
    // Every row that names "default" was skipped, yet the map exists, which also keeps the load
    // from failing for lack of a default entry.
    const SndSpeakerMap *map = SpeakerMap("default");
    ASSERT_NE(map, nullptr);
    for (const SndChannelMatrix &matrix : map->matrices)
    {
        for (float gain : matrix.gains)
            EXPECT_NE(gain, 9.0f);
    }
}

TEST_F(SndGlobalsTest, BusHeaderShorterThanItsRows)
{
    // The first row has four cells under two headings. The extra ones are ignored and must not
    // shift the reading of the next row.
    const std::string printed =
        Load({{"soundaliases/globals/bus.csv", "name,maxVoices\nfirst,10,extra,cells\nsecond,20\n"}});
    EXPECT_EQ(printed, "");
    EXPECT_STREQ(globals_.buses[0].name, "first");
    EXPECT_EQ(globals_.buses[0].maxVoices, 10);
    EXPECT_EQ(globals_.buses[1].maxVoices, 20);
}

TEST(SndMatrices, Helpers)
{
    SndSpeakerMap map;
    Snd_InitSpeakerMapDefaults(&map);
    EXPECT_EQ(Snd_FindChannelMatrix(&map, 2, 6), &map.matrices[3]);
    // A request for one destination is answered with the matrix for two, the same rule that put
    // the "mono" row into the matrix from 1 to 2. Three sources have no matrix and give null.
    EXPECT_EQ(Snd_FindChannelMatrix(&map, 2, 1), &map.matrices[1]);
    EXPECT_EQ(Snd_FindChannelMatrix(&map, 3, 2), nullptr);

    SndChannelMatrix wide;
    // Resizing moves gains by source and destination, not by flat index: the gain of source 1 to
    // destination 1 goes from index 3 to 1 * 6 + 1 = 7. The added destinations start at 0.
    Snd_MatrixResize(&map.matrices[1], &wide, 6);
    EXPECT_EQ(wide.sourceCount, 2);
    EXPECT_EQ(wide.destinationCount, 6);
    EXPECT_EQ(Snd_MatrixIndex(&wide, 1, 1), 7);
    EXPECT_FLOAT_EQ(Snd_MatrixGet(&wide, 0, 0), 1.0f);
    EXPECT_FLOAT_EQ(Snd_MatrixGet(&wide, 1, 1), 1.0f);
    EXPECT_FLOAT_EQ(Snd_MatrixGet(&wide, 0, 1), 0.0f);
    Snd_MatrixScale(&wide, 0.5f);
    EXPECT_FLOAT_EQ(Snd_MatrixGet(&wide, 1, 1), 0.5f);
    Snd_MatrixClear(&wide);
    EXPECT_FLOAT_EQ(Snd_MatrixGet(&wide, 1, 1), 0.0f);

    const int values[6] = {1, 2, 3, 4, 5, 6};
    // With a row width of 3, column 2 of row 1 is index 1 * 3 + 2 = 5, which holds 6.
    EXPECT_EQ(Snd_ArrayGet(values, 3, 2, 1), 6);
}

TEST(SndVoices, UnlinkDropsHeldReferences)
{
    // The voices hold nothing on the server; a reference set by hand is
    // dropped before a zone change and left alone by the relink.
    static const char *aliasName = nullptr;
    // The reference only has to be non-null for the checks below; it points to a static so that
    // the address stays valid. The voices are shared by the whole program, and the unlink at the
    // end also resets them.
    snd_voices[3].aliasRefs[1].alias = reinterpret_cast<const SoundAlias *>(&aliasName);
    Com_RelinkSoundAliasRefs();
    EXPECT_NE(snd_voices[3].aliasRefs[1].alias, nullptr);
    // Both values sit far into their arrays, so a clear that covered only the first part would
    // leave them standing.
    snd_aliasRefSlots.entries[255][2] = 7;
    snd_aliasRefSlots.extra[5] = 9;
    Com_UnlinkSoundAliasRefs();
    EXPECT_EQ(snd_voices[3].aliasRefs[1].alias, nullptr);
    // The core's reference slots are cleared with them, to the last word.
    EXPECT_EQ(snd_aliasRefSlots.entries[255][2], 0u);
    EXPECT_EQ(snd_aliasRefSlots.extra[5], 0u);
}
}  // namespace
