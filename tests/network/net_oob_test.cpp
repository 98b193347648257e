// Connectionless packets and the loopback queues.
#include "network/network.h"

#include "tests/support/error_capture.h"
#include "tests/support/net_peer.h"
#include "tests/support/print_capture.h"
#include "universal/com_print.h"
#include "universal/dvar.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace
{
// Everything but the type stays zero, so a test using this checks what the address type alone
// decides.
NetEndpoint OfType(NetAddressType type)
{
    NetEndpoint e{};
    e.type = type;
    return e;
}

class NetOobTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        NetTest_InitTransport();
        Dvar_AssignTextByName("showpackets", "0");
        Dvar_AssignTextByName("developer", "0");
        // Both queues outlive a single test, so packets left by an earlier one would be read here
        // first.
        NetTest_DrainLoopback(0);
        NetTest_DrainLoopback(1);
    }
    void TearDown() override
    {
        // An ASSERT that returns between StartCapture and StopCapture leaves capture_ set until
        // the fixture is destroyed, which is after TearDown, so the redirect is ended here first.
        Com_StopPrintRedirect();
        Dvar_AssignTextByName("showpackets", "0");
        Dvar_AssignTextByName("developer", "0");
        NetTest_DrainLoopback(0);
        NetTest_DrainLoopback(1);
    }

    void StartCapture() { capture_.emplace(); }
    // Needs a StartCapture before it, since an empty optional must not be dereferenced. The text
    // is copied out before reset destroys the capture that holds it.
    std::string StopCapture()
    {
        std::string text = capture_->Text();
        capture_.reset();
        return text;
    }

    uint8_t data_[LOOPBACK_PACKET_SIZE];
    std::optional<PrintCapture> capture_;
};
}  // namespace

TEST_F(NetOobTest, LoopbackKeepsTheSixteenNewest)
{
    // One packet more than the queue holds: all seventeen sends report success, and the last one
    // pushes out "packet 1". The reads below therefore start at 2.
    for (int i = 1; i <= 17; i++)
    {
        std::string text = "packet " + std::to_string(i);
        ASSERT_TRUE(NET_SendOutOfBandText(NS_CLIENT1, NetTest_LoopbackAddress(0), text.c_str()));
    }
    MsgBuffer msg;
    NetEndpoint from;
    for (int i = 2; i <= 17; i++)
    {
        MSG_InitBuffer(&msg, data_, sizeof(data_));
        ASSERT_TRUE(NET_ReadLoopbackPacket(NS_SERVER, &from, &msg));
        // The hex escape ends at the p, which is no hex digit. Packet 2 is 4 + 8 = 12 bytes; the
        // text's closing zero is not part of the packet.
        std::string expected = "\xff\xff\xff\xffpacket " + std::to_string(i);
        EXPECT_EQ(std::string(reinterpret_cast<char *>(data_), msg.cursize), expected);
        EXPECT_EQ(from.type, ADDR_LOOPBACK);
        EXPECT_EQ(from.port, 0);
        EXPECT_STREQ(NET_FormatAddress(from), "loopback");
    }
    // An empty queue leaves the message alone.
    std::memset(data_, 0x33, sizeof(data_));
    MSG_InitBuffer(&msg, data_, sizeof(data_));
    // The length 5 and the fill byte 0x33 are markers: a read that touched the message before
    // finding the queue empty would change one of them.
    msg.cursize = 5;
    EXPECT_FALSE(NET_ReadLoopbackPacket(NS_SERVER, &from, &msg));
    EXPECT_EQ(msg.cursize, 5);
    EXPECT_EQ(data_[0], 0x33);
}

