// Start-up of the online services, the task slots every asynchronous kit
// operation is followed in, the kit's error names and the accessors of the
// kit's interfaces.
#include "online/live_local.h"

#include "universal/com_error.h"
#include "universal/com_print.h"
#include "universal/com_profile.h"
#include "universal/dvar.h"
#include "universal/sys_services.h"
#include "universal/sys_thread.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>

LiveKit *Live_LocalKit();

namespace
{
LiveKit *live_kit;

const DvarRecord *vx_loggedin;
const DvarRecord *vx_active;
const DvarRecord *pc_newversionavailable;
const DvarRecord *vx_popup;

LiveTaskSlot live_taskSlots[LIVE_TASK_SLOT_COUNT];
int live_inviteCountdown;
LiveTaskSlot live_queryTaskSlots[LIVE_TASK_SLOT_COUNT];

struct LiveErrorName
{
    int32_t code;
    const char *name;
};

const LiveErrorName live_errorNames[] = {
    {0, "QB_NO_ERROR"},
    {1, "QB_TOO_MANY_TASKS"},
    {2, "QB_NOT_CONNECTED"},
    {3, "QB_SEND_FAILED"},
    {4, "QB_HANDLE_TASK_FAILED"},
    {5, "QB_START_TASK_FAILED"},
    {100, "QB_RESULT_EXCEEDS_BUFFER_SIZE"},
    {101, "QB_ACCESS_DENIED"},
    {102, "QB_EXCEPTION_IN_DB"},
    {104, "QB_INVALID_ROW"},
    {106, "QB_PARAM_PARSE_ERROR"},
    {107, "QB_PARAM_MISMATCHED_TYPE"},
    {108, "QB_SERVICE_NOT_AVAILABLE"},
    {109, "QB_CONNECTION_RESET"},
    {110, "QB_INVALID_USER_ID"},
    {111, "QB_LOBBY_PROTOCOL_VERSION_FAILURE"},
    {112, "QB_LOBBY_INTERNAL_FAILURE"},
    {113, "QB_LOBBY_PROTOCOL_ERROR"},
    {300, "QB_MEMBER_NO_PROPOSAL"},
    {301, "QB_TEAMNAME_ALREADY_EXISTS"},
    {302, "QB_NO_MULTIPLE_TEAM_MEMBERSHIP"},
    {303, "QB_NO_MULTIPLE_TEAM_OWNERSHIP"},
    {304, "QB_NOT_A_TEAM_MEMBER"},
    {306, "QB_INVALID_TEAM_ID"},
    {307, "QB_INVALID_TEAM_NAME"},
    {309, "QB_MEMBER_NOT_INVITED"},
    {310, "QB_NOT_A_TEAM_OWNER"},
    {311, "QB_NOT_AN_ADMIN_OR_OWNER"},
    {312, "QB_MEMBER_PROPOSAL_EXISTS"},
    {313, "QB_MEMBER_EXISTS"},
    {314, "QB_TEAM_FULL"},
    {315, "QB_VULGAR_TEAM_NAME"},
    {400, "QB_INVALID_LEADERBOARD_ID"},
    {401, "QB_INVALID_STATS_QUERY_ID"},
    {402, "QB_INVALID_STATS_SET"},
    {403, "QB_INVALID_SESSION_NONCE"},
    {404, "QB_SESSION_ENDED"},
    {500, "QB_INVALID_TITLE_ID"},
    {501, "QB_INVALID_QUERY_ID"},
    {502, "QB_NO_ENTRY_TO_UPDATE"},
    {800, "QB_PROFILE_ALREADY_EXISTS"},
    {801, "QB_NO_PROFILE_INFO_EXISTS"},
    {900, "QB_FRIENDSHIP_NOT_REQUSTED"},
    {901, "QB_NOT_A_FRIEND"},
    {902, "QB_NOT_INVITED_TO_SESSION"},
    {903, "QB_SELF_FRIENDSHIP_NOT_ALLOWED"},
    {904, "QB_FRIENDSHIP_EXISTS"},
    {905, "QB_PENDING_FRIENDSHIP_EXISTS"},
    {906, "QB_USERID_BANNED"},
    {907, "QB_NO_PROFILE_MATCHES_USERID"},
    {908, "QB_SELF_BLOCK_NOT_ALLOWED"},
    {909, "QB_FRIENDS_FULL"},
    {1000, "QB_NO_FILE"},
    {1001, "QB_PERMISSION_DENIED"},
    {1002, "QB_FILESIZE_LIMIT_EXCEEDED"},
    {1101, "QB_CHANNEL_DOES_NOT_EXIST"},
    {1102, "QB_CHANNEL_ALREADY_SUBSCRIBED"},
    {1103, "QB_CHANNEL_NOT_SUBSCRIBED"},
    {1104, "QB_CHANNEL_FULL"},
    {1200, "QB_UTILITY_NO_MATCHING_UNIT"},
    {1201, "QB_EVENT_DESC_TRUNCATED"},
    {1300, "QB_MESSAGING_NO_TEAM"},
    {1301, "QB_MESSAGING_SEND_QUOTA_EXCEEDED"},
    {1302, "QB_MESSAGING_INVALID_TEAM"},
    {1810, "QB_BANDWIDTH_TEST_TRY_AGAIN"},
    {1811, "QB_BANDWIDTH_TEST_STILL_IN_PROGRESS"},
    {1812, "QB_BANDWIDTH_TEST_NOT_PROGRESS"},
    {1813, "QB_BANDWIDTH_TEST_SOCKET_ERROR"},
    {1814, "QB_MAX_ERROR_CODE"},
};
static_assert(sizeof(live_errorNames) / sizeof(live_errorNames[0]) == 69);

qbLobbyInterface *Live_GetLobby(LiveLobbyInterface which) { return Live_Kit()->GetLobbyInterface(which); }
}  // namespace

