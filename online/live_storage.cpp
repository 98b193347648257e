// Small per-user files kept by the online service: creation, update,
// listing, the two-step fetch by name (list, then fetch by id), and the
// check of the version file against this build.
#include "online/live_local.h"

#include "universal/com_build.h"
#include "universal/com_error.h"
#include "universal/com_print.h"
#include "universal/dvar.h"

#include <cstring>

namespace
{
// The storage interface after the platform kept its connection, when the
// slot has a task to ask; null otherwise.
qbLobbyInterface *Live_StoragePoll(const LiveTaskSlot *slot)
{
    // The connection is kept alive on each poll, even when the slot turns out to have no task.
    // Callers may use slot->task without a check of their own once the answer is not null.
    qbLobbyInterface *storage = Live_GetStorage();
    Live_Kit()->KeepConnection();
    if (!storage || !slot || !slot->task)
        return nullptr;
    return storage;
}

// The slot's task as its start made it; a task that did not start frees the
// slot and raises the connection error of the number.
void Live_RequireTask(LiveTaskSlot *slot, qbRemoteTask *task, int errorNumber)
{
    // The null result is stored before the check, so the slot is freed without a task to release.
    // The free has to come first because Live_RaiseConnectionError does not return.
    slot->task = task;
    if (!slot->task)
    {
        Live_FreeTaskSlot(slot);
        Live_RaiseConnectionError(errorNumber);
    }
}

// Starts a storage task on the slot with start(kit, storage); nothing without
// the storage interface or a slot.
template <class Start>
void Live_StartStorageTask(LiveTaskSlot *slot, int errorNumber, Start start)
{
    // Returning here leaves the slot as it was and tells the caller nothing. If its task is null,
    // the next poll answers 2.
    qbLobbyInterface *storage = Live_GetStorage();
    if (!storage || !slot)
        return;
    Live_RequireTask(slot, start(Live_Kit(), storage), errorNumber);
}

// Checks neither the storage interface nor the slot, so the caller must do both first. Number 14
// sets this listing's failure apart from the 13 of Live_StartListFiles.
void Live_StartOwnListing(LiveTaskSlot *slot)
{
    uint64_t owner = 0;
    Live_GetLocalUserIdOrTime(0, &owner);
    Live_RequireTask(slot, Live_Kit()->ListFilesByOwner(Live_GetStorage(), 0, LIVE_STORAGE_LIST_COUNT, owner), 14);
}

// Scratch space too big for comfort on the stack: the names alone take 100 * 64 = 6400 bytes. Each
// listing poll overwrites it, so what is needed later must be copied into the record.
qbListFilesResult live_listed;
// Shared by Live_PollGetFileById and Live_PollVersionCheck. Both zero it before reading and take
// what they need before they return.
qbGetFileResult live_fetched;
}  // namespace

void Live_StartCreateFile(LiveTaskSlot *slot, const char *name, const void *data, int size)
{
    Com_PrintToChannel(CON_CHANNEL_SYSTEM, "Starting creation of file: %s.\n", name);
    Live_StartStorageTask(
        slot, 16, [&](LiveKit *kit, qbLobbyInterface *storage) { return kit->UploadFile(storage, name, data, size); });
}

// Answers 0 while pending, 1 when done and 2 on failure. fileId must not be null, and it is
// written only once a finished task's result could be read.
int Live_PollCreateFile(LiveTaskSlot *slot, uint64_t *fileId)
{
    qbLobbyInterface *storage = Live_StoragePoll(slot);
    if (!storage)
    {
        Com_PrintToChannel(CON_CHANNEL_SYSTEM, "Failed to retreive create file status\n");
        return 2;
    }
    LiveKit *kit = Live_Kit();
    const int status = kit->TaskStatus(slot->task);
    int code = QB_NO_ERROR;
    if (status == LIVE_TASK_STATUS_DONE)
    {
        qbUploadFileResult uploaded{};
        if (kit->GetTaskResult(storage, slot->task, &uploaded))
            *fileId = uploaded.fileId;
        // ErrorCode speaks of the last result read through the interface, so it has to follow
        // GetTaskResult.
        code = kit->ErrorCode(storage);
        if (code != QB_NO_ERROR)
            Live_RaiseTaskError(slot, "VX fetch file error %i - '%s'\n", code);
    }
    return Live_TaskResultFromStatus(status, code);
}

