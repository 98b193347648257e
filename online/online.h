// Online services and statistics, as the engine core and the server reach
// them.
#pragma once

#include "universal/base.h"

void Live_ClearFriendTables();
void Live_ImpCountInit();

// --- The online-services kit ---------------------------------------------------------
// Everything the glue asks of the online services goes through one kit
// interface.  The closed Volantis kit is not part of this program: the
// running server uses the local kit (online/live_localkit.cpp), which
// answers on this machine alone, and tests install a scripted kit.

struct qbRemoteTask;      // an asynchronous operation of the kit
struct qbAddrHandle;      // a peer reached through the kit's socket router
struct qbLobbyInterface;  // one of the lobby service's interfaces

enum LiveLobbyInterface
{
    LIVE_LOBBY_MATCHMAKING,
    LIVE_LOBBY_STORAGE,
    LIVE_LOBBY_FRIENDS,
    LIVE_LOBBY_MESSAGING,
    LIVE_LOBBY_STATS,
    LIVE_LOBBY_PERFORMANCE,
    LIVE_LOBBY_PROFILES,
    LIVE_LOBBY_TITLE_UTILITIES,
    LIVE_LOBBY_KEY_ARCHIVE,
};

// Remote task statuses.
constexpr int LIVE_TASK_STATUS_PENDING = 1;
constexpr int LIVE_TASK_STATUS_DONE = 2;
constexpr int LIVE_TASK_STATUS_FAILED = 3;  // any other value fails as well

// Network layer statuses (start errors are -1 to -3).
constexpr int LIVE_NET_STATUS_STOPPED = 0;
constexpr int LIVE_NET_STATUS_STARTING = 1;
constexpr int LIVE_NET_STATUS_STARTED = 2;

// Route statuses of the socket router.
constexpr int LIVE_ROUTE_CONNECTING = 1;
constexpr int LIVE_ROUTE_CONNECTED = 2;
constexpr int LIVE_ROUTE_CLOSED = 3;
constexpr int LIVE_ROUTER_READY = 1;

// Kit error codes the glue itself looks at.
constexpr int QB_NO_ERROR = 0;
constexpr int QB_SERVICE_NOT_AVAILABLE = 108;
constexpr int QB_NO_FILE = 1000;

constexpr int LIVE_COMMON_ADDR_SIZE = 25;  // a common address, serialised
constexpr int LIVE_SECURITY_ID_SIZE = 8;
constexpr int LIVE_SECURITY_KEY_SIZE = 16;
constexpr int LIVE_MAX_LOCAL_ADDRESSES = 4;
constexpr int LIVE_STUN_SERVER_COUNT = 2;
constexpr uint16_t LIVE_DEFAULT_GAME_PORT = 3074;

// An IPv4 address with its port (host byte order).
struct LiveNetAddr
{
    uint8_t ip[4];
    uint16_t port;
};

// The kit's common address: how a machine is reached, locally and from the
// internet.
struct LiveCommonAddr
{
    LiveNetAddr local;
    LiveNetAddr publicAddr;
    uint8_t valid;
};

struct LiveNetStartParams
{
    bool startFlag;
    uint16_t gamePort;
    int32_t localAddressCount;
    LiveNetAddr localAddresses[LIVE_MAX_LOCAL_ADDRESSES];
    const char *stunServers[LIVE_STUN_SERVER_COUNT];
    float settings[2];
};

struct qbSessionCreateResult
{
    uint64_t sessionId;
    uint8_t sessionKey[LIVE_SECURITY_KEY_SIZE];
};

constexpr int LIVE_STORAGE_MAX_LISTED = 100;
constexpr int LIVE_STORAGE_MAX_FILE = 4096;

struct qbListFilesResult
{
    int32_t fileCount;
    uint64_t fileIds[LIVE_STORAGE_MAX_LISTED];
    char fileNames[LIVE_STORAGE_MAX_LISTED][64];
};

struct qbGetFileResult
{
    int32_t size;
    uint8_t data[LIVE_STORAGE_MAX_FILE];
};

// The kit's typed bit buffer as the game's records write into it: each value
// is its type byte and then its bits, least significant first.
constexpr int QB_TYPE_INT32 = 7;
constexpr int QB_TYPE_UINT32 = 8;
constexpr int QB_TYPE_INT64 = 9;
constexpr int QB_TYPE_UINT64 = 10;
constexpr int QB_TYPE_STRING = 16;
constexpr int QB_TYPE_BLOB = 19;
constexpr int LIVE_BIT_BUFFER_SIZE = 16384;

