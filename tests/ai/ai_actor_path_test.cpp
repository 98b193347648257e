// Actor paths: paths made from searches, their maintenance, the adaptive
// lookahead and its stepped prediction trace over a small box world, side
// steps, turning and the report of a goal search that found nothing.
#include "ai/ai_local.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/box_world.h"
#include "tests/ai/ai_path_fixture.h"
#include "tests/support/error_capture.h"
#include "tests/support/print_capture.h"
#include "universal/com_math.h"
#include "universal/com_memory.h"

namespace
{
// The trace hooks have no parameter for a world, so they reach the running test's world through
// this pointer. SetUp aims it at a member of the fixture.
BoxWorld *s_world;

void TraceWorld(TraceResult *result, const float *start, const float *mins, const float *maxs, const float *end,
                int passEntityNum, int contentMask)
{
    *result = TraceResult{};
    // A fraction of 1 means the sweep ran its full length. It is set before the trace so that a
    // sweep that hits nothing reads as clear.
    result->fraction = 1.0f;
    s_world->Trace(result, start, mins, maxs, end, passEntityNum, contentMask);
}

// The box of one entity alone, swept with every content.
bool SweepEntity(const float *start, const float *mins, const float *maxs, const float *end, int entityNum)
{
    // An entity may own several boxes, so the search goes on until one of them is touched.
    for (const BoxWorldBox &box : s_world->boxes)
    {
        if (box.entityNum != entityNum)
            continue;
        // A world with just this box keeps other boxes from stopping the sweep before it gets
        // here.
        BoxWorld alone;
        alone.AddBox(box.mins, box.maxs, 0, box.contents, box.entityNum);
        TraceResult trace{};
        trace.fraction = 1.0f;
        // A mask of -1 has each bit set, so the box counts whatever its contents are.
        alone.Trace(&trace, start, mins, maxs, end, ENTITYNUM_NONE, -1);
        // A sweep that starts inside the box counts as touching it too, even if it gets no hit
        // along the way.
        if (trace.fraction < 1.0f || trace.startSolid)
            return true;
    }
    return false;
}

// Joins a node network from the base fixture with a world of boxes. Paths come either from
// Generate, which runs a real search, or from BuildPath, which fills the record by hand for tests
// that need exact points.
class ActorPathTest : public PathLevelTest
{
protected:
    void SetUp() override
    {
        PathLevelTest::SetUp();
        Actor_ResetAll();
        world_.SetFloor(0.0f);
        // The hooks below read s_world, so it has to point at this fixture's world before any path
        // code traces.
        s_world = &world_;
        ai_traceBox = TraceWorld;
        ai_sweepTouchesEntity = SweepEntity;
        path_ = std::make_unique<ActorPath>();
        Path_InitRecord(path_.get());
    }
    void TearDown() override
    {
        Actor_ResetAll();
        PathLevelTest::TearDown();
    }

    // A chain of nodes 100 apart along +x, linked both ways.
    void Chain(int count)
    {
        // The links of the nodes lie one after the other in node order, and totalLinkCount tells
        // how many belong to each. Four nodes give 1 + 2 + 2 + 1 = 6 links.
        std::vector<PathLink> links;
        for (int i = 0; i < count; i++)
        {
            AddNode(100.0f * i, 0.0f);
            for (int j : {i - 1, i + 1})
            {
                // The end nodes have a neighbour on one side only.
                if (j < 0 || j >= count)
                    continue;
                PathLink link{};
                link.nodeNum = static_cast<uint16_t>(j);
                link.dist = 100.0f;
                links.push_back(link);
                nodes_[i].totalLinkCount++;
            }
        }
        // The extra byte keeps the vector from being empty, whatever size Path_VisBytes gives.
        std::vector<uint8_t> zeros(Path_VisBytes(g_pathData.nodeCount) + 1, 0);
        Path_InstallNetwork(links.data(), static_cast<uint32_t>(links.size()), zeros.data(),
                            Path_VisBytes(g_pathData.nodeCount));
        for (uint32_t i = 0; i < g_pathData.nodeCount; i++)
            nodes_[i].usableLinkCount = static_cast<int16_t>(nodes_[i].totalLinkCount);
    }

    // An actor with its defaults and a sentient, on entity 12.
    static std::unique_ptr<Actor> NewActor()
    {
        // The caller owns the actor; the entity holds only a raw pointer to it. Entity, actor and
        // sentient are tied together in both directions, as the path code starts from any of them.
        auto actor = std::make_unique<Actor>();
        Actor_SetDefaults(actor.get());
        gentity &ent = g_entities[12];
        ent.actor = actor.get();
        actor->ent = &ent;
        actor->sentient = Sentient_Alloc();
        actor->sentient->ent = &ent;
        return actor;
    }

    bool Generate(int from, int to, const float *goalPos, bool allowNegotiation = true)
    {
        const float actorPos[3] = {nodes_[from].origin[0], nodes_[from].origin[1], 0.0f};
        // The search comes first, since Path_Generate builds the record from the route it found.
        // With no goal position the goal node's own origin is the target. If the search fails,
        // path_ is left as it was.
        if (!Path_FindPath(0, &nodes_[from], &nodes_[to], goalPos ? goalPos : nodes_[to].origin, false))
            return false;
        return Path_Generate(path_.get(), 0, actorPos, goalPos, &nodes_[from], &nodes_[to], goalPos != nullptr,
                             allowNegotiation);
    }

    // A hand-built path through the given points, goal first.
    void BuildPath(const std::vector<std::vector<float>> &points)
    {
        // Fills only the points, the counts and the current point and segment. Flags, lookahead
        // fields, negotiationStartIndex and sideStepPoints keep their old values, so a test that
        // builds a second path must reset those it changed.
        ActorPath &path = *path_;
        const int count = static_cast<int>(points.size());
        for (int i = 0; i < count; i++)
        {
            PathPoint &point = path.points[i];
            point = PathPoint{};
            for (int a = 0; a < 3; a++)
                point.origin[a] = points[i][a];
            point.nodeNum = -1;
        }
        // Point i holds the length and direction of the segment that arrives at it from point i +
        // 1. For {300, 0, 0}, {200, 0, 0} point 0 gets length 100 and direction (1, 0). The last
        // point is the start and has no such segment. Neighbouring points must differ in x or y,
        // or the division is by zero.
        for (int i = 0; i + 1 < count; i++)
        {
            PathPoint &point = path.points[i];
            const float dx = point.origin[0] - path.points[i + 1].origin[0];
            const float dy = point.origin[1] - path.points[i + 1].origin[1];
            point.length = std::sqrt(dx * dx + dy * dy);
            point.dir[0] = dx / point.length;
            point.dir[1] = dy / point.length;
        }
        path.pointCount = path.totalPointCount = static_cast<int16_t>(count);
        // The actor starts at the last point, so the segment it is on ends at points[count - 2]. A
        // path of one point has none.
        path.currentSegLength = count >= 2 ? path.points[count - 2].length : 0.0f;
        for (int a = 0; a < 3; a++)
            path.currentPoint[a] = points[count - 1][a];
    }

    void AddBox(float x0, float y0, float z0, float x1, float y1, float z1, int contents = 1, int entityNum = 1022)
    {
        const float mins[3] = {x0, y0, z0}, maxs[3] = {x1, y1, z1};
        world_.AddBox(mins, maxs, 0, contents, entityNum);
    }

