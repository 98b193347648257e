// The scripted online-services kit.
#include "tests/support/live_fake_kit.h"

#include "tests/support/error_capture.h"

#include <arpa/inet.h>
#include <cstdio>
#include <cstring>

// Plays back a test's script as the online services: each service call records its arguments, then
// opens a task in a fixed table whose ending is copied from the outcome set for that operation.
// The caller polls the task's status, reads its result, which also sets the last error code, and
// releases it to free the slot. Uploaded and updated files, messages and the latest listing
// request are shared state that later results are built from. The network layer and the socket
// router run on scripted statuses and a receive queue instead of real sockets. At the end, one
// installed kit is swapped in and out of the live layer and owned here.
FakeKit::~FakeKit()
{
    // Handles are freed here and nowhere else, so a handle pointer stays valid for the kit's whole
    // life, whatever its reference count.
    for (Handle *handle : handles_)
        delete handle;
}

qbAddrHandle *FakeKit::MakeHandle(const char *text, int routeStatus)
{
    // The count starts at 1, the test's own reference; a balanced run of AddRefHandle and
    // ReleaseHandle brings HandleRefs back to 1.
    handles_.push_back(new Handle{text, routeStatus, 1});
    return reinterpret_cast<qbAddrHandle *>(handles_.back());
}

FakeKit::Handle *FakeKit::HandleOf(qbAddrHandle *handle) const
{
    // The pointer is compared with the known handles and not dereferenced, so null or a foreign
    // pointer gives nullptr instead of a bad read.
    for (Handle *known : handles_)
    {
        if (reinterpret_cast<qbAddrHandle *>(known) == handle)
            return known;
    }
    return nullptr;
}

void FakeKit::SetRouteStatus(qbAddrHandle *handle, int status)
{
    if (Handle *known = HandleOf(handle))
        known->routeStatus = status;
}

int FakeKit::HandleRefs(qbAddrHandle *handle) const
{
    const Handle *known = HandleOf(handle);
    // An unknown handle reads as 0, the same as one whose references have all been released.
    return known ? known->refs : 0;
}

void FakeKit::QueueReceive(qbAddrHandle *from, const std::vector<uint8_t> &bytes)
{
    // The sender's count is left alone here; RouterReceive adds the reference when it hands the
    // packet over. A null sender is allowed.
    received_.emplace_back(from, bytes);
}

void FakeKit::SetRunning(Operation op, int status, int errorCode)
{
    for (Task &task : tasks_)
    {
        // Matches every unreleased task of the operation, including ones that have already ended.
        // Whether the result can be read stays as it was when the task started.
        if (task.inUse && task.op == op)
        {
            task.status = status;
            task.errorCode = errorCode;
        }
    }
}

int FakeKit::OpenTasks() const
{
    // A finished task still counts until ReleaseTask, so a count above 0 at the end of a test
    // shows a task nobody released.
    int count = 0;
    for (const Task &task : tasks_)
        count += task.inUse;
    return count;
}

int FakeKit::OpenTasks(Operation op) const
{
    int count = 0;
    for (const Task &task : tasks_)
        count += task.inUse && task.op == op;
    return count;
}

qbRemoteTask *FakeKit::NewTask(Operation op)
{
    // A scripted start failure takes no slot. Callers have already recorded the call by then, so
    // the test still sees the attempt.
    if (outcome[op].startFails)
        return nullptr;
    for (Task &task : tasks_)
    {
        if (!task.inUse)
        {
            // The outcome is copied now: changing outcome[op] later affects only new tasks, and
            // SetRunning is the way to change a running one. The file id starts at 0 and the
            // friend operation at -1.
            task = Task{true, op, outcome[op].status, outcome[op].errorCode, outcome[op].resultReadable, 0, -1, false};
            return reinterpret_cast<qbRemoteTask *>(&task);
        }
    }
    // All 64 slots are taken, so the 65th open task is refused just like a scripted start failure.
    return nullptr;
}

