// The online game session a dedicated internet server keeps.
#include "tests/server/sv_periphery_support.h"

#include "tests/support/live_fake_kit.h"

#include <memory>

namespace
{
// Steps the dedicated server's online session code and its XP multiplier fetch against a fake
// platform kit. A test scripts what the kit answers for an operation, moves the time by hand,
// calls the server function and then checks call counts, printed text, open tasks and the
// sv_vxlsgerror dvar. The session's update schedule outlives a test, so the session fixture starts
// each test later than the one before it ended. The XP fixtures fill the kit's storage with a
// small text file instead and read back the flags and multiplier, once through a real map start.
class OnlineSessionTest : public ServerTest
{
protected:
    // The schedule lives for the whole process: run it until the session is
    // created and an update has just succeeded (no penalty, none running,
    // the next one due 180 s from now).
    void SettleSchedule()
    {
        // A jump of 10,000,000 ms outlasts even the wait after five failures, 180,000 + 5 *
        // 300,000 = 1,680,000 ms, so whatever an earlier test left behind, an update is due in
        // each round.
        for (int i = 0; i < 3; i++)
        {
            svs.time += 10000000;
            SV_UpdateOnlineSession();
        }
        // A fatal assertion inside a helper returns from the helper only; the calling test would
        // carry on with an unsettled schedule, and its own checks would then fail too.
        ASSERT_FALSE(Dvar_LookupBool("sv_vxlsgerror"));
    }

    void SetUp() override
    {
        ServerTest::SetUp();
        SV_ResetOnlineSession();
        // Well past any earlier update of this process: the schedule's
        // times live as long as the process.
        svs.time = processTime_;
    }

    void TearDown() override
    {
        // Takes the later of the two times, read before the base class tears the server down. A
        // test that only settles ends at 100,000,000 + 30,000,000, so the next one starts at
        // 131,000,000.
        if (svs.time > processTime_)
            processTime_ = svs.time;
        processTime_ += 1000000;
        ServerTest::TearDown();
    }

