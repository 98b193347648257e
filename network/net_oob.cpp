// Connectionless packets, the loopback queues and the delivery step.
#include "network/net_oob.h"

#include "network/msg.h"
#include "network/net_chan.h"
#include "server/server.h"
#include "universal/com_print.h"
#include "universal/dvar.h"

#include <cstring>

// Connectionless senders build their packet behind four 0xFF bytes in one shared buffer, then hand
// it to NET_SendRawPacket, which picks a loopback queue or the socket by address type. Loopback
// packets are copied into a ring owned by the receiving side, and NET_ReadLoopbackPacket copies
// them out again. Neither ring operation waits: a full ring loses its oldest packets, and an empty
// one returns false.
LoopbackQueue loopbackQueues[NET_SOURCE_COUNT];

namespace
{
// Shared by both out-of-band senders, so each call overwrites the packet of the one before.
uint8_t oobPacketBuffer[OOB_PACKET_BUFFER_SIZE];

int NET_ShowPacketsLevel() { return Dvar_GetInt(showpackets); }

bool NET_IsOutOfBand(int length, const void *data)
{
    static const uint8_t header[OOB_HEADER_SIZE] = {0xFF, 0xFF, 0xFF, 0xFF};
    // The length test comes first so that a packet under four bytes is not read past its end.
    return length >= OOB_HEADER_SIZE && !std::memcmp(data, header, OOB_HEADER_SIZE);
}

// Steps shared by the two out-of-band senders once the payload is in place.
bool NET_SendOutOfBandBuffer(int source, NetEndpoint to, int length)
{
    // The length passed on, and recorded for the server whether or not delivery succeeded,
    // includes the four header bytes.
    bool sent = NET_SendRawPacket(source, length, oobPacketBuffer, to);
    if (source == NS_SERVER)
        SV_NetProfileRecordPacket(length);
    return sent;
}
}  // namespace

const char *NET_SourceName(int source) { return source == NS_CLIENT1 ? "client1" : "server"; }

bool NET_SendRawPacket(int source, int length, const void *data, NetEndpoint to)
{
    if (NET_ShowPacketsLevel() && NET_IsOutOfBand(length, data))
        Com_PrintToChannel(CON_CHANNEL_SYSTEM, "[%s] send packet %4i\n", NET_SourceName(source), length);
    switch (to.type)
    {
    case ADDR_BOT:
    case ADDR_BAD:
        return false;
    case ADDR_LOOPBACK:
        return NET_WriteLoopbackPacket(source, length, data, to);
    default:
        return Sys_SendPacket(length, data, to);
    }
}

bool NET_WriteLoopbackPacket(int source, int length, const void *data, NetEndpoint to)
{
    // A slot holds at most one net-channel packet; longer connectionless
    // packets are refused rather than cut.
    if (length < 0 || length > LOOPBACK_PACKET_SIZE)
        return false;
    // A client's packet goes to the server's queue whatever the port; the server's goes to the
    // queue numbered by the port.
    int queueIndex = source == NS_CLIENT1 ? static_cast<int>(NS_SERVER) : static_cast<int>(to.port);
    if (queueIndex < 0 || queueIndex >= NET_SOURCE_COUNT)
        return false;
    LoopbackQueue *queue = &loopbackQueues[queueIndex];
    LoopbackSlot *slot = &queue->slots[queue->writeCount & (LOOPBACK_QUEUE_SLOTS - 1)];
    std::memcpy(slot->data, data, length);
    slot->length = length;
    // The reader gets this as the port, so a server reply to that address lands in queue 0, the
    // client's.
    slot->sender = 0;
    // Advanced only after the slot is filled, since the reader takes the count as proof of a
    // packet.
    __atomic_fetch_add(&queue->writeCount, 1, __ATOMIC_SEQ_CST);
    return true;
}

bool NET_ReadLoopbackPacket(int side, NetEndpoint *from, MsgBuffer *msg)
{
    if (side < 0 || side >= NET_SOURCE_COUNT)
        return false;
    LoopbackQueue *queue = &loopbackQueues[side];
    for (;;)
    {
        // Skips packets already overwritten: with 20 written and 2 read, reading resumes at 4.
        if (queue->writeCount - queue->readCount > LOOPBACK_QUEUE_SLOTS)
            queue->readCount = queue->writeCount - LOOPBACK_QUEUE_SLOTS;
        if (queue->readCount >= queue->writeCount)
            return false;
        const LoopbackSlot *slot = &queue->slots[queue->readCount & (LOOPBACK_QUEUE_SLOTS - 1)];
        // Consumed before the size check, so an oversized packet is passed over once and the loop
        // moves on.
        __atomic_fetch_add(&queue->readCount, 1, __ATOMIC_SEQ_CST);
        if (slot->length < 0 || slot->length > msg->maxsize)
            continue;
        std::memcpy(msg->data, slot->data, slot->length);
        msg->cursize = slot->length;
        std::memset(from, 0, sizeof(*from));
        from->type = ADDR_LOOPBACK;
        from->port = static_cast<uint16_t>(slot->sender);
        return true;
    }
}

bool NET_SendOutOfBandText(int source, NetEndpoint to, const char *text)
{
    std::memset(oobPacketBuffer, 0xFF, OOB_HEADER_SIZE);
    int level = NET_ShowPacketsLevel();
    // Level 1 leaves out loopback traffic; level 2 shows it too.
    if (level >= 2 || (level == 1 && to.type != ADDR_LOOPBACK))
        Com_PrintDeveloperToChannel(CON_CHANNEL_SYSTEM, "OOB Print->%s: %s\n", NET_FormatAddress(to), text);
    int length = static_cast<int>(std::strlen(text));
    if (length + 1 > OOB_PACKET_BUFFER_SIZE - OOB_HEADER_SIZE)
    {
        Com_PrintDeveloperToChannel(CON_CHANNEL_SYSTEM, "OOB Packet is %i bytes - too large to send\n", length);
        return false;
    }
    // The terminator is copied but not counted: "abc" goes out as 7 bytes.
    std::memcpy(oobPacketBuffer + OOB_HEADER_SIZE, text, length + 1);
    return NET_SendOutOfBandBuffer(source, to, OOB_HEADER_SIZE + length);
}

bool NET_SendOutOfBandData(int source, NetEndpoint to, const void *data, int length)
{
    // The payload must fit the packet buffer behind the header.
    if (length < 0 || length > OOB_PACKET_BUFFER_SIZE - OOB_HEADER_SIZE)
        return false;
    std::memset(oobPacketBuffer, 0xFF, OOB_HEADER_SIZE);
    std::memcpy(oobPacketBuffer + OOB_HEADER_SIZE, data, length);
    return NET_SendOutOfBandBuffer(source, to, OOB_HEADER_SIZE + length);
}
