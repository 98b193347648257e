// Collision mesh traces: the moving capsule, a ray, or a resting capsule or
// sphere against the collision triangles and partition borders below the
// leafs' bounding-box trees.
#include "collision/cm_mesh_local.h"

#include <cmath>

using namespace cm_mesh;

namespace
{
// A triangle's face as a moving trace meets it: its unnormalised normal's
// length and dot product with the motion, and its unit normal; false for a
// face turned along the motion (never reached from its front) or one of no
// area.
inline bool CM_FaceAgainstMotion(const Triangle &tri, MeshVec3 delta, MeshVec3 *normal, float *length, float *dn)
{
    // The cross product's length is twice the triangle's area, and its winding sets the front:
    // corners (0,0,0), (0,1,0), (1,0,0) in that order face up the z axis.
    const MeshVec3 n = Cross(tri.t0 - tri.t2, tri.t0 - tri.t1);
    *dn = Math_DotVec3(n.v, delta.v);
    if (*dn >= 0.0f)
        return false;
    *length = std::sqrt(Math_DotVec3(n.v, n.v));
    // A negative dot product already means the normal is not zero, but the squares of a tiny one
    // can still underflow to 0, and the division below would then give infinities.
    if (*length == 0.0f)
        return false;
    *normal = n * (1.0f / *length);
    return true;
}

constexpr int AABB_WALK_STACK_SIZE = 128;

// The bits are packed eight to a byte and three to a triangle: 3t for edge t1-t2, 3t+1 for t0-t2
// and 3t+2 for t0-t1. Triangle 5's t0-t1 edge is bit 17, which is bit 1 of byte 2.
int CM_EdgeWalkableBit(int bit) { return (cm.edgeWalkable[bit >> 3] >> (bit & 7)) & 1; }

// True when the query already tested the partition; stamps it otherwise.
bool CM_PartitionAlreadyVisited(const TraceQuery *tw, int partition)
{
    int32_t *stamps = tw->scratchRecord.partitionVisitStamps;
    // With no stamp array nothing is remembered, so a partition reached twice is simply tested
    // twice.
    if (!stamps)
        return false;
    // The exchange reads the old stamp and leaves the query's own in one step, so asking the
    // question also marks the partition. Call it once, just before the test, or the partition goes
    // untested. Relaxed order is enough because no other data is published through the stamp.
    return __atomic_exchange_n(&stamps[partition], tw->scratchRecord.visitCount, __ATOMIC_RELAXED) ==
           tw->scratchRecord.visitCount;
}

// The sphere of radius + epsilon at centre, moving by delta, against the
// edge cylinder from v along -e.  0: hit written; 1: miss; 2 or 3: nearest
// the first or the second vertex.
int CM_TraceSphereThroughEdge(const TraceQuery *tw, MeshVec3 e, MeshVec3 v, MeshVec3 centre, TraceResult *result)
{
    const MeshVec3 delta = V(tw->delta);
    const float R = tw->radius + SURFACE_CLIP_EPSILON;
    const MeshVec3 w = centre - v;
    // Callers pass e as first vertex minus second, so the edge runs from v to v - e. The cross
    // product m is perpendicular to both edge and motion, and k / |m| is the distance at which
    // their two lines pass.
    const MeshVec3 m = Cross(e, delta);
    const float k = Math_DotVec3(w.v, m.v);
    const float mm = Math_DotVec3(m.v, m.v);
    const float q = R * R * mm - k * k;
    // Positive q means the lines pass closer than R. Motion along the edge makes m, k and q all
    // zero, so this test also keeps mm from being a zero divisor below.
    if (q <= 0.0f)
        return 1;
    const float ee = Math_DotVec3(e.v, e.v);
    const float s = std::sqrt(ee * q);
    const float u = Math_DotVec3(Cross(w, e).v, m.v);
    // The centre is inside the endless cylinder from tc - s / mm to tc + s / mm, as fractions of
    // the move. A cylinder left before fraction 0 is behind the start.
    const float tc = u / mm;
    if (tc + s / mm < 0.0f)
        return 1;
    const float tEnter = tc - s / mm;
    if (tEnter >= result->fraction)
        return 1;
    // The start is already inside the widened cylinder, so the contact is judged at the start
    // position instead of at an entry point.
    if (tEnter < 0.0f)
    {
        // p is the centre's foot along the edge scaled by ee: 0 at the first vertex, ee at the
        // second. Outside that range the caller has to test the vertex instead.
        const float p = -Math_DotVec3(w.v, e.v);
        if (p <= 0.0f)
            return 2;
        if (p >= ee)
            return 3;
        const MeshVec3 perp = w + e * (p / ee);
        // A sphere that is moving away from the edge or sliding along it is let go; otherwise a
        // move that begins in contact could never leave.
        if (Math_DotVec3(perp.v, delta.v) >= 0.0f)
            return 1;
        const float len = std::sqrt(Math_DotVec3(perp.v, perp.v));
        if (len > 0.0f)
            Store(result->normal, perp * (1.0f / len));
        result->fraction = 0.0f;
        // This asks whether fraction 0 also lies inside the cylinder of the bare radius. With
        // radius 15, a start 15.1 from the edge is blocked at fraction 0 but not solid, and one
        // 14.9 away is solid.
        result->startSolid = u * u < ee * (tw->radius * tw->radius * mm - k * k) ? 1 : 0;
        return 0;
    }
    const MeshVec3 h = w + delta * tEnter;
    const float p = -Math_DotVec3(e.v, h.v);
    if (p <= 0.0f)
        return 2;
    if (p >= ee)
        return 3;
    // At entry the centre is R away from the edge line by construction, so dividing by R gives a
    // unit normal without a square root.
    Store(result->normal, (h + e * (p / ee)) * (1.0f / R));
    result->fraction = tEnter;
    return 0;
}

// The sphere at centre against one point; the walkable value goes with a hit.
void CM_TraceSphereThroughPoint(const TraceQuery *tw, MeshVec3 centre, MeshVec3 point, int walkable,
                                TraceResult *result)
{
    const MeshVec3 delta = V(tw->delta);
    const MeshVec3 rel = centre - point;
    const float b = Math_DotVec3(rel.v, delta.v);
    // From here b is negative, which also rules out a zero move, so the divisions by moveLengthSq
    // below have a nonzero divisor.
    if (b >= 0.0f)
        return;
    const float R = tw->radius + SURFACE_CLIP_EPSILON;
    const float relSq = Math_DotVec3(rel.v, rel.v);
    const float k = relSq - R * R;
    // The start is within the radius plus the epsilon: the move stops at once, while startSolid
    // still depends on the bare radius.
    if (k <= 0.0f)
    {
        const float len = std::sqrt(relSq);
        if (len > 0.0f)
            Store(result->normal, rel * (1.0f / len));
        result->walkable = static_cast<uint8_t>(walkable);
        result->fraction = 0.0f;
        result->startSolid = relSq < tw->radius * tw->radius ? 1 : 0;
        return;
    }
    // A quarter of the discriminant of moveLengthSq * t^2 + 2 * b * t + k = 0, whose roots are
    // where the centre is R away from the point.
    const float disc = b * b - k * tw->moveLengthSq;
    // This drops near-tangent grazes as well as true misses: with b = -10, any disc below 0.1
    // counts as a miss.
    if (disc < 0.001f * b * b)
        return;
    // The smaller root is the entry. It is positive here, because k is above 0 and b below 0.
    const float t = (-std::sqrt(disc) - b) / tw->moveLengthSq;
    if (t >= result->fraction)
        return;
    MeshVec3 n = (rel + delta * t) * (1.0f / R);
    // One Newton step pulls the length back to 1 after rounding: a squared length of 1.02 is
    // scaled by 0.99 and becomes about 0.9997.
    n = n * ((3.0f - Math_DotVec3(n.v, n.v)) * 0.5f);
    Store(result->normal, n);
    result->walkable = static_cast<uint8_t>(walkable);
    result->fraction = t;
}

// Tests one end sphere of the capsule against the face. If the sphere's path meets the plane
// outside the triangle, the edges it passed are tried, and last a corner. The t index serves only
// to find the walkable bits of the edges.
void CM_TraceSphereThroughTriangle(const TraceQuery *tw, int t, const Triangle &tri, TraceResult *result)
{
    const MeshVec3 delta = V(tw->delta);
    MeshVec3 N;
    float L, dn;
    if (!CM_FaceAgainstMotion(tri, delta, &N, &L, &dn))
        return;
    MeshVec3 c = V(tw->ray.start);
    // A face that looks up or sideways is met by the lower end of the core, one that looks down by
    // the upper end.
    c.v[2] += N.v[2] >= 0.0f ? -tw->coreHalfHeight : tw->coreHalfHeight;
    // p is the sphere's point deepest toward the face, so dp is the gap left before the sphere
    // touches the plane.
    const MeshVec3 p = c - N * tw->radius;
    const float dp = Math_DotVec3((p - tri.t0).v, N.v);
    MeshVec3 contact;
    float f;
    bool solid;
    if (dp < 0.0f)
    {
        const float dc = Math_DotVec3((c - tri.t0).v, N.v);
        // Since dp is negative, dc is below the radius, and this rejects just the spheres wholly
        // behind the plane. With radius 15, dc = 10 goes on as a solid start and dc = -20 is
        // dropped.
        if (dc * dc >= tw->radius * tw->radius)
            return;
        contact = c - N * dc;
        f = 0.0f;
        solid = true;
    }
    else
    {
        // -dn / L is how far the sphere nears the plane over the whole move. A gap of 10.125
        // closing at 20 per move gives (10.125 - 0.125) / 20 = 0.5. A gap under the epsilon gives
        // a negative f, which is raised to 0 when the hit is stored.
        f = (dp - SURFACE_CLIP_EPSILON) * L / -dn;
        if (f >= result->fraction)
            return;
        contact = p;
        solid = false;
    }

    const MeshVec3 w = contact - tri.t0;
    const MeshVec3 cr = Cross(delta, w);
    // s1 and s2 place the point where the path of contact crosses the plane: s1 is -dn times the
    // weight of t2, and s2 is dn times the weight of t1. No division is needed, but as dn is
    // negative the signs read in reverse.
    const float s1 = Math_DotVec3((tri.t0 - tri.t1).v, cr.v);
    const float s2 = Math_DotVec3((tri.t0 - tri.t2).v, cr.v);
    int walkable = 1;
    bool outside = false;
    bool haveCorner = false;
    MeshVec3 corner{};

    struct EdgeTest
    {
        // True when the crossing point lies beyond this edge, so that the sphere can only meet the
        // triangle on the edge or at one of its corners.
        bool passes;
        MeshVec3 first, second;
        int bit;
    };
    // The three conditions are a negative weight of t2, a negative weight of t1, and weights of t1
    // and t2 that add up to more than 1. The bit numbers must match the edge order used for
    // cm.edgeWalkable.
    const EdgeTest edges[3] = {
        {s1 < 0.0f, tri.t0, tri.t1, 3 * t + 2},
        {s2 > 0.0f, tri.t0, tri.t2, 3 * t + 1},
        {s2 - s1 < dn, tri.t1, tri.t2, 3 * t},
    };
    for (int i = 0; i < 3; ++i)
    {
        if (!edges[i].passes)
            continue;
        const int answer = CM_TraceSphereThroughEdge(tw, edges[i].first - edges[i].second, edges[i].first, c, result);
        if (answer == 0)
        {
            result->walkable = static_cast<uint8_t>(CM_EdgeWalkableBit(edges[i].bit));
            return;
        }
        // Set even when the edge is missed, because the face itself can no longer be the contact.
        outside = true;
        if (answer >= 2)
        {
            // The corner waits until the remaining edges have been tried, since a hit on one of
            // those settles the triangle. A later corner replaces an earlier one, and walkable
            // stays 1 only if each edge that answered with a corner is walkable.
            haveCorner = true;
            corner = answer == 2 ? edges[i].first : edges[i].second;
            if (i == 0)
                walkable = CM_EdgeWalkableBit(edges[i].bit);
            else
                walkable &= CM_EdgeWalkableBit(edges[i].bit);
        }
    }
    if (!outside)
    {
        // A face hit stores 0 for walkable; the edge bits matter only for edge and corner
        // contacts.
        Store(result->normal, N);
        result->walkable = 0;
        result->fraction = f > 0.0f ? f : 0.0f;
        result->startSolid = solid ? 1 : 0;
        return;
    }
    if (haveCorner)
        CM_TraceSphereThroughPoint(tw, c, corner, walkable, result);
}

// Tests the sphere at one end of the core, zOffset from the capsule's centre, against the border's
// sloping line as an edge in space. Both the edge and its end points count as not walkable.
void CM_TraceSphereThroughBorderEnd(const TraceQuery *tw, const CollisionBorder *border, TraceResult *result,
                                    float zOffset)
{
    const float a = border->linePlane[0], b = border->linePlane[1], c = border->linePlane[2];
    const float s0 = border->start;
    const float s1 = border->start + border->length;
    // A point at distance s along the border is (a * c + b * s, b * c - a * s), given a unit (a,
    // b). For the line (1, 0, 100) with start 20 and length 50 the ends are (100, -20) and (100,
    // -70).
    const MeshVec3 p0{a * c + b * s0, b * c - a * s0, border->heightBase};
    const MeshVec3 p1{a * c + b * s1, b * c - a * s1, border->heightBase + border->heightSlope * border->length};
    MeshVec3 centre = V(tw->ray.start);
    centre.v[2] += zOffset;
    const int answer = CM_TraceSphereThroughEdge(tw, p0 - p1, p0, centre, result);
    if (answer == 0)
    {
        result->walkable = 0;
        return;
    }
    if (answer >= 2)
        CM_TraceSphereThroughPoint(tw, centre, answer == 2 ? p0 : p1, 0, result);
}

// Works in plan view first, where the capsule is a circle and the border a line, to find the
// fraction of contact. The border's height there then decides whether the core's side or one of
// its end spheres is met.
void CM_TraceCapsuleThroughBorder(const TraceQuery *tw, const CollisionBorder *border, TraceResult *result)
{
    const float a = border->linePlane[0], b = border->linePlane[1], c = border->linePlane[2];
    const float *start = tw->ray.start;
    const float *delta = tw->delta;
    const float dn = a * delta[0] + b * delta[1];
    // Only horizontal motion toward the border's front counts. This also keeps dn from being zero
    // in the division below.
    if (dn >= 0.0f)
        return;
    const float R = tw->radius + SURFACE_CLIP_EPSILON;
    float t = (R - (a * start[0] + b * start[1] - c)) / dn;
    // A contact slightly behind the start is kept and later raised to 0, but not one more than R
    // back along the move. With R = 15.125 and a move of 100, t = -0.1 is kept and t = -0.2 is
    // dropped.
    if (t >= result->fraction || tw->moveLength * t < -R)
        return;
    float s = (start[0] + delta[0] * t) * b - (start[1] + delta[1] * t) * a - border->start;
    float z = start[2] + delta[2] * t;
    // The circle meets the line beyond the border's end, so the nearer end point is tested as an
    // upright post of the same radius.
    if (s < 0.0f || s > border->length)
    {
        const float rel = s < 0.0f ? 0.0f : border->length;
        const float cornerHeight = border->heightBase + border->heightSlope * rel;
        const float along = border->start + rel;
        const float cx = a * c + b * along;
        const float cy = b * c - a * along;
        const float gx = start[0] - cx, gy = start[1] - cy;
        const float v = gx * delta[0] + gy * delta[1];
        if (!(v < 0.0f))
            return;
        const float gg = gx * gx + gy * gy;
        const float k = gg - R * R;
        // The circle already covers the end point and the border's height there is within the
        // core, so the move is blocked at once, with the border line's normal rather than one
        // pointing away from the post.
        if (k < 0.0f && std::fabs(cornerHeight - start[2]) <= tw->coreHalfHeight)
        {
            result->normal[0] = a;
            result->normal[1] = b;
            result->normal[2] = 0.0f;
            result->walkable = 0;
            result->fraction = 0.0f;
            result->startSolid = gg < tw->radius * tw->radius ? 1 : 0;
            return;
        }
        const float disc = v * v - k * tw->moveLengthSq;
        if (disc < 0.0f)
            return;
        t = (-v - std::sqrt(disc)) / tw->moveLengthSq;
        // A circle that covers the end point at a height outside the core has a negative root and
        // is dropped here.
        if (!(t > 0.0f && t < result->fraction))
            return;
        s = rel;
        z = start[2] + delta[2] * t;
    }
    else if (t < 0.0f)
        t = 0.0f;

    // zb is the border's height relative to the core's centre at contact. With a core half height
    // of 20 and radius 15, 10 meets the side, -30 goes to the lower sphere, and -40 passes clear.
    const float zb = border->heightBase + border->heightSlope * s - z;
    const float core = tw->coreHalfHeight;
    if (zb >= -core && zb <= core)
    {
        result->fraction = t;
        result->walkable = 0;
        result->normal[0] = a;
        result->normal[1] = b;
        result->normal[2] = 0.0f;
    }
    else if (zb > -core - tw->radius && zb < -core)
        CM_TraceSphereThroughBorderEnd(tw, border, result, -core);
    else if (zb > core && zb < core + tw->radius)
        CM_TraceSphereThroughBorderEnd(tw, border, result, core);
}

// A ray gets no epsilon: the fraction stored is where it meets the plane itself. Faces turned
// along the motion are passed through.
void CM_TraceRayThroughTriangle(const TraceQuery *tw, const Triangle &tri, TraceResult *result)
{
    const MeshVec3 delta = V(tw->delta);
    const MeshVec3 start = V(tw->ray.start);
    const MeshVec3 n = Cross(tri.t0 - tri.t2, tri.t0 - tri.t1);
    const float dn = Math_DotVec3(n.v, delta.v);
    if (!(dn < 0.0f))
        return;
    const MeshVec3 toT0 = tri.t0 - start;
    const float h = Math_DotVec3(n.v, toT0.v);
    // dn is negative, so this means 0 <= h / dn < fraction without dividing. A start behind the
    // plane has a positive h and is rejected.
    if (!(h <= 0.0f && h > dn * result->fraction))
        return;
    const MeshVec3 c = Cross(delta, toT0);
    const float s1 = Math_DotVec3((tri.t0 - tri.t1).v, c.v);
    const float s2 = Math_DotVec3((tri.t0 - tri.t2).v, c.v);
    // These are the weight limits of the sphere test with the signs of s1 and s2 reversed, as toT0
    // points the other way. Points exactly on an edge count as inside, which leaves no gap between
    // neighbouring triangles.
    if (!(s1 <= 0.0f && s1 >= dn && s2 >= 0.0f && s1 - s2 >= dn))
        return;
    result->walkable = 0;
    const float len = std::sqrt(Math_DotVec3(n.v, n.v));
    Store(result->normal, n * (1.0f / len));
    result->fraction = h / dn;
}

// Chooses the test by the query's shape. doubleSided matters only to point queries; a capsule
// meets triangles from the front alone.
void CM_TestPartitionMoving(const TraceQuery *tw, const CollisionPartition &partition, bool doubleSided,
                            TraceResult *result)
{
    if (!tw->pointOnly)
    {
        for (int i = 0; i < partition.triangleCount; ++i)
        {
            const int t = partition.firstTriangle + i;
            CM_TraceSphereThroughTriangle(tw, t, CM_Triangle(t), result);
        }
        // Borders are tested only against the capsule's upright side, so a sphere or a purely
        // vertical move skips them.
        if ((tw->delta[0] != 0.0f || tw->delta[1] != 0.0f) && tw->coreHalfHeight != 0.0f && partition.borderCount)
            for (int i = 0; i < partition.borderCount; ++i)
                CM_TraceCapsuleThroughBorder(tw, &partition.borders[i], result);
        return;
    }
    if (!doubleSided)
    {
        for (int i = 0; i < partition.triangleCount; ++i)
            CM_TraceRayThroughTriangle(tw, CM_Triangle(partition.firstTriangle + i), result);
        return;
    }
    // Each hit lowers the fraction passed to the next test, and only the last normal is kept, to
    // be normalised once after the loop.
    bool hit = false;
    MeshVec3 normal{};
    for (int i = 0; i < partition.triangleCount; ++i)
    {
        const Triangle tri = CM_Triangle(partition.firstTriangle + i);
        float t;
        if (CM_RayTriangleDoubleSided(V(tw->ray.start), V(tw->delta), tri, result->fraction, &t))
        {
            hit = true;
            result->fraction = t;
            normal = Cross(tri.t0 - tri.t2, tri.t0 - tri.t1);
        }
    }
    if (!hit)
        return;
    const float len = std::sqrt(Math_DotVec3(normal.v, normal.v));
    if (len != 0.0f)
        normal = normal * (1.0f / len);
    // The face may have been hit from behind, so the normal is turned to oppose the motion.
    if (Math_DotVec3(normal.v, tw->delta) > 0.0f)
        normal = normal * -1.0f;
    Store(result->normal, normal);
}

// Walks the bounding-box tree below root depth first, the children of a
// node in order, skipping the nodes the query's moving box cannot touch, and
// hands each leaf node to visit until done() holds.
template <typename Visit, typename Done>
void CM_WalkAabbTree(const TraceQuery *tw, const CollisionAabbTree *root, const Visit &visit, const Done &done)
{
    // Each node's box is tested before the node goes on the stack, so a popped node needs no
    // second test. The boxes are compared with the whole move, not the part left after earlier
    // hits.
    if (CM_NodeBoxMissesSweep(tw, root))
        return;
    // The stack holds the children last first.
    const CollisionAabbTree *stack[AABB_WALK_STACK_SIZE];
    int depth = 0;
    stack[depth++] = root;
    while (depth > 0 && !done())
    {
        const CollisionAabbTree *node = stack[--depth];
        if (node->childCount > 0)
        {
            for (int i = node->childCount - 1; i >= 0; --i)
            {
                // childOrPartition is the index of the first child when childCount is above 0, and
                // a partition index otherwise.
                const CollisionAabbTree *child = &cm.aabbTrees[node->childOrPartition + i];
                if (CM_NodeBoxMissesSweep(tw, child))
                    continue;
                // A tree deeper than the stack goes on in a walk of its own.
                if (depth == AABB_WALK_STACK_SIZE)
                {
                    // The nested walk has a stack of its own but shares visit and done, so its
                    // hits can end this walk too.
                    CM_WalkAabbTree(tw, child, visit, done);
                    if (done())
                        return;
                }
                else
                    stack[depth++] = child;
            }
            continue;
        }
        visit(node);
    }
}

// Visits each leaf the move may touch, since a later partition can still hold a nearer hit. The
// leaf's material decides only whether it is double-sided; the material reported is the root's,
// applied by the caller.
void CM_ClipTraceToAabbTreeNodes(const TraceQuery *tw, const CollisionAabbTree *root, TraceResult *result)
{
    CM_WalkAabbTree(
        tw, root,
        [tw, result](const CollisionAabbTree *node) {
            const int p = node->childOrPartition;
            if (CM_PartitionAlreadyVisited(tw, p))
                return;
            const bool doubleSided = tw->doubleSided && !(cm.materials[node->materialNum].contents & 0x20);
            CM_TestPartitionMoving(tw, cm.partitions[p], doubleSided, result);
        },
        [] { return false; });
}

// Closest point of a triangle (Ericson's region test).
float CM_PointTriangleDistSq(MeshVec3 p, const Triangle &tri)
{
    // The dot products d1 to d6 find which corner, edge or inner region is nearest. With a =
    // (0,0,0), b = (4,0,0), c = (0,4,0) and p = (1,-2,0), d1 = 4 and d3 = -12, so the closest
    // point is a quarter along ab and the result is 4.
    const MeshVec3 a = tri.t0, b = tri.t1, c = tri.t2;
    const MeshVec3 ab = b - a, ac = c - a, ap = p - a;
    const float d1 = Math_DotVec3(ab.v, ap.v), d2 = Math_DotVec3(ac.v, ap.v);
    MeshVec3 closest;
    if (d1 <= 0.0f && d2 <= 0.0f)
        closest = a;
    else
    {
        const MeshVec3 bp = p - b;
        const float d3 = Math_DotVec3(ab.v, bp.v), d4 = Math_DotVec3(ac.v, bp.v);
        const MeshVec3 cp = p - c;
        const float d5 = Math_DotVec3(ab.v, cp.v), d6 = Math_DotVec3(ac.v, cp.v);
        const float vc = d1 * d4 - d3 * d2;
        const float vb = d5 * d2 - d1 * d6;
        const float va = d3 * d6 - d5 * d4;
        if (d3 >= 0.0f && d4 <= d3)
            closest = b;
        else if (vc <= 0.0f && d1 >= 0.0f && d3 <= 0.0f)
            closest = a + ab * (d1 / (d1 - d3));
        else if (d6 >= 0.0f && d5 <= d6)
            closest = c;
        else if (vb <= 0.0f && d2 >= 0.0f && d6 <= 0.0f)
            closest = a + ac * (d2 / (d2 - d6));
        else if (va <= 0.0f && (d4 - d3) >= 0.0f && (d5 - d6) >= 0.0f)
            closest = b + (c - b) * ((d4 - d3) / ((d4 - d3) + (d5 - d6)));
        else
        {
            const float denom = 1.0f / (va + vb + vc);
            closest = a + ab * (vb * denom) + ac * (vc * denom);
        }
    }
    const MeshVec3 d = p - closest;
    return Math_DotVec3(d.v, d.v);
}

// Finds the closest points at s and t, each held between 0 and 1. It works in double because the
// differences of large products below would lose too many digits in float.
double CM_SegmentSegmentDistSq(MeshVec3 p1f, MeshVec3 q1f, MeshVec3 p2f, MeshVec3 q2f)
{
    const double p1[3] = {p1f.v[0], p1f.v[1], p1f.v[2]}, q1[3] = {q1f.v[0], q1f.v[1], q1f.v[2]};
    const double p2[3] = {p2f.v[0], p2f.v[1], p2f.v[2]}, q2[3] = {q2f.v[0], q2f.v[1], q2f.v[2]};
    double d1[3], d2[3], r[3];
    for (int k = 0; k < 3; ++k)
    {
        d1[k] = q1[k] - p1[k];
        d2[k] = q2[k] - p2[k];
        r[k] = p1[k] - p2[k];
    }
    auto dot = [](const double *x, const double *y) { return x[0] * y[0] + x[1] * y[1] + x[2] * y[2]; };
    const double a = dot(d1, d1), e = dot(d2, d2), f = dot(d2, r);
    double s, t;
    // Segments shorter than about a millionth of a unit are treated as points, so that neither a
    // nor e is a near-zero divisor.
    if (a <= 1e-12 && e <= 1e-12)
        s = t = 0.0;
    else if (a <= 1e-12)
    {
        s = 0.0;
        t = std::fmin(std::fmax(f / e, 0.0), 1.0);
    }
    else
    {
        const double c = dot(d1, r);
        if (e <= 1e-12)
        {
            t = 0.0;
            s = std::fmin(std::fmax(-c / a, 0.0), 1.0);
        }
        else
        {
            const double b = dot(d1, d2);
            const double denom = a * e - b * b;
            // Parallel segments have no single closest pair, so s starts at 0 and t follows from
            // it.
            s = denom != 0.0 ? std::fmin(std::fmax((b * f - c * e) / denom, 0.0), 1.0) : 0.0;
            // Whenever t has to be clamped, s must be solved again for that end. For
            // (0,0,0)-(10,0,0) and (12,3,0)-(12,9,0), s is clamped to 1, t comes out at -0.5 and
            // becomes 0, s stays 1, and the result is 13.
            t = (b * s + f) / e;
            if (t < 0.0)
            {
                t = 0.0;
                s = std::fmin(std::fmax(-c / a, 0.0), 1.0);
            }
            else if (t > 1.0)
            {
                t = 1.0;
                s = std::fmin(std::fmax((b - c) / a, 0.0), 1.0);
            }
        }
    }
    double dist = 0.0;
    for (int k = 0; k < 3; ++k)
    {
        const double d = (p1[k] + d1[k] * s) - (p2[k] + d2[k] * t);
        dist += d * d;
    }
    return dist;
}

// The point need not lie in the plane, as its height above it drops out of the dot products. With
// corners (0,0,0), (4,0,0), (0,4,0), the point (1,2,9) gives v = 0.25 and w = 0.5 and is inside. A
// triangle of no area never matches.
bool CM_PointProjectsIntoTriangle(MeshVec3 p, const Triangle &tri)
{
    const MeshVec3 e1 = tri.t1 - tri.t0, e2 = tri.t2 - tri.t0, v2 = p - tri.t0;
    const float d00 = Math_DotVec3(e1.v, e1.v), d01 = Math_DotVec3(e1.v, e2.v), d11 = Math_DotVec3(e2.v, e2.v);
    const float d20 = Math_DotVec3(v2.v, e1.v), d21 = Math_DotVec3(v2.v, e2.v);
    const float denom = d00 * d11 - d01 * d01;
    if (denom == 0.0f)
        return false;
    const float v = (d11 * d20 - d01 * d21) / denom;
    const float w = (d00 * d21 - d01 * d20) / denom;
    return v >= 0.0f && w >= 0.0f && v + w <= 1.0f;
}

bool CM_CapsuleTouchesTriangle(MeshVec3 a, MeshVec3 b, const Triangle &tri, float radiusSq)
{
    const MeshVec3 n = Cross(tri.t1 - tri.t0, tri.t2 - tri.t0);
    const float nn = Math_DotVec3(n.v, n.v);
    // dA and dB are the core ends' plane distances multiplied by the normal's length. They are
    // therefore compared squared against radiusSq * nn, which saves a square root.
    const float dA = Math_DotVec3(n.v, a.v) - Math_DotVec3(n.v, tri.t0.v);
    const float dB = Math_DotVec3(n.v, b.v) - Math_DotVec3(n.v, tri.t0.v);
    // Opposite signs mean the core pierces the plane; if it does so inside the triangle, no
    // distance is needed.
    if (dA * dB < 0.0f)
    {
        const MeshVec3 x = a + (b - a) * (dA / (dA - dB));
        if (CM_PointProjectsIntoTriangle(x, tri))
            return true;
    }
    const bool nearA = dA * dA < radiusSq * nn;
    const bool nearB = dB * dB < radiusSq * nn;
    // Both ends are on one side and at least a radius away, so no point of the capsule reaches the
    // plane. A triangle of no area also ends here, as its distances and nn are all zero.
    if (!(dA * dB < 0.0f) && !nearA && !nearB)
        return false;
    if (nearA && CM_PointProjectsIntoTriangle(a, tri))
        return true;
    if (nearB && CM_PointProjectsIntoTriangle(b, tri))
        return true;
    // With the face ruled out, any contact left is on an edge. The comparison is strict, so a
    // capsule that just touches is not solid.
    return CM_SegmentSegmentDistSq(a, b, tri.t0, tri.t1) < radiusSq ||
           CM_SegmentSegmentDistSq(a, b, tri.t0, tri.t2) < radiusSq ||
           CM_SegmentSegmentDistSq(a, b, tri.t1, tri.t2) < radiusSq;
}

// Uses the bare radius without the epsilon of the moving tests, so a start resting at the
// epsilon's distance is not solid. The normal is left untouched.
void CM_TestStartInPartition(const TraceQuery *tw, int p, TraceResult *result)
{
    if (CM_PartitionAlreadyVisited(tw, p))
        return;
    const CollisionPartition &partition = cm.partitions[p];
    const MeshVec3 start = V(tw->ray.start);
    const float radiusSq = tw->radius * tw->radius;
    const MeshVec3 up{0.0f, 0.0f, tw->coreHalfHeight};
    for (int i = 0; i < partition.triangleCount && !result->startSolid; ++i)
    {
        const Triangle tri = CM_Triangle(partition.firstTriangle + i);
        const bool solid = tw->coreHalfHeight == 0.0f
                               ? CM_PointTriangleDistSq(start, tri) < radiusSq
                               : CM_CapsuleTouchesTriangle(start + up, start - up, tri, radiusSq);
        if (solid)
        {
            result->fraction = 0.0f;
            result->startSolid = 1;
            result->allSolid = 1;
        }
    }
}

// The walk ends at the first solid triangle. If startSolid is already set on entry, nothing is
// tested.
void CM_TestStartInAabbTree(const TraceQuery *tw, const CollisionAabbTree *root, TraceResult *result)
{
    CM_WalkAabbTree(
        tw, root,
        [tw, result](const CollisionAabbTree *node) { CM_TestStartInPartition(tw, node->childOrPartition, result); },
        [result] { return result->startSolid != 0; });
}

void CM_ApplyMaterial(const ClipMaterial &material, TraceResult *result)
{
    result->surfaceFlags = material.surfaceFlags;
    result->contents = material.contents;
    // The result keeps a pointer into cm.materials rather than a copy, so it is good only as long
    // as that table is.
    result->material = &material;
}
}  // namespace

