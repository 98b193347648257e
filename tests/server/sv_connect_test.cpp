// Client connection: the challenge handshake over 127.0.0.1, each refusal,
// the connection states, drops, time-outs, pings and bots.
#include "tests/server/sv_test_support.h"

#include "game/game.h"

#include "universal/com_string.h"

#include <arpa/inet.h>
#include <cstring>
#include <functional>
#include <vector>

namespace
{
// Drives the server's connection code by sending requests and then reading svs, the server state
// that the tests also alter directly. Requests take two routes: a TestClient gets its answers
// back, while LineFrom hands a packet straight to SV_ProcessPacket under a chosen address, so its
// effect shows only in svs or in the captured print. A network client first asks for a challenge
// and then connects with it, whereas OccupySlot fills a slot without that handshake. Time limits
// are measured on svs.time, which tests move by hand or through SV_RunFrame.
class ConnectTest : public ServerTest
{
protected:
    // Counts every state except CS_FREE, so a zombie still counts as taken.
    int TakenSlots()
    {
        int taken = 0;
        for (const ServerClient &client : svs.clients)
            taken += client.state != CS_FREE;
        return taken;
    }
    // Runs one connectionless line from a sender the test cannot hear.
    void LineFrom(NetEndpoint sender, const std::string &line)
    {
        static uint8_t buffer[MAX_MSGLEN];
        NetBytes bytes = NetPeer::MakeOutOfBand(line.data(), static_cast<int>(line.size()));
        MsgBuffer msg = ServerTest_Message(buffer, bytes);
        SV_ProcessPacket(sender, &msg);
    }
    // Gives a pointer into svs.challenges itself, or null if the address has no row. A later
    // request may reuse the row, so read it before sending more.
    ChallengeRecord *RowOf(NetEndpoint sender)
    {
        for (ChallengeRecord &row : svs.challenges)
        {
            if (NET_AddressesEqual(row.adr, sender))
                return &row;
        }
        return nullptr;
    }
};

TEST_F(ConnectTest, HandshakeAdmitsAClientToConnectedState)
{
    TestClient client = MakeClient(4321);
    int32_t challenge = 0;
    ASSERT_TRUE(client.GetChallenge(&challenge));

    PrintCapture capture;
    std::string reply;
    ASSERT_TRUE(client.Connect({{"name", "Alice"}, {"rate", "25000"}, {"snaps", "20"}}, &reply));
    const std::string printed = capture.Text();
    EXPECT_EQ(reply, "connectResponse ");

    const ServerClient &slot = svs.clients[0];
    EXPECT_EQ(slot.state, CS_CONNECTED);
    EXPECT_STREQ(slot.name, "Alice");
    EXPECT_EQ(slot.challenge, challenge);
    EXPECT_EQ(slot.netchan.qport, 4321);
    // The channel keeps its port in network byte order, so the client's port needs htons before
    // the two compare equal.
    EXPECT_EQ(slot.netchan.remoteAddress.port, htons(client.Peer().Port()));
    EXPECT_EQ(slot.gamestateSequence, -1);
    EXPECT_EQ(slot.lastConnectTime, svs.time);
    EXPECT_EQ(slot.rate, 25000);
    // 20 snapshots a second means one every 1000 / 20 = 50 ms.
    EXPECT_EQ(slot.snapshotMsec, 50);
    // A LAN client's GUID is the first four bytes of its name.
    const int32_t guid = 'A' | ('l' << 8) | ('i' << 16) | ('c' << 24);
    EXPECT_EQ(slot.guid, guid);
    // The GUID is printed as a signed decimal: the bytes of "Alic" make 0x63696C41, which appears
    // as 1667853377.
    EXPECT_NE(printed.find(Com_FormatTemp("Going from CS_FREE to CS_CONNECTED for Alice (num 0 guid %i)", guid)),
              std::string::npos)
        << printed;
    EXPECT_NE(printed.find("LAN client: set GUID to"), std::string::npos);
    const ChallengeRecord *row = nullptr;
    // Looks the row up by the challenge value the client received, which ties the answer on the
    // wire to the table entry.
    for (const ChallengeRecord &candidate : svs.challenges)
    {
        if (candidate.challenge == challenge)
            row = &candidate;
    }
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->connected, 1);
    EXPECT_EQ(row->pingTime, 0);
}

