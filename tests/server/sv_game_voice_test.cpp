// The game's voice relay over the server's slots (the team rule, the state
// rule with dead chat, local echo, muting and players who take no voice) and
// the squads' map markers in the players' client states.
#include "tests/server/sv_test_support.h"

#include "game/game.h"
#include "tests/support/print_capture.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{
// The head of a game client record as the server reads it: the player
// state, then the session state.
struct GameClientHead
{
    PlayerNetState ps;
    int32_t sessionState;
};

// The tests write these numbers straight into the game's records, so they must stay equal to the
// game's own. TEAM_FREE stands for having no team.
constexpr int TEAM_FREE = 0, TEAM_AXIS = 1, TEAM_ALLIES = 2, TEAM_SPECTATOR = 3;
constexpr int PLAYING = 0, DEAD = 1, SPECTATOR = 2, INTERMISSION = 3;

// The fixture loads the map before it starts the game, and shuts the game down before it drops the
// map. The voice tests need no network: they set up the slots by hand, give a packet to the relay
// and look at what each listener's slot has queued.
class GameVoiceTest : public ServerTest
{
protected:
    void SetUp() override
    {
        ServerTest::SetUp();
        map_ = std::make_unique<ServerTestMap>();
        {
            PrintCapture quiet;
            G_InitGame(0, 0, 0, 0);
        }
        ResetSlots();
        packet_.size = 3;
        SetDvars(false, false, false);
    }

    void TearDown() override
    {
        SetDvars(false, false, false);
        {
            PrintCapture quiet;
            ShutdownGame(1);
        }
        for (ServerClient &client : svs.clients)
            client.state = CS_FREE;
        map_.reset();
        ServerTest::TearDown();
    }

    static void ResetSlots()
    {
        // Every slot becomes active with voice on, even those without a player, so that a listener
        // who hears nothing was refused by the relay's rules and not by a free slot.
        for (ServerClient &client : svs.clients)
        {
            client.state = CS_ACTIVE;
            client.voiceEnabled = 1;
            client.voicePacketCount = 0;
            std::memset(client.muted, 0, sizeof(client.muted));
        }
    }

    static void SetDvars(bool global, bool deadChat, bool localEcho)
    {
        Dvar_AssignBool(Dvar_Lookup("voice_global"), global);
        Dvar_AssignBool(Dvar_Lookup("voice_deadChat"), deadChat);
        Dvar_AssignBool(Dvar_Lookup("voice_localEcho"), localEcho);
    }

    // A player in the game with its team and session state.
    static gentity *Speaker(int number, int team, int sessionState)
    {
        G_ConnectClient(number, 0);
        G_ClientEnterGame(number);
        G_ClientStateRecord(number)->team = team;
        // The cast holds only while sessionState directly follows the player state in the game's
        // record; otherwise this write would land in another field.
        static_cast<GameClientHead *>(G_ClientRecord(number))->sessionState = sessionState;
        return G_EntityByNumber(number);
    }

    static int Heard(int listener) { return svs.clients[listener].voicePacketCount; }
    static int TalkerOf(int listener, int index) { return svs.clients[listener].voicePackets[index].talker; }

    std::unique_ptr<ServerTestMap> map_;
    VoicePacket packet_ = {};
};

TEST_F(GameVoiceTest, AListenerHearsATalkerByTeamAndSessionState)
{
    // The team rule is not symmetric: a talker without a team is heard by a team's player, but a
    // listener without one does not hear a team's talker. A talker in intermission does not reach
    // someone still playing, even with voice_global, and voice_deadChat joins the dead and the
    // living but does not let a spectator reach a player.
    struct
    {
        const char *what;
        int talkerTeam, talkerState, listenerTeam, listenerState;
        bool global, deadChat;
        bool hears;
    } const cases[] = {
        {"teammates", TEAM_AXIS, PLAYING, TEAM_AXIS, PLAYING, false, false, true},
        {"enemies", TEAM_AXIS, PLAYING, TEAM_ALLIES, PLAYING, false, false, false},
        {"enemies, voice_global", TEAM_AXIS, PLAYING, TEAM_ALLIES, PLAYING, true, false, true},
        {"enemies in intermission", TEAM_AXIS, INTERMISSION, TEAM_ALLIES, INTERMISSION, false, false, true},
        {"talker in intermission only", TEAM_AXIS, INTERMISSION, TEAM_ALLIES, PLAYING, true, false, false},
        {"talker without a team", TEAM_FREE, PLAYING, TEAM_ALLIES, PLAYING, false, false, true},
        {"listener without a team", TEAM_AXIS, PLAYING, TEAM_FREE, PLAYING, false, false, false},
        {"both without a team", TEAM_FREE, PLAYING, TEAM_FREE, PLAYING, false, false, true},
        {"spectator teammates", TEAM_SPECTATOR, SPECTATOR, TEAM_SPECTATOR, SPECTATOR, false, false, true},
        {"dead talker", TEAM_AXIS, DEAD, TEAM_AXIS, PLAYING, false, false, false},
        {"dead talker, dead chat", TEAM_AXIS, DEAD, TEAM_AXIS, PLAYING, false, true, true},
        {"dead listener, dead chat", TEAM_AXIS, PLAYING, TEAM_AXIS, DEAD, false, true, true},
        {"both dead", TEAM_AXIS, DEAD, TEAM_AXIS, DEAD, false, false, true},
        {"spectator and player, dead chat", TEAM_AXIS, SPECTATOR, TEAM_AXIS, PLAYING, false, true, false},
    };
    for (const auto &c : cases)
    {
        ResetSlots();
        SetDvars(c.global, c.deadChat, false);
        gentity *talker = Speaker(1, c.talkerTeam, c.talkerState);
        Speaker(2, c.listenerTeam, c.listenerState);
        G_BroadcastVoice(talker, &packet_);
        EXPECT_EQ(Heard(2), c.hears ? 1 : 0) << c.what;
        EXPECT_EQ(Heard(1), 0) << c.what;
        // ResetSlots clears the count but not the packets, so without a new packet the talker
        // field could still hold an earlier case's value.
        if (c.hears)
        {
            EXPECT_EQ(TalkerOf(2, 0), 1) << c.what;
        }
    }
}

