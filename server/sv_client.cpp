// Client slots: admission by "connect" (the second step of the challenge
// handshake), drops, time-outs that free silent slots, and the ping estimate.
#include "filesystem/filesystem.h"
#include "server/sv_local.h"

#include "filesystem/loc.h"
#include "game/game.h"
#include "online/online.h"
#include "playersim/playersim.h"
#include "script/script.h"
#include "universal/cmd.h"
#include "universal/com_build.h"
#include "universal/com_memory.h"
#include "universal/com_print.h"
#include "universal/com_string.h"
#include "universal/dvar.h"
#include "universal/info_string.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>

namespace
{
bool SV_QportsEqual(int a, int b) { return static_cast<uint16_t>(a) == static_cast<uint16_t>(b); }

// A slot that is this sender by address and qport, or by address and port.
bool SV_SlotIsSender(const ServerClient *client, NetEndpoint from, int qport)
{
    const NetEndpoint &address = client->netchan.remoteAddress;
    return NET_BaseAddressesEqual(from, address) &&
           (SV_QportsEqual(client->netchan.qport, qport) || address.port == from.port);
}

// A slot that never held anyone: its zeroed address would otherwise look like
// the first bot's.
bool SV_SlotNeverUsed(const ServerClient *client)
{
    static const NetEndpoint none{};
    return client->state == CS_FREE && client->lastConnectTime == 0 &&
           !std::memcmp(&client->netchan.remoteAddress, &none, sizeof(none));
}

bool SV_IsKnownLocalizationKey(const char *text)
{
    const char *translated = Loc_TranslateIfEnabled(text);
    return translated && translated[0];
}
}  // namespace

void SV_CleanClientName(const char *in, char *out, int size)
{
    if (size <= 0)
        return;
    int used = 0;
    for (const char *c = in; *c && used < size - 1; c++)
    {
        const uint8_t byte = static_cast<uint8_t>(*c);
        if (byte < 0x20 || byte == 0x7F || byte == '"')
            continue;
        out[used++] = static_cast<char>(byte);
    }
    out[used] = 0;
}

namespace
{
// The slot (plus one; 0: none) that the last lookup of a qport with these
// low eight bits found.  Only guesses read it, and a guess only decides what
// is asked for ahead, so a stale or shared entry costs no more than reads
// asked for in vain.
uint8_t sv_slotHintByQport[256];
static_assert(MAX_CLIENTS < 255);
}  // namespace

ServerClient *SV_ClientAtAddress(const NetEndpoint &from, int qport)
{
    // Every packet of every client comes through here: the slot count is read
    // once, and an IPv4 sender (the usual one) is compared to each slot's
    // address in place, as the base address comparison would (same type, same
    // four bytes).  Its qport is compared first: players behind one address
    // differ in that alone, and the comparisons have no effects, so their
    // order changes only how soon a slot is passed over.
    const int maxClients = SV_MaxClients();
    int found = -1;
    if (from.type == ADDR_IP)
    {
        for (int i = 0; i < maxClients; i++)
        {
            const ServerClient *client = &svs.clients[i];
            const NetEndpoint &address = client->netchan.remoteAddress;
            if (SV_QportsEqual(client->netchan.qport, qport) && client->state != CS_FREE && address.type == ADDR_IP &&
                !std::memcmp(address.ip, from.ip, 4))
            {
                found = i;
                break;
            }
        }
    }
    else
    {
        // Other senders keep the full comparison, in its order: it reports
        // address types it does not know.
        for (int i = 0; i < maxClients; i++)
        {
            const ServerClient *client = &svs.clients[i];
            if (client->state != CS_FREE && NET_BaseAddressesEqual(from, client->netchan.remoteAddress) &&
                SV_QportsEqual(client->netchan.qport, qport))
            {
                found = i;
                break;
            }
        }
    }
    if (found < 0)
        return nullptr;
    sv_slotHintByQport[qport & 0xFF] = static_cast<uint8_t>(found + 1);
    return &svs.clients[found];
}

