// The sample maps' collision worlds are the same from their zones as from
// their BSP files: traces through the yard (sample/maps/mp_sample_yard.map)
// and the arena (sample/maps/mp_sample.map) stop at the faces of the brushes
// they describe, on both roads alike; the arena's ladder, water, door and
// turret are there too.
#include "collision/collision.h"
#include "database/db_records.h"
#include "physobjects/physobjects.h"
#include "script/script.h"
#include "tests/sample/sample_install.h"
#include "universal/com_memory.h"
#include "universal/physicalmemory.h"

#include <cstring>
#include <string>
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
    int contentMask = 1;
    ClipHandle model = 0;       // 0 the world, n the brush model "*n"
    int32_t surfaceFlags = -1;  // -1: not checked
};

// Faces of the yard: the ground's top at z = 0, the east wall's inner face at
// x = 512, the pillar's faces at x = +-32, the bigger crate's top at z = 96.
const TraceCase kYardTraces[] = {
    {"down onto the ground", {-300, 300, 100}, {-300, 300, -100}, 0, 0.5f, {0, 0, 1}},
    {"east into the wall", {300, 0, 100}, {600, 0, 100}, 0, 212.0f / 300.0f, {-1, 0, 0}},
    {"across the pillar", {-200, 0, 64}, {200, 0, 64}, 0, 168.0f / 400.0f, {-1, 0, 0}},
    {"a box onto the bigger crate", {144, 176, 200}, {144, 176, 0}, 8, 96.0f / 200.0f, {0, 0, 1}},
    {"above the pillar", {-200, 0, 200}, {200, 0, 200}, 0, 1.0f, {0, 0, 0}},
};

// The arena: the ground at z = 0, the upper floor's top at z = 64, the stairs'
// steps 16 high from y = 128 in runs of 32, the ramp's face x + 2 z = 384, the
// ladder's face at y = 248 (stone that is climbed), the pool's top at z = 32
// (water only), the door of brush model 1 with its face at y = -248, in the
// gap of the wall from x = 192 to 256.
const float kRampNormal[3] = {1.0f / 2.2360680f, 0, 2.0f / 2.2360680f};
const TraceCase kArenaTraces[] = {
    {"down onto the ground", {-300, -400, 100}, {-300, -400, -100}, 0, 0.5f, {0, 0, 1}},
    {"down onto the upper floor", {-200, 400, 200}, {-200, 400, 0}, 0, 136.0f / 200.0f, {0, 0, 1}},
    {"down onto the first step", {-384, 144, 100}, {-384, 144, 0}, 0, 84.0f / 100.0f, {0, 0, 1}},
    {"down onto the second step", {-384, 176, 100}, {-384, 176, 0}, 0, 68.0f / 100.0f, {0, 0, 1}},
    {"down onto the top step", {-384, 240, 100}, {-384, 240, 0}, 0, 36.0f / 100.0f, {0, 0, 1}},
    {"a box onto the top step", {-384, 240, 100}, {-384, 240, 0}, 8, 28.0f / 100.0f, {0, 0, 1}},
    {"down onto the ramp halfway up",
     {320, 400, 100},
     {320, 400, 0},
     0,
     68.0f / 100.0f,
     {kRampNormal[0], kRampNormal[1], kRampNormal[2]}},
    {"north into the ladder", {-96, 100, 32}, {-96, 300, 32}, 0, 148.0f / 200.0f, {0, -1, 0}, 1, 0, 0x00500008},
    {"north into the upper floor beside the ladder",
     {0, 100, 32},
     {0, 300, 32},
     0,
     156.0f / 200.0f,
     {0, -1, 0},
     1,
     0,
     0x00500000},
    {"down through the pool", {-288, -160, 100}, {-288, -160, -100}, 0, 0.5f, {0, 0, 1}},
    {"down onto the pool's water", {-288, -160, 100}, {-288, -160, -100}, 0, 68.0f / 200.0f, {0, 0, 1}, 0x20},
    {"through the door's gap in the world", {224, -100, 48}, {224, -400, 48}, 0, 1.0f, {0, 0, 0}},
    {"into the door", {224, -100, 48}, {224, -400, 48}, 0, 148.0f / 300.0f, {0, 1, 0}, 1, 1},
    {"into the wall beside the door", {160, -100, 48}, {160, -400, 48}, 0, 148.0f / 300.0f, {0, 1, 0}},
    {"across the pillar", {-200, 0, 64}, {200, 0, 64}, 0, 168.0f / 400.0f, {-1, 0, 0}},
};

