// Contact manifolds: up to five contact points of two touching shapes, from
// the intersection of their features in the contact plane, with the surface
// factors of the pair and warm starts matched against the previous substep.
#include "physics/phys_local.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

namespace
{
// Each closest point is shifted this far along the normal, so points that coincide give a gap of
// -0.68.
constexpr float PHYS_CONTACT_OFFSET = 0.34f;
constexpr float PHYS_CONTACT_DEEP = -10.2f;
constexpr float PHYS_CONTACT_RADIUS = 1.7f;
constexpr float PHYS_CONTACT_RADIUS_GROWTH = 5.1f;
constexpr float PHYS_CONTACT_ANGLE = 0.03015369f;  // sin^2 10 degrees
// Added in full at a gap of -10.2: 0.030 + 0.470 is 0.5, the sin^2 of 45 degrees.
constexpr float PHYS_CONTACT_ANGLE_GROWTH = 0.4698463f;
constexpr float PHYS_REFINE_RADIUS_GROWTH = 1.7f;
constexpr float PHYS_REFINE_ANGLE = 6.853876e-6f;  // sin^2 0.15 degrees
constexpr float PHYS_REFINE_ANGLE_GROWTH = 0.0075892694f;
constexpr float PHYS_CONTACT_CLOSING = -0.17f;
constexpr int32_t PHYS_MANIFOLD_MAX_POINTS = 5;
constexpr int32_t PHYS_WARM_NEW = -1;  // a stamp the solver never reaches

float Manifold_Clamp01(float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }

void Manifold_Rotate(const phys_frame *frame, const float v[3], float out[3])
{
    // The copy lets out be the same array as v; phys_build_manifold rotates normals and vertices
    // in place.
    float c[3] = {v[0], v[1], v[2]};
    for (int j = 0; j < 3; j++)
        out[j] = c[0] * frame->axes[0][j] + c[1] * frame->axes[1][j] + c[2] * frame->axes[2][j];
}

void Manifold_Place(const phys_frame *frame, const float v[3], float out[3])
{
    Manifold_Rotate(frame, v, out);
    Math_AddVec3(out, frame->position, out);
}

void Manifold_Unplace(const phys_frame *frame, const float v[3], float out[3])
{
    float d[3];
    Math_SubtractVec3(v, frame->position, d);
    for (int k = 0; k < 3; k++)
        out[k] = Math_DotVec3(d, frame->axes[k]);
}

// A point of the first shape's frame in its body's frame.
void Manifold_ToFirstBody(const bp_geom_inst *geom, const float p[3], float out[3])
{
    if (geom->local)
        Manifold_Place(geom->local, p, out);
    else
        Math_CopyVec3(p, out);
}

// Where the line through p along n meets the plane through q with normal m.
void Manifold_LinePlane(const float p[3], const float n[3], const float q[3], const float m[3], float out[3])
{
    float d[3];
    Math_SubtractVec3(q, p, d);
    float along = Math_DotVec3(n, m);
    // The sign of m cancels out, so a normal facing either way gives the same hit. With p (1,0,0),
    // n (0,0,1), q (0,0,2) and m (0.6,0,0.8), lambda is 1.0 / 0.8 = 1.25. A line almost parallel
    // to the plane has no usable crossing, so its point level with q is taken.
    float lambda = std::fabs(along) > 1e-6f ? Math_DotVec3(d, m) / along : Math_DotVec3(d, n);
    for (int k = 0; k < 3; k++)
        out[k] = p[k] + lambda * n[k];
}

// Twice the area of the triangle formed with the two neighbours, which the polygon loses without
// this vertex. A corner of a unit square weighs 1.
float Manifold_Weight(phys_feature_vertex *const *poly, int32_t count, int32_t i)
{
    const phys_feature_vertex *a = poly[(i + count - 1) % count];
    const phys_feature_vertex *b = poly[i];
    const phys_feature_vertex *c = poly[(i + 1) % count];
    return std::fabs((b->x - a->x) * (c->y - a->y) - (b->y - a->y) * (c->x - a->x));
}

// Drops the vertices of least area, never the deepest, down to five.
void Manifold_Reduce(phys_collide_context *context, const float n[3], const float na[3], const float nb[3])
{
    phys_feature_vertex **poly = context->polygon;
    int32_t count = context->polygon_count;
    if (count <= PHYS_MANIFOLD_MAX_POINTS)
        return;
    // The gap between the two face planes, measured along n, changes linearly across the contact
    // plane, and g is its gradient. The constant part does not affect which vertex is deepest. A
    // plane parallel to n counts as flat.
    float g[3];
    float da = Math_DotVec3(n, na);
    float db = Math_DotVec3(n, nb);
    for (int k = 0; k < 3; k++)
        g[k] = (db != 0.0f ? nb[k] / db : 0.0f) - (da != 0.0f ? na[k] / da : 0.0f);
    // Polygon x runs along basis[1] and y along basis[0], the same pairing that rebuilds the
    // points in phys_build_manifold.
    float gx = Math_DotVec3(g, context->basis[1]);
    float gy = Math_DotVec3(g, context->basis[0]);
    phys_feature_vertex *deepest = poly[0];
    for (int32_t i = 1; i < count; i++)
    {
        if (gx * poly[i]->x + gy * poly[i]->y < gx * deepest->x + gy * deepest->y)
            deepest = poly[i];
    }
    float weights[2 * PHYS_FEATURE_BUFFER / sizeof(phys_feature_vertex)];
    int32_t limit = static_cast<int32_t>(sizeof(weights) / sizeof(weights[0]));
    if (count > limit)
        count = limit;
    for (int32_t i = 0; i < count; i++)
        weights[i] = Manifold_Weight(poly, count, i);
    while (count > PHYS_MANIFOLD_MAX_POINTS)
    {
        int32_t drop = -1;
        for (int32_t i = 0; i < count; i++)
        {
            if (poly[i] != deepest && (drop < 0 || weights[i] < weights[drop]))
                drop = i;
        }
        for (int32_t i = drop; i + 1 < count; i++)
        {
            poly[i] = poly[i + 1];
            weights[i] = weights[i + 1];
        }
        count--;
        // Only the two neighbours of the dropped vertex have new triangles, so only they are
        // weighed again. Dropping index 5 of six leaves five, with before 4 and after 0 by
        // wraparound.
        int32_t before = (drop + count - 1) % count;
        int32_t after = drop % count;
        weights[before] = Manifold_Weight(poly, count, before);
        weights[after] = Manifold_Weight(poly, count, after);
    }
    context->polygon_count = count;
}

// The normal of a polygon contact: the plane of a face feature rather than
// the GJK direction.  The distance loop stops once the distance is within its
// relative tolerance, which leaves the direction between two flat faces off by
// up to a few hundredths of a radian; stacked boxes then push each other
// sideways a little each step until the stack falls.  Of two faces the one
// nearer the GJK direction is taken; an edge keeps the GJK direction.
void Manifold_FaceNormal(const phys_feature_query *qa, const phys_feature_query *qb, const float n[3], float out[3])
{
    // Starting at zero means only a face turned toward n can win. Without one, out is not written,
    // so the caller must fill it with n first.
    float best = 0.0f;
    for (const phys_feature_query *q : {qa, qb})
    {
        if (q->vertex_count <= 2)
            continue;
        float face[3];
        Math_ScaleVec3(q->normal, q == qa ? 1.0f : -1.0f, face);
        float length = Math_LengthVec3(face);
        if (!(length > 0.0f))
            continue;
        float along = Math_DotVec3(face, n) / length;
        if (along > best)
        {
            best = along;
            Math_ScaleVec3(face, 1.0f / length, out);
        }
    }
}

// One block holds the header, both point arrays and the warm starts. Only the header is cleared:
// the caller writes the points and Manifold_Match the warm starts. Returns null when the slice has
// no room.
phys_contact_manifold *Manifold_Alloc(phys_collide_context *context, int32_t count)
{
    uint32_t size = sizeof(phys_contact_manifold) + 2 * count * sizeof(float[3]) + count * sizeof(phys_contact_warm);
    auto *bytes = static_cast<uint8_t *>(phys_arena_alloc(&context->slice, size, 16));
    if (!bytes)
        return nullptr;
    auto *manifold = reinterpret_cast<phys_contact_manifold *>(bytes);
    std::memset(manifold, 0, sizeof(*manifold));
    manifold->point_count = count;
    bytes += sizeof(phys_contact_manifold);
    manifold->points_a = reinterpret_cast<float(*)[3]>(bytes);
    bytes += count * sizeof(float[3]);
    manifold->points_b = reinterpret_cast<float(*)[3]>(bytes);
    bytes += count * sizeof(float[3]);
    manifold->warm = reinterpret_cast<phys_contact_warm *>(bytes);
    return manifold;
}

// Copies the warm starts of the nearest points of the previous substep.
void Manifold_Match(phys_contact_manifold *manifold, const bp_candidate_pair *pair)
{
    // Manifold_Alloc leaves this memory uncleared, and the early returns below need valid defaults
    // in it.
    for (int32_t i = 0; i < manifold->point_count; i++)
    {
        for (phys_row_cache &cache : manifold->warm[i].caches)
            cache = {PHYS_WARM_NEW, 0.0f};
    }
    phys_body_pair *bodies = phys_world_find_pair(pair->first->owner, pair->second->owner);
    manifold->matched_pair = bodies;
    if (!bodies)
        return;
    // The pair is found in either order of bodies, but its record keeps one. The manifold is
    // turned to that order before matching, or points of different bodies would be compared.
    if (bodies->body_a != pair->first->owner)
    {
        Math_ScaleVec3(manifold->normal, -1.0f, manifold->normal);
        float(*swap)[3] = manifold->points_a;
        manifold->points_a = manifold->points_b;
        manifold->points_b = swap;
    }
    if (!bodies->manifolds_previous)
        return;
    for (int32_t i = 0; i < manifold->point_count; i++)
    {
        const phys_contact_warm *best = nullptr;
        float bestScore = 0.0f;
        for (const phys_contact_manifold *old = bodies->manifolds_previous; old; old = old->next)
        {
            float dn[3];
            Math_SubtractVec3(manifold->normal, old->normal, dn);
            float normalScore = Math_LengthSquaredVec3(dn);
            for (int32_t j = 0; j < old->point_count; j++)
            {
                float da[3], db[3];
                Math_SubtractVec3(manifold->points_a[i], old->points_a[j], da);
                Math_SubtractVec3(manifold->points_b[i], old->points_b[j], db);
                // A shift of 0.1 on each body with the same normal scores 0.02; opposite unit
                // normals alone add 4. There is no upper limit, so the nearest old point is used
                // however far off, and two new points may share one.
                float score = Math_LengthSquaredVec3(da) + Math_LengthSquaredVec3(db) + normalScore;
                if (!best || score < bestScore)
                {
                    best = &old->warm[j];
                    bestScore = score;
                }
            }
        }
        if (best)
            std::memcpy(manifold->warm[i].caches, best->caches, sizeof(best->caches));
    }
}
}  // namespace

