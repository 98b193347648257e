// Quaternions (x, y, z, w): conversions to and from axis matrices and angles,
// and interpolation.
#include "universal/com_math.h"

#include <cmath>

namespace
{

// Converts rotations between quaternions, axis matrices and angles, and blends them. Angles go to
// and from quaternions by way of a 3x3 axis matrix, and the quaternion-to-matrix conversions share
// one helper that differs only in the factor passed to it. Rows of such a matrix are the rotated
// axes, so a point is transformed as a row vector. Nothing is kept between calls.
float DotQuat(const float a[4], const float b[4]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3]; }

// The matrix of q with factor in place of 2 / |q|^2.
void QuatToMatrixScaled(const float q[4], float factor, float out[3][3])
{
    // Row 0 is the rotated x axis. A quarter turn about z, q = (0, 0, 0.7071, 0.7071) with factor
    // 2, gives row 0 = (0, 1, 0).
    const float x = q[0];
    const float y = q[1];
    const float z = q[2];
    const float w = q[3];
    out[0][0] = 1.0f - factor * (y * y + z * z);
    out[0][1] = factor * (x * y + w * z);
    out[0][2] = factor * (x * z - w * y);
    out[1][0] = factor * (x * y - w * z);
    out[1][1] = 1.0f - factor * (x * x + z * z);
    out[1][2] = factor * (y * z + w * x);
    out[2][0] = factor * (x * z + w * y);
    out[2][1] = factor * (y * z - w * x);
    out[2][2] = 1.0f - factor * (x * x + y * y);
}

}  // namespace

void Math_ConjugateQuat(const float q[4], float out[4])
{
    out[0] = -q[0];
    out[1] = -q[1];
    out[2] = -q[2];
    out[3] = q[3];
}

float Math_NormalizeQuat(float q[4])
{
    const float length = sqrtf(DotQuat(q, q));
    if (length == 0.0f)
        return 0.0f;
    for (int k = 0; k < 4; ++k)
        q[k] /= length;
    return length;
}

void Math_UnitQuatToMatrix33(const float q[4], float out[3][3]) { QuatToMatrixScaled(q, 2.0f, out); }

// Dividing by the squared length lets q have any length except zero, while the unit version relies
// on length 1.
void Math_QuatToMatrix33(const float q[4], float out[3][3]) { QuatToMatrixScaled(q, 2.0f / DotQuat(q, q), out); }

void Math_QuatForwardVector(const float q[4], float out[3])
{
    const float x = q[0];
    const float y = q[1];
    const float z = q[2];
    const float w = q[3];
    out[0] = 1.0f - 2.0f * (y * y + z * z);
    out[1] = 2.0f * (x * y + w * z);
    out[2] = 2.0f * (x * z - w * y);
}

void Math_QuatFromAxis(const float m[3][3], float out[4])
{
    // Four candidates, each well conditioned for a different range of
    // rotations; the first long enough is used.
    const float candidates[4][4] = {
        {m[1][2] - m[2][1], m[2][0] - m[0][2], m[0][1] - m[1][0], m[0][0] + m[1][1] + m[2][2] + 1.0f},
        {m[2][0] + m[0][2], m[2][1] + m[1][2], m[2][2] - m[1][1] - m[0][0] + 1.0f, m[0][1] - m[1][0]},
        {m[0][0] - m[1][1] - m[2][2] + 1.0f, m[1][0] + m[0][1], m[2][0] + m[0][2], m[1][2] - m[2][1]},
        {m[1][0] + m[0][1], m[1][1] - m[0][0] - m[2][2] + 1.0f, m[2][1] + m[1][2], m[2][0] - m[0][2]},
    };
    // For a rotation matrix the candidates are the quaternion times 4w, 4z, 4x and 4y, so a
    // squared length of 1 means that component is at least 1/4 in size. A half turn about z makes
    // the first one all zero and the second (0, 0, 4, 0), giving (0, 0, 1, 0). If none passes,
    // lengthSq still belongs to candidate 3, which matches this default.
    int chosen = 3;
    float lengthSq = 0.0f;
    for (int k = 0; k < 4; ++k)
    {
        lengthSq = DotQuat(candidates[k], candidates[k]);
        if (lengthSq >= 1.0f)
        {
            chosen = k;
            break;
        }
    }
    const float length = sqrtf(lengthSq);
    for (int k = 0; k < 4; ++k)
        out[k] = candidates[chosen][k] / length;
}