void CM_ClipTraceToAabbTree(const TraceQuery *tw, const CollisionAabbTree *tree, TraceResult *result)
{
    const ClipMaterial &material = cm.materials[tree->materialNum];
    if (!(material.contents & tw->contents))
        return;
    const float before = result->fraction;
    CM_ClipTraceToAabbTreeNodes(tw, tree, result);
    // Only a tree that brought the hit nearer may put its material in the result; otherwise the
    // material of an earlier, nearer hit would be lost.
    if (result->fraction < before)
        CM_ApplyMaterial(material, result);
}

// Tests the partition without stamping it, checking contents or setting a material; those are left
// to the caller.
void CM_ClipTraceToPartition(const TraceQuery *tw, int partitionIndex, TraceResult *result)
{
    if (partitionIndex < 0 || partitionIndex >= cm.numPartitions)
        return;
    CM_TestPartitionMoving(tw, cm.partitions[partitionIndex], tw->doubleSided != 0, result);
}

void CM_TestStartInLeafTerrain(const TraceQuery *tw, const ClipLeaf *leaf, TraceResult *result)
{
    for (int k = 0; k < leaf->collAabbCount; ++k)
    {
        const CollisionAabbTree *tree = &cm.aabbTrees[leaf->firstCollAabbIndex + k];
        const ClipMaterial &material = cm.materials[tree->materialNum];
        if (!(material.contents & tw->contents))
            continue;
        CM_TestStartInAabbTree(tw, tree, result);
        // The first solid tree in leaf order gives its material, and the remaining trees are not
        // looked at.
        if (result->allSolid)
        {
            CM_ApplyMaterial(material, result);
            return;
        }
    }
}

