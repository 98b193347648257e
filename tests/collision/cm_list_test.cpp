// Queries against caller-built lists of world pieces, and the windings.
#include "tests/collision/cm_test_support.h"

#include <cmath>
#include <cstring>

namespace
{
// The box room with the door (brush 6, submodel 1) and a terrain triangle
// at z 50 facing up.
class ListTest : public CollisionTest
{
protected:
    void SetUp() override
    {
        CollisionTest::SetUp();
        TestBspMap map = TestBsp_BoxRoom();
        map.brushes.push_back({{-200, -8, 0}, {-136, 8, 128}, 0, {}, 1});
        map.submodelCount = 1;
        TestBspTerrain terrain;
        terrain.material = 0;
        terrain.triangles.push_back({{{{-200, -200, 50}}, {{-200, -100, 50}}, {{-100, -200, 50}}}, 0});
        map.terrain.push_back(terrain);
        ASSERT_FALSE(LoadMapBytes("list", TestBsp_BuildFile(map)).raised);
        list_[0] = {0, &cm.aabbTrees[0]};
        list_[1] = {1, &cm.brushes[6]};
    }
    TraceListEntry list_[2];
};

TEST_F(ListTest, LineTraceAgainstAList)
{
    TraceResult r{};
    r.surfaceFlags = 77;
    int index = 5;
    const float a[3] = {-250, 0, 64}, b[3] = {-100, 0, 64};
    CM_TraceLineAgainstList(&r, a, b, list_, 0, &index);  // an empty list
    EXPECT_EQ(r.fraction, 1.0f);
    EXPECT_EQ(r.surfaceFlags, 77);
    EXPECT_EQ(index, -1);
    CM_TraceLineAgainstList(&r, a, b, list_, 2, &index);
    EXPECT_FLOAT_EQ(r.fraction, 49.875f / 150.0f);
    EXPECT_EQ(index, 6);
    EXPECT_EQ(r.hitType, 1);
    EXPECT_EQ(r.hitId, WORLD_ENTITY_NUM);
    // Down onto the triangle: its number + numBrushes.
    const float c[3] = {-180, -180, 100}, d[3] = {-180, -180, 0};
    CM_TraceLineAgainstList(&r, c, d, list_, 2, &index);
    EXPECT_FLOAT_EQ(r.fraction, 0.5f);
    EXPECT_EQ(index, cm.numBrushes);
    EXPECT_EQ(r.normal[2], 1.0f);
    EXPECT_EQ(r.surfaceFlags, TEST_SURFACE_FLAGS_STONE);
    // From behind the triangle passes; the sight test blocks on both faces.
    const float e[3] = {-180, -180, 0}, f[3] = {-180, -180, 100};
    CM_TraceLineAgainstList(&r, e, f, list_, 2, &index);
    EXPECT_EQ(r.fraction, 1.0f);
    EXPECT_EQ(CM_SightTestLineAgainstList(e, f, list_, 2), 1);
    EXPECT_EQ(CM_SightTestLineAgainstList(a, b, list_, 2), 1);
    const float g[3] = {0, 100, 64}, h[3] = {100, 100, 64};
    EXPECT_EQ(CM_SightTestLineAgainstList(g, h, list_, 2), 0);
}

TEST_F(ListTest, PushSphereOutOfAList)
{
    float out[3];
    const float resting[3] = {-180, -180, 50.5f};
    ASSERT_EQ(CM_PushSphereOutOfList(resting, 1.0f, out, list_, 2), 1);
    EXPECT_NEAR(out[2], 51.001f, 1e-4f);
    const float clear[3] = {0, 100, 64};
    EXPECT_EQ(CM_PushSphereOutOfList(clear, 1.0f, out, list_, 2), 0);
    EXPECT_EQ(out[1], 100.0f);
    const float inDoor[3] = {-168, 5, 64};
    ASSERT_EQ(CM_PushSphereOutOfList(inDoor, 2.0f, out, list_, 2), 1);
    EXPECT_FLOAT_EQ(out[1], 10.01f);
}

TEST_F(ListTest, PointInClipModelBrushAndSphereCast)
{
    const float origin[3] = {0, 0, 0}, moved[3] = {1000, 0, 0};
    const float p[3] = {-150, 0, 64};
    EXPECT_EQ(CM_PointInClipModelBrush(p, 1, origin), 1);
    EXPECT_EQ(CM_PointInClipModelBrush(p, 1, moved), 0);
    const float face[3] = {-200, 0, 64};
    EXPECT_EQ(CM_PointInClipModelBrush(face, 1, origin), 0);  // strictly inside only

    // A sphere of radius 2 cast down from z 100 onto the triangle at z 50.
    const float start[3] = {-180, -180, 100}, dir[3] = {0, 0, -1};
    float distance = 100.0f, normal[3] = {0, 0, 0};
    int flags = 0;
    CM_SweepSphereThroughPartitionNode(start, dir, &distance, 2.0f, &cm.aabbTrees[0], normal, &flags);
    EXPECT_NEAR(distance, 48.0f, 1e-4f);
    EXPECT_EQ(normal[2], 1.0f);
    EXPECT_EQ(flags, TEST_SURFACE_FLAGS_STONE);
    float none = 100.0f;
    const float beside[3] = {-50, -50, 100};
    CM_SweepSphereThroughPartitionNode(beside, dir, &none, 2.0f, &cm.aabbTrees[0], normal, &flags);
    EXPECT_EQ(none, 100.0f);
    EXPECT_EQ(CG_ListEntitiesInBox(0, start, start, nullptr, 16, -1), 0);
}

TEST(WindingTest, BaseWindingAndClipping)
{
    const float up[3] = {0, 0, 1};
    Winding *w = BaseWindingForPlane(up, 10.0f);
    ASSERT_EQ(w->numPoints, 4);
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ(std::fabs(w->points[i][0]), 131072.0f);
        EXPECT_EQ(std::fabs(w->points[i][1]), 131072.0f);
        EXPECT_EQ(w->points[i][2], 10.0f);
    }
    const int live = Winding_ActiveCount();
    // Through the middle: four points remain, all with x >= 0.
    const float x[3] = {1, 0, 0};
    ClipWinding(&w, x, 0.0f, 0.1f);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->numPoints, 4);
    for (int i = 0; i < w->numPoints; ++i)
        EXPECT_GE(w->points[i][0], 0.0f);
    EXPECT_EQ(Winding_ActiveCount(), live);
    // A plane in front of it all leaves it; one behind it all takes it.
    Winding *copy = DuplicateWinding(w);
    const float minusX[3] = {-1, 0, 0};
    ClipWinding(&copy, minusX, 1.0f, 0.1f);
    EXPECT_EQ(copy, nullptr);
    ClipWinding(&w, x, -1.0f, 0.1f);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->numPoints, 4);
    EXPECT_GE(Winding_PeakCount(), live + 1);
    FreeWinding(w);
    EXPECT_EQ(Winding_ActiveCount(), live - 1);
}

void Test_FreeAWindingMarkedFreed()
{
    const float up[3] = {0, 0, 1};
    Winding *w = BaseWindingForPlane(up, 0.0f);
    // The block is still allocated; only its first word claims it was freed.
    const uint32_t marker = 0xdeaddead;
    std::memcpy(w, &marker, 4);
    if (Com_RunTrapped([w] { FreeWinding(w); }))
        Com_RecoverFromError();
    exit(7);
}

TEST(WindingTest, FreeingTwiceStopsTheProgram)
{
    EXPECT_EXIT(Test_FreeAWindingMarkedFreed(), ::testing::ExitedWithCode(1), "FreeWinding: freed a freed winding");
}
}  // namespace
