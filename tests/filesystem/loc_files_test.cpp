// Localized string files: the ".str" grammar, the key prefixes, escapes and
// button glyphs, and the errors that stop a load.
#include "tests/filesystem/loc_test_fixture.h"

#include "tests/support/error_capture.h"

#include <vector>

namespace
{
// Loaded from game_mp.str, so each key gets the prefix GAME_MP_. The entries cover one grammar
// rule or more each: a comment after a name, an escape and a button inside the text, "//" kept
// within quotes, "#SAME", a keyword in small letters, and a reference with no text line at all.
const char *const kGameFile = "VERSION 1\n"
                              "CONFIG \"C:\\whatever.cfg\"\n"
                              "FILENOTES \"two small entries\"\n"
                              "\n"
                              "REFERENCE HELLO // a comment after the name\n"
                              "LANG_ENGLISH \"Hello\\nworld &&\"BUTTON_FIRE\" now\"   // removed\n"
                              "REFERENCE URL\n"
                              "LANG_ENGLISH \"see http://x // kept\"\n"
                              "REFERENCE YES\n"
                              "LANG_ENGLISH \"Yes\"\n"
                              "LANG_FRENCH \"#SAME\"\n"
                              "REFERENCE DOG\n"
                              "LANG_ENGLISH \"Dog\"\n"
                              "lang_french \"Chien\"\n"
                              "REFERENCE FORMAT\n"
                              "LANG_ENGLISH \"&&1 of &&2, &&0\"\n"
                              "REFERENCE EMPTY\n"
                              "ENDMARKER\n";

// Covers the looser forms a file may take: a byte-order mark, CRLF line ends, quotes around the
// version and the name, a tab before the text, and an end marker with no line break after it.
const char *const kExeFile = "\xEF\xBB\xBF"
                             "VERSION \"1\"\r\n"
                             "REFERENCE \"PENDING\"\r\n"
                             "LANG_ENGLISH\t\"  Pending  \"\r\n"
                             "ENDMARKER";  // no final line break
}  // namespace

TEST_F(LocTest, TwoFilesLoadWithTheirPrefixesEscapesAndGlyphs)
{
    // Both files have to exist before Start, because the strings are loaded during start-up.
    WriteLocalized("english", "localizedstrings/game_mp.str", kGameFile);
    WriteLocalized("english", "localizedstrings/sub/exe-extra.str", kExeFile);
    std::string printed = Start();

    // Each path in the list ends with ';', the last one included.
    char list[256];
    EXPECT_EQ(Loc_ListStringFiles("localizedstrings", list, sizeof(list)), 2);
    // The deepest folders come first.
    EXPECT_STREQ(list, "localizedstrings/sub/exe-extra.str;localizedstrings/game_mp.str;");

    // The backslash and 'n' in the file become a line feed, and the button reference with its
    // quotes shrinks to the single byte 0x13. In the literal, the blank ends the hex escape.
    EXPECT_EQ(Text(Loc_FindString("GAME_MP_HELLO")), "Hello\nworld \x13 now");
    EXPECT_EQ(Text(Loc_FindString("GAME_MP_URL")), "see http://x // kept");
    // "#same" takes the English text; any other language replaces it.
    EXPECT_EQ(Text(Loc_FindString("GAME_MP_YES")), "Yes");
    EXPECT_EQ(Text(Loc_FindString("GAME_MP_DOG")), "Chien");
    // Loading checks the placeholders but leaves them in the text; they are filled when a message
    // is translated.
    EXPECT_EQ(Text(Loc_FindString("GAME_MP_FORMAT")), "&&1 of &&2, &&0");
    // REFERENCE EMPTY is followed directly by ENDMARKER, yet the key is stored with an empty text.
    // A key that was not stored would show as "<null>" here.
    EXPECT_EQ(Text(Loc_FindString("GAME_MP_EMPTY")), "");
    // The byte-order mark is skipped, the prefix stops at '-', blanks inside
    // the quotes stay.
    EXPECT_EQ(Text(Loc_FindString("EXE_PENDING")), "  Pending  ");
    // Keys are case-sensitive and carry the prefix.
    EXPECT_EQ(Loc_FindString("game_mp_hello"), nullptr);
    EXPECT_EQ(Loc_FindString("HELLO"), nullptr);
    EXPECT_FALSE(LocTest_Contains(printed, "Could not load"));

    // Forced English skips the other languages.
    EXPECT_EQ(Loc_LoadStringFiles(true), nullptr);
    // The first load left "Chien" under this key, so the second load has to replace stored texts,
    // not just add new keys.
    EXPECT_EQ(Text(Loc_FindString("GAME_MP_DOG")), "Dog");
    EXPECT_EQ(Text(Loc_FindString("GAME_MP_YES")), "Yes");
}