TEST_F(NetOobTest, LoopbackRefusesWhatDoesNotFit)
{
    // The server answers its local client in queue 0; client numbers beyond
    // the two queues, and packets longer than a slot, are refused.
    EXPECT_TRUE(NET_SendOutOfBandText(NS_SERVER, NetTest_LoopbackAddress(0), "print\nhi"));
    EXPECT_FALSE(NET_SendOutOfBandText(NS_SERVER, NetTest_LoopbackAddress(2), "print\nhi"));
    EXPECT_FALSE(NET_SendOutOfBandText(NS_SERVER, NetTest_LoopbackAddress(65535), "print\nhi"));
    // Header and text together fill a slot exactly, which is accepted; the one 'x' added below
    // makes the packet a byte too long.
    std::string longText(LOOPBACK_PACKET_SIZE - OOB_HEADER_SIZE, 'x');
    EXPECT_TRUE(NET_SendOutOfBandText(NS_SERVER, NetTest_LoopbackAddress(0), longText.c_str()));
    longText += 'x';
    EXPECT_FALSE(NET_SendOutOfBandText(NS_SERVER, NetTest_LoopbackAddress(0), longText.c_str()));
    EXPECT_FALSE(NET_WriteLoopbackPacket(NS_SERVER, -1, data_, NetTest_LoopbackAddress(0)));
    // The socket number 7 has to be turned down before either null pointer is used.
    EXPECT_FALSE(NET_ReadLoopbackPacket(7, nullptr, nullptr));

    MsgBuffer msg;
    NetEndpoint from;
    MSG_InitBuffer(&msg, data_, sizeof(data_));
    ASSERT_TRUE(NET_ReadLoopbackPacket(NS_CLIENT1, &from, &msg));
    // "print\nhi" is 8 characters after the 4 header bytes. The two accepted sends are the only
    // packets waiting, in the order they were sent.
    EXPECT_EQ(msg.cursize, 4 + 8);
    // A reader whose buffer is smaller than the packet skips it.
    uint8_t small[64];
    MSG_InitBuffer(&msg, small, sizeof(small));
    EXPECT_FALSE(NET_ReadLoopbackPacket(NS_CLIENT1, &from, &msg));
    // The long packet is not cut down to 64 bytes; the length stays at the 0 it had before the
    // read.
    EXPECT_EQ(msg.cursize, 0);
}

TEST_F(NetOobTest, BotAndBadAddressesSendNothing)
{
    EXPECT_FALSE(NET_SendOutOfBandText(NS_SERVER, OfType(ADDR_BOT), "disconnect"));
    EXPECT_FALSE(NET_SendOutOfBandText(NS_SERVER, OfType(ADDR_BAD), "disconnect"));
    // The raw path gives the same answer as the out-of-band one, so the refusal does not depend on
    // the header being added.
    EXPECT_FALSE(NET_SendRawPacket(NS_SERVER, 4, "abcd", OfType(ADDR_BOT)));
}

TEST_F(NetOobTest, TextSizeLimit)
{
    Dvar_AssignTextByName("developer", "1");
    // IPX has no socket, so a send passes the size test and counts as done.
    std::string text(131067, 'a');
    // One capture spans both sends, so the exact match below also proves that the accepted text of
    // 131067 bytes printed nothing. The size in the message is the text's own, without the header.
    StartCapture();
    EXPECT_TRUE(NET_SendOutOfBandText(NS_SERVER, OfType(ADDR_IPX), text.c_str()));
    text += 'a';
    EXPECT_FALSE(NET_SendOutOfBandText(NS_SERVER, OfType(ADDR_IPX), text.c_str()));
    EXPECT_EQ(StopCapture(), "OOB Packet is 131068 bytes - too large to send\n");

    // Raw data beyond the packet buffer is refused too.
    std::vector<uint8_t> payload(OOB_PACKET_BUFFER_SIZE - OOB_HEADER_SIZE + 1);
    // The payload is one byte over what fits beside the header; pop_back then brings it to the
    // exact limit, which is accepted.
    EXPECT_FALSE(NET_SendOutOfBandData(NS_SERVER, OfType(ADDR_IPX), payload.data(), static_cast<int>(payload.size())));
    payload.pop_back();
    EXPECT_TRUE(NET_SendOutOfBandData(NS_SERVER, OfType(ADDR_IPX), payload.data(), static_cast<int>(payload.size())));
}

