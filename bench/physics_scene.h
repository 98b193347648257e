// The scene of the physics-step benchmark, shared with its Bullet peer:
// 1,000 free boxes spread far apart (no two touch, so there are no contacts),
// each with its own velocity and spin, under gravity along -Y, stepped 60
// times by 0.05 s, each step solved in two substeps of 0.025 s.
#pragma once

constexpr int PHYSICS_SCENE_BODIES = 1000;
constexpr int PHYSICS_SCENE_STEPS = 60;
constexpr float PHYSICS_SCENE_STEP = 0.05f;
constexpr int PHYSICS_SCENE_SUBSTEPS = 2;
constexpr float PHYSICS_SCENE_BOX[3] = {1.0f, 2.0f, 3.0f};

struct PhysicsSceneBody
{
    float position[3];
    float velocity[3];
    float spin[3];
    float mass;
};

inline PhysicsSceneBody PhysicsScene_Body(int i)
{
    PhysicsSceneBody body;
    body.position[0] = 20.0f * static_cast<float>(i % 10);
    body.position[1] = 1000.0f + 20.0f * static_cast<float>((i / 10) % 10);
    body.position[2] = 20.0f * static_cast<float>(i / 100);
    body.velocity[0] = 0.01f * static_cast<float>(i % 17);
    body.velocity[1] = 0.5f;
    body.velocity[2] = -0.02f * static_cast<float>(i % 13);
    body.spin[0] = 0.5f + 0.001f * static_cast<float>(i);
    body.spin[1] = 0.1f * static_cast<float>(i % 7);
    body.spin[2] = 1.5f;
    body.mass = 1.0f + 0.01f * static_cast<float>(i % 50);
    return body;
}
