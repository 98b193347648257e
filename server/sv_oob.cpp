// Connectionless requests: every datagram that begins with four 0xFF bytes
// carries one text command.  Server browsers ask for status and information,
// connecting clients for a challenge and then connect, clients upload their
// statistics, and remote operators run commands through the remote console.
#include "filesystem/filesystem.h"
#include "server/sv_local.h"

#include "game/game.h"
#include "game/g_world.h"
#include "playersim/playersim.h"
#include "universal/cmd.h"
#include "universal/com_md5.h"
#include "universal/com_print.h"
#include "universal/com_string.h"
#include "universal/dvar.h"
#include "universal/info_string.h"
#include "universal/sys_main.h"
#include "universal/sys_services.h"

#include <cstdlib>
#include <cstring>
#include <sys/random.h>

namespace
{
char sv_rconRedirectBuffer[RCON_REDIRECT_SIZE];

// Stale buckets near a host's own are taken before it shares a live one.
constexpr int QUERY_BUCKET_PROBES = 4;

// The key of the address digests: random, drawn once per process.
uint32_t sv_addressKey[4];
bool sv_addressKeyDrawn;

// A keyed digest of an address (type and host, with its port when asked)
// and a salt: nobody can compute or aim at it without the key.
uint32_t SV_AddressDigest(NetEndpoint from, bool withPort, int32_t salt)
{
    if (!sv_addressKeyDrawn)
    {
        for (uint32_t &word : sv_addressKey)
            word = SV_RandomUInt32();
        sv_addressKeyDrawn = true;
    }
    uint8_t data[32] = {};
    std::memcpy(data, sv_addressKey, sizeof(sv_addressKey));
    data[16] = static_cast<uint8_t>(from.type);
    std::memcpy(data + 17, from.ip, sizeof(from.ip));
    if (withPort)
        std::memcpy(data + 21, &from.port, sizeof(from.port));
    std::memcpy(data + 23, &salt, sizeof(salt));
    Md5Context md5;
    Com_Md5InitSeeded(&md5, 0);
    Com_Md5Update(&md5, data, sizeof(data));
    Com_Md5Final(&md5);
    uint32_t digest;
    std::memcpy(&digest, md5.digest, sizeof(digest));
    return digest;
}

void SV_SendText(NetEndpoint to, const char *text) { NET_SendOutOfBandText(NS_SERVER, to, text); }

// The slot that sent a connectionless packet: its address (host and port)
// and qport both match.  Such packets prove nothing about the sender, so
// they never move a slot to another port and never speak for another slot
// of the same host.
ServerClient *SV_FindClientByExactAddress(NetEndpoint from, int qport)
{
    for (int i = 0; i < SV_MaxClients(); i++)
    {
        ServerClient *client = &svs.clients[i];
        if (client->state != CS_FREE && NET_AddressesEqual(from, client->netchan.remoteAddress) &&
            static_cast<uint16_t>(client->netchan.qport) == static_cast<uint16_t>(qport))
            return client;
    }
    return nullptr;
}

// "v": a client's voice data.
void SV_RouteVoicePacket(NetEndpoint from, MsgBuffer *msg)
{
    const int qport = MSG_ReadInt16(msg);
    if (msg->overflowed)
        return;
    ServerClient *client = SV_FindClientByExactAddress(from, qport);
    if (!client || client->state == CS_ZOMBIE)
        return;
    client->lastPacketTime = svs.time;
    if (client->state == CS_ACTIVE)
        SV_ReceiveVoiceFromActive(client, msg);
    else
        SV_ReceiveVoiceFromLoading(client, msg);
}

// "XX": keeps the sender's slot alive.  The packet carries no qport, so the
// slot is the one whose address, host and port, is the sender's: one packet
// never keeps the other slots of that host alive.
void SV_KeepAlive(NetEndpoint from)
{
    for (int i = 0; i < SV_MaxClients(); i++)
    {
        ServerClient *client = &svs.clients[i];
        if (client->state == CS_FREE || !NET_AddressesEqual(from, client->netchan.remoteAddress))
            continue;
        if (client->lastPacketTime < svs.time)
            client->lastPacketTime = svs.time;
        return;
    }
}

int SV_CountConnected(int first, int end)
{
    int count = 0;
    for (int i = first; i < end && i < MAX_CLIENTS; i++)
    {
        if (svs.clients[i].state >= CS_CONNECTED)
            count++;
    }
    return count;
}

// The rcon row of a sender whose last attempt failed, or null.
RconFailure *SV_FindRconFailure(NetEndpoint from)
{
    for (RconFailure &row : svs.rconFailures)
    {
        if (row.time && NET_BaseAddressesEqual(row.adr, from))
            return &row;
    }
    return nullptr;
}

// A row holds its host back while its gate runs.
bool SV_RconFailureHolds(const RconFailure &row, int32_t now)
{
    return row.time && now - row.time < RCON_FAILURE_GATE_MS;
}

// Notes a wrong attempt of the sender.  Only rows whose gate has run out are
// taken for a new sender, so that wrong attempts from many (spoofed)
// addresses cannot push out the row of a guesser; when every row holds, the
// attempt is not noted and false says it goes unanswered (at most
// RCON_FAILURE_SLOTS wrong attempts are answered per gate interval).
bool SV_RecordRconFailure(NetEndpoint from, int32_t now)
{
    RconFailure *row = SV_FindRconFailure(from);
    if (!row)
    {
        for (RconFailure &candidate : svs.rconFailures)
        {
            if (!SV_RconFailureHolds(candidate, now))
            {
                row = &candidate;
                break;
            }
        }
        if (!row)
            return false;
        row->adr = from;
    }
    row->time = now ? now : 1;
    return true;
}

void SV_ForgetRconFailure(NetEndpoint from)
{
    if (RconFailure *row = SV_FindRconFailure(from))
        row->time = 0;
}

// Whether a bucket has gained back every answer it gave: it is then what a
// fresh bucket would be.
bool SV_BucketIsFull(const QueryBucket *bucket, int32_t now, int burst, int refillMs)
{
    const int32_t elapsed = now - bucket->time;
    return !bucket->used || elapsed < 0 || elapsed / refillMs >= burst - bucket->tokens;
}

// Takes one answer from a token bucket that holds up to burst answers and
// gains one every refillMs; false when it is empty.
bool SV_TakeToken(QueryBucket *bucket, int32_t now, int burst, int refillMs)
{
    if (!bucket->used)
    {
        bucket->used = true;
        bucket->tokens = burst;
        bucket->time = now;
    }
    if (SV_BucketIsFull(bucket, now, burst, refillMs))
    {
        bucket->tokens = burst;
        bucket->time = now;
    }
    else
    {
        const int32_t added = (now - bucket->time) / refillMs;
        bucket->tokens += added;
        bucket->time += added * refillMs;
    }
    if (bucket->tokens <= 0)
        return false;
    bucket->tokens--;
    return true;
}

}  // namespace