TEST_F(NetOobTest, ShowPacketsPrints)
{
    Dvar_AssignTextByName("developer", "1");
    Dvar_AssignTextByName("showpackets", "1");
    StartCapture();
    NET_SendOutOfBandText(NS_SERVER, NetTest_LoopbackAddress(0), "disconnect");
    // The size counts the header: 4 + 10 = 14, padded on the left to four places.
    EXPECT_EQ(StopCapture(), "[server] send packet   14\n");

    Dvar_AssignTextByName("showpackets", "2");
    StartCapture();
    NET_SendOutOfBandText(NS_SERVER, NetTest_LoopbackAddress(0), "disconnect");
    EXPECT_EQ(StopCapture(), "OOB Print->loopback: disconnect\n[server] send packet   14\n");

    // The "OOB Print" line is a developer print.
    Dvar_AssignTextByName("developer", "0");
    StartCapture();
    // showpackets is still 2 here, so only the developer setting drops the text line. The size
    // line, 4 + 1 = 5, does not depend on it.
    NET_SendOutOfBandText(NS_CLIENT1, NetTest_LoopbackAddress(0), "x");
    EXPECT_EQ(StopCapture(), "[client1] send packet    5\n");
}

TEST_F(NetOobTest, ConnectionlessPacketsOverUdp)
{
    uint16_t enginePort = NetTest_OpenEngineSocket();
    // Port 0 means that no socket was opened, and the rest of the test needs one.
    ASSERT_NE(enginePort, 0);
    NetPeer peer;
    ASSERT_TRUE(peer.Ok());
    peer.SetTargetPort(enginePort);

    // "disconnect" to an IPv4 address is 14 bytes: four 0xFF and ten letters.
    ASSERT_TRUE(NET_SendOutOfBandText(NS_SERVER, peer.Address(), "disconnect"));
    NetBytes datagram;
    ASSERT_TRUE(peer.ReceiveDatagram(&datagram));
    EXPECT_EQ(datagram, NetPeer::MakeOutOfBand("disconnect", 10));

    // The zero byte in the middle shows that data goes by its length, where a C string would end
    // after 'v'.
    const uint8_t voice[] = {'v', 0, 1, 2, 0xFF};
    ASSERT_TRUE(NET_SendOutOfBandData(NS_SERVER, peer.Address(), voice, sizeof(voice)));
    std::string text;
    ASSERT_TRUE(peer.ReceiveOutOfBandText(&text));
    EXPECT_EQ(text, std::string(reinterpret_cast<const char *>(voice), sizeof(voice)));

    // And the other way: the engine reads what the peer sends.
    ASSERT_TRUE(peer.SendOutOfBandText("getchallenge"));
    uint8_t buffer[131072];
    MsgBuffer msg;
    MSG_InitBuffer(&msg, buffer, sizeof(buffer));
    NetEndpoint from{};
    ASSERT_TRUE(NetTest_ReceiveEnginePacket(&from, &msg));
    // Four header bytes and twelve letters. No closing zero is sent, so the string read below has
    // to stop at the end of the message.
    EXPECT_EQ(msg.cursize, 16);
    EXPECT_EQ(msg.readcount, 0);
    // The header is read as one integer, four 0xFF bytes being -1, which leaves the read position
    // at the command.
    EXPECT_EQ(MSG_ReadInt32(&msg), -1);
    char command[32];
    MSG_ReadStringToBuffer(&msg, command, sizeof(command));
    EXPECT_STREQ(command, "getchallenge");
    EXPECT_TRUE(NET_AddressesEqual(from, peer.Address()));
    EXPECT_STREQ(NET_FormatAddress(from), ("127.0.0.1:" + std::to_string(peer.Port())).c_str());
}
