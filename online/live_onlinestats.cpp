// Leaderboard rows and performance values kept by the online service: their
// records, the kit operations that write and read them, and their polls.
#include "online/live_local.h"

#include "universal/com_error.h"
#include "universal/com_print.h"

#include <cstring>

namespace
{
// This is the number of distinct leaderboard results that can hold a handle at once.
// Live_ResultHandle hands out 1 to 16, which leaves 0 free to mean no handle.
constexpr int LIVE_RESULT_HANDLES = 16;
// The table borrows its pointers and never clears an entry, so a registered result must stay alive
// for as long as its handle can still be looked up. Entries fill from the front.
LiveLeaderboardResult *live_resultHandles[LIVE_RESULT_HANDLES];

// Returns the one argument buffer shared by every start function here, wiped on each call. Fill it
// and pass it to the kit before calling this again, because a second call erases what the first
// caller wrote.
qbBitBuffer *Live_Arguments()
{
    static qbBitBuffer arguments;
    std::memset(&arguments, 0, sizeof(arguments));
    return &arguments;
}

// Callers have already checked the slot and the stats interface. If no task comes back, the slot
// is freed before the error is raised, so it is released whatever the raise does. The callers pass
// different error numbers, which tell the failed starts apart.
void Live_StartStats(LiveTaskSlot *slot, int operation, const qbBitBuffer &arguments, int errorNumber)
{
    slot->task = Live_Kit()->StatsOperation(Live_GetStats(), operation, arguments);
    if (!slot->task)
    {
        Live_FreeTaskSlot(slot);
        Live_RaiseConnectionError(errorNumber);
    }
}

// Works as Live_StartStats does, but on the performance interface.
void Live_StartPerformance(LiveTaskSlot *slot, int operation, const qbBitBuffer &arguments, int errorNumber)
{
    slot->task = Live_Kit()->PerformanceOperation(Live_GetPerformance(), operation, arguments);
    if (!slot->task)
    {
        Live_FreeTaskSlot(slot);
        Live_RaiseConnectionError(errorNumber);
    }
}

// Selects how Live_PollStatsTask reports a kit error. The two stats write polls only print, while
// the delete, read and performance polls drop.
enum LiveStatsReport
{
    LIVE_REPORT_PRINT,  // an error print
    LIVE_REPORT_DROP,   // a drop-level error
};

// The common poll: the task's status, its result read into result when
// done; a kit error frees the slot and is reported.  service: null when the
// interface is missing.
int Live_PollStatsTask(qbLobbyInterface *service, LiveTaskSlot *slot, bool keepConnection, const char *missing,
                       void *result, LiveStatsReport report, const char *errorFormat, bool *done,
                       int32_t *clearedOnError = nullptr)
{
    *done = false;
    // Callers pass their interface and slot unchecked, so this is where null values and a slot
    // without a task are caught. The answer is then 2 and done stays false.
    if (!service || !slot || !slot->task)
    {
        Com_PrintToChannel(CON_CHANNEL_SYSTEM, "%s", missing);
        return 2;
    }
    LiveKit *kit = Live_Kit();
    if (keepConnection)
        kit->KeepConnection();
    // The result is fetched only for a finished task. In any other state code stays QB_NO_ERROR,
    // done stays false and the caller's result is untouched.
    const int status = kit->TaskStatus(slot->task);
    int code = QB_NO_ERROR;
    if (status == LIVE_TASK_STATUS_DONE)
    {
        *done = kit->GetTaskResult(service, slot->task, result);
        code = kit->ErrorCode(service);
        // done can be true at this point, so it is taken back to keep callers from using a result
        // that came with an error. The caller's value is zeroed and the slot freed before
        // reporting, so both are settled even if the drop error does not return.
        if (code != QB_NO_ERROR)
        {
            *done = false;
            if (clearedOnError)
                *clearedOnError = 0;
            Live_FreeTaskSlot(slot);
            char name[64];
            Live_GetLobbyErrorText(code, name, sizeof(name));
            if (report == LIVE_REPORT_DROP)
                Com_RaiseError(ERR_DROP, errorFormat, code, name);
            Com_PrintErrorToChannel(CON_CHANNEL_SYSTEM, errorFormat, code, name);
        }
    }
    return Live_TaskResultFromStatus(status, code);
}
}  // namespace

// The user id is not written, although Deserialize expects one in front of the score. The sent and
// received layouts differ, so a change to one must not simply be mirrored in the other.
void LiveLeaderboardRow::Serialize(qbBitBuffer *buffer) const
{
    qbBitBuffer_WriteInt64(buffer, score);
    for (int32_t column : columns)
        qbBitBuffer_WriteInt32(buffer, column);
}