struct qbBitBuffer
{
    uint8_t data[LIVE_BIT_BUFFER_SIZE];
    int32_t bitCount;
    uint8_t overflowed;
};
void qbBitBuffer_WriteBits(qbBitBuffer *buffer, uint32_t value, int bits);
void qbBitBuffer_WriteInt32(qbBitBuffer *buffer, int32_t value);
void qbBitBuffer_WriteUInt32(qbBitBuffer *buffer, uint32_t value);
void qbBitBuffer_WriteBlob(qbBitBuffer *buffer, const void *data, int length);
void qbBitBuffer_WriteInt64(qbBitBuffer *buffer, int64_t value);
void qbBitBuffer_WriteUInt64(qbBitBuffer *buffer, uint64_t value);
// The characters up to the first zero (at most size), then one zero byte.
void qbBitBuffer_WriteString(qbBitBuffer *buffer, const char *text, int size);

// Reads a bit buffer back in the order it was written.  Every read checks
// the value's type byte; a wrong type or the end of the written bits fails
// the read (and every later one).
struct qbBitReader
{
    const qbBitBuffer *buffer;
    int32_t bit;
    bool failed;
};
void qbBitReader_Init(qbBitReader *reader, const qbBitBuffer *buffer);
bool qbBitReader_ReadInt32(qbBitReader *reader, int32_t *value);
bool qbBitReader_ReadUInt32(qbBitReader *reader, uint32_t *value);
bool qbBitReader_ReadInt64(qbBitReader *reader, int64_t *value);
bool qbBitReader_ReadUInt64(qbBitReader *reader, uint64_t *value);
// A text longer than the field is read to its end and stored cut (last byte
// zero), with a warning.
bool qbBitReader_ReadString(qbBitReader *reader, char *buffer, int size);
// A block longer than the field fills it and is skipped to its end, with a
// warning.
bool qbBitReader_ReadBlob(qbBitReader *reader, void *buffer, int size);

// Results of the lobby services beyond the session.
struct qbUploadFileResult
{
    uint64_t fileId;
};

struct qbProfileExistsResult
{
    uint8_t exists;
};

constexpr int LIVE_KIT_MAX_ENTRIES = 256;  // entries a list result can carry

struct qbProposalEntry
{
    uint64_t userId;
    char name[64];
};

struct qbProposalListResult
{
    uint32_t count;
    qbProposalEntry entries[LIVE_KIT_MAX_ENTRIES];
};

struct qbPerformanceValue
{
    uint64_t userId;
    int32_t value;
};

struct qbPerformanceResult
{
    uint32_t count;
    qbPerformanceValue values[LIVE_KIT_MAX_ENTRIES];
};

// A result made of the game's own records: how many the service sent, and
// their serialised form, which the game's result record reads.
struct qbRecordsResult
{
    uint32_t count;
    qbBitBuffer records;
};

// One message of the user's message store.
struct qbMessageHeader
{
    int32_t type;
    uint64_t messageId;
    uint64_t senderId;
    char senderName[64];
    const uint8_t *payload;
    int32_t payloadSize;
};

enum LiveFriendOperation
{
    LIVE_FRIENDS_GET_LIST,
    LIVE_FRIENDS_GET_PROPOSALS,
    LIVE_FRIENDS_PROPOSE,
    LIVE_FRIENDS_REMOVE,
    LIVE_FRIENDS_ACCEPT,
    LIVE_FRIENDS_REJECT,
    LIVE_FRIENDS_WITHDRAW,
};

struct MatchMakingInfo;

class LiveKit
{
public:
    virtual ~LiveKit() = default;

    // Core and the platform's online connection.
    virtual bool CoreInit(bool defaultMemory) = 0;
    virtual void SubscribeLog(const char *channel) = 0;
    virtual void KeepConnection() = 0;
    virtual void RenewConnection() = 0;
    // True once after the connection was renewed.
    virtual bool TakeConnectionRenewed() = 0;

