// The fixed Huffman tree and the per-symbol coder.
#include "network/huffman.h"

#include "network/huffman_local.h"
#include "network/msg.h"

#include <bit>
#include <cstddef>
#include <cstring>

static_assert(std::endian::native == std::endian::little, "the decoder loads four stream bytes as one word");

namespace
{
// Relative frequencies of the byte values in typical message traffic.
constexpr int32_t huffSymbolWeights[HUFF_SYMBOL_COUNT] = {
    274054, 68777, 40460, 40266, 48059, 39006, 48630, 27692,  // 0x00
    17712,  15439, 12386, 10758, 9420,  9979,  9346,  15256,  // 0x08
    13184,  14319, 7750,  7221,  6095,  5666,  12606, 7263,   // 0x10
    7322,   5807,  11628, 6199,  7826,  6349,  7698,  9656,   // 0x18
    28968,  5164,  13629, 6058,  4745,  4519,  5199,  4807,   // 0x20
    5323,   3433,  3455,  3563,  6979,  5229,  5002,  4423,   // 0x28
    14108,  13631, 11908, 11801, 10261, 7635,  7215,  7218,   // 0x30
    9353,   6161,  5689,  4649,  5026,  5866,  8002,  10534,  // 0x38
    15381,  8874,  11798, 7199,  12814, 6103,  4982,  5972,   // 0x40
    6779,   4929,  5333,  3503,  4345,  6098,  14117, 16440,  // 0x48
    6446,   3062,  4695,  3085,  4198,  4013,  3878,  3414,   // 0x50
    5514,   4092,  3261,  4740,  4544,  3127,  3385,  7688,   // 0x58
    11126,  6417,  5297,  4529,  6333,  4210,  7056,  4658,   // 0x60
    6190,   3512,  2843,  3479,  9369,  5203,  4980,  5881,   // 0x68
    7509,   4292,  6097,  5492,  4648,  2996,  4988,  4163,   // 0x70
    6534,   4001,  4342,  4488,  6039,  4827,  7112,  8654,   // 0x78
    26712,  8688,  9677,  9368,  7209,  3399,  4473,  4677,   // 0x80
    11087,  4094,  3404,  4176,  6733,  3702,  11420, 4867,   // 0x88
    5968,   3475,  3722,  3560,  4571,  2720,  3189,  3099,   // 0x90
    4595,   4044,  4402,  3889,  4989,  3186,  3153,  5387,   // 0x98
    8020,   3322,  3775,  2886,  4191,  2879,  3110,  2576,   // 0xA0
    3693,   2436,  4935,  3017,  3538,  5688,  3444,  3410,   // 0xA8
    9170,   4708,  3425,  3273,  3684,  4564,  6957,  4817,   // 0xB0
    5224,   3285,  3143,  4227,  5630,  6053,  5851,  6507,   // 0xB8
    13692,  8270,  8260,  5583,  7568,  4082,  3984,  4574,   // 0xC0
    6440,   3533,  2992,  2708,  5190,  3889,  3799,  4582,   // 0xC8
    6020,   3464,  4431,  3495,  2906,  2243,  3856,  3321,   // 0xD0
    8759,   3928,  2905,  3875,  4382,  3885,  5869,  6235,   // 0xD8
    10685,  4433,  4639,  4305,  4683,  2849,  3379,  4683,   // 0xE0
    5477,   4127,  3853,  3515,  4913,  3601,  5237,  6617,   // 0xE8
    9019,   4857,  4112,  5180,  5998,  4925,  4986,  6365,   // 0xF0
    7930,   5948,  8085,  7732,  8643,  8901,  9653,  32647,  // 0xF8
};

// The order in which equally weighted nodes are taken: leaves in symbol order
// before every internal node, except that the leaf of symbol 205 goes before
// the leaf of symbol 155.
int Huff_NodeRank(const HuffmanTree *tree, const HuffmanNode *node)
{
    int symbol = node->symbol;
    if (symbol == HUFF_INTERNAL_SYMBOL)
        return HUFF_SYMBOL_COUNT + 1 + static_cast<int>(node - tree->nodes);
    if (symbol == 205)
        return 155;
    if (symbol >= 155 && symbol < 205)
        return symbol + 1;
    return symbol;
}

// The parentless node of least weight (earliest rank among equals), other
// than skip.
HuffmanNode *Huff_TakeLightest(HuffmanTree *tree, const HuffmanNode *skip)
{
    HuffmanNode *best = nullptr;
    int bestRank = 0;
    for (int i = 0; i < tree->nodeCount; i++)
    {
        HuffmanNode *node = &tree->nodes[i];
        if (node->parent || node == skip)
            continue;
        int rank = Huff_NodeRank(tree, node);
        if (!best || node->weight < best->weight || (node->weight == best->weight && rank < bestRank))
        {
            best = node;
            bestRank = rank;
        }
    }
    return best;
}

}  // namespace

