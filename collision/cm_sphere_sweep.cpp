// A sphere swept along a segment against one brush or one collision-triangle
// group of a caller's list.  Unlike the box and capsule traces, which push
// every plane out by the radius and so leave sharp corners, the brush sweep
// rounds the brush's edges and corners: a sphere passing a corner diagonally
// touches it only within the radius.
#include "collision/cm_local.h"
#include "universal/com_math.h"

#include <cmath>

namespace
{
constexpr int MAX_SWEEP_PLANES = 64;
// How far outside a plane a point of the brush may lie (rounding).
constexpr float INSIDE_EPSILON = 0.01f;

struct SweepPlane
{
    float normal[3];
    float dist;
    int surfaceFlags;
};

int MaterialFlags(int materialNum)
{
    return materialNum >= 0 && materialNum < cm.numMaterials ? cm.materials[materialNum].surfaceFlags : 0;
}

// The brush's six axial planes, then its slanted sides (at most 64 in all).
int GatherPlanes(const ClipBrush *brush, SweepPlane *planes)
{
    int count = 0;
    for (int side = 0; side < 2; ++side)
        for (int axis = 0; axis < 3; ++axis)
        {
            SweepPlane &p = planes[count++];
            p.normal[0] = p.normal[1] = p.normal[2] = 0.0f;
            p.normal[axis] = side ? 1.0f : -1.0f;
            p.dist = side ? brush->maxs[axis] : -brush->mins[axis];
            p.surfaceFlags = MaterialFlags(brush->axialMaterialNum[side][axis]);
        }
    for (uint32_t k = 0; k < brush->sideCount && count < MAX_SWEEP_PLANES; ++k)
    {
        const ClipBrushSide &side = brush->sides[k];
        SweepPlane &p = planes[count++];
        Math_CopyVec3(side.plane->normal, p.normal);
        p.dist = side.plane->dist;
        p.surfaceFlags = MaterialFlags(static_cast<int>(side.materialNum));
    }
    return count;
}

// Whether a point lies inside every plane but the (up to three) skipped ones.
bool InsideOthers(const SweepPlane *planes, int count, const float p[3], int skip0, int skip1 = -1, int skip2 = -1)
{
    for (int i = 0; i < count; ++i)
    {
        if (i == skip0 || i == skip1 || i == skip2)
            continue;
        if (Math_DotVec3(planes[i].normal, p) - planes[i].dist > INSIDE_EPSILON)
            return false;
    }
    return true;
}

// The first time in [0, limit) at which the moving point s + d t comes within
// the radius of a line (direction u, through base) or a point (u null); 0
// when it starts within it and approaches; false when it never does.
bool FirstTouch(const float s[3], const float d[3], const float base[3], const float *u, float radius, float limit,
                float *t)
{
    float w[3], dd[3];
    Math_SubtractVec3(s, base, w);
    Math_CopyVec3(d, dd);
    if (u)
    {
        const float wu = Math_DotVec3(w, u);
        const float du = Math_DotVec3(d, u);
        for (int k = 0; k < 3; ++k)
        {
            w[k] -= u[k] * wu;
            dd[k] -= u[k] * du;
        }
    }
    const float a = Math_DotVec3(dd, dd);
    const float b = Math_DotVec3(w, dd);
    const float c = Math_DotVec3(w, w) - radius * radius;
    if (c <= 0.0f)
    {
        if (b >= 0.0f)
            return false;  // within reach but moving away
        *t = 0.0f;
        return true;
    }
    if (a < 1e-12f || b >= 0.0f)
        return false;
    const float disc = b * b - a * c;
    if (disc < 0.0f)
        return false;
    const float root = (-b - std::sqrt(disc)) / a;
    if (!(root < limit))
        return false;
    *t = root < 0.0f ? 0.0f : root;
    return true;
}

struct SweepHit
{
    float fraction;
    float normal[3];
    int surfaceFlags;
    bool any;
};

void Keep(SweepHit *hit, float t, const float normal[3], int surfaceFlags)
{
    hit->fraction = t;
    Math_CopyVec3(normal, hit->normal);
    hit->surfaceFlags = surfaceFlags;
    hit->any = true;
}

// The normal at a touch of a line or point feature: from the touched point
// of the feature to the sphere's centre.
void FeatureNormal(const float s[3], const float d[3], float t, const float base[3], const float *u, float out[3])
{
    float centre[3], q[3];
    for (int k = 0; k < 3; ++k)
        centre[k] = s[k] + d[k] * t;
    Math_CopyVec3(base, q);
    if (u)
    {
        float rel[3];
        Math_SubtractVec3(centre, base, rel);
        const float along = Math_DotVec3(rel, u);
        for (int k = 0; k < 3; ++k)
            q[k] += u[k] * along;
    }
    Math_SubtractVec3(centre, q, out);
    const float len = std::sqrt(Math_DotVec3(out, out));
    if (len > 0.0f)
        for (int k = 0; k < 3; ++k)
            out[k] /= len;
}
}  // namespace

