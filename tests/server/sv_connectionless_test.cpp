// Connectionless requests over 127.0.0.1: status, information, challenge,
// statistics upload, keep-alive and the remote console.
#include "tests/server/sv_test_support.h"
#include "tests/support/gamestate_reader.h"

#include "game/game.h"

#include "universal/com_frame.h"
#include "universal/info_string.h"

#include <arpa/inet.h>
#include <cstring>
#include <vector>

namespace
{
class ConnectionlessTest : public ServerTest
{
protected:
    void SetUp() override
    {
        ServerTest::SetUp();
        G_RegisterGameDvars();  // as the map's start declares them
    }
};

// The keys of an info string in their order.
std::vector<std::string> InfoKeys(const std::string &info)
{
    std::vector<std::string> keys;
    size_t at = 0;
    bool isKey = true;
    while (at < info.size() && info[at] == '\\')
    {
        size_t next = info.find('\\', at + 1);
        std::string part = info.substr(at + 1, next == std::string::npos ? std::string::npos : next - at - 1);
        if (isKey)
            keys.push_back(part);
        isKey = !isKey;
        at = next == std::string::npos ? info.size() : next;
    }
    return keys;
}

TEST_F(ConnectionlessTest, StatusReplyCarriesServerInfoAndPlayerLines)
{
    TestClient browser = MakeClient(1);
    TestClient player = MakeClient(77);
    ASSERT_TRUE(ConnectClient(&player, "Alice"));
    svs.clients[0].ping = 42;

    std::string reply;
    ASSERT_TRUE(browser.Request("getstatus 123", &reply));
    ASSERT_EQ(reply.rfind("statusResponse\n", 0), 0u) << reply;
    const size_t infoEnd = reply.find('\n', 15);
    const std::string info = reply.substr(15, infoEnd - 15);
    EXPECT_STREQ(Info_ValueForKey(info.c_str(), "challenge"), "123");
    EXPECT_STREQ(Info_ValueForKey(info.c_str(), "sv_hostname"), "ZeRUrAHost");
    EXPECT_STREQ(Info_ValueForKey(info.c_str(), "mapname"), "mp_test");
    EXPECT_STREQ(Info_ValueForKey(info.c_str(), "pswrd"), "0");
    EXPECT_STREQ(Info_ValueForKey(info.c_str(), "mod"), "0");
    EXPECT_EQ(reply.substr(infoEnd + 1), "0 42 \"Alice\"\n");

    // The command is matched ignoring case; "status" is no request.
    ASSERT_TRUE(browser.Request("GETSTATUS", &reply));
    EXPECT_EQ(reply.rfind("statusResponse\n", 0), 0u);
    EXPECT_STREQ(Info_ValueForKey(reply.c_str() + 15, "challenge"), "");
    EXPECT_FALSE(browser.Request("status", &reply, 200));
}

TEST_F(ConnectionlessTest, StatusFlagsFollowPasswordAndModifiedContent)
{
    TestClient browser = MakeClient(1);
    SetDvar("g_password", "secret");
    SetDvar("sv_pure", "0");
    std::string reply;
    ASSERT_TRUE(browser.Request("getstatus", &reply));
    const std::string info = reply.substr(15, reply.find('\n', 15) - 15);
    EXPECT_STREQ(Info_ValueForKey(info.c_str(), "pswrd"), "1");
    EXPECT_STREQ(Info_ValueForKey(info.c_str(), "mod"), "1");
}

// A password dvar given the server-info flag ("sets") still keeps its value
// out of the status answer, the serverinfo listing and what the game reads.
TEST_F(ConnectionlessTest, PasswordsStayOutOfTheServerInfo)
{
    Run("sets sv_privatePassword hunter2");
    Run("sets g_password hunter3");
    Run("sets sv_motd hello");
    TestClient browser = MakeClient(1);
    std::string reply;
    ASSERT_TRUE(browser.Request("getstatus", &reply));
    const std::string listing = Run("serverinfo");
    char gameInfo[MAX_INFO_STRING];
    SV_GetServerinfo(gameInfo, sizeof(gameInfo));
    for (const std::string &text : {reply, listing, std::string(gameInfo)})
    {
        EXPECT_NE(text.find("hello"), std::string::npos) << text;  // other server-info dvars are there
        EXPECT_EQ(text.find("hunter"), std::string::npos) << text;
        EXPECT_EQ(text.find("sv_privatePassword"), std::string::npos) << text;
    }
    EXPECT_STREQ(Info_ValueForKey(reply.c_str() + 15, "pswrd"), "1");  // the flag says there is one
    Run("sets g_password \"\"");
}

TEST_F(ConnectionlessTest, InfoReplyHasItsKeysInOrderUnderTheirConditions)
{
    TestClient browser = MakeClient(1);
    std::string reply;
    ASSERT_TRUE(browser.Request("getinfo xyz", &reply));
    ASSERT_EQ(reply.rfind("infoResponse\n", 0), 0u);
    const std::string info = reply.substr(13);
    EXPECT_EQ(InfoKeys(info), (std::vector<std::string>{"challenge", "protocol", "hostname", "mapname", "sv_maxclients",
                                                        "gametype", "pure", "hw", "mod", "voice"}));
    EXPECT_STREQ(Info_ValueForKey(info.c_str(), "challenge"), "xyz");
    EXPECT_STREQ(Info_ValueForKey(info.c_str(), "protocol"), "101");
    EXPECT_STREQ(Info_ValueForKey(info.c_str(), "sv_maxclients"), "32");
    EXPECT_STREQ(Info_ValueForKey(info.c_str(), "gametype"), "tdm");

    // Connected clients, private slots, ping limits and a password add keys.
    OccupySlot(0, CS_CONNECTED);
    OccupySlot(5, CS_ACTIVE);
    SetDvar("sv_privateClients", "4");
    SetDvar("sv_maxPing", "150");
    SetDvar("g_password", "x");
    SetDvar("sv_voice", "1");
    ASSERT_TRUE(browser.Request("getinfo", &reply));
    const std::string more = reply.substr(13);
    EXPECT_EQ(InfoKeys(more), (std::vector<std::string>{"protocol", "hostname", "mapname", "clients", "sv_maxclients",
                                                        "gametype", "pure", "maxPing", "pswrd", "hw", "mod", "voice"}));
    EXPECT_STREQ(Info_ValueForKey(more.c_str(), "clients"), "2");
    // 32 - (4 private - 1 private slot taken).
    EXPECT_STREQ(Info_ValueForKey(more.c_str(), "sv_maxclients"), "29");
    EXPECT_STREQ(Info_ValueForKey(more.c_str(), "voice"), "1");
}

TEST_F(ConnectionlessTest, NoInfoReplyWithoutAMap)
{
    TestClient browser = MakeClient(1);
    Dvar_AssignText(sv_mapname, "");
    std::string reply;
    EXPECT_FALSE(browser.Request("getinfo", &reply, 200));
}

// A sender on this host (127.0.0.host) that nobody listens for: answers sent
// to it are lost.
NetEndpoint LocalSender(uint16_t port, uint8_t host = 2)
{
    NetEndpoint sender{};
    sender.type = ADDR_IP;
    sender.ip[0] = 127;
    sender.ip[3] = host;
    sender.port = htons(port);
    return sender;
}

TEST_F(ConnectionlessTest, ChallengeRowsAreKeptPerAddressAndPort)
{
    TestClient first = MakeClient(1);
    TestClient second = MakeClient(1);
    int32_t a = 0, b = 0, c = 0;
    ASSERT_TRUE(first.GetChallenge(&a));
    ASSERT_TRUE(first.GetChallenge(&b));
    ASSERT_TRUE(second.GetChallenge(&c));
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
    EXPECT_GT(a, 0);

    std::string reply;
    ASSERT_TRUE(first.Request("getchallenge", &reply));
    EXPECT_EQ(reply, "challengeResponse " + std::to_string(a) + " ");
}

TEST_F(ConnectionlessTest, AFullChallengeTableReusesTheOldestRow)
{
    for (int i = 0; i < MAX_CHALLENGES; i++)
    {
        svs.time = 1000 + i;
        SV_AnswerChallengeRequest(LocalSender(static_cast<uint16_t>(i + 1)));
    }
    svs.challenges[500].time = 10;  // now the oldest
    SV_AnswerChallengeRequest(LocalSender(5000));
    EXPECT_TRUE(NET_AddressesEqual(svs.challenges[500].adr, LocalSender(5000)));
    EXPECT_EQ(svs.challenges[500].time, svs.time);
}

TEST_F(ConnectionlessTest, ChallengesComeFromAnUnpredictableSource)
{
    // Two servers started at the same moment must not hand out the same
    // numbers: the values do not follow from the clock.
    std::vector<int32_t> seen;
    for (int i = 0; i < 16; i++)
    {
        const NetEndpoint sender = LocalSender(static_cast<uint16_t>(100 + i));
        SV_AnswerChallengeRequest(sender);
        for (const ChallengeRecord &row : svs.challenges)
        {
            if (NET_AddressesEqual(row.adr, sender))
                seen.push_back(row.challenge);
        }
    }
    ASSERT_EQ(seen.size(), 16u);
    for (size_t i = 0; i < seen.size(); i++)
    {
        for (size_t j = i + 1; j < seen.size(); j++)
            EXPECT_NE(seen[i], seen[j]);
    }
}

TEST_F(ConnectionlessTest, StatusAndInfoAnswersAreRationedPerHostAndOverall)
{
    const int32_t start = 100000;
    const NetEndpoint flooder = LocalSender(1);
    NetEndpoint otherPort = flooder;
    otherPort.port = htons(2);
    int answered = 0;
    for (int i = 0; i < 50; i++)
        answered += SV_QueryRateAllows(i % 2 ? flooder : otherPort, start) ? 1 : 0;
    EXPECT_EQ(answered, QUERY_HOST_BURST);  // one host, whatever its ports
    EXPECT_FALSE(SV_QueryRateAllows(flooder, start + QUERY_HOST_REFILL_MS - 1));
    EXPECT_TRUE(SV_QueryRateAllows(flooder, start + QUERY_HOST_REFILL_MS));
    EXPECT_FALSE(SV_QueryRateAllows(flooder, start + QUERY_HOST_REFILL_MS));

    // The flood did not use up the answers of other hosts; many hosts at
    // once meet the overall limit.
    answered = 0;
    for (int host = 0; host < 400; host++)
    {
        const NetEndpoint asker = ServerTest_InternetAddress(static_cast<uint8_t>(host), 1000);
        NetEndpoint distinct = asker;
        distinct.ip[2] = static_cast<uint8_t>(host >> 8);
        answered += SV_QueryRateAllows(distinct, start + QUERY_HOST_REFILL_MS) ? 1 : 0;
    }
    // The overall bucket has refilled since the flood; the flooder's one
    // answer since then came out of it.
    EXPECT_EQ(answered, QUERY_GLOBAL_BURST - 1);
    const NetEndpoint late = ServerTest_InternetAddress(250, 999);
    EXPECT_TRUE(SV_QueryRateAllows(late, start + QUERY_HOST_REFILL_MS + QUERY_GLOBAL_REFILL_MS));
}

// Hosts whose buckets would meet never refill each other's: 127.0.0.1 and
// 127.0.11.224 (which met under an unkeyed hash), and five hosts of one keyed
// index, the last of which finds every bucket near it in use and shares one.
TEST_F(ConnectionlessTest, HostsOfOneBucketIndexNeverRefillEachOther)
{
    int32_t now = 200000;
    auto exhaust = [&](NetEndpoint host) {
        int answered = 0;
        for (int i = 0; i < QUERY_HOST_BURST + 2; i++)
            answered += SV_QueryRateAllows(host, now);
        return answered;
    };
    NetEndpoint a = LocalSender(1, 1);
    NetEndpoint b = LocalSender(1, 224);
    b.ip[2] = 11;
    EXPECT_EQ(exhaust(a), QUERY_HOST_BURST);
    EXPECT_EQ(exhaust(b), QUERY_HOST_BURST);
    EXPECT_FALSE(SV_QueryRateAllows(a, now));
    EXPECT_FALSE(SV_QueryRateAllows(b, now));

    // Five hosts of one index (found among many addresses by the index of
    // this run's key).
    now += 100000;  // every bucket so far is full again
    std::vector<NetEndpoint> same;
    const int wanted = SV_QueryBucketIndex(ServerTest_InternetAddress(0, 1));
    for (uint32_t n = 1; same.size() < 5 && n < 1u << 20; n++)
    {
        NetEndpoint host = ServerTest_InternetAddress(static_cast<uint8_t>(n), 1);
        host.ip[1] = static_cast<uint8_t>(n >> 8);
        host.ip[2] = static_cast<uint8_t>(n >> 16);
        if (SV_QueryBucketIndex(host) == wanted)
            same.push_back(host);
    }
    ASSERT_EQ(same.size(), 5u);
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(exhaust(same[static_cast<size_t>(i)]), QUERY_HOST_BURST) << i;
    EXPECT_EQ(exhaust(same[4]), 0);  // shares the first one's empty bucket
    for (const NetEndpoint &host : same)
        EXPECT_FALSE(SV_QueryRateAllows(host, now));
    // A bucket gains its answers back with time, shared or not.
    now += QUERY_HOST_REFILL_MS;
    EXPECT_TRUE(SV_QueryRateAllows(same[4], now));
    EXPECT_FALSE(SV_QueryRateAllows(same[0], now));
}

TEST_F(ConnectionlessTest, AFloodOfStatusRequestsGetsOnlyItsShare)
{
    TestClock_Advance(10000);
    TestClient browser = MakeClient(1);
    for (int i = 0; i < 20; i++)
        ASSERT_TRUE(browser.Peer().SendOutOfBandText(i % 2 ? "getstatus" : "getinfo"));
    PumpServer();
    int answers = 0;
    std::string reply;
    while (browser.Peer().ReceiveOutOfBandText(&reply, 200))
        answers++;
    EXPECT_EQ(answers, QUERY_HOST_BURST);
    TestClock_Release();
}

TEST_F(ConnectionlessTest, OnePumpReadsABoundedNumberOfPackets)
{
    // Ten waiting datagrams and a pump limited to four: the frame gets on
    // with its work after four, and the rest wait for the next pumps.
    while (Com_PumpServerPackets() > 0)
    {
        // what earlier tests left waiting
    }
    const std::string line = std::string("\xFF\xFF\xFF\xFF") + "nothing";
    NetEndpoint to{};
    to.type = ADDR_LOOPBACK;
    for (int i = 0; i < 10; i++)
        ASSERT_TRUE(NET_WriteLoopbackPacket(NS_CLIENT1, static_cast<int>(line.size()), line.data(), to));
    EXPECT_EQ(Com_PumpServerPackets(4), 4);
    EXPECT_EQ(Com_PumpServerPackets(4), 4);
    EXPECT_EQ(Com_PumpServerPackets(4), 2);
    EXPECT_EQ(Com_PumpServerPackets(4), 0);
}

TEST_F(ConnectionlessTest, ChallengesAreRefusedWhileTheSessionIsFailing)
{
    TestClient client = MakeClient(1);
    SetDvar("sv_vxlsgerror", "1");
    std::string reply;
    EXPECT_FALSE(client.Request("getchallenge", &reply, 200));
}

TEST_F(ConnectionlessTest, StatsPacketsFillTheBlockAndReportWhatIsMissing)
{
    TestClient player = MakeClient(91);
    ASSERT_TRUE(ConnectClient(&player, "Stat"));
    ServerClient *client = &svs.clients[0];

    ASSERT_TRUE(player.Peer().SendOutOfBandData(GameState_StatsPacket(91, 0, 1240, 0xA1)));
    PumpServer();
    std::string reply;
    ASSERT_TRUE(player.Peer().ReceiveOutOfBandText(&reply));
    EXPECT_EQ(reply, "statResponse 126");
    EXPECT_EQ(client->stats[0], 0xA1);
    EXPECT_EQ(client->stats[1239], 0xA1);

    ASSERT_TRUE(player.Peer().SendOutOfBandData(GameState_StatsPacket(91, 6, 752, 0xB6)));
    PumpServer();
    ASSERT_TRUE(player.Peer().ReceiveOutOfBandText(&reply));
    EXPECT_EQ(reply, "statResponse 62");
    EXPECT_EQ(client->stats[7440], 0xB6);
    EXPECT_EQ(client->stats[8191], 0xB6);
    EXPECT_EQ(client->statsPacketMask, 0x41);
}

TEST_F(ConnectionlessTest, BadStatsPacketsSetNoBit)
{
    TestClient player = MakeClient(92);
    ASSERT_TRUE(ConnectClient(&player, "Stat"));
    ServerClient *client = &svs.clients[0];
    std::string reply;

    PrintCapture capture;
    ASSERT_TRUE(player.Peer().SendOutOfBandData(GameState_StatsPacket(92, 7, 1240, 1)));
    PumpServer();
    // A packet that comes up short is ignored.
    ASSERT_TRUE(player.Peer().SendOutOfBandData(GameState_StatsPacket(92, 2, 100, 1)));
    PumpServer();
    // A wrong qport is nobody's.
    ASSERT_TRUE(player.Peer().SendOutOfBandData(GameState_StatsPacket(93, 1, 1240, 1)));
    PumpServer();
    const std::string printed = capture.Text();
    EXPECT_NE(printed.find("Invalid stat packet 7 of stats data"), std::string::npos);
    EXPECT_NE(printed.find("Received stats packet from unknown remote client 127.0.0.1"), std::string::npos);
    EXPECT_EQ(client->statsPacketMask, 0);
    EXPECT_EQ(client->stats[2480], 0);
    EXPECT_FALSE(player.Peer().ReceiveOutOfBandText(&reply, 200));
}

TEST_F(ConnectionlessTest, SetClientStatQueuesOnlyChanges)
{
    TestClient player = MakeClient(94);
    ASSERT_TRUE(ConnectClient(&player, "Stat"));
    ServerClient *client = &svs.clients[0];
    client->state = CS_ACTIVE;
    SV_SetClientStat(0, 5, 200);
    SV_SetClientStat(0, 5, 200);
    SV_SetClientStat(0, 2001, 123456);
    SV_SetClientStat(0, 3498, 1);
    EXPECT_EQ(client->stats[9], 200);
    int32_t wide;
    std::memcpy(&wide, client->stats + 2008, 4);
    EXPECT_EQ(wide, 123456);
    EXPECT_EQ(client->reliableSequence, 2);
    EXPECT_STREQ(client->reliableCommands[1].text, "N 5 200");
    EXPECT_STREQ(client->reliableCommands[2].text, "N 2001 123456");
}

TEST_F(ConnectionlessTest, AStatisticReadsBackWhatWasSetAndWhereTheUploadPutIt)
{
    TestClient player = MakeClient(95);
    ASSERT_TRUE(ConnectClient(&player, "Stat"));
    svs.clients[0].state = CS_ACTIVE;
    const struct
    {
        int index;
        int value;
    } cases[] = {{0, 17}, {1999, 255}, {2000, -5}, {3497, 0x12345678}};
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.index);
        SV_SetClientStat(0, c.index, c.value);
        EXPECT_EQ(SV_GetClientStat(0, c.index), c.value);
    }
    EXPECT_EQ(SV_GetClientStat(0, 3498), 0);

    // The uploaded block is read at the same places: byte statistic 0 is
    // byte 4, word statistic 2,000 starts at byte 2,004.
    svs.clients[0].stats[3] = 99;
    svs.clients[0].stats[4] = 77;
    EXPECT_EQ(SV_GetClientStat(0, 0), 77);
    const int32_t word = 4242;
    std::memcpy(svs.clients[0].stats + 2004, &word, sizeof(word));
    EXPECT_EQ(SV_GetClientStat(0, 2000), 4242);
}

