// Game state transfer: once per map, every client is sent the config strings
// that differ from what both sides already know, the entity baselines, its
// own client number, the map's checksum feed and the initial state of the
// dynamic entities, destructible pieces and ropes.  Sending it moves the
// client from CS_CONNECTED to CS_CLIENTLOADING.
#include "server/sv_local.h"

#include "physobjects/physobjects.h"
#include "universal/com_constcs.h"
#include "universal/com_memory.h"
#include "universal/com_print.h"
#include "universal/com_string.h"

#include <cstring>

namespace
{
constexpr int SVC_GAMESTATE = 1;
constexpr int SVC_CONFIGSTRINGS = 2;
constexpr int SVC_BASELINE = 3;
constexpr int SVC_DYNENTS = 5;
constexpr int SVC_DESTRUCTIBLES = 6;
constexpr int SVC_ROPES = 7;
constexpr int SVC_END = 12;
constexpr int CONFIGSTRING_INDEX_BITS = 12;

// The constant text of every config-string index that has one, else null.
void SV_ConstantTexts(const char **texts)
{
    for (int index = 0; index < MAX_CONFIGSTRINGS; index++)
        texts[index] = nullptr;
    for (int row = 0; row < COM_CONSTANT_CONFIG_STRING_COUNT; row++)
    {
        const int index = Com_ConstantConfigStringIndex(row);
        if (index > 0 && index < MAX_CONFIGSTRINGS)
            texts[index] = Com_ConstantConfigStringText(row);
    }
}

// Whether a slot has to be sent: a constant slot when its text is not the
// constant's, any other slot when it is not empty.
bool SV_ConfigstringDiffers(int index, const char *constantText)
{
    if (constantText)
    {
        const char *text = SV_ConfigstringText(index);
        if (index <= CS_CASE_SENSITIVE_LAST)
            return std::strcmp(text, constantText) != 0;
        return I_CompareCaseless(text, constantText) != 0;
    }
    return svMap.configstrings[index] != svMap.emptyConfigString;
}

void SV_WriteConfigstrings(MsgBuffer *msg)
{
    static const char *constantTexts[MAX_CONFIGSTRINGS];
    SV_ConstantTexts(constantTexts);

    int count = 0;
    for (int index = 0; index < MAX_CONFIGSTRINGS; index++)
    {
        if (SV_ConfigstringDiffers(index, constantTexts[index]))
            count++;
    }
    MSG_WriteInt16(msg, count);

    int lastWritten = -1;
    for (int index = 0; index < MAX_CONFIGSTRINGS; index++)
    {
        if (!SV_ConfigstringDiffers(index, constantTexts[index]))
            continue;
        if (constantTexts[index] && svMap.configstrings[index] == svMap.emptyConfigString)
        {
            // A constant slot that was cleared: an explicit empty entry.
            MSG_WriteZeroBit(msg);
            MSG_PutBits(msg, index, CONFIGSTRING_INDEX_BITS);
            MSG_WriteString(msg, "");
        }
        else
        {
            if (index == lastWritten + 1)
            {
                MSG_WriteOneBit(msg);
            }
            else
            {
                MSG_WriteZeroBit(msg);
                MSG_PutBits(msg, index, CONFIGSTRING_INDEX_BITS);
            }
            MSG_WriteLongString(msg, SV_ConfigstringText(index));
        }
        lastWritten = index;
    }
}

void SV_WriteBaselines(ServerClient *client, MsgBuffer *msg)
{
    static const EntityNetState nothing{};
    DeltaWriteContext ctx{};
    ctx.clientNum = SV_ClientNum(client);
    ctx.deltaTime = -1;
    ctx.fromBaseline = 1;
    for (const SvEntity &entity : svMap.svEntities)
    {
        if (!entity.baseline.es.number)
            continue;
        MSG_WriteUInt8(msg, SVC_BASELINE);
        MSG_WriteEntityDelta(&ctx, msg, 0, &nothing, &entity.baseline.es, true);
    }
}
}  // namespace

// A client may ask for its game state again at most this often.
constexpr int GAMESTATE_RESEND_INTERVAL_MS = 1000;

