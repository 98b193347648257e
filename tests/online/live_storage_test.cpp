// Storage files: creation, update, the fetch by name in two steps, their
// failures, and the check of the version file.
#include "tests/online/live_test_support.h"

namespace
{
// Fixture with a fake storage service that is connected and a slot table of its own. The record
// offers 16 of the buffer's 24 bytes, which leaves 8 to show a write past the end.
class LiveStorageTest : public LiveTest
{
protected:
    void SetUp() override
    {
        LiveTest::SetUp();
        kit().storageConnected = true;
        Live_ClearTaskSlots();
        slot_ = Live_AllocTaskSlot(table_, 0, 3);
        // 0xEE is a filler that the files of these tests do not contain, so a byte that still
        // holds it was not written.
        std::memset(buffer_, 0xEE, sizeof(buffer_));
        record_ = {"impcount", 0, -1, 0, 0, 16, buffer_};
    }

    void TearDown() override
    {
        // LiveStorageTest does not turn developer mode on itself; LiveVersionCheckTest, derived
        // from it, does and relies on this to turn it off.
        SetDeveloper(false);
        Live_ClearTaskSlots();
        LiveTest::TearDown();
    }

    // Polls the fetch until it is no longer pending (a few polls at most).
    int FetchOwn()
    {
        // Starts with the listing; the polls then move on to the fetch by id. An answer of 0 means
        // pending, 1 done and 2 failed. The limit of four polls keeps a stuck fetch from hanging
        // the test, and 0 is then returned.
        Live_StartFetchOwnFile(slot_, &record_);
        int answer = 0;
        for (int i = 0; i < 4 && answer == 0; i++)
            answer = Live_PollFetchFile(slot_, &record_);
        return answer;
    }

