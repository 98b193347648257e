// Point contents, leafs and exact tests against single brushes and
// triangles: pure readers of the loaded clip map.
#include "collision/cm_local.h"
#include "universal/com_math.h"

#include "universal/math_vector.h"

#include <cmath>

namespace
{

// Finds where a point, box or sphere lies in the loaded clip map, and tests lines, spheres and
// points against single brushes and triangles. Point contents go from a leaf to its brush tree and
// then to the planes of the brushes listed there; for a placed model the point is first carried
// into the model's space. The brush tests share one scheme: the axial box gives a first result,
// then the listed sides narrow it or rule it out.
float CM_PlaneDistance(const CollisionPlane &plane, const float p[3])
{
    return plane.type < 3 ? p[plane.type] - plane.dist : Math_DotVec3(p, plane.normal) - plane.dist;
}

// Bounds and planes are both inclusive, so a point exactly on a face is held. A brush without
// listed sides is just its box.
bool CM_BrushHoldsPoint(const ClipBrush &brush, const float p[3])
{
    for (int k = 0; k < 3; ++k)
        if (!(brush.mins[k] <= p[k] && p[k] <= brush.maxs[k]))
            return false;
    for (uint32_t i = 0; i < brush.sideCount; ++i)
        if (Math_DotVec3(p, brush.sides[i].plane->normal) > brush.sides[i].plane->dist)
            return false;
    return true;
}

// A positive count marks a list node, which ends the walk. A negative count means that node + 1
// starts a further subtree, searched by recursion in addition to the side chosen by the split.
// childStep is an offset from the current node, not an index into cm.brushNodes, so nodes must
// keep their relative places.
int CM_BrushNodeContentsAtPoint(const BrushNode *node, const float p[3])
{
    int contents = 0;
    for (;;)
    {
        if (node->leafBrushCount > 0)
        {
            for (int i = 0; i < node->leafBrushCount; ++i)
            {
                const ClipBrush &brush = cm.brushes[node->brushes[i]];
                if (CM_BrushHoldsPoint(brush, p))
                    contents |= brush.contents;
            }
            return contents;
        }
        if (node->leafBrushCount < 0)
            contents |= CM_BrushNodeContentsAtPoint(node + 1, p);
        node += p[node->axis] > node->dist ? node->childStep[0] : node->childStep[1];
    }
}

int CM_FaceMaterialFlags(int materialNum)
{
    return materialNum >= 0 && materialNum < cm.numMaterials ? cm.materials[materialNum].surfaceFlags : 0;
}
}  // namespace

// Without nodes the answer is leaf 0. Otherwise child -1 ends the walk at leaf 0 and child -5 at
// leaf 4.
int CM_LeafForPoint(const float point[3])
{
    if (!cm.nodes)
        return 0;
    int num = 0;
    while (num >= 0)
    {
        const ClipNode &node = cm.nodes[num];
        num = node.children[CM_PlaneDistance(*node.plane, point) < 0.0f ? 1 : 0];
    }
    return -1 - num;
}

// lastLeaf may be null. The query's overflow flag is not passed on, so a result equal to maxCount
// may stand for a list that was cut short.
int CM_ListLeafsInBox(const float mins[3], const float maxs[3], uint16_t *list, int maxCount, int *lastLeaf)
{
    BoxLeafsQuery query{};
    query.list = list;
    query.maxCount = maxCount;
    for (int k = 0; k < 3; ++k)
    {
        query.mins[k] = mins[k];
        query.maxs[k] = maxs[k];
    }
    if (cm.nodes)
        CM_ListLeafsInBox_r(&query, 0);
    if (lastLeaf)
        *lastLeaf = query.lastLeaf;
    return query.count;
}

int CM_ContentsAtPoint(const float point[3], ClipHandle handle)
{
    const ClipLeaf *leaf;
    if (handle == 0)
    {
        if (!cm.nodes)
            return 0;
        leaf = &cm.leafs[CM_LeafForPoint(point)];
    }
    else
        leaf = &CM_ModelForClipHandle(handle)->leaf;
    // Index 0 stands for a leaf without brushes, so it gives no contents, as does an index outside
    // the table.
    if (leaf->brushNodeIndex <= 0 || leaf->brushNodeIndex >= cm.numBrushNodes)
        return 0;
    for (int k = 0; k < 3; ++k)
        if (!(leaf->mins[k] < point[k] && point[k] < leaf->maxs[k]))
            return 0;
    return CM_BrushNodeContentsAtPoint(&cm.brushNodes[leaf->brushNodeIndex], point);
}