TEST_F(ConnectionlessTest, KeepAliveRefreshesOnlyTheSendersOwnSlot)
{
    TestClient one = MakeClient(11);
    TestClient two = MakeClient(12);
    ASSERT_TRUE(ConnectClient(&one, "One"));
    ASSERT_TRUE(ConnectClient(&two, "Two"));
    const int connectedAt = svs.time;
    svs.time += 10000;
    OccupySlot(2, CS_CONNECTED);
    svs.clients[2].lastPacketTime = 0;

    // Another port of the same host keeps nobody alive.
    TestClient pinger = MakeClient(13);
    ASSERT_TRUE(pinger.Peer().SendOutOfBandText("XX"));
    PumpServer();
    EXPECT_EQ(svs.clients[0].lastPacketTime, connectedAt);
    EXPECT_EQ(svs.clients[1].lastPacketTime, connectedAt);
    EXPECT_EQ(svs.clients[2].lastPacketTime, 0);

    // A client's own keep-alive refreshes its slot and no other.
    ASSERT_TRUE(two.Peer().SendOutOfBandText("XX"));
    PumpServer();
    EXPECT_EQ(svs.clients[0].lastPacketTime, connectedAt);
    EXPECT_EQ(svs.clients[1].lastPacketTime, svs.time);
    EXPECT_EQ(svs.clients[2].lastPacketTime, 0);
}

