// Vector helpers: normalisation, projections, distances to lines and
// segments, perpendiculars and point rotations.
#include "universal/com_math.h"

#include <cmath>

namespace
{

// Degrees to radians in double precision, rounded to float for the
// single-precision sine and cosine.
float DegreesToRadians(float degrees) { return static_cast<float>(degrees * MATH_DEG2RAD); }

// Turns the coordinates (a, b) of a point by degrees within their plane, a
// towards b; nothing for zero.  Computed in double precision.
void Math_RotateInPlane(float degrees, float *a, float *b)
{
    if (degrees == 0.0f)
        return;
    const double radians = degrees * MATH_DEG2RAD;
    const double s = sin(radians);
    const double c = cos(radians);
    // Both results are computed before either store, because each needs the old a and the old b.
    // At 90 degrees the point (1, 0) goes to (0, 1).
    const float na = static_cast<float>(c * *a - s * *b);
    const float nb = static_cast<float>(s * *a + c * *b);
    *a = na;
    *b = nb;
}

}  // namespace

float Math_LengthVec3(const float v[3]) { return sqrtf(Math_DotVec3(v, v)); }

float Math_DistanceSquaredVec3(const float a[3], const float b[3])
{
    float d[3];
    Math_SubtractVec3(a, b, d);
    return Math_DotVec3(d, d);
}

float Math_DistanceVec3(const float a[3], const float b[3]) { return sqrtf(Math_DistanceSquaredVec3(a, b)); }

// The length is taken before any write, so v and out may be the same array, as several callers
// below rely on. (3, 4, 0) gives (0.6, 0.8, 0) and returns 5. The exact zero test keeps 0 / 0 from
// filling out with NaN.
float Math_NormalizeVec3(const float v[3], float out[3])
{
    const float length = sqrtf(Math_DotVec3(v, v));
    if (length == 0.0f)
    {
        Math_CopyVec3(v, out);
        return 0.0f;
    }
    out[0] = v[0] / length;
    out[1] = v[1] / length;
    out[2] = v[2] / length;
    return length;
}

float Math_NormalizeVec2To(const float v[2], float out[2])
{
    const float length = sqrtf(v[0] * v[0] + v[1] * v[1]);
    if (length == 0.0f)
    {
        out[0] = v[0];
        out[1] = v[1];
        return 0.0f;
    }
    out[0] = v[0] / length;
    out[1] = v[1] / length;
    return length;
}

float Math_NormalizeVec2(float v[2]) { return Math_NormalizeVec2To(v, v); }

// Signs count: (-5, 2, 1) gives 2, not -5. Math_NormalizeColor divides by this value.
float Math_MaxComponent(const float v[3])
{
    float m = v[0];
    if (v[1] > m)
        m = v[1];
    if (v[2] > m)
        m = v[2];
    return m;
}

// Scales the largest channel to 1 and keeps the ratios: (0.5, 0.25, 0) becomes (1, 0.5, 0) and
// returns 0.5, so out times the result restores v.
float Math_NormalizeColor(const float v[3], float out[3])
{
    const float m = Math_MaxComponent(v);
    if (m == 0.0f)
    {
        out[0] = 1.0f;
        out[1] = 1.0f;
        out[2] = 1.0f;
        return 0.0f;
    }
    out[0] = v[0] / m;
    out[1] = v[1] / m;
    out[2] = v[2] / m;
    return m;
}

int Math_LargestAxis(const float v[3])
{
    int best = 0;
    float bestSq = v[0] * v[0];
    for (int axis = 1; axis < 3; ++axis)
    {
        const float sq = v[axis] * v[axis];
        // Squares make the sign irrelevant, and the strict comparison keeps the earlier axis on a
        // tie: (-3, 3, 1) gives 0.
        if (sq > bestSq)
        {
            bestSq = sq;
            best = axis;
        }
    }
    return best;
}

float Math_Distance2D(const float a[2], const float b[2])
{
    const float dx = a[0] - b[0];
    const float dy = a[1] - b[1];
    return sqrtf(dx * dx + dy * dy);
}

float Math_DistanceSquared2D(const float a[3], const float b[2])
{
    const float dx = a[0] - b[0];
    const float dy = a[1] - b[1];
    return dx * dx + dy * dy;
}

// With v = (3, 4, 0) and n = (0, 1, 0) the dot product is 4 and out is (3, 0, 0). A longer n would
// take away too much, since nothing divides by its squared length.
void Math_RemoveNormalComponent(const float v[3], const float n[3], float out[3])
{
    const float d = Math_DotVec3(v, n);
    out[0] = v[0] - n[0] * d;
    out[1] = v[1] - n[1] * d;
    out[2] = v[2] - n[2] * d;
}

