// The server's own records and the operations its sources share: the client
// slots and their connection states, the persistent and per-map records, the
// challenge table, and the steps of the frame, the connectionless protocol,
// the connection handshake and the net-channel wrappers.  Other subsystems
// use server/server.h.
#pragma once

#include "server/server.h"

#include "filesystem/filesystem.h"
#include "network/network.h"
#include "network/net_fields.h"
#include "universal/base.h"
#include "universal/dvar.h"

#include <cstddef>

struct gentity;

// --- Sizes and constants -------------------------------------------------------

constexpr int MAX_CLIENTS = 64;
constexpr int MAX_RELIABLE_COMMANDS = 128;  // the server-command ring of a client
constexpr int PACKET_BACKUP = 32;           // snapshot frames of a client
constexpr int MAX_CHALLENGES = 1024;
constexpr int PROTOCOL_VERSION = 101;
constexpr int PROTOCOL_VERSION_OLD_PATCH = 93;  // clients this old are sent to the patch
constexpr int MAX_TEMP_BANS = 16;
constexpr int STATS_BLOCK_SIZE = 8192;
constexpr int STATS_PACKET_SIZE = 1240;
constexpr int STATS_PACKET_COUNT = 7;
constexpr int STATS_PACKETS_COMPLETE = 0x7F;
// Where a statistic lives in the uploaded block: byte statistics 0..1,999
// from byte 4, 32-bit statistics 2,000..3,497 from byte 2,004.  Reading and
// writing both use these.
constexpr int STATS_FIRST_WORD = 2000;  // the first 32-bit statistic
constexpr int STATS_COUNT = 3498;       // statistics 0 to 3,497
constexpr int STATS_BYTE_OFFSET = 4;
constexpr int STATS_WORD_OFFSET = STATS_BYTE_OFFSET + STATS_FIRST_WORD;
constexpr int SV_ByteStatOffset(int index) { return STATS_BYTE_OFFSET + index; }
constexpr int SV_WordStatOffset(int index) { return STATS_WORD_OFFSET + 4 * (index - STATS_FIRST_WORD); }
static_assert(SV_WordStatOffset(STATS_COUNT - 1) + 4 <= 7996);
constexpr int MAX_VOICE_PACKETS = 40;
constexpr int DOWNLOAD_WINDOW = 8;
constexpr int MAX_MSGLEN = 131072;  // the largest message and its scratch block
constexpr int NETCHAN_FRAGMENT_BUFFER_SIZE = 2048;
constexpr int STATUS_PLAYER_TEXT_SIZE = 131072;
constexpr int RCON_REDIRECT_SIZE = 2032;
constexpr int RCON_PACKET_TEXT = 1158;  // text characters of one rcon "print" packet
constexpr int RCON_FAILURE_SLOTS = 32;
constexpr int RCON_FAILURE_GATE_MS = 500;
// A challenge holds for the time slice it was given in and the next one:
// at least 30 and at most 60 seconds.
constexpr int CHALLENGE_SLICE_MS = 30000;
// Status and information answers: each sender host may ask QUERY_HOST_BURST
// times at once and once more every QUERY_HOST_REFILL_MS; all senders
// together QUERY_GLOBAL_BURST times and once more every QUERY_GLOBAL_REFILL_MS.
constexpr int QUERY_HOST_BURST = 4;
constexpr int QUERY_HOST_REFILL_MS = 250;
constexpr int QUERY_GLOBAL_BURST = 100;
constexpr int QUERY_GLOBAL_REFILL_MS = 10;
constexpr int QUERY_HOST_BUCKETS = 1024;
constexpr int NUM_SNAPSHOT_ENTITIES = 172032;
constexpr int GAME_FRAME_RING = 10;
constexpr int MAX_CONFIGSTRINGS = 3056;
constexpr int CS_SERVERINFO = 0;
constexpr int CS_SYSTEMINFO = 1;
constexpr int CS_CASE_SENSITIVE_LAST = 1340;  // config strings above it are kept in lower case
constexpr int CS_QELINFO_FIRST = 21;          // published dvar names; their values follow them
constexpr int CS_QELINFO_COUNT = 128;

// Connection states, with the names the console messages use.
enum ClientState : int32_t
{
    CS_FREE = 0,
    CS_ZOMBIE = 1,
    CS_CONNECTED = 2,
    CS_CLIENTLOADING = 3,
    CS_ACTIVE = 4,
};

// Client-to-server message operations (3 bits each).
enum ClientMessageOp : int32_t
{
    CLC_MOVE = 0,
    CLC_MOVE_NO_DELTA = 1,
    CLC_CLIENT_COMMAND = 2,
    CLC_END = 3,
};

// --- Records ---------------------------------------------------------------------

struct ReliableCommand
{
    char text[SV_GAME_COMMAND_MAX_CHARS + 1];
    int32_t time;       // svs.time it was queued
    int32_t important;  // 1: must be delivered; 0: may be dropped while the client lags
};

// The stamps of a player state's two runs of bytes (SV_StampPlayerState); 0: none.
struct PlayerStateStamps
{
    uint64_t weapons;
    uint64_t tail;
};

