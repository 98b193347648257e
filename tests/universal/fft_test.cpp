// The FFT against a direct sum, its size limits, and the byte-stream helpers.
#include "universal/com_fft.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <vector>

namespace
{
// GoogleTest builds a new fixture object for each test, so the tables are filled afresh before
// each test body and no test can see another's changes to them.
class FftTest : public ::testing::Test
{
protected:
    void SetUp() override { Fft_InitTables(bitReverse_, twiddle_); }

    int32_t bitReverse_[FFT_MAX_POINTS];
    float twiddle_[FFT_MAX_POINTS][2];
};

// Slow but plain reference: a sum over all n inputs for each output, in double precision. The
// exponent is positive and nothing is divided by n, so the transform under test has to keep the
// same sign and the same missing scale.
std::vector<std::complex<double>> FftTest_Direct(const std::vector<float> &re, const std::vector<float> &im)
{
    const size_t n = re.size();
    std::vector<std::complex<double>> out(n);
    for (size_t j = 0; j < n; j++)
        for (size_t k = 0; k < n; k++)
            out[j] += std::complex<double>(re[k], im[k]) *
                      std::polar(1.0, 2.0 * M_PI * static_cast<double>(k * j) / static_cast<double>(n));
    return out;
}
}  // namespace

TEST_F(FftTest, Tables)
{
    EXPECT_EQ(bitReverse_[0], 0);
    EXPECT_EQ(bitReverse_[1], 128);
    // The reversal covers eight bits, enough for 256 points: 6 is 00000110, which reads backwards
    // as 01100000, or 96.
    EXPECT_EQ(bitReverse_[6], 96);
    EXPECT_EQ(bitReverse_[255], 255);
    EXPECT_FLOAT_EQ(twiddle_[0][0], 1.0f);
    // Entry 64 of 256 is a quarter turn, so cosine 0 and sine +1. The plus sign agrees with the
    // positive exponent of the direct sum.
    EXPECT_NEAR(twiddle_[64][0], 0.0f, 1e-6);
    EXPECT_FLOAT_EQ(twiddle_[64][1], 1.0f);
}

TEST_F(FftTest, MatchesTheDirectSumForEverySize)
{
    for (int k = FFT_MIN_LOG2; k <= FFT_MAX_LOG2; k++)
    {
        const int n = 1 << k;
        std::vector<float> re(n), im(n);
        for (int i = 0; i < n; i++)
        {
            re[i] = static_cast<float>(std::sin(i * 0.7) + (i % 3));
            im[i] = static_cast<float>(std::cos(i * 1.3) - (i % 5) * 0.25);
        }
        // The transform overwrites its input, so the reference must be taken first.
        std::vector<std::complex<double>> expected = FftTest_Direct(re, im);
        ASSERT_TRUE(Fft_Transform(re.data(), im.data(), k, bitReverse_, twiddle_));
        for (int j = 0; j < n; j++)
        {
            // The tolerance grows with n because each output is a sum of n terms: 0.064 at 64
            // points.
            EXPECT_NEAR(re[j], expected[j].real(), 1e-3 * n) << "N=" << n << " j=" << j;
            EXPECT_NEAR(im[j], expected[j].imag(), 1e-3 * n) << "N=" << n << " j=" << j;
        }
    }
}

TEST_F(FftTest, ImpulseAndInverseThroughConjugates)
{
    std::vector<float> re(8, 0.0f), im(8, 0.0f);
    // With only sample 0 set, the factor for k = 0 is 1 at each j, so all eight outputs are
    // exactly 1 + 0i.
    re[0] = 1.0f;
    ASSERT_TRUE(Fft_Transform(re.data(), im.data(), 3, bitReverse_, twiddle_));
    for (int j = 0; j < 8; j++)
    {
        EXPECT_FLOAT_EQ(re[j], 1.0f);
        EXPECT_FLOAT_EQ(im[j], 0.0f);
    }

    const int n = 64;
    std::vector<float> inRe(n), inIm(n);
    for (int i = 0; i < n; i++)
    {
        inRe[i] = static_cast<float>(i % 7) - 3.0f;
        inIm[i] = static_cast<float>(i % 4) * 0.5f;
    }
    std::vector<float> r = inRe, m = inIm;
    ASSERT_TRUE(Fft_Transform(r.data(), m.data(), 6, bitReverse_, twiddle_));
    // Transforming the conjugate of a spectrum yields the conjugate of n times the signal. Hence
    // the checks divide by 64 and negate the imaginary part once more.
    for (float &v : m)
        v = -v;
    ASSERT_TRUE(Fft_Transform(r.data(), m.data(), 6, bitReverse_, twiddle_));
    for (int i = 0; i < n; i++)
    {
        EXPECT_NEAR(r[i] / n, inRe[i], 1e-4);
        EXPECT_NEAR(-m[i] / n, inIm[i], 1e-4);
    }
}

TEST_F(FftTest, SizesOutsideTheTablesAreRefused)
{
    float re[512], im[512];
    for (int i = 0; i < 512; i++)
        re[i] = im[i] = static_cast<float>(i);
    // Size 9 means 512 points, twice what the tables hold. The refusal has to come before any
    // write, which the loop below checks on the real parts.
    for (int k : {-1, 0, 1, 9, 31})
        EXPECT_FALSE(Fft_Transform(re, im, k, bitReverse_, twiddle_)) << k;
    for (int i = 0; i < 512; i++)
        ASSERT_EQ(re[i], static_cast<float>(i));
}

