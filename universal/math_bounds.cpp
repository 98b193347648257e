// Axis-aligned boxes: clearing, growing, overlap and containment, radii and
// point distances.
#include "universal/com_math.h"

#include <cmath>

void Math_ClearBox(float mins[3], float maxs[3])
{
    for (int k = 0; k < 3; ++k)
    {
        mins[k] = MATH_BOX_CLEAR_VALUE;
        maxs[k] = -MATH_BOX_CLEAR_VALUE;
    }
}

void Math_ClearBox2D(float mins[2], float maxs[2])
{
    for (int k = 0; k < 2; ++k)
    {
        mins[k] = MATH_BOX_CLEAR_VALUE;
        maxs[k] = -MATH_BOX_CLEAR_VALUE;
    }
}

bool Math_IsBoxCleared(const float mins[3], const float maxs[3])
{
    for (int k = 0; k < 3; ++k)
        if (mins[k] != MATH_BOX_CLEAR_VALUE || maxs[k] != -MATH_BOX_CLEAR_VALUE)
            return false;
    return true;
}

namespace
{

void ExpandByPoint(int axes, const float *p, float *mins, float *maxs)
{
    for (int k = 0; k < axes; ++k)
    {
        if (p[k] < mins[k])
            mins[k] = p[k];
        if (p[k] > maxs[k])
            maxs[k] = p[k];
    }
}

void ExpandByBox(int axes, const float *srcMins, const float *srcMaxs, float *mins, float *maxs)
{
    for (int k = 0; k < axes; ++k)
    {
        if (srcMins[k] < mins[k])
            mins[k] = srcMins[k];
        if (srcMaxs[k] > maxs[k])
            maxs[k] = srcMaxs[k];
    }
}

bool PointInBox(int axes, const float *p, const float *mins, const float *maxs)
{
    for (int k = 0; k < axes; ++k)
        if (p[k] < mins[k] || p[k] > maxs[k])
            return false;
    return true;
}

bool BoxesOverlapWithin(int axes, const float *mins1, const float *maxs1, const float *mins2, const float *maxs2,
                        float tolerance)
{
    for (int k = 0; k < axes; ++k)
        if (mins1[k] > maxs2[k] + tolerance || mins2[k] > maxs1[k] + tolerance)
            return false;
    return true;
}

bool BoxesOverlap(int axes, const float *mins1, const float *maxs1, const float *mins2, const float *maxs2)
{
    for (int k = 0; k < axes; ++k)
        if (mins1[k] > maxs2[k] || mins2[k] > maxs1[k])
            return false;
    return true;
}

float BoxRadiusSquared(int axes, const float *mins, const float *maxs)
{
    float sum = 0.0f;
    for (int k = 0; k < axes; ++k)
    {
        const float m = fmaxf(fabsf(mins[k]), fabsf(maxs[k]));
        sum += m * m;
    }
    return sum;
}

}  // namespace

void Math_ExpandBoxByPoint(const float p[3], float mins[3], float maxs[3]) { ExpandByPoint(3, p, mins, maxs); }

void Math_ExpandBoxByPoint2D(const float p[2], float mins[2], float maxs[2]) { ExpandByPoint(2, p, mins, maxs); }

void Math_ExpandBoxByBox(const float srcMins[3], const float srcMaxs[3], float mins[3], float maxs[3])
{
    ExpandByBox(3, srcMins, srcMaxs, mins, maxs);
}

void Math_ExpandBoxByBox2D(const float srcMins[2], const float srcMaxs[2], float mins[2], float maxs[2])
{
    ExpandByBox(2, srcMins, srcMaxs, mins, maxs);
}

void Math_ExpandBoxByDelta(float mins[3], float maxs[3], const float delta[3])
{
    for (int k = 0; k < 3; ++k)
    {
        if (delta[k] > 0.0f)
            maxs[k] += delta[k];
        else
            mins[k] += delta[k];
    }
}

bool Math_PointInBox(const float p[3], const float mins[3], const float maxs[3])
{
    return PointInBox(3, p, mins, maxs);
}

bool Math_PointInBox2D(const float p[2], const float mins[2], const float maxs[2])
{
    return PointInBox(2, p, mins, maxs);
}

