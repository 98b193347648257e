// Box, capsule and line traces through the world, brush models, the
// temporary box model and collision map, against hand-computed answers.
#include "tests/collision/cm_test_support.h"

#include "universal/sys_thread.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <thread>

namespace
{
constexpr float S = 0.70710678f;  // the ramp's normal components

class TraceTest : public CollisionTest
{
protected:
    void SetUp() override
    {
        CollisionTest::SetUp();
        ASSERT_FALSE(LoadMapBytes("trace", TestBsp_BuildFile(TestBsp_RampRoom())).raised);
    }
};

struct V3
{
    float x, y, z;
    const float *p() const { return &x; }
};

struct TraceCase
{
    const char *what;
    V3 mins, maxs, start, end;
    ClipHandle handle;
    float fraction;
    V3 normal;
    int startSolid, allSolid, walkable;
};

const V3 kPoint{0, 0, 0};
const V3 kPlayerMins{-16, -16, 0}, kPlayerMaxs{16, 16, 72};
const V3 kSphereMins{-8, -8, -8}, kSphereMaxs{8, 8, 8};

// The fraction, normal and solid and walkable flags a case expects.
void ExpectTraceCase(const TraceResult &r, const TraceCase &c)
{
    EXPECT_NEAR(r.fraction, c.fraction, 1e-5f) << c.what;
    EXPECT_NEAR(r.normal[0], c.normal.x, 1e-5f) << c.what;
    EXPECT_NEAR(r.normal[1], c.normal.y, 1e-5f) << c.what;
    EXPECT_NEAR(r.normal[2], c.normal.z, 1e-5f) << c.what;
    EXPECT_EQ(r.startSolid, c.startSolid) << c.what;
    EXPECT_EQ(r.allSolid, c.allSolid) << c.what;
    EXPECT_EQ(r.walkable, c.walkable) << c.what;
}

TEST_F(TraceTest, TracesAgainstTheWorldAndBrushModels)
{
    const float rampRay = (S * 136.0f - 0.125f) / (S * 200.0f);
    const float rampSphere = (S * 136.0f - 8.0f - 0.125f) / (S * 200.0f);
    const TraceCase cases[] = {
        {"ray onto the floor",
         kPoint,
         kPoint,
         {-100, -100, 100},
         {-100, -100, -100},
         0,
         99.875f / 200.0f,
         {0, 0, 1},
         0,
         0,
         1},
        {"box onto the floor",
         kPlayerMins,
         kPlayerMaxs,
         {-100, -100, 10},
         {-100, -100, -50},
         0,
         9.875f / 60.0f,
         {0, 0, 1},
         0,
         0,
         1},
        {"box 0.1 from a wall", kPlayerMins, kPlayerMaxs, {-239.9f, 0, 10}, {-300, 0, 10}, 0, 0.0f, {1, 0, 0}, 0, 0, 0},
        {"ray out of the floor", kPoint, kPoint, {-100, -100, -8}, {-100, -100, 50}, 0, 1.0f, {0, 0, 0}, 1, 0, 0},
        {"ray inside the floor", kPoint, kPoint, {-100, -100, -8}, {-90, -100, -6}, 0, 0.0f, {0, 0, 0}, 1, 1, 0},
        {"box at rest above the floor",
         kPlayerMins,
         kPlayerMaxs,
         {-100, -100, 10},
         {-100, -100, 10},
         0,
         1.0f,
         {0, 0, 0},
         0,
         0,
         0},
        {"box at rest in the floor",
         kPlayerMins,
         kPlayerMaxs,
         {-100, -100, -5},
         {-100, -100, -5},
         0,
         0.0f,
         {0, 0, 0},
         1,
         1,
         0},
        {"point above the ramp face", kPoint, kPoint, {100, 0, 120}, {100, 0, 120}, 0, 1.0f, {0, 0, 0}, 0, 0, 0},
        {"point under the ramp face", kPoint, kPoint, {100, 0, 50}, {100, 0, 50}, 0, 0.0f, {0, 0, 0}, 1, 1, 0},
        {"ray onto the ramp", kPoint, kPoint, {64, 0, 200}, {64, 0, 0}, 0, rampRay, {-S, 0, S}, 0, 0, 1},
        {"sphere onto the ramp",
         kSphereMins,
         kSphereMaxs,
         {64, 0, 200},
         {64, 0, 0},
         0,
         rampSphere,
         {-S, 0, S},
         0,
         0,
         1},
        {"ray through the door",
         kPoint,
         kPoint,
         {-250, 0, 64},
         {-100, 0, 64},
         1,
         49.875f / 150.0f,
         {-1, 0, 0},
         0,
         0,
         0},
        {"the world has no door", kPoint, kPoint, {-250, 0, 64}, {-100, 0, 64}, 0, 1.0f, {0, 0, 0}, 0, 0, 0},
        {"ray onto terrain", kPoint, kPoint, {-180, -180, 100}, {-180, -180, 0}, 0, 0.5f, {0, 0, 1}, 0, 0, 1},
        {"sphere onto terrain",
         kSphereMins,
         kSphereMaxs,
         {-180, -180, 100},
         {-180, -180, 0},
         0,
         41.875f / 100.0f,
         {0, 0, 1},
         0,
         0,
         1},
        {"ray up through terrain's back",
         kPoint,
         kPoint,
         {-180, -180, 10},
         {-180, -180, 100},
         0,
         1.0f,
         {0, 0, 0},
         0,
         0,
         0},
        {"sphere resting on terrain",
         kSphereMins,
         kSphereMaxs,
         {-180, -180, 55},
         {-180, -180, 55},
         0,
         0.0f,
         {0, 0, 0},
         1,
         1,
         0},
        {"sphere resting above terrain",
         kSphereMins,
         kSphereMaxs,
         {-180, -180, 60},
         {-180, -180, 60},
         0,
         1.0f,
         {0, 0, 0},
         0,
         0,
         0},
    };
    for (const TraceCase &c : cases)
    {
        const TraceResult r = Test_TraceBox(c.start.p(), c.end.p(), c.mins.p(), c.maxs.p(), c.handle);
        ExpectTraceCase(r, c);
        EXPECT_EQ(r.partIndex, NO_PART_INDEX) << c.what;
        EXPECT_EQ(r.hitType, 0) << c.what;
        if (c.startSolid || c.fraction < 1.0f)
            EXPECT_EQ(r.contents, TEST_CONTENTS_SOLID) << c.what;
        else
            EXPECT_EQ(r.contents, 0) << c.what;
    }
}

TEST_F(TraceTest, HitsReportTheirMaterial)
{
    const float down[3] = {64, 0, 200}, floor[3] = {64, 0, 0}, zero[3] = {0, 0, 0};
    TraceResult r = Test_TraceBox(down, floor, zero, zero);
    EXPECT_EQ(r.surfaceFlags, 0x00300000);
    EXPECT_EQ(r.material, &cm.materials[1]);
    const float start[3] = {-100, -100, 100}, end[3] = {-100, -100, -100};
    r = Test_TraceBox(start, end, zero, zero);
    EXPECT_EQ(r.surfaceFlags, TEST_SURFACE_FLAGS_STONE);
    EXPECT_EQ(r.material, &cm.materials[0]);
    // Solid starts report no surface.
    const float inside[3] = {-100, -100, -8}, inside2[3] = {-90, -100, -6};
    EXPECT_EQ(Test_TraceBox(inside, inside2, zero, zero).surfaceFlags, 0);
    // A mask that misses the brushes' contents sees nothing.
    EXPECT_EQ(Test_TraceBox(start, end, zero, zero, 0, 0x10).fraction, 1.0f);
}

TEST_F(TraceTest, ResultsOnlyEverShorten)
{
    const float zero[3] = {0, 0, 0};
    const float start[3] = {-100, -100, 100}, end[3] = {-100, -100, -100};
    TraceResult r = Test_TraceBox(start, end, zero, zero);
    const float first = r.fraction;
    // A farther hit leaves the nearer one in place.
    const float high[3] = {-100, -100, 200};
    CM_Trace(&r, high, end, zero, zero, 0, TEST_CONTENTS_SOLID);
    EXPECT_EQ(r.fraction, first);
    EXPECT_EQ(r.normal[2], 1.0f);
    // Nothing hit: the cleared record.
    const float a[3] = {-100, -100, 100}, b[3] = {-100, -50, 100};
    r = Test_TraceBox(a, b, zero, zero);
    EXPECT_EQ(r.fraction, 1.0f);
    EXPECT_EQ(r.surfaceFlags, 0);
    EXPECT_EQ(r.contents, 0);
    EXPECT_EQ(r.material, nullptr);
    EXPECT_EQ(r.walkable, 0);
    EXPECT_EQ(r.partIndex, NO_PART_INDEX);
}

TEST_F(TraceTest, WorldLineTrace)
{
    const float start[3] = {-100, -100, 100}, end[3] = {-100, -100, -100};
    float hit[3] = {0, 0, 0};
    float fraction = -1.0f;
    EXPECT_EQ(CM_WorldLineTrace(start, end, TEST_CONTENTS_SOLID, TEST_SURFACE_FLAGS_STONE, hit, &fraction),
              TEST_SURFACE_FLAGS_STONE);
    EXPECT_FLOAT_EQ(fraction, 99.875f / 200.0f);
    EXPECT_NEAR(hit[2], 0.125f, 1e-4f);
    hit[2] = 77.0f;
    fraction = -1.0f;
    EXPECT_EQ(CM_WorldLineTrace(start, end, TEST_CONTENTS_SOLID, 0x00200000, hit, &fraction), 0);
    EXPECT_FLOAT_EQ(fraction, 99.875f / 200.0f);
    EXPECT_EQ(hit[2], 77.0f);
    // The door is not part of the world.
    const float a[3] = {-250, 0, 64}, b[3] = {-100, 0, 64};
    EXPECT_EQ(CM_WorldLineTrace(a, b, TEST_CONTENTS_SOLID, -1, hit, &fraction), 0);
    EXPECT_EQ(fraction, 1.0f);
}

TEST_F(TraceTest, CallersListReplacesTheWorldTree)
{
    const float zero[3] = {0, 0, 0};
    const TraceListEntry list[] = {{1, &cm.brushes[7]}};  // the door's brush
    const float start[3] = {-100, -100, 100}, end[3] = {-100, -100, -100};
    TraceResult r;
    CM_TraceBox(&r, start, end, zero, zero, 0, TEST_CONTENTS_SOLID, list, 1);
    EXPECT_EQ(r.fraction, 1.0f);  // the floor is not looked at
    const float a[3] = {-250, 0, 64}, b[3] = {-100, 0, 64};
    CM_TraceBox(&r, a, b, zero, zero, 0, TEST_CONTENTS_SOLID, list, 1);
    EXPECT_FLOAT_EQ(r.fraction, 49.875f / 150.0f);
    const float rest[3] = {-150, 0, 64};
    CM_TraceBox(&r, rest, rest, zero, zero, 0, TEST_CONTENTS_SOLID, list, 1);
    EXPECT_EQ(r.allSolid, 1);
}

TEST_F(TraceTest, CollisionMapBrushesIgnoreTheMask)
{
    ClipBrush brush{};
    for (int k = 0; k < 3; ++k)
    {
        brush.mins[k] = -10.0f;
        brush.maxs[k] = 10.0f;
    }
    brush.contents = 0x4000;
    const ModelCollmapEntry entry{&brush};
    const ModelCollmap collmap{1, &entry};
    EXPECT_EQ(CM_TempCollmapModelHandle(&collmap), TEMP_COLLMAP_HANDLE);
    const float zero[3] = {0, 0, 0};
    const float start[3] = {-50, 0, 0}, end[3] = {50, 0, 0};
    TraceResult r = Test_TraceBox(start, end, zero, zero, TEMP_COLLMAP_HANDLE, TEST_CONTENTS_SOLID);
    EXPECT_FLOAT_EQ(r.fraction, 39.875f / 100.0f);
    EXPECT_EQ(r.contents, 0x4000);
    r = Test_TraceBox(zero, zero, zero, zero, TEMP_COLLMAP_HANDLE, TEST_CONTENTS_SOLID);
    EXPECT_EQ(r.allSolid, 1);
}

// The temporary box model as a capsule: (-16, -16, 0) to (16, 16, 72) is a
// capsule of radius 16 around the core from z 16 to z 56.
class BoxModelTest : public TraceTest
{
protected:
    ClipHandle SetBox(V3 mins, V3 maxs, int contents = TEST_CONTENTS_SOLID)
    {
        return CM_SetThreadBoxModel(mins.p(), maxs.p(), contents);
    }
};

TEST_F(BoxModelTest, CapsuleTraces)
{
    const TraceCase cases[] = {
        {"falling sphere onto the top",
         kSphereMins,
         kSphereMaxs,
         {0, 0, 200},
         {0, 0, 0},
         TEMP_BOX_HANDLE,
         0.599375f,
         {0, 0, 1},
         0,
         0,
         1},
        {"sliding capsule into the side",
         kPlayerMins,
         kPlayerMaxs,
         {-100, 0, 0},
         {0, 0, 0},
         TEMP_BOX_HANDLE,
         0.67875f,
         {-1, 0, 0},
         0,
         0,
         0},
        {"starting beside, above",
         kSphereMins,
         kSphereMaxs,
         {5, 0, 100},
         {5, 0, 100},
         TEMP_BOX_HANDLE,
         1.0f,
         {0, 0, 0},
         0,
         0,
         0},
        {"resting at the same height",
         kSphereMins,
         kSphereMaxs,
         {5, 0, 36},
         {5, 0, 36},
         TEMP_BOX_HANDLE,
         0.0f,
         {0, 0, 0},
         1,
         1,
         0},
        {"moving inside, staying inside",
         kSphereMins,
         kSphereMaxs,
         {5, 0, 36},
         {6, 0, 30},
         TEMP_BOX_HANDLE,
         0.0f,
         {1, 0, 0},
         1,
         1,
         0},
        {"moving inside, leaving upwards",
         kSphereMins,
         kSphereMaxs,
         {5, 0, 36},
         {5, 0, 300},
         TEMP_BOX_HANDLE,
         0.0f,
         {1, 0, 0},
         1,
         0,
         0},
        {"passing well beside",
         kSphereMins,
         kSphereMaxs,
         {-100, 60, 36},
         {100, 60, 36},
         TEMP_BOX_HANDLE,
         1.0f,
         {0, 0, 0},
         0,
         0,
         0},
    };
    for (const TraceCase &c : cases)
    {
        SetBox(kPlayerMins, kPlayerMaxs);
        const TraceResult r = Test_TraceBox(c.start.p(), c.end.p(), c.mins.p(), c.maxs.p(), c.handle);
        ExpectTraceCase(r, c);
        EXPECT_EQ(r.surfaceFlags, 0) << c.what;
    }
}

TEST_F(BoxModelTest, WideBoxIsASphereAndContentsAreMasked)
{
    // Half extents (20, 20, 5): a sphere of radius 5 at (0, 0, 5).
    SetBox({-20, -20, 0}, {20, 20, 10}, 0x100);
    const float zero[3] = {0, 0, 0}, start[3] = {0, 0, 100}, end[3] = {0, 0, 0};
    TraceResult r = Test_TraceBox(start, end, zero, zero, TEMP_BOX_HANDLE, 0x100);
    EXPECT_NEAR(r.fraction, 0.89875f, 1e-5f);
    EXPECT_EQ(r.contents, 0x100);
    EXPECT_EQ(Test_TraceBox(start, end, zero, zero, TEMP_BOX_HANDLE, TEST_CONTENTS_SOLID).fraction, 1.0f);
    EXPECT_EQ(CM_ClipModelContents(TEMP_BOX_HANDLE), -1);
    float mins[3], maxs[3];
    CM_GetClipModelBounds(TEMP_BOX_HANDLE, mins, maxs);
    EXPECT_EQ(mins[0], -20.0f);
    EXPECT_EQ(maxs[2], 10.0f);
}

TEST_F(BoxModelTest, EachThreadHasItsOwnBox)
{
    SetBox({-16, -16, 0}, {16, 16, 72});
    float otherFraction = -1.0f;
    std::thread worker([&otherFraction] {
        Sys_AttachThreadLocals(THREAD_INDEX_WORKER0);
        const float mins[3] = {-16, -16, 100}, maxs[3] = {16, 16, 172};
        CM_SetThreadBoxModel(mins, maxs, TEST_CONTENTS_SOLID);
        const float zero[3] = {0, 0, 0}, start[3] = {0, 0, 300}, end[3] = {0, 0, 0};
        TraceResult r;
        CM_TraceBox(&r, start, end, zero, zero, TEMP_BOX_HANDLE, TEST_CONTENTS_SOLID);
        otherFraction = r.fraction;
    });
    worker.join();
    // This thread's box tops out at z 72, the worker's at 172.
    const float zero[3] = {0, 0, 0}, start[3] = {0, 0, 300}, end[3] = {0, 0, 0};
    const TraceResult mine = Test_TraceBox(start, end, zero, zero, TEMP_BOX_HANDLE);
    EXPECT_NEAR(mine.fraction, (300.0f - 72.0f) / 300.0f, 1e-3f);
    EXPECT_NEAR(otherFraction, (300.0f - 172.0f) / 300.0f, 1e-3f);
}

TEST_F(TraceTest, RaySlabTest)
{
    TraceRay ray{{-10, 0, 0}, {10, 0, 0}, {}};
    CM_ComputeRayInverseDelta(&ray);
    EXPECT_EQ(ray.inverseDelta[0], -1.0f / 20.0f);
    EXPECT_EQ(ray.inverseDelta[1], 0.0f);
    const float mins[3] = {-1, -1, -1}, maxs[3] = {1, 1, 1};
    EXPECT_EQ(CM_RayMissesBounds(&ray, mins, maxs, 1.0f), 0);
    EXPECT_EQ(CM_RayMissesBounds(&ray, mins, maxs, 0.45f), 1);  // the entry at 0.45 counts as a miss
    EXPECT_EQ(CM_RayMissesBounds(&ray, mins, maxs, 0.46f), 0);
    const float far[3] = {5, 5, 5}, farMax[3] = {6, 6, 6};
    EXPECT_EQ(CM_RayMissesBounds(&ray, far, farMax, 1.0f), 1);
    TraceRay inside{{0, 0, 0}, {0.5f, 0, 0}, {}};
    CM_ComputeRayInverseDelta(&inside);
    EXPECT_EQ(CM_RayMissesBounds(&inside, mins, maxs, 1.0f), 0);
    const float touch[3] = {-1, 0, -1}, touchMax[3] = {1, 1, 1};
    EXPECT_EQ(CM_RayMissesBounds(&ray, touch, touchMax, 1.0f), 0);  // running along a face overlaps
    const float atEnd[3] = {10, -1, -1}, atEndMax[3] = {11, 1, 1};
    EXPECT_EQ(CM_RayMissesBounds(&ray, atEnd, atEndMax, 1.0f), 1);  // entered exactly at the limit
}

// The inverse deltas are worked for the three axes at once: each axis holds
// 1 / (start - end), and 0 where the two are equal, whatever the other axes
// hold (equal ends, signed zeros, infinities, values that are not numbers,
// and differences too small for their inverse to be finite).
TEST_F(TraceTest, RayInverseDeltasPerAxis)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float tiny = std::numeric_limits<float>::denorm_min();
    const float values[][2] = {{-10, 10},  {3, 3},      {0.0f, -0.0f}, {-0.0f, 0.0f}, {inf, 1},   {1, inf},
                               {inf, inf}, {nan, 1},    {1, nan},      {tiny, 0},     {0, tiny},  {1e30f, -1e30f},
                               {7, 0.25f}, {-2, -2.5f}, {1e-30f, 0},   {0.1f, 0.3f},  {-inf, inf}};
    constexpr int COUNT = sizeof(values) / sizeof(values[0]);
    for (int a = 0; a < COUNT; a++)
    {
        const int b = (a * 5 + 3) % COUNT, c = (a * 11 + 7) % COUNT;
        const float(*axes[3])[2] = {&values[a], &values[b], &values[c]};
        TraceRay ray{};
        for (int k = 0; k < 3; k++)
        {
            ray.start[k] = (*axes[k])[0];
            ray.end[k] = (*axes[k])[1];
        }
        CM_ComputeRayInverseDelta(&ray);
        for (int k = 0; k < 3; k++)
        {
            SCOPED_TRACE(testing::Message() << "start " << ray.start[k] << " end " << ray.end[k]);
            const float d = ray.start[k] - ray.end[k];
            if (std::isnan(d))
            {
                EXPECT_TRUE(std::isnan(ray.inverseDelta[k]));
                continue;
            }
            const float expected = d == 0.0f ? 0.0f : 1.0f / d;
            EXPECT_EQ(std::memcmp(&ray.inverseDelta[k], &expected, sizeof(float)), 0) << ray.inverseDelta[k];
        }
    }
}

