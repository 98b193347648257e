// Random numbers, scalar helpers and direction bytes (included through
// universal/com_math.h).
#pragma once

#include "universal/com_math.h"

// --- Random numbers ----------------------------------------------------------

// The C library's generator scaled to [0, 1) and [-1, 1).
float Math_RandomUnit();
float Math_RandomSigned();
void Math_GaussianRandomPair(float *out1, float *out2);
// The seeded generator: state = state * 214013 + 2531011, 0x89ABCDEF at start.
void Math_SetRandomSeed(uint32_t seed);
uint32_t Math_RandomSeedState();
float Math_SeededRandomRange(float min, float max);
// In [min, max) for max > min.
int32_t Math_SeededRandomInt(int32_t min, int32_t max);
// state = state * 1103515245 + 12345; returns 0..32767.
int32_t Math_NextRandomLCG(uint32_t *state);
float Math_RandomFromSeed(uint32_t seed);

// --- Points from uniform numbers -----------------------------------------------

void Math_SphereCapPoint(float z, float u, float out[3]);
void Math_UniformSpherePoint(float a, float u, float out[3]);
void Math_UniformDiscPoint(float a, float u, float out[2]);
// count points spread evenly; consecutive points lie stride bytes apart.
void Math_SpherePointSet(int count, float *out, int stride);
void Math_HemispherePointSet(int count, float *out, int stride);
void Math_DiscPointSet(int count, float *out, int stride);

// --- Scalars -------------------------------------------------------------------

int Math_ClampToInt8(int v);
int Math_ClampToInt16(int v);
// x truncated toward zero and held to the int32 range; NaN gives 0.  Every
// float that comes from outside (a script, a file, the console) becomes an
// integer through this.
int32_t Math_TruncateToInt(float x);
int Math_Log2Floor(int v);
float Math_RoundToInt(float x);
// count points (x, y) sorted by x; -1 with fewer than 2 points or beyond the last.
float Math_EvalPiecewiseLinear(int count, const float (*points)[2], float x);
float Math_EaseSigned(float x);
float Math_EaseSqrt(float x);
float Math_SinSquaredDegrees(float degrees);
float Math_SafeArcCos(float x);
float Math_SnapFloatBits(float f, int tolerance, int bits);
float Math_SnapValueToGrid(float f, float divisions, float tolerance);

// --- Direction bytes -------------------------------------------------------------

// The 162 unit vectors that a direction byte indexes.
extern const float mathDirectionTable[MATH_DIRECTION_COUNT][3];
// The index of the table vector nearest v (largest dot product); 0 for null.
int Math_DirectionToByteIndex(const float *v);
// (0, 0, 0) for an index outside 0..161.
void Math_ByteIndexToDirection(int index, float out[3]);
