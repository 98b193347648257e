// The precompiler's lexer: numbers, strings and escapes, punctuation,
// comments, taking reads back, the typed readers and their messages, and the
// bounds of a token.
#include "universal/pc_lexer.h"

#include "tests/support/fs_test_base.h"
#include "tests/support/print_capture.h"
#include "tests/support/server_process.h"
#include "filesystem/filesystem.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace
{
// The options are set before the first read so that they hold for every token. The caller owns the
// script and ends it with Lex_FreeScript. Callers often pass a literal, whose temporary string is
// gone after this call, so the tests count on the script not needing it any longer.
LexScript *PcLexTest_Load(const std::string &text, int options = 0)
{
    LexScript *script = Lex_LoadScriptMemory(text.data(), static_cast<int>(text.size()), "lex.txt");
    Lex_SetOptions(script, options);
    return script;
}

// Reads the text to its end and returns the token texts. Each is copied as a C string, so a token
// with a NUL inside comes back cut at that byte.
std::vector<std::string> PcLexTest_Texts(const std::string &text, int options = 0, std::string *printed = nullptr)
{
    PrintCapture capture;
    LexScript *script = PcLexTest_Load(text, options);
    std::vector<std::string> texts;
    LexToken token;
    while (texts.size() < 10000 && Lex_ReadToken(script, &token))
        texts.emplace_back(token.text);
    Lex_FreeScript(script);
    std::string output = capture.Text();
    // The caller's string is replaced, not appended to, so a test can use one string for several
    // calls without old messages showing up in later checks.
    if (printed)
        *printed = output;
    return texts;
}

bool PcLexTest_Contains(const std::string &text, const std::string &part)
{
    return text.find(part) != std::string::npos;
}
}  // namespace

TEST(PcLexerTest, Numbers)
{
    // The flags are compared as a whole, not as a mask. 017 is octal, 1 * 8 + 7 = 15, but the 9 in
    // 019 makes it decimal. A leading 0 marks 0.5 as octal although its value is read as a decimal
    // fraction. Suffixes turn into flags and leave the text, so 10ul reads "10". With a second
    // point, as in 1.2.3, the token stays whole, the float value is 1.2 and the integer value 0.
    struct
    {
        const char *text;
        const char *tokenText;
        int32_t flags;
        uint32_t intValue;
        double floatValue;
    } cases[] = {
        {"0x1F", "0x1F", LEX_HEX | LEX_INTEGER, 31, 31.0},
        {"0XfF", "0XfF", LEX_HEX | LEX_INTEGER, 255, 255.0},
        {"017", "017", LEX_OCTAL | LEX_INTEGER, 15, 15.0},
        {"019", "019", LEX_DECIMAL | LEX_INTEGER, 19, 19.0},
        {"0", "0", LEX_OCTAL | LEX_INTEGER, 0, 0.0},
        {"0.5", "0.5", LEX_OCTAL | LEX_FLOAT, 0, 0.5},
        {".25", ".25", LEX_DECIMAL | LEX_FLOAT, 0, 0.25},
        {"12.75", "12.75", LEX_DECIMAL | LEX_FLOAT, 12, 12.75},
        {"1.2.3", "1.2.3", LEX_DECIMAL | LEX_FLOAT, 0, 1.2},
        {"3.", "3.", LEX_DECIMAL | LEX_FLOAT, 3, 3.0},
        {"10ul", "10", LEX_DECIMAL | LEX_INTEGER | LEX_UNSIGNED | LEX_LONG, 10, 10.0},
        {"7L", "7", LEX_DECIMAL | LEX_INTEGER | LEX_LONG, 7, 7.0},
        {"0b101", "0b101", LEX_BINARY | LEX_INTEGER, 5, 5.0},
        {"0x", "0x", LEX_HEX | LEX_INTEGER, 0, 0.0},
        {"4294967295", "4294967295", LEX_DECIMAL | LEX_INTEGER, 4294967295u, 4294967295.0},
    };
    for (const auto &c : cases)
    {
        LexScript *script = PcLexTest_Load(c.text);
        LexToken token;
        ASSERT_TRUE(Lex_ReadToken(script, &token)) << c.text;
        EXPECT_EQ(token.type, LEX_NUMBER) << c.text;
        EXPECT_STREQ(token.text, c.tokenText);
        EXPECT_EQ(token.subtype, c.flags) << c.text;
        EXPECT_EQ(token.intValue, c.intValue) << c.text;
        // The tolerance asks for more than single precision: 1.2 stored as a 32-bit float is off
        // by about 5e-8 and would fail.
        EXPECT_NEAR(static_cast<double>(token.floatValue), c.floatValue, 1e-12) << c.text;
        // A second read must find nothing, which proves that the number took the whole text,
        // suffix included.
        EXPECT_FALSE(Lex_ReadToken(script, &token)) << c.text;
        Lex_FreeScript(script);
    }
    // A suffix u is not taken after a float, and an exponent is no part of a
    // number.
    EXPECT_EQ(PcLexTest_Texts("1.5u 1e5"), (std::vector<std::string>{"1.5", "u", "1", "e5"}));
}