const ServerClient *SV_GuessClientAtAddress(int qport)
{
    // Nothing of the slot is read: a guess that waited for the slot's memory
    // would wait for what it is meant to ask for ahead.
    const int slot = sv_slotHintByQport[qport & 0xFF] - 1;
    if (slot < 0 || slot >= SV_MaxClients())
        return nullptr;
    return &svs.clients[slot];
}

ServerClient *SV_FindClientByAddress(NetEndpoint from, int qport)
{
    ServerClient *client = SV_ClientAtAddress(from, qport);
    if (client && client->netchan.remoteAddress.port != from.port)
    {
        Com_PrintToChannel(CON_CHANNEL_SERVER, "SV_ReadPackets: fixing up a translated port\n");
        client->netchan.remoteAddress.port = from.port;
    }
    return client;
}

bool SV_IsTempBanned(int guid)
{
    if (guid == 0)
        return false;
    const double banMilliseconds = Dvar_GetFloat(sv_kickBanTime) * 1000.0;
    for (const TempBan &ban : svs.tempBans)
    {
        if (ban.guid == guid && static_cast<double>(svs.time - ban.time) <= banMilliseconds)
            return true;
    }
    return false;
}

void SV_SendError(NetEndpoint to, const char *fmt, ...)
{
    char text[MAX_INFO_STRING];
    va_list args;
    va_start(args, fmt);
    Com_FormatBufferV(text, sizeof(text), fmt, args);
    va_end(args);
    NET_SendOutOfBandText(NS_SERVER, to, Com_FormatTemp("error\n%s", text));
}

