// The projected Gauss-Seidel solver of one island substep: row builders,
// force integration, warm starting, the velocity and position passes, the
// integration of the island's bodies and their rest state.
//
// Rows work in velocity changes: while they iterate, the bodies keep the
// velocities of force integration and every impulse goes into the solver
// records' accumulated changes, which are added to the bodies at the end.
#include "physics/phys_local.h"

#include <cmath>
#include <cstring>

// The few helpers of the solver's inner loops, kept inline: every contact point
// calls them four times a round, and a call costs as much as their work.
#define PHYS_HOT_INLINE inline __attribute__((always_inline))

namespace
{
// Solves the constraints of one island for one substep. Builders fill rows that
// phys_context_add_row has zeroed and chained by kind, and phys_solver_substep walks those chains
// several times. Warm starting turns each target into a wanted velocity change, measured from the
// velocities after force integration; iteration then adjusts impulses until the accumulated
// changes meet the targets. The builders here make side A movable. A gets the impulse as given and
// B its opposite, while an immovable B leaves only a velocity stored in the row's otherwise unused
// response fields.
constexpr float PHYS_POINT_BIAS_MIN_TIME = 0.004166667f;  // 1/240 s
// The factor at the shortest substep still scaled by time, -0.5 / 0.004166667, or about -120.
// Shorter substeps use it unchanged, so the correction speed stops growing.
constexpr float PHYS_POINT_BIAS_FAST = -119.99999f;
constexpr float PHYS_CONE_EPSILON = 0.00001f;
// Energies up to this size are not rescaled, which also keeps the division by the later energy
// away from zero.
constexpr float PHYS_ENERGY_EPSILON = 0.00001f;
constexpr float PHYS_KEEP_POINT_SHARE = 1e-6f;  // of the bare row's response

// A missing body, a fixed or framed one and one without a solver record all count as immovable.
// Rows then hold a null body_b, which the loops below test instead of the flags.
bool Phys_IsStatic(const phys_body *body)
{
    return !body || (body->flags & (PHYS_BODY_FIXED | PHYS_BODY_FRAMED)) || !body->solver_body;
}

void Phys_MultiplyMatrix(const float m[3][3], const float v[3], float out[3])
{
    // A local result lets out be the same array as v.
    float r[3];
    for (int i = 0; i < 3; i++)
        r[i] = m[i][0] * v[0] + m[i][1] * v[1] + m[i][2] * v[2];
    Math_CopyVec3(r, out);
}

// A body's velocity at a world arm from its centre.
PHYS_HOT_INLINE void Phys_PointVelocity(const float v[3], const float w[3], const float arm[3], float out[3])
{
    float turn[3];
    Math_CrossVec3(w, arm, turn);
    Math_AddVec3(v, turn, out);
}

// Gives just the change since force integration, without the body's own velocity. Row targets are
// made relative in the warm start to match.
PHYS_HOT_INLINE void Phys_ChangeAt(const phys_solver_body *record, const float arm[3], float out[3])
{
    Phys_PointVelocity(record->delta_velocity, record->delta_angular, arm, out);
}

// The linear part is a plain direction and gets its inverse mass here, whereas the angular part
// must already be multiplied by the inverse inertia.
PHYS_HOT_INLINE void Phys_Apply(phys_solver_body *record, float scale, const float linear[3], const float angular[3])
{
    Math_MultiplyAddVec3(record->delta_velocity, scale * record->inverse_mass, linear, record->delta_velocity);
    Math_MultiplyAddVec3(record->delta_angular, scale, angular, record->delta_angular);
}

float Phys_Clamp(float value, float lo, float hi) { return value < lo ? lo : (value > hi ? hi : value); }

// The cache holds a force, not an impulse, so it stays usable when the substep length changes: an
// impulse of 6 at h = 0.01 is stored as 600 and read back as 12 at h = 0.02. A record with another
// stamp is stale and counts as zero.
float Phys_CachedImpulse(const phys_solver_context *context, const phys_row_cache *cache, float h)
{
    if (!cache || cache->stamp != context->stamp_current)
        return 0.0f;
    return h * cache->value;
}

void Phys_Store(const phys_solver_context *context, phys_row_cache *cache, float impulse, float h)
{
    if (!cache)
        return;
    // Stored under stamp_store but accepted by the reader only under stamp_current, so a value
    // becomes usable once the context's current stamp equals the one written here.
    cache->stamp = context->stamp_store;
    cache->value = impulse / h;
}

// The skew matrix of a vector: [r]x v = r x v.
void Phys_Skew(const float r[3], float out[3][3])
{
    const float m[3][3] = {{0.0f, -r[2], r[1]}, {r[2], 0.0f, -r[0]}, {-r[1], r[0], 0.0f}};
    std::memcpy(out, m, sizeof(m));
}

void Phys_Multiply33(const float a[3][3], const float b[3][3], float out[3][3])
{
    // A local product lets out be the same array as either factor.
    float r[3][3];
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
            r[i][j] = a[i][0] * b[0][j] + a[i][1] * b[1][j] + a[i][2] * b[2][j];
    std::memcpy(out, r, sizeof(r));
}

void Phys_Invert33(const float m[3][3], float out[3][3])
{
    float c00 = m[1][1] * m[2][2] - m[1][2] * m[2][1];
    float c01 = m[1][2] * m[2][0] - m[1][0] * m[2][2];
    float c02 = m[1][0] * m[2][1] - m[1][1] * m[2][0];
    float det = m[0][0] * c00 + m[0][1] * c01 + m[0][2] * c02;
    // A nearly singular matrix gives a zero inverse, so a point row using it takes no step instead
    // of a huge one.
    if (fabsf(det) < 1e-20f)
    {
        // Spelled out as nine floats because out is a pointer here and sizeof(out) would give the
        // pointer's size.
        std::memset(out, 0, sizeof(float) * 9);
        return;
    }
    float f = 1.0f / det;
    float r[3][3] = {
        {c00 * f, (m[0][2] * m[2][1] - m[0][1] * m[2][2]) * f, (m[0][1] * m[1][2] - m[0][2] * m[1][1]) * f},
        {c01 * f, (m[0][0] * m[2][2] - m[0][2] * m[2][0]) * f, (m[0][2] * m[1][0] - m[0][0] * m[1][2]) * f},
        {c02 * f, (m[0][1] * m[2][0] - m[0][0] * m[2][1]) * f, (m[0][0] * m[1][1] - m[0][1] * m[1][0]) * f}};
    std::memcpy(out, r, sizeof(r));
}

// --- Linear rows ---------------------------------------------------------------------

// The change of a row's relative velocity along its direction since force integration.
float Phys_LinearChange(const phys_row *row)
{
    // Relative change of A against B at their arms; an immovable B adds nothing.
    float a[3];
    Phys_ChangeAt(row->body_a, row->arm_a, a);
    if (row->body_b)
    {
        float b[3];
        Phys_ChangeAt(row->body_b, row->arm_b, b);
        Math_SubtractVec3(a, b, a);
    }
    return Math_DotVec3(a, row->dir);
}

// One projected update; returns the impulse change, the row's impulse updated.
float Phys_UpdateLinear(phys_row *row)
{
    if (row->flags & PHYS_ROW_FRICTION)
    {
        // The limit follows the normal impulse as it stands now, so the normal row should be
        // solved before its friction rows. A normal impulse of -10 with friction 0.5 allows -5 to
        // 5.
        row->hi = fabsf(row->normal_row->lambda) * row->friction;
        row->lo = -row->hi;
    }
    float updated = phys_row_solve_once(row);
    // The difference is taken after clamping, so the records receive exactly what the stored
    // impulse gains.
    float change = updated - row->lambda;
    phys_row_apply_impulse(row, change);
    row->lambda = updated;
    return change;
}

float Phys_Square(float value) { return value * value; }

// Must run once per substep and after force integration, because it subtracts the current relative
// velocity from the target. A target of 0 with a relative velocity of 3 becomes a wanted change of
// -3.
void Phys_WarmLinear(const phys_solver_context *context, phys_row *row, float h)
{
    row->target -= phys_row_relative_velocity(row);
    // Zeroes a stale value in the record itself, not just for this start.
    if (row->cache && row->cache->stamp != context->stamp_current)
        row->cache->value = 0.0f;
    row->lambda = Phys_CachedImpulse(context, row->cache, h);
    if (row->flags & PHYS_ROW_FRICTION)
    {
        row->hi = fabsf(row->normal_row->lambda) * row->friction;
        row->lo = -row->hi;
    }
    // The bounds may have changed since the impulse was cached, so it is clamped before use and
    // the flag records whether that altered it.
    float clamped = Phys_Clamp(row->lambda, row->lo, row->hi);
    if (clamped != row->lambda)
        row->flags |= PHYS_ROW_CLAMPED;
    else
        row->flags &= ~PHYS_ROW_CLAMPED;
    row->lambda = clamped;
    phys_row_apply_impulse(row, row->lambda);
}

// Keeps the two friction impulses of a contact inside their friction cone.
void Phys_ConeProject(phys_contact_row *contact)
{
    // The limit is an ellipse with half axes friction * normal, multiplied through by both squares
    // to avoid dividing by zero. With a normal impulse of -10 and both frictions 0.5, a and b are
    // 25 and c is 625. Impulses of 4 and 4 each fit their own bound of 5, yet s is 800, so both
    // are scaled by 0.884 to about 3.54 and their combined length is 5.
    phys_row *first = contact->friction[0];
    phys_row *second = contact->friction[1];
    float normal = contact->normal.lambda;
    float a = Phys_Square(first->friction * normal);
    float b = Phys_Square(second->friction * normal);
    float s = a * second->lambda * second->lambda + b * first->lambda * first->lambda;
    float c = a * b;
    if (s >= c || c < PHYS_CONE_EPSILON)
    {
        second->flags |= PHYS_ROW_CONE;
        // The scale does not exceed 1 in this branch, so friction is reduced or left alone. With
        // almost no normal impulse and a tiny s it becomes zero.
        float scale = s <= PHYS_CONE_EPSILON ? 0.0f : sqrtf(c / s);
        phys_row *rows[2] = {first, second};
        for (phys_row *row : rows)
        {
            float scaled = row->lambda * scale;
            // Applies just the difference, because the unscaled impulse is already in the solver
            // records.
            phys_row_apply_impulse(row, scaled - row->lambda);
            row->lambda = scaled;
        }
    }
    else
    {
        second->flags &= ~PHYS_ROW_CONE;
    }
}

// --- Point rows ----------------------------------------------------------------------

void Phys_PointChange(const phys_point_row *row, float out[3])
{
    Phys_ChangeAt(row->body_a, row->arm_a, out);
    if (row->body_b)
    {
        float b[3];
        Phys_ChangeAt(row->body_b, row->arm_b, b);
        Math_SubtractVec3(out, b, out);
    }
}

// Even entries of response turn the impulse into A's spin change, odd ones into B's. The test of
// body_b is essential: for an immovable B, response[1] holds a velocity instead.
void Phys_PointApply(phys_point_row *row, const float impulse[3])
{
    float angular[3];
    for (int k = 0; k < 3; k++)
        angular[k] = Math_DotVec3(row->response[2 * k], impulse);
    Phys_Apply(row->body_a, 1.0f, impulse, angular);
    if (row->body_b)
    {
        for (int k = 0; k < 3; k++)
            angular[k] = Math_DotVec3(row->response[2 * k + 1], impulse);
        Phys_Apply(row->body_b, -1.0f, impulse, angular);
    }
}

// Uses the bodies' own velocities and not the accumulated changes, so it is meant for the warm
// start, before any change has been collected.
void Phys_PointRelativeVelocity(const phys_point_row *row, float out[3])
{
    const phys_body *a = row->body_a->body;
    Phys_PointVelocity(a->velocity, a->angular_velocity, row->arm_a, out);
    float b[3];
    if (row->body_b)
        Phys_PointVelocity(row->body_b->body->velocity, row->body_b->body->angular_velocity, row->arm_b, b);
    else
        Math_CopyVec3(row->response[1], b);
    Math_SubtractVec3(out, b, out);
}

// --- Angular rows --------------------------------------------------------------------

float Phys_AngularChange(const phys_angular_row *row)
{
    float d[3];
    Math_CopyVec3(row->body_a->delta_angular, d);
    if (row->body_b)
        Math_SubtractVec3(d, row->body_b->delta_angular, d);
    return Math_DotVec3(d, row->axis);
}

// Normally a pure turn. With keeps_point set, it also moves the centres so that the joint's
// anchors gain no relative velocity; phys_angular_row_keep_point prepares those linear parts.
void Phys_AngularApply(phys_angular_row *row, float impulse)
{
    Math_MultiplyAddVec3(row->body_a->delta_angular, impulse, row->ang_a, row->body_a->delta_angular);
    if (row->keeps_point)
        Math_MultiplyAddVec3(row->body_a->delta_velocity, impulse, row->lin_a, row->body_a->delta_velocity);
    if (!row->body_b)
        return;
    Math_MultiplyAddVec3(row->body_b->delta_angular, -impulse, row->ang_b, row->body_b->delta_angular);
    if (row->keeps_point)
        Math_MultiplyAddVec3(row->body_b->delta_velocity, -impulse, row->lin_b, row->body_b->delta_velocity);
}

// --- Manifold points -----------------------------------------------------------------

PHYS_HOT_INLINE void Phys_ManifoldChange(const phys_manifold_block *block, const phys_manifold_point *point,
                                         float out[3])
{
    // Both the normal and the tangent step of a point are solved from this one vector.
    Phys_ChangeAt(block->body_a, point->arm_a, out);
    if (block->body_b)
    {
        float b[3];
        Phys_ChangeAt(block->body_b, point->arm_b, b);
        Math_SubtractVec3(out, b, out);
    }
}

PHYS_HOT_INLINE void Phys_ManifoldApply(phys_manifold_block *block, const float dir[3], const float ang_a[3],
                                        const float ang_b[3], float impulse)
{
    Phys_Apply(block->body_a, impulse, dir, ang_a);
    if (block->body_b)
        Phys_Apply(block->body_b, -impulse, dir, ang_b);
}

// For an immovable B, the velocity at the contact is read from ang_b_n, which has no other use in
// that case.
void Phys_ManifoldRelativeVelocity(const phys_manifold_block *block, const phys_manifold_point *point, float out[3])
{
    const phys_body *a = block->body_a->body;
    Phys_PointVelocity(a->velocity, a->angular_velocity, point->arm_a, out);
    float b[3];
    if (block->body_b)
        Phys_PointVelocity(block->body_b->body->velocity, block->body_b->body->angular_velocity, point->arm_b, b);
    else
        Math_CopyVec3(point->ang_b_n, b);
    Math_SubtractVec3(out, b, out);
}

// The heads are untyped, so the caller must name the row type that was added under this list
// index.
template <class T>
T *Phys_List(const phys_solver_context *context, int32_t list)
{
    return static_cast<T *>(context->rows[list].head);
}

// --- Substep stages ------------------------------------------------------------------

void Phys_IntegrateForces(phys_solver_body *record, float h)
{
    phys_body *body = record->body;
    // The velocities from before the forces are kept for phys_row_previous_normal_velocity.
    Math_CopyVec3(body->velocity, body->saved_velocity);
    Math_CopyVec3(body->angular_velocity, body->saved_angular_velocity);
    float accel[3];
    // Gravity is already an acceleration; only the force is multiplied by the inverse mass.
    Math_MultiplyAddVec3(body->gravity, body->inverse_mass, body->force, accel);
    Math_MultiplyAddVec3(body->velocity, h, accel, body->velocity);
    float spin[3];
    Phys_MultiplyMatrix(record->inverse_inertia, body->torque, spin);
    Math_MultiplyAddVec3(body->angular_velocity, h, spin, body->angular_velocity);

    // The gyroscopic term, in the body frame; it may add no rotational energy.
    auto energy = [body](float omega[3], float momentum[3]) {
        float e = 0.0f;
        for (int k = 0; k < 3; k++)
        {
            omega[k] = Math_DotVec3(body->angular_velocity, body->axes[k]);
            // An inverse inertia of zero marks an axis that cannot be turned, so it carries no
            // momentum here instead of causing a division by zero.
            momentum[k] = body->inverse_inertia[k] != 0.0f ? omega[k] / body->inverse_inertia[k] : 0.0f;
            // The sum is twice the rotational energy. The factor does not matter, as only
            // comparisons and ratios of it are used.
            e += omega[k] * momentum[k];
        }
        return e;
    };
    float omega[3], momentum[3];
    // Measured after the torque has been applied, so that energy gained from real torques is kept
    // and only the gain of the next step is limited.
    float before = energy(omega, momentum);
    float precession[3];
    Math_CrossVec3(momentum, omega, precession);
    // The precession was computed in full beforehand, so updating the velocity axis by axis does
    // not feed back into the later axes.
    for (int k = 0; k < 3; k++)
        Math_MultiplyAddVec3(body->angular_velocity, h * body->inverse_inertia[k] * precession[k], body->axes[k],
                             body->angular_velocity);
    float speedSq = Math_LengthSquaredVec3(body->angular_velocity);
    float limit = body->max_angular_speed;
    // Comparing squares saves the root unless the speed really exceeds the limit.
    if (speedSq > limit * limit)
        Math_ScaleVec3(body->angular_velocity, limit / sqrtf(speedSq), body->angular_velocity);
    float after = energy(omega, momentum);
    // Energy grows with the square of the speed, hence the root. With 4 before and 9 after, the
    // velocity is scaled by 2/3 and the energy returns to 4.
    if (after > before && after > PHYS_ENERGY_EPSILON)
        Math_ScaleVec3(body->angular_velocity, sqrtf(before / after), body->angular_velocity);
    // Cleared here because the warm start and the iterations only ever add to these fields.
    std::memset(record->delta_velocity, 0, sizeof(record->delta_velocity));
    std::memset(record->delta_angular, 0, sizeof(record->delta_angular));
}

// Expects the forces of every body in the island to be integrated, since a row reads the
// velocities of both its sides. Cached impulses are applied as well as stored, so the records'
// changes and the rows' impulses agree when iteration begins.
void Phys_WarmStart(phys_solver_context *context, float h)
{
    for (phys_row *row = Phys_List<phys_row>(context, PHYS_ROWS_LINEAR); row; row = row->next)
        Phys_WarmLinear(context, row, h);
    for (phys_point_row *row = Phys_List<phys_point_row>(context, PHYS_ROWS_POINT); row; row = row->next)
    {
        float velocity[3];
        Phys_PointRelativeVelocity(row, velocity);
        Math_SubtractVec3(row->target, velocity, row->target);
        // A point row owns three consecutive cache records, one for each world axis. Its impulse
        // has no bounds, so nothing is clamped.
        for (int k = 0; k < 3; k++)
            row->lambda[k] = Phys_CachedImpulse(context, row->cache ? &row->cache[k] : nullptr, h);
        Phys_PointApply(row, row->lambda);
    }
    for (phys_angular_row *row = Phys_List<phys_angular_row>(context, PHYS_ROWS_ANGULAR); row; row = row->next)
    {
        float relative[3];
        Math_CopyVec3(row->body_a->body->angular_velocity, relative);
        // For an immovable B, ang_b holds its angular velocity instead of a response.
        Math_SubtractVec3(relative, row->body_b ? row->body_b->body->angular_velocity : row->ang_b, relative);
        row->target -= Math_DotVec3(relative, row->axis);
        row->lambda = Phys_Clamp(Phys_CachedImpulse(context, row->cache, h), row->lo, row->hi);
        Phys_AngularApply(row, row->lambda);
    }
    for (phys_contact_row *row = Phys_List<phys_contact_row>(context, PHYS_ROWS_CONTACT); row; row = row->next)
    {
        // The normal comes first because the friction rows take their bounds from its impulse.
        Phys_WarmLinear(context, &row->normal, h);
        for (phys_row *friction : row->friction)
        {
            if (friction)
                Phys_WarmLinear(context, friction, h);
        }
        if (row->friction[0] && row->friction[1])
            Phys_ConeProject(row);
    }
    for (phys_manifold_block *block = Phys_List<phys_manifold_block>(context, PHYS_ROWS_MANIFOLD); block;
         block = block->next)
    {
        for (int32_t i = 0; i < block->point_count; i++)
        {
            phys_manifold_point *point = &block->points[i];
            float velocity[3];
            Phys_ManifoldRelativeVelocity(block, point, velocity);
            point->target_n -= Math_DotVec3(velocity, block->normal);
            point->target_t -= Math_DotVec3(velocity, point->tangent);
            // The first cache of a contact holds the normal impulse and the second the tangent
            // impulse.
            phys_row_cache *caches = point->warm ? point->warm->caches : nullptr;
            float normal = Phys_CachedImpulse(context, caches, h);
            // Normal impulses of a manifold are zero or negative: they push A against the normal
            // and B along it. A positive cached value would pull the bodies together and is
            // dropped.
            point->lambda_n = normal < 0.0f ? normal : 0.0f;
            float bound = block->mu * fabsf(point->lambda_n);
            point->lambda_t = Phys_Clamp(Phys_CachedImpulse(context, caches ? &caches[1] : nullptr, h), -bound, bound);
            Phys_ManifoldApply(block, block->normal, point->ang_a_n, point->ang_b_n, point->lambda_n);
            Phys_ManifoldApply(block, point->tangent, point->ang_a_t, point->ang_b_t, point->lambda_t);
        }
    }
}

// Runs between the two passes, and the order matters. The impulses of the velocity pass are cached
// before any bias is added, so the next substep does not start from impulses that merely corrected
// positions. The position pass then goes on from the same impulses and changes, with targets
// shifted by the bias.
void Phys_KeepImpulses(phys_solver_context *context, float h)
{
    for (phys_row *row = Phys_List<phys_row>(context, PHYS_ROWS_LINEAR); row; row = row->next)
    {
        Phys_Store(context, row->cache, row->lambda, h);
        row->target += row->bias;
    }
    for (phys_point_row *row = Phys_List<phys_point_row>(context, PHYS_ROWS_POINT); row; row = row->next)
    {
        for (int k = 0; k < 3; k++)
        {
            Phys_Store(context, row->cache ? &row->cache[k] : nullptr, row->lambda[k], h);
            row->target[k] += row->bias[k];
        }
    }
    for (phys_angular_row *row = Phys_List<phys_angular_row>(context, PHYS_ROWS_ANGULAR); row; row = row->next)
    {
        Phys_Store(context, row->cache, row->lambda, h);
        row->target += row->bias;
    }
    for (phys_contact_row *row = Phys_List<phys_contact_row>(context, PHYS_ROWS_CONTACT); row; row = row->next)
    {
        Phys_Store(context, row->normal.cache, row->normal.lambda, h);
        row->normal.target += row->normal.bias;
        for (phys_row *friction : row->friction)
        {
            if (!friction)
                continue;
            Phys_Store(context, friction->cache, friction->lambda, h);
            friction->target += friction->bias;
        }
    }
    for (phys_manifold_block *block = Phys_List<phys_manifold_block>(context, PHYS_ROWS_MANIFOLD); block;
         block = block->next)
    {
        for (int32_t i = 0; i < block->point_count; i++)
        {
            phys_manifold_point *point = &block->points[i];
            if (point->warm)
            {
                Phys_Store(context, &point->warm->caches[0], point->lambda_n, h);
                Phys_Store(context, &point->warm->caches[1], point->lambda_t, h);
            }
            // Only the normal target is shifted; the tangent has no position error to correct.
            point->target_n += point->bias_n;
        }
    }
}

void Phys_IntegrateBody(phys_solver_body *record, float h)
{
    phys_body *body = record->body;
    // The collected changes go in before the position moves, so the pose advances with the solved
    // velocity, not the old one.
    Math_AddVec3(body->velocity, record->delta_velocity, body->velocity);
    Math_AddVec3(body->angular_velocity, record->delta_angular, body->angular_velocity);
    Math_MultiplyAddVec3(body->position, h, body->velocity, body->position);
    float speed = Math_LengthVec3(body->angular_velocity);
    // The axis needs a division by the speed, so slower turns leave the axes as they are.
    if (speed >= PHYS_MIN_ANGULAR_SPEED)
    {
        float axis[3];
        Math_ScaleVec3(body->angular_velocity, 1.0f / speed, axis);
        float angle = h * speed;
        // The angle is in radians and is capped at 1000, which bounds what phys_rotate_axes
        // receives.
        phys_rotate_axes(body->axes, axis, angle < 1000.0f ? angle : 1000.0f, body->axes);
    }
    // Repeated small rotations slowly bend the axes out of square. The first is kept as the
    // reference, the second is cleared of its part along the first, and the third is rebuilt from
    // both, which also keeps the frame right-handed.
    if (++body->renormalise_count > PHYS_RENORMALISE_PERIOD)
    {
        body->renormalise_count = 0;
        Math_NormalizeVec3(body->axes[0], body->axes[0]);
        Math_MultiplyAddVec3(body->axes[1], -Math_DotVec3(body->axes[1], body->axes[0]), body->axes[0], body->axes[1]);
        Math_NormalizeVec3(body->axes[1], body->axes[1]);
        Math_CrossVec3(body->axes[0], body->axes[1], body->axes[2]);
    }
    // Adds squared linear and angular speed, so either kind of movement can keep a body awake.
    body->motion = Math_LengthSquaredVec3(body->velocity) + Math_LengthSquaredVec3(body->angular_velocity);
    // A single step above the limit clears the rest state and restarts the timer from zero.
    if (body->motion > PHYS_REST_MOTION)
    {
        body->rest_timer = 0.0f;
        body->flags &= ~PHYS_BODY_RESTING;
    }
    else if (!(body->flags & PHYS_BODY_RESTING))
    {
        body->rest_timer += h;
        // Being slow for long enough is not sufficient: the body also needs at least
        // rest_contact_rows contact rows. Until then the timer keeps running and the test is
        // repeated at each substep.
        if (body->rest_timer >= PHYS_REST_TIME && body->contact_rows >= body->rest_contact_rows)
            body->flags |= PHYS_BODY_RESTING;
    }
}
}  // namespace

