// Articulated body groups: up to ten jointed bodies with their joints,
// actuators and pins to kinematic frames, their shared rest state, damping,
// pushes and throws; and the wheel-ray set that drives and brakes a group of
// wheels by their owner bits.
#include "physics/phys_local.h"

#include <cmath>
#include <cstring>

namespace
{
// Each new target allows two launches before throwing ends by itself.
constexpr int32_t PHYS_GROUP_THROWS = 2;
// Compared with a squared distance, so 2.25 means 1.5 units.
constexpr float PHYS_GROUP_THROW_CLOSE = 2.25f;
constexpr float PHYS_GROUP_SNAP_CLOSE = 0.00001f;
// Compared with a squared speed, so requests of 0.01 units or slower are ignored.
constexpr float PHYS_GROUP_PUSH_MIN = 0.0001f;
constexpr int32_t PHYS_GROUP_SNAP_PASSES = 64;  // a chain of ten settles long before; loops may not
constexpr uint32_t PHYS_GROUP_FLAG_BIT0 = 0x1;
constexpr float PHYS_RAY_SET_SLOPE_MIN = 0.0001f;

// Refuses once the list is full. A null item is accepted and still takes up a slot, which is how
// empty slots are made.
template <class T>
bool Phys_ListAppend(phys_group_list<T> *list, T *item)
{
    if (list->count >= PHYS_GROUP_CAPACITY)
        return false;
    list->slots[list->count++] = item;
    return true;
}

template <class T>
bool Phys_ListHas(const phys_group_list<T> *list, const T *item)
{
    for (int32_t i = 0; i < list->count; i++)
        if (list->slots[i] == item)
            return true;
    return false;
}

// Blanks matching slots instead of closing the gap, because joints and actuators are found by slot
// index and the remaining ones must not shift.
template <class T>
void Phys_ListClearTouching(phys_group_list<T> *list, const phys_body *body)
{
    for (int32_t i = 0; i < list->count; i++)
    {
        T *record = list->slots[i];
        if (record && (record->body_a == body || record->body_b == body))
            list->slots[i] = nullptr;
    }
}

// Gives null both for an index outside the list and for an empty slot, so callers need a single
// test.
phys_body *Phys_GroupBody(const phys_body_group *group, int32_t index)
{
    return index >= 0 && index < group->bodies.count ? group->bodies.slots[index] : nullptr;
}

// A world point in a pose's own coordinates.
void Phys_ToLocalPoint(const float axes[3][3], const float position[3], const float point[3], float out[3])
{
    float offset[3];
    Math_SubtractVec3(point, position, offset);
    phys_axes_unapply(axes, offset, out);
}

// Runs the work on occupied slots only, so the callbacks can use the body without a null test.
template <class F>
void Phys_ForBodies(phys_body_group *group, F work)
{
    for (int32_t i = 0; i < group->bodies.count; i++)
        if (group->bodies.slots[i])
            work(group->bodies.slots[i]);
}

// Each axis loses the share of velocity its factor does not keep: a factor of 1 changes nothing
// and 0 takes off the full velocity. With velocity 10 and factor 0.8 the accumulator drops by 2.
// Neither mass nor step time enters here.
void Phys_Damp(float accumulator[3], const float velocity[3], const float factors[3])
{
    for (int k = 0; k < 3; k++)
        accumulator[k] -= (1.0f - factors[k]) * velocity[k];
}
}  // namespace

// Resets the group's sleep state and rest statistics, so the rest timer starts again from zero.
// The resting flags on the bodies themselves are left alone.
void phys_group_wake(phys_body_group *group)
{
    group->asleep = 0;
    group->rest_time = 0.0f;
    group->all_resting = 0;
    group->resting_count = 0;
    group->contact_share = 0.0f;
    group->resting_share = 0.0f;
    group->mean_motion = PHYS_BODY_INITIAL_MOTION;
}

