// The client think: command times clamped against the level time, user
// commands that move a player through a real map's world traces, drowning
// in its pool, a fall from a ledge, the inactivity warning and drop, the spectator move and the
// kill camera, and the end of frame with movement types, damage feedback and
// the separation of overlapping players.
#include "game/g_level_local.h"
#include "game/g_client_local.h"
#include "tests/game/g_core_fixture.h"

#include "collision/collision.h"
#include "filesystem/filesystem.h"
#include "playersim/playersim.h"
#include "tests/support/game_install.h"
#include "universal/com_math.h"
#include "tests/server/sv_game_client_slots.h"
#include "tests/support/print_capture.h"
#include "tests/support/server_process.h"
#include "tools/writers/bsp_writer.h"

#include <cmath>
#include <limits>
#include <string>

namespace
{
class ClientThinkTest : public GameCoreTest
{
protected:
    void SetUp() override
    {
        GameCoreTest::SetUp();
        ASSERT_TRUE(mount_.Mount("gactive", "mp_room", TestBsp_BuildFile(Room())));
        level.time = 100000;
        Dvar_AssignInt(g_inactivity, 0);
    }

    // The box room with a pool of water 200 units deep in its -x -y corner.
    virtual TestBspMap Room() const
    {
        TestBspMap room = TestBsp_BoxRoom();
        room.materials.push_back({"water", 20 << 20, 0x20});
        room.brushes.push_back({{-256, -256, 0}, {-128, -128, 200}, 1, {}, 0});
        return room;
    }

    void TearDown() override
    {
        for (int i = 0; i < 2; i++)
        {
            if (g_entities[i].r.linked)
                SV_RemoveEntityFromWorld(&g_entities[i]);
        }
        bgs = nullptr;
        mount_.Unmount();
        GameCoreTest::TearDown();
    }

    // A connected, playing player standing on the room's floor.
    static gentity *Player(int number, float x, float y)
    {
        gentity *ent = GamePlayer(number);
        G_InitEntityRecord(ent);
        ent->client = &g_clients[number];
        ent->s.eType = ET_PLAYER;
        ent->health = 100;
        GameClient &client = g_clients[number];
        client.connected = CON_CONNECTED;
        client.sessionState = SESS_STATE_PLAYING;
        client.maxhealth = 100;
        client.moveSpeedScale = 1.0f;
        client.spectatorclient = -1;
        client.followedClient = -1;
        client.killcamentity = -1;
        client.lastCmdTime = level.time;
        PlayerNetState &ps = client.ps;
        ps.clientNum = number;
        ps.otherFlags |= 0x4;
        ps.commandTime = level.time - 50;
        ps.origin[0] = x;
        ps.origin[1] = y;
        ps.origin[2] = 0.125f;
        ps.gravity = 800;
        ps.viewHeightTarget = 60;
        ps.viewHeightCurrent = 60.0f;
        ps.groundEntityNum = ENTITYNUM_WORLD;
        ps.moveSpeedScaleMultiplier = 1.0f;
        LinkStandingPlayer(ent);
        return ent;
    }

    static InputCommand Command(int serverTime, int forward = 0, int buttons = 0)
    {
        InputCommand cmd{};
        cmd.serverTime = serverTime;
        cmd.forwardMove = static_cast<int8_t>(forward);
        cmd.buttons = buttons;
        return cmd;
    }

    static void Move(gentity *ent, InputCommand cmd)
    {
        bgs = &level_bgs;
        G_RunClientMove(ent, &cmd);
        bgs = nullptr;
    }