// Rows live in the context's scratch arena and are not freed one by one. When the arena is full,
// null is returned and the list stays as it was, so callers must test the result.
void *phys_context_add_row(phys_solver_context *context, int32_t list, uint32_t size)
{
    void *row = phys_arena_alloc(&context->scratch, size, 16);
    if (!row)
        return nullptr;
    // The zeros matter: they end the chain at the new row and give defaults to fields that the
    // builders leave alone, such as keeps_point.
    std::memset(row, 0, size);
    phys_row_list &rows = context->rows[list];
    if (rows.tail)
        *static_cast<void **>(rows.tail) = row;
    else
        rows.head = row;
    rows.tail = row;
    return row;
}

// A null result means that the body takes no part as a movable side.
phys_solver_body *phys_solver_record(const phys_solver_context *, phys_body *body)
{
    return Phys_IsStatic(body) ? nullptr : body->solver_body;
}

// At least one of the two bodies must be movable, because side A's solver record is read without a
// test. Target, bounds, softness and friction are left to the caller; with the zeros from
// phys_context_add_row, both bounds are 0 and the row can give no impulse.
void phys_row_init_linear(phys_row *row, phys_body *body_a, const float arm_a[3], phys_body *body_b,
                          const float arm_b[3], const float dir[3], phys_row_cache *cache, const float extra[3])
{
    float direction[3];
    Math_CopyVec3(dir, direction);
    const float *armA = arm_a;
    const float *armB = arm_b;
    const float zero[3] = {0.0f, 0.0f, 0.0f};
    const float *offset = extra ? extra : zero;
    // Puts the movable body on side A. Exchanging the sides reverses the relative velocity, and
    // negating the direction reverses it again, so targets and bounds keep their meaning for the
    // caller.
    if (Phys_IsStatic(body_a) && !Phys_IsStatic(body_b))
    {
        phys_body *swap = body_a;
        body_a = body_b;
        body_b = swap;
        armA = arm_b;
        armB = arm_a;
        Math_ScaleVec3(direction, -1.0f, direction);
    }
    row->flags = 0;
    row->normal_row = nullptr;
    row->cache = cache;
    Math_CopyVec3(direction, row->dir);
    Math_CopyVec3(armA, row->arm_a);
    row->body_a = body_a->solver_body;
    float lever[3], cross[3];
    Math_AddVec3(armA, offset, lever);
    Math_CrossVec3(lever, direction, cross);
    Phys_MultiplyMatrix(row->body_a->inverse_inertia, cross, row->ang_a);
    Math_CrossVec3(row->ang_a, row->arm_a, cross);
    // The velocity gained along the direction per unit impulse. With inverse mass 0.5, inverse
    // inertia 2 on each axis, arm (0, 0, 1) and direction (1, 0, 0), ang_a is (0, 2, 0) and the
    // sum is 0.5 + 2 = 2.5.
    row->denom = row->body_a->inverse_mass + Math_DotVec3(direction, cross);
    if (!Phys_IsStatic(body_b))
    {
        row->body_b = body_b->solver_body;
        Math_CopyVec3(armB, row->arm_b);
        Math_CrossVec3(row->arm_b, direction, cross);
        Phys_MultiplyMatrix(row->body_b->inverse_inertia, cross, row->ang_b);
        Math_CrossVec3(row->ang_b, row->arm_b, cross);
        row->denom += row->body_b->inverse_mass + Math_DotVec3(direction, cross);
        return;
    }
    // An immovable side changes what two fields mean: arm_b becomes a world point and ang_b the
    // velocity of that point. Code reading them must test body_b first.
    row->body_b = nullptr;
    if (body_b)
    {
        Math_AddVec3(body_b->position, armB, row->arm_b);
        Phys_PointVelocity(body_b->velocity, body_b->angular_velocity, armB, row->ang_b);
    }
    else
    {
        // Without a body, the given arm is already a world point, and it stands still.
        Math_CopyVec3(armB, row->arm_b);
        std::memset(row->ang_b, 0, sizeof(row->ang_b));
    }
}

