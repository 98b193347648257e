// Private to the online glue and its tests.
#pragma once

#include "online/online.h"

#include "network/network.h"

// The machine's name and first IPv4 address, as the C library's host-name
// lookup gives them.  Tests replace the lookup.
struct LiveHostEntry
{
    bool hasName;   // false: no host name could be read
    bool resolved;  // false: the name did not resolve
    bool ipv4;      // the entry's family
    char name[256];
    int32_t aliasCount;
    char aliases[4][256];
    uint8_t firstAddress[4];
};
using LiveHostLookup = void (*)(LiveHostEntry *entry);
void Live_SetHostLookup(LiveHostLookup lookup);  // null: the C library's

// The STUN servers of the online service, America first.
extern const char *const live_stunServers[LIVE_STUN_SERVER_COUNT];

// Back to the state of program start: net start state 2, every handle slot
// free, no advertised address, the advertisement zeroed.
void Live_ResetForTest();

// --- Task polls ---------------------------------------------------------------------------

// Keeps the kit's connection and answers the status of the slot's task (0
// when the slot has none).
int Live_SlotTaskStatus(const LiveTaskSlot *slot);
// Frees the slot and raises the drop error of the format with the kit error
// code and its name ("... %i - '%s'").
[[noreturn]] void Live_RaiseTaskError(LiveTaskSlot *slot, const char *format, int code);

// A poll of the task on the slot at index through the interface get gives:
// 0 while it is pending (the slot kept).  When it is done and the interface
// is there, take(kit, interface, task) reads its result and a kit error
// raises errorFormat.  The slot is then freed; the answer is
// Live_TaskResultFromStatus's.
template <class Take>
int Live_PollSlotTask(int index, qbLobbyInterface *(*get)(), const char *errorFormat, Take take)
{
    LiveTaskSlot *slot = Live_GetTaskSlot(index);
    if (!slot)
        return 2;
    LiveKit *kit = Live_Kit();
    const int status = Live_SlotTaskStatus(slot);
    if (status == LIVE_TASK_STATUS_PENDING)
        return 0;
    int code = QB_NO_ERROR;
    qbLobbyInterface *service = get();
    if (status == LIVE_TASK_STATUS_DONE && service)
    {
        take(kit, service, slot->task);
        code = kit->ErrorCode(service);
        if (code != QB_NO_ERROR)
            Live_RaiseTaskError(slot, errorFormat, code);
    }
    Live_FreeTaskSlot(slot);
    return Live_TaskResultFromStatus(status, code);
}

// --- Player statistics ------------------------------------------------------------------

struct StringTable;

// XXTEA (corrected block TEA) over count >= 2 little-endian words in place,
// 6 + 52 / count rounds.
void Live_XxteaEncrypt(uint32_t *words, int count, const uint32_t key[4]);
void Live_XxteaDecrypt(uint32_t *words, int count, const uint32_t key[4]);

// The file image of the block for the owner at the clock value: magic, clock,
// digest, owner, block, enciphered.
void LiveStorage_EncodeStatsFile(uint8_t *image, const uint8_t *block, const char *owner, uint32_t clock);
// True when the image is a statistics file of that owner; deciphers it in
// place.
bool LiveStorage_DecodeStatsFile(uint8_t *image, const char *expectedOwner);
// True when the file is exactly size bytes long and was read whole.
bool LiveStorage_ReadStatsFile(const char *path, uint8_t *buffer, int size);
// Renames the bad file aside to "<path><clock>.corrupt", writes fresh
// statistics and raises the drop error "PLATFORM_STATSREADERROR".
void LiveStorage_HandleCorruptStats(const char *path);
// stats_backup is set and the file exists.
bool LiveStorage_BackupEnabled(const char *osPath);
// The owner the block was read for.
const char *LiveStorage_StatsOwner();
// The paths of the active profile's main file and backup, relative to
// "players"; false (with a warning) when the profile or owner name would lead
// outside the profile's folder.
bool LiveStorage_BuildStatsPaths(const char *owner, char *mainPath, char *backupPath);

