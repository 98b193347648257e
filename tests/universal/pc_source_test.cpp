// The precompiler: directives, conditional blocks, includes, macros with
// parameters, stringizing and merging, the fixed macros, global defines,
// handles, and the bounds on cycles and token sizes.
#include "universal/pc_source.h"

#include "filesystem/filesystem.h"
#include "tests/support/fs_test_base.h"
#include "tests/support/print_capture.h"
#include "tests/support/server_process.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// Holds both results of one reading pass, so a test can check the tokens and the messages that
// belong to them together.
struct PcRun
{
    std::vector<std::string> texts;
    std::string printed;
};

// Reads a text held in memory from start to end under the name "src.txt", which is the name the
// messages then give. Precomp_ReadToken returns false both at the end of the text and after an
// error that stops reading, so after such an error the texts hold just the tokens that came before
// it.
PcRun PcTest_Run(const std::string &text, bool builtins = false)
{
    PcRun run;
    PrintCapture capture;
    PrecompSource *source = Precomp_LoadSourceMemory(text.data(), static_cast<int>(text.size()), "src.txt");
    if (builtins)
        Precomp_AddBuiltinDefines(source);
    LexToken token;
    // The bound only keeps a faulty build from hanging the test.
    while (run.texts.size() < 200000 && Precomp_ReadToken(source, &token))
        run.texts.emplace_back(token.text);
    // The source is freed before the capture is read, so messages printed while freeing would be
    // in the result too.
    Precomp_FreeSource(source);
    run.printed = capture.Text();
    return run;
}

using Texts = std::vector<std::string>;

// Searches for a part of the output, so a test can name the message without the file and line
// printed in front of it.
bool PcTest_Printed(const PcRun &run, const std::string &part) { return run.printed.find(part) != std::string::npos; }

// Gives a test its own temporary home folder with the file system started on it, so includes are
// resolved through real files. Files are written below the folder's "main" and opened by the name
// relative to it.
class PcFileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        home_ = MakeTempFolder("pcsrc");
        PrintCapture quiet;
        TestFs_StartWithHome(home_);
    }
    // The search path is shut down before the folder it was started on is deleted.
    void TearDown() override
    {
        FS_ShutdownSearchPath();
        RemoveTree(home_);
    }
    // The tests reuse one name for several cases and rely on the new text replacing the old.
    void Write(const std::string &name, const std::string &text) { WriteWholeFile(home_ + "/main/" + name, text); }

    // Does for a file what PcTest_Run does for a text in memory. A gtest ASSERT cannot be used in
    // a function that returns a value, so a failed load is recorded with EXPECT and the reading is
    // skipped by hand.
    PcRun RunFile(const std::string &name, const char *includePath = nullptr)
    {
        PcRun run;
        PrintCapture capture;
        PrecompSource *source = Precomp_LoadSourceFile(name.c_str());
        EXPECT_NE(source, nullptr) << name;
        if (source)
        {
            // The path has to be set before the first token is read: includes are resolved during
            // reading, and a file may begin with one.
            if (includePath)
                Precomp_SetIncludePath(source, includePath);
            LexToken token;
            while (run.texts.size() < 100000 && Precomp_ReadToken(source, &token))
                run.texts.emplace_back(token.text);
            Precomp_FreeSource(source);
        }
        run.printed = capture.Text();
        return run;
    }

    std::string home_;
};
}  // namespace