// One of a client's snapshot frames, slot = outgoing sequence & 31.
struct ClientSnapshotFrame
{
    PlayerNetState ps;
    int32_t num_entities;
    int32_t num_clients;
    int32_t first_entity;  // nextSnapshotEntities when the frame was started
    int32_t first_client;  // nextSnapshotClients when the frame was started
    int32_t messageSent;   // Sys_ElapsedMilliseconds when its message was sent
    int32_t messageAcked;  // -1 (or 0) until the client acknowledges that message
    int32_t messageSize;
    int32_t serverTime;
    int32_t physicsTime;
    PlayerStateStamps psStamps;  // of ps's runs (SV_StampPlayerState); 0s: none
    // The id of its client list when that is a build pass's live list whole
    // (two frames of one id list the same client states); 0: none.
    uint64_t clientListId;
};

// A frame's send and acknowledge times again, kept with those of the other
// frames of the client: the ping average reads them every tick, and the
// frames themselves lie a player state apart.
struct ClientFrameTimes
{
    int32_t messageSent;
    int32_t messageAcked;
};

struct ServerClient
{
    int32_t state;
    int32_t snapshotActive;
    int32_t deltaMessage;  // message the next snapshot is delta-coded from; -1 none
    int32_t rateDelayed;
    NetChannel netchan;
    int32_t moveTrailer[4];
    const char *dropReason;  // deferred drop reason; null none
    char userinfo[1024];
    ReliableCommand reliableCommands[MAX_RELIABLE_COMMANDS];
    int32_t reliableSequence;
    int32_t reliableAcknowledge;
    int32_t reliableSent;
    int32_t messageAcknowledge;
    int32_t gamestateSequence;
    int32_t gamestateResendTime;      // svs.time + 1 of the last resend a client asked for; 0 none
    int32_t gamestateResendServerId;  // the server id it was for
    int32_t challenge;
    InputCommand lastInputCommand;
    int32_t lastClientCommand;
    char lastClientCommandText[1024];
    struct gentity *gentity;
    char name[32];
    char clanAbbrev[5];
    // Downloads.
    int32_t downloadRequested;
    char downloadName[64];
    FileHandle downloadFile;
    int32_t downloadSize;
    int32_t downloadBytesRead;
    int32_t downloadAckBlock;
    int32_t downloadReadBlock;
    int32_t downloadSendBlock;
    int32_t downloadSentBlocks;  // blocks 0 to this - 1 have been in a message
    uint8_t *downloadBlockData[DOWNLOAD_WINDOW];
    int32_t downloadBlockLength[DOWNLOAD_WINDOW];
    int32_t downloadEndQueued;
    int32_t downloadLastSendTime;
    char downloadRedirectUrl[256];
    int32_t wwwAccepted;
    int32_t wwwRedirected;
    int32_t wwwAcked;
    int32_t wwwFailed;
    // Client-command flood control.
    int32_t floodNextTime;
    int32_t floodTokens;
    int32_t lastPacketTime;
    int32_t lastConnectTime;
    int32_t nextSnapshotTime;
    int32_t timeoutCount;
    ClientSnapshotFrame frames[PACKET_BACKUP];
    int32_t ping;
    int32_t rate;
    int32_t snapshotMsec;
    int32_t pureStatus;
    uint8_t netchanSendBuffer[MAX_MSGLEN];
    uint8_t netchanFragmentBuffer[NETCHAN_FRAGMENT_BUFFER_SIZE];
    int32_t guid;
    int32_t scriptObject;
    int32_t isBot;
    int32_t serverId;
    VoicePacket voicePackets[MAX_VOICE_PACKETS];
    int32_t voicePacketCount;
    uint8_t muted[MAX_CLIENTS];
    uint8_t voiceEnabled;
    uint8_t stats[STATS_BLOCK_SIZE];
    uint8_t statsPacketMask;
    // The frames' send and acknowledge times again, packed for the ping
    // average: written wherever the frames' times are.
    ClientFrameTimes frameTimes[PACKET_BACKUP];
    // The stamps of the runs that each frame's ps holds, written only by the
    // snapshot build (0s: none).  Unlike psStamps they outlast the reset of
    // the frame before its next message, which leaves ps as it is: a build
    // leaves out the copy of a run whose stamp is already the frame's.
    PlayerStateStamps framePsHeld[PACKET_BACKUP];
};

// One row of the challenge table.
struct ChallengeRecord
{
    NetEndpoint adr;
    int32_t challenge;
    int32_t time;              // when the row was filled: the reuse key
    int32_t lastResponseTime;  // when a challengeResponse was last sent from the row
    int32_t firstTime;
    int32_t pingTime;  // the connect ping once measured; 0 before
    int32_t connected;
};
static_assert(sizeof(ChallengeRecord) == 48);

struct TempBan
{
    int32_t guid;
    int32_t time;
};

// A sender whose last rcon attempt failed.
struct RconFailure
{
    NetEndpoint adr;
    int32_t time;  // Sys_ElapsedMilliseconds of the failure; 0 for an empty row
};

// A token bucket: holds up to burst answers, one more every refillMs.
struct QueryBucket
{
    NetEndpoint host;  // the sender host (type and address; the port is not kept)
    int32_t tokens;
    int32_t time;  // when the bucket was last filled up to now
    bool used;
};