    // Lobby service: an interface, or null while the lobby is not connected.
    virtual qbLobbyInterface *GetLobbyInterface(LiveLobbyInterface which) = 0;
    virtual int TaskStatus(qbRemoteTask *task) = 0;
    virtual void ReleaseTask(qbRemoteTask *task) = 0;
    // The kit error code of the last result read through the interface.
    virtual int ErrorCode(qbLobbyInterface *service) = 0;
    // The task's result (null result: none to fill); false when unreadable.
    virtual bool GetTaskResult(qbLobbyInterface *service, qbRemoteTask *task, void *result) = 0;
    virtual qbRemoteTask *CreateSession(qbLobbyInterface *matchMaking, MatchMakingInfo *info) = 0;
    virtual qbRemoteTask *UpdateSession(qbLobbyInterface *matchMaking, MatchMakingInfo *info) = 0;
    virtual qbRemoteTask *DeleteSession(qbLobbyInterface *matchMaking, uint64_t sessionId) = 0;
    virtual qbRemoteTask *ListFilesByName(qbLobbyInterface *storage, int start, int count, const char *name) = 0;
    virtual qbRemoteTask *GetFile(qbLobbyInterface *storage, uint64_t fileId) = 0;
    // A get-file task's file, or the first file of a listing with its
    // contents; false when unreadable.
    virtual bool GetFileResult(qbLobbyInterface *storage, qbRemoteTask *task, qbGetFileResult *file) = 0;
    // The game's search record, serialised.
    virtual qbRemoteTask *FindSessions(qbLobbyInterface *matchMaking, const qbBitBuffer &query) = 0;
    virtual qbRemoteTask *ListFilesByOwner(qbLobbyInterface *storage, int start, int count, uint64_t owner) = 0;
    // Result: qbUploadFileResult.
    virtual qbRemoteTask *UploadFile(qbLobbyInterface *storage, const char *name, const void *data, int size) = 0;
    virtual qbRemoteTask *UpdateFile(qbLobbyInterface *storage, uint64_t fileId, const void *data, int size) = 0;

    // Profiles; profile records serialised.  Existence: qbProfileExistsResult;
    // public profiles: qbRecordsResult.
    virtual qbRemoteTask *ProfileExists(qbLobbyInterface *profiles, uint64_t userId) = 0;
    virtual qbRemoteTask *CreateProfile(qbLobbyInterface *profiles, const qbBitBuffer &profile) = 0;
    virtual qbRemoteTask *UpdateProfile(qbLobbyInterface *profiles, const qbBitBuffer &profile) = 0;
    virtual qbRemoteTask *GetPublicProfiles(qbLobbyInterface *profiles, const uint64_t *userIds, int count) = 0;

    // Friends: the user id the service keeps for a user name (0: unknown),
    // and the friend operations on one user (the two list reads ignore it;
    // the proposal list answers a qbProposalListResult).
    virtual uint64_t UserIdFromName(const char *name) = 0;
    virtual qbRemoteTask *FriendOperation(qbLobbyInterface *friends, LiveFriendOperation operation,
                                          uint64_t userId) = 0;

    // Messaging: the store is read by a task; once read, its messages are
    // there to walk and delete.
    virtual qbRemoteTask *GetMessages(qbLobbyInterface *messaging, int start, int count) = 0;
    virtual int MessageCount(qbLobbyInterface *messaging) = 0;
    virtual bool GetMessage(qbLobbyInterface *messaging, int index, qbMessageHeader *header) = 0;
    virtual void DeleteMessage(qbLobbyInterface *messaging, uint64_t messageId) = 0;
    virtual qbRemoteTask *SendPushMessage(qbLobbyInterface *messaging, const uint64_t *userIds, int count,
                                          const void *data, int size) = 0;

    // Leaderboards and performance values: a numbered operation with its
    // arguments serialised.  Reads answer a qbRecordsResult (rows) or a
    // qbPerformanceResult.
    virtual qbRemoteTask *StatsOperation(qbLobbyInterface *stats, int operation, const qbBitBuffer &arguments) = 0;
    virtual qbRemoteTask *PerformanceOperation(qbLobbyInterface *performance, int operation,
                                               const qbBitBuffer &arguments) = 0;

    // Network layer.
    virtual bool NetCreate() = 0;  // false: the layer object cannot be made
    virtual int NetStatus() = 0;
    virtual LiveNetStartParams DefaultStartParams() = 0;
    virtual bool NetStart(const LiveNetStartParams &params) = 0;
    virtual void NetPump() = 0;
    virtual void NetStop() = 0;
    virtual bool LocalCommonAddress(LiveCommonAddr *address) = 0;
    // An address as text, "a.b.c.d[:port]", and back; both kits speak the
    // same dotted form.
    virtual bool ParseAddress(const char *text, LiveNetAddr *address);
    virtual void AddressText(const LiveNetAddr &address, char *buffer, int size);
    virtual void SerializeCommonAddr(const LiveCommonAddr &address, uint8_t *out) = 0;
    // Reads a serialised common address (relative to the local one).
    virtual bool CommonAddrFromSerialized(const uint8_t *bytes, int length, const LiveCommonAddr &local,
                                          LiveCommonAddr *address) = 0;

