// The subtitle localization tool: alias rows get references, the string file
// gains, shares and replaces entries, rows that need nothing stay byte for
// byte, and nothing is written outside the home path.
#include "filesystem/snd_subtitles.h"

#include "tests/filesystem/snd_test_fixture.h"
#include "tests/support/error_capture.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

namespace
{
// Runs COM_WriteFinalWordloomFile against real files and compares both the bytes it leaves on disk
// and the text it prints. The fixture starts the file system with one alias file that exists only
// in the base archive; a test then writes a string file and loose CSV files below the home path,
// before the run that is to see them. Run() returns the printed text, while the drop-error test
// calls the tool through Test_CaptureError instead. The last test needs no file system and checks
// the entry writer alone.
bool SubTest_Contains(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

// True for a folder as well as a file, since stat succeeds on both.
bool SubTest_Exists(const std::string &path)
{
    struct stat status;
    return stat(path.c_str(), &status) == 0;
}

// Builds the exact bytes of one entry: each key is padded to 20 columns (9 letters and 11 spaces,
// or 12 and 8) and a blank line ends it. The text goes in unescaped, so callers pass it in its
// stored form, with a line break as backslash and n.
std::string SubTest_Entry(const std::string &reference, const std::string &text)
{
    return "REFERENCE           " + reference + "\r\nLANG_ENGLISH        \"" + text + "\"\r\n\r\n";
}

// EXISTING is there to be shared by a row with the same text, OLD_ENTRY to be replaced by a row
// whose name yields the same reference.
const char kWordloom[] = "VERSION             \"1\"\r\n"
                         "CONFIG              \"C:\\trees\\config.cfg\"\r\n"
                         "FILENOTES           \"\"\r\n"
                         "\r\n"
                         "REFERENCE           EXISTING\r\n"
                         "LANG_ENGLISH        \"Hello there\"\r\n"
                         "\r\n"
                         "REFERENCE           OLD_ENTRY\r\n"
                         "LANG_ENGLISH        \"Old text\"\r\n"
                         "\r\n"
                         "ENDMARKER\r\n";

class SndSubtitlesTest : public SndTest
{
protected:
    void SetUp() override
    {
        // Must come first: it readies the hunk and the base and home folders that the lines below
        // use.
        SndTest::SetUp();
        // base_only.csv has a subtitle that could be localized, yet no loose copy, so every run
        // that gets as far as the alias files meets one it may not write.
        StartWithGlobals({{"soundaliases/base_only.csv", "name,file,subtitle\nb_one,b.wav,Base text\n"}});
        wordloom_ = home_ + "/source_data/string_resources/subtitle.st";
        aliases_ = home_ + "/main/soundaliases/";
    }

    std::string Run()
    {
        PrintCapture capture;
        COM_WriteFinalWordloomFile();
        return capture.Text();
    }

    std::string wordloom_;
    std::string aliases_;
};
}  // namespace

TEST_F(SndSubtitlesTest, RowsGetReferencesAndTheStringFileGrows)
{
    WriteWholeFile(wordloom_, kWordloom);
    // Already holds a reference, so it is neither counted nor changed apart from its line end.
    const std::string kept = "al_ref,,ref.wav,SUBTITLE_EXISTING,,\n";
    WriteWholeFile(aliases_ + "a.csv", "name,sequence,file,subtitle,bogus,vol_min\n"
                                       "# a comment, kept\n"
                                       "\n"
                                       "al_one,,one.wav,hello THERE,x,0.5\n"
                                       "al_two,3,two.wav,\"Well, hi\",,\n" +
                                           kept +
                                           "al_none,,none.wav,,,\n"
                                           "al_same,,same.wav,\"Well, hi\",,\n"
                                           "al_quote,,q.wav,\"Say \"\"yes\"\"\",,\n"
                                           "old_entry,,old.wav,Replaced text,,\n"
                                           "al_lines,,l.wav,\"two\nlines\",,\n");

    std::string printed = Run();
    EXPECT_TRUE(SubTest_Contains(printed, "Localizing sound alias subtitle text...")) << printed;
    EXPECT_TRUE(SubTest_Contains(printed, "Writing to Wordloom file " + wordloom_)) << printed;
    EXPECT_TRUE(SubTest_Contains(printed, "Processing sound alias file " + aliases_ + "a.csv..")) << printed;
    // The six are al_one, al_two, al_same, al_quote, old_entry and al_lines. al_ref has its
    // reference, al_none has no subtitle, and the row in base_only.csv does not count.
    EXPECT_TRUE(SubTest_Contains(printed, "Localized 6 sound alias subtitles")) << printed;
    EXPECT_TRUE(SubTest_Contains(printed, "done")) << printed;

    // Line ends become CRLF throughout. "hello THERE" finds "Hello there" despite its case and
    // shares EXISTING. A new reference is the upper-case alias name plus the sequence if there is
    // one: al_two with 3 gives SUBTITLE_AL_TWO_3. The value "x" under the unknown column is lost
    // when al_one is rewritten, though the heading stays.
    EXPECT_EQ(ReadWholeFile(aliases_ + "a.csv"), "name,sequence,file,subtitle,bogus,vol_min\r\n"
                                                 "# a comment, kept\r\n"
                                                 "\r\n"
                                                 "al_one,,one.wav,SUBTITLE_EXISTING,,0.5\r\n"
                                                 "al_two,3,two.wav,SUBTITLE_AL_TWO_3,,\r\n"
                                                 "al_ref,,ref.wav,SUBTITLE_EXISTING,,\r\n"
                                                 "al_none,,none.wav,,,\r\n"
                                                 "al_same,,same.wav,SUBTITLE_AL_TWO_3,,\r\n"
                                                 "al_quote,,q.wav,SUBTITLE_AL_QUOTE,,\r\n"
                                                 "old_entry,,old.wav,SUBTITLE_OLD_ENTRY,,\r\n"
                                                 "al_lines,,l.wav,SUBTITLE_AL_LINES,,\r\n");

    const std::string result = ReadWholeFile(wordloom_);
    EXPECT_TRUE(SubTest_Contains(result, "VERSION             \"1\"\r\nCONFIG")) << result;
    EXPECT_TRUE(SubTest_Contains(result, SubTest_Entry("EXISTING", "Hello there"))) << result;
    EXPECT_TRUE(SubTest_Contains(result, SubTest_Entry("AL_TWO_3", "Well, hi"))) << result;
    EXPECT_TRUE(SubTest_Contains(result, SubTest_Entry("AL_QUOTE", "Say \"yes\""))) << result;
    // The entry of the same name is replaced, its old lines dropped.
    EXPECT_TRUE(SubTest_Contains(result, SubTest_Entry("OLD_ENTRY", "Replaced text"))) << result;
    EXPECT_FALSE(SubTest_Contains(result, "Old text")) << result;
    // A line break stays on the entry's line as the escape the string-file
    // reader turns back into one.
    EXPECT_TRUE(SubTest_Contains(result, SubTest_Entry("AL_LINES", "two\\nlines"))) << result;
    // al_two and al_same have the same text, so one entry must serve both.
    size_t first = result.find("REFERENCE           AL_TWO_3");
    EXPECT_EQ(result.find("REFERENCE           AL_TWO_3", first + 1), std::string::npos) << result;
    // The tail below is 17 bytes: 2 + 9 + 2 + 2 + 2. On a shorter file the unsigned subtraction
    // would wrap and substr would throw.
    ASSERT_GE(result.size(), 17u);
    EXPECT_EQ(result.substr(result.size() - 17), "\r\nENDMARKER\r\n\r\n\r\n");

    // The scratch files and the local copy are gone.
    EXPECT_FALSE(SubTest_Exists(aliases_ + "subtitle.st"));
    EXPECT_FALSE(SubTest_Exists(aliases_ + "temp.csv"));
    EXPECT_FALSE(SubTest_Exists(aliases_ + "temp.st"));

    // A second run finds every reference and changes nothing.
    const std::string aliasesBefore = ReadWholeFile(aliases_ + "a.csv");
    // The whole-file comparisons also show that blank lines after ENDMARKER do not pile up from
    // run to run.
    printed = Run();
    EXPECT_TRUE(SubTest_Contains(printed, "Localized 0 sound alias subtitles")) << printed;
    EXPECT_EQ(ReadWholeFile(aliases_ + "a.csv"), aliasesBefore);
    EXPECT_EQ(ReadWholeFile(wordloom_), result);
}

TEST_F(SndSubtitlesTest, OnlyFilesBelowTheHomePathAreWritten)
{
    // Without the project copy below the home path nothing happens.
    std::string printed = Run();
    EXPECT_TRUE(SubTest_Contains(printed, "WARNING: Can not write to Wordloom file " + wordloom_)) << printed;

    // An alias file that only the base archive holds is not rewritten.
    WriteWholeFile(wordloom_, kWordloom);
    const std::string archive = ReadWholeFile(base_ + "/main/zq_00.zqd");
    printed = Run();
    EXPECT_TRUE(SubTest_Contains(printed, "WARNING: Can not write to sound alias file " + aliases_ + "base_only.csv"))
        << printed;
    EXPECT_EQ(ReadWholeFile(base_ + "/main/zq_00.zqd"), archive);
    EXPECT_FALSE(SubTest_Exists(aliases_ + "base_only.csv"));
    // The refused row must not leave an entry in the string file that no alias refers to.
    EXPECT_EQ(ReadWholeFile(wordloom_), kWordloom);
}

TEST_F(SndSubtitlesTest, FaultyRowsAndHeadersStayAsTheyWere)
{
    WriteWholeFile(wordloom_, kWordloom);
    // With "sound" rejected, neither required column is left, so the whole file is skipped and
    // even keeps its bare LF line ends.
    const std::string noHeader = "sound,subtitle\nx,Some text\n";
    WriteWholeFile(aliases_ + "b.csv", noHeader);
    WriteWholeFile(aliases_ + "c.csv", "file,name,subtitle,colour\n"
                                       "nameless.wav,,Lost text,red\n"
                                       "c.wav,c_one,Kept text,blue\n");
    std::string printed = Run();
    EXPECT_TRUE(SubTest_Contains(printed, "Invalid column name 'sound' in b.csv at column 0")) << printed;
    EXPECT_TRUE(SubTest_Contains(printed, "Sound alias file b.csv: missing 'name' and/or 'file' columns")) << printed;
    EXPECT_TRUE(SubTest_Contains(printed, "Invalid column name 'colour' in c.csv at column 3")) << printed;
    EXPECT_TRUE(SubTest_Contains(printed, "Sound alias file c.csv: alias entry missing name and/or file")) << printed;
    EXPECT_EQ(ReadWholeFile(aliases_ + "b.csv"), noHeader);
    // One faulty row does not stop the file: the nameless row keeps its text and "red", while the
    // good row gets its reference and loses "blue". The columns stand in another order than in the
    // other tests, so they must be found by heading.
    EXPECT_EQ(ReadWholeFile(aliases_ + "c.csv"), "file,name,subtitle,colour\r\n"
                                                 "nameless.wav,,Lost text,red\r\n"
                                                 "c.wav,c_one,SUBTITLE_C_ONE,\r\n");
    EXPECT_TRUE(SubTest_Contains(ReadWholeFile(wordloom_), SubTest_Entry("C_ONE", "Kept text")));
}

TEST_F(SndSubtitlesTest, AReferenceWithoutEnglishIsADropError)
{
    // BROKEN goes straight to French; an entry needs its English line for the string file to be
    // accepted.
    WriteWholeFile(wordloom_, "REFERENCE           BROKEN\r\nLANG_FRENCH         \"Bonjour\"\r\nENDMARKER\r\n");
    const std::string aliases = "name,file,subtitle\nd_one,d.wav,Any text\n";
    WriteWholeFile(aliases_ + "d.csv", aliases);
    PrintCapture capture;
    // The tool is called directly rather than through Run(), so that the raised error is caught
    // here and its level and message can be checked.
    CapturedError error = Test_CaptureError([] { COM_WriteFinalWordloomFile(); });
    capture.Text();
    ASSERT_TRUE(error.raised);
    EXPECT_EQ(error.level, ERR_DROP);
    // The message names the working copy beside the alias files, not the project's string file.
    EXPECT_TRUE(SubTest_Contains(error.message, "Wordloom file " + aliases_ + "subtitle.st has bad syntax"))
        << error.message;
    EXPECT_EQ(ReadWholeFile(aliases_ + "d.csv"), aliases);
    // The aborted run must leave no permanent low hunk memory in use.
    EXPECT_EQ(com_hunk.lowPermanent, 0);
}

TEST(SndSubtitleEntryTest, EntryFormat)
{
    FILE *file = tmpfile();
    ASSERT_NE(file, nullptr);
    Com_WriteSubtitleEntry("NAME_1", "Some words", file);
    // C requires a flush or a reposition between writing and reading the same stream.
    fflush(file);
    rewind(file);
    char buffer[256] = {};
    size_t length = fread(buffer, 1, sizeof(buffer) - 1, file);
    fclose(file);
    // Spelled out instead of using SubTest_Entry, so the format is checked independently of the
    // helper the other tests rely on.
    EXPECT_EQ(std::string(buffer, length), "REFERENCE           NAME_1\r\nLANG_ENGLISH        \"Some words\"\r\n\r\n");
}
