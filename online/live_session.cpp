// The local session service that stands where the online-services kit would
// be: tasks are records of a small pool whose status the service decides.
#include "online/online.h"

#include "universal/com_print.h"

#include <cstdio>
#include <cstring>
#include <sys/random.h>

// The storage: a few named files.
struct LiveStoredFile
{
    char name[64];
    uint64_t id;
    int32_t size;
    uint8_t data[LIVE_STORAGE_MAX_FILE];
};
constexpr int LIVE_STORED_FILE_COUNT = 8;
struct LiveStorage
{
    LiveStoredFile files[LIVE_STORED_FILE_COUNT];
};

namespace
{
constexpr int LIVE_REMOTE_TASK_COUNT = 64;

LiveRemoteTask live_remoteTasks[LIVE_REMOTE_TASK_COUNT];
MatchMakingInfo live_matchMakingInfo;
int live_createOutcome = LIVE_TASK_STATUS_DONE;
int live_updateOutcome = LIVE_TASK_STATUS_DONE;
int live_createCount;
int live_updateCount;
int live_netStatus = LIVE_NET_STARTING;
void (*live_pollHook)();

LiveStorage live_storage;
bool live_storageConnected;
int live_storageListOutcome = LIVE_TASK_STATUS_DONE;
int live_storageGetOutcome = LIVE_TASK_STATUS_DONE;
LiveStorageListCall live_lastListCall;

void Live_FillRandom(void *buffer, size_t length)
{
    uint8_t *bytes = static_cast<uint8_t *>(buffer);
    size_t filled = 0;
    while (filled < length)
    {
        ssize_t got = getrandom(bytes + filled, length - filled, 0);
        if (got <= 0)
            break;
        filled += static_cast<size_t>(got);
    }
}

LiveRemoteTask *Live_StartRemoteTask(int kind, int status)
{
    for (LiveRemoteTask &task : live_remoteTasks)
    {
        if (!task.inUse)
        {
            task.inUse = 1;
            task.kind = kind;
            task.status = status;
            return &task;
        }
    }
    return nullptr;
}

void Live_ReleaseRemoteTask(LiveRemoteTask *task)
{
    if (task)
        std::memset(task, 0, sizeof(*task));
}

LiveStorageResult live_storageResults[LIVE_REMOTE_TASK_COUNT];

LiveStorageResult *Live_ResultOf(const LiveRemoteTask *task)
{
    if (!task || task < live_remoteTasks || task >= live_remoteTasks + LIVE_REMOTE_TASK_COUNT)
        return nullptr;
    return &live_storageResults[task - live_remoteTasks];
}

// The slot's task after one pump of the network; null when the slot has no
// task, which is reported ("Failed to retreive session <what> status").
const LiveRemoteTask *Live_PollRemoteTask(const LiveTaskSlot *slot, const char *what)
{
    if (!slot || !slot->task)
    {
        Com_PrintToChannel(CON_CHANNEL_SYSTEM, "Failed to retreive session %s status\n", what);
        return nullptr;
    }
    vxNetPump();
    return slot->task;
}
}  // namespace

int LiveRemoteTask::getStatus() const
{
    if (live_pollHook)
        live_pollHook();
    return status;
}

MatchMakingInfo *Live_GetMatchMakingInfo() { return &live_matchMakingInfo; }

void MatchMakingInfo_SetNetcodeVersion(MatchMakingInfo *info, int version)
{
    info->values[MATCHMAKING_VALUE_NETCODE_VERSION] = version;
}

void MatchMakingInfo_SetSlotValue(MatchMakingInfo *info, int index, int value)
{
    if (index >= 0 && index < 4)
        info->slotValues[index] = static_cast<uint8_t>(value);
}

void MatchMakingInfo_SetUpdatePending(MatchMakingInfo *info, bool pending) { info->updatePending = pending ? 1 : 0; }

void MatchMakingInfo_SetSessionCreated(MatchMakingInfo *info, bool created) { info->sessionCreated = created ? 1 : 0; }

LiveTaskSlot *Live_AllocTaskSlot(LiveTaskSlot *table, int tag, int kind)
{
    for (int i = 0; i < LIVE_TASK_SLOT_COUNT; i++)
    {
        LiveTaskSlot *slot = &table[i];
        if (slot->inUse)
            continue;
        slot->task = nullptr;
        slot->kind = kind;
        slot->tag = static_cast<uint8_t>(tag);
        slot->inUse = 1;
        return slot;
    }
    return nullptr;
}

