// Vectors and angles: normalisation, perpendiculars, rotations, the
// angle-to-vector forms, direction-to-angle conversions and the wrap rules.
#include "universal/com_math.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{

// The tolerance is absolute and suits values near 1. Checks on angles mostly pass 1e-4 or 1e-3
// instead, because neighbouring floats around 300 are already about 3e-5 apart.
constexpr float kTol = 1e-5f;

// Reads exactly three floats from actual. The checks are non-fatal, so a wrong x still lets y and
// z be reported and the caller's loop go on.
void ExpectVec3Near(const float *actual, float x, float y, float z, float tol = kTol)
{
    EXPECT_NEAR(actual[0], x, tol);
    EXPECT_NEAR(actual[1], y, tol);
    EXPECT_NEAR(actual[2], z, tol);
}

TEST(MathVector, NormalizeVec3ReturnsLengthAndZeroStaysZero)
{
    struct Case
    {
        float v[3];
        float length;
        float out[3];
    };
    // In the first row the length is sqrt(9 + 16) = 5 and 3 / 5 = 0.6, 4 / 5 = 0.8. The last row
    // has no length to divide by and must give zeros, not NaN.
    const Case cases[] = {
        {{3, 4, 0}, 5, {0.6f, 0.8f, 0}},
        {{0, 0, -2}, 2, {0, 0, -1}},
        {{0, 0, 0}, 0, {0, 0, 0}},
    };
    for (const Case &c : cases)
    {
        // The nines show that the zero vector's output is really written: a function that returned
        // early would leave them in place.
        float out[3] = {9, 9, 9};
        EXPECT_FLOAT_EQ(Math_NormalizeVec3(c.v, out), c.length);
        ExpectVec3Near(out, c.out[0], c.out[1], c.out[2]);
    }
    // This form works in place: the length 3 is returned and y becomes -3 / 3 = -1.
    float v2[2] = {0, -3};
    EXPECT_FLOAT_EQ(Math_NormalizeVec2(v2), 3);
    EXPECT_FLOAT_EQ(v2[1], -1);
    const float zero2[2] = {0, 0};
    // The fives must be overwritten too, so the two-component form also stores its result for a
    // zero input.
    float out2[2] = {5, 5};
    EXPECT_EQ(Math_NormalizeVec2To(zero2, out2), 0);
    EXPECT_EQ(out2[0], 0);
}

TEST(MathVector, NormalizeColorDividesBySignedLargest)
{
    struct Case
    {
        float v[3];
        float scale;
        float out[3];
    };
    // The divisor is the largest component by sign, not by magnitude. For {-2, -1, -3} it is -1,
    // so the result is {2, 1, 3} and the signs flip. An all-zero colour returns scale 0 and comes
    // out as white, {1, 1, 1}.
    const Case cases[] = {
        {{0.5f, 1, 0.25f}, 1, {0.5f, 1, 0.25f}},
        {{0, 0, 0}, 0, {1, 1, 1}},
        {{-2, -1, -3}, -1, {2, 1, 3}},
        {{2, 4, 1}, 4, {0.5f, 1, 0.25f}},
    };
    for (const Case &c : cases)
    {
        float out[3];
        EXPECT_FLOAT_EQ(Math_NormalizeColor(c.v, out), c.scale);
        ExpectVec3Near(out, c.out[0], c.out[1], c.out[2]);
    }
}

TEST(MathVector, LargestAxisTiesGoToLowerIndex)
{
    // The axis is chosen by magnitude. In a, |-3| and |3| tie and index 0 wins; in b, |-5| beats
    // 2; in c all three tie, so the answer is again 0.
    const float a[3] = {-3, 2, 3};
    const float b[3] = {1, -5, 2};
    const float c[3] = {0, 0, 0};
    EXPECT_EQ(Math_LargestAxis(a), 0);
    EXPECT_EQ(Math_LargestAxis(b), 1);
    EXPECT_EQ(Math_LargestAxis(c), 0);
    // Here the sign counts: -2 is the greatest value although -4 has the greatest magnitude. Do
    // not swap this function with Math_LargestAxis.
    const float m[3] = {-4, -2, -3};
    EXPECT_EQ(Math_MaxComponent(m), -2);
}

