// The use list and the use buttons: the candidate scores and their order,
// the nearby mounted-gun test, and what the use buttons do with the hinted
// entity over a run of commands (hold delays, use-reload requests, letting go).
#include "game/g_client_local.h"
#include "tests/game/g_core_fixture.h"

#include "collision/collision.h"
#include "filesystem/filesystem.h"
#include "playersim/playersim.h"
#include "tests/support/game_install.h"
#include "tests/support/print_capture.h"
#include "tests/support/server_process.h"
#include "tools/writers/bsp_writer.h"
#include "universal/com_math.h"

#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

namespace
{
constexpr uint32_t USE = 0x8;
constexpr uint32_t USE_RELOAD = 0x20;
constexpr int SPAWN_TIME = 1000;

class UseListTest : public GameCoreTest
{
protected:
    void SetUp() override
    {
        GameCoreTest::SetUp();
        Dvar_AssignInt(g_connectpaths, 0);
        Dvar_AssignInt(g_useholdtime, 250);
        Dvar_AssignInt(g_useholdspawndelay, 500);
        player_ = GamePlayer(0);
        player_->client->connected = CON_CONNECTED;
        player_->client->spawnTime = SPAWN_TIME;
        player_->client->ps.cursorHintEntIndex = ENTITYNUM_NONE;
        BG_PlayerSideState(0)->mountAvailable = 0;
        SpawnUntil(ENTITYNUM_FIRST_GENERAL + 1);
    }

    void TearDown() override
    {
        BG_PlayerSideState(0)->mountAvailable = 0;
        GameCoreTest::TearDown();
    }

    // An entity of the kind for the scores (classname 0 for none).
    static gentity *Candidate(int number, int eType, uint16_t classname = 0, int un3 = 0)
    {
        gentity *ent = Entity(number);
        ent->s.eType = eType;
        ent->classname = classname;
        ent->s.un3 = un3;
        return ent;
    }

    // A use trigger the player is looking at, as the cursor hint left it.
    gentity *HintedTrigger()
    {
        gentity *trigger = G_Spawn();
        trigger->s.eType = ET_GENERAL;
        trigger->classname = scr_const.trigger_use;
        trigger->handler = ENT_HANDLER_TRIGGER_USE;
        trigger->claimant = ENTITYNUM_NONE;
        trigger->s.un3 = 2;
        player_->client->ps.cursorHint = 2;
        player_->client->ps.cursorHintEntIndex = G_EntityNumber(trigger);
        return trigger;
    }

    // One command with the buttons at the level time, with the button
    // bookkeeping of the client think: a use button counts as pressed again
    // until its use is done.
    void Command(int time, uint32_t buttons)
    {
        level.time = time;
        GameClient *client = player_->client;
        client->oldbuttons = client->buttons;
        if (!client->useButtonDone)
            client->oldbuttons &= ~(USE | USE_RELOAD);
        client->buttons = buttons;
        if (!(client->buttons & (USE | USE_RELOAD)))
            client->useButtonDone = 0;
        client->buttonsPressed = client->buttons & ~client->oldbuttons;
        G_PlayerUse(player_);
    }

    gentity *Target() const { return EntHandle_Target(player_->client->useTarget); }
    bool Used() const { return player_->client->useButtonDone && !Target(); }

