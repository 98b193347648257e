// Contact features: the shapes' vertex lists near a contact, their tighter
// filter onto one face plane, their projection on the contact plane with a
// convex hull, and the intersection of two hulls, all in a collide job's
// local buffer.
#include "physics/phys_local.h"

#include <cmath>

namespace
{
// 0.0034 squared. Edges and cross products no longer than that are treated as having no usable
// direction.
constexpr float PHYS_FEATURE_SHORT_SQ = 1.156e-5f;
// Squared cosine of 70 degrees: a face normal further than that from the query direction is not
// considered.
constexpr float PHYS_FEATURE_COS70_SQ = 0.11697778f;
constexpr float PHYS_FEATURE_BEHIND_SQ = 0.001156f;  // 0.034 squared
constexpr float PHYS_FEATURE_SLACK = 6.853876e-6f;
constexpr float PHYS_HULL_EDGE_SQ = 0.1156f;  // 0.34 squared
// Squared sine of one degree, the smallest turn at which a hull point is kept.
constexpr float PHYS_HULL_TURN_SQ = 0.0003045865f;
constexpr float PHYS_POLYGON_PARALLEL = 0.0001f;

// Positive when b lies counter-clockwise from a. The hull winding and the inside tests of the
// clipping both rely on this sign.
float Feature_Cross2(float ax, float ay, float bx, float by) { return ax * by - ay * bx; }

// The normal need not have unit length, provided the distance has already been divided by its
// squared length, as the callers do.
void Feature_ToPlane(float out[3], const float v[3], const float normal[3], float distance)
{
    for (int k = 0; k < 3; k++)
        out[k] = v[k] - distance * normal[k];
}

// Whether the hull keeps its last point b between a and the coming point c.
bool Feature_KeepTurn(const phys_feature_vertex *a, const phys_feature_vertex *b, const phys_feature_vertex *c)
{
    float e1x = b->x - a->x, e1y = b->y - a->y;
    float e2x = c->x - b->x, e2y = c->y - b->y;
    float cross = Feature_Cross2(e1x, e1y, e2x, e2y);
    float l1 = e1x * e1x + e1y * e1y;
    float l2 = e2x * e2x + e2y * e2y;
    // A point survives only on a counter-clockwise turn of more than a degree with both edges
    // longer than 0.34. From (0, 0) over (1, 0), going on to (1, 1) keeps the middle point, while
    // (2, 0) gives a cross product of 0 and drops it.
    return cross > 0.0f && l1 > PHYS_HULL_EDGE_SQ && l2 > PHYS_HULL_EDGE_SQ &&
           cross * cross > PHYS_HULL_TURN_SQ * l1 * l2;
}

// Only x and y are filled; the other fields, including the 3D position, stay zero. Returns null
// when the arena has no room.
phys_feature_vertex *Feature_NewPoint(phys_arena *arena, float x, float y)
{
    auto *vertex = static_cast<phys_feature_vertex *>(phys_arena_alloc(arena, sizeof(phys_feature_vertex), 4));
    if (vertex)
    {
        *vertex = {};
        vertex->x = x;
        vertex->y = y;
    }
    return vertex;
}
}  // namespace

phys_feature_vertex *phys_feature_alloc(phys_feature_query *query, int32_t count)
{
    auto *vertices = static_cast<phys_feature_vertex *>(
        phys_arena_alloc(query->arena, static_cast<uint32_t>(count) * sizeof(phys_feature_vertex), 4));
    query->vertices = vertices;
    // A failed allocation leaves a count of 0, so later stages see an empty list instead of a null
    // array with a size.
    query->vertex_count = vertices ? count : 0;
    return vertices;
}

// Stores the position relative to the query point, and as alignment the squared sine of its angle
// to the direction, which need not be a unit vector. For direction (0, 0, 1) and offset (3, 0, 4)
// this is 1 - 16 / 25 = 0.36. A zero offset or direction counts as perpendicular, with 1.
void phys_feature_set_vertex(const phys_feature_query *query, phys_feature_vertex *vertex, const float position[3])
{
    Math_SubtractVec3(position, query->point, vertex->position);
    vertex->length_sq = Math_LengthSquaredVec3(vertex->position);
    float along = Math_DotVec3(vertex->position, query->direction);
    float dd = Math_LengthSquaredVec3(query->direction);
    vertex->alignment = vertex->length_sq > 0.0f && dd > 0.0f ? 1.0f - along * along / (vertex->length_sq * dd) : 1.0f;
    vertex->x = 0.0f;
    vertex->y = 0.0f;
}

