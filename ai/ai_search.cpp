// Path search: one best-first search over the node links with a sorted
// open list, in variants that differ in their start, goal test, admission
// of nodes and estimate.
#include <cmath>

#include "ai/ai_local.h"
#include "universal/com_math.h"
#include "universal/dvar.h"

// Position the latest search aimed at. RunSearch writes it before expanding any node and zeroes it
// when the variant has no goal position.
float g_lastSearchGoal[3];

namespace
{
// Identifies the current search. A node belongs to it only when its searchStamp equals this
// number, which spares a pass over the nodes to clear them first. The search state lives in the
// nodes themselves, so a hook or callback must not start a second search while one is running.
int32_t s_searchCounter;

float Dist2D(const float *a, const float *b)
{
    const float dx = a[0] - b[0], dy = a[1] - b[1];
    return std::sqrt(dx * dx + dy * dy);
}

float Dist3DSq(const float *a, const float *b)
{
    float d[3];
    Math_SubtractVec3(a, b, d);
    return Math_LengthSquaredVec3(d);
}

// The hooks of one variant.
struct SearchSpec
{
    virtual ~SearchSpec() = default;
    virtual bool IsGoal(pathnode *node) = 0;
    // Asked about a link's target before the search checks whether that node was visited, so one
    // node can be offered many times. Refusing it drops this link only. The start goes on the list
    // without this test.
    virtual bool Admit(pathnode *, pathnode *) { return true; }
    // Computed once per node and search and kept when a cheaper way to the node turns up, so it
    // must depend on the node and not on the route.
    virtual float Estimate(pathnode *node) = 0;
    // Directional variant: the link cost multiplier of a node.
    virtual float CostScale(pathnode *) { return 1.0f; }
    bool ignoreBadPlaces = false;
};

// Runs the search; returns the node that satisfied the goal test, or null
// when the open list ran empty. Every expanded node is offered to onExpand.
template <typename OnExpand>
pathnode *RunSearch(int team, pathnode *start, const float *goalPos, SearchSpec &spec, OnExpand onExpand)
{
    if (goalPos)
        Math_CopyVec3(goalPos, g_lastSearchGoal);
    else
        g_lastSearchGoal[0] = g_lastSearchGoal[1] = g_lastSearchGoal[2] = 0.0f;
    const int32_t stamp = ++s_searchCounter;
    pathnode sentinel{};
    // The sentinel stands before the first open node, so even the head of the list has a non-null
    // openPrev. A null openPrev therefore means off the list, and neither unlinking nor inserting
    // needs a special case for the head.
    sentinel.openNext = start;
    sentinel.openPrev = nullptr;
    start->searchStamp = stamp;
    start->costSoFar = 0.0f;
    // The directional estimate reads the node's cost scale.
    start->costScale = spec.CostScale(start);
    start->costEstimate = spec.Estimate(start);
    start->searchParent = &sentinel;
    start->openPrev = &sentinel;
    start->openNext = nullptr;

    const auto unlink = [](pathnode *node) {
        node->openPrev->openNext = node->openNext;
        if (node->openNext)
            node->openNext->openPrev = node->openPrev;
        node->openPrev = nullptr;
    };
    pathnode *result = nullptr;
    while (sentinel.openNext)
    {
        pathnode *current = sentinel.openNext;
        // The test is made when a node reaches the head of the list, not when it is first found,
        // so a cheaper way to it can still replace the first one. The start is tested too. The
        // goal node stays on the list and is not passed to onExpand.
        if (spec.IsGoal(current))
        {
            result = current;
            break;
        }
        unlink(current);
        onExpand(current);
        for (int i = 0; i < current->usableLinkCount; i++)
        {
            PathLink &link = current->links[i];
            if (!spec.ignoreBadPlaces && link.badPlaceCount[team])
                continue;
            pathnode *target = Path_NodeByIndex(link.nodeNum);
            // A link back to the node itself never shortens a path.
            if (target == current)
                continue;
            if (current->type == NODE_NEGOTIATION_BEGIN && target->type == NODE_NEGOTIATION_END &&
                (current->overlapClaimCount || target->overlapClaimCount))
                continue;
            // This follows the link tests because an Admit may record the node as reached, as
            // ClosestSpec does, and a node behind a closed link must not be recorded.
            if (!spec.Admit(current, target))
                continue;
            const bool visited = target->searchStamp == stamp;
            if (!visited)
            {
                target->costScale = spec.CostScale(target);
            }
            // The scale of the node being entered applies, so it had to be set first: with 100
            // spent so far, a link of 50 and a scale of 2, the cost is 200.
            const float cost = current->costSoFar + link.dist * target->costScale;
            if (visited)
            {
                // Only a lower cost reopens a node (never a NaN one).
                if (!(cost < target->costSoFar))
                    continue;
                // A visited node that is off the list was already expanded. It is inserted and
                // expanded again, so onExpand can receive the same node more than once.
                if (target->openPrev)
                    unlink(target);
            }
            else
            {
                target->searchStamp = stamp;
                target->costEstimate = spec.Estimate(target);
            }
            target->searchParent = current;
            target->costSoFar = cost;
            const float total = cost + target->costEstimate;
            // The list stays in ascending order of cost plus estimate. The scan stops at the first
            // total that is not lower, so the newest of equal totals goes first: 300 inserted into
            // 200, 300, 400 lands right after 200.
            pathnode *before = &sentinel;
            while (before->openNext && before->openNext->costSoFar + before->openNext->costEstimate < total)
                before = before->openNext;
            target->openNext = before->openNext;
            target->openPrev = before;
            if (before->openNext)
                before->openNext->openPrev = target;
            before->openNext = target;
        }
        current->openPrev = nullptr;
    }
    // Leave no pointer to the sentinel behind.
    if (start->searchParent == &sentinel)
        start->searchParent = nullptr;
    // The goal node was at the head when the loop stopped, so it still points at the sentinel,
    // which dies with this call.
    if (result && result->openPrev == &sentinel)
        result->openPrev = nullptr;
    return result;
}

pathnode *RunSearch(int team, pathnode *start, const float *goalPos, SearchSpec &spec)
{
    return RunSearch(team, start, goalPos, spec, [](pathnode *) {});
}

// The standard estimate towards a goal position.
struct StandardSpec : SearchSpec
{
    const float *goal = nullptr;
    const float *reference = nullptr;
    bool radiusPenalty = true;
    float Estimate(pathnode *node) override
    {
        // Charges one overlap cost per negotiation user, and one more when the reference lies
        // within minusedistsq, a squared distance. With the dvar at 50, a node 300 from the goal
        // with 2 users gives 400. If its minusedistsq is 10000 and the reference is 80 away, 6400
        // is below the limit and the result is 450.
        const float cost = Dvar_GetFloat(ai_pathNegotiationOverlapCost);
        float h = Dist2D(node->origin, goal) + node->negotiationUsers * cost;
        if (radiusPenalty && reference && node->minusedistsq > 1.0f &&
            Dist3DSq(node->origin, reference) < node->minusedistsq)
            h += cost;
        return h;
    }
};

struct GoalNodeSpec : StandardSpec
{
    pathnode *goalNode = nullptr;
    bool IsGoal(pathnode *node) override { return node == goalNode; }
};

pathnode *NearestNodeTo(const float *point)
{
    pathsort_t results[64];
    int count = 0;
    return Path_NearestNode(point, results, -2, 192.0f, &count, 64, 0);
}

// Writes the path of a successful search when the caller asked for one: from
// the start node to the reached node, ending at the goal position when there
// is one, else at the reached node.  A path that cannot be made fails.
pathnode *Deliver(int team, pathnode *start, pathnode *reached, const float *goalPos, const PathRequest *request)
{
    // A failed search passes through as null, and a caller that wants no path gets the reached
    // node without one being made. Null from here thus means that either the search or the path
    // failed.
    if (!reached || !request || !request->path)
        return reached;
    if (!Path_Generate(request->path, team, request->actorPos, goalPos, start, reached, goalPos != nullptr,
                       request->allowNegotiation))
        return nullptr;
    return reached;
}
}  // namespace

