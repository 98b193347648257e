// The maths library.  Axes: x forward, y left, z up (right-handed).  Angles are
// Euler angles in degrees: index 0 pitch (positive tilts forward down), 1 yaw
// (about z from +x towards +y), 2 roll (positive tilts the right vector down).
// An axis matrix holds the rows forward, left, up.  Every result is a 32-bit
// float; degrees become radians with pi/180 in double precision and are then
// handed to the single-precision sine and cosine.
#pragma once

#include "universal/base.h"

typedef float Vec2[2];
typedef float Vec3[3];
typedef float Vec4[4];
// (x, y, z, w): the scalar part last.
typedef float Quat[4];
typedef float Mat33[3][3];
// Rows 0..2 a rotation, row 3 a translation: p maps to p*R + t (row vector).
typedef float Mat43[4][3];
// Each row three rotation elements and a translation: p maps to R*p + t.
typedef float Mat34[3][4];
// Used with row vectors (translation in row 3).
typedef float Mat44[4][4];

// An origin with an axis matrix: local (x, y, z) lies at
// origin + x*axis[0] + y*axis[1] + z*axis[2].
struct Orientation
{
    Vec3 origin;
    Mat33 axis;
};
static_assert(sizeof(Orientation) == 48);

// A plane is 4 floats: unit normal and distance (points p with n.p = d).
// Three planes referred to at once.
struct ThreePlanes
{
    const float *planes[3];
};

// A rotation and translation whose matrix uses scale in place of the factor
// 2 / |q|^2 (the producer stores that factor).
struct QuatTransform
{
    Quat quat;
    Vec3 translation;
    float scale;
};
static_assert(sizeof(QuatTransform) == 32);

constexpr float MATH_PI = 3.14159265358979323846f;
constexpr double MATH_DEG2RAD = 3.14159265358979323846 / 180.0;
constexpr double MATH_RAD2DEG = 180.0 / 3.14159265358979323846;
// A cleared box: mins all +BOX_CLEAR_VALUE, maxs all -BOX_CLEAR_VALUE.
constexpr float MATH_BOX_CLEAR_VALUE = 131072.0f;
constexpr int MATH_DIRECTION_COUNT = 162;
constexpr uint32_t MATH_RANDOM_START_STATE = 0x89ABCDEFu;

// The most one hit counts, in damage or health: a health of that size minus
// (or plus) such a hit stays inside int.
constexpr int MATH_DAMAGE_MAX = 1 << 30;

// A damage (or health) worked out in floating point, as the int the damage
// code counts in: truncated toward zero and held to -MATH_DAMAGE_MAX ..
// MATH_DAMAGE_MAX; not-a-number counts 0.  Every product of a damage and a
// factor that comes from a file, a script or the console goes through it.
inline int Math_DamageToInt(double damage)
{
    if (!(damage == damage))
        return 0;
    if (damage >= MATH_DAMAGE_MAX)
        return MATH_DAMAGE_MAX;
    if (damage <= -MATH_DAMAGE_MAX)
        return -MATH_DAMAGE_MAX;
    return static_cast<int>(damage);
}

inline float Math_DotVec3(const float a[3], const float b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

inline float Math_DotVec2(const float a[2], const float b[2]) { return a[0] * b[0] + a[1] * b[1]; }

inline float Math_LengthSquaredVec3(const float v[3]) { return Math_DotVec3(v, v); }

inline void Math_CrossVec3(const float a[3], const float b[3], float out[3])
{
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

inline void Math_CopyVec3(const float in[3], float out[3])
{
    out[0] = in[0];
    out[1] = in[1];
    out[2] = in[2];
}

inline void Math_SubtractVec3(const float a[3], const float b[3], float out[3])
{
    out[0] = a[0] - b[0];
    out[1] = a[1] - b[1];
    out[2] = a[2] - b[2];
}

inline void Math_AddVec3(const float a[3], const float b[3], float out[3])
{
    out[0] = a[0] + b[0];
    out[1] = a[1] + b[1];
    out[2] = a[2] + b[2];
}

inline void Math_ScaleVec3(const float v[3], float scale, float out[3])
{
    out[0] = v[0] * scale;
    out[1] = v[1] * scale;
    out[2] = v[2] * scale;
}

// out = start + dir * scale
inline void Math_MultiplyAddVec3(const float start[3], float scale, const float dir[3], float out[3])
{
    out[0] = start[0] + dir[0] * scale;
    out[1] = start[1] + dir[1] * scale;
    out[2] = start[2] + dir[2] * scale;
}

float Math_LengthVec3(const float v[3]);
float Math_DistanceVec3(const float a[3], const float b[3]);
float Math_DistanceSquaredVec3(const float a[3], const float b[3]);

#include "universal/math_vector.h"
#include "universal/math_matrix.h"
#include "universal/math_bounds.h"
#include "universal/math_random.h"
