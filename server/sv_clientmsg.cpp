// Client messages after the header: the Huffman-decoded operations with their
// reliable client commands, the userinfo settings the server takes from a
// client, and the queue of reliable server commands sent back.
#include "server/sv_local.h"

#include "game/game.h"
#include "playersim/playersim.h"
#include "universal/cmd.h"
#include "universal/com_memory.h"
#include "universal/com_print.h"
#include "universal/com_startup.h"
#include "universal/com_string.h"
#include "universal/dvar.h"
#include "universal/info_string.h"
#include "universal/sys_services.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{
// A reliable sequence number keeps growing, and this mask folds it into a slot of the ring. The
// folding is right only while MAX_RELIABLE_COMMANDS is a power of two.
constexpr int RELIABLE_MASK = MAX_RELIABLE_COMMANDS - 1;

// The text has to be stored first, because SV_ApplyUserinfo parses client->userinfo and not the
// command argument.
void SV_ClientUserinfo_f(ServerClient *client)
{
    I_CopyBounded(client->userinfo, Cmd_ServerArgument(1), sizeof(client->userinfo));
    SV_ApplyUserinfo(client);
    G_ApplyClientUserinfo(SV_ClientNum(client));
}

void SV_ClientDisconnect_f(ServerClient *client) { SV_DisconnectClient(client, "EXE_DISCONNECTED", true); }

// The mark goes into the sending client's own table, indexed by the target's slot, so other
// clients' tables stay as they are. The number comes from client text, hence the range check
// before it is used as an index.
void SV_SetMuted(ServerClient *client, bool mute)
{
    const int target = std::atoi(Cmd_ServerArgument(1));
    if (target < 0 || target >= MAX_CLIENTS)
    {
        Com_PrintToChannel(CON_CHANNEL_DONTFILTER, mute ? "Invalid mute client %i\n" : "Invalid unmute client %i\n",
                           target);
        return;
    }
    client->muted[target] = mute ? 1 : 0;
}

void SV_ClientMutePlayer_f(ServerClient *client) { SV_SetMuted(client, true); }

// The pure check: the client reports "@", the checksums of the archives it
// uses and a check value over them and the map's checksum feed.
void SV_ClientCp_f(ServerClient *client)
{
    // 2 stands for a failed check. It is set first so that each early return below leaves the
    // client failed; only a full match at the end turns it into 1.
    client->pureStatus = 2;
    const int argc = Cmd_ServerArgumentCount();
    if (argc <= 2 || Cmd_ServerArgument(1)[0] != '@')
        return;
    constexpr int MAX_PURE_SUMS = 1024;
    // For "cp @ 11 22 33 104" argc is 6 and count is 3: arguments 2 to 4 are checksums and
    // argument 5 is the check value. With argc 3 the count is 0 and only the check value is
    // compared.
    const int count = argc - 3;  // N checksums, then the check value
    if (count > MAX_PURE_SUMS)
        return;
    static int32_t reported[MAX_PURE_SUMS];
    for (int i = 0; i < count; i++)
        reported[i] = std::atoi(Cmd_ServerArgument(2 + i));
    const int32_t check = std::atoi(Cmd_ServerArgument(argc - 1));
    if (count > 0)
    {
        // A checksum reported twice fails the check. In the XOR below two equal values would
        // cancel each other out.
        for (int i = 0; i < count; i++)
        {
            for (int j = i + 1; j < count; j++)
            {
                if (reported[i] == reported[j])
                    return;
            }
        }
        static int32_t known[MAX_PURE_SUMS];
        int knownCount = 0;
        const char *sums = nullptr;
        const char *names = nullptr;
        FS_ReferencedArchiveLists(&sums, &names);
        const char *word;
        int wordLength;
        while (knownCount < MAX_PURE_SUMS && SV_NextListWord(&sums, &word, &wordLength))
            known[knownCount++] = std::atoi(word);
        // The test goes one way: each reported checksum must be known to the server, but a known
        // archive that the client does not report is no failure.
        for (int i = 0; i < count; i++)
        {
            bool found = false;
            for (int j = 0; j < knownCount && !found; j++)
                found = known[j] == reported[i];
            if (!found)
                return;
        }
    }
    // With a feed of 100 and the checksums 7 and 9, 100 ^ 7 is 99, 99 ^ 9 is 106, and 106 ^ 2 for
    // the count gives 104. With no checksums the expected value is the feed itself.
    int32_t expected = svMap.checksumFeed;
    for (int i = 0; i < count; i++)
        expected ^= reported[i];
    expected ^= count;
    if (check == expected)
        client->pureStatus = 1;
}

