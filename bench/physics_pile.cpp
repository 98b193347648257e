// Physics-pile benchmark: 500 boxes falling into a pile on the ground, 60
// steps of 0.05 s through the whole step (collision pass with sweep-and-prune,
// GJK and manifolds, islands, contact rows and the solver), in a world and
// broadphase made the way the game's start-up makes them; beside it the same
// scene stepped by Bullet 3 in a peer program of its own.  Prints the medians
// of both, per step, and their ratio, measured in the same run: the two sides
// take turns, one run each, so that a change in the machine's load weighs on
// both alike, and each measures CPU time after one unmeasured warm-up run.
//
// The peer needs the Debian package libbullet-dev; without it this benchmark
// reports only its own figure.
#include "bench/bench_peer.h"
#include "bench/bench_util.h"
#include "bench/physics_bench.h"
#include "bench/physics_pile_scene.h"
#include "tests/support/phys_box_shape.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace
{
constexpr int RUNS = 9;

void Pile_Material(phys_contact_manifold *manifold, const bp_candidate_pair *pair)
{
    manifold->friction = PHYSICS_PILE_FRICTION;
    manifold->bounce = 0.0f;
    manifold->max_bounce_speed = 3400.0f;
    manifold->flags = 0x20;
    manifold->second_entry = pair->second;
}

void Pile_Collide() { bp_env_collide(phys_world_singleton->step_scratch, phys_world_singleton->step_scratch_size); }

bool Bench_RunPeer(double *seconds, double *height)
{
    char line[256] = {};
    return BenchPeer_RunOnce(BENCH_BULLET_PEER, "1", line, sizeof(line)) &&
           std::sscanf(line, "bullet %lf %lf", seconds, height) == 2;
}

double Bench_RunOnce(double *height, uint32_t *checksum)
{
    // The game's counts, but for the 500 bodies (the game keeps 468) and the
    // sweep-and-prune pairs: the game's 811,008 bytes of contact memory and
    // 2,304 body pairs hold the pile (at most about 2,100 body pairs at once).
    phys_world_params params = Bench_GameWorldParams(PHYSICS_PILE_BODIES);
    bp_env_params broadphase;
    bp_env_params_clear(&broadphase);
    broadphase.max_gjk_cache = 4096;
    broadphase.max_geoms = PHYSICS_PILE_BODIES + 1;
    broadphase.max_objects = 36;
    broadphase.max_links = 528;
    broadphase.max_sap_boxes = PHYSICS_PILE_BODIES + 1;
    // The pile overlaps up to about 2,550 boxes at once while the layers
    // land, and about 2,000 at rest: with the game's 2,048 pairs the ground
    // pairs kept out at the cap let some 28 boxes fall through the ground.
    broadphase.max_sap_pairs = 4 * 2048;
    BenchPhysicsWorld world;
    if (!world.Create(params, &broadphase))
        return -1.0;
    phys_world_set_collision_callback(Pile_Collide);
    bp_env_set_material_callback(Pile_Material);

    std::vector<PhysBoxShape> shapes;
    shapes.reserve(PHYSICS_PILE_BODIES + 1);
    phys_frame identity = {};
    for (int k = 0; k < 3; k++)
        identity.axes[k][k] = 1.0f;
    phys_frame groundPose = identity;
    groundPose.position[2] = -PHYSICS_PILE_GROUND_HALF[2];
    shapes.emplace_back(PHYSICS_PILE_GROUND_HALF[0], PHYSICS_PILE_GROUND_HALF[1], PHYSICS_PILE_GROUND_HALF[2], 1);
    bp_geom_inst *ground = bp_env_alloc_geom();
    ground->owner = phys_world_fixed_body();
    ground->pose = phys_body_pose(phys_world_fixed_body());
    ground->world = &groundPose;
    ground->local = &groundPose;
    ground->shape = &shapes.back();
    ground->shape_id = ground->shape->id;
    ground->material = BP_BODY_MATERIAL;
    ground->mask = BP_BODY_MASK;
    ground->shape->world_bounds(ground->world, ground->mins, ground->maxs);
    bp_sap_add_box(ground);

    std::vector<phys_body *> bodies;
    const float size[3] = {2 * PHYSICS_PILE_HALF, 2 * PHYSICS_PILE_HALF, 2 * PHYSICS_PILE_HALF};
    for (int i = 0; i < PHYSICS_PILE_BODIES; i++)
    {
        PhysicsPileBody scene = PhysicsPile_Body(i);
        const float zero[3] = {0.0f, 0.0f, 0.0f};
        phys_body *body = Bench_AddBoxBody(size, scene.mass, scene.position, zero, zero);
        body->gravity[1] = 0.0f;
        body->gravity[2] = PHYSICS_PILE_GRAVITY;
        shapes.emplace_back(PHYSICS_PILE_HALF, PHYSICS_PILE_HALF, PHYSICS_PILE_HALF, static_cast<uint32_t>(i + 2));
        bp_geom_inst *geom = bp_env_alloc_geom();
        geom->owner = body;
        geom->pose = phys_body_pose(body);
        geom->world = phys_body_pose(body);
        geom->local = &identity;
        geom->shape = &shapes.back();
        geom->shape_id = geom->shape->id;
        geom->material = BP_BODY_MATERIAL;
        geom->mask = BP_BODY_MASK;
        geom->shape->world_bounds(geom->world, geom->mins, geom->maxs);
        bp_sap_add_box(geom);
        bodies.push_back(body);
    }
    const double seconds = world.Step(PHYSICS_PILE_STEPS, PHYSICS_PILE_STEP);
    double sum = 0.0;
    // FNV-1a over the bits of every final position: a change of the
    // engine's results shows here even where the mean height hides it.
    uint32_t hash = 2166136261u;
    for (phys_body *body : bodies)
    {
        sum += body->position[2];
        for (float value : body->position)
        {
            uint32_t bits;
            std::memcpy(&bits, &value, sizeof(bits));
            hash = (hash ^ bits) * 16777619u;
        }
    }
    *height = sum / PHYSICS_PILE_BODIES;
    *checksum = hash;
    world.Destroy();
    return seconds;
}
}  // namespace

int main()
{
    Bench_StayOnThisCpu();
    std::vector<double> times, peerTimes;
    double height = 0.0, peerHeight = 0.0;
    uint32_t checksum = 0;
    Bench_RunOnce(&height, &checksum);
    bool peerRan = true;
    for (int run = 0; run < RUNS; run++)
    {
        times.push_back(Bench_RunOnce(&height, &checksum));
        double peer = 0.0;
        if (peerRan && Bench_RunPeer(&peer, &peerHeight))
            peerTimes.push_back(peer);
        else
            peerRan = false;
    }
    const double ours = Bench_Median(times) / PHYSICS_PILE_STEPS;
    std::printf("physics pile: %d boxes falling onto the ground, %d steps of %.2f s: median %.3f ms a step (mean "
                "height %.3f, positions checksum %08x)\n",
                PHYSICS_PILE_BODIES, PHYSICS_PILE_STEPS, PHYSICS_PILE_STEP, ours * 1000.0, height, checksum);
    if (peerRan)
    {
        const double peer = Bench_Median(peerTimes) / PHYSICS_PILE_STEPS;
        std::printf("bullet: median %.3f ms a step (mean height %.1f); ratio ironmarch / bullet %.2f\n", peer * 1000.0,
                    peerHeight, ours / peer);
    }
    else
    {
        std::printf("bullet peer not available\n");
    }
    return 0;
}