bool SV_TextEqualConstantTime(const char *a, const char *b)
{
    const size_t lengthA = std::strlen(a);
    const size_t lengthB = std::strlen(b);
    // Every byte of the longer text is looked at once, whatever matches.
    const size_t length = lengthA > lengthB ? lengthA : lengthB;
    unsigned difference = static_cast<unsigned>(lengthA ^ lengthB);
    for (size_t i = 0; i < length; i++)
    {
        const uint8_t x = i < lengthA ? static_cast<uint8_t>(a[i]) : 0;
        const uint8_t y = i < lengthB ? static_cast<uint8_t>(b[i]) : 0;
        difference |= static_cast<unsigned>(x ^ y);
    }
    return difference == 0;
}

uint32_t SV_RandomUInt32()
{
    uint32_t value = 0;
    uint8_t *bytes = reinterpret_cast<uint8_t *>(&value);
    size_t filled = 0;
    while (filled < sizeof(value))
    {
        const ssize_t got = getrandom(bytes + filled, sizeof(value) - filled, 0);
        if (got <= 0)
            Sys_Error("the system's random source failed");
        filled += static_cast<size_t>(got);
    }
    return value;
}

int SV_QueryBucketIndex(NetEndpoint from)
{
    return static_cast<int>(SV_AddressDigest(from, false, 0) % QUERY_HOST_BUCKETS);
}

