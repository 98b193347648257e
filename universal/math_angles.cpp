// Angles: conversions between Euler angles, direction vectors and axis
// matrices, and the angle arithmetic (wrapping, differences, smoothing).
#include "universal/com_math.h"

#include <cmath>

namespace
{

float DegreesToRadians(float degrees) { return static_cast<float>(degrees * MATH_DEG2RAD); }

// sinf and cosf of one angle.  A zero angle (the usual pitch and roll) needs
// no library call: its sine is the zero itself, sign kept, its cosine 1.
void SinCosOf(float radians, float *sine, float *cosine)
{
    if (radians == 0.0f)
    {
        *sine = radians;
        *cosine = 1.0f;
        return;
    }
    *sine = sinf(radians);
    *cosine = cosf(radians);
}

// atan2 in double precision, in degrees, rounded to float.
float Atan2Degrees(float y, float x)
{
    // The result lies between -180 and 180, and x may be zero because nothing is divided here.
    return static_cast<float>(atan2(static_cast<double>(y), static_cast<double>(x)) * MATH_RAD2DEG);
}

// The angle forms of the smoothing helpers move the target by whole turns to
// within half a turn of current first.  A difference of many turns is
// reduced with fmod before the loop so that huge (or infinite) inputs cannot
// keep the loop spinning.
float NearestTurnOfTarget(float target, float current)
{
    const float difference = target - current;
    // A target of 1090 with current 10 differs by 1080, three whole turns, and becomes 10. An
    // infinite difference turns into NaN, for which both loop conditions are false.
    if (fabsf(difference) > 720.0f)
        target = current + fmodf(difference, 360.0f);
    // Target 350 with current 10 becomes -10, so smoothing moves 20 degrees down instead of 340
    // up. A difference of exactly 180 either way is left alone.
    while (target - current > 180.0f)
        target -= 360.0f;
    while (target - current < -180.0f)
        target += 360.0f;
    return target;
}

}  // namespace

// The angles are pitch, yaw and roll in degrees, and each output may be null. Angles (0, 90, 0)
// give forward (0, 1, 0), right (1, 0, 0) and up (0, 0, 1).
void Math_AnglesToVectors(const float angles[3], float forward[3], float right[3], float up[3])
{
    float sy;
    float cy;
    SinCosOf(DegreesToRadians(angles[1]), &sy, &cy);
    float sp;
    float cp;
    SinCosOf(DegreesToRadians(angles[0]), &sp, &cp);
    if (forward)
    {
        forward[0] = cp * cy;
        forward[1] = cp * sy;
        // Positive pitch points down: pitch 90 gives a forward z of -1.
        forward[2] = -sp;
    }
    // Roll turns about the forward vector and cannot change it, so its sine and cosine are needed
    // only for the other two.
    if (!right && !up)
        return;
    float sr;
    float cr;
    SinCosOf(DegreesToRadians(angles[2]), &sr, &cr);
    if (right)
    {
        right[0] = -sr * sp * cy + cr * sy;
        right[1] = -sr * sp * sy - cr * cy;
        right[2] = -sr * cp;
    }
    if (up)
    {
        up[0] = cr * sp * cy + sr * sy;
        up[1] = cr * sp * sy - sr * cy;
        up[2] = cr * cp;
    }
}

// The rows are forward, left and up. The middle one is the negated right vector, so that zero
// angles give the identity matrix.
void Math_AnglesToAxisMatrix(const float angles[3], float axis[3][3])
{
    float right[3];
    Math_AnglesToVectors(angles, axis[0], right, axis[2]);
    axis[1][0] = -right[0];
    axis[1][1] = -right[1];
    axis[1][2] = -right[2];
}

void Math_YawToVectors(float yaw, float forward[3], float right[3])
{
    // The pair function writes two components only, so z is filled in here. Either output may be
    // null.
    Math_YawToVec2Pair(yaw, forward, right);
    if (forward)
        forward[2] = 0.0f;
    if (right)
        right[2] = 0.0f;
}

void Math_YawToVec2Pair(float yaw, float forward[2], float right[2])
{
    const float radians = DegreesToRadians(yaw);
    const float s = sinf(radians);
    const float c = cosf(radians);
    if (forward)
    {
        forward[0] = c;
        forward[1] = s;
    }
    if (right)
    {
        // Right is forward turned a quarter turn clockwise: yaw 0 gives forward (1, 0) and right
        // (0, -1).
        right[0] = s;
        right[1] = -c;
    }
}