bool phys_group_add_slots(phys_body_group *group, int32_t count)
{
    // All three lists are checked before any is touched, so a refusal leaves them unchanged. With
    // eight bodies and room for ten, asking for three more fails as a whole.
    if (count < 0 || group->bodies.count + count > PHYS_GROUP_CAPACITY ||
        group->joints.count + count > PHYS_GROUP_CAPACITY || group->actuators.count + count > PHYS_GROUP_CAPACITY)
        return false;
    // The lists grow together so that a body's index also addresses the joint and actuator ending
    // at that body.
    for (int32_t i = 0; i < count; i++)
    {
        // The type is spelled out because it cannot be deduced from a bare nullptr.
        Phys_ListAppend<phys_body>(&group->bodies, nullptr);
        Phys_ListAppend<phys_hinge_joint>(&group->joints, nullptr);
        Phys_ListAppend<phys_actuator_constraint>(&group->actuators, nullptr);
    }
    return true;
}

// The slot must already exist from phys_group_add_slots. If allocation yields null, the slot is
// simply empty.
phys_body *phys_group_create_body(phys_body_group *group, int32_t index)
{
    if (index < 0 || index >= group->bodies.count)
        return nullptr;
    group->bodies.slots[index] = phys_world_alloc_body();
    return group->bodies.slots[index];
}

int32_t phys_group_body_index(const phys_body_group *group, const phys_body *body)
{
    // The null test on the body matters: without it, a null argument would match the first empty
    // slot and return its index instead of -1.
    for (int32_t i = 0; i < group->bodies.count; i++)
        if (body && group->bodies.slots[i] == body)
            return i;
    return -1;
}

void phys_group_free_body(phys_body_group *group, int32_t index)
{
    phys_body *body = Phys_GroupBody(group, index);
    if (!body)
        return;
    // References go before the body does, so no slot in these lists is left pointing at a freed
    // body. Blanked pins still count against the pin capacity until phys_group_release_anchors
    // resets the list.
    Phys_ListClearTouching(&group->joints, body);
    Phys_ListClearTouching(&group->actuators, body);
    Phys_ListClearTouching(&group->pins, body);
    phys_world_free_body(body);
    group->bodies.slots[index] = nullptr;
}

// The joint is stored under the index of its second body, so each body has at most one joint
// leading to it. A joint from body 0 to body 3 sits in slot 3.
phys_hinge_joint *phys_group_add_joint(phys_body_group *group, int32_t index_a, int32_t index_b)
{
    phys_body *a = Phys_GroupBody(group, index_a);
    phys_body *b = Phys_GroupBody(group, index_b);
    if (!a || !b || index_b >= group->joints.count)
        return nullptr;
    group->joints.slots[index_b] = phys_world_create_hinge_joint(a, b);
    return group->joints.slots[index_b];
}

phys_actuator_constraint *phys_group_add_actuator(phys_body_group *group, int32_t index_a, int32_t index_b)
{
    // An index of -1 ties the actuator to the world's fixed body instead of a group member. Any
    // other invalid index fails.
    phys_body *a = index_a == -1 ? phys_world_fixed_body() : Phys_GroupBody(group, index_a);
    phys_body *b = Phys_GroupBody(group, index_b);
    if (!a || !b || index_b >= group->actuators.count)
        return nullptr;
    group->actuators.slots[index_b] = phys_world_create_actuator_constraint(a, b);
    return group->actuators.slots[index_b];
}

void phys_group_free_actuator(phys_body_group *group, int32_t index)
{
    if (index < 0 || index >= group->actuators.count || !group->actuators.slots[index])
        return;
    phys_world_free_actuator_constraint(group->actuators.slots[index]);
    group->actuators.slots[index] = nullptr;
}