    // Static because the test framework builds a new fixture object for each test, and a plain
    // member would start over. At about 31,000,000 ms per settling test, the 32-bit range leaves
    // room for over 60 of them.
    static inline int32_t processTime_ = 100000000;
};

TEST_F(OnlineSessionTest, AnInternetServerCreatesItsSession)
{
    PrintCapture capture;
    // Two calls at one and the same time are enough to start a creation and see it complete, so
    // creating does not wait for the clock as updating does. The count of 1 below shows that the
    // second call starts no other.
    SV_UpdateOnlineSession();
    SV_UpdateOnlineSession();
    EXPECT_NE(capture.Text().find("Session creation complete!"), std::string::npos);
    EXPECT_EQ(FakeKit_Current().createCalls, 1);
    EXPECT_EQ(Live_GetMatchMakingInfo()->values[MATCHMAKING_VALUE_NETCODE_VERSION], 101);
    EXPECT_EQ(Live_GetMatchMakingInfo()->sessionCreated, 1);
    EXPECT_FALSE(Dvar_LookupBool("sv_vxlsgerror"));
}

TEST_F(OnlineSessionTest, ALanServerNeverAdvertises)
{
    SetDvar("dedicated", "1");
    // Ten steps of 200 s each outlast the 180 s update interval, so the zero counts below come
    // from the LAN setting and not from nothing being due.
    for (int i = 0; i < 10; i++)
    {
        svs.time += 200000;
        SV_UpdateOnlineSession();
    }
    EXPECT_EQ(FakeKit_Current().createCalls, 0);
    EXPECT_EQ(FakeKit_Current().updateCalls, 0);
    EXPECT_FALSE(Dvar_LookupBool("sv_vxlsgerror"));
    // The checks above are non-fatal, so this line puts the dvar back to the internet setting even
    // when one of them fails.
    SetDvar("dedicated", "2");
}

TEST_F(OnlineSessionTest, UpdatesRunEveryThreeMinutesAndAStuckOneIsAbandoned)
{
    SV_UpdateOnlineSession();
    SV_UpdateOnlineSession();
    // 200,000 ms is past the 180,000 ms interval, so this call both starts an update and, as the
    // kit answers at once, reports it done.
    svs.time += 200000;
    PrintCapture capture;
    SV_UpdateOnlineSession();
    EXPECT_NE(capture.Text().find("Server: Session updated"), std::string::npos);
    const int updates = FakeKit_Current().updateCalls;
    // The schedule inherited from earlier tests can make an update run during the first calls as
    // well, so the exact count is not fixed. The checks below count from this value.
    EXPECT_GE(updates, 1);

    // The next update is due 180 s after the last one started.
    svs.time += 179000;
    SV_UpdateOnlineSession();
    EXPECT_EQ(FakeKit_Current().updateCalls, updates);

    // One that stays pending for more than 5 s is given up and turns
    // incoming challenges away.
    FakeKit_Current().outcome[FakeKit::OP_UPDATE].status = LIVE_TASK_STATUS_PENDING;
    // 179,000 + 2,000 = 181,000 ms since the last start, so an update begins here and, with the
    // outcome set to pending, stays open.
    svs.time += 2000;
    SV_UpdateOnlineSession();
    EXPECT_EQ(FakeKit_Current().updateCalls, updates + 1);
    // The limit is exclusive: 5,000 ms is still in time, as another test shows, and 5,001 ms is
    // too late.
    svs.time += 5001;
    PrintCapture giveUp;
    SV_UpdateOnlineSession();
    EXPECT_NE(giveUp.Text().find("Server: Giving up on session update :("), std::string::npos);
    EXPECT_TRUE(Dvar_LookupBool("sv_vxlsgerror"));

    TestClient client = MakeClient(3);
    std::string reply;
    // While the error dvar is set the request for a challenge gets no reply, so a new player
    // cannot begin to connect.
    EXPECT_FALSE(client.Request("getchallenge", &reply, 200));

    // The next try waits 480 s from the abandoned one's start; a success
    // clears the error.
    FakeKit_Current().outcome[FakeKit::OP_UPDATE].status = LIVE_TASK_STATUS_DONE;
    // One failure makes the wait 180 s + 300 s. The clock already stands 5,001 ms after the start,
    // so this lands on 479,999 ms, just before the update is due; the 2 ms added below reach
    // 480,001.
    svs.time += 480000 - 5001 - 1;
    SV_UpdateOnlineSession();
    EXPECT_EQ(FakeKit_Current().updateCalls, updates + 1);
    svs.time += 2;
    SV_UpdateOnlineSession();
    EXPECT_EQ(FakeKit_Current().updateCalls, updates + 2);
    EXPECT_FALSE(Dvar_LookupBool("sv_vxlsgerror"));
}

TEST_F(OnlineSessionTest, FiveFailedUpdatesRecreateTheSession)
{
    SV_UpdateOnlineSession();
    SV_UpdateOnlineSession();
    FakeKit_Current().outcome[FakeKit::OP_UPDATE].status = LIVE_TASK_STATUS_FAILED;
    PrintCapture capture;
    for (int i = 0; i < 5; i++)
    {
        // The wait grows by 300 s with each failure, to 180,000 + 4 * 300,000 = 1,380,000 ms
        // before the fifth update. Steps of 2,000,000 ms therefore make one update due in each
        // round.
        svs.time += 2000000;
        SV_UpdateOnlineSession();
    }
    const std::string printed = capture.Text();
    EXPECT_NE(printed.find("Session update error!"), std::string::npos);
    EXPECT_NE(printed.find("RECREATING SESSION"), std::string::npos);
    // The fifth failure gives the session up, but the new creation starts on a following call. 50
    // ms is far too short for another update to be due.
    svs.time += 50;
    SV_UpdateOnlineSession();
    EXPECT_EQ(FakeKit_Current().createCalls, 2);
    FakeKit_Current().outcome[FakeKit::OP_UPDATE].status = LIVE_TASK_STATUS_DONE;
}

TEST_F(OnlineSessionTest, AFailedCreationEndsTheProcessWithAnErrorStatus)
{
    FakeKit_Current().outcome[FakeKit::OP_CREATE].status = LIVE_TASK_STATUS_FAILED;
    // The block runs in a child process, which is the one that exits. The session state of this
    // process stays as it was, and the text is matched against what the child writes to stderr.
    EXPECT_EXIT(
        {
            SV_UpdateOnlineSession();
            SV_UpdateOnlineSession();
        },
        ::testing::ExitedWithCode(1), "Session creation failed. Killing server");
    FakeKit_Current().outcome[FakeKit::OP_CREATE].status = LIVE_TASK_STATUS_DONE;
}

TEST_F(OnlineSessionTest, AFailedCreationTellsTheClientsBeforeTheProcessEnds)
{
    TestClient client = MakeClient(41);
    // The client must be connected before the child process starts, since the child's copy of the
    // server is what has to tell it goodbye.
    ASSERT_TRUE(ConnectClient(&client, "Watcher"));
    FakeKit_Current().outcome[FakeKit::OP_CREATE].status = LIVE_TASK_STATUS_FAILED;
    // The pattern also demands the order: the reason for the exit is printed before the text that
    // says the server is quitting.
    EXPECT_EXIT(
        {
            SV_UpdateOnlineSession();
            SV_UpdateOnlineSession();
        },
        ::testing::ExitedWithCode(1), "Session creation failed. Killing server.*quitting");
    std::string text;
    // The server in this process never shut down. The farewell was sent by the child process and
    // reaches the client that this process still holds.
    ASSERT_TRUE(client.Peer().ReceiveOutOfBandText(&text));
    EXPECT_EQ(text, "disconnect EXE_SERVERQUIT");
    FakeKit_Current().outcome[FakeKit::OP_CREATE].status = LIVE_TASK_STATUS_DONE;
}

TEST_F(OnlineSessionTest, AnUpdateErrorIsPrintedThenTheSecondPollFailsToo)
{
    SettleSchedule();
    // The task ends as done but carries error code 109, which differs from a task whose status is
    // failed: the code has to be looked at even when the status reads done.
    FakeKit_Current().outcome[FakeKit::OP_UPDATE] = {LIVE_TASK_STATUS_DONE, 109};
    svs.time += 180001;
    PrintCapture capture;
    // One call prints three lines. The first poll reports the kit's error and gives its task up,
    // the second poll then finds no task, and the session code counts the whole as a failed
    // update.
    SV_UpdateOnlineSession();
    const std::string printed = capture.Text();
    const size_t kitError = printed.find("VX session update error 109 - 'QB_CONNECTION_RESET'\n");
    const size_t noTask = printed.find("Failed to retreive session update status\n");
    const size_t warning = printed.find("Session update error!\n");
    // These must be fatal: npos is the largest size_t, so a missing last text would still pass the
    // order checks that follow.
    ASSERT_NE(kitError, std::string::npos);
    ASSERT_NE(noTask, std::string::npos);
    ASSERT_NE(warning, std::string::npos);
    EXPECT_LT(kitError, noTask);
    EXPECT_LT(noTask, warning);
    EXPECT_TRUE(Dvar_LookupBool("sv_vxlsgerror"));
    EXPECT_EQ(FakeKit_Current().OpenTasks(), 0);
    FakeKit_Current().outcome[FakeKit::OP_UPDATE] = {};
}

TEST_F(OnlineSessionTest, AnUpdateIsDueOnScheduleEvenWhileACreationIsPending)
{
    SettleSchedule();
    // The settled update started at this very time, so the due time can be worked out from it
    // exactly, whatever is done to the session in between.
    const int32_t lastUpdate = svs.time;
    FakeKit &kit = FakeKit_Current();
    kit.outcome[FakeKit::OP_CREATE].status = LIVE_TASK_STATUS_PENDING;
    kit.renewPending = true;
    svs.time += 50;
    SV_UpdateOnlineSession();  // the renewal clears the session
    svs.time += 50;
    SV_UpdateOnlineSession();  // a new creation starts and stays pending
    ASSERT_EQ(kit.OpenTasks(FakeKit::OP_CREATE), 1);
    // Set from lastUpdate and not added to, so the two steps of 50 ms do not count. At exactly
    // 180,000 ms nothing is due yet; one more millisecond makes it due.
    svs.time = lastUpdate + 180000;
    SV_UpdateOnlineSession();
    EXPECT_EQ(kit.OpenTasks(FakeKit::OP_UPDATE), 0);
    const int updates = kit.updateCalls;
    svs.time = lastUpdate + 180001;
    PrintCapture capture;
    SV_UpdateOnlineSession();
    EXPECT_EQ(kit.updateCalls, updates + 1);
    // The number printed is the time since the last update started, which shows that neither the
    // renewal nor the new creation restarted the interval.
    EXPECT_NE(capture.Text().find("Server: Updating session (180001ms)\n"), std::string::npos);
    // The scripted outcome applies to tasks started later, while SetRunning changes the one
    // already open. The call after it lets the server collect the creation, so that no task is
    // left open.
    kit.SetRunning(FakeKit::OP_CREATE, LIVE_TASK_STATUS_DONE);
    svs.time += 50;
    SV_UpdateOnlineSession();
    kit.outcome[FakeKit::OP_CREATE] = {};
}

TEST_F(OnlineSessionTest, EveryFrameKeepsTheConnectionAndARenewalRecreatesTheSession)
{
    SettleSchedule();
    FakeKit &kit = FakeKit_Current();
    // Settling already created a session and kept the connection several times, so both counts are
    // compared with these starting values.
    const int creations = kit.createCalls;
    const int keeps = kit.keepCalls;
    svs.time += 50;
    SV_UpdateOnlineSession();
    // Greater and not exactly one more: how often a single call serves the connection is left
    // open.
    EXPECT_GT(kit.keepCalls, keeps);
    // The platform renewed its connection on its own: a new session follows.
    kit.renewPending = true;
    svs.time += 50;
    // Two calls are needed: this one notices the renewal and drops the session, the next one
    // starts the new creation.
    SV_UpdateOnlineSession();
    svs.time += 50;
    SV_UpdateOnlineSession();
    EXPECT_EQ(kit.createCalls, creations + 1);

    SetDvar("dedicated", "1");
    const int lanKeeps = kit.keepCalls;
    PrintCapture capture;
    // 200 s would make an update overdue on an internet server, so the silence and the unchanged
    // count show that the LAN setting stops the whole step, the connection upkeep included.
    svs.time += 200000;
    SV_UpdateOnlineSession();
    EXPECT_EQ(kit.keepCalls, lanKeeps);
    EXPECT_EQ(capture.Text(), "");
    SetDvar("dedicated", "2");
}
}  // namespace