void Math_YawSinCos(float yaw, float *sinOut, float *cosOut)
{
    // One turn is added so that negative quarter turns meet the exact cases below: -90 becomes 270
    // and -360 becomes 0.
    if (yaw < 0.0f)
        yaw += 360.0f;
    // Quarter turns get exact results, because their radians are rounded and the library would
    // return a tiny remainder instead of 0.
    if (yaw == 0.0f)
    {
        *sinOut = 0.0f;
        *cosOut = 1.0f;
    }
    else if (yaw == 90.0f)
    {
        *sinOut = 1.0f;
        *cosOut = 0.0f;
    }
    else if (yaw == 180.0f)
    {
        *sinOut = 0.0f;
        *cosOut = -1.0f;
    }
    else if (yaw == 270.0f)
    {
        *sinOut = -1.0f;
        *cosOut = 0.0f;
    }
    else
    {
        const float radians = DegreesToRadians(yaw);
        *sinOut = sinf(radians);
        *cosOut = cosf(radians);
    }
}

// Pitch and yaw come out from 0 up to 360, roll as 0. The vector need not have unit length: (1, 0,
// 1) gives a pitch of -45, stored as 315.
void Math_DirectionToAngles(const float v[3], float angles[3])
{
    float yaw;
    float pitch;
    // A vertical vector has no yaw, so 0 is chosen. The zero vector also lands here and gets pitch
    // 90.
    if (v[0] == 0.0f && v[1] == 0.0f)
    {
        yaw = 0.0f;
        pitch = v[2] > 0.0f ? 270.0f : 90.0f;
    }
    else
    {
        yaw = Atan2Degrees(v[1], v[0]);
        if (yaw < 0.0f)
            yaw += 360.0f;
        const float horizontal = sqrtf(v[0] * v[0] + v[1] * v[1]);
        // 0 - x rather than -x: a level direction has the pitch 0, not -0.
        pitch = 0.0f - Atan2Degrees(v[2], horizontal);
        if (pitch < 0.0f)
            pitch += 360.0f;
    }
    angles[0] = pitch;
    angles[1] = yaw;
    angles[2] = 0.0f;
}

// Like Math_DirectionToAngles without the shift by a full turn: (1, 0, 1) gives pitch -45, and yaw
// stays between -180 and 180.
void Math_DirectionToAnglesSigned(const float v[3], float angles[3])
{
    float yaw;
    float pitch;
    if (v[0] == 0.0f && v[1] == 0.0f)
    {
        yaw = 0.0f;
        pitch = v[2] > 0.0f ? -90.0f : 90.0f;
    }
    else
    {
        yaw = Atan2Degrees(v[1], v[0]);
        const float horizontal = sqrtf(v[0] * v[0] + v[1] * v[1]);
        pitch = -Atan2Degrees(v[2], horizontal);
    }
    angles[0] = pitch;
    angles[1] = yaw;
    angles[2] = 0.0f;
}

float Math_PitchOfVector(const float v[3])
{
    float angles[3];
    Math_DirectionToAngles(v, angles);
    return angles[0];
}

float Math_PitchOfVectorSigned(const float v[3])
{
    float angles[3];
    Math_DirectionToAnglesSigned(v, angles);
    return angles[0];
}

float Math_YawOfVec2(const float v[2])
{
    // The zero vector has no direction; its yaw is defined as 0.
    if (v[0] == 0.0f && v[1] == 0.0f)
        return 0.0f;
    float yaw = Atan2Degrees(v[1], v[0]);
    if (yaw < 0.0f)
        yaw += 360.0f;
    return yaw;
}

float Math_YawOfVec2Signed(const float v[2])
{
    if (v[0] == 0.0f && v[1] == 0.0f)
        return 0.0f;
    return Atan2Degrees(v[1], v[0]);
}

namespace
{

// Roll of an axis whose forward row has the given pitch and yaw: the left row
// is turned back by -yaw about z and by -pitch about y, and the roll is read
// from where it then points.
float RollFromLeftRow(const float left[3], float pitch, float yaw)
{
    const float yawRadians = DegreesToRadians(yaw);
    const float sy = sinf(yawRadians);
    const float cy = cosf(yawRadians);
    // Turns the row back by the yaw. For a proper axis y1 is then the cosine of the roll.
    const float x1 = left[0] * cy + left[1] * sy;
    const float y1 = -left[0] * sy + left[1] * cy;
    const float pitchRadians = DegreesToRadians(pitch);
    const float sp = sinf(pitchRadians);
    const float cp = cosf(pitchRadians);
    // Turning back the pitch as well brings x to 0 and leaves the sine of the roll in z.
    const float turned[3] = {x1 * cp - left[2] * sp, y1, x1 * sp + left[2] * cp};
    const float p = Math_PitchOfVectorSigned(turned);
    // The pitch p covers only -90 to 90, so the sign of y1 picks the half. Rolls of 30 and 150
    // both give p = -30: y1 is positive for the first, giving 30, and negative for the second,
    // giving -30 + 180 = 150.
    if (y1 >= 0.0f)
        return -p;
    if (p < 0.0f)
        return p + 180.0f;
    return p - 180.0f;
}

}  // namespace

