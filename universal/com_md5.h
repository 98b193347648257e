// An MD5 message digest whose starting chaining words are varied by a 32-bit
// seed, so that the same data gives different digests under different seeds.
// With seed 0 it is plain MD5.
#pragma once

#include "universal/base.h"

struct Md5Context
{
    uint32_t count[2];  // number of message bits, low word first
    uint32_t state[4];
    uint8_t buffer[64];  // the partial block
    uint8_t digest[16];  // written by Com_Md5Final
};
static_assert(sizeof(Md5Context) == 104);

// The seed multipliers, one per state word; every seeded digest that is made
// or compared uses these.
extern const uint32_t com_md5SeedMultipliers[4];

void Com_Md5InitSeeded(Md5Context *context, uint32_t seed);
void Com_Md5Update(Md5Context *context, const uint8_t *data, uint32_t length);
// Pads the message and stores the 16-byte digest in context->digest.
void Com_Md5Final(Md5Context *context);
// The compression function: adds the transform of one 16-word block to state.
void Com_Md5Transform(uint32_t state[4], const uint32_t block[16]);
