// Where a sentient is aimed at, what changing an actor's enemy does to its
// goal and last sighting, and how the active goal is derived.
#include "ai/ai_local.h"
#include "tests/ai/ai_test_level.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <iterator>
#include <utility>

#include "game/game.h"
#include "tests/support/error_capture.h"

namespace
{
// Fixture for tests that drive the real actor and sentient functions on global level state. The
// helpers write straight into g_entities and g_clients, so their pointers refer to shared slots,
// and a test that reuses a number overwrites what it built there before. Each test begins from a
// reset level and ends with the actors and the sentient pool emptied, so no state may be expected
// to carry over.
class SentientGoalTest : public ::testing::Test
{
protected:
    void SetUp() override { TestLevel_Reset(); }
    void TearDown() override
    {
        Actor_ResetAll();
        Sentient_ClearPool();
    }

    // Fills the slot of that number and returns it. The bounds are a box 32 units wide and 72 tall
    // that stands on the origin: for z = 10 it spans 10 to 82, so its centre is at 46. Several
    // expected aim points depend on this shape.
    static gentity *Entity(int number, float x, float y, float z)
    {
        gentity *ent = &g_entities[number];
        ent->s.number = number;
        ent->r.inUse = 1;
        const float origin[3] = {x, y, z};
        for (int i = 0; i < 3; i++)
        {
            ent->r.currentOrigin[i] = origin[i];
            // Only the vertical axis is lopsided: nothing lies below the origin and 72 units lie
            // above it, whereas x and y reach 16 units either way.
            ent->r.absmin[i] = origin[i] - (i == 2 ? 0.0f : 16.0f);
            ent->r.absmax[i] = origin[i] + (i == 2 ? 72.0f : 16.0f);
        }
        return ent;
    }
    // An actor whose eye, already worked out this frame, is at the point.
    static Actor *ActorAt(int number, float x, float y, float z, const float *eye)
    {
        gentity *ent = Entity(number, x, y, z);
        Actor *actor = TestActor_Spawn(ent);
        // The stamp matches only the current level.time. A test that moves the clock after
        // spawning can no longer count on the eye given here.
        actor->eyeUpdateTime = level.time;
        std::memcpy(actor->eyePosition, eye, sizeof(actor->eyePosition));
        return actor;
    }
    // The number picks both the entity and the client slot, so it has to be a valid index into
    // g_clients as well as g_entities. The sentient comes from the pool that TearDown clears.
    static Sentient *PlayerAt(int number, float x, float y, float z, float viewHeight)
    {
        gentity *ent = Entity(number, x, y, z);
        ent->client = &g_clients[number];
        // The origin is stored a second time in the player state because G_PlayerEyePosition is
        // handed only that. If the two differed, the eye would no longer belong to the entity's
        // position.
        ent->client->ps.origin[0] = x;
        ent->client->ps.origin[1] = y;
        ent->client->ps.origin[2] = z;
        ent->client->ps.viewHeightCurrent = viewHeight;
        Sentient *sentient = Sentient_Alloc();
        // The link is made in both directions: the tests go from sentient to entity, while an
        // enemy is held as an entity and its sentient has to be found from there.
        sentient->ent = ent;
        ent->sentient = sentient;
        return sentient;
    }
    // These are non-fatal checks, so one wrong component still lets the other two be reported.
    static void ExpectVec(const float *v, float x, float y, float z)
    {
        EXPECT_FLOAT_EQ(v[0], x);
        EXPECT_FLOAT_EQ(v[1], y);
        EXPECT_FLOAT_EQ(v[2], z);
    }
};

TEST_F(SentientGoalTest, ActorsAreAimedAtTheirEyeAndPlayersAtSevenTenthsOfTheirViewHeight)
{
    const float eye[3] = {101.0f, 2.0f, 60.0f};
    Actor *actor = ActorAt(70, 100.0f, 0.0f, 0.0f, eye);
    Sentient *player = PlayerAt(1, -50.0f, 10.0f, 8.0f, 60.0f);
    float point[3];

    Sentient_GetTargetPoint(actor->sentient, point);
    ExpectVec(point, 101.0f, 2.0f, 60.0f);
    Sentient_GetTargetPoint(player, point);
    // Seven tenths of the view height of 60 is 42, added to the player's z of 8, which gives 50.
    ExpectVec(point, -50.0f, 10.0f, 8.0f + 42.0f);

    // The shoot-at point is the eye of either kind.
    Sentient_GetShootAtPosition(actor->sentient, point);
    ExpectVec(point, 101.0f, 2.0f, 60.0f);
    float playerEye[3];
    // The expected eye is asked of the game function instead of being written as numbers, so this
    // test pins only that both ways agree.
    G_PlayerEyePosition(&player->ent->client->ps, playerEye);
    Sentient_GetShootAtPosition(player, point);
    ExpectVec(point, playerEye[0], playerEye[1], playerEye[2]);

    // An eye inside the bounds (and their margin) is kept; one far outside
    // comes back to the origin raised to the clamped height.
    Sentient_GetClampedEyePosition(actor->sentient, point);
    ExpectVec(point, 101.0f, 2.0f, 60.0f);
    // The bounds end at x = 116, so 200 lies 84 units outside. The whole eye is then given up, not
    // just its x: y goes from 2 to 0 and z from 60 to 56.
    actor->eyePosition[0] = 200.0f;
    Sentient_GetClampedEyePosition(actor->sentient, point);
    ExpectVec(point, 100.0f, 0.0f, 56.0f);
    Sentient_GetClampedEyePosition(player, point);
    ExpectVec(point, playerEye[0], playerEye[1], playerEye[2]);
}

TEST_F(SentientGoalTest, APathEndingOnTheClaimedNodeIsDroppedAndOneBesideItKept)
{
    const float eye[3] = {0.0f, 0.0f, 64.0f};
    Actor *actor = ActorAt(70, 0.0f, 0.0f, 0.0f, eye);
    pathnode node{};
    node.origin[0] = 300.0f;
    node.origin[2] = 10.0f;
    actor->sentient->node = &node;
    struct Case
    {
        // The end point of the path; the node stands at (300, 0, 10). An offset of (1, 1) is about
        // 1.41 units long and still counts as on the node, while 2.5 does not. Upwards, 89 is 79
        // above the node and dropped, 91 is 81 above and kept.
        float x, y, z;
        bool dropped;
    } cases[] = {
        {300.0f, 0.0f, 10.0f, true},
        {301.0f, 1.0f, 89.0f, true},  // 2 units across, 79 up
        {300.0f, 2.5f, 10.0f, false},
        {300.0f, 0.0f, 91.0f, false},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.y);
        SCOPED_TRACE(c.z);
        // The record is rebuilt for each row because the row before may have dropped its path.
        Path_InitRecord(&actor->path);
        PathPoint &end = actor->path.points[0];
        end.origin[0] = c.x;
        end.origin[1] = c.y;
        end.origin[2] = c.z;
        // With a single point, points[0] is also the end of the path, which is the point compared
        // with the node.
        actor->path.pointCount = actor->path.totalPointCount = 1;
        Sentient_DropPathToClaimedNode(actor->sentient);
        EXPECT_EQ(Actor_HasPath(actor), !c.dropped);
    }
    // Without a claimed node nothing is dropped.
    actor->sentient->node = nullptr;
    actor->path.points[0].origin[1] = 0.0f;
    Sentient_DropPathToClaimedNode(actor->sentient);
    EXPECT_TRUE(Actor_HasPath(actor));
}