// One way to be turned away: how to prepare the server, what the client sends and the exact answer
// expected.
struct RefusalCase
{
    const char *name;
    // Runs once the server has started; null leaves it as started.
    std::function<void(ConnectTest *)> arrange;
    // Added after the default name. The ban case relies on the later of two equal keys winning,
    // since its GUID must come from "Banned" and not from "Refused".
    UserinfoPairs userinfo;
    std::string answer;
    // Stands last with a default, so a case that wants the normal handshake can leave it out.
    bool skipChallenge = false;
};

TEST_F(ConnectTest, EachRefusalAnswersItsTextAndTakesNoSlot)
{
    const RefusalCase cases[] = {
        {"old protocol",
         nullptr,
         {{"protocol", "100"}},
         std::string("error\nEXE_SERVER_IS_DIFFERENT_VER\025") + "QEL_KyK MP\n"},
        {"patch protocol",
         nullptr,
         {{"protocol", "93"}},
         "error\n\025Please download the latest patch at http://www.ironmarch.example/patch"},
        {"wrong challenge", nullptr, {{"challenge", "12345"}}, "error\nEXE_BAD_CHALLENGE"},
        {"no challenge asked", nullptr, {}, "error\nEXE_BAD_CHALLENGE", true},
        {"server full",
         [](ConnectTest *t) {
             for (int i = 0; i < 32; i++)
                 t->OccupySlot(i, CS_CONNECTED);
         },
         {},
         "error\nEXE_SERVERISFULL"},
        {"only private slots left",
         [](ConnectTest *t) {
             // With 30 of the 32 slots private, only 30 and 31 are open to the public. Filling
             // both leaves slots 0 to 29 free, but only for holders of the private password.
             t->SetDvar("sv_privateClients", "30");
             t->SetDvar("sv_privatePassword", "inner");
             t->OccupySlot(30, CS_ACTIVE);
             t->OccupySlot(31, CS_ACTIVE);
         },
         {{"password", "outer"}},
         "error\nEXE_SERVERISFULL"},
        {"game password",
         [](ConnectTest *t) {
             G_RegisterGameDvars();  // as the map's start declares them
             t->SetDvar("g_password", "letmein");
         },
         {{"password", "letmeout"}},
         "error\nGAME_INVALIDPASSWORD"},
        {"temporarily banned",
         [](ConnectTest *) {
             // The ban was set at 1000 and the clock stands at 50000, so it must still hold after
             // 49 seconds. Its GUID is built from "Bann", the first four bytes of the name this
             // client connects with.
             svs.time = 50000;
             svs.tempBans[3].guid = 'B' | ('a' << 8) | ('n' << 16) | ('n' << 24);
             svs.tempBans[3].time = 1000;
         },
         {{"name", "Banned"}},
         "error\n\025You are temporarily banned from this server"},
    };
    int qport = 100;
    for (const RefusalCase &c : cases)
    {
        SCOPED_TRACE(c.name);
        // The start comes before arrange, so the slots, dvars and bans a case sets up belong to
        // the running server.
        StartServer();
        if (c.arrange)
            c.arrange(this);
        // Taken after arrange because some cases fill slots themselves. The refusal must leave
        // this count as it was, not bring it to zero.
        const int taken = TakenSlots();
        // Raised before use, so the cases get qports 101, 102 and so on, and no two share one.
        TestClient client = MakeClient(++qport);
        if (!c.skipChallenge)
        {
            ASSERT_TRUE(client.GetChallenge());
        }
        UserinfoPairs userinfo = {{"name", "Refused"}};
        userinfo.insert(userinfo.end(), c.userinfo.begin(), c.userinfo.end());
        std::string reply;
        ASSERT_TRUE(client.Connect(userinfo, &reply));
        EXPECT_EQ(reply, c.answer);
        EXPECT_EQ(TakenSlots(), taken);
    }
}

