// The angle wraps round to whole turns without the library's floor, and the
// angle vectors take no sine or cosine of a zero angle.  Each must give the
// very bits of the formula written with the library calls, for every kind
// of float: references of those formulas are compared over random bit
// patterns, random angles and the values at the edges (signed zeros, half
// turns, values around 2^23 turns, infinities, NaN).
#include "universal/com_math.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace
{
// The constant is 1/360. Rounding to the nearest whole turn and removing it maps 270 to 0.75 - 1 =
// -0.25 turns, or -90. A half turn rounds up, so 180 comes out as -180.
float ReferenceWrap180(float angle)
{
    const float turns = angle * 0.0027777778f;
    return (turns - static_cast<float>(std::floor(turns + 0.5f))) * 360.0f;
}

// Floor always rounds down, so a negative angle lands in the positive range: -90 is -0.25 turns,
// minus -1 gives 0.75, or 270.
float ReferenceWrap360(float angle)
{
    const float turns = angle * 0.0027777778f;
    float wrapped = (turns - std::floor(turns)) * 360.0f;
    // Rounding can reach 360 itself. For -1e-7 the turn count is a tiny negative number, and
    // adding 1 rounds to exactly 1.0. This step brings the result back to 0.
    if (wrapped - 360.0f >= 0.0f)
        wrapped -= 360.0f;
    return wrapped;
}

// Angles are pitch, yaw and roll in degrees. The order of the products and sums is part of the
// reference, since regrouping them could change the last bit. For three positive zeros forward[2]
// and right[2] are negative zeros, which a shortcut must reproduce.
void ReferenceAnglesToVectors(const float angles[3], float forward[3], float right[3], float up[3])
{
    const float yaw = static_cast<float>(angles[1] * MATH_DEG2RAD);
    const float sy = sinf(yaw);
    const float cy = cosf(yaw);
    const float pitch = static_cast<float>(angles[0] * MATH_DEG2RAD);
    const float sp = sinf(pitch);
    const float cp = cosf(pitch);
    forward[0] = cp * cy;
    forward[1] = cp * sy;
    forward[2] = -sp;
    const float roll = static_cast<float>(angles[2] * MATH_DEG2RAD);
    const float sr = sinf(roll);
    const float cr = cosf(roll);
    right[0] = -sr * sp * cy + cr * sy;
    right[1] = -sr * sp * sy - cr * cy;
    right[2] = -sr * cp;
    up[0] = cr * sp * cy + sr * sy;
    up[1] = cr * sp * sy - sr * cy;
    up[2] = cr * cp;
}

// Comparing bits tells 0.0 from -0.0, which == treats as equal. Copying the bytes avoids reading a
// float through a pointer of another type.
uint32_t BitsOf(float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof(bits));
    return bits;
}

float FromBits(uint32_t bits)
{
    float value;
    std::memcpy(&value, &bits, sizeof(value));
    return value;
}

// Where the reference is NaN, as for infinities, only NaN itself is required. Its bits are not
// compared, because NaN has many patterns.
void ExpectSameWraps(float angle)
{
    const float want180 = ReferenceWrap180(angle);
    const float want360 = ReferenceWrap360(angle);
    const float got180 = Math_WrapAngle180(angle);
    const float got360 = Math_WrapAngle360(angle);
    if (std::isnan(want180))
        EXPECT_TRUE(std::isnan(got180)) << angle;
    else
        EXPECT_EQ(BitsOf(got180), BitsOf(want180)) << "wrap 180 of " << angle;
    if (std::isnan(want360))
        EXPECT_TRUE(std::isnan(got360)) << angle;
    else
        EXPECT_EQ(BitsOf(got360), BitsOf(want360)) << "wrap 360 of " << angle;
}

