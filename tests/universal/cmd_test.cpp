// The command tokeniser and the console and server argument stacks.
#include "universal/cmd.h"

#include "tests/support/error_capture.h"
#include "tests/support/print_capture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{
// Both argument stacks are globals, so they are emptied before and after each test. A test that
// stops early with levels open does not disturb the next one.
class CmdTokensTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TestCore_DeclarePrintDvars();
        Cmd_ResetTokenStacks();
    }
    void TearDown() override { Cmd_ResetTokenStacks(); }

    // Reads the innermost open level and returns copies, which stay valid after that level is
    // popped.
    static std::vector<std::string> Arguments()
    {
        std::vector<std::string> out;
        for (int i = 0; i < Cmd_ArgumentCount(); ++i)
            out.emplace_back(Cmd_Argument(i));
        return out;
    }

    static std::vector<std::string> Split(const std::string &text)
    {
        Cmd_PushTokens(text.c_str());
        // The arguments are copied before the pop, because the pop gives their room in the text
        // pool back.
        std::vector<std::string> out = Arguments();
        Cmd_PopTokens();
        return out;
    }
};

using Args = std::vector<std::string>;

TEST_F(CmdTokensTest, SplitsBlanksCommentsAndQuotes)
{
    struct Case
    {
        std::string text;
        Args expected;
    };
    // A comment separates words like a blank. A quote opens an argument only at the start of a
    // word, so `a"b` keeps its quote, while a closing quote ends the argument even without a blank
    // after it. Inside quotes `\"` gives a quote and other backslashes stay. Control characters
    // separate words, except 0x14, 0x15 and 0x16. Bytes above 127 belong to words.
    const Case cases[] = {
        {"", {}},
        {" \t \r ", {}},
        {"// only a comment", {}},
        {"/* only a comment */", {}},
        {"  set  name   value ", {"set", "name", "value"}},
        {"one two // comment three", {"one", "two"}},
        {"one/* gone */two", {"one", "two"}},
        {"ab//cd ef", {"ab"}},
        {"ab /* never closed", {"ab"}},
        {"word/*x*/ /*y*/ next", {"word", "next"}},
        {"say \"hello world\"", {"say", "hello world"}},
        {"x \"a\\\"b\"", {"x", "a\"b"}},
        {"x \"a\\qb\"", {"x", "a\\qb"}},
        {"x \"open to the end  ", {"x", "open to the end  "}},
        {"\"ab\"cd", {"ab", "cd"}},
        {"x \"a//b /*c*/\"", {"x", "a//b /*c*/"}},
        {"a\"b c", {"a\"b", "c"}},
        {"\"\" empty", {"", "empty"}},
        {"loc\025key\024x\x16y next", {"loc\025key\024x\x16y", "next"}},
        {"a\x01"
         "b\x1f"
         "c",
         {"a", "b", "c"}},
        {"\xff\xfe high", {"\xff\xfe", "high"}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Split(c.text), c.expected) << "text: " << c.text;
}

TEST_F(CmdTokensTest, LastAllowedArgumentTakesTheRestOfTheLine)
{
    // The second argument is the last one allowed, so it takes the raw text with its quotes and
    // comment. The blanks before it are skipped.
    Cmd_PushTokensLimited("one   two \"three four\" five // six", 2);
    EXPECT_EQ(Arguments(), (Args{"one", "two \"three four\" five // six"}));
    Cmd_PopTokens();

    // Blanks and comments before the argument are still skipped; the blank at its end stays.
    Cmd_PushTokensLimited("  /* c */ all of it ", 1);
    EXPECT_EQ(Arguments(), (Args{"all of it "}));
    Cmd_PopTokens();

    // A limit of 0 gives no argument at all (it used to be unbounded).
    Cmd_PushTokensLimited("a b c", 0);
    EXPECT_EQ(Cmd_ArgumentCount(), 0);
    Cmd_PopTokens();
    // A level without arguments has to be popped too, and after that no level and no table entry
    // is in use.
    EXPECT_EQ(cmd_consoleArgs.nesting, -1);
    EXPECT_EQ(cmd_consoleArgs.argTableUsed, 0);
}

TEST_F(CmdTokensTest, ArgumentsPastTheCountReadEmpty)
{
    EXPECT_EQ(Cmd_ArgumentCount(), 0);
    // With no level open, an argument reads as an empty string and not as a null pointer.
    EXPECT_STREQ(Cmd_Argument(0), "");
    Cmd_PushTokens("a b");
    EXPECT_STREQ(Cmd_Argument(1), "b");
    EXPECT_STREQ(Cmd_Argument(2), "");
    EXPECT_STREQ(Cmd_Argument(-1), "");
    Cmd_PopTokens();
}

TEST_F(CmdTokensTest, ConcatJoinsWithSingleBlanksWithinTheBuffer)
{
    Cmd_PushTokens("say   hello    \"big  world\"  again");
    char buffer[64];
    Cmd_ConcatArguments(1, buffer, sizeof(buffer));
    // The joining starts at argument 1, which leaves out the command name. The blanks between
    // arguments shrink to one, but the two blanks inside the quoted argument stay.
    EXPECT_STREQ(buffer, "hello big  world again");
    // The line has four arguments, 0 to 3, so starting at 4 leaves nothing to join and the buffer
    // becomes empty.
    Cmd_ConcatArguments(4, buffer, sizeof(buffer));
    EXPECT_STREQ(buffer, "");
    Cmd_PopTokens();

    struct Case
    {
        int size;
        const char *expected;
    };
    // "abc def": room for 3 takes the word; room 1 left after a word stops
    // before the blank; otherwise words are cut at the end of the room.
    const Case cases[] = {{1, ""}, {2, "a"}, {4, "abc"}, {5, "abc"}, {6, "abc d"}, {8, "abc def"}, {9, "abc def"}};
    Cmd_PushTokens("x abc def");
    // Size 5 holds "abc" and its terminator with one byte to spare, too little for a blank and a
    // letter. Size 6 has room for both and gives "abc d".
    for (const Case &c : cases)
    {
        char out[16];
        // Filling with '#' makes a missing terminator show up as extra characters in the
        // comparison.
        std::memset(out, '#', sizeof(out));
        Cmd_ConcatArguments(1, out, c.size);
        EXPECT_STREQ(out, c.expected) << "size " << c.size;
    }
    Cmd_PopTokens();
}

TEST_F(CmdTokensTest, NestedLevelsRestoreThePoolsExactly)
{
    Cmd_PushTokens("outer one two");
    const int tableAfterFirst = cmd_consoleArgs.argTableUsed;
    const int textAfterFirst = cmd_consoleArgs.textPoolUsed;
    EXPECT_EQ(tableAfterFirst, 3);
    // Each word is stored with its terminator: 6 + 4 + 4 = 14 bytes.
    EXPECT_EQ(textAfterFirst, 14);

    Cmd_PushTokens("middle \"quoted arg\"");
    // An empty line opens a level as well, so it needs its own pop.
    Cmd_PushTokens("");
    EXPECT_EQ(Cmd_ArgumentCount(), 0);
    // nesting is the index of the innermost level, so three open levels give 2.
    EXPECT_EQ(cmd_consoleArgs.nesting, 2);
    Cmd_PopTokens();
    EXPECT_EQ(Arguments(), (Args{"middle", "quoted arg"}));
    Cmd_PopTokens();

    EXPECT_EQ(Arguments(), (Args{"outer", "one", "two"}));
    EXPECT_EQ(cmd_consoleArgs.argTableUsed, tableAfterFirst);
    EXPECT_EQ(cmd_consoleArgs.textPoolUsed, textAfterFirst);
    Cmd_PopTokens();
    EXPECT_EQ(cmd_consoleArgs.nesting, -1);
    EXPECT_EQ(cmd_consoleArgs.argTableUsed, 0);
    EXPECT_EQ(cmd_consoleArgs.textPoolUsed, 0);
}

TEST_F(CmdTokensTest, NinthLevelIsRefusedButStillPairsWithItsPop)
{
    for (int i = 0; i < CMD_MAX_NESTING; ++i)
        Cmd_PushTokens(("level " + std::to_string(i)).c_str());
    EXPECT_EQ(cmd_consoleArgs.nesting, CMD_MAX_NESTING - 1);

    PrintCapture capture;
    // Refused pushes are still counted. Their two pops below use up that count and leave the real
    // levels alone.
    Cmd_PushTokens("ninth level");
    Cmd_PushTokens("tenth level");
    const std::string printed = capture.Text();
    EXPECT_NE(printed.find("nested more than 8 levels"), std::string::npos) << printed;
    // While a refused level is on top, the count reads 0 and the arguments of level 7 are hidden.
    EXPECT_EQ(Cmd_ArgumentCount(), 0);
    EXPECT_EQ(cmd_consoleArgs.nesting, CMD_MAX_NESTING - 1);

    Cmd_PopTokens();
    Cmd_PopTokens();
    EXPECT_EQ(Arguments(), (Args{"level", "7"}));
    for (int i = 0; i < CMD_MAX_NESTING; ++i)
        Cmd_PopTokens();
    EXPECT_EQ(cmd_consoleArgs.nesting, -1);
    EXPECT_EQ(cmd_consoleArgs.textPoolUsed, 0);

    // An unmatched pop changes nothing.
    Cmd_PopTokens();
    EXPECT_EQ(cmd_consoleArgs.nesting, -1);
}

TEST_F(CmdTokensTest, TextPoolIsBoundedAndLaterArgumentsReadEmpty)
{
    const std::string huge(10000, 'x');
    Cmd_PushTokens((huge + " after").c_str());
    // Both words are counted although the first uses up the whole pool. It is cut to
    // CMD_TEXT_POOL_LAST characters, and the second has no text left.
    ASSERT_EQ(Cmd_ArgumentCount(), 2);
    EXPECT_EQ(std::string(Cmd_Argument(0)), std::string(CMD_TEXT_POOL_LAST, 'x'));
    EXPECT_STREQ(Cmd_Argument(1), "");
    EXPECT_EQ(cmd_consoleArgs.textPoolUsed, CMD_TEXT_POOL_LAST);

    Cmd_PushTokens("inner words");
    // With the pool full, an inner level still gets its two arguments, but both read empty. The
    // outer text is not overwritten, as the size check below shows.
    EXPECT_EQ(Arguments(), (Args{"", ""}));
    Cmd_PopTokens();
    EXPECT_EQ(std::string(Cmd_Argument(0)).size(), static_cast<size_t>(CMD_TEXT_POOL_LAST));
    Cmd_PopTokens();
    EXPECT_EQ(cmd_consoleArgs.textPoolUsed, 0);
}

TEST_F(CmdTokensTest, ArgumentTableIsSharedAndAFullTableRefusesTheLine)
{
    auto wordsOf = [](int count) {
        std::string words;
        for (int i = 0; i < count; ++i)
            words += "w" + std::to_string(i) + " ";
        return words;
    };
    {
        // More arguments than the table has entries: refused, and said so.
        PrintCapture capture;
        // One word too many refuses the whole line: the count is 0, not CMD_MAX_ARGS. The refused
        // level still needs its pop.
        Cmd_PushTokens(wordsOf(CMD_MAX_ARGS + 1).c_str());
        EXPECT_EQ(Cmd_ArgumentCount(), 0);
        Cmd_PopTokens();
        EXPECT_NE(capture.Text().find("the argument table is full"), std::string::npos);
    }
    EXPECT_EQ(cmd_consoleArgs.argTableUsed, 0);

    // Exactly as many words as the table has entries, 512 in all, are accepted.
    Cmd_PushTokens(wordsOf(CMD_MAX_ARGS).c_str());
    ASSERT_EQ(Cmd_ArgumentCount(), CMD_MAX_ARGS);
    EXPECT_STREQ(Cmd_Argument(0), "w0");
    EXPECT_STREQ(Cmd_Argument(CMD_MAX_ARGS - 1), "w511 ");  // the last entry takes the rest as it is

    // No entry is left: a further level is refused with the message, and
    // its pop leaves the outer level in place.
    {
        PrintCapture capture;
        Cmd_PushTokens("more words");
        EXPECT_EQ(Cmd_ArgumentCount(), 0);
        Cmd_PopTokens();
        EXPECT_NE(capture.Text().find("the argument table is full"), std::string::npos);
    }
    EXPECT_EQ(Cmd_ArgumentCount(), CMD_MAX_ARGS);
    Cmd_PopTokens();
    EXPECT_EQ(cmd_consoleArgs.argTableUsed, 0);

    // A caller's own limit still lets the last argument take the rest.
    Cmd_PushTokensLimited("one two three four", 2);
    EXPECT_EQ(Cmd_ArgumentCount(), 2);
    EXPECT_STREQ(Cmd_Argument(1), "two three four");
    Cmd_PopTokens();
}

TEST_F(CmdTokensTest, ServerStackIsIndependentOfTheConsoleStack)
{
    Cmd_PushTokens("console line");
    Cmd_PushServerTokens("srv first \"second arg\"");
    EXPECT_EQ(Cmd_ArgumentCount(), 2);
    EXPECT_STREQ(Cmd_Argument(0), "console");
    EXPECT_EQ(Cmd_ServerArgumentCount(), 3);
    EXPECT_STREQ(Cmd_ServerArgument(2), "second arg");
    EXPECT_STREQ(Cmd_ServerArgument(3), "");

    char small[5];
    Cmd_CopyServerArgument(2, small, sizeof(small));
    // Four characters and the terminator fill the five bytes.
    EXPECT_STREQ(small, "seco");
    Cmd_CopyServerArgument(9, small, sizeof(small));
    // A missing argument empties the buffer, so the "seco" from the call before does not remain.
    EXPECT_STREQ(small, "");

    PrintCapture capture;
    Cmd_EchoServerArgs();
    // The command name is left out; each argument gets the prefix ^3 and a blank after it, the
    // last one too.
    EXPECT_EQ(capture.Text(), "^3first ^3second arg \n");

    Cmd_PopServerTokens();
    EXPECT_EQ(Cmd_ServerArgumentCount(), 0);
    EXPECT_STREQ(Cmd_Argument(1), "line");
    Cmd_PopTokens();
}

TEST_F(CmdTokensTest, ResetEmptiesBothStacks)
{
    Cmd_PushTokens("a b");
    Cmd_PushTokens("c");
    Cmd_PushServerTokens("d e f");
    // Drops two console levels and one server level at once, without the matching pops.
    Cmd_ResetTokenStacks();
    for (const CmdArgStack *stack : {&cmd_consoleArgs, &cmd_serverArgs})
    {
        EXPECT_EQ(stack->nesting, -1);
        EXPECT_EQ(stack->argTableUsed, 0);
        EXPECT_EQ(stack->textPoolUsed, 0);
    }
    EXPECT_EQ(Cmd_ArgumentCount(), 0);
    EXPECT_EQ(Cmd_ServerArgumentCount(), 0);
}
}  // namespace