TEST_F(SentientGoalTest, TheActiveGoalComesFromTheEnemyTheGoalEntityOrTheScriptGoal)
{
    const float eye[3] = {0.0f, 0.0f, 64.0f};
    Actor *actor = ActorAt(70, 0.0f, 0.0f, 0.0f, eye);
    Sentient *enemy = PlayerAt(1, 500.0f, 0.0f, 0.0f, 60.0f);
    gentity *target = Entity(40, 7.0f, 8.0f, 9.0f);
    pathnode scriptNode{};
    actor->scriptGoal.pos[0] = 1.0f;
    actor->scriptGoal.pos[1] = 2.0f;
    actor->scriptGoal.pos[2] = 3.0f;
    actor->scriptGoal.node = &scriptNode;
    actor->scriptGoal.radius = 2.0f;   // raised to 4
    actor->scriptGoal.height = 30.0f;  // raised to 80

    Actor_UpdateGoal(actor);
    EXPECT_EQ(actor->goalType, AI_GOAL_SCRIPT);
    ExpectVec(actor->goal.pos, 1.0f, 2.0f, 3.0f);
    EXPECT_EQ(actor->goal.node, &scriptNode);
    EXPECT_FLOAT_EQ(actor->goal.radius, 4.0f);
    EXPECT_FLOAT_EQ(actor->goal.height, 80.0f);

    // A goal entity takes precedence over the script goal for the position and clears the node,
    // but radius and height still come from scriptGoal. Both are now above their minimums of 4 and
    // 80, so they pass through unchanged.
    EntHandle_Set(&actor->goalEntity, target);
    actor->scriptGoal.radius = 200.0f;
    actor->scriptGoal.height = 120.0f;
    Actor_UpdateGoal(actor);
    EXPECT_EQ(actor->goalType, AI_GOAL_ENTITY);
    ExpectVec(actor->goal.pos, 7.0f, 8.0f, 9.0f);
    EXPECT_EQ(actor->goal.node, nullptr);
    EXPECT_FLOAT_EQ(actor->goal.radius, 200.0f);
    EXPECT_FLOAT_EQ(actor->goal.height, 120.0f);

    // Following the enemy: its last known position, the fight distance as
    // radius (at least 4), and the height it had.
    EntHandle_Set(&actor->sentient->enemy, enemy->ent);
    SentientInfo *info = Actor_SentientInfo(actor, enemy);
    info->lastKnownPos[0] = 450.0f;
    info->lastKnownPos[1] = -20.0f;
    info->lastKnownPos[2] = 4.0f;
    // The goal entity is still set at this point, so the checks below also show that the enemy
    // goal wins over it.
    actor->goalIsEnemy = 1;
    // A marker value below the minimum of 80. Finding 33 afterwards shows that following the enemy
    // neither writes the height nor raises it.
    actor->goal.height = 33.0f;
    for (const float fightDist : {1.0f, 300.0f})
    {
        actor->pathenemyfightdist = fightDist;
        Actor_UpdateGoal(actor);
        EXPECT_EQ(actor->goalType, AI_GOAL_ENEMY);
        ExpectVec(actor->goal.pos, 450.0f, -20.0f, 4.0f);
        EXPECT_FLOAT_EQ(actor->goal.radius, fightDist < 4.0f ? 4.0f : fightDist);
        EXPECT_FLOAT_EQ(actor->goal.height, 33.0f);
    }

    // A pending arrival notify survives a goal that stays and ends when it moves.
    actor->goalIsEnemy = 0;
    EntHandle_Set(&actor->goalEntity, nullptr);
    // This call settles the goal on the script position first. The flag is set only afterwards,
    // since the move from the enemy's position to x = 1 would itself end a pending notify.
    Actor_UpdateGoal(actor);
    actor->arrivalNotifyPending = 1;
    Actor_UpdateGoal(actor);
    EXPECT_EQ(actor->arrivalNotifyPending, 1);
    // Moving the script goal from x = 1 to 90 makes the next update produce a different position,
    // and that ends the notify.
    actor->scriptGoal.pos[0] = 90.0f;
    Actor_UpdateGoal(actor);
    EXPECT_EQ(actor->arrivalNotifyPending, 0);
}

