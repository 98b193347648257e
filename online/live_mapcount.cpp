// How often the user played each known map, kept with the online service:
// 38 maps in four leaderboards of ten columns, four more in the storage file
// "impcount".  The counts are read, incremented and written back through a
// task table of their own, which the pump follows.
#include "online/live_local.h"

#include "universal/com_print.h"

#include <cstring>

// The position of a name is the storage address of its count, so inserting or reordering names
// would attach counts already kept online to the wrong maps. With ten columns to a board, mp_map12
// at index 12 is board 1, column 2, while coop_map41 at index 41 lies past the 38 board maps and
// uses file counter 3.
const char *const live_impMapNames[LIVE_IMP_MAP_COUNT] = {
    "mp_map00", "mp_map01",   "mp_map02", "mp_map03",   "mp_map04",   "mp_map05",   "mp_map06", "mp_map07", "mp_map08",
    "mp_map09", "mp_map10",   "mp_map11", "mp_map12",   "mp_map13",   "mp_map14",   "mp_map15", "mp_map16", "sp_map17",
    "sp_map18", "sp_map19",   "sp_map20", "sp_map21",   "sp_map22",   "sp_map23",   "sp_map24", "sp_map25", "sp_map26",
    "sp_map27", "sp_map28",   "sp_map29", "coop_map30", "coop_map31", "mp_map32",   "mpmod",    "coopmod",  "mp_map35",
    "mp_map36", "coop_map37", "mp_map38", "mp_map39",   "mp_map40",   "coop_map41",
};

namespace
{
// Maps not in the table count with "mpmod".
constexpr int LIVE_IMP_OTHER_BOARD = 3;
// "mpmod" stands at index 33 of the table, and 33 / 10 and 33 % 10 both give 3. The pair is
// written by hand and must be changed with the table if that name moves.
constexpr int LIVE_IMP_OTHER_COLUMN = 3;

// Entry n belongs to leaderboard n + 1 of the service. The same row receives the read and is the
// source of the later write.
LiveLeaderboardResult live_impBoards[LIVE_IMP_BOARDS];
int32_t live_impCounters[LIVE_IMP_FILE_COUNTERS];
// Besides naming the file and its buffer, the record keeps the file id that Live_ImpCountUpdate
// needs.
LiveFetchRecord live_impRecord;
// Raised by the pump once the file has been fetched or created. While it is false,
// Live_ImpCountUpdate sends nothing.
bool live_impReady;
LiveTaskSlot live_impSlots[LIVE_TASK_SLOT_COUNT];

// Only the columns and counters are cleared. The user id and score of a row may stay, since
// Live_ImpCountUpdate sets both again before it writes the row.
void Live_ImpCountZero()
{
    for (LiveLeaderboardResult &board : live_impBoards)
        std::memset(board.row.columns, 0, sizeof(board.row.columns));
    std::memset(live_impCounters, 0, sizeof(live_impCounters));
}

// The comparison is exact, including case. A name that is not in the table gives -1, which the
// caller must test before using it as an index.
int Live_ImpMapIndex(const char *name)
{
    for (int i = 0; i < LIVE_IMP_MAP_COUNT; i++)
    {
        if (!std::strcmp(live_impMapNames[i], name))
            return i;
    }
    return -1;
}
}  // namespace

// n counts from 0 and is not checked, so it must be below LIVE_IMP_BOARDS.
LiveLeaderboardResult *Live_ImpCountBoard(int n) { return &live_impBoards[n]; }
int32_t *Live_ImpCountCounters() { return live_impCounters; }
LiveFetchRecord *Live_ImpCountRecord() { return &live_impRecord; }
bool Live_ImpCountReady() { return live_impReady; }
LiveTaskSlot *Live_ImpCountSlots() { return live_impSlots; }

// Has to run before a read is started, because the fetch relies on the name and buffer set here.
// The slots are wiped rather than freed; tasks still running are released with
// Live_ImpCountClearTasks first.
void Live_ImpCountInit()
{
    std::memset(&live_impRecord, 0, sizeof(live_impRecord));
    live_impRecord.name = LIVE_IMP_FILE;
    live_impRecord.buffer = reinterpret_cast<uint8_t *>(live_impCounters);
    // The capacity is in bytes, not in counters: four counters of four bytes make 16.
    live_impRecord.capacity = sizeof(live_impCounters);
    std::memset(live_impSlots, 0, sizeof(live_impSlots));
    live_impReady = false;
    Live_ImpCountZero();
}

// The ready flag, the file id and running tasks are untouched, so counting and writing go on from
// zero.
void Live_ImpCountReset() { Live_ImpCountZero(); }

// Free slots are skipped, so calling this on an idle table does nothing. The results of the tasks
// it drops are not looked at.
void Live_ImpCountClearTasks()
{
    for (int i = LIVE_TASK_SLOT_COUNT - 1; i >= 0; i--)
    {
        if (live_impSlots[i].inUse)
            Live_FreeTaskSlot(&live_impSlots[i]);
    }
}

