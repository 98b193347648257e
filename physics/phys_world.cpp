// The physics world: its layout rows, its placement in the memory block, its
// construction and teardown, the settings and the pool counts.
#include "physics/phys_local.h"

#include <cstring>

phys_world *phys_world_singleton = nullptr;

namespace
{
void Phys_AddRow(phys_memory_layout *layout, uint32_t size, uint32_t alignment, uint32_t count, uint8_t pooled)
{
    // A row that finds the table full is dropped without a report and is then missing from the
    // computed size. The world alone adds 15 rows.
    if (layout->row_count >= PHYS_LAYOUT_MAX_ROWS)
        return;
    layout->rows[layout->row_count++] = phys_layout_row{size, alignment, count, pooled};
}

// A negative count becomes 0. Converted directly, -1 would turn into 4294967295 records.
uint32_t Phys_Count(int32_t count) { return count > 0 ? static_cast<uint32_t>(count) : 0; }

// A pool starts without records and only remembers the block they are to come from.
void Phys_PoolInit(phys_pool *pool, phys_memory_block *block)
{
    pool->free = nullptr;
    pool->live = nullptr;
    pool->count = 0;
    pool->block = block;
}

// Every pool of the world in one list, for construction and teardown.
phys_pool *Phys_Pool(phys_world *world, int index)
{
    // A new pool has to be added here and counted in PHYS_POOL_COUNT, or construction and teardown
    // will pass it by. The index is not checked.
    phys_pool *pools[] = {&world->framed_bodies,     &world->bodies,        &world->body_pairs,   &world->points,
                          &world->hinge_constraints, &world->attach_points, &world->hinge_joints, &world->vehicle_a,
                          &world->vehicle_b,         &world->vehicle_c,     &world->actuators,    &world->spares};
    return pools[index];
}
constexpr int PHYS_POOL_COUNT = 12;
}  // namespace

void phys_layout_size(const phys_memory_layout *layout, uint32_t *size, uint32_t *alignment)
{
    uint32_t total = 0;
    uint32_t largest = 0;
    for (int32_t i = 0; i < layout->row_count; i++)
    {
        const phys_layout_row &row = layout->rows[i];
        // Rounds up to the next multiple, which works for powers of two only. From a total of 10,
        // a row of three 20-byte records aligned to 16 starts at 16 and ends at 76.
        if (row.alignment > 1)
            total = (total + row.alignment - 1) & ~(row.alignment - 1);
        total += row.size * row.count;
        // The block takes the strictest alignment of its rows, so that offsets aligned within it
        // are aligned addresses as well.
        if (row.alignment > largest)
            largest = row.alignment;
    }
    *size = total;
    *alignment = largest;
}

bool phys_memory_block_init(phys_memory_block *block, const phys_memory_layout *layout)
{
    phys_layout_size(layout, &block->size, &block->alignment);
    block->base = tl_alloc(static_cast<int32_t>(block->size), static_cast<int32_t>(block->alignment), 0);
    // The arena is zeroed on failure so that it holds no stale pointers.
    if (!block->base)
    {
        std::memset(&block->arena, 0, sizeof(block->arena));
        return false;
    }
    phys_arena_set(&block->arena, static_cast<uint8_t *>(block->base), block->size);
    return true;
}

// Hands out memory by moving a shared cursor forward without a lock, so several threads may carve
// at once. Nothing here gives a single piece back.
void *phys_memory_block_carve(phys_memory_block *block, uint32_t size, uint32_t alignment)
{
    uint8_t *read = __atomic_load_n(&block->arena.cursor, __ATOMIC_ACQUIRE);
    for (;;)
    {
        uint8_t *start = phys_align_up(read, alignment);
        // Compares the size with the room left instead of forming start + size first, which could
        // run past the end of the block. On failure the cursor has not moved.
        if (!start || start > block->arena.end || static_cast<uint32_t>(block->arena.end - start) < size)
            return nullptr;
        // If another thread moved the cursor, the exchange fails and loads its new value into
        // read, and the loop aligns again from there. Two threads that both read offset 100 and
        // want 32 bytes end up with 100 and 132.
        if (__atomic_compare_exchange_n(&block->arena.cursor, &read, start + size, false, __ATOMIC_ACQ_REL,
                                        __ATOMIC_ACQUIRE))
            return start;
    }
}

// All counts become zero, so a caller only sets the kinds of record it needs.
void phys_world_params_init(phys_world_params *params) { std::memset(params, 0, sizeof(*params)); }