bool Math_BoxesOverlap(const float mins1[3], const float maxs1[3], const float mins2[3], const float maxs2[3])
{
    return BoxesOverlap(3, mins1, maxs1, mins2, maxs2);
}

bool Math_BoxesOverlap2D(const float mins1[2], const float maxs1[2], const float mins2[2], const float maxs2[2])
{
    return BoxesOverlap(2, mins1, maxs1, mins2, maxs2);
}

bool Math_BoxesOverlapWithin(const float mins1[3], const float maxs1[3], const float mins2[3], const float maxs2[3],
                             float tolerance)
{
    return BoxesOverlapWithin(3, mins1, maxs1, mins2, maxs2, tolerance);
}

bool Math_BoxesOverlapWithin2D(const float mins1[2], const float maxs1[2], const float mins2[2], const float maxs2[2],
                               float tolerance)
{
    return BoxesOverlapWithin(2, mins1, maxs1, mins2, maxs2, tolerance);
}

float Math_BoxVolume(const float mins[3], const float maxs[3])
{
    return (maxs[0] - mins[0]) * (maxs[1] - mins[1]) * (maxs[2] - mins[2]);
}

float Math_BoxRadius(const float mins[3], const float maxs[3]) { return sqrtf(BoxRadiusSquared(3, mins, maxs)); }

float Math_BoxRadius2D(const float mins[3], const float maxs[3]) { return sqrtf(BoxRadiusSquared(2, mins, maxs)); }

float Math_BoxRadiusSquared(const float mins[3], const float maxs[3]) { return BoxRadiusSquared(3, mins, maxs); }

float Math_BoxRadiusSquared2D(const float mins[3], const float maxs[3]) { return BoxRadiusSquared(2, mins, maxs); }

void Math_ExpandBoxHeightToWidth(float mins[3], float maxs[3])
{
    const float width = fmaxf(maxs[0] - mins[0], maxs[1] - mins[1]);
    const float height = maxs[2] - mins[2];
    if (width > height)
    {
        const float grow = (width - height) * 0.5f;
        mins[2] -= grow;
        maxs[2] += grow;
    }
}

void Math_ShrinkBoxWidthToHeight(float mins[3], float maxs[3])
{
    const float height = maxs[2] - mins[2];
    for (int k = 0; k < 2; ++k)
    {
        const float width = maxs[k] - mins[k];
        if (width > height)
        {
            const float shrink = (width - height) * 0.5f;
            mins[k] += shrink;
            maxs[k] -= shrink;
        }
    }
}

float Math_PointBoxDistanceSquared(const float p[3], const float mins[3], const float maxs[3])
{
    float sum = 0.0f;
    for (int k = 0; k < 3; ++k)
    {
        const float below = mins[k] - p[k];
        if (below > 0.0f)
        {
            sum += below * below;
            continue;
        }
        const float above = p[k] - maxs[k];
        if (above > 0.0f)
            sum += above * above;
    }
    return sum;
}

bool Math_BoxBeyondDistance(const float corner1[3], const float corner2[3], const float p[3], float limitSq)
{
    float sum = 0.0f;
    for (int k = 0; k < 3; ++k)
    {
        const float d1 = corner1[k] - p[k];
        const float d2 = corner2[k] - p[k];
        if (d1 * d2 <= 0.0f)
            continue;
        sum += fminf(d1 * d1, d2 * d2);
    }
    return sum > limitSq;
}

bool Math_SphereOutsideCenteredBox(const float p[3], float radius, const float center[3], const float half[3])
{
    float sum = 0.0f;
    for (int k = 0; k < 3; ++k)
    {
        const float t = fabsf(p[k] - center[k]) - half[k];
        if (t >= 0.0f)
            sum += t * t;
    }
    return sum > radius * radius;
}

bool Math_ComponentsWithin(const float *a, const float *b, float tolerance, int count)
{
    const float toleranceSq = tolerance * tolerance;
    for (int k = 0; k < count; ++k)
    {
        const float d = a[k] - b[k];
        if (d * d > toleranceSq)
            return false;
    }
    return true;
}
