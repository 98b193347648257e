// The six collision shapes the physics library sees through its shape
// interface, their construction from pools or the per-pass scratch, and
// their release.
#include "physobjects/phys_obj_local.h"

#include "collision/collision.h"
#include "universal/com_math.h"

#include <cmath>
#include <new>

namespace
{
// Squared so that it can be compared with length_sq without a square root.
constexpr float PHYS_DEGENERATE_LENGTH_SQ = 0.0034f * 0.0034f;
// Cosine of 45 degrees. Below it a direction is treated as meeting the cylinder's side, otherwise
// one of its flat ends.
constexpr float PHYS_CYLINDER_SIDE_COS = 0.7071f;
// Within about 8 degrees of the axis, the sideways part of a direction is too small to orient the
// rim points.
constexpr float PHYS_CYLINDER_AXIAL_COS = 0.99f;

// The rows of axes are the local axes seen from the outer frame. out must not be the same array as
// p, since p is still read after out[0] is written.
void TransformPoint(const phys_frame *t, const float p[3], float out[3])
{
    for (int j = 0; j < 3; j++)
        out[j] = p[0] * t->axes[0][j] + p[1] * t->axes[1][j] + p[2] * t->axes[2][j] + t->position[j];
}

// Leaves an inside-out box, so the first point added sets both corners. If nothing is added it
// stays inside out.
void ClearBounds(float mins[3], float maxs[3])
{
    for (int j = 0; j < 3; j++)
    {
        mins[j] = 3.4e38f;
        maxs[j] = -3.4e38f;
    }
}

void AddToBounds(const float p[3], float mins[3], float maxs[3])
{
    for (int j = 0; j < 3; j++)
    {
        mins[j] = p[j] < mins[j] ? p[j] : mins[j];
        maxs[j] = p[j] > maxs[j] ? p[j] : maxs[j];
    }
}

void Copy2(const float mins[3], const float maxs[3], float outMins[3], float outMaxs[3])
{
    Math_CopyVec3(mins, outMins);
    Math_CopyVec3(maxs, outMaxs);
}

// Keeps the candidates that lie near or behind the contact plane, or within
// the angle tolerance of it, as the feature's vertices (in candidate order).
template <class PointAt>
bool GatherCandidates(phys_feature_query *query, int count, PointAt pointAt)
{
    // The first pass counts and the second fills, so the allocation has the exact size. pointAt
    // must return the same points both times, or the second pass would not match the space
    // reserved.
    float n[3] = {0.0f, 0.0f, 0.0f};
    Math_NormalizeVec3(query->direction, n);
    auto kept = [&](const float *x) {
        float d[3];
        Math_SubtractVec3(x, query->point, d);
        const float b = Math_DotVec3(d, n);
        // b is the height above the plane. The second test compares the squared sine of the angle
        // to the plane: an offset of (3, 0, 1) over a horizontal plane has b 1 and squared length
        // 10, so beyond the radius it is kept from a tolerance of 0.1 upwards.
        return b <= query->radius || b * b <= Math_DotVec3(d, d) * query->tolerance;
    };
    int keptCount = 0;
    for (int i = 0; i < count; i++)
        keptCount += kept(pointAt(i)) ? 1 : 0;
    phys_feature_vertex *vertices = phys_feature_alloc(query, keptCount);
    // Failing to get memory is an error only if something was to be stored. Keeping no candidates
    // still counts as success.
    if (!vertices && keptCount)
        return false;
    int used = 0;
    for (int i = 0; i < count; i++)
    {
        const float *x = pointAt(i);
        if (!kept(x))
            continue;
        phys_feature_set_vertex(query, &vertices[used], x);
        // A vertex that practically coincides with the reference has no usable direction, so its
        // alignment is set to a fixed value.
        if (vertices[used].length_sq <= PHYS_DEGENERATE_LENGTH_SQ)
            vertices[used].alignment = 2.0f;
        used++;
    }
    Math_CopyVec3(n, query->normal);
    return true;
}

bool GatherPoints(phys_feature_query *query, const float (*points)[3], int count)
{
    return GatherCandidates(query, count, [points](int i) { return points[i]; });
}

// Returns the vertex furthest along d, which need not be normalised. The first of several equal
// vertices wins, and an empty list gives the origin.
template <class VertexAt>
void SupportOfList(int count, VertexAt vertexAt, const float d[3], float out[3])
{
    if (count <= 0)
    {
        out[0] = out[1] = out[2] = 0.0f;
        return;
    }
    int best = 0;
    float bestDot = Math_DotVec3(vertexAt(0), d);
    for (int i = 1; i < count; i++)
    {
        const float dot = Math_DotVec3(vertexAt(i), d);
        if (dot > bestDot)
        {
            bestDot = dot;
            best = i;
        }
    }
    Math_CopyVec3(vertexAt(best), out);
}

// With a null frame the vertices are boxed as they stand, which the local bounds use. An empty
// list leaves the box inside out.
template <class VertexAt>
void BoundsOfList(int count, VertexAt vertexAt, const phys_frame *t, float mins[3], float maxs[3])
{
    ClearBounds(mins, maxs);
    for (int i = 0; i < count; i++)
    {
        float p[3];
        if (t)
            TransformPoint(t, vertexAt(i), p);
        else
            Math_CopyVec3(vertexAt(i), p);
        AddToBounds(p, mins, maxs);
    }
}

// kind must be the pool meant for Shape, because Phys_ReleaseGeom later picks the pool from the
// shape's type alone. Returns null when the memory is used up, and every creator passes that on.
template <class Shape>
Shape *NewShape(PhysPoolKind kind, void *userData, int32_t surfaceType, bool temporary)
{
    void *memory = temporary ? Phys_ScratchAlloc(sizeof(Shape)) : PhysPool_Alloc(Phys_GetPool(kind));
    if (!memory)
        return nullptr;
    // The memory is raw, so the constructor has to run in place before any field or virtual method
    // is used.
    Shape *shape = new (memory) Shape();
    shape->userData = userData;
    shape->surfaceType = surfaceType;
    // Marks scratch memory, which must not be handed to a pool on release.
    shape->temporary = temporary ? 1 : 0;
    return shape;
}
}  // namespace