TEST_F(ConnectionlessTest, VoicePacketsKeepTheirSenderAliveWithVoiceOff)
{
    TestClient talker = MakeClient(21);
    ASSERT_TRUE(ConnectClient(&talker, "Talker"));
    svs.time += 7000;
    NetBytes payload = {'v', 0, 21, 0, 1, 3, 'a', 'b', 'c'};
    ASSERT_TRUE(talker.Peer().SendOutOfBandData(payload));
    PumpServer();
    EXPECT_EQ(svs.clients[0].lastPacketTime, svs.time);

    // Another qport from the same address is nobody.
    svs.time += 1000;
    payload[2] = 22;
    ASSERT_TRUE(talker.Peer().SendOutOfBandData(payload));
    PumpServer();
    EXPECT_EQ(svs.clients[0].lastPacketTime, svs.time - 1000);

    // Nor is the right qport from another port of the host, and the slot
    // keeps its port.
    TestClient other = MakeClient(21);
    payload[2] = 21;
    const uint16_t port = svs.clients[0].netchan.remoteAddress.port;
    ASSERT_TRUE(other.Peer().SendOutOfBandData(payload));
    PumpServer();
    EXPECT_EQ(svs.clients[0].lastPacketTime, svs.time - 1000);
    EXPECT_EQ(svs.clients[0].netchan.remoteAddress.port, port);
}