FakeKit::Task *FakeKit::TaskOf(qbRemoteTask *task)
{
    Task *record = reinterpret_cast<Task *>(task);
    // Turns away null, pointers outside the table and released slots. The 64 must match the size
    // of tasks_. A released slot is reused by the next task, so an old pointer kept past
    // ReleaseTask would then name that newer task.
    if (record < tasks_ || record >= tasks_ + 64 || !record->inUse)
        return nullptr;
    return record;
}

bool FakeKit::CoreInit(bool defaultMemory)
{
    // Keeps the argument, not the fact of the call: after CoreInit(false) the flag is still false
    // and only the calls list shows that it ran.
    coreInit = defaultMemory;
    calls.push_back("coreInit");
    return true;
}

void FakeKit::SubscribeLog(const char *channel)
{
    logChannels.push_back(channel);
    calls.push_back(std::string("subscribe ") + channel);
}

void FakeKit::KeepConnection() { keepCalls++; }

void FakeKit::RenewConnection()
{
    renewCalls++;
    renewPending = true;
}

bool FakeKit::TakeConnectionRenewed()
{
    // Reading clears the flag, so a renewal is reported once; two renewals before a read are also
    // reported as one.
    const bool renewed = renewPending;
    renewPending = false;
    return renewed;
}

qbLobbyInterface *FakeKit::GetLobbyInterface(LiveLobbyInterface which)
{
    // The lobby switch overrides the rest: with it off, no service is available. Stats and
    // performance share one switch, and an interface without a switch of its own depends on the
    // lobby alone.
    if (!lobbyConnected || (which == LIVE_LOBBY_STORAGE && !storageConnected) ||
        (which == LIVE_LOBBY_MESSAGING && !messagingConnected) ||
        (which == LIVE_LOBBY_PROFILES && !profilesConnected) || (which == LIVE_LOBBY_FRIENDS && !friendsConnected) ||
        ((which == LIVE_LOBBY_STATS || which == LIVE_LOBBY_PERFORMANCE) && !statsConnected))
        return nullptr;
    // The address of a per-service array element serves as a distinct non-null token. The kit's
    // methods ignore the interface they are given, so it is never read through.
    return reinterpret_cast<qbLobbyInterface *>(&lobby_[which]);
}

int FakeKit::TaskStatus(qbRemoteTask *task)
{
    // The clock moves before the status is read, and for unknown tasks too, so a loop that polls a
    // task that never ends can still reach a timeout measured on the test clock.
    if (pollAdvanceMs)
        TestClock_Advance(pollAdvanceMs);
    Task *record = TaskOf(task);
    return record ? record->status : 0;
}

void FakeKit::ReleaseTask(qbRemoteTask *task)
{
    if (Task *record = TaskOf(task))
        record->inUse = false;
}

int FakeKit::ErrorCode(qbLobbyInterface *) { return lastError_; }

std::vector<std::pair<uint64_t, std::string>> FakeKit::Listed() const
{
    // A scripted listing replaces the stored files entirely and ignores the requested name.
    if (!listing.empty())
        return listing;
    std::vector<std::pair<uint64_t, std::string>> headers;
    for (const auto &entry : files)
    {
        // An empty name matches every file. Since files is a map, the headers come out in name
        // order, not upload order.
        if (lastList.name.empty() || lastList.name == entry.first)
            headers.emplace_back(entry.second.first, entry.first);
    }
    return headers;
}

