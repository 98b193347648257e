// The path lookahead: an actor steers toward a point further along its path,
// as far as an allowed deviation area reaches; the area grows while the
// stepped box trace to that point succeeds and shrinks when it fails.
#include <cmath>

#include "ai/ai_local.h"
#include "server/server.h"
#include "universal/com_math.h"

namespace
{
// Gives G_TraceBox the signature of the ai_traceBox hook, with its last two arguments fixed at 0.
// The code below calls the hook instead of this function, so replacing the pointer redirects every
// trace here.
void GameTraceBox(TraceResult *result, const float *start, const float *mins, const float *maxs, const float *end,
                  int passEntityNum, int contentMask)
{
    G_TraceBox(result, start, mins, maxs, end, passEntityNum, contentMask, 0, 0);
}

bool GameSweepTouches(const float *start, const float *mins, const float *maxs, const float *end, int entityNum)
{
    return SV_SweepTouchesEntity(start, mins, maxs, end, entityNum, -1) != 0;
}

// A success turns an amount of 1000 into about 1182.9 (1000 * 1.1764705 + 6.4). A failure turns it
// into 750 when the previous check succeeded and into 562.5 when it did not.
constexpr float LOOKAHEAD_GROWTH = 1.1764705f;
constexpr float LOOKAHEAD_GROWTH_ADD = 6.4f;
constexpr float LOOKAHEAD_SHRINK_AFTER_SUCCESS = 0.75f;
constexpr float LOOKAHEAD_SHRINK = 0.5625f;
constexpr float LOOKAHEAD_BACKUP_SHARE = 0.17647052f;
constexpr float PREDICTION_HALF_WIDTH = 15.0f;
constexpr float PREDICTION_HEIGHT = 72.0f;
constexpr float PREDICTION_DROP = 72.0f;
constexpr float PREDICTION_MIN_GAIN = 15.0f;
// A surface normal with z below 0.7 belongs to a slope of more than about 45.6 degrees.
constexpr float STEEP_NORMAL_Z = 0.7f;
constexpr int CONTENTS_ACTOR_BIT = 0x8000;
constexpr int PREDICTION_MAX_LEGS = 32;

// Height is ignored, so two points on different floors can be at distance 0.
float Dist2D(const float *a, const float *b)
{
    const float dx = a[0] - b[0], dy = a[1] - b[1];
    return std::sqrt(dx * dx + dy * dy);
}

float Dot2D(const float *a, const float *b) { return a[0] * b[0] + a[1] * b[1]; }

// The sign tells the side: positive when b points counterclockwise from a, negative when
// clockwise, 0 when they are parallel or one is zero.
float Cross2D(const float *a, const float *b) { return a[0] * b[1] - a[1] * b[0]; }

// The deviation of p from the actor along dir.
float Deviation(const float *p, const float *actorPos, const float *dir)
{
    const float w[2] = {p[0] - actorPos[0], p[1] - actorPos[1]};
    // With dir of unit length this is the distance from the actor to the line through p along dir.
    // For p 100 ahead and 20 aside with dir (1, 0), the cross product is -20 and the result 20.
    return std::fabs(Cross2D(w, dir));
}

// Signed: positive when p lies ahead of the actor, negative when behind. It is a distance only if
// dir has unit length; Path_UpdateLookaheadAfterMove passes a raw move vector and uses nothing but
// the sign.
float Along(const float *p, const float *actorPos, const float *dir)
{
    const float w[2] = {p[0] - actorPos[0], p[1] - actorPos[1]};
    return Dot2D(w, dir);
}

// Direction and 2D distance from the actor to q.
void Aim(ActorPath *path, const float *actorPos, const float *q)
{
    const float dx = q[0] - actorPos[0], dy = q[1] - actorPos[1];
    const float dist = std::sqrt(dx * dx + dy * dy);
    // On top of q there is no direction, and dividing would fail. The zero vector left instead
    // makes Along return 0, which Path_UpdateLookahead treats like a current point that is not
    // ahead.
    if (dist > 0.0f)
    {
        path->lookaheadDir[0] = dx / dist;
        path->lookaheadDir[1] = dy / dist;
        // Height is divided by the 2D distance, so z is a slope and the 3D vector need not have
        // unit length: a point 100 away and 50 up gives z = 0.5.
        path->lookaheadDir[2] = (q[2] - actorPos[2]) / dist;
    }
    else
        path->lookaheadDir[0] = path->lookaheadDir[1] = path->lookaheadDir[2] = 0.0f;
    path->lookaheadDist = dist;
}

void AimAtCurrentPoint(ActorPath *path, const float *actorPos)
{
    Aim(path, actorPos, path->currentPoint);
    path->lookaheadDistToNext = 0.0f;
    // Index pointCount - 1 with distance 0 stands for the current point itself, before any
    // remaining path point.
    path->lookaheadIndex = static_cast<int16_t>(path->pointCount - 1);
}

// Walking goes from higher indices to lower ones, and segment k runs from point k + 1 to point k.
// The first remaining segment ends at pointCount - 2 and is partly walked, so only
// currentSegLength of it still counts.
float SegmentLength(const ActorPath *path, int index)
{
    return index == path->pointCount - 2 ? path->currentSegLength : path->points[index].length;
}

// The point X before point k on the segment that ends there.
void PointBefore(const ActorPath *path, int k, float x, float *out)
{
    const PathPoint &point = path->points[k];
    const PathPoint &from = path->points[k + 1];
    out[0] = point.origin[0] - x * point.dir[0];
    out[1] = point.origin[1] - x * point.dir[1];
    // Height is interpolated between the two end points, because dir is used for x and y only.
    // With length 100 and x = 25, the result lies a quarter of the way back toward the height of
    // point k + 1. A segment of length 0 yields point k's own height.
    const float t = point.length > 0.0f ? x / point.length : 0.0f;
    out[2] = point.origin[2] + t * (from.origin[2] - point.origin[2]);
}

bool SweepTouches(const float *from, const float *to, int entityNum)
{
    const gentity *ent = &g_entities[entityNum];
    const bool prone = ent->actor && ent->actor->physics.prone;
    const float mins[3] = {-PREDICTION_HALF_WIDTH, -PREDICTION_HALF_WIDTH,
                           prone ? PATH_PRONE_STEP_HEIGHT : PATH_STEP_HEIGHT};
    const float maxs[3] = {PREDICTION_HALF_WIDTH, PREDICTION_HALF_WIDTH, PREDICTION_HEIGHT};
    // The sweep stays level at the height of from; the height of to plays no part.
    const float end[3] = {to[0], to[1], from[2]};
    return ai_sweepTouchesEntity(from, mins, maxs, end, entityNum);
}

// Drops the box from p by 72; false when it lands, without descending, on
// a surface too steep to stand on. ground is where the box came to rest.
bool Drop(const float *p, const float *mins, const float *maxs, int passEnt, int mask, float *ground)
{
    const float down[3] = {p[0], p[1], p[2] - PREDICTION_DROP};
    TraceResult trace;
    ai_traceBox(&trace, p, mins, maxs, down, passEnt, mask);
    for (int i = 0; i < 3; i++)
        ground[i] = p[i] + trace.fraction * (down[i] - p[i]);
    // All three conditions must hold to refuse. A box that first falls some way and then meets a
    // steep surface is accepted, and so is one that finds no ground at all, in which case ground
    // lies 72 below p.
    return !(trace.fraction < 1.0f && trace.normal[2] < STEEP_NORMAL_Z && ground[2] >= p[2]);
}

// Whether a trace ignores the hit sentient: a moving actor, or one queued
// behind the tracer, steps aside on its own.
bool SentientGivesWay(const gentity *hit, int tracerEntNum)
{
    // Clients and sentients without an actor always block the trace.
    if (hit->client || !hit->actor)
        return false;
    const ActorPath &other = hit->actor->path;
    if (other.pointCount > 0)
        return true;
    // An actor without a path gives way only to the one entity it is queued behind. The test
    // against ENTITYNUM_NONE keeps a tracer without an entity from matching an actor whose
    // sideStepEntNum is also unset.
    return other.sideStepPoints == -1 && other.sideStepEntNum == tracerEntNum && tracerEntNum != ENTITYNUM_NONE;
}

void SetAmount(ActorPath *path, float amount)
{
    path->lookaheadAmount = amount < PATH_LOOKAHEAD_MIN ? PATH_LOOKAHEAD_MIN : amount;
}

// The lookahead check for a candidate point q on the segment ending at
// point k, r before it, found with the amount used.
void CheckLookahead(ActorPath *path, const float *actorPos, const float *q, int k, float r, float used, bool forceFail)
{
    // Saved before the reset below, because a failed check may have to put both values back.
    const int oldIndex = path->lookaheadIndex;
    const float oldDistToNext = path->lookaheadDistToNext;
    // The current point may have moved past the old lookahead point, which leaves an index outside
    // the remaining path.
    if (path->lookaheadIndex >= path->pointCount - 1)
    {
        path->lookaheadDistToNext = 0.0f;
        path->lookaheadIndex = static_cast<int16_t>(path->pointCount - 1);
    }
    const uint32_t lookFlags = PATH_FLAG_NO_LOOKAHEAD | PATH_FLAG_LOOKAHEAD_OK | PATH_FLAG_LOOKAHEAD_OK_AGAIN;
    if (!forceFail && Path_CheckPrediction(path, actorPos, q))
    {
        const float grown = path->lookaheadAmount * LOOKAHEAD_GROWTH + LOOKAHEAD_GROWTH_ADD;
        path->lookaheadAmount = grown < PATH_LOOKAHEAD_MAX ? grown : PATH_LOOKAHEAD_MAX;
        // Two stages: the first success sets LOOKAHEAD_OK, the next one in a row adds
        // LOOKAHEAD_OK_AGAIN. UpdateSteering needs the second flag before it bends the steering
        // away from the lookahead direction. A failure clears both.
        path->flags |= (path->flags & PATH_FLAG_LOOKAHEAD_OK) ? PATH_FLAG_LOOKAHEAD_OK_AGAIN : PATH_FLAG_LOOKAHEAD_OK;
    }
    else
    {
        const bool afterSuccess = path->flags & PATH_FLAG_LOOKAHEAD_OK;
        // The old lookahead point may be kept only if it is still on the remaining path: its index
        // must be in range, and it must not lie further before its end point than what is left of
        // that segment.
        if (afterSuccess && oldIndex < path->pointCount && oldIndex >= 0 &&
            oldDistToNext <= SegmentLength(path, oldIndex))
        {
            // Keep the lookahead that worked last time.
            SetAmount(path, used * LOOKAHEAD_SHRINK_AFTER_SUCCESS);
            path->flags &= ~lookFlags;
            path->lookaheadIndex = static_cast<int16_t>(oldIndex);
            path->lookaheadDistToNext = oldDistToNext;
            // Returning here leaves lookaheadDir and lookaheadDist as they were. The success flag
            // is now cleared, so a second failure in a row cannot take this branch and adopts the
            // new candidate.
            return;
        }
        SetAmount(path, used * (afterSuccess ? LOOKAHEAD_SHRINK_AFTER_SUCCESS : LOOKAHEAD_SHRINK));
        path->flags &= ~lookFlags;
    }
    // Reached on success and also on a failure with no earlier lookahead to keep. In the latter
    // case the actor still aims at q, and the smaller amount brings the candidate closer on the
    // next update.
    Aim(path, actorPos, q);
    path->lookaheadDistToNext = r;
    path->lookaheadIndex = static_cast<int16_t>(k);
}

// Moves the current point to where the actor's side line crosses the path.
void AdvanceCurrentPoint(ActorPath *path, const float *actorPos)
{
    const float *dir = path->lookaheadDir;
    const int oldCount = path->pointCount;
    for (int k = path->pointCount - 2; k >= path->negotiationStartIndex; k--)
    {
        const PathPoint &point = path->points[k];
        const float b = Along(point.origin, actorPos, dir);
        // Points beside or behind the actor are skipped. If no point down to the negotiation start
        // lies ahead, the loop ends and the path stays unchanged.
        if (b <= 0.0f)
            continue;
        const float *from = path->points[k + 1].origin;
        const float a = Along(from, actorPos, dir);
        // The fraction of the segment at which the side line crosses it. With a = -20 and b = 80,
        // t is 0.2, so a segment of length 100 keeps 80 as currentSegLength.
        float t = a < 0.0f ? -a / (b - a) : 0.0f;
        // A crossing practically at the segment's end moves on to the next segment, so no sliver
        // of almost zero length remains. At the negotiation start there is no further segment to
        // move on to, so the point stays on this one.
        if (t >= 1.0f - 0.0001f && k > path->negotiationStartIndex)
        {
            Math_CopyVec3(point.origin, path->currentPoint);
            path->currentSegLength = path->points[k - 1].length;
            path->pointCount = static_cast<int16_t>(k + 1);
        }
        else
        {
            if (t > 1.0f)
                t = 1.0f;
            for (int i = 0; i < 3; i++)
                path->currentPoint[i] = from[i] + t * (point.origin[i] - from[i]);
            path->currentSegLength = (1.0f - t) * point.length;
            path->pointCount = static_cast<int16_t>(k + 2);
        }
        break;
    }
    // The side-step points are used up as points are passed: with 3 of them and a count falling
    // from 10 to 8, one is left. A negative value, such as the -1 that SentientGivesWay looks for,
    // is left alone.
    if (path->sideStepPoints > 0 && path->pointCount != oldCount)
    {
        const int kept = path->sideStepPoints - (oldCount - path->pointCount);
        path->sideStepPoints = static_cast<int16_t>(kept > 0 ? kept : 0);
    }
}

// The deviation area of what the actor has passed.
float PassedArea(const ActorPath *path, const float *actorPos)
{
    const int n = path->pointCount;
    float area = 0.0f;
    if (n >= 2)
    {
        // Counts only the walked part of the current segment; the loop below adds the segments
        // passed before it.
        const PathPoint &current = path->points[n - 2];
        area += (current.length - path->currentSegLength) * Deviation(current.origin, actorPos, current.dir);
    }
    // Segment i starts at point i + 1, so that point must exist as well. The sum stops growing
    // once it reaches 32768, which bounds the walk on a long path.
    for (int i = n - 1; i + 1 < path->totalPointCount && area < 32768.0f; i++)
        area += Deviation(path->points[i].origin, actorPos, path->points[i].dir) * path->points[i].length;
    return area;
}

// Backs the current point up along the passed points, re-entering at most
// a share of the amount.
void BackUp(ActorPath *path, const float *actorPos)
{
    const float *dir = path->lookaheadDir;
    const int n = path->pointCount;
    const int neg = path->negotiationStartIndex;
    const float budget = LOOKAHEAD_BACKUP_SHARE * path->lookaheadAmount;
    float y = 0.0f;
    // y starts at minus the area still ahead on the current segment. When the loop adds that
    // segment's whole area, what remains is just the part between the current point and the
    // segment's start.
    if (n >= 2)
        y = -Deviation(path->points[n - 2].origin, actorPos, path->points[n - 2].dir) * path->currentSegLength;
    // An index below 0 means there is no segment beyond the last point, hence length 0.
    const auto lengthAt = [path](int index) { return index >= 0 ? path->points[index].length : 0.0f; };
    // Puts the current point on point j - 1, with pointCount = j so that this point counts as the
    // last one passed.
    const auto stopAtStart = [&](int j, float c, float length) {
        Math_CopyVec3(path->points[j - 1].origin, path->currentPoint);
        path->currentSegLength = j <= neg + 1 ? 0.0f : lengthAt(j - 2);
        path->pointCount = static_cast<int16_t>(j);
        y += c * length;
    };
    // Puts the current point on the segment from point j to point j - 1, at fraction t from point
    // j. Callers leave this segment out of y beforehand, because only the part between the new
    // point and point j - 1 is added here.
    const auto place = [&](int j, float t, float c, float length) {
        const PathPoint &from = path->points[j];
        const PathPoint &to = path->points[j - 1];
        const float walked = t * length;
        if (walked < length)
        {
            path->currentPoint[0] = from.origin[0] + walked * to.dir[0];
            path->currentPoint[1] = from.origin[1] + walked * to.dir[1];
            path->currentPoint[2] = from.origin[2] + t * (to.origin[2] - from.origin[2]);
            path->currentSegLength = length - walked;
            y += (length - walked) * c;
            path->pointCount = static_cast<int16_t>(j + 1);
        }
        else if (j - 1 <= neg)
            y = 0.0f;
        else
        {
            Math_CopyVec3(to.origin, path->currentPoint);
            path->currentSegLength = lengthAt(j - 2);
            path->pointCount = static_cast<int16_t>(j);
        }
    };
    // Runs upward, from the current segment toward those already passed. The exits are the breaks;
    // the condition j >= 1 matters only for a path of one point, where the loop does not run.
    for (int j = n - 1; j >= 1; j++)
    {
        // Every passed segment has been taken back, so the current point becomes the path's first
        // point and pointCount its full count.
        if (j > n - 1 && j >= path->totalPointCount)
        {
            Math_CopyVec3(path->points[j - 1].origin, path->currentPoint);
            path->currentSegLength = lengthAt(j - 2);
            path->pointCount = path->totalPointCount;
            break;
        }
        const PathPoint &segEnd = path->points[j - 1];
        const float c = Deviation(segEnd.origin, actorPos, segEnd.dir);
        const float length = segEnd.length;
        // Does not back up onto a segment whose start is more than 256 from the actor. The flag
        // reports this until the next Path_UpdateLookahead, which clears it first.
        if (Dist2D(path->points[j].origin, actorPos) > 256.0f)
        {
            path->flags |= PATH_FLAG_FAR_POINT;
            stopAtStart(j, c, length);
            break;
        }
        const float a = Along(path->points[j].origin, actorPos, dir);
        if (a <= 0.0f)
        {
            const float r = Along(segEnd.origin, actorPos, dir);
            if (r <= 0.0f)
                stopAtStart(j, c, length);
            else
                place(j, a / (a - r), c, length);
            break;
        }
        y += c * length;
        if (y >= budget)
        {
            // The part over budget is measured from the segment's start. With a deviation of 10,
            // length 100, y = 1000 and a budget of 640, t is 0.36; place then adds 64 * 10 and y
            // ends exactly at 640.
            const float t = c * length > 0.0f ? (y - budget) / (c * length) : 0.0f;
            y -= c * length;
            place(j, t, c, length);
            break;
        }
    }
    // The area that lies ahead again is handed back to the amount, in full after a success and at
    // three quarters otherwise. Without this the longer way would use up the amount and pull the
    // lookahead point closer.
    if (y > 0.0f)
    {
        const float added = path->lookaheadAmount + y * ((path->flags & PATH_FLAG_LOOKAHEAD_OK) ? 1.0f : 0.75f);
        path->lookaheadAmount = added < PATH_LOOKAHEAD_MAX ? added : PATH_LOOKAHEAD_MAX;
    }
}

// Walks the path from `from` with the area budget; the point found, or the
// negotiation start point when the budget is not used up.
void PointWithinBudget(const ActorPath *path, const float *from, float budget, float *out)
{
    float sum = 0.0f;
    for (int k = path->pointCount - 2; k >= path->negotiationStartIndex; k--)
    {
        const PathPoint &point = path->points[k];
        const float c = Deviation(point.origin, from, point.dir);
        const float length = SegmentLength(path, k);
        sum += c * length;
        if (sum >= budget)
        {
            // Walks back from point k by the surplus: a sum of 1200 with a budget of 1000 and a
            // deviation of 10 gives 20. With no deviation the segment adds no area, and point k
            // itself is taken.
            float x = c > 0.0f ? (sum - budget) / c : 0.0f;
            if (x > length)
                x = length;
            PointBefore(path, k, x, out);
            return;
        }
    }
    Math_CopyVec3(path->points[path->negotiationStartIndex].origin, out);
}

void UpdateSteering(ActorPath *path, const float *actorPos)
{
    // The lookahead direction is the default and stays in force at each early return below.
    path->steerDir[0] = path->lookaheadDir[0];
    path->steerDir[1] = path->lookaheadDir[1];
    if (!(path->flags & PATH_FLAG_LOOKAHEAD_OK_AGAIN) || path->pointCount < 2 || (path->flags & PATH_FLAG_NO_LOOKAHEAD))
        return;
    float g[3];
    Path_PointAhead(path, actorPos, g);
    // While the current point is still ahead of g, the plain lookahead direction is kept.
    if (Along(path->currentPoint, g, path->lookaheadDir) > 0.0f)
        return;
    float target[3];
    // A second lookahead, made as if the actor already stood at g and with the same amount. The
    // steering follows the direction from g to that point, so it begins to turn before the actor
    // gets there.
    PointWithinBudget(path, g, path->lookaheadAmount, target);
    const float dx = target[0] - g[0], dy = target[1] - g[1];
    const float len = std::sqrt(dx * dx + dy * dy);
    if (len > 0.0f)
    {
        path->steerDir[0] = dx / len;
        path->steerDir[1] = dy / len;
    }
}

void Replan(ActorPath *path, const float *actorPos)
{
    pathsort_t results[64];
    int count = 0;
    // Both ends need a nearby node. If either is missing the function returns before
    // Path_FindPath, and the present path stays in use. The results buffer is shared, since only
    // the returned node matters.
    pathnode *goal = Path_NearestNode(path->finalGoal, results, -2, 192.0f, &count, 64, 0);
    if (!goal)
        return;
    pathnode *start = Path_NearestNode(actorPos, results, -2, 192.0f, &count, 64, 0);
    if (!start)
        return;
    const PathRequest request = {path, actorPos, (path->flags & PATH_FLAG_NEGOTIATION_ALLOWED) != 0};
    Path_FindPath(path->team, start, goal, path->finalGoal, false, &request);
}
}  // namespace