// Manifolds pile up in the caller's slice over successive pairs, while local is scratch space
// reset for each pair. local points into the context's own buffer, so an initialised context must
// not be copied or moved.
void phys_collide_context_init(phys_collide_context *context, uint8_t *slice, uint32_t size)
{
    phys_arena_set(&context->slice, slice, size);
    phys_arena_set(&context->local, context->buffer, sizeof(context->buffer));
    context->head = nullptr;
    context->tail = nullptr;
    context->polygon = nullptr;
    context->polygon_count = 0;
}

// Works in the frame of the first shape and converts to the body frames when points are stored.
// Returns false only when the slice has no room, and then the list of manifolds is unchanged.
bool phys_build_manifold(phys_collide_context *context, const bp_candidate_pair *pair, const phys_gjk_state *state,
                         const phys_gjk_input *input)
{
    const bp_geom_inst *ga = pair->first;
    const bp_geom_inst *gb = pair->second;
    const float *n = state->normal;
    const float *m = state->motion;
    const float toi = state->time_of_impact;
    context->local.cursor = context->local.start;
    context->polygon_count = 0;

    phys_frame toSecondBody;
    phys_gjk_relative_transform(&toSecondBody, gb->pose, input->transform_a);
    context->to_second_body = toSecondBody;

    float pa[3], pb[3];
    for (int k = 0; k < 3; k++)
    {
        pa[k] = state->closest_a[k] - PHYS_CONTACT_OFFSET * n[k];
        pb[k] = state->closest_b[k] + PHYS_CONTACT_OFFSET * n[k];
    }
    float gap[3];
    Math_SubtractVec3(pa, pb, gap);
    const float s = Math_DotVec3(gap, n);
    // Zero at a gap of zero or more, one at -10.2 or less. At -0.68 it is 0.067, which gives a
    // radius of 2.04.
    const float t = Manifold_Clamp01(s / PHYS_CONTACT_DEEP);
    const float radius = PHYS_CONTACT_RADIUS + PHYS_CONTACT_RADIUS_GROWTH * t;
    const float angle = PHYS_CONTACT_ANGLE + PHYS_CONTACT_ANGLE_GROWTH * t;

    phys_feature_query *qa = &context->features[0];
    phys_feature_query *qb = &context->features[1];
    std::memset(qa, 0, sizeof(*qa));
    std::memset(qb, 0, sizeof(*qb));
    Math_CopyVec3(state->closest_a, qa->point);
    Math_CopyVec3(n, qa->direction);
    const float negative[3] = {-n[0], -n[1], -n[2]};
    // Each shape is queried in its own frame, so the point and direction of the second go through
    // the inverse of the relative transform.
    Manifold_Unplace(&state->relative, state->closest_b, qb->point);
    for (int k = 0; k < 3; k++)
        qb->direction[k] = Math_DotVec3(negative, state->relative.axes[k]);
    for (phys_feature_query *q : {qa, qb})
    {
        q->radius = radius;
        q->tolerance = angle;
        q->arena = &context->local;
    }
    bool polygon = input->shape_a->feature(qa) && input->shape_b->feature(qb);
    // A polygon needs a face on at least one side and an edge or face on the other: 2 and 4
    // vertices pass, 2 and 2 or 1 and 4 do not.
    auto usable = [qa, qb]() {
        return qa->vertex_count > 1 && qb->vertex_count > 1 && !(qa->vertex_count == 2 && qb->vertex_count == 2);
    };
    if (polygon && usable())
    {
        for (phys_feature_query *q : {qa, qb})
        {
            q->radius = PHYS_CONTACT_RADIUS + PHYS_REFINE_RADIUS_GROWTH * t;
            q->tolerance = PHYS_REFINE_ANGLE + PHYS_REFINE_ANGLE_GROWTH * t;
            phys_feature_refine(q);
        }
    }
    float normalA[3], normalB[3];
    if (polygon && usable())
    {
        float axis[3] = {0.0f, 0.0f, 0.0f};
        // With |n.x| of 0.8 or more, |n.y| is at most 0.6 for a unit n, so the length divided by
        // below is at least 0.6.
        axis[std::fabs(n[0]) < 0.8f ? 0 : 1] = 1.0f;
        float *t1 = context->basis[0];
        Math_ScaleVec3(n, Math_DotVec3(axis, n), t1);
        Math_SubtractVec3(axis, t1, t1);
        Math_ScaleVec3(t1, 1.0f / std::sqrt(Math_LengthSquaredVec3(t1)), t1);
        Math_CrossVec3(t1, n, context->basis[1]);
        Math_CopyVec3(n, context->basis[2]);
        // The second feature is moved into the first shape's frame and shifted by the motion up to
        // the time of impact, so the outlines are intersected as placed at that time.
        for (int32_t i = 0; i < qb->vertex_count; i++)
        {
            float *p = qb->vertices[i].position;
            Manifold_Place(&state->relative, p, p);
            for (int k = 0; k < 3; k++)
                p[k] -= toi * m[k];
        }
        // A normal takes the rotation alone. Manifold_Reduce, Manifold_LinePlane and
        // Manifold_FaceNormal all need it in the first shape's frame.
        Manifold_Rotate(&state->relative, qb->normal, qb->normal);
        polygon = phys_feature_project(qa, context->basis) && phys_feature_project(qb, context->basis);
        // A face seen edge-on can project to a segment, so the test on vertex counts is repeated
        // on the hulls.
        polygon = polygon && qa->hull_count > 1 && qb->hull_count > 1 && !(qa->hull_count == 2 && qb->hull_count == 2);
        if (polygon)
        {
            phys_polygon_intersect(context);
            Math_CopyVec3(qa->normal, normalA);
            Math_CopyVec3(qb->normal, normalB);
            Manifold_Reduce(context, n, normalA, normalB);
        }
        polygon = polygon && context->polygon_count > 0;
    }
    else
    {
        polygon = false;
    }

    int32_t count = polygon ? context->polygon_count : 1;
    phys_contact_manifold *manifold = Manifold_Alloc(context, count);
    if (!manifold)
        return false;
    if (polygon)
    {
        const float *t1 = context->basis[0];
        const float *t2 = context->basis[1];
        for (int32_t i = 0; i < count; i++)
        {
            const phys_feature_vertex *v = context->polygon[i];
            float p[3], hit[3];
            for (int k = 0; k < 3; k++)
                p[k] = v->x * t2[k] + v->y * t1[k];
            // p has no height along n, being built from the two tangents alone; sliding it along n
            // onto the face plane supplies it.
            Manifold_LinePlane(p, n, pa, normalA, hit);
            Manifold_ToFirstBody(ga, hit, manifold->points_a[i]);
            // Undoes the shift given to the second feature, since pb and normalB belong to its
            // unshifted position.
            for (int k = 0; k < 3; k++)
                p[k] += toi * m[k];
            Manifold_LinePlane(p, n, pb, normalB, hit);
            Manifold_Place(&toSecondBody, hit, manifold->points_b[i]);
        }
    }
    else
    {
        Manifold_ToFirstBody(ga, pa, manifold->points_a[0]);
        Manifold_Place(&toSecondBody, pb, manifold->points_b[0]);
    }
    // The callback sees finished points in the order of the candidate pair, but a zero normal and
    // closing fraction, which are written after it.
    if (bp_env_singleton && bp_env_singleton->material_callback)
        bp_env_singleton->material_callback(manifold, pair);
    float contactNormal[3];
    Math_CopyVec3(n, contactNormal);
    if (polygon)
        Manifold_FaceNormal(qa, qb, n, contactNormal);
    Math_ScaleVec3(contactNormal, -1.0f, contactNormal);
    Manifold_Rotate(input->transform_a, contactNormal, manifold->normal);
    const float closing = Math_DotVec3(m, n);
    // Share of the motion that uses up the gap: a gap of 1 closing by 4 gives 0.25, and a gap of
    // zero or less gives 0. Slow or separating motion gets 1, which also keeps the divisor away
    // from zero.
    manifold->closing_fraction = closing < PHYS_CONTACT_CLOSING ? Manifold_Clamp01(-s / closing) : 1.0f;
    manifold->next = nullptr;
    if (context->tail)
        context->tail->next = manifold;
    else
        context->head = manifold;
    context->tail = manifold;
    manifold->candidate_pair = const_cast<bp_candidate_pair *>(pair);
    Manifold_Match(manifold, pair);
    return true;
}
