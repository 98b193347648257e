// An exposed actor at the west end of a line of nodes across a flat room and
// a player at the east end: the choice of the non-combat think's sub-state
// and the notifies of the walk to the goal.
#include "tests/ai/ai_room_line_fixture.h"

#include "ai/ai_local.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "universal/com_math.h"

namespace
{
constexpr int kActorEnt = 12;

// Sight: everything is seen, or (with the wall) nothing west of x = -60.
bool g_wall;
// Both ends must lie at or east of -60, so the answer is the same whichever way the trace runs.
// With the wall up, a trace from the actor at x = -200 fails whatever its other end.
bool Sight(const float *start, const float *end, int, int, int)
{
    return !g_wall || (start[0] >= -60.0f && end[0] >= -60.0f);
}
bool NoTag(gentity *, uint32_t, float *, float *) { return false; }

std::vector<std::string> g_notifies;
// Keeps only the name, so the tests can count notifies but not tell which entity one was for.
void Notify(gentity *, const char *name, gentity *, const float *) { g_notifies.emplace_back(name); }

class NonCombatTest : public RoomLineTest
{
protected:
    // Calls ScriptCallTest's SetUp directly, then loads this test's own room. The sense hooks go
    // in before the actor is spawned.
    void SetUp() override
    {
        ScriptCallTest::SetUp();
        LoadRoom("ainoncombat", "maps/mp/mp_noncombat.mapbsp");
        // Late enough that Enemy can subtract 20000 and still give a positive time.
        level.time = 40000;
        // The wall flag and the notify list are globals that outlive a fixture, so every test has
        // to start by resetting them.
        g_wall = false;
        g_notifies.clear();
        g_aiSenses.sightTrace = Sight;
        g_aiSenses.tagOrientation = NoTag;
        g_aiSenses.notify = Notify;
        SpawnActorAndPlayer(kActorEnt);
        // The goal and the script goal start out identical and where the actor stands, so a goal
        // change counted later comes from the test's own SetScriptGoal.
        Math_CopyVec3(actor_->ent->r.currentOrigin, actor_->goal.pos);
        Math_CopyVec3(actor_->ent->r.currentOrigin, actor_->scriptGoal.pos);
        actor_->scriptGoal.radius = actor_->goal.radius = 4.0f;
        actor_->scriptGoal.height = actor_->goal.height = 80.0f;
    }

