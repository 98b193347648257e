#include "tests/support/net_peer.h"

#include "network/huffman.h"
#include "network/msg.h"
#include "network/net_chan.h"
#include "network/net_oob.h"
#include "tests/support/error_capture.h"
#include "universal/dvar.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{
// A fragment of exactly this size means that more follow. Building and reassembly both rest on it,
// so it must agree with the engine's own fragment size.
constexpr int PEER_FRAGMENT_SIZE = 1164;
// More than a UDP datagram can carry over IPv4, so recv never cuts one short.
constexpr int PEER_MAX_DATAGRAM = 65536;

// Shifts give the same byte order on any host: 0x80000001 goes out as 01 00 00 80.
void PutLittle32(NetBytes *out, uint32_t value)
{
    for (int i = 0; i < 4; i++)
        out->push_back(static_cast<uint8_t>(value >> (8 * i)));
}

void PutLittle16(NetBytes *out, uint16_t value)
{
    out->push_back(static_cast<uint8_t>(value));
    out->push_back(static_cast<uint8_t>(value >> 8));
}

// Reads four bytes unchecked; the caller tests the size first.
uint32_t GetLittle32(const NetBytes &in, size_t at)
{
    return static_cast<uint32_t>(in[at]) | (static_cast<uint32_t>(in[at + 1]) << 8) |
           (static_cast<uint32_t>(in[at + 2]) << 16) | (static_cast<uint32_t>(in[at + 3]) << 24);
}

// Signed, so a length word of 0xFFFF comes back as -1 and ReceiveChannelPacket can refuse it.
int16_t GetLittle16(const NetBytes &in, size_t at) { return static_cast<int16_t>(in[at] | (in[at + 1] << 8)); }

// The steady clock keeps timeouts right when the system time is changed.
int64_t NowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
}  // namespace

NetBytes NetTest_PatternBytes(int length, int seed)
{
    NetBytes bytes(length);
    uint32_t state = 2166136261u ^ (static_cast<uint32_t>(seed) * 16777619u);
    for (int i = 0; i < length; i++)
    {
        // The byte is taken from bits 16 to 23, because the low bits of such a generator repeat in
        // short cycles.
        state = state * 1103515245u + 12345u;
        bytes[i] = static_cast<uint8_t>(state >> 16);
    }
    return bytes;
}

void NetTest_InitTransport()
{
    static bool initialised;
    TestCore_DeclarePrintDvars();
    // The print dvars are declared on each call; only Netchan_Init is held to a single run.
    if (initialised)
        return;
    initialised = true;
    Netchan_Init(0);
}

uint16_t NetTest_OpenEngineSocket()
{
    // Zero stands for "not opened yet", so a failed attempt is tried afresh by the next call.
    static uint16_t enginePort;
    if (enginePort)
        return enginePort;
    // Take a free ephemeral port from the system, then let the engine bind it
    // (or, should another process take it meanwhile, one of the next nine).
    int probe = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    if (probe < 0)
        return 0;
    // The zero port in the address asks the system to choose one; getsockname tells which it was.
    bool found = bind(probe, reinterpret_cast<sockaddr *>(&address), sizeof(address)) == 0 &&
                 getsockname(probe, reinterpret_cast<sockaddr *>(&address), &length) == 0;
    // Closed before NET_Init, since the engine has to bind this port itself.
    close(probe);
    if (!found)
        return 0;
    TestCore_DeclarePrintDvars();
    Dvar_AssignTextByName("net_ip", "127.0.0.1");
    Dvar_AssignIntByName("net_port", ntohs(address.sin_port));
    NET_Init();
    // Read back from the dvar instead of trusting the probe, as the engine may have settled on a
    // later port.
    const DvarRecord *port = Dvar_Lookup("net_port");
    if (!port || port->type != DVAR_TYPE_INT)
        return 0;
    enginePort = static_cast<uint16_t>(port->current.integer);
    return enginePort;
}