    MapMount mount_;
};

TEST_F(ClientThinkTest, CommandTimesAreClampedToTheLevelTimeAndMovesToTwoHundredMilliseconds)
{
    // The newest command's time as the server hands it on.
    struct StoredCase
    {
        int serverTime;
        int stored;
        int expected;
    };
    for (const StoredCase &c : {StoredCase{95000, 0, 99000},         // 5 s old: level time - 1000
                                StoredCase{99500, 99800, 99800},     // older than the stored one, in the past
                                StoredCase{100300, 200000, 100300},  // not before the level time
                                StoredCase{99900, 99900, 99900}})
    {
        g_clients[0].lastServerTime = c.stored;
        G_ClampClientCommandTime(0, c.serverTime);
        EXPECT_EQ(g_clients[0].lastServerTime, c.expected) << c.serverTime << " over " << c.stored;
    }

    // The command a move runs: clamped to [t - 1000, t + 200], at most 200 ms on.
    struct MoveCase
    {
        int commandTime;
        int serverTime;
        int expected;
    };
    for (const MoveCase &c : {MoveCase{98000, 95000, 98200},     // 5 s old, 1000 ms since: 200 ms run
                              MoveCase{99950, 101000, 100150},   // 1 s ahead: t + 200, then 200 ms
                              MoveCase{100100, 101000, 100200},  // t + 200 reached in 100 ms
                              MoveCase{99900, 99950, 99950}})
    {
        gentity *ent = Player(0, 0, 0);
        g_clients[0].ps.commandTime = c.commandTime;
        Move(ent, Command(c.serverTime));
        EXPECT_EQ(g_clients[0].ps.commandTime, c.expected) << c.commandTime << " to " << c.serverTime;
        EXPECT_EQ(g_clients[0].cmd.serverTime, c.expected);
        SV_RemoveEntityFromWorld(ent);
    }
}

TEST_F(ClientThinkTest, ARepeatedCommandOfAPlayingPlayerDoesNothing)
{
    gentity *ent = Player(0, 0, 0);
    g_clients[0].ps.commandTime = level.time;
    Move(ent, Command(level.time, 127, BUTTON_ATTACK));
    EXPECT_EQ(g_clients[0].buttons, 0u);
    EXPECT_EQ(g_clients[0].latchedButtons, 0u);
    EXPECT_EQ(g_clients[0].ps.origin[0], 0.0f);
    // A client that is not connected runs nothing either.
    g_clients[0].connected = CON_CONNECTING;
    Move(ent, Command(level.time + 50, 127, BUTTON_ATTACK));
    EXPECT_EQ(g_clients[0].ps.commandTime, level.time);
}

TEST_F(ClientThinkTest, CommandsMoveThePlayerOverTheFloorUntilTheWallStopsHim)
{
    gentity *ent = Player(0, 0, 0);
    for (int step = 1; step <= 4; step++)
        Move(ent, Command(level.time - 50 + 50 * step, 127));
    level.time += 200;
    const PlayerNetState &ps = g_clients[0].ps;
    EXPECT_GT(ps.origin[0], 10.0f);
    EXPECT_NEAR(ps.origin[1], 0.0f, 0.01f);
    // The floor holds him: he stands at its top, neither falling nor sinking.
    EXPECT_NEAR(ps.origin[2], 0.125f, 0.2f);
    EXPECT_EQ(ps.groundEntityNum, ENTITYNUM_WORLD);
    // The entity follows the move and stays linked into the world.
    EXPECT_EQ(ent->r.currentOrigin[0], ps.origin[0]);
    EXPECT_TRUE(ent->r.linked);
    EXPECT_EQ(ent->r.currentAngles[1], ps.viewangles[1]);
    EXPECT_EQ(g_clients[0].buttons, 0u);

    // Running on for ten seconds ends at the +x wall (inner face 256, half-width 15).
    for (int step = 0; step < 200; step++)
    {
        level.time += 50;
        Move(ent, Command(level.time, 127));
    }
    EXPECT_GT(ps.origin[0], 200.0f);
    EXPECT_LE(ps.origin[0], 256.0f - 15.0f + 0.01f);
    EXPECT_NEAR(ps.origin[2], 0.125f, 0.2f);
}

TEST_F(ClientThinkTest, AnIdlePlayerIsWarnedOnceThenDroppedAndMovementKeepsHimIn)
{
    Dvar_AssignInt(g_inactivity, 30);
    TestSlots_Prepare(level.maxclients);
    TestSlots_SetActive(0, true);
    gentity *ent = Player(0, 0, 0);
    GameClient &client = g_clients[0];
    client.inactivityTime = level.time + 30000;

    // More than 10 s before the deadline: no warning.
    Move(ent, Command(level.time));
    EXPECT_EQ(client.inactivityWarning, 0);
    // Within its last 10 s: warned once, and the warning stays set.
    level.time += 21000;
    client.ps.commandTime = level.time - 50;
    Move(ent, Command(level.time));
    EXPECT_EQ(client.inactivityWarning, 1);
    EXPECT_EQ(client.ps.commandTime, level.time);
    EXPECT_EQ(TestSlots_TakeCommands(0), std::vector<std::string>{"c \"GAME_INACTIVEDROPWARNING\""});

    // A move resets the deadline and the warning.
    level.time += 50;
    Move(ent, Command(level.time, 127));
    EXPECT_EQ(client.inactivityWarning, 0);
    EXPECT_EQ(client.inactivityTime, level.time + 30000);

    // Past the deadline the client is dropped and the command goes no further.
    level.time += 30050;
    client.ps.commandTime = level.time - 50;
    client.cmd = Command(level.time);
    {
        PrintCapture capture;
        EXPECT_FALSE(G_CheckClientInactivity(&client));
        EXPECT_NE(capture.Text().find("GAME_DROPPEDFORINACTIVITY"), std::string::npos) << capture.Text();
    }
    EXPECT_TRUE(TestSlots_IsDropped(0));
    Move(ent, Command(level.time));
    EXPECT_EQ(client.ps.commandTime, level.time - 50);

    // Local clients are never dropped; with g_inactivity 0 the deadline is a minute away.
    client.localClient = 1;
    EXPECT_TRUE(G_CheckClientInactivity(&client));
    client.localClient = 0;
    Dvar_AssignInt(g_inactivity, 0);
    EXPECT_TRUE(G_CheckClientInactivity(&client));
    EXPECT_EQ(client.inactivityTime, level.time + 60000);
}

TEST_F(ClientThinkTest, UnderWaterPastTheSwimTimeDamageRepeatsEverySwimInterval)
{
    // player_swimTime 16 s and player_swimDamagerInterval 1 s by default.
    gentity *ent = Player(0, -192, -192);
    GameClient &client = g_clients[0];
    client.lastAirTime = level.time - 10000;
    Move(ent, Command(level.time));
    EXPECT_GE(client.ps.waterLevel, 4);
    EXPECT_EQ(client.lastAirTime, level.time - 10000) << "under water the last breath stays";
    client.lastAirTime = level.time - 16001;
    level.time += 50;
    Move(ent, Command(level.time));
    EXPECT_EQ(client.lastAirTime, level.time - 50 - 16001 + 1000) << "damaged: the next breath is a second on";
    // Out of the water the player breathes again.
    SV_RemoveEntityFromWorld(ent);
    ent = Player(0, 0, 0);
    level.time += 50;
    Move(ent, Command(level.time));
    EXPECT_LT(client.ps.waterLevel, 4);
    EXPECT_EQ(client.lastAirTime, level.time);
}

TEST_F(ClientThinkTest, AHeldUseButtonCountsAsFreshUntilTheUseStepActedOnIt)
{
    gentity *ent = Player(0, 0, 0);
    GameClient &client = g_clients[0];
    Move(ent, Command(level.time, 0, 0x8));
    EXPECT_EQ(client.buttonsPressed & 0x8, 0x8u);
    level.time += 50;
    Move(ent, Command(level.time, 0, 0x8));
    EXPECT_EQ(client.buttonsPressed & 0x8, 0x8u) << "still fresh while useButtonDone is 0";
    client.useButtonDone = 1;
    level.time += 50;
    Move(ent, Command(level.time, 0, 0x8));
    EXPECT_EQ(client.buttonsPressed & 0x8, 0u);
    EXPECT_EQ(client.useButtonDone, 1);
    level.time += 50;
    Move(ent, Command(level.time, 0, 0));
    EXPECT_EQ(client.useButtonDone, 0);
}

TEST_F(ClientThinkTest, AFreeSpectatorFliesUnlinkedAtSpectatorSpeed)
{
    gentity *ent = Player(0, 0, 0);
    GameClient &client = g_clients[0];
    client.sessionState = SESS_STATE_SPECTATOR;
    client.ps.origin[2] = 100.0f;
    Move(ent, Command(level.time, 127, BUTTON_JUMP));
    EXPECT_EQ(client.ps.pm_type, MOVE_SPECTATOR);
    EXPECT_EQ(client.ps.speed, 400);
    EXPECT_FALSE(ent->r.linked);
    EXPECT_GT(client.ps.origin[0], 0.0f);
    EXPECT_EQ(ent->r.currentOrigin[0], client.ps.origin[0]);
    EXPECT_EQ(client.latchedButtons, static_cast<uint32_t>(BUTTON_JUMP));
    // Free look forbidden: the spectator does not move.
    client.noSpectateMask = 0x10;
    level.time += 50;
    Move(ent, Command(level.time, 127));
    EXPECT_EQ(client.ps.speed, 0);
}

TEST_F(ClientThinkTest, TheEndOfFrameSetsMovementTypeSolidityAndClearsTheLatchedButtons)
{
    gentity *ent = Player(0, 0, 0);
    GameClient &client = g_clients[0];
    client.latchedButtons = 0x1;
    client.freezeControls = 1;
    client.lastCmdTime = level.time - 1001;
    G_FinishClientFrame(ent);
    EXPECT_EQ(client.ps.pm_type, MOVE_NORMAL);
    EXPECT_EQ(ent->r.contents, 0x2000000);
    EXPECT_EQ(ent->takedamage, 1);
    EXPECT_EQ(ent->r.svFlags & 0x3, 0x2);
    EXPECT_EQ(client.ps.pm_flags & PMF_FROZEN, PMF_FROZEN);
    EXPECT_EQ(ent->s.lerp.eFlags & 0x80, 0x80) << "no command for over a second";
    EXPECT_EQ(client.latchedButtons, 0u);
    EXPECT_EQ(client.ps.stats[0], 100);
    EXPECT_EQ(ent->handler, 13);

    // Dead: movement type 8, not solid, takes no damage.
    client.sessionState = SESS_STATE_DEAD;
    client.freezeControls = 0;
    client.lastCmdTime = level.time;
    ent->health = 0;
    G_FinishClientFrame(ent);
    EXPECT_EQ(client.ps.pm_type, MOVE_DEAD);
    EXPECT_EQ(ent->r.contents, 0);
    EXPECT_EQ(ent->takedamage, 0);
    EXPECT_EQ(ent->r.svFlags & 0x3, 0x1);
    EXPECT_EQ(client.ps.pm_flags & PMF_FROZEN, 0);
    EXPECT_EQ(ent->s.lerp.eFlags & 0x80, 0);
    EXPECT_EQ(ent->handler, 15);

    // Noclip and intermission.
    client.sessionState = SESS_STATE_PLAYING;
    client.noclip = 1;
    G_FinishClientFrame(ent);
    EXPECT_EQ(client.ps.pm_type, MOVE_NOCLIP);
    EXPECT_EQ(ent->r.contents, 0);
    client.noclip = 0;
    client.sessionState = SESS_STATE_INTERMISSION;
    level.teamScores[0] = 7;
    level.teamScores[1] = 3;
    G_FinishClientFrame(ent);
    EXPECT_EQ(client.ps.pm_type, MOVE_INTERMISSION);
    EXPECT_EQ(ent->s.eType, ET_INVISIBLE);
    EXPECT_STREQ(SV_ConfigstringText(4), "7");
    EXPECT_STREQ(SV_ConfigstringText(5), "3");
}

TEST_F(ClientThinkTest, DamageTakenBecomesTheViewKickAndTheDamageIndicator)
{
    gentity *ent = Player(0, 0, 0);
    GameClient &client = g_clients[0];
    const float scale = Dvar_GetFloat(bg_viewKickScale);
    const float kickMin = Dvar_GetFloat(bg_viewKickMin);
    const float kickMax = Dvar_GetFloat(bg_viewKickMax);
    struct Case
    {
        int damage;
        bool noDir;
        int count;
        float spreadBefore;
        float spreadAfter;
    };
    for (const Case &c :
         {Case{30, true, 30, 0.0f, 30.0f}, Case{500, true, 127, 200.0f, 255.0f}, Case{40, false, 40, 10.0f, 50.0f}})
    {
        const int events = client.ps.damageEvent;
        client.damageTaken = c.damage;
        client.damageNoDir = c.noDir;
        client.damageDir[0] = -1.0f;  // coming from straight ahead, towards the player
        client.damageDir[1] = 0.0f;
        client.damageDir[2] = 0.0f;
        client.ps.aimSpreadScale = c.spreadBefore;
        G_FinishClientFrame(ent);
        const float kick = std::fmin(std::fmax(scale * static_cast<float>(c.count), kickMin), kickMax);
        EXPECT_EQ(client.ps.damageCount, c.count) << c.damage;
        EXPECT_EQ(client.ps.aimSpreadScale, c.spreadAfter);
        EXPECT_EQ(client.ps.damageEvent, events + 1);
        EXPECT_EQ(client.damageTime, level.time - 20);
        EXPECT_EQ(client.damageTaken, 0);
        // The fraction is taken before this frame's damage adds to the spread.
        EXPECT_FLOAT_EQ(client.aimSpreadFraction, c.spreadBefore / 255.0f);
        if (c.noDir)
        {
            EXPECT_EQ(client.ps.damageYaw, 255);
            EXPECT_EQ(client.ps.damagePitch, 255);
            EXPECT_FLOAT_EQ(client.damageKickForward, -kick);
            EXPECT_EQ(client.damageKickSide, 0.0f);
            EXPECT_EQ(client.damageNoDir, 0);
        }
        else
        {
            // Yaw 180 of the direction: 128 of 256.
            EXPECT_EQ(client.ps.damageYaw, 128);
            EXPECT_EQ(client.ps.damagePitch, 0);
            EXPECT_FLOAT_EQ(client.damageKickForward, -kick);
            EXPECT_NEAR(client.damageKickSide, 0.0f, 1e-4f);
        }
    }
    // The count clears 500 ms after the kick.
    level.time += 501;
    G_FinishClientFrame(ent);
    EXPECT_EQ(client.ps.damageCount, 0);
}

TEST_F(ClientThinkTest, ADamageKickTiltsTheBobbedViewUntilTheFlinchIsOver)
{
    gentity *ent = Player(0, 0, 0);
    GameClient &client = g_clients[0];
    client.ps.viewangles[1] = 30.0f;
    client.damageKickForward = 8.0f;
    client.damageKickSide = 4.0f;
    // A kick 300 ms old weighs a quarter; a standing player adds no walk bob.
    client.damageTime = level.time - 300;
    client.ps.mantleState.flags = 0x100;
    Move(ent, Command(level.time));
    // No mounted or deployed gun is near: the flag for one is cleared.
    EXPECT_EQ(client.ps.mantleState.flags & 0x100, 0);
    EXPECT_FLOAT_EQ(client.viewBobPitch, 8.0f * 0.25f);
    EXPECT_FLOAT_EQ(client.viewBobYaw, 30.0f);
    // The sway keeps the view it saw last.
    EXPECT_FLOAT_EQ(client.swayLastViewAngles[1], 30.0f);
    // Past 500 ms the kick is over and the kept view is the plain view.
    client.damageTime = level.time - 600;
    level.time += 50;
    Move(ent, Command(level.time));
    EXPECT_FLOAT_EQ(client.viewBobPitch, 0.0f);
}

TEST_F(ClientThinkTest, TheAnimInfoFollowsTheModelConfigStringsAndThePlayersView)
{
    gentity *ent = Player(0, 0, 0);
    GameClient &client = g_clients[0];
    ClientAnimInfo &ci = level_bgs.clientAnimInfo[0];
    ci = ClientAnimInfo{};
    SV_SetConfigstring(CS_MODELS + 5, "body_a");
    SV_SetConfigstring(CS_MODELS + 6, "head_a");
    ent->model = 5;
    ent->attachedModels[0] = 6;
    ent->attachedTags[0] = static_cast<uint16_t>(Scr_InternString("j_head", 0, 0));
    client.ps.movementDir = 40;
    client.ps.leanf = 0.5f;
    client.ps.viewangles[1] = 90.0f;
    G_FinishClientFrame(ent);
    EXPECT_STREQ(ci.modelName, "body_a");
    EXPECT_STREQ(ci.attachModelNames[0], "head_a");
    EXPECT_STREQ(ci.attachTagNames[0], "j_head");
    EXPECT_EQ(client.clientState.attachModelIndex[0], 6);
    EXPECT_EQ(ci.movementDir, 40.0f);
    EXPECT_EQ(ci.leanf, 0.5f);
    EXPECT_EQ(ci.playerAngles[1], 90.0f);

    // Unchanged names mark nothing; a changed config string is taken and marks.
    ci.dobjDirty = 0;
    G_FinishClientFrame(ent);
    EXPECT_EQ(ci.dobjDirty, 0);
    SV_SetConfigstring(CS_MODELS + 5, "body_b");
    G_FinishClientFrame(ent);
    EXPECT_STREQ(ci.modelName, "body_b");
    // A name longer than the anim info holds is kept cut to 63 characters,
    // and the same long name marks nothing on the next frame.
    const std::string longName(70, 'm');
    SV_SetConfigstring(CS_MODELS + 5, longName.c_str());
    G_FinishClientFrame(ent);
    EXPECT_EQ(std::string(ci.modelName), longName.substr(0, 63));
    ci.dobjDirty = 0;
    G_FinishClientFrame(ent);
    EXPECT_EQ(ci.dobjDirty, 0);
    // An emptied slot clears both names.
    ent->attachedModels[0] = 0;
    G_FinishClientFrame(ent);
    EXPECT_STREQ(ci.attachModelNames[0], "");
    EXPECT_STREQ(ci.attachTagNames[0], "");
    EXPECT_EQ(client.clientState.attachModelIndex[0], 0);
}

TEST_F(ClientThinkTest, OverlappingStandingPlayersArePushedApartAtTheirOwnSpeed)
{
    gentity *a = Player(0, 0, 0);
    Player(1, 10, 0);
    g_clients[0].ps.speed = 190;
    g_clients[1].ps.speed = 150;
    G_FinishClientFrame(a);
    const PlayerNetState &pa = g_clients[0].ps;
    const PlayerNetState &pb = g_clients[1].ps;
    // The jitter of at most 1 per component leaves the push mostly along x.
    EXPECT_GT(pb.velocity[0], 100.0f);
    EXPECT_LT(pa.velocity[0], -130.0f);
    EXPECT_NEAR(std::hypot(pa.velocity[0], pa.velocity[1]), 190.0f, 0.01f);
    EXPECT_NEAR(std::hypot(pb.velocity[0], pb.velocity[1]), 150.0f, 0.01f);
    EXPECT_EQ(pa.pm_time, 300);
    EXPECT_EQ(pb.pm_time, 300);
    EXPECT_EQ(pa.pm_flags & PMF_LANDING_TIMER, PMF_LANDING_TIMER);
    EXPECT_EQ(pb.pm_flags & PMF_LANDING_TIMER, PMF_LANDING_TIMER);

    // A player away from the others is left alone.
    gentity *c = Player(2, -100, 0);
    G_FinishClientFrame(c);
    EXPECT_EQ(g_clients[2].ps.velocity[0], 0.0f);
    SV_RemoveEntityFromWorld(c);
}
TEST_F(ClientThinkTest, TheFirstOverlappingPlayerWhoCanBePushedIsTheOnePushed)
{
    // Players 0 and 1 both overlap player 2: the dead one comes first in
    // the scan and is passed over, the living one behind him is pushed.
    gentity *dead = Player(0, 5, 0);
    dead->health = 0;
    Player(1, 10, 0);
    gentity *ent = Player(2, 0, 0);
    for (int i = 0; i < 3; i++)
        g_clients[i].ps.speed = 190;
    G_FinishClientFrame(ent);
    EXPECT_EQ(g_clients[0].ps.velocity[0], 0.0f);
    EXPECT_EQ(g_clients[0].ps.velocity[1], 0.0f);
    EXPECT_EQ(g_clients[0].ps.pm_flags & PMF_LANDING_TIMER, 0);
    EXPECT_GT(g_clients[1].ps.velocity[0], 0.0f);
    EXPECT_LT(g_clients[2].ps.velocity[0], 0.0f);
    EXPECT_EQ(g_clients[1].ps.pm_time, 300);
}

TEST_F(ClientThinkTest, PlayersArePushedApartOnlyWhenTheirBoxesOverlapOnEveryAxis)
{
    // The other player stands 10 units along x, well within reach; its box
    // is then moved off the player's on one axis. Boxes that only touch
    // still overlap; a gap on any one axis, or a bound that is no number,
    // means no push.
    struct Case
    {
        const char *what;
        int axis;
        bool above;  // the other box starts at the player's top, else ends at its bottom
        float gap;
        bool pushed;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        {"touching above on z", 2, true, 0.0f, true},  {"apart above on z", 2, true, 0.5f, false},
        {"touching below on z", 2, false, 0.0f, true}, {"apart below on z", 2, false, 0.5f, false},
        {"touching beside on y", 1, true, 0.0f, true}, {"apart beside on y", 1, true, 0.5f, false},
        {"apart behind on y", 1, false, 0.5f, false},  {"apart ahead on x", 0, true, 0.5f, false},
        {"apart behind on x", 0, false, 0.5f, false},  {"a bound that is no number", 1, true, nan, false},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.what);
        gentity *a = Player(0, 0, 0);
        gentity *b = Player(1, 10, 0);
        for (int i = 0; i < 2; i++)
        {
            g_clients[i].ps.speed = 190;
            g_clients[i].ps.pm_time = 0;
            g_clients[i].ps.velocity[0] = g_clients[i].ps.velocity[1] = 0.0f;
        }
        const float height = b->r.absmax[c.axis] - b->r.absmin[c.axis];
        if (c.above)
        {
            b->r.absmin[c.axis] = a->r.absmax[c.axis] + c.gap;
            b->r.absmax[c.axis] = b->r.absmin[c.axis] + height;
        }
        else
        {
            b->r.absmax[c.axis] = a->r.absmin[c.axis] - c.gap;
            b->r.absmin[c.axis] = b->r.absmax[c.axis] - height;
        }
        G_FinishClientFrame(a);
        EXPECT_EQ(g_clients[1].ps.pm_time, c.pushed ? 300 : 0);
        EXPECT_EQ(g_clients[0].ps.pm_time, c.pushed ? 300 : 0);
        SV_RemoveEntityFromWorld(b);
        SV_RemoveEntityFromWorld(a);
    }
}

