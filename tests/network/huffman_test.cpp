// The fixed Huffman tree, the per-symbol coder and the buffer coders.
#include "network/huffman.h"
#include "network/huffman_local.h"
#include "network/msg.h"

#include "tests/support/net_peer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
const HuffmanTree &Tree()
{
    static HuffmanTree tree;
    static bool built = false;
    if (!built)
    {
        Huff_BuildFixedTree(&tree);
        built = true;
    }
    return tree;
}

std::string CodeOf(int symbol)
{
    uint8_t buffer[4] = {};
    int bits = 0;
    if (symbol == HUFF_MARKER_SYMBOL)
    {
        // The marker cannot be encoded; walk its path instead.
        std::string code;
        for (const HuffmanNode *node = Tree().leaves[symbol]; node->parent; node = node->parent)
            code.insert(code.begin(), node->parent->right == node ? '1' : '0');
        return code;
    }
    Huff_EncodeSymbol(&Tree(), symbol, buffer, &bits);
    std::string code;
    for (int b = 0; b < bits; b++)
        code += ((buffer[b >> 3] >> (b & 7)) & 1) ? '1' : '0';
    return code;
}

NetBytes Encode(const NetBytes &plain) { return NetPeer::HuffmanEncode(plain); }
}  // namespace

TEST(Huffman, TreeShape)
{
    const HuffmanTree &tree = Tree();
    EXPECT_EQ(tree.nodeCount, 513);
    EXPECT_EQ(tree.root, &tree.nodes[512]);
    EXPECT_EQ(tree.root->weight, 2154226);
    EXPECT_EQ(tree.root->parent, nullptr);
    // The first merge pairs the marker (left) with symbol 213.
    EXPECT_EQ(tree.nodes[257].left, tree.leaves[HUFF_MARKER_SYMBOL]);
    EXPECT_EQ(tree.nodes[257].right, tree.leaves[213]);
    for (int i = 257; i < 513; i++)
    {
        const HuffmanNode &node = tree.nodes[i];
        ASSERT_EQ(node.symbol, HUFF_INTERNAL_SYMBOL);
        ASSERT_NE(node.left, nullptr);
        ASSERT_NE(node.right, nullptr);
        EXPECT_EQ(node.weight, node.left->weight + node.right->weight);
        EXPECT_LE(node.left->weight, node.right->weight);
    }
    for (int s = 0; s <= HUFF_MARKER_SYMBOL; s++)
    {
        EXPECT_EQ(tree.leaves[s]->left, nullptr);
        EXPECT_EQ(tree.leaves[s]->symbol, s);
    }
}

TEST(Huffman, CodeLengthDistribution)
{
    int counts[16] = {};
    for (int s = 0; s < 256; s++)
        counts[Huff_CodeLength(&Tree(), s)]++;
    EXPECT_EQ(counts[3], 1);
    EXPECT_EQ(counts[5], 2);
    EXPECT_EQ(counts[6], 8);
    EXPECT_EQ(counts[7], 15);
    EXPECT_EQ(counts[8], 69);
    EXPECT_EQ(counts[9], 147);
    EXPECT_EQ(counts[10], 13);
    EXPECT_EQ(counts[11], 1);
    EXPECT_EQ(Huff_CodeLength(&Tree(), 213), 11);
    EXPECT_EQ(Huff_CodeLength(&Tree(), HUFF_MARKER_SYMBOL), 11);
}