bool FakeKit::GetTaskResult(qbLobbyInterface *, qbRemoteTask *task, void *result)
{
    Task *record = TaskOf(task);

    // Set before any early return, so ErrorCode describes this read even when it fails. An unknown
    // task resets it to no error.
    lastError_ = record ? record->errorCode : QB_NO_ERROR;
    if (!record || !record->readable)
        return false;
    // A null result only asks whether the result is readable; the error code has been updated
    // already.
    if (!result)
        return true;
    switch (record->op)
    {
    case OP_CREATE:
        std::memcpy(result, &session, sizeof(session));
        break;
    case OP_LIST: {
        qbListFilesResult *listed = static_cast<qbListFilesResult *>(result);
        std::memset(listed, 0, sizeof(*listed));
        for (const auto &header : Listed())
        {
            // The limits come from the latest listing request, not from this task, so a second
            // request changes what the first one returns. With a count of 2 and three matching
            // files, the first two are listed. The start position is only recorded.
            if (listed->fileCount >= lastList.count || listed->fileCount >= LIVE_STORAGE_MAX_LISTED)
                break;
            listed->fileIds[listed->fileCount] = header.first;
            std::snprintf(listed->fileNames[listed->fileCount], sizeof(listed->fileNames[0]), "%s",
                          header.second.c_str());
            listed->fileCount++;
        }
        break;
    }
    case OP_UPLOAD:
        // The id is 0 unless UploadFile stored the file when the task started.
        static_cast<qbUploadFileResult *>(result)->fileId = record->fileId;
        break;
    case OP_PROFILE_EXISTS:
        static_cast<qbProfileExistsResult *>(result)->exists = profileExists;
        break;
    // Friends' public profiles and stats reads answer with the same records block, so a test that
    // needs both must refill it in between.
    case OP_PROFILE_GET:
    case OP_STATS:
        std::memcpy(result, &records, sizeof(records));
        break;
    case OP_FRIENDS: {
        qbProposalListResult *listed = static_cast<qbProposalListResult *>(result);
        std::memset(listed, 0, sizeof(*listed));
        for (const qbProposalEntry &entry : proposals)
        {
            // Entries past the array's capacity are dropped, and count stops at the capacity.
            if (listed->count < LIVE_KIT_MAX_ENTRIES)
                listed->entries[listed->count++] = entry;
        }
        break;
    }
    case OP_PERFORMANCE: {
        qbPerformanceResult *values = static_cast<qbPerformanceResult *>(result);
        std::memset(values, 0, sizeof(*values));
        for (const qbPerformanceValue &value : performanceValues)
        {
            if (values->count < LIVE_KIT_MAX_ENTRIES)
                values->values[values->count++] = value;
        }
        break;
    }
    case OP_GET_FILE: {
        qbGetFileResult *file = static_cast<qbGetFileResult *>(result);
        std::memset(file, 0, sizeof(*file));
        for (const auto &entry : files)
        {
            if (entry.second.first == record->fileId)
            {
                file->size = static_cast<int32_t>(entry.second.second.size());
                std::memcpy(file->data, entry.second.second.data(), entry.second.second.size());
            }
        }
        break;
    }
    // Operations with no result data, such as updates, deletes, searches and pushes, leave the
    // caller's buffer untouched and still succeed.
    default:
        break;
    }
    return true;
}

qbRemoteTask *FakeKit::CreateSession(qbLobbyInterface *, MatchMakingInfo *info)
{
    createCalls++;
    calls.push_back("createSession");
    // Cleared first so that nothing from an earlier create or update remains; both write to this
    // one record, which holds the latest advertisement even when the task fails to start.
    std::memset(&lastRecord, 0, sizeof(lastRecord));
    MatchMakingInfo_Serialize(info, &lastRecord);
    return NewTask(OP_CREATE);
}

qbRemoteTask *FakeKit::UpdateSession(qbLobbyInterface *, MatchMakingInfo *info)
{
    updateCalls++;
    calls.push_back("updateSession");
    std::memset(&lastRecord, 0, sizeof(lastRecord));
    MatchMakingInfo_Serialize(info, &lastRecord);
    return NewTask(OP_UPDATE);
}

qbRemoteTask *FakeKit::DeleteSession(qbLobbyInterface *, uint64_t)
{
    deleteCalls++;
    calls.push_back("deleteSession");
    return NewTask(OP_DELETE);
}

qbRemoteTask *FakeKit::ListFilesByName(qbLobbyInterface *, int start, int count, const char *name)
{
    // A null name is stored as an empty one, which Listed takes as no filter.
    lastList = {start, count, name ? name : ""};
    return NewTask(OP_LIST);
}

