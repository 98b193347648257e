// Quickhull over 2-D points.
#include "universal/convex_hull.h"

#include "universal/com_math.h"
#include "universal/com_print.h"

#include <cmath>
#include <utility>

namespace
{

struct Chord
{
    float normal[2];
    float offset;
};

float SideOf(const Chord &chord, const float p[2])
{
    return chord.normal[0] * p[0] + chord.normal[1] * p[1] - chord.offset;
}

Chord MakeChord(float nx, float ny, const float through[2])
{
    Chord chord;
    chord.normal[0] = nx;
    chord.normal[1] = ny;
    Math_NormalizeVec2(chord.normal);
    chord.offset = chord.normal[0] * through[0] + chord.normal[1] * through[1];
    return chord;
}

// Inserts index at position at, moving the later entries up; refuses to grow
// the hull beyond its capacity.
bool InsertHullPoint(int32_t *hull, int c, int at, int32_t index, int capacity)
{
    if (c >= capacity)
        return false;
    for (int i = c; i > at; --i)
        hull[i] = hull[i - 1];
    hull[at] = index;
    return true;
}

// Puts the points with s > 0 (or s >= 0 when keepZeroInFront) at the front of
// idx and returns their number.  The front scan keeps points that pass its
// test; a failing point is exchanged with the nearest point from the back
// whose s is strictly positive.  best and worst follow the largest s above
// +EPSILON and the smallest below -EPSILON (positions in idx, -1 when none).
int PartitionByChord(const float (*points)[2], int32_t *idx, int m, const Chord &chord, bool keepZeroInFront,
                     int *bestOut, int *worstOut)
{
    int best = -1;
    int worst = -1;
    float bestS = MATH_CONVEX_HULL_EPSILON;
    float worstS = -MATH_CONVEX_HULL_EPSILON;
    auto noteFront = [&](int position, float s) {
        if (s > bestS)
        {
            bestS = s;
            best = position;
        }
    };
    auto noteBack = [&](int position, float s) {
        if (s < worstS)
        {
            worstS = s;
            worst = position;
        }
    };
    int f = 0;
    int e = m - 1;
    while (f <= e)
    {
        const float sf = SideOf(chord, points[idx[f]]);
        if (keepZeroInFront ? sf >= 0.0f : sf > 0.0f)
        {
            noteFront(f, sf);
            ++f;
            continue;
        }
        bool exchanged = false;
        while (e > f)
        {
            const float se = SideOf(chord, points[idx[e]]);
            if (se > 0.0f)
            {
                std::swap(idx[f], idx[e]);
                noteFront(f, se);
                noteBack(e, sf);
                ++f;
                --e;
                exchanged = true;
                break;
            }
            noteBack(e, se);
            --e;
        }
        if (!exchanged)
        {
            noteBack(f, sf);
            --e;
        }
    }
    *bestOut = best;
    if (worstOut)
        *worstOut = worst;
    return f;
}

// Moves the points taken to minus offset, prepares idx and hull and runs the
// split; returns the hull size.
int BuildHull(float (*points)[2], int32_t *idx, int count, int32_t *hull, const float offset[2])
{
    for (int i = 0; i < count; ++i)
    {
        points[i][0] -= offset[0];
        points[i][1] -= offset[1];
    }
    if (count < 3)
        return 0;
    int lowest = 0;
    int highest = 0;
    for (int i = 0; i < count; ++i)
    {
        idx[i] = i;
        if (points[i][1] < points[lowest][1])
            lowest = i;
        if (points[i][1] >= points[highest][1])
            highest = i;
    }
    hull[0] = lowest;
    hull[1] = highest;
    const int larger = lowest > highest ? lowest : highest;
    const int smaller = lowest > highest ? highest : lowest;
    std::swap(idx[larger], idx[count - 1]);
    // The smaller index has not moved: it is below count - 1.
    std::swap(idx[smaller], idx[count - 2]);
    return Math_QuickHullSplit(points, idx, count - 2, hull, count);
}

}  // namespace

