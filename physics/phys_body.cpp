// Rigid, framed and fixed bodies: initialisation, mass properties, impulses,
// pose prediction and the velocities that carry one frame onto another.
#include "physics/phys_local.h"

#include <cmath>
#include <cstring>

namespace
{
// Share of the limit at which an impulse already counts as overload. With a limit of 10 and an
// inverse mass of 0.5, phys_count_overload compares against 0.95 * 10 / 0.5 = 19.
constexpr float PHYS_OVERLOAD_SHARE = 0.95f;

// Sets only the current pose. The sweep fields and the predicted pose stay as they were, so both
// init methods fill them afterwards.
void Phys_CopyFrame(phys_body *body, const phys_frame *frame)
{
    std::memcpy(body->axes, frame->axes, sizeof(body->axes));
    Math_CopyVec3(frame->position, body->position);
}

// Runs last in the init methods because it reads pose, velocities and flags. If the world is in
// its colliding phase, the new body gets a pose predicted for the current substep. Otherwise, or
// with no world, the predicted pose equals the current one. The position swap in phys_predict_body
// changes nothing here, since position and sweep_start are still equal.
void Phys_PredictAtCreation(phys_body *body, bool framed)
{
    const phys_world *world = phys_world_singleton;
    if (!world || !(world->flags & PHYS_WORLD_COLLIDING))
    {
        std::memcpy(body->predicted_axes, body->axes, sizeof(body->axes));
        Math_CopyVec3(body->position, body->predicted_position);
        return;
    }
    if (framed)
        phys_predict_framed_body(body, world->substep_time);
    else
        phys_predict_body(body, world->substep_time);
    // Added with OR so that the framed flag set by phys_framed_body_init survives.
    body->flags |= PHYS_BODY_UNSOLVED;
}
}  // namespace

// Builds the axis-angle matrix for row vectors and multiplies each row of in by it. The axis must
// have unit length, or the result is no longer a pure rotation. With identity axes, axis (0, 0, 1)
// and a quarter turn, the first row (1, 0, 0) becomes (0, 1, 0).
void phys_rotate_axes(const float in[3][3], const float axis[3], float angle, float out[3][3])
{
    float c = cosf(angle);
    float s = sinf(angle);
    float t = 1.0f - c;
    float x = axis[0], y = axis[1], z = axis[2];
    const float r[3][3] = {{c + t * x * x, t * x * y + s * z, t * x * z - s * y},
                           {t * x * y - s * z, c + t * y * y, t * y * z + s * x},
                           {t * x * z + s * y, t * y * z - s * x, c + t * z * z}};
    // Collected in a local array so that in and out may be the same matrix.
    float result[3][3];
    for (int row = 0; row < 3; row++)
        for (int col = 0; col < 3; col++)
            result[row][col] = in[row][0] * r[0][col] + in[row][1] * r[1][col] + in[row][2] * r[2][col];
    std::memcpy(out, result, sizeof(result));
}

// Extrapolates from the body's current pose at constant velocity and writes only to the output
// arrays. The cap applies to the turn alone; the translation always covers the full time.
void phys_predict_pose(const phys_body *body, float time, float max_angle, float axes[3][3], float position[3])
{
    Math_MultiplyAddVec3(body->position, time, body->velocity, position);
    float speed = Math_LengthVec3(body->angular_velocity);
    // At almost no spin the division by speed below would give a meaningless axis, or NaN at zero,
    // so the orientation is carried over unchanged.
    if (speed < PHYS_MIN_ANGULAR_SPEED)
    {
        std::memcpy(axes, body->axes, sizeof(body->axes));
        return;
    }
    float axis[3];
    Math_ScaleVec3(body->angular_velocity, 1.0f / speed, axis);
    float angle = time * speed;
    if (angle > max_angle)
        angle = max_angle;
    phys_rotate_axes(body->axes, axis, angle, axes);
}

// Predicts the pose, then exchanges position and sweep_start. With position 5, sweep_start 4,
// velocity 10 and time 0.1 on one axis, the prediction is 6 and sweep_delta is 2. Afterwards
// position is 4 and sweep_start is 5. A second call without undoing the exchange would extrapolate
// from 4.
void phys_predict_body(phys_body *body, float time)
{
    phys_predict_pose(body, time, PHYS_PREDICTION_MAX_ANGLE, body->predicted_axes, body->predicted_position);
    // Must come before the exchange, because the delta runs from the old sweep_start to the
    // predicted position.
    Math_SubtractVec3(body->predicted_position, body->sweep_start, body->sweep_delta);
    body->sweep_fraction = 1.0f;
    float position[3];
    Math_CopyVec3(body->position, position);
    Math_CopyVec3(body->sweep_start, body->position);
    Math_CopyVec3(position, body->sweep_start);
}

