// The vehicle constraints in the solver: the wheel (suspension spring, bump
// stop, side and rolling friction with drive and brake, wheel spin), the
// upright constraint and the follow constraint.
#include "physics/phys_local.h"

#include <cmath>
#include <cstring>

namespace
{
constexpr float PHYS_BUMP_MARGIN = 3.4f;
constexpr float PHYS_SUSPENSION_SPEED = 51.0f;  // largest extension speed, units/s
constexpr float PHYS_FREE_ROLL_MIN = 0.0001f;
constexpr float PHYS_DRIVE_TARGET_MIN = 0.0001f;
constexpr float PHYS_DRIVE_RESPONSE_MIN = 0.000001f;
constexpr float PHYS_DRIVE_SOFTNESS_MAX = 100000.0f;
constexpr float PHYS_TURN_MIN = 0.00001f;
// phys_wheel_finish does not advance the wheel angle at or below this spin, so a nearly resting
// wheel does not creep round.
constexpr float PHYS_SPIN_MIN = 0.35f;
constexpr float PHYS_SPIN_DECAY = 1.0f;
constexpr float PHYS_SPIN_BRAKED_DECAY = 1000.0f;
constexpr float PHYS_SPIN_BRAKE = 50.0f;
constexpr float PHYS_HEADING_MIN = 0.0001f;
constexpr float PHYS_TILT_MIN = 0.0001f;

// A missing body stands for fixed ground at the world origin.
const float *Phys_Position(const phys_body *body) { return body ? body->position : PHYS_ZERO_VECTOR; }

// The spring softness 1/(h^2 k + h c) and its target for a separation.
void Phys_Spring(phys_row *row, float separation, float k, float c, float h)
{
    // Without stiffness and damping the row is left as it was emitted. For k 100, c 10 and h 0.01
    // the divisor is 0.01 + 0.1 = 0.11, gamma is about 9.09, and a separation of 0.5 gives a
    // target of about -4.55.
    float divisor = h * h * k + h * c;
    if (!(divisor > 0.0f))
        return;
    float gamma = 1.0f / divisor;
    row->softness = gamma;
    // The softness is added to the existing denom, so the row must be initialised before this call
    // and the spring applied to it only once.
    row->denom += gamma;
    row->target = separation * (-h * h * k * gamma / h);
}

// Works like Phys_Spring, but takes the error from the row itself, so the row's axes must already
// be set.
void Phys_AngularSpring(phys_angular_row *row, float k, float c, float h)
{
    float divisor = h * h * k + h * c;
    if (!(divisor > 0.0f))
        return;
    float gamma = 1.0f / divisor;
    row->softness = gamma;
    row->denom += gamma;
    row->target = phys_angular_row_error(row) * (-h * h * k * gamma / h);
}

// A body's moment of inertia about a world axis.
float Phys_Moment(const phys_body *body, const float axis[3])
{
    float moment = 0.0f;
    for (int k = 0; k < 3; k++)
    {
        // An inverse inertia of zero would divide by zero, so that axis adds nothing. With inverse
        // values 0.5 and 0.25 (inertia 2 and 4) and an axis halfway between these two body axes,
        // the sum is 0.5 * 2 + 0.5 * 4 = 3.
        if (body->inverse_inertia[k] > 0.0f)
        {
            float along = Math_DotVec3(body->axes[k], axis);
            moment += along * along / body->inverse_inertia[k];
        }
    }
    return moment;
}

// The wheel's lowest point measured along its suspension direction against
// the ground point, from the given poses.
float Phys_Compression(const phys_ray *wheel, const float axesA[3][3], const float positionA[3],
                       const float axesB[3][3], const float positionB[3])
{
    float d[3], bottom[3], ground[3];
    phys_axes_apply(axesA, wheel->direction, d);
    phys_axes_apply(axesA, wheel->origin, bottom);
    Math_AddVec3(bottom, positionA, bottom);
    Math_MultiplyAddVec3(bottom, wheel->half_length, d, bottom);
    phys_axes_apply(axesB, wheel->hit_point, ground);
    Math_AddVec3(ground, positionB, ground);
    Math_SubtractVec3(bottom, ground, bottom);
    // Positive once the wheel's bottom has passed the ground point along d. With d straight down,
    // the bottom at height 6 and the ground at 7, the result is 1.
    return Math_DotVec3(bottom, d);
}

phys_row *Phys_ScratchRow(phys_solver_context *context, phys_body *a, const float arm_a[3], phys_body *b,
                          const float arm_b[3], const float dir[3], phys_row_cache *cache, const float extra[3])
{
    // The group is -1 where other rows pass PHYS_ROWS_LINEAR. The wheel code links these rows to
    // the suspension row through its friction entries instead.
    return phys_emit_linear(context, -1, a, arm_a, b, arm_b, dir, cache, extra);
}
}  // namespace