namespace
{
// Gives the XP fetch a connected storage with at most one file in it. The fetch first lists the
// file by name to learn its id and then gets the contents by that id, so a test can make either
// step fail.
class XpMultiplierTest : public ServerTest
{
protected:
    void SetUp() override
    {
        ServerTest::SetUp();
        FakeKit_Current().storageConnected = true;
    }

    void TearDown() override
    {
        // The files, outcomes and poll step a test has set all live in the kit, so it is installed
        // again instead of being restored field by field.
        FakeKit_Install();
        TestClock_Release();
        ServerTest::TearDown();
    }

    // Files are keyed by name, so a second call replaces the first file. The default id does not
    // fit in 32 bits, which shows that the whole id is carried from the list to the get.
    void PutFile(const std::string &text, uint64_t id = 0x123456789ABCull)
    {
        FakeKit_Current().files["xpmodp2"] = {id, text};
    }
};
}  // namespace

TEST_F(XpMultiplierTest, TheFilesThreeCharactersGiveTheFlagsAndTheMultiplier)
{
    struct Case
    {
        const char *text;
        bool ok;
        int flags;
        int multiplier;
    };
    // The first two characters are the flags, "10" giving 1 and "01" giving 2, and the third is
    // the multiplier. "113" fails because both flags are set, "100" because a flag comes with a
    // multiplier of 0, "01a" because of the letter. "000" and the empty file set no flag and give
    // multiplier 1; characters after the third are ignored.
    const Case cases[] = {
        {"011", true, 2, 1},    {"113", false, 0, 1}, {"000", true, 0, 1},  {"100", false, 0, 1},
        {"105xyz", true, 1, 5}, {"019", true, 2, 9},  {"01a", false, 0, 1}, {"", true, 0, 1},
    };
    for (const Case &c : cases)
    {
        PutFile(c.text);
        // Starting at -1 shows whether the fetch writes its results. Flags are expected to be 0
        // even when it refuses the text; the multiplier is checked on success only, so a caller
        // must not rely on it after a failure.
        int flags = -1;
        int multiplier = -1;
        PrintCapture capture;
        EXPECT_EQ(SV_FetchXpMultiplier(&flags, &multiplier), c.ok) << c.text;
        const std::string printed = capture.Text();
        EXPECT_EQ(printed.find("getting xpm"), 0u) << c.text;
        EXPECT_EQ(printed.find("XPM fetch error") != std::string::npos, !c.ok) << c.text;
        EXPECT_EQ(flags, c.flags) << c.text;
        if (c.ok)
        {
            EXPECT_EQ(multiplier, c.multiplier) << c.text;
        }
        // Both tasks, the list and the get, have to be given back whether the text was accepted or
        // refused; otherwise repeated fetches would use up the slots.
        EXPECT_EQ(FakeKit_Current().OpenTasks(), 0) << c.text;
    }
    const FakeKit::ListCall &call = FakeKit_Current().lastList;
    EXPECT_EQ(call.start, 0);
    EXPECT_EQ(call.count, 1);
    EXPECT_EQ(call.name, "xpmodp2");
}