    BoxWorld world_;
    std::unique_ptr<ActorPath> path_;
};

// --- Paths from searches -------------------------------------------------------------------

TEST_F(ActorPathTest, AGoalOnTheGoalNodeEndsThereAndAGoalBesideItAddsAPointOfNoNode)
{
    Chain(4);
    // The goal lies exactly on node 3, so no further point is needed and the path has the four
    // nodes alone.
    const float onNode[3] = {300.0f, 0.0f, 0.0f};
    ASSERT_TRUE(Generate(0, 3, onNode));
    EXPECT_EQ(path_->pointCount, 4);
    EXPECT_EQ(path_->totalPointCount, 4);
    // Points are stored goal first: index 0 is node 3 and index 3 is node 0.
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(path_->points[i].nodeNum, 3 - i) << i;
    EXPECT_FLOAT_EQ(path_->currentPoint[0], 0.0f);
    EXPECT_FLOAT_EQ(path_->currentSegLength, 100.0f);
    EXPECT_FLOAT_EQ(path_->points[0].length, 100.0f);
    EXPECT_FLOAT_EQ(path_->points[0].dir[0], 1.0f);
    // The start point has no segment arriving at it, so its length stays 0.
    EXPECT_FLOAT_EQ(path_->points[3].length, 0.0f);
    EXPECT_EQ(path_->flags & PATH_FLAG_CUT, 0u);
    EXPECT_EQ(path_->pathTime, 10000);

    // Ten units off the node, the goal gets a point of its own at index 0 with a segment of 10,
    // and node 3 moves to index 1.
    const float beside[3] = {300.0f, 10.0f, 0.0f};
    ASSERT_TRUE(Generate(0, 3, beside));
    EXPECT_EQ(path_->pointCount, 5);
    EXPECT_EQ(path_->points[0].nodeNum, -1);
    EXPECT_FLOAT_EQ(path_->points[0].origin[1], 10.0f);
    EXPECT_FLOAT_EQ(path_->points[0].length, 10.0f);
    EXPECT_EQ(path_->points[1].nodeNum, 3);
    EXPECT_FLOAT_EQ(path_->finalGoal[1], 10.0f);

    // The start node is the goal node: one point.
    ASSERT_TRUE(Generate(2, 2, nullptr));
    EXPECT_EQ(path_->pointCount, 1);
    EXPECT_EQ(path_->points[0].nodeNum, 2);
    EXPECT_FLOAT_EQ(path_->currentSegLength, 0.0f);
}

TEST_F(ActorPathTest, SearchesGivenAPathRecordWriteThePathToTheNodeTheyReached)
{
    Chain(4);
    const float actorPos[3] = {5.0f, 0.0f, 0.0f};
    const PathRequest request = {path_.get(), actorPos, true};
    // Node 2 is about 11.7 away and node 3 about 90, so node 2 is the nearest.
    const float nearNode2[3] = {210.0f, 6.0f, 0.0f};
    const float origin[3] = {0.0f, 0.0f, 0.0f};
    const float nowhere[3] = {9000.0f, 0.0f, 0.0f};
    struct Case
    {
        const char *name;
        std::function<bool()> search;
        bool found;
        int endNode;       // the node next to the goal end of the path
        float endX, endY;  // the goal end
    } cases[] = {
        // Ends at the goal position beyond the node nearest it.
        {"from point", [&] { return Path_FindPathFromPoint(0, &nodes_[0], nearNode2, &request); }, true, 2, 210.0f,
         6.0f},
        {"between points", [&] { return Path_FindPathBetweenPoints(0, actorPos, nearNode2, &request); }, true, 2,
         210.0f, 6.0f},
        // Ends at the first node at least 250 away: node 3 itself.
        {"away", [&] { return Path_FindPathAwayNoPlanes(0, actorPos, origin, 250.0f, &request) == &nodes_[3]; }, true,
         3, 300.0f, 0.0f},
        {"or nearest", [&] { return Path_FindPathOrNearest(0, &nodes_[0], &nodes_[1], &request) == &nodes_[1]; }, true,
         1, 100.0f, 0.0f},
        {"no goal node", [&] { return Path_FindPathFromPoint(0, &nodes_[0], nowhere, &request); }, false, 0, 0.0f,
         0.0f},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        // A path left over from the case before would otherwise pass for the result of this
        // search.
        Path_InitRecord(path_.get());
        EXPECT_EQ(c.search(), c.found);
        ASSERT_EQ(Path_Exists(path_.get()), c.found);
        if (!c.found)
            continue;
        const int last = path_->pointCount - 1;
        EXPECT_EQ(path_->points[last].nodeNum, 0);
        // A goal position beyond the last node adds a point without a node at index 0, and then
        // the end node is at index 1. "from point" gives (210, 6) at index 0 and node 2 at index
        // 1, while "away" has node 3 at index 0.
        const int endIndex = path_->points[0].nodeNum == -1 ? 1 : 0;
        EXPECT_EQ(path_->points[endIndex].nodeNum, c.endNode);
        EXPECT_FLOAT_EQ(path_->points[0].origin[0], c.endX);
        EXPECT_FLOAT_EQ(path_->points[0].origin[1], c.endY);
    }
    // Without a record the search only answers.
    Path_InitRecord(path_.get());
    // The request argument is left out here, so the search returns its answer and leaves the
    // record empty.
    EXPECT_TRUE(Path_FindPathFromPoint(0, &nodes_[0], nearNode2));
    EXPECT_FALSE(Path_Exists(path_.get()));
}

TEST_F(ActorPathTest, ARouteOfFortyNodesKeepsTheThirtyTwoNearestTheStart)
{
    Chain(40);
    // The goal is 20 beside node 39, so the full route would be 40 nodes and a goal point, 41 in
    // all. The cut drops the goal end: nodes 0 to 31 stay.
    const float goal[3] = {3900.0f, 20.0f, 0.0f};
    ASSERT_TRUE(Generate(0, 39, goal));
    EXPECT_EQ(path_->pointCount, 32);
    EXPECT_EQ(path_->totalPointCount, 32);
    EXPECT_NE(path_->flags & PATH_FLAG_CUT, 0u);
    EXPECT_EQ(path_->points[31].nodeNum, 0);
    EXPECT_EQ(path_->points[0].nodeNum, 31);  // a node, not the goal
    // finalGoal still holds the real goal although the points stop at node 31, so the rest of the
    // way can be searched later.
    EXPECT_FLOAT_EQ(path_->finalGoal[0], 3900.0f);
    EXPECT_TRUE(Path_NeedsReplan(path_.get()) == false);
}

TEST_F(ActorPathTest, NegotiationLinksCountTheirUsersAndNeedPermission)
{
    Chain(4);
    nodes_[1].type = NODE_NEGOTIATION_BEGIN;
    nodes_[2].type = NODE_NEGOTIATION_END;
    // The matching target and targetname pair the begin node with its end node.
    nodes_[1].target = nodes_[2].targetname = 77;
    EXPECT_FALSE(Generate(0, 3, nullptr, false));
    EXPECT_EQ(path_->pointCount, 0);

    ASSERT_TRUE(Generate(0, 3, nullptr, true));
    // With the goal first, nodes 3, 2, 1, 0 lie at indices 0 to 3, so the begin node 1 is at index
    // 2.
    EXPECT_EQ(path_->negotiationStartIndex, 2);
    EXPECT_TRUE(Path_UsesNegotiation(path_.get()));
    EXPECT_EQ(nodes_[1].negotiationUsers, 1);
    EXPECT_NE(path_->flags & PATH_FLAG_NEGOTIATION_ALLOWED, 0u);

    // negotiationUsers follows the live path, not the backup: Path_Clear gives the use back and
    // Path_Restore takes it again. If the two were out of step, the node would keep a wrong count.
    Path_Backup(path_.get());
    Path_Clear(path_.get());
    EXPECT_EQ(nodes_[1].negotiationUsers, 0);
    EXPECT_FALSE(Path_Exists(path_.get()));
    Path_Restore(path_.get());
    EXPECT_EQ(nodes_[1].negotiationUsers, 1);
    EXPECT_EQ(path_->pointCount, 4);

    // Removing the goal end past the negotiation start releases it.
    Path_RemovePoints(path_.get(), 2, false);
    // Nodes 3 and 2 are gone and node 1 is the goal at index 0. An index of 0 stands for no
    // negotiation, as nothing lies beyond the goal point to negotiate towards.
    EXPECT_EQ(path_->negotiationStartIndex, 0);
    EXPECT_EQ(nodes_[1].negotiationUsers, 0);
    EXPECT_FLOAT_EQ(path_->finalGoal[0], 100.0f);
}

// --- Path maintenance ----------------------------------------------------------------------

TEST_F(ActorPathTest, RemovingPointsShiftsTheRestAndALastPointBecomesTheCurrentPoint)
{
    BuildPath({{300, 0, 0}, {200, 0, 0}, {100, 0, 0}, {0, 0, 0}});
    // Each field set here differs from its cleared value, so the checks can tell a field that was
    // shifted or reset from one left alone.
    path_->points[0].nodeNum = 7;
    path_->lookaheadIndex = 1;
    path_->lookaheadDistToNext = 40.0f;
    path_->sideStepPoints = 1;
    path_->flags = PATH_FLAG_CUT;
    path_->arrivalTimer = 12345;
    Path_RemovePoints(path_.get(), 1, true);
    EXPECT_EQ(path_->pointCount, 3);
    EXPECT_FLOAT_EQ(path_->points[0].origin[0], 200.0f);
    // The lookahead still refers to the point at x = 200. That point moved from index 1 to 0, so
    // the distance to it stays 40.
    EXPECT_EQ(path_->lookaheadIndex, 0);
    EXPECT_FLOAT_EQ(path_->lookaheadDistToNext, 40.0f);
    EXPECT_EQ(path_->sideStepPoints, 0);
    EXPECT_EQ(path_->flags, 0u);
    EXPECT_EQ(path_->arrivalTimer, 0);

    // Removing two of three points leaves one, and a lookahead index of 1 would fall below 0. The
    // path then shrinks to where the actor is on it, x = 30, with no node and no length.
    path_->lookaheadIndex = 1;
    path_->currentPoint[0] = 30.0f;
    Path_RemovePoints(path_.get(), 2, false);
    EXPECT_EQ(path_->pointCount, 1);
    EXPECT_EQ(path_->totalPointCount, 1);
    EXPECT_EQ(path_->points[0].nodeNum, -1);
    EXPECT_FLOAT_EQ(path_->points[0].origin[0], 30.0f);
    EXPECT_FLOAT_EQ(path_->points[0].length, 0.0f);
    EXPECT_FLOAT_EQ(path_->currentSegLength, 0.0f);
    EXPECT_EQ(path_->lookaheadIndex, 0);
    EXPECT_FLOAT_EQ(path_->lookaheadDistToNext, 0.0f);
    EXPECT_FLOAT_EQ(path_->finalGoal[0], 30.0f);
}

TEST_F(ActorPathTest, TheRemainingLengthRunsFromTheLookaheadToTheGoal)
{
    BuildPath({{300, 0, 0}, {200, 0, 0}, {100, 0, 0}, {0, 0, 0}});
    path_->lookaheadIndex = 1;  // the lookahead lies on the segment ending at (200, 0)
    // The remaining length is 150 to the lookahead, 50 on to the point at 200 and 100 from there
    // to the goal, 300 in all. Both queries compare strictly, so 300 itself is neither exceeded
    // nor within.
    path_->lookaheadDist = 150.0f;
    path_->lookaheadDistToNext = 50.0f;
    EXPECT_TRUE(Path_RemainingLongerThan(path_.get(), 299.0f));
    EXPECT_FALSE(Path_RemainingLongerThan(path_.get(), 300.0f));
    EXPECT_FALSE(Path_RemainingLongerThan(path_.get(), 5000.0f));
    EXPECT_TRUE(Path_EndsWithin(path_.get(), 301.0f));
    EXPECT_FALSE(Path_EndsWithin(path_.get(), 300.0f));
    // A negotiation start adds 128 and ends the count for EndsWithin there.
    path_->negotiationStartIndex = 1;
    // 300 + 128 = 428 is longer than 427. Path_EndsWithin stops at index 1 and counts 150 + 50 +
    // 128 = 328, so 329 holds and 328 does not.
    EXPECT_TRUE(Path_RemainingLongerThan(path_.get(), 427.0f));
    EXPECT_TRUE(Path_EndsWithin(path_.get(), 329.0f));
    EXPECT_FALSE(Path_EndsWithin(path_.get(), 328.0f));
    path_->negotiationStartIndex = 0;
    // A path without points ends within any distance, even 0.
    path_->pointCount = 0;
    EXPECT_TRUE(Path_EndsWithin(path_.get(), 0.0f));
}

TEST_F(ActorPathTest, BadPlacesTrimThePathsOfAxisAndAllies)
{
    // Each team's own count on the link from node 2 to node 3.
    for (int team = 0; team < AI_TEAM_COUNT; team++)
    {
        SCOPED_TRACE(team);
        // Builds a fresh network and path record for each team, so the bad place set for one team
        // is not on the links for the next.
        SetUp();
        Chain(5);
        for (int i = 0; i < nodes_[2].totalLinkCount; i++)
        {
            // Only the link from node 2 to node 3 is marked; the one leading back stays free.
            if (nodes_[2].links[i].nodeNum == 3)
                nodes_[2].links[i].badPlaceCount[team] = 1;
        }
        ASSERT_TRUE(Path_FindPath(0, &nodes_[0], &nodes_[4], nodes_[4].origin, true));
        const float actorPos[3] = {0, 0, 0};
        ASSERT_TRUE(Path_Generate(path_.get(), team, actorPos, nullptr, &nodes_[0], &nodes_[4], false, true));
        ASSERT_EQ(path_->pointCount, 5);
        Path_TrimAtBadPlace(path_.get(), team);
        const bool trimmed = team == AI_TEAM_AXIS || team == AI_TEAM_ALLIES;
        // The walk stops at the segment ending at point 1 (node 3).
        EXPECT_EQ(path_->pointCount, trimmed ? 4 : 5);
        // Points 0 to 4 are nodes 4 to 0, so the marked link arrives at index 1. One point is
        // dropped from the goal end and node 3 becomes index 0. The other teams keep their whole
        // path.
        EXPECT_EQ(path_->points[0].nodeNum, trimmed ? 3 : 4);
        // Unlike Path_RemovePoints, which moves finalGoal to the new end, trimming at a bad place
        // leaves the old goal at 400.
        EXPECT_FLOAT_EQ(path_->finalGoal[0], 400.0f);  // kept
    }
}

// --- Prediction traces ---------------------------------------------------------------------

TEST_F(ActorPathTest, ThePredictionTraceStepsUpLedgesOfTheStepHeightAndStopsAtWalls)
{
    struct Case
    {
        const char *name;
        float height;
        bool clear;
    } cases[] = {
        {"ledge of 16", 16.0f, true},
        {"ledge of 24", 24.0f, false},
        {"wall", 200.0f, false},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        // Boxes pile up in the world, so it is emptied for each case, and the floor has to be set
        // again.
        world_.Clear();
        world_.SetFloor(0.0f);
        AddBox(100, -200, 0, 600, 200, c.height);
        // The target lies on top of the box, which runs on past x = 300. A trace that climbs the
        // ledge therefore ends at the ledge height.
        const float start[3] = {0, 0, 0}, end[3] = {300, 0, c.height};
        float endPos[3];
        EXPECT_EQ(Path_PredictionTrace(start, end, ENTITYNUM_NONE, PATH_PREDICTION_MASK, endPos, PATH_STEP_HEIGHT, true,
                                       ENTITYNUM_NONE),
                  c.clear);
        if (c.clear)
        {
            EXPECT_NEAR(endPos[0], 300.0f, 0.01f);
            EXPECT_NEAR(endPos[2], 16.0f, 0.2f);
        }
    }
    // Over open floor, a target far below the ground is not reached.
    world_.Clear();
    world_.SetFloor(0.0f);
    const float start[3] = {0, 0, 0}, low[3] = {200, 0, -100};
    float endPos[3];
    // The way across the floor is open, but the end point stays at floor level, 100 above the
    // target, so reaching its x and y is not enough.
    EXPECT_FALSE(Path_PredictionTrace(start, low, ENTITYNUM_NONE, PATH_PREDICTION_MASK, endPos, PATH_STEP_HEIGHT, true,
                                      ENTITYNUM_NONE));
}

TEST_F(ActorPathTest, ThePredictionTraceIgnoresMovingActorsButNotStandingOnesOrPlayers)
{
    constexpr int BODY = 0x2000000;
    auto actor = std::make_unique<Actor>();
    Sentient sentient{};
    GameClient *client = reinterpret_cast<GameClient *>(&sentient);  // only tested against null
    struct Case
    {
        const char *name;
        bool isSentient, isActor, isPlayer, moving;
        bool clear;
    } cases[] = {
        {"moving actor", true, true, false, true, true},
        {"standing actor", true, true, false, false, false},
        {"player", true, false, true, false, false},
        {"no sentient", false, false, false, false, false},
    };
    // The box lies across the straight line from x = 0 to 300. Its shape is the same in the four
    // cases, so only what entity 5 is decides the result.
    AddBox(100, -15, 0, 130, 15, 60, BODY, 5);
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        gentity &ent = g_entities[5];
        ent = gentity{};
        ent.sentient = c.isSentient ? &sentient : nullptr;
        ent.actor = c.isActor ? actor.get() : nullptr;
        ent.client = c.isPlayer ? client : nullptr;
        // Moving means having a path with points; no speed is looked at.
        actor->path.pointCount = c.moving ? 2 : 0;
        const float start[3] = {0, 0, 0}, end[3] = {300, 0, 0};
        float endPos[3];
        EXPECT_EQ(Path_PredictionTrace(start, end, ENTITYNUM_NONE, PATH_PREDICTION_MASK_ENTS, endPos, PATH_STEP_HEIGHT,
                                       true, ENTITYNUM_NONE),
                  c.clear);
    }
    // The entity points at the local sentient and actor, which end with this test.
    g_entities[5] = gentity{};
}