qbRemoteTask *FakeKit::GetFile(qbLobbyInterface *, uint64_t fileId)
{
    qbRemoteTask *task = NewTask(OP_GET_FILE);
    if (Task *record = TaskOf(task))
    {
        record->fileId = fileId;
        bool known = false;
        for (const auto &entry : files)
            known = known || entry.second.first == fileId;
        // A missing file becomes an error only for a task scripted to end well. A pending task, or
        // one with its own error code, keeps what the test set.
        if (!known && record->status == LIVE_TASK_STATUS_DONE && !record->errorCode)
            record->errorCode = QB_NO_FILE;
    }
    return task;
}

bool FakeKit::GetFileResult(qbLobbyInterface *, qbRemoteTask *task, qbGetFileResult *file)
{
    Task *record = TaskOf(task);
    lastError_ = record ? record->errorCode : QB_NO_ERROR;
    if (!record || !record->readable)
        return false;
    // The buffer is cleared first, so an id that matches no stored file still reads successfully,
    // with size 0.
    std::memset(file, 0, sizeof(*file));
    uint64_t wanted = record->fileId;
    // A listing task can be read directly as a file: it gives the contents of the first file
    // listed. An empty listing, or a count below 1, gives a zeroed file and still returns true.
    if (record->op == OP_LIST)
    {
        const auto headers = Listed();
        if (headers.empty() || lastList.count < 1)
            return true;
        wanted = headers.front().first;
    }
    for (const auto &entry : files)
    {
        if (entry.second.first == wanted)
        {
            // The copy is capped at the caller's data array.
            const size_t size =
                entry.second.second.size() < sizeof(file->data) ? entry.second.second.size() : sizeof(file->data);
            file->size = static_cast<int32_t>(entry.second.second.size());
            std::memcpy(file->data, entry.second.second.data(), size);
        }
    }
    return true;
}

qbRemoteTask *FakeKit::FindSessions(qbLobbyInterface *, const qbBitBuffer &query)
{
    calls.push_back("findSessions");
    lastQuery = query;
    return NewTask(OP_FIND);
}

qbRemoteTask *FakeKit::ListFilesByOwner(qbLobbyInterface *, int start, int count, uint64_t owner)
{
    lastList = {start, count, ""};
    lastOwner = owner;
    calls.push_back("listFilesByOwner");
    return NewTask(OP_LIST);
}

qbRemoteTask *FakeKit::UploadFile(qbLobbyInterface *, const char *name, const void *data, int size)
{
    calls.push_back(std::string("uploadFile ") + name);
    qbRemoteTask *task = NewTask(OP_UPLOAD);
    Task *record = TaskOf(task);
    // The file is stored only if the task ends well at once. One started as pending stores
    // nothing, even if SetRunning later ends it with success.
    if (record && record->status == LIVE_TASK_STATUS_DONE && !record->errorCode)
    {
        // An id is used up only on success: the first upload gets 0x5000, the next 0x5001.
        // Uploading an existing name replaces its bytes and gives it a new id.
        const uint64_t id = nextFileId++;
        files[name] = {id, std::string(static_cast<const char *>(data), static_cast<size_t>(size))};
        record->fileId = id;
    }
    return task;
}

qbRemoteTask *FakeKit::UpdateFile(qbLobbyInterface *, uint64_t fileId, const void *data, int size)
{
    const std::string bytes(static_cast<const char *>(data), static_cast<size_t>(size));
    // Logged before the outcome is known, so failed updates appear too; the stored bytes change
    // only on immediate success, and an unknown id changes nothing.
    updates.emplace_back(fileId, bytes);
    qbRemoteTask *task = NewTask(OP_UPDATE_FILE);
    Task *record = TaskOf(task);
    if (record && record->status == LIVE_TASK_STATUS_DONE && !record->errorCode)
    {
        for (auto &entry : files)
        {
            if (entry.second.first == fileId)
                entry.second.second = bytes;
        }
    }
    return task;
}

qbRemoteTask *FakeKit::ProfileExists(qbLobbyInterface *, uint64_t) { return NewTask(OP_PROFILE_EXISTS); }

qbRemoteTask *FakeKit::CreateProfile(qbLobbyInterface *, const qbBitBuffer &profile)
{
    lastProfile = profile;
    return NewTask(OP_PROFILE_CREATE);
}