TEST_F(TraceTest, LeafWalks)
{
    uint16_t leafs[4];
    BoxLeafsQuery query{};
    query.list = leafs;
    query.maxCount = 4;
    const float mins[3] = {-10, -10, -10}, maxs[3] = {10, 10, 10};
    std::copy(mins, mins + 3, query.mins);
    std::copy(maxs, maxs + 3, query.maxs);
    CM_ListLeafsInBox_r(&query, 0);
    ASSERT_EQ(query.count, 2);
    EXPECT_EQ(leafs[0], 0);
    EXPECT_EQ(leafs[1], 1);
    // A flat box in the node's plane reaches both sides.
    BoxLeafsQuery flat{};
    flat.list = leafs;
    flat.maxCount = 4;
    const float fmins[3] = {0, -10, -10}, fmaxs[3] = {0, 10, 10};
    std::copy(fmins, fmins + 3, flat.mins);
    std::copy(fmaxs, fmaxs + 3, flat.maxs);
    CM_ListLeafsInBox_r(&flat, 0);
    EXPECT_EQ(flat.count, 2);
    // No room: nothing listed, the overflow flagged, the last leaf still known.
    BoxLeafsQuery none{};
    none.list = leafs;
    std::copy(mins, mins + 3, none.mins);
    std::copy(maxs, maxs + 3, none.maxs);
    none.lastLeaf = -7;
    CM_ListLeafsInBox_r(&none, 0);
    EXPECT_EQ(none.count, 0);
    EXPECT_EQ(none.overflowed, 1);
    EXPECT_EQ(none.lastLeaf, 1);

    int32_t segLeafs[4];
    SegmentLeafsQuery seg{0, 4, segLeafs};
    const float a[3] = {-5, 0, 0}, b[3] = {-5, 100, 0};  // parallel to the plane, within the radius
    CM_SegmentLeafnums_r(a, b, 8.0f, 0, &seg);
    EXPECT_EQ(seg.count, 2);
    SegmentLeafsQuery one{0, 4, segLeafs};
    CM_SegmentLeafnums_r(a, b, 2.0f, 0, &one);
    ASSERT_EQ(one.count, 1);
    EXPECT_EQ(segLeafs[0], 1);
    EXPECT_EQ(CM_LeafForPoint_r(a, 0), 1);
    const float c[3] = {5, 0, 0};
    EXPECT_EQ(CM_LeafForPoint_r(c, 0), 0);
}

