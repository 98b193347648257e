// Geometric tests: planes through points, plane intersections, snapping
// points to a grid while keeping them on their planes, 2D polygon tests, and
// cone and cylinder-sector tests.
#include "universal/com_math.h"

#include <cfloat>
#include <cmath>

// --- Planes and snapping ----------------------------------------------------

bool Math_PlaneThroughPoints(float plane[4], const float a[3], const float b[3], const float c[3])
{
    float ab[3];
    float ac[3];
    Math_SubtractVec3(b, a, ab);
    Math_SubtractVec3(c, a, ac);
    Math_CrossVec3(ac, ab, plane);
    const float lengthSq = Math_DotVec3(plane, plane);
    if (lengthSq < 2.0f)
    {
        if (lengthSq == 0.0f)
            return false;
        if (lengthSq <= Math_DotVec3(ab, ab) * Math_DotVec3(ac, ac) * 1e-6f)
        {
            // Nearly degenerate at a: recompute the normal from vertex b.
            float ba[3];
            float bc[3];
            Math_SubtractVec3(a, b, ba);
            Math_SubtractVec3(c, b, bc);
            Math_CrossVec3(ba, bc, plane);
            if (lengthSq <= Math_DotVec3(bc, bc) * Math_DotVec3(ba, ba) * 1e-6f)
                return false;
        }
    }
    const float length = sqrtf(lengthSq);
    plane[0] /= length;
    plane[1] /= length;
    plane[2] /= length;
    plane[3] = Math_DotVec3(a, plane);
    return true;
}

bool Math_IntersectThreePlanes(const ThreePlanes *planes, float out[3])
{
    const float *p1 = planes->planes[0];
    const float *p2 = planes->planes[1];
    const float *p3 = planes->planes[2];
    float c23[3];
    float c31[3];
    float c12[3];
    Math_CrossVec3(p2, p3, c23);
    Math_CrossVec3(p3, p1, c31);
    Math_CrossVec3(p1, p2, c12);
    const float det = Math_DotVec3(p1, c23);
    if (fabsf(det) < 0.001f)
        return false;
    for (int k = 0; k < 3; ++k)
        out[k] = (p1[3] * c23[k] + p2[3] * c31[k] + p3[3] * c12[k]) / det;
    return true;
}

float Math_SnapToGrid(float value, float grid, float epsilon)
{
    const int32_t steps = static_cast<int32_t>(floorf(value / grid + 0.5f));
    const float snapped = grid * static_cast<float>(steps);
    return fabsf(snapped - value) < epsilon ? snapped : value;
}

namespace
{

float PlaneDistance(const float *plane, const float p[3]) { return Math_DotVec3(plane, p) - plane[3]; }

// Snaps the three coordinates; false when none of them moved.
bool SnapPoint(const float p[3], float grid, float epsilon, float out[3])
{
    bool changed = false;
    for (int k = 0; k < 3; ++k)
    {
        out[k] = Math_SnapToGrid(p[k], grid, epsilon);
        if (out[k] != p[k])
            changed = true;
    }
    return changed;
}

}  // namespace

void Math_SnapPointToThreePlanes(const ThreePlanes *planes, float p[3], float grid, float epsilon)
{
    float snapped[3];
    if (!SnapPoint(p, grid, epsilon, snapped))
        return;
    float worstNew = 0.0f;
    float worstOld = epsilon;
    for (int k = 0; k < 3; ++k)
    {
        worstNew = fmaxf(worstNew, fabsf(PlaneDistance(planes->planes[k], snapped)));
        worstOld = fmaxf(worstOld, fabsf(PlaneDistance(planes->planes[k], p)));
    }
    if (worstOld > worstNew)
        Math_CopyVec3(snapped, p);
}

void Math_SnapPointToPlaneList(const float (*planes)[4], int count, float p[3], float grid, float epsilon)
{
    for (int k = 0; k < count; ++k)
    {
        const float dist = PlaneDistance(planes[k], p);
        if (dist >= -epsilon && dist <= epsilon)
            Math_MultiplyAddVec3(p, -dist, planes[k], p);
    }
    float snapped[3];
    if (!SnapPoint(p, grid, epsilon, snapped))
        return;
    for (int k = 0; k < count; ++k)
        if (!(fabsf(PlaneDistance(planes[k], snapped)) < epsilon))
            return;
    Math_CopyVec3(snapped, p);
}

