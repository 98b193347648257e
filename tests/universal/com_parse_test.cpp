// The tokenizer: whitespace and comments, quoted strings, the C-like and CSV
// rules, line counts, unget, nesting and the messages.
#include "universal/com_parse.h"

#include "tests/support/error_capture.h"
#include "universal/com_error.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// Opens a session for the duration of a test.  Recovering from a raised
// error closes every session: Recovered() says that has happened.
class ParseSession
{
public:
    // The name ends up in every message as "File test.txt, line N", so the tests that search
    // messages for that text depend on this default.
    explicit ParseSession(const char *name = "test.txt") { Com_BeginParseSession(name); }
    ~ParseSession()
    {
        // A raised error has already closed the session, and Com_EndParseSession with none open
        // ends the process with exit code 1. A test that provokes an error must therefore call
        // Recovered() before this destructor runs.
        if (open_)
            Com_EndParseSession();
    }
    void Recovered() { open_ = false; }

private:
    bool open_ = true;
};

// Reads with whatever modes the current session has set, so the same text can give different
// tokens before and after a mode call. Lines counted here stay counted in the session after the
// return.
std::vector<std::string> AllTokens(const char *text)
{
    std::vector<std::string> tokens;
    const char *cursor = text;
    for (;;)
    {
        const char *token = Com_ReadToken(&cursor);
        // Both conditions are needed. A quoted empty string also gives an empty token but leaves
        // the cursor set, so testing the token alone would stop at "" in the middle of a text.
        if (!cursor && !token[0])
            break;
        // The vector holds std::string copies, so a later read cannot change tokens that were
        // already collected.
        tokens.push_back(token);
    }
    return tokens;
}

using Tokens = std::vector<std::string>;
}  // namespace

TEST(Parse, SpaceDelimitedWordsCommentsAndHighBytes)
{
    ParseSession session;
    EXPECT_EQ(AllTokens("/*/ x"), Tokens({"x"}));
    EXPECT_EQ(AllTokens("a // rest\n b /* c \n d */ e"), Tokens({"a", "b", "e"}));
    // Comment marks count only where a token would start. Inside a space-delimited word they are
    // ordinary characters.
    EXPECT_EQ(AllTokens("word/*inside*/ x//y"), Tokens({"word/*inside*/", "x//y"}));
    // The literals are split because a hex escape takes as many hex digits as follow: "\x80b"
    // would be one escape, not a byte and the letter b. Outside quotes these high bytes separate
    // words like blanks.
    EXPECT_EQ(AllTokens("a\x80"
                        "b \xff"
                        "c"),
              Tokens({"a", "b", "c"}));
    EXPECT_EQ(AllTokens("\"q \xe9 \" z"), Tokens({"q \xe9 ", "z"}));
    EXPECT_EQ(AllTokens("unclosed /* comment"), Tokens({"unclosed"}));
    // The count belongs to the session, not to the text. It starts at 1, and of all the texts
    // above only the second has line breaks, two of them, which gives 3.
    EXPECT_EQ(Com_CurrentParseLine(), 3);
}

TEST(Parse, QuotedStrings)
{
    ParseSession session;
    // After C++ unescaping the last string is "p\q". A backslash is dropped only before a quote or
    // another backslash, so here it stays in the token.
    EXPECT_EQ(AllTokens("\"a \\\"b\\\" c\" \"x\\\\y\" \"p\\q\""), Tokens({"a \"b\" c", "x\\y", "p\\q"}));
    const char *text = "\"\" next";
    const char *cursor = text;
    EXPECT_STREQ(Com_ReadToken(&cursor), "");
    EXPECT_NE(cursor, nullptr);  // an empty string is not the end of the data
    EXPECT_STREQ(Com_ReadToken(&cursor), "next");
    EXPECT_EQ(AllTokens("\"no end"), Tokens({"no end"}));

    Com_SetKeepStringQuotes(1);
    // With quotes kept, a string that runs into the end of the data still gets its closing quote:
    // the input "open without one comes back with both.
    EXPECT_EQ(AllTokens("\"kept\" \"open"), Tokens({"\"kept\"", "\"open\""}));
    const char *lines = "\"two\nlines\" after";
    cursor = lines;
    Com_ReadToken(&cursor);
    EXPECT_EQ(Com_CurrentParseLine(), 2);
}