qbRemoteTask *FakeKit::UpdateProfile(qbLobbyInterface *, const qbBitBuffer &profile)
{
    lastProfile = profile;
    return NewTask(OP_PROFILE_UPDATE);
}

qbRemoteTask *FakeKit::GetPublicProfiles(qbLobbyInterface *, const uint64_t *ids, int count)
{
    profileIds.assign(ids, ids + count);
    return NewTask(OP_PROFILE_GET);
}

uint64_t FakeKit::UserIdFromName(const char *name)
{
    auto found = userIds.find(name);
    // An unknown name gives 0. Using find keeps the lookup from adding an entry to the test's
    // table.
    return found != userIds.end() ? found->second : 0;
}

qbRemoteTask *FakeKit::FriendOperation(qbLobbyInterface *, LiveFriendOperation operation, uint64_t userId)
{
    friendCalls.emplace_back(operation, userId);
    qbRemoteTask *task = NewTask(OP_FRIENDS);
    if (Task *record = TaskOf(task))
        record->friendOperation = operation;
    return task;
}

qbRemoteTask *FakeKit::GetMessages(qbLobbyInterface *, int start, int count)
{
    // Overwrites the request that file listings read their name and limit from, so read a file
    // listing's result before asking for messages.
    lastList = {start, count, ""};
    return NewTask(OP_MESSAGES);
}

int FakeKit::MessageCount(qbLobbyInterface *) { return static_cast<int>(store.size()); }

bool FakeKit::GetMessage(qbLobbyInterface *, int index, qbMessageHeader *header)
{
    if (index < 0 || index >= static_cast<int>(store.size()))
        return false;
    const Message &message = store[static_cast<size_t>(index)];
    header->type = message.type;
    header->messageId = message.id;
    header->senderId = message.senderId;
    std::snprintf(header->senderName, sizeof(header->senderName), "%s", message.senderName.c_str());
    // Points into the store rather than copying, so the payload must be used before the store is
    // changed, for example by DeleteMessage.
    header->payload = message.payload.data();
    header->payloadSize = static_cast<int32_t>(message.payload.size());
    return true;
}

void FakeKit::DeleteMessage(qbLobbyInterface *, uint64_t messageId)
{
    // Recorded even when no message has this id. Only the first match is erased, and later
    // messages move down one index.
    deletedMessages.push_back(messageId);
    for (size_t i = 0; i < store.size(); i++)
    {
        if (store[i].id == messageId)
        {
            store.erase(store.begin() + static_cast<std::ptrdiff_t>(i));
            return;
        }
    }
}

qbRemoteTask *FakeKit::SendPushMessage(qbLobbyInterface *, const uint64_t *ids, int count, const void *data, int size)
{
    const uint8_t *bytes = static_cast<const uint8_t *>(data);
    pushes.push_back({std::vector<uint64_t>(ids, ids + count), std::vector<uint8_t>(bytes, bytes + size)});
    return NewTask(OP_PUSH);
}

qbRemoteTask *FakeKit::StatsOperation(qbLobbyInterface *, int operation, const qbBitBuffer &arguments)
{
    statsCalls.push_back({operation, arguments});
    return NewTask(OP_STATS);
}

qbRemoteTask *FakeKit::PerformanceOperation(qbLobbyInterface *, int operation, const qbBitBuffer &arguments)
{
    performanceCalls.push_back({operation, arguments});
    return NewTask(OP_PERFORMANCE);
}

bool FakeKit::NetCreate() { return netCreatable; }

int FakeKit::NetStatus() { return netStatus_; }

LiveNetStartParams FakeKit::DefaultStartParams()
{
    LiveNetStartParams params{};
    params.gamePort = LIVE_DEFAULT_GAME_PORT;
    return params;
}

bool FakeKit::NetStart(const LiveNetStartParams &params)
{
    netStarts++;
    calls.push_back(params.startFlag ? "netStart true" : "netStart false");
    lastStart = params;
    // A failed start is still counted and logged, but leaves the layer's status and its place in
    // the pump script as they were.
    if (!netStartSucceeds)
        return false;
    netStatus_ = statusAfterStart;
    pumpIndex_ = 0;
    return true;
}

