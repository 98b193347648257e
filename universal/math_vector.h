// Vectors and angles (included through universal/com_math.h).
#pragma once

#include "universal/com_math.h"

#include <xmmintrin.h>

// --- Vectors ---------------------------------------------------------------

// A float[3] in the low three lanes of an SSE register (the top lane 0), and
// back: reads and writes exactly the three floats, so the vector may end a
// record or an array.
inline __m128 Math_LoadVec3Lanes(const float *p)
{
    const __m128 xy = _mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64 *>(p));
    return _mm_movelh_ps(xy, _mm_load_ss(p + 2));
}

inline void Math_StoreVec3Lanes(float *p, __m128 v)
{
    _mm_storel_pi(reinterpret_cast<__m64 *>(p), v);
    _mm_store_ss(p + 2, _mm_movehl_ps(v, v));
}

// out = v / |v|; returns |v|.  A zero vector is copied and 0 returned.
float Math_NormalizeVec3(const float v[3], float out[3]);
float Math_NormalizeVec2(float v[2]);
float Math_NormalizeVec2To(const float v[2], float out[2]);
// Divides by the largest (signed) component and returns it; when that is 0,
// out = (1, 1, 1) and 0 is returned.
float Math_NormalizeColor(const float v[3], float out[3]);
float Math_MaxComponent(const float v[3]);
// The index of the component with the largest square (ties: lower index).
int Math_LargestAxis(const float v[3]);
float Math_Distance2D(const float a[2], const float b[2]);
// Squared distance of the x and y of a 3-vector and a 2-vector.
float Math_DistanceSquared2D(const float a[3], const float b[2]);
// out = v - n (v.n) for a unit n.
void Math_RemoveNormalComponent(const float v[3], const float n[3], float out[3]);
void Math_ProjectPointOnLine(const float p[3], const float linePoint[3], const float unitDir[3], float out[3]);
float Math_LineDistanceSquared(const float p[3], const float linePoint[3], const float unitDir[3]);
float Math_LineThroughDistanceSquared(const float p[3], const float a[3], const float b[3]);
float Math_LineThroughDistanceSquared2D(const float p[2], const float a[2], const float b[2]);
// The point of the unbounded line a-b nearest p (a when a equals b).
void Math_ClosestPointOnLine(const float p[3], const float a[3], const float b[3], float out[3]);
float Math_SegmentDistanceSquared(const float p[3], const float start[3], const float unitDir[3], float length);
// Parameters of the closest approach of p1 + s d1 and p2 + t d2.
void Math_LineClosestApproach(const float p1[3], const float d1[3], const float p2[3], const float d2[3], float *s,
                              float *t);
void Math_NormalFromThreePoints(const float a[3], const float b[3], const float c[3], float out[3]);
// A unit vector perpendicular to the unit vector v.
void Math_PerpendicularVector(const float v[3], float out[3]);
void Math_PerpendicularBasis(const float v[3], float cross[3], float perp[3]);
void Math_PerpendicularBasisFlipped(const float v[3], float cross[3], float perp[3]);
// Rotates p about the unit axis dir, counter-clockwise seen from dir's tip.
void Math_RotatePointAroundVector(float out[3], const float dir[3], const float p[3], float degrees);
void Math_CompleteAxisWithRoll(float axis[3][3], float degrees);
// Right-handed rotations about x, then y, then z by angles[0..2].
void Math_RotatePointByAngles(const float p[3], const float angles[3], float out[3]);
void Math_RotatePointAroundCenter(const float p[3], const float angles[3], const float center[3], float out[3]);
void Math_RotateVec2(float v[2], float degrees);
void Math_AngleToSpherePoint(float out[3], float radius, float radians);
void Math_OffsetAlongRight(float p[3], float yaw, float amount, float rollScale, float distance);

// --- Angles and directions -------------------------------------------------

// Each output may be null.
void Math_AnglesToVectors(const float angles[3], float forward[3], float right[3], float up[3]);
void Math_AnglesToAxisMatrix(const float angles[3], float axis[3][3]);
void Math_YawToVectors(float yaw, float forward[3], float right[3]);
void Math_YawToVec2Pair(float yaw, float forward[2], float right[2]);
void Math_YawSinCos(float yaw, float *sinOut, float *cosOut);
// Pitch and yaw in [0, 360), roll 0.
void Math_DirectionToAngles(const float v[3], float angles[3]);
// Pitch in [-90, 90], yaw in (-180, 180], roll 0.
void Math_DirectionToAnglesSigned(const float v[3], float angles[3]);
float Math_PitchOfVector(const float v[3]);
float Math_PitchOfVectorSigned(const float v[3]);
float Math_YawOfVec2(const float v[2]);
float Math_YawOfVec2Signed(const float v[2]);
void Math_AnglesFromAxis(const float axis[3][3], float angles[3]);
void Math_AnglesFromMatrix44(const float m[4][4], float angles[3]);
void Math_AnglesFromAxisSigned(const float axis[3][3], float angles[3]);
void Math_AnglesAlongPlane(const float angles[3], const float normal[3], float out[3]);
float Math_SlopePitchAlongYaw(float yaw, const float normal[3]);
float Math_HalfAngleToDegrees(const float halfSinCos[2]);
// floorf without the library call (this target has no rounding
// instruction): truncation corrected for negative fractions.  Zero keeps its
// sign, and a value of 2^23 or more in size, infinity and NaN are returned
// as they are, as floorf returns them.
inline float Math_FloorOf(float value)
{
    if (!(value < 8388608.0f && value > -8388608.0f) || value == 0.0f)
        return value;
    const float truncated = static_cast<float>(static_cast<int32_t>(value));
    return truncated > value ? truncated - 1.0f : truncated;
}

// The angle wraps are inline: the player's view code runs them hundreds of
// times a command.
inline constexpr float MATH_ONE_OVER_360 = 0.0027777778f;

// Wraps into [0, 360).
inline float Math_WrapAngle360(float angle)
{
    const float turns = angle * MATH_ONE_OVER_360;
    float wrapped = (turns - Math_FloorOf(turns)) * 360.0f;
    if (wrapped - 360.0f >= 0.0f)
        wrapped -= 360.0f;
    return wrapped;
}

// Wraps a single angle into [-180, 180).
inline float Math_WrapAngle180(float angle)
{
    const float turns = angle * MATH_ONE_OVER_360;
    return (turns - Math_FloorOf(turns + 0.5f)) * 360.0f;
}

// a - b wrapped into [-180, 180).
inline float Math_WrappedAngleDifference(float a, float b) { return Math_WrapAngle180(a - b); }
void Math_WrappedAnglesDifference(const float a[3], const float b[3], float out[3]);
float Math_LerpAngle(float from, float to, float t);
float Math_DecayTowards(float target, float current, float rate, float dt);
float Math_ApproachTowards(float target, float current, float rate, float dt);
float Math_DecayAngleTowards(float target, float current, float rate, float dt);
float Math_BlendAngleTowards(float target, float current, float rate, float dt);
