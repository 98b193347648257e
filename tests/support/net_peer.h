// A remote peer of the datagram transport for tests: its own UDP socket on
// 127.0.0.1 (an ephemeral port), connectionless texts, the client side of a
// net channel and the message Huffman code.  The channel's framing is written
// here on its own, from the wire format, so that the peer also checks the
// engine's side of it.
#pragma once

#include "network/net_address.h"

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

using NetBytes = std::vector<uint8_t>;

class NetPeer
{
public:
    NetPeer();
    ~NetPeer();
    NetPeer(const NetPeer &) = delete;
    NetPeer &operator=(const NetPeer &) = delete;

    bool Ok() const { return fd_ >= 0; }
    // The peer's port in host order, and its address as the engine sees it.
    uint16_t Port() const { return port_; }
    NetEndpoint Address() const;

    // Where datagrams go: 127.0.0.1 and a port in host order.
    void SetTargetPort(uint16_t port) { targetPort_ = port; }

    // --- Datagrams ---------------------------------------------------------
    bool SendDatagram(const NetBytes &datagram);
    // The next datagram, waiting at most timeoutMs; false when none came.
    bool ReceiveDatagram(NetBytes *datagram, int timeoutMs = 5000);
    // Waits for count datagrams (in arrival order); false when fewer came.
    bool ReceiveDatagrams(int count, std::vector<NetBytes> *datagrams, int timeoutMs = 5000);

    // --- Connectionless packets --------------------------------------------
    static bool IsOutOfBand(const NetBytes &datagram);
    static NetBytes MakeOutOfBand(const void *payload, int length);
    bool SendOutOfBandText(const std::string &text);
    bool SendOutOfBandData(const NetBytes &payload);
    // The payload of the next connectionless datagram as text; other
    // datagrams that arrive first are kept for ReceiveDatagram.
    bool ReceiveOutOfBandText(std::string *text, int timeoutMs = 5000);

    // --- Net channel (client side: packets carry the qport) ---------------
    void SetupChannel(int qport);
    // The packets of one message, in sending order; the outgoing sequence
    // moves on by one.  Messages of 1,164 bytes or more come in pieces.
    std::vector<NetBytes> BuildChannelPackets(const NetBytes &message);
    // Builds and sends them all at once.
    bool TransmitChannel(const NetBytes &message);
    // Takes one server packet; true when it completes a message, whose body
    // (after the sequence word) is then in *message.
    bool ReceiveChannelPacket(const NetBytes &packet, NetBytes *message);
    int32_t OutgoingSequence() const { return outgoingSequence_; }
    int32_t IncomingSequence() const { return incomingSequence_; }
    int32_t Dropped() const { return dropped_; }

    // --- Huffman ---------------------------------------------------------------
    static NetBytes HuffmanEncode(const NetBytes &plain);
    static NetBytes HuffmanDecode(const NetBytes &coded);

private:
    bool ReadOne(NetBytes *datagram, int timeoutMs);

    int fd_ = -1;
    uint16_t port_ = 0;
    uint16_t targetPort_ = 0;
    std::deque<NetBytes> pending_;

    int32_t qport_ = 0;
    int32_t outgoingSequence_ = 1;
    int32_t incomingSequence_ = 0;
    int32_t dropped_ = 0;
    int32_t fragmentSequence_ = 0;
    NetBytes fragmentBuffer_;
};

// A few bytes of a deterministic pattern, different for each seed.
NetBytes NetTest_PatternBytes(int length, int seed);

// Declares the print dvars and the net channel's dvars and command, once per
// process.
void NetTest_InitTransport();
// Opens the engine's one socket on 127.0.0.1 at an ephemeral port, once per
// process, and returns its port in host order (0 when it could not).
uint16_t NetTest_OpenEngineSocket();
// Waits at most timeoutMs for a datagram on the engine's socket.
bool NetTest_ReceiveEnginePacket(NetEndpoint *from, MsgBuffer *msg, int timeoutMs = 5000);

// A loopback address with the given port number.
NetEndpoint NetTest_LoopbackAddress(int port);
// Takes every packet waiting in one side's loopback queue, oldest first.
std::vector<NetBytes> NetTest_DrainLoopback(int side);