TEST(MathAngleWrapTest, WrapsGiveTheBitsOfTheFloorFormulas)
{
    std::vector<float> edges = {0.0f,
                                -0.0f,
                                180.0f,
                                -180.0f,
                                360.0f,
                                -360.0f,
                                540.0f,
                                -540.0f,
                                1e-45f,
                                -1e-45f,
                                1e-38f,
                                -1e-38f,
                                0.5f,
                                -0.5f,
                                179.999f,
                                -179.999f,
                                359.999f,
                                -1e-7f,
                                1e30f,
                                -1e30f,
                                3e9f,
                                -3e9f,
                                std::numeric_limits<float>::infinity(),
                                -std::numeric_limits<float>::infinity(),
                                std::numeric_limits<float>::quiet_NaN(),
                                std::numeric_limits<float>::max(),
                                -std::numeric_limits<float>::max()};
    // Angles whose turn count lies next to 2^23 and 2^24, where floor stops
    // having a fraction to drop, and next to whole and half turns.
    for (const float turns : {8388608.0f, 16777216.0f, 1.0f, 2.0f, 100.0f, 12345.0f})
    {
        for (const float sign : {1.0f, -1.0f})
        {
            // From 2^23 turns on, neighbouring floats are at least 1 apart, so the turn count has
            // no fraction left. Both signs are needed because floor rounds negative values away
            // from zero.
            float angle = sign * turns * 360.0f;
            float half = sign * (turns + 0.5f) * 360.0f;
            for (int step = 0; step < 8; step++)
            {
                edges.push_back(angle);
                edges.push_back(half);
                // Stepping towards zero visits the eight nearest floats on that side of each
                // boundary, where a rounding mistake of one bit would show.
                angle = std::nextafter(angle, 0.0f);
                half = std::nextafter(half, 0.0f);
            }
        }
    }
    for (const float angle : edges)
        ExpectSameWraps(angle);

    // A fixed seed gives the generator the same sequence in each run, so a failure can be
    // repeated.
    std::mt19937 random(360);
    std::uniform_int_distribution<uint32_t> bits;
    std::uniform_real_distribution<float> angles(-2000.0f, 2000.0f);
    for (int i = 0; i < 200000; i++)
    {
        // Raw patterns reach denormals, infinities and NaN, but rarely an ordinary angle. The
        // second call covers those.
        ExpectSameWraps(FromBits(bits(random)));
        ExpectSameWraps(angles(random));
        // The helper's checks do not end the test, so without this a broken wrap could print
        // hundreds of thousands of failures.
        if (HasFailure())
            return;
    }
}

TEST(MathAngleVectorsTest, ZeroAnglesGiveTheBitsOfTheLibraryFormula)
{
    std::mt19937 random(90);
    std::uniform_real_distribution<float> angles(-720.0f, 720.0f);
    std::uniform_int_distribution<int> pick(0, 3);
    const float zeros[] = {0.0f, -0.0f};
    for (int i = 0; i < 20000; i++)
    {
        float angles3[3];
        for (float &angle : angles3)
        {
            const int kind = pick(random);
            // Kinds 0 and 1 pick positive and negative zero, 2 and 3 a random angle. Each angle is
            // thus zero about half the time, and all mixtures of zero and non-zero angles occur.
            angle = kind < 2 ? zeros[kind] : angles(random);
        }
        float want[3][3];
        float got[3][3];
        ReferenceAnglesToVectors(angles3, want[0], want[1], want[2]);
        Math_AnglesToVectors(angles3, got[0], got[1], got[2]);
        // A byte comparison, so even the sign of a zero has to agree.
        ASSERT_EQ(std::memcmp(want, got, sizeof(want)), 0) << angles3[0] << " " << angles3[1] << " " << angles3[2];
        float forwardOnly[3];
        // Null is allowed for the vectors a caller does not want, and forward must not change
        // because of it.
        Math_AnglesToVectors(angles3, forwardOnly, nullptr, nullptr);
        ASSERT_EQ(std::memcmp(want[0], forwardOnly, sizeof(forwardOnly)), 0);
    }
}
}  // namespace
