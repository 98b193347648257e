// Random numbers, points from uniform numbers, scalar helpers and the
// direction-byte table.
#include "universal/com_math.h"

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <emmintrin.h>

// --- Random numbers ----------------------------------------------------------

namespace
{

// The seeded generator's state; a level reseeds it to replay its sequence.
uint32_t mathSeededState = MATH_RANDOM_START_STATE;

// Fits a rand() that yields 31 bits; a smaller RAND_MAX would fill only the low end of the unit
// range.
constexpr float RAND_SCALE = 4.656612873077392578125e-10f;  // 2^-31
// The largest float below 1.
constexpr float BELOW_ONE = 0.99999994f;

// Unsigned arithmetic wraps modulo 2^32, which the generator relies on. The low bits of such a
// sequence repeat after short periods, so the callers shift 17 bits away and use the top 15.
uint32_t AdvanceSeededState()
{
    mathSeededState = mathSeededState * 214013u + 2531011u;
    return mathSeededState;
}

}  // namespace

float Math_RandomUnit()
{
    // The largest values of rand() round up to 1.0 in single precision; they
    // are kept below 1 so that the range stays [0, 1).
    const float value = static_cast<float>(rand()) * RAND_SCALE;
    return value < 1.0f ? value : BELOW_ONE;
}

// Since the unit value stays below 1, the result lies in [-1, 1).
float Math_RandomSigned() { return Math_RandomUnit() * 2.0f - 1.0f; }

// Polar method: a point picked evenly inside the unit circle becomes two independent normal values
// with mean 0 and deviation 1. It draws from rand(), so Math_SetRandomSeed has no effect on it.
void Math_GaussianRandomPair(float *out1, float *out2)
{
    float x;
    float y;
    float s;
    do
    {
        x = Math_RandomSigned();
        y = Math_RandomSigned();
        // Points outside the circle are drawn again to keep the direction even, and s = 0 is
        // refused because the logarithm and the division below need a positive s. For x = y = 0.5,
        // s is 0.5, f about 1.665 and both outputs about 0.833.
        s = x * x + y * y;
    } while (s > 1.0f || s == 0.0f);
    const float f = sqrtf(static_cast<float>(-2.0 * log(static_cast<double>(s)) / s));
    *out1 = x * f;
    *out2 = y * f;
}

void Math_SetRandomSeed(uint32_t seed) { mathSeededState = seed; }

// Passing this value back to Math_SetRandomSeed later replays the seeded sequence from this point.
uint32_t Math_RandomSeedState() { return mathSeededState; }

float Math_SeededRandomRange(float min, float max)
{
    // r is 0 to 32767, so before rounding the result reaches min but stays short of max. With min
    // 0, max 10 and r = 16384 the result is 5.
    const uint32_t r = AdvanceSeededState() >> 17;
    return min + static_cast<float>(r) * (max - min) * (1.0f / 32768.0f);
}

int32_t Math_SeededRandomInt(int32_t min, int32_t max)
{
    const uint32_t r = AdvanceSeededState() >> 17;
    // Both the span and its product with r are 64-bit, because max - min can exceed the int32_t
    // range. For min < max, max itself is not returned: 0 to 10 with r = 32767 gives 327670 >> 15
    // = 9. A span above 32768 leaves gaps, as r has only 32768 values.
    const int64_t span = static_cast<int64_t>(max) - static_cast<int64_t>(min);
    return static_cast<int32_t>(static_cast<int64_t>(min) + ((span * static_cast<int64_t>(r)) >> 15));
}

int32_t Math_NextRandomLCG(uint32_t *state)
{
    *state = *state * 1103515245u + 12345u;
    // Signed division truncates toward zero, so this is not the same as a shift for states with
    // the top bit set. State 0xFFFFFFFF is -1 and yields 0, where a 16-bit shift would yield
    // 32767; swapping one for the other changes the sequence.
    return (static_cast<int32_t>(*state) / 65536) & 0x7FFF;
}

// The seed is a by-value copy used as one-step state, so equal seeds give equal results. Seed 1
// draws 16838 and returns about 0.514; the range is [0, 1).
float Math_RandomFromSeed(uint32_t seed) { return static_cast<float>(Math_NextRandomLCG(&seed)) * (1.0f / 32768.0f); }

// --- Points from uniform numbers -----------------------------------------------