// Orders by x and then y, which the hull construction depends on.
void phys_point_sort(phys_feature_vertex **items, int32_t count)
{
    phys_stable_sort(items, count, [](const phys_feature_vertex *a, const phys_feature_vertex *b) {
        return a->x < b->x || (a->x == b->x && a->y < b->y);
    });
}

// Largest first, which lets the loops in phys_feature_refine stop at the first vertex below the
// bound.
void phys_alignment_sort(phys_feature_vertex **items, int32_t count)
{
    phys_stable_sort(items, count, [](const phys_feature_vertex *a, const phys_feature_vertex *b) {
        return a->alignment > b->alignment;
    });
}

// Chooses the face plane through the query point that best faces the direction, drops vertices too
// far from it and flattens the rest onto it. Positions are relative on entry and absolute on
// return, so it must run only once on a set of vertices.
void phys_feature_refine(phys_feature_query *query)
{
    int32_t n = query->vertex_count;
    if (n <= 0)
        return;
    query->pointers = static_cast<phys_feature_vertex **>(
        phys_arena_alloc(query->arena, static_cast<uint32_t>(n) * sizeof(phys_feature_vertex *), 4));
    if (!query->pointers)
    {
        query->vertex_count = 0;
        return;
    }
    for (int32_t i = 0; i < n; i++)
        query->pointers[i] = &query->vertices[i];
    const float *dir = query->direction;
    // Two vertices form an edge, not a face. Its normal is the direction with the part along the
    // edge removed, and both vertices are kept. If the edge is too short or nearly parallel to the
    // direction, the direction itself remains the normal.
    if (n == 2)
    {
        float e[3];
        Math_SubtractVec3(query->vertices[1].position, query->vertices[0].position, e);
        Math_CopyVec3(dir, query->normal);
        float ee = Math_LengthSquaredVec3(e);
        if (ee > PHYS_FEATURE_SHORT_SQ)
        {
            float across[3];
            Feature_ToPlane(across, dir, e, Math_DotVec3(dir, e) / ee);
            if (Math_LengthSquaredVec3(across) > PHYS_FEATURE_SHORT_SQ)
                Math_CopyVec3(across, query->normal);
        }
        for (int32_t i = 0; i < 2; i++)
            Math_AddVec3(query->vertices[i].position, query->point, query->vertices[i].position);
        return;
    }
    phys_alignment_sort(query->pointers, n);
    float best = PHYS_FEATURE_COS70_SQ;
    Math_CopyVec3(dir, query->normal);
    float dd = Math_LengthSquaredVec3(dir);
    for (int32_t i = query->first_index; i < n; i++)
    {
        const phys_feature_vertex *a = query->pointers[i];
        // A vertex lying in a plane has an alignment no smaller than that plane's squared cosine
        // to the direction. Below best it cannot belong to a better plane, and neither can the
        // ones sorted after it.
        if (a->alignment < best)
            break;
        for (int32_t j = i + 1; j < n; j++)
        {
            const phys_feature_vertex *b = query->pointers[j];
            if (b->alignment < best)
                break;
            float D[3];
            // Normal of the plane through the query point and both vertices. It is turned to the
            // direction's side, so that a negative distance below means behind the face.
            Math_CrossVec3(a->position, b->position, D);
            float DD = Math_LengthSquaredVec3(D);
            if (!(DD > PHYS_FEATURE_SHORT_SQ))
                continue;
            float along = Math_DotVec3(dir, D);
            if (along < 0.0f)
            {
                Math_ScaleVec3(D, -1.0f, D);
                along = -along;
            }
            // Squared cosine between the candidate normal and the direction; 1 means the face
            // looks straight along it.
            float I = along * along / (DD * (dd > 0.0f ? dd : 1.0f));
            if (!(I > best))
                continue;
            bool clear = true;
            for (int32_t k = 0; k < n && clear; k++)
            {
                const phys_feature_vertex *c = query->pointers[k];
                if (c->alignment < I)
                    continue;
                float e = Math_DotVec3(c->position, D);
                float eSq = e * e / DD;
                // A vertex more than 0.034 behind the plane rules the face out, unless it is far
                // enough away for that depth to be a negligible angle. At length 20 the allowance
                // is 400 * 6.85e-6 = 0.00274 squared, about 0.052.
                if (e < 0.0f && eSq > PHYS_FEATURE_BEHIND_SQ && !(c->length_sq * PHYS_FEATURE_SLACK >= eSq))
                    clear = false;
            }
            if (clear)
            {
                best = I;
                Math_ScaleVec3(D, 1.0f / std::sqrt(DD), query->normal);
            }
        }
    }
    // The normal may still be the raw direction, so its squared length is divided out, and a zero
    // normal is handled by keeping the vertices unflattened.
    float nn = Math_LengthSquaredVec3(query->normal);
    int32_t kept = 0;
    for (int32_t i = 0; i < n; i++)
    {
        phys_feature_vertex *vertex = &query->vertices[i];
        float e = nn > 0.0f ? Math_DotVec3(vertex->position, query->normal) : 0.0f;
        float eSq = nn > 0.0f ? e * e / nn : 0.0f;
        // Vertices stay if they are within the radius of the plane or within an angular tolerance
        // that grows with their distance from the query point.
        if (!(eSq <= query->radius * query->radius || vertex->length_sq * query->tolerance >= eSq))
            continue;
        phys_feature_vertex moved = *vertex;
        if (nn > 0.0f)
            Feature_ToPlane(moved.position, vertex->position, query->normal, e / nn);
        Math_AddVec3(moved.position, query->point, moved.position);
        // Compacts the array in place. The write index never passes the read index, so no vertex
        // is overwritten before it has been read.
        query->vertices[kept++] = moved;
    }
    query->vertex_count = kept;
    // Sorting and compaction have made the old pointers stale, so the kept ones are rebuilt in
    // array order.
    for (int32_t i = 0; i < kept; i++)
        query->pointers[i] = &query->vertices[i];
}

