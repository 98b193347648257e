// The tracer's capsule against the capsule of the calling thread's temporary
// box model: overlap now, first touch of a move, and the yes/no sight form.
#include "collision/cm_local.h"
#include "universal/com_math.h"

#include <cmath>

namespace
{
// Fits an upright capsule into the box model in the query's scratch record and collides the
// tracer's own upright capsule with it. CM_BoxModelCapsule rebuilds that shape in each query, so
// the box model must be filled in before an entry point is called. The two moving queries first
// reject on contents and bounds, then split the problem into end sphere against end sphere and a
// point against a cylinder of summed radii and half heights. The trace lowers the fraction in the
// caller's result, so earlier and nearer hits survive, while the sight form only reads that
// result.
struct BoxCapsule
{
    float m[3];  // centre
    float r2;    // radius
    float h2;    // core half length
    float top[3];
    float bottom[3];
};

// The radius is the smaller of the x and z half extents and the remaining height becomes the core,
// so h2 cannot be negative. Mins (-15, -15, 0) and maxs (15, 15, 70) give centre (0, 0, 35),
// radius 15 and core half length 20, with the end spheres centred at z 55 and 15. When the x half
// extent is at least the z one, h2 is 0, top and bottom coincide and the shape is a sphere.
BoxCapsule CM_BoxModelCapsule(const TraceQuery *tw)
{
    const ClipModel *model = tw->scratchRecord.boxModel;
    BoxCapsule c;
    float h[3];
    for (int k = 0; k < 3; ++k)
    {
        c.m[k] = (model->mins[k] + model->maxs[k]) * 0.5f;
        h[k] = model->maxs[k] - c.m[k];
    }
    c.r2 = h[0] < h[2] ? h[0] : h[2];
    c.h2 = h[2] - c.r2;
    for (int k = 0; k < 3; ++k)
        c.top[k] = c.bottom[k] = c.m[k];
    c.top[2] += c.h2;
    c.bottom[2] -= c.h2;
    return c;
}

void CM_SetNormalFrom(TraceResult *result, const float v[3])
{
    const float len = std::sqrt(Math_DotVec3(v, v));
    // Coinciding centres, or a start exactly on the axis, give no direction; a zero normal is
    // stored instead of dividing by zero.
    if (len == 0.0f)
    {
        result->normal[0] = result->normal[1] = result->normal[2] = 0.0f;
        return;
    }
    for (int k = 0; k < 3; ++k)
        result->normal[k] = v[k] / len;
}

bool CM_SweptBoundsNearBox(const TraceQuery *tw)
{
    const ClipModel *model = tw->scratchRecord.boxModel;
    // The box is widened by one unit on each side, and touching counts as near. The negated form
    // also rejects a NaN bound.
    for (int k = 0; k < 3; ++k)
        if (!(tw->bounds[0][k] <= model->maxs[k] + 1.0f && model->mins[k] - 1.0f <= tw->bounds[1][k]))
            return false;
    return true;
}

// The tracer sphere of the query's radius at p, moving by delta, against the
// static sphere at centre of radius r2.  True on a hit.
bool CM_TraceSphereThroughSphere(const TraceQuery *tw, const float p[3], const float centre[3], float r2,
                                 TraceResult *result)
{
    const float rel[3] = {p[0] - centre[0], p[1] - centre[1], p[2] - centre[2]};
    const float R = r2 + tw->radius;
    // k is the squared centre distance less the squared radius sum: zero or below means the
    // spheres already touch or overlap.
    const float k = Math_DotVec3(rel, rel) - R * R;
    const int contents = tw->scratchRecord.boxBrush->contents;
    if (k <= 0.0f)
    {
        result->fraction = 0.0f;
        result->startSolid = 1;
        result->walkable = 0;
        CM_SetNormalFrom(result, rel);
        result->contents = contents;
        result->surfaceFlags = 0;
        const float endRel[3] = {rel[0] + tw->delta[0], rel[1] + tw->delta[1], rel[2] + tw->delta[2]};
        // allSolid is set only when the end of the move still lies within the radius sum;
        // otherwise it keeps the value it came in with.
        if (Math_DotVec3(endRel, endRel) <= R * R)
            result->allSolid = 1;
        return true;
    }
    const float b = Math_DotVec3(rel, tw->delta);
    // A move away, sideways or of zero length cannot bring the spheres together. Past this test
    // delta is nonzero, which the division by its squared length needs.
    if (b >= 0.0f)
        return false;
    const float disc = b * b - k * tw->moveLengthSq;
    if (disc < 0.0f)
        return false;
    const float L = std::sqrt(Math_DotVec3(rel, rel));
    // b is negative here, so the second term pulls the hit back, by 0.125 units measured along
    // rel. With rel (40, 0, 0), R 30 and delta (-100, 0, 0), k is 700, b is -4000 and the root is
    // 0.1; the pull-back is 0.00125, giving t = 0.09875.
    const float t = (-b - std::sqrt(disc)) / tw->moveLengthSq + SURFACE_CLIP_EPSILON * L / b;
    if (t >= result->fraction)
        return false;
    // The pull-back can carry t below zero when the move starts almost in contact.
    result->fraction = t > 0.0f ? t : 0.0f;
    for (int i = 0; i < 3; ++i)
        result->normal[i] = rel[i] / L;
    result->contents = contents;
    result->walkable = 0;
    result->surfaceFlags = 0;
    return true;
}

// True when the sphere's move is blocked by the static sphere before the
// result's fraction.
bool CM_SightSphereThroughSphere(const TraceQuery *tw, const float p[3], const float centre[3], float r2,
                                 const TraceResult *result)
{
    const float rel[3] = {p[0] - centre[0], p[1] - centre[1], p[2] - centre[2]};
    const float R = r2 + tw->radius;
    const float k = Math_DotVec3(rel, rel) - R * R;
    if (k <= 0.0f)
        return true;
    const float b = Math_DotVec3(rel, tw->delta);
    if (b >= 0.0f)
        return false;
    const float disc = b * b - k * tw->moveLengthSq;
    if (disc < 0.0f)
        return false;
    const float L = std::sqrt(Math_DotVec3(rel, rel));
    const float t = SURFACE_CLIP_EPSILON * b / L + (-b - std::sqrt(disc)) / tw->moveLengthSq;
    return t < result->fraction;
}
// The entry of the move into the side of the box's cylinder from outside
// it (k > 0), with b = rel . delta < 0: false when the line of motion misses
// the cylinder, else the root (-b - sqrt(disc)) / a and the distance L of the
// start from the axis.
bool CM_CylinderSideRoot(const TraceQuery *tw, const float rel[2], float k, float b, float *root, float *L)
{
    // Only the horizontal part of the move counts against an upright cylinder. The caller's b < 0
    // guarantees that a is not zero.
    const float a = tw->delta[0] * tw->delta[0] + tw->delta[1] * tw->delta[1];
    const float disc = b * b - a * k;
    if (!(disc >= 0.0f))
        return false;
    *L = std::sqrt(rel[0] * rel[0] + rel[1] * rel[1]);
    *root = (-b - std::sqrt(disc)) / a;
    return true;
}
}  // namespace