    // Socket router, address map and security key map.
    virtual bool HasSocketRouter() = 0;
    virtual int RouterState() = 0;
    virtual void RouterPump() = 0;
    virtual int RouteStatus(qbAddrHandle *handle) = 0;
    virtual int RouterSend(qbAddrHandle *handle, const void *data, int length) = 0;
    virtual void RouterConnect(qbAddrHandle *handle) = 0;
    // Receives into the buffer; the sender's handle (a new reference) or null.
    virtual int RouterReceive(void *buffer, int size, qbAddrHandle **from) = 0;
    virtual qbAddrHandle *AddRefHandle(qbAddrHandle *handle) = 0;
    virtual void ReleaseHandle(qbAddrHandle *handle) = 0;
    virtual bool HandlesEqual(qbAddrHandle *a, qbAddrHandle *b) = 0;
    virtual void HandleText(qbAddrHandle *handle, char *buffer, int size) = 0;
    virtual bool HandleCommonAddr(qbAddrHandle *handle, LiveCommonAddr *address) = 0;
    virtual void HandleSecurityId(qbAddrHandle *handle, uint8_t *id) = 0;
    virtual void UnregisterAddr(qbAddrHandle *handle) = 0;
    // The address map's handle (a new reference) for an address and id.
    virtual qbAddrHandle *HandleForAddress(const LiveCommonAddr &address, const uint8_t *securityId) = 0;
    virtual void ClearAddressMap() = 0;
    virtual bool HasSecurityKeyMap() = 0;
    virtual bool RegisterKey(const uint8_t *id, const uint8_t *key) = 0;
    virtual bool InitKey(uint8_t *id, uint8_t *key) = 0;
};

// The kit in use; the local kit unless another was installed.
LiveKit *Live_Kit();
// Installs a kit (null: the local kit again).
void Live_SetKit(LiveKit *kit);

// --- Start-up and task slots ----------------------------------------------------------
void Live_Init();
void Live_RegisterDvars();

constexpr int LIVE_TASK_SLOT_COUNT = 32;

// One asynchronous operation in flight.
struct LiveTaskSlot
{
    qbRemoteTask *task;  // null while idle
    int32_t kind;
    uint8_t inUse;
    uint8_t tag;
    uint8_t pad[2];
    uint32_t userValue;  // the caller's; allocation keeps it, freeing zeroes it
};
static_assert(sizeof(LiveTaskSlot) == 16);

// Task kinds the server gives.
constexpr int LIVE_TASK_SESSION_CREATE = 2;
constexpr int LIVE_TASK_SESSION_UPDATE = 4;

// Takes the first free slot of a 32-slot table; null when all are taken.
LiveTaskSlot *Live_AllocTaskSlot(LiveTaskSlot *table, int tag, int kind);
// Releases the slot's remote task and zeroes the slot; null is accepted.
void Live_FreeTaskSlot(LiveTaskSlot *slot);
void Live_FreeAllTaskSlots(LiveTaskSlot *table);
void Live_ClearTaskSlots();
void Live_ClearQueryTaskSlots();
// A slot of the glue's table; null above 31.
LiveTaskSlot *Live_GetTaskSlot(int index);
// 0 pending, 1 done, 2 failed.
int Live_TaskResultFromStatus(int status, int errorCode);
// Raises the drop error "vx connection error %d".
[[noreturn]] void Live_RaiseConnectionError(int number);
// Copies the kit error code's name; answers the name's length.
int Live_GetLobbyErrorText(int code, char *buffer, int size);
int Live_FormatString(char *buffer, int size, const char *format, ...) ATTR_PRINTF(3, 4);

