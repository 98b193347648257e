// The net channel: packet layout and fragment sizes (through the loopback
// queues), the receive rules, and two channels over 127.0.0.1 with loss and
// reordering.
#include "network/network.h"

#include "tests/support/error_capture.h"
#include "tests/support/net_peer.h"
#include "tests/support/print_capture.h"
#include "universal/com_print.h"
#include "universal/dvar.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstring>
#include <string>
#include <vector>

namespace
{
// Reads four bytes as a little-endian number. The top byte is cast before its shift because a byte
// of 0x80 or more moved up 24 bits would not fit a signed int. The caller must make sure that at +
// 4 bytes exist.
uint32_t Word32(const NetBytes &p, size_t at)
{
    return p[at] | (p[at + 1] << 8) | (p[at + 2] << 16) | (static_cast<uint32_t>(p[at + 3]) << 24);
}

// The cast to int16_t keeps the sign, so the bytes FF FF read as -1 and not 65535. Like Word32 it
// does no bounds check.
int Word16(const NetBytes &p, size_t at) { return static_cast<int16_t>(p[at] | (p[at + 1] << 8)); }

void SetDvar(const char *name, const char *value) { Dvar_AssignTextByName(name, value); }

// Fixture for one channel tested without a socket: sent packets are read back from the loopback
// queues, and received ones are built by hand and passed straight to Netchan_Receive.
class NetChanTest : public ::testing::Test
{
protected:
    // The dvars, the profile state and the loopback queues outlive a single test, so each is put
    // back here. NET_UpdateProfileState runs after net_profile is set to 0, so a test that counts
    // profiling prints starts from the off state.
    void SetUp() override
    {
        NetTest_InitTransport();
        SetDvar("showpackets", "0");
        SetDvar("showdrop", "0");
        SetDvar("net_profile", "0");
        NET_UpdateProfileState();
        NetTest_DrainLoopback(0);
        NetTest_DrainLoopback(1);
        std::memset(packetData_, 0, sizeof(packetData_));
    }
    void TearDown() override
    {
        SetDvar("showpackets", "0");
        SetDvar("showdrop", "0");
        NetTest_DrainLoopback(0);
        NetTest_DrainLoopback(1);
    }

    // A server-side channel whose packets land in loopback queue 0.
    void SetupServer(int reassemblySize = 2048)
    {
        // The qport 77 is the one ClientPiece writes. reassemblySize may be smaller than
        // fragmentBuffer_, which lets a test reach the limit with a short message, but it must not
        // exceed that array.
        Netchan_SetupChannel(NS_SERVER, &chan_, NetTest_LoopbackAddress(0), 77, sendBuffer_, sizeof(sendBuffer_),
                             fragmentBuffer_, reassemblySize);
    }

    // Hands a packet to chan_ as the packet pump would.
    bool Receive(const NetBytes &packet, NetBytes *body = nullptr)
    {
        // The packet is copied to the start of a much larger buffer because a completed message is
        // written back into the same one. cursize is set after MSG_InitBuffer, as the packet's
        // bytes are already in place.
        std::memcpy(packetData_, packet.data(), packet.size());
        MSG_InitBuffer(&msg_, packetData_, sizeof(packetData_));
        msg_.cursize = static_cast<int>(packet.size());
        if (!Netchan_Receive(&chan_, &msg_))
            return false;
        if (body)
            body->assign(packetData_ + msg_.readcount, packetData_ + msg_.cursize);
        return true;
    }

    // Lays out a client packet: four bytes of sequence word, two of qport, both low byte first,
    // then the body. Sequence 5 with qport 77 begins 05 00 00 00 4D 00.
    static NetBytes ClientPacket(uint32_t sequenceWord, int qport, const NetBytes &body)
    {
        NetBytes p;
        for (int i = 0; i < 4; i++)
            p.push_back(static_cast<uint8_t>(sequenceWord >> (8 * i)));
        p.push_back(static_cast<uint8_t>(qport));
        p.push_back(static_cast<uint8_t>(qport >> 8));
        p.insert(p.end(), body.begin(), body.end());
        return p;
    }

