// 3x3, affine and 4x4 matrices and the orientation records.
#include "universal/com_math.h"

#include <cmath>
#include <cstring>

namespace
{

float DegreesToRadians(float degrees) { return static_cast<float>(degrees * MATH_DEG2RAD); }

}  // namespace

// --- 3x3 ------------------------------------------------------------------

void Math_IdentityMatrix33(float out[3][3])
{
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            out[r][c] = r == c ? 1.0f : 0.0f;
}

void Math_CopyMatrix33(const float m[3][3], float out[3][3])
{
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            out[r][c] = m[r][c];
}

void Math_TransposeMatrix33(const float m[3][3], float out[3][3])
{
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            out[r][c] = m[c][r];
}

void Math_NegateMatrix33(const float m[3][3], float out[3][3])
{
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            out[r][c] = -m[r][c];
}

void Math_MultiplyMatrix33(const float a[3][3], const float b[3][3], float out[3][3])
{
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            out[r][c] = a[r][0] * b[0][c] + a[r][1] * b[1][c] + a[r][2] * b[2][c];
}

void Math_MultiplyMatrix33InPlace(const float a[3][3], float b[3][3])
{
    float product[3][3];
    Math_MultiplyMatrix33(a, b, product);
    Math_CopyMatrix33(product, b);
}

void Math_MultiplyMatrix33ByVec(const float v[3], const float m[3][3], float out[3])
{
    const float x = v[0];
    const float y = v[1];
    const float z = v[2];
    for (int r = 0; r < 3; ++r)
        out[r] = m[r][0] * x + m[r][1] * y + m[r][2] * z;
}

void Math_MultiplyVecByMatrix33(const float m[3][3], const float v[3], float out[3])
{
    const float x = v[0];
    const float y = v[1];
    const float z = v[2];
    for (int c = 0; c < 3; ++c)
        out[c] = x * m[0][c] + y * m[1][c] + z * m[2][c];
}

void Math_CombineAxisRows(const float m[3][3], float a, float b, float c, float out[3])
{
    for (int k = 0; k < 3; ++k)
        out[k] = a * m[0][k] + b * m[1][k] + c * m[2][k];
}

void Math_InvertMatrix33(const float m[3][3], float out[3][3])
{
    const float c00 = m[1][1] * m[2][2] - m[1][2] * m[2][1];
    const float c01 = m[1][2] * m[2][0] - m[1][0] * m[2][2];
    const float c02 = m[1][0] * m[2][1] - m[1][1] * m[2][0];
    const float det = m[0][0] * c00 + m[0][1] * c01 + m[0][2] * c02;
    const float inv = 1.0f / det;
    out[0][0] = c00 * inv;
    out[1][0] = c01 * inv;
    out[2][0] = c02 * inv;
    out[0][1] = (m[0][2] * m[2][1] - m[0][1] * m[2][2]) * inv;
    out[1][1] = (m[0][0] * m[2][2] - m[0][2] * m[2][0]) * inv;
    out[2][1] = (m[0][1] * m[2][0] - m[0][0] * m[2][1]) * inv;
    out[0][2] = (m[0][1] * m[1][2] - m[0][2] * m[1][1]) * inv;
    out[1][2] = (m[0][2] * m[1][0] - m[0][0] * m[1][2]) * inv;
    out[2][2] = (m[0][0] * m[1][1] - m[0][1] * m[1][0]) * inv;
}

void Math_SolveMatrix33(const float m[3][3], const float v[3], float out[3])
{
    float transposed[3][3];
    float normal[3][3];
    float inverse[3][3];
    float pseudoInverse[3][3];
    Math_TransposeMatrix33(m, transposed);
    Math_MultiplyMatrix33(transposed, m, normal);
    Math_InvertMatrix33(normal, inverse);
    Math_MultiplyMatrix33(inverse, transposed, pseudoInverse);
    Math_MultiplyMatrix33ByVec(v, pseudoInverse, out);
}

void Math_RightDivideMatrix33(const float m[3][3], const float a[3][3], float out[3][3])
{
    float transposed[3][3];
    Math_TransposeMatrix33(m, transposed);
    for (int r = 0; r < 3; ++r)
        Math_SolveMatrix33(transposed, a[r], out[r]);
}

