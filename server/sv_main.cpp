// The server's heartbeat and front door: the frame turns wall time into
// whole ticks and runs the game once per tick; the packet handler separates
// connectionless packets from client channel packets, finds the client slot
// and applies the acknowledgement rules of the packet header.  Bots are
// created and driven here too.
#include "server/sv_local.h"

#include "game/game.h"
#include "script/script.h"
#include "universal/cmd.h"
#include "universal/com_error.h"
#include "universal/com_math.h"
#include "universal/com_print.h"
#include "universal/com_startup.h"
#include "universal/com_string.h"
#include "universal/dvar.h"
#include "universal/info_string.h"
#include "universal/sys_services.h"
#include "physobjects/physobjects.h"
#include "vehicles/vehicles.h"

#include <cstdlib>
#include <cstring>
#include <initializer_list>

ServerPersistent svs;
ServerMap svMap;
int32_t sv_serverId;

namespace
{
struct OverflowGuardRow
{
    bool (*test)();
    const char *message;
};

// The ever-growing ring counters, tested before a tick so that the map is
// restarted long before any of them could wrap.
const OverflowGuardRow sv_overflowGuards[] = {
    {[] { return svs.time > 0x70000000; }, "EXE_SERVERRESTARTTIMEWRAP"},
    {[] { return svs.nextSnapshotEntities >= 0x7FFFFFFE - svs.numSnapshotEntities; },
     "EXE_SERVERRESTARTMISC\025numSnapshotEntities"},
    {[] { return svs.nextCachedSnapshotEntities >= 0x7FFFBFFE; },
     "EXE_SERVERRESTARTMISC\025nextCachedSnapshotEntities"},
    {[] { return svs.nextCachedSnapshotClients >= 0x7FFFEFFE; }, "EXE_SERVERRESTARTMISC\025nextCachedSnapshotClients"},
    {[] { return svs.nextArchivedSnapshotFrames >= 0x7FFFFB4E; },
     "EXE_SERVERRESTARTMISC\025nextArchivedSnapshotFrames"},
    {[] { return svs.nextArchivedSnapshotBuffer >= 0x7DFFFFFE; },
     "EXE_SERVERRESTARTMISC\025nextArchivedSnapshotBuffer"},
    {[] { return svs.nextCachedSnapshotFrames >= 0x7FFFFDFE; }, "EXE_SERVERRESTARTMISC\025nextCachedSnapshotFrames"},
    {[] { return svs.nextSnapshotClients >= 0x7FFFFFFE - svs.numSnapshotClients; },
     "EXE_SERVERRESTARTMISC\025numSnapshotClients"},
};

// Shuts the server down with the guard's message and starts the same map
// again from the command buffer; true when a guard fired.
bool SV_CheckCounterWrap()
{
    for (const OverflowGuardRow &row : sv_overflowGuards)
    {
        if (!row.test())
            continue;
        char mapName[64];
        I_CopyBounded(mapName, Dvar_GetString(sv_mapname), sizeof(mapName));
        Com_ShutdownServerAndReset(row.message);
        if (SV_IsValidMapName(mapName))
            Cbuf_AddText(0, Com_FormatTemp("map %s\n", mapName));
        return true;
    }
    return false;
}

// The fields a client's packet reads lie far apart in the slot: they are
// asked for at once, so that their memory reads overlap instead of coming
// one after another while the packet is worked through.  So are the text of
// the command acknowledged last (the key of the unscramble, which most
// packets acknowledge again) and the parts of the player's state that the
// moves are read against.
void SV_PrefetchPacketFields(const ServerClient *client, bool withCommandText = true)
{
    __builtin_prefetch(&client->reliableSequence);
    __builtin_prefetch(&client->lastInputCommand);
    __builtin_prefetch(&client->gentity);
    __builtin_prefetch(&client->lastPacketTime);
    __builtin_prefetch(&client->pureStatus);
    __builtin_prefetch(&client->serverId);
    if (withCommandText)
        __builtin_prefetch(client->reliableCommands[client->reliableAcknowledge & (MAX_RELIABLE_COMMANDS - 1)].text);
    if (const auto *ps = static_cast<const PlayerNetState *>(SV_GameClientNum(SV_ClientNum(client))))
    {
        __builtin_prefetch(&ps->pm_flags);
        __builtin_prefetch(&ps->delta_angles);
        __builtin_prefetch(&ps->eFlags);
        __builtin_prefetch(&ps->viewangles);
        __builtin_prefetch(&ps->weapons);
    }
}

// While one client's packet is worked through, the fields that the next
// waiting packet's slot is read at are asked for, so that they are there
// when its turn comes (the slots lie far apart, and the work in between is
// long enough for the reads to arrive).  The slot is guessed from the one
// the qport's last lookup found, without a search and without reading it:
// nothing is changed here, and a wrong guess only asks for memory in vain.  The
// acknowledged command's text is not asked for: its place needs a read of
// the slot itself.
void SV_PrefetchNextPacketClient()
{
    NetEndpoint from;
    const uint8_t *data;
    int length;
    if (!NET_PeekWaitingPacket(&from, &data, &length) || length < 6 || from.type != ADDR_IP)
        return;
    if (data[0] == 0xFF && data[1] == 0xFF && data[2] == 0xFF && data[3] == 0xFF)
        return;
    if (const ServerClient *client = SV_GuessClientAtAddress(data[4] | (data[5] << 8)))
        SV_PrefetchPacketFields(client, false);
}

int SV_CountConnectedClients()
{
    int count = 0;
    for (int i = 0; i < SV_MaxClients(); i++)
    {
        if (svs.clients[i].state >= CS_CONNECTED)
            count++;
    }
    return count;
}
}  // namespace