// --- Box ---------------------------------------------------------------------------------

void gjk_aabb_t::Corner(int index, float out[3]) const
{
    for (int j = 0; j < 3; j++)
    {
        // Each bit of the index picks the negative side of one axis, with x in the highest: 5 is
        // binary 101, giving -x, +y, -z.
        const bool negative = (index >> (2 - j)) & 1;
        out[j] = boxCentre[j] + (negative ? -halfExtents[j] : halfExtents[j]);
    }
}

// Each axis of a box can be chosen by itself, by the sign of d. Zero takes the positive side.
void gjk_aabb_t::support(const float d[3], float out[3]) const
{
    for (int j = 0; j < 3; j++)
        out[j] = d[j] >= 0.0f ? boxCentre[j] + halfExtents[j] : boxCentre[j] - halfExtents[j];
}

void gjk_aabb_t::centre(float out[3]) const { Math_CopyVec3(boxCentre, out); }

bool gjk_aabb_t::feature(phys_feature_query *query) const
{
    float corners[8][3];
    for (int k = 0; k < 8; k++)
        Corner(k, corners[k]);
    return GatherPoints(query, corners, 8);
}

// Although const, this refreshes the bounds stored in the shape and then copies them out. Each
// call replaces the result for the previous frame. The other shapes that define this method do the
// same.
void gjk_aabb_t::world_bounds(const phys_frame *t, float mins[3], float maxs[3]) const
{
    auto *self = const_cast<gjk_aabb_t *>(this);
    self->update_world_bounds(t);
    Copy2(worldMins, worldMaxs, mins, maxs);
}

void gjk_aabb_t::update_world_bounds(const phys_frame *t)
{
    ClearBounds(worldMins, worldMaxs);
    // After a rotation any corner can be the outermost one, so all eight are transformed.
    for (int k = 0; k < 8; k++)
    {
        float corner[3];
        float p[3];
        Corner(k, corner);
        TransformPoint(t, corner, p);
        AddToBounds(p, worldMins, worldMaxs);
    }
}

void gjk_aabb_t::compute_local_bounds()
{
    Math_SubtractVec3(boxCentre, halfExtents, localMins);
    Math_AddVec3(boxCentre, halfExtents, localMaxs);
}

// --- Brush -------------------------------------------------------------------------------