// The record that lives across map changes; cleared only at shutdown.
struct ServerPersistent
{
    int32_t initialized;
    int32_t time;  // advances only by whole ticks
    int32_t snapshotServerFlag;
    ServerClient clients[MAX_CLIENTS];
    uint8_t killServerPending;
    const char *killServerReason;
    uint16_t nextBotNumber;
    int64_t gameFrameMicroseconds;
    int32_t gameFrameMsecRing[GAME_FRAME_RING];
    int32_t gameFrameMsecCount;
    int32_t gameFrameMsecAverage;
    int32_t gameFrameMsecMin;
    int32_t gameFrameMsecMax;
    int32_t numSnapshotEntities;
    int32_t nextSnapshotEntities;
    int32_t numSnapshotClients;
    int32_t nextSnapshotClients;
    int32_t nextCachedSnapshotEntities;
    int32_t nextCachedSnapshotClients;
    int32_t nextCachedSnapshotFrames;
    int32_t nextArchivedSnapshotFrames;
    int32_t nextArchivedSnapshotBuffer;
    ChallengeRecord challenges[MAX_CHALLENGES];
    RconFailure rconFailures[RCON_FAILURE_SLOTS];
    QueryBucket queryHostBuckets[QUERY_HOST_BUCKETS];
    QueryBucket queryGlobalBucket;
    NetEndpoint rconReplyAddress;
    char statusPlayerText[STATUS_PLAYER_TEXT_SIZE];
    TempBan tempBans[MAX_TEMP_BANS];
};

// The head of every game entity as the server reads it.
struct GameEntityHead
{
    EntityNetState s;
    EntityServerInfo r;
    void *client;  // set for players
    void *actor;
    void *sentient;  // set for players and AI characters
};

// --- Snapshot and archive rings ----------------------------------------------------

constexpr int MAX_SNAPSHOT_ENTITIES = 1024;  // the most entities one frame lists
constexpr int MAX_SNAPSHOT_CLIENTS_RING = 32 * MAX_CLIENTS * MAX_CLIENTS;
constexpr int ARCHIVED_SNAPSHOT_BUFFER_SIZE = 0x2000000;
constexpr int NUM_ARCHIVED_FRAMES = 1200;
constexpr int NUM_CACHED_FRAMES = 512;
constexpr int NUM_CACHED_ENTITIES = 16384;
constexpr int NUM_CACHED_CLIENTS = 4096;
constexpr int RING_COUNTER_LIMIT = 0x7FFFFFFD;

struct ArchivedSnapshotFrame
{
    int32_t start;  // byte position of the message in the archive buffer
    int32_t size;
};

struct CachedSnapshotFrame
{
    int32_t archivedFrame;
    int32_t serverTime;
    int32_t physicsTime;
    int32_t num_entities;
    int32_t first_entity;
    int32_t num_clients;
    int32_t first_client;
    int32_t usesDelta;
};
static_assert(sizeof(CachedSnapshotFrame) == 32);

struct ArchivedClientRecord
{
    int32_t hasPlayerState;
    ClientNetInfo cs;
    PlayerNetState ps;
};

// The records the entity ring's slots name (SV_SnapshotEntity): each is
// written once for the slots of every frame that list the same bytes, and
// kept until no slot still in the ring can name it.  Record 0 stays zeros.
constexpr int SNAPSHOT_ENTITY_RECORDS = 2 * NUM_SNAPSHOT_ENTITIES + 2;

// The server-wide rings.  They live across map changes (their counters, in
// svs, are reset at map start) and are never cleared as a whole.
extern EntityNetState sv_snapshotEntities[SNAPSHOT_ENTITY_RECORDS];
extern ClientNetInfo sv_snapshotClients[MAX_SNAPSHOT_CLIENTS_RING];
extern uint8_t sv_archivedSnapshotBuffer[ARCHIVED_SNAPSHOT_BUFFER_SIZE];
extern ArchivedSnapshotFrame sv_archivedSnapshotFrames[NUM_ARCHIVED_FRAMES];
extern CachedSnapshotFrame sv_cachedSnapshotFrames[NUM_CACHED_FRAMES];
extern EntitySnapshotRecord sv_cachedSnapshotEntities[NUM_CACHED_ENTITIES];
extern ArchivedClientRecord sv_cachedSnapshotClients[NUM_CACHED_CLIENTS];

enum ServerMapState : int32_t
{
    SS_DEAD = 0,
    SS_LOADING = 1,
    SS_GAME = 2,
};

// The per-map record; cleared at every map start and at shutdown.
struct ServerMap
{
    int32_t state;
    int32_t restarting;
    int32_t startTime;
    int32_t checksumFeed;
    int32_t frameTimeResidual;  // ms accumulated towards the next tick
    int32_t physicsTime;
    int32_t gameFramePending;  // a game frame left for SV_RunPendingGameFrame
    // What the game registered (SV_SetGameEntityArrays).
    struct gentity *gentities;
    int32_t numEntities;
    int32_t gentitySize;
    void *gameClients;
    int32_t gameClientSize;
    char gametype[64];
    // Config strings as script-string ids; 0 until the map start interns them.
    uint16_t configstrings[MAX_CONFIGSTRINGS];
    uint16_t emptyConfigString;
    SvEntity svEntities[MAX_GENTITIES];
    uint8_t xpFlags;
    uint32_t xpMultiplier;
    // The sector lists' links by entity number: the next entity's number + 1
    // in the same node, 0 at a list's end.  They lie together, not in the
    // SvEntity records, for the walks of the traces, which follow them
    // through every entity of each node they pass.
    uint16_t sectorNextEntity[MAX_GENTITIES];
    // The contents each entity was linked into the sector tree with, by
    // entity number, beside the links: the trace walks test them for every
    // entity of a node they pass, and most entities end their visit there.
    int32_t sectorLinkContents[MAX_GENTITIES];
};