// Unlike phys_predict_body, this leaves position and sweep_start alone, measures the delta from
// the current position and sets the sweep fraction to 0 instead of 1.
void phys_predict_framed_body(phys_body *body, float time)
{
    phys_predict_pose(body, time, PHYS_FRAMED_PREDICTION_MAX_ANGLE, body->predicted_axes, body->predicted_position);
    Math_SubtractVec3(body->predicted_position, body->position, body->sweep_delta);
    body->sweep_fraction = 0.0f;
}

// Mass and the three inertia values must be non-zero, since only their reciprocals are stored: a
// mass of 4 becomes 0.25. The struct is not cleared as a whole, so a field added to it needs its
// own assignment here.
void phys_body_init(phys_body *body, float mass, const float inertia[3], const phys_frame *pose,
                    const float velocity[3], const float angular_velocity[3], int32_t rest_contact_rows)
{
    body->inverse_mass = 1.0f / mass;
    phys_body_set_inverse_inertia(body, inertia);
    Phys_CopyFrame(body, pose);
    Math_CopyVec3(body->position, body->sweep_start);
    std::memset(body->sweep_delta, 0, sizeof(body->sweep_delta));
    body->sweep_fraction = 0.0f;
    Math_CopyVec3(velocity, body->velocity);
    Math_CopyVec3(angular_velocity, body->angular_velocity);
    // phys_manifold_fill takes the larger of the saved and current approach speeds for
    // restitution, so the saved pair has to start equal to the real velocities.
    Math_CopyVec3(velocity, body->saved_velocity);
    Math_CopyVec3(angular_velocity, body->saved_angular_velocity);
    std::memset(body->force, 0, sizeof(body->force));
    std::memset(body->torque, 0, sizeof(body->torque));
    body->gravity[0] = 0.0f;
    body->gravity[1] = PHYS_GRAVITY;
    body->gravity[2] = 0.0f;
    // Cleared before the prediction at the end, which may add the unsolved flag.
    body->flags = 0;
    body->renormalise_count = 0;
    body->max_substep = PHYS_BODY_MAX_SUBSTEP;
    body->max_angular_speed = PHYS_BODY_MAX_ANGULAR_SPEED;
    body->rest_timer = 0.0f;
    body->motion = PHYS_BODY_INITIAL_MOTION;
    body->rest_contact_rows = rest_contact_rows;
    Phys_PredictAtCreation(body, false);
}

// Zero inverse mass and inertia stand for an infinitely heavy body. All velocities start at zero,
// so a prediction made at creation returns the starting pose.
void phys_framed_body_init(phys_framed_body *body, const phys_frame *frame)
{
    Phys_CopyFrame(body, frame);
    Math_CopyVec3(body->position, body->sweep_start);
    std::memset(body->sweep_delta, 0, sizeof(body->sweep_delta));
    body->sweep_fraction = 0.0f;
    body->flags = 0;
    body->inverse_mass = 0.0f;
    std::memset(body->inverse_inertia, 0, sizeof(body->inverse_inertia));
    std::memset(body->velocity, 0, sizeof(body->velocity));
    std::memset(body->angular_velocity, 0, sizeof(body->angular_velocity));
    std::memset(body->saved_velocity, 0, sizeof(body->saved_velocity));
    std::memset(body->saved_angular_velocity, 0, sizeof(body->saved_angular_velocity));
    std::memset(body->gravity, 0, sizeof(body->gravity));
    // Keeps the caller's pointer, not a copy. The frame must outlive the body or be replaced
    // through phys_framed_body_set_frame.
    body->frame = frame;
    body->solver_body = nullptr;
    body->max_substep = PHYS_BODY_MAX_SUBSTEP;
    body->flags |= PHYS_BODY_FRAMED;
    Phys_PredictAtCreation(body, true);
}