// Starts one read per board and then the file fetch without waiting; Live_ImpCountPump collects
// the answers. When no slot is free the routine stops where it is: reads already begun go on, but
// the fetch is not started and so cannot raise the ready flag.
void Live_ImpCountStartRead()
{
    uint64_t owner = 0;
    Live_GetLocalUserIdOrTime(0, &owner);
    for (int n = 0; n < LIVE_IMP_BOARDS; n++)
    {
        LiveTaskSlot *slot = Live_AllocTaskSlot(live_impSlots, 0, LIVE_IMP_READ_BOARD);
        if (!slot)
        {
            Com_PrintDeveloperToChannel(CON_CHANNEL_SYSTEM, "ImpCount: couldn't get a free task!\n");
            return;
        }
        // Clears all the boards and the file counters, not just board n. It stands after the slot
        // check, so if not even the first slot can be had, the old counts stay in memory.
        Live_ImpCountZero();
        Live_StartReadStatsAroundUser(slot, n + 1, owner, 1);
        // The poll is given only the slot, so the place for the result travels with it as a
        // handle.
        slot->userValue = Live_ResultHandle(&live_impBoards[n]);
    }
    LiveTaskSlot *slot = Live_AllocTaskSlot(live_impSlots, 0, LIVE_IMP_FETCH_FILE);
    if (!slot)
    {
        Com_PrintDeveloperToChannel(CON_CHANNEL_SYSTEM, "PATCH ImpCount: couldn't get a free task!\n");
        return;
    }
    Live_StartFetchOwnFile(slot, &live_impRecord);
}

// The pump comes here after a failed fetch. The new file starts with the counters as they stand in
// memory, and its id is stored when the pump sees the task succeed.
void Live_ImpCountStartCreate()
{
    LiveTaskSlot *slot = Live_AllocTaskSlot(live_impSlots, 0, LIVE_IMP_CREATE_FILE);
    if (!slot)
    {
        Com_PrintToChannel(CON_CHANNEL_SYSTEM, "ImpCount CreateFile: couldn't get a free task!\n");
        return;
    }
    Com_PrintToChannel(CON_CHANNEL_SYSTEM, "PATCH: ImpCount: Attempting to create storagefile\n");
    Live_StartCreateFile(slot, LIVE_IMP_FILE, live_impCounters, sizeof(live_impCounters));
}

// Counts one play in memory and then asks for a write of everything. Before the ready flag is
// raised the count changes in memory only.
void Live_ImpCountIncrement(const char *mapName)
{
    const int index = Live_ImpMapIndex(mapName);
    if (index < 0)
    {
        Com_PrintDeveloperToChannel(CON_CHANNEL_SYSTEM, "ImpCount: Counting non-prod map!\n");
        int32_t &count = live_impBoards[LIVE_IMP_OTHER_BOARD].row.columns[LIVE_IMP_OTHER_COLUMN];
        count++;
        Com_PrintDeveloperToChannel(CON_CHANNEL_SYSTEM, "Incrementing leaderboard num %d, entry %d to %d!\n",
                                    LIVE_IMP_OTHER_BOARD, LIVE_IMP_OTHER_COLUMN, count);
    }
    else if (index < LIVE_IMP_BOARD_MAPS)
    {
        // sp_map25 at index 25 gives board 25 / 10 = 2 and column 25 % 10 = 5.
        const int board = index / LIVE_LEADERBOARD_COLUMNS;
        const int column = index % LIVE_LEADERBOARD_COLUMNS;
        int32_t &count = live_impBoards[board].row.columns[column];
        count++;
        Com_PrintDeveloperToChannel(CON_CHANNEL_SYSTEM,
                                    "%s matches, incrementing leaderboard num %d, entry %d to %d!\n", mapName, board,
                                    column, count);
    }
    else
    {
        // The file counters start again from 0 after the board maps: mp_map39 at index 39 is
        // counter 39 - 38 = 1.
        int32_t &count = live_impCounters[index - LIVE_IMP_BOARD_MAPS];
        count++;
        Com_PrintDeveloperToChannel(CON_CHANNEL_SYSTEM, "PATCH %s matches, incrementing entry %d to %d!\n", mapName,
                                    index - LIVE_IMP_BOARD_MAPS, count);
    }
    Live_ImpCountUpdate();
}