TEST(MathVector, PerpendicularVectorPicksShortestAxis)
{
    struct Case
    {
        float v[3];
        float out[3];
    };
    // Each input has two components tied at 0, and the lower index wins. For {0, 0, 1} x and y
    // tie, so the result is the x axis; for {1, 0, 0} y and z tie, so it is the y axis.
    const Case cases[] = {
        {{0, 0, 1}, {1, 0, 0}},
        {{1, 0, 0}, {0, 1, 0}},
        {{0, 1, 0}, {1, 0, 0}},
    };
    for (const Case &c : cases)
    {
        float out[3];
        Math_PerpendicularVector(c.v, out);
        ExpectVec3Near(out, c.out[0], c.out[1], c.out[2]);
    }
    // A general unit vector gets a unit perpendicular.
    float v[3] = {1, 2, 3};
    // Input and output are the same array, so the normalisation has to cope with aliasing.
    Math_NormalizeVec3(v, v);
    float perp[3];
    float cross[3];
    // The outputs come as cross first, perp second. All three vectors must be at right angles,
    // with perp of unit length.
    Math_PerpendicularBasis(v, cross, perp);
    EXPECT_NEAR(Math_DotVec3(v, perp), 0, kTol);
    EXPECT_NEAR(Math_LengthVec3(perp), 1, kTol);
    EXPECT_NEAR(Math_DotVec3(cross, v), 0, kTol);
    float flipped[3];
    // This call writes perp again, but only the first output is compared: it must be the exact
    // opposite of cross.
    Math_PerpendicularBasisFlipped(v, flipped, perp);
    ExpectVec3Near(flipped, -cross[0], -cross[1], -cross[2]);
}

TEST(MathVector, RotationsAreCounterClockwise)
{
    const float x[3] = {1, 0, 0};
    const float z[3] = {0, 0, 1};
    float out[3];
    // The argument order is output, axis, point, degrees. Turning x by 90 about z gives y, which
    // fixes the counter-clockwise sense.
    Math_RotatePointAroundVector(out, z, x, 90);
    ExpectVec3Near(out, 0, 1, 0);
    // A vector turned about itself stays put whatever the angle, so 37 could be any number.
    Math_RotatePointAroundVector(out, x, x, 37);
    ExpectVec3Near(out, 1, 0, 0);

    struct Case
    {
        float angles[3];
        float p[3];
        float out[3];
    };
    // Index 0 turns about x, 1 about y and 2 about z. This is not the order used by
    // Math_AnglesToVectors, where index 1 is the turn about z, so the two kinds of angle triple
    // must not be mixed.
    const Case cases[] = {
        {{0, 0, 90}, {1, 0, 0}, {0, 1, 0}},   // about z
        {{0, 90, 0}, {1, 0, 0}, {0, 0, -1}},  // about y, right-handed
        {{90, 0, 0}, {0, 1, 0}, {0, 0, 1}},   // about x
        {{0, 0, 0}, {1, 2, 3}, {1, 2, 3}},
    };
    for (const Case &c : cases)
    {
        Math_RotatePointByAngles(c.p, c.angles, out);
        ExpectVec3Near(out, c.out[0], c.out[1], c.out[2]);
    }
    // The offset from the centre is (1, 0, 0). A quarter turn makes it (0, 1, 0), and adding the
    // centre back gives (1, 2, 0).
    const float center[3] = {1, 1, 0};
    const float p[3] = {2, 1, 0};
    const float yaw90[3] = {0, 0, 90};
    Math_RotatePointAroundCenter(p, yaw90, center, out);
    ExpectVec3Near(out, 1, 2, 0);

    float v2[2] = {1, 0};
    Math_RotateVec2(v2, 90);
    EXPECT_NEAR(v2[0], 0, kTol);
    EXPECT_NEAR(v2[1], 1, kTol);
}