int Math_QuickHullSplit(const float (*points)[2], int32_t *idx, int m, int32_t *hull, int capacity)
{
    if (m <= 0)
        return 0;
    const float *a = points[hull[0]];
    const float *b = points[hull[1]];
    // The normal points to the right of A -> B.
    const Chord chord = MakeChord(b[1] - a[1], a[0] - b[0], a);
    int right;
    int left;
    const int rightCount = PartitionByChord(points, idx, m, chord, true, &right, &left);

    int c = 2;
    if (right >= 0)
    {
        std::swap(idx[right], idx[rightCount - 1]);
        hull[2] = idx[rightCount - 1];
        c = 3;
        const int others = rightCount - 1;
        if (others > 0)
        {
            c = Math_QuickHullRecurse(points, idx, others, 2, 0, hull, c, capacity);
            c = Math_QuickHullRecurse(points, idx, others, 1, 2, hull, c, capacity);
        }
    }
    if (left >= 0)
    {
        std::swap(idx[left], idx[rightCount]);
        if (InsertHullPoint(hull, c, 1, idx[rightCount], capacity))
        {
            ++c;
            const int others = m - rightCount - 1;
            if (others > 0)
            {
                c = Math_QuickHullRecurse(points, idx + rightCount + 1, others, 1, 2, hull, c, capacity);
                c = Math_QuickHullRecurse(points, idx + rightCount + 1, others, 0, 1, hull, c, capacity);
            }
        }
    }
    if (right < 0 && left < 0)
        return 0;  // every point lies within the tolerance of the line A-B
    return c;
}

int Math_QuickHullRecurse(const float (*points)[2], int32_t *idx, int m, int a, int b, int32_t *hull, int c,
                          int capacity)
{
    if (m <= 0)
        return c;
    const float *p = points[hull[a]];
    const float *q = points[hull[b]];
    // The normal points out of the hull.
    const Chord chord = MakeChord(p[1] - q[1], q[0] - p[0], p);
    int farthest;
    const int outside = PartitionByChord(points, idx, m, chord, false, &farthest, nullptr);
    if (farthest < 0)
        return c;  // points within the tolerance of the edge are dropped
    std::swap(idx[farthest], idx[outside - 1]);
    if (!InsertHullPoint(hull, c, a + 1, idx[outside - 1], capacity))
        return c;
    ++c;
    const int others = outside - 1;
    if (others == 0)
        return c;
    const int movedB = b == 0 ? 0 : a + 2;
    c = Math_QuickHullRecurse(points, idx, others, a + 1, movedB, hull, c, capacity);
    c = Math_QuickHullRecurse(points, idx, others, a, a + 1, hull, c, capacity);
    return c;
}

int Math_ConvexHull2D(float (*points)[2], int count, float (*out)[2])
{
    if (count <= 0)
        return 0;
    if (count > MATH_CONVEX_HULL_MAX_POINTS)
    {
        Com_PrintWarningToChannel(CON_CHANNEL_SYSTEM,
                                  "Math_ConvexHull2D: %i points given; only the first %i are used\n", count,
                                  MATH_CONVEX_HULL_MAX_POINTS);
        count = MATH_CONVEX_HULL_MAX_POINTS;
    }
    int32_t idx[MATH_CONVEX_HULL_MAX_POINTS];
    int32_t hull[MATH_CONVEX_HULL_MAX_POINTS];
    const float offset[2] = {points[0][0], points[0][1]};
    const int h = BuildHull(points, idx, count, hull, offset);
    for (int i = 0; i < h; ++i)
    {
        out[i][0] = points[hull[i]][0] + offset[0];
        out[i][1] = points[hull[i]][1] + offset[1];
    }
    return h;
}

int Math_ConvexHull2DIndices(float (*points)[2], int32_t *idx, int count, int32_t *hull)
{
    if (count <= 0)
        return 0;
    const float offset[2] = {ceilf(points[0][0]), ceilf(points[0][1])};
    return BuildHull(points, idx, count, hull, offset);
}