void CM_TestStartInPartitionNode(const TraceQuery *tw, const CollisionAabbTree *node, TraceResult *result)
{
    const ClipMaterial &material = cm.materials[node->materialNum];
    if (!(material.contents & tw->contents))
        return;
    // The index is checked before the call because it is used for both the stamp array and the
    // partition table.
    if (node->childOrPartition < 0 || node->childOrPartition >= cm.numPartitions)
        return;
    CM_TestStartInPartition(tw, node->childOrPartition, result);
    if (result->allSolid)
        CM_ApplyMaterial(material, result);
}

void CM_CapsuleTriangleSweep(const TraceQuery *tw, const float *a, const float *b, const float *c, const float *up,
                             TraceResult *result)
{
    const Triangle tri{V(a), V(b), V(c)};
    const MeshVec3 delta = V(tw->delta);
    MeshVec3 normal;
    float length, dn;
    if (!CM_FaceAgainstMotion(tri, delta, &normal, &length, &dn))
        return;
    // The core end nearer the face, then the capsule's point deepest toward it.
    const float towardsUp = Math_DotVec3(normal.v, up) >= 0.0f ? -tw->coreHalfHeight : tw->coreHalfHeight;
    // The offset along up is scaled by the core's half height, so up must have unit length.
    const MeshVec3 core = V(tw->ray.start) + V(up) * towardsUp;
    const MeshVec3 deepest = core - normal * tw->radius;
    const float gap = Math_DotVec3((deepest - tri.t0).v, normal.v);
    const float fraction = gap > 0.0f ? gap * length / -dn : 0.0f;
    if (fraction >= result->fraction)
        return;
    // Only the deepest point's landing place on the face is checked; contacts with edges and
    // corners are not found here.
    if (!CM_PointProjectsIntoTriangle(deepest + delta * fraction, tri))
        return;
    result->fraction = fraction;
    Store(result->normal, normal);
    result->walkable = 0;
    result->startSolid = 0;
}
