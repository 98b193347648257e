// Cheap queries against a caller's list of world pieces (brushes of cm and
// leaf nodes of its triangle trees): line traces, sight tests, pushing a
// sphere out and casting a sphere along a direction.
#include "collision/cm_mesh_local.h"

#include <cmath>
#include <cstring>

using namespace cm_mesh;

namespace
{
// Answers each query by walking the caller's list, where isBrush decides whether an entry is cast
// to a brush or to a triangle tree node. Brushes go to the shared brush routines; nodes pass
// through PartitionOf, which yields the triangles of a leaf, and these are then tested one by one.
// The line trace and the sphere sweep carry a shrinking fraction or distance from piece to piece,
// so the nearest hit wins whatever the order. The sight test stops at its first hit. Triangle
// normals are rebuilt from the corners each time and brought to unit length where distances are
// measured along them.
MeshVec3 Normalized(MeshVec3 v)
{
    const float len = std::sqrt(Math_DotVec3(v.v, v.v));
    return len > 0.0f ? v * (1.0f / len) : v;
}

// Not of unit length, so it suits sign tests only until normalized. The front is the side from
// which the corners run clockwise: (0,0,0), (1,0,0), (0,1,0) gives (0,0,-1).
MeshVec3 FrontNormal(const Triangle &tri) { return Cross(tri.t0 - tri.t2, tri.t0 - tri.t1); }

// Touching boxes count as overlapping. This matters because the box of an axis-aligned segment has
// no thickness.
bool BoxesOverlap(const float amins[3], const float amaxs[3], const float bmins[3], const float bmaxs[3])
{
    for (int k = 0; k < 3; ++k)
        if (amaxs[k] < bmins[k] || amins[k] > bmaxs[k])
            return false;
    return true;
}

void SegmentBox(const float start[3], const float end[3], float mins[3], float maxs[3])
{
    for (int k = 0; k < 3; ++k)
    {
        mins[k] = start[k] < end[k] ? start[k] : end[k];
        maxs[k] = start[k] < end[k] ? end[k] : start[k];
    }
}

void NodeBox(const CollisionAabbTree *node, float mins[3], float maxs[3])
{
    for (int k = 0; k < 3; ++k)
    {
        mins[k] = node->origin[k] - node->halfExtents[k];
        maxs[k] = node->origin[k] + node->halfExtents[k];
    }
}

// Null for a node with children and for an index outside the partition table, so callers skip such
// entries.
const CollisionPartition *PartitionOf(const CollisionAabbTree *node)
{
    if (node->childCount || node->childOrPartition < 0 || node->childOrPartition >= cm.numPartitions)
        return nullptr;
    return &cm.partitions[node->childOrPartition];
}

// The partition of a leaf node whose box meets the segment's box, else null.
const CollisionPartition *PartitionNearSegment(const CollisionAabbTree *node, const float segMins[3],
                                               const float segMaxs[3])
{
    float mins[3], maxs[3];
    NodeBox(node, mins, maxs);
    const CollisionPartition *partition = PartitionOf(node);
    if (!partition || !BoxesOverlap(mins, maxs, segMins, segMaxs))
        return nullptr;
    return partition;
}

void TraceLineThroughPartition(MeshVec3 start, MeshVec3 delta, float *fraction, const CollisionPartition &partition,
                               TraceResult *result, int *indexOut)
{
    for (int i = 0; i < partition.triangleCount; ++i)
    {
        // Triangles are reported after the brushes in one index range: with 500 brushes, triangle
        // 7 comes out as 507 while brush 7 stays 7.
        const int t = partition.firstTriangle + i;
        const Triangle tri = CM_Triangle(t);
        const MeshVec3 n = FrontNormal(tri);
        // The ray test accepts both sides, so triangles seen edge-on or from behind are dropped
        // here.
        if (!(Math_DotVec3(n.v, delta.v) < 0.0f))
            continue;
        float hit;
        // The best fraction so far goes in as the limit and is replaced on a hit, so the normal
        // and index stay paired with it.
        if (CM_RayTriangleDoubleSided(start, delta, tri, *fraction, &hit))
        {
            *fraction = hit;
            Store(result->normal, Normalized(n));
            *indexOut = t + cm.numBrushes;
        }
    }
}

// Nearest point of the triangle to c, and whether it lies inside the face.
MeshVec3 ClosestPointOnTriangle(MeshVec3 c, const Triangle &tri, bool *face)
{
    float out[3];
    // Project c into the plane first, then find the nearest point there.
    const MeshVec3 n = Normalized(FrontNormal(tri));
    const MeshVec3 onPlane = c - n * Math_DotVec3((c - tri.t0).v, n.v);
    const float *p = onPlane.v;
    // face rests on exact float equality: it is true only when the helper returns the projected
    // point unchanged, bit for bit in value.
    CM_ClosestPointInTriangle(tri.t0.v, tri.t1.v, tri.t2.v, p, out);
    *face = out[0] == p[0] && out[1] == p[1] && out[2] == p[2];
    return V(out);
}

int PushSphereOutOfTriangle(MeshVec3 c, float r, const Triangle &tri, MeshVec3 n, float out[3])
{
    // g is the centre's height above the plane with the sign turned: negative in front, positive
    // behind.
    const float g = Math_DotVec3((tri.t0 - c).v, n.v);
    if (g > r || g < -r)
        return 0;
    bool face = false;
    const MeshVec3 q = ClosestPointOnTriangle(c, tri, &face);
    if (face)
    {
        // Leaves the centre r + 0.001 in front of the plane, even if it began behind. With r 5, a
        // centre 3 in front has g = -3 and moves 2.001; one 3 behind moves 8.001.
        Store(out, c + n * (g + r + 0.001f));
        return 1;
    }
    const MeshVec3 d = q - c;
    const float dd = Math_DotVec3(d.v, d.v);
    // An edge or corner pushes only a centre in front of the plane. The lower bound on dd keeps
    // the division by len away from zero.
    if (dd > 0.0001f && dd <= r * r && g < 0.0f)
    {
        const float len = std::sqrt(dd);
        // Moves straight away from the nearest point until the distance is r + 0.001: at distance
        // 4 with r 5, by 1.001.
        Store(out, c - d * ((r - len + 0.001f) / len));
        return 1;
    }
    return 0;
}

bool PointInTriangle(MeshVec3 p, const Triangle &tri, MeshVec3 n)
{
    int u, v;
    // Drops the axis where the normal is largest, so the triangle keeps the most area in 2D and
    // does not collapse to a line. A normal along z leaves x and y.
    if (std::fabs(n.v[0]) > std::fabs(n.v[1]) && std::fabs(n.v[0]) > std::fabs(n.v[2]))
        u = 1, v = 2;
    else if (std::fabs(n.v[1]) > std::fabs(n.v[2]))
        u = 0, v = 2;
    else
        u = 0, v = 1;
    auto at = [](MeshVec3 a, int k) { return a.v[k]; };
    auto sign = [](float x) { return x > 0.0f ? 1 : x < 0.0f ? -1 : 0; };
    auto cross2 = [&](MeshVec3 a, MeshVec3 b) { return at(a, u) * at(b, v) - at(a, v) * at(b, u); };
    const MeshVec3 corners[3] = {tri.t0, tri.t1, tri.t2};
    for (int i = 0; i < 3; ++i)
    {
        const MeshVec3 a = corners[i], b = corners[(i + 1) % 3], opposite = corners[(i + 2) % 3];
        // Comparing with the third corner's side makes the test work for either winding. A point
        // exactly on an edge has sign 0 and counts as outside.
        if (sign(cross2(b - a, p - a)) != sign(cross2(b - a, opposite - a)))
            return false;
    }
    return true;
}

// lambda is in and out: the length of the sweep in multiples of d, shortened on a hit and
// untouched otherwise. n must be of unit length, since r is measured along it.
bool SweepSphereThroughTriangle(MeshVec3 s, MeshVec3 d, float *lambda, float r, const Triangle &tri, MeshVec3 n)
{
    const float k = -Math_DotVec3(n.v, tri.t0.v);
    const float ds = Math_DotVec3(n.v, s.v) + k;
    const float de = Math_DotVec3(n.v, (s + d * *lambda).v) + k;
    // ds and de are the centre's heights over the plane at the start and end. A start at r or more
    // behind, or an end still r or more in front, cannot hit.
    if (!(ds > -r && de < r))
        return false;
    MeshVec3 p;
    if (ds > 0.0f)
    {
        float t;
        if (ds <= r)
        {
            p = s - n * ds;
            t = 0.0f;
        }
        else
        {
            // The sphere's lowest point towards the plane touches first, so that point is traced.
            // Height 10 with r 4 and a closing rate of 1 gives t = 6.
            const MeshVec3 low = s - n * r;
            const float dn = Math_DotVec3(n.v, d.v);
            if (dn == 0.0f)
                return false;
            t = -(Math_DotVec3(n.v, low.v) + k) / dn;
            p = low + d * t;
        }
        if (PointInTriangle(p, tri, n))
        {
            *lambda = t;
            return true;
        }
    }
    else
        p = s + n * ds;
    float q3[3];
    CM_ClosestPointInTriangle(tri.t0.v, tri.t1.v, tri.t2.v, p.v, q3);
    const MeshVec3 q = V(q3);
    // Turns the problem round: the point q is moved backwards along the sweep against the sphere
    // at its start.
    const MeshVec3 v = d * -*lambda;
    const float a = Math_DotVec3(v.v, v.v);
    if (a <= 0.0f)
        return false;
    const MeshVec3 rel = q - s;
    const float b = Math_DotVec3(v.v, rel.v);
    const float disc = b * b + (r * r - Math_DotVec3(rel.v, rel.v)) * a;
    if (!(disc > 0.0f))
        return false;
    const float root = std::sqrt(disc);
    // sHit is the entry time multiplied by a, so it is compared with a and divided only on
    // acceptance. With d (1,0,0), lambda 10, r 3 and q 8 ahead of s, a is 100, b is -80, root is
    // 30 and sHit is 50, so lambda becomes 5.
    const float sHit = -b - root;
    if (!(-b + root >= 0.0f && sHit <= a))
        return false;
    *lambda = sHit <= 0.0f ? 0.0f : *lambda * sHit / a;
    return true;
}
}  // namespace