void gjk_brush_t::support(const float d[3], float out[3]) const
{
    SupportOfList(
        vertexCount, [this](int i) { return vertices[i]; }, d, out);
}

// The origin of the brush's own frame, not a middle worked out from its vertices.
void gjk_brush_t::centre(float out[3]) const { out[0] = out[1] = out[2] = 0.0f; }

bool gjk_brush_t::feature(phys_feature_query *query) const
{
    return GatherCandidates(query, vertexCount, [this](int i) { return vertices[i]; });
}

void gjk_brush_t::world_bounds(const phys_frame *t, float mins[3], float maxs[3]) const
{
    auto *self = const_cast<gjk_brush_t *>(this);
    self->update_world_bounds(t);
    Copy2(worldMins, worldMaxs, mins, maxs);
}

void gjk_brush_t::update_world_bounds(const phys_frame *t)
{
    BoundsOfList(
        vertexCount, [this](int i) { return vertices[i]; }, t, worldMins, worldMaxs);
}

void gjk_brush_t::compute_local_bounds()
{
    // Without vertices the old local bounds stay, instead of becoming an inside-out box.
    if (vertexCount > 0)
        BoundsOfList(
            vertexCount, [this](int i) { return vertices[i]; }, nullptr, localMins, localMaxs);
}

// --- Partition ---------------------------------------------------------------------------

void gjk_partition_t::support(const float d[3], float out[3]) const
{
    // Every lookup goes through the index list, so several partitions can share one vertex array.
    SupportOfList(
        indexCount, [this](int i) { return vertices[indices[i]]; }, d, out);
}

void gjk_partition_t::centre(float out[3]) const { out[0] = out[1] = out[2] = 0.0f; }

bool gjk_partition_t::feature(phys_feature_query *query) const
{
    return GatherCandidates(query, indexCount, [this](int i) { return vertices[indices[i]]; });
}

void gjk_partition_t::world_bounds(const phys_frame *t, float mins[3], float maxs[3]) const
{
    auto *self = const_cast<gjk_partition_t *>(this);
    self->update_world_bounds(t);
    Copy2(worldMins, worldMaxs, mins, maxs);
}

void gjk_partition_t::update_world_bounds(const phys_frame *t)
{
    BoundsOfList(
        indexCount, [this](int i) { return vertices[indices[i]]; }, t, worldMins, worldMaxs);
}

void gjk_partition_t::compute_local_bounds()
{
    if (indexCount > 0)
        BoundsOfList(
            indexCount, [this](int i) { return vertices[indices[i]]; }, nullptr, localMins, localMaxs);
}

// --- Double sphere -----------------------------------------------------------------------

void gjk_double_sphere_t::support(const float d[3], float out[3]) const
{
    if (sphereCount < 2)
    {
        Math_CopyVec3(centres[0], out);
        return;
    }
    float unit[3] = {0.0f, 0.0f, 0.0f};
    Math_NormalizeVec3(d, unit);
    float q[3];
    // Compares the first centre, taken as a bare point, with the outermost point of the second
    // inner sphere. With centres at 0 and 10 on x, inner radius 2 and d along +x, q is at 12 and
    // wins.
    Math_MultiplyAddVec3(centres[1], innerRadius[1], unit, q);
    float toFirst[3];
    Math_SubtractVec3(centres[0], q, toFirst);
    Math_CopyVec3(Math_DotVec3(d, toFirst) >= 0.0f ? centres[0] : q, out);
}

void gjk_double_sphere_t::centre(float out[3]) const { Math_CopyVec3(extentCentre, out); }

bool gjk_double_sphere_t::feature(phys_feature_query *query) const
{
    float n[3] = {0.0f, 0.0f, 0.0f};
    Math_NormalizeVec3(query->direction, n);
    float points[2][3];
    const int count = sphereCount < 2 ? 1 : 2;
    // Takes the point of each full sphere furthest against the query direction, margin included,
    // so these points lie on the real surface.
    for (int i = 0; i < count; i++)
        Math_MultiplyAddVec3(centres[i], -(innerRadius[i] + sphereMargin), n, points[i]);
    return GatherPoints(query, points, count);
}

