// The advertised session: its record, creation, update and deletion.
#include "tests/online/live_test_support.h"

#include <vector>

namespace
{
// Drives the session calls against a fake kit and checks both ends: what a call leaves in the
// match-making record and the task slot, and what the kit was asked to do. A test scripts the
// kit's outcome for an operation, starts that operation on a slot, polls the slot, then looks at
// the answer, the printed text or the captured error. The outcome has to be scripted before the
// start, and a slot that was freed is replaced by a newly allocated one before the next start.
// Polls answer 1 when the work is done; failures come back as 2 or as a raised error.
class LiveSessionTest : public LiveTest
{
protected:
    void SetUp() override
    {
        LiveTest::SetUp();
        StartOnline();
        slot_ = Live_AllocTaskSlot(table_, 0, LIVE_TASK_SESSION_CREATE);
    }

    // gtest builds a new fixture object for each test, so the table starts zeroed each time. slot_
    // points into it and stays a valid address even after the slot is freed.
    LiveTaskSlot table_[LIVE_TASK_SLOT_COUNT] = {};
    LiveTaskSlot *slot_ = nullptr;
};

// Puts the lowest byte first, so 65 00 00 00 gives 0x65 = 101. The top byte is cast before its
// shift because a uint8_t is promoted to int, and a value of 0x80 or more shifted by 24 would run
// into the sign bit.
uint32_t ReadLe32(const uint8_t *bytes)
{
    return bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
}

TEST_F(LiveSessionTest, TheRecordIsTheKitsPartThenNineGameValues)
{
    MatchMakingInfo info{};
    info.hostAddr = kit().local;
    // The id and the key both have rising bytes, so checking the first and last byte of each blob
    // also shows the byte order: 01 to 08 for the id, 10 to 1f for the key.
    info.sessionId = 0x0807060504030201ull;
    for (int i = 0; i < 16; i++)
        info.sessionKey[i] = static_cast<uint8_t>(0x10 + i);
    const uint8_t slotValues[4] = {4, 0, 4, 0};
    std::memcpy(info.slotValues, slotValues, 4);
    info.kitValues[0] = 0xAABBCCDD;
    info.kitValues[1] = 7;
    info.values[MATCHMAKING_VALUE_NETCODE_VERSION] = 101;
    info.values[8] = -2;
    // Set beforehand so that the 0 expected after serialising proves that serialising clears the
    // flag.
    info.updatePending = 1;
    qbBitBuffer buffer{};
    MatchMakingInfo_Serialize(&info, &buffer);
    EXPECT_EQ(info.updatePending, 0);
    // Blobs of 25, 8 and 16 bytes (each with its UInt32 length), four Int32,
    // two UInt32, nine Int32: 1,136 bits.
    ASSERT_EQ(buffer.bitCount, 1136);
    const uint8_t *b = buffer.data;
    // Start offset and data length of each blob. A blob takes two type bytes, four length bytes
    // and its data, so the next starts 6 + length later: 0 + 31 = 31, 31 + 14 = 45, 45 + 22 = 67,
    // where the Int32 values begin.
    const int blobs[3][2] = {{0, 25}, {31, 8}, {45, 16}};
    for (const auto &blob : blobs)
    {
        EXPECT_EQ(b[blob[0]], QB_TYPE_BLOB);
        EXPECT_EQ(b[blob[0] + 1], QB_TYPE_UINT32);
        EXPECT_EQ(ReadLe32(b + blob[0] + 2), static_cast<uint32_t>(blob[1]));
    }
    EXPECT_EQ(std::memcmp(b + 6, "\xcb\x00\x71\x07", 4), 0);  // the fake kit's address form
    EXPECT_EQ(b[37], 0x01);
    EXPECT_EQ(b[44], 0x08);
    EXPECT_EQ(b[51], 0x10);
    EXPECT_EQ(b[66], 0x1f);
    // The slot values are single bytes in the record but travel as full Int32 values, five bytes
    // apart with their type byte.
    for (int i = 0; i < 4; i++)
    {
        EXPECT_EQ(b[67 + 5 * i], QB_TYPE_INT32);
        EXPECT_EQ(ReadLe32(b + 68 + 5 * i), slotValues[i]);
    }
    EXPECT_EQ(b[87], QB_TYPE_UINT32);
    EXPECT_EQ(ReadLe32(b + 88), 0xAABBCCDDu);
    EXPECT_EQ(b[92], QB_TYPE_UINT32);
    EXPECT_EQ(ReadLe32(b + 93), 7u);
    for (int i = 0; i < MATCHMAKING_VALUE_COUNT; i++)
        EXPECT_EQ(b[97 + 5 * i], QB_TYPE_INT32) << i;
    // netcodeversion 101 is value 4: bytes 65 00 00 00.
    EXPECT_EQ(std::memcmp(b + 118, "\x65\x00\x00\x00", 4), 0);
    // Value 8 has its type byte at 97 + 5 * 8 = 137 and its data at 138; -2 reads back as
    // 0xFFFFFFFE in two's complement.
    EXPECT_EQ(ReadLe32(b + 138), 0xFFFFFFFEu);
}

// The exact text "localhost" selects the kit's own address; other text in net_ip is treated as an
// address given on the command line and is printed. The comparison is case-sensitive, as the
// "LocalHost" case shows.
TEST_F(LiveSessionTest, TheAdvertisedAddressComesFromTheKitOrFromNetIp)
{
    struct Case
    {
        const char *ip;
        int port;
        const char *commandLine;  // null: no address text
        const char *advertised;
    };
    // The advertised port is 16 bits wide, so 70000 becomes 70000 - 65536 = 4464, while the
    // command line message still shows 70000. In the last case the printed address stops after 23
    // characters, which also drops the port.
    const Case cases[] = {
        {"localhost", 28960, nullptr, "Advertising on 203.0.113.7:28960\n"},
        {"localhost", 70000, nullptr, "Advertising on 203.0.113.7:4464\n"},
        {"10.1.2.3", 70000, "IP specified on command line, setting to: 10.1.2.3:70000\n",
         "Advertising on 10.1.2.3:4464\n"},
        {"LocalHost", 28960, "IP specified on command line, setting to: LocalHost:28960\n", nullptr},
        {"a-rather-long-host-name.example", 28960,
         "IP specified on command line, setting to: a-rather-long-host-name\n", nullptr},
    };
    for (const Case &c : cases)
    {
        Dvar_AssignText(net_ip, c.ip);
        Dvar_AssignInt(net_port, c.port);
        MatchMakingInfo info{};
        PrintCapture capture;
        Live_StartSessionCreate(slot_, &info);
        const std::string printed = capture.Text();
        EXPECT_EQ(printed.find("IP specified") != std::string::npos, c.commandLine != nullptr) << c.ip;
        if (c.commandLine)
        {
            EXPECT_NE(printed.find(c.commandLine), std::string::npos) << printed;
        }
        if (c.advertised)
        {
            EXPECT_NE(printed.find(c.advertised), std::string::npos) << printed;
            EXPECT_EQ(info.hostAddr.publicAddr.port, static_cast<uint16_t>(c.port));
            EXPECT_EQ(Live_GetAdvertisedAddress().publicAddr.port, static_cast<uint16_t>(c.port));
        }
        ASSERT_NE(slot_->task, nullptr);
        // The start left a task on the slot, so it is released and a fresh slot taken before the
        // next address is tried.
        Live_FreeTaskSlot(slot_);
        slot_ = Live_AllocTaskSlot(table_, 0, LIVE_TASK_SESSION_CREATE);
    }
    Live_ReleaseAdvertisedAddress();
    EXPECT_FALSE(Live_GetAdvertisedAddress().valid);
}

TEST_F(LiveSessionTest, ACompletedCreationStoresTheSessionAndRegistersItsKey)
{
    MatchMakingInfo *info = Live_GetMatchMakingInfo();
    kit().outcome[FakeKit::OP_CREATE].status = LIVE_TASK_STATUS_PENDING;
    Live_StartSessionCreate(slot_, info);
    EXPECT_EQ(kit().createCalls, 1);
    // Counted after the start, so the difference below belongs to the poll alone.
    const int keeps = kit().keepCalls;
    EXPECT_EQ(Live_PollSessionCreate(slot_), 0);
    EXPECT_EQ(kit().keepCalls, keeps + 1);  // every poll keeps the connection
    // Finishes the task that is already running; until then the poll answers 0.
    kit().SetRunning(FakeKit::OP_CREATE, LIVE_TASK_STATUS_DONE);
    EXPECT_EQ(Live_PollSessionCreate(slot_), 1);
    EXPECT_EQ(info->sessionId, kit().session.sessionId);
    EXPECT_EQ(std::memcmp(info->sessionKey, kit().session.sessionKey, 16), 0);
    EXPECT_EQ(info->sessionCreated, 1);
    ASSERT_EQ(kit().registeredKeys.size(), 1u);
    EXPECT_EQ(std::memcmp(kit().registeredKeys[0].first.data(), &kit().session.sessionId, 8), 0);
    EXPECT_EQ(kit().registeredKeys[0].second,
              std::vector<uint8_t>(kit().session.sessionKey, kit().session.sessionKey + 16));
}

TEST_F(LiveSessionTest, CreationFailuresAnswerTwoOrEndTheMap)
{
    MatchMakingInfo info{};
    // A failed task.
    kit().outcome[FakeKit::OP_CREATE].status = LIVE_TASK_STATUS_FAILED;
    Live_StartSessionCreate(slot_, &info);
    EXPECT_EQ(Live_PollSessionCreate(slot_), 2);
    // The failed poll answered 2 without raising. Freeing the slot here sets up the next step,
    // where slot_ still points into the table but has no task.
    Live_FreeTaskSlot(slot_);

    // No slot or no task to ask.
    {
        PrintCapture capture;
        EXPECT_EQ(Live_PollSessionCreate(nullptr), 2);
        EXPECT_EQ(Live_PollSessionCreate(slot_), 2);
        EXPECT_NE(capture.Text().find("Failed to retreive session create status\n"), std::string::npos);
    }

    // A kit error code ends the map with its name and frees the slot.
    slot_ = Live_AllocTaskSlot(table_, 0, LIVE_TASK_SESSION_CREATE);
    // The task itself completes; it is the error code 403 that makes the poll raise ERR_DROP
    // instead of answering 2.
    kit().outcome[FakeKit::OP_CREATE] = {LIVE_TASK_STATUS_DONE, 403};
    Live_StartSessionCreate(slot_, &info);
    CapturedError error = Test_CaptureError([this] { Live_PollSessionCreate(slot_); });
    EXPECT_EQ(error.level, ERR_DROP);
    EXPECT_NE(error.message.find("VX session create error 403 - 'QB_INVALID_SESSION_NONCE'"), std::string::npos);
    EXPECT_EQ(slot_->inUse, 0);
    EXPECT_EQ(kit().OpenTasks(), 0);

    // A creation the kit cannot start.
    slot_ = Live_AllocTaskSlot(table_, 0, LIVE_TASK_SESSION_CREATE);
    kit().outcome[FakeKit::OP_CREATE].startFails = true;
    error = Test_CaptureError([&] { Live_StartSessionCreate(slot_, &info); });
    EXPECT_EQ(error.message, "vx connection error 2");
    EXPECT_EQ(slot_->inUse, 0);

    // Without the lobby nothing is started.
    slot_ = Live_AllocTaskSlot(table_, 0, LIVE_TASK_SESSION_CREATE);
    kit().lobbyConnected = false;
    // The count is compared with its earlier value because the creations above have already raised
    // it.
    const int calls = kit().createCalls;
    Live_StartSessionCreate(slot_, &info);
    EXPECT_EQ(kit().createCalls, calls);
    EXPECT_EQ(slot_->task, nullptr);
}

TEST_F(LiveSessionTest, AFailedUpdatePrintsItsErrorAndMarksTheRecord)
{
    MatchMakingInfo *info = Live_GetMatchMakingInfo();
    info->sessionCreated = 1;
    LiveTaskSlot *update = Live_AllocTaskSlot(table_, 0, LIVE_TASK_SESSION_UPDATE);
    Live_StartSessionUpdate(update, info);
    EXPECT_EQ(Live_PollSessionUpdate(update), 1);
    Live_FreeTaskSlot(update);

    update = Live_AllocTaskSlot(table_, 0, LIVE_TASK_SESSION_UPDATE);
    kit().outcome[FakeKit::OP_UPDATE] = {LIVE_TASK_STATUS_DONE, 110};
    Live_StartSessionUpdate(update, info);
    EXPECT_EQ(info->updatePending, 0);  // serialised by the update
    PrintCapture capture;
    EXPECT_EQ(Live_PollSessionUpdate(update), 2);
    // Both polls print into one capture. The search for the status line starts at the position of
    // the error line, so the error must come first.
    EXPECT_EQ(Live_PollSessionUpdate(update), 2);
    const std::string printed = capture.Text();
    const size_t error = printed.find("VX session update error 110 - 'QB_INVALID_USER_ID'\n");
    ASSERT_NE(error, std::string::npos);
    EXPECT_NE(printed.find("Failed to retreive session update status\n", error), std::string::npos);
    // The start cleared the flag when it serialised the record. Setting it again keeps the unsent
    // change due at the minimum interval rather than the maximum.
    EXPECT_EQ(info->updatePending, 1);
    EXPECT_EQ(update->inUse, 0);
    EXPECT_EQ(kit().OpenTasks(), 0);

    update = Live_AllocTaskSlot(table_, 0, LIVE_TASK_SESSION_UPDATE);
    kit().outcome[FakeKit::OP_UPDATE].startFails = true;
    const CapturedError raised = Test_CaptureError([&] { Live_StartSessionUpdate(update, info); });
    EXPECT_EQ(raised.message, "vx connection error 3");
}

TEST_F(LiveSessionTest, DeletionRaisesOnStartFailureAndOnAKitError)
{
    LiveTaskSlot *slot = Live_AllocTaskSlot(table_, 0, 0);
    // An id of 0 starts nothing, so the same slot can serve the real deletion below.
    Live_StartSessionDelete(slot, 0);  // no id: nothing to delete
    EXPECT_EQ(kit().deleteCalls, 0);
    Live_StartSessionDelete(slot, 42);
    EXPECT_EQ(Live_PollSessionDelete(slot), 1);
    Live_FreeTaskSlot(slot);

    slot = Live_AllocTaskSlot(table_, 0, 0);
    kit().outcome[FakeKit::OP_DELETE] = {LIVE_TASK_STATUS_DONE, 404};
    Live_StartSessionDelete(slot, 42);
    CapturedError error = Test_CaptureError([&] { Live_PollSessionDelete(slot); });
    EXPECT_NE(error.message.find("VX session delete error 404 - 'QB_SESSION_ENDED'"), std::string::npos);

    slot = Live_AllocTaskSlot(table_, 0, 0);
    kit().outcome[FakeKit::OP_DELETE].startFails = true;
    error = Test_CaptureError([&] { Live_StartSessionDelete(slot, 42); });
    EXPECT_EQ(error.message, "vx connection error 4");
}

// Time passed in is added up across calls, and both limits are inclusive. With no pending change,
// 50 + 50 = 100 reaches the maximum; with one, 9 + 1 = 10 reaches the minimum.
TEST_F(LiveSessionTest, TheUpdateTimerWaitsForTheMinimumWithAPendingChangeOrTheMaximum)
{
    MatchMakingInfo info{};
    EXPECT_FALSE(MatchMakingInfo_UpdateDue(&info, 500, 10, 100));  // no session yet
    // Time before the session exists is not counted; otherwise these 500 would make the first
    // update due at once.
    EXPECT_EQ(info.elapsed, 0u);
    info.sessionCreated = 1;
    EXPECT_FALSE(MatchMakingInfo_UpdateDue(&info, 50, 10, 100));
    EXPECT_TRUE(MatchMakingInfo_UpdateDue(&info, 50, 10, 100));
    // A due update restarts the count, so the next interval is measured from zero.
    EXPECT_EQ(info.elapsed, 0u);
    info.updatePending = 1;
    EXPECT_FALSE(MatchMakingInfo_UpdateDue(&info, 9, 10, 100));
    EXPECT_TRUE(MatchMakingInfo_UpdateDue(&info, 1, 10, 100));
}
}  // namespace
