// The GJK query between two convex shapes: distance, conservative advance
// along the relative motion to the time of impact, and the penetration of
// overlapping cores found by shifting one shape out and repeating.
#include "physics/phys_local.h"

#include <cmath>
#include <cstring>

namespace
{
// Relative tolerance on the distance. The tests compare squares, so they use (1 - 0.001) squared,
// 0.998001: a lower bound of at least 99.9% of the current distance ends a search.
constexpr float PHYS_GJK_EPSILON = 0.001f;
// Added to the margin sum as the distance at which a sweep stops advancing, so the cores are still
// apart at the time it reports and v keeps a usable direction.
constexpr float PHYS_GJK_SWEEP_GAP = 0.051f;
constexpr float PHYS_GJK_NEAR_SQ = 0.001156f;  // 0.034 squared
constexpr float PHYS_GJK_DUPLICATE_SQ = 1.0000001e-6f;
constexpr float PHYS_GJK_FLAT_SQ = 1.0000001e-6f;
constexpr float PHYS_GJK_PERPENDICULAR = 6.853876e-6f;  // sin^2 0.15 degrees
constexpr float PHYS_GJK_TINY_SQ = 9.999999e-9f;
// Must be negative: the loop reads a lower bound above zero as proof that a separating plane has
// been found.
constexpr float PHYS_GJK_START_LOWER = -34.0f;
constexpr float PHYS_GJK_START_V_SQ = 34.0f;
constexpr float PHYS_GJK_SHIFT = 17.0f;
constexpr int32_t PHYS_GJK_MAX_ITERATIONS = 30;
constexpr int32_t PHYS_GJK_PENETRATION_ROUNDS = 10;

// The vertices of a regular icosahedron and its faces.
const float phys_gjk_directions[12][3] = {
    {-0.515304f, 0.445123f, -0.732344f}, {-0.222601f, 0.275979f, 0.935032f},  {0.497603f, 0.665553f, -0.556264f},
    {0.515302f, -0.445124f, 0.732344f},  {-0.960414f, 0.204353f, 0.189327f},  {-0.678502f, -0.561016f, -0.474231f},
    {0.960414f, -0.204353f, -0.189327f}, {-0.497604f, -0.665553f, 0.556264f}, {0.222601f, -0.275977f, -0.935032f},
    {0.678504f, 0.561015f, 0.474231f},   {-0.233540f, 0.962414f, 0.138628f},  {0.233540f, -0.962414f, -0.138628f},
};
// Indices into the table above. The winding need not be consistent, because
// phys_gjk_penetration_direction turns each normal away from the centre itself.
const uint8_t phys_gjk_faces[20][3] = {
    {10, 1, 4}, {8, 11, 6}, {0, 10, 4}, {2, 8, 6}, {0, 2, 10}, {2, 0, 8},  {9, 1, 10}, {9, 2, 6}, {2, 9, 10}, {1, 7, 4},
    {5, 11, 8}, {0, 5, 8},  {5, 7, 11}, {5, 0, 4}, {7, 5, 4},  {7, 3, 11}, {11, 3, 6}, {3, 9, 6}, {9, 3, 1},  {3, 7, 1},
};

// Rotation only; callers subtract the position first where they need a point. It undoes
// Gjk_RotateOut only while the axes are orthonormal.
void Gjk_ToLocal(const phys_frame *frame, const float v[3], float out[3])
{
    // The copy lets out be the same array as v.
    float copy[3] = {v[0], v[1], v[2]};
    for (int k = 0; k < 3; k++)
        out[k] = Math_DotVec3(copy, frame->axes[k]);
}

void Gjk_RotateOut(const phys_frame *frame, const float v[3], float out[3])
{
    float copy[3] = {v[0], v[1], v[2]};
    for (int j = 0; j < 3; j++)
        out[j] = copy[0] * frame->axes[0][j] + copy[1] * frame->axes[1][j] + copy[2] * frame->axes[2][j];
}

void Gjk_PointOut(const phys_frame *frame, const float v[3], float out[3])
{
    Gjk_RotateOut(frame, v, out);
    Math_AddVec3(out, frame->position, out);
}

// The second shape's support along a direction of the first's frame.
void Gjk_SupportB(const phys_gjk_state *state, const phys_gjk_input *input, const float direction[3], float local[3],
                  float out[3])
{
    // The local point is handed back as well because it stays true when the relative pose changes,
    // which is what lets the cache keep it for a later query.
    float d[3];
    Gjk_ToLocal(&state->relative, direction, d);
    input->shape_b->support(d, local);
    Gjk_PointOut(&state->relative, local, out);
}

// All the work is done in the first shape's frame, so this side needs no transform.
void Gjk_SupportA(const phys_gjk_input *input, const float direction[3], float out[3])
{
    input->shape_a->support(direction, out);
}

inline __attribute__((always_inline)) void Gjk_UpdateDots(phys_gjk_state *state, int slot, uint32_t occupied)
{
    for (int i = 0; i < 4; i++)
    {
        // The slot itself is let through even when its bit is not in occupied: Gjk_Loop passes the
        // subset as it was before the new point joined. Products with free slots are left stale
        // and must not be read.
        if (!(occupied & (1u << i)) && i != slot)
            continue;
        float d = Math_DotVec3(state->simplex[i].w, state->simplex[slot].w);
        state->dots[i][slot] = d;
        state->dots[slot][i] = d;
    }
}

// The fifteen subsets of the four simplex slots, smallest first and in
// increasing order within a size; the first fourteen leave out a slot.
constexpr uint8_t GJK_SUBSETS_BY_SIZE[15] = {1, 2, 4, 8, 3, 5, 6, 9, 10, 12, 7, 11, 13, 14, 15};
// Each value is a mask of slots: 5 is binary 0101, slots 0 and 2.
constexpr uint8_t GJK_PROPER_SUBSETS[14] = {1, 2, 4, 8, 3, 5, 6, 9, 10, 12, 7, 11, 13, 14};

// Determinants of every subset of all that contains must (0: all subsets),
// smallest subsets first so that each recursion finds its parts filled.
void Gjk_Determinants(phys_gjk_state *state, uint32_t all, uint32_t must)
{
    for (uint32_t subset : GJK_SUBSETS_BY_SIZE)
    {
        // With must set, subsets lacking the new slot are skipped but still read below as parts.
        // Their values remain from earlier calls, so they hold only while the points in those
        // slots are unchanged; after moving points, run the full search again.
        if ((subset & ~all) || (must && !(subset & must)))
            continue;
        float *out = state->determinants[subset];
        // Clearing the lowest bit leaves zero only for a single slot, whose determinant is 1. This
        // also keeps rest below from being empty, for which __builtin_ctz is undefined.
        if (!(subset & (subset - 1)))
        {
            for (int i = 0; i < 4; i++)
                out[i] = (subset & (1u << i)) ? 1.0f : 0.0f;
            continue;
        }
        for (int j = 0; j < 4; j++)
        {
            if (!(subset & (1u << j)))
            {
                out[j] = 0.0f;
                continue;
            }
            // The determinant of j comes from those of the subset without j. With w0 = (2,1,0) and
            // w1 = (-1,1,0) the products are 5, 2 and -1, so slot 0 gets 2 + 1 = 3 and slot 1 gets
            // 5 + 1 = 6. The weights are then 1/3 and 2/3, and the nearest point is (0,1,0).
            uint32_t rest = subset & ~(1u << j);
            const int k = __builtin_ctz(rest);
            const float *parts = state->determinants[rest];
            float sum = 0.0f;
            for (int i = 0; i < 4; i++)
            {
                if (rest & (1u << i))
                    sum += parts[i] * (state->dots[i][k] - state->dots[i][j]);
            }
            out[j] = sum;
        }
    }
}

// Johnson's test: the subset holds the nearest point if each of its own weights is positive and no
// other point of all would gain a positive weight by joining. The determinants of the subset and
// of its one-point extensions must be filled first.
inline __attribute__((always_inline)) bool Gjk_Valid(const phys_gjk_state *state, uint32_t subset, uint32_t all)
{
    for (int i = 0; i < 4; i++)
    {
        uint32_t bit = 1u << i;
        if (subset & bit)
        {
            // Written as a negated comparison so that a NaN determinant also rejects the subset.
            if (!(state->determinants[subset][i] > 0.0f))
                return false;
        }
        else if (all & bit)
        {
            if (state->determinants[subset | bit][i] > 0.0f)
                return false;
        }
    }
    return true;
}

// Scales the determinants to weights that sum to 1. A zero sum gives all-zero weights instead of a
// division by zero.
void Gjk_Lambdas(const phys_gjk_state *state, uint32_t subset, float lambda[4])
{
    float sum = 0.0f;
    for (int i = 0; i < 4; i++)
        sum += (subset & (1u << i)) ? state->determinants[subset][i] : 0.0f;
    for (int i = 0; i < 4; i++)
        lambda[i] = (subset & (1u << i)) && sum != 0.0f ? state->determinants[subset][i] / sum : 0.0f;
}

// The point of a simplex of one to three points nearest the origin.
void Gjk_Closest(const phys_gjk_state *state, uint32_t subset, float out[3])
{
    const float *p[4];
    int n = 0;
    for (int i = 0; i < 4; i++)
    {
        if (subset & (1u << i))
            p[n++] = state->simplex[i].w;
    }
    if (n == 1)
    {
        Math_CopyVec3(p[0], out);
        return;
    }
    // Projects the origin on the endless line, with no clamp to the segment; a subset that passed
    // Gjk_Valid has positive weights, so its foot lies between the points. For a = (2,1,0) and b =
    // (-1,1,0), t is -6/9 and the result (0,1,0). Coinciding points give a.
    auto onLine = [out](const float *a, const float *b) {
        float ab[3];
        Math_SubtractVec3(b, a, ab);
        float len = Math_LengthSquaredVec3(ab);
        float t = len > 0.0f ? Math_DotVec3(a, ab) / len : 0.0f;
        for (int k = 0; k < 3; k++)
            out[k] = a[k] - t * ab[k];
    };
    if (n == 2)
    {
        onLine(p[0], p[1]);
        return;
    }
    if (n == 3)
    {
        float ab[3], ac[3], normal[3];
        Math_SubtractVec3(p[1], p[0], ab);
        Math_SubtractVec3(p[2], p[0], ac);
        Math_CrossVec3(ab, ac, normal);
        float len = Math_LengthSquaredVec3(normal);
        // A triangle with almost no area has no reliable normal, and dividing by its squared
        // length would blow up rounding errors. The longer of the edges bc and ca then stands in
        // for it.
        if (len > PHYS_GJK_FLAT_SQ)
        {
            Math_ScaleVec3(normal, Math_DotVec3(normal, p[0]) / len, out);
            return;
        }
        float bc[3], ca[3];
        Math_SubtractVec3(p[2], p[1], bc);
        Math_SubtractVec3(p[0], p[2], ca);
        if (Math_LengthSquaredVec3(bc) >= Math_LengthSquaredVec3(ca))
            onLine(p[1], p[2]);
        else
            onLine(p[2], p[0]);
        return;
    }
    // Four points enclose the origin, so the distance is zero; an empty subset ends here too.
    out[0] = out[1] = out[2] = 0.0f;
}

// Recomputes the difference points of the occupied slots under the shift.
void Gjk_Reshift(phys_gjk_state *state, uint32_t occupied)
{
    for (int i = 0; i < 4; i++)
    {
        if (!(occupied & (1u << i)))
            continue;
        phys_gjk_vertex *vertex = &state->simplex[i];
        for (int k = 0; k < 3; k++)
            vertex->w[k] = vertex->a[k] - vertex->b[k] - state->shift[k];
    }
    // A second pass, because each product needs the new w of both its points.
    for (int i = 0; i < 4; i++)
    {
        if (occupied & (1u << i))
            Gjk_UpdateDots(state, i, occupied);
    }
}

// Sets up the loop's simplex: the reused or cached points, or none.
void Gjk_Begin(phys_gjk_state *state, const phys_gjk_input *input, const float direction[3], bool reuse)
{
    state->lower_bound = PHYS_GJK_START_LOWER;
    state->v_sq = PHYS_GJK_START_V_SQ;
    int count = 0;
    if (reuse)
    {
        // Packs the kept points into slots 0 to count - 1, since phys_gjk_johnson_full takes a
        // count and not a mask. The copy keeps a point from being overwritten before it is moved.
        phys_gjk_vertex kept[4];
        for (int i = 0; i < 4; i++)
        {
            if (state->subset & (1u << i))
                kept[count++] = state->simplex[i];
        }
        for (int i = 0; i < count; i++)
            state->simplex[i] = kept[i];
    }
    else if (input->cache && (input->cache->flags & BP_CACHE_SIMPLEX))
    {
        // At most three points are taken, which leaves a slot free for the loop's first support
        // point.
        count = input->cache->count < 3 ? input->cache->count : 3;
        for (int i = 0; i < count; i++)
        {
            phys_gjk_vertex *vertex = &state->simplex[i];
            Math_CopyVec3(input->cache->points_a[i], vertex->a);
            Math_CopyVec3(input->cache->points_b[i], vertex->b_local);
            // The second shape's cached points are local to it, so they are placed again under the
            // present relative transform.
            Gjk_PointOut(&state->relative, vertex->b_local, vertex->b);
        }
    }
    state->iterations = 0;
    // Cleared before the search so that a start simplex that fails leaves every slot free.
    state->subset = 0;
    if (count > 0)
    {
        uint32_t all = (1u << count) - 1;
        Gjk_Reshift(state, all);
        uint32_t subset = phys_gjk_johnson_full(state, count);
        if (state->valid[subset])
        {
            state->subset = subset;
            Gjk_Closest(state, subset, state->v);
            state->v_sq = Math_LengthSquaredVec3(state->v);
            // Marks v as a real point of the difference. At 0, v is only a direction whose length
            // means nothing, and the loop holds back the tests that read it as a distance.
            state->iterations = 1;
            return;
        }
    }
    Math_CopyVec3(direction, state->v);
}

// Each pass takes the support point of the difference furthest toward the origin, adds it to the
// simplex and moves v to the nearest point of the result. A sweep also moves the shift along the
// motion until the gap is used up, and only then tests for convergence. The callers read the
// answer from subset, v, lower_bound and time_of_impact.
int32_t Gjk_Loop(phys_gjk_state *state, const phys_gjk_input *input, const float direction[3], bool reuse, bool sweep)
{
    if (sweep)
    {
        state->time_of_impact = 0.0f;
        state->advancements = 0;
        // phys_gjk_run sets the early out for both kinds of query. A sweep must drop it until
        // advancing has ended, because shapes apart at the current time may still meet later in
        // the motion.
        state->flags &= ~(PHYS_GJK_EARLY_OUT | PHYS_GJK_ADVANCED | PHYS_GJK_ADVANCED_TWICE | PHYS_GJK_SEEN_POSITIVE);
    }
    Gjk_Begin(state, input, direction, reuse);
    const float reachSq = state->reach * state->reach;
    for (;;)
    {
        float vv = Math_LengthSquaredVec3(state->v);
        state->v_sq = vv;
        if (sweep && state->iterations && (state->flags & PHYS_GJK_ADVANCED_TWICE) && vv < reachSq)
            state->flags |= PHYS_GJK_EARLY_OUT | PHYS_GJK_ADVANCED;
        if (state->iterations && vv < state->threshold_sq)
            return PHYS_GJK_OVERLAP;
        phys_gjk_vertex vertex;
        float negative[3] = {-state->v[0], -state->v[1], -state->v[2]};
        Gjk_SupportA(input, negative, vertex.a);
        Gjk_SupportB(state, input, state->v, vertex.b_local, vertex.b);
        for (int k = 0; k < 3; k++)
            vertex.w[k] = vertex.a[k] - vertex.b[k] - state->shift[k];
        float vw = Math_DotVec3(state->v, vertex.w);
        // The plane through w across v has the whole difference beyond it, so vw * vw / vv is a
        // lower bound on the squared distance whatever the length of v. With v = (2,0,0) and w.x =
        // 1.5, that is 9 / 4 = 2.25, or 1.5 squared.
        if (vw > 0.0f && vv > 0.0f)
        {
            if (sweep)
                state->flags |= PHYS_GJK_SEEN_POSITIVE;
            float delta = vw * vw / vv;
            if (delta > state->lower_bound)
                state->lower_bound = delta;
            if ((state->flags & PHYS_GJK_EARLY_OUT) && delta > reachSq)
                return PHYS_GJK_SEPARATED;
        }
        if (sweep && !(state->flags & PHYS_GJK_ADVANCED))
        {
            // Both closing and gap carry the length of v as a factor. It cancels in the time below
            // and saves normalising v.
            float length = std::sqrt(vv);
            float closing = -Math_DotVec3(state->v, state->motion);
            float gap = vw - (state->margin_sum + PHYS_GJK_SWEEP_GAP) * length;
            if (closing <= 0.0f)
            {
                if (gap > 0.0f && state->lower_bound > reachSq)
                    return PHYS_GJK_SEPARATED;
                // A direction that does not yet separate the shapes (gap not
                // positive) says nothing of the motion unless it is already a
                // point of the difference within the reach: refine it before
                // advancement is given up, or a stale axis ends the sweep at
                // time 0 and a shape closing along the true axis passes
                // through.
                if (gap > 0.0f || (state->iterations && vv <= reachSq))
                    state->flags |= PHYS_GJK_EARLY_OUT | PHYS_GJK_ADVANCED;
            }
            else if (gap >= 0.0f)
            {
                // vw was measured at the current shift, so s adds back the travel already made and
                // t counts from the start of the motion. With a unit v, closing 4, time 0.25 and
                // gap 1, s is 1 and the new time (1 + 1) / 4 = 0.5.
                float s = Math_DotVec3(state->v, state->shift);
                float t = (gap + s) / closing;
                if (t > 1.0f)
                {
                    // The surplus left at the end of the whole motion. Beyond the reach the shapes
                    // cannot touch in this step; otherwise the time is held at 1 and the distance
                    // is worked out there.
                    if (s + gap - closing > length * state->reach)
                        return PHYS_GJK_SEPARATED;
                    state->flags |= PHYS_GJK_EARLY_OUT | PHYS_GJK_ADVANCED;
                    t = 1.0f;
                }
                state->time_of_impact = t;
                Math_ScaleVec3(state->motion, -t, state->shift);
                // The bound and the simplex belong to the old shift, so both are dropped and w is
                // formed again. Keeping the old bound could end the search on a distance that no
                // longer holds.
                state->lower_bound = PHYS_GJK_START_LOWER;
                state->v_sq = PHYS_GJK_START_V_SQ;
                state->subset = 0;
                for (int k = 0; k < 3; k++)
                    vertex.w[k] = vertex.a[k] - vertex.b[k] - state->shift[k];
                vw = Math_DotVec3(state->v, vertex.w);
                state->advancements++;
                if (state->advancements > 1)
                    state->flags |= PHYS_GJK_ADVANCED_TWICE;
            }
        }
        if ((!sweep || (state->flags & PHYS_GJK_ADVANCED)) && state->iterations && state->lower_bound > 0.0f)
        {
            // Squared because both sides are squared distances: the search ends once the bound is
            // within 0.1% of the current distance.
            const float keep = (1.0f - PHYS_GJK_EPSILON) * (1.0f - PHYS_GJK_EPSILON);
            if (state->lower_bound > vv * keep)
                return PHYS_GJK_CLOSEST;
            float wv[3];
            Math_SubtractVec3(vertex.w, state->v, wv);
            float along = Math_DotVec3(state->v, wv);
            // The step from v to the new point is almost at right angles to v, so adding the point
            // would hardly shorten the distance.
            if (vv * Math_LengthSquaredVec3(wv) * PHYS_GJK_PERPENDICULAR >= along * along)
                return PHYS_GJK_CLOSEST;
        }
        for (int i = 0; i < 4; i++)
        {
            if (!(state->subset & (1u << i)))
                continue;
            float d[3];
            Math_SubtractVec3(vertex.w, state->simplex[i].w, d);
            // A support point already held brings no progress and would make the determinants
            // degenerate.
            if (Math_LengthSquaredVec3(d) <= PHYS_GJK_DUPLICATE_SQ)
                return PHYS_GJK_CLOSEST;
        }
        // A free slot is always found: a subset of 15 returns before the next pass, and a start
        // simplex has three points at most.
        int slot = 0;
        while (state->subset & (1u << slot))
            slot++;
        state->simplex[slot] = vertex;
        Gjk_UpdateDots(state, slot, state->subset);
        // The search has just judged the subset it answers against every
        // point it holds (the whole simplex when no smaller one passed).
        uint32_t subset = phys_gjk_johnson_add(state, state->subset, slot);
        // No subset passed, which rounding can cause. The subset and v of the last pass stay in
        // place as the answer; the new point sits in a slot outside that subset.
        if (!state->valid[subset])
            return PHYS_GJK_CLOSEST;
        if (subset == 15)
        {
            // Four points enclosing the origin mean overlap only if no separating plane was found
            // before. If one was, the enclosure comes from rounding and the last smaller simplex
            // stands. A sweep needs the flag as well, since advancing resets the bound.
            bool keepW = sweep ? !(state->lower_bound > 0.0f) && !(state->flags & PHYS_GJK_SEEN_POSITIVE)
                               : !(state->lower_bound > 0.0f);
            if (keepW)
            {
                state->previous_subset = state->subset;
                state->subset = subset;
                return PHYS_GJK_OVERLAP;
            }
            return PHYS_GJK_CLOSEST;
        }
        state->previous_subset = state->subset;
        state->subset = subset;
        Gjk_Closest(state, subset, state->v);
        state->iterations++;
        if (state->iterations > PHYS_GJK_MAX_ITERATIONS)
            return PHYS_GJK_CLOSEST;
    }
}

// The cached axis is kept in the outer frame, so it stays usable after the first shape has turned.
void Gjk_CacheToFirst(const phys_gjk_input *input, float out[3])
{
    Gjk_ToLocal(input->transform_a, input->cache->axis, out);
}
}  // namespace