void gjk_double_sphere_t::world_bounds(const phys_frame *t, float mins[3], float maxs[3]) const
{
    auto *self = const_cast<gjk_double_sphere_t *>(this);
    self->update_world_bounds(t);
    Copy2(worldMins, worldMaxs, mins, maxs);
}

void gjk_double_sphere_t::update_world_bounds(const phys_frame *t)
{
    ClearBounds(worldMins, worldMaxs);
    const int count = sphereCount < 2 ? 1 : 2;
    for (int i = 0; i < count; i++)
    {
        float c[3];
        TransformPoint(t, centres[i], c);
        // A sphere looks the same after rotation, so only its centre is transformed and the radius
        // is added along each world axis. This holds for frames that do not scale.
        const float r = innerRadius[i] + sphereMargin;
        const float lo[3] = {c[0] - r, c[1] - r, c[2] - r};
        const float hi[3] = {c[0] + r, c[1] + r, c[2] + r};
        AddToBounds(lo, worldMins, worldMaxs);
        AddToBounds(hi, worldMins, worldMaxs);
    }
}

void gjk_double_sphere_t::compute_local_bounds()
{
    ClearBounds(localMins, localMaxs);
    const int count = sphereCount < 2 ? 1 : 2;
    for (int i = 0; i < count; i++)
    {
        const float r = innerRadius[i] + sphereMargin;
        const float *c = centres[i];
        const float lo[3] = {c[0] - r, c[1] - r, c[2] - r};
        const float hi[3] = {c[0] + r, c[1] + r, c[2] + r};
        AddToBounds(lo, localMins, localMaxs);
        AddToBounds(hi, localMins, localMaxs);
    }
}

// --- Cylinder ----------------------------------------------------------------------------

namespace
{
// A direction in the cylinder's frame: its components along the placement's rows.
void ToCylinderFrame(const gjk_cylinder_t &c, const float d[3], float out[3])
{
    // The dot products undo the placement's rotation, provided its rows are perpendicular unit
    // vectors. Position is left out because d is a direction.
    for (int j = 0; j < 3; j++)
        out[j] = Math_DotVec3(d, c.placement.axes[j]);
}

// Gives the centres of the two flat ends in the shape's frame, the positive end first.
void CylinderEnds(const gjk_cylinder_t &c, float ends[2][3])
{
    float local[3] = {0.0f, 0.0f, 0.0f};
    local[c.axis] = c.halfHeight;
    TransformPoint(&c.placement, local, ends[0]);
    local[c.axis] = -c.halfHeight;
    TransformPoint(&c.placement, local, ends[1]);
}

void CylinderBounds(const gjk_cylinder_t &c, const phys_frame *t, float mins[3], float maxs[3])
{
    float ends[2][3];
    CylinderEnds(c, ends);
    ClearBounds(mins, maxs);
    for (float(&end)[3] : ends)
    {
        float p[3];
        if (t)
            TransformPoint(t, end, p);
        else
            Math_CopyVec3(end, p);
        AddToBounds(p, mins, maxs);
    }
    // Growing by the full radius on every axis is simple and never too small, but is loose along
    // the cylinder: half height 10 and radius 3 along z reach 13 instead of 10.
    for (int j = 0; j < 3; j++)
    {
        mins[j] -= c.radius;
        maxs[j] += c.radius;
    }
}
}  // namespace

// Splits the direction into a part across the axis, stretched to the rim, and a part along it,
// which picks the end.
void gjk_cylinder_t::support(const float d[3], float out[3]) const
{
    float local[3];
    ToCylinderFrame(*this, d, local);
    float radial[3] = {local[0], local[1], local[2]};
    radial[axis] = 0.0f;
    const float length = std::sqrt(Math_LengthSquaredVec3(radial));
    // For a direction practically along the axis the rim point is undefined, so the middle of the
    // end is used. This also avoids dividing by nearly zero.
    if (length > 0.001f)
        Math_ScaleVec3(radial, radius / length, radial);
    else
        radial[0] = radial[1] = radial[2] = 0.0f;
    radial[axis] = local[axis] > 0.0f ? halfHeight : -halfHeight;
    TransformPoint(&placement, radial, out);
}

void gjk_cylinder_t::centre(float out[3]) const { Math_CopyVec3(placement.position, out); }

