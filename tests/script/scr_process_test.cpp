// The real program started on a map whose script never waits, or exhausts
// what the script engine has room for: the thread ends with the loop
// warning, or the map ends with a drop error, and the server goes on
// answering its console and quits cleanly.
#include "tools/writers/bsp_writer.h"
#include "tests/support/fs_test_base.h"
#include "tests/support/game_install.h"
#include "tests/support/server_process.h"

#include <gtest/gtest.h>

#include <string>
#include <unistd.h>
#include <vector>

namespace
{
const char *const MAP = "mp_scriptlimits";

::testing::AssertionResult QuitsCleanly(ServerProcess &server)
{
    server.Send("quit\n");
    const int status = server.Wait(20000);
    if (status != 0)
        return ::testing::AssertionFailure() << "quit ended with " << status << "\n" << server.Stderr();
    return ::testing::AssertionSuccess();
}

// Starts the server on a box-room map with the map script and the extra
// archive members (beside what the game's start reads), waits for each text in order on standard error, then
// checks that the console still answers and that quit ends the program with
// status 0.
::testing::AssertionResult TheServerGoesOn(const std::string &mapScript, const std::vector<std::string> &expected,
                                           std::vector<ZipTestMember> extra = {})
{
    const std::string base = MakeTempFolder("scrlimitbase");
    const std::string home = MakeTempFolder("scrlimithome");
    extra.push_back({std::string("maps/mp/") + MAP + ".mapbsp", TestBsp_BoxRoomFileText()});
    extra.push_back({"maps/mp/gametypes/tdm.gsc", "main()\n{\n}\n"});
    extra.push_back({std::string("maps/mp/") + MAP + ".gsc", mapScript});
    ::testing::AssertionResult result = ::testing::AssertionSuccess();
    if (!TestGame_WriteMapBase(base, extra))
        result = ::testing::AssertionFailure() << "cannot write the installation";
    else
    {
        const std::string port = TestProcess_FreeUdpPort();
        ServerProcess server({"+set",     "fs_basepath", base,          "+set",      "dedicated", "1",    "+set",
                              "net_port", port,          "+set",        "developer", "0",         "+set", "g_gametype",
                              "tdm",      "+set",        "useFastFile", "0",         "+map",      MAP},
                             home);
        for (const std::string &text : expected)
        {
            if (!server.WaitForStderr(text, 60000))
            {
                result = ::testing::AssertionFailure() << "never printed: " << text << "\n" << server.Stderr();
                break;
            }
        }
        if (result)
        {
            server.Send("cmdlist\n");
            if (!server.WaitForStderr(" commands\n", 20000))
                result = ::testing::AssertionFailure() << "the console does not answer\n" << server.Stderr();
        }
        if (result)
            result = QuitsCleanly(server);
    }
    RemoveTree(base);
    RemoveTree(home);
    return result;
}

std::string DropError(const std::string &message) { return "********************\nERROR: " + message; }

// A map script whose compile runs out of script strings ends the map; what
// the abandoned compile took goes back, so that the next map starts (once
// every map start failed with the same error until the program restarted).
const char *const NEXT_MAP_SCRIPT = "main()\n{\n    println(\"the next map runs its script\");\n}\n";

::testing::AssertionResult TheNextMapStartsAfter(const std::string &hostileScript, const std::string &hostileError,
                                                 const std::string &nextScript = NEXT_MAP_SCRIPT)
{
    const std::string base = MakeTempFolder("scrstrbase");
    const std::string home = MakeTempFolder("scrstrhome");
    const std::vector<ZipTestMember> members = {
        {std::string("maps/mp/") + MAP + ".mapbsp", TestBsp_BoxRoomFileText()},
        {std::string("maps/mp/") + MAP + ".gsc", hostileScript},
        {"maps/mp/mp_scriptnext.mapbsp", TestBsp_BoxRoomFileText()},
        {"maps/mp/mp_scriptnext.gsc", nextScript},
        {"maps/mp/gametypes/tdm.gsc", "main()\n{\n}\n"},
    };
    ::testing::AssertionResult result = ::testing::AssertionSuccess();
    if (!TestGame_WriteMapBase(base, members))
        result = ::testing::AssertionFailure() << "cannot write the installation";
    else
    {
        const std::string port = TestProcess_FreeUdpPort();
        ServerProcess server({"+set", "fs_basepath",      base, "+set", "dedicated",  "1",
                              "+set", "net_port",         port, "+set", "developer",  "1",
                              "+set", "developer_script", "1",  "+set", "g_gametype", "tdm",
                              "+set", "useFastFile",      "0",  "+map", MAP},
                             home);
        if (!server.WaitForStderr(hostileError, 60000))
            result = ::testing::AssertionFailure() << "the map did not end\n" << server.Stderr();
        // Twice: the hostile map again, then the next one (an error clears
        // the commands that wait behind the one that raised it).
        const std::string started = "the next map runs its script\n";
        for (int attempt = 1; result && attempt <= 2; attempt++)
        {
            server.Send(std::string("map ") + MAP + "\n");
            if (!server.WaitForStderrCount(hostileError, attempt + 1))
            {
                result = ::testing::AssertionFailure() << "the hostile map did not end as before\n" << server.Stderr();
                break;
            }
            server.Send("map mp_scriptnext\n");
            if (!server.WaitForStderrCount(started, attempt))
                result = ::testing::AssertionFailure() << "the next map did not start\n" << server.Stderr();
        }
        if (result)
            result = QuitsCleanly(server);
    }
    RemoveTree(base);
    RemoveTree(home);
    return result;
}
}  // namespace