void Math_SphereCapPoint(float z, float u, float out[3])
{
    // z must lie in [-1, 1], or the root is NaN. u is the fraction of a full turn about the z
    // axis.
    const float s = sqrtf(1.0f - z * z);
    const float phi = 2.0f * MATH_PI * u;
    out[0] = s * cosf(phi);
    out[1] = s * sinf(phi);
    out[2] = z;
}

// Equal slices of z cover equal areas of a sphere, so a uniform a in [0, 1] spreads points evenly
// with no crowding at the poles.
void Math_UniformSpherePoint(float a, float u, float out[3]) { Math_SphereCapPoint(2.0f * a - 1.0f, u, out); }

void Math_UniformDiscPoint(float a, float u, float out[2])
{
    // The area inside radius r grows with r squared, hence the root: a = 0.25 gives r = 0.5, which
    // encloses a quarter of the disc.
    const float r = sqrtf(a);
    const float phi = 2.0f * MATH_PI * u;
    out[0] = r * cosf(phi);
    out[1] = r * sinf(phi);
}

namespace
{

// The kind also fixes how much is written per point: three floats for Sphere and Hemisphere, two
// for Disc.
enum class PointSetKind
{
    Sphere,
    Hemisphere,
    Disc,
};

// Points on a spiral turned by the golden angle (-137.5 degrees) after each
// point, their rings spaced evenly in t.
void WritePointSet(PointSetKind kind, int count, float *out, int stride)
{
    if (count <= 0)
        return;
    const float b = 1.0f / static_cast<float>(count);
    float c = 1.0f;
    float s = 0.0f;
    if (kind == PointSetKind::Disc)
    {
        // Cosine and sine of 19 degrees, the direction of the first disc point; the other kinds
        // start on the x axis.
        c = 0.94551855f;
        s = 0.32556814f;
    }
    // Starting half a step in puts each point at the middle of its band, clear of the ends. Four
    // points have t = 0.125, 0.375, 0.625 and 0.875, which on the sphere become z = -0.75, -0.25,
    // 0.25 and 0.75.
    float t = b * 0.5f;
    unsigned char *bytes = reinterpret_cast<unsigned char *>(out);
    for (int k = 0; k < count; ++k)
    {
        // stride counts bytes, not floats, so points can sit inside larger records; it must keep
        // each one aligned for float. The widening cast keeps the product from overflowing int.
        float *point = reinterpret_cast<float *>(bytes + static_cast<ptrdiff_t>(k) * stride);
        if (kind == PointSetKind::Disc)
        {
            const float rho = sqrtf(t);
            point[0] = rho * c;
            point[1] = rho * s;
        }
        else
        {
            // t runs over 0 to 1, so the sphere stretches it to -1 to 1 and the hemisphere uses it
            // directly as a height above the z = 0 plane.
            const float z = kind == PointSetKind::Sphere ? 2.0f * t - 1.0f : t;
            const float rho = sqrtf(1.0f - z * z);
            point[0] = rho * c;
            point[1] = rho * s;
            point[2] = z;
        }
        // Turns (c, s) by a fixed angle without calling sin or cos per point. Both new values need
        // the old pair, so neither may be stored back before the other is computed.
        const float nc = -0.7373689f * c + 0.6754903f * s;
        const float ns = -0.6754903f * c - 0.7373689f * s;
        c = nc;
        s = ns;
        t += b;
    }
}

}  // namespace

void Math_SpherePointSet(int count, float *out, int stride) { WritePointSet(PointSetKind::Sphere, count, out, stride); }

void Math_HemispherePointSet(int count, float *out, int stride)
{
    WritePointSet(PointSetKind::Hemisphere, count, out, stride);
}

void Math_DiscPointSet(int count, float *out, int stride) { WritePointSet(PointSetKind::Disc, count, out, stride); }

// --- Scalars -------------------------------------------------------------------

int Math_ClampToInt8(int v) { return v < -128 ? -128 : (v > 127 ? 127 : v); }

int Math_ClampToInt16(int v) { return v < -32768 ? -32768 : (v > 32767 ? 32767 : v); }

int32_t Math_TruncateToInt(float x)
{
    // 2^31 is exact as a float; every float below it truncates into range.
    constexpr float LIMIT = 2147483648.0f;
    // Only NaN differs from itself. It would fail both limit tests too and reach the cast, which
    // is undefined for NaN and for values out of range.
    if (x != x)
        return 0;
    if (x >= LIMIT)
        return INT32_MAX;
    if (x <= -LIMIT)
        return INT32_MIN;
    return static_cast<int32_t>(x);
}

