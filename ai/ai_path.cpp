// The actor path record: turning a search result into a path of at most 32
// points, and the operations that clear, copy, shorten and query a path.
#include <cmath>

#include "ai/ai_local.h"
#include "universal/com_math.h"

namespace
{
// Holds a single record, so a second Path_Backup overwrites the first. It is a plain copy and
// holds no count of its own on a negotiation node.
ActorPath s_backupPath;

// The chain of one generation, goal end first.
pathnode *s_chain[PATH_MAX_NODES];

// Caps the summed deviation-times-length area that Path_CarryLookaheadAmount may walk back over.
constexpr float PATH_PASSED_AREA_LIMIT = 32768.0f;

float Dist2D(const float *a, const float *b)
{
    const float dx = a[0] - b[0], dy = a[1] - b[1];
    return std::sqrt(dx * dx + dy * dy);
}

// The sideways distance of p from the line through the actor along dir.
float Deviation(const float *p, const float *actorPos, const float *dir)
{
    // The magnitude of the 2D cross product, which equals the distance only while dir has unit
    // length. A zero dir, as SetSegment gives a zero-length segment, yields 0.
    return std::fabs((p[0] - actorPos[0]) * dir[1] - (p[1] - actorPos[1]) * dir[0]);
}

// Point i stores the segment that ends at it: its length and the 2D direction from the point
// before it in travel, which is point i + 1. Height plays no part.
void SetSegment(PathPoint &point, const float *from)
{
    const float dx = point.origin[0] - from[0], dy = point.origin[1] - from[1];
    point.length = std::sqrt(dx * dx + dy * dy);
    if (point.length > 0.0f)
    {
        point.dir[0] = dx / point.length;
        point.dir[1] = dy / point.length;
    }
    else
        point.dir[0] = point.dir[1] = 0.0f;
}

// Gives back the count taken by AddNegotiationUser. It finds the node through the points array, so
// it must run before the points or negotiationStartIndex change.
void ReleaseNegotiationNode(const ActorPath *path)
{
    const int nodeNum = path->points[path->negotiationStartIndex].nodeNum;
    if (nodeNum >= 0)
        Path_NodeByIndex(static_cast<uint32_t>(nodeNum))->negotiationUsers--;
}

void AddNegotiationUser(const ActorPath *path)
{
    const int nodeNum = path->points[path->negotiationStartIndex].nodeNum;
    if (nodeNum >= 0)
        Path_NodeByIndex(static_cast<uint32_t>(nodeNum))->negotiationUsers++;
}

// The two ends are paired by comparing target with targetname. The null check on target keeps two
// unnamed nodes from matching.
bool IsNegotiationLink(const pathnode *from, const pathnode *to)
{
    return from->type == NODE_NEGOTIATION_BEGIN && to->type == NODE_NEGOTIATION_END && from->target &&
           from->target == to->targetname;
}

// The remaining length as the walk from the lookahead toward the goal
// sees it; stops at the negotiation start when toNegotiation is set.
template <typename Stop>
bool WalkRemaining(const ActorPath *path, bool toNegotiation, Stop stop)
{
    // The total starts with the stretch to the lookahead and from there to the next point; whole
    // segments are added below.
    float total = path->lookaheadDist + path->lookaheadDistToNext;
    if (path->negotiationStartIndex > 0)
        total += 128.0f;
    int first = path->lookaheadIndex - 1;
    // A lookahead at the current point: the rest of the segment the actor
    // is on, then the segments beyond it.
    if (path->lookaheadIndex >= path->pointCount - 1 && path->pointCount >= 2)
    {
        // With pointCount 4 and lookaheadIndex 3, currentSegLength stands in for points[2].length,
        // and the loop then adds points[1] and points[0].
        total += path->currentSegLength;
        first = path->pointCount - 3;
    }
    if (stop(total))
        return true;
    // Points run from the goal at index 0 up to the start, so a walk toward the goal counts down,
    // and one toward the negotiation ends at its index.
    const int last = toNegotiation ? path->negotiationStartIndex : 0;
    for (int i = first; i >= last; i--)
    {
        total += path->points[i].length;
        if (stop(total))
            return true;
    }
    return stop(total);
}
}  // namespace

void Path_InitRecord(ActorPath *path)
{
    *path = ActorPath{};
    // Must not be zero: Path_Generate skips all lookahead work for a record whose lookaheadAmount
    // is 0.
    path->lookaheadAmount = PATH_LOOKAHEAD_START;
    path->sideStepEntNum = ENTITYNUM_NONE;
}