TEST_F(ConnectTest, ThePrivatePasswordOpensThePrivateSlots)
{
    SetDvar("sv_privateClients", "30");
    SetDvar("sv_privatePassword", "inner");
    // The same layout that refuses "outer" in the refusal cases; here the right password lets the
    // client into slot 0, one of the private ones.
    OccupySlot(30, CS_ACTIVE);
    OccupySlot(31, CS_ACTIVE);
    TestClient client = MakeClient(55);
    ASSERT_TRUE(ConnectClient(&client, "Insider", nullptr, {{"password", "inner"}}));
    EXPECT_EQ(svs.clients[0].state, CS_CONNECTED);
}

TEST_F(ConnectTest, TheGamePasswordAdmitsWhoKnowsIt)
{
    SetDvar("g_password", "letmein");
    TestClient client = MakeClient(56);
    ASSERT_TRUE(ConnectClient(&client, "Knower", nullptr, {{"password", "letmein"}}));
}

TEST_F(ConnectTest, SameAddressAndQportWhileConnectedIsRefused)
{
    TestClient client = MakeClient(57);
    ASSERT_TRUE(ConnectClient(&client, "Twice"));

    // Within the reconnect limit there is no answer at all.
    std::string reply;
    svs.time += 1000;
    // The 300 is how long to wait for an answer. The wait has to run out here, since silence is
    // the expected result.
    EXPECT_FALSE(client.Connect({{"name", "Twice"}}, &reply, 300));

    // Now 4000 ms after the connect, past the reconnect limit, so the server answers. The slot is
    // still in use, and the answer is an error rather than a second slot.
    svs.time += 3000;
    ASSERT_TRUE(client.Connect({{"name", "Twice"}}, &reply));
    EXPECT_EQ(reply, "error\nEXE_ERR_QPORT");
    EXPECT_EQ(svs.clients[0].state, CS_CONNECTED);
    EXPECT_EQ(TakenSlots(), 1);
}

TEST_F(ConnectTest, AZombieSlotIsTakenOverByItsReturningClient)
{
    TestClient client = MakeClient(58);
    ASSERT_TRUE(ConnectClient(&client, "Back"));
    SV_DisconnectClient(&svs.clients[0], "EXE_DISCONNECTED", false);
    ASSERT_EQ(svs.clients[0].state, CS_ZOMBIE);
    // Moves past the reconnect limit, within which the returning client would get no answer.
    svs.time += 4000;
    ASSERT_TRUE(ConnectClient(&client, "Back"));
    EXPECT_EQ(svs.clients[0].state, CS_CONNECTED);
    // A count of one shows that the zombie's slot was reused and no second one was opened.
    EXPECT_EQ(TakenSlots(), 1);
}

TEST_F(ConnectTest, ALoopbackClientNeedsNoChallenge)
{
    NetEndpoint local{};
    local.type = ADDR_LOOPBACK;
    // SV_DirectConnect takes its userinfo from the pushed command tokens, so they must be in place
    // before the call and popped after it. The string carries no challenge key.
    Cmd_PushServerTokens("connect \"\\protocol\\101\\qport\\9\\name\\Local\"");
    SV_DirectConnect(local);
    Cmd_PopServerTokens();
    EXPECT_EQ(svs.clients[0].state, CS_CONNECTED);
    // A loopback client gets no GUID from its name, unlike a LAN client.
    EXPECT_EQ(svs.clients[0].guid, 0);

    static uint8_t data[MAX_MSGLEN];
    MsgBuffer msg;
    MSG_InitBuffer(&msg, data, sizeof(data));
    NetEndpoint from;
    std::string answer;
    // Drains the queue and keeps the last packet's text. The first 4 bytes are the connectionless
    // marker, and the buffer is set up again before the next read.
    while (NET_ReadLoopbackPacket(NS_CLIENT1, &from, &msg))
    {
        answer.assign(reinterpret_cast<char *>(msg.data) + 4, msg.cursize - 4);
        MSG_InitBuffer(&msg, data, sizeof(data));
    }
    EXPECT_EQ(answer, "connectResponse ");
}

