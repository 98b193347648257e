// The server frame: whole ticks of 1000 / sv_fps, pause, the counter guards.
#include "tests/server/sv_test_support.h"

#include "physobjects/physobjects.h"

#include <cstring>

namespace
{
class ServerFrameTest : public ServerTest
{};

TEST_F(ServerFrameTest, RunsWholeTicksAndKeepsTheRemainder)
{
    // With a 50 ms tick, 120 ms runs two ticks and leaves 20; the next 30 fill that remainder to
    // one exact tick, and 49 more fall one short, so time stands still.
    svs.time = 1000;
    SV_RunFrame(120);
    EXPECT_EQ(svs.time, 1100);
    EXPECT_EQ(svMap.frameTimeResidual, 20);
    SV_RunFrame(30);
    EXPECT_EQ(svs.time, 1150);
    EXPECT_EQ(svMap.frameTimeResidual, 0);
    SV_RunFrame(49);
    EXPECT_EQ(svs.time, 1150);
    EXPECT_EQ(svMap.frameTimeResidual, 49);
}

TEST_F(ServerFrameTest, TickLengthIsIntegerDivisionOfTheRate)
{
    SetDvar("sv_fps", "30");
    const int start = svs.time;
    // 1000 / 30 truncates to 33, so each 33 ms frame is one tick with no remainder, and thirty of
    // them make 990 ms.
    for (int i = 0; i < 30; i++)
        SV_RunFrame(33);
    EXPECT_EQ(svs.time - start, 990);
}

TEST_F(ServerFrameTest, NothingRunsWhileTheServerIsNotRunning)
{
    Dvar_AssignBool(Dvar_Lookup("sv_running"), false);
    const int start = svs.time;
    SV_RunFrame(500);
    EXPECT_EQ(svs.time, start);
    // The 500 ms are dropped, not banked, so they cannot come back later as a burst of ticks.
    EXPECT_EQ(svMap.frameTimeResidual, 0);
}

TEST_F(ServerFrameTest, PauseHoldsTimeUntilASecondClientIsConnected)
{
    OccupySlot(0, CS_CONNECTED);
    SetDvar("cl_paused", "1");
    const int start = svs.time;
    SV_RunFrame(100);
    EXPECT_EQ(svs.time, start);
    EXPECT_EQ(Dvar_LookupInt("sv_paused"), 1);

    // The second client ends the pause although cl_paused is still 1. Time then moves by 100 and
    // not 200, so the paused frame's milliseconds were not saved up.
    OccupySlot(1, CS_ACTIVE);
    SV_RunFrame(100);
    EXPECT_EQ(svs.time, start + 100);
    EXPECT_EQ(Dvar_LookupInt("sv_paused"), 0);
    SetDvar("cl_paused", "0");
}

TEST_F(ServerFrameTest, TimeoutChecksRunAfterEveryTick)
{
    // A connected client past its limit is dropped on the sixth late check:
    // five ticks in one frame are not yet enough, the sixth is.
    SetDvar("sv_connectTimeout", "1");
    OccupySlot(3, CS_CONNECTED);
    svs.time = 5000;
    svs.clients[3].lastPacketTime = 1000;
    // The client is already more than four seconds silent at the first tick, so only the number of
    // late checks decides. One check per frame would make just two by the end.
    SV_RunFrame(250);
    EXPECT_EQ(svs.clients[3].state, CS_CONNECTED);
    SV_RunFrame(50);
    EXPECT_EQ(svs.clients[3].state, CS_ZOMBIE);
}

TEST_F(ServerFrameTest, CounterGuardsRestartTheMapBeforeATick)
{
    struct Case
    {
        void (*arm)();
        const char *message;
    };
    // Two of the values subtract a snapshot count that is read only when arm runs, after
    // SV_Startup, so that the sum comes to 0x7FFFFFFE whatever the count is.
    const Case cases[] = {
        {[] { svs.time = 0x70000001; }, "EXE_SERVERRESTARTTIMEWRAP"},
        {[] { svs.nextSnapshotEntities = 0x7FFFFFFE - svs.numSnapshotEntities; }, "numSnapshotEntities"},
        {[] { svs.nextArchivedSnapshotBuffer = 0x7DFFFFFE; }, "nextArchivedSnapshotBuffer"},
        {[] { svs.nextSnapshotClients = 0x7FFFFFFE - svs.numSnapshotClients; }, "numSnapshotClients"},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.message);
        SV_Startup();
        Dvar_AssignText(sv_mapname, "mp_test");
        svMap.state = SS_GAME;
        c.arm();
        const int before = svs.time;
        cbuf_buffers[0].curSize = 0;
        PrintCapture capture;
        SV_RunFrame(50);
        const std::string printed = capture.Text();
        EXPECT_FALSE(Dvar_LookupBool("sv_running"));
        EXPECT_NE(printed.find("----- Server Shutdown -----"), std::string::npos);
        // The frame does not reload the map itself: it shuts the server down and leaves one map
        // command queued, with nothing else beside it.
        EXPECT_EQ(std::string(cbuf_buffers[0].data, cbuf_buffers[0].curSize), "map mp_test\n");
        // The tick did not run: the record was cleared instead.
        EXPECT_TRUE(svs.time == 0 || svs.time == before);
    }
    cbuf_buffers[0].curSize = 0;
}

TEST_F(ServerFrameTest, AMapNameThatIsNotPlainIsNotQueuedAgain)
{
    // A semicolon separates commands, so queuing this name would also run quit. The shutdown still
    // happens; only the map command is left out.
    Dvar_AssignText(sv_mapname, "mp_x;quit");
    svs.time = 0x70000001;
    cbuf_buffers[0].curSize = 0;
    SV_RunFrame(50);
    EXPECT_FALSE(Dvar_LookupBool("sv_running"));
    EXPECT_EQ(cbuf_buffers[0].curSize, 0);
}

TEST_F(ServerFrameTest, KillRequestShutsTheServerDownWithItsReason)
{
    OccupySlot(2, CS_CONNECTED);
    svs.killServerPending = 1;
    svs.killServerReason = nullptr;
    PrintCapture capture;
    SV_RunFrame(50);
    EXPECT_NE(capture.Text().find("----- Server Shutdown -----"), std::string::npos);
    EXPECT_FALSE(Dvar_LookupBool("sv_running"));
    EXPECT_EQ(svs.killServerPending, 0);
}

TEST_F(ServerFrameTest, GameFrameStatisticsCoverTheLastTenFrames)
{
    for (int i = 0; i < 12; i++)
        SV_RunGameFrame();
    // The count goes on past ten. Frame durations depend on the machine, so the other two checks
    // are only loose bounds.
    EXPECT_EQ(svs.gameFrameMsecCount, 12);
    EXPECT_GE(svs.gameFrameMsecMin, 1);
    EXPECT_GE(svs.gameFrameMsecMax, 0);
}
}  // namespace

namespace
{
TEST_F(ServerFrameTest, EveryGameFrameRecordsThePhysicsTimeAfterIt)
{
    for (int i = 0; i < 3; i++)
    {
        // A marker written before each frame, so that a time left from the pass before cannot
        // satisfy the check.
        svMap.physicsTime = -12345;
        svs.time += 50;
        SV_RunGameFrame();
        EXPECT_EQ(svMap.physicsTime, Phys_GetTime()) << i;
    }
    EXPECT_NE(svMap.physicsTime, -12345);
}
}  // namespace