void SV_ClientUnmutePlayer_f(ServerClient *client) { SV_SetMuted(client, false); }

// Forgets the pure check: with sv_pure set the next moves drop the client
// unless it checks again.
void SV_ClientVdr_f(ServerClient *client) { client->pureStatus = 0; }

// A handler gets just the client and reads its arguments through Cmd_ServerArgument, so it may run
// only between the token push and pop in SV_HandleClientCommand.
struct ClientCommandRow
{
    const char *name;
    void (*handler)(ServerClient *client);
    // This is consulted only when SV_HandleClientCommand runs with ignoreText, that is for a
    // message from another map. It does not look at the client's state.
    bool allowedBeforeActive;
};

// Names are matched exactly and with case, and the first match wins. A command that is not listed
// here goes to the game instead.
const ClientCommandRow sv_clientCommands[] = {
    {"userinfo", SV_ClientUserinfo_f, false},
    {"disconnect", SV_ClientDisconnect_f, true},
    {"cp", SV_ClientCp_f, false},
    {"vdr", SV_ClientVdr_f, false},
    {"download", SV_ClientDownload_f, false},
    {"nextdl", SV_ClientNextDl_f, false},
    {"stopdl", SV_ClientStopDl_f, false},
    {"donedl", SV_ClientDoneDl_f, false},
    {"retransdl", SV_ClientRetransDl_f, false},
    {"wwwdl", SV_WWWDownload, false},
    {"muteplayer", SV_ClientMutePlayer_f, false},
    {"unmuteplayer", SV_ClientUnmutePlayer_f, false},
    {"createsquad", SV_ClientCreateSquad_f, false},
    {"joinsquad", SV_ClientJoinSquad_f, false},
    {"leavesquad", SV_ClientLeaveSquad_f, false},
    {"invitetosquad", SV_ClientInviteToSquad_f, false},
    {"recjoinsquad", SV_ClientRecJoinSquad_f, false},
    {"followme", SV_ClientFollowMe_f, false},
};

// Only the low byte of the ids is compared. A client with a download requested or a redirect under
// way passes whatever id it sent, so that its download commands are still handled after a map
// change.
bool SV_PacketBelongsToCurrentMap(const ServerClient *client)
{
    return (client->serverId & 0xFF) == (sv_serverId & 0xFF) || client->downloadRequested || client->wwwRedirected ||
           client->wwwAcked;
}

// This sizes the command array in SV_ReadClientMoves. The count arrives as a byte and can be as
// high as 255, so it must be checked against this before the read loop.
constexpr int MAX_PACKET_USERCMDS = 32;