// The dot product is used directly as the distance along the line, which holds only for a unit
// direction. For a line given by two points use Math_ClosestPointOnLine, which divides by the
// squared length.
void Math_ProjectPointOnLine(const float p[3], const float linePoint[3], const float unitDir[3], float out[3])
{
    float delta[3];
    Math_SubtractVec3(p, linePoint, delta);
    Math_MultiplyAddVec3(linePoint, Math_DotVec3(delta, unitDir), unitDir, out);
}

float Math_LineDistanceSquared(const float p[3], const float linePoint[3], const float unitDir[3])
{
    float onLine[3];
    Math_ProjectPointOnLine(p, linePoint, unitDir, onLine);
    return Math_DistanceSquaredVec3(onLine, p);
}

void Math_ClosestPointOnLine(const float p[3], const float a[3], const float b[3], float out[3])
{
    float dir[3];
    float delta[3];
    Math_SubtractVec3(b, a, dir);
    const float lengthSq = Math_DotVec3(dir, dir);
    // Equal end points give no direction, and the division below would be 0 / 0.
    if (lengthSq == 0.0f)
    {
        Math_CopyVec3(a, out);
        return;
    }
    Math_SubtractVec3(p, a, delta);
    // The fraction along a-b is not clamped, so the result may lie beyond either point. For a =
    // (0, 0, 0), b = (2, 0, 0) and p = (6, 1, 0) it is 12 / 4 = 3, giving (6, 0, 0).
    Math_MultiplyAddVec3(a, Math_DotVec3(delta, dir) / lengthSq, dir, out);
}

float Math_LineThroughDistanceSquared(const float p[3], const float a[3], const float b[3])
{
    float closest[3];
    Math_ClosestPointOnLine(p, a, b, closest);
    return Math_DistanceSquaredVec3(closest, p);
}

float Math_LineThroughDistanceSquared2D(const float p[2], const float a[2], const float b[2])
{
    const float dir[2] = {b[0] - a[0], b[1] - a[1]};
    const float delta[2] = {p[0] - a[0], p[1] - a[1]};
    const float lengthSq = dir[0] * dir[0] + dir[1] * dir[1];
    // When a equals b, t stays 0 and the result is the squared distance to a, matching the 3D
    // version.
    float t = 0.0f;
    if (lengthSq != 0.0f)
        t = (delta[0] * dir[0] + delta[1] * dir[1]) / lengthSq;
    const float dx = a[0] + dir[0] * t - p[0];
    const float dy = a[1] + dir[1] * t - p[1];
    return dx * dx + dy * dy;
}

float Math_SegmentDistanceSquared(const float p[3], const float start[3], const float unitDir[3], float length)
{
    float delta[3];
    Math_SubtractVec3(p, start, delta);
    // t is the distance from start, and holding it to 0..length turns the line into a segment.
    // From the origin along x with length 10, p = (13, 4, 0) has t = 13, held to 10, so the result
    // is 9 + 16 = 25.
    float t = Math_DotVec3(delta, unitDir);
    if (t < 0.0f)
        t = 0.0f;
    else if (t > length)
        t = length;
    float onSegment[3];
    Math_MultiplyAddVec3(start, t, unitDir, onSegment);
    return Math_DistanceSquaredVec3(onSegment, p);
}

// Minimises |w + s d1 - t d2| with w = p1 - p2. Setting both derivatives to zero gives a s + b t +
// e = 0 and b s + c t + f = 0, solved below by Cramer's rule. The directions need not be unit
// vectors; s and t are in units of their lengths.
void Math_LineClosestApproach(const float p1[3], const float d1[3], const float p2[3], const float d2[3], float *s,
                              float *t)
{
    float w[3];
    Math_SubtractVec3(p1, p2, w);
    const float a = Math_DotVec3(d1, d1);
    const float c = Math_DotVec3(d2, d2);
    const float b = -Math_DotVec3(d1, d2);
    const float det = a * c - b * b;
    const float e = Math_DotVec3(d1, w);
    // A determinant near zero means nearly parallel lines, which have no single closest pair. The
    // other branch then fixes t at 0 and projects p2 onto the first line.
    if (det * det > fabsf(a * b) * 0.0001f)
    {
        const float f = -Math_DotVec3(d2, w);
        *s = (b * f - c * e) / det;
        *t = (b * e - a * f) / det;
    }
    else
    {
        *s = -e / a;
        *t = 0.0f;
    }
}

// The order of the points sets the side: (0, 0, 0), (1, 0, 0), (0, 1, 0) gives +z, and swapping b
// and c gives -z. If two points coincide the cross product is zero, and so is out.
void Math_NormalFromThreePoints(const float a[3], const float b[3], const float c[3], float out[3])
{
    float ab[3];
    float ac[3];
    Math_SubtractVec3(a, b, ab);
    Math_SubtractVec3(a, c, ac);
    Math_NormalizeVec3(ab, ab);
    Math_NormalizeVec3(ac, ac);
    float cross[3];
    Math_CrossVec3(ab, ac, cross);
    Math_NormalizeVec3(cross, out);
}

