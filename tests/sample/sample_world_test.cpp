// The sample map's collision world is the same from its zone as from its BSP
// file: traces through the sample yard (sample/maps/mp_sample.map) stop at
// the faces of the brushes it describes, on both roads alike.
#include "collision/collision.h"
#include "tests/sample/sample_install.h"
#include "universal/com_memory.h"
#include "universal/physicalmemory.h"

#include <vector>

namespace
{
struct TraceCase
{
    const char *label;
    float start[3];
    float end[3];
    float extent;  // half size of the swept box (0: a point)
    float fraction;
    float normal[3];
};

// Faces of the yard: the ground's top at z = 0, the east wall's inner face at
// x = 512, the pillar's faces at x = +-32, the bigger crate's top at z = 96.
const TraceCase kTraces[] = {
    {"down onto the ground", {-300, 300, 100}, {-300, 300, -100}, 0, 0.5f, {0, 0, 1}},
    {"east into the wall", {300, 0, 100}, {600, 0, 100}, 0, 212.0f / 300.0f, {-1, 0, 0}},
    {"across the pillar", {-200, 0, 64}, {200, 0, 64}, 0, 168.0f / 400.0f, {-1, 0, 0}},
    {"a box onto the bigger crate", {144, 176, 200}, {144, 176, 0}, 8, 96.0f / 200.0f, {0, 0, 1}},
    {"above the pillar", {-200, 0, 200}, {200, 0, 200}, 0, 1.0f, {0, 0, 0}},
};

std::vector<TraceResult> TraceAll()
{
    std::vector<TraceResult> results;
    for (const TraceCase &c : kTraces)
    {
        const float mins[3] = {-c.extent, -c.extent, -c.extent};
        const float maxs[3] = {c.extent, c.extent, c.extent};
        TraceResult result;
        CM_TraceBox(&result, c.start, c.end, mins, maxs, 0, 1);
        results.push_back(result);
    }
    return results;
}

void ExpectTheYard(const std::vector<TraceResult> &results)
{
    for (size_t i = 0; i < results.size(); i++)
    {
        const TraceCase &c = kTraces[i];
        SCOPED_TRACE(c.label);
        // Traces stop a little short of a face.
        const float length =
            std::abs(c.end[0] - c.start[0]) + std::abs(c.end[1] - c.start[1]) + std::abs(c.end[2] - c.start[2]);
        EXPECT_NEAR(results[i].fraction, c.fraction, 0.5f / length);
        if (c.fraction < 1.0f)
        {
            for (int axis = 0; axis < 3; axis++)
                EXPECT_FLOAT_EQ(results[i].normal[axis], c.normal[axis]) << axis;
        }
    }
}

class SampleWorld : public SampleInstallTest
{
protected:
    SampleWorld() : SampleInstallTest("sampleworld") {}
};
}  // namespace

TEST_F(SampleWorld, TheMapZoneHoldsTheClipMapOfTheBspFile)
{
    if (!com_hunk.base)
        Hunk_CreateMain();
    const char *bsp = "maps/mp/mp_sample.mapbsp";

    // From the BSP file in the archive.
    Test_UseFastFile(false);
    CapturedError error = Test_CaptureError([&] {
        Com_ReadBspFile(bsp);
        int32_t checksum = 0;
        CM_LoadMap(bsp, &checksum);
        Com_FreeBspFile();
    });
    ASSERT_FALSE(error.raised) << error.message;
    const int numBrushes = cm.numBrushes;
    const std::string entities = CM_EntityString();
    const std::vector<TraceResult> fromBsp = TraceAll();
    CM_ResetClipMap();
    Hunk_ClearAll();

    // From the map zone.
    Sys_SetInstallDirectory(install.c_str());
    PMem_Startup();
    Test_UseFastFile(true);
    {
        PrintCapture quiet;
        error = Test_CaptureError([&] {
            const XZoneInfo zone = {"mp_sample", 16, 0};
            DB_LoadZoneList(&zone, 1, 0);
            int32_t checksum = 0;
            CM_LoadMap(bsp, &checksum);
        });
    }
    ASSERT_FALSE(error.raised) << error.message;
    EXPECT_EQ(cm.numBrushes, 9);
    EXPECT_EQ(cm.numBrushes, numBrushes);
    EXPECT_EQ(CM_EntityString(), entities);
    EXPECT_NE(entities.find("\"mp_tdm_spawn\""), std::string::npos);
    const std::vector<TraceResult> fromZone = TraceAll();

    {
        SCOPED_TRACE("BSP file");
        ExpectTheYard(fromBsp);
    }
    {
        SCOPED_TRACE("map zone");
        ExpectTheYard(fromZone);
    }
    for (size_t i = 0; i < fromBsp.size(); i++)
        EXPECT_EQ(fromBsp[i].fraction, fromZone[i].fraction) << kTraces[i].label;

    CM_ResetClipMap();
}
