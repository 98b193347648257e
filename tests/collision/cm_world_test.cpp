// The common world from BSP lumps: primary lights and their cone cosines,
// the water grid and the sorted burn cells.
#include "tests/collision/cm_test_support.h"

#include <cstring>

namespace
{
// Builds small box-room maps, loads them from disk through Com_ReadBspFile and Com_LoadWorld, and
// compares the global comMap with values worked out by hand. LoadWorld captures an error as a
// value, so a test can check a refusal as easily as a success. The tests share comMap, so the
// fixture wipes it after each test, and a test that loads several files calls Com_UnloadBsp
// between them.
class WorldTest : public CollisionTest
{
protected:
    CapturedError LoadWorld(const std::string &name, const Bytes &file)
    {
        const std::string path = WriteMap(name, file);
        return Test_CaptureError([&] {
            Com_ReadBspFile(path.c_str());
            Com_LoadWorld(path.c_str());
        });
    }

    void TearDown() override
    {
        // The in-use mark is dropped first: Com_CheckWorldNotInUse ends the process while it is
        // set. The base teardown comes last.
        Com_ClearWorldInUse();
        std::memset(&comMap, 0, sizeof(comMap));
        CollisionTest::TearDown();
    }
};

TEST_F(WorldTest, PrimaryLightsAndTheirCones)
{
    TestBspMap map = TestBsp_BoxRoom();
    // The box room already holds the two reserved lights, so these four become lights 2 to 5 and
    // the total is 6.
    map.lights.push_back({2, {10, 0, 0}, {0, 0, 1}, 500, 0.9f, 0.8f, 1.0f, "spot_a"});
    map.lights.push_back({2, {50, 0, 0}, {0, 0, 1}, 500, 0.0f, 0.5f, 0.0f, "spot_b"});
    map.lights.push_back({2, {90, 0, 0}, {0, 0, 1}, 500, 0.8f, 0.9f, 0.6f, "spot_a"});
    map.lights.push_back({3, {200, 0, 0}, {0, 0, 0}, 100, 0.0f, 0.0f, 1.0f, "omni"});
    ASSERT_FALSE(LoadWorld("lights", TestBsp_BuildFile(map)).raised);
    ASSERT_EQ(comMap.numPrimaryLights, 6u);
    EXPECT_EQ(comMap.inUse, 1);
    EXPECT_STREQ(comMap.name, "maps/mp/lights.mapbsp");
    const PrimaryLight *l = comMap.primaryLights;
    EXPECT_EQ(l[0].definitionName, nullptr);
    EXPECT_EQ(l[1].type, 1);
    // 0.925 lies a quarter of the way from the outer cosine 0.9 to 1; the file's inner value 0.8
    // would describe a cone wider than the outer one.
    EXPECT_FLOAT_EQ(l[2].cosInner, 0.925f);  // raised above the outer cone
    EXPECT_FLOAT_EQ(l[2].cosExpanded, 0.9f);
    // Two right angles add up to 180 degrees: 0 * 0 - 1 * 1 = -1.
    EXPECT_EQ(l[3].cosExpanded, -1.0f);
    EXPECT_EQ(l[3].cosInner, 0.5f);
    // 0.8 * 0.6 - 0.6 * 0.8 = 0, reached through square roots, hence the tolerance.
    EXPECT_NEAR(l[4].cosExpanded, 0.0f, 1e-6f);  // cos(a + b) with cos a 0.8, cos b 0.6
    EXPECT_EQ(l[4].cosInner, 0.9f);
    EXPECT_STREQ(l[2].definitionName, "spot_a");
    EXPECT_EQ(l[4].definitionName, l[2].definitionName);  // one shared string
    EXPECT_STREQ(l[3].definitionName, "spot_b");
    EXPECT_EQ(l[2].origin[0], 10.0f);

    const float near[3] = {60, 0, 0};
    // Light 3 at x 50 is 10 units away, light 4 at x 90 is 30. From x 70 both are 20 away.
    EXPECT_EQ(Com_NearestPrimaryLight(near), 3);
    const float between[3] = {70, 0, 0};  // ties keep the lower index
    EXPECT_EQ(Com_NearestPrimaryLight(between), 3);
    const float inRange[3] = {250, 0, 0}, outOfRange[3] = {300, 0, 0};
    // The omni light at x 200 has radius 100: 250 is 50 away, while 300 lies exactly on the radius
    // and already counts as outside.
    EXPECT_TRUE(Com_PrimaryLightAffectsPoint(&l[5], inRange));
    EXPECT_FALSE(Com_PrimaryLightAffectsPoint(&l[5], outOfRange));
    // Light 2 shines along -dir, down: a point below is lit, one above not.
    const float below[3] = {10, 0, -100}, above[3] = {10, 0, 100};
    EXPECT_TRUE(Com_PrimaryLightAffectsPoint(&l[2], below));
    EXPECT_FALSE(Com_PrimaryLightAffectsPoint(&l[2], above));
}

TEST_F(WorldTest, OldFilesHaveOnlyTheReservedLights)
{
    TestBspMap map = TestBsp_BoxRoom();
    map.lights.resize(1);  // one element: an error, were lump 43 read
    ASSERT_FALSE(LoadWorld("old", TestBsp_BuildFile(map, 14)).raised);
    ASSERT_EQ(comMap.numPrimaryLights, 2u);
    EXPECT_EQ(comMap.primaryLights[0].type, 0);
    EXPECT_EQ(comMap.primaryLights[1].type, 1);
    EXPECT_EQ(Com_NearestPrimaryLight(comMap.primaryLights[0].origin), 0);
}

TEST_F(WorldTest, TooFewLightsEndTheMapStart)
{
    TestBspMap map = TestBsp_BoxRoom();
    map.lights.resize(1);
    EXPECT_EQ(LoadWorld("dark", TestBsp_BuildFile(map)).message, "no primary lights in bsp\n");
}

TEST_F(WorldTest, WaterGridAndSortedBurnCells)
{
    TestBspMap map = TestBsp_BoxRoom();
    map.waterBounds = {-2, -1, 2, 1};
    map.waterHeights = {10, 20, 30, -5};
    map.burnBounds = {0, 0, 4, 4};
    // Cells are x, y and block index. The load orders them by y, then x, and the fill byte 0x10 +
    // index shows that each cell kept its own block through the sort.
    map.burnCells = {{3, 1, 0}, {1, 2, 1}, {2, 1, 2}};
    for (uint8_t b = 0; b < 3; ++b)
    {
        std::array<uint8_t, 32> block{};
        block.fill(uint8_t(0x10 + b));
        map.burnBlocks.push_back(block);
    }
    ASSERT_FALSE(LoadWorld("fire", TestBsp_BuildFile(map)).raised);
    EXPECT_EQ(comMap.waterBounds[0], -2);
    EXPECT_EQ(comMap.waterBounds[3], 1);
    ASSERT_EQ(comMap.numWaterCells, 4);
    EXPECT_EQ(comMap.waterCells[3].height, -5);
    ASSERT_EQ(comMap.numBurnCells, 3);
    EXPECT_EQ(comMap.burnBounds[2], 4);
    const int expected[3][3] = {{2, 1, 0x12}, {3, 1, 0x10}, {1, 2, 0x11}};
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ(comMap.burnCells[i].x, expected[i][0]);
        EXPECT_EQ(comMap.burnCells[i].y, expected[i][1]);
        EXPECT_EQ(comMap.burnCells[i].data[31], expected[i][2]);
    }

