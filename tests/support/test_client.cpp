/*
 * Plays the client's half of a connection: out-of-band requests first, then channel messages whose
 * payload is Huffman-coded and scrambled. GetChallenge comes before Connect, which sets up the
 * channel that SendMessage and ReceiveMessage use. Both directions take their scramble keys from
 * shared fields such as challenge and the command texts. ReceiveMessage updates messageAcknowledge
 * for the next BuildMessage, while serverId, reliableAcknowledge and lastServerCommandText are
 * left for the caller to keep current.
 */
#include "tests/support/test_client.h"

#include "network/msg.h"

#include <cstdlib>
#include <cstring>

namespace
{
void PutLittle32(NetBytes *out, uint32_t value)
{
    for (int i = 0; i < 4; i++)
        out->push_back(static_cast<uint8_t>(value >> (8 * i)));
}

uint32_t GetLittle32(const NetBytes &in, size_t at)
{
    return static_cast<uint32_t>(in[at]) | (static_cast<uint32_t>(in[at + 1]) << 8) |
           (static_cast<uint32_t>(in[at + 2]) << 16) | (static_cast<uint32_t>(in[at + 3]) << 24);
}
}  // namespace

TestClient::TestClient(uint16_t serverPort, int qport, std::function<void()> pumpBetween)
    : pump(std::move(pumpBetween)), qport_(qport)
{
    peer_.SetTargetPort(serverPort);
}

bool TestClient::Request(const std::string &text, std::string *reply, int timeoutMs)
{
    if (!peer_.SendOutOfBandText(text))
        return false;
    if (pump)
        pump();
    return peer_.ReceiveOutOfBandText(reply, timeoutMs);
}

bool TestClient::GetChallenge(int32_t *out, int timeoutMs)
{
    std::string reply;
    if (!Request("getchallenge", &reply, timeoutMs))
        return false;
    const std::string head = "challengeResponse ";
    if (reply.compare(0, head.size(), head) != 0)
        return false;
    challenge = static_cast<int32_t>(std::strtol(reply.c_str() + head.size(), nullptr, 10));
    if (out)
        *out = challenge;
    return true;
}

std::string TestClient::BuildUserinfo(const UserinfoPairs &pairs)
{
    std::string info;
    for (const auto &pair : pairs)
        info += "\\" + pair.first + "\\" + pair.second;
    return info;
}

// Returns true for any answer, a refusal included, so the caller has to look at reply, which must
// not be null. A given pair overwrites a default in its place, and a name given twice keeps its
// last value.
bool TestClient::Connect(const UserinfoPairs &userinfo, std::string *reply, int timeoutMs)
{
    UserinfoPairs pairs = {
        {"protocol", "101"}, {"challenge", std::to_string(challenge)}, {"qport", std::to_string(qport_)}};
    for (const auto &pair : userinfo)
    {
        bool replaced = false;
        for (auto &existing : pairs)
        {
            if (existing.first == pair.first)
            {
                existing.second = pair.second;
                replaced = true;
            }
        }
        if (!replaced)
            pairs.push_back(pair);
    }
    // The caller's pairs may have replaced the qport. The channel and the voice packets must carry
    // the number the server was told.
    for (const auto &pair : pairs)
    {
        if (pair.first == "qport")
            qport_ = std::atoi(pair.second.c_str());
    }
    if (!Request("connect \"" + BuildUserinfo(pairs) + "\"", reply, timeoutMs))
        return false;
    if (reply->compare(0, 15, "connectResponse") == 0)
    {
        // Command numbers and acknowledgements start over with the new channel; challenge and
        // serverId stay as they were.
        peer_.SetupChannel(qport_);
        messageAcknowledge = 0;
        reliableAcknowledge = 0;
        lastServerCommandText.clear();
        lastClientCommandText.clear();
        nextCommandSequence = 1;
        serverExecutedCommand = 0;
        sentCommands_.clear();
    }
    return true;
}

// The key byte accumulates: each step XORs in the next text character, shifted left by one at odd
// positions, and the text repeats when used up. Start key 0x105 is cut to 0x05, and with text "AB"
// the key bytes are 0x44, 0xC0, 0x81. The data never enters the key, so a second run restores the
// bytes.
void TestClient::Scramble(int startKey, const std::string &keyText, uint8_t *bytes, size_t length)
{
    uint8_t key = static_cast<uint8_t>(startKey);
    size_t index = 0;
    for (size_t k = 0; k < length; k++)
    {
        uint8_t c = 0;
        if (!keyText.empty())
        {
            if (index >= keyText.size())
                index = 0;
            c = static_cast<uint8_t>(keyText[index++]);
        }
        key ^= static_cast<uint8_t>((c << (k & 1)) & 0xFF);
        bytes[k] ^= key;
    }
}

NetBytes TestClient::BuildClientCommands(const std::vector<ClientCommandText> &commands)
{
    uint8_t buffer[16384];
    MsgBuffer msg;
    MSG_InitBuffer(&msg, buffer, sizeof(buffer));
    for (const ClientCommandText &command : commands)
    {
        MSG_PutBits(&msg, 2, 3);
        MSG_WriteInt32(&msg, command.sequence);
        MSG_WriteString(&msg, command.text.c_str());
    }
    MSG_PutBits(&msg, 3, 3);
    return NetBytes(buffer, buffer + msg.cursize);
}