bool NetTest_ReceiveEnginePacket(NetEndpoint *from, MsgBuffer *msg, int timeoutMs)
{
    int64_t deadline = NowMs() + timeoutMs;
    for (;;)
    {
        // Tried before the deadline is looked at, so a timeout of 0 still takes a packet that is
        // already waiting.
        if (NET_GetPacket(from, msg))
            return true;
        if (NowMs() >= deadline)
            return false;
        NET_WaitForInput(20);
    }
}

NetEndpoint NetTest_LoopbackAddress(int port)
{
    NetEndpoint address{};
    address.type = ADDR_LOOPBACK;
    address.port = static_cast<uint16_t>(port);
    return address;
}

std::vector<NetBytes> NetTest_DrainLoopback(int side)
{
    static uint8_t data[LOOPBACK_PACKET_SIZE];
    std::vector<NetBytes> packets;
    MsgBuffer msg;
    MSG_InitBuffer(&msg, data, sizeof(data));
    NetEndpoint from;
    // Each packet is copied out before the next read overwrites the shared buffer.
    while (NET_ReadLoopbackPacket(side, &from, &msg))
        packets.emplace_back(data, data + msg.cursize);
    return packets;
}

NetPeer::NetPeer()
{
    fd_ = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (fd_ < 0)
        return;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof(address);
    if (bind(fd_, reinterpret_cast<sockaddr *>(&address), sizeof(address)) < 0 ||
        getsockname(fd_, reinterpret_cast<sockaddr *>(&address), &length) < 0)
    {
        // With fd_ back at -1, Ok() is false and the destructor does not close the descriptor a
        // second time.
        close(fd_);
        fd_ = -1;
        return;
    }
    port_ = ntohs(address.sin_port);
}

NetPeer::~NetPeer()
{
    if (fd_ >= 0)
        close(fd_);
}

NetEndpoint NetPeer::Address() const
{
    NetEndpoint endpoint{};
    endpoint.type = ADDR_IP;
    endpoint.ip[0] = 127;
    endpoint.ip[3] = 1;
    // In network order, unlike the plain number that NetTest_LoopbackAddress stores.
    endpoint.port = htons(port_);
    return endpoint;
}

bool NetPeer::SendDatagram(const NetBytes &datagram)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(targetPort_);
    return sendto(fd_, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr *>(&address), sizeof(address)) ==
           static_cast<ssize_t>(datagram.size());
}

bool NetPeer::ReadOne(NetBytes *datagram, int timeoutMs)
{
    int64_t deadline = NowMs() + timeoutMs;
    for (;;)
    {
        int left = static_cast<int>(deadline - NowMs());
        // A negative timeout would make poll wait without end; 0 takes only what has already
        // arrived.
        if (left < 0)
            left = 0;
        pollfd waiting{fd_, POLLIN, 0};
        int ready = poll(&waiting, 1, left);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return false;
        // Grown to full size for recv, then cut to the received length. An empty datagram is a
        // valid result.
        datagram->resize(PEER_MAX_DATAGRAM);
        ssize_t length = recv(fd_, datagram->data(), datagram->size(), 0);
        if (length < 0)
        {
            // A refused connection reports an earlier send that nobody took, not the end of this
            // socket, so the wait goes on with the time left.
            if (errno == EINTR || errno == EAGAIN || errno == ECONNREFUSED)
                continue;
            return false;
        }
        datagram->resize(static_cast<size_t>(length));
        return true;
    }
}

bool NetPeer::ReceiveDatagram(NetBytes *datagram, int timeoutMs)
{
    // Kept datagrams arrived before anything still in the socket, so they go first.
    if (!pending_.empty())
    {
        *datagram = std::move(pending_.front());
        pending_.pop_front();
        return true;
    }
    return ReadOne(datagram, timeoutMs);
}