TEST(MathVector, LinesAndSegments)
{
    const float a[3] = {0, 0, 0};
    const float b[3] = {2, 0, 0};
    const float p[3] = {5, 3, 0};
    float out[3];
    Math_ClosestPointOnLine(p, a, b, out);
    ExpectVec3Near(out, 5, 0, 0);  // not clamped to the segment
    // With both points equal the line has no direction and a division by its squared length would
    // be by zero. The expected answer is the point itself.
    Math_ClosestPointOnLine(p, a, a, out);
    ExpectVec3Near(out, 0, 0, 0);
    // The point lies 3 away from the x axis, so the square is 9. No square root is taken, and
    // callers must compare with squared distances.
    EXPECT_FLOAT_EQ(Math_LineThroughDistanceSquared(p, a, b), 9);
    const float p2[2] = {1, 2};
    const float a2[2] = {0, 0};
    const float b2[2] = {4, 0};
    EXPECT_FLOAT_EQ(Math_LineThroughDistanceSquared2D(p2, a2, b2), 4);

    // The functions below take a start and a direction instead of two points. The direction has
    // unit length here, so t is a distance.
    const float dir[3] = {1, 0, 0};
    EXPECT_FLOAT_EQ(Math_LineDistanceSquared(p, a, dir), 9);
    Math_ProjectPointOnLine(p, a, dir, out);
    ExpectVec3Near(out, 5, 0, 0);
    // The segment clamps t to [0, length].
    EXPECT_FLOAT_EQ(Math_SegmentDistanceSquared(p, a, dir, 2), 18);
    // The projection falls at t = -1, before the start, and is clamped to 0, which leaves the
    // distance 1. For p above, t = 5 is clamped to 2, giving 3 * 3 + 3 * 3 = 18.
    const float behind[3] = {-1, 0, 0};
    EXPECT_FLOAT_EQ(Math_SegmentDistanceSquared(behind, a, dir, 2), 1);

    // Closest approach of the x axis and the line (0, 1, 2) + t (0, 0, 1)
    // shifted to x = 3: s = 3, t = -2.
    const float p1[3] = {0, 0, 0};
    const float d1[3] = {1, 0, 0};
    const float q[3] = {3, 1, 2};
    const float d2[3] = {0, 0, 1};
    float s = 0;
    float t = 0;
    Math_LineClosestApproach(p1, d1, q, d2, &s, &t);
    EXPECT_NEAR(s, 3, kTol);
    EXPECT_NEAR(t, -2, kTol);
    // Parallel lines fall back to t = 0.
    const float q2[3] = {4, 1, 0};
    // Both lines run along x, so no single pair of points is closest. With t held at 0 the nearest
    // point to q2 is at s = 4. The check on t is exact because it is a set value, not a computed
    // one.
    Math_LineClosestApproach(p1, d1, q2, d1, &s, &t);
    EXPECT_NEAR(s, 4, kTol);
    EXPECT_EQ(t, 0);

    const float v[3] = {1, 2, 3};
    const float n[3] = {0, 0, 1};
    // The dot product of v and n is 3, and taking 3 * n away leaves (1, 2, 0).
    Math_RemoveNormalComponent(v, n, out);
    ExpectVec3Near(out, 1, 2, 0);

    const float va[3] = {0, 0, 0};
    const float vb[3] = {1, 0, 0};
    const float vc[3] = {0, 1, 0};
    // The points run counter-clockwise seen from +z, so the normal points to +z. Swapping the last
    // two points would turn it round.
    Math_NormalFromThreePoints(va, vb, vc, out);
    ExpectVec3Near(out, 0, 0, 1);
}

