// An exposed dog at the west end of a line of nodes across a flat room and
// its enemy, a player, at the east end: the reacquire moves and their script
// methods (good and bad calls), the flee from a bad place, and the
// limited-arc bad place that floods the line from its nearest node.
#include "tests/ai/ai_room_line_fixture.h"

#include "ai/ai_local.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "universal/com_math.h"
#include "universal/dvar.h"

namespace
{
constexpr int kDogEnt = 12;
constexpr int kPlainEnt = 13;
constexpr int kNodeCount = TEST_LINE_NODES;  // x = -200, -150, ..., 200

// Sight: everything is seen, or (with the wall) nothing west of x = -60.
bool g_westWall;
bool Sight(const float *start, const float *end, int, int, int)
{
    return !g_westWall || (start[0] >= -60.0f && end[0] >= -60.0f);
}
bool NoTag(gentity *, uint32_t, float *, float *) { return false; }

// Traces: the room's, and with the north wall nothing passes y = 20.
bool g_northWall;
AI_TraceBoxFn g_roomTrace;
void Trace(TraceResult *result, const float *start, const float *mins, const float *maxs, const float *end, int pass,
           int mask)
{
    g_roomTrace(result, start, mins, maxs, end, pass, mask);
    if (g_northWall && end[1] > 20.0f && start[1] <= 20.0f)
    {
        const float fraction = (20.0f - start[1]) / (end[1] - start[1]);
        if (fraction < result->fraction)
            result->fraction = fraction;
    }
}

class ReacquireTest : public RoomLineTest
{
protected:
    void SetUp() override
    {
        ScriptCallTest::SetUp();
        LoadRoom("aireacquire", "maps/mp/mp_reacquire.mapbsp");
        level.time = 10000;
        g_westWall = g_northWall = false;
        g_aiSenses.sightTrace = Sight;
        g_aiSenses.tagOrientation = NoTag;
        g_roomTrace = ai_traceBox;
        ai_traceBox = Trace;
        Dvar_AssignBool(ai_enableBadPlaces, true);
        BadPlace_Init();
        SpawnActorAndPlayer(kDogEnt);
        const float centre[3] = {0.0f, 0.0f, 0.0f};
        Math_CopyVec3(centre, actor_->goal.pos);
        actor_->goal.radius = 1000.0f;
        actor_->goal.height = 80.0f;
        s_actor = actor_;
        Sentient_SetEnemy(actor_->sentient, player_, 0);
        Entity(kPlainEnt);

        g_scriptCallBuiltins["keepnode"] = [] { s_actor->keepclaimednode = 1; };
        g_scriptCallBuiltins["nodeat"] = [] { Path_PushNode(Path_NodeByIndex(Scr_ArgInt(0, 0))); };
    }
    void TearDown() override
    {
        BadPlace_Init();
        ai_traceBox = g_roomTrace;
        RoomLineTest::TearDown();
    }

    static float NodeX(int i) { return TestNodes_LineX(i); }
    pathnode *Node(int i) { return &nodes_[i]; }
    // Team 1's count on the link from node i to node j.
    int LinkCount(int i, int j) const
    {
        const pathnode &node = nodes_[i];
        for (int k = 0; k < node.totalLinkCount; k++)
        {
            if (node.links[k].nodeNum == j)
                return node.links[k].badPlaceCount[1];
        }
        return -1;
    }

