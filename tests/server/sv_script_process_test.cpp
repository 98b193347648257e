// The real program started on a map whose archive holds a game-type script
// and the map's own script: the level start compiles both, their main
// functions run as level threads, the map script prints through a built-in,
// and the script usage dump shows its thread waiting.
#include "tools/writers/bsp_writer.h"
#include "tests/support/fs_test_base.h"
#include "tests/support/game_install.h"
#include "tests/support/server_process.h"

#include <gtest/gtest.h>

#include <string>
#include <unistd.h>

namespace
{
const char *const GAMETYPE_SCRIPT = "main()\n"
                                    "{\n"
                                    "    println(\"game type main of \", getgametypename());\n"
                                    "}\n"
                                    "\n"
                                    "getgametypename()\n"
                                    "{\n"
                                    "    return \"tdm\";\n"
                                    "}\n";

const char *const MAP_SCRIPT = "main()\n"
                               "{\n"
                               "    println(\"map script \", 6 * 7);\n"
                               "    wait 1000;\n"
                               "    println(\"never printed\");\n"
                               "}\n";
}  // namespace

TEST(ScriptProcessTest, TheMapScriptRunsPrintsAndWaits)
{
    const std::string base = MakeTempFolder("scrprocbase");
    const std::string home = MakeTempFolder("scrprochome");
    ASSERT_TRUE(TestGame_WriteMapBase(base, {{"maps/mp/mp_scripted.mapbsp", TestBsp_BoxRoomFileText()},
                                             {"maps/mp/gametypes/tdm.gsc", GAMETYPE_SCRIPT},
                                             {"maps/mp/mp_scripted.gsc", MAP_SCRIPT}}));
    const std::string port = TestProcess_FreeUdpPort();

    ServerProcess server({"+set", "fs_basepath", base, "+set", "dedicated",        "1", "+set", "net_port",   port,
                          "+set", "developer",   "1",  "+set", "developer_script", "1", "+set", "g_gametype", "tdm",
                          "+set", "useFastFile", "0",  "+map", "mp_scripted"},
                         home);
    ASSERT_TRUE(server.WaitForStderr("game type main of tdm\n", 20000)) << server.Stderr();
    ASSERT_TRUE(server.WaitForStderr("map script 42\n", 20000)) << server.Stderr();
    // The map start is complete once its closing rule is printed.
    ASSERT_TRUE(server.WaitForStderr("-----------------------------------\n", 20000)) << server.Stderr();

    server.Send("scriptUsage\n");
    // The map script's thread is the one thread waiting: the dump names the
    // file, the line and the text of its wait.
    ASSERT_TRUE(server.WaitForStderr("count: 1, var usage: ", 20000)) << server.Stderr();
    ASSERT_TRUE(server.WaitForStderr("(file 'maps/mp/mp_scripted.gsc', line 4)\n    wait 1000;\n", 20000))
        << server.Stderr();
    const std::string printed = server.Stderr();
    EXPECT_EQ(printed.find("count: 2"), std::string::npos) << printed;
    EXPECT_EQ(printed.find("never printed"), std::string::npos) << printed;
    EXPECT_EQ(printed.find("script compile error"), std::string::npos) << printed;

    server.Send("quit\n");
    EXPECT_EQ(server.Wait(20000), 0) << server.Stderr();
    RemoveTree(base);
    RemoveTree(home);
}