bool NetPeer::ReceiveDatagrams(int count, std::vector<NetBytes> *datagrams, int timeoutMs)
{
    datagrams->clear();
    int64_t deadline = NowMs() + timeoutMs;
    while (static_cast<int>(datagrams->size()) < count)
    {
        NetBytes datagram;
        // One deadline covers the whole batch. On a timeout the datagrams received so far stay in
        // the list.
        int left = static_cast<int>(deadline - NowMs());
        if (!ReceiveDatagram(&datagram, left > 0 ? left : 0))
            return false;
        datagrams->push_back(std::move(datagram));
    }
    return true;
}

bool NetPeer::IsOutOfBand(const NetBytes &datagram)
{
    return datagram.size() >= 4 && datagram[0] == 0xFF && datagram[1] == 0xFF && datagram[2] == 0xFF &&
           datagram[3] == 0xFF;
}

NetBytes NetPeer::MakeOutOfBand(const void *payload, int length)
{
    // The fill writes the four marker bytes; the payload then covers the rest. A payload of 2
    // bytes gives a datagram of 6.
    NetBytes datagram(4 + (length > 0 ? length : 0), 0xFF);
    if (length > 0)
        std::memcpy(datagram.data() + 4, payload, static_cast<size_t>(length));
    return datagram;
}

bool NetPeer::SendOutOfBandText(const std::string &text)
{
    return SendDatagram(MakeOutOfBand(text.data(), static_cast<int>(text.size())));
}

bool NetPeer::SendOutOfBandData(const NetBytes &payload)
{
    return SendDatagram(MakeOutOfBand(payload.data(), static_cast<int>(payload.size())));
}

bool NetPeer::ReceiveOutOfBandText(std::string *text, int timeoutMs)
{
    for (auto it = pending_.begin(); it != pending_.end(); ++it)
    {
        if (IsOutOfBand(*it))
        {
            text->assign(it->begin() + 4, it->end());
            pending_.erase(it);
            return true;
        }
    }
    int64_t deadline = NowMs() + timeoutMs;
    for (;;)
    {
        NetBytes datagram;
        int left = static_cast<int>(deadline - NowMs());
        // ReadOne, not ReceiveDatagram: the latter would hand back the datagrams just put into
        // pending_, and the loop would go round on them.
        if (!ReadOne(&datagram, left > 0 ? left : 0))
            return false;
        if (IsOutOfBand(datagram))
        {
            text->assign(datagram.begin() + 4, datagram.end());
            return true;
        }
        pending_.push_back(std::move(datagram));
    }
}

void NetPeer::SetupChannel(int qport)
{
    qport_ = qport;
    // The first packet each way has sequence 1: with incomingSequence_ at 0 it is accepted and
    // counts no drop.
    outgoingSequence_ = 1;
    incomingSequence_ = 0;
    dropped_ = 0;
    fragmentSequence_ = 0;
    fragmentBuffer_.clear();
}

std::vector<NetBytes> NetPeer::BuildChannelPackets(const NetBytes &message)
{
    std::vector<NetBytes> packets;
    uint32_t sequence = static_cast<uint32_t>(outgoingSequence_++);
    // Strictly less: a message of exactly 1,164 bytes goes out as one full piece and an empty one,
    // because a full piece alone would never end the message. One of 2,400 bytes makes pieces of
    // 1,164, 1,164 and 72.
    if (message.size() < PEER_FRAGMENT_SIZE)
    {
        NetBytes packet;
        PutLittle32(&packet, sequence);
        PutLittle16(&packet, static_cast<uint16_t>(qport_));
        packet.insert(packet.end(), message.begin(), message.end());
        packets.push_back(std::move(packet));
        return packets;
    }
    // Full pieces, then a shorter (possibly empty) last one.
    size_t offset = 0;
    for (;;)
    {
        size_t length = message.size() - offset;
        if (length > PEER_FRAGMENT_SIZE)
            length = PEER_FRAGMENT_SIZE;
        NetBytes packet;
        // The top bit marks a fragment. All pieces of a message share its sequence and differ in
        // their offset.
        PutLittle32(&packet, sequence | 0x80000000u);
        PutLittle16(&packet, static_cast<uint16_t>(qport_));
        PutLittle32(&packet, static_cast<uint32_t>(offset));
        PutLittle16(&packet, static_cast<uint16_t>(length));
        packet.insert(packet.end(), message.begin() + offset, message.begin() + offset + length);
        packets.push_back(std::move(packet));
        offset += length;
        if (length < PEER_FRAGMENT_SIZE)
            return packets;
    }
}

