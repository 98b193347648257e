// Checksums: the reflected CRC-32 (the one zip archives use) with a running
// start value, and the MD4 message digest with its three wrappers.  Every
// routine works only on caller memory and may run on any thread.
#pragma once

#include "universal/base.h"

struct Md4Context
{
    uint32_t state[4];   // A B C D
    uint32_t count[2];   // message length in bits, low word first
    uint8_t buffer[64];  // the partial block
};
static_assert(sizeof(Md4Context) == 88);

// CRC-32 of len bytes continuing from start (0 begins a new checksum).
uint32_t Com_Crc32(const uint8_t *data, int len, uint32_t start);

void Com_Md4Init(Md4Context *context);
void Com_Md4Update(Md4Context *context, const void *data, uint32_t len);
// Pads, writes the 16-byte digest and zeroes the whole context.
void Com_Md4Final(uint8_t digest[16], Md4Context *context);
void Com_Md4Transform(uint32_t state[4], const uint8_t block[64]);

// MD4 of the data folded to 32 bits (the XOR of the four digest words).
uint32_t Com_BlockChecksum(const void *data, int len);
// MD4 of data1 followed by data2.
void Com_TwoPartDigest(const void *data1, int len1, const void *data2, int len2, uint8_t digest[16]);
// MD4 of the four bytes of key (little-endian) followed by the data.
void Com_BlockChecksumKeyed(const void *data, int len, uint32_t key, uint8_t digest[16]);