void Live_StartUpdateFile(LiveTaskSlot *slot, uint64_t fileId, const void *data, int size)
{
    Com_PrintToChannel(CON_CHANNEL_SYSTEM, "Starting update of file: %llu.\n", static_cast<unsigned long long>(fileId));
    Live_StartStorageTask(slot, 17, [&](LiveKit *kit, qbLobbyInterface *storage) {
        return kit->UpdateFile(storage, fileId, data, size);
    });
}

int Live_PollUpdateFile(LiveTaskSlot *slot)
{
    qbLobbyInterface *storage = Live_StoragePoll(slot);
    if (!storage)
    {
        Com_PrintToChannel(CON_CHANNEL_SYSTEM, "Failed to retreive update file status\n");
        return 2;
    }
    LiveKit *kit = Live_Kit();
    const int status = kit->TaskStatus(slot->task);
    int code = QB_NO_ERROR;
    if (status == LIVE_TASK_STATUS_DONE)
    {
        // An update has no result to fill, hence the null, but the read is still needed for
        // ErrorCode to refer to this task.
        kit->GetTaskResult(storage, slot->task, nullptr);
        code = kit->ErrorCode(storage);
        if (code != QB_NO_ERROR)
        {
            // A kit error here empties the slot and is answered as 2, without the raise that
            // Live_PollCreateFile makes. The caller must not expect the slot's kind or userValue
            // to survive it.
            Live_FreeTaskSlot(slot);
            return 2;
        }
    }
    return Live_TaskResultFromStatus(status, code);
}

void Live_StartListFiles(LiveTaskSlot *slot)
{
    // No name goes to the kit; Live_PollListFiles picks the wanted file out of the listing by
    // comparing names.
    Live_StartStorageTask(slot, 13, [](LiveKit *kit, qbLobbyInterface *storage) {
        return kit->ListFilesByName(storage, 0, LIVE_STORAGE_LIST_COUNT, nullptr);
    });
}

void Live_StartFetchFile(LiveTaskSlot *slot, LiveFetchRecord *record)
{
    // These checks repeat those of the start helper, so that the stage does not move to listing
    // when no task was started.
    if (!record || !Live_GetStorage() || !slot)
        return;
    Live_StartListFiles(slot);
    record->stage = LIVE_FETCH_LISTING;
}

void Live_StartFetchOwnFile(LiveTaskSlot *slot, LiveFetchRecord *record)
{
    if (!record || !Live_GetStorage() || !slot)
        return;
    Live_StartOwnListing(slot);
    record->stage = LIVE_FETCH_LISTING;
}

void Live_StartGetFileById(LiveTaskSlot *slot, LiveFetchRecord *record)
{
    qbLobbyInterface *storage = Live_GetStorage();
    if (!storage || !slot || !record)
        return;
    // During a fetch the slot still holds the finished listing task, whose pointer is about to be
    // overwritten. Releasing just the task, not the slot, keeps the slot's kind and userValue.
    if (slot->task)
        Live_Kit()->ReleaseTask(slot->task);
    Live_RequireTask(slot, Live_Kit()->GetFile(storage, record->fileId), 15);
}

