// Random numbers, points from uniform numbers, scalar helpers and direction
// bytes.
#include "universal/com_math.h"

#include <gtest/gtest.h>

#include <array>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <set>
#include <tuple>
#include <vector>

namespace
{

// Absolute tolerance for results that pass through trigonometry or a square root, where a few
// roundings are expected.
constexpr float kTol = 1e-5f;

TEST(MathRandom, SeededGeneratorSequence)
{
    Math_SetRandomSeed(0);
    // One step from state 0 gives 2531011, and its top 15 bits are 2531011 >> 17 = 19. The range
    // is thus cut into 32768 steps, and 1 itself is not produced.
    EXPECT_FLOAT_EQ(Math_SeededRandomRange(0, 1), 19.0f / 32768.0f);
    EXPECT_EQ(Math_RandomSeedState(), 2531011u);
    Math_SetRandomSeed(0);
    EXPECT_EQ(Math_SeededRandomInt(0, 10), 0);

    // The same seed replays the same sequence; the state advances as
    // state * 214013 + 2531011.
    Math_SetRandomSeed(12345);
    // Both calls advance one shared state, so their order is part of the expectation: the float
    // comes from state1 and the integer from state2.
    const float first = Math_SeededRandomRange(-5, 5);
    const int32_t second = Math_SeededRandomInt(100, 200);
    const uint32_t state1 = 12345u * 214013u + 2531011u;
    const uint32_t state2 = state1 * 214013u + 2531011u;
    EXPECT_FLOAT_EQ(first, -5 + static_cast<float>(state1 >> 17) * 10 / 32768.0f);
    // The product needs 64 bits: for the widest span it approaches 2^32 * 2^15. The shift by 15
    // divides by 32768 and rounds down, which keeps the result below max.
    EXPECT_EQ(second, 100 + static_cast<int32_t>((100 * static_cast<int64_t>(state2 >> 17)) >> 15));
    Math_SetRandomSeed(12345);
    EXPECT_EQ(Math_SeededRandomRange(-5, 5), first);

    // Integers stay in [min, max) even for the widest span.
    Math_SetRandomSeed(7);
    for (int i = 0; i < 1000; ++i)
    {
        const int32_t v = Math_SeededRandomInt(INT32_MIN, INT32_MAX);
        EXPECT_LT(v, INT32_MAX);
        const int32_t w = Math_SeededRandomInt(-3, 3);
        EXPECT_GE(w, -3);
        EXPECT_LT(w, 3);
    }
}

TEST(MathRandom, StartStateBeforeAnySeeding)
{
    // A fresh process: the first value comes from 0x89ABCDEF.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            const uint32_t expected = MATH_RANDOM_START_STATE * 214013u + 2531011u;
            const float r = Math_SeededRandomRange(0, 32768);
            std::exit(r == static_cast<float>(expected >> 17) ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    GTEST_FLAG_SET(death_test_style, "fast");
    EXPECT_EQ(MATH_RANDOM_START_STATE, 0x89ABCDEFu);
}

TEST(MathRandom, StatelessGenerators)
{
    uint32_t state = 0;
    EXPECT_EQ(Math_NextRandomLCG(&state), 0);
    EXPECT_EQ(state, 12345u);
    state = 1;
    // 1103515245 + 12345 = 1103527590, and shifted right by 16 this is 16838. From state 0 the new
    // state 12345 is below 65536, hence the 0 above.
    EXPECT_EQ(Math_NextRandomLCG(&state), 16838);
    EXPECT_EQ(state, 1103515245u + 12345u);
    EXPECT_FLOAT_EQ(Math_RandomFromSeed(1), 16838.0f / 32768.0f);
    EXPECT_FLOAT_EQ(Math_RandomFromSeed(1), 16838.0f / 32768.0f);  // the seed is not changed
}

TEST(MathRandom, LibraryGeneratorRanges)
{
    // A fixed seed repeats the sequence with one C library but not across libraries, so the loops
    // check ranges and statistics instead of values.
    srand(99);
    for (int i = 0; i < 20000; ++i)
    {
        const float u = Math_RandomUnit();
        EXPECT_GE(u, 0);
        EXPECT_LT(u, 1);
        const float s = Math_RandomSigned();
        EXPECT_GE(s, -1);
        EXPECT_LT(s, 1);
    }
    double sum = 0;
    double sumSq = 0;
    constexpr int pairs = 20000;
    for (int i = 0; i < pairs; ++i)
    {
        float a;
        float b;
        Math_GaussianRandomPair(&a, &b);
        ASSERT_TRUE(std::isfinite(a) && std::isfinite(b));
        sum += a + b;
        sumSq += a * a + b * b;
    }
    const double mean = sum / (2 * pairs);
    // With 40000 values the mean scatters by about 1 / 200 = 0.005 and the variance by about
    // 0.007, so both limits lie at least ten deviations out and chance hardly explains a failure.
    EXPECT_NEAR(mean, 0, 0.05);
    EXPECT_NEAR(sumSq / (2 * pairs) - mean * mean, 1, 0.1);
}

TEST(MathRandom, PointsFromUniformNumbers)
{
    float out[3];
    Math_SphereCapPoint(0, 0.25f, out);
    EXPECT_NEAR(out[0], 0, kTol);
    EXPECT_NEAR(out[1], 1, kTol);
    EXPECT_EQ(out[2], 0);
    Math_UniformSpherePoint(1, 0.3f, out);
    EXPECT_NEAR(out[2], 1, kTol);
    EXPECT_NEAR(out[0], 0, kTol);
    float disc[2];
    // The radius is the square root of the first number, which spreads points evenly over the
    // area: 0.25 gives radius 0.5. The second number is a fraction of a full turn, so 0.5 points
    // along -x.
    Math_UniformDiscPoint(1, 0.5f, disc);
    EXPECT_NEAR(disc[0], -1, kTol);
    Math_UniformDiscPoint(0.25f, 0, disc);
    EXPECT_NEAR(disc[0], 0.5f, kTol);
}

TEST(MathRandom, PointSetsSpreadEvenly)
{
    constexpr int count = 50;
    // A stride of four floats: the fourth of each stays untouched.
    float sphere[count][4];
    float hemisphere[count][4];
    float discPoints[count][4];
    for (int i = 0; i < count; ++i)
        sphere[i][3] = hemisphere[i][3] = discPoints[i][3] = -7;
    // The stride is in bytes, 16 here, so the next point starts after the marker float.
    Math_SpherePointSet(count, &sphere[0][0], sizeof(sphere[0]));
    Math_HemispherePointSet(count, &hemisphere[0][0], sizeof(hemisphere[0]));
    Math_DiscPointSet(count, &discPoints[0][0], sizeof(discPoints[0]));
    for (int i = 0; i < count; ++i)
    {
        EXPECT_NEAR(Math_LengthVec3(sphere[i]), 1, 1e-4f);
        // The heights are the midpoints of 50 equal slices, from -0.98 to 0.98, so no point falls
        // on a pole. On the disc the midpoints go under a square root, giving radii from 0.1 to
        // 0.995.
        EXPECT_NEAR(sphere[i][2], 2 * (0.5f + i) / count - 1, 1e-4f);
        EXPECT_NEAR(Math_LengthVec3(hemisphere[i]), 1, 1e-4f);
        EXPECT_GT(hemisphere[i][2], 0);
        const float r = std::sqrt(discPoints[i][0] * discPoints[i][0] + discPoints[i][1] * discPoints[i][1]);
        EXPECT_NEAR(r, std::sqrt((0.5f + i) / count), 1e-4f);
        EXPECT_EQ(sphere[i][3], -7);
        EXPECT_EQ(discPoints[i][3], -7);
    }
    // The first sphere point starts at angle 0; the disc's at its own start.
    EXPECT_GT(sphere[0][0], 0);
    EXPECT_NEAR(sphere[0][1], 0, kTol);
    EXPECT_NEAR(discPoints[0][1] / discPoints[0][0], 0.32556814f / 0.94551855f, 1e-4f);
    // Consecutive points turn by -137.5 degrees.
    const float a0 = std::atan2(sphere[0][1], sphere[0][0]);
    const float a1 = std::atan2(sphere[1][1], sphere[1][0]);
    // remainder brings the difference into [-pi, pi], so +222.5 degrees would count as the same
    // turn.
    EXPECT_NEAR(std::remainder(a1 - a0, 2 * MATH_PI), -137.5f * MATH_PI / 180, 1e-3f);
    Math_SpherePointSet(0, nullptr, 12);  // nothing to write
}

TEST(MathScalar, Table)
{
    struct IntCase
    {
        int in;
        int log2;
        int int8;
        int int16;
    };
    // Zero and negative numbers have no logarithm and give 0. The pair 255 and 256 stands on
    // either side of a step, and INT32_MAX is just below 2^31, hence 30.
    const IntCase ints[] = {
        {1, 0, 1, 1},
        {2, 1, 2, 2},
        {255, 7, 127, 255},
        {256, 8, 127, 256},
        {-5, 0, -5, -5},
        {0, 0, 0, 0},
        {-40000, 0, -128, -32768},
        {40000, 15, 127, 32767},
        {-129, 0, -128, -129},
        {INT32_MAX, 30, 127, 32767},
    };
    for (const IntCase &c : ints)
    {
        EXPECT_EQ(Math_Log2Floor(c.in), c.log2) << c.in;
        EXPECT_EQ(Math_ClampToInt8(c.in), c.int8) << c.in;
        EXPECT_EQ(Math_ClampToInt16(c.in), c.int16) << c.in;
    }
    struct FloatCase
    {
        float x;
        float round;
        float easeSigned;
    };
    // Halves round towards plus infinity, as floor(x + 0.5) does: 2.5 becomes 3 but -2.5 becomes
    // -2. The easing is x * (2 - |x|) and is not clamped outside [-1, 1], so 2.5 gives -1.25.
    const FloatCase floats[] = {{2.5f, 3, 2.5f * (2 - 2.5f)},
                                {-2.5f, -2, -2.5f * (2 - 2.5f)},
                                {1, 1, 1},
                                {-1, -1, -1},
                                {0.5f, 1, 0.75f},
                                {0, 0, 0}};
    for (const FloatCase &c : floats)
    {
        EXPECT_EQ(Math_RoundToInt(c.x), c.round) << c.x;
        EXPECT_FLOAT_EQ(Math_EaseSigned(c.x), c.easeSigned) << c.x;
    }
    EXPECT_FLOAT_EQ(Math_EaseSqrt(0.75f), 0.5f);
    EXPECT_FLOAT_EQ(Math_EaseSqrt(0), 0);
    EXPECT_NEAR(Math_SinSquaredDegrees(30), 0.25f, 1e-6f);
    EXPECT_NEAR(Math_SinSquaredDegrees(90), 1, 1e-6f);
    EXPECT_FLOAT_EQ(Math_SafeArcCos(1), 0);
    EXPECT_NEAR(Math_SafeArcCos(-1), MATH_PI, 1e-6f);
    EXPECT_NEAR(Math_SafeArcCos(0), MATH_PI / 2, 1e-6f);
}

TEST(MathScalar, TruncationToIntIsHeldAtTheRangesEnds)
{
    // Casting a NaN or a float outside the range of int32_t is undefined in C++, so these inputs
    // need handling of their own. Floats just below 2^31 are 128 apart, so 2147483520 is followed
    // directly by 2^31, which no longer fits, while -2^31 fits exactly.
    const struct
    {
        float x;
        int32_t truncated;
    } cases[] = {
        {-3.7f, -3},
        {3.7f, 3},
        {-0.99f, 0},
        {2147483520.0f, 2147483520},  // the largest float below 2^31
        {2147483648.0f, INT32_MAX},
        {1e30f, INT32_MAX},
        {INFINITY, INT32_MAX},
        {-2147483648.0f, INT32_MIN},  // -2^31 itself
        {-2147483904.0f, INT32_MIN},
        {-INFINITY, INT32_MIN},
        {NAN, 0},
        {-NAN, 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Math_TruncateToInt(c.x), c.truncated) << c.x;
}

TEST(MathScalar, PiecewiseLinear)
{
    const float line[2][2] = {{0, 0}, {10, 100}};
    struct Case
    {
        int count;
        float x;
        float y;
    };
    // Below the first point the first segment is extended, so x = -5 gives -50. Beyond the last
    // point, or with a single point, the result is -1; the last point itself still counts as
    // inside.
    const Case cases[] = {{2, 5, 50}, {2, -5, -50}, {2, 11, -1}, {1, 5, -1}, {2, 10, 100}, {2, 0, 0}};
    for (const Case &c : cases)
        EXPECT_FLOAT_EQ(Math_EvalPiecewiseLinear(c.count, line, c.x), c.y) << c.count << " " << c.x;
    const float bends[3][2] = {{0, 0}, {1, 10}, {3, 0}};
    EXPECT_FLOAT_EQ(Math_EvalPiecewiseLinear(3, bends, 2), 5);
    EXPECT_FLOAT_EQ(Math_EvalPiecewiseLinear(3, bends, 0.5f), 5);
}

TEST(MathScalar, Snapping)
{
    auto fromBits = [](uint32_t bits) {
        float f;
        std::memcpy(&f, &bits, sizeof(f));
        return f;
    };
    EXPECT_EQ(Math_SnapFloatBits(1.0f, 4, 12), 1.0f);
    // 0x3F800003 is 3 above a multiple of 2^12 and 0x3F800FFE is 2 below one, so both snap to it.
    // 0x3F800100 is 256 away and must stay as it is.
    EXPECT_EQ(Math_SnapFloatBits(fromBits(0x3F800003u), 4, 12), 1.0f);
    EXPECT_EQ(Math_SnapFloatBits(fromBits(0x3F800FFEu), 4, 12), fromBits(0x3F801000u));
    EXPECT_EQ(Math_SnapFloatBits(fromBits(0x3F800100u), 4, 12), fromBits(0x3F800100u));

    // The nearest third is about 0.00033 away: within 0.01, but outside the 0.0001 of the next
    // check.
    EXPECT_FLOAT_EQ(Math_SnapValueToGrid(0.333f, 3, 0.01f), 1.0f / 3);
    EXPECT_FLOAT_EQ(Math_SnapValueToGrid(0.333f, 3, 0.0001f), 0.333f);
    EXPECT_FLOAT_EQ(Math_SnapValueToGrid(2.49f, 2, 0.02f), 2.5f);
}

TEST(MathDirections, ByteTable)
{
    // Rows the clients are known to hold.
    const float *row0 = mathDirectionTable[0];
    EXPECT_FLOAT_EQ(row0[0], -0.525731f);
    EXPECT_FLOAT_EQ(row0[1], 0);
    EXPECT_FLOAT_EQ(row0[2], 0.850651f);
    EXPECT_EQ(mathDirectionTable[5][2], 1.0f);
    EXPECT_FLOAT_EQ(mathDirectionTable[161][0], -0.688191f);
    EXPECT_FLOAT_EQ(mathDirectionTable[161][1], -0.587785f);
    EXPECT_FLOAT_EQ(mathDirectionTable[161][2], -0.425325f);

    // Every row is a distinct unit vector and is its own nearest direction.
    std::set<std::tuple<float, float, float>> distinct;
    for (int i = 0; i < MATH_DIRECTION_COUNT; ++i)
    {
        const float *t = mathDirectionTable[i];
        EXPECT_NEAR(Math_LengthVec3(t), 1, 2e-6f) << i;
        distinct.emplace(t[0], t[1], t[2]);
        // Nearest means the largest dot product, so the rows need unit length for a fair
        // comparison, while the length of the input does not matter, as the scaled vector shows.
        EXPECT_EQ(Math_DirectionToByteIndex(t), i);
        float out[3];
        Math_ByteIndexToDirection(i, out);
        EXPECT_EQ(out[0], t[0]);
        float scaled[3];
        Math_ScaleVec3(t, 40, scaled);
        EXPECT_EQ(Math_DirectionToByteIndex(scaled), i);
    }
    EXPECT_EQ(distinct.size(), static_cast<size_t>(MATH_DIRECTION_COUNT));
    // The table is symmetric: the opposite of every row is a row too.
    for (int i = 0; i < MATH_DIRECTION_COUNT; ++i)
    {
        const float *t = mathDirectionTable[i];
        float opposite[3] = {-t[0], -t[1], -t[2]};
        const int j = Math_DirectionToByteIndex(opposite);
        EXPECT_NEAR(Math_DotVec3(mathDirectionTable[j], t), -1, 1e-5f) << i;
    }

    const float up[3] = {0, 0, 1};
    const float zero[3] = {0, 0, 0};
    EXPECT_EQ(Math_DirectionToByteIndex(up), 5);
    // Zero and null both map to index 0, an ordinary row, so they do not come back as a zero
    // vector.
    EXPECT_EQ(Math_DirectionToByteIndex(zero), 0);
    EXPECT_EQ(Math_DirectionToByteIndex(nullptr), 0);
    for (int index : {162, -1, 255})
    {
        // Filled with 9 so that the zeros checked below must have been written by the call.
        float out[3] = {9, 9, 9};
        Math_ByteIndexToDirection(index, out);
        EXPECT_EQ(out[0], 0);
        EXPECT_EQ(out[1], 0);
        EXPECT_EQ(out[2], 0);
    }
}

// The nearest direction found row by row: the first row whose dot product
// is the largest one above 0.
int PlainDirectionIndex(const float *v)
{
    float best = 0.0f;
    int index = 0;
    for (int i = 0; i < MATH_DIRECTION_COUNT; ++i)
    {
        const float *t = mathDirectionTable[i];
        const float d = (t[0] * v[0] + t[1] * v[1]) + t[2] * v[2];
        if (d > best)
        {
            best = d;
            index = i;
        }
    }
    return index;
}

TEST(MathDirections, ByteIndexMatchesThePlainSearch)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float tiny = std::numeric_limits<float>::denorm_min();
    std::vector<std::array<float, 3>> inputs;
    auto add = [&](float x, float y, float z) { inputs.push_back({x, y, z}); };
    for (int i = 0; i < MATH_DIRECTION_COUNT; ++i)
    {
        const float *a = mathDirectionTable[i];
        for (float scale : {1.0f, -1.0f, 40.0f, 1e-30f, 1e30f, FLT_MAX})
            add(a[0] * scale, a[1] * scale, a[2] * scale);
        // Midpoints of every pair, as they are and pushed out to the sphere:
        // the two rows tie or nearly tie there.
        for (int j = i + 1; j < MATH_DIRECTION_COUNT; ++j)
        {
            const float *b = mathDirectionTable[j];
            float mid[3] = {a[0] + b[0], a[1] + b[1], a[2] + b[2]};
            add(mid[0], mid[1], mid[2]);
            const float length = Math_LengthVec3(mid);
            // Opposite rows add up to zero, and dividing by that length would give NaN.
            if (length > 0)
                add(mid[0] / length, mid[1] / length, mid[2] / length);
        }
    }
    // A lattice whose symmetry gives exact ties between mirrored rows, with
    // zeros of both signs.
    const float steps[] = {-1.0f, -0.5f, -0.0f, 0.0f, 0.5f, 1.0f};
    for (float x : steps)
        for (float y : steps)
            for (float z : steps)
                add(x, y, z);
    // Vectors that are not numbers, infinite or too small to give a product.
    for (float odd : {nan, -nan, inf, -inf, tiny, -tiny, FLT_MAX})
        for (float other : {0.0f, 1.0f, -1.0f, nan, inf, -inf})
        {
            add(odd, other, other);
            add(other, odd, other);
            add(other, other, odd);
            add(odd, odd, other);
        }
    // Scattered directions of many lengths.
    uint32_t state = 12345;
    auto unit = [&] {
        state = state * 1664525u + 1013904223u;
        // The upper 24 bits fit a float exactly, and dividing by 2^23 and subtracting 1 puts the
        // result in [-1, 1).
        return static_cast<float>(state >> 8) / 8388608.0f - 1.0f;
    };
    for (int n = 0; n < 20000; ++n)
    {
        const float scale = n % 3 == 0 ? 1.0f : (n % 3 == 1 ? 1000.0f : 0.001f);
        add(unit() * scale, unit() * scale, unit() * scale);
    }

    int ties = 0;
    for (const std::array<float, 3> &v : inputs)
    {
        const int plain = PlainDirectionIndex(v.data());
        EXPECT_EQ(Math_DirectionToByteIndex(v.data()), plain) << v[0] << " " << v[1] << " " << v[2];
        const float *t = mathDirectionTable[plain];
        const float top = (t[0] * v[0] + t[1] * v[1]) + t[2] * v[2];
        // Looks for a later row with exactly the same product, computed with the same grouping as
        // in the search. Without a positive product there is no winner to tie with, and the break
        // counts an input once however many rows tie.
        for (int i = plain + 1; i < MATH_DIRECTION_COUNT && top > 0; ++i)
        {
            const float *u = mathDirectionTable[i];
            if ((u[0] * v[0] + u[1] * v[1]) + u[2] * v[2] == top)
            {
                ++ties;
                break;
            }
        }
    }
    // The set holds exact ties, where only the lowest index is right.
    EXPECT_GT(ties, 0);
}

}  // namespace