TEST_F(GameVoiceTest, EchoMutingAndListenersWithoutVoice)
{
    // Players 2 to 4 are playing teammates of the talker, so the team and state rules let them all
    // hear; a missing packet comes from the setting changed for that slot.
    gentity *talker = Speaker(1, TEAM_AXIS, PLAYING);
    Speaker(2, TEAM_AXIS, PLAYING);
    Speaker(3, TEAM_AXIS, PLAYING);
    Speaker(4, TEAM_AXIS, PLAYING);
    // Slot 5 is a client record without an entity in use: it hears nothing.
    G_ClientStateRecord(5)->team = TEAM_AXIS;
    // The muted list belongs to the listener and is indexed by the talker: slot 3 refuses player
    // 1.
    svs.clients[3].muted[1] = 1;
    svs.clients[2].muted[4] = 1;  // muting another talker changes nothing
    svs.clients[4].voiceEnabled = 0;

    G_BroadcastVoice(talker, &packet_);
    EXPECT_EQ(Heard(1), 0);
    EXPECT_EQ(Heard(2), 1);
    EXPECT_EQ(Heard(3), 0);
    EXPECT_EQ(Heard(4), 0);
    EXPECT_EQ(Heard(5), 0);

    SetDvars(false, false, true);
    G_BroadcastVoice(talker, &packet_);
    EXPECT_EQ(Heard(1), 1);
    EXPECT_EQ(TalkerOf(1, 0), 1);
    // The slots are not reset between the two broadcasts, so this is the second packet for slot 2,
    // while the echo is the first for slot 1.
    EXPECT_EQ(Heard(2), 2);
}

TEST_F(GameVoiceTest, ASquadMarkerIsPackedIntoEveryMembersStateAndClearedByItsValidBit)
{
    const int squad = 0x203;
    for (int n : {0, 3, 6})
    {
        Speaker(n, TEAM_AXIS, PLAYING);
        G_ClientStateRecord(n)->squadID = squad;
    }
    // Player 4 is in another squad and starts with a marker of its own, which must come through
    // every call unchanged.
    Speaker(4, TEAM_AXIS, PLAYING);
    G_ClientStateRecord(4)->squadID = 0x104;
    G_ClientStateRecord(4)->squadTargetLocation = 0x1ABCD;
    // A client record of the squad whose entity is not in use is left alone.
    G_ClientStateRecord(7)->squadID = squad;

    // Each coordinate is scaled by 255 and cut, not rounded: 0.5 gives 127.5 and so 127, 0.25
    // gives 63.75 and so 63. The x fills the low byte, y the next, and 0x10000 is the valid bit.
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
            EXPECT_EQ(G_ClientStateRecord(n)->squadTargetLocation, c.packed) << n << " at " << c.x << ", " << c.y;
    }
    EXPECT_EQ(G_ClientStateRecord(4)->squadTargetLocation, 0x1ABCD);
    EXPECT_EQ(G_ClientStateRecord(7)->squadTargetLocation, 0);

    // Clearing ignores the position passed in: 0.5 twice would pack to 127 and 127, but the 254
    // and 1 of the last case stay and only the valid bit goes.
    const float position[2] = {0.5f, 0.5f};
    G_SetSquadMapMarker(position, squad, 0);
    for (int n : {0, 3, 6})
        EXPECT_EQ(G_ClientStateRecord(n)->squadTargetLocation, 254 | 1 << 8) << n;
    EXPECT_EQ(G_ClientStateRecord(4)->squadTargetLocation, 0x1ABCD);
}
}  // namespace
