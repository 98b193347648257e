// What the Bullet peers of the physics benchmarks share: the thread's CPU
// clock, a dynamics world set up alike for both scenes, and the main loop that
// prints "bullet <median seconds per run> <figure>".  Plain C++17 with
// Bullet's headers only, built with the host compiler.
#pragma once

#include <btBulletDynamicsCommon.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <optional>
#include <vector>

inline double BulletPeer_CpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// A dynamics world with the engine's eight solver iterations and the rigid
// bodies it owns; the bodies leave the world before it goes.
struct BulletPeerWorld
{
    btDefaultCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher{&configuration};
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld world{&dispatcher, &broadphase, &solver, &configuration};
    std::vector<std::unique_ptr<btDefaultMotionState>> states;
    std::vector<std::unique_ptr<btRigidBody>> bodies;

    explicit BulletPeerWorld(const btVector3 &gravity)
    {
        world.setGravity(gravity);
        world.getSolverInfo().m_numIterations = 8;
    }
    ~BulletPeerWorld()
    {
        for (auto &body : bodies)
            world.removeRigidBody(body.get());
    }
    BulletPeerWorld(const BulletPeerWorld &) = delete;
    BulletPeerWorld &operator=(const BulletPeerWorld &) = delete;

    // A body of the shape at position; friction, when given, replaces
    // Bullet's default.
    btRigidBody *AddBody(btBoxShape *shape, const float position[3], float mass,
                         std::optional<btScalar> friction = std::nullopt)
    {
        btTransform pose;
        pose.setIdentity();
        pose.setOrigin(btVector3(position[0], position[1], position[2]));
        states.push_back(std::make_unique<btDefaultMotionState>(pose));
        btVector3 inertia(0, 0, 0);
        if (mass != 0.0f)
            shape->calculateLocalInertia(mass, inertia);
        btRigidBody::btRigidBodyConstructionInfo info(mass, states.back().get(), shape, inertia);
        if (friction)
            info.m_friction = *friction;
        bodies.push_back(std::make_unique<btRigidBody>(info));
        world.addRigidBody(bodies.back().get());
        return bodies.back().get();
    }

    // CPU seconds of steps steps of step seconds, each in substeps fixed substeps.
    double Step(int steps, float step, int substeps)
    {
        const double start = BulletPeer_CpuSeconds();
        for (int i = 0; i < steps; i++)
            world.stepSimulation(step, substeps, step / substeps);
        return BulletPeer_CpuSeconds() - start;
    }

    // The mean of one coordinate of the bodies' centres of mass, the ones
    // from the first on.
    double MeanCoordinate(int axis, size_t first = 0) const
    {
        double sum = 0.0;
        for (size_t i = first; i < bodies.size(); i++)
            sum += bodies[i]->getCenterOfMassPosition()[axis];
        return sum / static_cast<double>(bodies.size() - first);
    }
};

// The peer's main: argv[1] runs (7 without it, at least 1), after warmUp
// unmeasured runs; run(&figure) answers the CPU seconds of one run.  Prints
// the median and the figure of the last run.
template <typename Run>
int BulletPeer_Main(int argc, char **argv, int warmUp, Run run)
{
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    std::vector<double> times;
    double figure = 0.0;
    for (int i = 0; i < warmUp; i++)
        run(&figure);
    for (int i = 0; i < runs; i++)
        times.push_back(run(&figure));
    std::sort(times.begin(), times.end());
    std::printf("bullet %.9f %.3f\n", times[times.size() / 2], figure);
    return 0;
}