namespace
{
// Pitch and yaw of the forward row by toAngles, the roll from the left row.
void AnglesFromAxisRows(const float axis[3][3], float angles[3], void (*toAngles)(const float *, float *))
{
    float forwardAngles[3];
    // The function passed in decides only the range of pitch and yaw. The roll is signed either
    // way, since a full turn more or less does not alter the sines and cosines it is computed
    // from.
    toAngles(axis[0], forwardAngles);
    angles[0] = forwardAngles[0];
    angles[1] = forwardAngles[1];
    angles[2] = RollFromLeftRow(axis[1], forwardAngles[0], forwardAngles[1]);
}
}  // namespace

void Math_AnglesFromAxis(const float axis[3][3], float angles[3])
{
    AnglesFromAxisRows(axis, angles, Math_DirectionToAngles);
}

void Math_AnglesFromMatrix44(const float m[4][4], float angles[3])
{
    // The third row may stay zero because the conversion reads only the forward and left rows.
    const float axis[3][3] = {{m[0][0], m[0][1], m[0][2]}, {m[1][0], m[1][1], m[1][2]}, {0.0f, 0.0f, 0.0f}};
    Math_AnglesFromAxis(axis, angles);
}

void Math_AnglesFromAxisSigned(const float axis[3][3], float angles[3])
{
    AnglesFromAxisRows(axis, angles, Math_DirectionToAnglesSigned);
}

// The angles are read before out is written, so both may be the same array. The roll of the result
// is 0.
void Math_AnglesAlongPlane(const float angles[3], const float normal[3], float out[3])
{
    float forward[3];
    Math_AnglesToVectors(angles, forward, nullptr, nullptr);
    float along[3];
    Math_RemoveNormalComponent(forward, normal, along);
    Math_DirectionToAngles(along, out);
}

float Math_SlopePitchAlongYaw(float yaw, const float normal[3])
{
    // A vertical plane would divide by zero; 270 is straight up in the unsigned form.
    if (normal[2] == 0.0f)
        return 270.0f;
    const float radians = DegreesToRadians(yaw);
    // Only the ratio to normal[2] matters, so the normal's length cancels out. Yaw 0 on a surface
    // rising towards +x, normal (-0.6, 0, 0.8), gives atan(-0.75), about -36.9: negative is
    // uphill.
    const float along = cosf(radians) * normal[0] + sinf(radians) * normal[1];
    return static_cast<float>(atan(static_cast<double>(along / normal[2])) * MATH_RAD2DEG);
}

float Math_HalfAngleToDegrees(const float halfSinCos[2])
{
    const float s = halfSinCos[0];
    const float c = halfSinCos[1];
    // Dividing by the squared length lets the pair have any scale, but the two must not both be
    // zero. The double-angle formulas then give sine and cosine of the full angle: (0.5, 0.866)
    // yields 60.
    const float lengthSq = s * s + c * c;
    const float y = 2.0f * s * c / lengthSq;
    const float x = 1.0f - 2.0f * s * s / lengthSq;
    return Atan2Degrees(y, x);
}

void Math_WrappedAnglesDifference(const float a[3], const float b[3], float out[3])
{
    for (int k = 0; k < 3; ++k)
        out[k] = Math_WrappedAngleDifference(a[k], b[k]);
}

// The sum is not wrapped: from 350 with a difference of 20 and t 0.5, the result is 360.
float Math_LerpAngle(float from, float to, float t) { return from + t * Math_WrappedAngleDifference(to, from); }

// The step is a share of the remaining distance, so movement slows near the target: from 0 towards
// 100 with rate 5 and dt 0.1 it reaches 50, then 75.
float Math_DecayTowards(float target, float current, float rate, float dt)
{
    const float difference = target - current;
    // Without this snap the value would keep creeping closer in ever smaller steps.
    if (fabsf(difference) <= 0.001f)
        return target;
    const float step = difference * rate * dt;
    // Happens when rate * dt exceeds 1; stopping at the target prevents an overshoot.
    if (fabsf(step) > fabsf(difference))
        return target;
    return current + step;
}

// Moves at constant speed, whatever the distance: from 0 towards 10 with rate 20 and dt 0.1 each
// call adds 2, and the last step is cut to land on the target.
float Math_ApproachTowards(float target, float current, float rate, float dt)
{
    const float difference = target - current;
    if (fabsf(difference) <= 0.001f)
        return target;
    const float step = (difference > 0.0f ? rate : -rate) * dt;
    if (fabsf(step) > fabsf(difference))
        return target;
    return current + step;
}

float Math_DecayAngleTowards(float target, float current, float rate, float dt)
{
    // Must come before the smoothing, which treats its inputs as plain numbers and would go the
    // long way round.
    target = NearestTurnOfTarget(target, current);
    return Math_WrapAngle180(Math_DecayTowards(target, current, rate, dt));
}

// The constant-speed counterpart: current 10, target 350, rate 90 and dt 0.1 move the target to
// -10 and step 9 degrees down to 1.
float Math_BlendAngleTowards(float target, float current, float rate, float dt)
{
    target = NearestTurnOfTarget(target, current);
    return Math_WrapAngle180(Math_ApproachTowards(target, current, rate, dt));
}
