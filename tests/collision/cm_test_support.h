// The fixture of the collision tests: a fresh home folder the file system
// reads maps from, a clean hunk and no clip map or BSP file held.
#pragma once

#include <array>

#include "collision/cm_local.h"
#include "animation/animation.h"
#include "tools/writers/anim_file_writer.h"
#include "tests/support/collision_maps.h"
#include "tools/writers/bsp_writer.h"
#include "tests/support/error_capture.h"
#include "tests/support/fs_test_base.h"
#include "universal/com_memory.h"
#include "universal/com_startup.h"
#include "universal/dvar.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#define TEST_MOD_FOLDER "mods/cmtest"

class CollisionTest : public ::testing::Test
{
protected:
    void SetUp() override { home_ = TestCm_StartTempMapFolder("cmhome", TEST_MOD_FOLDER); }

    void TearDown() override { TestCm_EndTempMapFolder(home_); }

    // Writes the file as "maps/mp/<name>.mapbsp" and returns that path.
    std::string WriteMap(const std::string &name, const Bytes &bytes)
    {
        const std::string path = "maps/mp/" + name + ".mapbsp";
        EXPECT_TRUE(TestBsp_WriteFile(FolderPath(path), bytes));
        return path;
    }

    // Where a file of the mod folder lies on disk.
    std::string FolderPath(const std::string &name) const { return home_ + "/" TEST_MOD_FOLDER "/" + name; }

    // A loose model file (with its parts file) whose one collision surface
    // is the box (-8, -8, 0) to (8, 8, 16) with contents 1, or that has no
    // collision surface.
    void WriteBoxModel(const std::string &name, bool withCollision = true)
    {
        TestModelFile file = TestModel_ThreeBones();
        file.lods[0].name = name + "_lod0";
        file.surfaces.clear();
        if (withCollision)
        {
            TestCollSurface surf;
            const float mins[3] = {-8, -8, 0}, maxs[3] = {8, 8, 16};
            // The box's six faces, two triangles each, facing out.
            for (int axis = 0; axis < 3; ++axis)
                for (int side = 0; side < 2; ++side)
                {
                    const int a1 = (axis + 1) % 3, a2 = (axis + 2) % 3;
                    const float sign = side ? 1.0f : -1.0f;
                    const float plane = side ? maxs[axis] : mins[axis];
                    for (int half = 0; half < 2; ++half)
                    {
                        // Corner at the mins (half 0) or maxs (half 1) of the face;
                        // s and u run along the face's two other axes.
                        const float e1 = (maxs[a1] - mins[a1]) * (half ? -1.0f : 1.0f);
                        const float e2 = (maxs[a2] - mins[a2]) * (half ? -1.0f : 1.0f);
                        const float o1 = half ? maxs[a1] : mins[a1], o2 = half ? maxs[a2] : mins[a2];
                        std::array<float, 12> tri{};
                        tri[size_t(axis)] = sign;
                        tri[3] = sign * plane;
                        tri[4 + size_t(a1)] = 1.0f / e1;
                        tri[7] = o1 / e1;
                        tri[8 + size_t(a2)] = 1.0f / e2;
                        tri[11] = o2 / e2;
                        surf.triangles.push_back(tri);
                    }
                }
            for (int k = 0; k < 3; ++k)
            {
                surf.mins[k] = mins[k];
                surf.maxs[k] = maxs[k];
            }
            surf.contents = TEST_CONTENTS_SOLID;
            file.surfaces.push_back(surf);
        }
        const std::string model = file.Build().bytes, parts = TestParts_ThreeBones().Build().bytes;
        EXPECT_TRUE(TestBsp_WriteFile(FolderPath("xmodel/" + name), Bytes(model.begin(), model.end())));
        EXPECT_TRUE(TestBsp_WriteFile(FolderPath("xmodelparts/" + name + "_lod0"), Bytes(parts.begin(), parts.end())));
    }

    // Reads and loads the map as the map start does.
    CapturedError LoadMap(const std::string &path)
    {
        return Test_CaptureError([&] {
            Com_ReadBspFile(path.c_str());
            int32_t checksum = -1;
            CM_LoadMap(path.c_str(), &checksum);
        });
    }

    CapturedError LoadMapBytes(const std::string &name, const Bytes &bytes) { return LoadMap(WriteMap(name, bytes)); }

    std::string home_;
};

// The data of lump id among the lumps (added, empty, when there is none).
inline Bytes &TestCm_LumpOf(std::vector<BspLumpData> &lumps, uint32_t id)
{
    for (BspLumpData &lump : lumps)
        if (lump.id == id)
            return lump.data;
    lumps.push_back({id, {}});
    return lumps.back().data;
}

inline TraceResult Test_TraceBox(const float start[3], const float end[3], const float mins[3], const float maxs[3],
                                 ClipHandle handle = 0, int mask = TEST_CONTENTS_SOLID)
{
    TraceResult result;
    CM_TraceBox(&result, start, end, mins, maxs, handle, mask);
    return result;
}
