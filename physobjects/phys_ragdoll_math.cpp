// Quaternion helpers of the ragdolls (x, y, z, w) and the matrix of a
// skeleton bone transform.
#include "physobjects/phys_obj_local.h"

#include "universal/math_matrix.h"
#include "universal/math_random.h"

#include <cmath>

namespace
{
// A square root that falls back on the single-precision root when the wide
// one comes out as not-a-number.
float Root(float x)
{
    const float wide = static_cast<float>(std::sqrt(static_cast<double>(x)));
    return std::isnan(wide) ? std::sqrt(x) : wide;
}
}  // namespace

// The rows of out are the images of the x, y and z axes, with the translation as row 3. It is a
// pure rotation when scale is 2 / |q|², so 2 for a unit quaternion: (0, 0, 0.7071, 0.7071) with
// scale 2 gives row 0 = (0, 1, 0), a quarter turn about z.
void Ragdoll_BoneTransformToMatrix(const RagdollBoneTransform *bone, float out[4][3])
{
    const float x = bone->quat[0];
    const float y = bone->quat[1];
    const float z = bone->quat[2];
    const float w = bone->quat[3];
    const float s = bone->scale;
    out[0][0] = 1.0f - s * (y * y + z * z);
    out[0][1] = s * (x * y + z * w);
    out[0][2] = s * (x * z - y * w);
    out[1][0] = s * (x * y - z * w);
    out[1][1] = 1.0f - s * (x * x + z * z);
    out[1][2] = s * (y * z + x * w);
    out[2][0] = s * (x * z + y * w);
    out[2][1] = s * (y * z - x * w);
    out[2][2] = 1.0f - s * (x * x + y * y);
    for (int k = 0; k < 3; k++)
        out[3][k] = bone->trans[k];
}

// Hamilton product a b: as a rotation, b acts first and a second.
void Ragdoll_QuatMultiply(const float a[4], const float b[4], float out[4])
{
    // The result is built in r before out is written, so out may be the same array as a or b.
    const float r[4] = {
        a[3] * b[0] + b[3] * a[0] + (a[1] * b[2] - a[2] * b[1]),
        a[3] * b[1] + b[3] * a[1] + (a[2] * b[0] - a[0] * b[2]),
        a[3] * b[2] + b[3] * a[2] + (a[0] * b[1] - a[1] * b[0]),
        a[3] * b[3] - (a[0] * b[0] + a[1] * b[1] + a[2] * b[2]),
    };
    for (int k = 0; k < 4; k++)
        out[k] = r[k];
}

// This undoes a rotation when q has unit length; the product helpers below rely on that.
void Ragdoll_QuatConjugate(const float q[4], float out[4])
{
    out[0] = -q[0];
    out[1] = -q[1];
    out[2] = -q[2];
    out[3] = q[3];
}

// conj(a) b, the rotation b as seen from the frame of a.
void Ragdoll_QuatConjugateMultiply(const float a[4], const float b[4], float out[4])
{
    float c[4];
    Ragdoll_QuatConjugate(a, c);
    Ragdoll_QuatMultiply(c, b, out);
}

// a conj(b), the turn in outer axes that leads from b to a.
void Ragdoll_QuatMultiplyConjugate(const float a[4], const float b[4], float out[4])
{
    float c[4];
    Ragdoll_QuatConjugate(b, c);
    Ragdoll_QuatMultiply(a, c, out);
}

// conj(a) b a, the opposite of Ragdoll_QuatRotate: it takes b from outer axes into the frame of a.
void Ragdoll_QuatSandwich(const float a[4], const float b[4], float out[4])
{
    float t[4];
    Ragdoll_QuatConjugateMultiply(a, b, t);
    Ragdoll_QuatMultiply(t, a, out);
}

void Ragdoll_QuatRotate(const float a[4], const float b[4], float out[4])
{
    float t[4];
    Ragdoll_QuatMultiply(a, b, t);
    Ragdoll_QuatMultiplyConjugate(t, a, out);
}

// Compares component by component, so q and -q count as different although they are the same
// rotation.
bool Ragdoll_QuatNearlyEqual(const float a[4], const float b[4])
{
    for (int k = 0; k < 4; k++)
    {
        if (std::fabs(a[k] - b[k]) > 0.000004f)
            return false;
    }
    return true;
}

// v is axis times angle. The result is the unit quaternion multiplied by |v|, so it needs
// normalizing before it serves as a rotation: (0, 0, π) gives (0, 0, π, 0).
void Ragdoll_QuatFromRotationVector(const float v[3], float out[4])
{
    const float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    const float s = std::sin(length * 0.5f);
    for (int k = 0; k < 3; k++)
        out[k] = s * v[k];
    out[3] = length * std::cos(length * 0.5f);
}

