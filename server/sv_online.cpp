// The online game session of a dedicated internet server: created once,
// refreshed every three minutes, backed off after failures (which also make
// the server turn new challenges away), and recreated after repeated
// failures.
#include "server/sv_local.h"

#include "online/online.h"
#include "universal/com_print.h"
#include "universal/com_quit.h"
#include "universal/com_startup.h"
#include "universal/dvar.h"
#include "universal/sys_main.h"
#include "universal/sys_services.h"

#include <cstring>

namespace
{
// These times are in milliseconds of svs.time. An update is due only once more than interval plus
// penalty has passed since the last one started: over 180000 normally, over 480000 after one
// failure.
constexpr int SESSION_UPDATE_INTERVAL = 180000;
constexpr int SESSION_UPDATE_TIMEOUT = 5000;
constexpr int SESSION_FAILURE_PENALTY = 300000;
// The test against this limit is strict: four failures in a row add up to exactly 1200000 and
// change nothing, the fifth makes 1500000 and passes it. Any success in between sets the sum back
// to zero.
constexpr int SESSION_RECREATE_PENALTY = 1200000;

LiveTaskSlot sv_sessionTaskSlots[LIVE_TASK_SLOT_COUNT];
// Set as soon as creation has been started; sv_sessionComplete says that it finished. Created but
// not complete means sv_createTask is still to be polled.
bool sv_sessionCreated;
bool sv_sessionComplete;
bool sv_sessionClockStarted;
LiveTaskSlot *sv_createTask;
LiveTaskSlot *sv_updateTask;
int32_t sv_lastUpdateTime;
int32_t sv_updateStartTime;
int32_t sv_updatePenalty;

constexpr const char *XPM_FILE_NAME = "xpmodp2";
constexpr int STORAGE_WAIT_MS = 4999;

// Waits for a storage task of the multiplier fetch and reads its result;
// false (the task released, the reason printed) unless it finished without
// an error.
bool SV_WaitForStorageTask(qbLobbyInterface *storage, qbRemoteTask *task, void *result)
{
    LiveKit *kit = Live_Kit();
    if (!task)
    {
        Com_PrintToChannel(CON_CHANNEL_DONTFILTER, "Error whilst getting xpm\n");
        return false;
    }
    const int32_t start = Sys_ElapsedMilliseconds();
    int status;
    while ((status = kit->TaskStatus(task)) == LIVE_TASK_STATUS_PENDING)
    {
        if (Sys_ElapsedMilliseconds() - start > STORAGE_WAIT_MS)
        {
            kit->ReleaseTask(task);
            Com_PrintToChannel(CON_CHANNEL_DONTFILTER, "Gave up on getting xpm!\n");
            return false;
        }
        Com_PrintProgressDot();
        kit->KeepConnection();
    }
    // Stays at no error if the task did not finish properly; the status alone then makes the
    // result a failure.
    int code = QB_NO_ERROR;
    if (status == LIVE_TASK_STATUS_DONE)
    {
        // The result and the error code are read before ReleaseTask, while the task is still held.
        if (!kit->GetTaskResult(storage, task, result))
            status = LIVE_TASK_STATUS_FAILED;
        code = kit->ErrorCode(storage);
    }
    kit->ReleaseTask(task);
    if (Live_TaskResultFromStatus(status, code) != 1)
    {
        Com_PrintToChannel(CON_CHANNEL_DONTFILTER, "Error whilst getting xpm\n");
        return false;
    }
    return true;
}

// SV_AnswerChallengeRequest reads this dvar and gives out no challenges while it is true, so a
// failing session keeps new clients from joining until a creation or update succeeds.
void SV_SetSessionError(bool failing)
{
    if (sv_vxlsgerror)
        Dvar_AssignBool(sv_vxlsgerror, failing);
}

[[noreturn]] void SV_KillServerForSession()
{
    Com_PrintWarningToChannel(CON_CHANNEL_DONTFILTER, "Session creation failed. Killing server\n");
    // A server that cannot advertise itself has failed: the clients are told
    // as at any quit, and the exit status says so.
    Com_QuitWithStatus(1);
}

void SV_StartSessionCreation()
{
    sv_createTask = Live_AllocTaskSlot(sv_sessionTaskSlots, 0, LIVE_TASK_SESSION_CREATE);
    MatchMakingInfo *info = Live_GetMatchMakingInfo();
    MatchMakingInfo_SetNetcodeVersion(info, PROTOCOL_VERSION);
    MatchMakingInfo_SetSlotValue(info, 0, 4);
    MatchMakingInfo_SetSlotValue(info, 1, 0);
    MatchMakingInfo_SetSlotValue(info, 2, 4);
    MatchMakingInfo_SetSlotValue(info, 3, 0);
    Live_StartSessionCreate(sv_createTask, info);
    // Both flags change together so that the next SV_RunOnlineSession polls this task and does not
    // start a second creation.
    sv_sessionCreated = true;
    sv_sessionComplete = false;
}

// Result 1 ends the creation and frees its slot. Result 2 ends the process on an internet server;
// in every other case the task stays and is polled again on the next call.
void SV_PollSessionCreation()
{
    const int result = Live_PollSessionCreate(sv_createTask);
    if (result == 1)
    {
        Com_PrintToChannel(CON_CHANNEL_DONTFILTER, "Session creation complete!\n");
        sv_sessionComplete = true;
        MatchMakingInfo_SetSessionCreated(Live_GetMatchMakingInfo(), true);
        SV_SetSessionError(false);
        sv_updatePenalty = 0;
        Live_FreeTaskSlot(sv_createTask);
        sv_createTask = nullptr;
    }
    else if (result == 2 && Dvar_GetInt(com_dedicated) == 2)
    {
        SV_KillServerForSession();
    }
}

void SV_FinishSessionUpdate(bool succeeded)
{
    if (succeeded)
    {
        Com_PrintToChannel(CON_CHANNEL_DONTFILTER, "Server: Session updated\n");
        SV_SetSessionError(false);
        sv_updatePenalty = 0;
    }
    else
    {
        Com_PrintWarningToChannel(CON_CHANNEL_DONTFILTER, "Session update error!\n");
        SV_SetSessionError(true);
        sv_updatePenalty += SESSION_FAILURE_PENALTY;
    }
    // The slot is given back after success and failure alike; a null sv_updateTask is what lets
    // the next update start.
    Live_FreeTaskSlot(sv_updateTask);
    sv_updateTask = nullptr;
}
}  // namespace

