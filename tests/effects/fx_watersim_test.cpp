// The water simulation: its buffers and dvars, the window that follows a
// viewer with its tile refills, and the wave step of a band of rows.
#include "effects/effects.h"
#include "effects/fx_local.h"

#include "tests/support/error_capture.h"
#include "universal/dvar.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// The simulation's buffers and dvars are allocated once for the suite and shared by its tests, so
// whatever a test writes to the cells, masks or dvars is still there for the next one. Tests
// therefore undo their own cell and mask changes at the end, while SetUp resets the window and
// TearDown puts back two dvars.
class WaterSimTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        TestCore_DeclarePrintDvars();
        Water_AllocGrids();
        Water_RegisterDvars();
    }
    // Registering again returns the window to its unplaced state, so the first Water_UpdateWindow
    // of a test recentres instead of shifting from where the previous test left it.
    void SetUp() override { Water_RegisterDvars(); }
    void TearDown() override
    {
        Dvar_AssignBoolByName("r_watersim_flatten", false);
        Dvar_AssignFloatByName("r_watersim_windAmount", 0.02f);
    }

    // A block is 16 cells of 25 units, or 400 units, and the cast truncates toward zero: 131072 /
    // 400 = 327.68 gives block 327 and cell 5232.
    static int32_t CentreCell(float world) { return 16 * static_cast<int32_t>(world / 400.0f); }
};

TEST_F(WaterSimTest, RegisteringAgainKeepsDvarsAndBuffersButResetsTheWindow)
{
    const DvarRecord *enabled = Dvar_Lookup("r_watersim_enabled");
    ASSERT_NE(enabled, nullptr);
    // Comparing the masked value with the mask requires all of these bits and tolerates others.
    EXPECT_EQ(enabled->flags & 0x5404, 0x5404);
    EXPECT_TRUE(enabled->current.enabled);
    const DvarRecord *delay = Dvar_Lookup("r_watersim_waveSeedDelay");
    ASSERT_NE(delay, nullptr);
    EXPECT_EQ(delay->flags & 0x4408, 0x4408);
    EXPECT_FLOAT_EQ(delay->current.value, 500.0f);
    EXPECT_FLOAT_EQ(delay->domain.value.min, 1.0f);
    EXPECT_FLOAT_EQ(delay->domain.value.max, 50000.0f);
    const DvarRecord *scroll = Dvar_Lookup("r_watersim_scroll");
    ASSERT_NE(scroll, nullptr);
    EXPECT_EQ(scroll->type, DVAR_TYPE_VEC2);

    WaterSimWindow *sim = Water_GetSim();
    // One WaterSimCell is four floats, 16 bytes, for each of 256 x 256 cells.
    EXPECT_EQ(sim->bufferSizes[0], 256 * 256 * 16 + 128);
    EXPECT_EQ(sim->bufferSizes[2], 256 * 256 * 2 + 128);
    EXPECT_EQ(sim->bufferSizes[5], 256 * 256 * 4 + 128);
    EXPECT_EQ(Water_FreeParticleCount(), 800);
    EXPECT_FLOAT_EQ(sim->seedRadius, 125.0f);

    Dvar_AssignFloatByName("r_watersim_waveSeedDelay", 700.0f);
    // This marker would be lost if the second registration cleared or reallocated the buffers.
    // Moving the window first makes its reset visible as well.
    sim->cells[0][5].height = 3.0f;
    const float viewer[3] = {1000, 2000, 0};
    Water_UpdateWindow(viewer);
    Water_RegisterDvars();
    EXPECT_FLOAT_EQ(Dvar_Lookup("r_watersim_waveSeedDelay")->current.value, 700.0f);
    EXPECT_FLOAT_EQ(sim->cells[0][5].height, 3.0f);
    EXPECT_TRUE(sim->inactive);
    EXPECT_EQ(sim->centreX, static_cast<int32_t>(0xDEADBEEFu));
    EXPECT_FLOAT_EQ(sim->smoothedHeight, -32768.0f);
    EXPECT_FLOAT_EQ(sim->stillness, 1.0f);
    Dvar_AssignFloatByName("r_watersim_waveSeedDelay", 500.0f);
    sim->cells[0][5].height = 0.0f;
}