bool SV_QueryRateAllows(NetEndpoint from, int32_t now)
{
    // The host's own bucket among the few from its keyed index on; else a
    // bucket there that is full again (taking it over gives nothing away);
    // else the host shares the bucket at its index as it stands: a collision
    // never refills another host's bucket.
    const int home = SV_QueryBucketIndex(from);
    QueryBucket *bucket = nullptr;
    for (int probe = 0; probe < QUERY_BUCKET_PROBES && !bucket; probe++)
    {
        QueryBucket *candidate = &svs.queryHostBuckets[(home + probe) % QUERY_HOST_BUCKETS];
        if (candidate->used && NET_BaseAddressesEqual(candidate->host, from))
            bucket = candidate;
    }
    for (int probe = 0; probe < QUERY_BUCKET_PROBES && !bucket; probe++)
    {
        QueryBucket *candidate = &svs.queryHostBuckets[(home + probe) % QUERY_HOST_BUCKETS];
        if (SV_BucketIsFull(candidate, now, QUERY_HOST_BURST, QUERY_HOST_REFILL_MS))
        {
            bucket = candidate;
            bucket->used = false;  // starts full, as it already was
            bucket->host = from;
            bucket->host.port = 0;
        }
    }
    if (!bucket)
        bucket = &svs.queryHostBuckets[home];
    // The sender's own limit first, so that one flooding host does not use
    // up the answers of everyone else.
    if (!SV_TakeToken(bucket, now, QUERY_HOST_BURST, QUERY_HOST_REFILL_MS))
        return false;
    return SV_TakeToken(&svs.queryGlobalBucket, now, QUERY_GLOBAL_BURST, QUERY_GLOBAL_REFILL_MS);
}

void SV_HandleConnectionlessPacket(NetEndpoint from, MsgBuffer *msg)
{
    MSG_StartReading(msg);
    MSG_ReadInt32(msg);
    SV_NetProfileRecordPacket(msg->cursize);

    char line[MSG_MAX_STRING_CHARS];
    MSG_ReadStringLine(msg, line, sizeof(line));
    Cmd_PushServerTokens(line);
    const char *command = Cmd_ServerArgument(0);
    if (Dvar_GetBool(sv_packet_info))
        Com_PrintToChannel(CON_CHANNEL_SERVER, "SV packet %s : %s\n", NET_FormatAddress(from), command);

    // Status and information answers are far larger than the requests, so
    // they are rationed: a spoofed flood cannot turn the server into an
    // amplifier or starve the other senders.
    const bool query = !I_CompareCaseless(command, "getstatus") || !I_CompareCaseless(command, "getinfo");
    if (query && !SV_QueryRateAllows(from, Sys_ElapsedMilliseconds()))
    {
        // over the rate: no answer
    }
    else if (!I_CompareCaseless(command, "getstatus"))
        SV_StatusRequest(from);
    else if (!I_CompareCaseless(command, "v"))
        SV_RouteVoicePacket(from, msg);
    else if (!I_CompareCaseless(command, "getinfo"))
        SV_InfoRequest(from);
    else if (!I_CompareCaseless(command, "getchallenge"))
        SV_AnswerChallengeRequest(from);
    else if (!I_CompareCaseless(command, "connect"))
        SV_DirectConnect(from);
    else if (!I_CompareCaseless(command, "stats"))
        SV_ReceiveStatsPacket(from, msg);
    else if (!I_CompareCaseless(command, "rcon"))
        SV_HandleRcon(from, msg);
    else if (!I_CompareCaseless(command, "disconnect"))
        ;  // a client's hang-up needs no answer
    else if (!I_CompareCaseless(command, "XX"))
        SV_KeepAlive(from);

    Cmd_PopServerTokens();
}

int SV_ModifiedContentFlag()
{
    if (!Dvar_GetBool(sv_pure) || Dvar_GetString(fs_gameDvar)[0])
        return 1;
    const char *names = Dvar_GetString(sv_referencedZqdNames);
    const char *word;
    int length;
    while (SV_NextListWord(&names, &word, &length))
    {
        char name[256];
        const int size = static_cast<int>(sizeof(name));
        I_CopyBounded(name, word, length + 1 < size ? length + 1 : size);
        if (!FS_IsBaseArchiveName(name, "main"))
            return 1;
    }
    return 0;
}