// Offers a few points of the cylinder that face against the query direction: two along a side line
// or four on an end's rim. GatherPoints then keeps those near the contact plane.
bool gjk_cylinder_t::feature(phys_feature_query *query) const
{
    float n[3] = {0.0f, 0.0f, 0.0f};
    Math_NormalizeVec3(query->direction, n);
    float local[3];
    ToCylinderFrame(*this, n, local);
    float a[3] = {0.0f, 0.0f, 0.0f};
    a[axis] = 1.0f;
    // The size of the cosine between direction and axis: 0 is square to the axis, 1 is along it.
    const float s = std::fabs(local[axis]);
    float candidates[4][3];
    int count = 0;
    if (s < PHYS_CYLINDER_SIDE_COS)
    {
        float u[3] = {local[0], local[1], local[2]};
        u[axis] = 0.0f;
        const float length = std::sqrt(Math_LengthSquaredVec3(u));
        // The minus sign puts the line on the side facing against the direction. Its two ends let
        // a lying cylinder rest on a line instead of a single point.
        if (length > 0.0f)
            Math_ScaleVec3(u, -radius / length, u);
        u[axis] = halfHeight;
        Math_CopyVec3(u, candidates[count++]);
        u[axis] = -halfHeight;
        Math_CopyVec3(u, candidates[count++]);
    }
    else
    {
        float c[3] = {0.0f, 0.0f, 0.0f};
        // Likewise picks the end that faces against the direction.
        c[axis] = local[axis] > 0.0f ? -halfHeight : halfHeight;
        float A[3];
        float B[3];
        if (s < PHYS_CYLINDER_AXIAL_COS)
        {
            float radial[3] = {local[0], local[1], local[2]};
            radial[axis] = 0.0f;
            // A points along the tilt, so one rim point is the deepest of that end. B is
            // perpendicular to both A and the axis, which gives it unit length too.
            Math_NormalizeVec3(radial, A);
            Math_CrossVec3(A, a, B);
        }
        else
        {
            // Shifting the axis vector round gives two unit vectors across it: for the x axis, A
            // becomes y and B becomes z.
            const float permutedA[3] = {a[2], a[0], a[1]};
            const float permutedB[3] = {a[1], a[2], a[0]};
            Math_CopyVec3(permutedA, A);
            Math_CopyVec3(permutedB, B);
        }
        // Four rim points a quarter turn apart, in the order +A, +B, -A, -B.
        const float cosSin[4][2] = {{0.0f, 1.0f}, {1.0f, 0.0f}, {0.0f, -1.0f}, {-1.0f, 0.0f}};
        for (const float(&cs)[2] : cosSin)
        {
            for (int j = 0; j < 3; j++)
                candidates[count][j] = c[j] + radius * (cs[0] * B[j] + cs[1] * A[j]);
            count++;
        }
    }
    for (int i = 0; i < count; i++)
    {
        // Needs its own array because TransformPoint cannot work in place.
        float placed[3];
        TransformPoint(&placement, candidates[i], placed);
        Math_CopyVec3(placed, candidates[i]);
    }
    return GatherPoints(query, candidates, count);
}

void gjk_cylinder_t::world_bounds(const phys_frame *t, float mins[3], float maxs[3]) const
{
    auto *self = const_cast<gjk_cylinder_t *>(this);
    self->update_world_bounds(t);
    Copy2(worldMins, worldMaxs, mins, maxs);
}

void gjk_cylinder_t::update_world_bounds(const phys_frame *t) { CylinderBounds(*this, t, worldMins, worldMaxs); }

void gjk_cylinder_t::compute_local_bounds() { CylinderBounds(*this, nullptr, localMins, localMaxs); }

// --- Geometry list -----------------------------------------------------------------------

void gjk_geom_list_t::support(const float d[3], float out[3]) const
{
    // The first child answers for the list here and in the next two methods, while the bounds
    // below cover all children. An empty list gives the origin.
    if (firstChild)
        firstChild->support(d, out);
    else
        out[0] = out[1] = out[2] = 0.0f;
}

void gjk_geom_list_t::centre(float out[3]) const
{
    if (firstChild)
        firstChild->centre(out);
    else
        out[0] = out[1] = out[2] = 0.0f;
}

bool gjk_geom_list_t::feature(phys_feature_query *query) const
{
    // An empty list adds no vertices and reports success.
    return firstChild ? firstChild->feature(query) : true;
}

