// The game frame: the level clock, the entity loop (parents before their
// children, temporary event entities, think times and bad handler rows, the
// timed loop sound), the entity list dump, timed damage zones, the touch
// queue, objectives by team and squad, and what the players' scripts are
// told about weapon, firing, night vision and sprinting.
#include "tests/game/g_core_fixture.h"
#include "tests/game/g_script_fixture.h"

#include "playersim/playersim.h"
#include "playersim/bg_weapons.h"
#include "playersim/playersim.h"

#include "filesystem/filesystem.h"
#include "tests/support/server_process.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace
{
using GameFrameTest = GameCoreTest;

TEST_F(GameFrameTest, AFrameAdvancesTheClockAndLeavesTheEntityLoop)
{
    level.time = 1000;
    level.framenum = 7;
    // g_oldVoting off: the frame does not resolve votes (nor fail without).
    Dvar_AssignBool(g_oldVoting, false);
    level.voteTime = 900;
    level.voteYes = 3;
    // Scoreboards go out once after a rank change.
    level.ranksChanged = 1;
    Frame(1050);
    EXPECT_EQ(level.ranksChanged, 0);
    EXPECT_EQ(level.framenum, 8);
    EXPECT_EQ(level.previousTime, 1000);
    EXPECT_EQ(level.time, 1050);
    EXPECT_EQ(level.frameTime, 50);
    EXPECT_EQ(level.currentEntityThink, -1);
    EXPECT_EQ(level.voteTime, 900);
    EXPECT_EQ(level.voteYes, 3);
    Dvar_AssignBool(g_oldVoting, true);
    Frame(1100);
    EXPECT_EQ(level.framenum, 9);
}

TEST_F(GameFrameTest, AParentLaterInTheArrayRunsFirstAndOnlyOnce)
{
    level.time = 1000;
    // The parent's timed loop sound grows once per run of the parent.
    gentity *child = Entity(100);
    gentity *parent = Entity(200);
    ASSERT_EQ(G_AttachEntityToTag(child, parent, 0), 1);
    parent->s.loopSound = (static_cast<uint16_t>(-200) << 16) | 9;
    Frame(1050);
    EXPECT_EQ(parent->lastRunFrame, level.framenum);
    EXPECT_EQ(child->lastRunFrame, level.framenum);
    EXPECT_EQ(parent->s.loopSound, (static_cast<uint16_t>(-150) << 16) | 9);

    // A chain of two links to a grandparent later still: each link follows
    // its parent's new place in the same frame.
    gentity *top = Entity(300);
    gentity *middle = Entity(250);
    gentity *bottom = Entity(90);
    const float start[3] = {100, 0, 0};
    G_SetEntityOrigin(top, start);
    const float offset[3] = {10, 0, 0};
    const float noAngles[3] = {0, 0, 0};
    ASSERT_EQ(G_AttachEntityToTagWithOffset(middle, top, 0, offset, noAngles), 1);
    ASSERT_EQ(G_AttachEntityToTagWithOffset(bottom, middle, 0, offset, noAngles), 1);
    const float moved[3] = {500, 0, 0};
    G_SetEntityOrigin(top, moved);
    Frame(1075);
    ExpectVec3Near(middle->r.currentOrigin, 510, 0, 0, "middle");
    ExpectVec3Near(bottom->r.currentOrigin, 520, 0, 0, "bottom");

    // A parent freed by its think (row 24) has let its child go before the
    // child's own step: the child stands still instead of following a tag.
    parent->handler = ENT_HANDLER_FREE_NEXT_THINK;
    parent->thinkTime = 1100;
    Frame(1100);
    EXPECT_EQ(parent->r.inUse, 0);
    EXPECT_EQ(child->tagLink, nullptr);
    EXPECT_EQ(child->s.lerp.pos.trType, 0);
    EXPECT_EQ(child->r.inUse, 1);
}

TEST_F(GameFrameTest, ATemporaryEventEntityLivesThreeHundredMillisecondsAndNeverThinks)
{
    level.time = 1000;
    const float point[3] = {0, 0, 0};
    gentity *event = G_SpawnEventEntity(point, EV_SOUND_ALIAS);
    // An entity waiting to be released does not think while it waits.
    gentity *waiting = Entity(300);
    waiting->releaseAfterEvent = 1;
    waiting->lastEventTime = 1000;
    waiting->handler = ENT_HANDLER_TIMED_OBJECT;
    waiting->s.lerp.eFlags = 0x10;
    waiting->thinkTime = 1050;
    // One that only leaves the world after its event.
    gentity *unlinking = Entity(301);
    unlinking->unlinkAfterEvent = 1;
    unlinking->lastEventTime = 1000;

    for (int time = 1050; time <= 1300; time += 50)
    {
        Frame(time);
        EXPECT_EQ(event->r.inUse, 1) << time;
        EXPECT_EQ(waiting->s.lerp.eFlags, 0x10) << time;
        EXPECT_EQ(waiting->thinkTime, 1050) << time;
        EXPECT_EQ(unlinking->unlinkAfterEvent, 1) << time;
    }
    Frame(1301);
    EXPECT_EQ(event->r.inUse, 0);
    EXPECT_EQ(waiting->r.inUse, 0);
    EXPECT_EQ(unlinking->r.inUse, 1);
    EXPECT_EQ(unlinking->unlinkAfterEvent, 0);
}

TEST_F(GameFrameTest, AnEntityFlaggedToGoAfterItsTimeIsFreedOncePastIt)
{
    level.time = 1000;
    gentity *ent = Entity(150);
    ent->s.lerp.eFlags = 0x4000;
    ent->s.time2 = 1100;
    gentity *vehicle = Entity(151);
    vehicle->s.eType = ET_VEHICLE;
    vehicle->s.lerp.eFlags = 0x4000;
    vehicle->s.time2 = 1000;
    Frame(1100);
    EXPECT_EQ(ent->r.inUse, 1);
    Frame(1150);
    EXPECT_EQ(ent->r.inUse, 0);
    EXPECT_EQ(vehicle->r.inUse, 1);
}

TEST_F(GameFrameTest, AThinkRunsOnceItsTimeHasCome)
{
    level.time = 1000;
    struct
    {
        int thinkTime;
        bool runs;
    } const cases[] = {{0, false}, {1049, true}, {1050, true}, {1051, false}};
    int number = 100;
    for (const auto &c : cases)
    {
        gentity *ent = Entity(number++);
        ent->handler = ENT_HANDLER_TIMED_OBJECT;
        ent->s.lerp.eFlags = 0x10 | 0x1;
        ent->thinkTime = c.thinkTime;
    }
    Frame(1050);
    number = 100;
    for (const auto &c : cases)
    {
        const gentity &ent = g_entities[number++];
        EXPECT_EQ(ent.s.lerp.eFlags, c.runs ? 0x1 : 0x11) << c.thinkTime;
        EXPECT_EQ(ent.thinkTime, c.runs ? 0 : c.thinkTime) << c.thinkTime;
    }
}

TEST_F(GameFrameTest, AThinkTimeWithoutAThinkOrARowOutsideTheTableEndsTheMap)
{
    struct
    {
        const char *what;
        int handler;
        const char *message;
    } const cases[] = {
        {"no think in the row", ENT_HANDLER_TRIGGER_MULTIPLE, "NULL ent->think"},
        {"row 29", ENT_HANDLER_COUNT, nullptr},
        {"row 255", 255, nullptr},
    };
    for (const auto &c : cases)
    {
        SetUp();
        level.time = 1000;
        gentity *ent = Entity(120);
        ent->handler = static_cast<uint8_t>(c.handler);
        ent->thinkTime = 1000;
        const CapturedError error = Test_CaptureError([] { Frame(1050); });
        EXPECT_TRUE(error.raised) << c.what;
        EXPECT_EQ(error.level, ERR_DROP) << c.what;
        if (c.message)
        {
            EXPECT_NE(error.message.find(c.message), std::string::npos) << error.message;
        }
        TearDown();
    }
    SetUp();
}

TEST_F(GameFrameTest, ATimedLoopSoundCountsUpToZeroAndThenStops)
{
    struct
    {
        int sound;
        int timer;
        int sound2;
        int timer2;
    } const cases[] = {
        {5, -120, 5, -70},   // still running
        {5, -50, 0, 0},      // reaches 0: both halves go
        {5, -20, 0, 0},      // passes 0
        {5, 300, 5, 300},    // not timed
        {0, -120, 0, -120},  // no sound
        {5, -32768, 5, -32718},
    };
    level.time = 1000;
    int number = 100;
    for (const auto &c : cases)
        Entity(number++)->s.loopSound = static_cast<int>((static_cast<uint32_t>(static_cast<uint16_t>(c.timer)) << 16) |
                                                         static_cast<uint32_t>(c.sound));
    Frame(1050);
    number = 100;
    for (const auto &c : cases)
    {
        const int loop = g_entities[number++].s.loopSound;
        EXPECT_EQ(loop & 0xFFFF, c.sound2) << c.timer;
        EXPECT_EQ(static_cast<int16_t>(static_cast<uint32_t>(loop) >> 16), c.timer2) << c.timer;
    }
}

TEST_F(GameFrameTest, TheEntityListPrintsEverySlotAndSwitchesItselfOff)
{
    level.time = 1000;
    G_Spawn();
    Dvar_AssignBool(g_listEntity, true);
    PrintCapture capture;
    Frame(1050);
    const std::string text = capture.Text();
    EXPECT_FALSE(Dvar_GetBool(g_listEntity));
    EXPECT_NE(text.find("   0: \n"), std::string::npos);
    EXPECT_NE(text.find("  80: noclass\n"), std::string::npos);
    EXPECT_NE(text.find("  81: \n"), std::string::npos);
    EXPECT_NE(text.find("1023: \n"), std::string::npos);
    int lines = 0;
    for (size_t at = text.find(": "); at != std::string::npos; at = text.find(": ", at + 1))
        lines++;
    EXPECT_EQ(lines, MAX_GENTITIES);

    PrintCapture again;
    Frame(1100);
    EXPECT_EQ(again.Text().find("1023: "), std::string::npos);
}

TEST_F(GameFrameTest, TimedDamageZonesFillTheFirstFreeRecordOnlyWhileTheServerRuns)
{
    level.time = 2000;
    const float origin[3] = {10, 20, 30};
    Dvar_AssignBool(com_svRunning, false);
    G_AddTimedDamageZone(origin, 100.0f, 5, 0.25f, 1.2345f, MOD_BURNED, 3, 1);
    EXPECT_EQ(level.numDamageZones, 0);
    EXPECT_EQ(g_damageZones[0].endTime, 0);

    Dvar_AssignBool(com_svRunning, true);
    g_damageZones[0].endTime = 2000;  // ran out at this very time: free
    g_damageZones[1].endTime = 2001;  // still running
    G_AddTimedDamageZone(origin, 100.0f, 5, 0.25f, 1.2345f, MOD_BURNED, 3, 1);
    const TimedDamageZone &zone = g_damageZones[0];
    EXPECT_EQ(zone.endTime, 2000 + 1234);
    EXPECT_EQ(zone.interval, 250);
    EXPECT_EQ(zone.radiusSq, 10000.0f);
    EXPECT_EQ(zone.damage, 5);
    EXPECT_EQ(zone.meansOfDeath, MOD_BURNED);
    EXPECT_EQ(zone.weapon, 3);
    EXPECT_EQ(zone.attacker, 1);
    ExpectVec3Near(zone.origin, 10, 20, 30, "origin", 0.0f);
    EXPECT_EQ(level.numDamageZones, 1);
    G_AddTimedDamageZone(origin, 1.0f, 1, 1.0f, 1.0f, 0, 0, 0);
    EXPECT_EQ(level.numDamageZones, 3);

    // A full table drops the new zone.
    for (TimedDamageZone &z : g_damageZones)
        z.endTime = 9000;
    G_AddTimedDamageZone(origin, 50.0f, 99, 1.0f, 1.0f, 0, 0, 0);
    for (const TimedDamageZone &z : g_damageZones)
        ASSERT_NE(z.damage, 99);
}

TEST_F(GameFrameTest, APlayerInAZoneWaitsItsIntervalWhoeverTheAttackerIs)
{
    level.time = 1000;
    const float origin[3] = {0, 0, 0};
    // The attacker is no player: no damage, but the player waits all the same.
    G_AddTimedDamageZone(origin, 64.0f, 10, 0.5f, 10.0f, MOD_BURNED, 0, 700);
    gentity *inside = GamePlayer(1);
    inside->r.currentOrigin[0] = 40.0f;
    gentity *outside = GamePlayer(2);
    outside->r.currentOrigin[0] = 80.0f;
    gentity *edge = GamePlayer(3);
    edge->r.currentOrigin[1] = 64.0f;
    Frame(1050);
    EXPECT_EQ(inside->nextDamageZoneTime, 1550);
    EXPECT_EQ(edge->nextDamageZoneTime, 1550);
    EXPECT_EQ(outside->nextDamageZoneTime, 0);
    // Not again before that time.
    Frame(1100);
    EXPECT_EQ(inside->nextDamageZoneTime, 1550);
    Frame(1550);
    EXPECT_EQ(inside->nextDamageZoneTime, 2050);

    // The count of used records drops to one past the last running zone.
    g_damageZones[5].endTime = 1000;
    level.numDamageZones = 6;
    inside->nextDamageZoneTime = 0;
    Frame(1600);
    EXPECT_EQ(level.numDamageZones, 1);
}

class GameTouchTest : public GameFrameTest
{
protected:
    void SetUp() override
    {
        GameFrameTest::SetUp();
        if (!Scr_IsInstanceActive(0))
            Scr_CreateLevelObjects(0);
    }

    void TearDown() override
    {
        Scr_StopInstance(0, true);
        GameFrameTest::TearDown();
    }
};

TEST_F(GameTouchTest, TouchesWaitForTheNextFrameAndAFullQueueNotifiesAtOnce)
{
    gentity *trigger = Entity(200);
    gentity *player = GamePlayer(1);
    trigger->useCount = 4;
    player->useCount = 2;
    G_QueueTouchNotify(trigger, player);
    ASSERT_EQ(level.numPendingTouches, 1);
    const TouchNotify &queued = level.pendingTouches[0];
    EXPECT_EQ(queued.entityNum, 200);
    EXPECT_EQ(queued.otherNum, 1);
    EXPECT_EQ(queued.entityUseCount, 4);
    EXPECT_EQ(queued.otherUseCount, 2);

    for (int i = 1; i < MAX_TOUCH_NOTIFIES; i++)
        G_QueueTouchNotify(trigger, player);
    EXPECT_EQ(level.numPendingTouches, MAX_TOUCH_NOTIFIES);
    G_QueueTouchNotify(trigger, player);
    EXPECT_EQ(level.numPendingTouches, MAX_TOUCH_NOTIFIES);

    // The frame delivers them all, in as many passes as it takes.
    Frame(50);
    EXPECT_EQ(level.numPendingTouches, 0);
    EXPECT_EQ(level.numTouchWork, 0);
}

TEST_F(GameTouchTest, NoScriptInstanceQueuesNothingAndABadRecordEndsTheMap)
{
    gentity *trigger = Entity(200);
    gentity *player = GamePlayer(1);
    Scr_StopInstance(0, true);
    ASSERT_FALSE(Scr_IsInstanceActive(0));
    G_QueueTouchNotify(trigger, player);
    EXPECT_EQ(level.numPendingTouches, 0);
    Scr_CreateLevelObjects(0);

    for (const TouchNotify bad : {TouchNotify{1024, 1, 0, 0}, TouchNotify{200, 0xFFFF, 0, 0}})
    {
        level.pendingTouches[0] = bad;
        level.numPendingTouches = 1;
        const CapturedError error = Test_CaptureError([] { Frame(level.time + 50); });
        EXPECT_TRUE(error.raised) << bad.entityNum << " " << bad.otherNum;
        EXPECT_EQ(error.level, ERR_DROP);
    }
}

// What reaches a script: a thread on a trigger waits for "trigger", logs the
// other entity through a test built-in, waits for the end of the frame's
// waiting threads, logs again and waits anew; threads on a player log the
// notifications of one name each.
std::vector<std::pair<int, int>> g_touchLog;

void TouchLogBuiltin() { g_touchLog.emplace_back(Scr_ArgInt(0, 0), Scr_ArgEntityRef(1, 0).entnum); }

// The notifications the frame sends a player, as "name" or "name arg".
std::vector<std::string> g_noteLog;

void NoteLogBuiltin()
{
    std::string line = Scr_ArgString(0, 0);
    const std::string arg = Scr_ArgString(1, 0);
    if (!arg.empty())
        line += " " + arg;
    g_noteLog.push_back(line);
}

void *TouchLogLookup(const char *name, int *developer)
{
    *developer = 0;
    if (!std::strcmp(name, "touchlog"))
        return reinterpret_cast<void *>(&TouchLogBuiltin);
    if (!std::strcmp(name, "notelog"))
        return reinterpret_cast<void *>(&NoteLogBuiltin);
    return nullptr;
}

class GameFrameScriptTest : public GameTouchTest
{
protected:
    void SetUp() override
    {
        GameTouchTest::SetUp();
        g_touchLog.clear();
        ASSERT_TRUE(mod_.Mount("gtouch"));
        mod_.Write("gtouch.gsc", "watch()\n"
                                 "{\n"
                                 "    for (;;)\n"
                                 "    {\n"
                                 "        self waittill(\"trigger\", other);\n"
                                 "        touchlog(1, other);\n"
                                 "        waittillframeend;\n"
                                 "        touchlog(2, other);\n"
                                 "    }\n"
                                 "}\n"
                                 "note(name)\n"
                                 "{\n"
                                 "    for (;;)\n"
                                 "    {\n"
                                 "        self waittill(name);\n"
                                 "        notelog(name, \"\");\n"
                                 "    }\n"
                                 "}\n"
                                 "notearg(name)\n"
                                 "{\n"
                                 "    for (;;)\n"
                                 "    {\n"
                                 "        self waittill(name, arg);\n"
                                 "        notelog(name, arg);\n"
                                 "    }\n"
                                 "}\n");
        G_SetTestBuiltinLookups(TouchLogLookup, nullptr);
        Scr_BeginLoadScripts(0, 1);
        ASSERT_NE(Scr_ReadAndCompileScript(0, "gtouch"), 0u);
        watch_ = Scr_FindScriptFunction(0, "gtouch", "watch");
        ASSERT_NE(watch_, 0);
        note_ = Scr_FindScriptFunction(0, "gtouch", "note");
        noteArg_ = Scr_FindScriptFunction(0, "gtouch", "notearg");
        g_noteLog.clear();
        GameScriptMod::MakeClassObjects();
        GameScriptMod::EndPass();
    }

    void TearDown() override
    {
        mod_.Unmount();
        GameTouchTest::TearDown();
    }

    void Watch(gentity *trigger)
    {
        Scr_ReleaseThreadHandle(Scr_StartEntityThread(0, G_EntityNumber(trigger), 0, watch_, 0, 0), 0);
    }

    // A thread on the entity that logs every notification of the name (with
    // its argument when withArg).
    void Note(gentity *ent, const char *name, bool withArg)
    {
        Scr_PushString(name, 0);
        Scr_ReleaseThreadHandle(Scr_StartEntityThread(0, G_EntityNumber(ent), 0, withArg ? noteArg_ : note_, 1, 0), 0);
    }

    GameScriptMod mod_;
    int watch_ = 0;
    int note_ = 0;
    int noteArg_ = 0;
};

TEST_F(GameFrameScriptTest, TwoTouchesOfOneTriggerGoInTwoPassesWithTheWaitingThreadsBetween)
{
    gentity *trigger = Entity(200);
    gentity *first = GamePlayer(1);
    gentity *second = GamePlayer(2);
    Watch(trigger);
    G_QueueTouchNotify(trigger, first);
    G_QueueTouchNotify(trigger, second);
    // Nothing reaches the script before the next frame.
    EXPECT_TRUE(g_touchLog.empty());
    Frame(50);
    EXPECT_EQ(g_touchLog, (std::vector<std::pair<int, int>>{{1, 1}, {2, 1}, {1, 2}, {2, 2}}));
    EXPECT_EQ(level.numPendingTouches, 0);
}

// The pass marks carry over from frame to frame and start again when their
// byte wraps; a mark an entity kept from long ago never holds its touch back.
// Each frame here has two passes, so the byte wraps in frame 127.  Sleepers
// are touched twice in one of the first frames (their last mark is that
// frame's second pass) and once more 128 frames later, when the first pass
// after the wrap has that same number; in every frame the first touch of
// each entity goes in the first pass.
TEST_F(GameFrameScriptTest, TouchPassesStaySeparateInEveryFrameAcrossTheWrapOfTheirMarks)
{
    constexpr int SLEEPERS = 6;
    gentity *trigger = Entity(200);
    gentity *first = GamePlayer(1);
    gentity *second = GamePlayer(2);
    Watch(trigger);
    gentity *sleepers[SLEEPERS];
    for (int k = 0; k < SLEEPERS; k++)
    {
        sleepers[k] = Entity(210 + k);
        Watch(sleepers[k]);
    }
    const std::vector<std::pair<int, int>> twoPasses = {{1, 1}, {2, 1}, {1, 2}, {2, 2}};
    // One more touch by the first player: notified beside the trigger's first.
    const std::vector<std::pair<int, int>> withOne = {{1, 1}, {1, 1}, {2, 1}, {2, 1}, {1, 2}, {2, 2}};
    // Two more: the sleeper's second waits for the second pass (the threads
    // woken in one pass may run in either order).
    const std::vector<std::pair<int, int>> withTwo = {{1, 1}, {1, 1}, {1, 1}, {1, 2}, {2, 1}, {2, 1}, {2, 1}, {2, 2}};
    int time = 0;
    for (int frame = 0; frame < 300; frame++)
    {
        g_touchLog.clear();
        G_QueueTouchNotify(trigger, first);
        G_QueueTouchNotify(trigger, second);
        const std::vector<std::pair<int, int>> *expected = &twoPasses;
        if (frame < SLEEPERS)
        {
            G_QueueTouchNotify(sleepers[frame], first);
            G_QueueTouchNotify(sleepers[frame], first);
            expected = &withTwo;
        }
        else if (frame >= 128 && frame < 128 + SLEEPERS)
        {
            G_QueueTouchNotify(sleepers[frame - 128], first);
            expected = &withOne;
        }
        Frame(time += 50);
        if (expected == &withTwo)
            std::sort(g_touchLog.begin(), g_touchLog.end());
        ASSERT_EQ(g_touchLog, *expected) << "frame " << frame;
        // Now and then a frame with no touch at all, which has no pass.
        if (frame % 7 == 0)
            Frame(time += 50);
    }
}

TEST_F(GameFrameScriptTest, AFullQueueNotifiesTheScriptAtOnce)
{
    gentity *trigger = Entity(200);
    gentity *first = GamePlayer(1);
    gentity *second = GamePlayer(2);
    Watch(trigger);
    for (int i = 0; i < MAX_TOUCH_NOTIFIES; i++)
        G_QueueTouchNotify(trigger, first);
    EXPECT_TRUE(g_touchLog.empty());
    // The notification is made now: the woken thread runs with the next
    // waiting threads, before any frame.
    G_QueueTouchNotify(trigger, second);
    EXPECT_EQ(level.numPendingTouches, MAX_TOUCH_NOTIFIES);
    Scr_RunWaitingThreads(0);
    EXPECT_EQ(g_touchLog, (std::vector<std::pair<int, int>>{{1, 2}, {2, 2}}));
}

TEST_F(GameFrameScriptTest, ATouchWhoseEntitiesWereFreedAndReusedIsDropped)
{
    level.time = 1000;
    gentity *reusedTrigger = Entity(200);
    gentity *trigger = Entity(201);
    gentity *player = GamePlayer(1);
    gentity *reusedOther = Entity(202);
    G_QueueTouchNotify(reusedTrigger, player);
    G_QueueTouchNotify(trigger, reusedOther);
    G_QueueTouchNotify(trigger, player);
    // Both freed and in use again before the frame, with the scripts'
    // threads on the new trigger.
    for (gentity *ent : {reusedTrigger, reusedOther})
    {
        G_FreeEntity(ent);
        Entity(G_EntityNumber(ent));
    }
    Watch(reusedTrigger);
    Watch(trigger);
    Frame(1050);
    EXPECT_EQ(g_touchLog, (std::vector<std::pair<int, int>>{{1, 1}, {2, 1}}));
}

TEST_F(GameFrameScriptTest, APlayersScriptsHearOfWeaponFiringNightVisionAndSprintChanges)
{
    // Weapon 1 of the table is a named copy of the default definition.
    WeaponDef *const savedDef = bg_weaponDefs[1];
    WeaponDef rifle = *BG_BuildDefaultWeaponDef();
    rifle.name = "rifle_mp";
    bg_weaponDefs[1] = &rifle;

    gentity *player = GamePlayer(0);
    Note(player, "weapon_change", true);
    for (const char *name :
         {"begin_firing", "end_firing", "night_vision_on", "night_vision_off", "sprint_begin", "sprint_end"})
        Note(player, name, false);
    PlayerNetState &ps = player->client->ps;
    auto frameLog = [](int time) {
        g_noteLog.clear();
        Frame(time);
        std::sort(g_noteLog.begin(), g_noteLog.end());
        return g_noteLog;
    };

    EXPECT_EQ(frameLog(50), (std::vector<std::string>{}));
    ps.weapon = 1;
    ps.weaponstate = WEAPSTATE_FIRING;
    ps.eFlags = 0x40;
    ps.pm_type = MOVE_LAST_STAND_LINKED;
    ps.weapFlags = 0x40;
    ps.sprintState.lastSprintStart = 90;
    EXPECT_EQ(frameLog(100),
              (std::vector<std::string>{"begin_firing", "night_vision_on", "sprint_begin", "weapon_change rifle_mp"}));
    // Nothing changed: nothing is said.
    EXPECT_EQ(frameLog(150), (std::vector<std::string>{}));
    ps.weapon = 0;
    ps.pm_type = MOVE_LAST_STAND_LINKED + 1;
    ps.weapFlags = 0;
    ps.sprintState.lastSprintEnd = 140;
    const std::vector<std::string> ended = frameLog(200);
    ASSERT_EQ(ended.size(), 4u);
    EXPECT_EQ(ended[0], "end_firing");
    EXPECT_EQ(ended[1], "night_vision_off");
    EXPECT_EQ(ended[2], "sprint_end");
    EXPECT_EQ(ended[3].rfind("weapon_change", 0), 0u) << ended[3];
    bg_weaponDefs[1] = savedDef;
}

TEST_F(GameFrameTest, ObjectivesReachThePlayersOfTheirTeamAndSquad)
{
    gentity *axis = GamePlayer(0);
    axis->client->clientState.team = TEAM_AXIS;
    axis->client->clientState.squadID = 0x105;
    gentity *allies = GamePlayer(1);
    allies->client->clientState.team = TEAM_ALLIES;
    gentity *axisOtherSquad = GamePlayer(2);
    axisOtherSquad->client->clientState.team = TEAM_AXIS;
    axisOtherSquad->client->clientState.squadID = 0x206;
    for (gentity *player : {axis, allies, axisOtherSquad})
        for (ObjectiveState &o : player->client->ps.objectives)
            o = ObjectiveState{9, {9, 9, 9}, 9, 9, 9, 9};

    level.objectives[0] = ObjectiveState{1, {1, 2, 3}, 100, 0, 0, 4};          // everybody
    level.objectives[1] = ObjectiveState{1, {0, 0, 0}, 101, TEAM_AXIS, 0, 5};  // axis only
    level.objectives[2] = ObjectiveState{4, {0, 0, 0}, 102, 0, 0x105, 6};      // one squad
    level.objectives[3] = ObjectiveState{0, {5, 5, 5}, 103, 0, 0, 7};          // unused
    Frame(50);

    struct
    {
        const gentity *player;
        int states[4];
    } const expected[] = {
        {axis, {1, 1, 4, 0}},
        {allies, {1, 0, 0, 0}},
        {axisOtherSquad, {1, 1, 0, 0}},
    };
    for (const auto &e : expected)
    {
        const int number = G_EntityNumber(e.player);
        for (int n = 0; n < 4; n++)
            EXPECT_EQ(e.player->client->ps.objectives[n].state, e.states[n]) << number << " objective " << n;
        // A copied record is the whole record; a hidden one only loses its state.
        EXPECT_EQ(e.player->client->ps.objectives[0].entNum, 100) << number;
        EXPECT_EQ(e.player->client->ps.objectives[0].icon, 4) << number;
        ExpectVec3Near(e.player->client->ps.objectives[0].origin, 1, 2, 3, "objective origin", 0.0f);
        EXPECT_EQ(e.player->client->ps.objectives[3].entNum, 9) << number;
    }
    EXPECT_EQ(axis->client->ps.objectives[2].squadId, 0x105);
}

// What the frame reports to the players' scripts is kept in the client
// record: a notification goes out exactly when the remembered value changes.
TEST_F(GameFrameTest, WeaponFiringNightVisionAndSprintChangesAreRemembered)
{
    gentity *player = GamePlayer(0);
    PlayerNetState &ps = player->client->ps;
    GameClient &client = *player->client;
    level.time = 1000;

    ps.weapon = 3;
    ps.weaponstate = WEAPSTATE_FIRING;
    ps.eFlags = 0x40;
    ps.pm_type = MOVE_LAST_STAND_LINKED;
    ps.weapFlags = 0x40;
    ps.sprintState.lastSprintStart = 900;
    ps.sprintState.lastSprintEnd = 800;
    Frame(1050);
    EXPECT_EQ(client.lastReportedWeapon, 3);
    EXPECT_EQ(client.lastReportedFiring, 1);
    EXPECT_EQ(client.lastReportedNightVision, 1);
    EXPECT_EQ(client.lastReportedSprinting, 1);

    struct
    {
        const char *what;
        void (*change)(PlayerNetState &);
        int firing;
    } const firingCases[] = {
        {"not in the firing state", [](PlayerNetState &p) { p.weaponstate = 4; }, 0},
        {"fire flag off", [](PlayerNetState &p) { p.eFlags = 0; }, 0},
        {"movement type above 7", [](PlayerNetState &p) { p.pm_type = MOVE_LAST_STAND_LINKED + 1; }, 0},
        {"all three again", [](PlayerNetState &) {}, 1},
    };
    int time = 1050;
    for (const auto &c : firingCases)
    {
        ps.weaponstate = WEAPSTATE_FIRING;
        ps.eFlags = 0x40;
        ps.pm_type = MOVE_LAST_STAND_LINKED;
        c.change(ps);
        Frame(time += 50);
        EXPECT_EQ(client.lastReportedFiring, c.firing) << c.what;
    }

    ps.weapon = 0;
    ps.weapFlags = 0;
    ps.sprintState.lastSprintEnd = 950;
    Frame(time += 50);
    EXPECT_EQ(client.lastReportedWeapon, 0);
    EXPECT_EQ(client.lastReportedNightVision, 0);
    EXPECT_EQ(client.lastReportedSprinting, 0);
}
}  // namespace