TEST_F(SentientGoalTest, ANewEnemyEndsTheEnemyGoalTheReacquireListAndSetsTheLastSighting)
{
    const float eye[3] = {0.0f, 0.0f, 64.0f};
    struct Case
    {
        bool coveringFire;
        bool seenNow;
        bool withEnemy;
        bool valid;
    } cases[] = {
        {true, false, true, true},    // covering fire: the new enemy's eye
        {false, false, true, false},  // not seen this frame: no sighting
        {false, true, true, true},    // seen this frame: refreshed from its eye
        {true, false, false, false},  // no enemy: no sighting
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.coveringFire);
        SCOPED_TRACE(c.seenNow);
        SCOPED_TRACE(c.withEnemy);
        // The fixture's own steps are run by hand so that every row gets a fresh level. The
        // framework calls them around the test as well, so both must tolerate being run twice in a
        // row.
        SetUp();
        Actor *actor = ActorAt(70, 0.0f, 0.0f, 0.0f, eye);
        Sentient *first = PlayerAt(1, 500.0f, 0.0f, 0.0f, 60.0f);
        Sentient *second = PlayerAt(2, -300.0f, 40.0f, 16.0f, 50.0f);
        // The first enemy is set before the fields below are filled, so the later call is a real
        // change of enemy and these values are what it has to undo.
        Sentient_SetEnemy(actor->sentient, first->ent, 0);
        // A recognisable script position: finding 12 in the active goal afterwards proves that the
        // goal was derived again and not merely relabelled.
        actor->scriptGoal.pos[0] = 12.0f;
        actor->goalIsEnemy = 1;
        actor->goalType = AI_GOAL_ENEMY;
        actor->reacquireNodeCount = 3;
        actor->reacquireListWord = 5;
        // Starts as valid, so the rows that expect no sighting show that the switch clears the
        // flag.
        actor->lastenemysightposvalid = 1;
        actor->providecoveringfire = c.coveringFire;
        if (c.seenNow)
        {
            // The record belongs to the pair of this actor and the second player. It has to be
            // filled before the switch, because the switch is what consults it.
            SentientInfo *info = Actor_SentientInfo(actor, second);
            info->visible = 1;
            info->lastVisibleTime = level.time;
        }

        Sentient_SetEnemy(actor->sentient, c.withEnemy ? second->ent : nullptr, 0);
        EXPECT_EQ(actor->goalIsEnemy, 0);
        EXPECT_EQ(actor->goalType, AI_GOAL_SCRIPT);
        EXPECT_FLOAT_EQ(actor->goal.pos[0], 12.0f);
        EXPECT_EQ(actor->reacquireNodeCount, 0);
        EXPECT_EQ(actor->reacquireListWord, 0);
        EXPECT_EQ(actor->lastenemysightposvalid, c.valid ? 1 : 0);
        if (c.valid)
        {
            float secondEye[3];
            // The sighting has to be the second player's eye. The two players differ in position
            // and view height, so one left over from the first would be noticed.
            G_PlayerEyePosition(&second->ent->client->ps, secondEye);
            ExpectVec(actor->lastenemysightpos, secondEye[0], secondEye[1], secondEye[2]);
        }
        // The entity state carries the enemy's entity number, here 2 for the second player, and
        // ENTITYNUM_NONE_GROUND when there is no enemy.
        EXPECT_EQ(actor->ent->s.otherEntityNum, c.withEnemy ? 2 : ENTITYNUM_NONE_GROUND);
        TearDown();
    }
}
TEST_F(SentientGoalTest, TheOrientModesFaceTheEnemyTheClaimedNodeOrTheMotion)
{
    const float eye[3] = {0.0f, 0.0f, 64.0f};
    Actor *actor = ActorAt(70, 0.0f, 0.0f, 0.0f, eye);
    // The yaws in this test are all distinct, so a result names its source: 10 is the body, 30 the
    // node, 200 the preset, 0 or 45 the enemy.
    actor->ent->r.currentAngles[1] = 10.0f;
    Sentient *enemy = PlayerAt(1, 300.0f, 0.0f, 0.0f, 60.0f);
    pathnode node{};
    node.angles = 30.0f;
    node.spawnflags = PNF_ANGLESVALID;
    node.origin[0] = 10.0f;  // within 15 units
    // Runs one update in the given mode from a clean request and returns the yaw. The preset of
    // 200 serves as a marker: getting it back means the mode left the yaw alone. The body yaw has
    // to follow the yaw in each mode tried.
    const auto yawAfter = [&](int mode) {
        actor->codeOrient = AIOrient{};
        actor->codeOrient.mode = mode;
        actor->codeOrient.yaw = actor->codeOrient.bodyYaw = 200.0f;
        Actor_UpdateOrient(actor);
        EXPECT_FLOAT_EQ(actor->codeOrient.bodyYaw, actor->codeOrient.yaw);
        return actor->codeOrient.yaw;
    };

    // Without an enemy: the claimed node's yaw when standing on it.
    actor->sentient->node = &node;
    EXPECT_FLOAT_EQ(yawAfter(AI_ORIENT_ENEMY), 30.0f);
    // One unit beyond the limit of 15, so the actor no longer counts as standing on the node.
    node.origin[0] = 16.0f;
    EXPECT_FLOAT_EQ(yawAfter(AI_ORIENT_ENEMY), 200.0f);
    EXPECT_FLOAT_EQ(yawAfter(AI_ORIENT_GOAL), 30.0f);  // the goal mode faces it from anywhere
    // Without PNF_ANGLESVALID the node's angle is not used, even though it still holds 30.
    node.spawnflags = 0;
    EXPECT_FLOAT_EQ(yawAfter(AI_ORIENT_GOAL), 200.0f);

    // With one: where it was last known, else where it is.
    EntHandle_Set(&actor->sentient->enemy, enemy->ent);
    // No last known time has been recorded yet, so the enemy's real position at (300, 0) is faced,
    // which is yaw 0.
    EXPECT_NEAR(yawAfter(AI_ORIENT_ENEMY), 0.0f, 0.01f);
    SentientInfo *info = Actor_SentientInfo(actor, enemy);
    info->lastKnownTime = level.time;
    // Seen from the origin, (100, 100) lies at 45 degrees, so this result cannot be confused with
    // the yaw of 0 towards the enemy itself.
    info->lastKnownPos[0] = info->lastKnownPos[1] = 100.0f;
    EXPECT_NEAR(yawAfter(AI_ORIENT_ENEMY), 45.0f, 0.01f);
    EXPECT_FLOAT_EQ(yawAfter(AI_ORIENT_DONT_CHANGE), 200.0f);

    // Motion: the sum of the travel samples, or the body's yaw without any.
    Path_InitRecord(&actor->path);
    actor->path.pointCount = actor->path.totalPointCount = 1;
    actor->path.lookaheadDist = 500.0f;
    actor->moveMode = 1;
    actor->movemode = AI_MOVEMODE_RUN;
    // With the ring empty there is no direction of travel, so the result is the body's yaw of 10.
    Actor_ClearVelocityRing(actor);
    EXPECT_FLOAT_EQ(yawAfter(AI_ORIENT_MOTION), 10.0f);
    // A lone sample pointing along +y gives yaw 90. It sits in a slot other than the first to show
    // that older samples count too.
    actor->velocityRing[3][1] = 2.0f;
    EXPECT_NEAR(yawAfter(AI_ORIENT_MOTION), 90.0f, 0.01f);
    // Stopping while already facing the way it went: the body stays.
    actor->movemode = AI_MOVEMODE_STOP;
    actor->ent->r.currentAngles[1] = 85.0f;
    actor->codeOrient.mode = AI_ORIENT_MOTION;
    // Set by hand because yawAfter would preset 200. The travel direction is 90, the request 88
    // and the body 85; the result of 85 shows that the body's own yaw is taken when it is already
    // this close.
    actor->codeOrient.yaw = actor->codeOrient.bodyYaw = 88.0f;
    Actor_UpdateOrient(actor);
    EXPECT_FLOAT_EQ(actor->codeOrient.yaw, 85.0f);

    // A script request takes the place of the code's.
    actor->scriptOrient.mode = AI_ORIENT_GOAL;
    node.spawnflags = PNF_ANGLESVALID;
    // A marker to show that the code's request is left untouched while the script's is being
    // worked out.
    actor->codeOrient.yaw = 5.0f;
    Actor_UpdateOrient(actor);
    EXPECT_FLOAT_EQ(actor->scriptOrient.yaw, 30.0f);
    EXPECT_FLOAT_EQ(actor->codeOrient.yaw, 5.0f);
}