void Path_Clear(ActorPath *path)
{
    // Index 0 means no negotiation. The count is released first, while the index still leads to
    // the node.
    if (path->negotiationStartIndex > 0)
        ReleaseNegotiationNode(path);
    path->negotiationStartIndex = 0;
    path->pointCount = 0;
    path->totalPointCount = 0;
}

void Path_Backup(const ActorPath *path) { s_backupPath = *path; }

// The node's user count lives outside the record, so copying the record back has to take the count
// again. Nothing held by the overwritten record is released here; a path with a negotiation goes
// through Path_Clear first.
void Path_Restore(ActorPath *path)
{
    *path = s_backupPath;
    if (path->negotiationStartIndex > 0)
        AddNegotiationUser(path);
}

int Path_OwnerEntityNum(const ActorPath *path)
{
    Actor *actors = AI_ActorArray();
    for (int i = 0; i < MAX_ACTORS; i++)
    {
        // Matches by address, so a copied record such as the backup has no owner and gives
        // ENTITYNUM_NONE.
        if (&actors[i].path == path && actors[i].inUse && actors[i].ent)
            return static_cast<int>(actors[i].ent - g_entities);
    }
    return ENTITYNUM_NONE;
}

// Adds to lookaheadAmount the area between the actor and the stretch of path already behind it. It
// reads the old points, so Path_Generate calls it before overwriting them.
void Path_CarryLookaheadAmount(ActorPath *path, const float *actorPos)
{
    const int n = path->pointCount;
    if (n - 1 <= path->negotiationStartIndex || n < 2)
        return;
    float sum = 0.0f;
    float nearest = Dist2D(path->points[n - 1].origin, actorPos);
    float nearestSum = 0.0f;
    // Entries from pointCount up to totalPointCount are points already passed. The walk goes back
    // over them and keeps the area summed up to the one nearest the actor.
    for (int i = n - 1; i + 1 < path->totalPointCount; i++)
    {
        const PathPoint &point = path->points[i];
        sum += Deviation(point.origin, actorPos, point.dir) * point.length;
        if (sum > PATH_PASSED_AREA_LIMIT)
            break;
        const float dist = Dist2D(path->points[i + 1].origin, actorPos);
        if (dist < nearest)
        {
            nearest = dist;
            nearestSum = sum;
        }
    }
    const PathPoint &current = path->points[n - 2];
    // Adds the walked part of the current segment. With length 100, currentSegLength 40 and a
    // deviation of 10, that is 60 * 10 = 600.
    path->lookaheadAmount +=
        nearestSum + (current.length - path->currentSegLength) * Deviation(current.origin, actorPos, current.dir);
}