int Math_Log2Floor(int v)
{
    // Zero and negative values also give 0. The test is needed for the loop to end, since shifting
    // a negative number right settles at -1 and not at 0.
    if (v <= 1)
        return 0;
    int halvings = 0;
    while (v != 0)
    {
        v >>= 1;
        ++halvings;
    }
    // The last halving turns 1 into 0 and is not part of the logarithm: 10 goes 5, 2, 1, 0 in four
    // halvings, giving 3.
    return halvings - 1;
}

// Halves go up, not away from zero: 2.5 becomes 3 and -2.5 becomes -2. The whole number is
// returned as a float.
float Math_RoundToInt(float x) { return floorf(x + 0.5f); }

// Expects points in ascending x, each an (x, y) pair. The -1 for too few points, or for x past the
// last one, looks the same as a curve value of -1.
float Math_EvalPiecewiseLinear(int count, const float (*points)[2], float x)
{
    if (count < 2)
        return -1.0f;
    int i = 1;
    // Written as a negated comparison so that a NaN x passes every point and ends at the -1
    // return. The search starts at point 1, so an x below the first point extends the first
    // segment backwards: (0, 0), (10, 100) at x = -1 gives -10.
    while (i < count && !(x <= points[i][0]))
        ++i;
    if (i == count)
        return -1.0f;
    const float *a = points[i - 1];
    const float *b = points[i];
    return a[1] + (x - a[0]) / (b[0] - a[0]) * (b[1] - a[1]);
}

float Math_EaseSigned(float x) { return x * (2.0f - fabsf(x)); }

// Starts slowly and steepens toward 1: 0.75 gives 0.5. x must not exceed 1, or the root is NaN.
float Math_EaseSqrt(float x) { return 1.0f - sqrtf(1.0f - x); }

float Math_SinSquaredDegrees(float degrees)
{
    const double s = sin(degrees * MATH_DEG2RAD);
    return static_cast<float>(s * s);
}

float Math_SafeArcCos(float x)
{
    const float result = acosf(x);
    // The float nearest to pi is slightly above pi, so acosf(-1) can exceed the true value;
    // comparing in double detects that. The input is not limited: outside [-1, 1] acosf yields
    // NaN, which fails this test and is returned.
    if (static_cast<double>(result) > 3.14159265358979323846)
        return MATH_PI;
    return result;
}

// Rounds the bit pattern of f to a multiple of 2^bits when it is within tolerance steps of one,
// and otherwise returns f unchanged. Tolerance thus counts neighbouring floats and scales with the
// size of f. bits must be 0 to 31 for the shift.
float Math_SnapFloatBits(float f, int tolerance, int bits)
{
    uint32_t pattern;
    memcpy(&pattern, &f, sizeof(pattern));
    const uint32_t unit = 1u << bits;
    const uint32_t low = pattern & (unit - 1u);
    // Down is tried before up. With tolerance 4 and bits 12, 0x3F800003 drops to 0x3F800000, which
    // is 1.0. 0x3F7FFFFE is 2 short of the next multiple and rises to the same value, the carry
    // moving correctly into the exponent.
    if (static_cast<int64_t>(low) <= tolerance)
        pattern -= low;
    else if (static_cast<int64_t>(unit - low) <= tolerance)
        pattern += unit - low;
    else
        return f;
    float snapped;
    memcpy(&snapped, &pattern, sizeof(snapped));
    return snapped;
}

float Math_SnapValueToGrid(float f, float divisions, float tolerance)
{
    // Removes small rounding noise first. The cleaned value is also what comes back when the grid
    // point is too far away.
    f = Math_SnapFloatBits(f, 4, 12);
    // divisions is the number of grid steps per unit and must not be zero; f * divisions has to
    // fit an int32_t. For f = 1.26, 4 divisions and tolerance 0.02, steps is 5 and the result
    // 1.25, while 1.3 is 0.05 away and stays.
    const int32_t steps = static_cast<int32_t>(floorf(f * divisions + 0.5f));
    const float q = static_cast<float>(steps) / divisions;
    return fabsf(q - f) <= tolerance ? q : f;
}

// --- Direction bytes -------------------------------------------------------------