// --- The lookahead ---------------------------------------------------------------------------

TEST_F(ActorPathTest, TheLookaheadAmountGrowsToItsCapWhileChecksSucceed)
{
    // A corner: the second leg lies 100 to the side of the actor's line.
    BuildPath({{100, 1000, 0}, {100, 0, 0}, {0, 0, 0}});
    const float actorPos[3] = {0, 0, 0};
    float expected = 32768.0f;
    for (int think = 0; think < 40; think++)
    {
        Path_UpdateLookahead(path_.get(), actorPos, false, false, true);
        // One success multiplies the amount by 1.1764705 and adds 6.4: 32768 becomes about 38557,
        // then 45368, 53380 and 62806, and the fifth step is held at 65536.
        expected = std::fmin(65536.0f, expected * 1.1764705f + 6.4f);
        ASSERT_NEAR(path_->lookaheadAmount, expected, expected * 1e-5f) << think;
        ASSERT_NE(path_->flags & PATH_FLAG_LOOKAHEAD_OK, 0u);
    }
    EXPECT_FLOAT_EQ(path_->lookaheadAmount, 65536.0f);
    EXPECT_NE(path_->flags & PATH_FLAG_LOOKAHEAD_OK_AGAIN, 0u);
    // The lookahead has passed the corner onto the last leg, so its direction points mostly along
    // +y instead of at the corner.
    EXPECT_EQ(path_->lookaheadIndex, 0);
    EXPECT_GT(path_->lookaheadDir[1], 0.9f);
}

