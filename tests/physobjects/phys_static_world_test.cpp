// The static world a physics query sees: the world brushes and terrain
// triangle groups of a small map that lie in a box.
#include "physobjects/phys_obj_local.h"

#include "collision/collision.h"
#include "tests/support/collision_maps.h"
#include "tests/support/error_capture.h"
#include "tools/writers/bsp_writer.h"
#include "universal/com_memory.h"
#include "universal/dvar.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace
{
// Lists what it is handed, duplicates included.
class ListingVisitor : public colgeom_visitor_t
{
public:
    void visit_triangle_group(const void *group) override { groups.push_back(group); }
    void visit_brush(const void *brush) override { brushes.push_back(brush); }
    void query_box(const float *, const float *, int32_t, const float *) override {}
    std::vector<const void *> groups;
    std::vector<const void *> brushes;
};

class PhysStaticWorldTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        home_ = TestCm_StartTempMapFolder("physworld", "mods/physworld");
        // The box room with a ramp, a door and a terrain triangle at z 50
        // over x, y in -200..-100.
        const std::string path = "maps/mp/physworld.mapbsp";
        ASSERT_TRUE(TestBsp_WriteFile(home_ + "/mods/physworld/" + path, TestBsp_BuildFile(TestBsp_RampRoom())));
        ASSERT_FALSE(Test_CaptureError([&] {
                         Com_ReadBspFile(path.c_str());
                         int32_t checksum = -1;
                         CM_LoadMap(path.c_str(), &checksum);
                     }).raised);
    }
    void TearDown() override { TestCm_EndTempMapFolder(home_); }

    ListingVisitor Visit(float x0, float y0, float z0, float x1, float y1, float z1, int mask = TEST_CONTENTS_SOLID)
    {
        ListingVisitor visitor;
        const float mins[3] = {x0, y0, z0};
        const float maxs[3] = {x1, y1, z1};
        Phys_VisitStaticWorldInBox(&visitor, mins, maxs, mask);
        return visitor;
    }

    std::string home_;
};

TEST_F(PhysStaticWorldTest, BoxFindsTheBrushesAndTriangleGroupsItReaches)
{
    // On the floor, away from the ramp and the terrain: the floor alone.
    ListingVisitor floor = Visit(-100.0f, -100.0f, -1.0f, -90.0f, -90.0f, 1.0f);
    ASSERT_EQ(floor.brushes.size(), 1u);
    EXPECT_EQ(floor.brushes[0], &cm.brushes[0]);
    EXPECT_TRUE(floor.groups.empty());
    // Touching the floor's underside counts; a hair below it does not.
    EXPECT_EQ(Visit(-100.0f, -100.0f, -30.0f, -90.0f, -90.0f, -16.0f).brushes.size(), 1u);
    EXPECT_TRUE(Visit(-100.0f, -100.0f, -30.0f, -90.0f, -90.0f, -16.01f).brushes.empty());
    // In the air above the terrain triangle: its one group.
    ListingVisitor terrain = Visit(-190.0f, -190.0f, 45.0f, -180.0f, -180.0f, 55.0f);
    EXPECT_TRUE(terrain.brushes.empty());
    EXPECT_EQ(terrain.groups.size(), 1u);
    // The ramp and the floor under it.
    ListingVisitor ramp = Visit(10.0f, -10.0f, -1.0f, 20.0f, 10.0f, 5.0f);
    ASSERT_EQ(ramp.brushes.size(), 2u);
    // A mask the world does not have: nothing.
    ListingVisitor none = Visit(-300.0f, -300.0f, -300.0f, 300.0f, 300.0f, 300.0f, 0x4000);
    EXPECT_TRUE(none.brushes.empty());
    EXPECT_TRUE(none.groups.empty());
}

TEST_F(PhysStaticWorldTest, ABoxOverTheWholeRoomListsTheWorldBrushesAndTheTriangleGroupOnce)
{
    ListingVisitor all = Visit(-300.0f, -300.0f, -300.0f, 300.0f, 300.0f, 300.0f);
    EXPECT_EQ(all.groups.size(), 1u);
    std::vector<const void *> brushes = all.brushes;
    std::sort(brushes.begin(), brushes.end());
    // The six walls and the ramp are the world's; the door (brush 7) belongs
    // to its brush model and is not part of the static world.
    brushes.erase(std::unique(brushes.begin(), brushes.end()), brushes.end());
    EXPECT_EQ(brushes.size(), 7u);
    EXPECT_EQ(std::count(brushes.begin(), brushes.end(), &cm.brushes[7]), 0);
}
}  // namespace