struct ContentsCase
{
    const char *label;
    float point[3];
    int contents;
};
const ContentsCase kArenaContents[] = {
    {"in the pool", {-288, -160, 16}, 0x20},
    {"above the pool", {-288, -160, 48}, 0},
    {"in the upper floor", {-200, 400, 32}, 1},
    {"above the upper floor", {-200, 400, 80}, 0},
};

template <size_t N>
std::vector<TraceResult> TraceAll(const TraceCase (&traces)[N])
{
    std::vector<TraceResult> results;
    for (const TraceCase &c : traces)
    {
        const float mins[3] = {-c.extent, -c.extent, -c.extent};
        const float maxs[3] = {c.extent, c.extent, c.extent};
        TraceResult result;
        CM_TraceBox(&result, c.start, c.end, mins, maxs, c.model, c.contentMask);
        results.push_back(result);
    }
    return results;
}

template <size_t N>
void ExpectTheFaces(const TraceCase (&traces)[N], const std::vector<TraceResult> &results)
{
    ASSERT_EQ(results.size(), N);
    for (size_t i = 0; i < N; i++)
    {
        const TraceCase &c = traces[i];
        SCOPED_TRACE(c.label);
        // Traces stop a little short of a face.
        const float length =
            std::abs(c.end[0] - c.start[0]) + std::abs(c.end[1] - c.start[1]) + std::abs(c.end[2] - c.start[2]);
        EXPECT_NEAR(results[i].fraction, c.fraction, 0.5f / length);
        if (c.fraction < 1.0f)
        {
            for (int axis = 0; axis < 3; axis++)
                EXPECT_NEAR(results[i].normal[axis], c.normal[axis], 1e-5f) << axis;
        }
        if (c.surfaceFlags >= 0)
        {
            EXPECT_EQ(results[i].surfaceFlags, c.surfaceFlags);
        }
    }
}

class SampleWorld : public SampleInstallTest
{
protected:
    SampleWorld() : SampleInstallTest("sampleworld") {}
};

// Loads a map's clip map from its BSP file and from its zone and traces
// through both; `more` checks each road further.
template <size_t N, class More>
void ExpectBothRoads(const std::string &install, const char *mapName, int brushes, const TraceCase (&traces)[N],
                     More more)
{
    if (!com_hunk.base)
        Hunk_CreateMain();
    const std::string bsp = std::string("maps/mp/") + mapName + ".mapbsp";

    // From the BSP file in the archive.
    Test_UseFastFile(false);
    CapturedError error = Test_CaptureError([&] {
        Com_ReadBspFile(bsp.c_str());
        int32_t checksum = 0;
        CM_LoadMap(bsp.c_str(), &checksum);
        Com_FreeBspFile();
    });
    ASSERT_FALSE(error.raised) << error.message;
    const int numBrushes = cm.numBrushes;
    const std::string entities = CM_EntityString();
    const std::vector<TraceResult> fromBsp = TraceAll(traces);
    {
        SCOPED_TRACE("BSP file");
        more();
    }
    CM_ResetClipMap();
    Hunk_ClearAll();

    // From the map zone.
    Sys_SetInstallDirectory(install.c_str());
    PMem_Startup();
    Test_UseFastFile(true);
    {
        PrintCapture quiet;
        error = Test_CaptureError([&] {
            const XZoneInfo zone = {mapName, 16, 0};
            DB_LoadZoneList(&zone, 1, 0);
            int32_t checksum = 0;
            CM_LoadMap(bsp.c_str(), &checksum);
        });
    }
    ASSERT_FALSE(error.raised) << error.message;
    EXPECT_EQ(cm.numBrushes, brushes);
    EXPECT_EQ(cm.numBrushes, numBrushes);
    EXPECT_EQ(CM_EntityString(), entities);
    EXPECT_NE(entities.find("\"mp_tdm_spawn\""), std::string::npos);
    const std::vector<TraceResult> fromZone = TraceAll(traces);
    {
        SCOPED_TRACE("map zone");
        more();
    }

    {
        SCOPED_TRACE("BSP file");
        ExpectTheFaces(traces, fromBsp);
    }
    {
        SCOPED_TRACE("map zone");
        ExpectTheFaces(traces, fromZone);
    }
    for (size_t i = 0; i < fromBsp.size() && i < fromZone.size(); i++)
        EXPECT_EQ(fromBsp[i].fraction, fromZone[i].fraction) << traces[i].label;

    CM_ResetClipMap();
}
}  // namespace

