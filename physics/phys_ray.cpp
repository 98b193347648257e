// Body-attached rays: the wheel records' own operations (set-up, drive and
// brake, the hit the ground cast records, the world segment) and the wheel
// frame of a chassis.
#include "physics/phys_local.h"

#include <cmath>
#include <cstring>

namespace
{
// Keeps wheels as rays in the space of the body that carries them, and turns those records into
// world segments and wheel poses. Set-up comes first, because it resets the flags and state that
// the drive, brake, hit and steering calls change later. Steering writes a wheel's axle into
// offset and its speed factors into scale_a and scale_b. phys_wheel_frame builds its axes from
// that same offset, so a wheel's pose follows the latest steering.
constexpr float PHYS_APPROACH_SNAP = 0.05f;
}  // namespace

// Leaves the wheel in brake mode with zero strength until phys_ray_set_drive is called. The flags
// are cleared as well, so PHYS_RAY_STEERED has to be set after this call.
void phys_ray_init(phys_ray *ray, const float origin[3], const float direction[3], const float offset[3],
                   float half_length, const float settings[PHYS_WHEEL_SETTINGS])
{
    Math_CopyVec3(origin, ray->origin);
    Math_CopyVec3(direction, ray->direction);
    Math_CopyVec3(offset, ray->offset);
    ray->half_length = half_length;
    std::memcpy(ray->settings, settings, sizeof(ray->settings));
    ray->scale_a = 1.0f;
    ray->scale_b = 1.0f;
    ray->brake = 0.0f;
    ray->braking = 1;
    ray->ray_flags = 0;
    // Relies on the state indices from PHYS_WHEEL_SPIN to PHYS_WHEEL_COMPRESSION being
    // consecutive.
    for (int k = PHYS_WHEEL_SPIN; k <= PHYS_WHEEL_COMPRESSION; k++)
        ray->wheel_state[k] = 0.0f;
}

// Leaves brake mode but keeps the stored brake strength; phys_ray_set_brake likewise keeps the
// drive values, so the braking flag decides which pair applies.
void phys_ray_set_drive(phys_ray *ray, float speed, float strength)
{
    ray->drive = speed;
    ray->drive_data = strength;
    ray->braking = 0;
}

void phys_ray_get_drive(const phys_ray *ray, float *speed, float *strength)
{
    *speed = ray->drive;
    *strength = ray->drive_data;
}

void phys_ray_set_brake(phys_ray *ray, float strength)
{
    ray->brake = strength;
    ray->braking = 1;
}

// The old hit point and normal stay in the record, so PHYS_RAY_HIT must be tested before they are
// read.
void phys_ray_clear_hit(phys_ray *ray)
{
    ray->ray_flags &= ~PHYS_RAY_HIT;
    ray->body_b = nullptr;
}

void phys_ray_set_hit(phys_ray *ray, phys_body *body, const float point[3], const float normal[3])
{
    ray->ray_flags |= PHYS_RAY_HIT;
    ray->body_b = body;
    Math_CopyVec3(point, ray->hit_point);
    Math_CopyVec3(normal, ray->hit_normal);
}

// The origin is the middle of the segment, not its start. With an identity pose at height 10, a
// zero origin, direction (0, 0, -1) and half_length 2, the segment runs from height 12 down to 8.
void phys_ray_world_segment(const phys_ray *ray, const phys_frame *pose, float start[3], float end[3])
{
    float centre[3], reach[3];
    phys_axes_apply(pose->axes, ray->origin, centre);
    Math_AddVec3(centre, pose->position, centre);
    phys_axes_apply(pose->axes, ray->direction, reach);
    Math_ScaleVec3(reach, ray->half_length, reach);
    Math_SubtractVec3(centre, reach, start);
    Math_AddVec3(centre, reach, end);
}

// Moves current towards target by at most rate * time and lands exactly on it instead of
// overshooting. From 4 towards 10 at rate 20 for 0.1 s gives 6; from 9 the step of 2 exceeds the
// remaining 1, so 10 is returned. The rate must not be negative.
float phys_approach(float target, float current, float rate, float time)
{
    float difference = target - current;
    float step = rate * time;
    if (fabsf(difference) > PHYS_APPROACH_SNAP && step <= fabsf(difference))
        return difference > 0.0f ? current + step : current - step;
    return target;
}

