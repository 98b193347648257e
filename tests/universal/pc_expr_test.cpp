// The precompiler's expressions: "#if", "#elif", "#eval", "#evalfloat",
// "$evalint" and "$evalfloat", their operators and their fault texts.
#include "universal/pc_source.h"

#include "tests/support/print_capture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// The outcome of one run: texts and subtypes run in parallel, so entry i of both comes from the
// same token, and printed holds the messages shown from the load to the free.
struct PcExprRun
{
    std::vector<std::string> texts;
    std::vector<int32_t> subtypes;
    std::string printed;
};

// Feeds the text through the whole token reader instead of calling an evaluator, so a result is
// seen as the tokens that a directive or a $ form leaves in the stream.
PcExprRun PcExprTest_Run(const std::string &text)
{
    PcExprRun run;
    PrintCapture capture;
    PrecompSource *source = Precomp_LoadSourceMemory(text.data(), static_cast<int>(text.size()), "expr.txt");
    LexToken token;
    // The cap ends the loop even if a reader kept returning tokens forever. It is tested before
    // the read, so no token is read and then dropped.
    while (run.texts.size() < 1000 && Precomp_ReadToken(source, &token))
    {
        run.texts.emplace_back(token.text);
        run.subtypes.push_back(token.subtype);
    }
    // Freed before the capture is read, so a message printed while freeing would land in printed
    // too.
    Precomp_FreeSource(source);
    run.printed = capture.Text();
    return run;
}

// Puts one space between tokens, which is why a negative result reads "- 4": the minus sign and
// the magnitude are two tokens. A run without tokens gives an empty string.
std::string PcExprTest_Joined(const PcExprRun &run)
{
    std::string joined;
    for (const std::string &text : run.texts)
        joined += (joined.empty() ? "" : " ") + text;
    return joined;
}
}  // namespace

TEST(PcExprTest, IntegerEvaluation)
{
    // Some rows fix precedence: 6 & 3 ^ 1 is (6 & 3) ^ 1 = 2 ^ 1 = 3, while taking ^ first would
    // give 6 & 2 = 2. Others fix the 32-bit edges: 2147483647 + 1 wraps to the lowest value, and
    // dividing that value by -1 gives it back instead of trapping.
    struct
    {
        const char *expression;
        const char *result;
    } cases[] = {
        {"1 + 2 * 3", "7"},
        {"(1 + 2) * 3", "9"},
        {"-3 + 5", "2"},
        {"5 - -3", "8"},
        {"1 ? 2 : 3", "2"},
        {"0 ? 2 : 3", "3"},
        {"7 / 2", "3"},
        {"7 % 3", "1"},
        {"1 << 4 | 1", "17"},
        {"-16 >> 2", "- 4"},
        {"~0", "- 1"},
        {"!0 + !5", "1"},
        {"3 > 2 && 2 >= 2 && 1 < 2 && 1 <= 1 && 1 == 1 && 1 != 2", "1"},
        {"0 || 0", "0"},
        {"6 & 3 ^ 1", "3"},
        {"0x10 + 010", "24"},
        {"-12", "- 12"},
        {"2147483647 + 1", "- 2147483648"},
        {"(-2147483647 - 1) / -1", "- 2147483648"},
        {"(-2147483647 - 1) % -1", "0"},
    };
    for (const auto &c : cases)
    {
        // The newline closes the #eval expression, whereas the $ form below ends at its own
        // closing parenthesis. Both must agree on the result.
        PcExprRun eval = PcExprTest_Run(std::string("#eval ") + c.expression + "\n");
        EXPECT_EQ(PcExprTest_Joined(eval), c.result) << c.expression << "\n" << eval.printed;
        PcExprRun dollar = PcExprTest_Run(std::string("$evalint(") + c.expression + ")");
        EXPECT_EQ(PcExprTest_Joined(dollar), c.result) << c.expression << "\n" << dollar.printed;
    }
    // A positive result is used because it makes a single token, so there is one subtype to
    // compare, and the comparison covers all its flags.
    PcExprRun number = PcExprTest_Run("#eval 4\n");
    ASSERT_EQ(number.subtypes.size(), 1u);
    EXPECT_EQ(number.subtypes[0], LEX_DECIMAL | LEX_INTEGER | LEX_LONG);
}

TEST(PcExprTest, FloatEvaluation)
{
    // Results carry two decimals, also for comparisons and !, which give 1.00. Division keeps its
    // fraction here: 7 / 2 is 3.50, not the 3 of the integer forms.
    struct
    {
        const char *expression;
        const char *result;
    } cases[] = {
        {"7 / 2", "3.50"},          {"2.5", "2.50"},  {"-2.5 * 2", "- 5.00"}, {"1.5 < 2", "1.00"},
        {"0 ? 1.5 : 2.25", "2.25"}, {"!0.0", "1.00"},
    };
    for (const auto &c : cases)
    {
        PcExprRun eval = PcExprTest_Run(std::string("#evalfloat ") + c.expression + "\n");
        EXPECT_EQ(PcExprTest_Joined(eval), c.result) << c.expression << "\n" << eval.printed;
        PcExprRun dollar = PcExprTest_Run(std::string("$evalfloat(") + c.expression + ")");
        EXPECT_EQ(PcExprTest_Joined(dollar), c.result) << c.expression << "\n" << dollar.printed;
    }
    PcExprRun number = PcExprTest_Run("$evalfloat(2.5)");
    ASSERT_EQ(number.subtypes.size(), 1u);
    EXPECT_EQ(number.subtypes[0], LEX_DECIMAL | LEX_FLOAT | LEX_LONG);
}