TEST_F(WaterSimTest, WindowRecentresFirstThenShiftsByBlocks)
{
    WaterSimWindow *sim = Water_GetSim();
    const float start[3] = {4000, -4000, 0};
    Water_UpdateWindow(start);
    EXPECT_EQ(sim->centreX, 160);
    EXPECT_EQ(sim->centreY, -160);
    // Recentring puts the centre at the middle of the 256-cell ring, so ring column 0 holds the
    // window's left edge, cell 160 - 128 = 32.
    EXPECT_EQ(sim->ringX, 128);
    // Outside the map grid a tile is not valid and holds no water.
    const WaterTile &tile = sim->tiles[17];
    EXPECT_FALSE(tile.valid);
    EXPECT_EQ(tile.cellX, 16 + 160 - 128);
    // Tiles are 16 cells wide, so an offset of 3 stays within the tile's first row.
    const int32_t index = tile.gridY * 256 + tile.gridX + 3;
    EXPECT_EQ(sim->baseHeight[index], -32768);
    EXPECT_EQ(sim->floorLevel[index], 0);
    EXPECT_EQ(sim->waterMask[index], 0);
    EXPECT_EQ(sim->attributes[index * 4 + 2], 255);

    // One block along x: the centre and the ring move by 16 cells and the
    // 16 tiles of one column leave the window and are refilled.
    int32_t before[WATER_TILE_COUNT];
    for (int k = 0; k < WATER_TILE_COUNT; k++)
        before[k] = sim->tiles[k].cellX;
    const float next[3] = {4400, -4000, 0};
    Water_UpdateWindow(next);
    EXPECT_EQ(sim->centreX, 176);
    EXPECT_EQ(sim->ringX, 144);
    int changed = 0;
    for (int k = 0; k < WATER_TILE_COUNT; k++)
    {
        if (sim->tiles[k].cellX != before[k])
        {
            changed++;
            // A column that drops off the left edge reappears on the right in the same ring slots:
            // cell 32 becomes 288.
            EXPECT_EQ(sim->tiles[k].cellX, before[k] + 256);
        }
    }
    EXPECT_EQ(changed, 16);

    // Sixteen blocks or more: the window recentres.
    const float far[3] = {4400 + 16 * 400, -4000, 0};
    Water_UpdateWindow(far);
    EXPECT_EQ(sim->centreX, 176 + 256);
    // A shift by 256 cells would have wrapped the ring back to 144; 128 shows that the window was
    // recentred.
    EXPECT_EQ(sim->ringX, 128);

    // A viewer that is not finite or lies outside the world (+-131072)
    // leaves the window where it is.
    const float outside[][3] = {{NAN, 0, 0}, {0, INFINITY, 0}, {-INFINITY, 0, 0}, {1e30f, -1e30f, 0}, {131200, 0, 0}};
    for (const auto &viewer : outside)
    {
        Water_UpdateWindow(viewer);
        EXPECT_EQ(sim->centreX, 176 + 256) << viewer[0] << " " << viewer[1];
        EXPECT_EQ(sim->centreY, -160) << viewer[0] << " " << viewer[1];
    }
    // The world limit itself still counts as inside.
    const float edge[3] = {131072, 0, 0};
    Water_UpdateWindow(edge);
    EXPECT_EQ(sim->centreX, CentreCell(131072.0f));
}

TEST_F(WaterSimTest, FlattenedStepDropsTheWaveTerm)
{
    WaterSimWindow *sim = Water_GetSim();
    // Without wind, the expected heights depend on the two buffers alone.
    Dvar_AssignFloatByName("r_watersim_windAmount", 0.0f);
    for (int i = 0; i < 256 * 256; i++)
    {
        sim->cells[0][i] = WaterSimCell{};
        sim->cells[1][i] = WaterSimCell{0.0f, 5.0f, 0.0f, 0.0f};
        sim->waterMask[i] = 255;
    }
    // Dvar changes are cached before each step so that the band runs with the new values.
    Water_CacheDvars();
    // Buffer 0 supplies the flat neighbours and buffer 1 the older heights, which the step
    // overwrites: -5 x 63/64 = -4.921875, then x 0.95 = -4.67578125.
    Water_StepBand(32, 0, 1);
    // ((0 - 5) x 63/64), over the curl limit, x 0.95.
    EXPECT_FLOAT_EQ(sim->cells[1][40 * 256 + 7].height, -5.0f * 63.0f / 64.0f * 0.95f);
    EXPECT_FLOAT_EQ(sim->cells[1][60 * 256 + 7].height, 5.0f);  // a row outside the band
    // On the shore (no water mask) nothing moves.
    sim->waterMask[41 * 256 + 9] = 0;
    sim->cells[1][41 * 256 + 9].height = 5.0f;
    Dvar_AssignBoolByName("r_watersim_flatten", true);
    Water_CacheDvars();
    // The first step changed the band, so every height goes back to 5; a 0 afterwards can only
    // come from the flattened step, on water and shore alike.
    for (int i = 0; i < 256 * 256; i++)
        sim->cells[1][i].height = 5.0f;
    Water_StepBand(32, 0, 1);
    EXPECT_FLOAT_EQ(sim->cells[1][40 * 256 + 7].height, 0.0f);
    EXPECT_FLOAT_EQ(sim->cells[1][41 * 256 + 9].height, 0.0f);
    // The next test expects still cells, and these buffers outlive this one.
    for (int i = 0; i < 256 * 256; i++)
    {
        sim->cells[1][i] = WaterSimCell{};
        sim->waterMask[i] = 0;
    }
}

TEST_F(WaterSimTest, InjectionsNeedAnActiveWindowAndParticlesAreAStack)
{
    WaterSimWindow *sim = Water_GetSim();
    const float point[3] = {0, 0, 0};
    const float push[3] = {50, 0, 0};
    Water_UpdateWindow(point);
    // The window has a centre by now but is not active, so the push must leave the displacement at
    // 0.
    Water_PushCell(point, push, 1.0f);
    for (int i = 0; i < 256 * 256; i++)
        ASSERT_FLOAT_EQ(sim->cells[0][i].dispX + sim->cells[1][i].dispX, 0.0f);

    const int slot = Water_AllocParticle();
    EXPECT_EQ(Water_FreeParticleCount(), 799);
    Water_FreeParticle(slot);
    EXPECT_EQ(Water_FreeParticleCount(), 800);
}
}  // namespace
