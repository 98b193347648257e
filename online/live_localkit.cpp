// The local kit: the online-services kit as this server runs it, answering on
// this machine alone.  Sessions are created and updated here (no service is
// reached, no STUN server is asked, the public address is the local one),
// storage holds no file, and no route to a peer is ever opened, so packets
// go over the server's own socket.  Every task is finished when it is made.
#include "online/live_local.h"

#include <arpa/inet.h>
#include <cstdio>
#include <cstring>
#include <sys/random.h>

struct qbLobbyInterface
{
    LiveLobbyInterface which;
};

enum LocalTaskKind : uint8_t
{
    LOCAL_TASK_PLAIN,
    LOCAL_TASK_CREATE,
    LOCAL_TASK_LIST,
    LOCAL_TASK_FILE,
};

struct qbRemoteTask
{
    uint8_t inUse;
    LocalTaskKind kind;
    int32_t errorCode;
    qbSessionCreateResult session;
};

bool LiveKit::ParseAddress(const char *text, LiveNetAddr *address)
{
    char host[64] = {};
    unsigned port = 0;
    if (std::sscanf(text, "%63[^:]:%u", host, &port) < 1)
        return false;
    in_addr parsed{};
    if (inet_pton(AF_INET, host, &parsed) != 1)
        return false;
    std::memcpy(address->ip, &parsed.s_addr, 4);
    address->port = static_cast<uint16_t>(port);
    return true;
}

void LiveKit::AddressText(const LiveNetAddr &address, char *buffer, int size)
{
    std::snprintf(buffer, static_cast<size_t>(size), "%u.%u.%u.%u:%u", address.ip[0], address.ip[1], address.ip[2],
                  address.ip[3], address.port);
}

namespace
{
void LocalKit_FillRandom(void *buffer, size_t length)
{
    uint8_t *bytes = static_cast<uint8_t *>(buffer);
    size_t filled = 0;
    while (filled < length)
    {
        const ssize_t got = getrandom(bytes + filled, length - filled, 0);
        if (got <= 0)
            break;
        filled += static_cast<size_t>(got);
    }
}

class LocalKit final : public LiveKit
{
public:
    bool CoreInit(bool) override { return true; }
    void SubscribeLog(const char *) override {}
    void KeepConnection() override {}
    void RenewConnection() override { renewed_ = true; }
    bool TakeConnectionRenewed() override
    {
        const bool renewed = renewed_;
        renewed_ = false;
        return renewed;
    }