// The second basis row supplies x and the first supplies y; swapping them would mirror the
// outline. Two queries must use the same basis before phys_polygon_intersect can compare their
// hulls.
bool phys_feature_project(phys_feature_query *query, const float basis[3][3])
{
    for (int32_t i = 0; i < query->vertex_count; i++)
    {
        phys_feature_vertex *vertex = &query->vertices[i];
        vertex->x = Math_DotVec3(vertex->position, basis[1]);
        vertex->y = Math_DotVec3(vertex->position, basis[0]);
    }
    return phys_feature_hull(query);
}

// Builds a counter-clockwise hull from two passes over the sorted points, leaving out short edges
// and slight turns, so it can lie a little inside the exact hull. Returns false, with a hull count
// of 0, only for an empty list or a failed allocation.
bool phys_feature_hull(phys_feature_query *query)
{
    int32_t n = query->vertex_count;
    query->hull_count = 0;
    if (n <= 0)
        return false;
    auto **sorted = static_cast<phys_feature_vertex **>(
        phys_arena_alloc(query->arena, static_cast<uint32_t>(n) * sizeof(phys_feature_vertex *), 4));
    // The forward pass adds at most n pointers and the return pass n - 1, so this covers both
    // before the closing point is removed.
    query->hull = static_cast<phys_feature_vertex **>(
        phys_arena_alloc(query->arena, static_cast<uint32_t>(2 * n + 1) * sizeof(phys_feature_vertex *), 4));
    if (!sorted || !query->hull)
        return false;
    for (int32_t i = 0; i < n; i++)
        sorted[i] = &query->vertices[i];
    phys_point_sort(sorted, n);
    phys_feature_vertex **hull = query->hull;
    int32_t count = 0;
    for (int32_t i = 0; i < n; i++)
    {
        while (count >= 2 && !Feature_KeepTurn(hull[count - 2], hull[count - 1], sorted[i]))
            count--;
        hull[count++] = sorted[i];
    }
    int32_t lower = count;
    for (int32_t i = n - 2; i >= 0; i--)
    {
        // The bound keeps the return pass from removing points that belong to the finished first
        // chain.
        while (count > lower && !Feature_KeepTurn(hull[count - 2], hull[count - 1], sorted[i]))
            count--;
        hull[count++] = sorted[i];
    }
    if (count > 1)
        count--;  // the first point closes the chain
    // Two points closer than 0.34 are treated as a single contact point, in line with the edge
    // limit used for longer chains.
    if (count == 2)
    {
        float dx = hull[1]->x - hull[0]->x;
        float dy = hull[1]->y - hull[0]->y;
        if (dx * dx + dy * dy <= PHYS_HULL_EDGE_SQ)
            count = 1;
    }
    query->hull_count = count;
    return true;
}