int SV_MaxClients()
{
    int count = Dvar_GetInt(sv_maxclients);
    if (count < 0)
        return 0;
    return count > MAX_CLIENTS ? MAX_CLIENTS : count;
}

int SV_ClientNum(const ServerClient *client) { return static_cast<int>(client - svs.clients); }

void SV_RunFrame(int msec)
{
    if (svs.killServerPending)
    {
        const char *reason =
            svs.killServerReason && svs.killServerReason[0] ? svs.killServerReason : "EXE_SERVERKILLED";
        svs.killServerPending = 0;
        svs.killServerReason = nullptr;
        Com_ShutdownServerAndReset(reason);
        return;
    }
    if (!Dvar_GetBool(com_svRunning))
        return;

    if (Dvar_GetInt(com_clPaused))
    {
        const DvarRecord *paused = com_svPaused;
        if (SV_CountConnectedClients() <= 1)
        {
            if (paused)
                Dvar_AssignInt(paused, 1);
            return;
        }
        if (paused)
            Dvar_AssignInt(paused, 0);
    }

    int fps = Dvar_GetInt(sv_fps);
    if (fps < 1)
        fps = 1;
    const int frameMsec = 1000 / fps;
    svMap.frameTimeResidual += msec;
    if (svMap.frameTimeResidual < frameMsec)
        return;

    if (SV_CheckCounterWrap())
        return;

    SV_CalcClientPings();
    SV_RunBots();
    PhysVehicle_ClearIdleInput();

    do
    {
        svMap.frameTimeResidual -= frameMsec;
        svs.time += frameMsec;
        SV_RunGameFrame();
        Scr_SetLevelLoading(0, 0);
        SV_CheckClientTimeouts();
        SV_SendAllSnapshots();
        SV_UpdateOnlineSession();
    } while (svMap.frameTimeResidual >= frameMsec);
}

void SV_RunGameFrame()
{
    SV_ResetSkeletonArena();

    // One reading of the clock gives both measures of the span.
    int64_t before = 0;
    const int32_t start = Sys_ElapsedMillisecondsAndWall(&before);
    G_RunFrame(svs.time);
    int64_t after = 0;
    const int32_t end = Sys_ElapsedMillisecondsAndWall(&after);
    svs.gameFrameMicroseconds = after - before;

    svMap.physicsTime = Phys_GetTime();

    svs.gameFrameMsecRing[svs.gameFrameMsecCount % GAME_FRAME_RING] = end - start;
    svs.gameFrameMsecCount++;
    if (svs.gameFrameMsecCount < GAME_FRAME_RING)
        return;
    int sum = 0;
    int lowest = svs.gameFrameMsecRing[0];
    int highest = svs.gameFrameMsecRing[0];
    for (int value : svs.gameFrameMsecRing)
    {
        sum += value;
        if (value < lowest)
            lowest = value;
        if (value > highest)
            highest = value;
    }
    svs.gameFrameMsecAverage = static_cast<int>(sum / 10.0);
    svs.gameFrameMsecMin = lowest < 1 ? 1 : lowest;
    svs.gameFrameMsecMax = highest < 0 ? 0 : highest;
}