void Math_LeftDivideMatrix33(const float m[3][3], const float a[3][3], float out[3][3])
{
    for (int c = 0; c < 3; ++c)
    {
        const float column[3] = {a[0][c], a[1][c], a[2][c]};
        float solved[3];
        Math_SolveMatrix33(m, column, solved);
        out[0][c] = solved[0];
        out[1][c] = solved[1];
        out[2][c] = solved[2];
    }
}

void Math_YawToMatrix33(float yaw, float out[3][3])
{
    const float radians = DegreesToRadians(yaw);
    const float s = sinf(radians);
    const float c = cosf(radians);
    out[0][0] = c;
    out[0][1] = s;
    out[0][2] = 0.0f;
    out[1][0] = -s;
    out[1][1] = c;
    out[1][2] = 0.0f;
    out[2][0] = 0.0f;
    out[2][1] = 0.0f;
    out[2][2] = 1.0f;
}

void Math_RotationMatrixZ(float out[3][3], float degrees)
{
    const float radians = DegreesToRadians(degrees);
    const float s = sinf(radians);
    const float c = cosf(radians);
    const float rows[3][3] = {{c, -s, 0.0f}, {s, c, 0.0f}, {0.0f, 0.0f, 1.0f}};
    Math_CopyMatrix33(rows, out);
}

void Math_RotationMatrixY(float out[3][3], float degrees)
{
    const float radians = DegreesToRadians(degrees);
    const float s = sinf(radians);
    const float c = cosf(radians);
    const float rows[3][3] = {{c, 0.0f, s}, {0.0f, 1.0f, 0.0f}, {-s, 0.0f, c}};
    Math_CopyMatrix33(rows, out);
}

void Math_RotationMatrixX(float out[3][3], float degrees)
{
    const float radians = DegreesToRadians(degrees);
    const float s = sinf(radians);
    const float c = cosf(radians);
    const float rows[3][3] = {{1.0f, 0.0f, 0.0f}, {0.0f, c, -s}, {0.0f, s, c}};
    Math_CopyMatrix33(rows, out);
}

// --- Affine forms and 4x4 ---------------------------------------------------

void Math_MultiplyMatrix34(const float a[3][4], const float b[3][4], float out[3][4])
{
    for (int r = 0; r < 3; ++r)
    {
        for (int c = 0; c < 3; ++c)
            out[r][c] = a[r][0] * b[0][c] + a[r][1] * b[1][c] + a[r][2] * b[2][c];
        out[r][3] = a[r][0] * b[0][3] + a[r][1] * b[1][3] + a[r][2] * b[2][3] + a[r][3];
    }
}

void Math_MultiplyMatrix43(const float a[4][3], const float b[4][3], float out[4][3])
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 3; ++c)
            out[r][c] = a[r][0] * b[0][c] + a[r][1] * b[1][c] + a[r][2] * b[2][c];
    for (int c = 0; c < 3; ++c)
        out[3][c] += b[3][c];
}

void Math_TransformPoint43(const float p[3], const float m[4][3], float out[3])
{
    for (int c = 0; c < 3; ++c)
        out[c] = p[0] * m[0][c] + p[1] * m[1][c] + p[2] * m[2][c] + m[3][c];
}

void Math_TransformPointInPlace43(float p[3], const float m[4][3])
{
    float out[3];
    Math_TransformPoint43(p, m, out);
    Math_CopyVec3(out, p);
}

void Math_InverseTransformPoint43(const float p[3], const float m[4][3], float out[3])
{
    float d[3];
    Math_SubtractVec3(p, m[3], d);
    for (int r = 0; r < 3; ++r)
        out[r] = Math_DotVec3(d, m[r]);
}

void Math_InvertMatrix43(const float m[4][3], float out[4][3])
{
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            out[r][c] = m[c][r];
    for (int r = 0; r < 3; ++r)
        out[3][r] = -Math_DotVec3(m[3], m[r]);
}

void Math_IdentityMatrix44(float out[4][4])
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            out[r][c] = r == c ? 1.0f : 0.0f;
}

void Math_MultiplyMatrix44(const float a[4][4], const float b[4][4], float out[4][4])
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            out[r][c] = a[r][0] * b[0][c] + a[r][1] * b[1][c] + a[r][2] * b[2][c] + a[r][3] * b[3][c];
}