bool Path_Generate(ActorPath *path, int team, const float *actorPos, const float *goalPos, pathnode *startNode,
                   pathnode *endNode, bool useGoalPos, bool allowNegotiation)
{
    // The chain from the end node back to the start, goal end first; a
    // negotiation link on it needs the caller's permission.
    int chainCount = 0;
    int negotiationChainIndex = -1;
    for (pathnode *node = endNode; node; node = Path_SearchParent(node))
    {
        // The failure returns in this function all come before the first write to path, so a
        // refused search leaves the old path as it was.
        if (chainCount == PATH_MAX_NODES)
            return false;
        if (chainCount > 0 && IsNegotiationLink(node, s_chain[chainCount - 1]))
        {
            if (!allowNegotiation)
                return false;
            // A later match overwrites an earlier one. As the chain runs from the goal back, the
            // negotiation kept is the one the actor reaches first.
            negotiationChainIndex = chainCount;
        }
        s_chain[chainCount++] = node;
        if (node == startNode)
            break;
    }
    // The parent walk ended without meeting startNode, so the chain does not connect the two
    // nodes.
    if (s_chain[chainCount - 1] != startNode)
        return false;

    if (path->pointCount - 1 > path->negotiationStartIndex)
        Path_CarryLookaheadAmount(path, actorPos);

    PathPoint goalPoint{};
    bool goalPointAdded = false;
    if (useGoalPos && goalPos)
    {
        Math_CopyVec3(goalPos, goalPoint.origin);
        // Compares x and y only. A goal straight above or below the end node adds no point; its
        // height is copied into point 0 later.
        goalPointAdded = goalPos[0] != endNode->origin[0] || goalPos[1] != endNode->origin[1];
    }
    // Kept because the reset bits decide the lookahead branch at the end, after flags has been
    // cleared and rebuilt.
    const uint32_t oldFlags = path->flags;
    path->flags = 0;
    const float *finalPoint = goalPointAdded ? goalPoint.origin : endNode->origin;
    // Without a goal point, point 0 is the end node (also when the cut below
    // drops it: finalGoal keeps the position aimed for).
    if (useGoalPos && goalPos && !goalPointAdded)
        finalPoint = goalPos;
    // The timer survives a new path to the same x and y, so replanning toward an unchanged goal
    // does not restart it.
    if (finalPoint[0] != path->finalGoal[0] || finalPoint[1] != path->finalGoal[1])
        path->arrivalTimer = 0;
    Math_CopyVec3(finalPoint, path->finalGoal);
    // Releases the old negotiation node while the old points still name it.
    Path_Clear(path);

    int count = chainCount + (goalPointAdded ? 1 : 0);
    // An added goal point takes index 0 and shifts each chain node up by one.
    int negotiationIndex = negotiationChainIndex >= 0 ? negotiationChainIndex + (goalPointAdded ? 1 : 0) : 0;
    int cut = 0;
    if (count > PATH_MAX_POINTS)
    {
        // Points are dropped from the goal end, so the part nearest the actor stays. With 40 nodes
        // and a goal point, count is 41 and cut is 9: a negotiation at index 21 moves to 12, and
        // one at index 6 is dropped to 0.
        cut = count - PATH_MAX_POINTS;
        path->flags |= PATH_FLAG_CUT;
        count = PATH_MAX_POINTS;
        negotiationIndex = negotiationIndex - cut > 0 ? negotiationIndex - cut : 0;
    }
    for (int i = 0; i < count; i++)
    {
        PathPoint &point = path->points[i];
        // Without a cut, an added goal point makes source -1 at i = 0. Any cut makes source 0 or
        // more there, so the goal point is the first to go.
        const int source = i + cut - (goalPointAdded ? 1 : 0);
        if (source < 0)
        {
            point = goalPoint;
            point.nodeNum = -1;
            continue;
        }
        const pathnode *node = s_chain[source];
        Math_CopyVec3(node->origin, point.origin);
        point.nodeNum = static_cast<int32_t>(Path_NodeIndex(node));
    }
    // A goal position on the end node keeps the goal's height at point 0.
    if (useGoalPos && goalPos && !goalPointAdded && cut == 0)
        Math_CopyVec3(goalPos, path->points[0].origin);

    path->negotiationStartIndex = static_cast<int16_t>(negotiationIndex);
    // Has to follow both the filling of the points and the setting of the index, since the node is
    // looked up through them.
    if (negotiationIndex > 0)
        AddNegotiationUser(path);

    // The highest index is the start point. No segment leads to it, so its length and direction
    // are zero.
    PathPoint &last = path->points[count - 1];
    last.dir[0] = last.dir[1] = 0.0f;
    last.length = 0.0f;
    Math_CopyVec3(last.origin, path->currentPoint);
    for (int i = 0; i < count - 1; i++)
        SetSegment(path->points[i], path->points[i + 1].origin);
    path->currentSegLength = count >= 2 ? path->points[count - 2].length : 0.0f;
    path->pointCount = path->totalPointCount = static_cast<int16_t>(count);
    if (allowNegotiation)
        path->flags |= PATH_FLAG_NEGOTIATION_ALLOWED;
    path->team = team;
    path->pathTime = level.time;

    if (path->lookaheadAmount != 0.0f)
    {
        // Without a reset flag, the lookahead carries on from the old amount, including what
        // Path_CarryLookaheadAmount added.
        if (!(oldFlags & (PATH_FLAG_RESET_LOOKAHEAD | PATH_FLAG_RESET_LOOKAHEAD_SHORT)))
            Path_UpdateLookaheadNewPath(path, actorPos);
        else
        {
            if (oldFlags & PATH_FLAG_RESET_LOOKAHEAD)
                path->lookaheadAmount = PATH_LOOKAHEAD_START;
            else
            {
                path->lookaheadAmount = 4096.0f;
                path->minLookaheadPoints = 2;
            }
            path->lookaheadDir[0] = path->lookaheadDir[1] = path->lookaheadDir[2] = 0.0f;
            Path_UpdateLookahead(path, actorPos, false, false, true);
            // The minimum is meant for the one update above, so it is cleared right after it.
            path->minLookaheadPoints = 0;
        }
    }
    return true;
}