// As in the linear builder, one body must be movable. The references do not affect the solving;
// phys_angular_row_error compares them to find how far the bodies have turned apart.
void phys_row_init_angular(phys_angular_row *row, phys_body *body_a, const float ref_a[3], phys_body *body_b,
                           const float ref_b[3], const float axis[3], phys_row_cache *cache)
{
    float direction[3];
    Math_CopyVec3(axis, direction);
    const float *refA = ref_a;
    const float *refB = ref_b;
    // The references change sides together with the bodies. That and the negated axis cancel out,
    // so the measured error keeps its sign.
    if (Phys_IsStatic(body_a) && !Phys_IsStatic(body_b))
    {
        phys_body *swap = body_a;
        body_a = body_b;
        body_b = swap;
        refA = ref_b;
        refB = ref_a;
        Math_ScaleVec3(direction, -1.0f, direction);
    }
    row->cache = cache;
    Math_CopyVec3(direction, row->axis);
    Math_CopyVec3(refA, row->ref_a);
    Math_CopyVec3(refB, row->ref_b);
    row->body_a = body_a->solver_body;
    Phys_MultiplyMatrix(row->body_a->inverse_inertia, direction, row->ang_a);
    row->denom = Math_DotVec3(direction, row->ang_a);
    if (!Phys_IsStatic(body_b))
    {
        row->body_b = body_b->solver_body;
        Phys_MultiplyMatrix(row->body_b->inverse_inertia, direction, row->ang_b);
        row->denom += Math_DotVec3(direction, row->ang_b);
        return;
    }
    row->body_b = nullptr;
    // The response field of an immovable B stores its angular velocity, which the warm start
    // subtracts.
    if (body_b)
        Math_CopyVec3(body_b->angular_velocity, row->ang_b);
    else
        std::memset(row->ang_b, 0, sizeof(row->ang_b));
}

