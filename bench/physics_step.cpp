// Physics-step benchmark: 1,000 free boxes (no contacts) stepped 60 times by
// 0.05 s in a world made the way the game's start-up makes it, beside the
// same scene stepped by Bullet 3 in a peer program of its own; prints the
// medians of both and their ratio, measured in the same run.
//
// The peer needs the Debian package libbullet-dev; without it this benchmark
// reports only its own figure.
#include "bench/bench_peer.h"
#include "bench/bench_util.h"
#include "bench/physics_bench.h"
#include "bench/physics_scene.h"

#include <cstdio>
#include <vector>

namespace
{
constexpr int RUNS = 7;

bool Bench_RunPeer(double *seconds, double *height)
{
    char line[256] = {};
    return BenchPeer_RunOnce(BENCH_BULLET_PEER, "7", line, sizeof(line)) &&
           std::sscanf(line, "bullet %lf %lf", seconds, height) == 2;
}

double Bench_RunOnce(double *height)
{
    BenchPhysicsWorld world;
    if (!world.Create(Bench_GameWorldParams(PHYSICS_SCENE_BODIES)))
        return -1.0;
    std::vector<phys_body *> bodies;
    for (int i = 0; i < PHYSICS_SCENE_BODIES; i++)
    {
        PhysicsSceneBody scene = PhysicsScene_Body(i);
        phys_body *body = Bench_AddBoxBody(PHYSICS_SCENE_BOX, scene.mass, scene.position, scene.velocity, scene.spin);
        body->flags |= PHYS_BODY_NO_SLEEP;
        bodies.push_back(body);
    }
    const double seconds = world.Step(PHYSICS_SCENE_STEPS, PHYSICS_SCENE_STEP);
    double sum = 0.0;
    for (phys_body *body : bodies)
        sum += body->position[1];
    *height = sum / PHYSICS_SCENE_BODIES;
    world.Destroy();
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
