// Point contents, leafs, hit-entity mapping and the single-brush tests.
#include "tests/collision/cm_test_support.h"

namespace
{
// Checks point, leaf, line and sphere queries against one small map with known geometry, so that
// the expected values can be worked out by hand. SetUp loads a box room with two added brushes: a
// ramp in the world, handle 0, and a door in submodel 1. The tests then query the global clip map,
// either by handle or by passing a brush directly. S is the square root of one half, the component
// of a unit normal at 45 degrees.
constexpr float S = 0.70710678f;

class ContentsTest : public CollisionTest
{
protected:
    void SetUp() override
    {
        // The base fixture is set up first, before the map is written and loaded.
        CollisionTest::SetUp();
        TestBspMap map = TestBsp_BoxRoom();
        map.materials.push_back({"metal", 0x00300000, 0x20});
        // The plane -S * x + S * z = 0 cuts the box diagonally, leaving solid the part where z is
        // at most x.
        map.brushes.push_back({{0, -64, 0}, {128, 64, 128}, 1, {{{-S, 0, S}, 0.0f}}, 0});
        map.brushes.push_back({{-200, -8, 0}, {-136, 8, 128}, 1, {}, 1});
        map.submodelCount = 1;
        ASSERT_FALSE(LoadMapBytes("contents", TestBsp_BuildFile(map)).raised);
    }
    // The indices follow from the push order after the room's six brushes; another brush in
    // TestBsp_BoxRoom would shift both.
    const ClipBrush *Door() const { return &cm.brushes[7]; }
    const ClipBrush *Ramp() const { return &cm.brushes[6]; }
};

struct PointCase
{
    float p[3];
    ClipHandle handle;
    int contents;
};

TEST_F(ContentsTest, ContentsAtPoint)
{
    // Faces belong to the brush: at x = 100 the ramp is solid up to and including z = 100.
    const PointCase cases[] = {
        {{-100, -100, -8}, 0, TEST_CONTENTS_SOLID},  // in the floor
        {{-100, -100, 0}, 0, TEST_CONTENTS_SOLID},   // on the floor's face
        {{-100, -100, 10}, 0, 0},                    // in the room
        {{100, 0, 50}, 0, 0x20},                     // below the ramp's face
        {{100, 0, 100}, 0, 0x20},                    // on it
        {{100, 0, 120}, 0, 0},                       // above it
        {{-150, 0, 64}, 0, 0},                       // the world holds no door
        {{-150, 0, 64}, 1, 0x20},                    // the door's own leaf does
        {{-300, 0, 64}, 1, 0},                       // outside the door's leaf bounds
        {{-200.125f, 0, 64}, 1, 0},                  // on the leaf's bounding face
    };
    for (const PointCase &c : cases)
        EXPECT_EQ(CM_ContentsAtPoint(c.p, c.handle), c.contents) << c.p[0] << " " << c.p[1] << " " << c.p[2];
}

TEST_F(ContentsTest, TransformedContentsAtPoint)
{
    const float origin[3] = {100, 0, 0};
    const float none[3] = {0, 0, 0};
    const float p[3] = {-50, 0, 64};
    // Taking off the origin gives (-150, 0, 64) in model space, inside the door.
    EXPECT_EQ(CM_TransformedContentsAtPoint(p, 1, origin, none), 0x20);
    // Yaw 90: model x runs along world y.
    const float yaw[3] = {0, 90, 0};
    const float turned[3] = {100, -150, 64};
    EXPECT_EQ(CM_TransformedContentsAtPoint(turned, 1, origin, yaw), 0x20);
    // Turned back by the yaw, the offset (-150, 0, 64) becomes (0, 150, 64), far from the door.
    EXPECT_EQ(CM_TransformedContentsAtPoint(p, 1, origin, yaw), 0);
}

TEST_F(ContentsTest, LeafsForPointsAndBoxes)
{
    const float onPlane[3] = {0, 0, 10}, behind[3] = {-1, 0, 10};
    // The room's tree splits at x = 0, and a point exactly on the plane goes to the front.
    EXPECT_EQ(CM_LeafForPoint(onPlane), 0);  // the front child
    EXPECT_EQ(CM_LeafForPoint(behind), 1);
    uint16_t list[4];
    int last = -1;
    const float mins[3] = {-10, -10, -10}, maxs[3] = {10, 10, 10};
    EXPECT_EQ(CM_ListLeafsInBox(mins, maxs, list, 4, &last), 2);
    EXPECT_EQ(last, 1);
    // A full list caps the returned count at 1, but the walk goes on to the second leaf.
    EXPECT_EQ(CM_ListLeafsInBox(mins, maxs, list, 1, &last), 1);
    EXPECT_EQ(list[0], 0);
    EXPECT_EQ(last, 1);  // reached though not listed
    int sphere[4];
    const float centre[3] = {-5, 0, 0};
    // Radius 8 around x = -5 reaches x = 3 and so both leafs; radius 2 ends at x = -3 and stays
    // behind the plane.
    EXPECT_EQ(CM_ListLeafsInSphere(centre, 8, sphere, 4), 2);
    ASSERT_EQ(CM_ListLeafsInSphere(centre, 2, sphere, 4), 1);
    EXPECT_EQ(sphere[0], 1);
}

TEST_F(ContentsTest, HitEntityMapping)
{
    struct Case
    {
        int hitType, hitId, entity, dynEnt, pool;
    };
    // Type 1 carries an entity number, while types 2 and 3 carry an index into pool 0 or 1 and
    // report entity 1022. An index of 0xffff means none.
    const Case cases[] = {
        {0, 0, NO_ENTITY_NUM, 0xffff, -1},
        {1, 1022, 1022, 0xffff, -1},
        {1, 17, 17, 0xffff, -1},
        {2, 5, 1022, 5, 0},
        {3, 9, 1022, 9, 1},
    };
    for (const Case &c : cases)
    {
        TraceResult r{};
        r.hitType = c.hitType;
        r.hitId = uint16_t(c.hitId);
        EXPECT_EQ(CM_TraceHitEntityNum(&r), c.entity);
        // Starts at the value expected for types 0 and 1, so those rows also pass if the pool is
        // left unwritten.
        int pool = -1;
        EXPECT_EQ(CM_TraceHitDynEntIndex(&r, &pool), c.dynEnt);
        EXPECT_EQ(pool, c.pool);
    }
    EXPECT_TRUE(CM_IsValidClipHandle(0));
    EXPECT_TRUE(CM_IsValidClipHandle(1));
    // The map has the world and one submodel, so 2 is the first handle past the end; the two
    // temporary handles are valid apart from that count.
    EXPECT_FALSE(CM_IsValidClipHandle(2));
    EXPECT_TRUE(CM_IsValidClipHandle(TEMP_BOX_HANDLE));
    EXPECT_TRUE(CM_IsValidClipHandle(TEMP_COLLMAP_HANDLE));
}

TEST_F(ContentsTest, LineWithRadiusThroughBrush)
{
    const float start[3] = {-250, 0, 64}, delta[3] = {150, 0, 0};
    // The odd starting values of normal and flags show whether a call wrote them.
    float fraction = 1.0f, normal[3] = {9, 9, 9};
    int flags = -1;
    CM_TraceLineThroughBrush(start, delta, &fraction, Door(), normal, &flags);
    // The door's face is 50 units away and the trace stops 0.125 short of it, at 49.875.
    EXPECT_FLOAT_EQ(fraction, 49.875f / 150.0f);
    EXPECT_EQ(normal[0], -1.0f);
    EXPECT_EQ(flags, 0x00300000);
    fraction = 1.0f;
    CM_TraceLineWithRadiusThroughBrush(start, delta, &fraction, 10.0f, Door(), normal, &flags);
    // The radius moves the face outwards: 50 - 10 - 0.125 = 39.875.
    EXPECT_FLOAT_EQ(fraction, 39.875f / 150.0f);
    // A nearer fraction already held stays.
    fraction = 0.1f;
    // 0.1 of the way is 15 units, well before the door, so the hit found here must not replace it.
    CM_TraceLineThroughBrush(start, delta, &fraction, Door(), normal, &flags);
    EXPECT_EQ(fraction, 0.1f);
    // Ending 0.125 in front of the face: untouched.
    const float shortDelta[3] = {49.875f, 0, 0};
    fraction = 1.0f;
    normal[0] = 9;
    CM_TraceLineThroughBrush(start, shortDelta, &fraction, Door(), normal, &flags);
    EXPECT_EQ(fraction, 1.0f);
    EXPECT_EQ(normal[0], 9.0f);
    // From inside: fraction 0, no normal, no flags.
    const float inside[3] = {-150, 0, 64};
    fraction = 1.0f;
    CM_TraceLineThroughBrush(inside, delta, &fraction, Door(), normal, &flags);
    EXPECT_EQ(fraction, 0.0f);
    EXPECT_EQ(normal[0], 0.0f);
    EXPECT_EQ(flags, 0);
    // Onto the ramp's slanted face.
    const float above[3] = {64, 0, 200}, down[3] = {0, 0, -200};
    fraction = 1.0f;
    CM_TraceLineThroughBrush(above, down, &fraction, Ramp(), normal, &flags);
    // The start is S * 136 above the slanted plane and falls S * 200 towards it, which gives about
    // 0.679. The top at z = 128 is crossed earlier, at about 0.359; the last face entered decides.
    EXPECT_NEAR(fraction, (S * 136.0f - 0.125f) / (S * 200.0f), 1e-5f);
    EXPECT_NEAR(normal[0], -S, 1e-6f);
}

TEST_F(ContentsTest, LineIntersectsBrush)
{
    // This test takes both end points, not a start and a delta as the traces do.
    const float a[3] = {-250, 0, 64}, b[3] = {-100, 0, 64};
    EXPECT_EQ(CM_LineIntersectsBrush(a, b, Door()), 1);
    const float c[3] = {-250, 0, 200}, d[3] = {-100, 0, 200};
    EXPECT_EQ(CM_LineIntersectsBrush(c, d, Door()), 0);
    const float in[3] = {-150, 0, 64};
    EXPECT_EQ(CM_LineIntersectsBrush(in, b, Door()), 1);
    // The whole segment lies inside the ramp's bounding box, so only the slanted plane can reject
    // it: z - x goes from 20 to 15 and stays positive.
    const float e[3] = {100, 0, 120}, f[3] = {110, 0, 125};  // above the ramp's face
    EXPECT_EQ(CM_LineIntersectsBrush(e, f, Ramp()), 0);
    const float g[3] = {100, 0, 120}, h[3] = {100, 0, 60};
    EXPECT_EQ(CM_LineIntersectsBrush(g, h, Ramp()), 1);
}

TEST_F(ContentsTest, PushSphereOutOfBrush)
{
    float out[3] = {0, 0, 0};
    const float p[3] = {-168, 5, 64};
    ASSERT_EQ(CM_PushSphereOutOfBrush(p, 2.0f, Door(), out), 1);
    EXPECT_EQ(out[0], -168.0f);
    // The side at y = 8 is nearest, 3 units away against 32 along x, so y becomes 8 + 2 + 0.01 and
    // x is kept.
    EXPECT_FLOAT_EQ(out[1], 10.01f);
    const float touching[3] = {-168, 10, 64};
    // A sphere that just touches, its centre exactly one radius from the face, still counts and is
    // moved by the 0.01 margin.
    ASSERT_EQ(CM_PushSphereOutOfBrush(touching, 2.0f, Door(), out), 1);
    EXPECT_FLOAT_EQ(out[1], 10.01f);
    const float outside[3] = {-168, 11, 64};
    out[1] = 77;
    // At 3 units from the face the radius of 2 does not reach, and the output is left alone.
    EXPECT_EQ(CM_PushSphereOutOfBrush(outside, 2.0f, Door(), out), 0);
    EXPECT_EQ(out[1], 77.0f);
    // Near the ramp's slanted face the side is nearest.
    const float q[3] = {100, 0, 99};
    ASSERT_EQ(CM_PushSphereOutOfBrush(q, 1.0f, Ramp(), out), 1);
    // The centre is S below the slanted plane, so the push is that depth, the radius of 1 and the
    // margin, about 1.717 along the normal.
    const float push = 1.0f + S + 0.01f;
    EXPECT_NEAR(out[0], 100.0f - push * S, 1e-4f);
    EXPECT_NEAR(out[2], 99.0f + push * S, 1e-4f);
    const float clear[3] = {100, 0, 110};
    EXPECT_EQ(CM_PushSphereOutOfBrush(clear, 1.0f, Ramp(), out), 0);
}

TEST_F(ContentsTest, ClosestPointInTriangleAndSameSide)
{
    const float a[3] = {0, 0, 0}, b[3] = {10, 0, 0}, c[3] = {0, 10, 0};
    struct Case
    {
        float p[3];
        float expected[3];
    };
    // One point for each region of the triangle: corners a, b and c, edges ab, bc and ca, then the
    // inside, where the point is its own answer.
    const Case cases[] = {
        {{-1, -1, 0}, {0, 0, 0}}, {{12, -1, 0}, {10, 0, 0}}, {{-1, 12, 0}, {0, 10, 0}}, {{5, -3, 0}, {5, 0, 0}},
        {{6, 6, 0}, {5, 5, 0}},   {{-2, 4, 0}, {0, 4, 0}},   {{2, 2, 0}, {2, 2, 0}},
    };
    for (const Case &k : cases)
    {
        float out[3];
        CM_ClosestPointInTriangle(a, b, c, k.p, out);
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(out[i], k.expected[i], 1e-5f) << k.p[0] << " " << k.p[1];
    }
    const float n[3] = {0, 0, 1};
    // The height of 5 in r plays no part, since only the component along n is compared.
    const float p[3] = {1, 0, 0}, q[3] = {0, 1, 0}, r[3] = {1, 1, 5};
    // r x p = -1, q x p = -1, q x r = -1: all alike.
    EXPECT_TRUE(CM_SameSide2D(p, q, r, n));
    // r2 lies beyond q as seen from p: r2 x p = -2 and q x p = -1, but q x r2 = 1, so the signs
    // differ.
    const float r2[3] = {-1, 2, 0};
    EXPECT_FALSE(CM_SameSide2D(p, q, r2, n));
}
}  // namespace
