// The seeded MD5 digest: seed 0 is RFC 1321 MD5; seeds vary the digest;
// feeding in pieces changes nothing.
#include "universal/com_md5.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace
{
// Writes the high half of each byte first, so 0xd4 becomes "d4". The digits are lower case to
// match the expected texts.
std::string Md5Test_Hex(const uint8_t digest[16])
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (int i = 0; i < 16; i++)
    {
        text += digits[digest[i] >> 4];
        text += digits[digest[i] & 15];
    }
    return text;
}

// Runs the required order of init, update and final; the digest is in the context only after the
// final call. Data goes in by length, so zero bytes inside it count.
std::string Md5Test_Digest(const std::string &data, uint32_t seed)
{
    Md5Context context;
    Com_Md5InitSeeded(&context, seed);
    Com_Md5Update(&context, reinterpret_cast<const uint8_t *>(data.data()), static_cast<uint32_t>(data.size()));
    Com_Md5Final(&context);
    return Md5Test_Hex(context.digest);
}
}  // namespace

TEST(Md5Test, SeedZeroGivesTheRfcDigests)
{
    // The empty text hashes padding alone. The 62-letter text needs a second block for its
    // padding, and the 80 digits overflow the first block with data.
    struct
    {
        const char *text;
        const char *digest;
    } cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Md5Test_Digest(c.text, 0), c.digest) << '"' << c.text << '"';
}

TEST(Md5Test, PaddingBoundaries)
{
    // 55, 56 and 64 bytes take the short and the long padding and a full block.
    EXPECT_EQ(Md5Test_Digest(std::string(55, 'a'), 0), "ef1772b6dff9a122358552954ad0df65");
    // Padding adds one marker byte and an 8-byte length. 55 + 9 = 64 just fills a block, while 56
    // + 9 = 65 needs another.
    EXPECT_EQ(Md5Test_Digest(std::string(56, 'a'), 0), "3b0c8ac703f828b04c6c197006d17218");
    EXPECT_EQ(Md5Test_Digest(std::string(64, 'a'), 0), "014842d480b571495a4a0363793f7367");
}

TEST(Md5Test, SeedsVaryTheDigestAndRepeat)
{
    const std::string data = "the same data";
    std::string plain = Md5Test_Digest(data, 0);
    std::string one = Md5Test_Digest(data, 1);
    std::string two = Md5Test_Digest(data, 2);
    EXPECT_NE(one, plain);
    EXPECT_NE(two, plain);
    EXPECT_NE(one, two);
    // Hashing again with seed 1 must give the same text, so no state may pass between runs.
    EXPECT_EQ(Md5Test_Digest(data, 1), one);

    Md5Context context;
    Com_Md5InitSeeded(&context, 3);
    // Checks the state straight after init. Each comparison picks one standard start word, and the
    // seed times that word's multiplier is added modulo 2^32. Seed 0 therefore adds nothing.
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(context.state[i], 0x67452301u * (i == 0) + 0xefcdab89u * (i == 1) + 0x98badcfeu * (i == 2) +
                                        0x10325476u * (i == 3) + 3u * com_md5SeedMultipliers[i]);
}

TEST(Md5Test, PiecewiseFeedingGivesTheSameDigest)
{
    std::string data;
    // The 300 bytes take in every byte value and cover four full blocks plus 44 bytes, so
    // single-byte feeding crosses block borders.
    for (int i = 0; i < 300; i++)
        data += static_cast<char>(i * 31 + 7);
    for (uint32_t seed : {0u, 77u})
    {
        Md5Context context;
        Com_Md5InitSeeded(&context, seed);
        for (char c : data)
        {
            uint8_t byte = static_cast<uint8_t>(c);
            Com_Md5Update(&context, &byte, 1);
        }
        Com_Md5Final(&context);
        EXPECT_EQ(Md5Test_Hex(context.digest), Md5Test_Digest(data, seed));
        // The bit count covers the message (the padding advances it further).
        EXPECT_GE(context.count[0], 300u * 8);
    }
}