// Expects slots 0 to count - 1 with their products up to date. The whole set is returned even when
// it fails, so callers must check valid for the subset they get.
uint32_t phys_gjk_johnson_full(phys_gjk_state *state, int32_t count)
{
    uint32_t all = (1u << count) - 1;
    Gjk_Determinants(state, all, 0);
    for (uint32_t subset : GJK_PROPER_SUBSETS)
    {
        if (subset & ~all)
            continue;
        bool ok = Gjk_Valid(state, subset, all);
        state->valid[subset] = ok;
        if (ok)
            return subset;
    }
    state->valid[all] = Gjk_Valid(state, all, all);
    return all;
}

// Only subsets with the new point are tried. The slot's products must be updated first, and the
// determinants of the subsets of current must still be there from earlier searches.
uint32_t phys_gjk_johnson_add(phys_gjk_state *state, uint32_t current, int32_t slot)
{
    uint32_t bit = 1u << slot;
    uint32_t all = current | bit;
    Gjk_Determinants(state, all, bit);
    for (uint32_t subset : GJK_PROPER_SUBSETS)
    {
        if (!(subset & bit) || (subset & ~all))
            continue;
        bool ok = Gjk_Valid(state, subset, all);
        state->valid[subset] = ok;
        if (ok)
            return subset;
    }
    state->valid[all] = Gjk_Valid(state, all, all);
    return all;
}

