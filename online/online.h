// Online services and statistics, as the engine core and the server reach
// them.
#pragma once

#include "universal/base.h"

void Live_ClearFriendTables();
void Live_ImpCountInit();
void Live_Init();
void LiveStorage_ClearStatsBuffer();
int64_t LiveStorage_GetStatsClock();
void LiveStorage_ReadStatsAndClasses(int controller);
void LiveStorage_RegisterCommands();

// --- Online game session -----------------------------------------------------------
// The online game session: task slots, the matchmaking advertisement and the
// session operations a dedicated internet server drives from its frame.
//
// The Volantis kit that normally carries these operations is not part of
// this program.  In its place runs a local session service: the network
// layer starts at once, a session is created and updated by the next poll,
// and storage is not connected.  The server's own driving sequence (create
// once, refresh, back off, recreate) runs unchanged on top of it, and tests
// script the service's answers (how tasks end, the files in storage).

// Task kinds the server gives.
constexpr int LIVE_TASK_SESSION_CREATE = 2;
constexpr int LIVE_TASK_SESSION_UPDATE = 4;
constexpr int LIVE_TASK_SLOT_COUNT = 32;

// What a remote task reports.
constexpr int LIVE_TASK_STATUS_PENDING = 1;
constexpr int LIVE_TASK_STATUS_DONE = 2;
constexpr int LIVE_TASK_STATUS_FAILED = 3;

// An asynchronous operation of the online service.
struct LiveRemoteTask
{
    int32_t kind;
    int32_t status;  // LIVE_TASK_STATUS_*
    uint8_t inUse;
    // The task's state as the kit reports it: 1 pending, 2 done, other failed.
    int getStatus() const;
};
using qbRemoteTask = LiveRemoteTask;

// One asynchronous operation in flight.
struct LiveTaskSlot
{
    LiveRemoteTask *task;  // null while idle
    int32_t kind;
    uint8_t inUse;
    uint8_t tag;
    uint8_t pad[2];
    uint32_t userValue;
};
static_assert(sizeof(LiveTaskSlot) == 16);

// The session advertisement.
struct MatchMakingInfo
{
    uint64_t sessionId;
    uint8_t sessionKey[16];
    uint8_t slotValues[4];  // the four one-byte values, in setter order
    int32_t values[9];      // value 4 is the netcode version
    uint8_t updatePending;
    uint8_t sessionCreated;
    uint8_t pad[2];
};

constexpr int MATCHMAKING_VALUE_NETCODE_VERSION = 4;

// The one advertisement of the process.
MatchMakingInfo *Live_GetMatchMakingInfo();
void MatchMakingInfo_SetNetcodeVersion(MatchMakingInfo *info, int version);
// Index 0..3 in the order the kit's setters take them.
void MatchMakingInfo_SetSlotValue(MatchMakingInfo *info, int index, int value);
void MatchMakingInfo_SetUpdatePending(MatchMakingInfo *info, bool pending);
void MatchMakingInfo_SetSessionCreated(MatchMakingInfo *info, bool created);

// Takes the first free slot of a 32-slot table; null when all are taken.
LiveTaskSlot *Live_AllocTaskSlot(LiveTaskSlot *table, int tag, int kind);
// Releases the slot's remote task and zeroes the slot; null is accepted.
void Live_FreeTaskSlot(LiveTaskSlot *slot);

// Session creation: 1 done, 2 failed, 0 still pending.
void Live_StartSessionCreate(LiveTaskSlot *slot, MatchMakingInfo *info);
int Live_PollSessionCreate(LiveTaskSlot *slot);
// Session update: 0 pending, 1 done, 2 failed.
void Live_StartSessionUpdate(LiveTaskSlot *slot, MatchMakingInfo *info);
int Live_PollSessionUpdate(LiveTaskSlot *slot);

// The 64-bit online user id of the local user: 0 on a dedicated server.
uint64_t Live_GetUserId();
// The id kept for a client in an array of 24-byte records (valid byte, then
// the id at bytes 4..11); 0 when the record is not valid.
uint64_t Live_GetClientUserId(const void *records, int clientNum);
// The session's per-client records (64 of 24 bytes) for Live_GetClientUserId;
// none is valid on a dedicated server, whose players are not online users.
const void *Live_GetSessionClients();

// --- Storage ----------------------------------------------------------------------
// The online storage holds named files, each with a 64-bit id.  Its
// operations start remote tasks whose result is read once they are done.

struct LiveStorage;
// Null while storage is not connected (the local service has none unless a
// test connects it).
LiveStorage *Live_GetStorage();

constexpr int LIVE_TASK_STORAGE_LIST = 8;
constexpr int LIVE_TASK_STORAGE_GET = 9;
constexpr int LIVE_STORAGE_MAX_LISTED = 8;
constexpr int LIVE_STORAGE_MAX_FILE = 4096;

// What a finished storage task holds: the ids listed, or a file's data.
struct LiveStorageResult
{
    int32_t fileCount;
    uint64_t fileIds[LIVE_STORAGE_MAX_LISTED];
    int32_t dataSize;
    uint8_t data[LIVE_STORAGE_MAX_FILE];
};

// Lists at most count files of the name for a user, from an offset; null
// when no task could be started.
qbRemoteTask *qbStorage_listFilesByName(LiveStorage *storage, uint64_t user, int offset, int count, const char *name);
qbRemoteTask *qbStorage_getFile(LiveStorage *storage, uint64_t fileId);
// The result of a finished storage task; null for another task.
const LiveStorageResult *qbStorage_getTaskResult(LiveStorage *storage, const qbRemoteTask *task);
void qbRemoteTask_release(qbRemoteTask *task);

// Network layer: 1 starting, 2 started.
constexpr int LIVE_NET_STARTING = 1;
constexpr int LIVE_NET_STARTED = 2;
void Live_NetStart(int flag);
int Live_NetStatus();
void vxNetPump();

// Local session service: how the tasks it starts from now on end.  Status
// LIVE_TASK_STATUS_DONE (the default) completes at the first poll; PENDING
// keeps them pending; FAILED makes them fail.  Lets tests exercise the
// server's failure handling.
void LiveSession_SetTaskOutcome(int kind, int status);
// Back to the defaults, all slots of the service's tasks forgotten.
void LiveSession_ResetService();
// Number of sessions created and updates started since the last reset.
int LiveSession_CreateCount();
int LiveSession_UpdateCount();
// Ends every running task of a kind (session or storage) with that status.
void LiveSession_SetRunningTasks(int kind, int status);
// Runs each time a running task's status is read (a test advances its clock).
void LiveSession_SetPollHook(void (*hook)());
// Connects (or disconnects) the service's storage.
void LiveStorage_SetConnected(bool connected);
// Stores a file under a name and id (replacing one of that name).
void LiveStorage_PutFile(const char *name, uint64_t id, const void *data, int size);
// Storage tasks start from now on with this status (DONE by default).
void LiveStorage_SetTaskOutcome(int kind, int status);
// The arguments of the last list operation.
struct LiveStorageListCall
{
    uint64_t user;
    int32_t offset;
    int32_t count;
    char name[64];
};
const LiveStorageListCall &LiveStorage_LastListCall();
// Storage tasks not yet released.
int LiveStorage_OpenTaskCount();