TEST(PcLexerTest, StringsJoinAndEscape)
{
    // Whitespace, newlines and both kinds of comment may stand between joined strings. The inner
    // quotes vanish, while the outer pair stays in the token's text.
    EXPECT_EQ(PcLexTest_Texts("\"ab\" /* c */ \n // d\n \"cd\" x"), (std::vector<std::string>{"\"abcd\"", "x"}));
    EXPECT_EQ(PcLexTest_Texts("\"ab\" \"cd\"", LEXOPT_NO_STRING_JOIN), (std::vector<std::string>{"\"ab\"", "\"cd\""}));
    EXPECT_EQ(PcLexTest_Texts("'a' 'b'"), (std::vector<std::string>{"'ab'"}));
    // Digits after a backslash are decimal, unlike in C: \65 is 65, the letter A, just as \x41 is.
    // Read as octal it would be 53, the digit 5.
    EXPECT_EQ(PcLexTest_Texts("\"\\x41\\65\\n\\t\\\"\""), (std::vector<std::string>{"\"AA\n\t\"\""}));
    EXPECT_EQ(PcLexTest_Texts("\"a\\nb\"", LEXOPT_NO_ESCAPES), (std::vector<std::string>{"\"a\\nb\""}));

    std::string printed;
    std::vector<std::string> texts = PcLexTest_Texts("\"\\300\"", 0, &printed);
    ASSERT_EQ(texts.size(), 1u);
    // Index 1 is the first byte after the quote. 300 does not fit a byte and is held at 255; the
    // cast is needed because a signed char would compare as -1.
    EXPECT_EQ(static_cast<uint8_t>(texts[0][1]), 255);
    EXPECT_TRUE(PcLexTest_Contains(printed, "Warning: file lex.txt, line 1: too large value in escape character"))
        << printed;

    LexScript *script = PcLexTest_Load("\"abc\" 'q'");
    LexToken token;
    ASSERT_TRUE(Lex_ReadToken(script, &token));
    EXPECT_EQ(token.type, LEX_STRING);
    // A string's subtype is its length with the quotes: 3 + 2 = 5.
    EXPECT_EQ(token.subtype, 5);
    ASSERT_TRUE(Lex_ReadToken(script, &token));
    EXPECT_EQ(token.type, LEX_LITERAL);
    Lex_FreeScript(script);
}

TEST(PcLexerTest, StringFaults)
{
    // The text is a std::string because one row is built at run time. Its 1,021 letters are the
    // first length refused.
    struct
    {
        std::string text;
        const char *message;
    } cases[] = {
        {"\"open", "missing trailing quote"},
        {"\"line\nbreak\"", "newline inside string \"line"},
        {"\"" + std::string(1021, 'a') + "\"", "string longer than MAX_TOKEN = 1024"},
        {"\"\\q\"", "unknown escape char"},
    };
    for (const auto &c : cases)
    {
        std::string printed;
        std::vector<std::string> texts = PcLexTest_Texts(c.text, 0, &printed);
        EXPECT_TRUE(PcLexTest_Contains(printed, c.message)) << printed;
    }
    // 1,020 bytes between the quotes still fit.
    std::vector<std::string> longest = PcLexTest_Texts("\"" + std::string(1020, 'b') + "\"");
    ASSERT_EQ(longest.size(), 1u);
    // The two quotes count towards the token: 1,020 + 2 = 1,022 bytes.
    EXPECT_EQ(longest[0].size(), 1022u);
    // An unknown escape stands for a NUL and the byte after it is read again.
    std::string printed;
    std::vector<std::string> texts = PcLexTest_Texts("\"\\q\"", 0, &printed);
    ASSERT_EQ(texts.size(), 1u);
    // The text holds a quote, the NUL, q and a quote, so the copy made by the helper stops after
    // the first byte.
    EXPECT_EQ(texts[0], "\"");
    // Errors can be silenced.
    PcLexTest_Texts("\"open", LEXOPT_NO_ERRORS, &printed);
    EXPECT_EQ(printed, "");
}