AI_TraceBoxFn ai_traceBox = GameTraceBox;
AI_SweepTouchesFn ai_sweepTouchesEntity = GameSweepTouches;

// Moves the box toward end in level legs and drops it to the ground after each, so the trace
// follows slopes and steps. On failure endPos holds the last position reached; on arrival it is
// set to the ground there, even if the final height test then returns false.
bool Path_PredictionTrace(const float *start, const float *end, int passEnt, int mask, float *endPos, float stepHeight,
                          bool allowStartSolid, int tracerEntNum)
{
    const float mins[3] = {-PREDICTION_HALF_WIDTH, -PREDICTION_HALF_WIDTH, stepHeight};
    const float maxs[3] = {PREDICTION_HALF_WIDTH, PREDICTION_HALF_WIDTH, PREDICTION_HEIGHT};
    float from[3], reached[3], ground[3];
    Math_CopyVec3(start, from);
    Math_CopyVec3(start, reached);
    // A blocked trace reports how far it got.
    const auto blocked = [&]() {
        Math_CopyVec3(reached, endPos);
        return false;
    };
    bool arrived = false;
    // The cap guarantees an end; each sentient that is ignored also costs a leg.
    for (int leg = 0; leg < PREDICTION_MAX_LEGS; leg++)
    {
        const float to[3] = {end[0], end[1], from[2]};
        TraceResult trace;
        ai_traceBox(&trace, from, mins, maxs, to, passEnt, mask);
        for (int i = 0; i < 3; i++)
            reached[i] = from[i] + trace.fraction * (to[i] - from[i]);
        if (trace.startSolid && !allowStartSolid)
            return blocked();
        // A trace that started in solid is not taken as an arrival even at fraction 1; it goes on
        // to the hit and progress tests.
        if (!trace.startSolid && trace.fraction == 1.0f)
        {
            arrived = true;
            break;
        }
        // The hit id is checked against the bound before it is used as an index into g_entities.
        const gentity *hit =
            trace.hitType == 1 && trace.hitId < ENTITYNUM_WORLD_GROUND ? &g_entities[trace.hitId] : nullptr;
        if (hit && hit->sentient)
        {
            if (!SentientGivesWay(hit, tracerEntNum))
                return blocked();
            // Ignored from now on; a mask that cannot drop it any more
            // would meet it again on every leg.
            const int reduced = mask & ~(CONTENTS_ACTOR_BIT | trace.contents);
            if (reduced == mask)
                return blocked();
            mask = reduced;
            // The same leg is traced again from its start, so progress up to the ignored sentient
            // must not be reported as reached.
            Math_CopyVec3(from, reached);
            continue;
        }
        // A leg that gains less than 15 counts as stuck; otherwise a wall would be retried until
        // the legs run out.
        if (Dist2D(reached, from) < PREDICTION_MIN_GAIN)
            return blocked();
        if (!Drop(reached, mins, maxs, passEnt, mask, ground))
            return blocked();
        from[0] = ground[0];
        from[1] = ground[1];
        // The box's underside sits stepHeight above its origin, so a landed box has its origin
        // that far below the floor. With a step height of 18 and a floor at 0, it comes to rest at
        // -18 and is lifted back to 0.
        from[2] = ground[2] + stepHeight;
    }
    if (!arrived)
        return blocked();
    if (!Drop(reached, mins, maxs, passEnt, mask, ground))
        return blocked();
    endPos[0] = ground[0];
    endPos[1] = ground[1];
    endPos[2] = ground[2] + stepHeight;
    // Arriving in x and y is not enough: ending more than 72 above or below the target, as on
    // another floor, is a failure.
    return std::fabs(endPos[2] - end[2]) <= PREDICTION_DROP;
}