void gjk_geom_list_t::update_world_bounds(const phys_frame *t)
{
    ClearBounds(worldMins, worldMaxs);
    for (gjk_base_t *child = firstChild; child; child = child->next)
    {
        // The child's box must be brought up to date for the same frame before it is merged.
        child->update_world_bounds(t);
        // Adding both corners of a child's box is enough to enclose it. The child must not be
        // empty, as an inside-out box would stretch the result to the limits.
        AddToBounds(child->worldMins, worldMins, worldMaxs);
        AddToBounds(child->worldMaxs, worldMins, worldMaxs);
    }
}

// Merges the boxes the children already have without recomputing them. Phys_GeomListAdd does not
// update the list's bounds, so this has to be called after the last child is added.
void gjk_geom_list_t::compute_local_bounds()
{
    ClearBounds(localMins, localMaxs);
    for (gjk_base_t *child = firstChild; child; child = child->next)
    {
        AddToBounds(child->localMins, localMins, localMaxs);
        AddToBounds(child->localMaxs, localMins, localMaxs);
    }
}

// --- Construction and release ------------------------------------------------------------

gjk_aabb_t *Phys_CreateBoxGeom(const float centre[3], const float halfExtents[3], void *userData, int32_t surfaceType,
                               bool temporary)
{
    auto *box = NewShape<gjk_aabb_t>(PHYS_POOL_BOX, userData, surfaceType, temporary);
    if (!box)
        return nullptr;
    Math_CopyVec3(centre, box->boxCentre);
    Math_CopyVec3(halfExtents, box->halfExtents);
    // Must come after the fields are set, since the bounds are worked out from them. The other
    // creators keep the same order.
    box->compute_local_bounds();
    return box;
}

gjk_aabb_t *Phys_CreateBoxGeomFromBounds(const float mins[3], const float maxs[3], void *userData, int32_t surfaceType,
                                         bool temporary)
{
    float centre[3];
    float half[3];
    for (int j = 0; j < 3; j++)
    {
        // With mins -2 and maxs 6 on an axis, the centre is 2 and the half extent 4.
        centre[j] = (mins[j] + maxs[j]) * 0.5f;
        half[j] = (maxs[j] - mins[j]) * 0.5f;
    }
    return Phys_CreateBoxGeom(centre, half, userData, surfaceType, temporary);
}

gjk_brush_t *Phys_CreateBrushGeom(const float (*vertices)[3], int32_t vertexCount, void *userData, int32_t surfaceType,
                                  bool temporary)
{
    auto *brush = NewShape<gjk_brush_t>(PHYS_POOL_BRUSH, userData, surfaceType, temporary);
    if (!brush)
        return nullptr;
    // Only the pointer is stored, so the vertex array must outlive the shape. Releasing the shape
    // does not free it.
    brush->vertices = vertices;
    brush->vertexCount = vertexCount;
    brush->compute_local_bounds();
    return brush;
}

gjk_brush_t *Phys_CreateBrushGeomFromBrush(const ClipBrush *source, void *userData, int32_t surfaceType, bool temporary)
{
    if (!source)
        return nullptr;
    gjk_brush_t *brush = Phys_CreateBrushGeom(source->verts, source->numVerts, userData, surfaceType, temporary);
    // Records which brush the vertices came from. They remain the brush's own, so the brush has to
    // outlive the shape as well.
    if (brush)
        brush->sourceBrush = source;
    return brush;
}

gjk_partition_t *Phys_CreatePartitionGeom(const float (*vertices)[3], const uint16_t *indices, int32_t indexCount,
                                          void *userData, int32_t surfaceType, bool temporary)
{
    auto *partition = NewShape<gjk_partition_t>(PHYS_POOL_PARTITION, userData, surfaceType, temporary);
    if (!partition)
        return nullptr;
    // Both arrays are borrowed, and every index must lie within the vertex array, as nothing here
    // checks it.
    partition->vertices = vertices;
    partition->indices = indices;
    partition->indexCount = indexCount;
    partition->compute_local_bounds();
    return partition;
}

