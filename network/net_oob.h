// Connectionless (out-of-band) packets, the loopback queues, and the delivery
// step every sender ends with: into a loopback queue or out of the socket.
#pragma once

#include "universal/base.h"
#include "network/net_address.h"

struct MsgBuffer;

// The two ends of a conversation.
enum NetSource : int32_t
{
    NS_CLIENT1 = 0,  // the (local) client side
    NS_SERVER = 1,
};
constexpr int NET_SOURCE_COUNT = 2;

constexpr int OOB_PACKET_BUFFER_SIZE = 131072;
constexpr int OOB_HEADER_SIZE = 4;  // four 0xFF bytes
constexpr int LOOPBACK_QUEUE_SLOTS = 16;
constexpr int LOOPBACK_PACKET_SIZE = 1264;

struct LoopbackSlot
{
    uint8_t data[LOOPBACK_PACKET_SIZE];
    int32_t length;
    int32_t sender;  // becomes the reader's source address port
};

// A ring of the 16 newest packets; both counters only grow and are advanced
// with atomic adds.
struct LoopbackQueue
{
    LoopbackSlot slots[LOOPBACK_QUEUE_SLOTS];
    int32_t readCount;
    int32_t writeCount;
};

// Indexed by the net source that reads them: queue 1 is the server's.
extern LoopbackQueue loopbackQueues[NET_SOURCE_COUNT];

// "client1" or "server".
const char *NET_SourceName(int source);

// Sends 0xFFFFFFFF followed by the text (without its terminator).
bool NET_SendOutOfBandText(int source, NetEndpoint to, const char *text);
// Sends 0xFFFFFFFF followed by length raw bytes (at most 131,068).
bool NET_SendOutOfBandData(int source, NetEndpoint to, const void *data, int length);
// Delivers a finished datagram: loopback queue, socket, or nowhere for bot and
// bad addresses (false).
bool NET_SendRawPacket(int source, int length, const void *data, NetEndpoint to);
// The loopback branch of the delivery; false for a packet longer than a slot
// or a queue that does not exist.
bool NET_WriteLoopbackPacket(int source, int length, const void *data, NetEndpoint to);
// Takes the next packet of queue side into msg; false when the queue is empty.
// A packet longer than msg's capacity is skipped.
bool NET_ReadLoopbackPacket(int side, NetEndpoint *from, MsgBuffer *msg);