// The arc cosine of w is half the angle, and x, y, z are the axis times its sine. (0, 0, 0.7071,
// 0.7071) gives a = 0.7854, f = 2.2214 and out = (0, 0, 1.5708).
void Ragdoll_QuatToRotationVector(const float q[4], float out[3])
{
    const float a = Math_SafeArcCos(q[3]);
    const float s = std::sin(a);
    // With a sine near zero the axis cannot be recovered, and the turn is none or a full one, so
    // the vector is zero.
    if (std::fabs(s) > 0.000001f)
    {
        const float f = 2.0f * a / s;
        for (int k = 0; k < 3; k++)
            out[k] = f * q[k];
        return;
    }
    out[0] = out[1] = out[2] = 0.0f;
}

// Blends in a straight line and normalizes. The signs are not matched and f is not clamped, so a
// caller that wants the short way must negate one input when their dot product is negative.
void Ragdoll_QuatLerp(const float a[4], const float b[4], float f, float out[4])
{
    for (int k = 0; k < 4; k++)
        out[k] = a[k] + f * (b[k] - a[k]);
    Ragdoll_QuatNormalize(out);
}

void Ragdoll_QuatNormalize(float q[4]) { Math_NormalizeQuat(q); }

// Expects the axis images in the columns of m; rows have to be transposed first, as QuatOfRows
// does.
void Ragdoll_QuatFromMatrix(const float m[3][3], float out[4])
{
    const float trace = m[0][0] + m[1][1] + m[2][2];
    // trace + 1 equals 4w², so e is 2w and f is 1 / (4w). Near a half turn w goes to zero and the
    // division fails, so the other branches start from the largest diagonal element instead.
    if (trace + 1.0f > 0.000001f)
    {
        const float e = Root(trace + 1.0f);
        const float f = 0.5f / e;
        out[0] = f * (m[2][1] - m[1][2]);
        out[1] = f * (m[0][2] - m[2][0]);
        out[2] = f * (m[1][0] - m[0][1]);
        out[3] = 0.25f / f;
    }
    else if (m[0][0] > m[1][1] && m[0][0] > m[2][2])
    {
        // g is 4x here: the diagonal (1, -1, -1) gives g = 4 and the quaternion (1, 0, 0, 0).
        const float g = 2.0f * Root(1.0f + m[0][0] - m[1][1] - m[2][2]);
        out[0] = g / 4.0f;
        out[1] = (m[0][1] + m[1][0]) / g;
        out[2] = (m[0][2] + m[2][0]) / g;
        out[3] = (m[2][1] - m[1][2]) / g;
    }
    else if (m[1][1] > m[2][2])
    {
        const float g = 2.0f * Root(1.0f + m[1][1] - m[0][0] - m[2][2]);
        out[0] = (m[0][1] + m[1][0]) / g;
        out[1] = g / 4.0f;
        out[2] = (m[1][2] + m[2][1]) / g;
        out[3] = (m[0][2] - m[2][0]) / g;
    }
    else
    {
        const float g = 2.0f * Root(1.0f + m[2][2] - m[0][0] - m[1][1]);
        out[0] = (m[0][2] + m[2][0]) / g;
        out[1] = (m[1][2] + m[2][1]) / g;
        out[2] = g / 4.0f;
        out[3] = (m[1][0] - m[0][1]) / g;
    }
}

void Ragdoll_QuatInverse(const float q[4], float out[4])
{
    Ragdoll_QuatConjugate(q, out);
    // Squares ignore the signs the conjugate has changed, so this also holds when out is q itself.
    const double lengthSq = static_cast<double>(q[0]) * q[0] + static_cast<double>(q[1]) * q[1] +
                            static_cast<double>(q[2]) * q[2] + static_cast<double>(q[3]) * q[3];
    if (lengthSq > 1.000000000001)
    {
        const float length = static_cast<float>(std::sqrt(lengthSq));
        for (int k = 0; k < 4; k++)
            out[k] /= length;
    }
}

void Ragdoll_RotateVectorInverse(const float u[3], const float q[4], float out[3])
{
    const float v[4] = {u[0], u[1], u[2], 0.0f};
    float r[4];
    Ragdoll_QuatSandwich(q, v, r);
    for (int k = 0; k < 3; k++)
        out[k] = r[k];
}

float Ragdoll_QuatTwistAngles(const float q[4], float swing[4], float angles[3])
{
    // Each angle is the turn about one axis taken alone, not a step in a sequence: (0.5, 0, 0,
    // 0.866) gives 1.0472, 0, 0. atan2 also copes with w = 0, where (1, 0, 0, 0) gives π about x.
    angles[0] = 2.0f * std::atan2(q[0], q[3]);
    angles[1] = 2.0f * std::atan2(q[1], q[3]);
    angles[2] = 2.0f * std::atan2(q[2], q[3]);
    // The twist about x, t = (sin(a/2), 0, 0, cos(a/2)); the swing is the
    // rest, q conj(t), whose x and w parts vanish.
    const float half = angles[0] * 0.5f;
    const float twist[4] = {std::sin(half), 0.0f, 0.0f, std::cos(half)};
    Ragdoll_QuatMultiplyConjugate(q, twist, swing);
    swing[0] = 0.0f;
    swing[3] = 0.0f;
    return angles[0];
}
