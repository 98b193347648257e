// A scripted online-services kit for tests: the test says how tasks end
// (status and kit error code), whether the lobby and its storage are
// connected, the network layer's status sequence and the socket router's
// route statuses, and reads back what the glue asked for.
#pragma once

#include "online/online.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

class FakeKit final : public LiveKit
{
public:
    // How tasks of one operation end from now on.
    struct Outcome
    {
        int status = LIVE_TASK_STATUS_DONE;
        int errorCode = QB_NO_ERROR;
        bool startFails = false;  // the kit answers no task
        bool resultReadable = true;
    };
    enum Operation
    {
        OP_CREATE,
        OP_UPDATE,
        OP_DELETE,
        OP_LIST,
        OP_GET_FILE,
        OP_FIND,
        OP_UPLOAD,
        OP_UPDATE_FILE,
        OP_PROFILE_EXISTS,
        OP_PROFILE_CREATE,
        OP_PROFILE_UPDATE,
        OP_PROFILE_GET,
        OP_FRIENDS,
        OP_MESSAGES,
        OP_PUSH,
        OP_STATS,
        OP_PERFORMANCE,
        OP_COUNT
    };
    Outcome outcome[OP_COUNT];

    bool lobbyConnected = true;
    bool storageConnected = false;
    std::map<std::string, std::pair<uint64_t, std::string>> files;  // name -> id, bytes
    // When not empty, what every listing answers (id, name), in this order.
    std::vector<std::pair<uint64_t, std::string>> listing;
    uint64_t nextFileId = 0x5000;

