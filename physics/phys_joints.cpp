// Joints and constraints in the solver: the hinge joint (ball-and-socket plus
// a hinge axis or swing cones, with twist limits and damping), the point,
// rope, hinge and actuator constraints, the alignment constraint and the lock
// and motor emitters.
//
// Every angular limit row measures its error as -(ref_a x ref_b).axis; the
// rows keep (ref_a x ref_b).axis from falling below zero, which is the
// inside of the limit.
#include "physics/phys_local.h"

#include <cmath>
#include <cstring>

namespace
{
constexpr float PHYS_PERP_MIN = 0.0001f;
constexpr float PHYS_TWIST_AXIS_MIN = 0.00001f;
constexpr float PHYS_MAX_TURN = 1000.0f;
// Compared with a squared sine, so it stands for a sine of about 0.0032, or 0.18 degrees.
constexpr float PHYS_SMALLEST_ROTATION_MIN = 0.00001f;
constexpr float PHYS_DAMP_DIRECTION_MIN = 0.0001f;
constexpr float PHYS_CONE_PLANE_MIN = 0.0001f;
constexpr float PHYS_FRICTION_MIN = 0.00001f;
constexpr float PHYS_ROPE_MIN_LENGTH = 0.01f;
// Compared with a squared distance, so anchors closer than 0.001 count as coincident.
constexpr float PHYS_ROPE_COINCIDENT = 0.000001f;
// Half the width of the band around the rope's length in which side damping acts.
constexpr float PHYS_ROPE_TAUT = 0.1f;
constexpr float PHYS_ROPE_DAMPING_MIN = 0.00001f;
constexpr float PHYS_ROPE_SIDE_MIN = 0.0001f;
constexpr float PHYS_ALIGN_PLANE_MIN = 0.00001f;
// Compared with a squared length, so a projection shorter than 0.0001 has no usable angle.
constexpr float PHYS_ALIGN_ANGLE_MIN = 1e-8f;
constexpr float PHYS_DRIVE_MIN = 0.00001f;

// A missing body gets identity axes, so its local vectors are read as world vectors.
const float (*Phys_PredictedAxes(const phys_body *body))[3] { return body ? body->predicted_axes : PHYS_IDENTITY_AXES; }

// A local vector of a body in world axes (a missing body is the world).
void Phys_ToWorld(const phys_body *body, const float local[3], float out[3])
{
    phys_axes_apply(phys_body_axes(body), local, out);
}

// The arm must already be turned into world axes; just the position is added. For a missing body
// the arm is itself the world point.
void Phys_WorldPoint(const phys_body *body, const float arm[3], float out[3])
{
    if (body)
        Math_AddVec3(body->position, arm, out);
    else
        Math_CopyVec3(arm, out);
}

// One body known to this context is enough: the other may be missing or fixed.
bool Phys_Solvable(const phys_solver_context *context, phys_body *a, phys_body *b)
{
    return phys_solver_record(context, a) || phys_solver_record(context, b);
}

// The twist reference turned by angle about the axis (a zero axis: no turn).
void Phys_TwistRef(const float ref[3], const float axis[3], float angle, float out[3])
{
    float unit[3];
    float length = Math_NormalizeVec3(axis, unit);
    float turned[3];
    if (length < PHYS_TWIST_AXIS_MIN)
    {
        Math_CopyVec3(ref, turned);
    }
    else
    {
        // The turn scales with the axis length. The callers here pass a normalised axis, so the
        // turn equals the angle, up to the cap.
        float turn = length * angle;
        phys_rotate_vector(ref, unit, turn < PHYS_MAX_TURN ? turn : PHYS_MAX_TURN, turned);
    }
    phys_vec_normalize(out, turned);
}

// Accepts the null that phys_emit_angular returns when it emits no row, so callers can nest the
// two calls.
void Phys_AngularLimit(phys_angular_row *row, float h)
{
    if (row)
        phys_limit_targets(phys_angular_row_error(row), h, PHYS_ANGULAR_BIAS_FLOOR, &row->target, &row->bias);
}

// The two hinge axis rows that keep A's axis c on B's axis d.
void Phys_HingeAxisRows(phys_solver_context *context, phys_body *a, phys_body *b, const float perp1[3],
                        const float perp2[3], const float c[3], const float d[3], phys_row_cache *caches, float h)
{
    // Holding (c x d) at zero along two directions perpendicular to c leaves the axes no way to
    // tilt apart, while the turn about them stays free. The bounds are open both ways because this
    // is an equality, not a limit.
    const float *perps[2] = {perp1, perp2};
    for (int k = 0; k < 2; k++)
    {
        float axis[3];
        Phys_ToWorld(a, perps[k], axis);
        phys_angular_row *row =
            phys_emit_angular(context, a, c, b, d, axis, &caches[k], -PHYS_ROW_UNBOUNDED, PHYS_ROW_UNBOUNDED);
        if (row)
            row->bias = phys_axis_bias(phys_angular_row_error(row), h);
    }
}

// The lower and upper twist rows about d between A's reference a and B's two
// turned references.
void Phys_TwistRows(phys_solver_context *context, phys_body *a, phys_body *b, const float ref[3], const float d[3],
                    const float min_ref_b[3], const float max_ref_b[3], bool lower, bool upper,
                    phys_row_cache *lower_cache, phys_row_cache *upper_cache, float h)
{
    // Negating d lets the lower limit use the same one-sided form as the upper. With A's reference
    // at 30 degrees about d and the lower reference at 0, (ref x m).d is -0.5, so along -d it is
    // +0.5, which is inside.
    if (lower)
    {
        float m[3], axis[3];
        Phys_ToWorld(b, min_ref_b, m);
        Math_ScaleVec3(d, -1.0f, axis);
        Phys_AngularLimit(phys_emit_angular(context, a, ref, b, m, axis, lower_cache, -PHYS_ROW_UNBOUNDED, 0.0f), h);
    }
    // No flip is needed here: with A's reference at 30 degrees and the upper one at 45, (ref x
    // M).d is sin 15, about 0.26, which is inside.
    if (upper)
    {
        float M[3];
        Phys_ToWorld(b, max_ref_b, M);
        Phys_AngularLimit(phys_emit_angular(context, a, ref, b, M, d, upper_cache, -PHYS_ROW_UNBOUNDED, 0.0f), h);
    }
}

// Which twist limits are within 2.5 degrees or beyond, from the predicted poses.
void Phys_TwistFlags(const float d[3], const float a[3], const float m[3], const float M[3], bool *lower, bool *upper)
{
    // The sine of the angle from A's reference to a limit decides. A reference 1 degree above the
    // lower limit gives -0.017, which is over -0.044, so the row is wanted; 10 degrees above gives
    // -0.17 and it is not. The vectors need unit length for the margin to mean an angle.
    float cross[3];
    Math_CrossVec3(a, m, cross);
    *lower = Math_DotVec3(d, cross) >= -PHYS_SIN_LIMIT_MARGIN;
    Math_CrossVec3(a, M, cross);
    *upper = Math_DotVec3(d, cross) <= PHYS_SIN_LIMIT_MARGIN;
}

// The angular rows a joint emitted after `last` (the angular list's tail
// before them) turn about the joint's point.
void Phys_KeepPoint(phys_solver_context *context, void *last, const phys_point_row *point)
{
    // Reads the next pointer through the row's first bytes, so next must stay the first member of
    // an angular row. A null `last` means the list was empty before the joint, and the walk starts
    // at its head.
    void *first = last ? *static_cast<void **>(last) : context->rows[PHYS_ROWS_ANGULAR].head;
    for (auto *row = static_cast<phys_angular_row *>(first); row; row = row->next)
        phys_angular_row_keep_point(row, point);
}

void Phys_SetFlag(uint32_t *flags, uint32_t bit, bool on) { *flags = on ? (*flags | bit) : (*flags & ~bit); }

void Phys_Arms(const phys_body *a, const float anchor_a[3], const phys_body *b, const float anchor_b[3], float arm_a[3],
               float arm_b[3])
{
    Phys_ToWorld(a, anchor_a, arm_a);
    Phys_ToWorld(b, anchor_b, arm_b);
}
}  // namespace