// Returns 2 when one of the listed entities is in the way, 1 when the trace fails and 0 when the
// way is clear. The entities come first, and for result 2 out is simply start.
int Path_PredictionTraceWithEntities(const float *start, const float *end, const int *entities, int count, int passEnt,
                                     int mask, float *out)
{
    for (int i = 0; i < count; i++)
    {
        if (SweepTouches(start, end, entities[i]))
        {
            Math_CopyVec3(start, out);
            return 2;
        }
    }
    return Path_PredictionTrace(start, end, passEnt, mask, out, PATH_STEP_HEIGHT, true, ENTITYNUM_NONE) ? 0 : 1;
}

bool Path_CheckPrediction(const ActorPath *path, const float *from, const float *to)
{
    int mask = PATH_PREDICTION_MASK;
    if (path->sideStepPoints != 0 && path->sideStepEntNum != ENTITYNUM_NONE)
    {
        // The side-stepped actor is tested by its own sweep, which counts it even where the trace
        // would let it give way. For an entity without an actor, the trace runs with the other
        // mask instead.
        if (g_entities[path->sideStepEntNum].actor)
        {
            if (SweepTouches(from, to, path->sideStepEntNum))
                return false;
        }
        else
            mask = PATH_PREDICTION_MASK_ENTS;
    }
    float endPos[3];
    return Path_PredictionTrace(from, to, ENTITYNUM_NONE, mask, endPos, PATH_STEP_HEIGHT, true,
                                Path_OwnerEntityNum(path));
}