void phys_gjk_relative_transform(phys_frame *out, const phys_frame *first, const phys_frame *second)
{
    // Copies let out be the same frame as either input.
    phys_frame a = *first;
    phys_frame b = *second;
    for (int k = 0; k < 3; k++)
        Gjk_ToLocal(&a, b.axes[k], out->axes[k]);
    float offset[3];
    Math_SubtractVec3(b.position, a.position, offset);
    Gjk_ToLocal(&a, offset, out->position);
}

void phys_gjk_penetration_direction(const phys_gjk_input *input, const phys_gjk_state *state, float out[3])
{
    float points[12][3];
    float centre[3] = {0.0f, 0.0f, 0.0f};
    for (int i = 0; i < 12; i++)
    {
        const float *d = phys_gjk_directions[i];
        float negative[3] = {-d[0], -d[1], -d[2]};
        float a[3], local[3], b[3];
        // Support along d on one shape and against it on the other gives the point of the
        // difference furthest along d.
        Gjk_SupportA(input, d, a);
        Gjk_SupportB(state, input, negative, local, b);
        Math_SubtractVec3(a, b, points[i]);
        Math_AddVec3(centre, points[i], centre);
    }
    Math_ScaleVec3(centre, 1.0f / 12.0f, centre);
    bool found = false;
    float bestScore = 0.0f;
    float best[3] = {0.0f, 0.0f, 0.0f};
    for (const uint8_t *face : phys_gjk_faces)
    {
        const float *p0 = points[face[0]];
        float e1[3], e2[3], n[3], rel[3];
        Math_SubtractVec3(points[face[2]], p0, e1);
        Math_SubtractVec3(points[face[1]], p0, e2);
        Math_CrossVec3(e1, e2, n);
        Math_SubtractVec3(p0, centre, rel);
        // Turns the normal outward, away from the mean of the twelve points.
        if (Math_DotVec3(rel, n) < 0.0f)
            Math_ScaleVec3(n, -1.0f, n);
        float len = Math_LengthSquaredVec3(n);
        if (len < PHYS_GJK_TINY_SQ)
            continue;
        float h = -Math_DotVec3(n, p0);
        // The signed squared distance from the origin to the face, negative when the origin is on
        // the inner side. The greatest score is thus the shallowest face: depths 2 and 3 score -4
        // and -9, and -4 wins.
        float score = (h < 0.0f ? -1.0f : 1.0f) * h * h / len;
        if (!found || score > bestScore)
        {
            found = true;
            bestScore = score;
            // Negated because the loop's v points from the origin toward the difference, against
            // the direction of exit. The length is not normalised.
            Math_ScaleVec3(n, -1.0f, best);
        }
    }
    if (found)
        Math_CopyVec3(best, out);
    else
        Math_CopyVec3(centre, out);
}