TEST(CapsuleTriangleSweep, TheNearestFrontFaceWithinTheTriangleSetsTheFraction)
{
    // A capsule of radius 10 and core half height 20 at z 100 moving 100
    // down onto a face turned up at z 0: its lowest point (z 70) touches at 0.7.
    TraceQuery tw{};
    tw.ray.start[2] = 100.0f;
    tw.delta[2] = -100.0f;
    tw.radius = 10.0f;
    tw.coreHalfHeight = 20.0f;
    const float up[3] = {0, 0, 1};
    const float a[3] = {-100, -100, 0}, b[3] = {-100, 300, 0}, c[3] = {300, -100, 0};
    TraceResult result{};
    result.fraction = 1.0f;
    result.walkable = 1;
    result.startSolid = 1;
    CM_CapsuleTriangleSweep(&tw, a, b, c, up, &result);
    EXPECT_FLOAT_EQ(result.fraction, 0.7f);
    EXPECT_FLOAT_EQ(result.normal[2], 1.0f);
    EXPECT_EQ(result.walkable, 0);
    EXPECT_EQ(result.startSolid, 0);

    // The same face wound the other way faces down, along the motion: skipped.
    TraceResult behind{};
    behind.fraction = 1.0f;
    CM_CapsuleTriangleSweep(&tw, a, c, b, up, &behind);
    EXPECT_EQ(behind.fraction, 1.0f);
    // A nearer hit already found stays; so does a miss beside the triangle.
    TraceResult nearer{};
    nearer.fraction = 0.5f;
    CM_CapsuleTriangleSweep(&tw, a, b, c, up, &nearer);
    EXPECT_EQ(nearer.fraction, 0.5f);
    tw.ray.start[0] = 500.0f;
    TraceResult beside{};
    beside.fraction = 1.0f;
    CM_CapsuleTriangleSweep(&tw, a, b, c, up, &beside);
    EXPECT_EQ(beside.fraction, 1.0f);
}
// The moving capsule against a brush's six axial faces, as the faces were
// tested before they went in line one by one with their sign fixed (kept
// here as the reference): a loop over the two sides with the sign as a
// factor.  Every result of the trace must be the reference's to the bit,
// over random sweeps of a point, a sphere and a player's box and over
// sweeps that start and end on, just inside and just outside the faces and
// their epsilon.
struct AxialReference
{
    bool touched;  // false: the loop left the brush alone
    int leadSide;
    float enterFrac;
    bool getOut;
};