TEST(Parse, CLikeTokens)
{
    ParseSession session;
    Com_SetSpaceDelimited(0);
    // Only some operators join: += is one token while /= gives two. A slash directly before a
    // letter starts a word, so "a/b" splits into a and /b. A number takes in further dots and an
    // exponent sign, as in 1.2.3 and 2e+8.
    EXPECT_EQ(
        AllTokens("-5 .5 a.5 1.2.3 2e+8 x/=1 a+=1 /path a/b"),
        Tokens({"-", "5", ".5", "a", ".5", "1.2.3", "2e+8", "x", "/", "=", "1", "a", "+=", "1", "/path", "a", "/b"}));
    EXPECT_EQ(AllTokens("a&&b||c<=d>=e==f!=g++--h"),
              Tokens({"a", "&&", "b", "||", "c", "<=", "d", ">=", "e", "==", "f", "!=", "g", "++", "--", "h"}));
    EXPECT_EQ(AllTokens("{x;}"), Tokens({"{", "x", ";", "}"}));
    Com_SetSignedNumbers(1);
    // The minus joins a number only when the digit follows at once, so "- 5" is still two tokens.
    EXPECT_EQ(AllTokens("-5 - 5"), Tokens({"-5", "-", "5"}));
}

TEST(Parse, OverLongTokensAreCut)
{
    ParseSession session;
    std::string text = std::string(2000, 'w') + " after";
    const char *cursor = text.c_str();
    // The token is cut to 1023 characters, but all 2000 are consumed. Otherwise the remaining 977
    // would come back as a second word instead of "after".
    EXPECT_EQ(std::string(Com_ReadToken(&cursor)), std::string(1023, 'w'));
    EXPECT_EQ(cursor, text.c_str() + 2000);
    EXPECT_STREQ(Com_ReadToken(&cursor), "after");
    // Reading the last word leaves the cursor on the terminator, not null. It takes one more read,
    // which finds nothing, to set it to null.
    EXPECT_STREQ(cursor, "");
    EXPECT_STREQ(Com_ReadToken(&cursor), "");
    EXPECT_EQ(cursor, nullptr);
    EXPECT_STREQ(Com_ReadToken(&cursor), "");  // stays at the end
    EXPECT_EQ(cursor, nullptr);
}

TEST(Parse, OnLineReadsAndLineCounts)
{
    ParseSession session;
    const char *text = "a\nb";
    const char *cursor = text;
    EXPECT_STREQ(Com_ReadTokenOnLine(&cursor), "a");
    EXPECT_STREQ(Com_ReadTokenOnLine(&cursor), "");
    // The refused read leaves the cursor on the line break itself and does not count it. Repeating
    // the read gives the same empty token until Com_SkipToLineEnd steps over the break and raises
    // the count.
    EXPECT_EQ(cursor, text + 1);
    EXPECT_EQ(Com_CurrentParseLine(), 1);
    Com_SkipToLineEnd(&cursor);
    EXPECT_EQ(Com_CurrentParseLine(), 2);
    EXPECT_STREQ(Com_ReadTokenOnLine(&cursor), "b");

    const char *comment = "x // c\ny";
    cursor = comment;
    Com_ReadTokenOnLine(&cursor);
    EXPECT_STREQ(Com_ReadTokenOnLine(&cursor), "");  // a line comment ends the line
    const char *block = "x /* a\nb */ y\nz";
    cursor = block;
    Com_ReadTokenOnLine(&cursor);
    EXPECT_STREQ(Com_ReadTokenOnLine(&cursor), "y");  // a block comment does not

    const char *rest = "set  name \"two words\"  end\nnext";
    cursor = rest;
    // The quoted "two words" counts as one token, and the count puts the cursor back so that the
    // line can still be read.
    EXPECT_EQ(Com_CountTokensOnLine(&cursor), 4);
    EXPECT_EQ(cursor, rest);
    // The tokens are joined again with single spaces and without their quotes, so the result is
    // not a copy of the source line.
    EXPECT_STREQ(Com_ReadRestOfLine(&cursor), "set name two words end");
    EXPECT_STREQ(Com_ReadToken(&cursor), "next");

    const char *numbers = "12 -7 x 99999999999 1.5 junk";
    cursor = numbers;
    EXPECT_EQ(Com_ReadIntToken(&cursor), 12);
    EXPECT_EQ(Com_ReadIntTokenOnLine(&cursor), -7);
    EXPECT_EQ(Com_ReadIntToken(&cursor), 0);
    // A value too large for an int stops at the largest int instead of wrapping, while a word that
    // is no number reads as 0.
    EXPECT_EQ(Com_ReadIntToken(&cursor), 2147483647);
    EXPECT_FLOAT_EQ(Com_ReadFloatToken(&cursor), 1.5f);
    EXPECT_FLOAT_EQ(Com_ReadFloatTokenOnLine(&cursor), 0.0f);
}

