// The effect random table and the sampling of parsed curves into the tables
// of runtime definitions.
#include "effects/fx_local.h"
#include "physobjects/physobjects.h"
#include "universal/com_memory.h"

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>

// Every random choice of an effect element reads this table (rows 0 to 478
// plus the offsets of the choices, up to 24).
const float fx_randomTable[FX_RANDOM_TABLE_SIZE] = {
    0.4300513f, 0.5858659f, 0.1401568f, 0.3638894f, 0.8776705f, 0.3160247f, 0.6908759f, 0.5928209f, 0.1075525f,
    0.0493056f, 0.9444356f, 0.1590323f, 0.8386731f, 0.0143613f, 0.7652462f, 0.6918417f, 0.3344350f, 0.9826777f,
    0.8363250f, 0.4411551f, 0.0213666f, 0.1785223f, 0.3384233f, 0.6637983f, 0.2560424f, 0.3613418f, 0.2438498f,
    0.7127507f, 0.8640234f, 0.1327686f, 0.0927154f, 0.7103622f, 0.3330946f, 0.5619876f, 0.4703507f, 0.6493064f,
    0.6295489f, 0.7232114f, 0.9046446f, 0.2650163f, 0.1062680f, 0.2390151f, 0.4020548f, 0.5233558f, 0.4713510f,
    0.4232813f, 0.3410406f, 0.0672743f, 0.2860385f, 0.1175029f, 0.9416678f, 0.4661970f, 0.9606845f, 0.8141971f,
    0.0301344f, 0.6118984f, 0.7175255f, 0.1611769f, 0.3169694f, 0.1046114f, 0.4889947f, 0.4404341f, 0.9076523f,
    0.9731190f, 0.2203356f, 0.1153795f, 0.2644057f, 0.5725826f, 0.5452607f, 0.0401938f, 0.3379091f, 0.0038527f,
    0.3034070f, 0.4250379f, 0.0876842f, 0.8980151f, 0.8683398f, 0.1508715f, 0.1099026f, 0.9099214f, 0.7548521f,
    0.5276328f, 0.5913661f, 0.7644532f, 0.4743110f, 0.0895258f, 0.3084068f, 0.1992713f, 0.1068020f, 0.5211679f,
    0.8894615f, 0.6477993f, 0.5588187f, 0.3083471f, 0.0600659f, 0.0061910f, 0.9752505f, 0.2071377f, 0.0890222f,
    0.3280331f, 0.2744166f, 0.1251264f, 0.1544877f, 0.7905310f, 0.2748970f, 0.5084966f, 0.8487358f, 0.7759303f,
    0.3829108f, 0.8287238f, 0.5403380f, 0.4119219f, 0.3089908f, 0.2626281f, 0.8125193f, 0.4147812f, 0.7827048f,
    0.1595380f, 0.6964338f, 0.5789930f, 0.7341748f, 0.3893129f, 0.9181132f, 0.7571093f, 0.9111421f, 0.1649742f,
    0.8778371f, 0.6735920f, 0.4003295f, 0.4336977f, 0.5806746f, 0.4163904f, 0.0218506f, 0.4299132f, 0.2369488f,
    0.9500026f, 0.0654159f, 0.4842647f, 0.7513719f, 0.4937713f, 0.3370857f, 0.6821800f, 0.8196027f, 0.1091641f,
    0.9853201f, 0.4657993f, 0.8509772f, 0.3397883f, 0.0750750f, 0.7730131f, 0.4361587f, 0.2478898f, 0.3786967f,
    0.8073597f, 0.5784616f, 0.6910862f, 0.3523613f, 0.0325323f, 0.4075967f, 0.1830853f, 0.7668128f, 0.4852452f,
    0.5945878f, 0.1821368f, 0.9611466f, 0.0002086f, 0.1866108f, 0.1509686f, 0.1883913f, 0.4409649f, 0.0805043f,
    0.2319579f, 0.0216359f, 0.5303319f, 0.8537025f, 0.8812870f, 0.2894549f, 0.3742069f, 0.1713393f, 0.3058320f,
    0.5093806f, 0.2724801f, 0.4882748f, 0.0465376f, 0.2881702f, 0.9108067f, 0.2647938f, 0.5520250f, 0.6576228f,
    0.5269884f, 0.4147257f, 0.0861850f, 0.8146907f, 0.1457156f, 0.2047362f, 0.8135047f, 0.2346388f, 0.4754171f,
    0.3235420f, 0.4058800f, 0.6260011f, 0.5609704f, 0.3397955f, 0.0146602f, 0.6960828f, 0.7860212f, 0.2673934f,
    0.9516792f, 0.1957608f, 0.3186616f, 0.4569552f, 0.9230199f, 0.2123305f, 0.5942185f, 0.5322256f, 0.1592629f,
    0.1791482f, 0.9289016f, 0.5901469f, 0.2859707f, 0.5708231f, 0.8580589f, 0.3833548f, 0.2781544f, 0.7527034f,
    0.2927945f, 0.7038445f, 0.3424767f, 0.9534111f, 0.0886928f, 0.6865608f, 0.0709382f, 0.8291728f, 0.1204044f,
    0.2516574f, 0.7097980f, 0.5886979f, 0.4558398f, 0.4041810f, 0.8874793f, 0.1473529f, 0.7237236f, 0.6099246f,
    0.6452091f, 0.2793837f, 0.2682576f, 0.9662044f, 0.1141418f, 0.2369334f, 0.1846426f, 0.3863081f, 0.6827180f,
    0.8046086f, 0.8292110f, 0.5163648f, 0.9980073f, 0.2583412f, 0.8979175f, 0.6033874f, 0.6447850f, 0.1972975f,
    0.6669400f, 0.0332353f, 0.8460943f, 0.7175845f, 0.4891396f, 0.7572521f, 0.0290412f, 0.8965029f, 0.1401293f,
    0.3263212f, 0.5995760f, 0.0560964f, 0.1077038f, 0.7510970f, 0.7700071f, 0.7747492f, 0.4183766f, 0.9071544f,
    0.7830003f, 0.1155784f, 0.0947778f, 0.7038144f, 0.3758122f, 0.0403758f, 0.8376611f, 0.7353868f, 0.8285075f,
    0.4778441f, 0.0262700f, 0.6335891f, 0.4399123f, 0.0148818f, 0.6308131f, 0.8398843f, 0.7750493f, 0.6796637f,
    0.1307992f, 0.0164918f, 0.5278099f, 0.7852690f, 0.0329819f, 0.8148202f, 0.3426081f, 0.3026066f, 0.0826627f,
    0.2200719f, 0.4387716f, 0.7313858f, 0.7621049f, 0.1907693f, 0.3814148f, 0.9378861f, 0.1698052f, 0.8119529f,
    0.8425478f, 0.9282713f, 0.8743763f, 0.6808016f, 0.6961685f, 0.0262027f, 0.8367877f, 0.7434248f, 0.2910907f,
    0.4234983f, 0.9947163f, 0.3015759f, 0.2452548f, 0.5725881f, 0.6027564f, 0.4080385f, 0.6052737f, 0.3895179f,
    0.9222389f, 0.3694335f, 0.7149640f, 0.7362486f, 0.3544106f, 0.5751992f, 0.6366097f, 0.1510029f, 0.6107216f,
    0.3714923f, 0.4687114f, 0.2954091f, 0.0139728f, 0.1987609f, 0.4039699f, 0.0871913f, 0.5240734f, 0.7117400f,
    0.8712541f, 0.9871570f, 0.5821562f, 0.1006187f, 0.6053028f, 0.4092307f, 0.3668040f, 0.3321285f, 0.9879115f,
    0.7222855f, 0.5561340f, 0.5293044f, 0.5043528f, 0.8125210f, 0.1894925f, 0.2086672f, 0.6587827f, 0.6751378f,
    0.7225083f, 0.5935785f, 0.1923790f, 0.0040592f, 0.8692561f, 0.7225167f, 0.9479661f, 0.2484503f, 0.3252788f,
    0.5710253f, 0.2248735f, 0.1047827f, 0.9652189f, 0.9060829f, 0.9677780f, 0.9131973f, 0.6088108f, 0.0916456f,
    0.6332811f, 0.9269131f, 0.9489803f, 0.5641105f, 0.0779707f, 0.9234337f, 0.7358053f, 0.1964515f, 0.3117172f,
    0.1262997f, 0.8100843f, 0.2697769f, 0.4599526f, 0.9061393f, 0.0802664f, 0.2710592f, 0.7786868f, 0.2297637f,
    0.0364879f, 0.2357858f, 0.0660053f, 0.3260623f, 0.8954710f, 0.8542832f, 0.3138034f, 0.5374417f, 0.9700298f,
    0.0604610f, 0.9435036f, 0.8255638f, 0.3569373f, 0.3217300f, 0.4695078f, 0.9001294f, 0.5368997f, 0.3488402f,
    0.9341339f, 0.4394603f, 0.9803931f, 0.4443920f, 0.9577864f, 0.3716257f, 0.3531061f, 0.2087687f, 0.7481124f,
    0.6848682f, 0.4147451f, 0.8222409f, 0.9118905f, 0.7360755f, 0.2049460f, 0.6219932f, 0.4134051f, 0.5260479f,
    0.6100477f, 0.1928217f, 0.5230546f, 0.9103149f, 0.9044731f, 0.6902554f, 0.0999449f, 0.2142467f, 0.3604710f,
    0.6148466f, 0.0522155f, 0.2212138f, 0.5199665f, 0.7563860f, 0.3188518f, 0.0025431f, 0.2222705f, 0.5267880f,
    0.2167308f, 0.5580202f, 0.9813999f, 0.4003984f, 0.4966511f, 0.7356901f, 0.8067553f, 0.6804734f, 0.9520978f,
    0.3997035f, 0.0609099f, 0.3105820f, 0.9244915f, 0.3149599f, 0.4482567f, 0.9496782f, 0.5486721f, 0.7172987f,
    0.7282652f, 0.0295968f, 0.0823654f, 0.0379864f, 0.2470976f, 0.0137199f, 0.1633866f, 0.7512501f, 0.8813348f,
    0.5755663f, 0.3383260f, 0.8136097f, 0.4875607f, 0.9160516f, 0.7064700f, 0.6637548f, 0.4515572f, 0.9381717f,
    0.0227069f, 0.2517201f, 0.4308573f, 0.4978563f, 0.1031657f, 0.0661067f, 0.8844088f, 0.4497458f, 0.8773410f,
    0.6281009f, 0.4830962f, 0.7066395f, 0.9304506f,
};