int32_t Path_SearchCounter() { return s_searchCounter; }

// Gives the node from which this one was last reached, or null for a start whose search has ended.
// A node the latest search did not reach keeps its value from an earlier one, since RunSearch
// clears nothing in advance.
pathnode *Path_SearchParent(const pathnode *node) { return node->searchParent; }

// The search ends on the goal node, while the estimate and the path's end use goalPos, or the
// node's origin when that is null. The start must not be null.
bool Path_FindPath(int team, pathnode *start, pathnode *goal, const float *goalPos, bool ignoreBadPlaces,
                   const PathRequest *request)
{
    GoalNodeSpec spec;
    spec.goalNode = goal;
    spec.goal = goalPos ? goalPos : goal->origin;
    spec.ignoreBadPlaces = ignoreBadPlaces;
    return Deliver(team, start, RunSearch(team, start, spec.goal, spec), spec.goal, request) != nullptr;
}

bool Path_FindPathFromPoint(int team, pathnode *start, const float *goalPos, const PathRequest *request)
{
    pathnode *goal = NearestNodeTo(goalPos);
    if (!goal)
        return false;
    GoalNodeSpec spec;
    spec.goalNode = goal;
    spec.goal = goalPos;
    return Deliver(team, start, RunSearch(team, start, goalPos, spec), goalPos, request) != nullptr;
}

