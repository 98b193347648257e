// A physics world made the way the game's start-up makes it: the game's
// counts, one block sized from the layout table, and a lent step scratch.
#pragma once

#include "physics/phys_local.h"

#include <gtest/gtest.h>

#include <cstring>

constexpr int32_t PHYS_TEST_STEP_SCRATCH = 1924608;

inline phys_world_params PhysTest_GameParams()
{
    phys_world_params params;
    phys_world_params_init(&params);
    params.max_bodies = 468;
    params.max_framed_bodies = 20;
    params.contact_memory = 811008;
    params.max_points = 36;
    params.max_hinge_constraints = 32;
    params.max_attach_points = 32;
    params.max_hinge_joints = 176;
    params.max_vehicle_a = 120;
    params.max_actuators = 176;
    params.max_spare = 0;
    params.max_body_pairs = 2304;
    params.max_vehicle_b = 20;
    params.max_vehicle_c = 20;
    return params;
}

inline phys_frame PhysTest_Pose(float x, float y, float z)
{
    phys_frame pose = {};
    for (int k = 0; k < 3; k++)
        pose.axes[k][k] = 1.0f;
    pose.position[0] = x;
    pose.position[1] = y;
    pose.position[2] = z;
    return pose;
}

class PhysWorldTest : public ::testing::Test
{
protected:
    void SetUp() override { Create(PhysTest_GameParams()); }

    // The world of the counts, with the broadphase of its counts in the same
    // block (before the world, as the game lays them out) when one is given.
    void Create(const phys_world_params &params, const bp_env_params *broadphase = nullptr)
    {
        Release();
        params_ = params;
        phys_memory_layout layout = {};
        if (broadphase)
        {
            bpParams_ = *broadphase;
            bp_env_add_layout(&bpParams_, &layout);
        }
        phys_world_add_layout(&params_, &layout);
        ASSERT_TRUE(phys_memory_block_init(&block_, &layout));
        if (broadphase)
        {
            ASSERT_TRUE(bp_env_create(&bpParams_, &block_));
        }
        ASSERT_TRUE(phys_world_create(&params_, &block_));
        world_ = phys_world_singleton;
        scratch_ = tl_alloc(PHYS_TEST_STEP_SCRATCH, 16, 0);
        ASSERT_NE(scratch_, nullptr);
        phys_world_set_step_scratch(scratch_, PHYS_TEST_STEP_SCRATCH);
    }

    void TearDown() override { Release(); }

    void Release()
    {
        if (world_)
            phys_world_destroy();
        world_ = nullptr;
        if (block_.base)
            tl_free(block_.base);
        block_ = {};
        if (scratch_)
            tl_free(scratch_);
        scratch_ = nullptr;
    }

    // A dynamic body of mass 1 and unit inertia, at rest at the point.
    phys_body *Body(float x = 0.0f, float y = 0.0f, float z = 0.0f, int32_t restRows = 0)
    {
        phys_body *body = phys_world_alloc_body();
        EXPECT_NE(body, nullptr);
        if (!body)
            return nullptr;
        const float inertia[3] = {1.0f, 1.0f, 1.0f};
        const float zero[3] = {0.0f, 0.0f, 0.0f};
        phys_frame pose = PhysTest_Pose(x, y, z);
        phys_body_init(body, 1.0f, inertia, &pose, zero, zero, restRows);
        return body;
    }

    phys_world_params params_ = {};
    bp_env_params bpParams_ = {};
    phys_memory_block block_ = {};
    phys_world *world_ = nullptr;
    void *scratch_ = nullptr;
};