void phys_world_add_layout(const phys_world_params *params, phys_memory_layout *layout)
{
    // These sizes and alignments have to agree with what phys_world_place carves: the world record
    // at 16, then the contact buffers at 1.
    Phys_AddRow(layout, sizeof(phys_world), 16, 1, 0);
    Phys_AddRow(layout, sizeof(phys_framed_body), 16, Phys_Count(params->max_framed_bodies), 1);
    Phys_AddRow(layout, sizeof(phys_dynamic_body), 16, Phys_Count(params->max_bodies), 1);
    Phys_AddRow(layout, sizeof(phys_body_pair), 4, Phys_Count(params->max_body_pairs), 1);
    // Contact memory appears twice because each substep ends by swapping two buffers, both of the
    // full size.
    Phys_AddRow(layout, Phys_Count(params->contact_memory), 1, 1, 0);
    Phys_AddRow(layout, Phys_Count(params->contact_memory), 1, 1, 0);
    Phys_AddRow(layout, sizeof(phys_point_constraint), 16, Phys_Count(params->max_points), 1);
    Phys_AddRow(layout, sizeof(phys_hinge_constraint), 16, Phys_Count(params->max_hinge_constraints), 1);
    Phys_AddRow(layout, sizeof(phys_attach_constraint), 16, Phys_Count(params->max_attach_points), 1);
    Phys_AddRow(layout, sizeof(phys_hinge_joint), 16, Phys_Count(params->max_hinge_joints), 1);
    Phys_AddRow(layout, sizeof(phys_ray), 16, Phys_Count(params->max_vehicle_a), 1);
    Phys_AddRow(layout, sizeof(phys_upright_constraint), 4, Phys_Count(params->max_vehicle_b), 1);
    Phys_AddRow(layout, sizeof(phys_follow_constraint), 16, Phys_Count(params->max_vehicle_c), 1);
    Phys_AddRow(layout, sizeof(phys_actuator_constraint), 16, Phys_Count(params->max_actuators), 1);
    Phys_AddRow(layout, sizeof(phys_spare_constraint), 16, Phys_Count(params->max_spare), 1);
}

void phys_world_construct(phys_world *world)
{
    // Wipes the whole record, pools included, so the pools can only be set up after this call.
    std::memset(world, 0, sizeof(*world));
    world->max_substep_time = PHYS_WORLD_MAX_SUBSTEP;
    world->velocity_iterations = PHYS_WORLD_VELOCITY_ITERATIONS;
    world->position_iterations = PHYS_WORLD_POSITION_ITERATIONS;
    phys_fixed_body_init(&world->fixed_body);
}

phys_world *phys_world_place(const phys_world_params *params, phys_memory_block *block)
{
    // Taken from the block, not allocated separately, so the world lives no longer than the block
    // does.
    void *record = phys_memory_block_carve(block, sizeof(phys_world), 16);
    if (!record)
        return nullptr;
    phys_world *world = static_cast<phys_world *>(record);
    phys_world_construct(world);
    for (int i = 0; i < PHYS_POOL_COUNT; i++)
        Phys_PoolInit(Phys_Pool(world, i), block);
    uint32_t contactSize = Phys_Count(params->contact_memory);
    phys_arena *contacts[2] = {&world->contacts, &world->contacts_previous};
    for (phys_arena *arena : contacts)
    {
        // A buffer that does not fit leaves a zeroed arena, and the world is still returned.
        // Success of this function therefore does not show that contact memory is present.
        uint8_t *start = static_cast<uint8_t *>(phys_memory_block_carve(block, contactSize, 1));
        if (start)
            phys_arena_set(arena, start, contactSize);
        else
            std::memset(arena, 0, sizeof(*arena));
    }
    return world;
}

bool phys_world_create(const phys_world_params *params, phys_memory_block *block)
{
    // The block must have been initialised before, with a layout that includes the world's rows.
    phys_world *world = phys_world_place(params, block);
    if (!world)
        return false;
    // The pointer is set only once the world is fully built; when placing fails it keeps its
    // former value.
    phys_world_singleton = world;
    phys_solver_module_link();
    return true;
}

