// The solver's outer layer: one job per solver context on worker queue 19
// (inline when worker threads are off), and the solve of one island with its
// private copies of the framed bodies it touches and its own substeps.
#include "physics/phys_local.h"

#include "universal/com_worker.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

namespace
{
// The assertion pins the context's size, so adding or removing a field there stops the build until
// the number is updated here too.
constexpr int32_t PHYS_SOLVER_PAYLOAD_SIZE = sizeof(phys_solver_context);
static_assert(PHYS_SOLVER_PAYLOAD_SIZE == 116);

// Travels by value in the command's argument bytes. The context itself is not copied, so it has to
// stay alive and in place until the queue has drained.
struct phys_job_payload
{
    void *data;
    int32_t size;
};

// A job module: its first word is the job callback.
struct phys_job_module
{
    ZidePhysicsJob job;
    const char *name;
    ZidePhysicsCommand command;
};

void phys_constraint_solver_job(ZidePhysicsCommand *command);

phys_job_module phys_solverModule = {{phys_constraint_solver_job}, "phys_jq_constraint_solver_module", {}};

// A framed body's private copy for one island solve, a node of the copy tree.
struct phys_body_copy
{
    phys_body body;
    phys_body_copy *next_copy;
    phys_body *original;  // the tree key
    phys_body_copy *left;
    phys_body_copy *right;
    int32_t balance;
};

// One redirected slot: writing body back through slot reverses the change. Nodes are pushed at the
// head, so walking the list undoes the newest change first.
struct phys_body_slot_undo
{
    phys_body_slot_undo *next;
    phys_body **slot;
    phys_body *body;
};

// Starts zeroed for each island. The tree finds a copy by its original body, while the list
// threads the same nodes for plain iteration. All nodes live in the context's scratch arena and
// die when the next island resets it.
struct phys_island_copies
{
    phys_body_copy *tree;
    phys_body_copy *list;
    phys_body_slot_undo *undo;
};

int Phys_CompareCopy(const phys_body_copy *node, const phys_body *key)
{
    // Compared as integers because C++ leaves the relational order of pointers to unrelated
    // objects unspecified, and the tree needs one consistent order.
    uintptr_t a = reinterpret_cast<uintptr_t>(key);
    uintptr_t b = reinterpret_cast<uintptr_t>(node->original);
    return a < b ? -1 : (a > b ? 1 : 0);
}

// Islands of one context are solved one after another, which lets them share that context's
// scratch arena.
void phys_constraint_solver_job(ZidePhysicsCommand *command)
{
    phys_job_payload payload;
    std::memcpy(&payload, command->arguments, sizeof(payload));
    phys_solver_context *context = static_cast<phys_solver_context *>(payload.data);
    for (phys_body *island = context->islands; island; island = island->next_island)
        phys_solve_island(context, island);
}

bool Phys_IsFramed(const phys_body *body) { return body && (body->flags & PHYS_BODY_FRAMED); }

// Points a constraint's framed-body slot at the island's private copy.
void phys_solver_private_body(phys_solver_context *context, phys_island_copies *copies, phys_body **slot)
{
    phys_body *framed = *slot;
    // Constraints of this island that touch the same framed body find the same copy, so its motion
    // is shared between them instead of splitting into several versions.
    phys_body_copy *copy = phys_avl_find(copies->tree, framed, Phys_CompareCopy);
    if (!copy)
    {
        copy = static_cast<phys_body_copy *>(phys_arena_alloc(&context->scratch, sizeof(phys_body_copy), 16));
        if (!copy)
            return;
        copy->body = *framed;
        // The struct copy brought along the original's solver_body pointer, which does not belong
        // to this island's solve.
        copy->body.solver_body = nullptr;
        copy->body.flags |= PHYS_BODY_UNSOLVED;
        copy->original = framed;
        if (!phys_avl_insert(&copies->tree, copy, static_cast<const phys_body *>(framed), Phys_CompareCopy))
            return;
        copy->next_copy = copies->list;
        copies->list = copy;
    }
    // The original pointer is saved before the slot is overwritten; if no undo node can be had,
    // the slot is left alone, so a redirected slot can always be restored.
    phys_body_slot_undo *undo =
        static_cast<phys_body_slot_undo *>(phys_arena_alloc(&context->scratch, sizeof(phys_body_slot_undo), 4));
    if (!undo)
        return;
    *undo = phys_body_slot_undo{copies->undo, slot, framed};
    copies->undo = undo;
    *slot = &copy->body;
}

// Returns the addresses of the two body pointers, not their values, so the caller can redirect
// them in place. The kind must match the record: pairs have their own layout, and other kinds are
// read as phys_constraint.
void Phys_RecordSlots(int32_t kind, void *record, phys_body ***a, phys_body ***b)
{
    if (kind == PHYS_KIND_PAIR)
    {
        phys_body_pair *pair = static_cast<phys_body_pair *>(record);
        *a = &pair->body_a;
        *b = &pair->body_b;
        return;
    }
    phys_constraint *constraint = static_cast<phys_constraint *>(record);
    *a = &constraint->body_a;
    *b = &constraint->body_b;
}

void *Phys_IslandNext(int32_t kind, void *record)
{
    if (kind == PHYS_KIND_PAIR)
        return static_cast<phys_body_pair *>(record)->island_next;
    return static_cast<phys_constraint *>(record)->island_next;
}

// Advances a copy by one substep with its current velocities. Only the copy moves; nothing in the
// island solve writes this motion back to the original.
void Phys_MoveCopy(phys_body *copy, float h)
{
    Math_MultiplyAddVec3(copy->position, h, copy->velocity, copy->position);
    float speed = Math_LengthVec3(copy->angular_velocity);
    // Leaving here also keeps the division by speed below away from zero.
    if (speed < PHYS_MIN_ANGULAR_SPEED)
        return;
    float axis[3];
    Math_ScaleVec3(copy->angular_velocity, 1.0f / speed, axis);
    float angle = h * speed;
    // The angle is capped at 1000 radians. At h = 0.01 and speed 2 it is 0.02 and passes
    // unchanged; a NaN angle fails the comparison and becomes 1000 as well.
    phys_rotate_axes(copy->axes, axis, angle < 1000.0f ? angle : 1000.0f, copy->axes);
}

// An asleep island resting on contacts alone stays asleep, unmoved, until
// one of its bodies is woken: by a body that is awake joining the island, by
// an impulse or a velocity the game gives it, or by losing the contacts it
// rested on.  An island with joints, ropes or wheels is solved as before.
bool Phys_IslandStaysAsleep(const phys_body *island)
{
    for (const phys_body *body = island; body; body = body->island_next)
    {
        if (!(body->flags & PHYS_BODY_ASLEEP) || (body->flags & PHYS_BODY_NO_SLEEP))
            return false;
        if (!phys_body_rests_on_contacts_alone(body))
            return false;
        float push = Math_LengthSquaredVec3(body->force) + Math_LengthSquaredVec3(body->torque);
        // Sums of squared lengths, so PHYS_WAKE_MOTION is a limit on squared speed and no square
        // root is needed.
        float motion = Math_LengthSquaredVec3(body->velocity) + Math_LengthSquaredVec3(body->angular_velocity);
        // Written as negated comparisons so that a NaN in either sum counts as awake. Any nonzero
        // force or torque wakes the island, while small velocities are tolerated.
        if (!(push == 0.0f) || !(motion <= PHYS_WAKE_MOTION))
            return false;
    }
    return true;
}

void Phys_SwapSweep(phys_body *body)
{
    float position[3];
    Math_CopyVec3(body->position, position);
    Math_CopyVec3(body->sweep_start, body->position);
    Math_CopyVec3(position, body->sweep_start);
}
}  // namespace