    // Moves only the script's goal; actor_->goal keeps the old position until Actor_MoveToGoal
    // takes the new one over. The goal's node is not touched, so a test that wants one sets it as
    // well.
    void SetScriptGoal(float x)
    {
        actor_->scriptGoal.pos[0] = x;
        actor_->scriptGoal.pos[1] = actor_->scriptGoal.pos[2] = 0.0f;
    }
    // The player as the enemy that shot at the actor a second ago, known
    // (and seen) just now or last known 20 s ago.
    void Enemy(bool known)
    {
        // At time 40000 the attack is at 39000, and the last known time is 40000 or 20000. The
        // last known position is the player's present one in both cases; only the times and the
        // visible flag differ.
        Sentient_SetEnemy(actor_->sentient, player_, 0);
        SentientInfo *info = Actor_SentientInfo(actor_, player_->sentient);
        info->lastAttackTime = level.time - 1000;
        info->lastKnownTime = known ? level.time : level.time - 20000;
        info->lastVisibleTime = known ? level.time : 0;
        info->visible = known ? 1 : 0;
        Math_CopyVec3(player_->r.currentOrigin, info->lastKnownPos);
    }
    int Count(const char *name) const
    {
        int n = 0;
        for (const std::string &s : g_notifies)
            n += s == name;
        return n;
    }
};

TEST_F(NonCombatTest, TheSubStateFollowsFlashbangsTheEnemyAndThePath)
{
    struct Case
    {
        const char *name;
        int from;
        bool flashbanged;
        bool enemy;
        bool known;
        bool wall;
        int expected;
    };
    const Case cases[] = {
        {"flashbanged wins over an enemy in sight", AISS_EXPOSED_COMBAT, true, true, true, false,
         AISS_EXPOSED_FLASHBANGED},
        {"flashbanged without an enemy", AISS_EXPOSED_NONCOMBAT, true, false, false, false, AISS_EXPOSED_FLASHBANGED},
        {"no enemy leaves combat", AISS_EXPOSED_COMBAT, false, false, false, false, AISS_EXPOSED_NONCOMBAT},
        {"no enemy ends a reacquire move", AISS_EXPOSED_REACQUIRE, false, false, false, false, AISS_EXPOSED_NONCOMBAT},
        {"a reacquire move without a path gives up", AISS_EXPOSED_REACQUIRE, false, true, false, true,
         AISS_EXPOSED_COMBAT},
        {"over the flashbang, the enemy unknown", AISS_EXPOSED_FLASHBANGED, false, true, false, true,
         AISS_EXPOSED_NONCOMBAT},
        {"over the flashbang, the enemy known", AISS_EXPOSED_FLASHBANGED, false, true, true, false,
         AISS_EXPOSED_COMBAT},
        {"non-combat learns of its enemy", AISS_EXPOSED_NONCOMBAT, false, true, true, false, AISS_EXPOSED_COMBAT},
        {"non-combat with an enemy it does not know", AISS_EXPOSED_NONCOMBAT, false, true, false, true,
         AISS_EXPOSED_NONCOMBAT},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        // The cases share one actor, so what an earlier think left behind is cleared first. The
        // case of a reacquire move that gives up depends on there being no path.
        Actor_ClearPath(actor_);
        actor_->lastPrepTime = 0;
        g_wall = c.wall;
        // Without an enemy the player is also ignored, so that the think does not simply pick him
        // again.
        player_->sentient->ignoreme = c.enemy ? 0 : 1;
        if (c.enemy)
            Enemy(c.known);
        else
            Sentient_SetEnemy(actor_->sentient, nullptr, 0);
        actor_->flashbanged = c.flashbanged ? 1 : 0;
        Actor_SetSubState(actor_, c.from);
        EXPECT_EQ(noncombatthink(actor_), AI_THINK_DONE);
        EXPECT_EQ(SubState(), c.expected);
        // Gives each case its own time; Enemy works from level.time, so its ages stay the same:
        // the ninth case runs at 40400 with the attack at 39400.
        level.time += 50;
    }
}

TEST_F(NonCombatTest, AReacquireMoveGoesOnUntilTheEnemyCanBeAttacked)
{
    g_wall = true;
    Enemy(false);
    // Node 3 is at -200 + 3 * 50 = -50, the first node east of the wall's limit at -60. The path
    // is asserted because without one the move would give up at once.
    ASSERT_TRUE(Actor_FindPathToPoint(actor_, nodes_[3].origin, false));
    ASSERT_TRUE(Actor_HasPath(actor_));
    Actor_SetSubState(actor_, AISS_EXPOSED_REACQUIRE);
    noncombatthink(actor_);
    EXPECT_EQ(SubState(), AISS_EXPOSED_REACQUIRE);
    EXPECT_STREQ(actor_->stateName, "exposed_reacquire_move");
    EXPECT_NE(actor_->reacquireTime, level.time);

    // The enemy comes into sight: the move is over and its time recorded.
    g_wall = false;
    // The enemy's record still says last known at 20000; only the wall and the clock have changed.
    // The new time also means that a matching reacquireTime must have been written by this think.
    level.time += 50;
    noncombatthink(actor_);
    EXPECT_EQ(SubState(), AISS_EXPOSED_COMBAT);
    EXPECT_EQ(actor_->reacquireTime, level.time);
}

TEST_F(NonCombatTest, AGrenadeOrABadPlaceLeavesTheStateUnlessFlashbanged)
{
    Actor_SetSubState(actor_, AISS_EXPOSED_NONCOMBAT);
    // Both are set together to show the order: the flashbang holds the actor in this state, and
    // the pending flee request takes effect only once the flashbang is cleared.
    actor_->fleeRequested = 1;
    actor_->flashbanged = 1;
    EXPECT_EQ(noncombatthink(actor_), AI_THINK_DONE);
    EXPECT_EQ(SubState(), AISS_EXPOSED_FLASHBANGED);
    actor_->flashbanged = 0;
    EXPECT_EQ(noncombatthink(actor_), AI_THINK_AGAIN);

    // Starts again from a fresh state stack with no flee request, so the grenade alone must cause
    // the second exit.
    Actor_InitStateStack(actor_);
    actor_->fleeRequested = 0;
    EntHandle_Set(&actor_->grenade, Entity(13));
    EXPECT_EQ(noncombatthink(actor_), AI_THINK_AGAIN);
}

TEST_F(NonCombatTest, StandingAtAGoalWithAYawFacesItOnce)
{
    player_->sentient->ignoreme = 1;
    Actor_SetSubState(actor_, AISS_EXPOSED_NONCOMBAT);
    actor_->goal.angles[1] = 90.0f;
    noncombatthink(actor_);
    EXPECT_STREQ(actor_->stateName, "noncombat_stop");
    EXPECT_EQ(actor_->scriptOrient.mode, AI_ORIENT_DONT_CHANGE);
    EXPECT_FLOAT_EQ(actor_->scriptOrient.yaw, 90.0f);
    EXPECT_EQ(actor_->orientDonePending, 1);
    // The yaw is used up once it has been handed to scriptOrient, which is what keeps the actor
    // from being turned again on a later think.
    EXPECT_EQ(actor_->goal.angles[1], 0.0f);
}

TEST_F(NonCombatTest, MovingToAMovedGoalNotifiesTheChangeAndTheStartOnce)
{
    SetScriptGoal(100.0f);
    Actor_MoveToGoal(actor_);
    EXPECT_EQ(actor_->goal.pos[0], 100.0f);
    ASSERT_TRUE(Actor_HasPath(actor_));
    EXPECT_EQ(Count("goal_changed"), 1);
    EXPECT_EQ(Count("start_move"), 1);

    // Same goal, path in hand: nothing new to tell.
    level.time += 50;
    Actor_MoveToGoal(actor_);
    EXPECT_TRUE(Actor_HasPath(actor_));
    EXPECT_EQ(Count("goal_changed"), 1);
    EXPECT_EQ(Count("start_move"), 1);

    // A goal where the actor already stands needs no path and starts nothing.
    SetScriptGoal(-200.0f);
    // Drops the path to x = 100, so that having no path afterwards shows none was built.
    Actor_ClearPath(actor_);
    g_notifies.clear();
    Actor_MoveToGoal(actor_);
    EXPECT_FALSE(Actor_HasPath(actor_));
    EXPECT_EQ(Count("goal_changed"), 1);
    EXPECT_EQ(Count("start_move"), 0);
}

TEST_F(NonCombatTest, AGoalNodeHeldByAnotherIsReportedTaken)
{
    // A second sentient on the player's entity takes node 6, at x = 100, before the actor is sent
    // there.
    Sentient *other = Sentient_Alloc();
    other->ent = player_;
    Sentient_SetTeam(other, AI_TEAM_AXIS);
    Sentient_ClaimNode(other, &nodes_[6]);
    SetScriptGoal(nodes_[6].origin[0]);
    actor_->scriptGoal.node = &nodes_[6];
    Actor_MoveToGoal(actor_);
    EXPECT_EQ(Count("node_taken"), 1);
    EXPECT_NE(actor_->sentient->node, &nodes_[6]);

    // A free goal node is claimed, with no complaint.
    g_notifies.clear();
    // Node 4 is at x = 0. Position and node are set together so that they name the same place; the
    // other sentient's claim on node 6 stays.
    SetScriptGoal(nodes_[4].origin[0]);
    actor_->scriptGoal.node = &nodes_[4];
    Actor_MoveToGoal(actor_);
    EXPECT_EQ(Count("node_taken"), 0);
    EXPECT_EQ(actor_->sentient->node, &nodes_[4]);
    EXPECT_TRUE(Actor_HasPath(actor_));
}
}  // namespace