TEST_F(LocTest, LineErrorsNameTheLineAndTheFile)
{
    // A file that is no string file makes the english folder exist at start-up without adding
    // strings of its own.
    WriteLocalized("english", "keep.txt", "x");
    Start();
    struct Case
    {
        // The whole content of the file, written anew for each case.
        const char *text;
        // Compared as a whole, so a change in wording or quoting fails the case.
        const char *error;
    };
    // A text line needs a reference before it, a placeholder number may occur once per text, and
    // "&&" must be followed by something it can refer to. The truncated file is noticed at its
    // end, not on a line, so that message names neither line nor file.
    const std::vector<Case> cases = {
        {"LANG_ENGLISH \"x\"\nENDMARKER\n", "Error parsing file: Unexpected \"LANG_\" in cases/x.str"},
        {"VERSION 2\nENDMARKER\n", "Unexpected version number 2, expecting 1! in cases/x.str"},
        {"REFERENCE A\nLANG_ENGLISH \"a &&1 b &&1\"\nENDMARKER\n",
         "Illegal string format \"a &&1 b &&1\" in cases/x.str"},
        {"REFERENCE A\nLANG_ENGLISH \"a && b\"\nENDMARKER\n", "Illegal string format \"a && b\" in cases/x.str"},
        {"REFERENCE A\nBOGUS line\nENDMARKER\n", "Unknown keyword at linestart: \"BOGUS line\" in cases/x.str"},
        {"REFERENCE A\nLANG_ENGLISH \"a\"\n", "Truncated file, failed to find \"ENDMARKER\" at file end!"},
    };
    for (const Case &test : cases)
    {
        WriteLocalized("english", "cases/x.str", test.text);
        // The cases share one file name and mostly the key X_A, so what an earlier case stored is
        // dropped first.
        Loc_ResetStrings();
        // A load without error returns null, which Text turns into "<null>"; a case that wrongly
        // succeeds then fails with a readable difference.
        EXPECT_EQ(Text(Loc_LoadStringFile("cases/x.str", false)), test.error) << test.text;
    }

    // A line that does not fit the line buffer is refused.
    WriteLocalized("english", "cases/x.str",
                   "REFERENCE A\nLANG_ENGLISH \"" + std::string(16400, 'a') + "\"\nENDMARKER\n");
    // Checks just the file name in the message, not how much of the long line is quoted.
    EXPECT_TRUE(LocTest_Contains(Text(Loc_LoadStringFile("cases/x.str", false)), "in cases/x.str"));

    // A missing file is reported through the returned text as well, not raised as an error.
    EXPECT_EQ(Text(Loc_LoadStringFile("cases/none.str", false)), "Unable to load \"cases/none.str\"!");

    // The placeholders 1, 2 and 0 are three different digits.
    WriteLocalized("english", "cases/ok.str", "REFERENCE A\nLANG_ENGLISH \"&&1 &&2 &&0\"\nENDMARKER");
    EXPECT_EQ(Loc_LoadStringFile("cases/ok.str", false), nullptr);
    // The prefix comes from the file name ok.str alone; the folder "cases" is not part of the key.
    EXPECT_EQ(Text(Loc_FindString("OK_A")), "&&1 &&2 &&0");
}

TEST_F(LocTest, ByteOrderMarksAreSkipped)
{
    WriteLocalized("english", "keep.txt", "x");
    Start();
    // The body is plain single-byte text after each mark: the mark is skipped, and the text is not
    // converted from the encoding it announces.
    const std::string body = "REFERENCE A\nLANG_ENGLISH \"marked\"\nENDMARKER\n";
    // The marks with zero bytes need an explicit length, since a string built from a plain literal
    // stops at the first zero. FF FE is also the start of FF FE 00 00, so the longer mark has to
    // be tried first, or two zero bytes would stay in front of REFERENCE.
    for (const std::string &mark : {std::string("\xEF\xBB\xBF"), std::string("\xFF\xFE"), std::string("\xFE\xFF"),
                                    std::string("\xFF\xFE\x00\x00", 4), std::string("\x00\x00\xFE\xFF", 4)})
    {
        WriteLocalized("english", "cases/bom.str", mark + body);
        // Without the reset, "marked" could still be there from the mark tried before.
        Loc_ResetStrings();
        EXPECT_EQ(Loc_LoadStringFile("cases/bom.str", false), nullptr) << mark.size();
        EXPECT_EQ(Text(Loc_FindString("BOM_A")), "marked") << mark.size();
    }
}