// The vertices of an icosahedron whose faces are each divided into 16 (every
// lattice point i/4, j/4, k/4 of a face pushed out to the unit sphere), in the
// order of the MD2 vertex-normal table that clients decode with.
constexpr float mathDirectionTable[MATH_DIRECTION_COUNT][3] = {
    {-0.525731f, 0.000000f, 0.850651f},   {-0.442863f, 0.238856f, 0.864188f},   {-0.295242f, 0.000000f, 0.955423f},
    {-0.309017f, 0.500000f, 0.809017f},   {-0.162460f, 0.262866f, 0.951056f},   {0.000000f, 0.000000f, 1.000000f},
    {0.000000f, 0.850651f, 0.525731f},    {-0.147621f, 0.716567f, 0.681718f},   {0.147621f, 0.716567f, 0.681718f},
    {0.000000f, 0.525731f, 0.850651f},    {0.309017f, 0.500000f, 0.809017f},    {0.525731f, 0.000000f, 0.850651f},
    {0.295242f, 0.000000f, 0.955423f},    {0.442863f, 0.238856f, 0.864188f},    {0.162460f, 0.262866f, 0.951056f},
    {-0.681718f, 0.147621f, 0.716567f},   {-0.809017f, 0.309017f, 0.500000f},   {-0.587785f, 0.425325f, 0.688191f},
    {-0.850651f, 0.525731f, 0.000000f},   {-0.864188f, 0.442863f, 0.238856f},   {-0.716567f, 0.681718f, 0.147621f},
    {-0.688191f, 0.587785f, 0.425325f},   {-0.500000f, 0.809017f, 0.309017f},   {-0.238856f, 0.864188f, 0.442863f},
    {-0.425325f, 0.688191f, 0.587785f},   {-0.716567f, 0.681718f, -0.147621f},  {-0.500000f, 0.809017f, -0.309017f},
    {-0.525731f, 0.850651f, 0.000000f},   {0.000000f, 0.850651f, -0.525731f},   {-0.238856f, 0.864188f, -0.442863f},
    {0.000000f, 0.955423f, -0.295242f},   {-0.262866f, 0.951056f, -0.162460f},  {0.000000f, 1.000000f, 0.000000f},
    {0.000000f, 0.955423f, 0.295242f},    {-0.262866f, 0.951056f, 0.162460f},   {0.238856f, 0.864188f, 0.442863f},
    {0.262866f, 0.951056f, 0.162460f},    {0.500000f, 0.809017f, 0.309017f},    {0.238856f, 0.864188f, -0.442863f},
    {0.262866f, 0.951056f, -0.162460f},   {0.500000f, 0.809017f, -0.309017f},   {0.850651f, 0.525731f, 0.000000f},
    {0.716567f, 0.681718f, 0.147621f},    {0.716567f, 0.681718f, -0.147621f},   {0.525731f, 0.850651f, 0.000000f},
    {0.425325f, 0.688191f, 0.587785f},    {0.864188f, 0.442863f, 0.238856f},    {0.688191f, 0.587785f, 0.425325f},
    {0.809017f, 0.309017f, 0.500000f},    {0.681718f, 0.147621f, 0.716567f},    {0.587785f, 0.425325f, 0.688191f},
    {0.955423f, 0.295242f, 0.000000f},    {1.000000f, 0.000000f, 0.000000f},    {0.951056f, 0.162460f, 0.262866f},
    {0.850651f, -0.525731f, 0.000000f},   {0.955423f, -0.295242f, 0.000000f},   {0.864188f, -0.442863f, 0.238856f},
    {0.951056f, -0.162460f, 0.262866f},   {0.809017f, -0.309017f, 0.500000f},   {0.681718f, -0.147621f, 0.716567f},
    {0.850651f, 0.000000f, 0.525731f},    {0.864188f, 0.442863f, -0.238856f},   {0.809017f, 0.309017f, -0.500000f},
    {0.951056f, 0.162460f, -0.262866f},   {0.525731f, 0.000000f, -0.850651f},   {0.681718f, 0.147621f, -0.716567f},
    {0.681718f, -0.147621f, -0.716567f},  {0.850651f, 0.000000f, -0.525731f},   {0.809017f, -0.309017f, -0.500000f},
    {0.864188f, -0.442863f, -0.238856f},  {0.951056f, -0.162460f, -0.262866f},  {0.147621f, 0.716567f, -0.681718f},
    {0.309017f, 0.500000f, -0.809017f},   {0.425325f, 0.688191f, -0.587785f},   {0.442863f, 0.238856f, -0.864188f},
    {0.587785f, 0.425325f, -0.688191f},   {0.688191f, 0.587785f, -0.425325f},   {-0.147621f, 0.716567f, -0.681718f},
    {-0.309017f, 0.500000f, -0.809017f},  {0.000000f, 0.525731f, -0.850651f},   {-0.525731f, 0.000000f, -0.850651f},
    {-0.442863f, 0.238856f, -0.864188f},  {-0.295242f, 0.000000f, -0.955423f},  {-0.162460f, 0.262866f, -0.951056f},
    {0.000000f, 0.000000f, -1.000000f},   {0.295242f, 0.000000f, -0.955423f},   {0.162460f, 0.262866f, -0.951056f},
    {-0.442863f, -0.238856f, -0.864188f}, {-0.309017f, -0.500000f, -0.809017f}, {-0.162460f, -0.262866f, -0.951056f},
    {0.000000f, -0.850651f, -0.525731f},  {-0.147621f, -0.716567f, -0.681718f}, {0.147621f, -0.716567f, -0.681718f},
    {0.000000f, -0.525731f, -0.850651f},  {0.309017f, -0.500000f, -0.809017f},  {0.442863f, -0.238856f, -0.864188f},
    {0.162460f, -0.262866f, -0.951056f},  {0.238856f, -0.864188f, -0.442863f},  {0.500000f, -0.809017f, -0.309017f},
    {0.425325f, -0.688191f, -0.587785f},  {0.716567f, -0.681718f, -0.147621f},  {0.688191f, -0.587785f, -0.425325f},
    {0.587785f, -0.425325f, -0.688191f},  {0.000000f, -0.955423f, -0.295242f},  {0.000000f, -1.000000f, 0.000000f},
    {0.262866f, -0.951056f, -0.162460f},  {0.000000f, -0.850651f, 0.525731f},   {0.000000f, -0.955423f, 0.295242f},
    {0.238856f, -0.864188f, 0.442863f},   {0.262866f, -0.951056f, 0.162460f},   {0.500000f, -0.809017f, 0.309017f},
    {0.716567f, -0.681718f, 0.147621f},   {0.525731f, -0.850651f, 0.000000f},   {-0.238856f, -0.864188f, -0.442863f},
    {-0.500000f, -0.809017f, -0.309017f}, {-0.262866f, -0.951056f, -0.162460f}, {-0.850651f, -0.525731f, 0.000000f},
    {-0.716567f, -0.681718f, -0.147621f}, {-0.716567f, -0.681718f, 0.147621f},  {-0.525731f, -0.850651f, 0.000000f},
    {-0.500000f, -0.809017f, 0.309017f},  {-0.238856f, -0.864188f, 0.442863f},  {-0.262866f, -0.951056f, 0.162460f},
    {-0.864188f, -0.442863f, 0.238856f},  {-0.809017f, -0.309017f, 0.500000f},  {-0.688191f, -0.587785f, 0.425325f},
    {-0.681718f, -0.147621f, 0.716567f},  {-0.442863f, -0.238856f, 0.864188f},  {-0.587785f, -0.425325f, 0.688191f},
    {-0.309017f, -0.500000f, 0.809017f},  {-0.147621f, -0.716567f, 0.681718f},  {-0.425325f, -0.688191f, 0.587785f},
    {-0.162460f, -0.262866f, 0.951056f},  {0.442863f, -0.238856f, 0.864188f},   {0.162460f, -0.262866f, 0.951056f},
    {0.309017f, -0.500000f, 0.809017f},   {0.147621f, -0.716567f, 0.681718f},   {0.000000f, -0.525731f, 0.850651f},
    {0.425325f, -0.688191f, 0.587785f},   {0.587785f, -0.425325f, 0.688191f},   {0.688191f, -0.587785f, 0.425325f},
    {-0.955423f, 0.295242f, 0.000000f},   {-0.951056f, 0.162460f, 0.262866f},   {-1.000000f, 0.000000f, 0.000000f},
    {-0.850651f, 0.000000f, 0.525731f},   {-0.955423f, -0.295242f, 0.000000f},  {-0.951056f, -0.162460f, 0.262866f},
    {-0.864188f, 0.442863f, -0.238856f},  {-0.951056f, 0.162460f, -0.262866f},  {-0.809017f, 0.309017f, -0.500000f},
    {-0.864188f, -0.442863f, -0.238856f}, {-0.951056f, -0.162460f, -0.262866f}, {-0.809017f, -0.309017f, -0.500000f},
    {-0.681718f, 0.147621f, -0.716567f},  {-0.681718f, -0.147621f, -0.716567f}, {-0.850651f, 0.000000f, -0.525731f},
    {-0.688191f, 0.587785f, -0.425325f},  {-0.587785f, 0.425325f, -0.688191f},  {-0.425325f, 0.688191f, -0.587785f},
    {-0.425325f, -0.688191f, -0.587785f}, {-0.587785f, -0.425325f, -0.688191f}, {-0.688191f, -0.587785f, -0.425325f},
};