TEST(PcLexerTest, PunctuationLongestFirst)
{
    LexScript *script = PcLexTest_Load(">>= >= > ... ## # $ \\ .* ->");
    // In the same order as the punctuation in the text above, so both lists must change together.
    // If a short mark were tried first, >>= would come back as > and fail on the first id.
    const int32_t ids[] = {P_RSHIFT_ASSIGN, P_LOGIC_GEQ, P_LOGIC_GREATER, P_PARMS, P_PRECOMPMERGE,
                           P_PRECOMP,       P_DOLLAR,    P_BACKSLASH,     P_CPP2,  P_POINTERREF};
    for (int32_t id : ids)
    {
        LexToken token;
        ASSERT_TRUE(Lex_ReadToken(script, &token));
        EXPECT_EQ(token.type, LEX_PUNCTUATION);
        EXPECT_EQ(token.subtype, id) << token.text;
        // Checks the way back as well: the id has to lead to the very text that was read.
        EXPECT_STREQ(token.text, Lex_PunctuationText(id));
    }
    Lex_FreeScript(script);
    EXPECT_EQ(PcLexTest_Texts("a>>=b"), (std::vector<std::string>{"a", ">>=", "b"}));
    std::string printed;
    PcLexTest_Texts("a @ b", 0, &printed);
    EXPECT_TRUE(PcLexTest_Contains(printed, "can't read token")) << printed;
}

TEST(PcLexerTest, CommentsWhitespaceAndLines)
{
    std::string printed;
    // An unclosed comment swallows the rest of the text, and that counts as a normal end without a
    // message.
    EXPECT_EQ(PcLexTest_Texts("a /* open", 0, &printed), (std::vector<std::string>{"a"}));
    EXPECT_EQ(printed, "");
    EXPECT_EQ(PcLexTest_Texts("a /*/ b */ c"), (std::vector<std::string>{"a", "c"}));
    EXPECT_EQ(PcLexTest_Texts("a // rest\nb"), (std::vector<std::string>{"a", "b"}));
    // Bytes such as 0xC0 and 0xFF separate tokens like whitespace. The literal is split because b
    // is a hex digit and would otherwise become part of the \xFF escape.
    EXPECT_EQ(PcLexTest_Texts("a\xC0\xFF"
                              "b"),
              (std::vector<std::string>{"a", "b"}));

    LexScript *script = PcLexTest_Load("one\n/* two\n */ three\n\nfour");
    LexToken token;
    ASSERT_TRUE(Lex_ReadToken(script, &token));
    EXPECT_EQ(token.line, 1);
    ASSERT_TRUE(Lex_ReadToken(script, &token));
    EXPECT_STREQ(token.text, "three");
    EXPECT_EQ(token.line, 3);
    EXPECT_EQ(token.linesCrossed, 2);
    // Walks one character per call through the whitespace in front of the last token read. The
    // comment belongs to that whitespace, hence the slash after the newline.
    EXPECT_EQ(Lex_NextWhitespaceChar(script), '\n');
    EXPECT_EQ(Lex_NextWhitespaceChar(script), '/');

    // A failed try goes back to where the read began, line included.
    EXPECT_FALSE(Lex_TryTokenType(script, LEX_NUMBER, 0, &token));
    EXPECT_EQ(script->line, 3);
    EXPECT_TRUE(Lex_TryTokenType(script, LEX_NAME, 0, &token));
    EXPECT_STREQ(token.text, "four");
    EXPECT_EQ(script->line, 5);
    EXPECT_TRUE(Lex_EndOfScript(script));

    Lex_ResetScript(script);
    EXPECT_EQ(script->line, 1);
    ASSERT_TRUE(Lex_ReadToken(script, &token));
    EXPECT_STREQ(token.text, "one");
    Lex_UnreadToken(script, &token);
    ASSERT_TRUE(Lex_ReadToken(script, &token));
    EXPECT_STREQ(token.text, "one");
    // Takes no token, as the script itself knows the last one it read. The matching try below then
    // consumes "one" again.
    Lex_UnreadLastToken(script);
    EXPECT_TRUE(Lex_TryTokenText(script, "one"));
    EXPECT_FALSE(Lex_TryTokenText(script, "nope"));
    // Passes over "three" and consumes "four" as well, so the same search right after it runs to
    // the end and fails.
    EXPECT_TRUE(Lex_SkipUntilToken(script, "four"));
    EXPECT_FALSE(Lex_SkipUntilToken(script, "four"));
    Lex_FreeScript(script);
}