TEST_F(XpMultiplierTest, StorageFailuresAndSilenceLeaveTheMultiplierUnused)
{
    int flags = 0;
    int multiplier = 0;
    // No file listed: the fetch of id 0 fails.
    {
        PrintCapture capture;
        EXPECT_FALSE(SV_FetchXpMultiplier(&flags, &multiplier));
        EXPECT_NE(capture.Text().find("Error whilst getting xpm\n"), std::string::npos);
    }
    PutFile("011");
    // The file exists now, so this failure comes from the list step alone. It prints the same text
    // as a failed get.
    FakeKit_Current().outcome[FakeKit::OP_LIST].status = LIVE_TASK_STATUS_FAILED;
    {
        PrintCapture capture;
        EXPECT_FALSE(SV_FetchXpMultiplier(&flags, &multiplier));
        EXPECT_NE(capture.Text().find("Error whilst getting xpm\n"), std::string::npos);
    }
    EXPECT_EQ(FakeKit_Current().OpenTasks(), 0);

    // A list, then a get, that stays pending is given up after 5 s.
    FakeKit_Current().pollAdvanceMs = 100;
    // In the first round the list hangs. In the second the list succeeds and the get hangs, which
    // is why both outcomes are set to done before one is made pending.
    for (FakeKit::Operation kind : {FakeKit::OP_LIST, FakeKit::OP_GET_FILE})
    {
        FakeKit_Current().outcome[FakeKit::OP_LIST].status = LIVE_TASK_STATUS_DONE;
        FakeKit_Current().outcome[FakeKit::OP_GET_FILE].status = LIVE_TASK_STATUS_DONE;
        FakeKit_Current().outcome[kind].status = LIVE_TASK_STATUS_PENDING;
        // Each poll moves the test clock by 100 ms, so about 50 polls use up the 5 s without any
        // real waiting. The upper bound of 5,300 allows three polls more.
        const int start = TestClock_Now();
        PrintCapture capture;
        EXPECT_FALSE(SV_FetchXpMultiplier(&flags, &multiplier));
        EXPECT_NE(capture.Text().find("Gave up on getting xpm!\n"), std::string::npos) << kind;
        EXPECT_GE(TestClock_Now() - start, 5000);
        EXPECT_LE(TestClock_Now() - start, 5300);
        EXPECT_EQ(flags, 0);
        EXPECT_EQ(FakeKit_Current().OpenTasks(), 0);
    }

    // Without storage there is nothing to ask.
    FakeKit_Current().storageConnected = false;
    PrintCapture capture;
    EXPECT_FALSE(SV_FetchXpMultiplier(&flags, &multiplier));
    // The fetch returns before printing its first line, so a server without storage neither waits
    // nor logs anything.
    EXPECT_EQ(capture.Text().find("getting xpm"), std::string::npos);
}

