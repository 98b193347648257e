// A game client for protocol tests, built on NetPeer: the connectionless
// requests, the challenge handshake, and client and server messages over the
// net channel with the Huffman code and the message scramble.  The scramble
// key stream is written here on its own, from the wire format, so that the
// client also checks the server's side of it.
#pragma once

#include "tests/support/net_peer.h"

#include <functional>
#include <string>
#include <utility>
#include <vector>

using UserinfoPairs = std::vector<std::pair<std::string, std::string>>;

// One reliable client command: its sequence number and text.
struct ClientCommandText
{
    int32_t sequence;
    std::string text;
};

// A server message as the client sees it once unscrambled and decoded.
struct ServerMessage
{
    int32_t sequence = 0;           // the channel sequence it came with
    int32_t lastClientCommand = 0;  // the four plain bytes at its start
    NetBytes body;                  // the Huffman-decoded rest
};

class TestClient
{
public:
    explicit TestClient(uint16_t serverPort, int qport = 1234, std::function<void()> pumpBetween = {});

    bool Ok() const { return peer_.Ok(); }
    NetPeer &Peer() { return peer_; }
    int Qport() const { return qport_; }

    // Runs between sending a request and waiting for its answer: a server in
    // the same process handles its packets there.
    std::function<void()> pump;

    // --- Connectionless ----------------------------------------------------
    // Sends a text and waits for the next connectionless answer.
    bool Request(const std::string &text, std::string *reply, int timeoutMs = 5000);
    // "getchallenge"; the number is kept for Connect and the scramble.
    bool GetChallenge(int32_t *challenge = nullptr, int timeoutMs = 5000);
    // "connect" with the pairs, in order, after protocol 101, the kept
    // challenge and the qport (each given pair of those names replaces the
    // default).  On "connectResponse" the channel is set up.
    bool Connect(const UserinfoPairs &userinfo, std::string *reply, int timeoutMs = 5000);
    static std::string BuildUserinfo(const UserinfoPairs &pairs);

    // --- Scramble key state -------------------------------------------------
    int32_t challenge = 0;
    int serverId = 0;                   // the server id byte packets carry
    int32_t messageAcknowledge = 0;     // newest server message seen
    int32_t reliableAcknowledge = 0;    // newest server command seen
    std::string lastServerCommandText;  // the text of that command
    std::string lastClientCommandText;  // the last client command sent

    // --- Client messages -----------------------------------------------------
    // The operations of a message: reliable commands (op 2) and the end (op 3).
    static NetBytes BuildClientCommands(const std::vector<ClientCommandText> &commands);
    // Header (server id, acknowledgements), then the payload Huffman-coded
    // and scrambled with the key both sides derive.
    NetBytes BuildMessage(const NetBytes &payload);
    bool SendMessage(const NetBytes &payload);
    // Sends one reliable command with the next sequence number.
    bool SendClientCommand(const std::string &text);
    int32_t nextCommandSequence = 1;

    // Reliable commands as a client keeps them: each packet carries every
    // command the server has not yet executed (the server's messages name
    // the last one it executed in their first word).  With lose set, the
    // packet is built but never sent, as if it was lost on the way.
    bool SendReliableCommand(const std::string &text, bool lose = false);
    // Sends the unexecuted commands again (none: an empty message).
    bool ResendReliableCommands();
    int32_t serverExecutedCommand = 0;  // from the newest server message

    // --- Voice ---------------------------------------------------------------
    // A "v" packet: the qport, the count, then each packet's size (16 bits
    // while the client is connecting or loading, else 8) and data.
    bool SendVoice(const std::vector<std::string> &packets, bool sizeIn16Bits);
    struct VoiceReceived
    {
        int talker;
        std::string data;
    };
    // Reads a "v" packet from the server: the count, then per packet the
    // talker, the size and the data.  False when no voice packet came.
    bool ReceiveVoice(std::vector<VoiceReceived> *packets, int timeoutMs = 1000);

    // --- Server messages -----------------------------------------------------
    // Waits for a whole channel message and unscrambles and decodes it.
    bool ReceiveMessage(ServerMessage *message, int timeoutMs = 5000);

    // The key stream of the scramble (it also undoes itself).
    static void Scramble(int startKey, const std::string &keyText, uint8_t *bytes, size_t length);

private:
    bool SendUnexecutedCommands(bool lose);

    NetPeer peer_;
    int qport_;
    std::vector<ClientCommandText> sentCommands_;  // every command sent, by sequence
};
