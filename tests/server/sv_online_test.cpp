// The online game session a dedicated internet server keeps.
#include "tests/server/sv_test_support.h"

namespace
{
class OnlineSessionTest : public ServerTest
{
protected:
    void SetUp() override
    {
        ServerTest::SetUp();
        SV_ResetOnlineSession();
        // Well past any earlier update of this process.
        svs.time = 100000000;
    }
};

TEST_F(OnlineSessionTest, AnInternetServerCreatesItsSession)
{
    PrintCapture capture;
    SV_UpdateOnlineSession();
    SV_UpdateOnlineSession();
    EXPECT_NE(capture.Text().find("Session creation complete!"), std::string::npos);
    EXPECT_EQ(LiveSession_CreateCount(), 1);
    EXPECT_EQ(Live_GetMatchMakingInfo()->values[MATCHMAKING_VALUE_NETCODE_VERSION], 101);
    EXPECT_EQ(Live_GetMatchMakingInfo()->sessionCreated, 1);
    EXPECT_FALSE(Dvar_LookupBool("sv_vxlsgerror"));
}

TEST_F(OnlineSessionTest, ALanServerNeverAdvertises)
{
    SetDvar("dedicated", "1");
    for (int i = 0; i < 10; i++)
    {
        svs.time += 200000;
        SV_UpdateOnlineSession();
    }
    EXPECT_EQ(LiveSession_CreateCount(), 0);
    EXPECT_EQ(LiveSession_UpdateCount(), 0);
    EXPECT_FALSE(Dvar_LookupBool("sv_vxlsgerror"));
    SetDvar("dedicated", "2");
}

TEST_F(OnlineSessionTest, UpdatesRunEveryThreeMinutesAndAStuckOneIsAbandoned)
{
    SV_UpdateOnlineSession();
    SV_UpdateOnlineSession();
    svs.time += 200000;
    PrintCapture capture;
    SV_UpdateOnlineSession();
    EXPECT_NE(capture.Text().find("Server: Session updated"), std::string::npos);
    const int updates = LiveSession_UpdateCount();
    EXPECT_GE(updates, 1);

    // The next update is due 180 s after the last one started.
    svs.time += 179000;
    SV_UpdateOnlineSession();
    EXPECT_EQ(LiveSession_UpdateCount(), updates);

    // One that stays pending for more than 5 s is given up and turns
    // incoming challenges away.
    LiveSession_SetTaskOutcome(LIVE_TASK_SESSION_UPDATE, LIVE_TASK_STATUS_PENDING);
    svs.time += 2000;
    SV_UpdateOnlineSession();
    EXPECT_EQ(LiveSession_UpdateCount(), updates + 1);
    svs.time += 5001;
    PrintCapture giveUp;
    SV_UpdateOnlineSession();
    EXPECT_NE(giveUp.Text().find("Server: Giving up on session update :("), std::string::npos);
    EXPECT_TRUE(Dvar_LookupBool("sv_vxlsgerror"));

    TestClient client = MakeClient(3);
    std::string reply;
    EXPECT_FALSE(client.Request("getchallenge", &reply, 200));

    // The next try waits 480 s from the abandoned one's start; a success
    // clears the error.
    LiveSession_SetTaskOutcome(LIVE_TASK_SESSION_UPDATE, LIVE_TASK_STATUS_DONE);
    svs.time += 480000 - 5001 - 1;
    SV_UpdateOnlineSession();
    EXPECT_EQ(LiveSession_UpdateCount(), updates + 1);
    svs.time += 2;
    SV_UpdateOnlineSession();
    EXPECT_EQ(LiveSession_UpdateCount(), updates + 2);
    EXPECT_FALSE(Dvar_LookupBool("sv_vxlsgerror"));
}

TEST_F(OnlineSessionTest, FiveFailedUpdatesRecreateTheSession)
{
    SV_UpdateOnlineSession();
    SV_UpdateOnlineSession();
    LiveSession_SetTaskOutcome(LIVE_TASK_SESSION_UPDATE, LIVE_TASK_STATUS_FAILED);
    PrintCapture capture;
    for (int i = 0; i < 5; i++)
    {
        svs.time += 2000000;
        SV_UpdateOnlineSession();
    }
    const std::string printed = capture.Text();
    EXPECT_NE(printed.find("Session update error!"), std::string::npos);
    EXPECT_NE(printed.find("RECREATING SESSION"), std::string::npos);
    svs.time += 50;
    SV_UpdateOnlineSession();
    EXPECT_EQ(LiveSession_CreateCount(), 2);
    LiveSession_SetTaskOutcome(LIVE_TASK_SESSION_UPDATE, LIVE_TASK_STATUS_DONE);
}

TEST_F(OnlineSessionTest, AFailedCreationEndsTheProcessWithAnErrorStatus)
{
    LiveSession_SetTaskOutcome(LIVE_TASK_SESSION_CREATE, LIVE_TASK_STATUS_FAILED);
    EXPECT_EXIT(
        {
            SV_UpdateOnlineSession();
            SV_UpdateOnlineSession();
        },
        ::testing::ExitedWithCode(1), "Session creation failed. Killing server");
    LiveSession_SetTaskOutcome(LIVE_TASK_SESSION_CREATE, LIVE_TASK_STATUS_DONE);
}
}  // namespace