// Copies the frame into the body, so the argument may go out of scope after the call. The body
// then holds a pointer into itself, and a bytewise copy of the body would still point at the old
// one. The pose fields are not updated here.
void phys_framed_body_set_frame(phys_framed_body *body, const phys_frame *frame)
{
    body->own_frame = *frame;
    body->frame = &body->own_frame;
}

void phys_fixed_body_init(phys_body *body)
{
    std::memset(body, 0, sizeof(*body));
    body->flags = PHYS_BODY_FIXED;
    // The clear above leaves zero matrices, which would collapse every point onto the origin. The
    // unit diagonals turn both into identity axes.
    for (int k = 0; k < 3; k++)
    {
        body->axes[k][k] = 1.0f;
        body->predicted_axes[k][k] = 1.0f;
    }
    body->max_substep = PHYS_BODY_MAX_SUBSTEP;
}

// Takes the three diagonal moments, each of which must be non-zero.
void phys_body_set_inverse_inertia(phys_body *body, const float inertia[3])
{
    for (int k = 0; k < 3; k++)
        body->inverse_inertia[k] = 1.0f / inertia[k];
}

// Inertia is not rescaled with the mass; a caller that wants both changed also calls
// phys_body_set_inverse_inertia.
void phys_body_set_mass(phys_body *body, float mass) { body->inverse_mass = 1.0f / mass; }

// Adds to the force and torque accumulators and leaves the velocities alone. With the point 2
// along x from the position and an impulse of 3 along y, the turn is 6 about z; a torque_scale of
// 0.5 adds 3. A scale of 0 gives a push without spin. The returned pointer is the live torque
// accumulator, not a copy.
float *phys_body_apply_impulse(phys_body *body, const float impulse[3], const float point[3], float torque_scale)
{
    Math_AddVec3(body->force, impulse, body->force);
    float arm[3];
    float turn[3];
    Math_SubtractVec3(point, body->position, arm);
    Math_CrossVec3(arm, impulse, turn);
    Math_MultiplyAddVec3(body->torque, torque_scale, turn, body->torque);
    return body->torque;
}

// Takes full edge lengths and assumes unit density, so the volume doubles as the mass. Size (2, 3,
// 4) gives volume 24, k = 2 and inertia (50, 40, 26). For another density, scale the inertia by
// it.
void phys_box_mass_properties(const float size[3], float inertia[3], float *volume)
{
    float x = size[0], y = size[1], z = size[2];
    *volume = x * y * z;
    float k = *volume * 0.083333336f;
    inertia[0] = k * (z * z + y * y);
    inertia[1] = k * (z * z + x * x);
    inertia[2] = k * (y * y + x * x);
}

// Unit density again, with the solid sphere's moment of two fifths of mass times radius squared,
// equal about each axis.
void phys_sphere_mass_properties(float radius, float inertia[3], float *volume)
{
    *volume = radius * radius * radius * 3.1415925f * 4.0f / 3.0f;
    float moment = radius * radius * *volume * 2.0f / 5.0f;
    inertia[0] = inertia[1] = inertia[2] = moment;
}

// Points are four floats apart and the fourth is ignored. The extents are full sizes, not halves.
// Coordinates must lie within 1e7 of the origin for the start values to be replaced. With no
// points the extents come out as -2e7 and the centre as zero.
void phys_points_bounds(const float *points, int32_t count, float extents[3], float centre[3])
{
    float lo[3] = {1e7f, 1e7f, 1e7f};
    float hi[3] = {-1e7f, -1e7f, -1e7f};
    for (int32_t i = 0; i < count; i++)
    {
        const float *p = points + 4 * i;
        for (int k = 0; k < 3; k++)
        {
            lo[k] = p[k] < lo[k] ? p[k] : lo[k];
            hi[k] = p[k] > hi[k] ? p[k] : hi[k];
        }
    }
    for (int k = 0; k < 3; k++)
    {
        extents[k] = hi[k] - lo[k];
        centre[k] = (lo[k] + hi[k]) * 0.5f;
    }
}