// --- Shared helpers ------------------------------------------------------------------

void phys_rotate_vector(const float v[3], const float axis[3], float angle, float out[3])
{
    // Rodrigues' rotation; the axis must have unit length. Turning x by 90 degrees about z gives c
    // = 0, s = 1 and a cross product of y, so the result is y.
    float c = cosf(angle), s = sinf(angle);
    float cross[3];
    Math_CrossVec3(axis, v, cross);
    float along = Math_DotVec3(axis, v) * (1.0f - c);
    float r[3];
    for (int k = 0; k < 3; k++)
        r[k] = v[k] * c + cross[k] * s + axis[k] * along;
    // Built in a local first because callers pass the same array as v and out.
    Math_CopyVec3(r, out);
}

// Turns v by the shortest rotation that carries `from` onto `to`. The cross product gives both the
// axis and the sine of the angle.
void phys_rotate_smallest(const float from[3], const float to[3], const float v[3], float out[3])
{
    float e[3];
    Math_CrossVec3(from, to, e);
    float sinSq = Math_LengthSquaredVec3(e);
    // Without a usable axis v comes back unturned. This covers opposite vectors as well as
    // parallel ones, since the sine vanishes for both.
    if (sinSq < PHYS_SMALLEST_ROTATION_MIN)
    {
        Math_CopyVec3(v, out);
        return;
    }
    float cosine = Math_DotVec3(from, to);
    // Dividing sine and cosine by their common length removes the lengths of the inputs, which
    // need not be exactly one.
    float root = sqrtf(cosine * cosine + sinSq);
    float sine = sqrtf(sinSq);
    float axis[3];
    Math_ScaleVec3(e, 1.0f / sine, axis);
    phys_rotate_vector(v, axis, atan2f(sine / root, cosine / root), out);
}

// Tries the cross products of the axis with x, y and z in turn until one is long enough to
// normalise. For the axis (1, 0, 0) the first is zero, so perp1 is (0, 0, 1) and perp2 is (0, -1,
// 0). The axis must have unit length for perp2 to have it too.
void phys_axis_perpendiculars(const float axis[3], float perp1[3], float perp2[3])
{
    const float x = axis[0], y = axis[1], z = axis[2];
    const float candidates[3][3] = {{0.0f, z, -y}, {-z, 0.0f, x}, {y, -x, 0.0f}};
    int pick = 0;
    while (pick < 2 && Math_LengthVec3(candidates[pick]) < PHYS_PERP_MIN)
        pick++;
    phys_vec_normalize(perp1, candidates[pick]);
    Math_CrossVec3(axis, perp1, perp2);
}

// Inside a limit the error is negative and the target becomes the speed that would just reach the
// limit in h; outside, the target is zero and the bias pushes back. With h = 0.02 and above the
// minimum time, an error of -0.1 gives a target of 5, and an error of 0.1 gives a push of -1.5.
void phys_limit_targets(float error, float h, float floor, float *target, float *bias)
{
    // A substep shorter than the minimum divides by the minimum instead, which keeps the speeds
    // from growing without bound as h shrinks.
    float divisor = h > PHYS_LIMIT_MIN_TIME ? h : PHYS_LIMIT_MIN_TIME;
    float s = -error / divisor;
    if (s >= 0.0f)
    {
        *target = s;
        *bias = 0.0f;
        return;
    }
    *target = 0.0f;
    // Takes back 30 percent of the violation per substep. The floor is a negative speed, so a deep
    // violation is undone at a limited rate.
    float push = 0.3f * s;
    *bias = push > floor ? push : floor;
}

float phys_axis_bias(float error, float h)
{
    return h > PHYS_LIMIT_MIN_TIME ? error * (-0.5f / h) : error * PHYS_AXIS_BIAS_FAST;
}

