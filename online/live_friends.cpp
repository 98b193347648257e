// Friends and friendship proposals: the tables that mirror the online
// service's lists, lookups and status texts over them, the kit's friend
// operations, and the glue's pump that follows them through its task table.
#include "online/live_local.h"

#include "filesystem/loc.h"
#include "universal/com_error.h"
#include "universal/com_print.h"
#include "universal/com_string.h"
#include "universal/sys_services.h"

#include <cstring>

namespace
{
// Entries 0 to live_friendCount - 1 are in use and kept without gaps. A record refers to its name
// through nameIndex, so moving records leaves the name rows where they are.
LiveFriend live_friends[LIVE_MAX_FRIENDS];
char live_friendNames[LIVE_MAX_FRIENDS][LIVE_FRIEND_NAME_SIZE];
int live_friendCount;
LiveProposal live_incoming[LIVE_MAX_PROPOSALS];
LiveProposal live_outgoing[LIVE_MAX_PROPOSALS];
int live_incomingCount;
int live_outgoingCount;
// An index into live_friends, or -1 for no selection.
int live_selectedFriend = -1;
// The user name a slot's friend operation is about, by slot index.
char live_slotNames[LIVE_TASK_SLOT_COUNT][LIVE_FRIEND_NAME_SIZE];

// For a slot on which no task was started: it just becomes available again, without the full
// Live_FreeTaskSlot.
void Live_GiveUpSlot(LiveTaskSlot *slot) { slot->inUse = 0; }

// Holds the glue's lock for a scope, also when a poll raises an error.
struct LiveOnlineLock
{
    LiveOnlineLock() { Sys_AcquireLock(CRITSECT_ONLINE); }
    ~LiveOnlineLock() { Sys_ReleaseLock(CRITSECT_ONLINE); }
    // A copy would release the lock a second time when destroyed.
    LiveOnlineLock(const LiveOnlineLock &) = delete;
    LiveOnlineLock &operator=(const LiveOnlineLock &) = delete;
};

// Pointer distance from slot 0, so the slot must be an element of the glue's own slot array.
int Live_SlotIndex(const LiveTaskSlot *slot) { return static_cast<int>(slot - Live_GetTaskSlot(0)); }

int Live_FindProposal(const LiveProposal *table, int count, uint64_t userId)
{
    for (int i = 0; i < count && i < LIVE_MAX_PROPOSALS; i++)
    {
        if (table[i].userId == userId)
            return i;
    }
    return -1;
}

void Live_RemoveProposal(LiveProposal *table, int *count, int index)
{
    if (index < 0 || index >= *count)
        return;
    // Closes the gap so that the used entries stay contiguous. With 5 entries and index 2, two
    // records move down; removing the last one moves none.
    std::memmove(&table[index], &table[index + 1], sizeof(LiveProposal) * static_cast<size_t>(*count - index - 1));
    // The last record now exists twice or is the removed one, so its old place is cleared before
    // the count drops.
    std::memset(&table[*count - 1], 0, sizeof(LiveProposal));
    (*count)--;
}

// A friend operation on the user a name gives; true when a task started.
bool Live_StartNamedOperation(LiveTaskSlot *slot, LiveFriendOperation operation, const char *name, const char *started)
{
    qbLobbyInterface *friends = Live_GetFriends();
    if (!friends)
    {
        Com_PrintToChannel(CON_CHANNEL_DONTFILTER, "Couldn't get volantis friends :(\n");
        Live_GiveUpSlot(slot);
        return false;
    }
    LiveKit *kit = Live_Kit();
    slot->task = kit->FriendOperation(friends, operation, kit->UserIdFromName(name));
    if (!slot->task)
        return false;
    Com_PrintToChannel(CON_CHANNEL_DONTFILTER, "%s", started);
    // Live_PollRemoveFriend needs the name when the task finishes, perhaps many polls later, so a
    // copy is kept per slot instead of the caller's pointer.
    I_CopyBounded(live_slotNames[Live_SlotIndex(slot)], name, LIVE_FRIEND_NAME_SIZE);
    // Here the user value is the slot's own index; proposal operations store an index into a
    // proposal table instead.
    slot->userValue = static_cast<uint32_t>(Live_SlotIndex(slot));
    return true;
}

// Status and result of a friend poll; the slot is freed after every status
// but pending.  code: the kit error code of a finished task.
int Live_PollFriendTask(LiveTaskSlot *slot, void *result, int *code)
{
    *code = QB_NO_ERROR;
    const int status = Live_SlotTaskStatus(slot);
    if (status == LIVE_TASK_STATUS_PENDING)
        return 0;
    if (status == LIVE_TASK_STATUS_DONE)
    {
        // Without the interface neither result nor error code can be read, and code keeps
        // QB_NO_ERROR.
        if (qbLobbyInterface *friends = Live_GetFriends())
        {
            LiveKit *kit = Live_Kit();
            kit->GetTaskResult(friends, slot->task, result);
            *code = kit->ErrorCode(friends);
        }
    }
    return Live_TaskResultFromStatus(status, *code);
}

// A friend poll of the slot at index: pending answers 0 and keeps the slot; a
// finished task with a kit error raises errorFormat; a success runs onDone on
// the slot; every answer but pending frees the slot.
template <typename OnDone>
int Live_PollFriendOperation(int index, void *result, const char *errorFormat, OnDone onDone)
{
    LiveTaskSlot *slot = Live_GetTaskSlot(index);
    if (!slot)
        return 2;
    int code;
    const int answer = Live_PollFriendTask(slot, result, &code);
    if (answer == 0)
        return 0;
    // This call does not return and frees the slot itself, so neither onDone nor the freeing below
    // runs after a kit error.
    if (code != QB_NO_ERROR)
        Live_RaiseTaskError(slot, errorFormat, code);
    // Runs before the slot is freed because the callback may still need the slot's user value.
    if (answer == 1)
        onDone(*slot);
    Live_FreeTaskSlot(slot);
    return answer;
}

int Live_PollProposalRemoval(int index, LiveProposal *table, int *count, const char *errorFormat,
                             const char *countFormat, bool deleteMessage)
{
    return Live_PollFriendOperation(index, nullptr, errorFormat, [&](const LiveTaskSlot &slot) {
        // The table index that Live_StartProposalOperation stored when the task began.
        const int proposal = static_cast<int>(slot.userValue);
        // The table may have been refilled with fewer entries while the task was pending, so the
        // stored index is checked against the present count.
        if (proposal < 0 || proposal >= *count)
            return;
        if (deleteMessage)
        {
            // The message goes first: its id is in the record that the removal below overwrites.
            if (qbLobbyInterface *messaging = Live_GetMessaging())
                Live_Kit()->DeleteMessage(messaging, table[proposal].messageId);
        }
        Live_RemoveProposal(table, count, proposal);
        Com_PrintToChannel(CON_CHANNEL_DONTFILTER, countFormat, *count);
    });
}

// Starts a friend operation that names no user (the lists).
void Live_StartListOperation(LiveTaskSlot *slot, LiveFriendOperation operation)
{
    qbLobbyInterface *friends = Live_GetFriends();
    if (!friends)
    {
        Com_PrintWarningToChannel(CON_CHANNEL_DONTFILTER, "Couldn't get Volantis friends\n");
        Live_GiveUpSlot(slot);
        return;
    }
    // A list concerns no particular user, so the user id passed is 0.
    slot->task = Live_Kit()->FriendOperation(friends, operation, 0);
}
}  // namespace