void Huff_BuildFixedTree(HuffmanTree *tree)
{
    std::memset(tree, 0, sizeof(*tree));

    // Node 0 is the marker leaf, nodes 1 to 256 the leaves of the bytes.
    HuffmanNode *marker = &tree->nodes[0];
    marker->symbol = HUFF_MARKER_SYMBOL;
    marker->weight = 0;
    tree->leaves[HUFF_MARKER_SYMBOL] = marker;
    for (int symbol = 0; symbol < HUFF_SYMBOL_COUNT; symbol++)
    {
        HuffmanNode *leaf = &tree->nodes[symbol + 1];
        leaf->symbol = symbol;
        leaf->weight = huffSymbolWeights[symbol];
        tree->leaves[symbol] = leaf;
    }
    tree->nodeCount = HUFF_SYMBOL_COUNT + 1;

    // 257 leaves take 256 merges of the two lightest parentless nodes; the
    // last node made is the root.
    for (int merges = 0; merges < HUFF_SYMBOL_COUNT; merges++)
    {
        HuffmanNode *lighter = Huff_TakeLightest(tree, nullptr);
        HuffmanNode *heavier = Huff_TakeLightest(tree, lighter);
        HuffmanNode *node = &tree->nodes[tree->nodeCount++];
        node->symbol = HUFF_INTERNAL_SYMBOL;
        node->weight = lighter->weight + heavier->weight;
        node->left = lighter;
        node->right = heavier;
        lighter->parent = node;
        heavier->parent = node;
        tree->root = node;
    }

    // The code of every leaf, read from the leaf up and stored first bit
    // lowest; every table slot whose low bits are a code names that code.
    for (int symbol = 0; symbol <= HUFF_MARKER_SYMBOL; symbol++)
    {
        uint32_t code = 0;
        int length = 0;
        for (const HuffmanNode *node = tree->leaves[symbol]; node->parent; node = node->parent)
            code = (code << 1) | (node->parent->right == node ? 1u : 0u), length++;
        tree->codes[symbol] = static_cast<uint16_t>(code);
        tree->lengths[symbol] = static_cast<uint8_t>(length);
        for (uint32_t high = 0; high < (1u << (HUFF_MAX_CODE_BITS - length)); high++)
            tree->decode[code | (high << length)] = static_cast<uint16_t>((length << 9) | symbol);
    }
}

int Huff_CodeLength(const HuffmanTree *tree, int symbol) { return tree->lengths[symbol]; }

void Huff_EncodeSymbol(const HuffmanTree *tree, int symbol, uint8_t *output, int *bitOffset)
{
    int bit = *bitOffset;
    uint32_t code = tree->codes[symbol];
    int length = tree->lengths[symbol];
    // A byte the offset falls inside keeps its bits; later bytes start clear.
    uint8_t *out = output + (bit >> 3);
    int shift = bit & 7;
    uint32_t pending = shift ? *out | (code << shift) : code;
    for (int written = -shift; written < length; written += 8)
        *out++ = static_cast<uint8_t>(pending), pending >>= 8;
    *bitOffset = bit + length;
}

int Huff_DecodeSymbol(const HuffmanTree *tree, const uint8_t *input, int inputBits, int *bitOffset)
{
    int bit = *bitOffset;
    int available = inputBits - bit;
    if (available <= 0)
    {
        *bitOffset = inputBits;
        return -1;
    }
    // Gather the next bits (at most HUFF_MAX_CODE_BITS, none past the input).
    int wanted = available < HUFF_MAX_CODE_BITS ? available : HUFF_MAX_CODE_BITS;
    int shift = bit & 7;
    const uint8_t *in = input + (bit >> 3);
    uint32_t raw = 0;
    for (int i = 0; i * 8 < shift + wanted; i++)
        raw |= static_cast<uint32_t>(in[i]) << (i * 8);
    uint32_t window = (raw >> shift) & ((1u << wanted) - 1u);
    uint32_t entry = tree->decode[window];
    int length = static_cast<int>(entry >> 9);
    if (length > available)
    {
        *bitOffset = inputBits;
        return -1;
    }
    *bitOffset = bit + length;
    return static_cast<int>(entry & 511);
}