LiveKit *Live_Kit() { return live_kit ? live_kit : Live_LocalKit(); }

void Live_SetKit(LiveKit *kit) { live_kit = kit; }

void Live_RegisterDvars()
{
    vx_loggedin = Dvar_DeclareBool("vx_loggedin", false, DVAR_FLAG_READ_ONLY,
                                   "Every frame is updated with Volantis login status");
    vx_active = Dvar_DeclareBool("vx_active", true, DVAR_FLAG_NONE, "Pumps Live_Frame (and hence VX) if true");
    pc_newversionavailable = Dvar_DeclareBool("pc_newversionavailable", false, DVAR_FLAG_READ_ONLY,
                                              "True if new version available for download");
    vx_popup = Dvar_DeclareString("vx_popup", "", DVAR_FLAG_NONE, "Online services popup");
}

void Live_SetNewVersionAvailable()
{
    if (pc_newversionavailable)
        Dvar_AssignBool(pc_newversionavailable, true);
}

void Live_Init()
{
    Live_RegisterDvars();
    LiveKit *kit = Live_Kit();
    kit->CoreInit(true);
    kit->SubscribeLog("warn");
    kit->SubscribeLog("err");
    Live_NetStart(false);
    std::memset(Live_GetMatchMakingInfo(), 0, sizeof(MatchMakingInfo));
}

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
    if (slot->task)
        Live_Kit()->ReleaseTask(slot->task);
    std::memset(slot, 0, sizeof(*slot));
}

void Live_FreeAllTaskSlots(LiveTaskSlot *table)
{
    for (int i = 0; i < LIVE_TASK_SLOT_COUNT; i++)
        Live_FreeTaskSlot(&table[i]);
}

void Live_ClearTaskSlots()
{
    Live_FreeAllTaskSlots(live_taskSlots);
    live_inviteCountdown = 0;
}

int &Live_InviteCountdown() { return live_inviteCountdown; }

void Live_ClearQueryTaskSlots() { Live_FreeAllTaskSlots(live_queryTaskSlots); }

LiveTaskSlot *Live_GetTaskSlot(int index)
{
    if (index < 0 || index >= LIVE_TASK_SLOT_COUNT)
        return nullptr;
    return &live_taskSlots[index];
}

int Live_TaskResultFromStatus(int status, int errorCode)
{
    if (status == LIVE_TASK_STATUS_DONE)
        return errorCode ? 2 : 1;
    if (status == LIVE_TASK_STATUS_PENDING)
        return 0;
    return 2;
}