// Null means either that neither body is known to the context or that there was no room, so
// callers must test the result. No bounds are passed in: the emitters below set lo and hi
// themselves.
phys_row *phys_emit_linear(phys_solver_context *context, int32_t list, phys_body *a, const float arm_a[3], phys_body *b,
                           const float arm_b[3], const float dir[3], phys_row_cache *cache, const float extra[3])
{
    if (!Phys_Solvable(context, a, b))
        return nullptr;
    phys_row *row = nullptr;
    // A negative list makes a loose row from the scratch arena. It is on no context list, so the
    // caller has to keep the pointer.
    if (list < 0)
    {
        row = static_cast<phys_row *>(phys_arena_alloc(&context->scratch, sizeof(phys_row), 16));
        if (row)
            std::memset(row, 0, sizeof(*row));
    }
    else
    {
        row = static_cast<phys_row *>(phys_context_add_row(context, list, sizeof(phys_row)));
    }
    if (!row)
        return nullptr;
    phys_row_init_linear(row, a, arm_a, b, arm_b, dir, cache, extra);
    return row;
}

phys_angular_row *phys_emit_angular(phys_solver_context *context, phys_body *a, const float ref_a[3], phys_body *b,
                                    const float ref_b[3], const float axis[3], phys_row_cache *cache, float lo,
                                    float hi)
{
    if (!Phys_Solvable(context, a, b))
        return nullptr;
    phys_angular_row *row =
        static_cast<phys_angular_row *>(phys_context_add_row(context, PHYS_ROWS_ANGULAR, sizeof(phys_angular_row)));
    if (!row)
        return nullptr;
    phys_row_init_angular(row, a, ref_a, b, ref_b, axis, cache);
    // The bounds are written after the initialisation, so that it cannot replace them.
    row->lo = lo;
    row->hi = hi;
    return row;
}

// The destination comes first here, the reverse of Math_NormalizeVec3.
float phys_vec_normalize(float dst[3], const float src[3]) { return Math_NormalizeVec3(src, dst); }

// --- Hinge joint ---------------------------------------------------------------------

void phys_cone_set_angle(phys_cone *cone, float angle)
{
    // The sine later divides the row axis in phys_joint_emit_rows, so the angle must not be zero.
    cone->cos_angle = cosf(angle);
    cone->sin_angle = sinf(angle);
    float inner = angle - PHYS_LIMIT_MARGIN;
    // The inner cosine switches the row on before the boundary is reached. A cone narrower than
    // the margin gets 1, which no dot product of unit vectors exceeds, so its row stays on.
    cone->cos_inner = inner > 0.0f ? cosf(inner) : 1.0f;
}

// The axis is in body A's frame; B's axis_b is what gets held inside the cone.
void phys_cone_init(phys_cone *cone, const float axis[3], float angle)
{
    phys_vec_normalize(cone->axis, axis);
    phys_cone_set_angle(cone, angle);
}

void phys_joint_set_anchors(phys_hinge_joint *joint, const float anchor_a[3], const float anchor_b[3])
{
    Math_CopyVec3(anchor_a, joint->anchor_a);
    Math_CopyVec3(anchor_b, joint->anchor_b);
}

// A damping of zero or less clears the flag, and the joint then emits no damping row.
void phys_joint_set_damping(phys_hinge_joint *joint, float damping)
{
    joint->damping = damping;
    Phys_SetFlag(&joint->flags, PHYS_JOINT_DAMPED, damping > 0.0f);
}

// The limits are kept as two directions in B's frame, turned about axis_b, rather than as angles.
// axis_b must therefore be set first, and changing it later calls for setting the limits again.
void phys_joint_set_twist_limits(phys_hinge_joint *joint, const float ref_b[3], float min_angle, float max_angle)
{
    Phys_TwistRef(ref_b, joint->axis_b, min_angle, joint->twist_min_ref_b);
    Phys_TwistRef(ref_b, joint->axis_b, max_angle, joint->twist_max_ref_b);
}

// Use either this or phys_joint_set_hinge on a joint: neither clears the other's flag, and the two
// kinds share the twist cache slots.
void phys_joint_set_swing_twist(phys_hinge_joint *joint, const float axis_a[3], const float axis_b[3],
                                const float ref_a[3], const float ref_b[3], float min_angle, float max_angle)
{
    phys_vec_normalize(joint->axis_a, axis_a);
    phys_vec_normalize(joint->axis_b, axis_b);
    phys_vec_normalize(joint->ref_a, ref_a);
    joint->flags |= PHYS_JOINT_SWING_TWIST;
    phys_joint_set_twist_limits(joint, ref_b, min_angle, max_angle);
}

void phys_joint_set_hinge(phys_hinge_joint *joint, const float axis_a[3], const float axis_b[3], const float ref_a[3],
                          const float ref_b[3], float min_angle, float max_angle)
{
    phys_vec_normalize(joint->axis_a, axis_a);
    phys_vec_normalize(joint->axis_b, axis_b);
    phys_vec_normalize(joint->ref_a, ref_a);
    joint->flags |= PHYS_JOINT_HINGE;
    // Derived from the normalised axis, so it must follow the lines above. Swing joints skip it
    // because they emit no axis rows.
    phys_axis_perpendiculars(joint->axis_a, joint->perp_a1, joint->perp_a2);
    phys_joint_set_twist_limits(joint, ref_b, min_angle, max_angle);
}

// Changes A's side alone; the twist references on B stay as they were. A hinge also needs its
// perpendiculars rebuilt, as they come from axis_a.
void phys_joint_set_axis_ref(phys_hinge_joint *joint, const float axis_a[3], const float ref_a[3])
{
    phys_vec_normalize(joint->axis_a, axis_a);
    phys_vec_normalize(joint->ref_a, ref_a);
    if (joint->flags & PHYS_JOINT_HINGE)
        phys_axis_perpendiculars(joint->axis_a, joint->perp_a1, joint->perp_a2);
}

// Returns false and leaves the joint unchanged when the cones are full.
bool phys_joint_add_cone(phys_hinge_joint *joint, const float axis[3], float angle)
{
    if (joint->cone_count >= PHYS_JOINT_MAX_CONES)
        return false;
    phys_cone_init(&joint->cones[joint->cone_count++], axis, angle);
    return true;
}