// The placement is undone in reverse: the origin is subtracted first, then the offset is projected
// on each axis of the rotation. Rotating before subtracting would turn the point about the wrong
// centre.
int CM_TransformedContentsAtPoint(const float point[3], ClipHandle handle, const float origin[3], const float angles[3])
{
    float local[3] = {point[0] - origin[0], point[1] - origin[1], point[2] - origin[2]};
    if (angles[0] != 0.0f || angles[1] != 0.0f || angles[2] != 0.0f)
    {
        float axis[3][3];
        Math_AnglesToAxisMatrix(angles, axis);
        const float moved[3] = {Math_DotVec3(local, axis[0]), Math_DotVec3(local, axis[1]),
                                Math_DotVec3(local, axis[2])};
        for (int k = 0; k < 3; ++k)
            local[k] = moved[k];
    }
    return CM_ContentsAtPoint(local, handle);
}

int CM_TraceHitEntityNum(const TraceResult *result)
{
    // For these two types hitId is an index into a pool, read by CM_TraceHitDynEntIndex, so the
    // world is reported instead of passing that index off as an entity number.
    if (result->hitType == 2 || result->hitType == 3)
        return WORLD_ENTITY_NUM;
    if (result->hitType == 1)
        return result->hitId;
    return 1023;
}

// The pool is written only for hit types 2 and 3; when 0xffff is returned it keeps the caller's
// old value.
int CM_TraceHitDynEntIndex(const TraceResult *result, int *pool)
{
    if (result->hitType == 2)
    {
        *pool = 0;
        return result->hitId;
    }
    if (result->hitType == 3)
    {
        *pool = 1;
        return result->hitId;
    }
    return 0xffff;
}

bool CM_IsValidClipHandle(ClipHandle handle)
{
    return handle < static_cast<ClipHandle>(cm.numSubModels) || handle == TEMP_BOX_HANDLE ||
           handle == TEMP_COLLMAP_HANDLE;
}

// The fraction comes in as the limit of the trace and is replaced on a hit; on a miss none of the
// outputs is written. Faces are moved out by the radius, and the line is cut to its latest entry
// and earliest exit, so it hits only while enter stays below leave.
void CM_TraceLineWithRadiusThroughBrush(const float start[3], const float delta[3], float *fraction, float radius,
                                        const ClipBrush *brush, float normal[3], int *surfaceFlags)
{
    float end[3], inverse[3];
    for (int k = 0; k < 3; ++k)
    {
        end[k] = start[k] + delta[k];
        inverse[k] = start[k] != end[k] ? 1.0f / (start[k] - end[k]) : 0.0f;
    }
    float enter = 0.0f, leave = *fraction;
    int chosen = -1;  // 0..5 axial (side * 3 + axis), 6 + k a listed side
    const float offset[3] = {radius, radius, radius};
    bool endsOutside = true;  // not used by a line
    if (!CM_ClipToAxialFaces(start, end, inverse, offset, brush, enter, leave, endsOutside, chosen))
        return;
    for (uint32_t k = 0; k < brush->sideCount; ++k)
    {
        const CollisionPlane &plane = *brush->sides[k].plane;
        const float d1 = Math_DotVec3(start, plane.normal) - (plane.dist + radius);
        const float d2 = Math_DotVec3(end, plane.normal) - (plane.dist + radius);
        if (d1 > 0.0f)
        {
            // A start in front of the side misses if the end stays at least the epsilon away or,
            // from within the epsilon, gets no closer. Past this test d2 is below d1, so d1 - d2
            // is positive.
            if (d2 >= (d1 < SURFACE_CLIP_EPSILON ? d1 : SURFACE_CLIP_EPSILON))
                return;
            // The hit stops an epsilon short of the plane: d1 = 8 and d2 = -8 give (8 -
            // SURFACE_CLIP_EPSILON) / 16 rather than 0.5. Comparing products first saves the
            // division when this side is not the latest entry.
            if (d1 - SURFACE_CLIP_EPSILON > enter * (d1 - d2))
            {
                enter = (d1 - SURFACE_CLIP_EPSILON) / (d1 - d2);
                if (enter >= leave)
                    return;
                chosen = 6 + static_cast<int>(k);
            }
            else if (chosen < 0)
                chosen = 6 + static_cast<int>(k);
        }
        else if (d2 > 0.0f && d1 / (d1 - d2) < leave)
        {
            leave = d1 / (d1 - d2);
            if (leave <= enter)
                return;
        }
    }
    // With no face chosen the line starts inside the grown brush, so it is blocked at once and
    // there is no normal to report.
    if (chosen < 0)
    {
        *fraction = 0.0f;
        normal[0] = normal[1] = normal[2] = 0.0f;
        *surfaceFlags = 0;
        return;
    }
    *fraction = enter;
    if (chosen < 6)
    {
        // A chosen value of 4 gives side 1 and axis 1, so the normal is +y; side 0 has the
        // negative normals.
        const int side = chosen / 3, axis = chosen % 3;
        normal[0] = normal[1] = normal[2] = 0.0f;
        normal[axis] = side ? 1.0f : -1.0f;
        *surfaceFlags = CM_FaceMaterialFlags(brush->axialMaterialNum[side][axis]);
    }
    else
    {
        const ClipBrushSide &s = brush->sides[chosen - 6];
        for (int k = 0; k < 3; ++k)
            normal[k] = s.plane->normal[k];
        *surfaceFlags = CM_FaceMaterialFlags(static_cast<int>(s.materialNum));
    }
}

