// What the physics benchmarks build alike: the world's counts as the game's
// start-up sets them, the world in one block with its step scratch, and a
// free box body.
#pragma once

#include "bench/bench_util.h"
#include "physics/physics.h"

// The game's world counts, but for the number of bodies.
inline phys_world_params Bench_GameWorldParams(int maxBodies)
{
    phys_world_params params;
    phys_world_params_init(&params);
    params.max_bodies = maxBodies;
    params.max_framed_bodies = 20;
    params.contact_memory = 811008;
    params.max_body_pairs = 2304;
    return params;
}

// A box body of the given full size and mass at position, its axes the
// world's, its inertia the box's at that mass.
inline phys_body *Bench_AddBoxBody(const float size[3], float mass, const float position[3], const float velocity[3],
                                   const float spin[3])
{
    phys_body *body = phys_world_alloc_body();
    float inertia[3], volume;
    phys_box_mass_properties(size, inertia, &volume);
    for (float &moment : inertia)
        moment *= mass / volume;
    phys_frame pose = {};
    for (int k = 0; k < 3; k++)
    {
        pose.axes[k][k] = 1.0f;
        pose.position[k] = position[k];
    }
    phys_body_init(body, mass, inertia, &pose, velocity, spin, 3);
    return body;
}

// A world (and the broadphase, when it has counts) in one block laid out the
// way the game's start-up lays it out, with the game's step scratch, a
// largest substep of 1 s and 8 velocity iterations; taken down by Destroy or
// when it goes.
class BenchPhysicsWorld
{
public:
    static constexpr int32_t STEP_SCRATCH = 1924608;

    // False when the block or the world could not be made.
    bool Create(phys_world_params params, const bp_env_params *broadphase = nullptr)
    {
        phys_memory_layout layout = {};
        if (broadphase)
        {
            broadphase_ = *broadphase;
            bp_env_add_layout(&broadphase_, &layout);
        }
        params_ = params;
        phys_world_add_layout(&params_, &layout);
        if (!phys_memory_block_init(&block_, &layout))
            return false;
        if (broadphase)
        {
            if (!bp_env_create(&broadphase_, &block_))
                return false;
            withBroadphase_ = true;
        }
        if (!phys_world_create(&params_, &block_))
            return false;
        created_ = true;
        scratch_ = tl_alloc(STEP_SCRATCH, 16, 0);
        phys_world_set_max_substep(1.0f);
        phys_world_set_velocity_iterations(8);
        return true;
    }

    // CPU seconds of the steps, each of step seconds with the scratch lent
    // for it (and the broadphase's GJK cache purged after it).
    double Step(int steps, float step)
    {
        const double start = Bench_CpuSeconds();
        for (int i = 0; i < steps; i++)
        {
            phys_world_set_step_scratch(scratch_, STEP_SCRATCH);
            phys_world_step(step);
            phys_world_clear_step_scratch();
            if (withBroadphase_)
                bp_env_purge_gjk_cache();
        }
        return Bench_CpuSeconds() - start;
    }

    // Takes the world down (the broadphase first); the shapes and poses its
    // geometry points at must still be there.
    void Destroy()
    {
        if (withBroadphase_)
            bp_env_shutdown();
        if (created_)
            phys_world_destroy();
        if (scratch_)
            tl_free(scratch_);
        if (block_.base)
            tl_free(block_.base);
        withBroadphase_ = created_ = false;
        scratch_ = nullptr;
        block_ = {};
    }
    ~BenchPhysicsWorld() { Destroy(); }

private:
    phys_world_params params_ = {};
    bp_env_params broadphase_ = {};
    phys_memory_block block_ = {};
    void *scratch_ = nullptr;
    bool withBroadphase_ = false;
    bool created_ = false;
};