// Ties two anchors together on three axes at once, so one 3x3 matrix replaces three linear rows
// that would disturb each other. At least one body must be movable.
void phys_row_init_point(phys_point_row *row, phys_body *body_a, const float arm_a[3], phys_body *body_b,
                         const float arm_b[3], phys_row_cache *cache, float substep_time)
{
    const float *armA = arm_a;
    const float *armB = arm_b;
    bool swapped = Phys_IsStatic(body_a) && !Phys_IsStatic(body_b);
    // No direction has to be negated here: the gap, the velocities and the impulse are all taken
    // as A minus B after the exchange.
    if (swapped)
    {
        phys_body *swap = body_a;
        body_a = body_b;
        body_b = swap;
        armA = arm_b;
        armB = arm_a;
    }
    row->cache = cache;
    row->softness = 0.0f;
    std::memset(row->target, 0, sizeof(row->target));
    std::memset(row->lambda, 0, sizeof(row->lambda));
    Math_CopyVec3(armA, row->arm_a);
    row->body_a = body_a->solver_body;

    float skew[3][3], product[3][3], k[3][3] = {};
    float inverseMass = row->body_a->inverse_mass;
    Phys_Skew(row->arm_a, skew);
    Phys_Multiply33(row->body_a->inverse_inertia, skew, product);  // I^-1 [r]x
    for (int i = 0; i < 3; i++)
        Math_CopyVec3(product[i], row->response[2 * i]);
    // The matrix sought is the sum of both inverse masses on the diagonal minus [r]x I^-1 [r]x for
    // each movable side; the inverse masses follow last.
    float term[3][3];
    Phys_Multiply33(skew, product, term);
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
            k[i][j] -= term[i][j];

    float pointA[3], pointB[3];
    Math_AddVec3(body_a->position, row->arm_a, pointA);
    if (!Phys_IsStatic(body_b))
    {
        row->body_b = body_b->solver_body;
        Math_CopyVec3(armB, row->arm_b);
        inverseMass += row->body_b->inverse_mass;
        Phys_Skew(row->arm_b, skew);
        Phys_Multiply33(row->body_b->inverse_inertia, skew, product);
        for (int i = 0; i < 3; i++)
            Math_CopyVec3(product[i], row->response[2 * i + 1]);
        Phys_Multiply33(skew, product, term);
        for (int i = 0; i < 3; i++)
            for (int j = 0; j < 3; j++)
                k[i][j] -= term[i][j];
        Math_AddVec3(body_b->position, row->arm_b, pointB);
    }
    else
    {
        // Side B's responses are zeroed, then response[1] is reused for the velocity of the anchor
        // if there is a body.
        row->body_b = nullptr;
        for (int i = 0; i < 3; i++)
            std::memset(row->response[2 * i + 1], 0, sizeof(row->response[0]));
        if (body_b)
        {
            Math_AddVec3(body_b->position, armB, row->arm_b);
            Phys_PointVelocity(body_b->velocity, body_b->angular_velocity, armB, row->response[1]);
        }
        else
        {
            Math_CopyVec3(armB, row->arm_b);
        }
        Math_CopyVec3(row->arm_b, pointB);
    }
    for (int i = 0; i < 3; i++)
    {
        k[i][i] += inverseMass;
        // The plain diagonal is kept to turn impulse steps into velocities when convergence is
        // measured.
        row->diagonal[i] = k[i][i];
    }
    Phys_Invert33(k, row->inverse_mass_matrix);
    // Aims to close half the gap in one substep. At h = 0.01 the factor is -50, so a gap of 0.2
    // gives a bias of -10, which over 0.01 s moves the anchors 0.1 closer.
    float factor = substep_time > PHYS_POINT_BIAS_MIN_TIME ? -0.5f / substep_time : PHYS_POINT_BIAS_FAST;
    float gap[3];
    Math_SubtractVec3(pointA, pointB, gap);
    Math_ScaleVec3(gap, factor, row->bias);
}