namespace
{
// What the phases of a connect request share.
struct ConnectRequest
{
    NetEndpoint from;
    char userinfo[MAX_INFO_STRING];
    int challenge;
    int qport;
    ChallengeRecord *row;  // the challenge's note, when one was kept
};

// The client speaks this server's protocol.
bool SV_ConnectProtocolMatches(const ConnectRequest &request)
{
    const int version = std::atoi(Info_ValueForKey(request.userinfo, "protocol"));
    if (version == PROTOCOL_VERSION_OLD_PATCH)
    {
        SV_SendError(request.from, "\025Please download the latest patch at %s", Dvar_GetString(sv_patchURL));
        return false;
    }
    if (version != PROTOCOL_VERSION)
    {
        SV_SendError(request.from, "EXE_SERVER_IS_DIFFERENT_VER\025%s\n", Com_ShortProductName());
        Com_PrintDeveloperToChannel(CON_CHANNEL_SERVER,
                                    "    rejected connect from protocol version %i (should be %i)\n", version,
                                    PROTOCOL_VERSION);
        return false;
    }
    return true;
}

// A sender that connected within sv_reconnectlimit seconds is ignored.
bool SV_ConnectIsNotTooSoon(const ConnectRequest &request)
{
    for (int i = 0; i < SV_MaxClients(); i++)
    {
        const ServerClient *client = &svs.clients[i];
        if (SV_SlotNeverUsed(client) || !SV_SlotIsSender(client, request.from, request.qport))
            continue;
        if (svs.time - client->lastConnectTime < Dvar_GetInt(sv_reconnectlimit) * 1000)
        {
            Com_PrintDeveloperToChannel(CON_CHANNEL_SERVER, "%s:reconnect rejected : too soon\n",
                                        NET_FormatAddress(request.from));
            return false;
        }
        return true;
    }
    return true;
}

// The challenge is the one this server gave the sender's address, and its
// ping is within the limits.  Loopback clients need no challenge.
bool SV_ConnectChallengeHolds(ConnectRequest *request)
{
    if (NET_IsLocalAddressType(request->from))
        return true;
    const NetEndpoint from = request->from;
    if (!SV_ChallengeIsValid(from, request->challenge))
    {
        SV_SendError(from, "EXE_BAD_CHALLENGE");
        return false;
    }

    // The note of when the challenge was sent gives the connect ping.  A
    // note lost to newer ones leaves the ping unmeasured: the client is not
    // refused for it.
    int rowNumber = -1;
    for (int i = 0; i < MAX_CHALLENGES; i++)
    {
        if (NET_AddressesEqual(from, svs.challenges[i].adr) && svs.challenges[i].challenge == request->challenge)
        {
            rowNumber = i;
            break;
        }
    }
    if (rowNumber < 0)
        return true;
    ChallengeRecord *row = &svs.challenges[rowNumber];
    request->row = row;
    int ping = row->pingTime;
    if (ping == 0)
    {
        ping = svs.time - row->lastResponseTime;
        row->pingTime = ping;
    }
    Com_PrintToChannel(CON_CHANNEL_SERVER, "Client %i connecting with %i challenge ping from %s\n", rowNumber, ping,
                       NET_FormatAddress(from));
    row->connected = 1;

    if (NET_AddressIsOnLan(from))
        return true;
    const int minPing = Dvar_GetInt(sv_minPing);
    const int maxPing = Dvar_GetInt(sv_maxPing);
    if (minPing && ping < minPing)
    {
        SV_SendError(from, "EXE_ERR_HIGH_PING_ONLY");
        Com_PrintDeveloperToChannel(CON_CHANNEL_SERVER, "Client %i rejected on a too low ping\n", rowNumber);
        return false;
    }
    if (maxPing && ping > maxPing)
    {
        SV_SendError(from, "EXE_ERR_LOW_PING_ONLY");
        Com_PrintDeveloperToChannel(CON_CHANNEL_SERVER, "Client %i rejected on a too high ping: %i\n", rowNumber, ping);
        return false;
    }
    return true;
}

// The slot the client gets: its own zombie slot again, else the first free
// slot (the private slots too for who knows sv_privatePassword); null after
// a refusal.
ServerClient *SV_ChooseConnectSlot(const ConnectRequest &request)
{
    const int maxClients = SV_MaxClients();
    for (int i = 0; i < maxClients; i++)
    {
        ServerClient *candidate = &svs.clients[i];
        if (candidate->state == CS_FREE || !SV_SlotIsSender(candidate, request.from, request.qport))
            continue;
        Com_PrintToChannel(CON_CHANNEL_SERVER, "%s:reconnect. same qport: %i, same port: %i\n",
                           NET_FormatAddress(request.from),
                           SV_QportsEqual(candidate->netchan.qport, request.qport) ? 1 : 0,
                           candidate->netchan.remoteAddress.port == request.from.port ? 1 : 0);
        if (candidate->state != CS_ZOMBIE)
        {
            SV_SendError(request.from, "EXE_ERR_QPORT");
            return nullptr;
        }
        return candidate;
    }

    const char *password = Info_ValueForKey(request.userinfo, "password");
    const int first =
        SV_TextEqualConstantTime(password, Dvar_GetString(sv_privatePassword)) ? 0 : Dvar_GetInt(sv_privateClients);
    for (int i = first; i < maxClients; i++)
    {
        if (svs.clients[i].state == CS_FREE)
            return &svs.clients[i];
    }
    SV_SendError(request.from, "EXE_SERVERISFULL");
    Com_PrintDeveloperToChannel(CON_CHANNEL_SERVER, "Rejected a connection.\n");
    return nullptr;
}

// The client's GUID: the local user's for the loopback, the first four bytes
// of the name on the LAN, else 0.
int SV_ConnectGuid(const ConnectRequest &request)
{
    if (NET_IsLocalAddressType(request.from))
    {
        const int64_t low = static_cast<int32_t>(static_cast<uint32_t>(Live_GetUserId()));
        return static_cast<int32_t>(low < 0 ? -low : low);
    }
    if (!NET_AddressIsOnLan(request.from))
        return 0;
    uint8_t bytes[4] = {};
    const char *name = Info_ValueForKey(request.userinfo, "name");
    for (int i = 0; i < 4 && name[i]; i++)
        bytes[i] = static_cast<uint8_t>(name[i]);
    const int guid =
        static_cast<int32_t>(bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (static_cast<uint32_t>(bytes[3]) << 24));
    Com_PrintToChannel(CON_CHANNEL_DONTFILTER, "LAN client: set GUID to %u\n", static_cast<uint32_t>(guid));
    return guid;
}

// Fills the slot, refuses banned GUIDs and asks the game; false (the slot
// cleared again) after a refusal.
bool SV_SetUpConnectingClient(ServerClient *client, const ConnectRequest &request)
{
    const int clientNum = SV_ClientNum(client);
    std::memset(client, 0, sizeof(*client));
    client->gentity = SV_GentityNum(clientNum);
    const int guid = SV_ConnectGuid(request);
    client->guid = guid;

    if (SV_IsGuidBanned(guid))
    {
        std::memset(client, 0, sizeof(*client));
        Com_PrintToChannel(CON_CHANNEL_SERVER, "rejected connection from permanently banned GUID %i\n", guid);
        SV_SendError(request.from, "\025You are permanently banned from this server");
        return false;
    }
    if (SV_IsTempBanned(guid))
    {
        std::memset(client, 0, sizeof(*client));
        Com_PrintToChannel(CON_CHANNEL_SERVER, "rejected connection from temporarily banned GUID %i\n", guid);
        SV_SendError(request.from, "\025You are temporarily banned from this server");
        return false;
    }

    client->scriptObject = static_cast<int32_t>(Scr_NewArray(0));
    client->challenge = request.challenge;
    if (guid == 0)
        Com_PrintToChannel(CON_CHANNEL_SERVER, "Connecting player #%i has a zero GUID\n", clientNum);

    Netchan_SetupChannel(NS_SERVER, &client->netchan, request.from, request.qport, client->netchanSendBuffer,
                         sizeof(client->netchanSendBuffer), client->netchanFragmentBuffer,
                         sizeof(client->netchanFragmentBuffer));
    client->voicePacketCount = 0;
    client->voiceEnabled = 1;
    I_CopyBounded(client->userinfo, request.userinfo, sizeof(client->userinfo));

    // The new player starts with none of the movement state the slot's last
    // player left behind.
    BG_ResetClientSlot(clientNum);
    const char *denied = G_ConnectClient(clientNum, client->scriptObject);
    if (denied)
    {
        SV_SendError(request.from, "%s", denied);
        Com_PrintDeveloperToChannel(CON_CHANNEL_SERVER, "Game rejected a connection: %s.\n", denied);
        SV_ReleaseClientScriptObject(client);
        return false;
    }
    return true;
}

// The slot becomes CS_CONNECTED and the client is told so.
void SV_AdmitConnectingClient(ServerClient *client, const ConnectRequest &request)
{
    char name[32];
    SV_CleanClientName(Info_ValueForKey(request.userinfo, "name"), name, sizeof(name));
    Com_PrintToChannel(CON_CHANNEL_SERVER, "Going from CS_FREE to CS_CONNECTED for %s (num %i guid %i)\n", name,
                       SV_ClientNum(client), client->guid);
    client->state = CS_CONNECTED;
    client->nextSnapshotTime = svs.time;
    client->lastPacketTime = svs.time;
    client->lastConnectTime = svs.time;
    SV_ApplyUserinfo(client);
    if (request.row)
        request.row->pingTime = 0;

    NET_SendOutOfBandText(NS_SERVER, request.from, Com_FormatTemp("connectResponse %s", Dvar_GetString(fs_gameDvar)));
    client->gamestateSequence = -1;
}
}  // namespace

