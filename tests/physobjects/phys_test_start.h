// The physics layer's start-up and a body left to settle, for the physics
// objects' tests.
#pragma once

#include "physobjects/phys_obj_local.h"

#include <cmath>

namespace phys_test
{
namespace
{
// Starts the physics layer at a test file's first test; the world then lives
// on between that file's tests (each file that includes this has its own
// flag).
inline void StartPhysicsOnce()
{
    static bool started = false;
    if (!started)
        Phys_Init();
    started = true;
}
}  // namespace

// Runs 50 ms physics frames until the body rests, at most maxFrames of them;
// the lowest height its centre of mass reached.
inline float SettleBody(PhysBody *body, int maxFrames = 200)
{
    int time = physGlob.lastStepTime;
    float lowest = 1e9f;
    for (int frame = 0; frame < maxFrames && !Phys_BodyIsAtRest(body); frame++)
    {
        time += 50;
        Phys_RunFrame(time);
        lowest = std::fmin(lowest, body->body->position[2]);
    }
    return lowest;
}
}  // namespace phys_test