void SV_StatusRequest(NetEndpoint from)
{
    char info[MAX_INFO_STRING];
    I_CopyBounded(info, Dvar_BuildInfoString(SV_SERVER_INFO_FLAGS), sizeof(info));
    Info_SetValueForKey(info, "challenge", Cmd_ServerArgument(1));
    if (Dvar_GetBool(fs_restrict))
    {
        char keywords[MAX_INFO_STRING];
        Com_FormatBuffer(keywords, sizeof(keywords), "demo %s", Info_ValueForKey(info, "sv_keywords"));
        Info_SetValueForKey(info, "sv_keywords", keywords);
    }

    char *players = svs.statusPlayerText;
    players[0] = 0;
    int used = 0;
    for (int i = 0; i < SV_MaxClients(); i++)
    {
        const ServerClient *client = &svs.clients[i];
        if (client->state < CS_CONNECTED)
            continue;
        char displayName[32];
        SV_ClientDisplayName(client, displayName, sizeof(displayName));
        char line[MAX_INFO_STRING];
        const int score = svMap.gameClients ? G_ScoreOfClient(i) : 0;
        const int length = Com_FormatBuffer(line, sizeof(line), "%i %i \"%s\"\n", score, client->ping, displayName);
        if (used + length > STATUS_PLAYER_TEXT_SIZE - 1)
            break;
        std::memcpy(players + used, line, static_cast<size_t>(length) + 1);
        used += length;
    }

    Info_SetValueForKey(info, "pswrd", Dvar_GetString(g_password)[0] ? "1" : "0");
    Info_SetValueForKey(info, "mod", SV_ModifiedContentFlag() ? "1" : "0");

    char reply[BIG_INFO_STRING];
    Com_FormatBuffer(reply, sizeof(reply), "statusResponse\n%s\n%s", info, players);
    SV_SendText(from, reply);
}

void SV_InfoRequest(NetEndpoint from)
{
    if (!Dvar_GetString(sv_mapname)[0])
        return;

    const int maxClients = SV_MaxClients();
    const int privateClients = Dvar_GetInt(sv_privateClients);
    char info[MAX_INFO_STRING] = "";
    Info_SetValueForKey(info, "challenge", Cmd_ServerArgument(1));
    Info_SetValueForKey(info, "protocol", Com_FormatTemp("%i", PROTOCOL_VERSION));
    Info_SetValueForKey(info, "hostname", Dvar_GetString(sv_hostname));
    Info_SetValueForKey(info, "mapname", Dvar_GetString(sv_mapname));
    const int connected = SV_CountConnected(0, maxClients);
    if (connected)
        Info_SetValueForKey(info, "clients", Com_FormatTemp("%i", connected));
    const int open = maxClients - (privateClients - SV_CountConnected(0, privateClients));
    if (open > 0)
        Info_SetValueForKey(info, "sv_maxclients", Com_FormatTemp("%i", open));
    Info_SetValueForKey(info, "gametype", Dvar_GetString(sv_gametype));
    if (Dvar_GetBool(sv_pure) || FS_PureListActive())
        Info_SetValueForKey(info, "pure", "1");
    if (Dvar_GetInt(sv_minPing))
        Info_SetValueForKey(info, "minPing", Com_FormatTemp("%i", Dvar_GetInt(sv_minPing)));
    if (Dvar_GetInt(sv_maxPing))
        Info_SetValueForKey(info, "maxPing", Com_FormatTemp("%i", Dvar_GetInt(sv_maxPing)));
    if (Dvar_GetString(fs_gameDvar)[0])
        Info_SetValueForKey(info, "game", Dvar_GetString(fs_gameDvar));
    if (Dvar_GetBool(sv_allowAnonymous))
        Info_SetValueForKey(info, "sv_allowAnonymous", "1");
    if (Dvar_GetBool(sv_disableClientConsole))
        Info_SetValueForKey(info, "con_disabled", "1");
    if (Dvar_GetString(g_password)[0])
        Info_SetValueForKey(info, "pswrd", "1");
    if (const int friendlyFire = Dvar_GetInt(scr_team_fftype))
        Info_SetValueForKey(info, "ff", Com_FormatTemp("%i", friendlyFire));
    // by name: "scr_killcam" and "scr_hardcore" are made by the game type's scripts, not declared here.
    if (const int killcam = Dvar_LookupInt("scr_killcam"))
        Info_SetValueForKey(info, "kc", Com_FormatTemp("%i", killcam));
    if (const int hardcore = Dvar_LookupInt("scr_hardcore"))  // by name: as "scr_killcam"
        Info_SetValueForKey(info, "hc", Com_FormatTemp("%i", hardcore));
    Info_SetValueForKey(info, "hw", "1");
    Info_SetValueForKey(info, "mod", SV_ModifiedContentFlag() ? "1" : "0");
    Info_SetValueForKey(info, "voice", Dvar_GetBool(sv_voice) ? "1" : "0");

    char reply[MAX_INFO_STRING];
    Com_FormatBuffer(reply, sizeof(reply), "infoResponse\n%s", info);
    SV_SendText(from, reply);
}