TEST(PcSourceTest, DirectivesAnywhereOnALine)
{
    // The directive is recognized after another token on its line and ends with that line, so the
    // X on the next line is already expanded to 1.
    EXPECT_EQ(PcTest_Run("a #define X 1\nX b").texts, (Texts{"a", "1", "b"}));
    // A # with nothing after it on the line stops the reading, so b is not delivered.
    PcRun end = PcTest_Run("a #\nb");
    EXPECT_EQ(end.texts, (Texts{"a"}));
    EXPECT_TRUE(PcTest_Printed(end, "found # at end of line")) << end.printed;
    PcRun unknown = PcTest_Run("#frobnicate x");
    EXPECT_TRUE(PcTest_Printed(unknown, "unknown precompiler directive frobnicate")) << unknown.printed;
    EXPECT_TRUE(PcTest_Printed(unknown, "Error: file src.txt, line 1: ")) << unknown.printed;
    // A $ introduces a directive just as # does, and an unknown name after it gives the same
    // message.
    PcRun dollar = PcTest_Run("$nope(1)");
    EXPECT_TRUE(PcTest_Printed(dollar, "unknown precompiler directive nope")) << dollar.printed;
    EXPECT_TRUE(PcTest_Printed(PcTest_Run("#line 5"), "#line directive not supported"));
    // #error ends the reading: a was delivered before it, b is not.
    PcRun error = PcTest_Run("a\n#error oops\nb");
    EXPECT_EQ(error.texts, (Texts{"a"}));
    EXPECT_TRUE(PcTest_Printed(error, "#error directive: oops")) << error.printed;
    PcRun pragma = PcTest_Run("#pragma once more\nc");
    EXPECT_EQ(pragma.texts, (Texts{"c"}));
    EXPECT_TRUE(PcTest_Printed(pragma, "#pragma directive not supported"));
}

TEST(PcSourceTest, DefinesAndMacros)
{
    // The cases compare the token list and not the output, as redefining A prints a message yet
    // still gives 2. A stringized argument loses its spaces and becomes one token with its quotes:
    // F(a + b) gives "a+b". A comma inside nested parentheses does not split arguments, so M((1,
    // 2)) has one. A parameter hides a define of the same name: with x defined as 5, F(2) still
    // gives 2 + 1. Neighbouring strings are joined, also when one comes from a define.
    struct
    {
        const char *text;
        Texts expected;
    } cases[] = {
        {"#define F(x) # x\nF(a + b)", {"\"a+b\""}},
        {"#define J(a, b) a ## b\nJ(count, 1)", {"count1"}},
        {"#define J(a, b, c) a ## b ## c\nJ(x, y, 3)", {"xy3"}},
        {"#define S(a, b) a ## b\nS(\"ab\", \"cd\")", {"\"abcd\""}},
        {"#define N (1)\nN", {"(", "1", ")"}},
        {"#define M(a) [a]\nM((1, 2))", {"[", "(", "1", ",", "2", ")", "]"}},
        {"#define ADD(a, b) a + b\nADD(1, ADD(2, 3))", {"1", "+", "2", "+", "3"}},
        {"#define E\nx E y", {"x", "y"}},
        {"#define LONG one \\\n two\nLONG", {"one", "two"}},
        {"#define A 1\n#undef A\nA", {"A"}},
        {"#define A 1\n#define A 2\nA", {"2"}},
        {"#define x 5\n#define F(x) x + 1\nF(2)", {"2", "+", "1"}},
        {"\"one\" \"two\"", {"\"onetwo\""}},
        {"#define STR \"b\"\nx \"a\" STR", {"x", "\"ab\""}},
        {"#define P() z\nP", {"z"}},
    };
    for (const auto &c : cases)
    {
        PcRun run = PcTest_Run(c.text);
        EXPECT_EQ(run.texts, c.expected) << c.text << "\n" << run.printed;
    }
}

TEST(PcSourceTest, DefineFaults)
{
    // Only the message is checked here, because some of these faults do not stop the reading: a
    // redefinition takes effect, and a define that names itself is kept without the recursion. In
    // "F(1" the source ends inside the argument list, which is reported as incomplete and not as
    // too few arguments.
    struct
    {
        const char *text;
        const char *message;
    } cases[] = {
        {"#define J(a, b) a ## b\nJ(1, x)", "can't merge 1 with x"},
        {"#define\n", "#define without name"},
        {"#define 5 x", "expected name after #define, found 5"},
        {"#define F(a, a) a", "two of the same define parameters"},
        {"#define F(1) a", "invalid define parameter"},
        {"#define F(a b) a", "define not terminated"},
        {"#define F(a", "define parameters not terminated"},
        {"#define G ## x", "define with misplaced ##"},
        {"#define R R + 1", "recursive define (removed recursion)"},
        {"#define F(x) x\nF", "define F missing parms"},
        {"#define F(x) x\nF(1, 2)", "define F has too many parms"},
        {"#define F(x, y) x y\nF(1)", "too few define parms to F"},
        {"#define F(x) x\nF(1", "define F incomplete"},
        {"#define F(x) # y\nF(1)", "stringizing operator without define parameter"},
        {"#undef 7", "expected name, found 7"},
        {"#define A 1\n#define A 2", "redefinition of A"},
    };
    for (const auto &c : cases)
    {
        PcRun run = PcTest_Run(c.text);
        EXPECT_TRUE(PcTest_Printed(run, c.message)) << c.text << "\n" << run.printed;
    }
}