TEST_F(ClientThinkTest, WithSynchronousClientsTheStoredCommandRunsInTheGameFrame)
{
    gentity *ent = Player(0, 0, 0);
    GameClient &client = g_clients[0];
    Dvar_AssignBool(g_synchronousClients, true);
    client.cmd = Command(level.time - 50, 127);
    // The server's command (none sent for this slot: all zero) is fetched and
    // stored, the previous one kept, but nothing runs yet.
    G_ClientUserCommand(0);
    EXPECT_EQ(client.oldcmd.forwardMove, 127);
    EXPECT_EQ(client.cmd.forwardMove, 0);
    EXPECT_EQ(client.lastCmdTime, level.time);
    EXPECT_EQ(client.ps.commandTime, level.time - 50);
    EXPECT_EQ(bgs, nullptr);
    // The frame runs it at the level time.
    G_RunClientFrame(ent);
    EXPECT_EQ(client.ps.commandTime, level.time);
    EXPECT_EQ(bgs, nullptr);
    Dvar_AssignBool(g_synchronousClients, false);
}

TEST_F(ClientThinkTest, AKillCameraBeyondTheArchiveComesNearerUntilItGivesUp)
{
    gentity *ent = Player(0, 0, 0);
    Player(1, 100, 0);
    GameClient &client = g_clients[0];
    client.sessionState = SESS_STATE_SPECTATOR;
    client.spectatorclient = 1;
    client.archivetime = 120;
    // No past state of anybody is archived: 120, 70, 20, then 0 gives up the
    // forced target, the kill camera and the follow.
    client.killcamentity = 5;
    G_FinishClientFrame(ent);
    EXPECT_EQ(client.spectatorclient, -1);
    EXPECT_EQ(client.killcamentity, -1);
    EXPECT_EQ(client.followedClient, -1);
    EXPECT_EQ(client.archivetime, 0);
    EXPECT_EQ(ent->s.eType, ET_INVISIBLE);
    EXPECT_EQ(ent->r.contents, 0);
    EXPECT_EQ(client.ps.otherFlags & 0x2, 0);
    EXPECT_EQ(client.ps.otherFlags & 0x8, 0x8) << "a free spectator";
    // All three teams forbidden: not a free spectator either.
    client.noSpectateMask = 0x7;
    G_FinishClientFrame(ent);
    EXPECT_EQ(client.ps.otherFlags & 0x8, 0);
}
}  // namespace