// Stops at the first value that cannot be read, so after false the row may be partly overwritten.
bool LiveLeaderboardRow::Deserialize(qbBitReader *reader)
{
    if (!qbBitReader_ReadUInt64(reader, &userId) || !qbBitReader_ReadInt64(reader, &score))
        return false;
    for (int32_t &column : columns)
    {
        if (!qbBitReader_ReadInt32(reader, &column))
            return false;
    }
    return true;
}

// Reads the total, then at most one row. With a count of 3 it warns, reads the first row and
// leaves rowsRead at 1. With a count of 0 it succeeds with rowsRead 0, and row keeps its old
// contents.
bool LiveLeaderboardResult::Deserialize(qbBitReader *reader, uint32_t count)
{
    rowsRead = 0;
    const bool totalRead = qbBitReader_ReadUInt32(reader, &total);
    if (count > 1)
        Com_PrintWarningToChannel(CON_CHANNEL_SYSTEM, "Received %u results but can only store %u.\n", count, 1u);
    if (!totalRead)
        return false;
    if (count == 0)
        return true;
    if (!row.Deserialize(reader))
        return false;
    // Counted only after the whole row was read, so rowsRead is 1 only when row is complete.
    rowsRead++;
    return true;
}

uint32_t Live_ResultHandle(LiveLeaderboardResult *result)
{
    // One pass both finds and registers a result. Because entries fill from the front and are
    // never removed, the first empty entry proves that the result is not further on. Asking again
    // for the same result returns the same handle, and the third distinct result lands at index 2
    // and gets handle 3.
    for (int i = 0; i < LIVE_RESULT_HANDLES; i++)
    {
        if (live_resultHandles[i] == result || !live_resultHandles[i])
        {
            live_resultHandles[i] = result;
            return static_cast<uint32_t>(i + 1);
        }
    }
    // All entries belong to other results. Live_ResultFromHandle turns this 0 into a null pointer.
    return 0;
}

LiveLeaderboardResult *Live_ResultFromHandle(uint32_t handle)
{
    return handle >= 1 && handle <= LIVE_RESULT_HANDLES ? live_resultHandles[handle - 1] : nullptr;
}

// The arguments are positional: board, eight zero bits, a 64-bit zero, then the row's score and
// columns. Moving or resizing one field shifts everything behind it.
void Live_StartWriteStats(LiveTaskSlot *slot, const LiveLeaderboardRow *row, int board)
{
    if (!Live_GetStats() || !slot)
        return;
    qbBitBuffer *arguments = Live_Arguments();
    qbBitBuffer_WriteInt32(arguments, board);
    qbBitBuffer_WriteBits(arguments, 0, 8);
    qbBitBuffer_WriteUInt64(arguments, 0);
    row->Serialize(arguments);
    Live_StartStats(slot, LIVE_STATS_WRITE, *arguments, 6);
}

// Uses the same operation and field order as Live_StartReadStatsByRank: board, user id, rank,
// count. Here the user id is filled in and the rank is 0.
void Live_StartReadStatsAroundUser(LiveTaskSlot *slot, int board, uint64_t userId, int count)
{
    if (!Live_GetStats() || !slot)
        return;
    qbBitBuffer *arguments = Live_Arguments();
    qbBitBuffer_WriteInt32(arguments, board);
    qbBitBuffer_WriteUInt64(arguments, userId);
    qbBitBuffer_WriteInt32(arguments, 0);
    qbBitBuffer_WriteInt32(arguments, count);
    Live_StartStats(slot, LIVE_STATS_READ, *arguments, 7);
}

void Live_StartReadStatsByUsers(LiveTaskSlot *slot, int board, const uint64_t *userIds, int count)
{
    if (!Live_GetStats() || !slot)
        return;
    qbBitBuffer *arguments = Live_Arguments();
    qbBitBuffer_WriteInt32(arguments, board);
    // The count goes in front of the ids to tell how many 64-bit values follow.
    qbBitBuffer_WriteInt32(arguments, count);
    for (int i = 0; i < count; i++)
        qbBitBuffer_WriteUInt64(arguments, userIds[i]);
    Live_StartStats(slot, LIVE_STATS_READ_USERS, *arguments, 8);
}

void Live_StartDeleteStats(LiveTaskSlot *slot, int board)
{
    if (!Live_GetStats() || !slot)
        return;
    qbBitBuffer *arguments = Live_Arguments();
    qbBitBuffer_WriteInt32(arguments, board);
    qbBitBuffer_WriteUInt64(arguments, 0);
    Live_StartStats(slot, LIVE_STATS_DELETE, *arguments, 9);
}