// --- Wheel ---------------------------------------------------------------------------------

void phys_wheel_prepare(phys_ray *wheel)
{
    // Reads the predicted poses, so it has to run after prediction, and before
    // phys_wheel_emit_rows, which acts on the flag set here. A wheel without a hit keeps its old
    // flag, but the row code returns before looking at it.
    if (!(wheel->ray_flags & PHYS_RAY_HIT) || !wheel->body_a)
        return;
    const phys_body *a = wheel->body_a;
    const phys_body *b = wheel->body_b;
    float compression =
        Phys_Compression(wheel, a->predicted_axes, a->predicted_position, b ? b->predicted_axes : PHYS_IDENTITY_AXES,
                         b ? b->predicted_position : PHYS_ZERO_VECTOR);
    // The stop is switched on a little before the travel is used up: with a travel of 10 the flag
    // is set from a compression of 6.6.
    if (compression >= wheel->settings[PHYS_WHEEL_TRAVEL] - PHYS_BUMP_MARGIN)
        wheel->ray_flags |= PHYS_RAY_BUMP_STOP;
    else
        wheel->ray_flags &= ~PHYS_RAY_BUMP_STOP;
}

void phys_wheel_emit_rows(phys_ray *wheel, phys_solver_context *context, float substep_time)
{
    // Results of the previous substep are cleared before the first return, so that
    // phys_wheel_finish finds null rows and no spin response when the wheel emits nothing.
    wheel->wheel_state[PHYS_WHEEL_SPIN_RESPONSE] = 0.0f;
    wheel->suspension_row = nullptr;
    wheel->side_row = nullptr;
    wheel->rolling_row = nullptr;
    wheel->ray_flags &= ~PHYS_RAY_SLIDING;
    phys_body *a = wheel->body_a;
    phys_body *b = wheel->body_b;
    if (!(wheel->ray_flags & PHYS_RAY_HIT) || !phys_solver_record(context, a))
        return;
    float h = substep_time;
    float r = wheel->half_length;
    float travel = wheel->settings[PHYS_WHEEL_TRAVEL];

    // The arms m and o run from each body's position to the wheel's bottom and to the ground
    // point, turned to world directions. d is the suspension direction, and t is the ground normal
    // reversed, so it points into the ground.
    float d[3], m[3], o[3], t[3];
    phys_axes_apply(a->axes, wheel->direction, d);
    phys_axes_apply(a->axes, wheel->origin, m);
    Math_MultiplyAddVec3(m, r, d, m);
    phys_axes_apply(phys_body_axes(b), wheel->hit_point, o);
    phys_axes_apply(phys_body_axes(b), wheel->hit_normal, t);
    Math_ScaleVec3(t, -1.0f, t);

    if (wheel->ray_flags & PHYS_RAY_BUMP_STOP)
    {
        // The bottom point moved back by the full travel. With d along t it meets the ground point
        // just when the compression equals the travel, so the row's separation is zero there.
        float top[3];
        Math_MultiplyAddVec3(m, -travel, d, top);
        phys_row *bump = phys_emit_linear(context, PHYS_ROWS_LINEAR, a, top, b, o, t, &wheel->caches[0], nullptr);
        if (bump)
        {
            // With t pointing into the ground, a range that ends at 0 lets the stop push the body
            // off the ground but not pull it down. The suspension row below has the same range.
            bump->lo = -PHYS_ROW_UNBOUNDED;
            bump->hi = 0.0f;
            phys_limit_targets(phys_row_separation(bump), h, PHYS_CONTACT_BIAS_FLOOR, &bump->target, &bump->bias);
        }
    }

    // The torque point of the following rows on the ground plane.
    float gap[3], pointA[3], pointB[3];
    Math_AddVec3(a->position, m, pointA);
    Math_AddVec3(Phys_Position(b), o, pointB);
    Math_SubtractVec3(pointA, pointB, gap);
    // sigma is how far the wheel's bottom lies past the ground point along t. Both arms then move
    // by -sigma along t, so the separation between them stays the same. Such a move does not alter
    // the torque of a force along t, but it does change the lever of the side and rolling forces,
    // which act across t.
    float sigma = Math_DotVec3(t, gap);
    Math_MultiplyAddVec3(m, -sigma, t, m);
    Math_MultiplyAddVec3(o, -sigma, t, o);

    float sideLever[3], rollingLever[3];
    Math_ScaleVec3(d, -wheel->settings[PHYS_WHEEL_SIDE_LEVER], sideLever);
    Math_ScaleVec3(d, -wheel->settings[PHYS_WHEEL_ROLLING_LEVER], rollingLever);

    phys_contact_row *suspension =
        static_cast<phys_contact_row *>(phys_context_add_row(context, PHYS_ROWS_CONTACT, sizeof(phys_contact_row)));
    // Without this row the side and rolling rows have nothing to refer to, so the wheel ends here.
    // suspension_row stays null and phys_wheel_finish reports no load.
    if (!suspension)
        return;
    phys_row_init_linear(&suspension->normal, a, m, b, o, t, &wheel->caches[1], sideLever);
    suspension->normal.lo = -PHYS_ROW_UNBOUNDED;
    suspension->normal.hi = 0.0f;
    // The separation is the sigma measured before the arms were moved.
    Phys_Spring(&suspension->normal, sigma, wheel->settings[PHYS_WHEEL_STIFFNESS], wheel->settings[PHYS_WHEEL_DAMPING],
                h);
    wheel->suspension_row = suspension;

    float v[3];
    phys_axes_apply(a->axes, wheel->offset, v);
    float turn[3];
    Math_CrossVec3(d, t, turn);
    // The turn that takes d onto t is applied to the side axis, so it follows the slope of the
    // ground. For unit vectors the squared cross product is the squared sine of the angle; below
    // about 0.18 degrees the turn axis is poorly defined and the correction is skipped.
    if (Math_LengthSquaredVec3(turn) >= PHYS_TURN_MIN)
        phys_rotate_smallest(d, t, v, v);
    phys_row *side = Phys_ScratchRow(context, a, m, b, o, v, &wheel->caches[2], sideLever);
    if (!side)
        return;
    suspension->friction[0] = side;
    wheel->side_row = side;
    // Grip is tied to the suspension row through normal_row, so the solver can find the load that
    // belongs to this friction.
    side->friction = wheel->settings[PHYS_WHEEL_SIDE_GRIP];
    side->normal_row = &suspension->normal;

    float w[3];
    // w is perpendicular to the side axis and the ground normal, which makes it the rolling
    // direction.
    Math_CrossVec3(t, v, w);
    float relative[3], velocityB[3], spinTurn[3];
    Math_CrossVec3(a->angular_velocity, m, spinTurn);
    Math_AddVec3(a->velocity, spinTurn, relative);
    Math_CrossVec3(b ? b->angular_velocity : PHYS_ZERO_VECTOR, o, spinTurn);
    Math_AddVec3(b ? b->velocity : PHYS_ZERO_VECTOR, spinTurn, velocityB);
    Math_SubtractVec3(relative, velocityB, relative);
    // Takes the spin of a wheel that rolls without slipping: 12 units/s along w with radius 4
    // gives 3 radians per second. Each body contributes its velocity plus its turning at the
    // contact arm. With a zero radius the old spin stays.
    if (r > 0.0f)
        wheel->wheel_state[PHYS_WHEEL_SPIN] = Math_DotVec3(relative, w) / r;

    // While braking only the brake counts, otherwise only drive_data. A wheel with neither gets no
    // rolling row, and phys_wheel_finish recognises this case by the null rolling_row.
    bool freeRolling = wheel->braking ? wheel->brake < PHYS_FREE_ROLL_MIN : wheel->drive_data < PHYS_FREE_ROLL_MIN;
    if (freeRolling)
    {
        side->flags |= PHYS_ROW_FRICTION;
        return;
    }
    // With a rolling row beside it the side row has an open range. Sliding is then read from
    // PHYS_ROW_CONE on the rolling row, not from PHYS_ROW_CLAMPED on this one.
    side->lo = -PHYS_ROW_UNBOUNDED;
    side->hi = PHYS_ROW_UNBOUNDED;
    phys_row *rolling = Phys_ScratchRow(context, a, m, b, o, w, &wheel->caches[3], rollingLever);
    if (!rolling)
        return;
    suspension->friction[1] = rolling;
    wheel->rolling_row = rolling;
    rolling->friction = wheel->settings[PHYS_WHEEL_ROLLING_GRIP];
    rolling->normal_row = &suspension->normal;
    if (wheel->braking)
    {
        // The brake is a force and the row's limit an impulse, hence the factor h: a brake of 5000
        // with h 0.01 allows 50 either way.
        rolling->hi = h * wheel->brake;
        rolling->lo = -rolling->hi;
    }
    else
    {
        // Larger drive_data means a smaller softness and a firmer drive. With h 0.01, scale_b 2,
        // drive_data 1600 and r 4 the response is 2 and the softness 0.5. A zero radius or tiny
        // response takes the largest softness, which avoids a division by zero and leaves the
        // drive very weak.
        float response = r > 0.0f ? h * wheel->scale_b * wheel->drive_data / (r * r) : 0.0f;
        rolling->softness = response > PHYS_DRIVE_RESPONSE_MIN ? 1.0f / response : PHYS_DRIVE_SOFTNESS_MAX;
        rolling->denom += rolling->softness;
        // Multiplying by the radius turns a spin into a speed along the ground: scale_a 1, drive
        // 10 and r 4 give a target of 40.
        rolling->target = wheel->scale_a * wheel->drive * r;
        // The drive works only in the direction of its target. A target of 40 gives the range 0 to
        // unbounded, so the drive does not hold back a faster wheel; -40 gives the mirrored range.
        rolling->lo = rolling->target < -PHYS_DRIVE_TARGET_MIN ? -PHYS_ROW_UNBOUNDED : 0.0f;
        rolling->hi = rolling->target > PHYS_DRIVE_TARGET_MIN ? PHYS_ROW_UNBOUNDED : 0.0f;
        // For a target near zero the two lines above leave the range 0 to 0, which would switch
        // the row off. Opening both sides lets it slow the wheel in either direction.
        if (fabsf(rolling->target) <= PHYS_DRIVE_TARGET_MIN)
        {
            rolling->lo = -PHYS_ROW_UNBOUNDED;
            rolling->hi = PHYS_ROW_UNBOUNDED;
        }
    }
    float response[3];
    phys_row_response(rolling, response);
    // The speed change along w for one unit of rolling impulse, kept for the slip correction in
    // phys_wheel_finish.
    wheel->wheel_state[PHYS_WHEEL_SPIN_RESPONSE] = Math_DotVec3(response, w);
}

