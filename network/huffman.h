// The fixed Huffman code of the message codec: one tree built from 256 fixed
// symbol weights, shared by both ends of every connection (it is part of the
// wire format), and the per-symbol coder over LSB-first bit buffers.
#pragma once

#include "universal/base.h"

constexpr int HUFF_SYMBOL_COUNT = 256;
constexpr int HUFF_MARKER_SYMBOL = 256;    // the weight-0 leaf that never codes a byte
constexpr int HUFF_INTERNAL_SYMBOL = 257;  // every internal node
constexpr int HUFF_MAX_NODES = 768;
constexpr int HUFF_MAX_CODE_BITS = 11;  // the longest byte code (symbol 213)

struct HuffmanNode
{
    HuffmanNode *left;    // reached by a 0 bit; null for a leaf
    HuffmanNode *right;   // reached by a 1 bit; null for a leaf
    HuffmanNode *parent;  // null for the root
    int32_t weight;
    int32_t symbol;  // 0..255, HUFF_MARKER_SYMBOL or HUFF_INTERNAL_SYMBOL
};

constexpr int HUFF_DECODE_TABLE_SIZE = 1 << HUFF_MAX_CODE_BITS;

struct HuffmanTree
{
    int32_t nodeCount;  // 513 once built
    HuffmanNode *root;
    HuffmanNode *leaves[HUFF_SYMBOL_COUNT + 1];
    HuffmanNode nodes[HUFF_MAX_NODES];
    // Tables made from the tree by Huff_BuildFixedTree.  codes[s] holds the
    // code of symbol s in stream order (first bit lowest), lengths[s] its bit
    // count.  decode[b] holds (length << 9) | symbol of the code that the
    // next HUFF_MAX_CODE_BITS stream bits b (first bit lowest) start with.
    uint16_t codes[HUFF_SYMBOL_COUNT + 1];
    uint8_t lengths[HUFF_SYMBOL_COUNT + 1];
    uint16_t decode[HUFF_DECODE_TABLE_SIZE];
};

// Bytes an encoder output needs for count input bytes in the worst case.
constexpr int Huff_MaxCodedSize(int count) { return (HUFF_MAX_CODE_BITS * count + 7) / 8; }

// Clears the tree and installs the fixed tree.
void Huff_BuildFixedTree(HuffmanTree *tree);
// Number of bits in the code of symbol (0..256).
int Huff_CodeLength(const HuffmanTree *tree, int symbol);
// Appends the code of symbol (0..255) at bit *bitOffset of output and advances
// *bitOffset.  The caller guarantees room for Huff_CodeLength bits.
void Huff_EncodeSymbol(const HuffmanTree *tree, int symbol, uint8_t *output, int *bitOffset);
// Reads one code at bit *bitOffset of input, which holds inputBits valid bits,
// and advances *bitOffset past it.  Returns 0..255, HUFF_MARKER_SYMBOL for the
// marker's code, or -1 when the input ends inside a code (*bitOffset is then
// inputBits).  No bit at or beyond inputBits is read.
int Huff_DecodeSymbol(const HuffmanTree *tree, const uint8_t *input, int inputBits, int *bitOffset);
// Codes length bytes of source into destination (capacity bytes) from bit 0
// and returns the coded length in bytes, or -1 when the code would not fit:
// the codes that fit are then written and nothing beyond capacity.
int Huff_EncodeBuffer(const HuffmanTree *tree, const uint8_t *source, uint8_t *destination, int length, int capacity);
// Decodes the codes in length bytes of source into destination; a code cut
// off by the end of the input is padding.  The marker's code decodes to a 0
// byte.  Returns the byte count, or -1 when there are more than capacity
// bytes (nothing is written beyond capacity).
int Huff_DecodeBuffer(const HuffmanTree *tree, const uint8_t *source, uint8_t *destination, int length, int capacity);