void Live_StartReadPerformanceValue(LiveTaskSlot *slot, uint32_t key)
{
    if (!Live_GetPerformance() || !slot)
        return;
    // The key is the only argument, so no user id is sent, unlike in
    // Live_StartReadPerformanceValues.
    qbBitBuffer *arguments = Live_Arguments();
    qbBitBuffer_WriteUInt32(arguments, key);
    Live_StartPerformance(slot, LIVE_PERFORMANCE_READ, *arguments, 10);
}

void Live_StartReadPerformanceValues(LiveTaskSlot *slot, const uint64_t *userIds, int count, uint32_t key)
{
    if (!Live_GetPerformance() || !slot)
        return;
    qbBitBuffer *arguments = Live_Arguments();
    qbBitBuffer_WriteInt32(arguments, count);
    for (int i = 0; i < count; i++)
        qbBitBuffer_WriteUInt64(arguments, userIds[i]);
    // The key comes after the list, so its position depends on the count written first.
    qbBitBuffer_WriteUInt32(arguments, key);
    Live_StartPerformance(slot, LIVE_PERFORMANCE_READ_USERS, *arguments, 11);
}

void Live_StartWritePerformanceValues(LiveTaskSlot *slot, const LivePerformanceWrite *entries, int count, uint32_t key)
{
    if (!Live_GetPerformance() || !slot)
        return;
    // The count is limited to 0 through LIVE_MAX_PERFORMANCE_WRITE before it is written, so the
    // number sent matches the entries that follow. Entries past the limit are left out without a
    // message. A negative count becomes 0, and the operation still starts with an empty list.
    if (count > LIVE_MAX_PERFORMANCE_WRITE)
        count = LIVE_MAX_PERFORMANCE_WRITE;
    if (count < 0)
        count = 0;
    qbBitBuffer *arguments = Live_Arguments();
    qbBitBuffer_WriteInt32(arguments, count);
    for (int i = 0; i < count; i++)
    {
        // The third word is sent first, so the order sent is not the order in memory.
        qbBitBuffer_WriteUInt32(arguments, entries[i].words[2]);
        qbBitBuffer_WriteUInt32(arguments, entries[i].words[0]);
        qbBitBuffer_WriteUInt32(arguments, entries[i].words[1]);
    }
    qbBitBuffer_WriteUInt32(arguments, key);
    Live_StartPerformance(slot, LIVE_PERFORMANCE_WRITE, *arguments, 12);
}

// Hands the task straight to the caller instead of using a slot, and reports nothing. *task is
// left unchanged when the stats interface is missing.
void Live_StartReadStatsByRank(qbRemoteTask **task, int board, int rank, int count)
{
    qbLobbyInterface *stats = Live_GetStats();
    if (!stats)
        return;
    qbBitBuffer *arguments = Live_Arguments();
    qbBitBuffer_WriteInt32(arguments, board);
    qbBitBuffer_WriteUInt64(arguments, 0);
    qbBitBuffer_WriteInt32(arguments, rank);
    qbBitBuffer_WriteInt32(arguments, count);
    *task = Live_Kit()->StatsOperation(stats, LIVE_STATS_READ, *arguments);
}

int Live_StartWriteMultipleStats(LiveTaskSlot *slot, const LiveLeaderboardRow *rows, int count)
{
    qbLobbyInterface *stats = Live_GetStats();
    if (!stats || !slot)
        return 1;
    qbBitBuffer *arguments = Live_Arguments();
    for (int i = 0; i < count; i++)
        rows[i].Serialize(arguments);
    // The count and the limit follow the rows here, whereas the lists of user ids have their count
    // in front.
    qbBitBuffer_WriteInt32(arguments, count);
    qbBitBuffer_WriteInt32(arguments, LIVE_MULTIPLE_STATS_LIMIT);
    slot->task = Live_Kit()->StatsOperation(stats, LIVE_STATS_WRITE_MULTIPLE, *arguments);
    if (!slot->task)
    {
        Live_FreeTaskSlot(slot);
        return 0;
    }
    return 1;
}

int Live_PollWriteStats(LiveTaskSlot *slot)
{
    // The poll requires done, but a write has no result to read, so the returned answer is all
    // that matters.
    bool done;
    return Live_PollStatsTask(Live_GetStats(), slot, true, "Failed to retreive stats write status\n", nullptr,
                              LIVE_REPORT_PRINT, "VX write stats error %i - '%s'\n", &done);
}