TEST_F(SampleWorld, TheYardZoneHoldsTheClipMapOfTheBspFile)
{
    // Ten brushes of the world and the small box, and the two signs.
    ExpectBothRoads(install, "mp_sample_yard", 12, kYardTraces, [] {
        // Three brush dynamic entities of brush model 1 (the box -272..-240,
        // 256..288, 0..32), in map order: at 0 0 0 (destruct, health 100),
        // 64 0 0 and 0 64 0; no model entity, so only the 256 spare slots.
        EXPECT_EQ(cm.numMapModelDynEnts, 0);
        EXPECT_EQ(cm.dynEntCount[0], 256);
        EXPECT_EQ(cm.dynEntCount[1], 3);
        EXPECT_EQ(cm.dynEntServerCount[1], 3);
        ASSERT_NE(cm.dynEntDefs[1], nullptr);
        EXPECT_EQ(cm.dynEntDefs[1][0].type, 2);
        EXPECT_EQ(cm.dynEntDefs[1][0].health, 100);
        EXPECT_EQ(cm.dynEntDefs[1][0].brushModel, 1);
        EXPECT_EQ(cm.dynEntDefs[1][1].origin[0], 64.0f);
        EXPECT_EQ(cm.dynEntDefs[1][2].origin[1], 64.0f);
        EXPECT_EQ(cm.dynEntDefs[0][0].constraintIndex[0], 255);

        // The three ropes in map order: hook to hook, the east sign to a
        // hook, the east sign to the west sign (kind 2: a script entity,
        // named by its target name).
        ASSERT_EQ(cm.numConstraints, 3);
        ASSERT_NE(cm.constraints, nullptr);
        const int kinds[3][2] = {{0, 0}, {2, 0}, {2, 2}};
        for (int i = 0; i < 3; i++)
        {
            EXPECT_EQ(cm.constraints[i].type, PHYS_CONSTRAINT_ROPE) << i;
            EXPECT_EQ(cm.constraints[i].attach1Type, kinds[i][0]) << i;
            EXPECT_EQ(cm.constraints[i].attach2Type, kinds[i][1]) << i;
        }
        EXPECT_STREQ(Scr_StringText(cm.constraints[1].attach1Name, 0), "yard_sign_east");
        EXPECT_STREQ(Scr_StringText(cm.constraints[2].attach1Name, 0), "yard_sign_east");
        EXPECT_STREQ(Scr_StringText(cm.constraints[2].attach2Name, 0), "yard_sign_west");

        // A line through the corner hits the first box at x = -272.
        DynEnt_InitEntities();
        LineClip clip{};
        const float start[3] = {-300, 272, 16}, end[3] = {-200, 272, 16};
        std::memcpy(clip.ray.start, start, sizeof(start));
        std::memcpy(clip.ray.end, end, sizeof(end));
        clip.contentmask = 1;
        TraceResult result{};
        result.fraction = 1.0f;
        DynEnt_ClipTrace(&clip, &result);
        EXPECT_NEAR(result.fraction, 0.28f, 0.01f);
        int pool = -1;
        EXPECT_EQ(CM_TraceHitDynEntIndex(&result, &pool), 0);
        EXPECT_EQ(pool, 1);
    });
}

TEST_F(SampleWorld, TheArenaHasItsFloorsStairsRampLadderWaterAndDoorOnBothRoads)
{
    ExpectBothRoads(install, "mp_sample", 22, kArenaTraces, [] {
        for (const ContentsCase &c : kArenaContents)
            EXPECT_EQ(CM_ContentsAtPoint(c.point, 0), c.contents) << c.label;
        // The door is brush model 1, the vehicle's collision map brush model 2.
        EXPECT_EQ(cm.numSubModels, 3);
        // The turret is an entity of the map, with its gun model and weapon.
        const std::string entities = CM_EntityString();
        for (const char *text : {"\"misc_turret\"", "\"turret_sample\"", "\"turret_sample_mp\""})
            EXPECT_NE(entities.find(text), std::string::npos) << text;
    });
}