// --- Remote console --------------------------------------------------------------

int rconTest_runs;
int rconTest_length;

void RconTest_Count_f() { rconTest_runs++; }

void RconTest_Long_f()
{
    std::string text(static_cast<size_t>(rconTest_length), 'x');
    for (size_t i = 0; i < text.size(); i += 100)
        text[i] = static_cast<char>('a' + (i / 100) % 26);
    // Printed in pieces, as a long listing would be.
    for (size_t at = 0; at < text.size(); at += 500)
        Com_PrintToChannel(CON_CHANNEL_DONTFILTER, "%s", text.substr(at, 500).c_str());
}

class RconTest : public ServerTest
{
protected:
    void SetUp() override
    {
        ServerTest::SetUp();
        static CommandNode countNode, longNode;
        Cmd_AddCommand("rcontest_count", RconTest_Count_f, &countNode);
        Cmd_AddCommand("rcontest_long", RconTest_Long_f, &longNode);
        rconTest_runs = 0;
        TestClock_Advance(10000);
    }
    std::vector<std::string> Answers(TestClient *client)
    {
        std::vector<std::string> texts;
        std::string text;
        while (client->Peer().ReceiveOutOfBandText(&text, 200))
            texts.push_back(text);
        return texts;
    }
    // An rcon line from a sender the test cannot hear.
    void RconFrom(NetEndpoint sender, const std::string &line)
    {
        static uint8_t buffer[MAX_MSGLEN];
        NetBytes bytes = NetPeer::MakeOutOfBand(line.data(), static_cast<int>(line.size()));
        MsgBuffer msg = ServerTest_Message(buffer, bytes);
        SV_ProcessPacket(sender, &msg);
    }
};