// The ring is used as ten slots. When a new half second begins, the older samples shrink: the one
// two back by 8/9 and the one five back by 5/6, which fits (10 - k) / (11 - k) for a sample k
// back, counted from the slot that was current.
TEST_F(SentientGoalTest, TheVelocityRingAddsWithinHalfSecondsAndAgesItsSamplesAtEach)
{
    const float eye[3] = {0.0f, 0.0f, 64.0f};
    Actor *actor = ActorAt(70, 0.0f, 0.0f, 0.0f, eye);
    Actor_ClearVelocityRing(actor);
    const float east[2] = {1.0f, 0.0f}, north[2] = {0.0f, 2.0f};
    level.time = 10050;
    Actor_UpdateVelocityRing(actor, east);
    // Both calls fall in the half second that starts at 10000, so the second adds to the same
    // slot: 1 + 1 = 2.
    Actor_UpdateVelocityRing(actor, east);
    EXPECT_EQ(actor->velocityRingIndex, 0);
    EXPECT_FLOAT_EQ(actor->velocityRing[0][0], 2.0f);
    level.time = 10500;
    // Planted by hand between the updates, so that the step at 10500 has an older sample to age: 6
    // * 5 / 6 = 5.
    actor->velocityRing[5][0] = 6.0f;
    Actor_UpdateVelocityRing(actor, north);
    EXPECT_EQ(actor->velocityRingIndex, 1);
    EXPECT_FLOAT_EQ(actor->velocityRing[1][1], 2.0f);
    EXPECT_FLOAT_EQ(actor->velocityRing[0][0], 2.0f);  // the current sample is not aged
    EXPECT_FLOAT_EQ(actor->velocityRing[5][0], 5.0f);  // five back: 6 aged by 5/6
    // Two back (slot 8) was on the line of the previous sample (slot 9,
    // zero): it takes the current sample, then ages by 8/9.
    EXPECT_FLOAT_EQ(actor->velocityRing[8][0], 2.0f * 8.0f / 9.0f);
}