void CM_TestCapsuleInBoxModel(const TraceQuery *tw, TraceResult *result)
{
    const BoxCapsule c = CM_BoxModelCapsule(tw);
    const float *start = tw->ray.start;
    const float R = tw->radius + c.r2;
    const float dx = c.m[0] - start[0];
    const float dy = c.m[1] - start[1];
    const float q = dx * dx + dy * dy;
    // Heights of each pairing of end sphere centres. Both capsules are upright, so all four pairs
    // share the horizontal distance q.
    const float pairs[4][2] = {
        {c.m[2] + c.h2, start[2] + tw->coreHalfHeight},
        {c.m[2] + c.h2, start[2] - tw->coreHalfHeight},
        {c.m[2] - c.h2, start[2] + tw->coreHalfHeight},
        {c.m[2] - c.h2, start[2] - tw->coreHalfHeight},
    };
    bool overlap = false;
    for (const auto &pair : pairs)
    {
        const float dz = pair[0] - pair[1];
        if (dz * dz + q < R * R)
        {
            overlap = true;
            break;
        }
    }
    // Overlapping cores can touch side by side with no two end spheres meeting. With core half
    // lengths 20 and 5 at equal height, radius sum 25 and horizontal distance 24, the closest pair
    // gives 15 * 15 + 576 = 801, over 625, yet 576 alone is under it.
    if (!overlap && std::fabs(start[2] - c.m[2]) <= c.h2 + tw->coreHalfHeight && q < R * R)
        overlap = true;
    if (!overlap)
        return;
    result->startSolid = 1;
    result->allSolid = 1;
    result->fraction = 0.0f;
    result->surfaceFlags = 0;
}