// A function storing count string constants "<prefix>0", "<prefix>1", ...
std::string Constants(const std::string &function, const std::string &prefix, int count)
{
    std::string text = function + "()\n{\n";
    for (int i = 0; i < count; i++)
        text += "    level.s = \"" + prefix + std::to_string(i) + "\";\n";
    return text + "}\n";
}

TEST(ScriptLimitsProcessTest, ACompileOutOfScriptStringsGivesThemBack)
{
    const std::string exhausted = DropError("\025exceeded maximum number of script strings\n");
    EXPECT_TRUE(TheNextMapStartsAfter(Constants("main", "c", 30000), exhausted));
    std::string functions = "main()\n{\n}\n";
    for (int i = 0; i < 30000; i++)
        functions += "f" + std::to_string(i) + "()\n{\n}\n";
    EXPECT_TRUE(TheNextMapStartsAfter(functions, exhausted));
}

// An error in the first function abandons the compile with 14,000 string
// constants of the next function not compiled yet: they go back, so that
// a next map holding 14,000 constants of its own finds room for them.
TEST(ScriptLimitsProcessTest, ACompileErrorGivesBackTheStringsNotCompiledYet)
{
    EXPECT_TRUE(TheNextMapStartsAfter("main()\n{\n    y = x;\n}\n\n" + Constants("f", "a", 14000),
                                      DropError("\025 Server script compile error\nuninitialised variable 'x'\n"),
                                      NEXT_MAP_SCRIPT + Constants("g", "b", 14000)));
}

// The level's settling frames still count as loading: the guard warns and
// ends the thread.
TEST(ScriptLimitsProcessTest, ALoopThatNeverWaitsEndsItsThreadWhileTheLevelLoads)
{
    EXPECT_TRUE(TheServerGoesOn("main()\n{\n    level thread s();\n}\n\ns()\n{\n    wait 0.05;\n    for (;;)\n    {\n"
                                "        x = 1;\n    }\n}\n",
                                {"script runtime warning: potential infinite loop in script.\n"}));
}

TEST(ScriptLimitsProcessTest, RunningOutOfScriptStringsEndsTheMap)
{
    EXPECT_TRUE(TheServerGoesOn("main()\n{\n    for (i = 0; i < 30000; i++)\n        level.s[i] = \"s\" + i;\n}\n",
                                {DropError("\025exceeded maximum number of script strings\n")}));
}

TEST(ScriptLimitsProcessTest, RunningOutOfMemoryForWaitingThreadsEndsTheMap)
{
    EXPECT_TRUE(TheServerGoesOn("main()\n{\n    for (i = 0; i < 40000; i++)\n        level thread w();\n}\n\nw()\n{\n"
                                "    wait 1000;\n}\n",
                                {"failed memory allocation for script usage: ",
                                 DropError("\025script runtime error\n(see console for details)\n"
                                           "failed memory allocation for script usage\n")}));
}

// Each element holds one more reference to the level object than its 16-bit
// count can keep.
TEST(ScriptLimitsProcessTest, RunningOutOfReferencesToAnObjectEndsTheMap)
{
    EXPECT_TRUE(TheServerGoesOn("main()\n{\n    for (i = 0; i < 70000; i++)\n        level.a[i] = level;\n}\n",
                                {DropError("\025script runtime error\n(see console for details)\n"
                                           "exceeded maximum number of script object references\n")}));
}

// 150 functions of 1,000 stores of a 32-bit constant to a level field: far
// more than the 1 MB program buffer holds.
TEST(ScriptLimitsProcessTest, AProgramOverItsBufferEndsTheMap)
{
    std::string text;
    for (int f = 0; f < 150; f++)
    {
        text += "f" + std::to_string(f) + "()\n{\n";
        for (int i = 0; i < 1000; i++)
            text += "    level.a" + std::to_string(i) + " = 123456;\n";
        text += "}\n\n";
    }
    EXPECT_TRUE(TheServerGoesOn(text + "main()\n{\n}\n", {DropError("Scr_AllocScriptBytes: "),
                                                          "do not fit in the full arena 'Scr_BeginLoadScripts'"}));
}

// 50,000 nested blocks are refused before they can exhaust the call stack.
TEST(ScriptLimitsProcessTest, AnAnimTreeNestedTooDeeplyEndsTheMap)
{
    constexpr int DEPTH = 50000;
    std::string tree;
    for (int i = 0; i < DEPTH; i++)
        tree += i % 2 ? "b\n{\n" : "a\n{\n";
    tree += "leaf\n";
    for (int i = 0; i < DEPTH; i++)
        tree += "}\n";
    EXPECT_TRUE(TheServerGoesOn("#using_animtree(\"deep\");\n\nmain()\n{\n    x = %a;\n}\n",
                                {"script compile error\nblocks nested too deeply\n"}, {{"animtrees/deep.atr", tree}}));
}

// 200 blocks of 200 blocks, all kept (forceload), need more objects than
// the variable table has.
TEST(ScriptLimitsProcessTest, AnAnimTreeOfTooManyBlocksEndsTheMap)
{
    constexpr int WIDTH = 200;
    std::string tree;
    for (int i = 0; i < WIDTH; i++)
    {
        tree += "a" + std::to_string(i) + " : forceload\n{\n";
        for (int j = 0; j < WIDTH; j++)
            tree += "b" + std::to_string(j) + "\n{\nleaf\n}\n";
        tree += "}\n";
    }
    EXPECT_TRUE(TheServerGoesOn("#using_animtree(\"wide\");\n\nmain()\n{\n    x = %a0;\n}\n",
                                {DropError("exceeded maximum number of script variables")},
                                {{"animtrees/wide.atr", tree}}));
}
