// Voice relay: clients send their voice data in connectionless "v" packets
// and the server relays every voice packet to the clients that should hear
// it.  The game decides who hears a player in the match; players still
// connecting or loading are heard by everybody that accepts voice.  Relayed
// packets wait in a queue of 40 per listener and leave once per snapshot as
// one connectionless "v" packet.  The voice data itself is opaque here.
#include "server/sv_local.h"

#include "game/game.h"
#include "universal/com_memory.h"
#include "universal/com_print.h"
#include "universal/dvar.h"

#include <cstring>

namespace
{
// The outgoing packet carries each size in one byte, so the largest packet
// relayed is 255 bytes: a 256-byte one would arrive as size 0.
constexpr int MAX_RELAYED_VOICE_SIZE = 255;

bool SV_ValidClientNumber(int clientNum) { return clientNum >= 0 && clientNum < MAX_CLIENTS; }

// Per slot: whether voice may wait in its queue.  Set by every packet
// queued; cleared only where the queue is seen empty, so it is never clear
// while packets wait.  The send of every snapshot tests it instead of the
// slot's own count, which lies far from the rest it reads.
bool sv_voiceMayWait[MAX_CLIENTS];

// Reads one voice packet's data after its size; false ends the "v" packet.
bool SV_ReadVoicePacket(const ServerClient *sender, MsgBuffer *msg, int size, VoicePacket *packet)
{
    if (size < 1 || size > MAX_RELAYED_VOICE_SIZE)
    {
        Com_PrintToChannel(CON_CHANNEL_SERVER, "Received invalid voice packet of size %i from %s\n", size,
                           sender->name);
        return false;
    }
    MSG_ReadBlock(msg, packet->data, size);
    if (msg->overflowed)
        return false;  // cut short: its data is not all there
    packet->size = size;
    return true;
}

void SV_AppendVoicePacket(ServerClient *listener, int talker, const VoicePacket *packet)
{
    if (listener->voicePacketCount >= MAX_VOICE_PACKETS)
        return;
    const int listenerNum = SV_ClientNum(listener);
    if (SV_ValidClientNumber(listenerNum))
        sv_voiceMayWait[listenerNum] = true;
    VoicePacket &slot = listener->voicePackets[listener->voicePacketCount++];
    slot.talker = static_cast<uint8_t>(talker);
    slot.size = packet->size;
    std::memcpy(slot.data, packet->data, static_cast<size_t>(packet->size));
}
}  // namespace

void SV_ReceiveVoiceFromActive(ServerClient *client, MsgBuffer *msg)
{
    if (!Dvar_GetBool(sv_voice))
        return;
    const int count = MSG_ReadUInt8(msg);
    for (int i = 0; i < count; i++)
    {
        VoicePacket packet;
        const int size = MSG_ReadUInt8(msg);
        if (!SV_ReadVoicePacket(client, msg, size, &packet))
            return;
        packet.talker = static_cast<uint8_t>(SV_ClientNum(client));
        if (client->gentity)
            G_BroadcastVoice(client->gentity, &packet);
    }
}

void SV_ReceiveVoiceFromLoading(ServerClient *client, MsgBuffer *msg)
{
    if (!Dvar_GetBool(sv_voice))
        return;
    const int talker = SV_ClientNum(client);
    const int count = MSG_ReadUInt8(msg);
    for (int i = 0; i < count; i++)
    {
        VoicePacket packet;
        const int size = MSG_ReadInt16(msg);
        if (!SV_ReadVoicePacket(client, msg, size, &packet))
            return;
        for (int listener = 0; listener < MAX_CLIENTS; listener++)
        {
            ServerClient *other = &svs.clients[listener];
            if (listener == talker || other->state <= CS_ZOMBIE || other->muted[talker] || !other->voiceEnabled)
                continue;
            SV_AppendVoicePacket(other, talker, &packet);
        }
    }
}

void SV_QueueVoicePacket(int talker, int listener, const VoicePacket *packet)
{
    if (!SV_ValidClientNumber(talker) || !SV_ValidClientNumber(listener) || !packet || packet->size < 1 ||
        packet->size > MAX_RELAYED_VOICE_SIZE)
        return;
    SV_AppendVoicePacket(&svs.clients[listener], talker, packet);
}

bool SV_ClientWantsVoice(int clientNum)
{
    if (!SV_ValidClientNumber(clientNum))
        return false;
    const ServerClient &client = svs.clients[clientNum];
    return client.state > CS_ZOMBIE && client.voiceEnabled;
}

bool SV_ClientHasMuted(int listener, int talker)
{
    if (!SV_ValidClientNumber(listener) || !SV_ValidClientNumber(talker))
        return false;
    return svs.clients[listener].muted[talker] != 0;
}

void SV_SendClientVoiceData(ServerClient *client)
{
    const int clientNum = SV_ClientNum(client);
    const bool tracked = SV_ValidClientNumber(clientNum);
    if (tracked && !sv_voiceMayWait[clientNum])
        return;
    if (client->voicePacketCount <= 0)
    {
        if (tracked)
            sv_voiceMayWait[clientNum] = false;
        return;
    }
    if (client->state != CS_ACTIVE)
        return;
    ComScratchBlock block;
    Com_ScratchPush(&block, MAX_MSGLEN);
    MsgBuffer msg;
    MSG_InitBuffer(&msg, static_cast<uint8_t *>(Com_ScratchPointer(&block)), MAX_MSGLEN);
    MSG_WriteString(&msg, "v");
    MSG_WriteUInt8(&msg, client->voicePacketCount);
    for (int i = 0; i < client->voicePacketCount; i++)
    {
        const VoicePacket &packet = client->voicePackets[i];
        MSG_WriteUInt8(&msg, packet.talker);
        MSG_WriteUInt8(&msg, packet.size);
        MSG_WriteBlock(&msg, packet.data, packet.size);
    }
    if (msg.overflowed)
    {
        Com_PrintWarningToChannel(CON_CHANNEL_SERVER, "WARNING: voice msg overflowed for %s\n", client->name);
    }
    else
    {
        NET_SendOutOfBandData(NS_SERVER, client->netchan.remoteAddress, msg.data, msg.cursize);
        client->voicePacketCount = 0;
        if (tracked)
            sv_voiceMayWait[clientNum] = false;
    }
    Com_ScratchPop(&block);
}