// Centres the sphere on the mean of the points, so it encloses them but is not the smallest
// possible. Points at 0, 0 and 3 on one axis give centre 1 and radius 2, where 1.5 would be
// enough.
void phys_points_bounding_sphere(const float *points, int32_t count, float *radius, float centre[3])
{
    float sum[3] = {0.0f, 0.0f, 0.0f};
    for (int32_t i = 0; i < count; i++)
        Math_AddVec3(sum, points + 4 * i, sum);
    // Avoids the division by a zero count; an empty set yields the origin and radius 0.
    if (count <= 0)
    {
        Math_CopyVec3(sum, centre);
        *radius = 0.0f;
        return;
    }
    Math_ScaleVec3(sum, 1.0f / static_cast<float>(count), centre);
    float largest = 0.0f;
    for (int32_t i = 0; i < count; i++)
    {
        float d = Math_DistanceSquaredVec3(points + 4 * i, centre);
        largest = d > largest ? d : largest;
    }
    *radius = sqrtf(largest);
}

// Finds the constant velocities that take one frame to the other in the given time, which must not
// be zero. The relative rotation goes from matrix to quaternion (w, v), then to an angle and an
// axis.
void phys_frame_velocity(const phys_frame *current, const phys_frame *target, float time, float linear[3],
                         float angular[3])
{
    // The turn R maps each current axis row onto the target row (row . R);
    // m = R transposed is the same turn acting on column vectors.
    float m[3][3];
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
            m[i][j] = target->axes[0][i] * current->axes[0][j] + target->axes[1][i] * current->axes[1][j] +
                      target->axes[2][i] * current->axes[2][j];
    float w, v[3];
    float trace = m[0][0] + m[1][1] + m[2][2];
    // With a positive trace, w is large enough to divide by. Otherwise the largest diagonal
    // element picks the component of v to solve first, which keeps the divisor away from zero.
    if (trace > 0.0f)
    {
        float s = sqrtf(trace + 1.0f);
        float f = 0.5f / s;
        w = s * 0.5f;
        v[0] = (m[2][1] - m[1][2]) * f;
        v[1] = (m[0][2] - m[2][0]) * f;
        v[2] = (m[1][0] - m[0][1]) * f;
    }
    else
    {
        int i = 0;
        if (m[1][1] > m[i][i])
            i = 1;
        if (m[2][2] > m[i][i])
            i = 2;
        int j = (i + 1) % 3;
        int k = (i + 2) % 3;
        float s = sqrtf(m[i][i] - m[j][j] - m[k][k] + 1.0f);
        float f = s != 0.0f ? 0.5f / s : s;
        v[i] = s * 0.5f;
        v[j] = (m[j][i] + m[i][j]) * f;
        v[k] = (m[k][i] + m[i][k]) * f;
        w = (m[k][j] - m[j][k]) * f;
    }
    float angle;
    // Rounding can push w slightly past 1 in size, where acosf would return NaN.
    if (w >= 1.0f)
        angle = 0.0f;
    else if (w <= -1.0f)
        angle = 6.2831855f;
    else
        angle = 2.0f * acosf(w);
    // The length of v is the sine of half the angle, so this scale both normalises the axis and
    // turns the angle into a rate. A quarter turn in 0.5 seconds has length 0.7071 and a scale of
    // 4.443, giving 3.14 radians per second. Near zero length there is no usable axis and the spin
    // is zero.
    float length = Math_LengthVec3(v);
    if (length > 0.0001f)
        Math_ScaleVec3(v, angle / (length * time), angular);
    else
        angular[0] = angular[1] = angular[2] = 0.0f;
    for (int k = 0; k < 3; k++)
        linear[k] = (target->position[k] - current->position[k]) / time;
}

void phys_frame_point_velocity(const phys_frame *current, const phys_frame *target, const float offset[3], float time,
                               float linear[3], float angular[3])
{
    phys_frame_velocity(current, target, time, linear, angular);
    float q[3];
    // The offset is given in the frame's own axes and turned by the target orientation, not the
    // current one.
    for (int k = 0; k < 3; k++)
        q[k] = offset[0] * target->axes[0][k] + offset[1] * target->axes[1][k] + offset[2] * target->axes[2][k];
    float turn[3];
    Math_CrossVec3(angular, q, turn);
    Math_AddVec3(linear, turn, linear);
}