TEST(PcLexerTest, PrimitiveTokensAlwaysMoveOn)
{
    // A primitive token runs up to whitespace or a semicolon, so c(d) stays in one piece. The
    // semicolon is a token of its own; if it were not consumed, the reader would stand still on
    // it.
    EXPECT_EQ(PcLexTest_Texts("a;b c(d) ;;", LEXOPT_PRIMITIVE),
              (std::vector<std::string>{"a", ";", "b", "c(d)", ";", ";"}));
    // Strings and numbers keep their usual rules in this mode, so 12x still splits after the
    // digits.
    EXPECT_EQ(PcLexTest_Texts("\"s t\" 12x", LEXOPT_PRIMITIVE), (std::vector<std::string>{"\"s t\"", "12", "x"}));
}

TEST(PcLexerTest, TokenBounds)
{
    std::string printed;
    // A name may have 1,023 bytes, which with the closing NUL fills MAX_TOKEN exactly. The limit
    // isn't the same for all kinds: 1,023 decimal digits are refused below.
    EXPECT_EQ(PcLexTest_Texts(std::string(1023, 'n')).size(), 1u);
    PcLexTest_Texts(std::string(1024, 'n'), 0, &printed);
    EXPECT_TRUE(PcLexTest_Contains(printed, "name longer than MAX_TOKEN = 1024")) << printed;
    PcLexTest_Texts(std::string(1023, '1'), 0, &printed);
    EXPECT_TRUE(PcLexTest_Contains(printed, "number longer than MAX_TOKEN = 1024")) << printed;
    PcLexTest_Texts("0x" + std::string(1022, 'f'), 0, &printed);
    EXPECT_TRUE(PcLexTest_Contains(printed, "hexadecimal number longer than MAX_TOKEN = 1024")) << printed;
    PcLexTest_Texts(std::string(1024, '#'), LEXOPT_PRIMITIVE, &printed);
    EXPECT_TRUE(PcLexTest_Contains(printed, "primitive token longer than MAX_TOKEN = 1024")) << printed;
}

// All calls share one script and each goes on where the last one stopped, so they can't be
// reordered or dropped without changing the text. Failed calls consume their token too.
TEST(PcLexerTest, TypedReadersAndTheirMessages)
{
    PrintCapture capture;
    LexScript *script = PcLexTest_Load("- 5 7 - 2.5 3.25 x 10 10 , name ;");
    // The minus is a separate token, so this call reads two tokens, and the next one reads only
    // the 7.
    EXPECT_EQ(Lex_ReadSignedInt(script), -5);
    EXPECT_EQ(Lex_ReadSignedInt(script), 7);
    EXPECT_FLOAT_EQ(Lex_ReadSignedFloat(script), -2.5f);
    EXPECT_EQ(Lex_ReadSignedInt(script), 3);  // reported: a float
    EXPECT_EQ(Lex_ReadSignedInt(script), 0);  // reported: not a number
    LexToken token;
    // The 10 is neither hex nor long, so it is refused but used up, which is why the text holds a
    // second 10 for the next call. That one passes although the token is an integer as well: the
    // flags asked for need only be among those of the token.
    EXPECT_FALSE(Lex_RequireTokenType(script, LEX_NUMBER, LEX_HEX | LEX_LONG | LEX_INTEGER, &token));
    EXPECT_TRUE(Lex_RequireTokenType(script, LEX_NUMBER, LEX_DECIMAL, &token));
    EXPECT_FALSE(Lex_RequireTokenType(script, LEX_PUNCTUATION, P_SEMICOLON, &token));
    EXPECT_FALSE(Lex_RequireTokenType(script, LEX_STRING, 0, &token));
    EXPECT_FALSE(Lex_RequireTokenType(script, LEX_PUNCTUATION, -1, &token));
    // The semicolon was the last token, so this call and the next one fail at the end of the
    // script.
    EXPECT_FALSE(Lex_RequireTokenText(script, "more"));
    EXPECT_FALSE(Lex_RequireAnyToken(script, &token));
    Lex_FreeScript(script);
    std::string printed = capture.Text();
    for (const char *message :
         {"expected integer value, found 3.25", "expected integer value, found x",
          "expected hex long integer, found 10", "expected ;, found ,", "expected a string, found name",
          "BUG: wrong punctuation subtype", "couldn't find expected more", "couldn't read expected token"})
        EXPECT_TRUE(PcLexTest_Contains(printed, message)) << message << "\n" << printed;
    EXPECT_TRUE(PcLexTest_Contains(printed, "Error: file lex.txt, line 1: ")) << printed;
}