// A batch of user commands: read against the player's state, then run in
// time order.  Nothing of a batch runs unless the whole message was read.
void SV_ReadClientMoves(ServerClient *client, MsgBuffer *msg, bool delta)
{
    // Set ahead of the early returns, so even a batch that is then thrown away decides whether
    // snapshots may be delta-coded. -1 means no base message.
    client->deltaMessage = delta ? client->messageAcknowledge : -1;
    // Once the gap reaches MAX_RELIABLE_COMMANDS, the newest command shares the slot of the
    // acknowledged one. Its text, which the key below is hashed from, would be gone.
    if (client->reliableSequence - client->reliableAcknowledge >= MAX_RELIABLE_COMMANDS)
        return;

    const int count = MSG_ReadUInt8(msg);
    if (msg->overflowed)
        return;
    if (count < 1)
    {
        Com_PrintToChannel(CON_CHANNEL_SERVER, "cmdCount < 1\n");
        return;
    }
    if (count > MAX_PACKET_USERCMDS)
    {
        Com_PrintToChannel(CON_CHANNEL_SERVER, "cmdCount > MAX_PACKET_USERCMDS\n");
        return;
    }

    const ReliableCommand &acked = client->reliableCommands[client->reliableAcknowledge & RELIABLE_MASK];
    // The key mixes the map's feed, the last acknowledged message and the text of the last
    // acknowledged command. The client has to arrive at the same three values, or the commands
    // decode to wrong numbers.
    const int32_t key = svMap.checksumFeed ^ client->messageAcknowledge ^ Com_HashKeyString(acked.text, 32);

    static PlayerNetState noPlayer;
    // Without a game record the zero-filled static state is used, so ps is never null below.
    const void *record = SV_GameClientNum(SV_ClientNum(client));
    const PlayerNetState *ps = record ? static_cast<const PlayerNetState *>(record) : &noPlayer;
    InputCommand commands[MAX_PACKET_USERCMDS];
    InputCommand from;
    MSG_UsercmdBaseFromPlayerState(ps, &from);
    for (int i = 0; i < count; i++)
    {
        // The first command is a delta against a base made from the player state, and each later
        // one is a delta against the command before it.
        MSG_ReadUsercmdDelta(msg, key, &from, &commands[i]);
        // A weapon the player does not own is replaced by the one in the player state, so the game
        // never gets it from here. The off-hand slot is treated alike.
        if (!BG_PlayerOwnsWeapon(ps, commands[i].weapon))
            commands[i].weapon = static_cast<uint8_t>(ps->weapon);
        if (!BG_PlayerOwnsWeapon(ps, commands[i].offHandIndex))
            commands[i].offHandIndex = static_cast<uint8_t>(ps->offHandIndex);
        // The base for the next delta is the command after its weapons were corrected, not as it
        // was read.
        from = commands[i];
    }
    // The trailer is read before the overflow test, so a packet cut inside it also has none of its
    // commands run.
    for (int32_t &word : client->moveTrailer)
        word = MSG_ReadInt32(msg);
    if (msg->overflowed)
        return;  // a cut packet's failure values are not input

    const int ackedSlot = client->messageAcknowledge & (PACKET_BACKUP - 1);
    // Only the first packet that acknowledges a message sets its time. Later packets repeating the
    // same acknowledgement would otherwise lengthen the measured ping.
    if (client->frameTimes[ackedSlot].messageAcked <= 0)
    {
        // A packet cannot acknowledge a message sent after it arrived; one
        // that claims to (a guessed sequence) is timed no earlier than the
        // message, so that no ping comes out below zero.
        int32_t now = SV_PacketArrivalTime();
        const int32_t sent = client->frameTimes[ackedSlot].messageSent;
        // Subtracting as unsigned wraps without undefined behaviour, and the sign of the result
        // tells which time is earlier. With now 1000 and sent 1050 the difference is -50, so now
        // becomes 1050.
        if (static_cast<int32_t>(static_cast<uint32_t>(now) - static_cast<uint32_t>(sent)) < 0)
            now = sent;
        client->frames[ackedSlot].messageAcked = now;
        client->frameTimes[ackedSlot].messageAcked = now;
    }

    // The first readable batch brings a loading client into the game. This stands before the state
    // test below, so that if the call makes the client active, the same batch can run.
    if (client->state == CS_CLIENTLOADING)
        SV_PutClientInGame(client, &commands[0]);

    // 0 means that no check has been received. A failed check, 2, is dealt with in
    // SV_ProcessClientMessage before the moves are read.
    if (Dvar_GetBool(sv_pure) && client->pureStatus == 0)
    {
        SV_DisconnectClient(client, "EXE_CANNOTVALIDATEPURECLIENT", true);
        return;
    }
    if (client->state != CS_ACTIVE)
    {
        client->deltaMessage = -1;
        return;
    }
    // The last command sets the upper limit and the last one run sets the lower. If the last one
    // run was at 1000, a batch of 950, 1000, 1050 and 1100 runs just the final two.
    // SV_RunInputCommand raises the lower limit as it goes, so repeated commands run once.
    const int32_t newest = commands[count - 1].serverTime;
    for (int i = 0; i < count; i++)
    {
        if (commands[i].serverTime > newest || commands[i].serverTime <= client->lastInputCommand.serverTime)
            continue;
        SV_RunInputCommand(client, &commands[i]);
        // Running a command can end the client's active state, and then the rest of the batch must
        // not run.
        if (client->state != CS_ACTIVE)
            return;
    }
}