    gentity *player_ = nullptr;
};

TEST_F(UseListTest, ScoresWeighTheViewAngleTheDistanceAndTheKind)
{
    const struct
    {
        int eType;
        uint16_t classname;
        int un3;
        float dot;
        float distance;
        float expected;
    } cases[] = {
        {ET_ITEM, 0, 0, 1.0f, 50.0f, 50.0f},
        {ET_ITEM, 0, 0, 0.5f, 50.0f, 114.0f},
        {ET_ITEM, 0, 0, -1.0f, 10.0f, 266.0f},
        {ET_MISSILE, 0, 0, 1.0f, 100.0f, -412.0f},
        {ET_VEHICLE, 0, 0, 0.0f, 100.0f, -284.0f},
        {ET_MOUNTED_MG, 0, 0, 1.0f, 40.0f, -88.0f},
        {ET_GENERAL, scr_const.trigger_use, 0, 1.0f, 40.0f, -216.0f},
        {ET_GENERAL, scr_const.trigger_use, 5, 0.75f, 40.0f, -184.0f},
        {ET_GENERAL, scr_const.trigger_radius, 3, 1.0f, 40.0f, -600.0f},
        {ET_GENERAL, scr_const.trigger_radius, 0, 1.0f, 40.0f, -216.0f},
        {ET_GENERAL, scr_const.trigger_radius, -1, 1.0f, 40.0f, -216.0f},
        {ET_GENERAL, scr_const.trigger_use_touch, 0, 1.0f, 40.0f, -256.0f},
        {ET_GENERAL, scr_const.trigger_use_touch, 0, -1.0f, 120.0f, -256.0f},
    };
    for (const auto &c : cases)
    {
        const gentity *ent = Candidate(100, c.eType, c.classname, c.un3);
        EXPECT_FLOAT_EQ(G_UseCandidateScore(ent, c.dot, c.distance), c.expected)
            << c.eType << " " << c.classname << " " << c.un3 << " " << c.dot << " " << c.distance;
    }
}

TEST_F(UseListTest, TheOrderPrefersTheViewCentreThenGrenadesThenGunsThenItems)
{
    // Two guns at equal distance: the one nearer the view centre first.
    gentity *offCentre = Candidate(100, ET_MOUNTED_MG);
    gentity *centred = Candidate(101, ET_MOUNTED_MG);
    // At one distance and view angle: a grenade, then a gun, then an item.
    gentity *item = Candidate(102, ET_ITEM);
    gentity *gun = Candidate(103, ET_MOUNTED_MG);
    gentity *grenade = Candidate(104, ET_MISSILE);
    std::vector<UseCandidate> guns = {{offCentre, G_UseCandidateScore(offCentre, 0.8f, 64.0f)},
                                      {centred, G_UseCandidateScore(centred, 0.99f, 64.0f)}};
    std::qsort(guns.data(), guns.size(), sizeof(UseCandidate), G_CompareUseScores);
    EXPECT_EQ(guns[0].ent, centred);

    std::vector<UseCandidate> kinds = {{item, G_UseCandidateScore(item, 0.9f, 80.0f)},
                                       {gun, G_UseCandidateScore(gun, 0.9f, 80.0f)},
                                       {grenade, G_UseCandidateScore(grenade, 0.9f, 80.0f)}};
    std::qsort(kinds.data(), kinds.size(), sizeof(UseCandidate), G_CompareUseScores);
    EXPECT_EQ(kinds[0].ent, grenade);
    EXPECT_EQ(kinds[1].ent, gun);
    EXPECT_EQ(kinds[2].ent, item);
}

// Scores compare as floats: a gap under 1 still orders, a gap beyond the int
// range keeps its sign, and a score that is no number sorts last.
TEST_F(UseListTest, ScoresCompareAsFloatsAndOneThatIsNoNumberSortsLast)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct
    {
        float a;
        float b;
        int sign;
    } cases[] = {
        {10.9f, 10.2f, 1}, {10.2f, 10.9f, -1}, {10.5f, 10.5f, 0}, {12.0f, 10.5f, 1}, {-300.0f, 20.0f, -1},
        {3e9f, -3e9f, 1},  {nan, 20.0f, 1},    {20.0f, nan, -1},  {nan, nan, 0},
    };
    for (const auto &c : cases)
    {
        const UseCandidate a{nullptr, c.a};
        const UseCandidate b{nullptr, c.b};
        const int result = G_CompareUseScores(&a, &b);
        EXPECT_EQ((result > 0) - (result < 0), c.sign) << c.a << " " << c.b;
    }
}

TEST_F(UseListTest, AMountedGunIsNearWhileSomeoneWithin128UnitsIsOnOrDeployingOne)
{
    gentity *other = GamePlayer(1);
    const struct
    {
        int connected;
        float distance;
        int eFlags;
        int weapFlags;
        int weaponstate;
        bool near;
    } cases[] = {
        {CON_CONNECTED, 128.0f, 0x100, 0, 0, true},
        {CON_CONNECTED, 129.0f, 0x100, 0, 0, false},
        {CON_CONNECTED, 50.0f, 0x200, 0, 0, true},
        {CON_CONNECTED, 50.0f, 0, 0x800, 0, true},
        {CON_CONNECTED, 50.0f, 0, 0, WEAPSTATE_DEPLOYING, true},
        {CON_CONNECTED, 50.0f, 0, 0, WEAPSTATE_DEPLOYED, false},
        {CON_CONNECTED, 50.0f, 0, 0, 0, false},
        {CON_CONNECTING, 50.0f, 0x100, 0, 0, false},
    };
    for (const auto &c : cases)
    {
        GameClient *client = other->client;
        client->connected = c.connected;
        client->ps.origin[0] = c.distance;
        client->ps.eFlags = c.eFlags;
        client->ps.weapFlags = c.weapFlags;
        client->ps.weaponstate = c.weaponstate;
        EXPECT_EQ(G_IsMountedWeaponNearby(player_), c.near)
            << c.connected << " " << c.distance << " " << c.eFlags << " " << c.weapFlags << " " << c.weaponstate;
    }
    // The player's own turret counts too.
    other->client->connected = CON_DISCONNECTED;
    player_->client->ps.eFlags = 0x100;
    EXPECT_TRUE(G_IsMountedWeaponNearby(player_));
}