extern ServerPersistent svs;
extern ServerMap svMap;
// The 8-bit server id carried in every client packet; survives shutdown.
extern int32_t sv_serverId;

// --- Dvars ------------------------------------------------------------------------

extern const DvarRecord *sv_gametype;
extern const DvarRecord *sv_keywords;
extern const DvarRecord *sv_vxlsgerror;
extern const DvarRecord *sv_privateClients;
extern const DvarRecord *sv_maxclients;
extern const DvarRecord *sv_hostname;
extern const DvarRecord *sv_minPing;
extern const DvarRecord *sv_maxPing;
extern const DvarRecord *sv_floodProtect;
extern const DvarRecord *sv_showCommands;
extern const DvarRecord *sv_allowAnonymous;
extern const DvarRecord *sv_disableClientConsole;
extern const DvarRecord *sv_privatePassword;
extern const DvarRecord *sv_referencedZqdNames;
extern const DvarRecord *sv_voice;
extern const DvarRecord *sv_serverid;
extern const DvarRecord *sv_pure;
extern const DvarRecord *sv_rconPassword;
extern const DvarRecord *sv_fps;
extern const DvarRecord *sv_timeout;
extern const DvarRecord *sv_connectTimeout;
extern const DvarRecord *sv_showPingSpam;
extern const DvarRecord *sv_zombietime;
extern const DvarRecord *sv_reconnectlimit;
extern const DvarRecord *sv_packet_info;
extern const DvarRecord *sv_kickBanTime;
extern const DvarRecord *sv_botsRandomInput;
extern const DvarRecord *sv_botsPressAttackBtn;
extern const DvarRecord *sv_patchURL;
extern const DvarRecord *sv_maxRate;
extern const DvarRecord *sv_padPackets;
extern const DvarRecord *sv_showAverageBPS;
extern const DvarRecord *sv_debugRate;
extern const DvarRecord *sv_debugReliableCmds;
extern const DvarRecord *sv_clientArchive;
extern const DvarRecord *sv_mapRotation;
extern const DvarRecord *sv_mapRotationCurrent;
extern const DvarRecord *sv_allowDownload;
extern const DvarRecord *sv_wwwDownload;
extern const DvarRecord *sv_wwwBaseURL;
extern const DvarRecord *sv_wwwDlDisconnected;
extern const DvarRecord *sv_cheats;
extern const DvarRecord *sv_nextmap;
// The value of the dvar "thereisacow" that turns cheats on with "map" while
// developer is 2.
extern const DvarRecord *sv_cheatUnlockValue;

// sv_maxclients within 0 to MAX_CLIENTS (0 before the dvar is declared).
int SV_MaxClients();

// --- Start-up and shutdown ----------------------------------------------------------

// Makes the server able to take clients: resets the online session, starts
// the online network layer on an internet server, declares the client-count
// pair, sizes the snapshot rings and sets sv_running.  The map start calls it
// when the server is not yet running; tests call it to run the server without
// a map.
void SV_Startup();
// A 32-bit value from the operating system's random source.
uint32_t SV_RandomUInt32();

// Applies a changed sv_maxclients while the server runs; slots in use keep
// their numbers and the count never drops below them.
void SV_ChangeMaxClients();
// Loads and starts a map (the name is checked and normalised by the caller).
void SV_StartMap(const char *mapName);
// Records the expected hunk usage of the BSP path from "hunkusage.dat".
void SV_ReadHunkUsage(const char *bspPath);
// -1 until "hunkusage.dat" named the map.
int SV_ExpectedHunkUsage();
// Stores the baseline of every linked entity (but vehicles and actors).
void SV_CreateBaselines();

// --- Operator commands and bans -------------------------------------------------------

void SV_AddOperatorCommandSet();
void SV_Heartbeat_f();
void SV_MapRestart_f(int fast);
// Only letters, digits, '_' and '-', at most 63 characters.
bool SV_IsValidMapName(const char *name);
// Drops the client with "EXE_PLAYERKICKED"; the host (loopback) is never kicked.
void SV_KickClient(ServerClient *client);
void SV_AddTempBan(int guid);
void SV_BanClientByGuid(ServerClient *client);
void SV_UnbanName(const char *name);
const char *SV_MapNameFromPath(const char *path);
void SV_SetDelayedDropReason(ServerClient *client, const char *reason);

// --- Frame and dispatch ------------------------------------------------------------

void SV_RunGameFrame();
void SV_RunBots();
void SV_BotInputStep(ServerClient *client);
void SV_ResetArchivedSnapshots();

// --- Connectionless requests ---------------------------------------------------------

