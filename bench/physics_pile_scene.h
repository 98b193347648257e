// The scene of the physics-pile benchmark, shared with its Bullet peer: 500
// boxes of 20 units dropped in a 10 x 10 x 5 grid onto the ground (its top
// face at z = 0) under gravity -800 along z, stepped 60 times by 0.05 s,
// each step solved in two substeps of 0.025 s; they fall and come to a pile.
#pragma once

constexpr int PHYSICS_PILE_BODIES = 500;
constexpr int PHYSICS_PILE_STEPS = 60;
constexpr float PHYSICS_PILE_STEP = 0.05f;
constexpr int PHYSICS_PILE_SUBSTEPS = 2;
constexpr float PHYSICS_PILE_HALF = 10.0f;
constexpr float PHYSICS_PILE_GRAVITY = -800.0f;
constexpr float PHYSICS_PILE_FRICTION = 0.5f;
constexpr float PHYSICS_PILE_GROUND_HALF[3] = {1000.0f, 1000.0f, 50.0f};

struct PhysicsPileBody
{
    float position[3];
    float mass;
};

// Rows 24 apart, layers 30 apart from 40 up; every other layer shifted by
// half a box so that the layers land on edges and tumble.
inline PhysicsPileBody PhysicsPile_Body(int i)
{
    PhysicsPileBody body;
    int layer = i / 100;
    float shift = layer % 2 ? 10.0f : 0.0f;
    body.position[0] = 24.0f * static_cast<float>(i % 10) + shift;
    body.position[1] = 24.0f * static_cast<float>((i / 10) % 10) + shift;
    body.position[2] = 40.0f + 30.0f * static_cast<float>(layer);
    body.mass = 8.0f;
    return body;
}