namespace
{
// Solves k x = b; false when k is singular or the answer is not finite.
bool Phys_Solve33(const double k[3][3], const double b[3], double x[3])
{
    // The transposed cofactors, so that c / det is the inverse. Stepping the indices cyclically
    // builds in the alternating signs.
    double c[3][3];
    for (int i = 0; i < 3; i++)
    {
        for (int j = 0; j < 3; j++)
            c[i][j] = k[(j + 1) % 3][(i + 1) % 3] * k[(j + 2) % 3][(i + 2) % 3] -
                      k[(j + 1) % 3][(i + 2) % 3] * k[(j + 2) % 3][(i + 1) % 3];
    }
    double det = k[0][0] * c[0][0] + k[0][1] * c[1][0] + k[0][2] * c[2][0];
    // Written as a negated comparison so that a determinant that is not a number is refused too.
    if (!(std::fabs(det) > 0.0))
        return false;
    for (int i = 0; i < 3; i++)
    {
        x[i] = (c[i][0] * b[0] + c[i][1] * b[1] + c[i][2] * b[2]) / det;
        // On this failure, some entries of x may already have been written; callers must not use
        // them.
        if (!std::isfinite(x[i]))
            return false;
    }
    return true;
}
}  // namespace

// An angular row of a joint turns the bodies about the joint's point rather
// than about their centres: each impulse of the row comes with the point
// impulse that leaves the two anchors' relative velocity as it was.  A bare
// angular row stops a body's turn but not the anchor's travel; with an
// inertia small against m L^2 the point row then gets its anchors back
// mostly by turning the body again, and the two rows take their turns round
// after round, the point stretching a long way before they agree.
void phys_angular_row_keep_point(phys_angular_row *row, const phys_point_row *point)
{
    // Both rows must join the same bodies in the same order, and both must already be built, since
    // the responses and arms are read from them. Otherwise the angular row stays as it was.
    if (!row || !point || row->body_a != point->body_a || row->body_b != point->body_b)
        return;
    // In double: with a small inertia the turn about the point is the small
    // difference of two large responses.
    const phys_solver_body *bodies[2] = {row->body_a, row->body_b};
    const float *arms[2] = {point->arm_a, point->arm_b};
    const float *angular[2] = {row->ang_a, row->ang_b};
    double k[3][3] = {}, drift[3] = {};
    // Stops after A when B is immovable, because B then adds neither mass nor response.
    for (int s = 0; s < 2 && bodies[s]; s++)
    {
        const double r[3] = {arms[s][0], arms[s][1], arms[s][2]};
        const double skew[3][3] = {{0.0, -r[2], r[1]}, {r[2], 0.0, -r[0]}, {-r[1], r[0], 0.0}};
        double product[3][3] = {};  // I^-1 [r]x
        for (int i = 0; i < 3; i++)
        {
            for (int j = 0; j < 3; j++)
            {
                for (int n = 0; n < 3; n++)
                    product[i][j] += bodies[s]->inverse_inertia[i][n] * skew[n][j];
            }
        }
        for (int i = 0; i < 3; i++)
        {
            k[i][i] += bodies[s]->inverse_mass;
            for (int j = 0; j < 3; j++)
            {
                for (int n = 0; n < 3; n++)
                    k[i][j] -= skew[i][n] * product[n][j];
            }
        }
        // The anchors' relative velocity per unit impulse of the bare row.
        const double w[3] = {angular[s][0], angular[s][1], angular[s][2]};
        // Adds w x r for both sides. B gets the opposite impulse and is also subtracted, so the
        // two signs cancel.
        drift[0] += w[1] * r[2] - w[2] * r[1];
        drift[1] += w[2] * r[0] - w[0] * r[2];
        drift[2] += w[0] * r[1] - w[1] * r[0];
    }
    // The point impulse that cancels it, and the rows' responses with it.
    double p[3];
    if (!Phys_Solve33(k, drift, p))
        return;
    double held = 0.0, bare = 0.0, ang[2][3] = {}, lin[2][3] = {};
    for (int s = 0; s < 2 && bodies[s]; s++)
    {
        const double r[3] = {arms[s][0], arms[s][1], arms[s][2]};
        // The impulse on A is -p, hence the minus. The same sign serves B, whose parts are applied
        // with the impulse negated.
        const double torque[3] = {-(r[1] * p[2] - r[2] * p[1]), -(r[2] * p[0] - r[0] * p[2]),
                                  -(r[0] * p[1] - r[1] * p[0])};
        for (int i = 0; i < 3; i++)
        {
            ang[s][i] = angular[s][i];
            for (int j = 0; j < 3; j++)
                ang[s][i] += bodies[s]->inverse_inertia[i][j] * torque[j];
            lin[s][i] = -p[i] * bodies[s]->inverse_mass;  // the point impulse on A is -p
            // Compares how easily the bodies turn about the axis with the anchors held and with
            // them free. For one body of mass 1 and inertia 0.1 on an arm of length 1 across the
            // axis, bare is 10 and held is 1 / (0.1 + 1), about 0.909.
            held += row->axis[i] * ang[s][i];
            bare += row->axis[i] * angular[s][i];
        }
    }
    // A turn the point leaves no room for (or no finite answer) keeps the bare row.
    if (!(held > PHYS_KEEP_POINT_SHARE * bare) || !std::isfinite(held))
        return;
    // Adds the difference instead of assigning held, so anything the caller has added to denom
    // survives.
    row->denom += static_cast<float>(held - bare);
    for (int i = 0; i < 3; i++)
    {
        row->ang_a[i] = static_cast<float>(ang[0][i]);
        row->lin_a[i] = static_cast<float>(lin[0][i]);
        if (row->body_b)
        {
            row->ang_b[i] = static_cast<float>(ang[1][i]);
            row->lin_b[i] = static_cast<float>(lin[1][i]);  // taken away from B
        }
    }
    // Set last, after the linear parts are filled in, because Phys_AngularApply uses them as soon
    // as this is set.
    row->keeps_point = 1;
}