AxialReference ReferenceAxialFaces(const TraceQuery *tw, const ClipBrush *brush, float fraction)
{
    float enterFrac = 0.0f;
    float leaveFrac = fraction;
    bool getOut = true;
    int leadSide = -1;
    for (int side = 0; side < 2; ++side)
    {
        const float sign = side ? 1.0f : -1.0f;
        const float *faces = side ? brush->maxs : brush->mins;
        for (int i = 0; i < 3; ++i)
        {
            const float o = tw->axialOffset[i];
            const float d1 = sign * (tw->ray.start[i] - faces[i]) - o;
            const float d2 = sign * (tw->ray.end[i] - faces[i]) - o;
            if (d1 > 0.0f)
            {
                if (d2 >= (d1 < SURFACE_CLIP_EPSILON ? d1 : SURFACE_CLIP_EPSILON))
                    return {false, -1, 0.0f, false};
                const float f = (d1 - SURFACE_CLIP_EPSILON) * sign * tw->ray.inverseDelta[i];
                if (f >= leaveFrac)
                    return {false, -1, 0.0f, false};
                if (d2 > 0.0f)
                    getOut = false;
                if (f > enterFrac)
                {
                    enterFrac = f;
                    leadSide = side * 3 + i;
                }
                else if (leadSide < 0)
                    leadSide = side * 3 + i;
            }
            else if (d2 > 0.0f)
            {
                const float f = d1 * sign * tw->ray.inverseDelta[i];
                if (f <= enterFrac)
                    return {false, -1, 0.0f, false};
                getOut = false;
                if (f < leaveFrac)
                    leaveFrac = f;
            }
        }
    }
    return {true, leadSide, enterFrac, getOut};
}