namespace
{
// The challenge of an address (type, host and port) in one time slice: a
// keyed digest, so that nobody can compute it without hearing the answer,
// and the server needs no row to check it.
int32_t SV_ChallengeForSlice(NetEndpoint from, int32_t slice)
{
    const int32_t challenge = static_cast<int32_t>(SV_AddressDigest(from, true, slice) & 0x7FFFFFFF);
    return challenge ? challenge : 1;
}

int32_t SV_ChallengeSlice() { return svs.time / CHALLENGE_SLICE_MS; }
}  // namespace

int32_t SV_ChallengeFor(NetEndpoint from) { return SV_ChallengeForSlice(from, SV_ChallengeSlice()); }

bool SV_ChallengeIsValid(NetEndpoint from, int32_t challenge)
{
    const int32_t slice = SV_ChallengeSlice();
    return challenge == SV_ChallengeForSlice(from, slice) || challenge == SV_ChallengeForSlice(from, slice - 1);
}

void SV_AnswerChallengeRequest(NetEndpoint from)
{
    if (Dvar_GetBool(sv_vxlsgerror))
    {
        Com_PrintWarningToChannel(CON_CHANNEL_DONTFILTER,
                                  "Dedicated server: Session update failure, rejecting incoming connection\n");
        return;
    }

    // The challenge needs no row; the row only notes when it was sent, for
    // the connect ping.  A flood of requests can push notes out, never make
    // a real client's challenge fail.
    const int32_t challenge = SV_ChallengeFor(from);
    ChallengeRecord *row = nullptr;
    ChallengeRecord *oldest = nullptr;
    for (ChallengeRecord &candidate : svs.challenges)
    {
        if (!candidate.connected && NET_AddressesEqual(from, candidate.adr))
        {
            row = &candidate;
            break;
        }
        if (!oldest || candidate.time < oldest->time)
            oldest = &candidate;
    }
    if (!row || row->challenge != challenge)
    {
        if (!row)
            row = oldest;
        row->challenge = challenge;
        row->adr = from;
        row->firstTime = svs.time;
        row->pingTime = 0;
        row->time = svs.time;
        row->connected = 0;
    }
    row->lastResponseTime = svs.time;
    SV_SendText(from, Com_FormatTemp("challengeResponse %i %s", row->challenge, ""));
}

void SV_ReceiveStatsPacket(NetEndpoint from, MsgBuffer *msg)
{
    const int qport = MSG_ReadInt16(msg);
    if (msg->overflowed)
        return;
    ServerClient *client = SV_FindClientByAddress(from, qport);
    if (!client)
    {
        Com_PrintWarningToChannel(CON_CHANNEL_SERVER, "Received stats packet from unknown remote client %u.%u.%u.%u\n",
                                  from.ip[0], from.ip[1], from.ip[2], from.ip[3]);
        return;
    }
    const int packet = MSG_ReadUInt8(msg);
    if (msg->overflowed)
        return;
    if (packet > STATS_PACKET_COUNT - 1)
    {
        Com_PrintWarningToChannel(CON_CHANNEL_SERVER, "Invalid stat packet %i of stats data\n", packet);
        return;
    }
    const int offset = STATS_PACKET_SIZE * packet;
    const int length = STATS_BLOCK_SIZE - offset < STATS_PACKET_SIZE ? STATS_BLOCK_SIZE - offset : STATS_PACKET_SIZE;
    // A packet that comes up short carries no usable part of the block.
    if (msg->cursize - msg->readcount < length)
        return;
    Com_PrintToChannel(CON_CHANNEL_SERVER, "Received packet %i of stats data\n", packet);
    MSG_ReadBlock(msg, client->stats + offset, length);
    client->statsPacketMask |= static_cast<uint8_t>(1 << packet);
    client->lastPacketTime = svs.time;
    SV_SendText(from, Com_FormatTemp("statResponse %i", ~client->statsPacketMask & STATS_PACKETS_COMPLETE));
}