namespace
{
std::vector<int> g_fallDamageCalls;
bool g_fallCallFaithful = true;

// Records what the falling damage hands to the damage entry point; every
// argument but the amount must be the neutral one of a world-caused hurt.
void RecordFallDamage(gentity *targ, gentity *inflictor, gentity *attacker, const float *dir, const float *point,
                      int damage, int dflags, int mod, int weapon, int hitLoc, int attachIndex, uint32_t partName,
                      int timeOffset)
{
    g_fallCallFaithful = g_fallCallFaithful && targ == &g_entities[0] && !inflictor && !attacker && !dir && !point &&
                         dflags == 0 && mod == MOD_FALLING && weapon == -1 && hitLoc == 0 && attachIndex == 0 &&
                         partName == 0 && timeOffset == 0;
    g_fallDamageCalls.push_back(damage);
}

// The room made 512 high, with two platforms on its -x side: a ledge 200
// high on the -y half and a step 96 high on the +y half, both ending at x -64.
class ClientThinkLedgeTest : public ClientThinkTest
{
protected:
    TestBspMap Room() const override
    {
        TestBspMap room = TestBsp_BoxRoom();
        for (TestBspBrush &brush : room.brushes)
        {
            if (brush.mins[2] >= 256.0f)
            {
                brush.mins[2] = 512.0f;
                brush.maxs[2] = 528.0f;
            }
            else if (brush.maxs[2] == 256.0f)
                brush.maxs[2] = 512.0f;
        }
        room.brushes.push_back({{-256, -256, 0}, {-64, 0, 200}, 0, {}, 0});
        room.brushes.push_back({{-256, 0, 0}, {-64, 256, 96}, 0, {}, 0});
        return room;
    }