namespace
{
// The value of a curve at a time, per dimension, by linear interpolation
// between the keys around it.
void FX_CurveValueAt(int dimension, const float *keys, int keyCount, float time, float *out)
{
    // Keys lie in one flat array, each a time followed by its values, so a curve of three
    // dimensions has four floats per key.
    const int stride = 1 + dimension;
    // The search starts at the second key and stops at the last, so there is a key on both sides
    // to interpolate between. That takes at least two keys. A time before the first key or after
    // the last one continues the nearest segment's line.
    int key = 1;
    while (key < keyCount - 1 && keys[key * stride] < time)
        key++;
    const float *a = keys + (key - 1) * stride;
    const float *b = keys + key * stride;
    const float span = b[0] - a[0];
    // With keys at 0, 0.5 and 1 and a time of 0.75, the segment starts at 0.5 and f is 0.5. Two
    // keys at the same time give a span of zero, and then the earlier key's value is taken instead
    // of dividing by zero.
    const float f = span > 0.0f ? (time - a[0]) / span : 0.0f;
    for (int d = 0; d < dimension; d++)
        out[d] = a[1 + d] + (b[1 + d] - a[1 + d]) * f;
}

// Picks the smallest table form that fits the curve: no intervals and one constant when the values
// barely change, one interval when the keys lie on a line, otherwise evenly spaced samples. The
// samples array comes from calloc and stays with the table after the return.
void FX_SampleCurve(int dimension, const float *keys, int keyCount, FxSampleTable *out)
{
    const int stride = 1 + dimension;
    // Clearing first leaves samples null for a constant curve, which returns before anything is
    // allocated.
    std::memset(out, 0, sizeof(*out));
    bool constant = true;
    // Each key is compared with the first one, not with its neighbour, so a slow drift still
    // counts as change: 0.5, 0.508, 0.516 fails at the third key, 0.016 away. A single key skips
    // the loop and is constant.
    for (int k = 1; k < keyCount && constant; k++)
    {
        for (int d = 0; d < dimension; d++)
        {
            if (std::fabs(keys[k * stride + 1 + d] - keys[1 + d]) > 0.01f)
                constant = false;
        }
    }
    if (constant)
    {
        out->intervalCount = 0;
        for (int d = 0; d < dimension; d++)
            out->constant[d] = keys[1 + d];
        return;
    }
    const float *first = keys;
    const float *last = keys + (keyCount - 1) * stride;
    // Straight means that every inner key is within 0.01 of the line from the first key to the
    // last. Two keys have no inner key, so they pass without a test.
    bool straight = true;
    for (int k = 1; k < keyCount - 1 && straight; k++)
    {
        const float *key = keys + k * stride;
        const float t = (key[0] - first[0]) / (last[0] - first[0]);
        for (int d = 0; d < dimension; d++)
        {
            const float line = first[1 + d] + (last[1 + d] - first[1 + d]) * t;
            if (std::fabs(key[1 + d] - line) > 0.01f)
                straight = false;
        }
    }
    int intervals = 1;
    if (!straight)
    {
        // One interval per key segment is the starting count, and it stays the final one for
        // curves of more than 33 keys, which skip the search below.
        intervals = keyCount - 1;
        if (keyCount - 1 <= 32)
        {
            float best = FLT_MAX;
            // Keys need not be evenly spaced but samples are, so more intervals can bring samples
            // closer to the keys. Keys at 0, 0.25 and 1 with values 0, 1 and 0 give errors of
            // about 0.667 for two intervals, 0.333 for three and 0 for four, so four is chosen.
            for (int n = keyCount - 1; n <= 32; n++)
            {
                const float error = FX_CurveSampleError(dimension, keys, keyCount, n, best);
                if (error < best)
                {
                    intervals = n;
                    // A larger table has to beat the chosen one by more than 0.001, which keeps
                    // the count low when the gain is tiny. After an exact fit best is negative,
                    // and no later count can win.
                    best = error - 0.001f;
                }
            }
        }
    }
    out->intervalCount = intervals;
    // There is one more sample than there are intervals, because both ends are stored: four
    // intervals in three dimensions take 15 floats.
    out->samples = static_cast<float *>(std::calloc(static_cast<size_t>((intervals + 1) * dimension), sizeof(float)));
    for (int k = 0; k <= intervals; k++)
    {
        if (intervals == 1 && straight)
        {
            // The end keys are copied as they are, and the + 1 skips the time in front of the
            // values.
            std::memcpy(out->samples + k * dimension, (k ? last : first) + 1, sizeof(float) * dimension);
            continue;
        }
        // Samples are taken at times from 0 to 1, so the key times are expected to cover that
        // range.
        FX_CurveValueAt(dimension, keys, keyCount, static_cast<float>(k) / static_cast<float>(intervals),
                        out->samples + k * dimension);
    }
}

// Gives the area under dimension d of the table between times a and b. Keep a and b within 0 to 1
// and a no greater than b: outside that, the forms with no interval or one interval extend their
// line, while the loop below counts nothing.
float FX_IntegrateSamples(const FxSampleTable *table, int dimension, int d, float a, float b)
{
    if (table->intervalCount == 0)
        return (b - a) * table->constant[d];
    const float *s = table->samples;
    // On a line the area is the width times the value at the midpoint. Samples 2 and 6 from 0 to
    // 0.5 give 0.5 * (2 + 4 * 0.25) = 1.5.
    if (table->intervalCount == 1)
        return (b - a) * (s[d] + (s[dimension + d] - s[d]) * (a + b) * 0.5f);
    const int n = table->intervalCount;
    float sum = 0.0f;
    for (int i = 0; i < n; i++)
    {
        const float lo = static_cast<float>(i) / static_cast<float>(n);
        const float hi = static_cast<float>(i + 1) / static_cast<float>(n);
        // The range is clipped to this interval, and intervals it doesn't touch are skipped.
        const float from = a > lo ? a : lo;
        const float to = b < hi ? b : hi;
        if (to <= from)
            continue;
        const float v0 = s[i * dimension + d];
        const float v1 = s[(i + 1) * dimension + d];
        // The straight line of the interval in its own fraction u = (t - lo) * n.
        const float u0 = (from - lo) * static_cast<float>(n);
        const float u1 = (to - lo) * static_cast<float>(n);
        sum += (u1 - u0) * (v0 + (v1 - v0) * (u0 + u1) * 0.5f);
    }
    // The sum was built in interval widths, so it is scaled back to time here. Samples 0, 1, 0
    // from 0.25 to 1 add 0.375 and 0.5, and 0.875 / 2 gives 0.4375.
    return sum / static_cast<float>(n);
}
}  // namespace