TEST_F(RconTest, RefusalsExplainThemselves)
{
    TestClient op = MakeClient(1);
    struct Case
    {
        const char *password;
        const char *line;
        const char *answer;
    };
    const Case cases[] = {
        {"", "rcon anything rcontest_count", "print\nThe server must set 'rcon_password' for clients to use 'rcon'.\n"},
        {"secret", "rcon wrong rcontest_count", "print\nInvalid password.\n"},
        {"secret", "rcon \"\" rcontest_count",
         "print\nYou must log in with 'rcon login <password>' before using 'rcon'.\n"},
        {"secret", "rcon Secret rcontest_count", "print\nInvalid password.\n"},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.line);
        SetDvar("rcon_password", c.password);
        TestClock_Advance(1000);
        std::string reply;
        ASSERT_TRUE(op.Request(c.line, &reply));
        EXPECT_EQ(reply, c.answer);
    }
    EXPECT_EQ(rconTest_runs, 0);
}

TEST_F(RconTest, AValidRequestRunsItsCommand)
{
    TestClient op = MakeClient(1);
    SetDvar("rcon_password", "secret");
    std::string reply;
    ASSERT_TRUE(op.Request("rcon secret rcontest_count", &reply));
    EXPECT_EQ(reply, "print\n");
    EXPECT_EQ(rconTest_runs, 1);
}