void SV_DirectConnect(NetEndpoint from)
{
    Com_PrintDeveloperToChannel(CON_CHANNEL_SERVER, "SV_DirectConnect()\n");
    ConnectRequest request{};
    request.from = from;
    I_CopyBounded(request.userinfo, Cmd_ServerArgument(1), sizeof(request.userinfo));
    if (!SV_ConnectProtocolMatches(request))
        return;
    request.challenge = std::atoi(Info_ValueForKey(request.userinfo, "challenge"));
    request.qport = std::atoi(Info_ValueForKey(request.userinfo, "qport"));
    if (!SV_ConnectIsNotTooSoon(request) || !SV_ConnectChallengeHolds(&request))
        return;
    ServerClient *client = SV_ChooseConnectSlot(request);
    if (!client || !SV_SetUpConnectingClient(client, request))
        return;
    SV_AdmitConnectingClient(client, request);
}

void SV_ClientDisplayName(const ServerClient *client, char *out, int size)
{
    if (client->clanAbbrev[0])
        Com_FormatBuffer(out, size < 32 ? size : 32, "[%s]%s", client->clanAbbrev, client->name);
    else
        I_CopyBounded(out, client->name, size < 32 ? size : 32);
}

void SV_SendDropNotice(ServerClient *client, int state, const char *reason, bool reasonIsKey, const char *displayName)
{
    if (state == CS_ACTIVE)
    {
        if (reasonIsKey)
            SV_SendServerCommand(client, 1, "%c \"%s\"", 'w', reason);
        else
            SV_SendServerCommand(client, 1, "%c \"%s^7 %s\"", 'w', displayName, reason);
        return;
    }
    NET_SendOutOfBandText(NS_SERVER, client->netchan.remoteAddress, Com_FormatTemp("disconnect %s", reason));
}