TEST(PcSourceTest, MacroCyclesAndOversizedResultsStop)
{
    // Defines that expand into each other: reading stops with an error
    // instead of running forever.
    PcRun pair = PcTest_Run("#define A B\n#define B A\nA after");
    // A turns into B and B into A without ever giving a token, so the reader has to stop inside a
    // single read. Nothing is delivered, not even the "after" behind the cycle.
    EXPECT_TRUE(PcTest_Printed(pair, "recursive define")) << pair.printed;
    EXPECT_TRUE(pair.texts.empty());
    // Here the cycle does give tokens: one turn expands A to "x B" and B to A and delivers one x.
    // As a turn costs more than one expansion, the number of tokens has to stay below the limit on
    // expansions.
    PcRun growing = PcTest_Run("#define A x B\n#define B A\nA");
    EXPECT_TRUE(PcTest_Printed(growing, "recursive define")) << growing.printed.substr(0, 200);
    EXPECT_LE(growing.texts.size(), static_cast<size_t>(PRECOMP_MAX_EXPANSIONS));
    // The same cycle through macros with parameters, where the argument is carried along from call
    // to call.
    PcRun calls = PcTest_Run("#define A(x) B(x)\n#define B(x) A(x)\nA(1)");
    EXPECT_TRUE(PcTest_Printed(calls, "recursive define")) << calls.printed.substr(0, 200);
    // A long chain that ends is fine.
    std::string chain;
    // D0 leads to D1 and so on up to D200, which gives "end": 201 expansions for one token. The
    // limit that stops the cycles must leave room for this.
    for (int i = 0; i < 200; i++)
        chain += "#define D" + std::to_string(i) + " D" + std::to_string(i + 1) + "\n";
    chain += "#define D200 end\nD0";
    EXPECT_EQ(PcTest_Run(chain).texts, (Texts{"end"}));

    // Merges and stringizing that would not fit a token are refused.
    std::string big(600, 'n');
    // Either name fits a token by itself, but together they make 1200 characters, more than the
    // 1024 allowed. The merged token is refused as a whole and not cut short.
    PcRun merged = PcTest_Run("#define J(a, b) a ## b\nJ(" + big + ", " + big + ")");
    EXPECT_TRUE(PcTest_Printed(merged, "merged token longer than MAX_TOKEN = 1024")) << merged.printed.substr(0, 200);
    EXPECT_TRUE(merged.texts.empty());
    // Both names are one argument, as no comma stands between them, so stringizing has to put 1200
    // characters into one token.
    PcRun text = PcTest_Run("#define S(a) #a\nS(" + big + " " + big + ")");
    EXPECT_TRUE(PcTest_Printed(text, "stringized parameter longer than MAX_TOKEN = 1024"))
        << text.printed.substr(0, 200);
    std::string half(600, 's');
    // Neighbouring strings are joined while reading, so the same bound is needed there although no
    // macro is involved.
    PcRun joined = PcTest_Run("\"" + half + "\" \"" + half + "\"");
    EXPECT_TRUE(PcTest_Printed(joined, "string longer than MAX_TOKEN")) << joined.printed.substr(0, 200);
}