TEST_F(RconTest, LongOutputArrivesInPacketsOfAtMost1158Characters)
{
    TestClient op = MakeClient(1);
    SetDvar("rcon_password", "secret");
    rconTest_length = 2500;
    ASSERT_TRUE(op.Peer().SendOutOfBandText("rcon secret rcontest_long"));
    PumpServer();
    std::vector<std::string> answers = Answers(&op);
    std::string joined;
    for (const std::string &answer : answers)
    {
        ASSERT_EQ(answer.rfind("print\n", 0), 0u);
        EXPECT_LE(answer.size(), 6u + 1158u);
        joined += answer.substr(6);
    }
    EXPECT_EQ(joined.size(), 2500u);
    ASSERT_GE(answers.size(), 3u);
    EXPECT_EQ(answers[0].size(), 6u + 1158u);
}

TEST_F(RconTest, PacketTracesOfALargeReplyStayOutOfTheReply)
{
    // Tracing the reply's own packets while the redirect buffer is full
    // must neither recurse nor add the traces to what is sent.
    TestClient op = MakeClient(1);
    SetDvar("rcon_password", "secret");
    SetDvar("showpackets", "2");
    SetDvar("developer", "2");
    rconTest_length = 6000;
    ASSERT_TRUE(op.Peer().SendOutOfBandText("rcon secret rcontest_long"));
    PumpServer();
    SetDvar("showpackets", "0");
    SetDvar("developer", "0");
    std::string joined;
    for (const std::string &answer : Answers(&op))
    {
        ASSERT_EQ(answer.rfind("print\n", 0), 0u);
        joined += answer.substr(6);
    }
    EXPECT_EQ(joined.size(), 6000u);
    EXPECT_EQ(joined.find_first_not_of("abcdefghijklmnopqrstuvwxyz"), std::string::npos);
}