void SV_DisconnectClient(ServerClient *client, const char *reason, bool tellClient)
{
    // A zombie is not dropped again, and a free slot holds nobody to drop.
    if (client->state == CS_ZOMBIE || client->state == CS_FREE)
        return;
    if (!reason)
        reason = "";

    client->dropReason = nullptr;
    char displayName[32];
    SV_ClientDisplayName(client, displayName, sizeof(displayName));
    const int oldState = client->state;
    Com_PrintDeveloperToChannel(CON_CHANNEL_SERVER, "Going to CS_ZOMBIE from %i for %s\n", oldState, displayName);

    SV_FreeClientResources(client);
    client->state = CS_ZOMBIE;

    if (!client->gentity)
    {
        for (ChallengeRecord &row : svs.challenges)
        {
            if (NET_AddressesEqual(row.adr, client->netchan.remoteAddress))
            {
                row.connected = 0;
                break;
            }
        }
    }

    const char *shown = reason;
    if (!I_CompareCaseless(reason, "EXE_DISCONNECTED"))
        shown = "EXE_LEFTGAME";
    else if (!std::strcmp(reason, "EXE_PLAYERKICKED_BAN"))
        shown = "EXE_PLAYERKICKED";
    const bool reasonIsKey = SV_IsKnownLocalizationKey(reason);
    const char *keyMark = reasonIsKey ? "\024" : "";

    SV_SendServerCommand(nullptr, 0, "%c \"\025%s^7 \024%s%s\"", 'e', displayName, keyMark, shown);
    Com_PrintToChannel(CON_CHANNEL_SERVER, "%i:%s %s\n", SV_ClientNum(client), displayName, reason);
    SV_SendServerCommand(nullptr, 1, "%c %d", 'K', SV_ClientNum(client));

    if (tellClient)
        SV_SendDropNotice(client, oldState, reason, reasonIsKey, displayName);
}

void SV_FreeClientResources(ServerClient *client)
{
    // The game lets the client go: any of its records may change.
    SV_NoteGameRecordWrites();
    SV_EndDownload(client);
    Squad_ForgetInvitations(SV_ClientNum(client));
    if (svMap.state == SS_GAME)
        ClientDisconnect(SV_ClientNum(client));
    client->userinfo[0] = 0;
    client->name[0] = 0;
    SV_ReleaseClientScriptObject(client);
}

void SV_FreeAllClientResources()
{
    for (int i = 0; i < MAX_CLIENTS; i++)
    {
        if (svs.clients[i].state >= CS_CONNECTED)
            SV_FreeClientResources(&svs.clients[i]);
    }
}

void SV_ReleaseClientScriptObject(ServerClient *client)
{
    if (client->scriptObject)
        Scr_ReleaseObject(0, static_cast<uint32_t>(client->scriptObject));
    client->scriptObject = 0;
}

void SV_ResetClientScriptObjects()
{
    for (ServerClient &client : svs.clients)
    {
        if (client.state <= CS_ZOMBIE)
            continue;
        SV_ReleaseClientScriptObject(&client);
        client.scriptObject = static_cast<int32_t>(Scr_NewArray(0));
    }
}