TEST(MathAngles, AnglesToVectorsFollowTheAxisConventions)
{
    struct Case
    {
        float angles[3];
        float forward[3];
        float right[3];
        float up[3];
    };
    // The angles are pitch, yaw and roll in degrees. A positive pitch looks down: {90, 0, 0} sends
    // forward to -z and up to +x. At zero angles forward is +x and right is -y, so left is +y.
    const Case cases[] = {
        {{0, 0, 0}, {1, 0, 0}, {0, -1, 0}, {0, 0, 1}},
        {{0, 90, 0}, {0, 1, 0}, {1, 0, 0}, {0, 0, 1}},
        {{90, 0, 0}, {0, 0, -1}, {0, -1, 0}, {1, 0, 0}},
        {{0, 0, 90}, {1, 0, 0}, {0, 0, -1}, {0, -1, 0}},
    };
    for (const Case &c : cases)
    {
        float forward[3];
        float right[3];
        float up[3];
        Math_AnglesToVectors(c.angles, forward, right, up);
        ExpectVec3Near(forward, c.forward[0], c.forward[1], c.forward[2]);
        ExpectVec3Near(right, c.right[0], c.right[1], c.right[2]);
        ExpectVec3Near(up, c.up[0], c.up[1], c.up[2]);
        float axis[3][3];
        Math_AnglesToAxisMatrix(c.angles, axis);
        // The second matrix row points left while the vector form returns right, hence the minus
        // signs. Code that moves between the two forms must negate this row.
        ExpectVec3Near(axis[1], -c.right[0], -c.right[1], -c.right[2]);
    }
    // Every output is optional.
    const float angles[3] = {10, 20, 30};
    float up[3];
    Math_AnglesToVectors(angles, nullptr, nullptr, up);
    EXPECT_NEAR(Math_LengthVec3(up), 1, kTol);

    float forward[3];
    float right[3];
    Math_YawToVectors(90, forward, right);
    ExpectVec3Near(forward, 0, 1, 0);
    ExpectVec3Near(right, 1, 0, 0);
    float f2[2];
    float r2[2];
    // At yaw 0 the right vector is (0, -1). Half a turn negates both vectors, so forward x becomes
    // -1 and right y becomes 1.
    Math_YawToVec2Pair(180, f2, r2);
    EXPECT_NEAR(f2[0], -1, kTol);
    EXPECT_NEAR(r2[1], 1, kTol);
}

TEST(MathAngles, YawSinCosIsExactAtQuarterTurns)
{
    struct Case
    {
        float yaw;
        float s;
        float c;
    };
    // The comparisons are exact on purpose. Going through radians, sinf of pi as a float gives
    // about -8.7e-8 instead of 0, so the plain library calls would fail at 180.
    const Case cases[] = {{0, 0, 1}, {90, 1, 0}, {180, 0, -1}, {270, -1, 0}, {-90, -1, 0}, {-180, 0, -1}};
    for (const Case &c : cases)
    {
        float s = 9;
        float co = 9;
        Math_YawSinCos(c.yaw, &s, &co);
        EXPECT_EQ(s, c.s) << c.yaw;
        EXPECT_EQ(co, c.c) << c.yaw;
    }
    float s;
    float c;
    Math_YawSinCos(30, &s, &c);
    EXPECT_NEAR(s, 0.5f, kTol);
}