// Runs after the solver, on the solved poses. It follows the row pointers left by
// phys_wheel_emit_rows, so those rows must still exist.
void phys_wheel_finish(phys_ray *wheel, float step_time)
{
    float h = step_time;
    bool touching = (wheel->ray_flags & PHYS_RAY_HIT) && wheel->body_a;
    float old = wheel->wheel_state[PHYS_WHEEL_COMPRESSION];
    float compression = 0.0f;
    if (touching)
    {
        const phys_body *a = wheel->body_a;
        const phys_body *b = wheel->body_b;
        compression = Phys_Compression(wheel, a->axes, a->position, phys_body_axes(b), Phys_Position(b));
        float travel = wheel->settings[PHYS_WHEEL_TRAVEL];
        compression = compression < travel ? compression : travel;
    }
    // Compression may rise at once but falls at a limited speed. With h 0.02 it drops by at most
    // 1.02, so an old value of 5 and a measured 0 give 3.98. A wheel that leaves the ground
    // therefore extends over several calls.
    if (compression < old)
    {
        float slowest = old - PHYS_SUSPENSION_SPEED * h;
        compression = compression > slowest ? compression : slowest;
    }
    wheel->wheel_state[PHYS_WHEEL_COMPRESSION] = compression;
    // Index 1 is the cache handed to the suspension row. It is read only when that row was made,
    // as the cache could otherwise hold the load of an earlier contact.
    wheel->wheel_state[PHYS_WHEEL_LOAD] = wheel->suspension_row ? wheel->caches[1].value : 0.0f;

    float r = wheel->half_length;
    if (wheel->side_row && !wheel->rolling_row)
    {
        if (wheel->side_row->flags & PHYS_ROW_CLAMPED)
            wheel->ray_flags |= PHYS_RAY_SLIDING;
    }
    else if (wheel->side_row && wheel->rolling_row)
    {
        if (wheel->rolling_row->flags & PHYS_ROW_CONE)
            wheel->ray_flags |= PHYS_RAY_SLIDING;
        // The stored spin assumes rolling without slip. One more solve of the rolling row gives an
        // impulse, the response turns it into a speed, and the radius turns that into spin, which
        // is added on top.
        if (r > 0.0f)
            wheel->wheel_state[PHYS_WHEEL_SPIN] +=
                phys_row_solve_once(wheel->rolling_row) * wheel->wheel_state[PHYS_WHEEL_SPIN_RESPONSE] / r;
    }
    float &spin = wheel->wheel_state[PHYS_WHEEL_SPIN];
    if (fabsf(spin) > PHYS_SPIN_MIN)
        wheel->wheel_state[PHYS_WHEEL_ANGLE] += h * spin;
    // In the air no contact resets the spin, so it carries over between calls and decays towards
    // zero here, much faster with the brake at 50 or more. The angle above has already used the
    // spin from before this decay.
    if (!touching)
    {
        float rate = wheel->brake >= PHYS_SPIN_BRAKE ? PHYS_SPIN_BRAKED_DECAY : PHYS_SPIN_DECAY;
        spin = phys_approach(0.0f, spin, rate, h);
    }
}

