// The world step: substeps, prediction, the collision callback, stale pairs,
// pair order, islands, the solver jobs and the framed bodies' commit.
#include "physics/phys_local.h"

#include <cstring>

namespace
{
// Profiling ids of the step's phases.
enum phys_step_profile : int32_t
{
    PHYS_PROFILE_SUBSTEP = 3,
    PHYS_PROFILE_PREDICT = 4,
    PHYS_PROFILE_COMMIT = 26,
    PHYS_PROFILE_ISLANDS = 27,
    PHYS_PROFILE_SORT = 28,
    PHYS_PROFILE_PAIRS = 29,
    PHYS_PROFILE_SOLVE = 30,
};
constexpr int32_t PHYS_COUNT_BODIES = 4;

// The next link is read after work returns, so work must not free or unlink the record it is
// given. The loop over body pairs in phys_world_substep does free records and therefore walks the
// list by hand.
template <class T, class F>
void Phys_ForEach(phys_pool *pool, F work)
{
    for (T *record = phys_pool_first<T>(pool); record; record = record->next)
        work(record);
}

// Rewrites prev and next so that the live list follows the array, with entry 0 as its new head.
// The array must hold every live pair: one left out would drop off the list while the pool's count
// still included it.
void Phys_Relink(phys_world *world, phys_body_pair **pairs, int32_t count)
{
    for (int32_t i = 0; i < count; i++)
    {
        pairs[i]->prev = i > 0 ? pairs[i - 1] : nullptr;
        pairs[i]->next = i + 1 < count ? pairs[i + 1] : nullptr;
    }
    world->body_pairs.live = count > 0 ? pairs[0] : nullptr;
}
}  // namespace

void phys_sort_pairs(phys_body_pair **pairs, int32_t count)
{
    // Only kind is compared, so pairs of one kind tie and a stable sort leaves them in their
    // earlier order: kinds 2a, 0, 2b become 0, 2a, 2b.
    phys_stable_sort(pairs, count, [](const phys_body_pair *a, const phys_body_pair *b) { return a->kind < b->kind; });
}

void phys_world_substep(phys_world *world, float seconds, bool last)
{
    float h = seconds;
    world->substep_time = h;
    phys_profile_begin(PHYS_PROFILE_SUBSTEP);
    // The mark is set on all bodies before the solve. Where it is still set afterwards, the loop
    // behind the solver jobs knows that the body was not reached.
    Phys_ForEach<phys_dynamic_body>(&world->bodies, [](phys_body *body) { body->flags |= PHYS_BODY_UNSOLVED; });
    Phys_ForEach<phys_framed_body>(&world->framed_bodies, [](phys_body *body) { body->flags |= PHYS_BODY_UNSOLVED; });
    // The flag covers prediction and the collision callback, and is dropped before empty pairs are
    // freed.
    world->flags |= PHYS_WORLD_COLLIDING;
    phys_profile_begin(PHYS_PROFILE_PREDICT);
    Phys_ForEach<phys_dynamic_body>(&world->bodies, [h](phys_body *body) { phys_predict_body(body, h); });
    Phys_ForEach<phys_framed_body>(&world->framed_bodies, [h](phys_body *body) { phys_predict_framed_body(body, h); });
    phys_profile_end(PHYS_PROFILE_PREDICT);
    if (world->collision_callback)
        world->collision_callback();
    world->flags &= ~PHYS_WORLD_COLLIDING;

    phys_profile_begin(PHYS_PROFILE_PAIRS);
    phys_body_pair *pair = phys_pool_first<phys_body_pair>(&world->body_pairs);
    while (pair)
    {
        // Freeing the pair gives up its record, so the link has to be saved first.
        phys_body_pair *following = pair->next;
        if (phys_manifold_points(pair->manifolds) == 0)
            phys_world_free_pair(pair);
        pair = following;
    }
    phys_profile_end(PHYS_PROFILE_PAIRS);
    phys_profile_end(PHYS_PROFILE_SUBSTEP);
    phys_profile_count(PHYS_COUNT_BODIES, world->bodies.count);

    phys_profile_begin(PHYS_PROFILE_SORT);
    // Read after the empty pairs are gone, so it matches the list that is about to be copied.
    int32_t pairCount = world->body_pairs.count;
    phys_body_pair **pairs = static_cast<phys_body_pair **>(world->step_scratch);
    // Sorting is skipped for three pairs or fewer, and when the scratch cannot hold one pointer
    // per pair. With 8-byte pointers, 100 pairs need 800 bytes. The list then keeps its present
    // order.
    if (pairCount > 3 && pairs &&
        static_cast<uint32_t>(world->step_scratch_size) / sizeof(phys_body_pair *) >= static_cast<uint32_t>(pairCount))
    {
        int32_t n = 0;
        for (phys_body_pair *p = phys_pool_first<phys_body_pair>(&world->body_pairs); p; p = p->next)
            pairs[n++] = p;
        phys_sort_pairs(pairs, n);
        // The new order must be in the links before the solver contexts are set up, because they
        // take over the same scratch memory that holds this array.
        Phys_Relink(world, pairs, n);
    }
    phys_profile_end(PHYS_PROFILE_SORT);

    phys_profile_begin(PHYS_PROFILE_ISLANDS);
    // A negative size counts as zero, and the division rounds down. If there were 4 contexts, 1002
    // bytes would give each 250 and leave 2 unused.
    uint32_t slice =
        static_cast<uint32_t>(world->step_scratch_size > 0 ? world->step_scratch_size : 0) / PHYS_STEP_CONTEXTS;
    for (int32_t i = 0; i < PHYS_STEP_CONTEXTS; i++)
    {
        phys_solver_context *context = &world->solver_contexts[i];
        context->islands = nullptr;
        context->body_count = 0;
        // Each context gets its own slice, so the contexts do not share scratch memory. Without
        // scratch the arena is zeroed, which leaves no pointer from an earlier step in it.
        if (world->step_scratch)
            phys_arena_set(&context->scratch, static_cast<uint8_t *>(world->step_scratch) + i * slice, slice);
        else
            std::memset(&context->scratch, 0, sizeof(context->scratch));
    }
    int32_t largest = 0;
    phys_world_build_islands(world, world->solver_contexts, &largest, h);
    phys_profile_end(PHYS_PROFILE_ISLANDS);

    phys_profile_begin(PHYS_PROFILE_SOLVE);
    phys_solver_groups groups = {PHYS_STEP_CONTEXTS, world->solver_contexts};
    // The jobs receive the advanced stamp while the world still holds the old one; the stored
    // stamp moves on by the same amount after the call.
    phys_run_solver_jobs(&groups, world, world->solver_stamp + largest);
    world->solver_stamp += largest;
    phys_profile_end(PHYS_PROFILE_SOLVE);

    // A body no solver job reached (no step scratch to deal the islands with)
    // keeps its pose: prediction exchanged its position with its sweep start.
    Phys_ForEach<phys_dynamic_body>(&world->bodies, [](phys_body *body) {
        // Only bodies still marked are swapped back. Doing this to a solved body would put it back
        // at its sweep start.
        if (!(body->flags & PHYS_BODY_UNSOLVED))
            return;
        float position[3];
        Math_CopyVec3(body->position, position);
        Math_CopyVec3(body->sweep_start, body->position);
        Math_CopyVec3(position, body->sweep_start);
        body->flags &= ~PHYS_BODY_UNSOLVED;
    });
    Phys_ForEach<phys_framed_body>(&world->framed_bodies, [](phys_body *body) { body->flags &= ~PHYS_BODY_UNSOLVED; });
    phys_profile_begin(PHYS_PROFILE_COMMIT);
    // In the last substep a body with a frame takes the frame's pose itself, so rounding gathered
    // over the substeps does not remain in it. In earlier substeps, or without a frame, it takes
    // the predicted pose.
    Phys_ForEach<phys_framed_body>(&world->framed_bodies, [last](phys_body *body) {
        if (last && body->frame)
        {
            std::memcpy(body->axes, body->frame->axes, sizeof(body->axes));
            Math_CopyVec3(body->frame->position, body->position);
        }
        else
        {
            std::memcpy(body->axes, body->predicted_axes, sizeof(body->axes));
            Math_CopyVec3(body->predicted_position, body->position);
        }
    });
    // The two arenas trade places, and the one that becomes current is rewound. What was written
    // to buffer A in one substep stays readable as contacts_previous during the next, while B is
    // filled, and is overwritten in the one after that.
    phys_arena swap = world->contacts;
    world->contacts = world->contacts_previous;
    world->contacts_previous = swap;
    world->contacts.cursor = world->contacts.start;
    phys_profile_end(PHYS_PROFILE_COMMIT);
}