TEST(PcSourceTest, ConditionalBlocks)
{
    // A skipped block still has to follow nested conditionals, or the first inner #endif would
    // close the outer block. In the case with "#if 0" around "#if 1", both inner branches are
    // skipped and only z remains.
    struct
    {
        const char *text;
        Texts expected;
    } cases[] = {
        {"#define A\n#ifdef A\nyes\n#else\nno\n#endif", {"yes"}},
        {"#ifdef A\nyes\n#else\nno\n#endif", {"no"}},
        {"#ifndef A\nyes\n#endif\nend", {"yes", "end"}},
        // Inside a skipped block define, undef, include and error do nothing,
        // while the nesting is kept.
        {"#ifdef NO\n#define A 1\n#undef B\n#include \"none.txt\"\n#error stop\n#ifdef X\n#else\nq\n#endif\n"
         "#endif\nA B",
         {"A", "B"}},
        {"#define B 1\n#ifdef NO\n#undef B\n#endif\nB", {"1"}},
        // An elif after a taken branch is skipped, and so is the final else.
        {"#if 1\na\n#elif 1\nb\n#elif 1\nc\n#else\nd\n#endif", {"a"}},
        {"#if 0\na\n#elif 0\nb\n#elif 1\nc\n#else\nd\n#endif", {"c"}},
        {"#if 0\na\n#elif 0\nb\n#else\nd\n#endif", {"d"}},
        {"#if 0\n#if 1\nx\n#else\ny\n#endif\n#endif\nz", {"z"}},
    };
    for (const auto &c : cases)
    {
        PcRun run = PcTest_Run(c.text);
        EXPECT_EQ(run.texts, c.expected) << c.text << "\n" << run.printed;
        // Empty output shows that skipped directives were not carried out: the #error inside the
        // block is silent, and the missing none.txt is not looked for.
        EXPECT_EQ(run.printed, "") << c.text;
    }

    // A second #else has a message of its own, while an #elif after #else counts as misplaced,
    // like one without any #if. An unknown directive is reported even inside a skipped block,
    // unlike a skipped #error.
    struct
    {
        const char *text;
        const char *message;
    } faults[] = {
        {"#else", "misplaced #else"},
        {"#endif", "misplaced #endif"},
        {"#elif 1", "misplaced #elif"},
        {"#if 1\n#else\n#else\n#endif", "#else after #else"},
        {"#if 1\n#else\n#elif 1\n#endif", "misplaced #elif"},
        {"#ifdef\n", "#ifdef without name"},
        {"#ifndef 3", "expected name after #ifdef, found 3"},
        {"#ifdef A\nx", "missing #endif"},
        {"#ifdef NO\n#bogus\n#endif", "unknown precompiler directive bogus"},
    };
    for (const auto &f : faults)
    {
        PcRun run = PcTest_Run(f.text);
        EXPECT_TRUE(PcTest_Printed(run, f.message)) << f.text << "\n" << run.printed;
    }
}

TEST(PcSourceTest, BuiltinDefines)
{
    PcRun run = PcTest_Run("a\n__LINE__\n__FILE__ __DATE__ __TIME__", true);
    // An ASSERT, because the checks below index the list: a, the line, the file, the date and the
    // time.
    ASSERT_EQ(run.texts.size(), 5u);
    // The value is the line on which the name is used, here the second.
    EXPECT_EQ(run.texts[1], "2");
    // The file name comes without quotes, while the date and the time below carry theirs.
    EXPECT_EQ(run.texts[2], "src.txt");
    ASSERT_EQ(run.texts[3].size(), 13u);  // "Mmm dd yyyy" in quotes
    EXPECT_EQ(run.texts[3].front(), '"');
    ASSERT_EQ(run.texts[4].size(), 10u);  // "hh:mm:ss"
    // Index 0 is the opening quote and the hours take 1 and 2, so the first colon is at 3.
    EXPECT_EQ(run.texts[4][3], ':');
    PcRun fixed = PcTest_Run("#define __LINE__ 5\n#undef __FILE__\n__FILE__", true);
    EXPECT_TRUE(PcTest_Printed(fixed, "can't redefine __LINE__")) << fixed.printed;
    PcRun undef = PcTest_Run("#undef __FILE__\n__FILE__", true);
    EXPECT_TRUE(PcTest_Printed(undef, "can't undef __FILE__")) << undef.printed;
    // After the refused #undef the fixed macro still works.
    EXPECT_EQ(undef.texts, (Texts{"src.txt"}));
}