TEST_F(TraceTest, BrushAxialFacesGiveTheReferenceResults)
{
    ClipBrush brush{};
    const float brushMins[3] = {-10.0f, -20.0f, -5.0f};
    const float brushMaxs[3] = {10.0f, 20.0f, 30.0f};
    for (int k = 0; k < 3; ++k)
    {
        brush.mins[k] = brushMins[k];
        brush.maxs[k] = brushMaxs[k];
        brush.axialMaterialNum[0][k] = brush.axialMaterialNum[1][k] = -1;
    }
    brush.contents = TEST_CONTENTS_SOLID;
    const ModelCollmapEntry entry{&brush};
    const ModelCollmap collmap{1, &entry};
    const V3 sizes[][2] = {{kPoint, kPoint}, {kSphereMins, kSphereMaxs}, {kPlayerMins, kPlayerMaxs}};
    // Offsets from a face: on it, about the epsilon and a unit off.
    const float nearFace[] = {0.0f, 0.0625f, -0.0625f, 0.125f, -0.125f, 0.1875f, -0.1875f, 1.0f, -1.0f};

    std::mt19937 random(8);
    std::uniform_real_distribution<float> spread(-60.0f, 60.0f);
    std::uniform_int_distribution<int> pick(0, 8);
    int misses = 0;
    int inside = 0;
    int hits = 0;
    for (int n = 0; n < 6000; ++n)
    {
        const V3 *size = sizes[n % 3];
        const float *mins = size[0].p();
        const float *maxs = size[1].p();
        float start[3];
        float end[3];
        for (int k = 0; k < 3; ++k)
        {
            start[k] = spread(random);
            end[k] = spread(random);
        }
        if (n % 2)
        {
            // One end (or both) on or about a face, counting the box's reach.
            const int axis = n / 2 % 3;
            const int side = n / 6 % 2;
            const float centre = (mins[axis] + maxs[axis]) * 0.5f;
            const float reach = side ? maxs[axis] - centre : -(maxs[axis] - centre);
            const float face = (side ? brush.maxs[axis] : brush.mins[axis]) + reach - centre;
            start[axis] = face + nearFace[pick(random)];
            if (n % 4 == 1)
                end[axis] = face + nearFace[pick(random)];
        }
        if (start[0] == end[0] && start[1] == end[1] && start[2] == end[2])
            continue;
        EXPECT_EQ(CM_TempCollmapModelHandle(&collmap), TEMP_COLLMAP_HANDLE);
        const TraceResult got = Test_TraceBox(start, end, mins, maxs, TEMP_COLLMAP_HANDLE, TEST_CONTENTS_SOLID);
        TraceQuery tw{};
        CM_SetupTraceQuery(&tw, start, end, mins, maxs);
        const AxialReference want = ReferenceAxialFaces(&tw, &brush, 1.0f);
        const std::string where = "case " + std::to_string(n);
        if (!want.touched)
        {
            ++misses;
            EXPECT_EQ(got.fraction, 1.0f) << where;
            EXPECT_EQ(got.startSolid, 0) << where;
            continue;
        }
        EXPECT_EQ(got.contents, TEST_CONTENTS_SOLID) << where;
        if (want.leadSide < 0)
        {
            ++inside;
            EXPECT_EQ(got.startSolid, 1) << where;
            EXPECT_EQ(got.allSolid, want.getOut ? 1 : 0) << where;
            EXPECT_EQ(got.fraction, want.getOut ? 0.0f : 1.0f) << where;
            continue;
        }
        ++hits;
        uint32_t gotBits = 0;
        uint32_t wantBits = 0;
        std::memcpy(&gotBits, &got.fraction, 4);
        std::memcpy(&wantBits, &want.enterFrac, 4);
        EXPECT_EQ(gotBits, wantBits) << where;
        float normal[3] = {0.0f, 0.0f, 0.0f};
        normal[want.leadSide % 3] = want.leadSide / 3 ? 1.0f : -1.0f;
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(got.normal[k], normal[k]) << where;
        EXPECT_EQ(got.startSolid, 0) << where;
    }
    // The sweeps reach every outcome: misses, hits and starts inside.
    EXPECT_GT(misses, 0);
    EXPECT_GT(inside, 0);
    EXPECT_GT(hits, 0);
}

