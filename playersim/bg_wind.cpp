// The global wind: its sixteen gust samples and the accessors of the wind
// vector.  The wind variables are declared with the shared variables.
#include "playersim/bg_local.h"

#include "universal/com_math.h"

#include <cstdlib>

namespace
{
struct WindSample
{
    float vector[3];
    float phases[3];
    float amounts[3];
    int32_t unused[2];
    int32_t startTime;
    int32_t time;
    int32_t interval;
};

struct WindGustState
{
    int32_t words[7];
};

WindSample bg_windSamples[WIND_SAMPLE_COUNT];
WindGustState bg_windGusts[WIND_SAMPLE_COUNT];
float bg_windNoise[17];
int bg_windLastSample;

float BG_WindRandom() { return static_cast<float>(std::rand() - 1073741823) / 2147483648.0f; }
}  // namespace

void BG_WindSampleVector(int sampleIndex, float result[3])
{
    if (sampleIndex < 0 || sampleIndex >= WIND_SAMPLE_COUNT)
    {
        result[0] = result[1] = result[2] = 0.0f;
        return;
    }
    Math_CopyVec3(bg_windSamples[sampleIndex].vector, result);
}

void BG_GetGlobalWindVector(float result[3])
{
    if (!wind_global_vector)
    {
        result[0] = result[1] = result[2] = 0.0f;
        return;
    }
    Math_CopyVec3(wind_global_vector->current.vector, result);
}

void BG_InitWindSamples(int seed, int time)
{
    std::srand(static_cast<unsigned>(seed));
    for (float &noise : bg_windNoise)
        noise = BG_WindRandom() * 0.1f;
    const float interval = wind_grass_gustinterval->current.value;
    const float *global = wind_global_vector->current.vector;
    const float leaf = wind_leaf_scale->current.value;
    const int half = static_cast<int>(interval * 0.5f);
    for (int k = 0; k < WIND_SAMPLE_COUNT; k++)
    {
        WindSample &sample = bg_windSamples[k];
        sample.startTime = time - 30000 + 1875 * k;
        sample.time = time - static_cast<int>(interval * 0.0625f) * (16 - k);
        // The gust interval's domain starts at 1, so half of it may still be 0.
        sample.interval = half + (half > 0 ? std::rand() % half : 0);
        for (int axis = 0; axis < 3; axis++)
            sample.vector[axis] = global[axis] * (1.0f + bg_windNoise[(k + axis) % 17]);
        // A zero leaf scale gives no gust energy rather than a division by zero.
        const float energy = leaf != 0.0f ? Math_LengthSquaredVec3(sample.vector) / (leaf * leaf) : 0.0f;
        for (int axis = 0; axis < 3; axis++)
        {
            sample.amounts[axis] = BG_WindRandom() * energy;
            sample.phases[axis] = BG_WindRandom() * MATH_PI * energy;
        }
        bg_windLastSample = k;
    }
    for (WindGustState &gust : bg_windGusts)
    {
        gust.words[5] = 0;
        gust.words[6] = 0;
    }
}