void CM_TraceLineThroughBrush(const float start[3], const float delta[3], float *fraction, const ClipBrush *brush,
                              float normal[3], int *surfaceFlags)
{
    CM_TraceLineWithRadiusThroughBrush(start, delta, fraction, 0.0f, brush, normal, surfaceFlags);
}

// No epsilon is used here, and an entry must come strictly before the exit. A line that only ends
// on a listed side therefore misses: d1 = 10 and d2 = 0 give f = 1, which reaches leave.
int CM_LineIntersectsBrush(const float start[3], const float end[3], const ClipBrush *brush)
{
    TraceRay ray;
    for (int k = 0; k < 3; ++k)
    {
        ray.start[k] = start[k];
        ray.end[k] = end[k];
        ray.inverseDelta[k] = start[k] != end[k] ? 1.0f / (start[k] - end[k]) : 0.0f;
    }
    float enter = 0.0f, leave = 1.0f;
    if (CM_ClipRaySlabs(&ray, brush->mins, brush->maxs, enter, leave))
        return 0;
    for (uint32_t k = 0; k < brush->sideCount; ++k)
    {
        const CollisionPlane &plane = *brush->sides[k].plane;
        const float d1 = Math_DotVec3(start, plane.normal) - plane.dist;
        const float d2 = Math_DotVec3(end, plane.normal) - plane.dist;
        if (d1 > 0.0f)
        {
            if (d2 > 0.0f)
                return 0;
            const float f = d1 / (d1 - d2);
            if (f > enter)
            {
                if (f >= leave)
                    return 0;
                enter = f;
            }
        }
        else if (d2 > 0.0f)
        {
            const float f = d1 / (d1 - d2);
            if (f < leave)
            {
                if (f <= enter)
                    return 0;
                leave = f;
            }
        }
    }
    return 1;
}

// Each face is moved out by the radius, and the point leaves through the face with the least
// depth. For a brush from x = -8 to 8 and radius 2, a point at x = 7 has half = 10 and depth 3; if
// that is the smallest, x becomes 10.01. The output is written only when the result is 1.
int CM_PushSphereOutOfBrush(const float point[3], float radius, const ClipBrush *brush, float out[3])
{
    float centre[3], half[3], local[3];
    for (int k = 0; k < 3; ++k)
    {
        centre[k] = (brush->mins[k] + brush->maxs[k]) * 0.5f;
        half[k] = (brush->maxs[k] - brush->mins[k]) * 0.5f + radius;
        local[k] = point[k] - centre[k];
    }
    int axis = -1;
    float smallest = 0.0f;
    for (int k = 0; k < 3; ++k)
    {
        const float pen = half[k] - std::fabs(local[k]);
        if (pen < 0.0f)
            return 0;
        if (axis < 0 || pen < smallest)
        {
            smallest = pen;
            axis = k;
        }
    }
    int chosenSide = -1;
    for (uint32_t k = 0; k < brush->sideCount; ++k)
    {
        const CollisionPlane &plane = *brush->sides[k].plane;
        const float pen = plane.dist + radius - Math_DotVec3(point, plane.normal);
        if (pen < 0.0f)
            return 0;
        // On a tie the axial face is kept, because a listed side must be strictly shallower.
        if (pen < smallest)
        {
            smallest = pen;
            chosenSide = static_cast<int>(k);
        }
    }
    if (chosenSide >= 0)
    {
        const float *n = brush->sides[chosenSide].plane->normal;
        for (int k = 0; k < 3; ++k)
            out[k] = point[k] + (smallest + 0.01f) * n[k];
        return 1;
    }
    for (int k = 0; k < 3; ++k)
        out[k] = point[k];
    out[axis] = centre[axis] + (local[axis] < 0.0f ? -(half[axis] + 0.01f) : half[axis] + 0.01f);
    return 1;
}