TEST_F(SentientGoalTest, BlendingTheBodyOutKeepsTheFractionReached)
{
    const float eye[3] = {0.0f, 0.0f, 64.0f};
    Actor *actor = ActorAt(70, 0.0f, 0.0f, 0.0f, eye);
    // A reference, so the checks below read what each call has written into the actor.
    FadeState &fade = actor->bodyBlend;
    Actor_BeginBodyBlendOut(actor, 500);
    EXPECT_EQ(fade.duration, 0);  // nothing runs: nothing to blend out
    fade.active = 1;
    fade.duration = 1000;
    fade.startTime = level.time - 250;  // a quarter in
    Actor_BeginBodyBlendOut(actor, 500);
    // The sign of the duration carries the direction: positive blends in, negative blends out.
    EXPECT_EQ(fade.duration, -500);
    EXPECT_EQ(fade.startTime, level.time - 125);
    fade.duration = 0;  // fully in
    // An active blend with a duration of 0 counts as complete, so blending out starts at the
    // current time with no offset.
    Actor_BeginBodyBlendOut(actor, 500);
    EXPECT_EQ(fade.startTime, level.time);
    EXPECT_EQ(fade.duration, -500);
}
TEST_F(SentientGoalTest, TheClaimedNodeIsKeptByItsFlagsOrByStandingOnIt)
{
    const float eye[3] = {0.0f, 0.0f, 64.0f};
    Actor *actor = ActorAt(70, 0.0f, 0.0f, 0.0f, eye);
    pathnode node{};
    actor->sentient->node = &node;
    const struct
    {
        // keep holds the node wherever the actor and the goal are. keepInGoal holds it only while
        // the node lies inside the goal, and the flag is cleared once it does not.
        uint8_t keep, keepInGoal;
        bool nodeInGoal;
        float dxy, dz;
        // acceptable is the answer from the flags alone. keeps is also true when the actor stands
        // on the node, so the two differ in the rows at 15 across and 80 up.
        bool acceptable, keeps, inGoalFlagAfter;
    } rows[] = {
        {1, 0, false, 500.0f, 0.0f, true, true, false},   {0, 1, true, 500.0f, 0.0f, true, true, true},
        {0, 1, false, 500.0f, 0.0f, false, false, false},  // the flag goes
        {0, 1, false, 15.0f, 80.0f, false, true, false},   // standing on it still keeps it
        {0, 0, false, 15.0f, 80.0f, false, true, false},  {0, 0, false, 15.5f, 0.0f, false, false, false},
        {0, 0, false, 0.0f, 80.5f, false, false, false},
    };
    for (const auto &row : rows)
    {
        SCOPED_TRACE(testing::Message() << "dxy " << row.dxy << " dz " << row.dz << " keep " << int(row.keep)
                                        << " in goal " << int(row.keepInGoal));
        // The actor stays at the origin, so the node's coordinates are also its distances from the
        // actor.
        node.origin[0] = row.dxy;
        node.origin[2] = row.dz;
        // The goal is put either exactly on the node or far from it: for a node at 500, a goal at
        // 1000 is 500 away with a radius of only 4. Its z follows the node, so height never
        // decides.
        actor->goal.pos[0] = row.nodeInGoal ? row.dxy : 1000.0f;
        actor->goal.pos[2] = row.dz;
        actor->goal.radius = 4.0f;
        actor->goal.height = 80.0f;
        actor->keepclaimednode = row.keep;
        actor->keepclaimednodeingoal = row.keepInGoal;
        EXPECT_EQ(Actor_KeepsClaimedNode(actor), row.keeps);
        EXPECT_EQ(actor->keepclaimednodeingoal != 0, row.inGoalFlagAfter);
        // Actor_KeepsClaimedNode may just have cleared the flag. Without restoring it, the next
        // check would run on a different input than the row describes.
        actor->keepclaimednodeingoal = row.keepInGoal;
        EXPECT_EQ(Actor_GoalNodeAcceptable(actor), row.acceptable);
        // Both limits are inclusive: 15 across and 80 up still count, 15.5 or 80.5 do not.
        EXPECT_EQ(Actor_AtClaimedNode(actor), row.dxy <= 15.0f && row.dz <= 80.0f);
    }
    node.origin[0] = 30.0f;
    node.origin[2] = 0.0f;
    // The distance given is inclusive too: a node 30 away is near for 30 but not for 29.5.
    EXPECT_TRUE(Actor_NearClaimedNode(actor, 30.0f));
    EXPECT_FALSE(Actor_NearClaimedNode(actor, 29.5f));
    actor->sentient->node = nullptr;
    // Without a claimed node the answer is false, however large the distance.
    EXPECT_FALSE(Actor_NearClaimedNode(actor, 1000.0f));
}

TEST_F(SentientGoalTest, TheGoalDiffersFromTheScriptGoalByTypeEntityPositionOrRadius)
{
    const float eye[3] = {0.0f, 0.0f, 64.0f};
    Actor *actor = ActorAt(70, 0.0f, 0.0f, 0.0f, eye);
    gentity *target = Entity(71, 300.0f, 0.0f, 0.0f);
    // Each entry alters one thing only, so each is shown to be enough by itself. std::function is
    // used because one of the lambdas captures the target and so cannot become a plain function
    // pointer.
    const std::function<void(Actor *)> changes[] = {
        [](Actor *a) { a->goalType = AI_GOAL_ENTITY; },
        [target](Actor *a) { EntHandle_Set(&a->goalEntity, target); },
        [](Actor *a) { a->goal.pos[2] += 1.0f; },
        [](Actor *a) { a->goal.radius += 1.0f; },
    };
    // Makes the active goal an exact copy of the script goal. It runs before every change, as
    // otherwise an earlier difference would still be there and hide a change that goes unnoticed.
    const auto reset = [actor]() {
        actor->scriptGoal.pos[0] = 10.0f;
        actor->scriptGoal.radius = 64.0f;
        actor->scriptGoal.height = 80.0f;
        actor->goal = actor->scriptGoal;
        actor->goalType = AI_GOAL_SCRIPT;
        EntHandle_Set(&actor->goalEntity, nullptr);
    };
    reset();
    EXPECT_FALSE(Actor_ScriptGoalDiffers(actor));
    actor->goal.height = 200.0f;  // the height is not compared
    EXPECT_FALSE(Actor_ScriptGoalDiffers(actor));
    for (size_t i = 0; i < std::size(changes); i++)
    {
        SCOPED_TRACE(i);
        reset();
        changes[i](actor);
        EXPECT_TRUE(Actor_ScriptGoalDiffers(actor));
    }
}