namespace
{
TEST_F(PhysStaticWorldTest, StaticVisitorListsDistinctBrushesAndCachesItsBox)
{
    static_colgeom_visitor_t visitor;
    const float mins[3] = {-300.0f, -300.0f, -300.0f};
    const float maxs[3] = {300.0f, 300.0f, 300.0f};
    const float extents[3] = {1.0f, 1.0f, 1.0f};
    visitor.query_box(mins, maxs, TEST_CONTENTS_SOLID, extents);
    EXPECT_EQ(visitor.brushCount, 7);
    EXPECT_EQ(visitor.groupCount, 1);
    EXPECT_FLOAT_EQ(visitor.boxMins[0], -301.0f);
    EXPECT_FLOAT_EQ(visitor.boxMaxs[2], 301.0f);

    // Strictly inside the grown box with the same mask: the lists stand.
    visitor.brushCount = 1;
    const float inner[3] = {-10.0f, -10.0f, -10.0f};
    const float innerMax[3] = {10.0f, 10.0f, 10.0f};
    visitor.query_box(inner, innerMax, TEST_CONTENTS_SOLID, extents);
    EXPECT_EQ(visitor.brushCount, 1);
    // Reaching the stored box's face, or another mask, queries again: the
    // box -302..11 on x, -11..11 on y and z holds the floor, the -x wall and
    // the ramp.
    const float face[3] = {-301.0f, -10.0f, -10.0f};
    visitor.query_box(face, innerMax, TEST_CONTENTS_SOLID, extents);
    EXPECT_EQ(visitor.brushCount, 3);
    visitor.query_box(inner, innerMax, 0x4000, extents);
    EXPECT_EQ(visitor.brushCount, 0);
    EXPECT_EQ(visitor.groupCount, 0);
}

// A sphere swept along a segment: what its path reaches, not what the box
// around the segment holds.  The room: floor z -16..0, the ramp (brush 6)
// over x 0..128, y -64..64, z 0..128, the terrain triangle at z 50 over
// x, y -200..-100.
TEST_F(PhysStaticWorldTest, ASweptSphereVisitsWhatItsPathReaches)
{
    struct Case
    {
        const char *what;
        float start[3];
        float end[3];
        float radius;
        int mask;
        std::vector<int> brushes;
        size_t groups;
    } cases[] = {
        {"through the ramp", {64, -100, 60}, {64, 100, 60}, 1, TEST_CONTENTS_SOLID, {6}, 0},
        // The segment's box holds the ramp's corner, its path passes 12 units off.
        {"past the ramp's corner", {10, 200, 60}, {200, 10, 60}, 1, TEST_CONTENTS_SOLID, {}, 0},
        {"down onto the terrain", {-150, -150, 100}, {-150, -150, 40}, 1, TEST_CONTENTS_SOLID, {}, 1},
        // Three units over the floor: a radius of 3 touches it, 2.9 does not.
        {"touching the floor", {-200, 100, 3}, {-100, 100, 3}, 3, TEST_CONTENTS_SOLID, {0}, 0},
        {"just over the floor", {-200, 100, 3}, {-100, 100, 3}, 2.9f, TEST_CONTENTS_SOLID, {}, 0},
        {"another mask", {64, -100, 60}, {64, 100, 60}, 1, 0x4000, {}, 0},
    };
    for (const Case &c : cases)
    {
        ListingVisitor visitor;
        Phys_VisitStaticWorldAlongSegment(&visitor, c.start, c.end, c.radius, c.mask);
        std::vector<const void *> expected;
        for (int b : c.brushes)
            expected.push_back(&cm.brushes[b]);
        std::vector<const void *> got = visitor.brushes;
        std::sort(got.begin(), got.end());
        got.erase(std::unique(got.begin(), got.end()), got.end());
        EXPECT_EQ(got, expected) << c.what;
        EXPECT_EQ(visitor.groups.size(), c.groups) << c.what;
    }
}

TEST(PhysStaticVisitorTest, FullListsDropFurtherPieces)
{
    static_colgeom_visitor_t visitor;
    static int pieces[PHYS_STATIC_VISITOR_CAPACITY + 1];
    for (int &piece : pieces)
    {
        visitor.visit_brush(&piece);
        visitor.visit_brush(&piece);  // a brush seen again is not listed twice
        visitor.visit_triangle_group(&piece);
    }
    EXPECT_EQ(visitor.brushCount, PHYS_STATIC_VISITOR_CAPACITY);
    EXPECT_EQ(visitor.groupCount, PHYS_STATIC_VISITOR_CAPACITY);
    EXPECT_EQ(visitor.brushes[PHYS_STATIC_VISITOR_CAPACITY - 1], &pieces[PHYS_STATIC_VISITOR_CAPACITY - 1]);
    visitor.reset();
    EXPECT_EQ(visitor.brushCount, 0);
    EXPECT_EQ(visitor.groupCount, 0);
}
}  // namespace