// --- Upright constraint ------------------------------------------------------------------

void phys_upright_emit_rows(phys_upright_constraint *constraint, phys_solver_context *context, float substep_time)
{
    phys_body *a = constraint->body_a;
    phys_body *b = constraint->body_b;
    if (!phys_solver_record(context, a))
        return;
    float h = substep_time;
    const float *axisA = a->axes[0];
    const float *axisB = a->axes[1];
    const float *axisC = a->axes[2];
    const float *upB = phys_body_axes(b)[2];
    // Two rows slow tipping about the body's first two axes. None is made for axisC, so turning
    // about the body's own up axis stays free.
    if (constraint->damping > 0.0f)
    {
        const float *axes[2] = {axisB, axisA};
        for (int k = 0; k < 2; k++)
        {
            phys_angular_row *row = phys_emit_angular(context, a, axisC, b, upB, axes[k], &constraint->caches[k],
                                                      -PHYS_ROW_UNBOUNDED, PHYS_ROW_UNBOUNDED);
            if (!row)
                continue;
            // More damping gives a smaller softness and so a firmer row: damping 5 with h 0.01
            // gives 1 / 0.5 = 2.
            row->softness = 1.0f / (10.0f * constraint->damping * h);
            row->denom += row->softness;
        }
    }
    if (!constraint->upright || !(constraint->strength > 0.0f))
        return;
    bool downwards = axisC[2] < 0.0f;
    const float gains[2] = {30.0f, 100.0f};
    const float *axes[2] = {axisB, axisA};
    for (int k = 0; k < 2; k++)
    {
        // Turning about axisB tilts axisA, so each row scales its limit by the height component of
        // the other axis. A level body gets a limit of 0, an overturned one the full limit. With h
        // 0.01, strength 200 and axisA[2] 0.5, the first limit is 0.01 * 30 * 200 * 0.5 = 30.
        float u = downwards ? 1.0f : fabsf(k == 0 ? axisA[2] : axisB[2]);
        float limit = h * gains[k] * constraint->strength * u;
        // Caches 0 and 1 belong to the damping rows, so these rows use 2 and 3. Sharing an entry
        // would mix the values of two different rows.
        phys_angular_row *row =
            phys_emit_angular(context, a, axisC, b, upB, axes[k], &constraint->caches[2 + k], -limit, limit);
        if (!row)
            continue;
        if (!constraint->one_sided)
        {
            // Asks for the whole error to be removed within one substep: an error of 0.1 with h
            // 0.01 gives a target of -10. The limit is what keeps this gentle.
            row->target = phys_angular_row_error(row) * (-1.0f / h);
            continue;
        }
        row->target = 0.0f;
        // A positive turn about axisB lowers axisA, while one about axisA raises axisB, so the two
        // comparisons point opposite ways. One side of the range is closed, and the second row
        // gets half its limit: 100 becomes 50.
        bool negative = k == 0 ? axisA[2] < 0.0f : axisB[2] > 0.0f;
        float bound = k == 0 ? limit : limit * 0.5f;
        row->lo = negative ? -bound : 0.0f;
        row->hi = negative ? 0.0f : bound;
    }
}

