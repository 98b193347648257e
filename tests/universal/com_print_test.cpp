// Printing: prefixes, the terminal, the redirect buffer and the console log.
#include "universal/com_print.h"

#include "tests/support/error_capture.h"
#include "tests/support/fs_install.h"
#include "universal/com_build.h"
#include "universal/dvar.h"
#include "universal/sys_services.h"
#include "filesystem/filesystem.h"

#include <gtest/gtest.h>

#include <regex>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>
#include <unistd.h>

namespace
{
// The flush callback is a plain function pointer without a context argument, so its record has to
// be global. Each entry is a copy of the text, which matters because the redirect reuses the same
// buffer after a flush. SetUp empties the list for each test.
std::vector<std::string> g_flushed;
void RecordFlush(char *buffer) { g_flushed.push_back(buffer); }

// Each test starts with the log, appending, developer prints and filtering switched off, and with
// a fresh home folder. The dvars outlive a single test, so both SetUp and TearDown set them back
// to 0.
class ComPrintTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The dvars must exist before SetDvar is called, because it fails on a name it cannot
        // find.
        TestCore_DeclarePrintDvars();
        SetDvar("logfile", 0);
        SetDvar("log_append", 0);
        SetDvar("developer", 0);
        SetDvar("com_filter_output", 0);
        ::testing::internal::CaptureStderr();
        Con_StartChannels();
        ::testing::internal::GetCapturedStderr();
        g_flushed.clear();

