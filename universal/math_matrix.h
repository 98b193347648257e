// Matrices, orientations and quaternions (included through
// universal/com_math.h).  Unless said otherwise an output must not overlap an
// input.
#pragma once

#include "universal/com_math.h"

// --- 3x3 ------------------------------------------------------------------

void Math_IdentityMatrix33(float out[3][3]);
void Math_CopyMatrix33(const float m[3][3], float out[3][3]);
void Math_TransposeMatrix33(const float m[3][3], float out[3][3]);
void Math_NegateMatrix33(const float m[3][3], float out[3][3]);
// out = a * b
void Math_MultiplyMatrix33(const float a[3][3], const float b[3][3], float out[3][3]);
// b = a * b
void Math_MultiplyMatrix33InPlace(const float a[3][3], float b[3][3]);
// out(r) = row r of m . v (m times the column vector v)
void Math_MultiplyMatrix33ByVec(const float v[3], const float m[3][3], float out[3]);
// out = v * m (the row vector v times m)
void Math_MultiplyVecByMatrix33(const float m[3][3], const float v[3], float out[3]);
void Math_CombineAxisRows(const float m[3][3], float a, float b, float c, float out[3]);
// No test for a zero determinant.
void Math_InvertMatrix33(const float m[3][3], float out[3][3]);
// The least-squares solution of m x = v.
void Math_SolveMatrix33(const float m[3][3], const float v[3], float out[3]);
// out = a * m^-1
void Math_RightDivideMatrix33(const float m[3][3], const float a[3][3], float out[3][3]);
// out = m^-1 * a
void Math_LeftDivideMatrix33(const float m[3][3], const float a[3][3], float out[3][3]);
void Math_YawToMatrix33(float yaw, float out[3][3]);
void Math_RotationMatrixZ(float out[3][3], float degrees);
void Math_RotationMatrixY(float out[3][3], float degrees);
void Math_RotationMatrixX(float out[3][3], float degrees);

// --- Affine forms and 4x4 ---------------------------------------------------

void Math_MultiplyMatrix34(const float a[3][4], const float b[3][4], float out[3][4]);
// Apply a, then b.
void Math_MultiplyMatrix43(const float a[4][3], const float b[4][3], float out[4][3]);
void Math_TransformPoint43(const float p[3], const float m[4][3], float out[3]);
void Math_TransformPointInPlace43(float p[3], const float m[4][3]);
void Math_InverseTransformPoint43(const float p[3], const float m[4][3], float out[3]);
// Assumes orthonormal rotation rows.
void Math_InvertMatrix43(const float m[4][3], float out[4][3]);
void Math_IdentityMatrix44(float out[4][4]);
void Math_MultiplyMatrix44(const float a[4][4], const float b[4][4], float out[4][4]);
void Math_TransposeMatrix44(const float m[4][4], float out[4][4]);
// No test for a zero determinant.
void Math_InvertMatrix44(const float m[4][4], float out[4][4]);
// out = v * m (row vector)
void Math_MultiplyVec4ByMatrix44(const float v[4], const float m[4][4], float out[4]);
void Math_MatrixFromAxisOrigin44(float out[4][4], const float origin[3], const float axis[3][3], float scale);
void Math_ViewMatrixFromAxis44(float out[4][4], const float origin[3], const float axis[3][3]);
void Math_OrthoMatrix44(float out[4][4], float a, float b, float c);
void Math_InfinitePerspectiveMatrix44(float out[4][4], float a, float b, float c);
void Math_PerspectiveMatrix44(float out[4][4], float a, float b, float zNear, float zFar);

// --- Orientations -----------------------------------------------------------

void Math_OrientPointToWorld(const Orientation *orient, const float p[3], float out[3]);
void Math_OrientVectorToWorld(const Orientation *orient, const float v[3], float out[3]);
void Math_OrientHomogeneousToWorld(const Orientation *orient, const float p[4], float out[4]);
void Math_OrientPointToLocal(const Orientation *orient, const float p[3], float out[3]);
void Math_OrientVectorToLocal(const Orientation *orient, const float v[3], float out[3]);
void Math_OrientHomogeneousToLocal(const Orientation *orient, const float p[4], float out[4]);
void Math_OrientScaledPointToWorld(const Orientation *orient, float scale, const float p[3], float out[3]);
void Math_OrientScaledPointToLocal(const Orientation *orient, float scale, const float p[3], float out[3]);
void Math_OrientPlaneToLocal(const Orientation *orient, const float plane[4], float out[4]);
void Math_OrientScaledPlaneToLocal(const Orientation *orient, float scale, const float plane[4], float out[4]);
void Math_OrientPlaneToWorld(const Orientation *orient, const float plane[4], float out[4]);
void Math_OrientScaledPlaneToWorld(const Orientation *orient, float scale, const float plane[4], float out[4]);
void Math_InvertOrientation(const Orientation *orient, Orientation *out);
// a's local space placed inside b's.
void Math_ComposeOrientations(const Orientation *a, const Orientation *b, Orientation *out);

// --- Quaternions ------------------------------------------------------------

void Math_ConjugateQuat(const float q[4], float out[4]);
// In place; a zero quaternion is left alone and 0 returned.
float Math_NormalizeQuat(float q[4]);
void Math_UnitQuatToMatrix33(const float q[4], float out[3][3]);
void Math_QuatToMatrix33(const float q[4], float out[3][3]);
void Math_QuatForwardVector(const float q[4], float out[3]);
void Math_QuatFromAxis(const float m[3][3], float out[4]);
void Math_QuatFromAngles(const float angles[3], float out[4]);
void Math_AnglesFromQuat(const float q[4], float angles[3]);
void Math_AxisAngleToQuat(float degrees, const float axis[3], float out[4]);
float Math_QuatHalfAngleSinSquared(const float q[4]);
float Math_QuatDifferenceSinSquared(const float q1[4], const float q2[4]);
// Not normalised; q1 is negated first when q0 . q1 < 0.
void Math_LerpQuat(const float q0[4], const float q1[4], float t, float out[4]);
void Math_SlerpQuat(const float q0[4], const float q1[4], float t, float out[4]);
void Math_TransformByQuatAndOrigin(const float p[3], const QuatTransform *xform, float out[3]);