    // Results of the other services.
    bool profileExists = false;
    qbRecordsResult records = {};  // stats reads and friends' public profiles
    std::vector<qbProposalEntry> proposals;
    std::vector<qbPerformanceValue> performanceValues;
    std::map<std::string, uint64_t> userIds;  // user name -> id
    struct Message
    {
        int type;
        uint64_t id;
        uint64_t senderId;
        std::string senderName;
        std::vector<uint8_t> payload;
    };
    std::vector<Message> store;  // the message store
    bool messagingConnected = true;
    bool profilesConnected = true;
    bool friendsConnected = true;
    bool statsConnected = true;
    qbSessionCreateResult session = {0x1122334455667788ull, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}};

    // Network layer.
    bool netCreatable = true;
    bool netStartSucceeds = true;
    int statusAfterStart = LIVE_NET_STATUS_STARTING;
    std::vector<int> statusAfterPumps;  // one taken per pump; the last stays
    int pumpAdvanceMs = 0;              // test clock milliseconds per pump
    int pollAdvanceMs = 0;              // test clock milliseconds per status read
    LiveCommonAddr local = {{{10, 0, 0, 5}, 3074}, {{203, 0, 113, 7}, 3074}, 1};

    // Socket router.
    bool hasRouter = true;
    int routerState = LIVE_ROUTER_READY;
    int sendResult = 0;  // 0: the length sent
    bool hasKeyMap = true;

    // What the glue did.
    int createCalls = 0;
    int updateCalls = 0;
    int deleteCalls = 0;
    int netStarts = 0;
    int netStops = 0;
    int pumps = 0;
    int keepCalls = 0;
    int renewCalls = 0;
    bool coreInit = false;
    std::vector<std::string> logChannels;
    std::vector<std::string> calls;  // kit operations in call order
    LiveNetStartParams lastStart = {};
    qbBitBuffer lastRecord = {};
    struct ListCall
    {
        int start;
        int count;
        std::string name;
    } lastList = {-1, -1, ""};
    struct ServiceCall
    {
        int operation;
        qbBitBuffer arguments;
    };
    std::vector<ServiceCall> statsCalls;
    std::vector<ServiceCall> performanceCalls;
    qbBitBuffer lastQuery = {};        // the last search record
    qbBitBuffer lastProfile = {};      // the last profile created or updated
    uint64_t lastOwner = 0;            // the owner of the last listing by owner
    std::vector<uint64_t> profileIds;  // the last public-profile read
    std::vector<std::pair<LiveFriendOperation, uint64_t>> friendCalls;
    std::vector<uint64_t> deletedMessages;
    struct Push
    {
        std::vector<uint64_t> to;
        std::vector<uint8_t> bytes;
    };
    std::vector<Push> pushes;
    std::vector<std::pair<uint64_t, std::string>> updates;  // file id, bytes
    std::vector<std::pair<std::vector<uint8_t>, std::vector<uint8_t>>> registeredKeys;
    std::vector<std::vector<uint8_t>> sent;
    std::vector<qbAddrHandle *> connected;  // routes opened, in order
    qbAddrHandle *mapHandle = nullptr;      // what the address map answers
    bool renewPending = false;

    // Address handles the test makes; each has a route status.
    qbAddrHandle *MakeHandle(const char *text, int routeStatus = LIVE_ROUTE_CONNECTED);
    void SetRouteStatus(qbAddrHandle *handle, int status);
    int HandleRefs(qbAddrHandle *handle) const;
    // A packet the router hands over next.
    void QueueReceive(qbAddrHandle *from, const std::vector<uint8_t> &bytes);

    // Ends every running task of an operation with a status.
    void SetRunning(Operation op, int status, int errorCode = QB_NO_ERROR);
    int OpenTasks() const;
    int OpenTasks(Operation op) const;

    bool CoreInit(bool defaultMemory) override;
    void SubscribeLog(const char *channel) override;
    void KeepConnection() override;
    void RenewConnection() override;
    bool TakeConnectionRenewed() override;
    qbLobbyInterface *GetLobbyInterface(LiveLobbyInterface which) override;
    int TaskStatus(qbRemoteTask *task) override;
    void ReleaseTask(qbRemoteTask *task) override;
    int ErrorCode(qbLobbyInterface *service) override;
    bool GetTaskResult(qbLobbyInterface *service, qbRemoteTask *task, void *result) override;
    qbRemoteTask *CreateSession(qbLobbyInterface *matchMaking, MatchMakingInfo *info) override;
    qbRemoteTask *UpdateSession(qbLobbyInterface *matchMaking, MatchMakingInfo *info) override;
    qbRemoteTask *DeleteSession(qbLobbyInterface *matchMaking, uint64_t sessionId) override;
    qbRemoteTask *ListFilesByName(qbLobbyInterface *storage, int start, int count, const char *name) override;
    qbRemoteTask *GetFile(qbLobbyInterface *storage, uint64_t fileId) override;
    bool GetFileResult(qbLobbyInterface *storage, qbRemoteTask *task, qbGetFileResult *file) override;
    qbRemoteTask *FindSessions(qbLobbyInterface *matchMaking, const qbBitBuffer &query) override;
    qbRemoteTask *ListFilesByOwner(qbLobbyInterface *storage, int start, int count, uint64_t owner) override;
    qbRemoteTask *UploadFile(qbLobbyInterface *storage, const char *name, const void *data, int size) override;
    qbRemoteTask *UpdateFile(qbLobbyInterface *storage, uint64_t fileId, const void *data, int size) override;
    qbRemoteTask *ProfileExists(qbLobbyInterface *profiles, uint64_t userId) override;
    qbRemoteTask *CreateProfile(qbLobbyInterface *profiles, const qbBitBuffer &profile) override;
    qbRemoteTask *UpdateProfile(qbLobbyInterface *profiles, const qbBitBuffer &profile) override;
    qbRemoteTask *GetPublicProfiles(qbLobbyInterface *profiles, const uint64_t *userIds, int count) override;
    uint64_t UserIdFromName(const char *name) override;
    qbRemoteTask *FriendOperation(qbLobbyInterface *friends, LiveFriendOperation operation, uint64_t userId) override;
    qbRemoteTask *GetMessages(qbLobbyInterface *messaging, int start, int count) override;
    int MessageCount(qbLobbyInterface *messaging) override;
    bool GetMessage(qbLobbyInterface *messaging, int index, qbMessageHeader *header) override;
    void DeleteMessage(qbLobbyInterface *messaging, uint64_t messageId) override;
    qbRemoteTask *SendPushMessage(qbLobbyInterface *messaging, const uint64_t *userIds, int count, const void *data,
                                  int size) override;
    qbRemoteTask *StatsOperation(qbLobbyInterface *stats, int operation, const qbBitBuffer &arguments) override;
    qbRemoteTask *PerformanceOperation(qbLobbyInterface *performance, int operation,
                                       const qbBitBuffer &arguments) override;
    bool NetCreate() override;
    int NetStatus() override;
    LiveNetStartParams DefaultStartParams() override;
    bool NetStart(const LiveNetStartParams &params) override;
    void NetPump() override;
    void NetStop() override;
    bool LocalCommonAddress(LiveCommonAddr *address) override;
    void SerializeCommonAddr(const LiveCommonAddr &address, uint8_t *out) override;
    bool CommonAddrFromSerialized(const uint8_t *bytes, int length, const LiveCommonAddr &local,
                                  LiveCommonAddr *address) override;
    bool HasSocketRouter() override;
    int RouterState() override;
    void RouterPump() override;
    int RouteStatus(qbAddrHandle *handle) override;
    int RouterSend(qbAddrHandle *handle, const void *data, int length) override;
    void RouterConnect(qbAddrHandle *handle) override;
    int RouterReceive(void *buffer, int size, qbAddrHandle **from) override;
    qbAddrHandle *AddRefHandle(qbAddrHandle *handle) override;
    void ReleaseHandle(qbAddrHandle *handle) override;
    bool HandlesEqual(qbAddrHandle *a, qbAddrHandle *b) override;
    void HandleText(qbAddrHandle *handle, char *buffer, int size) override;
    bool HandleCommonAddr(qbAddrHandle *handle, LiveCommonAddr *address) override;
    void HandleSecurityId(qbAddrHandle *handle, uint8_t *id) override;
    void UnregisterAddr(qbAddrHandle *handle) override;
    qbAddrHandle *HandleForAddress(const LiveCommonAddr &address, const uint8_t *securityId) override;
    void ClearAddressMap() override;
    bool HasSecurityKeyMap() override;
    bool RegisterKey(const uint8_t *id, const uint8_t *key) override;
    bool InitKey(uint8_t *id, uint8_t *key) override;