    // Builds one piece of a client message: after the 6-byte client header come a 4-byte offset
    // and a 2-byte length, so the data starts at byte 12. The stated length and the real number of
    // data bytes are separate arguments, so a test can make a piece that lies about its size.
    static NetBytes ClientPiece(int sequence, int offset, int length, int bodyBytes)
    {
        NetBytes body;
        for (int i = 0; i < 4; i++)
            body.push_back(static_cast<uint8_t>(offset >> (8 * i)));
        body.push_back(static_cast<uint8_t>(length));
        body.push_back(static_cast<uint8_t>(length >> 8));
        NetBytes piece = NetTest_PatternBytes(bodyBytes, sequence);
        body.insert(body.end(), piece.begin(), piece.end());
        return ClientPacket(static_cast<uint32_t>(sequence) | FRAGMENT_BIT, 77, body);
    }

    // SetupServer must run before Receive uses this channel; it hands over the send and fragment
    // buffers below.
    NetChannel chan_;
    uint8_t sendBuffer_[MAX_NETCHAN_MESSAGE];
    uint8_t fragmentBuffer_[MAX_NETCHAN_MESSAGE];
    uint8_t packetData_[MAX_NETCHAN_MESSAGE];
    MsgBuffer msg_;
};
}  // namespace

TEST_F(NetChanTest, FragmentSizes)
{
    // A message ends with a piece shorter than 1164 bytes. One of exactly 1164 therefore needs an
    // empty second piece, while 1163 still goes out whole; 3000 leaves 3000 - 2328 = 672 for the
    // third piece.
    const struct
    {
        int length;
        std::vector<int> offsets;  // empty: one unfragmented packet
        std::vector<int> pieceLengths;
    } cases[] = {
        {0, {}, {}},
        {1163, {}, {}},
        {1164, {0, 1164}, {1164, 0}},
        {2328, {0, 1164, 2328}, {1164, 1164, 0}},
        {3000, {0, 1164, 2328}, {1164, 1164, 672}},
    };
    for (const auto &c : cases)
    {
        SetupServer();
        // A start other than the first sequence number shows that the header carries the channel's
        // own counter.
        chan_.outgoingSequence = 5;
        NetBytes message = NetTest_PatternBytes(c.length, c.length);
        EXPECT_TRUE(Netchan_Transmit(&chan_, c.length, message.data()));
        // Counting starts at 1 because Netchan_Transmit already sends the first piece. The limit
        // of 100 ends the loop if sendingFragments never clears.
        int calls = 1;
        while (chan_.sendingFragments && calls < 100)
        {
            EXPECT_TRUE(Netchan_SendNextFragment(&chan_));
            calls++;
        }
        // The sequence goes up once for a message, however many pieces it took; the pieces share
        // number 5.
        EXPECT_EQ(chan_.outgoingSequence, 6) << c.length;
        std::vector<NetBytes> packets = NetTest_DrainLoopback(0);
        if (c.offsets.empty())
        {
            // A server packet: the 4-byte sequence and the message.
            ASSERT_EQ(packets.size(), 1u) << c.length;
            EXPECT_EQ(packets[0].size(), static_cast<size_t>(c.length + 4));
            EXPECT_EQ(Word32(packets[0], 0), 5u);
            EXPECT_EQ(NetBytes(packets[0].begin() + 4, packets[0].end()), message);
            continue;
        }
        ASSERT_EQ(packets.size(), c.offsets.size()) << c.length;
        EXPECT_EQ(calls, static_cast<int>(c.offsets.size()));
        NetBytes joined;
        for (size_t i = 0; i < packets.size(); i++)
        {
            // A server piece has no qport, so its header is 10 bytes: sequence word at 0, offset
            // at 4, length at 8.
            const NetBytes &p = packets[i];
            EXPECT_EQ(Word32(p, 0), 5u | FRAGMENT_BIT);
            EXPECT_EQ(static_cast<int>(Word32(p, 4)), c.offsets[i]);
            EXPECT_EQ(Word16(p, 8), c.pieceLengths[i]);
            EXPECT_EQ(p.size(), static_cast<size_t>(10 + c.pieceLengths[i]));
            joined.insert(joined.end(), p.begin() + 10, p.end());
        }
        EXPECT_EQ(joined, message);
    }
}