TEST_F(ActorPathTest, FailedChecksShrinkTheAmountByThreeQuartersAfterASuccessElseByNineSixteenths)
{
    BuildPath({{100, 1000, 0}, {100, 0, 0}, {0, 0, 0}});
    const float actorPos[3] = {0, 0, 0};
    Path_UpdateLookahead(path_.get(), actorPos, false, false, true);
    const float afterSuccess = path_->lookaheadAmount;
    ASSERT_NEAR(afterSuccess, 32768.0f * 1.1764705f + 6.4f, 1.0f);
    // Passing true as the third argument makes the check count as failed although nothing is in
    // the way.
    Path_UpdateLookahead(path_.get(), actorPos, true, false, true);
    EXPECT_NEAR(path_->lookaheadAmount, afterSuccess * 0.75f, 1.0f);
    EXPECT_EQ(path_->flags & (PATH_FLAG_LOOKAHEAD_OK | PATH_FLAG_LOOKAHEAD_OK_AGAIN), 0u);
    const float afterFirstFailure = path_->lookaheadAmount;
    Path_UpdateLookahead(path_.get(), actorPos, true, false, true);
    // 0.5625 is 0.75 squared: a failure straight after a success costs one factor of three
    // quarters, a repeated failure two. Here about 38557 drops to 28918 and then to 16266.
    EXPECT_NEAR(path_->lookaheadAmount, afterFirstFailure * 0.5625f, 1.0f);
    // The amount never drops below 0.001.
    for (int i = 0; i < 200; i++)
        Path_UpdateLookahead(path_.get(), actorPos, true, false, true);
    EXPECT_FLOAT_EQ(path_->lookaheadAmount, 0.001f);
    EXPECT_TRUE(Path_LookaheadExhausted(path_.get()));
}

TEST_F(ActorPathTest, AWallOnTheWayToTheLookaheadFailsTheCheck)
{
    BuildPath({{100, 1000, 0}, {100, 0, 0}, {0, 0, 0}});
    AddBox(20, 40, 0, 60, 400, 200);  // between the actor and the second leg
    const float actorPos[3] = {0, 0, 0};
    Path_UpdateLookahead(path_.get(), actorPos, false, false, true);
    // No check has succeeded before on this path, so the first failure already takes the larger
    // cut, from 32768 to 18432.
    EXPECT_NEAR(path_->lookaheadAmount, 32768.0f * 0.5625f, 1.0f);
    EXPECT_EQ(path_->flags & PATH_FLAG_LOOKAHEAD_OK, 0u);
}

TEST_F(ActorPathTest, BackingUpReEntersAtMostTheBackupShareOfTheAmount)
{
    // The actor stands 60 beside the path, behind its current point.
    BuildPath({{400, 0, 0}, {200, 0, 0}, {0, 0, 0}});
    // Dropping the start point leaves the segment from x = 200 to 400. The current point is put at
    // 300, which leaves 100 to go, while the actor stands at 150.
    path_->pointCount = 2;
    path_->currentPoint[0] = 300.0f;
    path_->currentSegLength = 100.0f;
    path_->lookaheadDir[0] = 1.0f;
    const float actorPos[3] = {150, 60, 0};
    Path_UpdateLookahead(path_.get(), actorPos, true, false, true);
    // The share is about 5782.6. At 60 units beside the path that allows backing up 96.4 units, so
    // the current point goes from 300 to about 203.6. This is short of the point at 200, so no
    // point has to come back.
    const float share = 0.17647052f * 32768.0f;
    // The area re-entered (60 units of deviation per unit backed up) is the share.
    EXPECT_NEAR((path_->currentSegLength - 100.0f) * 60.0f, share, 1.0f);
    EXPECT_NEAR(path_->currentPoint[0], 300.0f - share / 60.0f, 0.01f);
    EXPECT_EQ(path_->pointCount, 2);
    // Three quarters of it are added (no success yet), then the failed check.
    EXPECT_NEAR(path_->lookaheadAmount, (32768.0f + 0.75f * share) * 0.5625f, 1.0f);
}

TEST_F(ActorPathTest, ANegotiationStartAsTheNextPointIsAimedAtDirectly)
{
    BuildPath({{300, 0, 0}, {200, 0, 0}, {100, 0, 0}, {50, 50, 0}});
    // Index 3 is the point (50, 50), the next one for an actor at the origin. The lookahead goes
    // straight to it: a distance of about 70.7 with equal x and y in the direction.
    path_->negotiationStartIndex = 3;
    const float actorPos[3] = {0, 0, 0};
    Path_UpdateLookahead(path_.get(), actorPos, false, false, true);
    EXPECT_EQ(path_->flags & 0x41u, 0x41u);
    EXPECT_EQ(path_->lookaheadIndex, 3);
    EXPECT_FLOAT_EQ(path_->lookaheadDistToNext, 0.0f);
    EXPECT_NEAR(path_->lookaheadDist, std::sqrt(5000.0f), 0.01f);
    EXPECT_NEAR(path_->lookaheadDir[0], std::sqrt(0.5f), 1e-5f);
    EXPECT_FLOAT_EQ(path_->lookaheadAmount, 32768.0f);  // no check ran
    path_->negotiationStartIndex = 0;
}

TEST_F(ActorPathTest, TurningIsAllowedOnAYoungPathOrNearItsEnd)
{
    BuildPath({{1000, 0, 0}, {0, 0, 0}});
    path_->lookaheadDir[0] = 1.0f;
    path_->lookaheadDist = 500.0f;
    path_->lookaheadDistToNext = 500.0f;
    // d compares the turn with the lookahead direction (1, 0): ahead gives 1, and back, which
    // points the other way, counts as 0.
    const float back[2] = {-1.0f, 0.0f}, ahead[2] = {1.0f, 0.0f};
    path_->pathTime = level.time - 200;
    EXPECT_TRUE(Path_TurnAllowed(path_.get(), back));
    path_->pathTime = level.time - 1000;
    EXPECT_TRUE(Path_TurnAllowed(path_.get(), back));  // d = 0: up to 1500 ms
    // At 1600 ms the path is too old for a turn back, whose limit is 1500 ms, but not for one
    // ahead. Its remaining length of 1000 keeps the rule for near ends out of play.
    path_->pathTime = level.time - 1600;
    EXPECT_FALSE(Path_TurnAllowed(path_.get(), back));
    EXPECT_TRUE(Path_TurnAllowed(path_.get(), ahead));  // d = 1: up to 5000 ms
    // A near lookahead refuses a turn against it: below 72 - 48 d.
    path_->lookaheadDist = 60.0f;
    path_->pathTime = level.time - 1000;
    EXPECT_FALSE(Path_TurnAllowed(path_.get(), back));
    EXPECT_TRUE(Path_TurnAllowed(path_.get(), ahead));
    // Within 128 of the end any turn is allowed.
    path_->lookaheadDist = 50.0f;
    path_->lookaheadDistToNext = 50.0f;
    EXPECT_TRUE(Path_TurnAllowed(path_.get(), back));
}