    qbLobbyInterface *GetLobbyInterface(LiveLobbyInterface which) override
    {
        if (which != LIVE_LOBBY_MATCHMAKING && which != LIVE_LOBBY_STORAGE)
            return nullptr;
        return &lobby_[which];
    }
    int TaskStatus(qbRemoteTask *) override { return LIVE_TASK_STATUS_DONE; }
    void ReleaseTask(qbRemoteTask *task) override
    {
        if (task)
            std::memset(task, 0, sizeof(*task));
    }
    int ErrorCode(qbLobbyInterface *) override { return lastError_; }
    bool GetTaskResult(qbLobbyInterface *, qbRemoteTask *task, void *result) override
    {
        lastError_ = task ? task->errorCode : QB_NO_ERROR;
        if (!task)
            return false;
        if (!result)
            return true;
        switch (task->kind)
        {
        case LOCAL_TASK_CREATE:
            std::memcpy(result, &task->session, sizeof(task->session));
            break;
        case LOCAL_TASK_LIST:
            std::memset(result, 0, sizeof(qbListFilesResult));  // storage holds no file
            break;
        case LOCAL_TASK_FILE:
            std::memset(result, 0, sizeof(qbGetFileResult));
            break;
        default:
            break;
        }
        return true;
    }
    qbRemoteTask *CreateSession(qbLobbyInterface *, MatchMakingInfo *info) override
    {
        qbRemoteTask *task = NewTask(LOCAL_TASK_CREATE, QB_NO_ERROR);
        if (!task)
            return nullptr;
        Advertise(info);
        LocalKit_FillRandom(&task->session.sessionId, sizeof(task->session.sessionId));
        LocalKit_FillRandom(task->session.sessionKey, sizeof(task->session.sessionKey));
        return task;
    }
    qbRemoteTask *UpdateSession(qbLobbyInterface *, MatchMakingInfo *info) override
    {
        Advertise(info);
        return NewTask(LOCAL_TASK_PLAIN, QB_NO_ERROR);
    }
    qbRemoteTask *DeleteSession(qbLobbyInterface *, uint64_t) override
    {
        return NewTask(LOCAL_TASK_PLAIN, QB_NO_ERROR);
    }
    qbRemoteTask *ListFilesByName(qbLobbyInterface *, int, int, const char *) override
    {
        return NewTask(LOCAL_TASK_LIST, QB_NO_ERROR);
    }
    qbRemoteTask *GetFile(qbLobbyInterface *, uint64_t) override { return NewTask(LOCAL_TASK_FILE, QB_NO_FILE); }
    bool GetFileResult(qbLobbyInterface *, qbRemoteTask *task, qbGetFileResult *file) override
    {
        lastError_ = task ? task->errorCode : QB_NO_ERROR;
        if (!task)
            return false;
        std::memset(file, 0, sizeof(*file));
        return true;
    }
    // No service answers a search; its task ends at once, with no session.
    qbRemoteTask *FindSessions(qbLobbyInterface *, const qbBitBuffer &) override
    {
        return NewTask(LOCAL_TASK_PLAIN, QB_NO_ERROR);
    }
    qbRemoteTask *ListFilesByOwner(qbLobbyInterface *, int, int, uint64_t) override
    {
        return NewTask(LOCAL_TASK_LIST, QB_NO_ERROR);
    }
    // Storage keeps nothing here: a file can be neither made nor changed.
    qbRemoteTask *UploadFile(qbLobbyInterface *, const char *, const void *, int) override
    {
        return NewTask(LOCAL_TASK_PLAIN, QB_SERVICE_NOT_AVAILABLE);
    }
    qbRemoteTask *UpdateFile(qbLobbyInterface *, uint64_t, const void *, int) override
    {
        return NewTask(LOCAL_TASK_PLAIN, QB_SERVICE_NOT_AVAILABLE);
    }
    // Profiles, friends, messages, leaderboards and performance values have
    // no interface here (GetLobbyInterface answers none), so nothing asks
    // for these; should anything, no task starts.
    qbRemoteTask *ProfileExists(qbLobbyInterface *, uint64_t) override { return nullptr; }
    qbRemoteTask *CreateProfile(qbLobbyInterface *, const qbBitBuffer &) override { return nullptr; }
    qbRemoteTask *UpdateProfile(qbLobbyInterface *, const qbBitBuffer &) override { return nullptr; }
    qbRemoteTask *GetPublicProfiles(qbLobbyInterface *, const uint64_t *, int) override { return nullptr; }
    uint64_t UserIdFromName(const char *) override { return 0; }
    qbRemoteTask *FriendOperation(qbLobbyInterface *, LiveFriendOperation, uint64_t) override { return nullptr; }
    qbRemoteTask *GetMessages(qbLobbyInterface *, int, int) override { return nullptr; }
    int MessageCount(qbLobbyInterface *) override { return 0; }
    bool GetMessage(qbLobbyInterface *, int, qbMessageHeader *) override { return false; }
    void DeleteMessage(qbLobbyInterface *, uint64_t) override {}
    qbRemoteTask *SendPushMessage(qbLobbyInterface *, const uint64_t *, int, const void *, int) override
    {
        return nullptr;
    }
    qbRemoteTask *StatsOperation(qbLobbyInterface *, int, const qbBitBuffer &) override { return nullptr; }
    qbRemoteTask *PerformanceOperation(qbLobbyInterface *, int, const qbBitBuffer &) override { return nullptr; }

    bool NetCreate() override { return true; }
    int NetStatus() override { return netStatus_; }
    LiveNetStartParams DefaultStartParams() override
    {
        LiveNetStartParams params{};
        params.gamePort = LIVE_DEFAULT_GAME_PORT;
        return params;
    }
    bool NetStart(const LiveNetStartParams &params) override
    {
        local_ = {};
        if (params.localAddressCount > 0)
            local_.local = params.localAddresses[0];
        local_.local.port = params.gamePort;
        local_.publicAddr = local_.local;
        local_.valid = 1;
        netStatus_ = LIVE_NET_STATUS_STARTING;
        return true;
    }
    void NetPump() override
    {
        if (netStatus_ == LIVE_NET_STATUS_STARTING)
            netStatus_ = LIVE_NET_STATUS_STARTED;
    }
    void NetStop() override { netStatus_ = LIVE_NET_STATUS_STOPPED; }
    bool LocalCommonAddress(LiveCommonAddr *address) override
    {
        if (netStatus_ != LIVE_NET_STATUS_STARTED)
            return false;
        *address = local_;
        return true;
    }
    void SerializeCommonAddr(const LiveCommonAddr &address, uint8_t *out) override
    {
        // Format byte 1, then the local and the public address, each as
        // four address bytes and the port's two bytes, high first.
        std::memset(out, 0, LIVE_COMMON_ADDR_SIZE);
        out[0] = address.valid ? 1 : 0;
        const LiveNetAddr *parts[2] = {&address.local, &address.publicAddr};
        for (int i = 0; i < 2; i++)
        {
            std::memcpy(out + 1 + 6 * i, parts[i]->ip, 4);
            out[5 + 6 * i] = static_cast<uint8_t>(parts[i]->port >> 8);
            out[6 + 6 * i] = static_cast<uint8_t>(parts[i]->port);
        }
    }