    void SetUp() override
    {
        ClientThinkTest::SetUp();
        saved_ = g_playerEventServices;
        g_playerEventServices.inflictDamage = RecordFallDamage;
        g_fallDamageCalls.clear();
        g_fallCallFaithful = true;
    }

    void TearDown() override
    {
        g_playerEventServices = saved_;
        ClientThinkTest::TearDown();
    }

    // Places the player on a platform's top near its edge and walks him off
    // it along +x until he stands on the floor again; returns the landing
    // events' parameter (-1 without a hurting landing).
    int WalkOff(float y, float height)
    {
        gentity *ent = Player(0, -100, y);
        GameClient &client = g_clients[0];
        client.ps.origin[2] = height + 0.125f;
        Math_CopyVec3(client.ps.origin, ent->r.currentOrigin);
        SV_RemoveEntityFromWorld(ent);
        SV_AddEntityToWorld(ent);
        // The maximum-health statistic differs from the health and the
        // client's own maximum, so the damage shows which one it scales.
        client.ps.stats[2] = 150;
        int painParm = -1;
        bool airborne = false;
        for (int step = 0; step < 80; step++)
        {
            level.time += 50;
            const int sequence = client.ps.eventSequence;
            Move(ent, Command(level.time, 127));
            for (int i = sequence; i < client.ps.eventSequence; i++)
            {
                const int event = client.ps.events[i & 3];
                if (event >= EV_LANDING_PAIN_DEFAULT && event <= EV_LANDING_PAIN_TALLGRASS)
                    painParm = client.ps.eventParms[i & 3];
            }
            airborne = airborne || client.ps.groundEntityNum == ENTITYNUM_NONE;
            if (airborne && client.ps.groundEntityNum == ENTITYNUM_WORLD)
                break;
        }
        EXPECT_TRUE(airborne) << "he walked off the platform";
        EXPECT_EQ(client.ps.groundEntityNum, ENTITYNUM_WORLD);
        EXPECT_NEAR(client.ps.origin[2], 0.125f, 0.2f) << "he landed on the floor";
        EXPECT_GT(client.ps.origin[0], -64.0f);
        return painParm;
    }

    PlayerEventServices saved_{};
};
}  // namespace

TEST_F(ClientThinkLedgeTest, AFallFromALedgeHurtsByTheLandingsShareOfMaximumHealthAndAShortStepDoesNot)
{
    // From 200 units the fall height lies between the defaults 128 (no harm)
    // and 300 (full harm): about (200 - 128) / (300 - 128) of 100.
    const int parm = WalkOff(-128, 200);
    ASSERT_GE(parm, 1) << "the landing raised a pain event";
    EXPECT_NEAR(parm, 100 * (200 - 128) / (300 - 128), 3);
    ASSERT_EQ(g_fallDamageCalls.size(), 1u);
    EXPECT_TRUE(g_fallCallFaithful);
    EXPECT_EQ(g_fallDamageCalls[0], static_cast<int>(parm * 0.01f * 150.0f));

    // 96 units is below the height that hurts: no pain, no damage.
    SV_RemoveEntityFromWorld(GamePlayer(0));
    g_fallDamageCalls.clear();
    EXPECT_EQ(WalkOff(128, 96), -1);
    EXPECT_TRUE(g_fallDamageCalls.empty());
}
