// Bounds and geometric tests: boxes, planes and grid snapping, 2D polygons,
// cones and cylinder sectors.
#include "universal/com_math.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>

namespace
{

// For results that pass through roots, divisions or trigonometry. Values that are exact in float
// are compared with EXPECT_EQ instead.
constexpr float kTol = 1e-5f;

TEST(MathBounds, ClearedBoxTakesTheFirstPoint)
{
    float mins[3];
    float maxs[3];
    // A cleared box is inside out, its minimum at +131072 and its maximum at -131072. Any point
    // between those limits then replaces both corners, so the first point needs no special case.
    Math_ClearBox(mins, maxs);
    EXPECT_TRUE(Math_IsBoxCleared(mins, maxs));
    EXPECT_EQ(mins[0], 131072.0f);
    EXPECT_EQ(maxs[2], -131072.0f);
    const float p[3] = {1, -2, 3};
    Math_ExpandBoxByPoint(p, mins, maxs);
    for (int k = 0; k < 3; ++k)
    {
        EXPECT_EQ(mins[k], p[k]);
        EXPECT_EQ(maxs[k], p[k]);
    }
    EXPECT_FALSE(Math_IsBoxCleared(mins, maxs));

    const float srcMins[3] = {-5, 0, 0};
    const float srcMaxs[3] = {0, 0, 10};
    // The merge takes the outer value on each side separately: x falls from 1 to -5, y keeps its
    // -2, and the top in z rises from 3 to 10.
    Math_ExpandBoxByBox(srcMins, srcMaxs, mins, maxs);
    EXPECT_EQ(mins[0], -5);
    EXPECT_EQ(mins[1], -2);
    EXPECT_EQ(maxs[2], 10);

    float mins2[2];
    float maxs2[2];
    Math_ClearBox2D(mins2, maxs2);
    const float p2[2] = {4, 5};
    Math_ExpandBoxByPoint2D(p2, mins2, maxs2);
    const float q2[2] = {-1, 7};
    // Passing one point as both corners makes a box without size, which must act just like adding
    // the point.
    Math_ExpandBoxByBox2D(q2, q2, mins2, maxs2);
    EXPECT_EQ(mins2[0], -1);
    EXPECT_EQ(maxs2[1], 7);
}

TEST(MathBounds, ExpandByDeltaGrowsTheSweptSide)
{
    float mins[3] = {0, 0, 0};
    float maxs[3] = {1, 1, 1};
    // Only the side that the movement points to grows. +1 in x raises the maximum, -1 in y lowers
    // the minimum, and 0 in z changes neither.
    const float delta[3] = {1, -1, 0};
    Math_ExpandBoxByDelta(mins, maxs, delta);
    EXPECT_EQ(maxs[0], 2);
    EXPECT_EQ(mins[1], -1);
    EXPECT_EQ(mins[2], 0);
    EXPECT_EQ(maxs[2], 1);
}

TEST(MathBounds, OverlapAndContainmentIncludeTheBoundary)
{
    const float aMins[3] = {0, 0, 0};
    const float aMaxs[3] = {1, 1, 1};
    const float touching[3] = {1, 0, 0};
    const float touchingMaxs[3] = {2, 1, 1};
    const float apart[3] = {1.5f, 0, 0};
    const float apartMaxs[3] = {2, 1, 1};
    EXPECT_TRUE(Math_BoxesOverlap(aMins, aMaxs, touching, touchingMaxs));
    EXPECT_FALSE(Math_BoxesOverlap(aMins, aMaxs, apart, apartMaxs));
    // The gap in x runs from 1 to 1.5. A margin of exactly 0.5 closes it, because touching counts
    // as overlap, while 0.25 does not.
    EXPECT_TRUE(Math_BoxesOverlapWithin(aMins, aMaxs, apart, apartMaxs, 0.5f));
    EXPECT_FALSE(Math_BoxesOverlapWithin(aMins, aMaxs, apart, apartMaxs, 0.25f));
    EXPECT_TRUE(Math_BoxesOverlap2D(aMins, aMaxs, touching, touchingMaxs));
    EXPECT_TRUE(Math_BoxesOverlapWithin2D(aMins, aMaxs, apart, apartMaxs, 0.5f));

    const float corner[3] = {1, 1, 1};
    const float outside[3] = {1, 1, 1.001f};
    EXPECT_TRUE(Math_PointInBox(corner, aMins, aMaxs));
    EXPECT_FALSE(Math_PointInBox(outside, aMins, aMaxs));
    // The same point fails in 3D by 0.001 in z. The 2D form looks at x and y only.
    EXPECT_TRUE(Math_PointInBox2D(outside, aMins, aMaxs));
}

TEST(MathBounds, RadiiVolumeAndDistances)
{
    const float mins[3] = {-3, -1, -2};
    const float maxs[3] = {1, 4, 2};
    EXPECT_FLOAT_EQ(Math_BoxVolume(mins, maxs), 4 * 5 * 4);
    // The radius is measured from the origin to the farthest corner, not from the box centre. The
    // larger magnitude on each axis counts: 3, 4 and 2, so 9 + 16 + 4 = 29.
    EXPECT_FLOAT_EQ(Math_BoxRadiusSquared(mins, maxs), 9 + 16 + 4);
    EXPECT_FLOAT_EQ(Math_BoxRadius(mins, maxs), std::sqrt(29.0f));
    EXPECT_FLOAT_EQ(Math_BoxRadiusSquared2D(mins, maxs), 25);
    EXPECT_FLOAT_EQ(Math_BoxRadius2D(mins, maxs), 5);

    const float p[3] = {3, 0, -4};
    // In x the point is 2 beyond the box and in z it is 2 below. In y it lies within the box and
    // adds nothing.
    EXPECT_FLOAT_EQ(Math_PointBoxDistanceSquared(p, mins, maxs), 4 + 4);

    // Squared distance exactly 4 is not beyond 4; the corners may come in
    // either order.
    const float c1[3] = {0, 0, 0};
    const float c2[3] = {1, 1, 1};
    const float q[3] = {3, 0.5f, 0.5f};
    EXPECT_FALSE(Math_BoxBeyondDistance(c1, c2, q, 4));
    EXPECT_TRUE(Math_BoxBeyondDistance(c1, c2, q, 3.9f));
    EXPECT_TRUE(Math_BoxBeyondDistance(c2, c1, q, 3.9f));

    const float center[3] = {0, 0, 0};
    const float half[3] = {1, 1, 1};
    const float s[3] = {3, 0, 0};
    // The sphere's centre is 2 away from the face at x = 1. A radius of 1.5 falls short, while a
    // radius of 2 touches the box and is no longer outside.
    EXPECT_TRUE(Math_SphereOutsideCenteredBox(s, 1.5f, center, half));
    EXPECT_FALSE(Math_SphereOutsideCenteredBox(s, 2, center, half));

    const float a[4] = {1, 2, 3, 4};
    const float b[4] = {1.1f, 2, 3, 9};
    // The last argument is the number of components compared. With 3 the large difference between
    // 4 and 9 is ignored, and with 0 nothing is left that could fail.
    EXPECT_TRUE(Math_ComponentsWithin(a, b, 0.2f, 3));
    EXPECT_FALSE(Math_ComponentsWithin(a, b, 0.2f, 4));
    EXPECT_FALSE(Math_ComponentsWithin(a, b, 0.05f, 1));
    EXPECT_TRUE(Math_ComponentsWithin(a, b, 0, 0));
}

TEST(MathBounds, HeightAndWidthAdjustments)
{
    float mins[3] = {0, 0, 0};
    float maxs[3] = {10, 4, 2};
    // The height grows to the larger horizontal side about its own middle: 10 units around z = 1
    // run from -4 to 6.
    Math_ExpandBoxHeightToWidth(mins, maxs);
    EXPECT_EQ(mins[2], -4);
    EXPECT_EQ(maxs[2], 6);
    float mins2[3] = {0, 0, 0};
    float maxs2[3] = {10, 1, 2};
    // Each horizontal side longer than the height of 2 is cut to it about its middle, so x becomes
    // 4 to 6. The y side is only 1 and is not stretched.
    Math_ShrinkBoxWidthToHeight(mins2, maxs2);
    EXPECT_EQ(mins2[0], 4);
    EXPECT_EQ(maxs2[0], 6);
    EXPECT_EQ(mins2[1], 0);
    EXPECT_EQ(maxs2[1], 1);
}

TEST(MathPlanes, PlaneThroughPoints)
{
    struct Case
    {
        float a[3];
        float b[3];
        float c[3];
        bool ok;
        float plane[4];
    };
    // The order of the points sets the direction of the normal: it follows (c - a) x (b - a), so
    // the first row faces down. The fourth number is the dot product of normal and point, 5 in the
    // second row.
    const Case cases[] = {
        {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, true, {0, 0, -1, 0}},
        {{0, 0, 5}, {0, 1, 5}, {1, 0, 5}, true, {0, 0, 1, 5}},
        {{0, 0, 0}, {1, 1, 1}, {2, 2, 2}, false, {}},  // collinear
        {{1, 1, 1}, {1, 1, 1}, {3, 0, 0}, false, {}},  // two equal points
        // A sliver of a triangle: its cross product is tiny compared with its
        // sides, so the normal is refused.
        {{0, 0, 0}, {1000, 0, 0}, {2000, 0.000001f, 0}, false, {}},
    };
    for (const Case &c : cases)
    {
        float plane[4];
        EXPECT_EQ(Math_PlaneThroughPoints(plane, c.a, c.b, c.c), c.ok);
        // After a refusal the plane holds nothing worth comparing, as it was never initialised
        // here.
        if (!c.ok)
            continue;
        for (int k = 0; k < 4; ++k)
            EXPECT_NEAR(plane[k], c.plane[k], kTol);
    }
}

TEST(MathPlanes, IntersectThreePlanes)
{
    const float px[4] = {1, 0, 0, 1};
    const float py[4] = {0, 1, 0, 2};
    const float pz[4] = {0, 0, 1, 3};
    const float px2[4] = {1, 0, 0, 5};
    float out[3];
    // The struct holds pointers to the planes, so the arrays must outlive it.
    const ThreePlanes planes = {{px, py, pz}};
    ASSERT_TRUE(Math_IntersectThreePlanes(&planes, out));
    EXPECT_NEAR(out[0], 1, kTol);
    EXPECT_NEAR(out[1], 2, kTol);
    EXPECT_NEAR(out[2], 3, kTol);
    // Two planes share a normal but lie at x = 1 and x = 5, so no point is on all three.
    const ThreePlanes parallel = {{px, px2, pz}};
    EXPECT_FALSE(Math_IntersectThreePlanes(&parallel, out));
}

TEST(MathPlanes, GridSnapping)
{
    struct Case
    {
        float value;
        float grid;
        float eps;
        float out;
    };
    // A value moves to the nearest grid line only when that line is within eps. 1.02 is 0.02 from
    // 1.0, which passes at 0.05 and fails at 0.01. -0.74 is 0.24 from -0.5 but only 0.01 from
    // -0.75 on the finer grid.
    const Case cases[] = {{1.02f, 0.5f, 0.05f, 1.0f},
                          {1.02f, 0.5f, 0.01f, 1.02f},
                          {-0.74f, 0.5f, 0.05f, -0.74f},
                          {-0.74f, 0.25f, 0.05f, -0.75f},
                          {3, 1, 0.001f, 3}};
    for (const Case &c : cases)
        EXPECT_FLOAT_EQ(Math_SnapToGrid(c.value, c.grid, c.eps), c.out) << c.value;

    // On three axis planes the snap moves the point closer: it is taken.
    const float px[4] = {1, 0, 0, 1};
    const float py[4] = {0, 1, 0, 2};
    const float pz[4] = {0, 0, 1, 3};
    const ThreePlanes planes = {{px, py, pz}};
    float p[3] = {1.01f, 1.99f, 3.02f};
    Math_SnapPointToThreePlanes(&planes, p, 1, 0.05f);
    EXPECT_FLOAT_EQ(p[0], 1);
    EXPECT_FLOAT_EQ(p[1], 2);
    EXPECT_FLOAT_EQ(p[2], 3);
    // A tilted plane: snapping both coordinates moves the point 0.056 off
    // it, more than the tolerance it started within, so the point stays.
    const float tilted[4] = {0.6f, 0.8f, 0, 0.6f * 1.04f + 0.8f * 2.04f};
    // The second and third slots repeat one plane, since three pointers are needed. The point lies
    // on it already, so only the tilted plane decides.
    const ThreePlanes offGrid = {{tilted, pz, pz}};
    float q[3] = {1.04f, 2.04f, 3};
    Math_SnapPointToThreePlanes(&offGrid, q, 1, 0.05f);
    EXPECT_FLOAT_EQ(q[0], 1.04f);
    EXPECT_FLOAT_EQ(q[1], 2.04f);

    // The plane list first moves the point onto the nearby planes.
    const float list[2][4] = {{1, 0, 0, 2}, {0, 1, 0, 2}};
    float r[3] = {2.01f, 3.3f, 0};
    // In x the point is 0.01 from the plane at 2, within eps, and moves onto it. In y it is 1.3
    // from its plane and 0.3 from the nearest grid line, so it stays.
    Math_SnapPointToPlaneList(list, 2, r, 1, 0.02f);
    EXPECT_FLOAT_EQ(r[0], 2);
    EXPECT_FLOAT_EQ(r[1], 3.3f);
    // Snapping would leave the plane by more than eps: the snapped point is
    // refused.
    const float n = 0.57735027f;
    float s[3] = {1.019f, 2.019f, 3.019f};
    // The plane runs through the point. Snapping moves each coordinate by 0.019, which adds up to
    // 3 * 0.019 * 0.577, about 0.033 off the plane and more than 0.02.
    const float diagonal[1][4] = {{n, n, n, n * (1.019f + 2.019f + 3.019f)}};
    Math_SnapPointToPlaneList(diagonal, 1, s, 1, 0.02f);
    EXPECT_NEAR(s[0], 1.019f, 1e-5f);
    EXPECT_NEAR(s[2], 3.019f, 1e-5f);
    // Without the plane the same point snaps.
    Math_SnapPointToPlaneList(diagonal, 0, s, 1, 0.02f);
    EXPECT_FLOAT_EQ(s[0], 1);
    EXPECT_FLOAT_EQ(s[2], 3);
}

TEST(MathPlanes, ProjectionAxesForNormal)
{
    struct Case
    {
        float n[3];
        int u;
        int v;
    };
    // The axis with the largest normal component is dropped. The other two are ordered so that u x
    // v points to the normal's side, which is why opposite normals swap them. Equal components
    // fall to z, as the last row shows.
    const Case cases[] = {
        {{0, 0, 1}, 0, 1}, {{0, 0, -1}, 1, 0}, {{0, 1, 0}, 2, 0}, {{0, -1, 0}, 0, 2},
        {{1, 0, 0}, 1, 2}, {{-1, 0, 0}, 2, 1}, {{1, 1, 1}, 0, 1},
    };
    for (const Case &c : cases)
    {
        // -1 is no valid axis, so an output left unwritten would fail the comparison.
        int u = -1;
        int v = -1;
        Math_ProjectionAxesForNormal(c.n, &u, &v);
        EXPECT_EQ(u, c.u);
        EXPECT_EQ(v, c.v);
    }
}

// A unit square in x and y, listed so that its inside is on the inner side
// of every edge.
const float kSquare[4][3] = {{0, 0, 0}, {0, 1, 0}, {1, 1, 0}, {1, 0, 0}};

TEST(MathPolygons, PointInNearAndEntry)
{
    // The 9 in z must not matter, as axes 0 and 1 are the ones tested.
    const float inside[3] = {0.5f, 0.5f, 9};
    const float edge[3] = {1, 0.5f, 0};
    const float outside[3] = {1.1f, 0.5f, 0};
    EXPECT_TRUE(Math_PointInPolygon2D(kSquare, 4, 0, 1, inside));
    EXPECT_TRUE(Math_PointInPolygon2D(kSquare, 4, 0, 1, edge));
    EXPECT_FALSE(Math_PointInPolygon2D(kSquare, 4, 0, 1, outside));
    // Without edges nothing can reject the point, so an empty polygon contains everything.
    EXPECT_TRUE(Math_PointInPolygon2D(kSquare, 0, 0, 1, outside));

    // The tolerance is a squared distance. The point is 0.1 beyond the edge at x = 1, and 0.01
    // lies between 0.009 and 0.011.
    EXPECT_TRUE(Math_PointNearPolygon2D(kSquare, 4, 0, 1, outside, 0.011f));
    EXPECT_FALSE(Math_PointNearPolygon2D(kSquare, 4, 0, 1, outside, 0.009f));

    float fraction = 0;
    const float from[3] = {0.5f, 0.5f, 0};
    const float to[3] = {1.5f, 0.5f, 0};
    // A segment that starts inside never enters, and the fraction is then set to FLT_MAX.
    // Reversed, it runs from x = 1.5 to 0.5 and crosses the edge at x = 1 halfway.
    EXPECT_FALSE(Math_PolygonEntryFraction2D(kSquare, 4, 0, 1, from, to, &fraction));
    EXPECT_EQ(fraction, FLT_MAX);
    ASSERT_TRUE(Math_PolygonEntryFraction2D(kSquare, 4, 0, 1, to, from, &fraction));
    EXPECT_NEAR(fraction, 0.5f, kTol);
}

TEST(MathCones, ConeAndCylinderTests)
{
    const float apex[3] = {0, 0, 0};
    const float axis[3] = {1, 0, 0};
    // The cone functions take the cosine of the half angle, not the angle.
    const float c = std::cos(MATH_PI / 4);  // a 45 degree half angle

    const float ahead[3] = {5, 0, 0};
    EXPECT_TRUE(Math_SphereConeTest(apex, axis, c, ahead, 1));
    const float behind[3] = {-5, 0, 0};
    EXPECT_FALSE(Math_SphereConeTest(apex, axis, c, behind, 1));

    // A point inside the cone: its distance from the apex.
    EXPECT_NEAR(Math_ConeDistance(apex, axis, c, ahead), 5, kTol);
    // Behind the apex on the axis: s*m + c*r is negative, clamped to 0.
    EXPECT_EQ(Math_ConeDistance(apex, axis, c, behind), 0);
    const float side[3] = {0, 4, 0};
    // Beside the apex the distance along the axis is 0, so only the radial part c * 4 remains,
    // about 2.83.
    EXPECT_NEAR(Math_ConeDistance(apex, axis, c, side), c * 4, kTol);

    // Behind the apex the capped distance is measured from the cap sphere.
    EXPECT_NEAR(Math_CappedConeDistance(apex, axis, c, 2, behind), 3, kTol);
    const float nearBehind[3] = {-1, 0, 0};
    // One unit behind the apex is still inside the cap sphere of radius 2, so the distance is 0.
    EXPECT_EQ(Math_CappedConeDistance(apex, axis, c, 2, nearBehind), 0);
    EXPECT_NEAR(Math_CappedConeDistance(apex, axis, c, 2, ahead), 5, kTol);

    float out[3] = {7, 7, 7};
    // A point behind the apex is pulled in to the cap radius, from -5 to -2. One already within
    // the radius, such as -1, is kept.
    Math_ConeClampPoint(apex, axis, c, 2, behind, out);
    EXPECT_NEAR(out[0], -2, kTol);
    Math_ConeClampPoint(apex, axis, c, 2, nearBehind, out);
    EXPECT_NEAR(out[0], -1, kTol);
    out[0] = out[1] = out[2] = 7;
    Math_ConeClampPoint(apex, axis, c, 2, ahead, out);
    EXPECT_EQ(out[0], 0);  // inside the cone: the apex
    out[0] = out[1] = out[2] = 7;
    // Ahead of the apex but outside the 45 degree cone, as 5 across exceeds 1 along. The function
    // writes nothing in this case, so a caller has to give the output a value beforehand.
    const float beside[3] = {1, 5, 0};
    Math_ConeClampPoint(apex, axis, c, 2, beside, out);
    EXPECT_EQ(out[0], 7);  // left unchanged

    const float half[3] = {1, 1, 1};
    const float farBox[3] = {100, 0, 0};
    // The box sits on the axis at 100, far beyond the range of 10, and the answer is still true. A
    // true result therefore does not promise that the box is in range.
    EXPECT_TRUE(Math_BoxConeTestInRange(apex, axis, c, 10, farBox, half));
    EXPECT_TRUE(Math_BoxConeTest(apex, axis, c, ahead, half));
    const float besideBox[3] = {-5, 0, 0};
    EXPECT_TRUE(Math_BoxConeTestInRange(apex, axis, c, 100, besideBox, half) ==
                Math_BoxConeTest(apex, axis, c, besideBox, half));
}

TEST(MathCones, CylinderSectorWrapsThroughZero)
{
    const float center[3] = {0, 0, 0};
    // Builds a point from a yaw, a distance and a height. The sector's radius of 10, its margin of
    // 1 and its half height of 5 stay fixed, so each check below varies only the point and the two
    // yaws.
    auto at = [&](float yawDegrees, float radius, float z, float yawStart, float yawEnd) {
        const float r = yawDegrees * MATH_PI / 180;
        const float p[3] = {radius * std::cos(r), radius * std::sin(r), z};
        return Math_IsInsideCylinderSector(p, 10, center, 1, yawStart, yawEnd, 5);
    };
    // A start greater than the end means that the sector passes through 0: 350 to 10 is the narrow
    // 20 degree part, and 10 to 350 is the other 340 degrees.
    EXPECT_TRUE(at(5, 10, 0, 350, 10));
    EXPECT_TRUE(at(355, 10, 0, 350, 10));
    EXPECT_FALSE(at(180, 10, 0, 350, 10));
    EXPECT_TRUE(at(180, 10, 0, 10, 350));
    EXPECT_FALSE(at(5, 10, 0, 10, 350));
    EXPECT_FALSE(at(180, 12, 0, 10, 350));  // outside the band
    EXPECT_FALSE(at(180, 10, 6, 10, 350));  // above the half height
    // A full turn holds due east too, and the centre when the band reaches it.
    EXPECT_TRUE(at(0, 10, 0, 0, 360));
    EXPECT_TRUE(at(90, 10, 0, 0, 360));
    const float inner[3] = {0, 0, 0};
    // The centre has no direction of its own, yet a full turn must accept it when the radius is 0.
    EXPECT_TRUE(Math_IsInsideCylinderSector(inner, 0, center, 1, 0, 360, 5));
}

}  // namespace