void Math_PerpendicularVector(const float v[3], float out[3])
{
    // The axis along which v is shortest gives the best-conditioned result.
    int axis = 0;
    float smallest = v[0] * v[0];
    if (v[1] * v[1] < smallest)
    {
        smallest = v[1] * v[1];
        axis = 1;
    }
    if (v[2] * v[2] < smallest)
        axis = 2;
    // Subtracts from the chosen axis its part along v. For a unit v the smallest square is at most
    // 1/3, so the remainder has a squared length of at least 2/3 and normalises well. v = (0, 0,
    // 1) picks x and gives (1, 0, 0).
    const float along = v[axis];
    out[0] = -v[0] * along;
    out[1] = -v[1] * along;
    out[2] = -v[2] * along;
    out[axis] += 1.0f;
    Math_NormalizeVec3(out, out);
}

// perp is written first because cross is built from it. Math_PerpendicularBasisFlipped swaps the
// operands, which negates cross and leaves perp the same.
void Math_PerpendicularBasis(const float v[3], float cross[3], float perp[3])
{
    Math_PerpendicularVector(v, perp);
    Math_CrossVec3(perp, v, cross);
}

void Math_PerpendicularBasisFlipped(const float v[3], float cross[3], float perp[3])
{
    Math_PerpendicularVector(v, perp);
    Math_CrossVec3(v, perp, cross);
}

void Math_RotatePointAroundVector(float out[3], const float dir[3], const float p[3], float degrees)
{
    const float radians = DegreesToRadians(degrees);
    const float s = sinf(radians);
    const float c = cosf(radians);
    // Rodrigues: p cos + (dir x p) sin + dir (dir . p)(1 - cos).
    float cross[3];
    Math_CrossVec3(dir, p, cross);
    const float along = Math_DotVec3(dir, p) * (1.0f - c);
    for (int k = 0; k < 3; ++k)
        out[k] = p[k] * c + cross[k] * s + dir[k] * along;
}

// axis[0] must be a unit vector on entry; the other two rows are overwritten. The roll has to come
// before the cross product, so that axis[2] follows the turned axis[1] and the three rows stay
// right-handed.
void Math_CompleteAxisWithRoll(float axis[3][3], float degrees)
{
    Math_PerpendicularVector(axis[0], axis[1]);
    if (degrees != 0.0f)
    {
        float turned[3];
        Math_RotatePointAroundVector(turned, axis[0], axis[1], degrees);
        Math_CopyVec3(turned, axis[1]);
    }
    Math_CrossVec3(axis[0], axis[1], axis[2]);
}

// The coordinates are worked on in locals, so p and out may be the same array. The turns do not
// commute, so their order is part of the result.
void Math_RotatePointByAngles(const float p[3], const float angles[3], float out[3])
{
    float x = p[0];
    float y = p[1];
    float z = p[2];
    // Pitch turns y towards z, yaw z towards x, roll x towards y.
    Math_RotateInPlane(angles[0], &y, &z);
    Math_RotateInPlane(angles[1], &z, &x);
    Math_RotateInPlane(angles[2], &x, &y);
    out[0] = x;
    out[1] = y;
    out[2] = z;
}

// out receives the rotated offset before center is added back, so it must not be the same array as
// center.
void Math_RotatePointAroundCenter(const float p[3], const float angles[3], const float center[3], float out[3])
{
    float local[3];
    Math_SubtractVec3(p, center, local);
    Math_RotatePointByAngles(local, angles, out);
    Math_AddVec3(out, center, out);
}

void Math_RotateVec2(float v[2], float degrees)
{
    const float radians = DegreesToRadians(degrees);
    const float s = sinf(radians);
    const float c = cosf(radians);
    // Both old components are saved, since the second line would otherwise read the new x.
    const float x = v[0];
    const float y = v[1];
    v[0] = c * x - s * y;
    v[1] = c * y + s * x;
}

// The same angle serves as latitude and longitude. The point lies on the sphere because c^4 + c^2
// s^2 + s^2 = 1; angle 0 gives (radius, 0, 0).
void Math_AngleToSpherePoint(float out[3], float radius, float radians)
{
    const float c = cosf(radians);
    const float s = sinf(radians);
    out[0] = radius * c * c;
    out[1] = radius * c * s;
    out[2] = radius * s;
}

void Math_OffsetAlongRight(float p[3], float yaw, float amount, float rollScale, float distance)
{
    if (amount == 0.0f)
        return;
    // An ease-out curve that keeps the sign: 0.5 gives 0.75, -0.5 gives -0.75, and 1 gives 1 with
    // zero slope. Beyond 1 in size it falls again, reaching 0 at 2. The same k scales both the
    // roll and the offset.
    const float k = amount * (2.0f - fabsf(amount));
    const float angles[3] = {0.0f, yaw, rollScale * k};
    float right[3];
    Math_AnglesToVectors(angles, nullptr, right, nullptr);
    Math_MultiplyAddVec3(p, k * distance, right, p);
}