TEST_F(ConnectTest, PingLimitsApplyToInternetClientsOnly)
{
    SetDvar("sv_maxPing", "150");
    const NetEndpoint far = ServerTest_InternetAddress(7, 30000);
    LineFrom(far, "getchallenge");
    // The answer to this address cannot be received, so the challenge is read from the table.
    ChallengeRecord *row = RowOf(far);
    ASSERT_NE(row, nullptr);
    svs.time += 300;
    PrintCapture capture;
    LineFrom(far, Com_FormatTemp("connect \"\\protocol\\101\\challenge\\%i\\qport\\5\\name\\Far\"", row->challenge));
    const std::string printed = capture.Text();
    EXPECT_NE(printed.find("rejected on a too high ping: 300"), std::string::npos) << printed;
    EXPECT_EQ(TakenSlots(), 0);

    // The same ping from the LAN is admitted.
    TestClient near = MakeClient(60);
    ASSERT_TRUE(near.GetChallenge());
    svs.time += 300;
    std::string reply;
    ASSERT_TRUE(near.Connect({{"name", "Near"}}, &reply));
    EXPECT_EQ(reply, "connectResponse ");

    // Zero switches the upper limit off, so only the lower one can refuse the next client.
    SetDvar("sv_maxPing", "0");
    SetDvar("sv_minPing", "50");
    const NetEndpoint quick = ServerTest_InternetAddress(8, 30001);
    LineFrom(quick, "getchallenge");
    row = RowOf(quick);
    ASSERT_NE(row, nullptr);
    // 10 ms between challenge and connect is under the minimum of 50.
    svs.time += 10;
    PrintCapture second;
    LineFrom(quick,
             Com_FormatTemp("connect \"\\protocol\\101\\challenge\\%i\\qport\\6\\name\\Quick\"", row->challenge));
    EXPECT_NE(second.Text().find("rejected on a too low ping"), std::string::npos);
    // The one slot is Near's; neither internet client got in.
    EXPECT_EQ(TakenSlots(), 1);
}

TEST_F(ConnectTest, AFloodOfChallengeRequestsTurnsNoRealClientAway)
{
    TestClient client = MakeClient(71);
    // Asked for before the flood, so the connect below must work with a challenge that is by then
    // older than the whole flood.
    ASSERT_TRUE(client.GetChallenge());
    // Thousands of requests from the ports of one host, more than the
    // challenge table has rows.
    for (int port = 1; port <= 3 * MAX_CHALLENGES; port++)
        SV_AnswerChallengeRequest(ServerTest_InternetAddress(9, static_cast<uint16_t>(port)));
    std::string reply;
    // The flood asked for three times as many rows as the table has, so admission cannot depend on
    // this client's row still being there.
    ASSERT_TRUE(client.Connect({{"name", "Real"}}, &reply));
    EXPECT_EQ(reply, "connectResponse ");
}