// Describes two spheres of different size as a point and a smaller sphere, both wrapped in a
// shared margin. Radii 3 and 5 give a margin of 3 and inner radii of 0 and 2.
gjk_double_sphere_t *Phys_CreateDoubleSphereGeom(const float a[3], const float b[3], float radiusA, float radiusB,
                                                 void *userData, int32_t surfaceType, bool temporary)
{
    auto *shape = NewShape<gjk_double_sphere_t>(PHYS_POOL_DOUBLE_SPHERE, userData, surfaceType, temporary);
    if (!shape)
        return nullptr;
    float d[3];
    Math_SubtractVec3(b, a, d);
    const float distSq = Math_DotVec3(d, d);
    const float dr = radiusB - radiusA;
    const bool bLarger = radiusB > radiusA;
    // True when neither sphere lies wholly within the other. It also guarantees a distance above
    // zero for the division below.
    if (dr * dr < distSq)
    {
        const float scale = dr / std::sqrt(distSq);
        // Finds the middle of the whole extent, not of the two centres. Centres at 0 and 10 with
        // radii 3 and 5 span -3 to 15, and the formula gives (0 + 10 + 2) / 2 = 6.
        for (int j = 0; j < 3; j++)
            shape->extentCentre[j] = (a[j] + b[j] + d[j] * scale) * 0.5f;
    }
    else
    {
        // One sphere contains the other, so the larger one alone sets the middle.
        Math_CopyVec3(bLarger ? b : a, shape->extentCentre);
    }
    const float smaller = bLarger ? radiusA : radiusB;
    const float larger = bLarger ? radiusB : radiusA;
    // The smaller sphere must go first, because support treats centres[0] as a point without an
    // inner radius.
    Math_CopyVec3(bLarger ? a : b, shape->centres[0]);
    Math_CopyVec3(bLarger ? b : a, shape->centres[1]);
    shape->sphereCount = 2;
    shape->sphereMargin = smaller;
    shape->innerRadius[0] = 0.0f;
    shape->innerRadius[1] = larger - smaller > 0.0f ? larger - smaller : 0.0f;
    shape->compute_local_bounds();
    return shape;
}

gjk_double_sphere_t *Phys_CreateSphereGeom(const float centre[3], float radius, void *userData, int32_t surfaceType,
                                           bool temporary)
{
    auto *shape = NewShape<gjk_double_sphere_t>(PHYS_POOL_DOUBLE_SPHERE, userData, surfaceType, temporary);
    if (!shape)
        return nullptr;
    // One sphere is a single centre, with its whole radius held in the margin. innerRadius is not
    // set here, so it has to be zero from construction, and the same goes for capsules.
    shape->sphereCount = 1;
    Math_CopyVec3(centre, shape->centres[0]);
    Math_CopyVec3(centre, shape->extentCentre);
    shape->sphereMargin = radius;
    shape->compute_local_bounds();
    return shape;
}

gjk_double_sphere_t *Phys_CreateCapsuleGeom(const float a[3], const float b[3], float radius, void *userData,
                                            int32_t surfaceType, bool temporary)
{
    auto *shape = NewShape<gjk_double_sphere_t>(PHYS_POOL_DOUBLE_SPHERE, userData, surfaceType, temporary);
    if (!shape)
        return nullptr;
    shape->sphereCount = 2;
    Math_CopyVec3(a, shape->centres[0]);
    Math_CopyVec3(b, shape->centres[1]);
    for (int j = 0; j < 3; j++)
        shape->extentCentre[j] = (a[j] + b[j]) * 0.5f;
    // Both ends have the same radius, so the inner shape is just the segment from a to b.
    shape->sphereMargin = radius;
    shape->compute_local_bounds();
    return shape;
}

// halfLength runs from the middle to a sphere's centre, so the capsule's full length is 2 *
// (halfLength + radius). axis must be 0, 1 or 2.
gjk_double_sphere_t *Phys_CreateAxisCapsuleGeom(const float middle[3], float radius, float halfLength, int32_t axis,
                                                void *userData, int32_t surfaceType, bool temporary)
{
    float a[3];
    float b[3];
    Math_CopyVec3(middle, a);
    Math_CopyVec3(middle, b);
    a[axis] += halfLength;
    b[axis] -= halfLength;
    return Phys_CreateCapsuleGeom(a, b, radius, userData, surfaceType, temporary);
}

