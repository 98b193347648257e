#include "universal/com_fft.h"

#include <cmath>
#include <cstring>

void Fft_InitTables(int32_t bitReverse[FFT_MAX_POINTS], float twiddle[FFT_MAX_POINTS][2])
{
    for (int i = 0; i < FFT_MAX_POINTS; i++)
    {
        int reversed = 0;
        for (int bit = 0; bit < 8; bit++)
            if (i & (1 << bit))
                reversed |= 1 << (7 - bit);
        bitReverse[i] = reversed;
        float angle = static_cast<float>(i) * (2.0f * 3.14159265358979323846f) / static_cast<float>(FFT_MAX_POINTS);
        twiddle[i][0] = cosf(angle);
        twiddle[i][1] = sinf(angle);
    }
}

bool Fft_Transform(float re[], float im[], int log2Points, const int32_t bitReverse[FFT_MAX_POINTS],
                   const float twiddle[FFT_MAX_POINTS][2])
{
    if (log2Points < FFT_MIN_LOG2 || log2Points > FFT_MAX_LOG2)
        return false;
    const int points = 1 << log2Points;
    float localRe[FFT_MAX_POINTS];
    float localIm[FFT_MAX_POINTS];
    for (int i = 0; i < points; i++)
    {
        int to = bitReverse[i] >> (8 - log2Points);
        localRe[to] = re[i];
        localIm[to] = im[i];
    }

    // First stage: four-point transforms.
    for (int b = 0; b < points; b += 4)
    {
        float sr01 = localRe[b] + localRe[b + 1], si01 = localIm[b] + localIm[b + 1];
        float dr01 = localRe[b] - localRe[b + 1], di01 = localIm[b] - localIm[b + 1];
        float sr23 = localRe[b + 2] + localRe[b + 3], si23 = localIm[b + 2] + localIm[b + 3];
        float dr23 = localRe[b + 2] - localRe[b + 3], di23 = localIm[b + 2] - localIm[b + 3];
        re[b] = sr01 + sr23;
        im[b] = si01 + si23;
        // (x0 - x1) + i (x2 - x3)
        re[b + 1] = dr01 - di23;
        im[b + 1] = di01 + dr23;
        re[b + 2] = sr01 - sr23;
        im[b + 2] = si01 - si23;
        // (x0 - x1) - i (x2 - x3)
        re[b + 3] = dr01 + di23;
        im[b + 3] = di01 - dr23;
    }

    for (int half = 4; half < points; half *= 2)
    {
        const int step = FFT_MAX_POINTS / (2 * half);
        for (int block = 0; block < points; block += 2 * half)
        {
            for (int j = 0; j < half; j++)
            {
                float wr = twiddle[j * step][0];
                float wi = twiddle[j * step][1];
                int lo = block + j;
                int hi = block + half + j;
                float tr = wr * re[hi] - wi * im[hi];
                float ti = wr * im[hi] + wi * re[hi];
                re[hi] = re[lo] - tr;
                im[hi] = im[lo] - ti;
                re[lo] += tr;
                im[lo] += ti;
            }
        }
    }
    return true;
}

void ByteStream_Init(ByteStreamReader *reader, int32_t size, const uint8_t *data, uint8_t flagA, uint8_t flagB)
{
    reader->data = data;
    reader->size = size;
    reader->position = 0;
    reader->state0 = 0;
    reader->state1 = -1;
    reader->state2 = 0;
    reader->flagA = flagA;
    reader->zeroByte = 0;
    reader->flagB = flagB;
    reader->flagBClear = flagB == 0 ? 1 : 0;
}

int ByteStream_ReadRle(ByteStreamReader *reader, int count, uint8_t *out)
{
    int produced = 0;
    for (;;)
    {
        while (reader->pendingLiteral > 0 && produced < count && reader->position < reader->size)
        {
            out[produced++] = reader->data[reader->position++];
            reader->pendingLiteral--;
        }
        if (reader->pendingLiteral > 0)
            break;  // count reached or the data ended inside the run
        while (reader->pendingZero > 0 && produced < count)
        {
            out[produced++] = 0;
            reader->pendingZero--;
        }
        if (produced >= count || reader->position >= reader->size)
            break;
        uint8_t control = reader->data[reader->position++];
        if (control == 0xFF)
        {
            if (reader->position >= reader->size)
                break;
            reader->pendingLiteral = reader->data[reader->position++];
        }
        else if (control >= 0x80)
        {
            reader->pendingZero = (control & 0x7F) * 8;
        }
        else
        {
            reader->pendingLiteral = control * 8;
        }
    }
    return produced;
}

bool ByteStream_AtEnd(const ByteStreamReader *reader) { return reader->position == reader->size; }

uint8_t ByteStream_GetFlag(const ByteStreamReader *reader) { return reader->flag; }

uint8_t ByteStream_FlagIsClear(const ByteStreamReader *reader) { return reader->flag ^ 1; }

int Blob_SkipRecords(const ByteBlob *blob, int n, void *dst)
{
    int32_t position = 0;
    for (int i = 0; i < n; i++)
    {
        if (position > blob->size - 4)
            return -1;
        int32_t length;
        memcpy(&length, blob->data + position, sizeof(length));
        if (length < 4 || length > blob->size - position)
            return -1;
        position += length;
    }
    int32_t rest = blob->size - position;
    if (dst && rest > 0)
        memcpy(dst, blob->data + position, static_cast<size_t>(rest));
    return rest;
}