namespace
{
void SV_RunOnlineSession(bool internet);
}

void SV_UpdateOnlineSession()
{
    if (!sv_sessionClockStarted)
    {
        // The first call starts the clock, so the first update waits a full interval from here and
        // not from time zero.
        sv_sessionClockStarted = true;
        sv_lastUpdateTime = svs.time;
    }
    const bool internet = Dvar_GetInt(com_dedicated) == 2;
    if (internet)
        Live_Kit()->KeepConnection();
    if (Dvar_GetInt(com_dedicated) == 1)
        return;
    SV_RunOnlineSession(internet);
    // A renewed online connection needs a new session with a new address.
    if (Live_Kit()->TakeConnectionRenewed())
    {
        // With both flags cleared, the next call begins a new creation.
        sv_sessionCreated = false;
        sv_sessionComplete = false;
    }
}

namespace
{
// One call either starts or polls the creation, then separately starts, polls or gives up on an
// update. An update does not wait for the creation to be complete.
void SV_RunOnlineSession(bool internet)
{
    if (!sv_sessionCreated)
        SV_StartSessionCreation();
    else if (!sv_sessionComplete)
        SV_PollSessionCreation();

    if (!sv_updateTask && svs.time - sv_lastUpdateTime > sv_updatePenalty + SESSION_UPDATE_INTERVAL)
    {
        sv_updateTask = Live_AllocTaskSlot(sv_sessionTaskSlots, 0, LIVE_TASK_SESSION_UPDATE);
        // No slot was free: sv_lastUpdateTime is left alone, so the next call tries again at once.
        if (!sv_updateTask)
            return;
        MatchMakingInfo *info = Live_GetMatchMakingInfo();
        MatchMakingInfo_SetUpdatePending(info, true);
        Live_StartSessionUpdate(sv_updateTask, info);
        Com_PrintToChannel(CON_CHANNEL_DONTFILTER, "Server: Updating session (%ims)\n", svs.time - sv_lastUpdateTime);
        // The next wait counts from the start of this update, not from its end.
        sv_lastUpdateTime = svs.time;
        sv_updateStartTime = svs.time;
    }
    if (!sv_updateTask)
        return;

    Com_PrintProgressDot();
    // Checked before polling, so an answer that arrives after the limit is not read and the update
    // counts as failed.
    if (svs.time - sv_updateStartTime > SESSION_UPDATE_TIMEOUT)
    {
        // An update that takes too long counts as a failure, so that five
        // of them in a row recreate the session as five errors do.
        Com_PrintToChannel(CON_CHANNEL_DONTFILTER, "Server: Giving up on session update :(\n");
        Live_FreeTaskSlot(sv_updateTask);
        sv_updateTask = nullptr;
        SV_SetSessionError(true);
        sv_updatePenalty += SESSION_FAILURE_PENALTY;
    }
    else
    {
        // Zero means still running; the task is kept for the next call.
        if (Live_PollSessionUpdate(sv_updateTask) == 0)
            return;
        // A finished poll is asked once more; that answer decides.
        SV_FinishSessionUpdate(Live_PollSessionUpdate(sv_updateTask) == 1);
    }

    // Reached only in a call in which an update has just ended, since a running or absent one
    // returns earlier.
    if (sv_updatePenalty > SESSION_RECREATE_PENALTY)
    {
        Com_PrintToChannel(
            CON_CHANNEL_DONTFILTER,
            "\n************************\n************************\nRECREATING SESSION\n************************\n");
        // Without this reset each further failure would ask for another renewal. The session
        // itself is recreated when SV_UpdateOnlineSession sees the renewed connection and clears
        // the flags.
        sv_updatePenalty = 0;
        if (internet)
            Live_Kit()->RenewConnection();
    }
}
}  // namespace

