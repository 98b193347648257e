// Huffman encode and decode of message-like bytes against a table-driven
// coder kept here: codes read off the same tree, a 64-bit bit accumulator for
// encoding and an 11-bit lookup table for decoding.  The peer's output is
// checked to be byte for byte the engine's before anything is timed.
//
//   cmake --build build --target bench_huffman && build/bench/bench_huffman
#include "bench/bench_util.h"
#include "network/msg.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace
{
constexpr int REPEATS = 21;
constexpr int INPUT_BYTES = 4 << 20;

// A code is held with its first branch from the root in bit 0, so both coders work from the low
// end of the bit accumulator.
struct PeerCoder
{
    uint32_t code[257];
    int length[257];
    uint16_t table[1 << 11];  // (length << 9) | symbol
};

void Peer_Build(PeerCoder *peer, const HuffmanTree *tree)
{
    for (int s = 0; s <= 256; s++)
    {
        // The walk runs from leaf to root, so the path is read backwards to put the root's branch
        // in bit 0: a path gathered as 1, 0, 0 becomes code 4 with length 3.
        std::vector<int> path;
        for (const HuffmanNode *node = tree->leaves[s]; node->parent; node = node->parent)
            path.push_back(node->parent->right == node ? 1 : 0);
        uint32_t code = 0;
        int n = 0;
        for (auto it = path.rbegin(); it != path.rend(); ++it)
            code |= static_cast<uint32_t>(*it) << n++;
        peer->code[s] = code;
        peer->length[s] = n;
        // Every 11-bit value whose low n bits equal the code gets the same entry, so bits of later
        // symbols don't matter. Code 4 of length 3 fills 4, 12, 20 and so on up to 2044, 256 slots
        // in all. One lookup per symbol relies on codes of at most 11 bits.
        for (uint32_t fill = code; fill < 2048; fill += 1u << n)
            peer->table[fill] = static_cast<uint16_t>((n << 9) | s);
    }
}

// Returns the number of bytes written. There is no capacity argument, so the caller must supply a
// buffer large enough for the whole output.
int Peer_Encode(const PeerCoder *peer, const uint8_t *in, int length, uint8_t *out)
{
    uint64_t bits = 0;
    int count = 0;
    uint8_t *start = out;
    for (int i = 0; i < length; i++)
    {
        // Fewer than 32 bits are pending here, so a code of up to 32 bits fits in the accumulator.
        bits |= static_cast<uint64_t>(peer->code[in[i]]) << count;
        count += peer->length[in[i]];
        if (count >= 32)
        {
            std::memcpy(out, &bits, 4);
            out += 4;
            bits >>= 32;
            count -= 32;
        }
    }
    // Writes the last 0 to 31 bits, with zeros filling the top of the final byte: 9 pending bits
    // take two bytes.
    for (; count > 0; count -= 8, bits >>= 8)
        *out++ = static_cast<uint8_t>(bits);
    return static_cast<int>(out - start);
}

int Peer_Decode(const PeerCoder *peer, const uint8_t *in, int length, uint8_t *out, int capacity)
{
    uint64_t bits = 0;
    int count = 0;
    int next = 0;
    int produced = 0;
    for (;;)
    {
        // A refill at 56 pending bits brings the count to exactly 64; one more byte would not fit.
        while (count <= 56 && next < length)
        {
            bits |= static_cast<uint64_t>(in[next++]) << count;
            count += 8;
        }
        uint32_t entry = peer->table[bits & 2047];
        int n = static_cast<int>(entry >> 9);
        // Testing this before the capacity lets a full output buffer with a few leftover padding
        // bits end normally instead of returning -1.
        if (n > count)
            break;
        if (produced >= capacity)
            return -1;
        // The cast drops the length and bit 8 of the symbol.
        out[produced++] = static_cast<uint8_t>(entry);
        bits >>= n;
        count -= n;
    }
    return produced;
}

// Bytes shaped like snapshot traffic: mostly small values and zeros.
std::vector<uint8_t> MessageBytes()
{
    std::vector<uint8_t> bytes(INPUT_BYTES);
    uint32_t seed = 12345;
    for (auto &b : bytes)
    {
        seed = seed * 1664525u + 1013904223u;
        uint32_t r = seed >> 8;
        // A third of the values become zero, and most others stay below 40: r = 25600 gives 100,
        // while r = 25601 gives 20.
        b = static_cast<uint8_t>(r % 3 == 0 ? 0 : (r % 5 == 0 ? r >> 8 : (r >> 8) % 40));
    }
    return bytes;
}
}  // namespace

int main()
{
    std::vector<uint8_t> plain = MessageBytes();
    std::vector<uint8_t> coded(Huff_MaxCodedSize(INPUT_BYTES) + 8);
    std::vector<uint8_t> peerCoded(coded.size());
    std::vector<uint8_t> decoded(INPUT_BYTES);
    std::vector<uint8_t> peerDecoded(INPUT_BYTES);

    MSG_InitHuffman();
    static PeerCoder peer;
    // Needs the tree that MSG_InitHuffman prepares, since the codes come from its parent links.
    Peer_Build(&peer, &msgHuffTree);

    const int size = static_cast<int>(plain.size());
    const int capacity = static_cast<int>(coded.size());
    int codedSize = MSG_HuffmanEncodeBuffer(plain.data(), coded.data(), size, capacity);
    int peerSize = Peer_Encode(&peer, plain.data(), size, peerCoded.data());
    // Sizes are compared first, so the byte comparison runs only over equally long outputs.
    if (codedSize != peerSize || std::memcmp(coded.data(), peerCoded.data(), codedSize) != 0)
    {
        std::fprintf(stderr, "huffman: the peer encoder gives other bytes than the engine\n");
        return 1;
    }
    int decodedSize = MSG_HuffmanDecodeBuffer(coded.data(), decoded.data(), codedSize, size);
    int peerDecodedSize = Peer_Decode(&peer, coded.data(), codedSize, peerDecoded.data(), size);
    if (decodedSize != size || peerDecodedSize != size || decoded != plain || peerDecoded != plain)
    {
        std::fprintf(stderr, "huffman: decoding does not give the input back\n");
        return 1;
    }

    // The medians come back in the order of the four callables, so the names and lambdas must be
    // reordered together.
    const auto [encode, peerEncode, decode, peerDecode] = Bench_MedianRunSecondsInTurn(
        REPEATS, 0.05, [&] { bench_sink = MSG_HuffmanEncodeBuffer(plain.data(), coded.data(), size, capacity); },
        [&] { bench_sink = Peer_Encode(&peer, plain.data(), size, peerCoded.data()); },
        [&] { bench_sink = MSG_HuffmanDecodeBuffer(coded.data(), decoded.data(), codedSize, size); },
        [&] { bench_sink = Peer_Decode(&peer, coded.data(), codedSize, peerDecoded.data(), size); });

    const double mb = size / 1e6;
    std::printf("huffman: %d bytes coded to %d, medians of %d samples of at least 50 ms taken in turn (CPU time)\n",
                size, codedSize, REPEATS);
    // Ratios divide engine time by peer time, so a value below 1 means the engine is faster.
    std::printf("huffman encode: engine %.1f MB/s, table peer %.1f MB/s, ratio %.2f (goal <= 1.5)\n", mb / encode,
                mb / peerEncode, encode / peerEncode);
    std::printf("huffman decode: engine %.1f MB/s, table peer %.1f MB/s, ratio %.2f (goal <= 1.5)\n", mb / decode,
                mb / peerDecode, decode / peerDecode);
    return 0;
}
