// The water height grid: its lookup over blocks of 16 cells of 25 units, its
// fill from a map file's lumps, and the simulation window's cells, surface
// samples and ripples.
#include "effects/fx_local.h"

#include "collision/collision.h"
#include "tests/support/collision_maps.h"
#include "tests/support/error_capture.h"
#include "tools/writers/bsp_writer.h"
#include "universal/com_memory.h"
#include "universal/dvar.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace
{
WaterGridEntry Entry(int16_t height) { return {height, 0, 0, {0, 0, 0, 0}}; }

class WaterGridTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!com_hunk.base)
            Hunk_CreateMain();
        Water_AllocGrids();
        Water_ClearMapGrid();
    }
    void TearDown() override
    {
        Water_ClearMapGrid();
        Hunk_ClearAll();
    }

    // Block columns -1..1 of row 0: heights 10, 20 and none.
    void SetThreeBlocks()
    {
        const int32_t bounds[4] = {-1, 0, 2, 1};
        const WaterGridEntry entries[3] = {Entry(10), Entry(20), Entry(-32768)};
        Water_SetMapGrid(bounds, entries, 3);
    }
};

float HeightAt(float x, float y)
{
    const float point[3] = {x, y, 0.0f};
    return Water_GetSurfaceHeight(point);
}

TEST_F(WaterGridTest, AnEmptyGridHasNoWater)
{
    const float point[3] = {0, 0, 0};
    EXPECT_EQ(Water_GetSurfaceHeight(point), -32768.0f);
    EXPECT_EQ(Water_GetSurfaceHeightRaw(point), -32768.0f);
    float height = 1.0f;
    EXPECT_FALSE(Water_GetFirstGridHeight(&height));
    const WaterGridEntry *corners[4];
    EXPECT_FALSE(Water_GetGridCorners(0, 0, corners));
    EXPECT_FALSE(Water_IsUnderwater(point));
}

TEST_F(WaterGridTest, PointsFindTheBlockOfTheirNearestCellCorner)
{
    SetThreeBlocks();
    // Block -1 holds cells -16..-1, block 0 cells 0..15, block 1 cells 16..31.
    struct Case
    {
        float x;
        float height;
    } cases[] = {
        {12.5f, 20.0f},        // cell 1 (halves round upward)
        {-12.5f, 20.0f},       // cell 0
        {-12.6f, 10.0f},       // cell -1: the last cell of block -1, the first column
        {-400.0f, 10.0f},      // cell -16
        {-425.0f, -32768.0f},  // cell -17 lies before the grid
        {387.0f, 20.0f},       // cell 15
        {400.0f, -32768.0f},   // cell 16: the block stores -32768
        {800.0f, -32768.0f},   // block column 2 = width: past the grid
    };
    for (const Case &c : cases)
        EXPECT_EQ(HeightAt(c.x, 0.0f), c.height) << "x " << c.x;
    EXPECT_EQ(HeightAt(0.0f, -12.6f), -32768.0f);  // row -1 lies outside
    EXPECT_EQ(HeightAt(0.0f, 387.0f), 20.0f);
    // A point that is not finite, or past any cell, lies in no block.
    for (const float v : {NAN, INFINITY, -INFINITY, 1e30f, -3e38f})
    {
        const float alongX[3] = {v, 0.0f, 0.0f}, alongY[3] = {12.5f, v, 0.0f};
        EXPECT_EQ(Water_GetSurfaceHeightRaw(alongX), -32768.0f) << v;
        EXPECT_EQ(Water_GetSurfaceHeightRaw(alongY), -32768.0f) << v;
    }
}

TEST_F(WaterGridTest, ALookupReadsOnlyTheStoredEntries)
{
    // A 2 x 2 grid with two entries: the second row has no water.
    const int32_t bounds[4] = {0, 0, 2, 2};
    const WaterGridEntry entries[2] = {Entry(5), Entry(6)};
    Water_SetMapGrid(bounds, entries, 2);
    EXPECT_EQ(HeightAt(0.0f, 0.0f), 5.0f);
    EXPECT_EQ(HeightAt(400.0f, 0.0f), 6.0f);
    EXPECT_EQ(HeightAt(0.0f, 400.0f), -32768.0f);
    EXPECT_EQ(HeightAt(400.0f, 400.0f), -32768.0f);
    const WaterGridEntry *corners[4];
    EXPECT_FALSE(Water_GetGridCorners(0, 16, corners));
    ASSERT_TRUE(Water_GetGridCorners(0, 0, corners));
    EXPECT_EQ(corners[1]->height, 6);
    EXPECT_EQ(corners[2]->height, 5);  // the lower block is not stored
}