// For unit references perpendicular to the axis, this is the sine of the angle by which A has
// turned ahead of B: 0.1 radians gives about 0.0998. It grows only up to a quarter turn, and a
// half turn reads as zero again.
float phys_angular_row_error(const phys_angular_row *row)
{
    float cross[3];
    Math_CrossVec3(row->ref_a, row->ref_b, cross);
    return -Math_DotVec3(cross, row->axis);
}

// Positive when A moves along the direction relative to B. Changes still held in the solver
// records are not included, so during iteration it keeps giving the velocity after force
// integration.
float phys_row_relative_velocity(const phys_row *row)
{
    const phys_body *a = row->body_a->body;
    float va[3], vb[3];
    Phys_PointVelocity(a->velocity, a->angular_velocity, row->arm_a, va);
    if (row->body_b)
        Phys_PointVelocity(row->body_b->body->velocity, row->body_b->body->angular_velocity, row->arm_b, vb);
    else
        Math_CopyVec3(row->ang_b, vb);
    Math_SubtractVec3(va, vb, va);
    return Math_DotVec3(va, row->dir);
}

// Same measure with the velocities saved before the last force integration, so what the forces
// added does not count. An immovable side has a single stored velocity and uses it here too.
float phys_row_previous_normal_velocity(const phys_row *row)
{
    const phys_body *a = row->body_a->body;
    float va[3], vb[3];
    Phys_PointVelocity(a->saved_velocity, a->saved_angular_velocity, row->arm_a, va);
    if (row->body_b)
        Phys_PointVelocity(row->body_b->body->saved_velocity, row->body_b->body->saved_angular_velocity, row->arm_b,
                           vb);
    else
        Math_CopyVec3(row->ang_b, vb);
    Math_SubtractVec3(va, vb, va);
    return Math_DotVec3(va, row->dir);
}

