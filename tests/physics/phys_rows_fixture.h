// A world with one solver context over its own scratch, for reading the rows
// a constraint emits in one substep, and helpers for poses and the rows of a
// list.
#pragma once

#include "tests/physics/phys_test_world.h"

#include <cmath>
#include <vector>

constexpr float PHYS_TEST_DEGREE = 0.017453292f;

// A pose turned by angle about the world z axis.
inline phys_frame PhysTest_TurnedPose(float angle, float x = 0.0f, float y = 0.0f, float z = 0.0f)
{
    phys_frame pose = PhysTest_Pose(x, y, z);
    const float c = cosf(angle), s = sinf(angle);
    const float axes[3][3] = {{c, s, 0.0f}, {-s, c, 0.0f}, {0.0f, 0.0f, 1.0f}};
    std::memcpy(pose.axes, axes, sizeof(axes));
    return pose;
}

class PhysRowsTest : public PhysWorldTest
{
protected:
    void SetUp() override
    {
        PhysWorldTest::SetUp();
        memory_.resize(65536);
        Reset(0.05f);
    }

    // A fresh substep of h: no solver bodies, no rows.
    void Reset(float h)
    {
        context_ = {};
        phys_arena_set(&context_.scratch, memory_.data(), static_cast<uint32_t>(memory_.size()));
        context_.substep_time = h;
    }

    // A body of mass 1 and unit inertia with a solver record in this substep.
    phys_body *Solved(const phys_frame &pose)
    {
        phys_body *body = phys_world_alloc_body();
        const float inertia[3] = {1.0f, 1.0f, 1.0f};
        const float zero[3] = {0.0f, 0.0f, 0.0f};
        phys_body_init(body, 1.0f, inertia, &pose, zero, zero, 0);
        std::memcpy(body->predicted_axes, body->axes, sizeof(body->axes));
        Math_CopyVec3(body->position, body->predicted_position);
        phys_solver_add_body(&context_, body);
        return body;
    }

    template <class T>
    std::vector<T *> Rows(int32_t list) const
    {
        std::vector<T *> rows;
        for (T *row = static_cast<T *>(context_.rows[list].head); row; row = row->next)
            rows.push_back(row);
        return rows;
    }

    std::vector<uint8_t> memory_;
    phys_solver_context context_ = {};
};