TEST_F(NetChanTest, ClientPacketsCarryTheQport)
{
    uint8_t sendBuffer[4096];
    NetChannel client;
    // This channel only sends, so it gets no reassembly buffer.
    Netchan_SetupChannel(NS_CLIENT1, &client, NetTest_LoopbackAddress(0), 0x1234, sendBuffer, sizeof(sendBuffer),
                         nullptr, 0);
    NetBytes small = NetTest_PatternBytes(10, 1);
    NetBytes large = NetTest_PatternBytes(1200, 2);
    Netchan_Transmit(&client, 10, small.data());
    Netchan_Transmit(&client, 1200, large.data());
    // Netchan_Transmit sent the first 1164 of the 1200 bytes; this call sends the remaining 36.
    Netchan_SendNextFragment(&client);
    // The client side sends into the server's queue.
    std::vector<NetBytes> packets = NetTest_DrainLoopback(1);
    ASSERT_EQ(packets.size(), 3u);
    // 6 header bytes and 10 of message. The pieces below have 12 header bytes, the qport pushing
    // the offset from byte 4 to byte 6.
    EXPECT_EQ(packets[0].size(), 16u);
    EXPECT_EQ(Word16(packets[0], 4), 0x1234);
    EXPECT_EQ(packets[1].size(), 12u + 1164u);
    EXPECT_EQ(Word32(packets[1], 0), 2u | FRAGMENT_BIT);
    EXPECT_EQ(Word16(packets[1], 4), 0x1234);
    EXPECT_EQ(packets[2].size(), 12u + 36u);
    EXPECT_EQ(static_cast<int>(Word32(packets[2], 6)), 1164);
}

TEST_F(NetChanTest, TooLongMessagesAreDropErrors)
{
    SetupServer();
    // One byte over the limit of 131072, and static to keep that much off the stack.
    static uint8_t huge[MAX_NETCHAN_MESSAGE + 1];
    CapturedError error = Test_CaptureError([&] { Netchan_Transmit(&chan_, MAX_NETCHAN_MESSAGE + 1, huge); });
    EXPECT_TRUE(error.raised);
    EXPECT_EQ(error.level, ERR_DROP);
    EXPECT_EQ(error.message, "\025Netchan_Transmit: length = 131073");
    // The length is checked before anything is sent, so no part of the message reaches the queue.
    EXPECT_TRUE(NetTest_DrainLoopback(0).empty());

    // A message in pieces must also fit the channel's own send buffer.
    uint8_t small[2000];
    Netchan_SetupChannel(NS_SERVER, &chan_, NetTest_LoopbackAddress(0), 0, small, sizeof(small), nullptr, 0);
    error = Test_CaptureError([&] { Netchan_Transmit(&chan_, 2001, huge); });
    EXPECT_TRUE(error.raised);
    EXPECT_EQ(error.message, "\025Netchan_Transmit: length = 2001");
    // The limit is inclusive: 2000 bytes fit the 2000-byte buffer, one more raises the error
    // above.
    EXPECT_TRUE(Netchan_Transmit(&chan_, 2000, huge));
}