int Live_SlotTaskStatus(const LiveTaskSlot *slot)
{
    LiveKit *kit = Live_Kit();
    kit->KeepConnection();
    return slot->task ? kit->TaskStatus(slot->task) : 0;
}

void Live_RaiseTaskError(LiveTaskSlot *slot, const char *format, int code)
{
    Live_FreeTaskSlot(slot);
    char name[64];
    Live_GetLobbyErrorText(code, name, sizeof(name));
    Com_RaiseError(ERR_DROP, format, code, name);
    __builtin_unreachable();
}

void Live_RaiseConnectionError(int number)
{
    Com_RaiseError(ERR_DROP, "vx connection error %d", number);
    __builtin_unreachable();
}

int Live_GetLobbyErrorText(int code, char *buffer, int size)
{
    const char *name = "Unknown qbLobbyErrorCode";
    for (const LiveErrorName &entry : live_errorNames)
    {
        if (entry.code == code)
        {
            name = entry.name;
            break;
        }
    }
    const int length = static_cast<int>(std::strlen(name));
    if (buffer && size > 0)
    {
        const int copied = length < size - 1 ? length : size - 1;
        std::memcpy(buffer, name, static_cast<size_t>(copied));
        buffer[copied] = 0;
    }
    return length;
}

int Live_FormatString(char *buffer, int size, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    const int count = std::vsnprintf(buffer, size > 0 ? static_cast<size_t>(size) : 0, format, args);
    va_end(args);
    return count;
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

int64_t Live_GetWallClockSeconds() { return static_cast<int64_t>(std::time(nullptr)); }

int Live_GetUserName(int, char *buffer, int size)
{
    if (!buffer || size <= 0)
        return 1;
    std::memset(buffer, 0, static_cast<size_t>(size));
    std::strncpy(buffer, Dvar_GetString(com_playerProfile), static_cast<size_t>(size));
    return 1;
}

int Live_GetLocalUserIdOrTime(int, uint64_t *out)
{
    const uint64_t id = Live_GetUserId();
    *out = id ? id : static_cast<uint64_t>(Live_GetWallClockSeconds());
    return 1;
}

void Live_EmptyHook() {}

qbLobbyInterface *Live_GetMatchMaking() { return Live_GetLobby(LIVE_LOBBY_MATCHMAKING); }
qbLobbyInterface *Live_GetStorage() { return Live_GetLobby(LIVE_LOBBY_STORAGE); }
qbLobbyInterface *Live_GetFriends() { return Live_GetLobby(LIVE_LOBBY_FRIENDS); }
qbLobbyInterface *Live_GetMessaging() { return Live_GetLobby(LIVE_LOBBY_MESSAGING); }
qbLobbyInterface *Live_GetStats() { return Live_GetLobby(LIVE_LOBBY_STATS); }
qbLobbyInterface *Live_GetPerformance() { return Live_GetLobby(LIVE_LOBBY_PERFORMANCE); }
qbLobbyInterface *Live_GetProfiles() { return Live_GetLobby(LIVE_LOBBY_PROFILES); }
qbLobbyInterface *Live_GetTitleUtilities() { return Live_GetLobby(LIVE_LOBBY_TITLE_UTILITIES); }
qbLobbyInterface *Live_GetKeyArchive() { return Live_GetLobby(LIVE_LOBBY_KEY_ARCHIVE); }

bool Live_GetLocalCommonAddress(LiveCommonAddr *address)
{
    LiveKit *kit = Live_Kit();
    if (!kit->NetCreate())
        return false;
    // A kit that never finishes starting is given up on, rather than
    // holding the server frame for ever.
    const int32_t start = Sys_ElapsedMilliseconds();
    while (kit->NetStatus() == LIVE_NET_STATUS_STARTING)
    {
        if (Sys_ElapsedMilliseconds() - start > LIVE_NET_WAIT_MS)
        {
            Com_PrintWarningToChannel(CON_CHANNEL_SYSTEM,
                                      "The network layer is still starting after %i ms: no local address\n",
                                      LIVE_NET_WAIT_MS);
            return false;
        }
        kit->NetPump();
        Sys_SleepMilliseconds(10);
    }
    if (kit->NetStatus() != LIVE_NET_STATUS_STARTED)
        return false;
    return kit->LocalCommonAddress(address);
}