void phys_world_teardown(phys_world *world)
{
    // Pairs leave the tree first; the tree is then empty.
    world->pair_tree = nullptr;
    // The type argument must match the records of the pool, as the pool itself does not carry it:
    // vehicle_a holds phys_ray, vehicle_b phys_upright_constraint and vehicle_c
    // phys_follow_constraint. Pairs are cleared before the bodies.
    phys_pool_clear<phys_body_pair>(&world->body_pairs);
    phys_pool_clear<phys_framed_body>(&world->framed_bodies);
    phys_pool_clear<phys_dynamic_body>(&world->bodies);
    phys_pool_clear<phys_point_constraint>(&world->points);
    phys_pool_clear<phys_hinge_constraint>(&world->hinge_constraints);
    phys_pool_clear<phys_attach_constraint>(&world->attach_points);
    phys_pool_clear<phys_hinge_joint>(&world->hinge_joints);
    phys_pool_clear<phys_ray>(&world->vehicle_a);
    phys_pool_clear<phys_upright_constraint>(&world->vehicle_b);
    phys_pool_clear<phys_follow_constraint>(&world->vehicle_c);
    phys_pool_clear<phys_actuator_constraint>(&world->actuators);
    phys_pool_clear<phys_spare_constraint>(&world->spares);
    // The pools let go of the block only after they are cleared. The block's memory is not
    // released here; that is left to whoever holds it.
    for (int i = 0; i < PHYS_POOL_COUNT; i++)
        Phys_Pool(world, i)->block = nullptr;
}

void phys_world_destroy()
{
    // A second call, or one without a world, does nothing.
    if (!phys_world_singleton)
        return;
    phys_world_teardown(phys_world_singleton);
    phys_world_singleton = nullptr;
}

// This and the accessors below read the singleton without testing it, so they may only be called
// between create and destroy.
phys_body *phys_world_fixed_body() { return &phys_world_singleton->fixed_body; }

// phys_world_simulate divides by this value, so it must be above zero. A smaller limit means more
// substeps for the same time.
void phys_world_set_max_substep(float seconds) { phys_world_singleton->max_substep_time = seconds; }

float phys_world_get_max_substep() { return phys_world_singleton->max_substep_time; }

void phys_world_set_velocity_iterations(int32_t n) { phys_world_singleton->velocity_iterations = n; }

// Writes through out and returns the same pointer, so out must not be null.
int32_t *phys_world_get_velocity_iterations(int32_t *out)
{
    *out = phys_world_singleton->velocity_iterations;
    return out;
}

void phys_world_set_position_iterations(int32_t n) { phys_world_singleton->position_iterations = n; }

int32_t *phys_world_get_position_iterations(int32_t *out)
{
    *out = phys_world_singleton->position_iterations;
    return out;
}

// Called once in each substep, after prediction and before pairs without contact points are freed.
// Null switches it off.
void phys_world_set_collision_callback(void (*callback)()) { phys_world_singleton->collision_callback = callback; }

// The world only borrows this memory, so it must stay valid until it is replaced or cleared. The
// size is in bytes; the step uses it first to sort the pairs and then splits it among the solver
// contexts.
void phys_world_set_step_scratch(void *scratch, int32_t size)
{
    phys_world_singleton->step_scratch = scratch;
    phys_world_singleton->step_scratch_size = size;
}

void phys_world_clear_step_scratch()
{
    // Without scratch the pairs stay unsorted and the solver contexts get empty arenas; dynamic
    // bodies that are not solved are put back to where they were before prediction.
    phys_world_singleton->step_scratch = nullptr;
    phys_world_singleton->step_scratch_size = 0;
}

// The address stays the same, but each substep exchanges the contents with the previous arena.
// Memory taken from it lasts through the following substep and is then reused.
phys_arena *phys_world_contact_arena() { return &phys_world_singleton->contacts; }

int32_t phys_world_body_count() { return phys_world_singleton->bodies.count; }
int32_t phys_world_framed_body_count() { return phys_world_singleton->framed_bodies.count; }
int32_t phys_world_point_count() { return phys_world_singleton->points.count; }
int32_t phys_world_hinge_constraint_count() { return phys_world_singleton->hinge_constraints.count; }
int32_t phys_world_attach_point_count() { return phys_world_singleton->attach_points.count; }
int32_t phys_world_hinge_joint_count() { return phys_world_singleton->hinge_joints.count; }
int32_t phys_world_vehicle_a_count() { return phys_world_singleton->vehicle_a.count; }
int32_t phys_world_actuator_count() { return phys_world_singleton->actuators.count; }
int32_t phys_world_spare_count() { return phys_world_singleton->spares.count; }
// Can fall during a step, as each substep frees the pairs that have no contact points left.
int32_t phys_world_body_pair_count() { return phys_world_singleton->body_pairs.count; }
int32_t phys_world_vehicle_b_count() { return phys_world_singleton->vehicle_b.count; }
int32_t phys_world_vehicle_c_count() { return phys_world_singleton->vehicle_c.count; }