TEST_F(WaterGridTest, GridCornersStopAtTheEdge)
{
    const int32_t bounds[4] = {0, 0, 2, 2};
    const WaterGridEntry entries[4] = {Entry(1), Entry(2), Entry(3), Entry(4)};
    Water_SetMapGrid(bounds, entries, 4);
    const WaterGridEntry *corners[4];
    ASSERT_TRUE(Water_GetGridCorners(0, 0, corners));
    EXPECT_EQ(corners[0]->height, 1);
    EXPECT_EQ(corners[1]->height, 2);
    EXPECT_EQ(corners[2]->height, 3);
    EXPECT_EQ(corners[3]->height, 4);
    ASSERT_TRUE(Water_GetGridCorners(31, 31, corners));
    for (const WaterGridEntry *corner : corners)
        EXPECT_EQ(corner->height, 4);
    ASSERT_TRUE(Water_GetGridCorners(16, 0, corners));
    EXPECT_EQ(corners[1]->height, 2);
    EXPECT_EQ(corners[2]->height, 4);
    EXPECT_FALSE(Water_GetGridCorners(32, 0, corners));
    EXPECT_FALSE(Water_GetGridCorners(-1, 0, corners));
}

TEST_F(WaterGridTest, FirstGridHeightTakesEveryHundredthEntry)
{
    const int32_t bounds[4] = {0, 0, 250, 1};
    std::vector<WaterGridEntry> entries(250, Entry(-32768));
    entries[150] = Entry(7);  // not sampled
    entries[200] = Entry(9);
    Water_SetMapGrid(bounds, entries.data(), 250);
    float height = 0.0f;
    ASSERT_TRUE(Water_GetFirstGridHeight(&height));
    EXPECT_EQ(height, 9.0f);
    entries[200] = Entry(-32768);
    Water_SetMapGrid(bounds, entries.data(), 250);
    ASSERT_TRUE(Water_GetFirstGridHeight(&height));
    EXPECT_EQ(height, -32768.0f);
}

TEST_F(WaterGridTest, AnInactiveWindowGivesTheFlatMapSurface)
{
    SetThreeBlocks();
    ASSERT_TRUE(waterSim.inactive);
    const float point[3] = {-300.0f, 40.0f, 3.0f};
    WaterSurfaceSample sample;
    std::memset(&sample, 0x7f, sizeof(sample));
    Water_SampleSurface(point, &sample);
    const float expected[15] = {-300, 40, 10, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
    EXPECT_EQ(std::memcmp(&sample, expected, sizeof(expected)), 0);
    Water_SampleSurfaceFrame(point, &sample);
    EXPECT_EQ(std::memcmp(&sample, expected, sizeof(expected)), 0);
    EXPECT_EQ(Water_GetBaseHeight(point), 10.0f);
    EXPECT_TRUE(Water_IsUnderwater(point));
    const float above[3] = {-300.0f, 40.0f, 11.0f};
    EXPECT_FALSE(Water_IsUnderwater(above));
    // Ripples change nothing while the window is inactive.
    Water_AddImpactRipple(point, 3, 0.5f);
    Water_AddDefaultRipple(point);
    for (int b = 0; b < 2; b++)
        for (int r = 0; r < WATER_SIM_SIZE; r++)
            for (int c = 0; c < WATER_SIM_SIZE; c++)
                ASSERT_EQ(waterSim.cells[b][(r)*WATER_SIM_SIZE + (c)].height, 0.0f);
}

class WaterWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        saved_ = waterSim;
        Water_AllocGrids();
        for (WaterSimCell *buffer : waterSim.cells)
            std::memset(buffer, 0, sizeof(WaterSimCell) * WATER_SIM_SIZE * WATER_SIM_SIZE);
        waterSim.inactive = false;
        waterSim.centreX = 0;
        waterSim.centreY = 0;
        waterSim.ringX = 0;
        waterSim.ringY = 0;
        waterSim.phase = 15;
        waterSim.cellSize = 25.0f;
    }
    void TearDown() override
    {
        // Buffers this test allocated go back before the record is restored.
        if (!saved_.allocated)
            Water_FreeGrids();
        waterSim = saved_;
    }
    static inline WaterSimWindow saved_;
};