// Measures how far a table of intervalCount even intervals would stray from the curve, without
// building it. Testing at the keys is enough: the samples lie on the curve and both run straight
// in between, so the gap peaks at a key.
float FX_CurveSampleError(int dimension, const float *keys, int keyCount, int intervalCount, float limit)
{
    const int stride = 1 + dimension;
    float worst = 0.0f;
    for (int k = 0; k < keyCount; k++)
    {
        const float time = keys[k * stride];
        const float s = time * static_cast<float>(intervalCount);
        int i = static_cast<int>(std::floor(s));
        // A key at time 1 falls just past the last interval. With four intervals, s is 4, i drops
        // to 3 and f becomes 1, which reads the final sample.
        if (i >= intervalCount)
            i = intervalCount - 1;
        const float f = s - static_cast<float>(i);
        // These buffers limit dimension to three.
        float a[3];
        float b[3];
        FX_CurveValueAt(dimension, keys, keyCount, static_cast<float>(i) / static_cast<float>(intervalCount), a);
        FX_CurveValueAt(dimension, keys, keyCount, static_cast<float>(i + 1) / static_cast<float>(intervalCount), b);
        for (int d = 0; d < dimension; d++)
        {
            const float error = std::fabs(a[d] + (b[d] - a[d]) * f - keys[k * stride + 1 + d]);
            if (error > worst)
                worst = error;
            // Once the limit is passed the caller will reject this count, so the rest is skipped.
            // The value returned then is only known to exceed the limit and may not be the largest
            // error.
            if (worst > limit)
                return worst;
        }
    }
    return worst;
}

void FX_SampleCurve1(const float *keys, int keyCount, FxSampleTable *out) { FX_SampleCurve(1, keys, keyCount, out); }

void FX_SampleCurve3(const float *keys, int keyCount, FxSampleTable *out) { FX_SampleCurve(3, keys, keyCount, out); }

float FX_IntegrateSamples1(const FxSampleTable *table, float a, float b)
{
    return FX_IntegrateSamples(table, 1, 0, a, b);
}

// The table must come from FX_SampleCurve3, because the row width of three is passed in here and
// not checked against the table.
void FX_IntegrateSamples3(const FxSampleTable *table, float a, float b, float out[3])
{
    for (int d = 0; d < 3; d++)
        out[d] = FX_IntegrateSamples(table, 3, d, a, b);
}

const PhysPreset *FX_RegisterPhysPreset(const char *name)
{
    // Memory requested through this callback comes from the hunk. The lambda captures nothing, so
    // it can also serve as a plain function pointer.
    return PhysPreset_FindOrLoad(name, [](int size) { return Hunk_Alloc(size); });
}