// Appends a zero-delta record for the body to the context's list, where solver_bodies[0] is the
// head and [1] the tail. When the arena is exhausted, the body's solver_body becomes null, nothing
// is linked and null is returned.
phys_solver_body *phys_solver_add_body(phys_solver_context *context, phys_body *body)
{
    phys_solver_body *record =
        static_cast<phys_solver_body *>(phys_arena_alloc(&context->scratch, sizeof(phys_solver_body), 16));
    body->solver_body = record;
    if (!record)
        return nullptr;
    // Builds the world-space inverse inertia as a sum over the body's three axes, each axis's
    // outer product with itself scaled by that axis's inverse inertia. With axes equal to the unit
    // vectors it reduces to a diagonal matrix of the three values.
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 3; c++)
            record->inverse_inertia[r][c] = body->inverse_inertia[0] * body->axes[0][r] * body->axes[0][c] +
                                            body->inverse_inertia[1] * body->axes[1][r] * body->axes[1][c] +
                                            body->inverse_inertia[2] * body->axes[2][r] * body->axes[2][c];
    std::memset(record->delta_velocity, 0, sizeof(record->delta_velocity));
    std::memset(record->delta_angular, 0, sizeof(record->delta_angular));
    record->inverse_mass = body->inverse_mass;
    record->body = body;
    record->next = nullptr;
    if (context->solver_bodies[1])
        context->solver_bodies[1]->next = record;
    else
        context->solver_bodies[0] = record;
    context->solver_bodies[1] = record;
    return record;
}

