// Message scrambling and the server's wrappers around the net channel.
//
// Client and server messages are Huffman-coded and, on top of that, XORed
// with a key stream that both sides derive from what they share: the
// client's challenge, sequence numbers and the text of the last command each
// side has seen from the other.  It is not a cipher; it ties every message to
// the connection's recent history.
#include "server/sv_local.h"

#include <cstddef>
#include <cstring>

namespace
{
// Starts the snapshot frame that the channel's next message will carry.  Its
// player state is left as it is: the snapshot build fills it (with zeros
// where it builds none) before any message codes it, and a frame whose
// message carried no snapshot (server time 0) is never a delta base.
void SV_ResetOutgoingFrame(ServerClient *client)
{
    const int slot = client->netchan.outgoingSequence & (PACKET_BACKUP - 1);
    ClientSnapshotFrame *frame = &client->frames[slot];
    static_assert(offsetof(ClientSnapshotFrame, ps) == 0);
    std::memset(&frame->num_entities, 0, sizeof(*frame) - sizeof(frame->ps));
    client->frameTimes[slot] = {};
    frame->first_entity = svs.nextSnapshotEntities;
    frame->first_client = svs.nextSnapshotClients;
}
}  // namespace

void SV_ScrambleBytes(int startKey, const char *keyText, uint8_t *bytes, int length)
{
    const uint8_t *text = reinterpret_cast<const uint8_t *>(keyText);
    uint8_t key = static_cast<uint8_t>(startKey);
    int index = 0;
    for (int k = 0; k < length; k++)
    {
        // The text repeats from its start; an empty text adds nothing.
        uint8_t c = text[index];
        if (c)
        {
            index++;
        }
        else
        {
            c = text[0];
            index = c ? 1 : 0;
        }
        key = static_cast<uint8_t>(key ^ ((c << (k & 1)) & 0xFF));
        bytes[k] ^= key;
    }
}

void SV_UnscrambleClientMessage(const ServerClient *client, uint8_t *bytes, int length)
{
    const int startKey = client->challenge ^ client->serverId ^ client->messageAcknowledge;
    const ReliableCommand &acknowledged =
        client->reliableCommands[client->reliableAcknowledge & (MAX_RELIABLE_COMMANDS - 1)];
    SV_ScrambleBytes(startKey, acknowledged.text, bytes, length);
}

bool SV_ScrambleAndTransmit(ServerClient *client, uint8_t *data, int length)
{
    // The leading lastClientCommand word travels plain.
    if (length > 4)
        SV_ScrambleBytes(client->challenge ^ client->netchan.outgoingSequence, client->lastClientCommandText, data + 4,
                         length - 4);
    const bool sent = Netchan_Transmit(&client->netchan, length, data);
    if (!client->netchan.sendingFragments)
        SV_ResetOutgoingFrame(client);
    return sent;
}

bool SV_SendPendingFragment(ServerClient *client, NetChannel *netchan)
{
    const bool sent = Netchan_SendNextFragment(netchan);
    if (!netchan->sendingFragments)
        SV_ResetOutgoingFrame(client);
    return sent;
}

void SV_NetProfileRecordPacket(int) { NET_UpdateProfileState(); }

void SV_PrintNetProfile() {}