// Slides B, without turning it, until the two anchors meet, and returns the squared distance
// moved. If A's anchor is 2 units from B's, B moves by 2 and the result is 4. Without a body B
// nothing moves.
float phys_joint_snap_body_b(phys_hinge_joint *joint)
{
    phys_body *a = joint->body_a;
    phys_body *b = joint->body_b;
    if (!b)
        return 0.0f;
    float armA[3], armB[3], pointA[3], pointB[3], move[3];
    Phys_Arms(a, joint->anchor_a, b, joint->anchor_b, armA, armB);
    Phys_WorldPoint(a, armA, pointA);
    Math_AddVec3(b->position, armB, pointB);
    Math_SubtractVec3(pointA, pointB, move);
    Math_AddVec3(b->position, move, b->position);
    return Math_LengthSquaredVec3(move);
}

// Decides which limit rows the next phys_joint_emit_rows will emit, so it must run first. It looks
// at the predicted axes, while the rows themselves are built from the current ones: a limit about
// to be reached is caught in time.
void phys_joint_prepare(phys_hinge_joint *joint)
{
    const float(*axesA)[3] = Phys_PredictedAxes(joint->body_a);
    const float(*axesB)[3] = Phys_PredictedAxes(joint->body_b);
    float d[3], a[3], m[3], M[3];
    phys_axes_apply(axesB, joint->axis_b, d);
    phys_axes_apply(axesA, joint->ref_a, a);
    phys_axes_apply(axesB, joint->twist_min_ref_b, m);
    phys_axes_apply(axesB, joint->twist_max_ref_b, M);
    if (joint->flags & PHYS_JOINT_SWING_TWIST)
    {
        for (int32_t i = 0; i < joint->cone_count && i < PHYS_JOINT_MAX_CONES; i++)
        {
            float e[3];
            phys_axes_apply(axesA, joint->cones[i].axis, e);
            // The dot product falls as B's axis swings away from the cone's. With an inner angle
            // of 27.5 degrees (cosine 0.887), a swing of 29 degrees gives 0.875 and turns the row
            // on; 20 degrees gives 0.940 and turns it off.
            Phys_SetFlag(&joint->flags, PHYS_JOINT_CONE0 << i, joint->cones[i].cos_inner >= Math_DotVec3(d, e));
        }
        float c[3];
        phys_axes_apply(axesA, joint->axis_a, c);
        // Takes the swing out of A's reference by carrying A's axis onto B's, so that what is left
        // between the references is twist about d. A hinge needs no such step, since its axis rows
        // hold the two axes together.
        phys_rotate_smallest(c, d, a, a);
    }
    bool lower, upper;
    Phys_TwistFlags(d, a, m, M, &lower, &upper);
    Phys_SetFlag(&joint->flags, PHYS_JOINT_LOWER_ACTIVE, lower);
    Phys_SetFlag(&joint->flags, PHYS_JOINT_UPPER_ACTIVE, upper);
}

// Cache slots are fixed by row: the point row starts at 0, damping has 3, the hinge axis 4 and 5,
// the twist limits 6 and 7, the cones 8 onwards. A limit that comes or goes therefore does not
// shift another row's cache.
void phys_joint_emit_rows(phys_hinge_joint *joint, phys_solver_context *context, float substep_time)
{
    phys_body *a = joint->body_a;
    phys_body *b = joint->body_b;
    float h = substep_time;
    if (!Phys_Solvable(context, a, b))
        return;
    float armA[3], armB[3], c[3], d[3];
    Phys_Arms(a, joint->anchor_a, b, joint->anchor_b, armA, armB);
    Phys_ToWorld(a, joint->axis_a, c);
    Phys_ToWorld(b, joint->axis_b, d);

    phys_point_row *point =
        static_cast<phys_point_row *>(phys_context_add_row(context, PHYS_ROWS_POINT, sizeof(phys_point_row)));
    if (point)
        phys_row_init_point(point, a, armA, b, armB, &joint->caches[0], h);
    // Taken before the joint's first angular row, so that Phys_KeepPoint below covers this joint's
    // rows and no earlier ones.
    void *lastAngular = context->rows[PHYS_ROWS_ANGULAR].tail;

    if (joint->flags & PHYS_JOINT_DAMPED)
    {
        float f[3];
        // Damping acts along the bodies' relative spin, whatever its direction. When they hardly
        // turn against each other there is no direction to normalise, and B's axis stands in.
        Math_SubtractVec3(b ? b->angular_velocity : PHYS_ZERO_VECTOR, a ? a->angular_velocity : PHYS_ZERO_VECTOR, f);
        float length = Math_LengthVec3(f);
        if (length > PHYS_DAMP_DIRECTION_MIN)
            Math_ScaleVec3(f, 1.0f / length, f);
        else
            Math_CopyVec3(d, f);
        // A torque over the substep is an impulse: damping of 5 with h = 0.01 bounds the row to
        // 0.05 either way. The zero references leave the row with no angle to hold.
        float limit = h * joint->damping;
        phys_emit_angular(context, a, PHYS_ZERO_VECTOR, b, PHYS_ZERO_VECTOR, f, &joint->caches[3], -limit, limit);
    }

    bool lower = (joint->flags & PHYS_JOINT_LOWER_ACTIVE) != 0;
    bool upper = (joint->flags & PHYS_JOINT_UPPER_ACTIVE) != 0;
    if (joint->flags & PHYS_JOINT_HINGE)
    {
        Phys_HingeAxisRows(context, a, b, joint->perp_a1, joint->perp_a2, c, d, &joint->caches[4], h);
        if (lower || upper)
        {
            float ref[3];
            Phys_ToWorld(a, joint->ref_a, ref);
            Phys_TwistRows(context, a, b, ref, d, joint->twist_min_ref_b, joint->twist_max_ref_b, lower, upper,
                           &joint->caches[6], &joint->caches[7], h);
        }
    }
    if (joint->flags & PHYS_JOINT_SWING_TWIST)
    {
        for (int32_t i = 0; i < joint->cone_count && i < PHYS_JOINT_MAX_CONES; i++)
        {
            // The flag is the one phys_joint_prepare left, so a cone well away from its boundary
            // costs no row.
            if (!(joint->flags & (PHYS_JOINT_CONE0 << i)))
                continue;
            const phys_cone &cone = joint->cones[i];
            float e[3], g[3];
            Phys_ToWorld(a, cone.axis, e);
            // g is the part of d at right angles to the cone axis and gives the way from the axis
            // to the nearest boundary. With d on the axis there is no such way, and the cone is
            // skipped.
            Math_MultiplyAddVec3(d, -Math_DotVec3(e, d), e, g);
            float length = Math_LengthVec3(g);
            if (length < PHYS_CONE_PLANE_MIN)
                continue;
            // The boundary direction f in the plane of e and d, and the row
            // axis f x e: (f x d).axis is positive while d is inside the cone.
            float f[3], axis[3];
            Math_ScaleVec3(e, cone.cos_angle, f);
            Math_MultiplyAddVec3(f, cone.sin_angle / length, g, f);
            Math_CrossVec3(f, e, axis);
            // f x e has the length of the cone's sine, so this makes the axis a unit vector. With
            // e along z, d swung 10 degrees towards x and a cone of 30, f is (0.5, 0, 0.866) and
            // the axis (0, -1, 0); (f x d).axis is then sin 20, about 0.34, which is inside.
            Math_ScaleVec3(axis, 1.0f / cone.sin_angle, axis);
            Phys_AngularLimit(
                phys_emit_angular(context, a, f, b, d, axis, &joint->caches[8 + i], -PHYS_ROW_UNBOUNDED, 0.0f), h);
        }
        if (lower || upper)
        {
            float ref[3];
            Phys_ToWorld(a, joint->ref_a, ref);
            // The same swing removal as in phys_joint_prepare, here on the current axes, so that
            // the row measures what the flag was decided on.
            phys_rotate_smallest(c, d, ref, ref);
            Phys_TwistRows(context, a, b, ref, d, joint->twist_min_ref_b, joint->twist_max_ref_b, lower, upper,
                           &joint->caches[6], &joint->caches[7], h);
        }
    }
    // Must come last, once the joint's angular rows are all on the list.
    Phys_KeepPoint(context, lastAngular, point);
}

