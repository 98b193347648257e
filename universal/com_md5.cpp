/*
 * Digests a stream of bytes in 64-byte blocks, starting from chaining words shifted by a seed. A
 * context must be initialised, then fed by any number of updates, then finished. Updates collect
 * bytes in the context's buffer and compress it whenever it fills; finishing pads through the same
 * path and compresses the last block itself. All running state is in the context, so separate
 * contexts do not affect each other.
 */
#include "universal/com_md5.h"

const uint32_t com_md5SeedMultipliers[4] = {0x9E3779B1u, 0x85EBCA77u, 0xC2B2AE3Du, 0x27D4EB2Fu};

namespace
{
constexpr uint32_t md5_initialState[4] = {0x67452301u, 0xefcdab89u, 0x98badcfeu, 0x10325476u};

// The sine-derived step constants of RFC 1321.
constexpr uint32_t md5_steps[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391,
};

constexpr int md5_rotations[64] = {
    7,  12, 17, 22, 7,  12, 17, 22, 7,  12, 17, 22, 7,  12, 17, 22, 5,  9,  14, 20, 5,  9,
    14, 20, 5,  9,  14, 20, 5,  9,  14, 20, 4,  11, 16, 23, 4,  11, 16, 23, 4,  11, 16, 23,
    4,  11, 16, 23, 6,  10, 15, 21, 6,  10, 15, 21, 6,  10, 15, 21, 6,  10, 15, 21,
};

// Valid for 1 to 31 bits, since a shift by 32 is undefined; the table above stays within 4 to 23.
inline uint32_t Md5_Rotate(uint32_t value, int bits) { return (value << bits) | (value >> (32 - bits)); }

// Builds each word low byte first whatever the machine's byte order: bytes 01 02 03 04 become
// 0x04030201.
void Md5_DecodeBlock(const uint8_t bytes[64], uint32_t words[16])
{
    for (int i = 0; i < 16; i++)
        words[i] = static_cast<uint32_t>(bytes[i * 4]) | static_cast<uint32_t>(bytes[i * 4 + 1]) << 8 |
                   static_cast<uint32_t>(bytes[i * 4 + 2]) << 16 | static_cast<uint32_t>(bytes[i * 4 + 3]) << 24;
}
}  // namespace

void Com_Md5Transform(uint32_t state[4], const uint32_t block[16])
{
    uint32_t a = state[0];
    uint32_t b = state[1];
    uint32_t c = state[2];
    uint32_t d = state[3];
    for (int i = 0; i < 64; i++)
    {
        uint32_t f;
        int g;
        if (i < 16)
        {
            f = (b & c) | (~b & d);
            g = i;
        }
        else if (i < 32)
        {
            f = (b & d) | (c & ~d);
            // Each round visits all 16 words in its own order: here steps 16, 17 and 18 take words
            // 1, 6 and 11, while step 32 below takes word 5 and step 49 word 7.
            g = (5 * i + 1) & 15;
        }
        else if (i < 48)
        {
            f = b ^ c ^ d;
            g = (3 * i + 5) & 15;
        }
        else
        {
            f = c ^ (b | ~d);
            g = (7 * i) & 15;
        }
        uint32_t next = b + Md5_Rotate(a + f + md5_steps[i] + block[g], md5_rotations[i]);
        a = d;
        d = c;
        c = b;
        b = next;
    }
    // The result is added to the old state, which chains each block to those before it.
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
}

// The buffer is not cleared: a zero count makes the next update fill it from its start. The seed
// products wrap modulo 2^32.
void Com_Md5InitSeeded(Md5Context *context, uint32_t seed)
{
    context->count[0] = 0;
    context->count[1] = 0;
    for (int i = 0; i < 4; i++)
        context->state[i] = md5_initialState[i] + seed * com_md5SeedMultipliers[i];
}

void Com_Md5Update(Md5Context *context, const uint8_t *data, uint32_t length)
{
    uint32_t index = (context->count[0] >> 3) & 63;
    uint32_t previousLow = context->count[0];
    context->count[0] += length << 3;
    // A sum smaller than the old value means the low word wrapped, so one is carried.
    if (context->count[0] < previousLow)
        context->count[1]++;
    // Adds the three top bits that length << 3 lost: 0x20000000 bytes add 0 to the low word and 1
    // here.
    context->count[1] += length >> 29;
    for (uint32_t i = 0; i < length; i++)
    {
        context->buffer[index++] = data[i];
        if (index == 64)
        {
            uint32_t words[16];
            Md5_DecodeBlock(context->buffer, words);
            Com_Md5Transform(context->state, words);
            index = 0;
        }
    }
}

void Com_Md5Final(Md5Context *context)
{
    static const uint8_t padding[64] = {0x80};
    // Saved before padding, because the update below counts the padding bytes as message bits.
    uint32_t savedCount[2] = {context->count[0], context->count[1]};
    uint32_t index = (context->count[0] >> 3) & 63;
    // Fills up to byte 56 of a block, leaving 8 for the bit count, with at least one byte of
    // padding: 3 bytes used take 53, 56 take 64 and 60 take 60.
    uint32_t padLength = index < 56 ? 56 - index : 120 - index;
    Com_Md5Update(context, padding, padLength);

    uint32_t words[16];
    Md5_DecodeBlock(context->buffer, words);
    // The last 8 buffer bytes are left over from earlier data, so these two words are replaced by
    // the bit count, low word first.
    words[14] = savedCount[0];
    words[15] = savedCount[1];
    Com_Md5Transform(context->state, words);
    for (int i = 0; i < 4; i++)
    {
        context->digest[i * 4] = static_cast<uint8_t>(context->state[i]);
        context->digest[i * 4 + 1] = static_cast<uint8_t>(context->state[i] >> 8);
        context->digest[i * 4 + 2] = static_cast<uint8_t>(context->state[i] >> 16);
        context->digest[i * 4 + 3] = static_cast<uint8_t>(context->state[i] >> 24);
    }
}
