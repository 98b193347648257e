// Sight tests with blocker ids and hints, traces against placed and rotated
// models, and the mesh traces' edge, border and double-sided rules.
#include "tests/collision/cm_test_support.h"

namespace
{
class SightTest : public CollisionTest
{
protected:
    void Load(uint8_t walkableEdges = 0)
    {
        ASSERT_FALSE(LoadMapBytes("sight", TestBsp_BuildFile(TestBsp_RampRoom(walkableEdges))).raised);
    }
};

const float kZero[3] = {0, 0, 0};
const float kPlayerMins[3] = {-16, -16, 0}, kPlayerMaxs[3] = {16, 16, 72};

TEST_F(SightTest, BlockerIdsAndHints)
{
    Load();
    ASSERT_EQ(cm.numBrushes, 8);
    const float a[3] = {-100, 0, 50}, b[3] = {200, 0, 50};  // through the ramp
    EXPECT_EQ(CM_WorldSightTest(0, a, b, kZero, kZero, 0, TEST_CONTENTS_SOLID), 7);
    EXPECT_EQ(CM_WorldSightTest(7, a, b, kZero, kZero, 0, TEST_CONTENTS_SOLID), 7);
    EXPECT_EQ(CM_WorldSightTest(1, a, b, kZero, kZero, 0, TEST_CONTENTS_SOLID), 7);   // the floor no longer blocks
    EXPECT_EQ(CM_WorldSightTest(99, a, b, kZero, kZero, 0, TEST_CONTENTS_SOLID), 7);  // not a brush: ignored
    // The hint brush blocks whatever the mask.
    EXPECT_EQ(CM_WorldSightTest(7, a, b, kZero, kZero, 0, 0x10), 7);
    EXPECT_EQ(CM_WorldSightTest(0, a, b, kZero, kZero, 0, 0x10), 0);
    EXPECT_EQ(CM_LineSightTraceWithHint(0, a, b, TEST_CONTENTS_SOLID), 7);
    EXPECT_EQ(CM_LineSightTraceWithHint(7, a, b, 0x10), 7);

    const float c[3] = {-100, -100, 100}, d[3] = {-50, -50, 100};
    EXPECT_EQ(CM_WorldSightTest(0, c, d, kZero, kZero, 0, TEST_CONTENTS_SOLID), 0);
    EXPECT_EQ(CM_LineSightTraceWithHint(0, c, d, TEST_CONTENTS_SOLID), 0);
    // Terrain: numBrushes + tree 0 + 1.
    const float e[3] = {-180, -180, 100}, f[3] = {-180, -180, 10};
    EXPECT_EQ(CM_WorldSightTest(0, e, f, kZero, kZero, 0, TEST_CONTENTS_SOLID), 9);
    // Starting inside the floor reports the floor.
    const float g[3] = {-100, -100, -8}, h[3] = {-100, -100, 50};
    EXPECT_EQ(CM_WorldSightTest(0, g, h, kZero, kZero, 0, TEST_CONTENTS_SOLID), 1);
    // Grazing the floor's face without entering it is clear.
    const float i[3] = {-100, -100, 0.05f}, j[3] = {-50, -100, 0.05f};
    EXPECT_EQ(CM_WorldSightTest(0, i, j, kZero, kZero, 0, TEST_CONTENTS_SOLID), 0);
    // A box that reaches the floor is blocked by it.
    const float k[3] = {-100, -100, 10}, l[3] = {-100, -100, -20};
    EXPECT_EQ(CM_WorldSightTest(0, k, l, kPlayerMins, kPlayerMaxs, 0, TEST_CONTENTS_SOLID), 1);
    // The door through its own handle; the box model gives -1.
    const float m[3] = {-250, 0, 64}, n[3] = {-100, 0, 64};
    EXPECT_EQ(CM_WorldSightTest(0, m, n, kZero, kZero, 1, TEST_CONTENTS_SOLID), 8);
    CM_SetThreadBoxModel(kPlayerMins, kPlayerMaxs, TEST_CONTENTS_SOLID);
    const float o[3] = {-100, 0, 36}, p[3] = {100, 0, 36};
    EXPECT_EQ(CM_WorldSightTest(0, o, p, kZero, kZero, TEMP_BOX_HANDLE, TEST_CONTENTS_SOLID), -1);
    const float q[3] = {-100, 100, 36}, r[3] = {100, 100, 36};
    EXPECT_EQ(CM_WorldSightTest(0, q, r, kZero, kZero, TEMP_BOX_HANDLE, TEST_CONTENTS_SOLID), 0);
}

TEST_F(SightTest, ListSightTests)
{
    Load();
    const TraceListEntry list[] = {{0, &cm.aabbTrees[0]}, {1, &cm.brushes[7]}};
    const float e[3] = {-180, -180, 100}, f[3] = {-180, -180, 10};
    EXPECT_EQ(CM_LineSightTraceWithHint(0, e, f, TEST_CONTENTS_SOLID, list, 2), 9);  // numBrushes + 1
    const float m[3] = {-250, 0, 64}, n[3] = {-100, 0, 64};
    EXPECT_EQ(CM_LineSightTraceWithHint(0, m, n, TEST_CONTENTS_SOLID, list, 2), 8);
    const float a[3] = {-100, 0, 50}, b[3] = {200, 0, 50};  // the ramp is not listed
    EXPECT_EQ(CM_LineSightTraceWithHint(0, a, b, TEST_CONTENTS_SOLID, list, 2), 0);
}

TEST_F(SightTest, PlacedAndRotatedModels)
{
    Load();
    // Yaw 90 turns the door's long side from x to y: world (x, y) is model
    // (y, -x), so the door stands at y -200 to -136, x -8 to 8.
    const float origin[3] = {0, 0, 0}, yaw[3] = {0, 90, 0}, none[3] = {0, 0, 0};
    const float start[3] = {0, -250, 64}, end[3] = {0, -100, 64};
    TraceResult r;
    CM_NewTraceAgainstPlacedModel(&r, start, end, kZero, kZero, 1, TEST_CONTENTS_SOLID, origin, yaw);
    EXPECT_NEAR(r.fraction, 49.875f / 150.0f, 1e-5f);
    EXPECT_NEAR(r.normal[0], 0.0f, 1e-5f);
    EXPECT_NEAR(r.normal[1], -1.0f, 1e-5f);
    EXPECT_EQ(CM_SightTraceAgainstPlacedModel(0, start, end, kZero, kZero, 1, TEST_CONTENTS_SOLID, origin, yaw), 8);
    EXPECT_EQ(CM_SightTraceAgainstPlacedModel(0, start, end, kZero, kZero, 1, TEST_CONTENTS_SOLID, origin, none), 0);
    // Unrotated, moved 100 along y.
    const float moved[3] = {0, 100, 0};
    const float s2[3] = {-250, 100, 64}, e2[3] = {-100, 100, 64};
    CM_NewTraceAgainstPlacedModel(&r, s2, e2, kZero, kZero, 1, TEST_CONTENTS_SOLID, moved, none);
    EXPECT_NEAR(r.fraction, 49.875f / 150.0f, 1e-5f);
    EXPECT_EQ(r.normal[0], -1.0f);
    // Nothing hit: the cleared record keeps partIndex 0.
    const float s3[3] = {-250, 300, 64}, e3[3] = {-100, 300, 64};
    CM_NewTraceAgainstPlacedModel(&r, s3, e3, kZero, kZero, 1, TEST_CONTENTS_SOLID, moved, none);
    EXPECT_EQ(r.fraction, 1.0f);
    EXPECT_EQ(r.partIndex, 0);
}

TEST_F(SightTest, EdgeWalkableBits)
{
    // A sphere of radius 8 coming down 7.07 units outside the hypotenuse
    // meets the edge with a steep normal (z about 0.49).
    const float mins[3] = {-8, -8, -8}, maxs[3] = {8, 8, 8};
    const float start[3] = {-145, -145, 100}, end[3] = {-145, -145, 0};
    for (uint8_t bits : {uint8_t(0), uint8_t(1)})
    {
        Com_UnloadBsp();
        CM_ResetClipMap();
        Hunk_ClearAll();
        ASSERT_FALSE(LoadMapBytes(bits ? "walk1" : "walk0", TestBsp_BuildFile(TestBsp_RampRoom(bits))).raised);
        const TraceResult r = Test_TraceBox(start, end, mins, maxs);
        EXPECT_NEAR(r.fraction, 0.46f, 1e-3f) << int(bits);
        EXPECT_NEAR(r.normal[2], 4.0f / 8.125f, 1e-3f) << int(bits);
        EXPECT_EQ(r.walkable, bits) << int(bits);
    }
}

TEST_F(SightTest, CapsuleMeetsABorder)
{
    // A border along the plane x = -200 for y from -200 to -100, its top at
    // z 40, and no triangles.
    TestBspMap map = TestBsp_BoxRoom();
    TestBspTerrain terrain;
    terrain.material = 0;
    terrain.borders.push_back({{1, 0, -200}, 40, 0, 100, 100});
    map.terrain.push_back(terrain);
    ASSERT_FALSE(LoadMapBytes("border", TestBsp_BuildFile(map)).raised);
    const float start[3] = {-150, -150, 0}, end[3] = {-300, -150, 0};
    TraceResult r = Test_TraceBox(start, end, kPlayerMins, kPlayerMaxs);
    EXPECT_NEAR(r.fraction, (50.0f - 16.125f) / 150.0f, 1e-5f);
    EXPECT_EQ(r.normal[0], 1.0f);
    EXPECT_EQ(r.walkable, 0);
    // A capsule moving straight down never meets borders; nor does a sphere.
    const float down[3] = {-205, -150, -100};
    const float top[3] = {-205, -150, 100};
    EXPECT_FLOAT_EQ(Test_TraceBox(top, down, kPlayerMins, kPlayerMaxs).fraction, 99.875f / 200.0f);  // the floor
    const float sphereMins[3] = {-8, -8, -8}, sphereMaxs[3] = {8, 8, 8};
    const float s1[3] = {-150, -150, 40}, e1[3] = {-230, -150, 40};
    EXPECT_EQ(Test_TraceBox(s1, e1, sphereMins, sphereMaxs).fraction, 1.0f);
}

TEST_F(SightTest, DoubleSidedRays)
{
    Load();
    const float up0[3] = {-180, -180, 10}, up1[3] = {-180, -180, 100};
    EXPECT_EQ(Test_TraceBox(up0, up1, kZero, kZero).fraction, 1.0f);  // from behind: passes
    if (!com_doubleSidedRaycasts)
        com_doubleSidedRaycasts = Dvar_DeclareBool("doublesided_raycasts", false, 0, "turn on double sided ray casts");
    Dvar_AssignBool(com_doubleSidedRaycasts, true);
    const TraceResult r = Test_TraceBox(up0, up1, kZero, kZero);
    Dvar_AssignBool(com_doubleSidedRaycasts, false);
    EXPECT_NEAR(r.fraction, 40.0f / 90.0f, 1e-5f);
    EXPECT_EQ(r.normal[2], -1.0f);  // facing the ray
    EXPECT_EQ(r.walkable, 0);
}
}  // namespace
