// The real program started on a map from its command line, on a base folder
// made here, and a client in this process: status and information answers
// name the map, the client connects and decodes the game state it is sent.
#include "tools/writers/bsp_writer.h"
#include "tests/support/fs_test_base.h"
#include "tests/support/game_install.h"
#include "tests/support/gamestate_reader.h"
#include "tests/support/server_process.h"
#include "tests/support/test_client.h"
#include "universal/info_string.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <unistd.h>

TEST(MapProcessTest, AMapRunsFromTheCommandLineAndAClientGetsItsGameState)
{
    const std::string base = MakeTempFolder("mapprocbase");
    const std::string home = MakeTempFolder("mapprochome");
    ASSERT_TRUE(TestGame_WriteMapBase(base, {{"maps/mp/mp_process.mapbsp", TestBsp_BoxRoomFileText()}}));
    const std::string port = TestProcess_FreeUdpPort();

    ServerProcess server({"+set", "fs_basepath", base, "+set", "useFastFile", "0", "+set", "dedicated", "1", "+set",
                          "net_port", port, "+map", "mp_process"},
                         home);
    ASSERT_TRUE(server.WaitForStderr("Server: mp_process\n", 20000)) << server.Stderr();
    ASSERT_TRUE(server.WaitForStderr("-----------------------------------\n", 20000)) << server.Stderr();
    const int opened = ServerProcess_OpenedPort(server.Stderr());
    ASSERT_NE(opened, 0) << server.Stderr();

    TestClient client(static_cast<uint16_t>(opened), 3579);
    std::string reply;
    ASSERT_TRUE(client.Request("getstatus 11", &reply)) << server.Stderr();
    ASSERT_EQ(reply.rfind("statusResponse\n", 0), 0u) << reply;
    EXPECT_STREQ(Info_ValueForKey(reply.c_str() + 15, "mapname"), "mp_process");
    ASSERT_TRUE(client.Request("getinfo 12", &reply));
    ASSERT_EQ(reply.rfind("infoResponse\n", 0), 0u) << reply;
    EXPECT_STREQ(Info_ValueForKey(reply.c_str() + 13, "mapname"), "mp_process");

    ASSERT_TRUE(client.GetChallenge());
    ASSERT_TRUE(client.Connect({{"name", "Visitor"}}, &reply));
    ASSERT_EQ(reply.rfind("connectResponse", 0), 0u) << reply;
    ASSERT_TRUE(GameState_SendStats(&client));

    // A packet for no map (server id 0) asks for the game state.
    client.serverId = 0;
    ASSERT_TRUE(client.SendMessage(TestClient::BuildClientCommands({})));
    // A connected client is sent a message every snapshot interval; the
    // ones before the game state carry nothing.
    ServerMessage message;
    GameStateReading reading;
    for (int i = 0; i < 20; i++)
    {
        ASSERT_TRUE(client.ReceiveMessage(&message)) << server.Stderr();
        reading = GameState_Read(message.body);
        if (reading.error.empty())
            break;
    }
    ASSERT_EQ(reading.error, "");
    EXPECT_EQ(reading.clientNum, 0);
    EXPECT_TRUE(reading.baselines.empty());  // an empty world
    const std::vector<std::string> texts = reading.Configstrings();
    EXPECT_STREQ(Info_ValueForKey(texts[0].c_str(), "mapname"), "mp_process");
    EXPECT_STREQ(Info_ValueForKey(texts[0].c_str(), "sv_hostname"), "ZeRUrAHost");
    const int serverId = std::atoi(Info_ValueForKey(texts[1].c_str(), "sv_serverid"));
    EXPECT_EQ(serverId, 16);

    server.Send("quit\n");
    EXPECT_EQ(server.Wait(20000), 0) << server.Stderr();
    RemoveTree(base);
    RemoveTree(home);
}