void Live_FreeTaskSlot(LiveTaskSlot *slot)
{
    if (!slot)
        return;
    Live_ReleaseRemoteTask(slot->task);
    std::memset(slot, 0, sizeof(*slot));
}

void Live_StartSessionCreate(LiveTaskSlot *slot, MatchMakingInfo *info)
{
    Com_PrintDeveloperToChannel(CON_CHANNEL_DONTFILTER, "Adverting netcodeversion %i\n",
                                info->values[MATCHMAKING_VALUE_NETCODE_VERSION]);
    if (!slot)
        return;
    slot->task = Live_StartRemoteTask(LIVE_TASK_SESSION_CREATE, live_createOutcome);
    live_createCount++;
}

int Live_PollSessionCreate(LiveTaskSlot *slot)
{
    const LiveRemoteTask *task = Live_PollRemoteTask(slot, "create");
    if (!task)
        return 2;
    switch (task->status)
    {
    case LIVE_TASK_STATUS_PENDING:
        return 0;
    case LIVE_TASK_STATUS_DONE:
        Live_FillRandom(&live_matchMakingInfo.sessionId, sizeof(live_matchMakingInfo.sessionId));
        Live_FillRandom(live_matchMakingInfo.sessionKey, sizeof(live_matchMakingInfo.sessionKey));
        live_matchMakingInfo.sessionCreated = 1;
        return 1;
    default:
        return 2;
    }
}

void Live_StartSessionUpdate(LiveTaskSlot *slot, MatchMakingInfo *info)
{
    if (!slot || !info)
        return;
    slot->task = Live_StartRemoteTask(LIVE_TASK_SESSION_UPDATE, live_updateOutcome);
    info->updatePending = 0;
    live_updateCount++;
}

int Live_PollSessionUpdate(LiveTaskSlot *slot)
{
    const LiveRemoteTask *task = Live_PollRemoteTask(slot, "update");
    if (!task)
        return 2;
    switch (task->status)
    {
    case LIVE_TASK_STATUS_PENDING:
        return 0;
    case LIVE_TASK_STATUS_DONE:
        return 1;
    default:
        if (live_matchMakingInfo.sessionCreated)
            live_matchMakingInfo.updatePending = 1;
        return 2;
    }
}

uint64_t Live_GetUserId() { return 0; }

uint64_t Live_GetClientUserId(const void *records, int clientNum)
{
    if (!records || clientNum < 0 || clientNum >= 64)
        return 0;
    const uint8_t *record = static_cast<const uint8_t *>(records) + 24 * clientNum;
    if (!record[0])
        return 0;
    uint64_t id;
    std::memcpy(&id, record + 4, sizeof(id));
    return id;
}

const void *Live_GetSessionClients()
{
    static const uint8_t records[64 * 24] = {};
    return records;
}

LiveStorage *Live_GetStorage() { return live_storageConnected ? &live_storage : nullptr; }

qbRemoteTask *qbStorage_listFilesByName(LiveStorage *storage, uint64_t user, int offset, int count, const char *name)
{
    if (!storage || !name)
        return nullptr;
    live_lastListCall.user = user;
    live_lastListCall.offset = offset;
    live_lastListCall.count = count;
    std::snprintf(live_lastListCall.name, sizeof(live_lastListCall.name), "%s", name);
    LiveRemoteTask *task = Live_StartRemoteTask(LIVE_TASK_STORAGE_LIST, live_storageListOutcome);
    LiveStorageResult *result = Live_ResultOf(task);
    if (!result)
        return nullptr;
    std::memset(result, 0, sizeof(*result));
    int skipped = 0;
    for (const LiveStoredFile &file : storage->files)
    {
        if (!file.name[0] || std::strcmp(file.name, name))
            continue;
        if (skipped++ < offset)
            continue;
        if (result->fileCount >= count || result->fileCount >= LIVE_STORAGE_MAX_LISTED)
            break;
        result->fileIds[result->fileCount++] = file.id;
    }
    return task;
}