TEST(PcSourceTest, GlobalDefinesAreCopiedIntoNewSources)
{
    PrintCapture capture;
    // Global defines belong to the process and not to a source, so this test has to remove them
    // again or later tests would see them.
    ASSERT_TRUE(Precomp_AddGlobalDefine("GLOBAL_ONE 11"));
    ASSERT_TRUE(Precomp_AddGlobalDefine("TWICE(x) x x"));
    // The text must begin with a name, and a number is refused by the return value.
    EXPECT_FALSE(Precomp_AddGlobalDefine("7 bad"));
    // The source is loaded between adding and removing, since it takes its copies while loading.
    // The length 19 covers the whole text without its closing zero.
    PrecompSource *early = Precomp_LoadSourceMemory("GLOBAL_ONE TWICE(q)", 19, "g.txt");
    EXPECT_TRUE(Precomp_RemoveGlobalDefine("GLOBAL_ONE"));
    // The first call removed the define, so the second finds nothing and returns false.
    EXPECT_FALSE(Precomp_RemoveGlobalDefine("GLOBAL_ONE"));
    LexToken token;
    Texts texts;
    while (Precomp_ReadToken(early, &token))
        texts.emplace_back(token.text);
    EXPECT_EQ(texts, (Texts{"11", "q", "q"}));  // the source keeps its copies
    Precomp_FreeSource(early);
    // TWICE is still registered at this point, and this call clears it.
    Precomp_RemoveAllGlobalDefines();
    capture.Text();
    EXPECT_EQ(PcTest_Run("GLOBAL_ONE TWICE").texts, (Texts{"GLOBAL_ONE", "TWICE"}));

    PrecompSource *source = Precomp_LoadSourceMemory("LOCAL", 5, "l.txt");
    // Adds a define to this one source after loading but before its first token is read, so LOCAL
    // is already replaced by 3.
    EXPECT_TRUE(Precomp_AddDefine(source, "LOCAL 3"));
    ASSERT_TRUE(Precomp_ReadToken(source, &token));
    EXPECT_STREQ(token.text, "3");
    Precomp_FreeSource(source);
}

TEST(PcSourceTest, ReadersOnTopOfTheSource)
{
    PrintCapture capture;
    // In the source text the second line ends in a backslash, which ties " d" to it. The length
    // passed below leaves out the closing zero of the array.
    const char text[] = "a b\nc \\\n d\n\"s\" 5 ;";
    PrecompSource *source = Precomp_LoadSourceMemory(text, static_cast<int>(sizeof(text) - 1), "r.txt");
    LexToken token;
    ASSERT_TRUE(Precomp_ReadToken(source, &token));
    EXPECT_TRUE(Precomp_ReadLineToken(source, &token, 0));
    EXPECT_STREQ(token.text, "b");
    // A refused token is not lost: the next plain read returns c.
    EXPECT_FALSE(Precomp_ReadLineToken(source, &token, 0));  // c is on the next line
    ASSERT_TRUE(Precomp_ReadToken(source, &token));
    EXPECT_STREQ(token.text, "c");
    EXPECT_TRUE(Precomp_ReadLineToken(source, &token, 0));  // continued by the backslash
    EXPECT_STREQ(token.text, "d");
    // A try that fails leaves the token in place and prints no demand for it, so the string can
    // still be taken by the next call.
    EXPECT_FALSE(Precomp_TryTokenType(source, LEX_NUMBER, 0, &token));
    EXPECT_TRUE(Precomp_TryTokenType(source, LEX_STRING, 0, &token));
    EXPECT_FALSE(Precomp_TryTokenText(source, ";"));
    EXPECT_TRUE(Precomp_RequireTokenType(source, LEX_NUMBER, LEX_INTEGER, &token));
    // Puts the 5 back, so that the next call can read the same token again by its text.
    Precomp_UnreadLastToken(source);
    EXPECT_TRUE(Precomp_RequireTokenText(source, "5"));
    // Unlike a failed try, a failed demand uses the token up: the ; is gone afterwards, and the
    // next call finds nothing left to read.
    EXPECT_FALSE(Precomp_RequireTokenType(source, LEX_PUNCTUATION, P_COMMA, &token));
    EXPECT_FALSE(Precomp_RequireAnyToken(source, &token));
    Precomp_FreeSource(source);
    std::string printed = capture.Text();
    EXPECT_NE(printed.find("found ;"), std::string::npos) << printed;
    EXPECT_NE(printed.find("couldn't read expected token"), std::string::npos) << printed;
}

