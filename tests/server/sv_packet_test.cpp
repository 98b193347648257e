// Client channel packets: matching the slot, the header and acknowledgement
// rules, and messages scrambled in both directions.
#include "tests/server/sv_test_support.h"

#include <arpa/inet.h>
#include <cstring>

namespace
{
// Sends client packets through a server and checks which slot they reach, what is accepted from
// them and what comes back. A client message is scrambled with state both ends must share, such as
// the challenge and the last acknowledged server command; a server message is scrambled with the
// client's last command. Most tests connect a client, which takes slot 0, change one part of that
// state, send a command and let PumpServer process it. Others call the slot lookup or the sending
// functions directly on prepared slots.
class PacketTest : public ServerTest
{
protected:
    // A connected client whose packets carry the current server id.
    void Connect(TestClient *client, const char *name)
    {
        ASSERT_TRUE(ConnectClient(client, name));
        client->serverId = sv_serverId;
    }
    // A client message with exactly these header values, unscrambled payload.
    NetBytes HeaderOnly(int serverId, int32_t messageAck, int32_t reliableAck)
    {
        NetBytes message;
        message.push_back(static_cast<uint8_t>(serverId));
        for (int32_t value : {messageAck, reliableAck})
            for (int i = 0; i < 4; i++)
                message.push_back(static_cast<uint8_t>(static_cast<uint32_t>(value) >> (8 * i)));
        message.push_back(0);
        return message;
    }
};

TEST_F(PacketTest, AChannelPacketFromNobodyIsToldToDisconnect)
{
    TestClient stranger = MakeClient(5);
    // Sets up only the client's end of the channel. The server holds no slot for this address and
    // qport, so it answers outside any channel.
    stranger.Peer().SetupChannel(5);
    ASSERT_TRUE(stranger.SendClientCommand("disconnect"));
    PumpServer();
    std::string text;
    ASSERT_TRUE(stranger.Peer().ReceiveOutOfBandText(&text));
    EXPECT_EQ(text, "disconnect");
}

TEST_F(PacketTest, ScrambledClientCommandsAreUnderstood)
{
    TestClient client = MakeClient(700);
    Connect(&client, "Sender");
    ASSERT_TRUE(client.SendClientCommand("userinfo \"\\name\\Renamed\\rate\\8000\""));
    PumpServer();
    EXPECT_STREQ(svs.clients[0].name, "Renamed");
    // Commands are numbered from 1. The server keeps both the number and the text of the last one,
    // since its own messages to this client are keyed with it.
    EXPECT_EQ(svs.clients[0].lastClientCommand, 1);
    EXPECT_STREQ(svs.clients[0].lastClientCommandText, "userinfo \"\\name\\Renamed\\rate\\8000\"");
    EXPECT_EQ(svs.clients[0].lastPacketTime, svs.time);

    ASSERT_TRUE(client.SendClientCommand("disconnect"));
    PumpServer();
    // A leaving client's slot becomes a zombie and not free, and the client is told the reason
    // outside the channel.
    EXPECT_EQ(svs.clients[0].state, CS_ZOMBIE);
    std::string text;
    ASSERT_TRUE(client.Peer().ReceiveOutOfBandText(&text));
    EXPECT_EQ(text, "disconnect EXE_DISCONNECTED");
}

TEST_F(PacketTest, AMessageKeyedWithoutTheSharedStateIsNotUnderstood)
{
    TestClient client = MakeClient(701);
    Connect(&client, "Keyless");
    // XOR with a nonzero value is certain to change the challenge, so the two keys differ whatever
    // challenge the server gave out.
    client.challenge ^= 0x5A;  // the client no longer shares the server's key
    ASSERT_TRUE(client.SendClientCommand("userinfo \"\\name\\Unkeyed\""));
    PumpServer();
    // The packet still counts in the channel, because its sequence number is readable without the
    // key. Only the command inside is lost, so neither the text nor the name changes.
    EXPECT_EQ(svs.clients[0].netchan.incomingSequence, 1);
    EXPECT_STRNE(svs.clients[0].lastClientCommandText, "userinfo \"\\name\\Unkeyed\"");
    EXPECT_STRNE(svs.clients[0].name, "Unkeyed");
}

TEST_F(PacketTest, TheLastAcknowledgedServerCommandKeysTheMessage)
{
    TestClient client = MakeClient(702);
    Connect(&client, "Acker");
    ServerClient *slot = &svs.clients[0];
    slot->state = CS_ACTIVE;
    // Two commands are queued so that the test can tell the acknowledged one, the second, from the
    // first one sent.
    SV_SendServerCommand(slot, 1, "e \"first\"");
    SV_SendServerCommand(slot, 1, "e \"second\"");
    ASSERT_EQ(slot->reliableSequence, 2);

    // The number and the text belong together: the server looks up command 2 in its own list and
    // uses that text for the key, so the client must use the same text or the message stays
    // unreadable.
    client.reliableAcknowledge = 2;
    client.lastServerCommandText = "e \"second\"";
    ASSERT_TRUE(client.SendClientCommand("userinfo \"\\name\\Keyed\""));
    PumpServer();
    EXPECT_EQ(slot->reliableAcknowledge, 2);
    EXPECT_STREQ(slot->name, "Keyed");
}

TEST_F(PacketTest, ReliableAcknowledgementsOutOfTheRingAreRefused)
{
    TestClient client = MakeClient(703);
    Connect(&client, "Range");
    ServerClient *slot = &svs.clients[0];
    struct Case
    {
        int32_t sequence;
        int32_t acknowledged;
    };
    // 130 behind, and ahead of the newest command.
    for (const Case c : {Case{200, 70}, Case{3, 5}})
    {
        SCOPED_TRACE(c.acknowledged);
        slot->reliableSequence = c.sequence;
        // Reset to 0 so that the value checked below must have been written while handling this
        // packet.
        slot->reliableAcknowledge = 0;
        client.reliableAcknowledge = c.acknowledged;
        PrintCapture capture;
        ASSERT_TRUE(client.SendClientCommand("userinfo \"\\name\\Never\""));
        PumpServer();
        EXPECT_NE(capture.Text().find("Out of range reliableAcknowledge message from Range - cl->reliableSequence is " +
                                      std::to_string(c.sequence) + ", reliableAcknowledge is " +
                                      std::to_string(c.acknowledged)),
                  std::string::npos);
        // After a refusal the server counts every command up to its newest as acknowledged, and
        // the command carried by the packet is not run, so the name stays.
        EXPECT_EQ(slot->reliableAcknowledge, c.sequence);
        EXPECT_STREQ(slot->name, "Range");
        // The refused command was never accepted, so the server still waits for number 1. Without
        // this the second round would send number 2 and look like a lost command.
        client.nextCommandSequence = 1;
    }
}

TEST_F(PacketTest, ANegativeMessageAcknowledgementDropsThePacket)
{
    TestClient client = MakeClient(704);
    Connect(&client, "Negative");
    // The server reads this field as a signed number, and a value below zero makes it ignore the
    // rest of the packet; the stored acknowledgement stays 0 and the name is unchanged.
    client.messageAcknowledge = -5;
    PrintCapture capture;
    ASSERT_TRUE(client.SendClientCommand("userinfo \"\\name\\Never\""));
    PumpServer();
    EXPECT_NE(capture.Text().find("Invalid reliableAcknowledge message from Negative - reliableAcknowledge is 0"),
              std::string::npos);
    EXPECT_EQ(svs.clients[0].messageAcknowledge, 0);
    EXPECT_STREQ(svs.clients[0].name, "Negative");
}

TEST_F(PacketTest, QportsAboveSignedRangeStillMatch)
{
    // 40000 is above 32767 and would turn into 40000 - 65536 = -25536 as a signed 16-bit value.
    // The lookup has to compare it as unsigned for the packet to find its slot.
    TestClient client = MakeClient(40000);
    Connect(&client, "Wide");
    ASSERT_EQ(svs.clients[0].netchan.qport, 40000);
    ASSERT_TRUE(client.SendClientCommand("disconnect"));
    PumpServer();
    EXPECT_EQ(svs.clients[0].state, CS_ZOMBIE);
}

// The lookup finds the first slot that is taken, of the sender's base address
// and of its qport (as 16 bits), whatever order it compares them in.
TEST_F(PacketTest, TheSlotLookupFindsTheFirstTakenSlotOfTheAddressAndQport)
{
    // The states include a free slot and a zombie on purpose: only the free one is to be passed
    // over.
    const int states[] = {CS_ACTIVE, CS_FREE, CS_ZOMBIE, CS_ACTIVE, CS_CONNECTED, CS_ACTIVE};
    for (int slot = 0; slot < 6; slot++)
        OccupySlot(slot, states[slot]);
    // Slots 1, 2 and 5 share slot 0's host; 2 and 5 also its qport (5 only in
    // its low 16 bits); 3 is a loopback player of qport 5003.
    for (int slot : {1, 2, 5})
        std::memcpy(svs.clients[slot].netchan.remoteAddress.ip, svs.clients[0].netchan.remoteAddress.ip, 4);
    svs.clients[2].netchan.qport = 5000;
    // 5000 + 65536 is 70536, whose low 16 bits are 5000 again, so this slot counts as having the
    // same qport as slots 0 and 2.
    svs.clients[5].netchan.qport = 5000 + 65536;
    svs.clients[3].netchan.remoteAddress = NetEndpoint{};
    svs.clients[3].netchan.remoteAddress.type = ADDR_LOOPBACK;

    NetEndpoint host = svs.clients[0].netchan.remoteAddress;
    NetEndpoint hostOtherPort = host;
    // Only the port differs from the first sender, so it must find the same slots: the base
    // address leaves the port out.
    hostOtherPort.port = htons(7);
    NetEndpoint loopback{};
    loopback.type = ADDR_LOOPBACK;
    NetEndpoint stranger = host;
    stranger.ip[0] = 192;
    const NetEndpoint senders[] = {host, hostOtherPort, loopback, stranger, svs.clients[4].netchan.remoteAddress};
    // Covers wrapped values as well: 70536 and -60536 both have 5000 as their low 16 bits, while
    // 4999 belongs to nobody.
    const int qports[] = {5000, 5000 + 65536, 5001, 5003, 5004, 4999, -60536};
    for (int round = 0; round < 2; round++)
    {
        for (const NetEndpoint &from : senders)
        {
            for (int qport : qports)
            {
                // The expected answer comes from a plain scan in slot order, so the test holds the
                // lookup to its result and not to the way it searches.
                const ServerClient *expected = nullptr;
                for (int slot = 0; slot < SV_MaxClients() && !expected; slot++)
                {
                    const ServerClient &client = svs.clients[slot];
                    if (client.state != CS_FREE && NET_BaseAddressesEqual(from, client.netchan.remoteAddress) &&
                        static_cast<uint16_t>(client.netchan.qport) == static_cast<uint16_t>(qport))
                        expected = &client;
                }
                EXPECT_EQ(SV_ClientAtAddress(from, qport), expected)
                    << NET_FormatAddress(from) << " qport " << qport << " round " << round;
            }
        }
        // Then with slot 0 gone: its host and qport are slot 2's.
        svs.clients[0].state = CS_FREE;
    }
    // With slot 0 free, and slot 1 free from the start, the zombie in slot 2 is the first match;
    // slot 5 fits as well but comes later.
    EXPECT_EQ(SV_ClientAtAddress(host, 5000), &svs.clients[2]);
}

// The guess that readies the next packet's slot names the slot that the last
// lookup which found anyone found for a qport of the same low eight bits.
TEST_F(PacketTest, TheSlotGuessNamesTheSlotTheQportsLastLookupFound)
{
    for (int slot = 0; slot < 3; slot++)
        OccupySlot(slot, CS_ACTIVE);
    // 5001 and 5257 both leave 137 in the low eight bits (19 * 256 + 137 and 20 * 256 + 137), so
    // these two slots compete for one guess.
    svs.clients[2].netchan.qport = 5001 + 256;
    const NetEndpoint second = svs.clients[1].netchan.remoteAddress;
    ASSERT_EQ(SV_ClientAtAddress(second, 5001), &svs.clients[1]);
    EXPECT_EQ(SV_GuessClientAtAddress(5001), &svs.clients[1]);
    // A lookup that finds nobody leaves the guess as it was.
    NetEndpoint stranger = second;
    // No slot has this host, so the lookup fails although the qport is in use.
    stranger.ip[0] = 192;
    ASSERT_EQ(SV_ClientAtAddress(stranger, 5001), nullptr);
    EXPECT_EQ(SV_GuessClientAtAddress(5001), &svs.clients[1]);
    // Qports of the same low byte share the guess.
    ASSERT_EQ(SV_ClientAtAddress(svs.clients[2].netchan.remoteAddress, 5001 + 256), &svs.clients[2]);
    EXPECT_EQ(SV_GuessClientAtAddress(5001), &svs.clients[2]);
    // No client has qport 5513, yet slot 2 is named because the low byte is 137 again. The guess
    // is just a hint and does not replace the lookup.
    EXPECT_EQ(SV_GuessClientAtAddress(5001 + 512), &svs.clients[2]);
}

TEST_F(PacketTest, ATranslatedPortIsTakenOver)
{
    TestClient client = MakeClient(705);
    Connect(&client, "Moved");
    // The same client behind a router that now maps it to another port.
    TestClient moved = MakeClient(705);
    // The new socket needs the challenge and server id of the first client, as it stands for the
    // same player and must produce the same key.
    moved.challenge = client.challenge;
    moved.serverId = client.serverId;
    // The same qport is what ties the packet to the old slot. A fresh channel is in step with it
    // because the first client has sent no channel packet yet.
    moved.Peer().SetupChannel(705);
    PrintCapture capture;
    ASSERT_TRUE(moved.SendClientCommand("userinfo \"\\name\\Moved2\""));
    PumpServer();
    EXPECT_NE(capture.Text().find("SV_ReadPackets: fixing up a translated port"), std::string::npos);
    // The slot stores the port in network byte order, so the peer's own port number is converted
    // before comparing.
    EXPECT_EQ(svs.clients[0].netchan.remoteAddress.port, htons(moved.Peer().Port()));
    EXPECT_STREQ(svs.clients[0].name, "Moved2");

    ASSERT_TRUE(moved.SendClientCommand("disconnect"));
    PumpServer();
    std::string text;
    // The reply arrives at the new socket, which shows that the server also sends to the port it
    // has taken over.
    ASSERT_TRUE(moved.Peer().ReceiveOutOfBandText(&text));
    EXPECT_EQ(text, "disconnect EXE_DISCONNECTED");
}

TEST_F(PacketTest, AZombiesPacketsOnlyKeepItsChannelInSequence)
{
    TestClient client = MakeClient(706);
    Connect(&client, "Late");
    SV_DisconnectClient(&svs.clients[0], "EXE_DISCONNECTED", false);
    // Moves the clock so that a refreshed lastPacketTime would differ from the value saved below;
    // at an unchanged time the check could not fail.
    svs.time += 500;
    const int lastPacket = svs.clients[0].lastPacketTime;
    ASSERT_TRUE(client.SendClientCommand("userinfo \"\\name\\Ghost\""));
    PumpServer();
    // The packet advances the channel to 1 but its contents are not read: no command is counted
    // and the time stays put, so a zombie cannot extend its own life by sending.
    EXPECT_EQ(svs.clients[0].netchan.incomingSequence, 1);
    EXPECT_EQ(svs.clients[0].lastPacketTime, lastPacket);
    EXPECT_EQ(svs.clients[0].lastClientCommand, 0);
}

TEST_F(PacketTest, AClientCommandAfterAGapDropsTheClient)
{
    TestClient client = MakeClient(707);
    Connect(&client, "Gappy");
    // The server expects command 1 next, so number 3 means that 1 and 2 are missing. Reliable
    // commands must not be skipped, so the client is dropped and the command is not run.
    client.nextCommandSequence = 3;
    PrintCapture capture;
    ASSERT_TRUE(client.SendClientCommand("say hi"));
    PumpServer();
    EXPECT_NE(capture.Text().find("Client Gappy lost 2 clientCommands"), std::string::npos);
    EXPECT_EQ(svs.clients[0].state, CS_ZOMBIE);
}

// A finished server message: the plain lastClientCommand word, then the code.
NetBytes ServerMessageBytes(int32_t lastClientCommand, const NetBytes &body)
{
    NetBytes message;
    // Writes the word low byte first, so 258 becomes 2, 1, 0, 0. The cast to unsigned comes before
    // the shift, so a negative number is split by its plain bit pattern.
    for (int i = 0; i < 4; i++)
        message.push_back(static_cast<uint8_t>(static_cast<uint32_t>(lastClientCommand) >> (8 * i)));
    // Only the body is coded. The word in front stays readable, so the client can tell which of
    // its commands keys the rest.
    NetBytes coded = NetPeer::HuffmanEncode(body);
    message.insert(message.end(), coded.begin(), coded.end());
    return message;
}

TEST_F(PacketTest, ServerMessagesAreScrambledWithTheClientsLastCommand)
{
    TestClient client = MakeClient(708);
    Connect(&client, "Reader");
    // Gives the slot a last command, number 1, whose text then keys the message sent below.
    ASSERT_TRUE(client.SendClientCommand("userinfo \"\\name\\Reader\""));
    PumpServer();
    ServerClient *slot = &svs.clients[0];

    const NetBytes body = NetTest_PatternBytes(300, 7);
    NetBytes message = ServerMessageBytes(slot->lastClientCommand, body);
    // The server scrambles the caller's buffer in place, so a copy is needed to compare with
    // afterwards.
    const NetBytes sentBytes = message;
    ASSERT_TRUE(SV_ScrambleAndTransmit(slot, message.data(), static_cast<int>(message.size())));
    // Everything after the first four bytes left the server scrambled.
    EXPECT_EQ(std::memcmp(message.data(), sentBytes.data(), 4), 0);
    EXPECT_NE(std::memcmp(message.data() + 4, sentBytes.data() + 4, message.size() - 4), 0);

    ServerMessage received;
    ASSERT_TRUE(client.ReceiveMessage(&received));
    EXPECT_EQ(received.sequence, 1);
    EXPECT_EQ(received.lastClientCommand, 1);
    // The decoded body may be longer than what was sent, so the length is a lower bound and just
    // the first 300 bytes are compared.
    ASSERT_GE(received.body.size(), body.size());
    EXPECT_EQ(NetBytes(received.body.begin(), received.body.begin() + body.size()), body);
    // The frame slot of the next message is started.
    EXPECT_EQ(slot->netchan.outgoingSequence, 2);
    EXPECT_EQ(slot->frames[2].first_entity, svs.nextSnapshotEntities);
}

TEST_F(PacketTest, AFourByteServerMessageIsSentPlain)
{
    TestClient client = MakeClient(709);
    Connect(&client, "Short");
    // Four bytes are just the word that stays plain, so there is nothing left to scramble and the
    // buffer comes back unchanged.
    uint8_t message[4] = {1, 2, 3, 4};
    ASSERT_TRUE(SV_ScrambleAndTransmit(&svs.clients[0], message, 4));
    EXPECT_EQ(message[0], 1);
    EXPECT_EQ(message[3], 4);
    NetBytes datagram;
    ASSERT_TRUE(client.Peer().ReceiveDatagram(&datagram));
    // Four bytes of channel header come before the four of the message.
    ASSERT_EQ(datagram.size(), 8u);
    EXPECT_EQ(NetBytes(datagram.begin() + 4, datagram.end()), (NetBytes{1, 2, 3, 4}));
}

TEST_F(PacketTest, AFragmentedServerMessageStartsTheNextFrameWhenItsLastPieceLeaves)
{
    TestClient client = MakeClient(710);
    Connect(&client, "Big");
    ServerClient *slot = &svs.clients[0];
    // Two marker values: 777 is what the new frame has to take over as its first entity, and the
    // 55 below shows, by staying or vanishing, when frame 2 is started.
    svs.nextSnapshotEntities = 777;
    slot->frames[2].messageAcked = 55;

    const NetBytes body = NetTest_PatternBytes(4000, 3);
    NetBytes message = ServerMessageBytes(0, body);
    // Coding can shrink the body, so this confirms that the message is still long enough to be
    // split; otherwise the checks below would test nothing.
    ASSERT_GE(message.size(), static_cast<size_t>(FRAGMENT_SIZE));
    ASSERT_TRUE(SV_ScrambleAndTransmit(slot, message.data(), static_cast<int>(message.size())));
    EXPECT_EQ(slot->netchan.sendingFragments, 1);
    // Only the first piece has left and the sequence number has not moved on, so the frame of the
    // next message must not be touched yet.
    EXPECT_EQ(slot->frames[2].messageAcked, 55);
    // Each call sends one more piece, and the flag drops to 0 with the last. That last call is the
    // one that raises the sequence to 2 and clears frame 2.
    while (slot->netchan.sendingFragments)
        ASSERT_TRUE(SV_SendPendingFragment(slot, &slot->netchan));
    EXPECT_EQ(slot->netchan.outgoingSequence, 2);
    EXPECT_EQ(slot->frames[2].messageAcked, 0);
    EXPECT_EQ(slot->frames[2].first_entity, 777);

    ServerMessage received;
    ASSERT_TRUE(client.ReceiveMessage(&received));
    // The client joins the pieces before it unscrambles, so an intact body also shows that the
    // message was scrambled once as a whole.
    ASSERT_GE(received.body.size(), body.size());
    EXPECT_EQ(NetBytes(received.body.begin(), received.body.begin() + body.size()), body);
}
}  // namespace