TEST_F(RconTest, AFailingSenderIsSlowedWithoutLockingOthersOut)
{
    TestClient op = MakeClient(1);
    SetDvar("rcon_password", "secret");
    const NetEndpoint attacker = LocalSender(999);

    RconFrom(attacker, "rcon guess rcontest_count");
    TestClock_Advance(100);
    std::string reply;
    ASSERT_TRUE(op.Request("rcon secret rcontest_count", &reply));
    EXPECT_EQ(rconTest_runs, 1);

    // Within 500 ms of its failure the failing sender's guesses are not heard.
    TestClock_Advance(100);
    {
        PrintCapture capture;
        RconFrom(attacker, "rcon guess2 rcontest_count");
        EXPECT_EQ(capture.Text().find("Bad rcon"), std::string::npos) << capture.Text();
    }
    TestClock_Advance(400);
    {
        PrintCapture capture;
        RconFrom(attacker, "rcon guess3 rcontest_count");
        EXPECT_NE(capture.Text().find("Bad rcon"), std::string::npos) << capture.Text();
    }

    // The right password is never held back, whatever was sent from that
    // address (failures spoofed in the operator's name included) and from
    // whichever port.
    NetEndpoint operatorPort = attacker;
    operatorPort.port = htons(1000);
    RconFrom(attacker, "rcon guess4 rcontest_count");
    TestClock_Advance(50);
    RconFrom(operatorPort, "rcon secret rcontest_count");
    RconFrom(attacker, "rcon guess5 rcontest_count");
    RconFrom(attacker, "rcon secret rcontest_count");
    EXPECT_EQ(rconTest_runs, 3);
    ASSERT_TRUE(op.Request("rcon secret rcontest_count", &reply));
    ASSERT_TRUE(op.Request("rcon secret rcontest_count", &reply));
    EXPECT_EQ(rconTest_runs, 5);
}