    LiveTaskSlot table_[LIVE_TASK_SLOT_COUNT] = {};
    LiveTaskSlot *slot_ = nullptr;
    uint8_t buffer_[24];
    LiveFetchRecord record_;
};

TEST_F(LiveStorageTest, AFetchByNameListsTheOwnersFilesThenFetchesTheFirstMatchById)
{
    // The length 16 is given because the text holds zero bytes, and a string made from the literal
    // alone would end at the first of them.
    kit().files["impcount"] = {0x77,
                               std::string("\x01\x00\x00\x00\x02\x00\x00\x00\x03\x00\x00\x00\x04\x00\x00\x00", 16)};
    kit().files["other"] = {0x78, "zz"};
    // Two headers with the record's name: the first in the listing's order is taken.
    kit().listing = {{0x78, "other"}, {0x77, "impcount"}, {0x99, "impcount"}, {0x55, "IMPCOUNT"}};
    EXPECT_EQ(FetchOwn(), 1);
    EXPECT_EQ(record_.stage, LIVE_FETCH_BY_ID);
    // 0x78 is passed over for its name and 0x77 is taken before 0x99, although both of those
    // match.
    EXPECT_EQ(record_.fileId, 0x77u);
    EXPECT_EQ(record_.errorCode, QB_NO_ERROR);
    EXPECT_EQ(record_.size, 16);
    EXPECT_EQ(buffer_[0], 1);
    EXPECT_EQ(buffer_[12], 4);
    // The byte right behind the 16 offered ones must still hold the filler.
    EXPECT_EQ(buffer_[16], 0xEE);
    EXPECT_EQ(kit().lastList.start, 0);
    EXPECT_EQ(kit().lastList.count, 100);
    // The owner is the signed-in user, or on a dedicated server the wall clock.
    EXPECT_NEAR(static_cast<double>(kit().lastOwner), static_cast<double>(Live_GetWallClockSeconds()), 5.0);
}

TEST_F(LiveStorageTest, AFileLargerThanTheBufferFillsItAndKeepsItsWholeSize)
{
    kit().files["impcount"] = {0x31, std::string(20, 'x')};
    EXPECT_EQ(FetchOwn(), 1);
    // The size is that of the whole file, 20, while only 16 bytes were stored. A caller can tell
    // from a size above its buffer that the data was cut.
    EXPECT_EQ(record_.size, 20);
    EXPECT_EQ(buffer_[15], 'x');
    EXPECT_EQ(buffer_[16], 0xEE);
}

TEST_F(LiveStorageTest, ANameNotListedEndsTheFetchWithNoFile)
{
    // One name is longer by a letter and the other differs in case. Neither counts, so names must
    // match exactly.
    kit().files["impcounts"] = {0x31, "abc"};
    kit().files["Impcount"] = {0x32, "abc"};
    EXPECT_EQ(FetchOwn(), 2);
    EXPECT_EQ(record_.errorCode, QB_NO_FILE);
    // The fetch ends in its first stage, and no task for a fetch by id may have been opened.
    EXPECT_EQ(record_.stage, LIVE_FETCH_LISTING);
    EXPECT_EQ(kit().OpenTasks(FakeKit::OP_GET_FILE), 0);
}

TEST_F(LiveStorageTest, PendingAndFailedTasksAnswerWithoutAnErrorCode)
{
    kit().files["impcount"] = {0x31, "abc"};
    // Outcomes are set before the start, as they apply to tasks begun afterwards. SetRunning below
    // changes the one already under way.
    kit().outcome[FakeKit::OP_LIST].status = LIVE_TASK_STATUS_PENDING;
    Live_StartFetchOwnFile(slot_, &record_);
    EXPECT_EQ(Live_PollFetchFile(slot_, &record_), 0);
    EXPECT_EQ(record_.errorCode, 0);
    kit().SetRunning(FakeKit::OP_LIST, LIVE_TASK_STATUS_FAILED);
    EXPECT_EQ(Live_PollFetchFile(slot_, &record_), 2);
    // A failed task is told apart from a missing file only by this code: both answer 2, but the
    // missing file sets QB_NO_FILE.
    EXPECT_EQ(record_.errorCode, 0);
    // A record in no known stage, or none at all, fails.
    record_.stage = 7;
    EXPECT_EQ(Live_PollFetchFile(slot_, &record_), 2);
    PrintCapture capture;
    EXPECT_EQ(Live_PollFetchFile(slot_, nullptr), 2);
    EXPECT_NE(capture.Text().find("Failed to retreive fetch file status\n"), std::string::npos);
}

TEST_F(LiveStorageTest, ServiceErrorsOfListFetchAndCreateDropTheMapButAnUpdateOnlyFails)
{
    kit().files["impcount"] = {0x31, "abc"};
    struct Case
    {
        FakeKit::Operation op;
        const char *message;
    };
    const Case cases[] = {
        {FakeKit::OP_LIST, "VX fetch file list error 101 - 'QB_ACCESS_DENIED'\n"},
        {FakeKit::OP_GET_FILE, "VX fetch file by ID error 101 - 'QB_ACCESS_DENIED'\n"},
        {FakeKit::OP_UPLOAD, "VX fetch file error 101 - 'QB_ACCESS_DENIED'\n"},
    };
    for (const Case &c : cases)
    {
        // A fresh kit for each case, so the error set for one operation does not reach the next.
        // For the fetch by id the listing has to succeed first.
        FakeKit &fake = FakeKit_Install();
        fake.storageConnected = true;
        fake.files["impcount"] = {0x31, "abc"};
        fake.outcome[c.op].errorCode = 101;
        slot_ = Live_AllocTaskSlot(table_, 0, 3);
        // The error is raised while polling and leaves the function at once, so start and poll
        // both run inside the capture.
        const CapturedError error = Test_CaptureError([&] {
            if (c.op == FakeKit::OP_UPLOAD)
            {
                uint64_t id = 0;
                Live_StartCreateFile(slot_, "impcount", "abcd", 4);
                Live_PollCreateFile(slot_, &id);
            }
            else
                FetchOwn();
        });
        EXPECT_TRUE(error.raised) << c.message;
        EXPECT_EQ(error.level, ERR_DROP);
        EXPECT_EQ(error.message, c.message);
        // The slot and the task are released before the error is raised; after the jump no caller
        // would be left to do it.
        EXPECT_FALSE(slot_->inUse) << c.message;
        EXPECT_EQ(fake.OpenTasks(), 0) << c.message;
    }

    FakeKit &fake = FakeKit_Install();
    fake.storageConnected = true;
    fake.outcome[FakeKit::OP_UPDATE_FILE].errorCode = 1002;
    slot_ = Live_AllocTaskSlot(table_, 0, 2);
    Live_StartUpdateFile(slot_, 0x31, "abcd", 4);
    PrintCapture capture;
    // A failed update is reported by the answer alone, with no error and no text, but it frees the
    // slot just the same.
    EXPECT_EQ(Live_PollUpdateFile(slot_), 2);
    EXPECT_EQ(capture.Text(), "");
    EXPECT_FALSE(slot_->inUse);
}

TEST_F(LiveStorageTest, ATaskThatCannotStartFreesItsSlotAndRaisesTheConnectionError)
{
    struct Case
    {
        FakeKit::Operation op;
        int number;
    };
    // The number in the message tells which start failed. 13 and 14 are two ways to begin a
    // listing, so the operation alone would not tell them apart.
    const Case cases[] = {{FakeKit::OP_LIST, 13},
                          {FakeKit::OP_LIST, 14},
                          {FakeKit::OP_GET_FILE, 15},
                          {FakeKit::OP_UPLOAD, 16},
                          {FakeKit::OP_UPDATE_FILE, 17}};
    for (const Case &c : cases)
    {
        FakeKit &fake = FakeKit_Install();
        fake.storageConnected = true;
        fake.outcome[c.op].startFails = true;
        slot_ = Live_AllocTaskSlot(table_, 0, 3);
        const CapturedError error = Test_CaptureError([&] {
            switch (c.number)
            {
            case 13:
                Live_StartFetchFile(slot_, &record_);
                break;
            case 14:
                Live_StartFetchOwnFile(slot_, &record_);
                break;
            case 15:
                // Started directly, without a listing before it, so that the failure comes from
                // this task.
                Live_StartGetFileById(slot_, &record_);
                break;
            case 16:
                Live_StartCreateFile(slot_, "impcount", "abcd", 4);
                break;
            default:
                Live_StartUpdateFile(slot_, 9, "abcd", 4);
                break;
            }
        });
        EXPECT_EQ(error.message, "vx connection error " + std::to_string(c.number));
        EXPECT_FALSE(slot_->inUse) << c.number;
    }
}

TEST_F(LiveStorageTest, PollsWithoutStorageOrTaskFailWithTheirMessage)
{
    kit().storageConnected = false;
    uint64_t id = 0;
    PrintCapture capture;
    // These polls run on a slot for which no task was started. Each prints its own message, and
    // the text is compared as a whole further down, so their order matters.
    EXPECT_EQ(Live_PollCreateFile(slot_, &id), 2);
    EXPECT_EQ(Live_PollUpdateFile(slot_), 2);
    EXPECT_EQ(Live_PollListFiles(slot_, &record_), 2);
    EXPECT_EQ(Live_PollGetFileById(slot_, &record_), 2);
    // Answers failed for a missing slot but prints nothing, as the comparison below shows by
    // listing only four messages.
    EXPECT_EQ(Live_PollTaskStatus(nullptr), 2);
    EXPECT_EQ(capture.Text(),
              "Failed to retreive create file status\nFailed to retreive update file status\n"
              "Failed to retreive fetch file list status\nFailed to retreive fetch file by ID status\n");
    // Without storage nothing starts, and the slot is left as it was.
    Live_StartCreateFile(slot_, "impcount", "ab", 2);
    // The slot stays taken when nothing could be started, unlike after a failed start, so freeing
    // it is left to the caller.
    EXPECT_TRUE(slot_->inUse);
    EXPECT_EQ(kit().OpenTasks(), 0);
}

TEST_F(LiveStorageTest, ACreatedFileGetsItsIdAndAnUpdateReplacesItsBytes)
{
    uint64_t id = 0;
    Live_StartCreateFile(slot_, "impcount", "\x05\x06", 2);
    EXPECT_EQ(Live_PollCreateFile(slot_, &id), 1);
    // The name is looked up first because operator[] on the map would add an empty entry.
    ASSERT_EQ(kit().files.count("impcount"), 1u);
    EXPECT_EQ(id, kit().files["impcount"].first);
    // A create that succeeds keeps its slot, so it is given back before the next one is taken.
    Live_FreeTaskSlot(slot_);

    slot_ = Live_AllocTaskSlot(table_, 0, 2);
    Live_StartUpdateFile(slot_, id, "\x07\x08\x09", 3);
    EXPECT_EQ(Live_PollUpdateFile(slot_), 1);
    // The update finds the file by its id and replaces the content as a whole: two bytes become
    // three.
    EXPECT_EQ(kit().files["impcount"].second, "\x07\x08\x09");
}

// Version checks work on the process-wide slot table instead of the fixture's own, since the poll
// is given a slot index and looks the slot up there.
class LiveVersionCheckTest : public LiveStorageTest
{
protected:
    void SetUp() override
    {
        LiveStorageTest::SetUp();
        Live_RegisterDvars();
        Dvar_AssignBool(Dvar_Lookup("pc_newversionavailable"), false);
        SetDeveloper(true);
    }