// Brings the current point up to date with the actor, then adds up deviation areas until they
// reach lookaheadAmount and has CheckLookahead try the point found there.
void Path_UpdateLookahead(ActorPath *path, const float *actorPos, bool forceFail, bool accumulate, bool allowBackup)
{
    path->flags &= ~PATH_FLAG_FAR_POINT;
    if (path->pointCount <= 0)
        return;
    // No segment is left before the negotiation start, so the actor aims at the current point
    // without a trace and the amount stays unchanged.
    if (path->negotiationStartIndex == path->pointCount - 1)
    {
        Aim(path, actorPos, path->currentPoint);
        path->lookaheadDistToNext = 0.0f;
        path->lookaheadIndex = path->negotiationStartIndex;
        path->flags |= PATH_FLAG_NO_LOOKAHEAD | PATH_FLAG_LOOKAHEAD_AT_END;
        UpdateSteering(path, actorPos);
        return;
    }

    if (Along(path->currentPoint, actorPos, path->lookaheadDir) <= 0.0f)
    {
        if (Path_NeedsReplan(path))
        {
            Replan(path, actorPos);
            // After a replan no lookahead is computed in this call.
            return;
        }
        // After a failed check with an amount above 16384, the current point is held where it is.
        if ((path->flags & PATH_FLAG_LOOKAHEAD_OK) || path->lookaheadAmount <= 16384.0f)
            AdvanceCurrentPoint(path, actorPos);
        if (accumulate && path->pointCount < path->totalPointCount)
        {
            // The area behind the actor is charged against the amount, down to a floor of 64,
            // which brings the next lookahead point closer.
            const float left = path->lookaheadAmount - PassedArea(path, actorPos);
            path->lookaheadAmount = left > 64.0f ? left : 64.0f;
        }
    }
    else if (allowBackup && path->lookaheadAmount >= 64.0f)
        BackUp(path, actorPos);

    // Read only now, because both branches above can change pointCount.
    const int n = path->pointCount;
    float sum = 0.0f;
    bool anySegment = false;
    int examined = 0;
    for (int k = n - 2; k >= path->negotiationStartIndex; k--)
    {
        const PathPoint &point = path->points[k];
        const float c = Deviation(point.origin, actorPos, point.dir);
        const float length = SegmentLength(path, k);
        sum += c * length;
        anySegment = true;
        // On the second segment a minimum of 2 is raised to 3 if the two segments after point n -
        // 2 run nearly straight: their overall direction is within 30 degrees of the second one,
        // and the turn between them is at most about 80 degrees. Since the test needs exactly 2,
        // it cannot raise the value again.
        if (++examined == 2 && path->minLookaheadPoints == 2 && n - 4 >= 0)
        {
            const float *a = path->points[n - 2].origin;
            const float *b = path->points[n - 4].origin;
            float v[2] = {b[0] - a[0], b[1] - a[1]};
            const float len = std::sqrt(v[0] * v[0] + v[1] * v[1]);
            if (len > 0.0f)
            {
                v[0] /= len;
                v[1] /= len;
                if (Dot2D(v, path->points[n - 4].dir) >= 0.866f &&
                    Dot2D(path->points[n - 4].dir, path->points[n - 3].dir) >= 0.173f)
                    path->minLookaheadPoints++;
            }
        }
        // The minimum holds the search back even when the area is already used up. With n = 10 and
        // a minimum of 2, the first segment that may end it is k = 6.
        if (k + path->minLookaheadPoints <= n - 2 && sum >= path->lookaheadAmount)
        {
            float x = c > 0.0f ? (sum - path->lookaheadAmount) / c : 0.0f;
            // If the minimum delayed the search, the surplus can exceed this segment: a sum of
            // 3000, an amount of 1000 and a deviation of 10 give 200 on a segment of 50. The point
            // then goes to the segment's start.
            if (x > length)
                x = length;
            float q[3];
            PointBefore(path, k, x, q);
            path->flags &= ~(PATH_FLAG_NO_LOOKAHEAD | PATH_FLAG_LOOKAHEAD_AT_END);
            CheckLookahead(path, actorPos, q, k, x, path->lookaheadAmount, forceFail);
            UpdateSteering(path, actorPos);
            return;
        }
    }
    // The amount was not used up before the negotiation start, so that point becomes the
    // candidate.
    path->flags |= PATH_FLAG_NO_LOOKAHEAD | PATH_FLAG_LOOKAHEAD_AT_END;
    const int end = path->negotiationStartIndex;
    const float *q = end == n - 1 ? path->currentPoint : path->points[end].origin;
    float target[3];
    Math_CopyVec3(q, target);
    CheckLookahead(path, actorPos, target, end, 0.0f, path->lookaheadAmount, forceFail);
    // Repeated successes here would keep growing the amount with no path left to spend it on. It
    // is capped at the area actually found, or at PATH_LOOKAHEAD_START if that is larger.
    const float cap = anySegment && sum - PATH_LOOKAHEAD_START >= 0.0f ? sum : PATH_LOOKAHEAD_START;
    if (path->lookaheadAmount > cap)
        path->lookaheadAmount = cap;
    UpdateSteering(path, actorPos);
}