LiveFriend *Live_GetFriend(int index)
{
    return index >= 0 && index < LIVE_MAX_FRIENDS ? &live_friends[index] : nullptr;
}
// A record's nameIndex is a byte and can exceed the table; the remainder keeps it inside, so 130
// selects row 30.
char *Live_GetFriendName(int nameIndex) { return live_friendNames[nameIndex % LIVE_MAX_FRIENDS]; }
// Returned by reference, so code elsewhere can set the count. That is why the loops over friends
// also stop at LIVE_MAX_FRIENDS.
int &Live_FriendCount() { return live_friendCount; }
// Unlike Live_GetFriend, this does no range check: index must be 0 to LIVE_MAX_PROPOSALS - 1. The
// same holds for the outgoing table.
LiveProposal *Live_GetIncomingProposal(int index) { return &live_incoming[index]; }
LiveProposal *Live_GetOutgoingProposal(int index) { return &live_outgoing[index]; }
int &Live_IncomingProposalCount() { return live_incomingCount; }
int &Live_OutgoingProposalCount() { return live_outgoingCount; }
int &Live_SelectedFriend() { return live_selectedFriend; }

void Live_ClearFriendTables()
{
    std::memset(live_friends, 0, sizeof(live_friends));
    std::memset(live_incoming, 0, sizeof(live_incoming));
    std::memset(live_outgoing, 0, sizeof(live_outgoing));
    std::memset(live_friendNames, 0, sizeof(live_friendNames));
    live_friendCount = 0;
    live_incomingCount = 0;
    live_outgoingCount = 0;
}