// The statistics dvars: stat_version, stats_version_check, stats_backup.
int LiveStorage_StatVersion();
bool LiveStorage_StatsVersionCheck();
bool LiveStorage_StatsBackup();
void LiveStorage_EmptyStatsOwner();
// LiveStats_RefreshClassNames unless one of the ten class-name dvars holds
// text.
void LiveStats_RefreshClassNamesIfUnset();

// The rank table the rank look-ups read instead of the zones' (null: the
// zones' again).
void Rank_SetTableForTest(const StringTable *table);

void Live_SetNewVersionAvailable();

// --- Session search ------------------------------------------------------------------
constexpr int LIVE_QUERY_JOIN_IN_PROGRESS = 2;
constexpr int LIVE_QUERY_JOIN_IN_PROGRESS_PAGED = 3;
constexpr int LIVE_JOIN_QUERY_MAX_RESULTS = 50;
constexpr int LIVE_PAGED_QUERY_MAX_RESULTS = 900;
constexpr int LIVE_PAGED_RESPAWN_RESULTS = 400;

// The six values of the join-in-progress search, in their serialised order.
enum LiveQueryValue
{
    LIVE_QUERY_GAMETYPE,
    LIVE_QUERY_GAMEMODE,
    LIVE_QUERY_NETCODE_VERSION,
    LIVE_QUERY_MAPPACKS,
    LIVE_QUERY_PLAYLIST_VERSION,
    LIVE_QUERY_SLOTS_NEEDED,
    LIVE_QUERY_VALUE_COUNT
};

struct LiveSearchQueryHead
{
    int32_t queryId;
    int32_t maxResults;
};

struct LiveJoinInProgressQuery
{
    LiveJoinInProgressQuery();
    void Serialize(qbBitBuffer *buffer) const;
    LiveSearchQueryHead head;
    int32_t values[LIVE_QUERY_VALUE_COUNT];
    int32_t performance;  // sent only with query id 2
};

struct LiveJoinInProgressPagedQuery
{
    explicit LiveJoinInProgressPagedQuery(int maxResults = LIVE_PAGED_QUERY_MAX_RESULTS);
    void Serialize(qbBitBuffer *buffer) const;
    LiveSearchQueryHead head;
    uint32_t offset;
    int32_t netcodeVersion;
};

// The advertisement part of a search result, as the session record writes it.
struct LiveSearchResultHead
{
    bool Deserialize(qbBitReader *reader);
    uint8_t hostAddr[LIVE_COMMON_ADDR_SIZE];
    uint64_t sessionId;
    uint8_t sessionKey[LIVE_SECURITY_KEY_SIZE];
    int32_t slotValues[4];
    uint32_t kitValues[2];
};

struct LiveJoinInProgressResult
{
    bool Deserialize(qbBitReader *reader);  // false leaves the values read so far
    LiveSearchResultHead head{};
    int32_t values[MATCHMAKING_VALUE_COUNT] = {};
};

struct LiveJoinInProgressPagedResult
{
    bool Deserialize(qbBitReader *reader);
    LiveSearchResultHead head{};
    int32_t value = 0;
};

void Live_StartFindSessions(LiveTaskSlot *slot, int gameMode, int gametype, int netcodeVersion, int mapPacks,
                            int playlistVersion, int slotsNeededOnTeam, int performance);
void Live_StartFindSessionsPaged(LiveTaskSlot *slot, int netcodeVersion, uint32_t offset,
                                 int maxResults = LIVE_PAGED_QUERY_MAX_RESULTS);
// 0 with no slot; 2 otherwise: the search's results are never read.
int Live_PollSessionFind(LiveTaskSlot *slot, int *resultCount);
// The lobby's periodic step: the invite timer, then the paged search.
void Live_ContinuePagedQuery(int elapsedMs);
// The paged search followed (null: none, and the search is done).
void Live_SetPagedSearchSlot(LiveTaskSlot *slot);