// The 64-bit online user id of the local user: 0 on a dedicated server.
uint64_t Live_GetUserId();
// The id kept for a client in an array of 24-byte records (valid byte, then
// the id at bytes 4..11); 0 when the record is not valid.
uint64_t Live_GetClientUserId(const void *records, int clientNum);
// The session's per-client records (64 of 24 bytes) for Live_GetClientUserId;
// none is valid on a dedicated server, whose players are not online users.
const void *Live_GetSessionClients();
int64_t Live_GetWallClockSeconds();
int Live_GetUserName(int controller, char *buffer, int size);
int Live_GetLocalUserIdOrTime(int controller, uint64_t *out);
void Live_EmptyHook();

qbLobbyInterface *Live_GetMatchMaking();
qbLobbyInterface *Live_GetStorage();
qbLobbyInterface *Live_GetFriends();
qbLobbyInterface *Live_GetMessaging();
qbLobbyInterface *Live_GetStats();
qbLobbyInterface *Live_GetPerformance();
qbLobbyInterface *Live_GetProfiles();
qbLobbyInterface *Live_GetTitleUtilities();
qbLobbyInterface *Live_GetKeyArchive();
// The local common address once the network layer has started; false when
// it did not start (the wait is bounded by LIVE_NET_WAIT_MS).
bool Live_GetLocalCommonAddress(LiveCommonAddr *address);
constexpr int LIVE_NET_WAIT_MS = 5000;

// --- Network start, address handles, routed packets ------------------------------------
enum LiveNetStartState
{
    LIVE_NETSTART_FAILED = 0,
    LIVE_NETSTART_NO_LAYER = 1,
    LIVE_NETSTART_NEVER = 2,
    LIVE_NETSTART_LAN = 3,
    LIVE_NETSTART_LAN_READY = 4,
    LIVE_NETSTART_ONLINE = 5,
    LIVE_NETSTART_ONLINE_READY = 6,
};

void Live_NetStart(bool flag);
void Live_NetStop();
int Live_NetStartState();
// Pumps the network layer while the start state is 5, at most limitMs
// milliseconds; false (with a warning) when the limit ended the wait.
bool Live_WaitForNetStart(int limitMs);
constexpr int LIVE_NET_START_WAIT_MS = 10000;
void vxNetPump();
void vxCheckConnections();

constexpr int LIVE_ADDRESS_HANDLE_COUNT = 164;
constexpr int LIVE_LOOPBACK_HANDLE = 164;

bool Live_RegisterAddressHandle(qbAddrHandle *handle, const uint8_t *securityId, int *slotIndex, bool *isNew);
void Live_UnregisterAddressHandle(qbAddrHandle *handle);
void Live_UnregisterAllAddressHandles();
bool Live_AddressHandleToText(int slotIndex, char *buffer, int size);
struct NetEndpoint;
// The common address behind the endpoint's handle (the local one for the
// loopback handle) in its serialised form: true when it was written into the
// buffer (size at least LIVE_COMMON_ADDR_SIZE), its record into address when
// given.  Nothing on this server calls it.
bool Live_SerializeAddressHandle(const NetEndpoint *endpoint, uint8_t *buffer, int size, LiveCommonAddr *address);
// Zeroes the buffer, then writes the public address of a serialised common
// address as text when the length holds one and a local common address
// exists.  Nothing on this server calls it.
void Live_AddressToText(const uint8_t *serialized, int length, char *buffer, int size);
bool Live_InitSecurityKey(uint8_t *id, uint8_t *key);
bool Live_RegisterSecurityKey(const uint8_t *id, const uint8_t *key);

struct NetEndpoint;
// A new reference to the handle the endpoint names, or null.
qbAddrHandle *Live_GetAddressHandle(const NetEndpoint *endpoint);

constexpr int LIVE_MAX_ROUTED_PACKET = 1262;
// The router's send result, -1 while connecting, -6 when too long.
int Live_SendPacket(int length, const void *data, const NetEndpoint *endpoint);
// The packet's length, 0 (sender not registered), a router error, or -9.
int Live_ReceivePacket(NetEndpoint *from, void *buffer, int size);
// Opens (or reopens) a route to a peer given by its serialised common
// address; fills the endpoint.  False when the address cannot be read.
bool Live_ConnectAddressHandle(NetEndpoint *endpoint, const uint8_t *serializedAddress, const uint8_t *securityId);
// 0 connecting, 1 connected, 2 closed or unknown.
int Live_GetRouteState(int slotIndex);
// Sets an IPv4 endpoint's address from its handle (127.0.0.1 for loopback).
void Live_RefreshEndpointAddress(NetEndpoint *endpoint);

