// Physics-step benchmark: 1,000 free boxes (no contacts) stepped 60 times by
// 0.05 s in a world made the way the game's start-up makes it, beside the
// same scene stepped by Bullet 3 in a peer program of its own; prints the
// medians of both and their ratio, measured in the same run.
//
// The peer needs the Debian package libbullet-dev; without it this benchmark
// reports only its own figure.
#include "bench/bench_util.h"
#include "bench/physics_scene.h"
#include "physics/physics.h"

#include <cstdio>
#include <vector>

namespace
{
constexpr int RUNS = 7;
constexpr int32_t STEP_SCRATCH = 1924608;

bool Bench_RunPeer(double *seconds, double *height)
{
#ifdef BULLET_PEER_PATH
    FILE *pipe = popen(BULLET_PEER_PATH " 7", "r");
    if (!pipe)
        return false;
    char line[256] = {};
    const bool read = std::fgets(line, sizeof(line), pipe) != nullptr;
    pclose(pipe);
    return read && std::sscanf(line, "bullet %lf %lf", seconds, height) == 2;
#else
    *seconds = 0.0;
    *height = 0.0;
    return false;
#endif
}

phys_world_params Bench_Params()
{
    phys_world_params params;
    phys_world_params_init(&params);
    params.max_bodies = PHYSICS_SCENE_BODIES;
    params.max_framed_bodies = 20;
    params.contact_memory = 811008;
    params.max_body_pairs = 2304;
    return params;
}

double Bench_RunOnce(double *height)
{
    phys_world_params params = Bench_Params();
    phys_memory_layout layout = {};
    phys_world_add_layout(&params, &layout);
    phys_memory_block block = {};
    if (!phys_memory_block_init(&block, &layout) || !phys_world_create(&params, &block))
        return -1.0;
    void *scratch = tl_alloc(STEP_SCRATCH, 16, 0);
    phys_world_set_max_substep(1.0f);
    phys_world_set_velocity_iterations(8);
    std::vector<phys_body *> bodies;
    for (int i = 0; i < PHYSICS_SCENE_BODIES; i++)
    {
        PhysicsSceneBody scene = PhysicsScene_Body(i);
        phys_body *body = phys_world_alloc_body();
        float inertia[3], volume;
        phys_box_mass_properties(PHYSICS_SCENE_BOX, inertia, &volume);
        for (float &moment : inertia)
            moment *= scene.mass / volume;
        phys_frame pose = {};
        for (int k = 0; k < 3; k++)
        {
            pose.axes[k][k] = 1.0f;
            pose.position[k] = scene.position[k];
        }
        phys_body_init(body, scene.mass, inertia, &pose, scene.velocity, scene.spin, 3);
        body->flags |= PHYS_BODY_NO_SLEEP;
        bodies.push_back(body);
    }
    double start = Bench_CpuSeconds();
    for (int step = 0; step < PHYSICS_SCENE_STEPS; step++)
    {
        phys_world_set_step_scratch(scratch, STEP_SCRATCH);
        phys_world_step(PHYSICS_SCENE_STEP);
        phys_world_clear_step_scratch();
    }
    double seconds = Bench_CpuSeconds() - start;
    double sum = 0.0;
    for (phys_body *body : bodies)
        sum += body->position[1];
    *height = sum / PHYSICS_SCENE_BODIES;
    phys_world_destroy();
    tl_free(scratch);
    tl_free(block.base);
    return seconds;
}
}  // namespace

int main()
{
    Bench_StayOnThisCpu();
    std::vector<double> times;
    double height = 0.0;
    for (int run = 0; run < RUNS; run++)
        times.push_back(Bench_RunOnce(&height));
    const double ours = Bench_Median(times);
    std::printf("physics step: %d free bodies, %d steps of %.2f s: median %.3f ms (mean height %.3f)\n",
                PHYSICS_SCENE_BODIES, PHYSICS_SCENE_STEPS, PHYSICS_SCENE_STEP, ours * 1000.0, height);
    double peer = 0.0, peerHeight = 0.0;
    if (Bench_RunPeer(&peer, &peerHeight))
        std::printf("bullet: median %.3f ms (mean height %.3f); ratio ironmarch / bullet %.2f\n", peer * 1000.0,
                    peerHeight, ours / peer);
    else
        std::printf("bullet peer not available\n");
    return 0;
}
