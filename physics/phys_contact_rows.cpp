// Contacts in the solver: every manifold of a body pair becomes one manifold
// block of coupled normal and friction rows, with a speculative target for
// separated points, a bounded position correction for penetrating ones and a
// restitution target.
#include "physics/phys_local.h"

#include <cmath>
#include <cstring>

namespace
{
constexpr float PHYS_TANGENT_MIN = 0.0001f;
constexpr float PHYS_BOUNCE_MIN = 0.00001f;
// A position bias above this value counts as no correction at all when the bounce is chosen.
constexpr float PHYS_BIAS_RESTING = -0.00001f;
constexpr float PHYS_CONTACT_CORRECTION = 0.3f;
constexpr float PHYS_BOUNCE_GRAVITY_SHARE = 0.3f;
// A point counts as touching for the bounce within this distance: the
// speculative target closes a gap exactly, which leaves the next separation
// at zero give or take rounding.
constexpr float PHYS_BOUNCE_TOUCH_SLOP = 0.01f;

inline __attribute__((always_inline)) void Phys_MultiplyInertia(const phys_solver_body *record, const float v[3],
                                                                float out[3])
{
    for (int i = 0; i < 3; i++)
        out[i] = Math_DotVec3(record->inverse_inertia[i], v);
}

inline __attribute__((always_inline)) void Phys_VelocityAt(const float v[3], const float w[3], const float arm[3],
                                                           float out[3])
{
    float turn[3];
    Math_CrossVec3(w, arm, turn);
    Math_AddVec3(v, turn, out);
}

// The normalised part of v perpendicular to n, when long enough.
bool Phys_Perpendicular(const float v[3], const float n[3], float out[3])
{
    float p[3];
    // Removes the part of v along n, which must be a unit vector. On failure out is left
    // untouched, so the caller can try another source.
    Math_MultiplyAddVec3(v, -Math_DotVec3(v, n), n, p);
    float length = Math_LengthVec3(p);
    if (length < PHYS_TANGENT_MIN)
        return false;
    Math_ScaleVec3(p, 1.0f / length, out);
    return true;
}

// The candidates are n crossed with the x, y and z axes. A unit normal can be parallel to only one
// axis, so one of the first two is long enough. For n = (1, 0, 0) the first is zero and the second
// gives (0, 0, 1).
void Phys_FixedTangent(const float n[3], float out[3])
{
    const float candidates[3][3] = {{0.0f, n[2], -n[1]}, {-n[2], 0.0f, n[0]}, {n[1], -n[0], 0.0f}};
    int pick = 0;
    while (pick < 2 && Math_LengthVec3(candidates[pick]) < PHYS_TANGENT_MIN)
        pick++;
    Math_NormalizeVec3(candidates[pick], out);
}

// I^-1 (r x dir) and its contribution (r x dir).I^-1(r x dir) + 1/m.
inline __attribute__((always_inline)) float Phys_Terms(const phys_solver_body *record, const float arm[3],
                                                       const float dir[3], float ang[3], float cross[3])
{
    // The cross product is handed back as well, because phys_manifold_fill needs it for the
    // coupling between normal and friction.
    Math_CrossVec3(arm, dir, cross);
    Phys_MultiplyInertia(record, cross, ang);
    return Math_DotVec3(cross, ang) + record->inverse_mass;
}
}  // namespace

void phys_pair_emit_rows(phys_body_pair *pair, phys_solver_context *context, float substep_time)
{
    // The previous manifold list is dropped even when no current manifold yields rows.
    pair->manifolds_previous = nullptr;
    for (phys_contact_manifold *manifold = pair->manifolds; manifold; manifold = manifold->next)
    {
        if (manifold->point_count <= 0 || !manifold->points_a || !manifold->points_b)
            continue;
        // Header and points share one allocation, with the points directly behind the header. If
        // it fails, only this manifold goes without rows and the loop carries on.
        uint32_t size = sizeof(phys_manifold_block) + manifold->point_count * sizeof(phys_manifold_point);
        phys_manifold_block *block =
            static_cast<phys_manifold_block *>(phys_context_add_row(context, PHYS_ROWS_MANIFOLD, size));
        if (!block)
            continue;
        block->points = reinterpret_cast<phys_manifold_point *>(block + 1);
        block->point_count = manifold->point_count;
        phys_manifold_fill(block, pair->body_a, pair->body_b, manifold, substep_time);
    }
}