// --- Point constraint ----------------------------------------------------------------

void phys_point_set_anchors(phys_point_constraint *constraint, const float anchor_a[3], const float anchor_b[3])
{
    Math_CopyVec3(anchor_a, constraint->anchor_a);
    Math_CopyVec3(anchor_b, constraint->anchor_b);
}

// One point row holds the anchors together and leaves rotation free.
void phys_point_emit_rows(phys_point_constraint *constraint, phys_solver_context *context, float substep_time)
{
    phys_body *a = constraint->body_a;
    phys_body *b = constraint->body_b;
    if (!Phys_Solvable(context, a, b))
        return;
    float armA[3], armB[3];
    Phys_Arms(a, constraint->anchor_a, b, constraint->anchor_b, armA, armB);
    phys_point_row *row =
        static_cast<phys_point_row *>(phys_context_add_row(context, PHYS_ROWS_POINT, sizeof(phys_point_row)));
    if (row)
        phys_row_init_point(row, a, armA, b, armB, constraint->caches, substep_time);
}

// The load is a squared magnitude: cached values of 3, 4 and 0 give 25. Whatever it is compared
// with must be squared too.
void phys_point_store_load(phys_point_constraint *constraint)
{
    float load = 0.0f;
    for (const phys_row_cache &cache : constraint->caches)
        load += cache.value * cache.value;
    constraint->load = load;
}

// --- Attach constraint (rope) ------------------------------------------------------------

int32_t phys_attach_init(phys_attach_constraint *constraint, const float anchor_a[3], const float anchor_b[3],
                         float min_length, float length)
{
    Math_CopyVec3(anchor_a, constraint->anchor_a);
    Math_CopyVec3(anchor_b, constraint->anchor_b);
    constraint->min_length = min_length;
    constraint->length = length;
    // With the target equal to the length the rope starts at rest. Side damping stays off until it
    // is set, and a min_length of 0.01 or less emits no shortest-length row.
    constraint->target_length = length;
    constraint->length_rate = 0.0f;
    constraint->side_damping = 0.0f;
    constraint->flags = PHYS_ATTACH_ENABLED;
    return 0;
}

// Spreads a change of length over the step, whose time must not be zero. Going from 2 to 1.5 in
// 0.1 gives a rate of -5; four substeps of 0.025 then take 0.125 off each through
// phys_attach_advance.
void phys_attach_begin_step(phys_attach_constraint *constraint, float step_time)
{
    constraint->length_rate = (constraint->target_length - constraint->length) / step_time;
}

void phys_attach_advance(phys_attach_constraint *constraint, float substep_time)
{
    constraint->length += substep_time * constraint->length_rate;
}

// Lands exactly on the target, dropping the rounding left by the summed substeps.
void phys_attach_end_step(phys_attach_constraint *constraint) { constraint->length = constraint->target_length; }