// Sends the client's last snapshot before a drop for an unpure client.
void SV_SendFinalSnapshot(ServerClient *client)
{
    client->nextSnapshotTime = -1;
    SV_DisconnectClient(client, "EXE_UNPURECLIENTDETECTED", true);
    // The drop has already been made. The state returns to active only while the snapshot is built
    // and sent, and ends as CS_ZOMBIE whatever the drop left it as.
    client->state = CS_ACTIVE;
    SV_BuildClientSnapshot(client);
    // Writing the message has to stay between SV_UpdateSvsHeader and SV_ReadBackSvsHeader.
    SV_UpdateSvsHeader();
    MsgBuffer msg;
    SV_BeginClientMessage(client, &msg);
    SV_WriteClientSnapshot(client, &msg);
    SV_FinishClientMessage(client, &msg);
    SV_ReadBackSvsHeader();
    client->state = CS_ZOMBIE;
}

// True when the new command makes the queued one obsolete.
bool SV_CommandSupersedes(const char *newer, const char *older)
{
    // The first letter is the kind of command. 'x', 'y' and 'z' are pieces of one long config
    // string, so none of them may be replaced, not even by an identical one.
    if (newer[0] != older[0] || newer[0] == 'x' || newer[0] == 'y' || newer[0] == 'z' || !newer[0])
        return false;
    if (!std::strcmp(newer + 1, older + 1))
        return true;
    // For these kinds the newest command replaces an older one whatever its arguments are.
    if (std::strchr("CDabopqrt", newer[0]))
        return true;
    if (newer[0] != 'd' && newer[0] != 'v')
        return false;
    // Both texts must have a second character, or the loop starting at index 2 would read past the
    // terminator.
    if (!newer[1] || !older[1])
        return false;
    // 'd' and 'v' replace an older command only if the first argument is the same. "d 12 a"
    // replaces "d 12 b", but not "d 123 b": at index 4 one argument has ended and the other has
    // not.
    for (int i = 2;; i++)
    {
        const bool newerEnds = !newer[i] || newer[i] == ' ';
        const bool olderEnds = !older[i] || older[i] == ' ';
        if (newerEnds || olderEnds)
            return newerEnds && olderEnds;
        if (newer[i] != older[i])
            return false;
    }
}

// The reference stays good only until the sequence MAX_RELIABLE_COMMANDS later is written to the
// same slot.
ReliableCommand &SV_ReliableSlot(ServerClient *client, int sequence)
{
    return client->reliableCommands[sequence & RELIABLE_MASK];
}
}  // namespace

// The map id picks one of three paths. With sv_serverId 0x21 and no download, a message with 0x21
// is handled in full. One with 0x11 has its commands counted but mostly not run, and may bring a
// new game state. One with 0x20 does no more than let a loading client into the game.
void SV_ProcessClientMessage(ServerClient *client, MsgBuffer *msg)
{
    ComScratchBlock block;
    // Each way out of this function must pop the block. The decoded message points into it, so
    // nothing may be read from the message after the pop.
    Com_ScratchPush(&block, MAX_MSGLEN);
    uint8_t *data = static_cast<uint8_t *>(Com_ScratchPointer(&block));
    const int length =
        MSG_HuffmanDecodeBuffer(msg->data + msg->readcount, data, msg->cursize - msg->readcount, MAX_MSGLEN);
    if (length < 0)
    {
        // The code would decode past the scratch block: nothing of it runs.
        msg->overflowed = 1;
        Com_PrintWarningToChannel(CON_CHANNEL_SERVER, "WARNING: client message overflowed for %s\n", client->name);
        SV_DisconnectClient(client, "EXE_SERVERMESSAGEOVERFLOW", true);
        Com_ScratchPop(&block);
        return;
    }
    MsgBuffer decoded{};
    MSG_InitForReading(&decoded, data, length);

    if (SV_PacketBelongsToCurrentMap(client))
    {
        int op;
        for (;;)
        {
            // The operation that ends the loop is kept and used below. A message that merely ran
            // out sets overflowed, which holds back the bad command warning.
            op = MSG_GetBits(&decoded, 3);
            if (op != CLC_CLIENT_COMMAND)
                break;
            // A false result means the client was dropped for lost commands. A "disconnect"
            // command returns true, which is why the state is tested as well.
            if (!SV_HandleClientCommand(client, &decoded, false) || client->state == CS_ZOMBIE)
            {
                Com_ScratchPop(&block);
                return;
            }
        }
        // Tested after the command loop, so that a "cp" in this same message already counts.
        if (Dvar_GetBool(sv_pure) && client->pureStatus == 2 && client->state == CS_ACTIVE)
            SV_SendFinalSnapshot(client);
        if (op == CLC_MOVE)
            SV_ReadClientMoves(client, &decoded, true);
        else if (op == CLC_MOVE_NO_DELTA)
            SV_ReadClientMoves(client, &decoded, false);
        else if (op != CLC_END && !decoded.overflowed)
            Com_PrintWarningToChannel(CON_CHANNEL_SERVER, "WARNING: bad command byte %i for client %i\n", op,
                                      SV_ClientNum(client));
    }
    else if ((client->serverId & 0xF0) != (sv_serverId & 0xF0))
    {
        // These commands are passed with ignoreText, so their sequence numbers advance although
        // most are not run. Moves in such a message are not read.
        while (MSG_GetBits(&decoded, 3) == CLC_CLIENT_COMMAND)
        {
            if (!SV_HandleClientCommand(client, &decoded, true) || client->state == CS_ZOMBIE)
            {
                Com_ScratchPop(&block);
                return;
            }
        }
        // A game state lost on the way is sent again, but a stream of stale
        // packets (which anyone knowing the address and qport can make)
        // brings back at most one game state of this map per interval.
        if (client->messageAcknowledge > client->gamestateSequence && SV_ResendClientGameState(client))
            Com_PrintDeveloperToChannel(CON_CHANNEL_SERVER, "%s : dropped gamestate, resending\n", client->name);
    }
    else if (client->state == CS_CLIENTLOADING)
    {
        SV_PutClientInGame(client, nullptr);
    }
    Com_ScratchPop(&block);
}

