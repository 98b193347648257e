// CRC-32 computed bit by bit (no table) and MD4 as RFC 1320 defines it.
#include "universal/com_checksum.h"

#include <cstring>

// The inversions on entry and exit cancel between calls, so passing one piece's result as start
// for the next gives the checksum of the joined data. A len of zero or less returns start
// unchanged.
uint32_t Com_Crc32(const uint8_t *data, int len, uint32_t start)
{
    uint32_t crc = ~start;
    for (int i = 0; i < len; i++)
    {
        crc ^= data[i];
        for (int bit = 0; bit < 8; bit++)
            crc = (crc >> 1) ^ ((crc & 1u) ? 0xEDB88320u : 0u);
    }
    return ~crc;
}

namespace
{
// bits must stay within 1 to 31, since a shift by 32 is undefined; the rounds use 3 to 19.
inline uint32_t Md4_Rotate(uint32_t value, int bits) { return (value << bits) | (value >> (32 - bits)); }
inline uint32_t Md4_F(uint32_t x, uint32_t y, uint32_t z) { return (x & y) | (~x & z); }
inline uint32_t Md4_G(uint32_t x, uint32_t y, uint32_t z) { return (x & y) | (x & z) | (y & z); }
inline uint32_t Md4_H(uint32_t x, uint32_t y, uint32_t z) { return x ^ y ^ z; }

// Built byte by byte, so p needs no alignment and the host's byte order does not matter.
inline uint32_t Md4_ReadWord(const uint8_t *p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

inline void Md4_WriteWord(uint8_t *p, uint32_t value)
{
    p[0] = static_cast<uint8_t>(value);
    p[1] = static_cast<uint8_t>(value >> 8);
    p[2] = static_cast<uint8_t>(value >> 16);
    p[3] = static_cast<uint8_t>(value >> 24);
}
}  // namespace

void Com_Md4Init(Md4Context *context)
{
    context->count[0] = 0;
    context->count[1] = 0;
    context->state[0] = 0x67452301u;
    context->state[1] = 0xefcdab89u;
    context->state[2] = 0x98badcfeu;
    context->state[3] = 0x10325476u;
}

void Com_Md4Transform(uint32_t state[4], const uint8_t block[64])
{
    uint32_t x[16];
    for (int i = 0; i < 16; i++)
        x[i] = Md4_ReadWord(block + 4 * i);

    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];

    static const int round1Shift[4] = {3, 7, 11, 19};
    for (int i = 0; i < 16; i++)
    {
        // The new value always lands in b while the others move along one place, so after four
        // steps each variable is back in its own role.
        uint32_t t = a + Md4_F(b, c, d) + x[i];
        a = d;
        d = c;
        c = b;
        b = Md4_Rotate(t, round1Shift[i & 3]);
    }

    static const int round2Shift[4] = {3, 5, 9, 13};
    for (int i = 0; i < 16; i++)
    {
        int k = (i & 3) * 4 + (i >> 2);  // 0 4 8 12 1 5 9 13 ...
        uint32_t t = a + Md4_G(b, c, d) + x[k] + 0x5A827999u;
        a = d;
        d = c;
        c = b;
        b = Md4_Rotate(t, round2Shift[i & 3]);
    }

    // Each entry is the step number with its four bits reversed: step 3 (0011) reads word 12
    // (1100).
    static const int round3Order[16] = {0, 8, 4, 12, 2, 10, 6, 14, 1, 9, 5, 13, 3, 11, 7, 15};
    static const int round3Shift[4] = {3, 9, 11, 15};
    for (int i = 0; i < 16; i++)
    {
        uint32_t t = a + Md4_H(b, c, d) + x[round3Order[i]] + 0x6ED9EBA1u;
        a = d;
        d = c;
        c = b;
        b = Md4_Rotate(t, round3Shift[i & 3]);
    }

    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
}

void Com_Md4Update(Md4Context *context, const void *data, uint32_t len)
{
    const uint8_t *input = static_cast<const uint8_t *>(data);
    // Bytes already waiting in the buffer; read before count is raised below.
    uint32_t index = (context->count[0] >> 3) & 63u;

    // The shift drops the top three bits of len, which len >> 29 adds to the high word. A sum
    // smaller than its addend means the low word wrapped.
    uint32_t bits = len << 3;
    context->count[0] += bits;
    if (context->count[0] < bits)
        context->count[1]++;
    context->count[1] += len >> 29;

    uint32_t partLen = 64 - index;
    uint32_t i = 0;
    // With index 60 and len 100, 4 bytes complete the buffered block, one block of 64 is hashed
    // straight from the input, and the last 32 go to the buffer's start.
    if (len >= partLen)
    {
        std::memcpy(context->buffer + index, input, partLen);
        Com_Md4Transform(context->state, context->buffer);
        for (i = partLen; i + 63 < len; i += 64)
            Com_Md4Transform(context->state, input + i);
        index = 0;
    }
    if (len > i)
        std::memcpy(context->buffer + index, input + i, len - i);
}

void Com_Md4Final(uint8_t digest[16], Md4Context *context)
{
    static const uint8_t padding[64] = {0x80};
    uint8_t bitCount[8];
    // Saved before padding, because the updates below raise count too.
    Md4_WriteWord(bitCount, context->count[0]);
    Md4_WriteWord(bitCount + 4, context->count[1]);

    uint32_t index = (context->count[0] >> 3) & 63u;
    // Pads to 56 bytes modulo 64, so the 8 length bytes finish a block. At least one byte is
    // added: index 55 takes 1, index 56 takes 64.
    uint32_t padLen = index < 56 ? 56 - index : 120 - index;
    Com_Md4Update(context, padding, padLen);
    Com_Md4Update(context, bitCount, 8);

    for (int i = 0; i < 4; i++)
        Md4_WriteWord(digest + 4 * i, context->state[i]);
    // The zeroed state is not a valid starting state: call Com_Md4Init before using the context
    // again.
    std::memset(context, 0, sizeof(*context));
}

uint32_t Com_BlockChecksum(const void *data, int len)
{
    Md4Context context;
    uint8_t digest[16];
    Com_Md4Init(&context);
    // len must not be negative: the cast would turn -1 into 4294967295 bytes.
    Com_Md4Update(&context, data, static_cast<uint32_t>(len));
    Com_Md4Final(digest, &context);
    return Md4_ReadWord(digest) ^ Md4_ReadWord(digest + 4) ^ Md4_ReadWord(digest + 8) ^ Md4_ReadWord(digest + 12);
}

// Both parts form one stream with no mark between them, so "ab" with "c" gives the same digest as
// "a" with "bc".
void Com_TwoPartDigest(const void *data1, int len1, const void *data2, int len2, uint8_t digest[16])
{
    Md4Context context;
    Com_Md4Init(&context);
    Com_Md4Update(&context, data1, static_cast<uint32_t>(len1));
    Com_Md4Update(&context, data2, static_cast<uint32_t>(len2));
    Com_Md4Final(digest, &context);
}

void Com_BlockChecksumKeyed(const void *data, int len, uint32_t key, uint8_t digest[16])
{
    uint8_t keyBytes[4];
    Md4_WriteWord(keyBytes, key);
    Md4Context context;
    Com_Md4Init(&context);
    Com_Md4Update(&context, keyBytes, 4);
    Com_Md4Update(&context, data, static_cast<uint32_t>(len));
    Com_Md4Final(digest, &context);
}