TEST(PcExprTest, ConditionsDefinedAndMacros)
{
    // Macros are replaced before evaluation, so SUM(1, 2) == 3 becomes 1 + 2 == 3. The name after
    // defined must be left alone: Y has an empty body, and replacing it would leave defined
    // without a name. $evalint may also span lines, unlike a directive.
    struct
    {
        const char *text;
        const char *expected;
    } cases[] = {
        {"#if 1 + 2 * 3 == 7\nyes\n#else\nno\n#endif", "yes"},
        {"#define X\n#if defined X\na\n#endif\n#if defined(X) && !defined(Y)\nb\n#endif", "a b"},
        {"#define TWO 2\n#if TWO * TWO == 4\nfour\n#endif", "four"},
        {"#define SUM(a, b) a + b\n#if SUM(1, 2) == 3\nthree\n#endif", "three"},
        {"#define V 3\n$evalint(V * (V + 1))", "12"},
        {"$evalint(\n 1 +\n 2)", "3"},
        {"#define Y\n$evalint(defined(Y) + defined Y)", "2"},
        {"#if 0\n#elif 2 > 1\nelif\n#endif", "elif"},
    };
    for (const auto &c : cases)
    {
        PcExprRun run = PcExprTest_Run(c.text);
        EXPECT_EQ(PcExprTest_Joined(run), c.expected) << c.text << "\n" << run.printed;
        // The right tokens are not enough: a valid condition must print nothing at all.
        EXPECT_EQ(run.printed, "") << c.text;
    }
}

TEST(PcExprTest, Faults)
{
    // Messages are matched byte for byte as substrings, so a change to their wording has to be
    // made here too. In the "#if\nx" row the x on the next line is no part of the condition.
    struct
    {
        const char *text;
        const char *message;
    } cases[] = {
        {"#if - (3)\n#endif", "misplaced minus sign in #if/#elif"},
        {"#if 1 ? 2 ? 3 : 4 : 5\n#endif", "? after ? in #if/#elif"},
        {"#if 1 : 2\n#endif", ": without ? in #if/#elif"},
        {"#if X\n#endif", "can't evaluate X, not defined"},
        {"#if \"s\"\n#endif", "can't evaluate \"s\""},
        {"#if\nx", "no value after #if/#elif"},
        {"#evalfloat 7 % 2\n", "illigal operator % on floating point operands"},
        {"#evalfloat 1 / 0.5\n", "divide by zero in #if/#elif"},
        {"#eval 1 / 0\n", "divide by zero in #if/#elif"},
        {"#eval 1 % 0\n", "divide by zero in #if/#elif"},
        {"#eval 1 ++ 2\n", "++ or -- used in #if/#elif"},
        {"#eval 1 = 2\n", "invalid operator = in #if/#elif"},
        {"#eval 1 !\n", "! or ~ after value in #if/#elif"},
        {"#eval * 2\n", "operator * after operator in #if/#elif"},
        {"#eval 1 2\n", "syntax error in #if/#elif"},
        {"#eval 1 +\n", "trailing operator in #if/#elif"},
        {"#eval (1\n", "too many ( in #if/#elif"},
        {"#eval 1)\n", "too many ) in #if/#elsif"},
        {"#eval defined\n", "defined without name in #if/#elif; got end-of-file"},
        {"#eval defined(A\n", "defined without ) in #if/#elif"},
        {"$evalint 1", "no leading ( after $evalint/$evalfloat"},
        {"$evalint(", "nothing to evaluate"},
        {"#define Y 1\n$evalint(Y + Z)", "can't evaluate Z, not defined"},
    };
    for (const auto &c : cases)
    {
        PcExprRun run = PcExprTest_Run(c.text);
        EXPECT_NE(run.printed.find(c.message), std::string::npos) << c.text << "\n" << run.printed;
    }

    // A faulty expression inside a skipped block is reported too.
    PcExprRun skipped = PcExprTest_Run("#ifdef NO\n#if 1 +\n#endif\n#endif");
    // NO has no definition in this text, so the outer #ifdef starts the skipping and the message
    // can come only from the inner #if.
    EXPECT_NE(skipped.printed.find("trailing operator in #if/#elif"), std::string::npos) << skipped.printed;

    // 64 values fit; the 65th does not.
    std::string sum = "0";
    // Adds 63 ones to the leading 0, which makes 64 values with a sum of 63.
    for (int i = 1; i < 64; i++)
        sum += " + 1";
    EXPECT_EQ(PcExprTest_Joined(PcExprTest_Run("#eval " + sum + "\n")), "63");
    PcExprRun full = PcExprTest_Run("#eval " + sum + " + 1\n");
    EXPECT_NE(full.printed.find("out of value space"), std::string::npos) << full.printed;
}
