// Session searches and online profiles through the scripted kit.
#include "tests/online/live_test_support.h"

#include <vector>

namespace
{
// Reads up to count numbers and stops at the first one that fails, so asking for more than the
// record holds is allowed and gives a shorter list.
std::vector<int32_t> ReadInt32s(const qbBitBuffer &buffer, int count)
{
    qbBitReader reader;
    qbBitReader_Init(&reader, &buffer);
    std::vector<int32_t> values;
    for (int i = 0; i < count; i++)
    {
        int32_t value = 0;
        if (!qbBitReader_ReadInt32(&reader, &value))
            break;
        values.push_back(value);
    }
    // Also catches the opposite case: bits left over after the last read mean that the record has
    // grown and the caller's count is out of date.
    EXPECT_EQ(reader.bit, buffer.bitCount) << "the record holds more than was read";
    return values;
}

// Gives each test one occupied slot in a table of its own, so the searches do not touch the
// program's task table.
class LiveSearchTest : public LiveTest
{
protected:
    void SetUp() override
    {
        LiveTest::SetUp();
        Live_ClearQueryTaskSlots();
        slot_ = Live_AllocTaskSlot(table_, 0, 1);
    }

    LiveTaskSlot table_[LIVE_TASK_SLOT_COUNT] = {};
    LiveTaskSlot *slot_ = nullptr;
};

TEST_F(LiveSearchTest, ASearchSendsItsSixValuesInRecordOrderAndThePerformanceLast)
{
    PrintCapture capture;
    // Each argument is a different number, so two values swapped in the text or in the record
    // would show.
    Live_StartFindSessions(slot_, 11, 22, 33, 44, 55, 66, 77);
    const char *expected =
        "finding sessions with gameMode 11, gametype 22, netcodeversion 33, mappacks 44, playlistversion 55, slotsneededonteam 66, performance 77\n";
    EXPECT_EQ(capture.Text(), expected);
    // Query id 2, at most 50 results, then gametype before gameMode.
    EXPECT_EQ(ReadInt32s(kit().lastQuery, 9), (std::vector<int32_t>{2, 50, 22, 11, 33, 44, 55, 66, 77}));
    EXPECT_NE(slot_->task, nullptr);

    // The record as made: every value the largest signed number, performance 0.
    qbBitBuffer fresh{};
    // Serialises a query nobody has filled in, which shows the values a search sends for the
    // fields it leaves alone.
    LiveJoinInProgressQuery().Serialize(&fresh);
    const int32_t most = 2147483647;
    EXPECT_EQ(ReadInt32s(fresh, 9), (std::vector<int32_t>{2, 50, most, most, most, most, most, most, 0}));
    // Another query id leaves the performance out.
    LiveJoinInProgressQuery other;
    other.head.queryId = 7;
    qbBitBuffer otherRecord{};
    other.Serialize(&otherRecord);
    // Nine numbers are asked for and eight come: the query id, the maximum and the six search
    // values. The ninth, the performance, is written for query id 2 but not for 7.
    EXPECT_EQ(ReadInt32s(otherRecord, 9).size(), 8u);
}

TEST_F(LiveSearchTest, APagedSearchAsksFor900ResultsFromOffsetZeroUnlessTold)
{
    qbBitBuffer fresh{};
    LiveJoinInProgressPagedQuery().Serialize(&fresh);
    qbBitReader reader;
    qbBitReader_Init(&reader, &fresh);
    // The variables start with values other than the expected ones, so a read that stored nothing
    // would fail the checks.
    int32_t id = 0, maximum = 0, netcode = -1;
    uint32_t offset = 1;
    // The chained reads run from left to right, and that order is the record's: query id, maximum,
    // offset, netcode version.
    ASSERT_TRUE(qbBitReader_ReadInt32(&reader, &id) && qbBitReader_ReadInt32(&reader, &maximum) &&
                qbBitReader_ReadUInt32(&reader, &offset) && qbBitReader_ReadInt32(&reader, &netcode));
    EXPECT_EQ(id, 3);
    EXPECT_EQ(maximum, 900);
    EXPECT_EQ(offset, 0u);
    EXPECT_EQ(reader.bit, fresh.bitCount);

    SetDeveloper(true);
    PrintCapture capture;
    // The arguments come as netcode version, offset, maximum, which is not the order of the
    // record. The checks below pair 25 with the maximum and 400 with the offset.
    Live_StartFindSessionsPaged(slot_, 12, 400, 25);
    SetDeveloper(false);
    EXPECT_EQ(capture.Text(), "finding sessions with netcodeversion 12, offset 400\n");
    qbBitReader_Init(&reader, &kit().lastQuery);
    ASSERT_TRUE(qbBitReader_ReadInt32(&reader, &id) && qbBitReader_ReadInt32(&reader, &maximum) &&
                qbBitReader_ReadUInt32(&reader, &offset) && qbBitReader_ReadInt32(&reader, &netcode));
    EXPECT_EQ(maximum, 25);
    EXPECT_EQ(offset, 400u);
    EXPECT_EQ(netcode, 12);
}

TEST_F(LiveSearchTest, TheSearchPollNeverReportsDoneAndAStartFailureRaisesError5)
{
    // An unlikely number, to show that the poll leaves the count alone when it has nothing to
    // report.
    int count = -7;
    EXPECT_EQ(Live_PollSessionFind(nullptr, &count), 0);
    PrintCapture capture;
    // No search has been started in this slot, and the poll answers 2, the failure result. A null
    // slot gives 0.
    EXPECT_EQ(Live_PollSessionFind(slot_, &count), 2);
    EXPECT_EQ(capture.Text(), "Failed to retrieve session find status\n");
    EXPECT_EQ(count, -7);

    // A paged search followed by the lobby's step is never finished.
    Live_SetPagedSearchSlot(slot_);
    Live_ContinuePagedQuery(100);
    EXPECT_TRUE(slot_->inUse);
    // The slot lives in this test object, so the pointer must be cleared before the object goes
    // away.
    Live_SetPagedSearchSlot(nullptr);

    kit().outcome[FakeKit::OP_FIND].startFails = true;
    // A search that cannot be started raises an error instead of returning one, and its slot is
    // free again afterwards.
    const CapturedError error = Test_CaptureError([&] { Live_StartFindSessions(slot_, 0, 0, 0, 0, 0, 0, 0); });
    EXPECT_EQ(error.message, "vx connection error 5");
    EXPECT_FALSE(slot_->inUse);

    // Without the matchmaking interface nothing is asked.
    kit().lobbyConnected = false;
    // The failed start gave the old slot back, so a new one is needed for the next case.
    slot_ = Live_AllocTaskSlot(table_, 0, 1);
    const size_t asked = kit().calls.size();
    Live_StartFindSessions(slot_, 0, 0, 0, 0, 0, 0, 0);
    EXPECT_EQ(slot_->task, nullptr);
    // The number of kit calls is the same before and after, so the missing interface is noticed
    // before any request goes out.
    EXPECT_EQ(kit().calls.size(), asked);
}

TEST_F(LiveSearchTest, AResultReadsTheAdvertisementThenNineValuesAndKeepsWhatItReadOnAShortRecord)
{
    MatchMakingInfo info{};
    info.sessionId = 0x0102030405060708ull;
    info.slotValues[2] = 6;
    qbBitBuffer record{};
    MatchMakingInfo_Serialize(&info, &record);  // the kit's part and nine zero values
    // The game values as a service sends them after the kit's part.
    qbBitBuffer full = record;
    // A 32-bit number takes 40 bits in the record, 8 more than its value. Taking 9 * 40 = 360 bits
    // off the length removes the nine zeros, and the writes below continue from there.
    full.bitCount -= 9 * 40;
    for (int i = 0; i < 9; i++)
        qbBitBuffer_WriteInt32(&full, 100 + i);
    LiveJoinInProgressResult result;
    qbBitReader reader;
    qbBitReader_Init(&reader, &full);
    ASSERT_TRUE(result.Deserialize(&reader));
    EXPECT_EQ(result.head.sessionId, 0x0102030405060708ull);
    EXPECT_EQ(result.head.slotValues[2], 6);
    for (int i = 0; i < 9; i++)
        EXPECT_EQ(result.values[i], 100 + i);

    qbBitBuffer shortRecord = full;
    // Cuts the last two numbers, 80 bits, which leaves seven: values[6] is still read as 106, then
    // the read fails and values[7] keeps its 0.
    shortRecord.bitCount -= 2 * 40;
    LiveJoinInProgressResult partial;
    qbBitReader_Init(&reader, &shortRecord);
    EXPECT_FALSE(partial.Deserialize(&reader));
    EXPECT_EQ(partial.values[6], 106);
    EXPECT_EQ(partial.values[7], 0);

    qbBitBuffer paged = record;
    // The paged result has the same leading part but a single number after it, so all nine zeros
    // are removed and one value is written.
    paged.bitCount -= 9 * 40;
    qbBitBuffer_WriteInt32(&paged, 55);
    LiveJoinInProgressPagedResult pagedResult;
    qbBitReader_Init(&reader, &paged);
    ASSERT_TRUE(pagedResult.Deserialize(&reader));
    EXPECT_EQ(pagedResult.value, 55);
}

// These tests work on the program's own task table and profile state. Both are cleared before and
// after each test, because they outlive the test object.
class LiveProfileTest : public LiveTest
{
protected:
    void SetUp() override
    {
        LiveTest::SetUp();
        Live_ClearTaskSlots();
        Live_SetProfileState(LIVE_PROFILE_UNCHECKED);
    }