qbRemoteTask *qbStorage_getFile(LiveStorage *storage, uint64_t fileId)
{
    if (!storage)
        return nullptr;
    const LiveStoredFile *found = nullptr;
    for (const LiveStoredFile &file : storage->files)
    {
        if (file.name[0] && file.id == fileId)
            found = &file;
    }
    // A file that does not exist fails like any other remote error.
    LiveRemoteTask *task =
        Live_StartRemoteTask(LIVE_TASK_STORAGE_GET, found ? live_storageGetOutcome : LIVE_TASK_STATUS_FAILED);
    LiveStorageResult *result = Live_ResultOf(task);
    if (!result)
        return nullptr;
    std::memset(result, 0, sizeof(*result));
    if (found)
    {
        result->dataSize = found->size;
        std::memcpy(result->data, found->data, static_cast<size_t>(found->size));
    }
    return task;
}

const LiveStorageResult *qbStorage_getTaskResult(LiveStorage *storage, const qbRemoteTask *task)
{
    if (!storage || !task || !task->inUse || task->status != LIVE_TASK_STATUS_DONE)
        return nullptr;
    if (task->kind != LIVE_TASK_STORAGE_LIST && task->kind != LIVE_TASK_STORAGE_GET)
        return nullptr;
    return Live_ResultOf(task);
}

void qbRemoteTask_release(qbRemoteTask *task) { Live_ReleaseRemoteTask(task); }

void Live_NetStart(int) { live_netStatus = LIVE_NET_STARTED; }

int Live_NetStatus() { return live_netStatus; }

void vxNetPump() {}

void LiveSession_SetRunningTasks(int kind, int status)
{
    for (LiveRemoteTask &task : live_remoteTasks)
    {
        if (task.inUse && task.kind == kind)
            task.status = status;
    }
}

void LiveSession_SetPollHook(void (*hook)()) { live_pollHook = hook; }

void LiveStorage_SetConnected(bool connected) { live_storageConnected = connected; }

void LiveStorage_PutFile(const char *name, uint64_t id, const void *data, int size)
{
    if (!name || size < 0 || size > LIVE_STORAGE_MAX_FILE)
        return;
    LiveStoredFile *slot = nullptr;
    for (LiveStoredFile &file : live_storage.files)
    {
        if (!std::strcmp(file.name, name) || (!slot && !file.name[0]))
            slot = &file;
    }
    if (!slot)
        return;
    std::snprintf(slot->name, sizeof(slot->name), "%s", name);
    slot->id = id;
    slot->size = size;
    if (size)
        std::memcpy(slot->data, data, static_cast<size_t>(size));
}

void LiveStorage_SetTaskOutcome(int kind, int status)
{
    if (kind == LIVE_TASK_STORAGE_LIST)
        live_storageListOutcome = status;
    else if (kind == LIVE_TASK_STORAGE_GET)
        live_storageGetOutcome = status;
}

const LiveStorageListCall &LiveStorage_LastListCall() { return live_lastListCall; }

int LiveStorage_OpenTaskCount()
{
    int count = 0;
    for (const LiveRemoteTask &task : live_remoteTasks)
        count += task.inUse && (task.kind == LIVE_TASK_STORAGE_LIST || task.kind == LIVE_TASK_STORAGE_GET);
    return count;
}

void LiveSession_SetTaskOutcome(int kind, int status)
{
    if (kind == LIVE_TASK_SESSION_CREATE)
        live_createOutcome = status;
    else if (kind == LIVE_TASK_SESSION_UPDATE)
        live_updateOutcome = status;
}

void LiveSession_ResetService()
{
    std::memset(live_remoteTasks, 0, sizeof(live_remoteTasks));
    std::memset(&live_matchMakingInfo, 0, sizeof(live_matchMakingInfo));
    live_createOutcome = LIVE_TASK_STATUS_DONE;
    live_updateOutcome = LIVE_TASK_STATUS_DONE;
    live_createCount = 0;
    live_updateCount = 0;
    live_pollHook = nullptr;
    std::memset(&live_storage, 0, sizeof(live_storage));
    live_storageConnected = false;
    live_storageListOutcome = LIVE_TASK_STATUS_DONE;
    live_storageGetOutcome = LIVE_TASK_STATUS_DONE;
    std::memset(&live_lastListCall, 0, sizeof(live_lastListCall));
}

int LiveSession_CreateCount() { return live_createCount; }

int LiveSession_UpdateCount() { return live_updateCount; }