TEST_F(PcFileTest, IncludesStackAndEnd)
{
    // Both forms of include are used. FROM_A is defined in the first included file and stays
    // defined after that file ends, so the #ifdef in the second one is taken.
    Write("pc/top.cfg", "start\n#include \"pc/inc/a.cfg\"\nmiddle\n#include <pc/inc/b.cfg>\nend\n");
    Write("pc/inc/a.cfg", "#define FROM_A 1\nin_a FROM_A\n");
    Write("pc/inc/b.cfg", "in_b\n#ifdef FROM_A\nopen_block\n");
    PcRun run = RunFile("pc/top.cfg");
    // The "end" shows that the block left open in the included file does not reach into the file
    // that included it.
    EXPECT_EQ(run.texts, (Texts{"start", "in_a", "1", "middle", "in_b", "open_block", "end"})) << run.printed;
    // The block left open by b.h is reported once, and ends with the file.
    size_t first = run.printed.find("missing #endif");
    ASSERT_NE(first, std::string::npos) << run.printed;
    EXPECT_EQ(run.printed.find("missing #endif", first + 1), std::string::npos);
    EXPECT_NE(run.printed.find("file pc/inc/b.cfg"), std::string::npos) << run.printed;
}

TEST_F(PcFileTest, IncludePathAndFaults)
{
    Write("pc/inc/c.cfg", "in_c\n");
    // The tokens between < and > are put together without their spaces, so "c . cfg" names c.cfg.
    // Both names are found as pc/inc/c.cfg, although the include path is given without a closing
    // slash.
    Write("pc/paths.cfg", "#include \"c.cfg\"\n#include <c . cfg>\nafter\n");
    PcRun run = RunFile("pc/paths.cfg", "pc/inc");
    EXPECT_EQ(run.texts, (Texts{"in_c", "in_c", "after"})) << run.printed;

    // Runs of slashes and backslashes become one slash ("//" would start a
    // comment, which file loading removes even inside quotes).
    Write("pc/slashes.cfg", "#include \"pc/\\\\inc\\\\\\\\c.cfg\"\n");
    // Once C++ has read the escapes, the written file has two backslashes after "pc/" and four
    // after "inc". The name must still come out as pc/inc/c.cfg.
    EXPECT_EQ(RunFile("pc/slashes.cfg").texts, (Texts{"in_c"}));

    // The file name has to stand on the line of the directive: in the second case the x on the
    // next line is not taken for it.
    struct
    {
        const char *text;
        const char *message;
    } faults[] = {
        {"#include \"pc/none.cfg\"\n", "file pc/none.cfg not found"},
        {"#include\nx", "#include without file name"},
        {"#include 5", "#include without file name"},
        {"#include <>", "#include without file name between < >"},
        {"#include <pc/inc/c.cfg\nx", "#include missing trailing >"},
    };
    for (const auto &f : faults)
    {
        Write("pc/fault.cfg", f.text);
        PcRun faulty = RunFile("pc/fault.cfg");
        EXPECT_NE(faulty.printed.find(f.message), std::string::npos) << f.text << "\n" << faulty.printed;
    }
    // 3 + 70 + 4 makes 77 characters, more than the 63 a name may have.
    std::string longName = "pc/" + std::string(70, 'l') + ".cfg";
    Write("pc/fault.cfg", "#include \"" + longName + "\"\n");
    PcRun tooLong = RunFile("pc/fault.cfg");
    EXPECT_NE(tooLong.printed.find("longer than 63 characters"), std::string::npos) << tooLong.printed;
}

