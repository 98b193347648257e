// The game state: what a client is sent before it can follow snapshots, and
// when it is sent.  The test client decodes it to the server's config strings
// and baselines.
#include "tests/server/sv_test_support.h"

#include "tests/support/gamestate_reader.h"
#include "universal/com_constcs.h"
#include "universal/com_string.h"

#include <cstring>
#include <string>

namespace
{
// Drives the server's own send code in this process and decodes the reply as a client would. The
// fixture leaves the config strings at their constant texts, so a test states just what it
// changes. A test sets up config strings or baselines, connects slot 0 with its statistics,
// triggers the send by a direct call or by a client packet, then reads the message back. The
// global svs and svMap are both the input and the yardstick: decoded values are compared with what
// the server holds there.
class GameStateTest : public ServerTest
{
protected:
    void SetUp() override
    {
        ServerTest::SetUp();
        Com_InitConstantConfigStrings();
        SV_InitConfigstrings();
        // Every constant slot at its constant text: nothing to send.
        for (int row = 0; row < COM_CONSTANT_CONFIG_STRING_COUNT; row++)
            SV_SetConfigstring(Com_ConstantConfigStringIndex(row), Com_ConstantConfigStringText(row));
        // A fixed value, so that the decoded message can be checked for it.
        svMap.checksumFeed = 0x1234567;
    }

    // A client connected in slot 0 that has uploaded its statistics.
    void ConnectWithStats(TestClient *client)
    {
        // A failed ASSERT returns from this helper alone; the calling test carries on.
        ASSERT_TRUE(ConnectClient(client, "Loader"));
        ASSERT_TRUE(GameState_SendStats(client));
        ASSERT_EQ(svs.clients[0].statsPacketMask, STATS_PACKETS_COMPLETE);
    }

    // ASSERT macros need a void function, so a missing message is reported through the error text,
    // which callers compare with "".
    GameStateReading ReceiveGameState(TestClient *client)
    {
        ServerMessage message;
        if (!client->ReceiveMessage(&message))
        {
            GameStateReading none;
            none.error = "no message";
            return none;
        }
        return GameState_Read(message.body);
    }

    // The server's table and what the client made of it agree everywhere.
    void ExpectSameConfigstrings(const GameStateReading &reading)
    {
        const std::vector<std::string> texts = reading.Configstrings();
        for (int index = 0; index < MAX_CONFIGSTRINGS; index++)
        {
            // Above this index a text differing only in case is not sent, so the client keeps the
            // constant's spelling while the server holds another. Up to it the texts must match
            // exactly.
            if (index > CS_CASE_SENSITIVE_LAST)
                EXPECT_EQ(I_CompareCaseless(texts[index].c_str(), SV_ConfigstringText(index)), 0) << index;
            else
                EXPECT_EQ(texts[index], SV_ConfigstringText(index)) << index;
        }
    }
};

// Gives the table row, not the config string index, and -1 when no row qualifies. Callers turn the
// row into an index with Com_ConstantConfigStringIndex.
int ConstantIndexAbove1340()
{
    for (int row = 0; row < COM_CONSTANT_CONFIG_STRING_COUNT; row++)
    {
        if (Com_ConstantConfigStringIndex(row) > CS_CASE_SENSITIVE_LAST)
            return row;
    }
    return -1;
}
}  // namespace

TEST_F(GameStateTest, ConstantDefaultsAreLeftOut)
{
    TestClient client = MakeClient(801);
    ConnectWithStats(&client);
    SV_SendClientGameState(&svs.clients[0]);
    EXPECT_EQ(svs.clients[0].state, CS_CLIENTLOADING);
    EXPECT_EQ(svs.clients[0].gamestateSequence, 1);

    GameStateReading reading = ReceiveGameState(&client);
    ASSERT_EQ(reading.error, "");
    EXPECT_EQ(reading.configstringCount, 0);
    EXPECT_TRUE(reading.entries.empty());
    EXPECT_TRUE(reading.baselines.empty());
    EXPECT_EQ(reading.clientNum, 0);
    EXPECT_EQ(reading.checksumFeed, 0x1234567);
    EXPECT_EQ(reading.reliableSequence, svs.clients[0].reliableSequence);
    // An empty world still ends its dynamic-entity and destructible sections.
    EXPECT_EQ(reading.dynEntCount, 0);
    EXPECT_EQ(reading.destructibleCount, 0);
    // With no entry sent, this holds only because the reading starts from the constant texts.
    ExpectSameConfigstrings(reading);
}