TEST_F(WaterWindowTest, TheWindowReaches127CellsFromItsCentre)
{
    struct Case
    {
        float x;
        bool inside;
        int32_t column;
    } cases[] = {
        {127 * 25.0f + 1.0f, true, 127},
        {128 * 25.0f + 1.0f, false, 0},
        {-127 * 25.0f - 1.0f, true, 129},
        {-128 * 25.0f - 1.0f, false, 0},
        {-24.0f, true, 0},  // truncation toward zero
    };
    for (const Case &c : cases)
    {
        const float point[3] = {c.x, 0.0f, 0.0f};
        int32_t column = -1;
        int32_t row = -1;
        ASSERT_EQ(Water_WorldToSimCell(point, &column, &row), c.inside) << c.x;
        if (c.inside)
        {
            EXPECT_EQ(column, c.column);
            EXPECT_EQ(row, 0);
        }
    }
    // A point that is not finite, or far out, is outside.
    for (const float v : {NAN, INFINITY, -INFINITY, 1e30f, -3e38f})
    {
        const float alongX[3] = {v, 0.0f, 0.0f}, alongY[3] = {0.0f, v, 0.0f};
        int32_t column = -1;
        int32_t row = -1;
        EXPECT_FALSE(Water_WorldToSimCell(alongX, &column, &row)) << v;
        EXPECT_FALSE(Water_WorldToSimCell(alongY, &column, &row)) << v;
    }
    // The ring position moves the centre's cell.
    waterSim.ringX = 250;
    const float point[3] = {10 * 25.0f, 0.0f, 0.0f};
    int32_t column = 0;
    int32_t row = 0;
    ASSERT_TRUE(Water_WorldToSimCell(point, &column, &row));
    EXPECT_EQ(column, 4);
}

TEST_F(WaterWindowTest, RipplesAreClippedAtTheGridEdge)
{
    // At cell (0, 0) a 4-cell ripple covers columns and rows -2..1: only cell
    // (1, 1) lies inside 1..254, at distance sqrt 2 from the square's centre.
    const float point[3] = {0.0f, 0.0f, 0.0f};
    Water_AddImpactRipple(point, 4, 2.0f);
    const float w = 1.0f - std::sqrt(2.0f) / 4.0f;
    double total = 0.0;
    for (int b = 0; b < 2; b++)
        for (int r = 0; r < WATER_SIM_SIZE; r++)
            for (int c = 0; c < WATER_SIM_SIZE; c++)
                total += waterSim.cells[b][(r)*WATER_SIM_SIZE + (c)].height;
    const int32_t newest = Water_RowNewestBuffer(1);
    EXPECT_FLOAT_EQ(waterSim.cells[newest][(1) * WATER_SIM_SIZE + (1)].height, 2.0f * w * w);
    EXPECT_FLOAT_EQ(float(total), 2.0f * w * w);
    // A radius under one cell changes nothing.
    const float middle[3] = {0.0f, 50.0f * 25.0f, 0.0f};
    Water_AddRipple(middle, 24.0f, 100.0f);
    EXPECT_FLOAT_EQ(waterSim.cells[Water_RowNewestBuffer(50)][(50) * WATER_SIM_SIZE + (0)].height, 0.0f);
}

TEST_F(WaterWindowTest, AHugeOrNonFiniteRippleRadiusCostsNoMoreThanTheGrid)
{
    // A ripple 2^26 cells across (or held there from 1e30) reaches every
    // cell of 1..254, each nearly at full strength; a NaN radius is none.
    const float point[3] = {0.0f, 0.0f, 0.0f};
    for (const float radius : {25.0f * 67108864.0f, 1e30f})
    {
        for (WaterSimCell *buffer : waterSim.cells)
            std::memset(buffer, 0, sizeof(WaterSimCell) * WATER_SIM_SIZE * WATER_SIM_SIZE);
        Water_AddRipple(point, radius, 25.0f);
        for (int r = 0; r < WATER_SIM_SIZE; r++)
            for (int c = 0; c < WATER_SIM_SIZE; c++)
            {
                const float height = waterSim.cells[Water_RowNewestBuffer(r)][r * WATER_SIM_SIZE + c].height;
                const bool inside = r >= 1 && r <= WATER_SIM_SIZE - 2 && c >= 1 && c <= WATER_SIM_SIZE - 2;
                if (inside)
                    ASSERT_NEAR(height, 1.0f, 1e-3f) << radius << " at " << r << ", " << c;
                else
                    ASSERT_EQ(height, 0.0f) << radius << " at " << r << ", " << c;
            }
    }
    for (WaterSimCell *buffer : waterSim.cells)
        std::memset(buffer, 0, sizeof(WaterSimCell) * WATER_SIM_SIZE * WATER_SIM_SIZE);
    Water_AddRipple(point, NAN, 25.0f);
    Water_AddRipple(point, -INFINITY, 25.0f);
    for (int k = 0; k < WATER_SIM_SIZE * WATER_SIM_SIZE; k++)
        ASSERT_EQ(waterSim.cells[0][k].height + waterSim.cells[1][k].height, 0.0f);
}