TEST(Huffman, KnownCodes)
{
    // Includes both tie-breaks: 205 before 155, and 228 left of 231.
    const struct
    {
        int symbol;
        const char *code;
    } cases[] = {
        {0, "100"},           {1, "10100"},       {6, "00000"},
        {32, "010100"},       {97, "00011010"},   {98, "111000101"},
        {99, "101101001"},    {155, "011010000"}, {205, "011001111"},
        {213, "10111101101"}, {221, "011001110"}, {228, "101111100"},
        {231, "101111101"},   {255, "011100"},    {HUFF_MARKER_SYMBOL, "10111101100"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(CodeOf(c.symbol), c.code) << "symbol " << c.symbol;
}

TEST(Huffman, BufferVectors)
{
    const struct
    {
        NetBytes plain;
        NetBytes coded;
    } cases[] = {
        {{'a', 'b', 'c'}, {0x58, 0x47, 0x5B, 0x02}},
        {{0x00}, {0x01}},
        {{0xFF, 0xFF, 0xFF, 0xFF}, {0x8E, 0xE3, 0x38}},
        {{}, {}},
    };
    for (const auto &c : cases)
    {
        EXPECT_EQ(Encode(c.plain), c.coded);
        // "abc" leaves 6 padding bits, which decode as one extra symbol 6.
        NetBytes decoded = NetPeer::HuffmanDecode(c.coded);
        ASSERT_GE(decoded.size(), c.plain.size());
        EXPECT_EQ(NetBytes(decoded.begin(), decoded.begin() + c.plain.size()), c.plain);
    }
}

TEST(Huffman, DecodePaddingAndCutCodes)
{
    const HuffmanTree &tree = Tree();
    uint8_t zeros[1] = {0};
    int bit = 0;
    EXPECT_EQ(Huff_DecodeSymbol(&tree, zeros, 5, &bit), 6);
    EXPECT_EQ(bit, 5);
    // Four zero bits are not a whole code: the decoder stops at the end.
    bit = 0;
    EXPECT_EQ(Huff_DecodeSymbol(&tree, zeros, 4, &bit), -1);
    EXPECT_EQ(bit, 4);

    // "abc" is 26 bits: its 6 padding bits decode as a 6; a single 0x00 byte
    // code (3 bits) leaves 5 padding bits, also a 6.
    uint8_t abc[4] = {0x58, 0x47, 0x5B, 0x02};
    uint8_t out[16];
    EXPECT_EQ(MSG_HuffmanDecodeBuffer(abc, out, 4, sizeof(out)), 4);
    EXPECT_EQ(out[3], 6);
    // Four 0xFF bytes fill 24 bits exactly: nothing extra.
    uint8_t ff[3] = {0x8E, 0xE3, 0x38};
    EXPECT_EQ(MSG_HuffmanDecodeBuffer(ff, out, 3, sizeof(out)), 4);

    // The marker's code decodes as 256.
    uint8_t marker[2] = {};
    bit = 0;
    const char *code = "10111101100";
    for (int i = 0; code[i]; i++)
        if (code[i] == '1')
            marker[i >> 3] |= static_cast<uint8_t>(1 << (i & 7));
    EXPECT_EQ(Huff_DecodeSymbol(&tree, marker, 11, &bit), HUFF_MARKER_SYMBOL);
    EXPECT_EQ(bit, 11);

    EXPECT_EQ(MSG_HuffmanDecodeBuffer(abc, out, 0, sizeof(out)), 0);
    EXPECT_EQ(MSG_HuffmanDecodeBuffer(abc, out, -3, sizeof(out)), 0);
}

TEST(Huffman, EveryByteRoundTrips)
{
    NetBytes plain(256 * 3);
    for (size_t i = 0; i < plain.size(); i++)
        plain[i] = static_cast<uint8_t>(i * 7 + i / 256);
    NetBytes coded = Encode(plain);
    ASSERT_FALSE(coded.empty());
    NetBytes decoded = NetPeer::HuffmanDecode(coded);
    ASSERT_GE(decoded.size(), plain.size());
    EXPECT_EQ(NetBytes(decoded.begin(), decoded.begin() + plain.size()), plain);
}

TEST(Huffman, DecodeStaysWithinItsOutput)
{
    // 100 zero bytes are 160 codes of symbol 6: far more than a 50-byte output.
    uint8_t coded[100] = {};
    uint8_t out[51];
    out[50] = 0xAB;
    EXPECT_EQ(MSG_HuffmanDecodeBuffer(coded, out, 100, 50), -1);
    EXPECT_EQ(out[50], 0xAB);
    // Exactly enough room is fine: 5 bytes are 40 bits, 8 codes.
    EXPECT_EQ(MSG_HuffmanDecodeBuffer(coded, out, 5, 8), 8);
    EXPECT_EQ(MSG_HuffmanDecodeBuffer(coded, out, 5, 7), -1);
}

TEST(Huffman, EncodeStaysWithinItsOutput)
{
    // Symbol 213 has the longest code: the worst case is 11 bits a byte.
    NetBytes plain(64, 213);
    std::vector<uint8_t> out(Huff_MaxCodedSize(64) + 1, 0xCD);
    EXPECT_EQ(Huff_MaxCodedSize(64), 88);
    EXPECT_EQ(MSG_HuffmanEncodeBuffer(plain.data(), out.data(), 64, Huff_MaxCodedSize(64)), 88);
    EXPECT_EQ(out[88], 0xCD);
    std::fill(out.begin(), out.end(), 0xCD);
    EXPECT_EQ(MSG_HuffmanEncodeBuffer(plain.data(), out.data(), 64, 87), -1);
    EXPECT_EQ(out[87], 0xCD);
}

TEST(Huffman, SymbolCoderAtAnyOffsetMatchesTheBufferCoder)
{
    // Random bytes coded one symbol at a time after a few leading bits that
    // must survive, then decoded one symbol at a time at the same offsets.
    uint32_t seed = 3;
    NetBytes plain(500);
    for (auto &b : plain)
    {
        seed = seed * 1664525u + 1013904223u;
        b = static_cast<uint8_t>(seed >> 24);
    }
    std::vector<uint8_t> whole(Huff_MaxCodedSize(500));
    int wholeSize = MSG_HuffmanEncodeBuffer(plain.data(), whole.data(), 500, static_cast<int>(whole.size()));
    ASSERT_GT(wholeSize, 0);
    for (int lead = 0; lead < 8; lead++)
    {
        std::vector<uint8_t> out(whole.size() + 2, 0);
        out[0] = static_cast<uint8_t>(0x5A & ((1 << lead) - 1));
        int bit = lead;
        for (uint8_t b : plain)
            Huff_EncodeSymbol(&Tree(), b, out.data(), &bit);
        EXPECT_EQ(out[0] & ((1 << lead) - 1), 0x5A & ((1 << lead) - 1));
        int end = bit;
        bit = lead;
        for (size_t i = 0; i < plain.size(); i++)
            ASSERT_EQ(Huff_DecodeSymbol(&Tree(), out.data(), end, &bit), plain[i]) << "lead " << lead;
        EXPECT_EQ(bit, end);
        if (lead == 0)
        {
            EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + wholeSize),
                      std::vector<uint8_t>(whole.begin(), whole.begin() + wholeSize));
        }
    }
}