// Narrows the range t0 to t1 of the segment against each edge of a counter-clockwise polygon. For
// the unit square and a segment from (-1, 0.5) to (3, 0.5), the range becomes 0.25 to 0.5 and the
// ends (0, 0.5) and (1, 0.5). The caller must already have allocated context->polygon. Returns 2
// or 0, never 1.
int32_t phys_segment_clip(phys_collide_context *context, phys_feature_vertex *const *polygon, int32_t count,
                          const phys_feature_vertex *a, const phys_feature_vertex *b)
{
    float t0 = 0.0f, t1 = 1.0f;
    float dx = b->x - a->x, dy = b->y - a->y;
    for (int32_t i = 0; i < count; i++)
    {
        const phys_feature_vertex *p = polygon[i];
        const phys_feature_vertex *q = polygon[(i + 1) % count];
        float ex = q->x - p->x, ey = q->y - p->y;
        // Inside is to the left of the edge: cross(e, point - p) >= 0.
        float start = Feature_Cross2(ex, ey, a->x - p->x, a->y - p->y);
        float rate = Feature_Cross2(ex, ey, dx, dy);
        float scale = std::sqrt((ex * ex + ey * ey) * (dx * dx + dy * dy));
        // A nearly parallel segment has no reliable crossing, so only the side its start lies on
        // decides.
        if (std::fabs(rate) <= PHYS_POLYGON_PARALLEL * scale)
        {
            if (start < 0.0f)
                return 0;
            continue;
        }
        float t = -start / rate;
        // A positive rate means the segment is entering through this edge and moves the start; a
        // negative one moves the end.
        if (rate > 0.0f)
            t0 = t > t0 ? t : t0;
        else
            t1 = t < t1 ? t : t1;
        // Equal bounds pass, so touching a corner yields two points at the same place.
        if (t0 > t1)
            return 0;
    }
    phys_feature_vertex *p0 = Feature_NewPoint(&context->local, a->x + t0 * dx, a->y + t0 * dy);
    phys_feature_vertex *p1 = Feature_NewPoint(&context->local, a->x + t1 * dx, a->y + t1 * dy);
    if (!p0 || !p1)
        return 0;
    context->polygon[0] = p0;
    context->polygon[1] = p1;
    return 2;
}

namespace
{
// Whether the edges a0-a1 and b0-b1 cross (touching counts), and where.
bool Polygon_EdgesCross(const phys_feature_vertex *a0, const phys_feature_vertex *a1, const phys_feature_vertex *b0,
                        const phys_feature_vertex *b1, float *x, float *y)
{
    const float ax = a1->x - a0->x, ay = a1->y - a0->y;
    const float bx = b1->x - b0->x, by = b1->y - b0->y;
    const float denominator = Feature_Cross2(ax, ay, bx, by);
    // Only exactly parallel edges are rejected here; x and y are written only when the result is
    // true.
    if (denominator == 0.0f)
        return false;
    // Solves a0 + t * a = b0 + u * b by crossing both sides with b for t and with a for u. Both
    // must lie in 0 to 1.
    const float t = Feature_Cross2(b0->x - a0->x, b0->y - a0->y, bx, by) / denominator;
    const float u = Feature_Cross2(b0->x - a0->x, b0->y - a0->y, ax, ay) / denominator;
    if (t < 0.0f || t > 1.0f || u < 0.0f || u > 1.0f)
        return false;
    *x = a0->x + t * ax;
    *y = a0->y + t * ay;
    return true;
}
}  // namespace

