// Splitting the command line into start-up lines and applying its sets.
#include "universal/cmd.h"
#include "universal/com_startup.h"
#include "universal/dvar.h"

#include <gtest/gtest.h>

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