// When no corner or edge claims p, p itself is returned without projection, so it must already lie
// in the triangle's plane for the result to be on the triangle.
void CM_ClosestPointInTriangle(const float a[3], const float b[3], const float c[3], const float p[3], float out[3])
{
    auto sub = [](const float *x, const float *y, float *o) {
        for (int k = 0; k < 3; ++k)
            o[k] = x[k] - y[k];
    };
    auto set = [out](const float *v) {
        for (int k = 0; k < 3; ++k)
            out[k] = v[k];
    };
    float ab[3], ac[3], bc[3], ap[3], bp[3], cp[3];
    sub(b, a, ab);
    sub(c, a, ac);
    sub(c, b, bc);
    sub(p, a, ap);
    sub(p, b, bp);
    sub(p, c, cp);
    // A corner is the nearest point when p lies behind both edges that leave it.
    if (Math_DotVec3(ab, ap) <= 0.0f && Math_DotVec3(ac, ap) <= 0.0f)
        return set(a);
    const float ba[3] = {-ab[0], -ab[1], -ab[2]};
    if (Math_DotVec3(ba, bp) <= 0.0f && Math_DotVec3(bc, bp) <= 0.0f)
        return set(b);
    const float ca[3] = {-ac[0], -ac[1], -ac[2]};
    const float cb[3] = {-bc[0], -bc[1], -bc[2]};
    if (Math_DotVec3(ca, cp) <= 0.0f && Math_DotVec3(cb, cp) <= 0.0f)
        return set(c);
    // An edge applies when p lies beyond it (away from the opposite corner)
    // and its foot falls between the edge's ends.
    struct Edge
    {
        const float *from;
        const float *dir;
        const float *fromP;
        const float *opposite;
    };
    const Edge edges[3] = {{a, ab, ap, c}, {b, bc, bp, a}, {c, ca, cp, b}};
    for (const Edge &e : edges)
    {
        const float len = Math_DotVec3(e.dir, e.dir);
        // A zero-length edge has no direction, and the division below needs a positive length; its
        // ends were covered by the corner tests.
        if (len <= 0.0f)
            continue;
        const float t = Math_DotVec3(e.fromP, e.dir) / len;
        if (t <= 0.0f || t >= 1.0f)
            continue;
        float foot[3], toP[3], toOpp[3];
        for (int k = 0; k < 3; ++k)
        {
            foot[k] = e.from[k] + e.dir[k] * t;
            toP[k] = p[k] - foot[k];
            toOpp[k] = e.opposite[k] - foot[k];
        }
        // With a = (0,0,0), b = (4,0,0), c = (0,4,0) and p = (2,-3,0), edge ab has t = 0.5 and
        // foot (2,0,0). The product is -12, so p is beyond the edge and the foot is the answer.
        if (Math_DotVec3(toP, toOpp) < 0.0f)
            return set(foot);
    }
    set(p);
}

int CM_ListLeafsInSphere(const float centre[3], float radius, int *list, int maxCount)
{
    if (!cm.nodes)
        return 0;
    int count = 0;
    struct Walk
    {
        // A static member of a local struct can call itself by name. Both children are walked only
        // when the centre is closer to the plane than the radius.
        static void Run(const float *c, float r, int num, int *list, int maxCount, int *count)
        {
            while (num >= 0)
            {
                const ClipNode &node = cm.nodes[num];
                const float d = CM_PlaneDistance(*node.plane, c);
                if (d >= r)
                    num = node.children[0];
                else if (d <= -r)
                    num = node.children[1];
                else
                {
                    Run(c, r, node.children[0], list, maxCount, count);
                    num = node.children[1];
                }
            }
            if (*count < maxCount)
                list[(*count)++] = -1 - num;
        }
    };
    Walk::Run(centre, radius, 0, list, maxCount, &count);
    return count;
}

// True when the turns from q to r, from r to p and from q to p have the same sign, seen along the
// normal's largest axis. With q = (1,0) and r = (0,1), p = (-1,2) passes, as it lies past r, while
// p = (1,1) between them fails.
bool CM_SameSide2D(const float p[3], const float q[3], const float r[3], const float normal[3])
{
    int drop = 0;
    for (int k = 1; k < 3; ++k)
        if (std::fabs(normal[k]) > std::fabs(normal[drop]))
            drop = k;
    // Dropping the largest axis keeps the projection from collapsing to a line. Dropping y mirrors
    // the view, but that flips all three signs alike.
    const int u = drop == 0 ? 1 : 0;
    const int v = drop == 2 ? 1 : 2;
    auto cross = [u, v](const float *x, const float *y) { return x[u] * y[v] - x[v] * y[u]; };
    auto sign = [](float x) { return x > 0.0f ? 1 : x < 0.0f ? -1 : 0; };
    const int a = sign(cross(r, p)), b = sign(cross(q, p)), c = sign(cross(q, r));
    return a == b && b == c;
}