private:
    std::vector<std::pair<uint64_t, std::string>> Listed() const;
    struct Task
    {
        bool inUse;
        Operation op;
        int status;
        int errorCode;
        bool readable;
        uint64_t fileId;
        int friendOperation;
        bool listing;  // a listing read as a file: its first file's contents
    };
    struct Handle
    {
        std::string text;
        int routeStatus;
        int refs;
    };
    qbRemoteTask *NewTask(Operation op);
    Task *TaskOf(qbRemoteTask *task);
    Handle *HandleOf(qbAddrHandle *handle) const;

    Task tasks_[64] = {};
    std::vector<Handle *> handles_;
    int lastError_ = QB_NO_ERROR;
    // A fresh kit's layer is up, as the process's layer stays after its
    // first start.
    int netStatus_ = LIVE_NET_STATUS_STARTED;
    size_t pumpIndex_ = 0;
    int lobby_[LIVE_LOBBY_KEY_ARCHIVE + 1] = {};
    std::vector<std::pair<qbAddrHandle *, std::vector<uint8_t>>> received_;

public:
    ~FakeKit() override;
};

// A fresh fake kit, installed as the kit in use; the advertisement zeroed.
FakeKit &FakeKit_Install();
// The fake kit installed last (installing one when there is none).
FakeKit &FakeKit_Current();
// The local kit back in place.
void FakeKit_Uninstall();