// The query set-up works the three axes in the lanes of one register; the
// reference below is the set-up as a loop over the axes, kept here.  Every
// field the set-up fills must hold the reference's bits, over a table of
// boxes and sweeps (a point, a player's box, a flat and an inverted box, no
// move, a move along one axis, negative zeros, huge and not-a-number
// coordinates) and over random sweeps.
void ReferenceSetupTraceQuery(TraceQuery *tw, const float start[3], const float end[3], const float mins[3],
                              const float maxs[3])
{
    for (int k = 0; k < 3; ++k)
    {
        const float c = (mins[k] + maxs[k]) * 0.5f;
        tw->ray.start[k] = start[k] + c;
        tw->ray.end[k] = end[k] + c;
        tw->size[k] = maxs[k] - c;
        tw->delta[k] = tw->ray.end[k] - tw->ray.start[k];
        tw->midpoint[k] = (tw->ray.start[k] + tw->ray.end[k]) * 0.5f;
        tw->halfMove[k] = tw->delta[k] * 0.5f;
        tw->halfMoveAbs[k] = std::fabs(tw->halfMove[k]);
        const float d = tw->ray.start[k] - tw->ray.end[k];
        tw->ray.inverseDelta[k] = d != 0.0f ? 1.0f / d : 0.0f;
    }
    tw->moveLengthSq = tw->delta[0] * tw->delta[0] + tw->delta[1] * tw->delta[1] + tw->delta[2] * tw->delta[2];
    tw->moveLength = std::sqrt(tw->moveLengthSq);
    tw->radius = tw->size[0] < tw->size[2] ? tw->size[0] : tw->size[2];
    tw->coreHalfHeight = tw->size[2] - tw->radius;
    tw->sizeLen = std::sqrt(tw->size[0] * tw->size[0] + tw->size[1] * tw->size[1] + tw->size[2] * tw->size[2]);
    tw->axialOffset[0] = tw->radius;
    tw->axialOffset[1] = tw->radius;
    tw->axialOffset[2] = tw->coreHalfHeight + tw->radius;
    for (int k = 0; k < 3; ++k)
    {
        const float lo = tw->ray.start[k] < tw->ray.end[k] ? tw->ray.start[k] : tw->ray.end[k];
        const float hi = tw->ray.start[k] < tw->ray.end[k] ? tw->ray.end[k] : tw->ray.start[k];
        const float grow = k == 2 ? tw->coreHalfHeight + tw->radius : tw->radius;
        tw->bounds[0][k] = lo - grow;
        tw->bounds[1][k] = hi + grow;
    }
    const float volume = (tw->bounds[1][0] - tw->bounds[0][0]) * (tw->bounds[1][1] - tw->bounds[0][1]) *
                         (tw->bounds[1][2] - tw->bounds[0][2]);
    tw->tightSweep = volume < 16.0f * tw->size[0] * tw->size[1] * tw->size[2] * tw->moveLength ? 1 : 0;
    tw->pointOnly = 0;
    tw->doubleSided = 0;
}