namespace
{
// Adds a code above the pending bits; each 16 whole bits go out as two bytes,
// lowest first.
inline void Huff_AppendCode(uint8_t **out, uint32_t *pending, int *pendingBits, uint32_t code, int codeBits)
{
    *pending |= code << *pendingBits;
    *pendingBits += codeBits;
    if (*pendingBits >= 16)
    {
        (*out)[0] = static_cast<uint8_t>(*pending);
        (*out)[1] = static_cast<uint8_t>(*pending >> 8);
        *out += 2;
        *pending >>= 16;
        *pendingBits -= 16;
    }
}
}  // namespace

namespace
{
// Asks for the cache lines of count bytes from start at once.  The coders'
// table look-ups depend on one another (each code's length places the next
// one), so lines missed between messages would otherwise come in one after
// another; asked for together, they arrive in parallel.
template <size_t COUNT>
inline void Huff_PrefetchTable(const void *start)
{
    const char *bytes = static_cast<const char *>(start);
#pragma GCC unroll 64
    for (size_t offset = 0; offset < COUNT; offset += 64)
        __builtin_prefetch(bytes + offset);
    __builtin_prefetch(bytes + COUNT - 1);
}

// Shorter inputs look up too few codes to pay for asking for every line.
constexpr int HUFF_PREFETCH_MIN_LENGTH = 16;
}  // namespace

namespace
{
bool Huff_HasBmi2()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("bmi2") != 0;
}

// The bytes' codes from out on, with bits still waiting in *pending and
// *pendingBits (fewer than 8) and room for every code and four bytes more
// for certain: no room check per symbol, and no test either.  Fewer than 8
// bits wait between steps, so two codes of at most 11 bits fit in the word;
// the word goes out whole, and the output moves on by the whole bytes it
// held.  Its higher bytes are written again by the next step (or lie past
// the end).  Returns where the output stands.
[[gnu::always_inline]] inline uint8_t *Huff_EncodeRoomy(const HuffmanTree *tree, const uint8_t *source, int length,
                                                        uint8_t *out, uint32_t *pendingOut, int *pendingBitsOut)
{
    uint32_t pending = *pendingOut;
    int pendingBits = *pendingBitsOut;
    const uint8_t *next = source;
    const uint8_t *const pairsEnd = source + (length & ~1);
    for (; next != pairsEnd; next += 2)
    {
        const int first = next[0];
        const int second = next[1];
        pending |= static_cast<uint32_t>(tree->codes[first]) << pendingBits;
        pendingBits += tree->lengths[first];
        pending |= static_cast<uint32_t>(tree->codes[second]) << pendingBits;
        pendingBits += tree->lengths[second];
        std::memcpy(out, &pending, 4);
        out += pendingBits >> 3;
        pending >>= pendingBits & ~7;
        pendingBits &= 7;
    }
    if (length & 1)
    {
        const int last = *next;
        pending |= static_cast<uint32_t>(tree->codes[last]) << pendingBits;
        pendingBits += tree->lengths[last];
    }
    *pendingOut = pending;
    *pendingBitsOut = pendingBits;
    return out;
}

// The loop above for any tree, and for the message codec's tree: its
// tables then lie at addresses known when the program is linked, which
// leaves one more register for the loop.  Each also comes in the form whose
// shifts by a count in a register take any register, not only the count
// register (and the moves into it).
uint8_t *Huff_EncodeRoomyAny(const HuffmanTree *tree, const uint8_t *source, int length, uint8_t *out,
                             uint32_t *pending, int *pendingBits)
{
    return Huff_EncodeRoomy(tree, source, length, out, pending, pendingBits);
}

__attribute__((target("bmi2"), noinline)) uint8_t *Huff_EncodeRoomyAnyBmi2(const HuffmanTree *tree,
                                                                           const uint8_t *source, int length,
                                                                           uint8_t *out, uint32_t *pending,
                                                                           int *pendingBits)
{
    return Huff_EncodeRoomy(tree, source, length, out, pending, pendingBits);
}

__attribute__((noinline)) uint8_t *Huff_EncodeRoomyShared(const uint8_t *source, int length, uint8_t *out,
                                                          uint32_t *pending, int *pendingBits)
{
    return Huff_EncodeRoomy(&msgHuffTree, source, length, out, pending, pendingBits);
}