// Drops count points from the goal end and shifts every index with them. With keepGoal, finalGoal
// still names the old goal; otherwise it becomes the new point 0.
void Path_RemovePoints(ActorPath *path, int count, bool keepGoal)
{
    if (count <= 0)
        return;
    path->pointCount = static_cast<int16_t>(path->pointCount - count);
    path->totalPointCount = static_cast<int16_t>(path->totalPointCount - count);
    // A negative sideStepPoints is left alone; other values stop at 0.
    if (path->sideStepPoints >= 0)
        path->sideStepPoints = static_cast<int16_t>(path->sideStepPoints > count ? path->sideStepPoints - count : 0);
    path->lookaheadIndex = static_cast<int16_t>(path->lookaheadIndex - count);
    if (path->lookaheadIndex < 0)
    {
        // The lookahead's point was removed, so it falls back to the new last point with no
        // distance left beyond it.
        path->lookaheadIndex = 0;
        path->lookaheadDistToNext = 0.0f;
    }
    const int oldNegotiation = path->negotiationStartIndex;
    // A negotiation start at index 5 moves to 2 when 3 points go. When 5 go it would land on 0,
    // which means none, so its node is released, before the points shift.
    if (oldNegotiation - count < 1)
    {
        if (oldNegotiation > 0)
            ReleaseNegotiationNode(path);
        path->negotiationStartIndex = 0;
    }
    else
        path->negotiationStartIndex = static_cast<int16_t>(oldNegotiation - count);
    if (path->pointCount < 0)
        path->pointCount = 0;
    // Too few points remain to form a segment, so the path collapses to a single point at the
    // actor's current point, tied to no node.
    if (path->pointCount < 2)
    {
        PathPoint &point = path->points[0];
        Math_CopyVec3(path->currentPoint, point.origin);
        point.nodeNum = -1;
        point.dir[0] = point.dir[1] = 0.0f;
        point.length = 0.0f;
        path->totalPointCount = 1;
        path->currentSegLength = 0.0f;
    }
    else
    {
        // Ascending order is needed: each entry is read before it is overwritten. totalPointCount
        // is already reduced, so i + count stays within the old entries, passed points included.
        for (int i = 0; i < path->totalPointCount; i++)
            path->points[i] = path->points[i + count];
    }
    if (!keepGoal)
        Math_CopyVec3(path->points[0].origin, path->finalGoal);
    // With the flag gone, Path_NeedsReplan answers false for the shortened path.
    path->flags &= ~PATH_FLAG_CUT;
    path->arrivalTimer = 0;
}

// The mask 6 has bits 1 and 2 set, so teams 1 and 2 pass. The range check comes first to keep the
// shift valid.
void Path_TrimAtBadPlace(ActorPath *path, int team)
{
    // The teams that keep bad places: axis and allies.
    if (team < 0 || team >= AI_TEAM_COUNT || !((1 << team) & 6))
        return;
    // Starts at the actor's segment and moves toward the goal, so the first bad link in travel
    // order decides.
    for (int i = path->pointCount - 2; i >= 0; i--)
    {
        const int from = path->points[i + 1].nodeNum;
        const int to = path->points[i].nodeNum;
        // A point without a node, such as an added goal position, has no link to look up.
        if (from < 0 || to < 0)
            continue;
        if (Path_LinkBadPlaceCount(static_cast<uint32_t>(from), static_cast<uint32_t>(to), team))
        {
            if (i != 0)
                Path_RemovePoints(path, i, true);
            return;
        }
    }
}

bool Path_Exists(const ActorPath *path) { return path->pointCount > 0; }

bool Path_UsesNegotiation(const ActorPath *path) { return path->pointCount >= 1 && path->negotiationStartIndex > 0; }

bool Path_HasSideStep(const ActorPath *path) { return path->sideStepPoints > 0; }

pathnode *Path_NegotiationStartNode(const ActorPath *path)
{
    // An index at or past pointCount means the actor has already passed the negotiation start.
    if (!Path_UsesNegotiation(path) || path->negotiationStartIndex >= path->pointCount)
        return nullptr;
    const int nodeNum = path->points[path->negotiationStartIndex].nodeNum;
    return nodeNum >= 0 ? Path_NodeByIndex(static_cast<uint32_t>(nodeNum)) : nullptr;
}

bool Path_NegotiationAnimScript(const ActorPath *path, PathAnimScript *out)
{
    const pathnode *node = Path_NegotiationStartNode(path);
    if (!node)
        return false;
    out->handle = node->animscriptHandle;
    out->name = node->animscript;
    return true;
}

// A cut path stops short of its goal, so it asks for a new search once fewer than 9 points remain.
bool Path_NeedsReplan(const ActorPath *path) { return (path->flags & PATH_FLAG_CUT) && path->pointCount < 9; }

