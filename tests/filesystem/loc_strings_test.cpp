// Localized strings: the choice of the language, and the translation of
// references and messages with literal text, values and placeholders.
#include "tests/filesystem/loc_test_fixture.h"

#include "tests/support/error_capture.h"
#include "tests/support/print_capture.h"

#include <cstring>
#include <vector>

namespace
{
// SWAPPED names its placeholders in reverse order, so filling by number and filling by position
// give different results. ZERO puts "&&0" in front of a placeholder that can be filled.
const char *const kEnglish = "REFERENCE HELLO\n"
                             "LANG_ENGLISH \"Hello\"\n"
                             "REFERENCE DOG\n"
                             "LANG_ENGLISH \"dog\"\n"
                             "REFERENCE CAT\n"
                             "LANG_ENGLISH \"cat\"\n"
                             "REFERENCE SWAPPED\n"
                             "LANG_ENGLISH \"B=&&2 A=&&1\"\n"
                             "REFERENCE MAP\n"
                             "LANG_ENGLISH \"Map: &&1!\"\n"
                             "REFERENCE ZERO\n"
                             "LANG_ENGLISH \"&&0 and &&1\"\n"
                             "ENDMARKER\n";

// Starts the file system with one English string file, so the tests find its entries under keys
// such as GAME_HELLO.
class LocTranslateTest : public LocTest
{
protected:
    // The order matters: the base class writes the minimal base and resets the dvars, then the
    // string file is added, and Start loads it.
    void SetUp() override
    {
        LocTest::SetUp();
        WriteLocalized("english", "localizedstrings/game.str", kEnglish);
        Start();
    }

    // Copies the result at once, because the returned pointer refers to a buffer that later
    // translations reuse. A null result becomes "<null>", and "test message" is the name that
    // shows up in warnings.
    static std::string Translate(const std::string &message, int quiet = 0)
    {
        return Text(Loc_TranslateMessage(message.c_str(), "test message", quiet));
    }
};
}  // namespace

TEST_F(LocTranslateTest, MessagesWithSegmentsValuesAndPlaceholders)
{
    struct Case
    {
        std::string message;
        std::string expected;
    };
    // Byte 0x15, written \025, opens literal text, 0x16 opens a value, and 0x14, written \024,
    // announces a reference. For "GAME_SWAPPED\x16one\x16two" the text is "B=&&2 A=&&1": "one"
    // goes to &&1 and "two" to &&2, giving "B=two A=one". A hex escape swallows any hex digits
    // after it, so a value starting with a digit or a to f needs a split literal or an octal
    // escape.
    const std::vector<Case> cases = {
        {"GAME_HELLO", "Hello"},
        {"X", "X"},  // too short to be a reference
        {"GAME_HELLO\025, friend", "Hello, friend"},
        {"\025GAME_HELLO", "GAME_HELLO"},
        // The values fill the placeholders by number, not by position.
        {"GAME_SWAPPED\x16one\x16two", "B=two A=one"},
        // A literal segment fills a pending placeholder instead of following.
        {"GAME_MAP\025mp_dome", "Map: mp_dome!"},
        // Nested references: a value opened after 0x14 is translated first.
        {"GAME_SWAPPED\024\x16GAME_DOG\024\x16GAME_CAT", "B=cat A=dog"},
        // A value's own placeholders are never filled; their '&' shows as '%'.
        {"GAME_MAP\x16x&&1y", "Map: x%&1y!"},
        // An unknown key without warnings stays as it is.
        {"GAME_NONE\025 text", "GAME_NONE text"},
    };
    for (const Case &test : cases)
        EXPECT_EQ(Translate(test.message), test.expected) << test.message;

    // "&&0" is never filled and is reported each time the search passes it.
    PrintCapture capture;
    // The search for a place for "v" passes "&&0", reports it, and goes on to "&&1".
    EXPECT_EQ(Translate("GAME_ZERO\x16v"), "&&0 and v");
    EXPECT_TRUE(LocTest_Contains(capture.Text(), "test message cannot have &&0 as conversion format"));
}