void phys_attach_emit_rows(phys_attach_constraint *constraint, phys_solver_context *context, float substep_time)
{
    phys_body *a = constraint->body_a;
    phys_body *b = constraint->body_b;
    float h = substep_time;
    if (!(constraint->flags & PHYS_ATTACH_ENABLED) || !Phys_Solvable(context, a, b))
        return;
    float armA[3], armB[3], pointA[3], pointB[3], span[3];
    Phys_Arms(a, constraint->anchor_a, b, constraint->anchor_b, armA, armB);
    Phys_WorldPoint(a, armA, pointA);
    Phys_WorldPoint(b, armB, pointB);
    Math_SubtractVec3(pointB, pointA, span);
    float spanSq = Math_LengthSquaredVec3(span);
    // Coincident anchors give the rope no direction, so it emits nothing.
    if (spanSq < PHYS_ROPE_COINCIDENT)
        return;
    float spanLength = sqrtf(spanSq);
    float along[3], against[3];
    Math_ScaleVec3(span, 1.0f / spanLength, along);
    Math_ScaleVec3(along, -1.0f, against);

    phys_row *longest =
        phys_emit_linear(context, PHYS_ROWS_LINEAR, a, armA, b, armB, against, &constraint->caches[0], nullptr);
    if (!longest)
        return;
    // One-sided: the row can pull the anchors together but cannot push them apart, so a slack rope
    // does nothing.
    longest->lo = -PHYS_ROW_UNBOUNDED;
    longest->hi = 0.0f;
    phys_limit_targets(phys_row_separation(longest) - constraint->length, h, PHYS_ROPE_BIAS_FLOOR, &longest->target,
                       &longest->bias);
    // Added after phys_limit_targets, which overwrites the target. It makes the limit move with
    // the rope while it is being reeled in or let out.
    longest->target += constraint->length_rate;

    // The row runs the other way from the first, which flips the sign of the measured separation:
    // hence plus min_length here and minus length above.
    if (constraint->min_length > PHYS_ROPE_MIN_LENGTH)
    {
        phys_row *shortest =
            phys_emit_linear(context, PHYS_ROWS_LINEAR, a, armA, b, armB, along, &constraint->caches[1], nullptr);
        if (shortest)
        {
            shortest->lo = -PHYS_ROW_UNBOUNDED;
            shortest->hi = 0.0f;
            phys_limit_targets(phys_row_separation(shortest) + constraint->min_length, h, PHYS_ROPE_BIAS_FLOOR,
                               &shortest->target, &shortest->bias);
        }
    }

    float taut = constraint->length;
    // Side damping works while the rope is about taut: for a length of 2, with a span between 1.9
    // and 2.1. Comparing squares saves nothing in meaning, as both sides are squared. The first
    // test also keeps side_damping from being zero where it divides below.
    if (constraint->side_damping <= PHYS_ROPE_DAMPING_MIN ||
        spanSq < (taut - PHYS_ROPE_TAUT) * (taut - PHYS_ROPE_TAUT) ||
        spanSq > (taut + PHYS_ROPE_TAUT) * (taut + PHYS_ROPE_TAUT))
        return;
    // The side direction: the sideways part of the anchors' relative motion,
    // else of the first row's response.
    float relative[3], velocityB[3], turn[3];
    // The velocity of an anchor is its body's velocity plus spin x arm; a missing body counts as
    // standing still.
    Math_CrossVec3(a ? a->angular_velocity : PHYS_ZERO_VECTOR, armA, turn);
    Math_AddVec3(a ? a->velocity : PHYS_ZERO_VECTOR, turn, relative);
    Math_CrossVec3(b ? b->angular_velocity : PHYS_ZERO_VECTOR, armB, turn);
    Math_AddVec3(b ? b->velocity : PHYS_ZERO_VECTOR, turn, velocityB);
    Math_SubtractVec3(relative, velocityB, relative);
    float side[3];
    // Removes the part along the rope, which the length rows already handle.
    Math_MultiplyAddVec3(relative, -Math_DotVec3(relative, along), along, side);
    if (Math_LengthVec3(side) < PHYS_ROPE_SIDE_MIN)
    {
        float response[3];
        phys_row_response(longest, response);
        Math_MultiplyAddVec3(response, -Math_DotVec3(response, along), along, side);
    }
    float sideLength = Math_LengthVec3(side);
    // Neither source gave a sideways direction, so there is nothing to damp.
    if (sideLength <= PHYS_ROPE_SIDE_MIN)
        return;
    Math_ScaleVec3(side, 1.0f / sideLength, side);
    float dampArmA[3], dampArmB[3];
    // Both arms must reach the same world point for the row to act there. The body that owns the
    // chosen anchor keeps its arm, and the other body's arm is measured to that anchor.
    if (constraint->flags & PHYS_ATTACH_DAMP_AT_B)
    {
        Math_SubtractVec3(pointB, a ? a->position : PHYS_ZERO_VECTOR, dampArmA);
        Math_CopyVec3(armB, dampArmB);
    }
    else
    {
        Math_CopyVec3(armA, dampArmA);
        Math_SubtractVec3(pointA, b ? b->position : PHYS_ZERO_VECTOR, dampArmB);
    }
    phys_row *damping =
        phys_emit_linear(context, PHYS_ROWS_LINEAR, a, dampArmA, b, dampArmB, side, &constraint->caches[2], nullptr);
    if (!damping)
        return;
    damping->lo = -PHYS_ROW_UNBOUNDED;
    damping->hi = PHYS_ROW_UNBOUNDED;
    // The softness shrinks as damping grows: with h = 0.01, a damping of 50 gives 2 and one of 500
    // gives 0.2. It has to be added to denom as well, after phys_emit_linear has set the row up.
    damping->softness = 1.0f / (h * constraint->side_damping);
    damping->denom += damping->softness;
}

// --- Hinge constraint ----------------------------------------------------------------------

float phys_hinge_constraint_init(phys_hinge_constraint *constraint, const float anchor_a[3], const float anchor_b[3],
                                 const float axis_a[3], const float axis_b[3], const float ref_a[3],
                                 const float ref_b[3], float min_angle, float max_angle, float friction)
{
    // No limit is active until phys_hinge_constraint_prepare has run. The axes are normalised
    // ahead of the perpendiculars and twist references that are built from them.
    constraint->flags = 0;
    Math_CopyVec3(anchor_a, constraint->anchor_a);
    Math_CopyVec3(anchor_b, constraint->anchor_b);
    phys_vec_normalize(constraint->axis_a, axis_a);
    phys_vec_normalize(constraint->axis_b, axis_b);
    phys_vec_normalize(constraint->ref_a, ref_a);
    phys_axis_perpendiculars(constraint->axis_a, constraint->perp_a1, constraint->perp_a2);
    Phys_TwistRef(ref_b, constraint->axis_b, min_angle, constraint->twist_min_ref_b);
    Phys_TwistRef(ref_b, constraint->axis_b, max_angle, constraint->twist_max_ref_b);
    constraint->friction = friction;
    return friction;
}

// The same limit test as for the hinge joint, without the swing removal. It replaces the flags as
// a whole, so it must run before the rows are emitted.
void phys_hinge_constraint_prepare(phys_hinge_constraint *constraint)
{
    const float(*axesA)[3] = Phys_PredictedAxes(constraint->body_a);
    const float(*axesB)[3] = Phys_PredictedAxes(constraint->body_b);
    float d[3], a[3], m[3], M[3];
    phys_axes_apply(axesB, constraint->axis_b, d);
    phys_axes_apply(axesA, constraint->ref_a, a);
    phys_axes_apply(axesB, constraint->twist_min_ref_b, m);
    phys_axes_apply(axesB, constraint->twist_max_ref_b, M);
    bool lower, upper;
    Phys_TwistFlags(d, a, m, M, &lower, &upper);
    constraint->flags = (lower ? PHYS_HINGE_LOWER_ACTIVE : 0) | (upper ? PHYS_HINGE_UPPER_ACTIVE : 0);
}

