// Writing and delivering one message to one client: the snapshot state the
// message writers read, the header with the unacknowledged server commands,
// the end of the message with its overflow recovery, and the delivery
// through the Huffman code, the scramble and the net channel with the
// client's rate.
#include "server/sv_local.h"

#include "universal/com_print.h"
#include "universal/dvar.h"
#include "universal/sys_services.h"

#include <cstring>

SvsHeader svsHeader;

namespace
{
constexpr int SVC_SERVER_COMMAND = 8;
constexpr int SVC_END = 12;
constexpr int RATE_PACKET_OVERHEAD = 48;
constexpr int MAX_RATE_FLOOR = 1000;  // a non-zero sv_maxRate is raised to this

uint8_t sv_clientMessageBuffer[MAX_MSGLEN];
// The four plain bytes and the code of the rest at its worst, so that coding
// never runs out of room; what the channel cannot carry is refused after.
uint8_t sv_codedMessageBuffer[4 + Huff_MaxCodedSize(MAX_MSGLEN)];

const ReliableCommand &SV_ReliableEntry(const ServerClient *client, int sequence)
{
    return client->reliableCommands[sequence & (MAX_RELIABLE_COMMANDS - 1)];
}
}  // namespace

void SV_UpdateSvsHeader()
{
    svsHeader.clients = svs.clients;
    svsHeader.time = svs.time;
    svsHeader.physicsTime = svMap.physicsTime;
    svsHeader.snapshotServerFlag = svs.snapshotServerFlag;
    svsHeader.numSnapshotEntities = svs.numSnapshotEntities;
    svsHeader.numSnapshotClients = svs.numSnapshotClients;
    svsHeader.nextSnapshotEntities = svs.nextSnapshotEntities;
    svsHeader.svEntities = svMap.svEntities;
    std::memcpy(svsHeader.mapCenter, SV_GetMapCenter(), sizeof(svsHeader.mapCenter));
    svsHeader.nextCachedSnapshotFrames = svs.nextCachedSnapshotFrames;
    svsHeader.nextArchivedSnapshotFrames = svs.nextArchivedSnapshotFrames;
    svsHeader.nextCachedSnapshotEntities = svs.nextCachedSnapshotEntities;
    svsHeader.nextCachedSnapshotClients = svs.nextCachedSnapshotClients;
    svsHeader.numEntities = svMap.numEntities;
    svsHeader.maxClients = SV_MaxClients();
    svsHeader.fps = Dvar_GetInt(sv_fps);
    svsHeader.clientArchive = Dvar_GetBool(sv_clientArchive);
    svsHeader.gentities = svMap.gentities;
    svsHeader.gentitySize = svMap.gentitySize;
    svsHeader.gameClients = svMap.gameClients;
    svsHeader.gameClientSize = svMap.gameClientSize;
    MSG_SetDeltaCodecState(svsHeader.mapCenter, svsHeader.clientArchive);
}

void SV_ReadBackSvsHeader()
{
    svs.nextCachedSnapshotFrames = svsHeader.nextCachedSnapshotFrames;
    svs.nextCachedSnapshotEntities = svsHeader.nextCachedSnapshotEntities;
    svs.nextCachedSnapshotClients = svsHeader.nextCachedSnapshotClients;
}

void SV_WriteUnackedCommands(ServerClient *client, MsgBuffer *msg)
{
    const bool debug = Dvar_GetBool(sv_debugReliableCmds);
    if (debug && client->reliableAcknowledge + 1 < client->reliableSequence)
        Com_PrintToChannel(CON_CHANNEL_SERVER, "Client %s has the following un-ack'd reliable commands:\n",
                           client->name);
    for (int sequence = client->reliableAcknowledge + 1; sequence <= client->reliableSequence; sequence++)
    {
        const ReliableCommand &entry = SV_ReliableEntry(client, sequence);
        MSG_WriteUInt8(msg, SVC_SERVER_COMMAND);
        MSG_WriteInt32(msg, sequence);
        MSG_WriteString(msg, entry.text);
        if (debug)
            Com_PrintToChannel(CON_CHANNEL_SERVER, "%i: %s\n", sequence - client->reliableAcknowledge - 1, entry.text);
    }
    client->reliableSent = client->reliableSequence;
}

