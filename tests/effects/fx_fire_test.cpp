// The world-fire manager: its dvars, the size of the burn map for the map's
// bounds, sub-cells of points, the stages of fire records, the area index of
// the burn grid and the slot tables.
#include "effects/effects.h"

#include "collision/collision.h"
#include "tests/support/error_capture.h"
#include "tests/support/fs_test_base.h"
#include "tests/support/print_capture.h"
#include "universal/com_memory.h"
#include "universal/dvar.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
class FireTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        TestCore_DeclarePrintDvars();
        if (!com_hunk.base)
            Hunk_CreateMain();
        // The fire effects come from effect files; none exist here, so each
        // lookup gives the built-in default.
        Test_UseFastFile(false);
        Fire_RegisterDvars();
    }
    void SetUp() override
    {
        Hunk_ClearAll();
        FX_ClearLoadedEffectDefs();
        Fire_ShutdownBurnMap();
    }
    void TearDown() override
    {
        Fire_ShutdownBurnMap();
        FX_ClearLoadedEffectDefs();
        Hunk_ClearAll();
    }

    // Builds the burn map for world bounds from -extent to extent on x and y.
    static std::string InitFor(float extent)
    {
        cm_sectorTree.mins[0] = cm_sectorTree.mins[1] = -extent;
        cm_sectorTree.maxs[0] = cm_sectorTree.maxs[1] = extent;
        PrintCapture capture;
        Fire_InitBurnMap();
        return capture.Text();
    }
};

size_t Count(const std::string &text, const std::string &part)
{
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        n++;
    return n;
}

TEST_F(FireTest, DvarsHaveTheirDefaultsRangesAndFlags)
{
    struct Case
    {
        const char *name;
        float value;
        float min;
        float max;
    };
    const Case cases[] = {
        {"fire_audio_repeat_duration", 1500, 0, 10000},
        {"fire_audio_random_max_duration", 1000, 0, 10000},
        {"fire_stage1_burn_time", 3000, 0, 60000},
        {"fire_stage2_burn_time", 0, 0, 60000},
        {"fire_stage3_burn_time", 0, 0, 60000},
        {"fire_spread_probability", 0, 0, 1},
        {"fire_world_damage", 20, 0, 10000},
        {"fire_world_damage_rate", 0.25f, 0, 100},
        {"fire_world_damage_duration", 8, 0, 100},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        const DvarRecord *dvar = Dvar_Lookup(c.name);
        ASSERT_NE(dvar, nullptr);
        EXPECT_EQ(dvar->flags & 0x1000, 0x1000);
        if (dvar->type == DVAR_TYPE_INT)
        {
            EXPECT_EQ(dvar->current.integer, static_cast<int>(c.value));
            EXPECT_EQ(dvar->domain.integer.min, static_cast<int>(c.min));
            EXPECT_EQ(dvar->domain.integer.max, static_cast<int>(c.max));
        }
        else
        {
            EXPECT_EQ(dvar->type, DVAR_TYPE_FLOAT);
            EXPECT_FLOAT_EQ(dvar->current.value, c.value);
            EXPECT_FLOAT_EQ(dvar->domain.value.max, c.max);
        }
    }
}

TEST_F(FireTest, BurnMapCoversTheMapOrIsCutDownToOneMegabyte)
{
    const char *tooLarge = "WARNING!  Map too large for complete burn map coverage.  reducing burn map size";
    EXPECT_EQ(Count(InitFor(5000.0f), tooLarge), 0u);
    const FireState *fire = Fire_GetState();
    EXPECT_FLOAT_EQ(fire->minCellX, -14.0f);
    EXPECT_FLOAT_EQ(fire->maxCellX, 13.0f);
    EXPECT_EQ(fire->width, 28);
    EXPECT_EQ(fire->cellCount * 32, 25088);
    EXPECT_EQ(fire->areaIndex, nullptr);  // no burn grid without the map file's lumps

    Fire_ShutdownBurnMap();
    const std::string printed = InitFor(35000.0f);
    EXPECT_EQ(Count(printed, tooLarge), 3u);
    EXPECT_FLOAT_EQ(fire->minCellX, -91.0f);
    EXPECT_FLOAT_EQ(fire->maxCellX, 90.0f);
    EXPECT_FLOAT_EQ(fire->minCellY, -90.0f);
    EXPECT_FLOAT_EQ(fire->maxCellY, 89.0f);
    EXPECT_EQ(fire->width, 182);
    EXPECT_EQ(fire->cellCount * 32, 1048320);
    // Built once until the manager is shut down.
    EXPECT_EQ(Count(InitFor(5000.0f), tooLarge), 0u);
    EXPECT_EQ(fire->width, 182);
}