bool Path_FindPathBetweenPoints(int team, const float *startPos, const float *goalPos, const PathRequest *request)
{
    pathnode *start = NearestNodeTo(startPos);
    // The second lookup is skipped when the first fails, so one null test covers both ends.
    pathnode *goal = start ? NearestNodeTo(goalPos) : nullptr;
    if (!goal)
        return false;
    GoalNodeSpec spec;
    spec.goalNode = goal;
    spec.goal = goalPos;
    // Setting the reference turns on the minusedistsq charge, which Path_FindPath and
    // Path_FindPathFromPoint leave off.
    spec.reference = startPos;
    return Deliver(team, start, RunSearch(team, start, goalPos, spec), goalPos, request) != nullptr;
}

// If the goal is not reached, the open list has run empty and the callback has seen the nodes that
// could be reached. The one closest to the goal in 3D then takes its place, and the path ends at
// that node's origin. The start is the first candidate, so null comes only from a path that could
// not be made.
pathnode *Path_FindPathOrNearest(int team, pathnode *start, pathnode *goal, const PathRequest *request)
{
    GoalNodeSpec spec;
    spec.goalNode = goal;
    spec.goal = goal->origin;
    spec.radiusPenalty = false;
    pathnode *nearest = start;
    float nearestDist = Dist3DSq(start->origin, goal->origin);
    pathnode *found = RunSearch(team, start, goal->origin, spec, [&](pathnode *node) {
        const float dist = Dist3DSq(node->origin, goal->origin);
        if (dist < nearestDist)
        {
            nearest = node;
            nearestDist = dist;
        }
    });
    pathnode *reached = found ? found : nearest;
    return Deliver(team, start, reached, reached->origin, request);
}

pathnode *Path_FindPathDirectional(int team, pathnode *start, pathnode *goal, const float *dir, float wantedDist,
                                   const PathRequest *request)
{
    struct DirectionalSpec : GoalNodeSpec
    {
        const float *dir;
        float wanted;
        float CostScale(pathnode *node) override
        {
            // Measures the node's offset from the goal along dir and makes links dearer the more
            // it differs from wanted. The factor is 1 at the wanted distance, about 2 when 100
            // units off and about 1000 when 1000 units off. Here goal is the inherited position,
            // not the function's node argument, because members are found first.
            const float along = dir[0] * (node->origin[0] - goal[0]) + dir[1] * (node->origin[1] - goal[1]);
            return std::exp(std::fabs(along - wanted) * 0.0069077f);
        }
        float Estimate(pathnode *node) override { return Dist2D(node->origin, goal) * node->costScale; }
    } spec;
    spec.goalNode = goal;
    spec.goal = goal->origin;
    spec.dir = dir;
    spec.wanted = wantedDist;
    return Deliver(team, start, RunSearch(team, start, goal->origin, spec), goal->origin, request);
}

// The goal test never succeeds, so the search runs until the list is empty and the answer is the
// last node admitted, not the search's own result. The start is the first answer, so the result is
// not null.
pathnode *Path_FindClosestReachableNode(int team, pathnode *start, const float *point)
{
    struct ClosestSpec : SearchSpec
    {
        const float *point;
        float best;
        pathnode *last;
        bool IsGoal(pathnode *) override { return false; }
        bool Admit(pathnode *, pathnode *target) override
        {
            // An admitted node must be strictly nearer than those before it, so a route that first
            // leads away from the point is not followed. From a start at 500, nodes offered at
            // 400, 450 and 300 are admitted, refused and admitted. The height limit is measured
            // from the point, not from node to node.
            const float dist = Dist2D(target->origin, point);
            if (dist >= best || std::fabs(target->origin[2] - point[2]) > 80.0f)
                return false;
            best = dist;
            last = target;
            return true;
        }
        float Estimate(pathnode *node) override { return Dist2D(node->origin, point); }
    } spec;
    spec.point = point;
    spec.best = Dist2D(start->origin, point);
    spec.last = start;
    RunSearch(team, start, point, spec);
    return spec.last;
}

// --- Variants bounded by planes, cylinders and sight ---------------------------------------