void CM_TraceCapsuleThroughBoxModel(const TraceQuery *tw, TraceResult *result)
{
    if (!(tw->scratchRecord.boxBrush->contents & tw->contents) || !CM_SweptBoundsNearBox(tw))
        return;
    const BoxCapsule c = CM_BoxModelCapsule(tw);
    const float *start = tw->ray.start;
    const float *end = tw->ray.end;
    const float bottomStart[3] = {start[0], start[1], start[2] - tw->coreHalfHeight};
    const float topStart[3] = {start[0], start[1], start[2] + tw->coreHalfHeight};

    // The tracer's core starts wholly above the box's core, so its lower sphere meets the upper
    // one first. After a miss, only a descending move can still reach the side or the far end; the
    // branch below mirrors this.
    if (bottomStart[2] > c.top[2])
    {
        if (CM_TraceSphereThroughSphere(tw, bottomStart, c.top, c.r2, result) || tw->delta[2] >= 0.0f)
            return;
    }
    else if (topStart[2] < c.bottom[2])
    {
        if (CM_TraceSphereThroughSphere(tw, topStart, c.bottom, c.r2, result) || tw->delta[2] <= 0.0f)
            return;
    }

    // The tracer shrinks to its centre point and the cylinder grows to radius R and half height H.
    // The zero z keeps the normal taken from rel horizontal.
    const float rel[3] = {start[0] - c.m[0], start[1] - c.m[1], 0.0f};
    const float R = c.r2 + tw->radius;
    const float k = rel[0] * rel[0] + rel[1] * rel[1] - R * R;
    const float H = c.h2 + tw->coreHalfHeight;
    const int contents = tw->scratchRecord.boxBrush->contents;
    // Inside the radius but outside the height is no overlap yet; that case falls through to the
    // end sphere tests at the bottom.
    if (k <= 0.0f)
    {
        if (std::fabs(start[2] - c.m[2]) <= H)
        {
            result->fraction = 0.0f;
            result->startSolid = 1;
            result->walkable = 0;
            CM_SetNormalFrom(result, rel);
            result->contents = contents;
            result->surfaceFlags = 0;
            if (std::fabs(end[2] - c.m[2]) <= H)
                result->allSolid = 1;
            return;
        }
    }
    else
    {
        const float b = rel[0] * tw->delta[0] + rel[1] * tw->delta[1];
        float root, L;
        if (b < 0.0f && CM_CylinderSideRoot(tw, rel, k, b, &root, &L))
        {
            const float e = SURFACE_CLIP_EPSILON * L / b;
            const float t = root + e;
            // t - e restores the unshifted root, so height is checked at the real contact while
            // the fraction keeps its pull-back. With root 0.1, a rise of 50 and a start 10 above
            // centre, the height is 15.
            if (t < result->fraction && std::fabs((t - e) * tw->delta[2] + start[2] - c.m[2]) <= H)
            {
                result->fraction = t > 0.0f ? t : 0.0f;
                result->normal[0] = rel[0] / L;
                result->normal[1] = rel[1] / L;
                result->normal[2] = 0.0f;
                result->contents = contents;
                result->surfaceFlags = 0;
                result->walkable = 0;
                return;
            }
        }
    }

    const float bottomEnd = end[2] - tw->coreHalfHeight;
    const float topEnd = end[2] + tw->coreHalfHeight;
    // The move carries the tracer out past an end of the core without a side hit, so its trailing
    // sphere may still catch the sphere at that end. The start conditions avoid repeating the test
    // made at the top.
    if (bottomEnd > c.top[2] && bottomStart[2] <= c.top[2])
        CM_TraceSphereThroughSphere(tw, bottomStart, c.top, c.r2, result);
    else if (topEnd < c.bottom[2] && topStart[2] >= c.bottom[2])
        CM_TraceSphereThroughSphere(tw, topStart, c.bottom, c.r2, result);
}

bool CM_SightCapsuleThroughBoxModel(const TraceQuery *tw, const TraceResult *result)
{
    if (!(tw->scratchRecord.boxBrush->contents & tw->contents) || !CM_SweptBoundsNearBox(tw))
        return false;
    const BoxCapsule c = CM_BoxModelCapsule(tw);
    const float *start = tw->ray.start;
    const float *end = tw->ray.end;
    const float bottomStart[3] = {start[0], start[1], start[2] - tw->coreHalfHeight};
    const float topStart[3] = {start[0], start[1], start[2] + tw->coreHalfHeight};

    if (bottomStart[2] > c.top[2])
    {
        if (CM_SightSphereThroughSphere(tw, bottomStart, c.top, c.r2, result))
            return true;
        if (tw->delta[2] >= 0.0f)
            return false;
    }
    else if (topStart[2] < c.bottom[2])
    {
        if (CM_SightSphereThroughSphere(tw, topStart, c.bottom, c.r2, result))
            return true;
        if (tw->delta[2] <= 0.0f)
            return false;
    }

    const float rel[2] = {start[0] - c.m[0], start[1] - c.m[1]};
    const float R = c.r2 + tw->radius;
    const float k = rel[0] * rel[0] + rel[1] * rel[1] - R * R;
    const float H = c.h2 + tw->coreHalfHeight;
    // An overlap at the start blocks sight wherever the move ends.
    if (k <= 0.0f && std::fabs(start[2] - c.m[2]) <= H)
        return true;
    const float b = rel[0] * tw->delta[0] + rel[1] * tw->delta[1];
    float root, L;
    // k can be negative here, for a start above or below the cylinder but within its radius. The
    // root is then before the start, when the approaching tracer was still farther off in height,
    // so the height test turns it down.
    if (b < 0.0f && CM_CylinderSideRoot(tw, rel, k, b, &root, &L))
    {
        // The sight test pulls the entry back by 0.125 x b / L, the trace by 0.125 x L / b.
        const float e = SURFACE_CLIP_EPSILON * b / L;
        const float t = root + e;
        if (t < 1.0f && std::fabs((t - e) * tw->delta[2] + start[2] - c.m[2]) <= H)
            return true;
    }

    if (end[2] - tw->coreHalfHeight > c.top[2])
        return bottomStart[2] <= c.top[2] && CM_SightSphereThroughSphere(tw, bottomStart, c.top, c.r2, result);
    if (end[2] + tw->coreHalfHeight < c.bottom[2] && topStart[2] >= c.bottom[2])
        return CM_SightSphereThroughSphere(tw, topStart, c.bottom, c.r2, result);
    return false;
}