// The record is both input and output: it names the edge of each polygon to start from, and on a
// hit receives the edges that cross and the point. Edge i runs from vertex i to the next, wrapping
// at the end. Polygons with fewer than two vertices and indices out of range return false.
bool phys_polygon_crossing(phys_collide_context *, phys_polygon_crossing_record *record,
                           const phys_contact_polygon &first, const phys_contact_polygon &second)
{
    const int32_t na = first.count;
    const int32_t nb = second.count;
    if (na < 2 || nb < 2 || record->first < 0 || record->first >= na || record->second < 0 || record->second >= nb)
        return false;
    const phys_feature_vertex *a0 = first.vertices[record->first];
    const phys_feature_vertex *a1 = first.vertices[(record->first + 1) % na];
    const phys_feature_vertex *b0 = second.vertices[record->second];
    const phys_feature_vertex *b1 = second.vertices[(record->second + 1) % nb];
    const float ax = a1->x - a0->x, ay = a1->y - a0->y;
    const float bx = b1->x - b0->x, by = b1->y - b0->y;
    const float scale = std::sqrt((ax * ax + ay * ay) * (bx * bx + by * by));
    // Nearly parallel starting edges are not searched any further: the start of the first edge is
    // taken as the point and the edge indices stay as given.
    if (std::fabs(Feature_Cross2(ax, ay, bx, by)) <= PHYS_POLYGON_PARALLEL * scale)
    {
        record->x = a0->x;
        record->y = a0->y;
        return true;
    }
    // Each edge of the first chain from the record's against the whole
    // second chain from the record's; failing once the first chain has
    // wrapped round.
    for (int32_t i = 0; i < na; i++)
    {
        const int32_t p = (record->first + i) % na;
        for (int32_t j = 0; j < nb; j++)
        {
            const int32_t q = (record->second + j) % nb;
            float x, y;
            if (Polygon_EdgesCross(first.vertices[p], first.vertices[(p + 1) % na], second.vertices[q],
                                   second.vertices[(q + 1) % nb], &x, &y))
            {
                record->x = x;
                record->y = y;
                record->first = p;
                record->second = q;
                return true;
            }
        }
    }
    return false;
}

// Needs the hulls of both queries. Every intermediate point comes from the job's local arena.
void phys_polygon_intersect(phys_collide_context *context)
{
    phys_feature_query *qa = &context->features[0];
    phys_feature_query *qb = &context->features[1];
    int32_t na = qa->hull_count;
    int32_t nb = qb->hull_count;
    // Set first, so that each early return leaves an empty polygon.
    context->polygon_count = 0;
    // Cutting a convex polygon by one edge adds at most one vertex, so na + nb is enough and 4 are
    // spare.
    int32_t capacity = na + nb + 4;
    context->polygon = static_cast<phys_feature_vertex **>(
        phys_arena_alloc(&context->local, static_cast<uint32_t>(capacity) * sizeof(phys_feature_vertex *), 4));
    auto **work = static_cast<phys_feature_vertex **>(
        phys_arena_alloc(&context->local, static_cast<uint32_t>(capacity) * sizeof(phys_feature_vertex *), 4));
    if (!context->polygon || !work)
        return;
    // A two-point hull encloses no area, so it is clipped as a segment against the other hull
    // instead.
    if (na == 2)
    {
        context->polygon_count = phys_segment_clip(context, qb->hull, nb, qa->hull[0], qa->hull[1]);
        return;
    }
    if (nb == 2)
    {
        context->polygon_count = phys_segment_clip(context, qa->hull, na, qb->hull[0], qb->hull[1]);
        return;
    }
    // The first hull clipped by each edge of the second in turn.
    int32_t count = na;
    for (int32_t i = 0; i < na; i++)
        context->polygon[i] = qa->hull[i];
    for (int32_t e = 0; e < nb && count > 0; e++)
    {
        const phys_feature_vertex *p = qb->hull[e];
        const phys_feature_vertex *q = qb->hull[(e + 1) % nb];
        float ex = q->x - p->x, ey = q->y - p->y;
        int32_t out = 0;
        for (int32_t i = 0; i < count && out < capacity; i++)
        {
            phys_feature_vertex *c = context->polygon[i];
            phys_feature_vertex *d = context->polygon[(i + 1) % count];
            float sc = Feature_Cross2(ex, ey, c->x - p->x, c->y - p->y);
            float sd = Feature_Cross2(ex, ey, d->x - p->x, d->y - p->y);
            // The >= keeps vertices lying exactly on the edge, so outlines that merely touch still
            // give points.
            if (sc >= 0.0f)
                work[out++] = c;
            // The crossing is added right after c, which preserves the winding. The signs differ,
            // so sc - sd cannot be zero: sc = 3 and sd = -1 put the point at t = 0.75.
            if ((sc >= 0.0f) != (sd >= 0.0f) && out < capacity)
            {
                float t = sc / (sc - sd);
                phys_feature_vertex *x =
                    Feature_NewPoint(&context->local, c->x + t * (d->x - c->x), c->y + t * (d->y - c->y));
                // When the arena runs out, the count is still 0, so the half-clipped polygon is
                // not used.
                if (!x)
                    return;
                work[out++] = x;
            }
        }
        count = out;
        // The result is copied back only now, because the loop above was still reading the old
        // vertices, including the first one for the closing edge.
        for (int32_t i = 0; i < count; i++)
            context->polygon[i] = work[i];
    }
    context->polygon_count = count;
}
