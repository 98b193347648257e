// The real program as an internet server on the local kit: it starts its
// network layer, creates its session, finds no experience-multiplier file
// and serves a client.
#include "tools/writers/bsp_writer.h"
#include "tests/support/game_install.h"
#include "tests/support/server_process.h"
#include "tests/support/test_client.h"

#include <gtest/gtest.h>

#include <string>

TEST(LiveProcessTest, AnInternetServerAdvertisesItselfOnTheLocalKitAndServesClients)
{
    const std::string base = MakeTempFolder("liveprocbase");
    const std::string home = MakeTempFolder("liveprochome");
    ASSERT_TRUE(TestGame_WriteMapBase(base, {{"maps/mp/mp_process.mapbsp", TestBsp_BoxRoomFileText()}}));
    const std::string port = TestProcess_FreeUdpPort();

    ServerProcess server({"+set", "fs_basepath", base, "+set", "useFastFile", "0", "+set", "dedicated", "2", "+set",
                          "net_port", port, "+map", "mp_process"},
                         home);
    ASSERT_TRUE(server.WaitForStderr("Session creation complete!\n", 20000)) << server.Stderr();
    const std::string printed = server.Stderr();
    EXPECT_NE(printed.find("PC IP: "), std::string::npos) << printed;
    EXPECT_NE(printed.find("Advertising on "), std::string::npos) << printed;
    // The local kit's storage holds no file: the multiplier stays unset.
    EXPECT_NE(printed.find("getting xpm"), std::string::npos) << printed;
    EXPECT_NE(printed.find("Error whilst getting xpm\n"), std::string::npos) << printed;
    EXPECT_EQ(printed.find("Collectors:"), std::string::npos) << printed;

    const int opened = ServerProcess_OpenedPort(server.Stderr());
    ASSERT_NE(opened, 0) << server.Stderr();
    TestClient client(static_cast<uint16_t>(opened), 3581);
    std::string reply;
    ASSERT_TRUE(client.GetChallenge()) << server.Stderr();
    ASSERT_TRUE(client.Connect({{"name", "Visitor"}}, &reply));
    EXPECT_EQ(reply.rfind("connectResponse", 0), 0u) << reply;

    server.Send("quit\n");
    EXPECT_EQ(server.Wait(20000), 0) << server.Stderr();
    RemoveTree(base);
    RemoveTree(home);
}