TEST_F(ConnectTest, AChallengeHoldsForItsOwnAddressAndPortForAWhile)
{
    const NetEndpoint asker = ServerTest_InternetAddress(7, 30000);
    const int32_t challenge = SV_ChallengeFor(asker);
    EXPECT_GT(challenge, 0);
    EXPECT_TRUE(SV_ChallengeIsValid(asker, challenge));
    // Same host with another port, then another host with the same port: the challenge is bound to
    // both.
    EXPECT_FALSE(SV_ChallengeIsValid(ServerTest_InternetAddress(7, 30001), challenge));
    EXPECT_FALSE(SV_ChallengeIsValid(ServerTest_InternetAddress(8, 30000), challenge));
    // The challenge is accepted now and one slice later, but not two slices later.
    svs.time += CHALLENGE_SLICE_MS;
    EXPECT_TRUE(SV_ChallengeIsValid(asker, challenge));
    svs.time += CHALLENGE_SLICE_MS;
    EXPECT_FALSE(SV_ChallengeIsValid(asker, challenge));

    // An expired challenge is refused as a wrong one.
    LineFrom(asker, Com_FormatTemp("connect \"\\protocol\\101\\challenge\\%i\\qport\\5\\name\\Late\"", challenge));
    EXPECT_EQ(TakenSlots(), 0);
}

TEST_F(ConnectTest, SilentClientsTimeOutAndTheirSlotIsFreed)
{
    // The dvar is in seconds: 1 means 1000 ms of svs.time.
    SetDvar("sv_connectTimeout", "1");
    TestClient client = MakeClient(61);
    ASSERT_TRUE(ConnectClient(&client, "Quiet"));
    const int connectedAt = svs.time;

    // Late from the first tick after the limit; dropped on the sixth late check.
    while (svs.time < connectedAt + 1000)
        SV_RunFrame(50);
    // In 50 ms ticks, the late checks fall at 1050, 1100, 1150, 1200 and 1250 ms after the
    // connect. The client survives these five, and the one at 1300 drops it.
    for (int late = 1; late <= 5; late++)
    {
        SV_RunFrame(50);
        ASSERT_EQ(svs.clients[0].state, CS_CONNECTED) << late;
    }
    PrintCapture capture;
    SV_RunFrame(50);
    EXPECT_EQ(svs.clients[0].state, CS_ZOMBIE);
    EXPECT_NE(capture.Text().find("0:Quiet EXE_TIMEDOUT"), std::string::npos);
    std::string text;
    ASSERT_TRUE(client.Peer().ReceiveOutOfBandText(&text));
    EXPECT_EQ(text, "disconnect EXE_TIMEDOUT");

    // A zombie becomes free after sv_zombietime of silence.
    const int droppedAt = svs.time;
    PrintCapture zombie;
    // The 5000 ms bound ends the loop even if the slot is never freed, so the test fails instead
    // of hanging.
    while (svs.clients[0].state == CS_ZOMBIE && svs.time < droppedAt + 5000)
        SV_RunFrame(50);
    EXPECT_EQ(svs.clients[0].state, CS_FREE);
    EXPECT_GE(svs.time - svs.clients[0].lastConnectTime, 2000);
    EXPECT_NE(zombie.Text().find("Going from CS_ZOMBIE to CS_FREE for client #0"), std::string::npos);
}

TEST_F(ConnectTest, AnActiveClientIsHeldToTheShorterLimit)
{
    OccupySlot(4, CS_ACTIVE);
    svs.time = 100000;
    svs.clients[4].lastPacketTime = svs.time - 45001;
    // The clock stands still here: late checks are counted per call, not by the time between them.
    for (int i = 0; i < 6; i++)
        SV_CheckClientTimeouts();
    EXPECT_EQ(svs.clients[4].state, CS_ZOMBIE);

    // Bots never time out.
    OccupySlot(5, CS_ACTIVE);
    svs.clients[5].isBot = 1;
    // 100 seconds of silence and ten checks would be more than enough to drop a player.
    svs.clients[5].lastPacketTime = 0;
    for (int i = 0; i < 10; i++)
        SV_CheckClientTimeouts();
    EXPECT_EQ(svs.clients[5].state, CS_ACTIVE);
}

