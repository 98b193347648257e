/*
 * Checks the CRC-32 and MD4 routines against published values, and the digest wrappers against one
 * another. MD4 results go through two helpers: one runs the init, update and final calls in that
 * order on a fresh context, the other turns the 16 bytes into lowercase hex that can be compared
 * as text. Further tests cut the same input at different points, since a checksum must not depend
 * on how its bytes were handed over.
 */
#include "universal/com_checksum.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace
{
std::string Hex(const uint8_t digest[16])
{
    // Room for 32 hex digits and the terminator. Each snprintf writes two digits and a zero, which
    // the next pass overwrites; the last zero lands in text[32].
    char text[33];
    for (int i = 0; i < 16; i++)
        std::snprintf(text + 2 * i, 3, "%02x", digest[i]);
    return text;
}

std::string Md4Of(const std::string &message)
{
    Md4Context context;
    uint8_t digest[16];
    Com_Md4Init(&context);
    Com_Md4Update(&context, message.data(), static_cast<uint32_t>(message.size()));
    Com_Md4Final(digest, &context);
    return Hex(digest);
}
}  // namespace

TEST(Checksum, Crc32CheckValueAndEmptyInput)
{
    const char *text = "123456789";
    EXPECT_EQ(Com_Crc32(reinterpret_cast<const uint8_t *>(text), 9, 0), 0xCBF43926u);
    // With a length of zero the starting value comes back unchanged, and the pointer may be null.
    EXPECT_EQ(Com_Crc32(nullptr, 0, 0), 0u);
    EXPECT_EQ(Com_Crc32(nullptr, 0, 0x12345678u), 0x12345678u);
}

TEST(Checksum, Crc32ContinuesAcrossPieces)
{
    std::vector<uint8_t> data(1000);
    for (size_t i = 0; i < data.size(); i++)
        data[i] = static_cast<uint8_t>(i * 7 + 3);
    uint32_t whole = Com_Crc32(data.data(), 1000, 0);
    // The splits 0 and 1000 leave one piece empty, so these cases also need an empty piece to keep
    // the running value.
    for (int split : {0, 1, 333, 999, 1000})
    {
        uint32_t first = Com_Crc32(data.data(), split, 0);
        EXPECT_EQ(Com_Crc32(data.data() + split, 1000 - split, first), whole) << split;
    }
}

TEST(Checksum, Md4Rfc1320Vectors)
{
    EXPECT_EQ(Md4Of(""), "31d6cfe0d16ae931b73c59d7e0c089c0");
    EXPECT_EQ(Md4Of("a"), "bde52cb31de33e46245e05fbdbd6fb24");
    EXPECT_EQ(Md4Of("abc"), "a448017aaf21d8525fc10ae87aa6729d");
    EXPECT_EQ(Md4Of("message digest"), "d9130a8164549fe818874806e1c7014b");
    EXPECT_EQ(Md4Of("abcdefghijklmnopqrstuvwxyz"), "d79e1c308aa5bbcdeea8ed63df412da9");
    EXPECT_EQ(Md4Of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789"),
              "043f8582f241db351ce627e153e7f0e4");
    EXPECT_EQ(Md4Of("12345678901234567890123456789012345678901234567890123456789012345678901234567890"),
              "e33b4ddc9c38f2199c3e7b164fcc0536");
}

TEST(Checksum, Md4BlockBoundariesAndPiecewiseUpdates)
{
    // 64 bytes fill one block exactly; 55 and 56 trailing bytes need one and
    // two final blocks.  Feeding the same bytes in odd pieces must agree.
    for (size_t length : {55u, 56u, 63u, 64u, 65u, 119u, 120u, 200u})
    {
        std::string message(length, 'q');
        for (size_t i = 0; i < length; i++)
            message[i] = static_cast<char>('a' + i % 26);
        Md4Context context;
        uint8_t digest[16];
        Com_Md4Init(&context);
        size_t done = 0;
        // Pieces grow as 1, 6, 11, 16, 21, which add up to exactly 55; for longer messages the
        // minimum below trims the last piece to what is left.
        for (size_t piece = 1; done < length; piece += 5)
        {
            size_t n = std::min(piece, length - done);
            Com_Md4Update(&context, message.data() + done, static_cast<uint32_t>(n));
            done += n;
        }
        Com_Md4Final(digest, &context);
        EXPECT_EQ(Hex(digest), Md4Of(message)) << length;
    }

    Md4Context context;
    Com_Md4Init(&context);
    uint8_t block[64] = {};
    Com_Md4Update(&context, block, 64);
    // The count is kept in bits: 64 bytes * 8 = 512.
    EXPECT_EQ(context.count[0], 512u);
    uint8_t digest[16];
    Com_Md4Final(digest, &context);
    // Finishing a digest must leave the whole context zeroed, so it needs a new init before it is
    // used again.
    Md4Context zero = {};
    EXPECT_EQ(std::memcmp(&context, &zero, sizeof(context)), 0);
}

TEST(Checksum, WrappersAgreeWithTheDigest)
{
    const char *data = "some data to digest";
    int len = static_cast<int>(std::strlen(data));
    uint32_t key = 0xA1B2C3D4u;
    uint8_t keyed[16], twoPart[16];
    Com_BlockChecksumKeyed(data, len, key, keyed);
    // The key enters the digest as four bytes, lowest first: 0xA1B2C3D4 becomes D4 C3 B2 A1.
    const uint8_t keyBytes[4] = {0xD4, 0xC3, 0xB2, 0xA1};
    Com_TwoPartDigest(keyBytes, 4, data, len, twoPart);
    EXPECT_EQ(Hex(keyed), Hex(twoPart));

    // The empty message's digest words folded together.
    EXPECT_EQ(Com_BlockChecksum("", 0), 0xe0cfd631u ^ 0x31e96ad1u ^ 0xd7593cb7u ^ 0xc089c0e0u);
}
