// Start-up, task slots, the task status rule and the kit's error names.
#include "tests/online/live_test_support.h"

#include <vector>

namespace
{
// Checks the ground rules the other online code builds on: start-up order, task slot handling, how
// a status becomes a result, error names and the bounded text helpers. The fake kit logs its calls
// and plays scripted connection and network states, so a test sets those first, calls one function
// and compares the answer. Slots are tested on a local table, while start-up and the address wait
// work on the global state. The address wait runs on a test clock that the kit's pump moves
// forward.
TEST_F(LiveTest, InitRegistersTheDvarsThenStartsTheKitAndTheNetworkInOrder)
{
    Live_Init();
    const std::vector<std::string> expected = {"coreInit", "subscribe warn", "subscribe err", "netStart false"};
    ASSERT_GE(kit().calls.size(), expected.size());
    std::vector<std::string> kitCalls;
    for (const std::string &call : kit().calls)
    {
        // Stop calls are left out of the comparison, so the expected list covers only the set-up
        // steps.
        if (call != "netStop")
            kitCalls.push_back(call);
    }
    // Only the first four calls are compared. What start-up does after them is left open.
    kitCalls.resize(expected.size());
    EXPECT_EQ(kitCalls, expected);
    EXPECT_TRUE(kit().coreInit);
    // Matches the "netStart false" call: start-up brings the network up for LAN play, not online.
    EXPECT_EQ(Live_NetStartState(), LIVE_NETSTART_LAN);

    struct DvarCase
    {
        const char *name;
        const char *value;
        uint16_t flags;
    };
    const DvarCase dvars[] = {
        {"vx_loggedin", "0", DVAR_FLAG_READ_ONLY},
        {"vx_active", "1", DVAR_FLAG_NONE},
        {"pc_newversionavailable", "0", DVAR_FLAG_READ_ONLY},
        {"vx_popup", "", DVAR_FLAG_NONE},
    };
    for (const DvarCase &c : dvars)
    {
        const DvarRecord *dvar = Dvar_Lookup(c.name);
        ASSERT_NE(dvar, nullptr) << c.name;
        EXPECT_STREQ(Dvar_LookupAsText(c.name), c.value) << c.name;
        // Only the read-only bit is compared, so other flags on the dvar do not matter.
        EXPECT_EQ(dvar->flags & DVAR_FLAG_READ_ONLY, c.flags & DVAR_FLAG_READ_ONLY) << c.name;
    }
    const MatchMakingInfo *info = Live_GetMatchMakingInfo();
    for (int32_t value : info->values)
        EXPECT_EQ(value, 0);
}

TEST_F(LiveTest, TaskSlotsAreTakenLowestFirstAndFreedWithTheirTask)
{
    // A local table keeps the shared one out of the test, and the allocator works on whichever
    // table it is given.
    LiveTaskSlot table[LIVE_TASK_SLOT_COUNT] = {};
    table[5].userValue = 77;
    LiveTaskSlot *slots[LIVE_TASK_SLOT_COUNT];
    for (int i = 0; i < LIVE_TASK_SLOT_COUNT; i++)
    {
        slots[i] = Live_AllocTaskSlot(table, 0, 4);
        ASSERT_EQ(slots[i], &table[i]);
        EXPECT_EQ(slots[i]->kind, 4);
        EXPECT_EQ(slots[i]->inUse, 1);
    }
    EXPECT_EQ(table[5].userValue, 77u);  // allocation keeps the caller's value
    // A full table answers null, so a caller has to check before using the slot.
    EXPECT_EQ(Live_AllocTaskSlot(table, 0, 4), nullptr);

    // Freeing releases the slot's kit task and zeroes all of the slot.
    LiveTaskSlot *slot = &table[5];
    LiveCommonAddr unused{};
    ASSERT_TRUE(kit().LocalCommonAddress(&unused));
    // Any open kit task will do here. This one gives the slot something to release.
    slot->task = kit().DeleteSession(nullptr, 1);
    ASSERT_EQ(kit().OpenTasks(), 1);
    Live_FreeTaskSlot(slot);
    EXPECT_EQ(kit().OpenTasks(), 0);
    const LiveTaskSlot zero{};
    // Unlike allocation, freeing also wipes userValue, which was 77 in this slot.
    EXPECT_EQ(std::memcmp(slot, &zero, sizeof(zero)), 0);
    // Null is accepted and ignored.
    Live_FreeTaskSlot(nullptr);

    LiveTaskSlot *again = Live_AllocTaskSlot(table, 3, 2);
    // Slot 5 is the one gap in a full table, so the next allocation must land there.
    EXPECT_EQ(again, &table[5]);
    EXPECT_EQ(again->tag, 3);

    // Valid indexes run from 0 to 31, and both neighbours outside that range answer null.
    EXPECT_EQ(Live_GetTaskSlot(32), nullptr);
    EXPECT_EQ(Live_GetTaskSlot(-1), nullptr);
    EXPECT_NE(Live_GetTaskSlot(31), nullptr);
    EXPECT_EQ(Live_GetTaskSlot(31), Live_GetTaskSlot(0) + 31);
}

TEST_F(LiveTest, TaskStatusesBecomePendingDoneOrFailed)
{
    struct Case
    {
        int status;
        int code;
        int answer;
    };
    // Answers are 0 pending, 1 done, 2 failed. Status 1 is pending whatever the code, status 2 is
    // done only with code 0, and the other statuses shown count as failed.
    const Case cases[] = {{1, 0, 0}, {1, 5, 0}, {2, 0, 1}, {2, 1000, 2}, {3, 0, 2}, {0, 0, 2}, {-1, 0, 2}};
    for (const Case &c : cases)
        EXPECT_EQ(Live_TaskResultFromStatus(c.status, c.code), c.answer) << c.status << " " << c.code;
}

TEST_F(LiveTest, EveryConnectionErrorIsADropErrorWithItsNumber)
{
    for (int number = 1; number <= 17; number++)
    {
        const CapturedError error = Test_CaptureError([number] { Live_RaiseConnectionError(number); });
        EXPECT_TRUE(error.raised);
        EXPECT_EQ(error.level, ERR_DROP);
        EXPECT_EQ(error.message, "vx connection error " + std::to_string(number));
    }
}

TEST_F(LiveTest, ErrorNamesAreFoundByCodeAndCutToTheBuffer)
{
    struct Case
    {
        int code;
        const char *name;
    };
    // The last two codes have no entry and fall back to a fixed text.
    const Case cases[] = {
        {0, "QB_NO_ERROR"},
        {5, "QB_START_TASK_FAILED"},
        {111, "QB_LOBBY_PROTOCOL_VERSION_FAILURE"},
        {900, "QB_FRIENDSHIP_NOT_REQUSTED"},
        {1000, "QB_NO_FILE"},
        {1814, "QB_MAX_ERROR_CODE"},
        {103, "Unknown qbLobbyErrorCode"},
        {-1, "Unknown qbLobbyErrorCode"},
    };
    for (const Case &c : cases)
    {
        char buffer[64];
        // Filled with a character that is not zero, so the comparison below also proves that the
        // name was terminated.
        std::memset(buffer, 'x', sizeof(buffer));
        EXPECT_EQ(Live_GetLobbyErrorText(c.code, buffer, sizeof(buffer)), static_cast<int>(std::strlen(c.name)));
        EXPECT_STREQ(buffer, c.name) << c.code;
    }
    // The 33-character name fits a 64-character buffer; a 10-character one
    // takes its first 9.
    char small[10];
    Live_GetLobbyErrorText(111, small, sizeof(small));
    EXPECT_STREQ(small, "QB_LOBBY_");
    // The answer is the full length of the name, so a null buffer of size 0 can be used to measure
    // it.
    EXPECT_EQ(Live_GetLobbyErrorText(111, nullptr, 0), 33);
    char untouched[4] = "abc";
    // With size 0 nothing is written, not even a terminator.
    EXPECT_EQ(Live_GetLobbyErrorText(1000, untouched, 0), 10);
    EXPECT_STREQ(untouched, "abc");
}

TEST_F(LiveTest, FormatStringIsBoundedAndAnswersTheFullLength)
{
    char buffer[8];
    // "session-42" has 10 characters. The 8-byte buffer takes the first 7 and a terminator, and
    // the answer is still 10, so a result at or above the buffer size means the text was cut.
    EXPECT_EQ(Live_FormatString(buffer, sizeof(buffer), "%s-%d", "session", 42), 10);
    EXPECT_STREQ(buffer, "session");
}

TEST_F(LiveTest, ClientUserIdsComeFromValidRecordsOnly)
{
    // Three records of 24 bytes, with the valid mark in byte 0 and the user id at byte 4.
    uint8_t records[3 * 24] = {};
    const uint64_t id = 0x0102030405060708ull;
    records[24] = 1;
    std::memcpy(records + 24 + 4, &id, 8);
    std::memcpy(records + 48 + 4, &id, 8);  // not marked valid
    EXPECT_EQ(Live_GetClientUserId(records, 1), id);
    EXPECT_EQ(Live_GetClientUserId(records, 2), 0u);
    // Record 0 is all zero, so it has neither a mark nor an id.
    EXPECT_EQ(Live_GetClientUserId(records, 0), 0u);
    EXPECT_EQ(Live_GetUserId(), 0u);
}

TEST_F(LiveTest, LobbyAccessorsAnswerNoneWhileTheLobbyIsDown)
{
    kit().storageConnected = true;
    EXPECT_NE(Live_GetMatchMaking(), nullptr);
    EXPECT_NE(Live_GetStorage(), nullptr);
    kit().lobbyConnected = false;
    EXPECT_EQ(Live_GetMatchMaking(), nullptr);
    // Storage is still marked connected in the kit, but it is reached through the lobby and goes
    // away with it.
    EXPECT_EQ(Live_GetStorage(), nullptr);
}

TEST_F(LiveTest, TheLocalAddressWaitGivesUpOnALayerThatNeverStarts)
{
    // A layer that is still starting is pumped until it is up.
    Live_NetStart(true);
    // The statuses are played one per pump, so the third pump is the one that ends the wait.
    kit().statusAfterPumps = {LIVE_NET_STATUS_STARTING, LIVE_NET_STATUS_STARTING, LIVE_NET_STATUS_STARTED};
    LiveCommonAddr address{};
    EXPECT_TRUE(Live_GetLocalCommonAddress(&address));
    EXPECT_EQ(kit().pumps, 3);

    // One that never answers is given up after the limit.
    Live_NetStart(false);
    kit().statusAfterPumps = {LIVE_NET_STATUS_STARTING};
    // Moves the test clock by one second per pump, so the wait runs out without real time passing.
    kit().pumpAdvanceMs = 1000;
    const int start = TestClock_Now();
    PrintCapture capture;
    EXPECT_FALSE(Live_GetLocalCommonAddress(&address));
    EXPECT_GE(TestClock_Now() - start, LIVE_NET_WAIT_MS);
    // The clock moves in whole pumps, so the wait may overshoot the limit by one step at most.
    EXPECT_LE(TestClock_Now() - start, LIVE_NET_WAIT_MS + 1000);
    EXPECT_NE(capture.Text().find("The network layer is still starting after 5000 ms"), std::string::npos);

    // A layer that failed to start has no address.
    kit().statusAfterPumps = {-2};
    Live_NetStart(true);
    EXPECT_FALSE(Live_GetLocalCommonAddress(&address));
}
}  // namespace