void CM_TraceLineAgainstList(TraceResult *result, const float start[3], const float end[3], const TraceListEntry *list,
                             int count, int *brushIndexOut)
{
    const MeshVec3 s = V(start);
    const MeshVec3 delta = V(end) - s;
    // The caller's fraction is discarded. On a complete miss it stays 1 and the index stays -1,
    // while the normal, surface flags and hit fields are left as they came in.
    result->fraction = 1.0f;
    *brushIndexOut = -1;
    float segMins[3], segMaxs[3];
    SegmentBox(start, end, segMins, segMaxs);
    for (int i = 0; i < count; ++i)
    {
        // A fraction below this afterwards shows that the current entry produced the new nearest
        // hit, so only then are its flags or index recorded.
        const float best = result->fraction;
        if (!list[i].isBrush)
        {
            const auto *node = static_cast<const CollisionAabbTree *>(list[i].item);
            const CollisionPartition *partition = PartitionNearSegment(node, segMins, segMaxs);
            if (!partition)
                continue;
            TraceLineThroughPartition(s, delta, &result->fraction, *partition, result, brushIndexOut);
            if (result->fraction < best)
                result->surfaceFlags = cm.materials[node->materialNum].surfaceFlags;
        }
        else
        {
            const auto *brush = static_cast<const ClipBrush *>(list[i].item);
            if (!BoxesOverlap(brush->mins, brush->maxs, segMins, segMaxs))
                continue;
            CM_TraceLineWithRadiusThroughBrush(start, delta.v, &result->fraction, 0.0f, brush, result->normal,
                                               &result->surfaceFlags);
            if (result->fraction < best)
                *brushIndexOut = static_cast<int>(brush - cm.brushes);
        }
    }
    if (result->fraction < 1.0f)
    {
        result->hitType = 1;
        result->hitId = WORLD_ENTITY_NUM;
    }
}