TEST(MathAngles, DirectionToAngles)
{
    struct Case
    {
        float v[3];
        float unsignedAngles[2];
        float signedAngles[2];
    };
    // Pitch grows downwards, so straight up is 270 or, signed, -90. {1, 0, 1} rises by 45 degrees
    // and gives 315 or -45. The zero vector has no direction and is given the pitch of straight
    // down, 90, with yaw 0.
    const Case cases[] = {
        {{0, 0, 1}, {270, 0}, {-90, 0}},  {{0, 0, -1}, {90, 0}, {90, 0}},   {{0, 0, 0}, {90, 0}, {90, 0}},
        {{-1, 0, 0}, {0, 180}, {0, 180}}, {{0, -1, 0}, {0, 270}, {0, -90}}, {{1, 0, 1}, {315, 0}, {-45, 0}},
        {{1, 1, 0}, {0, 45}, {0, 45}},
    };
    for (const Case &c : cases)
    {
        float angles[3];
        Math_DirectionToAngles(c.v, angles);
        EXPECT_NEAR(angles[0], c.unsignedAngles[0], 1e-4f);
        EXPECT_NEAR(angles[1], c.unsignedAngles[1], 1e-4f);
        // A direction says nothing about roll, so the third angle is set to exactly 0.
        EXPECT_EQ(angles[2], 0);
        // The functions that return only the pitch must agree with the full conversions, special
        // cases included.
        EXPECT_NEAR(Math_PitchOfVector(c.v), c.unsignedAngles[0], 1e-4f);
        Math_DirectionToAnglesSigned(c.v, angles);
        EXPECT_NEAR(angles[0], c.signedAngles[0], 1e-4f);
        EXPECT_NEAR(angles[1], c.signedAngles[1], 1e-4f);
        EXPECT_NEAR(Math_PitchOfVectorSigned(c.v), c.signedAngles[0], 1e-4f);
    }
    const float down2[2] = {0, -1};
    const float zero2[2] = {0, 0};
    EXPECT_NEAR(Math_YawOfVec2(down2), 270, 1e-4f);
    EXPECT_NEAR(Math_YawOfVec2Signed(down2), -90, 1e-4f);
    EXPECT_EQ(Math_YawOfVec2(zero2), 0);
    EXPECT_EQ(Math_YawOfVec2Signed(zero2), 0);
}

TEST(MathAngles, AnglesFromAxisRoundTrips)
{
    struct Case
    {
        float in[3];
        float out[3];
    };
    // Pitch and yaw come back in the 0 to 360 form, so -10 returns as 350 and -20 as 340, while
    // roll keeps its sign and -45 stays -45. No row uses a pitch of 90 or -90, where yaw and roll
    // turn about the same axis and cannot be told apart.
    const Case cases[] = {
        {{10, 20, 30}, {10, 20, 30}}, {{-10, -20, 30}, {350, 340, 30}}, {{0, 0, -45}, {0, 0, -45}},
        {{0, 90, 0}, {0, 90, 0}},     {{30, 200, 170}, {30, 200, 170}},
    };
    for (const Case &c : cases)
    {
        float axis[3][3];
        float angles[3];
        Math_AnglesToAxisMatrix(c.in, axis);
        Math_AnglesFromAxis(axis, angles);
        ExpectVec3Near(angles, c.out[0], c.out[1], c.out[2], 1e-3f);

        // Only the upper 3x3 part is filled and the rest stays 0, so the angles must come from the
        // rotation part alone.
        float m[4][4] = {};
        for (int r = 0; r < 3; ++r)
            for (int k = 0; k < 3; ++k)
                m[r][k] = axis[r][k];
        Math_AnglesFromMatrix44(m, angles);
        ExpectVec3Near(angles, c.out[0], c.out[1], c.out[2], 1e-3f);
    }
    const float negative[3] = {-10, -20, 30};
    float axis[3][3];
    float angles[3];
    Math_AnglesToAxisMatrix(negative, axis);
    // The signed variant returns pitch and yaw as they went in, where the plain one gives 350 and
    // 340 for the same matrix.
    Math_AnglesFromAxisSigned(axis, angles);
    ExpectVec3Near(angles, -10, -20, 30, 1e-3f);
}

TEST(MathAngles, PlaneSlopeAndHalfAngle)
{
    // On level ground the pitch of -30 is flattened to 0 and the heading of 90 is kept.
    const float angles[3] = {-30, 90, 0};
    const float up[3] = {0, 0, 1};
    float out[3];
    Math_AnglesAlongPlane(angles, up, out);
    ExpectVec3Near(out, 0, 90, 0, 1e-3f);

    // This normal has z = 0, so the plane is vertical and its slope cannot be found by dividing by
    // z. The answer is the fixed value 270.
    const float vertical[3] = {1, 0, 0};
    EXPECT_EQ(Math_SlopePitchAlongYaw(0, vertical), 270);
    // The plane falls by 1 for each unit of x. Facing yaw 0 looks downhill, which is +45; facing
    // 180 looks uphill, which is -45. The normal need not have unit length.
    const float slope[3] = {1, 0, 1};
    EXPECT_NEAR(Math_SlopePitchAlongYaw(0, slope), 45, 1e-4f);
    EXPECT_NEAR(Math_SlopePitchAlongYaw(180, slope), -45, 1e-4f);

    // The yaw of a quaternion whose z and w are s and c at any common scale.
    const float half45[2] = {sinf(MATH_PI / 4) * 3, cosf(MATH_PI / 4) * 3};
    EXPECT_NEAR(Math_HalfAngleToDegrees(half45), 90, 1e-3f);
    const float half0[2] = {0, 2};
    EXPECT_NEAR(Math_HalfAngleToDegrees(half0), 0, 1e-5f);
}