namespace
{
bool InsidePlanes(const pathnode *node, const PathPlanes &planes)
{
    // The test ignores height and counts the boundary as inside: with normal (1, 0) and distance
    // 100, x = 100 passes and x = 101 does not. With a count of zero, any node passes.
    for (int j = 0; j < planes.count; j++)
    {
        if (node->origin[0] * planes.normals[j][0] + node->origin[1] * planes.normals[j][1] > planes.dists[j])
            return false;
    }
    return true;
}

bool InsideCylinder(const pathnode *node, const float *centre, float radius, float halfHeight)
{
    const float dx = node->origin[0] - centre[0], dy = node->origin[1] - centre[1];
    return dx * dx + dy * dy <= radius * radius && std::fabs(node->origin[2] - centre[2]) <= halfHeight;
}

pathnode *NearestNodeInPlanes(const float *point, const PathPlanes &planes)
{
    pathsort_t results[64];
    int count = 0;
    return Path_NearestNodeInPlanes(point, results, -2, 192.0f, planes.normals, planes.dists, planes.count, &count, 64,
                                    0);
}

struct PlanesSpec : GoalNodeSpec
{
    const PathPlanes *planes = nullptr;
    // Sees link targets only, which is why Path_FindPathWithPlanes checks the start itself.
    bool Admit(pathnode *, pathnode *target) override { return InsidePlanes(target, *planes); }
};

struct CylinderSpec : GoalNodeSpec
{
    const PathPlanes *planes = nullptr;
    const float *centre = nullptr;
    float radius = 0.0f;
    float halfHeight = 0.0f;
    bool Admit(pathnode *, pathnode *target) override
    {
        return InsideCylinder(target, centre, radius, halfHeight) && (!planes || InsidePlanes(target, *planes));
    }
};

// Ends at a node near the goal position that sees the goal's node directly.
struct SightSpec : StandardSpec
{
    const pathnode *seen = nullptr;
    float distSq = 0.0f;
    PathNodeAdmit inGoal = nullptr;
    void *context = nullptr;
    bool IsGoal(pathnode *node) override
    {
        // distSq is already squared. The distance test comes first, so sight is looked up only for
        // nodes that are near enough.
        return Dist3DSq(node->origin, goal) <= distSq && Path_NodesSeeEachOther(node, seen);
    }
    bool Admit(pathnode *, pathnode *target) override { return !inGoal || inGoal(target, context); }
};

pathnode *FindToSight(int team, pathnode *start, const float *startPos, const float *goalPos, const pathnode *goalNode,
                      float distSq, PathNodeAdmit inGoal, void *context, const PathRequest *request)
{
    if (!start || !goalNode)
        return nullptr;
    SightSpec spec;
    spec.goal = goalPos;
    spec.reference = startPos;
    spec.seen = goalNode;
    spec.distSq = distSq;
    spec.inGoal = inGoal;
    spec.context = context;
    // The null position makes the path end at the node that sees goalNode. goalPos only steers the
    // search and bounds the goal test.
    return Deliver(team, start, RunSearch(team, start, goalPos, spec), nullptr, request);
}

// Flees from a point: ends at the first node at least distance away; when
// none is, at the farthest node expanded, unless that is the start or (with
// planes) sees the start.
pathnode *FindAway(int team, pathnode *start, const float *awayFrom, float distance, const PathPlanes *planes,
                   const PathRequest *request)
{
    struct AwaySpec : SearchSpec
    {
        const float *point;
        float distance;
        const PathPlanes *planes;
        bool IsGoal(pathnode *node) override { return Dist3DSq(node->origin, point) >= distance * distance; }
        bool Admit(pathnode *, pathnode *target) override { return !planes || InsidePlanes(target, *planes); }
        // The distance still to be gained: 300 for a node 200 away when 500 is wanted. It falls as
        // nodes lie farther out, which draws the search outwards.
        float Estimate(pathnode *node) override { return distance - std::sqrt(Dist3DSq(node->origin, point)); }
    } spec;
    spec.point = awayFrom;
    spec.distance = distance;
    spec.planes = planes;
    pathnode *farthest = start;
    float farthestDist = Dist3DSq(start->origin, awayFrom);
    pathnode *found = RunSearch(team, start, nullptr, spec, [&](pathnode *node) {
        const float dist = Dist3DSq(node->origin, awayFrom);
        if (dist > farthestDist)
        {
            farthest = node;
            farthestDist = dist;
        }
    });
    if (found)
        return Deliver(team, start, found, nullptr, request);
    if (farthest == start || (planes && Path_NodesSeeEachOther(farthest, start)))
        return nullptr;
    return Deliver(team, start, farthest, nullptr, request);
}
}  // namespace