int CM_SightTestLineAgainstList(const float start[3], const float end[3], const TraceListEntry *list, int count)
{
    const MeshVec3 s = V(start);
    const MeshVec3 delta = V(end) - s;
    float segMins[3], segMaxs[3];
    SegmentBox(start, end, segMins, segMaxs);
    for (int i = 0; i < count; ++i)
    {
        if (!list[i].isBrush)
        {
            const auto *node = static_cast<const CollisionAabbTree *>(list[i].item);
            const CollisionPartition *partition = PartitionNearSegment(node, segMins, segMaxs);
            if (!partition)
                continue;
            for (int k = 0; k < partition->triangleCount; ++k)
            {
                float t;
                // Both faces of a triangle block sight, unlike in the line trace, and any hit
                // along the full segment will do.
                if (CM_RayTriangleDoubleSided(s, delta, CM_Triangle(partition->firstTriangle + k), 1.0f, &t))
                    return 1;
            }
        }
        else if (CM_LineIntersectsBrush(start, end, static_cast<const ClipBrush *>(list[i].item)))
            return 1;
    }
    return 0;
}

int CM_PushSphereOutOfList(const float centre[3], float radius, float out[3], const TraceListEntry *list, int count)
{
    // out starts as the centre, so it is valid even when nothing pushes.
    for (int k = 0; k < 3; ++k)
        out[k] = centre[k];
    int pushed = 0;
    for (int i = 0; i < count; ++i)
    {
        if (list[i].isBrush)
        {
            // The callee reads the position and writes out, so it is given a copy.
            const float current[3] = {out[0], out[1], out[2]};
            pushed |= CM_PushSphereOutOfBrush(current, radius, static_cast<const ClipBrush *>(list[i].item), out);
            continue;
        }
        const CollisionPartition *partition = PartitionOf(static_cast<const CollisionAabbTree *>(list[i].item));
        if (!partition)
            continue;
        for (int k = 0; k < partition->triangleCount; ++k)
        {
            const Triangle tri = CM_Triangle(partition->firstTriangle + k);
            pushed |= PushSphereOutOfTriangle(V(centre), radius, tri, Normalized(FrontNormal(tri)), out);
        }
    }
    return pushed;
}