gjk_cylinder_t *Phys_CreateCylinderGeom(int32_t axis, float halfHeight, float radius, const phys_frame *placement,
                                        void *userData, int32_t surfaceType, bool temporary)
{
    auto *cylinder = NewShape<gjk_cylinder_t>(PHYS_POOL_CYLINDER, userData, surfaceType, temporary);
    if (!cylinder)
        return nullptr;
    cylinder->axis = axis;
    cylinder->halfHeight = halfHeight;
    cylinder->radius = radius;
    // The frame is copied, so it need not outlive the call, but it must not be null. axis is used
    // as an array index and must be 0 to 2.
    cylinder->placement = *placement;
    cylinder->compute_local_bounds();
    return cylinder;
}

// The first row of rotation becomes the cylinder's long axis. radius and halfHeight come in the
// opposite order to Phys_CreateCylinderGeom, which is easy to mix up as both are floats.
gjk_cylinder_t *Phys_CreateCylinderGeomFromAxes(const float rotation[3][3], const float position[3], float radius,
                                                float halfHeight, void *userData, int32_t surfaceType, bool temporary)
{
    phys_frame placement;
    for (int k = 0; k < 3; k++)
        Math_CopyVec3(rotation[k], placement.axes[k]);
    Math_CopyVec3(position, placement.position);
    return Phys_CreateCylinderGeom(0, halfHeight, radius, &placement, userData, surfaceType, temporary);
}

gjk_geom_list_t *Phys_CreateGeomList(void *userData, int32_t surfaceType, bool temporary)
{
    return NewShape<gjk_geom_list_t>(PHYS_POOL_GEOM_LIST, userData, surfaceType, temporary);
}

// Puts the shape at the front and returns the former first child. The link is stored in the shape
// itself, so a shape can be in just one list at a time.
gjk_base_t *Phys_GeomListAdd(gjk_geom_list_t *list, gjk_base_t *shape)
{
    gjk_base_t *previous = list->firstChild;
    // A shape a full pool could not make never enters a list.
    if (!shape)
        return previous;
    shape->next = previous;
    list->firstChild = shape;
    return previous;
}

int32_t Phys_GeomListCount(const gjk_geom_list_t *list)
{
    int32_t count = 0;
    for (const gjk_base_t *child = list->firstChild; child; child = child->next)
        count++;
    return count;
}

// Returns a shape to the pool it came from, chosen by its type, so this switch must match the
// kinds used by the creators. Null and scratch shapes are ignored.
void Phys_ReleaseGeom(gjk_base_t *shape)
{
    if (!shape || shape->temporary)
        return;
    switch (shape->shape_type())
    {
    case GJK_SHAPE_BOX:
        PhysPool_Free(Phys_GetPool(PHYS_POOL_BOX), shape);
        break;
    case GJK_SHAPE_BRUSH:
        PhysPool_Free(Phys_GetPool(PHYS_POOL_BRUSH), shape);
        break;
    case GJK_SHAPE_PARTITION:
        PhysPool_Free(Phys_GetPool(PHYS_POOL_PARTITION), shape);
        break;
    case GJK_SHAPE_DOUBLE_SPHERE:
        PhysPool_Free(Phys_GetPool(PHYS_POOL_DOUBLE_SPHERE), shape);
        break;
    case GJK_SHAPE_CYLINDER:
        PhysPool_Free(Phys_GetPool(PHYS_POOL_CYLINDER), shape);
        break;
    case GJK_SHAPE_GEOM_LIST:
        // A list also owns its children, and a list inside a list comes back here through
        // Phys_ReleaseGeom.
        Phys_ReleaseGeomList(static_cast<gjk_geom_list_t *>(shape));
        break;
    default:
        break;
    }
}

// Frees every child and then the list. A temporary list returns before the walk, so its children
// are left as they are.
void Phys_ReleaseGeomList(gjk_geom_list_t *list)
{
    if (!list || list->temporary)
        return;
    for (gjk_base_t *child = list->firstChild; child;)
    {
        // next lies inside the child's memory, which no longer belongs to it after the release, so
        // it must be read first.
        gjk_base_t *following = child->next;
        Phys_ReleaseGeom(child);
        child = following;
    }
    list->firstChild = nullptr;
    PhysPool_Free(Phys_GetPool(PHYS_POOL_GEOM_LIST), list);
}
