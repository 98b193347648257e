// Leaderboards, performance values and the map-play counts through the
// scripted kit.
#include "tests/online/live_test_support.h"

#include <functional>
#include <vector>

namespace
{
// Starts leaderboard and performance requests on task slots and decodes the argument buffers the
// fake kit recorded, or scripts the kit's records, values and error codes and checks what the
// polls hand back. The base fixture supplies slots and predictable rows, and LiveImpCountTest
// builds on it for the map-play counts. Those counts live outside the fixture, so they are set up
// again around each test; they go from a read, through an increment, to a write, with a pump
// finishing the tasks. Argument buffers are read through a single moving bit position, so the
// reads must follow the order of the writes.
class LiveOnlineStatsTest : public LiveTest
{
protected:
    void SetUp() override
    {
        LiveTest::SetUp();
        kit().storageConnected = true;
        slot_ = Live_AllocTaskSlot(table_, 0, 0);
    }

    // Takes a further slot and makes it the current one without freeing the one before. A test
    // that leaves many tasks open therefore uses up the table.
    LiveTaskSlot *Slot() { return slot_ = Live_AllocTaskSlot(table_, 0, 0); }

    // Columns count up from first, so column n holds first + n and a misplaced column shows at
    // once. Row(55, 1) has columns 1 to 10.
    static LiveLeaderboardRow Row(int64_t score, int first)
    {
        LiveLeaderboardRow row{};
        // Not zero on purpose: the write check below expects 0 in the user id's place, which shows
        // that this id is not what gets sent there.
        row.userId = 0xABCDEF;
        row.score = score;
        for (int i = 0; i < LIVE_LEADERBOARD_COLUMNS; i++)
            row.columns[i] = first + i;
        return row;
    }

    // A row as the service sends it: user id, score, ten columns.
    static void WriteServiceRow(qbBitBuffer *buffer, uint64_t userId, int64_t score, int first)
    {
        // The id is written separately because the row's own Serialize starts with the score.
        qbBitBuffer_WriteUInt64(buffer, userId);
        Row(score, first).Serialize(buffer);
    }