    int Check()
    {
        // Slot 0 is the start of the table, so the distance from it to the slot received is the
        // index the poll needs.
        LiveTaskSlot *slot = Live_AllocTaskSlot(Live_GetTaskSlot(0), 0, LIVE_TASK_VERSION_CHECK);
        Live_StartVersionCheck(&slot->task);
        return Live_PollVersionCheck(static_cast<int>(slot - Live_GetTaskSlot(0)));
    }
};

TEST_F(LiveVersionCheckTest, TheStoredVersionIsComparedWithThisBuildsVersion)
{
    // "1.7.1144" takes nine characters with its terminator.
    char local[16];
    Live_GetLocalVersionText(local, sizeof(local));
    EXPECT_STREQ(local, "1.7.1144");
    struct Case
    {
        const char *stored;  // null: no version file
        bool newer;
        const char *remoteShown;
    };
    // Newer here means different, not higher: 1.7 and 1.7.114 count, and so does having no file.
    // Text behind the full version, as in 1.7.1144rc2, is ignored both in the comparison and in
    // what is shown.
    const Case cases[] = {
        {"1.7.1144", false, "1.7.1144"},    {"1.7.1145", true, "1.7.1145"},  {"1.7", true, "1.7"},
        {"1.7.1144rc2", false, "1.7.1144"}, {"1.7.1144", false, "1.7.1144"}, {nullptr, true, ""},
        {"1.7.114", true, "1.7.114"},
    };
    for (const Case &c : cases)
    {
        kit().files.clear();
        if (c.stored)
            kit().files["qel5ver"] = {0x40, c.stored};
        // Reset for each case, or a true left by the case before would hide a check that failed to
        // set it.
        Dvar_AssignBool(Dvar_Lookup("pc_newversionavailable"), false);
        PrintCapture capture;
        // The check counts as done even when no version file is found; the remote version is then
        // shown empty.
        EXPECT_EQ(Check(), 1);
        const std::string printed = capture.Text();
        EXPECT_NE(printed.find(std::string("\nLocal: 1.7.1144  Remote: ") + c.remoteShown + "\n"), std::string::npos)
            << printed;
        EXPECT_EQ(printed.find("New version available!\n") != std::string::npos, c.newer) << printed;
        EXPECT_EQ(Dvar_LookupBool("pc_newversionavailable"), c.newer) << (c.stored ? c.stored : "none");
        // The listing is asked for by name and for one entry, unlike the fetch of an own file,
        // which asks for up to 100.
        EXPECT_EQ(kit().lastList.count, 1);
        EXPECT_EQ(kit().lastList.name, "qel5ver");
        EXPECT_EQ(kit().OpenTasks(), 0);
    }
}

TEST_F(LiveVersionCheckTest, APendingCheckKeepsItsSlotAFailedOneFreesIt)
{
    kit().outcome[FakeKit::OP_LIST].status = LIVE_TASK_STATUS_PENDING;
    LiveTaskSlot *slot = Live_AllocTaskSlot(Live_GetTaskSlot(0), 0, LIVE_TASK_VERSION_CHECK);
    const int index = static_cast<int>(slot - Live_GetTaskSlot(0));
    Live_StartVersionCheck(&slot->task);
    EXPECT_EQ(Live_PollVersionCheck(index), 0);
    EXPECT_TRUE(slot->inUse);
    kit().SetRunning(FakeKit::OP_LIST, LIVE_TASK_STATUS_FAILED);
    // The failure is seen only at the next poll, which then frees the slot. The answer for a
    // failed check does not claim a new version.
    EXPECT_EQ(Live_PollVersionCheck(index), 2);
    EXPECT_FALSE(slot->inUse);
    EXPECT_FALSE(Dvar_LookupBool("pc_newversionavailable"));

    // Without storage nothing is asked and the slot stays.
    kit().storageConnected = false;
    slot = Live_AllocTaskSlot(Live_GetTaskSlot(0), 0, LIVE_TASK_VERSION_CHECK);
    PrintCapture capture;
    Live_StartVersionCheck(&slot->task);
    EXPECT_EQ(capture.Text(), "\nunable to check for new version\n");
    // The poll fails without storage but does not free the slot, since no task was ever tied to
    // it.
    EXPECT_EQ(Live_PollVersionCheck(static_cast<int>(slot - Live_GetTaskSlot(0))), 2);
    EXPECT_TRUE(slot->inUse);
}
}  // namespace