void SV_SendClientGameState(ServerClient *client)
{
    while (client->state != CS_FREE && client->netchan.sendingFragments)
        SV_SendPendingFragment(client, &client->netchan);

    // The game state waits for the client's statistics.
    if (client->isBot)
    {
        std::memset(client->stats, 0, sizeof(client->stats));
        client->statsPacketMask = STATS_PACKETS_COMPLETE;
    }
    else if (client->statsPacketMask == 0)
    {
        NET_SendOutOfBandText(NS_SERVER, client->netchan.remoteAddress, "requeststats\n");
        return;
    }
    else if (client->statsPacketMask != STATS_PACKETS_COMPLETE)
    {
        return;
    }

    SV_UpdateSvsHeader();
    Com_PrintDeveloperToChannel(CON_CHANNEL_SERVER, "SV_SendClientGameState() for %s\n", client->name);
    Com_PrintDeveloperToChannel(CON_CHANNEL_SERVER, "Going from CS_CONNECTED to CS_CLIENTLOADING for %s\n",
                                client->name);
    client->state = CS_CLIENTLOADING;
    client->pureStatus = 0;
    client->gamestateSequence = client->netchan.outgoingSequence;

    ComScratchBlock block;
    Com_ScratchPush(&block, MAX_MSGLEN);
    MsgBuffer msg;
    MSG_InitBuffer(&msg, static_cast<uint8_t *>(Com_ScratchPointer(&block)), MAX_MSGLEN);
    MSG_ResetEntityRef(&msg);

    MSG_WriteInt32(&msg, client->lastClientCommand);
    SV_WriteUnackedCommands(client, &msg);
    MSG_WriteUInt8(&msg, SVC_GAMESTATE);
    MSG_WriteInt32(&msg, client->reliableSequence);
    MSG_WriteUInt8(&msg, SVC_CONFIGSTRINGS);
    SV_WriteConfigstrings(&msg);
    SV_WriteBaselines(client, &msg);
    MSG_WriteUInt8(&msg, SVC_END);
    MSG_WriteInt32(&msg, SV_ClientNum(client));
    MSG_WriteInt32(&msg, svMap.checksumFeed);
    MSG_WriteUInt8(&msg, SVC_DYNENTS);
    DynEnt_WriteGameState(&msg);
    MSG_WriteUInt8(&msg, SVC_DESTRUCTIBLES);
    Destructible_WriteGameState(&msg);
    MSG_WriteUInt8(&msg, SVC_ROPES);
    Rope_WriteEntityNumbers(&msg);
    MSG_WriteUInt8(&msg, SVC_END);

    if (msg.overflowed)
    {
        // A cut game state would leave the client with a map it cannot
        // follow: it is not sent, and the client is told why.
        Com_PrintWarningToChannel(CON_CHANNEL_SERVER, "WARNING: client disconnected for msg overflow: %s\n",
                                  client->name);
        SV_DisconnectClient(client, "EXE_SERVERMESSAGEOVERFLOW", true);
        Com_ScratchPop(&block);
        return;
    }

    Com_PrintDeveloperToChannel(CON_CHANNEL_SERVER, "Sending %i bytes in gamestate to client: %i\n", msg.cursize,
                                SV_ClientNum(client));
    SV_DeliverClientMessage(&msg, client);
    SV_ReadBackSvsHeader();
    Com_ScratchPop(&block);
}

bool SV_ResendClientGameState(ServerClient *client)
{
    if (client->gamestateResendTime && client->gamestateResendServerId == sv_serverId &&
        svs.time - (client->gamestateResendTime - 1) < GAMESTATE_RESEND_INTERVAL_MS)
        return false;
    SV_SendClientGameState(client);
    // Only a game state that went out counts: a request for the client's
    // statistics does not hold back the game state that follows them.
    if (client->statsPacketMask == STATS_PACKETS_COMPLETE)
    {
        client->gamestateResendTime = svs.time + 1;
        client->gamestateResendServerId = sv_serverId;
    }
    return true;
}