TEST(PcLexerTest, SkipUntilTextAndQuotes)
{
    LexScript *script = PcLexTest_Load("  skip\nthis {here} ");
    // Searches the raw text, not tokens, and stops in front of the match: the cursor is left on
    // the brace, and the newline passed on the way is counted.
    EXPECT_TRUE(Lex_SkipUntilText(script, "{he"));
    EXPECT_EQ(script->line, 2);
    EXPECT_EQ(*script->cursor, '{');
    EXPECT_FALSE(Lex_SkipUntilText(script, "absent"));
    Lex_FreeScript(script);

    // An array instead of a pointer to a literal, because the quotes are stripped in place.
    char text[16] = "\"quoted\"";
    Lex_StripDoubleQuotes(text);
    EXPECT_STREQ(text, "quoted");
    // Only the opening quote is there, which shows that each end is handled on its own.
    char single[16] = "'x";
    Lex_StripSingleQuotes(single);
    EXPECT_STREQ(single, "x");

    script = PcLexTest_Load("'\\n' 'ab'");
    LexToken token;
    ASSERT_TRUE(Lex_ReadLiteral(script, &token));
    EXPECT_EQ(token.subtype, '\n');
    // Lex_ReadLiteral is called directly here, not through Lex_ReadToken, so the test moves the
    // cursor to the next quote itself.
    Lex_SkipWhitespace(script);
    PrintCapture capture;
    ASSERT_TRUE(Lex_ReadLiteral(script, &token));
    // The first character counts; the b is reported and skipped along with the closing quote, so
    // the script is at its end afterwards.
    EXPECT_EQ(token.subtype, 'a');
    EXPECT_TRUE(PcLexTest_Contains(capture.Text(), "too many characters in literal, ignored"));
    EXPECT_TRUE(Lex_EndOfScript(script));
    Lex_FreeScript(script);
}

TEST(PcLexerTest, GuardedBlocks)
{
    uint32_t *block = static_cast<uint32_t *>(Precomp_AllocZeroed(16));
    // The guard is the 32-bit word right in front of the pointer handed out.
    EXPECT_EQ(block[-1], PRECOMP_GUARD);
    EXPECT_EQ(block[0], 0u);
    Precomp_Free(block);
    // A block whose guard is damaged is left alone rather than freed.
    uint32_t *damaged = static_cast<uint32_t *>(Precomp_Alloc(16));
    damaged[-1] = 0;
    damaged[0] = 0xABCDEF01u;
    Precomp_Free(damaged);
    EXPECT_EQ(damaged[0], 0xABCDEF01u);  // still ours: it was not freed
    // With the guard back in place the block is accepted again, so the test doesn't leak it.
    damaged[-1] = PRECOMP_GUARD;
    Precomp_Free(damaged);
    Precomp_Free(nullptr);
}

TEST(PcLexerTest, FilesLoseTheirComments)
{
    std::string home = MakeTempFolder("pclex");
    {
        // The inner scope ends the capture as soon as the file system is up, so only startup
        // output is held back.
        PrintCapture quiet;
        TestFs_StartWithHome(home);
    }
    WriteWholeFile(home + "/main/pc/lexfile.cfg", "a // gone\n/* also\ngone */ b");
    LexScript *script = Lex_LoadScriptFile("pc/lexfile.cfg");
    ASSERT_NE(script, nullptr);
    EXPECT_STREQ(script->filename, "pc/lexfile.cfg");
    EXPECT_EQ(std::string(script->textBuffer, script->textLength), "a \n\n b");
    LexToken token;
    ASSERT_TRUE(Lex_ReadToken(script, &token));
    ASSERT_TRUE(Lex_ReadToken(script, &token));
    EXPECT_STREQ(token.text, "b");
    EXPECT_EQ(token.line, 3);
    Lex_FreeScript(script);
    EXPECT_EQ(Lex_LoadScriptFile("pc/missing.cfg"), nullptr);
    // The search path is closed before the folder it points into is deleted.
    FS_ShutdownSearchPath();
    RemoveTree(home);
}