// Returns false only when commands were lost and the client was dropped. Cut-off, repeated,
// ignored and refused commands all return true, so the caller goes on with the message.
bool SV_HandleClientCommand(ServerClient *client, MsgBuffer *msg, bool ignoreText)
{
    const int32_t sequence = MSG_ReadInt32(msg);
    char text[MSG_MAX_STRING_CHARS];
    MSG_ReadStringToBuffer(msg, text, sizeof(text));
    if (msg->overflowed)
        return true;  // a cut-off command is not a command

    bool floodCheck = Dvar_GetInt(sv_floodProtect) != 0 && client->state == CS_ACTIVE &&
                      client->netchan.remoteAddress.type != ADDR_LOOPBACK;
    // A client repeats its commands until they are acknowledged, so numbers already handled are
    // expected here.
    if (sequence <= client->lastClientCommand)
        return true;
    if (Dvar_GetBool(sv_showCommands))
        Com_PrintToChannel(CON_CHANNEL_SERVER, "clientCommand: %i : %s\n", sequence, text);
    // Commands must arrive without a gap. After 7, the number 8 is handled, while 10 means that 10
    // - 7 - 1 = 2 were lost, and the client is dropped.
    if (sequence > client->lastClientCommand + 1)
    {
        Com_PrintToChannel(CON_CHANNEL_SERVER, "Client %s lost %i clientCommands\n", client->name,
                           sequence - client->lastClientCommand - 1);
        SV_DisconnectClient(client, "EXE_LOSTRELIABLECOMMANDS", true);
        return false;
    }
    // Commands with these beginnings are neither refused by the flood check nor counted by it.
    if (!std::strncmp(text, "team ", 5) || !std::strncmp(text, "score", 5) || !std::strncmp(text, "mr ", 3))
        floodCheck = false;

    // This governs only what is passed to the game. Commands from the table run even when the
    // flood check refuses.
    bool allowed = true;
    if (ignoreText)
    {
        Com_PrintDeveloperToChannel(CON_CHANNEL_SERVER, "client text ignored for %s: %s\n", client->name, text);
        allowed = false;
    }
    if (floodCheck)
    {
        if (client->floodTokens == 0 && svs.time < client->floodNextTime)
        {
            if (!ignoreText)
                Com_PrintDeveloperToChannel(CON_CHANNEL_SERVER, "client text ignored for %s: %s\n", client->name, text);
            allowed = false;
        }
        // With sv_floodProtect 4, the first command after a pause sets 3 tokens and the next three
        // use them up, so a fifth in quick succession is refused. A refused command also moves
        // floodNextTime on by 800, so the refusal lasts until the client has paused that long.
        if (svs.time >= client->floodNextTime)
            client->floodTokens = Dvar_GetInt(sv_floodProtect) - 1;
        else
            client->floodTokens = client->floodTokens > 1 ? client->floodTokens - 1 : 0;
        client->floodNextTime = svs.time + 800;
    }

    Cmd_PushServerTokens(text);
    const ClientCommandRow *found = nullptr;
    for (const ClientCommandRow &row : sv_clientCommands)
    {
        if (!std::strcmp(Cmd_ServerArgument(0), row.name))
        {
            found = &row;
            break;
        }
    }
    if (found)
    {
        if (!ignoreText || found->allowedBeforeActive)
            found->handler(client);
    }
    else if (allowed && svMap.state == SS_GAME)
    {
        G_DispatchClientCommand(SV_ClientNum(client));
    }
    Cmd_PopServerTokens();

    // The number is recorded even if the command was refused or ignored, so a repeat of it is not
    // tried again.
    client->lastClientCommand = sequence;
    I_CopyBounded(client->lastClientCommandText, text, sizeof(client->lastClientCommandText));
    return true;
}