void SV_CheckClientTimeouts()
{
    const int dropPoint = svs.time - 1000 * Dvar_GetInt(sv_timeout);
    const int connectDropPoint = svs.time - 1000 * Dvar_GetInt(sv_connectTimeout);
    const int zombiePoint = svs.time - 1000 * Dvar_GetInt(sv_zombietime);

    for (int i = 0; i < SV_MaxClients(); i++)
    {
        ServerClient *client = &svs.clients[i];
        if (client->lastPacketTime > svs.time)
            client->lastPacketTime = svs.time;
        if (client->isBot)
            continue;

        bool late = false;
        switch (client->state)
        {
        case CS_ZOMBIE:
            if (client->lastPacketTime < zombiePoint)
            {
                Com_PrintDeveloperToChannel(CON_CHANNEL_SERVER, "Going from CS_ZOMBIE to CS_FREE for client #%i\n", i);
                client->state = CS_FREE;
                client->lastPacketTime = 0;
            }
            else
            {
                client->timeoutCount = 0;
            }
            continue;
        case CS_FREE:
            client->timeoutCount = 0;
            continue;
        case CS_CONNECTED:
        case CS_CLIENTLOADING:
            late = client->lastPacketTime < connectDropPoint;
            break;
        default:
            late = client->lastPacketTime < dropPoint || client->lastPacketTime < connectDropPoint;
            break;
        }

        if (!late)
        {
            client->timeoutCount = 0;
            continue;
        }
        if (++client->timeoutCount > 5)
            SV_DisconnectClient(client, "EXE_TIMEDOUT", true);
    }
}

void SV_CalcClientPings()
{
    // Messages of a send cut short by an error take their time now.
    if (SV_BatchedSendCount() && !NET_SendBatchIsOpen())
        SV_StampBatchedSends();
    const bool spam = Dvar_GetInt(sv_showPingSpam) != 0;
    const int maxClients = SV_MaxClients();
    for (int i = 0; i < maxClients; i++)
    {
        ServerClient *client = &svs.clients[i];
        if (i + 1 < maxClients)
        {
            // The next slot's fields are read while this one is averaged.
            const ServerClient *next = client + 1;
            __builtin_prefetch(&next->state);
            __builtin_prefetch(&next->gentity);
            for (int line = 0; line < static_cast<int>(sizeof(next->frameTimes)); line += 64)
                __builtin_prefetch(reinterpret_cast<const char *>(next->frameTimes) + line);
        }
        if (client->state != CS_ACTIVE)
        {
            client->ping = 999;
            continue;
        }
        if (!client->gentity)
        {
            client->ping = 999;
            if (spam)
                Com_PrintDeveloperToChannel(CON_CHANNEL_SERVER, "Giving %s a 999 ping - not a gentity\n", client->name);
            continue;
        }
        int total = 0;
        int count = 0;
        for (const ClientFrameTimes &times : client->frameTimes)
        {
            if (times.messageAcked <= 0)
                continue;
            total += times.messageAcked - times.messageSent;
            count++;
        }
        if (!count)
        {
            client->ping = 999;
            if (spam && !client->isBot)
                Com_PrintDeveloperToChannel(CON_CHANNEL_SERVER, "Giving %s a 999 ping - !count:\n", client->name);
            continue;
        }
        client->ping = total / count;
        if (client->ping >= 1000)
        {
            client->ping = 999;
            if (spam)
                Com_PrintDeveloperToChannel(CON_CHANNEL_SERVER, "Giving %s a 999 ping - >999 calculated ping:\n",
                                            client->name);
        }
    }
}

void SV_PutClientInGame(ServerClient *client, const InputCommand *command)
{
    const int clientNum = SV_ClientNum(client);
    Com_PrintDeveloperToChannel(CON_CHANNEL_SERVER, "Going from CS_CLIENTLOADING to CS_ACTIVE for %s\n", client->name);
    client->state = CS_ACTIVE;
    client->gentity = SV_GentityNum(clientNum);
    if (client->gentity)
        SV_SetGentityNumber(client->gentity, clientNum);
    client->deltaMessage = -1;
    client->nextSnapshotTime = svs.time;
    if (command)
        client->lastInputCommand = *command;
    G_ClientEnterGame(clientNum);
}