int Live_PollListFiles(LiveTaskSlot *slot, LiveFetchRecord *record)
{
    qbLobbyInterface *storage = Live_StoragePoll(slot);
    if (!storage || !record)
    {
        Com_PrintToChannel(CON_CHANNEL_SYSTEM, "Failed to retreive fetch file list status\n");
        return 2;
    }
    // Once the record has moved on, the slot's task is a get-file task, whose result must not be
    // read as a listing.
    if (record->stage != LIVE_FETCH_LISTING)
        return 2;
    LiveKit *kit = Live_Kit();
    const int status = kit->TaskStatus(slot->task);
    record->errorCode = QB_NO_ERROR;
    if (status != LIVE_TASK_STATUS_DONE)
        return Live_TaskResultFromStatus(status, QB_NO_ERROR);

    std::memset(&live_listed, 0, sizeof(live_listed));
    const bool read = kit->GetTaskResult(storage, slot->task, &live_listed);
    bool found = false;
    if (read)
    {
        // The count comes from the service, so it is held to the array size: 150 becomes 100. A
        // negative count skips the loop and ends as not found.
        const int count =
            live_listed.fileCount < LIVE_STORAGE_MAX_LISTED ? live_listed.fileCount : LIVE_STORAGE_MAX_LISTED;
        for (int i = 0; i < count && !found; i++)
        {
            // The limit of 64 keeps the comparison inside the field even if a name fills it
            // without a closing zero. The first match wins.
            if (!std::strncmp(live_listed.fileNames[i], record->name, sizeof(live_listed.fileNames[i])))
            {
                record->fileId = live_listed.fileIds[i];
                found = true;
            }
        }
    }
    int code = kit->ErrorCode(storage);
    if (code != QB_NO_ERROR)
        Live_RaiseTaskError(slot, "VX fetch file list error %i - '%s'\n", code);
    int answer = Live_TaskResultFromStatus(status, code);
    // A missing name fails the poll even though the task succeeded, and QB_NO_FILE then replaces
    // whatever code the kit gave.
    if (!read || !found)
    {
        code = QB_NO_FILE;
        answer = 2;
    }
    record->errorCode = code;
    return answer;
}

int Live_PollGetFileById(LiveTaskSlot *slot, LiveFetchRecord *record)
{
    qbLobbyInterface *storage = Live_StoragePoll(slot);
    if (!storage || !record)
    {
        Com_PrintToChannel(CON_CHANNEL_SYSTEM, "Failed to retreive fetch file by ID status\n");
        return 2;
    }
    LiveKit *kit = Live_Kit();
    const int status = kit->TaskStatus(slot->task);
    record->errorCode = QB_NO_ERROR;
    if (status != LIVE_TASK_STATUS_DONE)
        return Live_TaskResultFromStatus(status, QB_NO_ERROR);

    std::memset(&live_fetched, 0, sizeof(live_fetched));
    const bool read = kit->GetFileResult(storage, slot->task, &live_fetched);
    if (read)
    {
        // The record keeps the file's whole size; the buffer gets what fits.
        const int size = live_fetched.size < 0 ? 0 : live_fetched.size;
        // Two limits apply in turn, the result's data array and the record's capacity. A size of
        // 5000 with a capacity of 1024 gives available 4096, record->size 5000 and copied 1024.
        const int available = size < LIVE_STORAGE_MAX_FILE ? size : LIVE_STORAGE_MAX_FILE;
        record->size = size;
        const int copied = available < record->capacity ? available : record->capacity;
        // A negative capacity makes copied negative, which would turn into a huge length in the
        // cast. No closing zero is added to the buffer.
        if (copied > 0 && record->buffer)
            std::memcpy(record->buffer, live_fetched.data, static_cast<size_t>(copied));
    }
    const int code = kit->ErrorCode(storage);
    if (code != QB_NO_ERROR)
        Live_RaiseTaskError(slot, "VX fetch file by ID error %i - '%s'\n", code);
    record->errorCode = code;
    return read ? Live_TaskResultFromStatus(status, code) : 2;
}