TEST_F(ConnectTest, ADropTellsEveryoneAndTheClient)
{
    // Slot 1 is filled first so that the connecting client lands in slot 0 and an active client is
    // there to receive the broadcast.
    OccupySlot(1, CS_ACTIVE);
    TestClient client = MakeClient(62);
    ASSERT_TRUE(ConnectClient(&client, "Kicked"));
    ServerClient *dropped = &svs.clients[0];
    ServerClient *watcher = &svs.clients[1];

    PrintCapture capture;
    SV_DisconnectClient(dropped, "EXE_PLAYERKICKED_BAN", true);
    EXPECT_EQ(dropped->state, CS_ZOMBIE);
    EXPECT_NE(capture.Text().find("0:Kicked EXE_PLAYERKICKED_BAN"), std::string::npos);
    // The first command has sequence 1 and is stored at index 1, so two commands occupy entries 1
    // and 2.
    ASSERT_EQ(watcher->reliableSequence, 2);
    // The others read the plain EXE_PLAYERKICKED, while the console line and the dropped client
    // get the full reason with _BAN.
    EXPECT_STREQ(watcher->reliableCommands[1].text, "e \"\025Kicked^7 \024\024EXE_PLAYERKICKED\"");
    // The number is the dropped client's slot.
    EXPECT_STREQ(watcher->reliableCommands[2].text, "K 0");
    std::string text;
    ASSERT_TRUE(client.Peer().ReceiveOutOfBandText(&text));
    EXPECT_EQ(text, "disconnect EXE_PLAYERKICKED_BAN");

    // A zombie is not dropped again.
    PrintCapture again;
    SV_DisconnectClient(dropped, "EXE_TIMEDOUT", true);
    EXPECT_EQ(again.Text(), "");
    EXPECT_EQ(watcher->reliableSequence, 2);
}

TEST_F(ConnectTest, AnActiveClientIsToldWhyWithAReliableCommand)
{
    OccupySlot(2, CS_ACTIVE);
    SV_DisconnectClient(&svs.clients[2], "EXE_DISCONNECTED", true);
    const ServerClient &client = svs.clients[2];
    // Just one command: the dropped client does not also get the two that the watcher receives in
    // the test above.
    ASSERT_EQ(client.reliableSequence, 1);
    EXPECT_STREQ(client.reliableCommands[1].text, "w \"EXE_DISCONNECTED\"");
    EXPECT_EQ(client.reliableCommands[1].important, 1);
}

TEST_F(ConnectTest, NamesAreCleanedOfControlBytesAndQuotes)
{
    char cleaned[32];
    // A hex escape takes in every hex digit that follows it. The letters after these escapes (i
    // and m) are not hex digits; a name going on with a to f would need the literal split.
    SV_CleanClientName("Ev\x01il\"Na\x7fme\"\n", cleaned, sizeof(cleaned));
    EXPECT_STREQ(cleaned, "EvilName");
    SV_CleanClientName("^1Colour Name", cleaned, sizeof(cleaned));
    EXPECT_STREQ(cleaned, "^1Colour Name");
    SV_CleanClientName("0123456789012345678901234567890123456789", cleaned, sizeof(cleaned));
    // 40 characters are cut to 31, leaving room for the terminating null in the 32-byte buffer.
    EXPECT_EQ(std::strlen(cleaned), 31u);

    TestClient client = MakeClient(63);
    ASSERT_TRUE(ConnectClient(&client, "Bad\x02Na\x1bme"));
    EXPECT_STREQ(svs.clients[0].name, "BadName");
    TestClient browser = MakeClient(64);
    std::string reply;
    ASSERT_TRUE(browser.Request("getstatus", &reply));
    // The status answer puts names in quotes and ends the line with a newline, so a quote or
    // newline left in a name would break up the player line.
    EXPECT_NE(reply.find("\"BadName\"\n"), std::string::npos);
}