// Writes all boards and the file, not just the changed count, so a full update takes one slot per
// board and one more. If the slots run out, writes already begun go on and the remaining counts
// wait in memory for the next call.
void Live_ImpCountUpdate()
{
    if (!live_impReady)
        return;
    uint64_t owner = 0;
    Live_GetLocalUserIdOrTime(0, &owner);
    for (int n = 0; n < LIVE_IMP_BOARDS; n++)
    {
        LiveLeaderboardRow &row = live_impBoards[n].row;
        row.userId = owner;
        Com_PrintDeveloperToChannel(CON_CHANNEL_SYSTEM, "impcount: %d: ", n);
        int sum = 0;
        for (int32_t column : row.columns)
        {
            Com_PrintDeveloperToChannel(CON_CHANNEL_SYSTEM, "%d ", column);
            sum += column;
        }
        Com_PrintDeveloperToChannel(CON_CHANNEL_SYSTEM, "%d\n", sum);
        // The score is worked out afresh from the columns each time, so the two cannot drift
        // apart. Columns of 1, 0 and 4 with the rest at 0 give a score of 5.
        row.score = sum;
        LiveTaskSlot *slot = Live_AllocTaskSlot(live_impSlots, 0, LIVE_IMP_WRITE_BOARD);
        if (!slot)
        {
            Com_PrintDeveloperToChannel(CON_CHANNEL_SYSTEM, "ImpCount: Couldn't get free slot!\n");
            return;
        }
        Live_StartWriteStats(slot, &row, n + 1);
    }
    LiveTaskSlot *slot = Live_AllocTaskSlot(live_impSlots, 0, LIVE_IMP_UPDATE_FILE);
    if (!slot)
    {
        Com_PrintDeveloperToChannel(CON_CHANNEL_SYSTEM, "PATCH ImpCount: Couldn't get free slot!\n");
        return;
    }
    Live_StartUpdateFile(slot, live_impRecord.fileId, live_impCounters, sizeof(live_impCounters));
    Com_PrintToChannel(CON_CHANNEL_DONTFILTER, "Patchmaps: ");
    for (int32_t counter : live_impCounters)
        Com_PrintToChannel(CON_CHANNEL_DONTFILTER, "%d ", counter);
    Com_PrintToChannel(CON_CHANNEL_DONTFILTER, "\n");
}

// Polls each busy slot once per call and never waits. An answer of 0 leaves the slot for the next
// call, 1 is success, and the other answers are treated as failure; the slot is freed as soon as
// the task has ended.
void Live_ImpCountPump()
{
    for (int i = 0; i < LIVE_TASK_SLOT_COUNT; i++)
    {
        LiveTaskSlot *slot = &live_impSlots[i];
        if (!slot->inUse)
            continue;
        int answer = 0;
        switch (slot->kind)
        {
        case LIVE_IMP_WRITE_BOARD:
            answer = Live_PollWriteStats(slot);
            if (answer)
            {
                Com_PrintToChannel(CON_CHANNEL_SYSTEM,
                                   answer == 1 ? "Imp write successful\n" : "Error writing impVals\n");
                Live_FreeTaskSlot(slot);
            }
            break;
        case LIVE_IMP_READ_BOARD:
            answer = Live_PollReadStats(slot);
            if (answer)
            {
                Live_FreeTaskSlot(slot);
                Com_PrintToChannel(CON_CHANNEL_SYSTEM,
                                   answer == 1 ? "Imp read successful\n" : "Error reading impVals\n");
            }
            break;
        case LIVE_IMP_UPDATE_FILE:
            answer = Live_PollUpdateFile(slot);
            if (answer)
            {
                Com_PrintToChannel(CON_CHANNEL_SYSTEM,
                                   answer == 1 ? "PATCH Imp write successful\n" : "Error writing impVals\n");
                Live_FreeTaskSlot(slot);
            }
            break;
        case LIVE_IMP_FETCH_FILE:
            answer = Live_PollFetchFile(slot, &live_impRecord);
            if (answer == 1)
            {
                Com_PrintToChannel(CON_CHANNEL_SYSTEM, "PATCH Imp read successful\n");
                Live_FreeTaskSlot(slot);
                live_impReady = true;
            }
            else if (answer == 2)
            {
                // Freed before the create is started, so the create finds at least this slot even
                // if the table was full. A failed fetch is handled as if the file did not exist
                // yet.
                Live_FreeTaskSlot(slot);
                Com_PrintToChannel(CON_CHANNEL_SYSTEM, "PATCH Error reading impVals\n");
                Live_ImpCountStartCreate();
            }
            break;
        case LIVE_IMP_CREATE_FILE:
            // The poll is handed the very field that Live_ImpCountUpdate reads, so updates can
            // name the new file once the ready flag is up.
            answer = Live_PollCreateFile(slot, &live_impRecord.fileId);
            if (answer == 1)
            {
                Com_PrintToChannel(CON_CHANNEL_SYSTEM, "PATCH Imp create successful\n");
                Live_FreeTaskSlot(slot);
                live_impReady = true;
            }
            else if (answer == 2)
            {
                // The ready flag stays as it was and the create is not tried again here. Counts
                // then go on in memory without being written.
                Live_FreeTaskSlot(slot);
                Com_PrintToChannel(CON_CHANNEL_SYSTEM, "Error creating impVals\n");
            }
            break;
        default:
            break;
        }
    }
}