namespace
{
// The kit the server runs with reaches no online service: only the session
// and an empty storage answer.
TEST_F(LiveTest, TheLocalKitOffersNoServiceButTheSessionAndAnEmptyStorage)
{
    // Takes away the fake that the fixture installed, so the calls below reach the local kit.
    FakeKit_Uninstall();
    EXPECT_NE(Live_GetMatchMaking(), nullptr);
    EXPECT_NE(Live_GetStorage(), nullptr);
    EXPECT_EQ(Live_GetFriends(), nullptr);
    EXPECT_EQ(Live_GetMessaging(), nullptr);
    EXPECT_EQ(Live_GetProfiles(), nullptr);
    EXPECT_EQ(Live_GetStats(), nullptr);
    EXPECT_EQ(Live_GetPerformance(), nullptr);

    LiveTaskSlot table[LIVE_TASK_SLOT_COUNT] = {};
    uint8_t buffer[16];
    LiveFetchRecord record = {"impcount", 0, -1, 0, 0, 16, buffer};
    LiveTaskSlot *slot = Live_AllocTaskSlot(table, 0, 3);
    Live_StartFetchOwnFile(slot, &record);
    // One poll is enough, because the local storage has its empty listing ready at once. The
    // result is a missing file, not a service error.
    EXPECT_EQ(Live_PollFetchFile(slot, &record), 2);
    EXPECT_EQ(record.errorCode, QB_NO_FILE);
    Live_FreeTaskSlot(slot);

    // Nothing can be stored.
    slot = Live_AllocTaskSlot(table, 0, 4);
    uint64_t id = 0;
    // Creating a file does start a task; the refusal comes with the poll, as error 108, and frees
    // the slot.
    const CapturedError error = Test_CaptureError([&] {
        Live_StartCreateFile(slot, "impcount", buffer, 16);
        Live_PollCreateFile(slot, &id);
    });
    EXPECT_EQ(error.message, "VX fetch file error 108 - 'QB_SERVICE_NOT_AVAILABLE'\n");
    EXPECT_FALSE(slot->inUse);

    // A search is answered at once, and its poll fails as every search poll does.
    slot = Live_AllocTaskSlot(table, 0, 1);
    Live_StartFindSessions(slot, 0, 0, 0, 0, 0, 0, 0);
    // A task exists even though no search is made, so code that waits for one still has something
    // to poll.
    EXPECT_NE(slot->task, nullptr);
    Live_FreeTaskSlot(slot);
}
}  // namespace