    bool CommonAddrFromSerialized(const uint8_t *bytes, int length, const LiveCommonAddr &,
                                  LiveCommonAddr *address) override
    {
        if (length < LIVE_COMMON_ADDR_SIZE || bytes[0] != 1)
            return false;
        LiveNetAddr *parts[2] = {&address->local, &address->publicAddr};
        for (int i = 0; i < 2; i++)
        {
            std::memcpy(parts[i]->ip, bytes + 1 + 6 * i, 4);
            parts[i]->port = static_cast<uint16_t>((bytes[5 + 6 * i] << 8) | bytes[6 + 6 * i]);
        }
        address->valid = 1;
        return true;
    }

    bool HasSocketRouter() override { return true; }
    int RouterState() override { return LIVE_ROUTER_READY; }
    void RouterPump() override {}
    int RouteStatus(qbAddrHandle *) override { return LIVE_ROUTE_CLOSED; }
    int RouterSend(qbAddrHandle *, const void *, int) override { return -1; }
    void RouterConnect(qbAddrHandle *) override {}
    int RouterReceive(void *, int, qbAddrHandle **from) override
    {
        *from = nullptr;
        return 0;
    }
    qbAddrHandle *AddRefHandle(qbAddrHandle *handle) override { return handle; }
    void ReleaseHandle(qbAddrHandle *) override {}
    bool HandlesEqual(qbAddrHandle *a, qbAddrHandle *b) override { return a == b; }
    void HandleText(qbAddrHandle *, char *buffer, int size) override
    {
        std::snprintf(buffer, static_cast<size_t>(size), "none");
    }
    bool HandleCommonAddr(qbAddrHandle *, LiveCommonAddr *) override { return false; }
    void HandleSecurityId(qbAddrHandle *, uint8_t *id) override { std::memset(id, 0, LIVE_SECURITY_ID_SIZE); }
    void UnregisterAddr(qbAddrHandle *) override {}
    // No peer is ever routed to: the address map holds no handle.
    qbAddrHandle *HandleForAddress(const LiveCommonAddr &, const uint8_t *) override { return nullptr; }
    void ClearAddressMap() override {}
    bool HasSecurityKeyMap() override { return true; }
    bool RegisterKey(const uint8_t *, const uint8_t *) override { return true; }
    bool InitKey(uint8_t *id, uint8_t *key) override
    {
        LocalKit_FillRandom(id, LIVE_SECURITY_ID_SIZE);
        LocalKit_FillRandom(key, LIVE_SECURITY_KEY_SIZE);
        return true;
    }

private:
    static constexpr int TASK_COUNT = 64;

    qbRemoteTask *NewTask(LocalTaskKind kind, int errorCode)
    {
        for (qbRemoteTask &task : tasks_)
        {
            if (!task.inUse)
            {
                std::memset(&task, 0, sizeof(task));
                task.inUse = 1;
                task.kind = kind;
                task.errorCode = errorCode;
                return &task;
            }
        }
        return nullptr;
    }

    void Advertise(MatchMakingInfo *info)
    {
        std::memset(&advertisement_, 0, sizeof(advertisement_));
        MatchMakingInfo_Serialize(info, &advertisement_);
    }

    qbLobbyInterface lobby_[LIVE_LOBBY_KEY_ARCHIVE + 1] = {};
    qbRemoteTask tasks_[TASK_COUNT] = {};
    qbBitBuffer advertisement_ = {};
    int lastError_ = QB_NO_ERROR;
    int netStatus_ = LIVE_NET_STATUS_STOPPED;
    LiveCommonAddr local_ = {};
    bool renewed_ = false;
};
}  // namespace

LiveKit *Live_LocalKit()
{
    static LocalKit kit;
    return &kit;
}