// An entry directly after the previous one carries no index of its own. Here 0 opens the run and 1
// follows it, while 5 and the cleared constant break it and carry explicit indexes.
TEST_F(GameStateTest, EntriesCostOneBitOfIndexInARun)
{
    SV_SetConfigstring(0, "\\sv_hostname\\Loader Host");
    SV_SetConfigstring(1, "\\sv_serverid\\16");
    SV_SetConfigstring(5, "five");
    // A constant above 1,340 differing only in case is not sent; a cleared
    // constant is sent as an explicit empty entry.
    const int highRow = ConstantIndexAbove1340();
    ASSERT_GE(highRow, 0);
    const int highIndex = Com_ConstantConfigStringIndex(highRow);
    std::string upper = Com_ConstantConfigStringText(highRow);
    for (char &c : upper)
        c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    SV_SetConfigstring(highIndex, upper.c_str());
    const int clearedIndex = Com_ConstantConfigStringIndex(0);
    SV_SetConfigstring(clearedIndex, "");

    TestClient client = MakeClient(802);
    ConnectWithStats(&client);
    SV_SendClientGameState(&svs.clients[0]);
    GameStateReading reading = ReceiveGameState(&client);
    ASSERT_EQ(reading.error, "");
    // Five strings were touched, but the upper-cased one counts as unchanged: 0, 1, 5 and the
    // cleared constant remain.
    ASSERT_EQ(reading.configstringCount, 4);
    ASSERT_EQ(reading.entries.size(), 4u);
    EXPECT_EQ(reading.entries[0].index, 0);
    EXPECT_FALSE(reading.entries[0].explicitIndex);
    EXPECT_EQ(reading.entries[0].text, "\\sv_hostname\\Loader Host");
    EXPECT_EQ(reading.entries[1].index, 1);
    EXPECT_FALSE(reading.entries[1].explicitIndex);
    EXPECT_EQ(reading.entries[2].index, 5);
    EXPECT_TRUE(reading.entries[2].explicitIndex);
    EXPECT_EQ(reading.entries[2].text, "five");
    EXPECT_EQ(reading.entries[3].index, clearedIndex);
    EXPECT_TRUE(reading.entries[3].explicitIndex);
    EXPECT_EQ(reading.entries[3].text, "");
    ExpectSameConfigstrings(reading);
}

TEST_F(GameStateTest, BaselinesArriveAsTheServerHasThem)
{
    // Two neighbouring numbers and a distant one. The values are derived from the number, so
    // swapped baselines would show: entity 200 gets origin 2000, index 201 and launch time 1200.
    for (int number : {3, 4, 200})
    {
        EntityNetState &state = svMap.svEntities[number].baseline.es;
        state.number = number;
        state.eType = number == 200 ? ET_MISSILE : ET_GENERAL;
        state.lerp.pos.trBase[0] = static_cast<float>(number * 10);
        state.lerp.pos.trType = 2;
        state.lerp.eFlags = 0x40;
        state.index = number + 1;
        state.lerp.u.missile.launchTime = 1000 + number;
    }
    TestClient client = MakeClient(803);
    ConnectWithStats(&client);
    SV_SendClientGameState(&svs.clients[0]);
    GameStateReading reading = ReceiveGameState(&client);
    ASSERT_EQ(reading.error, "");
    ASSERT_EQ(reading.baselines.size(), 3u);
    for (int number : {3, 4, 200})
    {
        SCOPED_TRACE(number);
        // Checked before the lookup below, as indexing a map with a missing key would insert an
        // empty state.
        ASSERT_TRUE(reading.baselines.count(number));
        // The comparison is bytewise over the whole structure, so fields left untouched above must
        // also arrive unchanged.
        EXPECT_EQ(
            std::memcmp(&reading.baselines[number], &svMap.svEntities[number].baseline.es, sizeof(EntityNetState)), 0);
    }
}

TEST_F(GameStateTest, AStaleClientPacketBringsTheGameState)
{
    TestClient client = MakeClient(804);
    ConnectWithStats(&client);
    client.serverId = 0;  // the client does not have this map
    ASSERT_TRUE(client.SendMessage(TestClient::BuildClientCommands({})));
    // No direct send call here: handling the packet with the wrong server id must itself trigger
    // the game state.
    PumpServer();
    EXPECT_EQ(svs.clients[0].state, CS_CLIENTLOADING);
    GameStateReading reading = ReceiveGameState(&client);
    EXPECT_EQ(reading.error, "");
    EXPECT_EQ(reading.clientNum, 0);
}