        home_ = TestFs_StartWithFreshHome("comprint");
        ASSERT_FALSE(home_.empty());
    }

    void TearDown() override
    {
        Com_StopPrintRedirect();
        // Closing the log here makes the next test open its own file in its own home folder
        // instead of writing on into this one.
        Com_CloseLogFile();
        SetDvar("logfile", 0);
        SetDvar("log_append", 0);
        SetDvar("developer", 0);
        SetDvar("com_filter_output", 0);
        std::remove(LogPath().c_str());
    }

    static void SetDvar(const char *name, int value)
    {
        const DvarRecord *dvar = Dvar_Lookup(name);
        // A failed ASSERT returns only from this helper, not from the test that called it, so the
        // test goes on with the old value.
        ASSERT_NE(dvar, nullptr) << name;
        // The assign call has to match the dvar's type, so callers can pass 0 or 1 for a switch
        // without knowing how it was declared.
        if (dvar->type == DVAR_TYPE_BOOL)
            Dvar_AssignBool(dvar, value != 0);
        else
            Dvar_AssignInt(dvar, value);
    }

    std::string LogPath() const { return home_ + "/main/console_mp.log"; }

    std::string ReadLog() const
    {
        // Binary mode keeps the bytes as they are for exact comparisons. When the file cannot be
        // opened nothing is copied and the result is an empty string.
        std::ifstream in(LogPath(), std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    bool LogExists() const { return access(LogPath().c_str(), F_OK) == 0; }

    // Runs the work and returns what it wrote to stderr. The test library allows only one stderr
    // capture at a time, so the work must not start another. Many tests also use this just to keep
    // expected output away from the test log.
    template <class F>
    static std::string Terminal(F &&work)
    {
        ::testing::internal::CaptureStderr();
        work();
        return ::testing::internal::GetCapturedStderr();
    }

    std::string home_;
};

TEST_F(ComPrintTest, WarningAndErrorPrefixesAreStrippedAtTheTerminalButKeptInARedirect)
{
    const struct
    {
        void (*print)(int, const char *, ...);
        // The text is passed as the format itself with no arguments after it, so a row must not
        // contain a percent sign.
        const char *format;
        const char *full;      // what a redirect receives
        // Only a colour code at the very start is removed: "^2green ^7white" keeps its ^7. A lone
        // ^ is no code and stays, while "^5" is nothing but a code and leaves an empty text. The
        // error print adds "Error: " unless the text already contains that word in any letter
        // case, even inside "Terror".
        const char *terminal;  // what the terminal shows
    } cases[] = {
        {Com_PrintWarningToChannel, "low ammo\n", "^3low ammo\n", "low ammo\n"},
        {Com_PrintErrorToChannel, "bad thing\n", "^1Error: bad thing\n", "Error: bad thing\n"},
        {Com_PrintErrorToChannel, "an ERROR here\n", "^1an ERROR here\n", "an ERROR here\n"},
        {Com_PrintErrorToChannel, "Terror\n", "^1Terror\n", "Terror\n"},
        {Com_PrintToChannel, "^2green ^7white\n", "^2green ^7white\n", "green ^7white\n"},
        {Com_PrintToChannel, "^", "^", "^"},
        {Com_PrintToChannel, "^5", "^5", ""},
    };
    for (const auto &c : cases)
    {
        EXPECT_EQ(Terminal([&] { c.print(CON_CHANNEL_SYSTEM, c.format); }), c.terminal) << c.format;

        char buffer[256];
        Com_StartPrintRedirect(buffer, sizeof(buffer), RecordFlush);
        std::string shown = Terminal([&] { c.print(CON_CHANNEL_SYSTEM, c.format); });
        EXPECT_EQ(shown, "") << "nothing reaches the terminal during a redirect";
        EXPECT_STREQ(buffer, c.full) << c.format;
        Com_StopPrintRedirect();
        // Stopping the redirect hands over what is still in the buffer, so a short text gives
        // exactly one flush. The list is then cleared so that the next row can expect one again.
        ASSERT_EQ(g_flushed.size(), 1u);
        EXPECT_EQ(g_flushed[0], c.full);
        g_flushed.clear();
    }
}

TEST_F(ComPrintTest, DeveloperPrintsNeedTheDeveloperDvar)
{
    EXPECT_EQ(Terminal([] { Com_PrintDeveloperToChannel(CON_CHANNEL_SYSTEM, "dev %d\n", 1); }), "");
    EXPECT_EQ(Terminal([] { Com_PrintDeveloperErrorToChannel(CON_CHANNEL_SYSTEM, "deverr\n"); }), "");
    SetDvar("developer", 2);
    EXPECT_EQ(Terminal([] { Com_PrintDeveloperToChannel(CON_CHANNEL_SYSTEM, "dev %d\n", 1); }), "dev 1\n");
    // A developer text is printed as text, never as a format.
    EXPECT_EQ(Terminal([] { Com_PrintDeveloperToChannel(CON_CHANNEL_SYSTEM, "%s", "100%s\n"); }), "100%s\n");
    // Unlike the ordinary error print, the developer one shows no "Error: " in front of the text.
    EXPECT_EQ(Terminal([] { Com_PrintDeveloperErrorToChannel(CON_CHANNEL_SYSTEM, "deverr\n"); }), "deverr\n");
}

TEST_F(ComPrintTest, LongTextIsCutTo4095CharactersPrefixIncluded)
{
    std::string longText(5000, 'a');
    // The buffer is larger than the text, so the cut seen below comes from the print itself and
    // not from the redirect.
    char buffer[8192];
    Com_StartPrintRedirect(buffer, sizeof(buffer), RecordFlush);
    Com_PrintToChannel(CON_CHANNEL_DONTFILTER, "%s", longText.c_str());
    EXPECT_EQ(std::string(buffer), std::string(4095, 'a'));
    // Prints are appended after the text already in the buffer, and two of 4095 characters would
    // both fit in 8192 bytes. Emptying it by hand lets the next check see the second print alone.
    buffer[0] = 0;
    Com_PrintWarningToChannel(CON_CHANNEL_DONTFILTER, "%s", longText.c_str());
    // The colour prefix counts towards the limit: 2 characters of prefix and 4093 of text make
    // 4095.
    EXPECT_EQ(std::string(buffer), "^3" + std::string(4093, 'a'));
    Com_StopPrintRedirect();
}

TEST_F(ComPrintTest, RedirectFlushesAFullBufferBeforeAppending)
{
    // 100 bytes hold 99 characters and the terminator. 90 are stored first, and 20 more would make
    // 110, so the 90 are flushed and the 20 start an empty buffer.
    char buffer[100];
    Com_StartPrintRedirect(buffer, sizeof(buffer), RecordFlush);
    EXPECT_STREQ(buffer, "");
    std::string ninety(90, 'n'), twenty(20, 't');
    Com_DispatchPrintText(CON_CHANNEL_DONTFILTER, ninety.c_str());
    EXPECT_TRUE(g_flushed.empty());
    Com_DispatchPrintText(CON_CHANNEL_DONTFILTER, twenty.c_str());
    ASSERT_EQ(g_flushed.size(), 1u);
    EXPECT_EQ(g_flushed[0], ninety);
    EXPECT_EQ(std::string(buffer), twenty);

    // Exactly filling the buffer (99 characters) does not flush.
    Com_DispatchPrintText(CON_CHANNEL_DONTFILTER, std::string(79, 'x').c_str());
    // The buffer held 20 characters, and 79 more make exactly 99.
    EXPECT_EQ(g_flushed.size(), 1u);
    // A text longer than the whole buffer is cut by the bounded append.
    Com_DispatchPrintText(CON_CHANNEL_DONTFILTER, std::string(150, 'z').c_str());
    // The 99 waiting characters go out first. The 150 new ones do not fit even an empty buffer, so
    // 99 are kept and the other 51 are lost.
    ASSERT_EQ(g_flushed.size(), 2u);
    EXPECT_EQ(std::string(buffer), std::string(99, 'z'));

    // Log-only text goes nowhere while redirected.
    Com_DispatchPrintText(CON_CHANNEL_LOGFILEONLY, "hidden");
    EXPECT_EQ(std::string(buffer), std::string(99, 'z'));

    Com_StopPrintRedirect();
    ASSERT_EQ(g_flushed.size(), 3u);
    EXPECT_EQ(g_flushed[2], std::string(99, 'z'));
    // After the redirect the terminal gets the text again.
    EXPECT_EQ(Terminal([] { Com_PrintToChannel(CON_CHANNEL_DONTFILTER, "back\n"); }), "back\n");
}

TEST_F(ComPrintTest, RedirectNeedsAllThreeArguments)
{
    char buffer[32] = "keep";
    // Each of the three calls lacks a different argument and is ignored as a whole. A redirect
    // that had started would have emptied the buffer, so "keep" shows that none did, and the later
    // stop has nothing to flush.
    Com_StartPrintRedirect(buffer, sizeof(buffer), nullptr);
    Com_StartPrintRedirect(nullptr, sizeof(buffer), RecordFlush);
    Com_StartPrintRedirect(buffer, 0, RecordFlush);
    EXPECT_STREQ(buffer, "keep");
    EXPECT_EQ(Terminal([] { Com_PrintToChannel(CON_CHANNEL_DONTFILTER, "seen\n"); }), "seen\n");
    Com_StopPrintRedirect();
    EXPECT_TRUE(g_flushed.empty());
}

TEST_F(ComPrintTest, FilterOutputAppliesTheConsoleFilterToTheTerminal)
{
    // Closes all channels for the console destination. This has no effect on the terminal until
    // com_filter_output is set, and even then CON_CHANNEL_DONTFILTER still gets through.
    Terminal([] { Con_ApplyChannelList(CON_DEST_CONSOLE, "*", false); });
    // Filtering is off: everything shows.
    EXPECT_EQ(Terminal([] { Com_PrintToChannel(CON_CHANNEL_AI, "ai\n"); }), "ai\n");
    SetDvar("com_filter_output", 1);
    EXPECT_EQ(Terminal([] { Com_PrintToChannel(CON_CHANNEL_AI, "ai\n"); }), "");
    EXPECT_EQ(Terminal([] { Com_PrintToChannel(CON_CHANNEL_DONTFILTER, "plain\n"); }), "plain\n");
    Terminal([] { Con_ApplyChannelList(CON_DEST_CONSOLE, "ai", true); });
    EXPECT_EQ(Terminal([] { Com_PrintToChannel(CON_CHANNEL_AI, "ai\n"); }), "ai\n");
}

TEST_F(ComPrintTest, LogIsCreatedOnlyWhileLogfileIsSetAndStartsWithItsHeader)
{
    Terminal([] { Com_PrintToChannel(CON_CHANNEL_DONTFILTER, "before\n"); });
    EXPECT_FALSE(LogExists());
    EXPECT_FALSE(Com_IsLogFileOpen());

    SetDvar("logfile", 1);
    std::string shown = Terminal([] { Com_PrintToChannel(CON_CHANNEL_DONTFILTER, "first line\n"); });
    EXPECT_TRUE(Com_IsLogFileOpen());
    // The terminal gets the line before the log opens and prints its header.
    EXPECT_EQ(shown.rfind("first line\nBuild ", 0), 0u) << shown;
    // With logfile at 1 the text may still be waiting in memory, so the file is closed before it
    // is read. The test with logfile at 2 can read it while it is open.
    Com_CloseLogFile();
    EXPECT_FALSE(Com_IsLogFileOpen());

    std::string log = ReadLog();
    // The build line, then the local time as asctime writes it (with its
    // own line break), then the print's line break.
    const std::regex head(
        "^Build 1144 BUILD 241023 CL\\(Wed Feb 11 12:46:58 2009\\)\n"
        "logfile opened on [A-Z][a-z]{2} [A-Z][a-z]{2} [ 0-9][0-9] [0-9]{2}:[0-9]{2}:[0-9]{2} [0-9]{4}\n\n");
    EXPECT_TRUE(std::regex_search(log, head)) << log;
    EXPECT_EQ(log.find("before"), std::string::npos);
    EXPECT_NE(log.find("\n\nfirst line\n"), std::string::npos) << log;
}

TEST_F(ComPrintTest, ChannelsSixAndSevenSplitTheLogFromTheTerminal)
{
    SetDvar("logfile", 2);
    std::string shown = Terminal([] {
        Com_PrintToChannel(CON_CHANNEL_LOGFILEONLY, "only in the log\n");
        Com_PrintToChannel(CON_CHANNEL_CONSOLEONLY, "only on the terminal\n");
        Com_PrintWarningToChannel(CON_CHANNEL_SYSTEM, "yellow\n");
    });
    // The log opens during these prints and shows its header on the terminal too, so the checks
    // search for parts instead of comparing the whole output.
    EXPECT_EQ(shown.find("only in the log"), std::string::npos);
    EXPECT_NE(shown.find("only on the terminal\n"), std::string::npos);
    EXPECT_NE(shown.find("yellow\n"), std::string::npos);

    // logfile 2 flushes every line: the file is complete while still open.
    std::string log = ReadLog();
    EXPECT_NE(log.find("only in the log\n"), std::string::npos);
    EXPECT_EQ(log.find("only on the terminal"), std::string::npos);
    EXPECT_NE(log.find("yellow\n"), std::string::npos);
    // The leading colour code of the warning is removed in the log as well as on the terminal.
    EXPECT_EQ(log.find("^3"), std::string::npos);
}

TEST_F(ComPrintTest, LogAppendKeepsTheOldContents)
{
    SetDvar("logfile", 1);
    Terminal([] { Com_PrintToChannel(CON_CHANNEL_LOGFILEONLY, "old run\n"); });
    Com_CloseLogFile();

    SetDvar("log_append", 1);
    Terminal([] { Com_PrintToChannel(CON_CHANNEL_LOGFILEONLY, "new run\n"); });
    Com_CloseLogFile();
    std::string log = ReadLog();
    size_t old = log.find("old run\n");
    // The search starts at index 1 to pass over the header at the very start of the file, so it
    // finds the header of the second run. Its position separates the old text from the new.
    size_t second = log.find("Build ", 1);
    ASSERT_NE(old, std::string::npos) << log;
    ASSERT_NE(second, std::string::npos) << log;
    EXPECT_LT(old, second);
    EXPECT_GT(log.find("new run\n"), second);

    // Without log_append the log is truncated.
    SetDvar("log_append", 0);
    Terminal([] { Com_PrintToChannel(CON_CHANNEL_LOGFILEONLY, "third run\n"); });
    Com_CloseLogFile();
    log = ReadLog();
    EXPECT_EQ(log.find("old run"), std::string::npos);
    EXPECT_NE(log.find("third run\n"), std::string::npos);
}

TEST_F(ComPrintTest, LogThatCannotOpenIsRetriedAtTheNextLine)
{
    SetDvar("logfile", 1);
    // The game folder is a plain file: the log cannot be created.
    std::string folder = home_ + "/main";
    FILE *blocker = std::fopen(folder.c_str(), "w");
    // Opening for writing fails on a folder, so this also shows that nothing has created "main" as
    // a folder yet.
    ASSERT_NE(blocker, nullptr);
    std::fclose(blocker);
    EXPECT_EQ(Terminal([] { Com_PrintToChannel(CON_CHANNEL_DONTFILTER, "lost\n"); }).find("lost\n") !=
                  std::string::npos,
              true);
    EXPECT_FALSE(Com_IsLogFileOpen());

    // With the plain file gone, the next print can create the folder and the log. The line printed
    // while the log could not open is not kept for later, so "lost" never reaches it.
    std::remove(folder.c_str());
    Terminal([] { Com_PrintToChannel(CON_CHANNEL_DONTFILTER, "kept\n"); });
    EXPECT_TRUE(Com_IsLogFileOpen());
    Com_CloseLogFile();
    std::string log = ReadLog();
    EXPECT_EQ(log.find("lost"), std::string::npos);
    EXPECT_NE(log.find("kept\n"), std::string::npos);
}

TEST_F(ComPrintTest, InfoPairsArePaddedToTwentyColumns)
{
    // The key is padded to 20 columns: sv_hostname has 11 characters and gets 9 blanks, g_gametype
    // has 10 and gets 10.
    EXPECT_EQ(Terminal([] { Info_PrintPairs("\\sv_hostname\\My Server\\g_gametype\\tdm"); }),
              "sv_hostname         My Server\n"
              "g_gametype          tdm\n");
    EXPECT_EQ(Terminal([] { Info_PrintPairs("\\a\\1\\dangling"); }), "a                   1\n"
                                                                     "dangling            MISSING VALUE\n");
    std::string longKey(25, 'k');
    // A key of 20 or more characters gets no padding and no separator either, so the value follows
    // the 25 k's directly.
    EXPECT_EQ(Terminal([&] { Info_PrintPairs(("\\" + longKey + "\\v").c_str()); }), longKey + "v\n");
    // Parts beyond 511 characters are cut, and the next pair still reads.
    std::string huge(700, 'h');
    EXPECT_EQ(Terminal([&] { Info_PrintPairs(("\\key\\" + huge + "\\k2\\v2").c_str()); }),
              "key                 " + std::string(511, 'h') + "\nk2                  v2\n");
    EXPECT_EQ(Terminal([] { Info_PrintPairs(""); }), "");
}

TEST(ComPrintHelpers, AppendCommandTokenQuotesWhenNeeded)
{
    const struct
    {
        const char *token;
        bool quote;
        // This is the index at which writing must stop. With 5, the quote and "two " use up the
        // room and the closing quote is dropped. With 0 nothing is written. The empty token gets
        // quotes because it would otherwise vanish from the command.
        int room;
        const char *expected;
    } cases[] = {
        {"say", true, 64, "say"},
        {"two words", true, 64, "\"two words\""},
        {"", true, 64, "\"\""},
        {"tab\there", true, 64, "\"tab\there\""},
        {"caf\xc3\xa9", true, 64, "\"caf\xc3\xa9\""},
        {"two words", false, 64, "two words"},
        {"two words", true, 5, "\"two "},  // cut: no closing quote
        {"ab", true, 0, ""},
    };
    for (const auto &c : cases)
    {
        char buffer[80];
        // The filler makes a stray write visible: the byte just after the returned position must
        // still be '#'. The buffer is larger than the biggest room, so that byte always exists.
        std::memset(buffer, '#', sizeof(buffer));
        int end = c.room;
        int position = Com_AppendCommandToken(c.token, buffer, 0, end, c.quote);
        EXPECT_EQ(std::string(buffer, position), c.expected) << c.token;
        EXPECT_EQ(buffer[position], '#') << "no terminator is written";
    }
    // Appends at the given position.
    char buffer[32] = "rcon ";
    // Position 5 is the length of "rcon ", and the end of 31 keeps the last of the 32 bytes free
    // for the terminator, which the caller has to write.
    int position = Com_AppendCommandToken("map mp_x", buffer, 5, 31, true);
    buffer[position] = 0;
    EXPECT_STREQ(buffer, "rcon \"map mp_x\"");
}

TEST(ComPrintHelpers, FormatFloatAlwaysTerminates)
{
    char buffer[8];
    EXPECT_EQ(Com_FormatFloat(3.14159f, buffer, sizeof(buffer), 2), 4);
    EXPECT_STREQ(buffer, "3.14");
    // The result is the length of the whole number, "123456.5" with 8 characters, although only 4
    // and the terminator fit in 5 bytes. A result not below the size therefore means the text was
    // cut.
    EXPECT_EQ(Com_FormatFloat(123456.5f, buffer, 5, 1), 8);
    EXPECT_STREQ(buffer, "1234");
}

// The high start value puts the first call well over 1000 past a last dot time near zero, so the
// first dot is due at once.
int g_dotClock = 1 << 29;
// The time source is a plain function, so the clock is a global that the test moves by hand
// instead of waiting.
int DotClock() { return g_dotClock; }

TEST_F(ComPrintTest, ProgressDotNeedsMoreThanASecondBetweenDots)
{
    Sys_SetTimeSource(DotClock);
    EXPECT_EQ(Terminal([] { Com_PrintProgressDot(); }), ".");
    g_dotClock += 1000;
    EXPECT_EQ(Terminal([] { Com_PrintProgressDot(); }), "");
    // A refused call does not restart the wait. The time is now 1001 after the first dot, although
    // only 1 after the call that printed nothing.
    g_dotClock += 1;
    EXPECT_EQ(Terminal([] { Com_PrintProgressDot(); }), ".");
    // Takes the hand-moved clock out again, since later tests in this process would otherwise see
    // time standing still.
    Sys_SetTimeSource(nullptr);
}
}  // namespace