void Math_TransposeMatrix44(const float m[4][4], float out[4][4])
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            out[r][c] = m[c][r];
}

namespace
{

float Determinant3(float a, float b, float c, float d, float e, float f, float g, float h, float i)
{
    return a * (e * i - f * h) - b * (d * i - f * g) + c * (d * h - e * g);
}

}  // namespace

void Math_InvertMatrix44(const float m[4][4], float out[4][4])
{
    // Cofactors: the minor of (r, c) is the 3x3 determinant without row r and
    // column c; the inverse is the transposed cofactor matrix over det.
    float cofactor[4][4];
    for (int r = 0; r < 4; ++r)
    {
        for (int c = 0; c < 4; ++c)
        {
            float minor[9];
            int n = 0;
            for (int rr = 0; rr < 4; ++rr)
            {
                if (rr == r)
                    continue;
                for (int cc = 0; cc < 4; ++cc)
                {
                    if (cc == c)
                        continue;
                    minor[n++] = m[rr][cc];
                }
            }
            const float det3 =
                Determinant3(minor[0], minor[1], minor[2], minor[3], minor[4], minor[5], minor[6], minor[7], minor[8]);
            cofactor[r][c] = ((r + c) & 1) ? -det3 : det3;
        }
    }
    const float det =
        m[0][0] * cofactor[0][0] + m[0][1] * cofactor[0][1] + m[0][2] * cofactor[0][2] + m[0][3] * cofactor[0][3];
    const float inv = 1.0f / det;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            out[r][c] = cofactor[c][r] * inv;
}

void Math_MultiplyVec4ByMatrix44(const float v[4], const float m[4][4], float out[4])
{
    const float x = v[0];
    const float y = v[1];
    const float z = v[2];
    const float w = v[3];
    for (int c = 0; c < 4; ++c)
        out[c] = x * m[0][c] + y * m[1][c] + z * m[2][c] + w * m[3][c];
}

void Math_MatrixFromAxisOrigin44(float out[4][4], const float origin[3], const float axis[3][3], float scale)
{
    for (int r = 0; r < 3; ++r)
    {
        out[r][0] = scale * axis[r][0];
        out[r][1] = scale * axis[r][1];
        out[r][2] = scale * axis[r][2];
        out[r][3] = 0.0f;
    }
    out[3][0] = origin[0];
    out[3][1] = origin[1];
    out[3][2] = origin[2];
    out[3][3] = 1.0f;
}

void Math_ViewMatrixFromAxis44(float out[4][4], const float origin[3], const float axis[3][3])
{
    const float *forward = axis[0];
    const float *left = axis[1];
    const float *up = axis[2];
    for (int r = 0; r < 3; ++r)
    {
        out[r][0] = -left[r];
        out[r][1] = up[r];
        out[r][2] = forward[r];
        out[r][3] = 0.0f;
    }
    out[3][0] = Math_DotVec3(left, origin);
    out[3][1] = -Math_DotVec3(up, origin);
    out[3][2] = -Math_DotVec3(forward, origin);
    out[3][3] = 1.0f;
}

void Math_OrthoMatrix44(float out[4][4], float a, float b, float c)
{
    memset(out, 0, sizeof(float) * 16);
    out[0][0] = 2.0f / a;
    out[1][1] = 2.0f / b;
    out[2][2] = 0.5f / c;
    out[3][2] = 0.5f;
    out[3][3] = 1.0f;
}

void Math_InfinitePerspectiveMatrix44(float out[4][4], float a, float b, float c)
{
    constexpr float k = 0.99951171875f;
    memset(out, 0, sizeof(float) * 16);
    out[0][0] = k / a;
    out[1][1] = k / b;
    out[2][2] = k;
    out[2][3] = 1.0f;
    out[3][2] = -c * k;
}

void Math_PerspectiveMatrix44(float out[4][4], float a, float b, float zNear, float zFar)
{
    memset(out, 0, sizeof(float) * 16);
    out[0][0] = 1.0f / a;
    out[1][1] = 1.0f / b;
    out[2][2] = zFar / (zFar - zNear);
    out[2][3] = 1.0f;
    out[3][2] = zNear * zFar / (zNear - zFar);
}