// Signed distance from B's point to A's along the direction. For an immovable B, arm_b is already
// in world space and must not get a position added.
float phys_row_separation(const phys_row *row)
{
    float pa[3], pb[3];
    Math_AddVec3(row->body_a->body->position, row->arm_a, pa);
    if (row->body_b)
        Math_AddVec3(row->body_b->body->position, row->arm_b, pb);
    else
        Math_CopyVec3(row->arm_b, pb);
    Math_SubtractVec3(pa, pb, pa);
    return Math_DotVec3(pa, row->dir);
}

// The whole velocity vector that a unit impulse adds at the contact, not just its part along the
// row. B's share is added because both its impulse and its place in the difference are negated.
void phys_row_response(const phys_row *row, float out[3])
{
    Math_CrossVec3(row->ang_a, row->arm_a, out);
    Math_MultiplyAddVec3(out, row->body_a->inverse_mass, row->dir, out);
    if (row->body_b)
    {
        float b[3];
        Math_CrossVec3(row->ang_b, row->arm_b, b);
        Math_MultiplyAddVec3(b, row->body_b->inverse_mass, row->dir, b);
        Math_AddVec3(out, b, out);
    }
}

// Returns the new total impulse and updates only the clamp flag; the caller must apply the
// difference and store the total. With impulse 0, no change yet, target -3, no softness and denom
// 0.5, the result is -6 before clamping.
float phys_row_solve_once(phys_row *row)
{
    float change = Phys_LinearChange(row);
    float updated = row->lambda - (change + row->softness * row->lambda - row->target) / row->denom;
    float clamped = Phys_Clamp(updated, row->lo, row->hi);
    if (clamped != updated)
        row->flags |= PHYS_ROW_CLAMPED;
    else
        row->flags &= ~PHYS_ROW_CLAMPED;
    return clamped;
}

// Takes a change of impulse, not a total, and does not update lambda; a caller that forgets either
// half leaves the row and the records in disagreement.
void phys_row_apply_impulse(phys_row *row, float impulse)
{
    Phys_Apply(row->body_a, impulse, row->dir, row->ang_a);
    if (row->body_b)
        Phys_Apply(row->body_b, -impulse, row->dir, row->ang_b);
}