// --- Side steps ------------------------------------------------------------------------------

TEST_F(ActorPathTest, AClearSideStepAddsTwoPointsOfNoNode)
{
    BuildPath({{400, 0, 0}, {300, 0, 0}, {200, 0, 0}, {100, 0, 0}, {0, 0, 0}});
    // The box covers the path point at (100, 0), so the way on leads around it through (50, 40)
    // and (150, 40) and rejoins at index 2, the point (200, 0).
    AddBox(85, -15, 0, 115, 15, 60, 0x2000000, 5);
    const int avoid[] = {5};
    const float actorPos[3] = {0, 0, 0}, side[3] = {50, 40, 0}, ahead[3] = {150, 40, 0};
    ASSERT_TRUE(Path_AttemptSideStep(path_.get(), actorPos, side, ahead, 2, avoid, 1, ENTITYNUM_NONE,
                                     PATH_PREDICTION_MASK, false));
    // Points 0 to 2 stay, and the points at 100 and 0 are replaced by the two side points, which
    // makes five again. Being nearer the start, (50, 40) takes the last index.
    EXPECT_EQ(path_->pointCount, 5);
    EXPECT_EQ(path_->totalPointCount, 5);
    EXPECT_EQ(path_->sideStepPoints, 2);
    EXPECT_TRUE(Path_HasSideStep(path_.get()));
    EXPECT_FLOAT_EQ(path_->points[2].origin[0], 200.0f);
    EXPECT_NEAR(path_->points[3].origin[0], 150.0f, 0.2f);
    EXPECT_NEAR(path_->points[4].origin[0], 50.0f, 0.2f);
    EXPECT_EQ(path_->points[3].nodeNum, -1);
    EXPECT_EQ(path_->points[4].nodeNum, -1);
    EXPECT_NEAR(path_->currentPoint[1], 40.0f, 0.2f);
    // The segment arriving at the rejoin point now starts at (150, 40), so its length is
    // recomputed from 100 to about 64.
    EXPECT_NEAR(path_->points[2].length, std::sqrt(50.0f * 50.0f + 40.0f * 40.0f), 0.5f);
    EXPECT_FLOAT_EQ(path_->points[4].length, 0.0f);
}

TEST_F(ActorPathTest, ASideStepBlockedAtOnceAddsOnlyTheSecondPoint)
{
    BuildPath({{400, 0, 0}, {300, 0, 0}, {200, 0, 0}, {100, 0, 0}, {0, 0, 0}});
    // The box stands on the diagonal from the actor to (50, 40), so the first leg cannot be
    // walked.
    AddBox(20, 20, 0, 40, 40, 60, 0x2000000, 6);
    const int avoid[] = {6};
    const float actorPos[3] = {0, 0, 0}, side[3] = {50, 40, 0}, ahead[3] = {150, 40, 0};
    ASSERT_TRUE(Path_AttemptSideStep(path_.get(), actorPos, side, ahead, 2, avoid, 1, ENTITYNUM_NONE,
                                     PATH_PREDICTION_MASK, false));
    EXPECT_EQ(path_->pointCount, 4);
    EXPECT_EQ(path_->sideStepPoints, 1);
    // The one added point is where the actor stands, at x = 0, and from there the path goes
    // straight to the rejoin point at 200.
    EXPECT_FLOAT_EQ(path_->points[3].origin[0], 0.0f);
    EXPECT_EQ(path_->points[3].nodeNum, -1);

    // A rejoin at the negotiation start is not used, and without the
    // lookahead form the attempt fails and leaves the path alone.
    BuildPath({{400, 0, 0}, {300, 0, 0}, {200, 0, 0}, {100, 0, 0}, {0, 0, 0}});
    // BuildPath leaves these two fields alone, so both are set by hand. The rejoin index equals
    // the negotiation start; joining there would bypass the approach to it.
    path_->negotiationStartIndex = 2;
    path_->sideStepPoints = 0;
    EXPECT_FALSE(Path_AttemptSideStep(path_.get(), actorPos, side, ahead, 2, avoid, 0, ENTITYNUM_NONE,
                                      PATH_PREDICTION_MASK, false));
    EXPECT_EQ(path_->pointCount, 5);
    path_->negotiationStartIndex = 0;
}

TEST_F(ActorPathTest, ASideStepOnAFullPathMakesRoomAtTheGoalEnd)
{
    std::vector<std::vector<float>> points;
    // Points 10 apart from x = 310 down to 0 fill the record to its last place.
    for (int i = PATH_MAX_POINTS - 1; i >= 0; i--)
        points.push_back({10.0f * i, 0.0f, 0.0f});
    BuildPath(points);
    const float actorPos[3] = {0, 0, 0}, side[3] = {2, 30, 0}, ahead[3] = {5, 30, 0};
    // Rejoining at index 30 keeps 31 points, and two side points would make 33, one more than
    // fits. One point at the goal end gives way, so the count ends at 32.
    ASSERT_TRUE(Path_AttemptSideStep(path_.get(), actorPos, side, ahead, 30, nullptr, 0, ENTITYNUM_NONE,
                                     PATH_PREDICTION_MASK, false));
    EXPECT_LE(path_->totalPointCount, PATH_MAX_POINTS);
    EXPECT_EQ(path_->sideStepPoints, 2);
    EXPECT_EQ(path_->totalPointCount, 32);
}

// --- Turning -------------------------------------------------------------------------------

TEST_F(ActorPathTest, TheBodyTurnsFifteenDegreesAThinkAndThenReportsOrientdone)
{
    auto actor = std::make_unique<Actor>();
    gentity &ent = g_entities[10];
    ent.actor = actor.get();
    actor->ent = &ent;
    AIOrient_SetAngles(&actor->codeOrient, 0.0f, 90.0f);
    actor->codeOrient.mode = AI_ORIENT_DONT_CHANGE;
    // Pending is set by hand so that the test can see at which think it is cleared.
    actor->orientDonePending = 1;
    // 90 degrees take six thinks of 15. The sixth reaches the angle but still reports it as
    // pending; only the seventh, with nothing left to turn, clears it.
    for (int think = 1; think <= 6; think++)
    {
        Actor_TurnBody(actor.get());
        EXPECT_NEAR(ent.r.currentAngles[1], 15.0f * think, 1e-4f) << think;
        EXPECT_EQ(actor->orientDonePending, 1) << think;
    }
    Actor_TurnBody(actor.get());
    EXPECT_EQ(actor->orientDonePending, 0);
    EXPECT_FLOAT_EQ(actor->desiredangle, 90.0f);

    // A script request wins; a body blend slows the turn to 1.8 degrees,
    // the short way round.
    AIOrient_SetAngles(&actor->scriptOrient, 0.0f, 80.0f);
    actor->scriptOrient.mode = AI_ORIENT_DONT_CHANGE;
    actor->bodyBlend.active = 1;
    Actor_TurnBody(actor.get());
    // The code request still asks for 90, so a move down from 90 shows that the script's 80 is
    // used: 90 - 1.8 = 88.2.
    EXPECT_NEAR(ent.r.currentAngles[1], 88.2f, 1e-4f);
    AIOrient_SetAngles(&actor->scriptOrient, 0.0f, -170.0f);
    actor->bodyBlend.active = 0;
    ent.r.currentAngles[1] = 170.0f;
    Actor_TurnBody(actor.get());
    // -170 is the same heading as 190, which is 20 up from 170, so the body turns up by 15 to 185
    // and not back through 0.
    EXPECT_NEAR(ent.r.currentAngles[1], 185.0f, 1e-4f);

    // The eyes move at most 40 degrees a think.
    actor->lookAngles[1] = 0.0f;
    Actor_TurnEyes(actor.get());
    // 320 is 0 - 40 wrapped into the range from 0 to 360.
    EXPECT_NEAR(actor->lookAngles[1], 320.0f, 1e-4f);
    g_entities[10] = gentity{};
}