void FakeKit::NetPump()
{
    pumps++;
    if (pumpAdvanceMs)
        TestClock_Advance(pumpAdvanceMs);
    // With no script, the first pump completes a start in progress and any other status stays put.
    if (statusAfterPumps.empty())
    {
        if (netStatus_ == LIVE_NET_STATUS_STARTING)
            netStatus_ = LIVE_NET_STATUS_STARTED;
        return;
    }
    // Each pump takes the next status and the last one repeats: with two entries, pumps 1 and 2
    // take them in order and pump 3 gives the second again. NetStart rewinds to the first.
    netStatus_ = statusAfterPumps[pumpIndex_ < statusAfterPumps.size() ? pumpIndex_ : statusAfterPumps.size() - 1];
    pumpIndex_++;
}

void FakeKit::NetStop()
{
    netStops++;
    calls.push_back("netStop");
    netStatus_ = LIVE_NET_STATUS_STOPPED;
}

bool FakeKit::LocalCommonAddress(LiveCommonAddr *address)
{
    *address = local;
    // The address is written even when it is not valid; the return value tells the caller whether
    // to use it.
    return local.valid != 0;
}

void FakeKit::SerializeCommonAddr(const LiveCommonAddr &address, uint8_t *out)
{
    std::memset(out, 0, LIVE_COMMON_ADDR_SIZE);
    std::memcpy(out, address.publicAddr.ip, 4);
    // The port goes high byte first: 3074 is 0x0C02, giving bytes 0x0C and 0x02.
    // CommonAddrFromSerialized reads them in the same order. The local address is not carried.
    out[4] = static_cast<uint8_t>(address.publicAddr.port >> 8);
    out[5] = static_cast<uint8_t>(address.publicAddr.port);
}

// The fake's serialised form starts with the public address and its port;
// an address whose first byte is 0 cannot be read.
bool FakeKit::CommonAddrFromSerialized(const uint8_t *bytes, int length, const LiveCommonAddr &,
                                       LiveCommonAddr *address)
{
    if (length < LIVE_COMMON_ADDR_SIZE || !bytes[0])
        return false;
    std::memcpy(address->publicAddr.ip, bytes, 4);
    address->publicAddr.port = static_cast<uint16_t>((bytes[4] << 8) | bytes[5]);
    // The serialised form has no local address, so the public one stands in for it.
    address->local = address->publicAddr;
    // Here local is the kit's own address, since the parameter of that role is unnamed. A peer
    // with the same public address and port gets the kit's local address instead.
    if (!std::memcmp(&address->publicAddr, &local.publicAddr, sizeof(address->publicAddr)))
        address->local = local.local;
    address->valid = 1;
    return true;
}

bool FakeKit::HasSocketRouter() { return hasRouter; }

int FakeKit::RouterState() { return routerState; }

void FakeKit::RouterPump() { calls.push_back("routerPump"); }

int FakeKit::RouteStatus(qbAddrHandle *handle)
{
    const Handle *known = HandleOf(handle);
    return known ? known->routeStatus : LIVE_ROUTE_CLOSED;
}

int FakeKit::RouterSend(qbAddrHandle *, const void *data, int length)
{
    const uint8_t *bytes = static_cast<const uint8_t *>(data);
    sent.emplace_back(bytes, bytes + length);
    // The bytes are recorded whatever the result, so a scripted failure still shows in sent. The
    // destination is not recorded.
    return sendResult ? sendResult : length;
}

void FakeKit::RouterConnect(qbAddrHandle *handle) { connected.push_back(handle); }

int FakeKit::RouterReceive(void *buffer, int size, qbAddrHandle **from)
{
    *from = nullptr;
    // An empty queue gives 0 and a null sender. A queued empty packet also gives 0, but with its
    // sender set if it had one.
    if (received_.empty())
        return 0;
    auto packet = received_.front();
    received_.erase(received_.begin());
    // A packet longer than the buffer is cut to fit and the rest is lost, as the whole packet has
    // already left the queue.
    const int length = static_cast<int>(packet.second.size()) < size ? static_cast<int>(packet.second.size()) : size;
    std::memcpy(buffer, packet.second.data(), static_cast<size_t>(length));
    *from = packet.first ? AddRefHandle(packet.first) : nullptr;
    return length;
}