TEST(MathAngles, WrapRules)
{
    struct WrapCase
    {
        float in;
        float out;
    };
    // The result lies in [0, 360): 360 itself becomes 0, -90 becomes 270, and 725 loses two turns
    // to give 5.
    const WrapCase wraps[] = {{-90, 270}, {720, 0}, {360, 0}, {0, 0}, {359.5f, 359.5f}, {-360, 0}, {725, 5}};
    for (const WrapCase &c : wraps)
    {
        const float wrapped = Math_WrapAngle360(c.in);
        EXPECT_NEAR(wrapped, c.out, 1e-3f) << c.in;
        EXPECT_GE(wrapped, 0);
        EXPECT_LT(wrapped, 360);
    }
    struct DiffCase
    {
        float a;
        float b;
        float out;
    };
    // The result lies in [-180, 180), so half a turn is -180 from either side. 10 - 350 = -340
    // gains a turn and gives 20; -190 gives 170.
    const DiffCase diffs[] = {{10, 350, 20}, {180, 0, -180}, {0, 180, -180}, {350, 10, -20},
                              {90, 0, 90},   {-190, 0, 170}, {540, 0, -180}};
    for (const DiffCase &c : diffs)
    {
        EXPECT_NEAR(Math_WrappedAngleDifference(c.a, c.b), c.out, 1e-3f) << c.a << " " << c.b;
        // The single-value wrap is the difference from 0.
        EXPECT_NEAR(Math_WrapAngle180(c.a - c.b), c.out, 1e-3f) << c.a << " " << c.b;
    }
    const float a[3] = {10, 180, 0};
    const float b[3] = {350, 0, 90};
    float out[3];
    Math_WrappedAnglesDifference(a, b, out);
    ExpectVec3Near(out, 20, -180, -90, 1e-3f);
    // From 350 the short way to 10 is +20, and half of it gives 360. A caller that needs the 0 to
    // 360 range has to wrap the result.
    EXPECT_NEAR(Math_LerpAngle(350, 10, 0.5f), 360, 1e-3f);  // not wrapped
}

TEST(MathAngles, SmoothingTowardsATarget)
{
    struct Case
    {
        float target;
        float current;
        float rate;
        float dt;
        float decay;
        float approach;
    };
    // Decay covers the fraction rate * dt of the gap, approach a fixed amount of rate * dt. From 0
    // to 10 with rate 0.5 and dt 1 the results are 5 and 0.5. Neither may pass the target: a decay
    // factor of 2 would reach 20 but stops at 10.
    const Case cases[] = {
        {10, 0, 0.5f, 1, 5, 0.5f},     {10.0005f, 10, 0.5f, 1, 10.0005f, 10.0005f},  // gap within 0.001
        {10, 0, 2, 1, 10, 2},                                                        // decay step passes the target
        {-10, 0, 0.25f, 2, -5, -0.5f}, {1, 0, 3, 1, 1, 1},                           // approach step passes the target
    };
    for (const Case &c : cases)
    {
        EXPECT_FLOAT_EQ(Math_DecayTowards(c.target, c.current, c.rate, c.dt), c.decay);
        EXPECT_FLOAT_EQ(Math_ApproachTowards(c.target, c.current, c.rate, c.dt), c.approach);
    }
    // The short way through 180, wrapped to -180.
    EXPECT_NEAR(Math_DecayAngleTowards(170, -170, 0.5f, 1), -180, 1e-3f);
    // The gap from 350 to 10 is +20, not -340. Half of it reaches 360, which is returned as 0.
    EXPECT_NEAR(Math_DecayAngleTowards(10, 350, 0.5f, 1), 0, 1e-3f);
    // The step is a fixed 5 degrees: the short way from -170 to 170 goes down, to -175.
    EXPECT_NEAR(Math_BlendAngleTowards(170, -170, 5, 1), -175, 1e-3f);
    // A target of 740 is two turns past 20. The step of 100 is larger than the gap, so the result
    // lands on 20.
    EXPECT_NEAR(Math_BlendAngleTowards(720 + 20, 0, 100, 1), 20, 1e-3f);
    // Huge and infinite targets do not hang the turn-by-turn loop.
    EXPECT_TRUE(std::isfinite(Math_DecayAngleTowards(1e30f, 0, 0.5f, 1)));
    // The result is not checked; the test is that the call returns.
    Math_BlendAngleTowards(INFINITY, 0, 1, 1);
}