TEST_F(SentientGoalTest, TheEnemyIsReadAsEntitySentientOriginAndAimPoint)
{
    const float eye[3] = {0.0f, 0.0f, 64.0f};
    Actor *actor = ActorAt(70, 0.0f, 0.0f, 0.0f, eye);
    float aim[3];
    // With no enemy the pointer getters return null and the aim point reports false, so callers
    // have to check before they use the result.
    EXPECT_EQ(Actor_GetEnemyEntity(actor), nullptr);
    EXPECT_EQ(Actor_GetEnemySentient(actor), nullptr);
    EXPECT_EQ(Actor_GetEnemyOrigin(actor), nullptr);
    EXPECT_FALSE(Actor_GetEnemyAimPoint(actor, aim));

    const float enemyEye[3] = {200.0f, 5.0f, 58.0f};
    Actor *enemy = ActorAt(72, 200.0f, 0.0f, 0.0f, enemyEye);
    EntHandle_Set(&actor->sentient->enemy, enemy->ent);
    EXPECT_EQ(Actor_GetEnemyEntity(actor), enemy->ent);
    EXPECT_EQ(Actor_GetEnemySentient(actor), enemy->sentient);
    // This compares addresses: the getter hands out the entity's own origin, not a copy, so what a
    // caller reads through it moves with the entity.
    EXPECT_EQ(Actor_GetEnemyOrigin(actor), enemy->ent->r.currentOrigin);
    // Fatal on failure, because aim would otherwise be read without having been filled.
    ASSERT_TRUE(Actor_GetEnemyAimPoint(actor, aim));
    ExpectVec(aim, 200.0f, 5.0f, 58.0f);

    // An entity without a sentient is aimed at the centre of its bounds.
    gentity *crate = Entity(73, -40.0f, 8.0f, 10.0f);
    EntHandle_Set(&actor->sentient->enemy, crate);
    EXPECT_EQ(Actor_GetEnemySentient(actor), nullptr);
    ASSERT_TRUE(Actor_GetEnemyAimPoint(actor, aim));
    // The bounds run from 10 to 82 in z, so the centre is 36 above the origin.
    ExpectVec(aim, -40.0f, 8.0f, 10.0f + 36.0f);
}

TEST_F(SentientGoalTest, NearTheGoalWithTheEnemyKnownUsesTheSmallerOfTheRadiusAnd64)
{
    // Late enough that 10000 ms earlier is still 40000, well clear of 0, the value that stands for
    // never known.
    level.time = 50000;
    const float eye[3] = {0.0f, 0.0f, 64.0f};
    Actor *actor = ActorAt(70, 0.0f, 0.0f, 0.0f, eye);
    Actor *enemy = ActorAt(72, 0.0f, 0.0f, 0.0f, eye);
    EXPECT_FALSE(Actor_NearGoalWithEnemyKnown(actor));  // no enemy
    EntHandle_Set(&actor->sentient->enemy, enemy->ent);
    SentientInfo *info = Actor_SentientInfo(actor, enemy->sentient);
    const struct
    {
        // dx and dz place the enemy; the actor stays where it is. With a radius of 100 the limit
        // is 64, so 64 is near and 64.5 is not. With a radius of 30 the limit is 30. The height
        // limit of 80 is inclusive.
        float radius, dx, dz;
        // Knowledge counts while it is less than 10000 ms old: 9999 passes and 10000 does not.
        int knownAgo;  // -1: never known
        bool near;
    } rows[] = {
        {100.0f, 64.0f, 0.0f, 0, true},   {100.0f, 64.5f, 0.0f, 0, false},    {30.0f, 30.0f, 0.0f, 0, true},
        {30.0f, 30.5f, 0.0f, 0, false},   {100.0f, 0.0f, 80.0f, 0, true},     {100.0f, 0.0f, 80.5f, 0, false},
        {100.0f, 0.0f, 0.0f, 9999, true}, {100.0f, 0.0f, 0.0f, 10000, false}, {100.0f, 0.0f, 0.0f, -1, false},
    };
    for (const auto &row : rows)
    {
        SCOPED_TRACE(testing::Message() << "radius " << row.radius << " dx " << row.dx << " dz " << row.dz << " known "
                                        << row.knownAgo);
        actor->goal.radius = row.radius;
        enemy->ent->r.currentOrigin[0] = row.dx;
        enemy->ent->r.currentOrigin[2] = row.dz;
        info->lastKnownTime = row.knownAgo < 0 ? 0 : level.time - row.knownAgo;
        EXPECT_EQ(Actor_NearGoalWithEnemyKnown(actor), row.near);
    }
    // An enemy without a sentient needs no knowledge.
    gentity *crate = Entity(73, 10.0f, 0.0f, 0.0f);
    EntHandle_Set(&actor->sentient->enemy, crate);
    EXPECT_TRUE(Actor_NearGoalWithEnemyKnown(actor));
}