// The 9 header bytes stay plain, as they hold values the key is derived from.
// lastServerCommandText must be the text of command reliableAcknowledge, or the two sides' keys
// differ.
NetBytes TestClient::BuildMessage(const NetBytes &payload)
{
    NetBytes message;
    message.push_back(static_cast<uint8_t>(serverId));
    PutLittle32(&message, static_cast<uint32_t>(messageAcknowledge));
    PutLittle32(&message, static_cast<uint32_t>(reliableAcknowledge));
    NetBytes coded = NetPeer::HuffmanEncode(payload);
    Scramble(challenge ^ serverId ^ messageAcknowledge, lastServerCommandText, coded.data(), coded.size());
    message.insert(message.end(), coded.begin(), coded.end());
    return message;
}

bool TestClient::SendMessage(const NetBytes &payload) { return peer_.TransmitChannel(BuildMessage(payload)); }

// Sends this command alone, without the earlier unexecuted ones that SendReliableCommand repeats.
// It is recorded even when the send fails, so a later resend includes it.
bool TestClient::SendClientCommand(const std::string &text)
{
    const bool sent = SendMessage(BuildClientCommands({{nextCommandSequence, text}}));
    sentCommands_.push_back({nextCommandSequence, text});
    nextCommandSequence++;
    lastClientCommandText = text;
    return sent;
}

// With commands 1 to 3 sent and serverExecutedCommand at 1, the packet carries 2 and 3.
bool TestClient::SendUnexecutedCommands(bool lose)
{
    std::vector<ClientCommandText> pending;
    for (const ClientCommandText &command : sentCommands_)
    {
        if (command.sequence > serverExecutedCommand)
            pending.push_back(command);
    }
    const NetBytes message = BuildMessage(BuildClientCommands(pending));
    if (lose)
    {
        peer_.BuildChannelPackets(message);  // the sequence moves on all the same
        return true;
    }
    return peer_.TransmitChannel(message);
}

bool TestClient::SendReliableCommand(const std::string &text, bool lose)
{
    sentCommands_.push_back({nextCommandSequence, text});
    nextCommandSequence++;
    lastClientCommandText = text;
    return SendUnexecutedCommands(lose);
}

bool TestClient::ResendReliableCommands() { return SendUnexecutedCommands(false); }

bool TestClient::SendVoice(const std::vector<std::string> &packets, bool sizeIn16Bits)
{
    NetBytes payload = {'v', 0};
    // Low byte first: qport 1234 (0x04D2) goes out as 0xD2, 0x04.
    payload.push_back(static_cast<uint8_t>(qport_ & 0xFF));
    payload.push_back(static_cast<uint8_t>((qport_ >> 8) & 0xFF));
    payload.push_back(static_cast<uint8_t>(packets.size()));
    for (const std::string &data : packets)
    {
        // One size byte holds up to 255, so longer data needs sizeIn16Bits; 300 bytes are then
        // written as 0x2C, 0x01.
        payload.push_back(static_cast<uint8_t>(data.size() & 0xFF));
        if (sizeIn16Bits)
            payload.push_back(static_cast<uint8_t>((data.size() >> 8) & 0xFF));
        payload.insert(payload.end(), data.begin(), data.end());
    }
    return peer_.SendOutOfBandData(payload);
}

// Takes just the next connectionless packet, and one that is not voice is used up with a false
// result. After a failure partway through, the list still holds the packets read until then.
bool TestClient::ReceiveVoice(std::vector<VoiceReceived> *packets, int timeoutMs)
{
    packets->clear();
    std::string text;
    if (!peer_.ReceiveOutOfBandText(&text, timeoutMs))
        return false;
    if (text.size() < 3 || text[0] != 'v' || text[1] != 0)
        return false;
    const int count = static_cast<uint8_t>(text[2]);
    size_t at = 3;
    for (int i = 0; i < count; i++)
    {
        if (at + 2 > text.size())
            return false;
        VoiceReceived packet;
        packet.talker = static_cast<uint8_t>(text[at]);
        const size_t size = static_cast<uint8_t>(text[at + 1]);
        at += 2;
        if (at + size > text.size())
            return false;
        packet.data = text.substr(at, size);
        at += size;
        packets->push_back(packet);
    }
    // Bytes left over after the counted packets make the read fail.
    return at == text.size();
}

// The time-out applies to each datagram, so skipped ones can stretch the whole wait. Out-of-band
// packets met here are dropped, and a channel packet that yields no whole message leads on to the
// next datagram.
bool TestClient::ReceiveMessage(ServerMessage *message, int timeoutMs)
{
    for (;;)
    {
        NetBytes datagram;
        if (!peer_.ReceiveDatagram(&datagram, timeoutMs))
            return false;
        if (NetPeer::IsOutOfBand(datagram))
            continue;
        NetBytes whole;
        if (!peer_.ReceiveChannelPacket(datagram, &whole))
            continue;
        if (whole.size() < 4)
            return false;
        message->sequence = peer_.IncomingSequence();
        message->lastClientCommand = static_cast<int32_t>(GetLittle32(whole, 0));
        NetBytes coded(whole.begin() + 4, whole.end());
        // The server scrambles with the text of the last command it executed
        // (none yet: an empty text).
        std::string keyText = message->lastClientCommand == 0 ? std::string() : lastClientCommandText;
        // The server may have executed an older command than the last one sent, so the text is
        // looked up by number. A nonzero number not in the list falls back to the last text sent.
        for (const ClientCommandText &command : sentCommands_)
        {
            if (command.sequence == message->lastClientCommand)
                keyText = command.text;
        }
        Scramble(challenge ^ message->sequence, keyText, coded.data(), coded.size());
        // Only ever raised, so a lower number cannot bring executed commands back into the resend.
        if (message->lastClientCommand > serverExecutedCommand)
            serverExecutedCommand = message->lastClientCommand;
        message->body = NetPeer::HuffmanDecode(coded);
        messageAcknowledge = message->sequence;
        return true;
    }
}