int32_t phys_gjk_distance(phys_gjk_state *state, const phys_gjk_input *input, const float direction[3], bool reuse)
{
    return Gjk_Loop(state, input, direction, reuse, false);
}

int32_t phys_gjk_sweep(phys_gjk_state *state, const phys_gjk_input *input, const float direction[3], bool reuse)
{
    return Gjk_Loop(state, input, direction, reuse, true);
}

// Needs the flags, relative transform, motion, reach and threshold that phys_gjk_query sets up.
// With PHYS_GJK_PENETRATION set, an overlap is returned as it is; without it, the rounds below
// look for a separating axis.
int32_t phys_gjk_run(phys_gjk_state *state, const phys_gjk_input *input)
{
    std::memset(state->shift, 0, sizeof(state->shift));
    state->flags |= PHYS_GJK_EARLY_OUT;
    float start[3];
    bp_gjk_cache_data *cache = input->cache;
    if (cache && (cache->flags & BP_CACHE_AXIS))
    {
        Gjk_CacheToFirst(input, start);
    }
    else
    {
        float ca[3], cb[3], cbFirst[3];
        input->shape_a->centre(ca);
        input->shape_b->centre(cb);
        Gjk_PointOut(&state->relative, cb, cbFirst);
        Math_SubtractVec3(ca, cbFirst, start);
        // Coinciding centres give no direction, so the x axis is taken.
        if (Math_LengthSquaredVec3(start) < PHYS_GJK_TINY_SQ)
        {
            start[0] = 1.0f;
            start[1] = start[2] = 0.0f;
        }
    }
    int32_t r = (state->flags & PHYS_GJK_MOTION) ? phys_gjk_sweep(state, input, start, false)
                                                 : phys_gjk_distance(state, input, start, false);
    if (r != PHYS_GJK_OVERLAP || (state->flags & PHYS_GJK_PENETRATION))
        return r;

    state->time_of_impact = 0.0f;
    float u[3];
    if (cache && (cache->flags & BP_CACHE_AXIS))
        Gjk_CacheToFirst(input, u);
    else
        phys_gjk_penetration_direction(input, state, u);
    if (Math_LengthSquaredVec3(u) < PHYS_GJK_TINY_SQ)
    {
        if (Math_LengthSquaredVec3(start) < PHYS_GJK_TINY_SQ)
            return PHYS_GJK_NO_ANSWER;
        Math_CopyVec3(start, u);
    }
    // The shift moves the shapes well apart on purpose; with the early out still set, the loop
    // would answer separated instead of finding the closest points.
    state->flags &= ~PHYS_GJK_EARLY_OUT;
    for (int32_t i = 1;; i++)
    {
        float negative[3] = {-u[0], -u[1], -u[2]};
        float a[3], local[3], b[3], ab[3];
        Gjk_SupportA(input, negative, a);
        Gjk_SupportB(state, input, u, local, b);
        Math_SubtractVec3(a, b, ab);
        float uu = Math_LengthSquaredVec3(u);
        // Chosen so that the support plane along u ends up exactly 17 from the origin. For a unit
        // u with u·ab = -2, scale is 17 + 2 = 19, and the shift of -19u brings the product to -2 +
        // 19 = 17.
        float scale = PHYS_GJK_SHIFT / std::sqrt(uu) - Math_DotVec3(u, ab) / uu;
        Math_ScaleVec3(u, -scale, state->shift);
        if (i >= 2)
            Gjk_Reshift(state, state->subset);
        int32_t again = phys_gjk_distance(state, input, u, i >= 2);
        if (again == PHYS_GJK_OVERLAP)
        {
            // In the first round the overlap may stem from the cached start points, so they are
            // dropped and the search is run once more from the direction alone.
            if (i == 1 && cache && (cache->flags & BP_CACHE_SIMPLEX))
            {
                cache->flags &= ~BP_CACHE_SIMPLEX;
                again = phys_gjk_distance(state, input, u, false);
                if (again == PHYS_GJK_OVERLAP)
                    return PHYS_GJK_NO_ANSWER;
            }
            else
            {
                return PHYS_GJK_NO_ANSWER;
            }
        }
        Gjk_Closest(state, state->subset, u);
        const float keep = (1.0f - PHYS_GJK_EPSILON) * (1.0f - PHYS_GJK_EPSILON);
        // The plane along u lies at 17, so a distance close to 17 means the nearest point is in
        // u's own direction and the axis has settled. The limit on the bound is 289 / 0.998001,
        // about 289.58. A larger distance shows a shallower exit, and u turns to it for the next
        // round; the last round is accepted as it is.
        if (keep * state->lower_bound < PHYS_GJK_SHIFT * PHYS_GJK_SHIFT || i == PHYS_GJK_PENETRATION_ROUNDS)
            return PHYS_GJK_OVERLAP;
    }
}