// The fields the set-up fills, byte for byte (a field's name on a difference).
void ExpectSameSetup(const TraceQuery &got, const TraceQuery &want, const std::string &what)
{
    const auto same = [&](const void *a, const void *b, size_t size, const char *field) {
        EXPECT_EQ(std::memcmp(a, b, size), 0) << what << ": " << field;
    };
    same(got.delta, want.delta, sizeof(got.delta), "delta");
    same(got.midpoint, want.midpoint, sizeof(got.midpoint), "midpoint");
    same(got.halfMove, want.halfMove, sizeof(got.halfMove), "halfMove");
    same(got.halfMoveAbs, want.halfMoveAbs, sizeof(got.halfMoveAbs), "halfMoveAbs");
    same(got.size, want.size, sizeof(got.size), "size");
    same(got.bounds, want.bounds, sizeof(got.bounds), "bounds");
    same(got.axialOffset, want.axialOffset, sizeof(got.axialOffset), "axialOffset");
    same(&got.ray, &want.ray, sizeof(got.ray), "ray");
    same(&got.moveLength, &want.moveLength, sizeof(float), "moveLength");
    same(&got.moveLengthSq, &want.moveLengthSq, sizeof(float), "moveLengthSq");
    same(&got.radius, &want.radius, sizeof(float), "radius");
    same(&got.coreHalfHeight, &want.coreHalfHeight, sizeof(float), "coreHalfHeight");
    same(&got.sizeLen, &want.sizeLen, sizeof(float), "sizeLen");
    EXPECT_EQ(got.tightSweep, want.tightSweep) << what;
    EXPECT_EQ(got.pointOnly, want.pointOnly) << what;
    EXPECT_EQ(got.doubleSided, want.doubleSided) << what;
}