// Pins to the same frame share one framed body: an existing one is looked up first, and a new one
// is made only when none is found.
phys_point_constraint *phys_group_pin(phys_body_group *group, const phys_frame *frame, int32_t index,
                                      const float point_on_frame[3], const float point_on_body[3])
{
    phys_body *body = Phys_GroupBody(group, index);
    if (!body || group->pins.count >= PHYS_GROUP_CAPACITY)
        return nullptr;
    phys_framed_body *anchor = phys_world_find_framed_body(frame);
    bool listed = anchor && Phys_ListHas(&group->anchors, anchor);
    // Room in both lists is settled before anything is allocated, so the appends at the end cannot
    // fail and a created pin is always recorded.
    if (!listed && group->anchors.count >= PHYS_GROUP_CAPACITY)
        return nullptr;
    if (!anchor)
    {
        anchor = phys_world_alloc_framed_body();
        if (!anchor)
            return nullptr;
        phys_framed_body_init(anchor, frame);
    }
    phys_point_constraint *pin = phys_world_create_point_constraint(body, anchor);
    if (!pin)
        return nullptr;
    // The body is the constraint's first member and the anchor its second, so the points go in
    // that order, the reverse of this function's parameters.
    phys_point_set_anchors(pin, point_on_body, point_on_frame);
    // An anchor is listed once however many pins use it, so phys_group_release_anchors frees it
    // only once.
    if (!listed)
        Phys_ListAppend(&group->anchors, anchor);
    Phys_ListAppend(&group->pins, pin);
    return pin;
}

phys_point_constraint *phys_group_pin_at(phys_body_group *group, const phys_frame *frame, int32_t index,
                                         const float world_point[3])
{
    phys_body *body = Phys_GroupBody(group, index);
    if (!body)
        return nullptr;
    // The same world point is expressed in both poses, so the two anchor points coincide at the
    // moment of pinning and the pin starts with no gap to close.
    float onFrame[3], onBody[3];
    Phys_ToLocalPoint(frame->axes, frame->position, world_point, onFrame);
    Phys_ToLocalPoint(body->axes, body->position, world_point, onBody);
    return phys_group_pin(group, frame, index, onFrame, onBody);
}

void phys_group_release_anchors(phys_body_group *group)
{
    for (int32_t i = 0; i < group->anchors.count; i++)
        phys_world_free_framed_body(group->anchors.slots[i]);
    // Both lists empty together, since the pins refer to the anchors just freed.
    group->anchors.count = 0;
    group->pins.count = 0;
}

// Moving one body can open a joint already handled, so passes repeat until the largest move is
// negligible or the pass limit is hit. Say the joint in slot 1 hangs from body 2 and the one in
// slot 2 from body 0: the first pass places body 1 against the old position of body 2, and the
// second corrects it.
void phys_group_snap_joints(phys_body_group *group)
{
    for (int32_t pass = 0; pass < PHYS_GROUP_SNAP_PASSES; pass++)
    {
        float largest = 0.0f;
        for (int32_t i = 0; i < group->joints.count; i++)
        {
            if (!group->joints.slots[i])
                continue;
            float moved = phys_joint_snap_body_b(group->joints.slots[i]);
            largest = moved > largest ? moved : largest;
        }
        if (largest <= PHYS_GROUP_SNAP_CLOSE)
            return;
    }
}

// Reaches only the bodies present now; one created later keeps its own value.
void phys_group_set_max_substep(phys_body_group *group, float value)
{
    Phys_ForBodies(group, [value](phys_body *body) { body->max_substep = value; });
}

// Gathers the group's averages, then decides on sleep from the share of resting bodies and the
// time that share has held.
void phys_group_update_rest(phys_body_group *group, float step_time)
{
    int32_t n = 0, contacts = 0, resting = 0;
    float motion = 0.0f;
    Phys_ForBodies(group, [&](phys_body *body) {
        n++;
        motion += body->motion;
        // Counts bodies that have contacts, not contact rows: a body with four rows adds one.
        contacts += body->contact_rows >= 1;
        resting += (body->flags & PHYS_BODY_RESTING) != 0;
    });
    // With no bodies the earlier statistics stay as they were, and the divisions below are
    // avoided.
    if (n == 0)
        return;
    group->mean_motion = motion / static_cast<float>(n);
    group->contact_share = static_cast<float>(contacts) / static_cast<float>(n);
    group->resting_count = resting;
    group->resting_share = static_cast<float>(resting) / static_cast<float>(n);
    group->all_resting = resting == n;
    // Too few resting bodies restarts the timer and wakes the group, so the rest time has to build
    // up without a break.
    if (static_cast<float>(resting) < PHYS_GROUP_REST_SHARE * static_cast<float>(n))
    {
        group->rest_time = 0.0f;
        group->asleep = 0;
        return;
    }
    if (group->asleep)
        return;
    group->rest_time += step_time;
    // When every body rests, the group sleeps at once without waiting for the timer.
    if (group->rest_time >= PHYS_GROUP_REST_TIME || group->all_resting)
        group->asleep = 1;
}