TEST_F(ActorPathTest, ABlendOutLastsItsDurationInclusive)
{
    FadeState fade{};
    fade.active = 1;
    fade.startTime = 1000;
    // A negative duration marks a blend out; its size is the length, so this one runs from 1000 to
    // 1500.
    fade.duration = -500;
    EXPECT_TRUE(FadeState_IsActive(&fade, 1500));
    EXPECT_FLOAT_EQ(FadeState_GetFraction(&fade, 1250), 0.5f);
    EXPECT_FALSE(FadeState_IsFadingIn(&fade));
    // Asking past the end also clears active, so FadeState_IsActive changes the state it reports
    // on and the order of these checks matters.
    EXPECT_FALSE(FadeState_IsActive(&fade, 1501));
    EXPECT_EQ(fade.active, 0);
    // Blending in: once done, the duration becomes 0 and it stays active.
    fade = FadeState{};
    fade.active = 1;
    fade.startTime = 1000;
    fade.duration = 200;
    EXPECT_TRUE(FadeState_IsFadingIn(&fade));
    EXPECT_FLOAT_EQ(FadeState_GetFraction(&fade, 1100), 0.5f);
    EXPECT_TRUE(FadeState_IsActive(&fade, 1201));
    // A duration of 0 marks a finished blend in, for which the fraction is 1 at any later time and
    // no division by the duration is needed.
    EXPECT_EQ(fade.duration, 0);
    EXPECT_FLOAT_EQ(FadeState_GetFraction(&fade, 5000), 1.0f);
    // With pitchOrient set, a finished blend in is no longer reported as active.
    fade.pitchOrient = 1;
    EXPECT_FALSE(FadeState_IsActive(&fade, 5000));
}

// --- Goals ---------------------------------------------------------------------------------

// An actor that bites (meleeattackdist set) searches even while it stands
// in its goal; standing on the goal position itself is no failed search, so
// an idle dog on its spot reports nothing.
TEST_F(ActorPathTest, AnActorStandingOnItsGoalPositionReportsNoFailedSearch)
{
    Chain(2);
    auto actor = NewActor();
    gentity &ent = *actor->ent;
    // Without a bite distance the actor would not search from inside its goal, and this test would
    // prove nothing.
    actor->meleeattackdist = 32.0f;
    const float spot[3] = {100.0f, 0.0f, 1.0f};
    Math_CopyVec3(spot, ent.r.currentOrigin);
    Math_CopyVec3(spot, actor->goal.pos);
    AIGoal_SetRadius(&actor->goal, 4.0f);
    AIGoal_SetHeight(&actor->goal, 80.0f);
    PrintCapture capture;
    // 20 frames of 50 ms cover a full second, twice the 500 ms between reports, so a repeated
    // failure would show as well.
    for (int frame = 0; frame < 20; frame++, level.time += 50)
        Actor_FindPathToGoal(actor.get());
    EXPECT_EQ(capture.Text().find("couldn't find path to goal"), std::string::npos) << capture.Text();
    EXPECT_EQ(actor->pathRetryTime, 0);
    EXPECT_FALSE(Actor_HasPath(actor.get()));
    // 1.5 units off the spot is still on it; 3 units off, a path leads back.
    ent.r.currentOrigin[0] = 101.5f;
    Actor_FindPathToGoal(actor.get());
    EXPECT_FALSE(Actor_HasPath(actor.get()));
    // 3 units off is still within the goal radius of 4, so the path comes from the actor's search
    // inside its goal.
    ent.r.currentOrigin[0] = 103.0f;
    Actor_FindPathToGoal(actor.get());
    EXPECT_TRUE(Actor_HasPath(actor.get()));
    EXPECT_EQ(capture.Text().find("couldn't find path to goal"), std::string::npos) << capture.Text();
}

TEST_F(ActorPathTest, AFailedGoalSearchIsReportedAtMostEveryFiveHundredMilliseconds)
{
    Chain(2);
    auto actor = NewActor();
    gentity &ent = *actor->ent;
    // Far from every node: no node near the actor.
    ent.r.currentOrigin[0] = 5000.0f;
    ent.r.currentOrigin[1] = 2.5f;
    ent.r.currentOrigin[2] = -3.0f;
    const std::string message = "AI (entity 12, origin 5000.0 2.5 -3.0) couldn't find path to goal.\n";
    const auto reports = [&](const std::string &text) {
        int count = 0;
        // Going on from at + 1 counts each occurrence of the message, not just the first.
        for (size_t at = text.find(message); at != std::string::npos; at = text.find(message, at + 1))
            count++;
        return count;
    };
    {
        PrintCapture capture;
        EXPECT_FALSE(Actor_FindPathToGoalNode(actor.get(), &nodes_[1]));
        EXPECT_FALSE(Actor_FindPathToGoalNode(actor.get(), &nodes_[1]));
        // The third call comes 499 ms after the first, just inside the interval, so the three
        // failures print one message.
        level.time += 499;
        EXPECT_FALSE(Actor_FindPathToGoalNode(actor.get(), &nodes_[1]));
        EXPECT_EQ(reports(capture.Text()), 1);
    }
    // The retry time is the first failure at 10000 plus 500. The later failures do not push it
    // back, or it would be 10999.
    EXPECT_EQ(actor->pathRetryTime, 10500);
    EXPECT_EQ(actor->blockedUntil, 10500);
    {
        PrintCapture capture;
        // The interval ends at exactly the retry time: the search runs again, reports again and
        // sets the next retry 500 ms later.
        level.time = 10500;
        Actor_FindPathToGoal(actor.get());
        EXPECT_EQ(reports(capture.Text()), 1);
        EXPECT_EQ(actor->pathRetryTime, 11000);
    }
    // From where a node is near, the search finds its way to the goal.
    ent.r.currentOrigin[0] = 10.0f;
    ent.r.currentOrigin[1] = 0.0f;
    ent.r.currentOrigin[2] = 0.0f;
    level.time = 11000;
    actor->goal.pos[0] = 100.0f;
    // The goal volume has lower bounds: a radius of 1 is raised to 4 and a height of 10 to 80.
    AIGoal_SetRadius(&actor->goal, 1.0f);
    EXPECT_FLOAT_EQ(actor->goal.radius, 4.0f);
    AIGoal_SetHeight(&actor->goal, 10.0f);
    EXPECT_FLOAT_EQ(actor->goal.height, 80.0f);
    Actor_FindPathToGoal(actor.get());
    ASSERT_TRUE(Actor_HasPath(actor.get()));
    EXPECT_FLOAT_EQ(actor->path.points[0].origin[0], 100.0f);
    EXPECT_EQ(actor->path.points[actor->path.pointCount - 1].nodeNum, 0);
    g_entities[12] = gentity{};
}
}  // namespace

namespace
{
TEST_F(ActorPathTest, ASideOffsetShiftsTheGoalAcrossTheHeadingWithinTheGoalRadiusLessFifteen)
{
    Chain(3);
    auto actor = NewActor();
    gentity &ent = *actor->ent;
    ent.r.currentOrigin[0] = 10.0f;
    struct Case
    {
        float radius, offset, y;
    } cases[] = {
        {40.0f, 100.0f, 25.0f},  // limited to 40 - 15
        {40.0f, 10.0f, 10.0f},
        {40.0f, -10.0f, -10.0f},
        {15.0f, 100.0f, 0.0f},  // no room beside the goal
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.offset);
        SCOPED_TRACE(c.radius);
        Path_InitRecord(&actor->path);
        // The offset is taken across this direction, so it has to be set after Path_InitRecord has
        // reset the record and before the search.
        actor->path.lookaheadDir[0] = 1.0f;  // heading along +x
        actor->goal.pos[0] = 200.0f;
        AIGoal_SetRadius(&actor->goal, c.radius);
        actor->pathSideOffset = c.offset;
        Actor_FindPathToGoal(actor.get());
        ASSERT_TRUE(Actor_HasPath(actor.get()));
        EXPECT_NEAR(actor->path.points[0].origin[0], 200.0f, 0.01f);
        EXPECT_NEAR(actor->path.points[0].origin[1], c.y, 0.2f);
        EXPECT_EQ(actor->path.points[actor->path.pointCount - 1].nodeNum, 0);
        Path_Clear(&actor->path);
    }
    g_entities[12] = gentity{};
}
}  // namespace

