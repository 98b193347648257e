// The fixed Huffman code of the message codec: one tree built from 256 fixed
// symbol weights, shared by both ends of every connection (it is part of the
// wire format), and the per-symbol coder over LSB-first bit buffers.
#pragma once

#include "universal/base.h"

constexpr int HUFF_SYMBOL_COUNT = 256;
constexpr int HUFF_MARKER_SYMBOL = 256;    // the weight-0 leaf that never codes a byte
constexpr int HUFF_INTERNAL_SYMBOL = 257;  // every internal node
constexpr int HUFF_MAX_NODES = 768;
constexpr int HUFF_MAX_CODE_BITS = 11;     // the longest byte code (symbol 213)

struct HuffmanNode
{
    HuffmanNode *left;    // reached by a 0 bit; null for a leaf
    HuffmanNode *right;   // reached by a 1 bit; null for a leaf
    HuffmanNode *parent;  // null for the root
    int32_t weight;
    int32_t symbol;       // 0..255, HUFF_MARKER_SYMBOL or HUFF_INTERNAL_SYMBOL
};

struct HuffmanTree
{
    int32_t nodeCount;  // 513 once built
    HuffmanNode *root;
    HuffmanNode *leaves[HUFF_SYMBOL_COUNT + 1];
    HuffmanNode nodes[HUFF_MAX_NODES];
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