    static inline Actor *s_actor = nullptr;
};

// --- Reacquire moves ----------------------------------------------------------------------

TEST_F(ReacquireTest, ADirectPathIsTrimmedAtTheFirstPointThatSeesTheEnemyAndTheMoveStarts)
{
    g_westWall = true;
    const std::vector<ScriptCallCase> cases = {
        {"e = testent(12); e findreacquiredirectpath(); n = 0; while (e trimpathtoattack()) n++; log(n > 0); "
         "log(e trimpathtoattack()); log(e reacquiremove());",
         "i 1 | i 0 | i 1"},
    };
    Compile(cases);
    RunAll(cases);
    ASSERT_TRUE(Actor_HasPath(actor_));
    // The path ends at the node nearest the dog that sees the player.
    EXPECT_NEAR(actor_->path.points[0].origin[0], -50.0f, 0.01f);
    EXPECT_EQ(SubState(), AISS_EXPOSED_REACQUIRE);
    // The move took the trim: the next move must search again.
    EXPECT_EQ(actor_->pathTrimMarked, 0);
}

TEST_F(ReacquireTest, AProximatePathEndsWithinAQuarterOfTheSquaredDistanceOfTheEnemy)
{
    Actor_FindReacquireProximatePath(actor_, false);
    ASSERT_TRUE(Actor_HasPath(actor_));
    // 400 units apart: within 200 of the player, seeing its node, in the goal.
    const float *end = actor_->path.points[0].origin;
    EXPECT_LE(Math_DistanceVec3(end, player_->r.currentOrigin), 200.0f + 0.01f);
    EXPECT_GE(actor_->path.points[0].nodeNum, 0);
    EXPECT_EQ(actor_->pathTrimMarked, 1);
    // A goal that holds no node near the player: no path.
    actor_->goal.radius = 30.0f;
    const float west[3] = {-200.0f, 0.0f, 0.0f};
    Math_CopyVec3(west, actor_->goal.pos);
    Actor_FindReacquireProximatePath(actor_, false);
    EXPECT_FALSE(Actor_HasPath(actor_));
}

TEST_F(ReacquireTest, AStepGoesToTheSideWithRoomWhicheverSideIsTriedFirst)
{
    g_northWall = true;  // the dog faces +x: the north is its left
    for (int attempt = 0; attempt < 8; attempt++)
    {
        Actor_ClearPath(actor_);
        Actor_SetSubState(actor_, AISS_EXPOSED_COMBAT);
        ASSERT_TRUE(Actor_ReacquireStep(actor_, 60.0f)) << attempt;
        ASSERT_TRUE(Actor_HasPath(actor_));
        EXPECT_NEAR(actor_->path.points[0].origin[1], -60.0f, 0.5f) << attempt;
        EXPECT_EQ(SubState(), AISS_EXPOSED_REACQUIRE);
        EXPECT_EQ(actor_->codeOrient.mode, AI_ORIENT_ENEMY);
    }
    // Hidden on both sides: no step.
    Actor_ClearPath(actor_);
    g_westWall = true;
    EXPECT_FALSE(Actor_ReacquireStep(actor_, 60.0f));
    EXPECT_FALSE(Actor_HasPath(actor_));
}

TEST_F(ReacquireTest, StoredNodesComeLastFirstAndABlockedDogWithoutAPathGetsNone)
{
    actor_->reacquireNodes[0] = Node(1);
    actor_->reacquireNodes[1] = Node(4);
    actor_->reacquireNodes[2] = Node(6);
    actor_->reacquireNodeCount = 3;
    EXPECT_EQ(Actor_GetReacquireNode(actor_), Node(6));
    EXPECT_EQ(Actor_GetReacquireNode(actor_), Node(4));
    Actor_SetBlocked(actor_);
    EXPECT_EQ(Actor_GetReacquireNode(actor_), nullptr);
    EXPECT_EQ(actor_->reacquireNodeCount, 0);

    actor_->reacquireNodeCount = 1;
    actor_->blockedUntil = 0;
    Actor_FindReacquireNode(actor_);
    EXPECT_EQ(actor_->reacquireNodeCount, 0);
}

TEST_F(ReacquireTest, ANodeThatSeesTheEnemyIsClaimedAndWalkedTo)
{
    actor_->reacquireNodeCount = 2;
    g_westWall = true;
    EXPECT_FALSE(Actor_UseReacquireNode(actor_, Node(2)));  // x = -100 does not see the player
    EXPECT_EQ(actor_->reacquireNodeCount, 2);
    EXPECT_TRUE(Actor_UseReacquireNode(actor_, Node(4)));
    EXPECT_EQ(actor_->sentient->node, Node(4));
    EXPECT_EQ(actor_->reacquireNodeCount, 0);
    ASSERT_TRUE(Actor_HasPath(actor_));
    EXPECT_NEAR(actor_->path.points[0].origin[0], 0.0f, 0.01f);
    EXPECT_EQ(SubState(), AISS_EXPOSED_REACQUIRE);
}

TEST_F(ReacquireTest, EveryOperationIsRefusedOutsideTheExposedStateOrWithoutAnEnemy)
{
    const auto withPath = [&] {
        const float east[3] = {0.0f, 0.0f, 0.0f};
        ASSERT_TRUE(Actor_FindPathToPoint(actor_, east, true));
        ASSERT_TRUE(Actor_HasPath(actor_));
    };
    const std::function<void()> refusals[] = {
        [&] { actor_->eState[0] = AIS_FLEE; },
        [&] { Sentient_SetEnemy(actor_->sentient, nullptr, 0); },
    };
    for (const auto &refuse : refusals)
    {
        withPath();
        refuse();
        actor_->reacquireNodes[0] = Node(3);
        actor_->reacquireNodeCount = 1;
        EXPECT_EQ(Actor_GetReacquireNode(actor_), nullptr);
        EXPECT_EQ(actor_->reacquireNodeCount, 1);
        EXPECT_FALSE(Actor_TrimPathToAttack(actor_));
        EXPECT_TRUE(Actor_HasPath(actor_));
        EXPECT_FALSE(Actor_ReacquireStep(actor_, 60.0f));
        EXPECT_FALSE(Actor_HasPath(actor_));
        withPath();
        refuse();
        Actor_FindReacquireDirectPath(actor_, false);
        EXPECT_FALSE(Actor_HasPath(actor_));
        EXPECT_EQ(actor_->pathTrimMarked, 0);
        withPath();
        refuse();
        EXPECT_FALSE(Actor_UseReacquireNode(actor_, Node(4)));
        EXPECT_FALSE(Actor_HasPath(actor_));
        withPath();
        refuse();
        EXPECT_FALSE(Actor_ReacquireMove(actor_));
        EXPECT_FALSE(Actor_HasPath(actor_));
        EXPECT_NE(SubState(), AISS_EXPOSED_REACQUIRE);
        actor_->eState[0] = AIS_EXPOSED;
        Sentient_SetEnemy(actor_->sentient, player_, 0);
    }
}

TEST_F(ReacquireTest, TheMethodsReadTheirArgumentsAndRefuseWrongCalls)
{
    const std::vector<ScriptCallCase> cases = {
        {"e = testent(12); log(e reacquirestep(60));", "i 1"},
        {"e = testent(12); log(e getreacquirenode());", "undefined"},
        {"e = testent(12); e findreacquirenode(); e findreacquireproximatepath(1); log(e reacquiremove());", "i 1"},
        {"e = testent(12); log(e usereacquirenode(nodeat(4)));", "i 1"},
        {"e = testent(12); e trimpathtoattack(); log(1);", nullptr,
         "TrimPathToAttack may only called after calling FindReacquireDirectPath or FindReacquireProximatePath"},
        {"e = testent(12); e reacquiremove(); log(1);", nullptr,
         "ReacquireMove may only called after calling FindReacquireDirectPath or FindReacquireProximatePath"},
        {"e = testent(12); e usereacquirenode(testent(13)); log(1);", nullptr, "not a pathnode"},
        {"keepnode(); e = testent(12); e usereacquirenode(nodeat(4)); log(1);", nullptr,
         "cannot change node when keepclaimednode is set"},
        {"e = testent(13); e reacquirestep(60); log(1);", nullptr, "not an actor"},
        {"e = testent(0); e findreacquiredirectpath(); log(1);", nullptr, "not an actor"},
    };
    Compile(cases);
    // The good calls first (an error ends the map).
    for (size_t i = 0; i < 4; i++)
    {
        const CapturedError error = Run(i);
        EXPECT_FALSE(error.raised) << cases[i].code << ": " << error.message;
        EXPECT_TRUE(ScriptCall_Matches(cases[i].expected, ScriptCall_Join(g_scriptCallLog)))
            << cases[i].code << " logged " << ScriptCall_Join(g_scriptCallLog);
        Actor_ClearPath(actor_);
    }
    const std::vector<ScriptCallCase> bad(cases.begin() + 4, cases.end());
    for (size_t i = 0; i < bad.size(); i++)
    {
        const CapturedError error = Run(i + 4);
        EXPECT_TRUE(error.raised) << bad[i].code;
        EXPECT_NE(error.message.find(bad[i].error), std::string::npos) << bad[i].code << ": " << error.message;
    }
}

// --- Flee ----------------------------------------------------------------------------------

TEST_F(ReacquireTest, AWarnedDogFleesToTheNearestNodeOutsideTheBadPlace)
{
    EXPECT_EQ(Actor_FindFleeNode(actor_), 0);  // no bad place at all

    // A circle of 60 just south of the dog holds the nodes at -200 and -150.
    actor_->badplaceawareness = 1.0f;
    BadPlace_CreateArc(0, 5000, 0xF, BadPlaceArc{{-200.0f, -5.0f, 0.0f}, 60.0f, 50.0f, 0.0f, 360.0f});
    level.time += 250;
    BadPlace_Think();
    ASSERT_EQ(actor_->fleeRequested, 1);
    // The exposed think hands over to the flee state.
    EXPECT_EQ(dogexposedthink(actor_), AI_THINK_AGAIN);
    ASSERT_GT(actor_->transitionCount, 0);
    EXPECT_EQ(actor_->transitions[actor_->transitionCount - 1].state, AIS_FLEE);

    actor_->keepclaimednode = 1;
    EXPECT_TRUE(Flee_Start(actor_, AIS_FLEE));
    EXPECT_EQ(actor_->fleeRequested, 1);
    EXPECT_EQ(actor_->sentient->node, Node(2));
    ASSERT_TRUE(Actor_HasPath(actor_));
    EXPECT_NEAR(actor_->path.points[0].origin[0], -100.0f, 0.01f);
    EXPECT_EQ(actor_->keepclaimednode, 0);

    // Running there: the flee think moves the dog along its path.
    level.time += 50;
    EXPECT_EQ(fleethink(actor_), AI_THINK_DONE);
    EXPECT_STREQ(actor_->stateName, "badplace_flee");
    EXPECT_TRUE(Actor_HasPath(actor_));

    // Safe at the node with the request gone: back to exposed.
    actor_->transitionCount = 0;
    actor_->fleeRequested = 0;
    EXPECT_EQ(fleethink(actor_), AI_THINK_AGAIN);
    ASSERT_EQ(actor_->transitionCount, 1);
    EXPECT_EQ(actor_->transitions[0].state, AIS_EXPOSED);
}

TEST_F(ReacquireTest, WithNoNodeOutsideTheFleeEndsAtOnce)
{
    actor_->badplaceawareness = 1.0f;
    // The circle holds every node.
    BadPlace_CreateArc(0, 5000, 0xF, BadPlaceArc{{0.0f, -5.0f, 0.0f}, 300.0f, 50.0f, 0.0f, 360.0f});
    for (int i = 0; i < kNodeCount; i++)
        ASSERT_TRUE(BadPlace_PointInAny(Node(i)->origin)) << i;
    actor_->fleeRequested = 1;
    EXPECT_TRUE(Flee_Start(actor_, AIS_FLEE));
    EXPECT_EQ(actor_->fleeRequested, 0);
    EXPECT_FALSE(Actor_HasPath(actor_));
}

// --- Limited arcs ---------------------------------------------------------------------------

TEST_F(ReacquireTest, ALimitedArcFloodsFromItsNearestNodeForItsDepth)
{
    // A circle of 400 around the west end: every link toward it counts.
    const BadPlaceArc arc{{-200.0f, 0.0f, 0.0f}, 400.0f, 50.0f, 0.0f, 360.0f};
    BadPlace_CreateLimitedArc(0, 5000, 0x2, arc);
    for (int i = 1; i < kNodeCount; i++)
    {
        EXPECT_EQ(LinkCount(i, i - 1), 1) << i;
        EXPECT_EQ(LinkCount(i - 1, i), 0) << i;
    }
    BadPlace_RemoveByIndex(0);
    BadPlace_Update();
    for (int i = 1; i < kNodeCount; i++)
        EXPECT_EQ(LinkCount(i, i - 1), 0) << i;

    // Two generations: the links of the nodes at -200 and -150 only.
    Path_MarkArcLinksNear(arc, 0x2, 1, 2);
    EXPECT_EQ(LinkCount(1, 0), 1);
    EXPECT_EQ(LinkCount(2, 1), 0);
    Path_MarkArcLinksNear(arc, 0x2, -1, 2);
    EXPECT_EQ(LinkCount(1, 0), 0);
    // The flood leaves no node marked: a search still reaches the far end.
    EXPECT_TRUE(Path_FindPath(AI_TEAM_AXIS, Node(0), Node(8), Node(8)->origin, false));
}
}  // namespace