// A guesser that spoofs wrong attempts from many other addresses between its
// own guesses still gets one answer per 500 ms, and all the wrong attempts
// together get at most one answer per row and interval; the right password
// still gets through the flood.
TEST_F(RconTest, SpoofedWrongAttemptsDoNotLiftTheGuessersLimit)
{
    SetDvar("rcon_password", "secret");
    const NetEndpoint guesser = LocalSender(999, 5);
    int guesserAnswers = 0;
    int allAnswers = 0;
    uint32_t spoofed = 0;
    const int kSteps = 300;  // 3 s in steps of 10 ms
    // The remote console takes the print redirect over: one capture a request.
    auto answered = [this](NetEndpoint sender, const std::string &line) {
        PrintCapture capture;
        RconFrom(sender, line);
        return capture.Text().find("Bad rcon from") != std::string::npos;
    };
    for (int step = 0; step < kSteps; step++)
    {
        const bool guesserAnswered = answered(guesser, "rcon guess" + std::to_string(step) + " rcontest_count");
        guesserAnswers += guesserAnswered;
        allAnswers += guesserAnswered;
        for (int i = 0; i < 40; i++, spoofed++)
        {
            NetEndpoint other = ServerTest_InternetAddress(static_cast<uint8_t>(spoofed), 1000);
            other.ip[1] = static_cast<uint8_t>(spoofed >> 8);
            other.ip[2] = static_cast<uint8_t>(spoofed >> 16);
            allAnswers += answered(other, "rcon wrong rcontest_count");
        }
        TestClock_Advance(10);
    }
    EXPECT_EQ(guesserAnswers, kSteps * 10 / RCON_FAILURE_GATE_MS);
    EXPECT_LE(allAnswers, RCON_FAILURE_SLOTS * (kSteps * 10 / RCON_FAILURE_GATE_MS + 1));
    EXPECT_GT(allAnswers, RCON_FAILURE_SLOTS);  // rows free again once their interval has passed

    TestClient op = MakeClient(1);
    std::string reply;
    ASSERT_TRUE(op.Request("rcon secret rcontest_count", &reply));
    EXPECT_EQ(rconTest_runs, 1);
}

TEST_F(RconTest, ThePasswordIsNeverPrinted)
{
    SetDvar("rcon_password", "hunter2secret");
    const NetEndpoint sender = LocalSender(999, 3);
    std::string printed;
    {
        // The remote console takes the print redirect over, so each request
        // gets a capture of its own.
        PrintCapture capture;
        RconFrom(sender, "rcon hunter2secret rcontest_count");
        printed += capture.Text();
    }
    TestClock_Advance(1000);
    {
        PrintCapture capture;
        RconFrom(sender, "rcon hunter2secreX rcontest_count");
        printed += capture.Text();
    }
    EXPECT_NE(printed.find("Rcon from 127.0.0.3:999:\nrcontest_count\n"), std::string::npos) << printed;
    EXPECT_NE(printed.find("Bad rcon from 127.0.0.3:999:\nrcontest_count\n"), std::string::npos);
    EXPECT_EQ(printed.find("hunter2"), std::string::npos);
    EXPECT_EQ(rconTest_runs, 1);
}

TEST(RconCompare, ConstantTimeComparisonIsStillExact)
{
    EXPECT_TRUE(SV_TextEqualConstantTime("abc", "abc"));
    EXPECT_TRUE(SV_TextEqualConstantTime("", ""));
    EXPECT_FALSE(SV_TextEqualConstantTime("abc", "abd"));
    EXPECT_FALSE(SV_TextEqualConstantTime("abc", "abcd"));
    EXPECT_FALSE(SV_TextEqualConstantTime("abc", ""));
    EXPECT_FALSE(SV_TextEqualConstantTime("ABC", "abc"));
}
}  // namespace