// Clears the record alone; the count, the name row and the order of the table are left to the
// caller. An index outside the table is ignored.
void Live_ClearFriendRecord(int index)
{
    if (index >= 0 && index < LIVE_MAX_FRIENDS)
        std::memset(&live_friends[index], 0, sizeof(live_friends[index]));
}

void Live_ClearFriendOnlineFlags()
{
    for (int i = 0; i < live_friendCount && i < LIVE_MAX_FRIENDS; i++)
        live_friends[i].online = 0;
    live_selectedFriend = -1;
}

int Live_GetOnlineFriendCount()
{
    int count = 0;
    for (int i = 0; i < live_friendCount && i < LIVE_MAX_FRIENDS; i++)
        count += live_friends[i].online != 0;
    return count;
}

// n counts the online friends from 0 in table order. An n past the last of them gives an empty
// string, not null.
const char *Live_GetOnlineFriendName(int n)
{
    for (int i = 0; i < live_friendCount && i < LIVE_MAX_FRIENDS; i++)
    {
        // n is decremented for online friends only, because the test stops at an offline one. With
        // flags 0, 1, 1 and n = 1, the answer is the friend at index 2.
        if (live_friends[i].online && n-- == 0)
            return Live_GetFriendName(live_friends[i].nameIndex);
    }
    return "";
}

int Live_FindFriendByUserId(uint64_t userId)
{
    for (int i = 0; i < live_friendCount && i < LIVE_MAX_FRIENDS; i++)
    {
        if (live_friends[i].userId == userId)
            return i;
    }
    return -1;
}

int Live_FindFriendByName(const char *name)
{
    // Searches the whole table, not just the used part. A cleared record has nameIndex 0 and so
    // compares as name row 0; a caller that needs a real friend must check the answer against
    // live_friendCount.
    for (int i = 0; i < LIVE_MAX_FRIENDS; i++)
    {
        if (!I_CompareCaseless(Live_GetFriendName(live_friends[i].nameIndex), name))
            return i;
    }
    return -1;
}

// Runs over the whole table without the count; cleared records have marked 0 and add nothing.
int Live_GetMarkedFriendCount()
{
    int count = 0;
    for (const LiveFriend &entry : live_friends)
        count += entry.marked != 0;
    return count;
}

const char *Live_GetIncomingProposalName(int n)
{
    // Bounded by the table size, not by the count; an unused, zeroed entry yields an empty name.
    return n >= 0 && n < LIVE_MAX_PROPOSALS ? live_incoming[n].name : "";
}