void phys_wheel_frame(const phys_ray *ray, phys_frame *frame)
{
    // The axes come out orthonormal only if offset and direction are perpendicular unit vectors.
    // At angle 0 they are offset, direction and side; the spin then turns the last two about the
    // axle.
    float side[3];
    Math_CrossVec3(ray->offset, ray->direction, side);
    float angle = ray->wheel_state[PHYS_WHEEL_ANGLE];
    float c = cosf(angle), s = sinf(angle);
    Math_CopyVec3(ray->offset, frame->axes[0]);
    for (int k = 0; k < 3; k++)
    {
        frame->axes[1][k] = c * ray->direction[k] + s * side[k];
        frame->axes[2][k] = c * side[k] - s * ray->direction[k];
    }
    // Compression moves the wheel back against its ray, towards the chassis.
    Math_MultiplyAddVec3(ray->origin, -ray->wheel_state[PHYS_WHEEL_COMPRESSION], ray->direction, frame->position);
}

void phys_wheel_steer(phys_chassis *chassis, float time)
{
    float input = chassis->steer_inputs[0] + chassis->steer_inputs[1];
    input = input < -1.0f ? -1.0f : (input > 1.0f ? 1.0f : input);
    // The angle moves towards its goal no faster than steer_max_rate. With a goal of 0.6, an angle
    // of 0.1, a rate of 1 and 0.1 s, the wanted 0.5 is cut to 0.1 and the angle becomes 0.2.
    float change = chassis->steer_max_angle * input - chassis->steer_angle;
    float most = chassis->steer_max_rate * time;
    change = change < -most ? -most : (change > most ? most : change);
    chassis->steer_angle += change;
    const float angle = chassis->steer_angle;
    const float *straight = chassis->axes[0];
    // Near zero the turning centre runs off to infinity and the division by tanf below would blow
    // up, so the wheels are simply set parallel.
    if (fabsf(angle) <= PHYS_STEER_STRAIGHT)
    {
        for (int32_t i = 0; i < chassis->wheel_count; i++)
        {
            phys_ray *wheel = chassis->wheels[i];
            Math_CopyVec3(straight, wheel->offset);
            wheel->scale_a = wheel->half_length > 0.0f ? chassis->drive / wheel->half_length : 0.0f;
            wheel->scale_b = wheel->scale_a;
        }
        return;
    }
    float toCentre[3], centre[3];
    // The turning centre lies beside a point one length back from the reference along axes[1], at
    // length / tan(angle) along the straight axle. A negative angle puts it on the other side.
    Math_ScaleVec3(straight, chassis->length / tanf(angle), toCentre);
    Math_MultiplyAddVec3(toCentre, -chassis->length, chassis->axes[1], toCentre);
    Math_AddVec3(chassis->reference, toCentre, centre);
    const float radius = Math_LengthVec3(toCentre);
    const float sign = angle > 0.0f ? 1.0f : -1.0f;
    float sum = 0.0f;
    for (int32_t i = 0; i < chassis->wheel_count; i++)
    {
        phys_ray *wheel = chassis->wheels[i];
        float v[3];
        Math_SubtractVec3(centre, wheel->origin, v);
        // Dropping the part along the wheel's ray leaves the distance to the turning axis,
        // whatever the wheel's height.
        Math_MultiplyAddVec3(v, -Math_DotVec3(v, wheel->direction), wheel->direction, v);
        float d = Math_LengthVec3(v);
        if (wheel->ray_flags & PHYS_RAY_STEERED)
        {
            // For a negative angle v points against the straight axle; the sign flips it back, so
            // the axle keeps its side when the steering changes direction.
            if (d > 0.001f)
                Math_ScaleVec3(v, sign / d, wheel->offset);
            else
                Math_CopyVec3(straight, wheel->offset);
        }
        // Wheels further from the turning centre roll faster. With radius 10, drive 20 and
        // half_length 0.5, a wheel at distance 9 gets 36 and one at 11 gets 44.
        float f = wheel->half_length > 0.0f ? d * chassis->drive / (radius * wheel->half_length) : 0.0f;
        wheel->scale_a = f;
        sum += f;
    }
    for (int32_t i = 0; i < chassis->wheel_count; i++)
    {
        phys_ray *wheel = chassis->wheels[i];
        // Each factor relative to their mean, which needs the complete sum and hence a second
        // loop: 36 and 44 become 0.9 and 1.1.
        wheel->scale_b = sum != 0.0f ? wheel->scale_a * static_cast<float>(chassis->wheel_count) / sum : 0.0f;
    }
}