namespace
{
// The coders as plain walks of the tree, one bit at a time: the reference
// the table-driven buffer coders must match bit for bit.
int ReferenceEncode(const HuffmanTree &tree, const uint8_t *source, uint8_t *destination, int length, int capacity)
{
    const int64_t capacityBits = capacity > 0 ? int64_t{capacity} * 8 : 0;
    int64_t bits = 0;
    for (int i = 0; i < length; i++)
    {
        std::string path;  // root to leaf
        for (const HuffmanNode *node = tree.leaves[source[i]]; node->parent; node = node->parent)
            path.insert(path.begin(), node->parent->right == node ? '1' : '0');
        if (bits + static_cast<int64_t>(path.size()) > capacityBits)
            return -1;
        for (char bit : path)
        {
            uint8_t &byte = destination[bits >> 3];
            const int shift = static_cast<int>(bits & 7);
            byte = static_cast<uint8_t>((byte & ((1 << shift) - 1)) | ((bit == '1' ? 1 : 0) << shift));
            bits++;
        }
    }
    return static_cast<int>((bits + 7) / 8);
}

int ReferenceDecode(const HuffmanTree &tree, const uint8_t *source, uint8_t *destination, int length, int capacity)
{
    int count = 0;
    const HuffmanNode *node = tree.root;
    for (int64_t bit = 0; length > 0 && bit < int64_t{length} * 8; bit++)
    {
        node = ((source[bit >> 3] >> (bit & 7)) & 1) ? node->right : node->left;
        if (node->left)
            continue;
        if (count >= capacity)
            return -1;
        destination[count++] = static_cast<uint8_t>(node->symbol == HUFF_MARKER_SYMBOL ? 0 : node->symbol);
        node = tree.root;
    }
    return count;  // a code left unfinished is padding
}

struct Lcg
{
    uint32_t state;
    uint32_t Next()
    {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    }
    int Below(int n) { return static_cast<int>(Next() % static_cast<uint32_t>(n)); }
};
}  // namespace