void Math_QuatFromAngles(const float angles[3], float out[4])
{
    float axis[3][3];
    Math_AnglesToAxisMatrix(angles, axis);
    Math_QuatFromAxis(axis, out);
}

void Math_AnglesFromQuat(const float q[4], float angles[3])
{
    float axis[3][3];
    Math_UnitQuatToMatrix33(q, axis);
    Math_AnglesFromAxis(axis, angles);
}

void Math_AxisAngleToQuat(float degrees, const float axis[3], float out[4])
{
    // Pi / 360 converts degrees to radians and halves them in one step. The result has unit length
    // only if axis has.
    const float half = static_cast<float>(degrees * (3.14159265358979323846 / 360.0));
    const float s = sinf(half);
    out[0] = axis[0] * s;
    out[1] = axis[1] * s;
    out[2] = axis[2] * s;
    out[3] = cosf(half);
}

float Math_QuatHalfAngleSinSquared(const float q[4])
{
    // Dividing by the full squared length makes the result independent of scale and sign: 0 for no
    // rotation, 0.5 for 90 degrees, 1 for 180.
    const float vectorSq = q[0] * q[0] + q[1] * q[1] + q[2] * q[2];
    const float lengthSq = vectorSq + q[3] * q[3];
    if (lengthSq == 0.0f)
        return 0.0f;
    return vectorSq / lengthSq;
}

float Math_QuatDifferenceSinSquared(const float q1[4], const float q2[4])
{
    float c[4];
    Math_ConjugateQuat(q2, c);
    // Hamilton product q1 * c.
    const float r[4] = {
        q1[3] * c[0] + q1[0] * c[3] + q1[1] * c[2] - q1[2] * c[1],
        q1[3] * c[1] - q1[0] * c[2] + q1[1] * c[3] + q1[2] * c[0],
        q1[3] * c[2] + q1[0] * c[1] - q1[1] * c[0] + q1[2] * c[3],
        q1[3] * c[3] - q1[0] * c[0] - q1[1] * c[1] - q1[2] * c[2],
    };
    return Math_QuatHalfAngleSinSquared(r);
}

void Math_LerpQuat(const float q0[4], const float q1[4], float t, float out[4])
{
    // q and -q are the same rotation, so the flip selects the shorter arc. Halfway between
    // perpendicular unit quaternions the result is only 0.7071 long.
    const float sign = DotQuat(q0, q1) >= 0.0f ? 1.0f : -1.0f;
    for (int k = 0; k < 4; ++k)
        out[k] = q0[k] + t * (sign * q1[k] - q0[k]);
}

void Math_SlerpQuat(const float q0[4], const float q1[4], float t, float out[4])
{
    float c = DotQuat(q0, q1);
    float sign = 1.0f;
    if (c < 0.0f)
    {
        c = -c;
        sign = -1.0f;
    }
    float w0;
    float w1;
    // Close quaternions get linear weights, which avoids dividing by a tiny sine and keeps a dot
    // product rounded above 1 away from acosf. The result is slightly short, about 0.987 at c =
    // 0.95 and t = 0.5.
    if (c > 0.95f)
    {
        w0 = 1.0f - t;
        w1 = t;
    }
    else
    {
        const float theta = acosf(c);
        const float s = sinf(theta);
        w0 = sinf((1.0f - t) * theta) / s;
        w1 = sinf(t * theta) / s;
    }
    w1 *= sign;
    for (int k = 0; k < 4; ++k)
        out[k] = w0 * q0[k] + w1 * q1[k];
}

void Math_TransformByQuatAndOrigin(const float p[3], const QuatTransform *xform, float out[3])
{
    float m[3][3];
    // The stored scale is the matrix factor, not a size: a unit quaternion needs 2 here for a pure
    // rotation.
    QuatToMatrixScaled(xform->quat, xform->scale, m);
    for (int c = 0; c < 3; ++c)
        out[c] = p[0] * m[0][c] + p[1] * m[1][c] + p[2] * m[2][c] + xform->translation[c];
}