int Live_PollWriteMultipleStats(LiveTaskSlot *slot)
{
    bool done;
    return Live_PollStatsTask(Live_GetStats(), slot, true, "Failed to retreive multiple stats write status\n", nullptr,
                              LIVE_REPORT_PRINT, "VX write multiple stats error %i - '%s'\n", &done);
}

int Live_PollDeleteStats(LiveTaskSlot *slot)
{
    bool done;
    return Live_PollStatsTask(Live_GetStats(), slot, true, "Failed to retreive stats delete status\n", nullptr,
                              LIVE_REPORT_DROP, "VX delete stats error %i - '%s'\n", &done);
}

int Live_PollReadStats(LiveTaskSlot *slot)
{
    // The slot carries the handle of the result to fill in userValue. An unknown handle gives
    // null, and the task is then still polled but its rows are discarded.
    LiveLeaderboardResult *target = slot ? Live_ResultFromHandle(slot->userValue) : nullptr;
    // Cleared on every poll, so a pending or failed read shows no rows rather than those of an
    // earlier read.
    if (target)
        target->rowsRead = 0;
    static qbRecordsResult result;
    std::memset(&result, 0, sizeof(result));
    bool done;
    const int answer = Live_PollStatsTask(Live_GetStats(), slot, true, "Failed to retreive stats read status\n",
                                          &result, LIVE_REPORT_DROP, "VX read ststs error %i - '%s'\n", &done);
    if (done && target)
    {
        qbBitReader reader;
        qbBitReader_Init(&reader, &result.records);
        // The return value is dropped, so callers tell from rowsRead whether a row arrived.
        target->Deserialize(&reader, result.count);
    }
    return answer;
}

int Live_PollWritePerformance(LiveTaskSlot *slot)
{
    bool done;
    return Live_PollStatsTask(Live_GetPerformance(), slot, false, "Failed to retreive performance value write status\n",
                              nullptr, LIVE_REPORT_DROP, "VX write performance values error %i - '%s'\n", &done);
}

// On entry *count is the capacity of entries, and on return it is the number stored. Both stay
// untouched until the task has finished with a result.
int Live_ReadPerformanceValue(LiveTaskSlot *slot, LivePerformanceEntry *entries, int *count)
{
    static qbPerformanceResult result;
    std::memset(&result, 0, sizeof(result));
    bool done;
    const int answer =
        Live_PollStatsTask(Live_GetPerformance(), slot, true, "Failed to retreive performance values fetch status\n",
                           &result, LIVE_REPORT_DROP, "VX fetch performance values error %i - '%s'\n", &done);
    if (!done)
        return answer;
    const int capacity = *count;
    if (capacity > 0)
        std::memset(entries, 0, sizeof(LivePerformanceEntry) * static_cast<size_t>(capacity));
    *count = 0;
    // The received count is capped before it is used to index result.values.
    const uint32_t values = result.count < LIVE_KIT_MAX_ENTRIES ? result.count : LIVE_KIT_MAX_ENTRIES;
    for (uint32_t i = 0; i < values; i++)
    {
        const qbPerformanceValue &value = result.values[i];
        // Values beyond the capacity are still printed but not stored. With room for 2 and 5
        // values received, two are stored, *count ends at 2 and five lines are printed.
        if (static_cast<int>(i) < capacity)
        {
            entries[i].userId = value.userId;
            entries[i].value = value.value;
            (*count)++;
        }
        Com_PrintToChannel(CON_CHANNEL_SYSTEM, "Fetched performance value %i for %llx \n", value.value,
                           static_cast<unsigned long long>(value.userId));
    }
    return answer;
}

// Only the first value received is used. *value becomes 0 on a kit error, because it is passed as
// clearedOnError, and also when no value exists. While the task is pending it keeps its old
// contents.
int Live_ReadPerformanceValueOrDefault(LiveTaskSlot *slot, int32_t *value)
{
    static qbPerformanceResult result;
    std::memset(&result, 0, sizeof(result));
    bool done;
    const int answer =
        Live_PollStatsTask(Live_GetPerformance(), slot, true, "Failed to retreive performance value fetch status\n",
                           &result, LIVE_REPORT_DROP, "VX fetch performance value error %i - '%s'\n", &done, value);
    if (!done)
        return answer;
    if (result.count > 0)
    {
        *value = result.values[0].value;
        Com_PrintToChannel(CON_CHANNEL_SYSTEM, "Fetched performance value %i\n", *value);
    }
    else
    {
        *value = 0;
        Com_PrintToChannel(CON_CHANNEL_SYSTEM, "No performance value in database setting to %i\n", 0);
    }
    return answer;
}