TEST_F(NetChanTest, SequenceRules)
{
    SetupServer();
    NetBytes body;
    // A whole client packet reads on after the sequence and the qport.
    ASSERT_TRUE(Receive(ClientPacket(5, 77, {1, 2, 3}), &body));
    EXPECT_EQ(body, NetBytes({1, 2, 3}));
    EXPECT_EQ(chan_.incomingSequence, 5);
    // The channel starts with incoming sequence 0, so packet 5 means that 1 to 4 were missed: 5 -
    // (0 + 1) = 4.
    EXPECT_EQ(chan_.dropped, 4);

    SetDvar("showdrop", "1");
    PrintCapture capture;
    // A repeat of the current sequence is refused just like an older one, and prints the same out
    // of order line.
    EXPECT_FALSE(Receive(ClientPacket(5, 77, {})));
    EXPECT_TRUE(Receive(ClientPacket(6, 77, {})));
    EXPECT_EQ(chan_.dropped, 0);
    EXPECT_TRUE(Receive(ClientPacket(10, 77, {})));
    // 7, 8 and 9 are missing between 6 and 10. When 8 turns up later it is refused, not used to
    // fill the gap.
    EXPECT_EQ(chan_.dropped, 3);
    EXPECT_FALSE(Receive(ClientPacket(8, 77, {})));
    EXPECT_EQ(capture.Text(), "[server] loopback: Out of order packet 5 at 5\n"
                              "[server] loopback: Dropped 3 packets at 10\n"
                              "[server] loopback: Out of order packet 8 at 10\n");
    EXPECT_EQ(chan_.incomingSequence, 10);

    // Packets too short for their header are refused and change nothing.
    EXPECT_FALSE(Receive(NetBytes{11, 0, 0}));
    EXPECT_FALSE(Receive(NetBytes{11, 0, 0, 0, 77}));
    EXPECT_FALSE(Receive(NetBytes{12, 0, 0, 0x80, 77, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(chan_.incomingSequence, 10);
}

TEST_F(NetChanTest, ReassemblyAndItsRefusals)
{
    SetupServer();
    NetBytes body;
    // 1,164 + 200 bytes of message 3.
    NetBytes first = ClientPiece(3, 0, 1164, 1164);
    NetBytes last = ClientPiece(3, 1164, 200, 200);
    // A piece that doesn't complete its message returns false just as a refused one does; only
    // fragmentLength shows that its bytes were kept.
    EXPECT_FALSE(Receive(first));
    EXPECT_EQ(chan_.fragmentLength, 1164);
    ASSERT_TRUE(Receive(last, &body));
    NetBytes expected(first.begin() + 12, first.end());
    expected.insert(expected.end(), last.begin() + 12, last.end());
    EXPECT_EQ(body, expected);
    // The finished message replaces the packet in the buffer behind a plain 4-byte sequence,
    // without qport, offset or length: 1164 + 200 = 1364 bytes of message.
    EXPECT_EQ(msg_.cursize, 4 + 1364);
    // The sequence word is written back without the fragment bit, so the result looks like a whole
    // packet.
    EXPECT_EQ(Word32(NetBytes(packetData_, packetData_ + 4), 0), 3u);
    EXPECT_EQ(chan_.incomingSequence, 3);
    // The count returns to zero so that the next message is gathered from offset 0.
    EXPECT_EQ(chan_.fragmentLength, 0);

    SetDvar("showdrop", "1");
    {
        PrintCapture capture;
        // The length is signed on the wire, so -1 arrives as FF FF and must be refused before it
        // is used as a size.
        EXPECT_FALSE(Receive(ClientPiece(4, 0, -1, 0)));
        EXPECT_FALSE(Receive(ClientPiece(4, 0, 1164, 88)));  // claims more than the packet holds
        // Pieces have to arrive in order: the offset must equal the bytes gathered so far, here 0,
        // and 500 does not.
        EXPECT_FALSE(Receive(ClientPiece(4, 500, 10, 10)));  // a piece is missing
        EXPECT_EQ(capture.Text(), "loopback:illegal fragment length\n"
                                  "loopback:illegal fragment length\n"
                                  "loopback:Dropped a message fragment\n");
    }
    // A 2,049-byte message can never be put together in 2,048 bytes.
    {
        PrintCapture capture;
        EXPECT_FALSE(Receive(ClientPiece(5, 0, 1164, 1164)));
        // 1164 + 885 = 2049. The drop line appears for both pieces because incomingSequence stays
        // at 3 until a message completes, leaving 4 as the missing one each time.
        EXPECT_FALSE(Receive(ClientPiece(5, 1164, 885, 885)));
        EXPECT_EQ(capture.Text(), "[server] loopback: Dropped 1 packets at 5\n"
                                  "[server] loopback: Dropped 1 packets at 5\n"
                                  "loopback:illegal fragment length\n");
    }
    // Message 7 is abandoned when a piece of message 8 arrives; a late piece
    // of 7 then abandons 8 in turn and, not being 7's first, is refused.
    EXPECT_FALSE(Receive(ClientPiece(7, 0, 1164, 1164)));
    EXPECT_FALSE(Receive(ClientPiece(8, 0, 1164, 1164)));
    EXPECT_EQ(chan_.fragmentSequence, 8);
    // Its offset 1164 is compared with a count just reset to 0, so the piece is refused, but the
    // channel has already switched to message 7.
    EXPECT_FALSE(Receive(ClientPiece(7, 1164, 10, 10)));
    EXPECT_EQ(chan_.fragmentSequence, 7);
    EXPECT_EQ(chan_.fragmentLength, 0);
    // The bytes gathered for 8 were lost in the switch, so it has to start again from its first
    // piece. The empty piece after it then completes a message of exactly 1164 bytes.
    EXPECT_FALSE(Receive(ClientPiece(8, 0, 1164, 1164)));
    EXPECT_TRUE(Receive(ClientPiece(8, 1164, 0, 0), &body));
    EXPECT_EQ(body.size(), 1164u);
    // A late piece of 7 after 8 is complete is out of order.
    EXPECT_FALSE(Receive(ClientPiece(7, 0, 10, 10)));
    EXPECT_EQ(chan_.incomingSequence, 8);
}

TEST_F(NetChanTest, ReassembledMessageMustFitThePacketBuffer)
{
    // With 8192 bytes for reassembly the channel's own limit is out of the way, and only the
    // packet buffer can be too small.
    SetupServer(8192);
    EXPECT_FALSE(Receive(ClientPiece(2, 0, 1164, 1164)));
    // Hand the last piece over in a message whose capacity is too small.
    NetBytes last = ClientPiece(2, 1164, 100, 100);
    // 1200 bytes hold the 112-byte packet easily, but not the 1164 + 100 = 1264 bytes of the
    // joined message. The fixture's Receive can't be used here, since it supplies its own large
    // buffer.
    uint8_t small[1200];
    std::memcpy(small, last.data(), last.size());
    MsgBuffer msg;
    MSG_InitBuffer(&msg, small, sizeof(small));
    msg.cursize = static_cast<int>(last.size());
    PrintCapture capture;
    EXPECT_FALSE(Netchan_Receive(&chan_, &msg));
    EXPECT_EQ(capture.Text(), "loopback:fragmentLength 1264 > msg->maxsize\n");
}

TEST_F(NetChanTest, ShowPacketsPrints)
{
    SetupServer();
    SetDvar("showpackets", "2");
    NetBytes message = NetTest_PatternBytes(3000, 3);
    PrintCapture capture;
    Netchan_Transmit(&chan_, 20, message.data());
    Netchan_Transmit(&chan_, 3000, message.data());
    Receive(ClientPacket(4, 77, {}));
    // 24 is 20 bytes plus the 4-byte sequence, 1174 a full piece plus its 10-byte header, and 6 an
    // empty client packet. Only one piece is listed because nothing calls
    // Netchan_SendNextFragment. The drop line prints although showdrop is 0.
    EXPECT_EQ(capture.Text(), "[server] send->0.0.0.0 (  24 bytes) : s=1 ack=0\n"
                              "[server] send 1174 : s=1 fragment=0,1164\n"
                              "[server] recv    6 : s=4\n"
                              "[server] loopback: Dropped 3 packets at 4\n");
    // Level 1 leaves loopback peers quiet.
    SetDvar("showpackets", "1");
    PrintCapture quiet;
    Netchan_Transmit(&chan_, 20, message.data());
    EXPECT_EQ(quiet.Text(), "");
}

TEST_F(NetChanTest, ProfilingSwitchPrintsOnce)
{
    SetupServer();
    PrintCapture capture;
    SetDvar("net_profile", "1");
    // Setting the dvar prints nothing by itself; the next transmit notices the change and prints.
    // The second transmit finds the state unchanged and stays quiet.
    Netchan_Transmit(&chan_, 1, sendBuffer_);
    Netchan_Transmit(&chan_, 1, sendBuffer_);
    EXPECT_EQ(netProfileState, 2);
    SetDvar("net_profile", "0");
    Netchan_Transmit(&chan_, 1, sendBuffer_);
    NET_DumpProfile_f();
    EXPECT_EQ(capture.Text(), "Net Profiling turned on: server\n"
                              "Net Profiling turned off\n"
                              "Network profiling is not on. Set net_profile to turn on network profiling\n");
}

// --- Two channels over 127.0.0.1 -----------------------------------------------------

namespace
{
// The sizes cover both sides of the 1164 limit, and message 5 has the three pieces Mangle needs to
// lose a middle one. Changing an entry can break the fixed indices in Mangle and the kDelivered
// list.
const int kMessageSizes[] = {100, 3000, 50, 60, 70, 3000, 1164, 1163, 20000, 10};
constexpr int kMessageCount = ARRAY_COUNT(kMessageSizes);

// The extra piece is the short or empty one that ends the message: 1164 gives 2, 3000 gives 3 and
// 20000 gives 18.
int PiecesOf(int size) { return size < FRAGMENT_SIZE ? 1 : size / FRAGMENT_SIZE + 1; }

// What the network does to the packets of the ten messages: message 0 arrives
// twice, 2 is lost, 3 and 4 swap places, the middle piece of 5 is lost.
std::vector<NetBytes> Mangle(const std::vector<std::vector<NetBytes>> &m)
{
    std::vector<NetBytes> out;
    auto all = [&](int i) { out.insert(out.end(), m[i].begin(), m[i].end()); };
    out.push_back(m[0][0]);
    out.push_back(m[0][0]);
    all(1);
    // Once 4 has been accepted, 3 is older than the current sequence and is refused, so the swap
    // costs a message as well.
    all(4);
    all(3);
    out.push_back(m[5][0]);
    // Its offset is 2328 while only 1164 bytes have been gathered, so message 5 never completes;
    // the first piece of 6 then takes its place.
    out.push_back(m[5][2]);
    for (int i = 6; i < kMessageCount; i++)
        all(i);
    return out;
}

// The messages that survive it.
const int kDelivered[] = {0, 1, 4, 6, 7, 8, 9};

NetBytes MessageBytes(int index, int direction)
{
    // The direction shifts the seed by 100, so a message that ended up on the wrong side would not
    // match.
    return NetTest_PatternBytes(kMessageSizes[index], index + 100 * direction);
}
}  // namespace

TEST(NetChannelOverUdp, MessagesBothWaysSurviveLossAndReordering)
{
    NetTest_InitTransport();
    uint16_t enginePort = NetTest_OpenEngineSocket();
    ASSERT_NE(enginePort, 0);
    NetPeer peer;
    ASSERT_TRUE(peer.Ok());
    peer.SetTargetPort(enginePort);
    // The peer's channel and the server channel below are given the same qport, 4321.
    peer.SetupChannel(4321);

    static uint8_t sendBuffer[MAX_NETCHAN_MESSAGE];
    static uint8_t fragmentBuffer[MAX_NETCHAN_MESSAGE];
    static uint8_t packetData[MAX_NETCHAN_MESSAGE];
    NetChannel server;
    Netchan_SetupChannel(NS_SERVER, &server, peer.Address(), 4321, sendBuffer, sizeof(sendBuffer), fragmentBuffer,
                         sizeof(fragmentBuffer));

    // Server to peer: every packet is sent, the peer mangles what it reads.
    int total = 0;
    for (int i = 0; i < kMessageCount; i++)
    {
        NetBytes message = MessageBytes(i, 0);
        ASSERT_TRUE(Netchan_Transmit(&server, static_cast<int>(message.size()), message.data()));
        // All pieces must be out before the next Netchan_Transmit, as the channel holds one
        // message in pieces at a time.
        while (server.sendingFragments)
            ASSERT_TRUE(Netchan_SendNextFragment(&server));
        total += PiecesOf(kMessageSizes[i]);
    }
    // The first message takes sequence 1, so ten of them leave the counter at 11.
    EXPECT_EQ(server.outgoingSequence, 1 + kMessageCount);
    std::vector<NetBytes> arrived;
    ASSERT_TRUE(peer.ReceiveDatagrams(total, &arrived));
    std::vector<std::vector<NetBytes>> perMessage;
    size_t next = 0;
    for (int i = 0; i < kMessageCount; i++)
    {
        // Cuts the flat list back into messages by piece count alone. This depends on the
        // datagrams arriving complete and in the order they were sent, 32 in all.
        perMessage.emplace_back(arrived.begin() + next, arrived.begin() + next + PiecesOf(kMessageSizes[i]));
        next += PiecesOf(kMessageSizes[i]);
    }
    std::vector<NetBytes> atPeer;
    for (const NetBytes &packet : Mangle(perMessage))
    {
        NetBytes message;
        if (peer.ReceiveChannelPacket(packet, &message))
        {
            atPeer.push_back(message);
            // Checked right at the third delivery, since later packets overwrite the count.
            // Message 4 has sequence 5 and follows sequence 2, so 5 - 2 - 1 = 2.
            if (atPeer.size() == 3)
            {
                EXPECT_EQ(peer.Dropped(), 2);  // messages 2 and 3 missing before 4
            }
        }
    }

    // Peer to server: the peer mangles what it sends.
    perMessage.clear();
    // Packets are built for all ten messages, even those to be lost, so that the sequence numbers
    // have gaps where Mangle leaves packets out.
    for (int i = 0; i < kMessageCount; i++)
        perMessage.push_back(peer.BuildChannelPackets(MessageBytes(i, 1)));
    std::vector<NetBytes> sent = Mangle(perMessage);
    for (const NetBytes &packet : sent)
        ASSERT_TRUE(peer.SendDatagram(packet));
    std::vector<NetBytes> atServer;
    // The loop runs over packets, not messages: each datagram sent has to reach the engine,
    // including those the channel then refuses.
    for (size_t i = 0; i < sent.size(); i++)
    {
        MsgBuffer msg;
        // Set up afresh for each packet, because Netchan_Receive moves the read position and may
        // have rewritten the buffer with a joined message.
        MSG_InitBuffer(&msg, packetData, sizeof(packetData));
        NetEndpoint from{};
        ASSERT_TRUE(NetTest_ReceiveEnginePacket(&from, &msg)) << "packet " << i;
        EXPECT_TRUE(NET_AddressesEqual(from, peer.Address()));
        if (Netchan_Receive(&server, &msg))
        {
            atServer.emplace_back(packetData + msg.readcount, packetData + msg.cursize);
            if (atServer.size() == 3)
            {
                EXPECT_EQ(server.dropped, 2);
            }
        }
    }

    // The counts are asserted first because the loop below indexes both lists by kDelivered's
    // length.
    ASSERT_EQ(atPeer.size(), static_cast<size_t>(ARRAY_COUNT(kDelivered)));
    ASSERT_EQ(atServer.size(), static_cast<size_t>(ARRAY_COUNT(kDelivered)));
    for (int k = 0; k < ARRAY_COUNT(kDelivered); k++)
    {
        EXPECT_EQ(atPeer[k], MessageBytes(kDelivered[k], 0)) << "server to peer, message " << kDelivered[k];
        EXPECT_EQ(atServer[k], MessageBytes(kDelivered[k], 1)) << "peer to server, message " << kDelivered[k];
    }
    // The last message carries sequence 10, so both ends finish there even though three messages
    // never got through.
    EXPECT_EQ(server.incomingSequence, kMessageCount);
    EXPECT_EQ(peer.IncomingSequence(), kMessageCount);
}
