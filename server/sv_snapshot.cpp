// Snapshot sending.
#include "server/sv_local.h"

#include "universal/com_print.h"

namespace
{
constexpr int RATE_PACKET_CAP = 1500;
constexpr int RATE_PACKET_OVERHEAD = 48;
} // namespace

// STAND-IN(server): snapshot building and sending are not built yet, so no
// snapshot is sent.  What runs after every tick is the rest of a
// message that went out in pieces (a game state, for one): each due client
// is sent its next piece, and is due again when the piece's time at the
// client's rate has passed.
void SV_SendAllSnapshots()
{
    for (int i = 0; i < SV_MaxClients(); i++)
    {
        ServerClient *client = &svs.clients[i];
        if (client->state == CS_FREE || client->nextSnapshotTime > svs.time || !client->netchan.sendingFragments)
            continue;
        const int unsent = client->netchan.fragmentSendLength - client->netchan.fragmentSendOffset;
        const int size = unsent < RATE_PACKET_CAP ? unsent : RATE_PACKET_CAP;
        const int rate = SV_EffectiveRate(client);
        const int msec = (size * 1000 + RATE_PACKET_OVERHEAD * 1000) / rate;
        if (Dvar_GetBool(sv_debugRate))
            Com_PrintToChannel(CON_CHANNEL_SERVER, "It would take %ims to send %i bytes to client %s (rate %i)\n",
                               msec, size, client->name, client->rate);
        client->nextSnapshotTime = svs.time + msec;
        SV_SendPendingFragment(client, &client->netchan);
    }
}