void Path_UpdateLookaheadAfterMove(ActorPath *path, const float *oldPos, const float *newPos)
{
    float move[2] = {newPos[0] - oldPos[0], newPos[1] - oldPos[1]};
    if (move[0] != 0.0f || move[1] != 0.0f)
    {
        for (int k = path->pointCount - 2; k >= path->negotiationStartIndex; k--)
        {
            const float *p = path->points[k].origin;
            if (Along(p, oldPos, move) < 0.0f)
                continue;
            // The first point not behind the old position is the only one considered: if it is now
            // behind the new position it has been passed and becomes the current point. One call
            // therefore passes at most one point.
            if (Along(p, newPos, move) < 0.0f && k > path->negotiationStartIndex)
            {
                Math_CopyVec3(p, path->currentPoint);
                path->currentSegLength = path->points[k - 1].length;
                path->pointCount = static_cast<int16_t>(k + 1);
            }
            break;
        }
    }
    // Ensures a lookahead of some reach after the move, however far earlier failures had shrunk
    // the amount.
    if (path->lookaheadAmount < 1024.0f)
        path->lookaheadAmount = 1024.0f;
    Path_UpdateLookahead(path, newPos, false, false, false);
}

void Path_UpdateLookaheadNewPath(ActorPath *path, const float *actorPos)
{
    // Without an old lookahead or a segment ahead there is no heading to compare the new path
    // with.
    if (path->lookaheadDist == 0.0f || path->pointCount - 2 < path->negotiationStartIndex)
    {
        AimAtCurrentPoint(path, actorPos);
        Path_UpdateLookahead(path, actorPos, false, false, true);
        return;
    }
    // Copied because AimAtCurrentPoint below overwrites the direction; the rest of the function
    // compares the new path with this old heading.
    const float d[2] = {path->lookaheadDir[0], path->lookaheadDir[1]};
    const float amount = path->lookaheadAmount;
    const float e[2] = {path->currentPoint[0] - actorPos[0], path->currentPoint[1] - actorPos[1]};
    const float eLength = std::sqrt(e[0] * e[0] + e[1] * e[1]);
    float side = Cross2D(d, e);
    // The cosine of the angle between the old heading and the current point; 1 means straight on.
    // Path points that match it or do better replace it, along with the area used to reach them.
    float best = eLength > 0.0f ? Dot2D(e, d) / eLength : 0.0f;
    float sum = 0.0f, bestSum = 0.0f;
    bool fallback = false;
    bool decided = false;
    for (int k = path->pointCount - 2; k >= path->negotiationStartIndex && !decided; k--)
    {
        const PathPoint &point = path->points[k];
        const float w[2] = {point.origin[0] - actorPos[0], point.origin[1] - actorPos[1]};
        const float length = k == path->pointCount - 2 ? path->currentSegLength : point.length;
        const float crossW = Cross2D(point.dir, w);
        // The first product is positive when the old line meets this segment's line ahead of the
        // actor, the second negative when the segment's ends lie on opposite sides of it. The old
        // heading is then still in place for the update, as the aim has not been reset.
        if (Cross2D(point.dir, d) * crossW > 0.0f && side * Cross2D(d, w) < 0.0f)
        {
            // The new path crosses the old lookahead line ahead of the actor.
            Path_UpdateLookahead(path, actorPos, false, true, true);
            return;
        }
        sum += length * std::fabs(crossW);
        if (sum >= amount)
        {
            const float back = std::fabs(crossW) > 0.0f ? (sum - amount) / std::fabs(crossW) : 0.0f;
            float q[2] = {point.origin[0] - back * point.dir[0] - actorPos[0],
                          point.origin[1] - back * point.dir[1] - actorPos[1]};
            const float qLength = std::sqrt(q[0] * q[0] + q[1] * q[1]);
            const float along = qLength > 0.0f ? Dot2D(q, d) / qLength : 0.0f;
            // The amount reaches a point that is off the old heading by more than the best one
            // found, so using it in full would turn the actor further than needed.
            fallback = along < best;
            decided = true;
            break;
        }
        const float wLength = std::sqrt(w[0] * w[0] + w[1] * w[1]);
        const float c = wLength > 0.0f ? Dot2D(w, d) / wLength : 0.0f;
        if (c >= best)
        {
            best = c;
            bestSum = sum;
        }
        side = Cross2D(d, w);
    }
    // The path ended before the amount did: fall back if the best aligned point came before the
    // last one.
    if (!decided)
        fallback = sum != bestSum;
    AimAtCurrentPoint(path, actorPos);
    if (!fallback)
    {
        Path_UpdateLookahead(path, actorPos, false, false, true);
        return;
    }
    Path_UpdateLookahead(path, actorPos, false, true, true);
    // If the check failed, the amount is cut to the area that reaches the best aligned point, but
    // not below 64, so the next update looks no further than about there.
    if (!(path->flags & PATH_FLAG_LOOKAHEAD_OK) && path->lookaheadAmount > bestSum)
        path->lookaheadAmount = bestSum > 64.0f ? bestSum : 64.0f;
}

