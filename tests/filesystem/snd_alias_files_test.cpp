// Sound-alias files: the column rules, row checks, headers, load specs,
// platform lists and "_##" variants.
#include "filesystem/snd_alias.h"

#include "tests/filesystem/snd_test_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace
{
using SndAliasFilesTest = SndTest;

// Replaces every occurrence and goes on behind the inserted text, so a replacement that contains
// the searched text is not replaced again. The searched text must not be empty, since an empty one
// is found at every position.
std::string ReplaceAll(std::string text, const std::string &from, const std::string &to)
{
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// One alias file with a single row for alias "a", and what parsing it must print and store.
struct RuleCase
{
    // May name several columns, separated by commas; the cells follow in the same order.
    const char *columns;  // header cells after "name,file"
    const char *cells;    // the row's cells after "a,f.wav"
    // Null stands for the one message that contains the 64-character name, which the test puts
    // together itself.
    const char *printed;  // "$F" stands for the file name, "$P" for its path
    // Independent of the printed text: an unknown curve is reported but the row stays, while a
    // load spec that does not match drops the row without a word.
    bool kept;
    // Runs only when a record was stored; nullptr where there is nothing more to check.
    std::function<void(const SoundAliasBuild &)> check;
};

TEST_F(SndAliasFilesTest, ColumnRules)
{
    // One character over the limit of 63. The cases keep a pointer into this string, so it has to
    // outlive them.
    const std::string name64(64, 'n');
    // An error drops the row in most cases, but an unknown curve or speaker map and a bad "isbig"
    // word are reported and replaced by a fallback. Minimum and maximum in the wrong order are
    // swapped for volume and pitch, yet refused for distance, envelope, cone and cylinder.
    const std::vector<RuleCase> cases = {
        {"vol_min", "0.8", "", true,
         [](const SoundAliasBuild &r) {
             // With only the minimum given, the maximum takes the same value, so the volume does
             // not vary.
             EXPECT_FLOAT_EQ(r.volMin, 0.8f);
             EXPECT_FLOAT_EQ(r.volMax, 0.8f);
         }},
        {"vol_max,vol_min", "0.5,0.8", "", true,
         [](const SoundAliasBuild &r) {
             // The cells say 0.5 for the maximum and 0.8 for the minimum; they are stored the
             // other way round instead of being refused.
             EXPECT_FLOAT_EQ(r.volMin, 0.5f);
             EXPECT_FLOAT_EQ(r.volMax, 0.8f);
         }},
        {"vol_min", "1.5",
         "^1ERROR: Sound alias file $F: vol_min '1.500000' is not within the range of '0.000000'-'1.000000'.\n", false,
         nullptr},
        {"dist_min", "100", "", true,
         [](const SoundAliasBuild &r) {
             // A missing dist_max becomes five times dist_min, here 5 * 100. The reverb distance
             // ends up at the same value.
             EXPECT_FLOAT_EQ(r.distMax, 500.0f);
             EXPECT_FLOAT_EQ(r.distReverbMax, 500.0f);
         }},
        {"dist_min,dist_max", "200,100", "^1ERROR: sound alias 'a' has dist_min 200 <= dist_max 100 in $P\n", false,
         nullptr},
        {"dist_min", "0", "^1ERROR: sound alias 'a' has dist_min 0 <= 0\n", false, nullptr},
        {"pitch_min", "0", "^1ERROR: sound alias 'a' has pitch_min 0 <= 0 in $P\n", false, nullptr},
        {"pitch_min,pitch_max", "1.5,1.0", "", true,
         [](const SoundAliasBuild &r) {
             // The pitch pair is put in order like the volume pair: 1.5 and 1.0 become 1.0 and
             // 1.5.
             EXPECT_FLOAT_EQ(r.pitchMin, 1.0f);
             EXPECT_FLOAT_EQ(r.pitchMax, 1.5f);
         }},
        {"priority", "200", "^1ERROR: Sound alias file $F: priority '200' is not within the range of '0'-'127'.\n",
         false, nullptr},
        {"priority", "12", "", true, [](const SoundAliasBuild &r) { EXPECT_EQ(r.priority, 12); }},
        {"bus", "nobus", "^1ERROR: Sound file $F alias a: Unknown bus 'nobus'\n", false, nullptr},
        {"bus", "MUSIC", "", true, [](const SoundAliasBuild &r) { EXPECT_EQ(r.bus, 1); }},
        {"volumefalloffcurve", "nocurve", "^1ERROR: Sound alias file $F: Unknown curve 'nocurve'\n", true,
         [](const SoundAliasBuild &r) { EXPECT_EQ(r.volumeFalloffCurve, -1); }},
        {"volumefalloffcurve,reverb_falloff_curve", "linear,nocurve",
         "^1ERROR: Sound alias file $F: Unknown curve 'nocurve'\n", true,
         [](const SoundAliasBuild &r) { EXPECT_EQ(r.reverbFalloffCurve, r.volumeFalloffCurve); }},
        {"speakermap", "Wide", "", true,
         [](const SoundAliasBuild &r) { EXPECT_STREQ(snd_globals.speakerMaps[r.speakerMap].name, "wide"); }},
        {"speakermap", "nomap", "^1ERROR: Sound alias file $F: Unknown speakermap 'nomap'\n", true,
         [](const SoundAliasBuild &r) { EXPECT_EQ(r.speakerMap, 0); }},
        {"spatialized", "2D", "", true, [](const SoundAliasBuild &r) { EXPECT_EQ(r.spatialized, 0); }},
        {"spatialized", "sideways",
         "^1ERROR: Sound alias file $F: Unknown sound spatialized type 'sideways'; valid values are either blank, "
         "'3d', "
         "or 'spatialized' for true, or either '2d' or 'nonspatialized' for false.\n",
         false, nullptr},
        {"type", "Streamed", "", true, [](const SoundAliasBuild &r) { EXPECT_EQ(r.loadType, 2); }},
        {"type", "beamed",
         "^1ERROR: Sound alias file $F: Unknown sound type 'beamed'; should be primed, streamed or loaded\n", false,
         nullptr},
        {"loop", "rlooping", "", true,
         [](const SoundAliasBuild &r) {
             // The one word "rlooping" sets two fields, the loop itself and the random start.
             EXPECT_EQ(r.looping, 1);
             EXPECT_EQ(r.randomStart, 1);
         }},
        {"loop", "spin",
         "^1ERROR: Sound alias file $F: Unknown sound looping type 'spin'; valid values are 'looping, rlooping, "
         "nonlooping'.\n",
         false, nullptr},
        {"masterslave", "0.25", "", true,
         [](const SoundAliasBuild &r) {
             // A number in this column makes the alias a slave and is kept as its percentage,
             // which has to lie between 0 and 1.
             EXPECT_EQ(r.slave, 1);
             EXPECT_EQ(r.master, 0);
             EXPECT_FLOAT_EQ(r.slavePercentage, 0.25f);
         }},
        {"masterslave", "2",
         "^1ERROR: Sound alias file $F: SlavePercentage'2.000000' is not within the range of '0.000000'-'1.000000'.\n",
         false, nullptr},
        {"chainaliasname", "bad name",
         "^1ERROR: Sound alias file $F: chainaliasname 'bad name' is an invalid name string\n", false, nullptr},
        {"secondaryaliasname", name64.c_str(), nullptr, false, nullptr},
        {"subtitle", "caf\xc3\xa9",
         "^1ERROR: Sound alias file $F: Subtitle 'caf\xc3\xa9' has invalid character '\xc3' ascii 195\n", false,
         nullptr},
        {"subtitle", "Hello there", "", true,
         [](const SoundAliasBuild &r) { EXPECT_STREQ(r.subtitle, "Hello there"); }},
        {"real_delay,doppler", "yes,  no", "", true,
         [](const SoundAliasBuild &r) {
             // The second cell is "  no": the blanks in front of the word do not matter.
             EXPECT_EQ(r.realDelay, 1);
             EXPECT_EQ(r.doppler, 0);
         }},
        {"isbig", "maybe", "^1Error: Invalid token 'maybe' in column 'isbig' for alias 'a'\n", true,
         [](const SoundAliasBuild &r) { EXPECT_EQ(r.isBig, 0); }},
        {"mature", "adult", "^1ERROR: Sound alias a file $F: Unknown mature 'adult'; should be both,yes,no\n", false,
         nullptr},
        {"entity_limit_type", "newest",
         "^1ERROR: Sound alias a file $F: Unknown limit_type 'newest'; should be none,oldest,reject,priority\n", false,
         nullptr},
        {"limit_count", "0", "^1ERROR: Sound alias file $F: limit_count '0' is not within the range of '1'-'256'.\n",
         false, nullptr},
        {"randomize_type", "volume  variant", "", true,
         [](const SoundAliasBuild &r) { EXPECT_EQ(r.randomizeFlags, 5); }},
        {"randomize_type", "pitch loud",
         "^1ERROR: Sound alias a file $F: Unknown randomize_type 'loud'; should be volume,pitch,variant\n", false,
         nullptr},
        {"reverb", "fulldrylevel nowetlevel", "", true,
         [](const SoundAliasBuild &r) {
             // The cell is a list of words separated by blanks, and each word sets its own flag.
             EXPECT_EQ(r.fullDryLevel, 1);
             EXPECT_EQ(r.noWetLevel, 1);
         }},
        {"envelop_min,envelop_max", "2,1", "^1ERROR: sound alias 'a' has envelop_min 2 <= envelop_max 1 in $P\n", false,
         nullptr},
        {"cone_inner_angle,cone_outer_angle", "90,45",
         "^1ERROR: sound alias 'a' has cone_inner_angle( 90) > cone_outer_angle ( 45) in $P\n", false, nullptr},
        {"cyl_inner_radius,cyl_outer_radius", "10,5",
         "^1ERROR: sound alias 'a' has cyl_inner_radius( 10) > cyl_outer_radius (  5)in $P\n", false, nullptr},
        {"sequence,startdelay,stay_occluded,compression", "3,250,whatever,anything", "", true,
         [](const SoundAliasBuild &r) {
             // The row also fills stay_occluded and compression with arbitrary words. Those
             // columns are accepted without any check, so nothing is printed.
             EXPECT_EQ(r.sequence, 3);
             EXPECT_EQ(r.startDelay, 250);
         }},
        {"move_type,move_time", "RIGHT_SHOT,2.5", "", true,
         [](const SoundAliasBuild &r) {
             // The name of the move type is stored as a number.
             EXPECT_EQ(r.moveType, 4);
             EXPECT_FLOAT_EQ(r.moveTime, 2.5f);
         }},
        {"file", "g.wav", "^1ERROR: Sound alias file $F: Duplicate entries for the 'file' column\n", false, nullptr},
        {"loadspec", "all_sp", "", false, nullptr},
        {"platform", "xbox", "", false, nullptr},
        {"platform", "pc !pc", "^1ERROR: file $F alias a has a platform both excluded and included\n", false, nullptr},
    };

    // Each case gets a file of its own, c0.csv, c1.csv and so on. The first one reads
    // "name,file,vol_min" and then "a,f.wav,0.8". They are collected beforehand because the start
    // below takes the whole set at once.
    std::vector<ZipTestMember> files;
    for (size_t i = 0; i < cases.size(); i++)
        files.push_back({"soundaliases/c" + std::to_string(i) + ".csv",
                         std::string("name,file,") + cases[i].columns + "\na,f.wav," + cases[i].cells + "\n"});
    StartWithGlobals(files);

    for (size_t i = 0; i < cases.size(); i++)
    {
        const RuleCase &test = cases[i];
        // All cases run through the same checks, so the trace is what tells which column and cell
        // failed.
        SCOPED_TRACE(std::string(test.columns) + " = " + test.cells);
        const std::string fileName = "c" + std::to_string(i) + ".csv";
        // Takes the bare file name; the folder soundaliases appears only in messages that print
        // the path.
        const std::string printed = ParseAliasFile(fileName.c_str());
        // Both marks are filled in here, since the file name depends on the position of the case
        // in the table.
        if (test.printed)
            EXPECT_EQ(printed, ReplaceAll(ReplaceAll(test.printed, "$F", fileName), "$P", "soundaliases/" + fileName));
        else
            EXPECT_EQ(printed, "^1ERROR: Sound alias file " + fileName + ": secondaryaliasname '" + name64 +
                                   "' is longer than 63 characters\n");
        // Each case uses the alias name "a". That works because a parse does not keep the records
        // of the file before it.
        const SoundAliasBuild *record = BuildRecord("a");
        EXPECT_EQ(record != nullptr, test.kept);
        // A case with nullptr leaves the function empty, and calling an empty std::function would
        // throw.
        if (record && test.check)
            test.check(*record);
    }
}

TEST_F(SndAliasFilesTest, DefaultsOfARow)
{
    // Only the two required columns, so everything checked below apart from the names is a
    // default.
    StartWithGlobals({{"soundaliases/plain.csv", "name,file\nplain,sounds/plain.wav\n"}});
    EXPECT_EQ(ParseAliasFile("plain.csv"), "");
    const SoundAliasBuild *record = BuildRecord("plain");
    ASSERT_NE(record, nullptr);
    EXPECT_STREQ(record->sourceFile, "plain.csv");
    EXPECT_STREQ(record->fileName, "sounds/plain.wav");
    EXPECT_FLOAT_EQ(record->distMin, 120.0f);
    // Again five times the minimum: 5 * 120.
    EXPECT_FLOAT_EQ(record->distMax, 600.0f);
    EXPECT_EQ(record->loadType, 1);
    // The record holds an index into the table of curves. Comparing the name behind it keeps the
    // test independent of the order of that table.
    EXPECT_STREQ(snd_globals.curves[record->volumeFalloffCurve].name, "default");
    EXPECT_STREQ(snd_globals.curves[record->volumeMinFalloffCurve].name, "defaultmin");
    EXPECT_STREQ(snd_globals.curves[record->reverbFalloffCurve].name, "default");
    EXPECT_STREQ(snd_globals.speakerMaps[record->speakerMap].name, "default");
    EXPECT_EQ(record->spatialized, 1);
    EXPECT_EQ(record->distanceLpf, 1);
    EXPECT_FLOAT_EQ(record->reverbSend, 0.5f);
    EXPECT_EQ(record->included, 1);
    // Set only for records that come from a "_##" file name.
    EXPECT_EQ(record->isVariant, 0);
}

TEST_F(SndAliasFilesTest, DefaultsWithoutGlobalsAreReported)
{
    // No extra files are given, so the globals are loaded without the default curves and speaker
    // maps.
    StartWith({});
    // Catches what the loading prints, so that it does not mix with the messages checked below.
    PrintCapture loading;
    Snd_LoadGlobals(&snd_globals);
    loading.Text();
    SoundAliasBuild record;
    PrintCapture capture;
    // Called directly, without a file to parse. The messages name "code" as their source, not the
    // "x.csv" passed in, because these names are defaults and not cells of a file.
    Com_InitBuildSoundAlias(&record, "x.csv");
    EXPECT_EQ(capture.Text(), "^1ERROR: Sound alias file code: Unknown curve 'default'\n"
                              "^1ERROR: Sound alias file code: Unknown curve 'defaultmin'\n"
                              "^1ERROR: Sound alias file code: Unknown curve 'default'\n"
                              "^1ERROR: Sound alias file code: Unknown curve 'defaultmin'\n"
                              "^1ERROR: Sound alias file code: Unknown speakermap 'default'\n");
    // The two fallbacks differ: a missing curve is stored as -1, which is no table index, whereas
    // a missing speaker map becomes index 0.
    EXPECT_EQ(record.volumeFalloffCurve, -1);
    EXPECT_EQ(record.speakerMap, 0);
    // This global outlives the test, so it is cleared lest a later test take the globals without
    // curves for properly loaded ones.
    snd_loadedGlobals = nullptr;
}

TEST_F(SndAliasFilesTest, HeadersAndRows)
{
    // header.csv has a comment and an empty line before the header, a column name that does not
    // exist, empty header cells, a row starting with '#', a row with an empty first cell, and a
    // row with more cells than the header. In missing.csv the first cell is the file, so a row
    // without a name still has a filled first cell.
    StartWithGlobals({
        {"soundaliases/header.csv", "# a comment line\n\nname,volume,file,,\n"
                                    "one,9,one.wav\n"
                                    "#two,,two.wav\n"
                                    ",x,skipped.wav\n"
                                    "three,,three.wav,extra,cells,beyond\n"},
        {"soundaliases/noname.csv", "alias,file\nx,x.wav\n"},
        {"soundaliases/missing.csv", "file,name\none.wav,first\ntwo.wav,,\nthree.wav,third\n"},
        {"soundaliases/quoted.csv", "name,file,subtitle\nq,q.wav,\"Hello, \"\"world\"\"\"\nlast,last.wav"},
    });
    // Columns are counted from 0. The unknown column is reported and its cells are ignored, while
    // the other columns are still read. The empty header cells and the row without a first cell
    // cause no message.
    EXPECT_EQ(ParseAliasFile("header.csv"), "^1ERROR: Invalid column name 'volume' in header.csv at column 1\n");
    std::vector<std::string> names;
    for (const SoundAliasBuild *record : BuildRecords())
        names.push_back(record->aliasName);
    // The newest record comes first, so the order is the reverse of the rows in the file.
    EXPECT_EQ(names, (std::vector<std::string>{"three", "one"}));

    // The wrong name is reported first; then the header as a whole is refused, and no row is read.
    EXPECT_EQ(ParseAliasFile("noname.csv"),
              "^1ERROR: Invalid column name 'alias' in noname.csv at column 0\n"
              "^1ERROR: Sound alias file noname.csv: missing 'name' and/or 'file' columns\n");
    // Also shows that the two records of header.csv are gone after the next parse.
    EXPECT_TRUE(BuildRecords().empty());

    // The message names the alias before the faulty row, which helps to find the place when the
    // row itself has no name.
    EXPECT_EQ(ParseAliasFile("missing.csv"),
              "^1ERROR: Sound alias file 'missing.csv': alias entry missing name and/or file. Error details:\n"
              "\talias name: '', sound file: 'two.wav', previous alias in file: 'first'\n");
    // The row before the faulty one is kept, but parsing ends there, so "third" is not stored.
    ASSERT_EQ(BuildRecords().size(), 1u);
    EXPECT_STREQ(BuildRecords()[0]->aliasName, "first");

    // A quoted cell keeps its comma and one of each doubled quote; a last
    // line without a line end is still a row.
    EXPECT_EQ(ParseAliasFile("quoted.csv"), "");
    ASSERT_NE(BuildRecord("q"), nullptr);
    EXPECT_STREQ(BuildRecord("q")->subtitle, "Hello, \"world\"");
    // This row has no cell for the subtitle column either; a row may be shorter than the header.
    EXPECT_NE(BuildRecord("last"), nullptr);
}

TEST(SndAliasLoadSpec, ServerLoads)
{
    struct Case
    {
        // A list of words; a '!' at its very start turns the whole list around.
        const char *spec;
        bool admitted;
        // Null stands for the message that quotes the overlong spec, built in the loop.
        const char *printed;
    };
    // The case table keeps a pointer into longSpec, so both strings are made before it and live as
    // long as the test.
    const std::string longWord(300, 'w');
    const std::string longSpec = "all_mp " + longWord;
    // The load is for map "mp_test" in the group "all_mp", and a word matches when it equals one
    // of them in any letter case. In "MP_other mp_test" the second word matches, so the spec
    // admits. In "!mp_other" no word matches, and the '!' turns that into a yes. An empty spec
    // admits, but a lone "!" does not.
    const Case cases[] = {
        {"", true, ""},
        {"all_mp", true, ""},
        {"ALL_MP", true, ""},
        {"mp_test", true, ""},
        {"MP_other mp_test", true, ""},
        {"!all_sp", true, ""},
        {"!mp_other", true, ""},
        {"all_sp", false, ""},
        {"menu", false, ""},
        {"mp_other", false, ""},
        {"!all_mp", false, ""},
        {"!mp_test", false, ""},
        {"!", false, ""},
        {"menu all_mp", false, "^1ERROR: Sound alias file f.csv: 'menu' load spec must be by itself: menu all_mp\n"},
        {"all_mp !mp_test", true,
         "^1ERROR: Sound alias file f.csv: '!' can only be the very first character in a loadspec: all_mp !mp_test\n"},
        {longSpec.c_str(), true, nullptr},
    };
    for (const Case &test : cases)
    {
        PrintCapture capture;
        // A printed error does not decide the result: "menu all_mp" is refused, whereas "all_mp
        // !mp_test" and the spec with the overlong word are still admitted.
        EXPECT_EQ(Com_LoadSpecMatches("mp_test", "all_mp", test.spec, "f.csv"), test.admitted) << test.spec;
        const std::string printed = capture.Text();
        if (test.printed)
            EXPECT_EQ(printed, test.printed) << test.spec;
        else
            EXPECT_EQ(printed, "^1ERROR: Sound alias file f.csv: Load spec token too long: " + longSpec + "\n");
    }
    // The name of another map after a '!' admits everywhere but on that map.
    EXPECT_TRUE(Com_LoadSpecMatches("mp_a", "all_mp", "!mp_b", "f.csv"));
    // The same spec on the map it names: the word matches, and the '!' turns the match into a
    // refusal.
    EXPECT_FALSE(Com_LoadSpecMatches("mp_b", "all_mp", "!mp_b", "f.csv"));
    // A menu spec admits on the menu and where no map is named.
    EXPECT_TRUE(Com_LoadSpecMatches("menu", "all_mp", "menu", "f.csv"));
    // An empty map name is treated like the menu here.
    EXPECT_TRUE(Com_LoadSpecMatches("", "all_mp", "menu", "f.csv"));
}

TEST(SndAliasPlatform, Lists)
{
    struct Case
    {
        // Unlike in a load spec, a '!' belongs to its own word, so included and excluded platforms
        // can stand in one list.
        const char *list;
        bool admitted;
    };
    // The checks are for "pc". A list that only excludes others, such as "!xbox", admits it, but
    // one that only includes others, such as "xbox", does not. An empty list admits, yet a list of
    // nothing but blanks refuses.
    const Case cases[] = {
        {"", true},
        {"pc", true},
        {"PC", true},
        {"pc xbox", true},
        {"!xbox", true},
        {"xbox", false},
        {"!pc", false},
        {"   ", false},
        {"xbox ps3 wii !pc", false},
        // Only the first four words count.
        {"xbox ps3 wii ps3 pc", false},
    };
    for (const Case &test : cases)
    {
        PrintCapture capture;
        EXPECT_EQ(Com_PlatformMatches("pc", test.list, "f.csv", "a"), test.admitted) << "'" << test.list << "'";
        // Being refused is a normal outcome and prints nothing; only a contradiction is reported.
        EXPECT_EQ(capture.Text(), "") << test.list;
    }
    PrintCapture capture;
    // The list both excludes and includes "pc", which is refused with a message. The order does
    // not matter: the column rules above use "pc !pc" with the same outcome.
    EXPECT_FALSE(Com_PlatformMatches("pc", "!pc xbox pc", "f.csv", "shot"));
    EXPECT_EQ(capture.Text(), "^1ERROR: file f.csv alias shot has a platform both excluded and included\n");
}

TEST_F(SndAliasFilesTest, VariantsOfANumberedFileName)
{
    // For "weapons/rifle/shot_##.wav" the variants are searched in a folder named after the part
    // before "_##", so in sound/weapons/rifle/shot/. The alias "lonely" points to a folder that
    // does not exist.
    StartWithGlobals({
        {"sound/weapons/rifle/shot/shot_01.wav", "RIFF"},
        {"sound/weapons/rifle/shot/shot.txt", "notes"},
        {"sound/weapons/rifle/shot/shot_02.wav", "RIFF"},
        {"sound/weapons/rifle/shot/shotabc.wav", "RIFF"},
        {"soundaliases/variants.csv", "name,file\nrifle_shot,weapons/rifle/shot_##.wav\n"
                                      "lonely,weapons/none/quiet_##.wav\n"},
    });
    int count = 0;
    // The empty extension lists every file, so shot.txt takes a position as well.
    char **listed = FS_ListFilesByExtension("sound/weapons/rifle/shot", "", false, &count);
    ASSERT_NE(listed, nullptr);
    // Copies the names, because the list is released on the next line.
    std::vector<std::string> listing(listed, listed + count);
    FS_ReleaseFileList(listed);
    // Looks up the place of a name in the listing. It gives -1 for a name that is not there, and
    // the comparison at the end would show that.
    auto position = [&listing](const char *name) {
        for (size_t i = 0; i < listing.size(); i++)
        {
            if (listing[i] == name)
                return static_cast<int>(i);
        }
        return -1;
    };

    // An alias without variants is reported and stores no record, but the other row of the file is
    // kept.
    EXPECT_EQ(ParseAliasFile("variants.csv"), "^1ERROR: alias lonely in variants.csv had zero variants\n");
    std::vector<std::pair<std::string, int>> variants;
    for (const SoundAliasBuild *record : BuildRecords())
    {
        // The variants share the alias name and differ in file and sequence.
        EXPECT_STREQ(record->aliasName, "rifle_shot");
        EXPECT_EQ(record->isVariant, 1);
        variants.emplace_back(record->fileName, record->sequence);
    }
    // Sorted by file name, so the comparison does not depend on the order in which the records
    // were stored.
    std::sort(variants.begin(), variants.end());
    // The sequence is the position in the folder listing, not the number in the file name.
    // "shotabc.wav" counts although it has neither underscore nor digits, while shot.txt is left
    // out for its extension.
    EXPECT_EQ(variants, (std::vector<std::pair<std::string, int>>{
                            {"weapons/rifle/shot/shot_01.wav", position("shot_01.wav")},
                            {"weapons/rifle/shot/shot_02.wav", position("shot_02.wav")},
                            {"weapons/rifle/shot/shotabc.wav", position("shotabc.wav")},
                        }));
}

TEST_F(SndAliasFilesTest, AddRefusesLongFileNames)
{
    SoundAliasBuild record;
    // A zeroed record is enough here and needs no globals, whereas the normal defaults look up
    // curves and a speaker map.
    std::memset(&record, 0, sizeof(record));
    // The list is global and may still hold records of an earlier test, which would spoil the
    // counts below.
    Com_ClearBuildSoundAliases();
    // One character too long: 63 is the longest name that fits.
    const std::string longName(64, 'f');
    PrintCapture capture;
    EXPECT_FALSE(Com_AddBuildSoundAlias(longName.c_str(), 1, &record, "src.csv"));
    EXPECT_EQ(capture.Text(),
              "^1ERROR: Sound alias file src.csv: file '" + longName + "' is longer than 63 characters\n");
    // A refusal marks the caller's record and leaves the list as it was.
    EXPECT_EQ(record.error, 1);
    EXPECT_EQ(snd_buildAliasCount, 0);
    // The same record goes in once the name fits, although the refusal has marked it.
    EXPECT_TRUE(Com_AddBuildSoundAlias("ok.wav", 4, &record, "src.csv"));
    ASSERT_EQ(snd_buildAliasCount, 1);
    // File name and sequence come from the arguments, not from the record passed in, whose own
    // fields were zero.
    EXPECT_EQ(snd_buildAliases->sequence, 4);
    EXPECT_STREQ(snd_buildAliases->fileName, "ok.wav");
    // Letters, digits and underscores are accepted; an empty name, a hyphen and bytes outside
    // ASCII are not.
    EXPECT_TRUE(Com_IsValidAliasName("Shot_01"));
    EXPECT_FALSE(Com_IsValidAliasName(""));
    EXPECT_FALSE(Com_IsValidAliasName("a-b"));
    EXPECT_FALSE(Com_IsValidAliasName("caf\xc3\xa9"));
}
}  // namespace