void phys_solver_iterate(phys_solver_context *context, int32_t max_rounds, float tolerance)
{
    // The negated comparison also turns away a tolerance that is not a number.
    if (max_rounds < 0 || !(tolerance > 0.0f))
        return;
    // The bound is inclusive, so max_rounds of 4 allows five rounds and 0 still gives one.
    for (int32_t round = 0; round <= max_rounds; round++)
    {
        float e = 0.0f;
        // Impulse times response is a velocity, so rows of light and heavy bodies compare fairly.
        // The value is squared and so is the tolerance: a change of 0.2 with a response of 0.5
        // counts as 0.01.
        auto measure = [&e](float change, float scale) {
            float value = Phys_Square(change * scale);
            e = value > e ? value : e;
        };
        for (phys_row *row = Phys_List<phys_row>(context, PHYS_ROWS_LINEAR); row; row = row->next)
            measure(Phys_UpdateLinear(row), row->denom);
        for (phys_point_row *row = Phys_List<phys_point_row>(context, PHYS_ROWS_POINT); row; row = row->next)
        {
            float change[3], residual[3], step[3];
            Phys_PointChange(row, change);
            for (int k = 0; k < 3; k++)
                residual[k] = change[k] + row->softness * row->lambda[k] - row->target[k];
            // Solves the three axes together, so that for a rigid point row a single step removes
            // its whole error, until other rows disturb it.
            Phys_MultiplyMatrix(row->inverse_mass_matrix, residual, step);
            Math_ScaleVec3(step, -1.0f, step);
            Phys_PointApply(row, step);
            for (int k = 0; k < 3; k++)
            {
                row->lambda[k] += step[k];
                measure(step[k], row->diagonal[k]);
            }
        }
        for (phys_angular_row *row = Phys_List<phys_angular_row>(context, PHYS_ROWS_ANGULAR); row; row = row->next)
        {
            float updated =
                row->lambda - (Phys_AngularChange(row) + row->softness * row->lambda - row->target) / row->denom;
            // The total is clamped and not the step, so a later round can take back an impulse
            // that proved too large.
            updated = Phys_Clamp(updated, row->lo, row->hi);
            float change = updated - row->lambda;
            Phys_AngularApply(row, change);
            row->lambda = updated;
            measure(change, row->denom);
        }
        for (phys_contact_row *row = Phys_List<phys_contact_row>(context, PHYS_ROWS_CONTACT); row; row = row->next)
        {
            measure(Phys_UpdateLinear(&row->normal), row->normal.denom);
            phys_row *first = row->friction[0];
            phys_row *second = row->friction[1];
            if (!first)
                continue;
            // Remembered before both friction updates because the cone may scale either impulse
            // afterwards; convergence is judged by the net change of the round.
            float before[2] = {first->lambda, second ? second->lambda : 0.0f};
            Phys_UpdateLinear(first);
            if (!second)
            {
                measure(first->lambda - before[0], first->denom);
                continue;
            }
            Phys_UpdateLinear(second);
            // Each friction row respects its own bound, but together they can leave the ellipse,
            // so this must follow both updates.
            Phys_ConeProject(row);
            measure(first->lambda - before[0], first->denom);
            measure(second->lambda - before[1], second->denom);
        }
        for (phys_manifold_block *block = Phys_List<phys_manifold_block>(context, PHYS_ROWS_MANIFOLD); block;
             block = block->next)
        {
            for (int32_t i = 0; i < block->point_count; i++)
            {
                phys_manifold_point *point = &block->points[i];
                float change[3];
                Phys_ManifoldChange(block, point, change);
                float normal =
                    point->lambda_n - (Math_DotVec3(change, block->normal) - point->target_n) / point->denom_n;
                // A contact can push but not pull, which in this sign convention means an impulse
                // of at most zero. Clamping the total lets an earlier push be partly undone.
                normal = normal < 0.0f ? normal : 0.0f;
                float normalChange = normal - point->lambda_n;
                // Uses the normal impulse just computed, so friction fits this round's pressure
                // and vanishes when the contact lets go.
                float bound = block->mu * fabsf(normal);
                // The velocity change was measured before the normal step. The coupling term adds
                // what that step does along the tangent, which saves measuring a second time.
                float tangent = point->lambda_t - (Math_DotVec3(change, point->tangent) - point->target_t +
                                                   point->coupling * normalChange) /
                                                      point->denom_t;
                tangent = Phys_Clamp(tangent, -bound, bound);
                float tangentChange = tangent - point->lambda_t;
                Phys_ManifoldApply(block, block->normal, point->ang_a_n, point->ang_b_n, normalChange);
                Phys_ManifoldApply(block, point->tangent, point->ang_a_t, point->ang_b_t, tangentChange);
                point->lambda_n = normal;
                point->lambda_t = tangent;
                measure(normalChange, point->denom_n);
                measure(tangentChange, point->denom_t);
            }
        }
        // Tested after a full round, so every row has had its turn before the loop can stop.
        if (e <= tolerance)
            break;
    }
}

// Expects the rows to be built and the bodies still to have the velocities from before this
// substep. The order of the stages is fixed: targets are made relative to velocities that include
// the forces, and the bias must not enter before the impulses are cached.
void phys_solver_substep(phys_solver_context *context)
{
    float h = context->substep_time;
    for (phys_solver_body *record = context->solver_bodies[0]; record; record = record->next)
        Phys_IntegrateForces(record, h);
    Phys_WarmStart(context, h);
    phys_solver_iterate(context, context->velocity_rounds, context->velocity_tolerance);
    Phys_KeepImpulses(context, h);
    phys_solver_iterate(context, context->position_rounds, context->position_tolerance);
    // Falling asleep is decided for the island as a whole: one body that is not resting, or that
    // must not sleep, keeps the rest awake. An island without bodies does not sleep.
    bool sleep = context->solver_bodies[0] != nullptr;
    bool supported = true;
    for (phys_solver_body *record = context->solver_bodies[0]; record; record = record->next)
    {
        Phys_IntegrateBody(record, h);
        // Read after the body has been integrated, because that step may just have set or cleared
        // its resting flag.
        uint32_t flags = record->body->flags;
        if (!(flags & PHYS_BODY_RESTING) || (flags & PHYS_BODY_NO_SLEEP))
            sleep = false;
        supported = supported && phys_body_rests_on_contacts_alone(record->body);
    }
    // An island resting on its contacts that falls asleep stops: its bodies
    // keep their poses until something wakes them (the island solve), instead
    // of creeping on below the rest measure's 11.9 units/s.
    for (phys_solver_body *record = context->solver_bodies[0]; record; record = record->next)
    {
        phys_body *body = record->body;
        // Needs its own loop, since the verdict is known only after the last body has been
        // integrated.
        if (sleep)
        {
            body->flags |= PHYS_BODY_ASLEEP;
            // When some body does not rest on contacts alone, the island is still marked asleep
            // but its velocities are kept.
            if (supported)
            {
                std::memset(body->velocity, 0, sizeof(body->velocity));
                std::memset(body->angular_velocity, 0, sizeof(body->angular_velocity));
            }
        }
        else
        {
            body->flags &= ~PHYS_BODY_ASLEEP;
        }
    }
}