void phys_solver_module_link()
{
    std::memset(&phys_solverModule.command, 0, sizeof(phys_solverModule.command));
    phys_solverModule.command.job = &phys_solverModule.job;
}

void phys_run_solver_jobs(const phys_solver_groups *groups, phys_world *world, int32_t stamp_next)
{
    ZidePhysicsCommand *command = &phys_solverModule.command;
    command->job = &phys_solverModule.job;
    for (int32_t i = 0; i < groups->count; i++)
    {
        phys_solver_context *context = &groups->contexts[i];
        if (!context->islands)
            continue;
        // Stamps and iteration counts are copied into the context before the push, so the job gets
        // them from there and needs no access to the world.
        context->stamp_base = world->solver_stamp;
        context->stamp_next = stamp_next;
        context->velocity_iterations = world->velocity_iterations;
        context->position_iterations = world->position_iterations;
        phys_job_payload payload = {context, PHYS_SOLVER_PAYLOAD_SIZE};
        std::memcpy(command->arguments, &payload, sizeof(payload));
        WorkerCmd_PushPhysics(command);
    }
    // Blocks until the queued solves are done, so callers can read the results on return.
    WorkerCmd_WaitPhysicsQueue();
}

void phys_solve_island(phys_solver_context *context, phys_body *island)
{
    // Drops everything the previous island left in the arena, including its body copies and undo
    // nodes.
    context->scratch.cursor = context->scratch.start;
    phys_island_copies copies = {};
    // Exchanges position and sweep_start before either path below: the solve starts from the old
    // sweep_start, and the position held on entry waits in sweep_start.
    for (phys_body *body = island; body; body = body->island_next)
        Phys_SwapSweep(body);
    if (Phys_IslandStaysAsleep(island))
    {
        for (phys_body *body = island; body; body = body->island_next)
        {
            body->flags &= ~PHYS_BODY_UNSOLVED;
            std::memset(body->velocity, 0, sizeof(body->velocity));
            std::memset(body->angular_velocity, 0, sizeof(body->angular_velocity));
            body->motion = 0.0f;
            // Both points of the sweep become the same, so the body has no displacement left over.
            // The leftover velocities under the wake limit were zeroed for the same reason.
            Math_CopyVec3(body->position, body->sweep_start);
        }
        for (void *record = island->island_lists[PHYS_KIND_PAIR]; record;
             record = Phys_IslandNext(PHYS_KIND_PAIR, record))
        {
            phys_body_pair *pair = static_cast<phys_body_pair *>(record);
            // The same handover of manifolds that ends a full solve, so a sleeping island's
            // contacts are still there as the previous set.
            pair->manifolds_previous = pair->manifolds;
            pair->manifolds = nullptr;
        }
        return;
    }

    for (int32_t kind = 0; kind < PHYS_ISLAND_LIST_COUNT; kind++)
    {
        for (void *record = island->island_lists[kind]; record; record = Phys_IslandNext(kind, record))
        {
            phys_body **a, **b;
            Phys_RecordSlots(kind, record, &a, &b);
            // At most one side of a record is redirected, with body_a tested first. This comes
            // before the presolve so that it already works on the copy.
            if (Phys_IsFramed(*a))
                phys_solver_private_body(context, &copies, a);
            else if (Phys_IsFramed(*b))
                phys_solver_private_body(context, &copies, b);
            phys_constraint_presolve(kind, record, context);
        }
    }

    for (phys_body *body = island; body; body = body->island_next)
        body->flags &= ~PHYS_BODY_UNSOLVED;
    for (phys_body_copy *copy = copies.list; copy; copy = copy->next_copy)
        copy->body.flags &= ~PHYS_BODY_UNSOLVED;
    // Everything allocated so far, copies and undo nodes included, lies below the mark and
    // survives the rewind at each substep.
    context->scratch.mark = context->scratch.cursor;

    int32_t n = island->island_substeps > 0 ? island->island_substeps : 1;
    // The iteration budget is divided among the substeps, with at least one round each: 10
    // iterations over 4 substeps give 2 rounds, and 3 over 4 give 0, raised to 1.
    context->velocity_rounds = context->velocity_iterations / n > 1 ? context->velocity_iterations / n : 1;
    context->position_rounds = context->position_iterations / n > 1 ? context->position_iterations / n : 1;
    context->velocity_tolerance = PHYS_VELOCITY_TOLERANCE;
    context->position_tolerance = PHYS_POSITION_TOLERANCE;
    context->substep_time = island->island_time / static_cast<float>(n);
    float h = context->substep_time;

    for (int32_t i = 0; i < n; i++)
    {
        // Solver bodies are rebuilt each substep in the same memory. The list ends and rows must
        // be cleared with the rewind, or they would carry over state from the substep before.
        context->scratch.cursor = context->scratch.mark;
        context->solver_bodies[0] = context->solver_bodies[1] = nullptr;
        std::memset(context->rows, 0, sizeof(context->rows));
        for (phys_body *body = island; body; body = body->island_next)
            phys_solver_add_body(context, body);
        for (int32_t kind = 0; kind < PHYS_ISLAND_LIST_COUNT; kind++)
        {
            for (void *record = island->island_lists[kind]; record; record = Phys_IslandNext(kind, record))
                phys_constraint_emit_rows(kind, record, context, h);
        }
        context->stamp_current = context->stamp_base + i;
        // Each substep stores under the stamp that the next one reads as current. With base 100
        // and n = 3, current runs 100, 101, 102 and store runs 101, 102, stamp_next.
        context->stamp_store = i == n - 1 ? context->stamp_next : context->stamp_base + i + 1;
        phys_solver_substep(context);
        for (phys_body_copy *copy = copies.list; copy; copy = copy->next_copy)
            Phys_MoveCopy(&copy->body, h);
        for (int32_t kind : {PHYS_KIND_ATTACH, PHYS_KIND_ACTUATOR})
        {
            for (void *record = island->island_lists[kind]; record; record = Phys_IslandNext(kind, record))
                phys_constraint_after_substep(kind, record, h);
        }
    }

    // Restores the shared bodies before the finishing passes below, and before the arena holding
    // the copies is reused.
    for (phys_body_slot_undo *undo = copies.undo; undo; undo = undo->next)
        *undo->slot = undo->body;

    // These kinds are finished once with the whole island time, unlike the per-substep pass above,
    // which gets h.
    for (int32_t kind : {PHYS_KIND_POINT, PHYS_KIND_RAY, PHYS_KIND_SPARE})
    {
        for (void *record = island->island_lists[kind]; record; record = Phys_IslandNext(kind, record))
            phys_constraint_finish(kind, record, island->island_time);
    }
    for (void *record = island->island_lists[PHYS_KIND_PAIR]; record; record = Phys_IslandNext(PHYS_KIND_PAIR, record))
    {
        phys_body_pair *pair = static_cast<phys_body_pair *>(record);
        if (pair->body_a && pair->body_b && (pair->body_b->flags & PHYS_BODY_FIXED))
        {
            for (phys_contact_manifold *manifold = pair->manifolds; manifold; manifold = manifold->next)
            {
                // Keeps the smallest fraction found: starting from 1, manifolds closing at 0.6 and
                // 0.3 leave 0.3. It has to run before the manifold list is handed over below.
                if (manifold->closing_fraction < pair->body_a->sweep_fraction)
                    pair->body_a->sweep_fraction = manifold->closing_fraction;
            }
        }
        pair->manifolds_previous = pair->manifolds;
        pair->manifolds = nullptr;
    }
    // Moves sweep_start along sweep_delta by the fraction just limited, so a fraction of 0.25
    // covers a quarter of the delta.
    for (phys_body *body = island; body; body = body->island_next)
        Math_MultiplyAddVec3(body->sweep_start, body->sweep_fraction, body->sweep_delta, body->sweep_start);
}