// Drives both steps from repeated calls: the record's stage remembers which task the slot holds.
int Live_PollFetchFile(LiveTaskSlot *slot, LiveFetchRecord *record)
{
    if (!record)
    {
        Com_PrintToChannel(CON_CHANNEL_SYSTEM, "Failed to retreive fetch file status\n");
        return 2;
    }
    if (record->stage == LIVE_FETCH_LISTING)
    {
        const int listed = Live_PollListFiles(slot, record);
        // Pending (0) and failed (2) both leave the stage at listing.
        if (listed != 1)
            return listed;
        // Needs the fileId that the listing poll just stored. The new task is then polled within
        // this same call.
        Live_StartGetFileById(slot, record);
        record->stage = LIVE_FETCH_BY_ID;
    }
    if (record->stage == LIVE_FETCH_BY_ID)
        return Live_PollGetFileById(slot, record);
    return 2;
}

int Live_PollTaskStatus(qbRemoteTask *task)
{
    if (!task)
        return 2;
    Live_Kit()->KeepConnection();
    // No result is read here, so a finished task answers 1 whatever error code its result may
    // carry.
    return Live_TaskResultFromStatus(Live_Kit()->TaskStatus(task), QB_NO_ERROR);
}

void Live_GetLocalVersionText(char *buffer, int size)
{
    // Build 33 gives "1.7.33". The version check compares this text byte for byte, so its form
    // must match the contents of the version file.
    Live_FormatString(buffer, size, "%s.%s.%d", "1", "7", Com_BuildNumber());
}

void Live_StartVersionCheck(qbRemoteTask **task)
{
    // Without storage *task is left untouched, so the caller should set it beforehand.
    qbLobbyInterface *storage = Live_GetStorage();
    if (!storage)
    {
        Com_PrintDeveloperToChannel(CON_CHANNEL_DONTFILTER, "\nunable to check for new version\n");
        return;
    }
    Com_PrintDeveloperToChannel(CON_CHANNEL_DONTFILTER, "\nChecking for new version\n");
    *task = Live_Kit()->ListFilesByName(storage, 0, 1, LIVE_VERSION_FILE);
}

int Live_PollVersionCheck(int index)
{
    qbLobbyInterface *storage = Live_GetStorage();
    if (!storage)
        return 2;
    LiveTaskSlot *slot = Live_GetTaskSlot(index);
    if (!slot)
        return 2;
    LiveKit *kit = Live_Kit();
    const int status = Live_SlotTaskStatus(slot);
    int answer = 2;
    if (status == LIVE_TASK_STATUS_DONE)
    {
        // One byte more than is ever copied, and all zero, so the text stays terminated: a 12-byte
        // file is cut to 8 characters.
        char remote[LIVE_VERSION_TEXT_SIZE + 1] = {};
        std::memset(&live_fetched, 0, sizeof(live_fetched));
        if (kit->GetFileResult(storage, slot->task, &live_fetched) && live_fetched.size > 0)
        {
            const int length = live_fetched.size < LIVE_VERSION_TEXT_SIZE ? live_fetched.size : LIVE_VERSION_TEXT_SIZE;
            std::memcpy(remote, live_fetched.data, static_cast<size_t>(length));
        }
        char local[LIVE_VERSION_TEXT_SIZE + 1];
        Live_GetLocalVersionText(local, sizeof(local));
        Com_PrintDeveloperToChannel(CON_CHANNEL_DONTFILTER, "\nLocal: %s  Remote: %s\n", local, remote);
        // This tests for difference, not order: a remote "1.7.3" against a local "1.7.5" also
        // counts as new.
        if (std::strcmp(local, remote) != 0)
        {
            Com_PrintDeveloperToChannel(CON_CHANNEL_DONTFILTER, "New version available!\n");
            Live_SetNewVersionAvailable();
        }
        // The answer says that the check finished, not which version was found; that goes through
        // Live_SetNewVersionAvailable.
        answer = 1;
    }
    else if (status == LIVE_TASK_STATUS_PENDING)
        return 0;
    // Done and failed checks both give the slot back, while a pending one has returned above and
    // keeps its task for the next poll.
    Live_FreeTaskSlot(slot);
    return answer;
}
