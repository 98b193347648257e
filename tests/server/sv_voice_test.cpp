// The voice relay over 127.0.0.1: "v" packets from players in the game and
// from players still loading reach the listeners that want voice and have
// not muted the talker, in one "v" packet per snapshot, at most 40 queued;
// malformed sizes end a packet and a 256-byte one is refused.
#include "tests/server/sv_periphery_support.h"

#include <string>
#include <vector>

namespace
{
class VoiceTest : public MapServerTest
{
protected:
    void SetUp() override
    {
        MapServerTest::SetUp();
        SetDvar("sv_voice", "1");
    }

    // Joins a client that takes voice; in the game unless loading is asked.
    bool Add(JoinedClient *client, const std::string &name, bool enterGame = true)
    {
        if (!client->Join(name, {{"rate", "25000"}, {"cl_voice", "1"}}))
            return false;
        return !enterGame || client->EnterGame();
    }

    // Sends a "v" packet and lets the server read it and send the snapshots.
    void Talk(JoinedClient *talker, const std::vector<std::string> &packets, bool sizeIn16Bits = false)
    {
        ASSERT_TRUE(talker->net.SendVoice(packets, sizeIn16Bits));
        PumpServer(200);
        RunFrames(1, 50);
    }

    // What a listener heard in the last snapshot's voice packet.
    static std::vector<TestClient::VoiceReceived> Heard(JoinedClient *listener)
    {
        std::vector<TestClient::VoiceReceived> packets;
        listener->net.ReceiveVoice(&packets, 200);
        return packets;
    }
};

std::string Bytes(int size, char fill) { return std::string(static_cast<size_t>(size), fill); }
}  // namespace

TEST_F(VoiceTest, AnActivePlayerIsHeardByOthersButNotByOneWhoMutedIt)
{
    JoinedClient a(this, 2801), b(this, 2802), c(this, 2803);
    ASSERT_TRUE(Add(&a, "Alpha"));
    ASSERT_TRUE(Add(&b, "Bravo"));
    ASSERT_TRUE(Add(&c, "Charlie"));

    Talk(&a, {"hello", Bytes(255, 'x')});
    for (JoinedClient *listener : {&b, &c})
    {
        const auto heard = Heard(listener);
        ASSERT_EQ(heard.size(), 2u) << listener->clientNum;
        EXPECT_EQ(heard[0].talker, a.clientNum);
        EXPECT_EQ(heard[0].data, "hello");
        EXPECT_EQ(heard[1].data, Bytes(255, 'x'));
    }
    EXPECT_TRUE(Heard(&a).empty());  // no echo to the talker

    ASSERT_TRUE(b.Command("muteplayer " + std::to_string(a.clientNum)));
    Talk(&a, {"again"});
    EXPECT_TRUE(Heard(&b).empty());
    const auto heard = Heard(&c);
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].data, "again");

    ASSERT_TRUE(b.Command("unmuteplayer " + std::to_string(a.clientNum)));
    Talk(&a, {"back"});
    EXPECT_EQ(Heard(&b).size(), 1u);
}

TEST_F(VoiceTest, ALoadingPlayerIsHeardByEveryoneThatTakesVoice)
{
    JoinedClient a(this, 2811), b(this, 2812), loading(this, 2813);
    ASSERT_TRUE(Add(&a, "Alpha"));
    ASSERT_TRUE(Add(&b, "Bravo"));
    ASSERT_TRUE(Add(&loading, "Loader", false));
    ASSERT_EQ(svs.clients[loading.clientNum].state, CS_CLIENTLOADING);
    ASSERT_TRUE(a.Command("muteplayer " + std::to_string(loading.clientNum)));

    Talk(&loading, {"from the loading screen"}, true);
    EXPECT_TRUE(Heard(&a).empty());
    const auto heard = Heard(&b);
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].talker, loading.clientNum);
    EXPECT_EQ(heard[0].data, "from the loading screen");

    // 256 bytes cannot be relayed (the size travels in one byte): refused
    // with the rest of its "v" packet.
    PrintCapture capture;
    Talk(&loading, {"kept", Bytes(256, 'y'), "lost"}, true);
    EXPECT_NE(capture.Text().find("Received invalid voice packet of size 256 from Loader"), std::string::npos);
    const auto cut = Heard(&b);
    ASSERT_EQ(cut.size(), 1u);
    EXPECT_EQ(cut[0].data, "kept");
}

TEST_F(VoiceTest, BadPacketsAndFullQueuesAreHandled)
{
    JoinedClient a(this, 2821), b(this, 2822);
    ASSERT_TRUE(Add(&a, "Alpha"));
    ASSERT_TRUE(Add(&b, "Bravo"));

    // A size of 0 ends the handling; what came before it stays relayed.
    {
        PrintCapture capture;
        Talk(&a, {"first", "", "never"});
        EXPECT_NE(capture.Text().find("Received invalid voice packet of size 0 from Alpha"), std::string::npos);
        const auto heard = Heard(&b);
        ASSERT_EQ(heard.size(), 1u);
        EXPECT_EQ(heard[0].data, "first");
    }

    // 45 packets at once: the listener's queue holds 40 until its snapshot.
    std::vector<std::string> many;
    for (int i = 0; i < 45; i++)
        many.push_back("p" + std::to_string(i));
    Talk(&a, many);
    const auto heard = Heard(&b);
    ASSERT_EQ(heard.size(), 40u);
    EXPECT_EQ(heard[39].data, "p39");

    // A wrong qport is nobody's packet.
    const int wrong = a.net.Qport() + 1;
    const NetBytes stray = {'v', 0,  static_cast<uint8_t>(wrong & 0xFF), static_cast<uint8_t>(wrong >> 8), 1, 2,
                            'n', 'o'};
    ASSERT_TRUE(a.net.Peer().SendOutOfBandData(stray));
    PumpServer(200);
    RunFrames(1, 50);
    EXPECT_TRUE(Heard(&b).empty());

    // With sv_voice off a "v" packet only keeps the slot alive.
    SetDvar("sv_voice", "0");
    svs.clients[a.clientNum].lastPacketTime = 0;
    Talk(&a, {"silent"});
    EXPECT_EQ(svs.clients[a.clientNum].lastPacketTime > 0, true);
    EXPECT_TRUE(Heard(&b).empty());
}

// Voice queued for a listener that is still loading waits in its queue and
// goes out with its first snapshot in the game; once sent, nothing goes again.
TEST_F(VoiceTest, VoiceQueuedWhileLoadingGoesOutOnceInTheGame)
{
    JoinedClient talker(this, 2831), listener(this, 2832);
    ASSERT_TRUE(Add(&talker, "Talker", false));
    ASSERT_TRUE(Add(&listener, "Listener", false));
    ASSERT_EQ(svs.clients[listener.clientNum].state, CS_CLIENTLOADING);

    Talk(&talker, {"early"}, true);
    EXPECT_TRUE(Heard(&listener).empty());
    RunFrames(2, 50);
    EXPECT_TRUE(Heard(&listener).empty());

    ASSERT_TRUE(listener.EnterGame());
    RunFrames(1, 50);
    const auto heard = Heard(&listener);
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].talker, talker.clientNum);
    EXPECT_EQ(heard[0].data, "early");
    RunFrames(2, 50);
    EXPECT_TRUE(Heard(&listener).empty());
}