void SV_HandleConnectionlessPacket(NetEndpoint from, MsgBuffer *msg);
void SV_StatusRequest(NetEndpoint from);
void SV_InfoRequest(NetEndpoint from);
void SV_AnswerChallengeRequest(NetEndpoint from);
// The challenge this server gives the address now; whether a challenge is
// one it gave the address within the last 30 to 60 seconds.
int32_t SV_ChallengeFor(NetEndpoint from);
bool SV_ChallengeIsValid(NetEndpoint from, int32_t challenge);
// Whether a status or information answer to this sender fits within the
// per-host and the global query rates (and takes one answer from both).
bool SV_QueryRateAllows(NetEndpoint from, int32_t now);
// Where a host's query bucket is looked for first: a keyed digest of its
// type and address (not its port), so that no sender can aim at another's.
int SV_QueryBucketIndex(NetEndpoint from);
// Sends "error\n" followed by the formatted text.
void SV_SendError(NetEndpoint to, const char *fmt, ...) ATTR_PRINTF(2, 3);
void SV_ReceiveStatsPacket(NetEndpoint from, MsgBuffer *msg);
void SV_HandleRcon(NetEndpoint from, MsgBuffer *msg);
void SV_FlushRconRedirect(char *text);
// "[clan]name" or the name, at most 31 characters.
void SV_ClientDisplayName(const ServerClient *client, char *out, int size);
// The "mod" key of the status and info replies: 0 or 1.
int SV_ModifiedContentFlag();

// --- Client connection --------------------------------------------------------------

void SV_DirectConnect(NetEndpoint from);
void SV_DisconnectClient(ServerClient *client, const char *reason, bool tellClient);
void SV_SendDropNotice(ServerClient *client, int state, const char *reason, bool reasonIsKey, const char *displayName);
void SV_FreeClientResources(ServerClient *client);
void SV_FreeAllClientResources();
void SV_CheckClientTimeouts();
void SV_CalcClientPings();
// Makes a loading client active; a null command keeps lastInputCommand.
void SV_PutClientInGame(ServerClient *client, const InputCommand *command);
void SV_ReleaseClientScriptObject(ServerClient *client);
// The first non-free slot with the base address and qport (compared as
// unsigned 16-bit values); takes a changed port into the slot.  Null none.
// The slot of a sender's base address and qport, changing nothing; null when
// none is.
ServerClient *SV_ClientAtAddress(const NetEndpoint &from, int qport);
// A guess at the slot of a packet with this qport, without reading any
// slot: the one the last successful lookup of a qport with the same low
// eight bits found (null: none, or beyond the slot count).  It may be
// anyone's; it serves to ask for memory ahead, never to decide.
const ServerClient *SV_GuessClientAtAddress(int qport);
ServerClient *SV_FindClientByAddress(NetEndpoint from, int qport);
bool SV_IsTempBanned(int guid);
// Removes control bytes and double quotes from a client-supplied name.
void SV_CleanClientName(const char *in, char *out, int size);
int SV_ClientNum(const ServerClient *client);

// --- Client messages and server commands ---------------------------------------------

void SV_ProcessClientMessage(ServerClient *client, MsgBuffer *msg);
bool SV_HandleClientCommand(ServerClient *client, MsgBuffer *msg, bool ignoreText);
void SV_RunInputCommand(ServerClient *client, const InputCommand *command);
void SV_ApplyUserinfo(ServerClient *client);
void SV_SendServerCommand(ServerClient *client, int important, const char *fmt, ...) ATTR_PRINTF(3, 4);
void SV_QueueServerCommand(ServerClient *client, int important, const char *text);
void SV_SendClientGameState(ServerClient *client);
// The game state again at the client's request (a stale packet, a finished
// download): at most once an interval per map, so that a flood of requests
// brings back one.  False when it was sent too lately to go again.
bool SV_ResendClientGameState(ServerClient *client);
// The time the packet being handled was taken from the socket, for the
// acknowledgement it carries: known while SV_ProcessPacket handles a packet
// of a receive batch (every packet of one batch had arrived when the batch
// was taken); otherwise the clock is read.
int32_t SV_PacketArrivalTime();

// --- Config strings and info strings ------------------------------------------------

// The dvars of the server-info string (config string 0, "serverinfo", the
// status answer).  Password dvars never go into an info string.
constexpr uint32_t SV_SERVER_INFO_FLAGS = DVAR_FLAG_SERVER_INFO | DVAR_FLAG_SCRIPT_SERVER_INFO;

// The next blank-separated word of a list such as the referenced-archive
// names or sums (null is an empty list): its start and length, with the
// cursor moved past it; false at the end of the list.
bool SV_NextListWord(const char **cursor, const char **word, int *length);
// Slot 1 from the system-info dvars (with an empty fs_game key when no mod runs).
void SV_SetSystemInfoConfigstring();
// Slot 0 from the server-info dvars.
void SV_SetServerInfoConfigstring();
// The dvars published as key and value pairs in the QELINFO range.
void SV_PublishDvarConfigstrings();
// Every slot (and the empty-string id) given the empty text, at map start.
void SV_InitConfigstrings();
// Every slot's id released and the slot cleared.
void SV_ReleaseConfigstrings();

// --- Scrambling and the net-channel wrappers ---------------------------------------

