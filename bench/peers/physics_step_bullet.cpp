// The Bullet peer of the physics-step benchmark: the same 1,000 free boxes as
// rigid bodies of a btDiscreteDynamicsWorld, stepped by the same times in two
// fixed substeps per step.  Built 64-bit with the host compiler by
// bench/physics_step.cmake; needs the Debian package libbullet-dev.
//
// Prints one line: "bullet <median seconds per run> <mean height>".
#include "../physics_scene.h"

#include <btBulletDynamicsCommon.h>

#include <algorithm>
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

double RunOnce(double *height)
{
    btDefaultCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher(&configuration);
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld world(&dispatcher, &broadphase, &solver, &configuration);
    world.setGravity(btVector3(0, -9.8f, 0));
    world.getSolverInfo().m_numIterations = 8;
    btBoxShape shape(btVector3(PHYSICS_SCENE_BOX[0] / 2, PHYSICS_SCENE_BOX[1] / 2, PHYSICS_SCENE_BOX[2] / 2));
    std::vector<std::unique_ptr<btDefaultMotionState>> states;
    std::vector<std::unique_ptr<btRigidBody>> bodies;
    for (int i = 0; i < PHYSICS_SCENE_BODIES; i++)
    {
        PhysicsSceneBody scene = PhysicsScene_Body(i);
        btTransform pose;
        pose.setIdentity();
        pose.setOrigin(btVector3(scene.position[0], scene.position[1], scene.position[2]));
        states.push_back(std::make_unique<btDefaultMotionState>(pose));
        btVector3 inertia;
        shape.calculateLocalInertia(scene.mass, inertia);
        btRigidBody::btRigidBodyConstructionInfo info(scene.mass, states.back().get(), &shape, inertia);
        bodies.push_back(std::make_unique<btRigidBody>(info));
        btRigidBody *body = bodies.back().get();
        body->setLinearVelocity(btVector3(scene.velocity[0], scene.velocity[1], scene.velocity[2]));
        body->setAngularVelocity(btVector3(scene.spin[0], scene.spin[1], scene.spin[2]));
        body->setActivationState(DISABLE_DEACTIVATION);
        world.addRigidBody(body);
    }
    double start = CpuSeconds();
    for (int step = 0; step < PHYSICS_SCENE_STEPS; step++)
        world.stepSimulation(PHYSICS_SCENE_STEP, PHYSICS_SCENE_SUBSTEPS, PHYSICS_SCENE_STEP / PHYSICS_SCENE_SUBSTEPS);
    double seconds = CpuSeconds() - start;
    double sum = 0.0;
    for (auto &body : bodies)
        sum += body->getCenterOfMassPosition().getY();
    *height = sum / PHYSICS_SCENE_BODIES;
    for (auto &body : bodies)
        world.removeRigidBody(body.get());
    return seconds;
}
}  // namespace

int main(int argc, char **argv)
{
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    std::vector<double> times;
    double height = 0.0;
    for (int i = 0; i < runs; i++)
        times.push_back(RunOnce(&height));
    std::sort(times.begin(), times.end());
    std::printf("bullet %.9f %.3f\n", times[times.size() / 2], height);
    return 0;
}
