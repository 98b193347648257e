// Voice between players (the team rule, the state rule with dead chat, local
// echo, muting and players who take no voice) and the squads' map markers.
#include "tests/game/g_core_fixture.h"

#include "tests/game/g_server_clients.h"

namespace
{
// Relays voice packets and sets squad markers on a test server, then checks what each client
// received or holds. Speaker prepares a player's team and session state, G_RelayVoicePacket sends
// the shared packet, and the server's per-client counters show who got it. Those counters add up
// over calls, and the voice dvars are global, so both are reset around each test.
class GameVoiceTest : public GameCoreTest
{
protected:
    void SetUp() override
    {
        GameCoreTest::SetUp();
        GameTestServer_CreateClients();
        packet_.size = 3;
        SetDvars(false, false, false);
    }

    void TearDown() override
    {
        // The dvars outlive the fixture, so they are switched off again for whatever test runs
        // next.
        SetDvars(false, false, false);
        GameTestServer_ReleaseClients();
        GameCoreTest::TearDown();
    }

    // Sets all three together, so that no case inherits a value from the one before.
    static void SetDvars(bool global, bool deadChat, bool localEcho)
    {
        Dvar_AssignBool(voice_global, global);
        Dvar_AssignBool(voice_deadChat, deadChat);
        Dvar_AssignBool(voice_localEcho, localEcho);
    }

    // Serves for listeners as well as talkers, since both rules read the same two fields.
    static gentity *Speaker(int number, int team, int sessionState)
    {
        gentity *ent = GamePlayer(number);
        ent->client->clientState.team = team;
        ent->client->sessionState = sessionState;
        return ent;
    }