TEST_F(SentientGoalTest, ATellerPassesOnOnlyNewerKnowledgeToTheTypesItTalksTo)
{
    const float eye[3] = {0.0f, 0.0f, 64.0f};
    Actor *actor = ActorAt(70, 0.0f, 0.0f, 0.0f, eye);
    Actor *teller = ActorAt(71, 50.0f, 0.0f, 0.0f, eye);
    Sentient *known = PlayerAt(1, 500.0f, 0.0f, 0.0f, 60.0f);
    // Each actor keeps its own record of a sentient, so these are two separate records about the
    // same player.
    SentientInfo *theirs = Actor_SentientInfo(teller, known);
    SentientInfo *mine = Actor_SentientInfo(actor, known);
    // Puts both records back to a known state. The listener's is wiped and given its own times,
    // which show afterwards whether it was replaced or left alone.
    const auto prepare = [&](uint32_t talk, int theirTime) {
        teller->talkToSpecies = talk;
        theirs->lastKnownTime = theirTime;
        theirs->lastKnownPos[0] = 480.0f;
        theirs->lastKnownNode = nullptr;
        *mine = SentientInfo{};
        mine->lastKnownTime = 9000;
        mine->lastAttackTime = 8000;
        mine->unattackableUntil = 12000;
    };
    // talkToSpecies is a mask with one bit per actor type, so the teller reaches the listener only
    // if this bit is set.
    const uint32_t actorType = 1u << actor->type;

    prepare(actorType, 9500);
    EXPECT_TRUE(Actor_CopySentientInfo(actor, teller, known));
    EXPECT_EQ(mine->lastKnownTime, 9500);
    EXPECT_FLOAT_EQ(mine->lastKnownPos[0], 480.0f);
    // The listener's earlier 8000 and 12000 do not survive the copy; they are not merged with the
    // new knowledge.
    EXPECT_EQ(mine->lastAttackTime, 0);
    EXPECT_EQ(mine->unattackableUntil, 0);

    // Not newer, or a type the teller does not talk to.
    const std::pair<uint32_t, int> refused[] = {{actorType, 9000}, {~actorType, 9500}};
    // Equal times are refused, since 9000 is not newer than 9000. In the second case 9500 is
    // newer, but every bit except the listener's type is set.
    for (const auto &[talk, time] : refused)
    {
        prepare(talk, time);
        EXPECT_FALSE(Actor_CopySentientInfo(actor, teller, known));
        EXPECT_EQ(mine->lastKnownTime, 9000);
        EXPECT_EQ(mine->lastAttackTime, 8000);
    }
}

TEST_F(SentientGoalTest, TheActorsOfATeamComeInPoolOrder)
{
    const float eye[3] = {0.0f, 0.0f, 64.0f};
    Actor *first = ActorAt(70, 0.0f, 0.0f, 0.0f, eye);
    Actor *second = ActorAt(71, 0.0f, 0.0f, 0.0f, eye);
    Actor *third = ActorAt(72, 0.0f, 0.0f, 0.0f, eye);
    first->sentient->aiteam = AI_TEAM_AXIS;
    second->sentient->aiteam = AI_TEAM_ALLIES;
    third->sentient->aiteam = AI_TEAM_AXIS;
    // The order below rests on the slots: the actors were spawned one after another into an empty
    // pool, so they lie next to each other.
    EXPECT_EQ(Actor_PoolIndex(second), Actor_PoolIndex(first) + 1);

    // Teams are passed as a mask of bits, which lets one search cover several teams at once.
    const uint32_t axis = 1u << AI_TEAM_AXIS;
    EXPECT_EQ(Actor_FirstInTeam(axis), first);
    // The search goes on after the actor given, skips the second because of its team, and ends
    // with null after the last match.
    EXPECT_EQ(Actor_NextInTeam(first, axis), third);
    EXPECT_EQ(Actor_NextInTeam(third, axis), nullptr);
    EXPECT_EQ(Actor_FirstInTeam(1u << AI_TEAM_ALLIES), second);
    // With both teams in the mask the second actor is no longer skipped.
    EXPECT_EQ(Actor_NextInTeam(first, axis | (1u << AI_TEAM_ALLIES)), second);
    EXPECT_EQ(Actor_FirstInTeam(1u << AI_TEAM_FREE), nullptr);
}

TEST_F(SentientGoalTest, SmallRecordHelpersOfSightStatesPathsAndGoals)
{
    const float eye[3] = {0.0f, 0.0f, 64.0f};
    Actor *actor = ActorAt(70, 0.0f, 0.0f, 0.0f, eye);

    // A sight record: the set time moves only while the flag is set.
    SentientInfo info{};
    level.time = 100;
    AI_SetTimedFlag(&info, true);
    EXPECT_EQ(info.visible, 1);
    EXPECT_EQ(info.lastSightCheckTime, 100);
    EXPECT_EQ(info.lastVisibleTime, 100);
    level.time = 200;
    AI_SetTimedFlag(&info, false);
    EXPECT_EQ(info.visible, 0);
    // The check time is stamped on every call, whatever the flag, so the time of the last look and
    // the time last seen can drift apart.
    EXPECT_EQ(info.lastSightCheckTime, 200);
    EXPECT_EQ(info.lastVisibleTime, 100);

    // Scripted or negotiating: anywhere up to the top of the simulated stack.
    const struct
    {
        int states[2];
        // An index, not a count, so the state at that index is included. In the third row
        // AIS_SCRIPTED lies above the top and is ignored, although it is still in the array.
        int top;
        bool expected;
    } stacks[] = {
        {{AIS_EXPOSED, AIS_SCRIPTED}, 1, true},
        {{AIS_NEGOTIATION, AIS_EXPOSED}, 0, true},
        {{AIS_EXPOSED, AIS_SCRIPTED}, 0, false},
        {{AIS_EXPOSED, AIS_EXPOSED}, 1, false},
    };
    for (const auto &stack : stacks)
    {
        actor->eSimulatedState[0] = stack.states[0];
        actor->eSimulatedState[1] = stack.states[1];
        actor->simulatedStateLevel = stack.top;
        EXPECT_EQ(Actor_IsScriptedOrNegotiating(actor), stack.expected) << stack.states[0] << " " << stack.states[1];
    }

    // A path is done without points or once its trim has finished; a reset
    // clears the record and the avoid time.
    EXPECT_TRUE(Actor_PathDone(actor));
    actor->path.pointCount = 2;
    EXPECT_FALSE(Actor_PathDone(actor));
    actor->pathTrimDone = 1;
    EXPECT_TRUE(Actor_PathDone(actor));
    // Both values are made non-default first, so that the reset has something to undo.
    actor->avoidUntil = level.time + 1000;
    actor->path.sideStepEntNum = 5;
    Actor_ResetPath(actor);
    EXPECT_EQ(actor->path.pointCount, 0);
    EXPECT_EQ(actor->path.sideStepEntNum, ENTITYNUM_NONE);
    EXPECT_EQ(actor->avoidUntil, 0);

    // Copying a goal's limits keeps the position.
    pathnode node{};
    // The values follow the member order of AIGoal: position, angles, radius, height, node,
    // volume. Reordering the struct would change what these lists mean.
    AIGoal from{{1.0f, 2.0f, 3.0f}, {0.0f, 90.0f, 0.0f}, 48.0f, 96.0f, &node, actor->ent};
    AIGoal to{{7.0f, 8.0f, 9.0f}, {}, 4.0f, 80.0f, nullptr, nullptr};
    AIGoal_CopyLimits(&to, &from);
    ExpectVec(to.pos, 7.0f, 8.0f, 9.0f);
    EXPECT_FLOAT_EQ(to.angles[1], 90.0f);
    EXPECT_FLOAT_EQ(to.radius, 48.0f);
    EXPECT_FLOAT_EQ(to.height, 96.0f);
    EXPECT_EQ(to.node, &node);
    EXPECT_EQ(to.volume, actor->ent);
}