TEST_F(LocTranslateTest, UntranslatedPartsWithWarningsAndQuietCallers)
{
    // A quiet caller gets null for an unknown key even with warnings off, where other callers get
    // the key back as text.
    EXPECT_EQ(Loc_TranslateMessage("GAME_NONE\025 text", "ctx", 1), nullptr);

    Dvar_AssignStringByName("loc_warnings", "1");
    PrintCapture capture;
    // Only the part that failed is wrapped in the marker; the literal text after it is appended as
    // usual.
    EXPECT_EQ(Translate("GAME_NONE\025 text"), "^1UNLOCALIZED(^7GAME_NONE^1)^7 text");
    EXPECT_TRUE(LocTest_Contains(capture.Text(), "WARNING: Could not translate part of test message: \"GAME_NONE\""));
    EXPECT_EQ(Loc_TranslateMessage("GAME_NONE", "ctx", 1), nullptr);

    Dvar_AssignStringByName("loc_warningsAsErrors", "1");
    // Needs both dvars on and a caller that is not quiet.
    CapturedError error = Test_CaptureError([] { Loc_TranslateMessage("GAME_NONE", "ctx", 0); });
    EXPECT_TRUE(error.raised);
    EXPECT_EQ(error.message, "Could not translate part of ctx: \"GAME_NONE\"");
    // Quiet callers get null instead of the error.
    EXPECT_EQ(Loc_TranslateMessage("GAME_NONE", "ctx", 1), nullptr);

    // Translation off: everything comes back as it is.
    Dvar_AssignStringByName("loc_translate", "0");
    // Both warning dvars are still on, but with translation off there is no lookup that could
    // fail, so no error is raised.
    EXPECT_EQ(Translate("GAME_NONE"), "GAME_NONE");
    EXPECT_EQ(Translate("GAME_HELLO"), "GAME_HELLO");
}

TEST_F(LocTranslateTest, ReferencesOneAtATime)
{
    EXPECT_STREQ(Loc_TranslateIfEnabled("GAME_DOG"), "dog");
    // Null leaves the choice of a substitute to the caller, whereas Loc_TranslateReference below
    // falls back to the key itself.
    EXPECT_EQ(Loc_TranslateIfEnabled("GAME_NONE"), nullptr);
    // Like a message, a single character is too short for a reference and comes back unchanged,
    // not as null.
    EXPECT_STREQ(Loc_TranslateIfEnabled("G"), "G");
    EXPECT_STREQ(Loc_TranslateReference("GAME_NONE"), "GAME_NONE");
    Dvar_AssignStringByName("loc_warnings", "1");
    ::testing::internal::CaptureStderr();
    EXPECT_STREQ(Loc_TranslateReference("GAME_NONE"), "^1UNLOCALIZED(^7GAME_NONE^1)^7");
    EXPECT_TRUE(LocTest_Contains(::testing::internal::GetCapturedStderr(),
                                 "WARNING: Could not translate exe string \"GAME_NONE\""));
    Dvar_AssignStringByName("loc_translate", "0");
    // With translation off an unknown key is returned as it is, so null no longer signals a
    // missing text.
    EXPECT_STREQ(Loc_TranslateIfEnabled("GAME_NONE"), "GAME_NONE");
}

TEST_F(LocTranslateTest, ResultsLiveInARingOfTenBuffers)
{
    // Keeps the raw pointer instead of using Translate, since the test is about the buffers
    // themselves.
    const char *first = Loc_TranslateMessage("GAME_DOG", "", 0);
    std::vector<const char *> results;
    // Together with the first call this makes ten, which uses each buffer once.
    for (int i = 0; i < 9; i++)
        results.push_back(Loc_TranslateMessage("GAME_CAT", "", 0));
    // Nine later calls have not touched the first result.
    EXPECT_STREQ(first, "dog");
    for (const char *result : results)
        EXPECT_NE(result, first);
    const char *eleventh = Loc_TranslateMessage("GAME_HELLO", "", 0);
    // Compares addresses, not texts: the eleventh call is back at the first buffer and overwrites
    // "dog". A caller that needs a result for longer has to copy it.
    EXPECT_EQ(eleventh, first);
    EXPECT_STREQ(first, "Hello");
}