// --- The online game session ------------------------------------------------------------
constexpr int MATCHMAKING_VALUE_COUNT = 9;
constexpr int MATCHMAKING_VALUE_NETCODE_VERSION = 4;

// The session advertisement.
struct MatchMakingInfo
{
    // The kit's part.
    LiveCommonAddr hostAddr;
    uint64_t sessionId;
    uint8_t sessionKey[LIVE_SECURITY_KEY_SIZE];
    uint8_t slotValues[4];  // the four one-byte values, in setter order
    uint32_t kitValues[2];
    // The game's part.
    int32_t values[MATCHMAKING_VALUE_COUNT];
    uint8_t updatePending;
    uint8_t sessionCreated;
    uint8_t pad[2];
    uint32_t elapsed;
};

// The one advertisement of the process.
MatchMakingInfo *Live_GetMatchMakingInfo();
void MatchMakingInfo_SetNetcodeVersion(MatchMakingInfo *info, int version);
// Index 0..3 in the order the kit's setters take them.
void MatchMakingInfo_SetSlotValue(MatchMakingInfo *info, int index, int value);
void MatchMakingInfo_SetUpdatePending(MatchMakingInfo *info, bool pending);
void MatchMakingInfo_SetSessionCreated(MatchMakingInfo *info, bool created);
void MatchMakingInfo_Serialize(MatchMakingInfo *info, qbBitBuffer *buffer);
// Adds the elapsed time; true when an update is due.
bool MatchMakingInfo_UpdateDue(MatchMakingInfo *info, uint32_t elapsed, uint32_t minimum, uint32_t maximum);
// The advertised address (invalid until a creation chose one).
const LiveCommonAddr &Live_GetAdvertisedAddress();
void Live_ReleaseAdvertisedAddress();

void Live_StartSessionCreate(LiveTaskSlot *slot, MatchMakingInfo *info);
int Live_PollSessionCreate(LiveTaskSlot *slot);
void Live_StartSessionUpdate(LiveTaskSlot *slot, MatchMakingInfo *info);
int Live_PollSessionUpdate(LiveTaskSlot *slot);
void Live_StartSessionDelete(LiveTaskSlot *slot, uint64_t sessionId);
int Live_PollSessionDelete(LiveTaskSlot *slot);

// --- Player statistics ------------------------------------------------------------------
// One 8,192-byte block per player profile and mod folder: a CRC-32 of the
// rest in bytes 0..3, byte statistics 0..1,999 at bytes 4..2,003, 32-bit
// statistics 2,000..3,497 at 2,004 + 4 (n - 2,000).  On disk it is
// "players/profiles/<profile>/[<mod>/]mpdata" (12,312 bytes, enciphered and
// signed) with one backup "mpdatabk0000" beside it.

constexpr int LIVE_STATS_BLOCK_SIZE = 8192;
constexpr int LIVE_STATS_FILE_SIZE = 12312;
constexpr int LIVE_STATS_BYTE_STAT_COUNT = 2000;  // statistics 0..1,999 are bytes
constexpr int LIVE_STATS_LAST_INDEX = 3497;       // the last 32-bit statistic
constexpr int LIVE_STAT_VERSION_INDEX = 299;
constexpr int LIVE_STAT_EXPERIENCE = 2301;
constexpr int LIVE_STAT_PRESTIGE = 2326;

// Milliseconds since program start plus 300,000; the first call fixes the base.
uint32_t LiveStorage_GetStatsClock();
// Zeroes the block; not obtained, not dirty.
void LiveStorage_ClearStatsBuffer();
// Declares stat_version, stats_version_check and stats_backup, registers
// statGet, uploadStats, readStats and prestigeReset, and empties the block
// and its owner.
void LiveStorage_RegisterCommands();
// Reads the block of the owner (the mod folder; null or "" for the base game).
void LiveStorage_ReadStats(const char *owner);
// LiveStorage_ReadStats for fs_game, then the class names when none is set.
void LiveStorage_ReadStatsAndClasses(int controller);
void LiveStorage_ReadStatsForProfileChange();
// Writes the block when it is obtained and dirty.
void LiveStorage_WriteStats();
// A fresh block with the default classes, written at once.
void LiveStorage_ZeroStats();
// A fresh block with the default classes, not written.
void LiveStorage_ResetStats();