void SV_RunPendingGameFrame()
{
    if (!svMap.gameFramePending)
        return;
    svMap.gameFramePending = 0;
    SV_RunGameFrame();
}

namespace
{
// The arrival of the packet SV_ProcessPacket handles, while it does.
struct PacketArrival
{
    bool known;
    int32_t time;
};
PacketArrival sv_packetArrival;

struct PacketArrivalScope
{
    PacketArrivalScope() { sv_packetArrival.known = NET_TakePacketTime(&sv_packetArrival.time); }
    ~PacketArrivalScope() { sv_packetArrival.known = false; }
    PacketArrivalScope(const PacketArrivalScope &) = delete;
    PacketArrivalScope &operator=(const PacketArrivalScope &) = delete;
};
}  // namespace

int32_t SV_PacketArrivalTime() { return sv_packetArrival.known ? sv_packetArrival.time : Sys_ElapsedMilliseconds(); }

void SV_ProcessPacket(NetEndpoint from, MsgBuffer *msg)
{
    const PacketArrivalScope arrival;
    if (msg->cursize >= 4 && msg->data[0] == 0xFF && msg->data[1] == 0xFF && msg->data[2] == 0xFF &&
        msg->data[3] == 0xFF)
    {
        SV_HandleConnectionlessPacket(from, msg);
        return;
    }

    SV_ResetSkeletonArena();
    MSG_StartReading(msg);
    MSG_ReadInt32(msg);
    const int qport = MSG_ReadInt16(msg);
    if (msg->overflowed)
        return;  // too short to belong to anyone

    ServerClient *client = SV_FindClientByAddress(from, qport);
    if (!client)
    {
        NET_SendOutOfBandText(NS_SERVER, from, "disconnect");
        return;
    }

    SV_PrefetchPacketFields(client);
    if (!Netchan_Receive(&client->netchan, msg))
        return;

    const int serverId = MSG_ReadUInt8(msg);
    const int32_t messageAcknowledge = MSG_ReadInt32(msg);
    const int32_t reliableAcknowledge = MSG_ReadInt32(msg);
    if (msg->overflowed)
        return;
    client->serverId = serverId;
    if (messageAcknowledge < 0)
    {
        Com_PrintToChannel(CON_CHANNEL_SERVER,
                           "Invalid reliableAcknowledge message from %s - reliableAcknowledge is %i\n", client->name,
                           client->reliableAcknowledge);
        return;
    }
    client->messageAcknowledge = messageAcknowledge;
    // The moves note the acknowledged frame's time.
    __builtin_prefetch(&client->frameTimes[messageAcknowledge & (PACKET_BACKUP - 1)], 1);
    __builtin_prefetch(&client->frames[messageAcknowledge & (PACKET_BACKUP - 1)].messageAcked, 1);

    // An acknowledgement older than the command ring holds, or ahead of the
    // newest queued command, cannot be honoured.
    const int64_t behind = static_cast<int64_t>(client->reliableSequence) - reliableAcknowledge;
    if (behind >= MAX_RELIABLE_COMMANDS || behind < 0)
    {
        Com_PrintToChannel(
            CON_CHANNEL_SERVER,
            "Out of range reliableAcknowledge message from %s - cl->reliableSequence is %i, reliableAcknowledge is %i\n",
            client->name, client->reliableSequence, reliableAcknowledge);
        client->reliableAcknowledge = client->reliableSequence;
        return;
    }
    client->reliableAcknowledge = reliableAcknowledge;

    if (msg->readcount < msg->cursize)
        SV_UnscrambleClientMessage(client, msg->data + msg->readcount, msg->cursize - msg->readcount);

    if (client->state == CS_ZOMBIE)
        return;
    client->lastPacketTime = svs.time;
    SV_PrefetchNextPacketClient();
    SV_ProcessClientMessage(client, msg);
}