TEST_F(OnlineSessionTest, FiveAbandonedUpdatesAlsoRecreateTheSession)
{
    SettleSchedule();
    ASSERT_EQ(FakeKit_Current().createCalls, 1);
    FakeKit_Current().outcome[FakeKit::OP_UPDATE].status = LIVE_TASK_STATUS_PENDING;
    PrintCapture capture;
    int started = FakeKit_Current().updateCalls;
    // The waits run from 180,001 ms in the first round to 180,000 + 4 * 300,000 + 1 = 1,380,001 ms
    // in the last, each 1 ms past the due time.
    for (int i = 0; i < 5; i++)
    {
        // Due 180 s after the last start, plus 300 s for each failure.
        svs.time += 180000 + 300000 * i + 1;
        SV_UpdateOnlineSession();
        // The expected count is raised by one in the check itself, so an update that starts early
        // or is skipped fails in the round where it happens.
        ASSERT_EQ(FakeKit_Current().updateCalls, ++started) << i;
        svs.time += 5001;
        SV_UpdateOnlineSession();
        svs.time -= 5001;  // the next interval counts from this update's start
        EXPECT_TRUE(Dvar_LookupBool("sv_vxlsgerror"));
    }
    EXPECT_NE(capture.Text().find("RECREATING SESSION"), std::string::npos);
    // The clock was put back to the fifth update's start, so this is 50 ms after the moment that
    // update was given up, time for the next call to create the session again.
    svs.time += 5051;
    SV_UpdateOnlineSession();
    EXPECT_EQ(FakeKit_Current().createCalls, 2);
    FakeKit_Current().outcome[FakeKit::OP_UPDATE].status = LIVE_TASK_STATUS_DONE;
}

