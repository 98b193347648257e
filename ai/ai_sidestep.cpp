// Side steps: up to two points spliced into the front of a path, a short
// detour around a character in the way that rejoins the path further on.
#include <cmath>

#include "ai/ai_local.h"
#include "universal/com_math.h"

namespace
{
constexpr float SIDESTEP_REJOIN_MIN_DIST = 37.5f;
constexpr float SIDESTEP_PULL_BACK = 15.0f;
// Highest index the rejoin point may keep. With S2 and S1 appended behind it the path ends at 32
// points: 29 + 1 + 2. An inserted lookahead point takes one more slot and lowers the limit to 28.
constexpr int SIDESTEP_LAST_REJOIN_INDEX = 29;

bool Same2D(const float *a, const float *b) { return a[0] == b[0] && a[1] == b[1]; }

float Dist2D(const float *a, const float *b)
{
    const float dx = a[0] - b[0], dy = a[1] - b[1];
    return std::sqrt(dx * dx + dy * dy);
}

// dir and length on a point describe the 2D segment that arrives at it from the next higher index.
// A zero-length segment gets a zero direction instead of a division by zero.
void SetSegment(PathPoint &point, const float *from)
{
    const float dx = point.origin[0] - from[0], dy = point.origin[1] - from[1];
    point.length = std::sqrt(dx * dx + dy * dy);
    point.dir[0] = point.length > 0.0f ? dx / point.length : 0.0f;
    point.dir[1] = point.length > 0.0f ? dy / point.length : 0.0f;
}

struct Legs
{
    const int *entities;
    int count;
    int passEnt;
    int mask;

    // Tests one leg; out is where it ended. True when it is clear.
    bool Test(const float *from, const float *to, float *out) const
    {
        return Path_PredictionTraceWithEntities(from, to, entities, count, passEnt, mask, out) == 0;
    }
};

void AddPoint(ActorPath *path, int &count, const float *origin)
{
    PathPoint &point = path->points[count++];
    Math_CopyVec3(origin, point.origin);
    point.nodeNum = -1;
}
}  // namespace