    // Version 25: burn cells but no water grid.
    Com_UnloadBsp();
    ASSERT_FALSE(LoadWorld("v25", TestBsp_BuildFile(map, 25)).raised);
    // comMap held four water cells from the load before, so zero and null show that nothing stale
    // survives.
    EXPECT_EQ(comMap.numWaterCells, 0);
    EXPECT_EQ(comMap.waterCells, nullptr);
    EXPECT_EQ(comMap.numBurnCells, 3);
    // Version 23: neither.
    Com_UnloadBsp();
    ASSERT_FALSE(LoadWorld("v23", TestBsp_BuildFile(map, 23)).raised);
    EXPECT_EQ(comMap.numBurnCells, 0);
}

TEST_F(WorldTest, BurnCellBlockIndexIsChecked)
{
    TestBspMap map = TestBsp_BoxRoom();
    map.burnBounds = {0, 0, 1, 1};
    map.burnCells = {{0, 0, 1}};
    // One block exists, so index 0 is the last valid one and the cell's index 1 is out of range.
    map.burnBlocks.resize(1);
    const CapturedError error = LoadWorld("badburn", TestBsp_BuildFile(map));
    EXPECT_TRUE(error.raised);
    EXPECT_EQ(error.level, ERR_DROP);
}

TEST_F(WorldTest, LongDefinitionNamesAreBounded)
{
    TestBspMap map = TestBsp_BoxRoom();
    map.lights.push_back({2, {0, 0, 0}, {0, 0, 1}, 10, 0.5f, 0.9f, 1.0f, std::string(64, 'n')});
    ASSERT_FALSE(LoadWorld("longname", TestBsp_BuildFile(map)).raised);
    EXPECT_EQ(std::strlen(comMap.primaryLights[2].definitionName), 64u);
}

TEST_F(WorldTest, UnloadingTheWorldInUseStopsTheProgram)
{
    ASSERT_FALSE(LoadWorld("inuse", TestBsp_BuildFile(TestBsp_BoxRoom())).raised);
    // The exit happens in a child process, so this process still has the world in use until the
    // clear below; after it the same check simply returns.
    EXPECT_EXIT(Com_CheckWorldNotInUse(), ::testing::ExitedWithCode(1), "Cannot unload world while it is in use");
    Com_ClearWorldInUse();
    EXPECT_EQ(comMap.inUse, 0);
    Com_CheckWorldNotInUse();
}
}  // namespace