namespace
{
TEST_F(ActorPathTest, TrimmingToTheGoalKeepsThePointsUpToTheLastOneInside)
{
    AIGoal goal{};
    goal.radius = 150.0f;
    goal.height = 80.0f;
    struct Case
    {
        float goalX;
        bool result;
        int count;
        // end is the x of the goal point after the trim. Points are dropped from the goal end, so
        // the actor's side of the path stays.
        float end;
    } cases[] = {
        {0.0f, true, 2, 100.0f},     // points at 0 and 100 inside, 200 and 300 not
        {500.0f, false, 4, 300.0f},  // the actor's point is outside
        {150.0f, true, 4, 300.0f},   // every point inside
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.goalX);
        BuildPath({{300, 0, 0}, {200, 0, 0}, {100, 0, 0}, {0, 0, 0}});
        goal.pos[0] = c.goalX;
        EXPECT_EQ(Path_TrimToGoalVolume(path_.get(), &goal), c.result);
        EXPECT_EQ(path_->pointCount, c.count);
        EXPECT_FLOAT_EQ(path_->points[0].origin[0], c.end);
    }
    // A path without points has nothing outside the goal, and the answer is true.
    path_->pointCount = 0;
    EXPECT_TRUE(Path_TrimToGoalVolume(path_.get(), &goal));
}

TEST_F(ActorPathTest, TheStancesAheadComeFromTheFirstNodeThatIsNoCoverOrConcealment)
{
    Chain(4);
    nodes_[1].type = NODE_COVER_CROUCH;
    // If node 1 were not skipped, its flag would take away standing instead of prone, so the
    // second check tells the two nodes apart.
    nodes_[1].spawnflags = PNF_DONTSTAND;
    nodes_[2].spawnflags = PNF_DONTPRONE;
    nodes_[0].spawnflags = PNF_DONTCROUCH;
    ASSERT_TRUE(Generate(0, 3, nullptr));
    // At the start point: the start node itself counts.
    EXPECT_EQ(Path_AllowedStancesAhead(path_.get()), 5);
    // Past it: the cover node is skipped, node 2 decides.
    path_->currentPoint[0] = 50.0f;
    EXPECT_EQ(Path_AllowedStancesAhead(path_.get()), 3);
    EXPECT_TRUE(Path_HasLeftStartNode(path_.get()));
    // With this flag the start node does not count as left, although the current point has moved
    // on.
    path_->flags |= PATH_FLAG_FAR_POINT;
    EXPECT_FALSE(Path_HasLeftStartNode(path_.get()));
}
}  // namespace

namespace
{
TEST_F(ActorPathTest, AnActorIsAtItsGoalWhenItsClaimedNodeAllowsIt)
{
    auto actor = std::make_unique<Actor>();
    Actor_SetDefaults(actor.get());
    gentity &ent = g_entities[12];
    actor->ent = &ent;
    actor->sentient = Sentient_Alloc();
    pathnode &node = AddNode(100.0f, 0.0f);
    // The goal reaches 50 around x = 10, so an actor at 20 is inside and one at 100 outside. The
    // claimed node is put at 40 to lie inside, or at 100 to lie outside.
    actor->goal.pos[0] = 10.0f;
    actor->goal.radius = 50.0f;
    actor->goal.height = 80.0f;
    struct Case
    {
        const char *name;
        float x;
        bool claimed, keep, keepInGoal, nodeInGoal;
        bool atGoal, keepInGoalAfter;
    } cases[] = {
        {"outside the goal", 100.0f, false, false, false, false, false, false},
        {"no claimed node", 20.0f, false, false, false, false, true, false},
        {"a node elsewhere", 20.0f, true, false, false, false, false, false},
        {"a node it keeps", 20.0f, true, true, false, false, true, false},
        {"a kept node out of the goal", 20.0f, true, false, true, false, false, false},
        {"a kept node in the goal", 20.0f, true, false, true, true, true, true},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        ent.r.currentOrigin[0] = c.x;
        node.origin[0] = c.nodeInGoal ? 40.0f : 100.0f;
        actor->sentient->node = c.claimed ? &node : nullptr;
        actor->keepclaimednode = c.keep;
        actor->keepclaimednodeingoal = c.keepInGoal;
        EXPECT_EQ(Actor_IsAtGoal(actor.get()), c.atGoal);
        // Actor_IsAtGoal also changes the actor: it clears keepclaimednodeingoal when the claimed
        // node lies outside the goal. That is why the flag is set anew for each case.
        EXPECT_EQ(actor->keepclaimednodeingoal != 0, c.keepInGoalAfter);
    }
    // Standing on the node: within 15 without a path.
    node.origin[0] = 30.0f;
    ent.r.currentOrigin[0] = 20.0f;
    actor->sentient->node = &node;
    actor->keepclaimednode = 0;
    actor->keepclaimednodeingoal = 0;
    EXPECT_TRUE(Actor_IsAtGoal(actor.get()));
    // The point is 60 from the goal centre: outside the radius of 50, but exactly on the edge with
    // the margin of 10.
    const float point[3] = {70.0f, 0.0f, 0.0f};
    EXPECT_FALSE(Actor_PointInGoal(point, &actor->goal));
    EXPECT_TRUE(Actor_PointInGoalWithMargin(point, &actor->goal, 10.0f));
    actor->sentient->node = nullptr;
}
}  // namespace

namespace
{
TEST_F(ActorPathTest, WithoutADirectRejoinASideStepRejoinsAtTheLookahead)
{
    struct Case
    {
        const char *name;
        bool blockerOnTheWay;  // between S2 and the lookahead point
        float insertedX;
    } cases[] = {
        {"at the lookahead point", false, 250.0f},
        {"at a point 15 beyond S2 on the lookahead line", true, 150.0f},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        world_.Clear();
        world_.SetFloor(0.0f);
        BuildPath({{400, 0, 0}, {300, 0, 0}, {200, 0, 0}, {100, 0, 0}, {0, 0, 0}});
        // The lookahead point is at (250, 0), on the segment ending at index 1, with 50 left to
        // the point at 300.
        path_->lookaheadIndex = 1;
        path_->lookaheadDir[0] = 1.0f;
        path_->lookaheadDist = 250.0f;
        path_->lookaheadDistToNext = 50.0f;
        AddBox(85, -15, 0, 115, 15, 60, 0x2000000, 5);
        if (c.blockerOnTheWay)
            AddBox(185, 18, 0, 215, 40, 60, 0x2000000, 7);
        // Both boxes are listed, but the count passed below leaves out entity 7 when its box is
        // not there.
        const int avoid[] = {5, 7};
        const float actorPos[3] = {0, 0, 0}, side[3] = {50, 40, 0}, ahead[3] = {150, 40, 0};
        // Rejoin index 0 is the negotiation start: never used directly.
        ASSERT_TRUE(Path_AttemptSideStep(path_.get(), actorPos, side, ahead, 0, avoid, c.blockerOnTheWay ? 2 : 1,
                                         ENTITYNUM_NONE, PATH_PREDICTION_MASK, true));
        EXPECT_EQ(path_->pointCount, 5);
        // The points at 400 and 300 stay, then come the rejoin point on the old line and the two
        // side points. The rejoin point is not counted as a side step point.
        EXPECT_EQ(path_->sideStepPoints, 2);
        EXPECT_FLOAT_EQ(path_->points[1].origin[0], 300.0f);
        // S2 is pulled back to x = 135, and 15 further along the line gives 150, short of the box
        // that starts at 185.
        EXPECT_NEAR(path_->points[2].origin[0], c.insertedX, 0.01f);
        EXPECT_NEAR(path_->points[2].origin[1], 0.0f, 0.01f);
        EXPECT_EQ(path_->points[2].nodeNum, -1);
        EXPECT_NEAR(path_->points[3].origin[0], 135.0f, 0.2f);  // S2 pulled back 15 toward S1
        EXPECT_NEAR(path_->points[1].length, 300.0f - c.insertedX, 0.01f);
    }
    // Not allowed to rejoin there: the attempt fails.
    BuildPath({{400, 0, 0}, {300, 0, 0}, {200, 0, 0}, {100, 0, 0}, {0, 0, 0}});
    const float actorPos[3] = {0, 0, 0}, side[3] = {50, 40, 0}, ahead[3] = {150, 40, 0};
    EXPECT_FALSE(Path_AttemptSideStep(path_.get(), actorPos, side, ahead, 0, nullptr, 0, ENTITYNUM_NONE,
                                      PATH_PREDICTION_MASK, false));
}
}  // namespace