// Returns false when the shapes are beyond reach or no answer was found. With penetration set,
// true comes without closest points or normal; otherwise both are left in the first shape's frame.
// The cache, if given, is updated on each path.
bool phys_gjk_query(phys_gjk_state *state, const phys_gjk_input *input, float tolerance, bool penetration,
                    bool relative_motion)
{
    state->flags = 0;
    phys_gjk_relative_transform(&state->relative, input->transform_a, input->transform_b);
    if (relative_motion)
    {
        float m[3];
        // The first shape's motion as seen from the second, so the second can be treated as at
        // rest.
        Math_SubtractVec3(input->displacement_a, input->displacement_b, m);
        Gjk_ToLocal(input->transform_a, m, state->motion);
        state->flags |= PHYS_GJK_MOTION;
    }
    else
    {
        std::memset(state->motion, 0, sizeof(state->motion));
    }
    state->time_of_impact = 0.0f;
    state->margin_sum = input->shape_a->margin() + input->shape_b->margin();
    state->reach = state->margin_sum + tolerance;
    if (penetration)
    {
        // Coming within the reach is already enough to answer here, so the loop may stop at that
        // distance without converging.
        state->threshold_sq = state->reach * state->reach;
        state->flags |= PHYS_GJK_PENETRATION;
    }
    else
    {
        state->threshold_sq = PHYS_GJK_NEAR_SQ;
    }
    int32_t r = phys_gjk_run(state, input);
    bp_gjk_cache_data *cache = input->cache;
    auto storeAxis = [&](const float v[3]) {
        Gjk_RotateOut(input->transform_a, v, cache->axis);
        cache->flags |= BP_CACHE_AXIS;
    };
    if (r == PHYS_GJK_SEPARATED)
    {
        if (cache)
        {
            cache->flags |= BP_CACHE_USED;
            // The axis that separated the shapes starts the next query, which can then often end
            // after one pair of support points.
            storeAxis(state->v);
            cache->flags &= ~BP_CACHE_SIMPLEX;
        }
        return false;
    }
    if (r == PHYS_GJK_NO_ANSWER)
    {
        if (cache)
        {
            cache->flags |= BP_CACHE_USED;
            cache->flags &= ~(BP_CACHE_AXIS | BP_CACHE_SIMPLEX);
        }
        return false;
    }
    if (penetration)
    {
        if (cache)
        {
            // A full tetrahedron has no nearest feature and so gives no axis to keep.
            if (state->subset == 15)
                cache->flags &= ~BP_CACHE_AXIS;
            else if (r == PHYS_GJK_CLOSEST)
            {
                Gjk_Closest(state, state->subset, state->v);
                storeAxis(state->v);
            }
            cache->flags |= BP_CACHE_USED;
            cache->flags &= ~BP_CACHE_SIMPLEX;
        }
        return true;
    }
    // Without one to three points there is neither a normal nor a pair of closest points to
    // derive.
    if (state->subset == 15 || state->subset == 0)
    {
        if (cache)
        {
            cache->flags |= BP_CACHE_USED;
            cache->flags &= ~(BP_CACHE_AXIS | BP_CACHE_SIMPLEX);
        }
        return false;
    }
    float lambda[4];
    Gjk_Lambdas(state, state->subset, lambda);
    std::memset(state->closest_a, 0, sizeof(state->closest_a));
    std::memset(state->closest_b, 0, sizeof(state->closest_b));
    for (int i = 0; i < 4; i++)
    {
        if (!(state->subset & (1u << i)))
            continue;
        for (int k = 0; k < 3; k++)
        {
            // The same weights serve both shapes. The points a and b do not contain the shift, so
            // the results are in the poses at the start of the query, even after a sweep or a
            // penetration search.
            state->closest_a[k] += lambda[i] * state->simplex[i].a[k];
            state->closest_b[k] += lambda[i] * state->simplex[i].b[k];
        }
    }
    float closest[3];
    // Taken from w, which does contain the shift, so overlapping cores still give a normal. It
    // points from the second shape toward the first.
    Gjk_Closest(state, state->subset, closest);
    float len = std::sqrt(Math_LengthSquaredVec3(closest));
    if (len > 0.0f)
        Math_ScaleVec3(closest, 1.0f / len, state->normal);
    else
        state->normal[0] = 1.0f, state->normal[1] = state->normal[2] = 0.0f;
    float ma = input->shape_a->margin();
    float mb = input->shape_b->margin();
    for (int k = 0; k < 3; k++)
    {
        // Moves the points from the cores to the surfaces. With cores at x = 3 and x = 0, a normal
        // along +x and margins 0.5 and 0.25, they become 2.5 and 0.25.
        state->closest_a[k] -= ma * state->normal[k];
        state->closest_b[k] += mb * state->normal[k];
    }
    if (cache)
    {
        cache->flags |= BP_CACHE_USED | BP_CACHE_AXIS | BP_CACHE_SIMPLEX;
        Gjk_RotateOut(input->transform_a, state->normal, cache->axis);
        int n = 0;
        for (int i = 0; i < 4 && n < 3; i++)
        {
            if (!(state->subset & (1u << i)))
                continue;
            // Stored as bare core points, without margin or shift, because Gjk_Begin forms the
            // differences again from them.
            Math_CopyVec3(state->simplex[i].a, cache->points_a[n]);
            Math_CopyVec3(state->simplex[i].b_local, cache->points_b[n]);
            n++;
        }
        cache->count = n;
    }
    return true;
}