TEST_F(FireTest, PointsFindTheirSubCellsAndRecordsPassTheirStages)
{
    InitFor(5000.0f);
    FireState *fire = Fire_GetState();
    // (0, 0) is cell (14, 14), sub-cell (0, 0): byte 0, bit 7.  Far outside
    // the map a point falls into the nearest edge cell.
    const float origin[3] = {0, 0, 0};
    const int originCell = 14 * 28 + 14;
    Fire_SetBurnMark(originCell, 0, 0);
    EXPECT_EQ(fire->burnMap[originCell * 32], 0x80);
    Fire_SetBurnMark(originCell, 9, 3);
    EXPECT_EQ(fire->burnMap[originCell * 32 + 3 * 2 + 1], 0x40);

    FireRecord &record = fire->fires[5];
    record = FireRecord{};
    record.cell = originCell;
    record.value = 77;
    record.stageEndTime = 100;
    FireRecord &other = fire->fires[6];
    other = FireRecord{};
    other.cell = 0;  // the same sub-cell of the first cell
    other.value = 88;
    other.stageEndTime = 100;
    EXPECT_EQ(Fire_FindFireAt(origin), 77);
    const float farAway[3] = {-100000, -100000, 0};
    EXPECT_EQ(Fire_FindFireAt(farAway), 88);
    const float elsewhere[3] = {30, 0, 0};  // sub-cell (1, 0)
    EXPECT_EQ(Fire_FindFireAt(elsewhere), -1);

    // A mark under an active record stays; without one it is cleared.
    Fire_ClearBurnMark(origin);
    EXPECT_EQ(fire->burnMap[originCell * 32], 0x80);

    // With stage times of 0 after the first, a record passes one stage per
    // tick and is freed on the fourth.
    Dvar_AssignIntByName("fire_stage1_burn_time", 0);
    Fire_UpdateBurnCells(0, 200);
    EXPECT_EQ(record.stage, 1);
    Fire_UpdateBurnCells(1, 400);  // other local clients do not tick
    EXPECT_EQ(record.stage, 1);
    Fire_UpdateBurnCells(0, 210);  // 33 ms between ticks
    EXPECT_EQ(record.stage, 1);
    Fire_UpdateBurnCells(0, 240);
    EXPECT_EQ(record.stage, 2);
    Fire_UpdateBurnCells(0, 280);
    EXPECT_EQ(record.stage, 3);
    EXPECT_NE(record.cell, -1);
    Fire_UpdateBurnCells(0, 320);
    EXPECT_EQ(record.cell, -1);
    Dvar_AssignIntByName("fire_stage1_burn_time", 3000);
    Fire_ClearBurnMark(origin);
    EXPECT_EQ(fire->burnMap[originCell * 32], 0x00);

    Fire_ResetBurnMap();
    EXPECT_EQ(fire->burnMap[originCell * 32 + 7], 0x00);
    EXPECT_EQ(fire->fires[6].cell, -1);
}

TEST_F(FireTest, BurnGridItemsOutsideTheGridAreSkippedAndSlotTablesKeepTheirBounds)
{
    const int32_t bounds[4] = {10, 20, 14, 23};  // 4 x 3 cells
    const BurnGridItem items[] = {{10, 20, 0}, {13, 22, 1}, {14, 20, 2}, {9, 21, 3}, {11, 23, 4}, {12, 21, 5}};
    Fire_BuildAreaIndex(bounds, items, 6);
    const FireState *fire = Fire_GetState();
    ASSERT_NE(fire->areaIndex, nullptr);
    EXPECT_EQ(fire->areaIndex[0], 0u);
    EXPECT_EQ(fire->areaIndex[3 + 2 * 4], 1u);
    EXPECT_EQ(fire->areaIndex[2 + 1 * 4], 5u);
    int used = 0;
    for (int i = 0; i < 12; i++)
        used += fire->areaIndex[i] != 0xFFFFFFFFu;
    EXPECT_EQ(used, 3);

    EXPECT_TRUE(Fire_ResetSlotTables(0));
    EXPECT_EQ(fire->slotTables[0][7], 0);
    EXPECT_EQ(fire->slotTables[1][0], -1);
    EXPECT_FALSE(Fire_ResetSlotTables(1));
    EXPECT_FALSE(Fire_ResetSlotTables(-1));
}
}  // namespace