    VoicePacket packet_ = {};
};

TEST_F(GameVoiceTest, AListenerHearsATalkerByTeamAndSessionState)
{
    constexpr int P = SESS_STATE_PLAYING;
    constexpr int D = SESS_STATE_DEAD;
    constexpr int S = SESS_STATE_SPECTATOR;
    constexpr int I = SESS_STATE_INTERMISSION;
    // The team rule is one-sided: a talker without a team is heard by a team's player, but not the
    // other way round. The state rule applies on top of it, so voice_global does not help when
    // only the talker is in intermission. Dead chat joins the dead with the playing, but not a
    // spectator with a player.
    struct
    {
        const char *what;
        int talkerTeam, talkerState, listenerTeam, listenerState;
        bool global, deadChat;
        bool hears;
    } const cases[] = {
        {"teammates", TEAM_AXIS, P, TEAM_AXIS, P, false, false, true},
        {"enemies", TEAM_AXIS, P, TEAM_ALLIES, P, false, false, false},
        {"enemies, voice_global", TEAM_AXIS, P, TEAM_ALLIES, P, true, false, true},
        {"enemies in intermission", TEAM_AXIS, I, TEAM_ALLIES, I, false, false, true},
        {"talker in intermission only", TEAM_AXIS, I, TEAM_ALLIES, P, true, false, false},
        {"talker without a team", TEAM_FREE, P, TEAM_ALLIES, P, false, false, true},
        {"listener without a team", TEAM_AXIS, P, TEAM_FREE, P, false, false, false},
        {"both without a team", TEAM_FREE, P, TEAM_FREE, P, false, false, true},
        {"spectator teammates", TEAM_SPECTATOR, S, TEAM_SPECTATOR, S, false, false, true},
        {"dead talker", TEAM_AXIS, D, TEAM_AXIS, P, false, false, false},
        {"dead talker, dead chat", TEAM_AXIS, D, TEAM_AXIS, P, false, true, true},
        {"dead listener, dead chat", TEAM_AXIS, P, TEAM_AXIS, D, false, true, true},
        {"both dead", TEAM_AXIS, D, TEAM_AXIS, D, false, false, true},
        {"spectator and player, dead chat", TEAM_AXIS, S, TEAM_AXIS, P, false, true, false},
    };
    for (const auto &c : cases)
    {
        // Every case starts with empty counters, so that exactly 0 or 1 packets can be expected.
        SetUp();
        SetDvars(c.global, c.deadChat, false);
        level.time = 5000;
        gentity *talker = Speaker(1, c.talkerTeam, c.talkerState);
        Speaker(2, c.listenerTeam, c.listenerState);
        G_RelayVoicePacket(talker, &packet_);
        // The time is stamped on the talker even when nobody hears the packet.
        EXPECT_EQ(talker->client->lastVoiceTime, 5000) << c.what;
        EXPECT_EQ(GameTestServer_VoicePacketCount(2), c.hears ? 1 : 0) << c.what;
        EXPECT_EQ(GameTestServer_VoicePacketCount(1), 0) << c.what;
        if (c.hears)
        {
            EXPECT_EQ(GameTestServer_VoicePacketTalker(2, 0), 1) << c.what;
        }
        TearDown();
    }
    // The last pass left the fixture torn down, and the framework calls TearDown once more after
    // the body, so it needs something to release.
    SetUp();
}

TEST_F(GameVoiceTest, EchoMutingAndListenersWithoutVoice)
{
    gentity *talker = Speaker(1, TEAM_AXIS, SESS_STATE_PLAYING);
    Speaker(2, TEAM_AXIS, SESS_STATE_PLAYING);
    Speaker(3, TEAM_AXIS, SESS_STATE_PLAYING);
    Speaker(4, TEAM_AXIS, SESS_STATE_PLAYING);
    // Slot 5 is a client record without an entity in use: it hears nothing.
    g_clients[5].clientState.team = TEAM_AXIS;
    // The listener comes first, then the talker it mutes: client 3 does not hear client 1.
    GameTestServer_SetMuted(3, 1, true);
    GameTestServer_SetMuted(2, 4, true);  // muting another talker changes nothing
    GameTestServer_SetWantsVoice(4, false);

    G_RelayVoicePacket(talker, &packet_);
    EXPECT_EQ(GameTestServer_VoicePacketCount(1), 0);
    EXPECT_EQ(GameTestServer_VoicePacketCount(2), 1);
    EXPECT_EQ(GameTestServer_VoicePacketCount(3), 0);
    EXPECT_EQ(GameTestServer_VoicePacketCount(4), 0);
    EXPECT_EQ(GameTestServer_VoicePacketCount(5), 0);

    SetDvars(false, false, true);
    // The counts run on from the first relay: client 2 reaches 2, while the talker gets its first
    // packet, its own echo.
    G_RelayVoicePacket(talker, &packet_);
    EXPECT_EQ(GameTestServer_VoicePacketCount(1), 1);
    EXPECT_EQ(GameTestServer_VoicePacketTalker(1, 0), 1);
    EXPECT_EQ(GameTestServer_VoicePacketCount(2), 2);
}

TEST_F(GameVoiceTest, ASquadMarkerIsPackedIntoEveryMembersStateAndClearedByItsValidBit)
{
    const int squad = 0x203;
    for (int n : {0, 3, 6})
        GamePlayer(n)->client->clientState.squadID = squad;
    gentity *outsider = GamePlayer(4);
    outsider->client->clientState.squadID = 0x104;
    // A value none of the cases produces, so any write to the outsider would show.
    outsider->client->clientState.squadTargetLocation = 0x1ABCD;
    // A client record of the squad whose entity is not in use is left alone.
    g_clients[7].clientState.squadID = squad;

    // Each coordinate is scaled by 255 and cut to a whole number, x in the low byte and y in the
    // next, with 0x10000 as the valid bit. For (0.5, 0.25) that is 127.5 to 127 and 63.75 to 63;
    // for (0.999, 0.004) it is 254 and 1.
    struct
    {
        float x, y;
        int packed;
    } const cases[] = {
        {0.5f, 0.25f, 127 | 63 << 8 | 0x10000},
        {1.0f, 0.0f, 255 | 0x10000},
        {0.999f, 0.004f, 254 | 1 << 8 | 0x10000},
    };
    for (const auto &c : cases)
    {
        const float position[2] = {c.x, c.y};
        G_SetSquadMapMarker(position, squad, 1);
        for (int n : {0, 3, 6})
            EXPECT_EQ(g_clients[n].clientState.squadTargetLocation, c.packed) << n << " at " << c.x << ", " << c.y;
    }
    EXPECT_EQ(outsider->client->clientState.squadTargetLocation, 0x1ABCD);
    EXPECT_EQ(g_clients[7].clientState.squadTargetLocation, 0);

    // The position passed when clearing is not stored: the members keep 254 and 1 from the last
    // case and lose only the valid bit.
    const float position[2] = {0.5f, 0.5f};
    G_SetSquadMapMarker(position, squad, 0);
    for (int n : {0, 3, 6})
        EXPECT_EQ(g_clients[n].clientState.squadTargetLocation, 254 | 1 << 8) << n;
    EXPECT_EQ(outsider->client->clientState.squadTargetLocation, 0x1ABCD);
}
}  // namespace