bool NetPeer::TransmitChannel(const NetBytes &message)
{
    for (const NetBytes &packet : BuildChannelPackets(message))
    {
        if (!SendDatagram(packet))
            return false;
    }
    return true;
}

bool NetPeer::ReceiveChannelPacket(const NetBytes &packet, NetBytes *message)
{
    if (packet.size() < 4)
        return false;
    uint32_t word = GetLittle32(packet, 0);
    bool fragmented = (word & 0x80000000u) != 0;
    int32_t sequence = static_cast<int32_t>(word & 0x7FFFFFFFu);
    size_t at = 4;
    uint32_t fragmentStart = 0;
    int fragmentLength = 0;
    if (fragmented)
    {
        // Server packets carry no qport, so the fragment header is 10 bytes here (sequence,
        // offset, length) against the 12 that BuildChannelPackets writes.
        if (packet.size() < 10)
            return false;
        fragmentStart = GetLittle32(packet, 4);
        fragmentLength = GetLittle16(packet, 8);
        at = 10;
    }
    // Refuses old and repeated packets. Later pieces of a message still pass, as incomingSequence_
    // moves only when a message is complete.
    if (sequence <= incomingSequence_)
        return false;
    // With 4 as the last sequence taken, the arrival of 7 gives 2 dropped.
    dropped_ = sequence - incomingSequence_ - 1;
    if (!fragmented)
    {
        incomingSequence_ = sequence;
        message->assign(packet.begin() + at, packet.end());
        return true;
    }
    // A piece of a newer message discards whatever was gathered of an unfinished one.
    if (sequence != fragmentSequence_)
    {
        fragmentSequence_ = sequence;
        fragmentBuffer_.clear();
    }
    // Pieces must join up without a gap. A repeated or early piece is refused but the buffer
    // stays, so the expected one can still follow.
    if (fragmentStart != fragmentBuffer_.size() || fragmentLength < 0 ||
        at + static_cast<size_t>(fragmentLength) > packet.size())
        return false;
    fragmentBuffer_.insert(fragmentBuffer_.end(), packet.begin() + at, packet.begin() + at + fragmentLength);
    if (fragmentLength == PEER_FRAGMENT_SIZE)
        return false;
    incomingSequence_ = sequence;
    *message = std::move(fragmentBuffer_);
    // A moved-from vector has no guaranteed contents, and the next message needs an empty one.
    fragmentBuffer_.clear();
    return true;
}

NetBytes NetPeer::HuffmanEncode(const NetBytes &plain)
{
    NetBytes coded(Huff_MaxCodedSize(static_cast<int>(plain.size())) + 1);
    int length = MSG_HuffmanEncodeBuffer(plain.data(), coded.data(), static_cast<int>(plain.size()),
                                         static_cast<int>(coded.size()));
    coded.resize(length > 0 ? length : 0);
    return coded;
}

NetBytes NetPeer::HuffmanDecode(const NetBytes &coded)
{
    // A Huffman symbol takes at least one bit, so a coded byte yields at most eight plain ones.
    NetBytes plain(coded.size() * 8 + 1);
    int length = MSG_HuffmanDecodeBuffer(coded.data(), plain.data(), static_cast<int>(coded.size()),
                                         static_cast<int>(plain.size()));
    plain.resize(length > 0 ? length : 0);
    return plain;
}