void SV_RunInputCommand(ServerClient *client, const InputCommand *command)
{
    // A command too far ahead is not stored either. Once in lastInputCommand, its time would make
    // SV_ReadClientMoves skip all normal commands after it. At server time 50000, 70000 is
    // accepted and 70001 is not.
    if (command->serverTime - svs.time > 20000)
    {
        Com_PrintErrorToChannel(CON_CHANNEL_SERVER, "Invalid command time %i from client %s, current server time is %i",
                                command->serverTime, client->name, svs.time);
        return;
    }
    // Stored before the state test, so the last command is kept up to date for a client that is
    // not active too.
    client->lastInputCommand = *command;
    if (client->state != CS_ACTIVE)
        return;
    const int clientNum = SV_ClientNum(client);
    G_ClampClientCommandTime(clientNum, command->serverTime);
    G_ClientUserCommand(clientNum);
}

void SV_ApplyUserinfo(ServerClient *client)
{
    SV_CleanClientName(Info_ValueForKey(client->userinfo, "name"), client->name, sizeof(client->name));
    SV_CleanClientName(Info_ValueForKey(client->userinfo, "clanAbbrev"), client->clanAbbrev,
                       sizeof(client->clanAbbrev));

    const char *rate = Info_ValueForKey(client->userinfo, "rate");
    // A LAN client gets a fixed rate above the normal limit, whatever it asked for, unless
    // com_dedicated is 2.
    if (NET_AddressIsOnLan(client->netchan.remoteAddress) && Dvar_GetInt(com_dedicated) != 2)
    {
        client->rate = 99999;
    }
    else if (!rate[0])
    {
        client->rate = 5000;
    }
    else
    {
        // A rate that was given is held between 1000 and 90000. Text that is not a number reads as
        // 0 and so becomes 1000.
        client->rate = std::atoi(rate);
        if (client->rate <= 999)
            client->rate = 1000;
        else if (client->rate > 90000)
            client->rate = 90000;
    }

    const char *snaps = Info_ValueForKey(client->userinfo, "snaps");
    if (!snaps[0])
    {
        client->snapshotMsec = 50;
    }
    else
    {
        const int perSecond = std::atoi(snaps);
        // 20 snapshots a second give 50 ms; 60 is limited to 30, which gives 33 ms. Zero and
        // negative values take the slowest pace, 1000 ms, and so never reach the division.
        client->snapshotMsec = perSecond <= 0 ? 1000 : 1000 / (perSecond < 30 ? perSecond : 30);
    }

    // This uses the rate worked out above, so it must come after it. The default rate of 5000 is
    // just enough for voice.
    client->voiceEnabled = std::atoi(Info_ValueForKey(client->userinfo, "cl_voice")) > 0 && client->rate >= 5000;

    const char *www = Info_ValueForKey(client->userinfo, "cl_wwwDownload");
    client->wwwAccepted = www[0] && std::strcmp(www, "0") ? 1 : 0;
}