void phys_manifold_fill(phys_manifold_block *block, phys_body *body_a, phys_body *body_b,
                        const phys_contact_manifold *manifold, float substep_time)
{
    // The floor keeps a tiny substep from blowing up the speed computed from separation / hPrime.
    float hPrime = substep_time > PHYS_LIMIT_MIN_TIME ? substep_time : PHYS_LIMIT_MIN_TIME;
    float n[3];
    Math_CopyVec3(manifold->normal, n);
    const float(*pointsA)[3] = manifold->points_a;
    const float(*pointsB)[3] = manifold->points_b;
    phys_solver_body *recordA = phys_solver_record(nullptr, body_a);
    phys_solver_body *recordB = phys_solver_record(nullptr, body_b);
    // The first body always has a solver record: a pair whose first body is
    // static is read the other way round.
    if (!recordA)
    {
        phys_body *swap = body_a;
        body_a = body_b;
        body_b = swap;
        const float(*points)[3] = pointsA;
        pointsA = pointsB;
        pointsB = points;
        recordA = recordB;
        recordB = nullptr;
        // The normal is reversed with the bodies. Gap and relative velocity change sign too, so
        // their products with n keep their meaning.
        Math_ScaleVec3(n, -1.0f, n);
    }
    block->body_a = recordA;
    block->body_b = recordB;
    Math_CopyVec3(n, block->normal);
    block->mu = manifold->friction;
    // Neither body has a solver record, so nothing can move. The block stays in the context with
    // no points.
    if (!recordA)
    {
        block->point_count = 0;
        return;
    }

    const phys_body *a = body_a;
    const phys_body *b = body_b;
    const float zero[3] = {0.0f, 0.0f, 0.0f};
    const float *positionB = b ? b->position : zero;
    const float *velocityB = b ? b->velocity : zero;
    const float *spinB = b ? b->angular_velocity : zero;
    // Kept squared to match the comparison below: with gravity 10, only approach speeds above 3
    // can bounce.
    float gravityShare = PHYS_BOUNCE_GRAVITY_SHARE * PHYS_BOUNCE_GRAVITY_SHARE * Math_LengthSquaredVec3(a->gravity);

    for (int32_t i = 0; i < block->point_count; i++)
    {
        phys_manifold_point *point = &block->points[i];
        std::memset(point, 0, sizeof(*point));
        float armA[3], armB[3];
        phys_axes_apply(a->axes, pointsA[i], armA);
        phys_axes_apply(phys_body_axes(b), pointsB[i], armB);
        Math_CopyVec3(armA, point->arm_a);

        float pointVelocityA[3], pointVelocityB[3], relative[3];
        Phys_VelocityAt(a->velocity, a->angular_velocity, armA, pointVelocityA);
        Phys_VelocityAt(velocityB, spinB, armB, pointVelocityB);
        Math_SubtractVec3(pointVelocityA, pointVelocityB, relative);

        float crossA[3], crossB[3];
        point->denom_n = Phys_Terms(recordA, armA, n, point->ang_a_n, crossA);
        // Velocity change at the contact point per unit of normal impulse. Its sideways part
        // serves as a friction direction when the bodies are not sliding.
        float response[3];
        Math_CrossVec3(point->ang_a_n, armA, response);
        Math_MultiplyAddVec3(response, recordA->inverse_mass, n, response);
        if (recordB)
        {
            Math_CopyVec3(armB, point->arm_b);
            point->denom_n += Phys_Terms(recordB, armB, n, point->ang_b_n, crossB);
            float responseB[3];
            Math_CrossVec3(point->ang_b_n, armB, responseB);
            Math_MultiplyAddVec3(responseB, recordB->inverse_mass, n, responseB);
            Math_AddVec3(response, responseB, response);
        }
        else
        {
            // Without a second record these two fields change meaning: arm_b holds the contact
            // point in world space and ang_b_n holds the second body's velocity there. Code
            // reading the block must check body_b first.
            Math_AddVec3(positionB, armB, point->arm_b);
            Math_CopyVec3(pointVelocityB, point->ang_b_n);
        }

        // Friction acts along the sliding direction if there is one, then along the sideways
        // response, then along a fixed tangent.
        if (!Phys_Perpendicular(relative, n, point->tangent) && !Phys_Perpendicular(response, n, point->tangent))
            Phys_FixedTangent(n, point->tangent);
        float tangentCross[3];
        point->denom_t = Phys_Terms(recordA, armA, point->tangent, point->ang_a_t, tangentCross);
        // Measures how much a normal impulse changes the tangential speed through rotation. There
        // is no mass term because the normal and the tangent are perpendicular.
        point->coupling = Math_DotVec3(crossA, point->ang_a_t);
        if (recordB)
        {
            point->denom_t += Phys_Terms(recordB, armB, point->tangent, point->ang_b_t, tangentCross);
            point->coupling += Math_DotVec3(crossB, point->ang_b_t);
        }
        // Points into the manifold's own array, so that array must stay alive as long as the block
        // is used.
        point->warm = manifold->warm ? &manifold->warm[i] : nullptr;

        float worldA[3], worldB[3], gap[3];
        Math_AddVec3(a->position, armA, worldA);
        Math_AddVec3(positionB, armB, worldB);
        Math_SubtractVec3(worldA, worldB, gap);
        float separation = Math_DotVec3(gap, n);
        // The normal points from the first body to the second, so separation is negative while the
        // points are apart. With hPrime 0.01, a separation of -0.02 gives c = 2, the approach
        // speed that just closes the gap. A separation of 0.01 is penetration: c is -1 and the
        // bias -0.3, unless the floor limits it.
        float c = -separation / hPrime;
        if (c >= 0.0f)
        {
            point->target_n = c;
            point->bias_n = 0.0f;
        }
        else
        {
            float push = PHYS_CONTACT_CORRECTION * c;
            point->bias_n = push > PHYS_CONTACT_BIAS_FLOOR ? push : PHYS_CONTACT_BIAS_FLOOR;
            point->target_n = 0.0f;
        }
        point->target_t = 0.0f;

        if (manifold->bounce <= PHYS_BOUNCE_MIN || manifold->max_bounce_speed <= PHYS_BOUNCE_MIN ||
            separation < -PHYS_BOUNCE_TOUCH_SLOP)
            continue;
        float previousA[3], previousB[3], previous[3];
        // The earlier velocities are applied to the current arms. Taking the larger approach speed
        // keeps the bounce when earlier substeps have already slowed the bodies down.
        Phys_VelocityAt(a->saved_velocity, a->saved_angular_velocity, armA, previousA);
        // Tests the body, not its record, so a second body without a solver record still
        // contributes its saved motion.
        if (b)
            Phys_VelocityAt(b->saved_velocity, b->saved_angular_velocity, armB, previousB);
        else
            Math_CopyVec3(zero, previousB);
        Math_SubtractVec3(previousA, previousB, previous);
        float approach = Math_DotVec3(relative, n);
        float before = Math_DotVec3(previous, n);
        approach = before > approach ? before : approach;
        if (!(approach > 0.0f) || approach * approach <= gravityShare)
            continue;
        float bounce = manifold->bounce * approach;
        bounce = bounce < manifold->max_bounce_speed ? bounce : manifold->max_bounce_speed;
        // With no correction active, the bounce is subtracted from the target: 0.5 with a bounce
        // of 2 becomes -1.5. A correction weaker than the bounce is replaced by it, so the two
        // never add up. A stronger correction stays and the bounce is dropped.
        if (point->bias_n > PHYS_BIAS_RESTING)
        {
            point->target_n -= bounce;
        }
        else if (point->bias_n > -bounce)
        {
            point->target_n = -bounce;
            point->bias_n = 0.0f;
        }
    }
}