gentity *SV_ConnectBot()
{
    const int maxClients = SV_MaxClients();
    int freeSlot = -1;
    for (int i = 0; i < maxClients; i++)
    {
        if (svs.clients[i].state == CS_FREE)
        {
            freeSlot = i;
            break;
        }
    }
    if (freeSlot < 0)
        return nullptr;

    char userinfo[MAX_INFO_STRING] = "";
    Info_SetValueForKey(userinfo, "cg_predictItems", "1");
    Info_SetValueForKey(userinfo, "cl_anonymous", "0");
    Info_SetValueForKey(userinfo, "color", "4");
    Info_SetValueForKey(userinfo, "head", "default");
    Info_SetValueForKey(userinfo, "model", "multi");
    Info_SetValueForKey(userinfo, "snaps", "20");
    Info_SetValueForKey(userinfo, "rate", "5000");
    Info_SetValueForKey(userinfo, "name", Com_FormatTemp("bot%d", svs.nextBotNumber));
    Info_SetValueForKey(userinfo, "protocol", Com_FormatTemp("%d", PROTOCOL_VERSION));
    Info_SetValueForKey(userinfo, "qport", Com_FormatTemp("%d", svs.nextBotNumber + 1));

    NetEndpoint address{};
    address.type = ADDR_BOT;
    address.port = svs.nextBotNumber;
    svs.nextBotNumber = static_cast<uint16_t>(svs.nextBotNumber + 1);

    Cmd_PushServerTokens(Com_FormatTemp("connect \"%s\"", userinfo));
    SV_DirectConnect(address);
    Cmd_PopServerTokens();

    ServerClient *client = nullptr;
    for (int i = 0; i < maxClients; i++)
    {
        if (svs.clients[i].state != CS_FREE && NET_BaseAddressesEqual(svs.clients[i].netchan.remoteAddress, address))
        {
            client = &svs.clients[i];
            break;
        }
    }
    if (!client)
        return nullptr;

    client->isBot = 1;
    SV_SendClientGameState(client);

    InputCommand noInput;
    std::memset(&noInput, 0, sizeof(noInput));
    SV_PutClientInGame(client, &noInput);
    return client->gentity;
}

void SV_RunBots()
{
    SV_ResetSkeletonArena();
    for (int i = 0; i < SV_MaxClients(); i++)
    {
        ServerClient *client = &svs.clients[i];
        if (client->state != CS_FREE && client->netchan.remoteAddress.type == ADDR_BOT)
            SV_BotInputStep(client);
    }

    if (dvar_modifiedFlags & SV_SERVER_INFO_FLAGS)
        SV_SetServerInfoConfigstring();
    if (dvar_modifiedFlags & DVAR_FLAG_SYSTEM_INFO)
        SV_SetSystemInfoConfigstring();
    if (dvar_modifiedFlags & DVAR_FLAG_CONFIG_STRING)
        SV_PublishDvarConfigstrings();
}

void SV_BotInputStep(ServerClient *client)
{
    if (!client->gentity)
        return;
    const int clientNum = SV_ClientNum(client);
    InputCommand command;
    std::memset(&command, 0, sizeof(command));
    // The bot keeps the weapon its player state holds.
    if (const auto *ps = static_cast<const PlayerNetState *>(SV_GameClientNum(clientNum)))
        command.weapon = static_cast<uint8_t>(ps->weapon);

    if (Dvar_GetBool(sv_botsRandomInput) && G_ClientArchiveTime(clientNum) == 0)
    {
        if (Math_RandomUnit() < 0.5f && Dvar_GetBool(sv_botsPressAttackBtn))
            command.buttons |= 0x1;
        if (Math_RandomUnit() < 0.5f)
            command.buttons |= 0x28;
        for (int8_t *move : {&command.forwardMove, &command.rightMove})
        {
            if (Math_RandomUnit() < 0.33f)
                *move = 127;
            else if (Math_RandomUnit() < 0.5f)
                *move = -127;
            else
                *move = 0;
        }
        for (int32_t &angle : command.angles)
            angle = Math_RandomUnit() < 0.33f ? static_cast<int32_t>(Math_RandomSigned() * 360.0f) : 0;
    }

    client->deltaMessage = client->netchan.outgoingSequence - 1;
    SV_RunInputCommand(client, &command);
}

void SV_ResetArchivedSnapshots()
{
    svs.nextArchivedSnapshotFrames = 0;
    svs.nextArchivedSnapshotBuffer = 0;
    svs.nextCachedSnapshotEntities = 0;
    svs.nextCachedSnapshotClients = 0;
    svs.nextCachedSnapshotFrames = 0;
}