namespace
{
// The fields that the end of a message reads (the download test, the send
// and acknowledge times, the rate, the next snapshot's time, the scramble
// key) lie far apart in the slot, on lines that the message body does not
// read.  They are asked for when the message is begun, so that they have
// arrived by the time the body has been written.
void SV_PrefetchFinishFields(const ServerClient *client)
{
    __builtin_prefetch(&client->downloadName[0]);
    __builtin_prefetch(&client->nextSnapshotTime, 1);
    __builtin_prefetch(&client->rate, 1);
    __builtin_prefetch(client->lastClientCommandText);
    __builtin_prefetch(&client->frameTimes[client->netchan.outgoingSequence & (PACKET_BACKUP - 1)], 1);
}
}  // namespace

void SV_BeginClientMessage(ServerClient *client, MsgBuffer *msg)
{
    SV_PrefetchFinishFields(client);
    MSG_InitBuffer(msg, sv_clientMessageBuffer, sizeof(sv_clientMessageBuffer));
    MSG_ResetEntityRef(msg);
    MSG_WriteInt32(msg, client->lastClientCommand);
    if (SV_IsActiveOrZombie(client))
        SV_WriteUnackedCommands(client, msg);
}

void SV_FinishClientMessage(ServerClient *client, MsgBuffer *msg)
{
    if (client->state != CS_ZOMBIE)
        SV_AddDownloadBlock(client, msg);
    MSG_WriteUInt8(msg, SVC_END);
    if (msg->overflowed)
    {
        Com_PrintWarningToChannel(CON_CHANNEL_SERVER, "WARNING: msg overflowed for %s, trying to recover\n",
                                  client->name);
        if (SV_IsActiveOrZombie(client))
        {
            Com_PrintToChannel(CON_CHANNEL_SERVER, "-- Unacknowledged Server Commands for client %i:%s --\n",
                               SV_ClientNum(client), client->name);
            for (int sequence = client->reliableAcknowledge + 1; sequence <= client->reliableSequence; sequence++)
            {
                const ReliableCommand &entry = SV_ReliableEntry(client, sequence);
                Com_PrintToChannel(CON_CHANNEL_SERVER, "cmd %5d: %8d: %s\n", sequence, entry.time, entry.text);
            }
            Com_PrintToChannel(CON_CHANNEL_SERVER, "----------\n");

            // Rebuilt from the pending commands alone, as many as fit.
            MSG_InitBuffer(msg, msg->data, msg->maxsize);
            MSG_ResetEntityRef(msg);
            MSG_WriteInt32(msg, client->lastClientCommand);
            int lastWritten = client->reliableAcknowledge;
            for (int sequence = client->reliableAcknowledge + 1; sequence <= client->reliableSequence; sequence++)
            {
                const ReliableCommand &entry = SV_ReliableEntry(client, sequence);
                if (msg->cursize + static_cast<int>(std::strlen(entry.text)) + 6 > MAX_MSGLEN - 1)
                    break;
                MSG_WriteUInt8(msg, SVC_SERVER_COMMAND);
                MSG_WriteInt32(msg, sequence);
                MSG_WriteString(msg, entry.text);
                lastWritten = sequence;
            }
            if (client->reliableSent < lastWritten)
                client->reliableSent = lastWritten;
            MSG_WriteUInt8(msg, SVC_END);
        }
        if (msg->overflowed)
        {
            Com_PrintWarningToChannel(CON_CHANNEL_SERVER, "WARNING: client disconnected for msg overflow: %s\n",
                                      client->name);
            NET_SendOutOfBandText(NS_SERVER, client->netchan.remoteAddress, "disconnect");
            SV_DisconnectClient(client, "EXE_SERVERMESSAGEOVERFLOW", true);
        }
    }
    SV_DeliverClientMessage(msg, client);
}

int SV_RateDelayMsec(int bytes, int rate)
{
    if (bytes > RATE_PACKET_CAP)
        bytes = RATE_PACKET_CAP;
    return (bytes * 1000 + RATE_PACKET_OVERHEAD * 1000) / (rate < 1 ? 1 : rate);
}

int SV_ClientRateDelayMsec(const ServerClient *client, int bytes)
{
    const int charged = bytes < RATE_PACKET_CAP ? bytes : RATE_PACKET_CAP;
    const int msec = SV_RateDelayMsec(charged, SV_EffectiveRate(client));
    if (Dvar_GetBool(sv_debugRate))
        Com_PrintToChannel(CON_CHANNEL_SERVER, "It would take %ims to send %i bytes to client %s (rate %i)\n", msec,
                           charged, client->name, client->rate);
    return msec;
}

int SV_EffectiveRate(const ServerClient *client)
{
    int rate = client->rate;
    if (Dvar_GetInt(sv_maxRate))
    {
        if (Dvar_GetInt(sv_maxRate) < MAX_RATE_FLOOR)
            Dvar_AssignInt(sv_maxRate, MAX_RATE_FLOOR);
        if (rate > Dvar_GetInt(sv_maxRate))
            rate = Dvar_GetInt(sv_maxRate);
    }
    return rate < 1 ? 1 : rate;
}