// Makes the next SV_RunOnlineSession create a session afresh. A running update and the collected
// penalty are left as they are.
void SV_ResetOnlineSession()
{
    Com_PrintToChannel(CON_CHANNEL_DONTFILTER, "resetting state..\n");
    // A creation still pending is abandoned: its slot is not kept busy.
    Live_FreeTaskSlot(sv_createTask);
    sv_createTask = nullptr;
    sv_sessionCreated = false;
    sv_sessionComplete = false;
}

void SV_MatchEnd()
{
    Com_PrintDeveloperToChannel(CON_CHANNEL_DONTFILTER, "\n*******SERVER: SV_MatchEnd called, doing nothing.\n");
}

// Blocks through two storage waits, one to find the file's id and one to read it. Without storage
// it returns before writing the outputs; any later failure leaves them at flags 0 and multiplier
// 1.
bool SV_FetchXpMultiplier(int *flags, int *multiplier)
{
    qbLobbyInterface *storage = Live_GetStorage();
    if (!storage)
        return false;
    *flags = 0;
    *multiplier = 1;
    Com_PrintToChannel(CON_CHANNEL_DONTFILTER, "getting xpm");

    LiveKit *kit = Live_Kit();
    qbListFilesResult listed{};
    if (!SV_WaitForStorageTask(storage, kit->ListFilesByName(storage, 0, 1, XPM_FILE_NAME), &listed))
        return false;
    const uint64_t fileId = listed.fileCount > 0 ? listed.fileIds[0] : 0;

    static qbGetFileResult file;
    // The buffer is static and still holds the previous call's file, so it is cleared before each
    // fetch.
    std::memset(&file, 0, sizeof(file));
    if (!SV_WaitForStorageTask(storage, kit->GetFile(storage, fileId), &file))
        return false;
    char c[3] = {0, 0, 0};
    for (int i = 0; i < 3 && i < file.size; i++)
        c[i] = static_cast<char>(file.data[i]);

    // The first two characters are switches, the third a digit. "102" gives flags 1 and multiplier
    // 2; "013" gives flags 2 and multiplier 3.
    if (c[0] == '1')
        *flags |= 1;
    if (c[1] == '1')
        *flags |= 2;
    // With neither switch on, the third character is ignored and the fetch succeeds with
    // multiplier 1; an empty file ends here too.
    if (!*flags)
        return true;
    *multiplier = c[2] - '0';
    // Both switches together are refused, as is a digit outside 1 to 9: "112" and "100" fall
    // through to the defaults and false.
    if (*flags != 3 && c[2] >= '1' && c[2] <= '9')
        return true;
    *flags = 0;
    *multiplier = 1;
    Com_PrintWarningToChannel(CON_CHANNEL_DONTFILTER, "XPM fetch error\n");
    return false;
}
