// Matrices, orientations and quaternions.
#include "universal/com_math.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{

// Absolute tolerance for comparisons that name no other. Longer chains, such as moving a point
// there and back, pass 1e-4 instead, because rounding builds up with each product.
constexpr float kTol = 1e-5f;

void ExpectMat33Near(const float a[3][3], const float b[3][3], float tol = kTol)
{
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(a[r][c], b[r][c], tol) << "(" << r << ", " << c << ")";
}

void ExpectVecNear(const float *a, const float *b, int n, float tol = kTol)
{
    for (int k = 0; k < n; ++k)
        EXPECT_NEAR(a[k], b[k], tol) << k;
}

const float kIdentity[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
// Not symmetric, so swapped operands or a transposed result give other numbers. Its determinant is
// 2 * 12 + 1 * 1 = 25, so the inverse and both divisions below exist.
const float kSample[3][3] = {{2, 0, 1}, {1, 3, 0}, {0, 1, 4}};

TEST(MathMatrix33, ProductsTransposeAndInverse)
{
    const float b[3][3] = {{1, 2, 0}, {0, 1, 0}, {3, 0, 1}};
    float out[3][3];
    Math_MultiplyMatrix33(kSample, b, out);
    const float product[3][3] = {{5, 4, 1}, {1, 5, 0}, {12, 1, 4}};
    ExpectMat33Near(out, product);

    float inPlace[3][3];
    Math_CopyMatrix33(b, inPlace);
    // The second argument is both the right operand and the result, so b is copied first and stays
    // available.
    Math_MultiplyMatrix33InPlace(kSample, inPlace);
    ExpectMat33Near(inPlace, product);

    Math_TransposeMatrix33(kSample, out);
    EXPECT_EQ(out[0][1], 1);
    EXPECT_EQ(out[1][0], 0);
    Math_NegateMatrix33(kSample, out);
    EXPECT_EQ(out[2][2], -4);

    float inverse[3][3];
    Math_InvertMatrix33(kSample, inverse);
    Math_MultiplyMatrix33(kSample, inverse, out);
    ExpectMat33Near(out, kIdentity);

    const float v[3] = {1, 2, 3};
    float mv[3];
    // Here the vector is a column: each result is a row of the matrix dotted with v, as in 2 * 1 +
    // 0 * 2 + 1 * 3 = 5. The vector comes first in the argument list although it stands on the
    // right of the product.
    Math_MultiplyMatrix33ByVec(v, kSample, mv);
    const float column[3] = {5, 7, 14};
    ExpectVecNear(mv, column, 3);
    // Now v is a row and weights the rows of the matrix: the first element is 1 * 2 + 2 * 1 + 3 *
    // 0 = 4. Math_CombineAxisRows takes the same weights as separate numbers.
    Math_MultiplyVecByMatrix33(kSample, v, mv);
    const float row[3] = {4, 9, 13};
    ExpectVecNear(mv, row, 3);
    Math_CombineAxisRows(kSample, 1, 2, 3, mv);
    ExpectVecNear(mv, row, 3);
}

TEST(MathMatrix33, SolveAndDivide)
{
    const float v[3] = {2, 4, 8};
    float out[3];
    Math_SolveMatrix33(kIdentity, v, out);
    ExpectVecNear(out, v, 3);
    const float diagonal[3][3] = {{2, 0, 0}, {0, 4, 0}, {0, 0, 8}};
    Math_SolveMatrix33(diagonal, v, out);
    const float ones[3] = {1, 1, 1};
    ExpectVecNear(out, ones, 3);

    // out = a * m^-1 and out = m^-1 * a: multiplying back gives a.
    const float a[3][3] = {{1, 2, 3}, {0, 1, 4}, {5, 6, 0}};
    float quotient[3][3];
    float back[3][3];
    // The divisor is the first argument in both divisions. Matrix products do not commute, so the
    // right quotient is checked with kSample on the right and the left quotient with kSample on
    // the left.
    Math_RightDivideMatrix33(kSample, a, quotient);
    Math_MultiplyMatrix33(quotient, kSample, back);
    ExpectMat33Near(back, a, 1e-4f);
    Math_LeftDivideMatrix33(kSample, a, quotient);
    Math_MultiplyMatrix33(kSample, quotient, back);
    ExpectMat33Near(back, a, 1e-4f);
}

TEST(MathMatrix33, RotationBuilders)
{
    float yaw[3][3];
    Math_YawToMatrix33(90, yaw);
    const float yawAngles[3] = {0, 90, 0};
    float axis[3][3];
    Math_AnglesToAxisMatrix(yawAngles, axis);
    ExpectMat33Near(yaw, axis);

    float m[3][3];
    const float x[3] = {1, 0, 0};
    const float y[3] = {0, 1, 0};
    float out[3];
    // This builder suits column vectors: m * x picks column 0, which is +y after a quarter turn.
    // The yaw matrix above keeps its forward direction in row 0 instead, so for the same 90
    // degrees the two are transposes of each other and cannot be exchanged.
    Math_RotationMatrixZ(m, 90);
    Math_MultiplyMatrix33ByVec(x, m, out);
    const float expectZ[3] = {0, 1, 0};
    ExpectVecNear(out, expectZ, 3);
    Math_RotationMatrixY(m, 90);
    Math_MultiplyMatrix33ByVec(x, m, out);
    const float expectY[3] = {0, 0, -1};
    ExpectVecNear(out, expectY, 3);
    Math_RotationMatrixX(m, 90);
    Math_MultiplyMatrix33ByVec(y, m, out);
    const float expectX[3] = {0, 0, 1};
    ExpectVecNear(out, expectX, 3);
}

TEST(MathAffine, TransformsAndInverses)
{
    float rotation[3][3];
    const float angles[3] = {10, 20, 30};
    Math_AnglesToAxisMatrix(angles, rotation);
    // Rows 0 to 2 hold the rotation and row 3 the translation; a point is a row vector, so world =
    // p * R + t.
    float m[4][3];
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            m[r][c] = rotation[r][c];
    m[3][0] = 5;
    m[3][1] = -2;
    m[3][2] = 7;

    const float p[3] = {1, 2, 3};
    float world[3];
    float back[3];
    Math_TransformPoint43(p, m, world);
    Math_InverseTransformPoint43(world, m, back);
    ExpectVecNear(back, p, 3, 1e-4f);

    float inverse[4][3];
    Math_InvertMatrix43(m, inverse);
    Math_TransformPoint43(world, inverse, back);
    ExpectVecNear(back, p, 3, 1e-4f);

    float inPlace[3] = {1, 2, 3};
    // Source and destination are one array, so no component may be overwritten while it is still
    // needed; the result has to match the call with separate arrays.
    Math_TransformPointInPlace43(inPlace, m);
    ExpectVecNear(inPlace, world, 3);

    // A pure translation inverts to the negated translation.
    const float translate[4][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {3, -4, 5}};
    Math_InvertMatrix43(translate, inverse);
    const float negated[3] = {-3, 4, -5};
    ExpectVecNear(inverse[3], negated, 3);

    // Apply a, then b.
    float both[4][3];
    // The left operand acts first, and translate then adds (3, -4, 5) to what m has produced. With
    // the operands swapped, the offset would be rotated by m as well.
    Math_MultiplyMatrix43(m, translate, both);
    float twice[3];
    Math_TransformPoint43(p, both, twice);
    const float expected[3] = {world[0] + 3, world[1] - 4, world[2] + 5};
    ExpectVecNear(twice, expected, 3, 1e-4f);

    // 3x4: R*p + t; the product is a applied after b.
    const float a34[3][4] = {{0, -1, 0, 1}, {1, 0, 0, 2}, {0, 0, 1, 3}};
    const float b34[3][4] = {{1, 0, 0, 10}, {0, 1, 0, 0}, {0, 0, 1, 0}};
    float c34[3][4];
    Math_MultiplyMatrix34(a34, b34, c34);
    EXPECT_FLOAT_EQ(c34[0][3], 1);   // a applied to (10, 0, 0): x' = -0 + 1
    EXPECT_FLOAT_EQ(c34[1][3], 12);  // y' = 10 + 2
}

TEST(MathMatrix44, InverseProductAndBuilders)
{
    const float m[4][4] = {{2, 0, 0, 1}, {0, 3, 1, 0}, {1, 0, 4, 0}, {0, 2, 0, 1}};
    float inverse[4][4];
    float product[4][4];
    float identity[4][4];
    Math_InvertMatrix44(m, inverse);
    Math_MultiplyMatrix44(m, inverse, product);
    Math_IdentityMatrix44(identity);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(product[r][c], identity[r][c], 1e-5f);

    float transposed[4][4];
    Math_TransposeMatrix44(m, transposed);
    EXPECT_EQ(transposed[3][0], 1);

    const float v[4] = {1, 1, 1, 1};
    float out[4];
    // With a vector of ones, a row-vector product yields the column sums: 3, 5, 5 and 2. A
    // column-vector product would yield the row sums 3, 4, 5 and 3.
    Math_MultiplyVec4ByMatrix44(v, m, out);
    const float sums[4] = {3, 5, 5, 2};
    ExpectVecNear(out, sums, 4);

    // The view matrix maps a world point to (right, up, forward) offsets.
    const float origin[3] = {10, 20, 30};
    const float angles[3] = {0, 90, 0};
    float axis[3][3];
    Math_AnglesToAxisMatrix(angles, axis);
    float view[4][4];
    Math_ViewMatrixFromAxis44(view, origin, axis);
    const float point[4] = {10, 25, 32, 1};  // 5 forward (along +y) and 2 up
    // The offset from origin is (0, 5, 2), and at yaw 90 forward is +y. The w of 1 in the point is
    // what lets the translation row take effect.
    Math_MultiplyVec4ByMatrix44(point, view, out);
    const float viewed[4] = {0, 2, 5, 1};
    ExpectVecNear(out, viewed, 4);

    // The scale multiplies the axis rows, so the forward row (0, 1, 0) puts 2 in view[0][1]. The
    // origin in row 3 is not scaled.
    Math_MatrixFromAxisOrigin44(view, origin, axis, 2);
    EXPECT_NEAR(view[0][1], 2, kTol);
    EXPECT_EQ(view[3][1], 20);
    EXPECT_EQ(view[3][3], 1);
    EXPECT_EQ(view[0][3], 0);

    float proj[4][4];
    // Depth runs from 0 at the near distance 1 to 1 at the far distance 11. With 11 / 10 = 1.1 in
    // [2][2] and -1.1 in [3][2], z = 1 gives 0 and z = 11 gives (12.1 - 1.1) / 11 = 1. The 1 in
    // [2][3] copies z into w for that division.
    Math_PerspectiveMatrix44(proj, 2, 4, 1, 11);
    EXPECT_FLOAT_EQ(proj[0][0], 0.5f);
    EXPECT_FLOAT_EQ(proj[2][2], 1.1f);
    EXPECT_FLOAT_EQ(proj[3][2], -1.1f);
    EXPECT_EQ(proj[2][3], 1);
    EXPECT_EQ(proj[3][3], 0);
    Math_InfinitePerspectiveMatrix44(proj, 1, 2, 4);
    EXPECT_FLOAT_EQ(proj[1][1], 0.99951171875f / 2);
    EXPECT_FLOAT_EQ(proj[3][2], -4 * 0.99951171875f);
    // The checked depth entries give z * 0.25 + 0.5, so z = -2 lands on 0 and z = 2 on 1.
    Math_OrthoMatrix44(proj, 4, 8, 2);
    EXPECT_FLOAT_EQ(proj[0][0], 0.5f);
    EXPECT_FLOAT_EQ(proj[2][2], 0.25f);
    EXPECT_FLOAT_EQ(proj[3][2], 0.5f);
}

// Pitch and roll stay 0, so up is +z and the expected values can be worked out by hand. The yaw is
// in degrees.
Orientation MakeOrientation(float x, float y, float z, float yaw)
{
    Orientation o;
    o.origin[0] = x;
    o.origin[1] = y;
    o.origin[2] = z;
    const float angles[3] = {0, yaw, 0};
    Math_AnglesToAxisMatrix(angles, o.axis);
    return o;
}

TEST(MathOrientation, LocalAndWorldSpace)
{
    const Orientation o = MakeOrientation(10, 0, 0, 90);
    const float local[3] = {1, 2, 3};
    float world[3];
    Math_OrientPointToWorld(&o, local, world);
    const float expectWorld[3] = {8, 1, 3};  // forward is +y, left is -x
    ExpectVecNear(world, expectWorld, 3);
    float back[3];
    Math_OrientPointToLocal(&o, world, back);
    ExpectVecNear(back, local, 3);

    // A vector is rotated but the origin is not added, so x is -2 here instead of 8.
    Math_OrientVectorToWorld(&o, local, world);
    const float expectVector[3] = {-2, 1, 3};
    ExpectVecNear(world, expectVector, 3);
    Math_OrientVectorToLocal(&o, world, back);
    ExpectVecNear(back, local, 3);

    const float h[4] = {1, 2, 3, 2};
    float hw[4];
    float hl[4];
    // The origin is weighted by w: x = -2 + 2 * 10 = 18. The w itself passes through unchanged.
    Math_OrientHomogeneousToWorld(&o, h, hw);
    const float expectH[4] = {18, 1, 3, 2};
    ExpectVecNear(hw, expectH, 4);
    Math_OrientHomogeneousToLocal(&o, hw, hl);
    ExpectVecNear(hl, h, 4);

    // The scale applies to the local offset before the origin is added, so x = 10 + 2 * -2 = 6.
    // The way back must subtract the origin first and then divide by 2.
    Math_OrientScaledPointToWorld(&o, 2, local, world);
    const float expectScaled[3] = {6, 2, 6};
    ExpectVecNear(world, expectScaled, 3);
    Math_OrientScaledPointToLocal(&o, 2, world, back);
    ExpectVecNear(back, local, 3);

    // The plane x = 12 in world space is the plane "left = -2" locally.
    const float plane[4] = {1, 0, 0, 12};
    float localPlane[4];
    float worldPlane[4];
    // A plane is a normal and a distance d with dot(normal, p) = d. The normal is rotated like a
    // vector, and the distance loses dot(normal, origin): 12 - 10 = 2. With scale 2 it becomes (12
    // - 10) / 2 = 1.
    Math_OrientPlaneToLocal(&o, plane, localPlane);
    const float expectPlane[4] = {0, -1, 0, 2};
    ExpectVecNear(localPlane, expectPlane, 4);
    Math_OrientPlaneToWorld(&o, localPlane, worldPlane);
    ExpectVecNear(worldPlane, plane, 4);
    Math_OrientScaledPlaneToLocal(&o, 2, plane, localPlane);
    EXPECT_NEAR(localPlane[3], 1, kTol);
    Math_OrientScaledPlaneToWorld(&o, 2, localPlane, worldPlane);
    ExpectVecNear(worldPlane, plane, 4);
}

TEST(MathOrientation, InvertAndCompose)
{
    const Orientation a = MakeOrientation(1, 2, 3, 30);
    // This zeroes the origin but also the axis, and a zero matrix is not a rotation, so the axis
    // is filled in separately.
    Orientation identity = {};
    Math_IdentityMatrix33(identity.axis);
    Orientation composed;
    Math_ComposeOrientations(&a, &identity, &composed);
    ExpectVecNear(composed.origin, a.origin, 3);
    ExpectMat33Near(composed.axis, a.axis);

    Orientation inverse;
    Math_InvertOrientation(&a, &inverse);
    Math_ComposeOrientations(&a, &inverse, &composed);
    const float zero[3] = {0, 0, 0};
    ExpectVecNear(composed.origin, zero, 3);
    ExpectMat33Near(composed.axis, kIdentity);

    // a's local space inside b's: b's world of a's world of p.
    const Orientation b = MakeOrientation(-5, 0, 1, 90);
    Math_ComposeOrientations(&a, &b, &composed);
    const float p[3] = {1, 0, 0};
    float viaA[3];
    float viaBoth[3];
    float direct[3];
    Math_OrientPointToWorld(&a, p, viaA);
    Math_OrientPointToWorld(&b, viaA, viaBoth);
    Math_OrientPointToWorld(&composed, p, direct);
    ExpectVecNear(direct, viaBoth, 3, 1e-4f);
}

TEST(MathQuat, AxisConversions)
{
    float q[4];
    Math_QuatFromAxis(kIdentity, q);
    const float unit[4] = {0, 0, 0, 1};
    ExpectVecNear(q, unit, 4);

    // Yaw 180 goes through the second candidate.
    const float turn[3] = {0, 180, 0};
    float axis[3][3];
    Math_AnglesToAxisMatrix(turn, axis);
    Math_QuatFromAxis(axis, q);
    // A half turn has w = cos(90 degrees) = 0, so the whole length sits in z. Its sign is open,
    // since q and -q are the same rotation, hence the absolute value.
    EXPECT_NEAR(q[0], 0, kTol);
    EXPECT_NEAR(q[1], 0, kTol);
    EXPECT_NEAR(std::fabs(q[2]), 1, kTol);
    EXPECT_NEAR(q[3], 0, kTol);
    float back[3][3];
    Math_UnitQuatToMatrix33(q, back);
    ExpectMat33Near(back, axis);

    struct Case
    {
        float angles[3];
    };
    const Case cases[] = {{{10, 20, 30}}, {{-80, 170, 5}}, {{45, 0, 180}}, {{0, 0, 0}}};
    for (const Case &c : cases)
    {
        Math_AnglesToAxisMatrix(c.angles, axis);
        // Checked through the matrix rather than by components, because of that open sign.
        // Math_NormalizeQuat returns the length from before normalising, so 1 shows that the
        // quaternion already had unit length.
        Math_QuatFromAngles(c.angles, q);
        EXPECT_NEAR(Math_NormalizeQuat(q), 1, 1e-5f);
        Math_UnitQuatToMatrix33(q, back);
        ExpectMat33Near(back, axis, 1e-5f);
        float forward[3];
        Math_QuatForwardVector(q, forward);
        ExpectVecNear(forward, axis[0], 3);
        // A scaled quaternion stands for the same rotation.
        float scaled[4] = {q[0] * 3, q[1] * 3, q[2] * 3, q[3] * 3};
        Math_QuatToMatrix33(scaled, back);
        ExpectMat33Near(back, axis, 1e-5f);
    }
    const float angles[3] = {10, 20, 30};
    float out[3];
    Math_QuatFromAngles(angles, q);
    Math_AnglesFromQuat(q, out);
    ExpectVecNear(out, angles, 3, 1e-3f);
}

TEST(MathQuat, NormaliseConjugateAndAngles)
{
    float zero[4] = {0, 0, 0, 0};
    // With length 0 there is nothing to divide by, so the components stay 0 instead of turning
    // into NaN.
    EXPECT_EQ(Math_NormalizeQuat(zero), 0);
    EXPECT_EQ(zero[3], 0);
    float q[4] = {0, 0, 3, 4};
    EXPECT_FLOAT_EQ(Math_NormalizeQuat(q), 5);
    EXPECT_FLOAT_EQ(q[2], 0.6f);
    float c[4];
    Math_ConjugateQuat(q, c);
    EXPECT_FLOAT_EQ(c[2], -0.6f);
    EXPECT_FLOAT_EQ(c[3], 0.8f);

    const float zAxis[3] = {0, 0, 1};
    float r[4];
    Math_AxisAngleToQuat(90, zAxis, r);
    EXPECT_NEAR(r[2], std::sqrt(0.5f), kTol);
    EXPECT_NEAR(r[3], std::sqrt(0.5f), kTol);
    EXPECT_NEAR(Math_QuatHalfAngleSinSquared(r), 0.5f, kTol);
    EXPECT_EQ(Math_QuatHalfAngleSinSquared(zero), 0);
    const float unit[4] = {0, 0, 0, 1};
    // Measures the rotation between the two: 90 degrees apart gives the squared sine of 45
    // degrees, 0.5.
    EXPECT_NEAR(Math_QuatDifferenceSinSquared(r, unit), 0.5f, kTol);
    EXPECT_NEAR(Math_QuatDifferenceSinSquared(r, r), 0, kTol);
}

TEST(MathQuat, Interpolation)
{
    const float q0[4] = {0, 0, 0, 1};
    const float zAxis[3] = {0, 0, 1};
    float q1[4];
    Math_AxisAngleToQuat(90, zAxis, q1);
    float out[4];
    Math_SlerpQuat(q0, q1, 0, out);
    ExpectVecNear(out, q0, 4);
    Math_SlerpQuat(q0, q1, 1, out);
    ExpectVecNear(out, q1, 4);
    Math_SlerpQuat(q0, q1, 0.5f, out);
    float expected[4];
    Math_AxisAngleToQuat(45, zAxis, expected);
    ExpectVecNear(out, expected, 4);

    // A negative dot product interpolates towards -q1.
    const float negated[4] = {-q1[0], -q1[1], -q1[2], -q1[3]};
    Math_SlerpQuat(q0, negated, 1, out);
    ExpectVecNear(out, q1, 4);

    // Nearly equal inputs: the plain weighted sum.
    float near[4];
    Math_AxisAngleToQuat(10, zAxis, near);
    // The dot product is cos(5 degrees) = 0.996, enough for the weighted sum; at 0.707 above, the
    // arc formula was used. The arc would give z = 0.02182 against 0.02179 here, a gap that
    // EXPECT_FLOAT_EQ does not accept.
    Math_SlerpQuat(q0, near, 0.25f, out);
    for (int k = 0; k < 4; ++k)
        EXPECT_FLOAT_EQ(out[k], 0.75f * q0[k] + 0.25f * near[k]);

    const float q[4] = {0.5f, 0.5f, 0.5f, 0.5f};
    const float minusQ[4] = {-0.5f, -0.5f, -0.5f, -0.5f};
    // The dot product is -1, so minusQ is flipped first; adding the inputs as they are would give
    // zero.
    Math_LerpQuat(q, minusQ, 0.5f, out);
    ExpectVecNear(out, q, 4);
    Math_LerpQuat(q0, q1, 0.5f, out);
    // The result is not brought back to unit length: it is about (0, 0, 0.354, 0.854), with length
    // 0.924.
    const float halfway[4] = {0, 0, q1[2] * 0.5f, (1 + q1[3]) * 0.5f};
    ExpectVecNear(out, halfway, 4);
}

TEST(MathQuat, TransformByQuatAndOrigin)
{
    QuatTransform xform;
    const float zAxis[3] = {0, 0, 1};
    Math_AxisAngleToQuat(90, zAxis, xform.quat);
    xform.translation[0] = 1;
    xform.translation[1] = 2;
    xform.translation[2] = 3;
    // The caller supplies this factor, so it has to be set again whenever the length of quat
    // changes.
    xform.scale = 2;  // 2 / |q|^2 for a unit quaternion
    const float p[3] = {1, 0, 0};
    float out[3];
    Math_TransformByQuatAndOrigin(p, &xform, out);
    const float expected[3] = {1, 3, 3};  // (0, 1, 0) + translation
    ExpectVecNear(out, expected, 3);
}

}  // namespace