    LiveTaskSlot table_[LIVE_TASK_SLOT_COUNT] = {};
    LiveTaskSlot *slot_ = nullptr;
};

// Each start is run twice: once to decode the arguments it hands to the kit, and once with a start
// the kit refuses, which must raise "vx connection error" with that start's own number and give
// the slot back.
TEST_F(LiveOnlineStatsTest, EachStartGivesTheKitItsOperationAndArgumentsOrRaisesItsNumber)
{
    const LiveLeaderboardRow row = Row(55, 1);
    const uint64_t ids[2] = {0x10, 0x20};
    const LivePerformanceWrite writes[1] = {{{1, 2, 3}}};
    struct Case
    {
        // Chooses which of the kit's two call lists and which scripted outcome the case uses.
        bool performance;
        int operation;
        int number;
        std::function<void(LiveTaskSlot *)> start;
        std::function<void(qbBitReader *)> check;
    };
    const Case cases[] = {
        {false, LIVE_STATS_WRITE, 6, [&](LiveTaskSlot *s) { Live_StartWriteStats(s, &row, 4); },
         [](qbBitReader *r) {
             int32_t board = 0;
             // Starts at 1 so that the expected 0 has to come from the buffer.
             uint64_t zero = 1;
             int64_t score = 0;
             int32_t column = 0;
             EXPECT_TRUE(qbBitReader_ReadInt32(r, &board));
             // The position counts bits, so 8 steps over one byte. Without the step the reads that
             // follow would begin a byte too early.
             r->bit += 8;  // the zero byte
             // The && runs the reads from left to right and stops at the first failure, which
             // keeps them in buffer order.
             EXPECT_TRUE(qbBitReader_ReadUInt64(r, &zero) && qbBitReader_ReadInt64(r, &score) &&
                         qbBitReader_ReadInt32(r, &column));
             EXPECT_EQ(board, 4);
             EXPECT_EQ(zero, 0u);
             EXPECT_EQ(score, 55);
             EXPECT_EQ(column, 1);
         }},
        {false, LIVE_STATS_READ, 7, [&](LiveTaskSlot *s) { Live_StartReadStatsAroundUser(s, 2, 0x99, 1); },
         [](qbBitReader *r) {
             // The rank starts at -1 for the same reason: the 0 below must have been read.
             int32_t board = 0, rank = -1, count = 0;
             uint64_t user = 0;
             EXPECT_TRUE(qbBitReader_ReadInt32(r, &board) && qbBitReader_ReadUInt64(r, &user) &&
                         qbBitReader_ReadInt32(r, &rank) && qbBitReader_ReadInt32(r, &count));
             EXPECT_EQ(board, 2);
             EXPECT_EQ(user, 0x99u);
             EXPECT_EQ(rank, 0);
             EXPECT_EQ(count, 1);
         }},
        {false, LIVE_STATS_READ_USERS, 8, [&](LiveTaskSlot *s) { Live_StartReadStatsByUsers(s, 3, ids, 2); },
         [](qbBitReader *r) {
             int32_t board = 0, count = 0;
             uint64_t first = 0, second = 0;
             EXPECT_TRUE(qbBitReader_ReadInt32(r, &board) && qbBitReader_ReadInt32(r, &count) &&
                         qbBitReader_ReadUInt64(r, &first) && qbBitReader_ReadUInt64(r, &second));
             EXPECT_EQ(count, 2);
             EXPECT_EQ(second, 0x20u);
         }},
        {false, LIVE_STATS_DELETE, 9, [&](LiveTaskSlot *s) { Live_StartDeleteStats(s, 5); },
         [](qbBitReader *r) {
             int32_t board = 0;
             uint64_t user = 1;
             EXPECT_TRUE(qbBitReader_ReadInt32(r, &board) && qbBitReader_ReadUInt64(r, &user));
             EXPECT_EQ(board, 5);
             EXPECT_EQ(user, 0u);
         }},
        {true, LIVE_PERFORMANCE_READ, 10, [&](LiveTaskSlot *s) { Live_StartReadPerformanceValue(s, 77); },
         [](qbBitReader *r) {
             uint32_t key = 0;
             EXPECT_TRUE(qbBitReader_ReadUInt32(r, &key));
             EXPECT_EQ(key, 77u);
         }},
        {true, LIVE_PERFORMANCE_READ_USERS, 11,
         [&](LiveTaskSlot *s) { Live_StartReadPerformanceValues(s, ids, 2, 78); }, [](qbBitReader *) {}},
        {true, LIVE_PERFORMANCE_WRITE, 12, [&](LiveTaskSlot *s) { Live_StartWritePerformanceValues(s, writes, 1, 79); },
         [](qbBitReader *r) {
             int32_t count = 0;
             // The entry {1, 2, 3} is sent as 3, 1, 2.
             uint32_t words[3] = {};
             EXPECT_TRUE(qbBitReader_ReadInt32(r, &count) && qbBitReader_ReadUInt32(r, &words[0]) &&
                         qbBitReader_ReadUInt32(r, &words[1]) && qbBitReader_ReadUInt32(r, &words[2]));
             // The third word goes first.
             EXPECT_EQ(words[0], 3u);
             EXPECT_EQ(words[1], 1u);
             EXPECT_EQ(words[2], 2u);
         }},
    };
    for (const Case &c : cases)
    {
        c.start(Slot());
        const auto &calls = c.performance ? kit().performanceCalls : kit().statsCalls;
        // Fatal, because back() on an empty vector is undefined.
        ASSERT_FALSE(calls.empty());
        EXPECT_EQ(calls.back().operation, c.operation) << c.number;
        qbBitReader reader;
        // The reader points into the kit's recorded call, so it is used up before another start
        // can add to the vector and move its elements.
        qbBitReader_Init(&reader, &calls.back().arguments);
        c.check(&reader);
        EXPECT_NE(slot_->task, nullptr) << c.number;

        kit().outcome[c.performance ? FakeKit::OP_PERFORMANCE : FakeKit::OP_STATS].startFails = true;
        // Taken outside the capture so that the slot can still be examined after the start has
        // raised.
        LiveTaskSlot *slot = Slot();
        const CapturedError error = Test_CaptureError([&] { c.start(slot); });
        EXPECT_EQ(error.message, "vx connection error " + std::to_string(c.number));
        EXPECT_FALSE(slot->inUse) << c.number;
        // Switched back so that the first start of the next case succeeds.
        kit().outcome[c.performance ? FakeKit::OP_PERFORMANCE : FakeKit::OP_STATS].startFails = false;
    }

    // The multiple write answers 0 only when the kit gives no task.
    EXPECT_EQ(Live_StartWriteMultipleStats(Slot(), &row, 1), 1);
    EXPECT_EQ(kit().statsCalls.back().operation, LIVE_STATS_WRITE_MULTIPLE);
    kit().outcome[FakeKit::OP_STATS].startFails = true;
    LiveTaskSlot *slot = Slot();
    EXPECT_EQ(Live_StartWriteMultipleStats(slot, &row, 1), 0);
    EXPECT_FALSE(slot->inUse);
    // startFails is still set here, yet the next call answers 1: with the statistics service
    // disconnected the write returns before it asks the kit for a task.
    kit().statsConnected = false;
    EXPECT_EQ(Live_StartWriteMultipleStats(Slot(), &row, 1), 1);
    // This read hands its task back through a pointer instead of a slot; it stays null because no
    // task is started while disconnected.
    qbRemoteTask *byRank = nullptr;
    Live_StartReadStatsByRank(&byRank, 1, 5, 3);
    EXPECT_EQ(byRank, nullptr);
}

// Entries beyond the limit are dropped without an error, and the count sent is the reduced one.
// The buffer then holds the count, 192 * 3 = 576 words and the key.
TEST_F(LiveOnlineStatsTest, APerformanceWriteTakesAtMost192Entries)
{
    std::vector<LivePerformanceWrite> entries(200);
    // The middle word is 0 in each entry. As the third word goes first, entry 191 is sent as 1191,
    // 191, 0, so the last word read must be 0.
    for (int i = 0; i < 200; i++)
        entries[static_cast<size_t>(i)] = {{static_cast<uint32_t>(i), 0, static_cast<uint32_t>(1000 + i)}};
    Live_StartWritePerformanceValues(slot_, entries.data(), 200, 5);
    qbBitReader reader;
    qbBitReader_Init(&reader, &kit().performanceCalls.back().arguments);
    int32_t count = 0;
    ASSERT_TRUE(qbBitReader_ReadInt32(&reader, &count));
    EXPECT_EQ(count, 192);
    uint32_t word = 0;
    for (int i = 0; i < 192 * 3; i++)
        ASSERT_TRUE(qbBitReader_ReadUInt32(&reader, &word));
    EXPECT_EQ(word, 0u);  // the last entry's second word
    uint32_t key = 0;
    ASSERT_TRUE(qbBitReader_ReadUInt32(&reader, &key));
    EXPECT_EQ(key, 5u);
    // Reaching the end of the buffer proves that nothing of entries 192 to 199 follows the key.
    EXPECT_EQ(reader.bit, reader.buffer->bitCount);
}

TEST_F(LiveOnlineStatsTest, AReadResultKeepsOneRowAndAPerformanceReadFillsOnlyItsCapacity)
{
    // The kit's answer is a total followed by the rows. Row i has user 0x100 + i, score 10 * i and
    // columns from 100 * i, so only row 0 can give 9 in its last column.
    kit().records.count = 3;
    qbBitBuffer_WriteUInt32(&kit().records.records, 3);  // the total
    for (int i = 0; i < 3; i++)
        WriteServiceRow(&kit().records.records, 0x100 + i, 10 * i, 100 * i);
    LiveLeaderboardResult result{};
    // A stale value, to show that the poll overwrites it with the number of rows stored, 1, while
    // total keeps the service's 3.
    result.rowsRead = 9;
    Live_StartReadStatsAroundUser(slot_, 1, 0x100, 3);
    // The start takes no result argument; the poll finds its target through this handle. It must
    // be set before the poll, and result must still exist then.
    slot_->userValue = Live_ResultHandle(&result);
    PrintCapture capture;
    EXPECT_EQ(Live_PollReadStats(slot_), 1);
    EXPECT_NE(capture.Text().find("Received 3 results but can only store 1."), std::string::npos);
    EXPECT_EQ(result.rowsRead, 1u);
    EXPECT_EQ(result.total, 3u);
    EXPECT_EQ(result.row.userId, 0x100u);
    EXPECT_EQ(result.row.columns[9], 9);

    for (int i = 0; i < 5; i++)
        kit().performanceValues.push_back({0xA0u + i, 7 * i});
    Live_StartReadPerformanceValues(Slot(), nullptr, 0, 1);
    LivePerformanceEntry entries[3];
    // Fills the third entry with a known pattern. The capacity passed in is 2, so a write past it
    // would change 0x5A5A5A5A.
    std::memset(entries, 0x5A, sizeof(entries));
    // Capacity on the way in, number of entries filled on the way out. Five values arrive and two
    // are stored, but the printed text still reaches the last one, 7 * 4 = 28 for a4.
    int count = 2;
    PrintCapture values;
    EXPECT_EQ(Live_ReadPerformanceValue(slot_, entries, &count), 1);
    const std::string printed = values.Text();
    EXPECT_EQ(count, 2);
    EXPECT_EQ(entries[1].userId, 0xA1u);
    EXPECT_EQ(entries[1].value, 7);
    EXPECT_EQ(entries[2].value, 0x5A5A5A5A);
    EXPECT_NE(printed.find("Fetched performance value 0 for a0 \n"), std::string::npos);
    EXPECT_NE(printed.find("Fetched performance value 28 for a4 \n"), std::string::npos);

    // A stored value of 0 and a missing value both give 0, so only the printed message tells the
    // two apart. Starting from -1 shows that the value was really written.
    int32_t value = -1;
    Live_StartReadPerformanceValue(Slot(), 1);
    EXPECT_EQ(Live_ReadPerformanceValueOrDefault(slot_, &value), 1);
    EXPECT_EQ(value, 0);
    kit().performanceValues.clear();
    value = -1;
    Live_StartReadPerformanceValue(Slot(), 1);
    PrintCapture none;
    EXPECT_EQ(Live_ReadPerformanceValueOrDefault(slot_, &value), 1);
    EXPECT_EQ(value, 0);
    EXPECT_EQ(none.Text(), "No performance value in database setting to 0\n");
}

TEST_F(LiveOnlineStatsTest, ServiceErrorsAreReportedAndFreeTheSlot)
{
    // With drops set, the poll raises the message as an error; otherwise it prints the message and
    // answers 2. The slot is freed either way.
    struct Case
    {
        bool performance;
        std::function<int(LiveTaskSlot *)> poll;
        const char *message;
        bool drops;
    };
    int32_t value = 5;
    LivePerformanceEntry entries[1];
    int count = 1;
    const Case cases[] = {
        {false, Live_PollWriteStats, "VX write stats error 400 - 'QB_INVALID_LEADERBOARD_ID'\n", false},
        {false, Live_PollWriteMultipleStats, "VX write multiple stats error 400 - 'QB_INVALID_LEADERBOARD_ID'\n",
         false},
        {false, Live_PollDeleteStats, "VX delete stats error 400 - 'QB_INVALID_LEADERBOARD_ID'\n", true},
        {false, Live_PollReadStats, "VX read ststs error 400 - 'QB_INVALID_LEADERBOARD_ID'\n", true},
        {true, Live_PollWritePerformance, "VX write performance values error 400 - 'QB_INVALID_LEADERBOARD_ID'\n",
         true},
        {true, [&](LiveTaskSlot *s) { return Live_ReadPerformanceValue(s, entries, &count); },
         "VX fetch performance values error 400 - 'QB_INVALID_LEADERBOARD_ID'\n", true},
        {true, [&](LiveTaskSlot *s) { return Live_ReadPerformanceValueOrDefault(s, &value); },
         "VX fetch performance value error 400 - 'QB_INVALID_LEADERBOARD_ID'\n", true},
    };
    // The code is scripted before the loop so that each task started below finishes with it.
    kit().outcome[FakeKit::OP_STATS].errorCode = 400;
    kit().outcome[FakeKit::OP_PERFORMANCE].errorCode = 400;
    for (const Case &c : cases)
    {
        // The polls read whatever task the slot holds, so one kind of start serves each family: a
        // delete for the statistics polls, a single value read for the performance polls.
        LiveTaskSlot *slot = Slot();
        if (c.performance)
            Live_StartReadPerformanceValue(slot, 1);
        else
            Live_StartDeleteStats(slot, 1);
        PrintCapture capture;
        // Keeps -1 when the poll raises, because the assignment is then never reached.
        int answer = -1;
        const CapturedError error = Test_CaptureError([&] { answer = c.poll(slot); });
        const std::string printed = capture.Text();
        EXPECT_EQ(error.raised, c.drops) << c.message;
        if (c.drops)
            EXPECT_EQ(error.message, c.message);
        else
        {
            EXPECT_NE(printed.find(c.message), std::string::npos) << printed;
            EXPECT_EQ(answer, 2);
        }
        EXPECT_FALSE(slot->inUse) << c.message;
    }
    // The value was 5 before the loop: the single value read sets it to 0 even though it then
    // raises.
    EXPECT_EQ(value, 0);

    // Polls with nothing to ask.
    kit().statsConnected = false;
    PrintCapture capture;
    // slot_ is the slot of the last case, which its poll has already freed.
    EXPECT_EQ(Live_PollWriteStats(slot_), 2);
    EXPECT_EQ(Live_PollReadStats(nullptr), 2);
    EXPECT_EQ(Live_ReadPerformanceValueOrDefault(slot_, &value), 2);
    EXPECT_EQ(capture.Text(), "Failed to retreive stats write status\nFailed to retreive stats read status\n"
                              "Failed to retreive performance value fetch status\n");
}

// Uses the count module's own slots, reached through Live_ImpCountSlots, in place of the fixture's
// table.
class LiveImpCountTest : public LiveOnlineStatsTest
{
protected:
    void SetUp() override
    {
        LiveOnlineStatsTest::SetUp();
        Live_ImpCountInit();
    }