TEST(ByteStreamTest, InitSetsTheRecord)
{
    const uint8_t data[3] = {1, 2, 3};
    ByteStreamReader reader;
    // A non-zero fill makes a field that the init call forgets show up as 0x55 bytes instead of a
    // lucky zero.
    memset(&reader, 0x55, sizeof(reader));
    ByteStream_Init(&reader, 3, data, 7, 0);
    EXPECT_EQ(reader.data, data);
    EXPECT_EQ(reader.size, 3);
    EXPECT_EQ(reader.position, 0);
    EXPECT_EQ(reader.state0, 0);
    EXPECT_EQ(reader.state1, -1);
    EXPECT_EQ(reader.state2, 0);
    EXPECT_EQ(reader.flagA, 7);
    EXPECT_EQ(reader.zeroByte, 0);
    EXPECT_EQ(reader.flagB, 0);
    EXPECT_EQ(reader.flagBClear, 1);
    reader.flag = 1;
    EXPECT_EQ(ByteStream_GetFlag(&reader), 1);
    EXPECT_EQ(ByteStream_FlagIsClear(&reader), 0);
    ByteStream_Init(&reader, 3, data, 0, 4);
    EXPECT_EQ(reader.flagBClear, 0);
}

TEST(ByteStreamTest, RunLengthDecodingAcrossReads)
{
    // 0xFF 0x02 announces two literal bytes, and 0x81 stands for 1 * 8 zeros. A read of five takes
    // both literals and three zeros, leaving five zeros pending.
    const uint8_t data[] = {0xFF, 0x02, 0x41, 0x42, 0x81};
    ByteStreamReader reader{};
    ByteStream_Init(&reader, sizeof(data), data, 0, 0);
    uint8_t out[16];
    memset(out, 0xEE, sizeof(out));
    ASSERT_EQ(ByteStream_ReadRle(&reader, 5, out), 5);
    const uint8_t first[] = {0x41, 0x42, 0, 0, 0};
    EXPECT_EQ(memcmp(out, first, 5), 0);
    EXPECT_EQ(reader.pendingZero, 5);
    // The end test looks at the input bytes alone, so it is already true while five zeros still
    // wait to be read.
    EXPECT_TRUE(ByteStream_AtEnd(&reader));
    memset(out, 0xEE, sizeof(out));
    ASSERT_EQ(ByteStream_ReadRle(&reader, 16, out), 5);
    for (int i = 0; i < 5; i++)
        EXPECT_EQ(out[i], 0);
    EXPECT_EQ(ByteStream_ReadRle(&reader, 16, out), 0);
}

TEST(ByteStreamTest, ShortLiteralRunsAndTruncatedData)
{
    // A control byte below 0x80 announces c * 8 literal bytes.
    uint8_t data[1 + 8 + 2];
    data[0] = 0x01;
    for (int i = 0; i < 8; i++)
        data[1 + i] = static_cast<uint8_t>(i + 1);
    data[9] = 0xFF;  // a literal count that the data never delivers
    data[10] = 0x10;
    ByteStreamReader reader{};
    ByteStream_Init(&reader, sizeof(data), data, 0, 0);
    uint8_t out[64];
    // The first run gives 1 * 8 bytes. The second promises 16 with no data left, so the read stops
    // short and returns what it has.
    EXPECT_EQ(ByteStream_ReadRle(&reader, 64, out), 8);
    EXPECT_EQ(out[7], 8);
    EXPECT_TRUE(ByteStream_AtEnd(&reader));
}

TEST(ByteStreamTest, BlobSkipsLengthPrefixedRecords)
{
    // Each length counts its own four bytes: the first record spans bytes 0 to 7, the second only
    // its prefix at 8 to 11. Skipping both leaves 20 - 12 = 8 bytes, starting with the value 12.
    uint8_t data[20] = {};
    int32_t first = 8, second = 4;
    memcpy(data, &first, 4);
    memcpy(data + 8, &second, 4);
    for (int i = 12; i < 20; i++)
        data[i] = static_cast<uint8_t>(i);
    ByteBlob blob{data, sizeof(data)};
    uint8_t copy[20];
    EXPECT_EQ(Blob_SkipRecords(&blob, 0, copy), 20);
    EXPECT_EQ(memcmp(copy, data, 20), 0);
    EXPECT_EQ(Blob_SkipRecords(&blob, 2, copy), 8);
    EXPECT_EQ(copy[0], 12);
    // A null destination asks only for the remaining size.
    EXPECT_EQ(Blob_SkipRecords(&blob, 1, nullptr), 12);

    // Lengths that would stand still, go backwards or run past the data.
    for (int32_t bad : {0, -8, 3, 100})
    {
        int32_t length = bad;
        memcpy(data, &length, 4);
        EXPECT_EQ(Blob_SkipRecords(&blob, 1, copy), -1) << bad;
    }
    // Two bytes cannot hold a four-byte length, so the prefix must be refused before it is read.
    ByteBlob tiny{data, 2};
    EXPECT_EQ(Blob_SkipRecords(&tiny, 1, nullptr), -1);
}