TEST_F(ConnectTest, PingsAverageTheAcknowledgedFrames)
{
    // 16 bytes per entity, matching the size passed to SV_SetGameEntityArrays.
    static uint8_t entities[MAX_CLIENTS * 16];
    SV_SetGameEntityArrays(reinterpret_cast<gentity *>(entities), MAX_CLIENTS, 16, nullptr, 0);
    OccupySlot(0, CS_ACTIVE);
    OccupySlot(1, CS_ACTIVE);
    OccupySlot(2, CS_CONNECTED);
    svs.clients[0].gentity = SV_GentityNum(0);
    svs.clients[1].gentity = SV_GentityNum(1);
    // Writes the times to both the snapshot frame and frameTimes, so the two records agree. An
    // acked value of -1 means not acknowledged.
    auto setTimes = [](ServerClient &client, int slot, int sent, int acked) {
        ClientSnapshotFrame &frame = client.frames[slot];
        std::memset(static_cast<void *>(&frame), 0, sizeof(frame));
        frame.messageSent = sent;
        frame.messageAcked = acked;
        client.frameTimes[slot] = {sent, acked};
    };
    // The delays are 40 and 60 ms, and the unacknowledged frame is left out: (40 + 60) / 2 = 50.
    // Counting it would change the average.
    setTimes(svs.clients[0], 0, 1000, 1040);
    setTimes(svs.clients[0], 5, 2000, 2060);
    setTimes(svs.clients[0], 6, 3000, -1);
    setTimes(svs.clients[1], 3, 1000, 2500);
    SV_CalcClientPings();
    EXPECT_EQ(svs.clients[0].ping, 50);
    // One frame took 1500 ms, and the ping is capped at 999.
    EXPECT_EQ(svs.clients[1].ping, 999);
    // A client that is not yet active also shows 999.
    EXPECT_EQ(svs.clients[2].ping, 999);
    // Takes the test's array away from the server, so later tests do not work on it.
    SV_SetGameEntityArrays(nullptr, 0, 0, nullptr, 0);
}

TEST_F(ConnectTest, BotsAreNumberedAndPutInTheGameAtOnce)
{
    static int32_t entities[MAX_CLIENTS * 4];
    // Every entity field starts as -1, so the number checked below can only come from
    // SV_ConnectBot.
    std::memset(entities, 0xFF, sizeof(entities));
    SV_SetGameEntityArrays(reinterpret_cast<gentity *>(entities), MAX_CLIENTS, 16, nullptr, 0);
    gentity *first = SV_ConnectBot();
    gentity *second = SV_ConnectBot();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_STREQ(svs.clients[0].name, "bot0");
    EXPECT_STREQ(svs.clients[1].name, "bot1");
    EXPECT_EQ(svs.clients[0].netchan.qport, 1);
    EXPECT_EQ(svs.clients[1].netchan.qport, 2);
    EXPECT_EQ(svs.clients[1].state, CS_ACTIVE);
    EXPECT_EQ(svs.clients[1].isBot, 1);
    // Four int32 values make one 16-byte entity, so index 4 is the first value of entity 1.
    EXPECT_EQ(entities[4], 1);  // the entity's number

    // A bot gets no server commands.
    SV_SendServerCommand(&svs.clients[0], 1, "e \"hello\"");
    EXPECT_EQ(svs.clients[0].reliableSequence, 0);

    // Fills the remaining slots, so all 32 are taken and the next bot must be refused.
    for (int i = 2; i < 32; i++)
        OccupySlot(i, CS_CONNECTED);
    EXPECT_EQ(SV_ConnectBot(), nullptr);
    // A refused bot uses up no number: the next one admitted would still be number 2.
    EXPECT_EQ(svs.nextBotNumber, 2);
    SV_SetGameEntityArrays(nullptr, 0, 0, nullptr, 0);
}
}  // namespace