void SV_SetClientStat(int clientNum, int index, int value)
{
    if (clientNum < 0 || clientNum >= MAX_CLIENTS)
        return;
    ServerClient *client = &svs.clients[clientNum];
    if (index >= 0 && index < STATS_FIRST_WORD)
    {
        uint8_t *byte = &client->stats[SV_ByteStatOffset(index)];
        if (*byte == static_cast<uint8_t>(value))
            return;
        *byte = static_cast<uint8_t>(value);
    }
    else if (index >= STATS_FIRST_WORD && index < STATS_COUNT)
    {
        uint8_t *slot = &client->stats[SV_WordStatOffset(index)];
        int32_t current;
        std::memcpy(&current, slot, sizeof(current));
        if (current == value)
            return;
        std::memcpy(slot, &value, sizeof(value));
    }
    else
    {
        return;
    }
    SV_SendServerCommand(client, 1, "%c %i %i", 'N', index, value);
}

void SV_HandleRcon(NetEndpoint from, MsgBuffer *)
{
    const int32_t now = Sys_ElapsedMilliseconds();
    const char *password = Dvar_GetString(sv_rconPassword);
    const char *given = Cmd_ServerArgument(1);
    const bool valid = password[0] && SV_TextEqualConstantTime(given, password);
    if (valid)
    {
        // The right password always gets through: wrong attempts that
        // anyone can send with this address must not lock the operator out.
        SV_ForgetRconFailure(from);
        Com_PrintToChannel(CON_CHANNEL_SERVER, "Rcon from %s:\n%s\n", NET_FormatAddress(from), Cmd_ServerArgument(2));
    }
    else
    {
        // A sender that keeps failing is slowed down; others are not.
        const RconFailure *failure = SV_FindRconFailure(from);
        if (failure && SV_RconFailureHolds(*failure, now))
            return;
        if (!SV_RecordRconFailure(from, now))
            return;
        Com_PrintToChannel(CON_CHANNEL_SERVER, "Bad rcon from %s:\n%s\n", NET_FormatAddress(from),
                           Cmd_ServerArgument(2));
    }

    svs.rconReplyAddress = from;
    Com_StartPrintRedirect(sv_rconRedirectBuffer, sizeof(sv_rconRedirectBuffer), SV_FlushRconRedirect);
    if (!password[0])
    {
        Com_PrintToChannel(CON_CHANNEL_SERVER, "The server must set 'rcon_password' for clients to use 'rcon'.\n");
    }
    else if (!valid)
    {
        if (given[0])
            Com_PrintToChannel(CON_CHANNEL_SERVER, "Invalid password.\n");
        else
            Com_PrintToChannel(CON_CHANNEL_SERVER,
                               "You must log in with 'rcon login <password>' before using 'rcon'.\n");
    }
    else
    {
        // Arguments 2 and up, quoted where needed, each followed by a blank; a
        // line that would reach 1,024 characters is not run.
        char commandLine[MSG_MAX_STRING_CHARS];
        const int end = static_cast<int>(sizeof(commandLine));
        int position = 0;
        bool fits = true;
        for (int i = 2; i < Cmd_ServerArgumentCount(); i++)
        {
            position = Com_AppendCommandToken(Cmd_ServerArgument(i), commandLine, position, end, true);
            if (position >= end - 1)
            {
                fits = false;
                break;
            }
            commandLine[position++] = ' ';
        }
        commandLine[fits ? position : 0] = 0;
        if (fits)
            Cmd_ExecuteRemoteLine(commandLine);
    }
    Com_StopPrintRedirect();
}

void SV_FlushRconRedirect(char *text)
{
    char packet[RCON_PACKET_TEXT + 8];
    const char *rest = text;
    int remaining = static_cast<int>(std::strlen(text));
    while (remaining > RCON_PACKET_TEXT)
    {
        std::memcpy(packet, "print\n", 6);
        std::memcpy(packet + 6, rest, RCON_PACKET_TEXT);
        packet[6 + RCON_PACKET_TEXT] = 0;
        SV_SendText(svs.rconReplyAddress, packet);
        rest += RCON_PACKET_TEXT;
        remaining -= RCON_PACKET_TEXT;
    }
    Com_FormatBuffer(packet, sizeof(packet), "print\n%s", rest);
    SV_SendText(svs.rconReplyAddress, packet);
}