// Column 0 is the name and column 2 the translated online state. Other columns, and an index
// outside the table, give an empty string.
const char *Live_GetFriendStatusText(int index, int column)
{
    const LiveFriend *entry = Live_GetFriend(index);
    if (!entry)
        return "";
    if (column == 0)
        return Live_GetFriendName(entry->nameIndex);
    if (column == 2)
        return Loc_TranslateMessage(entry->online ? "PATCH_ONLINE" : "EXE_OFFLINE", "dvar string", 0);
    return "";
}

// Reads the outgoing table. An entry there has not been answered yet, so column 2 has one fixed
// text and no state to look up.
const char *Live_GetProposalStatusText(int index, int column)
{
    if (index < 0 || index >= LIVE_MAX_PROPOSALS)
        return "";
    if (column == 0)
        return live_outgoing[index].name;
    if (column == 2)
        return Loc_TranslateMessage("EXE_PENDING", "dvar string", 0);
    return "";
}

void Live_StartGetFriends(LiveTaskSlot *slot) { Live_StartListOperation(slot, LIVE_FRIENDS_GET_LIST); }

void Live_StartGetProposals(LiveTaskSlot *slot) { Live_StartListOperation(slot, LIVE_FRIENDS_GET_PROPOSALS); }

void Live_StartProposeFriendship(LiveTaskSlot *slot, const char *name)
{
    Live_StartNamedOperation(slot, LIVE_FRIENDS_PROPOSE, name, "starting to propose friendship..\n");
}

void Live_StartRemoveFriend(LiveTaskSlot *slot, const char *name)
{
    Live_StartNamedOperation(slot, LIVE_FRIENDS_REMOVE, name, "starting to remove friend..\n");
}

namespace
{
// Starts an operation on a proposal found by the user a name gives.  An
// unknown name prints missing (with the name) and frees the slot; without
// missing it is passed over in silence and the slot is kept.
void Live_StartProposalOperation(LiveTaskSlot *slot, const LiveProposal *table, int count,
                                 LiveFriendOperation operation, const char *name, const char *missing,
                                 const char *noTask, const char *started)
{
    qbLobbyInterface *friends = Live_GetFriends();
    LiveKit *kit = Live_Kit();
    // The name is turned into a user id and the table is searched by that id, so the stored
    // spelling of the name does not matter.
    const int index = Live_FindProposal(table, count, kit->UserIdFromName(name));
    if (index < 0)
    {
        if (missing)
        {
            Com_PrintToChannel(CON_CHANNEL_DONTFILTER, missing, name);
            Live_GiveUpSlot(slot);
        }
        return;
    }
    // A missing interface becomes a null task, so it shares the path of an operation that could
    // not start. The user id comes from the table entry.
    slot->task = friends ? kit->FriendOperation(friends, operation, table[index].userId) : nullptr;
    if (!slot->task)
    {
        Com_PrintToChannel(CON_CHANNEL_DONTFILTER, noTask, table[index].name);
        Live_GiveUpSlot(slot);
        return;
    }
    Com_PrintToChannel(CON_CHANNEL_DONTFILTER, "%s", started);
    // Tells the removal poll which table entry to drop once the service has confirmed.
    slot->userValue = static_cast<uint32_t>(index);
}
}  // namespace

void Live_StartAcceptProposal(LiveTaskSlot *slot, const char *name)
{
    Live_StartProposalOperation(slot, live_incoming, live_incomingCount, LIVE_FRIENDS_ACCEPT, name,
                                "Couldn't find proposer in g_IncomingProposals, bogus username %s supplied?\n",
                                "No proposal found from %s, no remoteTask!\n", "accepting proposal\n");
}

void Live_StartRejectProposal(LiveTaskSlot *slot, const char *name)
{
    Live_StartProposalOperation(slot, live_incoming, live_incomingCount, LIVE_FRIENDS_REJECT, name, nullptr,
                                "No proposal found from that username..\n", "rejecting proposal\n");
}