TEST_F(WaterWindowTest, RowsAgeFromTheSweepLine)
{
    // Phase 0x12: sweep line 32, buffer 0 newest at and above it.
    waterSim.phase = 0x12;
    EXPECT_EQ(Water_RowNewestBuffer(32), 0);
    EXPECT_EQ(Water_RowNewestBuffer(33), 1);
    EXPECT_FLOAT_EQ(Water_RowAge(32), 0.0f);
    EXPECT_FLOAT_EQ(Water_RowAge(0), 32.0f / 256.0f);
    EXPECT_FLOAT_EQ(Water_RowAge(33), 255.0f / 256.0f);
}

TEST_F(WaterWindowTest, ASlopedSurfaceTiltsTheNormalAndPushes)
{
    // Around cell (10, 10) (row 10 newest in buffer 1 with phase 15):
    // the right neighbour 0.5 cells higher than the left in both buffers,
    // and the centre rising by 1.6 from its older state.
    waterSim.phase = 15;
    for (int b = 0; b < 2; b++)
    {
        waterSim.cells[b][(10) * WATER_SIM_SIZE + (11)].height = 0.5f;
        waterSim.cells[b][(10) * WATER_SIM_SIZE + (9)].height = 0.0f;
    }
    waterSim.cells[Water_RowNewestBuffer(10)][(10) * WATER_SIM_SIZE + (10)].height = 1.6f;
    const float point[3] = {10 * 25.0f + 1.0f, 10 * 25.0f + 1.0f, 0.0f};
    WaterSurfaceSample sample = {};
    Water_SampleSurface(point, &sample);
    // A = (2, 0, 0.5), B = (0, 2, 0): A x B = (-1, 0, 4).
    const float length = std::sqrt(17.0f);
    EXPECT_FLOAT_EQ(sample.normal[0], -1.0f / length);
    EXPECT_FLOAT_EQ(sample.normal[1], 0.0f);
    EXPECT_FLOAT_EQ(sample.normal[2], 4.0f / length);
    // Rate 1.6 / 16 = 0.1: push x = (0 - 0.5) x 25 x 16 x 0.1.
    EXPECT_FLOAT_EQ(sample.push[0], -20.0f);
    EXPECT_FLOAT_EQ(sample.push[1], 0.0f);
    EXPECT_FLOAT_EQ(sample.push[2], 0.0f);
}

// The grid as a map file brings it: lumps 52 and 53, read with the map when
// it comes from its file.
class WaterMapFileTest : public ::testing::Test
{
protected:
    void SetUp() override { home_ = TestCm_StartTempMapFolder("fxwater", "mods/fxwater"); }
    void TearDown() override
    {
        Com_ClearWorldInUse();
        TestCm_EndTempMapFolder(home_);
    }
    void Load(const std::string &name, const TestBspMap &map)
    {
        const std::string path = "maps/mp/" + name + ".mapbsp";
        ASSERT_TRUE(TestBsp_WriteFile(home_ + "/mods/fxwater/" + path, TestBsp_BuildFile(map)));
        ASSERT_FALSE(Test_CaptureError([&] {
                         Com_ReadBspFile(path.c_str());
                         Com_ClearWorldInUse();
                         Com_LoadWorld(path.c_str());
                     }).raised);
    }
    std::string home_;
};

TEST_F(WaterMapFileTest, AMapFileFillsTheGridAndTheNextMapWithoutWaterEmptiesIt)
{
    TestBspMap wet = TestBsp_BoxRoom();
    wet.waterBounds = {-1, -1, 1, 1};
    wet.waterHeights = {40, 48, 56, -32768};
    Load("wet", wet);
    EXPECT_EQ(HeightAt(-100.0f, -100.0f), 40.0f);
    EXPECT_EQ(HeightAt(100.0f, -100.0f), 48.0f);
    EXPECT_EQ(HeightAt(-100.0f, 100.0f), 56.0f);
    EXPECT_EQ(HeightAt(100.0f, 100.0f), -32768.0f);
    EXPECT_EQ(HeightAt(500.0f, 0.0f), -32768.0f);
    Com_UnloadBsp();

    Load("dry", TestBsp_BoxRoom());
    EXPECT_EQ(HeightAt(-100.0f, -100.0f), -32768.0f);
    float height = 0.0f;
    EXPECT_FALSE(Water_GetFirstGridHeight(&height));
}
}  // namespace