TEST_F(LocTranslateTest, LongMessagesAreCutToTheBuffer)
{
    // Literal pieces and values that add up to far more than the buffer.
    std::string message =
        "\025" + std::string(900, 'a') + "\025" + std::string(900, 'b') + "\025" + std::string(3000, 'c');
    // Created before the call, so the warning about the length is caught.
    PrintCapture capture;
    std::string result = Translate(message);
    EXPECT_TRUE(LocTest_Contains(capture.Text(), "test message too long when translated"));
    // One byte of the buffer is kept for the terminating zero.
    ASSERT_EQ(result.size(), static_cast<size_t>(LOC_TRANSLATION_SIZE - 1));
    EXPECT_EQ(result.substr(0, 900), std::string(900, 'a'));
    // The piece that does not fit is cut, not dropped, and nothing of the third one follows. This
    // expectation holds while LOC_TRANSLATION_SIZE lies between 901 and 1801; a larger buffer
    // would need longer pieces.
    EXPECT_EQ(result.substr(900), std::string(LOC_TRANSLATION_SIZE - 1 - 900, 'b'));

    // A long value filling a placeholder is cut as well.
    std::string filled = Translate("GAME_MAP\x16" + std::string(2000, 'v'));
    // Uncut, the text would have 5 + 2000 + 1 = 2006 characters.
    ASSERT_EQ(filled.size(), static_cast<size_t>(LOC_TRANSLATION_SIZE - 1));
    EXPECT_EQ(filled.substr(0, 5), "Map: ");

    Dvar_AssignStringByName("loc_warnings", "1");
    Dvar_AssignStringByName("loc_warningsAsErrors", "1");
    // With both dvars on, a message that is too long raises an error instead of coming back cut.
    CapturedError error = Test_CaptureError([&] { Loc_TranslateMessage(message.c_str(), "ctx", 0); });
    EXPECT_TRUE(error.raised);
    EXPECT_TRUE(LocTest_Contains(error.message, "ctx too long when translated"));
}

TEST_F(LocTest, LanguageFallsBackToAnAvailableOne)
{
    // The two languages store different texts under the same key, so the text found tells which
    // folder was read.
    WriteLocalized("english", "localizedstrings/game.str", "REFERENCE A\nLANG_ENGLISH \"english a\"\nENDMARKER\n");
    WriteLocalized("french", "localizedstrings/game.str", "REFERENCE A\nLANG_FRENCH \"french a\"\nENDMARKER\n");

    // Spanish has no localized entries: the first available language wins.
    Dvar_AssignStringByName("loc_language", "4");
    Start();
    EXPECT_EQ(Loc_GetLanguage(), 0);
    EXPECT_STREQ(Dvar_LookupString("language"), "english");
    EXPECT_EQ(Text(Loc_FindString("GAME_A")), "english a");
    // An available language is returned as it is, and any other index gives the first available
    // one: 1 stays 1, while 4 and 2 give 0.
    EXPECT_EQ(Loc_FindAvailableLanguage(4), 0);
    EXPECT_EQ(Loc_FindAvailableLanguage(1), 1);
    EXPECT_EQ(Loc_FindAvailableLanguage(2), 0);

    // French is available: it stays, and only its folder is read.
    Dvar_AssignStringByName("loc_language", "1");
    Start();
    EXPECT_EQ(Loc_GetLanguage(), 1);
    EXPECT_STREQ(Dvar_LookupString("language"), "french");
    EXPECT_EQ(Text(Loc_FindString("GAME_A")), "french a");
    EXPECT_STREQ(Loc_TranslateMessage("GAME_A", "", 0), "french a");
}

TEST_F(LocTest, NoLocalizedEntriesMeansEnglishAndNoStringFiles)
{
    // Writes the minimal base again with a string file that is not in a language folder; the file
    // exists, but it does not count as localized.
    ASSERT_TRUE(TestFs_WriteMinimalBase(
        base_, {{"localizedstrings/game.str", "REFERENCE A\nLANG_ENGLISH \"a\"\nENDMARKER\n"}}));
    Dvar_AssignStringByName("loc_language", "3");
    std::string printed = Start();
    EXPECT_TRUE(LocTest_Contains(printed, "ERROR: No languages available because no localized assets were found"))
        << printed;
    EXPECT_EQ(Loc_GetLanguage(), 0);
    // With no language available the string file is not loaded, so even its key is unknown.
    EXPECT_EQ(Loc_FindString("GAME_A"), nullptr);
}

TEST(LocLanguages, NamesAndIndices)
{
    // Indices outside the table give "english"; 14 is still a valid one.
    EXPECT_STREQ(Loc_GetLanguageName(15), "english");
    EXPECT_STREQ(Loc_GetLanguageName(-1), "english");
    EXPECT_STREQ(Loc_GetLanguageName(14), "czech");
    // Starts at a value no lookup gives here, so the test sees that the function writes it.
    int index = -1;
    EXPECT_TRUE(Loc_LanguageIndexFromName("GERMAN", &index));
    EXPECT_EQ(index, 2);
    EXPECT_FALSE(Loc_LanguageIndexFromName("klingon", &index));
    // A failed lookup writes 0, which is also the index of English, so the caller has to check the
    // returned flag.
    EXPECT_EQ(index, 0);
}

