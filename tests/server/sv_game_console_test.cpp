// The server's side of the game's console commands and IP filters: the
// client address the game tests against its filters, and the dedicated
// server's "say" as the clients receive it.
#include "tests/server/sv_test_support.h"

#include "game/game.h"

#include <string>

namespace
{
class GameConsoleTest : public ServerTest
{
protected:
    void SetUp() override
    {
        ServerTest::SetUp();
        G_RegisterGameDvars();
        dedicated_ = Dvar_Lookup("dedicated");
        dedicatedWas_ = Dvar_GetInt(dedicated_);
    }

    void TearDown() override
    {
        Dvar_AssignInt(dedicated_, dedicatedWas_);
        GameLine("removeip 10.0.0.2");
        GameLine("removeip 0");
        ServerTest::TearDown();
    }

    static bool GameLine(const char *text)
    {
        PrintCapture capture;
        Cmd_PushTokens(text);
        const bool handled = G_RunServerConsoleCommand();
        Cmd_PopTokens();
        return handled;
    }

    const DvarRecord *dedicated_ = nullptr;
    int dedicatedWas_ = 0;
};

TEST_F(GameConsoleTest, ClientAddressReachesTheFilterTest)
{
    OccupySlot(0, CS_CONNECTED);  // 10.0.0.1
    OccupySlot(1, CS_CONNECTED);  // 10.0.0.2
    OccupySlot(2, CS_CONNECTED);
    svs.clients[2].netchan.remoteAddress.type = ADDR_LOOPBACK;

    uint8_t address[4] = {1, 1, 1, 1};
    ASSERT_TRUE(SV_GetClientAddress(1, address));
    EXPECT_EQ(address[0], 10);
    EXPECT_EQ(address[1], 0);
    EXPECT_EQ(address[2], 0);
    EXPECT_EQ(address[3], 2);
    // Without an IP address, or outside the slots, there is none.
    EXPECT_FALSE(SV_GetClientAddress(2, address));
    EXPECT_EQ(address[0], 0);
    EXPECT_FALSE(SV_GetClientAddress(-1, address));
    EXPECT_FALSE(SV_GetClientAddress(SV_MaxClients(), address));

    EXPECT_FALSE(G_IsClientAddressFiltered(0));
    GameLine("addip 10.0.0.2");
    EXPECT_FALSE(G_IsClientAddressFiltered(0));
    EXPECT_TRUE(G_IsClientAddressFiltered(1));
    // A filter of wildcards only matches every IP address, but no loopback client.
    GameLine("addip 0");
    EXPECT_TRUE(G_IsClientAddressFiltered(0));
    EXPECT_FALSE(G_IsClientAddressFiltered(2));
}

TEST_F(GameConsoleTest, DedicatedSayReachesEveryClientReliably)
{
    OccupySlot(0, CS_ACTIVE);
    OccupySlot(1, CS_ACTIVE);
    auto last = [](const ServerClient &client) {
        return std::string(client.reliableCommands[client.reliableSequence & (MAX_RELIABLE_COMMANDS - 1)].text);
    };

    Dvar_AssignInt(dedicated_, 2);
    ASSERT_TRUE(GameLine("say  hello   \"over there\""));
    EXPECT_EQ(last(svs.clients[0]), "e \"GAME_SERVER\025: hello over there\"");
    EXPECT_EQ(last(svs.clients[1]), "e \"GAME_SERVER\025: hello over there\"");

    // A listen server leaves "say" to the engine.
    Dvar_AssignInt(dedicated_, 0);
    const int before = svs.clients[0].reliableSequence;
    EXPECT_FALSE(GameLine("say hello"));
    EXPECT_EQ(svs.clients[0].reliableSequence, before);
}
}  // namespace