void phys_world_simulate(phys_world *world, float seconds)
{
    // The test below is negated so that NaN returns too, along with zero and negative time.
    float T = seconds;
    // No time, nothing to advance (the impulses would turn into endless forces).
    if (!(T > 0.0f))
        return;
    // The cast rounds down, so h can come out too long and one more substep is added. With T 0.05
    // and a limit of 0.02, n is 2 and h 0.025; that exceeds the limit, so n becomes 3 and h about
    // 0.0167.
    int32_t n = static_cast<int32_t>(T / world->max_substep_time);
    if (n < 1)
        n = 1;
    float h = T / static_cast<float>(n);
    if (h > world->max_substep_time)
    {
        n++;
        h = T / static_cast<float>(n);
    }
    float inverse = 1.0f / T;
    // Force and torque hold impulses on entry. Dividing by the whole T, not by h, spreads them
    // over the substeps: an impulse of 10 with T 0.05 becomes a force of 200, which adds up to 10
    // again over the full time.
    Phys_ForEach<phys_dynamic_body>(&world->bodies, [inverse](phys_body *body) {
        Math_ScaleVec3(body->force, inverse, body->force);
        Math_ScaleVec3(body->torque, inverse, body->torque);
    });
    // The velocity that carries the body from its present pose to its frame is found once for the
    // whole T, before the constraints' pre-step and the substeps. A body without a frame keeps the
    // velocity it has.
    Phys_ForEach<phys_framed_body>(&world->framed_bodies, [T](phys_body *body) {
        if (!body->frame)
            return;
        phys_frame current;
        std::memcpy(current.axes, body->axes, sizeof(current.axes));
        Math_CopyVec3(body->position, current.position);
        phys_frame_velocity(&current, body->frame, T, body->velocity, body->angular_velocity);
    });
    phys_constraint_pre_step(world, T);
    // Counting from 1 makes i == n true in the final substep alone, where framed bodies land on
    // their frames.
    for (int32_t i = 1; i <= n; i++)
        phys_world_substep(world, h, i == n);
    // Cleared only after the last substep, since each one needs the forces. Left in place, they
    // would be applied again by the next call.
    Phys_ForEach<phys_dynamic_body>(&world->bodies, [](phys_body *body) {
        std::memset(body->force, 0, sizeof(body->force));
        std::memset(body->torque, 0, sizeof(body->torque));
    });
    phys_constraint_post_step(world, T);
}

void phys_world_step(float seconds)
{
    if (phys_world_singleton)
        phys_world_simulate(phys_world_singleton, seconds);
}