TEST_F(UseListTest, UseActsAtOnceOnceTheSpawnDelayHasPassed)
{
    gentity *trigger = HintedTrigger();
    Command(SPAWN_TIME + 100, USE);
    EXPECT_EQ(Target(), trigger) << "right after spawning nothing is used";
    EXPECT_EQ(player_->client->useButtonDone, 0);
    Command(SPAWN_TIME + 499, USE);
    EXPECT_EQ(Target(), trigger);
    Command(SPAWN_TIME + 500, USE);
    EXPECT_TRUE(Used());
    // Held on, the done button does not use the trigger again.
    Command(SPAWN_TIME + 600, USE);
    EXPECT_EQ(Target(), nullptr);
}

TEST_F(UseListTest, UseReloadFiresOnlyAfterTheHoldTime)
{
    gentity *trigger = HintedTrigger();
    const int start = SPAWN_TIME + 2000;
    Command(start, USE_RELOAD);
    EXPECT_EQ(Target(), trigger);
    EXPECT_EQ(player_->client->useStartTime, start);
    Command(start + 100, USE_RELOAD);
    Command(start + 249, USE_RELOAD);
    EXPECT_EQ(Target(), trigger);
    EXPECT_EQ(player_->client->useStartTime, start) << "the same target keeps its start time";
    EXPECT_EQ(player_->client->useButtonDone, 0);
    Command(start + 250, USE_RELOAD);
    EXPECT_TRUE(Used());
}

TEST_F(UseListTest, ReleasingUseReloadOverADeploySpotAsksForAReload)
{
    // Over a deploy spot the held weapon cannot deploy (it has no clip): the
    // press is done, and letting go asks for a reload.
    BG_PlayerSideState(0)->mountAvailable = 1;
    const int start = SPAWN_TIME + 2000;
    Command(start, USE_RELOAD);
    Command(start + 300, USE_RELOAD);
    EXPECT_EQ(player_->client->useButtonDone, 1);
    EXPECT_EQ(player_->client->ps.weapFlags & 0x800, 0);
    EXPECT_EQ(player_->client->ps.weapFlags & 0x1, 0);
    Command(start + 350, 0);
    EXPECT_EQ(player_->client->ps.weapFlags & 0x1, 0x1);
    // The request lasts one command.
    Command(start + 400, 0);
    EXPECT_EQ(player_->client->ps.weapFlags & 0x1, 0);
    BG_PlayerSideState(0)->mountAvailable = 0;

    // With nothing hinted a fresh use-reload press asks for the reload at once.
    player_->client->ps.cursorHint = 0;
    player_->client->ps.cursorHintEntIndex = ENTITYNUM_NONE;
    EntHandle_Set(&player_->client->useTarget, nullptr);
    Command(start + 200, USE_RELOAD);
    EXPECT_EQ(player_->client->ps.weapFlags & 0x1, 0x1);
    EXPECT_EQ(Target(), nullptr);
}

TEST_F(UseListTest, AHintWithoutAnEntityGivesNothingToUse)
{
    // A seat shown to a player who may not use vehicles names no entity.
    player_->client->ps.cursorHint = 1;
    player_->client->ps.cursorHintEntIndex = ENTITYNUM_NONE;
    Command(SPAWN_TIME + 2000, USE);
    EXPECT_EQ(Target(), nullptr);
    EXPECT_EQ(player_->client->useButtonDone, 0);
}