void Math_ProjectionAxesForNormal(const float n[3], int *u, int *v)
{
    const float xx = n[0] * n[0];
    const float yy = n[1] * n[1];
    const float zz = n[2] * n[2];
    if (zz >= xx && zz >= yy)
    {
        *u = n[2] > 0.0f ? 0 : 1;
        *v = n[2] > 0.0f ? 1 : 0;
    }
    else if (xx <= yy)
    {
        *u = n[1] > 0.0f ? 2 : 0;
        *v = n[1] > 0.0f ? 0 : 2;
    }
    else
    {
        *u = n[0] > 0.0f ? 1 : 2;
        *v = n[0] > 0.0f ? 2 : 1;
    }
}

// --- 2D polygons -------------------------------------------------------------

namespace
{

// Which side of the edge from prev to cur s lies on: >= 0 is the inner side.
float EdgeSide(const float *prev, const float *cur, int i, int j, const float *s)
{
    return (cur[j] - prev[j]) * (s[i] - prev[i]) + (prev[i] - cur[i]) * (s[j] - prev[j]);
}

}  // namespace

bool Math_PointInPolygon2D(const float (*pts)[3], int count, int i, int j, const float s[3])
{
    for (int k = 0; k < count; ++k)
    {
        const float *prev = pts[k == 0 ? count - 1 : k - 1];
        if (EdgeSide(prev, pts[k], i, j, s) < 0.0f)
            return false;
    }
    return true;
}

bool Math_PointNearPolygon2D(const float (*pts)[3], int count, int i, int j, const float s[3], float toleranceSq)
{
    for (int k = 0; k < count; ++k)
    {
        const float *prev = pts[k == 0 ? count - 1 : k - 1];
        const float *cur = pts[k];
        const float side = EdgeSide(prev, cur, i, j, s);
        if (side >= 0.0f)
            continue;
        const float di = cur[i] - prev[i];
        const float dj = cur[j] - prev[j];
        if (side * side > toleranceSq * (di * di + dj * dj))
            return false;
    }
    return true;
}

bool Math_PolygonEntryFraction2D(const float (*pts)[3], int count, int i, int j, const float s1[3], const float s2[3],
                                 float *fraction)
{
    bool found = false;
    float best = FLT_MAX;
    for (int k = 0; k < count; ++k)
    {
        const float *prev = pts[k == 0 ? count - 1 : k - 1];
        const float e1 = EdgeSide(prev, pts[k], i, j, s1);
        const float e2 = EdgeSide(prev, pts[k], i, j, s2);
        if (e1 < 0.0f && e2 >= 0.0f)
        {
            const float f = e2 / (e2 - e1);
            if (f < best)
                best = f;
            found = true;
        }
    }
    *fraction = best;
    return found;
}

// --- Cones and cylinders ---------------------------------------------------------

namespace
{

struct ConePoint
{
    float v[3];  // p - apex
    float m;     // distance along the axis
    float r;     // distance from the axis
    float s;     // sine of the half angle
};

ConePoint MeasureConePoint(const float apex[3], const float axis[3], float cosHalf, const float p[3])
{
    ConePoint cp;
    Math_SubtractVec3(p, apex, cp.v);
    cp.m = Math_DotVec3(axis, cp.v);
    float radial[3];
    Math_MultiplyAddVec3(cp.v, -cp.m, axis, radial);
    cp.r = Math_LengthVec3(radial);
    cp.s = sqrtf(1.0f - cosHalf * cosHalf);
    return cp;
}

}  // namespace

bool Math_SphereConeTest(const float apex[3], const float axis[3], float cosHalf, const float center[3], float radius)
{
    const ConePoint cp = MeasureConePoint(apex, axis, cosHalf, center);
    if (cp.m >= radius)
        return true;
    const float t = cp.s * cp.m - radius;
    return t * t <= cp.r * cp.r * cosHalf * cosHalf;
}