// The shared key stream: XORs bytes[0..length) in place (it also undoes itself).
void SV_ScrambleBytes(int startKey, const char *keyText, uint8_t *bytes, int length);
void SV_UnscrambleClientMessage(const ServerClient *client, uint8_t *bytes, int length);
bool SV_ScrambleAndTransmit(ServerClient *client, uint8_t *data, int length);
bool SV_SendPendingFragment(ServerClient *client, NetChannel *netchan);

// --- Snapshots and client messages -------------------------------------------------

// The snapshot state the message writers read, refreshed in one step before
// any client message is written.
struct SvsHeader
{
    ServerClient *clients;
    int32_t time;
    int32_t physicsTime;
    int32_t snapshotServerFlag;
    int32_t numSnapshotEntities;
    int32_t numSnapshotClients;
    int32_t nextSnapshotEntities;
    SvEntity *svEntities;
    float mapCenter[3];
    int32_t nextCachedSnapshotFrames;
    int32_t nextArchivedSnapshotFrames;
    int32_t nextCachedSnapshotEntities;
    int32_t nextCachedSnapshotClients;
    int32_t numEntities;
    int32_t maxClients;
    int32_t fps;
    int32_t clientArchive;
    struct gentity *gentities;
    int32_t gentitySize;
    void *gameClients;
    int32_t gameClientSize;
};
extern SvsHeader svsHeader;

void SV_SendAllSnapshots();
void SV_UpdateSvsHeader();
// The cached-snapshot counters copied back from svsHeader after a message.
void SV_ReadBackSvsHeader();
// Starts msg on the shared message buffer: lastClientCommand, then (for an
// active client or a zombie) the unacknowledged server commands.
void SV_BeginClientMessage(ServerClient *client, MsgBuffer *msg);
void SV_WriteUnackedCommands(ServerClient *client, MsgBuffer *msg);
// Ends the message (rebuilt, or the client dropped, when it overflowed) and delivers it.
void SV_FinishClientMessage(ServerClient *client, MsgBuffer *msg);
// Huffman code, scramble, net channel and the client's rate.
void SV_DeliverClientMessage(MsgBuffer *msg, ServerClient *client);
int SV_EffectiveRate(const ServerClient *client);
// The bytes a message is charged for at most by the rate control.
constexpr int RATE_PACKET_CAP = 1500;
// The time a message of that many bytes takes at a rate: (min(bytes,
// RATE_PACKET_CAP) x 1000 + 48000) / rate.
int SV_RateDelayMsec(int bytes, int rate);
// The delay a message of that many bytes earns at the client's effective
// rate; the rate line is printed when sv_debugRate is set.
int SV_ClientRateDelayMsec(const ServerClient *client, int bytes);
// Clients whose messages carry snapshots and server commands.
inline bool SV_IsActiveOrZombie(const ServerClient *client)
{
    return client->state == CS_ACTIVE || client->state == CS_ZOMBIE;
}
// The live entity rules of a snapshot for an eye with its PVS row (null: no
// PVS).  The rows met in one build pass keep their bytes through it.
void SV_SelectLiveEntities(ClientSnapshotFrame *frame, const float *eye, const uint8_t *pvs, float fogDistSq);
// Whether the viewers of one pass that share a PVS row (and whom no client
// mask and no fog sets apart) copy the appends the row's first such viewer
// made instead of applying the rules entity by entity: both forms append the
// same keys, and tests flip it to run each.
extern bool sv_selectShared;
// The snapshots built while one lives are one build pass: nothing runs in
// between that changes an entity or a client state, so what they read of
// the live records is worked out once for all of them.  A snapshot built
// outside one is a pass of its own; an error that unwinds through the
// pass ends it too.
struct SnapshotBuildPass
{
    SnapshotBuildPass();
    ~SnapshotBuildPass();
    SnapshotBuildPass(const SnapshotBuildPass &) = delete;
    SnapshotBuildPass &operator=(const SnapshotBuildPass &) = delete;
};

// Two runs of a player state's bytes that the player-state writer compares
// as blocks: its weapon arrays (ammo to overheat) and its tail (objectives,
// weapon models and both hud arrays).
constexpr size_t PLAYER_WEAPONS_OFFSET = offsetof(PlayerNetState, ammo);
constexpr size_t PLAYER_WEAPONS_SIZE =
    offsetof(PlayerNetState, overheat) + sizeof(PlayerNetState::overheat) - PLAYER_WEAPONS_OFFSET;
constexpr size_t PLAYER_TAIL_OFFSET = offsetof(PlayerNetState, objectives);
constexpr size_t PLAYER_TAIL_SIZE =
    offsetof(PlayerNetState, hudCurrent) + sizeof(PlayerNetState::hudCurrent) - PLAYER_TAIL_OFFSET;

// The last bytes of one run seen by one writer of one client, and their
// stamp.  Most of a run is zeros (unused hud elements, weapons not held):
// the shadow keeps which 64-byte blocks are not all zeros and the bytes of
// those only, one after the other in block order, so that checking a run
// against it reads the run and a short stretch of the shadow.
template <size_t OFFSET, size_t SIZE>
struct alignas(64) PlayerBytesShadow
{
    static_assert(SIZE % 64 == 0);
    static constexpr size_t offset = OFFSET;
    static constexpr int blocks = static_cast<int>(SIZE / 64);
    uint64_t stamp;  // 0 until a run is seen
    uint32_t nonzero[(blocks + 31) / 32];
    uint32_t nonzeroCount;
    bool withNaN;                // the weapon arrays: heatpercent holds a NaN
    uint8_t bytes[blocks * 64];  // the blocks that are not zeros, in order
};