// 0 before statistics are obtained and for indices outside 0..3,497.
int LiveStorage_GetStat(int index);
int LiveStorage_GetStatRaw(int index);
// Refused with a "client" channel message before statistics are obtained;
// indices outside 0..3,497 are ignored; a byte statistic above 255 is an
// error.  The block turns dirty when the stored value changes.
void LiveStorage_SetStat(int index, int value);
// As LiveStorage_SetStat, but marks the block dirty whenever the value
// differs from the current one.
void LiveStorage_SetStatIfChanged(int index, int value);
// Statistics named in "mp/playerStatsTable.csv".
enum LiveStatName
{
    LIVE_STAT_NAME_RANKXP,
    LIVE_STAT_NAME_PLEVEL,
    LIVE_STAT_NAME_BLOB_REV_NUM,
    LIVE_STAT_NAME_WEBTOKEN_1,
    LIVE_STAT_NAME_COUNT,
};
int LiveStorage_GetStatByName(int name, int offset);
void LiveStorage_SetStatByName(int name, int value, int offset);
uint8_t *LiveStorage_GetStatsBlock();
bool LiveStorage_StatsObtained();
bool LiveStorage_StatsDirty();
void LiveStorage_SetStatsDirty();
void LiveStorage_ClearStatsDirty();

// --- Create-a-class statistics ----------------------------------------------------------

struct LiveClassItem
{
    int16_t item;
    int16_t rank;  // the lowest rank (from 0) that may choose it
    int32_t type;  // slot bits the item fits
};
// The item's row, or null.
const LiveClassItem *LiveStats_FindClassItem(int item);
// Checks a client's request to set a statistic (drop error when refused);
// stores nothing.
void LiveStats_SetClientStat(int index, int value);
// Checks one create-a-class choice (drop error when refused) and answers the
// item's type (0 for unchecked slots).
int LiveStats_SetClassStat(int index, int item);
void LiveStats_RefreshClassNames();
void LiveStats_ResetDefaultClass1();
void LiveStats_ResetDefaultClasses();  // class 2
void LiveStats_ResetDefaultClass3();
void LiveStats_ResetDefaultClass4();
void LiveStats_ResetDefaultClass5();
void LiveStats_ResetCounters();
void LiveStats_ResetAll();
// The console command.
void LiveStats_PrestigeReset_f();

// --- Rank table ("mp/rankTable.csv") ----------------------------------------------------
int Rank_FindRankForXp(int experience);
const char *Rank_GetTableValue(int rankId, int column);

// --- Remote storage files and the version check ---------------------------------------
// A file looked for by name: listed first, then fetched by its id.
struct LiveFetchRecord
{
    const char *name;
    int32_t stage;  // 1 listing, 2 fetching by id
    int32_t errorCode;
    uint64_t fileId;
    int32_t size;      // bytes of the file fetched (may exceed the capacity)
    int32_t capacity;  // bytes the buffer holds
    uint8_t *buffer;
};

constexpr int LIVE_FETCH_LISTING = 1;
constexpr int LIVE_FETCH_BY_ID = 2;
constexpr int LIVE_STORAGE_LIST_COUNT = 100;
constexpr const char *LIVE_VERSION_FILE = "qel5ver";
constexpr int LIVE_VERSION_TEXT_SIZE = 8;

void Live_StartCreateFile(LiveTaskSlot *slot, const char *name, const void *data, int size);
int Live_PollCreateFile(LiveTaskSlot *slot, uint64_t *fileId);
void Live_StartUpdateFile(LiveTaskSlot *slot, uint64_t fileId, const void *data, int size);
int Live_PollUpdateFile(LiveTaskSlot *slot);
void Live_StartListFiles(LiveTaskSlot *slot);
void Live_StartFetchFile(LiveTaskSlot *slot, LiveFetchRecord *record);
void Live_StartFetchOwnFile(LiveTaskSlot *slot, LiveFetchRecord *record);
void Live_StartGetFileById(LiveTaskSlot *slot, LiveFetchRecord *record);
int Live_PollListFiles(LiveTaskSlot *slot, LiveFetchRecord *record);
int Live_PollGetFileById(LiveTaskSlot *slot, LiveFetchRecord *record);
int Live_PollFetchFile(LiveTaskSlot *slot, LiveFetchRecord *record);
int Live_PollTaskStatus(qbRemoteTask *task);
void Live_StartVersionCheck(qbRemoteTask **task);
// index: a slot of the glue's table.
int Live_PollVersionCheck(int index);
// The local version text, "1.7.<build>".
void Live_GetLocalVersionText(char *buffer, int size);