bool Math_BoxConeTest(const float apex[3], const float axis[3], float cosHalf, const float boxCenter[3],
                      const float half[3])
{
    float f[3];
    float k[3];
    Math_SubtractVec3(boxCenter, apex, f);
    for (int a = 0; a < 3; ++a)
        k[a] = f[a] - half[a] * (axis[a] >= 0.0f ? 1.0f : -1.0f);
    const float m = Math_DotVec3(axis, k);
    if (m >= 0.0f)
        return true;
    float kr[3];
    Math_MultiplyAddVec3(k, -m, axis, kr);
    const float g = Math_DotVec3(kr, kr);
    const float sinSq = 1.0f - cosHalf * cosHalf;
    if (sinSq * m * m >= cosHalf * cosHalf * g)
        return false;
    float u[3];
    Math_MultiplyAddVec3(axis, cosHalf / sqrtf(g * sinSq), kr, u);
    return Math_DotVec3(f, u) - fabsf(u[0] * half[0]) - fabsf(u[1] * half[1]) - fabsf(u[2] * half[2]) >= 0.0f;
}

bool Math_BoxConeTestInRange(const float apex[3], const float axis[3], float cosHalf, float range,
                             const float boxCenter[3], const float half[3])
{
    float sum = 0.0f;
    for (int a = 0; a < 3; ++a)
    {
        const float outside = fmaxf(fabsf(boxCenter[a] - apex[a]) - half[a], 0.0f);
        sum += outside * outside;
    }
    if (sum > range * range)
        return true;
    return Math_BoxConeTest(apex, axis, cosHalf, boxCenter, half);
}

float Math_ConeDistance(const float apex[3], const float axis[3], float cosHalf, const float p[3])
{
    const ConePoint cp = MeasureConePoint(apex, axis, cosHalf, p);
    if (cp.m > 0.0f && cosHalf * cp.m > cp.s * cp.r)
        return Math_LengthVec3(cp.v);
    return fmaxf(0.0f, cp.s * cp.m + cosHalf * cp.r);
}

float Math_CappedConeDistance(const float apex[3], const float axis[3], float cosHalf, float radius, const float p[3])
{
    const ConePoint cp = MeasureConePoint(apex, axis, cosHalf, p);
    const float lengthSq = Math_DotVec3(cp.v, cp.v);
    if (cp.m <= 0.0f && cp.r * cosHalf + cp.m * cp.s <= 0.0f)
    {
        if (lengthSq < radius * radius)
            return 0.0f;
        return sqrtf(lengthSq) - radius;
    }
    const float q = cp.r * cp.s - cosHalf * cp.m;
    if (q <= 0.0f)
        return sqrtf(lengthSq);
    const float k = fminf(q, radius);
    const float t = k * cp.s / cp.r;
    const float w = cp.m * t + cosHalf * k;
    float d[3];
    for (int a = 0; a < 3; ++a)
        d[a] = axis[a] * w + cp.v[a] * (1.0f - t);
    return Math_LengthVec3(d);
}

void Math_ConeClampPoint(const float apex[3], const float axis[3], float cosHalf, float radius, const float p[3],
                         float out[3])
{
    const ConePoint cp = MeasureConePoint(apex, axis, cosHalf, p);
    const float lengthSq = Math_DotVec3(cp.v, cp.v);
    if (cp.m <= 0.0f && cosHalf * cp.r + cp.m * cp.s <= 0.0f)
    {
        if (lengthSq < radius * radius)
            Math_CopyVec3(p, out);
        else
            Math_MultiplyAddVec3(apex, radius / sqrtf(lengthSq), cp.v, out);
        return;
    }
    if (cp.r * cp.s - cp.m * cosHalf <= 0.0f)
        Math_CopyVec3(apex, out);
}

bool Math_IsInsideCylinderSector(const float p[3], float radius, const float center[3], float band, float yawStart,
                                 float yawEnd, float halfHeight)
{
    const float delta[2] = {p[0] - center[0], p[1] - center[1]};
    const float horizontal = sqrtf(delta[0] * delta[0] + delta[1] * delta[1]);
    const float off = horizontal - radius;
    if (off * off > band * band)
        return false;
    if (p[2] < center[2] - halfHeight || p[2] > center[2] + halfHeight)
        return false;
    // A sector spanning the whole turn (a full-circle bad place is 0 to 360)
    // holds every direction, due east and the centre included.
    if (yawEnd - yawStart >= 360.0f)
        return true;
    const float yaw = horizontal == 0.0f ? 0.0f : Math_YawOfVec2(delta);
    if (yawEnd > yawStart)
        return yawStart < yaw && yaw < yawEnd;
    return yaw < yawEnd || yaw > yawStart;
}
