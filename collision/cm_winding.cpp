// Windings: convex polygons built from a large square in a plane and clipped
// plane by plane, for making the faces of brushes from their planes.
#include "collision/collision.h"

#include "universal/com_error.h"
#include "universal/com_math.h"
#include "universal/com_memory.h"

#include <cmath>
#include <cstring>

namespace
{
// Makes, copies, clips and frees windings, and counts those in use. A polygon starts as the square
// of BaseWindingForPlane and is then cut by repeated ClipWinding calls, each of which may replace
// or free it through the caller's pointer. Blocks come from NewWinding and go back through
// Winding_Release, which keeps the shared counters in step.
constexpr uint32_t WINDING_FREED_MARKER = 0xdeaddead;
constexpr float WINDING_HALF_SIZE = 131072.0f;
int c_activeWindings;
int c_peakWindings;

// The point count is followed directly by the points, so four points take 4 + 4 * 12 = 52 bytes.
int WindingBytes(int count) { return int(sizeof(int32_t)) + count * int(sizeof(float[3])); }

void Winding_Release(Winding *w)
{
    uint32_t first;
    std::memcpy(&first, w, 4);
    if (first == WINDING_FREED_MARKER)
        Com_RaiseError(ERR_FATAL, "\025FreeWinding: freed a freed winding");
    // The marker must be written before the block is handed back, while it still belongs to the
    // winding; it covers the first four bytes, which the test above reads.
    std::memcpy(w, &WINDING_FREED_MARKER, 4);
    --c_activeWindings;
    Z_FreeBlock(w);
}
}  // namespace

// The count only sizes the block; the caller must set numPoints and owns the result until
// FreeWinding or ClipWinding takes it.
Winding *NewWinding(int count)
{
    auto *w = static_cast<Winding *>(Z_Malloc(WindingBytes(count)));
    if (++c_activeWindings > c_peakWindings)
        c_peakWindings = c_activeWindings;
    return w;
}

void FreeWinding(Winding *w) { Winding_Release(w); }

Winding *DuplicateWinding(const Winding *w)
{
    Winding *copy = NewWinding(w->numPoints);
    std::memcpy(copy, w, size_t(WindingBytes(w->numPoints)));
    return copy;
}

int Winding_ActiveCount() { return c_activeWindings; }
int Winding_PeakCount() { return c_peakWindings; }

Winding *BaseWindingForPlane(const float normal[3], float dist)
{
    // Any real component beats this negative start, so no axis is found only when all three are
    // NaN.
    float best = -WINDING_HALF_SIZE;
    int axis = -1;
    for (int k = 0; k < 3; ++k)
    {
        const float v = std::fabs(normal[k]);
        if (v > best)
        {
            best = v;
            axis = k;
        }
    }
    if (axis == -1)
        Com_RaiseError(ERR_DROP, "\025BaseWindingForPlane: no axis found");
    float up[3] = {0.0f, 0.0f, 0.0f};
    // The starting direction is z, or x when the normal points mostly along z, so it is never
    // parallel to the normal and a usable part remains after the projection. For normal (0,0,1),
    // up is (1,0,0) and right is (0,-1,0).
    up[axis == 2 ? 0 : 2] = 1.0f;
    const float d = Math_DotVec3(up, normal);
    for (int k = 0; k < 3; ++k)
        up[k] -= normal[k] * d;
    const float len = std::sqrt(Math_DotVec3(up, up));
    if (len > 0.0f)
        for (int k = 0; k < 3; ++k)
            up[k] /= len;
    const float org[3] = {normal[0] * dist, normal[1] * dist, normal[2] * dist};
    float right[3] = {up[1] * normal[2] - up[2] * normal[1], up[2] * normal[0] - up[0] * normal[2],
                      up[0] * normal[1] - up[1] * normal[0]};
    for (int k = 0; k < 3; ++k)
    {
        up[k] *= WINDING_HALF_SIZE;
        right[k] *= WINDING_HALF_SIZE;
    }
    Winding *w = NewWinding(4);
    for (int k = 0; k < 3; ++k)
    {
        w->points[0][k] = org[k] - right[k] + up[k];
        w->points[1][k] = org[k] + right[k] + up[k];
        w->points[2][k] = org[k] + right[k] - up[k];
        w->points[3][k] = org[k] - right[k] - up[k];
    }
    w->numPoints = 4;
    return w;
}

// Keeps the part in front of the plane. A winding with no point in front, even one lying in the
// plane, is freed and the pointer set to null; one with no point behind stays as it is.
void ClipWinding(Winding **inout, const float normal[3], float dist, float epsilon)
{
    Winding *in = *inout;
    const int count = in->numPoints;
    if (count <= 0 || count > MAX_POINTS_ON_WINDING)
        Com_RaiseError(ERR_DROP, "\025ClipWinding: MAX_POINTS_ON_WINDING");
    float dists[MAX_POINTS_ON_WINDING + 1];
    int sides[MAX_POINTS_ON_WINDING + 1];
    int counts[3] = {0, 0, 0};  // front, back, on
    for (int i = 0; i < count; ++i)
    {
        const float *p = in->points[i];
        dists[i] = Math_DotVec3(normal, p) - dist;
        sides[i] = dists[i] > epsilon ? 0 : dists[i] < -epsilon ? 1 : 2;
        ++counts[sides[i]];
    }
    // The first point is repeated at the end so that the last edge can look at i + 1 without
    // wrapping.
    sides[count] = sides[0];
    dists[count] = dists[0];
    if (!counts[0])
    {
        Winding_Release(in);
        *inout = nullptr;
        return;
    }
    if (!counts[1])
        return;

    const int limit = count + 4;
    Winding *out = NewWinding(limit);
    int n = 0;
    auto add = [&](const float *p) {
        if (n >= limit)
            Com_RaiseError(ERR_DROP, "\025ClipWinding: points exceeded estimate");
        if (n >= MAX_POINTS_ON_WINDING)
            Com_RaiseError(ERR_DROP, "\025ClipWinding: MAX_POINTS_ON_WINDING");
        std::memcpy(out->points[n++], p, sizeof(float[3]));
    };
    for (int i = 0; i < count; ++i)
    {
        const float *p1 = in->points[i];
        if (sides[i] == 2)
        {
            add(p1);
            continue;
        }
        if (sides[i] == 0)
            add(p1);
        // An edge is cut only when it runs from front to back or back to front; a next point on
        // the plane is added in its own turn.
        if (sides[i + 1] == 2 || sides[i + 1] == sides[i])
            continue;
        const float *p2 = in->points[(i + 1) % count];
        // Distances 6 and -2 give t = 6 / 8 = 0.75, three quarters of the way to the next point.
        const float t = dists[i] / (dists[i] - dists[i + 1]);
        float mid[3];
        // On an axial plane the coordinate is taken straight from dist, so rounding cannot move
        // the new point off it.
        for (int k = 0; k < 3; ++k)
            mid[k] = normal[k] == 1.0f ? dist : normal[k] == -1.0f ? -dist : p1[k] + (p2[k] - p1[k]) * t;
        add(mid);
    }
    out->numPoints = n;
    Winding_Release(in);
    *inout = out;
}