TEST_F(OnlineSessionTest, AnUpdateAnsweredWithinFiveSecondsSucceeds)
{
    SettleSchedule();
    FakeKit_Current().outcome[FakeKit::OP_UPDATE].status = LIVE_TASK_STATUS_PENDING;
    svs.time += 180001;
    SV_UpdateOnlineSession();
    const int started = FakeKit_Current().updateCalls;
    svs.time += 4000;
    SV_UpdateOnlineSession();
    // Answers the update already running. The outcome for new tasks stays pending, so the update
    // started at the end of the test would hang if it were not answered too.
    FakeKit_Current().SetRunning(FakeKit::OP_UPDATE, LIVE_TASK_STATUS_DONE);
    PrintCapture capture;
    svs.time += 1000;  // 5,000 ms: not yet too long
    SV_UpdateOnlineSession();
    EXPECT_NE(capture.Text().find("Server: Session updated"), std::string::npos);
    EXPECT_FALSE(Dvar_LookupBool("sv_vxlsgerror"));
    // The next one is due 180 s after this one started, not later.
    svs.time += 180000 - 5000;
    // 5,000 ms have passed since the start, so this lands on exactly 180,000 ms, where nothing is
    // due. The 1 ms added below makes the update start.
    SV_UpdateOnlineSession();
    EXPECT_EQ(FakeKit_Current().updateCalls, started);
    svs.time += 1;
    SV_UpdateOnlineSession();
    EXPECT_EQ(FakeKit_Current().updateCalls, started + 1);
    // The update just started is answered, so that no task of this test is
    // still running when the next test starts its server.
    FakeKit_Current().outcome[FakeKit::OP_UPDATE].status = LIVE_TASK_STATUS_DONE;
    FakeKit_Current().SetRunning(FakeKit::OP_UPDATE, LIVE_TASK_STATUS_DONE);
    svs.time += 1;
    SV_UpdateOnlineSession();
}