TEST_F(UseListTest, BlockedStatesTakeNoTarget)
{
    HintedTrigger();
    const struct
    {
        int pm_flags;
        int weaponstate;
    } cases[] = {{PMF_MANTLING, 0}, {PMF_SPRINTING, 0}, {0, 16}, {0, 21}};
    int time = SPAWN_TIME + 2000;
    for (const auto &c : cases)
    {
        player_->client->ps.pm_flags = c.pm_flags;
        player_->client->ps.weaponstate = c.weaponstate;
        Command(time, USE);
        EXPECT_EQ(Target(), nullptr) << c.pm_flags << " " << c.weaponstate;
        Command(time + 50, 0);
        time += 100;
    }
    player_->client->ps.pm_flags = 0;
    player_->client->ps.weaponstate = 22;
    Command(time, USE);
    EXPECT_TRUE(Used());
}

TEST_F(UseListTest, APlayerUsingSomethingLetsGo)
{
    HintedTrigger();
    player_->active = 1;
    Command(SPAWN_TIME + 2000, USE);
    EXPECT_EQ(player_->active, 0);
    EXPECT_EQ(Target(), nullptr);
    Command(SPAWN_TIME + 2050, 0);

    // On a turret the turret is asked to let the player go.
    player_->active = 1;
    player_->client->ps.eFlags = 0x100;
    Command(SPAWN_TIME + 2100, USE);
    EXPECT_EQ(player_->active, 2);
}

// The box room (a 512-unit square) with a wall across x = 100..116 for y
// above 0: a player at the origin looks along +x.
class CursorHintTest : public GameCoreTest
{
protected:
    void SetUp() override
    {
        GameCoreTest::SetUp();
        base_ = MakeTempFolder("gusebase");
        home_ = MakeTempFolder("gusehome");
        TestBspMap room = TestBsp_BoxRoom();
        room.brushes.push_back({{100, 0, 0}, {116, 256, 200}, 0, {}, 0});
        const Bytes bytes = TestBsp_BuildFile(room);
        ASSERT_TRUE(TestGame_WriteMapBase(base_, {{"maps/mp/mp_use.mapbsp", std::string(bytes.begin(), bytes.end())}}));
        {
            PrintCapture quiet;
            TestFs_Start(base_, home_);
        }
        LoadClipMap("maps/mp/mp_use.mapbsp");
        level.time = 100000;
        SpawnUntil(ENTITYNUM_FIRST_GENERAL);
        player_ = PlacePlayer();
    }

    void TearDown() override
    {
        for (gentity *ent : linked_)
        {
            if (ent->r.linked)
                SV_RemoveEntityFromWorld(ent);
        }
        CM_ResetClipMap();
        FS_ShutdownSearchPath();
        RemoveTree(base_);
        RemoveTree(home_);
        GameCoreTest::TearDown();
    }

    gentity *PlacePlayer()
    {
        gentity *ent = GamePlayer(0);
        G_InitEntityRecord(ent);
        ent->client = &g_clients[0];
        ent->s.eType = ET_PLAYER;
        ent->health = 100;
        GameClient &client = g_clients[0];
        client.connected = CON_CONNECTED;
        client.sessionState = SESS_STATE_PLAYING;
        client.clientState.team = TEAM_AXIS;
        PlayerNetState &ps = client.ps;
        ps.clientNum = 0;
        ps.origin[2] = 0.125f;
        ps.viewHeightCurrent = 60.0f;
        ps.viewHeightTarget = 60;
        ps.groundEntityNum = ENTITYNUM_WORLD;
        ps.cursorHintEntIndex = ENTITYNUM_NONE;
        LinkStandingPlayer(ent);
        linked_.push_back(ent);
        return ent;
    }

    // A use trigger, a 16-unit cube centred at eye height over (x, y).
    gentity *UseTrigger(float x, float y, int hint = 3, int hintSlot = 255)
    {
        gentity *ent = G_Spawn();
        ent->s.eType = ET_GENERAL;
        ent->classname = scr_const.trigger_use;
        ent->handler = ENT_HANDLER_TRIGGER_USE;
        ent->claimant = ENTITYNUM_NONE;
        ent->s.un3 = hint;
        ent->s.un1.hintStringSlot = hintSlot;
        ent->r.contents = CONTENTS_USE_TRIGGER;
        const float mins[3] = {-8, -8, -8}, maxs[3] = {8, 8, 8};
        Math_CopyVec3(mins, ent->r.mins);
        Math_CopyVec3(maxs, ent->r.maxs);
        const float origin[3] = {x, y, 60.125f};
        G_SetEntityOrigin(ent, origin);
        SV_AddEntityToWorld(ent);
        linked_.push_back(ent);
        return ent;
    }