TEST_F(PcFileTest, RecursiveIncludesAreRefusedAndReadingGoesOn)
{
    Write("pc/self.cfg", "before\n#include \"pc/self.cfg\"\nafter\n");
    PcRun self = RunFile("pc/self.cfg");
    // Only the include is refused. The line after it is still read, so "after" arrives.
    EXPECT_EQ(self.texts, (Texts{"before", "after"}));
    EXPECT_NE(self.printed.find("pc/self.cfg recursively included"), std::string::npos) << self.printed;

    // The check has to look at all files now open, not just the innermost one: y.cfg includes
    // x.cfg, which is two levels up by then.
    Write("pc/x.cfg", "x1\n#include \"pc/y.cfg\"\nx2\n");
    Write("pc/y.cfg", "y1\n#include \"pc/x.cfg\"\ny2\n");
    PcRun pair = RunFile("pc/x.cfg");
    EXPECT_EQ(pair.texts, (Texts{"x1", "y1", "y2", "x2"}));
    EXPECT_NE(pair.printed.find("pc/x.cfg recursively included"), std::string::npos) << pair.printed;
    EXPECT_NE(pair.printed.find("  From file pc/x.cfg, line 2"), std::string::npos) << pair.printed;
}

TEST_F(PcFileTest, Handles)
{
    Write("pc/h.cfg", "NAME \"quoted text\" 2.5\nnext\n");
    // The list of defines ends with a null pointer. The second entry is refused because it starts
    // with a number, yet the file is still loaded and a handle returned.
    const char *defines[] = {"NAME value", "7 broken", nullptr};
    int handle;
    {
        PrintCapture quiet;
        handle = Precomp_LoadSourceHandle("pc/h.cfg", defines);
    }
    // Handles start at 1, which leaves 0 free to mean that loading failed.
    ASSERT_GE(handle, 1);
    PrecompHandleToken token;
    ASSERT_TRUE(Precomp_ReadTokenHandle(handle, &token));
    EXPECT_STREQ(token.text, "value");
    ASSERT_TRUE(Precomp_ReadTokenHandle(handle, &token));
    EXPECT_EQ(token.type, LEX_STRING);
    // A token read through a handle holds the string without its quotes, unlike one from
    // Precomp_ReadToken.
    EXPECT_STREQ(token.text, "quoted text");
    ASSERT_TRUE(Precomp_ReadLineTokenHandle(handle, &token));
    EXPECT_FLOAT_EQ(token.floatValue, 2.5f);
    // "next" stands on the following line, so a read limited to the line returns false.
    EXPECT_FALSE(Precomp_ReadLineTokenHandle(handle, &token));
    char name[LEX_MAX_PATH];
    int line = -1;
    ASSERT_TRUE(Precomp_SourceFileAndLine(handle, name, &line));
    EXPECT_STREQ(name, "pc/h.cfg");
    EXPECT_EQ(line, 2);  // the lexer has read "next" on line 2

    PrintCapture capture;
    Precomp_ReportOpenSources();
    EXPECT_NE(capture.Text().find("Error: file pc/h.cfg still open in precompiler"), std::string::npos);
    EXPECT_TRUE(Precomp_FreeSourceHandle(handle));
    // The first call released the handle, so freeing it again and reading from it both fail.
    EXPECT_FALSE(Precomp_FreeSourceHandle(handle));
    EXPECT_FALSE(Precomp_ReadTokenHandle(handle, &token));
    // Valid handles run from 1 to 63, so 0 and 64 lie just outside the range at either end.
    EXPECT_FALSE(Precomp_FreeSourceHandle(0));
    EXPECT_FALSE(Precomp_FreeSourceHandle(64));
    EXPECT_EQ(Precomp_LoadSourceHandle("pc/missing.cfg", nullptr), 0);

    std::vector<int> handles;
    // Fills the table completely. The first handle can be 1 only if the handle used above was
    // really released.
    for (int i = 0; i < 63; i++)
    {
        int next = Precomp_LoadSourceHandle("pc/h.cfg", nullptr);
        ASSERT_NE(next, 0) << i;
        handles.push_back(next);
    }
    EXPECT_EQ(handles.front(), 1);
    EXPECT_EQ(handles.back(), 63);
    // With 63 sources open the next load returns 0 and takes no handle away from the others.
    EXPECT_EQ(Precomp_LoadSourceHandle("pc/h.cfg", nullptr), 0);
    // The table is shared by the whole process, so the handles are given back for the tests that
    // follow.
    for (int h : handles)
        EXPECT_TRUE(Precomp_FreeSourceHandle(h));
}