bool Path_LookaheadExhausted(const ActorPath *path) { return path->lookaheadAmount <= PATH_LOOKAHEAD_MIN; }

bool Path_RemainingLongerThan(const ActorPath *path, float dist)
{
    // The walk ends as soon as the total exceeds dist.
    return WalkRemaining(path, false, [dist](float total) { return total > dist; });
}

bool Path_EndsWithin(const ActorPath *path, float dist)
{
    if (!Path_Exists(path))
        return true;
    float remaining = 0.0f;
    // The callback never stops the walk, so remaining ends up holding the full total.
    WalkRemaining(path, true, [&remaining](float total) {
        remaining = total;
        return false;
    });
    return remaining < dist;
}

bool Path_PointAhead(const ActorPath *path, const float *actorPos, float *out)
{
    if (path->pointCount < 2 || (path->flags & PATH_FLAG_NO_LOOKAHEAD))
        return false;
    // Looks at most 60 units ahead, and less when the lookahead is nearer. On a false return, out
    // is untouched.
    const float dist = path->lookaheadDist < 60.0f ? path->lookaheadDist : 60.0f;
    out[0] = actorPos[0] + path->lookaheadDir[0] * dist;
    out[1] = actorPos[1] + path->lookaheadDir[1] * dist;
    out[2] = actorPos[2];
    return true;
}

// Returns whether the path now stays inside the goal volume. An empty path counts as inside; a
// current point outside gives false and leaves the path unchanged.
bool Path_TrimToGoalVolume(ActorPath *path, const AIGoal *goal)
{
    if (!Path_Exists(path))
        return true;
    if (!Actor_PointInGoal(path->currentPoint, goal))
        return false;
    for (int i = path->pointCount - 2; i >= 0; i--)
    {
        if (!Actor_PointInGoal(path->points[i].origin, goal))
        {
            // Removing i + 1 points makes the last inside point the new goal. With 6 points and
            // point 2 the first outside, 3 are removed and old point 3 becomes point 0.
            Path_RemovePoints(path, i + 1, false);
            break;
        }
    }
    return true;
}

namespace
{
// Cover, concealment, turret and guard nodes say nothing of the stances of
// the way through them.
bool StanceNeutral(const pathnode *node)
{
    // The range test depends on the order of the node type enum: types placed between the two
    // bounds count as neutral too.
    return (node->type >= NODE_COVER_STAND && node->type <= NODE_CONCEALMENT_PRONE) || node->type == NODE_TURRET ||
           node->type == NODE_GUARD;
}
}  // namespace

int Path_AllowedStancesAhead(const ActorPath *path)
{
    const int n = path->pointCount;
    if (n < 1)
        return 7;
    const PathPoint &start = path->points[n - 1];
    // Exact comparison works because Path_Generate copies the start origin into currentPoint
    // unchanged.
    const bool atStart = path->currentPoint[0] == start.origin[0] && path->currentPoint[1] == start.origin[1] &&
                         path->currentPoint[2] == start.origin[2];
    // The first node ahead that is not neutral decides, and the search does not look beyond the
    // negotiation start.
    for (int i = atStart ? n - 1 : n - 2; i >= path->negotiationStartIndex; i--)
    {
        if (path->points[i].nodeNum < 0)
            continue;
        const pathnode *node = Path_NodeByIndex(static_cast<uint32_t>(path->points[i].nodeNum));
        if (!StanceNeutral(node))
            return Path_NodeAllowedStances(node);
    }
    // With nothing decisive ahead, the start node is asked, even if it has been left behind.
    if (start.nodeNum >= 0)
    {
        const pathnode *node = Path_NodeByIndex(static_cast<uint32_t>(start.nodeNum));
        if (!StanceNeutral(node))
            return Path_NodeAllowedStances(node);
    }
    return 7;
}

bool Path_HasLeftStartNode(const ActorPath *path)
{
    const int n = path->pointCount;
    if (n - 1 <= path->negotiationStartIndex || n < 2)
        return false;
    if (path->points[n - 1].nodeNum < 0 || path->points[n - 2].nodeNum < 0)
        return false;
    if ((path->flags & PATH_FLAG_FAR_POINT) || path->lookaheadAmount <= PATH_LOOKAHEAD_MIN)
        return false;
    const float *start = path->points[n - 1].origin;
    // Either a passed point has lowered pointCount below totalPointCount, or the current point has
    // moved off the start.
    return n != path->totalPointCount || path->currentPoint[0] != start[0] || path->currentPoint[1] != start[1] ||
           path->currentPoint[2] != start[2];
}