// The shadows of one writer of one client.
struct PlayerStateShadows
{
    PlayerBytesShadow<PLAYER_WEAPONS_OFFSET, PLAYER_WEAPONS_SIZE> weapons;
    PlayerBytesShadow<PLAYER_TAIL_OFFSET, PLAYER_TAIL_SIZE> tail;
};

// The stamps of a player state: for each run the shadow's when the run
// holds the shadow's bytes, else a new one (the run goes into the shadow).
// Stamps come from one counter for every shadow and are never 0, so two
// runs with the same stamp hold the same bytes.  The weapon arrays have
// none while heatpercent holds a NaN (which equals nothing).
PlayerStateStamps SV_StampPlayerState(PlayerStateShadows *shadows, const PlayerNetState *ps);
// Whether the stamps read the runs with 256-bit vectors (set from
// Sys_HasAvx2() when the program starts; both forms give the same stamps,
// and tests flip it to run each).
extern bool sv_stampWide;
// Whether two entity states hold the same bytes; used to check that a
// baseline is the one a kept delta or run step was coded against.
bool SV_SameEntityState(const EntityNetState *a, const EntityNetState *b);
// Whether SV_SameEntityState compares 16-byte blocks (tests clear it to
// compare with memcmp; both forms give the same answer).
extern bool sv_baselineCompareVector;
// Whether SV_Trace gives a mask the world does not hold the result of a
// world trace that meets nothing without running that trace (tests clear
// it to run the full path for comparison).
extern bool sv_traceSkipsDryWorld;
// Whether SV_Trace gives a client's world trace the kept result of that
// client's last world trace when the two are the same trace (tests clear it
// to run every world trace for comparison).
extern bool sv_traceRepeatsWorld;
// Whether the entity lists copy the runs of pairs that other messages of
// the frame wrote before (on by default; both ways give the same bytes, and
// tests clear it to compare them).
extern bool sv_entityRuns;
// The PS_SAME_ flags of the runs whose stamps two states share.
int SV_SamePlayerStateRuns(const PlayerStateStamps &from, const PlayerStateStamps &to);
// Asks ahead for the shadows that the next stamp reads.
void SV_PrefetchShadows(const PlayerStateShadows *shadows);
// The shadows of a client slot's live player state, shared by the snapshot
// build and the archive (both stamp the same record); slot < MAX_CLIENTS.
PlayerStateShadows *SV_PlayerStateShadows(int slot);

// The count of the server's calls into the game made while snapshots are
// sent that may change the game's records: a client dropped there (its
// disconnect runs game code and scripts), a replay time set by the build.
// Every such call raises it first.
extern uint64_t sv_gameRecordWrites;
inline void SV_NoteGameRecordWrites() { sv_gameRecordWrites++; }
// The stamps the snapshot build of the send under way took of the record as
// a slot's live player state, when they still hold: the build stamped that
// very record in this send and no call that may change a game record came
// since.  False otherwise (the caller stamps the record itself).
bool SV_SendStampsOf(int slot, const PlayerNetState *record, PlayerStateStamps *stamps);
// Both runs' PS_SAME_ flags.
constexpr int PS_SAME_BOTH_RUNS = PS_SAME_WEAPON_ARRAYS | PS_SAME_TAIL;
// True when no row of the player-state table lies in either run: a writer
// told that both runs are the same then reads only bytes outside them.
bool SV_PlayerRowsOutsideRuns();
// Copies a player state but for the runs (PS_SAME_ flags) that to already
// holds.
void SV_CopyPlayerStateRuns(PlayerNetState *to, const PlayerNetState *from, int held);
// Whether the append of a live client list leaves out reading the ring's
// keys where the slots it takes still hold that list's ids from its append
// one ring before (both forms leave the same keys and records; tests clear
// it to run the key by key form), and how many appends did so.
extern bool sv_keepClientRuns;
extern uint64_t sv_keptClientRunsMet;

// The entity record of the ring's slot of an append counter (counter %
// svs.numSnapshotEntities).
const EntityNetState *SV_SnapshotEntity(int counter);

// Fills the client's frame of this message: player state, visible entities,
// client states (live, or from the archive for a positive archive time).
void SV_BuildClientSnapshot(ServerClient *client);
// The snapshot item of a message, delta-coded against the acknowledged frame
// while that frame's entities and client states are still in their rings.
void SV_WriteClientSnapshot(ServerClient *client, MsgBuffer *msg);
// The frame's byte counters of the bandwidth statistics.
void SV_CountDeliveredBytes(int coded, int uncoded);
void SV_SendClientVoiceData(ServerClient *client);
// True when the squared distance from the point to the box exceeds distSq.
bool Math_BoxWithinDistance(const float *mins, const float *maxs, const float *point, float distSq);
// A message delivered while the frame's send batch is open leaves with the
// batch: it takes the time the batch is sent, read once for all of them
// (SV_StampBatchedSends, called just before the batch goes out).  A message
// delivered outside a batch reads the clock itself.
void SV_StampBatchedSends();
// Messages of the open batch waiting for their time.
int SV_BatchedSendCount();