void phys_group_set_flag_bit0(phys_body_group *group)
{
    Phys_ForBodies(group, [](phys_body *body) { body->flags |= PHYS_GROUP_FLAG_BIT0; });
}

void phys_group_clear_flag_bit0(phys_body_group *group)
{
    Phys_ForBodies(group, [](phys_body *body) { body->flags &= ~PHYS_GROUP_FLAG_BIT0; });
}

void phys_group_damp_linear(phys_body_group *group, int32_t index, const float factors[3])
{
    // The group wakes even if the index turns out to name no body.
    phys_group_wake(group);
    if (phys_body *body = Phys_GroupBody(group, index))
        Phys_Damp(body->force, body->velocity, factors);
}

void phys_group_damp_linear_all(phys_body_group *group, const float factors[3])
{
    phys_group_wake(group);
    Phys_ForBodies(group, [factors](phys_body *body) { Phys_Damp(body->force, body->velocity, factors); });
}

void phys_group_damp_angular(phys_body_group *group, int32_t index, const float factors[3])
{
    phys_group_wake(group);
    if (phys_body *body = Phys_GroupBody(group, index))
        Phys_Damp(body->torque, body->angular_velocity, factors);
}

void phys_group_damp_angular_all(phys_body_group *group, const float factors[3])
{
    phys_group_wake(group);
    Phys_ForBodies(group, [factors](phys_body *body) { Phys_Damp(body->torque, body->angular_velocity, factors); });
}

void phys_group_add_force(phys_body_group *group, int32_t index, const float force[3])
{
    phys_group_wake(group);
    if (phys_body *body = Phys_GroupBody(group, index))
        Math_AddVec3(body->force, force, body->force);
}

void phys_group_apply_impulse(phys_body_group *group, int32_t index, const float point[3], const float impulse[3],
                              float scale)
{
    phys_group_wake(group);
    // The helper takes the impulse before the point, the opposite of this function. Both are float
    // pointers, so a swap would compile unnoticed.
    if (phys_body *body = Phys_GroupBody(group, index))
        phys_body_apply_impulse(body, impulse, point, scale);
}

// Adds only what each body lacks along the wanted velocity, leaving sideways motion alone. For a
// wanted (4,0,0) and a body at (1,2,0), the missing part is (3,-2,0), its dot product 12, and
// 12/16 of the wanted velocity adds (3,0,0).
void phys_group_push_towards(phys_body_group *group, const float velocity[3])
{
    float speedSq = Math_LengthSquaredVec3(velocity);
    // Keeps the division by the squared speed away from zero. Returning before the wake also lets
    // a sleeping group sleep on.
    if (speedSq <= PHYS_GROUP_PUSH_MIN)
        return;
    phys_group_wake(group);
    Phys_ForBodies(group, [velocity, speedSq](phys_body *body) {
        float missing[3];
        Math_SubtractVec3(velocity, body->velocity, missing);
        float e = Math_DotVec3(velocity, missing);
        // A negative value means the body already moves faster along this direction, and it is not
        // slowed down.
        if (e >= 0.0f)
            Math_MultiplyAddVec3(body->force, e / speedSq, velocity, body->force);
    });
}

void phys_group_mass_centre(phys_body_group *group, float centre[3], float momentum[3], float *mass)
{
    // The raw slot array is passed, empty slots included.
    phys_bodies_mass_centre(group->bodies.slots, group->bodies.count, centre, momentum, mass);
}