pathnode *Path_FindPathWithPlanes(int team, pathnode *start, pathnode *goal, const float *goalPos,
                                  const PathPlanes &planes, bool ignoreBadPlaces, const PathRequest *request)
{
    // The search does not test the start against the planes and would not admit a goal outside
    // them, so both cases end here before any node is expanded.
    if (!InsidePlanes(start, planes) || !InsidePlanes(goal, planes))
        return nullptr;
    PlanesSpec spec;
    spec.goalNode = goal;
    spec.goal = goalPos ? goalPos : goal->origin;
    spec.planes = &planes;
    spec.ignoreBadPlaces = ignoreBadPlaces;
    return Deliver(team, start, RunSearch(team, start, spec.goal, spec), spec.goal, request);
}

pathnode *Path_FindPathInCylinder(int team, pathnode *start, const float *goalPos, const float *centre, float radius,
                                  float halfHeight, const PathPlanes &planes, const PathRequest *request)
{
    // The goal node is chosen inside the planes, but must also lie in the cylinder to be admitted.
    // The start is tested against neither, so a path may begin outside and lead in.
    pathnode *goal = NearestNodeInPlanes(goalPos, planes);
    if (!goal)
        return nullptr;
    CylinderSpec spec;
    spec.goalNode = goal;
    spec.goal = goalPos;
    spec.planes = &planes;
    spec.centre = centre;
    spec.radius = radius;
    spec.halfHeight = halfHeight;
    return Deliver(team, start, RunSearch(team, start, goalPos, spec), goalPos, request);
}

pathnode *Path_FindPathInCylinderNoPlanes(int team, pathnode *start, const float *goalPos, const float *centre,
                                          float radius, float halfHeight, const PathRequest *request)
{
    pathnode *goal = NearestNodeTo(goalPos);
    if (!goal)
        return nullptr;
    CylinderSpec spec;
    spec.goalNode = goal;
    spec.goal = goalPos;
    spec.centre = centre;
    spec.radius = radius;
    spec.halfHeight = halfHeight;
    return Deliver(team, start, RunSearch(team, start, goalPos, spec), goalPos, request);
}

pathnode *Path_FindPathToSightOfNode(int team, const float *startPos, const PathPlanes &planes, const float *goalPos,
                                     const pathnode *goalNode, float distSq, PathNodeAdmit inGoal, void *context,
                                     const PathRequest *request)
{
    // The planes only limit the choice of the start node. During the search, inGoal is what
    // restricts the nodes.
    return FindToSight(team, NearestNodeInPlanes(startPos, planes), startPos, goalPos, goalNode, distSq, inGoal,
                       context, request);
}

pathnode *Path_FindPathToSightInGoal(int team, const float *startPos, const float *goalPos, const pathnode *goalNode,
                                     float distSq, PathNodeAdmit inGoal, void *context, const PathRequest *request)
{
    return FindToSight(team, NearestNodeTo(startPos), startPos, goalPos, goalNode, distSq, inGoal, context, request);
}

pathnode *Path_FindPathAway(int team, pathnode *start, const float *awayFrom, float distance, const PathPlanes &planes,
                            const PathRequest *request)
{
    if (!InsidePlanes(start, planes))
        return nullptr;
    // Handing the planes on also makes FindAway refuse a fallback node that sees the start.
    return FindAway(team, start, awayFrom, distance, &planes, request);
}

pathnode *Path_FindNodeSeeing(int team, Sentient *seen, Sentient *searcher)
{
    pathnode *target = Sentient_NearestNode(seen);
    pathnode *start = Sentient_NearestNode(searcher);
    if (!target || !start)
        return nullptr;
    struct SeeingSpec : SearchSpec
    {
        const pathnode *target;
        bool IsGoal(pathnode *node) override { return Path_NodesSeeEachOther(node, target); }
        // With no estimate the list is ordered by cost alone, so the node found is the cheapest to
        // reach among those that see the target.
        float Estimate(pathnode *) override { return 0.0f; }
    } spec;
    spec.target = target;
    return RunSearch(team, start, nullptr, spec);
}

pathnode *Path_FindPathAwayNoPlanes(int team, const float *startPos, const float *awayFrom, float distance,
                                    const PathRequest *request)
{
    pathnode *start = NearestNodeTo(startPos);
    // Without planes, the fallback node is accepted even when it sees the start.
    return start ? FindAway(team, start, awayFrom, distance, nullptr, request) : nullptr;
}