int CM_PointInClipModelBrush(const float point[3], ClipHandle handle, const float origin[3])
{
    const ClipModel *model = CM_ModelForClipHandle(handle);
    int index = model->leaf.brushNodeIndex;
    // Index 0 counts as no brush tree, and the answer is then outside.
    if (index <= 0 || index >= cm.numBrushNodes)
        return 0;
    // The first brush reached: down to a leaf node of the tree.
    while (cm.brushNodes[index].leafBrushCount <= 0)
    {
        const BrushNode &node = cm.brushNodes[index];
        // A negative count continues at the node right after this one; a zero count takes the
        // first child's step, which is relative to the current index.
        const int next = index + (node.leafBrushCount < 0 ? 1 : node.childStep[0]);
        // A zero step would loop forever, and an index past the table would read beyond it.
        if (next == index || next >= cm.numBrushNodes)
            return 0;
        index = next;
    }
    const BrushNode &node = cm.brushNodes[index];
    const ClipBrush &brush = cm.brushes[node.brushes[0]];
    // Only the origin is taken off, so the model is treated as unrotated.
    const float p[3] = {point[0] - origin[0], point[1] - origin[1], point[2] - origin[2]};
    for (int k = 0; k < 3; ++k)
        if (!(brush.mins[k] < p[k] && p[k] < brush.maxs[k]))
            return 0;
    // A point on a side plane is still inside, whereas one on the bounding box is already outside.
    // A brush without sides is decided by its box alone.
    for (uint32_t k = 0; k < brush.sideCount; ++k)
    {
        const CollisionPlane &plane = *brush.sides[k].plane;
        if (plane.normal[0] * p[0] + plane.normal[1] * p[1] + plane.normal[2] * p[2] > plane.dist)
            return 0;
    }
    return 1;
}

void CM_SweepSphereThroughPartitionNode(const float start[3], const float direction[3], float *distance, float radius,
                                        const CollisionAabbTree *node, float normalOut[3], int *surfaceFlagsOut)
{
    const CollisionPartition *partition = PartitionOf(node);
    if (!partition)
        return;
    // The unit direction serves only the facing test. The sweep uses the direction as given, so
    // distance counts in multiples of its length.
    const MeshVec3 u = Normalized(V(direction));
    bool any = false;
    for (int k = 0; k < partition->triangleCount; ++k)
    {
        const Triangle tri = CM_Triangle(partition->firstTriangle + k);
        const MeshVec3 n = Normalized(FrontNormal(tri));
        if (!(Math_DotVec3(n.v, u.v) < 0.0f))
            continue;
        // Each hit shortens distance for the triangles after it. The stored normal is the
        // triangle's face normal even when an edge or corner was struck.
        if (SweepSphereThroughTriangle(V(start), V(direction), distance, radius, tri, n))
        {
            Store(normalOut, n);
            any = true;
        }
    }
    // Without a hit the distance, normal and flags all keep the caller's values.
    if (any)
        *surfaceFlagsOut = cm.materials[node->materialNum].surfaceFlags;
}

// The client-side entity tree holds nothing on the server: no client-side
// entity exists.
int CG_ListEntitiesInBox(int, const float *, const float *, int *, int, int) { return 0; }