// --- Online profiles -------------------------------------------------------------------
constexpr int LIVE_PROFILE_SHORT_TEXT = 10;
constexpr int LIVE_PROFILE_LONG_TEXT = 36;
constexpr int LIVE_PROFILE_BLOCK = 24;
constexpr int LIVE_MAX_FRIEND_PROFILES = 100;

struct LivePublicProfile
{
    void Serialize(qbBitBuffer *buffer) const;  // the user id is not written
    bool Deserialize(qbBitReader *reader);
    uint64_t userId;
    int32_t value;
    char shortText[LIVE_PROFILE_SHORT_TEXT];
    char longText[LIVE_PROFILE_LONG_TEXT];
    uint8_t block[LIVE_PROFILE_BLOCK];
};

struct LiveFriendProfiles
{
    // Reads a result of count records; more than 100 are cut, with a warning.
    bool Deserialize(qbBitReader *reader, uint32_t count);
    LivePublicProfile entries[LIVE_MAX_FRIEND_PROFILES];
    uint32_t count;
};

enum LiveProfileState
{
    LIVE_PROFILE_UNCHECKED = 0,
    LIVE_PROFILE_CHECKING = 1,
    LIVE_PROFILE_EXISTS = 2,
    LIVE_PROFILE_MISSING = 3,
};

int Live_GetProfileState();
void Live_SetProfileState(int state);
LiveFriendProfiles *Live_GetFriendProfiles();
void Live_ProfileStartExistsCheck(LiveTaskSlot *slot);
int Live_ProfilePollExists(int index);
void Live_ProfileStartCreate(LiveTaskSlot *slot, const LivePublicProfile *profile);
int Live_ProfilePollCreate(int index);
void Live_ProfileStartUpdate(LiveTaskSlot *slot, const LivePublicProfile *profile);
int Live_ProfilePollUpdate(int index);
void Live_ProfileStartGetFriendProfiles(LiveTaskSlot *slot, const uint64_t *userIds, int count);
int Live_ProfilePollFriendProfiles(int index);

// --- Friends and friendship proposals ---------------------------------------------------
constexpr int LIVE_MAX_FRIENDS = 100;
constexpr int LIVE_MAX_PROPOSALS = 100;
constexpr int LIVE_FRIEND_NAME_SIZE = 64;
constexpr int LIVE_JOIN_BLOCK_SIZE = 49;  // session id, host address, session key
constexpr int LIVE_INVITE_TEXT_SIZE = 32;

// What the glue knows of a friend.  An invite's join password is never
// kept: it is not part of what an invite carries.
struct LiveFriend
{
    uint8_t nameIndex;
    uint64_t userId;
    uint8_t marked;
    uint8_t invitePending;
    uint8_t joinBlock[LIVE_JOIN_BLOCK_SIZE];
    uint8_t inviteReceived;
    char inviteText[LIVE_INVITE_TEXT_SIZE];
    uint8_t online;
};

struct LiveProposal
{
    uint64_t userId;
    char name[LIVE_FRIEND_NAME_SIZE];
    uint64_t messageId;  // incoming proposals: the message that carried it
};

// Task kinds of the glue's table.
constexpr int LIVE_TASK_INVITE = 8;
constexpr int LIVE_TASK_PROPOSE = 9;
constexpr int LIVE_TASK_REMOVE_FRIEND = 10;
constexpr int LIVE_TASK_ACCEPT = 11;
constexpr int LIVE_TASK_REJECT = 12;
constexpr int LIVE_TASK_WITHDRAW = 13;
constexpr int LIVE_TASK_GET_PROPOSALS = 14;
constexpr int LIVE_TASK_GET_FRIENDS = 15;
constexpr int LIVE_TASK_GET_MESSAGES = 16;
constexpr int LIVE_TASK_PROFILE_EXISTS = 19;
constexpr int LIVE_TASK_PROFILE_CREATE = 20;
constexpr int LIVE_TASK_PROFILE_UPDATE = 21;
constexpr int LIVE_TASK_FRIEND_PROFILES = 22;
constexpr int LIVE_TASK_KIND_24 = 24;
constexpr int LIVE_TASK_VERSION_CHECK = 25;