    // The module's slots outlive the fixture, so their tasks are released and the counts reset
    // here, before the base fixture is taken down; otherwise both would carry over into the next
    // test.
    void TearDown() override
    {
        Live_ImpCountClearTasks();
        Live_ImpCountInit();
        LiveOnlineStatsTest::TearDown();
    }

    static int Column(int board, int column) { return Live_ImpCountBoard(board)->row.columns[column]; }

    // Pumps until no slot is in use and returns the number of pumps: 0 when already idle. The
    // limit of 8 keeps a task that never finishes from hanging the test, so a return of 8 can mean
    // that work is still open.
    int PumpUntilIdle()
    {
        int pumps = 0;
        for (; pumps < 8; pumps++)
        {
            bool busy = false;
            for (int i = 0; i < LIVE_TASK_SLOT_COUNT; i++)
                busy = busy || Live_ImpCountSlots()[i].inUse;
            if (!busy)
                break;
            Live_ImpCountPump();
        }
        return pumps;
    }
};

// A map's position in the name table decides its place: position / 10 is the board and position %
// 10 the column, so sp_map29 goes to board 2, column 9. Positions 38 to 41 use file counters 0 to
// 3 instead. Names are matched with their case, and an unknown one is counted under mpmod at
// position 33.
TEST_F(LiveImpCountTest, EachMapCountsInItsBoardColumnOrFileCounter)
{
    EXPECT_STREQ(live_impMapNames[0], "mp_map00");
    EXPECT_STREQ(live_impMapNames[17], "sp_map17");
    EXPECT_STREQ(live_impMapNames[30], "coop_map30");
    EXPECT_STREQ(live_impMapNames[33], "mpmod");
    EXPECT_STREQ(live_impMapNames[34], "coopmod");
    EXPECT_STREQ(live_impMapNames[37], "coop_map37");
    EXPECT_STREQ(live_impMapNames[41], "coop_map41");
    struct Case
    {
        const char *map;
        int board;  // -1: a file counter
        int column;
    };
    const Case cases[] = {
        {"mp_map10", 1, 0},   {"mp_map00", 0, 0}, {"sp_map29", 2, 9},  {"coop_map37", 3, 7},  {"mpmod", 3, 3},
        {"mp_unknown", 3, 3}, {"MP_MAP04", 3, 3}, {"mp_map38", -1, 0}, {"coop_map41", -1, 3}, {"mp_map40", -1, 2},
    };
    for (const Case &c : cases)
    {
        Live_ImpCountReset();
        Live_ImpCountIncrement(c.map);
        // Sums the 40 board columns and the 4 file counters. A total of 1 proves that the
        // increment touched a single place.
        int total = 0;
        for (int board = 0; board < 4; board++)
        {
            for (int column = 0; column < 10; column++)
                total += Column(board, column);
        }
        for (int counter = 0; counter < 4; counter++)
            total += Live_ImpCountCounters()[counter];
        EXPECT_EQ(total, 1) << c.map;
        if (c.board >= 0)
            EXPECT_EQ(Column(c.board, c.column), 1) << c.map;
        else
            EXPECT_EQ(Live_ImpCountCounters()[c.column], 1) << c.map;
    }
    // Nothing was read or created yet: the counts stayed in memory.
    EXPECT_TRUE(kit().statsCalls.empty());
    EXPECT_TRUE(kit().updates.empty());
}

TEST_F(LiveImpCountTest, ReadCountsAreIncrementedAndWrittenBackToTheBoardsAndTheFile)
{
    // Four Int32 counters as the file's raw 16 bytes; the second belongs to mp_map39.
    const int32_t stored[4] = {5, 6, 7, 8};
    kit().files["impcount"] = {0x4242, std::string(reinterpret_cast<const char *>(stored), 16)};
    kit().records.count = 1;
    qbBitBuffer_WriteUInt32(&kit().records.records, 1);
    WriteServiceRow(&kit().records.records, 0x77, 0, 1);  // columns 1..10
    Live_ImpCountStartRead();
    EXPECT_EQ(kit().statsCalls.size(), 4u);
    PrintCapture capture;
    EXPECT_LE(PumpUntilIdle(), 3);
    const std::string printed = capture.Text();
    EXPECT_NE(printed.find("Imp read successful\n"), std::string::npos);
    EXPECT_NE(printed.find("PATCH Imp read successful\n"), std::string::npos);
    EXPECT_TRUE(Live_ImpCountReady());
    EXPECT_EQ(Live_ImpCountRecord()->fileId, 0x4242u);
    EXPECT_EQ(Live_ImpCountCounters()[3], 8);
    // Board 2 received the scripted row as well: its columns are 1 to 10, so column 4 holds 5.
    EXPECT_EQ(Column(2, 4), 5);

    // Drops the four recorded reads so that the list below holds just the writes.
    kit().statsCalls.clear();
    PrintCapture written;
    Live_ImpCountIncrement("mp_map39");
    // mp_map39 is file counter 1, so 6 becomes 7 and the other three keep their stored values.
    EXPECT_NE(written.Text().find("Patchmaps: 5 7 7 8 \n"), std::string::npos);
    ASSERT_EQ(kit().statsCalls.size(), 4u);
    for (int n = 0; n < 4; n++)
    {
        qbBitReader reader;
        qbBitReader_Init(&reader, &kit().statsCalls[static_cast<size_t>(n)].arguments);
        int32_t board = 0;
        uint64_t zero = 0;
        int64_t score = 0;
        ASSERT_TRUE(qbBitReader_ReadInt32(&reader, &board));
        reader.bit += 8;
        ASSERT_TRUE(qbBitReader_ReadUInt64(&reader, &zero) && qbBitReader_ReadInt64(&reader, &score));
        // Boards are numbered from 1 for the service but from 0 in memory.
        EXPECT_EQ(board, n + 1);
        // The score read from the service was 0, so 55 shows that it is worked out from the
        // columns on writing. The boards' columns did not change, since the increment went to a
        // file counter.
        EXPECT_EQ(score, 55);  // 1 + 2 + ... + 10
    }
    ASSERT_EQ(kit().updates.size(), 1u);
    EXPECT_EQ(kit().updates[0].first, 0x4242u);
    EXPECT_EQ(kit().updates[0].second.size(), 16u);
    PrintCapture pumped;
    PumpUntilIdle();
    const std::string done = pumped.Text();
    EXPECT_NE(done.find("Imp write successful\n"), std::string::npos);
    EXPECT_NE(done.find("PATCH Imp write successful\n"), std::string::npos);
    EXPECT_EQ(kit().OpenTasks(), 0);
}

// A file that does not exist is not fatal: the failed read leads to a creation, after which the
// counts are ready and the new file's id is kept for later updates.
TEST_F(LiveImpCountTest, AMissingFileIsCreatedAndFailuresArePrinted)
{
    Live_ImpCountStartRead();
    PrintCapture capture;
    PumpUntilIdle();
    const std::string printed = capture.Text();
    EXPECT_NE(printed.find("PATCH Error reading impVals\n"), std::string::npos);
    EXPECT_NE(printed.find("PATCH: ImpCount: Attempting to create storagefile\n"), std::string::npos);
    EXPECT_NE(printed.find("PATCH Imp create successful\n"), std::string::npos);
    EXPECT_EQ(Live_ImpCountRecord()->errorCode, QB_NO_FILE);
    EXPECT_TRUE(Live_ImpCountReady());
    ASSERT_EQ(kit().files.count("impcount"), 1u);
    EXPECT_EQ(Live_ImpCountRecord()->fileId, kit().files["impcount"].first);

    // Scripted before the increment, because the increment itself starts the writes.
    kit().outcome[FakeKit::OP_STATS] = {LIVE_TASK_STATUS_FAILED};
    kit().outcome[FakeKit::OP_UPDATE_FILE] = {LIVE_TASK_STATUS_FAILED};
    Live_ImpCountIncrement("mp_map01");
    PrintCapture failed;
    PumpUntilIdle();
    const std::string failures = failed.Text();
    EXPECT_NE(failures.find("Error writing impVals\n"), std::string::npos);
    // Covers the board writes and the file write together, as both report success with this word.
    EXPECT_EQ(failures.find("successful"), std::string::npos);
    EXPECT_EQ(kit().OpenTasks(), 0);

    // Tasks left in flight are freed from the last slot to the first.
    kit().outcome[FakeKit::OP_STATS] = {LIVE_TASK_STATUS_PENDING};
    Live_ImpCountStartRead();
    EXPECT_GT(kit().OpenTasks(), 0);
    Live_ImpCountClearTasks();
    EXPECT_EQ(kit().OpenTasks(), 0);
}
}  // namespace