namespace
{
TEST_F(ActorPathTest, AfterANegotiationThePathIsSearchedAgainFromWhereTheActorStandsToTheOldEnd)
{
    Chain(4);
    auto actor = NewActor();
    gentity &ent = *actor->ent;
    // Without a path nothing is searched.
    ent.r.currentOrigin[0] = 110.0f;
    Actor_ResumePathAfterNegotiation(actor.get());
    EXPECT_FALSE(Actor_HasPath(actor.get()));

    const float goal[3] = {300.0f, 5.0f, 0.0f};
    const float actorPos[3] = {0.0f, 0.0f, 0.0f};
    ASSERT_TRUE(Path_FindPath(0, &nodes_[0], &nodes_[3], goal, false, nullptr));
    ASSERT_TRUE(Path_Generate(&actor->path, 0, actorPos, goal, &nodes_[0], &nodes_[3], true, true));
    // The cached nearest node is stale: the actor now stands at node 1.
    actor->sentient->cachedNode = &nodes_[0];
    actor->sentient->cachedNodeValid = 1;
    Actor_ResumePathAfterNegotiation(actor.get());
    ASSERT_TRUE(Actor_HasPath(actor.get()));
    EXPECT_FLOAT_EQ(actor->path.points[0].origin[0], 300.0f);
    EXPECT_FLOAT_EQ(actor->path.points[0].origin[1], 5.0f);
    EXPECT_EQ(actor->path.points[actor->path.pointCount - 1].nodeNum, 1);
    // The new path keeps the permission for negotiation links that the old one was made with.
    EXPECT_NE(actor->path.flags & PATH_FLAG_NEGOTIATION_ALLOWED, 0u);
    g_entities[12] = gentity{};
}

TEST_F(ActorPathTest, ACrowdedActorYieldsToTheFirstNeighbourOrWhenSettledToOneThatBumpedIntoSomeone)
{
    pathnode &claimed = AddNode(0.0f, 0.0f);
    gentity &someone = g_entities[3];
    // The bump counts only because the entity that was hit has a sentient.
    someone.sentient = Sentient_Alloc();
    Actor *actors[3];
    const float xs[3] = {0.0f, 20.0f, 29.0f};
    for (int i = 0; i < 3; i++)
    {
        actors[i] = Actor_Alloc();
        Actor_SetDefaults(actors[i]);
        gentity &ent = g_entities[20 + i];
        ent.s.number = 20 + i;
        ent.actor = actors[i];
        ent.r.currentOrigin[0] = xs[i];
        actors[i]->ent = &ent;
        actors[i]->sentient = Sentient_Alloc();
        actors[i]->sentient->ent = &ent;
        // A zeroed field would name entity 0, so having bumped into nobody needs this value.
        actors[i]->physics.bumpEntityNum = ENTITYNUM_NONE_GROUND;
    }
    Actor *self = actors[0];
    actors[2]->physics.bumpEntityNum = 3;  // bumped into a sentient

    // Both neighbours are within 30, at 20 and 29, and the first one in order is taken, without
    // regard to the bump.
    Actor_UpdatePushEnt(self);
    EXPECT_EQ(EntHandle_Target(self->pushEnt), actors[1]->ent);
    // Once set it stays.
    actors[1]->ent->r.currentOrigin[0] = 500.0f;
    Actor_UpdatePushEnt(self);
    EXPECT_EQ(EntHandle_Target(self->pushEnt), actors[1]->ent);

    // Standing on its claimed node it lets by only the one that bumped.
    EntHandle_Set(&self->pushEnt, nullptr);
    actors[1]->ent->r.currentOrigin[0] = 20.0f;
    // Self stands on this node and counts as settled. Actor 1 is nearer but has bumped into
    // nobody, so actor 2 is chosen.
    self->sentient->node = &claimed;
    Actor_UpdatePushEnt(self);
    EXPECT_EQ(EntHandle_Target(self->pushEnt), actors[2]->ent);

    // Nobody within 30 units: nobody.
    EntHandle_Set(&self->pushEnt, nullptr);
    self->sentient->node = nullptr;
    // Actor 1 is 31 away along x. Actor 2 stays at x = 29 but moves 31 along y, which puts it
    // about 42 away.
    actors[1]->ent->r.currentOrigin[0] = 31.0f;
    actors[2]->ent->r.currentOrigin[1] = 31.0f;
    Actor_UpdatePushEnt(self);
    EXPECT_EQ(EntHandle_Target(self->pushEnt), nullptr);
    for (int i = 0; i < 3; i++)
        g_entities[20 + i] = gentity{};
    someone = gentity{};
}
}  // namespace

namespace
{
float s_visibleFromX;
std::vector<float> s_sightHeights;
// Points at or beyond s_visibleFromX along +x are in sight.
bool SightBeyond(const float *, const float *end, int, int, int)
{
    // Keeps the height of each sight target, so the test can check that path points are raised to
    // the eye before they are looked at.
    s_sightHeights.push_back(end[2]);
    return end[0] >= s_visibleFromX;
}

TEST_F(ActorPathTest, TheVisibilityProbeCutsThePathAtTheFirstPointInSightFromTheActor)
{
    auto actor = std::make_unique<Actor>();
    Actor_SetDefaults(actor.get());
    gentity &ent = g_entities[12];
    ent.actor = actor.get();
    actor->ent = &ent;
    // The eye position is given by hand with the current time as its update time.
    actor->eyeUpdateTime = level.time;
    actor->eyePosition[2] = 64.0f;
    g_aiSenses.sightTrace = SightBeyond;
    const float from[3] = {0.0f, 0.0f, 64.0f};
    struct Case
    {
        float visibleFromX;
        int calls;
        int pointCount;  // 0: the actor stops
        float goalX;
    } cases[] = {
        {0.0f, 1, 1, 0.0f},      // the start point is seen at once
        {250.0f, 4, 4, 300.0f},  // 400 seen two points on, then 300 looking back
        {350.0f, 4, 5, 400.0f},  // 300 looking back is hidden: 400
        {450.0f, 4, 6, 500.0f},  // only the goal
        {600.0f, 4, 0, 0.0f},    // nothing: no path
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.visibleFromX);
        BuildPath({{500, 0, 0}, {400, 0, 0}, {300, 0, 0}, {200, 0, 0}, {100, 0, 0}, {0, 0, 0}});
        actor->path = *path_;
        // BuildPath does not set finalGoal, and the probe moves it to the point where it cuts the
        // path.
        actor->path.finalGoal[0] = 500.0f;
        s_visibleFromX = c.visibleFromX;
        s_sightHeights.clear();
        PathVisibilityProbe probe{};
        Path_InitVisibilityProbe(&actor->path, &probe);
        // The count starts at 1 because the call that ends the probe returns false and does not
        // run the loop body. The limit of 20 ends the loop if the probe goes on without a result.
        int calls = 1;
        while (Path_ProbeVisiblePoint(&actor->path, &probe, actor.get(), 0.0f, ENTITYNUM_NONE, from) && calls < 20)
            calls++;
        EXPECT_EQ(calls, c.calls);
        EXPECT_EQ(actor->path.pointCount, c.pointCount);
        if (c.pointCount)
        {
            EXPECT_FLOAT_EQ(actor->path.points[0].origin[0], c.goalX);
            EXPECT_FLOAT_EQ(actor->path.finalGoal[0], c.goalX);
        }
        for (const float z : s_sightHeights)
            EXPECT_FLOAT_EQ(z, 64.0f);  // raised by the eye's height
    }
    // Puts the sense functions of the game back, as the sight hook is shared with later tests.
    AI_UseGameSenseServices();
    g_entities[12] = gentity{};
}
}  // namespace