TEST_F(SentientGoalTest, ABlockerWithASentientCountsUntilTheAvoidTime)
{
    const float eye[3] = {0.0f, 0.0f, 64.0f};
    Actor *actor = ActorAt(70, 0.0f, 0.0f, 0.0f, eye);
    Actor *other = ActorAt(71, 30.0f, 0.0f, 0.0f, eye);
    gentity *door = Entity(72, 60.0f, 0.0f, 0.0f);
    door->flags |= FL_PATHS_DISCONNECTED;
    // The avoid time has to lie strictly in the future: one millisecond ahead counts, the current
    // time itself does not.
    actor->avoidUntil = level.time + 1;
    EXPECT_TRUE(Actor_IsBlockerStale(actor, other->ent->s.number));
    actor->avoidUntil = level.time;
    EXPECT_FALSE(Actor_IsBlockerStale(actor, other->ent->s.number));
    // The door has no sentient, unlike the other actor, and is marked FL_PATHS_DISCONNECTED.
    EXPECT_FALSE(Actor_IsBlockerStale(actor, door->s.number));
    EXPECT_FALSE(Actor_IsBlockerStale(actor, ENTITYNUM_WORLD));
}

TEST_F(SentientGoalTest, FacingADirectionTakesItsPitchAndWrappedYaw)
{
    const struct
    {
        float dir[3];
        // Pitch is positive downwards, so a slope of one down per unit forward is 45. Both angles
        // are wrapped to stay from 0 up to 360, which is why the same slope upwards is 315 and not
        // -45, and facing -y is 270.
        float pitch, yaw;
    } rows[] = {
        {{1.0f, 0.0f, 0.0f}, 0.0f, 0.0f},   {{0.0f, -1.0f, 0.0f}, 0.0f, 270.0f}, {{-1.0f, 0.0f, 0.0f}, 0.0f, 180.0f},
        {{1.0f, 0.0f, -1.0f}, 45.0f, 0.0f}, {{1.0f, 0.0f, 1.0f}, 315.0f, 0.0f},
    };
    for (const auto &row : rows)
    {
        AIOrient orient{};
        // A stale value that must be replaced: the body yaw has to end up equal to the new yaw.
        orient.bodyYaw = 33.0f;
        AIOrient_SetFromDirection(&orient, row.dir);
        EXPECT_NEAR(orient.pitch, row.pitch, 0.001f) << row.dir[0] << " " << row.dir[1] << " " << row.dir[2];
        EXPECT_NEAR(orient.yaw, row.yaw, 0.001f);
        EXPECT_NEAR(orient.bodyYaw, row.yaw, 0.001f);
    }
}

TEST_F(SentientGoalTest, AnEntityIsInACylinderSectorUpTo15UnitsPastItsEdge)
{
    gentity *ent = Entity(71, 0.0f, 0.0f, 0.0f);
    const float centre[3] = {0.0f, 0.0f, 0.0f};
    const struct
    {
        // The radius passed is 100, so with the margin 114 is inside and 116 is not. The height
        // limit of 40 has no such margin: 41 is already out. For the sector from 45 to 135, (0,
        // 60) lies at 90 degrees and (60, -1) just below 360.
        float x, y, z, angle1, angle2;
        bool inside;
    } rows[] = {
        {114.0f, 0.0f, 0.0f, 0.0f, 360.0f, true},   {116.0f, 0.0f, 0.0f, 0.0f, 360.0f, false},
        {0.0f, 114.0f, 0.0f, 0.0f, 360.0f, true},   {50.0f, 0.0f, 40.0f, 0.0f, 360.0f, true},
        {50.0f, 0.0f, 41.0f, 0.0f, 360.0f, false},  {0.0f, 60.0f, 0.0f, 45.0f, 135.0f, true},
        {60.0f, -1.0f, 0.0f, 45.0f, 135.0f, false},
    };
    for (const auto &row : rows)
    {
        // Only the origin moves; the bounds stay where Entity put them. The differing results
        // therefore show that the origin is what gets tested.
        ent->r.currentOrigin[0] = row.x;
        ent->r.currentOrigin[1] = row.y;
        ent->r.currentOrigin[2] = row.z;
        EXPECT_EQ(Actor_InCylinderSector(ent, centre, 100.0f, row.angle1, row.angle2, 40.0f), row.inside)
            << row.x << " " << row.y << " " << row.z;
    }
}
}  // namespace
