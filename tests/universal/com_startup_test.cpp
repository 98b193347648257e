// Splitting the command line into start-up lines and applying its sets.
#include "universal/cmd.h"
#include "universal/com_startup.h"
#include "universal/com_print.h"
#include "universal/com_string.h"
#include "universal/dvar.h"
#include "universal/sys_main.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace
{
std::vector<std::string> SplitLines(std::string text)
{
    static std::string storage;
    storage = text;
    Com_SplitCommandLine(storage.data());
    std::vector<std::string> lines;
    for (int i = 0; i < Com_StartupLineCount(); i++)
        lines.push_back(Com_StartupLine(i));
    return lines;
}
}  // namespace

TEST(Startup, CommandLineSplitsAtPlusAndLineBreaks)
{
    EXPECT_EQ(SplitLines("+set sv_maxclients 16 +map mp_x"),
              (std::vector<std::string>{"", "set sv_maxclients 16 ", "map mp_x"}));
    EXPECT_EQ(SplitLines(""), (std::vector<std::string>{""}));
    EXPECT_EQ(SplitLines("a\nb+c"), (std::vector<std::string>{"a", "b", "c"}));

    // 40 '+' parts: 32 lines, the last keeping the rest with its '+' signs.
    std::string many;
    for (int i = 0; i < 40; i++)
        many += "+l" + std::to_string(i);
    std::vector<std::string> lines = SplitLines(many);
    ASSERT_EQ(lines.size(), 32u);
    EXPECT_EQ(lines[0], "");
    EXPECT_EQ(lines[30], "l29");
    EXPECT_EQ(lines[31], "l30+l31+l32+l33+l34+l35+l36+l37+l38+l39");
}

TEST(Startup, StartupSetsApplyAllOrByName)
{
    Cmd_Startup();
    static std::string storage;
    storage = "+set startup_a 1 +seta startup_b two +map mp_x +SET startup_c 3";
    Com_SplitCommandLine(storage.data());

    Com_ApplyStartupSets("startup_b");
    EXPECT_EQ(Dvar_Lookup("startup_a"), nullptr);
    ASSERT_NE(Dvar_Lookup("startup_b"), nullptr);
    EXPECT_STREQ(Dvar_LookupString("startup_b"), "two");
    EXPECT_TRUE(Dvar_Lookup("startup_b")->flags & DVAR_FLAG_ARCHIVE);

    Com_ApplyStartupSets(nullptr);
    EXPECT_STREQ(Dvar_LookupString("startup_a"), "1");
    EXPECT_STREQ(Dvar_LookupString("startup_c"), "3");
}

TEST(Startup, SafeModeLineIsTakenOnce)
{
    static std::string storage;
    storage = "+set x 1 +safe +map mp_x";
    Com_SplitCommandLine(storage.data());
    EXPECT_TRUE(Com_CheckStartupSafeMode());
    EXPECT_STREQ(Com_StartupLine(2), "");
    EXPECT_FALSE(Com_CheckStartupSafeMode());
}

TEST(Startup, DedicatedZeroIsForcedToTwoAndLocked)
{
    Dvar_AssignTextByName("dedicated", "0");
    Com_DeclareCommonDvars();
    EXPECT_EQ(com_dedicated->current.integer, 2);
    EXPECT_TRUE(com_dedicated->flags & DVAR_FLAG_READ_ONLY);
}

// An address holding "//" reaches its dvar whole: from the shell's arguments
// (which arrive unquoted) through the joined command line and its start-up
// lines, and from a remote console line rebuilt from its arguments and run
// through the command buffer.
TEST(Startup, ValuesHoldingTwoSlashesArriveWhole)
{
    Cmd_Startup();
    const char *arguments[] = {"ironmarch_mp", "+set",          "startup_url", "http://www.example.com/maps/",
                               "+set",         "startup_plain", "two",         "words"};
    char *joined = Sys_JoinCommandLine(8, const_cast<char **>(arguments));
    static std::string storage;
    storage = joined;
    std::free(joined);
    Com_SplitCommandLine(storage.data());
    Com_ApplyStartupSets(nullptr);
    EXPECT_STREQ(Dvar_LookupString("startup_url"), "http://www.example.com/maps/");
    EXPECT_STREQ(Dvar_LookupString("startup_plain"), "two words");

    // The remote console's packet line, its command rebuilt from arguments 2
    // and up with quoting where needed, then run from the buffer.
    for (const char *value : {"http://host/a", "a/*b", "ftp://x"})
    {
        SCOPED_TRACE(value);
        Cmd_PushServerTokens(Com_FormatTemp("rcon secret set rcon_url \"%s\"", value));
        char line[1024];
        int position = 0;
        for (int i = 2; i < Cmd_ServerArgumentCount(); i++)
        {
            position = Com_AppendCommandToken(Cmd_ServerArgument(i), line, position, sizeof(line), true);
            line[position++] = ' ';
        }
        line[position] = 0;
        Cmd_PopServerTokens();
        Cbuf_AddText(0, Com_FormatTemp("%s\n", line));
        Cbuf_RunBuffer(0);
        EXPECT_STREQ(Dvar_LookupString("rcon_url"), value);
    }
    // A comment after a quoted value still goes.
    Cbuf_AddText(0, "set rcon_url \"http://a/\" // the map server\n");
    Cbuf_RunBuffer(0);
    EXPECT_STREQ(Dvar_LookupString("rcon_url"), "http://a/");
}
