// The real program with the console log on: the log outlives the map start's
// file-system restart, and password dvars never show their values in the log
// or on the console, while the passwords themselves go on working.
#include "tools/writers/bsp_writer.h"
#include "tests/support/fs_test_base.h"
#include "tests/support/game_install.h"
#include "tests/support/server_process.h"
#include "tests/support/test_client.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <unistd.h>

namespace
{
// Every rcon answer text that arrives within the wait, joined.
std::string LogProcess_Rcon(TestClient *client, const std::string &line)
{
    std::string joined;
    std::string reply;
    if (!client->Peer().SendOutOfBandText(line))
        return joined;
    while (client->Peer().ReceiveOutOfBandText(&reply, 1500))
        joined += reply;
    return joined;
}
}  // namespace

TEST(LogProcessTest, TheLogOutlivesTheMapStartAndPasswordsStayHidden)
{
    const std::string base = MakeTempFolder("logprocbase");
    const std::string home = MakeTempFolder("logprochome");
    ASSERT_TRUE(TestGame_WriteMapBase(base, {{"maps/mp/mp_logged.mapbsp", TestBsp_BoxRoomFileText()}}));
    const std::string port = TestProcess_FreeUdpPort();

    ServerProcess server({"+set", "fs_basepath", base,         "+set", "useFastFile",   "0",
                          "+set", "dedicated",   "1",          "+set", "net_port",      port,
                          "+set", "logfile",     "2",          "+set", "rcon_password", "Xyzzy1first",
                          "+set", "g_password",  "Xyzzy2game", "+map", "mp_logged"},
                         home);
    ASSERT_TRUE(server.WaitForStderr("-----------------------------------\n", 20000)) << server.Stderr();
    const int opened = ServerProcess_OpenedPort(server.Stderr());
    ASSERT_NE(opened, 0) << server.Stderr();

    // The console's own echoes: a bare name, set and reset, the listings.
    server.Send("rcon_password\nseta sv_privatePassword Xyzzy3private\nsv_privatePassword\n"
                "dvarlist password\ndvardump\nreset g_password\nset console_after_map 1\nconsole_after_map\n");
    ASSERT_TRUE(server.WaitForStderr("\"console_after_map\" is:", 10000)) << server.Stderr() << "\nSTDOUT:\n"
                                                                          << server.Stdout();

    // Through the remote console: change the password, and the new one works.
    TestClient client(static_cast<uint16_t>(opened), 2468);
    std::string answer = LogProcess_Rcon(&client, "rcon Xyzzy1first set rcon_password Xyzzy4second");
    EXPECT_EQ(answer.rfind("print\n", 0), 0u) << answer;
    usleep(600 * 1000);
    answer = LogProcess_Rcon(&client, "rcon Xyzzy4second dvarlist rcon_");
    EXPECT_NE(answer.find("rcon_password \"********\""), std::string::npos) << answer;

    server.Send("quit\n");
    EXPECT_EQ(server.Wait(20000), 0) << server.Stderr();

    const std::string printed = server.Stdout() + server.Stderr();
    EXPECT_NE(printed.find("\"rcon_password\" is: \"********^7\""), std::string::npos) << printed;
    EXPECT_NE(printed.find("\"sv_privatePassword\" is: \"********^7\""), std::string::npos);
    const std::string log = ReadWholeFile(home + "/.zerura/main/console_mp.log");
    ASSERT_NE(log, "") << "no console_mp.log under " << home;
    // Lines from before the map start, after it, and from the shutdown.
    EXPECT_NE(log.find("logfile opened on"), std::string::npos);
    EXPECT_NE(log.find("Server: mp_logged"), std::string::npos);
    EXPECT_NE(log.find("console_after_map"), std::string::npos) << log;
    EXPECT_NE(log.find("Rcon from "), std::string::npos);
    EXPECT_NE(log.find("----- Server Shutdown -----"), std::string::npos);
    EXPECT_NE(log.find("dvar set rcon_password ********"), std::string::npos);
    for (const std::string &where : {log, printed})
    {
        EXPECT_EQ(where.find("Xyzzy"), std::string::npos) << where.substr(where.find("Xyzzy") - 200, 400);
    }
    RemoveTree(base);
    RemoveTree(home);
}