namespace
{
// Checks the fetch as part of a real map start. The base fixture starts the map in its own set-up,
// so the storage file and the print capture are put in place by a hook that runs just before.
class XpMapStartTest : public MapServerTest
{
protected:
    void SetUp() override
    {
        // Must be assigned before the base set-up is called, because that call is what runs the
        // hook.
        beforeMap_ = [this] {
            FakeKit_Current().storageConnected = true;
            FakeKit_Current().files["xpmodp2"] = {77, "017"};
            capture_ = std::make_unique<PrintCapture>();
        };
        MapServerTest::SetUp();
    }

    void TearDown() override
    {
        // The capture goes first, while the server whose output it records still exists.
        capture_.reset();
        FakeKit_Install();
        MapServerTest::TearDown();
    }

    // Held by pointer because a capture records from its construction: it has to begin inside the
    // hook and last until the test has read it.
    std::unique_ptr<PrintCapture> capture_;
};
}  // namespace

TEST_F(XpMapStartTest, TheMapStartAppliesTheFetchedMultiplier)
{
    // "017" sets the second flag only, value 2, which is printed as Everyone, and the multiplier 7
    // reaches both the map state and the script's dvar.
    EXPECT_NE(capture_->Text().find("\nCollectors: FALSE      Everyone: TRUE\t\tMultiplier: 7\n"), std::string::npos);
    EXPECT_EQ(svMap.xpFlags, 2);
    EXPECT_EQ(svMap.xpMultiplier, 7u);
    EXPECT_EQ(Dvar_LookupInt("scr_xpscale"), 7);
}

TEST_F(XpMultiplierTest, TheFetchReadsAFileKeptThroughTheStorageOperations)
{
    LiveTaskSlot table[LIVE_TASK_SLOT_COUNT] = {};
    LiveTaskSlot *slot = Live_AllocTaskSlot(table, 0, 0);
    uint64_t id = 0;
    // Writes the file through the storage calls instead of PutFile, so the fetch is shown to read
    // what they produce. The length 3 leaves out the string's terminator.
    Live_StartCreateFile(slot, "xpmodp2", "103", 3);
    // A poll result of 1 means finished. It also hands out the new file's id, which the update
    // further down needs.
    ASSERT_EQ(Live_PollCreateFile(slot, &id), 1);
    Live_FreeTaskSlot(slot);
    int flags = 0;
    int multiplier = 0;
    EXPECT_TRUE(SV_FetchXpMultiplier(&flags, &multiplier));
    EXPECT_EQ(flags, 1);
    EXPECT_EQ(multiplier, 3);

    slot = Live_AllocTaskSlot(table, 0, 0);
    Live_StartUpdateFile(slot, id, "012", 3);
    ASSERT_EQ(Live_PollUpdateFile(slot), 1);
    Live_FreeTaskSlot(slot);
    // The second fetch returns the new contents, so the multiplier is read from storage each time
    // and not remembered from the first fetch.
    EXPECT_TRUE(SV_FetchXpMultiplier(&flags, &multiplier));
    EXPECT_EQ(flags, 2);
    EXPECT_EQ(multiplier, 2);
}