// Follows the row order and cache slots of phys_joint_emit_rows for a hinge, with friction in slot
// 3.
void phys_hinge_constraint_emit_rows(phys_hinge_constraint *constraint, phys_solver_context *context,
                                     float substep_time)
{
    phys_body *a = constraint->body_a;
    phys_body *b = constraint->body_b;
    float h = substep_time;
    if (!Phys_Solvable(context, a, b))
        return;
    float armA[3], armB[3], c[3], d[3];
    Phys_Arms(a, constraint->anchor_a, b, constraint->anchor_b, armA, armB);
    Phys_ToWorld(a, constraint->axis_a, c);
    Phys_ToWorld(b, constraint->axis_b, d);
    phys_point_row *point =
        static_cast<phys_point_row *>(phys_context_add_row(context, PHYS_ROWS_POINT, sizeof(phys_point_row)));
    if (point)
        phys_row_init_point(point, a, armA, b, armB, &constraint->caches[0], h);
    // Recorded before the first angular row for the Phys_KeepPoint call at the end.
    void *lastAngular = context->rows[PHYS_ROWS_ANGULAR].tail;
    Phys_HingeAxisRows(context, a, b, constraint->perp_a1, constraint->perp_a2, c, d, &constraint->caches[4], h);
    if (constraint->friction > PHYS_FRICTION_MIN)
    {
        // Friction opposes the turn about B's axis, unlike the joint's damping, which follows the
        // relative spin. The bound is an impulse: the friction torque times the substep.
        float limit = h * constraint->friction;
        phys_emit_angular(context, a, PHYS_ZERO_VECTOR, b, PHYS_ZERO_VECTOR, d, &constraint->caches[3], -limit, limit);
    }
    bool lower = (constraint->flags & PHYS_HINGE_LOWER_ACTIVE) != 0;
    bool upper = (constraint->flags & PHYS_HINGE_UPPER_ACTIVE) != 0;
    if (lower || upper)
    {
        float ref[3];
        Phys_ToWorld(a, constraint->ref_a, ref);
        Phys_TwistRows(context, a, b, ref, d, constraint->twist_min_ref_b, constraint->twist_max_ref_b, lower, upper,
                       &constraint->caches[6], &constraint->caches[7], h);
    }
    Phys_KeepPoint(context, lastAngular, point);
}

// --- Actuator ----------------------------------------------------------------------------

int32_t phys_actuator_init(phys_actuator_constraint *constraint, float strength, const phys_frame *frame)
{
    constraint->strength = strength;
    constraint->strength_scale = 1.0f;
    // Both frames start equal, so there is no drive until the target changes.
    constraint->current = *frame;
    constraint->target = *frame;
    std::memset(constraint->drive, 0, sizeof(constraint->drive));
    constraint->enabled = 1;
    return 0;
}

void phys_actuator_begin_step(phys_actuator_constraint *constraint, float step_time)
{
    if (!constraint->enabled)
        return;
    // With both positions at zero just the rotation differs, so drive becomes the angular velocity
    // that carries current to target in step_time. The linear result is not used.
    std::memset(constraint->current.position, 0, sizeof(constraint->current.position));
    std::memset(constraint->target.position, 0, sizeof(constraint->target.position));
    float linear[3];
    phys_frame_velocity(&constraint->current, &constraint->target, step_time, linear, constraint->drive);
}

// Turns the current frame by one substep's share of the drive: a drive of length 2 over 0.01 turns
// it by 0.02 radians. The direction of drive is the axis and its length the speed.
void phys_actuator_advance(phys_actuator_constraint *constraint, float substep_time)
{
    if (!constraint->enabled)
        return;
    float speed = Math_LengthVec3(constraint->drive);
    if (speed < PHYS_DRIVE_MIN)
        return;
    float axis[3];
    Math_ScaleVec3(constraint->drive, 1.0f / speed, axis);
    float angle = substep_time * speed;
    phys_rotate_axes(constraint->current.axes, axis, angle < PHYS_MAX_TURN ? angle : PHYS_MAX_TURN,
                     constraint->current.axes);
}

// Copies the target to drop the error left by the separate substep turns.
void phys_actuator_end_step(phys_actuator_constraint *constraint)
{
    if (constraint->enabled)
        constraint->current = constraint->target;
}

void phys_actuator_emit_rows(phys_actuator_constraint *constraint, phys_solver_context *context, float substep_time)
{
    phys_body *a = constraint->body_a;
    phys_body *b = constraint->body_b;
    float h = substep_time;
    if (!constraint->enabled || !Phys_Solvable(context, a, b))
        return;
    float frame[3][3], spin[3];
    // The frame and the drive are kept in A's axes, so they are brought to world axes with A's
    // current pose.
    for (int k = 0; k < 3; k++)
        Phys_ToWorld(a, constraint->current.axes[k], frame[k]);
    Phys_ToWorld(a, constraint->drive, spin);
    const float(*axesB)[3] = phys_body_axes(b);
    float limit = h * constraint->strength * constraint->strength_scale;
    for (int k = 0; k < 3; k++)
    {
        // Each row compares one axis of the wanted frame with B's, about the next axis in the
        // cycle: x about y, y about z, z about x. The three rows together cover a turn about any
        // axis.
        const float *axis = frame[(k + 1) % 3];
        phys_angular_row *row =
            phys_emit_angular(context, a, frame[k], b, axesB[k], axis, &constraint->caches[k], -limit, limit);
        if (!row)
            continue;
        // Aims to remove the whole error in one substep, against half in phys_axis_bias; the
        // impulse limits keep this in check. The target adds the drive's own speed, so the row
        // moves along with the turning frame instead of trailing it.
        row->bias = phys_angular_row_error(row) * (-1.0f / h);
        row->target = -Math_DotVec3(spin, axis);
    }
}

// --- Alignment constraint --------------------------------------------------------------------