TEST(TraceQuerySetup, FillsTheFieldsTheReferenceLoopFills)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float huge = 3.0e38f;
    struct SetupCase
    {
        const char *what;
        V3 mins, maxs, start, end;
    };
    const SetupCase cases[] = {
        {"point", kPoint, kPoint, {1, 2, 3}, {40, -50, 60}},
        {"player box", kPlayerMins, kPlayerMaxs, {100, 200, 0.25f}, {100, 200, -0.25f}},
        {"no move", kPlayerMins, kPlayerMaxs, {5, 5, 5}, {5, 5, 5}},
        {"along x only", kSphereMins, kSphereMaxs, {-100, 7, 7}, {100, 7, 7}},
        {"flat box", {-8, -8, 0}, {8, 8, 0}, {0, 0, 0}, {3, 4, 0}},
        {"inverted box", {8, 8, 8}, {-8, -8, -8}, {0, 0, 0}, {10, 10, 10}},
        {"negative zeros", {-0.0f, -0.0f, -0.0f}, {-0.0f, -0.0f, -0.0f}, {-0.0f, 0.0f, -0.0f}, {0.0f, -0.0f, -0.0f}},
        {"huge", kPlayerMins, kPlayerMaxs, {-huge, huge, 0}, {huge, -huge, 1}},
        {"not a number", kPlayerMins, kPlayerMaxs, {nan, 0, 0}, {1, nan, 2}},
        {"not a number box", {nan, -1, -1}, {1, 1, nan}, {0, 0, 0}, {1, 1, 1}},
        {"tiny move", kPlayerMins, kPlayerMaxs, {1e-30f, 0, 0}, {0, 1e-38f, 0}},
    };
    for (const SetupCase &c : cases)
    {
        TraceQuery got{}, want{};
        CM_SetupTraceQuery(&got, c.start.p(), c.end.p(), c.mins.p(), c.maxs.p());
        ReferenceSetupTraceQuery(&want, c.start.p(), c.end.p(), c.mins.p(), c.maxs.p());
        ExpectSameSetup(got, want, c.what);
    }

    std::mt19937 random(83);
    std::uniform_real_distribution<float> coordinate(-4000.0f, 4000.0f), extent(0.0f, 64.0f);
    for (int n = 0; n < 2000; n++)
    {
        float start[3], end[3], mins[3], maxs[3];
        for (int k = 0; k < 3; k++)
        {
            start[k] = coordinate(random);
            // One sweep in four keeps an axis still.
            end[k] = n % 4 == k ? start[k] : coordinate(random);
            mins[k] = -extent(random);
            maxs[k] = n % 5 == 0 ? -mins[k] : extent(random);
        }
        TraceQuery got{}, want{};
        CM_SetupTraceQuery(&got, start, end, mins, maxs);
        ReferenceSetupTraceQuery(&want, start, end, mins, maxs);
        ExpectSameSetup(got, want, "random sweep " + std::to_string(n));
    }
}
}  // namespace

namespace
{
// A world trace whose mask none of the world's leaves hold meets nothing;
// what the leaves hold is the map's that is loaded now, not an earlier one's.
// The box room of solid brushes is loaded, then the same room with a block
// of water (contents 0x20) on the floor, then the first room again: the
// water mask meets the block only while the second room is loaded.
TEST_F(CollisionTest, WorldTracesSeeTheContentsOfTheMapLoadedNow)
{
    constexpr int WATER = 0x20;
    const TestBspMap dry = TestBsp_BoxRoom();
    TestBspMap wet = TestBsp_BoxRoom();
    wet.materials.push_back({"water", 0, WATER});
    wet.brushes.push_back({{-64, -64, 0}, {64, 64, 32}, 1, {}, 0});

    const float zero[3] = {0, 0, 0};
    const float above[3] = {0, 0, 100}, below[3] = {0, 0, 16};
    const float inside[3] = {0, 0, 16};
    const float mins[3] = {-8, -8, -8}, maxs[3] = {8, 8, 8};
    const float wallStart[3] = {0, 0, 100}, wallEnd[3] = {400, 0, 100};
    struct Stage
    {
        const TestBspMap *map;
        bool water;
    };
    const Stage stages[] = {{&dry, false}, {&wet, true}, {&dry, false}};
    int n = 0;
    for (const Stage &stage : stages)
    {
        const std::string name = "stage" + std::to_string(n++);
        ASSERT_FALSE(LoadMapBytes(name, TestBsp_BuildFile(*stage.map)).raised) << name;

        // A line down onto the block stops 0.125 above its top (z = 32).
        TraceResult r = Test_TraceBox(above, below, zero, zero, 0, WATER);
        EXPECT_FLOAT_EQ(r.fraction, stage.water ? 67.875f / 84.0f : 1.0f) << name;
        EXPECT_EQ(r.contents, stage.water ? WATER : 0) << name;
        // A box resting inside the block starts and stays in it.
        r = Test_TraceBox(inside, inside, mins, maxs, 0, WATER);
        EXPECT_EQ(r.startSolid, stage.water ? 1 : 0) << name;
        EXPECT_EQ(r.allSolid, stage.water ? 1 : 0) << name;
        float hit[3] = {0, 0, 0};
        float fraction = -1.0f;
        CM_WorldLineTrace(above, below, WATER, -1, hit, &fraction);
        EXPECT_FLOAT_EQ(fraction, stage.water ? 67.875f / 84.0f : 1.0f) << name;
        // The solid walls stay where they are whatever else the room holds:
        // the +x wall's face at x = 256, less 0.125.
        r = Test_TraceBox(wallStart, wallEnd, zero, zero, 0, TEST_CONTENTS_SOLID);
        EXPECT_FLOAT_EQ(r.fraction, 255.875f / 400.0f) << name;
        // Above the block, the water mask meets nothing on the way to the wall.
        EXPECT_EQ(Test_TraceBox(wallStart, wallEnd, zero, zero, 0, WATER).fraction, 1.0f) << name;
    }
}
}  // namespace