namespace
{

// The table split into one array per axis, four directions to a group, so
// that four dot products are taken at once. The padding rows are zero: their
// product is 0, -0 or NaN and never beats the starting best of 0.
constexpr int DIRECTION_GROUPS = (MATH_DIRECTION_COUNT + 3) / 4;

// The 16-byte alignment is required by the aligned loads in the search, which read four floats of
// one axis at a time.
struct DirectionAxes
{
    alignas(16) float x[DIRECTION_GROUPS * 4];
    alignas(16) float y[DIRECTION_GROUPS * 4];
    alignas(16) float z[DIRECTION_GROUPS * 4];
};

constexpr DirectionAxes MakeDirectionAxes()
{
    // The empty braces zero every slot, including the padding past the last direction that the
    // loop does not fill.
    DirectionAxes axes{};
    for (int i = 0; i < MATH_DIRECTION_COUNT; ++i)
    {
        axes.x[i] = mathDirectionTable[i][0];
        axes.y[i] = mathDirectionTable[i][1];
        axes.z[i] = mathDirectionTable[i][2];
    }
    return axes;
}

// Built at compile time, so lookups made during static initialisation already see a full table.
constexpr DirectionAxes directionAxes = MakeDirectionAxes();

}  // namespace

// The first index whose dot product with v is the largest one above 0. The
// products and sums are those of a row-by-row search, four rows at a time;
// the largest is taken with maxps, which keeps the running value when a
// product is NaN (as the strict comparison of the row-by-row search does),
// and the answer is then the first row whose product equals it.
int Math_DirectionToByteIndex(const float *v)
{
    // Index 0 is also a real direction, so a caller cannot tell a null, zero or NaN vector from a
    // match with row 0.
    if (!v)
        return 0;
    const __m128 vx = _mm_set1_ps(v[0]);
    const __m128 vy = _mm_set1_ps(v[1]);
    const __m128 vz = _mm_set1_ps(v[2]);
    // The products are kept for the second pass, which compares exact values; recomputing them
    // could round differently and miss the match.
    alignas(16) float dots[DIRECTION_GROUPS * 4];
    __m128 best = _mm_setzero_ps();
    // v need not have unit length: scaling it scales all products alike and leaves the winner the
    // same, barring overflow or underflow.
    for (int g = 0; g < DIRECTION_GROUPS * 4; g += 4)
    {
        const __m128 xy = _mm_add_ps(_mm_mul_ps(_mm_load_ps(directionAxes.x + g), vx),
                                     _mm_mul_ps(_mm_load_ps(directionAxes.y + g), vy));
        const __m128 d = _mm_add_ps(xy, _mm_mul_ps(_mm_load_ps(directionAxes.z + g), vz));
        _mm_store_ps(dots + g, d);
        best = _mm_max_ps(d, best);  // d when d > best, else best (also for NaN)
    }
    alignas(16) float lanes[4];
    _mm_store_ps(lanes, best);
    // best holds a separate maximum for each lane, so the four still have to be reduced to one.
    float top = lanes[0];
    for (int lane = 1; lane < 4; ++lane)
        top = lanes[lane] > top ? lanes[lane] : top;
    // Negated so that a NaN would also be caught. Past this point top is positive, so a padding
    // slot cannot match it.
    if (!(top > 0.0f))
        return 0;
    const __m128 wanted = _mm_set1_ps(top);
    for (int g = 0; g < DIRECTION_GROUPS * 4; g += 4)
    {
        // One bit is set per matching lane, lane 0 lowest, so counting trailing zeros finds the
        // earliest row: mask 0110 at g = 8 gives index 9.
        const int equal = _mm_movemask_ps(_mm_cmpeq_ps(_mm_load_ps(dots + g), wanted));
        if (equal)
            return g + __builtin_ctz(static_cast<unsigned>(equal));
    }
    return 0;  // not reached: top is one of the products
}

void Math_ByteIndexToDirection(int index, float out[3])
{
    // An index outside the table yields the zero vector, which no table row equals. Encoding that
    // vector again gives 0, which decodes to the first row, so a zero direction does not survive
    // the round trip.
    if (index < 0 || index >= MATH_DIRECTION_COUNT)
    {
        out[0] = 0.0f;
        out[1] = 0.0f;
        out[2] = 0.0f;
        return;
    }
    Math_CopyVec3(mathDirectionTable[index], out);
}