void Live_StartWithdrawProposal(LiveTaskSlot *slot, const char *name)
{
    Live_StartProposalOperation(slot, live_outgoing, live_outgoingCount, LIVE_FRIENDS_WITHDRAW, name,
                                "Couldn't find proposer in g_OutgoingProposals, bogus username %s supplied?\n",
                                "No proposal found for %s, no remoteTask!\n", "withdrawing proposal\n");
}

// Incoming proposals arrived in a message, so a successful rejection also deletes that message
// from the store.
int Live_PollRejectProposal(int index)
{
    return Live_PollProposalRemoval(index, live_incoming, &live_incomingCount, "VX friend reject error %i - '%s'\n",
                                    "g_numIncomingProposals is now %i\n", true);
}

// Outgoing proposals carry no message id, so there is no message to delete.
int Live_PollWithdrawProposal(int index)
{
    return Live_PollProposalRemoval(index, live_outgoing, &live_outgoingCount, "VX withdraw proposal error %i - '%s'\n",
                                    "g_numOutgoingProposals is now %i\n", false);
}

int Live_PollRemoveFriend(int index)
{
    return Live_PollFriendOperation(index, nullptr, "VX friend removal error %i - '%s'\n", [index](LiveTaskSlot &) {
        // The friend is looked up again by name on completion, since an index taken at the start
        // could have shifted while the task was pending.
        const int removed = Live_FindFriendByName(live_slotNames[index]);
        // The name search can answer an unused record or -1; the move below is valid only for an
        // index under the count.
        if (removed < 0 || removed >= live_friendCount)
            return;
        // The name row is wiped first, while the record still holds the nameIndex that leads to
        // it.
        std::memset(Live_GetFriendName(live_friends[removed].nameIndex), 0, LIVE_FRIEND_NAME_SIZE);
        Live_ClearFriendRecord(removed);
        if (live_selectedFriend == removed)
            live_selectedFriend = -1;
        // With 5 friends and index 1 removed, the three records 2 to 4 move down to 1 to 3.
        std::memmove(&live_friends[removed], &live_friends[removed + 1],
                     sizeof(LiveFriend) * static_cast<size_t>(live_friendCount - removed - 1));
        // Clears the leftover duplicate in the last used place; the count must still be the old
        // one here.
        Live_ClearFriendRecord(live_friendCount - 1);
        live_friendCount--;
        Com_PrintToChannel(CON_CHANNEL_DONTFILTER, "Friend removal complete\n");
    });
}

int Live_PollGetProposals(int index)
{
    // Static, so the callback below can read it without capturing anything. It is zeroed on each
    // poll, so no entries of an earlier answer remain.
    static qbProposalListResult listed;
    std::memset(&listed, 0, sizeof(listed));
    return Live_PollFriendOperation(index, &listed, "VX friend accept error %i - '%s'\n", [](LiveTaskSlot &) {
        // The answer replaces the outgoing table as a whole, so proposals no longer listed
        // disappear.
        std::memset(live_outgoing, 0, sizeof(live_outgoing));
        // Limits the service's count to the table: 130 listed proposals would fill 100 entries and
        // be counted as 100.
        const uint32_t count = listed.count < LIVE_MAX_PROPOSALS ? listed.count : LIVE_MAX_PROPOSALS;
        live_outgoingCount = static_cast<int>(count);
        Com_PrintToChannel(CON_CHANNEL_DONTFILTER, "We have %i outgoing proposals\n", live_outgoingCount);
        for (uint32_t i = 0; i < count; i++)
        {
            live_outgoing[i].userId = listed.entries[i].userId;
            I_CopyBounded(live_outgoing[i].name, listed.entries[i].name, LIVE_FRIEND_NAME_SIZE);
            Com_PrintToChannel(CON_CHANNEL_DONTFILTER, "\nProposed to: %s\n", live_outgoing[i].name);
        }
    });
}