// --- Snapshot archive ----------------------------------------------------------------

// This frame's archive message; works on the svsHeader counters.
void SV_WriteArchivedSnapshot(MsgBuffer *msg);
// Stores a finished archive message as the next archived frame.
void SV_StoreArchivedSnapshot(const uint8_t *data, int size);
// The decoded frame of an archived frame number, or null.
const CachedSnapshotFrame *SV_GetCachedSnapshot(int archivedFrame, int depth);
// The first readable frame at most *t ms back (clamping *t to what the
// archive holds); null when none.
const CachedSnapshotFrame *SV_FindArchivedFrame(int *t);
// Whether a delta archive frame writes a client state that holds its base
// record's bytes as the number and an unchanged head at once, without the
// table's writer (on by default; both ways give the same bytes, and tests
// clear it to compare).
extern bool sv_archiveWritesUnchangedClients;
// Whether the archive's kept entity codings copy an entity's baseline only
// while its record is the same as the frame before (on by default: the
// copy of a record that changes every frame is left out; both ways give
// the same bytes, and tests clear it to compare).
extern bool sv_archiveDefersBaselines;

// --- File downloads ----------------------------------------------------------------

// True for a name a client may download: an archive ("<folder>/<name>.zqd")
// of the referenced-archive list, without "..", '\\', ':' or a leading '/'.
bool SV_IsDownloadableName(const char *name);
// Adds the client's next download data (or an error or redirect) to its message.
void SV_AddDownloadBlock(ServerClient *client, MsgBuffer *msg);
// Closes the file, clears the name and frees the block buffers.
void SV_EndDownload(ServerClient *client);
// The download client commands.
void SV_ClientDownload_f(ServerClient *client);
void SV_ClientNextDl_f(ServerClient *client);
void SV_ClientStopDl_f(ServerClient *client);
void SV_ClientDoneDl_f(ServerClient *client);
void SV_ClientRetransDl_f(ServerClient *client);
void SV_WWWDownload(ServerClient *client);

// --- Online game session -----------------------------------------------------------

void SV_UpdateOnlineSession();
void SV_ResetOnlineSession();
bool SV_FetchXpMultiplier(int *flags, int *multiplier);

// --- Game-module services ---------------------------------------------------------

// The game entity of a number, or null while the game has registered none
// (in line: the trace and snapshot walks ask it for every entity they pass).
inline gentity *SV_GentityNum(int number)
{
    if (!svMap.gentities || number < 0)
        return nullptr;
    return reinterpret_cast<gentity *>(reinterpret_cast<uint8_t *>(svMap.gentities) + number * svMap.gentitySize);
}
// The server's view of game entity n (null while the game has registered none).
inline GameEntityHead *SV_EntityHead(int number) { return reinterpret_cast<GameEntityHead *>(SV_GentityNum(number)); }
// Asks ahead for the head of game entity n (its state and its server
// fields), for the walks over every entity that read each one: the
// entities lie far apart and have mostly left the caches since the last
// walk.  A hint only: nothing is read.
inline void SV_PrefetchEntityHead(int number)
{
    if (!svMap.gentities || number < 0 || number >= svMap.numEntities)
        return;
    const char *head = reinterpret_cast<const char *>(svMap.gentities) + number * svMap.gentitySize;
    for (size_t at = 0; at < sizeof(GameEntityHead); at += 64)
        __builtin_prefetch(head + at);
    __builtin_prefetch(head + sizeof(GameEntityHead) - 1);
}
// Game client n's record, or null while the game has registered none.
void *SV_GameClientNum(int number);
// The game module's life for a map: start, restart in place, game type check.
void SV_InitGameProgs(int keepPersistent);
void SV_RestartGameProgs(int keepPersistent);
void SV_InitGameModule(int restart, int keepPersistent);
void SV_ValidateGameType();
int SV_GetInitialSessionTeam();
void SV_SessionTeamChanged(int clientNum, int team);
// Every game entity begins with its networked state, whose first word is the
// entity number.
void SV_SetGentityNumber(gentity *entity, int number);
bool SV_IsGuidBanned(int guid);

// --- Voice relay ----------------------------------------------------------------------

// The voice payload of a "v" packet from a client in the game, and from one
// still connecting or loading.
void SV_ReceiveVoiceFromActive(ServerClient *client, MsgBuffer *msg);
void SV_ReceiveVoiceFromLoading(ServerClient *client, MsgBuffer *msg);

// --- Squads ----------------------------------------------------------------------------

// The squad client commands.
void SV_ClientCreateSquad_f(ServerClient *client);
void SV_ClientJoinSquad_f(ServerClient *client);
void SV_ClientLeaveSquad_f(ServerClient *client);
void SV_ClientInviteToSquad_f(ServerClient *client);
void SV_ClientRecJoinSquad_f(ServerClient *client);
void SV_ClientFollowMe_f(ServerClient *client);
// Forgets the squad invitations a client slot received (the slot is freed).
void Squad_ForgetInvitations(int clientNum);