qbAddrHandle *FakeKit::AddRefHandle(qbAddrHandle *handle)
{
    if (Handle *known = HandleOf(handle))
        known->refs++;
    return handle;
}

void FakeKit::ReleaseHandle(qbAddrHandle *handle)
{
    // Reaching 0 does not free the handle, so a test can still read the count afterwards, and an
    // extra release shows as a negative number.
    if (Handle *known = HandleOf(handle))
        known->refs--;
}

bool FakeKit::HandlesEqual(qbAddrHandle *a, qbAddrHandle *b) { return a == b; }

void FakeKit::HandleText(qbAddrHandle *handle, char *buffer, int size)
{
    const Handle *known = HandleOf(handle);
    std::snprintf(buffer, static_cast<size_t>(size), "%s", known ? known->text.c_str() : "?");
}

bool FakeKit::HandleCommonAddr(qbAddrHandle *, LiveCommonAddr *address)
{
    *address = {{{192, 0, 2, 9}, 28961}, {{192, 0, 2, 9}, 28961}, 1};
    return true;
}

void FakeKit::HandleSecurityId(qbAddrHandle *, uint8_t *id)
{
    // Each handle reports the same id, counting up from 0xA0, so handles cannot be told apart by
    // it.
    for (int i = 0; i < LIVE_SECURITY_ID_SIZE; i++)
        id[i] = static_cast<uint8_t>(0xA0 + i);
}

void FakeKit::UnregisterAddr(qbAddrHandle *) {}

qbAddrHandle *FakeKit::HandleForAddress(const LiveCommonAddr &, const uint8_t *)
{
    // The address and security id are ignored; the test picks the answer through mapHandle. The
    // caller receives a new reference that it must release.
    return mapHandle ? AddRefHandle(mapHandle) : nullptr;
}

void FakeKit::ClearAddressMap() {}

bool FakeKit::HasSecurityKeyMap() { return hasKeyMap; }

bool FakeKit::RegisterKey(const uint8_t *id, const uint8_t *key)
{
    registeredKeys.emplace_back(std::vector<uint8_t>(id, id + LIVE_SECURITY_ID_SIZE),
                                std::vector<uint8_t>(key, key + LIVE_SECURITY_KEY_SIZE));
    return true;
}

bool FakeKit::InitKey(uint8_t *id, uint8_t *key)
{
    std::memset(id, 7, LIVE_SECURITY_ID_SIZE);
    std::memset(key, 9, LIVE_SECURITY_KEY_SIZE);
    return true;
}

namespace
{
// Owns the installed kit; null until the first install and after an uninstall.
FakeKit *fakeKit_installed;
}

FakeKit &FakeKit_Install()
{
    // Handles are unregistered while the old kit is still in use, because they belong to it. The
    // new kit is then set before the old one is deleted, so the live layer never points at a freed
    // kit. References to the earlier kit are invalid after this.
    Live_UnregisterAllAddressHandles();
    FakeKit *fresh = new FakeKit;
    Live_SetKit(fresh);
    delete fakeKit_installed;
    fakeKit_installed = fresh;
    std::memset(Live_GetMatchMakingInfo(), 0, sizeof(MatchMakingInfo));
    return *fresh;
}

// The first use installs a kit, with all that FakeKit_Install does, including zeroing the
// advertisement.
FakeKit &FakeKit_Current() { return fakeKit_installed ? *fakeKit_installed : FakeKit_Install(); }

void FakeKit_Uninstall()
{
    // Same order as on install: unregister the handles, switch the live layer away, and only then
    // delete the kit that owned them.
    Live_UnregisterAllAddressHandles();
    Live_SetKit(nullptr);
    delete fakeKit_installed;
    fakeKit_installed = nullptr;
}