namespace
{
// How the task table's pump follows a kind of friend task: the poll that
// answers for it and the text a failure prints.  A kind without a poll has no
// body: its task always counts as failed and stays in the table.
struct LiveTaskPump
{
    int kind;
    // Answers 0 while pending, 1 on success and 2 on failure. The poll frees its slot itself when
    // the task is finished.
    int (*poll)(int index);
    // Null keeps a failure silent.
    const char *failure;
};

const LiveTaskPump live_taskPumps[] = {
    {LIVE_TASK_PROPOSE, nullptr, "Error proposing friendship\n"},
    {LIVE_TASK_ACCEPT, nullptr, "Error accepting proposal\n"},
    {LIVE_TASK_GET_FRIENDS, nullptr, "Error getting friends list\n"},
    {LIVE_TASK_KIND_24, nullptr, nullptr},
    {LIVE_TASK_REMOVE_FRIEND, Live_PollRemoveFriend, "Error removing friend\n"},
    {LIVE_TASK_REJECT, Live_PollRejectProposal, "Error rejecting proposal\n"},
    {LIVE_TASK_WITHDRAW, Live_PollWithdrawProposal, "Error withdrawing proposal\n"},
    {LIVE_TASK_GET_PROPOSALS, Live_PollGetProposals, "Error getting proposals\n"},
    {LIVE_TASK_GET_MESSAGES, Live_PollGetMessages, "Error getting messages\n"},
    {LIVE_TASK_PROFILE_EXISTS, Live_ProfilePollExists, "Error checking profile existence\n"},
    {LIVE_TASK_PROFILE_CREATE, Live_ProfilePollCreate, "Error creating profile\n"},
    {LIVE_TASK_PROFILE_UPDATE, Live_ProfilePollUpdate, "Error setting profile info\n"},
    {LIVE_TASK_FRIEND_PROFILES, Live_ProfilePollFriendProfiles, "Error getting friend profiles\n"},
    {LIVE_TASK_VERSION_CHECK, Live_PollVersionCheck, nullptr},
};

// Null for a kind without a row. Invites have none because the pump handles them before it asks
// here.
const LiveTaskPump *Live_FindTaskPump(int kind)
{
    for (const LiveTaskPump &pump : live_taskPumps)
    {
        if (pump.kind == kind)
            return &pump;
    }
    return nullptr;
}
}  // namespace

void Live_ShowTaskError()
{
    // Held for the whole pass, so the slot table is walked under one lock.
    LiveOnlineLock lock;
    for (int i = 0; i < LIVE_TASK_SLOT_COUNT; i++)
    {
        LiveTaskSlot *slot = Live_GetTaskSlot(i);
        if (!slot->inUse)
            continue;
        // An invite's poll takes the slot instead of an index, and the freeing is done here, after
        // answer 1 or 2. Answer 0 leaves the slot for the next pass.
        if (slot->kind == LIVE_TASK_INVITE)
        {
            const int answer = Live_PollSendPushMessage(slot);
            if (answer == 1)
            {
                Com_PrintToChannel(CON_CHANNEL_SYSTEM, "Friend invite sent to server.\n");
                Live_FreeTaskSlot(slot);
            }
            else if (answer == 2)
            {
                Com_PrintErrorToChannel(CON_CHANNEL_SYSTEM, "Unable to send invite to server\n");
                Com_PrintErrorToChannel(CON_CHANNEL_SYSTEM, "Error inviting friend\n");
                Live_FreeTaskSlot(slot);
            }
            continue;
        }
        const LiveTaskPump *pump = Live_FindTaskPump(slot->kind);
        // A kind the table does not know is left untouched, with its slot still in use.
        if (!pump)
            continue;
        // A kind without a poll is given the failure answer 2, so its text, if it has one, is
        // printed on each pass while the slot is in use.
        const int answer = pump->poll ? pump->poll(i) : 2;
        if (answer == 2 && pump->failure)
            Com_PrintErrorToChannel(CON_CHANNEL_SYSTEM, "%s", pump->failure);
    }
}