// Null entries are skipped, but each real body needs a non-zero inverse mass, because the mass is
// recovered as its reciprocal. Masses 1 at x = 0 and 3 at x = 4 give a centre of 3. The momentum
// is a sum, not a mean velocity. If no mass is found, the centre is the origin.
void phys_bodies_mass_centre(phys_body *const *bodies, int32_t count, float centre[3], float momentum[3], float *mass)
{
    float weighted[3] = {0.0f, 0.0f, 0.0f};
    float total = 0.0f;
    momentum[0] = momentum[1] = momentum[2] = 0.0f;
    for (int32_t i = 0; i < count; i++)
    {
        if (!bodies[i])
            continue;
        float m = 1.0f / bodies[i]->inverse_mass;
        Math_MultiplyAddVec3(weighted, m, bodies[i]->position, weighted);
        Math_MultiplyAddVec3(momentum, m, bodies[i]->velocity, momentum);
        total += m;
    }
    if (total > 0.0f)
        Math_ScaleVec3(weighted, 1.0f / total, centre);
    else
        centre[0] = centre[1] = centre[2] = 0.0f;
    *mass = total;
}

// Picks a ballistic arc from the group's mass centre to the target that changes the mean velocity
// as little as possible, then adds the needed impulse to the bodies' force accumulators. Gravity
// comes from the first non-null body and is applied to the whole group.
void phys_bodies_launch_to_point(phys_body *const *bodies, int32_t count, const float target[3], float *distance_sq)
{
    float centre[3], momentum[3], mass;
    phys_bodies_mass_centre(bodies, count, centre, momentum, &mass);
    const phys_body *first = nullptr;
    float squares = 0.0f;
    for (int32_t i = 0; i < count; i++)
    {
        if (!bodies[i])
            continue;
        if (!first)
            first = bodies[i];
        float m = 1.0f / bodies[i]->inverse_mass;
        squares += m * m;
    }
    float d[3];
    Math_SubtractVec3(target, centre, d);
    *distance_sq = Math_LengthSquaredVec3(d);
    if (!first || mass <= 0.0f)
        return;
    float mean[3];
    Math_ScaleVec3(momentum, 1.0f / mass, mean);
    float h = sqrtf(d[0] * d[0] + d[2] * d[2]);
    // A target straight above or below has no horizontal direction to divide by, so no impulse is
    // given.
    if (h < 0.001f)
        return;
    float ux = d[0] / h, uz = d[2] / h;
    float slope = d[1] / h;
    float c = h * first->gravity[1] / 2.0f;
    float horizontal = mean[0] * ux + mean[2] * uz;
    float vertical = mean[1];
    float launch = 1.0f;
    // Newton's method on the horizontal speed. A speed u arrives after h / u, which requires a
    // vertical speed of slope * u - c / u. For h = 10, level ground and gravity -10, c is -50, and
    // u = 5 needs 10 upwards for a flight of 2 seconds. The variable o is the vertical mismatch
    // and n its derivative.
    for (int step = 0; step < 11; step++)
    {
        float o = launch * slope - c / launch - vertical;
        float n = slope + c / (launch * launch);
        float next =
            launch - ((launch - horizontal) + n * o) / (1.0f + n * n - 2.0f * o * c / (launch * launch * launch));
        float change = fabsf(next - launch);
        launch = next;
        if (change < 0.001f)
            break;
    }
    // Slow solutions are raised to a horizontal speed of 1 with the sign kept, which limits the
    // flight time: 0.4 becomes 1.
    if (fabsf(launch) > 0.001f && fabsf(launch) < 1.0f)
        launch = launch > 0.0f ? 1.0f : -1.0f;
    float delta[3] = {launch * ux - mean[0], launch * slope - c / launch - mean[1], launch * uz - mean[2]};
    // Shares the impulse by mass squared, so heavier bodies change speed more while the total
    // stays mass * delta. Masses 1 and 3 get factors 0.4 and 3.6, which add up to 4 and change
    // their speeds by 0.4 and 1.2 times delta.
    for (int32_t i = 0; i < count; i++)
    {
        if (!bodies[i])
            continue;
        float m = 1.0f / bodies[i]->inverse_mass;
        Math_MultiplyAddVec3(bodies[i]->force, mass / squares * m * m, delta, bodies[i]->force);
    }
}

// Counts at most one overload per call, however many impulses pass the threshold. Dividing by the
// inverse mass makes the limit a change of speed rather than an impulse, so heavier bodies
// tolerate more.
void phys_count_overload(phys_overload_record *record)
{
    if (!record->body)
        return;
    const float threshold = PHYS_OVERLOAD_SHARE * record->limit / record->body->inverse_mass;
    for (float impulse : record->impulses)
    {
        if (std::fabs(impulse) >= threshold)
        {
            record->count++;
            return;
        }
    }
}