// The tables, for the glue and its tests.
LiveFriend *Live_GetFriend(int index);  // null above 99
char *Live_GetFriendName(int nameIndex);
int &Live_FriendCount();
LiveProposal *Live_GetIncomingProposal(int index);
LiveProposal *Live_GetOutgoingProposal(int index);
int &Live_IncomingProposalCount();
int &Live_OutgoingProposalCount();
int &Live_SelectedFriend();

void Live_ClearFriendRecord(int index);
void Live_ClearFriendOnlineFlags();
int Live_GetOnlineFriendCount();
const char *Live_GetOnlineFriendName(int n);
int Live_FindFriendByUserId(uint64_t userId);
int Live_FindFriendByName(const char *name);
int Live_GetMarkedFriendCount();
const char *Live_GetIncomingProposalName(int n);
const char *Live_GetFriendStatusText(int index, int column);
const char *Live_GetProposalStatusText(int index, int column);
void Live_StartGetFriends(LiveTaskSlot *slot);
void Live_StartGetProposals(LiveTaskSlot *slot);
void Live_StartProposeFriendship(LiveTaskSlot *slot, const char *name);
void Live_StartRemoveFriend(LiveTaskSlot *slot, const char *name);
void Live_StartAcceptProposal(LiveTaskSlot *slot, const char *name);
void Live_StartRejectProposal(LiveTaskSlot *slot, const char *name);
void Live_StartWithdrawProposal(LiveTaskSlot *slot, const char *name);
int Live_PollRejectProposal(int index);
int Live_PollWithdrawProposal(int index);
int Live_PollRemoveFriend(int index);
int Live_PollGetProposals(int index);
// The glue's pump over its task table.
void Live_ShowTaskError();

// --- Messages and game invites -------------------------------------------------------------
constexpr const char *LIVE_INVITE_TAG = "invitemp";
constexpr const char *LIVE_INVITE_TEXT = "PLATFORM_GAMEINVITE";
constexpr int LIVE_INVITE_MESSAGE_SIZE = 256;
constexpr int LIVE_INVITE_BATCH = 10;
constexpr int LIVE_INVITE_PERIOD_MS = 3000;
constexpr uint16_t LIVE_INVITE_PORT = 28960;
constexpr int LIVE_MESSAGE_STORE_READ = 255;

// The address part of an invite's join block.
struct LiveInviteAddress
{
    int32_t type;  // 4: IPv4
    uint8_t ip[4];
    uint16_t port;  // network byte order
};

void Live_CopyInviteAddress(uint8_t *destination, const uint8_t *source);
void Live_MakeInviteAddress(const uint8_t *ip, uint8_t *out);
// The current game's join block (all zero: no session).
uint8_t *Live_GetJoinBlock();

void Live_StartGetMessages(qbRemoteTask **task);
int Live_PollGetMessages(int index);
void Live_StartSendPushMessage(LiveTaskSlot *slot, const uint64_t *userIds, int count, const MsgBuffer *message);
int Live_PollSendPushMessage(LiveTaskSlot *slot);
void Live_PollMessages();
// senderId: the sender as the message store names it.
void Live_ReceiveInvite(MsgBuffer *message, uint64_t senderId);
void Live_SendInvites(int tag, int elapsedMs, int periodMs);
int &Live_InviteCountdown();

// --- Online statistics, leaderboards and performance values ---------------------------------
constexpr int LIVE_LEADERBOARD_COLUMNS = 10;
constexpr int LIVE_MAX_PERFORMANCE_WRITE = 192;
constexpr int LIVE_MULTIPLE_STATS_LIMIT = 61440;

enum LiveStatsOperation
{
    LIVE_STATS_WRITE = 1,
    LIVE_STATS_DELETE = 2,
    LIVE_STATS_READ_USERS = 4,
    LIVE_STATS_READ = 5,
    LIVE_STATS_WRITE_MULTIPLE = 10,
};

enum LivePerformanceOperation
{
    LIVE_PERFORMANCE_WRITE = 1,
    LIVE_PERFORMANCE_READ_USERS = 2,
    LIVE_PERFORMANCE_READ = 3,
};