// --- Orientations -----------------------------------------------------------

void Math_OrientPointToWorld(const Orientation *orient, const float p[3], float out[3])
{
    for (int k = 0; k < 3; ++k)
        out[k] = orient->origin[k] + p[0] * orient->axis[0][k] + p[1] * orient->axis[1][k] + p[2] * orient->axis[2][k];
}

void Math_OrientVectorToWorld(const Orientation *orient, const float v[3], float out[3])
{
    for (int k = 0; k < 3; ++k)
        out[k] = v[0] * orient->axis[0][k] + v[1] * orient->axis[1][k] + v[2] * orient->axis[2][k];
}

void Math_OrientHomogeneousToWorld(const Orientation *orient, const float p[4], float out[4])
{
    const float w = p[3];
    for (int k = 0; k < 3; ++k)
        out[k] =
            w * orient->origin[k] + p[0] * orient->axis[0][k] + p[1] * orient->axis[1][k] + p[2] * orient->axis[2][k];
    out[3] = w;
}

void Math_OrientPointToLocal(const Orientation *orient, const float p[3], float out[3])
{
    float d[3];
    Math_SubtractVec3(p, orient->origin, d);
    for (int k = 0; k < 3; ++k)
        out[k] = Math_DotVec3(d, orient->axis[k]);
}

void Math_OrientVectorToLocal(const Orientation *orient, const float v[3], float out[3])
{
    float d[3];
    Math_CopyVec3(v, d);
    for (int k = 0; k < 3; ++k)
        out[k] = Math_DotVec3(d, orient->axis[k]);
}

void Math_OrientHomogeneousToLocal(const Orientation *orient, const float p[4], float out[4])
{
    const float w = p[3];
    float d[3];
    for (int k = 0; k < 3; ++k)
        d[k] = p[k] - w * orient->origin[k];
    for (int k = 0; k < 3; ++k)
        out[k] = Math_DotVec3(d, orient->axis[k]);
    out[3] = w;
}

void Math_OrientScaledPointToWorld(const Orientation *orient, float scale, const float p[3], float out[3])
{
    float v[3];
    Math_OrientVectorToWorld(orient, p, v);
    Math_MultiplyAddVec3(orient->origin, scale, v, out);
}

void Math_OrientScaledPointToLocal(const Orientation *orient, float scale, const float p[3], float out[3])
{
    float local[3];
    Math_OrientPointToLocal(orient, p, local);
    for (int k = 0; k < 3; ++k)
        out[k] = local[k] / scale;
}

void Math_OrientPlaneToLocal(const Orientation *orient, const float plane[4], float out[4])
{
    const float dist = plane[3] - Math_DotVec3(plane, orient->origin);
    Math_OrientVectorToLocal(orient, plane, out);
    out[3] = dist;
}

void Math_OrientScaledPlaneToLocal(const Orientation *orient, float scale, const float plane[4], float out[4])
{
    const float dist = (plane[3] - Math_DotVec3(plane, orient->origin)) / scale;
    Math_OrientVectorToLocal(orient, plane, out);
    out[3] = dist;
}

void Math_OrientPlaneToWorld(const Orientation *orient, const float plane[4], float out[4])
{
    const float dist = plane[3];
    Math_OrientVectorToWorld(orient, plane, out);
    out[3] = Math_DotVec3(orient->origin, out) + dist;
}

void Math_OrientScaledPlaneToWorld(const Orientation *orient, float scale, const float plane[4], float out[4])
{
    const float dist = plane[3];
    Math_OrientVectorToWorld(orient, plane, out);
    out[3] = scale * dist + Math_DotVec3(orient->origin, out);
}

void Math_InvertOrientation(const Orientation *orient, Orientation *out)
{
    Math_TransposeMatrix33(orient->axis, out->axis);
    for (int k = 0; k < 3; ++k)
        out->origin[k] = -Math_DotVec3(orient->origin, orient->axis[k]);
}

void Math_ComposeOrientations(const Orientation *a, const Orientation *b, Orientation *out)
{
    Math_MultiplyMatrix33(a->axis, b->axis, out->axis);
    float placed[3];
    Math_MultiplyVecByMatrix33(b->axis, a->origin, placed);
    Math_AddVec3(placed, b->origin, out->origin);
}