TEST(Parse, UngetDeliversTheSameTokenOnce)
{
    ParseSession session;
    const char *text = "one\n\ntwo three";
    const char *cursor = text;
    Com_ReadToken(&cursor);
    EXPECT_STREQ(Com_ReadToken(&cursor), "two");
    EXPECT_EQ(Com_CurrentParseLine(), 3);
    // "one" and the two line breaks take offsets 0 to 4, so "two" starts at offset 5.
    EXPECT_EQ(Com_LastTokenStart(), text + 5);
    UngetToken();
    // Unget also takes back the last token start, which points at "one" again until "two" is
    // delivered once more.
    EXPECT_EQ(Com_LastTokenStart(), text);
    EXPECT_STREQ(Com_ReadToken(&cursor), "two");
    // Reading the token again passes the two line breaks again, yet the count stays at 3, because
    // unget took them back as well.
    EXPECT_EQ(Com_CurrentParseLine(), 3);
    EXPECT_STREQ(Com_ReadToken(&cursor), "three");

    UngetToken();
    // Only one token can be given back. The unget just before used that up, so this one raises an
    // error, which closes the session.
    CapturedError error = Test_CaptureError([] { UngetToken(); });
    session.Recovered();
    EXPECT_TRUE(error.raised);
    EXPECT_EQ(error.level, 1);
    EXPECT_NE(error.message.find("File test.txt, line 3: UngetToken called twice"), std::string::npos) << error.message;
}

TEST(Parse, CsvFields)
{
    ParseSession session;
    Com_SetCsvMode(1);
    // In CSV mode a blank after the comma belongs to the field.
    EXPECT_EQ(AllTokens("x, y"), Tokens({"x", " y"}));
    // After the trailing comma the next read gives an empty token and a null cursor, which ends
    // the loop in AllTokens, so no third field is collected.
    EXPECT_EQ(AllTokens("a,b,"), Tokens({"a", "b"}));
    // A doubled quote inside a quoted field stands for one quote, and Com_ReadToken goes on across
    // the \r\n row end without returning a token for it.
    EXPECT_EQ(AllTokens("\"q,\"\"r\"\"\",s\r\nt"), Tokens({"q,\"r\"", "s", "t"}));

    const char *text = "a,b\nc";
    const char *cursor = text;
    EXPECT_STREQ(Com_ReadTokenOnLine(&cursor), "a");
    EXPECT_STREQ(Com_ReadTokenOnLine(&cursor), "b");
    EXPECT_STREQ(Com_ReadTokenOnLine(&cursor), "");
    EXPECT_EQ(cursor, text + 3);
    EXPECT_EQ(Com_CurrentParseLine(), 1);  // rows are counted by the reader
    EXPECT_STREQ(Com_ReadToken(&cursor), "c");
}

TEST(Parse, BracedSectionsAndMatching)
{
    ParseSession session;
    const char *text = "a { b } }";
    const char *cursor = text;
    EXPECT_TRUE(Com_SkipBracedSection(&cursor, 1, 1));
    // The skip ends right after the inner closing brace and leaves the outer one unread. With 2 as
    // the last argument the same text runs out before the section is closed, and the result is
    // false.
    EXPECT_STREQ(cursor, " }");
    cursor = text;
    EXPECT_FALSE(Com_SkipBracedSection(&cursor, 1, 2));
    EXPECT_STREQ(cursor, "");

    Com_SetSpaceDelimited(0);
    const char *tuple = "( 1 2 3 ) ( ( 1 2 ) ( 3 4 ) ) ( ( ( 1 2 ) ( 3 4 ) ) )";
    cursor = tuple;
    float values[4] = {};
    EXPECT_EQ(Com_ReadFloatTuple(&cursor, 3, values), 1);
    EXPECT_FLOAT_EQ(values[2], 3.0f);
    EXPECT_EQ(Com_ReadFloatTable2(&cursor, 2, 2, values), 1);
    // Tables are stored flat, row by row, from index 0: ( ( 1 2 ) ( 3 4 ) ) puts 4 at index 3. The
    // three reads share one cursor, so each must consume its own closing parentheses for the next
    // one to start correctly.
    EXPECT_FLOAT_EQ(values[3], 4.0f);
    EXPECT_EQ(Com_ReadFloatTable3(&cursor, 1, 2, 2, values), 1);
    EXPECT_FLOAT_EQ(values[2], 3.0f);

    const char *wrong = "x";
    cursor = wrong;
    ::testing::internal::CaptureStderr();
    // With 1 as the last argument a mismatch is only printed and returns 0. The tuple reader
    // further down meets the same mismatch and raises an error.
    EXPECT_EQ(MatchToken(&cursor, "(", 1), 0);
    std::string printed = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(printed.find("File test.txt, line 1: MatchToken: got 'x', expected '('"), std::string::npos) << printed;
    cursor = wrong;
    CapturedError error = Test_CaptureError([&] { Com_ReadFloatTuple(&cursor, 1, values); });
    session.Recovered();
    EXPECT_EQ(error.level, 1);
    EXPECT_NE(error.message.find("MatchToken: got 'x', expected '('"), std::string::npos);
}