TEST_F(LocTest, UnknownButtonLeavesTheRestUnexpanded)
{
    WriteLocalized("english", "keep.txt", "x");
    Start();
    // A known button, an unknown one, and a known one again. Of the last two quotes, the first
    // closes the button name and the second the text.
    WriteLocalized("english", "cases/buttons.str",
                   "REFERENCE A\n"
                   "LANG_ENGLISH \"&&\"BUTTON_ADS\" then &&\"BUTTON_NOPE\" and &&\"BUTTON_FIRE\"\"\n"
                   "ENDMARKER\n");
    Loc_ResetStrings();
    ::testing::internal::CaptureStderr();
    // An unknown button only prints a warning; the load itself succeeds and the entry is stored.
    EXPECT_EQ(Loc_LoadStringFile("cases/buttons.str", false), nullptr);
    std::string printed = ::testing::internal::GetCapturedStderr();
    // BUTTON_ADS was already replaced by 0x12 when the search met BUTTON_NOPE. From there the text
    // stays raw, so BUTTON_FIRE is not expanded although it is a known button.
    EXPECT_EQ(Text(Loc_FindString("BUTTONS_A")), "\x12 then &&\"BUTTON_NOPE\" and &&\"BUTTON_FIRE\"");
    EXPECT_TRUE(LocTest_Contains(printed, "has an invalid button-to-font mapping: 'BUTTON_NOPE'")) << printed;
}

TEST_F(LocTest, ALoadStopsAtTheFirstFailingFileAndKeepsWhatWasStored)
{
    WriteLocalized("english", "localizedstrings/sub/good.str", "REFERENCE A\nLANG_ENGLISH \"a\"\nENDMARKER\n");
    // Has no ENDMARKER, so it fails at its end, after its entry was stored.
    WriteLocalized("english", "localizedstrings/bad.str", "REFERENCE B\nLANG_ENGLISH \"b\"\n");
    WriteLocalized("english", "localizedstrings/zlast.str", "REFERENCE C\nLANG_ENGLISH \"c\"\nENDMARKER\n");
    Start();
    // Start-up has loaded these files already; loading them again hands the error text to the
    // test. The order is sub/good.str, bad.str, zlast.str.
    EXPECT_EQ(Text(Loc_LoadStringFiles(false)), "Truncated file, failed to find \"ENDMARKER\" at file end!");
    EXPECT_EQ(Text(Loc_FindString("GOOD_A")), "a");
    EXPECT_EQ(Text(Loc_FindString("BAD_B")), "b");
    // The load ended with bad.str, so this file was never reached.
    EXPECT_EQ(Loc_FindString("ZLAST_C"), nullptr);

    // Loc_Init reports the error only while loc_warnings is on.
    ::testing::internal::CaptureStderr();
    Loc_Init();
    EXPECT_FALSE(LocTest_Contains(::testing::internal::GetCapturedStderr(), "Could not load"));

    Dvar_AssignStringByName("loc_warnings", "1");
    ::testing::internal::CaptureStderr();
    Loc_Init();
    EXPECT_TRUE(LocTest_Contains(::testing::internal::GetCapturedStderr(),
                                 "WARNING: Could not load localization strings for english: Truncated file"));

    // Takes effect on top of loc_warnings, which is still on: the same failure is now raised as a
    // drop error.
    Dvar_AssignStringByName("loc_warningsAsErrors", "1");
    CapturedError error = Test_CaptureError([] { Loc_Init(); });
    EXPECT_TRUE(error.raised);
    EXPECT_EQ(error.level, ERR_DROP);
    EXPECT_TRUE(LocTest_Contains(error.message, "Could not load localization strings for english: Truncated file"))
        << error.message;
}

TEST_F(LocTest, StringFilesInLocalizedArchivesAreRead)
{
    // The archive lies directly in main and carries the language in its name, so its members have
    // no language folder in their paths.
    ASSERT_TRUE(
        ZipTest_WriteFile(base_ + "/main/localized_english_zq00.zqd",
                          {{"localizedstrings/", ""},
                           {"localizedstrings/menu.str", "REFERENCE OK\nLANG_ENGLISH \"Okay\"\nENDMARKER\n", true}}));
    Start();
    EXPECT_EQ(Text(Loc_FindString("MENU_OK")), "Okay");
}