// Only arms the throws; nothing moves until phys_group_throw is called.
void phys_group_set_target(phys_body_group *group, const float point[3])
{
    Math_CopyVec3(point, group->target);
    group->throws_left = PHYS_GROUP_THROWS;
}

void phys_group_stop_throwing(phys_body_group *group) { group->throws_left = 0; }

// Performs one launch per call while throws remain.
void phys_group_throw(phys_body_group *group)
{
    if (group->throws_left <= 0)
        return;
    group->throws_left--;
    phys_group_wake(group);
    float distanceSq = 0.0f;
    phys_bodies_launch_to_point(group->bodies.slots, group->bodies.count, group->target, &distanceSq);
    // The launch has already happened here; being within reach only cancels the remaining throws.
    if (distanceSq < PHYS_GROUP_THROW_CLOSE)
        group->throws_left = 0;
}

// --- Wheel-ray sets ------------------------------------------------------------------------

void phys_ray_set_init(phys_ray_set *set, phys_ray **rays, int32_t count, float brake_first, float brake_second,
                       float drive, float drive_data, float default_brake)
{
    // This also clears the set flags, so until some are set, phys_ray_set_apply gives every ray a
    // zero brake.
    std::memset(set, 0, sizeof(*set));
    // The array is borrowed, not copied, so it must outlive the set.
    set->rays = rays;
    set->count = count;
    set->brake_first = brake_first;
    set->brake_second = brake_second;
    set->drive = drive;
    set->drive_data = drive_data;
    set->default_brake = default_brake;
}

// Each ray takes the first case that matches, so order is priority: braking beats driving, and
// forwards beats backwards if both are set. A driven ray in the first group with both its brake
// flag and the forwards flag set is braked, not driven.
void phys_ray_set_apply(phys_ray_set *set)
{
    uint32_t flags = set->set_flags;
    for (int32_t i = 0; i < set->count; i++)
    {
        phys_ray *ray = set->rays[i];
        if (!ray)
            continue;
        uint32_t owner = ray->ray_flags;
        if ((flags & PHYS_RAY_SET_BRAKE_FIRST) && (owner & PHYS_RAY_GROUP_FIRST))
            phys_ray_set_brake(ray, set->brake_first);
        else if ((flags & PHYS_RAY_SET_BRAKE_SECOND) && (owner & PHYS_RAY_GROUP_SECOND))
            phys_ray_set_brake(ray, set->brake_second);
        else if ((flags & PHYS_RAY_SET_FORWARDS) && (owner & PHYS_RAY_DRIVEN))
            phys_ray_set_drive(ray, set->drive, set->drive_data);
        else if ((flags & PHYS_RAY_SET_BACKWARDS) && (owner & PHYS_RAY_DRIVEN))
            phys_ray_set_drive(ray, -set->drive, set->drive_data);
        else if (flags & PHYS_RAY_SET_DEFAULT_BRAKE)
            phys_ray_set_brake(ray, set->default_brake);
        else
            phys_ray_set_brake(ray, 0.0f);
    }
}

// Averages the side grip setting over the rays present and returns its arctangent in radians.
// Values 0.5, an empty slot and 1.5 give a mean of 1.0 and about 0.785.
float phys_ray_set_mean_slope(const phys_ray_set *set)
{
    if (set->count <= 0)
        return 0.0f;
    float sum = 0.0f;
    int32_t n = 0;
    for (int32_t i = 0; i < set->count; i++)
    {
        if (!set->rays[i])
            continue;
        sum += set->rays[i]->settings[PHYS_WHEEL_SIDE_GRIP];
        n++;
    }
    // Divides by the rays found, not the slot count, so gaps do not pull the mean down.
    float mean = n > 0 ? sum / static_cast<float>(n) : 0.0f;
    // A tiny or negative mean gives exactly zero.
    return mean > PHYS_RAY_SET_SLOPE_MIN ? atanf(mean) : 0.0f;
}