TEST(Parse, SavedPositionsReadABlockAgain)
{
    ParseSession session;
    const char *text = "first\nsecond third";
    const char *cursor = text;
    Com_ReadToken(&cursor);
    ParsePosition position;
    Com_SaveParsePosition(&cursor, &position);
    EXPECT_STREQ(Com_ReadToken(&cursor), "second");
    EXPECT_STREQ(Com_ReadToken(&cursor), "third");
    Com_RestoreParsePosition(&cursor, &position);
    // The saved position includes the line count. Reading "second" had moved it to 2, and without
    // the restore a second pass would count that line break twice.
    EXPECT_EQ(Com_CurrentParseLine(), 1);
    EXPECT_STREQ(Com_ReadToken(&cursor), "second");
}

TEST(Parse, SessionsNestWithTheirOwnState)
{
    ParseSession outer("outer.txt");
    Com_SetParseWarningPrefix("W: ");
    const char *text = "a\nb";
    const char *cursor = text;
    Com_ReadToken(&cursor);
    Com_ReadToken(&cursor);
    {
        ParseSession inner("inner.txt");
        EXPECT_EQ(Com_CurrentParseLine(), 1);
        ::testing::internal::CaptureStderr();
        Com_PrintParseWarning("careful %d\n", 5);
        std::string printed = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(printed.find("File inner.txt, line 1: careful 5"), std::string::npos) << printed;
    }
    EXPECT_EQ(Com_CurrentParseLine(), 2);
    ::testing::internal::CaptureStderr();
    Com_PrintParseError("bad\n");
    std::string printed = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(printed.find("W: File outer.txt, line 2: bad"), std::string::npos) << printed;
    EXPECT_NE(printed.find("Error: "), std::string::npos) << printed;
}

TEST(Parse, MapEntityNumbersOfNoFiniteValueEndTheMap)
{
    // Missing components are 0; huge finite values are taken as they are.
    float v[3];
    Com_ParseMapEntityVec3("misc_model", "origin", "1e30 -2.5", v);
    EXPECT_EQ(v[0], 1e30f);
    EXPECT_EQ(v[1], -2.5f);
    EXPECT_EQ(v[2], 0.0f);
    EXPECT_EQ(Com_ParseMapEntityFloat("misc_model", "modelscale", "3e38"), 3e38f);
    // The bad values take turns in each of the three components. 1e39 is a finite number as text
    // but lies above the largest float, about 3.4e38, so it is refused like an infinity.
    for (const char *text : {"nan 0 0", "0 inf 0", "0 0 -inf", "1e39 0 0"})
    {
        const CapturedError error = Test_CaptureError([&] { Com_ParseMapEntityVec3("misc_model", "origin", text, v); });
        EXPECT_EQ(error.level, ERR_DROP) << text;
        EXPECT_NE(error.message.find(std::string("Map entity 'misc_model': the origin '") + text +
                                     "' is not a finite number"),
                  std::string::npos)
            << error.message;
    }
    const CapturedError error = Test_CaptureError([] { Com_ParseMapEntityFloat("constraint", "damp", "NAN"); });
    EXPECT_NE(error.message.find("Map entity 'constraint': the damp 'NAN' is not a finite number"), std::string::npos)
        << error.message;
}

TEST(Parse, SessionOverflowAndUnderflowAreFatal)
{
    // EXPECT_EXIT runs the statement in a child process, so the sessions opened there do not exist
    // in this one. Fifteen can be open at once, as the loop further down shows, and the sixteenth
    // begin ends the process.
    EXPECT_EXIT(
        {
            for (int i = 0; i < 16; i++)
                Com_BeginParseSession("nested.txt");
        },
        ::testing::ExitedWithCode(1), "session overflow trying to parse nested.txt");
    // This holds only while no session is open here, so it relies on the earlier tests having
    // closed theirs.
    EXPECT_EXIT(Com_EndParseSession(), ::testing::ExitedWithCode(1), "session underflow");

    for (int i = 0; i < 15; i++)
        Com_BeginParseSession("nested.txt");
    Com_ResetParseSessions();
    Com_BeginParseSession("after.txt");  // the reset closed all fifteen
    Com_EndParseSession();
}