namespace
{
// The frames of the messages delivered into the open send batch, waiting for
// the batch's time.  Room for two messages per client; a message beyond
// that reads the clock itself.
struct BatchedSend
{
    int16_t client;
    int16_t slot;
};
constexpr int BATCHED_SEND_MAX = 2 * MAX_CLIENTS;
BatchedSend sv_batchedSends[BATCHED_SEND_MAX];
int sv_batchedSendCount;
int32_t sv_lastSendTime;  // the latest send time read

// The send time of a message delivered now: the clock's outside a batch; in
// one, the batch's (stamped when it leaves; until then it holds the latest
// send time read, never a later one).
int32_t SV_MessageSendTime(const ServerClient *client, int slot)
{
    const int number = SV_ClientNum(client);
    if (!NET_SendBatchIsOpen() || sv_batchedSendCount >= BATCHED_SEND_MAX || number < 0 || number >= MAX_CLIENTS)
        return sv_lastSendTime = Sys_ElapsedMilliseconds();
    sv_batchedSends[sv_batchedSendCount++] = {static_cast<int16_t>(number), static_cast<int16_t>(slot)};
    return sv_lastSendTime;
}
}  // namespace

int SV_BatchedSendCount() { return sv_batchedSendCount; }

void SV_StampBatchedSends()
{
    const int count = sv_batchedSendCount;
    if (!count)
        return;
    sv_batchedSendCount = 0;
    const int32_t now = Sys_ElapsedMilliseconds();
    sv_lastSendTime = now;
    const int maxClients = SV_MaxClients();
    for (int i = 0; i < count; i++)
    {
        const BatchedSend &sent = sv_batchedSends[i];
        if (sent.client < 0 || sent.client >= maxClients)
            continue;
        ServerClient *client = &svs.clients[sent.client];
        // A frame started again since (or already acknowledged) keeps its times.
        if (client->frameTimes[sent.slot].messageAcked != -1)
            continue;
        client->frames[sent.slot].messageSent = now;
        client->frameTimes[sent.slot].messageSent = now;
    }
}

void SV_DeliverClientMessage(MsgBuffer *msg, ServerClient *client)
{
    // The leading lastClientCommand word travels plain, the rest coded.
    const int plain = msg->cursize < 4 ? msg->cursize : 4;
    std::memcpy(sv_codedMessageBuffer, msg->data, static_cast<size_t>(plain));
    const int coded = MSG_HuffmanEncodeBuffer(msg->data + plain, sv_codedMessageBuffer + plain, msg->cursize - plain,
                                              static_cast<int>(sizeof(sv_codedMessageBuffer)) - plain);
    if (coded < 0 || coded + plain > MAX_NETCHAN_MESSAGE)
    {
        // A message the channel cannot carry drops only this client.
        Com_PrintWarningToChannel(CON_CHANNEL_SERVER, "WARNING: client disconnected for msg overflow: %s\n",
                                  client->name);
        SV_DisconnectClient(client, "EXE_SERVERMESSAGEOVERFLOW", true);
        return;
    }
    const int length = coded + plain;

    if (client->dropReason)
        SV_DisconnectClient(client, client->dropReason, true);

    const int slot = client->netchan.outgoingSequence & (PACKET_BACKUP - 1);
    ClientSnapshotFrame *frame = &client->frames[slot];
    frame->messageSize = length;
    frame->messageSent = SV_MessageSendTime(client, slot);
    frame->messageAcked = -1;
    client->frameTimes[slot] = {frame->messageSent, frame->messageAcked};

    SV_ScrambleAndTransmit(client, sv_codedMessageBuffer, length);

    if (client->netchan.remoteAddress.type == ADDR_LOOPBACK || NET_AddressIsOnLan(client->netchan.remoteAddress))
    {
        client->nextSnapshotTime = svs.time - 1;
        return;
    }
    int msec = SV_ClientRateDelayMsec(client, length);
    if (msec < client->snapshotMsec)
    {
        client->rateDelayed = 0;
        msec = client->snapshotMsec;
    }
    else
    {
        client->rateDelayed = 1;
    }
    client->nextSnapshotTime = svs.time + msec;
    if (client->state != CS_ACTIVE && !client->downloadName[0] && client->nextSnapshotTime < svs.time + 1000)
        client->nextSnapshotTime = svs.time + 1000;
    SV_CountDeliveredBytes(length, msg->cursize);
}