    void Look(float yaw)
    {
        player_->client->ps.viewangles[1] = yaw;
        G_UpdateCursorHints(player_);
    }

    int HintEnt() const { return player_->client->ps.cursorHintEntIndex; }

    std::string base_;
    std::string home_;
    gentity *player_ = nullptr;
    std::vector<gentity *> linked_;
};

TEST_F(CursorHintTest, OfTwoTriggersAtOneDistanceTheOneNearerTheViewCentreWins)
{
    gentity *ahead = UseTrigger(80.0f, -20.0f, 3, 7);
    gentity *aside = UseTrigger(20.0f, -80.0f, 4);
    Look(0.0f);
    EXPECT_EQ(HintEnt(), G_EntityNumber(ahead));
    EXPECT_EQ(player_->client->ps.cursorHint, 3);
    EXPECT_EQ(player_->client->ps.cursorHintString, 7);
    EXPECT_NE(ahead->flags & FL_CURSOR_HINT_TARGET, 0);
    // Turned toward the other one, it wins; without a hint string the slot reads -1.
    Look(-76.0f);
    EXPECT_EQ(HintEnt(), G_EntityNumber(aside));
    EXPECT_EQ(player_->client->ps.cursorHint, 4);
    EXPECT_EQ(player_->client->ps.cursorHintString, -1);
}

TEST_F(CursorHintTest, ATriggerBehindAWallOrOutOfReachNeverBecomesTheHint)
{
    // The nearer one in view stands behind the wall; the other is clear.
    UseTrigger(124.0f, 20.0f);
    gentity *clear = UseTrigger(90.0f, -70.0f);
    Look(10.0f);
    EXPECT_EQ(HintEnt(), G_EntityNumber(clear));
    // Beyond 128 units nothing is offered.
    SV_RemoveEntityFromWorld(clear);
    UseTrigger(140.0f, -20.0f);
    Look(0.0f);
    EXPECT_EQ(HintEnt(), ENTITYNUM_NONE);
    EXPECT_EQ(player_->client->ps.cursorHint, 0);
}

TEST_F(CursorHintTest, ABlockedCandidateOnlyLeavesTheListInEitherFormOfTheSightTests)
{
    // The wall stands at x 100 to 116.  The candidates nearest the view
    // centre stand behind it; a blocked one drops out however it would have
    // answered, a clear one without a hint ends the search.  Both forms of
    // the sight tests (all lines first, or each when reached) choose alike.
    struct Case
    {
        const char *what;
        int blockedHint;  // of the trigger behind the wall (0: none)
        int clearHint;    // of the clear trigger farther off the view centre
        int nearHint;     // of a clear trigger nearer than both, -1 for none there
        int expected;     // 0 none, 1 the clear one, 2 the near one
    };
    const Case cases[] = {
        {"a blocked trigger with a hint", 3, 4, -1, 1},
        {"a blocked trigger without a hint", 0, 4, -1, 1},
        {"a clear hintless trigger ahead ends the search", 3, 4, 0, 0},
        {"a clear trigger ahead wins", 0, 4, 5, 2},
        {"nothing clear gives a hint", 3, 0, -1, 0},
    };
    for (const bool allFirst : {false, true})
    {
        for (const Case &c : cases)
        {
            SCOPED_TRACE(std::string(c.what) + (allFirst ? " (all lines first)" : " (each when reached)"));
            g_useSightAllFirst = allFirst;
            gentity *blocked = UseTrigger(118.0f, 2.0f, c.blockedHint);
            gentity *clear = UseTrigger(90.0f, -70.0f, c.clearHint);
            gentity *nearOne = c.nearHint >= 0 ? UseTrigger(60.0f, -20.0f, c.nearHint) : nullptr;
            Look(0.0f);
            const int expected = c.expected == 1   ? G_EntityNumber(clear)
                                 : c.expected == 2 ? G_EntityNumber(nearOne)
                                                   : ENTITYNUM_NONE;
            EXPECT_EQ(HintEnt(), expected);
            EXPECT_EQ(player_->client->ps.cursorHint, c.expected == 1 ? c.clearHint : c.expected == 2 ? c.nearHint : 0);
            for (gentity *ent : {blocked, clear, nearOne})
            {
                if (ent)
                    SV_RemoveEntityFromWorld(ent);
            }
        }
    }
    g_useSightAllFirst = false;
}