TEST(LocLanguages, MultiByteCharacters)
{
    // The first call makes sure the dvar exists before it is assigned. The assignment alone does
    // not switch the multi-byte state; the next call does.
    Loc_RegisterDvars();
    Dvar_AssignStringByName("loc_language", "10");
    Loc_RegisterDvars();  // applies Japanese: multi-byte on
    EXPECT_EQ(Loc_IsMultiByteLanguage(), 1);
    EXPECT_FALSE(Loc_LanguageUsesWordSpaces());
    int size = 0;
    int punctuation = -1;
    // The two bytes combine with the first one on top: 0x82 and 0xA0 give 0x82A0.
    EXPECT_EQ(Loc_DecodeChar(0x82, 0xA0, &size, &punctuation), 0x82A0);
    EXPECT_EQ(size, 2);
    EXPECT_EQ(punctuation, 0);
    // In Shift-JIS this code is the ideographic comma, hence punctuation.
    EXPECT_EQ(Loc_DecodeChar(0x81, 0x41, &size, &punctuation), 0x8141);
    EXPECT_EQ(punctuation, 1);
    // A plain ASCII character takes one byte even in a multi-byte language, and the punctuation
    // pointer may be null.
    EXPECT_EQ(Loc_DecodeChar('!', 0, &size, nullptr), '!');
    EXPECT_EQ(size, 1);
    // Split in two, because 'a' is a hex digit and would otherwise become part of the escape
    // before it.
    const char pair[] = "\x82\xA0"
                        "a";
    // Three bytes, but two characters.
    EXPECT_EQ(Loc_CountPrintableChars(pair), 2);
    const char *cursor = pair;
    EXPECT_EQ(Loc_ReadCharAdvance(&cursor, &punctuation), 0x82A0);
    EXPECT_EQ(cursor, pair + 2);
    EXPECT_EQ(Loc_JapaneseGlyphIndex(0x8140), 0);
    // Second bytes start at 0x40 and 0x7F is left out, so 0x80 gives 0x40 - 1 = 0x3F.
    EXPECT_EQ(Loc_JapaneseGlyphIndex(0x8180), 0x3F);
    // Each first byte covers 188 glyphs, so the second one, 0x82, starts at 188.
    EXPECT_EQ(Loc_JapaneseGlyphIndex(0x8240), 188);
    // The first bytes 0x81 to 0x9F take rows 0 to 0x1E, and 0xE0 continues directly with row 0x1F.
    EXPECT_EQ(Loc_JapaneseGlyphIndex(0xE040), 0x1F * 188);
    // 0x41 is no valid first byte. The result 0 is also the index of 0x8140, so it does not tell a
    // bad code from the first glyph.
    EXPECT_EQ(Loc_JapaneseGlyphIndex(0x4141), 0);

    // English applied: multi-byte off, while the language number may still
    // name Japanese.
    Dvar_AssignStringByName("loc_language", "0");
    Loc_RegisterDvars();
    Dvar_AssignStringByName("loc_language", "10");
    EXPECT_EQ(Loc_IsMultiByteLanguage(), 0);
    // With multi-byte off the second byte is ignored, and the first one counts as a character of
    // its own.
    EXPECT_EQ(Loc_DecodeChar(0x82, 0xA0, &size, nullptr), 0x82);
    EXPECT_EQ(size, 1);
    // There is no fixture here to put the dvar back, so the test does it itself.
    Dvar_AssignStringByName("loc_language", "0");

    // "^1" and the line break characters are not counted, while "^x" is no colour code and counts
    // as two: a, b, ^ and x.
    EXPECT_EQ(Loc_CountPrintableChars("^1ab\r\n^x"), 4);
    EXPECT_EQ(Loc_CountPrintableChars(nullptr), 0);
    // The glyph functions work from the code alone; the language is English at this point.
    EXPECT_EQ(Loc_KoreanGlyphIndex(0xB0A1), 1);
    EXPECT_EQ(Loc_KoreanGlyphIndex(0xAFA1), 0);
    EXPECT_EQ(Loc_TaiwaneseGlyphIndex(0xA1A1), 0xA1 - 0x60);
    EXPECT_EQ(Loc_ChineseGlyphIndex(0x8241), 95 + 1);
}
