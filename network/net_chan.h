// The net channel: sequenced messages over datagrams, late and repeated
// packets refused, lost packets counted, large messages sent in fragments of
// 1,164 bytes and put back together.  Nothing is ever sent again.
#pragma once

#include "universal/base.h"
#include "network/net_address.h"

struct MsgBuffer;
struct DvarRecord;

constexpr int FRAGMENT_SIZE = 1164;             // a message this long or longer travels in pieces
constexpr int MAX_NETCHAN_MESSAGE = 131072;     // the longest message Netchan_Transmit accepts
constexpr int PACKET_BUFFER_SIZE = 1264;        // every outgoing packet is built in this
constexpr uint32_t FRAGMENT_BIT = 0x80000000u;  // set in the sequence word of a piece

// One connection's channel; the caller owns it and the two buffers.
struct NetChannel
{
    int32_t outgoingSequence;  // the next message's number; 1 after set-up
    int32_t source;            // the net source this end sends from
    int32_t dropped;           // packets missing before the last one accepted
    int32_t incomingSequence;  // the last message accepted whole
    NetEndpoint remoteAddress;
    int32_t qport;
    int32_t fragmentSequence;  // the message being put back together
    int32_t fragmentLength;
    uint8_t *fragmentBuffer;
    int32_t fragmentBufferSize;
    int32_t sendingFragments;  // 1 while a message is being sent in pieces
    int32_t fragmentSendOffset;
    int32_t fragmentSendLength;
    uint8_t *fragmentSendBuffer;
    int32_t fragmentSendBufferSize;
};

extern const DvarRecord *showpackets;
extern const DvarRecord *showdrop;
extern const DvarRecord *packetDebug;
extern const DvarRecord *net_profile;
extern const DvarRecord *net_showprofile;
extern const DvarRecord *net_minigraph;
extern const DvarRecord *msg_printEntityNums;
extern const DvarRecord *msg_dumpEnts;
extern const DvarRecord *msg_hudelemspew;

// 0 while profiling is off, 2 while it is on.
extern int32_t netProfileState;
// This end's qport: the low 16 bits of the number given to Netchan_Init.
extern int32_t netchan_qport;

// Declares the packet-debugging dvars, keeps the low 16 bits of number as
// the qport and adds the command net_dumpprofile.
void Netchan_Init(int number);
void Netchan_SetupChannel(int source, NetChannel *chan, NetEndpoint remoteAddress, int qport,
                          uint8_t *fragmentSendBuffer, int fragmentSendBufferSize, uint8_t *fragmentBuffer,
                          int fragmentBufferSize);
// Sends a message, whole or as its first piece.  A message longer than
// 131,072 bytes, or than the channel's send buffer when it goes in pieces, is
// a drop error.
bool Netchan_Transmit(NetChannel *chan, int length, const uint8_t *data);
// Sends the next piece while sendingFragments is 1.
bool Netchan_SendNextFragment(NetChannel *chan);
// Takes a packet matched to this channel; true when msg holds a whole new
// message, read on from just after its header.
bool Netchan_Receive(NetChannel *chan, MsgBuffer *msg);
void NET_UpdateProfileState();
void NET_DumpProfile_f();