__attribute__((target("bmi2"), noinline)) uint8_t *
Huff_EncodeRoomySharedBmi2(const uint8_t *source, int length, uint8_t *out, uint32_t *pending, int *pendingBits)
{
    return Huff_EncodeRoomy(&msgHuffTree, source, length, out, pending, pendingBits);
}
}  // namespace

bool huffBmi2 = Huff_HasBmi2();

int Huff_EncodeBuffer(const HuffmanTree *tree, const uint8_t *source, uint8_t *destination, int length, int capacity)
{
    if (length >= HUFF_PREFETCH_MIN_LENGTH)
    {
        Huff_PrefetchTable<sizeof(tree->codes)>(tree->codes);
        Huff_PrefetchTable<sizeof(tree->lengths)>(tree->lengths);
    }
    int64_t capacityBits = capacity > 0 ? static_cast<int64_t>(capacity) * 8 : 0;
    uint8_t *out = destination;
    int64_t bits = 0;
    uint32_t pending = 0;
    int pendingBits = 0;
    if (length > 0 && capacity >= (static_cast<int64_t>(HUFF_MAX_CODE_BITS) * length + 7) / 8 + 4)
    {
        // The whole input fits for certain, with four bytes to spare.
        if (tree == &msgHuffTree)
            out = huffBmi2 ? Huff_EncodeRoomySharedBmi2(source, length, out, &pending, &pendingBits)
                           : Huff_EncodeRoomyShared(source, length, out, &pending, &pendingBits);
        else
            out = huffBmi2 ? Huff_EncodeRoomyAnyBmi2(tree, source, length, out, &pending, &pendingBits)
                           : Huff_EncodeRoomyAny(tree, source, length, out, &pending, &pendingBits);
        bits = static_cast<int64_t>(out - destination) * 8 + pendingBits;
    }
    else
    {
        for (int i = 0; i < length; i++)
        {
            int symbol = source[i];
            int codeBits = tree->lengths[symbol];
            if (bits + codeBits > capacityBits)
            {
                if (pendingBits)
                    *out = static_cast<uint8_t>(pending);
                return -1;
            }
            Huff_AppendCode(&out, &pending, &pendingBits, tree->codes[symbol], codeBits);
            bits += codeBits;
        }
    }
    while (pendingBits > 0)
    {
        *out++ = static_cast<uint8_t>(pending);
        pending >>= 8;
        pendingBits -= 8;
    }
    return static_cast<int>((bits + 7) / 8);
}

int Huff_DecodeBuffer(const HuffmanTree *tree, const uint8_t *source, uint8_t *destination, int length, int capacity)
{
    if (length <= 0)
        return 0;
    if (length >= HUFF_PREFETCH_MIN_LENGTH)
        Huff_PrefetchTable<sizeof(tree->decode)>(tree->decode);
    // A window of stream bits, first bit lowest, refilled a byte at a time
    // from the input only.
    uint32_t window = 0;
    int windowBits = 0;
    int next = 0;
    int count = 0;
    // While four input bytes remain and two output bytes are free, a refill
    // loads four bytes in one read and keeps the whole bytes that fit (24 to
    // 31 bits then wait), and two codes of at most 11 bits are taken without
    // any end or room test.  Bits above the window's count are the stream's
    // own next bits, so OR-ing the same bytes in again later changes nothing.
    while (length - next >= 4 && capacity - count >= 2)
    {
        // The four bytes, lowest first, in one load (the target is little
        // endian).
        uint32_t word;
        std::memcpy(&word, source + next, 4);
        window |= word << windowBits;
        next += (31 - windowBits) >> 3;
        windowBits |= 24;
        for (int k = 0; k < 2; k++)
        {
            const uint32_t entry = tree->decode[window & (HUFF_DECODE_TABLE_SIZE - 1)];
            destination[count++] = static_cast<uint8_t>(entry);
            const int codeBits = static_cast<int>(entry >> 9);
            window >>= codeBits;
            windowBits -= codeBits;
        }
    }
    for (;;)
    {
        while (windowBits <= 24 && next < length)
        {
            window |= static_cast<uint32_t>(source[next++]) << windowBits;
            windowBits += 8;
        }
        if (windowBits == 0)
            break;
        uint32_t entry = tree->decode[window & (HUFF_DECODE_TABLE_SIZE - 1)];
        int codeBits = static_cast<int>(entry >> 9);
        if (codeBits > windowBits)
            break;  // a code cut off by the end of the input is padding
        if (count >= capacity)
            return -1;
        destination[count++] = static_cast<uint8_t>(entry);
        window >>= codeBits;
        windowBits -= codeBits;
    }
    return count;
}