// --- Follow constraint -----------------------------------------------------------------------

void phys_follow_emit_rows(phys_follow_constraint *constraint, phys_solver_context *context, float substep_time)
{
    phys_body *a = constraint->body_a;
    phys_body *b = constraint->body_b;
    // A body without inverse mass is refused because the mass is found by dividing by it.
    if (!phys_solver_record(context, a) || !(a->inverse_mass > 0.0f))
        return;
    float h = substep_time;
    float mass = 1.0f / a->inverse_mass;
    float arm[3];
    phys_axes_apply(a->axes, constraint->anchor_a, arm);
    for (int k = 0; k < 2; k++)
    {
        // Rows are made for the world x and y directions only, so the height is left free. The
        // anchor on a is drawn to b's own position.
        phys_row *row = phys_emit_linear(context, PHYS_ROWS_LINEAR, a, arm, b, PHYS_ZERO_VECTOR, PHYS_IDENTITY_AXES[k],
                                         &constraint->caches[k], nullptr);
        if (!row)
            continue;
        row->lo = -PHYS_ROW_UNBOUNDED;
        row->hi = PHYS_ROW_UNBOUNDED;
        // Stiffness and damping grow with the mass, so light and heavy bodies follow alike. An
        // inverse mass of 0.5 means mass 2, stiffness 100 and damping 24.
        Phys_Spring(row, phys_row_separation(row), 50.0f * mass, 12.0f * mass, h);
    }

    const float *forward = a->axes[0];
    const float *side = phys_body_axes(b)[1];
    float p[3];
    // Removes from the forward axis its part along b's side axis. What remains is the nearest
    // direction square to that side axis, so the body is not made to turn round when it faces
    // backwards.
    Math_MultiplyAddVec3(forward, -Math_DotVec3(forward, side), side, p);
    float length = Math_LengthVec3(p);
    // When forward lies almost along b's side axis, no direction is left to normalise and the
    // heading row is left out.
    if (length > PHYS_HEADING_MIN)
    {
        float unit[3], axis[3];
        Math_ScaleVec3(p, 1.0f / length, unit);
        Math_CrossVec3(side, unit, axis);
        phys_angular_row *row = phys_emit_angular(context, a, forward, b, unit, axis, &constraint->caches[2],
                                                  -PHYS_ROW_UNBOUNDED, PHYS_ROW_UNBOUNDED);
        if (row)
        {
            // Scaling by the moment about this very axis makes the turning response independent of
            // the body's inertia.
            float moment = Phys_Moment(a, axis);
            Phys_AngularSpring(row, 100.0f * moment, 5.0f * moment, h);
        }
    }

    const float *up = a->axes[2];
    const float vertical[3] = {0.0f, 0.0f, 1.0f};
    float q[3];
    Math_MultiplyAddVec3(vertical, -Math_DotVec3(vertical, up), up, q);
    float qLength = Math_LengthVec3(q);
    // q has the length of the sine of the tilt. Upright or fully upside down it vanishes, and
    // there is no direction to lean towards.
    if (qLength < PHYS_TILT_MIN)
        return;
    // 60 degrees from the body's up towards the vertical.
    float v[3], axis[3];
    // 0.5 and 0.8660254 are the cosine and sine of 60 degrees, and dividing by qLength makes q a
    // unit vector, so v is one too. With a tilt of 40 degrees v lies 20 degrees beyond the
    // vertical; with 80 it falls 20 short.
    Math_ScaleVec3(up, 0.5f, v);
    Math_MultiplyAddVec3(v, 0.8660254f / qLength, q, v);
    Math_CrossVec3(up, v, axis);
    // up and v are 60 degrees apart, so their cross product has length 0.866; 1.1547005 is the
    // inverse of that and makes the axis a unit vector.
    Math_ScaleVec3(axis, 1.1547005f, axis);
    // The range ends at 0, so this row acts in one sense about the axis only, unlike the heading
    // row.
    phys_angular_row *row =
        phys_emit_angular(context, a, v, b, vertical, axis, &constraint->caches[3], -PHYS_ROW_UNBOUNDED, 0.0f);
    if (row)
    {
        float moment = Phys_Moment(a, axis);
        Phys_AngularSpring(row, 100.0f * moment, 5.0f * moment, h);
    }
}