TEST(MathVector, SmallHelpers)
{
    const float a2[2] = {1, 1};
    const float b2[2] = {4, 5};
    EXPECT_FLOAT_EQ(Math_Distance2D(a2, b2), 5);
    // A three-component array goes in and its z of 100 must be ignored: 3 * 3 + 4 * 4 = 25.
    const float a3[3] = {4, 5, 100};
    EXPECT_FLOAT_EQ(Math_DistanceSquared2D(a3, a2), 25);

    float out[3];
    Math_AngleToSpherePoint(out, 2, 0);
    ExpectVec3Near(out, 2, 0, 0);

    float p[3] = {0, 0, 0};
    Math_OffsetAlongRight(p, 0, 0, 1, 10);  // amount 0: nothing
    ExpectVec3Near(p, 0, 0, 0);
    // amount 1: k = 1; right of yaw 0 with roll 0 is (0, -1, 0).
    Math_OffsetAlongRight(p, 0, 1, 0, 10);
    // The call adds 10 times (0, -1, 0) to p in place. The expected value relies on the call
    // before it having left p at the origin.
    ExpectVec3Near(p, 0, -10, 0);

    // Only the first row is an input; the call fills in the other two. Roll 90 turns left to +z
    // and up to -y, as in Math_AnglesToVectors.
    float axis[3][3] = {{1, 0, 0}};
    Math_CompleteAxisWithRoll(axis, 0);
    ExpectVec3Near(axis[1], 0, 1, 0);
    ExpectVec3Near(axis[2], 0, 0, 1);
    Math_CompleteAxisWithRoll(axis, 90);
    ExpectVec3Near(axis[1], 0, 0, 1);
    ExpectVec3Near(axis[2], 0, -1, 0);
}

TEST(MathDamage, AFloatDamageIsTruncatedTowardZeroAndHeldToTheDamageRange)
{
    // The conversion cuts toward zero, so -2.9 gives -2, not -3. The limits must be applied before
    // the cast, because casting an out-of-range double to int is undefined in C++. NaN compares
    // false with both limits and needs its own result, 0.
    const struct
    {
        double damage;
        int counted;
    } cases[] = {
        {2.9, 2},
        {-2.9, -2},
        {0.5, 0},
        {1073741823.0, 1073741823},
        {1073741824.0, MATH_DAMAGE_MAX},
        {2147483648.0, MATH_DAMAGE_MAX},
        {1.0e30, MATH_DAMAGE_MAX},
        {INFINITY, MATH_DAMAGE_MAX},
        {-1073741823.0, -1073741823},
        {-1.0e30, -MATH_DAMAGE_MAX},
        {-INFINITY, -MATH_DAMAGE_MAX},
        {NAN, 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Math_DamageToInt(c.damage), c.counted) << c.damage;
    // A health of the range minus a hit of the range stays an int.
    EXPECT_EQ(static_cast<long long>(-MATH_DAMAGE_MAX) - MATH_DAMAGE_MAX, static_cast<long long>(INT32_MIN));
}

}  // namespace