TEST_F(GameStateTest, TheGameStateWaitsForTheStatistics)
{
    TestClient client = MakeClient(805);
    ASSERT_TRUE(ConnectClient(&client, "NoStats"));
    ServerClient *slot = &svs.clients[0];

    // Nothing received yet: the client is asked for them.
    SV_SendClientGameState(slot);
    EXPECT_EQ(slot->state, CS_CONNECTED);
    std::string text;
    ASSERT_TRUE(client.Peer().ReceiveOutOfBandText(&text));
    EXPECT_EQ(text, "requeststats\n");

    // Three of seven packets: wait without asking again.
    slot->statsPacketMask = 0x07;
    // Mask 0x07 has three bits set: neither empty, which brings a request, nor complete, which
    // lets the game state go.
    SV_SendClientGameState(slot);
    EXPECT_EQ(slot->state, CS_CONNECTED);
    NetBytes datagram;
    EXPECT_FALSE(client.Peer().ReceiveDatagram(&datagram, 200));

    // A bot gets it at once, with its statistics cleared.
    SV_ConnectBot();
    ServerClient *botSlot = nullptr;
    // The bot is found by its flag, since slot 0 is held by the client above.
    for (ServerClient &candidate : svs.clients)
    {
        if (candidate.isBot)
            botSlot = &candidate;
    }
    ASSERT_NE(botSlot, nullptr);
    EXPECT_EQ(botSlot->statsPacketMask, STATS_PACKETS_COMPLETE);
    EXPECT_GE(botSlot->state, CS_CLIENTLOADING);
    for (uint8_t byte : botSlot->stats)
        ASSERT_EQ(byte, 0);
}

TEST_F(GameStateTest, ALargeGameStateArrivesInPiecesOverTheFrames)
{
    // Thirty strings of 1,004 characters, four digits and the filler, make 30,120 characters: too
    // much for one datagram, yet within one message.
    const std::string filler(1000, 'p');
    for (int index = 2000; index < 2030; index++)
        SV_SetConfigstring(index, (std::to_string(index) + filler).c_str());
    TestClient client = MakeClient(807);
    ConnectWithStats(&client);
    SetDvar("sv_maxRate", "25000");
    svs.clients[0].rate = 25000;
    SV_SendClientGameState(&svs.clients[0]);
    EXPECT_TRUE(svs.clients[0].netchan.sendingFragments);
    // The server frames send the rest within the client's rate; the client
    // puts the pieces together.
    ServerMessage message;
    bool received = false;
    // The frame limit turns a lost piece into a failed check instead of an endless loop.
    for (int frame = 0; frame < 100 && !received; frame++)
    {
        RunFrames(1, 50);
        received = client.ReceiveMessage(&message, 20);
    }
    // Put back before the ASSERT, so that a failure does not leave the raised rate to later tests.
    SetDvar("sv_maxRate", "5000");
    ASSERT_TRUE(received);
    GameStateReading reading = GameState_Read(message.body);
    ASSERT_EQ(reading.error, "");
    const std::vector<std::string> texts = reading.Configstrings();
    for (int index = 2000; index < 2030; index++)
        EXPECT_EQ(texts[index], std::to_string(index) + filler) << index;
}

TEST_F(GameStateTest, AGameStateThatDoesNotFitDropsTheClient)
{
    // Far more config-string text than one message holds.
    const std::string filler(1000, 'q');
    // 200 strings of 1,004 characters come to 200,800.
    for (int index = 2000; index < 2200; index++)
        SV_SetConfigstring(index, (std::to_string(index) + filler).c_str());
    TestClient client = MakeClient(806);
    ConnectWithStats(&client);
    PrintCapture capture;
    SV_SendClientGameState(&svs.clients[0]);
    // "Loader" is the name ConnectWithStats connects under.
    EXPECT_NE(capture.Text().find("WARNING: client disconnected for msg overflow: Loader"), std::string::npos);
    EXPECT_EQ(svs.clients[0].state, CS_ZOMBIE);
    std::string text;
    ASSERT_TRUE(client.Peer().ReceiveOutOfBandText(&text));
    EXPECT_EQ(text, "disconnect EXE_SERVERMESSAGEOVERFLOW");
    // No cut game state follows.
    ServerMessage message;
    EXPECT_FALSE(client.ReceiveMessage(&message, 200));
}

TEST_F(GameStateTest, StalePacketsBringBackOneGameStatePerInterval)
{
    TestClient client = MakeClient(808);
    ConnectWithStats(&client);
    client.serverId = 0;  // packets of an earlier map, as anyone can forge them
    auto flood = [&](int count) {
        for (int i = 0; i < count; i++)
        {
            client.messageAcknowledge = 1000 + i;  // past the game state
            ASSERT_TRUE(client.SendMessage(TestClient::BuildClientCommands({})));
        }
        // Pumps until a round handles nothing, so the whole flood is processed before counting.
        while (PumpServer(200) > 0)
        {}
    };
    auto countGameStates = [&] {
        int count = 0;
        ServerMessage message;
        while (client.ReceiveMessage(&message, 200))
        {
            // Other messages may arrive too; only those that decode as a game state count.
            if (GameState_Read(message.body).error.empty())
                count++;
        }
        return count;
    };
    flood(200);
    EXPECT_EQ(countGameStates(), 1);
    // A second later one more may come.
    svs.time += 999;
    flood(5);
    EXPECT_EQ(countGameStates(), 0);
    // Now exactly 1,000 after the first game state: 999 was still too early, and this last step
    // opens the interval again.
    svs.time += 1;
    flood(5);
    EXPECT_EQ(countGameStates(), 1);
}