namespace
{
// Random buffers (uniform bytes, and runs of the shortest and longest codes),
// coded into roomy, exact and short outputs, and random bytes decoded into
// roomy, exact and short outputs: the results, the bytes and what lies past
// the output's end are those of the reference walks.  Each form of the
// coders' loops runs (the one that shifts by any register only where the
// processor has it), for a tree of the test's own and for the message
// codec's tree, whose tables the coders address directly.
void CheckBufferCodersAgainstTheWalk(const HuffmanTree &tree)
{
    Lcg random{2026};
    constexpr uint8_t SENTINEL = 0xE7;
    for (int round = 0; round < 3000; round++)
    {
        const int length = random.Below(round < 100 ? 12 : 700);
        std::vector<uint8_t> plain(static_cast<size_t>(length));
        const int kind = random.Below(4);
        for (auto &b : plain)
            b = static_cast<uint8_t>(kind == 0   ? random.Below(256)
                                     : kind == 1 ? (random.Below(8) ? 213 : random.Below(256))
                                     : kind == 2 ? (random.Below(8) ? 0 : random.Below(256))
                                                 : random.Below(4) * 60);
        std::vector<uint8_t> referenceOut(static_cast<size_t>(Huff_MaxCodedSize(length)) + 8, 0);
        const int referenceSize =
            ReferenceEncode(tree, plain.data(), referenceOut.data(), length, static_cast<int>(referenceOut.size()));
        ASSERT_GE(referenceSize, 0);
        const int capacities[] = {Huff_MaxCodedSize(length) + 4 + random.Below(4),
                                  Huff_MaxCodedSize(length) + 1 + random.Below(4),
                                  Huff_MaxCodedSize(length),
                                  referenceSize,
                                  referenceSize - 1,
                                  random.Below(referenceSize + 1)};
        for (int capacity : capacities)
        {
            if (capacity < 0)
                continue;
            std::vector<uint8_t> out(static_cast<size_t>(capacity) + 4, SENTINEL);
            std::vector<uint8_t> expected(out.size(), 0);
            const int expectedSize = ReferenceEncode(tree, plain.data(), expected.data(), length, capacity);
            const int size = Huff_EncodeBuffer(&tree, plain.data(), out.data(), length, capacity);
            ASSERT_EQ(size, expectedSize) << "round " << round << " capacity " << capacity;
            if (size >= 0)
            {
                ASSERT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + size),
                          std::vector<uint8_t>(expected.begin(), expected.begin() + size))
                    << "round " << round;
            }
            for (size_t i = static_cast<size_t>(capacity); i < out.size(); i++)
                ASSERT_EQ(out[i], SENTINEL) << "round " << round << " capacity " << capacity;
        }

        // Decoding random bytes, and the code just made.
        const int codedLength = random.Below(300);
        std::vector<uint8_t> coded(static_cast<size_t>(codedLength));
        for (auto &b : coded)
            b = static_cast<uint8_t>(random.Below(256));
        for (const std::vector<uint8_t> *input : {&coded, &referenceOut})
        {
            const int inputLength = input == &coded ? codedLength : referenceSize;
            std::vector<uint8_t> roomy(static_cast<size_t>(inputLength) * 8 + 1);
            const int decodedCount =
                ReferenceDecode(tree, input->data(), roomy.data(), inputLength, static_cast<int>(roomy.size()));
            ASSERT_GE(decodedCount, 0);
            if (input == &referenceOut)
            {
                ASSERT_GE(decodedCount, length);
                ASSERT_EQ(std::vector<uint8_t>(roomy.begin(), roomy.begin() + length), plain);
            }
            for (int capacity :
                 {decodedCount + 1 + random.Below(5), decodedCount, decodedCount - 1, random.Below(decodedCount + 1)})
            {
                if (capacity < 0)
                    continue;
                std::vector<uint8_t> out(static_cast<size_t>(capacity) + 4, SENTINEL);
                std::vector<uint8_t> expected(out.size(), SENTINEL);
                const int expectedCount = ReferenceDecode(tree, input->data(), expected.data(), inputLength, capacity);
                const int count = Huff_DecodeBuffer(&tree, input->data(), out.data(), inputLength, capacity);
                ASSERT_EQ(count, expectedCount) << "round " << round << " capacity " << capacity;
                if (count >= 0)
                {
                    ASSERT_EQ(out, expected) << "round " << round;
                }
                for (size_t i = static_cast<size_t>(capacity); i < out.size(); i++)
                    ASSERT_EQ(out[i], SENTINEL) << "round " << round << " capacity " << capacity;
            }
        }
    }
}
}  // namespace

TEST(Huffman, BufferCodersMatchTheBitByBitWalk)
{
    MSG_InitHuffman();
    struct FormRestore
    {
        bool saved = huffBmi2;
        ~FormRestore() { huffBmi2 = saved; }
    } restore;
    __builtin_cpu_init();
    std::vector<bool> forms = {false};
    if (__builtin_cpu_supports("bmi2"))
        forms.push_back(true);
    for (bool bmi2 : forms)
    {
        huffBmi2 = bmi2;
        for (const HuffmanTree *tree : {&Tree(), static_cast<const HuffmanTree *>(&msgHuffTree)})
        {
            SCOPED_TRACE(testing::Message() << "bmi2 " << bmi2 << (tree == &msgHuffTree ? " codec tree" : " own tree"));
            CheckBufferCodersAgainstTheWalk(*tree);
        }
    }
}