// A null client means a broadcast to the loading and active clients. The text is formatted once
// and then queued for each of them.
void SV_SendServerCommand(ServerClient *client, int important, const char *fmt, ...)
{
    // The buffer is shared by all calls. That works because SV_QueueServerCommand copies the text
    // into the client's slot.
    static char text[MAX_MSGLEN];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(text, sizeof(text), fmt, args);
    va_end(args);

    if (client)
    {
        SV_QueueServerCommand(client, important, text);
        return;
    }

    if (Dvar_GetInt(com_dedicated) != 0 && !std::strncmp(text, "print", 5))
    {
        char echo[1024];
        int used = 0;
        for (const char *c = text; *c && used < 1021; c++)
        {
            if (*c == '\024' || *c == '\025')
                continue;
            if (*c == '\n')
            {
                // A newline is echoed as two characters, so it needs its own room test: at 1020
                // used there is room for one more character but not for two.
                if (used + 2 > 1021)
                    break;
                echo[used++] = '\\';
                echo[used++] = 'n';
                continue;
            }
            echo[used++] = *c;
        }
        echo[used] = 0;
        Com_PrintToChannel(CON_CHANNEL_SERVER, "broadcast: %s\n", echo);
    }
    for (int i = 0; i < SV_MaxClients(); i++)
    {
        ServerClient *target = &svs.clients[i];
        if (target->state == CS_CLIENTLOADING || target->state == CS_ACTIVE)
            SV_QueueServerCommand(target, important, text);
    }
}

// Commands up to reliableSent have gone out under their numbers and must not move or change. Only
// those after it, up to reliableSequence, may be dropped or replaced here.
void SV_QueueServerCommand(ServerClient *client, int important, const char *text)
{
    if (client->isBot)
        return;

    if (client->reliableSequence - client->reliableAcknowledge > 63 || client->state != CS_ACTIVE)
    {
        // Closes the gaps left by unimportant commands. With 10 sent, 11 to 14 queued and 12
        // unimportant, 13 moves to 12, 14 moves to 13, and the sequence ends at 13.
        int kept = client->reliableSent;
        for (int sequence = client->reliableSent + 1; sequence <= client->reliableSequence; sequence++)
        {
            const ReliableCommand &entry = SV_ReliableSlot(client, sequence);
            if (!entry.important)
                continue;
            kept++;
            if (kept != sequence)
                SV_ReliableSlot(client, kept) = entry;
        }
        client->reliableSequence = kept;
        if (!important)
            return;
    }

    bool replaced = false;
    for (int sequence = client->reliableSent + 1; sequence <= client->reliableSequence; sequence++)
    {
        const ReliableCommand &entry = SV_ReliableSlot(client, sequence);
        if (!entry.important || !SV_CommandSupersedes(text, entry.text))
            continue;
        // The obsolete command is taken out and the later ones move down by one. The new text then
        // goes last, in the slot this frees, so the order is kept and the sequence does not grow.
        for (int later = sequence; later < client->reliableSequence; later++)
            SV_ReliableSlot(client, later) = SV_ReliableSlot(client, later + 1);
        replaced = true;
        break;
    }
    if (!replaced)
        client->reliableSequence++;

    // At this gap the new command would land in the slot of the oldest one not yet acknowledged.
    // The listing therefore runs before the slot is written, and prints the new text separately.
    if (client->reliableSequence - client->reliableAcknowledge >= MAX_RELIABLE_COMMANDS + 1)
    {
        Com_PrintToChannel(CON_CHANNEL_SERVER, "===== pending server commands =====\n");
        for (int sequence = client->reliableAcknowledge + 1; sequence < client->reliableSequence; sequence++)
        {
            const ReliableCommand &entry = SV_ReliableSlot(client, sequence);
            Com_PrintToChannel(CON_CHANNEL_SERVER, "cmd %5d: %8d: %s\n", sequence, entry.time, entry.text);
        }
        Com_PrintToChannel(CON_CHANNEL_SERVER, "cmd %5d: %8d: %s\n", client->reliableSequence, svs.time, text);
        NET_SendOutOfBandText(NS_SERVER, client->netchan.remoteAddress, "disconnect");
        // This only notes the reason, and an earlier reason is kept.
        if (client->state != CS_ZOMBIE && !client->dropReason)
            client->dropReason = "EXE_SERVERCOMMANDOVERFLOW";
        // The overflow message takes the place of the command that did not fit.
        text = "w \"EXE_SERVERCOMMANDOVERFLOW\"";
        important = 1;
    }

    ReliableCommand &entry = SV_ReliableSlot(client, client->reliableSequence);
    MSG_CopyReliableCommand(text, entry.text, sizeof(entry.text));
    entry.time = svs.time;
    entry.important = important;
}
