// The Bullet peer of the physics-pile benchmark: the same 500 boxes falling
// onto a static ground box in a btDiscreteDynamicsWorld, stepped by the same
// times in two fixed substeps per step.  Built 64-bit with the host compiler
// by bench/physics_pile.cmake; needs the Debian package libbullet-dev.
//
// Prints one line: "bullet <median seconds per run> <mean height>", after one
// unmeasured run that warms the caches and the library's code.
#include "../physics_pile_scene.h"

#include <btBulletDynamicsCommon.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <vector>

namespace
{
double CpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Bullet takes the product of the two bodies' frictions for a contact: each
// body gets the square root, so that every contact has the scene's friction.
const btScalar BODY_FRICTION = std::sqrt(static_cast<btScalar>(PHYSICS_PILE_FRICTION));

double RunOnce(double *height)
{
    btDefaultCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher(&configuration);
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld world(&dispatcher, &broadphase, &solver, &configuration);
    world.setGravity(btVector3(0, 0, PHYSICS_PILE_GRAVITY));
    world.getSolverInfo().m_numIterations = 8;
    btBoxShape groundShape(
        btVector3(PHYSICS_PILE_GROUND_HALF[0], PHYSICS_PILE_GROUND_HALF[1], PHYSICS_PILE_GROUND_HALF[2]));
    btTransform groundPose;
    groundPose.setIdentity();
    groundPose.setOrigin(btVector3(0, 0, -PHYSICS_PILE_GROUND_HALF[2]));
    btDefaultMotionState groundState(groundPose);
    btRigidBody ground(btRigidBody::btRigidBodyConstructionInfo(0.0f, &groundState, &groundShape));
    ground.setFriction(BODY_FRICTION);
    world.addRigidBody(&ground);
    btBoxShape shape(btVector3(PHYSICS_PILE_HALF, PHYSICS_PILE_HALF, PHYSICS_PILE_HALF));
    std::vector<std::unique_ptr<btDefaultMotionState>> states;
    std::vector<std::unique_ptr<btRigidBody>> bodies;
    for (int i = 0; i < PHYSICS_PILE_BODIES; i++)
    {
        PhysicsPileBody scene = PhysicsPile_Body(i);
        btTransform pose;
        pose.setIdentity();
        pose.setOrigin(btVector3(scene.position[0], scene.position[1], scene.position[2]));
        states.push_back(std::make_unique<btDefaultMotionState>(pose));
        btVector3 inertia;
        shape.calculateLocalInertia(scene.mass, inertia);
        btRigidBody::btRigidBodyConstructionInfo info(scene.mass, states.back().get(), &shape, inertia);
        info.m_friction = BODY_FRICTION;
        bodies.push_back(std::make_unique<btRigidBody>(info));
        world.addRigidBody(bodies.back().get());
    }
    double start = CpuSeconds();
    for (int step = 0; step < PHYSICS_PILE_STEPS; step++)
        world.stepSimulation(PHYSICS_PILE_STEP, PHYSICS_PILE_SUBSTEPS, PHYSICS_PILE_STEP / PHYSICS_PILE_SUBSTEPS);
    double seconds = CpuSeconds() - start;
    double sum = 0.0;
    for (auto &body : bodies)
        sum += body->getCenterOfMassPosition().getZ();
    *height = sum / PHYSICS_PILE_BODIES;
    for (auto &body : bodies)
        world.removeRigidBody(body.get());
    world.removeRigidBody(&ground);
    return seconds;
}
}  // namespace

int main(int argc, char **argv)
{
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    std::vector<double> times;
    double height = 0.0;
    RunOnce(&height);
    for (int i = 0; i < runs; i++)
        times.push_back(RunOnce(&height));
    std::sort(times.begin(), times.end());
    std::printf("bullet %.9f %.3f\n", times[times.size() / 2], height);
    return 0;
}
