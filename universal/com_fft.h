// A small complex fast Fourier transform of 4 to 256 points with its tables,
// and byte-stream helpers: a reader record, a run-length decoder, two flag
// accessors and a skipper for length-prefixed records.
#pragma once

#include "universal/base.h"

constexpr int FFT_MAX_POINTS = 256;
constexpr int FFT_MIN_LOG2 = 2;  // the first stage works on groups of four
constexpr int FFT_MAX_LOG2 = 8;

// bitReverse[i] is i with its 8 low bits reversed; twiddle[i] is (cos, sin)
// of the angle i * 2 pi / 256.
void Fft_InitTables(int32_t bitReverse[FFT_MAX_POINTS], float twiddle[FFT_MAX_POINTS][2]);
// Replaces (re, im), N = 2^log2Points entries each, by
// X[j] = sum over n of x[n] * e^(+2 pi i n j / N), unscaled, in natural order.
// Sizes outside 4 to 256 points are refused: false, the arrays untouched.
bool Fft_Transform(float re[], float im[], int log2Points, const int32_t bitReverse[FFT_MAX_POINTS],
                   const float twiddle[FFT_MAX_POINTS][2]);

struct ByteStreamReader
{
    const uint8_t *data;
    int32_t size;
    int32_t position;
    int32_t state0;          // set to 0 by ByteStream_Init
    int32_t state1;          // set to -1
    int32_t state2;          // set to 0
    int32_t pendingLiteral;  // bytes of the current literal run not yet read
    int32_t pendingZero;     // zero bytes of the current zero run not yet read
    uint8_t flagA;
    uint8_t zeroByte;  // set to 0
    uint8_t flagB;
    uint8_t flagBClear;  // 1 exactly when flagB is 0
    uint8_t flag;        // read by ByteStream_GetFlag and ByteStream_FlagIsClear
};
static_assert(sizeof(ByteStreamReader) == 40);

// Position 0; the run counters and the accessors' flag byte are not touched.
void ByteStream_Init(ByteStreamReader *reader, int32_t size, const uint8_t *data, uint8_t flagA, uint8_t flagB);
// Decodes up to count bytes into out and returns how many were produced.  A
// run is introduced by a control byte c: 0xFF and a count n, then n literal
// bytes; 0x80..0xFE, (c & 0x7F) * 8 zero bytes; below 0x80, c * 8 literal
// bytes.  A run cut by count stays pending for the next read.
int ByteStream_ReadRle(ByteStreamReader *reader, int count, uint8_t *out);
bool ByteStream_AtEnd(const ByteStreamReader *reader);
uint8_t ByteStream_GetFlag(const ByteStreamReader *reader);
uint8_t ByteStream_FlagIsClear(const ByteStreamReader *reader);

// Data holding records that each begin with their own total length (int32).
struct ByteBlob
{
    const uint8_t *data;
    int32_t size;
};
static_assert(sizeof(ByteBlob) == 8);

// Skips n records and returns the number of bytes after them, copying those
// bytes to dst when it is not null.  A record length that is shorter than
// its own length word or runs past the data gives -1 and copies nothing.
int Blob_SkipRecords(const ByteBlob *blob, int n, void *dst);