// Points run from the far end at index 0 towards the actor, so the detour is appended at the high
// end: rejoin point, S2, then S1. Each false return comes before the first write to the path, so a
// failed attempt leaves it as it was.
bool Path_AttemptSideStep(ActorPath *path, const float *actorPos, const float *sidePoint, const float *aheadPoint,
                          int rejoinIndex, const int *entities, int count, int passEnt, int mask,
                          bool allowLookaheadRejoin)
{
    if (path->pointCount < 1)
        return false;
    const Legs legs{entities, count, passEnt, mask};
    float s1[3], s2[3], end[3];
    // Neither leg has to be clear. S1 and S2 are the places really reached, and the second leg
    // starts at S1, not at the side point asked for.
    legs.Test(actorPos, sidePoint, s1);
    legs.Test(s1, aheadPoint, s2);

    int rejoin = -1;
    if (rejoinIndex > path->negotiationStartIndex && rejoinIndex < path->pointCount)
    {
        if (legs.Test(s2, path->points[rejoinIndex].origin, end))
            rejoin = rejoinIndex;
        else
        {
            // Keeps the search off the points of an earlier side step. With 10 points, 2 of them
            // side step points, limit is 6.
            const int limit = path->pointCount - 2 - (path->sideStepPoints > 0 ? path->sideStepPoints : 0);
            int index = rejoinIndex;
            while (index < limit && Dist2D(path->points[index + 1].origin, actorPos) >= SIDESTEP_REJOIN_MIN_DIST)
                index++;
            if (index != rejoinIndex && legs.Test(s2, path->points[index].origin, end))
                rejoin = index;
        }
    }
    bool insertLookahead = false;
    float lookaheadPoint[3];
    if (rejoin < 0)
    {
        const int k = path->lookaheadIndex;
        if (!allowLookaheadRejoin || k < 0 || k >= path->pointCount)
            return false;
        // Back from the obstacle a little before heading for the lookahead.
        const float gap = Dist2D(s1, s2);
        // With a gap of 60, t is 0.25 and S2 moves a quarter of the way back to S1. A gap under 15
        // folds S2 into S1, and S1 is then not added as a second point.
        if (gap < SIDESTEP_PULL_BACK)
            Math_CopyVec3(s1, s2);
        else
        {
            const float t = SIDESTEP_PULL_BACK / gap;
            for (int i = 0; i < 3; i++)
                s2[i] += t * (s1[i] - s2[i]);
        }
        lookaheadPoint[0] = actorPos[0] + path->lookaheadDir[0] * path->lookaheadDist;
        lookaheadPoint[1] = actorPos[1] + path->lookaheadDir[1] * path->lookaheadDist;
        lookaheadPoint[2] = path->points[k].origin[2];
        const int first = Path_PredictionTraceWithEntities(s2, lookaheadPoint, entities, count, passEnt, mask, end);
        bool viaIntermediate = false;
        if (first == 2)
        {
            // The obstacle stands in the way: rejoin the lookahead line 15
            // beyond where S2 lies along it.
            const float along = (s2[0] - actorPos[0]) * path->lookaheadDir[0] +
                                (s2[1] - actorPos[1]) * path->lookaheadDir[1] + SIDESTEP_PULL_BACK;
            lookaheadPoint[0] = actorPos[0] + path->lookaheadDir[0] * along;
            lookaheadPoint[1] = actorPos[1] + path->lookaheadDir[1] * along;
            if (!legs.Test(s2, lookaheadPoint, end))
                return false;
            viaIntermediate = true;
        }
        else if (first != 0)
            return false;
        if (!legs.Test(lookaheadPoint, path->points[k].origin, end))
            return false;
        rejoin = k;
        insertLookahead = true;
        if (viaIntermediate)
        {
            path->lookaheadIndex = 0;
            path->lookaheadDistToNext = 0.0f;
        }
    }

    // Room for the added points within the array.
    const int lastIndex = insertLookahead ? SIDESTEP_LAST_REJOIN_INDEX - 1 : SIDESTEP_LAST_REJOIN_INDEX;
    if (rejoin > lastIndex)
    {
        // Trimming shifts the remaining indexes down, so rejoin moves by the same count. For
        // rejoin 31 and a limit of 28, 3 points go and rejoin becomes 28.
        const int removed = rejoin - lastIndex;
        Path_RemovePoints(path, removed, true);
        rejoin -= removed;
    }
    // Drops the points between the rejoin point and the actor; AddPoint overwrites their slots.
    int total = rejoin + 1;
    if (insertLookahead)
    {
        AddPoint(path, total, lookaheadPoint);
        SetSegment(path->points[rejoin], lookaheadPoint);
        rejoin++;
    }
    path->sideStepPoints = 0;
    if (!Same2D(s2, path->points[rejoin].origin))
    {
        SetSegment(path->points[rejoin], s2);
        AddPoint(path, total, s2);
        path->sideStepPoints++;
    }
    if (!Same2D(s1, s2))
    {
        // The last point here is S2, or the rejoin point when S2 coincided with it.
        SetSegment(path->points[total - 1], s1);
        AddPoint(path, total, s1);
        path->sideStepPoints++;
    }
    // The newest point has no segment arriving at it, so whatever its slot held before must be
    // cleared.
    PathPoint &last = path->points[total - 1];
    last.dir[0] = last.dir[1] = 0.0f;
    last.length = 0.0f;
    path->currentSegLength = total >= 2 ? path->points[total - 2].length : 0.0f;
    Math_CopyVec3(s1, path->currentPoint);
    path->flags &=
        ~(PATH_FLAG_NO_LOOKAHEAD | PATH_FLAG_LOOKAHEAD_OK | PATH_FLAG_LOOKAHEAD_AT_END | PATH_FLAG_LOOKAHEAD_OK_AGAIN);
    path->pointCount = path->totalPointCount = static_cast<int16_t>(total);
    // The index may still name a dropped point, so it is clamped before the lookahead update uses
    // the path.
    if (path->lookaheadIndex >= total)
        path->lookaheadIndex = static_cast<int16_t>(total - 1);
    Path_UpdateLookaheadNewPath(path, actorPos);
    return true;
}