void CM_SweepSphereThroughBrush(const float start[3], const float end[3], float radius, const ClipBrush *brush,
                                TraceResult *trace)
{
    if (!brush || !(trace->fraction > 0.0f))
        return;
    for (int k = 0; k < 3; ++k)
    {
        const float lo = start[k] < end[k] ? start[k] : end[k];
        const float hi = start[k] < end[k] ? end[k] : start[k];
        if (hi + radius < brush->mins[k] || lo - radius > brush->maxs[k])
            return;
    }
    SweepPlane planes[MAX_SWEEP_PLANES];
    const int count = GatherPlanes(brush, planes);
    float d[3];
    Math_SubtractVec3(end, start, d);

    // A centre that starts inside the brush is stuck at once.
    bool inside = true;
    for (int i = 0; i < count && inside; ++i)
        inside = Math_DotVec3(planes[i].normal, start) - planes[i].dist <= 0.0f;
    if (inside)
    {
        trace->fraction = 0.0f;
        trace->startSolid = 1;
        trace->contents = brush->contents;
        return;
    }

    SweepHit hit{trace->fraction, {0.0f, 0.0f, 0.0f}, 0, false};
    // Faces: the plane pushed out by the radius, touched inside the face.
    for (int i = 0; i < count; ++i)
    {
        const SweepPlane &p = planes[i];
        const float dn = Math_DotVec3(p.normal, d);
        if (!(dn < 0.0f))
            continue;
        const float ds = Math_DotVec3(p.normal, start) - p.dist;
        if (ds < 0.0f)
            continue;  // behind this face: another feature is nearer
        float t = (ds - radius) / -dn;
        if (t < 0.0f)
            t = 0.0f;
        if (!(t < hit.fraction))
            continue;
        float touch[3];
        for (int k = 0; k < 3; ++k)
            touch[k] = start[k] + d[k] * t - p.normal[k] * (ds + dn * t);
        if (InsideOthers(planes, count, touch, i))
            Keep(&hit, t, p.normal, p.surfaceFlags);
    }
    // Edges: a cylinder of the radius around the line where two faces meet,
    // touched within the edge.
    for (int i = 0; i < count; ++i)
        for (int j = i + 1; j < count; ++j)
        {
            float u[3];
            Math_CrossVec3(planes[i].normal, planes[j].normal, u);
            const float uu = Math_DotVec3(u, u);
            if (uu < 1e-6f)
                continue;
            float a[3], b[3], base[3];
            Math_CrossVec3(planes[j].normal, u, a);
            Math_CrossVec3(u, planes[i].normal, b);
            for (int k = 0; k < 3; ++k)
                base[k] = (planes[i].dist * a[k] + planes[j].dist * b[k]) / uu;
            const float inv = 1.0f / std::sqrt(uu);
            for (int k = 0; k < 3; ++k)
                u[k] *= inv;
            float t;
            if (!FirstTouch(start, d, base, u, radius, hit.fraction, &t))
                continue;
            float centre[3], rel[3], q[3];
            for (int k = 0; k < 3; ++k)
                centre[k] = start[k] + d[k] * t;
            Math_SubtractVec3(centre, base, rel);
            const float along = Math_DotVec3(rel, u);
            for (int k = 0; k < 3; ++k)
                q[k] = base[k] + u[k] * along;
            if (!InsideOthers(planes, count, q, i, j))
                continue;
            float normal[3];
            FeatureNormal(start, d, t, base, u, normal);
            Keep(&hit, t, normal, planes[i].surfaceFlags);
        }
    // Corners: a sphere of the radius around each point where three faces meet.
    for (int i = 0; i < count; ++i)
        for (int j = i + 1; j < count; ++j)
            for (int l = j + 1; l < count; ++l)
            {
                float jl[3], li[3], ij[3];
                Math_CrossVec3(planes[j].normal, planes[l].normal, jl);
                Math_CrossVec3(planes[l].normal, planes[i].normal, li);
                Math_CrossVec3(planes[i].normal, planes[j].normal, ij);
                const float det = Math_DotVec3(planes[i].normal, jl);
                if (std::fabs(det) < 1e-6f)
                    continue;
                float corner[3];
                for (int k = 0; k < 3; ++k)
                    corner[k] = (planes[i].dist * jl[k] + planes[j].dist * li[k] + planes[l].dist * ij[k]) / det;
                if (!InsideOthers(planes, count, corner, i, j, l))
                    continue;
                float t;
                if (!FirstTouch(start, d, corner, nullptr, radius, hit.fraction, &t))
                    continue;
                float normal[3];
                FeatureNormal(start, d, t, corner, nullptr, normal);
                Keep(&hit, t, normal, planes[i].surfaceFlags);
            }
    if (!hit.any)
        return;
    trace->fraction = hit.fraction;
    Math_CopyVec3(hit.normal, trace->normal);
    trace->surfaceFlags = hit.surfaceFlags;
    trace->contents = brush->contents;
    trace->material = nullptr;
}

void CM_SweepSphereThroughTriangles(const float start[3], const float end[3], float radius,
                                    const CollisionAabbTree *group, TraceResult *trace)
{
    if (!group || !(trace->fraction > 0.0f))
        return;
    float d[3];
    Math_SubtractVec3(end, start, d);
    // The cast runs along the whole segment in units of its length, so the
    // distance it shortens is the trace's fraction.
    CM_SweepSphereThroughPartitionNode(start, d, &trace->fraction, radius, group, trace->normal, &trace->surfaceFlags);
}