void phys_align_emit_rows(phys_spare_constraint *constraint, phys_solver_context *context, float substep_time)
{
    phys_body *a = constraint->body_a;
    if (!constraint->enabled || !Phys_Solvable(context, a, constraint->body_b))
        return;
    float ref[3], axis[3];
    Phys_ToWorld(a, constraint->ref_a, ref);
    Phys_ToWorld(a, constraint->axis, axis);
    // ref_world goes in unturned, even when there is a body B, so A is aligned to a fixed world
    // direction. A single equality row does it, about A's axis.
    phys_angular_row *row = phys_emit_angular(context, a, ref, constraint->body_b, constraint->ref_world, axis,
                                              constraint->caches, -PHYS_ROW_UNBOUNDED, PHYS_ROW_UNBOUNDED);
    if (row)
        row->bias = phys_axis_bias(phys_angular_row_error(row), substep_time);
}

// Brings the world reference into A's frame and measures its angle from basis_v towards minus
// basis_u. A reference equal to -basis_u gives x = 0 and y = 1, which is 90 degrees. A reference
// almost square to both vectors has no clear angle and gives 0.
float phys_align_angle(const phys_spare_constraint *constraint)
{
    float r[3];
    phys_axes_unapply(phys_body_axes(constraint->body_a), constraint->ref_world, r);
    float x = Math_DotVec3(r, constraint->basis_v);
    float y = -Math_DotVec3(r, constraint->basis_u);
    return x * x + y * y > PHYS_ALIGN_ANGLE_MIN ? atan2f(y, x) : 0.0f;
}

// Adds to elapsed on each call, so it belongs once in a step.
void phys_align_measure(phys_spare_constraint *constraint, float step_time)
{
    constraint->angle = phys_align_angle(constraint);
    constraint->elapsed += step_time;
}

// The inverse of phys_align_angle in A's frame, for unit vectors at right angles: 90 degrees gives
// -basis_u.
void phys_align_direction_at(const phys_spare_constraint *constraint, float angle, float out[3])
{
    float r[3];
    Math_ScaleVec3(constraint->basis_v, cosf(angle), r);
    Math_MultiplyAddVec3(r, -sinf(angle), constraint->basis_u, out);
}

void phys_align_set_reference(phys_spare_constraint *constraint, const float pivot[3], const float reference[3])
{
    // Stored ahead of the early return, so a disabled constraint still takes the new reference
    // without turning the body.
    Math_CopyVec3(reference, constraint->ref_a);
    phys_body *a = constraint->body_a;
    if (!constraint->enabled || !a)
        return;
    float axis[3], p[3], c[3], k[3];
    Phys_ToWorld(a, constraint->axis, axis);
    // Projects the world reference onto the plane square to A's axis. If it lies along the axis
    // nothing is left to aim at, and the body stays as it is.
    Math_MultiplyAddVec3(constraint->ref_world, -Math_DotVec3(axis, constraint->ref_world), axis, p);
    float length = Math_LengthVec3(p);
    if (length <= PHYS_ALIGN_PLANE_MIN)
        return;
    Math_ScaleVec3(p, 1.0f / length, p);
    Phys_ToWorld(a, constraint->ref_a, c);
    Math_CrossVec3(c, p, k);
    float sinSq = Math_LengthSquaredVec3(k);
    // The references are already in line, or exactly opposed, and the cross product gives no axis
    // to turn about.
    if (sinSq < PHYS_SMALLEST_ROTATION_MIN)
        return;
    float sine = sqrtf(sinSq);
    Math_ScaleVec3(k, 1.0f / sine, k);
    float angle = atan2f(sine, Math_DotVec3(c, p));
    phys_rotate_axes(a->axes, k, angle, a->axes);
    float offset[3];
    // Turning the position about the pivot by the same angle keeps the pivot at the same place in
    // the body. An offset of (1, 0, 0) turned 90 degrees about z becomes (0, 1, 0).
    Math_SubtractVec3(a->position, pivot, offset);
    phys_rotate_vector(offset, k, angle, offset);
    Math_AddVec3(pivot, offset, a->position);
}

// --- Lock and motor --------------------------------------------------------------------------

void phys_lock_emit_rows(phys_lock_record *record, phys_solver_context *context, float substep_time)
{
    // Six rows along the world axes hold the relative motion, three linear and then three angular,
    // with caches 0 to 2 and 3 to 5. The emit helpers check the bodies, so no test is needed here.
    float h = substep_time;
    for (int k = 0; k < 3; k++)
    {
        const float *axis = PHYS_IDENTITY_AXES[k];
        phys_row *row = phys_emit_linear(context, PHYS_ROWS_LINEAR, record->body_a, PHYS_ZERO_VECTOR, record->body_b,
                                         PHYS_ZERO_VECTOR, axis, &record->caches[k], nullptr);
        if (row)
        {
            // A force over the substep is an impulse: a limit of 1000 with h = 0.01 allows 10
            // either way, after which the lock gives.
            row->hi = h * record->force_limit;
            row->lo = -row->hi;
        }
    }
    for (int k = 0; k < 3; k++)
    {
        float limit = h * record->torque_limit;
        phys_emit_angular(context, record->body_a, PHYS_ZERO_VECTOR, record->body_b, PHYS_ZERO_VECTOR,
                          PHYS_IDENTITY_AXES[k], &record->caches[3 + k], -limit, limit);
    }
}

// Drives the turn about an axis fixed in A towards a set speed. The impulse has no bounds; the
// softness below decides how firmly the speed is held.
void phys_motor_emit_rows(phys_motor_record *record, phys_solver_context *context, float substep_time)
{
    if (!record->enabled)
        return;
    float axis[3];
    Phys_ToWorld(record->body_a, record->axis, axis);
    phys_angular_row *row =
        phys_emit_angular(context, record->body_a, PHYS_ZERO_VECTOR, record->body_b, PHYS_ZERO_VECTOR, axis,
                          &record->cache, -PHYS_ROW_UNBOUNDED, PHYS_ROW_UNBOUNDED);
    if (!row)
        return;
    row->target = record->speed;
    // A larger strength gives a stiffer motor: with a substep of 0.01, a strength of 100 gives a
    // softness of 1 and 1000 gives 0.1. Neither factor may be zero. As with the rope's damping,
    // denom must take the softness too.
    row->softness = 1.0f / (substep_time * record->strength);
    row->denom += row->softness;
}