    void TearDown() override
    {
        Live_ClearTaskSlots();
        Live_SetProfileState(LIVE_PROFILE_UNCHECKED);
        LiveTest::TearDown();
    }

    LiveTaskSlot *Slot(int kind) { return Live_AllocTaskSlot(Live_GetTaskSlot(0), 0, kind); }
    // The polls take an index and not a pointer; the distance from slot 0 gives it.
    static int Index(const LiveTaskSlot *slot) { return static_cast<int>(slot - Live_GetTaskSlot(0)); }

    // shortLength is the number of bytes copied and has to include the terminator if one is
    // wanted: "short" with 6 is terminated by the copy itself. The profile starts zeroed, so a
    // shorter copy is followed by zeros.
    static LivePublicProfile Profile(const char *shortText, int shortLength)
    {
        LivePublicProfile profile{};
        profile.value = -5;
        std::memcpy(profile.shortText, shortText, static_cast<size_t>(shortLength));
        std::strcpy(profile.longText, "a long text of this profile");
        for (int i = 0; i < LIVE_PROFILE_BLOCK; i++)
            profile.block[i] = static_cast<uint8_t>(i * 3);
        return profile;
    }
};

TEST_F(LiveProfileTest, CreationWaitsForTheExistenceCheckAndOnlyMakesAMissingProfile)
{
    const LivePublicProfile profile = Profile("short", 6);
    struct Case
    {
        int state;
        bool slotKept;
        bool started;
        const char *printed;
    };
    // While the existence is not known, the slot is kept so that creation can be tried again. A
    // profile that exists makes the request pointless, and its slot is freed.
    const Case cases[] = {
        {LIVE_PROFILE_UNCHECKED, true, false, "Not creating profile, we haven't checked for existence yet!\n"},
        {LIVE_PROFILE_CHECKING, true, false, ""},
        {LIVE_PROFILE_EXISTS, false, false, "Not creating profile, it apparently already exists\n"},
        {LIVE_PROFILE_MISSING, true, true, "starting to create profile..\n"},
    };
    for (const Case &c : cases)
    {
        Live_SetProfileState(c.state);
        LiveTaskSlot *slot = Slot(LIVE_TASK_PROFILE_CREATE);
        PrintCapture capture;
        Live_ProfileStartCreate(slot, &profile);
        // The empty text of the CHECKING row is found in any output, so that row makes no demand
        // on what is printed.
        EXPECT_NE(capture.Text().find(c.printed), std::string::npos) << c.state;
        EXPECT_EQ(slot->inUse != 0, c.slotKept) << c.state;
        EXPECT_EQ(slot->task != nullptr, c.started) << c.state;
        // Makes room for the next round. In the EXISTS row the slot has already been freed, so
        // this call must also accept a free slot.
        Live_FreeTaskSlot(slot);
    }
    // The record the service was given: value, two texts and the block.
    qbBitReader reader;
    // The MISSING row was the one that reached the service, so the last profile recorded is the
    // one it sent.
    qbBitReader_Init(&reader, &kit().lastProfile);
    int32_t value = 0;
    char text[64];
    ASSERT_TRUE(qbBitReader_ReadInt32(&reader, &value));
    EXPECT_EQ(value, -5);
    ASSERT_TRUE(qbBitReader_ReadString(&reader, text, sizeof(text)));
    EXPECT_STREQ(text, "short");

    // Without the profiles manager, and on a dedicated server (no user id).
    LiveTaskSlot *slot = Slot(LIVE_TASK_PROFILE_EXISTS);
    PrintCapture capture;
    Live_ProfileStartExistsCheck(slot);
    EXPECT_FALSE(slot->inUse);
    kit().profilesConnected = false;
    slot = Slot(LIVE_TASK_PROFILE_UPDATE);
    Live_ProfileStartUpdate(slot, &profile);
    EXPECT_FALSE(slot->inUse);
    // Compares the whole output, so each of the two refused requests has to explain itself in one
    // line and print nothing else.
    EXPECT_EQ(capture.Text(), "Profiles failure.\nCouldn't get profiles instance, are we logged on?\n");
}

TEST_F(LiveProfileTest, TheExistencePollSetsTheStateAndAServiceErrorDropsTheMap)
{
    for (bool exists : {true, false})
    {
        kit().profileExists = exists;
        LiveTaskSlot *slot = Slot(LIVE_TASK_PROFILE_EXISTS);
        // The task is put into the slot by hand. The normal start would refuse here, as there is
        // no user id on a dedicated server.
        slot->task = kit().ProfileExists(Live_GetProfiles(), 42);
        PrintCapture capture;
        // The result 1 means that the question was answered, for a missing profile too; the answer
        // itself is in the profile state.
        EXPECT_EQ(Live_ProfilePollExists(Index(slot)), 1);
        EXPECT_EQ(capture.Text(), exists ? "Profile exists!\n" : "Profile doesn't exist!\n");
        EXPECT_EQ(Live_GetProfileState(), exists ? LIVE_PROFILE_EXISTS : LIVE_PROFILE_MISSING);
        EXPECT_FALSE(slot->inUse);
    }
    kit().outcome[FakeKit::OP_PROFILE_EXISTS].errorCode = 110;
    LiveTaskSlot *slot = Slot(LIVE_TASK_PROFILE_EXISTS);
    slot->task = kit().ProfileExists(Live_GetProfiles(), 42);
    const CapturedError error = Test_CaptureError([&] { Live_ProfilePollExists(Index(slot)); });
    EXPECT_EQ(error.message, "VX get profile exists error 110 - 'QB_INVALID_USER_ID'\n");
    // The error leaves the poll early, yet the slot must not stay occupied.
    EXPECT_FALSE(slot->inUse);
}

TEST_F(LiveProfileTest, APublicProfileRoundTripsAndATextWithoutTerminatorIsCutOnReading)
{
    // With 9 characters the tenth byte of the field stays zero and ends the text. With 10 the
    // field is full and has no terminator.
    for (int length : {9, 10})
    {
        const LivePublicProfile profile = Profile("abcdefghij", length);
        qbBitBuffer record{};
        // The profile does not write its user id, but reading expects one in front, so the test
        // supplies it.
        qbBitBuffer_WriteUInt64(&record, 0xFEEDull);
        profile.Serialize(&record);
        qbBitReader reader;
        qbBitReader_Init(&reader, &record);
        // The short text goes out with all its characters up to the field's end.
        LivePublicProfile read{};
        PrintCapture capture;
        ASSERT_TRUE(read.Deserialize(&reader));
        EXPECT_EQ(read.userId, 0xFEEDull);
        EXPECT_EQ(read.value, -5);
        EXPECT_STREQ(read.shortText, "abcdefghi");
        EXPECT_STREQ(read.longText, "a long text of this profile");
        EXPECT_EQ(std::memcmp(read.block, profile.block, LIVE_PROFILE_BLOCK), 0);
        // Ten characters and the terminator make 11 bytes for a field of 10, so the message is
        // expected for length 10 alone. The text is cut to nine characters, which makes both
        // rounds read the same.
        EXPECT_EQ(capture.Text().find("Reading STRING (11 bytes) buffer to small (10 bytes).") != std::string::npos,
                  length == 10);
    }
}

TEST_F(LiveProfileTest, FriendProfilesKeepTheFirst100AndAServiceErrorDropsTheMap)
{
    kit().records.count = 150;
    for (int i = 0; i < 150; i++)
    {
        // Each result is a user id followed by the profile, the form that the read expects.
        qbBitBuffer_WriteUInt64(&kit().records.records, 1000 + i);
        Profile("p", 2).Serialize(&kit().records.records);
    }
    // Makes sure that all 150 results fitted into the buffer; otherwise the limit of 100 would not
    // be what is tested below.
    ASSERT_FALSE(kit().records.records.overflowed);
    const uint64_t ids[3] = {1, 2, 3};
    LiveTaskSlot *slot = Slot(LIVE_TASK_FRIEND_PROFILES);
    PrintCapture capture;
    Live_ProfileStartGetFriendProfiles(slot, ids, 3);
    EXPECT_EQ(Live_ProfilePollFriendProfiles(Index(slot)), 1);
    const std::string printed = capture.Text();
    EXPECT_NE(printed.find("starting to get public profiles for 3 friends..\n"), std::string::npos);
    EXPECT_NE(printed.find("Received 150 results but can only store 100."), std::string::npos);
    EXPECT_NE(printed.find("Got friend profiles OK!\n"), std::string::npos);
    EXPECT_EQ(Live_GetFriendProfiles()->count, 100u);
    // Ids start at 1000, so entry 99 is 1099. Had the last 100 results been kept, it would be
    // 1149.
    EXPECT_EQ(Live_GetFriendProfiles()->entries[99].userId, 1099u);
    EXPECT_EQ(kit().profileIds, (std::vector<uint64_t>{1, 2, 3}));
    EXPECT_FALSE(slot->inUse);

    struct Case
    {
        FakeKit::Operation op;
        int (*poll)(int);
        const char *message;
    };
    const Case cases[] = {
        {FakeKit::OP_PROFILE_GET, Live_ProfilePollFriendProfiles,
         "VX profile create error 801 - 'QB_NO_PROFILE_INFO_EXISTS'\n"},
        {FakeKit::OP_PROFILE_UPDATE, Live_ProfilePollUpdate,
         "VX profile update error 801 - 'QB_NO_PROFILE_INFO_EXISTS'\n"},
        {FakeKit::OP_PROFILE_CREATE, Live_ProfilePollCreate,
         "VX profile create error 801 - 'QB_NO_PROFILE_INFO_EXISTS'\n"},
    };
    for (const Case &c : cases)
    {
        kit().outcome[c.op].errorCode = 801;
        // One kind of slot serves all three operations, since the poll is chosen by the table
        // above and finds its task by index.
        slot = Slot(LIVE_TASK_FRIEND_PROFILES);
        slot->task = c.op == FakeKit::OP_PROFILE_GET      ? kit().GetPublicProfiles(Live_GetProfiles(), ids, 1)
                     : c.op == FakeKit::OP_PROFILE_UPDATE ? kit().UpdateProfile(Live_GetProfiles(), qbBitBuffer{})
                                                          : kit().CreateProfile(Live_GetProfiles(), qbBitBuffer{});
        const CapturedError error = Test_CaptureError([&] { c.poll(Index(slot)); });
        EXPECT_EQ(error.message, c.message);
        EXPECT_FALSE(slot->inUse);
    }
    // A pending task keeps its slot; a failed one frees it.
    kit().outcome[FakeKit::OP_PROFILE_UPDATE] = {LIVE_TASK_STATUS_PENDING};
    slot = Slot(LIVE_TASK_PROFILE_UPDATE);
    const LivePublicProfile profile = Profile("x", 2);
    Live_ProfileStartUpdate(slot, &profile);
    EXPECT_EQ(Live_ProfilePollUpdate(Index(slot)), 0);
    EXPECT_TRUE(slot->inUse);
    // Changes the task that is already running, so the next poll of the same slot sees the
    // failure.
    kit().SetRunning(FakeKit::OP_PROFILE_UPDATE, LIVE_TASK_STATUS_FAILED);
    // The update poll answers 0 while the task is pending and 2 once it has failed. Unlike the
    // service errors above, this failure returns to the caller and does not raise an error.
    EXPECT_EQ(Live_ProfilePollUpdate(Index(slot)), 2);
    EXPECT_FALSE(slot->inUse);
}
}  // namespace