// Decides from the path's age, the length still to go and how well moveDir fits the lookahead. A
// new path (age under 300) or a short one always allows the turn.
bool Path_TurnAllowed(const ActorPath *path, const float *moveDir)
{
    const int age = level.time - path->pathTime;
    if (age < 300 || !Path_RemainingLongerThan(path, 128.0f))
        return true;
    // Maps the dot product from -1..1 to 0..1. Moving against the lookahead (d = 0) needs a
    // distance of 72 and allows an age below 1500; moving along it (d = 1) needs 24 and allows
    // 5000.
    const float d = (Dot2D(path->lookaheadDir, moveDir) + 1.0f) * 0.5f;
    if (path->lookaheadDist < 72.0f - 48.0f * d)
        return false;
    return static_cast<float>(age) < 1500.0f + 3500.0f * d;
}

// --- The visible-point probe ------------------------------------------------------------

void Path_InitVisibilityProbe(const ActorPath *path, PathVisibilityProbe *probe)
{
    // Index and step add up to pointCount - 1, so the first probe tests the current point.
    probe->index = path->pointCount + 1;
    probe->step = -2;
}

// Tests one point per call and returns true while another call is needed. With 7 points it tries
// 6, 4, 2 and 0 until one is seen; if that is 2, it looks back at 3 and trims the path at 3 if
// visible, otherwise at 2.
bool Path_ProbeVisiblePoint(ActorPath *path, PathVisibilityProbe *probe, Actor *actor, float maxDistSq,
                            int ignoreEntityNum, const float *from)
{
    const int tested = probe->index + probe->step;
    if (tested < 0 || tested >= path->pointCount)
        return false;
    float eye[3];
    Actor_GetEyePosition(actor, eye);
    const float *base = tested == path->pointCount - 1 ? path->currentPoint : path->points[tested].origin;
    // Raises the path point by the actor's eye height above its origin, so the sight line ends at
    // the height its eyes would have there.
    const float point[3] = {base[0], base[1], base[2] + eye[2] - actor->ent->r.currentOrigin[2]};
    if (!Actor_CanSeePointsWithin(actor, from, point, maxDistSq, ignoreEntityNum))
    {
        if (probe->step == 1)
        {
            // The point just checked was seen: it is the one nearest the start.
            Path_RemovePoints(path, probe->index, false);
            return false;
        }
        // Even the last point of the path is out of sight, so the path is given up.
        if (tested == 0)
        {
            Actor_ClearPath(actor);
            return false;
        }
        probe->index = tested;
        // A step of two from point 1 would jump over point 0, so the last step is a single one.
        if (tested == 1)
            probe->step = -1;
        return true;
    }
    if (probe->step == -2 && tested != path->pointCount - 1)
    {
        // Two points at a time: look back at the one skipped.
        probe->index = tested;
        probe->step = 1;
        return true;
    }
    // Reached for a visible current point, for the skipped point when it is seen too, and for
    // point 0 after a single step: no nearer candidate is left to test.
    Path_RemovePoints(path, tested, false);
    return false;
}