struct LiveLeaderboardRow
{
    void Serialize(qbBitBuffer *buffer) const;
    bool Deserialize(qbBitReader *reader);
    uint64_t userId;
    int64_t score;
    int32_t columns[LIVE_LEADERBOARD_COLUMNS];
};

// A leaderboard read's result: room for one row.
struct LiveLeaderboardResult
{
    bool Deserialize(qbBitReader *reader, uint32_t count);
    LiveLeaderboardRow row;
    uint32_t rowsRead;
    uint32_t total;
};

struct LivePerformanceEntry
{
    uint64_t userId;
    int32_t value;
};

// Passed to the kit in the order word 2, word 0, word 1.
struct LivePerformanceWrite
{
    uint32_t words[3];
};

void Live_StartWriteStats(LiveTaskSlot *slot, const LiveLeaderboardRow *row, int board);
void Live_StartReadStatsAroundUser(LiveTaskSlot *slot, int board, uint64_t userId, int count);
void Live_StartReadStatsByUsers(LiveTaskSlot *slot, int board, const uint64_t *userIds, int count);
void Live_StartDeleteStats(LiveTaskSlot *slot, int board);
void Live_StartReadPerformanceValue(LiveTaskSlot *slot, uint32_t key);
void Live_StartReadPerformanceValues(LiveTaskSlot *slot, const uint64_t *userIds, int count, uint32_t key);
void Live_StartWritePerformanceValues(LiveTaskSlot *slot, const LivePerformanceWrite *entries, int count, uint32_t key);
void Live_StartReadStatsByRank(qbRemoteTask **task, int board, int rank, int count);
int Live_StartWriteMultipleStats(LiveTaskSlot *slot, const LiveLeaderboardRow *rows, int count);
int Live_PollWriteStats(LiveTaskSlot *slot);
int Live_PollWriteMultipleStats(LiveTaskSlot *slot);
int Live_PollDeleteStats(LiveTaskSlot *slot);
// Reads into the LiveLeaderboardResult that the slot's user value names
// (see Live_ResultHandle).
int Live_PollReadStats(LiveTaskSlot *slot);
int Live_PollWritePerformance(LiveTaskSlot *slot);
int Live_ReadPerformanceValue(LiveTaskSlot *slot, LivePerformanceEntry *entries, int *count);
int Live_ReadPerformanceValueOrDefault(LiveTaskSlot *slot, int32_t *value);
// A slot's user value for a leaderboard result, and back.
uint32_t Live_ResultHandle(LiveLeaderboardResult *result);
LiveLeaderboardResult *Live_ResultFromHandle(uint32_t handle);

// --- Map-play counts ------------------------------------------------------------------------
constexpr int LIVE_IMP_MAP_COUNT = 42;
constexpr int LIVE_IMP_BOARD_MAPS = 38;  // maps counted in the leaderboards
constexpr int LIVE_IMP_BOARDS = 4;
constexpr int LIVE_IMP_FILE_COUNTERS = 4;
constexpr const char *LIVE_IMP_FILE = "impcount";

enum LiveImpTaskKind
{
    LIVE_IMP_WRITE_BOARD = 0,
    LIVE_IMP_READ_BOARD = 1,
    LIVE_IMP_UPDATE_FILE = 2,
    LIVE_IMP_FETCH_FILE = 3,
    LIVE_IMP_CREATE_FILE = 4,
};

extern const char *const live_impMapNames[LIVE_IMP_MAP_COUNT];

void Live_ImpCountReset();
void Live_ImpCountClearTasks();
void Live_ImpCountStartRead();
void Live_ImpCountStartCreate();
void Live_ImpCountIncrement(const char *mapName);
void Live_ImpCountUpdate();
void Live_ImpCountPump();
LiveLeaderboardResult *Live_ImpCountBoard(int n);
int32_t *Live_ImpCountCounters();
LiveFetchRecord *Live_ImpCountRecord();
bool Live_ImpCountReady();
LiveTaskSlot *Live_ImpCountSlots();