TEST_F(CursorHintTest, ALoneTriggerIsTheHintAndLeavingItsReachClearsTheHint)
{
    gentity *only = UseTrigger(80.0f, 0.0f, 5, 9);
    Look(0.0f);
    EXPECT_EQ(HintEnt(), G_EntityNumber(only));
    EXPECT_EQ(player_->client->ps.cursorHint, 5);
    EXPECT_EQ(player_->client->ps.cursorHintString, 9);
    // With nothing left near the player, last frame's hint is not kept.
    SV_RemoveEntityFromWorld(only);
    Look(0.0f);
    EXPECT_EQ(HintEnt(), ENTITYNUM_NONE);
    EXPECT_EQ(player_->client->ps.cursorHint, 0);
}

TEST_F(CursorHintTest, TriggersThePlayerMayNotUseAreSkippedAndAHintlessOneEndsTheSearch)
{
    gentity *best = UseTrigger(60.0f, 0.0f);
    gentity *next = UseTrigger(80.0f, -30.0f);
    const struct
    {
        int team;
        int claimant;
        int hint;
        int requireLookAt;
        int expected;  // 0 the best, 1 the next, -1 none
    } cases[] = {
        {TEAM_FREE, ENTITYNUM_NONE, 3, 0, 0},   {TEAM_AXIS, 0, 3, 0, 0},
        {TEAM_ALLIES, ENTITYNUM_NONE, 3, 0, 1}, {TEAM_FREE, 5, 3, 0, 1},
        {TEAM_FREE, ENTITYNUM_NONE, 0, 0, -1},
    };
    for (const auto &c : cases)
    {
        best->triggerTeam = static_cast<uint8_t>(c.team);
        best->claimant = c.claimant;
        best->s.un3 = c.hint;
        best->triggerRequireLookAt = static_cast<uint8_t>(c.requireLookAt);
        Look(0.0f);
        const int expected = c.expected == 0   ? G_EntityNumber(best)
                             : c.expected == 1 ? G_EntityNumber(next)
                                               : ENTITYNUM_NONE;
        EXPECT_EQ(HintEnt(), expected) << c.team << " " << c.claimant << " " << c.hint;
    }
}

TEST_F(CursorHintTest, ALookAtTriggerCountsOnlyWhileThePlayerFacesIt)
{
    gentity *trigger = UseTrigger(60.0f, 0.0f);
    trigger->triggerRequireLookAt = 1;
    Look(0.0f);
    EXPECT_EQ(HintEnt(), G_EntityNumber(trigger));
    // About 45 degrees off (a dot product near 0.7) is not facing it.
    Look(45.0f);
    EXPECT_EQ(HintEnt(), ENTITYNUM_NONE);
    trigger->triggerRequireLookAt = 0;
    Look(45.0f);
    EXPECT_EQ(HintEnt(), G_EntityNumber(trigger));
}

TEST_F(CursorHintTest, BlockedStatesAndADeadPlayerShowNoHint)
{
    UseTrigger(60.0f, 0.0f);
    PlayerNetState &ps = player_->client->ps;
    const struct
    {
        int pm_flags;
        int weaponstate;
        int pm_type;
    } cases[] = {{PMF_MANTLING, 0, 0}, {PMF_SPRINTING, 0, 0}, {0, 16, 0}, {0, 20, 0}, {0, 0, MOVE_LAST_STAND}};
    for (const auto &c : cases)
    {
        ps.pm_flags = c.pm_flags;
        ps.weaponstate = c.weaponstate;
        ps.pm_type = c.pm_type;
        ps.cursorHint = 9;
        Look(0.0f);
        EXPECT_EQ(HintEnt(), ENTITYNUM_NONE) << c.pm_flags << " " << c.weaponstate << " " << c.pm_type;
        EXPECT_EQ(ps.cursorHint, 0);
    }
    ps.pm_flags = 0;
    ps.weaponstate = 0;
    ps.pm_type = 0;
    player_->health = 0;
    ps.cursorHintEntIndex = 77;
    Look(0.0f);
    EXPECT_EQ(ps.cursorHint, 0);
    EXPECT_EQ(HintEnt(), 77) << "a dead player's hint entity is left alone";
}
}  // namespace
